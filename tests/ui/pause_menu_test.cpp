// The pause menu over a level: resuming, the entries that stack a screen
// over it or lead to another, the locked entries of an online game and the
// focused entry's description.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ui/game_menu_services.h"
#include "ui/game_widgets.h"
#include "ui/menu_draw.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"
#include "ui/menu_online_status.h"
#include "ui/menu_pause.h"

namespace
{
constexpr int kValidate = 12;
constexpr int kBack = 13;
constexpr int kDown = 9;

class CPauseServices final : public IGameMenuServices
{
public:
    bool GetOnlineGameFlag() const override { return m_bOnline; }
    bool IsSaveTransferActive() const override { return m_bTransfer; }
    int GetPlatformUserStatus() const override { return m_nUserStatus; }
    int GetPlatformTextId(int p_nRow) const override { return p_nRow == 0 ? 138719 : p_nRow >= 8 ? 138003 + p_nRow - 8 : 131075; }
    void SetFrameMode(int p_nMode) override { m_aFrameModes.push_back(p_nMode); }
    int PlaySoundOutsideGameplay(int p_nId, float, float) override
    {
        m_aSounds.push_back(p_nId);
        return -1;
    }
    std::u16string GetText(int p_nTextId) const override
    {
        if (m_aEmpty.count(p_nTextId) != 0)
            return {};
        return IGameMenuServices::GetText(p_nTextId);
    }
    void DrawText(int, const std::u16string& p_sText, float p_fX, float p_fY, float, uint32_t p_nColor, int,
                  int) override
    {
        m_aTexts.push_back({p_sText, p_fX, p_fY, p_nColor});
    }
    struct SText
    {
        std::u16string m_sText;
        float m_fX, m_fY;
        uint32_t m_nColor;
    };
    bool m_bOnline = false;
    bool m_bTransfer = false;
    int m_nUserStatus = 3;
    std::set<int> m_aEmpty;
    std::vector<int> m_aFrameModes;
    std::vector<int> m_aSounds;
    std::vector<SText> m_aTexts;
};

std::u16string TextOf(int p_nId)
{
    const std::string s = "#" + std::to_string(p_nId);
    return std::u16string(s.begin(), s.end());
}

class PauseMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGameMenuServices(&m_Services);
        SetMenuDraw(&m_Draw);
        m_pMenus = new CMenuListGame();
        m_pMenus->GetInputStatus()->SetSource(&m_Input);
        m_Input.m_nPlayers = 1;
    }
    void TearDown() override
    {
        m_pMenus->GetInputStatus()->SetSource(nullptr);
        delete m_pMenus;
        SetMenuDraw(nullptr);
        SetGameMenuServices(nullptr);
    }
    void Step(int p_nFrames)
    {
        for (int i = 0; i < p_nFrames; ++i)
        {
            m_pMenus->Update(1.0f / 60.0f);
            m_Draw.Clear();
            m_Services.m_aTexts.clear();
            m_pMenus->Render();
        }
    }
    void Press(int p_nGoal)
    {
        m_Input.Press(0, p_nGoal);
        Step(1);
        m_Input.ReleaseAll();
        Step(45);
    }
    void OpenPause()
    {
        ASSERT_EQ(m_pMenus->OpenMenu(CMenuPause::k_nMenuId, true, false), 0);
        Step(45);
        ASSERT_EQ(m_pMenus->GetTopMenu(), CMenuPause::k_nMenuId);
    }
    CMenuPause* Pause() const { return static_cast<CMenuPause*>(m_pMenus->GetMenu(CMenuPause::k_nMenuId)); }
    // Focus on a row by walking down from the first entry.
    void FocusRow(int p_nRow)
    {
        for (int i = 0; i < 6 && !Pause()->IsButtonFocused(0, p_nRow, 0); ++i)
            Press(kDown);
        ASSERT_TRUE(Pause()->IsButtonFocused(0, p_nRow, 0)) << p_nRow;
    }
    bool DrewRect(float p_fX, float p_fY, uint32_t p_nColor) const
    {
        const auto& a = m_Draw.GetSprites();
        return std::any_of(a.begin(), a.end(), [&](const CMenuDrawRecorder::SSprite& r) {
            return r.m_fX == p_fX && r.m_fY == p_fY && r.m_nColor == p_nColor;
        });
    }
    const CPauseServices::SText* FindText(int p_nId) const
    {
        for (const auto& r : m_Services.m_aTexts)
            if (r.m_sText == TextOf(p_nId))
                return &r;
        return nullptr;
    }

    CPauseServices m_Services;
    CMenuDrawRecorder m_Draw;
    MenuTest::CFakeInput m_Input;
    CMenuListGame* m_pMenus = nullptr;
};
} // namespace

// Back and the first entry close the menu and give the game its gameplay
// frame back.
TEST_F(PauseMenu, BackAndResumeReturnToGameplay)
{
    for (int nGoal : {kBack, kValidate})
    {
        SCOPED_TRACE(nGoal);
        m_Services.m_aFrameModes.clear();
        OpenPause();
        ASSERT_TRUE(Pause()->IsButtonFocused(0, 0, 0));
        Press(nGoal);
        EXPECT_EQ(m_pMenus->GetTopMenu(), -1);
        EXPECT_EQ(m_Services.m_aFrameModes, std::vector<int>{1});
    }
}

// Down walks the entries, skipping the empty rows, and wraps to the first.
TEST_F(PauseMenu, NavigationSkipsEmptyRowsAndWraps)
{
    OpenPause();
    for (int nRow : {2, 3, 4, 5, 10, 0})
    {
        Press(kDown);
        EXPECT_TRUE(Pause()->IsButtonFocused(0, nRow, 0)) << nRow;
    }
}

// Entries that lead to another screen close the pause menu and open it;
// entries that stack a screen over it keep it open beneath; none resumes.
TEST_F(PauseMenu, EntriesOpenTheirScreens)
{
    struct SCase
    {
        int m_nRow;
        bool m_bOnline, m_bTransfer;
        int m_nOpened;
        bool m_bPauseStays;
    };
    const SCase aCases[] = {
        {2, false, false, 53, true},  {3, false, false, 42, false}, {4, false, false, 52, false},
        {5, false, false, 26, false}, {10, false, false, 21, true}, {10, false, true, 67, true},
        {10, true, true, 21, true},   {4, true, false, 52, false},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "row " << c.m_nRow << " online " << c.m_bOnline << " transfer "
                                        << c.m_bTransfer);
        m_pMenus->CloseAllMenus();
        Step(30);
        m_Services = CPauseServices();
        m_Services.m_bOnline = c.m_bOnline;
        m_Services.m_bTransfer = c.m_bTransfer;
        m_Services.m_nUserStatus = 0; // the notice stays while the service is missing
        OpenPause();
        FocusRow(c.m_nRow);
        Press(kValidate);
        EXPECT_EQ(m_pMenus->GetTopMenu(), c.m_nOpened);
        EXPECT_EQ(Pause()->GetState() == CEIHM_Menu::e_State_Open, c.m_bPauseStays);
        EXPECT_TRUE(m_Services.m_aFrameModes.empty());
    }
}

// In an online game the notice, the guide and the leaderboards are locked:
// pressing one plays the refusal, keeps the focus and opens nothing, and
// while one is focused the panel and the description darken and Validate is
// disabled.
TEST_F(PauseMenu, OnlineGameLocksThreeEntries)
{
    m_Services.m_bOnline = true;
    OpenPause();
    for (int nRow : {2, 3, 5})
        EXPECT_TRUE(Pause()->IsRowLocked(nRow)) << nRow;
    for (int nRow : {0, 4, 10})
        EXPECT_FALSE(Pause()->IsRowLocked(nRow)) << nRow;
    EXPECT_TRUE(DrewRect(426.0f, 136.0f, 0xFF420D06u));

    FocusRow(3);
    m_Services.m_aSounds.clear();
    Press(kValidate);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuPause::k_nMenuId);
    EXPECT_TRUE(Pause()->IsButtonFocused(0, 3, 0));
    EXPECT_NE(std::find(m_Services.m_aSounds.begin(), m_Services.m_aSounds.end(), 444), m_Services.m_aSounds.end());
    EXPECT_TRUE(DrewRect(426.0f, 136.0f, 0xFF3C3C32u));
    const CPauseServices::SText* pLine = FindText(133802);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->m_nColor & 0xFFFFFFu, 0x191919u);
    const CEIHM_Button* pValidate = Pause()->GetMatrix(1)->GetCell(0, 1);
    EXPECT_FALSE(pValidate->IsEnabled());

    // The same menu offline: nothing locked, the ordinary colours.
    m_pMenus->CloseAllMenus();
    Step(30);
    m_Services.m_bOnline = false;
    OpenPause();
    for (int nRow : {2, 3, 5})
        EXPECT_FALSE(Pause()->IsRowLocked(nRow)) << nRow;
    FocusRow(3);
    pLine = FindText(133802);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->m_nColor & 0xFFFFFFu, 0x7F7F7Fu);
}

// The description block is placed by its count of non-empty lines: one and
// two lines are centred on the panel, three and four keep every slot.
TEST_F(PauseMenu, DescriptionLinesArePlacedByTheirCount)
{
    struct SCase
    {
        std::set<int> m_aEmpty;
        std::vector<std::pair<int, float>> m_aLines; // text id, y
    };
    const SCase aCases[] = {
        {{133793, 133794, 133795}, {{133792, 186.0f}}},
        {{133792, 133794}, {{133793, 171.0f}, {133795, 201.0f}}},
        {{133793}, {{133792, 156.0f}, {133794, 216.0f}, {133795, 246.0f}}},
        {{}, {{133792, 141.0f}, {133793, 171.0f}, {133794, 201.0f}, {133795, 231.0f}}},
        {{133792, 133793, 133794, 133795}, {}},
    };
    OpenPause();
    for (const SCase& c : aCases)
    {
        m_Services.m_aEmpty = c.m_aEmpty;
        Step(1);
        int nDrawn = 0;
        for (int nId = 133792; nId <= 133795; ++nId)
            nDrawn += FindText(nId) != nullptr ? 1 : 0;
        EXPECT_EQ(nDrawn, int(c.m_aLines.size()));
        for (const auto& [nId, fY] : c.m_aLines)
        {
            const CPauseServices::SText* pLine = FindText(nId);
            ASSERT_NE(pLine, nullptr) << nId;
            EXPECT_FLOAT_EQ(pLine->m_fX, 465.0f) << nId;
            EXPECT_FLOAT_EQ(pLine->m_fY, fY) << nId;
        }
    }
}

// The online-status notice over the pause menu: with the user service there
// it closes on its first update and draws nothing; without it, it darkens
// the pause menu and shows its lines at 280..400 until the service comes
// back, when it fades out with the other lines. Validate keeps it open.
TEST_F(PauseMenu, OnlineNoticeWaitsForTheUserService)
{
    OpenPause();
    FocusRow(2);
    Press(kValidate);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuPause::k_nMenuId);
    EXPECT_EQ(m_pMenus->GetMenu(CMenuOnlineCheckStatus::k_nMenuId)->GetResult(), 1);

    m_Services.m_nUserStatus = 0;
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), CMenuOnlineCheckStatus::k_nMenuId);
    const CPauseServices::SText* pLine = FindText(138719);
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(FindText(131075), nullptr); // the platform table's filler rows draw no line
    const auto& aSprites = m_Draw.GetSprites();
    EXPECT_TRUE(std::any_of(aSprites.begin(), aSprites.end(), [](const CMenuDrawRecorder::SSprite& r) {
        return r.m_fScaleX == 1280.0f && (r.m_nColor >> 24) == 204u && (r.m_nColor & 0xFFFFFFu) == 0u;
    }));
    Press(kValidate);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuOnlineCheckStatus::k_nMenuId);

    m_Services.m_nUserStatus = 3;
    Step(1);
    EXPECT_EQ(m_pMenus->GetMenu(CMenuOnlineCheckStatus::k_nMenuId)->GetState(), CEIHM_Menu::e_State_Closing);
    for (int nId = 138003; nId <= 138006; ++nId)
        EXPECT_NE(FindText(nId), nullptr) << nId;
    Step(30);
    EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuPause::k_nMenuId);
}

TEST(OnlineNoticeLines, FourLinesFrom280In40UnitSteps)
{
    class CLines final : public IGameMenuServices
    {
    public:
        void MeasureText(int, const std::u16string&, float, float& p_rWidth, float& p_rHeight) const override
        {
            p_rWidth = 0.0f;
            p_rHeight = 0.0f;
        }
        void DrawText(int, const std::u16string&, float, float p_fY, float, uint32_t, int, int) override
        {
            m_afY.push_back(p_fY);
        }
        std::vector<float> m_afY;
    } sServices;
    SetGameMenuServices(&sServices);
    {
        CMenuOnlineCheckStatus sMenu;
        const int anTexts[4] = {1, 2, 3, 4};
        DrawTextLines(sMenu, anTexts, 4, 0x541810u);
    }
    SetGameMenuServices(nullptr);
    EXPECT_EQ(sServices.m_afY, (std::vector<float>{280.0f, 320.0f, 360.0f, 400.0f}));
}
