// The world caches of render instances filled from several threads at once,
// as segment queries from the job pool's workers do: each instance's cache is
// filled once a frame, under its own lock, and every thread reads the same
// moved vertices. Runs in the ThreadSanitizer executable too.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/vantor_mutex.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_instance.h"

using namespace SarvelEngine;

namespace
{

// One triangle on node 0 (a collision part: world vertices and planes).
int32_t TriangleMesh()
{
    const int32_t m = CreateCPUMesh();
    SCPUMeshPartDesc Desc;
    Desc.m_nVertexCount = 3;
    Desc.m_nWeightsPerVertex = 1;
    Desc.m_nFaceCount = 1;
    Desc.m_nIndexCount = 3;
    if (AddCPUMeshPart(m, "poly_col_tri", Desc) != 0)
        return -1;
    const float afVertices[12] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1};
    std::memcpy(GetCPUMeshPartVertices(m, 0), afVertices, sizeof(afVertices));
    for (int v = 0; v < 3; ++v)
        GetCPUMeshPartWeights(m, 0)[v] = 1.0f;
    const uint16_t anIndices[3] = {0, 1, 2};
    std::memcpy(GetCPUMeshPartIndices(m, 0), anIndices, sizeof(anIndices));
    GetCPUMeshPartFaceSizes(m, 0)[0] = 3;
    const float afPlane[4] = {0, 1, 0, 0};
    std::memcpy(GetCPUMeshPartPlanes(m, 0), afPlane, sizeof(afPlane));
    return m;
}

} // namespace

TEST(WorldCacheThreads, EachInstanceIsFilledOnceAFrameWhateverThreadAsks)
{
    ASSERT_TRUE(CreateFramePool(1u << 20, 1));
    ASSERT_TRUE(CreateLevelPool(1u << 20));
    // Workers take frame-pool blocks at the same time: the pool locks, as the game sets it.
    GetFramePool()->SetLock(CreateFastMutex(), true);
    ASSERT_TRUE(InitCPUMeshes(8, 64));
    const int32_t m = TriangleMesh();
    ASSERT_GE(m, 0);
    const SMatrix34 aPalettes[2] = {{{{1, 0, 0, 0}, {0, 1, 0, 5}, {0, 0, 1, 0}}},
                                    {{{1, 0, 0, 0}, {0, 1, 0, -7}, {0, 0, 1, 0}}}};
    SRenderInstance aInstances[2];
    for (int i = 0; i < 2; ++i)
    {
        aInstances[i].m_nCPUMesh = m;
        aInstances[i].m_pPalette = &aPalettes[i];
    }
    const uint32_t nFills = GetWorldCacheFillCount();
    constexpr int kThreads = 4;
    std::vector<float> afHeights(kThreads * 2, 0.0f);
    std::vector<std::thread> aThreads;
    for (int t = 0; t < kThreads; ++t)
        aThreads.emplace_back([&, t] {
            for (int i = 0; i < 2; ++i)
            {
                SRenderInstance& rInstance = aInstances[(t + i) % 2];
                const float* pV = GetInstancePartWorldVertices(&rInstance, 0);
                afHeights[size_t(t * 2 + (t + i) % 2)] = pV != nullptr ? pV[4 * 2 + 1] : -1000.0f;
            }
        });
    for (std::thread& Thread : aThreads)
        Thread.join();
    EXPECT_EQ(GetWorldCacheFillCount(), nFills + 2);
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_FLOAT_EQ(afHeights[size_t(t * 2)], 5.0f) << t;
        EXPECT_FLOAT_EQ(afHeights[size_t(t * 2 + 1)], -7.0f) << t;
    }
    ShutdownCPUMeshes();
    GetFramePool()->SetLock(nullptr, false); // the pool deletes its lock
}
