// Toxic clouds on a fake level: a player inside is hurt once every 0.3 s
// however many clouds it stands in, with the tuned damage per second for
// that interval; a sheltered place (ground map 80 or more) is harmless;
// a restored checkpoint clears the timers; only the host hurts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EngineExtensions/Frame/frame_passes.h"
#include "EngineExtensions/Frame/ground_map_file.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/npc_population.h"
#include "game/objects/toxic_cloud.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// Runs toxic clouds frame by frame against a player that records the hits it gets. The fixture
// replaces the tuning, the host check and the ground map with values the tests can change between
// runs. Run advances the level and updates the clouds, whose hits reach CHitRecorder as instance
// messages and are kept with their game time. The hit timers and the inside flag are read through
// static functions of CToxicCloud, not from a single cloud.
constexpr int32_t kRecorderType = 99998;

class CHitRecorder : public CInstance_Game
{
  public:
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        SNetMsgDamage Damage;
        // The type is tested first, so the payload of any other message is never read as damage.
        if (p_nType == e_InstMsgHit && ReadInstancePayload(Damage, p_pData, p_nSize))
            m_aHits.push_back({g_pGameClock->m_fGameTime, Damage.m_fDamage, Damage.m_nDamageType});
    }
    struct SHit
    {
        float m_fTime;
        float m_fDamage;
        int32_t m_nType;
    };
    std::vector<SHit> m_aHits;
};

class ToxicCloudTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Starts from an empty registry, so builders left by another test can't take part.
        ClearLevelObjectBuilders();
        RegisterToxicClouds();
        RegisterLevelObjectBuilder(kRecorderType, kRecorderType,
                                   [](int32_t) -> CInstance_Polygonal* { return new CHitRecorder(); });
        m_pLevel = std::make_unique<CFakeLevel>(32);
        CreateInstanceEvent();
        // Every tuning name yields 10, so the damage per second is 10 and one hit over 0.3 s takes
        // 3.
        GetNpcPopulationHooks().m_fnTuning = [](const char*) { return 10.0f; };
        // Reads m_bHost at each call, so a test can switch between host and client in the middle
        // of a run.
        GetLevelObjectServices().m_fnIsHostOrOffline = [this] { return m_bHost; };
        GetToxicCloudHooks().m_fnGroundMapValue = [this](const SVector3&) { return m_nGround; };
    }
    void TearDown() override
    {
        // These hooks capture the fixture and outlive it, so they must be put back before it is
        // destroyed.
        GetNpcPopulationHooks() = SNpcPopulationHooks();
        GetLevelObjectServices().m_fnIsHostOrOffline = nullptr;
        GetToxicCloudHooks() = SToxicCloudHooks();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
    }
    CInstance_Game* Make(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return m_pLevel->GetGame(p_nIndex);
    }
    CHitRecorder* MakePlayer(const SVector3& p_rAt)
    {
        auto* p = dynamic_cast<CHitRecorder*>(Make(20, p_rAt, kRecorderType));
        p->m_vPosition = p_rAt;
        SPlayerList& r = GetPlayerList();
        // Emptied first, so the recorder is the only player and has index 0, the one GetLastHit is
        // asked for.
        r = SPlayerList();
        r.m_apPlayers[r.m_nCount++] = p;
        return p;
    }
    void Run(std::initializer_list<CToxicCloud*> p_apClouds, float p_fSeconds)
    {
        // The added 0.5 rounds to the nearest count, so float error can't lose a frame: 1.0 s
        // gives 20 frames, 0.05 s gives 1.
        for (int32_t i = 0; i < static_cast<int32_t>(p_fSeconds / 0.05f + 0.5f); ++i)
        {
            m_pLevel->Frame(0.05f);
            for (CToxicCloud* p : p_apClouds)
                p->Update();
        }
    }

    std::unique_ptr<CFakeLevel> m_pLevel;
    bool m_bHost = true;
    int32_t m_nGround = 0;
};
} // namespace

TEST_F(ToxicCloudTest, APlayerInTwoCloudsIsHurtOnceEveryThreeTenths)
{
    auto* pA = dynamic_cast<CToxicCloud*>(Make(0, {0, 0, 0}, kToxicCloudType));
    auto* pB = dynamic_cast<CToxicCloud*>(Make(1, {100, 0, 0}, kToxicCloudType));
    ASSERT_TRUE(pA && pB);
    CHitRecorder* pPlayer = MakePlayer({50, 0, 0});
    Run({pA, pB}, 1.0f);
    EXPECT_TRUE(CToxicCloud::IsAnyPlayerInside());
    // Gaps must exceed 0.3 s, so on 0.05 s frames they are 0.35, or 0.3 where rounding lets one
    // pass. Hits at 0.05, 0.4 and 0.75 make 3; at 0.05, 0.35, 0.65 and 0.95 they make 4. A timer
    // for each cloud would give about twice as many.
    ASSERT_GE(pPlayer->m_aHits.size(), 3u);
    EXPECT_LE(pPlayer->m_aHits.size(), 4u);
    for (size_t i = 0; i < pPlayer->m_aHits.size(); ++i)
    {
        EXPECT_EQ(pPlayer->m_aHits[i].m_nType, kToxicDamageType);
        EXPECT_FLOAT_EQ(pPlayer->m_aHits[i].m_fDamage, 3.0f);
        if (i > 0)
            EXPECT_GT(pPlayer->m_aHits[i].m_fTime - pPlayer->m_aHits[i - 1].m_fTime, kToxicHitInterval);
    }
    // Out of the clouds: no more hits, and checkpoints are allowed again.
    const size_t nHits = pPlayer->m_aHits.size();
    pPlayer->m_vPosition = {900, 0, 0};
    Run({pA, pB}, 1.0f);
    EXPECT_EQ(pPlayer->m_aHits.size(), nHits);
    EXPECT_FALSE(CToxicCloud::IsAnyPlayerInside());
}

TEST_F(ToxicCloudTest, AShelteredPlaceTheClientAndARestoredCheckpointAreHandled)
{
    auto* pCloud = dynamic_cast<CToxicCloud*>(Make(0, {0, 0, 0}, kToxicCloudType));
    ASSERT_NE(pCloud, nullptr);
    CHitRecorder* pPlayer = MakePlayer({0, 0, 0});
    // The lowest value that shelters.
    m_nGround = 80;
    Run({pCloud}, 0.5f);
    m_nGround = 0;
    m_bHost = false;
    Run({pCloud}, 0.5f);
    EXPECT_TRUE(pPlayer->m_aHits.empty());
    m_bHost = true;
    // Two frames but one hit: the second frame comes only 0.05 s after the first.
    Run({pCloud}, 0.1f);
    ASSERT_EQ(pPlayer->m_aHits.size(), 1u);
    // Right after a restore the next hit comes at once.
    pCloud->Restore(nullptr, 0);
    // A last hit this far in the past makes the interval count as over at any game time.
    EXPECT_EQ(CToxicCloud::GetLastHit(0), -100.0f);
    // A single frame, far less than 0.3 s after the first hit, so only the cleared timer allows
    // the second.
    Run({pCloud}, 0.05f);
    EXPECT_EQ(pPlayer->m_aHits.size(), 2u);
}

TEST_F(ToxicCloudTest, TheLevelsGroundMapSheltersItsMarkedTexelsOnly)
{
    // Drops the fixture's fixed value, so the cloud has to look up the map set below.
    GetToxicCloudHooks() = SToxicCloudHooks();
    // The west half of the cloud marked 80, its east half 79.
    std::vector<uint8_t> aValues(size_t(kGroundMapFileSize) * kGroundMapFileSize, 0);
    // Every row gets the same values, so only x decides. Columns 120 to 127 cover x from -250 to
    // 0.
    for (uint32_t v = 0; v < kGroundMapFileSize; ++v)
        for (uint32_t u = 120; u < 136; ++u)
            aValues[u + kGroundMapFileSize * v] = u < 128 ? 80 : 79;
    SVolumeFogMap Map;
    SetGroundMapValues(Map, aValues);
    auto* pCloud = dynamic_cast<CToxicCloud*>(Make(0, {0, 0, 0}, kToxicCloudType));
    ASSERT_NE(pCloud, nullptr);
    // Texel 127 covers x in [-31.25, 0), texel 128 [0, 31.25).
    CHitRecorder* pPlayer = MakePlayer({-20, 0, 0});
    Run({pCloud}, 1.0f);
    // Shelter stops the damage only; the player still counts as inside the cloud.
    EXPECT_TRUE(CToxicCloud::IsAnyPlayerInside());
    EXPECT_TRUE(pPlayer->m_aHits.empty());
    // Now over texel 128 with value 79, one below the limit, so the cloud hurts.
    pPlayer->m_vPosition = {20, 0, 0};
    Run({pCloud}, 0.1f);
    EXPECT_EQ(pPlayer->m_aHits.size(), 1u);
}
