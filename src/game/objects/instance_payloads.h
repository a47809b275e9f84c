// Instance-message payloads shared by every game object: the damage of a hit,
// a sound on an object or at a point, a request to add an item to the world,
// and the small generic shapes. Each structure declares its fields in its
// constructor, so on the wire they appear in the reverse of the declaration
// order, back to back, little-endian. Both machines must declare the same
// fields in the same order: these layouts are the protocol between them.
#pragma once

#include <cstdint>

#include "network/net_msg_damage.h"
#include "network/network_event_data.h"
#include "platform/vector3.h"
// The world-item payloads (52-59) and the int shapes they share with every
// game object: SNetMsgAddGameplayElement, SNetMsgIntPair, SNetMsgInt32,
// SNetMsgIntIntByteInt.
#include "script/gameplay/world_item_manager.h"

// Message types that carry the shared payloads.
enum EInstanceMessageType : uint16_t
{
    e_InstMsgHit = 1,            // SNetMsgDamage
    e_InstMsgAlert = 2,          // SNetMsgIntFloatByte
    e_InstMsgSound = 3,          // SNetMsgSound
    e_InstMsgSoundAtPos = 5,     // SNetMsgSoundAtPos
    e_InstMsgPlayAnimation = 6,  // SNetMsgInt32
    e_InstMsgAddItem = 52,       // SNetMsgAddGameplayElement (also 53, 54, 55)
    e_InstMsgBoomerangLaunch = 125,
    e_InstMsgImpactTwoPoints = 127,
    e_InstMsgImpactPoint = 129,
    e_InstMsgFootstep0 = 194,    // no payload; 194-197 for feet 0-3
    e_InstMsgFootstep3 = 197
};

struct SNetMsgSound : CNetworkEventData
{
    SNetMsgSound();
    int32_t m_nSoundId = -1;
    int32_t m_nRefDistance = 300;
    float m_fVolume = 1.0f;
};

struct SNetMsgSoundAtPos : CNetworkEventData
{
    SNetMsgSoundAtPos();
    int32_t m_nSoundId = -1;
    float m_fVolume = 1.0f;
    SVector3 m_vPosition = {0, 0, 0};
};

struct SNetMsgIntFloatByte : CNetworkEventData
{
    SNetMsgIntFloatByte();
    int32_t m_nA = 0;
    float m_fF = 1.0f;
    uint8_t m_nC = 0;
};

struct SNetMsgInt16 : CNetworkEventData
{
    SNetMsgInt16();
    int16_t m_nValue = 0;
};

struct SNetMsgByte : CNetworkEventData
{
    SNetMsgByte();
    uint8_t m_nValue = 0;
};

struct SNetMsgPointShort : CNetworkEventData
{
    SNetMsgPointShort();
    SVector3 m_vP = {0, 0, 0};
    int16_t m_nS = 0;
};

struct SNetMsgTwoPointsShort : CNetworkEventData
{
    SNetMsgTwoPointsShort();
    SVector3 m_vP = {0, 0, 0};
    SVector3 m_vQ = {0, 0, 0};
    int16_t m_nS = 0;
};

struct SNetMsgBoomerangLaunch : CNetworkEventData
{
    SNetMsgBoomerangLaunch();
    SVector3 m_vP = {0, 0, 0};
    SVector3 m_vQ = {0, 0, 0};
    int32_t m_nN = 0;
    SVector3 m_vR = {0, 0, 0};
    int16_t m_nS = 0;
    int16_t m_nT = 0;
    uint8_t m_nC = 0;
    int32_t m_nM = 0;
};

// Reads a received payload into the structure: false (the structure keeps
// its values and the caller drops the message) when the data is absent or
// its size differs from the declared fields.
bool ReadInstancePayload(CNetworkEventData& p_rPayload, const void* p_pData, int32_t p_nSize);
