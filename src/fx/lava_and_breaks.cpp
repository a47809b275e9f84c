/*
 * Spawns and animates the particles of two effects: flames and heat haze for a character on lava,
 * and the pieces of a breaking weapon. A spawner takes a particle from the global pools, fills its
 * fields, keeps extra state in the particle's effect-data block and installs an update function
 * that drives it from then on. The update reads that block back as the same struct, so each update
 * function must stay paired with the struct its spawner wrote. Characters are looked up by owner
 * id each time rather than held by pointer, because one may vanish while its haze still runs.
 */
#include "fx/lava_and_breaks.h"

#include <cmath>

#include "fx/fx_decal.h"
#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/particle_pools.h"
#include "render/engine/random.h"

namespace
{
PFN_FxLavaWalkerLookup s_pfnLookup = nullptr;
float (*s_pfnNightFactor)() = nullptr;
constexpr float kTwoPi = 6.2831853f;

float U()
{
    return RandomUnit();
}
// A zero vector comes back unchanged instead of being divided by zero, so the result may have
// length 0.
SVector3 Normalised(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? SVector3{v.x / l, v.y / l, v.z / l} : v;
}
// Rounds to nearest and clamps to 0..255, so a negative fade gives 0 instead of wrapping round to
// a bright value.
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
// Null when the pools are absent or give no particle, so every caller has to check the result.
SFxParticle* NewParticle()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
}

struct SFootFlameData
{
    SVector3 m_vSpeed;
    SVector3 m_vOutward;
};
struct SHazeData
{
    // Kept as a float because the particle's own angle is an integer: a slow spin moves less than
    // one unit per frame and would be lost to rounding.
    float m_fAngle;
    float m_fSpin;
    SVector3 m_vOffset;
    int32_t m_nOwner;
};
struct SPieceData
{
    SVector3 m_vSpeed;
    float m_fAngle;
    float m_fSpin;
};

void UpdateLavaFootFlame(SFxParticle* p)
{
    SFootFlameData& d = p->m_aEffectData.As<SFootFlameData>();
    const float dt = g_fFxTimeStep;
    p->m_vPosition = {p->m_vPosition.x + d.m_vSpeed.x * dt, p->m_vPosition.y + d.m_vSpeed.y * dt,
                      p->m_vPosition.z + d.m_vSpeed.z * dt};
    d.m_vSpeed.y += 100.0f * dt;
    p->m_fSize += 10.0f * dt;
    d.m_vSpeed = {d.m_vSpeed.x + d.m_vOutward.x * 20.0f * dt, d.m_vSpeed.y + d.m_vOutward.y * 20.0f * dt,
                  d.m_vSpeed.z + d.m_vOutward.z * 20.0f * dt};
    const float r = p->m_fLifeRatio;
    // Fades in over the first 30% of life and out over the last 30%. At ratio 0.15 or 0.85 e is
    // 0.5, which gives alpha 75.
    const float e = r < 0.3f ? r / 0.3f : r > 0.7f ? (1.0f - r) / 0.3f : 1.0f;
    p->m_aColor[3] = Byte(150.0f * e);
}

void UpdateLavaHeatHaze(SFxParticle* p)
{
    SHazeData& d = p->m_aEffectData.As<SHazeData>();
    d.m_fAngle += d.m_fSpin * g_fFxTimeStep;
    p->m_nAngle = int32_t(std::lround(d.m_fAngle));
    const float r = p->m_fLifeRatio;
    // A triangle that peaks at mid-life, smoothed on the next line by two parabolas meeting at t =
    // 0.5. Ratio 0.25 gives alpha 30, ratio 0.5 the full 60.
    const float t = r < 0.5f ? 2.0f * r : 1.0f - 2.0f * (r - 0.5f);
    p->m_aColor[3] = Byte(60.0f * (t <= 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t)));
    // Height is integrated here and left out of the follow step below, which would otherwise
    // cancel the rise.
    p->m_vPosition.y += 200.0f * g_fFxTimeStep;
    // The haze follows its character horizontally while the character exists.
    if (const IFxLavaWalker* pOwner = s_pfnLookup != nullptr ? s_pfnLookup(d.m_nOwner) : nullptr)
    {
        const SVector3 o = pOwner->GetPosition();
        p->m_vPosition.x = o.x + d.m_vOffset.x;
        p->m_vPosition.z = o.z + d.m_vOffset.z;
    }
}

void UpdateWeaponPiece(SFxParticle* p)
{
    SPieceData& d = p->m_aEffectData.As<SPieceData>();
    const float dt = g_fFxTimeStep;
    // Gravity is applied before the move, so a half that starts at rest already falls on its first
    // update.
    d.m_vSpeed.y -= 1500.0f * dt;
    p->m_vPosition = {p->m_vPosition.x + d.m_vSpeed.x * dt, p->m_vPosition.y + d.m_vSpeed.y * dt,
                      p->m_vPosition.z + d.m_vSpeed.z * dt};
    d.m_fAngle += d.m_fSpin * dt;
    p->m_nAngle = int32_t(std::lround(d.m_fAngle));
}

// Half a turn to one full turn per second in 1/512 turns, either way round. The lower bound of 256
// keeps every piece visibly turning.
float PieceSpin()
{
    const float f = 256.0f + 256.0f * U();
    return RandomInt(2) != 0 ? -f : f;
}
} // namespace

void SetFxLavaWalkerLookup(PFN_FxLavaWalkerLookup p_pfnLookup)
{
    s_pfnLookup = p_pfnLookup;
}

void SetFxNightFactorSource(float (*p_pfnNightFactor)())
{
    s_pfnNightFactor = p_pfnNightFactor;
}

float GetFxNightFactor()
{
    return s_pfnNightFactor != nullptr ? s_pfnNightFactor() : 0.0f;
}

void SLavaFootFx::Init(int32_t p_nOwnerId, int32_t p_nFootBone1, int32_t p_nFootBone2)
{
    m_nOwner = p_nOwnerId;
    m_anFootBones[0] = p_nFootBone1;
    m_anFootBones[1] = p_nFootBone2;
}

// Runs two independent timers: flames need the burning flag, the haze only needs the character to
// stand on lava. When the owner is not found, both timers stand still.
void SLavaFootFx::Update(bool p_bBurning)
{
    const IFxLavaWalker* pOwner = s_pfnLookup != nullptr ? s_pfnLookup(m_nOwner) : nullptr;
    if (pOwner == nullptr)
        return;
    if (p_bBurning)
    {
        m_fFlameTimer -= g_fFxTimeStep;
        if (m_fFlameTimer <= 0.0f)
        {
            // Restarted from 0.1 rather than increased by it, so a long frame emits one batch and
            // never several. A batch is at most four flames, two per foot.
            m_fFlameTimer = 0.1f;
            SVector3 v = pOwner->GetMotion();
            const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // Caps the inherited speed at 150 while keeping its direction: (300, 0, 0) becomes
            // (150, 0, 0).
            if (l > 150.0f)
                v = {v.x * 150.0f / l, v.y * 150.0f / l, v.z * 150.0f / l};
            for (int32_t nBone : m_anFootBones)
            {
                SVector3 B;
                if (!pOwner->GetBonePosition(nBone, &B))
                    continue;
                for (int k = 0; k < 2; ++k)
                {
                    SFxParticle* p = NewParticle();
                    if (p == nullptr)
                        continue;
                    p->m_fLifeTime = 0.7f + 0.6f * U();
                    const float a = 6.28f * U();
                    const SVector3 w = {std::cos(a), 0.0f, std::sin(a)};
                    const float fOut = 10.0f + 20.0f * U();
                    p->m_vPosition = {B.x + w.x * fOut, B.y + 20.0f, B.z + w.z * fOut};
                    p->m_nAlphaVariant = 4;
                    p->m_nUVMode = 0;
                    p->m_fSize = 30.0f + 30.0f * U();
                    p->m_aColor[0] = p->m_aColor[1] = p->m_aColor[2] = p->m_aColor[3] = 128;
                    p->m_fZFadeDist = 10.0f;
                    p->m_nBlendMode = 1;
                    p->m_nTextureId = kFxTexLavaFlame;
                    p->m_nAngle = RandomInt(512);
                    SFootFlameData& d = p->m_aEffectData.As<SFootFlameData>();
                    d.m_vSpeed = v;
                    d.m_vOutward = w;
                    p->m_pfnUpdate = &UpdateLavaFootFlame;
                }
            }
        }
    }
    if (!pOwner->IsOnLava())
        return;
    m_fHazeTimer -= g_fFxTimeStep;
    if (m_fHazeTimer > 0.0f)
        return;
    m_fHazeTimer = 0.1f;
    const SVector3& vForward = g_aFxViewBasis[0].m_aRows[2];
    // View 0's forward row flattened to the ground. The haze is placed 50 units back along it, on
    // the camera's side of the character; a camera looking straight down gives zero and no shift.
    const SVector3 f = Normalised({vForward.x, 0.0f, vForward.z});
    SFxParticle* p = NewParticle();
    if (p == nullptr)
        return;
    const SVector3 O = pOwner->GetPosition();
    p->m_fLifeTime = 0.3f;
    p->m_nTextureId = kFxTexHeatHaze;
    p->m_nAlphaVariant = 4;
    p->m_nUVMode = 0;
    p->m_nBlendMode = 4;
    p->m_fSize = 100.0f + 100.0f * U();
    p->m_aColor[0] = 128;
    p->m_aColor[1] = 128;
    p->m_aColor[2] = 0;
    p->m_aColor[3] = 128;
    SHazeData& d = p->m_aEffectData.As<SHazeData>();
    d.m_fAngle = 512.0f * U();
    d.m_fSpin = 400.0f * U() - 200.0f;
    SVector3 P = {O.x - 50.0f * f.x, O.y, O.z - 50.0f * f.z};
    P.x += 60.0f * U() - 30.0f;
    P.y += 50.0f;
    P.z += 60.0f * U() - 30.0f;
    p->m_vPosition = P;
    // Taken after the random shifts, so the haze keeps its scattered place beside the character
    // instead of snapping to its centre.
    d.m_vOffset = {P.x - O.x, P.y - O.y, P.z - O.z};
    d.m_nOwner = m_nOwner;
    p->m_pfnUpdate = &UpdateLavaHeatHaze;
}

// Expects a unit direction or zero. The clamp keeps rounding errors from making acos return NaN,
// and the sign of y picks the half turn acos cannot tell apart: (1, 0) gives 0, (0, 1) gives -128
// and (0, -1) gives -384.
int32_t WeaponBreakStartAngle(float p_fScreenX, float p_fScreenY)
{
    // The screen heading in radians, given in 1/512 turns.
    float h = std::acos(std::fmax(-1.0f, std::fmin(1.0f, p_fScreenX)));
    if (p_fScreenY < 0.0f)
        h = kTwoPi - h;
    return int32_t(std::lround(-h * 512.0f / kTwoPi));
}

void SpawnWeaponBreakBurst(const SVector3& P, const SVector3& d)
{
    const SVector3 A = {P.x + 25.0f * d.x, P.y + 25.0f * d.y, P.z + 25.0f * d.z};
    const SVector3 B = {P.x + 75.0f * d.x, P.y + 75.0f * d.y, P.z + 75.0f * d.z};
    const SVector3 C = {P.x + 50.0f * d.x, P.y + 50.0f * d.y, P.z + 50.0f * d.z};
    // The halves' direction on the screen of view 0: along its right axis and
    // down its up axis.
    const SVector3 vAB = {B.x - A.x, B.y - A.y, B.z - A.z};
    const SVector3& R = g_aFxViewBasis[0].m_aRows[0];
    const SVector3& Up = g_aFxViewBasis[0].m_aRows[1];
    SVector3 s = {vAB.x * R.x + vAB.y * R.y + vAB.z * R.z, -(vAB.x * Up.x + vAB.y * Up.y + vAB.z * Up.z), 0.0f};
    s = Normalised(s);
    const int32_t q = WeaponBreakStartAngle(s.x, s.y);

    float afAmbient[3];
    GetFxAmbientColor(afAmbient);
    const float n = GetFxNightFactor();
    uint8_t aColor[4];
    for (int c = 0; c < 3; ++c)
        aColor[c] = Byte(128.0f * (afAmbient[c] + (0.15f - afAmbient[c]) * n));
    aColor[3] = 255;

    auto Piece = [&](const SVector3& p_vAt, int32_t p_nTexture, float p_fSize, float p_fLife,
                     const SVector3& p_vSpeed) {
        SFxParticle* p = NewParticle();
        if (p == nullptr)
            return;
        p->m_vPosition = p_vAt;
        p->m_nTextureId = p_nTexture;
        p->m_fSize = p_fSize;
        p->m_nAlphaVariant = 4;
        p->m_nUVMode = 0;
        p->m_nAngle = q;
        p->m_fLifeTime = p_fLife;
        for (int c = 0; c < 4; ++c)
            p->m_aColor[c] = aColor[c];
        SPieceData& pd = p->m_aEffectData.As<SPieceData>();
        pd.m_vSpeed = p_vSpeed;
        // Must match m_nAngle above, because the update overwrites that field from this float.
        pd.m_fAngle = float(q);
        pd.m_fSpin = PieceSpin();
        p->m_pfnUpdate = &UpdateWeaponPiece;
    };
    SVector3 g = Normalised({2.0f * U() - 1.0f, 2.0f * U() - 1.0f, 2.0f * U() - 1.0f});
    // Mirrors a downward direction so that the first half never starts downwards; the second half
    // simply drops from rest.
    g.y = std::fabs(g.y);
    const float fSpeed = 200.0f + 200.0f * U();
    Piece(A, kFxTexWeaponHalf, 50.0f, 2.0f, {g.x * fSpeed, g.y * fSpeed, g.z * fSpeed});
    Piece(B, kFxTexWeaponHalf + 1, 50.0f, 2.0f, {0, 0, 0});
    for (int i = 0; i < 12; ++i)
    {
        const SVector3 v = Normalised({2.0f * U() - 1.0f, 2.0f * U() - 1.0f, 2.0f * U() - 1.0f});
        const float f = 400.0f * U();
        // The low bit alternates between two neighbouring texture ids, six fragments each.
        Piece(C, kFxTexWeaponFragment + (i & 1), 25.0f, 2.5f, {v.x * f, v.y * f, v.z * f});
    }
}

// The y component is ignored, and x must lie in -1..1 or acos gives NaN. (0, 0, -1) gives three
// quarters of a turn.
float HeadingFromUnitVector(const SVector3& v)
{
    float h = std::acos(v.x);
    if (v.z < 0.0f)
        h = kTwoPi - h;
    return h;
}
