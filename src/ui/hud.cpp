/*
 * Draws the in-game overlay from data pulled out of an IHudSession: player panels, floating
 * indicators, tower-defence status and the mouse cursor. Draw stores the frame's time step,
 * updates the indicators and then hands each ready player to DrawPlayerPanel, which runs the
 * gauge, equipment, held-item and score helpers. Those helpers take their fades and blinks from
 * the stored time step. A new CHud makes itself current in g_pHud, while the menu mode, the
 * score-details switch and the blink timers are file statics that outlive it.
 * DrawTowerDefenseStatus and DrawMouseCursor are separate entry points that Draw does not call.
 */
#include "ui/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "render/resources/resource_banks.h"
#include "scene/camera/cameras.h"
#include "script/gameplay/gameplay_host.h"
#include "ui/hud_widgets.h"
#include "ui/sprite2d.h"
#include "ui/sprite_region.h"

// Set by the CHud constructor, cleared by its destructor or by ReleaseHud; it does not own the
// object.
CHud* g_pHud = nullptr;

namespace
{
// The right panel's offsets count from here, the left panel's from 0.
constexpr float kRightOrigin = 762.0f;
constexpr int32_t kModeLeft = 4;
constexpr int32_t kModeRight = 5;
constexpr int32_t kPanelList = kListAboveMenus;

// Blink timers of the need gauges (per panel side and gauge) and the
// free-skill-points pulse: they keep their values across levels.
float s_aafGaugeBlink[2][3] = {};
// Seconds into the two-second pulse; the level below is the resulting opacity, 0 to 1.
float s_fSkillPulseTimer = 0.0f;
float s_fSkillPulseLevel = 0.0f;
bool s_bScoreDetails = false;
int32_t s_nMenuMode = 0;

// The width covered by one unit of box scale. Boxes are region 0 stretched by their scale, so code
// that aligns something with a box multiplies the box width by this. A region width of zero or
// less falls back to 4/3.
float Rw()
{
    const float r = GetSpriteRegionWidth(0);
    return r > 0.0f ? r : 4.0f / 3.0f;
}

uint32_t Alpha(float p_fLevel)
{
    return uint32_t(std::lround(std::fmin(std::fmax(p_fLevel, 0.0f), 1.0f) * 255.0f)) << 24;
}

// A region-0 box with its top-left corner at (x, y), or centred there.
void Box(float x, float y, float w, float h, uint32_t c, int32_t mode)
{
    DrawSpriteWide(x, y, 0, w, h, c, true, mode, false, kPanelList, false);
}
void BoxCentred(float x, float y, float w, float h, uint32_t c, int32_t mode)
{
    DrawSpriteCentredWide(x, y, 0, w, h, c, true, mode, kPanelList, false);
}

// The format must take exactly one int, and the result is cut at 31 characters.
std::basic_string<TextCode> Number(const char* p_szFormat, int32_t p_nValue)
{
    char szText[32];
    std::snprintf(szText, sizeof(szText), p_szFormat, p_nValue);
    return AsciiToGameText(szText);
}

// Text centred on x with its top at y.
void TextCentred(const std::basic_string<TextCode>& p_sText, float x, float y, float p_fHeight, uint32_t c,
                 int32_t mode, float p_fOutline = 0.0f, uint32_t p_nOutline = 0)
{
    float w = 0.0f, h = 0.0f;
    MeasureHudText(p_sText.c_str(), p_fHeight, w, h);
    DrawHudText(p_sText.c_str(), x - w / 2.0f, y, p_fHeight, c, mode, kPanelList, p_fOutline, p_nOutline);
}
// What an indicator's Update gets to see of the HUD: whether it is hidden, where the camera is and
// how to draw a bar. Draw builds one on the stack, so an indicator must not keep a reference to
// it.
class CHudIndicatorDraw : public IIndicatorDraw
{
  public:
    explicit CHudIndicatorDraw(bool p_bVisible) : m_bVisible(p_bVisible) {}
    bool IsHudHidden() override { return !m_bVisible; }
    // View 0's camera: its position and its screen-right axis.
    void GetCamera(SVector3* p_pPosition, SVector3* p_pRightAxis) override
    {
        // Without a record for the view, the camera counts as standing at the origin with its
        // right axis along x.
        const SCameraViewRecord* pView = GetCameraViewRecord(0);
        *p_pPosition = pView != nullptr ? pView->m_vPosition : SVector3{0.0f, 0.0f, 0.0f};
        *p_pRightAxis = pView != nullptr ? SVector3{pView->m_afRotation[0], pView->m_afRotation[1], pView->m_afRotation[2]}
                                         : SVector3{1.0f, 0.0f, 0.0f};
    }
    // The bar's picture standing at the anchor, cut at its fill.
    void DrawWorldBar(int32_t p_nTexture, const SVector3& p_rAnchor, float p_fWidth, float p_fHeight, float p_fHeading,
                      float p_fFill, uint32_t p_nColour) override
    {
        static const float s_afWhole[4] = {0.00390625f, 0.015625f, 0.99609375f, 0.984375f};
        // Only the right texture edge follows the fill: at 0.5 it lies at 0.00390625 + 0.9921875 *
        // 0.5 = 0.5. The clamp keeps it inside the picture for fills outside 0 to 1.
        const float f = std::fmin(std::fmax(p_fFill, 0.0f), 1.0f);
        const float afCoords[4] = {s_afWhole[0], s_afWhole[1], s_afWhole[0] + (s_afWhole[2] - s_afWhole[0]) * f,
                                   s_afWhole[3]};
        DrawWorldBillboardTexture(p_rAnchor, p_fWidth, p_fHeight, p_fHeading, uint32_t(p_nTexture), afCoords,
                                  p_nColour, false, false);
    }

  private:
    bool m_bVisible;
};
} // namespace

// ---- floating indicators, menu mode, tables ----

void AcquireFloatingIndicator(int32_t* p_pIndex)
{
    // The index is the element's offset from the start of the array. When no indicator is
    // returned, *p_pIndex keeps its old value, so a caller has to preset it to notice.
    SFloatingIndicator* pIndicator = AcquireFloatingIndicator();
    if (pIndicator != nullptr && p_pIndex != nullptr)
        *p_pIndex = int32_t(pIndicator - g_FloatingIndicators);
}

void ReleaseFloatingIndicators()
{
    for (SFloatingIndicator& rIndicator : g_FloatingIndicators)
        rIndicator = SFloatingIndicator();
}

void SetMenuMode(int32_t p_nMode)
{
    s_nMenuMode = p_nMode;
}

int32_t GetMenuMode()
{
    return s_nMenuMode;
}

// The length of one blink cycle in seconds. It equals the end of the second window in
// GetGaugeBlinkWindow, so the two have to change together.
float GetGaugeBlinkPeriod(int32_t p_nState)
{
    return p_nState == 0 ? 2.0f : 5.0f;
}

// Tells what a gauge shows at this point of its cycle: 1 the icon in the warning colour, 2 the
// black icon with its percentage, 0 neither. At 0.5 seconds in state 0, gauge 0 gets 1 and gauge 1
// gets 2.
int32_t GetGaugeBlinkWindow(int32_t p_nGauge, int32_t p_nState, float p_fTime)
{
    // The middle gauge runs in counter-phase with the outer two.
    const bool bMiddle = p_nGauge == 1;
    const float t = p_fTime;
    const bool bFirst = p_nState == 0 ? (t > 0.25f && t < 1.0f) : (t > 0.25f && t < 2.5f);
    const bool bSecond = p_nState == 0 ? (t > 1.25f && t < 2.0f) : (t > 2.75f && t < 5.0f);
    if (bFirst)
        return bMiddle ? 2 : 1;
    if (bSecond)
        return bMiddle ? 1 : 2;
    return 0;
}

// Cuts a decimal number into digit pairs, highest first: 12345678 becomes 12, 34, 56, 78. Digits
// above the eighth are dropped, so 123456789 starts with 23.
void SplitTwoDigitGroups(int32_t p_nPacked, int32_t p_anGroups[4])
{
    p_anGroups[0] = p_nPacked / 1000000 % 100;
    p_anGroups[1] = p_nPacked / 10000 % 100;
    p_anGroups[2] = p_nPacked / 100 % 100;
    p_anGroups[3] = p_nPacked % 100;
}

// ---- the HUD ----

namespace
{
// The constructor registers this as a plain function. It looks up g_pHud on each call, so it
// returns false when there is no current HUD.
bool SetCurrentHudVisible(bool p_bVisible)
{
    if (g_pHud == nullptr)
        return false;
    g_pHud->SetVisible(p_bVisible);
    return true;
}
} // namespace

// Takes over as the current HUD from any earlier one. With p_bLevelEntryZero set, the body leaves
// the counter, visibility and island-map members untouched.
CHud::CHud(IHudSession* p_pSession, bool p_bLevelEntryZero) : m_pSession(p_pSession)
{
    g_pHud = this;
    SetHudVisibilitySwitch(&SetCurrentHudVisible);
    SetHudStripCells();
    if (!p_bLevelEntryZero)
    {
        m_nTowerDefenseCounter = -1;
        m_bVisible = true;
        m_bIslandMap = false;
    }
}

CHud::~CHud()
{
    // A newer HUD may already have taken over the pointer, and destroying the old one must not
    // clear it.
    if (g_pHud == this)
        g_pHud = nullptr;
}

// Only forgets the current HUD and deletes nothing; the visibility switch returns false from then
// on.
void ReleaseHud()
{
    g_pHud = nullptr;
}

void CHud::SetLayer(int32_t p_nLayer)
{
    m_nLayer = p_nLayer;
    Set2DTextLayer(p_nLayer);
}

void CHud::ResetView()
{
    m_nView = 0;
    Reset2DView();
}

void CHud::SetView(int32_t p_nView)
{
    m_nView = p_nView;
    Set2DView(p_nView);
}

bool CHud::IsScoreDetailsOn()
{
    return s_bScoreDetails;
}

void CHud::SetScoreDetailsOn(bool p_bOn)
{
    s_bScoreDetails = p_bOn;
}

void CHud::Draw()
{
    if (m_pSession == nullptr)
        return;
    // The helpers read this member rather than the session, so it has to be set before a panel is
    // drawn.
    m_fTimeStep = m_pSession->GetTimeStep();
    if (!m_bVisible)
        return;
    // The indicators come before the title-card and intro tests, so they keep moving while the
    // panels still wait. While the HUD is hidden they are not updated.
    if (m_pSession->GetFrameMode() == 1)
    {
        CHudIndicatorDraw Draw(m_bVisible);
        for (SFloatingIndicator& rIndicator : g_FloatingIndicators)
            if (rIndicator.m_bFree == 0)
                rIndicator.Update(m_fTimeStep, Draw);
    }
    if (!m_pSession->IsTitleCardFinished())
        return;
    const int32_t nPlayers = m_pSession->GetPlayerCount();
    SHudPlayer Player;
    // One player without data or still in the day intro holds back the panels of all, which is why
    // this pass runs to its end before anything is drawn.
    for (int32_t i = 0; i < nPlayers; ++i)
        if (!m_pSession->GetPlayer(i, Player) || !Player.m_bDayIntroOver)
            return;
    // Here a player with the inventory in use loses only their own panel.
    for (int32_t i = 0; i < nPlayers; ++i)
        if (m_pSession->GetPlayer(i, Player) && !Player.m_bInventoryInUse)
            DrawPlayerPanel(Player, Player.m_bLocalSlot0, i);
}

void CHud::DrawPlayerPanel(const SHudPlayer& p_rPlayer, bool p_bLeft, int32_t p_nPlayerIndex)
{
    SetLayer(kPanelList);
    const int32_t nMode = p_bLeft ? kModeLeft : kModeRight;
    const float x0 = p_bLeft ? 0.0f : kRightOrigin;
    const float rw = Rw();
    const float fClock = m_pSession != nullptr ? m_pSession->GetClockTime() : 0.0f;

    // 1. The life bar.
    Box(x0 + 60.0f, 58.0f, 295.0f, 14.0f, 0x80000000u, nMode);
    // Centres the inner bar in its backing. The horizontal gap is scaled by rw like the box
    // widths: at 4/3 it is 8 * 4/3 / 2 = 5.33. The vertical gap is 4.2, without that factor.
    const float fInnerX = x0 + 60.0f + (295.0f - 287.0f) * rw / 2.0f, fInnerY = 58.0f + (14.0f - 5.6f) / 2.0f;
    Box(fInnerX, fInnerY, 287.0f, 5.6f, 0x80000000u, nMode);
    // A maximum of zero or less gives an empty bar instead of a division by zero. The share is
    // capped at 1, and a player with any life left keeps at least 0.001, so the bar is not dropped
    // before life reaches 0.
    float fLife = p_rPlayer.m_fMaxLife > 0.0f ? p_rPlayer.m_fLife / p_rPlayer.m_fMaxLife : 0.0f;
    fLife = std::fmin(fLife, 1.0f);
    if (p_rPlayer.m_fLife > 0.0f)
        fLife = std::fmax(fLife, 0.001f);
    if (fLife > 0.0f)
        Box(fInnerX, fInnerY, 287.0f * fLife, 5.6f, 0xFF808080u, nMode);

    // 2. The need alarm.
    const float fAlarmX = p_bLeft ? 40.0f : x0 + 40.0f + 295.0f * rw + 40.0f;
    // One unlocked gauge in state 0 is enough for the alarm. The icon then changes colour and is
    // drawn only while the sine is zero or below, about 2.4 blinks a second.
    bool bCritical = false;
    for (int32_t i = 0; i < 3; ++i)
        bCritical = bCritical || (p_rPlayer.m_abGaugeUnlocked[i] && p_rPlayer.m_anGaugeState[i] == 0);
    if (!bCritical)
        DrawSpriteCentredWide(fAlarmX, 73.0f, 160, 1.2f, 1.2f, 0xFF808080u, true, nMode, kPanelList, false);
    else if (std::sin(fClock * 15.0f) <= 0.0f)
    {
        DrawSpriteCentredWide(fAlarmX, 73.0f, 160, 1.2f, 1.2f, 0xFF800000u, true, nMode, kPanelList, false);
        DrawSpriteCentredWide(fAlarmX, 73.0f, 183, 1.2f, 1.2f, 0xFF800000u, false, nMode, kPanelList, false);
    }

    // 3. The need gauges; 4. the worn equipment.
    DrawNeedGauges(p_rPlayer, p_bLeft, x0, nMode);
    DrawEquipment(p_rPlayer, p_bLeft, x0, nMode);

    // 5. The dodge recharge.
    if (p_rPlayer.m_fDodge < 1.0f)
    {
        Box(x0 + 60.0f, 75.0f, 200.0f, 9.0f, 0x80000000u, nMode);
        // Below 0.05 only the backing shows; at 1 the whole bar disappears.
        const float fFill = p_rPlayer.m_fDodge < 0.05f ? 0.0f : p_rPlayer.m_fDodge;
        if (fFill > 0.0f)
            Box(x0 + 60.0f + (200.0f - 196.0f) * rw / 2.0f, 75.0f + (9.0f - 4.05f) / 2.0f, 196.0f * fFill, 4.05f,
                0xFF2E7400u, nMode);
    }

    // 6. Free skill points: a pulsing reminder.
    if (p_rPlayer.m_bLocallyOwned && p_rPlayer.m_nFreeSkillPoints > 0)
    {
        // The level rises for one second, falls for the next and starts over: a timer of 1.5 gives
        // 0.5. Once no points are left, the timer stops and later resumes from the same place.
        s_fSkillPulseTimer += m_fTimeStep;
        if (s_fSkillPulseTimer <= 1.0f)
            s_fSkillPulseLevel = s_fSkillPulseTimer;
        else if (s_fSkillPulseTimer <= 2.0f)
            s_fSkillPulseLevel = 2.0f - s_fSkillPulseTimer;
        else
            s_fSkillPulseTimer = s_fSkillPulseLevel = 0.0f;
        // With rw at 4/3 the right panel's icon lands at 762 + 454 - 393.33 - 19 = 803.67.
        const float x = p_bLeft ? 454.0f : x0 + 454.0f - 295.0f * rw - 19.0f;
        DrawSpriteWide(x, 71.5f, 459, 0.22f, -0.22f, 0x7F7F7Fu | Alpha(s_fSkillPulseLevel), true, nMode, false,
                       kPanelList, false);
    }

    // 7. The held item.
    if (p_rPlayer.m_nHeldItem >= 0)
        DrawHeldItem(p_rPlayer, p_bLeft, x0, nMode);

    // 8. The rank title of online games.
    if (m_pSession != nullptr && !m_pSession->IsStoryLevel() && m_pSession->IsOnlineGame())
    {
        const TextCode* pTitle = m_pSession->GetRankTitle(p_rPlayer.m_nRank);
        if (pTitle != nullptr)
        {
            float w = 0.0f, h = 0.0f;
            MeasureHudText(pTitle, 15.0f, w, h);
            // Dividing by rw turns the measured width into box units, and 14 units are added as
            // padding. A width of 100 at rw 4/3 gives 75 + 14 = 89, which covers 118.67 on screen.
            const float fScaleX = w / rw + 14.0f;
            // On the right panel the box's right edge stays at x0 + 322 = 1084, so a longer title
            // grows to the left. On the left panel it grows to the right from 190.
            const float fLeft = p_bLeft ? 190.0f : x0 + 190.0f + 98.0f + 34.0f - fScaleX * rw;
            Box(fLeft, 102.0f, fScaleX, 20.0f, 0xFF000000u, nMode);
            DrawHudText(pTitle, fLeft + 7.0f, 102.0f, 15.0f, 0xFF420D06u, nMode, kPanelList);
        }
    }

    // 9. The score details.
    DrawScoreDetails(p_nPlayerIndex, p_bLeft);
    // Later drawing finds layer 8 here, not the layer that was set before the call.
    SetLayer(8);
}

void CHud::DrawNeedGauges(const SHudPlayer& p_rPlayer, bool p_bLeft, float p_fX0, int32_t p_nMode)
{
    const int32_t nSide = p_bLeft ? 0 : 1;
    for (int32_t i = 0; i < 3; ++i)
    {
        // A locked gauge keeps its timer and its armed flag as they were.
        if (!p_rPlayer.m_abGaugeUnlocked[i])
            continue;
        const int32_t nState = p_rPlayer.m_anGaugeState[i];
        float& rTimer = s_aafGaugeBlink[nSide][i];
        bool& rArmed = m_abGaugeArmed[nSide * 3 + i];
        // Outside states 0 and 1 nothing is drawn; the blink cycle restarts and the sound is armed
        // for the next warning.
        if (nState != 0 && nState != 1)
        {
            rTimer = 0.0f;
            rArmed = true;
            continue;
        }
        // One sound for each stay in the warning states. Only leaving both arms it again, so a
        // step from state 1 straight to state 0 is silent.
        if (rArmed)
        {
            if (m_pSession != nullptr)
                m_pSession->PlaySound2D(nState == 0 ? 823 : 822, 1.0f, 1.0f);
            rArmed = false;
        }
        const uint32_t nWarning = nState == 0 ? 0xFF750805u : 0xFF765D05u;
        rTimer += m_fTimeStep;
        const int32_t nWindow = GetGaugeBlinkWindow(i, nState, rTimer);
        const float x = p_fX0 + 130.0f + 90.0f * float(i), y = 35.0f;
        if (nWindow == 1)
            DrawSpriteCentredWide(x, y, 177 + 2 * i, 1.0f, 1.0f, nWarning, true, p_nMode, kPanelList, false);
        else if (nWindow == 2)
        {
            DrawSpriteCentredWide(x, y, 177 + 2 * i, 1.0f, 1.0f, 0xFF000000u, true, p_nMode, kPanelList, false);
            // Cut off, not rounded: a fill of 0.196 shows 19%.
            const int32_t nPercent = int32_t(p_rPlayer.m_afGaugeFill[i] * 100.0f);
            const std::basic_string<TextCode> sText = Number("%d%%", nPercent);
            float w = 0.0f, h = 0.0f;
            MeasureHudText(sText.c_str(), 18.0f, w, h);
            TextCentred(sText, x, y - 13.0f - h / 2.0f, 18.0f, nWarning, p_nMode, 0.07f, 0xFF000000u);
        }
        // Window 0 also covers the gaps inside a cycle, so the timer restarts only after the full
        // period. Restarting in state 0's gap between 1 and 1.25 seconds would keep the second
        // window from ever showing.
        if (nWindow != 0)
            DrawSpriteCentredWide(x, y, 178 + 2 * i, 1.0f, -1.0f, nWarning, false, p_nMode, kPanelList, false);
        else if (rTimer >= GetGaugeBlinkPeriod(nState))
            rTimer = 0.0f;
    }
}

void CHud::DrawEquipment(const SHudPlayer& p_rPlayer, bool p_bLeft, float p_fX0, int32_t p_nMode)
{
    const int32_t nSide = p_bLeft ? 0 : 1;
    const float fClock = m_pSession != nullptr ? m_pSession->GetClockTime() : 0.0f;
    for (int32_t k = 0; k < 3; ++k)
    {
        const int32_t p = p_rPlayer.m_anWear[k];
        const float fTarget = p > 0 ? 1.0f : 0.0f;
        float& f = m_aafEquipmentFade[nSide][k];
        // Fades in within half a second and out in about two thirds of one; fmin and fmax stop the
        // value at its target. While fading out, the frame and the pulse are still drawn, but not
        // the fill.
        if (f < fTarget)
            f = std::fmin(fTarget, f + 2.0f * m_fTimeStep);
        else if (f > fTarget)
            f = std::fmax(fTarget, f - 1.5f * m_fTimeStep);
        if (f <= 0.0f)
            continue;
        // The right panel runs the other way: x is 1077, 997, 917, against 200, 280, 360 on the
        // left.
        const float x = p_bLeft ? p_fX0 + 200.0f + 80.0f * float(k) : p_fX0 + 175.0f + 80.0f * float(3 - k) - 100.0f;
        const float y = 150.0f, s = 0.9f;
        const uint32_t nAlpha = uint32_t(std::lround(f * 255.0f)) << 24;
        DrawSpriteCentredWide(x, y, 214 + 3 * k, s, s, 0x808080u | nAlpha, true, p_nMode, kPanelList, false);
        // The fill shows only its lower p percent, its bottom on the frame's.
        if (const SSpriteRegion* pFill = GetSpriteRegion(215 + 3 * k); pFill != nullptr && p > 0)
        {
            // Works on a copy so that the shared region stays whole. At p = 25 the top texture
            // edge moves 75 percent of the way down, leaving the lowest quarter.
            SSpriteRegion Cut = *pFill;
            const float fShown = std::fmin(float(p), 100.0f) / 100.0f;
            Cut.m_fVTop = pFill->m_fVTop + (1.0f - fShown) * (pFill->m_fVBottom - pFill->m_fVTop);
            const float fBottom = y + GetSpriteRegionHeight(214 + 3 * k) * s / 2.0f;
            DrawSpriteWide(x, fBottom - GetSpriteRegionHeight(&Cut) * s, &Cut, s, s, 0x808080u | nAlpha, true, p_nMode,
                           true, kPanelList, false);
        }
        // The sine completes a cycle in about a second and is mapped to 0.5 to 1, giving a grey of
        // 64 to 128 at full fade. The alpha byte is fixed, so the fade acts through the grey.
        const float fPulse = ((std::sin(fClock * 6.28f) * 0.5f + 0.5f) * 0.5f + 0.5f) * f * 128.0f;
        const uint32_t g = uint32_t(std::lround(fPulse)) & 0xFFu;
        DrawSpriteCentredWide(x, y, 216 + 3 * k, s, s, 0x80000000u | (g << 16) | (g << 8) | g, false, p_nMode,
                              kPanelList, false);
    }
}

void CHud::DrawHeldItem(const SHudPlayer& p_rPlayer, bool p_bLeft, float p_fX0, int32_t p_nMode)
{
    const float sx = p_bLeft ? 30.8f : p_fX0 + 430.8f, sy = 102.0f;
    BoxCentred(sx + 26.5f, sy + 25.5f, 53.0f, 51.0f, 0xFF55110Du, p_nMode);
    if (p_rPlayer.m_nIconTexture >= 0)
    {
        SSpriteRegion Icon;
        Icon.m_nTexture = uint32_t(p_rPlayer.m_nIconTexture);
        Icon.m_fULeft = Icon.m_fVTop = 0.00390625f;
        Icon.m_fURight = Icon.m_fVBottom = 0.99609375f;
        DrawSpriteCentredWide(sx + 26.5f, sy + 25.5f, &Icon, 0.5f, 0.5f, 0xFF7F7F7Fu, true, p_nMode, kPanelList,
                              false);
    }
    // Only one badge fits, and an incendiary item or a running torch takes precedence over an
    // explosive one.
    const int32_t nBadge = p_rPlayer.m_bIncendiary || p_rPlayer.m_fTorchTime > 0.0f ? 170
                           : p_rPlayer.m_bExplosive                               ? 171
                                                                                  : -1;
    if (nBadge >= 0)
        DrawSpriteWide(sx - 10.0f, sy + 40.0f, nBadge, 0.5f, 0.5f, 0xFF7F7F7Fu, true, p_nMode, false, kPanelList,
                       false);
    // A negative count means there is no quantity to show, so the item's box, icon and badge are
    // all that appears.
    if (p_rPlayer.m_nCount < 0)
        return;
    // The quantity sits on the panel's inner side: centred at 127.8 on the left panel and at
    // 1147.8 on the right.
    const float bx = p_bLeft ? sx + 53.0f + 44.0f : sx - 89.0f + 44.0f;
    if (p_rPlayer.m_bFuelWeapon)
    {
        // Both numbers are hundredths of a pip: a count of 250 and a second value of 300 give 2.5
        // units over three pips, two full and one half full.
        BoxCentred(bx, sy + 25.5f, 53.0f, 51.0f, 0xFF220C06u, p_nMode);
        DrawFuelPips(float(p_rPlayer.m_nCount) / 100.0f, int32_t(std::lround(float(p_rPlayer.m_nSecond) / 100.0f)),
                     bx, sy + 40.0f, 0.7f, p_nMode);
        return;
    }
    if (p_rPlayer.m_bElectrogun)
    {
        const float ex = p_bLeft ? sx + 53.0f : sx - 74.0f;
        DrawSpriteWide(ex + 37.0f, sy, 0, 42.0f, 22.0f, 0xFF000000u, true, p_nMode, true, kPanelList, false);
        // A second value of zero or less gives an empty bar instead of a division by zero.
        const float fFraction =
            p_rPlayer.m_nSecond > 0 ? float(p_rPlayer.m_nCount) / float(p_rPlayer.m_nSecond) : 0.0f;
        DrawItemChargeBar(ex + 11.0f, sy - 9.0f, fFraction, 0.6f, 1.0f, p_nMode, kPanelList, false);
        return;
    }
    if (p_rPlayer.m_nItemType == 7 && !p_rPlayer.m_bIncendiary)
        return;
    BoxCentred(bx, sy + 10.0f, 53.0f, 20.0f, 0xFF000000u, p_nMode);
    TextCentred(Number("%d", p_rPlayer.m_nCount), bx, sy, 15.0f, 0xFF7F7F7Fu, p_nMode);
    // A negative second value leaves out the lower box and its number.
    if (p_rPlayer.m_nSecond >= 0)
    {
        BoxCentred(bx, sy + 35.5f, 53.0f, 31.0f, 0xFF220C06u, p_nMode);
        TextCentred(Number("%d", p_rPlayer.m_nSecond), bx, sy + 20.0f, 13.5f, 0xFF7F7F7Fu, p_nMode);
    }
}

void CHud::DrawScoreDetails(int32_t p_nPlayerIndex, bool p_bLeft)
{
    if (m_pSession == nullptr)
        return;
    // Polled only in player 0's turn, so a key press flips the switch once however many panels are
    // drawn. The story-level test comes later, so the key also flips it there, with nothing shown.
    if (p_nPlayerIndex == 0 && m_pSession->WasScoreDetailsKeyPressed())
        s_bScoreDetails = !s_bScoreDetails;
    SHudScoreDetails Score;
    if (!s_bScoreDetails || m_pSession->IsStoryLevel() || !m_pSession->GetScoreDetails(p_nPlayerIndex, Score))
        return;
    const float x = p_bLeft ? 18.0f : 1262.0f;
    const int32_t nMode = p_bLeft ? kModeLeft : kModeRight;
    // Joins a label and its value into one row; when the text is missing, the value stands alone.
    auto Line = [&](float y, uint32_t nTextId, const std::basic_string<TextCode>& sValue) {
        std::basic_string<TextCode> sLine;
        if (const TextCode* pText = GetGameText(nTextId))
            sLine = pText;
        sLine += sValue;
        DrawLabelWithBox(sLine.c_str(), x, y, 0.5f, nMode);
    };
    Line(148.0f, 133857, Number(" : %d", Score.m_nScore));
    Line(168.5f, 133853, Number(" : %d/1000", Score.m_nAccuracy));
    Line(189.0f, 133854, Number(" : %d/1000", Score.m_nDamage));
    // Clamped at 0 so that no negative minutes or seconds are printed. The value is in seconds:
    // 125 appears as 2:05.
    const int32_t nLeft = std::max(0, Score.m_nTimeLeft);
    std::basic_string<TextCode> sTime = Number(" : %d/1000, ", Score.m_nTime);
    if (const TextCode* pText = GetGameText(138746))
        sTime += pText;
    char szClock[32];
    std::snprintf(szClock, sizeof(szClock), " % 2d:%02d", nLeft / 60, nLeft % 60);
    sTime += AsciiToGameText(szClock);
    Line(209.5f, 133856, sTime);
    Line(230.0f, 133855, Number(" : %d/1000", Score.m_nKills));
}

void CHud::DrawTowerDefenseStatus()
{
    if (m_pSession == nullptr || !m_pSession->HasTowerDefense())
        return;
    const float fPi = 3.14159265f;
    // The sprite turns by half a turn per unit of day phase, so 0.5 gives -90 degrees.
    DrawSpriteRotatedWide(640.5f, 64.5f, 493, 2.0f / 3.0f, 2.0f / 3.0f, 0xFF808080u, -fPi * m_pSession->GetDayPhase(),
                          true, 0, kListMenus);
    DrawSpriteCentredWide(640.5f, 63.5f, 494, 2.0f / 3.0f, 2.0f / 3.0f, 0xFF808080u, true, 0, kListMenus, false);
    int32_t anGroups[4] = {};
    SplitTwoDigitGroups(m_pSession->GetTowerDefenseScore(), anGroups);
    // The highest digit pair is also kept in the member: a score of 12345678 stores 12.
    m_nTowerDefenseCounter = anGroups[0];
    DrawFourCounterPanel(640.5f, 89.5f, anGroups, 1.0f, kListMenus);
    if (!m_pSession->IsTowerDefenseCaptionShown())
        return;
    const TextCode* pFirst = GetGameText(141416);
    const TextCode* pSecond = GetGameText(141417);
    if (pFirst == nullptr || pSecond == nullptr)
        return;
    float w1 = 0.0f, h1 = 0.0f, w2 = 0.0f, h2 = 0.0f;
    MeasureHudText(pFirst, 17.0f, w1, h1);
    MeasureHudText(pSecond, 17.0f, w2, h2);
    // Half the width of the wider line. On the left both lines are centred on 575 - h, so the
    // wider one ends at 575: widths 120 and 80 give h = 60 and spans of 455 to 575 and 475 to 555.
    const float h = std::max(w1, w2) / 2.0f;
    const uint32_t c = 0xFF541810u;
    DrawHudText(pFirst, 575.0f - h - w1 / 2.0f, 30.0f, 17.0f, c, 0, kListMenus, 0.07f, 0xFF000000u);
    DrawHudText(pSecond, 575.0f - h - w2 / 2.0f, 47.0f, 17.0f, c, 0, kListMenus, 0.07f, 0xFF000000u);
    DrawHudText(pFirst, 705.0f + h - w1 / 2.0f, 30.0f, 17.0f, c, 0, kListMenus, 0.07f, 0xFF000000u);
    DrawHudText(pSecond, 705.0f, 47.0f, 17.0f, c, 0, kListMenus, 0.07f, 0xFF000000u);
}

// Stacks pips upwards in columns of three, then moves one column to the right: pip 4 stands in
// column 1, one row up. Units beyond p_nPips are not shown.
void DrawFuelPips(float p_fUnits, int32_t p_nPips, float p_fX, float p_fY, float p_fScale, int32_t p_nMode)
{
    // The step is one unit less than the region's size before scaling, so neighbouring cells
    // overlap slightly.
    const float pw = (GetSpriteRegionWidth(168) - 1.0f) * p_fScale;
    const float ph = (GetSpriteRegionHeight(168) - 1.0f) * p_fScale;
    float u = p_fUnits;
    for (int32_t i = 0; i < p_nPips; ++i)
    {
        const float x = p_fX + float(i / 3) * pw, y = p_fY - float(i % 3) * ph;
        if (u >= 1.0f)
        {
            DrawSpriteCentredWide(x, y, 169, p_fScale, p_fScale, 0xFF7F7F7Fu, true, p_nMode, kPanelList, false);
            u -= 1.0f;
            continue;
        }
        DrawSpriteCentredWide(x, y, 167, p_fScale, p_fScale, 0xFF000000u, true, p_nMode, kPanelList, false);
        if (u > 0.0f)
        {
            // The full pip cut so that only its lower part shows.
            if (const SSpriteRegion* pFull = GetSpriteRegion(169))
            {
                SSpriteRegion Cut = *pFull;
                // With u at 0.5 the top edge moves to the middle of the texture, which keeps the
                // lower half.
                Cut.m_fVTop = pFull->m_fVBottom - u * (pFull->m_fVBottom - pFull->m_fVTop);
                const float fFullHeight = GetSpriteRegionHeight(pFull) * p_fScale;
                // The cut sprite is centred on its position, so it moves down by half the missing
                // height to keep its bottom in place: a quarter of the full height at u = 0.5.
                DrawSpriteCentredWide(x, y + fFullHeight * (1.0f - u) / 2.0f, &Cut, p_fScale, p_fScale, 0xFF7F7F7Fu,
                                      true, p_nMode, kPanelList, false);
            }
            // The partial pip uses up the remainder, so the pips after it are drawn empty.
            u = 0.0f;
        }
    }
}

void DrawMouseCursor(IHudSession* p_pSession)
{
    if (p_pSession == nullptr || p_pSession->GetPlayerCount() <= 0)
        return;
    SHudPlayer Player;
    // Player 0's input device decides about the cursor. The loop below overwrites Player, so this
    // test has to come first.
    if (!p_pSession->GetPlayer(0, Player) || !Player.m_bKeyboardMouse)
        return;
    if (p_pSession->GetFrameMode() == 0)
    {
        const int32_t nTop = p_pSession->GetTopMenu();
        if (nTop == 32 || nTop == 33 || nTop == 34 || (nTop == 31 && !p_pSession->QuestDialogWantsPointer()))
            return;
    }
    // A single player who hides the cursor hides it altogether.
    for (int32_t i = 0; i < p_pSession->GetPlayerCount(); ++i)
        if (p_pSession->GetPlayer(i, Player) && Player.m_bHidesCursor)
            return;
    float px = 0.0f, py = 0.0f;
    if (!p_pSession->GetPointer(px, py))
        return;
    // Pointer coordinates on a scale of 1000 are mapped to 960 by 720: (500, 500) lands at (480,
    // 360).
    DrawSpriteCentred(px / 1000.0f * 960.0f, py / 1000.0f * 720.0f, 341, 0.7f, 0.7f, 0xFF808080u, true, 3,
                      kListAboveMenus, false);
}
