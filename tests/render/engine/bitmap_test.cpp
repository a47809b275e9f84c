// Handle tables, bitmaps and texture handles, on the recording backend.

#include <gtest/gtest.h>

#include <string>

#include "render/engine/bitmap.h"
#include "render/engine/engine_view.h"
#include "render/engine/handle_table.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/call_log.h"
#include "render/gpu/gpu_device.h"
#include "support/render_resources_fixture.h"

using namespace SarvelEngine;

namespace
{

// The initial 7 shows that GetOrCreate ran the constructor and did not hand back raw pool memory.
struct SPlainObject
{
    int m_nValue = 7;
};

TEST(HandleTable, AllocationFollowsTheFreeHint)
{
    // Both pools have to exist before the table places objects: it uses the level pool until
    // SetLevelAllocation(false) and the persistent pool after that.
    ASSERT_TRUE(CreateLevelPool(64 * 1024));
    ASSERT_TRUE(CreatePersistentPool(64 * 1024));
    CHandleTable Table(4);
    for (int32_t i = 0; i < 3; ++i)
    {
        // AllocHandle only picks a number; the object behind it is made by GetOrCreate, so the two
        // calls go together here.
        const int32_t h = Table.AllocHandle();
        EXPECT_EQ(h, i);
        ASSERT_NE(Table.GetOrCreate<SPlainObject>(h), nullptr);
    }
    Table.FreeHandle(1);
    const int32_t h3 = Table.AllocHandle();
    EXPECT_EQ(h3, 3); // the hint had moved on
    Table.GetOrCreate<SPlainObject>(h3);
    EXPECT_EQ(Table.AllocHandle(), 1); // nothing above: back to the lowest free one
    Table.GetOrCreate<SPlainObject>(1);
    // All four slots, 0 to 3, now hold objects, so a full table answers -1.
    EXPECT_EQ(Table.AllocHandle(), -1);
    EXPECT_EQ(Table.MaxId(), 3);
    EXPECT_EQ(Table.CountInUse(), 4);
    EXPECT_TRUE(Table.IsInLevelPool(0));
    // The switch acts on objects made from now on. Handle 2 is freed and made again under the same
    // number, this time outside the level pool.
    Table.SetLevelAllocation(false);
    Table.FreeHandle(2);
    EXPECT_EQ(Table.GetOrCreate<SPlainObject>(2)->m_nValue, 7);
    EXPECT_FALSE(Table.IsInLevelPool(2));
    // 4 and -1 lie just outside the range 0 to 3; the table returns null and does not grow.
    EXPECT_EQ(Table.GetOrCreate<SPlainObject>(4), nullptr);
    EXPECT_EQ(Table.GetOrCreate<SPlainObject>(-1), nullptr);
}

class BitmapTest : public ::testing::Test
{
  protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a scope that is
    // not ready.
    void SetUp() override { ASSERT_TRUE(m_Scope.IsReady()); }
    // Makes a bitmap in the two steps the engine needs: a handle with an empty object first, then
    // the resource from a description that names the handle. The create flag is added here, so
    // callers pass only what is special about their texture. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    int32_t MakeTexture2D(uint32_t p_nFlags, uint32_t p_nFormat, uint32_t p_nType = e_BitmapType_2D)
    {
        const int32_t h = CreateBitmap(nullptr);
        SBitmapDesc Desc;
        Desc.m_nHandle = h;
        Desc.m_nFlags = p_nFlags | e_BitmapFlag_Create;
        Desc.m_nType = p_nType;
        Desc.m_nFormat = p_nFormat;
        Desc.m_nWidth = 8;
        Desc.m_nHeight = 8;
        Desc.m_nLevels = 1;
        EXPECT_TRUE(CreateBitmapResource(&Desc));
        return h;
    }
    // gtest builds a new fixture object for each test, so every test starts with its own scope and
    // its own handle numbers.
    ResourceTest::CResourceScope m_Scope;
};

TEST_F(BitmapTest, UnnamedBitmapsTakeTheirHandles)
{
    // Two unnamed bitmaps in a row are two handles, each with its object.
    const int32_t a = CreateBitmap(nullptr);
    const int32_t b = CreateBitmap(nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(PeekBitmap(a), nullptr);
    EXPECT_NE(PeekBitmap(b), nullptr);
}

TEST_F(BitmapTest, NamesAreLowerCaseAndLiveInTheObjectsPool)
{
    // A persistent bitmap keeps its name across a level close.
    SetBitmapLevelAllocation(false);
    const int32_t p = CreateBitmap("Persistent");
    SetBitmapLevelAllocation(true);
    EXPECT_EQ(GetBitmap(p)->m_bNameInLevelPool, 0);
    // Marks the line between start-up and level handles; bitmaps made after it go with
    // ReleaseBitmapsAboveWatermark.
    MarkBitmapWatermark();

    const int32_t h = CreateBitmap("Textures/Rock.DDS");
    EXPECT_STREQ(GetBitmap(h)->m_szName, "textures/rock.dds");
    EXPECT_EQ(GetBitmap(h)->m_bNameInLevelPool, 1);
    // The searched name is folded to lower case as well, so a caller may spell it either way.
    EXPECT_EQ(FindBitmap("TEXTURES/ROCK.dds"), h);
    EXPECT_EQ(FindBitmap("textures/other.dds"), -1);
    EXPECT_EQ(GetBitmap(CreateBitmap(""))->m_szName, nullptr);
    ReleaseBitmapsAboveWatermark();
    // The level's bitmaps are released first and their pool is made anew afterwards. In the other
    // order the table would still point at objects in memory that had been given up.
    CreateLevelPool(1024 * 1024);
    EXPECT_EQ(FindBitmap("persistent"), p);
    EXPECT_EQ(FindBitmap("textures/rock.dds"), -1);

    // Over-long names: cut when stored, refused when searched.
    const std::string sLong(1500, 'a');
    const int32_t l = CreateBitmap(sLong.c_str());
    // 1500 characters become 1023, which with the terminator fill 1024 bytes.
    EXPECT_EQ(std::string(GetBitmap(l)->m_szName).size(), 1023u);
    EXPECT_EQ(FindBitmap(std::string(512, 'a').c_str()), -1);
}

TEST_F(BitmapTest, WatermarkReleasesOnlyLevelBitmaps)
{
    SetBitmapLevelAllocation(false); // a start-up bitmap
    const int32_t nBelow = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    SetBitmapLevelAllocation(true);
    MarkBitmapWatermark();
    // With no handle above the mark, the call must leave the start-up bitmap alone.
    ReleaseBitmapsAboveWatermark(); // nothing above: only the hint
    EXPECT_NE(PeekBitmap(nBelow), nullptr);
    const int32_t a = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    const int32_t b = CreateBitmap("level");
    ASSERT_GT(a, nBelow);
    Gpu::CTexture* pTexture = GetBitmap(a)->m_pResource;
    ASSERT_NE(pTexture, nullptr);
    // The extra reference keeps the texture alive past the release below. Without it the later
    // Release would go through a dangling pointer; with it, a count of 0 proves that the bitmap
    // gave up exactly its own reference.
    pTexture->AddRef();
    ReleaseBitmapsAboveWatermark();
    EXPECT_EQ(PeekBitmap(a), nullptr);
    EXPECT_EQ(PeekBitmap(b), nullptr);
    EXPECT_NE(PeekBitmap(nBelow), nullptr);
    EXPECT_EQ(pTexture->Release(), 0u); // the bitmap's reference was dropped
    // The release also moves the free hint back, so the next level starts at the first handle
    // above the mark.
    EXPECT_EQ(CreateBitmap(nullptr), a);

    // The usage line goes to the memory section of engine.log when the table is replaced.
    InitBitmaps(20);
    const std::string sLog = m_Scope.CloseAndReadEngineLog();
    // The line describes the table being replaced, not the new one of 20. Three handles are in
    // use, 0 to 2: the scope's default bitmap, the start-up bitmap and the one created just above.
    EXPECT_NE(sLog.find("Bitmap Handles\t\t= 3 / 1000  (Max ID = 2)\n"), std::string::npos) << sLog;
}

TEST_F(BitmapTest, LevelObjectsInFreedStartUpHandlesGoAtLevelClose)
{
    SetBitmapLevelAllocation(false);
    SetTextureLevelAllocation(false);
    // Two of each are made so that one pair can be freed during the level while the other shows
    // that real start-up objects stay.
    const int32_t a = CreateBitmap("start-up a");
    const int32_t b = CreateBitmap("start-up b");
    const int32_t ta = CreateTexture(a);
    const int32_t tb = CreateTexture(b);
    SetBitmapLevelAllocation(true);
    SetTextureLevelAllocation(true);
    MarkBitmapWatermark();
    MarkTextureWatermark();

    // A start-up bitmap and texture are freed during a level; after its close
    // the next level takes their handles from the level pool.
    ReleaseBitmap(a);
    ReleaseTexture(ta);
    ReleaseBitmapsAboveWatermark();
    ReleaseTexturesAboveWatermark();
    CreateLevelPool(1024 * 1024);
    // The handle lies below the watermark but its object is in the level pool. A release that went
    // by the handle number alone would keep it, and the table would point into the pool once that
    // is made again. The next checks demand that it is gone.
    EXPECT_EQ(CreateBitmap("level two"), a);
    EXPECT_EQ(CreateTexture(a), ta);
    ReleaseBitmapsAboveWatermark();
    ReleaseTexturesAboveWatermark();
    CreateLevelPool(1024 * 1024);
    EXPECT_EQ(PeekBitmap(a), nullptr);
    EXPECT_EQ(FindBitmap("level two"), -1);
    EXPECT_EQ(FindTextureForBitmap(a), -1);
    // The second pair sits below the mark too, but in persistent memory, so it outlives both level
    // closes and can still be found.
    EXPECT_EQ(FindBitmap("start-up b"), b);
    EXPECT_EQ(FindTextureForBitmap(b), tb);
}

TEST_F(BitmapTest, UnownedResourcesSurviveRelease)
{
    const int32_t h = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    Gpu::CTexture* pTexture = GetBitmap(h)->m_pResource;
    // This value in the format field tells ReleaseBitmap that the texture belongs to someone else,
    // so its reference is left alone. The count stays 1 and the test has to drop that reference
    // itself.
    GetBitmap(h)->m_nFormat = e_BitmapFormat_NotOwned;
    ReleaseBitmap(h);
    EXPECT_EQ(pTexture->GetRefCount(), 1u);
    pTexture->Release();
}

TEST(BitmapLevelSize, ByFormatAndKind)
{
    // The columns are format, kind, width, height, depth, level and expected bytes. Formats 4, 5
    // and 6 are counted in blocks of 4 x 4 pixels, rounded up: 16 x 16 in format 4 is 16 blocks of
    // 8 bytes, 128 in all, and 5 x 5 in format 6 is 2 x 2 blocks of 16 bytes, 64 in all. At level
    // 4, 16 x 16 has shrunk to 1 x 1 and still takes one whole block, 8 bytes.
    struct SCase
    {
        uint32_t m_nFormat, m_nType, w, h, d, m_nLevel, m_nBytes;
    } const aCases[] = {
        {4, 1, 16, 16, 1, 0, 128},  {5, 1, 16, 16, 1, 0, 256},     {6, 1, 5, 5, 1, 0, 64},
        {4, 1, 16, 16, 1, 4, 8},    {2, 1, 16, 8, 1, 1, 128},      {2, 2, 16, 8, 1, 0, 64},
        {2, 3, 8, 8, 1, 0, 256},    {2, 4, 4, 4, 4, 1, 32},        {7, 1, 4, 4, 1, 0, 16},
        {9, 1, 4, 4, 1, 0, 32},     {20, 1, 2, 2, 1, 0, 64},       {15, 1, 2, 2, 1, 0, 32},
        {8, 1, 4, 4, 1, 0, 0},      {23, 1, 4, 4, 1, 0, 0},        {2, 1, 1, 1, 1, 5, 4},
    };
    // In format 2 a pixel takes 4 bytes. Kind 2 ignores the height, so 16 x 8 gives 16 * 4 = 64;
    // kind 3 counts a single face, 8 * 8 * 4 = 256; kind 4 halves the depth too, so 4 x 4 x 4 at
    // level 1 is 2 * 2 * 2 * 4 = 32. No side drops below 1, so level 5 of a 1 x 1 bitmap is still
    // 4 bytes. Formats 8 and 23 have no size and give 0.
    for (const SCase& c : aCases)
        EXPECT_EQ(GetBitmapLevelByteSize(c.m_nFormat, c.m_nType, c.w, c.h, c.d, c.m_nLevel), c.m_nBytes)
            << c.m_nFormat << " " << c.m_nType << " level " << c.m_nLevel;
}

TEST_F(BitmapTest, LocksByKind)
{
    const int32_t h2D = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    uint8_t* p2D = static_cast<uint8_t*>(LockBitmap(h2D, 0, 5)); // face ignored
    ASSERT_NE(p2D, nullptr);
    // A row is 8 pixels of 4 bytes; the pitch is left in the bitmap by the lock.
    EXPECT_EQ(GetBitmap(h2D)->m_nRowPitch, 32u);
    EXPECT_TRUE(UnlockBitmap(h2D, 0));

    const int32_t hCube = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8, e_BitmapType_Cube);
    uint8_t* pFace = static_cast<uint8_t*>(LockBitmap(hCube, 0, 3));
    ASSERT_NE(pFace, nullptr);
    pFace[0] = 0x5A;
    // Unlocking takes no face number. The byte has to turn up in face 3, the one locked, and face
    // 2 beside it has to stay zero.
    EXPECT_TRUE(UnlockBitmap(hCube, 0));
    EXPECT_EQ(GetBitmap(hCube)->m_pResource->GetLevelData(3, 0)[0], 0x5A);
    EXPECT_EQ(GetBitmap(hCube)->m_pResource->GetLevelData(2, 0)[0], 0x00);
    // A cube has the faces 0 to 5, so 6 is the first number refused.
    EXPECT_EQ(LockBitmap(hCube, 0, 6), nullptr);
    EXPECT_EQ(LockBitmap(CreateBitmap(nullptr), 0, 0), nullptr); // no resource
}

TEST_F(BitmapTest, RenderTargetsAndDepthSurfacesAreChecked)
{
    const int32_t hPlain = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    const int32_t hTarget = MakeTexture2D(e_BitmapFlag_RenderTarget, e_BitmapFormat_A8R8G8B8);
    const int32_t hDepth = MakeTexture2D(0, e_BitmapFormat_D24S8);
    // A texture made without the render target flag is refused, whatever its format.
    EXPECT_FALSE(SetBitmapRenderTarget(hPlain, 0, 0, -1));
    EXPECT_TRUE(SetBitmapRenderTarget(hTarget, 0, 0, -1));
    EXPECT_EQ(GetCurrentStateRecord()->m_apRenderTargets[0], GetBitmap(hTarget)->m_pResource);
    // -1 takes the target off again and leaves null in the cached state.
    EXPECT_TRUE(SetBitmapRenderTarget(-1, 0, 0, -1));
    EXPECT_EQ(GetCurrentStateRecord()->m_apRenderTargets[0], nullptr);
    // For depth it is the format that counts: the colour texture is refused, while the D24S8 one
    // passes without a special flag.
    EXPECT_FALSE(SetBitmapDepthStencil(hPlain));
    EXPECT_TRUE(SetBitmapDepthStencil(hDepth));
    EXPECT_TRUE(SetBitmapDepthStencil(-1));
}

TEST_F(BitmapTest, EmptyTexturesFromDescriptions)
{
    // Needed by the first case only: its size comes from the viewport and the scales, 1280 * 0.5
    // by 720 * 0.5, and the 8 x 8 of the description is ignored.
    SetEngineViewport(0, 0, 1280, 720);
    struct SCase
    {
        // The last two columns are the size expected in the bitmap, not the size asked for. Result
        // and texture are separate columns because format 1 succeeds without making a texture.
        uint32_t m_nFlags, m_nType, m_nFormat;
        bool m_bResult, m_bTexture;
        uint32_t m_nWidth, m_nHeight;
    } const aCases[] = {
        {e_BitmapFlag_Create | e_BitmapFlag_ViewportRelative, 1, 2, true, true, 640, 360},
        {e_BitmapFlag_Create, 1, 1, true, false, 8, 8},   // format 1: nothing to make
        {e_BitmapFlag_Create, 1, 3, false, false, 8, 8},  // unknown format
        {0, 1, 2, false, false, 8, 8},                     // not asked to create
        {e_BitmapFlag_Create, 2, 2, true, true, 8, 1},    // one row
        {e_BitmapFlag_Create, 3, 15, true, true, 8, 8},   // cube
        {e_BitmapFlag_Create, 7, 2, false, false, 8, 8},  // unknown kind
    };
    for (const SCase& c : aCases)
    {
        SBitmapDesc Desc;
        Desc.m_nHandle = CreateBitmap(nullptr);
        Desc.m_nFlags = c.m_nFlags;
        Desc.m_nType = c.m_nType;
        Desc.m_nFormat = c.m_nFormat;
        Desc.m_nWidth = 8;
        Desc.m_nHeight = 8;
        Desc.m_nLevels = 0;
        // The scales are set in every case, yet count only with the viewport-relative flag; the
        // others keep their 8.
        Desc.m_fWidthScale = 0.5f;
        Desc.m_fHeightScale = 0.5f;
        EXPECT_EQ(CreateBitmapResource(&Desc), c.m_bResult) << c.m_nFormat << " kind " << c.m_nType;
        CBitmap* pBitmap = GetBitmap(Desc.m_nHandle);
        EXPECT_EQ(pBitmap->m_pResource != nullptr, c.m_bTexture);
        if (c.m_bTexture)
        {
            EXPECT_EQ(pBitmap->m_nWidth, c.m_nWidth);
            EXPECT_EQ(pBitmap->m_nHeight, c.m_nHeight);
            // The description asks for 0 levels, so the bitmap has to take over the count the
            // texture really got.
            EXPECT_EQ(pBitmap->m_nLevels, pBitmap->m_pResource->GetLevelCount());
        }
    }
}

TEST_F(BitmapTest, DeviceResetRecreatesDefaultPoolBitmaps)
{
    const int32_t hTarget = MakeTexture2D(e_BitmapFlag_RenderTarget, e_BitmapFormat_A8R8G8B8);
    const int32_t hManaged = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    Gpu::CTexture* pManaged = GetBitmap(hManaged)->m_pResource;
    // Only the render target loses its texture here. Both handles stay valid, and the managed
    // bitmap keeps the very same texture object.
    ReleaseDeviceBitmaps();
    EXPECT_EQ(GetBitmap(hTarget)->m_pResource, nullptr);
    EXPECT_EQ(GetBitmap(hManaged)->m_pResource, pManaged);
    // No description is passed again, so the texture is rebuilt from what the bitmap itself
    // remembers, its use as a render target included.
    EXPECT_TRUE(RestoreDeviceBitmaps());
    ASSERT_NE(GetBitmap(hTarget)->m_pResource, nullptr);
    EXPECT_TRUE(GetBitmap(hTarget)->m_pResource->IsRenderTarget());
}

TEST_F(BitmapTest, BindingFallsBackToTheDefaultBitmap)
{
    Gpu::CTexture* pDefault = GetBitmap(m_Scope.DefaultBitmap())->m_pResource;
    const int32_t hEmpty = CreateBitmap("not loaded");
    // Binding a bitmap that has no resource still succeeds; the sampler gets the default texture,
    // so it is not left with the one bound before.
    EXPECT_TRUE(BindBitmap(hEmpty, 2));
    EXPECT_EQ(GetCurrentStateRecord()->m_aSamplers[2].m_pBitmap, pDefault);
    const int32_t hTexture = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    EXPECT_TRUE(BindBitmap(hTexture, 2));
    EXPECT_EQ(GetCurrentStateRecord()->m_aSamplers[2].m_pBitmap, GetBitmap(hTexture)->m_pResource);
    EXPECT_TRUE(BindBitmap(-1, 2));
    EXPECT_EQ(GetCurrentStateRecord()->m_aSamplers[2].m_pBitmap, pDefault);
}

// The hooks are plain function pointers without a context argument, so what they share with the
// test has to be global.
int32_t g_nQuadBitmap = -1;
int g_nQuads = 0;
int32_t QuadBitmap()
{
    return g_nQuadBitmap;
}
// Returning true reports that the quad was drawn, and BindBitmap then answers false.
bool CountQuad(bool)
{
    ++g_nQuads;
    return true;
}

TEST_F(BitmapTest, FrameQuadDrawsOncePerEngineFrame)
{
    g_nQuadBitmap = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    // Globals keep their values from one test to the next, so the count starts over here.
    g_nQuads = 0;
    SetFrameQuadHooks(&QuadBitmap, &CountQuad);
    EngineUpdate(true);
    // The first bind of this bitmap in a frame runs the hook. The second bind in the same frame is
    // an ordinary one and leaves the count at 1, until EngineUpdate starts a new frame.
    EXPECT_FALSE(BindBitmap(g_nQuadBitmap, 0)); // the hook drew: not 0
    EXPECT_TRUE(BindBitmap(g_nQuadBitmap, 0));
    EXPECT_EQ(g_nQuads, 1);
    EngineUpdate(true);
    EXPECT_FALSE(BindBitmap(g_nQuadBitmap, 0));
    EXPECT_EQ(g_nQuads, 2);
    // The bind stamp holds the frame of the last bind.
    EXPECT_EQ(GetBitmapBindStamp(g_nQuadBitmap), GetEngineFrameCounter());
    // The hooks are global and outlive the fixture; left in place, they would act in later tests.
    SetFrameQuadHooks(nullptr, nullptr);
}

// Inherits the scope and MakeTexture2D, but gives the texture tests a suite name of their own.
class TextureHandleTest : public BitmapTest
{
};

TEST_F(TextureHandleTest, DefaultsAddressingAndBinding)
{
    const int32_t hBitmap = MakeTexture2D(0, e_BitmapFormat_A8R8G8B8);
    const int32_t t = CreateTexture(hBitmap);
    CTextureHandle* pTexture = GetTexture(t);
    // These are the engine's own filter numbers. Binding turns them into the device's: 2 arrives
    // as linear and 0 as none in the sampler record below.
    EXPECT_EQ(pTexture->m_nMagFilter, 2u);
    EXPECT_EQ(pTexture->m_nMinFilter, 2u);
    EXPECT_EQ(pTexture->m_nMipFilter, 0u);
    EXPECT_FLOAT_EQ(pTexture->m_fMipLodBias, -0.5f);

    SetTextureAddress(t, 3, 0, 0);
    // The flag follows the address mode: 3 sets it, and going back to 0 clears it.
    EXPECT_TRUE(pTexture->m_nFlags & e_TextureFlag_Border);
    SetTextureAddress(t, 0, 0, 0);
    EXPECT_FALSE(pTexture->m_nFlags & e_TextureFlag_Border);
    SetTextureAddress(t, 7, 4, 4);
    // 7 is out of range and falls back to 0, while 4 is kept as given.
    EXPECT_EQ(pTexture->m_anAddress[0], 0u);
    EXPECT_EQ(pTexture->m_anAddress[1], 4u);
    EXPECT_EQ(pTexture->m_anAddress[2], 4u);

    // Binding applies the sampling state through the cache.
    SetTextureAddress(t, 2, 1, 0);
    EXPECT_TRUE(BindTexture(t, 3));
    const SSamplerRecord& Sampler = GetCurrentStateRecord()->m_aSamplers[3];
    EXPECT_EQ(Sampler.m_pBitmap, GetBitmap(hBitmap)->m_pResource);
    EXPECT_EQ(Sampler.m_nMagFilter, uint32_t(Gpu::e_Filter_Linear));
    EXPECT_EQ(Sampler.m_nMipFilter, uint32_t(Gpu::e_Filter_None));
    EXPECT_EQ(Sampler.m_nAddressU, 2u);
    EXPECT_EQ(Sampler.m_nAddressV, 1u);
    EXPECT_FLOAT_EQ(Sampler.m_fLodBias, -0.5f);
    // The record holds the engine's number 2, the device its own clamp value, so the translation
    // happens between cache and device.
    EXPECT_EQ(m_Scope.Device()->GetSamplerState(3, Gpu::e_SS_AddressU), uint32_t(Gpu::e_Address_Clamp));

    // -1 binds the default texture (point filtered).
    EXPECT_TRUE(BindTexture(-1, 3));
    EXPECT_EQ(GetCurrentStateRecord()->m_aSamplers[3].m_pBitmap, GetBitmap(m_Scope.DefaultBitmap())->m_pResource);
    EXPECT_EQ(GetCurrentStateRecord()->m_aSamplers[3].m_nMagFilter, uint32_t(Gpu::e_Filter_Point));
}

TEST_F(TextureHandleTest, WatermarkAndSharing)
{
    // The scope's default texture is handle 0; start-up textures up to 9.
    SetTextureLevelAllocation(false);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(CreateTexture(m_Scope.DefaultBitmap()), i);
    SetTextureLevelAllocation(true);
    MarkTextureWatermark();
    EXPECT_EQ(CreateTexture(5), 10);
    // Creating never shares: a second texture for the same bitmap gets a new handle. Sharing is up
    // to the caller, who asks FindTextureForBitmap, and that returns the lower handle.
    EXPECT_EQ(CreateTexture(5), 11);
    EXPECT_EQ(FindTextureForBitmap(5), 10);
    ReleaseTexturesAboveWatermark();
    EXPECT_EQ(FindTextureForBitmap(5), -1);
    // The highest ID drops back to the last start-up texture, so the next handle is 10 again.
    EXPECT_EQ(GetTextureMaxId(), 9);
    EXPECT_EQ(CreateTexture(6), 10);

    InitTextureHandles(10);
    const std::string sLog = m_Scope.CloseAndReadEngineLog();
    // Handles 0 to 10 are in use, 11 in all, counted before the old table of 1000 goes.
    EXPECT_NE(sLog.find("Texture Handles\t\t= 11 / 1000  (Max ID = 10)\n"), std::string::npos) << sLog;
}

} // namespace
