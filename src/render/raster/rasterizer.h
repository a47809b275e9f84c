#pragma once

// The rasterizer: the camera state of up to four player views (the game
// thread's copy and the rendering thread's copy), viewports and view
// transforms, sphere visibility per view, the frame's scene, and a small
// render-command buffer of textured triangles and lines replayed by passes.
//
// The game thread writes views and commands; the frame hand-over calls
// CopyViewsForRender while the rendering thread waits; the rendering thread
// applies views and draws the command lists.

#include <cstdint>

struct STexture2D;
namespace Gpu
{
class CBuffer;
class CDevice;
class CShader;
}

constexpr int kRasterViewCount = 4;
constexpr int kRasterCommandLists = 32;
constexpr int kRasterLightChunkVertices = 3072;
constexpr uint32_t kRasterReflectiveBufferBytes = 1048576;

enum ERenderCommandKind : int32_t
{
    e_RenderCommand_Plain = 0,
    e_RenderCommand_PointLit = 4,
    e_RenderCommand_Reflective = 5,
    e_RenderCommand_Tinted = 6
};

constexpr uint32_t kRenderPassOpaque = 0x80000000u;
constexpr uint32_t kRenderPassTransparent = 0x40000000u;

struct SRenderCommand
{
    int32_t m_nKind;
    int32_t m_nCullModeIndex;   // 0 none, 1 clockwise, 2 counter-clockwise
    uint32_t m_nPassFlags;      // -1 plain (every pass); else the owning instance id
    int32_t m_nList;            // 0..31 linked at close; 32 or more: the caller's
    STexture2D* m_pTexture;
    uint32_t m_nViewMask;
    float m_afSphere[4];
    SRenderCommand* m_pNext;
    int32_t m_nVertexStride;    // 24: position, ARGB, u, v; 36: position, normal, ARGB, u, v
    int32_t m_nVertexCount;
    int32_t m_nExtraBytes;
    uint8_t* m_pData;
};

// Header that point-lit commands keep in the pool before their vertices.
struct SPointLitHeader
{
    int32_t m_nLightCount;
    int32_t m_anLights[4];
    uint8_t* m_pVertices;
};
// Header of reflective commands.
struct SReflectiveHeader
{
    int32_t m_bHasPoint;
    float m_afPoint[3];
    uint8_t* m_pVertices;
};

// One light as the point-lit pass reads it.
struct SRasterLight
{
    float m_afPosition[3];
    float m_fRadius;
    float m_afColor[3];
};
// The lights and instance tints come from the world; until it registers its
// lookups a light reads as missing and a tint as (256, 256, 256).
using PFN_RasterGetLight = bool (*)(int32_t p_nLight, SRasterLight* p_pOut);
using PFN_RasterGetTint = void (*)(uint32_t p_nInstance, float p_afTint[3]);
// Draws the static meshes of the given ids (the static mesh manager).
using PFN_RasterDrawStaticMeshes = void (*)(const int32_t* p_pIds, int32_t p_nCount);

struct SRasterViewState
{
    float m_afRotation[9];
    float m_afScale[3];
    float m_afPosition[3];
    float m_afView[16];
    float m_afCameraToWorld[16];
};

class CVantorRasterizer
{
  public:
    CVantorRasterizer(int32_t p_nCapacity, int32_t p_nPoolBytes);
    virtual ~CVantorRasterizer();
    CVantorRasterizer(const CVantorRasterizer&) = delete;
    CVantorRasterizer& operator=(const CVantorRasterizer&) = delete;

    virtual void DrawStaticMeshes(int32_t, int32_t) {}
    // The opaque list: texture times vertex colour times 2 (the forward
    // frame's bright vertex colours) or, with the unit scale, texture times
    // vertex colour (the geometry buffer's albedo, which the light pass
    // lights).
    virtual void DrawOpaqueCommands() {}
    void SetOpaqueUnitScale(bool p_bUnit) { m_bOpaqueUnitScale = p_bUnit; }
    bool GetOpaqueUnitScale() const { return m_bOpaqueUnitScale; }
    virtual void DrawTransparentCommands() {}
    // The level frame draws the opaque pass into its geometry buffer, which
    // the light pass lights: with this switch the transparent pass leaves
    // out the commands of list 0 that the opaque pass took (every plain
    // command meets both passes), which drawn again over the lit scene
    // would show unlit.
    void SetTransparentSkipsOpaque(bool p_bSkip) { m_bTransparentSkipsOpaque = p_bSkip; }
    bool GetTransparentSkipsOpaque() const { return m_bTransparentSkipsOpaque; }
    virtual void DrawLineCommands() {}
    void DrawBlendedCommands(uint32_t p_nPassFlags);

    void ResetCommands();
    // Room for at least this many commands and pool bytes this frame, on top
    // of the capacities the buffer was made with; only while the buffer is
    // empty (right after ResetCommands). False when asked at another time.
    bool ReserveCommands(int32_t p_nExtraCommands, int64_t p_nExtraPoolBytes);
    int32_t GetCommandCapacity() const { return int32_t(m_pCommandsEnd - m_pCommands); }
    int64_t GetPoolCapacity() const { return m_pPoolEnd - m_pPool; }
    SRenderCommand* NewCommand(STexture2D* p_pTexture, int32_t p_nList, int32_t p_nStride, int32_t p_nKind);
    void CloseCommand();
    // Room left for the open command's data (callers keep within it).
    int64_t GetPoolBytesLeft() const;
    bool HasFreeCommand() const;
    void AddLineCommand(const float p_afA[3], const float p_afB[3], uint32_t p_nColor = 0xFFFFFFFFu);
    SRenderCommand* GetListHead(int32_t p_nList) const;

    void SetViewCount(int32_t p_nCount);
    int32_t GetViewCount() const { return m_nViewCount; }
    void SetClearColor(float p_fAlpha, float p_fRed, float p_fGreen, float p_fBlue);
    const float* GetFrameColor() const { return m_afFrameColor; }
    void SetProjectionMode(int32_t p_nMode) { m_nProjectionMode = p_nMode; }
    int32_t GetProjectionMode() const { return m_nProjectionMode; }
    // Field of view (degrees) and planes of a view's camera.
    void SetViewProjection(int32_t p_nView, float p_fFieldOfView, float p_fNear, float p_fFar);
    void SetViewCamera(const float p_afRotation[9], const float p_afPosition[3], const float p_afScale[3],
                       int32_t p_nView);
    void CopyViewsForRender();
    void ComputeGameView(int32_t p_nView);
    void ComputeRenderView(int32_t p_nView);
    void ApplyViewTransforms(int32_t p_nView);
    void SetViewport(int32_t p_nView);
    int32_t GetCurrentView() const { return m_nCurrentView; }
    uint32_t GetSphereViewMask(const float p_afCentre[3], float p_fRadius) const;

    void BeginCommands();
    void EndScene();
    void ResetBoundTexture();
    void BindCommandTexture(STexture2D* p_pTexture);

    void SetGameTime(float p_fTime) { m_fGameTime = p_fTime; }
    float GetGameTime() const { return m_fGameTime; }
    const SRasterViewState& GetGameViewState(int32_t p_nView) const { return m_aGameViews[p_nView]; }
    const SRasterViewState& GetRenderCurrentView() const { return m_RenderCurrent; }
    const float* GetProjectionMatrix() const { return m_afProjection; }

    static void SetLightLookup(PFN_RasterGetLight p_pfnLight) { s_pfnGetLight = p_pfnLight; }
    static void SetTintLookup(PFN_RasterGetTint p_pfnTint) { s_pfnGetTint = p_pfnTint; }
    static void SetStaticMeshDrawer(PFN_RasterDrawStaticMeshes p_pfnDraw) { s_pfnDrawStaticMeshes = p_pfnDraw; }
    // The view bit that the static-mesh pass sets for the blended pass.
    static void SetPassViewBit(uint32_t p_nBit) { s_nPassViewBit = p_nBit; }
    static uint32_t GetPassViewBit() { return s_nPassViewBit; }

  protected:
    bool InCurrentView(const SRenderCommand* p_pCommand) const;
    // The command meets the pass flags and none of the passes left out.
    bool InPass(const SRenderCommand* p_pCommand, uint32_t p_nPassFlags) const;
    void DrawPlainCommands(int32_t p_nList, uint32_t p_nPassFlags, uint32_t p_nViewMask, bool p_bTintedToo);
    void DrawPointLitCommands(int32_t p_nList, uint32_t p_nPassFlags);
    void DrawReflectiveCommands(int32_t p_nList, uint32_t p_nPassFlags, uint32_t p_nViewMask);
    void ComputeView(SRasterViewState& p_Current, const SRasterViewState& p_Source) const;

    static PFN_RasterGetLight s_pfnGetLight;
    static PFN_RasterGetTint s_pfnGetTint;
    static PFN_RasterDrawStaticMeshes s_pfnDrawStaticMeshes;
    static uint32_t s_nPassViewBit;

    float m_fGameTime = 0.0f;
    SRasterViewState m_GameCurrent{};
    float m_afProjection[16] = {};
    int32_t m_nProjectionMode = 0;
    bool m_bOpaqueUnitScale = false;
    bool m_bTransparentSkipsOpaque = false;
    uint32_t m_nLeftOutPasses = 0;
    SRasterViewState m_aGameViews[kRasterViewCount]{};
    float m_afFieldOfView[kRasterViewCount] = {60.0f, 60.0f, 60.0f, 60.0f};
    float m_afNear[kRasterViewCount] = {0.1f, 0.1f, 0.1f, 0.1f};
    float m_afFar[kRasterViewCount] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
    int32_t m_nViewCount = 1;
    int32_t m_nCurrentView = -1;
    float m_afFrameColor[4] = {0.0f, 1.0f, 1.0f, 1.0f};

    SRenderCommand* m_pCommands = nullptr;
    SRenderCommand* m_pOpenCommand = nullptr;  // the command being filled, if any
    SRenderCommand* m_pNextCommand = nullptr;  // the record the next command takes (null: the first)
    bool m_bFull = false;          // a NewCommand was refused since the last ResetCommands
    bool m_bFullReported = false;  // reported once per frame
    SRenderCommand* m_pCommandsEnd = nullptr;
    int32_t m_nBaseCommands = 0;
    int64_t m_nBasePoolBytes = 0;
    uint8_t* m_pPool = nullptr;
    uint8_t* m_pWrite = nullptr;
    uint8_t* m_pPoolEnd = nullptr;
    SRenderCommand* m_apLists[kRasterCommandLists] = {};

    SRasterViewState m_aRenderViews[kRasterViewCount]{};
    SRasterViewState m_RenderCurrent{};
    float m_afRenderFieldOfView[kRasterViewCount] = {60.0f, 60.0f, 60.0f, 60.0f};
    float m_afRenderNear[kRasterViewCount] = {0.1f, 0.1f, 0.1f, 0.1f};
    float m_afRenderFar[kRasterViewCount] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};

    uint8_t* m_pLightScratch = nullptr;

    // The reflective pass's run-time vertex programs (made on first use) and
    // its 1 MB dynamic vertex buffer.
  public:
    bool EnsureRuntimeShaders();
    bool HasRuntimeShaders() const { return m_apRuntimeShaders[1] != nullptr && m_pReflectiveBuffer != nullptr; }
    void ReleaseReflectiveBuffer();
    void RestoreReflectiveBuffer();

  protected:
    void DrawReflectiveWithShader(int32_t p_nList, uint32_t p_nPassFlags, uint32_t p_nViewMask);
    void ReleaseRuntimeShaders();
    Gpu::CShader* m_apRuntimeShaders[2] = {nullptr, nullptr};
    Gpu::CBuffer* m_pReflectiveBuffer = nullptr;
    Gpu::CDevice* m_pRuntimeDevice = nullptr;
    bool m_bRuntimeTried = false;
};

class CVantorPCRasterizer : public CVantorRasterizer
{
  public:
    CVantorPCRasterizer(int32_t p_nCapacity, int32_t p_nPoolBytes) : CVantorRasterizer(p_nCapacity, p_nPoolBytes) {}
    void DrawStaticMeshes(int32_t p_nA, int32_t p_nB) override;
    void DrawOpaqueCommands() override;
    void DrawTransparentCommands() override;
    void DrawLineCommands() override;
};

extern CVantorRasterizer* g_pVantorRasterizer;

CVantorRasterizer* CreatePCRasterizer(int32_t p_nCapacity, int32_t p_nPoolBytes);
// Static-mesh entries that the world registers for DrawStaticMeshes: ids and
// view masks. A list longer than the table is refused (false, reported) and the
// previous list stays.
constexpr int32_t kRasterStaticEntryCapacity = 4096;
bool SetStaticMeshEntries(const int32_t* p_pIds, const uint32_t* p_pViewMasks, int32_t p_nCount);
