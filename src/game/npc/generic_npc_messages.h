// The effect payloads of the generic NPCs' own instance messages: a point
// and a value (66: the death impulse and spin; 108: the blood decal's spot
// and heading), a decal (7) and an arrow stuck in the body (69). Fields are
// declared in this order; on the wire they follow in the reverse order, back
// to back, little-endian. UnpackChecked takes a body only when it has the
// exact size and every value is usable; otherwise the record keeps its
// values and the handler drops the message whole.
#pragma once

#include <cstdint>

#include "network/network_event_data.h"
#include "platform/vector3.h"

// The spin of a kill (radians a second) a peer may ask for.
constexpr float kNpcMaxDeathSpin = 100.0f;
// The arrow scatter and height offsets a peer may ask for (units).
constexpr float kNpcMaxArrowOffset = 1000.0f;

enum EGenericNpcEffectMessage : uint16_t
{
    e_NpcMsgDecal = 7,
    e_NpcMsgCameraShake = 8,
    e_NpcMsgBloodSpray = 10,
    e_NpcMsgAttachedItem = 59,
    e_NpcMsgKillWithImpulse = 66,
    e_NpcMsgRemoveArrows = 67,
    e_NpcMsgRemoveFireArrows = 68,
    e_NpcMsgArrowStuck = 69,
    e_NpcMsgPlace = 91,
    e_NpcMsgBloodDecal = 108
};

// Messages 66 and 108 (16 bytes): a point and a float value.
struct SNpcPointValueMsg : CNetworkEventData
{
    SVector3 m_vPoint = {0, 0, 0};
    float m_fValue = 0.0f;
    SNetworkEventField m_NodePoint;
    SNetworkEventField m_NodeValue;
    SNpcPointValueMsg();
    // The point within the world's reach, the value finite.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// Message 7 (51 bytes): what CFX_Decal::Add takes, in its order.
struct SNetMsgDecal : CNetworkEventData
{
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vNormal = {0, 1, 0};
    float m_fRotation = 0.0f;
    int32_t m_nTexture = -1;
    float m_fSize = 0.0f;
    uint8_t m_bFlag1 = 0;
    uint8_t m_bFlag2 = 0;
    uint8_t m_bFlag3 = 0;
    float m_fValue1 = 0.0f; // growth speed
    float m_fValue2 = 0.0f; // growth time
    float m_fValue3 = 0.0f; // life time
    SNetworkEventField m_aNodes[11];
    SNetMsgDecal();
    // Position in reach, a non-zero finite normal, a finite rotation, a
    // texture id of 0 or more, a size in (0, 10000], flags 0 or 1, and
    // growth speed, growth time and life time finite, not negative and
    // within the decal store's limits.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// Messages 8 and 59 (8 bytes): two int32 values, the second first on the
// wire. 8: the camera shake's duration in hundredths of a second and its
// strength in per cent; 59: an item of the catalogue and the world item's
// network id.
struct SNpcIntPairMsg : CNetworkEventData
{
    int32_t m_nA = 0;
    int32_t m_nB = 0;
    SNetworkEventField m_aNodes[2];
    SNpcIntPairMsg();
    // The exact size only; the handlers check the values (IsUsableShake,
    // IsUsableAttachedItem).
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
    // A duration of 0..60 s and a strength of 0..1000 per cent.
    bool IsUsableShake() const;
    // An item of 0..32767 and a network id of 0 or more.
    bool IsUsableAttachedItem() const;
};

// Message 69 (27 bytes).
struct SNetMsgArrow : CNetworkEventData
{
    int16_t m_nItem = -1;
    uint8_t m_bAtBleedBone = 0;
    SVector3 m_vDirection = {0, 0, 1};
    float m_fSpread = 0.0f;
    float m_fHeightMin = 0.0f;
    float m_fHeightMax = 0.0f;
    SNetworkEventField m_aNodes[6];
    SNetMsgArrow();
    // An item of 0 or more, the flag 0 or 1, a non-zero finite direction,
    // the spread in [0, 1000] and the heights finite within +-1000 with the
    // lower one not above the upper one.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};
