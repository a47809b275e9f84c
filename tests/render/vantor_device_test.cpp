// The device wrapper, the viewports and the virtual screen, on the recording backend.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/device/virtual_screen.h"
#include "render/gpu/call_log.h"
#include "support/gzip_writer.h"

using namespace Gpu;

namespace
{

// Entries keep the order and the duplicates given, so a test can rely on both; each gets the same
// last two fields, leaving width and height as the only difference between modes.
std::vector<SDisplayModeInfo> Modes(std::initializer_list<std::pair<uint32_t, uint32_t>> p_aSizes)
{
    std::vector<SDisplayModeInfo> aModes;
    for (const auto& Size : p_aSizes)
        aModes.push_back({Size.first, Size.second, 60, e_Format_X8R8G8B8});
    return aModes;
}

// A 64 x 64 device on the recording backend (null when it could not be
// made), gone with the object.
struct SRecordingDevice
{
    // A constructor cannot use the ASSERT macros, so a failed creation is left as a null pointer
    // for each test to check before it uses the device.
    SRecordingDevice()
    {
        SPresentParameters Params;
        Params.m_nBackBufferWidth = 64;
        Params.m_nBackBufferHeight = 64;
        if (m_Adapter.CreateDevice(nullptr, e_Create_HardwareVertexProcessing, Params, &m_pDevice) != e_Result_Ok)
            m_pDevice = nullptr;
    }
    // The body runs before the members are destroyed, so the device goes while its adapter still
    // exists. Deleting null after a failed creation does nothing.
    ~SRecordingDevice() { delete m_pDevice; }
    // The object owns a raw pointer, so a copy would delete the same device a second time.
    SRecordingDevice(const SRecordingDevice&) = delete;
    SRecordingDevice& operator=(const SRecordingDevice&) = delete;
    CAdapter m_Adapter{e_Backend_Recording};
    CDevice* m_pDevice = nullptr;
};

// An adapter and the device wrapper that points to it. The adapter is declared first, so it is
// destroyed last and the wrapper's pointer stays valid through the wrapper's own destructor.
struct SWrapper
{
    // Null keeps the mode list the adapter starts with. A given list is set here, ahead of Create,
    // because Create picks its size from it.
    explicit SWrapper(const std::vector<SDisplayModeInfo>* p_pModes = nullptr) : m_Adapter(e_Backend_Recording)
    {
        if (p_pModes)
            m_Adapter.SetModeList(*p_pModes);
        m_Device.SetBackend(e_Backend_Recording);
        m_Device.SetAdapter(&m_Adapter);
    }
    // Returns the wrapper's own code: 0 when the device was made, 1 when it was not.
    int Create(int w, int h, int p_nWindowed = 1, int p_nColorDepth = 32)
    {
        // The wrapper takes colour depth before the windowed flag, the reverse of this helper's
        // parameters; both are ints, so the compiler would not notice a swap.
        return m_Device.Create(nullptr, w, h, p_nColorDepth, p_nWindowed, 1, 0, 1);
    }
    CAdapter m_Adapter;
    CVantorDeviceD3D m_Device;
};

TEST(VantorDevice, AspectClassFollowsTheRequestedSize)
{
    // The ratio expected is that of the class, not of the size: 1366 / 768 is about 1.779 but
    // reports 16:9, 1280 / 1024 is 1.25 but reports 4:3, and the upright 400 / 800 is 0.5 but
    // reports 1.5.
    const struct
    {
        int w, h, nClass;
        float fRatio;
    } aCases[] = {{1366, 768, 2, 16.0f / 9.0f}, {1280, 1024, 0, 4.0f / 3.0f}, {1440, 900, 3, 1.6f}, {400, 800, 1, 1.5f}};
    for (const auto& Case : aCases)
    {
        SWrapper W;
        ASSERT_EQ(W.Create(Case.w, Case.h), 0);
        EXPECT_EQ(W.m_Device.GetAspectClass(), Case.nClass) << Case.w << "x" << Case.h;
        EXPECT_FLOAT_EQ(W.m_Device.GetAspectRatio(), Case.fRatio);
        // Create publishes the wrapper through the global pointer, and a later wrapper takes the
        // place of an earlier one, as each pass of this loop checks.
        EXPECT_EQ(g_pVantorDevice, &W.m_Device);
        EXPECT_EQ(W.m_Device.GetScreenAlignMode(), 1);
    }
}

TEST(VantorDevice, NearestDisplayModeUsesBothDistances)
{
    // The 320x200 entry is there to be passed over. For 426x240 its distance is 106 + 40 = 146
    // against 214 + 240 = 454 for 640x480, yet 640x480 is expected, so a mode that small must not
    // be a candidate.
    const auto aSmall = Modes({{320, 200}, {1024, 768}, {640, 480}, {800, 600}, {1280, 1024}});
    // In the tie both modes are 128 + 24 = 152 away from 1152x744. The winner, 1280x720, is given
    // first, so "later" means its place once the list is sorted by size, not the order in which
    // the adapter lists it.
    const struct
    {
        std::vector<SDisplayModeInfo> m_aModes;
        int w, h, nExpectedW, nExpectedH;
    } aCases[] = {
        {aSmall, 426, 240, 640, 480},                          // the focus-loss window
        {aSmall, 1200, 1000, 1280, 1024},                      // |dw| + |dh|: 104 beats 408
        {Modes({{1280, 720}, {1024, 768}}), 1152, 744, 1280, 720},  // tie: the later entry
        {Modes({{320, 200}}), 1000, 700, 1000, 700},           // nothing listed: size kept
    };
    for (const auto& Case : aCases)
    {
        SWrapper W(&Case.m_aModes);
        ASSERT_EQ(W.Create(Case.w, Case.h), 0);
        EXPECT_EQ(W.m_Device.GetWidth(), Case.nExpectedW) << Case.w << "x" << Case.h;
        EXPECT_EQ(W.m_Device.GetHeight(), Case.nExpectedH);
    }
}

// A size no display mode has is changed to the nearest mode, and the log says
// so in one line; a listed size, or a size kept for want of modes, says nothing.
TEST(VantorDevice, ASnappedSizeIsNamedInTheLog)
{
    // Declared first so that it outlives the log file and still holds when the log is read back at
    // the end.
    FilesTest::CFolderScope Folders;
    CZunFile LogFile;
    OpenLogFile(&LogFile);
    const auto aModes = Modes({{800, 600}, {1280, 720}});
    // The first size is 1 + 1 = 2 away from 1280x720 and 479 + 119 = 598 from 800x600, so it snaps
    // and logs. The second is listed itself and must add no line.
    for (const auto& Size : {std::pair{1279, 719}, std::pair{1280, 720}})
    {
        SWrapper W(&aModes);
        ASSERT_EQ(W.Create(Size.first, Size.second), 0);
    }
    // The only mode is one that is too small to be chosen, so 1000x700 is kept and nothing is
    // logged.
    const auto aNone = Modes({{320, 200}});
    SWrapper Kept(&aNone);
    ASSERT_EQ(Kept.Create(1000, 700), 0);
    // The log is closed before it is read, so that what was written has reached the file, and
    // while LogFile, whose address the log was given, still exists.
    CloseLogFile();
    const std::string sLog = FilesTest::ReadTextFile(GetUserFolder(e_UserFolderState) + "/Log.txt");
    const char* const szLine = "Display: configured 1279x719, using 1280x720";
    const size_t nAt = sLog.find(szLine);
    ASSERT_NE(nAt, std::string::npos) << sLog;
    // Searching from one past the match skips the line already found; a second hit would mean that
    // the listed or the kept size had logged too.
    EXPECT_EQ(sLog.find("Display: configured", nAt + 1), std::string::npos) << sLog;
}

TEST(VantorDevice, DisplayModeListIsSortedUniqueAndCached)
{
    // Five entries come down to three: the repeated 1024x768 is merged and 320x240 is left out,
    // which gives 640x480, 800x600, 1024x768.
    const auto aModes = Modes({{1024, 768}, {640, 480}, {1024, 768}, {320, 240}, {800, 600}});
    SWrapper W(&aModes);
    ASSERT_EQ(W.Create(800, 600), 0);
    SDisplayMode* pList = nullptr;
    int nCount = 0, nIndex = 0;
    ASSERT_TRUE(W.m_Device.EnumerateDisplayModes(&pList, &nCount, &nIndex));
    ASSERT_EQ(nCount, 3);
    EXPECT_EQ(pList[0].m_nWidth, 640u);
    EXPECT_EQ(pList[2].m_nWidth, 1024u);
    // The index is that of the size in use: 800x600 is second in the sorted list.
    EXPECT_EQ(nIndex, 1);
    W.m_Adapter.SetModeList(Modes({{1920, 1080}}));  // built once, never refreshed
    ASSERT_TRUE(W.m_Device.EnumerateDisplayModes(&pList, &nCount, &nIndex));
    EXPECT_EQ(nCount, 3);
}

TEST(VantorDevice, FullScreenSixteenBitsFindsNoMode)
{
    SWrapper W;
    // Zero asks for full screen and 16 for the colour depth. The same size at 32 bits succeeds
    // below, so the depth alone makes the difference.
    EXPECT_EQ(W.Create(1024, 768, 0, 16), 1);
    SWrapper W32;
    ASSERT_EQ(W32.Create(1024, 768, 0, 32), 0);
    EXPECT_EQ(W32.m_Device.GetBackBufferFormat(), uint32_t(e_Format_X8R8G8B8));
}

TEST(VantorDevice, FailedHardwareCreationFallsBackToSoftware)
{
    SWrapper W;
    // Only hardware vertex processing is made to fail, so Create can return 0 only by trying again
    // with software.
    W.m_Adapter.SetFailCreateDevice(e_Create_HardwareVertexProcessing);
    ASSERT_EQ(W.Create(1024, 768), 0);
    EXPECT_NE(W.m_Device.GetDevice(), nullptr);

    SWrapper Broken;
    // With both flags set the second try fails as well; Create then reports 1 and leaves no device
    // pointer behind.
    Broken.m_Adapter.SetFailCreateDevice(e_Create_HardwareVertexProcessing | e_Create_SoftwareVertexProcessing);
    EXPECT_EQ(Broken.Create(1024, 768), 1);
    EXPECT_EQ(Broken.m_Device.GetDevice(), nullptr);
}

TEST(VantorDevice, CreateMakesTargetsDepthTextureAndDefaultStates)
{
    SWrapper W;
    ASSERT_EQ(W.Create(1280, 720), 0);
    CDevice* pDevice = W.m_Device.GetDevice();
    ASSERT_NE(W.m_Device.GetDepthTexture(), nullptr);
    EXPECT_EQ(W.m_Device.GetDepthFormat(), uint32_t(e_Format_D24S8));
    EXPECT_EQ(W.m_Device.IsStencilInUse(), 1);
    // Target 0 is the back buffer, depth is the depth texture; the two
    // render-target textures wait for their first use.
    Gpu::CSurface* pBack = nullptr;
    // GetBackBuffer hands the caller a reference, which is released below once the pointer has
    // been compared.
    ASSERT_EQ(pDevice->GetBackBuffer(&pBack), e_Result_Ok);
    EXPECT_EQ(pDevice->GetState().m_apRenderTargets[0], pBack);
    pBack->Release();
    EXPECT_EQ(pDevice->GetState().m_pDepthStencil->GetTexture(), W.m_Device.GetDepthTexture());
    EXPECT_EQ(W.m_Device.GetRenderTargetTexture(0), nullptr);
    EXPECT_EQ(W.m_Device.GetRenderTargetTexture(1), nullptr);
    EXPECT_EQ(W.m_Device.GetRenderTargetParity(), 0);
    // The first bind makes both at the back buffer's size and binds texture 1
    // (parity 1); the next alternates between the same two.
    W.m_Device.BindRenderTarget();
    // Both pointers are kept so that the checks after the second bind can tell reuse of the pair
    // from a fresh pair made on each bind.
    Gpu::CTexture* pFirst = W.m_Device.GetRenderTargetTexture(0);
    Gpu::CTexture* pSecond = W.m_Device.GetRenderTargetTexture(1);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(W.m_Device.GetRenderTargetParity(), 1);
    EXPECT_EQ(pDevice->GetState().m_apRenderTargets[0]->GetTexture(), pSecond);
    EXPECT_EQ(pDevice->GetState().m_apRenderTargets[0]->GetWidth(), 1280u);
    // The parity flips from 1 back to 0, so texture 0 is the target now.
    W.m_Device.BindRenderTarget();
    EXPECT_EQ(pDevice->GetState().m_apRenderTargets[0]->GetTexture(), pFirst);
    EXPECT_EQ(W.m_Device.GetRenderTargetTexture(0), pFirst);
    EXPECT_EQ(W.m_Device.GetRenderTargetTexture(1), pSecond);
    EXPECT_EQ(pDevice->GetRenderState(e_RS_CullMode), uint32_t(e_Cull_CW));
    EXPECT_EQ(pDevice->GetRenderState(e_RS_AlphaRef), 128u);
    EXPECT_EQ(pDevice->GetTextureStageState(0, e_TSS_ColorOp), uint32_t(e_TOP_Modulate2X));
    EXPECT_EQ(pDevice->GetSamplerState(0, e_SS_MipFilter), uint32_t(e_Filter_Linear));
    EXPECT_NE(W.m_Device.GetEventQuery(), nullptr);
    ASSERT_NE(W.m_Device.GetDebugFont(), nullptr);
    EXPECT_EQ(W.m_Device.GetDebugFont()->GetFaceName(), "Arial");
}

// The callbacks are plain functions without arguments, so they can report only through a global.
// It outlives each test, hence the clear before each step that is measured.
std::vector<std::string> g_aCalls;
void Lost1() { g_aCalls.push_back("lost1"); }
void Reset1() { g_aCalls.push_back("reset1"); }
void Lost2() { g_aCalls.push_back("lost2"); }
void Reset2() { g_aCalls.push_back("reset2"); }
// Registered as both halves of a pair, so one loss and reset of that pair adds two entries.
void Counted() { g_aCalls.push_back("x"); }

TEST(VantorDevice, FocusLossAndReturnRunTheCallbacksInOrder)
{
    SWrapper W;
    ASSERT_EQ(W.Create(1280, 720), 0);
    // Create may register pairs of its own, so the count below is checked relative to this one.
    const int nEngineCallbacks = W.m_Device.GetLostResetPairCount();
    W.m_Device.AddDeviceLostFunction(Lost1, Reset1);
    // A pair of nulls still takes a slot, which is why three are counted later, but it is skipped
    // when the callbacks run.
    W.m_Device.AddDeviceLostFunction(nullptr, nullptr);
    W.m_Device.AddDeviceLostFunction(Lost2, Reset2);
    g_aCalls.clear();
    // Every lost function runs before the first reset function, and both groups run in the order
    // of registration. Resources must all be let go before the device is reset, and can be made
    // again only after it.
    ASSERT_TRUE(W.m_Device.Resize(426, 240));
    EXPECT_EQ(g_aCalls, (std::vector<std::string>{"lost1", "lost2", "reset1", "reset2"}));
    EXPECT_EQ(W.m_Device.GetWidth(), 640);  // the nearest listed mode
    g_aCalls.clear();
    ASSERT_TRUE(W.m_Device.Resize(1280, 720));
    EXPECT_EQ(g_aCalls, (std::vector<std::string>{"lost1", "lost2", "reset1", "reset2"}));
    EXPECT_EQ(W.m_Device.GetWidth(), 1280);
    EXPECT_EQ(W.m_Device.GetLostResetPairCount(), nEngineCallbacks + 3);
    // Drawing resumes on the new back buffer; render-target textures made
    // before the reset are gone and come back at the new size on their next use.
    CDevice* pDevice = W.m_Device.GetDevice();
    EXPECT_EQ(pDevice->GetState().m_apRenderTargets[0]->GetWidth(), 1280u);
    EXPECT_EQ(pDevice->Clear(e_Clear_Target | e_Clear_ZBuffer, 0xFF000018u, 1.0f, 0), e_Result_Ok);
    // This makes the pair at 1280 wide, so the next resize has something to drop; the first bind
    // after it makes both again at 640.
    W.m_Device.BindRenderTarget();
    ASSERT_TRUE(W.m_Device.Resize(426, 240));
    EXPECT_EQ(W.m_Device.GetRenderTargetTexture(0), nullptr);
    EXPECT_EQ(W.m_Device.GetRenderTargetTexture(1), nullptr);
    W.m_Device.BindRenderTarget();
    ASSERT_NE(W.m_Device.GetRenderTargetTexture(1), nullptr);
    EXPECT_EQ(pDevice->GetState().m_apRenderTargets[0]->GetWidth(), 640u);
    EXPECT_EQ(pDevice->Clear(e_Clear_Target | e_Clear_ZBuffer, 0xFF000018u, 1.0f, 0), e_Result_Ok);
}

TEST(VantorDevice, ANinthLostFunctionIsRefused)
{
    SWrapper W;
    ASSERT_EQ(W.Create(1024, 768), 0);
    // How many slots are already taken depends on Create, so the loop fills whatever is left
    // instead of adding a fixed number.
    while (W.m_Device.GetLostResetPairCount() < kMaxDeviceLostFunctions)
        W.m_Device.AddDeviceLostFunction(Counted, Counted);
    // The table is full: the call gives no error, the count stays, and Lost1 must not run in the
    // reset below.
    W.m_Device.AddDeviceLostFunction(Lost1, Reset1);
    EXPECT_EQ(W.m_Device.GetLostResetPairCount(), kMaxDeviceLostFunctions);
    g_aCalls.clear();
    W.m_Device.GetDevice()->SimulateDeviceLost();
    ASSERT_TRUE(W.m_Device.Reset());
    EXPECT_EQ(std::count(g_aCalls.begin(), g_aCalls.end(), "lost1"), 0);
    // The number of pairs the loop added is not fixed, but one is enough for two entries, one from
    // the loss and one from the reset.
    EXPECT_GE(std::count(g_aCalls.begin(), g_aCalls.end(), "x"), 2);
}

TEST(Viewports, PixelPositionsAndParents)
{
    SWrapper W;
    ASSERT_EQ(W.Create(1280, 720), 0);
    // The viewports are global state shared between tests, so they are reset here and again at the
    // end.
    ResetViewports();
    EXPECT_EQ(IsViewportEnabled(0), 1);
    EXPECT_EQ(IsViewportEnabled(1), 0);
    SetViewportPosition(0, 10.0f, 0.0f);
    // Positions and sizes are percentages of the screen: 50 is 640 of 1280 pixels, and the
    // parent's 10 is 128.
    SetViewportPosition(1, 50.0f, 0.0f);
    SetViewportSize(1, 50.0f, 100.0f);
    g_aViewports[1].m_nParent = 0;
    float fX = 0, fY = 0;
    // The absolute position adds the parent's offset, 640 + 128 = 768, while the pixel position
    // further down leaves the parent out and stays at 640.
    GetViewportAbsolutePosition(1, &fX, &fY);
    EXPECT_FLOAT_EQ(fX, 640.0f + 128.0f);
    GetViewportPixelPosition(1, &fX, &fY);
    EXPECT_FLOAT_EQ(fX, 640.0f);
    int16_t nW = 0, nH = 0;
    // The height is what tells rounding from truncation: 33.3 percent of 720 is 239.76, which
    // truncation would turn into 239.
    SetViewportSize(2, 33.3f, 33.3f);
    GetViewportPixelSizeShort(2, &nW, &nH);
    EXPECT_EQ(nW, 426);  // 426.24 rounds to nearest
    EXPECT_EQ(nH, 240);  // 239.76
    // A loop in the parent links ends.
    g_aViewports[0].m_nParent = 1;
    // Viewports 0 and 1 are now each other's parent. The result is not checked; the test is that
    // the call returns at all.
    GetViewportAbsolutePosition(1, &fX, &fY);
    // The value -1 means no parent, and setting it breaks the loop again.
    g_aViewports[0].m_nParent = -1;
    ResetViewports();
}

TEST(VirtualScreen, AlignmentModes)
{
    // At 1280x720 the 640x480 screen scales by 720 / 480 = 1.5 to 960 wide, leaving 320 spare:
    // mode 2 splits it (160), modes 3 and 4 put it all on the right, mode 5 all on the left. Mode
    // 1 stretches each axis by itself. Mode 6 scales by 1280 / 640 = 2 to 960 high, so y is (720 -
    // 960) / 2 = -120. At 1024x768 nothing is spare and the modes agree.
    const struct
    {
        float W, H;
        int nClass, nMode;
        SScreenRect Expected;
    } aCases[] = {
        {1280, 720, 2, 1, {0, 0, 1280, 720}},  {1280, 720, 2, 2, {160, 0, 960, 720}},
        {1280, 720, 2, 3, {0, 0, 960, 720}},   {1280, 720, 2, 4, {0, 0, 960, 720}},
        {1280, 720, 2, 5, {320, 0, 960, 720}}, {1280, 720, 2, 6, {0, -120, 1280, 960}},
        {1024, 768, 0, 2, {0, 0, 1024, 768}},  {1024, 768, 0, 5, {0, 0, 1024, 768}},
    };
    for (const auto& Case : aCases)
    {
        SScreenRect Out;
        VirtualToScreenRectFor(&Out, 0, 0, 640, 480, Case.nMode, Case.W, Case.H, Case.nClass);
        EXPECT_FLOAT_EQ(Out.m_fX, Case.Expected.m_fX) << "mode " << Case.nMode;
        EXPECT_FLOAT_EQ(Out.m_fY, Case.Expected.m_fY) << "mode " << Case.nMode;
        EXPECT_FLOAT_EQ(Out.m_fWidth, Case.Expected.m_fWidth) << "mode " << Case.nMode;
        EXPECT_FLOAT_EQ(Out.m_fHeight, Case.Expected.m_fHeight) << "mode " << Case.nMode;
    }
    // A mode outside the known ones writes nothing, so the caller's values stay; they are distinct
    // and non-zero to make a write show.
    SScreenRect Untouched{1, 2, 3, 4};
    VirtualToScreenRectFor(&Untouched, 0, 0, 640, 480, 9, 1280, 720, 2);
    EXPECT_FLOAT_EQ(Untouched.m_fX, 1.0f);
}

TEST(VirtualScreen, ModeZeroUsesTheDefaultAndAModeDoesNotChangeIt)
{
    SWrapper W;
    ASSERT_EQ(W.Create(1280, 720), 0);
    // Mode 0 stands for this setting, so the first call gives mode 2's offset of 160. The explicit
    // 4 then applies to its own call alone.
    W.m_Device.SetScreenAlignMode(2);
    SScreenRect Out;
    VirtualToScreenRect(&Out, 0, 0, 640, 480, 0);
    EXPECT_FLOAT_EQ(Out.m_fX, 160.0f);
    VirtualToScreenRect(&Out, 0, 0, 640, 480, 4);
    EXPECT_FLOAT_EQ(Out.m_fX, 0.0f);
    EXPECT_EQ(W.m_Device.GetScreenAlignMode(), 2);
}

TEST(DeviceLayer, BufferLocksNestWhileATextureLevelLocksOnce)
{
    SRecordingDevice Made;
    ASSERT_NE(Made.m_pDevice, nullptr);
    CDevice* pDevice = Made.m_pDevice;
    CBuffer* pBuffer = nullptr;
    ASSERT_EQ(pDevice->CreateVertexBuffer(64, e_Usage_WriteOnly, 0, e_Pool_Managed, &pBuffer), e_Result_Ok);
    void* pFirst = nullptr;
    void* pSecond = nullptr;
    ASSERT_EQ(pBuffer->Lock(0, 16, &pFirst, 0), e_Result_Ok);
    // The second lock is taken while the first is held. Both pointers lead into one block, so they
    // lie as far apart as their offsets, 32 - 0.
    ASSERT_EQ(pBuffer->Lock(32, 16, &pSecond, 0), e_Result_Ok);
    EXPECT_EQ(static_cast<uint8_t*>(pSecond) - static_cast<uint8_t*>(pFirst), 32);
    static_cast<uint8_t*>(pSecond)[0] = 7;
    // Unlocks are only counted until the last one: this takes the count from 2 to 1, so the buffer
    // is still locked and nothing is uploaded.
    EXPECT_EQ(pBuffer->Unlock(), e_Result_Ok);
    EXPECT_TRUE(pBuffer->IsLocked());
    EXPECT_EQ(pDevice->GetCallLog()->Count(e_Call_UnlockBuffer), 0u);  // uploads on the last unlock
    EXPECT_EQ(pBuffer->Unlock(), e_Result_Ok);
    EXPECT_FALSE(pBuffer->IsLocked());
    EXPECT_EQ(pDevice->GetCallLog()->Count(e_Call_UnlockBuffer), 1u);
    EXPECT_EQ(pBuffer->GetData()[32], 7);
    // No lock is left to match, so the extra unlock is refused.
    EXPECT_EQ(pBuffer->Unlock(), e_Result_InvalidCall);

    CTexture* pTexture = nullptr;
    ASSERT_EQ(pDevice->CreateTexture(4, 4, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pTexture), e_Result_Ok);
    SLockedRect Locked;
    ASSERT_EQ(pTexture->LockRect(0, &Locked, 0), e_Result_Ok);
    // The refused second lock does not disturb the first, which the single unlock below still
    // ends.
    EXPECT_EQ(pTexture->LockRect(0, &Locked, 0), e_Result_InvalidCall);
    EXPECT_EQ(pTexture->UnlockRect(0), e_Result_Ok);
    pTexture->Release();
    pBuffer->Release();
}

// A new buffer or texture level reads as zeros until written, though its CPU
// copy is not cleared when it is made: a lock that writes all it locks gets
// zeros only around it, any other lock or read gets them whole. (Under the
// sanitizer a fresh allocation is filled with a non-zero byte, so a zero that
// is owed and not written shows.)
TEST(VantorDevice, UnwrittenBytesReadAsZerosAndWrittenOnesAsWritten)
{
    SRecordingDevice Made;
    ASSERT_NE(Made.m_pDevice, nullptr);
    CDevice* pDevice = Made.m_pDevice;

    // A size of 0 locks the whole buffer. In the one-byte case the other 63 locked bytes must be
    // zeros too, since the lock made no promise to write them. In the last case read-only
    // outweighs the promise to write all, so the whole buffer must be zeros.
    const struct
    {
        const char* szCase;
        bool bLock;
        uint32_t nOffset, nSize, nFlags, nWritten;  // writes 0x5A over [offset, offset + written)
    } aBufferCases[] = {
        {"never locked", false, 0, 0, 0, 0},
        {"middle written whole", true, 64, 128, e_Lock_WritesAll, 128},
        {"head written whole", true, 0, 200, e_Lock_WritesAll, 200},
        {"plain lock, one byte written", true, 16, 64, 0, 1},
        {"whole buffer, read only", true, 0, 0, e_Lock_WritesAll | e_Lock_ReadOnly, 0},
    };
    for (const auto& Case : aBufferCases)
    {
        CBuffer* pBuffer = nullptr;
        ASSERT_EQ(pDevice->CreateVertexBuffer(256, e_Usage_WriteOnly, 0, e_Pool_Managed, &pBuffer), e_Result_Ok);
        EXPECT_TRUE(pBuffer->OwesZeros()) << Case.szCase;
        if (Case.bLock)
        {
            void* pData = nullptr;
            ASSERT_EQ(pBuffer->Lock(Case.nOffset, Case.nSize, &pData, Case.nFlags), e_Result_Ok) << Case.szCase;
            std::memset(pData, 0x5A, Case.nWritten);
            ASSERT_EQ(pBuffer->Unlock(), e_Result_Ok);
        }
        // Reading the data writes any zeros still owed, so even the buffer that was never locked
        // owes none after this line.
        const auto& aData = pBuffer->GetData();
        EXPECT_FALSE(pBuffer->OwesZeros()) << Case.szCase;
        ASSERT_EQ(aData.size(), 256u);
        for (uint32_t k = 0; k < 256; ++k)
        {
            const bool bWritten = k >= Case.nOffset && k < Case.nOffset + Case.nWritten;
            ASSERT_EQ(aData[k], bWritten ? 0x5A : 0) << Case.szCase << ", byte " << k;
        }
        pBuffer->Release();
    }

    // Levels of a 16x16 texture: 0 locked to be written whole, 1 never
    // locked, 2 locked plainly with its first texel written.
    CTexture* pTexture = nullptr;
    ASSERT_EQ(pDevice->CreateTexture(16, 16, 3, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pTexture), e_Result_Ok);
    for (uint32_t nLevel = 0; nLevel < 3; ++nLevel)
        EXPECT_TRUE(pTexture->LevelOwesZeros(0, nLevel));
    SLockedRect Locked;
    // The flag is a promise to fill the level, so the memset has to cover its full byte size;
    // whatever it missed would not be zeroed.
    ASSERT_EQ(pTexture->LockRect(0, &Locked, e_Lock_WritesAll), e_Result_Ok);
    std::memset(Locked.m_pBits, 0x77, pTexture->GetLevelByteSize(0));
    ASSERT_EQ(pTexture->UnlockRect(0), e_Result_Ok);
    ASSERT_EQ(pTexture->LockRect(2, &Locked, 0), e_Result_Ok);
    // Four bytes are one texel of this format. Level 2 is 4 x 4 texels, so the other 15 must come
    // back as zeros.
    std::memset(Locked.m_pBits, 0x33, 4);
    ASSERT_EQ(pTexture->UnlockRect(2), e_Result_Ok);
    // These checks come before the loop that reads the levels, because the read settles the debt
    // of level 1, as the last check shows.
    EXPECT_FALSE(pTexture->LevelOwesZeros(0, 0));
    EXPECT_TRUE(pTexture->LevelOwesZeros(0, 1));
    EXPECT_FALSE(pTexture->LevelOwesZeros(0, 2));
    for (uint32_t nLevel = 0; nLevel < 3; ++nLevel)
    {
        const auto& aLevel = pTexture->GetLevelData(0, nLevel);
        ASSERT_EQ(aLevel.size(), pTexture->GetLevelByteSize(nLevel));
        for (size_t k = 0; k < aLevel.size(); ++k)
        {
            const uint8_t nExpected = nLevel == 0 ? 0x77 : (nLevel == 2 && k < 4) ? 0x33 : 0;
            ASSERT_EQ(aLevel[k], nExpected) << "level " << nLevel << ", byte " << k;
        }
    }
    EXPECT_FALSE(pTexture->LevelOwesZeros(0, 1));
    pTexture->Release();
}

// Every level of every face keeps bytes of its own, whether the texture's
// levels share one block (small) or each has its own (large): each level is
// written with its own value, but one that stays unlocked and reads as zeros.
TEST(VantorDevice, EachTextureLevelKeepsItsOwnBytes)
{
    SRecordingDevice Made;
    ASSERT_NE(Made.m_pDevice, nullptr);
    CDevice* pDevice = Made.m_pDevice;
    // A level count of 0 asks for the full chain down to 1x1: five levels for an edge of 16, four
    // for an edge of 8.
    const struct
    {
        const char* szCase;
        bool bCube;
        uint32_t nEdge, nLevels, nFormat;
    } aCases[] = {
        {"small 2D, odd level sizes", false, 16, 0, e_Format_R8G8B8},
        {"small cube", true, 8, 0, e_Format_A8R8G8B8},
        {"small DXT1 cube", true, 16, 0, e_Format_DXT1},
        {"large 2D", false, 256, 3, e_Format_A8R8G8B8},
        {"large cube", true, 128, 2, e_Format_A8R8G8B8},
    };
    for (const auto& Case : aCases)
    {
        CTexture* pTexture = nullptr;
        if (Case.bCube)
            ASSERT_EQ(pDevice->CreateCubeTexture(Case.nEdge, Case.nLevels, 0, Case.nFormat, e_Pool_Managed, &pTexture),
                      e_Result_Ok)
                << Case.szCase;
        else
            ASSERT_EQ(pDevice->CreateTexture(Case.nEdge, Case.nEdge, Case.nLevels, 0, Case.nFormat, e_Pool_Managed,
                                             &pTexture),
                      e_Result_Ok)
                << Case.szCase;
        const uint32_t nFaces = pTexture->GetFaceCount(), nLevels = pTexture->GetLevelCount();
        // With a single level a 2D texture would have only the one left unlocked, and nothing
        // would be written beside it.
        ASSERT_GT(nLevels, 1u) << Case.szCase;
        // The last level of the last face is never locked.
        auto Value = [&](uint32_t f, uint32_t l) { return uint8_t(1 + f * 16 + l); };
        for (uint32_t f = 0; f < nFaces; ++f)
            for (uint32_t l = 0; l < nLevels; ++l)
            {
                if (f == nFaces - 1 && l == nLevels - 1)
                    continue;
                SLockedRect Locked;
                ASSERT_EQ(pTexture->LockCubeRect(f, l, &Locked, e_Lock_WritesAll), e_Result_Ok) << Case.szCase;
                // The value is distinct for each face and level while there are fewer than 16
                // levels, and is never 0: face 5, level 1 gives 1 + 80 + 1 = 82.
                std::memset(Locked.m_pBits, Value(f, l), pTexture->GetLevelByteSize(l));
                ASSERT_EQ(pTexture->UnlockCubeRect(f, l), e_Result_Ok) << Case.szCase;
            }
        // Reading starts only after every write is done, so a level that overlapped another would
        // show the other's value.
        for (uint32_t f = 0; f < nFaces; ++f)
            for (uint32_t l = 0; l < nLevels; ++l)
            {
                const bool bZeros = f == nFaces - 1 && l == nLevels - 1;
                // Asked before GetLevelData, which would fill in the zeros and clear the answer.
                EXPECT_EQ(pTexture->LevelOwesZeros(f, l), bZeros) << Case.szCase;
                const auto& aLevel = pTexture->GetLevelData(f, l);
                ASSERT_EQ(aLevel.size(), pTexture->GetLevelByteSize(l)) << Case.szCase;
                for (size_t k = 0; k < aLevel.size(); ++k)
                    ASSERT_EQ(aLevel[k], bZeros ? 0 : Value(f, l))
                        << Case.szCase << ", face " << f << ", level " << l << ", byte " << k;
            }
        pTexture->Release();
    }
}

// The memory of a large freed buffer goes to the next buffer of about its
// size (not one much smaller): that buffer still reads as zeros wherever it
// was not written, whatever the old one held. The kept memory stays bounded.
TEST(VantorDevice, FreedBufferMemoryIsReusedAndStillReadsAsZeros)
{
    SRecordingDevice Made;
    ASSERT_NE(Made.m_pDevice, nullptr);
    CDevice* pDevice = Made.m_pDevice;
    constexpr uint32_t kSize = 777777; // no other test's buffer comes near it
    // Makes a buffer, fills it with 0xA5, frees it and returns the address its bytes had. The
    // memory is no longer the caller's, so the address may be compared but not read through. It
    // uses EXPECT because ASSERT returns nothing and cannot stand in a lambda that returns a
    // value.
    auto MakeDirty = [&](uint32_t p_nSize) {
        CBuffer* pBuffer = nullptr;
        EXPECT_EQ(pDevice->CreateVertexBuffer(p_nSize, e_Usage_WriteOnly, 0, e_Pool_Managed, &pBuffer), e_Result_Ok);
        void* pData = nullptr;
        EXPECT_EQ(pBuffer->Lock(0, 0, &pData, e_Lock_WritesAll), e_Result_Ok);
        std::memset(pData, 0xA5, p_nSize);
        EXPECT_EQ(pBuffer->Unlock(), e_Result_Ok);
        const uint8_t* pBytes = pBuffer->GetData().data();
        pBuffer->Release();
        return pBytes;
    };

    // A block of 777777 bytes serves a request for 737777, about 5 percent less, but not one for
    // 388888, which would leave half of it idle.
    const struct
    {
        const char* szCase;
        uint32_t nSize;        // of the new buffer
        bool bReused;
        uint32_t nOffset, nWritten;  // a whole-writing lock of 0x5A over [offset, offset + written)
    } aCases[] = {
        {"same size, never locked", kSize, true, 0, 0},
        {"same size, middle written", kSize, true, 1000, 5000},
        {"a little smaller, head written", kSize - 40000, true, 0, 64},
        {"half the size", kSize / 2, false, 0, 0},
    };
    for (const auto& Case : aCases)
    {
        const uint8_t* pOld = MakeDirty(kSize);
        const size_t nKept = GetKeptShadowBytes();
        EXPECT_GE(nKept, size_t(kSize)) << Case.szCase;
        CBuffer* pBuffer = nullptr;
        ASSERT_EQ(pDevice->CreateVertexBuffer(Case.nSize, e_Usage_WriteOnly, 0, e_Pool_Managed, &pBuffer), e_Result_Ok);
        // The test for zero matters: a lock of size 0 would cover the whole buffer instead of none
        // of it.
        if (Case.nWritten > 0)
        {
            void* pData = nullptr;
            ASSERT_EQ(pBuffer->Lock(Case.nOffset, Case.nWritten, &pData, e_Lock_WritesAll), e_Result_Ok);
            std::memset(pData, 0x5A, Case.nWritten);
            ASSERT_EQ(pBuffer->Unlock(), e_Result_Ok);
        }
        const auto& aData = pBuffer->GetData();
        // The same address means the block was reused. Where it was not, the old block is still
        // being kept, so a new allocation cannot land on its address.
        EXPECT_EQ(aData.data() == pOld, Case.bReused) << Case.szCase;
        if (Case.bReused)
        {
            // Taking the block lowers the kept total by at least the new buffer's size. This is
            // read before the release below, which gives the memory back.
            EXPECT_LE(GetKeptShadowBytes() + Case.nSize, nKept) << Case.szCase;
        }
        ASSERT_EQ(aData.size(), Case.nSize);
        for (uint32_t k = 0; k < Case.nSize; ++k)
        {
            const bool bWritten = k >= Case.nOffset && k < Case.nOffset + Case.nWritten;
            ASSERT_EQ(aData[k], bWritten ? 0x5A : 0) << Case.szCase << ", byte " << k;
        }
        pBuffer->Release();
    }

    // Blocks freed past the bound push the oldest out.
    std::vector<CBuffer*> apHeld(6, nullptr);
    // All six are made before any is freed, so none of them can take over the memory of another.
    for (CBuffer*& pHeld : apHeld)
        ASSERT_EQ(pDevice->CreateVertexBuffer(20u << 20, e_Usage_WriteOnly, 0, e_Pool_Managed, &pHeld), e_Result_Ok);
    for (CBuffer* pHeld : apHeld)
        pHeld->Release();
    // Six blocks of 20 MiB are 120 MiB. Three fit within the bound of 64 MiB and a fourth would
    // make 80, so 60 MiB remain, plus at most 4 MiB of smaller blocks.
    EXPECT_LE(GetKeptShadowBytes(), size_t(64) << 20);
    EXPECT_GE(GetKeptShadowBytes(), size_t(60) << 20);
}

}  // namespace
