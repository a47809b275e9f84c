// The road from the title screen to a level start, walked with pad and key
// events: the screens open in turn, Back returns as each screen says, and
// the level-start screen asks for the level the choices lead to.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"
#include "platform/data_paths.h"
#include "script/gameplay/level_session.h"
#include "ui/game_menu_services.h"
#include "ui/menu_black_wait_save.h"
#include "ui/menu_character.h"
#include "ui/menu_draw.h"
#include "ui/menu_fixture.h"
#include "ui/menu_list_game.h"
#include "ui/menu_local.h"
#include "ui/menu_start.h"

namespace
{
constexpr int kValidate = 12;
constexpr int kBack = 13;
constexpr int kDown = 9;
constexpr int kLeft = 10;
constexpr int kRight = 11;

struct SLevelRequest
{
    int m_nLevel, m_nKind, m_nFrameMode, m_nMenu, m_nFlag, m_nExtra;
};

// The game around the menus, as far as the road asks it.
class CRoadServices final : public IGameMenuServices
{
public:
    float GetPadButtonPressure(int p_nPad, int p_nButton) const override
    {
        return p_nPad == m_nPad && p_nButton == m_nButton ? m_fPressure : 0.0f;
    }
    float GetKeyPressure(int p_nKey) const override { return p_nKey == m_nKey ? m_fKeyPressure : 0.0f; }
    void RequestLevelChange(float, int p_nLevel, int p_nKind, int p_nFrameMode, int p_nMenu, int, int p_nFlag,
                            int p_nExtra) override
    {
        m_aRequests.push_back({p_nLevel, p_nKind, p_nFrameMode, p_nMenu, p_nFlag, p_nExtra});
    }
    void PlayVideo(int p_nIndex) override { m_aVideos.push_back(p_nIndex); }
    int GetGameType() const override { return m_nGameType; }
    void SetGameType(int p_nType) override { m_nGameType = p_nType; }
    void SetDifficulty(int p_nDifficulty) override { m_nDifficulty = p_nDifficulty; }
    void SwapControllers(int p_nPad, int p_nPlayer) override { m_aSwaps.push_back(p_nPad * 10 + p_nPlayer); }
    void ReloadOptionsAndCharacters() override { ++m_nReloads; }
    void ResetCharactersForNewGame() override { ++m_nNewGames; }
    void StartNewEscapeRun() override { ++m_nNewRuns; }
    int GetLoadedLevel() const override { return m_nLoadedLevel; }
    int GetStorySlot() const override { return m_nStorySlot; }
    bool IsHostOrOffline() const override { return m_bHost; }
    void ResetLevelSaveBuffer() override { m_aSaveSteps.push_back("reset"); }
    void LoadSaves(bool p_bCharacters, int p_nLevel, bool) override
    {
        m_aSaveSteps.push_back((p_bCharacters ? "load all " : "load ") + std::to_string(p_nLevel));
    }
    void CopyReceivedLevelSave(int p_nSlot) override { m_aSaveSteps.push_back("copy " + std::to_string(p_nSlot)); }
    int m_nLoadedLevel = 1, m_nStorySlot = -1;
    bool m_bHost = true;
    std::vector<std::string> m_aSaveSteps;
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
    std::vector<SText> m_aTexts;

    int m_nPad = 0, m_nButton = -1, m_nKey = -1;
    float m_fPressure = 0.0f, m_fKeyPressure = 0.0f;
    int m_nGameType = 0;
    int m_nDifficulty = -1;
    int m_nReloads = 0, m_nNewGames = 0, m_nNewRuns = 0;
    std::vector<SLevelRequest> m_aRequests;
    std::vector<int> m_aVideos;
    std::vector<int> m_aSwaps;
};

class FrontEndRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        SetGameMenuServices(&m_Services);
        SetMenuDraw(&m_Draw);
        for (int i = 0; i < Saves::kCharacterSlotCount; ++i)
            Saves::GetCharacterSaveSlot(i).Reset(true);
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
    // A menu action of player 0, then time for the screens to settle.
    void Press(int p_nGoal)
    {
        m_Input.Press(0, p_nGoal);
        Step(1);
        m_Input.ReleaseAll();
        Step(45);
    }
    // The title screen open and started by a pad button's release.
    void StartFromTitle()
    {
        m_pMenus->OpenMenu(CMenuListGame::k_nTitleMenu, true, false);
        Step(100);
        m_Services.m_nPad = 1;
        m_Services.m_nButton = 0;
        m_Services.m_fPressure = 1000.0f;
        Step(2);
        ASSERT_EQ(m_pMenus->GetTopMenu(), CMenuListGame::k_nTitleMenu) << "a press alone does not start";
        m_Services.m_fPressure = 0.0f;
        Step(40);
    }

    CRoadServices m_Services;
    CMenuDrawRecorder m_Draw;
    MenuTest::CFakeInput m_Input;
    CMenuListGame* m_pMenus = nullptr;
};
} // namespace

TEST_F(FrontEndRoad, TheStoryRoadEndsInALevelChangeWithTheChosenCharacter)
{
    StartFromTitle();
    ASSERT_EQ(m_pMenus->GetTopMenu(), 25);
    EXPECT_EQ(m_Services.m_aSwaps, std::vector<int>{10}) << "pad 1 becomes player 0's controller";
    EXPECT_EQ(m_Services.m_nReloads, 1);
    EXPECT_TRUE(m_pMenus->GetMenu(25)->IsButtonFocused(0, 0, 0)) << "local game focused";

    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 27);
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 30);
    EXPECT_EQ(m_Services.m_nGameType, 0);
    EXPECT_EQ(m_pMenus->m_nLaunchMenu, 38);

    ASSERT_NE(g_pMenuCharacter, nullptr);
    ASSERT_EQ(GetCharacterEntryCount(), 4);
    EXPECT_EQ(g_pMenuCharacter->GetShown(), 2) << "the first opening shows character 2";
    Press(kRight);
    EXPECT_EQ(g_pMenuCharacter->GetShown(), 3);
    Press(kRight);
    EXPECT_EQ(g_pMenuCharacter->GetShown(), 0) << "the arrows wrap";
    Press(kLeft);
    Press(kLeft);
    EXPECT_EQ(g_pMenuCharacter->GetShown(), 2);

    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 28) << "a fresh character goes to the difficulty";
    EXPECT_EQ(m_Services.m_nNewGames, 1);
    EXPECT_EQ(GetLocalPlayerRecord(0).m_nCharacterIndex, 2) << "the chosen character's record is player 0's";
    char acFolder[64] = {};
    GetPlayerCharacterFolder(acFolder, sizeof(acFolder), 0);
    EXPECT_STREQ(acFolder, "dlc/characters/idris");

    Press(kValidate);
    EXPECT_EQ(m_Services.m_nDifficulty, 4);
    Step(10);
    ASSERT_EQ(m_Services.m_aRequests.size(), 1u);
    const SLevelRequest& r = m_Services.m_aRequests[0];
    // A fresh character's first story level, not started yet: the level plays
    // with video after the load, and the level-start screen opens after it.
    EXPECT_EQ(r.m_nLevel, Saves::SPlayerRecord().m_nLevelIndex);
    EXPECT_EQ(r.m_nKind, 10);
    EXPECT_EQ(r.m_nFrameMode, 3);
    EXPECT_EQ(r.m_nMenu, 36);
    EXPECT_EQ(r.m_nFlag, 0);
    EXPECT_EQ(r.m_nExtra, -1);
}

TEST_F(FrontEndRoad, TheChallengeRoadStartsTheChosenChallengeAndBackReturnsAsEachScreenSays)
{
    StartFromTitle();
    Press(kValidate); // 25 -> 27
    Press(kDown);
    Press(kValidate); // challenges
    EXPECT_EQ(m_Services.m_aVideos, std::vector<int>{9});
    EXPECT_EQ(m_Services.m_nGameType, 1);
    EXPECT_EQ(m_pMenus->m_nLaunchMenu, 29);
    // The video's end opens the character selection.
    m_pMenus->OpenMenu(30, true, false);
    Step(30);
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 29);
    ASSERT_NE(g_pMenuChallenge, nullptr);
    Press(kLeft);
    EXPECT_EQ(g_pMenuChallenge->m_nIndex, 7) << "left from the first challenge wraps to the last";
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 28);
    // Back from the difficulty on the challenge road returns to the challenge.
    Press(kBack);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 29);
    EXPECT_EQ(g_pMenuChallenge->m_nIndex, 7) << "the challenge is kept";
    Press(kValidate);
    Press(kValidate);
    EXPECT_EQ(m_Services.m_nDifficulty, 4);
    EXPECT_EQ(m_Services.m_nNewRuns, 1);
    Step(10);
    ASSERT_EQ(m_Services.m_aRequests.size(), 1u);
    const SLevelRequest& r = m_Services.m_aRequests[0];
    EXPECT_EQ(r.m_nLevel, 8);
    EXPECT_EQ(r.m_nKind, 7);
    EXPECT_EQ(r.m_nFrameMode, 1);
    EXPECT_EQ(r.m_nMenu, 36);
    EXPECT_EQ(r.m_nExtra, 7);

    // Back paths: 27 -> 25 -> 22.
    m_pMenus->CloseAllMenus();
    m_pMenus->OpenMenu(27, true, false);
    Step(30);
    Press(kBack);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 25);
    Press(kBack);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 22);
}

TEST_F(FrontEndRoad, TheTitleIgnoresTheExcludedKeysAndStartsOnAnotherKeysRelease)
{
    m_pMenus->OpenMenu(CMenuListGame::k_nTitleMenu, true, false);
    Step(100);
    for (int nKey : {0, 27, 129})
    {
        m_Services.m_nKey = nKey;
        m_Services.m_fKeyPressure = 1000.0f;
        Step(2);
        m_Services.m_fKeyPressure = 0.0f;
        Step(40);
        EXPECT_EQ(m_pMenus->GetTopMenu(), CMenuListGame::k_nTitleMenu) << "key " << nKey;
    }
    m_Services.m_nKey = 30;
    m_Services.m_fKeyPressure = 1000.0f;
    Step(2);
    m_Services.m_fKeyPressure = 0.0f;
    Step(40);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 25);
    EXPECT_TRUE(m_Services.m_aSwaps.empty()) << "a key changes no controller";
}

TEST_F(FrontEndRoad, ChallengeLevelsOutsideTheTableStartNothing)
{
    int nLevel = 0, nKind = 0;
    EXPECT_TRUE(CMenuBlackWaitSave::GetChallengeLevel(8, nLevel, nKind));
    EXPECT_EQ(nLevel, 6);
    EXPECT_EQ(nKind, 3);
    // "Any" challenge of a peer's configuration gives -1.
    EXPECT_FALSE(CMenuBlackWaitSave::StartChallenge(-1));
    EXPECT_FALSE(CMenuBlackWaitSave::StartChallenge(9));
    EXPECT_TRUE(m_Services.m_aRequests.empty());
}

// Stepping through the characters ends even where no other character can be
// reached: none available, or one and the second player must skip it.
TEST_F(FrontEndRoad, CharacterSteppingEndsWithoutAnotherAvailableCharacter)
{
    ASSERT_NE(g_pMenuCharacter, nullptr);
    CMenuCharacter& rMenu = *g_pMenuCharacter;
    const SCharacterFolder aOne[] = {{"dlc/characters/maren", -1}, {"no/such/folder", -1}};
    EXPECT_EQ(rMenu.LoadCharacterEntries(aOne, 2), 1);
    EXPECT_EQ(rMenu.GetShown(), 0) << "the first available entry, when there is no third";
    EXPECT_EQ(rMenu.StepAvailable(0, +1, -1), 0);
    EXPECT_EQ(rMenu.StepAvailable(0, +1, 0), -1) << "player 1 cannot take player 0's only character";
    // Two players and one character: the second player cannot take it.
    rMenu.m_bTwoPlayers = 1;
    rMenu.m_bFirstPlayerChoosing = 1;
    m_pMenus->OpenMenu(30, true, false);
    Step(30);
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 30);
    EXPECT_EQ(rMenu.m_bFirstPlayerChoosing, 0);
    Press(kValidate);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 30) << "player 1 is still choosing";
    EXPECT_EQ(m_Services.m_nDifficulty, -1);
    EXPECT_EQ(m_Services.m_nNewGames, 0);
    m_pMenus->CloseAllMenus();
    rMenu.m_bTwoPlayers = 0;
    rMenu.m_bFirstPlayerChoosing = 1;

    EXPECT_EQ(rMenu.LoadCharacterEntries(aOne + 1, 1), 0);
    EXPECT_EQ(rMenu.StepAvailable(0, -1, -1), -1);
    // Without any character the selection does not stay open.
    m_pMenus->OpenMenu(30, true, false);
    Step(60);
    EXPECT_EQ(m_pMenus->GetTopMenu(), 27);
    // A content pack that is not available hides its character.
    const SCharacterFolder aPack[] = {{"dlc/characters/maren", 6}, {"dlc/characters/brody", -1}};
    EXPECT_EQ(rMenu.LoadCharacterEntries(aPack, 2), 2);
    EXPECT_FALSE(rMenu.IsAvailable(0));
    EXPECT_EQ(rMenu.StepAvailable(1, +1, -1), 1);
}

// Down from "help and options" skips the empty and locked rows to "quit",
// and down again wraps to "local game".
TEST_F(FrontEndRoad, MainMenuNavigationSkipsEmptyAndLockedRows)
{
    m_pMenus->OpenMenu(25, true, false);
    Step(30);
    const int aExpected[] = {2, 3, 4, 5, 9, 0};
    for (int nRow : aExpected)
    {
        Press(kDown);
        EXPECT_TRUE(m_pMenus->GetMenu(25)->IsButtonFocused(0, nRow, 0)) << nRow;
    }
}

// The statistics: a bar from x 225 whose base part is (statistic - 40) x 4.4
// long and whose bonus part, from the character's level, follows it; the
// number is their sum.
TEST_F(FrontEndRoad, CharacterStatBarsShowTheBaseAndTheLevelBonus)
{
    ASSERT_NE(g_pMenuCharacter, nullptr);
    Saves::GetCharacterSaveSlot(2).m_nLevel = 3; // levels 1 and 2 give 2 each
    m_pMenus->OpenMenu(30, true, false);
    Step(30);
    const SCharacterEntry& rEntry = g_pMenuCharacter->GetEntry(2);
    const float afY[4] = {359.0f, 397.0f, 435.0f, 473.0f};
    for (int s = 0; s < 4; ++s)
    {
        const float fBase = float(rEntry.m_anStats[s] - 40) * 4.4f;
        bool bBase = false, bBonus = false;
        for (const auto& r : m_Draw.GetSprites())
        {
            if (r.m_bCentred || r.m_nRegion != 0 || r.m_fY != afY[s])
                continue;
            bBase = bBase || (r.m_fX == 225.0f && std::abs(r.m_fScaleX - fBase) < 0.01f);
            bBonus = bBonus || (std::abs(r.m_fX - (225.0f + fBase)) < 0.01f && std::abs(r.m_fScaleX - 17.6f) < 0.01f);
        }
        EXPECT_TRUE(bBase) << "statistic " << s;
        EXPECT_TRUE(bBonus) << "statistic " << s;
        const std::string sNumber = std::to_string(rEntry.m_anStats[s] + 4);
        bool bNumber = false;
        for (const auto& t : m_Services.m_aTexts)
            bNumber = bNumber || t.m_sText == std::u16string(sNumber.begin(), sNumber.end());
        EXPECT_TRUE(bNumber) << sNumber;
    }
}

// In a level, the level start waits while its hold flag is set, then takes
// the story slot's level save (a reset buffer when none is stored, the
// host's copy on a client), closes and starts the slot's level again.
TEST_F(FrontEndRoad, TheLevelStartInALevelWaitsForItsHoldAndTakesTheSlotsSave)
{
    ASSERT_NE(g_pMenuBlackWaitSave, nullptr);
    CMenuBlackWaitSave& rScreen = *g_pMenuBlackWaitSave;
    struct SCase
    {
        bool m_bStored, m_bHost;
        const char* m_szStep;
    };
    const SCase aCases[] = {{false, true, "reset"}, {true, true, "load 3"}, {true, false, "copy 3"}};
    for (const SCase& c : aCases)
    {
        m_Services.m_aRequests.clear();
        m_Services.m_aSaveSteps.clear();
        m_Services.m_nLoadedLevel = 3;
        m_Services.m_nStorySlot = 3;
        m_Services.m_bHost = c.m_bHost;
        GetLocalPlayerRecord(0).m_abVisited[3] = c.m_bStored ? 1 : 0;
        m_pMenus->CloseAllMenus();
        m_pMenus->OpenMenu(36, true, false);
        rScreen.SetSkipLevelSaveLoad(true);
        Step(120);
        EXPECT_EQ(m_pMenus->GetTopMenu(), 36) << "held";
        EXPECT_TRUE(m_Services.m_aSaveSteps.empty());
        // Back does not close it either.
        rScreen.Close(CEIHM_Menu::e_Result_BackKey);
        rScreen.Close(CEIHM_Menu::e_Result_Back);
        Step(5);
        EXPECT_EQ(m_pMenus->GetTopMenu(), 36);
        rScreen.SetSkipLevelSaveLoad(false);
        Step(5);
        EXPECT_EQ(m_Services.m_aSaveSteps, std::vector<std::string>{c.m_szStep});
        ASSERT_EQ(m_Services.m_aRequests.size(), 1u);
        const SLevelRequest& r = m_Services.m_aRequests[0];
        EXPECT_EQ(r.m_nLevel, 3);
        EXPECT_EQ(r.m_nKind, 10);
        EXPECT_EQ(r.m_nFrameMode, 1);
        EXPECT_EQ(r.m_nMenu, 36);
        EXPECT_EQ(r.m_nFlag, 1);
    }
}

// With the level-end overlay the screen stays at least 1.5 s.
TEST_F(FrontEndRoad, TheLevelEndOverlayHoldsTheLevelStartForOneAndAHalfSeconds)
{
    ASSERT_NE(g_pMenuBlackWaitSave, nullptr);
    m_pMenus->OpenMenu(36, true, false);
    g_pMenuBlackWaitSave->SetCloseMode(1);
    Step(60);
    EXPECT_TRUE(m_Services.m_aRequests.empty()) << "1 s in";
    Step(40);
    EXPECT_EQ(m_Services.m_aRequests.size(), 1u) << "past 1.5 s";
}

// A character record whose story level is outside the level table (damaged,
// or sent by a peer) counts as no story in progress: the choice goes to the
// difficulty, and the level start asks for the first story level.
TEST_F(FrontEndRoad, AStoryLevelOutsideTheTableCountsAsNoProgress)
{
    Saves::SPlayerRecord& rRecord = Saves::GetCharacterSaveSlot(2);
    rRecord.m_bHasWorldState = 1;
    rRecord.m_nLevelIndex = 999;
    rRecord.m_bFresh = 0;
    m_pMenus->OpenMenu(30, true, false);
    Step(30);
    Press(kValidate);
    ASSERT_EQ(m_pMenus->GetTopMenu(), 28);
    Press(kValidate);
    Step(10);
    ASSERT_EQ(m_Services.m_aRequests.size(), 1u);
    EXPECT_EQ(m_Services.m_aRequests[0].m_nLevel, Saves::SPlayerRecord().m_nLevelIndex);
    EXPECT_EQ(m_Services.m_aRequests[0].m_nKind, 10);
}
