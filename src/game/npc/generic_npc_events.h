// The life events of a generic NPC that both machines play in step
// (appearing, starting to die with or without a death animation, being
// removed, and an unreliable effect event), and the two small payloads of
// the instance messages that kinds send to their replicas. Everything read
// from a peer is checked whole before anything is applied: known instance
// ids (-1 or a 24-bit index), flag bytes 0 or 1, finite vectors within the
// world's range, and the exact sizes.
#pragma once

#include <cstdint>

#include "network/base_trigger.h"
#include "network/network_event_data.h"
#include "platform/vector3.h"

class CGenericNpc;

namespace Network
{

// Largest coordinate a point of an NPC event may carry.
constexpr float kNpcEventPointLimit = 1.0e6f;
// Death styles run 0..kNpcDeathStyleCount-1.
constexpr int32_t kNpcDeathStyleCount = 256;

class GenericNpcStartAppearEvent : public ReliableEvent
{
  public:
    void Send(const SVector3& p_rPoint, bool p_bFlag, int32_t p_nRelated);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnTrigger() override;
    const char* GetClassName() override { return "GenericNpcStartAppearEvent"; }

    bool m_bFlag = false;
    SVector3 m_vPoint = {0, 0, 0};
    int32_t m_nRelated = -1;
};

class GenericNpcStartDeadEvent : public ReliableEvent
{
  public:
    void Send(int32_t p_nKiller, bool p_bFlag);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnTrigger() override;
    const char* GetClassName() override { return "GenericNpcStartDeadEvent"; }

    bool m_bFlag = false;
    int32_t m_nKiller = -1;
    SVector3 m_vImpulse = {0, 600, 0};
};

class GenericNpcStartDeadWithoutAnimEvent : public ReliableEvent
{
  public:
    void Send(int32_t p_nKiller, bool p_bFlag);
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    void OnTrigger() override;
    const char* GetClassName() override { return "GenericNpcStartDeadWithoutAnimEvent"; }

    bool m_bFlag = false;
    int32_t m_nKiller = -1;
    int32_t m_nDeathStyle = 0;
};

class GenericNpcKilledEvent : public ReliableEvent
{
  public:
    void Send() { Fire(kAllPeers); }
    void OnTrigger() override;
    const char* GetClassName() override { return "GenericNpcKilledEvent"; }
};

class FxParamEvent : public UnreliableEvent
{
  public:
    void OnRead() override;
    void OnWritten() override;
    const char* GetClassName() override { return "FxParamEvent"; }
    uint8_t m_abFlags[2] = {0, 0};
};

// Built with every NPC; nothing fills or fires it.
class FxFreezedEvent : public FxParamEvent
{
  public:
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    const char* GetClassName() override { return "FxFreezedEvent"; }
    SVector3 m_vFirst = {0, 0, 0};
    SVector3 m_vSecond = {0, 0, 0};
    int32_t m_nValue = 0;
};

// The fields of each event's own groups, for the tests and the fuzz target:
// each reader takes the stream positioned on the event's fields and
// answers false (nothing written) for a refused message.
struct SNpcAppearFields
{
    bool m_bFlag = false;
    SVector3 m_vPoint = {0, 0, 0};
    int32_t m_nRelated = -1;
};
struct SNpcDeadFields
{
    bool m_bFlag = false;
    int32_t m_nKiller = -1;
    SVector3 m_vImpulse = {0, 0, 0};
    int32_t m_nDeathStyle = 0;
};
void WriteNpcAppearFields(INetworkBufferOut& p_rStream, const SNpcAppearFields& p_rFields);
bool ReadNpcAppearFields(INetworkBufferIn& p_rStream, SNpcAppearFields* p_pFields, const char** p_pReason);
// With p_bStyle false the second group holds the impulse (start dead), with
// true the death style (start dead without animation).
void WriteNpcDeadFields(INetworkBufferOut& p_rStream, const SNpcDeadFields& p_rFields, bool p_bStyle);
bool ReadNpcDeadFields(INetworkBufferIn& p_rStream, SNpcDeadFields* p_pFields, bool p_bStyle, const char** p_pReason);
// A point of an event: finite and within the limit on every axis.
bool IsNpcEventPointInRange(const SVector3& p_rPoint);
bool ReadNpcEventPoint(INetworkBufferIn& p_rStream, SVector3* p_pOut);
void WriteNpcEventPoint(INetworkBufferOut& p_rStream, const SVector3& p_rPoint);

} // namespace Network

// The hit payload kinds send to their replica: on the wire scale, flag 3,
// flag 2, flag 1, direction, point, bone.
struct SHitMessage : CNetworkEventData
{
    int32_t m_nBone = 0;
    SNetworkEventField m_NodeBone;
    SVector3 m_vPoint = {0, 0, 0};
    SNetworkEventField m_NodePoint;
    SVector3 m_vDirection = {0, 1, 0};
    SNetworkEventField m_NodeDirection;
    uint8_t m_nFlag1 = 0;
    SNetworkEventField m_NodeFlag1;
    uint8_t m_nFlag2 = 0;
    SNetworkEventField m_NodeFlag2;
    uint8_t m_nFlag3 = 0;
    SNetworkEventField m_NodeFlag3;
    float m_fScale = 1.0f;
    SNetworkEventField m_NodeScale;
    SHitMessage();
    // A received payload: the exact size, a bone of 0..255, a finite point
    // within the world's range, a finite direction of length at most about
    // 1, flag bytes 0 or 1, a finite scale in 0..100. False leaves the
    // record as it was.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// Two 16-bit values (an instance index and a parameter); on the wire the
// second first.
struct SShortPairMsg : CNetworkEventData
{
    int16_t m_nFirst = 0;
    SNetworkEventField m_NodeFirst;
    int16_t m_nSecond = 0;
    SNetworkEventField m_NodeSecond;
    SShortPairMsg();
    // The exact size; the first value -1 or an index (0 or more).
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

namespace Network
{
// The states an NPC's owner ran lately, as its replica reads them with the
// NPC's movement: the sequence number of the newest state (states are
// numbered from 1 over the NPC's whole existence) and up to
// kNpcStateHistorySent of the latest, oldest first. A replica that missed
// messages catches up from the next one it receives; it skips the states it
// has already run by their numbers.
constexpr int32_t kNpcStateHistorySent = 8;
// The shared states end at 1033; the kinds' own run from 0 to 999.
constexpr int32_t kNpcHighestState = 1033;
struct SNpcStateHistory
{
    int32_t m_nSequence = 0;
    int32_t m_nCount = 0;
    int32_t m_anStates[kNpcStateHistorySent] = {};
    // The NPC's health on the owner.
    float m_fHealth = 0.0f;
};
void WriteNpcStateHistory(INetworkBufferOut& p_rStream, const SNpcStateHistory& p_rHistory);
// Refuses (false, nothing written) a truncated group, a count above
// kNpcStateHistorySent or above the sequence number, a negative sequence
// number, a state outside 0..kNpcHighestState and a health that is not
// finite or beyond +-1e6.
bool ReadNpcStateHistory(INetworkBufferIn& p_rStream, SNpcStateHistory* p_pHistory, const char** p_pReason);

// Whether the NPC was drawn on the owner and, when it was, its animation
// layers: per layer the animation id (int16, -1 empty) and, for a playing
// layer, looped (bool), start weight, start speed (floats), blend (packed),
// time in the animation, layer speed and layer weight (floats).
constexpr int32_t kNpcAnimLayersSent = 1;
constexpr float kNpcAnimMaxTime = 3600.0f;
constexpr float kNpcAnimMaxSpeed = 100.0f;
constexpr float kNpcAnimMaxWeight = 10.0f;
constexpr int32_t kNpcAnimMaxBlend = 100000;
struct SNpcAnimLayer
{
    int16_t m_nAnim = -1;
    bool m_bLooped = false;
    float m_fStartWeight = 1.0f;
    float m_fStartSpeed = 1.0f;
    int32_t m_nBlend = 0;
    float m_fTime = 0.0f;
    float m_fSpeed = 1.0f;
    float m_fWeight = 1.0f;
};
struct SNpcAnimFields
{
    bool m_bDrawn = false;
    SNpcAnimLayer m_aLayers[kNpcAnimLayersSent];
};
void WriteNpcAnimFields(INetworkBufferOut& p_rStream, const SNpcAnimFields& p_rFields);
// Refuses (false, nothing written) a truncated group, a flag byte other
// than 0 or 1, an id below -1, a time outside 0..3600 s, a speed beyond
// +-100, a weight outside 0..10 or a blend outside 0..100000.
bool ReadNpcAnimFields(INetworkBufferIn& p_rStream, SNpcAnimFields* p_pFields, const char** p_pReason);
} // namespace Network
