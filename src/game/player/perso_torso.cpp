// The torso twist: the torso's heading turned toward the aim (or the way the
// player moves), its pitch toward the aim, the aim layers' up-and-down
// fraction, and the spine turned by hand while the weapon in hand has no aim
// layers of its own.
#include <algorithm>
#include <cmath>

#include "game/player/perso_aim_camera.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/personnage.h"
#include "platform/angles.h"
#include "render/engine/matrix.h"

namespace
{
constexpr float kAimDownPitch = -0.96084f;

float MoveTowards(float p_fValue, float p_fGoal, float p_fStep)
{
    if (p_fValue < p_fGoal)
        return std::min(p_fGoal, p_fValue + p_fStep);
    return std::max(p_fGoal, p_fValue - p_fStep);
}

bool Horizontal(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.z) && v.x * v.x + v.z * v.z > 1e-8f;
}
} // namespace

float CPersonnage::GetMoveHeading() const
{
    const SVector3& Facing = m_MoveController.GetFacing();
    const SVector3 Move = m_MoveController.GetFrameDisplacement();
    const float fFacing = Horizontal(Facing) ? HeadingOfVector(Facing) : 0.0f;
    return Horizontal(Move) ? HeadingOfVector(Move) : fFacing;
}

void CPersonnage::UpdateTwistMode(int32_t p_nHandClass)
{
    if (IsAimedWeaponClass(p_nHandClass))
    {
        if (!m_bProceduralTwist)
            return;
        // The aim layers take the body over: the torso stays where it is.
        m_bProceduralTwist = false;
        m_fTorsoTwistHeading = std::isfinite(m_fTorsoTwistHeading) ? WrapAngle(m_fTorsoTwistHeading) : 0.0f;
        m_fTwistAmount = 0.0f;
        m_fAimPitch = 0.0f;
        m_fThrowPitch = 0.0f;
        return;
    }
    if (m_bProceduralTwist)
        return;
    m_bProceduralTwist = true;
    m_fTorsoTwistHeading = GetMoveHeading();
}

void CPersonnage::UpdateTorsoTwist()
{
    if (m_nBoneSpine < 0)
        return;
    const float dt = std::isfinite(m_fDeltaTime) && m_fDeltaTime > 0.0f ? m_fDeltaTime : 0.0f;
    const SVector3& Facing = m_MoveController.GetFacing();
    const float fFacing = Horizontal(Facing) ? HeadingOfVector(Facing) : 0.0f;
    const float h = GetMoveHeading();
    float fTarget = h;
    const SVector3 Aim = m_Weapons.GetAimPoint();
    const SVector3 ToAim = {Aim.x - m_vPosition.x, 0.0f, Aim.z - m_vPosition.z};
    // A broken weapon's burst turns the torso to the aim for a moment too.
    if (!m_bLocallyOwned && m_pVisible)
        fTarget = WrapAngle(m_pVisible->GetState().m_fTorsoHeading);
    else if ((m_bAiming || m_fAimVisualTime > 0.0f) && Horizontal(ToAim))
        fTarget = HeadingOfVector(ToAim);
    m_fTorsoTwistHeading = TurnPersoTorso(m_fTorsoTwistHeading, fTarget, fFacing, dt, m_nState != e_PersoControlled);
    // The pitch toward the aim: the camera's while the trigger aims, else
    // toward a picked target from the chest.
    float fPitchTarget = 0.0f;
    if (!m_bLocallyOwned && m_pVisible)
        fPitchTarget = m_pVisible->GetState().m_fAimPitch;
    else if (DrivesAimCamera() && GetPersoAimCamera().m_bPlayerAiming)
        fPitchTarget = GetPersoCameraRecord().m_fPitch * ANGLE_PI / 180.0f;
    else if (m_Weapons.GetCurrentTarget() != nullptr && (m_bAiming || !UsesKeyboardMouse()))
    {
        // From the weapon hand while the spine is turned by hand, else
        // from the chest.
        SVector3 From = {m_vPosition.x, m_vPosition.y + 120.0f, m_vPosition.z};
        int32_t nLeft = -1, nRight = -1;
        m_Equipment.GetHandPropsBones(&nLeft, &nRight);
        if (m_bProceduralTwist && nRight >= 0)
        {
            const SMatrix34 Hand = GetBoneMatrix(nRight);
            const SVector3 At = {Hand.m_af[0][3], Hand.m_af[1][3], Hand.m_af[2][3]};
            if (std::isfinite(At.x) && std::isfinite(At.y) && std::isfinite(At.z))
                From = At;
        }
        const SVector3 d = {Aim.x - From.x, Aim.y - From.y, Aim.z - From.z};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (l > 1e-3f && std::isfinite(l))
            fPitchTarget = -std::asin(std::clamp(d.y / l, -1.0f, 1.0f));
    }
    if (!std::isfinite(fPitchTarget))
        fPitchTarget = 0.0f;
    m_fAimPitch = MoveTowards(std::isfinite(m_fAimPitch) ? m_fAimPitch : 0.0f, fPitchTarget, 10.4f * dt);
    m_AnimLayers.m_fAimDownFraction = std::clamp(m_fAimPitch / kAimDownPitch, -1.0f, 1.0f);
    // The throw looks where the camera looks.
    float fThrowTarget = DrivesAimCamera() ? GetPersoCameraRecord().m_fPitch * ANGLE_PI / 180.0f : 0.0f;
    if (!std::isfinite(fThrowTarget))
        fThrowTarget = 0.0f;
    m_fThrowPitch = MoveTowards(std::isfinite(m_fThrowPitch) ? m_fThrowPitch : 0.0f, fThrowTarget, 10.4f * dt);
    m_AnimLayers.m_fThrowDownFraction = std::clamp(m_fThrowPitch / kAimDownPitch, -1.0f, 1.0f);
    const float fDistance = AngleDistance(h, m_fTorsoTwistHeading);
    m_fTwistAmount = AngleTurnDirection(h, m_fTorsoTwistHeading) * std::min(fDistance / ANGLE_HALF_PI, 1.0f);
    if (m_bLocallyOwned && m_pVisible)
    {
        m_pVisible->GetState().m_fTorsoHeading = m_fTorsoTwistHeading;
        m_pVisible->GetState().m_fAimPitch = m_fAimPitch;
    }
}

void CPersonnage::ApplyTorsoTwist()
{
    // Aimed weapons turn the body through their aim layers.
    if (m_nBoneSpine < 0 || !m_bProceduralTwist || m_bPendingImpact)
        return;
    const float h = GetMoveHeading();
    const float fAngle = AngleDistance(m_fTorsoTwistHeading, h) * AngleTurnDirection(m_fTorsoTwistHeading, h);
    if (!(std::fabs(fAngle) > 1e-4f) || !std::isfinite(fAngle))
        return;
    // The spine's matrix turned about the vertical through its own point.
    const SMatrix34 Spine = GetBoneMatrix(m_nBoneSpine);
    const float c = std::cos(fAngle), s = std::sin(fAngle);
    const SMatrix34 Turn = {{{c, 0.0f, -s, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {s, 0.0f, c, 0.0f}}};
    SMatrix34 Turned;
    MultiplyMatrix34(&Turned, &Turn, &Spine);
    for (int r = 0; r < 3; ++r)
        Turned.m_af[r][3] = Spine.m_af[r][3];
    TransformBoneHierarchy(m_nBoneSpine, Turned);
}
