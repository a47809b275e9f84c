// The bramble thicket's model as the content build makes it
// (tools/prop-models/make_brambles.py's source through qelbrin-mesh): the
// engine loads it with its materials, it carries the five growth bones a
// burning thicket sinks, and its stems are told apart by the material id a
// cut thicket hides them by (five bushes, each with one stem set for every
// health step and a stump that stays); it stands about a thicket's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/shader_semantics.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

TEST(BrambleModelTest, TheThicketHasItsFiveBonesAndAStemSetForEachHealthStep)
{
    const std::filesystem::path Folder =
        std::filesystem::path(QELBRIN_DATA_DIR) / "ObjetCommun" / "Objects" / "Props" / "Ronces" / "Compiled";
    if (!std::filesystem::exists(Folder / "Ronces.cmh"))
        GTEST_SKIP() << "the data build made no bramble model (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        std::filesystem::copy_file(Entry.path(), Scope.Data(Entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    const int32_t nModel = LoadMeshFile("Ronces.cmh");
    ASSERT_GE(nModel, 0);
    const int32_t nHierarchy = GetPolygonalHierarchy(nModel);
    for (const char* szBone : {"SK_Ronces_A", "SK_Ronces_B", "SK_Ronces_C", "SK_Ronces_D", "SK_Ronces_E"})
        EXPECT_GE(FindHierarchyNode(nHierarchy, FindName(szBone)), 0) << szBone;

    // Parts by their material's id (0: no id, a stump that stays when cleared).
    std::map<int, int> Parts;
    for (int32_t i = 0; i < GetPolygonalPartCount(nModel); ++i)
    {
        const auto* pId =
            static_cast<const float*>(GetMaterialSemanticValue(7, GetPolygonalPartMaterial(nModel, i)));
        ++Parts[pId != nullptr ? static_cast<int>(*pId) : 0];
    }
    const std::map<int, int> Expected = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(Parts, Expected);

    // Mesh files are z up: the middle stands well off the ground, and the
    // thicket reaches about a metre from it.
    float afCentre[3] = {};
    GetPolygonalCenter(nModel, afCentre);
    EXPECT_GT(afCentre[2], 40.0f);
    EXPECT_LT(afCentre[2], 110.0f);
    EXPECT_GT(GetPolygonalRadius(nModel), 70.0f);
    EXPECT_LT(GetPolygonalRadius(nModel), 130.0f);
}
