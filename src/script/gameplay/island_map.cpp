/*
 * Keeps a map of the island under fog and clears it around points the players reach. SetMapImage
 * supplies the sprite and two world corners, and Prepare must follow it before points can be
 * converted or cells revealed. Two grids share the state: revealed flags per cell, and fog levels
 * per cell corner, which Draw raises from just above 0 to 1 and turns into colours. Only the flags
 * are saved; restoring them rebuilds the fog and lets it lift again.
 */
#include "script/gameplay/island_map.h"

#include "script/gameplay/gameplay_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Set by the constructor, so the newest map is the current one. The destructor clears it only if
// it still points to the map being destroyed, which keeps a replacement made earlier in place.
CIslandMap* g_pIslandMap = nullptr;

namespace
{
// The top byte is alpha, so this is opaque grey; fading changes that byte and keeps the grey.
constexpr uint32_t kFogGrey = 0xff808080u;
constexpr float kRevealRadiusSquared = 1440000.0f; // 1200 units
// A level of exactly 0 means hidden and does not move, so a corner needs this small push before
// Draw lifts it. FinishReveal tests for more than this value: restored corners at 0.01 pass at
// once, newly revealed ones only after a Draw has raised them.
constexpr float kFirstLift = 0.001f;
constexpr float kRestoredLift = 0.01f;

float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVector3 Minus(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
} // namespace

CIslandMap::CIslandMap(bool p_bRevealAll)
{
    // The flags are single bytes, which is why memset can set them to 1. With everything revealed
    // the corners still start at the first lift, so the fog fades away in Draw and is not absent
    // from the start.
    std::memset(m_abRevealed, p_bRevealAll ? 1 : 0, sizeof(m_abRevealed));
    std::fill(std::begin(m_anFogColour), std::end(m_anFogColour), kFogGrey);
    std::fill(std::begin(m_afFog), std::end(m_afFog), p_bRevealAll ? kFirstLift : 0.0f);
    g_pIslandMap = this;
}

CIslandMap::~CIslandMap()
{
    if (g_pIslandMap == this)
        g_pIslandMap = nullptr;
}

void CIslandMap::SetMapImage(int32_t p_nSprite, const SVector3* p_pCornerA, const SVector3* p_pCornerB)
{
    m_nSprite = p_nSprite;
    // The script hands over positions it read into its own temporaries.
    m_bHasCorners = p_pCornerA != nullptr && p_pCornerB != nullptr;
    m_vCornerA = m_bHasCorners ? *p_pCornerA : SVector3{0.0f, 0.0f, 0.0f};
    m_vCornerB = m_bHasCorners ? *p_pCornerB : SVector3{0.0f, 0.0f, 0.0f};
}

// The outputs are left untouched when there are no corners, so the result must be checked first.
bool CIslandMap::GetCorners(SVector3* p_pCornerA, SVector3* p_pCornerB) const
{
    if (!m_bHasCorners)
        return false;
    *p_pCornerA = m_vCornerA;
    *p_pCornerB = m_vCornerB;
    return true;
}

void CIslandMap::Prepare()
{
    // Cleared first, so a failed call also withdraws an earlier success.
    m_bPrepared = false;
    if (!m_bHasCorners)
        return;
    const SVector3& A = m_vCornerA;
    const SVector3& B = m_vCornerB;
    m_fAreaWidth = std::fabs(B.x - A.x);
    m_fAreaDepth = std::fabs(B.z - A.z);
    // Corners on one line span no area: the map stays unprepared rather than
    // dividing by zero on every reveal and icon.
    if (!(m_fAreaWidth > 0.0f) || !(m_fAreaDepth > 0.0f) || !std::isfinite(m_fAreaWidth) ||
        !std::isfinite(m_fAreaDepth))
        return;
    // The axes point from corner A to corner B, which makes distances from A positive inside the
    // area. With A.x at 4000 and B.x at -4000 the width is 8000 and the axis -1, so a point at x
    // 2000 lies 2000 along it, a quarter of the way.
    m_vAxisX = {B.x > A.x ? 1.0f : -1.0f, 0.0f, 0.0f};
    m_vAxisZ = {0.0f, 0.0f, B.z > A.z ? 1.0f : -1.0f};
    IGameplayDraw* pDraw = GetGameplayDraw();
    m_fMapWidth = pDraw->GetSpriteRegionWidth(m_nSprite) * kIslandMapScale;
    m_fMapHeight = pDraw->GetSpriteRegionHeight(m_nSprite) * kIslandMapScale;
    m_fMapLeft = 640.0f - m_fMapWidth / 2.0f;
    m_fMapTop = 360.0f - m_fMapHeight / 2.0f;
    m_bPrepared = true;
}

// World x runs across the map and world z down it; height has no influence because both axes have
// a y of 0. An unprepared map returns its left top position. Points outside the area are not
// clamped and land beyond the sprite.
void CIslandMap::ToMap(const SVector3& p_rPoint, float* p_pX, float* p_pY) const
{
    *p_pX = m_fMapLeft;
    *p_pY = m_fMapTop;
    if (!m_bPrepared)
        return;
    const SVector3 d = Minus(p_rPoint, m_vCornerA);
    *p_pX = Dot(m_vAxisX, d) / m_fAreaWidth * m_fMapWidth + m_fMapLeft;
    *p_pY = Dot(m_vAxisZ, d) / m_fAreaDepth * m_fMapHeight + m_fMapTop;
}

void CIslandMap::SetCornerIfHidden(int32_t p_nRow, int32_t p_nColumn, float p_fValue)
{
    // Touches only corners still at 0, since neighbouring cells share them and a corner already
    // lifting would otherwise jump back into the fog.
    float& rValue = m_afFog[p_nRow * kIslandMapCorners + p_nColumn];
    if (rValue == 0.0f)
        rValue = p_fValue;
}

void CIslandMap::RevealAround(const SVector3& p_rPoint)
{
    if (!m_bPrepared)
        return;
    const SVector3& A = m_vCornerA;
    const SVector3 d = Minus(p_rPoint, A);
    const float ff = Dot(m_vAxisX, d) / m_fAreaWidth * 16.0f;
    const float fg = Dot(m_vAxisZ, d) / m_fAreaDepth * 16.0f;
    // A point far outside the area (or not a number) reveals nothing.
    if (!std::isfinite(ff) || !std::isfinite(fg) || std::fabs(ff) > 1e6f || std::fabs(fg) > 1e6f)
        return;
    // The check above also protects this conversion, which is undefined for a float that does not
    // fit the integer. Rows follow the x axis and columns the z axis.
    const int32_t f = static_cast<int32_t>(ff);
    const int32_t g = static_cast<int32_t>(fg);
    // Limits the search to cells near the point; the end is exclusive, so row 8 searches rows 5 to
    // 10. Clamping to the grid keeps the indices valid for points outside the area.
    const int32_t nRow0 = std::max(0, f - 3), nRow1 = std::min(kIslandMapCells, f + 3);
    const int32_t nCol0 = std::max(0, g - 3), nCol1 = std::min(kIslandMapCells, g + 3);
    for (int32_t r = nRow0; r < nRow1; ++r)
        for (int32_t c = nCol0; c < nCol1; ++c)
        {
            uint8_t& rRevealed = m_abRevealed[r * kIslandMapCells + c];
            if (rRevealed != 0)
                continue;
            // The half puts the point at the middle of the cell: with a width of 8000, row 2 is
            // 500 * 2.5 = 1250 from corner A.
            const float fAlongX = m_fAreaWidth / 16.0f * (static_cast<float>(r) + 0.5f);
            const float fAlongZ = m_fAreaDepth / 16.0f * (static_cast<float>(c) + 0.5f);
            const SVector3 Centre = {A.x + m_vAxisX.x * fAlongX + m_vAxisZ.x * fAlongZ, 0.0f,
                                     A.z + m_vAxisX.z * fAlongX + m_vAxisZ.z * fAlongZ};
            const float dx = p_rPoint.x - Centre.x;
            const float dz = p_rPoint.z - Centre.z;
            if (dx * dx + dz * dz >= kRevealRadiusSquared)
                continue;
            rRevealed = 1;
            // The last row and column reach one index past the cells, so the corner grid has to be
            // one larger than the cell grid each way.
            SetCornerIfHidden(r, c, kFirstLift);
            SetCornerIfHidden(r, c + 1, kFirstLift);
            SetCornerIfHidden(r + 1, c, kFirstLift);
            SetCornerIfHidden(r + 1, c + 1, kFirstLift);
        }
}

// Skips the rest of the fade for corners already on their way: level 1 and alpha 0. Hidden corners
// stay as they are.
void CIslandMap::FinishReveal()
{
    for (int32_t i = 0; i < kIslandMapCorners * kIslandMapCorners; ++i)
        if (m_afFog[i] > kFirstLift)
        {
            m_afFog[i] = 1.0f;
            m_anFogColour[i] = 0x00808080u;
        }
}

void CIslandMap::SetOpen(bool p_bOpen)
{
    if (p_bOpen)
        m_fRefreshTimer = 1.0f;
}

void CIslandMap::Draw(int32_t p_nView, float p_fFrameStep, float p_fTotalTime, const SIslandMapPlayer* p_pPlayers,
                      int32_t p_nPlayers)
{
    if (m_nSprite < 0)
        return;
    IGameplayDraw* pDraw = GetGameplayDraw();
    // The fog lifts where a corner started to clear.
    for (int32_t i = 0; i < kIslandMapCorners * kIslandMapCorners; ++i)
    {
        float& v = m_afFog[i];
        if (v > 0.0f && v < 1.0f)
        {
            // A full fade takes 2 units of summed frame step. At level 0.5 the alpha is 127.5
            // rounded to 128, giving 0x80808080. The step is added on each call, so drawing twice
            // with the same step doubles the speed.
            v = std::min(1.0f, v + 0.5f * p_fFrameStep);
            const uint32_t nAlpha = static_cast<uint32_t>(std::lround((1.0f - v) * 255.0f));
            m_anFogColour[i] = (nAlpha << 24) | 0x808080u;
        }
    }
    m_fRefreshTimer -= p_fFrameStep;
    if (m_fRefreshTimer <= 0.0f)
        m_fRefreshTimer = 1.0f;
    const bool bSmall = p_nView == 1;
    const float fScale = bSmall ? 0.6359863f : kIslandMapScale;
    const float fCentreX = bSmall ? 225.0f : 640.0f;
    const float fCentreY = bSmall ? 394.0f : 360.0f;
    pDraw->DrawSpriteCentred(m_nSprite, fCentreX, fCentreY, fScale, kFogGrey);
    // ToMap reads these members, so they are changed to the size drawn now for the arrows and put
    // back at the end. An early return added between the two would leave the wrong size behind.
    const float fKeepWidth = m_fMapWidth, fKeepHeight = m_fMapHeight, fKeepLeft = m_fMapLeft, fKeepTop = m_fMapTop;
    m_fMapWidth = pDraw->GetSpriteRegionWidth(m_nSprite) * fScale;
    m_fMapHeight = pDraw->GetSpriteRegionHeight(m_nSprite) * fScale;
    if (bSmall)
    {
        m_fMapLeft = 225.0f - m_fMapWidth / 2.0f;
        m_fMapTop = 394.0f - m_fMapHeight / 2.0f;
    }
    // The fog: one quad per cell whose corners are not all clear.
    const float w = m_fMapWidth / 16.0f;
    const float fTileWidth = pDraw->GetSpriteRegionWidth(65741);
    // The cell height follows the proportions of the fog tile; if its width is 0, a sixteenth of
    // the map height is used.
    const float h = fTileWidth > 0.0f ? pDraw->GetSpriteRegionHeight(65741) * (w / fTileWidth) : m_fMapHeight / 16.0f;
    const float fLeft = bSmall ? fKeepLeft - 415.0f : fKeepLeft;
    const float fTop = bSmall ? fKeepTop + 34.0f : fKeepTop;
    for (int32_t r = 0; r < kIslandMapCells; ++r)
        for (int32_t c = 0; c < kIslandMapCells; ++c)
        {
            // k10 is the next row, which lies to the right on screen, and k01 the next column,
            // which lies below.
            const int32_t k00 = r * kIslandMapCorners + c, k01 = k00 + 1, k10 = k00 + kIslandMapCorners,
                          k11 = k10 + 1;
            if (m_afFog[k00] >= 1.0f && m_afFog[k01] >= 1.0f && m_afFog[k10] >= 1.0f && m_afFog[k11] >= 1.0f)
                continue;
            const float x = fLeft + static_cast<float>(r) * w;
            const float y = fTop + static_cast<float>(c) * h;
            const float afXY[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
            const float u0 = static_cast<float>(r) / 16.0f, u1 = static_cast<float>(r + 1) / 16.0f;
            // The texture is laid once over the whole grid with v reversed: column 0 starts at 1
            // and the last column ends at 0.
            const float v0 = 1.0f - static_cast<float>(c) / 16.0f, v1 = 1.0f - static_cast<float>(c + 1) / 16.0f;
            const float afUV[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
            // The colours must follow the vertex order of afXY: left top, right top, left bottom,
            // right bottom. That is why k10 comes before k01; swapping them would mirror the fade
            // within each cell.
            const uint32_t anColours[4] = {m_anFogColour[k00], m_anFogColour[k10], m_anFogColour[k01],
                                           m_anFogColour[k11]};
            pDraw->DrawQuad(65741, afXY, afUV, anColours);
        }
    // The players' arrows, pulsing.
    const float fPulse = std::sin(p_fTotalTime * 10.0f) * 0.05f + 0.85f;
    for (int32_t i = 0; i < p_nPlayers && p_pPlayers != nullptr && m_bPrepared; ++i)
    {
        float x = 0.0f, y = 0.0f, tx = 0.0f, ty = 0.0f;
        ToMap(p_pPlayers[i].m_vPosition, &x, &y);
        ToMap(p_pPlayers[i].m_vPointer, &tx, &ty);
        // The angle is taken between two converted points, so it already fits the map's directions
        // on screen.
        pDraw->DrawIcon(65611, x, y, fPulse, std::atan2(ty - y, tx - x));
    }
    m_fMapWidth = fKeepWidth;
    m_fMapHeight = fKeepHeight;
    m_fMapLeft = fKeepLeft;
    m_fMapTop = fKeepTop;
}

// Returns the bytes written, or 0 with the buffer untouched if it is missing or too small.
int32_t CIslandMap::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    if (p_pBuffer == nullptr || p_nCapacity < kIslandMapSaveSize)
        return 0;
    WriteIslandMapBlock(*this, p_pBuffer);
    return static_cast<int32_t>(kIslandMapSaveSize);
}

int32_t CIslandMap::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < kIslandMapSaveSize)
        return 0;
    // The block reader wants the exact size, so a longer buffer is accepted here and only its
    // first kIslandMapSaveSize bytes are passed on.
    ReadIslandMapBlock(*this, p_pBuffer, kIslandMapSaveSize);
    return static_cast<int32_t>(kIslandMapSaveSize);
}

// One byte per cell, row by row, always 0 or 1. ApplyRevealed reads the same order, so changing it
// here breaks existing saves.
void WriteIslandMapBlock(const CIslandMap& p_rMap, uint8_t p_abOut[kIslandMapSaveSize])
{
    for (int32_t r = 0; r < kIslandMapCells; ++r)
        for (int32_t c = 0; c < kIslandMapCells; ++c)
            p_abOut[r * kIslandMapCells + c] = p_rMap.IsRevealed(r, c) ? 1 : 0;
}

bool ReadIslandMapBlock(CIslandMap& p_rMap, const uint8_t* p_pData, size_t p_nSize)
{
    if (p_pData == nullptr || p_nSize != kIslandMapSaveSize)
        return false;
    p_rMap.ApplyRevealed(p_pData);
    return true;
}

// Replaces the current state and does not merge: cells missing from the data become hidden again.
// The data must hold a byte for every cell, as no size is checked here.
void CIslandMap::ApplyRevealed(const uint8_t* p_pRevealed)
{
    std::fill(std::begin(m_anFogColour), std::end(m_anFogColour), kFogGrey);
    // Zeroing all corners before the loop matters because cells share them; resetting them cell by
    // cell would undo what a revealed neighbour had set.
    std::fill(std::begin(m_afFog), std::end(m_afFog), 0.0f);
    for (int32_t r = 0; r < kIslandMapCells; ++r)
        for (int32_t c = 0; c < kIslandMapCells; ++c)
        {
            const bool bRevealed = p_pRevealed[r * kIslandMapCells + c] != 0;
            m_abRevealed[r * kIslandMapCells + c] = bRevealed ? 1 : 0;
            if (!bRevealed)
                continue;
            // Revealed areas come back lifting, not clear at once.
            m_afFog[r * kIslandMapCorners + c] = kRestoredLift;
            m_afFog[r * kIslandMapCorners + c + 1] = kRestoredLift;
            m_afFog[(r + 1) * kIslandMapCorners + c] = kRestoredLift;
            m_afFog[(r + 1) * kIslandMapCorners + c + 1] = kRestoredLift;
        }
}
