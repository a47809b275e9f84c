/*
 * Emits particles from a point on a level object's model and steps each of them until its life
 * ends. Init finds the point and direction but leaves emission off; script message 1550 switches
 * it on by giving a texture, and Update then takes at most one record per call from the current
 * particle pools. What a particle needs later is copied into its effect data, so
 * UpdateGeneratorParticle, called by the pools, works without the generator. Script units are
 * mostly hundredths and are scaled when a particle is born.
 */
#include "fx/part_generator.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "fx/water_fx.h"
#include "game/objects/level_object_factory.h"
#include "render/engine/matrix.h"
#include "scene/model/level_model.h"
#include "render/engine/engine_view.h"
#include "render/engine/random.h"
#include "render/raster/debug_overlay.h"

namespace
{
// While null, FxSphereViewMask asks the engine itself.
PFN_FxSphereViewMask s_pfnViewTest = nullptr;

// Per-particle state laid over the record's effect data. It must stay trivially copyable and
// within 56 bytes, which As checks at compile time, because pool removal moves records by copying
// them.
struct SGeneratorParticleData
{
    // Unfaded colour. Each step scales from it, so rounding errors do not build up over the
    // particle's life.
    uint8_t m_aBase[4];
    float m_fOpacity;
    float m_fStartSize;
    float m_fEndSize;
    SVector3 m_vDirection;
    float m_fSpeed;
    float m_fFadeInEnd;
    float m_fFadeOutStart;
};

// value +- 15 %.
float Jitter(float p_fValue)
{
    // A zero stays zero, whatever the draw. A draw of 0.5 leaves the value as it is.
    return p_fValue + (RandomUnit() * 0.3f - 0.15f) * p_fValue;
}

SVector3 Normalised(const SVector3& v)
{
    // A vector of length 0 comes back unchanged, which avoids a division by zero.
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}

uint8_t Byte(float f)
{
    // Clamped before the cast, since 256 would otherwise wrap to 0 instead of staying at full
    // brightness.
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
} // namespace

void SetFxGeneratorViewTest(PFN_FxSphereViewMask p_pfnTest)
{
    s_pfnViewTest = p_pfnTest;
}

uint32_t FxSphereViewMask(const float p_afCentre[3], float p_fRadius)
{
    return s_pfnViewTest != nullptr ? s_pfnViewTest(p_afCentre, p_fRadius)
                                    : SarvelEngine::GetEngineSphereViewMask(p_afCentre, p_fRadius);
}

CFX_PartGenerator::CFX_PartGenerator() : CInstance_Game(false) {}

CFX_PartGenerator::~CFX_PartGenerator()
{
    // The overlay was given the addresses of this object's fields, so they must be gone before the
    // memory is.
    g_DebugOverlay.RemoveVariablesIn(this, sizeof(*this));
}

// The cleared and set flag masks do not overlap and together cover bits 0 to 10, so those bits end
// up fixed and the higher ones keep the value the base start gave them.
void CFX_PartGenerator::Init()
{
    CInstance_Game::Init();
    AddToWorldCell(nullptr);
    // The generator's own drawing: the draw key and the light list, not lit
    // by the sun.
    m_nRenderFlags = (m_nRenderFlags & ~kPartGeneratorRenderFlagsCleared) | kPartGeneratorRenderFlagsSet;
    // Fallback when no mesh qualifies: two equal points give a direction of length 0, and
    // particles then move only as far as the widening gives them a direction.
    SVector3 vFirst = m_vPosition, vSecond = m_vPosition;
    if (m_pModel != nullptr)
    {
        // The pose is evaluated before the node matrices are read below.
        UpdateVisual(kVisualEvaluatePose);
        const SLevelModel& M = *m_pModel;
        for (size_t k = 0; k < M.m_aNodes.size(); ++k)
        {
            const SLevelModelNode& n = M.m_aNodes[k];
            // Both vertices must exist. The negative test precedes the cast to size_t, where a
            // negative index would turn huge. With 10 positions, a first vertex of 8 passes and 9
            // is skipped.
            if ((n.m_nFlags & 1u) == 0 || n.m_nVertexCount < 2 || n.m_nFirstVertex < 0 ||
                size_t(n.m_nFirstVertex) + 2 > M.m_avPositions.size())
                continue;
            // Node numbers passed here are one above the array index.
            const SMatrix34* pM = GetNodeMatrix(int32_t(k) + 1);
            if (pM == nullptr)
                continue;
            auto World = [&](const SVector3& v) {
                return SVector3{pM->m_af[0][0] * v.x + pM->m_af[0][1] * v.y + pM->m_af[0][2] * v.z + pM->m_af[0][3],
                                pM->m_af[1][0] * v.x + pM->m_af[1][1] * v.y + pM->m_af[1][2] * v.z + pM->m_af[1][3],
                                pM->m_af[2][0] * v.x + pM->m_af[2][1] * v.y + pM->m_af[2][2] * v.z + pM->m_af[2][3]};
            };
            vFirst = World(M.m_avPositions[size_t(n.m_nFirstVertex)]);
            vSecond = World(M.m_avPositions[size_t(n.m_nFirstVertex) + 1]);
            // Only the first usable mesh counts.
            break;
        }
    }
    InitEmitter(vFirst, vSecond);
}

void CFX_PartGenerator::InitEmitter(const SVector3& p_vFirstVertex, const SVector3& p_vSecondVertex)
{
    m_vEmitPosition = p_vFirstVertex;
    m_vEmitDirection = Normalised({p_vSecondVertex.x - p_vFirstVertex.x, p_vSecondVertex.y - p_vFirstVertex.y,
                                   p_vSecondVertex.z - p_vFirstVertex.z});
    // -1 is the off state that Update tests first.
    m_nTextureId = -1;
    m_fEmitTimer = m_fFrequency = 0.0f;
    m_bAdditive = false;
    m_fLifeTime = m_fSpeed = m_fStartSize = m_fEndSize = m_fWidening = 0.0f;
    m_fAlpha = m_fFadeIn = m_fFadeOut = 0.0f;
    m_anColor[0] = m_anColor[1] = m_anColor[2] = 0;
    m_fVisibleRadius = 0.0f;
}

void CFX_PartGenerator::Update()
{
    if (m_nTextureId == -1)
        return;
    const float afCentre[3] = {m_vEmitPosition.x, m_vEmitPosition.y, m_vEmitPosition.z};
    const uint32_t nMask = FxSphereViewMask(afCentre, m_fVisibleRadius);
    if (nMask == 0)
        return;
    // The divisor of the emission interval must be positive. The limits are applied here rather
    // than on receipt because the debug overlay can change the fields at any time.
    if (m_fFrequency <= 0.0f)
        m_fFrequency = 1.0f;
    if (m_fWidening > 100.0f)
        m_fWidening = 100.0f;
    // A life of 0 would give an endless radius: the point itself is tested then.
    m_fVisibleRadius = m_fLifeTime > 0.0f ? (m_fSpeed * 0.01f) / (m_fLifeTime * 0.5f * 0.01f) : 0.0f;
    m_fAlpha = std::fmin(m_fAlpha, 100.0f);
    m_fFadeIn = std::fmin(m_fFadeIn, 100.0f);
    m_fFadeOut = std::fmin(m_fFadeOut, 100.0f);
    // Upper limit only; it depends on the drawing mode, as do the default colours of message 1550.
    const int32_t nLimit = m_bAdditive ? 255 : 128;
    for (int32_t& c : m_anColor)
        if (c > nLimit)
            c = nLimit;
    // The timer stands still while the generator is out of view. At frequency 20 the interval is
    // 0.05 s; with steps of 0.02 s the third update reaches 0.06 and emits.
    m_fEmitTimer += g_fFxTimeStep;
    if (m_fEmitTimer <= 1.0f / m_fFrequency)
        return;
    SFxParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
    if (p != nullptr)
    {
        // AllocParticle leaves position, colour, size, texture, alpha variant and lifetime as the
        // slot's last user had them, so they are all written here.
        p->m_vPosition = m_vEmitPosition;
        p->m_nAngle = RandomInt(512);
        p->m_nTextureId = m_nTextureId;
        p->m_nUVMode = 0;
        p->m_pfnUpdate = &UpdateGeneratorParticle;
        if (m_bAdditive)
        {
            // Additive particles carry their opacity in alpha and keep the colour whole: an
            // opacity of 40 gives alpha 102.
            p->m_nAlphaVariant = 4;
            for (int c = 0; c < 3; ++c)
                p->m_aColor[c] = uint8_t(m_anColor[c] & 0xFF);
            p->m_aColor[3] = Byte(m_fAlpha * 255.0f * 0.01f);
        }
        else
        {
            // The other mode darkens the colour instead and holds alpha at 255: colour 128 at
            // opacity 50 gives 64.
            p->m_nAlphaVariant = 5;
            for (int c = 0; c < 3; ++c)
                p->m_aColor[c] = Byte(float(m_anColor[c]) * m_fAlpha * 0.01f);
            p->m_aColor[3] = 255;
        }
        // A life of 100 becomes 0.85 to 1.15 s.
        p->m_fLifeTime = Jitter(m_fLifeTime * 0.01f);
        SGeneratorParticleData& d = p->m_aEffectData.As<SGeneratorParticleData>();
        d.m_fStartSize = Jitter(m_fStartSize);
        d.m_fEndSize = Jitter(m_fEndSize);
        p->m_fSize = d.m_fStartSize;
        // Widening is a percentage of the unit direction: 50 shifts each axis by up to 0.5.
        // Normalising afterwards means it changes the heading and not the speed.
        const float w = m_fWidening * 0.01f;
        const float x = w * (2.0f * RandomUnit() - 1.0f);
        const float y = w * (2.0f * RandomUnit() - 1.0f);
        const float z = w * (2.0f * RandomUnit() - 1.0f);
        d.m_vDirection = Normalised({m_vEmitDirection.x + x, m_vEmitDirection.y + y, m_vEmitDirection.z + z});
        d.m_fSpeed = Jitter(m_fSpeed * 0.01f);
        // Fade points are fractions of the life: a fade-in of 15 ends between 0.1275 and 0.1725.
        d.m_fFadeInEnd = Jitter(m_fFadeIn * 0.01f);
        d.m_fFadeOutStart = Jitter(m_fFadeOut * 0.01f);
        d.m_fOpacity = m_fAlpha * 0.01f;
        for (int c = 0; c < 3; ++c)
            d.m_aBase[c] = uint8_t(m_anColor[c] & 0xFF);
        d.m_aBase[3] = 0;
    }
    // Reset even when no record was free, so a full pool costs that particle rather than a retry
    // on the next frame. Time beyond the interval is dropped too.
    m_fEmitTimer = 0.0f;
}

// Arguments are read from index 1 on.
bool CFX_PartGenerator::OnScriptMessage(const SScriptMessage& m)
{
    const int32_t* a = m.m_anArgs;
    switch (m.m_nCode)
    {
    // Also resets opacity, fades and colour to defaults, so messages 1551 and 1552 take effect
    // only when sent after it.
    case 1550:
        m_nTextureId = a[1];
        m_bAdditive = a[2] != 0;
        m_fFrequency = float(a[3]);
        m_fLifeTime = float(a[4]);
        m_fSpeed = float(a[5]);
        m_fStartSize = float(a[6]);
        m_fEndSize = float(a[7]);
        m_fWidening = float(a[8]);
        m_fAlpha = 100.0f;
        m_fFadeIn = 15.0f;
        m_fFadeOut = 50.0f;
        m_anColor[0] = m_anColor[1] = m_anColor[2] = m_bAdditive ? 255 : 128;
        return true;
    case 1551:
        m_fAlpha = float(a[1]);
        m_fFadeIn = float(a[2]);
        m_fFadeOut = float(a[3]);
        return true;
    case 1552:
        m_anColor[0] = a[1];
        m_anColor[1] = a[2];
        m_anColor[2] = a[3];
        return true;
    // Hands out pointers to live fields; the destructor withdraws them.
    case 1553:
        g_DebugOverlay.AddFloatVariable(&m_fFrequency, "FXPART : Frequence :", 1.0f);
        g_DebugOverlay.AddFloatVariable(&m_fLifeTime, "FXPART : Life time :", 10.0f);
        g_DebugOverlay.AddFloatVariable(&m_fSpeed, "FXPART : Speed :", 10.0f);
        g_DebugOverlay.AddFloatVariable(&m_fStartSize, "FXPART : Start size :", 25.0f);
        g_DebugOverlay.AddFloatVariable(&m_fEndSize, "FXPART : End size :", 25.0f);
        g_DebugOverlay.AddFloatVariable(&m_fWidening, "FXPART : Elargissement :", 2.0f);
        g_DebugOverlay.AddFloatVariable(&m_fAlpha, "FXPART : Composante alpha :", 5.0f);
        g_DebugOverlay.AddFloatVariable(&m_fFadeIn, "FXPART : Fade in :", 5.0f);
        g_DebugOverlay.AddFloatVariable(&m_fFadeOut, "FXPART : Fade out :", 5.0f);
        g_DebugOverlay.AddIntVariable(&m_anColor[0], "FXPART : Composante rouge :", 5, false);
        g_DebugOverlay.AddIntVariable(&m_anColor[1], "FXPART : Composante verte :", 5, false);
        g_DebugOverlay.AddIntVariable(&m_anColor[2], "FXPART : Composante bleue :", 5, false);
        return true;
    default:
        return CInstance_Game::OnScriptMessage(m);
    }
}

void RegisterFxLevelObjects()
{
    RegisterLevelObjectBuilder(kPartGeneratorFactoryType, kPartGeneratorFactoryType,
                               [](int32_t) -> CInstance_Polygonal* { return new CFX_PartGenerator(); });
    RegisterLevelObjectBuilder(kWaterSplashFactoryType, kWaterSplashFactoryType,
                               [](int32_t) -> CInstance_Polygonal* { return new CFX_Instance_WaterSplash(); });
}

// Relies on the pool having set the life ratio just before the call.
void UpdateGeneratorParticle(SFxParticle* p)
{
    SGeneratorParticleData& d = p->m_aEffectData.As<SGeneratorParticleData>();
    const float r = p->m_fLifeRatio;
    p->m_fSize = d.m_fStartSize + (d.m_fEndSize - d.m_fStartSize) * r;
    // With fade-in end 0.15 and fade-out start 0.5, a ratio of 0.075 gives 0.5, 0.3 gives 1 and
    // 0.75 gives 0.5 again. A fade-in end of 0 never reaches its division, and fade-in wins where
    // the two ranges overlap.
    float f = 1.0f;
    if (r < d.m_fFadeInEnd)
        f = r / d.m_fFadeInEnd;
    else if (r >= d.m_fFadeOutStart)
        f = d.m_fFadeOutStart < 1.0f ? 1.0f - (r - d.m_fFadeOutStart) / (1.0f - d.m_fFadeOutStart) : 0.0f;
    // Fades the same channel that the emission scaled: alpha for variant 4, the colour otherwise.
    if (p->m_nAlphaVariant == 4)
        p->m_aColor[3] = Byte(f * d.m_fOpacity * 255.0f);
    else
        for (int c = 0; c < 3; ++c)
            p->m_aColor[c] = Byte(float(d.m_aBase[c]) * d.m_fOpacity * f);
    // Scaled by the time step, so the pace does not depend on the frame rate: a script speed of
    // 200 is stored as about 2 and moves 160 units per second.
    const float s = d.m_fSpeed * 80.0f * g_fFxTimeStep;
    p->m_vPosition = {p->m_vPosition.x + d.m_vDirection.x * s, p->m_vPosition.y + d.m_vDirection.y * s,
                      p->m_vPosition.z + d.m_vDirection.z * s};
}
