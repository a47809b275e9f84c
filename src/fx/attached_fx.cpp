#include "fx/attached_fx.h"

#include "platform/game_clock.h"

int32_t g_nStandardArrowItem = 0;

namespace
{
SAttachedFx s_aEntries[kFxAttachedCapacity];
int32_t s_nCount = 0;
PFN_FxDrawItemAlong s_pfnDraw = nullptr;

float GameTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

bool Matches(const SAttachedFx& e, const IFxAttachOwner* p_pOwner, int32_t p_nItemCode)
{
    return e.m_pOwner == p_pOwner && (p_nItemCode < 0 || e.m_nItemCode == p_nItemCode);
}

void Draw(const SVector3& S, const SVector3& E, int32_t p_nItemCode)
{
    if (s_pfnDraw != nullptr)
        s_pfnDraw(S, {E.x - S.x, E.y - S.y, E.z - S.z}, p_nItemCode);
}
} // namespace

void SetFxDrawItemAlong(PFN_FxDrawItemAlong p_pfnDraw)
{
    s_pfnDraw = p_pfnDraw;
}

void AddAttachedFx(const SVector3& P, const SVector3& V, IFxAttachOwner* p_pOwner, int32_t p_nBone, int32_t p_nCode)
{
    if (s_nCount >= kFxAttachedCapacity)
        return;
    SAttachedFx& e = s_aEntries[s_nCount++];
    e = SAttachedFx{};
    e.m_vStart = P;
    if (p_pOwner != nullptr)
    {
        e.m_vSecond = V;
        e.m_bPending = 1;
    }
    else
        e.m_vSecond = {P.x + V.x, P.y + V.y, P.z + V.z};
    e.m_fCreationTime = GameTime();
    e.m_nItemCode = int16_t(p_nCode < 0 ? g_nStandardArrowItem : p_nCode);
    e.m_pOwner = p_pOwner;
    e.m_nBone = p_nBone;
}

void RemoveAttachedFx(const IFxAttachOwner* p_pOwner, int32_t p_nItemCode)
{
    for (int32_t i = 0; i < s_nCount;)
    {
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
        e.m_pOwner->EvaluatePose();
        if (e.m_pOwner->IsSkeletonCurrent())
            Draw(e.m_pOwner->BoneToWorld(e.m_nBone, e.m_vStart), e.m_pOwner->BoneToWorld(e.m_nBone, e.m_vSecond),
                 e.m_nItemCode);
    }
}
