// The effects the player character carries: rain splashes and the shock look
// on its bones, burning while its burn time runs, and the flamethrower's
// stream while it fires one.
#include <cmath>

#include "fx/character_fx.h"
#include "fx/flamethrower_fx.h"
#include "game/player/perso_weapons.h"
#include "game/player/personnage.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor.h"

namespace
{
struct SBoneSize
{
    const char* m_szName;
    float m_fSize;
};
// Rain on the head, the shoulders and the arms (raised 15, two drops each).
constexpr const char* kRainBones[] = {"SK_Head_Maren",        "SK_LeftShoulder_Maren", "SK_RightShoulder_Maren",
                                      "SK_LeftArm_Maren",     "SK_RightArm_Maren",     "SK_LeftForeArm_Maren",
                                      "SK_RightForeArm_Maren"};
constexpr SBoneSize kFireBones[] = {{"SK_Pelvis_Maren", 2.0f},   {"SK_Spine_Maren", 3.0f},
                                    {"SK_Chest_Maren", 2.5f},    {"SK_Head_Maren", 1.5f},
                                    {"SK_LeftArm_Maren", 1.0f},  {"SK_RightArm_Maren", 1.0f},
                                    {"SK_LeftForeArm_Maren", 1.0f}, {"SK_RightForeArm_Maren", 1.0f},
                                    {"SK_LeftLeg_Maren", 1.5f},  {"SK_RightLeg_Maren", 1.5f}};
constexpr const char* kHandBone = "SK_RightPropsHand_Maren";
} // namespace

void CPersonnage::NameEffectBones()
{
    if (m_bEffectBonesNamed || GetRenderModel() == nullptr || GetBoneIndex(kRainBones[0]) < 0)
        return;
    m_bEffectBonesNamed = true;
    for (const char* szBone : kRainBones)
        m_RainSplash.AddBone(szBone, 15.0f, 2);
    for (const SBoneSize& b : kFireBones)
    {
        m_FireFx.AddBone(b.m_szName, b.m_fSize);
        m_ShockFx.AddBone(b.m_szName, b.m_fSize * 0.5f);
    }
    m_nHandBone = GetBoneIndex(kHandBone);
}

void CPersonnage::UpdateEffects()
{
    NameEffectBones();
    // Burning follows the burn time; the colour comes back once out.
    if (IsBurning())
    {
        if (m_FireFx.m_bBurning == 0 || m_FireFx.m_fEndTimer >= 0.0f)
            m_FireFx.Ignite();
    }
    else if (m_FireFx.m_bBurning != 0)
        m_FireFx.Extinguish();
    m_FireFx.Update(true);

    // The flamethrower's stream from the hand along the facing.
    const SObjectDescriptor* pItem = m_Weapons.GetWeaponItem();
    if (pItem != nullptr && pItem->m_nType == e_ItemType_Flamethrower && m_Weapons.m_bFlamethrowerRunning)
    {
        SVector3 vNozzle = {m_vPosition.x, m_vPosition.y + 120.0f, m_vPosition.z};
        if (m_nHandBone >= 0)
        {
            const SMatrix34 m = GetBoneMatrix(m_nHandBone);
            vNozzle = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
        }
        const SVector3 f = m_MoveController.GetFacing();
        m_FlamethrowerFx.Update(vNozzle, {f.x, -0.1f, f.z}, int32_t(m_nId), m_Weapons.GetWeaponItemIndex());
    }
    else
        m_FlamethrowerFx.Reset();
}
