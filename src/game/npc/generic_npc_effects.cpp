// The generic NPCs' effect messages: blood decals and decals laid on every
// machine, the kill with an impulse the owner takes, arrows stuck in the
// body, and the position a replica that is not drawn on the host is put at.
// Every payload from the other machine is checked whole before it is used.
#include <cmath>

#include "fx/attached_fx.h"
#include "fx/fx_decal.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/generic_npc_messages.h"
#include "game/npc/zombie_payloads.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "fx/fx_light_pool.h"
#include "game/objects/instance_payloads.h"
#include "script/gameplay/bullet_network.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"

namespace
{
bool OwnsNpcs() { return GetCharacterServices().m_fnIsHostOrOffline(); }
// With a unit draw from 0 to 1, Random(2 * s) - s lands between -s and s, the centred spread used
// below.
float Random(float p_fMax) { return p_fMax * RandomUnit(); }

// Blood decal of message 108: textures 65556..65559, size (70 + [0, 50]) x 0.8.
constexpr int32_t kBloodDecalTexture = 65556;
constexpr int32_t kBloodDecalTextures = 4;
constexpr float kBloodDecalLifeTime = 60.0f;
// How deep an arrow sinks when the kind's tuning gives no depth.
constexpr float kDefaultArrowDepth = 10.0f;
} // namespace

bool CGenericNpcAttachOwner::IsInWorldCell() const { return !m_rNpc.IsOutOfWorld(); }

// The bone index is ignored and only the NPC's position is subtracted, so an attached effect
// follows the body when it moves but not when it turns. This must stay the exact inverse of
// BoneToWorld, or effects would jump when converted back.
SVector3 CGenericNpcAttachOwner::WorldToBone(int32_t, const SVector3& p_vWorld) const
{
    const SVector3 p = m_rNpc.m_vPosition;
    return {p_vWorld.x - p.x, p_vWorld.y - p.y, p_vWorld.z - p.z};
}

SVector3 CGenericNpcAttachOwner::BoneToWorld(int32_t, const SVector3& p_vLocal) const
{
    const SVector3 p = m_rNpc.m_vPosition;
    return {p_vLocal.x + p.x, p_vLocal.y + p.y, p_vLocal.z + p.z};
}

// The names are looked up on each call. A negative item is refused first, so it cannot match the
// negative result of a name the catalogue lacks.
bool CGenericNpc::IsFireArrowItem(int32_t p_nItem)
{
    if (p_nItem < 0 || g_pObjectDescriptorManager == nullptr)
        return false;
    return p_nItem == g_pObjectDescriptorManager->FindByName("AMMO_BOW_FIRE") ||
           p_nItem == g_pObjectDescriptorManager->FindByName("AMMO_BOW_FIRE_FEATHER");
}

// Flattens the hit direction and picks a spot 20 to 50 units along it at the NPC's own height. A
// direction of (3, 5, 4) has a flat length of 5 and becomes (0.6, 0, 0.8); at a distance of 30 the
// decal lies 18 units off in x and 24 in z.
void CGenericNpc::SendBloodDecal(int32_t p_nDamageType, const SVector3& p_vHitDirection)
{
    if (p_nDamageType == 28 || p_nDamageType == 30)
        return;
    const float fLength = std::sqrt(p_vHitDirection.x * p_vHitDirection.x + p_vHitDirection.z * p_vHitDirection.z);
    // A purely vertical hit has no flat heading, and dividing by its length would spoil the
    // position sent.
    if (!std::isfinite(fLength) || fLength <= 1e-6f)
        return;
    const SVector3 d = {p_vHitDirection.x / fLength, 0.0f, p_vHitDirection.z / fLength};
    const float fDistance = 20.0f + Random(30.0f);
    SNpcPointValueMsg Msg;
    Msg.m_vPoint = {m_vPosition.x + d.x * fDistance, m_vPosition.y, m_vPosition.z + d.z * fDistance};
    // The angle puts x on the cosine and z on the sine; the blood decal case in OnEffectMessage
    // rebuilds the heading the same way, so both must change together.
    Msg.m_fValue = std::atan2(d.z, d.x);
    SendInstanceMessage(GetInstanceRef(), e_NpcMsgBloodDecal, &Msg);
}

// Overwrites the point and direction in the caller's record before sending it. A record with a
// negative bone is left untouched and nothing is sent.
void CGenericNpc::SendBloodSpray(SHitMessage& p_rRecord, const SVector3& p_vDirection, float p_fRadius,
                                 float p_fSpread, bool p_bUpwards)
{
    if (p_rRecord.m_nBone < 0)
        return;
    // The body has no bone frames of its own: the bone stands at the chest
    // and its first axis points up the body.
    const float fRadius = std::isfinite(p_fRadius) && p_fRadius > 0.0f ? p_fRadius : 0.0f;
    const float fSpread = std::isfinite(p_fSpread) && p_fSpread > 0.0f ? p_fSpread : 0.0f;
    // The radius only raises the point: with a height of 200 and a radius of 10 it lies 140 to 150
    // above the position. The spread then shifts x and z to either side.
    SVector3 v = {m_vPosition.x, m_vPosition.y + 0.7f * GetHeight() + Random(fRadius), m_vPosition.z};
    v.x += Random(2.0f * fSpread) - fSpread;
    v.z += Random(2.0f * fSpread) - fSpread;
    p_rRecord.m_vPoint = v;
    const float fLength =
        std::sqrt(p_vDirection.x * p_vDirection.x + p_vDirection.y * p_vDirection.y + p_vDirection.z * p_vDirection.z);
    if (p_bUpwards || !std::isfinite(fLength) || fLength <= 1e-6f)
        p_rRecord.m_vDirection = {0.0f, 1.0f, 0.0f};
    else
        p_rRecord.m_vDirection = {p_vDirection.x / fLength, p_vDirection.y / fLength, p_vDirection.z / fLength};
    if (!SendInstanceMessage(GetInstanceRef(), e_NpcMsgBloodSpray, &p_rRecord))
        LogPrint("Generic NPC %x: blood spray not sent\n", m_nId);
}

// Standard and fire arrows have a slot of their own, because CleanUpDeadBodyArrows later looks up
// those two ids to see whether the arrows were picked up. Other items share m_anAttachedItems,
// where a negative entry is free.
void CGenericNpc::RememberAttachedItem(int32_t p_nItem, int32_t p_nWorldItemId)
{
    // Without the sign test, an unset negative standard arrow item would match a negative item.
    if (p_nItem >= 0 && p_nItem == g_nStandardArrowItem)
    {
        m_nArrowItem = p_nWorldItemId;
        return;
    }
    if (IsFireArrowItem(p_nItem))
    {
        m_nFireArrowItem = p_nWorldItemId;
        return;
    }
    for (int32_t& n : m_anAttachedItems)
        if (n < 0)
        {
            n = p_nWorldItemId;
            return;
        }
    // All three taken: the third one falls rather than being forgotten.
    LogPrint("Generic NPC %x: attached item %d lets item %d fall\n", m_nId, p_nWorldItemId, m_anAttachedItems[2]);
    // The old id is read before the slot is overwritten, since the release message and the
    // observer both need it. With 5, 8 and 11 held, a new item 14 leaves 5, 8 and 14, and 11
    // falls.
    const int32_t nDisplaced = m_anAttachedItems[2];
    m_anAttachedItems[2] = p_nWorldItemId;
    SWorldItemStateMsg Release;
    Release.m_nNetworkId = nDisplaced;
    if (g_pWorldItemManager != nullptr)
        SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemState, &Release);
    if (GetGenericNpcObserver() != nullptr)
        GetGenericNpcObserver()->OnAttachedItemReleased(*this, nDisplaced, false);
}

void CGenericNpc::ReleaseAttachedItems()
{
    // Takes the id by reference so that clearing it empties the member itself. The message and the
    // observer call come first because they still need the id.
    auto Release = [this](int32_t& p_rId, bool p_bFire)
    {
        if (p_rId < 0)
            return;
        SWorldItemStateMsg Msg;
        Msg.m_nNetworkId = p_rId;
        // Only the fire arrow gets an explicit lifetime; the other items keep the message's
        // default.
        if (p_bFire)
            Msg.m_fLifetime = 120.0f;
        if (g_pWorldItemManager != nullptr)
            SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemState, &Msg);
        if (GetGenericNpcObserver() != nullptr)
            GetGenericNpcObserver()->OnAttachedItemReleased(*this, p_rId, p_bFire);
        // Let go once: the killed event runs on both machines.
        p_rId = -1;
    };
    for (int32_t& n : m_anAttachedItems)
        Release(n, false);
    Release(m_nArrowItem, false);
    Release(m_nFireArrowItem, true);
}

// Returns true once a message is consumed, which includes a refused payload, and false to leave it
// to another handler. Both messages carry the same pair of integers, so it is unpacked once before
// they part.
bool CGenericNpc::OnOwnerMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    if (p_nMessage != e_NpcMsgCameraShake && p_nMessage != e_NpcMsgAttachedItem)
        return false;
    // On the other machine they are the character base's.
    if (!OwnsNpcs())
        return false;
    SNpcIntPairMsg Msg;
    // A negative size cast straight to unsigned would become a huge length and defeat the size
    // check.
    const uint32_t nSize = p_nSize > 0 ? static_cast<uint32_t>(p_nSize) : 0u;
    if (!Msg.UnpackChecked(p_pPayload, nSize))
    {
        m_pNpcVisible->Refuse(p_nMessage, "size");
        return true;
    }
    if (p_nMessage == e_NpcMsgCameraShake)
    {
        // The first integer carries hundredths, so 150 arrives as 1.5; the second is used as it
        // is.
        if (Msg.IsUsableShake())
            Fx::StartCameraShake(0, static_cast<float>(Msg.m_nA) * 0.01f, static_cast<float>(Msg.m_nB));
        else
            m_pNpcVisible->Refuse(p_nMessage, "camera shake out of range");
        return true;
    }
    if (Msg.IsUsableAttachedItem())
        RememberAttachedItem(Msg.m_nA, Msg.m_nB);
    else
        m_pNpcVisible->Refuse(p_nMessage, "attached item out of range");
    return true;
}

// Works in three steps: wear the ammunition, count the arrow as stuck, then send the message that
// shows it. DropStuckArrows later turns the counts into items on the ground. While a save is being
// restored only the counting happens, so loading costs no ammunition uses.
void CGenericNpc::StickProjectile(int32_t p_nAmmoItem, bool p_bAtBleedBone, const SVector3& p_vDirection,
                                  float p_fSpread, float p_fHeightMin, float p_fHeightMax, int32_t p_nUser,
                                  const SVector3* p_pHitPoint)
{
    // The message carries the item as 16 bits, so a larger number would be cut to a different
    // item.
    if (p_nAmmoItem < 0 || p_nAmmoItem > INT16_MAX)
        return;
    const SCharacterServices& rServices = GetCharacterServices();
    const bool bRestoring = rServices.m_fnRestoringSave && rServices.m_fnRestoringSave();
    if (!bRestoring && g_pObjectDescriptorManager != nullptr)
    {
        // One use of the ammunition, up to two more for a piercing shot,
        // while none wears it out; a worn-out arrow does not stick.
        if (SObjectDescriptor* pItem = g_pObjectDescriptorManager->GetDescriptor(p_nAmmoItem))
        {
            bool bWornOut = pItem->RegisterUse(p_nUser);
            // The loop stops at the first use that wears the arrow out, so a piercing shot
            // registers between one and three uses.
            for (int32_t i = 0; i < 2 && p_bAtBleedBone && !bWornOut; ++i)
                bWornOut = pItem->RegisterUse(p_nUser);
            if (bWornOut)
            {
                LogPrint("Generic NPC %x: arrow %d wore out and does not stick\n", m_nId, p_nAmmoItem);
                // It breaks on the body: sparks 30 units beyond the hit point.
                const SVector3& d = p_vDirection;
                const float fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                if (p_pHitPoint != nullptr && CBulletNetworkManager::Get() != nullptr && std::isfinite(fLength) &&
                    fLength > 1e-6f)
                {
                    // The direction is brought to unit length so that the offset is 30 units
                    // whatever the shot's speed.
                    const SVector3 u = {d.x / fLength, d.y / fLength, d.z / fLength};
                    SSegmentMsg Break;
                    Break.m_afPoint[0] = p_pHitPoint->x + 30.0f * u.x;
                    Break.m_afPoint[1] = p_pHitPoint->y + 30.0f * u.y;
                    Break.m_afPoint[2] = p_pHitPoint->z + 30.0f * u.z;
                    Break.m_afDirection[0] = u.x;
                    Break.m_afDirection[1] = u.y;
                    Break.m_afDirection[2] = u.z;
                    SendInstanceMessage(CBulletNetworkManager::Get()->GetInstanceRef(),
                                        CBulletNetworkManager::e_MsgSparks, &Break);
                }
                // Leaving before the counters keeps a broken arrow out of what DropStuckArrows
                // drops.
                return;
            }
        }
    }
    if (IsFireArrowItem(p_nAmmoItem))
        ++m_nFireArrowsStuck;
    else
        ++m_nArrowsStuck;
    if (bRestoring)
        return;
    SNetMsgArrow Msg;
    Msg.m_nItem = static_cast<int16_t>(p_nAmmoItem);
    Msg.m_bAtBleedBone = p_bAtBleedBone ? 1 : 0;
    Msg.m_vDirection = p_vDirection;
    Msg.m_fSpread = p_fSpread;
    Msg.m_fHeightMin = p_fHeightMin;
    Msg.m_fHeightMax = p_fHeightMax;
    SendInstanceMessage(GetInstanceRef(), e_NpcMsgArrowStuck, &Msg);
}

// A payload that fails its check still returns true, so the message ends here without effect;
// false means the message is not handled here.
bool CGenericNpc::OnEffectMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    const uint32_t nSize = p_nSize > 0 ? static_cast<uint32_t>(p_nSize) : 0u;
    switch (p_nMessage)
    {
    case e_NpcMsgKillWithImpulse:
    {
        SNpcPointValueMsg Msg;
        if (!OwnsNpcs() || !Msg.UnpackChecked(p_pPayload, nSize) || std::fabs(Msg.m_fValue) > kNpcMaxDeathSpin)
            return true;
        // Both values are set before Die, because its start event can lead through
        // OnDeathAnimationStarted and BecomeDead to StartRagdoll.
        m_vDeathImpulse = Msg.m_vPoint;
        m_fDeathSpin = Msg.m_fValue;
        // Without a killer, Die credits the experience to the nearest player and sends -1 as the
        // killer.
        Die(nullptr, 0);
        return true;
    }
    case e_NpcMsgBloodDecal:
    {
        SNpcPointValueMsg Msg;
        if (!Msg.UnpackChecked(p_pPayload, nSize) || g_pFxDecal == nullptr)
            return true;
        // The fixed -4 tilts the decal's direction about 14 degrees from straight down, towards
        // the hit heading. It also keeps the length at the root of 17, about 4.12, so the division
        // cannot be by zero.
        SVector3 n = {std::cos(Msg.m_fValue), -4.0f, std::sin(Msg.m_fValue)};
        const float fLength = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / fLength, n.y / fLength, n.z / fLength};
        // Size and texture are not in the payload but drawn here; the size comes out between 56
        // and 96.
        const float fSize = (70.0f + Random(50.0f)) * 0.8f;
        g_pFxDecal->Add(Msg.m_vPoint, n, 0.0f, kBloodDecalTexture + RandomInt(kBloodDecalTextures), fSize, false,
                        RandomInt(2) == 1, false, 0.0f, 0.0f, kBloodDecalLifeTime);
        return true;
    }
    case e_NpcMsgDecal:
    {
        SNetMsgDecal Msg;
        if (!Msg.UnpackChecked(p_pPayload, nSize) || g_pFxDecal == nullptr)
            return true;
        g_pFxDecal->Add(Msg.m_vPosition, Msg.m_vNormal, Msg.m_fRotation, Msg.m_nTexture, Msg.m_fSize,
                        Msg.m_bFlag1 != 0, Msg.m_bFlag2 != 0, Msg.m_bFlag3 != 0, Msg.m_fValue1, Msg.m_fValue2,
                        Msg.m_fValue3);
        return true;
    }
    case e_NpcMsgArrowStuck:
    {
        SNetMsgArrow Msg;
        if (!Msg.UnpackChecked(p_pPayload, nSize))
            return true;
        const SVector3 v = Msg.m_vDirection;
        const float fLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const SVector3 d = {v.x / fLength, v.y / fLength, v.z / fLength};
        const float fDepth = m_Tuning.m_fReplicaValue > 0.0f ? m_Tuning.m_fReplicaValue : kDefaultArrowDepth;
        // The bleed bone stands at the chest; the arrow bone at mid height.
        const float fBoneHeight = GetHeight() * (Msg.m_bAtBleedBone != 0 ? 0.7f : 0.5f);
        const float s = Msg.m_fSpread;
        // At the bleed bone the height varies by the spread around the chest; otherwise the
        // message's limits count from mid height. With a height of 200 and limits of -20 and 30,
        // the arrow sits 80 to 130 above the position, before the depth along its direction is
        // added.
        const float fY = Msg.m_bAtBleedBone != 0 ? Random(2.0f * s) - s
                                                 : Msg.m_fHeightMin + Random(Msg.m_fHeightMax - Msg.m_fHeightMin);
        const SVector3 vPoint = {m_vPosition.x + d.x * fDepth + Random(2.0f * s) - s,
                                 m_vPosition.y + fBoneHeight + d.y * fDepth + fY,
                                 m_vPosition.z + d.z * fDepth + Random(2.0f * s) - s};
        AddAttachedFx(vPoint, d, &m_AttachOwner, -1, Msg.m_nItem);
        // The item shown is remembered per kind, since the two remove messages carry no payload
        // and need it to find the effect.
        if (IsFireArrowItem(Msg.m_nItem))
            m_nShownFireArrowItem = Msg.m_nItem;
        else
            m_nShownArrowItem = Msg.m_nItem;
        return true;
    }
    // A value of -1 means no such arrow is shown, so a repeated message does nothing.
    case e_NpcMsgRemoveArrows:
        if (m_nShownArrowItem >= 0)
            RemoveAttachedFx(&m_AttachOwner, m_nShownArrowItem);
        m_nShownArrowItem = -1;
        return true;
    case e_NpcMsgRemoveFireArrows:
        if (m_nShownFireArrowItem >= 0)
            RemoveAttachedFx(&m_AttachOwner, m_nShownFireArrowItem);
        m_nShownFireArrowItem = -1;
        return true;
    case e_NpcMsgPlace:
    {
        // The owner places its replica; on the owner it is the base's.
        if (OwnsNpcs())
            return false;
        SPointMsg Msg;
        // A payload that fails its check leaves the replica where it stands.
        if (Msg.UnpackChecked(p_pPayload, nSize))
            SetPosition(Msg.m_vPoint, false);
        return true;
    }
    default:
        return false;
    }
}
