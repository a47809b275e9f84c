// The game's answers to the sheets and the one-shot generators: a learned
// tutorial or recipe is byte n - 1 of the player record's flags; outside a
// one-shot-escape level, or for a repair resource, nothing is scattered.
#include <gtest/gtest.h>

#include "app/exit_and_sheet_hooks.h"
#include "game/objects/item_one_shot_generator.h"
#include "game/objects/tuto_element.h"
#include "network/saves/save_records.h"
#include "platform/data_paths.h"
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
