// The game's answers to the sheets and the one-shot generators: a learned
// tutorial or recipe is byte n - 1 of the player record's flags; outside a
// one-shot-escape level, or for a repair resource, nothing is scattered.
#include <gtest/gtest.h>

#include "app/exit_and_sheet_hooks.h"
#include "game/objects/item_one_shot_generator.h"
#include "game/objects/tuto_element.h"
#include "network/saves/save_records.h"
#include "platform/data_paths.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/level_session.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"

TEST(ExitAndSheetHooksTest, SheetsLearnIntoThePlayerRecordAndImportantItemsAreTheRepairResources)
{
    SetDataRoot(QELBRIN_DATA_DIR);
    LoadTextDataFiles();
    InstallExitAndSheetHooks();
    Saves::SPlayerRecord& r = GetLocalPlayerRecord(0);
    const Saves::SPlayerRecord Saved = r;
    r.Reset(false);
    SSheetHooks& h = GetSheetHooks();
    ASSERT_TRUE(h.m_fnKnowsRecipe && h.m_fnLearnRecipe && h.m_fnKnowsTutorial && h.m_fnLearnTutorial);
    EXPECT_FALSE(h.m_fnKnowsRecipe(0, 40));
    h.m_fnLearnRecipe(0, 40);
    EXPECT_TRUE(h.m_fnKnowsRecipe(0, 40));
    EXPECT_TRUE(r.IsFlag100Set(39));
    h.m_fnLearnTutorial(0, 4);
    EXPECT_TRUE(h.m_fnKnowsTutorial(0, 4));
    EXPECT_TRUE(r.IsFlag25Set(3));
    EXPECT_FALSE(r.IsFlag100Set(3)) << "tutorials and recipes keep their own flags";
    // Numbers outside the flags teach nothing and are not known.
    h.m_fnLearnRecipe(0, 0);
    h.m_fnLearnTutorial(0, 26);
    EXPECT_FALSE(h.m_fnKnowsTutorial(0, 26));

    const SOneShotHooks& o = GetOneShotHooks();
    ASSERT_TRUE(o.m_fnIsImportant && o.m_fnHasIslandRecord && o.m_fnIsOneShotEscapeLevel);
    int32_t nResource = -1;
    for (int32_t i = 0; i < g_pObjectDescriptorManager->GetCount() && nResource < 0; ++i)
        if (g_pObjectDescriptorManager->GetDescriptor(i)->m_bRepairResource)
            nResource = i;
    ASSERT_GE(nResource, 0);
    EXPECT_TRUE(o.m_fnIsImportant(nResource));
    EXPECT_FALSE(o.m_fnIsImportant(g_pObjectDescriptorManager->FindByName("STRING")));
    EXPECT_FALSE(o.m_fnIsImportant(-1));
    EXPECT_FALSE(o.m_fnHasIslandRecord()) << "no run outside a one-shot-escape level";

    r = Saved;
    GetSheetHooks() = SSheetHooks();
    GetOneShotHooks() = SOneShotHooks();
    ReleaseTextDataFiles();
    SetDataRoot(nullptr);
}

// The one-shot generators ask the run: no island record before the island's
// first delay, then the items carried there with where the run set the
// players down; the item lock names the one item never placed; a new run
// starts without either.
TEST(ExitAndSheetHooksTest, OneShotGeneratorsReadTheRunsIslandRecordAndItemLock)
{
    InstallExitAndSheetHooks();
    CGameRulesOneShotEscape* pBefore = g_pGameRulesOneShotEscape;
    {
        CGameRulesOneShotEscape Rules;
        const SOneShotHooks& o = GetOneShotHooks();
        ASSERT_TRUE(o.m_fnHasIslandRecord && o.m_fnIsCarried && o.m_fnLockedItem);
        SVector3 vAt = {1.0f, 2.0f, 3.0f};
        EXPECT_FALSE(o.m_fnHasIslandRecord());
        EXPECT_FALSE(o.m_fnIsCarried(7, &vAt));
        Rules.OpenIslandRecord({100.0f, 0.0f, 200.0f}, {7, 9});
        EXPECT_TRUE(o.m_fnHasIslandRecord());
        EXPECT_TRUE(o.m_fnIsCarried(9, &vAt));
        EXPECT_EQ(vAt.x, 100.0f);
        EXPECT_EQ(vAt.z, 200.0f);
        EXPECT_FALSE(o.m_fnIsCarried(8, &vAt));
        EXPECT_FALSE(o.m_fnIsCarried(-1, &vAt));
        EXPECT_EQ(o.m_fnLockedItem(), -1);
        Rules.SetItemLock(true, 9);
        EXPECT_EQ(o.m_fnLockedItem(), 9);
        Rules.SetItemLock(false, 9);
        EXPECT_EQ(o.m_fnLockedItem(), -1);
        Rules.CloseIslandRecord();
        EXPECT_FALSE(o.m_fnHasIslandRecord()) << "the record goes with its island";
        Rules.OpenIslandRecord({0.0f, 0.0f, 0.0f}, {7});
        Rules.SetItemLock(true, 7);
        Rules.Reset();
        EXPECT_FALSE(o.m_fnHasIslandRecord());
        EXPECT_EQ(o.m_fnLockedItem(), -1);
    }
    g_pGameRulesOneShotEscape = pBefore;
    GetSheetHooks() = SSheetHooks();
    GetOneShotHooks() = SOneShotHooks();
}
