/*
 * Simulates and draws rain as falling streaks around the players and splashes on the ground.
 * PrepareDraw fixes the frame's counts, centre and buffers, then the simulation and vertex
 * building run as jobs, or at once when there is no job manager. SubmitDraw turns the finished
 * arrays into batches, so it has to come after those jobs are done. The rain object owns the
 * splash map, whose ground grid is probed once when it is built. Rain strength comes from the
 * weather, and without weather nothing falls.
 */
#include "fx/rain_fx.h"

#include <algorithm>
#include <cmath>

#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/Rain/rain_techniques.h"
#include "fx/day_night_clock.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/weather.h"
#include "platform/angles.h"
#include "platform/job_manager.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/collision.h"

// Both globals are set by the constructors and cleared by the destructors.
CFxRain* g_pFxRain = nullptr;
CRainSplashMap* g_pRainSplashMap = nullptr;

namespace
{
SRainHooks s_Hooks;

float U()
{
    return RandomUnit();
}

// Colour channels are rounded and clamped, so 23.1, 29.7 and 38.4 with alpha 0x46 pack to
// 0x46171E26. The alpha is shifted in as it is and must fit a byte.
uint32_t Argb(uint32_t a, float r, float g, float b)
{
    auto C = [](float f) { return uint32_t(std::clamp(std::lround(f), 0L, 255L)); };
    return (a << 24) | (C(r) << 16) | (C(g) << 8) | C(b);
}

float NightFactorCentred()
{
    return g_pDayNightClock != nullptr ? g_pDayNightClock->GetNightFactorCentred(1.0f) : 0.0f;
}

// One pair per vertex, in the order P0, P1, P2, P0, P2, P3 that both quad builders use.
const float kQuadUV[12] = {0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0};

// Arrays grow but never shrink, so readers must go by the vertex count and not by the array size.
void Reserve(SRainVertexArrays& a, int32_t n)
{
    if (int32_t(a.m_aPositions.size()) < n)
    {
        a.m_aPositions.resize(size_t(n));
        a.m_anColors.resize(size_t(n));
        a.m_afUV.resize(size_t(n) * 2);
    }
    a.m_nVertexCount = n;
}

// The job holds a bare pointer, so the object must outlive it.
void RainDropsJob(void* p_pContext, SJob*)
{
    static_cast<CFxRain*>(p_pContext)->Simulate();
}

void RainSplashJob(void* p_pContext, SJob*)
{
    static_cast<CRainSplashMap*>(p_pContext)->BuildVertices();
}

float RainAmount()
{
    return g_pFxMeteo != nullptr ? g_pFxMeteo->m_fRain : 0.0f;
}

// Truncation toward zero to a multiple of the tile size.
float TileFloor(float f)
{
    // In tile units 2.7 gives 2 and -0.4 gives 0, not -1.
    return std::trunc(f / kRainTileSize) * kRainTileSize;
}

int32_t DefaultProbe(const SVector3& p_rFrom, float* p_pHeight, float* p_pNormalY)
{
    // Results arrive in a global, cleared first so that values from an earlier probe do not carry
    // over.
    ResetCollisionResult();
    ProbeGround(p_rFrom, -1);
    *p_pHeight = g_CollisionResult.m_fGroundHeight;
    *p_pNormalY = g_CollisionResult.m_vNormal.y;
    return g_CollisionResult.m_nKind;
}

// Six vertices of a vertex-coloured quad (two triangles) into an effect item.
// Interleaves a vertex set for its draws.
void Interleave(const SRainVertexArrays& a, std::vector<SFxDrawVertex>& p_rOut)
{
    // A negative count would become a huge size_t.
    const size_t n = size_t(std::max(a.m_nVertexCount, 0));
    p_rOut.resize(n);
    for (size_t v = 0; v < n; ++v)
    {
        SFxDrawVertex& o = p_rOut[v];
        o.m_fX = a.m_aPositions[v].x;
        o.m_fY = a.m_aPositions[v].y;
        o.m_fZ = a.m_aPositions[v].z;
        o.m_nColor = a.m_anColors[v];
        o.m_fU = a.m_afUV[v * 2];
        o.m_fV = a.m_afUV[v * 2 + 1];
    }
}

void SetReference(SFxBatch& p_rBatch, int32_t p_nDraw, const SVector3& p_rAt)
{
    p_rBatch.m_aafReference[p_nDraw][0] = p_rAt.x;
    p_rBatch.m_aafReference[p_nDraw][1] = p_rAt.y;
    p_rBatch.m_aafReference[p_nDraw][2] = p_rAt.z;
}

// The splashes draw through the "PositionColorTex" material type's chain.
int32_t SplashTechnique(SarvelEngine::SMaterialRenderContext* p_pContext)
{
    // Looked up once, at the first splash draw, and kept. An unknown type draws nothing.
    static const SarvelEngine::PFN_MaterialRender s_pfnChain =
        SarvelEngine::FindMaterialType("PositionColorTex", g_GameMaterialTypes);
    return s_pfnChain != nullptr ? s_pfnChain(p_pContext) : e_Technique_NoPass;
}
} // namespace

SRainHooks& GetRainHooks()
{
    return s_Hooks;
}

// --- drops and wind ----------------------------------------------------------

void SRainDrop::Init()
{
    // Coordinates are relative to a tile's origin, within a box of 1500 units centred on it.
    m_vPoint = {1500.0f * U() - 750.0f, 1500.0f * U() - 750.0f, 1500.0f * U() - 750.0f};
    m_vSpawn = m_vPoint;
}

// Drops fall at 800 units per second plus the wind. One that reaches -760 reappears at 740,
// keeping the overshoot, and takes back its spawn x and z so that wind drift does not add up from
// fall to fall.
void SRainDrop::Move(const SVector3& w)
{
    m_vPoint.x += g_fFxTimeStep * w.x;
    m_vPoint.y += g_fFxTimeStep * (w.y - 800.0f);
    m_vPoint.z += g_fFxTimeStep * w.z;
    if (m_vPoint.y < -750.0f)
    {
        m_vPoint.x = m_vSpawn.x;
        m_vPoint.z = m_vSpawn.z;
        m_vPoint.y += 1500.0f;
    }
}

// Starts at rest on a random value, part of the way through its first wait.
void SWindWalker::Init(float p_fMin, float p_fMax, float p_fWait, float p_fMoveMin, float p_fMoveMax, bool p_bAngular)
{
    m_fMin = p_fMin;
    m_fMax = p_fMax;
    m_fWait = p_fWait;
    m_fMoveMin = p_fMoveMin;
    m_fMoveMax = p_fMoveMax;
    m_bAngular = p_bAngular ? 1 : 0;
    m_fValue = p_fMin + U() * (p_fMax - p_fMin);
    m_fTimer = U() * p_fWait;
    m_nState = 0;
}

// Alternates between resting (state 0) and moving to a random target (state 1). Moving from 100 to
// 300, a quarter of the way through the duration gives 150.
void SWindWalker::Update()
{
    m_fTimer += g_fFxTimeStep;
    if (m_nState == 0)
    {
        if (m_fWait <= m_fTimer)
        {
            m_nState = 1;
            m_fTimer = 0.0f;
            m_fMoveDuration = m_fMoveMin + U() * (m_fMoveMax - m_fMoveMin);
            m_fStart = m_fValue;
            m_fTarget = m_fMin + U() * (m_fMax - m_fMin);
        }
        return;
    }
    // Lands exactly on the target. A duration of 0 also ends here, before the division below.
    if (m_fTimer >= m_fMoveDuration)
    {
        m_fValue = m_fTarget;
        m_nState = 0;
        m_fTimer = 0.0f;
        return;
    }
    const float t = m_fTimer / m_fMoveDuration;
    // Angles need their own interpolation because their values wrap around at a full turn.
    m_fValue = m_bAngular != 0 ? InterpolateAngle(m_fStart, m_fTarget, t) : m_fStart + (m_fTarget - m_fStart) * t;
}

// --- rain --------------------------------------------------------------------

CFxRain::CFxRain()
{
    g_pFxRain = this;
    // Every drop is placed, however weak the rain, since PrepareDraw may ask for more of them
    // later.
    for (SRainDrop& d : m_aDrops)
        d.Init();
    // Speed rests 0.7 s and then changes over 0.5 to 2 s; the heading, in radians, rests longer
    // and turns more slowly.
    m_SpeedWalker.Init(0.0f, 500.0f, 0.7f, 0.5f, 2.0f, false);
    m_AngleWalker.Init(0.0f, 6.28f, 3.0f, 2.0f, 5.0f, true);
    for (SVector3& v : m_avTileOrigins)
        v = {0, 0, 0};
    m_pSplashMap = new CRainSplashMap();
}

CFxRain::~CFxRain()
{
    if (g_pFxRain == this)
        g_pFxRain = nullptr;
    delete m_pSplashMap;
}

void CFxRain::PrintWind() const
{
    AddDebugText("WIND : Speed %f, Angle %f, Water level %f", m_SpeedWalker.m_fValue, m_AngleWalker.m_fValue,
                 m_fWaterLevelShown);
}

void CFxRain::UpdateWind()
{
    m_SpeedWalker.Update();
    m_AngleWalker.Update();
    SVector3 d;
    DirectionFromHeading(d, m_AngleWalker.m_fValue);
    // The added 100 keeps some wind at all times: the strength runs from 100 to 600.
    const float s = m_SpeedWalker.m_fValue + 100.0f;
    m_vWind = {d.x * s, d.y * s, d.z * s};
}

void CFxRain::PrepareDraw()
{
    // Cleared first, so an early return leaves SubmitDraw with nothing to draw.
    m_bPrepared = false;
    if (m_bActive == 0 || m_bSplashesActive == 0)
        return;
    const float fRain = RainAmount();
    // Rain of 0.5 shows half of the drops. A count of 0 ends the preparation, for the splashes as
    // well.
    m_nDropCount = int32_t(std::trunc(std::clamp(fRain, 0.0f, 1.0f) * float(kRainDropCount)));
    if (m_nDropCount < 1)
        return;
    const SVector3 C = EnvPlayersCentre();
    // Only x and z snap to tiles; the height follows the players' centre directly.
    m_vTileOrigin = {TileFloor(C.x), C.y, TileFloor(C.z)};
    m_avTileOrigins[0] = m_vTileOrigin;
    // Copied so that the job does not read the view basis itself.
    m_vRightAxis = g_aFxViewBasis[0].m_aRows[0];
    // Buffers are sized before the jobs start; the builders ask for the same count again and so do
    // not reallocate.
    Reserve(m_Arrays, m_nDropCount * 6);
    if (m_pSplashMap != nullptr)
        m_pSplashMap->PrepareDraw(fRain);
    CJobManager* pJobs = g_pJobManager;
    if (pJobs != nullptr)
    {
        if (m_pSplashMap != nullptr)
            pJobs->AddJob(&RainSplashJob, m_pSplashMap, 0, 0, "Fx Rain Splash");
        pJobs->AddJob(&RainDropsJob, this, 0, 0, "Fx Rain");
    }
    else
    {
        if (m_pSplashMap != nullptr)
            m_pSplashMap->BuildVertices();
        Simulate();
    }
    // Means the work has been handed out, not that queued jobs have finished.
    m_bPrepared = true;
}

void CFxRain::Simulate()
{
    UpdateWind();
    if (m_nDropCount < 1)
        return;
    // All drops move, including those not drawn, so stronger rain brings in drops that are already
    // spread out.
    for (SRainDrop& d : m_aDrops)
        d.Move(m_vWind);
    BuildDropVertices();
    // Slot 0 holds the centre tile, set in PrepareDraw; the eight neighbours fill slots 1 to 8.
    int32_t k = 1;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
        {
            if (i == 0 && j == 0)
                continue;
            m_avTileOrigins[k++] = {m_vTileOrigin.x + kRainTileSize * float(i), m_vTileOrigin.y,
                                    m_vTileOrigin.z + kRainTileSize * float(j)};
        }
}

void CFxRain::BuildDropVertices()
{
    // The same velocity as in Move, so that streaks point along their path.
    SVector3 d = {m_vWind.x, m_vWind.y - 800.0f, m_vWind.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l > 0.0f)
        d = {d.x / l, d.y / l, d.z / l};
    const SVector3 R = m_vRightAxis;
    // A night factor of 0 gives 0.3 and a factor of 1 gives 0.1, making the drops darker.
    const float g = 0.3f - 0.2f * NightFactorCentred();
    const uint32_t c = Argb(0x46, 77.0f * g, 99.0f * g, 128.0f * g);
    const int32_t n = std::min(m_nDropCount, kRainDropCount);
    Reserve(m_Arrays, n * 6);
    for (int32_t i = 0; i < n; ++i)
    {
        const SVector3 p = m_aDrops[i].m_vPoint;
        // The streak starts 15 units behind the drop and is 30 long, which centres it on the drop.
        // The right axis gives it a width of 10.
        const SVector3 A = {p.x - 15.0f * d.x, p.y - 15.0f * d.y, p.z - 15.0f * d.z};
        const SVector3 P0 = {A.x + 5 * R.x, A.y + 5 * R.y, A.z + 5 * R.z};
        const SVector3 P1 = {A.x - 5 * R.x, A.y - 5 * R.y, A.z - 5 * R.z};
        const SVector3 P2 = {A.x + 30 * d.x - 5 * R.x, A.y + 30 * d.y - 5 * R.y, A.z + 30 * d.z - 5 * R.z};
        const SVector3 P3 = {A.x + 30 * d.x + 5 * R.x, A.y + 30 * d.y + 5 * R.y, A.z + 30 * d.z + 5 * R.z};
        const SVector3 aV[6] = {P0, P1, P2, P0, P2, P3};
        for (int v = 0; v < 6; ++v)
        {
            const size_t o = size_t(i) * 6 + size_t(v);
            m_Arrays.m_aPositions[o] = aV[v];
            m_Arrays.m_anColors[o] = c;
            m_Arrays.m_afUV[o * 2] = kQuadUV[v * 2];
            m_Arrays.m_afUV[o * 2 + 1] = kQuadUV[v * 2 + 1];
        }
    }
}

void CFxRain::SubmitDraw()
{
    if (!m_bPrepared)
        return;
    // One preparation serves one submission.
    m_bPrepared = false;
    // One vertex set drawn over each of the nine tiles by the drop technique,
    // which moves it to the tile's origin; all sort at the centre tile's
    // place ahead of view 0.
    const SVector3 F = g_aFxViewBasis[0].m_aRows[2];
    const SVector3 Ref = {m_vTileOrigin.x + F.x * 2000.0f, m_vTileOrigin.y + F.y * 2000.0f,
                          m_vTileOrigin.z + F.z * 2000.0f};
    if (m_Arrays.m_nVertexCount > 0)
    {
        // The batch only points at these vertices, so they are kept in a member and not in a
        // local.
        Interleave(m_Arrays, m_aDrawVertices);
        SFxBatch Drops;
        Drops.m_pVertices = m_aDrawVertices.data();
        Drops.m_nVertexCount = m_Arrays.m_nVertexCount;
        Drops.m_pfnTechnique = &RainPartTechnique;
        Drops.m_nDrawCount = 9;
        Drops.m_bHasOrigin = true;
        for (int32_t k = 0; k < 9; ++k)
        {
            const SVector3& O = m_avTileOrigins[k];
            Drops.m_aafOrigin[k][0] = O.x;
            Drops.m_aafOrigin[k][1] = O.y;
            Drops.m_aafOrigin[k][2] = O.z;
            Drops.m_aafOrigin[k][3] = 0.0f;
            SetReference(Drops, k, Ref);
        }
        SubmitFxBatch(Drops, 66275);
    }
    // A map without a grid has no ground positions for its splashes, so it is left out.
    if (m_pSplashMap != nullptr && m_pSplashMap->m_bHasGrid && m_pSplashMap->m_nSplashCount > 0 &&
        m_pSplashMap->m_Arrays.m_nVertexCount > 0)
    {
        const SVector3 C = m_pSplashMap->m_vCentre;
        Interleave(m_pSplashMap->m_Arrays, m_aSplashDrawVertices);
        // Splash vertices are already in world space: one draw with no tile origin, sorted from
        // the splashes' own centre.
        SFxBatch Splashes;
        Splashes.m_pVertices = m_aSplashDrawVertices.data();
        Splashes.m_nVertexCount = m_pSplashMap->m_Arrays.m_nVertexCount;
        Splashes.m_pfnTechnique = &SplashTechnique;
        Splashes.m_bHasTransparencyType = true;
        Splashes.m_fTransparencyType = 2.0f;
        SetReference(Splashes, 0, {C.x + F.x * 2000.0f, C.y + F.y * 2000.0f, C.z + F.z * 2000.0f});
        SubmitFxBatch(Splashes, 65650);
    }
}

// --- splashes ------------------------------------------------------------------

CRainSplashMap::CRainSplashMap()
{
    // Registered before the checks, so a map without a grid is still the current one, and
    // RebuildRainSplashes can replace it later.
    g_pRainSplashMap = this;
    SVector3 A, B;
    if (s_Hooks.m_pfnGetIslandCorners == nullptr || !s_Hooks.m_pfnGetIslandCorners(&A, &B))
    {
        LogPrint("Rain: the island has no corners, no splashes");
        return;
    }
    if (!BuildGrid(A, B))
    {
        LogPrint("Rain: the island's corners span no area, no splashes");
        return;
    }
    // Points still at the probe's starting height of 10000 found no usable ground.
    int32_t nGround = 0;
    for (const SVector3& p : m_aGround)
        nGround += p.y < 10000.0f ? 1 : 0;
    LogPrint("Rain: splash grid from (%.0f, %.0f) to (%.0f, %.0f), %d of %d points on the ground", A.x, A.z, B.x,
             B.z, nGround, kRainGridSize * kRainGridSize);
    for (SRainSplash& s : m_aSplashes)
    {
        Respawn(s);
        // Set after Respawn, which zeroes the age. The random start keeps the splashes from
        // pulsing together.
        s.m_fAge = 0.5f * U();
    }
}

CRainSplashMap::~CRainSplashMap()
{
    if (g_pRainSplashMap == this)
        g_pRainSplashMap = nullptr;
}

bool CRainSplashMap::BuildGrid(const SVector3& A, const SVector3& B)
{
    m_bHasGrid = false;
    const float X = std::fabs(B.x - A.x), Z = std::fabs(B.z - A.z);
    // Corners sharing an x or a z leave no area to probe (and no cell size).
    if (!(X > 0.0f) || !(Z > 0.0f) || !std::isfinite(X) || !std::isfinite(Z))
        return false;
    // Has to precede the probes below.
    if (s_Hooks.m_pfnDisableProbeVolumes != nullptr)
        s_Hooks.m_pfnDisableProbeVolumes();
    // The grid starts at A and runs toward B, with the axis signs covering a B at smaller
    // coordinates.
    m_vOrigin = A;
    m_vAxisX = {B.x >= A.x ? 1.0f : -1.0f, 0.0f, 0.0f};
    m_vAxisZ = {0.0f, 0.0f, B.z >= A.z ? 1.0f : -1.0f};
    m_fExtentX = X;
    m_fExtentZ = Z;
    // An extent of 20000 gives cells of 100 units.
    const float cx = X / 200.0f, cz = Z / 200.0f;
    auto Probe = s_Hooks.m_pfnProbeGround != nullptr ? s_Hooks.m_pfnProbeGround : &DefaultProbe;
    m_aGround.assign(size_t(kRainGridSize) * kRainGridSize, {0, 0, 0});
    for (int i = 0; i < kRainGridSize; ++i)
        for (int j = 0; j < kRainGridSize; ++j)
        {
            // Moved by up to 0.3 of a cell to hide the regular grid, and probed from high above.
            SVector3 p = {A.x + float(i) * cx * m_vAxisX.x + (U() * 0.6f - 0.3f) * cx, 10000.0f,
                          A.z + float(j) * cz * m_vAxisZ.z + (U() * 0.6f - 0.3f) * cz};
            float fHeight = 0.0f, fNormalY = 0.0f;
            const int32_t nKind = Probe(p, &fHeight, &fNormalY);
            // Accepts just two kinds of hit, and slopes under 45 degrees, whose cosine is the
            // limit. The point is lifted 10 units off the ground.
            if ((nKind == 2 || nKind == 3) && fNormalY > 0.70710678f)
                p.y = fHeight + 10.0f;
            m_aGround[size_t(j) * kRainGridSize + size_t(i)] = p;
        }
    m_bHasGrid = true;
    return true;
}

// Picks a random grid point within about 1100 units of the players on each axis. With the origin
// at 0, an extent of 20000 and the centre at 5000, the cell is 50 and the reach 11 cells, so the
// range passed is 39 to 62.
SVector3 CRainSplashMap::PickPointNearPlayers() const
{
    const SVector3 C = EnvPlayersCentre();
    const float cx = m_fExtentX / 200.0f, cz = m_fExtentZ / 200.0f;
    const float px = (C.x - m_vOrigin.x) * m_vAxisX.x, pz = (C.z - m_vOrigin.z) * m_vAxisZ.z;
    // A centre outside the grid falls back to the edge cells, and a value that is not finite to
    // cell 0.
    auto Cell = [](float f) {
        const float c = std::trunc(f / 1.0f);
        return int32_t(std::clamp(std::isfinite(c) ? c : 0.0f, 0.0f, 199.0f));
    };
    const int32_t ci = Cell(px / m_fExtentX * 200.0f), cj = Cell(pz / m_fExtentZ * 200.0f);
    // Capped before the conversion, as very small cells would give a number too large for an
    // integer.
    const int32_t ri = int32_t(std::min(200.0f, std::trunc(1100.0f / cx)));
    const int32_t rj = int32_t(std::min(200.0f, std::trunc(1100.0f / cz)));
    const int32_t i = RandomRange(std::max(ci - ri, 0), std::min(ci + ri + 1, 200));
    const int32_t j = RandomRange(std::max(cj - rj, 0), std::min(cj + rj + 1, 200));
    return m_aGround[size_t(j) * kRainGridSize + size_t(i)];
}

void CRainSplashMap::Respawn(SRainSplash& s) const
{
    s.m_fSize = 15.0f + 15.0f * U();
    s.m_fAge = 0.0f;
    s.m_fAngle = 6.28f * U();
    if (!m_bHasGrid)
        return;
    const float cx = m_fExtentX / 200.0f, cz = m_fExtentZ / 200.0f;
    s.m_vPosition = PickPointNearPlayers();
    // A shift of up to 0.4 of a cell, so splashes that pick the same grid point rarely coincide.
    // The height stays that of the point.
    s.m_vPosition.x += U() * 0.8f * cx - 0.4f * cx;
    s.m_vPosition.z += U() * 0.8f * cz - 0.4f * cz;
}

void CRainSplashMap::PrepareDraw(float p_fRain)
{
    m_nSplashCount = int32_t(std::trunc(std::clamp(p_fRain, 0.0f, 1.0f) * float(kRainSplashCount)));
    if (m_nSplashCount > 0)
    {
        m_vCentre = EnvPlayersCentre();
        Reserve(m_Arrays, m_nSplashCount * 6);
    }
}

void CRainSplashMap::BuildVertices()
{
    if (!m_bHasGrid || m_nSplashCount <= 0)
        return;
    // Brightness falls from 2 at a night factor of 0 to 0.6 at 1.
    const float b = 2.0f - 1.4f * NightFactorCentred();
    const int32_t n = std::min(m_nSplashCount, kRainSplashCount);
    Reserve(m_Arrays, n * 6);
    for (int32_t k = 0; k < n; ++k)
    {
        SRainSplash& s = m_aSplashes[k];
        s.m_fAge += g_fFxTimeStep;
        if (s.m_fAge >= 0.5f)
        {
            // Respawn zeroes the age, so it is saved first. An age of 0.51 restarts at 0.01, which
            // keeps the half-second rhythm even.
            const float fAge = s.m_fAge;
            Respawn(s);
            s.m_fAge = fAge - 0.5f;
        }
        // Over its life a splash doubles in size while its colour fades to black. Size 20 at age
        // 0.25 gives t = 0.5, a width of 30 and a half-width of 15.
        const float t = 2.0f * s.m_fAge;
        const float D = s.m_fSize * (1.0f + t);
        const float h = D * 0.5f;
        // Two perpendicular half-sides in the horizontal plane, turned by the splash's own angle.
        const SVector3 e1 = {std::cos(s.m_fAngle) * h, 0.0f, std::sin(s.m_fAngle) * h};
        const SVector3 e2 = {-std::sin(s.m_fAngle) * h, 0.0f, std::cos(s.m_fAngle) * h};
        const SVector3 P = s.m_vPosition;
        const SVector3 P0 = {P.x - e1.x - e2.x, P.y, P.z - e1.z - e2.z};
        const SVector3 P1 = {P.x + e1.x - e2.x, P.y, P.z + e1.z - e2.z};
        const SVector3 P2 = {P.x + e1.x + e2.x, P.y, P.z + e1.z + e2.z};
        const SVector3 P3 = {P.x - e1.x + e2.x, P.y, P.z - e1.z + e2.z};
        const float f = b * (1.0f - t);
        const uint32_t c = Argb(0x46, 77.0f * f, 99.0f * f, 128.0f * f);
        const SVector3 aV[6] = {P0, P1, P2, P0, P2, P3};
        for (int v = 0; v < 6; ++v)
        {
            const size_t o = size_t(k) * 6 + size_t(v);
            m_Arrays.m_aPositions[o] = aV[v];
            m_Arrays.m_anColors[o] = c;
            m_Arrays.m_afUV[o * 2] = kQuadUV[v * 2];
            m_Arrays.m_afUV[o * 2 + 1] = kQuadUV[v * 2 + 1];
        }
    }
}

// --- effects manager steps -----------------------------------------------------

void CreateRain()
{
    // The destructor clears the global and the new object registers itself, so the result of new
    // need not be stored.
    delete g_pFxRain;
    new CFxRain();
}

void RebuildRainSplashes()
{
    // Acts only while there is no grid, for example because the island's corners were not
    // available when the rain was created.
    if (g_pFxRain == nullptr || (g_pFxRain->m_pSplashMap != nullptr && g_pFxRain->m_pSplashMap->m_bHasGrid))
        return;
    // No splash job may still be using the old map at this point.
    delete g_pFxRain->m_pSplashMap;
    g_pFxRain->m_pSplashMap = new CRainSplashMap();
}

void DestroyRain()
{
    // Also fine without rain, as deleting null does nothing; the destructor resets the global.
    delete g_pFxRain;
}

void PrintRainWind()
{
    if (g_pFxRain != nullptr)
        g_pFxRain->PrintWind();
}

void PrepareRainDraw()
{
    if (g_pFxRain != nullptr)
        g_pFxRain->PrepareDraw();
}

void SubmitRainDraw()
{
    if (g_pFxRain != nullptr)
        g_pFxRain->SubmitDraw();
}
