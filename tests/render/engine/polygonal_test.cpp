// Polygonal models: vertex layouts, buffer locks, part vectors, skin and
// local poses, and the per-frame submission.

#include <gtest/gtest.h>

#include <cmath>

#include "render/engine/draw_list.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// Sends whatever is submitted to layer 1, index 0, so the tests can count their items in a single
// list.
void SelectFirstLayer(int32_t, int32_t* p_pLayer, int32_t* p_pIndex)
{
    *p_pLayer = int32_t(e_DrawLayer_1);
    *p_pIndex = 0;
}

class PolygonalTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scope.IsReady());
        // The draw list choice is the one hook replaced; the others keep the values a fresh
        // SEngineGameHooks has.
        SEngineGameHooks Hooks;
        Hooks.m_pfnSelectDrawList = &SelectFirstLayer;
        SetEngineGameHooks(Hooks);
    }
    // Model m with n parts, each with positions and one colour, 3 vertices, 1 triangle.
    void MakeModel(int32_t m, int32_t n)
    {
        SPolygonalModelDesc Model;
        Model.m_nPartCount = n;
        Model.m_fRadius = 2.0f;
        // The part count has to be in place first, because a part whose index is not below it is
        // refused.
        ASSERT_TRUE(PreparePolygonalStreams(m, Model));
        for (int32_t i = 0; i < n; ++i)
        {
            SPolygonalPartDesc Part;
            Part.m_nPart = i;
            Part.m_aStreams[0].m_nFileCode = 1;
            Part.m_aStreams[1].m_nFileCode = 16;
            Part.m_anTriangleCount[0] = 1;
            Part.m_anVertexCount[0] = 3;
            ASSERT_TRUE(SetPolygonalPartStreams(m, Part));
        }
    }
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(PolygonalTest, PlainAndCompressedLayouts)
{
    // Each layout gets its own model, 0 or 1. The switch is set before MakeModel because the
    // streams are laid out while the parts are being set.
    for (bool bCompressed : {false, true})
    {
        SCOPED_TRACE(bCompressed);
        SetPolygonalCompressedLayout(bCompressed);
        MakeModel(bCompressed ? 1 : 0, 1);
        SPolygonalStream Stream;
        ASSERT_NE(GetPolygonalStream(bCompressed ? 1 : 0, 0, 0, 9, &Stream), nullptr);
        // The colour follows the position: at byte 16 of a 20-byte vertex in the plain layout, at
        // byte 8 of a 12-byte one in the compressed layout. Either way 4 bytes are left for the
        // colour.
        EXPECT_EQ(Stream.m_nOffset, bCompressed ? 8 : 16);
        EXPECT_EQ(Stream.m_nType, 7);
        EXPECT_EQ(GetPolygonalVertexStride(bCompressed ? 1 : 0, 0), bCompressed ? 12u : 20u);
        // The model has no stream for slot 7. Stream still holds the colour's result here, so a
        // miss must also clear the buffer pointer besides returning null.
        EXPECT_EQ(GetPolygonalStream(bCompressed ? 1 : 0, 0, 0, 7, &Stream), nullptr);
        EXPECT_EQ(Stream.m_pBuffer, nullptr);
    }
    // The switch is not part of a model, so it is put back before the next test builds one.
    SetPolygonalCompressedLayout(false);
    // File code 18 starts at slot 7 and the second argument counts on from there, giving 8 for
    // index 1. An unknown code gives -1.
    EXPECT_EQ(GetStreamElementSlot(18, 1), 8);
    EXPECT_EQ(GetStreamElementSlot(18, 0), 7);
    EXPECT_EQ(GetStreamElementSlot(99, 0), -1);
    EXPECT_EQ(GetStreamElementCategory(33), 5);
    EXPECT_EQ(GetStreamElementCategory(4097), 4);
}

TEST_F(PolygonalTest, LockingTwiceSharesTheAddressUntilBothReleases)
{
    MakeModel(0, 1);
    void* a = LockPolygonalVertexBuffer(0, 0, 0);
    void* b = LockPolygonalVertexBuffer(0, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The count is of distinct buffers, not of holds: two locks of the vertex buffer count once,
    // and the index buffer adds the second.
    EXPECT_EQ(GetLockedPolygonalBufferCount(), 1);
    EXPECT_NE(LockPolygonalIndexBuffer(0, 0, 0), nullptr);
    EXPECT_EQ(GetLockedPolygonalBufferCount(), 2);
    // The first release only drops one of the two holds, so the vertex buffer stays in the count
    // until b, the same address, is released too.
    EXPECT_TRUE(UnlockPolygonalBuffer(a));
    EXPECT_EQ(GetLockedPolygonalBufferCount(), 2);
    EXPECT_TRUE(UnlockPolygonalBuffer(b));
    EXPECT_EQ(GetLockedPolygonalBufferCount(), 1);
    // The index buffer is still held at this point; this call lets go of it without being given
    // its address.
    UnlockPolygonalBuffers();
    EXPECT_EQ(GetLockedPolygonalBufferCount(), 0);
    // The model has one part, so part 5 has no buffer to lock and the result is null.
    EXPECT_EQ(LockPolygonalVertexBuffer(0, 5, 0), nullptr);
}

TEST_F(PolygonalTest, TextureBiasKeepsItsFractionAndPartsPastTheCountAreRefused)
{
    SPolygonalModelDesc Model;
    Model.m_nPartCount = 1;
    ASSERT_TRUE(PreparePolygonalStreams(0, Model));
    SPolygonalPartDesc Part;
    Part.m_aStreams[0].m_nFileCode = 18;
    Part.m_aStreams[0].m_afBias[0] = 2.25f;
    Part.m_aStreams[0].m_afBias[1] = -0.25f;
    Part.m_anVertexCount[0] = 1;
    ASSERT_TRUE(SetPolygonalPart(0, Part));
    // The bias is reduced by its floor, not cut towards zero: 2.25 - 2 = 0.25, and -0.25 - (-1) =
    // 0.75. Both results lie in the range from 0 up to 1.
    const float* pB = GetPolygonalPartVectorsB(0, 0);
    EXPECT_FLOAT_EQ(pB[4], 0.25f);
    EXPECT_FLOAT_EQ(pB[5], 0.75f);
    EXPECT_FLOAT_EQ(GetPolygonalPartVectorsA(0, 0)[0], 1.0f); // no position stream: scale 1
    // With a part count of 1, index 1 is the first one out of range.
    Part.m_nPart = 1;
    EXPECT_FALSE(SetPolygonalPart(0, Part));
    // The index is made valid again so that the bone count, one above the limit, is the sole
    // reason for the refusal.
    Part.m_nPart = 0;
    Part.m_nBoneCount = kPolygonalMaxBones + 1;
    EXPECT_FALSE(SetPolygonalPart(0, Part));
    EXPECT_EQ(GetPolygonal(GetPolygonalCapacity()), nullptr);
}

TEST_F(PolygonalTest, IdentitySkinGivesTheIdentityLocalPose)
{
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
    // The hierarchy is attached before the skin, since a pose relative to the parent can't be
    // worked out without the parent links.
    SetPolygonalHierarchy(0, h);
    // The child sits 2 above its parent, which sits 1 along x.
    const SMatrix34 aSkin[2] = {{{{1, 0, 0, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                                {{{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, 0}}}};
    // The skin matrices are inverse bind matrices. Translations of (-1, 0, 0) and (-1, -2, 0)
    // invert to bind positions (1, 0, 0) and (1, 2, 0), and taking the root from the child leaves
    // the local (0, 2, 0).
    ASSERT_TRUE(SetPolygonalSkin(0, 2, aSkin, nullptr));
    const SNodeLocalPose* pPoses = GetPolygonalLocalPoses(0);
    EXPECT_FLOAT_EQ(pPoses[0].m_afTranslation[0], 1.0f);
    EXPECT_FLOAT_EQ(pPoses[1].m_afTranslation[0], 0.0f);
    EXPECT_FLOAT_EQ(pPoses[1].m_afTranslation[1], 2.0f);
    for (int n = 0; n < 2; ++n)
    {
        EXPECT_FLOAT_EQ(pPoses[n].m_Rotation.w, 1.0f);
        EXPECT_FLOAT_EQ(pPoses[n].m_Rotation.x, 0.0f);
        EXPECT_FLOAT_EQ(pPoses[n].m_afScale[2], 1.0f);
    }
    // Bind matrices stay in model space. The child's y is 2 here as well as in its local pose
    // because the root's own y is 0.
    EXPECT_FLOAT_EQ(GetPolygonalBindMatrices(0)[1].m_af[1][3], 2.0f);
}

TEST_F(PolygonalTest, SubmissionFadesAndCulling)
{
    MakeModel(0, 2);
    CInstancePolygonal* pModel = GetPolygonal(0);
    // The first part hangs on one bone, the second on two.
    static int32_t s_anOne[1] = {0}, s_anTwo[2] = {0, 0};
    // The parts keep bare pointers to these lists, which are static so that they outlive the test
    // body and are still valid at teardown.
    pModel->m_pParts[0].m_nBoneCount = 1;
    pModel->m_pParts[0].m_pBoneList = s_anOne;
    pModel->m_pParts[1].m_nBoneCount = 2;
    pModel->m_pParts[1].m_pBoneList = s_anTwo;
    const SMatrix34 Far = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 100}}};
    // The camera at the origin; one view that sees everything near it.
    const SMatrix44 Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    SetView(&Identity);
    const float afCentre[4] = {0, 0, 0, 1};
    // A radius of 1000 keeps both the instance at 100 and the later one at 8 inside view 0, so
    // distance alone decides what is dropped.
    SetEngineViewSphere(0, afCentre, 1000.0f);
    SRenderInstance Instance;
    Instance.m_pPalette = &Far;
    Instance.m_fRadius = 2.0f;

    // Both fades at -1: the arrays stay -1 and nothing is distance-culled.
    EngineUpdate(true);
    SubmitPolygonalInstance(0, &Instance, 1, nullptr);
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 2);
    float fStart = 0, fEnd = 0;
    ASSERT_TRUE(GetInstanceFadeValues(&Instance, 0, &fStart, &fEnd));
    EXPECT_EQ(fStart, -1.0f);
    EXPECT_EQ(fEnd, -1.0f);
    EXPECT_EQ(GetPolygonalSubmissionCount(0), 1);

    // A maximum distance below the part's: the first part loses bit 0 and, seen by no
    // other view, goes; the two-bone part is always submitted.
    Instance.m_fMaxDistance = 10.0f;
    Instance.m_fFadeStart = 5.0f;
    EngineUpdate(true);
    SubmitPolygonalInstance(0, &Instance, 1, nullptr);
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 1);

    // Near enough: the first part fades between the record's values.
    const SMatrix34 Near = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 8}}};
    // At distance 8 the instance is inside the maximum of 10 again, so both parts return.
    Instance.m_pPalette = &Near;
    EngineUpdate(true);
    SubmitPolygonalInstance(0, &Instance, 1, nullptr);
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 2);
    ASSERT_TRUE(GetInstanceFadeValues(&Instance, 0, &fStart, &fEnd));
    EXPECT_EQ(fStart, 5.0f);
    EXPECT_EQ(fEnd, 10.0f);

    // The part mask: a part whose flags word shares no bit with it is left
    // out (a part without flags from its file has them all).
    ASSERT_TRUE(SetPolygonalPartFlags(0, 1, 0x100000u));
    EngineUpdate(true);
    // This mask is the complement of 0x100000, the one bit part 1 has. Part 0 was given no flags,
    // so it matches both this mask and the next.
    SubmitPolygonalInstance(0, &Instance, 1, nullptr, 0xFFEFFFFFu);
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 1);
    EngineUpdate(true);
    SubmitPolygonalInstance(0, &Instance, 1, nullptr, 0x100000u);
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 2);

    // Hidden parts and draw flags 0.
    const uint8_t aHidden[2] = {1, 1};
    EngineUpdate(true);
    SubmitPolygonalInstance(0, &Instance, 1, aHidden);
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 0);
    Instance.m_nDrawFlags = 0;
    SubmitPolygonalInstance(0, &Instance, 1, nullptr);
    EXPECT_EQ(g_pDrawList->CountItems(0xFFFFFFFFu, e_DrawLayer_1, 0), 0);
    // Submissions are counted over all the frames above, including the two calls that added no
    // items, whereas the item counts start again with each EngineUpdate.
    EXPECT_EQ(GetPolygonalSubmissionCount(0), 7);
    DisableEngineViews();
}

} // namespace

namespace
{

TEST_F(PolygonalTest, TheLockRegistryRefusesAThirtyThirdBuffer)
{
    // One part more than the registry holds, so the lock refused below is for a part that exists.
    MakeModel(0, kLockedBufferCapacity + 1);
    for (int32_t i = 0; i < kLockedBufferCapacity; ++i)
        ASSERT_NE(LockPolygonalVertexBuffer(0, i, 0), nullptr) << i;
    EXPECT_EQ(LockPolygonalVertexBuffer(0, kLockedBufferCapacity, 0), nullptr);
    // A thirteenth hold of one buffer is refused as well.
    for (int32_t k = 1; k < kLockedAddressCapacity; ++k)
        ASSERT_NE(LockPolygonalVertexBuffer(0, 0, 0), nullptr);
    EXPECT_EQ(LockPolygonalVertexBuffer(0, 0, 0), nullptr);
    // One call clears the full registry, including the repeated holds on part 0.
    UnlockPolygonalBuffers();
    EXPECT_EQ(GetLockedPolygonalBufferCount(), 0);
}

} // namespace
