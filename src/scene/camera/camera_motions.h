// Camera motions: the small strategies that place a camera (a fixed point,
// free flight, a rail, a sliding rail, a filmed path, a circle around an
// instance, a side-on 2D view, a hand-held follow camera), their shared
// parameter block, and the manager that runs the selected one once per
// camera update and keeps its output position.
#pragma once

#include <array>
#include <cstdint>

#include "platform/vector3.h"
#include "scene/camera/interpolator.h"

class CVantorInstance;
class CInstance_Polygonal;
struct SPolyline;
class CVantorCameraMotionManager;

enum ECameraMotionType : int32_t
{
    e_CameraMotionNone = 0,
    e_CameraMotionDebug = 1,
    e_CameraMotionFixe = 2,
    e_CameraMotionRail = 3,
    e_CameraMotionRace = 4,
    e_CameraMotionRailPlane = 5,
    e_CameraMotionCircle = 6,
    e_CameraMotionCinematic = 7,
    e_CameraMotionArenaInitiative = 8,
    e_CameraMotionHandCamera = 9,
    e_CameraMotion2DCamera = 10
};
constexpr int32_t kCameraMotionCount = 10;

// The ten floats of a camera's input record.
enum ECameraInput : int32_t
{
    e_InputForward = 0,
    e_InputBackward,
    e_InputRight,
    e_InputLeft,
    e_InputUp,
    e_InputDown,
    e_InputYawIncrease,
    e_InputYawDecrease,
    e_InputPitchIncrease,
    e_InputPitchDecrease,
    e_CameraInputCount
};

// Circle motion parameters.
struct SCircleCameraParams
{
    const SVector3* m_pCentre = nullptr;
    float m_fAngularSpeed = 0.0f;
    const SVector3* m_pHeadingTarget = nullptr;
    uint8_t m_bSteerOnce = 0;
    uint8_t m_bSteerAlways = 0;
    uint8_t m_bSnap = 0;
    uint8_t m_bAvoidWalls = 1;
    int32_t m_nRadiusSnap = 0;
    float m_fHeightOffset = 0.0f;
    float m_fRadiusGoal = 300.0f;
    float m_fElevation = 0.0f;
    float m_fSpeedFactor = 1.5707964f;
    float m_fSteeringSpeed = 12.566371f;
    uint8_t m_bFloorOn = 0;
    float m_fFloor = 0.0f;
    int32_t m_nIgnoredSurface = -1;
};

// The hand camera's record, filled by the event and by the followed character's code.
struct SHandCameraRecord
{
    CVantorInstance* m_pInstance = nullptr;
    int32_t m_nPlayer = 0;
    SVector3 m_vLookOffset = {0, 0, 0};
    const SVector3* m_pFollowed = nullptr;
    SVector3 m_vDirection = {0, 0, 0}; // the camera works with its negation
    int32_t m_nCellHint = -1;
    int32_t m_nCommand = 0; // 1 look lower, 2 follow the target's height
    uint8_t m_bResetRequest = 0;
    uint8_t m_bFastApproach = 0;
    uint8_t m_bWarmUp = 0;
};

// 2D motion parameters.
struct S2DCameraParams
{
    const SVector3* m_pFollowed = nullptr;
    SVector3 m_vWantedDirection = {0, 0, 0};
    uint8_t m_bRear = 0;
    float m_fDistanceScale = 1.0f;
    float m_fHeightScale = 1.0f;
};

struct SCameraMotionParams
{
    // Debug.
    const float* m_pDebugRotation = nullptr; // the camera's rotation, row by row
    SVector3 m_vDebugPosition = {0, 0, 0};
    // Fixe.
    const SVector3* m_pFixePosition = nullptr;
    // Rail.
    const SPolyline* m_pRail = nullptr;
    const SVector3* m_pRailFollowed = nullptr;
    float m_fRailSpeed = 0.0f;
    int32_t m_nRailState = 0;
    uint8_t m_bRailPrecise = 0;
    SVector3 m_vRailCurrent = {0, 0, 0};
    SVector3 m_vRailTarget = {0, 0, 0};
    CVantorInterpolator m_RailBlend;
    // Race.
    const SPolyline* m_pRaceCameraPath = nullptr;
    const SPolyline* m_pRacePath = nullptr;
    int32_t m_nRacePlayer = 0;
    // RailPlane.
    const SPolyline* m_pPlaneRail = nullptr;
    const SVector3* m_pPlaneFollowed = nullptr;
    float m_fPlaneBackOff = 0.0f;
    float m_fPlanePull = 0.0f;
    int32_t m_nPlaneState = 0;
    SVector3 m_vPlaneCandidate = {0, 0, 0};
    SVector3 m_vPlaneCurrent = {0, 0, 0};
    CVantorInterpolator m_PlaneBlend;
    int32_t m_nPlaneSegment = 0;
    float m_fPlaneTransition = 0.5f;
    // Circle.
    SCircleCameraParams m_Circle;
    // Cinematic.
    CInstance_Polygonal* m_pCinematicInstance = nullptr;
    int32_t m_nCinematicAnimation = 0;
    float m_fCinematicLength = 0.0f;
    SVector3 m_vCinematicLookAt = {0, 0, 0};
    // Hand camera.
    SHandCameraRecord m_Hand;
    // 2D.
    S2DCameraParams m_2D;
};

class CVantorCameraMotion
{
  public:
    virtual ~CVantorCameraMotion() = default;
    // 0 when the output was written; 1 when the motion cannot run (output left).
    virtual int32_t Update(float p_fDt, const float* p_pInput, CVantorCameraMotionManager& p_rManager,
                           SVector3& p_rOut) = 0;
};

class CVantorCameraMotion_Debug : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
};
class CVantorCameraMotion_Fixe : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
};
class CVantorCameraMotion_Rail : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
};
// Inactive: the output stays as it was.
class CVantorCameraMotion_Race : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override { return 0; }
};
class CVantorCameraMotion_RailPlane : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
    // The placement next to the followed point: false when no segment matches.
    static bool Place(const SCameraMotionParams& p_rP, const SVector3& p_rNear, SVector3& p_rOut,
                      int32_t& p_rSegment);
};
class CVantorCameraMotion_Cinematic : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
};
// No event selects it.
class CVantorCameraMotion_ArenaInitiative : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override { return 0; }
};

class CVantorCameraMotion_Circle : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
    // The event's start: radius 300, the heading from the centre to the camera, no lateral offset.
    void Start(const SVector3& p_rCentre, const SVector3& p_rCamera);

    float m_fRadius = 300.0f;
    float m_fAngle = 0.0f;
    float m_fLateral = 0.0f;
};

class CVantorCameraMotion_2DCamera : public CVantorCameraMotion
{
  public:
    struct SValue
    {
        SVector3 m_vGoal = {0, 0, 0};
        SVector3 m_vValue = {0, 0, 0};
        CVantorInterpolator m_Blend;
    };
    enum EParameter : int32_t
    {
        e_DistanceCameraTarget = 0,
        e_HeightTarget = 1,
        e_HeightCamera = 2,
        e_Coefficient = 3,
        e_DistanceFront = 4,
        e_DistanceRear = 5
    };

    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
    void Start(CVantorCameraMotionManager& p_rManager, const SVector3& p_rAxis);
    // Event 560. False when nothing changed (unknown parameter).
    bool ChangeParameter(int32_t p_nParameter, float p_fValue, int32_t p_nKind, float p_fTime);
    void Lock(int32_t p_nAxes)
    {
        m_bLock = 1;
        m_nLockedAxes = p_nAxes;
    }
    void Unlock() { m_bLock = 0; }

    uint8_t m_bSide = 0;
    SVector3 m_vStartSide = {0, 0, 0};
    SVector3 m_vDirection = {0, 0, 0};
    float m_fAccumulator = 0.0f;
    uint8_t m_bLock = 0;
    int32_t m_nLockedAxes = 0;
    SVector3 m_vLocked = {0, 0, 0};
    float m_fCoefficient = 0.5f;
    SValue m_HeightTarget, m_HeightCamera, m_DistanceCameraTarget, m_DistanceFront, m_DistanceRear, m_Switch;

  private:
    SValue* ValueOf(int32_t p_nParameter);
};

constexpr int32_t kHandCameraTrailCapacity = 300;
constexpr int32_t kHandCameraExcludedCapacity = 256;

class CVantorCameraMotion_HandCamera : public CVantorCameraMotion
{
  public:
    int32_t Update(float, const float*, CVantorCameraMotionManager&, SVector3&) override;
    // Event 525 (and the restarts of a stuck camera).
    void Start(CVantorCameraMotionManager& p_rManager, const SVector3& p_rStart);
    void SetDistances(float p_fDistance, float p_fHeight, float p_fTargetHeight);
    void SaveDistances();
    void RestoreDistances();
    // Appends a point to the trail; beyond its capacity the point is dropped (reported once).
    void AppendTrail(const SVector3& p_rPoint);

    enum EState : int32_t
    {
        e_Follow = 0,
        e_FollowWarm = 1,
        e_Trail = 2,
        e_Goal = 4
    };

    SVector3 m_vLookPoint = {0, 0, 0};
    float m_fDistance = 400.0f;
    float m_fNear = 400.0f;
    float m_fFar = 400.0f;
    float m_fHeight = 100.0f;
    float m_fTargetHeight = 150.0f;
    float m_afSaved[5] = {400.0f, 400.0f, 400.0f, 100.0f, 150.0f};
    int32_t m_nState = e_Follow;
    uint8_t m_bWarmUp = 0;
    uint8_t m_bLookLower = 0;
    uint8_t m_bFollowHeight = 0;
    float m_fLowering = 0.0f;
    float m_fSmoothedHeight = 0.0f;
    uint8_t m_bSmoothing = 0;
    uint8_t m_bFirstStep = 1;
    float m_fDt = 1.0f;
    SVector3 m_vCamera = {0, 0, 0};
    SVector3 m_vPreviousCamera = {0, 0, 0};
    SVector3 m_vTarget = {0, 0, 0};
    SVector3 m_vPreviousTarget = {0, 0, 0};
    SVector3 m_vHead = {0, 0, 0};
    SVector3 m_vVelocity = {0, 0, 0};
    SVector3 m_vCollisionOffset = {0, 0, 0};
    SVector3 m_vGoal = {0, 0, 0};
    SVector3 m_vSmoothedDirection = {0, 0, 0};
    SVector3 m_vLastDirection = {0, 0, 0};
    std::array<SVector3, kHandCameraTrailCapacity> m_avTrail{};
    int32_t m_nTrailCount = 0;
    int32_t m_nTrailRead = 0;
    float m_afStuck[2] = {0.0f, 0.0f};
    uint8_t m_bAway = 0;
    float m_afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // columns side, up, forward
    float m_afView[16] = {};
    uint8_t m_bTrailFullReported = 0;

  private:
    void Step(const SVector3& p_rFollowed, int32_t p_nCell, const SVector3& p_rDirection);
    void FollowStep(const SVector3& p_rDirection, int32_t p_nCell, const SVector3& p_rFollowed);
    void DistanceKeeping(const SVector3& p_rDirection);
    void SnapBehind(const SVector3& p_rDirection, int32_t p_nCell);
    void TrailStep(int32_t p_nCell);
    void OrientationStep(const SVector3& p_rDirection, const SVector3& p_rFollowed);
    int32_t ObstacleCheck(int32_t p_nCell);
    bool LineOfSight(const SVector3& p_rStart, const SVector3& p_rEnd, int32_t p_nCell) const;
    void MoveTowardTarget(int32_t p_nCell);

    SHandCameraRecord* m_pRecord = nullptr;
    uint8_t m_bRestarting = 0;
};

class CVantorCameraMotionManager
{
  public:
    CVantorCameraMotionManager();
    CVantorCameraMotionManager(const CVantorCameraMotionManager&) = delete;
    CVantorCameraMotionManager& operator=(const CVantorCameraMotionManager&) = delete;

    // Runs the motion of the current type; an unknown type is reported
    // ("CVantorCameraMotionManager : wrong camera motion type") and nothing moves.
    void Update(const float* p_pInput, float p_fDt);
    // Runs the motion once with no input and no time step (after a motion is set).
    void Prime();
    // Every parameter and motion state back to its constructed value, no motion
    // (the cameras' Reset keeps them, as scripts expect distances to persist).
    void RestoreDefaults();
    int32_t GetType() const { return m_nType; }
    void SetType(int32_t p_nType) { m_nType = p_nType; }

    SCameraMotionParams m_Params;
    int32_t m_nType = e_CameraMotionNone;
    CVantorCameraMotion_Debug m_Debug;
    CVantorCameraMotion_Fixe m_Fixe;
    CVantorCameraMotion_Rail m_Rail;
    CVantorCameraMotion_Race m_Race;
    CVantorCameraMotion_RailPlane m_RailPlane;
    CVantorCameraMotion_Circle m_Circle;
    CVantorCameraMotion_Cinematic m_Cinematic;
    CVantorCameraMotion_ArenaInitiative m_ArenaInitiative;
    CVantorCameraMotion_HandCamera m_HandCamera;
    CVantorCameraMotion_2DCamera m_2DCamera;
    SVector3 m_vOutput = {0, 0, 0};

  private:
    CVantorCameraMotion* m_apMotions[kCameraMotionCount];
};

// Surface id of a level face for the cameras' "ignored surface" (the level's
// material table gives it; until it is registered the face's material index).
using PFN_CameraFaceSurface = int32_t (*)(int32_t p_nFace);
void SetCameraFaceSurfaceLookup(PFN_CameraFaceSurface p_pfn);
int32_t GetCameraFaceSurface(int32_t p_nFace);
// True when the instance of the last collision result lets cameras through (flag 0x100).
bool IsCameraTransparentHit();
