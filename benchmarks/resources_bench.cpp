// Textures loaded per second from a folder of small DDS files, and draw-list
// items queued and depth-sorted per second (recording device backend).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/engine/bitmap.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "search_folders.h"

using namespace SarvelEngine;

namespace
{

// Writes 256 small DDS files to a temporary folder and times loading them as textures, next to
// plain reads of the same files, and also times queuing and sorting draw items. SEngineSetup does
// the common work: it points the data root at the folder, makes the memory pools, creates a
// recording device and starts the bitmap and draw-list systems. Its destructor takes these down
// and removes the folder. The load loop cleans up between passes with timing paused, so each pass
// starts from the same state.
constexpr int kTextureFiles = 256;
constexpr uint32_t kTextureEdge = 16;

// Lowest byte first whatever the machine's own order: 0x20534444 comes out as the letters "DDS"
// and a space.
void Put32(std::vector<uint8_t>& p_aOut, uint32_t p_nValue)
{
    for (int i = 0; i < 4; ++i)
        p_aOut.push_back(uint8_t(p_nValue >> (8 * i)));
}

// A 16 x 16 A8R8G8B8 DDS with its full mip chain.
std::vector<uint8_t> SmallDds(uint32_t p_nSeed)
{
    std::vector<uint8_t> aOut;
    Put32(aOut, 0x20534444u);
    Put32(aOut, 124);
    // From here to the pixels come the rest of the header's fields. With the first two words they
    // make 32 words, or 128 bytes: 4 for the tag and 124 for the header.
    Put32(aOut, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    Put32(aOut, kTextureEdge);
    Put32(aOut, kTextureEdge);
    Put32(aOut, kTextureEdge * 4);
    Put32(aOut, 0);
    // Five levels: 16, 8, 4, 2 and 1. This must agree with the pixel loop at the end.
    Put32(aOut, 5);
    for (int i = 0; i < 11; ++i)
        Put32(aOut, 0);
    Put32(aOut, 32);
    Put32(aOut, 0x41);
    Put32(aOut, 0);
    Put32(aOut, 32);
    Put32(aOut, 0xFF0000);
    Put32(aOut, 0xFF00);
    Put32(aOut, 0xFF);
    Put32(aOut, 0xFF000000u);
    Put32(aOut, 0x401008);
    for (int i = 0; i < 4; ++i)
        Put32(aOut, 0);
    // Halving 1 gives 0, which ends the loop after the last level. The levels hold 256 + 64 + 16 +
    // 4 + 1 = 341 pixels, so a file is 128 + 1364 = 1492 bytes. The seed makes the files differ,
    // and the alpha bits are always set.
    for (uint32_t nEdge = kTextureEdge; nEdge >= 1; nEdge /= 2)
        for (uint32_t i = 0; i < nEdge * nEdge; ++i)
            Put32(aOut, 0xFF000000u | (p_nSeed * 2654435761u + i));
    return aOut;
}

struct SEngineSetup
{
    SEngineSetup()
    {
        char szTemplate[] = "/tmp/qelbrin-bench-XXXXXX";
        // mkdtemp writes the real name into the array, which is why it is not a constant. On
        // failure the default m_sRoot stays in use.
        if (mkdtemp(szTemplate) != nullptr)
            m_sRoot = szTemplate;
        std::filesystem::create_directories(m_sRoot + "/Textures");
        for (int i = 0; i < kTextureFiles; ++i)
        {
            const std::vector<uint8_t> aFile = SmallDds(uint32_t(i));
            const std::string sPath = m_sRoot + "/Textures/tex" + std::to_string(i) + ".dds";
            if (FILE* pFile = std::fopen(sPath.c_str(), "wb"))
            {
                std::fwrite(aFile.data(), 1, aFile.size(), pFile);
                std::fclose(pFile);
            }
        }
        // Kept before it is replaced, so the destructor can put it back.
        m_sPreviousRoot = GetDataRoot();
        SetDataRoot(m_sRoot.c_str());
        SetEngineDebugSwitch(false);
        // The pools come before the device, the bitmaps and the draw list that are set up after
        // them.
        CreateFramePool(32u * 1024 * 1024, 1);
        CreateLevelPool(64u * 1024 * 1024);
        CreatePersistentPool(4u * 1024 * 1024);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        m_pWrapper->SetBackend(Gpu::e_Backend_Recording);
        // Create returns 0 on success.
        m_bReady = m_pWrapper->Create(nullptr, 1280, 720, 32, 1, 1, 0, 0) == 0;
        // All 256 textures of a pass are alive at once; 16 handles are left over for others.
        InitBitmaps(kTextureFiles + 16);
        InitDrawList(1024u * 1024, 0, 1);
        SetTexturePath(0, "/Textures/");
    }
    ~SEngineSetup()
    {
        // The draw list and the bitmaps are shut down while the device still exists, and the
        // device goes after them.
        ShutdownDrawList();
        ShutdownBitmaps();
        m_pWrapper.reset();
        SetDataRoot(m_sPreviousRoot.c_str());
        std::error_code Error;
        // The form with an error code does not throw for a file it cannot remove, which would be
        // fatal in a destructor.
        std::filesystem::remove_all(m_sRoot, Error);
    }
    // The recording device logs every call it is given and never forgets
    // one: emptied between passes, so that a load is not timed with the
    // growth of a log the earlier passes filled.
    void ClearCallLog()
    {
        // Does nothing when the wrapper, its device or the device's log is not there.
        if (Gpu::CDevice* pDevice = m_pWrapper != nullptr ? m_pWrapper->GetDevice() : nullptr)
            if (Gpu::CCallLog* pLog = pDevice->GetCallLog())
                pLog->Clear();
    }
    // The texture folder set above goes back as it was when the setup goes.
    CSearchFoldersScope m_Folders;
    std::string m_sRoot = "/tmp/qelbrin-bench";
    std::string m_sPreviousRoot;
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    bool m_bReady = false;
};

void BM_LoadDdsTextures(benchmark::State& p_State)
{
    SEngineSetup Setup;
    if (!Setup.m_bReady)
    {
        p_State.SkipWithError("no device");
        return;
    }
    std::vector<std::string> aNames;
    for (int i = 0; i < kTextureFiles; ++i)
        aNames.push_back("tex" + std::to_string(i) + ".dds");
    // Set before the first load, so the release after each pass frees that pass's textures and
    // leaves earlier bitmaps alone.
    MarkBitmapWatermark();
    int64_t nLoaded = 0;
    for (auto _ : p_State)
    {
        for (const std::string& sName : aNames)
        {
            const int32_t h = CreateBitmap(sName.c_str());
            // Adds 1 for each successful load, so failures do not count as items.
            nLoaded += LoadTextureFile(h, sName.c_str()) >= 0;
        }
        p_State.PauseTiming();
        // The bitmaps are released before the level pool is made anew, so none is left holding
        // memory from the old pool.
        ReleaseBitmapsAboveWatermark();
        CreateLevelPool(64u * 1024 * 1024);
        Setup.ClearCallLog();
        p_State.ResumeTiming();
    }
    p_State.SetItemsProcessed(nLoaded);
    p_State.SetLabel("16x16 A8R8G8B8 with mips, textures");
}
BENCHMARK(BM_LoadDdsTextures)->Unit(benchmark::kMillisecond);

// The peer: the same files read with fopen + fread and copied once (what the
// texture's own copy costs), no lookup, no decode.
void BM_PlainReads(benchmark::State& p_State)
{
    // Used only for the files it writes. No device is needed here, so m_bReady is not tested.
    SEngineSetup Setup;
    std::vector<std::string> aPaths;
    for (int i = 0; i < kTextureFiles; ++i)
        aPaths.push_back(Setup.m_sRoot + "/Textures/tex" + std::to_string(i) + ".dds");
    // 64 KiB is far more than a 1492-byte file, so one fread takes it whole.
    std::vector<uint8_t> aBuffer(64 * 1024);
    int64_t nRead = 0;
    for (auto _ : p_State)
    {
        for (const std::string& sPath : aPaths)
        {
            FILE* pFile = std::fopen(sPath.c_str(), "rb");
            if (pFile == nullptr)
                continue;
            const size_t nBytes = std::fread(aBuffer.data(), 1, aBuffer.size(), pFile);
            std::fclose(pFile);
            std::vector<uint8_t> aCopy(aBuffer.begin(), aBuffer.begin() + std::ptrdiff_t(nBytes));
            benchmark::DoNotOptimize(aCopy.data());
            nRead += nBytes > 0;
        }
    }
    p_State.SetItemsProcessed(nRead);
}
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMillisecond);

// Fills the packet's render callback. The list is sorted here but not drawn.
int32_t NoPass(SGeometryPacketContext*)
{
    return 0;
}

void BM_DrawListQueueAndSort(benchmark::State& p_State)
{
    SEngineSetup Setup;
    const int nItems = int(p_State.range(0));
    const SMatrix44 Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // With identity matrices the camera does not change an item's z, so the random depths below
    // decide the order.
    SetView(&Identity);
    SetProjection(&Identity);
    uint32_t nSeed = 1;
    for (auto _ : p_State)
    {
        g_pDrawList->NextFrame();
        for (int i = 0; i < nItems; ++i)
        {
            // i & 3 spreads the items over the values 0 to 3, and the mask 0xF in the sort has a
            // bit for each of them.
            SDrawItem* pItem = g_pDrawList->AddItem(e_DrawItem_GeometryPacket, e_DrawLayer_Indexed, uint32_t(i & 3));
            if (pItem == nullptr)
                break;
            // A fixed generator, so each run sorts the same sequence. Bits 16 to 30 give 0 to
            // 32767, or depths up to 3276.7; the first seed becomes 2745024, which gives 41 and a
            // depth of 4.1.
            nSeed = nSeed * 214013u + 2531011u;
            pItem->m_afPosition[2] = float((nSeed >> 16) & 0x7FFF) * 0.1f;
            pItem->GetPacket()->m_pfnRender = &NoPass;
        }
        benchmark::DoNotOptimize(g_pDrawList->BuildSortedChain(e_DrawLayer_Indexed, 0xF, 1));
        // Last in the round, after the sorted chain has been built. The pool was made with a
        // single buffer, so memory taken from it in this frame must not be used after this call.
        GetFramePool()->NextBuffer();
    }
    p_State.SetItemsProcessed(p_State.iterations() * nItems);
}
BENCHMARK(BM_DrawListQueueAndSort)->Arg(1024)->Arg(16384);

} // namespace
