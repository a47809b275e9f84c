/*
 * Keeps item models stuck in characters or in the level, and flies items that fall or glance off
 * until they meet something. AddAttachedFx fills a fixed table, and UpdateAttachedFx ages,
 * converts and draws its entries. Flying items live in the timed-effect pool instead, with
 * UpdateFallingItem as their step and, on the host or offline, DropFallingItem at their end to
 * turn them into world items. The table's drawing, the model lookup, the segment test and the item
 * sending go through replaceable function pointers, where null selects the default.
 */
#include "fx/attached_fx.h"

#include <cmath>
#include <string>

#include "fx/environment_services.h"
#include "fx/fx_manager.h"
#include "fx/item_mesh.h"
#include "fx/particle_pools.h"
#include "fx/shot_fx.h"
#include "platform/game_clock.h"
#include "render/engine/matrix.h"
#include "render/engine/sarvel_file.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/world/collision.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor.h"

int32_t g_nStandardArrowItem = 0;

namespace
{
// Only the first s_nCount entries are live, in no fixed order, since a removal moves the last one
// into the gap. An index or reference from GetAttachedFx therefore holds only until the next
// removal.
SAttachedFx s_aEntries[kFxAttachedCapacity];
int32_t s_nCount = 0;
PFN_FxDrawItemAlong s_pfnDraw = nullptr;
PFN_FxItemModel s_pfnModel = nullptr;
PFN_FxSegmentTest s_pfnSegment = nullptr;
PFN_FxSendWorldItem s_pfnSendWorldItem = nullptr;

SVector3 Add(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Scale(const SVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero (or unmeasurable) vector stays as it is.
SVector3 Normalised(const SVector3& a)
{
    const float fLength = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return fLength > 0.0f && std::isfinite(fLength) ? Scale(a, 1.0f / fLength) : a;
}

float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

bool Matches(const SAttachedFx& e, const IFxAttachOwner* p_pOwner, int32_t p_nItemCode)
{
    // A negative code matches every item of the owner, and a null owner matches the entries stuck
    // in the level.
    return e.m_pOwner == p_pOwner && (p_nItemCode < 0 || e.m_nItemCode == p_nItemCode);
}

void Draw(const SVector3& S, const SVector3& E, int32_t p_nItemCode)
{
    (s_pfnDraw != nullptr ? s_pfnDraw : &DrawItemModelAlong)(S, Sub(E, S), p_nItemCode);
}

CSarvelInstance* CatalogueModel(int32_t p_nItemCode)
{
    const SObjectDescriptor* pItem = FindFxItem(p_nItemCode);
    return pItem != nullptr ? static_cast<CSarvelInstance*>(pItem->m_pMesh) : nullptr;
}

float WorldSegmentTest(const SVector3& p_vFrom, const SVector3& p_vTo)
{
    // The answer is left in the global g_CollisionResult, so it is read before another collision
    // call can replace it. Results of other kinds count as a miss, -1.
    CollideSegment(p_vFrom, p_vTo, -1);
    const SCollisionResult& r = g_CollisionResult;
    return r.m_nKind == e_CollisionFace || r.m_nKind == e_CollisionInstance ? r.m_fDistance : -1.0f;
}

void SendToWorldItemManager(const SNetMsgAddGameplayElement& p_rPayload)
{
    if (g_pWorldItemManager != nullptr)
        SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemAdd, &p_rPayload);
}
} // namespace

void SetFxDrawItemAlong(PFN_FxDrawItemAlong p_pfnDraw)
{
    s_pfnDraw = p_pfnDraw;
}

void SetFxItemModelSource(PFN_FxItemModel p_pfnModel)
{
    s_pfnModel = p_pfnModel;
}

CSarvelInstance* FindFxItemModel(int32_t p_nItemCode)
{
    return (s_pfnModel != nullptr ? s_pfnModel : &CatalogueModel)(p_nItemCode);
}

void SetFxSegmentTest(PFN_FxSegmentTest p_pfnTest)
{
    s_pfnSegment = p_pfnTest;
}

float FxCollideSegment(const SVector3& p_vFrom, const SVector3& p_vTo)
{
    return (s_pfnSegment != nullptr ? s_pfnSegment : &WorldSegmentTest)(p_vFrom, p_vTo);
}

void SetFxWorldItemSender(PFN_FxSendWorldItem p_pfnSend)
{
    s_pfnSendWorldItem = p_pfnSend;
}

void SendFxWorldItem(const SNetMsgAddGameplayElement& p_rPayload)
{
    (s_pfnSendWorldItem != nullptr ? s_pfnSendWorldItem : &SendToWorldItemManager)(p_rPayload);
}

CSarvelInstance* LoadFxModel(const char* p_szPath)
{
    if (g_pSarvelInstanceGameManager == nullptr || p_szPath == nullptr)
        return nullptr;
    std::string sPath;
    ResolveCompiledPath(sPath, p_szPath);
    if (!SarvelEngine::FileExists(sPath.c_str()))
        return nullptr;
    // The mesh file's reader looks for its materials beside it.
    CSarvelInstanceGame* pModel = g_pSarvelInstanceGameManager->LoadMesh(p_szPath, -1, -1, nullptr);
    return pModel != nullptr && pModel->GetModel() >= 0 ? pModel : nullptr;
}

void* LoadFxItemModel(const char* p_szMesh)
{
    // The pointer becomes void* from CSarvelInstance*, the same type CatalogueModel casts it back
    // to. Converting from a different class's pointer here would break that pairing.
    return LoadFxModel(p_szMesh);
}

void ItemRotationAlong(const SVector3& p_vDirection, float p_aafRows[3][3])
{
    const SVector3 f = Normalised(p_vDirection);
    const SVector3 side = Normalised(Cross(f, {0.0f, 1.0f, 0.0f}));
    // Both factors are of unit length and at right angles, so up needs no normalising. For the
    // direction (0, 0, 2), f is (0, 0, 1), side is (-1, 0, 0) and up is (0, 1, 0).
    const SVector3 up = Cross(side, f);
    const SVector3* apRows[3] = {&f, &up, &side};
    for (int r = 0; r < 3; ++r)
    {
        p_aafRows[r][0] = apRows[r]->x;
        p_aafRows[r][1] = apRows[r]->y;
        p_aafRows[r][2] = apRows[r]->z;
    }
}

void DrawItemModel(int32_t p_nItemCode, const SVector3& p_vAt, const float p_aafRows[3][3], SVector3* p_pFirstNode)
{
    RenderItemMesh(FindFxItemModel(p_nItemCode), p_vAt, p_aafRows, p_nItemCode, nullptr, nullptr, p_pFirstNode);
}

void DrawItemModelAlong(const SVector3& p_vPoint, const SVector3& p_vDirection, int32_t p_nItemCode)
{
    float aafRows[3][3];
    ItemRotationAlong(p_vDirection, aafRows);
    const SVector3 f = Normalised(p_vDirection);
    // Only the direction's heading counts, not its length: for the point (0, 0, 100) and the
    // direction (0, 0, 5) the model is placed at (0, 0, 10).
    DrawItemModel(p_nItemCode < 0 ? g_nStandardArrowItem : p_nItemCode, Sub(p_vPoint, Scale(f, 90.0f)), aafRows);
}

SFxTimedEffect* SpawnFallingItem(int32_t p_nItemCode, const SVector3& p_vAt, const SVector3& p_vVelocity,
                                 bool p_bTurnWithSpeed, float p_fGravity)
{
    SFxTimedEffect* pRecord = g_pFxParticlePools != nullptr ? g_pFxParticlePools->AllocTimedEffect() : nullptr;
    if (pRecord == nullptr)
        return nullptr;
    pRecord->m_fLifeTime = kFxFallingItemLifeTime;
    pRecord->m_vPosition = p_vAt;
    SFxFallingItem& d = pRecord->m_aEffectData.As<SFxFallingItem>();
    d.m_vVelocity = p_vVelocity;
    d.m_vDirection = Normalised(p_vVelocity);
    d.m_bLanded = 0;
    d.m_bTurnWithSpeed = p_bTurnWithSpeed ? 1 : 0;
    d.m_fGravity = p_fGravity;
    d.m_nItemCode = p_nItemCode;
    pRecord->m_pfnUpdate = &UpdateFallingItem;
    // On other machines the item flies for show only, so that the host alone makes the world item.
    pRecord->m_pfnOnEnd = EnvIsHostOrOffline() ? &DropFallingItem : nullptr;
    return pRecord;
}

SFxTimedEffect* SpawnDirectedFx(int32_t p_nItemCode, const SVector3& p_vAt, const SVector3& p_vDirection,
                                bool p_bFalls, float p_fSpeed)
{
    const SVector3& d = p_vDirection;
    const float fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Tested before a record is taken, so a refused call uses up nothing in the pool. The length
    // test also keeps the division below away from zero.
    if (!std::isfinite(p_vAt.x) || !std::isfinite(p_vAt.y) || !std::isfinite(p_vAt.z) || !std::isfinite(fLength) ||
        !(fLength > 1e-6f) || !std::isfinite(p_fSpeed))
        return nullptr;
    // Normalising and scaling are done in one factor: the direction (0, 3, 4) at speed 100 gives k
    // = 20 and the velocity (0, 60, 80).
    const float k = p_fSpeed / fLength;
    SFxTimedEffect* pRecord =
        SpawnFallingItem(p_nItemCode, p_vAt, {d.x * k, d.y * k, d.z * k}, p_bFalls, p_bFalls ? kFxDirectedFallGravity : 0.0f);
    // SpawnFallingItem may have set DropFallingItem; clearing it keeps this effect from leaving a
    // world item.
    if (pRecord != nullptr)
        pRecord->m_pfnOnEnd = nullptr;
    return pRecord;
}

void UpdateFallingItem(SFxTimedEffect* p_pRecord)
{
    SFxFallingItem& d = p_pRecord->m_aEffectData.As<SFxFallingItem>();
    const float dt = g_fFxTimeStep;
    // Gravity is applied before the move, so this step already uses the new speed. At 980 with a
    // step of 0.1 s, an item at rest gains -98 and moves 9.8 down.
    d.m_vVelocity.y -= d.m_fGravity * dt;
    const SVector3 P = p_pRecord->m_vPosition;
    const SVector3 N = Add(P, Scale(d.m_vVelocity, dt));
    if (d.m_bTurnWithSpeed)
        d.m_vDirection = Normalised(d.m_vVelocity);
    // A landed item is no longer tested or moved, only drawn where it came to rest.
    const float fHit = d.m_bLanded ? -1.0f : FxCollideSegment(P, N);
    if (fHit >= 0.0f)
    {
        // The hit is a fraction of this step: 0.25 on a step of 40 units stops the item 10 units
        // from P. The zero lifetime then marks it as over without waiting out the 3 s.
        p_pRecord->m_vPosition = Add(P, Scale(Sub(N, P), fHit));
        d.m_bLanded = 1;
        p_pRecord->m_fLifeTime = 0.0f;
    }
    else if (!d.m_bLanded)
        p_pRecord->m_vPosition = N;
    DrawItemModelAlong(Add(p_pRecord->m_vPosition, {0.0f, 10.0f, 0.0f}), d.m_vDirection, d.m_nItemCode);
}

void DropFallingItem(SFxTimedEffect* p_pRecord)
{
    if (!EnvIsHostOrOffline())
        return;
    const SFxFallingItem& d = p_pRecord->m_aEffectData.As<SFxFallingItem>();
    const SVector3 F = p_pRecord->m_vPosition;
    const SVector3 u = Normalised(d.m_vDirection);
    SNetMsgAddGameplayElement Msg;
    Msg.m_nItem = d.m_nItemCode;
    Msg.m_nCount = 1;
    // The item is set back along its flight from the hit point: with F = (100, 0, 0) and u = (1,
    // 0, 0) the position is (60, 0, 0) and the centre (50, 10, 0).
    const SVector3 vFirst = Sub(F, Scale(u, 40.0f));
    const SVector3 vSecond = Add(Sub(F, Scale(u, 50.0f)), {0.0f, 10.0f, 0.0f});
    Msg.m_afPosition[0] = vFirst.x;
    Msg.m_afPosition[1] = vFirst.y;
    Msg.m_afPosition[2] = vFirst.z;
    Msg.m_bReplaceable = 1;
    Msg.m_bIndicated = 0;
    Msg.m_bHasOrientation = 1;
    Msg.m_bOwnOrientation = 1;
    Msg.m_afCentre[0] = vSecond.x;
    Msg.m_afCentre[1] = vSecond.y;
    Msg.m_afCentre[2] = vSecond.z;
    SMatrix33 M;
    ItemRotationAlong(u, M.m_af);
    SQuaternion q;
    QuaternionFromMatrix(&q, &M);
    Msg.m_afQuaternion[0] = q.x;
    Msg.m_afQuaternion[1] = q.y;
    Msg.m_afQuaternion[2] = q.z;
    Msg.m_afQuaternion[3] = q.w;
    SendFxWorldItem(Msg);
}

void AddAttachedFx(const SVector3& P, const SVector3& V, IFxAttachOwner* p_pOwner, int32_t p_nBone, int32_t p_nCode)
{
    // A full table drops the new effect and keeps the old ones.
    if (s_nCount >= kFxAttachedCapacity)
        return;
    SAttachedFx& e = s_aEntries[s_nCount++];
    e = SAttachedFx{};
    e.m_vStart = P;
    if (p_pOwner != nullptr)
    {
        // With an owner, m_vSecond holds the vector until the entry is converted; without one it
        // holds the end point at once. In the level, P = (10, 0, 0) and V = (0, 0, 5) store (10,
        // 0, 5).
        e.m_vSecond = V;
        e.m_bPending = 1;
    }
    else
        e.m_vSecond = {P.x + V.x, P.y + V.y, P.z + V.z};
    e.m_fCreationTime = GameTime();
    e.m_nItemCode = int16_t(p_nCode < 0 ? g_nStandardArrowItem : p_nCode);
    // The update calls the owner through this plain pointer, so its entries must be removed with
    // RemoveAttachedFx before it is destroyed.
    e.m_pOwner = p_pOwner;
    e.m_nBone = p_nBone;
}

void RemoveAttachedFx(const IFxAttachOwner* p_pOwner, int32_t p_nItemCode)
{
    for (int32_t i = 0; i < s_nCount;)
    {
        // The index stays put after a removal, as the entry moved in from the end has not been
        // looked at yet.
        if (Matches(s_aEntries[i], p_pOwner, p_nItemCode))
            s_aEntries[i] = s_aEntries[--s_nCount];
        else
            ++i;
    }
}

int32_t CountAttachedFx(const IFxAttachOwner* p_pOwner, int32_t p_nItemCode)
{
    int32_t n = 0;
    for (int32_t i = 0; i < s_nCount; ++i)
        n += Matches(s_aEntries[i], p_pOwner, p_nItemCode) ? 1 : 0;
    return n;
}

void ClearAttachedFx()
{
    s_nCount = 0;
}

int32_t GetAttachedFxCount()
{
    return s_nCount;
}

const SAttachedFx& GetAttachedFx(int32_t p_nIndex)
{
    return s_aEntries[p_nIndex];
}

void UpdateAttachedFx()
{
    const float T = GameTime();
    for (int32_t i = 0; i < s_nCount;)
    {
        SAttachedFx& e = s_aEntries[i];
        // Pending entries age too, so one whose owner's skeleton never becomes current still goes
        // after 100 s.
        if (T > e.m_fCreationTime + kFxAttachedLifeTime)
        {
            e = s_aEntries[--s_nCount];
            continue;
        }
        ++i;
        if (e.m_bPending)
        {
            // The points move into the bone's frame on the first frame the
            // skeleton is current; nothing is drawn on that frame.
            if (e.m_pOwner->IsSkeletonCurrent())
            {
                // The end is worked out before m_vStart is overwritten; once converted, both
                // fields are points in the bone's frame.
                const SVector3 vEnd = {e.m_vStart.x + e.m_vSecond.x, e.m_vStart.y + e.m_vSecond.y,
                                       e.m_vStart.z + e.m_vSecond.z};
                e.m_vStart = e.m_pOwner->WorldToBone(e.m_nBone, e.m_vStart);
                e.m_vSecond = e.m_pOwner->WorldToBone(e.m_nBone, vEnd);
                e.m_bPending = 0;
            }
            continue;
        }
        if (e.m_pOwner == nullptr)
        {
            Draw(e.m_vStart, e.m_vSecond, e.m_nItemCode);
            continue;
        }
        if (!e.m_pOwner->IsInWorldCell())
        {
            e.m_fCreationTime = -100000.0f; // removed on the next update
            continue;
        }
        // The pose is evaluated before the points are turned back into world space, so the item
        // follows the bone. If the skeleton is still not current, the item is not drawn this time.
        e.m_pOwner->EvaluatePose();
        if (e.m_pOwner->IsSkeletonCurrent())
            Draw(e.m_pOwner->BoneToWorld(e.m_nBone, e.m_vStart), e.m_pOwner->BoneToWorld(e.m_nBone, e.m_vSecond),
                 e.m_nItemCode);
    }
}
