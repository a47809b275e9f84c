/*
 * Records timed positions of moving things and draws them as ribbons. CFxTrailSet::Follow finds or
 * assigns the slot of a key, passes the position to that slot's trail while the thing moves, and
 * draws the trail in the same call, so a trail shows only while its owner keeps calling. Times
 * come from the game clock; when it has gone back behind the last recorded point, both AddPoint
 * and Draw empty the trail.
 */
#include "fx/fx_trail.h"

#include <algorithm>
#include <cmath>

#include "fx/fx_renderers.h"
#include "platform/game_clock.h"

namespace
{
float Now()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}
} // namespace

void SFxTrail::Reset()
{
    m_nCount = 0;
    m_nNewest = -1;
    // One second below zero, so the first point after a reset passes the 0.05 s spacing test even
    // at game time 0.
    m_fLastTime = -1.0f;
}

void SFxTrail::AddPoint(const SVector3& P)
{
    const float fNow = Now();
    // The point that reveals a clock gone back is dropped; the next call starts the new trail.
    if (fNow < m_fLastTime)
    {
        Reset();
        return;
    }
    if (fNow - m_fLastTime < 0.05f)
        return;
    m_fLastTime = fNow;
    int32_t nSlot = m_nCount;
    // Slots fill in order from 0, and a full ring gives up its oldest point. That is the slot
    // after the newest, which keeps the ring order that Draw walks.
    if (m_nCount == kFxTrailPoints)
    {
        nSlot = 0;
        for (int32_t i = 1; i < kFxTrailPoints; ++i)
            if (m_aPoints[i].m_fTime < m_aPoints[nSlot].m_fTime)
                nSlot = i;
    }
    else
        ++m_nCount;
    SFxTrailPoint& rPoint = m_aPoints[nSlot];
    // The coordinate starts at -4 and grows by 1 per 200 units travelled: a second point 100 units
    // away gets -3.5.
    float fDistance = -4.0f;
    if (m_nNewest >= 0)
    {
        const SFxTrailPoint& n = m_aPoints[m_nNewest];
        const float dx = P.x - n.x, dy = P.y - n.y, dz = P.z - n.z;
        fDistance = std::sqrt(dx * dx + dy * dy + dz * dz) / 200.0f + n.m_fDistance;
    }
    rPoint = {P.x, P.y, P.z, fDistance, fNow};
    m_nNewest = nSlot;
}

void SFxTrail::Draw()
{
    const float fNow = Now();
    if (m_fLastTime > fNow)
    {
        Reset();
        return;
    }
    if (m_nCount < 2 || m_nNewest < 0)
        return;
    // The walk from the newest point backwards through the ring.
    int32_t anWalk[kFxTrailPoints];
    // Adding 14 modulo 15 steps back one slot without going negative, so 0 leads to 14. In a
    // part-filled ring the newest is slot count - 1, so the walk ends at slot 0 and misses the
    // unfilled ones.
    for (int32_t k = 0, i = m_nNewest; k < m_nCount; ++k, i = (i + kFxTrailPoints - 1) % kFxTrailPoints)
        anWalk[k] = i;
    const SVector3& f = g_aFxViewBasis[0].m_aRows[2];
    const struct
    {
        int32_t m_nList, m_nTexture;
        float m_fTransparency, m_fAlpha;
    } aItems[2] = {{25, kFxTexTrailA, 6.0f, 1.0f}, {26, kFxTexTrailB, 4.0f, 0.7f}};
    for (const auto& rDef : aItems)
    {
        SFxDrawItem item;
        item.m_Header.m_nList = rDef.m_nList;
        item.m_Header.m_nPrimitive = 2;
        item.m_Header.m_nVertexCount = 2 * m_nCount;
        item.m_Header.m_nTechnique = e_FxTechnique_PositionColorTex;
        item.m_Header.m_fTransparencyType = rDef.m_fTransparency;
        const SFxTrailPoint& rNewest = m_aPoints[m_nNewest];
        item.m_Header.m_afReference[0] = rNewest.x;
        item.m_Header.m_afReference[1] = rNewest.y;
        item.m_Header.m_afReference[2] = rNewest.z;
        // Kept outside the loop because the oldest point has no older neighbour and reuses the
        // segment before it.
        SVector3 s = {0, 0, 0};
        for (int32_t k = 0; k < m_nCount; ++k)
        {
            const SFxTrailPoint& p = m_aPoints[anWalk[k]];
            if (k + 1 < m_nCount)
            {
                const SFxTrailPoint& q = m_aPoints[anWalk[k + 1]];
                s = {q.x - p.x, q.y - p.y, q.z - p.z};
            }
            SVector3 w = {f.y * s.z - f.z * s.y, f.z * s.x - f.x * s.z, f.x * s.y - f.y * s.x};
            const float l = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
            // A point lies 27.5 from either edge. A zero cross product, as from two equal points,
            // would divide by zero, so both edges then stay on the point.
            if (l > 0.0f)
                w = {w.x / l * 27.5f, w.y / l * 27.5f, w.z / l * 27.5f};
            uint8_t nAlpha = 0;
            // Both ends are fully transparent. Between them alpha rises over the first 0.1 s and
            // reaches zero at 1 s: age 0.05 in the first strip gives 0.5 * 0.95 * 255, about 121.
            if (k != 0 && k + 1 != m_nCount)
            {
                const float a = fNow - p.m_fTime;
                const float fAlpha = std::min(a / 0.1f, 1.0f) * (1.0f - std::min(a, 1.0f)) * rDef.m_fAlpha * 255.0f;
                nAlpha = uint8_t(std::clamp(std::lround(fAlpha), 0L, 255L));
            }
            const uint8_t aColor[4] = {128, 128, 0, nAlpha};
            const uint32_t c = FxColorWord(aColor);
            SFxDrawVertex& a = item.m_aVertices[2 * k];
            SFxDrawVertex& b = item.m_aVertices[2 * k + 1];
            a = {p.x - w.x, p.y - w.y, p.z - w.z, c, p.m_fDistance, 0.0f};
            b = {p.x + w.x, p.y + w.y, p.z + w.z, c, p.m_fDistance, 1.0f};
        }
        SubmitFxItem(item, rDef.m_nTexture);
    }
}

void CFxTrailSet::Follow(const void* p_pKey, const SVector3& p_vAt, bool p_bMoving)
{
    if (p_pKey == nullptr)
        return;
    SSlot* pSlot = nullptr;
    for (SSlot& r : m_aSlots)
        if (r.m_pKey == p_pKey)
            pSlot = &r;
    if (pSlot == nullptr)
    {
        if (!p_bMoving)
            return; // nothing of it to draw
        // The first free slot, once held, is not replaced; with none free the smallest last time
        // wins.
        for (SSlot& r : m_aSlots)
            if (pSlot == nullptr || (pSlot->m_pKey != nullptr &&
                                     (r.m_pKey == nullptr || r.m_Trail.m_fLastTime < pSlot->m_Trail.m_fLastTime)))
                pSlot = &r;
        pSlot->m_pKey = p_pKey;
        // Makes the test below see a fresh start, which clears the points of the slot's former
        // key.
        pSlot->m_bMoving = false;
    }
    if (p_bMoving && !pSlot->m_bMoving)
        pSlot->m_Trail.Reset();
    pSlot->m_bMoving = p_bMoving;
    if (p_bMoving)
        pSlot->m_Trail.AddPoint(p_vAt);
    pSlot->m_Trail.Draw();
}

const SFxTrail* CFxTrailSet::Find(const void* p_pKey) const
{
    // Free slots hold a null key, so a null argument would otherwise match one of them.
    for (const SSlot& r : m_aSlots)
        if (p_pKey != nullptr && r.m_pKey == p_pKey)
            return &r.m_Trail;
    return nullptr;
}

void CFxTrailSet::Clear()
{
    for (SSlot& r : m_aSlots)
        r = SSlot();
}
