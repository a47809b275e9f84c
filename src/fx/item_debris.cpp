/*
 * Handles the two ends of a thrown item: it breaks into particle chunks, or it falls as a physics
 * body and becomes a world item. Both kinds take a record from the particle pools, store their own
 * state in its effect data and leave an update function in it that carries the motion on. The
 * falling item also borrows a body from the physical double pool, which must go back when the fall
 * ends. The pools and the sun colour source are plain pointers set from outside and may be null.
 */
#include "fx/item_debris.h"

#include <cmath>

#include "fx/attached_fx.h"
#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/particle_pools.h"
#include "fx/screen_fx.h"
#include "fx/shot_fx.h"
#include "render/engine/matrix.h"
#include "render/engine/random.h"
#include "scene/physics/physics_mesh_data.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor.h"

namespace
{
void (*s_pfnSunColor)(float p_afOut[3]) = nullptr;
IFxPhysicalDoublePool* s_pDoublePool = nullptr;
constexpr int32_t kThrownDoubleRow = 0;

// Lives in the particle's effect data; Chunk writes it and UpdateDebrisChunk must read it back as
// the same type.
struct SDebrisChunkData
{
    SVector3 m_vSpeed;
    float m_fSpin;
    float m_fSpinRate;
};

float U()
{
    return RandomUnit();
}
// Rounds to nearest and clamps, so 127.5 gives 128, 320 gives 255 and -3 gives 0.
uint8_t Byte(float f)
{
    const long n = std::lround(f);
    return uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
}

// Launches one chunk. With no pool or no particle to be had, the chunk is simply left out.
void Chunk(const SVector3& P, int32_t p_nTexture, float p_fSize, float p_fSpeedBase, float p_fSpeedRange,
           const uint8_t p_aColor[4])
{
    SFxParticle* p = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocParticle() : nullptr;
    if (p == nullptr)
        return;
    p->m_nTextureId = p_nTexture;
    p->m_vPosition = P;
    p->m_fLifeTime = 2.5f;
    p->m_fSize = p_fSize;
    p->m_nUVMode = RandomInt(4);
    p->m_nAlphaVariant = 4;
    SDebrisChunkData& d = p->m_aEffectData.As<SDebrisChunkData>();
    SVector3 v = {2.0f * U() - 1.0f, 2.0f * U() - 1.0f, 2.0f * U() - 1.0f};
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A random point in a cube becomes a direction of length 1; the test avoids dividing by zero.
    if (l > 0.0f)
        v = {v.x / l, v.y / l, v.z / l};
    // Mirrors downward directions up, which keeps the length, so no chunk starts by flying down.
    v.y = std::fabs(v.y);
    const float s = U() * p_fSpeedRange + p_fSpeedBase;
    d.m_vSpeed = {v.x * s, v.y * s, v.z * s};
    d.m_fSpin = U() * 512.0f;
    d.m_fSpinRate = U() * 2048.0f - 1024.0f;
    for (int c = 0; c < 4; ++c)
        p->m_aColor[c] = p_aColor[c];
    // Starts the chunk a tenth of a time unit along its path, so the chunks do not all appear in
    // one spot.
    p->m_vPosition = {P.x + 0.1f * d.m_vSpeed.x, P.y + 0.1f * d.m_vSpeed.y, P.z + 0.1f * d.m_vSpeed.z};
    p->m_pfnUpdate = &UpdateDebrisChunk;
}
} // namespace

void SetFxSunColorSource(void (*p_pfnSunColor)(float p_afOut[3]))
{
    s_pfnSunColor = p_pfnSunColor;
}

void SpawnItemBreakDebris(const SVector3& P, int32_t p_nItem)
{
    const SObjectDescriptor* pItem = FindFxItem(p_nItem);
    if (pItem == nullptr)
        return;
    const bool bLarge = pItem->m_fSpeed >= 1500.0f;
    const int32_t nBase = pItem->m_bCutsHeads ? kFxTexDebrisBladeFirst : kFxTexDebrisBluntFirst;
    float afSun[3] = {1.0f, 1.0f, 1.0f};
    if (s_pfnSunColor != nullptr)
        s_pfnSunColor(afSun);
    const float n = GetFxCentredNightFactor();
    uint8_t aColor[4];
    // Blends from the sun's colour at n = 0 to a dim 0.15 at n = 1, with 128 standing for 1.0: a
    // white sun gives 128 at the first and 19 at the second.
    for (int c = 0; c < 3; ++c)
        aColor[c] = Byte(((0.15f - afSun[c]) * n + afSun[c]) * 128.0f); // a bright sun saturates
    aColor[3] = 255;
    // The low bit of i alternates two neighbouring textures, so three chunks use the base, the
    // next one and the base again.
    for (int i = 0; i < (bLarge ? 3 : 2); ++i)
        Chunk(P, nBase + (i & 1), 50.0f, 300.0f, 500.0f, aColor);
    for (int i = 0; i < 10; ++i)
        Chunk(P, kFxTexDebrisSmallFirst + (i & 1), 40.0f, 200.0f, 200.0f, aColor);
}

// Advances one chunk by the shared effect time step. Gravity changes the speed before the speed
// moves the chunk: a step of 0.02 takes 30 off the upward speed first. There is no ground test;
// the chunk ends with its life time of 2.5.
void UpdateDebrisChunk(SFxParticle* p)
{
    SDebrisChunkData& d = p->m_aEffectData.As<SDebrisChunkData>();
    d.m_fSpin += d.m_fSpinRate * g_fFxTimeStep;
    p->m_nAngle = int32_t(std::lround(d.m_fSpin));
    d.m_vSpeed.y -= 1500.0f * g_fFxTimeStep;
    p->m_vPosition.x += d.m_vSpeed.x * g_fFxTimeStep;
    p->m_vPosition.y += d.m_vSpeed.y * g_fFxTimeStep;
    p->m_vPosition.z += d.m_vSpeed.z * g_fFxTimeStep;
}

void SetFxPhysicalDoublePool(IFxPhysicalDoublePool* p_pPool)
{
    s_pDoublePool = p_pPool;
}

// Lends a body to the thrown item and sets it moving along D. Without a pool, a free body or a
// free record nothing is dropped, and no world item appears either.
void DropThrownItem(const SVector3& P, const SVector3& D, int32_t p_nItem)
{
    if (s_pDoublePool == nullptr)
        return;
    SarvelEngine::CPhysicsMeshData* pDouble = s_pDoublePool->Take(kThrownDoubleRow);
    if (pDouble == nullptr)
        return;
    SFxTimedEffect* pRecord = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
    if (pRecord == nullptr)
    {
        // The body was already taken, so it must be given back here or the pool would lose it for
        // good.
        s_pDoublePool->Give(kThrownDoubleRow, pDouble);
        return;
    }
    // Long enough never to run out in practice; UpdateThrownItemDrop ends the record by setting
    // the life time to 0.
    pRecord->m_fLifeTime = 1000000.0f;
    SFxThrownItemDrop& d = pRecord->m_aEffectData.As<SFxThrownItemDrop>();
    d.m_pDouble = pDouble;
    d.m_bSettled = 0;
    d.m_nItem = p_nItem;
    pRecord->m_pfnUpdate = &UpdateThrownItemDrop;
    static const float s_afIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    pDouble->SetBodyPosition(0, P);
    pDouble->SetBodyRotation(0, s_afIdentity);
    // Both modes are switched on for each drop because the end of the previous one switched them
    // off.
    pDouble->SetMode(0, SarvelEngine::e_PhysicsModeDynamic, true);
    pDouble->SetMode(0, SarvelEngine::e_PhysicsModeGravity, true);
    pDouble->SetLinearVelocity(0, {D.x * 300.0f, D.y * 300.0f, D.z * 300.0f});
    const float ax = U() * 20.0f - 10.0f, ay = U() * 20.0f - 10.0f, az = U() * 20.0f - 10.0f;
    pDouble->SetAngularVelocity(0, {ax, ay, az});
    pDouble->Activate(0);
}

void UpdateThrownItemDrop(SFxTimedEffect* p_pRecord)
{
    // A restored save rebuilds the level's objects (and its pool): the body
    // is left alone.
    if (g_bLevelStateRestored)
    {
        // Ends the record without touching the stored body pointer, which may no longer be valid,
        // and without giving the body to the new pool.
        p_pRecord->m_fLifeTime = 0.0f;
        return;
    }
    SFxThrownItemDrop& d = p_pRecord->m_aEffectData.As<SFxThrownItemDrop>();
    SarvelEngine::CPhysicsMeshData* pDouble = d.m_pDouble;
    SVector3 Q;
    float afRotation[9];
    pDouble->GetBodyPosition(0, Q);
    pDouble->GetBodyRotation(0, afRotation);
    bool bLanded = false;
    // A body reported asleep in its first 0.1 s does not count as landed, or the item could come
    // to rest where it was thrown.
    if (!d.m_bSettled && pDouble->IsAsleep(0) && p_pRecord->m_fAge > 0.1f)
    {
        d.m_bSettled = 1;
        bLanded = true;
    }
    // The body gives its basis by rows; the model takes its axes (the
    // basis' columns) as rows.
    SMatrix33 M;
    // M keeps the body's own layout for the quaternion sent at the end; only this copy is
    // transposed for drawing.
    float aafAxes[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            M.m_af[r][c] = afRotation[r * 3 + c];
            aafAxes[c][r] = afRotation[r * 3 + c];
        }
    DrawItemModel(d.m_nItem, {Q.x, Q.y + 150.0f, Q.z}, aafAxes);
    // The item has already been drawn for this update, so the last one before it becomes a world
    // item shows it too.
    if (p_pRecord->m_fAge <= kFxThrownDropMaxAge && !bLanded)
        return;
    // Parks the body far below and stops its motion before it goes back to the pool. Q was read
    // earlier and still holds the resting place for the message.
    pDouble->SetBodyPosition(0, {0.0f, -5000.0f, 0.0f});
    pDouble->SetMode(0, SarvelEngine::e_PhysicsModeDynamic, false);
    pDouble->SetMode(0, SarvelEngine::e_PhysicsModeGravity, false);
    p_pRecord->m_fLifeTime = 0.0f;
    if (s_pDoublePool != nullptr)
        s_pDoublePool->Give(kThrownDoubleRow, pDouble);
    // Each machine runs its own fall and returns its own body, but only one may add the world
    // item, or every player would create another.
    if (!EnvIsHostOrOffline())
        return;
    SNetMsgAddGameplayElement Msg;
    Msg.m_nItem = d.m_nItem;
    Msg.m_nCount = 1;
    const float afQ[3] = {Q.x, Q.y, Q.z};
    for (int k = 0; k < 3; ++k)
        Msg.m_afPosition[k] = Msg.m_afCentre[k] = afQ[k];
    Msg.m_bReplaceable = 1;
    Msg.m_bHasOrientation = 1;
    Msg.m_bOwnOrientation = 1;
    SQuaternion q;
    QuaternionFromMatrix(&q, &M);
    Msg.m_afQuaternion[0] = q.x;
    Msg.m_afQuaternion[1] = q.y;
    Msg.m_afQuaternion[2] = q.z;
    Msg.m_afQuaternion[3] = q.w;
    SendFxWorldItem(Msg);
}
