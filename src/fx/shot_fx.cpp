/*
 * Shot smoke, blood and moving pieces, built from timed records and particles of the pools. Spawn
 * functions fill a record and set its update function, and some effects feed others: a tracer
 * emits smoke puffs, and a bleeding record keeps spawning short blood streaks that draw
 * themselves. Tumbling and body-bound pieces instead write a transform into an existing instance
 * and submit it. Records hold plain pointers to the shot, bone owner, instance or physics body and
 * use them in later updates, so those objects must outlive the record.
 */
#include "fx/shot_fx.h"

#include <cmath>

#include "fx/fx_manager.h"
#include "fx/fx_renderers.h"
#include "fx/lava_and_breaks.h"
#include "fx/particle_pools.h"
#include "fx/world_fx.h"
#include "render/engine/matrix.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/physics/physics_mesh_data.h"
#include "script/object_descriptor_manager.h"

namespace
{
// Puffs are emitted at this fixed interval, not once per frame, so a tracer's life of 0.1 s gives
// about six at different frame rates.
constexpr float kTracerStep = 1.0f / 60.0f;
constexpr float kTracerLife = 0.1f;

const SObjectDescriptor* CatalogueItem(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}
// Kept non-null, since SetFxItemLookup turns null back into the default; FindFxItem relies on this
// and calls it untested.
PFN_FxItemLookup s_pfnItem = &CatalogueItem;

float U()
{
    return RandomUnit();
}
SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Sub(const SVector3& a, const SVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVector3 Scale(const SVector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
SVector3 Normalised(const SVector3& a)
{
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
// Rounds, then clamps to 0..255 so that the cast cannot wrap.
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}
SFxTimedEffect* NewTimed()
{
    return g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
}

struct STracerData
{
    // Borrowed, and read again for each puff, so the muzzle position is the one current at
    // emission.
    const SShotTraceInfo* m_pShot;
    int32_t m_nItem;
    float m_fAccumulator;
    float m_fElapsed;
    int32_t m_nEmitted;
    SVector3 m_vDirection;
};
struct SSmokePuffData
{
    SVector3 m_vSpeed;
    float m_fDrag;
    float m_fRise;
};
// The spawn point is in the bone's space. The direction is a world direction, or, when the
// bone-relative flag is set, a second point in the bone's space that the streak aims at.
struct SBloodSprayData
{
    IFxBoneOwner* m_pOwner;
    int32_t m_nBone;
    SVector3 m_vDirection;
    float m_fScale;
    int32_t m_anTextures[2];
    uint8_t m_bDoubleSided;
    uint8_t m_bBoneRelative;
};
struct SBleedingData
{
    IFxBoneOwner* m_pOwner;
    int32_t m_nBone;
    SVector3 m_vDirection;
    float m_fScale;
    float m_fSprayTimer;
};

// The shot must not be null here; SpawnShotTracer checks it first.
void NewTracer(const SShotTraceInfo* p_pShot, int32_t p_nItem, const SVector3& p_vDirection)
{
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    t->m_fLifeTime = kTracerLife;
    t->m_vPosition = p_pShot->m_vMuzzle;
    STracerData& d = t->m_aEffectData.As<STracerData>();
    d.m_pShot = p_pShot;
    d.m_nItem = p_nItem;
    d.m_fAccumulator = 0.0f;
    d.m_fElapsed = 0.0f;
    d.m_nEmitted = 0;
    d.m_vDirection = p_vDirection;
    t->m_pfnUpdate = &UpdateShotTracer;
}
} // namespace

void SetFxItemLookup(PFN_FxItemLookup p_pfnLookup)
{
    s_pfnItem = p_pfnLookup != nullptr ? p_pfnLookup : &CatalogueItem;
}

const SObjectDescriptor* FindFxItem(int32_t p_nItemIndex)
{
    return s_pfnItem(p_nItemIndex);
}

void SpawnShotTracer(const SShotTraceInfo* p_pShot, int32_t p_nWeaponItem)
{
    if (p_pShot == nullptr)
        return;
    const SObjectDescriptor* pItem = FindFxItem(p_nWeaponItem);
    if (pItem == nullptr)
        return;
    const int32_t nType = pItem->m_nType;
    const SVector3& d = p_pShot->m_vDirection;
    NewTracer(p_pShot, p_nWeaponItem, d);
    // Type 6 fires a fan of three. If the direction and the sideways vector are perpendicular unit
    // vectors, the outer two lean about 22 degrees to either side (tangent 0.4).
    if (nType == 6)
    {
        const SVector3 vSide = Scale(p_pShot->m_vSideways, 0.4f);
        NewTracer(p_pShot, p_nWeaponItem, Normalised(Add(d, vSide)));
        NewTracer(p_pShot, p_nWeaponItem, Normalised(Sub(d, vSide)));
    }
}

void UpdateShotTracer(SFxTimedEffect* t)
{
    STracerData& d = t->m_aEffectData.As<STracerData>();
    d.m_fAccumulator += g_fFxTimeStep;
    // Catches up on long frames: a step of 0.04 s gives two puffs and carries about 0.007 s over
    // to the next update.
    while (d.m_fAccumulator >= kTracerStep)
    {
        d.m_fAccumulator -= kTracerStep;
        SFxParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
        const float n = GetFxNightFactor();
        if (p != nullptr)
        {
            p->m_fLifeTime = 0.5f + 0.5f * U();
            p->m_nTextureId = kFxTexTracerSmokeFirst + RandomInt(2);
            // Night darkens red most and blue least, so the smoke goes from grey (128, 128, 128)
            // at factor 0 to a bluish (38, 44, 56) at 1.
            p->m_aColor[0] = Byte(128.0f - 90.0f * n);
            p->m_aColor[1] = Byte(128.0f - 84.0f * n);
            p->m_aColor[2] = Byte(128.0f - 72.0f * n);
            p->m_aColor[3] = 255;
            p->m_fSize = 24.0f + 16.0f * U();
            p->m_nAngle = RandomInt(512);
            p->m_nAlphaVariant = 4;
            p->m_nUVMode = 0;
            SSmokePuffData& s = p->m_aEffectData.As<SSmokePuffData>();
            s.m_vSpeed = Scale(d.m_vDirection, 600.0f + 200.0f * U());
            p->m_vPosition = d.m_pShot->m_vMuzzle;
            s.m_fRise = 0.0f;
            // The first puff has r = 0 and a drag of 3; the sixth has r = 0.83 and a drag of about
            // 16.2.
            const float r = d.m_fElapsed / kTracerLife;
            // Puffs emitted late in the tracer's life stop sooner.
            s.m_fDrag = 3.0f + 19.0f * r * r;
            p->m_pfnUpdate = &UpdateShotSmokePuff;
            ++d.m_nEmitted;
        }
        // Advances even when no particle was free, so later puffs still get the drag that belongs
        // to their time.
        d.m_fElapsed += kTracerStep;
    }
}

void UpdateShotSmokePuff(SFxParticle* p)
{
    SSmokePuffData& s = p->m_aEffectData.As<SSmokePuffData>();
    // The share of speed kept this step: a drag of 3 at 1/60 s keeps 0.95.
    const float a = 1.0f - s.m_fDrag * g_fFxTimeStep;
    s.m_vSpeed = Scale(s.m_vSpeed, a);
    s.m_vSpeed.y += s.m_fRise * g_fFxTimeStep;
    p->m_vPosition = Add(p->m_vPosition, Scale(s.m_vSpeed, g_fFxTimeStep));
    // Replaces the 255 set at emission: alpha runs from 128 down to 0, and is 64 at half life.
    p->m_aColor[3] = Byte((1.0f - p->m_fLifeRatio) * 128.0f);
    p->m_fSize += 40.0f * g_fFxTimeStep;
}

void SpawnBloodSprayStreak(IFxBoneOwner* p_pOwner, int32_t p_nBone, const SVector3& p_vPoint,
                           const SVector3& p_vDirection, float p_fLifeTime, float p_fScale, bool p_bDoubleSided,
                           bool p_bBoneRelative, int32_t p_nTexture)
{
    if (p_pOwner == nullptr)
        return;
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    t->m_fLifeTime = p_fLifeTime;
    t->m_vPosition = p_vPoint;
    SBloodSprayData& d = t->m_aEffectData.As<SBloodSprayData>();
    d.m_pOwner = p_pOwner;
    d.m_nBone = p_nBone;
    d.m_vDirection = p_vDirection;
    d.m_fScale = p_fScale;
    // With -1 the two beams draw their textures separately and may differ; a given texture is used
    // for both.
    for (int32_t& n : d.m_anTextures)
        n = p_nTexture == -1 ? kFxTexBloodFirst + RandomInt(4) : p_nTexture;
    d.m_bDoubleSided = p_bDoubleSided ? 1 : 0;
    d.m_bBoneRelative = p_bBoneRelative ? 1 : 0;
    t->m_pfnUpdate = &DrawBloodSprayStreak;
}

void DrawBloodSprayStreak(SFxTimedEffect* t)
{
    const SBloodSprayData& d = t->m_aEffectData.As<SBloodSprayData>();
    // Between evaluations the bone's place is stale: skip the frame, keep ageing.
    if (!d.m_pOwner->IsSkeletonEvaluatedThisFrame())
        return;
    // Transformed anew at each draw, so the streak follows the bone as the body moves.
    const SVector3 S = d.m_pOwner->BonePointToWorld(d.m_nBone, t->m_vPosition);
    // In the bone-relative case this is the offset from the start to the second point. It is not
    // normalised, so the distance between the two points also scales the shift of the beams below.
    const SVector3 D =
        d.m_bBoneRelative != 0 ? Sub(d.m_pOwner->BonePointToWorld(d.m_nBone, d.m_vDirection), S) : d.m_vDirection;
    // The streak grows from 40 to 190 units over its life, times the scale.
    const float g = (150.0f * t->m_fLifeRatio + 40.0f) * d.m_fScale;
    // Full strength up to 70% of the life, then a linear fade: at 85% the factor is 0.5 and alpha
    // is 75.
    const float fFade = t->m_fLifeRatio <= 0.7f ? 1.0f : (1.0f - t->m_fLifeRatio) / 0.3f;
    const uint8_t aColor[4] = {128, 128, 128, Byte(150.0f * fFade)};
    const uint32_t c = FxColorWord(aColor);
    const float w = d.m_bDoubleSided != 0 ? g : g * 0.5f;
    // Shifted by half its length along D to lie on one side of the wound; the second beam of a
    // double-sided streak is shifted the opposite way.
    DrawFxBeam(Add(S, Scale(D, g * 0.5f)), D, g, w, d.m_anTextures[0], false, true, c, c, true, false, -1.0f);
    if (d.m_bDoubleSided != 0)
        DrawFxBeam(Sub(S, Scale(D, g * 0.5f)), D, g, w, d.m_anTextures[1], false, false, c, c, true, false, -1.0f);
}

void SpawnBleedingFx(IFxBoneOwner* p_pOwner, int32_t p_nBone, const SVector3& p_vPoint,
                     const SVector3& p_vDirection, float p_fLifeTime, float p_fScale)
{
    if (p_pOwner == nullptr)
        return;
    SFxTimedEffect* t = NewTimed();
    if (t == nullptr)
        return;
    t->m_fLifeTime = p_fLifeTime;
    t->m_vPosition = p_vPoint;
    SBleedingData& d = t->m_aEffectData.As<SBleedingData>();
    d.m_pOwner = p_pOwner;
    d.m_nBone = p_nBone;
    d.m_vDirection = p_vDirection;
    d.m_fScale = p_fScale;
    // Zero makes the first streak appear on the first update.
    d.m_fSprayTimer = 0.0f;
    t->m_pfnUpdate = &UpdateBleedingFx;
}

void UpdateBleedingFx(SFxTimedEffect* t)
{
    SBleedingData& d = t->m_aEffectData.As<SBleedingData>();
    d.m_fSprayTimer -= g_fFxTimeStep;
    if (d.m_fSprayTimer > 0.0f)
        return;
    // Set afresh, not added to, so an update spawns at most one streak and a long frame is not
    // made up for.
    d.m_fSprayTimer = 0.1f;
    float k = d.m_fScale;
    // The spray weakens over the last 1.5 s: with a life of 5 and an age of 4.25, the scale is
    // halved.
    if (t->m_fAge > t->m_fLifeTime - 1.5f)
        k = d.m_fScale * (t->m_fLifeTime - t->m_fAge) / 1.5f;
    // Passed as bone-relative, so SpawnBleedingFx needs its direction as a point in the bone's
    // space. A streak lives 0.3 s and one comes about every 0.1 s, so roughly three overlap.
    SpawnBloodSprayStreak(d.m_pOwner, d.m_nBone, t->m_vPosition, d.m_vDirection, 0.3f, (0.8f + 0.4f * U()) * k,
                          false, true, -1);
}

SFxTimedEffect* SpawnTumblingPiece(CSarvelInstance* p_pPiece, const SVector3& p_vSpeed)
{
    // The piece is tested before allocating, so a null one does not use up a record. The caller
    // gets null if nothing was started.
    SFxTimedEffect* pRecord = p_pPiece != nullptr && g_pFxParticlePools != nullptr
                                  ? g_pFxParticlePools->AllocTimedEffect()
                                  : nullptr;
    if (pRecord == nullptr)
        return nullptr;
    pRecord->m_fLifeTime = 3.0f;
    SFxTumblingPiece& d = pRecord->m_aEffectData.As<SFxTumblingPiece>();
    d.m_pPiece = p_pPiece;
    d.m_vSpeed = p_vSpeed;
    const float ax = 2.0f * RandomUnit() - 1.0f, ay = 2.0f * RandomUnit() - 1.0f, az = 2.0f * RandomUnit() - 1.0f;
    // The turn in UpdateTumblingPiece needs a unit axis; another length would distort the rotation
    // rows.
    d.m_vAxis = Normalised({ax, ay, az});
    // Between -9.42 and 9.42 radians per second, at most about one and a half turns either way.
    d.m_fAngularSpeed = 18.84f * RandomUnit() - 9.42f;
    pRecord->m_pfnUpdate = &UpdateTumblingPiece;
    return pRecord;
}

void UpdateTumblingPiece(SFxTimedEffect* p_pRecord)
{
    SFxTumblingPiece& d = p_pRecord->m_aEffectData.As<SFxTumblingPiece>();
    CSarvelInstance* pPiece = d.m_pPiece;
    // Only this frame's angle is applied, because the turn builds up in the instance's own
    // rotation from update to update.
    const float fAngle = d.m_fAngularSpeed * g_fFxTimeStep;
    const float c = std::cos(fAngle), s = std::sin(fAngle);
    const SVector3 k = d.m_vAxis;
    // Each row turned about the axis (Rodrigues).
    for (auto& afRow : pPiece->m_aafRotation)
    {
        const SVector3 v = {afRow[0], afRow[1], afRow[2]};
        const SVector3 kv = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
        const float kd = (k.x * v.x + k.y * v.y + k.z * v.z) * (1.0f - c);
        afRow[0] = v.x * c + kv.x * s + k.x * kd;
        afRow[1] = v.y * c + kv.y * s + k.y * kd;
        afRow[2] = v.z * c + kv.z * s + k.z * kd;
    }
    d.m_vSpeed.y -= 1100.0f * g_fFxTimeStep;
    pPiece->m_vPosition = Add(pPiece->m_vPosition, Scale(d.m_vSpeed, g_fFxTimeStep));
    // Comes after the rotation and position are written, so the submitted pose is this frame's.
    pPiece->UpdateVisual(kVisualEvaluatePose | kVisualSubmit);
}

SFxTimedEffect* AttachPieceToBody(CSarvelInstance* p_pPiece, SarvelEngine::CPhysicsMeshData* p_pBody)
{
    SFxTimedEffect* pRecord = p_pPiece != nullptr && p_pBody != nullptr && g_pFxParticlePools != nullptr
                                  ? g_pFxParticlePools->AllocTimedEffect()
                                  : nullptr;
    if (pRecord == nullptr)
        return nullptr;
    pRecord->m_fLifeTime = 60.0f;
    SFxPieceOnBody& d = pRecord->m_aEffectData.As<SFxPieceOnBody>();
    d.m_pPiece = p_pPiece;
    d.m_pBody = p_pBody;
    pRecord->m_pfnUpdate = &UpdatePieceFromBody;
    return pRecord;
}

void UpdatePieceFromBody(SFxTimedEffect* p_pRecord)
{
    SFxPieceOnBody& d = p_pRecord->m_aEffectData.As<SFxPieceOnBody>();
    // The pose is evaluated first and submitted last, so that the body's transform can be written
    // over node 0 in between. Evaluating again after that write could replace it.
    d.m_pPiece->UpdateVisual(kVisualEvaluatePose);
    SVector3 P;
    float afRotation[9];
    d.m_pBody->GetBodyPosition(0, P);
    d.m_pBody->GetBodyRotation(0, afRotation);
    SMatrix34 M;
    const float afP[3] = {P.x, P.y, P.z};
    // Packs the row-by-row rotation into the left 3 x 3 and the position into the fourth column:
    // for r = 1, c = 2 reads element 5, and P.y goes to [1][3].
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            M.m_af[r][c] = afRotation[r * 3 + c];
        M.m_af[r][3] = afP[r];
    }
    d.m_pPiece->SetNodeSubtreeTransform(0, M);
    d.m_pPiece->UpdateVisual(kVisualSubmit);
}
