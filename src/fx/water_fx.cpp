/*
 * Makes water splashes from pooled particles: flat rings and ripples from the surface pool, flying
 * droplets from the ordinary one. The spawn functions fill in a record and its effect data, and
 * the update function stored in it then animates it each frame. Two users drive them over time: a
 * level object that sprays at random points of a polyline, and a wake that follows a wading
 * character and compares its ground point with the water level. That level comes from an installed
 * callback shared by all wakes. Without pools the spawn functions do nothing.
 */
#include "fx/water_fx.h"

#include <cmath>

#include "fx/bramble_fx.h"
#include "fx/fx_light_pool.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/part_generator.h"
#include "fx/particle_pools.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"

namespace
{
float U()
{
    return RandomUnit();
}
SVector3 Normalised(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

// Kept in the particle's effect data and read back by UpdateSplashDroplet. m_aBase holds the
// unfaded colour, because the visible colour is rebuilt from it every frame; fading the colour in
// place would compound.
struct SDropletData
{
    SVector3 m_vSpeed;
    float m_fStartHeight;
    int32_t m_nUnused;
    float m_fStartSize;
    float m_fEndSize;
    float m_fTimeScale;
    float m_fSpin;
    float m_fSpinRate;
    uint8_t m_aBase[4];
};
struct SRingData
{
    float m_fGrowthRate;
    float m_fGrowthFactor;
};

// Fades both alpha and colour, whereas the grey variant below fades alpha alone and keeps the
// colour it was spawned with.
void UpdateSplashRing(SFxSurfaceParticle* p)
{
    const float f = 1.0f - p->m_fLifeRatio;
    p->m_aColor[3] = Byte(f * 180.0f);
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = Byte(f * 128.0f);
    const SRingData& d = p->m_aEffectData.As<SRingData>();
    p->m_fSize += d.m_fGrowthRate * g_fFxTimeStep * d.m_fGrowthFactor;
}

void UpdateSplashRingGrey(SFxSurfaceParticle* p)
{
    p->m_aColor[3] = Byte((1.0f - p->m_fLifeRatio) * 255.0f);
    const SRingData& d = p->m_aEffectData.As<SRingData>();
    p->m_fSize += d.m_fGrowthRate * g_fFxTimeStep * d.m_fGrowthFactor;
}

void UpdateRipple(SFxSurfaceParticle* p)
{
    const float r = p->m_fLifeRatio;
    // Alpha climbs to 255 over the first 30% of the life and then falls to 0; at a life ratio of
    // 0.65 it is back to half.
    p->m_aColor[3] = Byte((r < 0.3f ? r / 0.3f : (1.0f - r) / 0.7f) * 255.0f);
    const float fBase = p->m_aEffectData.Floats()[0];
    // Grows from the base size to twice that. The base has to stay in the effect data, since
    // m_fSize is overwritten here.
    p->m_fSize = fBase * r + fBase;
}

void Rings(const SVector3& P, float s, int32_t t, bool p_bGrey)
{
    for (int i = 0; i < 2; ++i)
    {
        SFxSurfaceParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocSurfaceParticle() : nullptr;
        if (p == nullptr)
            continue;
        p->m_vPosition = {P.x, P.y + 0.5f, P.z};
        p->m_vNormal = {0, 1, 0};
        p->m_nAngle = RandomInt(512);
        p->m_nTextureId = t;
        p->m_fSize = 15.0f * s;
        p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 128;
        p->m_nAlphaVariant = p_bGrey ? 4 : 5;
        p->m_nUVMode = 0;
        if (!p_bGrey)
        {
            p->m_nBlendMode = 1;
            p->m_fZFadeDist = 30.0f;
        }
        SRingData& d = p->m_aEffectData.As<SRingData>();
        d.m_fGrowthFactor = s;
        p->m_fLifeTime = i == 0 ? 1.0f : 0.5f;
        // Both rings grow by the same amount, the second twice as fast: 200 for 1 s and 400 for
        // 0.5 s each add 200 times s. With s = 2 they go from 30 to about 430.
        d.m_fGrowthRate = i == 0 ? 200.0f : 400.0f;
        p->m_pfnUpdate = p_bGrey ? &UpdateSplashRingGrey : &UpdateSplashRing;
    }
}

// Common part of each droplet. The caller must still fill in the speed, both sizes, the spin
// values and the base colour, all of which UpdateSplashDroplet reads. The 4 s life is an upper
// limit, as the update can end the droplet sooner.
SFxParticle* Droplet(const SVector3& P, int32_t p_nTexture, float p_fTimeScale)
{
    SFxParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
    if (p == nullptr)
        return nullptr;
    p->m_fAge = 0.0f;
    p->m_fLifeTime = 4.0f;
    p->m_pfnUpdate = &UpdateSplashDroplet;
    p->m_nTextureId = p_nTexture;
    p->m_nUVMode = RandomInt(2) == 0 ? 2 : 0;
    p->m_vPosition = P;
    SDropletData& d = p->m_aEffectData.As<SDropletData>();
    d.m_fStartHeight = P.y;
    d.m_fTimeScale = p_fTimeScale;
    return p;
}

void Burst(const SVector3& P, float s, float k, int32_t r, int32_t g, int32_t b, bool p_bGrey)
{
    if (p_bGrey)
        SpawnSplashRingsGrey(P, s);
    else
        SpawnSplashRings(P, s, -1);
    // All 20 droplets share this one nearly vertical direction and differ in speed, so they string
    // out into a column.
    const SVector3 D = Normalised({0.2f * U() - 0.1f, 0.2f * U() + 0.9f, 0.2f * U() - 0.1f});
    for (int i = 0; i < 20; ++i)
    {
        const float t = float(i) / 20.0f;
        SFxParticle* p = Droplet(P, p_bGrey ? kFxTexSplashBurstGrey : kFxTexSplashBurst, k);
        if (p == nullptr)
            continue;
        SDropletData& d = p->m_aEffectData.As<SDropletData>();
        // The cast keeps just the low 8 bits, so callers should pass 0 to 255. A base of 128 shows
        // as 128 at full strength.
        const uint8_t aBase[3] = {uint8_t(p_bGrey ? 128 : r), uint8_t(p_bGrey ? 128 : g), uint8_t(p_bGrey ? 128 : b)};
        for (int c = 0; c < 3; ++c)
            p->m_aColor[c] = d.m_aBase[c] = aBase[c];
        p->m_aColor[3] = p_bGrey ? 255 : 128;
        p->m_nAlphaVariant = p_bGrey ? 4 : 5;
        const float v = t * 400.0f * s;
        d.m_vSpeed = {D.x * v, D.y * v, D.z * v};
        // Slow droplets are big and fast ones small. With s = 2 the first has speed 0 and size 92,
        // the last (t = 0.95) speed 760 and size 35. Equal start and end sizes keep the size
        // constant.
        d.m_fStartSize = d.m_fEndSize = (1.0f - t) * s * 30.0f + (30.0f + s);
        d.m_fSpin = 250.0f;
        d.m_fSpinRate = 0.0f;
    }
}
} // namespace

void SpawnSplashRings(const SVector3& P, float s, int32_t t)
{
    Rings(P, s, t == -1 ? kFxTexSplashRing : t, false);
}

void SpawnSplashRingsGrey(const SVector3& P, float s)
{
    Rings(P, s, kFxTexSplashRingGrey, true);
}

void SpawnSplashBurst(const SVector3& P, float s, float k, int32_t r, int32_t g, int32_t b)
{
    Burst(P, s, k, r, g, b, false);
}

void SpawnSplashBurstGrey(const SVector3& P, float s, float k)
{
    Burst(P, s, k, 128, 128, 128, true);
}

// Makes b bursts of n droplets each. Every burst draws its own direction, and its droplets spread
// along it by speed. With n or b at zero the loops don't run, so the division by n is not reached.
void SpawnSplashDroplets(const SVector3& P, float s, int32_t n, int32_t b, float k, float a, float w, int32_t t)
{
    const int32_t nTexture = t == -1 ? kFxTexSplashDroplet : t;
    for (int32_t nBurst = 0; nBurst < b; ++nBurst)
    {
        // The spread a tilts the direction away from straight up. With a = 1.5 the y part can
        // start from as low as -0.5, so a wide burst may also point downwards.
        const SVector3 D =
            Normalised({2.0f * a * U() - a, 2.0f * a * U() - a + 1.0f, 2.0f * a * U() - a});
        for (int32_t j = 0; j < n; ++j)
        {
            const float tj = float(j) / float(n);
            SFxParticle* p = Droplet(P, nTexture, k);
            if (p == nullptr)
                continue;
            SDropletData& d = p->m_aEffectData.As<SDropletData>();
            p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 128;
            d.m_aBase[0] = d.m_aBase[1] = d.m_aBase[2] = 128;
            p->m_nAlphaVariant = 5;
            const float v = tj * 400.0f * s;
            d.m_vSpeed = {D.x * v, D.y * v, D.z * v};
            d.m_fStartSize = d.m_fEndSize = ((1.0f - tj) * s * 30.0f + (30.0f + s)) * 0.7f;
            d.m_fSpinRate = w;
            d.m_fSpin = U() * 512.0f;
        }
    }
}

void UpdateSplashDroplet(SFxParticle* p)
{
    SDropletData& d = p->m_aEffectData.As<SDropletData>();
    const float r = p->m_fLifeRatio;
    const float dt = g_fFxTimeStep;
    p->m_fSize = d.m_fStartSize + (d.m_fEndSize - d.m_fStartSize) * r;
    // Needs the size computed just above: the centre is held at least 0.4 of the size over the
    // start height, so a droplet of size 35 stays 14 units above it.
    const float fFloor = p->m_fSize * 0.4f + d.m_fStartHeight;
    if (p->m_vPosition.y < fFloor)
        p->m_vPosition.y = fFloor;
    int32_t nAlpha = 128;
    // Full alpha while rising, then a linear fade with the falling speed: -190 gives 64, and from
    // -380 on it is 0. The range stays within 0 to 128, so the cast below can't wrap.
    if (d.m_vSpeed.y < 0.0f)
        nAlpha = d.m_vSpeed.y < -380.0f ? 0 : int32_t(std::lround((1.0f - d.m_vSpeed.y / -380.0f) * 128.0f));
    p->m_aColor[3] = uint8_t(nAlpha);
    for (int c = 0; c < 3; ++c)
        p->m_aColor[c] = Byte(float(d.m_aBase[c]) / 128.0f * float(nAlpha));
    // The time scale is applied to gravity here and again to the movement below. Together they
    // slow the flight without changing its path; using it in just one place would alter the height
    // reached.
    d.m_vSpeed.y -= 1020.0f * dt * d.m_fTimeScale;
    const float f = d.m_fTimeScale * dt;
    p->m_vPosition = {p->m_vPosition.x + f * d.m_vSpeed.x, p->m_vPosition.y + f * d.m_vSpeed.y,
                      p->m_vPosition.z + f * d.m_vSpeed.z};
    // Ends the droplet once it is below its start height or invisible. A fall of 5 units in one
    // step from a floor 14 units up is undone by the clamp of the next update, so such a droplet
    // hovers there until it has faded out.
    if (d.m_fStartHeight > p->m_vPosition.y || nAlpha == 0)
        p->m_fLifeTime = 0.0f;
    d.m_fSpin += d.m_fSpinRate * dt;
    p->m_nAngle = int32_t(std::lround(d.m_fSpin));
}

// The texture applies to the rings alone; the 5 droplets use the default one.
void SpawnSmallSplash(const SVector3& P, int32_t t)
{
    SpawnSplashRings(P, 2.0f, t);
    SpawnSplashDroplets(P, 1.5f, 5, 1, 1.0f, 0.5f, 0.0f, -1);
}

void SpawnRipple(const SVector3& P, float s, float L)
{
    SFxSurfaceParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocSurfaceParticle() : nullptr;
    if (p == nullptr)
        return;
    p->m_vPosition = P;
    p->m_fSize = s;
    // UpdateRipple derives the size from this value, so it must be stored along with m_fSize.
    p->m_aEffectData.Floats()[0] = s;
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = 128;
    p->m_aColor[3] = 255;
    p->m_nTextureId = kFxTexRipple;
    p->m_nAngle = 0;
    p->m_vNormal = {0, 1, 0};
    p->m_nAlphaVariant = 4;
    p->m_nUVMode = 0;
    p->m_nBlendMode = 3;
    p->m_fLifeTime = L;
    p->m_pfnUpdate = &UpdateRipple;
}

// Draws at once from a local record instead of the pool, so the disc lasts for this frame and must
// be drawn again in the next.
void DrawWaterMaskDisc(const SVector3& P, float s)
{
    SFxSurfaceParticle p;
    p.m_vPosition = P;
    p.m_fSize = s;
    p.m_aColor[0] = p.m_aColor[1] = p.m_aColor[2] = 128;
    p.m_aColor[3] = 255;
    p.m_nTextureId = kFxTexRipple;
    p.m_nAngle = 0;
    p.m_vNormal = {0, 1, 0};
    p.m_nAlphaVariant = 4;
    p.m_nUVMode = 0;
    p.m_nBlendMode = 3;
    DrawFxSurfaceParticle(p);
}

// Each of the four points takes 8 rings and 144 droplets (84 from the bursts, 60 from the
// columns), 576 droplets in all. The centre comes last, so it is the first to lose records when
// the pool runs short.
void SpawnBigWaterSplash(const SVector3& P)
{
    const SVector3 aOffsets[4] = {{70, 0, -35}, {-70, 0, -35}, {0, 0, 70}, {0, 0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        const SVector3 Q = {P.x + aOffsets[i].x, P.y + aOffsets[i].y, P.z + aOffsets[i].z};
        SpawnSplashRings(Q, 1.0f, 65652);
        SpawnSplashDroplets(Q, 2.5f, 14, 6, 0.7f, 1.5f, 300.0f, -1);
        const float m = i < 3 ? 0.6f : 1.0f;
        SpawnSplashBurst(Q, 6.0f * m, 0.7f, 128, 128, 128);
        SpawnSplashBurst(Q, 3.0f * m, 0.7f, 128, 128, 128);
        SpawnSplashBurst(Q, 10.0f * m, 0.7f, 128, 128, 128);
    }
    Fx::StartCameraShake(0, 0.9f, 30.0f);
}

bool PolylinePointAt(const std::vector<SVector3>& p_aPoints, const std::vector<float>& p_aLengths, float p_fTotal,
                     float p_fU, SVector3* p_pOut)
{
    // There must be a length for each segment, one fewer than the points. The negated comparison
    // also rejects a NaN total. On false, p_pOut is left untouched.
    if (p_aPoints.size() < 2 || p_aLengths.size() + 1 < p_aPoints.size() || !(p_fTotal > 0.0f))
        return false;
    const size_t nSegments = p_aPoints.size() - 1;
    float c = p_fU * p_fTotal;
    // Finding this segment first lets the walk below stop there even if rounding leaves c a little
    // beyond its length.
    size_t nLast = nSegments; // last segment with a length
    for (size_t i = 0; i < nSegments; ++i)
        if (p_aLengths[i] > 0.0f)
            nLast = i;
    if (nLast == nSegments)
        return false;
    for (size_t i = 0; i < nSegments; ++i)
    {
        const float L = p_aLengths[i];
        if (!(L > 0.0f))
            continue;
        // With lengths 10, 0 and 30 and a fraction of 0.5, c starts at 20. The first segment takes
        // 10, the empty one is skipped, and the remaining 10 lands a third of the way along the
        // last.
        if (c > L && i != nLast)
        {
            c -= L;
            continue;
        }
        const float f = std::fmin(std::fmax(c / L, 0.0f), 1.0f);
        const SVector3& A = p_aPoints[i];
        const SVector3& B = p_aPoints[i + 1];
        *p_pOut = {A.x + f * (B.x - A.x), A.y + f * (B.y - A.y), A.z + f * (B.z - A.z)};
        return true;
    }
    return false;
}

CFX_Instance_WaterSplash::CFX_Instance_WaterSplash() : CInstance_Game(false) {}

void CFX_Instance_WaterSplash::Init()
{
    std::vector<SVector3> aPoints;
    // Without a polyline the list stays empty, and InitPolyline then reports it.
    if (const SPolyline* pPolyline = GetPolylineMover())
        for (int32_t i = 0; i < pPolyline->GetCount() && size_t(i) < pPolyline->m_aPoints.size(); ++i)
            aPoints.push_back(pPolyline->m_aPoints[size_t(i)].m_vPosition);
    InitPolyline(aPoints);
}

void CFX_Instance_WaterSplash::InitPolyline(const std::vector<SVector3>& p_aPoints)
{
    // Everything is cleared before the check, so a failed call leaves no points, which is the
    // state Update tests for.
    m_fTotalLength = 0.0f;
    m_aSegmentLengths.clear();
    m_aPoints.clear();
    m_fSprayTimer = 0.0f;
    if (p_aPoints.size() < 2)
    {
        ErrorBox("Pas de polyline sur Instance Water Splash");
        return;
    }
    m_aPoints = p_aPoints;
    for (size_t i = 0; i + 1 < m_aPoints.size(); ++i)
    {
        const SVector3& A = m_aPoints[i];
        const SVector3& B = m_aPoints[i + 1];
        const float L = std::sqrt((B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y) + (B.z - A.z) * (B.z - A.z));
        // Duplicate points store a length of 0 rather than being dropped, so that index i keeps
        // matching the segment from point i to i + 1.
        m_aSegmentLengths.push_back(L);
        m_fTotalLength += L;
    }
}

// Picks by length, not by segment, so long segments get proportionally more of the spray.
bool CFX_Instance_WaterSplash::GetRandomPoint(SVector3* p_pOut) const
{
    return PolylinePointAt(m_aPoints, m_aSegmentLengths, m_fTotalLength, U(), p_pOut);
}

void CFX_Instance_WaterSplash::Update()
{
    if (m_aPoints.empty())
        return;
    m_fSprayTimer -= g_fFxTimeStep;
    if (m_fSprayTimer > 0.0f)
        return;
    m_fSprayTimer = 0.1f;
    // Rounds to the nearest count: a length of 240 gives 2.5 and so 3 tries, while anything under
    // 48 gives none.
    const long n = std::lround(m_fTotalLength / 96.0f);
    for (long i = 0; i < n; ++i)
    {
        SVector3 Q;
        // The polyline doesn't change within the loop, so a failure here would repeat on every
        // further try.
        if (!GetRandomPoint(&Q))
            return;
        const float afCentre[3] = {Q.x, Q.y, Q.z};
        if ((FxSphereViewMask(afCentre, 150.0f) & 1u) != 0)
            SpawnSplashDroplets(Q, U() * 1.5f + 1.5f, 2, 2, 1.0f, 0.5f, 0.0f, kFxTexSparkle);
    }
}

namespace
{
PFN_FxWaterLevelAt s_pfnWaterLevelAt = nullptr;
// Far below any ordinary ground height, so dry places fail a plain comparison of level and ground
// without a special case.
constexpr float kNoWater = -1000000000.0f;

// The wake's end takes the map-wide water level back to "none".
void ResetDefaultWaterLevel()
{
    if (auto pfn = GetFxModuleHooks().m_pfnSetDefaultWaterLevel)
        pfn(kNoWater);
}
} // namespace

// Passing null removes the source, after which every query answers kNoWater.
void SetFxWaterLevelSource(PFN_FxWaterLevelAt p_pfnLevelAt)
{
    s_pfnWaterLevelAt = p_pfnLevelAt;
}

float GetFxWaterLevelAt(const SVector3* p_pAt)
{
    return s_pfnWaterLevelAt != nullptr ? s_pfnWaterLevelAt(p_pAt) : kNoWater;
}

// Resets a map-wide value, even if this wake was never attached. With copying deleted in the
// header, it happens once per wake.
SWaterWake::~SWaterWake()
{
    ResetDefaultWaterLevel();
}

void SWaterWake::Attach(IFxWadingCharacter* p_pOwner)
{
    m_pOwner = p_pOwner;
    // Measures the distance from where the character stands now; otherwise the first check would
    // count the way from the old position. A null owner turns Update off.
    if (m_pOwner != nullptr)
        m_vLastPosition = m_pOwner->GetGroundPoint();
}

void SWaterWake::Update()
{
    if (m_pOwner == nullptr)
        return;
    SVector3 G = m_pOwner->GetGroundPoint();
    const float fLevel = GetFxWaterLevelAt(&G);
    m_fLastLevel = fLevel;
    // Returns without moving m_vLastPosition, so ground covered while dry still counts: a
    // character that walked over 100 units to the water splashes on its first update in it.
    if (m_nKind == 3 || fLevel <= G.y)
        return;
    // Done after the level test, which needs the true ground height. The disc, the distance check
    // and the ripple below use the raised point.
    G.y += 50.0f;
    const float fDefault = GetFxWaterLevelAt(nullptr);
    // An exact comparison tells a local body of water from the map-wide level; the disc and the
    // ripple are left out for the latter. Death stops the disc but not the splashes.
    if (!m_pOwner->IsDead() && fLevel != fDefault)
        DrawWaterMaskDisc(G, 275.0f);
    const float dx = G.x - m_vLastPosition.x, dy = G.y - m_vLastPosition.y, dz = G.z - m_vLastPosition.z;
    // Compares squares to save a root: 10000 is 100 units, height included, and exactly 100 is not
    // yet enough.
    if (dx * dx + dy * dy + dz * dz <= 10000.0f)
        return;
    m_vLastPosition = G;
    if (fLevel != fDefault)
        SpawnRipple(m_vLastPosition, 300.0f, 2.0f);
    // Splashes start on the water surface straight above the character, unlike the ripple, which
    // keeps the raised ground height.
    const SVector3 S = {G.x, fLevel, G.z};
    switch (m_nKind)
    {
    case 0:
        SpawnSmallSplash(S, m_nRingTextureId);
        break;
    case 1:
        SpawnSplashBurst(S, 2.0f, 1.0f, 128, 128, 128);
        break;
    case 2:
        SpawnSplashRings(S, 3.0f, -1);
        SpawnSplashDroplets(S, 2.0f, 20, 3, 1.0f, 0.5f, 300.0f, -1);
        break;
    default:
        break;
    }
}
