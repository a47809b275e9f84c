// The level load with its steps on the load worker (the last file reads of
// the check, the world's face tree), run under the thread checker: loads,
// ground probes right after each load, and closes, again and again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/level_flow.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"
#include "support/render_resources_fixture.h"

TEST(LevelLoadThreads, LoadsFromAHeldCheckProbeAndCloseAgainAndAgain)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    std::filesystem::create_directories(Scope.Data("Levels/Sample"));
    for (const char* psz : {"Sample.gel", "Sample.vis", "Sample.mb2", "Sample.ins", "Sample.col", "Sample.lit",
                            "Sample.li2", "Sample.rlk", "Sample.pfd", "Sample.cin", "Sample.cli", "Sample.mat",
                            "Sample.std", "CODE"})
        std::filesystem::copy_file(std::string(QELBRIN_DATA_DIR) + "/Levels/Sample/" + psz,
                                   Scope.Data(std::string("Levels/Sample/") + psz));
    for (int n = 0; n < 6; ++n)
    {
        std::string sWhy;
        {
            CHeldZunFiles Held;
            ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
            ASSERT_TRUE(OpenLevelWorld("Levels/Sample/Sample")) << "load " << n;
        }
        ASSERT_NE(g_pVantorWorld, nullptr);
        EXPECT_FALSE(g_pVantorWorld->m_FaceTree.IsEmpty());
        // A probe from high above the middle of the world comes down on a face.
        const CVantorCell& rCell = g_pVantorWorld->m_aCollisionCells[0];
        const SVector3 vAbove{0.5f * (rCell.m_afBounds[0] + rCell.m_afBounds[1]), rCell.m_afBounds[3] - 1.0f,
                              0.5f * (rCell.m_afBounds[4] + rCell.m_afBounds[5])};
        ProbeGround(vAbove, -1);
        CloseLevelWorld();
        ReleaseLevelEngineResources();
        // A refused check (a damaged light file, read on the worker) leaves nothing behind.
        const std::string sLit = Scope.Data("Levels/Sample/Sample.lit");
        std::filesystem::rename(sLit, sLit + ".kept");
        std::filesystem::copy_file(Scope.Data("Levels/Sample/Sample.vis"), sLit);
        {
            CHeldZunFiles Held;
            EXPECT_FALSE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held));
            EXPECT_NE(sWhy.find("Sample.lit"), std::string::npos) << sWhy;
        }
        std::filesystem::remove(sLit);
        std::filesystem::rename(sLit + ".kept", sLit);
        // A load the world refuses (its visibility cut short) while the face
        // tree builds: the refusal waits for the build, the close sweeps it.
        const std::string sVis = Scope.Data("Levels/Sample/Sample.vis");
        std::filesystem::copy_file(sVis, sVis + ".kept");
        std::filesystem::resize_file(sVis, 3);
        {
            CHeldZunFiles Held;
            ASSERT_TRUE(CheckLevelFiles("Levels/Sample/Sample", sWhy, &Held)) << sWhy;
            EXPECT_FALSE(OpenLevelWorld("Levels/Sample/Sample"));
        }
        CloseLevelWorld();
        ReleaseLevelEngineResources();
        std::filesystem::remove(sVis);
        std::filesystem::rename(sVis + ".kept", sVis);
    }
}
