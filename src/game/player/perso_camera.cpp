// The player's side of the aim camera: the aim test, the look input read
// from the pad and the mouse, the recoil of the weapon in hand, the framing
// handed to the level's camera, and the depth of field and field of view
// of the weapon's aim profile.
#include <cmath>

#include "EngineExtensions/Frame/frame_passes.h"
#include "game/player/perso_aim_camera.h"
#include "game/player/perso_combat_world.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "render/raster/debug_overlay.h"
#include "script/gameplay/game_camera.h"
#include "script/gameplay/inventory.h"
#include "script/object_descriptor.h"

namespace
{
bool s_bAimDebugVariables = false;

// The look goals: up, down, left, right.
constexpr int32_t kLookGoals[4] = {4, 5, 6, 7};
} // namespace

void CPersonnage::InitAimCamera()
{
    CPersoAimCamera& Cam = GetPersoAimCamera();
    Cam.Init();
    if (!s_bAimDebugVariables)
    {
        s_bAimDebugVariables = true;
        g_DebugOverlay.AddFloatVariable(&Cam.m_Aim.m_fDistance, "TPS AIM dist cam", 10.0f);
        g_DebugOverlay.AddFloatVariable(&Cam.m_Aim.m_fHeight, "TPS AIM offsetY", 10.0f);
        g_DebugOverlay.AddFloatVariable(&Cam.m_Aim.m_fLateral, "TPS AIM offset left", 2.5f);
        g_DebugOverlay.AddIntVariable(&Cam.m_nSmoothMouseFrames, "TPS smooth Mouse Frames", 1, false);
    }
    // The camera starts behind the player, looking the way it faces.
    const SVector3& f = m_MoveController.GetFacing();
    if (std::isfinite(f.x) && std::isfinite(f.z) && (f.x != 0.0f || f.z != 0.0f))
        Cam.m_Current.m_fYaw = std::atan2(f.z, f.x) * 180.0f / 3.14159265f;
    Cam.m_fAimBlend = Cam.m_fFraming = 0.0f;
    Cam.m_Current.m_fPitch = 11.0f;
}

bool CPersonnage::IsAimTriggerHeld() const
{
    switch (m_nState)
    {
    case e_PersoNormal:
    case e_PersoReload:
    case e_PersoReload2:
    case e_PersoShellReload:
    case e_PersoShellReloadEnd:
        break;
    default:
        return false;
    }
    if (!m_bInputEnabled || World().GetPressure(m_nPadIndex, e_GoalAimTrigger) <= 0.2f)
        return false;
    // An empty hand aims only a boomerang that is out (no throw of it yet).
    return m_nHandClass != e_HandNone;
}

void CPersonnage::UpdateAimCamera()
{
    if (!DrivesAimCamera())
        return;
    IPersoWorld& w = World();
    CPersoAimCamera& Cam = GetPersoAimCamera();
    SPersoAimCameraInput In;
    In.m_fDeltaTime = m_fDeltaTime;
    In.m_bAiming = IsAimTriggerHeld();
    // A long bow drawn at the start of an aim creaks.
    if (In.m_bAiming && m_nHandClass == e_HandLongBow && !m_MoveController.m_bOrbit)
        GetPersoCombatWorld().PlaySound(m_Weapons.m_nLastSound = 292 + w.RandomInt(3), m_vPosition, 300.0f);
    if (In.m_bAiming != m_MoveController.m_bOrbit)
        m_MoveController.SetOrbitMode(In.m_bAiming);
    if (In.m_bAiming)
        m_MoveController.m_vOrbitPoint = m_Weapons.GetAimPoint();
    m_Weapons.m_bPlayerAiming = In.m_bAiming;
    CInventory* pInventory = m_Weapons.GetInventory();
    In.m_bReadInput = m_bInputEnabled && (pInventory == nullptr || !pInventory->IsMenuOpen());
    for (int32_t i = 0; i < 4; ++i)
        In.m_afLook[i] = In.m_bReadInput ? w.GetPressure(m_nPadIndex, kLookGoals[i]) : 0.0f;
    if (In.m_bReadInput)
        w.GetMouseDelta(m_nPadIndex, &In.m_fMouseDx, &In.m_fMouseDy);
    In.m_fCameraSpeed = w.GetCameraSpeedFactor(m_nPadIndex);
    In.m_fMouseFactor = w.GetMouseSensitivityFactor();
    In.m_bInvert = w.GetInvertCamera();
    const SObjectDescriptor* pItem = m_Weapons.GetWeaponItem();
    In.m_bHasWeapon = pItem != nullptr;
    In.m_Recoil = GetRecoilValues(pItem);
    In.m_pShot = &m_Weapons.m_bShotKick;
    Cam.Update(In);
    if (In.m_bReadInput)
        m_bAimCameraFree = true;
    if (In.m_bReadInput)
        m_bAimBlending = Cam.m_bAimBlending;
    m_fTimeScaleBlend = Cam.m_fAimBlend;
    UpdateAimDepthOfField();
}

void CPersonnage::UpdateAimDepthOfField()
{
    if (!DrivesAimCamera())
        return;
    const SPersoAimProfile P =
        BlendAimProfile(GetAimProfile(m_nHandClass, m_bWeaponScoped), std::clamp(m_fTimeScaleBlend, 0.0f, 1.0f));
    g_fTpsCamFov = P.m_fFieldOfView;
    SFrameTargets* pFrame = g_pFrameTargets;
    if (pFrame == nullptr)
        return;
    pFrame->m_fDofFarToMax = float(P.m_nFarMaxBlur);
    pFrame->m_fDofNearToMax = float(P.m_nNearMaxBlur);
    pFrame->m_fDofFocusDistance = P.m_fFocusDistance;
    pFrame->m_fDofFocusRange = P.m_fFocusRange;
    pFrame->m_fNearAlwaysVisible = P.m_fNearVisible;
    pFrame->m_fFarAlwaysVisible = P.m_fFarVisible;
}

SThirdPersonView CPersonnage::GetThirdPersonView()
{
    if (!DrivesAimCamera())
        return m_View;
    const SPersoCameraRecord& R = GetPersoCameraRecord();
    SThirdPersonView V;
    V.m_fPitchDegrees = R.m_fPitch;
    V.m_fHeadingDegrees = R.m_fYaw;
    V.m_fDistance = R.m_fDistance;
    V.m_fSideOffset = R.m_fLateral;
    V.m_fHeightOffset = R.m_fHeight;
    return V;
}
