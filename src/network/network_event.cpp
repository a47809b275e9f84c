#include "network/network_event.h"

#include "platform/log.h"

namespace Network {

int32_t AddEvent(CNetworkContext& p_rContext, INetworkEvent* p_pEvent)
{
    for (int32_t i = 0; i < kEventTableSize; ++i) {
        SEventEntry& rEntry = p_rContext.m_aEvents[static_cast<size_t>(i)];
        if (!rEntry.m_bUsed) {
            rEntry.m_pEvent = p_pEvent;
            rEntry.m_bUsed = true;
            if (i >= p_rContext.m_nEventHighWater) p_rContext.m_nEventHighWater = i + 1;
            return i;
        }
    }
    LogPrint("Network::AddEvent : event table full (%d)", kEventTableSize);
    return -1;
}

void RemoveEvent(CNetworkContext& p_rContext, int32_t p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= kEventTableSize) return;
    p_rContext.m_aEvents[static_cast<size_t>(p_nIndex)] = SEventEntry{};
    while (p_rContext.m_nEventHighWater > 0 &&
           !p_rContext.m_aEvents[static_cast<size_t>(p_rContext.m_nEventHighWater - 1)].m_bUsed)
        --p_rContext.m_nEventHighWater;
}

void ProcessEvents(CNetworkContext& p_rContext)
{
    if (!p_rContext.m_bEventsEnabled) return;
    // Entries added by a handler during the pass are processed in it when
    // they lie after the current index, as in an index-order walk.
    for (int32_t i = 0; i < p_rContext.m_nEventHighWater; ++i) {
        SEventEntry& rEntry = p_rContext.m_aEvents[static_cast<size_t>(i)];
        if (rEntry.m_bUsed && rEntry.m_pEvent) rEntry.m_pEvent->Process();
    }
}

int32_t AddEvent(INetworkEvent* p_pEvent) { return AddEvent(GetContext(), p_pEvent); }
void RemoveEvent(int32_t p_nIndex) { RemoveEvent(GetContext(), p_nIndex); }
void ProcessEvents() { ProcessEvents(GetContext()); }
void SetEventsEnabled(bool p_bEnabled) { GetContext().m_bEventsEnabled = p_bEnabled; }
bool AreEventsEnabled() { return GetContext().m_bEventsEnabled; }

}  // namespace Network
