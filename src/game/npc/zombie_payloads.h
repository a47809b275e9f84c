// The payload records the zombie kinds, the giant and their partners send
// one another with instance messages. Each declares its fields in a fixed
// order; the body on the wire holds them in the reverse order, little-endian,
// without padding. Every field has a default, so a record whose body was
// refused is never read half-filled. UnpackChecked takes a body only when it
// has the exact size and every value is usable (finite vectors within the
// world's reach, indices in their range); otherwise the record is left as it
// was and the handler drops the message.
//
// The segment records of messages 124 and 80 (SSegmentMsg, SSegmentIdMsg)
// are the projectile manager's, in script/gameplay/bullet_network.h.
#pragma once

#include <cstdint>

#include "network/network_event_data.h"
#include "platform/vector3.h"

// Body parts a walker can lose (left arm, right arm, chest, helmet, head).
constexpr int32_t kZombieBodyPartCount = 5;
// The longest delay a finishing move asks its watchers to wait.
constexpr float kZombieMaxWatchDelay = 60.0f;

// A point, a direction or a velocity (messages 72, 78, 79, 85, 91, 180).
struct SPointMsg : CNetworkEventData
{
    SVector3 m_vPoint = {0, 0, 0};
    SNetworkEventField m_NodePoint;
    SPointMsg();
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// A small index and a vector (message 70: the body part and its impulse).
struct SBytePointMsg : CNetworkEventData
{
    uint8_t m_nIndex = 0;
    SNetworkEventField m_NodeIndex;
    SVector3 m_vVector = {0, 0, 0};
    SNetworkEventField m_NodeVector;
    SBytePointMsg();
    // The index must name one of the kZombieBodyPartCount parts.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// A 32-bit value and a 16-bit index (message 71: the holder's instance id
// and its bone).
struct SIntShortMsg : CNetworkEventData
{
    int32_t m_nValue = -1;
    SNetworkEventField m_NodeValue;
    int16_t m_nIndex = -1;
    SNetworkEventField m_NodeIndex;
    SIntShortMsg();
    // The value -1 or an instance id (24 bits), the index -1 or more.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// A 16-bit index and a float (message 84: the finisher's instance index and
// the delay the watchers wait).
struct SShortFloatMsg : CNetworkEventData
{
    int16_t m_nIndex = -1;
    SNetworkEventField m_NodeIndex;
    float m_fValue = 0.0f;
    SNetworkEventField m_NodeValue;
    SShortFloatMsg();
    // The index 0 or more, the delay finite in 0..kZombieMaxWatchDelay.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// The start of a finishing move on a zombie (message 76).
struct SFinishMoveMsg : CNetworkEventData
{
    int16_t m_nAttacker = -1;
    SNetworkEventField m_NodeAttacker;
    SVector3 m_vDirection = {0, 0, 1};
    SNetworkEventField m_NodeDirection;
    int16_t m_nAnim = -1;
    SNetworkEventField m_NodeAnim;
    int16_t m_nMoverAnim = -1;
    SNetworkEventField m_NodeMoverAnim;
    uint8_t m_nFlag = 0;
    SNetworkEventField m_NodeFlag;
    SFinishMoveMsg();
    // The attacker, animation and mover animation 0 or more, a finite
    // direction of length at most about 1, the flag 0 or 1.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};

// Two bytes (messages 73-75: helmet, jacket).
struct SNetMsgBytePair : CNetworkEventData
{
    uint8_t m_nA = 0;
    uint8_t m_nB = 0;
    SNetMsgBytePair()
    {
        AddField(&m_nA, 1);
        AddField(&m_nB, 1);
    }
    // Exactly two bytes, each 0 or 1.
    bool UnpackChecked(const void* p_pData, uint32_t p_nSize);
};
