/*
 * Turns look input, aiming and shots into one camera record, held by a single shared camera. Each
 * Update moves the aim blend first, then adds pad and mouse motion to pitch and yaw, clamps the
 * pitch, applies recoil and last computes the framing, whose distance depends on the final pitch.
 * The recoil values come from GetRecoilValues through the input structure, and BlendAimProfile
 * does the same kind of blend for field of view and focus.
 */
#include "game/player/perso_aim_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "script/general_vars.h"
#include "script/object_descriptor.h"

namespace
{
// Pitch and yaw accumulate from frame to frame, so one NaN let in would stay there. Bad values
// count as 0 instead.
float Finite(float p_fValue)
{
    return std::isfinite(p_fValue) ? p_fValue : 0.0f;
}

float Lerp(float p_fFrom, float p_fTo, float p_fT)
{
    return p_fFrom * (1.0f - p_fT) + p_fTo * p_fT;
}

// Reads four variables in a row: vertical kick, sideways kick, then the two recovery values in the
// same order. A first index of 376 uses 376 to 379.
SPersoRecoilValues RecoilFrom(int32_t p_nFirstVar)
{
    SPersoRecoilValues V;
    V.m_fRecoilY = Finite(GetGeneralVar(p_nFirstVar));
    V.m_fRecoilX = Finite(GetGeneralVar(p_nFirstVar + 1));
    V.m_fRecoverY = Finite(GetGeneralVar(p_nFirstVar + 2));
    V.m_fRecoverX = Finite(GetGeneralVar(p_nFirstVar + 3));
    return V;
}
} // namespace

CPersoAimCamera::CPersoAimCamera()
{
    m_Aim.m_fDistance = 130.0f;
    m_Aim.m_fLateral = -65.0f;
    m_Aim.m_fHeight = 180.0f;
    m_Random = [] { return std::rand() % 10000; };
}

void CPersoAimCamera::Init()
{
    // Only the aim framing and the recoil are reset; the current angles, the aim blend and the
    // mouse history carry on.
    m_Aim.m_fDistance = 130.0f;
    m_Aim.m_fLateral = -65.0f;
    m_Aim.m_fHeight = 180.0f;
    m_Recoil = SPersoRecoilState();
    m_Recoil.m_nYawSense = 1;
}

float CPersoAimCamera::FramingFactor(float p_fBlend)
{
    const float g = std::clamp(Finite(p_fBlend), 0.0f, 1.0f);
    // An ease in and out: 0.25 gives 0.125 and 0.75 gives 0.875. Both halves give 0.5 in the
    // middle, so the framing does not jump.
    return g <= 0.5f ? 2.0f * g * g : 1.0f - 2.0f * (1.0f - g) * (1.0f - g);
}

float CPersoAimCamera::NormalDistance(float p_fPitch)
{
    if (p_fPitch >= -10.0f)
        return 300.0f;
    // Pitch -20 gives 300 - 0.5 x 170 = 215.
    return 300.0f - (p_fPitch + 10.0f) / -20.0f * 170.0f;
}

float CPersoAimCamera::MouseSensitivityCurve(float p_fSensitivity)
{
    // The two slopes meet at 1 for sensitivity 50: 25 gives 0.55 and 75 gives 2.
    const float x = std::clamp(Finite(p_fSensitivity), 0.0f, 100.0f) / 50.0f;
    return x < 1.0f ? 0.9f * x + 0.1f : 2.0f * (x - 1.0f) + 1.0f;
}

void CPersoAimCamera::Update(const SPersoAimCameraInput& p_rIn)
{
    const float dt = std::isfinite(p_rIn.m_fDeltaTime) && p_rIn.m_fDeltaTime > 0.0f ? p_rIn.m_fDeltaTime : 0.0f;
    const bool bAim = p_rIn.m_bAiming;
    m_bPlayerAiming = bAim;
    // Raising the aim takes a seventh of a second, lowering it half a second.
    m_fAimBlend = bAim ? std::min(1.0f, m_fAimBlend + 7.0f * dt) : std::max(0.0f, m_fAimBlend - 2.0f * dt);
    m_fFraming = FramingFactor(m_fAimBlend);
    SPersoCameraRecord& C = m_Current;
    if (p_rIn.m_bReadInput)
    {
        m_bAimBlending = m_fFraming < 1.0f;
        const float h = ApplyGoalDeadZone(p_rIn.m_afLook[3]) - ApplyGoalDeadZone(p_rIn.m_afLook[2]);
        const float v = ApplyGoalDeadZone(p_rIn.m_afLook[0]) - ApplyGoalDeadZone(p_rIn.m_afLook[1]);
        const float k = Finite(p_rIn.m_fCameraSpeed);
        // A full stick turns 80 degrees per second in pitch and 160 in yaw at speed factor 1, half
        // of that while aiming.
        float fPitch = k * -80.0f * v * dt;
        float fYaw = k * -160.0f * h * dt;
        if (bAim)
        {
            fPitch *= 0.5f;
            fYaw *= 0.5f;
        }
        C.m_fPitch += p_rIn.m_bInvert ? -fPitch : fPitch;
        C.m_fYaw += fYaw;
    }
    // The mouse: this frame's delta into the ring, the newest ones averaged.
    const bool bMouse = p_rIn.m_bReadInput;
    // Zeros are stored while input is off, so earlier motion leaves the average instead of coming
    // back when input returns.
    m_aafMouseHistory[m_nMouseWrite][0] = bMouse ? Finite(p_rIn.m_fMouseDx) : 0.0f;
    m_aafMouseHistory[m_nMouseWrite][1] = bMouse ? Finite(p_rIn.m_fMouseDy) : 0.0f;
    m_nMouseWrite = (m_nMouseWrite + 1) % kPersoMouseHistory;
    m_nMouseFill = std::min(m_nMouseFill + 1, kPersoMouseHistory);
    // A window the debug overlay set below one frame averages the newest one.
    const int32_t n = std::min(m_nMouseFill, std::clamp(m_nSmoothMouseFrames, 1, kPersoMouseHistory));
    float fDx = 0.0f, fDy = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        // Adding the ring size keeps the index from going negative: with the write position at 0,
        // the newest entry is 29.
        const int32_t nAt = (m_nMouseWrite - 1 - i + kPersoMouseHistory) % kPersoMouseHistory;
        fDx += m_aafMouseHistory[nAt][0];
        fDy += m_aafMouseHistory[nAt][1];
    }
    if (n > 0)
    {
        // No frame time here, because the delta is already the motion of a frame. Averaged over
        // five frames, a delta of 10 adds 2 in each of them, so smoothing delays motion without
        // losing it.
        const float c = Finite(p_rIn.m_fMouseFactor) * (bAim ? 0.08f : 0.16f);
        C.m_fYaw += fDx / float(n) * c;
        const float fPitch = fDy / float(n) * c;
        C.m_fPitch += p_rIn.m_bInvert ? -fPitch : fPitch;
    }
    // Clamped before the recoil, so a kick can pass the lower limit until the next frame's clamp.
    C.m_fPitch = std::clamp(Finite(C.m_fPitch), kPersoPitchMin, kPersoPitchMax);
    C.m_fYaw = Finite(C.m_fYaw);
    // Aiming stands for firing here: recoil runs only while the player aims.
    UpdateRecoil(bAim, p_rIn);
    m_Normal.m_fDistance = NormalDistance(C.m_fPitch);
    C.m_fDistance = Lerp(m_Normal.m_fDistance, m_Aim.m_fDistance, m_fFraming);
    C.m_fLateral = Lerp(m_Normal.m_fLateral, m_Aim.m_fLateral, m_fFraming);
    C.m_fHeight = Lerp(m_Normal.m_fHeight, m_Aim.m_fHeight, m_fFraming);
}

void CPersoAimCamera::UpdateRecoil(bool p_bFiring, const SPersoAimCameraInput& p_rIn)
{
    if (!p_rIn.m_bHasWeapon)
        return;
    SPersoRecoilState& R = m_Recoil;
    SPersoCameraRecord& C = m_Current;
    if (!p_bFiring)
    {
        // Ending the aim stops the recoil where it is, and whatever was not yet recovered stays in
        // the view.
        R.m_bPitchRunning = R.m_bYawRunning = false;
        R.m_fPitchKickLeft = 0.0f;
        R.m_fYawKickLeft = 0.0f;
        // A shot fired without aiming kicks nothing, now or at the next aim.
        if (p_rIn.m_pShot != nullptr)
            *p_rIn.m_pShot = false;
        return;
    }
    const float dt = std::isfinite(p_rIn.m_fDeltaTime) && p_rIn.m_fDeltaTime > 0.0f ? p_rIn.m_fDeltaTime : 0.0f;
    if (p_rIn.m_pShot != nullptr && *p_rIn.m_pShot)
    {
        const SPersoRecoilValues& V = p_rIn.m_Recoil;
        // The angles before the kick are the base that recovery returns toward. A shot during
        // recovery takes the current angle as its new base.
        R.m_fPitchAtShot = C.m_fPitch;
        R.m_fYawAtShot = C.m_fYaw;
        R.m_fPitchRecoverSpeed = Finite(V.m_fRecoverY) * 25.0f;
        R.m_fYawRecoverSpeed = Finite(V.m_fRecoverX) * 25.0f;
        // A value of 1 kicks 3 degrees, which takes 0.12 seconds at 25 degrees per second.
        R.m_fPitchKickLeft = Finite(V.m_fRecoilY) * 3.0f;
        R.m_bPitchRunning = R.m_fPitchKickLeft > 0.0f;
        R.m_fYawKickLeft = Finite(V.m_fRecoilX) * 3.0f;
        R.m_bYawRunning = R.m_fYawKickLeft > 0.0f;
        // Draws from 0 to 5000 kick toward negative yaw, higher ones toward positive. Without a
        // generator the draw is 0.
        if (R.m_bYawRunning)
            R.m_nYawSense = (m_Random ? m_Random() : 0) <= 5000 ? -1 : 1;
        *p_rIn.m_pShot = false;
    }
    if (R.m_bPitchRunning)
    {
        if (R.m_fPitchKickLeft > 0.0f)
        {
            C.m_fPitch -= 25.0f * dt;
            R.m_fPitchKickLeft -= 25.0f * dt;
            if (R.m_fPitchKickLeft <= 0.0f)
            {
                // Measured from the camera, not from the kick, because the last step can
                // overshoot: a kick of 3 in steps of 1.25 moves 3.75.
                R.m_fPitchToRecover = std::fabs(C.m_fPitch - R.m_fPitchAtShot);
                R.m_fPitchRecovered = 0.0f;
            }
        }
        else
        {
            const float fStep = R.m_fPitchRecoverSpeed * dt;
            // The last step is cut to what remains, so the pitch gets back the measured distance
            // and no more.
            C.m_fPitch += std::max(0.0f, std::min(fStep, R.m_fPitchToRecover - R.m_fPitchRecovered));
            R.m_fPitchRecovered += fStep;
            if (R.m_fPitchRecovered > R.m_fPitchToRecover)
            {
                R.m_bPitchRunning = false;
                R.m_fPitchKickLeft = 0.0f;
            }
        }
    }
    if (R.m_bYawRunning)
    {
        if (R.m_fYawKickLeft > 0.0f)
        {
            C.m_fYaw += float(R.m_nYawSense) * 100.0f * dt;
            R.m_fYawKickLeft -= 100.0f * dt;
            if (R.m_fYawKickLeft <= 0.0f)
            {
                R.m_fYawToRecover = std::fabs(C.m_fYaw - R.m_fYawAtShot);
                R.m_fYawRecovered = 0.0f;
            }
        }
        else
        {
            const float fStep = R.m_fYawRecoverSpeed * dt;
            // Recovery reuses the sign drawn at the shot, so the yaw goes back the way it came.
            C.m_fYaw -= float(R.m_nYawSense) * std::max(0.0f, std::min(fStep, R.m_fYawToRecover - R.m_fYawRecovered));
            R.m_fYawRecovered += fStep;
            if (R.m_fYawRecovered > R.m_fYawToRecover)
            {
                R.m_bYawRunning = false;
                R.m_fYawKickLeft = 0.0f;
            }
        }
    }
}

CPersoAimCamera& GetPersoAimCamera()
{
    static CPersoAimCamera s_Camera;
    return s_Camera;
}

SPersoCameraRecord& GetPersoCameraRecord()
{
    return GetPersoAimCamera().m_Current;
}

SPersoRecoilValues GetRecoilValues(const SObjectDescriptor* p_pItem)
{
    if (p_pItem == nullptr)
        return {};
    // Each case reads its own group of four variables, and no two groups overlap.
    switch (p_pItem->m_nType)
    {
    case e_ItemType_Gun:
        return RecoilFrom(p_pItem->m_bAutoFire ? 400 : 376);
    case e_ItemType_Ak47:
        return RecoilFrom(388);
    case e_ItemType_Snipe:
        return RecoilFrom(p_pItem->m_bCrossbowSkill ? 384 : 392);
    case e_ItemType_Shotgun:
        return RecoilFrom(396);
    case e_ItemType_Bow:
        return RecoilFrom(380);
    default:
        return {};
    }
}

SPersoAimProfile BlendAimProfile(const SPersoAimProfile& p_rAim, float p_fBlend)
{
    const float b = std::clamp(Finite(p_fBlend), 0.0f, 1.0f);
    const SPersoAimProfile D = GetDefaultAimProfile();
    SPersoAimProfile P;
    P.m_fFieldOfView = Lerp(D.m_fFieldOfView, p_rAim.m_fFieldOfView, b);
    // The blur distances are integers, so the blend is rounded: 200 toward 300 at 0.25 gives 225.
    P.m_nFarMaxBlur = int32_t(std::lround(Lerp(float(D.m_nFarMaxBlur), float(p_rAim.m_nFarMaxBlur), b)));
    P.m_nNearMaxBlur = int32_t(std::lround(Lerp(float(D.m_nNearMaxBlur), float(p_rAim.m_nNearMaxBlur), b)));
    P.m_fFocusDistance = Lerp(D.m_fFocusDistance, p_rAim.m_fFocusDistance, b);
    P.m_fFocusRange = Lerp(D.m_fFocusRange, p_rAim.m_fFocusRange, b);
    P.m_fNearVisible = Lerp(D.m_fNearVisible, p_rAim.m_fNearVisible, b);
    P.m_fFarVisible = Lerp(D.m_fFarVisible, p_rAim.m_fFarVisible, b);
    return P;
}
