// One-shot events: a handler runs on every machine once per trigger, and the
// event stays visible as triggered for one event pass per trigger.
#pragma once

#include <cstdint>

#include "network/network_event.h"
#include "network/network_object.h"

namespace Network {

class BaseTrigger : public NetworkObject, public INetworkTrigger {
public:
    explicit BaseTrigger(bool p_bRegister);
    ~BaseTrigger() override;

    // INetworkTrigger
    void Process() override;
    void Fire(uint32_t p_nPeerMask) override;
    bool WasTriggered() override { return m_nTriggeredCount != 0; }

    // NetworkObject
    void OnRead() override { OnTrigger(); }
    void OnWritten() override { OnTrigger(); }
    void SetOwner(int16_t p_nOwner) override;
    bool HasDataToSend() override { return false; }
    bool WantsFirstUpdate() override { return false; }
    int32_t Register(int16_t p_nOwner) override;
    void Unregister() override;
    // Enters the event table and counts the trigger. Events with a payload
    // check and read their own fields first, then call this.
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;

    int16_t GetOwner() const { return m_nOwner; }
    int32_t GetEventIndex() const { return m_nEventIndex; }
    int32_t GetPendingCount() const { return m_nPendingCount; }

protected:
    int16_t m_nOwner = kPeerNone;
    int32_t m_nEventIndex = -1;
    int32_t m_nTriggeredCount = 0;
    int32_t m_nPendingCount = 0;
};

class BaseCallbackTrigger : public BaseTrigger {
public:
    explicit BaseCallbackTrigger(bool p_bRegister) : BaseTrigger(p_bRegister) {}

    // The game object the handler acts on (a ladder, a breakable object, a character).
    void SetCallbackTarget(void* p_pTarget) { m_pCallbackTarget = p_pTarget; }
    template <typename T>
    T* GetCallbackTarget() const { return static_cast<T*>(m_pCallbackTarget); }

protected:
    void* m_pCallbackTarget = nullptr;
};

class ReliableEvent : public BaseCallbackTrigger {
public:
    explicit ReliableEvent(bool p_bRegister = true) : BaseCallbackTrigger(p_bRegister) {}
    void OnTrigger() override {}
    int32_t GetChannel() override { return 0; }
    const char* GetClassName() override { return "ReliableEvent"; }
};

class UnreliableEvent : public BaseCallbackTrigger {
public:
    explicit UnreliableEvent(bool p_bRegister = true) : BaseCallbackTrigger(p_bRegister) {}
    void OnTrigger() override {}
    int32_t GetChannel() override { return 1; }
    const char* GetClassName() override { return "UnreliableEvent"; }
};

}  // namespace Network
