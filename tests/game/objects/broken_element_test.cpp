// Broken elements on a fake level with the item catalogue: needs filled by
// key (water and fuel items count as their token), the script variable of a
// met need, exits kept apart at level start, the story rules of levels 4/13,
// the out-of-play test, the repair request and its answer, the panels, and a
// save that brings each count back to its own need.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "game/objects/broken_element.h"
#include "game/objects/instance_payloads.h"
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
// Type number under which the recorder's builder is registered, so that MakeObject can create one
// through the normal factory message.
constexpr int32_t kAnswerRecorderType = 9990;

// A game object that keeps the instance messages it receives.
class CAnswerRecorder : public CInstance_Game
{
  public:
    // Keeps the message type and drops the payload, so tests can compare which answers arrived and
    // in what order.
    void OnInstanceMessage(uint16_t p_nType, const void*, int32_t) override { m_anMessages.push_back(p_nType); }
    std::vector<uint16_t> m_anMessages;
};

// Builds a fresh level, item catalogue and set of hooks for each test. The hooks write into the
// fixture's own vectors, which is how tests observe variable changes and drawn panels.
class BrokenElementTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The data root has to be set before the text files load, and the item lookups below need
        // the loaded descriptors.
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        m_nCog = Item("COGWHEEL");
        m_nBottle = Item("BOTTLE_WATER");
        m_nJerrycan = Item("JERRYCAN_FULL_WATER");
        m_nFuel = Item("JERRYCAN_FULL_GASOLINE");
        m_nString = Item("STRING");
        // Starts from an empty builder table, so nothing registered earlier can answer for a type
        // used here. Registration has to come before the first MakeObject call.
        ClearLevelObjectBuilders();
        RegisterResourceGenerators();
        RegisterLevelObjectBuilder(kAnswerRecorderType, kAnswerRecorderType,
                                   [](int32_t) -> CInstance_Polygonal* { return new CAnswerRecorder(); });
        m_pLevel = std::make_unique<CFakeLevel>();
        CreateInstanceEvent();
        SBrokenElementHooks& h = GetBrokenElementHooks();
        // Resets all hooks before setting three of them. These lambdas capture the fixture, so
        // TearDown has to remove them before it goes away.
        h = SBrokenElementHooks();
        h.m_fnSetVariable = [this](int32_t v, int32_t n) { m_aVariables.push_back({v, n}); };
        h.m_fnLevelIndex = [this] { return m_nLevel; };
        h.m_fnDrawPanel = [this](const SBrokenPanel& p, const CBrokenElement&) { m_aPanels.push_back(p); };
    }
    void TearDown() override
    {
        GetBrokenElementHooks() = SBrokenElementHooks();
        // The player list holds raw pointers to objects of the level, so it is emptied before the
        // level is destroyed.
        GetPlayerList() = SPlayerList();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
        ReleaseTextDataFiles();
        SetDataRoot(nullptr);
    }
    // Looks up an item index by name. A missing name is reported with EXPECT because ASSERT cannot
    // be used in a function that returns a value; the negative index is still returned.
    static int32_t Item(const char* p_szName)
    {
        const int32_t n = g_pObjectDescriptorManager->FindByName(p_szName);
        EXPECT_GE(n, 0) << p_szName;
        return n;
    }
    // Adds a bare instance at the given index, then sends the set-type message with its id and
    // type so the factory builds the game object. The result is whatever the level then holds at
    // that index.
    CInstance_Game* MakeObject(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return m_pLevel->GetGame(p_nIndex);
    }
    CBrokenElement* Make(int32_t p_nIndex, const SVector3& p_rAt)
    {
        // The cast gives null if the factory built another class or nothing, so tests assert the
        // result before using it.
        return dynamic_cast<CBrokenElement*>(MakeObject(p_nIndex, p_rAt, kBrokenElementType));
    }

    std::unique_ptr<CFakeLevel> m_pLevel;
    int32_t m_nCog = -1, m_nBottle = -1, m_nJerrycan = -1, m_nFuel = -1, m_nString = -1;
    // Level reported through the level index hook. The default 10 keeps the story rule of levels 4
    // and 13 out of the other tests.
    int32_t m_nLevel = 10;
    std::vector<std::pair<int32_t, int32_t>> m_aVariables;
    std::vector<SBrokenPanel> m_aPanels;
};
} // namespace

TEST_F(BrokenElementTest, WaterItemsFillAWaterNeedWhateverTheirIndexAndTheThirdSetsTheVariable)
{
    CBrokenElement* p = Make(0, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    // Three units of water are needed, and variable 7 is to be set once they are in.
    p->AddNeed(kRepairTokenWater, 3, 7);
    int32_t nNeed = -1;
    // Refused items must not count: if the cogwheel or the fuel did, the need would be met before
    // the third water item.
    EXPECT_FALSE(p->AddItem(m_nCog)) << "a plain item is no water";
    EXPECT_FALSE(p->AddItem(m_nFuel)) << "fuel is no water";
    EXPECT_TRUE(p->AddItem(m_nBottle, &nNeed));
    EXPECT_EQ(nNeed, 0);
    EXPECT_TRUE(p->AddItem(m_nJerrycan));
    EXPECT_TRUE(m_aVariables.empty());
    EXPECT_FALSE(p->IsRepaired());
    EXPECT_TRUE(p->AddItem(m_nBottle));
    // The hook ran exactly once, with variable 7 and value 1, on the item that completed the need.
    EXPECT_EQ(m_aVariables, (std::vector<std::pair<int32_t, int32_t>>{{7, 1}}));
    EXPECT_TRUE(p->IsRepaired());
    EXPECT_FALSE(p->AddItem(m_nBottle)) << "a met need takes no more";
    EXPECT_FALSE(p->FindNeedForItem(m_nBottle));
}

TEST_F(BrokenElementTest, TwoNeedsOfOneKeyFillInTurnAndAnEleventhNeedIsIgnored)
{
    CBrokenElement* p = Make(0, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    p->AddNeed(m_nCog, 2, -1);
    p->AddNeed(m_nCog, 1, -1);
    int32_t anNeeds[3] = {-1, -1, -1};
    // The first need takes two cogwheels and is full, so the third goes to the second need:
    // indices 0, 0, 1.
    for (int32_t& n : anNeeds)
        EXPECT_TRUE(p->AddItem(m_nCog, &n));
    EXPECT_EQ(anNeeds[0], 0);
    EXPECT_EQ(anNeeds[1], 0);
    EXPECT_EQ(anNeeds[2], 1);
    // Two needs exist already, so this makes 14 attempts in all; the count has to stop at the
    // limit.
    for (int i = 0; i < 12; ++i)
        p->AddNeed(m_nString, 1, -1);
    EXPECT_EQ(p->m_nNeedCount, kMaxRepairNeeds);
    // A need removed by index: the last takes its place; an index past the needs changes nothing.
    p->RemoveNeed(0);
    EXPECT_EQ(p->m_nNeedCount, kMaxRepairNeeds - 1);
    // Slot 0 held a cogwheel need. The last need, one for string, has been moved into it, so
    // indices held across a removal no longer name the same need.
    EXPECT_EQ(p->m_aNeeds[0].m_nKey, m_nString);
    p->RemoveNeed(kMaxRepairNeeds);
    EXPECT_EQ(p->m_nNeedCount, kMaxRepairNeeds - 1);
}

TEST_F(BrokenElementTest, ExitsKeptAtLevelStartStandApart)
{
    // Three elements stand in a row at minus one spacing, 0 and plus one spacing. At 1000 apart
    // only one is kept even when two are asked for; asking for 0 still keeps one, and asking for 5
    // keeps the three there are.
    const struct
    {
        float m_fSpacing;
        int32_t m_nCount, m_nKept;
    } kCases[] = {{1000.0f, 2, 1}, {1000.0f, 0, 1}, {4000.0f, 2, 2}, {4000.0f, 5, 3}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_fSpacing << " apart, " << c.m_nCount << " asked");
        // The old level is destroyed before the new one is built; a plain assignment would have
        // both alive at once. The count of 3 below confirms that no earlier elements remain.
        m_pLevel.reset();
        m_pLevel = std::make_unique<CFakeLevel>();
        CBrokenElement* ap[3];
        for (int32_t i = 0; i < 3; ++i)
        {
            ap[i] = Make(i, {c.m_fSpacing * float(i) - c.m_fSpacing, 0, 0});
            ASSERT_NE(ap[i], nullptr);
            ASSERT_GE(ap[i]->m_nPlacementCell, 0);
        }
        ASSERT_EQ(CBrokenElement::GetCount(), 3);
        // The pick is repeated because the number kept has to hold on every run, whichever
        // elements are chosen.
        for (int nRun = 0; nRun < 5; ++nRun)
        {
            // Elements dropped by the previous run have a negative cell and are put back first,
            // otherwise the next pick would start with fewer than three.
            for (CBrokenElement* p : ap)
                if (p->m_nPlacementCell < 0)
                    p->AddToWorldCell(nullptr);
            CBrokenElement::PickExitElements(c.m_nCount);
            int32_t nKept = 0;
            for (CBrokenElement* p : ap)
                nKept += p->m_nPlacementCell >= 0 ? 1 : 0;
            EXPECT_EQ(nKept, c.m_nKept);
        }
    }
}

TEST_F(BrokenElementTest, InLevelFourTheStoryQuestRepairsTheElementWhateverItsNeeds)
{
    CServiceRecorder Services;
    CBrokenElement* p = Make(0, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    p->AddNeed(m_nCog, 3, -1);
    m_nLevel = 4;
    EXPECT_FALSE(p->IsRepaired());
    // No item has been added, so the quest state alone turns the answer to repaired, and the panel
    // follows it.
    Services.m_anQuestStates[13] = 2;
    EXPECT_TRUE(p->IsRepaired());
    EXPECT_TRUE(p->BuildPanel(0.0f).m_bLeaving);
    // Quest 13 is a level 4 and 13 rule only.
    m_nLevel = 5;
    // The quest state is still 2 here, so the repaired answer is worked out again on each call and
    // is not remembered from level 4.
    EXPECT_FALSE(p->IsRepaired());
}

TEST_F(BrokenElementTest, APlayerInsideAnElementOutOfPlayDoesNotCount)
{
    CBrokenElement* p = Make(0, {0, 0, 0});
    CInstance_Game* pPlayer = MakeObject(1, {100, 0, 50}, 0);
    CInstance_Game* pFar = MakeObject(2, {600, 0, 0}, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(pPlayer, nullptr);
    ASSERT_NE(pFar, nullptr);
    p->AddNeed(m_nCog, 3, -1);
    // Only the near player is listed; the object at 600 is there to show that an instance too far
    // away is not inside.
    GetPlayerList().m_apPlayers[0] = pPlayer;
    GetPlayerList().m_nCount = 1;
    const int32_t nPlayer = int32_t(CFakeLevel::IdOf(1));
    m_pLevel->Frame(0.04f);
    // The update marks the element as in play for this frame and also draws the panel, which the
    // hook records.
    p->Update();
    EXPECT_TRUE(p->IsInstanceInside(nPlayer));
    EXPECT_FALSE(p->IsInstanceInside(int32_t(CFakeLevel::IdOf(2))));
    EXPECT_EQ(CBrokenElement::FindForInstance(nPlayer), p);
    ASSERT_EQ(m_aPanels.size(), 1u) << "the player in the element sees the panel";
    EXPECT_TRUE(p->m_bPlayerInside);
    // Without further updates the element still counts after 0.08 s and stops counting after 0.12
    // s, although the player has not moved.
    for (int i = 0; i < 2; ++i)
        m_pLevel->Frame(0.04f);
    EXPECT_TRUE(p->IsInstanceInside(nPlayer)) << "two frames without an update";
    m_pLevel->Frame(0.04f);
    EXPECT_FALSE(p->IsInstanceInside(nPlayer)) << "three frames without an update";
    EXPECT_EQ(CBrokenElement::FindForInstance(nPlayer), nullptr);
}

TEST_F(BrokenElementTest, TheRepairPanelCountsThenTheLeavingPanelFollows)
{
    CBrokenElement* p = Make(0, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    p->AddNeed(m_nCog, 3, -1);
    p->AddNeed(m_nString, 1, -1);
    p->AddItem(m_nCog);
    p->AddItem(m_nCog);
    p->AddItem(m_nString);
    // A snapshot taken with two of three cogwheels and the only string added, so it shows one open
    // row and one met row together.
    const SBrokenPanel Rows = p->BuildPanel(0.0f);
    EXPECT_FALSE(Rows.m_bLeaving);
    ASSERT_EQ(Rows.m_aRows.size(), 2u);
    EXPECT_STREQ(Rows.m_aRows[0].m_szCount, "2/3");
    EXPECT_FALSE(Rows.m_aRows[0].m_bMet);
    // The open and the met row differ only in the top byte of the colour, 0x80 against 0xFF.
    EXPECT_EQ(Rows.m_aRows[0].m_nColour, 0x80808080u);
    EXPECT_FLOAT_EQ(Rows.m_aRows[1].m_fX, 526.0f);
    EXPECT_FLOAT_EQ(Rows.m_aRows[1].m_fY, 166.0f);
    EXPECT_STREQ(Rows.m_aRows[1].m_szCount, "1/1");
    EXPECT_EQ(Rows.m_aRows[1].m_nColour, 0xFF808080u);
    EXPECT_EQ(Rows.m_nPulseAlpha, 128) << "255 x 0.5 at time 0, rounded";
    // The third cogwheel meets the last open need, so the next panel switches from rows to the
    // leaving text.
    p->AddItem(m_nCog);
    const SBrokenPanel Leave = p->BuildPanel(0.0f);
    EXPECT_TRUE(Leave.m_bLeaving);
    EXPECT_TRUE(Leave.m_aRows.empty());
    EXPECT_EQ(Leave.m_nText, e_BrokenTextLeave);
    EXPECT_TRUE(Leave.m_bPrompt);
    p->m_bAltText = true;
    EXPECT_EQ(p->BuildPanel(0.0f).m_nText, e_BrokenTextAlternative);
    // The alternative text flag is still set, so this also shows that the quest element text takes
    // precedence over it.
    p->m_bQuestElement = true;
    EXPECT_EQ(p->BuildPanel(0.0f).m_nText, e_BrokenTextQuestElement);
}

TEST_F(BrokenElementTest, ARepairRequestIsAnsweredToItsRequesterAndABadOneIsDropped)
{
    CBrokenElement* p = Make(0, {0, 0, 0});
    auto* pRequester = dynamic_cast<CAnswerRecorder*>(MakeObject(1, {0, 0, 0}, kAnswerRecorderType));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(pRequester, nullptr);
    p->AddNeed(m_nCog, 1, -1);
    // The cases share one element and run in order. The fifth fills the single cogwheel need,
    // which is why the same request is refused in the sixth. The last field is the total count
    // after the case, not the amount it added.
    const struct
    {
        int32_t m_nRequester, m_nItem;
        std::vector<uint16_t> m_anAnswers;
        int32_t m_nAdded;
    } kCases[] = {
        {int32_t(CFakeLevel::IdOf(1)), m_nString, {e_BrokenMsgRefused}, 0},
        {int32_t(CFakeLevel::IdOf(1)), 1000000, {}, 0},  // no such item
        {int32_t(CFakeLevel::IdOf(9)), m_nCog, {}, 0},   // no such requester
        {-5, m_nCog, {}, 0},
        {int32_t(CFakeLevel::IdOf(1)), m_nCog, {e_BrokenMsgAccepted}, 1},
        {int32_t(CFakeLevel::IdOf(1)), m_nCog, {e_BrokenMsgRefused}, 1},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_nRequester << " gives " << c.m_nItem);
        pRequester->m_anMessages.clear();
        SNetMsgIntPair Request;
        // The first value names who gets the answer and the second the item offered; an unknown id
        // in either place leads to no answer and no change.
        Request.m_nA = c.m_nRequester;
        Request.m_nB = c.m_nItem;
        SendInstanceMessage(p->GetInstanceRef(), e_BrokenMsgAddItem, &Request);
        // The answer is checked straight after sending, so request and reply both have to be
        // handled within the call.
        EXPECT_EQ(pRequester->m_anMessages, c.m_anAnswers);
        EXPECT_EQ(p->m_aNeeds[0].m_nAdded, c.m_nAdded);
    }
}

TEST_F(BrokenElementTest, ASaveBringsEachCountBackToItsOwnNeedAfterTheNeedsMoved)
{
    CBrokenElement* p = Make(0, {0, 0, 0});
    ASSERT_NE(p, nullptr);
    p->AddNeed(m_nCog, 3, -1);
    p->AddNeed(m_nString, 2, -1);
    p->AddNeed(kRepairTokenWater, 1, -1);
    p->AddItem(m_nCog);
    p->AddItem(m_nCog);
    p->AddItem(m_nString);
    std::vector<uint8_t> aSave(static_cast<size_t>(p->GetSaveSize()));
    // Three needs give 24 bytes, so each need takes 8.
    ASSERT_EQ(p->Save(aSave.data(), static_cast<uint32_t>(aSave.size())), 24);
    // The level built again, its needs trimmed in another order; the level
    // record hands over the rest of its buffer, of which this record is the
    // first entry per need.
    CBrokenElement* q = Make(1, {5000, 0, 0});
    ASSERT_NE(q, nullptr);
    q->AddNeed(m_nString, 2, -1);
    q->AddNeed(m_nCog, 3, -1);
    // All 24 bytes are offered but two needs read only 16. Counts are matched by key and not by
    // position: string gets its 1 in slot 0 and cogwheel its 2 in slot 1.
    EXPECT_EQ(q->Restore(aSave.data(), static_cast<uint32_t>(aSave.size())), 16);
    EXPECT_EQ(q->m_aNeeds[0].m_nAdded, 1);
    EXPECT_EQ(q->m_aNeeds[1].m_nAdded, 2);
    // A count above the need is held at the need; a buffer shorter than the record is refused.
    aSave[4] = 50;
    q->Restore(aSave.data(), static_cast<uint32_t>(aSave.size()));
    EXPECT_EQ(q->m_aNeeds[1].m_nAdded, 3);
    // Seven bytes do not hold even one entry, so the return value is 0.
    EXPECT_EQ(q->Restore(aSave.data(), 7), 0);
}
