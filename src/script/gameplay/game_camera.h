// The camera of a level: a co-op rig follows the living players from above
// and behind (smoothing, zoom, a swing upwards when the view is blocked),
// then a third-person step puts the eye behind player 0's shoulder. It drives
// player 0's Target camera through two live points, the eye and the look-at;
// the look-at is also the listener of the loop sounds.
#pragma once

#include "platform/vector3.h"
#include "script/gameplay/session_player.h"

#include <cstdint>

// One tunable value eased towards a goal (an angle tween stays in [0, 2 pi)).
struct SCameraTween
{
    float m_fFrom = 0.0f;
    float m_fTo = 0.0f;
    float m_fDuration = 0.0f;
    float m_fElapsed = 0.0f;
    bool m_bActive = false;
    bool m_bAngle = false;
    float m_fCurrent = 0.0f;

    void Init(float p_fValue, bool p_bAngle = false);
    void Start(float p_fValue, float p_fDuration);
    void Step(float p_fDt);
};

// What the camera asks of the world and the game: the engine cameras by
// default; tests give their own projection and collision.
class ICameraWorld
{
  public:
    virtual ~ICameraWorld() = default;
    // Player view 0's 640 x 480 virtual screen.
    virtual bool ProjectToVirtualScreen(const SVector3& p_rPoint, float* p_pX, float* p_pY) = 0;
    // The first hit along the segment as a fraction of it; false when nothing is hit.
    virtual bool CollideSegment(const SVector3& p_rFrom, const SVector3& p_rTo, float* p_pFraction) = 0;
    virtual bool IsAnyGiantInFight() = 0;
    virtual float GetGameTime() = 0;
    virtual bool IsPaused() = 0;
    // Player 0's Target camera follows the live points; the field of view in degrees.
    virtual void DriveCamera(const SVector3* p_pEye, const SVector3* p_pLookAt) = 0;
    virtual void SetFov(float p_fDegrees) = 0;
    // The attached instance takes the look-at, changes cell and tests the trigger volumes.
    virtual void MoveAttachedInstance(int32_t p_nInstance, const SVector3& p_rPoint) = 0;
    // Whether player 0's camera is the one the live points drive.
    virtual bool IsDriving(const SVector3* p_pLookAt) = 0;
};
// The engine's cameras (subsystem 3); no level collision or giants until those layers answer.
ICameraWorld& GetEngineCameraWorld();

extern float SPEED_TARGET;
extern float SPEED_SPEED;
extern float g_fTpsCamFov; // "TPS cam FOV"

class CMirrodyneCamera
{
  public:
    virtual ~CMirrodyneCamera() = default;
    virtual void Restart(float, float, float, float) = 0;
    virtual void Update(float p_fDt) = 0;
    virtual void Activate() = 0;
    virtual void Reset() = 0;
    virtual void GetTarget(SVector3* p_pOut) const = 0;
};

class CMirrodyneCameraKillzone : public CMirrodyneCamera
{
  public:
    explicit CMirrodyneCameraKillzone(ICameraWorld* p_pWorld = nullptr);
    ~CMirrodyneCameraKillzone() override;
    CMirrodyneCameraKillzone(const CMirrodyneCameraKillzone&) = delete;
    CMirrodyneCameraKillzone& operator=(const CMirrodyneCameraKillzone&) = delete;

    // The players the camera frames (the session's table).
    void SetPlayers(ISessionPlayer* const* p_ppPlayers, int32_t p_nPlayers);

    void Restart(float, float, float, float) override { Reset(); }
    void Update(float p_fDt) override;
    void Activate() override;
    void Reset() override;
    void GetTarget(SVector3* p_pOut) const override { *p_pOut = m_vTarget; }

    void SetFov(float p_fValue, float p_fDuration) { m_FovTween.Start(p_fValue, p_fDuration); }
    void SetDistance(float p_fValue, float p_fDuration) { m_DistanceTween.Start(p_fValue, p_fDuration); }
    void SetHeight(float p_fValue, float p_fDuration) { m_HeightTween.Start(p_fValue, p_fDuration); }
    void SetLookHeight(float p_fValue, float p_fDuration) { m_LookHeightTween.Start(p_fValue, p_fDuration); }
    // Heading in radians.
    void SetHeading(float p_fValue, float p_fDuration) { m_HeadingTween.Start(p_fValue, p_fDuration); }
    void AttachInstance(int32_t p_nInstance) { m_nAttachedInstance = p_nInstance; }
    void AllowZoomOut() { m_bZoomOutAllowed = true; }
    // A point looked at instead of the players; null: the players again.
    void SetForcedTarget(const SVector3* p_pPoint);

    void GetTargetPosition(SVector3* p_pOut) const { *p_pOut = m_vLookAt; }
    const SVector3* GetTargetPointer() const { return &m_vLookAt; }
    const SVector3& GetEye() const { return m_vEye; }
    bool IsThirdPersonMode() const { return m_bThirdPerson; }
    void SetThirdPersonMode(bool p_bOn) { m_bThirdPerson = p_bOn; }
    int32_t CountLivingPlayers() const;
    float GetHeading() const { return m_HeadingTween.m_fCurrent; }
    const SCameraTween& GetFovTween() const { return m_FovTween; }
    const SCameraTween& GetDistanceTween() const { return m_DistanceTween; }
    const SCameraTween& GetHeightTween() const { return m_HeightTween; }
    const SCameraTween& GetLookHeightTween() const { return m_LookHeightTween; }
    const SCameraTween& GetHeadingTween() const { return m_HeadingTween; }
    float GetZoom() const { return m_fZoom; }
    float GetPitch() const { return m_fPitch; }
    float GetShoulderDistance() const { return m_fShoulderDistance; }
    const SVector3& GetFollowPoint() const { return m_vFollowPoint; }
    bool IsDriving() const;

  private:
    void CoopFollow(float p_fDt, int32_t p_nLiving);
    void UpdateZoom(float p_fDt);
    void PitchSwing(float p_fDt);
    void ThirdPersonStep(float p_fDt);

    ICameraWorld* m_pWorld;
    ISessionPlayer* const* m_ppPlayers = nullptr;
    int32_t m_nPlayers = 0;

    float m_fSmoothedHeight = 0.0f;
    float m_fFov = 36.0f, m_fDistance = 1000.0f, m_fHeight = 1200.0f, m_fLookHeight = 0.0f;
    SCameraTween m_FovTween, m_DistanceTween, m_HeightTween, m_LookHeightTween, m_HeadingTween;
    SVector3 m_vTarget = {0.0f, 0.0f, 0.0f};
    SVector3 m_vViewDirection = {0.0f, 0.0f, -1.0f};
    SVector3 m_vEye = {0.0f, 0.0f, 0.0f};
    SVector3 m_vLookAt = {0.0f, 0.0f, 0.0f};
    SVector3 m_vRigTarget = {0.0f, 0.0f, 0.0f};
    SVector3 m_vFollowPoint = {0.0f, 0.0f, 0.0f};
    SVector3 m_vSmoothedTarget = {0.0f, 0.0f, 0.0f};
    bool m_bForcedTarget = false;
    SVector3 m_vForcedTarget = {0.0f, 0.0f, 0.0f};
    float m_fZoom = 1.0f;
    float m_fLastZoomOut = -1.0f;
    float m_fLastZoomIn = -1.0f;
    bool m_bZoomOutAllowed = false;
    int32_t m_nAttachedInstance = -1;
    float m_fPitch = -1.0f;
    float m_fPitchSpeed = 0.0f;
    float m_fPitchFactor = 0.0f;
    bool m_bThirdPerson = true;
    float m_fShoulderDistance = 500.0f;
    float m_fFightBlend = 0.0f;
    bool m_bFirstFrame = true;
    float m_afScreenX[4] = {320.0f, 320.0f, 320.0f, 320.0f};
    float m_afScreenY[4] = {240.0f, 240.0f, 240.0f, 240.0f};
};

// The third-person flag of the level's camera (false without one).
bool IsThirdPerson();
