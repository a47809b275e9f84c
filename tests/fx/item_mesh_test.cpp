// An item's model drawn with its catalogue look: the mask's hidden parts,
// the golden highlight value, armour nodes laid on the item, the own
// orientation on the root, the draw distance, and a second copy of one model
// in a frame keeping the first one's placement.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/shadow_maps.h"
#include "fx/item_mesh.h"
#include "fx/shot_fx.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_instance.h"
#include "script/object_descriptor.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{
constexpr int32_t kModel = 0;
// Parts 0, 1, 2 wear materials of ids 1, 2 and 7.
constexpr float kPartMaterialIds[3] = {1.0f, 2.0f, 7.0f};

enum : int32_t
{
    e_Plain,      // no mask
    e_Masked,     // 12: material 1 hidden (2 is even), material 2 shown (1 is odd)
    e_GoldArmour, // type 20, golden
    e_ItemCount
};
SObjectDescriptor* g_aItems[e_ItemCount] = {};

const SObjectDescriptor* LookUp(int32_t p_nItem)
{
    return p_nItem >= 0 && p_nItem < e_ItemCount ? g_aItems[p_nItem] : nullptr;
}

void SelectFirstLayer(int32_t, int32_t* p_pLayer, int32_t* p_pIndex)
{
    *p_pLayer = int32_t(e_DrawLayer_1);
    *p_pIndex = 0;
}

class ItemMeshTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        RegisterGameSemantics();
        SEngineGameHooks Hooks;
        Hooks.m_pfnSelectDrawList = &SelectFirstLayer;
        SetEngineGameHooks(Hooks);
        MakeModel();
        for (int32_t i = 0; i < e_ItemCount; ++i)
        {
            m_aItems[i].m_nType = 1;
            g_aItems[i] = &m_aItems[i];
        }
        m_aItems[e_Masked].m_nMaterialMask = 12;
        m_aItems[e_GoldArmour].m_nType = 20;
        m_aItems[e_GoldArmour].m_bGolden = true;
        SetFxItemLookup(&LookUp);
        m_Proxy.SetModel(kModel);
        m_Proxy.Init();
        const SMatrix44 Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        SetView(&Identity);
        const float afCentre[4] = {0, 0, 0, 1};
        SetEngineViewSphere(0, afCentre, 10000.0f);
        ResetAllCameras();
    }
    void TearDown() override
    {
        ReleaseItemMeshCopies();
        SetFxItemLookup(nullptr);
        DisableEngineViews();
    }
    void MakeModel()
    {
        SPolygonalModelDesc Model;
        Model.m_nPartCount = 3;
        Model.m_fRadius = 2.0f;
        ASSERT_TRUE(PreparePolygonalStreams(kModel, Model));
        for (int32_t i = 0; i < 3; ++i)
        {
            const int32_t nMaterial = CreateMaterial(("item" + std::to_string(i)).c_str());
            ASSERT_GE(nMaterial, 0);
            ASSERT_TRUE(SetMaterialSemanticValue(7, nMaterial, &kPartMaterialIds[i]));
            SPolygonalPartDesc Part;
            Part.m_nPart = i;
            Part.m_nMaterial = nMaterial;
            Part.m_aStreams[0].m_nFileCode = 1;
            Part.m_aStreams[1].m_nFileCode = 16;
            Part.m_anTriangleCount[0] = 1;
            Part.m_anVertexCount[0] = 3;
            ASSERT_TRUE(SetPolygonalPartStreams(kModel, Part));
        }
        // A root and a child 2 above it.
        const char* aszNames[2] = {"root", "child"};
        const int32_t anIndex[2] = {0, 1}, anParent[2] = {-1, 0};
        SHierarchyDesc Desc;
        Desc.m_nNodeCount = 2;
        Desc.m_pszNames = aszNames;
        Desc.m_nNameCount = 2;
        Desc.m_pnNameIndex = anIndex;
        Desc.m_pnParentNameIndex = anParent;
        const int32_t h = CreateHierarchy(Desc);
        ASSERT_GE(h, 0);
        SetPolygonalHierarchy(kModel, h);
        const SMatrix34 aSkin[2] = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                                    {{{1, 0, 0, 0}, {0, 1, 0, -2}, {0, 0, 1, 0}}}};
        ASSERT_TRUE(SetPolygonalSkin(kModel, 2, aSkin, nullptr));
    }
    int32_t Submitted() const { return g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0); }
    bool Draw(int32_t p_nItem, const SVector3& p_vAt, const float (*p_paafOwn)[3] = nullptr)
    {
        return RenderItemMesh(&m_Proxy, p_vAt, m_aafRows, p_nItem, p_paafOwn);
    }
    const float* Highlight() const
    {
        return static_cast<const float*>(
            GetRenderItemSemanticValue(GameSemantic(e_GameSemantic_Highlight), &m_Proxy.GetRenderRecord()));
    }

    const float* SkippedShadowLight() const
    {
        return static_cast<const float*>(
            GetRenderItemSemanticValue(GameSemantic(kGameSemanticSkipShadowLight), &m_Proxy.GetRenderRecord()));
    }

    ResourceTest::CResourceScope m_Scope;
    SObjectDescriptor m_aItems[e_ItemCount];
    CSarvelInstance m_Proxy;
    const float m_aafRows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
} // namespace

// The mask's decimal digits, lowest first, speak for materials 1 to 6: even
// hides, odd shows; a short mask hides the materials it has no digit for.
TEST(ItemMeshPartsTest, EvenDigitsHideTheirMaterial)
{
    struct SCase
    {
        int32_t m_nMask;
        int32_t m_nMaterial;
        bool m_bHidden;
    } const aCases[] = {
        {-1, 1, false},     {-1, 6, false},     {111111, 1, false}, {111111, 6, false}, {123456, 1, true},
        {123456, 2, false}, {123456, 6, false}, {123456, 5, true},  {1, 1, false},      {1, 2, true},
        {0, 1, true},       {1, 7, false},      {1, 0, false},
    };
    for (const SCase& c : aCases)
        EXPECT_EQ(IsItemMeshPartHidden(c.m_nMask, c.m_nMaterial), c.m_bHidden) << c.m_nMask << " " << c.m_nMaterial;
}

// What each catalogue entry changes on the submitted model, and that the
// parts are whole again afterwards.
TEST_F(ItemMeshTest, TheCatalogueEntryChoosesPartsHighlightAndNodes)
{
    EngineUpdate(true);
    ASSERT_TRUE(Draw(e_Plain, {0, 0, 10}));
    EXPECT_EQ(Submitted(), 3);
    EXPECT_EQ(Highlight(), nullptr);
    const SSarvelRenderRecord& R = m_Proxy.GetRenderRecord();
    ASSERT_EQ(R.m_aNodeMatrices.size(), 2u);
    EXPECT_FLOAT_EQ(R.m_aNodeMatrices[1].m_af[1][3], 2.0f) << "a plain item keeps its hierarchy";

    EngineUpdate(true);
    ASSERT_TRUE(Draw(e_Masked, {0, 0, 10}));
    EXPECT_EQ(Submitted(), 2) << "material 1's part is hidden";
    for (int32_t nPart = 0; nPart < 3; ++nPart)
        EXPECT_EQ(m_Proxy.GetNodeFlags(nPart), 0) << "parts reset after the draw, part " << nPart;

    EngineUpdate(true);
    ASSERT_TRUE(Draw(e_GoldArmour, {0, 0, 10}));
    EXPECT_EQ(Submitted(), 3);
    ASSERT_NE(Highlight(), nullptr);
    EXPECT_EQ(*Highlight(), 1.0f);
    EXPECT_FLOAT_EQ(R.m_aNodeMatrices[1].m_af[1][3], 0.0f) << "armour nodes lie on the item";
    EXPECT_FLOAT_EQ(R.m_aNodeMatrices[1].m_af[2][3], 10.0f);

    // The next draw starts without the previous one's values.
    EngineUpdate(true);
    ASSERT_TRUE(Draw(e_Plain, {0, 0, 10}));
    EXPECT_EQ(Highlight(), nullptr);
    EXPECT_EQ(SkippedShadowLight(), nullptr);

    // An item held by a character whose lamp casts shadows names that light.
    EngineUpdate(true);
    ASSERT_TRUE(RenderItemMesh(&m_Proxy, {0, 0, 10}, m_aafRows, e_Plain, nullptr, nullptr, nullptr, 7));
    ASSERT_NE(SkippedShadowLight(), nullptr);
    EXPECT_EQ(*SkippedShadowLight(), 7.0f);
}

// An own orientation becomes the root's transform; the point beyond 4000
// units of view 0's camera draws nothing.
TEST_F(ItemMeshTest, OwnOrientationOnTheRootAndTheDrawDistance)
{
    // The root's bind pose moved one unit along x: the own orientation puts it
    // back on the item's placement, turned a quarter about y.
    const SMatrix34 aSkin[2] = {{{{1, 0, 0, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                                {{{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, 0}}}};
    ASSERT_TRUE(SetPolygonalSkin(kModel, 2, aSkin, nullptr));
    const float aafTurned[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    EngineUpdate(true);
    ASSERT_TRUE(Draw(e_Plain, {5, 0, 10}, aafTurned));
    const SSarvelRenderRecord& R = m_Proxy.GetRenderRecord();
    EXPECT_FLOAT_EQ(R.m_aNodeMatrices[0].m_af[0][3], 5.0f);
    EXPECT_FLOAT_EQ(R.m_aNodeMatrices[0].m_af[2][3], 10.0f);
    EXPECT_FLOAT_EQ(R.m_aNodeMatrices[0].m_af[2][0], -1.0f) << "the model's x axis along -z";

    EngineUpdate(true);
    EXPECT_FALSE(Draw(e_Plain, {0, 0, 4001}));
    EXPECT_EQ(Submitted(), 0);
    EXPECT_TRUE(Draw(e_Plain, {0, 0, 3999}));
}

// The first node's place in the world is handed back (what a thrown bottle's
// flame follows): the root's bind pose one unit along x, drawn turned a
// quarter about y; beyond the draw distance the point itself.
TEST_F(ItemMeshTest, TheFirstNodeIsHandedBackWherePlaced)
{
    const SMatrix34 aSkin[2] = {{{{1, 0, 0, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                                {{{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, 0}}}};
    ASSERT_TRUE(SetPolygonalSkin(kModel, 2, aSkin, nullptr));
    const float aafTurned[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    EngineUpdate(true);
    SVector3 v = {0, 0, 0};
    ASSERT_TRUE(RenderItemMesh(&m_Proxy, {5, 0, 10}, aafTurned, e_Plain, nullptr, nullptr, &v));
    EXPECT_NEAR(v.x, 5.0f, 1e-5f);
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
    EXPECT_NEAR(v.z, 9.0f, 1e-5f) << "the root's unit along the model's x axis, turned onto -z";

    // With an own orientation the root is put on the placement itself.
    EngineUpdate(true);
    ASSERT_TRUE(RenderItemMesh(&m_Proxy, {5, 0, 10}, m_aafRows, e_Plain, aafTurned, nullptr, &v));
    EXPECT_NEAR(v.x, 5.0f, 1e-5f);
    EXPECT_NEAR(v.z, 10.0f, 1e-5f);

    EngineUpdate(true);
    EXPECT_FALSE(RenderItemMesh(&m_Proxy, {0, 0, 4001}, m_aafRows, e_Plain, nullptr, nullptr, &v));
    EXPECT_EQ(v.z, 4001.0f);
}

// Two copies of one model in a frame: each is submitted, and the first
// keeps its own placement (the engine reads it when it draws, later).
TEST_F(ItemMeshTest, ASecondCopyInAFrameLeavesTheFirstInPlace)
{
    EngineUpdate(true);
    ASSERT_TRUE(Draw(e_Plain, {0, 0, 10}));
    ASSERT_TRUE(Draw(e_Plain, {0, 0, 20}));
    EXPECT_EQ(Submitted(), 6);
    EXPECT_FLOAT_EQ(m_Proxy.GetRenderRecord().m_afPosition[2], 10.0f);
    EXPECT_EQ(GetItemMeshCopyCount(), 1);

    // The next frame uses the proxy first again and keeps the copy for later.
    EngineUpdate(true);
    ASSERT_TRUE(Draw(e_Plain, {0, 0, 30}));
    EXPECT_FLOAT_EQ(m_Proxy.GetRenderRecord().m_afPosition[2], 30.0f);
    EXPECT_EQ(GetItemMeshCopyCount(), 1);
    ReleaseItemMeshCopies();
    EXPECT_EQ(GetItemMeshCopyCount(), 0);
}

// A turned node (the blower's fan) turns about its own y axis, where it is,
// with its subtree; the root, a node outside the model or no angle stay.
TEST_F(ItemMeshTest, ATurnedNodeTurnsAboutItsOwnAxisInPlace)
{
    const SSarvelRenderRecord& R = m_Proxy.GetRenderRecord();
    const struct
    {
        int32_t nNode;
        float fAngle;
        float fXAxisZ; // the child's x axis, its z part
    } aCases[] = {{1, 1.5707963f, -1.0f}, {1, 3.1415926f, 0.0f}, {0, 1.5707963f, 0.0f}, {7, 1.0f, 0.0f},
                  {1, std::nanf(""), 0.0f}};
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.nNode << " " << c.fAngle);
        EngineUpdate(true);
        SItemNodeTurn Turn;
        Turn.m_nNode = c.nNode;
        Turn.m_fAngle = c.fAngle;
        ASSERT_TRUE(RenderItemMesh(&m_Proxy, {0, 0, 10}, m_aafRows, e_Plain, nullptr, &Turn));
        ASSERT_EQ(R.m_aNodeMatrices.size(), 2u);
        EXPECT_NEAR(R.m_aNodeMatrices[1].m_af[2][0], c.fXAxisZ, 1e-5f);
        EXPECT_NEAR(R.m_aNodeMatrices[1].m_af[1][1], 1.0f, 1e-5f) << "its own y axis stays";
        EXPECT_FLOAT_EQ(R.m_aNodeMatrices[1].m_af[1][3], 2.0f) << "in place";
        EXPECT_FLOAT_EQ(R.m_aNodeMatrices[1].m_af[2][3], 10.0f);
        EXPECT_FLOAT_EQ(R.m_aNodeMatrices[0].m_af[0][0], 1.0f) << "the root stays";
    }
}

// The blower's model as the data build makes it: its fan node, drawn turned,
// carries its blades round with it.
TEST_F(ItemMeshTest, TheBuiltBlowersFanNodeTurnsWithItsBlades)
{
    namespace fs = std::filesystem;
    const fs::path Built = fs::path(QELBRIN_DATA_DIR) / "Models/Items";
    if (!fs::exists(Built / "Blower.cmh"))
        GTEST_SKIP() << "the data build made no item models (no Assimp)";
    fs::create_directories(m_Scope.Data("Models/Items"));
    for (const fs::directory_entry& e : fs::directory_iterator(Built))
        if (e.path().extension() == ".mat" || e.path().filename() == "Blower.cmh")
            fs::copy_file(e.path(), m_Scope.Data("Models/Items/" + e.path().filename().string()),
                          fs::copy_options::overwrite_existing);
    const int32_t nModel = LoadMeshFile(m_Scope.Data("Models/Items/Blower.cmh").c_str());
    ASSERT_GE(nModel, 0);
    const int32_t nHierarchy = GetPolygonalHierarchy(nModel);
    const int32_t nName = FindName("SK_Fan_Blower");
    ASSERT_GE(nName, 0) << "the blower has no fan node";
    const int32_t nFan = FindHierarchyNode(nHierarchy, nName);
    ASSERT_GT(nFan, 0);
    // A blade under the fan node.
    int32_t nBlade = -1;
    CSarvelInstance Blower;
    Blower.SetModel(nModel);
    Blower.Init();
    EngineUpdate(true);
    ASSERT_TRUE(RenderItemMesh(&Blower, {0, 0, 10}, m_aafRows, -1, nullptr));
    const SSarvelRenderRecord& R = Blower.GetRenderRecord();
    for (int32_t i = 0; i < int32_t(R.m_aNodeMatrices.size()) && nBlade < 0; ++i)
        if (i != nFan && GetHierarchyNodeParent(nHierarchy, i) == nFan)
            nBlade = i;
    ASSERT_GE(nBlade, 0) << "the fan node carries no blade";
    const SMatrix34 Still = R.m_aNodeMatrices[size_t(nBlade)];

    EngineUpdate(true);
    SItemNodeTurn Turn;
    Turn.m_nNode = nFan;
    Turn.m_fAngle = 1.5707963f;
    ASSERT_TRUE(RenderItemMesh(&Blower, {0, 0, 10}, m_aafRows, -1, nullptr, &Turn));
    const SMatrix34& Turned = R.m_aNodeMatrices[size_t(nBlade)];
    auto Column = [](const SMatrix34& m, int c) { return SVector3{m.m_af[0][c], m.m_af[1][c], m.m_af[2][c]}; };
    auto Dot = [](const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const SVector3 X0 = Column(Still, 0), X1 = Column(Turned, 0), Y0 = Column(Still, 1), Y1 = Column(Turned, 1);
    EXPECT_NEAR(Dot(X0, X1), 0.0f, 1e-4f * Dot(X0, X0)) << "the blade turned a quarter";
    EXPECT_NEAR(Dot(Y0, Y1), Dot(Y0, Y0), 1e-4f * Dot(Y0, Y0)) << "about the fan's own axis";
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(Turned.m_af[r][3], Still.m_af[r][3], 1e-3f) << "the blades stay on the fan";
    ReleaseItemMeshCopies();
}
