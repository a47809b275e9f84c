// The level flow's calls on the pathfinding test level: the graph read from
// its file at load, the ground items and static instances live until close.
#include <gtest/gtest.h>

#include <memory>

#include "network/network_context.h"
#include "platform/data_paths.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_gameplay_services.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/gameplay/static_instance_manager.h"
#include "script/gameplay/world_item_manager.h"

// Walks the level services through one life: opening fills three global managers, preparing and
// stepping use them, closing sets all three back to null. The data root and collision come first
// and the world and instance manager exist before opening; closing runs while both are still
// alive, since they are destroyed only at the end of the inner scope.
TEST(LevelGameplayServices, OpenPrepareStepAndClose)
{
    SetDataRoot(QELBRIN_DATA_DIR);
    InitCollision(kCollisionGatheredCells);
    Network::CNetworkContext Offline;
    {
        Network::CScopedContext Scope(&Offline);
        auto pWorld = std::make_unique<CVantorWorld>("Levels/PathTest/PathTest");
        auto pRender = std::make_unique<CSarvelInstanceGameManager>();
        pRender->CreateInstanceTable();
        OpenLevelGameplayServices("Levels/PathTest/PathTest.gel", {});
        ASSERT_NE(g_pPathfindingGraph, nullptr);
        // The graph's name keeps the level's path and swaps the .gel ending for .pfd.
        EXPECT_STREQ(g_pPathfindingGraph->GetFileName(), "Levels/PathTest/PathTest.pfd");
        EXPECT_FALSE(g_pPathfindingGraph->IsBuildMode());
        ASSERT_NE(g_pWorldItemManager, nullptr);
        EXPECT_EQ(g_pWorldItemManager->GetCapacity(), 128);
        ASSERT_NE(g_pStaticInstanceManager, nullptr);
        g_pStaticInstanceManager->AddStaticInstances("PathTest"); // command 1198 of the level script
        PrepareLevelGameplayServices();
        // The group named above was added before preparing, and its cells are counted only
        // afterwards.
        EXPECT_EQ(g_pStaticInstanceManager->GetCellCount(0), 3);
        UpdateLevelGameplayServices();
        CloseLevelGameplayServices();
        EXPECT_EQ(g_pPathfindingGraph, nullptr);
        EXPECT_EQ(g_pWorldItemManager, nullptr);
        EXPECT_EQ(g_pStaticInstanceManager, nullptr);
    }
    // These two settings are process-wide, so they are put back for later tests in the same
    // binary.
    g_nWorldItemTorchType = -2;
    SetDataRoot(nullptr);
}
