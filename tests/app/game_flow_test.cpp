/*
 * Drives the main game's flow sequences (game over, pause, challenge results and resets) against a
 * fake service object and compares the exact calls they make, in order. The fixture installs the
 * fake through SetGameFlowServices before each test body. Calls that do something are written to a
 * log as short text lines, while queries are answered from constants or from fields that the tests
 * change between steps. Taking the log also empties it, so each comparison covers just the calls
 * made since the last one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_flow.h"
#include "app/game_settings.h"
#include "app/main_game.h"

namespace
{
using Strings = std::vector<std::string>;

// Records every call; two session players whose copies name slots 3 and 5.
class CFakeFlow : public IGameFlowServices
{
public:
    int32_t GetSessionPlayerCount() override { return m_nPlayers; }
    // At most one player is local. An m_nOwned of -1 matches no player index, which is how a test
    // leaves nobody locally owned.
    bool IsPlayerLocallyOwned(int32_t p_nPlayer) override { return p_nPlayer == m_nOwned; }
    bool GetPlayerPosition(int32_t, float p_afOut[3]) override
    {
        p_afOut[0] = 1.0f;
        p_afOut[1] = 2.0f;
        p_afOut[2] = 3.0f;
        return true;
    }
    int32_t GetDifficulty() override { return 2; }
    void TakeCheckpoint() override { Log("checkpoint"); }
    // Only the level and x are logged, with x cut to a whole number: level 4 at x 1.0 gives "tomb
    // 4 1".
    void RecordTomb(int32_t p_nLevel, float p_fX, float, float) override
    {
        Log("tomb " + std::to_string(p_nLevel) + " " + std::to_string(static_cast<int>(p_fX)));
    }
    void StoreStats() override { Log("stats"); }
    void ResetInGameStatsMenu(int32_t p_nMenu) override { Log("statsmenu " + std::to_string(p_nMenu)); }
    void CloseAllMenus() override { Log("closeall"); }
    void OpenMenu(int32_t p_nMenu, int32_t p_nA, int32_t p_nB) override
    {
        Log("menu " + std::to_string(p_nMenu) + " " + std::to_string(p_nA) + " " + std::to_string(p_nB));
    }
    void CentrePointers(float p_fX, float p_fY) override
    {
        Log("pointers " + std::to_string(static_cast<int>(p_fX)) + " " + std::to_string(static_cast<int>(p_fY)));
    }
    int32_t ComputeScore() override { return 77; }
    void ActivateFirstInputReceiver() override { Log("receiver"); }
    void RecordChallenge(int32_t p_nScore, int32_t p_nEnd, int32_t p_nDifficulty, int32_t p_nPlayers) override
    {
        Log("challenge " + std::to_string(p_nScore) + " " + std::to_string(p_nEnd) + " " +
            std::to_string(p_nDifficulty) + " " + std::to_string(p_nPlayers));
    }
    int32_t GetChallengeMedalTotal() override { return 9; }
    void SetRank(int32_t p_nPlayer, int32_t p_nRank) override
    {
        Log("rank " + std::to_string(p_nPlayer) + " " + std::to_string(p_nRank));
    }
    // The player number indexes the two-entry array directly, so it must be 0 or 1.
    int32_t GetCharacterSaveSlot(int32_t p_nPlayer) override { return m_anSlots[p_nPlayer]; }
    void CopyCharacterToSlot(int32_t p_nPlayer, int32_t p_nSlot) override
    {
        Log("copy " + std::to_string(p_nPlayer) + ">" + std::to_string(p_nSlot));
    }
    void RequestSave(int32_t p_nAll, int32_t p_nA, int32_t p_nB, int32_t p_nLevels, int32_t p_nLevel,
                     int32_t p_nOptions) override
    {
        Log("save " + std::to_string(p_nAll) + " " + std::to_string(p_nA) + " " + std::to_string(p_nB) + " " +
            std::to_string(p_nLevels) + " " + std::to_string(p_nLevel) + " " + std::to_string(p_nOptions));
    }
    void ResetPlayerRecord(int32_t p_nPlayer) override { Log("record " + std::to_string(p_nPlayer)); }
    // Answers from the same array as GetCharacterSaveSlot, so changing m_anSlots moves a player's
    // record slot and save slot together.
    int32_t GetPlayerRecordSlot(int32_t p_nPlayer) override { return m_anSlots[p_nPlayer]; }
    void ResetCharacterCopy(int32_t p_nCopy) override { Log("copyreset " + std::to_string(p_nCopy)); }
    void ResetCharacterSlot(int32_t p_nSlot) override { Log("slot " + std::to_string(p_nSlot)); }
    void ResetOptionsSave() override { Log("options"); }
    void ResetLevelSave(int32_t p_nRecord) override { Log("levelsave " + std::to_string(p_nRecord)); }
    void ResetQuestTable() override { Log("quests"); }

    void Log(const std::string& p_rLine) { m_aLog.push_back(p_rLine); }
    // The swap leaves m_aLog empty, so lines from one step cannot leak into the next comparison,
    // and a step that logs nothing yields an empty list.
    Strings Take()
    {
        Strings a;
        a.swap(m_aLog);
        return a;
    }

    int32_t m_nPlayers = 2;
    int32_t m_nOwned = 1;
    int32_t m_anSlots[2] = {3, 5};
    Strings m_aLog;
};

class GameFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pGame = new MainGame();
        // The level comes back as the 4 in the tomb line, and the 6 below as the second number of
        // the challenge lines.
        m_pGame->m_nCurrentLevel = 4;
        m_pGame->m_anLevelChangeExtras[1] = 6;
        SetGameFlowServices(&m_Flow);
    }
    void TearDown() override
    {
        // The fake is a member of the fixture, so it is detached before it is destroyed. The
        // settings go before the game because their pointer is read from it, and the globals are
        // cleared so that the next test finds no freed object.
        SetGameFlowServices(nullptr);
        delete m_pGame->m_pSettings;
        delete m_pGame;
        g_pMainGame = nullptr;
        g_pGameSettings = nullptr;
    }
    MainGame* m_pGame = nullptr;
    CFakeFlow m_Flow;
};
} // namespace

TEST_F(GameFlowTest, GameOverRecordsTheLocalPlayersTombAndOpensTheGameOverMenu)
{
    m_pGame->SetFrameMode(MainGame::e_FrameMode_Gameplay);
    m_pGame->m_bLevelChangeExtra = 1; // requested while online
    m_pGame->ShowGameOver(0);
    // Two players are in the session but only player 1 is local, hence a single tomb line.
    EXPECT_EQ(m_Flow.Take(), (Strings{"tomb 4 1", "stats", "statsmenu 7", "statsmenu 8", "closeall", "menu 1 1 0"}));
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_Menu);

    // No locally owned character: no tomb, no statistics, the menu still opens.
    m_Flow.m_nOwned = -1;
    m_Flow.m_nPlayers = 1;
    m_pGame->m_bLevelChangeExtra = 0;
    // The frame mode is still Menu from the first call, so this also shows that the game over
    // sequence does not need the gameplay mode, unlike the challenge results below.
    m_pGame->ShowGameOver(0);
    EXPECT_EQ(m_Flow.Take(), (Strings{"statsmenu 7", "menu 1 1 0"}));

    m_pGame->OpenPauseMenu();
    EXPECT_EQ(m_Flow.Take(), (Strings{"pointers 320 240", "menu 14 1 0"}));
}

TEST_F(GameFlowTest, ChallengeResultsSaveTheRightSlots)
{
    // Frame mode 0: nothing at all.
    m_pGame->m_nFrameMode = MainGame::e_FrameMode_Menu;
    m_pGame->ShowChallengeResults();
    EXPECT_TRUE(m_Flow.Take().empty());

    // Offline with two players: both copies over their slots, both slots saved.
    m_pGame->m_nFrameMode = MainGame::e_FrameMode_Gameplay;
    m_pGame->ShowChallengeResults();
    // The slots 3 and 5 return as the second and third numbers of the save line. The copies are
    // logged before the save request, so the save comes after both slots are written.
    EXPECT_EQ(m_Flow.Take(), (Strings{"challenge 77 6 2 2", "checkpoint", "copy 0>3", "copy 1>5", "save 0 3 5 0 0 1",
                                      "menu 51 1 0"}));
    EXPECT_EQ(m_pGame->GetFrameMode(), MainGame::e_FrameMode_Menu);

    // Online: only the locally owned player's copy, and the second slot is -1.
    m_pGame->m_nFrameMode = MainGame::e_FrameMode_Gameplay;
    m_pGame->m_bLevelChangeExtra = 1;
    m_pGame->ShowChallengeResults();
    // The rank line appears in the online case alone and carries the medal total of 9 for local
    // player 1. The menu is still 51 because the session still counts two players.
    EXPECT_EQ(m_Flow.Take(),
              (Strings{"challenge 77 6 2 2", "checkpoint", "rank 1 9", "copy 1>5", "save 0 5 -1 0 0 1", "menu 51 1 0"}));

    // A copy naming no slot (a reset record holds -1) is not written anywhere.
    m_pGame->m_nFrameMode = MainGame::e_FrameMode_Gameplay;
    m_pGame->m_bLevelChangeExtra = 0;
    m_Flow.m_nPlayers = 1;
    m_Flow.m_anSlots[0] = -1;
    m_pGame->ShowChallengeResults();
    // The save is still requested, with -1 for both slots; only the copy line drops out. With one
    // player the menu is 50 instead of 51.
    EXPECT_EQ(m_Flow.Take(), (Strings{"challenge 77 6 2 1", "checkpoint", "save 0 -1 -1 0 0 1", "menu 50 1 0"}));
}

TEST_F(GameFlowTest, ResetsTouchTheirRecordsInOrder)
{
    ResetCharactersForNewGame();
    // The slot reset is the one the player's entry in m_anSlots names: 3 for player 0, and 5 for
    // player 1 below.
    EXPECT_EQ(m_Flow.Take(), (Strings{"record 0", "quests", "copyreset 0", "slot 3"}));
    m_pGame->ResetPlayerCharacter(1);
    EXPECT_EQ(m_Flow.Take(), (Strings{"record 1", "quests", "copyreset 1", "slot 5"}));
    // The valid players are 0 and 1; an index of 2 is ignored without a logged call.
    m_pGame->ResetPlayerCharacter(2);
    EXPECT_TRUE(m_Flow.Take().empty());
    m_pGame->ResetAllSaves();
    // Here the slots are walked by number from 0 to 7, whatever m_anSlots holds, and the quest
    // table is reset once at the end rather than once per player.
    EXPECT_EQ(m_Flow.Take(), (Strings{"options", "levelsave 0", "levelsave 1", "slot 0", "slot 1", "slot 2", "slot 3",
                                      "slot 4", "slot 5", "slot 6", "slot 7", "copyreset 0", "copyreset 1", "record 0",
                                      "record 1", "quests"}));
    m_pGame->ResetQuests();
    EXPECT_EQ(m_Flow.Take(), (Strings{"quests"}));

    m_pGame->ReturnToMenuScene(0);
    EXPECT_EQ(m_Flow.Take(), (Strings{"receiver"}));
    m_pGame->SetRandomSeed(1234);
    EXPECT_EQ(m_pGame->GetRandomSeed(), 1234);
    // Without the overlay nothing opens, and the answer is false.
    EXPECT_FALSE(m_pGame->OpenAddOnStorePage());
}
