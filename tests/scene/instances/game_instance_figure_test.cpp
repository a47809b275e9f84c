// A game render instance of the built sample figure, its animations loaded
// through the manager: playing the walk swings the legs in the instance's
// render record, and the record's palette follows the posed nodes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "render/engine/engine_view.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/model/capture_store.h"
#include "support/material_xml_writer.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// The foot of a leg, 90 units below the hip joint along the leg's z (up in a
// mesh file), in the world.
SVector3 Foot(const SSarvelRenderRecord& R, int32_t p_nNode)
{
    const SMatrix34& M = R.m_aNodeMatrices[size_t(p_nNode)];
    return {M.m_af[0][2] * -90.0f + M.m_af[0][3], M.m_af[1][2] * -90.0f + M.m_af[1][3],
            M.m_af[2][2] * -90.0f + M.m_af[2][3]};
}

SVector3 NodeOrigin(const SSarvelRenderRecord& R, int32_t p_nNode)
{
    const SMatrix34& M = R.m_aNodeMatrices[size_t(p_nNode)];
    return {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]};
}

// The game object that owns a figure: it hears the custom keys and answers
// the cross-fade question.
class CFigureObject : public CVantorInstance, public IAnimTransitionSource, public CVantorMocapCustomKeyPlayer
{
  public:
    bool GetAnimTransition(int32_t p_nFrom, int32_t p_nTo, float* p_pfBlend, int32_t p_nLayer) override
    {
        m_sAsked += std::to_string(p_nFrom) + ">" + std::to_string(p_nTo) + "@" + std::to_string(p_nLayer) + " ";
        *p_pfBlend = 0.3f;
        return true;
    }
    void OnAnimCustomKey(float, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize) override
    {
        m_sKeys.append(reinterpret_cast<const char*>(p_pData), p_nSize).append("@" + std::to_string(p_nType) + " ");
    }
    std::string m_sAsked;
    std::string m_sKeys;
};

float Distance(const SVector3& a, const SVector3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

TEST(GameInstanceFigureTest, WalkMovesTheBonesOfTheRenderRecord)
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
    CreateColladaFileManager();
    {
        CSarvelInstanceGameManager Manager;
        CSarvelInstanceGame* p = Manager.LoadMesh("figure.msh", 3, 4, nullptr);
        ASSERT_NE(p, nullptr);
        ASSERT_GE(p->GetModel(), 0);
        ASSERT_EQ(p->GetAnimPlayer()->GetLayerCount(), 3);
        EXPECT_FALSE(Manager.LoadAnimFileFor(p, "none.big", 0)); // nothing to read: not attached
        CSarvelInstanceGame* q = Manager.LoadMesh("figure.msh", -1, -1, nullptr);
        ASSERT_TRUE(Manager.LoadAnimFileFor(q, "figure.big", 0));
        // A second instance's player shares the store the first one read.
        CSarvelInstanceGame* r = Manager.LoadMesh("figure.msh", -1, -1, nullptr);
        ASSERT_TRUE(Manager.LoadAnimFileFor(r, "figure.big", 0));
        EXPECT_EQ(r->GetAnimPlayer()->GetBaseStore(), q->GetAnimPlayer()->GetBaseStore());
        EXPECT_FLOAT_EQ(q->GetAnimPlayer()->GetAnimDuration(1), 1.0f); // walk

        const int32_t h = GetPolygonalHierarchy(q->GetModel());
        const int32_t nLeg = FindHierarchyNode(h, FindName("leg_l"));
        const int32_t nArm = FindHierarchyNode(h, FindName("arm_r"));
        const int32_t nHead = FindHierarchyNode(h, FindName("head"));
        ASSERT_GE(nLeg, 0);
        ASSERT_GE(nArm, 0);
        ASSERT_GE(nHead, 0);
        q->m_vPosition = {500, 0, -300};

        // The bind pose before any animation.
        EngineUpdate(true);
        q->UpdateVisual(kVisualEvaluatePose);
        const SSarvelRenderRecord& R = q->GetRenderRecord();
        ASSERT_GT(R.m_aNodeMatrices.size(), size_t(nLeg));
        const SVector3 vBindFoot = Foot(R, nLeg);

        ResetEngineClock();
        ASSERT_TRUE(q->GetAnimPlayer()->PlayLooped(1, 1.0f, 0, 0, 1.0f));
        SVector3 avFeet[4];
        for (int i = 0; i < 4; ++i)
        {
            AddEngineTime(0.25);
            EngineUpdate(true);
            q->UpdateVisual(kVisualEvaluatePose);
            ASSERT_EQ(q->m_nEvaluatedFrame, GetEngineFrameCounter());
            avFeet[i] = Foot(R, nLeg);
            // The palette is the record's skin array, made from the posed nodes.
            ASSERT_EQ(R.m_pPalette, R.m_aSkinMatrices.data());
        }
        // Half and all of the stride swing the foot to either side (at a quarter and
        // three quarters it passes under the hip, near its bind place).
        EXPECT_GT(Distance(avFeet[1], avFeet[3]), 20.0f);
        EXPECT_GT(Distance(avFeet[1], vBindFoot) + Distance(avFeet[3], vBindFoot), 20.0f);
        // The foot hangs from the instance's placement, within a stride of it.
        EXPECT_NEAR(avFeet[0].x, 500.0f, 60.0f);
        EXPECT_NEAR(avFeet[0].z, -300.0f, 60.0f);
        // Walking upright on its placement: the feet near the ground, the head
        // about 170 units above it.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(avFeet[i].y, 10.0f, 15.0f) << i;
        EXPECT_NEAR(NodeOrigin(R, nHead).y, 170.0f, 6.0f);
        EXPECT_EQ(q->GetAnimPlayer()->GetLayerAnim(0), 1);
        EXPECT_EQ(p->GetAnimPlayer()->GetRefusedRequestCount(), 0);
        // Without the file the instance refuses the walk and keeps its bind pose.
        EXPECT_FALSE(p->GetAnimPlayer()->PlayLooped(1, 1.0f, 0, 0, 1.0f));

        // The owning game object is asked the cross-fade question (layer as
        // the last argument) and hears the wave's key once (a text key: untyped).
        CFigureObject Object;
        q->m_pOwner = &Object;
        q->m_pGameOwner = &Object;
        ASSERT_TRUE(q->GetAnimPlayer()->PlayOnce(2, 1.0f, 0, 0, 1.0f));
        EXPECT_EQ(Object.m_sAsked, "1>2@0 ");
        for (int i = 0; i < 4; ++i)
        {
            AddEngineTime(0.2);
            EngineUpdate(true);
            q->UpdateVisual(kVisualEvaluatePose);
        }
        EXPECT_EQ(Object.m_sKeys, "hand_up@65535 ");
        q->m_pOwner = q->m_pGameOwner = nullptr;
    }
    DestroyColladaFileManager();
}
