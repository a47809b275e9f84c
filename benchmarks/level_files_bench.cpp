// A level's world files (".gel" and ".vis" of a generated 100k-face height
// field) and model-store files (".mb2", ".ins" and ".col" of 200 box models
// with 25 instances each) read and checked by their readers, against opening
// and reading the same bytes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "plain_reads.h"
#include "platform/data_paths.h"
#include "scene/model/model_builder.h"
#include "scene/model/model_store_bytes.h"
#include "scene/model/model_store_file.h"
#include "scene/world/world_builder.h"
#include "scene/world/world_file.h"

namespace
{

// Replaces whatever the path held with these bytes, and returns true only if all of them were
// written and the file closed without error.
bool WriteBytes(const std::string& p_sPath, const std::vector<uint8_t>& p_ab)
{
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fwrite(p_ab.data(), 1, p_ab.size(), pFile) == p_ab.size();
    // fclose stands first in the condition so that the file is closed even after a short write.
    // Its result counts too, since buffered bytes may fail only when they are flushed here.
    return std::fclose(pFile) == 0 && bOk;
}

// Used both to write Level.col and to read it back: the reader is told the cell count by its
// caller, so the two sides have to agree.
constexpr int32_t kCollisionCellsOfStore = 64;

// The world's or the store's files in a folder of their own, which is the
// data root while they live.
struct SLevelFiles
{
    // Callers check m_bReady before they load: it stays false if the folder or one of the files
    // could not be made. m_sRoot is set before any file is written, so the destructor also clears
    // away a half-made set.
    explicit SLevelFiles(bool p_bWorld)
    {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char szTemplate[] = "/tmp/qelbrin-level-files-bench-XXXXXX";
        if (mkdtemp(szTemplate) == nullptr)
            return;
        m_sRoot = szTemplate;
        m_sPreviousRoot = GetDataRoot();
        SetDataRoot(m_sRoot.c_str());
        m_bReady = p_bWorld ? MakeWorld() : MakeStore();
    }
    bool MakeWorld()
    {
        // The world: a rolling height field of 2 x 224 x 224 triangles.
        const int32_t n = 224;
        // Heights belong to the corners of the squares, one more than the squares on each side:
        // 225 x 225 = 50,625 heights for 224 x 224 squares, which give 100,352 triangles.
        std::vector<float> afHeights(size_t(n + 1) * size_t(n + 1));
        for (int32_t k = 0; k <= n; ++k)
            for (int32_t i = 0; i <= n; ++i)
                afHeights[size_t(k) * size_t(n + 1) + size_t(i)] =
                    40.0f * std::sin(float(i) * 0.3f) * std::cos(float(k) * 0.2f);
        CWorldBuilder Builder;
        std::string sWhy;
        SWorldGeometryFile Geometry;
        SVisibilityFile Visibility;
        SWorldBuildOptions Options;
        Options.m_nMaxFacesPerCell = 16;
        Options.m_nMaxDepth = 32;
        Options.m_nPlacementDepth = 6;
        if (!Builder.AddHeightField({0, 0, 0}, 10.0f, n, n, afHeights, 0, 0, &sWhy) ||
            !Builder.Build(Options, Geometry, Visibility, sWhy))
            return false;
        // ReadVisibilityFile needs both counts, so they are kept from the geometry that was built
        // together with this visibility.
        m_nPlacementCells = int32_t(Geometry.m_aPlacementCells.size());
        m_nZones = int32_t(Geometry.m_anZoneEnds.size());
        return WriteBytes(m_sRoot + "/Level.gel", WriteWorldGeometryFile(Geometry)) &&
               WriteBytes(m_sRoot + "/Level.vis", WriteVisibilityFile(Visibility));
    }
    bool MakeStore()
    {
        // The store: box models, each placed 25 times.
        SMeshBlockFile Blocks;
        SInsFile Ins;
        Ins.m_nInstanceTableSize = 8192;
        // The ids run on across the models without a gap: 200 x 25 = 5,000 of them, from
        // 0x01000001 to 0x01001388.
        uint32_t nId = 0x01000001u;
        for (int32_t m = 0; m < 200; ++m)
        {
            // The first side grows with the model, from 10 to 209, so no two boxes have the same
            // size.
            const float afSize[3] = {10.0f + float(m), 20.0f, 30.0f};
            SInsModel Model = MakeBoxModel(Blocks, "box" + std::to_string(m), uint32_t(m % 2), afSize);
            // A model's instances stand in a row along x, from 0 to 1,200, and each model has its
            // own row, 50 further along z.
            for (int32_t i = 0; i < 25; ++i)
                Model.m_aInstances.push_back(MakeInstance(nId++, float(i) * 50.0f, 0.0f, float(m) * 50.0f));
            Ins.m_aModels.push_back(std::move(Model));
        }
        std::vector<std::vector<uint32_t>> aStatic(static_cast<size_t>(kCollisionCellsOfStore));
        // Deals the instances' ids, cut to their low 16 bits, round the cells in turn. 5,000 = 78
        // x 64 + 8, so the first 8 cells get 79 references and the others 78. The low halves run
        // from 1 to 0x1388, so none repeats. The bound must match the 200 x 25 instances made
        // above.
        for (uint32_t i = 0; i < 5000; ++i)
            aStatic[i % aStatic.size()].push_back((0x01000001u + i) & 0xFFFFu);
        return WriteBytes(m_sRoot + "/Level.mb2", WriteMeshBlockFile(Blocks)) &&
               WriteBytes(m_sRoot + "/Level.ins", WriteInsFile(Ins)) &&
               WriteBytes(m_sRoot + "/Level.col", WriteStaticReferenceFile(aStatic));
    }
    // An empty m_sRoot means that mkdtemp failed and the data root was never changed, so there is
    // nothing to undo. Otherwise the old root is put back before the folder goes. The error_code
    // form of remove_all keeps a failed removal from throwing a filesystem error out of the
    // destructor.
    ~SLevelFiles()
    {
        if (m_sRoot.empty())
            return;
        SetDataRoot(m_sPreviousRoot.c_str());
        std::error_code Error;
        std::filesystem::remove_all(m_sRoot, Error);
    }
    std::string m_sRoot;
    std::string m_sPreviousRoot;
    int32_t m_nPlacementCells = 0;
    int32_t m_nZones = 0;
    bool m_bReady = false;
};

void BM_LoadWorldFiles100k(benchmark::State& p_State)
{
    // Made before the loop, so generating and writing the world is not timed. The library may call
    // this function several times while it settles on an iteration count, and each call makes the
    // files anew.
    SLevelFiles Files(true);
    if (!Files.m_bReady)
    {
        p_State.SkipWithError("no world files");
        return;
    }
    std::string sWhy;
    for (auto _ : p_State)
    {
        // Declared inside the loop so that each pass starts with empty containers and pays for
        // filling and freeing them.
        std::vector<uint8_t> ab;
        SWorldGeometryFile Geometry;
        SVisibilityFile Visibility;
        bool bFound = false;
        // The steps stop at the first failure. The visibility is checked against the counts kept
        // in Files, which match the Level.gel just loaded.
        if (!LoadWorldGeometryFile("Level.gel", Geometry, sWhy, bFound) ||
            !ReadWholeZunFile("Level.vis", false, ab) ||
            !ReadVisibilityFile(ab, Files.m_nPlacementCells, Files.m_nZones, Visibility, sWhy))
        {
            p_State.SkipWithError(("world files refused: " + sWhy).c_str());
            return;
        }
        benchmark::DoNotOptimize(Geometry.m_aFaces.data());
    }
    p_State.SetLabel("100k-face world read and checked");
}
BENCHMARK(BM_LoadWorldFiles100k)->Unit(benchmark::kMicrosecond);

void BM_LoadModelStoreFiles(benchmark::State& p_State)
{
    SLevelFiles Files(false);
    if (!Files.m_bReady)
    {
        p_State.SkipWithError("no model-store files");
        return;
    }
    std::string sWhy;
    for (auto _ : p_State)
    {
        // As the store's load reads them.
        CModelStoreBytes Bytes;
        // Level.col has a reader of its own, while Bytes serves Level.mb2 and then Level.ins. The
        // mesh blocks are therefore parsed before Bytes reads again.
        CModelStoreBytes Col;
        SMeshBlockFile Blocks;
        SInsFile Ins;
        SStaticReferences aStatic;
        if (!Bytes.Read("Level.mb2") || !ReadMeshBlockFile(Bytes.Get(), Blocks, sWhy) || !Bytes.Read("Level.ins") ||
            !ReadInsFile(Bytes.Take(), Ins, sWhy) || !Col.Read("Level.col") ||
            !ReadStaticReferenceFile(Col.Get(), kCollisionCellsOfStore, aStatic, sWhy))
        {
            p_State.SkipWithError(("model-store files refused: " + sWhy).c_str());
            return;
        }
        benchmark::DoNotOptimize(Ins.m_aModels.data());
    }
    p_State.SetLabel("200 models, 5000 instances read and checked");
}
BENCHMARK(BM_LoadModelStoreFiles)->Unit(benchmark::kMicrosecond);

// The peer of the loads: open, size, read and close the same files.
void PlainReads(benchmark::State& p_State, bool p_bWorld, std::initializer_list<const char*> p_aNames,
                bool p_bFreshBuffer = false)
{
    // Has to outlive the read loop, because its destructor deletes the folder. The paths below are
    // built from m_sRoot in full, so the reads need no lookup through the data root.
    SLevelFiles Files(p_bWorld);
    std::vector<std::string> aPaths;
    for (const char* psz : p_aNames)
        aPaths.push_back(Files.m_sRoot + "/" + psz);
    PlainReadLoop(p_State, aPaths, p_bFreshBuffer);
}

void BM_PlainReadWorldFiles100k(benchmark::State& p_State)
{
    PlainReads(p_State, true, {"Level.gel", "Level.vis"});
}
BENCHMARK(BM_PlainReadWorldFiles100k)->Unit(benchmark::kMicrosecond);

// The store's load reads into a buffer of its own, made for that load (the
// game loads the store once per level): so does its peer, every pass.
void BM_PlainReadModelStoreFiles(benchmark::State& p_State)
{
    PlainReads(p_State, false, {"Level.mb2", "Level.ins", "Level.col"}, true);
}
BENCHMARK(BM_PlainReadModelStoreFiles)->Unit(benchmark::kMicrosecond);

} // namespace
