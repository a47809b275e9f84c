// Item stack generators on a fake level with the world-item manager and the
// item catalogue: stacks dropped at free polyline points, replaced a delay
// after a pick-up at another point, held back while their point is in view,
// the count range, the slot messages from the other machine and the save.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "game/objects/interactive_element.h"
#include "game/objects/item_one_shot_generator.h"
#include "game/objects/item_stack_generator.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "network/network_instance.h"
#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
// Fixture shared by the item stack, interactive element and one-shot generator tests. SetUp builds
// the catalogue, a fake level and a world-item manager in global state. A test then creates its
// object through the level object factory, sets the clock and steps frames. Whatever SetUp makes,
// TearDown must undo, as one test also calls the pair by hand between its cases.
class ItemStackTest : public ::testing::Test
{
  protected:
    // The order matters: the data root must be set before the text files load, and the catalogue
    // must be loaded before CROWBAR can be looked up. If that lookup fails, the assertion leaves
    // SetUp early, so the level and manager stay null and the test body does not run.
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        m_nCrowbar = g_pObjectDescriptorManager->FindByName("CROWBAR");
        ASSERT_GE(m_nCrowbar, 0);
        ClearLevelObjectBuilders();
        RegisterResourceGenerators();
        m_pLevel = std::make_unique<CFakeLevel>();
        CreateInstanceEvent();
        m_pManager = std::make_unique<CWorldItemManager>(false);
        // Start from default hooks, then replace the view test alone. The lambda reads m_bInView
        // at each call, so a test can change the answer midway.
        GetItemStackHooks() = SItemStackHooks();
        GetItemStackHooks().m_fnIsSphereInAnyView = [this](const SVector3&, float) { return m_bInView; };
    }
    // Undoes SetUp roughly in reverse. The hook goes first because its lambda holds this fixture's
    // pointer, and the manager goes before the level it was created after.
    void TearDown() override
    {
        GetItemStackHooks() = SItemStackHooks();
        m_pManager.reset();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
        ReleaseTextDataFiles();
        SetDataRoot(nullptr);
    }
    // A generator at index 0 with the points given, outside every world cell.
    CItemStackGenerator* Make(const std::vector<SVector3>& p_avPoints)
    {
        // The instance must be in the level before the set-type message, which names it by id.
        // Index 0 has the id 1000000 that the expected reports contain.
        m_pLevel->AddInstance(0, {0, 0, 0});
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(0)), kItemStackGeneratorType}));
        // Null if the factory built nothing or another type, so callers assert on the result
        // before using it.
        auto* p = dynamic_cast<CItemStackGenerator*>(m_pLevel->Get(0));
        if (p != nullptr)
        {
            p->RemoveFromWorldCell();
            p->m_avPoints = p_avPoints;
        }
        return p;
    }
    // Frames of the class-wide step from a game time on.
    void Run(float p_fSeconds, float p_fStep = 0.1f)
    {
        // The small margin stops rounding in the summed steps from adding a frame: Run(0.5f) takes
        // five steps of 0.1, and Run(0.1f) takes exactly one.
        for (float t = 0.0f; t < p_fSeconds - 1e-4f; t += p_fStep)
        {
            m_pLevel->Frame(p_fStep);
            UpdateResourceStations();
        }
    }
    // Jumps the global clock without running a frame, so timers counted down by steps do not move.
    void SetClock(float p_fTime) { g_pGameClock->m_fGameTime = p_fTime; }

    std::unique_ptr<CFakeLevel> m_pLevel;
    std::unique_ptr<CWorldItemManager> m_pManager;
    int32_t m_nCrowbar = -1;
    bool m_bInView = false;
};

// Collects the points of slots that hold an item. The set merges duplicates, so a size below the
// number of filled slots means that stacks share a point.
std::set<int32_t> PointsOf(const CItemStackGenerator& p_rGenerator)
{
    std::set<int32_t> anPoints;
    for (const SItemStackSlot& s : p_rGenerator.m_aSlots)
        if (s.m_nWorldItem >= 0)
            anPoints.insert(s.m_nPoint);
    return anPoints;
}
} // namespace

TEST_F(ItemStackTest, EachSlotGetsAStackAtItsOwnPointAndTooFewPointsAreReported)
{
    CServiceRecorder Services;
    const struct
    {
        int32_t m_nSlots;
        int32_t m_nPoints;
        size_t m_nDistinct;
        // Three slots on two points must share one and report it. Two slots on a single point
        // share it too, but without the report.
        bool m_bReported;
    } kCases[] = {{3, 3, 3, false}, {3, 2, 2, true}, {2, 1, 1, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_nSlots << " slots, " << c.m_nPoints << " points");
        // Each case needs an empty level and manager, since Make reuses index 0. Calling TearDown
        // first closes the SetUp that the framework ran, and the last SetUp here is closed by the
        // framework's own TearDown.
        TearDown();
        SetUp();
        // The recorder outlives the cases, so without this the report from the second case would
        // still be found in the third, which expects none.
        Services.m_asReports.clear();
        std::vector<SVector3> avPoints;
        for (int32_t i = 0; i < c.m_nPoints; ++i)
            avPoints.push_back({float(i) * 300.0f, 0, 0});
        CItemStackGenerator* p = Make(avPoints);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetKind(), kItemStackKindWord);
        ASSERT_TRUE(p->SetItemsGeneratorParams(m_nCrowbar, 1, 1, c.m_nSlots, 5.0f));
        // A generator that already has its slots refuses a second setup and reports it, leaving
        // the first parameters in force for the steps below.
        EXPECT_FALSE(p->SetItemsGeneratorParams(m_nCrowbar, 1, 1, 1, 1.0f));
        EXPECT_TRUE(Services.Reported("SetItemsGeneratorParams 1000000 deja fait"));
        SetClock(2.0f);
        Run(1.0f);
        for (const SItemStackSlot& s : p->m_aSlots)
            EXPECT_GE(s.m_nWorldItem, 0) << "every slot holds a lying item";
        EXPECT_EQ(PointsOf(*p).size(), c.m_nDistinct);
        // Compared as a flag in both directions: the report has to be absent where there is room
        // as well as present where there is not.
        EXPECT_EQ(Services.Reported("ItemStackGenerator : tous les points de polyline pris, pas de place pour nouvel "
                                    "item, idInstance = 1000000"),
                  c.m_bReported);
    }
}

TEST_F(ItemStackTest, APickedUpStackComesBackAfterItsDelayElsewhereAndNeverInView)
{
    CServiceRecorder Services;
    CItemStackGenerator* p = Make({{0, 0, 0}, {300, 0, 0}, {600, 0, 0}});
    ASSERT_NE(p, nullptr);
    // One slot with 2 to 5 items per stack and a 3 s delay. With three points, two others are free
    // when the stack has to come back.
    ASSERT_TRUE(p->SetItemsGeneratorParams(m_nCrowbar, 2, 5, 1, 3.0f));
    SetClock(2.0f);
    Run(0.5f);
    const int32_t nFirst = p->m_aSlots[0].m_nWorldItem;
    const int32_t nPoint = p->m_aSlots[0].m_nPoint;
    ASSERT_GE(nFirst, 0);
    int32_t nSlot = -1;
    // The generator's slot keeps a world item id, while GetItem wants an index in the manager's
    // own table. FindItem turns the first into the second.
    ASSERT_TRUE(m_pManager->FindItem(nFirst, &nSlot));
    EXPECT_GE(m_pManager->GetItem(nSlot).m_nCount, 2);
    EXPECT_LE(m_pManager->GetItem(nSlot).m_nCount, 5);

    // Picked up (gone from the manager): the next check (within 1.5 s) empties
    // the slot, and the delay of 3 s runs from there.
    SNetMsgInt32 Remove;
    Remove.m_nValue = nFirst;
    // The removal goes to the manager and not to the generator, which has to notice by itself that
    // its item is gone.
    SendInstanceMessage(m_pManager->GetInstanceRef(), e_WorldItemRemove, &Remove);
    ASSERT_FALSE(m_pManager->FindItem(nFirst, nullptr));
    Run(1.6f);
    ASSERT_LT(p->m_aSlots[0].m_nWorldItem, 0);
    const float fLeft = p->m_aSlots[0].m_fTimer;
    // The slot is emptied at some moment within the 1.6 s just run, so at most 1.6 s of the 3 s
    // delay can have passed: 3 - 1.6 = 1.4.
    EXPECT_GT(fLeft, 1.4f);
    EXPECT_LE(fLeft, 3.0f);
    // While its point is in view past the first 5 s of play, the stack waits.
    m_bInView = true;
    SetClock(10.0f);
    // Runs 0.2 s past the end of the delay, so the view is the one thing still holding the stack
    // back.
    Run(fLeft + 0.2f);
    EXPECT_LT(p->m_aSlots[0].m_nWorldItem, 0);
    m_bInView = false;
    Run(2.2f);
    ASSERT_GE(p->m_aSlots[0].m_nWorldItem, 0);
    // The replacement is a new world item with its own id, not the old one put back.
    EXPECT_NE(p->m_aSlots[0].m_nWorldItem, nFirst);
    EXPECT_NE(p->m_aSlots[0].m_nPoint, nPoint) << "another point was free";
}

TEST_F(ItemStackTest, CountRangesAndSlotMessagesFromTheOtherMachineAreChecked)
{
    CServiceRecorder Services;
    CItemStackGenerator* p = Make({{0, 0, 0}, {300, 0, 0}});
    ASSERT_NE(p, nullptr);
    // A range given upside down (as the script may) gives its larger end, never a division by zero.
    const struct
    {
        // The last two columns bound the expected count. Where the minimum is above the maximum,
        // both equal the maximum argument: 5..4 must give 4 and 9..2 must give 2.
        int32_t m_nMin, m_nMax, m_nLow, m_nHigh;
    } kRanges[] = {{2, 5, 2, 5}, {3, 3, 3, 3}, {5, 4, 4, 4}, {9, 2, 2, 2}};
    for (const auto& r : kRanges)
    {
        // Setup is refused while slots exist, so they are cleared to let each range be applied to
        // the same generator.
        p->m_aSlots.clear();
        ASSERT_TRUE(p->SetItemsGeneratorParams(m_nCrowbar, r.m_nMin, r.m_nMax, 1, 0.0f));
        // The count may differ from stack to stack, so several are drawn for each range.
        for (int i = 0; i < 8; ++i)
        {
            // A default slot is empty with no delay left, so the single step below drops a fresh
            // stack into it.
            p->m_aSlots[0] = SItemStackSlot();
            SetClock(2.0f);
            Run(0.1f);
            int32_t nSlot = -1;
            ASSERT_TRUE(m_pManager->FindItem(p->m_aSlots[0].m_nWorldItem, &nSlot));
            EXPECT_GE(m_pManager->GetItem(nSlot).m_nCount, r.m_nLow) << r.m_nMin << ".." << r.m_nMax;
            EXPECT_LE(m_pManager->GetItem(nSlot).m_nCount, r.m_nHigh) << r.m_nMin << ".." << r.m_nMax;
        }
    }

    // Slot and point indexes from the other machine are checked against the tables.
    Services.m_nHost = 0;
    // A copy, so that it still holds the old values if a bad message changes the slot.
    const SItemStackSlot Kept = p->m_aSlots[0];
    // The table has one slot, so 0 is the sole valid index. These try one below it, one just past
    // the end and one far beyond.
    for (int16_t nSlot : {int16_t(-1), int16_t(1), int16_t(300)})
    {
        SNetMsgStackSlot Emptied;
        Emptied.m_nSlot = nSlot;
        SendInstanceMessage(p->GetInstanceRef(), e_StackMsgSlotEmptied, &Emptied);
        SNetMsgStackSlotPoint Drop;
        Drop.m_nSlot = nSlot;
        SendInstanceMessage(p->GetInstanceRef(), e_StackMsgSlotDropping, &Drop);
    }
    SNetMsgStackSlotPoint FarPoint;
    // Two points are numbered 0 and 1, so 2 is the first index off the polyline. The slot keeps
    // its default, which the accepted message further down shows to be slot 0.
    FarPoint.m_nPoint = 2;
    SendInstanceMessage(p->GetInstanceRef(), e_StackMsgSlotDropping, &FarPoint);
    EXPECT_EQ(p->m_aSlots[0].m_nWorldItem, Kept.m_nWorldItem);
    EXPECT_EQ(p->m_aSlots[0].m_nPoint, Kept.m_nPoint);
    // A valid message must still work, which shows that the earlier ones were refused for their
    // indexes and not because such messages are ignored.
    SNetMsgStackSlotPoint Drop;
    Drop.m_nPoint = 1;
    SendInstanceMessage(p->GetInstanceRef(), e_StackMsgSlotDropping, &Drop);
    EXPECT_EQ(p->m_aSlots[0].m_nPoint, 1);
    SNetMsgStackSlot Emptied;
    SendInstanceMessage(p->GetInstanceRef(), e_StackMsgSlotEmptied, &Emptied);
    EXPECT_EQ(p->m_aSlots[0].m_nPoint, -1);
}

TEST_F(ItemStackTest, TheSaveRecordHoldsTheSlotsWhileTheGeneratorIsActive)
{
    CServiceRecorder Services;
    CItemStackGenerator* p = Make({{0, 0, 0}, {300, 0, 0}});
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->SetItemsGeneratorParams(m_nCrowbar, 1, 1, 2, 5.0f));
    // Filled by hand: item 7 need not exist in the manager, because no step runs before the save.
    p->m_aSlots[0] = {7, 1, 0.0f};
    p->m_aSlots[1] = {-1, 0, 2.5f};
    uint8_t aRecord[24] = {};
    // Two slots of 12 bytes each: item at 0, point at 4, timer at 8. Byte 16 is therefore the
    // point of the second slot, 12 + 4.
    ASSERT_EQ(p->GetSaveSize(), 24);
    ASSERT_EQ(p->Save(aRecord, sizeof(aRecord)), 24);
    EXPECT_EQ(aRecord[0], 7);
    EXPECT_EQ(aRecord[16], 0);
    // Blank the slots so that the values checked next can come from nowhere but the record.
    p->m_aSlots.assign(2, SItemStackSlot());
    ASSERT_EQ(p->Restore(aRecord, sizeof(aRecord)), 24);
    EXPECT_EQ(p->m_aSlots[0].m_nWorldItem, 7);
    EXPECT_EQ(p->m_aSlots[0].m_nPoint, 1);
    EXPECT_EQ(p->m_aSlots[1].m_fTimer, 2.5f);
    // A point off the polyline is refused whole.
    aRecord[4] = 9;
    // The zero return and the unchanged point show that the record is checked before it replaces
    // the slots.
    EXPECT_EQ(p->Restore(aRecord, sizeof(aRecord)), 0);
    EXPECT_EQ(p->m_aSlots[0].m_nPoint, 1);
    // Removed from the level, it saves nothing.
    p->RemoveFromLevel();
    EXPECT_EQ(p->GetSaveSize(), 0);
}

// Interactive elements share the fixture: the catalogue and a fake level.
TEST_F(ItemStackTest, AnInteractiveElementGivesItsItemOnceThenGrowsItsStockBack)
{
    CServiceRecorder Services;
    m_pLevel->AddInstance(0, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(0)), kInteractiveElementType}));
    auto* p = dynamic_cast<CInteractiveElement*>(m_pLevel->Get(0));
    ASSERT_NE(p, nullptr);
    const int32_t nFertilizer = g_pObjectDescriptorManager->FindByName("FERTILIZER");
    ASSERT_GE(nFertilizer, 0);
    // The script message names the item by its icon, so the descriptor is needed to build it. The
    // element has to find its way back from the icon to the catalogue index.
    const SObjectDescriptor* pDescriptor = g_pObjectDescriptorManager->GetDescriptor(nFertilizer);
    ASSERT_NE(pDescriptor, nullptr);
    SetClock(10.0f);
    // Stock in 5 s, regrowth 3 s, 2 per take.
    p->OnScriptMessage(Message(355, {int32_t(CFakeLevel::IdOf(0)), pDescriptor->m_nIcon, 2, 300, 500}));
    EXPECT_EQ(p->m_nItem, nFertilizer);
    EXPECT_EQ(p->m_bAvailable, 0);
    // Times in the message are hundredths of a second: 500 is 5 s, added to the clock at 10 gives
    // 15. The 300 is likewise the 3 s regrowth.
    EXPECT_FLOAT_EQ(p->m_fAvailableTime, 15.0f);
    // 51 frames of 0.1 s make 5.1 s, safely past the stock time. Stopping at 50 would land on the
    // limit and depend on rounding.
    for (int i = 0; i < 51; ++i)
    {
        m_pLevel->Frame(0.1f);
        p->Update();
    }
    EXPECT_EQ(p->m_bAvailable, 1);
    // The reach excludes its limit: 129 units away is found, 130 is not.
    EXPECT_EQ(CInteractiveElement::FindNear({129, 0, 0}), p);
    EXPECT_EQ(CInteractiveElement::FindNear({130, 0, 0}), nullptr);

    // Two requests in one frame: the first is served, the second finds it empty.
    struct CTaker : CInstance_Game
    {
        void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override
        {
            // Counts a gift when its type matches and the payload unpacks, so a record of the
            // wrong size would show up as a missing gift.
            SNetMsgIntIntByteInt Given;
            if (p_nType == e_WorldItemGiven && Given.Unpack(p_pData, uint32_t(p_nSize)))
                m_aGiven.push_back(Given);
        }
        std::vector<SNetMsgIntIntByteInt> m_aGiven;
    };
    RegisterLevelObjectBuilder(1622, 1622, [](int32_t) -> CInstance_Polygonal* { return new CTaker(); });
    m_pLevel->AddInstance(1, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(1)), 1622}));
    auto* pTaker = dynamic_cast<CTaker*>(m_pLevel->Get(1));
    ASSERT_NE(pTaker, nullptr);
    SNetMsgInt32 Take;
    // The request carries the requester's id, which tells the element where to send the item.
    Take.m_nValue = int32_t(CFakeLevel::IdOf(1));
    SendInstanceMessage(p->GetInstanceRef(), e_InterMsgTake, &Take);
    SendInstanceMessage(p->GetInstanceRef(), e_InterMsgTake, &Take);
    ASSERT_EQ(pTaker->m_aGiven.size(), 1u);
    EXPECT_EQ(pTaker->m_aGiven[0].m_nA, nFertilizer);
    EXPECT_EQ(pTaker->m_aGiven[0].m_nB, 2);
    EXPECT_EQ(pTaker->m_aGiven[0].m_nC, 0) << "fertilizer gives the byte 0";
    EXPECT_EQ(p->m_bAvailable, 0);
    // A requester that is no instance here gets nothing.
    m_pLevel->Frame(3.1f);
    p->Update();
    // The 3.1 s frame passes the 3 s regrowth that began with the take.
    EXPECT_EQ(p->m_bAvailable, 1);
    // No instance has the id 9, so the request must fail without using up the stock.
    Take.m_nValue = 9;
    SendInstanceMessage(p->GetInstanceRef(), e_InterMsgTake, &Take);
    EXPECT_EQ(pTaker->m_aGiven.size(), 1u);
    EXPECT_EQ(p->m_bAvailable, 1);

    // Save and restore; one player: message 356 takes it out of the world.
    uint8_t aRecord[kInteractiveSaveSize] = {};
    EXPECT_EQ(p->Save(aRecord, sizeof(aRecord)), kInteractiveSaveSize);
    // Spoil the field after saving, so that the restore has something to bring back.
    p->m_bAvailable = 0;
    EXPECT_EQ(p->Restore(aRecord, sizeof(aRecord)), kInteractiveSaveSize);
    EXPECT_EQ(p->m_bAvailable, 1);
    aRecord[0] = 7;
    EXPECT_EQ(p->Restore(aRecord, sizeof(aRecord)), 0);
    p->OnScriptMessage(Message(356, {int32_t(CFakeLevel::IdOf(0))}));
    EXPECT_LT(p->m_nPlacementCell, 0);
}

// One-shot generators share the fixture too.
TEST_F(ItemStackTest, AOneShotGeneratorFillsEveryPointOnceAndRefusesWhatTheRunForbids)
{
    CServiceRecorder Services;
    m_pLevel->AddInstance(0, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(0)), kItemOneShotGeneratorType}));
    auto* p = dynamic_cast<CItemOneShotGenerator*>(m_pLevel->Get(0));
    ASSERT_NE(p, nullptr);
    // The object is created before it has points, hence this report. The points are added by hand
    // below.
    EXPECT_TRUE(Services.Reported("ItemOneShotGenerator sans polyline : 1000000"));
    for (int i = 0; i < 5; ++i)
        p->m_avPoints.push_back({float(i) * 100.0f, 0, 0});
    // Init takes the point count from the list, so it has to run again after the points are added.
    p->Init();
    ASSERT_EQ(p->m_nPointCount, 5);

    struct SDrop
    {
        int32_t m_nItem;
        SVector3 m_vAt;
        int32_t m_nQuantity;
    };
    std::vector<SDrop> aDrops;
    // This flag and nImportant are captured by reference, so changing them later changes what the
    // hooks answer without installing them again.
    bool bRecord = true;
    int32_t nImportant = -1;
    SOneShotHooks& h = GetOneShotHooks();
    h = SOneShotHooks();
    h.m_fnHasIslandRecord = [&bRecord] { return bRecord; };
    h.m_fnIsImportant = [&nImportant](int32_t n) { return n == nImportant; };
    h.m_fnDropItem = [&aDrops](int32_t n, const SVector3& v, int32_t q, bool) { aDrops.push_back({n, v, q}); };

    // At game time 0 the message is refused with its report.
    SetClock(0.0f);
    p->AddItems(m_nCrowbar, 7, 7, 1, 1, true);
    EXPECT_TRUE(aDrops.empty());
    EXPECT_TRUE(Services.Reported("ONESHOT_GENERATOR_ADD_ITEM doit etre fait dans un delay 1"));
    SetClock(1.0f);
    // Seven stacks on five points: the first five must cover every point before the last two reuse
    // any. Each stack holds 2 to 4 items.
    p->AddItems(m_nCrowbar, 7, 7, 2, 4, true);
    ASSERT_EQ(aDrops.size(), 7u);
    // The points differ in x alone, 100 apart, so x is enough to tell them apart.
    std::set<float> afFirst;
    for (size_t i = 0; i < 5; ++i)
        afFirst.insert(aDrops[i].m_vAt.x);
    EXPECT_EQ(afFirst.size(), 5u) << "the first five on five different points";
    for (const SDrop& d : aDrops)
    {
        EXPECT_GE(d.m_nQuantity, 2);
        EXPECT_LE(d.m_nQuantity, 4);
    }
    aDrops.clear();
    // All five points are used by now, yet the three stacks must still be dropped.
    p->AddItems(m_nCrowbar, 3, 3, 4, 2, true);
    ASSERT_EQ(aDrops.size(), 3u);
    for (const SDrop& d : aDrops)
        EXPECT_EQ(d.m_nQuantity, 2) << "minimum above maximum gives the maximum";

    // Refused: an important item, no island record.
    aDrops.clear();
    nImportant = m_nCrowbar;
    p->AddItems(m_nCrowbar, 3, 3, 1, 1, true);
    // Put back to no item, so that the next call meets the missing island record as its one
    // obstacle.
    nImportant = -1;
    bRecord = false;
    p->AddItems(m_nCrowbar, 3, 3, 1, 1, true);
    EXPECT_TRUE(aDrops.empty());
    EXPECT_TRUE(Services.Reported("ItemOneShotGenerator 1000000, OneShotGeneratorAddItem n'a pas de delay 1"));
    // The hooks are global and refer to locals of this test, and the fixture's TearDown resets
    // just the stack hooks, so they are cleared here.
    h = SOneShotHooks();
}

// An item the players carried to this island keeps 6000 units from where the
// run set them down while points farther away are free; the run's locked
// item is never placed, carried or not.
TEST_F(ItemStackTest, AOneShotGeneratorKeepsCarriedItemsAwayAndNeverPlacesTheLockedOne)
{
    CServiceRecorder Services;
    m_pLevel->AddInstance(0, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(0)), kItemOneShotGeneratorType}));
    auto* p = dynamic_cast<CItemOneShotGenerator*>(m_pLevel->Get(0));
    ASSERT_NE(p, nullptr);
    // The points straddle the limit: 5999 is too near, while 6000 itself already counts as far
    // enough.
    for (float x : {0.0f, 5999.0f, 6000.0f, 9000.0f})
        p->m_avPoints.push_back({x, 0, 0});
    p->Init();
    ASSERT_EQ(p->m_nPointCount, 4);
    std::vector<float> afDrops;
    int32_t nLocked = -1;
    SOneShotHooks& h = GetOneShotHooks();
    h = SOneShotHooks();
    h.m_fnHasIslandRecord = [] { return true; };
    h.m_fnLockedItem = [&nLocked] { return nLocked; };
    // Answers whether the item was carried and writes the place where the players were set down,
    // here the origin, through the pointer.
    h.m_fnIsCarried = [this](int32_t n, SVector3* pAt)
    {
        *pAt = {0, 0, 0};
        return n == m_nCrowbar;
    };
    h.m_fnDropItem = [&afDrops](int32_t, const SVector3& v, int32_t, bool) { afDrops.push_back(v.x); };
    SetClock(1.0f);
    // Two stacks for two allowed points, so the drops must match that pair exactly, whatever order
    // they are chosen in.
    p->AddItems(m_nCrowbar, 2, 2, 1, 1, true);
    ASSERT_EQ(afDrops.size(), 2u);
    EXPECT_EQ(std::set<float>(afDrops.begin(), afDrops.end()), (std::set<float>{6000.0f, 9000.0f}))
        << "the two points 6000 or more from where the players were set down";
    // Those two are used now: with no free point left, any point will do.
    afDrops.clear();
    p->AddItems(m_nCrowbar, 3, 3, 1, 1, true);
    EXPECT_EQ(afDrops.size(), 3u);
    afDrops.clear();
    // The same carried item was placed three times just above, so an empty list now can be put
    // down to the lock.
    nLocked = m_nCrowbar;
    p->AddItems(m_nCrowbar, 3, 3, 1, 1, true);
    EXPECT_TRUE(afDrops.empty()) << "the locked item";
    h = SOneShotHooks();
}
