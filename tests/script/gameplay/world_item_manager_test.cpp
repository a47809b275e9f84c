// The world-item manager on a host and a client in one process (two network
// contexts joined by loopback), on the pathfinding test level's ground, with
// the shipped item catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "network/network_instance.h"
#include "network/object_manager.h"
#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_session_queries.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/network_loopback.h"

using Network::CScopedContext;

namespace
{

// A player character as the world items see it: a game instance of the world
// table that receives instance messages.
class CTestPicker : public CVantorInstance, public CNetworkInstance
{
  public:
    // Host and client each build a picker with the same id, the one a pick-up request names, so
    // either machine can deliver the gift to its own copy.
    explicit CTestPicker(uint32_t p_nId) { m_nId = p_nId; }
    const uint16_t* GetGameClassCode() override { return &m_nCode; }
    // Keeps only e_WorldItemGiven messages whose payload unpacks, as pairs of item type and count;
    // one crowbar arrives as {m_nCrowbar, 1}. Other messages pass without a trace, so a test may
    // compare the whole vector.
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
    {
        SNetMsgIntIntByteInt Given;
        if (p_nType == e_WorldItemGiven && p_pData && Given.Unpack(p_pData, uint32_t(p_nSize)))
            m_aGiven.push_back({Given.m_nA, Given.m_nB});
    }
    uint16_t m_nCode = 1;
    std::vector<std::pair<int32_t, int32_t>> m_aGiven;
};

// Answers the manager's questions about the level from two plain fields. m_bLocked starts false,
// and the restore test sets it to make a client hold back shared adds. One object serves both
// machines, so a change is seen by host and client alike.
class CLockedSession : public ILevelSessionQueries
{
  public:
    int32_t GetPlayerCount() override { return m_nPlayers; }
    bool IsCheckpointLocked() override { return m_bLocked; }
    bool GetFirstPlayerRotation(float r[3][3]) override
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = i == j ? 1.0f : 0.0f;
        return true;
    }
    bool HasPlayerFlag(int32_t, uint32_t) override { return false; }
    int32_t GetViewMode() override { return 0; }
    bool IsBrankelDifficulty() override { return false; }
    bool m_bLocked = false;
    int32_t m_nPlayers = 2;
};

// Stands in for the renderer: m_bInView and m_fRain are inputs a test sets, m_aFlames is the
// output it reads. The drawing calls that no test examines do nothing.
class CViewPresenter : public IWorldItemPresenter
{
  public:
    bool DrawItem(const SWorldItem&) override { return true; }
    void ShowIndicator(const SVector3&) override {}
    void DrawTorch(const SWorldItem&, const SVector3&, bool, float) override {}
    void ReleaseLight(const SWorldItem&) override {}
    float GetNightFactor() override { return 0.0f; }
    // The answer is the same for every sphere, whatever its position, so a test puts all items in
    // view or out of view with one flag.
    bool IsSphereInMainView(const SVector3&, float) override { return m_bInView; }
    float GetRainAmount() override { return m_fRain; }
    // Appends the item's network id and the flame's position. Nothing here empties the list, so a
    // test that renders more than once clears it between passes.
    void DrawItemFlames(const SWorldItem& p_rItem, const SVector3& p_rAt) override
    {
        m_aFlames.push_back({p_rItem.m_nNetworkId, p_rAt});
    }
    bool m_bInView = false;
    float m_fRain = 0.0f;
    std::vector<std::pair<int32_t, SVector3>> m_aFlames;
};

class WorldItemsTest : public ::testing::Test
{
  protected:
    // The order matters: the data root comes before the files read from it, the catalogue before
    // the item lookups, the world's instance table before the picker that is entered in it, and
    // the network contexts before the objects created inside them.
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        InitWorldItemTorchType();
        // Copied only after InitWorldItemTorchType has filled the global; before that call it
        // holds no usable item index.
        m_nTorch = g_nWorldItemTorchType;
        m_nCrowbar = g_pObjectDescriptorManager->FindByName("CROWBAR");
        ASSERT_GE(m_nTorch, 0);
        ASSERT_GE(m_nCrowbar, 0);
        InitCollision(kCollisionGatheredCells);
        m_pWorld = std::make_unique<CVantorWorld>("Levels/PathTest/PathTest");
        ASSERT_FALSE(m_pWorld->m_aFaces.empty());
        m_pWorld->AllocateInstanceTable(16);
        m_pClock = std::make_unique<CGameClock>(0, 0, 16, CGameClock::DEFAULT_BLOCK_CLASSES);
        SetLevelSessionQueries(&m_Session);
        m_pNet = std::make_unique<CNetLoopback>();
        // Both machines create the same objects in the same order.
        {
            // The scope makes the host's context the current one while its objects are built, so
            // they belong to the host. The client's objects get the same treatment below with the
            // other context.
            CScopedContext Scope(&m_pNet->m_Host);
            m_pHost = std::make_unique<CWorldItemManager>(false);
            m_pHostPicker = std::make_unique<CTestPicker>(0x01000003);
        }
        {
            CScopedContext Scope(&m_pNet->m_Client);
            m_pClient = std::make_unique<CWorldItemManager>(false);
            m_pClientPicker = std::make_unique<CTestPicker>(0x01000003);
        }
        // Both machines share this one world, and only the host's picker is entered in its table.
        // The client's picker is known to its network context alone.
        m_pWorld->SetInstance(m_pHostPicker.get());
        // Only the host gets a presenter, so view checks and flames are observed on the host's
        // manager.
        m_pHost->SetPresenter(&m_Presenter);
    }
    void TearDown() override
    {
        // The world outlives the picker by several lines, so its table entry is cleared first and
        // never points at a destroyed object.
        m_pWorld->m_apInstances[m_pHostPicker->GetIndex()] = nullptr;
        {
            // Objects are destroyed under the context they were created in, and in reverse order:
            // the picker before the manager, the client before the host.
            CScopedContext Scope(&m_pNet->m_Client);
            m_pClientPicker.reset();
            m_pClient.reset();
        }
        {
            CScopedContext Scope(&m_pNet->m_Host);
            m_pHostPicker.reset();
            m_pHost.reset();
        }
        // The loopback owns both contexts, so it goes only after all four objects registered in
        // them are gone.
        m_pNet.reset();
        SetLevelSessionQueries(nullptr);
        m_pWorld.reset();
        m_pClock.reset();
        ReleaseTextDataFiles();
        // The item index came from the catalogue just released. A negative value keeps it from
        // being taken for a valid one, and the next SetUp looks it up again.
        g_nWorldItemTorchType = -2;
        SetDataRoot(nullptr);
    }
    // Drops as the host does, under its context. The client learns of the item only when the test
    // steps the loopback afterwards.
    void HostDrop(int32_t p_nItem, const SVector3& p_rAt, int32_t p_nCount)
    {
        CScopedContext Scope(&m_pNet->m_Host);
        m_pHost->DropItem(p_nItem, p_rAt, p_nCount, false, true);
    }
    // Sets the frame's length and moves the game time by the same amount before the update, so
    // that step and total agree. Only the host is updated; the client follows through messages.
    void HostUpdate(float p_fStep)
    {
        m_pClock->m_fTimeStep = p_fStep;
        m_pClock->m_fGameTime += p_fStep;
        CScopedContext Scope(&m_pNet->m_Host);
        m_pHost->Update();
    }
    // Translates a network id into a table slot, or -1 when the manager holds no such item. The
    // two numbers differ once slots are reused: after a replacement, id 128 can sit in slot 5.
    int32_t Slot(CWorldItemManager& p_rManager, int32_t p_nId)
    {
        int32_t nSlot = -1;
        return p_rManager.FindItem(p_nId, &nSlot) ? nSlot : -1;
    }

    int32_t m_nTorch = -1;
    int32_t m_nCrowbar = -1;
    std::unique_ptr<CVantorWorld> m_pWorld;
    std::unique_ptr<CGameClock> m_pClock;
    // The session and the presenter are plain members because global state and the manager hold
    // pointers to them; they must outlive both managers.
    CLockedSession m_Session;
    CViewPresenter m_Presenter;
    std::unique_ptr<CNetLoopback> m_pNet;
    std::unique_ptr<CWorldItemManager> m_pHost, m_pClient;
    std::unique_ptr<CTestPicker> m_pHostPicker, m_pClientPicker;
};

} // namespace

TEST_F(WorldItemsTest, DropsReachTheClientWithTheSameIdsAndPickupsReachBothSides)
{
    HostDrop(m_nTorch, {100, 50, -500}, 3);
    HostDrop(m_nCrowbar, {-300, 200, -700}, 1);
    m_pNet->Step();
    for (CWorldItemManager* p : {m_pHost.get(), m_pClient.get()})
    {
        // On an empty table ids and slots run together: the torch is id 0 in slot 0, the crowbar
        // id 1 in slot 1, on both machines.
        ASSERT_EQ(Slot(*p, 0), 0);
        ASSERT_EQ(Slot(*p, 1), 1);
        EXPECT_EQ(p->GetItem(0).m_nType, m_nTorch);
        EXPECT_EQ(p->GetItem(1).m_nType, m_nCrowbar);
        EXPECT_FLOAT_EQ(p->GetItem(1).m_vPosition.y, 0.0f); // dropped onto the ground
        // The position lies on the ground while the centre is raised by the item's own drop
        // height, so the two y values are checked apart.
        EXPECT_FLOAT_EQ(p->GetItem(1).m_vCentre.y, GetDropHeight(m_nCrowbar));
        EXPECT_EQ(p->GetCellHead(0), 1); // newest first in the cell's list
        EXPECT_EQ(p->GetItem(1).m_nNext, 0);
    }
    EXPECT_EQ(m_pHost->GetNextNetworkId(), 2);

    // The client asks; the host gives the item to the picker and removes it
    // on both machines.
    EXPECT_EQ(m_pClient->FindNearestPickup({-250, 0, -700}, nullptr), 1);
    {
        CScopedContext Scope(&m_pNet->m_Client);
        m_pClient->RequestPickUp(1, 0x01000003);
    }
    // The request has to reach the host and its results have to come back, so this takes more
    // steps than the one-way trip of a drop.
    m_pNet->Steps(3);
    const std::vector<std::pair<int32_t, int32_t>> aGiven = {{m_nCrowbar, 1}};
    EXPECT_EQ(m_pHostPicker->m_aGiven, aGiven);
    EXPECT_EQ(m_pClientPicker->m_aGiven, aGiven);
    EXPECT_EQ(Slot(*m_pHost, 1), -1);
    EXPECT_EQ(Slot(*m_pClient, 1), -1);
    // The cell's list was 1 -> 0. Taking out the head must leave the torch as the new head, not an
    // empty cell.
    EXPECT_EQ(m_pClient->GetCellHead(0), 0);

    // Drops are for the level's start only.
    m_pClock->m_fGameTime = 6.0f;
    HostDrop(m_nCrowbar, {0, 0, 0}, 1);
    // The counter staying at 2 shows that a refused drop uses up no id.
    EXPECT_EQ(m_pHost->GetNextNetworkId(), 2);
}

TEST_F(WorldItemsTest, ATorchBurnsDownOneCountPerSecondAndIsRemovedEverywhere)
{
    HostDrop(m_nTorch, {100, 0, -500}, 3);
    m_pNet->Step();
    // The time left starts just under the count: 3 - 0.999 = 2.001. The count behaves like this
    // time rounded up, so 2.001 still stands for 3 and the first whole step down comes after
    // little more than a millisecond.
    EXPECT_FLOAT_EQ(m_pHost->GetItem(0).m_fRemaining, 3.0f - 0.999f);
    m_Presenter.m_bInView = true; // burning out removes it in view or not
    std::vector<int32_t> anCounts;
    // Three updates are enough; the bound of four only stops the loop from running on if the torch
    // never burns out.
    for (int i = 0; i < 4 && Slot(*m_pHost, 0) == 0; ++i)
    {
        HostUpdate(0.75f);
        // Read by slot, not by id, because the last pass reads the count after the item has been
        // removed. The slot still shows 0 then.
        anCounts.push_back(m_pHost->GetItem(0).m_nCount);
    }
    // 2.001 -> 1.251 (2), 0.501 (1), -0.249 (0, removed in that frame).
    EXPECT_EQ(anCounts, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(Slot(*m_pHost, 0), -1);
    // The host has removed the torch but its message is not yet delivered, so the client keeps the
    // item until the next step.
    EXPECT_EQ(Slot(*m_pClient, 0), 0);
    m_pNet->Step();
    EXPECT_EQ(Slot(*m_pClient, 0), -1);
}

TEST_F(WorldItemsTest, AnItemWhoseLifetimeRanOutStaysWhileInView)
{
    HostDrop(m_nCrowbar, {0, 0, -500}, 1);
    SWorldItemStateMsg State;
    State.m_nNetworkId = 0;
    State.m_fLifetime = 0.5f;
    {
        CScopedContext Scope(&m_pNet->m_Host);
        // The state message addresses the crowbar by its network id and shortens its lifetime to
        // 0.5 seconds, which a single update can then exceed.
        SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemState, &State);
    }
    m_Presenter.m_bInView = true;
    // One second passes against a lifetime of 0.5, so the item is overdue but visible.
    HostUpdate(1.0f);
    EXPECT_EQ(Slot(*m_pHost, 0), 0);
    m_Presenter.m_bInView = false;
    // The lifetime ran out in the previous update. This short step shows that an overdue item is
    // looked at again and goes as soon as it is out of view.
    HostUpdate(0.1f);
    EXPECT_EQ(Slot(*m_pHost, 0), -1);
}

TEST_F(WorldItemsTest, TheSaveBlockRestoresEveryItemIntoItsSlot)
{
    HostDrop(m_nTorch, {100, 0, -500}, 3);
    HostDrop(m_nCrowbar, {-300, 0, -700}, 1);
    HostDrop(m_nCrowbar, {-400, 0, -700}, 1);
    {
        CScopedContext Scope(&m_pNet->m_Host);
        SNetMsgInt32 Remove;
        Remove.m_nValue = 1; // slot 1 becomes free
        // The gap between slots 0 and 2 is what tells a restore by slot from one that packs the
        // items together.
        SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemRemove, &Remove);
    }
    // 128 records of 68 bytes make 8704, and 4 more bytes make 8708.
    ASSERT_EQ(m_pHost->GetSaveSize(), 8708);
    std::vector<uint8_t> aBlock(8708);
    ASSERT_EQ(m_pHost->Save(aBlock.data(), uint32_t(aBlock.size())), 8708);

    // A context of its own keeps the restored managers off the loopback. It is declared before the
    // scope and the managers, so it is destroyed after them.
    Network::CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CWorldItemManager Restored(false);
    EXPECT_EQ(Restored.GetSaveSize(), 8708);
    CWorldItemManager TowerDefence(true);
    // The larger table has the same layout: 512 * 68 + 4 = 34820.
    EXPECT_EQ(TowerDefence.GetSaveSize(), 34820);
    ASSERT_EQ(Restored.Restore(aBlock.data(), uint32_t(aBlock.size())), 8708);
    // Ids 0, 1 and 2 were handed out before the save, so the next one must be 3, or a new item
    // could share an id with a restored one.
    EXPECT_EQ(Restored.GetNextNetworkId(), 3);
    for (int32_t nSlot : {0, 2})
    {
        const SWorldItem& a = m_pHost->GetItem(nSlot);
        const SWorldItem& b = Restored.GetItem(nSlot);
        SCOPED_TRACE(nSlot);
        EXPECT_EQ(b.m_nType, a.m_nType);
        EXPECT_EQ(b.m_nNetworkId, a.m_nNetworkId);
        EXPECT_EQ(b.m_nCount, a.m_nCount);
        EXPECT_EQ(b.m_bIndicated, a.m_bIndicated);
        EXPECT_EQ(b.m_fLifetime, a.m_fLifetime);
        EXPECT_EQ(b.m_vPosition.x, a.m_vPosition.x);
        EXPECT_EQ(b.m_vCentre.y, a.m_vCentre.y);
        // The orientation may differ by rounding, so it gets a tolerance; the fields above must
        // come back exactly.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(b.m_aafOrientation[i][j], a.m_aafOrientation[i][j], 1e-5f);
    }
    // Type -1 marks a free slot, so the gap survived the round trip.
    EXPECT_EQ(Restored.GetItem(1).m_nType, -1);
    // A short block changes nothing.
    EXPECT_EQ(Restored.Restore(aBlock.data(), 100), 0);
    // The torch is still there, so the size is checked before the table is touched.
    EXPECT_EQ(Restored.GetItem(0).m_nType, m_nTorch);
}

TEST_F(WorldItemsTest, ItemsTheCatalogueDoesNotHoldAreRefusedFromPeersAndSaves)
{
    // A peer's insertion of an unknown item and a save record naming one.
    SNetMsgAddGameplayElement Bad;
    Bad.m_nItem = 9999;
    Bad.m_nNetworkId = 7;
    {
        CScopedContext Scope(&m_pNet->m_Host);
        SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemInsert, &Bad);
        // The second message has a known item but a negative count. It keeps id 7, so one lookup
        // per machine covers both refusals.
        Bad.m_nItem = m_nCrowbar;
        Bad.m_nCount = -5;
        SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemInsert, &Bad);
    }
    m_pNet->Step();
    EXPECT_EQ(Slot(*m_pHost, 7), -1);
    EXPECT_EQ(Slot(*m_pClient, 7), -1);

    std::vector<uint8_t> aBlock(8708, 0);
    // A record's type is a 16-bit value at offset 12, and zero would name item 0. Each record is
    // therefore marked free with -1 before the first is given the unknown type.
    for (int i = 0; i < 128; ++i)
    {
        const int16_t nNone = -1;
        std::memcpy(&aBlock[size_t(i) * 68 + 12], &nNone, 2);
    }
    const int16_t nType = 9999;
    std::memcpy(&aBlock[12], &nType, 2);
    Network::CNetworkContext Offline;
    CScopedContext Scope(&Offline);
    CWorldItemManager Restored(false);
    Restored.Restore(aBlock.data(), uint32_t(aBlock.size()));
    // The slot is left free; the unknown index must not get into the table, where later code would
    // look up its descriptor.
    EXPECT_EQ(Restored.GetItem(0).m_nType, -1);
}

TEST_F(WorldItemsTest, AClientKeepsSharedAddsDuringARestoreAndTheListIsBounded)
{
    m_Session.m_bLocked = true;
    std::vector<uint8_t> aBlock(8708);
    {
        CScopedContext Scope(&m_pNet->m_Client);
        // Saved while the client's table is empty, so whatever is in the table after the restore
        // came from the pending list.
        ASSERT_EQ(m_pClient->Save(aBlock.data(), uint32_t(aBlock.size())), 8708);
    }
    // 130 shared adds while the client restores: 128 are kept, 2 dropped.
    {
        CScopedContext Scope(&m_pNet->m_Host);
        for (int i = 0; i < 130; ++i)
        {
            SNetMsgAddGameplayElement Add;
            Add.m_nItem = m_nCrowbar;
            Add.m_afPosition[0] = float(i);
            SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemAddShared, &Add);
        }
    }
    m_pNet->Steps(3);
    // The pending list holds as many entries as the table has slots, so the last two of the 130
    // adds find no room.
    EXPECT_EQ(m_pClient->GetPendingCount(), 128);
    EXPECT_EQ(Slot(*m_pClient, 0), -1);
    {
        CScopedContext Scope(&m_pNet->m_Client);
        // Restoring the empty block also plays the pending adds into the table. The session is
        // still locked at this point, so it is the restore itself that releases them.
        m_pClient->Restore(aBlock.data(), uint32_t(aBlock.size()));
    }
    EXPECT_EQ(m_pClient->GetPendingCount(), 0);
    EXPECT_EQ(Slot(*m_pClient, 0), 0);
    // The 128 kept adds take ids 0 to 127 in the order they came, one per slot.
    EXPECT_EQ(Slot(*m_pClient, 127), 127);
}

TEST_F(WorldItemsTest, AFullTableSacrificesTheOldestReplaceableItem)
{
    {
        CScopedContext Scope(&m_pNet->m_Host);
        // The first 128 adds fill the table with bottles whose id equals their slot; the 129th, a
        // crowbar, finds it full.
        for (int i = 0; i < 129; ++i)
        {
            m_pClock->m_fGameTime = float(i) * 0.01f;
            SNetMsgAddGameplayElement Add;
            Add.m_nItem = i < 128 ? g_pObjectDescriptorManager->FindByName("BOTTLE_EMPTY") : m_nCrowbar;
            // Only items 5 and 9 may be sacrificed. They were added at 0.05 and 0.09 seconds, so 5
            // is the older one and goes first.
            Add.m_bReplaceable = i == 5 || i == 9 ? 1 : 0;
            SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemAdd, &Add);
        }
    }
    EXPECT_EQ(m_pHost->GetItem(5).m_nNetworkId, 128);
    EXPECT_EQ(m_pHost->GetItem(5).m_nType, m_nCrowbar);
    EXPECT_EQ(m_pHost->GetItem(9).m_nNetworkId, 9);
    // With nothing replaceable left, a quest package overwrites a bottle; a
    // common item is lost.
    {
        CScopedContext Scope(&m_pNet->m_Host);
        SNetMsgAddGameplayElement Add;
        Add.m_nItem = m_nCrowbar;
        Add.m_bReplaceable = 0;
        SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemAdd, &Add); // 9 is sacrificed
        SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemAdd, &Add); // lost
        Add.m_nItem = g_pObjectDescriptorManager->FindByName("QUEST_PACKAGE");
        SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemAdd, &Add);
    }
    EXPECT_EQ(m_pHost->GetItem(9).m_nNetworkId, 129);
    // The lost crowbar still used up id 130, which is why the quest package below has 131.
    EXPECT_EQ(Slot(*m_pHost, 130), -1);
    EXPECT_EQ(m_pHost->GetItem(0).m_nNetworkId, 131);
}

// A lying incendiary bolt set down with its own orientation burns 70 units
// along its length while the rain is at most 0.5; a plain bolt or one that
// fell with a random turn does not.
TEST_F(WorldItemsTest, AnIncendiaryBoltLyingWithItsOwnOrientationBurnsInDryWeather)
{
    const int32_t nFire = g_pObjectDescriptorManager->FindByName("AMMO_BOW_FIRE");
    const int32_t nPlain = g_pObjectDescriptorManager->FindByName("AMMO_BOW_STD");
    ASSERT_GE(nFire, 0);
    ASSERT_GE(nPlain, 0);
    // Both bolts have the same descriptor type, so the type alone cannot decide which one burns.
    ASSERT_EQ(g_pObjectDescriptorManager->GetDescriptor(nFire)->m_nType, 18);
    ASSERT_EQ(g_pObjectDescriptorManager->GetDescriptor(nPlain)->m_nType, 18);
    struct SBolt
    {
        int32_t m_nItem;
        uint8_t m_bOwn;
    } const aBolts[] = {{nFire, 1}, {nFire, 0}, {nPlain, 1}};
    {
        CScopedContext Scope(&m_pNet->m_Host);
        // An insert message brings its own id, here 20 to 22 in the order of the cases, so the one
        // burning bolt can be told by its id.
        int32_t nId = 20;
        for (const SBolt& b : aBolts)
        {
            SNetMsgAddGameplayElement Add;
            Add.m_nItem = b.m_nItem;
            Add.m_nNetworkId = nId++;
            Add.m_afPosition[0] = 100.0f;
            Add.m_afPosition[2] = -500.0f;
            Add.m_bHasOrientation = 1;
            Add.m_bOwnOrientation = b.m_bOwn;
            // A quarter turn about y: the bolt's length (row 0) along -z.
            const float s = std::sqrt(0.5f);
            // A quarter turn uses half its angle, 45 degrees, whose sine and cosine are both
            // sqrt(0.5). Index 1 is the y part and index 3 the w part.
            Add.m_afQuaternion[1] = s;
            Add.m_afQuaternion[3] = s;
            Add.m_afCentre[0] = 100.0f;
            Add.m_afCentre[1] = 3.0f;
            Add.m_afCentre[2] = -500.0f;
            SendInstanceMessage(m_pHost->GetInstanceRef(), e_WorldItemInsert, &Add);
        }
    }
    m_pNet->Step();
    ASSERT_GE(Slot(*m_pHost, 20), 0);
    const SWorldItem& rBolt = m_pHost->GetItem(Slot(*m_pHost, 20));
    // 0.5 is the edge: the bolt still burns there and is out at 0.6.
    for (float fRain : {0.0f, 0.5f, 0.6f})
    {
        m_Presenter.m_fRain = fRain;
        m_Presenter.m_aFlames.clear();
        CScopedContext Scope(&m_pNet->m_Host);
        m_pHost->RenderItems();
        if (fRain > 0.5f)
        {
            EXPECT_TRUE(m_Presenter.m_aFlames.empty()) << "rain " << fRain;
            continue;
        }
        // Exactly one flame for three bolts: the other two were rendered in the same pass and
        // added none.
        ASSERT_EQ(m_Presenter.m_aFlames.size(), 1u) << "rain " << fRain;
        EXPECT_EQ(m_Presenter.m_aFlames[0].first, 20);
        const SVector3& F = m_Presenter.m_aFlames[0].second;
        // The expected point is built from the stored matrix, so it holds for either sense of the
        // turn. With row 0 at (0, 0, -1) the flame sits at (100, 3, -570).
        const float(&r)[3][3] = rBolt.m_aafOrientation;
        EXPECT_NEAR(F.x, 100.0f + 70.0f * r[0][0], 1e-3f);
        EXPECT_NEAR(F.y, 3.0f + 70.0f * r[0][1], 1e-3f);
        EXPECT_NEAR(F.z, -500.0f + 70.0f * r[0][2], 1e-3f);
        EXPECT_NEAR(std::fabs(r[0][2]), 1.0f, 1e-3f) << "the quarter turn laid it along z";
    }
}
