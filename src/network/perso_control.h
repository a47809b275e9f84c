// Objects that take over a player character while it uses them (a ladder, a
// pickup, an NPC spoken to) hold a CPersoControl. The host decides who may
// use it: the client asks through the request event it owns, the host
// answers through the activate event it owns (use code -1: refused), and
// every machine then runs Activate with the answer. Characters are named by
// their world instance id (its 24-bit index part); the level objects map
// ids to their instances.
// Also the small reliable events that carry one value.
//
// Wire form of both control events (one section): i32 instance id, packed
// use code (the player's code for the use; -1 refuses).
#pragma once

#include <cstdint>

#include "network/base_trigger.h"
#include "platform/vector3.h"

class CPersoControl;

// What a control asks of the characters of the world.
class IControlUsers {
public:
    virtual ~IControlUsers() = default;
    // Whether the instance is a player character of this world.
    virtual bool IsPlayerCharacter(int32_t p_nInstanceId) = 0;
    // A player character now held by a control, with its use code.
    virtual void RecordControl(int32_t p_nInstanceId, CPersoControl* p_pControl, int32_t p_nUseCode) = 0;
    virtual SVector3 GetPosition(int32_t p_nInstanceId) = 0;
};

namespace Network {

// The host's answer: the character and the use code, -1 when refused.
class CPersoControlActivateEvent : public ReliableEvent {
public:
    CPersoControlActivateEvent() : ReliableEvent(true) {}
    // On the host or offline: runs the use here and on every machine.
    void Send(int32_t p_nUser, int32_t p_nUseCode);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnRead() override;
    const char* GetClassName() override { return "CPersoControlActivateEvent"; }

    int32_t m_nUser = -1;
    int32_t m_nPlayerIndex = 0;   // the use code

private:
    bool m_bReceived = false;
};

// The client's request: the character that wants the control and its use code.
class CPersoControlActivateRequestEvent : public ReliableEvent {
public:
    CPersoControlActivateRequestEvent() : ReliableEvent(true) {}
    void Send(int32_t p_nUser, int32_t p_nUseCode);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnRead() override;
    const char* GetClassName() override { return "CPersoControlActivateRequestEvent"; }

    int32_t m_nUser = -1;
    int32_t m_nPlayerIndex = 0;   // the use code
    uint8_t m_bRequestPending = 0;
    int32_t m_nSentCount = 0;

private:
    bool m_bReceived = false;
};

}  // namespace Network

class CPersoControl {
public:
    CPersoControl();
    virtual ~CPersoControl() = default;
    CPersoControl(const CPersoControl&) = delete;
    CPersoControl& operator=(const CPersoControl&) = delete;

    // What the object offers through the control (ladder 6, pickup 14).
    virtual int32_t GetControlType() = 0;
    virtual bool IsUsable() { return true; }
    // The object takes over the user (world instance id) with the use code.
    virtual void Activate(int32_t p_nUser, int32_t p_nUseCode) = 0;
    // Whether the user may take the control now.
    virtual bool CanActivate(int32_t p_nUser, float* p_pDistanceSq, float* p_pDot, float* p_pAngleLimit) = 0;
    virtual float GetUseCost(int32_t p_nUser) = 0;
    // Where a user coming from a point starts, and the way it faces there.
    virtual void GetUsePoint(const SVector3&, SVector3*, SVector3*) {}
    // The point a path node bound to the object stands at.
    virtual void GetNodePoint(const SVector3&, SVector3*) {}
    // Ends the use.
    virtual void Release() {}
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual bool IsExclusive(int32_t p_nUser) = 0;
    // The point that stands for the user while the control holds it.
    virtual void GetCharacterPoint(SVector3* p_pPoint, int32_t p_nUser);

    // Horizontal distance, height and facing test of a user against the
    // control; a max distance or height of 0 skips that test.
    static bool IsInActivationRange(const SVector3& p_rPosition, const SVector3& p_rUserPosition, float p_fMaxDistance,
                                    float p_fMaxHeight, const SVector3& p_rDirection, const SVector3& p_rUserDirection,
                                    float p_fAngleDegrees, float* p_pDistanceSquared, float* p_pDot);

    // A player asks to use the control: the host (or an offline game)
    // decides at once, a client asks the host.
    void TakeControl(int32_t p_nUser, int32_t p_nUseCode);
    // Users of every control built from now on (null: nobody is a player).
    static void SetDefaultUsers(IControlUsers* p_pUsers);
    void SetUsers(IControlUsers* p_pUsers) { m_pUsers = p_pUsers; }
    IControlUsers* GetUsers() const { return m_pUsers; }

    int32_t GetControlId() const { return m_nControlId; }
    // The activation steps shared by the host's answer and every receiver.
    void ApplyActivation(int32_t p_nUser, int32_t p_nUseCode);

    Network::CPersoControlActivateEvent& GetActivateEvent() { return m_ActivateEvent; }
    Network::CPersoControlActivateRequestEvent& GetRequestEvent() { return m_RequestEvent; }

    Network::CPersoControlActivateEvent m_ActivateEvent;
    Network::CPersoControlActivateRequestEvent m_RequestEvent;

private:
    int32_t m_nControlId;
    IControlUsers* m_pUsers;
};

// --- Small events ----------------------------------------------------------

// The pickup side of the pickup events, until the pickups give it.
class IPickupTarget {
public:
    virtual ~IPickupTarget() = default;
    virtual void ShowAt(const SVector3& p_rPoint) = 0;
    virtual void OnTaken(int32_t p_nTaker) = 0;
};

class IHideTarget {
public:
    virtual ~IHideTarget() = default;
    virtual void RemoveFromWorldCell() = 0;
};

class IDropHandler {
public:
    virtual ~IDropHandler() = default;
    virtual void ShowDrop(int32_t p_nKind, const SVector3& p_rPosition) = 0;
};

namespace Network {

class VectorEvent : public ReliableEvent {
public:
    explicit VectorEvent(bool p_bRegister = true) : ReliableEvent(p_bRegister) {}
    void Send(const SVector3& p_rVector);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    SVector3 m_vValue{0, 0, 0};
};

class DisplayBonusEvent : public VectorEvent {
public:
    void Send(const SVector3& p_rVector);
    void OnRead() override;
    const char* GetClassName() override { return "DisplayBonusEvent"; }
    IPickupTarget* m_pTarget = nullptr;
};

class HideEvent : public ReliableEvent {
public:
    void OnTrigger() override;
    const char* GetClassName() override { return "HideEvent"; }
    IHideTarget* m_pTarget = nullptr;
};

class CVantorInstanceEvent : public ReliableEvent {
public:
    void Send(int32_t p_nInstance);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "CVantorInstanceEvent"; }
    int32_t m_nInstance = -1;
};

class GetEvent : public CVantorInstanceEvent {
public:
    void Send(int32_t p_nTaker);
    void OnRead() override;
    const char* GetClassName() override { return "GetEvent"; }
    IPickupTarget* m_pTarget = nullptr;
};

class CInstanceEvent : public ReliableEvent {
public:
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "CInstanceEvent"; }
    int32_t m_nValue = 0;
};

class DropEvent : public ReliableEvent {
public:
    DropEvent() : ReliableEvent(false) {}
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnTrigger() override;
    const char* GetClassName() override { return "DropEvent"; }
    int32_t m_nKind = 0;
    SVector3 m_vPosition{0, 0, 0};
    IDropHandler* m_pHandler = nullptr;
};

// The drop event of the current context (built unregistered on first use;
// the pickup code registers it).
DropEvent& GetDropEvent();
void DestroyDropEvent();

}  // namespace Network
