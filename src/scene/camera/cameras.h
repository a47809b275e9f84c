// The players' cameras: per player a Free camera, a Target camera that looks
// at a point and an Instance camera placed by a node of an instance's model,
// the mode that picks the current one, blends of position, target and field
// of view, the per-view view and projection records recomputed once per
// engine frame, and the projection helpers between world points and the
// 640 x 480 virtual screen of a view.
#pragma once

#include <cstdint>

#include "platform/vector3.h"
#include "render/engine/engine_view.h"
#include "scene/camera/camera_motions.h"
#include "scene/camera/interpolator.h"

class CVantorInstance;

constexpr int32_t kCameraPlayerCount = 4;
constexpr float kCameraDefaultFov = 80.0f;
constexpr float kCameraMinProjectedFov = 1.0f;
constexpr float kCameraMaxProjectedFov = 179.0f;
constexpr float kInstanceCameraFov = 39.97f;
constexpr float kCameraDefaultNear = 6.0f;
constexpr float kCameraDefaultFar = 69500.0f;

enum ECameraMode : int32_t
{
    e_CameraModeFree = 0,
    e_CameraModeTarget = 1,
    e_CameraModeInstance = 2
};

class CVantorCamera
{
  public:
    CVantorCamera() { CVantorCamera::Reset(); }
    virtual ~CVantorCamera() = default;
    CVantorCamera(const CVantorCamera&) = delete;
    CVantorCamera& operator=(const CVantorCamera&) = delete;

    virtual void Reset();
    virtual void Update(const float* p_pInput, float p_fDt);
    virtual bool IsInstanceCamera() const { return false; }
    // False (reported, nothing changed) unless both are finite and 0 <= near < far.
    bool SetClipPlanes(float p_fNear, float p_fFar);

    float m_fFov = kCameraDefaultFov;
    float m_fBaseFov = kCameraDefaultFov;
    float m_afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    SVector3 m_vPosition = {0, 0, 0};
    CVantorCameraMotionManager m_Motion;
    CVantorInterpolator m_PositionBlend;
    CVantorInterpolator m_FovBlend;
    float m_fNear = kCameraDefaultNear;
    float m_fFar = kCameraDefaultFar;
    int32_t m_nBlendState = 0;
    // The field-of-view blend works on the first float of these.
    SVector3 m_vFovValue = {kCameraDefaultFov, 0, 0};
    SVector3 m_vFovGoal = {kCameraDefaultFov, 0, 0};

  protected:
    void UpdateFov(float p_fDt);
};

class CVantorCamera_Free : public CVantorCamera
{
  public:
    CVantorCamera_Free() { CVantorCamera_Free::Reset(); }
    void Reset() override;
    void Update(const float* p_pInput, float p_fDt) override;

    float m_fPitch = 0.0f;
    float m_fYaw = 0.0f;
    float m_fRoll = 0.0f;
};

class CVantorCamera_Target : public CVantorCamera
{
  public:
    CVantorCamera_Target() { CVantorCamera_Target::Reset(); }
    void Reset() override;
    void Update(const float* p_pInput, float p_fDt) override;

    const SVector3* m_pFollowed = nullptr;
    SVector3 m_vGoal = {0, 0, 0};
    SVector3 m_vOffset = {0, 0, 0};
    SVector3 m_vTarget = {0, 0, 0};
    CVantorInterpolator m_TargetBlend;
    int32_t m_nFollowState = 0;
    uint8_t m_bFraming = 0;
    float m_fFramedSize = 0.0f;
    float m_fShakeDuration = 0.0f;
    float m_fShakeElapsed = 0.0f;
    float m_fShakeStep = 0.0f;
    float m_fShakeAmplitude = 0.0f;
    SVector3 m_vUp = {0, 1, 0};

    // A shake of that duration and amplitude from now; the step is consumed by the next update.
    void StartShake(float p_fDuration, float p_fAmplitude);
    void SetShakeStep(float p_fSeconds);
};

class CVantorCamera_Instance : public CVantorCamera
{
  public:
    CVantorCamera_Instance() { CVantorCamera_Instance::Reset(); }
    void Reset() override;
    void Update(const float* p_pInput, float p_fDt) override;
    bool IsInstanceCamera() const override { return true; }

    CVantorInstance* m_pInstance = nullptr;
};

struct SCameraSet
{
    CVantorCamera_Free m_Free;
    CVantorCamera_Target m_Target;
    CVantorCamera_Instance m_Instance; // its followed instance is the set's
    int32_t m_nMode = e_CameraModeFree;
    int32_t m_nProjectionKind = 0;
};

// The set of player n (0 to 3), or null for another number.
SCameraSet* GetCameraSet(int32_t p_nPlayer);
// Player n's input record (ten floats, all zero unless a caller fills them), or null.
float* GetCameraInput(int32_t p_nPlayer);

// Per-player operations. A player outside 0-3 is reported and ignored (getters give null / zero).
CVantorCamera* GetActiveCamera(int32_t p_nPlayer);
CVantorCamera_Target* GetTargetCamera(int32_t p_nPlayer);
// The camera the blends and most events address: the Free camera in mode 0, else the Target camera.
CVantorCamera* GetBlendCamera(int32_t p_nPlayer);
void GetActiveCameraRotation(int32_t p_nPlayer, float p_afOut[9]);
void GetActiveCameraRotationTransposed(int32_t p_nPlayer, float p_afOut[9]);
void GetActiveCameraPosition(int32_t p_nPlayer, SVector3* p_pOut);
float GetActiveCameraFov(int32_t p_nPlayer);
void GetActiveCameraClipPlanes(int32_t p_nPlayer, float* p_pNear, float* p_pFar);
// Mode 0: x = 1 / tan(fov pi / 360), y = (width / height) x, z = 1; mode 1: (1, 1, 1).
void GetCameraProjectionScale(const CVantorCamera& p_rCamera, float p_fWidth, float p_fHeight, float p_afOut[3],
                              int32_t p_nMode = 0);
// Above 180 or below 0 gives 70.
void SetActiveCameraFov(int32_t p_nPlayer, float p_fDegrees);
void SetCameraMode(int32_t p_nPlayer, int32_t p_nMode);
void FollowWithTargetCamera(int32_t p_nPlayer, const SVector3* p_pPoint, float p_fHeight);
// Kind 0: a speed in units per second; kinds 1-4: a duration in seconds with
// curves 0-3. False when nothing started (other kinds, refused values).
bool StartCameraBlend(int32_t p_nPlayer, float p_fValue, int32_t p_nKind);
bool StartTargetCameraBlend(int32_t p_nPlayer, float p_fValue, int32_t p_nKind);
bool StartFovBlend(int32_t p_nPlayer, float p_fValue, int32_t p_nKind);
void StartTargetCameraShake(int32_t p_nPlayer, float p_fDuration, float p_fAmplitude);
void SetCameraShakeStep(int32_t p_nPlayer, float p_fSeconds);
// The Target camera's shake step (the time its next update adds to the shake).
void AdvanceCameraShake(int32_t p_nPlayer, float p_fStep);
// The game's shake of a view's camera: duration in seconds, strength in per
// cent (100 gives amplitude 0.05). Each camera frame hands its time step to
// the shake until the duration has passed. False (reported) for values that
// are not finite, negative or beyond the limits, or a view outside 0-3.
constexpr float kCameraShakeMaxDuration = 60.0f;
constexpr float kCameraShakeMaxStrength = 1000.0f;
bool StartCameraShake(int32_t p_nView, float p_fDuration, float p_fStrength);
// Hands a positive, finite step to the view's running shake (UpdateCamerasForFrame does it each frame).
void UpdateCameraShake(int32_t p_nView, float p_fStep);
// The player's current camera (the Free camera in mode 0, else the Target
// camera) takes the fixed motion at a live position the caller keeps up to
// date. False (reported) for a player outside 0-3 or no position.
bool SetCameraMotionFixe(int32_t p_nPlayer, const SVector3* p_pPosition);
// Whether a debug camera drives that view (its current camera runs the debug motion).
bool IsDebugCameraOnPlayer(int32_t p_nView, bool* p_pOut);
void UpdateCamera(int32_t p_nPlayer, float p_fDt);
void UpdateAllCameras(float p_fDt);
void ResetAllCameras();
// Every camera reset and every motion back to its defaults: nothing keeps a
// followed point or instance. Runs when a world closes.
void ReleaseCameraWorldReferences();

// Once per engine frame, for each enabled view.
struct SCameraViewRecord
{
    float m_afViewport[4] = {0, 0, 0, 0}; // x, y, width, height in back-buffer pixels
    float m_fFov = 0.0f;                   // radians
    float m_fAspect = 1.0f;
    SVector3 m_vPosition = {0, 0, 0};
    float m_afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Row-vector matrices, row by row: a point p maps to p M.
    float m_afView[16] = {};
    float m_afProjection[16] = {};
};

const SCameraViewRecord* GetCameraViewRecord(int32_t p_nView);
// The viewport's width / height; the back buffer's for -1.
float GetViewAspect(int32_t p_nView);
void BuildProjectionMatrix(int32_t p_nView, float p_afOut[16]);
// At most once per engine frame; InvalidateViewMatrices makes the next call compute.
void UpdateViewMatrices();
void InvalidateViewMatrices();
int32_t GetViewMatrixComputeCount();
// x from 0 (left) to 1, y from 0 (top) to 1. False for a view outside 0-3
// and for a point not in front of the eye.
bool ProjectToView(int32_t p_nView, const SVector3& p_rPoint, float* p_pX, float* p_pY);
bool ProjectToVirtualScreen(int32_t p_nView, const SVector3& p_rPoint, float* p_pX, float* p_pY);
// The world point at a depth along the view direction under a point of the virtual screen.
bool UnprojectScreenPoint(int32_t p_nView, float p_fX, float p_fY, float p_fDepth, SVector3* p_pOut);

// Back-buffer size used when no device exists (tools, tests); 640 x 480 at start.
void SetCameraBackBufferSize(int32_t p_nWidth, int32_t p_nHeight);
void GetCameraBackBufferSize(float* p_pWidth, float* p_pHeight);

// Hands each view's eye to the rasterizer, views 3 down to 0.
void UpdateViewCameras();
// Sees every hand-over (tests, the debug views).
using PFN_ViewCameraObserver = void (*)(int32_t p_nView, const float p_afRotation[9], const float p_afPosition[3],
                                        const float p_afScale[3]);
void SetViewCameraObserver(PFN_ViewCameraObserver p_pfn);

// The engine's visibility views from the per-view records (column form).
int32_t GetCameraEngineViews(SarvelEngine::SEngineCameraView* p_pOut, int32_t p_nMax);
// Registers GetCameraEngineViews as the engine's camera-view source.
void InstallCameraViewHook();
// The frame's camera step: every camera, the rasterizer's views, the
// per-view records and the engine's visibility views.
void UpdateCamerasForFrame(float p_fDt);
