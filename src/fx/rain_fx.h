#pragma once

// Falling rain around the players and the splashes of its drops on the
// ground. Up to 3000 drops live in a 1500-unit cube drawn as a 3 x 3 block of
// tiles around the players' centre; wind pushes them by two slowly wandering
// values (speed and direction). Up to 1500 splashes pop on a 200 x 200 grid
// of ground points probed once per level. The vertices of both are built each
// frame by two jobs of the job pool.

#include <cstdint>
#include <vector>

#include "fx/fx_renderers.h"
#include "platform/vector3.h"

constexpr int32_t kRainDropCount = 3000;
constexpr int32_t kRainSplashCount = 1500;
constexpr int32_t kRainGridSize = 200;
constexpr float kRainTileSize = 1500.0f;

struct SRainDrop
{
    SVector3 m_vSpawn;
    SVector3 m_vPoint;
    void Init();
    void Move(const SVector3& p_rWind);
};

struct SWindWalker
{
    float m_fValue = 0.0f;
    float m_fMin = 0.0f;
    float m_fMax = 0.0f;
    float m_fWait = 0.0f;
    float m_fMoveMin = 0.0f;
    float m_fMoveMax = 0.0f;
    int32_t m_bAngular = 0;
    int32_t m_nState = 0;
    float m_fTimer = 0.0f;
    float m_fMoveDuration = 0.0f;
    float m_fStart = 0.0f;
    float m_fTarget = 0.0f;
    void Init(float p_fMin, float p_fMax, float p_fWait, float p_fMoveMin, float p_fMoveMax, bool p_bAngular);
    void Update();
};

// The drops' and splashes' vertex arrays (position, ARGB colour, texture).
struct SRainVertexArrays
{
    std::vector<SVector3> m_aPositions;
    std::vector<uint32_t> m_anColors;
    std::vector<float> m_afUV; // two per vertex
    int32_t m_nVertexCount = 0;
};

struct SRainSplash
{
    SVector3 m_vPosition = {0, 0, 0};
    float m_fSize = 0.0f;
    float m_fAge = 0.0f;
    float m_fAngle = 0.0f;
};

class CRainSplashMap
{
  public:
    CRainSplashMap();
    ~CRainSplashMap();
    CRainSplashMap(const CRainSplashMap&) = delete;
    CRainSplashMap& operator=(const CRainSplashMap&) = delete;

    // False (no grid) when the corners are missing or share an x or a z.
    bool BuildGrid(const SVector3& p_rCornerA, const SVector3& p_rCornerB);
    SVector3 PickPointNearPlayers() const;
    void Respawn(SRainSplash& p_rSplash) const;
    void PrepareDraw(float p_fRain);
    void BuildVertices();

    std::vector<SVector3> m_aGround; // 200 x 200, row by row along x then z
    SVector3 m_vOrigin = {0, 0, 0};
    SVector3 m_vAxisX = {1, 0, 0};
    SVector3 m_vAxisZ = {0, 0, 1};
    float m_fExtentX = 0.0f;
    float m_fExtentZ = 0.0f;
    bool m_bHasGrid = false;
    SRainSplash m_aSplashes[kRainSplashCount];
    SRainVertexArrays m_Arrays;
    SVector3 m_vCentre = {0, 0, 0};
    int32_t m_nSplashCount = 0;
};
extern CRainSplashMap* g_pRainSplashMap;

class CFxRain
{
  public:
    CFxRain();
    ~CFxRain();
    CFxRain(const CFxRain&) = delete;
    CFxRain& operator=(const CFxRain&) = delete;

    void PrintWind() const;
    void UpdateWind();
    // Main thread: counts, tile origin, then queues the splash and drop jobs.
    void PrepareDraw();
    // The drop job's body.
    void Simulate();
    void BuildDropVertices();
    // Hands the built vertices to the frame (after the jobs ended): the drops
    // once per tile through the drop technique, the splashes through the
    // "PositionColorTex" chain.
    void SubmitDraw();

    SRainDrop m_aDrops[kRainDropCount];
    SVector3 m_vWind = {0, 0, 0};
    SVector3 m_vTileOrigin = {0, 0, 0};
    SVector3 m_vRightAxis = {1, 0, 0};
    // The per-tile origins of this frame: 0 the centre, then the eight others
    // in the order i = -1, 0, 1 (outer) and j = -1, 0, 1 (inner).
    SVector3 m_avTileOrigins[9];
    SWindWalker m_SpeedWalker;
    SWindWalker m_AngleWalker;
    float m_fWaterLevelShown = 0.15f;
    int32_t m_nDropCount = 0;
    uint8_t m_bActive = 1;
    uint8_t m_bSplashesActive = 1;
    SRainVertexArrays m_Arrays;
    // The drops' and splashes' vertices as the frame takes them.
    std::vector<SFxDrawVertex> m_aDrawVertices;
    std::vector<SFxDrawVertex> m_aSplashDrawVertices;
    // Set while this frame's vertices are ready for SubmitDraw.
    bool m_bPrepared = false;
    CRainSplashMap* m_pSplashMap = nullptr;
};
extern CFxRain* g_pFxRain;

// What the rain reads outside the effects: the island map's two corners and
// the ground probe. Null entries: no corners, no ground found.
struct SRainHooks
{
    bool (*m_pfnGetIslandCorners)(SVector3* p_pA, SVector3* p_pB) = nullptr;
    // Result kind of the probe down from the point, the ground height and the
    // normal's vertical component.
    int32_t (*m_pfnProbeGround)(const SVector3& p_rFrom, float* p_pHeight, float* p_pNormalY) = nullptr;
    // Before and after the probes (camera and pathfinding volumes off).
    void (*m_pfnDisableProbeVolumes)() = nullptr;
};
SRainHooks& GetRainHooks();

void CreateRain();
// After the level script's first pass, which sets the island map's corners:
// the splash grid is made again when the rain was made without it.
void RebuildRainSplashes();
void DestroyRain();
void PrintRainWind();
void PrepareRainDraw();
void SubmitRainDraw();
