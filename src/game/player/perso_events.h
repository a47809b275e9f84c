// The player's one-shot network events: what each carries on the wire, the
// checks a received one passes (a record holding a value no sender writes is
// refused whole and counted), and the set of them a player character
// registers on both machines, in the same order, once it joins a network
// game.
#pragma once

#include <cstdint>

#include "network/base_switch.h"
#include "network/base_trigger.h"
#include "network/perso_control.h"
#include "script/gameplay/thrown_items.h"

class CPersonnage;

namespace Network
{
class INetworkBufferIn;
class INetworkBufferOut;
} // namespace Network

constexpr int32_t kPersoActivateListSize = 10;
// The context candidates an activate list may name (indices 0 to this - 1).
constexpr int32_t kPersoActivateEntryLimit = 1024;
constexpr int32_t kPersoSpareEventCount = 2;
constexpr int32_t kPersoInstanceEventCount = 11;

// ActivateEvent: packed count, then the ten 32-bit entries (40 raw bytes,
// unused ones included).
struct SPersoActivatePayload
{
    int32_t m_nCount = 0;
    int32_t m_anList[kPersoActivateListSize] = {};
};
// ContinueEvent: packed respawn instance id, packed cost for class kind 2,
// packed cost for class kind 3.
struct SPersoContinuePayload
{
    int32_t m_nRespawnInstance = -1;
    int32_t m_nCostKind2 = 0;
    int32_t m_nCostKind3 = 0;
};
// RespawnEvent: packed instance id, then one packed value.
struct SPersoRespawnPayload
{
    int32_t m_nInstance = -1;
    int32_t m_nValue = 0;
};

// Writers and checked readers of the payloads (the bytes inside the event's
// payload section). A reader answers false with *p_pReason set when the
// payload is truncated or holds a value out of range.
void WritePersoActivatePayload(Network::INetworkBufferOut& p_rStream, const SPersoActivatePayload& p_rPayload);
bool ReadPersoActivatePayload(Network::INetworkBufferIn& p_rStream, SPersoActivatePayload* p_pPayload,
                              const char** p_pReason);
void WritePersoContinuePayload(Network::INetworkBufferOut& p_rStream, const SPersoContinuePayload& p_rPayload);
bool ReadPersoContinuePayload(Network::INetworkBufferIn& p_rStream, SPersoContinuePayload* p_pPayload,
                              const char** p_pReason);
void WritePersoRespawnPayload(Network::INetworkBufferOut& p_rStream, const SPersoRespawnPayload& p_rPayload);
bool ReadPersoRespawnPayload(Network::INetworkBufferIn& p_rStream, SPersoRespawnPayload* p_pPayload,
                             const char** p_pReason);
// HelpEvent: the packed instance id of the partner helped (never -1).
bool ReadPersoHelpPayload(Network::INetworkBufferIn& p_rStream, int32_t* p_pInstance, const char** p_pReason);
// GoToHSEvent, EndHS_HealthUpEvent: one byte, 0 or 1.
bool ReadPersoBoolPayload(Network::INetworkBufferIn& p_rStream, bool* p_pValue, const char** p_pReason);

// An event that carries one payload: the owner's value sent to every peer,
// read back only whole and in range (a damaged one is refused and counted).
template <class TPayload, void (*fnWrite)(Network::INetworkBufferOut&, const TPayload&),
          bool (*fnRead)(Network::INetworkBufferIn&, TPayload*, const char**)>
class CPersoPayloadEvent : public Network::ReliableEvent
{
  public:
    void Send(const TPayload& p_rPayload);
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    TPayload m_Payload;
    int32_t* m_pRefused = nullptr;
};

class CPersoActivateEvent final
    : public CPersoPayloadEvent<SPersoActivatePayload, &WritePersoActivatePayload, &ReadPersoActivatePayload>
{
  public:
    const char* GetClassName() override { return "ActivateEvent"; }
};

class CPersoContinueEvent final
    : public CPersoPayloadEvent<SPersoContinuePayload, &WritePersoContinuePayload, &ReadPersoContinuePayload>
{
  public:
    const char* GetClassName() override { return "ContinueEvent"; }
};

class CPersoRespawnEvent final
    : public CPersoPayloadEvent<SPersoRespawnPayload, &WritePersoRespawnPayload, &ReadPersoRespawnPayload>
{
  public:
    const char* GetClassName() override { return "RespawnEvent"; }
};

class CPersoHelpEvent : public Network::CInstanceEvent
{
  public:
    void Send(int32_t p_nInstance);
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void OnTrigger() override;
    const char* GetClassName() override { return "HelpEvent"; }
    int32_t* m_pRefused = nullptr;
};

class CPersoHelpSuccessEvent : public Network::ReliableEvent
{
  public:
    void OnTrigger() override;
    const char* GetClassName() override { return "HelpSuccessEvent"; }
};

class CPersoHelpFailEvent : public Network::ReliableEvent
{
  public:
    void OnTrigger() override;
    const char* GetClassName() override { return "HelpFailEvent"; }
};

// GoToHSEvent (go downed) and EndHS_HealthUpEvent (end downed).
class CPersoDownedEvent : public Network::BoolEvent
{
  public:
    explicit CPersoDownedEvent(bool p_bEnd) : m_bEnd(p_bEnd) {}
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void OnTrigger() override;
    const char* GetClassName() override { return m_bEnd ? "EndHS_HealthUpEvent" : "GoToHSEvent"; }
    int32_t* m_pRefused = nullptr;

  private:
    bool m_bEnd;
};

// The network members of a player character, built (and so registered) in
// this order on both machines.
struct SPersoNetEvents
{
    explicit SPersoNetEvents(CPersonnage& p_rPerso);
    // Owners: the activate list the host's, the dead pair peer 0 and peer 1,
    // every other member the player's owner.
    void SetOwners(int16_t p_nOwner);

    int32_t m_nRefused = 0;
    CPersoActivateEvent m_Activate;
    CPersoHelpEvent m_Help;
    CPersoHelpSuccessEvent m_HelpSuccess;
    CPersoHelpFailEvent m_HelpFail;
    Network::ReliableEvent m_aSpare[kPersoSpareEventCount];
    Network::CInstanceEvent m_aInstance[kPersoInstanceEventCount];
    Network::ReliableSwitch m_Attached;
    CPersoRespawnEvent m_Respawn;
    CPersoDownedEvent m_GoDowned{false};
    CPersoDownedEvent m_EndDowned{true};
    CPersoContinueEvent m_Continue;
    Network::PersoDeadEvent::SPair m_Dead;
};
