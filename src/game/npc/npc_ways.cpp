/*
 * Moves an NPC by one frame at a time, under interchangeable ways of choosing where it goes:
 * towards a point, standing, pushed by a hit, along a spline path or by its animation. Typically
 * an Update picks a point or direction, turns the NPC's mover towards it and hands a direction and
 * speed to Move or MoveWithGravity, which slide the step along the ground, probe the height there
 * and write the position back. The ground height and vertical speed carry over between frames, so
 * Reset takes them afresh from the NPC's position. The spline way does nothing until SetPath has
 * accepted a path, and StartAtNearest may then choose another entry point and direction.
 */
#include "game/npc/npc_ways.h"

#include <algorithm>
#include <cmath>

#include "game/npc/anim_mover.h"
#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/npc_base.h"
#include "game/objects/level_object_services.h"
#include "platform/angles.h"
#include "scene/world/curves.h"

namespace
{
float Length(const SVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A zero vector comes back unchanged instead of dividing by zero, so callers may pass a zero
// direction to mean no movement.
SVector3 Normalised(const SVector3& v)
{
    const float l = Length(v);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}
float Distance(const SVector3& a, const SVector3& b) { return Length({a.x - b.x, a.y - b.y, a.z - b.z}); }

int32_t WayFrameNumber() { return GetCharacterServices().m_fnFrameNumber(); }
} // namespace

// The mover belongs to the NPC and is only pointed to, so the NPC must not be null and must
// outlive its way.
CWay::CWay(CInstance_Npc* p_pNpc) : m_pNpc(p_pNpc), m_pMover(&p_pNpc->m_Mover) {}

void CWay::Reset()
{
    m_fGroundHeight = m_pNpc->m_vPosition.y;
    m_fVerticalSpeed = 0.0f;
}

// A null point sets no new heading but still advances the mover, so a turn already under way goes
// on.
void CWay::TurnTowards(const SVector3* p_pPoint)
{
    if (p_pPoint != nullptr)
        m_pMover->SetHeadingTowards(m_pNpc->m_vPosition, *p_pPoint, false);
    m_pMover->Update(m_pNpc->m_fFrameTime);
}

// Takes one ground step: the wanted end point is slid along the ground, then the height under the
// result decides whether the step stands. A refused step leaves the NPC's position and
// m_fGroundHeight as they were, though m_bOnGround has already been updated.
void CWay::Move(const SVector3& p_rDirection, float p_fSpeed)
{
    CInstance_Npc& n = *m_pNpc;
    SCharacterServices& rServices = GetCharacterServices();
    const SVector3 P = n.m_vPosition;
    const float fHalf = n.m_Tuning.m_fHeight * 0.5f;
    const float fLift = std::min(n.m_Tuning.m_fWayParam1, fHalf);
    const float fOld = m_fGroundHeight;
    const SVector3 d = Normalised(p_rDirection);
    const float k = n.m_fFrameTime * p_fSpeed;
    const SVector3 E = {P.x + d.x * k, P.y + d.y * k - n.GetGroundHelperValue(), P.z + d.z * k};
    SVector3 Q = E;
    rServices.m_fnSlideAlongGround(Q, P, E, n.GetRadius(), fLift, 30.0f, false);
    // The ground under the point reached.
    const SGroundProbe g = ProbeCharacterGround({Q.x, Q.y + fHalf, Q.z});
    n.UpdateSpecialGround(CharacterFrameTime(), true);
    // With no ground found the last known height stays, so a gap in the ground does not read as a
    // drop.
    m_fGroundHeight = g.m_nKind != 0 ? g.m_fHeight : fOld;
    n.m_bOnGround = P.y <= m_fGroundHeight + 10.0f + n.GetGroundOffset();
    if (n.UsesGroundSnap())
    {
        // Refuses a drop that is too deep or a slope that is too steep. With m_fWayParam2 at 60
        // and no ground offset, ground 60 units or more below the feet stops the step; a normal
        // with y under 0.5 means a slope steeper than 60 degrees.
        bool bRefused = P.y - m_fGroundHeight >= n.GetGroundOffset() + n.m_Tuning.m_fWayParam2 ||
                        (g.m_nKind != 0 && g.m_fNormalY < 0.5f);
        // A rise above fLift is refused only if the NPC now stands within 10 units of the ground
        // beneath it. One that is higher up may still come down on the raised ground.
        if (!bRefused && m_fGroundHeight > fOld + fLift)
        {
            const SGroundProbe h = ProbeCharacterGround({P.x, P.y + 5.0f, P.z});
            if (h.m_nKind != 0 && P.y - h.m_fHeight < 10.0f)
                bRefused = true;
        }
        if (bRefused)
        {
            m_fGroundHeight = fOld;
            return;
        }
        // Only a living NPC whose state flag is set is pinned to the ground; otherwise the height
        // from the slide is kept.
        if (n.QueryStateFlag() && !n.IsDead())
            Q.y = m_fGroundHeight + n.GetGroundOffset();
    }
    n.m_vPosition = Q;
    // The reference point sits at half the body height and must follow the position, since the
    // world cell is looked up from it.
    n.m_vReferencePoint = {Q.x, Q.y + fHalf, Q.z};
    if (n.m_nPlacementCell >= 0)
        n.UpdateWorldCell(&n.m_vReferencePoint);
}

// Used for following: the NPC falls under its own vertical speed instead of having steps refused.
// That speed lasts from frame to frame until a landing clears it.
void CWay::MoveWithGravity(const SVector3& p_rDirection, float p_fSpeed)
{
    CInstance_Npc& n = *m_pNpc;
    const SVector3 P = n.m_vPosition;
    const float fLift = std::min(n.m_Tuning.m_fWayParam1, n.m_Tuning.m_fHeight * 0.5f);
    // Read before this frame's gravity is added. Landing zeroes the speed, so a grounded NPC is
    // not taken as falling here; read after the next line, nearly every walking step would be
    // capped at 100.
    const bool bFalling = m_fVerticalSpeed < 0.0f;
    const float dt = n.m_fFrameTime;
    // Falls gain 800 units per second each second, down to -1000, so the limit is reached from
    // rest after 1.25 seconds.
    m_fVerticalSpeed = std::max(m_fVerticalSpeed - 800.0f * dt, -1000.0f);
    const SVector3 d = Normalised(p_rDirection);
    const float fSpeed = bFalling && p_fSpeed > 100.0f ? 100.0f : p_fSpeed;
    const SVector3 E = {P.x + d.x * dt * fSpeed, P.y + d.y * dt * fSpeed + dt * m_fVerticalSpeed,
                        P.z + d.z * dt * fSpeed};
    SVector3 Q = E;
    GetCharacterServices().m_fnSlideAlongGround(Q, P, E, n.GetRadius(), fLift,
                                                p_fSpeed > 700.0f ? 5.0f : n.m_Tuning.m_fWayParam3, false);
    n.UpdateSpecialGround(CharacterFrameTime(), true);
    n.SetPosition(Q, false);
    const SGroundProbe g = ProbeCharacterGround({Q.x, Q.y + fLift + 1.0f, Q.z});
    if (g.m_nKind != 0)
        m_fGroundHeight = g.m_fHeight;
    // Lands when the feet are between 30 units below and 10 above the ground: for ground at 200,
    // any height from 170 to 210 snaps to 200. Outside that band the NPC stays airborne and keeps
    // its vertical speed.
    if (g.m_nKind != 0 && m_fGroundHeight - 30.0f <= n.m_vPosition.y && n.m_vPosition.y <= m_fGroundHeight + 10.0f)
    {
        n.m_bOnGround = true;
        n.SetPosition({n.m_vPosition.x, m_fGroundHeight, n.m_vPosition.z}, false);
        m_fVerticalSpeed = 0.0f;
    }
    else
        n.m_bOnGround = false;
}

// ---- Follow ----

CWayFollow::CWayFollow(CInstance_Npc* p_pNpc) : CWay(p_pNpc) { CWayFollow::Reset(); }

CWayFollow::~CWayFollow() { DropDetour(); }

void CWayFollow::Reset()
{
    CWay::Reset();
    m_bKeepDirection = false;
    m_bDetourAllowed = false;
    DropDetour();
    m_nLastFrame = 0;
    m_bKeepFacing = false;
}

// The way holds a reference to the probe and gives it back here. Clearing the pointer makes
// repeated calls harmless.
void CWayFollow::DropDetour()
{
    if (m_pDetour != nullptr)
        m_pDetour->Release();
    m_pDetour = nullptr;
}

// Picks a goal, turns towards it and walks along the mover's current heading, so the NPC curves
// round while the turn is unfinished. If it gets stuck and detours are allowed, a side-step probe
// is started and steers later frames.
void CWayFollow::Update()
{
    CInstance_Npc& n = *m_pNpc;
    const int32_t nFrame = WayFrameNumber();
    // A detour is only good for consecutive frames. After a pause the NPC may be elsewhere, so the
    // old one is dropped.
    if (nFrame != m_nLastFrame + 1)
        DropDetour();
    SVector3 D;
    if (m_pDetour != nullptr)
        FollowDetour(&D);
    else if (m_bKeepDirection)
    {
        SVector3 m;
        n.GetMoveDirection(&m);
        // With m_bKeepDirection the goal is a point 500 units ahead along the present movement,
        // renewed each frame and so not reached.
        D = {n.m_vPosition.x + 500.0f * m.x, n.m_vPosition.y + 500.0f * m.y, n.m_vPosition.z + 500.0f * m.z};
    }
    else
        n.GetLookAtPoint(&D);
    if (!m_bKeepFacing)
        TurnTowards(&D);
    float fSpeed = n.GetWalkSpeed();
    float fAim = 0.0f;
    if (n.GetAimBone(&fAim))
        fSpeed = fAim;
    SVector3 vDirection;
    m_pMover->GetDirection(&vDirection);
    // With m_bKeepFacing the mover is not turned, so the step goes straight to the goal on the
    // level instead of along the heading.
    if (m_bKeepFacing)
    {
        const SVector3 v = {D.x - n.m_vPosition.x, 0.0f, D.z - n.m_vPosition.z};
        vDirection = Normalised(v);
    }
    MoveWithGravity(vDirection, fSpeed);
    if (m_bDetourAllowed && m_pDetour == nullptr && n.m_StuckDetector.IsStuck())
    {
        SVector3 vTo = D;
        if (CCharacterMessage* pTarget = n.GetTarget())
        {
            vTo = pTarget->GetPosition();
            // The target's height is replaced by the NPC's own, so the probe looks for a level way
            // round.
            vTo.y = n.m_vPosition.y;
        }
        m_pDetour = StartSideStepProbe(n.m_vPosition, vTo, 50.0f);
        m_nDetourState = 1;
        m_fDetourStuckTime = 0.0f;
        m_fDetourLastDistance = 0.0f;
    }
    m_nLastFrame = nFrame;
}

// State 1 waits for the probe while the NPC still heads for its look-at point; state 2 walks the
// two detour points in order. Whenever the detour is dropped, the output is the look-at point, so
// Update has a goal in every case.
void CWayFollow::FollowDetour(SVector3* p_pOut)
{
    CInstance_Npc& n = *m_pNpc;
    if (m_nDetourState == 1)
    {
        n.GetLookAtPoint(p_pOut);
        if (!m_pDetour->IsDone())
            return;
        if (m_pDetour->m_nResult == 2)
        {
            DropDetour();
            return;
        }
        m_nDetourState = 2;
        m_nDetourPoint = 0;
    }
    // The detour's points: the side leg's point, then the way back.
    const SVector3 avPoints[2] = {m_pDetour->m_vLegPoint, m_pDetour->m_vResult};
    const int32_t nLast = 1;
    const float d = Distance(n.m_vPosition, avPoints[m_nDetourPoint]);
    if (d < 100.0f)
    {
        if (m_nDetourPoint >= nLast)
        {
            DropDetour();
            n.GetLookAtPoint(p_pOut);
            return;
        }
        ++m_nDetourPoint;
    }
    // A frame counts as stuck unless the distance shrinks by at least half of what walking would
    // cover: at speed 220 and a frame of 0.05 s, 5.5 units. After more than one second without
    // such progress the point is skipped, or the detour given up at the last one.
    if (d > m_fDetourLastDistance - n.GetWalkSpeed() * 0.5f * n.m_fFrameTime)
        m_fDetourStuckTime += n.m_fFrameTime;
    else
        m_fDetourStuckTime = 0.0f;
    if (m_fDetourStuckTime > 1.0f)
    {
        if (m_nDetourPoint >= nLast)
        {
            DropDetour();
            n.GetLookAtPoint(p_pOut);
            return;
        }
        ++m_nDetourPoint;
        m_fDetourStuckTime = 0.0f;
    }
    *p_pOut = avPoints[m_nDetourPoint];
    m_fDetourLastDistance = d;
}

// ---- No move ----

CWayNoMove::CWayNoMove(CInstance_Npc* p_pNpc) : CWay(p_pNpc) { CWayNoMove::Reset(); }

void CWayNoMove::Reset()
{
    CWay::Reset();
    m_bFaceTarget = false;
}

void CWayNoMove::Update()
{
    if (m_bFaceTarget)
    {
        SVector3 P;
        m_pNpc->GetLookAtPoint(&P);
        // The point is brought to the NPC's own height so that it turns level.
        P.y = m_pNpc->m_vPosition.y;
        TurnTowards(&P);
    }
    float v = 0.0f;
    // Without a positive speed from the aim bone no step is taken, so neither position nor ground
    // height is refreshed.
    if (m_pNpc->GetAimBone(&v) && v > 0.0f)
    {
        SVector3 d;
        m_pMover->GetDirection(&d);
        Move(d, v);
    }
}

// ---- Hit ----

CWayHit::CWayHit(CInstance_Npc* p_pNpc) : CWay(p_pNpc) { CWayHit::Reset(); }

void CWayHit::Reset()
{
    CWay::Reset();
    m_vDirection = {0, 0, 0};
    m_fTimeLeft = 0.0f;
}

// Only the horizontal part of the push counts; a purely vertical one leaves a zero direction and
// moves nothing.
void CWayHit::Start(const SVector3& p_rDirection, float p_fTime, float p_fStrength)
{
    m_vDirection = Normalised({p_rDirection.x, 0.0f, p_rDirection.z});
    m_fTimeLeft = p_fTime;
    m_fStrength = p_fStrength;
}

void CWayHit::Update()
{
    if (m_fTimeLeft > 0.0f)
        m_fTimeLeft -= m_pNpc->m_fFrameTime;
    // Time is taken off before the step, so the speed fades linearly to zero. Strength 400 over
    // 0.5 s with frames of 0.1 s gives 160 in the first frame, then 120 and 80.
    if (m_fTimeLeft <= 0.0f)
    {
        m_vDirection = {0, 0, 0};
        m_fTimeLeft = 0.0f;
    }
    TurnTowards(nullptr);
    Move(m_vDirection, m_fStrength * m_fTimeLeft);
}

// ---- Rail and spline ----

bool CWayRail::SetPath(const SNpcPath* p_pPath)
{
    m_pPath = p_pPath;
    if (p_pPath == nullptr)
    {
        LevelObjectReport("The instance given as path for npc does not have any path");
        return false;
    }
    if (p_pPath->m_avVertices.size() < 2)
    {
        LevelObjectReport("A path for an Npc must have at least 2 vertex");
        return false;
    }
    // A path whose points all lie at one place (or are not numbers) gives
    // the walk nowhere to go.
    float fLength = 0.0f;
    const std::vector<SVector3>& av = p_pPath->m_avVertices;
    // The modulo adds the leg from the last point back to the first, as the path is a closed loop.
    for (size_t i = 0; i < av.size(); ++i)
        fLength += Distance(av[i], av[(i + 1) % av.size()]);
    // Written as a negated comparison so that a length that is not a number fails too.
    if (!(fLength > 0.0f) || !std::isfinite(fLength))
    {
        LevelObjectReport("A path for an Npc must have a length: its %d points are at one place",
                          static_cast<int32_t>(av.size()));
        return false;
    }
    CInstance_Npc& n = *m_pNpc;
    n.m_vPosition = p_pPath->m_avVertices[0];
    const SGroundProbe g = ProbeCharacterGround({n.m_vPosition.x, n.m_vPosition.y + 1.0f, n.m_vPosition.z});
    if (g.m_nKind != 0)
        n.m_vPosition.y = g.m_fHeight;
    // Must come after the position is set, because CWay::Reset takes the ground height from it.
    Reset();
    n.m_vReferencePoint = {n.m_vPosition.x, n.m_vPosition.y + n.GetHeight() * 0.5f, n.m_vPosition.z};
    if (n.m_nPlacementCell >= 0)
        n.UpdateWorldCell(&n.m_vReferencePoint);
    // The NPC now stands at vertex 0, so the first goal is vertex 1.
    m_nIndex = 1;
    m_pMover->SetHeadingTowards(p_pPath->m_avVertices[0], p_pPath->m_avVertices[1], true);
    m_fWaitTime = 0.0f;
    return true;
}

void CWayRail::GetCurrentPoint(SVector3* p_pOut) { *p_pOut = m_pNpc->m_vPosition; }

// Turns an index in travel order, which may lie outside the path, into a stored vertex index. With
// 5 vertices, -1 gives 4, or 0 when reversed.
int32_t CWaySpline::Wrap(int32_t p_nIndex) const
{
    const int32_t n = static_cast<int32_t>(m_pPath->m_avVertices.size());
    int32_t i = p_nIndex % n;
    if (i < 0)
        i += n;
    return m_bReverse ? n - 1 - i : i;
}

// Fills the samples for the stretch between vertices p_nSegment and p_nSegment + 1; the outer two
// vertices only shape the curve. The result is cached by segment number alone, so a change of path
// or direction must reset m_nSampledSegment.
void CWaySpline::SampleSegment(int32_t p_nSegment)
{
    if (m_nSampledSegment == p_nSegment)
        return;
    const SVector3 avControl[4] = {Vertex(p_nSegment - 1), Vertex(p_nSegment), Vertex(p_nSegment + 1),
                                   Vertex(p_nSegment + 2)};
    CatmullRomSamplePoints(avControl, m_avSamples, 10, 0.0f, 1.0f);
    m_nSampledSegment = p_nSegment;
}

bool CWaySpline::SetPath(const SNpcPath* p_pPath)
{
    // Cleared first because the base method stores the pointer even of a path it rejects.
    // StartAtNearest, GetCurrentPoint, GetSegmentValue and Update test this flag before using the
    // path.
    m_bValid = false;
    m_nSampledSegment = -1000000;
    if (!CWayRail::SetPath(p_pPath))
        return false;
    m_bValid = true;
    m_nSample = 1;
    m_fWaitTime = 0.0f;
    m_fSpeed = m_pNpc->GetWalkSpeed();
    return true;
}

void CWaySpline::StartAtNearest(bool p_bReverse)
{
    if (!m_bValid)
        return;
    m_bReverse = p_bReverse;
    m_nSampledSegment = -1000000;
    // The last sample of the segment leading to m_nIndex, so the NPC heads for the nearest vertex
    // itself rather than for a point short of it.
    m_nSample = 9;
    const int32_t n = static_cast<int32_t>(m_pPath->m_avVertices.size());
    float fBest = -1.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const float d = Distance(Vertex(i), m_pNpc->m_vPosition);
        if (fBest < 0.0f || d < fBest)
        {
            fBest = d;
            m_nIndex = i;
        }
    }
    m_fWaitTime = 0.0f;
}

void CWaySpline::GetCurrentPoint(SVector3* p_pOut)
{
    if (!m_bValid)
    {
        *p_pOut = m_pNpc->m_vPosition;
        return;
    }
    int32_t s = m_nIndex - 1;
    if (s < 0)
        s = static_cast<int32_t>(m_pPath->m_avVertices.size()) - 1;
    SampleSegment(s);
    *p_pOut = m_avSamples[m_nSample];
}

int32_t CWaySpline::GetSegmentValue()
{
    if (!m_bValid)
        return 0;
    if (m_fWaitTime > 0.0f)
    {
        // When a wait begins, m_nIndex has already moved on, so the vertex being waited at is the
        // one before it.
        const int32_t v = Wrap(m_nIndex - 1);
        return v < static_cast<int32_t>(m_pPath->m_aRecords.size()) && m_pPath->m_aRecords[v].m_bWait ? 1 : 0;
    }
    const int32_t s = Wrap(std::max(m_nIndex - 1, 0));
    return s < static_cast<int32_t>(m_pPath->m_anSegmentValues.size()) ? m_pPath->m_anSegmentValues[s] : 0;
}

// Walks the samples by spending a distance budget of speed times frame time, then passes the net
// displacement on as a single step. The frame in which a wait runs out still stands; walking
// resumes on the next.
void CWaySpline::Update()
{
    CInstance_Npc& n = *m_pNpc;
    // An invalid path leaves the NPC standing where it is.
    if (!m_bValid)
        return;
    const float dt = n.m_fFrameTime;
    if (m_fWaitTime > 0.0f)
    {
        m_fWaitTime -= dt;
        return;
    }
    const int32_t nVertices = static_cast<int32_t>(m_pPath->m_avVertices.size());
    // Vertex records are indexed below without a further check, so there must be one per vertex.
    // Clearing m_bValid also keeps the report from repeating each frame.
    if (static_cast<int32_t>(m_pPath->m_aRecords.size()) < nVertices)
    {
        LevelObjectReport("Le Npc Path utilisé par le NPC %x n'a pas ete instancié en INSTANCE_NPC_PATH", n.m_nId);
        m_bValid = false;
        return;
    }
    const bool bFlat = n.UsesGroundSnap();
    float fWanted = n.GetWalkSpeed();
    SVector3 C = n.m_vPosition;
    {
        const SVector3& V = Vertex(m_nIndex);
        if (m_pPath->m_aRecords[Wrap(m_nIndex)].m_bWait)
        {
            const float d = bFlat ? Distance({V.x, 0, V.z}, {C.x, 0, C.z}) : Distance(V, C);
            // Slows over the last 30 units before a waiting vertex: at walk speed 220, 15 units
            // away gives 110. The floor of 20 makes sure the vertex is reached.
            if (d < 30.0f)
                fWanted = std::max(fWanted * d / 30.0f, 20.0f);
        }
    }
    // Speeding up is limited to 700 units per second each second, while slowing down takes effect
    // at once.
    m_fSpeed = std::min(fWanted, m_fSpeed + 700.0f * dt);
    float fBudget = dt * m_fSpeed;
    SVector3 vFacing;
    m_pMover->GetDirection(&vFacing);
    // At most one lap a frame: samples that lie on one another cost no budget.
    for (int32_t nSteps = 9 * nVertices; fBudget > 0.0f && nSteps > 0; --nSteps)
    {
        int32_t s = m_nIndex - 1;
        if (s < 0)
            s = nVertices - 1;
        SampleSegment(s);
        const SVector3 S = m_avSamples[m_nSample];
        SVector3 v = {S.x - C.x, S.y - C.y, S.z - C.z};
        if (bFlat)
            v.y = 0.0f;
        const float l = Length(v);
        // A sample at the current place gives no direction, so the previous facing is kept.
        if (l > 0.0f)
            vFacing = {v.x / l, v.y / l, v.z / l};
        // The budget ends before this sample, so the NPC stops part way. With 11 units left and
        // samples 4 apart, two are passed and the last 3 units go towards the third.
        if (l > fBudget)
        {
            C = {C.x + vFacing.x * fBudget, C.y + vFacing.y * fBudget, C.z + vFacing.z * fBudget};
            break;
        }
        C = S;
        if (++m_nSample >= 10)
        {
            const SNpcPath::SVertexRecord& r = m_pPath->m_aRecords[Wrap(m_nIndex)];
            if (r.m_bWait)
                m_fWaitTime = r.m_fWaitTime;
            // Sample 0 is skipped since it is the vertex just reached, which leaves nine steps per
            // segment.
            m_nSample = 1;
            m_nIndex = m_nIndex + 1 >= nVertices ? 0 : m_nIndex + 1;
        }
        fBudget -= l;
    }
    SVector3 vDelta = {C.x - n.m_vPosition.x, C.y - n.m_vPosition.y, C.z - n.m_vPosition.z};
    if (bFlat)
        vDelta.y = 0.0f;
    const float fDelta = Length(vDelta);
    // Move multiplies by the frame time again, so this speed reproduces exactly the displacement
    // found above.
    const float fSpeed = dt > 0.0f ? fDelta / dt : fDelta;
    if (n.m_Tuning.m_bHelperFlag)
        Move(vDelta, fSpeed);
    else
        n.m_vPosition = C;
    const SVector3 vAhead = {n.m_vPosition.x + 100.0f * vFacing.x, n.m_vPosition.y + 100.0f * vFacing.y,
                             n.m_vPosition.z + 100.0f * vFacing.z};
    TurnTowards(&vAhead);
}

// ---- Bone mover ----

CWayBoneMover::CWayBoneMover(CInstance_Npc* p_pNpc, CAnimMover* p_pAnimMover) : CWay(p_pNpc), m_pAnimMover(p_pAnimMover) {}

// Lets the animation drive the NPC: the heading comes from the mover's axis and the step from its
// displacement.
void CWayBoneMover::Update()
{
    SVector3 A;
    SVector3 d;
    m_pAnimMover->GetAxis(&A);
    m_pAnimMover->GetDisplacement(&d);
    const SVector3& P = m_pNpc->m_vPosition;
    // No axis yet (the mover never refreshed): keep the current heading.
    if (A.x != 0.0f || A.y != 0.0f || A.z != 0.0f)
        m_pMover->SetHeadingTowards(P, {P.x + 100.0f * A.x, P.y + 100.0f * A.y, P.z + 100.0f * A.z}, true);
    const float fStep = m_pNpc->m_fFrameTime;
    // The displacement becomes a speed because Move expects one: 3 units in 0.05 s is 60 per
    // second. A zero frame time is skipped to avoid dividing by it.
    if (fStep > 0.0f)
        Move(Normalised(d), Length(d) / fStep);
}
