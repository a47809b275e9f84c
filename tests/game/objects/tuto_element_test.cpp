// Tutorial and recipe sheets on a fake level: a sheet the first player
// already knows stays without a number and leaves the world; the reach of
// the pick-up search; picking teaches and opens the recipe book at the page
// of the recipe; a second pick teaches nothing.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "game/objects/tuto_element.h"
#include "network/network_instance.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
class SheetTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearLevelObjectBuilders();
        RegisterResourceGenerators();
        CreateInstanceEvent();
        SSheetHooks& h = GetSheetHooks();
        h = SSheetHooks();
        h.m_fnKnowsTutorial = [this](int32_t p, int32_t n) { return m_aTutorials.count({p, n}) != 0; };
        h.m_fnLearnTutorial = [this](int32_t p, int32_t n) { m_aTutorials.insert({p, n}); };
        h.m_fnKnowsRecipe = [this](int32_t p, int32_t n) { return m_aRecipes.count({p, n}) != 0; };
        h.m_fnLearnRecipe = [this](int32_t p, int32_t n) { m_aRecipes.insert({p, n}); };
        h.m_fnOpenRecipeBook = [this](int32_t m, int32_t p) { m_aBooks.push_back({m, p}); };
        h.m_fnShowTutorial = [this](int32_t n) { m_anShown.push_back(n); };
    }
    void TearDown() override
    {
        GetSheetHooks() = SSheetHooks();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
    }
    CTutoElt* Make(CFakeLevel& p_rLevel, int32_t p_nIndex, int32_t p_nType, int32_t p_nNumber)
    {
        p_rLevel.AddInstance(p_nIndex, {float(p_nIndex) * 1000.0f, 100, 0});
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        auto* p = dynamic_cast<CTutoElt*>(p_rLevel.Get(p_nIndex));
        if (p != nullptr)
            p->OnScriptMessage(Message(478, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nNumber}));
        return p;
    }

    std::set<std::pair<int32_t, int32_t>> m_aTutorials, m_aRecipes;
    std::vector<std::pair<int32_t, int32_t>> m_aBooks;
    std::vector<int32_t> m_anShown;
};
} // namespace

TEST_F(SheetTest, TheRecipeBookOpensAtTheRecipesPage)
{
    const struct
    {
        int32_t m_nRecipe, m_nMenu, m_nPage;
    } kCases[] = {{1, 46, 1}, {35, 46, 35}, {36, 45, 0}, {40, 45, 4}, {47, 45, 11}, {48, 61, 0}, {50, 61, 2}};
    for (const auto& c : kCases)
    {
        int32_t nMenu = -1, nPage = -1;
        GetRecipeBookPage(c.m_nRecipe, &nMenu, &nPage);
        EXPECT_EQ(nMenu, c.m_nMenu) << c.m_nRecipe;
        EXPECT_EQ(nPage, c.m_nPage) << c.m_nRecipe;
    }
}

TEST_F(SheetTest, PickingASheetTeachesItOnceAndAKnownSheetLeavesTheWorld)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    m_aTutorials.insert({0, 3});
    CTutoElt* pKnown = Make(Level, 0, kTutoSheetType, 3);
    CTutoElt* pTuto = Make(Level, 1, kTutoSheetType, 4);
    CTutoElt* pRecipe = Make(Level, 2, kRecipeSheetType, 40);
    ASSERT_TRUE(pKnown && pTuto && pRecipe);
    EXPECT_STREQ(pRecipe->GetLevelClassName(), "CReceipeElts");
    EXPECT_EQ(pKnown->m_nSheetId, -1);
    pKnown->OnActivated();
    EXPECT_LT(pKnown->m_nPlacementCell, 0);
    EXPECT_EQ(CTutoElt::FindNear({0, 100, 0}), nullptr);

    // Reach: 130 across (strictly), the sheet from 50 below to 200 above the point.
    // (offsets of the player from the sheet)
    const SVector3 S = pTuto->m_vPosition;
    const struct
    {
        SVector3 m_vAt;
        bool m_bFound;
    } kReach[] = {{{0, 0, 129}, true}, {{0, 0, 130}, false}, {{0, -200, 0}, false},
                  {{0, 45, 0}, true},  {{0, 50, 0}, false},  {{0, -199, 0}, true}};
    for (const auto& r : kReach)
        EXPECT_EQ(CTutoElt::FindNear({S.x + r.m_vAt.x, S.y + r.m_vAt.y, S.z + r.m_vAt.z}) == pTuto, r.m_bFound)
            << r.m_vAt.y << " " << r.m_vAt.z;

    SendInstanceMessage(pTuto->GetInstanceRef(), kSheetPickedMessage, nullptr);
    EXPECT_EQ(m_aTutorials.count({0, 4}), 1u);
    EXPECT_EQ(m_anShown, std::vector<int32_t>{4});
    EXPECT_LT(pTuto->m_nPlacementCell, 0);
    SendInstanceMessage(pRecipe->GetInstanceRef(), kSheetPickedMessage, nullptr);
    SendInstanceMessage(pRecipe->GetInstanceRef(), kSheetPickedMessage, nullptr);
    EXPECT_EQ(m_aRecipes.size(), 1u);
    EXPECT_EQ(m_aRecipes.count({0, 40}), 1u);
    ASSERT_EQ(m_aBooks.size(), 1u) << "a second pick teaches nothing";
    EXPECT_EQ(m_aBooks[0], std::make_pair(45, 4));
}
