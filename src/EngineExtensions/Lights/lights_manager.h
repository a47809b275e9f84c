#pragma once

// The level's lighting on top of the engine light list: the three
// directional "sun" slots and their angles, timed changes (fades) of any
// engine light's colour, intensity, ranges and cone angles, and every frame
// the light volumes (one draw item per lit light, the suns sharing one screen
// quad) that the light pass draws into the diffuse- and specular-light
// targets of the frame.
//
// Main thread: the fades, the setters, the script light commands and
// BuildLightItems. Drawing thread: RenderLights, which reads only the five
// target bitmaps (written at level load) and the draw list.

#include <atomic>
#include <cstdint>
#include <span>

#include "EngineExtensions/Framework/technique.h"
#include "render/engine/matrix.h"

class CSarvelBaseLight;
struct SScriptMessage;
struct SPooledRenderTarget;

namespace SarvelEngine
{
struct SDrawItem;
}

constexpr int32_t kSunSlotCount = 3;
constexpr int32_t kLightFadeCount = 30;
constexpr int32_t kShadowLightCount = 500;
constexpr int32_t kLightTypeDirectional = 4;

// Draw lists of the light volumes.
enum ELightList : int32_t
{
    e_LightList_Point = 11,
    e_LightList_Diffuse = 12,
    e_LightList_Specular = 13,
    e_LightList_Ambient = 14,
    e_LightList_NegativeAmbient = 15,
    e_LightList_Sun = 16,
    e_LightList_Spot = 17
};

// Game semantics of the light items (relative numbers).
enum ELightSemantic : int32_t
{
    e_LightSemantic_Depth = 42,
    e_LightSemantic_Normals = 43,
    e_LightSemantic_SpecularInfo = 44,
    e_LightSemantic_Index = 67,
    e_LightSemantic_Position = 68,
    e_LightSemantic_Direction = 69,
    e_LightSemantic_Color = 70,
    e_LightSemantic_Direction1 = 71,
    e_LightSemantic_Color1 = 72,
    e_LightSemantic_Direction2 = 73,
    e_LightSemantic_Color2 = 74,
    e_LightSemantic_Range = 75,
    e_LightSemantic_Range2 = 76,
    e_LightSemantic_ConeAngle2 = 77,
    e_LightSemantic_ConeAngle1 = 78,
    e_LightSemantic_World = 79,
    e_LightSemantic_SpotProjection = 80,
    e_LightSemantic_SpotTexture = 81
};

// One timed change of one value. A constructed entry is free (done).
struct SLightFade
{
    float m_fFrom = 0.0f;
    float m_fTo = 0.0f;
    float m_fStart = 0.0f;
    float m_fEnd = 0.0f;
    int32_t m_nLight = -1; // engine light index, or the sun slot for sun fades
    bool m_bDone = true;

    // The value at time t (smoothstep from start to end); past the end the
    // target, and the entry becomes free.
    float Evaluate(float p_fTime);
};

// A light's shadow record: its shadow maps (slot k is cascade k for the
// sun), the cascades fitted on the main thread and their render copy read by
// the drawing thread. Without a depth target 0 a record only keeps the
// script's flags and the light, and the light is not shadowed.
struct SShadowLight
{
    SPooledRenderTarget* m_apColorTargets[4] = {};
    SPooledRenderTarget* m_apDepthTargets[4] = {};
    int32_t m_nLight = -1;
    // Main thread (column-vector matrices, clip = M p).
    SMatrix44 m_aViewProjection[4] = {};
    SMatrix44 m_aView[4] = {};
    SMatrix44 m_aProjection[4] = {};
    float m_afNear[4] = {};
    float m_afFar[4] = {};
    float m_aafEye[4][4] = {};
    float m_afSplit[4] = {};
    // Drawing thread: the view-projection of each map as drawn.
    SMatrix44 m_aShaderMatrices[4] = {};
    // Render copy.
    SMatrix44 m_aRenderView[4] = {};
    SMatrix44 m_aRenderProjection[4] = {};
    float m_afRenderNear[4] = {};
    float m_afRenderFar[4] = {};
    float m_aafRenderEye[4][4] = {};
    float m_afRenderDirection[4] = {};
    float m_afRenderSplit[4] = {};
    int32_t m_nEngineView = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    bool m_bShadowsEnabled = true;
    bool m_bUpdateEveryFrame = false;
    bool m_bCascades = true;
    float m_fRenderStrength = 1.0f;
    float m_fStrength = 1.0f;
    int32_t m_nCacheFrame = 0;
    int32_t m_nLastDrawnFrame = 0;
    struct SStaticShadowCache* m_pStaticCache = nullptr;
    // The table entries asked for, so that a record given them before the
    // level's targets exist (a level script's set-up) takes them once they do.
    int32_t m_anTableEntries[4] = {-1, -1, -1, -1};

    // Colour and depth slot 0 = shared table entry k0; slots 1-3 = k1-k3
    // unless -1 (kept). Makes the shared targets on first use.
    void SetShadowTargets(int32_t p_nK0, int32_t p_nK1, int32_t p_nK2, int32_t p_nK3);
    // Takes the entries asked for before the shared targets existed.
    void TakePendingShadowTargets();
    void SetLight(int32_t p_nLight) { m_nLight = p_nLight; }
    void SetShadowsEnabled(bool p_bOn) { m_bShadowsEnabled = p_bOn; }
    // Stored only within 0..1.
    void SetShadowStrength(float p_fStrength);
    // Main thread: the engine views of this frame (and the sun's cascades).
    void PrepareViews(int32_t* p_pNextView);
    // Cascade k from view distance near to far of player view 0.
    void FitCascade(float p_fNear, float p_fFar, int32_t p_nCascade);
    void CopyForRender();
    // Drawing thread.
    void RenderShadowMap();
    void RenderCascades();
    void GetCascadeEye(float p_afOut[4], int32_t p_nCascade) const;
    // The shadow values of a light technique's item: eye, direction, near,
    // far, the map, the static cache's map when held, and map matrix 0.
    void SetShadowItemValues(STechniqueContext* p_pContext) const;
};

// Values the day/night cycle and the weather hand to the lights each frame.
struct SLightEnvironment
{
    // The weather's cloud shade as the renderers see it (0 clear sky).
    float m_fCloudShade = 0.0f;
};

class LightsManager
{
  public:
    LightsManager();
    virtual ~LightsManager();
    LightsManager(const LightsManager&) = delete;
    LightsManager& operator=(const LightsManager&) = delete;

    // Level load: the sun lights, slot 0 as the shadowed sun at intensity 1.
    void SetupLevelLights();
    void CreateSunLights();
    // The frame targets' bitmaps (level load).
    void SetTargets(int32_t p_nDiffuseLight, int32_t p_nSpecularLight, int32_t p_nDepth, int32_t p_nNormals,
                    int32_t p_nSpecularInfo);

    // Sun slots (slot 0..2; an empty or unknown slot changes nothing).
    void FadeDirLightAngleXZ(int32_t p_nSlot, float p_fRadians, float p_fSeconds);
    void FadeDirLightAngleY(int32_t p_nSlot, float p_fRadians, float p_fSeconds);
    void FadeDirLightIntensity(int32_t p_nSlot, float p_fValue, float p_fSeconds);
    void FadeDirLightColor(int32_t p_nSlot, const float p_afRGB[3], float p_fSeconds);
    void SetSunAngleY(int32_t p_nSlot, float p_fRadians);
    void SetSunAngleXZ(int32_t p_nSlot, float p_fRadians);
    // Where the day/night cycle points a sun: its angles, colour and intensity at once.
    void SetSunValues(int32_t p_nSlot, float p_fAngleXZ, float p_fAngleY, const float p_afRGB[3],
                      float p_fIntensity);
    int32_t GetSunLight(int32_t p_nSlot) const;
    float GetSunAngleXZ(int32_t p_nSlot) const;
    float GetSunAngleY(int32_t p_nSlot) const;
    void SetSunCentre(const float p_afCentre[4]);

    // Fades of engine lights (light -1 or unknown: nothing; all 30 entries of
    // the property busy: the request is dropped).
    void FadeLightIntensity(int32_t p_nLight, float p_fValue, float p_fSeconds);
    void FadeLightRange(int32_t p_nLight, float p_fValue, float p_fSeconds);
    void FadeLightRange2(int32_t p_nLight, float p_fValue, float p_fSeconds);
    void FadeLightConeAngle1(int32_t p_nLight, float p_fValue, float p_fSeconds);
    void FadeLightConeAngle2(int32_t p_nLight, float p_fValue, float p_fSeconds);
    void FadeLightColor(int32_t p_nLight, const float p_afRGB[3], float p_fSeconds);

    // Once per frame before BuildLightItems.
    void UpdateFades();
    float GetFadeClock() const { return m_fFadeClock; }

    // The frame's light items (main thread), then their drawing (drawing thread).
    void BuildLightItems();
    SarvelEngine::SDrawItem* AddLightItem(int32_t p_nLight);
    SarvelEngine::SDrawItem* AddPointLightItem(float p_fRadius, const float p_afPosition[4], int32_t p_nList);
    SarvelEngine::SDrawItem* AddSpotLightItem(const float p_afPosition[4], const float p_afDirection[4],
                                              const float p_afUp[4], float p_fNear, float p_fRange,
                                              float p_fConeAngle);
    SarvelEngine::SDrawItem* AddDirectionalLightItem();
    void RenderLights();
    void ReleaseUnusedShadowMaps();

    SShadowLight* GetShadowLight(int32_t p_nRecord);
    // The records from the first to the highest one GetShadowLight handed
    // out. Every record after them is as built (no light, no targets, no
    // cache), so the per-frame walks stop there.
    std::span<SShadowLight> GetReachedShadowLights();
    // The values and chain of a light item (null for another item).
    static STechniqueItem* GetItemValues(SarvelEngine::SDrawItem* p_pItem);
    static PFN_Technique GetItemChain(SarvelEngine::SDrawItem* p_pItem);

    int32_t m_nDiffuseLight = -1;
    int32_t m_nSpecularLight = -1;
    int32_t m_nDepth = -1;
    int32_t m_nNormals = -1;
    int32_t m_nSpecularInfo = -1;
    int32_t m_anSunLight[kSunSlotCount] = {-1, -1, -1};
    float m_afSunCentre[4] = {0, 0, 0, 0};
    float m_afSunAngleXZ[kSunSlotCount] = {};
    float m_afSunAngleY[kSunSlotCount] = {};
    SLightFade m_aSunFades[2 * kSunSlotCount];
    SLightFade m_aIntensityFades[kLightFadeCount];
    SLightFade m_aRangeFades[kLightFadeCount];
    SLightFade m_aRange2Fades[kLightFadeCount];
    SLightFade m_aConeAngle1Fades[kLightFadeCount];
    SLightFade m_aConeAngle2Fades[kLightFadeCount];
    SLightFade m_aColorFades[kLightFadeCount][3];
    SarvelEngine::SDrawItem* m_pCachedSphere = nullptr;
    SarvelEngine::SDrawItem* m_pCachedQuad = nullptr;

  private:
    void StartFade(SLightFade* p_aTable, int32_t p_nLight, float p_fFrom, float p_fTo, float p_fSeconds);
    void UpdateSunDirection(int32_t p_nSlot);
    float m_fFadeClock = 0.0f;
    // Reached through GetShadowLight only, which keeps the count below.
    SShadowLight m_aShadowLights[kShadowLightCount];
    // One past the highest record handed out (both threads ask for records).
    std::atomic<int32_t> m_nShadowLightsReached{0};
};

extern LightsManager* g_pLightsManager;
LightsManager* GetLightsManager();
// Level close.
void DeleteLightsManager();

// The engine light at an index as the game's light (null when there is none
// or it is not one of the game's lights).
CSarvelBaseLight* GetGameLight(int32_t p_nLight);

// Immediate changes of an engine light (unknown lights: nothing).
void SetLightColor(int32_t p_nLight, const float p_afRGBA[4]);
void SetLightIntensity(int32_t p_nLight, float p_fValue);
void SetLightRange(int32_t p_nLight, float p_fValue);
void SetLightRange2(int32_t p_nLight, float p_fValue);
void SetLightConeAngle1(int32_t p_nLight, float p_fValue);
void SetLightConeAngle2(int32_t p_nLight, float p_fValue);

// The script light commands 1126-1140; false for any other code. Indices
// outside their tables are ignored with a debug-text line.
bool RouteLightCommand(const SScriptMessage& p_rMessage);

// The day/night and weather inputs of the lights (main thread; read at the
// hand-off by the drawing thread's copy).
void SetLightEnvironment(const SLightEnvironment& p_rValues);
const SLightEnvironment& GetLightEnvironment();

// Level load, after the frame targets: the manager takes their bitmaps and
// makes the suns. Level close deletes it (DeleteLightsManager) before the
// engine light list, which owns the sun lights, is reset.
void SetupLevelLighting();
// The main frame's light step, before the hand-off: the fades, then the
// frame's light items (nothing without a level's manager).
void UpdateFrameLights();
// The frame's light pass (installed in the frame by InstallLightPass).
void RunLightPass();
void InstallLightPass();

// Matrix and vector helpers of the light volumes.
void TransposeMatrix44(SMatrix44* p_pMatrix);
void SetIdentityMatrix44(SMatrix44* p_pMatrix);
void CopyMatrix44(SMatrix44* p_pOut, const SMatrix44* p_pIn);
void NormalizeVec3(float p_afVector[3]);
// Row-vector form: m00 = -1 / tan(fov / 2), m11 = 1 / tan(fov / 2),
// m22 = far / (far - near), m23 = 1, m32 = -near far / (far - near).
void BuildPerspectiveMatrix(SMatrix44* p_pOut, float p_fFov, float p_fNear, float p_fFar);
// The unit sphere strip of the point-light volumes (100 vertices).
void BuildLightSphere(float p_afOut[100 * 3]);
// The spot pyramid's 36 world-space vertices.
void BuildSpotPyramid(const float p_afPosition[3], const float p_afDirection[3], const float p_afUp[3], float p_fNear,
                      float p_fRange, float p_fConeAngle, float p_afOut[36 * 3]);
// Sun direction of two angles (x = sin(xz) cos(-y), y = sin(-y), z = cos(xz) cos(-y)).
void ComputeSunDirection(float p_fAngleXZ, float p_fAngleY, float p_afDirection[4]);
