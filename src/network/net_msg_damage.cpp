/*
 * Registers the damage fields with their byte sizes, in the declaration order from which the
 * reversed wire order follows.
 */
#include "network/net_msg_damage.h"

SNetMsgDamage::SNetMsgDamage()
{
    AddField(&m_nAttackerId, 4);
    AddField(&m_fDamage, 4);
    AddField(&m_nDamageType, 1);
    AddField(&m_bCritical, 1);
    AddField(&m_bFlag2, 1);
    AddField(&m_bFlag3, 1);
    AddField(&m_bFlag4, 1);
    AddField(&m_vVector1, 12);
    AddField(&m_vVector2, 12);
    AddField(&m_nId1, 4);
    AddField(&m_nId2, 4);
    AddField(&m_nItem, 4);
}
