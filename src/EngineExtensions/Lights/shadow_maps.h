#pragma once

// Shadow maps: the shared shadow targets of a level, the per-frame engine
// views and sun cascades (main thread), the drawing of the maps with the
// "Shadow" caster technique (drawing thread) and the screen-space shadow
// mask temporaries that the sun's shadow-quad pass fills.

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"
#include "render/engine/render_instance.h"

struct SPooledRenderTarget;

// Map size of the shared tables: 1600 for the high quality setting, else 1024.
void SetShadowMapSize(int32_t p_nSize);
int32_t GetShadowMapSize();

// The shared targets (once per level; the pool frees them at level close).
void CreateSharedShadowTargets();
bool AreSharedShadowTargetsCreated();
// Level close, with the pool.
void DropSharedShadowTargets();
// Entry k of the colour and depth tables (0-2: S x S, 3: 512 x 512); null
// before the shared targets exist or for another index.
SPooledRenderTarget* GetShadowColorTable(int32_t p_nEntry);
SPooledRenderTarget* GetShadowDepthTable(int32_t p_nEntry);

// Which casters a map takes: 0 all, 1 only caster-flagged items, 2 only the others.
extern int32_t g_nShadowCasterMode;

// An item's caster flag is set unless its render instance carries this bit
// of its flag byte: instances that never move (the level's scenery) set it,
// and their shadows go into the static cache instead of being drawn again
// every frame.
constexpr uint8_t kRenderInstanceStillCaster = SarvelEngine::e_RenderInstance_StillCaster;
// The caster flag of the item being drawn (false for still instances).
bool IsMovingCaster(const STechniqueContext* p_pContext);
// A fading instance (its fade level for the part's material below 1) casts
// no shadow.
bool IsFadingCaster(const STechniqueContext* p_pContext);
// Game semantic (see game_semantics.h) of the shadow light whose map a model
// casts no shadow into: its record, the engine light's index; -1 for none. A
// character's own lamp sets it on the character's body and the items it
// wears and holds.
constexpr int32_t kGameSemanticSkipShadowLight = 176;
// Whether the item casts nothing into the map being drawn: its skip value
// names that map's record.
bool IsSkippedByDrawnShadowLight(const STechniqueContext* p_pContext);
// The record whose map the drawing thread is drawing (-1 outside one); set
// by the map's drawing, and by tests.
void SetDrawnShadowLight(int32_t p_nRecord);

// The static shadow cache: one 512 x 512 map of the still casters, held by
// at most one point or spot light at a time.
struct SStaticShadowCache
{
    int32_t m_nUnused = 0;
    SPooledRenderTarget* m_pTarget = nullptr;
    bool m_bInUse = false;
};
extern SStaticShadowCache* g_pStaticShadowCache;

// Distance from a point light over which its paraboloid map spreads the
// packed depth (0 at the light, 1 at this distance and beyond).
constexpr float kParaboloidDepthScale = 16384.0f;

// Main thread, per frame: the shadow views of every record, then their copies
// for the drawing thread (before the hand-off).
void PrepareShadowViews();
void CopyShadowLightsForRender();

// The shadow-mask temporaries, held by the sun's shadow passes.
struct SShadowMaskTargets
{
    SPooledRenderTarget* m_pMask = nullptr;
    SPooledRenderTarget* m_pBlurred = nullptr;
    SPooledRenderTarget* m_pScratch = nullptr;
    int32_t m_nCounter = 0;
};
extern SShadowMaskTargets g_ShadowMaskTargets;
void AcquireShadowMaskTargets();
void ReleaseShadowMaskTargets();
// The mask copied into the blurred mask (0.6 size) and blurred there through
// the scratch target; prints the previous frame's count of shadowed lights.
void BlurShadowMask();
// The mask a light pass reads: the blurred one when there is one, else the
// mask itself (null when no mask is held).
SPooledRenderTarget* GetBlurredShadowMask();

// Projected depth of view distance v for the camera's near 10 and far 15000.
float ShadowSplitDepth(float p_fDistance);

// Held while a shadow map's casters are drawn; the caster techniques only
// answer inside one.
class CShadowCasterScope
{
  public:
    CShadowCasterScope();
    ~CShadowCasterScope();
    CShadowCasterScope(const CShadowCasterScope&) = delete;
    CShadowCasterScope& operator=(const CShadowCasterScope&) = delete;
};
bool IsDrawingShadowCasters();

// Casters of directional and spot maps (declined outside a shadow map): the item drawn with the light's
// view-projection, writing its packed light depth (alpha-tested materials
// keep their holes).
int32_t ShadowTechnique(STechniqueContext* p_pContext);
// Casters of point lights: one paraboloid map looking down from the light
// (light distance packed over kParaboloidDepthScale).
int32_t ShadowParaboloidTechnique(STechniqueContext* p_pContext);
// The override of the point-light maps: the paraboloid technique, a decline
// turned into the end of the item's passes.
int32_t ShadowParaboloidChain(STechniqueContext* p_pContext);
