// The resource stations' and sheets' models as the content build makes them
// (tools/prop-models/make_stations.py's sources through qelbrin-mesh): each
// loads with its materials, has the nodes the game looks up or moves, and
// its animation bank holds the animations the game plays, by number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/animation_file.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{
const std::filesystem::path kProps = std::filesystem::path(QELBRIN_DATA_DIR) / "ObjetCommun" / "Objects" / "Props";
} // namespace

TEST(StationModelTest, EachModelHasTheNodesAndAnimationsTheGameUses)
{
    const struct
    {
        const char* m_szName;
        const char* m_szBank;
        std::vector<const char*> m_aszNodes;
        std::vector<float> m_afDurations; // in animation order
    } kModels[] = {
        // The sheets: still, then turning (the game loops animation 1).
        {"Tuto", "Tuto.big", {"feuille"}, {1.0f, 4.0f}},
        {"Recipe", "mocapRecipe.big", {"feuille"}, {1.0f, 4.0f}},
        // The well's surface: the game sets the phase, 0 full to 0.6 empty.
        {"EauPuit", "mocapEauPuit.big", {"eau"}, {1.0f}},
        // The accumulator: the socket and the two glows' points; idle,
        // powering up once, the powered loop.
        {"Accumulateur", "mocapAccumulateur.big", {"prise", "blue", "orange"}, {1.0f, 2.0f, 1.0f}},
    };
    for (const auto& m : kModels)
    {
        SCOPED_TRACE(m.m_szName);
        const std::filesystem::path Folder = kProps / m.m_szName / "Compiled";
        if (!std::filesystem::exists(Folder / (std::string(m.m_szName) + ".cmh")))
            GTEST_SKIP() << "the data build made no station models (no Assimp)";
        ResourceTest::CResourceScope Scope;
        ASSERT_TRUE(Scope.IsReady());
        for (const auto& Entry : std::filesystem::directory_iterator(Folder))
            std::filesystem::copy_file(Entry.path(), Scope.Data(Entry.path().filename().string()),
                                       std::filesystem::copy_options::overwrite_existing);
        const int32_t nModel = LoadMeshFile((std::string(m.m_szName) + ".cmh").c_str());
        ASSERT_GE(nModel, 0);
        const int32_t nHierarchy = GetPolygonalHierarchy(nModel);
        for (const char* szNode : m.m_aszNodes)
            EXPECT_GE(FindHierarchyNode(nHierarchy, FindName(szNode)), 0) << szNode;
        SarvelAnimStore Store;
        ASSERT_TRUE(LoadAnimStore(&Store, m.m_szBank));
        EXPECT_EQ(Store.m_nErrorCount, 0);
        ASSERT_EQ(Store.GetAnimCount(), static_cast<int32_t>(m.m_afDurations.size()));
        for (size_t i = 0; i < m.m_afDurations.size(); ++i)
            EXPECT_NEAR(Store.GetDuration(static_cast<int32_t>(i)), m.m_afDurations[i], 0.02f) << i;
    }
}
