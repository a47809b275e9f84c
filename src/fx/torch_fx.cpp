/*
 * Spawns and animates the particles of a burning torch and draws its glow. The owner passes the
 * torch's position to an Update method every frame; timers run down by g_fFxTimeStep and, when
 * due, take particles from the shared pool. Each particle gets an update function that moves and
 * fades it from then on without the torch. The glow uses no pooled particle: it is drawn straight
 * into view 0 on each emission call, so it vanishes once the calls stop. STorchFlameFx works only
 * while in view, whereas STorchSmokeFx makes no view test.
 */
#include "fx/torch_fx.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/part_generator.h"
#include "fx/particle_pools.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"

namespace
{
float U()
{
    return RandomUnit();
}
// Clamps before the cast, because a plain cast to uint8_t would wrap: 300 would come out as 44
// instead of 255.
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
SFxParticle* NewParticle()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
}
float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

// Lives in the particle's effect data, so the spawning code and the update function must agree on
// this type. Embers and smoke fill in the speed alone, since their updates don't read
// m_fStartSize.
struct SRiseData
{
    SVector3 m_vSpeed;
    float m_fStartSize;
};

void UpdateTorchFlameParticle(SFxParticle* p)
{
    const SRiseData& d = p->m_aEffectData.As<SRiseData>();
    p->m_vPosition = {p->m_vPosition.x + d.m_vSpeed.x * g_fFxTimeStep, p->m_vPosition.y + d.m_vSpeed.y * g_fFxTimeStep,
                      p->m_vPosition.z + d.m_vSpeed.z * g_fFxTimeStep};
    // Brightness falls from 50 to 0 over the life while alpha stays as spawned. Halfway through,
    // the colour is 25 and the size is half of m_fStartSize.
    const uint8_t c = Byte((1.0f - p->m_fLifeRatio) * 50.0f);
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = c;
    p->m_fSize = (1.0f - p->m_fLifeRatio) * d.m_fStartSize;
}

void UpdateTorchEmber(SFxParticle* p)
{
    const SRiseData& d = p->m_aEffectData.As<SRiseData>();
    p->m_vPosition = {p->m_vPosition.x + d.m_vSpeed.x * g_fFxTimeStep, p->m_vPosition.y + d.m_vSpeed.y * g_fFxTimeStep,
                      p->m_vPosition.z + d.m_vSpeed.z * g_fFxTimeStep};
}

// Moves like an ember, but fades its alpha and grows by 100 units per second: a puff that starts
// at 20 and lives 1.5 s ends near 170.
void UpdateTorchSmoke(SFxParticle* p)
{
    UpdateTorchEmber(p);
    p->m_aColor[3] = Byte((1.0f - p->m_fLifeRatio) * 128.0f);
    p->m_fSize += 100.0f * g_fFxTimeStep;
}

// Timer step of the flames: at most one burst per frame, one per 0.05 s.
void RestartFlameTimer(float& p_rTimer)
{
    // A short step carries its overshoot, so a timer at -0.01 becomes 0.04 and the average rate
    // holds. After a step above 0.05 s the overshoot is dropped, which leaves no backlog of
    // bursts.
    p_rTimer = g_fFxTimeStep > 0.05f ? 0.05f : p_rTimer + 0.05f;
}

void Flame(const SVector3& P, float p_fHeight, int32_t p_nTexture, float p_fLife, float p_fLifeU, float p_fSize,
           float p_fSizeU, float p_fSpeed, float p_fSpeedU)
{
    SFxParticle* p = NewParticle();
    if (p == nullptr)
        return;
    p->m_vPosition = {P.x + 10.0f * U() - 5.0f, P.y + p_fHeight, P.z + 10.0f * U() - 5.0f};
    p->m_nTextureId = p_nTexture;
    p->m_fLifeTime = p_fLife + p_fLifeU * U();
    p->m_nAngle = RandomInt(512);
    p->m_nAlphaVariant = 5;
    p->m_nUVMode = RandomInt(2);
    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 128;
    SRiseData& d = p->m_aEffectData.As<SRiseData>();
    // The start size is kept apart because the update recomputes m_fSize from it each frame.
    p->m_fSize = d.m_fStartSize = p_fSize + p_fSizeU * U();
    d.m_vSpeed = {0.0f, p_fSpeed + p_fSpeedU * U(), 0.0f};
    p->m_pfnUpdate = &UpdateTorchFlameParticle;
}

// Two glows turning against each other at 0.6 turns per second.
void DrawGlow(const SVector3& P, float p_fUp, float p_fSize, uint8_t p_nGrey, float p_fZFade)
{
    const SVector3& vUp = g_aFxViewBasis[0].m_aRows[1];
    SVector3 C = {P.x + vUp.x * p_fUp, P.y + vUp.y * p_fUp, P.z + vUp.z * p_fUp};
    SVector3 vCam;
    GetFxViewCameraPosition(0, &vCam);
    SVector3 d = {vCam.x - C.x, vCam.y - C.y, vCam.z - C.z};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Pulls the glow 60 units towards the camera; the test avoids a division by zero when the
    // camera sits exactly on the centre.
    if (l > 0.0f)
        C = {C.x + d.x / l * 60.0f, C.y + d.y / l * 60.0f, C.z + d.z / l * 60.0f};
    SFxParticle g;
    g.m_vPosition = C;
    g.m_fSize = p_fSize;
    g.m_nTextureId = kFxTexTorchGlow;
    g.m_nBlendMode = 1;
    g.m_nAlphaVariant = 5;
    g.m_nUVMode = 0;
    g.m_aColor[0] = g.m_aColor[1] = g.m_aColor[2] = g.m_aColor[3] = p_nGrey;
    if (p_fZFade > 0.0f)
        g.m_fZFadeDist = p_fZFade;
    const float T = GameTime();
    // A full turn is 512 angle units, so 1 s of game time gives 307 here and -307 for the second
    // draw.
    g.m_nAngle = int32_t(std::lround(T * 512.0f * 0.6f));
    DrawFxParticle(g, 0);
    g.m_nAngle = int32_t(std::lround(-T * 512.0f * 0.6f));
    DrawFxParticle(g, 0);
}

// Leans the upward direction against row 0 of the view basis, then gives it a random speed. If
// both draws of U() return 0.5, k is -0.6 and the speed is 125.
SVector3 DriftSpeed()
{
    const SVector3& R = g_aFxViewBasis[0].m_aRows[0];
    const float k = -0.2f - 0.8f * U();
    SVector3 d = {R.x * k, 1.0f + R.y * k, R.z * k};
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float v = 70.0f + 110.0f * U();
    return l > 0.0f ? SVector3{d.x / l * v, d.y / l * v, d.z / l * v} : d;
}
} // namespace

void STorchFlameFx::Start(float)
{
    // From zero, the first Emit with a positive time step bursts at once.
    m_fEmitTimer = 0.0f;
}

void STorchFlameFx::Update(const SVector3& P)
{
    const float afCentre[3] = {P.x, P.y, P.z};
    // Out of view the timer stands still as well, so no bursts pile up.
    if (FxSphereViewMask(afCentre, 40.0f) != 0)
        Emit(P);
}

void STorchFlameFx::Emit(const SVector3& P)
{
    m_fEmitTimer -= g_fFxTimeStep;
    if (m_fEmitTimer < 0.0f)
    {
        RestartFlameTimer(m_fEmitTimer);
        Flame(P, 0.0f, kFxTexTorchFlame, 0.2f, 0.2f, 15.0f, 12.5f, 63.0f, 99.0f);
        Flame(P, 0.0f, kFxTexTorchEmber, 0.2f, 0.2f, 15.0f, 12.5f, 63.0f, 99.0f);
    }
    DrawGlow(P, 8.0f, 80.0f, 22, 0.0f);
}

void STorchSmokeFx::Reset()
{
    m_fEmberTimer = m_fSmokeTimer = m_fFlameTimer = 0.0f;
}

// Reads the m_fBurningLow flag that Update sets just before the call; Reset leaves that flag as it
// was.
void STorchSmokeFx::EmitFlames(const SVector3& P)
{
    const bool bLow = m_fBurningLow != 0.0f;
    m_fFlameTimer -= g_fFxTimeStep;
    if (m_fFlameTimer < 0.0f)
    {
        RestartFlameTimer(m_fFlameTimer);
        int n = 2;
        if (bLow)
        {
            // Replaces the restart value: 4 flames per 0.2 s make 20 per second, against 40 per
            // second for the normal 2 per 0.05 s.
            m_fFlameTimer = 0.2f;
            n = 4;
        }
        for (int i = 0; i < n; ++i)
            Flame(P, 10.0f, kFxTexTorchFlame, 0.5f, 0.3f, 21.0f, 17.5f, 70.0f, 110.0f);
    }
    DrawGlow(P, 12.0f, 120.0f, bLow ? 15 : 30, 90.0f);
}

void STorchSmokeFx::Update(const SVector3& P, bool p_bBurningLow)
{
    m_fBurningLow = p_bBurningLow ? 1.0f : 0.0f;
    EmitFlames(P);
    m_fEmberTimer -= g_fFxTimeStep;
    if (m_fEmberTimer <= 0.0f)
    {
        // Set afresh, not added to, so at most one ember appears per frame. The timer restarts
        // before the pool is asked, so a failed allocation waits out a full interval too.
        m_fEmberTimer = p_bBurningLow ? 0.05f : 0.2f;
        if (SFxParticle* p = NewParticle())
        {
            p->m_vPosition = {P.x + 20.0f * U() - 10.0f, P.y + 40.0f, P.z + 20.0f * U() - 10.0f};
            p->m_nTextureId = kFxTexTorchEmber;
            p->m_fLifeTime = 0.6f + 0.6f * U();
            p->m_nAngle = RandomInt(512);
            p->m_nAlphaVariant = 5;
            p->m_nUVMode = 0;
            p->m_aColor[0] = 127;
            p->m_aColor[1] = 35;
            p->m_aColor[2] = 14;
            p->m_aColor[3] = 128;
            p->m_fSize = 4.0f + 3.0f * U();
            p->m_aEffectData.As<SRiseData>().m_vSpeed = DriftSpeed();
            p->m_pfnUpdate = &UpdateTorchEmber;
        }
    }
    m_fSmokeTimer -= g_fFxTimeStep;
    if (m_fSmokeTimer <= 0.0f)
    {
        m_fSmokeTimer = 0.1f;
        for (int i = 0; i < (p_bBurningLow ? 1 : 2); ++i)
        {
            SFxParticle* p = NewParticle();
            if (p == nullptr)
                continue;
            p->m_vPosition = {P.x + 40.0f * U() - 20.0f, P.y + 20.0f, P.z + 40.0f * U() - 20.0f};
            p->m_nTextureId = kFxTexTorchSmoke;
            p->m_fLifeTime = 1.0f + U();
            p->m_nAngle = RandomInt(512);
            p->m_nAlphaVariant = 4;
            p->m_nUVMode = RandomInt(2);
            p->m_aColor[0] = 128;
            p->m_aColor[1] = 100;
            p->m_aColor[2] = 50;
            p->m_aColor[3] = 128;
            p->m_fSize = 15.0f + 15.0f * U();
            p->m_aEffectData.As<SRiseData>().m_vSpeed = DriftSpeed();
            p->m_pfnUpdate = &UpdateTorchSmoke;
        }
    }
}
