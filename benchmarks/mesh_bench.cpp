// Mesh files loaded per second (the sample crate and a generated
// 100k-triangle grid) and segment queries per second against a 10k-triangle
// CPU mesh (recording device backend).

#include <benchmark/benchmark.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "plain_reads.h"
#include "search_folders.h"
#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/render_instance.h"
#include "render/engine/segment_query.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "support/mesh_file_writer.h"

using namespace SarvelEngine;

namespace
{

constexpr uint32_t kLevelPool = 256u * 1024 * 1024;

// Opened in binary mode, so mesh bytes are written unchanged. A file that cannot be opened is
// skipped silently; the failure shows later, when a load of it fails.
void WriteFile(const std::string& p_sPath, const std::string& p_sText)
{
    if (FILE* pFile = std::fopen(p_sPath.c_str(), "wb"))
    {
        std::fwrite(p_sText.data(), 1, p_sText.size(), pFile);
        std::fclose(pFile);
    }
}

// Generates the files in a temporary folder and starts the engine on a recording device with that
// folder as data root. Each benchmark makes its own, so none inherits loaded models from another.
struct SMeshSetup
{
    SMeshSetup()
    {
        // mkdtemp writes the final name into this array, so it has to be a writable array and not
        // a pointer to a literal. If it fails, m_sRoot keeps its default path.
        char szTemplate[] = "/tmp/qelbrin-mesh-bench-XXXXXX";
        if (mkdtemp(szTemplate) != nullptr)
            m_sRoot = szTemplate;
        MeshTest::CMeshFileWriter Writer;
        const std::vector<uint8_t> aCrate = MeshTest::BuildCrateMesh();
        const std::vector<uint8_t> aGrid = MeshTest::BuildGridMesh(100000, false);
        // The ground is the one grid built with the flag set; the segment queries load it and use
        // its CPU mesh.
        const std::vector<uint8_t> aGround = MeshTest::BuildGridMesh(10000, true);
        WriteFile(m_sRoot + "/crate.msh", std::string(aCrate.begin(), aCrate.end()));
        WriteFile(m_sRoot + "/grid.msh", std::string(aGrid.begin(), aGrid.end()));
        WriteFile(m_sRoot + "/ground.msh", std::string(aGround.begin(), aGround.end()));
        const std::string sMaterial = "<?xml version=\"1.0\"?>\n<material type=\"default\"/>\n";
        WriteFile(m_sRoot + "/Default.mat", sMaterial);
        WriteFile(m_sRoot + "/crate.mat", sMaterial);
        // Saved before the root is changed, so that the destructor can put it back.
        m_sPreviousRoot = GetDataRoot();
        SetDataRoot(m_sRoot.c_str());
        SetEngineDebugSwitch(false);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        // The backend has to be chosen before Create makes the device.
        m_pWrapper->SetBackend(Gpu::e_Backend_Recording);
        if (m_pWrapper->Create(nullptr, 1280, 720, 32, 1, 1, 0, 0) != 0)
            return;
        SEngineModuleConfig Config;
        SetDefaultEngineModuleConfig(&Config);
        Config.m_nFramePoolSize = 32u * 1024 * 1024;
        Config.m_nLevelPoolSize = kLevelPool;
        Config.m_nPersistentPoolSize = 8u * 1024 * 1024;
        Config.m_nDynamicMeshRecords = 100;
        m_bReady = InitEngineModules(&Config);
        // Static because the table is registered by pointer and is still needed after this
        // constructor returns. The null entry ends it.
        static const SMaterialTypeEntry s_aLibrary[] = {{"default", [](SMaterialRenderContext*) { return 0; }},
                                                        {nullptr, nullptr}};
        RegisterMaterialLibrary(s_aLibrary);
        SetMaterialPath(0, "/");
        SetMeshPath(0, "/");
        // Marked once the set-up is done, so that CloseLevel releases just the materials loaded
        // after this point.
        MarkMaterialWatermark();
    }
    // The engine modules are shut down while their device still exists, and the files are removed
    // last. The error code form of remove_all is used so that a failed removal does not throw out
    // of a destructor.
    ~SMeshSetup()
    {
        ShutdownEngineModules();
        m_pWrapper.reset();
        SetDataRoot(m_sPreviousRoot.c_str());
        std::error_code Error;
        std::filesystem::remove_all(m_sRoot, Error);
    }
    // What a level close does to the loaded models; the recording device's
    // log (it keeps every call) is emptied too, so that a load is not timed
    // with the growth of a log the earlier loads filled.
    void CloseLevel()
    {
        if (Gpu::CDevice* pDevice = m_pWrapper != nullptr ? m_pWrapper->GetDevice() : nullptr)
            if (Gpu::CCallLog* pLog = pDevice->GetCallLog())
                pLog->Clear();
        // Models, names and materials are all let go before the level pool moves to its next
        // buffer at the end, so that nothing is released after its memory may have been reused.
        ReleasePolygonals();
        ReleaseCPUMeshes();
        ResetNameTable();
        ReleaseMaterialsAboveWatermark();
        ResetMeshCounter();
        // The game's level close moves the level pool to its next buffer and
        // keeps its memory; it never makes a new pool.
        if (CMixedAllocator* pPool = GetLevelPool())
            pPool->NextBuffer();
    }
    // The search folders set above go back as they were when the setup goes.
    CSearchFoldersScope m_Folders;
    std::string m_sRoot = "/tmp/qelbrin-mesh-bench";
    std::string m_sPreviousRoot;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    bool m_bReady = false;
};

// Times loads of one file, closing the level after every p_nPerLevel of them so that the level
// pool does not fill up. With 64 per level, the close runs after loads 64, 128 and so on, with the
// timer stopped.
void LoadLoop(benchmark::State& p_State, const char* p_szFile, int p_nPerLevel, const char* p_szLabel)
{
    SMeshSetup Setup;
    if (!Setup.m_bReady)
    {
        p_State.SkipWithError("no device");
        return;
    }
    int64_t nLoaded = 0;
    int nInLevel = 0;
    for (auto _ : p_State)
    {
        // The comparison adds 1 for a valid handle and 0 for a failed load.
        nLoaded += LoadMeshFile(p_szFile) >= 0;
        if (++nInLevel == p_nPerLevel)
        {
            p_State.PauseTiming();
            Setup.CloseLevel();
            nInLevel = 0;
            p_State.ResumeTiming();
        }
    }
    // Failures are judged once after the loop, so the timed part holds no error branch. A single
    // failed load is enough to mark the whole run as an error, since its time would distort the
    // average.
    if (nLoaded != int64_t(p_State.iterations()))
        p_State.SkipWithError("a load failed");
    p_State.SetItemsProcessed(nLoaded);
    p_State.SetLabel(p_szLabel);
}

void BM_LoadCrateMesh(benchmark::State& p_State)
{
    LoadLoop(p_State, "crate.msh", 64, "sample crate files");
}
BENCHMARK(BM_LoadCrateMesh)->Unit(benchmark::kMicrosecond);

void BM_LoadGridMesh100k(benchmark::State& p_State)
{
    // Far fewer loads per level than for the crate, because each grid takes much more memory.
    LoadLoop(p_State, "grid.msh", 8, "100k-triangle files");
}
BENCHMARK(BM_LoadGridMesh100k)->Unit(benchmark::kMillisecond);

// The peer of the loads: open, size, read and close the same bytes the load
// reads (the crate's mesh and its material file; the grid has no material).
void PlainReads(benchmark::State& p_State, std::initializer_list<const char*> p_aFiles)
{
    // Made for its files; the reads go straight to the paths and need no device, so m_bReady is
    // not consulted.
    SMeshSetup Setup;
    std::vector<std::string> aPaths;
    for (const char* psz : p_aFiles)
        aPaths.push_back(Setup.m_sRoot + "/" + psz);
    PlainReadLoop(p_State, aPaths);
}

void BM_PlainReadCrateMesh(benchmark::State& p_State)
{
    PlainReads(p_State, {"crate.msh", "crate.mat"});
}
BENCHMARK(BM_PlainReadCrateMesh)->Unit(benchmark::kMicrosecond);

void BM_PlainReadGridMesh100k(benchmark::State& p_State)
{
    PlainReads(p_State, {"grid.msh"});
}
BENCHMARK(BM_PlainReadGridMesh100k)->Unit(benchmark::kMillisecond);

// The segments both segment benchmarks cast over a ground of p_fSide units.
struct SSegmentStream
{
    // Both benchmarks start from the same seed, so they cast the same pattern of segments, scaled
    // to their ground's side.
    uint32_t m_nSeed = 1;
    void Next(float p_fSide, float p_afStart[3], float p_afEnd[3])
    {
        // The unsigned product wraps, which is well defined. From seed 1 the new seed is 2745024;
        // shifted by 8 that is 10722, and modulo 10000 it is 722, so x is 0.0722 of the side. The
        // shift drops the low bits, which repeat quickly in this kind of generator.
        m_nSeed = m_nSeed * 214013u + 2531011u;
        const float x = float((m_nSeed >> 8) % 10000u) / 10000.0f * p_fSide;
        m_nSeed = m_nSeed * 214013u + 2531011u;
        const float z = float((m_nSeed >> 8) % 10000u) / 10000.0f * p_fSide;
        // Each segment falls from height 5 to -5 with a slight slant and crosses height 0 at x +
        // 0.25, z - 0.25. On a flat ground, one that starts right at an edge can therefore miss,
        // and the hit ratio may stay just under 1.
        p_afStart[0] = x, p_afStart[1] = 5.0f, p_afStart[2] = z;
        p_afEnd[0] = x + 0.5f, p_afEnd[1] = -5.0f, p_afEnd[2] = z - 0.5f;
    }
};

// The peer of the segment queries: Bullet's bounding-volume tree ray test
// over the same 10k-triangle ground, nearest hit only.
void BM_BulletSegments10k(benchmark::State& p_State)
{
    // Finds the largest square grid of at most 10000 triangles, two to a cell. A side of 70 gives
    // 9800, while 71 would give 10082, so the loop stops at 70.
    uint32_t nSide = 1;
    while (2 * (nSide + 1) * (nSide + 1) <= 10000)
        ++nSide;
    const uint32_t nRow = nSide + 1;
    std::vector<btScalar> aVertices;
    std::vector<int> aIndices;
    for (uint32_t z = 0; z < nRow; ++z)
        for (uint32_t x = 0; x < nRow; ++x)
            aVertices.insert(aVertices.end(), {btScalar(x), 0, btScalar(z)});
    for (uint32_t z = 0; z < nSide; ++z)
        for (uint32_t x = 0; x < nSide; ++x)
        {
            // The cell's corners, with c and d one row further on. With 71 vertices to a row, the
            // first cell gives a 0, b 1, c 71, d 72 and the triangles 0 1 71 and 1 72 71, both
            // wound the same way.
            const int a = int(z * nRow + x), b = a + 1, c = a + int(nRow), d = c + 1;
            aIndices.insert(aIndices.end(), {a, b, c, b, d, c});
        }
    // Bullet keeps pointers to these vectors and copies nothing, so they must outlive the shape
    // and must not grow from here on.
    btTriangleIndexVertexArray Array(int(aIndices.size() / 3), aIndices.data(), 3 * int(sizeof(int)),
                                     int(aVertices.size() / 3), aVertices.data(), 3 * int(sizeof(btScalar)));
    btBvhTriangleMeshShape Shape(&Array, true);
    struct SNearest : btTriangleRaycastCallback
    {
        using btTriangleRaycastCallback::btTriangleRaycastCallback;
        bool m_bHit = false;
        // The returned fraction becomes the new limit of the ray, so triangles further away are
        // rejected from then on and the nearest hit remains.
        btScalar reportHit(const btVector3&, btScalar p_fFraction, int, int) override
        {
            m_bHit = true;
            return p_fFraction;
        }
    };
    SSegmentStream Stream;
    int64_t nHits = 0;
    for (auto _ : p_State)
    {
        float afStart[3], afEnd[3];
        Stream.Next(float(nSide), afStart, afEnd);
        const btVector3 From(afStart[0], afStart[1], afStart[2]), To(afEnd[0], afEnd[1], afEnd[2]);
        // Made anew for each segment, because both the hit flag and the shortened limit belong to
        // one query.
        SNearest Callback(From, To);
        Shape.performRaycast(&Callback, From, To);
        nHits += Callback.m_bHit;
    }
    p_State.SetItemsProcessed(int64_t(p_State.iterations()));
    p_State.counters["hit_ratio"] = double(nHits) / double(p_State.iterations());
    p_State.SetLabel("Bullet ray tests against the same 10k triangles");
}
BENCHMARK(BM_BulletSegments10k);

void BM_SegmentQueries10k(benchmark::State& p_State)
{
    SMeshSetup Setup;
    // A failed set-up and a failed load both end as -1 and share the one skip below.
    const int32_t m = Setup.m_bReady ? LoadMeshFile("ground.msh") : -1;
    if (m < 0)
    {
        p_State.SkipWithError("no ground mesh");
        return;
    }
    // The ground is not moved, so segments in world space are also in the mesh's own space. The
    // instance keeps a pointer to this matrix, which therefore has to live as long as the loop.
    const SMatrix34 Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    SRenderInstance Instance;
    Instance.m_nCPUMesh = GetPolygonalCPUMesh(m);
    Instance.m_pPalette = &Identity;
    GetPolygonalCenter(m, Instance.m_afCentre);
    Instance.m_fRadius = GetPolygonalRadius(m);
    // Takes the ground to start at x 0, so that its side is twice the x of its centre: a centre at
    // 35 gives a side of 70.
    const float fSide = 2.0f * Instance.m_afCentre[0];
    SSegmentStream Stream;
    uint32_t nQueries = 0;
    int64_t nHits = 0;
    for (auto _ : p_State)
    {
        float afStart[3], afEnd[3];
        Stream.Next(fSide, afStart, afEnd);
        SCollisionReport Report;
        nHits += CollideSegmentInstance(afStart, afEnd, &Instance, &Report, true, true) > 0;
        // The count is raised before the test, so the first renewal comes after 4096 queries. It
        // is not taken out of the timing; its cost is spread over those queries.
        if (++nQueries % 4096 == 0)
        {
            // A new engine frame: the caches and hit records go with the frame pool.
            EngineUpdate(true);
            GetFramePool()->NextBuffer();
        }
    }
    p_State.SetItemsProcessed(int64_t(p_State.iterations()));
    p_State.counters["hit_ratio"] = double(nHits) / double(p_State.iterations());
    p_State.SetLabel("segments against a 10k-triangle collision part");
}
BENCHMARK(BM_SegmentQueries10k);

} // namespace
