// CPU meshes: role flags from names, shape parts, the world caches.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/engine/cpu_mesh.h"
#include "render/engine/dynamic_buffer.h"
#include "render/engine/engine_modules.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_instance.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

class CPUMeshTest : public ::testing::Test
{
  protected:
    // The pools and the device have to stand before a mesh is created; if they do not, gtest skips
    // the test body.
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    ResourceTest::CResourceScope m_Scope;
};

// No fixture is needed, since the flags come from the name alone.
TEST(CPUMeshNames, RoleFlagsFromPrefixes)
{
    const struct
    {
        // The expected value is the OR of a shape part and a role part: sphere gives 0x10 and col
        // gives 0x7, so sphere_col_head is 0x17. A name can have just one of them, as col_floor
        // and capsule_phy_arm do. Case matters: poly_Col_floor gets nothing.
        const char* m_szName;
        uint32_t m_nFlags;
    } aCases[] = {{"convex_vol_script_door", 0x3 | 0x80}, {"poly_col_script_lever", 0x7 | 0x100},
                  {"sphere_col_head", 0x10 | 0x7},       {"box_house_wall", 0x40 | 0x800},
                  {"col_floor", 0x7},                    {"poly_Col_floor", 0},
                  {"capsule_phy_arm", 0x20},             {"poly_nav_ground", 0x200},
                  {"convex_obs_rock", 0x400},            {"poly_ao_ceiling", 0x1},
                  {"mesh", 0}};
    for (const auto& Case : aCases)
        EXPECT_EQ(ClassifyCPUMeshPartName(Case.m_szName), Case.m_nFlags) << Case.m_szName;
}

TEST_F(CPUMeshTest, ShapesMasksAndPartLimit)
{
    const int32_t m = CreateCPUMesh();
    ASSERT_GE(m, 0);
    // A mesh without parts has an empty mask; parts bring their own bits.
    EXPECT_EQ(GetCPUMeshMask(m), 0u);
    SCPUMeshPartDesc Desc;
    Desc.m_afPosition[0] = 1;
    Desc.m_afPosition[1] = 2;
    Desc.m_afPosition[2] = 3;
    // Half the capsule's axis as a vector. Around the centre (1, 2, 3) it puts the ends at y = 2 +
    // 0.5 = 2.5 and y = 2 - 0.5 = 1.5.
    Desc.m_afCapsuleHalfAxis[1] = 0.5f;
    Desc.m_fCapsuleRadius = 0.25f;
    Desc.m_nCollisionMask = 0x30;
    ASSERT_EQ(AddCPUMeshPart(m, "capsule_col_arm", Desc), 0);
    EXPECT_EQ(GetCPUMeshMask(m), 0x30u);
    EXPECT_EQ(GetCPUMeshFlags(m), 0x27u);
    // A capsule counts as two vertices, its end points. The position call returns the first end
    // and the axis call the second, a point with w = 1 and not a direction.
    EXPECT_EQ(GetCPUMeshPartVertexCount(m, 0), 2);
    float af[4];
    GetCPUMeshPartPosition(m, 0, af);
    EXPECT_FLOAT_EQ(af[1], 2.5f);
    GetCPUMeshPartAxis(m, 0, af);
    EXPECT_FLOAT_EQ(af[1], 1.5f);
    EXPECT_FLOAT_EQ(af[3], 1.0f);
    EXPECT_FLOAT_EQ(GetCPUMeshPartRadius(m, 0), 0.25f);

    SCPUMeshPartDesc Box;
    Box.m_afHalfExtents[0] = 2;
    ASSERT_EQ(AddCPUMeshPart(m, "box_phy_crate", Box), 1);
    SMatrix34 T;
    GetCPUMeshPartTransform(m, 1, &T);
    // The description sets no orientation, and the part still gets ones on the diagonal.
    EXPECT_FLOAT_EQ(T.m_af[0][0], 1.0f);
    EXPECT_FLOAT_EQ(T.m_af[1][1], 1.0f);
    GetCPUMeshPartShapeSize(m, 1, af);
    EXPECT_FLOAT_EQ(af[0], 2.0f);
    // The sizes are no point, so the fourth value is 0.
    EXPECT_FLOAT_EQ(af[3], 0.0f);

    SCPUMeshPartDesc Empty;
    // The capsule and the box already took 0 and 1. The same name may be used again and again;
    // only the limit ends it, with -1 and an unchanged count.
    for (int i = 2; i < kCPUMeshMaxParts; ++i)
        ASSERT_EQ(AddCPUMeshPart(m, "poly_nav_x", Empty), i);
    EXPECT_EQ(AddCPUMeshPart(m, "poly_nav_x", Empty), -1);
    EXPECT_EQ(GetCPUMeshPartCount(m), kCPUMeshMaxParts);
}

TEST_F(CPUMeshTest, WorldCacheFilledOncePerFrameWithMovedPlanes)
{
    const int32_t m = CreateCPUMesh();
    SCPUMeshPartDesc Desc;
    Desc.m_nVertexCount = 3;
    Desc.m_nWeightsPerVertex = 1;
    Desc.m_nFaceCount = 1;
    Desc.m_nIndexCount = 3;
    ASSERT_EQ(AddCPUMeshPart(m, "poly_col_tri", Desc), 0);
    // Four floats a vertex with w = 1: (0, 0, 0), (1, 0, 0) and (0, 0, 1). AddCPUMeshPart made
    // room from the counts in the description, so the contents can be written only after it.
    const float afVertices[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1};
    std::memcpy(GetCPUMeshPartVertices(m, 0), afVertices, sizeof(afVertices));
    GetCPUMeshPartWeights(m, 0)[0] = GetCPUMeshPartWeights(m, 0)[1] = GetCPUMeshPartWeights(m, 0)[2] = 1.0f;
    const uint16_t anIndices[3] = {0, 1, 2};
    std::memcpy(GetCPUMeshPartIndices(m, 0), anIndices, sizeof(anIndices));
    GetCPUMeshPartFaceSizes(m, 0)[0] = 3;
    const float afPlane[4] = {0, 2, 0, 0}; // normalised by the cache
    std::memcpy(GetCPUMeshPartPlanes(m, 0), afPlane, sizeof(afPlane));
    EXPECT_TRUE(ValidateCPUMeshPart(m, 0, 1));

    // Node 0 moved up by 5.
    const SMatrix34 Palette = {{{1, 0, 0, 0}, {0, 1, 0, 5}, {0, 0, 1, 0}}};
    SRenderInstance Instance;
    Instance.m_nCPUMesh = m;
    // The palette is handed over by address and has to live as long as the instance is used.
    Instance.m_pPalette = &Palette;
    const uint32_t nFills = GetWorldCacheFillCount();
    const float* pV = GetInstancePartWorldVertices(&Instance, 0);
    const float* pP = GetInstancePartWorldPlanes(&Instance, 0);
    ASSERT_NE(pV, nullptr);
    ASSERT_NE(pP, nullptr);
    // Vertices and planes were both asked for, yet the count rose by one: a single fill serves the
    // two.
    EXPECT_EQ(GetWorldCacheFillCount(), nFills + 1);
    // Vertex 2 has y = 0, and the node adds 5.
    EXPECT_FLOAT_EQ(pV[4 * 2 + 1], 5.0f);
    EXPECT_FLOAT_EQ(pV[4 * 1 + 0], 1.0f);
    // The normal (0, 2, 0) comes out with length 1, and the constant follows from a moved vertex:
    // -(1 * 5) = -5.
    EXPECT_FLOAT_EQ(pP[1], 1.0f);
    EXPECT_FLOAT_EQ(pP[3], -5.0f);
    // The next frame fills the cache again, in new frame-pool blocks.
    EngineUpdate(true);
    // Asked for afresh, because the pointers from before belong to the frame that has ended.
    EXPECT_NE(GetInstancePartWorldVertices(&Instance, 0), nullptr);
    EXPECT_EQ(GetWorldCacheFillCount(), nFills + 2);
    // No CPU mesh: no cache.
    SRenderInstance Bare;
    EXPECT_EQ(GetInstancePartWorldVertices(&Bare, 0), nullptr);
}

// Vertices that each follow one node: the cache holds, bit for bit, the
// weighted node transform of every vertex and, per face, the normal turned by
// the node of the face's first vertex, normalised, with the constant through
// that vertex. Nodes change inside groups of faces and between them; weights
// other than 1, a zero normal, negative zeros and a face count that is not a
// multiple of four are in the part.
TEST_F(CPUMeshTest, WorldCacheOfSingleWeightVerticesMatchesTheNodeTransform)
{
    // 27 faces are six groups of four and three left over.
    constexpr int32_t kVertices = 40, kFaces = 27;
    const int32_t m = CreateCPUMesh();
    SCPUMeshPartDesc Desc;
    Desc.m_nVertexCount = kVertices;
    Desc.m_nWeightsPerVertex = 1;
    Desc.m_nFaceCount = kFaces;
    Desc.m_nIndexCount = 3 * kFaces;
    ASSERT_EQ(AddCPUMeshPart(m, "poly_col_rocks", Desc), 0);
    uint32_t nSeed = 77u;
    // A fixed seed and wrapping unsigned arithmetic give the same numbers on every run. The upper
    // 24 bits fit a float exactly and are scaled to the range from -4 up to, but not including, 4.
    auto Random = [&]() {
        nSeed = nSeed * 1664525u + 1013904223u;
        return float(nSeed >> 8) / float(1u << 24) * 8.0f - 4.0f;
    };
    float* pV = GetCPUMeshPartVertices(m, 0);
    uint16_t* pNodes = GetCPUMeshPartNodeList(m, 0);
    float* pW = GetCPUMeshPartWeights(m, 0);
    for (int32_t v = 0; v < kVertices; ++v)
    {
        for (int k = 0; k < 3; ++k)
            pV[4 * v + k] = Random();
        // A w of 0.5 shows that the node's translation is multiplied by w and not simply added.
        pV[4 * v + 3] = v % 7 == 0 ? 0.5f : 1.0f;
        // Runs of one node, broken now and then.
        pNodes[v] = uint16_t(v < 16 ? 0 : v == 33 ? 2 : 1);
        // Weights run from 0.5 to 1.25: vertex 4 gets 0.5, vertex 7 gets 1.25. A single weight is
        // thus applied as it is, not taken for 1.
        pW[v] = v % 3 == 0 ? 1.0f : 0.25f * float(v % 4) + 0.5f;
    }
    pV[4 * 5 + 1] = -0.0f;
    uint16_t* pIndices = GetCPUMeshPartIndices(m, 0);
    uint16_t* pStarts = GetCPUMeshPartFaceStarts(m, 0);
    float* pPlanes = GetCPUMeshPartPlanes(m, 0);
    for (int32_t f = 0; f < kFaces; ++f)
    {
        // The first corner of face f is vertex 3f modulo 40. Face 5 starts at vertex 15 on node 0,
        // face 6 at 18 on node 1 and face 11 at 33 on node 2, so the node changes within a group
        // of four. Face 4 has corners on two nodes, 12, 17 and 22; the first decides.
        for (int k = 0; k < 3; ++k)
            pIndices[3 * f + k] = uint16_t((f * 3 + k * 5) % kVertices);
        pStarts[f] = uint16_t(3 * f);
        GetCPUMeshPartFaceSizes(m, 0)[f] = 3;
        for (int k = 0; k < 3; ++k)
            pPlanes[4 * f + k] = Random();
        // The stored constant is left at 0, because the expected one is worked out from the moved
        // vertex.
        pPlanes[4 * f + 3] = 0.0f;
    }
    for (const int32_t f : {6, 21}) // no normal: left as it is
        std::memset(pPlanes + 4 * f, 0, 3 * sizeof(float));
    for (const int32_t f : {1, 9})
        pPlanes[4 * f + 0] = pPlanes[4 * f + 2] = -0.0f;
    ASSERT_TRUE(ValidateCPUMeshPart(m, 0, 3));

    const float co = std::cos(0.7f), si = std::sin(0.7f);
    // A turn with a shift, an uneven scale with a mirrored axis, and a turn with a stretched axis.
    // The scales change the length of a normal, so leaving out the normalising would show.
    const SMatrix34 aPalette[3] = {{{{co, 0, si, 3}, {0, 1, 0, -2}, {-si, 0, co, 0.5f}}},
                                   {{{2, 0, 0, 0}, {0, 0.5f, 0, 1}, {0, 0, -1, 7}}},
                                   {{{co, -si, 0, -0.0f}, {si, co, 0, 0}, {0, 0, 3, -1}}}};
    SRenderInstance Instance;
    Instance.m_nCPUMesh = m;
    Instance.m_pPalette = aPalette;
    const float* pWorldV = GetInstancePartWorldVertices(&Instance, 0);
    const float* pWorldP = GetInstancePartWorldPlanes(&Instance, 0);
    ASSERT_NE(pWorldV, nullptr);
    ASSERT_NE(pWorldP, nullptr);
    // The node transform of a point (x, y, z, w), weighted.
    auto Expected = [&](int32_t v, const float* p, float* pOut) {
        const SMatrix34& M = aPalette[pNodes[v]];
        // The products are summed in a fixed order, since float addition in another order may
        // differ in the last bit. The leading 0.0f matters too: it turns a negative zero into a
        // positive one, and the comparison sees the difference.
        for (int r = 0; r < 3; ++r)
            pOut[r] = 0.0f + pW[v] * (M.m_af[r][0] * p[0] + M.m_af[r][1] * p[1] + M.m_af[r][2] * p[2] +
                                      M.m_af[r][3] * p[3]);
        pOut[3] = 0.0f + pW[v] * p[3];
    };
    for (int32_t v = 0; v < kVertices; ++v)
    {
        float af[4];
        Expected(v, pV + 4 * v, af);
        // memcmp is stricter than ==, which would let -0 pass for 0.
        EXPECT_EQ(std::memcmp(af, pWorldV + 4 * v, sizeof(af)), 0) << "vertex " << v;
    }
    for (int32_t f = 0; f < kFaces; ++f)
    {
        const int32_t v = pIndices[3 * f];
        // With w = 0 the node turns the normal but does not shift it.
        const float afNormal[4] = {pPlanes[4 * f], pPlanes[4 * f + 1], pPlanes[4 * f + 2], 0.0f};
        float af[4];
        Expected(v, afNormal, af);
        const float fLength = std::sqrt(af[0] * af[0] + af[1] * af[1] + af[2] * af[2]);
        // A zero normal is not divided, or it would become NaN.
        if (fLength != 0.0f)
            for (int k = 0; k < 3; ++k)
                af[k] /= fLength;
        // The constant uses the cached world vertex, which the loop above has already compared.
        const float* p = pWorldV + 4 * v;
        af[3] = -(af[0] * p[0] + af[1] * p[1] + af[2] * p[2]);
        EXPECT_EQ(std::memcmp(af, pWorldP + 4 * f, sizeof(af)), 0)
            << "face " << f << ": " << af[0] << " " << af[1] << " " << af[2] << " " << af[3] << " against "
            << pWorldP[4 * f] << " " << pWorldP[4 * f + 1] << " " << pWorldP[4 * f + 2] << " " << pWorldP[4 * f + 3];
    }
}

} // namespace

namespace
{

TEST_F(CPUMeshTest, DebugViewShowsPartsByTheEngineSwitch)
{
    const int32_t m = CreateCPUMesh();
    SCPUMeshPartDesc Desc;
    Desc.m_nVertexCount = 5;
    Desc.m_nWeightsPerVertex = 1;
    Desc.m_nFaceCount = 1;
    Desc.m_nIndexCount = 5;
    ASSERT_EQ(AddCPUMeshPart(m, "poly_col_pentagon", Desc), 0);
    // A second part with a script role, so that a count of 1 further down means one of two parts
    // was chosen.
    ASSERT_EQ(AddCPUMeshPart(m, "convex_vol_script_zone", Desc), 1);
    for (int32_t p = 0; p < 2; ++p)
    {
        GetCPUMeshPartFaceSizes(m, p)[0] = 5;
        for (uint16_t k = 0; k < 5; ++k)
            GetCPUMeshPartIndices(m, p)[k] = k;
        GetCPUMeshPartPlanes(m, p)[1] = 1.0f;
    }
    SRenderInstance Instance;
    Instance.m_nCPUMesh = m;
    Instance.m_afCentre[0] = 1.0f;
    EXPECT_EQ(DrawCPUMeshDebug(&Instance, 1), 0); // the switch is unset
    const float fCollision = 0.95f, fScript = 0.5f;
    ASSERT_TRUE(SetGlobalSemanticValue(2, &fCollision));
    // With the handles in use running from 0 without gaps, the count is also the handle the next
    // record will get.
    const int32_t nBefore = GetDynamicBufferCountInUse();
    ASSERT_EQ(DrawCPUMeshDebug(&Instance, 6), 1);
    const SDynamicBufferDatas* pRecord = GetDynamicBuffer(nBefore);
    ASSERT_NE(pRecord, nullptr);
    // The fan keeps corner 0: triangles 0 1 2, 0 2 3 and 0 3 4. Index 3 is therefore 0 again and
    // index 4 is 2.
    EXPECT_EQ(pRecord->m_nIndexCount, 9u); // a pentagon: a fan of three triangles
    EXPECT_EQ(pRecord->m_pIndices[3], 0u);
    EXPECT_EQ(pRecord->m_pIndices[4], 2u);
    EXPECT_EQ(pRecord->m_nCallerValue, 6u);
    // The instance's centre has x = 1 and is subtracted: 0 - 1 = -1.
    EXPECT_FLOAT_EQ(static_cast<const float*>(pRecord->m_pVertices)[0], -1.0f); // centred on the sphere
    EXPECT_FLOAT_EQ(static_cast<const float*>(pRecord->m_pVectors)[1], 1.0f);
    float afColor[4];
    GetCPUMeshDebugVertexColor(0, 0, int32_t(GetEngineSeed()), afColor);
    EXPECT_FLOAT_EQ(static_cast<const float*>(pRecord->m_pColours)[0], afColor[0]);
    // Seed 0, instance 0: the script colour's channels.
    GetCPUMeshDebugScriptColor(0, 0, afColor);
    // The mask wraps negative values into 0 to 255: -121 becomes 135 and 85 - 121 = -36 becomes
    // 220. Halved, the channels are about 0.265 and 0.431.
    EXPECT_FLOAT_EQ(afColor[0], float((-121) & 255) / 255.0f * 0.5f);
    EXPECT_FLOAT_EQ(afColor[1], float((85 - 121) & 255) / 255.0f * 0.5f);
    ASSERT_TRUE(SetGlobalSemanticValue(2, &fScript));
    // The other switch value again draws a single part of the two.
    EXPECT_EQ(DrawCPUMeshDebug(&Instance, 1), 1);
    // The switch is global. Left set, it would break a later run of this test, which expects
    // nothing to be drawn at first.
    ClearGlobalSemantics();
}

} // namespace
