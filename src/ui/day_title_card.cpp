/*
 * Runs a timed card through three states: 0 shows it for 6 seconds, 1 fades it for 1.5 seconds, 2
 * is finished and draws nothing. Update advances the timers, and Draw turns them into alphas
 * through GetAlphas, then draws background, pattern, pictures and texts for both views and the
 * permitted menus on top. What the texts say comes partly from the hooks, whose entries may be
 * null and are tested at each call. Reset starts the card again.
 */
#include "ui/day_title_card.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fx/day_night_clock.h"
#include "fx/fx_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/text/game_text.h"
#include "ui/game_menu.h"
#include "ui/hud_widgets.h"
#include "ui/menu.h"
#include "ui/menu_decorations.h"
#include "ui/menu_draw.h"
#include "ui/menu_list.h"
#include "ui/sprite2d.h"

CDayTitleCard* g_pDayTitleCard = nullptr;

namespace
{
SDayTitleCardHooks s_TitleHooks;
} // namespace

// Gives out the shared table itself, so callers fill in its entries directly and a change counts
// from the next call.
SDayTitleCardHooks& GetDayTitleCardHooks()
{
    return s_TitleHooks;
}

CDayTitleCard::CDayTitleCard()
{
    g_pDayTitleCard = this;
    m_pPattern = new CDecorMenuPattern16();
    Reset();
}

CDayTitleCard::~CDayTitleCard()
{
    delete m_pPattern;
    // A card created later has already taken over the pointer, and deleting the older one must not
    // clear it.
    if (g_pDayTitleCard == this)
        g_pDayTitleCard = nullptr;
}

namespace
{
// Clamps the alpha to 0..1 and puts it in the top byte over the colour. The fraction is cut off:
// 0.5 with 0x541810 gives 127.5, so 0x7F541810.
uint32_t AlphaColor(float p_fAlpha, uint32_t p_nRgb)
{
    const float a = std::fmax(0.0f, std::fmin(1.0f, p_fAlpha));
    return (uint32_t(a * 255.0f) << 24) | (p_nRgb & 0xFFFFFFu);
}
} // namespace

void CDayTitleCard::DrawBackground(float p_fAlpha)
{
    const float a = std::fmax(0.0f, std::fmin(1.0f, p_fAlpha));
    // The colour part is 0, so this is a black layer under the three tinted panels. Its alpha is
    // rounded rather than cut, so 0.5 gives 128 here and 127 for the panels.
    DrawSpriteWide(0.0f, 0.0f, 0, 1280.0f, 720.0f, uint32_t(std::lround(a * 255.0f)) << 24, true, 1, false, kListTop,
                   false);
    DrawSpriteWide(320.0f, 175.0f, 0, 306.0f, 63.0f, AlphaColor(a, 0x541810u), true, 1, false, kListTop, false);
    DrawSpriteWide(488.0f, 238.0f, 0, 290.0f, 120.0f, AlphaColor(a, 0x220C06u), true, 1, false, kListTop, false);
    DrawSpriteWide(448.0f, 358.0f, 0, 398.0f, 62.0f, AlphaColor(a, 0x541810u), true, 1, false, kListTop, false);
}

void CDayTitleCard::Draw(int32_t p_nFrameMode)
{
    if (p_nFrameMode == 3 || m_nState == 2)
        return;
    float fText = 0.0f, fPicture1 = 0.0f, fPicture2 = 0.0f, fOverall = 0.0f;
    GetAlphas(&fText, &fPicture1, &fPicture2, &fOverall);
    // Once for each of the HUD's two views.
    for (int32_t nView = 0; nView < 2; ++nView)
    {
        Set2DView(nView);
        DrawBackground(fOverall);
        if (m_pPattern != nullptr)
        {
            // Receives the time since the state began, not a frame step, so both views pass the
            // same value. That time restarts at 0 when the fade begins.
            m_pPattern->UpdateElements(m_fStateTimer);
            m_pPattern->DrawBackground();
            m_pPattern->DrawLines(fOverall, kListTop);
            m_pPattern->DrawOverlay(fOverall);
        }
        DrawPictures(fPicture1, fPicture2);
        if (fText > 0.0f)
            DrawTexts(fText, nView);
    }
    // The menus are drawn once, after the two views, so the view selection is undone first.
    Reset2DView();
    DrawMenusOver();
}

namespace
{
// The menus shown over the card: their sprites move up to the card's list,
// where they are queued after it.
class CMenuDrawOverCard final : public IMenuDraw
{
  public:
    explicit CMenuDrawOverCard(IMenuDraw* p_pInner) : m_pInner(p_pInner) {}
    void DrawSpriteCentred(float x, float y, int r, float sx, float sy, uint32_t c, bool b, int m, int l,
                           bool o) override
    {
        m_pInner->DrawSpriteCentred(x, y, r, sx, sy, c, b, m, Raise(l), o);
    }
    void DrawSprite(float x, float y, int r, float sx, float sy, uint32_t c, bool b, int m, int l, bool o) override
    {
        m_pInner->DrawSprite(x, y, r, sx, sy, c, b, m, Raise(l), o);
    }
    void DrawQuad(const SMenuQuad& q) override
    {
        // The quad comes in as const, so the list is changed on a copy.
        SMenuQuad Raised = q;
        Raised.m_nList = Raise(q.m_nList);
        m_pInner->DrawQuad(Raised);
    }

  private:
    // Only lifts: a list already at or above kListTop stays as it is, which keeps higher layers
    // above the rest.
    static int Raise(int l) { return l < kListTop ? kListTop : l; }
    IMenuDraw* m_pInner;
};

bool IsMenuShownOverCard(int p_nId)
{
    return p_nId == 47 || p_nId == 21 || p_nId == 67;
}
} // namespace

// Redirects the menu drawing and text settings for the duration of the loop and puts them back
// afterwards. Without a menu list it draws nothing and returns 0.
int32_t CDayTitleCard::DrawMenusOver()
{
    const int32_t nSpace = SetTextCoordinateSpace(1);
    SetWideTextSpace(960.0f, 720.0f);
    int32_t nDrawn = 0;
    CEIHM_MenuList* pMenus = g_pMenuList;
    if (pMenus != nullptr)
    {
        IMenuDraw* pBound = GetMenuDraw();
        // Lives on the stack, so the former drawer must be bound again before this block ends, or
        // a dangling pointer would remain.
        CMenuDrawOverCard Over(pBound);
        const int32_t nTextLayer = Get2DTextLayer();
        SetMenuDraw(&Over);
        Set2DTextLayer(kListTop);
        SetDirectTextQuadSink(SubmitHudTextQuad, nullptr);
        // Bottom of the stack first, as the menu list draws them.
        for (int i = 0; i < pMenus->GetOpenCount(); ++i)
        {
            // Menus that are not allowed over the card are skipped and not counted, as are ids
            // without a menu.
            const int nId = pMenus->GetStackEntry(i);
            CEIHM_Menu* pMenu = IsMenuShownOverCard(nId) ? pMenus->GetMenu(nId) : nullptr;
            if (pMenu == nullptr)
                continue;
            pMenu->Render();
            ++nDrawn;
        }
        SetDirectTextQuadSink(nullptr, nullptr);
        Set2DTextLayer(nTextLayer);
        SetMenuDraw(pBound);
    }
    // The size is not saved beforehand; it goes back to the fixed 1280 x 720, whereas the
    // coordinate space returns to its earlier value.
    SetWideTextSpace(1280.0f, 720.0f);
    SetTextCoordinateSpace(nSpace);
    return nDrawn;
}

void CDayTitleCard::DrawPictures(float p_fPicture1, float p_fPicture2)
{
    const struct
    {
        float m_fTimer;
        uint32_t m_nTexture;
        float m_fX, m_fY, m_fBase, m_fSeconds, m_fAlpha;
    } aPictures[2] = {{m_afTimers[1], kDayCardPictureLeft, 187.0f, 130.0f, 0.572f, 7.0f, p_fPicture1},
                      {m_afTimers[2], kDayCardPictureRight, 705.0f, 300.0f, 0.565f, 7.5f, p_fPicture2}};
    for (const auto& P : aPictures)
    {
        // The timers start at -0.3, so a picture stays away for the first 0.3 seconds.
        if (!(P.m_fTimer > 0.0f))
            continue;
        SSpriteRegion Region;
        if (!Region.SetWholeTexture(P.m_nTexture, 1.0f))
            continue;
        // Grows from the base height to 1 over the given seconds: picture 1 at 3.5 s has 0.572 +
        // 0.428 * 0.5 = 0.786. The card ends with the timers at about 7.2 s, so picture 1 reaches
        // full height during the fade and picture 2 stops at about 0.98.
        const float fScaleY = P.m_fBase + (1.0f - P.m_fBase) * std::fmin(P.m_fTimer / P.m_fSeconds, 1.0f);
        DrawSpriteWide(P.m_fX, P.m_fY, &Region, 1.0f, fScaleY, AlphaColor(P.m_fAlpha, 0x808080u), true, 1, false,
                       kListTop, false);
    }
}

namespace
{
// A bank text centred on x (null or empty texts draw nothing).
void DrawCentred(const TextCode* p_pText, float p_fX, float p_fY, float p_fHeight, uint32_t p_nColor)
{
    if (p_pText == nullptr)
        return;
    // Measured at the height it is drawn with, otherwise the centre would shift. A text 100 wide
    // centred on 510 starts at 460; y is used unchanged.
    float w = 0.0f, h = 0.0f;
    MeasureHudText(p_pText, p_fHeight, w, h);
    DrawHudText(p_pText, p_fX - w / 2.0f, p_fY, p_fHeight, p_nColor, 1, kListTop);
}
} // namespace

std::basic_string<TextCode> FormatDayCardHour(int32_t p_nHour)
{
    // The locale's hour and minute as game text (the bank's character map
    // gives the separator its glyph).
    const std::u16string sHour = CBaseMenuGame::FormatHourMinute(p_nHour, 0);
    // Copies unit by unit, because the two strings have different character types.
    return std::basic_string<TextCode>(sHour.begin(), sHour.end());
}

uint32_t GetDayCardTowerDefenseCaption(int32_t p_nPair)
{
    static const uint32_t kCaptions[5] = {133270, 133275, 141378, 141372, 141366};
    // A pair outside 0..4 gets the first caption instead of reading past the table.
    return kCaptions[p_nPair >= 0 && p_nPair < 5 ? p_nPair : 0];
}

void SplitDayCardScore(int32_t p_nScore, int32_t p_anGroups[4])
{
    // Scores past eight digits show their last eight; a negative score shows 0.
    int64_t n = p_nScore > 0 ? int64_t(p_nScore) % 100000000 : 0;
    // Fills from the last group backwards: 12345678 becomes 12, 34, 56, 78, and 1234 becomes 0, 0,
    // 12, 34.
    for (int i = 3; i >= 0; --i)
    {
        p_anGroups[i] = int32_t(n % 100);
        n /= 100;
    }
}

void CDayTitleCard::DrawTexts(float p_fAlpha, int32_t /*p_nView*/)
{
    const float a = std::fmax(0.0f, std::fmin(1.0f, p_fAlpha));
    // Texts reach at most 60 percent opacity: alpha 1 gives 153. The counter panel below takes the
    // unreduced alpha.
    const uint32_t nColor = (uint32_t(a * 0.6f * 255.0f) << 24) | 0x7F7F7Fu;
    DrawCentred(GetGameText(kDayCardTitleText), 510.0f, 188.0f, 28.0f, nColor);
    DrawCentred(GetGameText(kDayCardStartText), 670.0f, 243.0f, 28.0f, nColor);
    // The hour: an escape run's own past its first island, else the clock's
    // hour when the card is first drawn, kept from then on.
    const int32_t nRunHour = s_TitleHooks.m_pfnEscapeRunHour != nullptr ? s_TitleHooks.m_pfnEscapeRunHour() : -1;
    // A run's hour replaces the shown one at every draw. The clock is read only while none is set,
    // so the card's hour does not move on with the game; with neither source the line is left out.
    if (nRunHour >= 0)
        m_nHourShown = nRunHour;
    else if (m_nHourShown < 0 && g_pDayNightClock != nullptr)
        m_nHourShown = int32_t(g_pDayNightClock->GetHour());
    if (m_nHourShown >= 0)
    {
        // The temporary string lives until the call returns, so its pointer is valid throughout
        // the drawing.
        DrawCentred(FormatDayCardHour(m_nHourShown).c_str(), 796.0f, 282.0f, 26.0f, nColor);
    }
    const int32_t nPlayers = s_TitleHooks.m_pfnPlayerCount != nullptr ? s_TitleHooks.m_pfnPlayerCount() : 1;
    DrawCentred(GetGameText(kDayCardPlayersText + (nPlayers == 2 ? 1u : 0u)), 670.0f, 312.0f, 28.0f, nColor);
    int32_t nNeeds = s_TitleHooks.m_pfnPressingNeeds != nullptr ? s_TitleHooks.m_pfnPressingNeeds() : 0;
    // Keeps the text id within the four status texts, 133941 to 133944, whatever the hook returns.
    nNeeds = nNeeds < 0 ? 0 : (nNeeds > 3 ? 3 : nNeeds);
    DrawCentred(GetGameText(kDayCardStatusText + uint32_t(nNeeds)), 700.0f, 370.0f, 28.0f, nColor);
    int32_t nScore = 0, nPair = 0;
    if (s_TitleHooks.m_pfnBestTowerDefense != nullptr && s_TitleHooks.m_pfnBestTowerDefense(&nScore, &nPair))
    {
        int32_t anGroups[4];
        SplitDayCardScore(nScore, anGroups);
        DrawFourCounterPanel(1010.0f, 259.0f, anGroups, a, kListTop);
        DrawHudText(GetGameText(kDayCardTowerDefenseText), 900.0f, 200.0f, 28.0f, nColor, 1, kListTop);
        DrawHudText(GetGameText(GetDayCardTowerDefenseCaption(nPair)), 900.0f, 285.0f, 28.0f, nColor, 1, kListTop);
    }
}

// The negative timers delay the text and pictures by 0.3 seconds. Setting the hour to -1 makes the
// next DrawTexts choose it afresh.
void CDayTitleCard::Reset()
{
    m_nState = 0;
    m_fStateTimer = 0.0f;
    m_afTimers[0] = m_afTimers[1] = m_afTimers[2] = -0.3f;
    m_nHourShown = -1;
}

void CDayTitleCard::Update()
{
    const float dt = g_fFxTimeStep;
    if (m_nState == 0)
    {
        m_fStateTimer += dt;
        for (float& t : m_afTimers)
            t += dt;
        if (m_fStateTimer > 6.0f)
        {
            // The state changes before the hook is called, so a listener already sees the fade.
            // The timer restarts because the fade measures its own 1.5 seconds.
            m_nState = 1;
            m_fStateTimer = 0.0f;
            if (s_TitleHooks.m_pfnIntroEnded != nullptr)
                s_TitleHooks.m_pfnIntroEnded();
        }
    }
    else if (m_nState == 1)
    {
        // The pictures' timers run on so that they keep growing during the fade. The text timer
        // can stand still, since the fade alpha depends on the state timer alone.
        m_fStateTimer += dt;
        m_afTimers[1] += dt;
        m_afTimers[2] += dt;
        if (m_fStateTimer > 1.5f)
        {
            m_nState = 2;
            if (s_TitleHooks.m_pfnFinished != nullptr)
                s_TitleHooks.m_pfnFinished();
        }
    }
}

void CDayTitleCard::GetAlphas(float* p_pText, float* p_pPicture1, float* p_pPicture2, float* p_pOverall) const
{
    if (m_nState == 1)
    {
        // Falls evenly from 1 to 0, with 0.5 at 0.75 s. By the start of the fade every element has
        // reached alpha 1, so the shared value causes no jump.
        const float a = 1.0f - m_fStateTimer / 1.5f;
        *p_pText = *p_pPicture1 = *p_pPicture2 = *p_pOverall = a;
        return;
    }
    if (m_nState == 2)
    {
        *p_pText = *p_pPicture1 = *p_pPicture2 = *p_pOverall = 0.0f;
        return;
    }
    // Fades in over 2 seconds once the timer passes 0: 1.3 s after the start the timer is at 1.0
    // and the alpha is 0.5. The whole card's alpha is 1 from the first frame, so the background
    // does not fade in.
    auto Picture = [](float t) { return t <= 0.0f ? 0.0f : (t <= 2.0f ? t / 2.0f : 1.0f); };
    const float t = m_afTimers[0];
    *p_pText = t < 0.0f ? 0.0f : (t < 2.0f ? t / 2.0f : 1.0f);
    *p_pPicture1 = Picture(m_afTimers[1]);
    *p_pPicture2 = Picture(m_afTimers[2]);
    *p_pOverall = 1.0f;
}
