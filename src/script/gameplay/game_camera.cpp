/*
 * Computes the eye and the look-at point of the level view and lets the engine camera read both by
 * address. Reset takes over that camera and centres the rig on the players, so SetPlayers belongs
 * before it. Update then runs once a frame: it steps the tweens, finds and smooths the target,
 * sets the zoom, builds the eye and swings it over obstacles. In third-person mode a last step
 * replaces both points. The follow speeds and the pointer to the current level camera are shared
 * by all cameras, outside the class.
 */
#include "script/gameplay/game_camera.h"

#include "platform/angles.h"
#include "platform/game_clock.h"
#include "scene/camera/cameras.h"

#include <algorithm>
#include <cmath>

// Shared by all cameras and left alone by Reset. CoopFollow eases SPEED_TARGET and copies it over
// SPEED_SPEED, so a value written to SPEED_SPEED lasts only until the next co-op frame.
float SPEED_TARGET = 15.6f;
float SPEED_SPEED = 15.6f;
float g_fTpsCamFov = 50.0f;

namespace
{
constexpr float kThirtyDegrees = 0.5235988f;
constexpr float kFullTurn = 6.28f;

// Quadratic ease in and out over 0..1: 0.25 gives 0.125, 0.5 gives 0.5 and 0.75 gives 0.875.
float Ease(float t) { return t <= 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t); }

// Stops exactly at the goal instead of passing it. The step must not be negative, or the value
// would move away.
float MoveTowards(float p_fValue, float p_fGoal, float p_fStep)
{
    if (p_fValue < p_fGoal)
        return std::min(p_fGoal, p_fValue + p_fStep);
    return std::max(p_fGoal, p_fValue - p_fStep);
}

// Into [0, 6.28) the way the tween starts do it, without looping on huge values.
float IntoTurn(float p_fAngle)
{
    if (!std::isfinite(p_fAngle))
        return 0.0f;
    float a = std::fmod(p_fAngle, kFullTurn);
    if (a < 0.0f)
        a += kFullTurn;
    // A tiny negative angle plus 6.28 can round to 6.28 itself, which the half-open range
    // excludes.
    return a >= kFullTurn ? 0.0f : a;
}

SVector3 Add(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Scale(const SVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(const SVector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

class CEngineCameraWorld : public ICameraWorld
{
  public:
    bool ProjectToVirtualScreen(const SVector3& p_rPoint, float* p_pX, float* p_pY) override
    {
        return ::ProjectToVirtualScreen(0, p_rPoint, p_pX, p_pY);
    }
    // Level faces and camera collision volumes answer once the level objects
    // layer offers them; until then nothing blocks the view.
    bool CollideSegment(const SVector3&, const SVector3&, float*) override { return false; }
    bool IsAnyGiantInFight() override { return false; }
    float GetGameTime() override { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; }
    bool IsPaused() override { return false; }
    void DriveCamera(const SVector3* p_pEye, const SVector3* p_pLookAt) override
    {
        SetCameraMode(0, e_CameraModeTarget);
        // The engine camera is given the pointers, not the coordinates, so later writes to the two
        // points steer it without another call.
        SetCameraMotionFixe(0, p_pEye);
        FollowWithTargetCamera(0, p_pLookAt, 0.0f);
    }
    void SetFov(float p_fDegrees) override { SetActiveCameraFov(0, p_fDegrees); }
    void MoveAttachedInstance(int32_t, const SVector3&) override {}
    bool IsDriving(const SVector3* p_pLookAt) override
    {
        // Compares addresses, not positions: two cameras looking at the same spot are still told
        // apart.
        const SCameraSet* pSet = GetCameraSet(0);
        return pSet != nullptr && pSet->m_nMode == e_CameraModeTarget && pSet->m_Target.m_pFollowed == p_pLookAt;
    }
};
// Never destroyed: a camera closed late at exit may still ask it.
CEngineCameraWorld& EngineWorld()
{
    static CEngineCameraWorld* s_pWorld = new CEngineCameraWorld;
    return *s_pWorld;
}

// The camera constructed last. The destructor clears it only if it still names that camera, so an
// old one that goes late does not unregister its successor.
CMirrodyneCameraKillzone* s_pLevelCamera = nullptr;
} // namespace

ICameraWorld& GetEngineCameraWorld() { return EngineWorld(); }

bool IsThirdPerson() { return s_pLevelCamera != nullptr && s_pLevelCamera->IsThirdPersonMode(); }

void SCameraTween::Init(float p_fValue, bool p_bAngle)
{
    m_bAngle = p_bAngle;
    m_fFrom = m_fTo = m_fCurrent = p_fValue;
    m_fDuration = 0.0f;
    m_fElapsed = 0.0f;
    m_bActive = false;
}

// Starts from the current value, so a tween restarted halfway does not jump. A zero, negative or
// non-finite duration still waits for the next Step, which then lands on the goal.
void SCameraTween::Start(float p_fValue, float p_fDuration)
{
    m_fFrom = m_fCurrent;
    m_fTo = p_fValue;
    if (m_bAngle)
    {
        m_fFrom = IntoTurn(m_fFrom);
        m_fTo = IntoTurn(m_fTo);
    }
    m_fDuration = std::isfinite(p_fDuration) && p_fDuration > 0.0f ? p_fDuration : 0.0f;
    m_fElapsed = 0.0f;
    m_bActive = true;
}

void SCameraTween::Step(float p_fDt)
{
    if (!m_bActive)
        return;
    m_fElapsed += p_fDt;
    // Tested before the division below, so a zero duration ends here and never divides.
    if (m_fElapsed >= m_fDuration)
    {
        m_fCurrent = m_fTo;
        m_bActive = false;
        return;
    }
    const float e = Ease(m_fElapsed / m_fDuration);
    if (m_bAngle)
        m_fCurrent = WrapAngle(InterpolateAngle(m_fFrom, m_fTo, e));
    else
        m_fCurrent = m_fFrom + (m_fTo - m_fFrom) * e;
}

CMirrodyneCameraKillzone::CMirrodyneCameraKillzone(ICameraWorld* p_pWorld)
    : m_pWorld(p_pWorld != nullptr ? p_pWorld : &EngineWorld())
{
    m_FovTween.Init(36.0f);
    m_DistanceTween.Init(1000.0f);
    m_HeightTween.Init(1200.0f);
    m_LookHeightTween.Init(0.0f);
    m_HeadingTween.Init(HeadingFromDirection({0.0f, 0.0f, -1.0f}), true);
    s_pLevelCamera = this;
}

CMirrodyneCameraKillzone::~CMirrodyneCameraKillzone()
{
    // The engine camera must not keep following points that go away with us.
    if (m_pWorld->IsDriving(&m_vLookAt))
        ReleaseCameraWorldReferences();
    if (s_pLevelCamera == this)
        s_pLevelCamera = nullptr;
}

// Keeps the caller's table by pointer, so the table must outlive its use here. A null table forces
// the count to 0, which lets the loops skip a check of the table itself; single entries may be
// null.
void CMirrodyneCameraKillzone::SetPlayers(ISessionPlayer* const* p_ppPlayers, int32_t p_nPlayers)
{
    m_ppPlayers = p_ppPlayers;
    m_nPlayers = p_ppPlayers != nullptr ? std::max(0, p_nPlayers) : 0;
}

void CMirrodyneCameraKillzone::SetForcedTarget(const SVector3* p_pPoint)
{
    m_bForcedTarget = p_pPoint != nullptr;
    if (p_pPoint != nullptr)
        m_vForcedTarget = *p_pPoint;
}

bool CMirrodyneCameraKillzone::IsDriving() const { return m_pWorld->IsDriving(&m_vLookAt); }

int32_t CMirrodyneCameraKillzone::CountLivingPlayers() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_nPlayers; ++i)
        if (m_ppPlayers[i] != nullptr && !m_ppPlayers[i]->IsDead())
            ++n;
    return n;
}

void CMirrodyneCameraKillzone::Activate()
{
    m_pWorld->DriveCamera(&m_vEye, &m_vLookAt);
    m_FovTween.Init(36.0f);
}

// Averages all the players present, dead ones included, unlike Update. Eye and look-at keep their
// old values until the next Update, and the distance, height and heading tweens run on.
void CMirrodyneCameraKillzone::Reset()
{
    Activate();
    SVector3 M = {0.0f, 0.0f, 0.0f};
    int32_t n = 0;
    for (int32_t i = 0; i < m_nPlayers; ++i)
        if (m_ppPlayers[i] != nullptr)
        {
            M = Add(M, m_ppPlayers[i]->GetCameraFocus());
            ++n;
        }
    if (n > 0)
        M = Scale(M, 1.0f / static_cast<float>(n));
    m_vRigTarget = m_vFollowPoint = m_vSmoothedTarget = M;
    m_fSmoothedHeight = M.y;
    m_bForcedTarget = false;
    m_fZoom = 1.0f;
    m_fLastZoomOut = m_fLastZoomIn = -1.0f;
    m_bZoomOutAllowed = false;
    // A negative pitch tells PitchSwing to take its goal at once instead of swinging there.
    m_fPitch = -1.0f;
    m_fFightBlend = 0.0f;
    m_fPitchFactor = 0.0f;
    m_fShoulderDistance = 500.0f;
}

void CMirrodyneCameraKillzone::Update(float p_fDt)
{
    const float dt = std::isfinite(p_fDt) && p_fDt > 0.0f ? p_fDt : 0.0f;
    SCameraTween* apTweens[] = {&m_FovTween, &m_DistanceTween, &m_HeightTween, &m_LookHeightTween, &m_HeadingTween};
    for (SCameraTween* pTween : apTweens)
        pTween->Step(dt);
    m_fFov = m_FovTween.m_fCurrent;
    m_fDistance = m_DistanceTween.m_fCurrent;
    m_fHeight = m_HeightTween.m_fCurrent;
    m_fLookHeight = m_LookHeightTween.m_fCurrent;
    m_vViewDirection = {std::cos(m_HeadingTween.m_fCurrent), 0.0f, std::sin(m_HeadingTween.m_fCurrent)};
    m_pWorld->SetFov(m_fFov);

    const int32_t nLiving = CountLivingPlayers();
    // With no forced point and nobody alive, m_vTarget keeps its last value, so the view stays
    // near where it was instead of jumping to the origin.
    if (m_bForcedTarget)
        m_vTarget = m_vForcedTarget;
    else if (nLiving > 0)
    {
        SVector3 M = {0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < m_nPlayers; ++i)
            if (m_ppPlayers[i] != nullptr && !m_ppPlayers[i]->IsDead())
                M = Add(M, m_ppPlayers[i]->GetCameraFocus());
        m_vTarget = Scale(M, 1.0f / static_cast<float>(nLiving));
    }
    // Keeping all three points on the target lets co-op following begin from here without a jump.
    if (m_bForcedTarget || m_nPlayers < 2)
        m_vRigTarget = m_vFollowPoint = m_vSmoothedTarget = m_vTarget;
    else
        CoopFollow(dt, nLiving);

    UpdateZoom(dt);
    m_fSmoothedHeight += (m_vTarget.y - m_fSmoothedHeight) * dt * 2.0f;
    m_vLookAt = {m_vTarget.x, m_fSmoothedHeight + m_fLookHeight, m_vTarget.z};
    // At zoom 1 with the starting values the eye is 1200 above the look-at and 1000 behind it;
    // zoom 2 doubles both. UpdateZoom therefore runs first.
    m_vEye = Add(Sub(Add(m_vLookAt, {0.0f, m_fHeight * m_fZoom, 0.0f}), Scale(m_vViewDirection, m_fDistance * m_fZoom)),
                 {0.0f, 0.0f, 0.0f});

    // Takes half a second to go fully in or out, and raises the eye by up to 600. It comes before
    // PitchSwing, which measures the raised eye.
    m_fFightBlend = std::clamp(m_fFightBlend + (m_pWorld->IsAnyGiantInFight() ? 2.0f : -2.0f) * dt, 0.0f, 1.0f);
    m_vEye.y += Ease(m_fFightBlend) * 600.0f;

    PitchSwing(dt);

    const float f = m_fPitchFactor;
    // Pulls back by 200 in the normal view, 175 at factor 0.5 and 100 when fully swung up. Both
    // points move by the same amount, so the viewing angle stays the same.
    const float d = 100.0f + 100.0f * (1.0f - f * f);
    m_vEye = Sub(m_vEye, Scale(m_vViewDirection, d));
    m_vLookAt = Sub(m_vLookAt, Scale(m_vViewDirection, d));

    // Runs before the third-person step, so the attached instance gets the rig's look-at and not
    // the shoulder one.
    if (!m_pWorld->IsPaused() && m_nAttachedInstance >= 0)
        m_pWorld->MoveAttachedInstance(m_nAttachedInstance, m_vLookAt);

    if (m_bThirdPerson)
        ThirdPersonStep(dt);
    m_bFirstFrame = false;
}

void CMirrodyneCameraKillzone::CoopFollow(float p_fDt, int32_t p_nLiving)
{
    // Follows loosely with two or more alive, tightly otherwise. At 30 per second the change
    // between the two speeds takes about 0.43 s.
    const float fAim = p_nLiving < 2 ? 15.6f : 2.6f;
    SPEED_TARGET = MoveTowards(SPEED_TARGET, fAim, 30.0f * p_fDt);
    SPEED_SPEED = SPEED_TARGET;
    // A long frame must not overshoot the players (a factor above 1 swings past them).
    const float f = std::min(1.0f, SPEED_TARGET * p_fDt);
    // Saved before smoothing overwrites m_vTarget: the height goes back unsmoothed, because Update
    // smooths it separately.
    const float fHeight = m_vTarget.y;
    m_vSmoothedTarget = Add(Scale(m_vSmoothedTarget, 1.0f - f), Scale(m_vTarget, f));
    m_vTarget = m_vRigTarget = m_vSmoothedTarget;

    const SVector3 v = {m_vSmoothedTarget.x - m_vFollowPoint.x, 0.0f, m_vSmoothedTarget.z - m_vFollowPoint.z};
    const SVector3 Step = Scale(v, std::min(1.0f, SPEED_SPEED * p_fDt));

    // Brake on the follow step, from 0 (free) to 1 (stopped). Projecting the point before and
    // after the step shows which way the view moves on screen, and so which edge the players drift
    // towards.
    float b = 0.0f;
    if (p_nLiving >= 2 && !m_bForcedTarget)
    {
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        m_pWorld->ProjectToVirtualScreen(m_vFollowPoint, &x0, &y0);
        m_pWorld->ProjectToVirtualScreen(Add(m_vFollowPoint, Step), &x1, &y1);
        const float mx = x1 - x0;
        const float my = y1 - y0;
        // The stored screen positions have room for four players.
        for (int32_t i = 0; i < m_nPlayers && i < 4; ++i)
        {
            if (m_ppPlayers[i] == nullptr || m_ppPlayers[i]->IsDead())
                continue;
            if (!m_bFirstFrame)
                m_pWorld->ProjectToVirtualScreen(m_ppPlayers[i]->GetPosition(), &m_afScreenX[i], &m_afScreenY[i]);
            const float x = m_afScreenX[i];
            const float y = m_afScreenY[i];
            // Moving right endangers players on the left: the brake grows from 0 at x = 100 to 1
            // at x = 50, so x = 75 halves the step. The player nearest an edge decides for all.
            const float bx = mx > 0.0f ? (100.0f - x) / 50.0f : (x - 540.0f) / 50.0f;
            const float by = my > 0.0f ? (100.0f - y) / 50.0f : (y - 380.0f) / 50.0f;
            b = std::max(b, std::max(std::clamp(bx, 0.0f, 1.0f), std::clamp(by, 0.0f, 1.0f)));
        }
    }
    m_vFollowPoint = Add(m_vFollowPoint, Scale(Step, 1.0f - b));
    m_vTarget = {m_vFollowPoint.x, fHeight, m_vFollowPoint.z};
}

// Zooms at 0.2 per second between 1 and 2. Each direction waits until 1.5 s after the last step of
// the other, which stops flicker when a player hovers at the margin. Zooming in also withdraws the
// permission, so AllowZoomOut must be called again before the next zoom out.
void CMirrodyneCameraKillzone::UpdateZoom(float p_fDt)
{
    if (m_bFirstFrame || m_bForcedTarget)
        return;
    bool bAsk = false;
    for (int32_t i = 0; i < m_nPlayers; ++i)
    {
        if (m_ppPlayers[i] == nullptr || m_ppPlayers[i]->IsDead())
            continue;
        float x = 320.0f, y = 240.0f;
        // A point that fails to project does not ask for more zoom.
        if (m_pWorld->ProjectToVirtualScreen(m_ppPlayers[i]->GetGroundPoint(), &x, &y) &&
            (x < 10.0f || x > 630.0f || y < 10.0f || y > 470.0f))
            bAsk = true;
    }
    const float fNow = m_pWorld->GetGameTime();
    if (bAsk)
    {
        if (m_bZoomOutAllowed && fNow - m_fLastZoomIn >= 1.5f)
        {
            m_fZoom = std::min(2.0f, m_fZoom + 0.2f * p_fDt);
            m_fLastZoomOut = fNow;
        }
    }
    else if (fNow - m_fLastZoomOut >= 1.5f)
    {
        m_bZoomOutAllowed = false;
        m_fLastZoomIn = fNow;
        m_fZoom = std::max(1.0f, m_fZoom - 0.2f * p_fDt);
    }
}

void CMirrodyneCameraKillzone::PitchSwing(float p_fDt)
{
    float fFraction = 1.0f;
    const bool bHit = m_pWorld->CollideSegment(m_vEye, m_vLookAt, &fFraction);
    const SVector3 Offset = Sub(m_vEye, m_vLookAt);
    const float h = Length(Offset);
    // Written as a negation so that NaN is caught along with zero; the eye and the previous pitch
    // then stay as they are.
    if (!(h > 0.0f) || !std::isfinite(h))
        return;
    // Pitch is measured from the vertical, so smaller means steeper. An eye 1200 up and 1000 back
    // gives about 0.695 rad, and a blocked view aims for 0.524. The cap at 1 keeps rounding from
    // making acos return NaN.
    const float n = std::acos(std::min(1.0f, std::fabs(Offset.y) / h));
    const float w = bHit ? kThirtyDegrees : n;
    if (m_fPitch < 0.0f)
        m_fPitch = w;
    // Speed grows with the remaining gap, and steepening is more than twice as fast as easing
    // back: a gap of 0.171 gives about 0.26 rad/s one way and 0.11 the other.
    const float r = std::fabs(w - m_fPitch) * 2.2f * (w > m_fPitch ? 0.3f : 0.7f);
    m_fPitchSpeed = MoveTowards(m_fPitchSpeed, r, 2.0f * p_fDt);
    m_fPitch = MoveTowards(m_fPitch, w, m_fPitchSpeed * p_fDt);
    const float fSpan = kThirtyDegrees - n;
    // 0 at the unblocked angle, 1 at thirty degrees. Update uses it right after this call to set
    // the pull-back.
    m_fPitchFactor = fSpan != 0.0f ? std::clamp((m_fPitch - n) / fSpan, 0.0f, 1.0f) : 0.0f;
    SVector3 Horizontal = {Offset.x, 0.0f, Offset.z};
    const float fHorizontal = Length(Horizontal);
    if (fHorizontal > 0.0f)
        Horizontal = Scale(Horizontal, 1.0f / fHorizontal);
    // Rebuilds the eye at its old distance h, so the swing changes only the angle. Straight above
    // the look-at, Horizontal is zero and adds nothing.
    m_vEye = Add(Add(m_vLookAt, Scale(Horizontal, std::sin(m_fPitch) * h)), {0.0f, std::cos(m_fPitch) * h, 0.0f});
}

void CMirrodyneCameraKillzone::ThirdPersonStep(float p_fDt)
{
    if (m_nPlayers < 1 || m_ppPlayers[0] == nullptr)
        return;
    // Replaces the value Update set from the tween, so SetFov has no visible effect in this mode.
    m_pWorld->SetFov(g_fTpsCamFov);
    ISessionPlayer* pPlayer = m_ppPlayers[0];
    const SThirdPersonView View = pPlayer->GetThirdPersonView();
    const SVector3 G = pPlayer->GetGroundPoint();
    const float fHeading = View.m_fHeadingDegrees * ANGLE_PI / 180.0f;
    const SVector3 d = {std::cos(fHeading), 0.0f, std::sin(fHeading)};
    const SVector3 s = {d.z, 0.0f, -d.x};
    m_vLookAt = Add(Add(G, Scale(s, View.m_fSideOffset)), {0.0f, View.m_fHeightOffset, 0.0f});
    const float p = View.m_fPitchDegrees * ANGLE_PI / 180.0f;
    const SVector3 v = {d.x * std::cos(p), -p, d.z * std::cos(p)};
    const SVector3 Eye = Sub(m_vLookAt, Scale(v, View.m_fDistance));
    const float D = Length(Sub(m_vLookAt, Eye));
    // Recovers gradually towards 300 after an obstacle, while the shortening below is immediate.
    if (m_fShoulderDistance < 300.0f)
        m_fShoulderDistance += (300.0f - m_fShoulderDistance) * p_fDt * 2.0f;
    float fFraction = 1.0f;
    float L = 500.0f;
    if (m_pWorld->CollideSegment(m_vLookAt, Sub(m_vLookAt, Scale(v, 500.0f)), &fFraction))
        L = std::max(1.0f, fFraction * 500.0f - 30.0f);
    if (L < m_fShoulderDistance)
        m_fShoulderDistance = L;
    // The obstacle limit can only shorten the distance the player's view asks for, never lengthen
    // it.
    m_vEye = Sub(m_vLookAt, Scale(v, std::min(m_fShoulderDistance, D)));
}
