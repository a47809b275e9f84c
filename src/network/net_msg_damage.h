// The damage of a hit: the payload of instance message 1, sent by weapons,
// projectiles, explosions and hazards, applied by each victim's own handler.
// Fields go on the wire in the reverse of their declaration order: 49 bytes.
#pragma once

#include <cstdint>

#include "network/network_event_data.h"
#include "platform/vector3.h"

struct SNetMsgDamage : CNetworkEventData
{
    SNetMsgDamage();

    int32_t m_nAttackerId = -1;
    float m_fDamage = 0.0f;
    uint8_t m_nDamageType = 255;
    // Counted (critical for props), fire, explosive, third effect.
    uint8_t m_bCritical = 0;
    uint8_t m_bFlag2 = 0;
    uint8_t m_bFlag3 = 0;
    uint8_t m_bFlag4 = 0;
    // The push, then the hit position.
    SVector3 m_vVector1 = {0, 0, 0};
    SVector3 m_vVector2 = {0, 0, 0};
    // A hit sequence number, the weapon item, the ammunition item.
    int32_t m_nId1 = -1;
    int32_t m_nId2 = -1;
    int32_t m_nItem = -1;
};
