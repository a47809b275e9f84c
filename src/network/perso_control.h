// Objects that take over a player character while it uses them (a ladder, a
// pickup, an NPC spoken to) hold a CPersoControl. The host decides who may
// use it: the client asks through the request event it owns, the host
// answers through the activate event it owns (player index -1: refused).
// Also the small reliable events that carry one value.
//
// Wire form of both control events (one section): i32 instance id, packed
// player index.
#pragma once

#include <cstdint>

#include "network/base_trigger.h"
#include "platform/vector3.h"

class CPersoControl;

// What a control asks of the characters until the character classes give it.
class IControlUsers {
public:
    virtual ~IControlUsers() = default;
    // The instance's kind number (0 when unknown; 1 to 3 are player characters).
    virtual int32_t GetKind(int32_t p_nInstanceId) = 0;
    // A player character now held by a control.
    virtual void RecordControl(int32_t p_nInstanceId, CPersoControl* p_pControl, int32_t p_nPlayerIndex) = 0;
    virtual SVector3 GetPosition(int32_t p_nInstanceId) = 0;
};

namespace Network {

// Player indices a peer may name (or -1: refused).
constexpr int32_t kMaxControlPlayerIndex = 3;

class CPersoControlActivateEvent : public ReliableEvent {
public:
    CPersoControlActivateEvent() : ReliableEvent(true) {}
    void Send(int32_t p_nUser, int32_t p_nPlayerIndex);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnRead() override;
    const char* GetClassName() override { return "CPersoControlActivateEvent"; }

    int32_t m_nUser = -1;
    int32_t m_nPlayerIndex = 0;

private:
    bool m_bReceived = false;
};

class CPersoControlActivateRequestEvent : public ReliableEvent {
public:
    CPersoControlActivateRequestEvent() : ReliableEvent(true) {}
    void Send(int32_t p_nUser, int32_t p_nPlayerIndex);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnRead() override;
    const char* GetClassName() override { return "CPersoControlActivateRequestEvent"; }

    int32_t m_nUser = -1;
    int32_t m_nPlayerIndex = 0;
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

    virtual bool IsControlEnabled() { return true; }
    // The object takes over the user.
    virtual void OnControlActivated(int32_t p_nUser, int32_t p_nPlayerIndex) = 0;
    // Whether the user may take the control now.
    virtual bool CanActivate(int32_t p_nUser, float* p_pDistanceSquared, float* p_pDot, int32_t p_nExtra) = 0;
    virtual float GetControlValue(int32_t p_nArgument) = 0;
    virtual void GetApproachPoint(int32_t, SVector3*, SVector3*) {}
    virtual void GetControlCenter(int32_t, SVector3*) {}
    virtual void ResetControlParts() {}
    virtual void ReservedControl8() {}
    virtual void ReservedControl9() {}
    virtual bool IsControlBlocked(int32_t p_nArgument) = 0;
    // The point that stands for the user while the control holds it.
    virtual void GetUserTargetPoint(SVector3* p_pPoint, int32_t p_nUser);

    // Horizontal distance, height and facing test of a user against the
    // control; a max distance or height of 0 skips that test.
    static bool IsInActivationRange(const SVector3& p_rPosition, const SVector3& p_rUserPosition, float p_fMaxDistance,
                                    float p_fMaxHeight, const SVector3& p_rDirection, const SVector3& p_rUserDirection,
                                    float p_fAngleDegrees, float* p_pDistanceSquared, float* p_pDot);

    // What a character does when its use input is held near the control.
    void TakeControl(int32_t p_nUser, int32_t p_nPlayerIndex);
    // Users of every control built from now on (null: kinds read as 0).
    static void SetDefaultUsers(IControlUsers* p_pUsers);
    void SetUsers(IControlUsers* p_pUsers) { m_pUsers = p_pUsers; }
    IControlUsers* GetUsers() const { return m_pUsers; }

    int32_t GetControlId() const { return m_nControlId; }
    // The activation steps shared by the host's answer and every receiver.
    void ApplyActivation(int32_t p_nUser, int32_t p_nPlayerIndex);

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
