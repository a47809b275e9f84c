// The built sample figure (mesh and animation store made by qelbrin-mesh from
// its glTF source): three animations, and the wave raising the right arm with
// its custom key at half a second.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "render/engine/engine_view.h"
#include "render/engine/mesh_file.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/animation_player.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

class CFigureOwner : public IAnimPlayerOwner
{
  public:
    int32_t GetAnimModel() const override { return m_nModel; }
    const SMatrix34& GetAnimWorldMatrix() const override { return m_World; }
    SMatrix34** GetAnimNodeMatrixSlot() override { return &m_pNodes; }
    SMatrix34** GetAnimSkinMatrixSlot() override { return &m_pSkin; }
    void OnAnimCustomKey(const SAnimCustomKey& p_rKey, int32_t) override
    {
        m_sKeys.append(reinterpret_cast<const char*>(p_rKey.m_pPayload), p_rKey.m_nPayloadSize).append(" ");
    }
    int32_t m_nModel = -1;
    SMatrix34 m_World = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    SMatrix34* m_pNodes = nullptr;
    SMatrix34* m_pSkin = nullptr;
    std::string m_sKeys;
};

TEST(SampleFigureTest, WaveRaisesTheRightArmAndFiresItsKey)
{
    const std::filesystem::path Built = std::filesystem::path(QELBRIN_DATA_DIR) / "Meshes";
    if (!std::filesystem::exists(Built / "figure.big"))
        GTEST_SKIP() << "the data build made no figure (no Assimp)";
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    MaterialTest::SMaterialXml Xml;
    Xml.m_sType = "default";
    for (const char* szName : {"figure.mat", "Default.mat"})
        ASSERT_TRUE(MaterialTest::WriteTextFile(Scope.Data(szName), MaterialTest::MaterialXmlText(Xml)));
    for (const char* szName : {"figure.msh", "figure.big"})
        std::filesystem::copy_file(Built / szName, Scope.Data(szName));

    CFigureOwner Owner;
    Owner.m_nModel = LoadMeshFile("figure.msh");
    ASSERT_GE(Owner.m_nModel, 0);
    CSarvelAnimPlayer Player;
    Player.Init(-1, -1);
    Player.SetOwner(&Owner);
    Player.LoadAnimSet("figure.big", 0);
    ASSERT_NE(Player.GetBaseStore(), nullptr);
    ASSERT_EQ(Player.GetBaseStore()->GetAnimCount(), 3);
    EXPECT_EQ(Player.GetBaseStore()->m_nErrorCount, 0);
    EXPECT_FLOAT_EQ(Player.GetAnimDuration(0), 2.0f); // idle
    EXPECT_FLOAT_EQ(Player.GetAnimDuration(1), 1.0f); // walk
    EXPECT_FLOAT_EQ(Player.GetAnimDuration(2), 1.0f); // wave

    const int32_t nArm = FindHierarchyNode(GetPolygonalHierarchy(Owner.m_nModel), FindName("arm_r"));
    ASSERT_GE(nArm, 0);
    // The tip of the hanging arm, 60 units below the shoulder in the arm's
    // frame; the owner's placement is the identity, so z (a mesh file's up)
    // is the height.
    auto TipHeight = [&]() {
        const SMatrix34& M = Owner.m_pNodes[nArm];
        return M.m_af[2][2] * -60.0f + M.m_af[2][3];
    };
    ResetEngineClock();
    ASSERT_TRUE(Player.PlayLooped(2, 1.0f, 0, 0, 1.0f));
    float afHeights[3];
    for (int i = 0; i <= 10; ++i)
    {
        AddEngineTime(0.05);
        Owner.m_pNodes = Owner.m_pSkin = nullptr; // a new frame: the frame pool gives the arrays
        Player.Update();
        Player.EvaluatePose();
        Player.ProcessKeys();
        ASSERT_NE(Owner.m_pNodes, nullptr);
        if (i == 0 || i == 4 || i == 9)
            afHeights[i == 0 ? 0 : i == 4 ? 1 : 2] = TipHeight();
    }
    EXPECT_LT(afHeights[0], 110.0f);         // 0.05 s: still low
    EXPECT_GT(afHeights[1], 200.0f);         // 0.25 s: raised
    EXPECT_GT(afHeights[2], 210.0f);         // 0.5 s: highest (160 degrees)
    EXPECT_EQ(Owner.m_sKeys, "hand_up ");
}

} // namespace
