// Switches and one-shot events meet the game in the event table, processed
// once a frame between the periodic write and the reading of messages.
#pragma once

#include <cstdint>

#include "network/network_context.h"

namespace Network {

class INetworkEvent {
public:
    virtual void Process() = 0;
    virtual ~INetworkEvent() = default;
};

class INetworkSwitch : public INetworkEvent {
public:
    virtual void Set(bool p_bValue) = 0;
    virtual bool Get() = 0;
    virtual bool BecameTrue() = 0;
    virtual bool BecameFalse() = 0;
};

class INetworkTrigger : public INetworkEvent {
public:
    virtual void Fire(uint32_t p_nPeerMask) = 0;
    virtual bool WasTriggered() = 0;
    virtual void OnTrigger() = 0;   // the handler
};

// Event table of the current context. AddEvent answers the index, or -1
// (reported) when all entries are used.
int32_t AddEvent(INetworkEvent* p_pEvent);
void RemoveEvent(int32_t p_nIndex);
void ProcessEvents();
void SetEventsEnabled(bool p_bEnabled);
bool AreEventsEnabled();

int32_t AddEvent(CNetworkContext& p_rContext, INetworkEvent* p_pEvent);
void RemoveEvent(CNetworkContext& p_rContext, int32_t p_nIndex);
void ProcessEvents(CNetworkContext& p_rContext);

}  // namespace Network
