// The texture-swap table's entries: an instance whose model is made after
// the table (a player's body) takes its entry only once the table is built
// and only inside it.
#include <gtest/gtest.h>

#include "EngineExtensions/TextureSwap/texture_swap_table.h"

TEST(TextureSwapTableTest, AnInstanceMadeLaterTakesItsEntryInsideTheBuiltTable)
{
    CTextureSwapTable Table;
    int aInstances[2] = {};
    EXPECT_FALSE(Table.SetInstanceModel(1, &aInstances[1], -1)) << "not built";
    const STextureSwapInstance aSlots[3] = {{&aInstances[0], -1}, {nullptr, -1}, {nullptr, -1}};
    Table.Build(aSlots, 3);
    ASSERT_EQ(Table.GetCount(), 3);
    EXPECT_TRUE(Table.SetInstanceModel(1, &aInstances[1], -1));
    // Again with the same model: nothing changes.
    EXPECT_TRUE(Table.SetInstanceModel(1, &aInstances[1], -1));
    EXPECT_FALSE(Table.SetInstanceModel(3, &aInstances[1], -1)) << "outside the table";
    EXPECT_FALSE(Table.SetInstanceModel(-1, &aInstances[1], -1)) << "every instance is not one";
    EXPECT_FALSE(Table.SetInstanceModel(2, nullptr, -1)) << "no instance";
    // A model without parts has no alternatives to select.
    EXPECT_EQ(Table.GetAlternative(1, 0, 0), -1);
    EXPECT_EQ(Table.GetSelectedTexture(1, 0), -1);
}
