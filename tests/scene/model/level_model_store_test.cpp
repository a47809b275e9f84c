// The sample model store on the sample level: what loading builds, the door's
// opening animation, the pose cache and a cross-fade; then damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/zun_file.h"
#include "platform/game_clock.h"
#include "scene/model/level_model_store.h"
#include "scene/model/model_builder.h"
#include "scene/model/model_geometry.h"
#include "scene/model/model_store_bytes.h"
#include "scene/model/store_model_mesh.h"
#include "scene/world/collision.h"
#include "scene/world/light_system.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"
#include "support/gzip_writer.h"
#include "support/sample_model_store.h"

namespace
{
float YawDegrees(const SMatrix34& m) { return std::atan2(-m.m_af[2][0], m.m_af[0][0]) * 180.0f / 3.14159265f; }

bool Reported(const char* p_szText)
{
    for (const std::string& s : GetModelStoreReports())
        if (s.find(p_szText) != std::string::npos)
            return true;
    return false;
}

class ModelStoreTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld("Levels/Sample/Sample");
        ASSERT_FALSE(m_pWorld->m_aFaces.empty()) << "the sample level is not built";
        m_pClock = new CGameClock(0, 0, 4096, nullptr);
        ClearModelStoreReports();
        m_oSample = MakeSampleModelStore(int32_t(m_pWorld->m_aCollisionCells.size()));
    }
    void TearDown() override
    {
        delete m_pStore;
        delete m_pClock;
        delete m_pWorld;
        SetDataRoot(nullptr);
    }
    void Load() { m_pStore = new CVantorInstancePolygonalManager(&m_oSample.m_oBlocks, &m_oSample.m_oIns, &m_oSample.m_aStatic); }
    void Frame(float p_fTime)
    {
        ++m_pClock->m_nFrameCount;
        m_pClock->m_fGameTime = p_fTime;
        m_pClock->ReleaseTransforms();
    }
    CInstance_Polygonal* Get(uint32_t p_nId)
    {
        return static_cast<CInstance_Polygonal*>(m_pWorld->GetInstance(p_nId));
    }

    CVantorWorld* m_pWorld = nullptr;
    CGameClock* m_pClock = nullptr;
    CVantorInstancePolygonalManager* m_pStore = nullptr;
    SSampleModelStore m_oSample;
};
} // namespace

TEST_F(ModelStoreTest, LoadingCreatesTheInstancesAtTheirTableEntries)
{
    Load();
    ASSERT_EQ(g_pLevelModelStore, m_pStore);
    ASSERT_EQ(g_apLevelModels.size(), 3u);
    CInstance_Polygonal* pDoor = Get(kSampleDoorId);
    ASSERT_NE(pDoor, nullptr);
    std::printf("door at entry %u, id %#x, own field %u, kind %u, cell %d, volume ids %zu\n", pDoor->GetIndex(),
                pDoor->m_nId, pDoor->m_nOwnField, pDoor->GetKind(), pDoor->m_nPlacementCell,
                pDoor->m_anVolumeScriptIds.size());
    EXPECT_EQ(pDoor->GetIndex(), 1u);
    EXPECT_EQ(pDoor->m_nOwnField, 0u);
    EXPECT_EQ(pDoor->m_nId, kSampleDoorId);
    EXPECT_EQ(pDoor->GetKind(), uint32_t(e_VantorKindGameObject));
    EXPECT_GE(pDoor->m_nPlacementCell, 0);
    EXPECT_EQ(pDoor->m_anVolumeScriptIds, std::vector<int32_t>{7});
    ASSERT_NE(m_pWorld->GetInstance(kSampleCameraId), nullptr);
    EXPECT_EQ(m_pWorld->GetInstance(kSampleCameraId)->GetKind(), uint32_t(e_VantorKindCameraPOV));
    ASSERT_NE(Get(kSamplePlatformId), nullptr);
    EXPECT_NE(Get(kSamplePlatformId)->GetPolylineMover(), nullptr);
    // The misplaced crate stays in the table, outside every cell, and is logged.
    ASSERT_NE(Get(kSampleMisplacedId), nullptr);
    EXPECT_LT(Get(kSampleMisplacedId)->m_nPlacementCell, 0);
    EXPECT_GE(Get(kSampleCrateId)->m_nPlacementCell, 0);
    // Model data: the door's nodes, parents and lists.
    const SLevelModel& m = *g_apLevelModels[0];
    EXPECT_EQ(m.m_nNodeCount, 5);
    EXPECT_EQ(m.m_aNodes[1].m_sName, "~mid");
    EXPECT_EQ(m.m_aNodes[2].m_nParent, 1);
    EXPECT_EQ(m.m_aNodes[3].m_nParent, 1);
    EXPECT_EQ(m.m_anCollisionNodes, std::vector<int32_t>{2});
    EXPECT_EQ(m.m_nBoundingNode, 4);
    EXPECT_EQ(m.m_aFaces.size(), 12u); // the collision box and the trigger volume
    EXPECT_EQ(m.m_nReferenceCount, 1);
    EXPECT_EQ(g_apLevelModels[2]->m_nReferenceCount, 2);
    EXPECT_EQ(m_pWorld->m_aCollisionCells.back().m_nInstanceCount >= 0, true);
}

TEST_F(ModelStoreTest, TheStoreLoadsFromItsFilesAndLogsTheMisplacedObject)
{
    // One folder per process: two checkouts may test on one machine.
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("qelbrin_model_store_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    ASSERT_TRUE(WriteSampleModelStore(m_oSample, (Dir / "Sample").string()));
    SetDataRoot(Dir.string().c_str());
    m_pStore = new CVantorInstancePolygonalManager("Sample");
    EXPECT_EQ(m_pStore->m_sInsPath, "Sample.ins");
    EXPECT_EQ(m_pStore->m_MeshBlocks.Count(), 7u);
    ASSERT_NE(Get(kSampleDoorId), nullptr);
    EXPECT_TRUE(Reported("An object outside the world"));
    EXPECT_EQ(m_pWorld->m_aCollisionCells.front().m_pnStaticRefs[0], (kSamplePlatformId & 0xFFFFu) | 0xFFFF0000u);
    delete m_pStore;
    m_pStore = nullptr;
    std::filesystem::remove_all(Dir);
    // Without ".ins" nothing is loaded and the store is not published.
    m_pStore = new CVantorInstancePolygonalManager("Missing");
    EXPECT_EQ(g_pLevelModelStore, nullptr);
    EXPECT_TRUE(m_pStore->m_apInstances.empty());
}

TEST_F(ModelStoreTest, TheBuiltSampleStoreHoldsTheDoorAndTheMisplacedCrate)
{
    m_pStore = new CVantorInstancePolygonalManager("Levels/Sample/Sample");
    ASSERT_EQ(g_pLevelModelStore, m_pStore);
    CInstance_Polygonal* pDoor = Get(kSampleDoorId);
    ASSERT_NE(pDoor, nullptr);
    EXPECT_EQ(pDoor->GetIndex(), 1u);
    EXPECT_NE(m_pWorld->GetInstance(kSampleCameraId), nullptr);
    EXPECT_TRUE(Reported("An object outside the world"));
    EXPECT_LT(Get(kSampleMisplacedId)->m_nPlacementCell, 0);
    Frame(0.0f);
    pDoor->PlayAnimation(0, 1.0f);
    Frame(0.5f);
    pDoor->UpdateVisual(kVisualEvaluatePose);
    std::printf("built sample door at 0.5 s: yaw %.3f\n", std::fabs(YawDegrees(*pDoor->GetNodeMatrix(1))));
    EXPECT_NEAR(std::fabs(YawDegrees(*pDoor->GetNodeMatrix(1))), 45.0f, 0.01f);
}

// Every drawn model of the built sample lays out for the device buffers with
// all its triangles, one part per texture record, its corners in the nodes
// that draw them.
TEST_F(ModelStoreTest, TheBuiltSampleModelsLayOutForTheDeviceWithEveryTriangle)
{
    m_pStore = new CVantorInstancePolygonalManager("Levels/Sample/Sample");
    ASSERT_EQ(g_pLevelModelStore, m_pStore);
    int32_t nDrawn = 0;
    for (size_t j = 0; j < g_apLevelModels.size(); ++j)
    {
        const SLevelModel& m = *g_apLevelModels[j];
        SStoreModelMesh Mesh;
        std::string sWhy;
        ASSERT_TRUE(BuildStoreModelMesh(m, Mesh, &sWhy)) << "model " << j << ": " << sWhy;
        EXPECT_EQ(Mesh.m_nDroppedTriangles, 0) << "model " << j;
        size_t nTriangles = 0, nParts = 0;
        for (const SModelGeometryRecord& r : m.m_oGeometry.m_aRecords)
        {
            nTriangles += size_t(r.m_nEntryCount);
            nParts += r.m_nEntryCount > 0 ? 1 : 0;
        }
        EXPECT_EQ(Mesh.m_anIndices.size(), 3 * nTriangles) << "model " << j;
        ASSERT_EQ(Mesh.m_aParts.size(), nParts) << "model " << j;
        for (const SStoreMeshPart& p : Mesh.m_aParts)
            EXPECT_EQ(p.m_nMaterial, std::max(m.m_oGeometry.m_aRecords[size_t(p.m_nRecord)].m_nTexture, -1))
                << "model " << j;
        for (const SStoreMeshVertex& v : Mesh.m_aVertices)
        {
            ASSERT_LT(v.m_nPaletteSlot, Mesh.m_anPalette.size());
            const int32_t k = Mesh.m_anPalette[v.m_nPaletteSlot] - 1;
            EXPECT_NE(std::find(m.m_anVisibleMeshes.begin(), m.m_anVisibleMeshes.end(), k),
                      m.m_anVisibleMeshes.end());
        }
        nDrawn += Mesh.IsEmpty() ? 0 : 1;
    }
    std::printf("built sample: %zu models, %d with drawn parts\n", g_apLevelModels.size(), nDrawn);
    EXPECT_GE(nDrawn, 3) << "the door, the platform and the crates draw";
}

// The same on every level the data folder ships (each with its world): no
// model is refused and no triangle dropped.
TEST(ModelStoreShipped, EveryShippedLevelsModelsLayOutForTheDeviceWithEveryTriangle)
{
    namespace fs = std::filesystem;
    SetDataRoot(QELBRIN_DATA_DIR);
    InitCollision(kCollisionGatheredCells);
    auto pClock = std::make_unique<CGameClock>(0, 0, 4096, nullptr);
    int32_t nLevels = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(QELBRIN_DATA_DIR))
    {
        if (!e.is_regular_file() || e.path().extension() != ".ins")
            continue;
        fs::path Base = fs::relative(e.path(), QELBRIN_DATA_DIR);
        Base.replace_extension();
        if (!fs::exists(fs::path(QELBRIN_DATA_DIR) / (Base.string() + ".gel")))
            continue;
        auto pWorld = std::make_unique<CVantorWorld>(Base.string().c_str());
        auto pStore = std::make_unique<CVantorInstancePolygonalManager>(Base.string().c_str());
        ++nLevels;
        int32_t nDrawn = 0;
        for (size_t j = 0; j < g_apLevelModels.size(); ++j)
        {
            SStoreModelMesh Mesh;
            std::string sWhy;
            EXPECT_TRUE(BuildStoreModelMesh(*g_apLevelModels[j], Mesh, &sWhy))
                << Base << " model " << j << ": " << sWhy;
            EXPECT_EQ(Mesh.m_nDroppedTriangles, 0) << Base << " model " << j;
            nDrawn += Mesh.IsEmpty() ? 0 : 1;
        }
        std::printf("%s: %zu models, %d with drawn parts\n", Base.string().c_str(), g_apLevelModels.size(),
                    nDrawn);
        pStore.reset();
        pWorld.reset();
    }
    SetDataRoot(nullptr);
    EXPECT_GE(nLevels, 2) << "the sample and the island at least";
}

TEST_F(ModelStoreTest, TheDoorOpensInOneSecondAndHolds)
{
    Load();
    CInstance_Polygonal* pDoor = Get(kSampleDoorId);
    ASSERT_NE(pDoor, nullptr);
    Frame(0.0f);
    pDoor->PlayAnimation(0, 1.0f);
    const struct
    {
        float t, yaw;
        int32_t ended;
        uint32_t collision;
    } kFrames[] = {{0.0f, 0, 0, 1u << 16}, {0.5f, 45, 0, 1u << 24}, {1.0f, 90, 1, 1u << 31},
                   {1.5f, 90, 1, 1u << 31}, {3.0f, 90, 1, 1u << 31}};
    bool bFirst = true;
    for (const auto& f : kFrames)
    {
        if (!bFirst)
            Frame(f.t);
        bFirst = false;
        pDoor->UpdateVisual(kVisualEvaluatePose);
        const SMatrix34* pBone = pDoor->GetNodeMatrix(1);
        ASSERT_NE(pBone, nullptr);
        const float fYaw = std::fabs(YawDegrees(*pBone));
        std::printf("t %.2f: bone yaw %.3f, ended %d, rate %g, collision word %#x\n", f.t, fYaw, pDoor->m_bEnded,
                    pDoor->m_fRate, pDoor->m_nCollisionWord);
        EXPECT_NEAR(fYaw, f.yaw, 0.01f);
        EXPECT_EQ(pDoor->m_bEnded, f.ended);
        EXPECT_EQ(pDoor->m_nCollisionWord, f.collision);
        // The collision box follows the bone through the in-between node.
        EXPECT_NEAR(std::fabs(YawDegrees(*pDoor->GetNodeMatrix(3))), f.yaw, 0.01f);
    }
    EXPECT_EQ(pDoor->m_fRate, 0.0f);
    // Evaluated once per frame.
    const int32_t nBase = pDoor->m_nPaletteBase;
    pDoor->UpdateVisual(kVisualEvaluatePose);
    EXPECT_EQ(pDoor->m_nPaletteBase, nBase);
}

TEST_F(ModelStoreTest, AStillInstanceReusesItsCachedPose)
{
    Load();
    CInstance_Polygonal* pCrate = Get(kSampleCrateId);
    ASSERT_NE(pCrate, nullptr);
    const int32_t nHits = GetPoseCacheHitCount();
    for (int i = 1; i <= 4; ++i)
    {
        Frame(float(i) / 30.0f);
        pCrate->UpdateVisual(kVisualEvaluatePose);
    }
    std::printf("pose cache hits over 4 still frames: %d\n", GetPoseCacheHitCount() - nHits);
    EXPECT_EQ(GetPoseCacheHitCount() - nHits, 3);
    // Moved: evaluated again.
    pCrate->m_vPosition.x += 1.0f;
    Frame(1.0f);
    pCrate->UpdateVisual(kVisualEvaluatePose);
    EXPECT_EQ(GetPoseCacheHitCount() - nHits, 3);
    // Outside every cell: neither evaluated nor cached.
    CInstance_Polygonal* pLost = Get(kSampleMisplacedId);
    pLost->UpdateVisual(kVisualEvaluatePose);
    EXPECT_EQ(pLost->m_nPaletteBase, -1);
}

TEST_F(ModelStoreTest, ACrossFadeShowsIntermediateRotations)
{
    // Animations 0 to 5; 3 holds the door shut, 5 holds it open.
    SInsModel& door = m_oSample.m_oIns.m_aModels[0];
    door.m_aAnimations.assign(6, {30, 4096});
    SetYawTracks(door, door.m_aNodes[0], {{}, {}, {}, {{0, 0}, {30, 0}}, {}, {{0, 90}, {30, 90}}});
    Load();
    CInstance_Polygonal* pDoor = Get(kSampleDoorId);
    CBlending* pBlend = pDoor->CreateBlending();
    const SBlendRule kRules[] = {{3, -1, 0.2f, 0}};
    pBlend->SetTransitionRules(kRules, 1);
    pDoor->m_anNextAnimations[0] = pDoor->m_anNextAnimations[1] = pDoor->m_anNextAnimations[2] = 3;
    Frame(0.0f);
    pDoor->PlayAnimation(3, 1.0f);
    pDoor->UpdateVisual(kVisualEvaluatePose);
    EXPECT_NEAR(YawDegrees(*pDoor->GetNodeMatrix(1)), 0.0f, 0.01f);
    pDoor->m_nCurrentAnimation = 5;
    pDoor->m_anNextAnimations[0] = pDoor->m_anNextAnimations[1] = pDoor->m_anNextAnimations[2] = 5;
    float fLast = 0.0f;
    int32_t nBetween = 0;
    for (int i = 1; i <= 8; ++i)
    {
        Frame(float(i) / 30.0f);
        pDoor->UpdateVisual(kVisualEvaluatePose);
        const float fYaw = std::fabs(YawDegrees(*pDoor->GetNodeMatrix(1)));
        std::printf("cross-fade frame %d: yaw %.2f (remaining %.3f)\n", i, fYaw, pBlend->m_fRemaining);
        EXPECT_GE(fYaw, fLast - 0.01f);
        if (fYaw > 1.0f && fYaw < 89.0f)
            ++nBetween;
        fLast = fYaw;
    }
    EXPECT_GE(nBetween, 4);
    EXPECT_NEAR(fLast, 90.0f, 0.01f);
}

TEST_F(ModelStoreTest, BadModelDataIsReportedAndTheRestKept)
{
    SInsModel& door = m_oSample.m_oIns.m_aModels[0];
    door.m_aNodes[0].m_nFirstChild = 40; // past the hierarchy
    door.m_aOptimisation.clear();
    door.m_aLists[6].push_back(1); // one optimisation entry, naming node 0
    door.AddOptimisation(0, 1, std::vector<uint32_t>{5});
    SInsModel& box = m_oSample.m_oIns.m_aModels[1];
    SetYawTracks(box, box.m_aNodes[0], {{{20, 0}, {10, 90}}}); // keys out of order
    box.m_aAnimations.assign(1, {30, 4096});
    m_oSample.m_oIns.m_aModels[2].m_aInstances[0].m_nId = 0x0100FFFFu; // past the table
    Load();
    EXPECT_TRUE(Reported("Node links of node 1 of master mesh 0"));
    EXPECT_TRUE(Reported("Error while loading optimisation/shadow mesh of master mesh 0"));
    EXPECT_TRUE(Reported("Error while loading keys of node 1 of master mesh 1 (rotation keys out of order)"));
    EXPECT_TRUE(Reported("Instance id 65535 of master mesh 2 outside the instance table"));
    EXPECT_NE(Get(kSampleDoorId), nullptr);
    EXPECT_NE(Get(kSamplePlatformId), nullptr);
    EXPECT_EQ(g_apLevelModels[1]->m_aNodes[0].m_pTracks, nullptr);
}

TEST(ModelStoreFiles, RoundTripAndTruncation)
{
    const SSampleModelStore s = MakeSampleModelStore(3);
    const std::vector<uint8_t> abIns = WriteInsFile(s.m_oIns);
    SInsFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(abIns, back, sWhy)) << sWhy;
    EXPECT_EQ(WriteInsFile(back), abIns);
    const std::vector<uint8_t> abMb2 = WriteMeshBlockFile(s.m_oBlocks);
    SMeshBlockFile blocks;
    ASSERT_TRUE(ReadMeshBlockFile(abMb2, blocks, sWhy));
    EXPECT_EQ(WriteMeshBlockFile(blocks), abMb2);
    std::vector<std::vector<uint32_t>> cells;
    const std::vector<uint8_t> abCol = WriteStaticReferenceFile(s.m_aStatic);
    ASSERT_TRUE(ReadStaticReferenceFile(abCol, 3, cells, sWhy));
    EXPECT_EQ(cells, s.m_aStatic);
    // Every truncation is refused with a reason, never read past the end.
    for (size_t n = 0; n < abIns.size(); n += 7)
    {
        std::vector<uint8_t> ab(abIns.begin(), abIns.begin() + long(n));
        EXPECT_FALSE(ReadInsFile(ab, back, sWhy)) << n;
        EXPECT_FALSE(sWhy.empty());
    }
    for (size_t n = 0; n < abMb2.size(); ++n)
    {
        std::vector<uint8_t> ab(abMb2.begin(), abMb2.begin() + long(n));
        EXPECT_FALSE(ReadMeshBlockFile(ab, blocks, sWhy)) << n;
    }
    EXPECT_FALSE(ReadStaticReferenceFile(std::vector<uint8_t>(abCol.begin(), abCol.end() - 1), 3, cells, sWhy));
    // A huge count is refused before anything is allocated.
    std::vector<uint8_t> abHuge = abIns;
    abHuge[4] = abHuge[5] = abHuge[6] = 0xFF;
    EXPECT_FALSE(ReadInsFile(abHuge, back, sWhy));
    // A block count of 0 gives no blocks.
    SMeshBlockFile empty;
    ASSERT_TRUE(ReadMeshBlockFile(WriteMeshBlockFile(empty), blocks, sWhy));
    EXPECT_EQ(blocks.Count(), 0u);
}

namespace
{
// The sample store with a key stream on every stream kind, optimisation
// words, texture records and a second placed door: every table of a model
// has entries.
SSampleModelStore MakeFullSampleStore()
{
    SSampleModelStore s = MakeSampleModelStore(3);
    SInsModel& door = s.m_oIns.m_aModels[0];
    SInsNode& n = door.m_aNodes[0];
    door.SetStream(n, e_InsStreamPosition, std::vector<uint32_t>{0, 1, 2, 3});
    door.SetTable(n, e_InsStreamPosition, std::vector<SInsTrackEntry>{{0, 1}});
    door.SetStream(n, e_InsStreamEvent, std::vector<uint32_t>{9});
    door.SetTable(n, e_InsStreamEvent, std::vector<SInsTrackEntry>{{0, 1}});
    door.m_aLists[6].push_back(1);
    door.AddOptimisation(2, 2, std::vector<uint32_t>{5, 6});
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
    AddDrawnBox(door, s.m_oBlocks, "door_mesh", lo, hi, {1, 2});
    SInsInstance d = MakeInstance(kSampleDoorId + 1, 80.0f, 0.0f, 800.0f);
    door.m_aInstances.push_back(d);
    const size_t k = door.m_aInstances.size() - 1;
    door.SetInstanceWords(k, std::vector<uint32_t>{8});
    const std::vector<std::array<float, 4>> aPath = {{0, 1, 2, 3}, {0, 4, 5, 6}};
    door.SetInstancePoints(k, aPath, false);
    return s;
}

// The runs of one kind, in file order, cover their table exactly.
template <typename T> bool Packed(const std::vector<SInsRun>& p_aRuns, const SInsModel::Table<T>& p_aTable)
{
    uint32_t nNext = 0;
    for (const SInsRun& r : p_aRuns)
    {
        if (r.m_nFirst != nNext)
            return false;
        nNext += r.m_nCount;
    }
    return nNext == p_aTable.size();
}
} // namespace

TEST(ModelStoreFiles, ReadTablesArePackedAndReplacedRunsWriteTheSameBytes)
{
    const SSampleModelStore s = MakeFullSampleStore();
    const std::vector<uint8_t> ab = WriteInsFile(s.m_oIns);
    SInsFile f;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(ab, f, sWhy)) << sWhy;
    EXPECT_EQ(WriteInsFile(f), ab);
    for (const SInsModel& m : f.m_aModels)
    {
        std::vector<SInsRun> aFaces, aKeys, aTables, aOptimisation, aRecords, aPoints, aWords;
        for (const SInsFace& x : m.m_aFaces)
            aFaces.push_back(x.m_Indices);
        for (const SInsNode& n : m.m_aNodes)
            for (int i = 0; i < e_InsStreamCount; ++i)
            {
                aKeys.push_back(n.m_aStreams[i]);
                if (n.m_aStreams[i].m_nCount)
                    aTables.push_back(n.m_aTables[i]);
            }
        for (const SInsOptimisationEntry& e : m.m_aOptimisation)
            aOptimisation.push_back(e.m_Words);
        for (const SInsRecord& r : m.m_aRecords)
            aRecords.push_back(r.m_Entries);
        for (size_t k = 0; k < m.m_aInstances.size(); ++k)
        {
            aPoints.push_back(m.GetInstanceRuns(k).m_Points);
            aWords.push_back(m.GetInstanceRuns(k).m_Words);
        }
        EXPECT_TRUE(Packed(aFaces, m.m_anFaceIndices));
        EXPECT_TRUE(Packed(aKeys, m.m_anKeyWords));
        EXPECT_TRUE(Packed(aTables, m.m_aTrackEntries));
        EXPECT_TRUE(Packed(aOptimisation, m.m_anOptimisationWords));
        EXPECT_TRUE(Packed(aRecords, m.m_aRecordEntries));
        EXPECT_TRUE(Packed(aPoints, m.m_aInstancePoints));
        EXPECT_TRUE(Packed(aWords, m.m_anInstanceWords));
        // The tables the header or the instance count sizes are sized once.
        EXPECT_EQ(m.m_anFaceIndices.capacity(), m.m_anFaceIndices.size());
        EXPECT_EQ(m.m_anInstanceWords.capacity(), m.m_anInstanceWords.size());
    }
    const SInsModel& door = f.m_aModels[0];
    EXPECT_EQ(door.m_anKeyWords.size(), 4u + 10u + 1u);
    EXPECT_EQ(std::vector<uint32_t>(door.m_anOptimisationWords.begin(), door.m_anOptimisationWords.end()),
              (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(door.m_aInstancePoints.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(door.m_anInstanceWords.begin(), door.m_anInstanceWords.end()),
              (std::vector<uint32_t>{7, 8}));

    // Every run set again (its copy appended, the old entries left unused)
    // writes the same bytes.
    SInsFile g = f;
    for (SInsModel& m : g.m_aModels)
    {
        for (SInsFace& x : m.m_aFaces)
            m.SetFaceIndices(x, m.GetFaceIndices(x));
        for (SInsNode& n : m.m_aNodes)
            for (int i = 0; i < e_InsStreamCount; ++i)
            {
                m.SetStream(n, i, m.GetStream(n, i));
                m.SetTable(n, i, m.GetTable(n, i));
            }
        for (SInsRecord& r : m.m_aRecords)
            m.SetRecordEntries(r, m.GetRecordEntries(r));
        for (size_t k = 0; k < m.m_aInstances.size(); ++k)
        {
            m.SetInstancePoints(k, m.GetInstancePoints(k), m.m_aInstances[k].m_nLooped != 0);
            m.SetInstanceWords(k, m.GetInstanceWords(k));
        }
        for (SInsOptimisationEntry& e : m.m_aOptimisation)
            m.SetOptimisationWords(e, m.GetOptimisationWords(e));
    }
    EXPECT_GT(g.m_aModels[0].m_anKeyWords.size(), f.m_aModels[0].m_anKeyWords.size());
    EXPECT_EQ(WriteInsFile(g), ab);
}

TEST(ModelStoreFiles, RunsOutsideTheirTablesReadAsEmpty)
{
    SSampleModelStore s = MakeFullSampleStore();
    SInsModel& door = s.m_oIns.m_aModels[0];
    const uint32_t n = uint32_t(door.m_anInstanceWords.size());
    ASSERT_EQ(n, 2u);
    struct SCase
    {
        SInsRun m_Run;
        size_t m_nRead;
    };
    const SCase aCases[] = {
        {{0, n}, n},       {{n, 0}, 0},          {{n - 1, 1}, 1},          {{n, 1}, 0},
        {{0, n + 1}, 0},   {{n + 5, 0}, 0},      {{0xFFFFFFFFu, 2}, 0},    {{1, 0xFFFFFFFFu}, 0},
    };
    const SInsInstance& i = door.m_aInstances[0];
    for (const SCase& c : aCases)
    {
        door.SetInstanceRuns(0, {{}, c.m_Run});
        EXPECT_EQ(door.GetInstanceWords(i).size(), c.m_nRead) << c.m_Run.m_nFirst << " " << c.m_Run.m_nCount;
    }
    // Every kind: a run that wraps round reads as empty, and writes as a run
    // of nothing (instance words as zeros) that reads back.
    const SInsRun Wrap{0xFFFFFFFFu, 2};
    door.SetInstanceRuns(0, {Wrap, Wrap});
    door.m_aFaces[0].m_Indices = door.m_aOptimisation[0].m_Words = Wrap;
    door.m_aRecords[0].m_Entries = door.m_aNodes[0].m_aStreams[e_InsStreamPosition] = Wrap;
    EXPECT_TRUE(door.GetInstancePoints(i).empty());
    EXPECT_TRUE(door.GetFaceIndices(door.m_aFaces[0]).empty());
    EXPECT_TRUE(door.GetOptimisationWords(door.m_aOptimisation[0]).empty());
    EXPECT_TRUE(door.GetRecordEntries(door.m_aRecords[0]).empty());
    EXPECT_TRUE(door.GetStream(door.m_aNodes[0], e_InsStreamPosition).empty());
    door.m_aOptimisation[0].m_nCount = 0;
    SInsFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(WriteInsFile(s.m_oIns), back, sWhy)) << sWhy;
    const SInsModel& m = back.m_aModels[0];
    const std::span<const uint32_t> an = m.GetInstanceWords(m.m_aInstances[0]);
    EXPECT_EQ(std::vector<uint32_t>(an.begin(), an.end()), std::vector<uint32_t>{0});
    EXPECT_TRUE(m.GetInstancePoints(m.m_aInstances[0]).empty());
    EXPECT_TRUE(m.GetFaceIndices(m.m_aFaces[0]).empty());
    EXPECT_TRUE(m.GetRecordEntries(m.m_aRecords[0]).empty());
}

// A read file's models keep their tables in the file's memory: every way of
// handing the file or its models on leaves models that read and write the
// same bytes once the file they came from is gone or read again.
TEST(ModelStoreFiles, ReadFilesHandedOnKeepTheirTablesAfterTheSourceIsGone)
{
    const std::vector<uint8_t> ab = WriteInsFile(MakeFullSampleStore().m_oIns);
    const std::vector<uint8_t> abOther = WriteInsFile(MakeSampleModelStore(2).m_oIns);
    std::string sWhy;
    auto Read = [&](const std::vector<uint8_t>& p_ab) {
        SInsFile f;
        EXPECT_TRUE(ReadInsFile(p_ab, f, sWhy)) << sWhy;
        return f;
    };
    struct SCase
    {
        const char* m_szHow;
        SInsFile (*m_pHandOn)(std::unique_ptr<SInsFile>& p_pSource, const std::vector<uint8_t>& p_abOther);
    };
    const SCase aCases[] = {
        {"copied", [](std::unique_ptr<SInsFile>& p, const std::vector<uint8_t>&) { return SInsFile(*p); }},
        {"moved", [](std::unique_ptr<SInsFile>& p, const std::vector<uint8_t>&) { return SInsFile(std::move(*p)); }},
        {"copied over a read file",
         [](std::unique_ptr<SInsFile>& p, const std::vector<uint8_t>& o) {
             SInsFile g;
             std::string s;
             ReadInsFile(o, g, s);
             g = *p;
             return g;
         }},
        {"moved over a read file",
         [](std::unique_ptr<SInsFile>& p, const std::vector<uint8_t>& o) {
             SInsFile g;
             std::string s;
             ReadInsFile(o, g, s);
             g = std::move(*p);
             return g;
         }},
        {"a model copied out",
         [](std::unique_ptr<SInsFile>& p, const std::vector<uint8_t>&) {
             SInsFile g;
             g.m_nInstanceTableSize = p->m_nInstanceTableSize;
             for (const SInsModel& m : p->m_aModels)
                 g.m_aModels.push_back(m);
             g.m_aCameras = p->m_aCameras;
             g.m_nTrailer = p->m_nTrailer;
             return g;
         }},
        {"a model moved out",
         [](std::unique_ptr<SInsFile>& p, const std::vector<uint8_t>&) {
             SInsFile g;
             g.m_nInstanceTableSize = p->m_nInstanceTableSize;
             for (SInsModel& m : p->m_aModels)
                 g.m_aModels.push_back(std::move(m));
             g.m_aCameras = p->m_aCameras;
             g.m_nTrailer = p->m_nTrailer;
             return g;
         }},
        {"a model moved over a read model",
         [](std::unique_ptr<SInsFile>& p, const std::vector<uint8_t>& o) {
             SInsFile g;
             std::string s;
             ReadInsFile(o, g, s);
             g.m_nInstanceTableSize = p->m_nInstanceTableSize;
             g.m_aModels.resize(1);
             g.m_aModels[0] = std::move(p->m_aModels[0]);
             for (size_t i = 1; i < p->m_aModels.size(); ++i)
                 g.m_aModels.push_back(std::move(p->m_aModels[i]));
             g.m_aCameras = p->m_aCameras;
             g.m_nTrailer = p->m_nTrailer;
             return g;
         }},
    };
    for (const SCase& c : aCases)
    {
        auto pSource = std::make_unique<SInsFile>(Read(ab));
        SInsFile g = c.m_pHandOn(pSource, abOther);
        // The source read again, then freed: its old models and memory go.
        ASSERT_TRUE(ReadInsFile(abOther, *pSource, sWhy)) << sWhy;
        pSource.reset();
        EXPECT_EQ(WriteInsFile(g), ab) << c.m_szHow;
        // Still a model to grow: a run set again appends to its table.
        SInsModel& m = g.m_aModels[0];
        m.SetInstanceWords(0, std::vector<uint32_t>{1, 2, 3});
        EXPECT_EQ(m.GetInstanceWords(m.m_aInstances[0]).size(), 3u) << c.m_szHow;
    }
    // A file read again into itself drops its old models first.
    SInsFile f = Read(abOther);
    ASSERT_TRUE(ReadInsFile(ab, f, sWhy)) << sWhy;
    EXPECT_EQ(WriteInsFile(f), ab);
}

// A read file's models end without going through their tables, which free
// nothing in the file's memory. Tables replaced, grown past that memory and
// assigned after the read, and models from the heap put beside them, must
// still go with the file without a leak or a stray free (the sanitizers'
// build checks both).
TEST(ModelStoreFiles, ReadModelsChangedAfterTheReadGoWithTheirFile)
{
    const SInsFile Source = MakeFullSampleStore().m_oIns;
    ASSERT_GE(Source.m_aModels.size(), 2u);
    const std::vector<uint8_t> ab = WriteInsFile(Source);
    std::string sWhy;
    auto pFile = std::make_unique<SInsFile>();
    ASSERT_TRUE(ReadInsFile(ab, *pFile, sWhy)) << sWhy;
    {
        SInsModel& m = pFile->m_aModels[0];
        const auto& aNodes = Source.m_aModels[1].m_aNodes;
        m.m_aNodes = SInsModel::Table<SInsNode>(aNodes.begin(), aNodes.end());
        m.m_anKeyWords.resize(size_t(1) << 20, 7u);
        EXPECT_EQ(m.m_aNodes.size(), aNodes.size());
        EXPECT_EQ(m.m_anKeyWords.back(), 7u);
    }
    pFile->m_aModels[1] = Source.m_aModels[0];
    EXPECT_EQ(WriteInsFile(SInsFile(*pFile)).size(), WriteInsFile(*pFile).size());
    // Heap models in the read file's list, which grows (its models move).
    for (int i = 0; i < 8; ++i)
        pFile->m_aModels.push_back(Source.m_aModels[1]);
    SInsModel Moved = std::move(pFile->m_aModels[0]);
    pFile->m_aModels.erase(pFile->m_aModels.begin());
    EXPECT_EQ(pFile->m_aModels.back().m_aNodes.size(), Source.m_aModels[1].m_aNodes.size());
    pFile.reset();
    // A model moved out still holds its tables.
    EXPECT_EQ(Moved.m_anKeyWords.size(), size_t(1) << 20);
    EXPECT_EQ(Moved.m_aNodes.size(), Source.m_aModels[1].m_aNodes.size());
}

// Records larger in memory than in the file (nodes, by far) outgrow the
// memory sized from the file: the rest still reads right.
TEST(ModelStoreFiles, TablesLargerThanTheFileHasBytesRead)
{
    SMeshBlockFile b;
    SInsFile f;
    for (int32_t j = 0; j < 3; ++j)
    {
        SInsModel m;
        for (int32_t i = 0; i < 1500; ++i)
            AddEmptyNode(m, b, "n", 0);
        const float h[3] = {1, 2, 3};
        AddBoxNode(m, b, "box", 1, h, h, true);
        m.m_aInstances.push_back(MakeInstance(0x01000001u + uint32_t(j), 1, 2, 3));
        f.m_aModels.push_back(std::move(m));
    }
    const std::vector<uint8_t> ab = WriteInsFile(f);
    SInsFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(ab, back, sWhy)) << sWhy;
    ASSERT_EQ(back.m_aModels.size(), 3u);
    // (76 bytes a node in the file, over 130 in memory.)
    EXPECT_GT(3 * 1501 * sizeof(SInsNode), ab.size() * 3 / 2 + 4096);
    EXPECT_EQ(back.m_aModels[2].m_aNodes.size(), 1501u);
    EXPECT_EQ(back.m_aModels[2].GetFaceIndices(back.m_aModels[2].m_aFaces[5]).size(), 4u);
    EXPECT_EQ(WriteInsFile(back), ab);
}

// Instances with a polyline between plain ones (which are read whole after
// one check, without words as one run) read back in file order, each with its
// own words, for every word count the reader copies its own way; cutting the
// file anywhere in the last instance is refused with the reason of the part
// that is missing.
TEST(ModelStoreFiles, InstancesWithAndWithoutPolylinesReadInFileOrder)
{
    for (uint32_t nWords = 0; nWords <= 3; ++nWords)
    {
        SCOPED_TRACE(nWords);
        SInsFile f;
        SInsModel& m = f.m_aModels.emplace_back();
        if (nWords >= 2)
            m.m_aLists[2] = {11, 12};
        m.m_nList6Extra = nWords % 2; // words per instance: list 3's count and this
        ASSERT_EQ(m.InstanceWordCount(), nWords);
        // Polylines long enough that the instances' bytes pass the count
        // check of the model even when the last instance is cut; plain runs
        // of one and two instances between them.
        const std::array<float, 4> aPath[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
        for (uint32_t k = 0; k < 6; ++k)
        {
            m.m_aInstances.push_back(MakeInstance(0x01000001u + k, float(k), 2.0f, 3.0f));
            // Every field its own value: the unused word too, and an
            // orientation other than the default.
            m.m_aInstances.back().m_nUnused = 0x700u + k;
            m.m_aInstances.back().m_afOrientation[1] = 0.25f * float(k + 1);
            const uint32_t anWords[3] = {k, 100 + k, 200 + k};
            m.SetInstanceWords(k, std::span(anWords).first(nWords));
            if (k == 1 || k == 4)
                m.SetInstancePoints(k, std::span(aPath).first(k == 1 ? 4 : 2), k == 1);
        }
        const std::vector<uint8_t> ab = WriteInsFile(f);
        SInsFile back;
        std::string sWhy;
        ASSERT_TRUE(ReadInsFile(ab, back, sWhy)) << sWhy;
        EXPECT_EQ(WriteInsFile(back), ab);
        const SInsModel& r = back.m_aModels[0];
        ASSERT_EQ(r.m_aInstances.size(), 6u);
        for (uint32_t k = 0; k < 6; ++k)
        {
            SCOPED_TRACE(k);
            const SInsInstance& in = r.m_aInstances[k];
            EXPECT_EQ(in.m_nUnused, 0x700u + k);
            EXPECT_EQ(in.m_nId, 0x01000001u + k);
            EXPECT_EQ(in.m_afPosition[0], float(k));
            EXPECT_EQ(in.m_afPosition[1], 2.0f);
            EXPECT_EQ(in.m_afOrientation[1], 0.25f * float(k + 1));
            EXPECT_EQ(in.m_afScale[2], 1.0f);
            const std::span<const uint32_t> anWords = r.GetInstanceWords(in);
            const std::vector<uint32_t> anExpected = {k, 100 + k, 200 + k};
            EXPECT_EQ(std::vector<uint32_t>(anWords.begin(), anWords.end()),
                      std::vector<uint32_t>(anExpected.begin(), anExpected.begin() + nWords));
            EXPECT_EQ(r.GetInstancePoints(in).size(), k == 1 ? 4u : k == 4 ? 2u : 0u);
            EXPECT_EQ(in.m_nLooped, k == 1 ? 1u : 0u);
        }
        EXPECT_EQ(r.GetInstancePoints(r.m_aInstances[4])[1][2], 7.0f);
        // The last instance is 52 bytes (13 fields) and its words, then the
        // camera count and the trailer.
        const size_t nInstance = 52 + 4 * size_t(nWords);
        const size_t nLast = ab.size() - 8 - nInstance;
        const struct
        {
            size_t m_nCut;
            const char* m_szWhy;
        } aCuts[] = {
            {nLast + 2, "instance polyline past the end"},          // in its first word
            {nLast + 6, "instance polyline past the end"},          // in its point count
            {nLast + 20, "instance words past the end"},            // in its position
            {nLast + nInstance - 2, "instance words past the end"}, // in its last word
            {nLast + nInstance, "camera points past the end"},
            {ab.size() - 1, "truncated trailer"},
        };
        for (const auto& c : aCuts)
        {
            SCOPED_TRACE(c.m_nCut);
            EXPECT_FALSE(ReadInsFile(std::span(ab).first(c.m_nCut), back, sWhy));
            EXPECT_NE(sWhy.find(c.m_szWhy), std::string::npos) << sWhy;
        }
    }
}

// Long runs of plain instances without words (read a block of records at a
// time) end at the right instance: runs of 64, 0, 63 and 20 between
// polylines, and each instance has its own record.
TEST(ModelStoreFiles, LongRunsOfPlainInstancesReadWhole)
{
    SInsFile f;
    SInsModel& m = f.m_aModels.emplace_back();
    const std::array<float, 4> aPath[1] = {{1, 2, 3, 4}};
    const auto HasPath = [](uint32_t k) { return k == 64 || k == 65 || k == 129; };
    for (uint32_t k = 0; k < 150; ++k)
    {
        m.m_aInstances.push_back(MakeInstance(0x01000001u + k, float(k), 0.0f, 0.0f));
        if (HasPath(k))
            m.SetInstancePoints(k, aPath, true);
    }
    const std::vector<uint8_t> ab = WriteInsFile(f);
    SInsFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(ab, back, sWhy)) << sWhy;
    EXPECT_EQ(WriteInsFile(back), ab);
    const SInsModel& r = back.m_aModels[0];
    ASSERT_EQ(r.m_aInstances.size(), 150u);
    for (uint32_t k = 0; k < 150; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.m_aInstances[k].m_nId, 0x01000001u + k);
        EXPECT_EQ(r.m_aInstances[k].m_afPosition[0], float(k));
        EXPECT_EQ(r.m_aInstances[k].m_nLooped, HasPath(k) ? 1u : 0u);
        EXPECT_EQ(r.GetInstancePoints(k).size(), HasPath(k) ? 1u : 0u);
    }
}

// A store mixing models whose instances are plain (no words, no polyline),
// have words, or have polylines among plain ones (one early, one fourth of
// nine, one last of nine), and a box model placed a few times: the owned
// reader's fixture beside the sample stores.
SInsFile MakeMixedInstanceStore()
{
    SInsFile f;
    f.m_nInstanceTableSize = 64;
    SMeshBlockFile Blocks;
    const float afSize[3] = {1.0f, 2.0f, 3.0f};
    const std::array<float, 4> aPath[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    for (uint32_t j = 0; j < 7; ++j)
    {
        SInsModel m = MakeBoxModel(Blocks, "box" + std::to_string(j), j % 2, afSize);
        if (j == 1)
            m.m_nList6Extra = 1; // one word an instance
        for (uint32_t k = 0; k < (j == 4 ? 0u : j >= 5 ? 9u : 3u + j); ++k)
        {
            m.m_aInstances.push_back(MakeInstance(0x01000001u + 16 * j + k, float(k), float(j), 1.0f));
            if (j == 1)
                m.SetInstanceWords(k, std::vector<uint32_t>{40 + k});
            if ((j == 2 && k == 1) || (j == 5 && k == 3) || (j == 6 && k == 8))
                m.SetInstancePoints(k, aPath, true);
        }
        f.m_aModels.push_back(std::move(m));
    }
    return f;
}

// The bytes handed over read as the same bytes read where they lie: the same
// acceptance, message, tables and written bytes, at any address (the tables
// lie on the bytes only where their records are aligned), whole or cut.
TEST(ModelStoreFiles, OwnedBytesReadAsTheSameBytesReadWhereTheyLie)
{
    const std::vector<uint8_t> aFixtures[] = {WriteInsFile(MakeFullSampleStore().m_oIns),
                                              WriteInsFile(MakeSampleModelStore(2).m_oIns),
                                              WriteInsFile(MakeMixedInstanceStore())};
    for (const std::vector<uint8_t>& ab : aFixtures)
    {
        // Whole, and cut at every 13th length and in the last 80 bytes.
        std::vector<size_t> anSizes;
        for (size_t n = 0; n < ab.size(); n += n + 80 < ab.size() ? 13 : 1)
            anSizes.push_back(n);
        anSizes.push_back(ab.size());
        for (size_t nFirst = 0; nFirst < 4; ++nFirst)
            for (size_t nSize : anSizes)
            {
                SCOPED_TRACE(testing::Message() << "file of " << ab.size() << " bytes, cut at " << nSize
                                                << ", at +" << nFirst);
                const std::span<const uint8_t> aBytes = std::span(ab).first(nSize);
                SInsFile Span, Owned;
                std::string sWhySpan, sWhyOwned;
                const bool bSpan = ReadInsFile(aBytes, Span, sWhySpan);
                std::vector<uint8_t> abOwned(nFirst);
                abOwned.insert(abOwned.end(), aBytes.begin(), aBytes.end());
                const bool bOwned = ReadInsFile(COwnedBytes(std::move(abOwned), nFirst), Owned, sWhyOwned);
                ASSERT_EQ(bOwned, bSpan);
                if (!bSpan)
                {
                    EXPECT_EQ(sWhyOwned, sWhySpan);
                    ASSERT_EQ(Owned.m_aModels.size(), Span.m_aModels.size());
                    continue;
                }
                EXPECT_EQ(WriteInsFile(Owned), WriteInsFile(Span));
                ASSERT_EQ(Owned.m_aModels.size(), Span.m_aModels.size());
                for (size_t j = 0; j < Span.m_aModels.size(); ++j)
                {
                    const SInsModel& a = Owned.m_aModels[j];
                    const SInsModel& b = Span.m_aModels[j];
                    ASSERT_EQ(a.m_aInstances.size(), b.m_aInstances.size());
                    EXPECT_TRUE(std::equal(a.m_aInstances.begin(), a.m_aInstances.end(), b.m_aInstances.begin(),
                                           [](const SInsInstance& x, const SInsInstance& y) {
                                               return std::memcmp(&x, &y, sizeof(SInsInstance)) == 0;
                                           }));
                    EXPECT_EQ(std::vector<float>(a.m_afPositions.begin(), a.m_afPositions.end()),
                              std::vector<float>(b.m_afPositions.begin(), b.m_afPositions.end()));
                    EXPECT_EQ(std::vector<float>(a.m_afNormals.begin(), a.m_afNormals.end()),
                              std::vector<float>(b.m_afNormals.begin(), b.m_afNormals.end()));
                    EXPECT_EQ(std::vector<float>(a.m_afThirds.begin(), a.m_afThirds.end()),
                              std::vector<float>(b.m_afThirds.begin(), b.m_afThirds.end()));
                    EXPECT_EQ(a.m_nInstanceWordStride, b.m_nInstanceWordStride);
                    for (size_t k = 0; k < b.m_aInstances.size(); ++k)
                    {
                        const std::span<const uint32_t> x = a.GetInstanceWords(k), y = b.GetInstanceWords(k);
                        EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end()));
                        EXPECT_EQ(a.GetInstancePoints(k).size(), b.GetInstancePoints(k).size());
                    }
                }
            }
    }
}

// Tables made on the file's bytes are the model's own: they take writes and
// grow like any other, and the bytes live while any model read from them
// does (the sanitizers' build catches a use after they are freed).
TEST(ModelStoreFiles, TablesOnTheFilesBytesGrowAndOutliveTheFile)
{
    const SInsFile Source = MakeMixedInstanceStore();
    const std::vector<uint8_t> ab = WriteInsFile(Source);
    std::string sWhy;
    auto pFile = std::make_unique<SInsFile>();
    ASSERT_TRUE(ReadInsFile(COwnedBytes(std::vector<uint8_t>(ab)), *pFile, sWhy)) << sWhy;
    const std::span<const uint8_t> aBytes = pFile->m_pTables->Bytes();
    const auto OnBytes = [&](const void* p) {
        return static_cast<const uint8_t*>(p) >= aBytes.data() &&
               static_cast<const uint8_t*>(p) < aBytes.data() + aBytes.size();
    };
    // Plain instances and vertices lie on the bytes; instances with words
    // or a polyline are copied.
    SInsModel& Plain = pFile->m_aModels[0];
    EXPECT_TRUE(OnBytes(Plain.m_aInstances.data()));
    EXPECT_TRUE(OnBytes(Plain.m_afNormals.data()));
    EXPECT_FALSE(OnBytes(pFile->m_aModels[1].m_aInstances.data()));
    EXPECT_FALSE(OnBytes(pFile->m_aModels[2].m_aInstances.data()));
    // Written in place, then given words and pushed past the end (the table
    // moves off the bytes with its records).
    Plain.m_aInstances[1].m_afPosition[0] = 99.0f;
    Plain.SetInstanceWords(0, std::vector<uint32_t>{5, 6});
    Plain.m_aInstances.push_back(MakeInstance(0x01000100u, 7.0f, 8.0f, 9.0f));
    Plain.m_afPositions.push_back(1.5f);
    EXPECT_FALSE(OnBytes(Plain.m_aInstances.data()));
    SInsFile Expected = Source;
    Expected.m_aModels[0].m_aInstances[1].m_afPosition[0] = 99.0f;
    Expected.m_aModels[0].SetInstanceWords(0, std::vector<uint32_t>{5, 6});
    Expected.m_aModels[0].m_aInstances.push_back(MakeInstance(0x01000100u, 7.0f, 8.0f, 9.0f));
    Expected.m_aModels[0].m_afPositions.push_back(1.5f);
    // A model moved out and one copied out outlive the file.
    SInsModel Moved = std::move(pFile->m_aModels[0]);
    SInsModel Copied = pFile->m_aModels[3];
    SInsModel MovedPlain = std::move(pFile->m_aModels[3]);
    pFile.reset();
    SInsFile Back;
    Back.m_nInstanceTableSize = Source.m_nInstanceTableSize;
    Back.m_aModels.push_back(std::move(Moved));
    Back.m_aModels.push_back(std::move(Copied));
    Back.m_aModels.push_back(std::move(MovedPlain));
    SInsFile ExpectedBack;
    ExpectedBack.m_nInstanceTableSize = Source.m_nInstanceTableSize;
    ExpectedBack.m_aModels = {Expected.m_aModels[0], Source.m_aModels[3], Source.m_aModels[3]};
    EXPECT_EQ(WriteInsFile(Back), WriteInsFile(ExpectedBack));
    EXPECT_EQ(Back.m_aModels[2].m_aInstances[2].m_nId, 0x01000001u + 16 * 3 + 2);
}

// A read model's instances have the file's runs of words without a table of
// runs; a builder setting one instance's run leaves every other instance
// with its own, an instance added after the read has none (even once the
// words table has grown past where its run would be), and only instances of
// the model take runs.
TEST(ModelStoreFiles, RunsSetOnAReadModelLeaveTheOtherInstancesTheirs)
{
    SInsFile f;
    SInsModel& m = f.m_aModels.emplace_back();
    m.m_nList6Extra = 2;
    for (uint32_t k = 0; k < 4; ++k)
    {
        m.m_aInstances.push_back(MakeInstance(0x01000001u + k, float(k), 0.0f, 0.0f));
        m.SetInstanceWords(k, std::vector<uint32_t>{10 * k, 10 * k + 1});
    }
    SInsFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(WriteInsFile(f), back, sWhy)) << sWhy;
    SInsModel& r = back.m_aModels[0];
    const auto Words = [&](const SInsModel& p_r, size_t k) {
        const std::span<const uint32_t> an = p_r.GetInstanceWords(k);
        return std::vector<uint32_t>(an.begin(), an.end());
    };
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(Words(r, k), (std::vector<uint32_t>{10 * k, 10 * k + 1})) << k;
    r.m_aInstances.push_back(MakeInstance(0x01000009u, 9.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Words(r, 4).empty());
    r.SetInstanceWords(1, std::vector<uint32_t>{7, 8});
    r.SetInstancePoints(2, std::vector<std::array<float, 4>>{{0, 1, 2, 3}}, true);
    const std::vector<std::vector<uint32_t>> anExpected = {{0, 1}, {7, 8}, {20, 21}, {30, 31}, {}};
    for (size_t k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(Words(r, k), anExpected[k]);
        EXPECT_EQ(r.GetInstancePoints(k).size(), k == 2 ? 1u : 0u);
    }
    // The same runs after a write and a read, the added instance's words as
    // zeros.
    SInsFile again;
    ASSERT_TRUE(ReadInsFile(WriteInsFile(back), again, sWhy)) << sWhy;
    const SInsModel& a = again.m_aModels[0];
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(Words(a, k), k == 4 ? std::vector<uint32_t>(2, 0u) : anExpected[k]) << k;
    EXPECT_EQ(a.m_aInstances[2].m_nLooped, 1u);
    // Only the model's own instances.
    const SInsInstance Outside = r.m_aInstances[0];
    EXPECT_THROW(r.GetInstanceWords(Outside), std::out_of_range);
    EXPECT_THROW(r.SetInstanceWords(5, std::vector<uint32_t>{1}), std::out_of_range);
    EXPECT_THROW(r.SetInstancePoints(5, {}, false), std::out_of_range);
}

// A stated face index total other than the faces' is refused, whichever way
// it is wrong, and the refused model's index table ends at the last index
// read: a total too small grows the table, one too large leaves no entry
// past the faces' indices.
TEST(ModelStoreFiles, AWrongFaceIndexTotalIsRefusedWithTheIndicesRead)
{
    SMeshBlockFile b;
    SInsFile f;
    const float h[3] = {1, 2, 3};
    f.m_aModels.push_back(MakeBoxModel(b, "box", 0, h));
    f.m_aModels.push_back(MakeBoxModel(b, "box2", 0, h));
    const SInsModel& m = f.m_aModels[0];
    const std::vector<uint32_t> anIndices(m.m_anFaceIndices.begin(), m.m_anFaceIndices.end());
    ASSERT_FALSE(anIndices.empty());
    const std::vector<uint8_t> ab = WriteInsFile(f);
    // The first model's face count and index total, found by value.
    const uint32_t anCounts[2] = {uint32_t(m.m_aFaces.size()), uint32_t(anIndices.size())};
    const auto it = std::search(ab.begin(), ab.end(), reinterpret_cast<const uint8_t*>(anCounts),
                                reinterpret_cast<const uint8_t*>(anCounts) + 8);
    ASSERT_NE(it, ab.end());
    const size_t nTotalAt = size_t(it - ab.begin()) + 4;
    for (const int32_t nChange : {-1, 1, -int32_t(anIndices.size()), 1000000})
    {
        SCOPED_TRACE(nChange);
        std::vector<uint8_t> abWrong = ab;
        const uint32_t nTotal = uint32_t(int32_t(anIndices.size()) + nChange);
        std::memcpy(abWrong.data() + nTotalAt, &nTotal, 4);
        SInsFile back;
        std::string sWhy;
        EXPECT_FALSE(ReadInsFile(abWrong, back, sWhy));
        EXPECT_NE(sWhy.find("model 0: face index count"), std::string::npos) << sWhy;
        ASSERT_EQ(back.m_aModels.size(), 1u);
        const SInsModel& r = back.m_aModels[0];
        EXPECT_EQ(std::vector<uint32_t>(r.m_anFaceIndices.begin(), r.m_anFaceIndices.end()), anIndices);
        ASSERT_EQ(r.m_aFaces.size(), m.m_aFaces.size());
        EXPECT_EQ(r.GetFaceIndices(r.m_aFaces.back()).size(), m.GetFaceIndices(m.m_aFaces.back()).size());
    }
}

// Nodes of every variant, with and without key streams, come back with
// every field their own; a file cut anywhere in the nodes is refused as a
// node's, with the nodes before the cut read whole.
TEST(ModelStoreFiles, NodesOfEveryVariantReadWithTheirFields)
{
    // (Kept words of 0 put zeros where a node of one variant word has its
    // stream sizes.)
    const struct
    {
        uint32_t m_nFlags;
        int m_nStream; // the one key stream, or -1
        bool m_bZeroKept;
    } aNodes[] = {
        {0x01u, -1, false},                                 // faces
        {kInsNodeFaceCountOnly | 0x02u, -1, false},         // face count only
        {kInsNodeLight | 0x03u, -1, false},                 // light
        {kInsNodeShape | 0x04u, -1, false},                 // shape
        {kInsNodeLight, -1, true},                          // light, kept words 0
        {kInsNodeShape, -1, true},                          // shape, kept words 0
        {kInsNodeFaceCountOnly | kInsNodeLight, -1, false}, // face count only first
        {kInsNodeShape | kInsNodeLight, -1, false},         // light before shape
        {0x05u, e_InsStreamPosition, true},                 // faces, with each stream
        {kInsNodeFaceCountOnly | 0x06u, e_InsStreamRotation, true},
        {0x07u, e_InsStreamEvent, true},
    };
    SInsFile f;
    SInsModel& m = f.m_aModels.emplace_back();
    uint32_t nFaces = 0;
    for (uint32_t k = 0; k < std::size(aNodes); ++k)
    {
        SInsNode& n = m.m_aNodes.emplace_back();
        const uint32_t v = 100u * (k + 1);
        n.m_nMeshBlock = v + 1;
        n.m_nFlags = aNodes[k].m_nFlags;
        for (uint32_t w = 0; w < 4; ++w)
            n.m_anFlagWords[w] = v + 2 + w;
        n.m_nFaceCount = n.HasFaces() || (n.m_nFlags & kInsNodeFaceCountOnly) ? k + 1 : 0;
        if (n.m_nFlags & kInsNodeShape && !(n.m_nFlags & (kInsNodeFaceCountOnly | kInsNodeLight)))
        {
            n.m_fA = float(v) + 0.5f;
            n.m_fB = float(v) + 0.25f;
        }
        else if (n.m_nFlags & kInsNodeLight && !(n.m_nFlags & kInsNodeFaceCountOnly))
        {
            n.m_fIntensity = float(v) + 0.75f;
            n.m_nColour = 0x00102030u + v;
            n.m_fRange = float(v) + 0.125f;
            n.m_nFaceCount = 0;
        }
        n.m_nVertexCount = v + 6;
        for (uint32_t w = 0; w < 3; ++w)
        {
            n.m_afCentre[w] = float(v + 7 + w);
            n.m_anKept[w] = aNodes[k].m_bZeroKept ? 0u : v + 10 + w;
        }
        n.m_nFirstChild = int32_t(k) - 1;
        n.m_nNextSibling = int32_t(k) + 1;
        if (aNodes[k].m_nStream >= 0)
        {
            // (A rotation stream is made of 5-word records.)
            const uint32_t anWords[5] = {v, v + 1, v + 2, v + 3, v + 4};
            m.SetStream(n, aNodes[k].m_nStream,
                        std::span(anWords).first(aNodes[k].m_nStream == e_InsStreamRotation ? 5 : 3));
        }
        if (n.HasFaces())
            nFaces += n.m_nFaceCount;
    }
    for (uint32_t k = 0; k < nFaces; ++k)
        m.AddFace(std::vector<uint32_t>{k, k + 1, k + 2});
    const std::vector<uint8_t> ab = WriteInsFile(f);
    SInsFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(ab, back, sWhy)) << sWhy;
    EXPECT_EQ(WriteInsFile(back), ab);
    const SInsModel& r = back.m_aModels[0];
    ASSERT_EQ(r.m_aNodes.size(), std::size(aNodes));
    // Every field but the stream runs, which are placed by the read.
    const auto Fields = [](const SInsModel& p_m, const SInsNode& p_n) {
        SInsNode c = p_n;
        for (int i = 0; i < e_InsStreamCount; ++i)
            c.m_aStreams[i] = {0, uint32_t(p_m.GetStream(p_n, i).size())};
        std::array<uint8_t, sizeof(SInsNode)> a;
        std::memcpy(a.data(), &c, sizeof(SInsNode));
        return a;
    };
    for (size_t k = 0; k < std::size(aNodes); ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(Fields(r, r.m_aNodes[k]), Fields(m, m.m_aNodes[k]));
        for (int i = 0; i < e_InsStreamCount; ++i)
        {
            const std::span<const uint32_t> a = r.GetStream(r.m_aNodes[k], i);
            const std::span<const uint32_t> aWritten = m.GetStream(m.m_aNodes[k], i);
            EXPECT_EQ(aWritten.empty(), aNodes[k].m_nStream != i) << i;
            EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()), std::vector<uint32_t>(aWritten.begin(), aWritten.end()));
        }
    }
    // The nodes start after the file's 2 words, the model's 4 and its 10
    // words of lists; the vertex count follows them.
    size_t nEnd = 8 + 16 + 40;
    std::vector<size_t> anNodeEnds;
    for (const SInsNode& n : m.m_aNodes)
    {
        const bool bThreeWords = !(n.m_nFlags & kInsNodeFaceCountOnly) && (n.m_nFlags & (kInsNodeLight | kInsNodeShape));
        nEnd += 4 * (19 + (bThreeWords ? 2 : 0));
        for (int i = 0; i < e_InsStreamCount; ++i)
            nEnd += 4 * m.GetStream(n, i).size();
        anNodeEnds.push_back(nEnd);
    }
    // (Up to 8 + 64 bytes the model count is refused, and up to 64 a node
    // past the nodes' start the node count.)
    for (size_t nCut = 8 + 64; nCut < nEnd; ++nCut)
    {
        SCOPED_TRACE(nCut);
        EXPECT_FALSE(ReadInsFile(std::span(ab).first(nCut), back, sWhy));
        EXPECT_TRUE(sWhy.starts_with("model 0: ")) << sWhy;
        EXPECT_TRUE(sWhy.find("node") != std::string::npos || sWhy.find("key streams") != std::string::npos) << sWhy;
        ASSERT_EQ(back.m_aModels.size(), 1u);
        const SInsModel& p = back.m_aModels[0];
        // The nodes are sized once 64 bytes a node are left.
        const bool bSized = nCut - (8 + 16 + 40) >= 64 * std::size(aNodes);
        ASSERT_EQ(p.m_aNodes.size(), bSized ? std::size(aNodes) : 0u);
        for (size_t k = 0; bSized && k < anNodeEnds.size() && anNodeEnds[k] <= nCut; ++k)
            EXPECT_EQ(Fields(p, p.m_aNodes[k]), Fields(m, m.m_aNodes[k])) << k;
    }
}

// Faces of every corner count, small and large, alone or in runs of one
// count, come back with their own corners, whatever room is left in the index
// table after them; a file cut anywhere in the faces is refused with the
// faces read so far.
TEST(ModelStoreFiles, FacesOfEveryCornerCountReadWithTheirCorners)
{
    SMeshBlockFile b;
    const float h[3] = {1, 2, 3};
    SInsModel m = MakeBoxModel(b, "box", 0, h);
    m.m_aFaces.clear();
    m.m_anFaceIndices.clear();
    std::vector<std::vector<uint32_t>> aFaces;
    for (const uint32_t n : {3u, 3u, 0u, 0u, 4u, 4u, 4u, 6u, 1u, 4u, 5u, 4u, 2u, 2u, 2u, 3u})
    {
        std::vector<uint32_t> an;
        for (uint32_t k = 0; k < n; ++k)
            an.push_back(1000u + 100u * uint32_t(aFaces.size()) + k);
        m.AddFace(an).m_nFirstValue = uint32_t(aFaces.size()) + 7u;
        aFaces.push_back(an);
    }
    m.m_aNodes[0].m_nFaceCount = uint32_t(aFaces.size());
    SInsFile f;
    f.m_aModels = {m, m};
    const std::vector<uint8_t> ab = WriteInsFile(f);
    SInsFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadInsFile(ab, back, sWhy)) << sWhy;
    EXPECT_EQ(WriteInsFile(back), ab);
    for (const SInsModel& r : back.m_aModels)
    {
        ASSERT_EQ(r.m_aFaces.size(), aFaces.size());
        EXPECT_EQ(r.m_anFaceIndices.size(), m.m_anFaceIndices.size());
        for (size_t i = 0; i < aFaces.size(); ++i)
        {
            EXPECT_EQ(r.m_aFaces[i].m_nFirstValue, uint32_t(i) + 7u);
            const std::span<const uint32_t> an = r.GetFaceIndices(r.m_aFaces[i]);
            EXPECT_EQ(std::vector<uint32_t>(an.begin(), an.end()), aFaces[i]) << i;
        }
    }
    // Cut in the first model's faces: the corners read are kept, in order,
    // and the faces not reached have none.
    const auto it = std::search(ab.begin(), ab.end(), reinterpret_cast<const uint8_t*>(aFaces[0].data()),
                                reinterpret_cast<const uint8_t*>(aFaces[0].data()) + 12);
    ASSERT_NE(it, ab.end());
    const size_t nFacesAt = size_t(it - ab.begin()) - 12;
    for (size_t nCut = nFacesAt; nCut < nFacesAt + 12 * aFaces.size() + 4 * m.m_anFaceIndices.size(); ++nCut)
    {
        SCOPED_TRACE(nCut);
        EXPECT_FALSE(ReadInsFile(std::span<const uint8_t>(ab.data(), nCut), back, sWhy));
        EXPECT_EQ(sWhy.rfind("model 0: ", 0), 0u) << sWhy;
        EXPECT_NE(sWhy.find("face"), std::string::npos) << sWhy;
        ASSERT_EQ(back.m_aModels.size(), 1u);
        const SInsModel& r = back.m_aModels[0];
        std::vector<uint32_t> anRead;
        for (const SInsFace& rf : r.m_aFaces)
        {
            const std::span<const uint32_t> an = r.GetFaceIndices(rf);
            anRead.insert(anRead.end(), an.begin(), an.end());
        }
        EXPECT_EQ(std::vector<uint32_t>(r.m_anFaceIndices.begin(), r.m_anFaceIndices.end()), anRead);
        EXPECT_TRUE(std::equal(anRead.begin(), anRead.end(), m.m_anFaceIndices.begin()));
    }
}

// The store's files come back whole from a kept block, whatever their size or
// the order of sizes read by one object; a gzip twin reads whole whatever the
// size it states, a held set's bytes are handed over once, and a missing file
// reads as nothing.
TEST(ModelStoreBytes, FilesComeBackWholePlainCompressedOrHeld)
{
    FilesTest::CFolderScope Scope;
    CModelStoreBytes Bytes;
    for (size_t nSize : {size_t(600000), size_t(0), size_t(1), size_t(65536), size_t(262145), size_t(1200001)})
    {
        SCOPED_TRACE(nSize);
        const std::vector<uint8_t> aContent = FilesTest::MakeTestContent(nSize, uint32_t(nSize) + 1);
        ASSERT_TRUE(FilesTest::WriteBytesFile(Scope.DataRoot() + "/Level.ins", aContent.data(), aContent.size()));
        ASSERT_TRUE(Bytes.Read("Level.ins"));
        EXPECT_TRUE(std::ranges::equal(Bytes.Get(), aContent));
    }
    const std::vector<uint8_t> aContent = FilesTest::MakeTestContent(150000, 9);
    SetZunCompressedData(true);
    for (uint32_t nStated : {0u, 1000u, 150000u, 400000u})
    {
        SCOPED_TRACE(nStated);
        std::vector<uint8_t> aGzip = FilesTest::GzipBytes(aContent.data(), aContent.size());
        for (size_t i = 0; i < 4; ++i) // the trailer's stored size
            aGzip[aGzip.size() - 4 + i] = uint8_t(nStated >> (8 * i));
        ASSERT_TRUE(FilesTest::WriteBytesFile(Scope.DataRoot() + "/Level.col.gz", aGzip.data(), aGzip.size()));
        CModelStoreBytes Col;
        ASSERT_TRUE(Col.Read("Level.col"));
        EXPECT_TRUE(std::ranges::equal(Col.Get(), aContent)) << Col.Get().size();
    }
    SetZunCompressedData(false);
    {
        CHeldZunFiles Held;
        Held.Hold("Level.ins", {1, 2, 3});
        ASSERT_TRUE(Bytes.Read("Level.ins"));
        EXPECT_TRUE(std::ranges::equal(Bytes.Get(), std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(Held.GetHandedCount(), 1);
        ASSERT_TRUE(Bytes.Read("Level.ins")); // from the file now
        EXPECT_EQ(Bytes.Get().size(), 1200001u);
        // Handed over, held or read, the bytes leave the reader, which
        // reads the next file as before.
        Held.Hold("Level.ins", {4, 5});
        ASSERT_TRUE(Bytes.Read("Level.ins"));
        const COwnedBytes HeldTaken = Bytes.Take();
        EXPECT_TRUE(std::ranges::equal(HeldTaken.Get(), std::vector<uint8_t>{4, 5}));
        EXPECT_TRUE(Bytes.Get().empty());
        ASSERT_TRUE(Bytes.Read("Level.ins"));
        const uint8_t* const pRead = Bytes.Get().data();
        const COwnedBytes Taken = Bytes.Take();
        EXPECT_EQ(Taken.Get().size(), 1200001u);
        EXPECT_EQ(Taken.Get().data(), pRead);
        EXPECT_TRUE(Bytes.Get().empty());
        ASSERT_TRUE(Bytes.Read("Level.ins"));
        EXPECT_TRUE(std::ranges::equal(Bytes.Get(), Taken.Get()));
    }
    EXPECT_FALSE(Bytes.Read("Missing.ins"));
    EXPECT_TRUE(Bytes.Get().empty());
}

TEST_F(ModelStoreTest, ModelsWithUnusedTableEntriesLoadAsPackedOnes)
{
    // Runs set again leave the first copies unused in the tables.
    SInsModel& door = m_oSample.m_oIns.m_aModels[0];
    SInsNode& n = door.m_aNodes[0];
    door.SetStream(n, e_InsStreamRotation, door.GetStream(n, e_InsStreamRotation));
    door.SetTable(n, e_InsStreamRotation, door.GetTable(n, e_InsStreamRotation));
    door.SetInstanceWords(0, door.GetInstanceWords(0));
    SInsModel& platform = m_oSample.m_oIns.m_aModels[1];
    platform.SetInstancePoints(0, platform.GetInstancePoints(0), platform.m_aInstances[0].m_nLooped != 0);
    for (SInsFace& f : platform.m_aFaces)
        platform.SetFaceIndices(f, platform.GetFaceIndices(f));
    Load();
    ASSERT_NE(Get(kSampleDoorId), nullptr);
    EXPECT_EQ(Get(kSampleDoorId)->m_anVolumeScriptIds, std::vector<int32_t>{7});
    EXPECT_NE(g_apLevelModels[0]->m_aNodes[0].m_pTracks, nullptr);
    ASSERT_NE(Get(kSamplePlatformId), nullptr);
    EXPECT_NE(Get(kSamplePlatformId)->GetPolylineMover(), nullptr);
    EXPECT_EQ(g_apLevelModels[1]->m_aFaces.size(), 6u);
    EXPECT_FALSE(Reported("Face vertex outside"));
}

TEST(ModelGeometry, ShaderStreamsLoadPerModel)
{
    const std::vector<uint8_t> ab = WriteHsmFile(MakeSampleHsm());
    SModelGeometry g0, g1;
    g0.m_nRecordCount = 1; // stands for the ".ins" records, kept for model 0
    std::vector<SModelGeometry*> ap = {&g0, &g1};
    ReadGeometryStreams(ab, "Sample.hsm", ap);
    EXPECT_FALSE(g0.m_bStreamsLoaded);
    EXPECT_EQ(g0.m_nRecordCount, 1);
    ASSERT_TRUE(g1.m_bStreamsLoaded);
    EXPECT_EQ(g1.m_aVertexStreams[0].m_abData.size(), 96u);
    EXPECT_EQ(g1.m_aVertexStreams[0].m_nStride, 12);
    EXPECT_EQ(g1.m_aIndexStreams[0].m_abData.size(), 72u); // the index count, not the vertex count
    EXPECT_EQ(g1.m_nBatchCount, 1);
    EXPECT_EQ(g1.m_aanBatchValues[1][0], 12);
    EXPECT_EQ(GetStreamFormat(17), 5u);
    EXPECT_EQ(GetFormatComponentSize(5) * 4 * 100, 400);
    // A stream not in the native format, and one with flags, are stepped over
    // whole: the streams after them still load.
    SHsmFile odd = MakeSampleHsm();
    SHsmStream wrong = odd.m_aBlocks[1].m_aStreams[0];
    wrong.m_nCode = 4;
    wrong.m_nFormat = 5;
    SHsmStream flagged = odd.m_aBlocks[1].m_aStreams[0];
    flagged.m_nCode = 5;
    flagged.m_nFlags = 1;
    auto& streams = odd.m_aBlocks[1].m_aStreams;
    streams.insert(streams.begin(), {wrong, flagged});
    odd.m_aBlocks[1].m_nVertexStreamCount = 3;
    const std::vector<uint8_t> abOdd = WriteHsmFile(odd);
    SModelGeometry h0, h1;
    std::vector<SModelGeometry*> aph = {&h0, &h1};
    ReadGeometryStreams(abOdd, "Odd.hsm", aph);
    ASSERT_TRUE(h1.m_bStreamsLoaded);
    EXPECT_FALSE(h1.m_aVertexStreams[1].Exists());
    EXPECT_FALSE(h1.m_aVertexStreams[2].Exists());
    EXPECT_EQ(h1.m_aVertexStreams[0].m_abData.size(), 96u);
    EXPECT_EQ(h1.m_aIndexStreams[0].m_abData.size(), 72u);
    // A first block EML1: no streams.
    SHsmFile endOnly;
    endOnly.m_aBlocks.clear();
    const std::vector<uint8_t> abEnd = WriteHsmFile(endOnly);
    CGeometryStreamReader r(abEnd);
    EXPECT_EQ(r.ReadGeometryStreamHeader(), -1);
    // Truncations never read past the end.
    for (size_t n = 0; n < ab.size(); n += 3)
    {
        SModelGeometry a, b;
        std::vector<SModelGeometry*> v = {&a, &b};
        ReadGeometryStreams(std::vector<uint8_t>(ab.begin(), ab.begin() + long(n)), "Sample.hsm", v);
    }
}

// The world owns the store's instances; the store keeps references. Either
// may go first at level close without a double delete or a dangling pointer
// (the sanitizer build sees both).
TEST_F(ModelStoreTest, StoreAndWorldCloseInEitherOrder)
{
    // A second instance under the door's id: the table entry is not taken over and
    // the second one is left out (reported).
    for (SInsModel& rModel : m_oSample.m_oIns.m_aModels)
        for (size_t i = 0, n = rModel.m_aInstances.size(); i < n; ++i)
            if (rModel.m_aInstances[i].m_nId == kSampleDoorId)
            {
                rModel.m_aInstances.push_back(rModel.m_aInstances[i]);
                rModel.SetInstanceRuns(rModel.m_aInstances.size() - 1, rModel.GetInstanceRuns(i));
            }
    for (bool bWorldFirst : {false, true})
    {
        SCOPED_TRACE(bWorldFirst ? "world first" : "store first");
        ClearModelStoreReports();
        Load();
        CInstance_Polygonal* pDoor = Get(kSampleDoorId);
        ASSERT_NE(pDoor, nullptr);
        EXPECT_TRUE(m_pWorld->HoldsInstance(pDoor));
        EXPECT_TRUE(Reported("shares its entry of the instance table"));
        EXPECT_EQ(pDoor, m_pStore->m_apInstances[0]) << "the first of the two keeps the entry";
        const size_t nListed = m_pStore->m_apInstances.size();
        ASSERT_GT(nListed, 0u);
        if (bWorldFirst)
        {
            delete m_pWorld;
            m_pWorld = nullptr;
            // The world took what it held: the store lists none of it any more.
            EXPECT_TRUE(m_pStore->m_apInstances.empty());
            EXPECT_LT(m_pStore->m_apInstances.size(), nListed);
            EXPECT_TRUE(m_pStore->m_apCameras.empty());
            delete m_pStore;
            m_pStore = nullptr;
        }
        else
        {
            delete m_pStore;
            m_pStore = nullptr;
            // The store handed its instances back: the table and the cells no longer name them.
            EXPECT_EQ(Get(kSampleDoorId), nullptr);
            for (const CVantorCell& c : m_pWorld->m_aPlacementCells)
                for (CVantorInstance* p = c.m_pFirstInstance; p != nullptr; p = p->m_pNextInCell)
                    ADD_FAILURE() << "instance " << std::hex << p->m_nId << " left in a cell";
            delete m_pWorld;
            m_pWorld = nullptr;
        }
        m_pWorld = new CVantorWorld("Levels/Sample/Sample");
    }
}

// A level object typed by the script takes an instance's place: the table,
// the active list and the store follow, and either may still go first.
TEST_F(ModelStoreTest, AReplacedInstanceIsFollowedByTheStoreAndTheActiveList)
{
    for (bool bWorldFirst : {false, true})
    {
        SCOPED_TRACE(bWorldFirst ? "world first" : "store first");
        Load();
        CInstance_Polygonal* pOld = Get(kSampleDoorId);
        CInstance_Polygonal* pCrate = Get(kSampleCrateId);
        ASSERT_NE(pOld, nullptr);
        ASSERT_NE(pCrate, nullptr);
        // The door in the middle of the active list.
        m_pWorld->m_pActiveList = pCrate;
        pCrate->m_pNextActive = pOld;
        pOld->m_pNextActive = nullptr;
        auto* pNew = new CInstance_Polygonal();
        pNew->m_nId = pOld->m_nId;
        EXPECT_FALSE(m_pWorld->ReplaceInstance(pCrate, pNew)) << "ids differ";
        ASSERT_TRUE(m_pWorld->ReplaceInstance(pOld, pNew));
        EXPECT_EQ(Get(kSampleDoorId), pNew);
        EXPECT_EQ(pCrate->m_pNextActive, pNew);
        EXPECT_NE(std::find(m_pStore->m_apInstances.begin(), m_pStore->m_apInstances.end(), pNew),
                  m_pStore->m_apInstances.end());
        m_pWorld->m_pActiveList = nullptr;
        if (bWorldFirst)
        {
            delete m_pWorld;
            m_pWorld = nullptr;
            delete m_pStore;
            m_pStore = nullptr;
        }
        else
        {
            delete m_pStore;
            m_pStore = nullptr;
            EXPECT_EQ(Get(kSampleDoorId), nullptr);
            delete m_pWorld;
            m_pWorld = nullptr;
        }
        m_pWorld = new CVantorWorld("Levels/Sample/Sample");
    }
}

// The ".mb2" blocks and the ".col" cells each read into one table with the
// end of each block or cell: the same blocks and cells, bytes and refusals.
TEST(ModelStoreFiles, BlocksAndCellsReadIntoOneTableEach)
{
    SMeshBlockFile blocks;
    EXPECT_EQ(AddMeshBlock(blocks, "door"), 0u);
    EXPECT_EQ(AddMeshBlock(blocks, "~frame"), 1u);
    EXPECT_EQ(AddMeshBlock(blocks, "door"), 0u); // a name already there is shared
    EXPECT_EQ(AddMeshBlock(blocks, "doo"), 2u);  // (not a prefix of one)
    EXPECT_EQ(blocks.Add({}), 3u);
    std::vector<uint8_t> abLong(300);
    for (size_t i = 0; i < abLong.size(); ++i)
        abLong[i] = uint8_t(i * 7);
    EXPECT_EQ(blocks.Add(abLong), 4u);
    EXPECT_EQ(AddMeshBlock(blocks, ""), 5u);
    const std::vector<uint8_t> abMb2 = WriteMeshBlockFile(blocks);
    SMeshBlockFile back;
    std::string sWhy;
    ASSERT_TRUE(ReadMeshBlockFile(abMb2, back, sWhy)) << sWhy;
    EXPECT_EQ(back, blocks);
    EXPECT_EQ(WriteMeshBlockFile(back), abMb2);
    const std::vector<std::vector<uint8_t>> aExpected = {
        {'d', 'o', 'o', 'r', 0}, {'~', 'f', 'r', 'a', 'm', 'e', 0}, {'d', 'o', 'o', 0}, {}, abLong, {0}};
    ASSERT_EQ(back.Count(), aExpected.size());
    for (size_t k = 0; k < aExpected.size(); ++k)
        EXPECT_TRUE(std::ranges::equal(back.Block(k), aExpected[k])) << k;
    EXPECT_EQ(back.m_abBytes.capacity(), back.m_abBytes.size()); // sized once
    // A second read replaces the first.
    ASSERT_TRUE(ReadMeshBlockFile(WriteMeshBlockFile(SMeshBlockFile()), back, sWhy));
    EXPECT_EQ(back.Count(), 0u);
    EXPECT_TRUE(back.m_abBytes.empty());

    const std::vector<std::vector<uint32_t>> aCells = {{}, {1, 2, 3}, {}, {0xFFFF0001u}};
    const std::vector<uint8_t> abCol = WriteStaticReferenceFile(aCells);
    EXPECT_EQ(WriteStaticReferenceFile(SStaticReferences(aCells)), abCol);
    struct SCase
    {
        int32_t m_nCells;
        bool m_bRead;
    };
    // Fewer cells than the file holds read the first ones; more, or a count
    // far beyond the file's bytes, are refused without a table that large.
    for (const SCase c : {SCase{4, true}, SCase{2, true}, SCase{0, true}, SCase{-3, true}, SCase{5, false},
                          SCase{1 << 30, false}, SCase{0x7FFFFFFF, false}})
    {
        SStaticReferences flat;
        std::vector<std::vector<uint32_t>> lists;
        std::string sListsWhy;
        EXPECT_EQ(ReadStaticReferenceFile(abCol, c.m_nCells, flat, sWhy), c.m_bRead) << c.m_nCells;
        EXPECT_EQ(ReadStaticReferenceFile(abCol, c.m_nCells, lists, sListsWhy), c.m_bRead) << c.m_nCells;
        if (!c.m_bRead)
        {
            EXPECT_EQ(sWhy, "BUFFER OVERFLOW : cell run of 0 references past the end of the file") << c.m_nCells;
            EXPECT_EQ(sListsWhy, sWhy);
            continue;
        }
        const std::vector<std::vector<uint32_t>> aFirst(aCells.begin(),
                                                         aCells.begin() + std::clamp(c.m_nCells, 0, 4));
        EXPECT_EQ(flat.Cells(), aFirst) << c.m_nCells;
        EXPECT_EQ(lists, aFirst) << c.m_nCells;
        EXPECT_EQ(flat, SStaticReferences(aFirst));
        ASSERT_EQ(flat.Count(), aFirst.size());
        for (size_t k = 0; k < aFirst.size(); ++k)
            EXPECT_TRUE(std::ranges::equal(flat.Cell(k), aFirst[k])) << k;
    }
    // A run cut short names its count.
    SStaticReferences flat;
    EXPECT_FALSE(ReadStaticReferenceFile(std::span(abCol).first(abCol.size() - 1), 4, flat, sWhy));
    EXPECT_EQ(sWhy, "BUFFER OVERFLOW : cell run of 1 references past the end of the file");
}

namespace
{
std::string g_sBoxText;
void KeepBoxText(const char*, const char* p_szText) { g_sBoxText += p_szText; }
} // namespace

// Damaged inputs found by fuzzing, each refused or bounded by the reader:
// an empty block, an instance table larger than an id can index.
TEST(ModelStoreFiles, EmptyBlocksAndHugeInstanceTables)
{
    const std::vector<uint8_t> abMb2 = {0, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    SMeshBlockFile blocks;
    std::string sWhy;
    ASSERT_TRUE(ReadMeshBlockFile(abMb2, blocks, sWhy)) << sWhy;
    ASSERT_EQ(blocks.Count(), 1u);
    EXPECT_TRUE(blocks.Block(0).empty());
    const std::vector<uint8_t> abIns = {0x70, 0x65, 0x5F, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SInsFile ins;
    EXPECT_FALSE(ReadInsFile(abIns, ins, sWhy));
    EXPECT_NE(sWhy.find("instance table of 274687344 entries"), std::string::npos) << sWhy;
}

// A node announcing more faces than it holds, a key that is not a number,
// two instances with one id and a camera outside the world: reported, and
// what loads stays within the model's tables.
TEST_F(ModelStoreTest, DamagedModelsInstancesAndCamerasAreReported)
{
    SInsModel& crate = m_oSample.m_oIns.m_aModels[2];
    for (SInsNode& n : crate.m_aNodes)
        if (n.m_nFaceCount > 0)
            n.m_nFaceCount += 5;
    SInsModel& box = m_oSample.m_oIns.m_aModels[1];
    SetYawTracks(box, box.m_aNodes[0], {{{std::nanf(""), 0}, {10, 90}}});
    box.m_aAnimations.assign(1, {30, 4096});
    crate.m_aInstances[1].m_nId = kSampleCrateId; // the misplaced crate takes the first one's id
    m_oSample.m_oIns.m_aCameras[0].m_afPosition[0] = 90000.0f;
    m_oSample.m_oIns.m_aCameras[0].m_oPolyline.m_aPoints = {{0, 1, 2, 3}};
    g_sBoxText.clear();
    const bool bBoxes = IsErrorBoxEnabled();
    SetErrorBoxEnabled(true);
    SetMessageBoxHook(&KeepBoxText);
    Load();
    SetMessageBoxHook(nullptr);
    SetErrorBoxEnabled(bBoxes);
    for (const auto& pModel : g_apLevelModels)
        for (const SLevelModelNode& n : pModel->m_aNodes)
            EXPECT_LE(size_t(n.m_nFirstFace + n.m_nFaceCount), pModel->m_aFaces.size());
    EXPECT_TRUE(Reported("Error while loading keys of node 1 of master mesh 1 (a key is not a finite number)"));
    EXPECT_EQ(g_apLevelModels[1]->m_aNodes[0].m_pTracks, nullptr);
    EXPECT_TRUE(Reported("Instance id 6 of master mesh 2 shares its entry of the instance table"));
    ASSERT_NE(Get(kSampleCrateId), nullptr);
    EXPECT_EQ(Get(kSampleCrateId)->m_vPosition.x, 300.0f);
    EXPECT_TRUE(Reported("A camera outside the world\n"));
    EXPECT_FALSE(Reported("An object outside the world\n"));
    EXPECT_NE(g_sBoxText.find("Polyligne non utilisee sur sur Camera (instance 0x3000002)"), std::string::npos)
        << g_sBoxText;
}

// The world's instance table holds the ids the level's files use, not what
// the ".ins" header asks: a 16-byte file announcing 16,777,216 entries makes
// a table of 16, and a light file's id past the models' ones is made room for.
TEST_F(ModelStoreTest, TheInstanceTableIsAsLargeAsTheLevelsIdsNeed)
{
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("qelbrin_model_store_table_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    auto WriteBytes = [&](const char* p_szName, const std::vector<uint8_t>& p_ab)
    {
        std::ofstream f(Dir / p_szName, std::ios::binary);
        f.write(reinterpret_cast<const char*>(p_ab.data()), std::streamsize(p_ab.size()));
    };
    m_oSample.m_oIns.m_nInstanceTableSize = 0x1000000u;
    ASSERT_TRUE(WriteSampleModelStore(m_oSample, (Dir / "Sample").string()));
    SLightFile Lights;
    Lights.m_aLights.resize(1);
    Lights.m_aLights[0].m_nId = 0x02000000u | 200u;
    WriteBytes("Sample.lit", WriteLightFile(Lights));
    SetDataRoot(Dir.string().c_str());
    m_pStore = new CVantorInstancePolygonalManager("Sample");
    ASSERT_NE(Get(kSampleDoorId), nullptr);
    EXPECT_EQ(m_pWorld->m_nInstanceCapacity, 201);
    EXPECT_EQ(m_pWorld->m_apInstances.size(), 201u);
    delete m_pStore;
    m_pStore = nullptr;

    delete m_pWorld;
    SetDataRoot(QELBRIN_DATA_DIR);
    m_pWorld = new CVantorWorld("Levels/Sample/Sample");
    SetDataRoot(Dir.string().c_str());
    std::filesystem::remove(Dir / "Sample.lit");
    std::filesystem::remove(Dir / "Sample.col");
    WriteBytes("Sample.ins", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    m_pStore = new CVantorInstancePolygonalManager("Sample");
    EXPECT_EQ(m_pWorld->m_nInstanceCapacity, 16);
    delete m_pStore;
    m_pStore = nullptr;
    SetDataRoot(nullptr);
    std::filesystem::remove_all(Dir);
}

// Without ".col" the store loads with no static references (reported); a
// ".mb2" or ".col" whose counts overflow their data ends the program.
TEST_F(ModelStoreTest, AMissingColFileIsReportedAndOverflowsEndTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("qelbrin_model_store_col_" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    ASSERT_TRUE(WriteSampleModelStore(m_oSample, (Dir / "Sample").string()));
    std::filesystem::remove(Dir / "Sample.col");
    SetDataRoot(Dir.string().c_str());
    m_pStore = new CVantorInstancePolygonalManager("Sample");
    EXPECT_TRUE(Reported("Sample.col missing: no static references"));
    EXPECT_NE(Get(kSampleDoorId), nullptr);
    delete m_pStore;
    m_pStore = nullptr;
    const std::vector<uint8_t> abOverflow = {0, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    {
        std::ofstream f(Dir / "Sample.mb2", std::ios::binary);
        f.write(reinterpret_cast<const char*>(abOverflow.data()), std::streamsize(abOverflow.size()));
    }
    EXPECT_EXIT(new CVantorInstancePolygonalManager("Sample"), ::testing::ExitedWithCode(1),
                "BUFFER OVERFLOW : INSTANCEPOLYGONALMESH_MANAGER");
    std::filesystem::remove_all(Dir);
}

// A face's plane is the one of its corner with the longest cross product (the
// first of equal ones; none under 0.01 keeps the default plane), bit for bit
// as a walk that divides out every longer corner it meets gives it.
TEST_F(ModelStoreTest, FacePlanesComeFromTheirLongestCorner)
{
    SMeshBlockFile b;
    const float h[3] = {1, 2, 3};
    SInsModel m = MakeBoxModel(b, "planes", 0, h);
    // Eight corners: a skew square (its corners' cross products of one length
    // and four directions), then four odd ones.
    const float afPositions[8][3] = {{1, 0, 1},          {0, 1, -1},          {-1, 0, 1},         {0, -1, -1},
                                     {0.3f, 1.7f, -2.1f}, {5.25f, -0.4f, 0.9f}, {-3.1f, 2.2f, 4.4f}, {0.31f, 1.7f, -2.1f}};
    for (size_t v = 0; v < 8; ++v)
        for (size_t k = 0; k < 3; ++k)
            m.m_afPositions[3 * v + k] = afPositions[v][k];
    m.m_aFaces.clear();
    m.m_anFaceIndices.clear();
    const std::vector<std::vector<uint32_t>> aaFaces = {
        {0, 1, 2, 3},       // every corner the same length: the first one's plane
        {4, 5, 6},          // a triangle
        {4, 7, 5},          // a thin triangle
        {0, 1, 2, 3, 4, 5}, // non planar: the longest corner in the middle
        {4, 4, 4},          // no corner over 0.01: the default plane
        {0, 1, 2, 3, 6},    // the longest corner last
        {4, 7, 4, 7},       // short corners only
        {5},                // one corner
        {6, 5, 4, 0, 1},    // wound the other way
    };
    for (const std::vector<uint32_t>& an : aaFaces)
        m.AddFace(an);
    m.m_aNodes[0].m_nFaceCount = uint32_t(aaFaces.size());
    m_oSample.m_oIns.m_aModels.push_back(m);
    Load();
    const SLevelModel& r = *g_apLevelModels.back();
    ASSERT_EQ(r.m_aFaces.size(), aaFaces.size());
    int nDefault = 0;
    for (size_t i = 0; i < r.m_aFaces.size(); ++i)
    {
        const SLevelModelFace& face = r.m_aFaces[i];
        const int32_t nv = face.m_nVertexCount;
        ASSERT_EQ(size_t(nv), aaFaces[i].size());
        float afWant[4] = {1, 0, 0, 0};
        float fBest = 0.01f;
        for (int32_t a = 0; a < nv; ++a)
        {
            const SVector3& pA = r.m_avPositions[r.m_anFaceIndices[size_t(face.m_nFirstIndex + a)]];
            const SVector3& pB = r.m_avPositions[r.m_anFaceIndices[size_t(face.m_nFirstIndex + (a + 1) % nv)]];
            const SVector3& pC = r.m_avPositions[r.m_anFaceIndices[size_t(face.m_nFirstIndex + (a + 2) % nv)]];
            const SVector3 u = {pC.x - pB.x, pC.y - pB.y, pC.z - pB.z};
            const SVector3 w = {pC.x - pA.x, pC.y - pA.y, pC.z - pA.z};
            const SVector3 c = {u.y * w.z - w.y * u.z, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
            const float l = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
            if (l > fBest)
            {
                fBest = l;
                afWant[0] = c.x / l;
                afWant[1] = c.y / l;
                afWant[2] = c.z / l;
                afWant[3] = -(afWant[0] * pC.x + afWant[1] * pC.y + afWant[2] * pC.z);
            }
        }
        nDefault += fBest == 0.01f;
        EXPECT_EQ(std::memcmp(face.m_afPlane, afWant, sizeof(afWant)), 0)
            << "face " << i << ": " << face.m_afPlane[0] << " " << face.m_afPlane[1] << " " << face.m_afPlane[2] << " "
            << face.m_afPlane[3] << ", want " << afWant[0] << " " << afWant[1] << " " << afWant[2] << " " << afWant[3];
    }
    EXPECT_EQ(nDefault, 3);
}
