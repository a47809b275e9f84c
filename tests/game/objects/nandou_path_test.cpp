// Rhea herd paths on a fake level with a fake pool: slots fill only while
// the players are 4000 units or more from the path's point, every third slot
// sends a size factor, a rhea that leaves is replaced after the flight or
// respawn delay, the leader is the first slot in the world, the path's
// point wraps, and the herd's record reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/nandou_path.h"
#include "game/objects/npc_population.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// Instances made with this type stay plain game objects, which SetUp turns into rheas by rewriting
// their class code.
constexpr int32_t kPlainType = 99999;
constexpr int32_t kPathIndex = 1;
constexpr int32_t kFirstRhea = 10;

// Runs the paths against a world made of pointer sets. A test makes a rhea leave or die by editing
// m_aInWorld, m_aFled or m_aDead, and the path finds out through its hooks on the next Run.
class NandouPathTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The builders must be in place before the first Make, because the typing message is what
        // picks the class to build.
        ClearLevelObjectBuilders();
        RegisterNandouPaths();
        m_pLevel = std::make_unique<CFakeLevel>(64);
        m_pServices = std::make_unique<CServiceRecorder>();
        m_pServices->m_nHost = 1;
        SeedRandom(9);
        SNandouHooks& h = GetNandouHooks();
        // Assigning a fresh struct drops whatever hooks an earlier test left, so only the ones set
        // below are in force.
        h = SNandouHooks();
        h.m_fnPlayersCentre = [this] { return m_vPlayers; };
        h.m_fnIsInWorld = [this](CInstance_Game& p) { return m_aInWorld.count(&p) != 0; };
        h.m_fnIsDead = [this](CInstance_Game& p) { return m_aDead.count(&p) != 0; };
        h.m_fnHasFled = [this](CInstance_Game& p) { return m_aFled.count(&p) != 0; };
        h.m_fnRespawnDelay = [](CInstance_Game&) { return 50.0f; };
        h.m_fnSetHerdPath = [this](CInstance_Game&, CNandouPath* p) { m_pFollowed = p; };
        h.m_fnSendSizeFactor = [this](CInstance_Game& p, float f) { m_aSize[&p] = f; };
        SNpcPopulationHooks& n = GetNpcPopulationHooks();
        n = SNpcPopulationHooks();
        // The fake pool ignores the kind except to note it, and hands out each of its eight rheas
        // once. m_aUsed is not cleared when a rhea leaves, so a replacement is a different rhea,
        // and a ninth take would get null.
        n.m_fnTake = [this](int32_t p_nKind, int32_t, bool) -> CInstance_Game*
        {
            m_anKinds.insert(p_nKind);
            for (CInstance_Game* p : m_apRheas)
                if (m_aInWorld.count(p) == 0 && m_aUsed.count(p) == 0)
                {
                    m_aUsed.insert(p);
                    return p;
                }
            return nullptr;
        };
        // Appearing takes effect at once, so the path's next look finds the rhea in the world. The
        // place is only noted in the map; the instance itself is not moved.
        n.m_fnAppear = [this](CInstance_Game& p, const SVector3& p_rAt, const SVector3&, CInstance_Game*)
        {
            m_aInWorld.insert(&p);
            m_aAppearedAt[&p] = p_rAt;
        };
        // Only the flight delay has a value here. A timer near 120 therefore comes from this name,
        // and one near 50 from the respawn hook above.
        n.m_fnTuning = [](const char* p_szName)
        { return std::string(p_szName) == "Nandou temps repop apres fuite" ? 120.0f : 0.0f; };
        for (int i = 0; i < 8; ++i)
        {
            // The class code is written after the typing, since the factory builds a new object
            // with a code of its own.
            CInstance_Game* p = Make(kFirstRhea + i, kPlainType);
            p->m_nClassCode = MakeGameClassCode(3, kRheaKind);
            m_apRheas.push_back(p);
        }
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are replaced before the level and its objects
        // go.
        GetNandouHooks() = SNandouHooks();
        GetNpcPopulationHooks() = SNpcPopulationHooks();
        m_pLevel.reset();
        m_pServices.reset();
        ClearLevelObjectBuilders();
    }
    // The polyline is attached to the engine instance before the typing message, so that the typed
    // object can take it over. The factory puts a new object in the table, so pPlain is not used
    // after that and the result is looked up again.
    CInstance_Game* Make(int32_t p_nIndex, int32_t p_nType, const std::vector<SVector3>& p_avLine = {})
    {
        CInstance_Polygonal* pPlain = m_pLevel->AddInstance(p_nIndex, {0, 1, 0});
        if (!p_avLine.empty())
        {
            auto pLine = std::make_unique<SPolyline>();
            for (const SVector3& v : p_avLine)
                pLine->m_aPoints.push_back({0, v});
            pLine->m_nCountAndFlags = static_cast<uint32_t>(p_avLine.size());
            pPlain->SetPolylineMover(std::move(pLine));
        }
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return m_pLevel->GetGame(p_nIndex);
    }
    CNandouPath* MakePath(int32_t p_nRheas, int32_t p_nType = kNandouPathType)
    {
        // Three points starting at the origin: the players' distance and the places of appearance
        // can be read straight from the coordinates, and the point index wraps after 2.
        auto* p = dynamic_cast<CNandouPath*>(Make(kPathIndex, p_nType, {{0, 0, 0}, {500, 0, 0}, {500, 0, 500}}));
        if (p != nullptr)
            p->OnScriptMessage(Message(kNandouHerdSizeMessage, {int32_t(p->m_nId), p_nRheas}));
        return p;
    }
    void Run(float p_fSeconds, float p_fStep = 0.1f)
    {
        // Adding a half rounds to the nearest frame count. Without it, a quotient just under a
        // whole number would lose a frame.
        const int n = static_cast<int>(p_fSeconds / p_fStep + 0.5f);
        for (int i = 0; i < n; ++i)
        {
            m_pLevel->Frame(p_fStep);
            // Paths are updated by one call for the whole class after the clock has moved, not one
            // object at a time.
            CNandouPath::UpdateAll();
        }
    }
    int32_t Filled(const CNandouPath& p) const
    {
        int32_t n = 0;
        for (const SHerdSlot& s : p.m_aSlots)
            n += s.m_pNpc != nullptr;
        return n;
    }

    std::unique_ptr<CFakeLevel> m_pLevel;
    std::unique_ptr<CServiceRecorder> m_pServices;
    std::vector<CInstance_Game*> m_apRheas;
    std::set<CInstance_Game*> m_aInWorld, m_aUsed, m_aDead, m_aFled;
    std::map<CInstance_Game*, float> m_aSize;
    std::map<CInstance_Game*, SVector3> m_aAppearedAt;
    std::set<int32_t> m_anKinds;
    CNandouPath* m_pFollowed = nullptr;
    // Beyond the 4000 limit, so a herd fills in the first frames unless a test brings the players
    // nearer.
    SVector3 m_vPlayers = {5000, 0, 0};
};
} // namespace

TEST_F(NandouPathTest, AHerdFillsOnlyWithThePlayersFourThousandUnitsAwayAndEveryThirdSlotIsResized)
{
    CNandouPath* pPath = MakePath(6);
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(pPath->GetKind(), kNandouPathKind);
    // 3000 units from the path's first point is too near. The 4000 set later is exactly the limit
    // and already counts as far enough.
    m_vPlayers = {3000, 0, 0};
    Run(1.0f);
    EXPECT_EQ(Filled(*pPath), 0);
    EXPECT_TRUE(m_aAppearedAt.empty());
    m_vPlayers = {4000, 0, 0};
    Run(3.5f); // the retry waits 1 to 3 s
    EXPECT_EQ(Filled(*pPath), 6);
    EXPECT_EQ(m_pFollowed, pPath);
    EXPECT_EQ(m_anKinds, std::set<int32_t>{kRheaKind});
    for (size_t i = 0; i < pPath->m_aSlots.size(); ++i)
    {
        CInstance_Game* p = pPath->m_aSlots[i].m_pNpc;
        // Of six slots, 0 and 3 get a size factor; the rheas of the other four must not be in the
        // map at all.
        EXPECT_EQ(m_aSize.count(p), i % 3 == 0 ? 1u : 0u) << "slot " << i;
        const SVector3 v = m_aAppearedAt[p];
        // The path's point is the origin, so these coordinates are the scatter itself: at most 20
        // units on each axis.
        EXPECT_LE(std::fabs(v.x), 20.0f);
        EXPECT_LE(std::fabs(v.z), 20.0f);
    }
    for (const auto& [p, f] : m_aSize)
    {
        EXPECT_GE(f, 0.65f);
        EXPECT_LE(f, 0.75f);
    }
    EXPECT_EQ(pPath->GetLeaderId(), int32_t(pPath->m_aSlots[0].m_pNpc->m_nId));
}

TEST_F(NandouPathTest, ARheaThatLeavesIsReplacedAfterItsDelayAndTheNextSlotLeads)
{
    CNandouPath* pPath = MakePath(3);
    Run(0.2f);
    ASSERT_EQ(Filled(*pPath), 3);
    CInstance_Game* pLeader = pPath->m_aSlots[0].m_pNpc;
    // Both sets change before the next update: the path must find the rhea gone and, in the same
    // look, learn that it fled.
    m_aFled.insert(pLeader);
    m_aInWorld.erase(pLeader);
    Run(0.1f);
    EXPECT_EQ(pPath->m_aSlots[0].m_pNpc, nullptr);
    EXPECT_NEAR(pPath->m_aSlots[0].m_fTimer, 120.0f, 0.2f);
    EXPECT_EQ(pPath->GetLeaderId(), int32_t(pPath->m_aSlots[1].m_pNpc->m_nId));
    // With the frame already run this makes 119.1 s, still short of 120. The 1.5 s that follow go
    // past it.
    Run(119.0f);
    EXPECT_EQ(pPath->m_aSlots[0].m_pNpc, nullptr);
    Run(1.5f);
    EXPECT_NE(pPath->m_aSlots[0].m_pNpc, nullptr);
}

TEST_F(NandouPathTest, AZombieHerdTakesZombieRheasAndWaitsTheirRespawnDelayAfterAFlight)
{
    CNandouPath* pPath = MakePath(1, kZombieNandouPathType);
    ASSERT_TRUE(pPath->m_bZombieHerd);
    // Recoded before the first Run, so the rheas the herd takes already have the zombie kind.
    for (CInstance_Game* p : m_apRheas)
        p->m_nClassCode = MakeGameClassCode(3, kZombieRheaKind);
    Run(0.1f);
    ASSERT_EQ(Filled(*pPath), 1);
    EXPECT_EQ(m_anKinds, std::set<int32_t>{kZombieRheaKind});
    CInstance_Game* p = pPath->m_aSlots[0].m_pNpc;
    m_aFled.insert(p);
    m_aInWorld.erase(p);
    Run(0.1f);
    // The same flight costs an ordinary herd 120 s; here the wait is the 50 s of the respawn hook.
    EXPECT_NEAR(pPath->m_aSlots[0].m_fTimer, 50.0f, 0.2f);
}

TEST_F(NandouPathTest, TheCurrentPointWrapsAndADisabledPathDropsItsDeadRheas)
{
    CNandouPath* pPath = MakePath(2);
    SVector3 v;
    // Three steps on a three-point line go 1, 2, 0. The fourth gives point 1, whose x is 500.
    for (int i = 0; i < 3; ++i)
        pPath->NextPoint();
    EXPECT_EQ(pPath->m_nPoint, 0);
    pPath->NextPoint();
    pPath->GetCurrentPoint(&v);
    EXPECT_FLOAT_EQ(v.x, 500.0f);
    Run(0.2f);
    ASSERT_EQ(Filled(*pPath), 2);
    m_aDead.insert(pPath->m_aSlots[1].m_pNpc);
    // Shown only once quest 7 is done: disabled.
    pPath->m_nShowAfterQuest = 7;
    // A disabled path still looks after its slots: the dead rhea is dropped and the living one
    // stays.
    Run(1.0f);
    EXPECT_NE(pPath->m_aSlots[0].m_pNpc, nullptr);
    EXPECT_EQ(pPath->m_aSlots[1].m_pNpc, nullptr);
    Run(5.0f);
    EXPECT_EQ(Filled(*pPath), 1) << "a disabled path fills nothing";
}

TEST_F(NandouPathTest, TheHerdRecordReadsBackAndAWrongKindIsReported)
{
    CNandouPath* pPath = MakePath(2);
    Run(0.2f);
    // The point and the timer are moved off their starting values, so that a restore that skipped
    // them would show.
    pPath->NextPoint();
    pPath->m_aSlots[1].m_fTimer = 7.5f;
    std::vector<uint8_t> aRecord(size_t(pPath->GetSaveSize()));
    // Eight bytes for each of the two slots and four more for the herd: 20 bytes.
    ASSERT_EQ(aRecord.size(), 2u * 8u + 4u);
    ASSERT_EQ(pPath->Save(aRecord.data(), uint32_t(aRecord.size())), int32_t(aRecord.size()));
    const std::vector<SHerdSlot> aBefore = pPath->m_aSlots;
    pPath->m_aSlots.assign(2, SHerdSlot());
    pPath->m_nPoint = 0;
    ASSERT_EQ(pPath->Restore(aRecord.data(), uint32_t(aRecord.size())), int32_t(aRecord.size()));
    EXPECT_EQ(pPath->m_aSlots[0].m_pNpc, aBefore[0].m_pNpc);
    EXPECT_EQ(pPath->m_aSlots[1].m_pNpc, aBefore[1].m_pNpc);
    EXPECT_FLOAT_EQ(pPath->m_aSlots[1].m_fTimer, 7.5f);
    EXPECT_EQ(pPath->m_nPoint, 1);
    EXPECT_EQ(pPath->m_nLeaderSlot, 0);
    // A slot naming a character that is not a rhea stays empty.
    aBefore[0].m_pNpc->m_nClassCode = MakeGameClassCode(3, 10);
    // The bad slot does not refuse the record: the full size is still returned and only that slot
    // is left empty.
    ASSERT_EQ(pPath->Restore(aRecord.data(), uint32_t(aRecord.size())), int32_t(aRecord.size()));
    EXPECT_EQ(pPath->m_aSlots[0].m_pNpc, nullptr);
    EXPECT_TRUE(m_pServices->Reported("Erreur : CNandouPath :: UseSave : type npc invalide"));
    // A record one byte short is refused with 0.
    EXPECT_EQ(pPath->Restore(aRecord.data(), uint32_t(aRecord.size() - 1)), 0);
    // A herd without a size is reported when saved.
    pPath->m_aSlots.clear();
    // With no slots only the four herd bytes remain. The save still succeeds, and the missing size
    // is reported.
    uint8_t aEmpty[4] = {};
    EXPECT_EQ(pPath->Save(aEmpty, sizeof(aEmpty)), 4);
    EXPECT_TRUE(m_pServices->Reported("Nandou Path : pas de nombre de nandous specifi"));
}
