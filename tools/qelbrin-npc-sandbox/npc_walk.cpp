/*
 * Runs NPC movement against a small world worked out by formula: a floor, fixed boxes, one sliding
 * box and a steep face. The world answers segment, ground, slide and path queries, and Install
 * hands them to the shared character services, so the NPC code runs on it unchanged. Each run sets
 * the tuning, clears the character lists and installs the world before it makes NPCs. Then, frame
 * by frame, it steps the world first and the NPCs after it. The two scenarios compare state
 * between frames and turn changes into trace lines and figures; the crowd class does the same
 * stepping without a trace.
 */
#include "npc_walk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/npc/character_services.h"
#include "game/npc/npc_aux.h"
#include "network/network_buffer.h"
#include "npc_sandbox.h"

namespace NpcSandbox
{
namespace
{
// Probe reports this number as the instance of the sliding box, and the object frame service
// answers for this number alone. The other surfaces report -1.
constexpr int32_t kMovingBoxIndex = 1;

// One buffer shared by all trace lines: format into it, then call Emit before formatting the next.
// Longer text is cut at 255 characters.
char g_szLine[256];

// Copies the shared buffer into the trace whether or not there is a stream, so a null p_pOut still
// yields the full list of lines.
void Emit(FILE* p_pOut, std::vector<std::string>& p_rLines)
{
    p_rLines.emplace_back(g_szLine);
    if (p_pOut != nullptr)
        std::fprintf(p_pOut, "%s\n", g_szLine);
}

// Height is ignored: a character 300 above a point is at distance 0 from it.
float GroundDistance(const SVector3& a, const SVector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Slab test of a segment against a box: fraction and the face normal.
float SegmentBox(const SVector3& s, const SVector3& e, const SWalkBox& b, SVector3* p_pNormal)
{
    const float as[3] = {s.x, s.y, s.z}, ad[3] = {e.x - s.x, e.y - s.y, e.z - s.z};
    const float amin[3] = {b.m_vMin.x, b.m_vMin.y, b.m_vMin.z}, amax[3] = {b.m_vMax.x, b.m_vMax.y, b.m_vMax.z};
    // The part of the segment, as fractions, that lies inside the slabs seen so far. Each axis can
    // only narrow it, and the segment misses once it is empty.
    float fNear = 0.0f, fFar = 1.0f;
    int32_t nAxis = -1;
    float fSign = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Parallel to this pair of faces, so dividing would blow up. Outside the slab is a miss;
        // inside, this axis sets no limit.
        if (std::fabs(ad[i]) < 1e-9f)
        {
            if (as[i] < amin[i] || as[i] > amax[i])
                return -1.0f;
            continue;
        }
        // Fractions where the segment crosses the two faces. From x 0 to x 1000 against a box from
        // 400 to 600 they are 0.4 and 0.6, and the normal is -x, back towards the start.
        float t0 = (amin[i] - as[i]) / ad[i], t1 = (amax[i] - as[i]) / ad[i];
        float fFaceSign = -1.0f;
        // Travelling towards lower values, the segment enters through the max face, so the
        // fractions swap and the normal turns positive.
        if (t0 > t1)
        {
            std::swap(t0, t1);
            fFaceSign = 1.0f;
        }
        // The axis entered last decides the face that is hit. The strict comparison leaves nAxis
        // at -1 for a start inside the box or exactly on the face it enters by, and for a segment
        // of no length; all of these return -1.
        if (t0 > fNear)
        {
            fNear = t0;
            nAxis = i;
            fSign = fFaceSign;
        }
        fFar = std::min(fFar, t1);
        if (fNear > fFar)
            return -1.0f;
    }
    if (nAxis < 0)
        return -1.0f; // starts inside
    if (p_pNormal != nullptr)
    {
        float n[3] = {0, 0, 0};
        n[nAxis] = fSign;
        *p_pNormal = {n[0], n[1], n[2]};
    }
    return fNear;
}

} // namespace

// ---- World ----

CWalkWorld::CWalkWorld()
{
    // The high platform the follower starts on, and the wall it walks round.
    m_aBoxes.push_back({{-1200, 0, -500}, {0, 300, 500}});
    // Kept twice: collision uses the copy in m_aBoxes, FindPath reads m_Wall. A later change to
    // one doesn't reach the other.
    m_Wall = {{400, 0, -300}, {600, 300, 300}};
    m_aBoxes.push_back(m_Wall);
}

// Built from m_fBoxX on each call, so it follows the latest Step. Its centre at z 3000 must agree
// with the origin that the object frame service gives out.
SWalkBox CWalkWorld::MovingBox() const { return {{m_fBoxX - 200, 0, 2800}, {m_fBoxX + 200, 100, 3200}}; }

// Advances the clock before placing the box, so both belong to the same frame. The box swings 400
// to either side of x 0, at no more than 400 * 0.5 = 200 units per second, and one full swing
// takes about 12.6 s.
void CWalkWorld::Step()
{
    m_fTime += m_fTimeStep;
    ++m_nFrame;
    m_fBoxX = 400.0f * std::sin(0.5f * m_fTime);
}

// Tests the segment against each surface and keeps the smallest fraction. A miss returns -1 with
// kind 0 and an upward normal; kind 3 marks the sliding box, kind 2 the rest.
float CWalkWorld::Segment(const SVector3& a, const SVector3& b, SVector3* p_pNormal, int32_t* p_pKind) const
{
    float fBest = -1.0f;
    SVector3 vNormal = {0, 1, 0};
    int32_t nKind = 0;
    auto Take = [&](float f, const SVector3& n, int32_t k) {
        // Negative fractions are misses. On a tie the surface tested first stays.
        if (f >= 0.0f && (fBest < 0.0f || f < fBest))
        {
            fBest = f;
            vNormal = n;
            nKind = k;
        }
    };
    // The floor counts when the segment ends strictly below 0, so one that just touches it passes.
    // From height 100 to -100 the fraction is 100 / 200 = 0.5.
    if (a.y >= 0.0f && b.y < 0.0f)
        Take(a.y / (a.y - b.y), {0, 1, 0}, 2);
    for (const SWalkBox& r : m_aBoxes)
    {
        SVector3 n;
        const float f = SegmentBox(a, b, r, &n);
        Take(f, n, 2);
    }
    {
        SVector3 n;
        const float f = SegmentBox(a, b, MovingBox(), &n);
        Take(f, n, 3);
    }
    // The steep face: the region below y = g (x - x0).
    const float f0 = a.y - m_fSlopeGradient * (a.x - m_fSlopeX0), f1 = b.y - m_fSlopeGradient * (b.x - m_fSlopeX0);
    // f0 and f1 are the heights of the two ends above the sloping plane. Going from above to on or
    // under it is a hit, at the fraction where the height reaches 0; f0 - f1 is positive here, so
    // the division holds.
    if (f0 > 0.0f && f1 <= 0.0f)
    {
        const float t = f0 / (f0 - f1);
        const float x = a.x + (b.x - a.x) * t, z = a.z + (b.z - a.z) * t;
        // The plane has no end, so the crossing point must also lie beyond the foot and within the
        // slope's z band.
        if (x >= m_fSlopeX0 && z >= m_fSlopeZ0 && z <= m_fSlopeZ1)
        {
            // Scales (-gradient, 1, 0) to length 1; the normal points up and back towards the
            // foot.
            const float l = std::sqrt(1.0f + m_fSlopeGradient * m_fSlopeGradient);
            Take(t, {-m_fSlopeGradient / l, 1.0f / l, 0.0f}, 2);
        }
    }
    if (p_pNormal != nullptr)
        *p_pNormal = vNormal;
    if (p_pKind != nullptr)
        *p_pKind = fBest >= 0.0f ? nKind : 0;
    return fBest;
}

// Finds the highest surface at or below the point, using the footprint alone. Over the platform, a
// point at height 300 gets its top; one at 299 is under the top and skips it.
SGroundProbe CWalkWorld::Probe(const SVector3& p) const
{
    SGroundProbe g;
    auto Take = [&](float h, float ny, int32_t k, int32_t i) {
        // Surfaces above the point are dropped, and kind 0 means nothing has been taken yet. Equal
        // height counts, so a character standing exactly on a top finds it.
        if (h <= p.y && (g.m_nKind == 0 || h > g.m_fHeight))
        {
            g.m_nKind = k;
            g.m_fHeight = h;
            g.m_fNormalY = ny;
            g.m_nInstance = i;
        }
    };
    Take(0.0f, 1.0f, 2, -1);
    auto Inside = [&](const SWalkBox& b) {
        return p.x >= b.m_vMin.x && p.x <= b.m_vMax.x && p.z >= b.m_vMin.z && p.z <= b.m_vMax.z;
    };
    for (const SWalkBox& b : m_aBoxes)
        if (Inside(b))
            Take(b.m_vMax.y, 1.0f, 2, -1);
    // Carries the instance number, with which the object frame service can be asked where the box
    // is now.
    if (Inside(MovingBox()))
        Take(MovingBox().m_vMax.y, 1.0f, 3, kMovingBoxIndex);
    // The ground rises with the distance from the foot. The normal's y shrinks as the face gets
    // steeper, which lets a caller judge steepness from the probe.
    if (p.x >= m_fSlopeX0 && p.z >= m_fSlopeZ0 && p.z <= m_fSlopeZ1)
        Take(m_fSlopeGradient * (p.x - m_fSlopeX0), 1.0f / std::sqrt(1.0f + m_fSlopeGradient * m_fSlopeGradient), 2,
             -1);
    return g;
}

// Tries the whole move, then x alone, then z alone, and otherwise stays in place. The height is
// corrected last, because it depends on the x and z that were finally allowed.
void CWalkWorld::Slide(SVector3& p_rOut, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fRadius,
                       float p_fLift) const
{
    // The sphere rides lift + 1 above the feet; what it meets stops the
    // move along that axis (it slides along the other one).
    const float h = p_rFrom.y + p_fLift + 1.0f;
    // Casts one segment from the start to the target, lengthened by the radius in the direction of
    // travel. With radius 30, a move from x 360 to 380 reaches x 410 and is stopped by the wall
    // face at 400. A move of no length is clear, which also avoids dividing by 0.
    auto Clear = [&](float x, float z) {
        const float dx = x - p_rFrom.x, dz = z - p_rFrom.z;
        const float l = std::hypot(dx, dz);
        if (l <= 0.0f)
            return true;
        const SVector3 e = {x + dx / l * p_fRadius, h, z + dz / l * p_fRadius};
        return Segment({p_rFrom.x, h, p_rFrom.z}, e, nullptr, nullptr) < 0.0f;
    };
    SVector3 r = p_rTo;
    if (!Clear(p_rTo.x, p_rTo.z))
    {
        // When either single axis would be free, x wins.
        if (Clear(p_rTo.x, p_rFrom.z))
            r.z = p_rFrom.z;
        else if (Clear(p_rFrom.x, p_rTo.z))
            r.x = p_rFrom.x;
        else
            r.x = p_rFrom.x, r.z = p_rFrom.z;
    }
    // Lifted to the ground, never sunk.
    const SGroundProbe g = Probe({r.x, std::max(p_rFrom.y, p_rTo.y) + p_fLift, r.z});
    // The probe starts p_fLift above the higher end, so steps up to that height are climbed.
    // Ground lower than the target leaves the height alone; falling is up to the caller.
    if (g.m_nKind != 0 && g.m_fHeight > r.y)
        r.y = g.m_fHeight;
    p_rOut = r;
}

// Returns the number of waypoints written: 1 for a straight way, 3 for a detour by two corners of
// the wall, 0 when the array is too small.
int32_t CWalkWorld::FindPath(const SVector3& a, const SVector3& b, SVector3* p_pOut, int32_t p_nMax) const
{
    // Checked before the way is known, since a detour writes three entries.
    if (p_nMax < 3)
        return 0;
    // Does the straight way cross the wall's footprint (with a margin)?
    const float fMargin = 100.0f;
    // The test below runs flat at y 0, so the huge y range takes height out of it. The widened
    // footprint spans x 300 to 700 and z -400 to 400.
    const SWalkBox w = {{m_Wall.m_vMin.x - fMargin, -1e6f, m_Wall.m_vMin.z - fMargin},
                        {m_Wall.m_vMax.x + fMargin, 1e6f, m_Wall.m_vMax.z + fMargin}};
    // A negative result also covers a start inside the widened footprint, which then gets the
    // direct way.
    if (SegmentBox({a.x, 0, a.z}, {b.x, 0, b.z}, w, nullptr) < 0.0f)
    {
        p_pOut[0] = b;
        return 1;
    }
    // The corners lie 150 out, 50 beyond the margin, so the leg along the wall stays clear of the
    // widened footprint. They are x 250 and 750, z -450 and 450.
    const float x0 = m_Wall.m_vMin.x - 150.0f, x1 = m_Wall.m_vMax.x + 150.0f;
    const float zLow = m_Wall.m_vMin.z - 150.0f, zHigh = m_Wall.m_vMax.z + 150.0f;
    // Puts the corner on the start's side first, so the two waypoints come in walking order.
    const bool bEast = b.x > a.x;
    auto Length = [&](float z) {
        const SVector3 c0 = {bEast ? x0 : x1, 0, z}, c1 = {bEast ? x1 : x0, 0, z};
        return GroundDistance(a, c0) + GroundDistance(c0, c1) + GroundDistance(c1, b);
    };
    // The shorter side wins and a tie goes to the low one. From (-300, 0) to (1000, 0) both are
    // equal, so the way runs by (250, -450) and (750, -450).
    const float z = Length(zLow) <= Length(zHigh) ? zLow : zHigh;
    p_pOut[0] = {bEast ? x0 : x1, 0, z};
    p_pOut[1] = {bEast ? x1 : x0, 0, z};
    p_pOut[2] = b;
    return 3;
}

// The functions hold a pointer to this world, so it must stay in place and outlive their use.
// Installing overwrites the earlier entries; a scenario that wants its own answer for one of them
// must set it afterwards.
void CWalkWorld::Install()
{
    SCharacterServices& s = GetCharacterServices();
    s.m_fnSegmentBlocked = [this](const SVector3& a, const SVector3& b) { return Segment(a, b, nullptr, nullptr) >= 0.0f; };
    // On a miss this returns 0 and leaves the point untouched, but the normal is still written, as
    // straight up.
    s.m_fnSegmentHit = [this](const SVector3& a, const SVector3& b, SVector3* p_pPoint, SVector3* p_pNormal) {
        int32_t nKind = 0;
        const float f = Segment(a, b, p_pNormal, &nKind);
        if (f >= 0.0f && p_pPoint != nullptr)
            *p_pPoint = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
        return nKind;
    };
    s.m_fnProbeGround = [this](const SVector3& p) { return Probe(p); };
    s.m_fnLastGroundHit = [] { return SGroundHit{2, 0}; };
    s.m_fnSlideAlongGround = [this](SVector3& o, const SVector3& a, const SVector3& b, float r, float l, float, bool) {
        Slide(o, a, b, r, l);
    };
    s.m_fnFindPath = [this](const SVector3& a, const SVector3& b, SVector3* p_pOut, int32_t p_nMax) {
        return FindPath(a, b, p_pOut, p_nMax);
    };
    s.m_fnIsHostOrOffline = [] { return true; };
    s.m_fnGamePaused = [] { return false; };
    s.m_fnNearPlayersCentre = [](const SVector3&) { return true; };
    s.m_fnFrameNumber = [this] { return m_nFrame; };
    s.m_fnNow = [this] { return m_fTime; };
    s.m_fnFrameTime = [this] { return m_fTimeStep; };
    // Gives a frame for the sliding box alone and false for other indices. The origin lies at the
    // box's base, height 0, not on its top.
    ObjectFrameService() = [this](int32_t p_nIndex, int32_t, SObjectFrame* p_pFrame) {
        if (p_nIndex != kMovingBoxIndex)
            return false;
        *p_pFrame = SObjectFrame();
        p_pFrame->m_vOrigin = {m_fBoxX, 0.0f, 3000.0f};
        return true;
    };
}

// ---- NPC ----

CSandboxNpc::CSandboxNpc(const char* p_szName, const SVector3& p_rPosition) : m_sName(p_szName)
{
    m_nClassCode = MakeGameClassCode(3, 10);
    m_vPosition = p_rPosition;
    // The low 16 bits come from the registry index, so index 5 gives 0x02000005. The mask keeps a
    // large index out of the upper bits.
    m_nId = 0x02000000u | static_cast<uint32_t>(GetRegistryIndex() & 0xFFFF);
    Init();
    Restart();
    ReturnToWorld();
    // The sandbox's NPCs walk at a brisk pace.
    m_Tuning.m_fWalkSpeed = 300.0f;
    m_bInActiveList = true;
    // The follower's Update takes no NPC, so it works on the one bound here. The NPC must
    // therefore keep its address.
    m_Follower.Bind(this);
}

// ---- Walk ----

SWalkTrace RunWalkScenario(FILE* p_pOut)
{
    SWalkTrace t;
    SetSandboxTuning();
    ResetCharacterLists();
    // Declared before the NPCs, so it is destroyed after them.
    auto pWorld = std::make_unique<CWalkWorld>();
    pWorld->Install();

    // The spline walker: a square loop with a 1 s wait at its third vertex.
    SNpcPath oLoop;
    oLoop.m_avVertices = {{-3000, 0, -3000}, {-2000, 0, -3000}, {-2000, 0, -2000}, {-3000, 0, -2000}};
    oLoop.m_aRecords.resize(4);
    oLoop.m_aRecords[2] = {true, 1.0f};
    CSandboxNpc oSpline("spline", oLoop.m_avVertices[0]);
    // The way gets the address of oLoop, which is declared before the walker and so outlives it.
    oSpline.m_pSplineWay->SetPath(&oLoop);
    oSpline.SetWay(oSpline.m_pSplineWay.get());
    const SVector3 vWait = oLoop.m_avVertices[2];

    // The follower: from the platform round the wall to B, then up the slope.
    CSandboxNpc oFollower("follower", {-300, 300, 0});
    oFollower.SetMoveDirection({1, 0, 0});
    const SVector3 vB = {1000, 0, 0};
    const SVector3 vTop = {1800, 643, 0};
    // Goes through the installed service, as the NPC code would. The wall lies across the way, so
    // three waypoints come back; 100 is the room offered in m_avPath.
    int32_t n = GetCharacterServices().m_fnFindPath(oFollower.m_vPosition, vB, oFollower.m_avPath, 100);
    oFollower.m_Follower.Start(oFollower.m_avPath, n, oFollower.GetWantedSpeed(), 0, false, -1, true, false);
    std::snprintf(g_szLine, sizeof g_szLine, "follower path: %d waypoints, first (%.0f, %.0f)", n,
                  oFollower.m_avPath[0].x, oFollower.m_avPath[0].z);
    Emit(p_pOut, t.m_asLines);
    bool bSecondLeg = false;
    int32_t nSearchesBefore = 0;
    t.m_fSlopeFootX = pWorld->m_fSlopeX0;

    // The rider on the moving box.
    CSandboxNpc oRider("rider", {0, 100, 3000});
    // The rider gets no walking update. The loop runs its ground probe and its registration, so
    // m_fRiderGap shows how well it is carried along.
    CNpcGroundProbe oProbe;
    oProbe.Bind(&oRider);
    const float fBoxStart = pWorld->m_fBoxX;
    float fBoxMin = fBoxStart, fBoxMax = fBoxStart;

    // Last frame's flags. Comparing them with the current ones records each wait, fall and landing
    // once, at its change, instead of on every frame.
    bool bWasWaiting = false, bWasFalling = false, bWasLanding = false;
    float fFallFrom = 0.0f, fLandingStart = 0.0f;
    int32_t nLastIndex = oSpline.m_pSplineWay->m_nIndex;
    for (int32_t nFrame = 0; nFrame < 60 * 40; ++nFrame)
    {
        // The world moves first, so that the NPCs see this frame's clock and box position.
        pWorld->Step();
        SwapCharacterFrameLists();
        oSpline.Update();
        // The follower is driven directly, without the NPC's own Update, so the frame time has to
        // be set by hand.
        oFollower.m_fFrameTime = pWorld->m_fTimeStep;
        oFollower.m_Follower.Update();
        oFollower.RegisterActive();
        oProbe.Update();
        oRider.RegisterActive();
        fBoxMin = std::min(fBoxMin, pWorld->m_fBoxX);
        fBoxMax = std::max(fBoxMax, pWorld->m_fBoxX);
        // The rider starts at the box's centre line, so its distance from m_fBoxX is how far it
        // has slipped. The largest value over the run is kept.
        t.m_fRiderGap = std::max(t.m_fRiderGap, std::fabs(oRider.m_vPosition.x - pWorld->m_fBoxX));

        const float fNow = pWorld->m_fTime;
        CWaySpline& rWay = *oSpline.m_pSplineWay;
        const bool bWaiting = rWay.m_fWaitTime > 0.0f;
        if (bWaiting && !bWasWaiting)
        {
            t.m_afWaitStarts.push_back(fNow);
            std::snprintf(g_szLine, sizeof g_szLine, "%6.2f spline waits %.1f s at (%.0f, %.0f)", fNow, rWay.m_fWaitTime,
                          oSpline.m_vPosition.x, oSpline.m_vPosition.z);
            Emit(p_pOut, t.m_asLines);
        }
        bWasWaiting = bWaiting;
        // Looks at the moving walker within 30 units of the waiting vertex. Speed 0 is left out,
        // or the stop itself would be the minimum and hide the slowing down.
        if (!bWaiting && GroundDistance(oSpline.m_vPosition, vWait) < 30.0f && rWay.m_fSpeed > 0.0f)
            t.m_fSlowestNearWait = std::min(t.m_fSlowestNearWait, rWay.m_fSpeed);
        // A lap is counted when the index goes from 0 to 1 between two frames.
        if (rWay.m_nIndex == 1 && nLastIndex == 0)
            ++t.m_nSplineLaps;
        nLastIndex = rWay.m_nIndex;

        CPathFollower& f = oFollower.m_Follower;
        if (f.m_bFalling && !bWasFalling)
        {
            fFallFrom = f.m_fFallStartHeight;
            std::snprintf(g_szLine, sizeof g_szLine, "%6.2f follower falls from %.0f at x %.0f", fNow, fFallFrom,
                          oFollower.m_vPosition.x);
            Emit(p_pOut, t.m_asLines);
        }
        if (!f.m_bFalling && bWasFalling)
        {
            t.m_bFell = true;
            // Start height minus the height now: from the platform at 300 to the floor this is
            // 300. The largest fall is kept.
            t.m_fFallHeight = std::max(t.m_fFallHeight, fFallFrom - oFollower.m_vPosition.y);
        }
        if (f.m_bLanding && !bWasLanding)
            fLandingStart = fNow;
        if (!f.m_bLanding && bWasLanding)
        {
            // Measured from the first frame with the flag to the first without it, so it is exact
            // to one frame.
            t.m_fLandingPause = fNow - fLandingStart;
            std::snprintf(g_szLine, sizeof g_szLine, "%6.2f follower landing pause %.2f s", fNow, t.m_fLandingPause);
            Emit(p_pOut, t.m_asLines);
        }
        bWasFalling = f.m_bFalling;
        bWasLanding = f.m_bLanding;
        if (oFollower.m_vPosition.x > 700.0f)
            t.m_bPassedWall = true;
        // The first stop ends the first leg wherever it happens; m_bReachedB tells whether that
        // was within 60 units of B.
        if (!bSecondLeg && f.IsStopped())
        {
            t.m_bReachedB = GroundDistance(oFollower.m_vPosition, vB) < 60.0f;
            t.m_nShortcuts = f.m_nShortcuts;
            std::snprintf(g_szLine, sizeof g_szLine, "%6.2f follower reached (%.0f, %.0f) with %d shortcut(s); on to the slope",
                          fNow, oFollower.m_vPosition.x, oFollower.m_vPosition.z, f.m_nShortcuts);
            Emit(p_pOut, t.m_asLines);
            n = GetCharacterServices().m_fnFindPath(oFollower.m_vPosition, vTop, oFollower.m_avPath, 100);
            f.Start(oFollower.m_avPath, n, oFollower.GetWantedSpeed(), 0, false, -1, true, false);
            bSecondLeg = true;
            // Read after Start, so the later difference counts searches made while following the
            // second leg.
            nSearchesBefore = f.m_nSearches;
        }
        else if (bSecondLeg && !t.m_bSlopeGivenUp && f.IsStopped() && oFollower.m_nUnreachableCount > 0)
        {
            // Latches the first time, so the time and the search count stay those of the first
            // give-up.
            t.m_bSlopeGivenUp = true;
            t.m_fGiveUpTime = fNow;
            t.m_nSlopeSearches = f.m_nSearches - nSearchesBefore;
            std::snprintf(g_szLine, sizeof g_szLine,
                          "%6.2f follower gives up on (%.0f, %.0f) at x %.0f after %d search(es); its NPC is told", fNow,
                          oFollower.m_vUnreachableDestination.x, oFollower.m_vUnreachableDestination.z,
                          oFollower.m_vPosition.x, t.m_nSlopeSearches);
            Emit(p_pOut, t.m_asLines);
        }
        if (nFrame % 12 == 0)
        {
            std::snprintf(g_szLine, sizeof g_szLine,
                          "%6.2f spline (%7.1f %6.1f %7.1f) v %5.1f | follower (%7.1f %6.1f %7.1f) wp %d%s%s | rider x %7.1f box x "
                          "%7.1f",
                          fNow, oSpline.m_vPosition.x, oSpline.m_vPosition.y, oSpline.m_vPosition.z, rWay.m_fSpeed,
                          oFollower.m_vPosition.x, oFollower.m_vPosition.y, oFollower.m_vPosition.z, f.m_nIndex,
                          f.m_bFalling ? " falling" : "", f.m_bLanding ? " landing" : "", oRider.m_vPosition.x,
                          pWorld->m_fBoxX);
            Emit(p_pOut, t.m_asLines);
        }
    }
    t.m_fStopX = oFollower.m_vPosition.x;
    // Without a give-up, the searches made up to the end are reported.
    if (!t.m_bSlopeGivenUp)
        t.m_nSlopeSearches = oFollower.m_Follower.m_nSearches - nSearchesBefore;
    t.m_fBoxTravel = fBoxMax - fBoxMin;
    std::snprintf(g_szLine, sizeof g_szLine,
                  "end: spline laps %d, slowest near the wait %.1f; follower stopped at x %.1f (slope foot %.0f); rider "
                  "gap %.2f over %.0f of box travel",
                  t.m_nSplineLaps, t.m_fSlowestNearWait, t.m_fStopX, t.m_fSlopeFootX, t.m_fRiderGap, t.m_fBoxTravel);
    Emit(p_pOut, t.m_asLines);
    // This function captured the world, which goes away on return, so it is replaced first.
    ObjectFrameService() = [](int32_t, int32_t, SObjectFrame*) { return false; };
    ResetCharacterServices();
    return t;
}

// ---- Replica ----

SReplicaTrace RunReplicaScenario(FILE* p_pOut)
{
    SReplicaTrace t;
    SetSandboxTuning();
    ResetCharacterLists();
    auto pWorld = std::make_unique<CWalkWorld>();
    pWorld->Install();
    bool bHostSide = true;
    // One process plays both ends, and this flag says whose turn it is. It is captured by
    // reference and must be set after Install, which puts in a constant true.
    GetCharacterServices().m_fnIsHostOrOffline = [&bHostSide] { return bHostSide; };

    SNpcPath oLine;
    oLine.m_avVertices = {{-3000, 0, 2000}, {-1000, 0, 2000}, {-1000, 0, 1000}, {-3000, 0, 1000}};
    oLine.m_aRecords.resize(4);
    CSandboxNpc oHost("host", oLine.m_avVertices[0]);
    oHost.m_pSplineWay->SetPath(&oLine);
    oHost.SetWay(oHost.m_pSplineWay.get());
    // Starts about 6700 units from the host and out of play, so the first record has to produce a
    // jump well over the 400 threshold below.
    CSandboxNpc oReplica("replica", {0, 0, -4000});
    oReplica.RemoveFromWorld();
    // The counter is shared and may already hold refusals, so the scenario reports the difference.
    const uint32_t nRefusedBefore = GetRefusedNpcStateCount();

    bool bFirst = true;
    SVector3 vHostBefore = oHost.m_vPosition;
    for (int32_t nFrame = 0; nFrame < 240; ++nFrame)
    {
        pWorld->Step();
        if (nFrame == 120)
            oHost.RemoveFromWorld();
        if (nFrame == 150)
        {
            // Moved while still hidden, so the replica should show up at the new place and not
            // walk there.
            oHost.SetPosition({-2000, 0, 1500}, false);
            oHost.ReturnToWorld();
        }
        bHostSide = true;
        oHost.Update();
        const float fStep = GroundDistance(vHostBefore, oHost.m_vPosition);
        vHostBefore = oHost.m_vPosition;
        // Position and visibility before the record is read; the checks below compare against
        // them.
        const SVector3 vBefore = oReplica.m_vPosition;
        const bool bWasOut = oReplica.m_bOutOfPlay;
        if (oHost.HasDataToSend())
        {
            CBytesOut oOut;
            oHost.WriteFields(oOut, false);
            CBytesIn oIn(oOut.m_aBytes);
            // The record is written as host and read as replica, so the flag changes between the
            // two.
            bHostSide = false;
            oReplica.ReadFields(oIn, pWorld->m_fTime, bFirst);
            ++t.m_nRecords;
        }
        ++t.m_nFrames;
        // At 300 units per second, a frame of 1/60 s covers 5 units, so a change above 400 is a
        // jump and not a walk.
        const bool bTeleported = GroundDistance(vBefore, oReplica.m_vPosition) > 400.0f;
        if (bFirst && bTeleported)
            t.m_bFirstUpdateTeleported = true;
        // Checks visibility alone: the replica must go out of play in the same frame as the host.
        if (nFrame == 120 && oReplica.m_bOutOfPlay && !bWasOut)
            t.m_bHideTeleported = true;
        if (nFrame == 150 && !oReplica.m_bOutOfPlay && bWasOut &&
            GroundDistance(oReplica.m_vPosition, oHost.m_vPosition) < 1.0f)
            t.m_bShowTeleported = true;
        // Cleared after frame 0 even if no record was sent in it.
        bFirst = false;
        bHostSide = false;
        oReplica.Update();
        const float fGap = GroundDistance(oHost.m_vPosition, oReplica.m_vPosition);
        // Leaves out the first frames and the stretch from 118 to 160 around hiding and showing,
        // where a large gap is expected.
        if ((nFrame > 10 && nFrame < 118) || nFrame > 160)
        {
            t.m_fLargestGapAfterStart = std::max(t.m_fLargestGapAfterStart, fGap);
            t.m_fLargestStep = std::max(t.m_fLargestStep, fStep);
        }
        if (nFrame % 6 == 0 || nFrame == 120 || nFrame == 150)
        {
            std::snprintf(g_szLine, sizeof g_szLine,
                          "%6.3f host (%8.2f %8.2f)%s replica (%8.2f %8.2f)%s gap %6.2f step %5.2f%s", pWorld->m_fTime,
                          oHost.m_vPosition.x, oHost.m_vPosition.z, oHost.m_bOutOfPlay ? " hidden" : "",
                          oReplica.m_vPosition.x, oReplica.m_vPosition.z, oReplica.m_bOutOfPlay ? " hidden" : "", fGap,
                          fStep, bTeleported ? " teleported" : "");
            Emit(p_pOut, t.m_asLines);
        }
    }
    // A tampered state: a non-finite position is refused and counted.
    {
        CBytesOut oOut;
        oHost.WriteFields(oOut, false);
        const float fNan = std::nanf("");
        // Overwrites the four bytes at offset 16, which must be where WriteFields puts x. A change
        // in the field order or sizes has to be followed here.
        std::memcpy(oOut.m_aBytes.data() + 16, &fNan, 4);
        CBytesIn oIn(oOut.m_aBytes);
        const SVector3 vBefore = oReplica.m_vPosition;
        const bool bRead = oReplica.ReadFields(oIn, pWorld->m_fTime, false);
        // A NaN position would make the distance NaN, which does not equal 0, so it would be
        // printed as moved.
        std::snprintf(g_szLine, sizeof g_szLine, "tampered state (NaN x): %s, replica %s", bRead ? "applied" : "refused",
                      GroundDistance(vBefore, oReplica.m_vPosition) == 0.0f ? "unchanged" : "moved");
        Emit(p_pOut, t.m_asLines);
    }
    t.m_nRefused = GetRefusedNpcStateCount() - nRefusedBefore;
    std::snprintf(g_szLine, sizeof g_szLine,
                  "end: largest gap %.2f, largest host step %.2f; first update %s, hide %s, show %s; refused %u; "
                  "%d records in %d frames", t.m_fLargestGapAfterStart,
                  t.m_fLargestStep, t.m_bFirstUpdateTeleported ? "teleported" : "moved", t.m_bHideTeleported ? "hid" : "-",
                  t.m_bShowTeleported ? "teleported" : "-", t.m_nRefused, t.m_nRecords, t.m_nFrames);
    Emit(p_pOut, t.m_asLines);
    ResetCharacterServices();
    return t;
}

// ---- Crowd benchmark ----

CCrowdBench::CCrowdBench(int32_t p_nNpcs) : m_pWorld(std::make_unique<CWalkWorld>())
{
    // The path search and the clock must be in place before the NPCs are made and driven.
    SetSandboxTuning();
    ResetCharacterLists();
    m_pWorld->Install();
    for (int32_t i = 0; i < p_nNpcs; ++i)
    {
        // A crowd east of the wall; each walks round it to the west side and back.
        const float x = 750.0f + 35.0f * static_cast<float>(i % 20);
        // Rows of 20, 35 apart in x and 60 apart in z. NPC 25 stands at x 750 + 35 * 5 = 925, z
        // -300 + 60 = -240.
        const float z = -300.0f + 60.0f * static_cast<float>(i / 20);
        // Held by pointer, so growing the vector doesn't move an NPC away from the address its
        // follower was bound to.
        m_apNpcs.push_back(std::make_unique<CSandboxNpc>("crowd", SVector3{x, 0, z}));
    }
}

// The body runs before the members are destroyed, so the services are reset while the world still
// exists.
CCrowdBench::~CCrowdBench() { ResetCharacterServices(); }

void CCrowdBench::Frame()
{
    m_pWorld->Step();
    SwapCharacterFrameLists();
    for (size_t i = 0; i < m_apNpcs.size(); ++i)
    {
        CSandboxNpc& r = *m_apNpcs[i];
        r.m_fFrameTime = m_pWorld->m_fTimeStep;
        // A stopped follower gets its new path before its Update, so it loses no frame between two
        // trips.
        if (r.m_Follower.IsStopped())
        {
            // Back and forth across the wall.
            const bool bEast = r.m_vPosition.x < 500.0f;
            // x 500 is the middle of the wall, so the target is on the other side. The z values
            // spread the targets in steps of 6 and repeat after 100 NPCs: NPC 25 heads for z -150.
            const SVector3 vTo = {bEast ? 1200.0f : 150.0f, 0.0f, -300.0f + 6.0f * static_cast<float>(i % 100)};
            const int32_t n = GetCharacterServices().m_fnFindPath(r.m_vPosition, vTo, r.m_avPath, 100);
            r.m_Follower.Start(r.m_avPath, n, r.GetWantedSpeed(), 0, false, -1, true, false);
        }
        r.m_Follower.Update();
        r.RegisterActive();
    }
}

int32_t CCrowdBench::Following() const
{
    int32_t n = 0;
    for (const auto& p : m_apNpcs)
        n += p->m_Follower.IsFollowing() ? 1 : 0;
    return n;
}

} // namespace NpcSandbox
