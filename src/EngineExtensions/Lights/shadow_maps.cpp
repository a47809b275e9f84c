/*
 * Draws the depth maps of the shadow-casting lights and manages the render targets they share,
 * together with the screen-sized mask that is blurred afterwards. For each frame,
 * PrepareShadowViews numbers the engine views and fits the cascades, and CopyShadowLightsForRender
 * then copies the results into the fields the drawing code reads, so the copy has to follow the
 * fit. RenderShadowMap draws a record's map by overriding the materials with a caster technique.
 * The techniques learn what to keep from shared state: the caster scope count, the caster mode and
 * the record being drawn. SetShadowItemValues hands the finished map and its matrix to the items
 * that receive the shadow.
 */
#include "EngineExtensions/Lights/shadow_maps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineExtensions/AntiAliasing/dithering_technique.h"
#include "EngineExtensions/Blur/blur.h"
#include "EngineExtensions/Blur/copy_shader.h"
#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/part_geometry.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "EngineExtensions/RenderTarget/render_target_pool.h"
#include "render/engine/bitmap.h"
#include "render/engine/device_buffers.h"
#include "render/engine/draw_list.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "render/engine/material.h"
#include "render/engine/render_instance.h"
#include "platform/log.h"
#include "render/gpu/gpu_types.h"
#include "scene/camera/cameras.h"
#include "scene/instances/sarvel_light.h"

using namespace SarvelEngine;

// Which casters the current map takes: 0 all of them, 1 only the moving ones, 2 only the still
// ones. RenderShadowMap puts it back to 0 after each draw, and CasterModeTakes is where it is
// read.
int32_t g_nShadowCasterMode = 0;
// Filled by AcquireShadowMaskTargets and emptied by ReleaseShadowMaskTargets; between a release
// and the next acquire all its pointers are null.
SShadowMaskTargets g_ShadowMaskTargets;
// Owned here: CreateSharedShadowTargets replaces it and DropSharedShadowTargets deletes it.
// Records that took the cache hold the same pointer without owning it.
SStaticShadowCache* g_pStaticShadowCache = nullptr;

namespace
{
// A count rather than a flag, so that a scope opened inside another does not end the outer one
// when it closes.
int32_t s_nCasterScopes = 0;
// Drawing thread: the record of the map being drawn.
int32_t s_nDrawnShadowLight = -1;
}

// A record number while its map is drawn and -1 otherwise. The render methods reset it right after
// DrawCasters, since a value left behind would make IsSkippedByDrawnShadowLight drop items from a
// later map.
void SetDrawnShadowLight(int32_t p_nRecord)
{
    s_nDrawnShadowLight = p_nRecord;
}

CShadowCasterScope::CShadowCasterScope()
{
    ++s_nCasterScopes;
}

CShadowCasterScope::~CShadowCasterScope()
{
    --s_nCasterScopes;
}

bool IsDrawingShadowCasters()
{
    return s_nCasterScopes > 0;
}

namespace
{
constexpr int32_t kShadowFormat = 2;
constexpr int32_t kShadowDepthFormat = 22;
// Shadow views are numbered upwards from here, and PrepareShadowViews restarts the count at this
// number on each call.
constexpr int32_t kFirstShadowView = 20;
constexpr int32_t kCastShadow = 13;
constexpr int32_t kShadowType = 61;
constexpr int32_t kShadowDirection = 51;
constexpr int32_t kShadowNear = 52;
constexpr int32_t kShadowFar = 54;
constexpr int32_t kShadowDeltaPos = 58;
constexpr int32_t kShadowPosition = 50;
constexpr int32_t kShadowMatrix = 56;
constexpr int32_t kShadowMap = 28;
constexpr int32_t kShadowMapCache = 30;

// Read only while the shared targets are being created, so a later change has no effect on maps
// that already exist.
int32_t s_nMapSize = 1024;
bool s_bCreated = false;
SPooledRenderTarget* s_apColorTable[4] = {};
SPooledRenderTarget* s_apDepthTable[4] = {};
SPooledRenderTarget* s_pStaticCacheTarget = nullptr;
int32_t s_nNextView = kFirstShadowView;

SVertexShaderSlot s_VertexShadow("Shadow");
SVertexShaderSlot s_VertexNoSkin("ShadowAlphatestNoSkin");
SVertexShaderSlot s_VertexLeaf("ShadowLeafAlphatest");
SPixelShaderSlot s_PixelShadow("Shadow");
SPixelShaderSlot s_PixelAlphatest("ShadowAlphatest");
SVertexShaderSlot s_VertexParaboloid("ShadowParaboloid");
SPixelShaderSlot s_PixelParaboloid("ShadowParaboloid");
SVertexShaderSlot s_VertexParaboloidAlphatest("ShadowParaboloidAlphatest");
SPixelShaderSlot s_PixelParaboloidAlphatest("ShadowParaboloidAlphatest");

// The debug counters of the shadowed lights: the frame they count and the
// count of the frame before, printed at the first call of the next frame.
struct SFrameCount
{
    // Starts at -1 so that a first call on frame 0 is still seen as a new frame.
    int32_t m_nFrame = -1;
    int32_t m_nCount = 0;
    // Counts one call; true at a frame's first, with the previous frame's total.
    bool Count(int32_t* p_pPrevious)
    {
        // With three calls in frame 7, the first call in frame 8 returns true and hands out 3,
        // then restarts the count at 1. The very first call of all returns true with 0. On a later
        // call of the same frame the output is left untouched.
        const int32_t nFrame = GetEngineFrameCounter();
        const bool bFirst = nFrame != m_nFrame;
        if (bFirst)
        {
            *p_pPrevious = m_nCount;
            m_nFrame = nFrame;
            m_nCount = 0;
        }
        ++m_nCount;
        return bFirst;
    }
};
SFrameCount s_DynamicLights, s_BlurredLights;

SPooledRenderTarget* Add(int32_t p_nWidth, int32_t p_nHeight, int32_t p_nFormat, bool p_bReserved)
{
    SRenderTargetRequest Request;
    Request.m_nWidth = p_nWidth;
    Request.m_nHeight = p_nHeight;
    Request.m_nFormat = p_nFormat;
    Request.m_bReserved = p_bReserved;
    // Depth surfaces are made as such, without the colour target flag.
    Request.m_bRenderTarget = p_nFormat != kShadowDepthFormat;
    return g_pRenderTargetPool->AddPooledRenderTarget(Request);
}

// Null when the record's light can't be found; the callers test for it before they read the light.
CSarvelBaseLight* LightOf(const SShadowLight& p_Record)
{
    return GetGameLight(p_Record.m_nLight);
}

SVector3 V3(const float* p)
{
    return SVector3{p[0], p[1], p[2]};
}

// Column-vector orthographic projection: the box centred on the view axis,
// depth 0 at near and 1 at far.
void BuildOrthographicMatrix(SMatrix44* p_pOut, float p_fWidth, float p_fHeight, float p_fNear, float p_fFar)
{
    // With near 10 and far 5010 the third row is z / 5000 - 10 / 5000, so view depth 10 gives 0
    // and 5010 gives 1. The lower bound of 1e-3 on the sizes keeps a flat box from dividing by
    // zero; near and far have no such guard and must differ.
    std::memset(p_pOut, 0, sizeof(*p_pOut));
    p_pOut->m_af[0][0] = 2.0f / std::max(p_fWidth, 1e-3f);
    p_pOut->m_af[1][1] = 2.0f / std::max(p_fHeight, 1e-3f);
    p_pOut->m_af[2][2] = 1.0f / (p_fFar - p_fNear);
    p_pOut->m_af[2][3] = -p_fNear / (p_fFar - p_fNear);
    p_pOut->m_af[3][3] = 1.0f;
}

void Transform(const SMatrix44& M, const float p[4], float out[4])
{
    for (int r = 0; r < 4; ++r)
        out[r] = M.m_af[r][0] * p[0] + M.m_af[r][1] * p[1] + M.m_af[r][2] * p[2] + M.m_af[r][3] * p[3];
}

// The world point under a corner of the camera's screen (ndc x, y) at a view distance.
void UnprojectCorner(float p_fX, float p_fY, float p_fDistance, float p_afOut[4])
{
    // The engine hands out row-vector forms here: clip = p P.
    const SMatrix44* P = GetProjection();
    // The depth the camera's projection gives a point at this view distance. With row vectors the
    // z input multiplies row 2 and the translation sits in row 3, hence the index order.
    const float w = P->m_af[2][3] * p_fDistance + P->m_af[3][3];
    const float z = w != 0.0f ? (P->m_af[2][2] * p_fDistance + P->m_af[3][2]) / w : 0.0f;
    const float ndc[4] = {p_fX, p_fY, z, 1.0f};
    SMatrix44 Inverse;
    // The inverse is also in row-vector form, while Transform expects columns, so a transposed
    // copy is used and the engine's own matrix stays unchanged.
    CopyMatrix44(&Inverse, GetInverseViewProjection());
    TransposeMatrix44(&Inverse);
    float out[4];
    Transform(Inverse, ndc, out);
    // The divide by w turns the result back into a world point. A w of zero leaves the values
    // undivided instead of producing infinities.
    for (int k = 0; k < 3; ++k)
        p_afOut[k] = out[3] != 0.0f ? out[k] / out[3] : out[k];
    p_afOut[3] = 1.0f;
}

void DrawCasters()
{
    if (g_pDrawList == nullptr)
        return;
    // Must live across both Draw calls: the caster techniques decline every item while no scope is
    // open.
    const CShadowCasterScope Casters;
    g_pDrawList->Draw(e_DrawLayer_1 | e_DrawLayer_2, 0, 0);
    g_pDrawList->Draw(e_DrawLayer_Indexed, (1u << 1) | (1u << 4), 0);
}

// The view mask of a shadow view: its own bit (no bit past view 31) and the
// camera's view, since instances are culled against the views that their
// draw flags name and most only name the camera's.
uint32_t ShadowViewMask(int32_t p_nView)
{
    uint32_t n = 1u;
    if (p_nView >= 0 && p_nView < kEngineViewCount)
        n |= 1u << p_nView;
    return n;
}

// As the material override this is the whole chain, with no further technique behind it, so a
// declined item is turned into one without a pass.
int32_t ShadowChain(STechniqueContext* p_pContext)
{
    const int32_t n = ShadowTechnique(p_pContext);
    return n == e_Technique_Decline ? e_Technique_NoPass : n;
}

// Whether the caster mode of the map being drawn keeps this item.
bool CasterModeTakes(const STechniqueContext* p_pContext)
{
    // Mode 0 returns before the item is looked at. The still and the moving test are exact
    // opposites, so a caster lands either in the cache or in the record's own map, not in both.
    if (g_nShadowCasterMode == 0)
        return true;
    const bool bMoving = IsMovingCaster(p_pContext);
    return g_nShadowCasterMode == 1 ? bMoving : !bMoving;
}

// An up vector for a view along a direction: the one given unless (nearly)
// parallel to it, else the first axis that is not.
SVector3 UpFor(const SVector3& p_Direction, const SVector3& p_Up)
{
    // Tried in order, so the caller's vector wins whenever it is usable. For a direction of (0,
    // -1, 0) and an up of (0, 1, 0) the cross product is zero and the x axis is taken instead.
    const SVector3 aCandidates[3] = {p_Up, SVector3{1.0f, 0.0f, 0.0f}, SVector3{0.0f, 0.0f, 1.0f}};
    const float fLength = std::sqrt(p_Direction.x * p_Direction.x + p_Direction.y * p_Direction.y +
                                    p_Direction.z * p_Direction.z);
    for (const SVector3& U : aCandidates)
    {
        const float cx = p_Direction.y * U.z - p_Direction.z * U.y, cy = p_Direction.z * U.x - p_Direction.x * U.z,
                    cz = p_Direction.x * U.y - p_Direction.y * U.x;
        const float fUp = std::sqrt(U.x * U.x + U.y * U.y + U.z * U.z);
        // The cross product's length is both lengths times the sine of the angle, so the limit is
        // relative and neither vector has to be normalised. The comparison is strict, so a zero
        // direction rejects all candidates and falls through to the y axis.
        if (std::sqrt(cx * cx + cy * cy + cz * cz) > 1e-3f * fLength * fUp)
            return U;
    }
    return SVector3{0.0f, 1.0f, 0.0f};
}

// Reads the engine's current view and projection, so it must be called after both have been set
// for this map. The stored matrix is what SetShadowItemValues later gives to the receiving items.
void StoreShaderMatrix(SShadowLight& p_Record, int32_t p_nSlot)
{
    CopyMatrix44(&p_Record.m_aShaderMatrices[p_nSlot], GetViewProjectionColumns());
}

// SetView and SetProjection take the row-vector forms of our column matrices.
void SetColumnView(const SMatrix44& p_View)
{
    SMatrix44 Rows;
    CopyMatrix44(&Rows, &p_View);
    TransposeMatrix44(&Rows);
    SetView(&Rows);
}

void SetColumnProjection(const SMatrix44& p_Projection)
{
    SMatrix44 Rows;
    CopyMatrix44(&Rows, &p_Projection);
    TransposeMatrix44(&Rows);
    SetProjection(&Rows);
}

// The viewport takes its size from the colour target alone, so the depth surface passed along has
// to match it. Slots 1 to 3 are detached because a pass that was drawing before may still have
// targets bound there.
void BeginMap(SPooledRenderTarget* p_pColor, SPooledRenderTarget* p_pDepth)
{
    SetBitmapDepthStencil(p_pDepth->m_nBitmap);
    SetEngineViewport(0, 0, p_pColor->m_nWidth, p_pColor->m_nHeight);
    SetBitmapRenderTarget(p_pColor->m_nBitmap, 0, 0, -1);
    for (uint32_t i = 1; i < 4; ++i)
        SetBitmapRenderTarget(-1, i, 0, -1);
    ClearRenderTarget(3, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0);
}
} // namespace

// Zero and negative sizes fall back to 1024.
void SetShadowMapSize(int32_t p_nSize)
{
    s_nMapSize = p_nSize > 0 ? p_nSize : 1024;
}

int32_t GetShadowMapSize()
{
    return s_nMapSize;
}

void CreateSharedShadowTargets()
{
    // While there is no pool the created flag stays false, so a later call can still do the work.
    // Once it is set, further calls change nothing until DropSharedShadowTargets clears it.
    if (s_bCreated || g_pRenderTargetPool == nullptr)
        return;
    s_bCreated = true;
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    // These three free targets serve the mask, the scratch and the blurred copy.
    // AcquireShadowMaskTargets searches by size and format, so its 0.6 computation has to truncate
    // exactly as here: 1920 by 1080 gives 1152 by 648 in both places.
    Add(w, h, kShadowFormat, false);
    Add(int32_t(float(w) * 0.6f), int32_t(float(h) * 0.6f), kShadowFormat, false);
    Add(int32_t(float(w) * 0.6f), int32_t(float(h) * 0.6f), kShadowFormat, false);
    for (int k = 0; k < 3; ++k)
        s_apColorTable[k] = Add(s_nMapSize, s_nMapSize, kShadowFormat, true);
    // The last entry is always 512 wide, the same as the static cache's target. Entries 0 to 2
    // follow the map size, so at the default of 1024 only a record using entry 3 can take the
    // cache.
    s_apColorTable[3] = Add(512, 512, kShadowFormat, true);
    // The static cache's target: added free, then taken at once.
    Add(512, 512, kShadowFormat, false);
    s_pStaticCacheTarget = g_pRenderTargetPool->FindFreeRenderTarget(512, 512, kShadowFormat);
    delete g_pStaticShadowCache;
    g_pStaticShadowCache = new SStaticShadowCache();
    g_pStaticShadowCache->m_pTarget = s_pStaticCacheTarget;
    for (int k = 0; k < 3; ++k)
        s_apDepthTable[k] = Add(s_nMapSize, s_nMapSize, kShadowDepthFormat, true);
    s_apDepthTable[3] = Add(512, 512, kShadowDepthFormat, true);
}

bool AreSharedShadowTargetsCreated()
{
    return s_bCreated;
}

void DropSharedShadowTargets()
{
    // Only forgets the pointers and deletes the cache object; no target is handed back to the pool
    // here. Clearing the flag lets the next SetShadowTargets create everything again.
    s_bCreated = false;
    for (int k = 0; k < 4; ++k)
        s_apColorTable[k] = s_apDepthTable[k] = nullptr;
    s_pStaticCacheTarget = nullptr;
    delete g_pStaticShadowCache;
    g_pStaticShadowCache = nullptr;
    g_ShadowMaskTargets = SShadowMaskTargets();
}

SPooledRenderTarget* GetShadowColorTable(int32_t p_nEntry)
{
    // An entry outside 0 to 3, including the -1 that means no entry, gives null.
    return p_nEntry >= 0 && p_nEntry < 4 ? s_apColorTable[p_nEntry] : nullptr;
}

SPooledRenderTarget* GetShadowDepthTable(int32_t p_nEntry)
{
    return p_nEntry >= 0 && p_nEntry < 4 ? s_apDepthTable[p_nEntry] : nullptr;
}

float ShadowSplitDepth(float p_fDistance)
{
    // The depth a perspective projection with near 10 and far 15000 gives a view distance: 15000 /
    // 14990 is far / (far - near), and 10.006671 is that times near. Distance 10 gives 0, 300
    // gives about 0.967 and 15000 gives 1. The distance must not be zero.
    return (15000.0f * p_fDistance / 14990.0f - 10.006671f) / p_fDistance;
}

// --- records ---------------------------------------------------------------

void SShadowLight::SetShadowTargets(int32_t p_nK0, int32_t p_nK1, int32_t p_nK2, int32_t p_nK3)
{
    // Has to come first, since the table entries read below are null until the shared targets
    // exist.
    CreateSharedShadowTargets();
    m_apColorTargets[0] = GetShadowColorTable(p_nK0);
    m_apDepthTargets[0] = GetShadowDepthTable(p_nK0);
    // The entry numbers are kept even when the table gave null, so TakePendingShadowTargets can
    // repeat the call later.
    m_anTableEntries[0] = p_nK0;
    const int32_t an[3] = {p_nK1, p_nK2, p_nK3};
    // For these three, -1 means leave the slot alone: a target assigned earlier stays in place.
    for (int k = 0; k < 3; ++k)
        if (an[k] != -1)
        {
            m_apColorTargets[k + 1] = GetShadowColorTable(an[k]);
            m_apDepthTargets[k + 1] = GetShadowDepthTable(an[k]);
            m_anTableEntries[k + 1] = an[k];
        }
    if (m_apDepthTargets[0] != nullptr)
    {
        m_nWidth = m_apDepthTargets[0]->m_nWidth;
        m_nHeight = m_apDepthTargets[0]->m_nHeight;
    }
}

void SShadowLight::TakePendingShadowTargets()
{
    // A null target beside a valid entry number means an earlier SetShadowTargets found no targets
    // to take. Once the first slot is filled this does nothing.
    if (m_apDepthTargets[0] == nullptr && m_anTableEntries[0] != -1)
        SetShadowTargets(m_anTableEntries[0], m_anTableEntries[1], m_anTableEntries[2], m_anTableEntries[3]);
}

void SShadowLight::SetShadowStrength(float p_fStrength)
{
    // A value outside 0 to 1 is ignored rather than clamped, so 1.2 keeps the former strength. A
    // NaN fails both comparisons and is ignored too.
    if (p_fStrength >= 0.0f && p_fStrength <= 1.0f)
        m_fStrength = p_fStrength;
}

// Fits one cascade's box around the slice of the camera's view between two distances. The eight
// corners of the slice go to world space and then into a view along the light, and the box is
// centred on their extents. The results go to the record's working fields, which drawing sees only
// after CopyForRender.
void SShadowLight::FitCascade(float p_fNear, float p_fFar, int32_t p_nCascade)
{
    CSarvelBaseLight* pLight = LightOf(*this);
    if (pLight == nullptr || pLight->m_nType != kLightTypeDirectional || p_nCascade < 0 || p_nCascade > 3)
        return;
    const int k = p_nCascade;
    m_afSplit[k] = p_fFar;
    // Points 0 to 3 are the corners at the near distance and 4 to 7 the same corners at the far
    // distance.
    static const float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    float aafPoints[8][4];
    for (int c = 0; c < 4; ++c)
    {
        // The player's camera when it has a view; else (tools, tests) the
        // engine's matrices, which on the main thread of the game may hold
        // another pass's projection.
        const float x = (kCorners[c][0] + 1.0f) * 320.0f, y = (1.0f - kCorners[c][1]) * 240.0f;
        SVector3 Near, Far;
        if (UnprojectScreenPoint(0, x, y, p_fNear, &Near) && UnprojectScreenPoint(0, x, y, p_fFar, &Far))
        {
            for (int d = 0; d < 2; ++d)
            {
                const SVector3& V = d == 0 ? Near : Far;
                float* pOut = aafPoints[4 * d + c];
                pOut[0] = V.x;
                pOut[1] = V.y;
                pOut[2] = V.z;
                pOut[3] = 1.0f;
            }
            continue;
        }
        UnprojectCorner(kCorners[c][0], kCorners[c][1], p_fNear, aafPoints[c]);
        UnprojectCorner(kCorners[c][0], kCorners[c][1], p_fFar, aafPoints[4 + c]);
    }
    // A camera without a usable projection leaves the cascade as it was.
    for (const float* p : aafPoints)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return;
    float afDirection[4] = {pLight->m_afDirection[0], pLight->m_afDirection[1], pLight->m_afDirection[2], 0.0f};
    NormalizeVec3(afDirection);
    float* pEye = m_aafEye[k];
    // Steps 5000 units back against the light, so the first corner lies at view depth 5000. With
    // the near plane at 10, casters up to 4990 units in front of that corner still fall inside the
    // box.
    for (int i = 0; i < 3; ++i)
        pEye[i] = aafPoints[0][i] - 5000.0f * afDirection[i];
    pEye[3] = 1.0f;
    SMatrix44& View = m_aView[k];
    BuildLookAtMatrix(&View, V3(pEye), V3(aafPoints[0]), SVector3{1.0f, 0.0f, 0.0f});
    // The starting values lie far beyond real coordinates, so the first point replaces them. No
    // smallest depth is kept, because the near plane is fixed at 10 rather than fitted.
    float fMinX = 1e30f, fMaxX = -1e30f, fMinY = 1e30f, fMaxY = -1e30f, fMaxZ = -1e30f;
    for (const float* p : aafPoints)
    {
        float v[4];
        Transform(View, p, v);
        fMinX = std::min(fMinX, v[0]);
        fMaxX = std::max(fMaxX, v[0]);
        fMinY = std::min(fMinY, v[1]);
        fMaxY = std::max(fMaxY, v[1]);
        fMaxZ = std::max(fMaxZ, v[2]);
    }
    // If the corners span x from -100 to 300, the centre is 100; after the shift they span -200 to
    // 200, and a width of 400 maps that to exactly -1 to 1.
    const float cx = 0.5f * (fMinX + fMaxX), cy = 0.5f * (fMinY + fMaxY);
    // The eye moves along the view's own x and y axes, which are its first two rows. The
    // translation is reduced by the same amounts below, so eye and matrix keep describing the same
    // view.
    for (int i = 0; i < 3; ++i)
        pEye[i] += cx * View.m_af[0][i] + cy * View.m_af[1][i];
    View.m_af[0][3] -= cx;
    View.m_af[1][3] -= cy;
    BuildOrthographicMatrix(&m_aProjection[k], fMaxX - fMinX, fMaxY - fMinY, 10.0f, fMaxZ);
    m_afNear[k] = 10.0f;
    m_afFar[k] = fMaxZ;
    MultiplyMatrix44(&m_aViewProjection[k], &m_aProjection[k], &View);
}

// Claims this frame's view numbers for the record and sets up the engine views its casters are
// culled against. The number is taken only after all the early returns, so a record that is left
// out uses none.
void SShadowLight::PrepareViews(int32_t* p_pNextView)
{
    CSarvelBaseLight* pLight = LightOf(*this);
    if (m_apDepthTargets[0] == nullptr || pLight == nullptr || pLight->GetIntensity() == 0.0f)
        return;
    const int32_t nFrame = GetEngineFrameCounter();
    // Leaves out a record without a cache that has not been drawn lately. At frame 100 one last
    // drawn at 97 is skipped, while one drawn at 98 still counts.
    if (!m_bUpdateEveryFrame && m_nLastDrawnFrame < nFrame - 2 && m_pStaticCache == nullptr)
        return;
    // This is the strength last copied for drawing, so a change made with SetShadowStrength is
    // felt here only after the next CopyForRender. That copy does not depend on the strength, so a
    // light raised from zero comes back.
    if (m_fRenderStrength <= 0.0f)
        return;
    m_nEngineView = (*p_pNextView)++;
    if (pLight->m_nType == 3)
        SetEngineViewSphere(m_nEngineView, pLight->m_afPosition, pLight->m_fRange1);
    else if (pLight->m_nType == kLightTypeDirectional && m_bCascades)
    {
        static const float kRanges[3][2] = {{20.0f, 300.0f}, {300.0f, 1100.0f}, {1100.0f, 3300.0f}};
        for (int k = 0; k < 3; ++k)
        {
            // The three cascades take consecutive numbers, which RenderCascades relies on when it
            // adds k to the record's view. A first light starting at 20 uses 20, 21 and 22, and
            // the next one gets 23.
            const int32_t nView = k == 0 ? m_nEngineView : (*p_pNextView)++;
            FitCascade(kRanges[k][0], kRanges[k][1], k);
            // Past the last engine view the cascade is still fitted and its number still counted;
            // just the view setup is dropped, as ShadowViewMask drops the bit.
            if (nView < kEngineViewCount)
                SetEngineViewMatrix(nView, &m_aViewProjection[k]);
        }
    }
}

// Gives the drawing code its own copies, so that fitting the next frame's cascades doesn't change
// matrices still in use. If the light can't be found the direction keeps its former value, while
// everything else is taken over.
void SShadowLight::CopyForRender()
{
    std::memcpy(m_aRenderView, m_aView, sizeof(m_aView));
    std::memcpy(m_aRenderProjection, m_aProjection, sizeof(m_aProjection));
    std::memcpy(m_afRenderNear, m_afNear, sizeof(m_afNear));
    std::memcpy(m_afRenderFar, m_afFar, sizeof(m_afFar));
    std::memcpy(m_aafRenderEye, m_aafEye, sizeof(m_aafEye));
    std::memcpy(m_afRenderSplit, m_afSplit, sizeof(m_afSplit));
    if (CSarvelBaseLight* pLight = LightOf(*this))
        std::memcpy(m_afRenderDirection, pLight->m_afDirection, sizeof(m_afRenderDirection));
    m_fRenderStrength = m_fStrength;
}

void SShadowLight::GetCascadeEye(float p_afOut[4], int32_t p_nCascade) const
{
    // A cascade number outside 0 to 3 takes the nearest valid eye.
    std::memcpy(p_afOut, m_aafRenderEye[std::clamp(p_nCascade, 0, 3)], 4 * sizeof(float));
}

void SShadowLight::RenderCascades()
{
    // Copied by value rather than kept as pointers, because the loop replaces the current view and
    // projection for each cascade.
    const SMatrix44 SavedView = *GetView(), SavedProjection = *GetProjection();
    const uint32_t nSavedMask = GetEngineViewMask();
    PushRenderState();
    SetMaterialRenderOverride(&ShadowChain);
    SetRenderFlags(0x1017);
    SetCullMode(Gpu::e_Cull_None);
    // Cascades don't use the static cache, so each map takes moving and still casters alike.
    g_nShadowCasterMode = 0;
    for (int k = 0; k < 3; ++k)
    {
        if (m_apColorTargets[k] == nullptr || m_apDepthTargets[k] == nullptr)
            continue;
        float afNear = m_afRenderNear[k], afFar = m_afRenderFar[k];
        // Set globally because the casters share them: SetCasterPixelConstants reads these
        // semantics back for each item that is drawn.
        SetGlobalSemanticValue(GameSemantic(kShadowDirection), m_afRenderDirection);
        SetGlobalSemanticValue(GameSemantic(kShadowNear), &afNear);
        SetGlobalSemanticValue(GameSemantic(kShadowFar), &afFar);
        SetColumnView(m_aRenderView[k]);
        SetColumnProjection(m_aRenderProjection[k]);
        // Here, since the current matrices now belong to cascade k and the next turn of the loop
        // replaces them.
        StoreShaderMatrix(*this, k);
        BeginMap(m_apColorTargets[k], m_apDepthTargets[k]);
        SetEngineViewMask(ShadowViewMask(m_nEngineView + k));
        SetDrawnShadowLight(m_nLight);
        DrawCasters();
        SetDrawnShadowLight(-1);
    }
    m_nLastDrawnFrame = GetEngineFrameCounter();
    SetBitmapDepthStencil(-1);
    SetMaterialRenderOverride(nullptr);
    SetEngineViewMask(nSavedMask);
    // The saved matrices are already in the engine's row-vector form, so they go back directly and
    // not through SetColumnView, which would transpose them.
    SetView(&SavedView);
    SetProjection(&SavedProjection);
    PopRenderState();
}

void SShadowLight::RenderShadowMap()
{
    if (m_apDepthTargets[0] == nullptr || m_apColorTargets[0] == nullptr || !m_bShadowsEnabled)
        return;
    CSarvelBaseLight* pLight = LightOf(*this);
    if (pLight == nullptr)
        return;
    if (pLight->m_nType == kLightTypeDirectional && m_bCascades)
    {
        RenderCascades();
        return;
    }
    // One map from the light: a paraboloid looking down for a point light,
    // the light's cone for a spot, straight along the direction otherwise.
    const SMatrix44 SavedView = *GetView(), SavedProjection = *GetProjection();
    const bool bPoint = pLight->m_nType == 3;
    SVector3 Eye = V3(pLight->m_afPosition), Target, Up{1.0f, 0.0f, 0.0f};
    SMatrix44 View, Projection;
    // Stays the identity for a point light, whose projection is left to the paraboloid shaders,
    // and for a light that is neither point nor spot.
    SetIdentityMatrix44(&Projection);
    if (bPoint)
        Target = SVector3{Eye.x, Eye.y - 1.0f, Eye.z};
    else
    {
        const SVector3 Direction = V3(pLight->m_afDirection);
        Target = SVector3{Eye.x + Direction.x, Eye.y + Direction.y, Eye.z + Direction.z};
        // The camera's third row as up; a light looking along it takes
        // another axis, as the view would have no sideways axis.
        Up = UpFor(Direction, SVector3{SavedView.m_af[2][0], SavedView.m_af[2][1], SavedView.m_af[2][2]});
        if (pLight->m_nType == 5 || pLight->m_nType == 6)
        {
            // Type 5 gets a view angle 1.3 times its spot value, so 1.0 becomes 1.3, while type 6
            // uses the value as it is. Depth runs from 1 to the light's range, the same pair given
            // below as the near and far semantics.
            BuildPerspectiveMatrix(&Projection, pLight->m_fSpotValue1 * (pLight->m_nType == 5 ? 1.3f : 1.0f),
                                   1.0f, pLight->m_fRange1);
            // Not mirrored in x, so that casters keep their facing.
            Projection.m_af[0][0] = -Projection.m_af[0][0];
            // To column form like the other matrices here, since SetColumnProjection transposes
            // again on the way to the engine.
            TransposeMatrix44(&Projection);
        }
    }
    BuildLookAtMatrix(&View, Eye, Target, Up);
    const uint32_t nSavedMask = GetEngineViewMask();
    PushRenderState();
    float fOne = 1.0f, fRange = pLight->m_fRange1;
    SetGlobalSemanticValue(GameSemantic(kShadowDirection), pLight->m_afDirection);
    SetGlobalSemanticValue(GameSemantic(kShadowNear), &fOne);
    SetGlobalSemanticValue(GameSemantic(kShadowFar), &fRange);
    SetColumnView(View);
    SetColumnProjection(Projection);
    StoreShaderMatrix(*this, 0);
    SetMaterialRenderOverride(bPoint ? &ShadowParaboloidChain : &ShadowChain);
    // Drawn from inside a light's passes, whose states the cache may hold
    // apart from the device: every flag is set again.
    SetRenderFlags(0);
    SetRenderFlags(0x1017);
    SetCullMode(Gpu::e_Cull_None);

    // The static cache: taken when free by a record whose map has its size;
    // a record of another size never uses it.
    SStaticShadowCache* pCache = g_pStaticShadowCache;
    if (m_pStaticCache == nullptr && !m_bUpdateEveryFrame && pCache != nullptr && pCache->m_pTarget != nullptr)
    {
        // The still casters are drawn into the cache's target with this record's depth surface, so
        // the sizes have to agree. The flag stays set afterwards, so the record doesn't ask again.
        if (m_apColorTargets[0]->m_nWidth != pCache->m_pTarget->m_nWidth)
            m_bUpdateEveryFrame = true;
        else if (!pCache->m_bInUse)
        {
            pCache->m_bInUse = true;
            m_pStaticCache = pCache;
            // Equal frame numbers are what selects the cache drawing below, so both restart at
            // zero.
            m_nLastDrawnFrame = 0;
            m_nCacheFrame = 0;
        }
    }
    int32_t nPrevious = 0;
    // The count is only reached for records without a cache, because the null test comes first; a
    // cached light is not counted as dynamic.
    if (m_pStaticCache == nullptr && s_DynamicLights.Count(&nPrevious))
        AddDebugText("Nb Shadow Lights dynamiques %d", nPrevious);

    const int32_t nFrame = GetEngineFrameCounter();
    const bool bCached = m_pStaticCache != nullptr && !m_bUpdateEveryFrame;
    // Taken at frame 100, the record has 0 in both fields and fills the cache, after which both
    // hold 100. At frame 101 they are still equal, so the cache is drawn again, but only the last
    // drawn frame moves on to 101. From frame 102 they differ, and only the moving casters are
    // drawn.
    if (bCached && m_nLastDrawnFrame == m_nCacheFrame)
    {
        // The still casters into the cache (its first two frames). The own
        // map is not drawn on these frames: cleared, so that it holds no
        // other light's shadows meanwhile.
        BeginMap(m_apColorTargets[0], m_apDepthTargets[0]);
        BeginMap(m_pStaticCache->m_pTarget, m_apDepthTargets[0]);
        g_nShadowCasterMode = 2;
        // Set once only. If it followed each frame, the two numbers would stay equal and the
        // moving casters would never get their turn.
        if (m_nCacheFrame == 0)
            m_nCacheFrame = nFrame;
    }
    else
    {
        // The record's own map: the moving casters beside a cache, else all.
        BeginMap(m_apColorTargets[0], m_apDepthTargets[0]);
        g_nShadowCasterMode = bCached ? 1 : 0;
    }
    const uint32_t nMask = GetEngineViewMask();
    SetEngineViewMask(ShadowViewMask(m_nEngineView));
    SetDrawnShadowLight(m_nLight);
    DrawCasters();
    SetDrawnShadowLight(-1);
    SetEngineViewMask(nMask);
    g_nShadowCasterMode = 0;
    // Read again by the cache test on the next draw and by PrepareViews, which drops records that
    // have not been drawn for some frames.
    m_nLastDrawnFrame = nFrame;
    SetBitmapDepthStencil(-1);
    SetMaterialRenderOverride(nullptr);
    SetEngineViewMask(nSavedMask);
    SetView(&SavedView);
    SetProjection(&SavedProjection);
    PopRenderState();
}

// Tells a receiving item how the map was drawn, so that its shader can repeat the projection. The
// values must match those used for drawing, which is why a directional light uses the copied
// fields of its first cascade. It belongs after RenderShadowMap, which stores the matrix.
void SShadowLight::SetShadowItemValues(STechniqueContext* p_pContext) const
{
    SSemanticSource* pItem = GetTechniqueItem(p_pContext);
    CSarvelBaseLight* pLight = LightOf(*this);
    if (pItem == nullptr || pLight == nullptr)
        return;
    float afEye[4], afDirection[4], fNear, fFar;
    if (pLight->m_nType == kLightTypeDirectional)
    {
        std::memcpy(afEye, m_aafRenderEye[0], sizeof(afEye));
        std::memcpy(afDirection, m_afRenderDirection, sizeof(afDirection));
        fNear = m_afRenderNear[0];
        fFar = m_afRenderFar[0];
    }
    else
    {
        // Point and spot maps are drawn from the light itself.
        std::memcpy(afEye, pLight->m_afPosition, sizeof(afEye));
        // Makes the position a point, whatever the light holds in its fourth component.
        afEye[3] = 1.0f;
        std::memcpy(afDirection, pLight->m_afDirection, sizeof(afDirection));
        fNear = 1.0f;
        fFar = pLight->m_fRange1;
    }
    SetRenderItemSemanticValue(GameSemantic(kShadowPosition), pItem, afEye);
    SetRenderItemSemanticValue(GameSemantic(kShadowDirection), pItem, afDirection);
    SetRenderItemSemanticValue(GameSemantic(kShadowNear), pItem, &fNear);
    SetRenderItemSemanticValue(GameSemantic(kShadowFar), pItem, &fFar);
    if (m_apColorTargets[0] != nullptr)
        SetRenderItemSemanticValue(GameSemantic(kShadowMap), pItem, &m_apColorTargets[0]->m_nBitmap);
    // Set only for a record that holds the cache; its still casters are in that second map and its
    // moving ones in its own.
    if (m_pStaticCache != nullptr && m_pStaticCache->m_pTarget != nullptr)
        SetRenderItemSemanticValue(GameSemantic(kShadowMapCache), pItem, &m_pStaticCache->m_pTarget->m_nBitmap);
    SetRenderItemSemanticValue(GameSemantic(kShadowMatrix), pItem, &m_aShaderMatrices[0]);
}

void PrepareShadowViews()
{
    LightsManager* M = g_pLightsManager;
    // Reset before the null test, so that the count starts afresh even without a lights manager.
    s_nNextView = kFirstShadowView;
    if (M == nullptr)
        return;
    for (SShadowLight& Record : M->GetReachedShadowLights())
        if (Record.m_apDepthTargets[0] != nullptr)
            Record.PrepareViews(&s_nNextView);
}

void CopyShadowLightsForRender()
{
    LightsManager* M = g_pLightsManager;
    if (M == nullptr)
        return;
    for (SShadowLight& Record : M->GetReachedShadowLights())
    {
        CSarvelBaseLight* pLight = LightOf(Record);
        // The same target and intensity conditions as in PrepareViews: a light that is switched
        // off keeps its old copies.
        if (Record.m_apDepthTargets[0] != nullptr && pLight != nullptr && pLight->GetIntensity() != 0.0f)
            Record.CopyForRender();
    }
}

// --- mask temporaries --------------------------------------------------------

void AcquireShadowMaskTargets()
{
    if (g_pRenderTargetPool == nullptr)
        return;
    const int32_t w = GetBackBufferWidth(), h = GetBackBufferHeight();
    SShadowMaskTargets& T = g_ShadowMaskTargets;
    // Any of the three searches may come back empty; BlurShadowMask and GetBlurredShadowMask test
    // for that.
    T.m_pMask = g_pRenderTargetPool->FindFreeRenderTarget(w, h, kShadowFormat);
    const int32_t sw = int32_t(float(w) * 0.6f), sh = int32_t(float(h) * 0.6f);
    T.m_pScratch = g_pRenderTargetPool->FindFreeRenderTarget(sw, sh, kShadowFormat);
    T.m_pBlurred = g_pRenderTargetPool->FindFreeRenderTarget(sw, sh, kShadowFormat);
}

void ReleaseShadowMaskTargets()
{
    SShadowMaskTargets& T = g_ShadowMaskTargets;
    ReleasePooledRenderTarget(T.m_pMask);
    ReleasePooledRenderTarget(T.m_pBlurred);
    ReleasePooledRenderTarget(T.m_pScratch);
    // Clears the pointers so that targets already given back are neither used nor released a
    // second time.
    T = SShadowMaskTargets();
}

void BlurShadowMask()
{
    int32_t nPrevious = 0;
    // Counted before the targets are tested, so the debug figure includes calls that had nothing
    // to blur.
    if (s_BlurredLights.Count(&nPrevious))
        AddDebugText("Nb Shadow Lights %d", nPrevious);
    SShadowMaskTargets& T = g_ShadowMaskTargets;
    if (T.m_pMask == nullptr || T.m_pBlurred == nullptr || T.m_pScratch == nullptr)
        return;
    PushRenderState();
    SetBitmapRenderTarget(T.m_pBlurred->m_nBitmap, 0, 0, -1);
    for (uint32_t i = 1; i < 4; ++i)
        SetBitmapRenderTarget(-1, i, 0, -1);
    SetEngineViewport(0, 0, T.m_pBlurred->m_nWidth, T.m_pBlurred->m_nHeight);
    SetBlendMode(0, false);
    SetRenderFlags(1);
    SetCullMode(Gpu::e_Cull_None);
    static STechniqueItem s_Copy;
    // The item is static and reused, so values from the previous call are removed first.
    s_Copy.ClearValues();
    s_Copy.SetGameHandle(e_GameSemantic_PassInput0, T.m_pMask->m_nBitmap);
    s_Copy.SetGameHandle(e_GameSemantic_PassOutput, T.m_pBlurred->m_nBitmap);
    // Shrinks the full-size mask to the 0.6 target first. The blur then works at that smaller
    // size, reading and writing the same target with the scratch one between.
    RunScreenPass(&CopyShaderTechnique, s_Copy);
    BlurRenderTarget(T.m_pBlurred->m_nBitmap, T.m_pScratch->m_nBitmap, T.m_pBlurred->m_nBitmap);
    PopRenderState();
}

SPooledRenderTarget* GetBlurredShadowMask()
{
    const SShadowMaskTargets& T = g_ShadowMaskTargets;
    // The same condition under which BlurShadowMask does its work, apart from the mask itself.
    // With either small target missing the unblurred mask is used, which is null if none was
    // acquired.
    return T.m_pBlurred != nullptr && T.m_pScratch != nullptr ? T.m_pBlurred : T.m_pMask;
}

// --- caster techniques ---------------------------------------------------------

bool IsMovingCaster(const STechniqueContext* p_pContext)
{
    // Every item the draw list hands a technique comes from a render instance.
    const auto* pInstance = static_cast<const SRenderInstance*>(GetTechniqueItem(p_pContext));
    // An item without an instance counts as moving, so it is drawn afresh each frame and never
    // kept in the static cache.
    return pInstance == nullptr || (pInstance->m_nFlags & kRenderInstanceStillCaster) == 0;
}

bool IsSkippedByDrawnShadowLight(const STechniqueContext* p_pContext)
{
    if (s_nDrawnShadowLight < 0)
        return false;
    // An item without the value gets -1 and is not skipped. A value of 3 skips the item only while
    // record 3 is drawn; the exact comparison works because small whole numbers are exact in a
    // float.
    const float f = GetTechniqueFloat(p_pContext, GameSemantic(kGameSemanticSkipShadowLight), -1.0f);
    return f >= 0.0f && f == float(s_nDrawnShadowLight);
}

bool IsFadingCaster(const STechniqueContext* p_pContext)
{
    // Only an instance that fades has its own levels; material ids outside
    // the sixteen levels count as drawn whole.
    const SSemanticSource* pItem = GetTechniqueItem(p_pContext);
    if (pItem == nullptr || pItem->m_nGameInstance == -1)
        return false;
    const auto* pfLevels = static_cast<const float*>(
        GetInstanceSemanticValue(GameSemantic(e_GameSemantic_FadeLevels), pItem->m_nGameInstance));
    if (pfLevels == nullptr)
        return false;
    // Tested for the item's own material, so one instance can have some parts fading and others
    // still drawn whole.
    return GetDitherLevel(pfLevels, GetTechniqueFloat(p_pContext, e_Semantic_EngineMatIdFromMatFile, 0.0f)) < 1.0f;
}

namespace
{

// The pixel constants of both caster techniques: c0 the camera position, c1
// the light's direction, c2 (near, far, depth offset, -).
void SetCasterPixelConstants(STechniqueContext* p_pContext)
{
    float afPixel[12] = {};
    GetCameraPosition(afPixel);
    GetTechniqueVector(p_pContext, GameSemantic(kShadowDirection), afPixel + 4);
    afPixel[8] = GetTechniqueFloat(p_pContext, GameSemantic(kShadowNear), 0.0f);
    afPixel[9] = GetTechniqueFloat(p_pContext, GameSemantic(kShadowFar), 0.0f);
    afPixel[10] = GetTechniqueFloat(p_pContext, GameSemantic(kShadowDeltaPos), 0.0f);
    SetPixelShaderConstants(0, afPixel, 3);
}

} // namespace

int32_t ShadowParaboloidChain(STechniqueContext* p_pContext)
{
    const int32_t n = ShadowParaboloidTechnique(p_pContext);
    return n == e_Technique_Decline ? e_Technique_NoPass : n;
}

int32_t ShadowParaboloidTechnique(STechniqueContext* p_pContext)
{
    if (!IsDrawingShadowCasters())
        return e_Technique_Decline;
    // One pass per item: any pass after the first ends it. The caster mode and the skipped light
    // are tested before the geometry is gathered.
    if (p_pContext->m_nPass != 0 || !CasterModeTakes(p_pContext) || IsSkippedByDrawnShadowLight(p_pContext))
        return e_Technique_NoPass;
    // Items without the value count as casters; only an explicit zero turns the shadow off.
    if (GetTechniqueFloat(p_pContext, GameSemantic(kCastShadow), 1.0f) == 0.0f)
        return e_Technique_NoPass;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    const bool bTexturedSkin = Part.m_nBoneCount > 1 && GetGameHandle(p_pContext, e_GameSemantic_NormalMap) != -1 &&
                               GetGameHandle(p_pContext, e_GameSemantic_ModulateMap) != -1;
    const bool bPlain = bTexturedSkin || GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap2) != -1;
    // Registers of four floats: the view-projection in 0 to 3, the part's vectors in 4 to 7, then
    // three registers for each bone from 8 on. Bone 2 therefore starts at float 56, which is
    // register 14.
    float afVertex[(8 + 3 * kPartBoneMax) * 4] = {};
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(afVertex + 16, Part.m_afVectorsA, 8 * sizeof(float));
    if (bPlain)
    {
        // "ShadowParaboloid" reads blend weights, which only skinned parts
        // carry: a rigid part is placed by the rigid caster's vertex shader
        // (its texture coordinates unused).
        SVertexShaderSlot& rVertex = Part.m_nBoneCount > 1 ? s_VertexParaboloid : s_VertexParaboloidAlphatest;
        if (!BindShaderSlots(rVertex, s_PixelParaboloid))
            return e_Technique_Decline;
    }
    else
    {
        if (!BindShaderSlots(s_VertexParaboloidAlphatest, s_PixelParaboloidAlphatest))
            return e_Technique_Decline;
        BindTextureToSamplerKey(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap),
                                GameSemantic(e_GameSemantic_DiffuseMap));
        std::memcpy(afVertex + 24, Part.m_afVectorsB, 8 * sizeof(float));
    }
    // The z component of register 7. It has to follow the copy of the second vectors, which covers
    // the same register and would overwrite it.
    afVertex[30] = GetTechniqueFloat(p_pContext, GameSemantic(kShadowFar), 0.0f);
    int32_t nBones = 0;
    if (Part.m_nBoneCount == 0)
    {
        // A part without bones still needs one transform, since the shader places vertices through
        // the bone registers. The loop below then runs zero times.
        GetItemBone(nullptr, -1, afVertex + 32);
        nBones = 1;
    }
    for (int32_t i = 0; i < Part.m_nBoneCount; ++i, ++nBones)
        GetItemBone(p_pContext, Part.m_anBones[i], afVertex + 32 + 12 * i);
    SetVertexShaderConstants(0, afVertex, uint32_t(8 + 3 * nBones));
    SetSeparateAlphaBlend(false);
    SetBlendMode(0, false);
    const uint32_t nFlags = (GetRenderFlags() & ~e_RenderFlag_DepthTestMask) | e_RenderFlag_DepthTestLessEqual;
    SetRenderFlags(nFlags & ~e_RenderFlag_DepthWrite);
    SetRenderFlags(nFlags | e_RenderFlag_DepthWrite);
    SetAlphaTest(0.0f);
    SetCasterPixelConstants(p_pContext);
    return e_Technique_Draw;
}

int32_t ShadowTechnique(STechniqueContext* p_pContext)
{
    // Outside a shadow map the chains that end with this technique go on
    // without it: an item no colour technique takes is left undrawn rather
    // than written as packed light depth into the frame's targets.
    if (!IsDrawingShadowCasters())
        return e_Technique_Decline;
    if (p_pContext->m_nPass != 0 || !CasterModeTakes(p_pContext) || IsSkippedByDrawnShadowLight(p_pContext))
        return e_Technique_NoPass;
    if (IsFadingCaster(p_pContext))
        return e_Technique_NoPass;
    if (GetTechniqueFloat(p_pContext, GameSemantic(kCastShadow), 1.0f) == 0.0f)
        return e_Technique_NoPass;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    const bool bSkinned = Part.m_nBoneCount > 1;
    const bool bTexturedSkin = bSkinned && GetGameHandle(p_pContext, e_GameSemantic_NormalMap) != -1 &&
                               GetGameHandle(p_pContext, e_GameSemantic_ModulateMap) != -1;
    const bool bSecondLayer = GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap2) != -1;
    const bool bLeaf = int32_t(GetTechniqueFloat(p_pContext, GameSemantic(kShadowType), 0.0f)) == 1;
    const bool bAlpha = GetTechniqueFloat(p_pContext, e_Semantic_AlphaMask, 0.0f) > 1.0f;

    float afVertex[(9 + 3 * kPartBoneMax) * 4] = {};
    std::memcpy(afVertex, GetShaderViewProjection(), 16 * sizeof(float));
    std::memcpy(afVertex + 16, Part.m_afVectorsA, 8 * sizeof(float));
    int32_t nFirstBone = 8;
    bool bTexture = false;
    bool bAlphaTest = false;
    // Leaves always use the texture and the alpha test, whatever the material's alpha mask says.
    // Their extra values fill register 8, so the bones start at register 9, float 36, instead of
    // 8.
    if (bLeaf)
    {
        if (!BindShaderSlots(s_VertexLeaf, s_PixelAlphatest))
            return e_Technique_Decline;
        bTexture = bAlphaTest = true;
        // The time in sixtieths, so an engine time of 2 gives 120.
        afVertex[32] = GetEngineTime() * 60.0f;
        afVertex[33] = GetTechniqueFloat(p_pContext, GameSemantic(92), 0.0f);
        afVertex[34] = GetTechniqueFloat(p_pContext, GameSemantic(91), 0.0f);
        afVertex[35] = 0.8f;
        nFirstBone = 9;
    }
    else
    {
        SetAlphaTest(0.0f);
        // "Shadow" reads blend weights, which only skinned parts carry: a
        // rigid second-layer part is placed by the rigid caster's vertex
        // shader (no texture bound, its coordinates unused).
        SVertexShaderSlot& rVertex = bSkinned ? s_VertexShadow : s_VertexNoSkin;
        // Skinned parts with both extra maps and parts with a second diffuse layer are drawn
        // solid, even when the alpha mask would ask for a test.
        bAlphaTest = !(bTexturedSkin || bSecondLayer) && bAlpha;
        bTexture = !(bTexturedSkin || bSecondLayer);
        if (!BindShaderSlots(rVertex, bAlphaTest ? s_PixelAlphatest : s_PixelShadow))
            return e_Technique_Decline;
    }
    if (bTexture)
    {
        BindTexture(GetGameHandle(p_pContext, e_GameSemantic_DiffuseMap), 0);
        std::memcpy(afVertex + 24, Part.m_afVectorsB, 8 * sizeof(float));
    }
    int32_t nBones = 0;
    if (Part.m_nBoneCount == 0)
    {
        GetItemBone(nullptr, -1, afVertex + 4 * nFirstBone);
        nBones = 1;
    }
    for (int32_t i = 0; i < Part.m_nBoneCount; ++i, ++nBones)
        GetItemBone(p_pContext, Part.m_anBones[i], afVertex + 4 * nFirstBone + 12 * i);
    // Uploads only the registers in use: an ordinary part with two bones sends 8 + 6 = 14, a leaf
    // with one bone 9 + 3 = 12.
    SetVertexShaderConstants(0, afVertex, uint32_t(nFirstBone + 3 * nBones));
    SetSeparateAlphaBlend(false);
    SetBlendMode(0, false);
    // The blend mode's depth rule may have changed the device's depth writes
    // behind the flags: cleared and set again, so that they reach it.
    const uint32_t nFlags = (GetRenderFlags() & ~e_RenderFlag_DepthTestMask) | e_RenderFlag_DepthTestLessEqual;
    SetRenderFlags(nFlags & ~e_RenderFlag_DepthWrite);
    SetRenderFlags(nFlags | e_RenderFlag_DepthWrite);
    if (bAlphaTest)
        SetAlphaTest(128.0f);
    SetCasterPixelConstants(p_pContext);
    return e_Technique_Draw;
}
