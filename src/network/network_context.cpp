#include "network/network_context.h"

#include <cstdarg>
#include <cstdio>

#include "network/network_instance.h"
#include "network/object_manager.h"
#include "platform/log.h"

namespace Network {

namespace {
// Built on first use, so that objects constructed during static
// initialisation find it ready.
CNetworkContext& DefaultContext()
{
    static CNetworkContext s_Context;
    return s_Context;
}

CNetworkContext* g_pNetworkContext = nullptr;
}  // namespace

CNetworkContext::CNetworkContext() = default;

CNetworkContext::~CNetworkContext()
{
    {
        CScopedContext Scope(this);
        DestroyInstanceEvent();
        DestroyObjectManager();
    }
    if (g_pNetworkContext == this) g_pNetworkContext = nullptr;
}

namespace {
size_t DropSlot(int32_t p_nPeer)
{
    return p_nPeer >= 0 && p_nPeer < kMaxPeerCount ? static_cast<size_t>(p_nPeer) : static_cast<size_t>(kMaxPeerCount);
}
}  // namespace

void CNetworkContext::ReportDrop(const char* p_szFormat, ...)
{
    char szText[512];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    ++m_Drops.m_nDropped;
    m_Drops.m_szLastReason = szText;

    FlushDropReports();
    SPeerDropState& rPeer = m_Drops.m_aPeers[DropSlot(m_nReadingPeer)];
    if (!rPeer.m_bWindowOpen) {
        rPeer.m_bWindowOpen = true;
        rPeer.m_fWindowStart = m_Clock.m_fTime;
        rPeer.m_nInWindow = 0;
    }
    ++rPeer.m_nInWindow;
    ++rPeer.m_nTotal;
    if (rPeer.m_nInWindow <= kDropLogLinesPerSecond) {
        LogPrint("Network: message dropped: %s", szText);
        ++m_Drops.m_nLogLines;
    }
    if (m_nReadingPeer >= 0 && m_nReadingPeer < kMaxPeerCount && !rPeer.m_bDropped &&
        rPeer.m_nInWindow > kPeerRefusalLimitPerSecond) {
        rPeer.m_bDropped = true;
        ++m_Drops.m_nPeersDropped;
        LogPrint("Network: peer %d sent more than %u refused messages in one second and is dropped", m_nReadingPeer,
                 kPeerRefusalLimitPerSecond);
        ++m_Drops.m_nLogLines;
        if (m_Hooks.m_pfnDropPeer) m_Hooks.m_pfnDropPeer(m_nReadingPeer);
    }
}

void CNetworkContext::FlushDropReports()
{
    for (size_t i = 0; i < m_Drops.m_aPeers.size(); ++i) {
        SPeerDropState& rPeer = m_Drops.m_aPeers[i];
        if (!rPeer.m_bWindowOpen || !(m_Clock.m_fTime - rPeer.m_fWindowStart >= 1.0f)) continue;
        if (rPeer.m_nInWindow > kDropLogLinesPerSecond) {
            if (i < static_cast<size_t>(kMaxPeerCount))
                LogPrint("Network: %u more refused messages from peer %zu in that second (%u refused in all)",
                         rPeer.m_nInWindow - kDropLogLinesPerSecond, i, rPeer.m_nTotal);
            else
                LogPrint("Network: %u more refused messages in that second (%u refused in all)",
                         rPeer.m_nInWindow - kDropLogLinesPerSecond, rPeer.m_nTotal);
            ++m_Drops.m_nLogLines;
        }
        rPeer.m_bWindowOpen = false;
        rPeer.m_nInWindow = 0;
    }
}

bool CNetworkContext::IsPeerDropped(int32_t p_nPeer) const
{
    return p_nPeer >= 0 && p_nPeer < kMaxPeerCount && m_Drops.m_aPeers[static_cast<size_t>(p_nPeer)].m_bDropped;
}

void CNetworkContext::ResetPeerDrops(int32_t p_nPeer)
{
    if (p_nPeer < 0 || p_nPeer >= kMaxPeerCount) return;
    m_Drops.m_aPeers[static_cast<size_t>(p_nPeer)] = SPeerDropState{};
}

CNetworkContext& GetContext()
{
    if (!g_pNetworkContext) g_pNetworkContext = &DefaultContext();
    return *g_pNetworkContext;
}

CNetworkContext* SetContext(CNetworkContext* p_pContext)
{
    CNetworkContext* pPrevious = &GetContext();
    g_pNetworkContext = p_pContext ? p_pContext : &DefaultContext();
    return pPrevious;
}

void SetInstanceTable(IInstanceTable* p_pTable)
{
    GetContext().m_pInstanceTable = p_pTable;
}

IInstanceTable* GetInstanceTable()
{
    return GetContext().m_pInstanceTable;
}

void SetNetworkHooks(const SNetworkHooks& p_Hooks)
{
    GetContext().m_Hooks = p_Hooks;
}

}  // namespace Network
