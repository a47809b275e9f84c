/*
 * Answers the effects' questions about a character by forwarding them to the CCharacterMessage it
 * holds by reference. Position, size and state come from the character, while bone matrices and
 * colour come from its render model, which may be absent. InstallCharacterFxList gives the effects
 * two callbacks through which they walk the active characters and reach each one's m_FxOwner.
 */
#include "game/npc/character_fx_owner.h"

#include "EngineExtensions/Framework/material_types.h"
#include "game/npc/character_message.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_instance_game.h"

int32_t CCharacterFxOwner::FindFxBone(const char* p_szName) const
{
    return m_rCharacter.GetBoneIndex(p_szName);
}

// The pose last evaluated (effects read bones before this frame's pose, and
// from the job workers, which must not evaluate it); the character's point
// without one.
SMatrix34 CCharacterFxOwner::GetFxBoneMatrix(int32_t p_nBone) const
{
    const SVector3 P = m_rCharacter.m_vPosition;
    SMatrix34 m = {{{1, 0, 0, P.x}, {0, 1, 0, P.y}, {0, 0, 1, P.z}}};
    const CSarvelInstanceGame* pModel = m_rCharacter.GetRenderModel();
    if (pModel == nullptr || p_nBone < 0)
        return m;
    // Reads the stored matrices without evaluating anything. A bone index past the end, as with an
    // array still empty, gives the unrotated matrix at the character's position.
    const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
    return size_t(p_nBone) < aNodes.size() ? aNodes[size_t(p_nBone)] : m;
}

SVector3 CCharacterFxOwner::GetFxPosition() const
{
    return m_rCharacter.GetPosition();
}

// Hands out the address of the live position, not a copy, so an effect that keeps it follows the
// character. The pointer must not be used after the character is destroyed.
const float* CCharacterFxOwner::GetFxFollowedPoint() const
{
    return &m_rCharacter.m_vPosition.x;
}

float CCharacterFxOwner::GetFxHeight() const
{
    return m_rCharacter.GetHeight();
}

float CCharacterFxOwner::GetFxRadius() const
{
    return m_rCharacter.GetRadius();
}

SVector3 CCharacterFxOwner::GetFxGroundPoint() const
{
    SVector3 v;
    m_rCharacter.GetGroundPoint(&v);
    return v;
}

SVector3 CCharacterFxOwner::GetFxChestPoint() const
{
    SVector3 v;
    m_rCharacter.GetChestPoint(&v);
    return v;
}

bool CCharacterFxOwner::IsFxVisible() const
{
    return m_rCharacter.IsVisible();
}

bool CCharacterFxOwner::IsFxAlive() const
{
    return !m_rCharacter.IsDead();
}

int32_t CCharacterFxOwner::GetFxInstanceId() const
{
    return int32_t(m_rCharacter.m_nId);
}

void CCharacterFxOwner::EvaluateFxPose()
{
    m_rCharacter.UpdateVisual(1);
}

// Null without a render model, so callers must test it. Otherwise it points into the model itself,
// and what is written there changes the model's colour.
float* CCharacterFxOwner::GetFxColour()
{
    CSarvelInstanceGame* pModel = m_rCharacter.GetRenderModel();
    return pModel != nullptr ? pModel->m_afColour : nullptr;
}

void CCharacterFxOwner::SetFxLightFlash(float p_fPercent, const float* p_pColour, float p_fBloom)
{
    m_rCharacter.SetLightFlash(p_fPercent, p_pColour, p_fBloom);
    // The shock look and the electric zombie's glow light only the parts of
    // the diffuse material types.
    SetNodeMaterialOverride(&g_ShockLookNodeFunction, m_rCharacter.m_nId, -1);
}

void CCharacterFxOwner::ClearFxLightFlash()
{
    m_rCharacter.ClearMaterialOverride();
}

void CCharacterFxOwner::SetFxTransparencyType(float p_fValue)
{
    m_rCharacter.SetTransparencyType(p_fValue);
}

// Points at the character's own member, so it lives exactly as long as the character does.
SCharacterRainSplash* CCharacterFxOwner::GetFxRainSplash()
{
    return &m_rCharacter.m_RainSplash;
}

namespace
{
IFxCharacter* ActiveFxCharacter(int32_t p_nIndex)
{
    CCharacterMessage* p = GetActiveCharacter(p_nIndex);
    return p != nullptr ? &p->m_FxOwner : nullptr;
}
} // namespace

void InstallCharacterFxList()
{
    // The callbacks look up the current active list at each call, so the installation stays good
    // when SwapCharacterFrameLists replaces the list's contents.
    GetFxCharacterList() = {&GetActiveCharacterCount, &ActiveFxCharacter};
}
