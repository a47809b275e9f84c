// Tutorial and recipe sheets on a fake level: a sheet the first player
// already knows stays without a number and leaves the world; the reach of
// the pick-up search; picking teaches and opens the recipe book at the page
// of the recipe; a second pick teaches nothing; what the sample level places.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "game/objects/item_one_shot_generator.h"
#include "game/objects/item_stack_generator.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "game/objects/tuto_element.h"
#include "network/network_instance.h"
#include "scene/world/vantor_world.h"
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

// The sample level places two sheets, an item stack generator and a one-shot
// generator: typed as its script types them, the sheets lie in the world
// within reach of a player beside them, the stack generator stays outside
// every cell with its four points, and the one-shot generator's points lie
// on the ground, not where the level drew them a metre up.
TEST_F(SheetTest, TheSampleLevelPlacesSheetsStacksAndAOneShotGenerator)
{
    CServiceRecorder Services;
    CSampleLevel Level(QELBRIN_DATA_DIR);
    ASSERT_TRUE(Level.IsLoaded()) << "the sample level is not built";
    constexpr uint32_t kTuto = 0x010000B0u, kRecipe = 0x010000B1u, kStacks = 0x010000B2u, kOneShot = 0x010000B3u;
    for (const auto& [nId, nType] : {std::pair<uint32_t, int32_t>{kTuto, kTutoSheetType}, {kRecipe, kRecipeSheetType},
                                     {kStacks, kItemStackGeneratorType}, {kOneShot, kItemOneShotGeneratorType}})
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(nId), nType}));
    auto* pTuto = dynamic_cast<CTutoElt*>(Level.m_pWorld->GetInstance(kTuto));
    auto* pRecipe = dynamic_cast<CReceipeElts*>(Level.m_pWorld->GetInstance(kRecipe));
    auto* pStacks = dynamic_cast<CItemStackGenerator*>(Level.m_pWorld->GetInstance(kStacks));
    auto* pOneShot = dynamic_cast<CItemOneShotGenerator*>(Level.m_pWorld->GetInstance(kOneShot));
    ASSERT_NE(pTuto, nullptr);
    ASSERT_NE(pRecipe, nullptr);
    ASSERT_NE(pStacks, nullptr);
    ASSERT_NE(pOneShot, nullptr);
    pTuto->OnScriptMessage(Message(478, {int32_t(kTuto), 2}));
    pRecipe->OnScriptMessage(Message(478, {int32_t(kRecipe), 40}));
    EXPECT_EQ(pTuto->m_nSheetId, 2);
    EXPECT_EQ(pRecipe->m_nSheetId, 40);
    for (CTutoElt* p : {static_cast<CTutoElt*>(pTuto), static_cast<CTutoElt*>(pRecipe)})
    {
        EXPECT_GE(p->m_nPlacementCell, 0);
        const SVector3 Beside = {p->m_vPosition.x + 60.0f, p->m_vPosition.y, p->m_vPosition.z};
        EXPECT_EQ(CTutoElt::FindNear(Beside), p);
    }
    EXPECT_LT(pStacks->m_nPlacementCell, 0) << "the stack generator stands outside the world";
    EXPECT_EQ(pStacks->GetPointCount(), 4);
    ASSERT_EQ(pOneShot->m_nPointCount, 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        const SVector3 P = pOneShot->GetPoint(i);
        EXPECT_GT(P.y, -10.0f) << i;
        EXPECT_LT(P.y, 20.0f) << i << ": the point lies on the ground";
    }
    EXPECT_FALSE(Services.Reported("ItemOneShotGenerator sans polyline : 10000b3"));
}
