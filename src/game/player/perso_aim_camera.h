// The third-person camera record this machine's player fills each frame and
// the level's game camera reads: the look input (pad right stick and mouse)
// turned into pitch and yaw, the blend between the normal framing and the
// over-the-shoulder aim framing while the aim trigger is held, the recoil
// kick of a shot and its recovery, and the aim depth of field and field of
// view per weapon class.
#pragma once

#include <cstdint>
#include <functional>

#include "game/player/perso_aim.h"

struct SObjectDescriptor;

// Pitch and yaw in degrees, the distance behind the focus point, the lateral
// and the height offsets.
struct SPersoCameraRecord
{
    float m_fPitch = 11.0f;
    float m_fYaw = 0.0f;
    float m_fDistance = 300.0f;
    float m_fLateral = -40.0f;
    float m_fHeight = 165.0f;
};

// The kick (degrees, x3 at the shot) and the recovery speeds (x25) of a weapon.
struct SPersoRecoilValues
{
    float m_fRecoilY = 0.0f;
    float m_fRecoilX = 0.0f;
    float m_fRecoverY = 0.0f;
    float m_fRecoverX = 0.0f;
};

struct SPersoRecoilState
{
    float m_fPitchKickLeft = 0.0f;
    float m_fYawKickLeft = 0.0f;
    float m_fPitchRecoverSpeed = 0.0f;
    float m_fYawRecoverSpeed = 0.0f;
    float m_fPitchAtShot = 0.0f;
    float m_fYawAtShot = 0.0f;
    float m_fPitchToRecover = 0.0f;
    float m_fPitchRecovered = 0.0f;
    float m_fYawToRecover = 0.0f;
    float m_fYawRecovered = 0.0f;
    int32_t m_nYawSense = 1;
    bool m_bPitchRunning = false;
    bool m_bYawRunning = false;
};

// What one frame of the aim camera reads.
struct SPersoAimCameraInput
{
    float m_fDeltaTime = 0.0f;
    // The aim test of the frame (trigger past its dead zone in a state that aims).
    bool m_bAiming = false;
    // Input enabled and no inventory screen in use.
    bool m_bReadInput = false;
    // Pressures of the look goals 4 (up), 5 (down), 6 (left) and 7 (right).
    float m_afLook[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_fMouseDx = 0.0f;
    float m_fMouseDy = 0.0f;
    float m_fCameraSpeed = 1.0f; // the pointer device's camera speed factor
    float m_fMouseFactor = 1.0f; // MouseSensitivityCurve of the options' sensitivity
    bool m_bInvert = false;
    // The current weapon slot holds an item; its recoil values.
    bool m_bHasWeapon = false;
    SPersoRecoilValues m_Recoil;
    // The shot flag that comes with each fire request (cleared by the camera).
    bool* m_pShot = nullptr;
};

constexpr int32_t kPersoMouseHistory = 30;
constexpr int32_t kPersoDefaultSmoothMouseFrames = 5;
constexpr float kPersoPitchMin = -30.0f;
constexpr float kPersoPitchMax = 35.0f;

class CPersoAimCamera
{
  public:
    CPersoAimCamera();

    // At player Init: the aim framing's values, the recoil state reset.
    void Init();
    // One frame (steps 3 to 9: the blend, the look input, the pitch clamp,
    // the recoil, the framing distances).
    void Update(const SPersoAimCameraInput& p_rIn);
    void UpdateRecoil(bool p_bFiring, const SPersoAimCameraInput& p_rIn);

    // 2 g^2 up to 0.5, then 1 - 2 (1 - g)^2.
    static float FramingFactor(float p_fBlend);
    // 300 from pitch -10 up, then down to 130 at pitch -30.
    static float NormalDistance(float p_fPitch);
    // Sensitivity 0..100 to a factor: 0.1 at 0, 1 at 50, 3 at 100.
    static float MouseSensitivityCurve(float p_fSensitivity);

    SPersoCameraRecord m_Current;
    SPersoCameraRecord m_Normal;
    SPersoCameraRecord m_Aim;
    float m_fAimBlend = 0.0f;
    float m_fFraming = 0.0f;
    bool m_bPlayerAiming = false;
    bool m_bAimBlending = false;
    int32_t m_nSmoothMouseFrames = kPersoDefaultSmoothMouseFrames;
    float m_aafMouseHistory[kPersoMouseHistory][2] = {};
    int32_t m_nMouseWrite = 0;
    int32_t m_nMouseFill = 0;
    SPersoRecoilState m_Recoil;
    // The draw of the yaw kick's sense: 0..9999 (std::rand by default).
    std::function<int32_t()> m_Random;
};

// The machine's camera record (this machine's first player fills it; the
// level's camera and the aim layer read it).
CPersoAimCamera& GetPersoAimCamera();
SPersoCameraRecord& GetPersoCameraRecord();

// The recoil of the weapon item (tuning variables 376..403 by item type);
// zero for the types that have none and for no item.
SPersoRecoilValues GetRecoilValues(const SObjectDescriptor* p_pItem);

// The post-process depth of field and the camera's field of view blended from
// the defaults toward the class's aim profile: value = aim x b + default x (1 - b).
SPersoAimProfile BlendAimProfile(const SPersoAimProfile& p_rAim, float p_fBlend);
