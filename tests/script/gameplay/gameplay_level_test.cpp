// The gameplay test level run headless: its assembled script's initialisation
// pass drives the gameplay commands into a level session with fake players,
// then the random mission, a checkpoint and its restore, experience and a late
// initialisation-only command, each checked in the session and in Log.txt.
#include "media/script_sound.h"
#include "network/network_context.h"
#include "network/network_update.h"
#include "network/saves/saved_game_manager.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/engine/random.h"
#include "script/gameplay/checkpoint_block.h"
#include "script/gameplay/gameplay_commands.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/gameplay/xp_manager.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "script/zun_script.h"
#include "support/gameplay_host_fake.h"
#include "support/gzip_writer.h"
#include "support/level_session_fakes.h"
#include "support/script_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace
{
constexpr int32_t kItemPath = 0x10;
constexpr int32_t kCachePath = 0x11;
constexpr int32_t kDropSpot = 0x12;
constexpr int32_t kDropIcon = 0x7777;

float Distance(const SVector3& a, const SVector3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

class GameplayLevelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetErrorBoxEnabled(false);
        OpenLogFile(&m_LogFile);
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        ASSERT_NE(g_pObjectDescriptorManager, nullptr);
        ResetGameplayCommandStats();
        // Six points 400 apart along x, a cache path of four points, a drop spot.
        for (int32_t i = 0; i < 6; ++i)
            m_Host.m_aPolylines[kItemPath].push_back({400.0f * float(i), 35.0f, 0.0f});
        for (int32_t i = 0; i < 4; ++i)
            m_Host.m_aPolylines[kCachePath].push_back({0.0f, 0.0f, 1000.0f + 350.0f * float(i)});
        m_Host.m_aInstances[kDropSpot] = {50.0f, 0.0f, 60.0f};
        m_pLoops = std::make_unique<CLoopSoundTable>();
        m_pSession = std::make_unique<CLevelSession>(m_SessionHost, &m_World);
        m_apPlayers[0] = &m_aPlayers[0];
        m_pSession->StartPlay(m_apPlayers, 1);
    }
    void TearDown() override
    {
        m_pSession.reset();
        m_pLoops.reset();
        ReleaseTextDataFiles();
        SetDataRoot(nullptr);
        CloseLogFile();
        SetErrorBoxEnabled(true);
    }
    int32_t Item(const char* p_szName)
    {
        const int32_t n = g_pObjectDescriptorManager->FindByName(p_szName);
        EXPECT_GE(n, 0) << p_szName;
        return n;
    }
    // The script's queued messages to the session, as the message pump hands them over.
    void Drain()
    {
        for (int32_t i = 0; i < ZunScript::GetMessageCount(); ++i)
            m_pSession->ExecuteGameplayCommand(ZunScript::GetMessage(i));
        ZunScript::ClearMessages();
    }
    // Session frames of the host's step up to that session time.
    void RunUntil(float p_fTime)
    {
        for (int32_t i = 0; i < 100000 && m_pSession->GetTime() < p_fTime; ++i)
        {
            m_Host.m_bCheckpoints = m_pSession->GetTime() >= m_fCheckpointsFrom;
            m_pSession->Update(m_SessionHost.m_fStep);
        }
    }
    std::string Log()
    {
        CloseLogFile();
        const std::string sText = FilesTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/Log.txt");
        return sText;
    }

    FilesTest::CFolderScope m_Scope;
    CZunFile m_LogFile;
    CFakeGameplayHost m_Host;
    CFakeSessionHost m_SessionHost;
    CFakeCameraWorld m_World;
    CFakeSessionPlayer m_aPlayers[2];
    ISessionPlayer* m_apPlayers[2] = {};
    std::unique_ptr<CLoopSoundTable> m_pLoops;
    std::unique_ptr<CLevelSession> m_pSession;
    float m_fCheckpointsFrom = 0.0f;
};

TEST_F(GameplayLevelTest, ScriptDrivesTheLevelThroughCheckpointExperienceAndALateCommand)
{
    g_pObjectDescriptorManager->GetDescriptor(Item("WEAPON_ID_03"))->m_nIcon = kDropIcon;
    const int32_t nQuestItem = Item("CROWBAR");
    g_pObjectDescriptorManager->GetDescriptor(nQuestItem)->m_bQuestItem = true;

    ZunScript::CScriptMachine Machine;
    ZunScript::CScriptMachine& rPrevious = ZunScript::CScriptMachine::Current();
    Machine.MakeCurrent();
    ASSERT_TRUE(ZunScript::BuildFromImage(
        AssembleScript(ReadSourceFile("data/Levels/GameplayTest/gameplay_commands.zsa"))));
    ZunScript::Reset();
    ZunScript::InitNetwork();
    ZunScript::SetDirectMode(); // a game alone: events apply at once
    ZunScript::ResetNetworkSync();
    while (ZunScript::RunNextInitBlock())
        Drain();
    Drain();

    // Initialisation: start hour, start status (out-of-range check passes), the
    // request on the polyline dropped onto the ground, the cache, the camera,
    // the light, the loop sound and its handle, the variable.
    EXPECT_FLOAT_EQ(m_Host.m_fStartHour, 18.5f);
    EXPECT_FLOAT_EQ(m_pSession->GetStartStatus()[3], 0.4f);
    ASSERT_EQ(m_pSession->GetRandomItemCount(), 1);
    EXPECT_EQ(m_pSession->GetRandomItem(0).m_nItem, Item("WEAPON_ID_01"));
    EXPECT_FLOAT_EQ(m_Host.m_aPolylines[kItemPath][2].y, 1.0f);
    EXPECT_EQ(m_pSession->GetWeaponCachePath(), 0x01000011);
    ASSERT_EQ(m_Host.m_aDrops.size(), 1u);
    EXPECT_EQ(m_Host.m_aDrops[0].m_nItem, Item("WEAPON_ID_03"));
    EXPECT_EQ(m_Host.m_aDrops[0].m_nCount, 4);
    EXPECT_FLOAT_EQ(m_Host.m_aDrops[0].m_vPoint.x, 50.0f);
    CMirrodyneCameraKillzone& rCamera = m_pSession->GetGameCamera();
    EXPECT_FLOAT_EQ(rCamera.GetDistanceTween().m_fTo, 800.0f);
    EXPECT_FLOAT_EQ(rCamera.GetHeightTween().m_fTo, 900.0f);
    EXPECT_FLOAT_EQ(rCamera.GetLookHeightTween().m_fTo, 120.0f);
    EXPECT_FLOAT_EQ(rCamera.GetFovTween().m_fTo, 50.0f);
    EXPECT_NEAR(rCamera.GetHeadingTween().m_fTo, 1.5707963f, 1e-5f);
    EXPECT_EQ(m_Host.m_anLightCodes, std::vector<int32_t>{1131});
    EXPECT_EQ(Machine.GetVariable(0), 1);
    EXPECT_EQ(Machine.GetVariable(2), 2); // the loop handle's variable
    ASSERT_NE(GetScriptSoundHandles().Find(2), nullptr);
    EXPECT_EQ(GetGameplayCommandStats().m_nRefused, 0u);

    // The random mission after frame 0: free play draws the hour, places the
    // three items at points at least 500 apart and the two cache weapons.
    m_Host.m_nFrame = 1;
    m_Host.m_anDraws = {7, 3, 2, 4, 0, 1, 5, 0, 1, 0, 1, 1, 0};
    m_Host.m_aDrops.clear();
    m_pSession->GenerateRandomMission();
    std::vector<SVector3> avItems;
    int32_t nWeapons = 0;
    for (const CFakeGameplayHost::SDrop& rDrop : m_Host.m_aDrops)
    {
        if (rDrop.m_nItem == Item("WEAPON_ID_01"))
            avItems.push_back(rDrop.m_vPoint);
        else if (g_pObjectDescriptorManager->GetDescriptor(rDrop.m_nItem)->IsFirearm())
            ++nWeapons;
    }
    ASSERT_EQ(avItems.size(), 3u);
    for (size_t i = 0; i < avItems.size(); ++i)
        for (size_t j = i + 1; j < avItems.size(); ++j)
            EXPECT_GE(Distance(avItems[i], avItems[j]), 500.0f) << i << " " << j;
    EXPECT_EQ(nWeapons, 2);
    EXPECT_GE(m_pSession->GetStartHour(), 7.0f);

    // A checkpoint once they are enabled, on a story level: health and
    // inventory are kept, the quest item goes to the rows; a restore brings
    // the health and inventory back and hands the quest item to the player.
    m_Host.m_bStory = true;
    m_Host.m_bCheckpoints = false;
    m_pSession->TakeCheckpoint();
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 0);
    m_Host.m_bCheckpoints = true;
    SInventorySave Inventory;
    Inventory.m_aSlots[0].m_nItem = static_cast<int16_t>(Item("MEDIKIT"));
    Inventory.m_aSlots[0].m_nCount = 2;
    Inventory.m_aSlots[1].m_nItem = static_cast<int16_t>(nQuestItem);
    Inventory.m_aSlots[1].m_nCount = 1;
    Inventory.ToBytes(m_aPlayers[0].m_aInventory);
    m_aPlayers[0].m_fHealth = 70.0f;
    m_aPlayers[0].m_anWorn[0] = Item("ARMOR_HEAD_02");
    m_aPlayers[0].m_aAdded.clear();
    m_pSession->TakeCheckpoint();
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 1);
    EXPECT_EQ(m_Host.m_nStored, 1);
    EXPECT_EQ(Saves::GetCharacterSaveCopy(0).m_nQuestItemCount, 1);

    m_aPlayers[0].m_fHealth = 5.0f;
    m_aPlayers[0].m_anWorn[0] = -1;
    std::memset(m_aPlayers[0].m_aInventory, 0, sizeof(m_aPlayers[0].m_aInventory));
    m_pSession->RestoreCheckpoint();
    EXPECT_FLOAT_EQ(m_aPlayers[0].m_fHealth, 70.0f);
    // The worn helmet went into the record's equipment slot and came back.
    EXPECT_EQ(Saves::GetCharacterSaveCopy(0).m_anEquip[0], Item("ARMOR_HEAD_02"));
    EXPECT_EQ(m_aPlayers[0].m_anWorn[0], Item("ARMOR_HEAD_02"));
    SInventorySave Back;
    Back.FromBytes(m_aPlayers[0].m_aInventory);
    EXPECT_EQ(Back.m_aSlots[0].m_nItem, Item("MEDIKIT"));
    EXPECT_EQ(Back.m_aSlots[0].m_nCount, 2);
    EXPECT_EQ(Back.m_aSlots[1].m_nItem, -1); // kept aside as a quest item...
    ASSERT_EQ(m_aPlayers[0].m_aAdded.size(), 1u); // ...and handed back
    EXPECT_EQ(m_aPlayers[0].m_aAdded[0], std::make_pair(nQuestItem, 1));

    // Experience on every machine: the message raises the rank, heals and plays 817.
    Network::CNetworkContext Offline;
    {
        Network::CScopedContext Scope(&Offline);
        ASSERT_TRUE(Network::Start(2));
        CXP_Manager Xp;
        for (int32_t r = 2; r < kRankCount; ++r)
            g_anRankXP[r] = 100 * r;
        GetLocalPlayerRecord(0).m_nExperience = 0;
        GetLocalPlayerRecord(0).m_nLevel = 1;
        m_Host.m_fTime = 2.0f;
        const float fHealth = m_aPlayers[0].m_fHealth;
        Xp.AddXP(0, 0, 250, -1, false, false);
        EXPECT_EQ(GetLocalPlayerRecord(0).m_nLevel, 2);
        EXPECT_EQ(Xp.GetKills(0), 1);
        EXPECT_FLOAT_EQ(m_aPlayers[0].m_fHealth, fHealth + 1000.0f);
        EXPECT_EQ(m_Host.m_anSounds2D, std::vector<int32_t>{817});
        Network::Stop();
    }

    // The initialisation-only command posted after frame 0 is reported and stores nothing.
    ZunScript::SetVariable(1, 1);
    ZunScript::Update();
    Drain();
    EXPECT_EQ(m_Host.m_nTallPercent, -1);
    rPrevious.MakeCurrent();

    const std::string sLog = Log();
    EXPECT_NE(sLog.find("Generation Random heure "), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Checkpoint taken (1 player(s))"), std::string::npos);
    EXPECT_NE(sLog.find("Checkpoint restored (1 player(s))"), std::string::npos);
    EXPECT_NE(sLog.find("Player 0 reaches rank 2"), std::string::npos);
    EXPECT_NE(sLog.find("SetZombieTallFrequency doit etre fait dans Init sans delay"), std::string::npos);
}

// A gameplay host whose random draws are the game's own.
class CSeededGameplayHost : public CFakeGameplayHost
{
  public:
    int32_t RandomInt(int32_t p_nCount) override { return IGameplayHost::RandomInt(p_nCount); }
    int32_t RandomRange(int32_t p_nLow, int32_t p_nHigh) override
    {
        return IGameplayHost::RandomRange(p_nLow, p_nHigh);
    }
    float RandomUnit() override { return IGameplayHost::RandomUnit(); }
};

// What a random mission drew: the hour, the start status and the items put
// in the world (item, place, count).
struct SDrawnMission
{
    float m_fHour = 0.0f;
    std::vector<float> m_afStatus;
    std::vector<std::tuple<int32_t, float, float, int32_t>> m_aDrops;
    bool operator==(const SDrawnMission&) const = default;
};

// The host and the client of one online game load the level with the seed
// they share: each draws the same mission, and another seed another one.
TEST_F(GameplayLevelTest, SessionsSeededAlikeDrawTheSameRandomMission)
{
    m_pSession.reset();
    const std::vector<uint8_t> aImage =
        AssembleScript(ReadSourceFile("data/Levels/GameplayTest/gameplay_commands.zsa"));
    auto Draw = [&](uint32_t p_nSeed)
    {
        CSeededGameplayHost Host;
        Host.m_aPolylines = m_Host.m_aPolylines;
        Host.m_aInstances = m_Host.m_aInstances;
        Host.m_nFrame = 1;
        CFakeSessionHost SessionHost;
        CFakeCameraWorld World;
        CFakeSessionPlayer Player;
        ISessionPlayer* apPlayers[1] = {&Player};
        CLevelSession Session(SessionHost, &World);
        Session.StartPlay(apPlayers, 1);
        ZunScript::CScriptMachine Machine;
        ZunScript::CScriptMachine& rPrevious = ZunScript::CScriptMachine::Current();
        Machine.MakeCurrent();
        EXPECT_TRUE(ZunScript::BuildFromImage(aImage));
        ZunScript::Reset();
        ZunScript::InitNetwork();
        ZunScript::SetDirectMode();
        ZunScript::ResetNetworkSync();
        auto Drain = [&]
        {
            for (int32_t i = 0; i < ZunScript::GetMessageCount(); ++i)
                Session.ExecuteGameplayCommand(ZunScript::GetMessage(i));
            ZunScript::ClearMessages();
        };
        while (ZunScript::RunNextInitBlock())
            Drain();
        Drain();
        rPrevious.MakeCurrent();
        // The level load seeds the game's generator with the shared seed.
        SeedRandom(p_nSeed);
        Host.m_aDrops.clear();
        Session.GenerateRandomMission();
        SDrawnMission d;
        d.m_fHour = Host.m_fStartHour;
        d.m_afStatus.assign(Session.GetStartStatus(), Session.GetStartStatus() + 4);
        for (const CFakeGameplayHost::SDrop& r : Host.m_aDrops)
            d.m_aDrops.emplace_back(r.m_nItem, r.m_vPoint.x, r.m_vPoint.z, r.m_nCount);
        return d;
    };
    const SDrawnMission Host = Draw(42);
    const SDrawnMission Client = Draw(42);
    ASSERT_GE(Host.m_aDrops.size(), 5u); // three items and two cache weapons at least
    EXPECT_TRUE(Host == Client) << Host.m_fHour << " " << Client.m_fHour;
    EXPECT_FALSE(Draw(43) == Host);
}

TEST_F(GameplayLevelTest, AnAttemptBeforeCheckpointsAreEnabledIsRetriedSoon)
{
    // The session's first automatic attempt (0.5 s into play) comes before
    // the main game enables checkpoints (here at 2 s): it is made again two
    // seconds later, and the next one two minutes after the checkpoint.
    m_fCheckpointsFrom = 2.0f;
    RunUntil(1.75f);
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 0);
    RunUntil(5.0f);
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 1);
    EXPECT_GT(m_pSession->GetCheckpointTimer(), 115.0f);
    RunUntil(100.0f);
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 1);
}

TEST_F(GameplayLevelTest, TheLevelStartTakesTheFirstCheckpointAndAResumedLevelReadsTheStoredOne)
{
    m_Host.m_bStory = true;
    // The second copy is written with the first; other tests may have left
    // a record there that no reader takes.
    Saves::GetCharacterSaveCopy(1).Reset(true);
    const std::string sFile = m_Scope.UserDir() + "/Checkpoint.sav";
    m_aPlayers[0].m_fHealth = 70.0f;
    m_pSession->StartLevelCheckpoints(false, sFile.c_str());
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 1);
    EXPECT_GT(m_pSession->GetCheckpointTimer(), 115.0f);
    ASSERT_TRUE(SaveCheckpointFile(sFile.c_str(), 1, m_Host.m_nLevel));

    // A new start of the game holds no checkpoint: a resumed level reads the
    // file, unless it was taken in another level.
    const auto Forget = []
    {
        Saves::GetCheckpointRecord().Reset();
        Saves::GetCharacterSaveCopy(0).Reset(true);
    };
    Forget();
    m_aPlayers[0].m_fHealth = 5.0f;
    m_Host.m_nLevel = 5;
    m_pSession->StartLevelCheckpoints(true, sFile.c_str());
    EXPECT_FLOAT_EQ(m_aPlayers[0].m_fHealth, 5.0f);
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 2);

    Forget();
    m_Host.m_nLevel = 4;
    m_pSession->StartLevelCheckpoints(true, sFile.c_str());
    EXPECT_FLOAT_EQ(m_aPlayers[0].m_fHealth, 70.0f);
    EXPECT_EQ(m_pSession->GetCheckpointCount(), 3);

    // Held in memory, the checkpoint is restored without the file.
    m_aPlayers[0].m_fHealth = 30.0f;
    m_pSession->TakeCheckpoint();
    m_aPlayers[0].m_fHealth = 8.0f;
    m_pSession->StartLevelCheckpoints(true, "/nonexistent/Checkpoint.sav");
    EXPECT_FLOAT_EQ(m_aPlayers[0].m_fHealth, 30.0f);

    const std::string sLog = Log();
    EXPECT_NE(sLog.find("Checkpoint refused: taken in level 4, not level 5"), std::string::npos) << sLog;
    EXPECT_NE(sLog.find("Checkpoint read from " + sFile), std::string::npos) << sLog;
    Forget();
}
} // namespace
