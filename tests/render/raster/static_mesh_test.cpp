// The static scenery stream: strips to triangles, vertex colours by mode,
// malformed streams refused with a message, and the manager's drawing on the
// recording device (unknown mesh ids skipped and counted, the pass switch).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/random.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/rasterizer.h"
#include "render/raster/vantor_mesh_manager.h"
#include "support/static_stream_writer.h"

using namespace TestSupport;

namespace
{

// Checks the static scenery stream from its smallest step up to the drawing. Strip expansion and
// colour conversion are tested on bare values, then streams built in memory are read whole or
// refused with a message. The draw tests load such streams into a manager on a recording device,
// where draw calls and primitives are counted instead of pixels. The pass takes just the
// rasterizer: it finds the meshes through the global manager and the views through a global entry
// list, so a manager must be alive and the list set before a draw shows anything.
std::vector<uint16_t> Strip(std::vector<uint32_t> p_a)
{
    std::vector<uint16_t> aOut;
    AppendStripTriangles(p_a.data(), int32_t(p_a.size()), &aOut);
    return aOut;
}

// A strip of n indices gives n - 2 triangles. Even triangles keep the strip's order and odd ones
// are reversed so that they face the same way: 1 2 3 4 becomes (1, 2, 3) and (4, 3, 2).
TEST(StaticMeshStream, StripsBecomeTrianglesWithAlternatingWinding)
{
    EXPECT_EQ(Strip({7, 8, 9}), (std::vector<uint16_t>{7, 8, 9}));
    EXPECT_EQ(Strip({1, 2, 3, 4}), (std::vector<uint16_t>{1, 2, 3, 4, 3, 2}));
    EXPECT_EQ(Strip({1, 2, 3, 4, 5}), (std::vector<uint16_t>{1, 2, 3, 4, 3, 2, 3, 4, 5}));
    // Two indices make no triangle, and that is no error.
    EXPECT_TRUE(Strip({1, 2}).empty());
    // A strip appends after the triangles already there.
    std::vector<uint16_t> aOut = {9, 9, 9};
    const uint32_t anNext[] = {4, 5, 6, 7};
    AppendStripTriangles(anNext, 4, &aOut);
    // One triangle was there already, yet the new strip starts unreversed at 4 5 6: the
    // alternation counts from the strip's own start, not from the list's.
    EXPECT_EQ(aOut, (std::vector<uint16_t>{9, 9, 9, 4, 5, 6, 7, 6, 5}));
}

TEST(StaticMeshStream, VertexColoursByMode)
{
    const float afOrigin[3] = {0, 0, 0};
    // Red, green and blue move down one byte and the low byte becomes the alpha after 0xFF is
    // added: 0x00 gives 0xFF, while 0x01 gives 0x100, whose carry falls off the 32 bits and leaves
    // 0.
    EXPECT_EQ(ConvertStaticMeshColor(0x80402000u, 0, afOrigin), 0xFF804020u);
    // A stored low byte other than 0 carries into the alpha.
    EXPECT_EQ(ConvertStaticMeshColor(0x80402001u, 0, afOrigin), 0x00804020u);
    // Mode 1 colours by position: remainders keep the sign, then + 55.
    const float afAt[3] = {100.0f, -20.0f, 1000.0f};
    // The remainders here are 25, -10 and 50, which with 55 added give red 80, green 45 and blue
    // 105. The green would come out differently if the sign were dropped.
    EXPECT_EQ(ConvertStaticMeshColor(0u, 1, afAt), 0xFF000000u | (80u << 16) | (45u << 8) | 105u);
    // A remainder below -55 stays inside its own byte.
    const float afFar[3] = {-400.0f, 0.0f, 0.0f};
    // The mask leaves red out of the comparison. Alpha must stay 0xFF, and green and blue at
    // coordinate 0 are 55, or 0x37, so the negative red has not borrowed from its neighbours.
    EXPECT_EQ(ConvertStaticMeshColor(0u, 1, afFar) & 0xFF00FFFFu, 0xFF003737u);
    // Mode 2: each channel within 32 of the stored one, clamped, alpha 255.
    SeedRandom(5);
    for (int i = 0; i < 200; ++i)
    {
        // The stored channels sit at 0x10, 0xF0 and 0x80: one near the bottom, one near the top,
        // one in the middle.
        const uint32_t c = ConvertStaticMeshColor(0x10F08000u, 2, afOrigin);
        EXPECT_EQ(c >> 24, 0xFFu);
        // A red pushed below 0 would wrap to a large byte without the clamp and break this bound;
        // the green bound below catches a wrap past 255 in the same way.
        EXPECT_LE((c >> 16) & 0xFF, 0x10u + 32u);
        EXPECT_GE((c >> 8) & 0xFF, 0xF0u - 32u);
        EXPECT_GE(c & 0xFF, 0x80u - 32u);
        // The random offset runs from -32 to +31, so blue, which needs no clamp, stays between 96
        // and 159.
        EXPECT_LE(c & 0xFF, 0x80u + 31u);
    }
}

// Reads built streams back and compares parts, vertices, converted colours and triangles. The two
// parts of the first mesh differ in place, colour and texture group, so mixing them up would show.
TEST(StaticMeshStream, ReadsMeshesPartsVerticesAndTriangles)
{
    SStreamMeshSource A, B;
    A.m_aParts = {MakeQuadPart(0, 0, 1, 1, 2, 0x80402000u, 3), MakeQuadPart(2, 0, 3, 1, 2, 0x00FF0000u, 4)};
    SStreamPartSource Empty = MakeQuadPart(0, 0, 1, 1, 0, 0);
    // Keeps the four vertices but states a strip too short for a triangle.
    Empty.m_aStrips = {std::vector<int32_t>{0, 1}};
    B.m_aParts = {Empty};
    const std::vector<uint8_t> aFile = BuildStaticStream({A, B});
    std::vector<SStaticStreamMesh> aMeshes;
    std::string sMessage;
    // The 0 is the colour mode, which converts the stored colours as the test above shows.
    ASSERT_TRUE(ReadStaticMeshStream(aFile.data(), aFile.size(), 0, &aMeshes, &sMessage)) << sMessage;
    ASSERT_EQ(aMeshes.size(), 2u);
    ASSERT_EQ(aMeshes[0].m_aParts.size(), 2u);
    const SStaticStreamPart& P = aMeshes[0].m_aParts[1];
    EXPECT_EQ(P.m_nTextureGroup, 4);
    ASSERT_EQ(P.m_aVertices.size(), 4u);
    // Vertex 1 is at the right edge of the second quad, x = 3; the first quad would give 1.
    EXPECT_FLOAT_EQ(P.m_aVertices[1].m_fX, 3.0f);
    EXPECT_FLOAT_EQ(P.m_aVertices[3].m_fU, 1.0f);
    EXPECT_EQ(P.m_aVertices[0].m_nColor, 0xFF00FF00u);
    EXPECT_EQ(aMeshes[0].m_aParts[0].m_aVertices[2].m_nColor, 0xFF804020u);
    // The quad's strip 0 1 2 3 gives two triangles, the second reversed.
    EXPECT_EQ(P.m_aIndices, (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
    // A part whose only strip has two indices has no triangles.
    EXPECT_TRUE(aMeshes[1].m_aParts[0].m_aIndices.empty());

    // A part of several strips (one of two indices among them): their
    // triangles in the strips' order.
    SStreamPartSource Several = MakeQuadPart(0, 0, 1, 1, 0, 0);
    Several.m_aStrips = {std::vector<int32_t>{0, 1, 2, 3}, std::vector<int32_t>{2, 3}, std::vector<int32_t>{1, 2, 3}};
    SStreamMeshSource C;
    C.m_aParts = {Several};
    const std::vector<uint8_t> aSeveral = BuildStaticStream({C});
    ASSERT_TRUE(ReadStaticMeshStream(aSeveral.data(), aSeveral.size(), 0, &aMeshes, &sMessage)) << sMessage;
    // The vector still held the two meshes of the first read; the reader replaces its content
    // rather than adding to it.
    ASSERT_EQ(aMeshes.size(), 1u);
    // 6 indices from the first strip, none from the second and 3 from the third.
    EXPECT_EQ(aMeshes[0].m_aParts[0].m_aIndices, (std::vector<uint16_t>{0, 1, 2, 3, 2, 1, 1, 2, 3}));
}

// Part counts are checked against the file before the part tables are sized:
// a few kilobytes of headers must not reserve memory for millions of parts.
TEST(StaticMeshStream, PartCountsBeyondTheFileAreRefusedBeforeAllocating)
{
    const int32_t nMeshes = 100;
    // An 8-byte header and one 16-byte table entry per mesh, 1608 bytes in all, with no parts
    // behind them.
    std::vector<uint8_t> aFile(8 + size_t(nMeshes) * 16, 0);
    // Counts are stored low byte first; 100 fits in that byte.
    aFile[0] = uint8_t(nMeshes);
    // Setting the second byte of an entry's part count to 0x10 gives 0x1000. Over 100 meshes that
    // claims 409600 parts, at 16 bytes for a part's header alone far more than the file has.
    for (int32_t m = 0; m < nMeshes; ++m)
        aFile[8 + size_t(m) * 16 + 1] = 0x10;  // 4096 parts each
    std::vector<SStaticStreamMesh> aMeshes;
    std::string sMessage;
    EXPECT_FALSE(ReadStaticMeshStream(aFile.data(), aFile.size(), 1, &aMeshes, &sMessage));
    // The text is compared so that a refusal for another reason does not pass.
    EXPECT_NE(sMessage.find("parties au-dela du fichier"), std::string::npos) << sMessage;
    EXPECT_TRUE(aMeshes.empty());
}

// Collects streams that break one rule apiece, then demands the same outcome from the reader:
// false, an emptied mesh list and a message with the common prefix.
TEST(StaticMeshStream, MalformedStreamsAreRefusedWithAMessage)
{
    struct SCase
    {
        const char* m_szName;
        std::vector<uint8_t> m_aFile;
        // Left null where the common prefix is enough.
        const char* m_szAlso = nullptr; // more of the message, when it matters
    };
    std::vector<SCase> aCases;
    auto Quad = [] { return MakeQuadPart(0, 0, 1, 1, 0, 0); };
    // Wraps one part in a mesh and a stream. A count left at -1 is written as the true one, while
    // other values are written as given to make a false claim.
    auto One = [&](SStreamPartSource P, int32_t nMeshCount = -1, int32_t nPartCount = -1) {
        SStreamMeshSource M;
        M.m_aParts = {P};
        M.m_nPartCount = nPartCount;
        return BuildStaticStream({M}, nMeshCount);
    };
    aCases.push_back({"empty file", {}});
    // The expression gives the smallest 32-bit integer without overflowing; plain -1 would mean
    // the true count.
    aCases.push_back({"negative mesh count", One(Quad(), -1 - 0x7FFFFFFF)});
    aCases.push_back({"mesh count past the file", One(Quad(), 1000)});
    aCases.push_back({"mesh count past the table", One(Quad(), kStaticMeshMaxMeshes + 1)});
    aCases.push_back({"part count past the table", One(Quad(), -1, kStaticMeshMaxParts + 1)});
    // One part is written and two are stated.
    aCases.push_back({"more parts than the file holds", One(Quad(), -1, 2)});
    SStreamPartSource P = Quad();
    P.m_nVertexCount = 100000;
    aCases.push_back({"vertex count past the part limit", One(P)});
    P = Quad();
    // Within the limit for a part this time, but 60000 vertices of 24 bytes need 1440000 bytes,
    // which the file does not have.
    P.m_nVertexCount = 60000;
    aCases.push_back({"vertex count past the file", One(P)});
    P = Quad();
    // One index is refused, whereas a strip of two is accepted and draws nothing.
    P.m_aStrips = {std::vector<int32_t>{0}};
    aCases.push_back({"strip of one index", One(P)});
    P = Quad();
    P.m_aStrips = {std::vector<int32_t>{}};
    aCases.push_back({"strip of no index", One(P)});
    P = Quad();
    // The quad has vertices 0 to 3, so 4 is the first index out of range.
    P.m_aStrips = {std::vector<int32_t>{0, 1, 4}};
    // Named at the offending index: 8 + 16 (mesh table) + 16 (part) + 4 * 24 (vertices) + 4 (strip length) + 2 * 4.
    aCases.push_back({"index past the part's vertices", One(P), "position 148)"});
    P = Quad();
    P.m_nIndexCount = 5;
    aCases.push_back({"index count not the strips' total", One(P)});
    // Fewer or more triangles stated than several strips give.
    for (const int32_t nStated : {3, 5, 6, 12})
    {
        P = Quad();
        // These strips hold 7 indices and make 3 triangles, or 9 indices once expanded; none of
        // the stated counts matches either total.
        P.m_aStrips = {std::vector<int32_t>{0, 1, 2, 3}, std::vector<int32_t>{1, 2, 3}};
        P.m_nIndexCount = nStated;
        aCases.push_back({"index count not the strips' total", One(P), "nombre d'indices different du total"});
    }
    P = Quad();
    P.m_nStripCount = 3;
    aCases.push_back({"more strips than the file holds", One(P)});
    P = Quad();
    // Uses -2 because -1 is the builder's mark for the true count.
    P.m_nStripCount = -2;
    aCases.push_back({"negative strip count", One(P)});
    std::vector<uint8_t> aCut = One(Quad());
    // Six bytes are one and a half indices of 4 bytes, so the end falls inside an index.
    aCut.resize(aCut.size() - 6);
    aCases.push_back({"strip cut short", aCut});
    for (const SCase& C : aCases)
    {
        // Starts with one mesh in the list, so the check for an empty list proves that a refusal
        // clears old content.
        std::vector<SStaticStreamMesh> aMeshes(1);
        std::string sMessage;
        EXPECT_FALSE(ReadStaticMeshStream(C.m_aFile.data(), C.m_aFile.size(), 1, &aMeshes, &sMessage)) << C.m_szName;
        EXPECT_TRUE(aMeshes.empty()) << C.m_szName;
        EXPECT_NE(sMessage.find("Decor statique invalide"), std::string::npos) << C.m_szName << ": " << sMessage;
        if (C.m_szAlso != nullptr)
        {
            EXPECT_NE(sMessage.find(C.m_szAlso), std::string::npos) << C.m_szName << ": " << sMessage;
        }
    }
}

// Shared setup for the draw tests: a recording device whose statistics stand in for a picture. The
// entry list and the switch outlive a test, so TearDown clears them.
class StaticMeshDrawTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetErrorBoxEnabled(false);
        m_pWrapper = std::make_unique<CVantorDeviceD3D>();
        // The backend must be chosen before Create, which makes the device.
        m_pWrapper->SetBackend(Gpu::e_Backend_Recording);
        ASSERT_EQ(m_pWrapper->Create(nullptr, 640, 480, 32, 1, 1, 0, 1), 0);
        m_pDevice = m_pWrapper->GetDevice();
        SarvelEngine::ResetRenderState();
        ResetViewports();
    }
    void TearDown() override
    {
        g_bStaticMeshSwitch = 0;
        SetStaticMeshEntries(nullptr, nullptr, 0);
        m_pWrapper.reset();
    }
    std::unique_ptr<CVantorDeviceD3D> m_pWrapper;
    Gpu::CDevice* m_pDevice = nullptr;
};

// Follows one mesh of three parts, the middle one without triangles, into its buffers and through
// a draw with good and unknown ids.
TEST_F(StaticMeshDrawTest, MeshesGoToDeviceBuffersAndDrawOnePartAtATime)
{
    SStreamMeshSource M;
    SStreamPartSource Empty = MakeQuadPart(0, 0, 1, 1, 0, 0);
    Empty.m_aStrips = {std::vector<int32_t>{0, 1}};
    M.m_aParts = {MakeQuadPart(0, 0, 1, 1, 0, 0), Empty, MakeQuadPart(0, 0, 1, 1, 0, 0)};
    const std::vector<uint8_t> aFile = BuildStaticStream({M});
    {
        // The inner scope ends the manager's life before the check that the global pointer is null
        // again.
        CVantorMeshManagerD3D Manager(aFile.data(), aFile.size(), 1);
        ASSERT_TRUE(Manager.IsValid()) << Manager.GetMessage();
        EXPECT_EQ(g_pVantorMeshManager, &Manager);
        const SStaticMesh* pMesh = Manager.GetMesh(0);
        ASSERT_NE(pMesh, nullptr);
        // The empty part's 4 vertices are stored too, giving 12, while the triangles are 2 + 0 +
        // 2.
        EXPECT_EQ(pMesh->m_nVertexCount, 12);
        EXPECT_EQ(pMesh->m_nTriangleCount, 4);
        ASSERT_NE(pMesh->m_pVertexBuffer, nullptr);
        EXPECT_EQ(pMesh->m_pVertexBuffer->GetSize(), 12u * 24u);
        // 6 bytes per triangle: three 16-bit indices.
        EXPECT_EQ(pMesh->m_pIndexBuffer->GetSize(), 4u * 6u);
        // The second quad's indices stay relative to its own first vertex.
        const auto& aIndices = pMesh->m_pIndexBuffer->GetData();
        // GetData gives bytes: the first quad's six indices fill bytes 0 to 11, and byte 12 begins
        // the second quad. It reads 0, not 8, the quad's place in the vertex buffer, so a draw has
        // to supply that offset itself.
        EXPECT_EQ(aIndices[12], 0u);
        // The caller sets the vertex format.
        m_pDevice->SetFVF(Gpu::e_FVF_XYZ | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1);
        m_pDevice->ResetStats();
        // Mesh 0 is named twice to show that a bad id in between does not end the list.
        const int32_t anIds[] = {0, 5, -1, 0};
        Manager.Draw(4, anIds, 1, 0);
        // Two parts with triangles, twice; the empty part and the two unknown ids draw nothing.
        EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 4u);
        EXPECT_EQ(m_pDevice->GetStats().m_nPrimitives, 8u);
        EXPECT_EQ(Manager.GetRefusedIdCount(), 2);
        m_pDevice->ResetStats();
        // The same list with 0 as the third argument draws nothing.
        Manager.Draw(4, anIds, 0, 0);
        EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 0u);
    }
    EXPECT_EQ(g_pVantorMeshManager, nullptr);
}

// Runs the pass in three states: switch off, switch on, and switch on with the manager gone.
TEST_F(StaticMeshDrawTest, ThePassRunsOnlyWhileTheSwitchIsSetAndSkipsAMissingStream)
{
    std::unique_ptr<CVantorRasterizer> pRaster(CreatePCRasterizer(64, 4096));
    SStreamMeshSource M;
    M.m_aParts = {MakeQuadPart(0, 0, 1, 1, 0, 0)};
    const std::vector<uint8_t> aFile = BuildStaticStream({M, M});
    const int32_t anIds[] = {0, 1};
    const uint32_t anMasks[] = {1u, 2u};
    ASSERT_TRUE(SetStaticMeshEntries(anIds, anMasks, 2));
    // Held by pointer so that it can be destroyed midway through the test.
    auto CModes = std::make_unique<CVantorMeshManagerD3D>(aFile.data(), aFile.size(), 1);
    m_pDevice->ResetStats();
    DrawStaticMeshPass(pRaster.get());
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 0u);
    g_bStaticMeshSwitch = 1;
    DrawStaticMeshPass(pRaster.get());
    // One view: only the entry holding view 0's bit.
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 1u);
    EXPECT_EQ(CVantorRasterizer::GetPassViewBit(), 1u);
    // The entries and the switch stay set; with no manager left the pass must return without
    // drawing.
    CModes.reset();
    m_pDevice->ResetStats();
    DrawStaticMeshPass(pRaster.get());
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 0u);
}

// The level frame enters every mesh of a loaded stream for every view and
// draws them whatever the switch (the switch keeps the old pass off).
TEST_F(StaticMeshDrawTest, EveryMeshEnteredForAllViewsDrawsWithoutTheSwitch)
{
    std::unique_ptr<CVantorRasterizer> pRaster(CreatePCRasterizer(64, 4096));
    SStreamMeshSource M;
    M.m_aParts = {MakeQuadPart(0, 0, 1, 1, 0, 0)};
    const std::vector<uint8_t> aFile = BuildStaticStream({M, M, M});
    CVantorMeshManagerD3D Manager(aFile.data(), aFile.size(), 1);
    ASSERT_TRUE(Manager.IsValid()) << Manager.GetMessage();
    // Fills the entry list from the manager's three meshes, so no ids or masks are given by hand.
    RegisterStaticMeshesForAllViews(Manager);
    m_pDevice->ResetStats();
    // The switch is still 0, which stops this pass though the list is full; the call below draws
    // the same entries regardless.
    DrawStaticMeshPass(pRaster.get());
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 0u);
    DrawStaticMeshViews(pRaster.get());
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 3u);
    EXPECT_EQ(Manager.GetRefusedIdCount(), 0);
}

TEST_F(StaticMeshDrawTest, AnEntryListPastTheTableIsRefusedAndTheOldOneStays)
{
    // One entry more than the table holds. They all name mesh 0 for view 0, so a list cut to fit
    // would show up as many draws.
    std::vector<int32_t> aIds(size_t(kRasterStaticEntryCapacity) + 1, 0);
    std::vector<uint32_t> aMasks(aIds.size(), 1u);
    const int32_t anOne[] = {0};
    const uint32_t anOneMask[] = {1u};
    ASSERT_TRUE(SetStaticMeshEntries(anOne, anOneMask, 1));
    EXPECT_FALSE(SetStaticMeshEntries(aIds.data(), aMasks.data(), int32_t(aIds.size())));
    EXPECT_FALSE(SetStaticMeshEntries(aIds.data(), aMasks.data(), -3));
    std::unique_ptr<CVantorRasterizer> pRaster(CreatePCRasterizer(64, 4096));
    SStreamMeshSource M;
    M.m_aParts = {MakeQuadPart(0, 0, 1, 1, 0, 0)};
    const std::vector<uint8_t> aFile = BuildStaticStream({M});
    CVantorMeshManagerD3D Manager(aFile.data(), aFile.size(), 1);
    g_bStaticMeshSwitch = 1;
    m_pDevice->ResetStats();
    DrawStaticMeshPass(pRaster.get());
    // One draw is the single entry accepted first; neither refusal changed the list.
    EXPECT_EQ(m_pDevice->GetStats().m_nDrawCalls, 1u);
}

} // namespace
