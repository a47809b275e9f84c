#pragma once

// The deferred frame of a level: the seven full-size targets (albedo,
// normals, packed depth, specular information, diffuse light, specular
// light, scene colour), their set-up at level load and release at level
// close, and the passes the drawing thread runs in this order each frame:
//   RenderGeometryPass   geometry buffer, selection mask, light pass, mask list
//   ComposeFrame         albedo x light into the scene colour, list 27, copy
//   RenderFogPass        distance fog over the scene colour (fog_pass.h)
//   DrawSelectionOutline the blurred selection mask's rim over the scene
//   RenderDepthOfFieldAndAntiAliasing   the scene colour to its destination
//   list 7, the blur pass when deform items exist, lists 0 and 21
//   DrawDebugView        one target copied to the screen while the view is on
// Draw-list placement of transparency types (GetDrawListPlacement) decides
// which pass draws an item.

#include <atomic>
#include <cstdint>

#include "EngineExtensions/Frame/selection_outline.h"
#include "EngineExtensions/Framework/technique.h"

struct SPooledRenderTarget;

enum EFrameTarget : int32_t
{
    e_FrameTarget_Color = 0,
    e_FrameTarget_Normals = 1,
    e_FrameTarget_Depth = 2,
    e_FrameTarget_SpecularInfo = 3,
    e_FrameTarget_DiffuseLight = 4,
    e_FrameTarget_SpecularLight = 5,
    e_FrameTarget_SceneColor = 6,
    e_FrameTarget_Count = 7
};

struct SFrameTargets
{
    // Publishes itself in g_pFrameTargets.
    SFrameTargets();
    ~SFrameTargets();
    SFrameTargets(const SFrameTargets&) = delete;
    SFrameTargets& operator=(const SFrameTargets&) = delete;

    SPooledRenderTarget* m_apTargets[e_FrameTarget_Count] = {};
    STechniqueItem m_QuadItem;
    bool m_bInGeometryPass = false;
    float m_fLuminosity = 0.0f;
    float m_fContrast = 0.0f;
    float m_fSaturation = 0.0f;
    bool m_bAmbientOcclusion = false;
    float m_fDofFarToMax = 4000.0f;
    float m_fDofNearToMax = 300.0f;
    float m_fDofFocusDistance = 1500.0f;
    float m_fDofFocusRange = 1300.0f;
    float m_fFarAlwaysVisible = 0.2f;
    float m_fNearAlwaysVisible = 0.4f;
    SSelectionOutline m_Selection;
    STechniqueItem m_SecondItem;

    // The bitmap of a target (-1 when it is missing).
    int32_t Bitmap(int32_t p_nTarget) const;
};

extern SFrameTargets* g_pFrameTargets;

// The quality setting: ambient occlusion on from the next level load (the
// frame's targets are made then).
void SetAmbientOcclusionEnabled(bool p_bOn);
bool IsAmbientOcclusionEnabled();

// Level load (after the constructor) and level close (before the delete).
// With the debug switch the post-processing values become debug-overlay
// variables.
void SetupFrameTargets(bool p_bDebugTuning = false);
void ReleaseFrameTargets();

void RenderGeometryPass();
// Draws list 5 into the geometry buffer at most once per frame.
void DrawLateGeometry();
void ComposeFrame();
// The scene colour to the destination bitmap (-1 = the back buffer).
void RenderDepthOfFieldAndAntiAliasing(int32_t p_nDestination);

// The quality settings' post-processing switches (both on by default; the
// anti-aliasing switch is SetAntiAliasingEnabled). Every level frame reads
// them, so a change shows from the next frame on, without a level change:
// the anti-aliasing's targets are made at level load whatever its switch.
void SetDepthOfFieldEnabled(bool p_bOn);
bool IsDepthOfFieldEnabled();
void SetBloomEnabled(bool p_bOn);
bool IsBloomEnabled();
void DrawDebugView();
// The soft outline of the selected items over the scene colour (after the
// fog); nothing when the selection pass drew no selected item this frame.
void DrawSelectionOutline();

// The level frame between the back buffer's clear and the frame end, in the
// order of the header: the game's own steps run after the scene reached the
// screen (transparent lists, the rasterizer's commands, the effect lists)
// and last (the 2D layers).
struct SLevelFrameSteps
{
    void (*m_pfnTransparent)() = nullptr;
    void (*m_pfn2D)() = nullptr;
};
void RenderLevelFrame(const SLevelFrameSteps& p_Steps);

// The debug view: keys 58 (toggle), 59 (next) and 60 (previous) of the
// keyboard's key numbering, read on the main thread; the drawing thread
// reads the state.
constexpr int32_t kDebugViewCount = 13;
constexpr int kDebugViewToggleKey = 58;
constexpr int kDebugViewNextKey = 59;
constexpr int kDebugViewPreviousKey = 60;
void StepDebugView(bool p_bToggle, bool p_bForward, bool p_bBack);
// Reads the three keys of the first keyboard and steps the view; prints
// "Debug draw: %s" in the debug overlay when the view changed and is on.
void PollDebugViewKeys();
bool IsDebugViewOn();
int32_t GetDebugViewIndex();
void SetDebugView(bool p_bOn, int32_t p_nIndex);
const char* GetDebugViewLabel(int32_t p_nIndex);
// The bitmap a view copies to the screen (-1: it draws nothing): 0-5 the
// frame targets (0 the occlusion target while occlusion is on), 6-8 the
// sun's shadow targets, 9 and 10 the anti-aliasing's edge and blend targets.
int32_t GetDebugViewSource(int32_t p_nIndex);

// The frame's globals (bitmap handles, -1 = none).
int32_t GetSceneColorBitmap();
int32_t GetDepthSourceBitmap();
int32_t GetSceneCopyBitmap();
int32_t GetPostProcessSourceBitmap();
// The 512 x 512 mask drawn from list 23 in the geometry pass (-1 before the
// first frame of a level).
int32_t GetFrameMaskBitmap();

// The light pass. Until the lights manager exists the frame runs a stand-in
// that fills the diffuse-light target with a uniform light of the given
// level and clears the specular-light target; a replacement (tests, the
// lights) takes over with SetLightPass.
using PFN_LightPass = void (*)();
void SetLightPass(PFN_LightPass p_pfnPass);
void SetStandInLightLevel(float p_fLevel);
void RunStandInLightPass();

// Extra geometry drawn by the geometry pass after the draw-list layers, into
// the bound geometry buffer (the static scenery).
using PFN_ExtraGeometry = void (*)();
void SetExtraGeometryDrawer(PFN_ExtraGeometry p_pfnDraw);
// Sets the frame's viewport 0 with its transforms (the rasterizer's by
// default; the full target when there is none).
using PFN_FrameViewport = void (*)();
void SetFrameViewportFunction(PFN_FrameViewport p_pfnViewport);
void ApplyFrameViewport();

// Where an item of a transparency type goes: a draw-list layer code (0: not
// queued, -1: the engine never queues it) and an indexed list.
void GetDrawListPlacement(int32_t p_nTransparencyType, int32_t* p_pLayer, int32_t* p_pList);

// Names of the passes as they run, for traces and tests (null: none).
using PFN_FramePassTrace = void (*)(const char* p_szPass);
void SetFramePassTrace(PFN_FramePassTrace p_pfnTrace);
void TraceFramePass(const char* p_szPass);

// The volume-fog map of a level: a 256 x 256 target and texture centred on
// (0, 0, 0) with a half extent of 4000; SampleAt reads byte 2 of a texel of
// its CPU copy, 0 outside the map or while there is no copy.
struct SVolumeFogMap
{
    SVolumeFogMap();
    ~SVolumeFogMap();
    SVolumeFogMap(const SVolumeFogMap&) = delete;
    SVolumeFogMap& operator=(const SVolumeFogMap&) = delete;
    int32_t SampleAt(const float p_afPosition[3]) const;

    SPooledRenderTarget* m_pTarget = nullptr;
    int32_t m_nSize = 256;
    int32_t m_nBytesPerTexel = 4;
    int32_t m_nTexture = -1;
    uint8_t* m_pCopy = nullptr;
    float m_afCentre[3] = {0, 0, 0};
    float m_fHalfExtent = 4000.0f;
    bool m_bEnabled = true;
};
extern SVolumeFogMap* g_pVolumeFogMap;
void SetupVolumeFogMap();
