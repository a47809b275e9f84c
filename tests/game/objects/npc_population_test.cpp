// The level's NPC populations on a fake level with a fake pool: spawners on
// polylines serving their requests on time and recording what they spawn,
// spawn volumes filling, refilling and releasing their slots by the
// players' distance with exact armour shares, NPC waves sending their
// sorts and finishing, and the save records of volumes and waves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "EngineExtensions/Framework/game_semantics.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/npc_population.h"
#include "game/objects/npc_wave.h"
#include "game/objects/spawner_polyline.h"
#include "game/objects/tainted_meal.h"
#include "game/objects/virtual_npc_spawner.h"
#include "network/hit_events.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/random.h"
#include "render/engine/shader_semantics.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/pathfinding_file.h"
#include "script/gameplay/pathfinding_graph.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
constexpr int32_t kPlainType = 99999; // outside the type table: a plain game object
// The tests pair this type with kind 10, the kind given to the NPCs that are to serve it.
constexpr int32_t kWalkerType = 594;

// One entry for each call of either appearance hook. Both fill it by position, so the order of the
// fields matters.
struct SAppearance
{
    CInstance_Game* m_pNpc;
    SVector3 m_vPoint;
    // Set only by the plain appearance; the one on a path leaves it null and fills m_avPath.
    CInstance_Game* m_pRelated;
    std::vector<SVector3> m_avPath;
    bool m_bOnPath;
    float m_fTime;
    // The variant of the latest successful take. It belongs to this NPC because an appearance
    // comes straight after its own take.
    int32_t m_nVariant;
};

// Stands in for the pool and the world around the spawners. m_aFate holds it together: an NPC
// without an entry is free to be taken, a take marks it in play, a test writes killed or left, and
// recycling removes the entry so that the NPC can be taken again.
class NpcPopulationTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearLevelObjectBuilders();
        // Registered before any Make, since the typing message looks up the builder when it is
        // handled.
        RegisterSpawnerPolylines();
        RegisterVirtualNpcSpawners();
        RegisterNpcWaves();
        RegisterTaintedMeals();
        m_pLevel = std::make_unique<CFakeLevel>(256);
        CreateInstanceEvent();
        // The spawned table and the spawner settings outlive a level, so each test starts by
        // clearing them.
        ResetSpawnedNpcTable();
        ResetVirtualSpawnerSettings();
        // A fixed seed makes the draws the same on every run.
        SeedRandom(7);
        SNpcPopulationHooks& h = GetNpcPopulationHooks();
        h = SNpcPopulationHooks();
        // Gives the first NPC of the kind that has no fate yet. A killed one keeps its entry, so a
        // refill gets another NPC. Failed calls are counted too, which lets a test see that a
        // volume keeps asking.
        h.m_fnTake = [this](int32_t p_nKind, int32_t p_nVariant, bool) -> CInstance_Game*
        {
            ++m_nTakes;
            for (CInstance_Game* p : m_apNpcs)
                if (static_cast<int32_t>(p->GetKind()) == p_nKind && m_aFate.count(p) == 0 && !m_bPoolEmpty)
                {
                    m_aFate[p] = ENpcFate::e_InPlay;
                    m_nLastVariant = p_nVariant;
                    return p;
                }
            return nullptr;
        };
        h.m_fnAppear = [this](CInstance_Game& p_rNpc, const SVector3& p_rPoint, const SVector3&, CInstance_Game* p_pRel)
        { m_aAppeared.push_back({&p_rNpc, p_rPoint, p_pRel, {}, false, Time(), m_nLastVariant}); };
        h.m_fnAppearOnPath = [this](CInstance_Game& p_rNpc, const SVector3& p_rPoint, const std::vector<SVector3>& p)
        { m_aAppeared.push_back({&p_rNpc, p_rPoint, nullptr, p, true, Time(), m_nLastVariant}); };
        h.m_fnSetArmour = [this](CInstance_Game& p_rNpc, bool a, bool b) { m_aArmour[&p_rNpc] = {a, b}; };
        h.m_fnSetTarget = [this](CInstance_Game& p_rNpc, CInstance_Game* p_pTarget) { m_aTarget[&p_rNpc] = p_pTarget; };
        h.m_fnWalkerAlert = [this](CInstance_Game& p_rNpc) { ++m_aAlerts[&p_rNpc]; };
        // An NPC without an entry reads as left. This is how a slot comes free after recycling,
        // which erases the entry.
        h.m_fnFate = [this](CInstance_Game& p_rNpc)
        {
            auto it = m_aFate.find(&p_rNpc);
            return it != m_aFate.end() ? it->second : ENpcFate::e_Left;
        };
        // Recycles at once without looking at any distance, so m_nRecycled shows when the volume
        // itself decided to send its NPCs away.
        h.m_fnRecycleIfFar = [this](CInstance_Game& p_rNpc)
        {
            ++m_nRecycled;
            m_aFate.erase(&p_rNpc);
        };
        // Names outside this table read as 0. Death and flight have different values for the rhea,
        // so a test can tell which of the two was used.
        h.m_fnTuning = [](const char* p_szName)
        {
            const std::map<std::string, float> aVars = {{"Zombie temps entre Repopes apres mort", 120.0f},
                                                        {"Nandou temps repop apres mort", 240.0f},
                                                        {"Nandou temps repop apres fuite", 120.0f}};
            auto it = aVars.find(p_szName);
            return it != aVars.end() ? it->second : 0.0f;
        };
        // The session time is the game clock, so it moves with the frames that Run plays.
        h.m_fnSessionTime = [this] { return Time(); };
        h.m_fnSphereInView = [this](const SVector3&, float) { return m_bInView; };
        GetLevelObjectServices().m_fnIsHostOrOffline = [] { return true; };
    }
    void TearDown() override
    {
        // The hooks capture this fixture, and the meal hooks may refer to locals of a test that
        // has already returned, so both are dropped before the level is destroyed.
        GetNpcPopulationHooks() = SNpcPopulationHooks();
        GetTaintedMealHooks() = STaintedMealHooks();
        GetLevelObjectServices().m_fnIsHostOrOffline = nullptr;
        m_pGraph.reset();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
        ResetVirtualSpawnerSettings();
    }
    // Reads 0 when there is no clock, so the hooks can be called outside a level.
    float Time() const { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; }

    // The line goes on the engine instance before the message, for the typed object to take over.
    // The message puts a new object in the table, so the pointer returned is looked up afterwards
    // and pPlain is left alone.
    CInstance_Game* Make(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType,
                         const std::vector<SVector3>& p_avLine = {})
    {
        CInstance_Polygonal* pPlain = m_pLevel->AddInstance(p_nIndex, p_rAt);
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
    // NPCs of a kind placed in the world's table from an index on.
    void AddNpcs(int32_t p_nFirstIndex, int32_t p_nCount, int32_t p_nKind)
    {
        for (int32_t i = 0; i < p_nCount; ++i)
        {
            CInstance_Game* p = Make(p_nFirstIndex + i, {0, 0, 0}, kPlainType);
            // Written after the typing, because the plain object built by the factory comes with
            // its own class code.
            p->m_nClassCode = MakeGameClassCode(e_CategoryGenericNpc, static_cast<uint32_t>(p_nKind));
            m_apNpcs.push_back(p);
        }
    }
    void SetPlayers(std::initializer_list<SVector3> p_avAt)
    {
        // The whole list is replaced, and the players are new instances at indices from 200 up,
        // clear of the NPCs and volumes. Players of an earlier call remain in the level but are no
        // longer listed.
        SPlayerList& r = GetPlayerList();
        r = SPlayerList();
        for (const SVector3& v : p_avAt)
        {
            CInstance_Game* p = Make(m_nNextPlayer++, v, kPlainType);
            p->m_vPosition = v;
            r.m_apPlayers[r.m_nCount++] = p;
        }
    }
    // Only the position changes; the player is not placed in another world cell.
    void MovePlayer(int32_t p_nIndex, const SVector3& p_rAt) { GetPlayerList().m_apPlayers[p_nIndex]->m_vPosition = p_rAt; }
    // A graph of nodes without links (the volume only needs their places).
    void MakeGraph(const std::vector<SVector3>& p_avNodes)
    {
        SPathFile File;
        File.m_aNodes.resize(p_avNodes.size());
        // The twelve bytes copied are the three floats of the place.
        for (size_t i = 0; i < p_avNodes.size(); ++i)
            std::memcpy(File.m_aNodes[i].m_anWhere, &p_avNodes[i], 12);
        File.m_nStride = PathNextHopStride(int32_t(p_avNodes.size()));
        // One row of the stride's length for each node. The rows stay zero, as no test here
        // follows a route.
        File.m_abNextHop.assign(size_t(File.m_nStride) * p_avNodes.size(), 0);
        m_pGraph = std::make_unique<CPathfindingGraph>();
        // The graph goes through the file format and its loader, so the node count, stride and
        // table size must agree.
        const std::vector<uint8_t> aBytes = SerializePathfindingFile(File);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(m_pGraph->LoadFromImage(aBytes.data(), aBytes.size()));
    }
    // A walker volume at the origin (400 x 400 box) with slots.
    CVirtualNpcSpawner* MakeVolume(int32_t p_nIndex, int32_t p_nSlots, int32_t p_nType = kWalkerType)
    {
        // Made before the volume, which picks its points from the graph, and only once per test.
        // The last node lies far outside the box, so a volume finds three points.
        if (!m_pGraph)
            MakeGraph({{0, 0, 0}, {50, 0, 50}, {-50, 0, -50}, {5000, 0, 0}});
        auto* p = dynamic_cast<CVirtualNpcSpawner*>(Make(p_nIndex, {0, 0, 0}, kVirtualNpcSpawnerType));
        // The size comes by message after the typing. With p_nSlots at 0 the test is left to set
        // it by another message.
        if (p != nullptr)
            p->OnScriptMessage(Message(kVirtualSpawnerSlotsMessage, {int32_t(p->m_nId), p_nType, p_nSlots}));
        return p;
    }
    void Run(CInstance_Game& p_rObject, float p_fSeconds, float p_fStep = 0.1f)
    {
        // Rounded, not cut off: 1.9 s in steps of 0.1 must give 19 frames even if the division
        // lands slightly below.
        const int32_t nFrames = static_cast<int32_t>(std::lround(p_fSeconds / p_fStep));
        for (int32_t i = 0; i < nFrames; ++i)
        {
            // The clock moves first, so the object sees the new time. Only the object passed in is
            // updated here; a test with several must run each of them.
            m_pLevel->Frame(p_fStep);
            p_rObject.Update();
        }
    }

    std::unique_ptr<CFakeLevel> m_pLevel;
    std::unique_ptr<CPathfindingGraph> m_pGraph;
    std::vector<CInstance_Game*> m_apNpcs;
    std::map<CInstance_Game*, ENpcFate> m_aFate;
    std::map<CInstance_Game*, std::pair<bool, bool>> m_aArmour;
    std::map<CInstance_Game*, CInstance_Game*> m_aTarget;
    std::map<CInstance_Game*, int32_t> m_aAlerts;
    std::vector<SAppearance> m_aAppeared;
    int32_t m_nTakes = 0;
    int32_t m_nRecycled = 0;
    // Neither a variant nor the -1 that means no armour, so a value left from the start cannot
    // pass for a real one.
    int32_t m_nLastVariant = -2;
    bool m_bPoolEmpty = false;
    bool m_bInView = false;
    int32_t m_nNextPlayer = 200;
};
} // namespace

// ---- Spawners on polylines ----

TEST_F(NpcPopulationTest, ARequestOfThreeWalkersComesAtTwoThenEverySevenTenthsAlongThePolyline)
{
    // Four walkers for a request of three: the pool is not what ends the spawning.
    AddNpcs(10, 4, 10);
    auto* pSpawner = dynamic_cast<CSpawnerPolyline*>(
        Make(0, {100, 0, 0}, kSpawnerPolylineType, {{100, 0, 0}, {300, 0, 0}, {300, 0, 400}}));
    ASSERT_NE(pSpawner, nullptr);
    pSpawner->OnScriptMessage(Message(kSpawnerRequestMessage, {int32_t(pSpawner->m_nId), kWalkerType, 3}));
    // The last one is due at 2.0 + 2 x 0.7 = 3.4 s. The time left over would show a fourth.
    Run(*pSpawner, 5.0f);
    ASSERT_EQ(m_aAppeared.size(), 3u);
    const float afAt[] = {2.0f, 2.7f, 3.4f};
    for (size_t i = 0; i < 3; ++i)
    {
        // Half a frame of 0.1 s either way, and a little for rounding.
        EXPECT_NEAR(m_aAppeared[i].m_fTime, afAt[i], 0.051f) << i;
        ASSERT_TRUE(m_aAppeared[i].m_bOnPath);
        ASSERT_EQ(m_aAppeared[i].m_avPath.size(), 3u);
        EXPECT_FLOAT_EQ(m_aAppeared[i].m_avPath[2].z, 400.0f);
    }
    // The event consumed the whole request: the queue is empty again.
    EXPECT_LT(pSpawner->m_aRequests[0].m_nCount, 1);
    // It names the last NPC by the instance index the other machine reads.
    EXPECT_TRUE(Network::IsValidWireInstanceId(pSpawner->m_SpawnEvent.m_nInstance))
        << std::hex << pSpawner->m_SpawnEvent.m_nInstance;
    // Kind -1 counts all kinds together. Only walkers were spawned, so both counts agree.
    EXPECT_EQ(CountLivingSpawnedNpcs(10), 3);
    EXPECT_EQ(CountLivingSpawnedNpcs(-1), 3);
}

TEST_F(NpcPopulationTest, RequestsOfNoKindOrNoCountAreNotQueuedAndAFullQueueDropsTheRest)
{
    AddNpcs(10, 2, 10);
    auto* pSpawner = dynamic_cast<CSpawnerPolyline*>(Make(0, {0, 0, 0}, kSpawnerPolylineType));
    ASSERT_NE(pSpawner, nullptr);
    // Type 595 has no NPC kind, so its request has nothing to spawn and must not take a place in
    // the queue.
    EXPECT_EQ(GetNpcKindOfType(595), -1);
    pSpawner->OnScriptMessage(Message(kSpawnerRequestMessage, {int32_t(pSpawner->m_nId), 595, 3}));
    pSpawner->AddSpawnRequest(10, 0);
    // An entry never used holds -1, which shows that neither of the two requests above was
    // written.
    EXPECT_EQ(pSpawner->m_aRequests[0].m_nCount, -1);
    // The counts 1, 2, 3 and so on tell the requests apart. The last entry must hold the count
    // equal to the capacity: the three requests after it were dropped and did not overwrite it.
    for (int32_t i = 0; i < kSpawnerRequestCapacity + 3; ++i)
        pSpawner->AddSpawnRequest(10, 1 + i);
    EXPECT_EQ(pSpawner->m_aRequests[kSpawnerRequestCapacity - 1].m_nCount, kSpawnerRequestCapacity);
    // Without a polyline the NPC gets an empty path.
    Run(*pSpawner, 2.05f);
    // 2.05 s lies past the first wait of 2 s and before the next NPC at 2.7 s, so exactly one has
    // come.
    ASSERT_EQ(m_aAppeared.size(), 1u);
    EXPECT_TRUE(m_aAppeared[0].m_avPath.empty());
}

TEST_F(NpcPopulationTest, TheSpawnedTableKeepsFiftyPerKindAndCountsTheLivingAndTheDead)
{
    // One more than the table keeps for a kind. These are entries 0 to 50 of m_apNpcs, and the two
    // of kind 15 are entries 51 and 52.
    AddNpcs(10, 51, 10);
    AddNpcs(70, 2, 15);
    for (CInstance_Game* p : m_apNpcs)
    {
        // The pool is not used here, so the fate is set by hand; without an entry the NPC would
        // read as left.
        m_aFate[p] = ENpcFate::e_InPlay;
        RecordSpawnedNpc(*p);
        RecordSpawnedNpc(*p); // recorded once
    }
    EXPECT_EQ(CountLivingSpawnedNpcs(10), kSpawnedPerKind);
    m_aFate[m_apNpcs[0]] = ENpcFate::e_Killed;
    m_aFate[m_apNpcs[1]] = ENpcFate::e_Left;
    m_aFate[m_apNpcs[51]] = ENpcFate::e_Killed;
    // Killed and left both count as dead: 50 kept less one of each gives 48 living and 2 dead.
    // Kind 15 has one of each, which also shows that the second recording added nothing. Kind -1
    // gives the sums 49 and 3; an unused kind and numbers outside the table give 0.
    const struct
    {
        int32_t m_nKind;
        int32_t m_nLiving;
        int32_t m_nDead;
    } aCases[] = {{10, 48, 2}, {15, 1, 1}, {-1, 49, 3}, {11, 0, 0}, {-5, 0, 0}, {99, 0, 0}};
    for (const auto& c : aCases)
    {
        EXPECT_EQ(CountLivingSpawnedNpcs(c.m_nKind), c.m_nLiving) << c.m_nKind;
        EXPECT_EQ(CountDeadSpawnedNpcs(c.m_nKind), c.m_nDead) << c.m_nKind;
    }
    ResetSpawnedNpcTable();
    EXPECT_EQ(CountLivingSpawnedNpcs(-1) + CountDeadSpawnedNpcs(-1), 0);
}

// ---- Spawn volumes ----

TEST_F(NpcPopulationTest, AVolumeUsesTwoThirdsOfItsSlotsForOnePlayerAndAllForTwo)
{
    AddNpcs(10, 12, 10);
    SetPlayers({{1000, 0, 0}});
    // Made without slots, so that the mission message alone sets the number.
    CVirtualNpcSpawner* pVolume = MakeVolume(0, 0);
    ASSERT_NE(pVolume, nullptr);
    // Message 461 for the current mission: 4 x 1.5 = 6 slots.
    pVolume->OnScriptMessage(Message(kVirtualSpawnerMissionSlotsMessage, {int32_t(pVolume->m_nId), kWalkerType, 4, 0}));
    ASSERT_EQ(pVolume->m_aSlots.size(), 6u);
    EXPECT_EQ(pVolume->m_anPoints.size(), 3u); // the far node is outside the box
    // Two thirds of six slots for the one player.
    EXPECT_EQ(pVolume->GetUsedSlotCount(), 4);
    Run(*pVolume, 3.0f);
    EXPECT_EQ(pVolume->CountOccupied(), 4);
    for (const SAppearance& a : m_aAppeared)
    {
        EXPECT_EQ(a.m_pRelated, pVolume);
        // The farthest node in the box, (50, 50), is 70.7 from the centre, and an NPC may appear
        // up to 100 from its node. The last 0.01 is for rounding.
        EXPECT_LE(std::hypot(a.m_vPoint.x, a.m_vPoint.z), 50.0f * std::sqrt(2.0f) + 100.0f + 0.01f);
    }
    // With two players listed all six slots come into use, and the two still empty are filled.
    SetPlayers({{1000, 0, 0}, {0, 0, 1000}});
    Run(*pVolume, 3.0f);
    EXPECT_EQ(pVolume->CountOccupied(), 6);
}

TEST_F(NpcPopulationTest, AVolumeFillsOnlyWithinFourThousandUnitsAndSendsItsNpcsAwayAtFiveThousand)
{
    AddNpcs(10, 8, 10);
    SetPlayers({{4500, 0, 0}});
    CVirtualNpcSpawner* pVolume = MakeVolume(0, 3);
    ASSERT_NE(pVolume, nullptr);
    // The box's side is 200 from its centre: 4500 from the centre is 4300 away.
    EXPECT_FLOAT_EQ(pVolume->DistanceTo({4500, 0, 0}), 4300.0f);
    // The point is 300 beyond the box on x and 400 beyond it on z, so the distance to the corner
    // is 500.
    EXPECT_FLOAT_EQ(pVolume->DistanceTo({500, 0, 600}), 500.0f);
    Run(*pVolume, 2.0f);
    EXPECT_TRUE(m_aAppeared.empty());
    EXPECT_EQ(m_nRecycled, 0);
    // 3999 from the side of the box, just within the 4000 at which it fills.
    MovePlayer(0, {4199, 0, 0});
    Run(*pVolume, 2.0f);
    // Two of the three slots, the share for one player.
    EXPECT_EQ(pVolume->CountOccupied(), 2);
    MovePlayer(0, {4900, 0, 0}); // 4700 away: nothing is sent away yet
    Run(*pVolume, 1.0f);
    EXPECT_EQ(m_nRecycled, 0);
    // Exactly 5000 from the side: the limit itself already sends them away. Between 4000 and 5000
    // the volume keeps what it has.
    MovePlayer(0, {5200, 0, 0});
    Run(*pVolume, 0.1f);
    EXPECT_EQ(m_nRecycled, 2);
    // Their slots are free at once; the volume is idle.
    Run(*pVolume, 0.1f);
    EXPECT_EQ(pVolume->CountOccupied(), 0);
    EXPECT_TRUE(pVolume->m_bIdle);
}

TEST_F(NpcPopulationTest, AKilledSlotIsRefilledAfterTheKindsDelayAndAFledRheaAfterItsFlightDelay)
{
    // Type 604 spawns kind 20, the rhea. Its slot waits 240 s after a death but 120 s after a
    // flight, so the fate must be read when the slot is released.
    const struct
    {
        int32_t m_nType;
        int32_t m_nKind;
        ENpcFate m_eFate;
        float m_fDelay;
    } aCases[] = {{kWalkerType, 10, ENpcFate::e_Killed, 120.0f},
                  {604, 20, ENpcFate::e_Killed, 240.0f},
                  {604, 20, ENpcFate::e_Left, 120.0f}};
    int32_t nIndex = 0;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_nKind);
        // Forgets the NPCs of the case before, so that the pool offers only those of this kind.
        // The old instances stay in the level, which is why each case uses new indices.
        m_apNpcs.clear();
        m_aFate.clear();
        m_aAppeared.clear();
        AddNpcs(10 + nIndex * 4, 3, c.m_nKind);
        SetPlayers({{0, 0, 0}});
        CVirtualNpcSpawner* pVolume = MakeVolume(100 + nIndex, 2, c.m_nType); // one slot in use for one player
        ++nIndex;
        ASSERT_NE(pVolume, nullptr);
        Run(*pVolume, 1.5f);
        ASSERT_EQ(m_aAppeared.size(), 1u);
        // The delay is measured from here, when the NPC is marked gone, and not from its
        // appearance.
        const float fGone = Time();
        m_aFate[m_aAppeared[0].m_pNpc] = c.m_eFate;
        // Stops one second short of the delay: no refill yet. The longer step keeps a 240 s wait
        // to a few hundred frames.
        Run(*pVolume, c.m_fDelay - 1.0f, 0.5f);
        EXPECT_EQ(m_aAppeared.size(), 1u);
        // Carries the time one second past the delay. The first NPC still has its fate entry, so a
        // different one fills the slot.
        Run(*pVolume, 2.0f, 0.5f);
        ASSERT_EQ(m_aAppeared.size(), 2u);
        EXPECT_NEAR(m_aAppeared[1].m_fTime - fGone, c.m_fDelay, 1.01f);
        GetPlayerList() = SPlayerList();
        Run(*pVolume, 0.1f);
    }
}

TEST_F(NpcPopulationTest, AnEmptyPoolLeavesTheSlotFreeAndItFillsOnceAnNpcIsBack)
{
    AddNpcs(10, 1, 10);
    SetPlayers({{0, 0, 0}});
    CVirtualNpcSpawner* pVolume = MakeVolume(0, 2); // one slot in use for one player
    ASSERT_NE(pVolume, nullptr);
    // The walker exists but the take gives null, as a pool with none to spare would.
    m_bPoolEmpty = true;
    Run(*pVolume, 2.0f);
    // More than one try in two seconds: a failed take leaves the slot free and the volume asks
    // again.
    EXPECT_GT(m_nTakes, 1);
    EXPECT_EQ(pVolume->CountOccupied(), 0);
    EXPECT_TRUE(pVolume->m_bIdle);
    m_bPoolEmpty = false;
    // Filled within half a second, so the failed takes did not start the 120 s wait of a killed
    // walker.
    Run(*pVolume, 0.5f);
    EXPECT_EQ(pVolume->CountOccupied(), 1);
}

TEST_F(NpcPopulationTest, AThirtyPercentArmourShareGivesExactlyThirtyArmouredWalkersInEveryHundred)
{
    // Thirty percent armoured, with equal weights for the three ways of wearing it. The decks are
    // built from these numbers, so they are set first.
    ASSERT_TRUE(SetZombieArmoredFrequencies(30, 1, 1, 1));
    BuildVirtualSpawnerDecks();
    // The share is exact in each hundred, not just on average. Three rounds show that it holds
    // when the choices go on past the first hundred.
    for (int32_t nRound = 0; nRound < 3; ++nRound)
    {
        int32_t nArmoured = 0;
        for (int32_t i = 0; i < 100; ++i)
        {
            SArmourChoice Choice;
            GetArmourChoice(&Choice);
            // Variant 2 is the armoured one and must come with at least one of the two pieces.
            if (Choice.m_nVariant == 2)
            {
                ++nArmoured;
                EXPECT_TRUE(Choice.m_bArmourA || Choice.m_bArmourB);
            }
        }
        EXPECT_EQ(nArmoured, 30) << nRound;
    }
    // Clamped; refused after the level's first frame; zero weights give no armour.
    SetZombieArmoredFrequencies(150, 0, 0, 0);
    // 150 is cut to 100. Every walker would then be armoured, but with all weights at 0 there is
    // nothing to wear, and the choice falls back to -1 with no armour.
    EXPECT_EQ(GetArmouredPercent(), 100);
    SArmourChoice Choice;
    GetArmourChoice(&Choice);
    EXPECT_EQ(Choice.m_nVariant, -1);
    EXPECT_FALSE(Choice.m_bArmourA || Choice.m_bArmourB);
    CServiceRecorder Services;
    // One frame is enough to close the time for setting shares. The call then returns false,
    // reports it and leaves the 100 in place.
    m_pLevel->Frame(0.1f);
    EXPECT_FALSE(SetZombieArmoredFrequencies(20, 1, 1, 1));
    EXPECT_TRUE(Services.Reported("SetZombieArmoredFrequencies doit etre fait dans Init sans delay"));
    EXPECT_EQ(GetArmouredPercent(), 100);
}

TEST_F(NpcPopulationTest, AVolumesOwnArmourDeckIsSetOnceAndItsWalkersWearTheirArmour)
{
    AddNpcs(10, 12, 10);
    // Two players, so that all ten slots are used.
    SetPlayers({{0, 0, 0}, {0, 0, 10}});
    CVirtualNpcSpawner* pVolume = MakeVolume(0, 10);
    ASSERT_NE(pVolume, nullptr);
    CServiceRecorder Services;
    // The first message sets the volume's deck. The second is refused with a single report, so the
    // armour checked below must still be the first one's.
    pVolume->OnScriptMessage(Message(kVirtualSpawnerArmourMessage, {int32_t(pVolume->m_nId), 0, 100, 0, 1, 0}));
    pVolume->OnScriptMessage(Message(kVirtualSpawnerArmourMessage, {int32_t(pVolume->m_nId), 0, 0, 1, 0, 0}));
    EXPECT_EQ(Services.CountReports("SET_ZOMBIE_ARMORED_FREQUENCIES : 2 fois sur une instance, INTERDIT"), 1);
    Run(*pVolume, 2.0f);
    ASSERT_EQ(m_aAppeared.size(), 10u);
    for (const SAppearance& a : m_aAppeared)
    {
        // The armoured variant for all ten, each with the second piece only.
        EXPECT_EQ(a.m_nVariant, 2);
        EXPECT_EQ(m_aArmour[a.m_pNpc], std::make_pair(false, true));
    }
}

// A box laid on its side is told on screen (its distances to the edges
// would be wrong); an upright one is not.
TEST_F(NpcPopulationTest, ATiltedVolumeIsToldOnScreen)
{
    // Counts the warnings now on screen. Clearing with false leaves the texts written before it
    // readable, as the count of 1 below depends on that.
    auto Texts = []
    {
        ClearDebugText(false);
        int32_t n = 0;
        while (const char* sz = GetNextDebugText())
            n += std::strstr(sz, "ne pas coucher les virtuals de spawn") != nullptr ? 1 : 0;
        return n;
    };
    // Removes texts left from before, so that the counts concern these two volumes only.
    ClearDebugText(true);
    ASSERT_NE(Make(3, {0, 0, 0}, kVirtualNpcSpawnerType), nullptr);
    EXPECT_EQ(Texts(), 0);
    CInstance_Polygonal* pTilted = m_pLevel->AddInstance(4, {0, 0, 0});
    // A quarter turn about the x axis: the box's own upright axis comes to lie level.
    const float aafOnItsSide[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    std::memcpy(pTilted->m_aafRotation, aafOnItsSide, sizeof(aafOnItsSide));
    // Typed by hand and not through Make, because the rotation must be on the engine instance
    // before the volume is built from it.
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(4)), kVirtualNpcSpawnerType}));
    ASSERT_NE(m_pLevel->GetGame(4), nullptr);
    EXPECT_EQ(Texts(), 1);
    ClearDebugText(true);
}

TEST_F(NpcPopulationTest, AVolumeRecordReadsBackAndABadRecordIsRefusedWhole)
{
    AddNpcs(10, 4, 10);
    SetPlayers({{0, 0, 0}, {0, 0, 10}});
    CVirtualNpcSpawner* pVolume = MakeVolume(0, 3);
    ASSERT_NE(pVolume, nullptr);
    Run(*pVolume, 1.5f);
    ASSERT_EQ(pVolume->CountOccupied(), 3);
    // One slot is released before the save, so the record holds both occupied slots and one
    // waiting with a release time.
    m_aFate[m_aAppeared[0].m_pNpc] = ENpcFate::e_Killed;
    Run(*pVolume, 0.1f);
    std::vector<uint8_t> aRecord(size_t(pVolume->GetSaveSize()));
    // Four bytes in front and 16 for each of the three slots: 52.
    ASSERT_EQ(aRecord.size(), 4u + 16u * 3u);
    ASSERT_EQ(pVolume->Save(aRecord.data(), uint32_t(aRecord.size())), int32_t(aRecord.size()));
    const std::vector<SSpawnSlot> aBefore = pVolume->m_aSlots;
    // Emptied, so that what is compared below can only come from the record.
    pVolume->m_aSlots.assign(3, SSpawnSlot());
    ASSERT_EQ(pVolume->Restore(aRecord.data(), uint32_t(aRecord.size())), int32_t(aRecord.size()));
    for (size_t i = 0; i < aBefore.size(); ++i)
    {
        EXPECT_EQ(pVolume->m_aSlots[i].m_pNpc, aBefore[i].m_pNpc);
        EXPECT_EQ(pVolume->m_aSlots[i].m_nState, aBefore[i].m_nState);
        EXPECT_EQ(pVolume->m_aSlots[i].m_fReleaseTime, aBefore[i].m_fReleaseTime);
    }
    const float fNan = std::nanf("");
    // Slots start at byte 4. The rows put 7 in the last word of the first slot and all ones in
    // that of the second, name an instance index that nothing occupies, and put a NaN in a float.
    // The NaN is written below, so its value here is only a placeholder.
    const struct
    {
        size_t m_nOffset;
        uint32_t m_nValue;
    } aBad[] = {{4 + 12, 7}, {4 + 16 + 12, 0xFFFFFFFFu}, {4, 0x01000000u | 250u}, {8, 0}};
    for (const auto& b : aBad)
    {
        std::vector<uint8_t> aBroken = aRecord;
        uint32_t n = b.m_nValue;
        if (b.m_nOffset == 8)
            std::memcpy(&n, &fNan, 4);
        std::memcpy(&aBroken[b.m_nOffset], &n, 4);
        // Emptied before each try. The other slots of the broken record are good, so a count of 0
        // afterwards shows that none of them was taken over before the bad one was found.
        pVolume->m_aSlots.assign(3, SSpawnSlot());
        EXPECT_EQ(pVolume->Restore(aBroken.data(), uint32_t(aBroken.size())), 0) << b.m_nOffset;
        EXPECT_EQ(pVolume->CountOccupied(), 0);
    }
    // One byte short of the three slots is refused as well.
    EXPECT_EQ(pVolume->Restore(aRecord.data(), uint32_t(aRecord.size() - 1)), 0);
    // A level save hands over the rest of its buffer: the record is its first bytes.
    std::vector<uint8_t> aLonger = aRecord;
    // The 64 bytes after the record are filled with a value that is not zero. The restore must
    // return 52, the size it used, and not the 116 it was given.
    aLonger.resize(aRecord.size() + 64, 0xEE);
    pVolume->m_aSlots.assign(3, SSpawnSlot());
    EXPECT_EQ(pVolume->Restore(aLonger.data(), uint32_t(aLonger.size())), int32_t(aRecord.size()));
    EXPECT_EQ(pVolume->m_aSlots[0].m_pNpc, aBefore[0].m_pNpc);
}

// ---- Waves ----

TEST_F(NpcPopulationTest, TheSortWalkTakesTheLastSortTheDrawFallsIn)
{
    // With 3 and 2 remaining, draw 1 is below both, so the later sort 1 wins. Draw 2 is below the
    // 3 only and gives sort 0; draw 4 is past those 3 and falls in sort 1. Sorts with nothing left
    // are passed over, and when all are empty the answer is -1.
    const struct
    {
        int32_t m_anRemaining[kWaveSorts];
        int32_t m_nDraw;
        int32_t m_nSort;
    } aCases[] = {{{3, 2, 0, 0, 0, 0}, 1, 1}, {{3, 2, 0, 0, 0, 0}, 2, 0}, {{3, 2, 0, 0, 0, 0}, 4, 1},
                  {{0, 0, 0, 0, 1, 0}, 0, 4},  {{2, 0, 0, 0, 1, 0}, 2, 4}, {{0, 0, 0, 0, 0, 0}, 0, -1}};
    for (const auto& c : aCases)
        EXPECT_EQ(CVirtualNpcWave::ChooseSort(c.m_anRemaining, c.m_nDraw), c.m_nSort) << c.m_nDraw;
}

TEST_F(NpcPopulationTest, AWaveOfTwoWalkersAndABomberSendsThreeAndFinishes)
{
    // Kind 10 are the walkers and kind 15 the bombers, each with more in the pool than the wave
    // needs.
    AddNpcs(10, 4, 10);
    AddNpcs(20, 2, 15);
    SetPlayers({{0, 0, 0}});
    auto* pWave = dynamic_cast<CVirtualNpcWave*>(
        Make(0, {0, 0, 0}, kVirtualNpcWaveType, {{1000, 0, 0}, {1200, 0, 0}}));
    ASSERT_NE(pWave, nullptr);
    // After the id come the start quest, -1 for none, and the targets of the six sorts: two of
    // sort 0 and one of sort 4, three NPCs in all.
    pWave->OnScriptMessage(Message(kWaveSetupMessage, {int32_t(pWave->m_nId), -1, 2, 0, 0, 0, 1, 0}));
    // No quest starts this wave, so the test does.
    pWave->Start();
    EXPECT_EQ(pWave->m_nState, e_WaveSending);
    Run(*pWave, 1.9f);
    EXPECT_TRUE(m_aAppeared.empty());
    // Reaches 3.0 s. The first comes after 2 s and the next ones 0.3 s apart, which leaves time
    // for all three.
    Run(*pWave, 1.1f);
    ASSERT_EQ(m_aAppeared.size(), 3u);
    EXPECT_EQ(pWave->m_nState, e_WaveFinished);
    int32_t nWalkers = 0, nBombers = 0;
    for (const SAppearance& a : m_aAppeared)
    {
        // There is one player, so each NPC must have been given that one as its target.
        EXPECT_EQ(m_aTarget[a.m_pNpc], GetPlayerList().m_apPlayers[0]);
        if (a.m_pNpc->GetKind() == 10)
        {
            ++nWalkers;
            // Either plain variant will do. The armoured one is 2, and both armour pieces must
            // have been set to off.
            EXPECT_TRUE(a.m_nVariant == 0 || a.m_nVariant == 1);
            EXPECT_EQ(m_aArmour[a.m_pNpc], std::make_pair(false, false));
            EXPECT_EQ(m_aAlerts[a.m_pNpc], 1) << "a walker is told to run once";
        }
        else
        {
            ++nBombers;
            EXPECT_EQ(m_aAlerts.count(a.m_pNpc), 0u) << "the bomber is not a walker";
        }
    }
    EXPECT_EQ(nWalkers, 2);
    EXPECT_EQ(nBombers, 1);
}

TEST_F(NpcPopulationTest, AWaveSpeedsDownAfterTenAndTwentyAndWaitsWhileItsPointIsInView)
{
    AddNpcs(10, 25, 10);
    SetPlayers({{0, 0, 0}});
    auto* pWave = dynamic_cast<CVirtualNpcWave*>(Make(0, {0, 0, 0}, kVirtualNpcWaveType, {{1000, 0, 0}}));
    ASSERT_NE(pWave, nullptr);
    // 22 of one sort, just enough to have a gap after the twentieth.
    pWave->OnScriptMessage(Message(kWaveSetupMessage, {int32_t(pWave->m_nId), -1, 22, 0, 0, 0, 0, 0}));
    m_bInView = true;
    pWave->Start();
    // Longer than the 2 s before a first NPC, so it is the view that holds the wave back.
    Run(*pWave, 3.0f);
    EXPECT_TRUE(m_aAppeared.empty());
    m_bInView = false;
    // Nine gaps of 0.3 s, ten of 2 s and two of 3 s take about 28.7 s, well within 40. The finer
    // step allows the gaps to be checked to one frame of 0.05 s.
    Run(*pWave, 40.0f, 0.05f);
    ASSERT_EQ(m_aAppeared.size(), 22u);
    EXPECT_NEAR(m_aAppeared[1].m_fTime - m_aAppeared[0].m_fTime, 0.3f, 0.051f);
    // From the tenth to the eleventh NPC, the first gap of the slower pace.
    EXPECT_NEAR(m_aAppeared[10].m_fTime - m_aAppeared[9].m_fTime, 2.0f, 0.051f);
    EXPECT_NEAR(m_aAppeared[21].m_fTime - m_aAppeared[20].m_fTime, 3.0f, 0.051f);
}

TEST_F(NpcPopulationTest, ABrokenWaveIsReportedAndFinishedWithoutEndingTheGame)
{
    // Created before the messages, because the faults are reported while the setup is handled.
    CServiceRecorder Services;
    auto* pBare = dynamic_cast<CVirtualNpcWave*>(Make(0, {0, 0, 0}, kVirtualNpcWaveType));
    auto* pBadQuest = dynamic_cast<CVirtualNpcWave*>(Make(1, {0, 0, 0}, kVirtualNpcWaveType, {{10, 0, 0}}));
    ASSERT_TRUE(pBare && pBadQuest);
    // This wave has no polyline and the next one a start quest of 300. Both are finished by the
    // setup itself, so they never wait for a quest or send anything.
    pBare->OnScriptMessage(Message(kWaveSetupMessage, {int32_t(pBare->m_nId), -1, 1, 0, 0, 0, 0, 0}));
    pBadQuest->OnScriptMessage(Message(kWaveSetupMessage, {int32_t(pBadQuest->m_nId), 300, 1, 0, 0, 0, 0, 60}));
    // The reports give the instance id in hexadecimal: 1000000 is index 0 and 1000001 index 1.
    EXPECT_TRUE(Services.Reported("INSTANCE_VIRTUAL_NPC_WAVE 1000000, pas de polyline"));
    EXPECT_TRUE(Services.Reported("INSTANCE_VIRTUAL_NPC_WAVE 1000001, Quest startId invalide : 300"));
    EXPECT_EQ(pBare->m_nState, e_WaveFinished);
    EXPECT_EQ(pBadQuest->m_nState, e_WaveFinished);
    // A target outside 0..49 is reported and kept.
    auto* pWave = dynamic_cast<CVirtualNpcWave*>(Make(2, {0, 0, 0}, kVirtualNpcWaveType, {{10, 0, 0}}));
    pWave->OnScriptMessage(Message(kWaveSetupMessage, {int32_t(pWave->m_nId), 5, 0, 0, 0, 0, 0, 60}));
    EXPECT_TRUE(Services.Reported("spawn zombie valeur incorrecte : 60. Doit se situer entre 0 et 50"));
    // The number is reported but not cut down, and the rest of the setup is still accepted.
    EXPECT_EQ(pWave->m_anTargets[5], 60);
    EXPECT_EQ(pWave->m_nStartQuest, 5);
}

TEST_F(NpcPopulationTest, AWaveRecordReadsBackAndABadRecordIsRefusedWhole)
{
    auto* pWave = dynamic_cast<CVirtualNpcWave*>(Make(0, {0, 0, 0}, kVirtualNpcWaveType, {{10, 0, 0}}));
    ASSERT_NE(pWave, nullptr);
    // The progress is written straight into the fields, with the total equal to the sum of the
    // counts: 3 + 1 = 4.
    pWave->m_nState = e_WaveSending;
    pWave->m_anSent[0] = 3;
    pWave->m_anSent[4] = 1;
    pWave->m_nSentTotal = 4;
    pWave->m_fTimer = 0.25f;
    uint8_t aRecord[kWaveSaveSize];
    ASSERT_EQ(pWave->Save(aRecord, sizeof(aRecord)), kWaveSaveSize);
    // Sets the wave back to waiting, so the values checked below must come from the record.
    pWave->Init();
    // The level record hands over the rest of its buffer.
    uint8_t aLevelBuffer[kWaveSaveSize + 40] = {};
    std::memcpy(aLevelBuffer, aRecord, sizeof(aRecord));
    ASSERT_EQ(pWave->Restore(aLevelBuffer, sizeof(aLevelBuffer)), kWaveSaveSize);
    EXPECT_EQ(pWave->m_nState, e_WaveSending);
    EXPECT_EQ(pWave->m_nSentTotal, 4);
    EXPECT_EQ(pWave->m_anSent[0], 3);
    EXPECT_EQ(pWave->m_anSent[4], 1);
    EXPECT_FLOAT_EQ(pWave->m_fTimer, 0.25f);
    // Each row changes a single byte of the good record. The wave is set back before each try and
    // must still be waiting afterwards, so a refused record leaves its state untouched.
    const struct
    {
        size_t m_nOffset;
        uint8_t m_nValue;
    } aBad[] = {{0, 3}, {4, 9}, {11, 0x7F}, {13, 5}};
    for (const auto& b : aBad)
    {
        uint8_t aBroken[kWaveSaveSize];
        std::memcpy(aBroken, aRecord, sizeof(aBroken));
        aBroken[b.m_nOffset] = b.m_nValue;
        pWave->Init();
        EXPECT_EQ(pWave->Restore(aBroken, sizeof(aBroken)), 0) << b.m_nOffset;
        EXPECT_EQ(pWave->m_nState, e_WaveWaiting);
    }
}

// ---- Tainted meals ----

TEST_F(NpcPopulationTest, EatingSoundsComeFasterWithMoreEatersAndNotWithoutThem)
{
    // Indexed by the number of eaters: 3 s for one or two, half a second less for each one more,
    // and never under 1 s from six on. With none there is no interval.
    const float afInterval[] = {0.0f, 3.0f, 3.0f, 2.5f, 2.0f, 1.5f, 1.0f, 1.0f};
    for (int32_t n = 0; n < 8; ++n)
        EXPECT_FLOAT_EQ(CTaintedMeal::EatSoundInterval(n), afInterval[n]) << n;
    auto* pMeal = dynamic_cast<CTaintedMeal*>(Make(0, {300, 0, 300}, kTaintedMealType));
    ASSERT_NE(pMeal, nullptr);
    // Without a polyline the meal stays where it was placed.
    EXPECT_FLOAT_EQ(pMeal->m_vPosition.x, 300.0f);
    EXPECT_FLOAT_EQ(pMeal->m_vPosition.z, 300.0f);
    // Four eaters: a sound every 2 s (the timer goes back to 0 each time).
    int32_t nSounds = 0;
    // 6.1 s at one sound every 2 s gives three. The extra step keeps rounding in the timer's sum
    // from losing the last one.
    for (int32_t i = 0; i < 61; ++i)
    {
        for (int32_t e = 0; e < 4; ++e)
            pMeal->AddEater();
        const float fBefore = pMeal->m_fEatSoundTimer;
        pMeal->UpdateEatSounds(0.1f);
        // A sound leaves no other trace here: the timer going down is the sign of it.
        nSounds += pMeal->m_fEatSoundTimer < fBefore ? 1 : 0;
        // The eaters are counted anew each frame. Left to add up, they would reach eight on the
        // second pass and shorten the interval to 1 s.
        pMeal->m_nEaters = 0;
    }
    EXPECT_EQ(nSounds, 3);
    const float fKept = pMeal->m_fEatSoundTimer;
    // Without eaters the timer stands still; it neither runs on nor goes back to 0.
    pMeal->UpdateEatSounds(0.1f);
    EXPECT_FLOAT_EQ(pMeal->m_fEatSoundTimer, fKept);
}

// In view, a meal draws the large stain under the carcass and its three small
// stains each frame; out of view, or while its quest hides it, none.
TEST_F(NpcPopulationTest, AMealInViewDrawsItsStainsEachFrame)
{
    std::vector<std::pair<SMealStain, uint32_t>> aDrawn;
    STaintedMealHooks& h = GetTaintedMealHooks();
    // The stain is copied into the list, so later changes to the meal do not alter what was
    // recorded.
    h.m_fnDrawStain = [&](const SMealStain& s, uint32_t c) { aDrawn.push_back({s, c}); };
    // Answers yes only for a radius of 150, so a meal that asked with another size would draw
    // nothing and fail below.
    h.m_fnSphereInView = [this](const SVector3&, float p_fRadius) { return m_bInView && p_fRadius == 150.0f; };
    auto* pMeal = dynamic_cast<CTaintedMeal*>(Make(0, {300, 10, -200}, kTaintedMealType));
    ASSERT_NE(pMeal, nullptr);
    const std::vector<int32_t> aTextures(std::begin(kTaintedMealStainTextures), std::end(kTaintedMealStainTextures));
    for (const SMealStain& s : pMeal->m_aStains)
    {
        // The meal is at z -200, so adding 200 gives the distance from it. The small stains lie
        // less than 50 units away.
        const float dx = s.m_vPosition.x - 300.0f, dz = s.m_vPosition.z + 200.0f;
        EXPECT_LT(dx * dx + dz * dz, 50.0f * 50.0f);
        EXPECT_FLOAT_EQ(s.m_vPosition.y, pMeal->m_vPosition.y);
        // Only the level part of the direction has length 1. With y at -1 the whole vector is
        // longer, so it must not be taken for a unit vector.
        EXPECT_NEAR(s.m_vDirection.x * s.m_vDirection.x + s.m_vDirection.z * s.m_vDirection.z, 1.0f, 1e-4f);
        EXPECT_FLOAT_EQ(s.m_vDirection.y, -1.0f);
        EXPECT_NE(std::find(aTextures.begin(), aTextures.end(), s.m_nTexture), aTextures.end()) << s.m_nTexture;
        EXPECT_TRUE(s.m_fSize >= 50.0f && s.m_fSize < 90.0f) << s.m_fSize;
    }

    m_bInView = false;
    m_pLevel->Frame(0.1f);
    pMeal->LateUpdate();
    EXPECT_TRUE(aDrawn.empty());

    m_bInView = true;
    pMeal->LateUpdate();
    // The large stain and the three small ones. The large one comes first, which is why the small
    // ones are read from index 1 on.
    ASSERT_EQ(aDrawn.size(), 4u);
    const SMealStain& Large = aDrawn[0].first;
    EXPECT_EQ(Large.m_nTexture, kTaintedMealLargeStainTexture);
    EXPECT_FLOAT_EQ(Large.m_fSize, 80.0f);
    EXPECT_FLOAT_EQ(Large.m_fAngle, pMeal->m_fStainAngle);
    EXPECT_FLOAT_EQ(Large.m_vPosition.x, pMeal->m_vPosition.x);
    EXPECT_FLOAT_EQ(Large.m_vDirection.y, -0.9f);
    EXPECT_FLOAT_EQ(Large.m_vDirection.z, 0.2f);
    for (int32_t i = 0; i < kTaintedMealStains; ++i)
    {
        EXPECT_EQ(aDrawn[size_t(i) + 1].first.m_nTexture, pMeal->m_aStains[i].m_nTexture);
        EXPECT_FLOAT_EQ(aDrawn[size_t(i) + 1].first.m_fSize, pMeal->m_aStains[i].m_fSize);
        EXPECT_EQ(aDrawn[size_t(i) + 1].first.m_bFlag, pMeal->m_aStains[i].m_bFlag);
        EXPECT_FLOAT_EQ(aDrawn[size_t(i) + 1].first.m_fAngle, 0.0f);
    }
    for (const auto& [s, c] : aDrawn)
        EXPECT_EQ(c, 0xFF808080u);

    // While the meal is shown, both flags asked for come back unchanged.
    EXPECT_EQ(pMeal->VisualFlags(kVisualEvaluatePose | kVisualSubmit), kVisualEvaluatePose | kVisualSubmit);

    // Shown only after a quest that is not done: no stains, and the carcass
    // is not submitted for drawing (its pose is still evaluated).
    aDrawn.clear();
    pMeal->m_nShowAfterQuest = 3;
    pMeal->LateUpdate();
    EXPECT_TRUE(aDrawn.empty());
    EXPECT_EQ(pMeal->VisualFlags(kVisualEvaluatePose | kVisualSubmit), kVisualEvaluatePose);
}

// The carcass marks its pixels for the stains to leave alone: its semantic 8
// (the stencil value the model techniques write) is the word 2, read by the
// drawing as an integer, not the bits of a float.
TEST_F(NpcPopulationTest, AMealMarksItsModelsStencilValueAsTheWordTwo)
{
    RegisterGameSemantics();
    // The level pool is a global. It is set aside and emptied here, so that the one made next is
    // this test's own and can be deleted at the end before the old one is put back.
    SarvelEngine::CMixedAllocator* pSavedPool = SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = nullptr;
    ASSERT_TRUE(SarvelEngine::CreateLevelPool(64 * 1024));
    SarvelEngine::SetSemanticListProviders(&GetInstanceSemanticList, nullptr, nullptr);
    // The table must exist before the meal is made, since the value read below is recorded while
    // the meal is being built.
    CreateMaterialOverrideTable(8);
    auto* pMeal = dynamic_cast<CTaintedMeal*>(Make(2, {0, 0, 0}, kTaintedMealType));
    ASSERT_NE(pMeal, nullptr);
    const void* pValue = SarvelEngine::GetInstanceSemanticValue(8, static_cast<int32_t>(pMeal->GetIndex()));
    ASSERT_NE(pValue, nullptr);
    // Read as an integer on purpose: the bits of a float 2.0 would give 1073741824 here.
    int32_t nStencil = 0;
    std::memcpy(&nStencil, pValue, sizeof(nStencil));
    EXPECT_EQ(nStencil, 2);
    // Undone in reverse order: the table goes while the pool still exists, and the pool last.
    DestroyMaterialOverrideTable();
    SarvelEngine::SetSemanticListProviders(nullptr, nullptr, nullptr);
    delete SarvelEngine::g_pLevelPool;
    SarvelEngine::g_pLevelPool = pSavedPool;
}

TEST_F(NpcPopulationTest, AVolumesWalkersNearItsMealAreCountedAsEaters)
{
    AddNpcs(10, 4, 10);
    // Two players, so that all three slots are filled.
    SetPlayers({{0, 0, 0}, {0, 0, 10}});
    // Inside the volume's box, which reaches 200 units from the origin on each side, and made
    // before the volume looks for it.
    auto* pMeal = dynamic_cast<CTaintedMeal*>(Make(1, {20, 0, 20}, kTaintedMealType));
    CVirtualNpcSpawner* pVolume = MakeVolume(0, 3);
    ASSERT_TRUE(pMeal && pVolume);
    // At level load the volume takes the meal lying in its box.
    pVolume->OnLevelLoaded();
    ASSERT_EQ(pVolume->GetTaintedMeal(), pMeal);
    Run(*pVolume, 1.5f);
    ASSERT_EQ(pVolume->CountOccupied(), 3);
    // The fake appearance does not move an NPC, so the places are set by hand. From the meal at
    // (20, 20) the second walker is about 113 units away and the third about 122, and both count;
    // the first is thousands of units off.
    m_aAppeared[0].m_pNpc->m_vPosition = {5000, 0, 0};
    m_aAppeared[1].m_pNpc->m_vPosition = {100, 0, 100};
    m_aAppeared[2].m_pNpc->m_vPosition = {-100, 0, 0};
    // The frames run above may already have added eaters; the count must come from the one call
    // below.
    pMeal->m_nEaters = 0;
    pVolume->CountMealEaters();
    EXPECT_EQ(pMeal->m_nEaters, 2);
}
