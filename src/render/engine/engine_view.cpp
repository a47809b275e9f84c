/*
 * Keeps the engine's matrices, its table of visibility views and its frame clock, all in
 * file-level state. The matrix setters store column-vector form and mark derived matrices stale;
 * getters rebuild what is stale and mostly return a transposed copy in static storage, which the
 * next call of the same getter overwrites. Views are filled from a matrix, a sphere or the
 * registered camera source, and the visibility tests then check volumes against them. EngineUpdate
 * starts a frame by resetting per-frame state and moving the draw list and dynamic buffer on;
 * EndEngineFrame closes it and measures its length.
 */
#include "render/engine/engine_view.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "render/engine/draw_list.h"
#include "render/engine/dynamic_buffer.h"
#include "render/engine/engine_log.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"

namespace SarvelEngine
{

namespace
{
// m_Projection and m_View are the sources and the next three matrices are caches, each valid only
// while its stale flag is false. Code that changes a source must set the flag of every cache
// derived from it.
struct SEngineMatrices
{
    SMatrix44 m_Projection{};
    SMatrix44 m_View{};
    SMatrix44 m_ViewProjection{};
    SMatrix44 m_InverseViewProjection{};
    SMatrix44 m_InverseView{};
    bool m_bViewProjectionStale = true;
    bool m_bInverseViewProjectionStale = true;
    bool m_bInverseViewStale = true;
    // Transposed copies handed out.
    SMatrix44 m_OutProjection{};
    SMatrix44 m_OutView{};
    SMatrix44 m_OutViewProjection{};
    SMatrix44 m_OutInverseViewProjection{};
    SMatrix44 m_OutInverseView{};
};

SEngineMatrices g_Matrices;
SEngineView g_aViews[kEngineViewCount];
// Only stored for callers: the visibility tests here go by m_bEnabled, not by this mask.
uint32_t g_nEngineViewMask = 1;
PFN_GetEngineCameraViews g_pfnCameraViews = nullptr;
SEngineFrameHooks g_FrameHooks;
// Starts at -1 so that the first counted EngineUpdate makes it frame 0.
int32_t g_nFrameCounter = -1;
// Written by the drawing thread at the frame end, read by the game thread.
std::atomic<double> g_dLastFrameEnd{0.0};
std::atomic<double> g_dFrameTime{0.0};
double g_dEngineTime = 0.0;
bool g_bThreadedRendering = false;

void Transpose(SMatrix44* p_pOut, const SMatrix44* p_pIn)
{
    // Built in a local first, so input and output may be the same matrix.
    SMatrix44 T;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            T.m_af[r][c] = p_pIn->m_af[c][r];
    *p_pOut = T;
}

void RefreshViewProjection()
{
    if (g_Matrices.m_bViewProjectionStale)
    {
        MultiplyMatrix44(&g_Matrices.m_ViewProjection, &g_Matrices.m_Projection, &g_Matrices.m_View);
        g_Matrices.m_bViewProjectionStale = false;
        // The inverse is derived from the product just replaced, so it has to be rebuilt on its
        // next use.
        g_Matrices.m_bInverseViewProjectionStale = true;
    }
}

float PlaneValue(const float p_afPlane[4], const float p_afPoint[3])
{
    return p_afPlane[0] * p_afPoint[0] + p_afPlane[1] * p_afPoint[1] + p_afPlane[2] * p_afPoint[2] + p_afPlane[3];
}

float Distance(const float p_afA[3], const float p_afB[3])
{
    const float dx = p_afA[0] - p_afB[0], dy = p_afA[1] - p_afB[1], dz = p_afA[2] - p_afB[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Frustum planes face inwards and have unit normals, so the plane value is a signed distance. With
// radius 2, a centre at -3 is culled and one at -1.5 still counts as seen. A sphere near a frustum
// corner can pass without touching the frustum, so true means "perhaps visible".
bool ViewSeesSphere(const SEngineView& p_View, const float p_afCentre[3], float p_fRadius)
{
    if (p_View.m_nKind == e_EngineView_Sphere)
        return Distance(p_afCentre, p_View.m_afCentre) < p_View.m_fRadius + p_fRadius;
    for (int i = 0; i < 6; ++i)
        if (PlaneValue(p_View.m_afPlanes[i], p_afCentre) <= -p_fRadius)
            return false;
    return true;
}

bool ViewSeesBox(const SEngineView& p_View, const float p_afCentre[3], const float p_afHalf[3])
{
    if (p_View.m_nKind == e_EngineView_Sphere)
    {
        // Against a sphere view the box is replaced by its bounding sphere: half sizes 1, 2, 2
        // give radius 3. This may accept a box that just misses, but doesn't reject one that
        // overlaps.
        const float fHalf = std::sqrt(p_afHalf[0] * p_afHalf[0] + p_afHalf[1] * p_afHalf[1] + p_afHalf[2] * p_afHalf[2]);
        return Distance(p_afCentre, p_View.m_afCentre) < fHalf + p_View.m_fRadius;
    }
    for (int i = 0; i < 6; ++i)
    {
        // A box is rejected only when all eight corners lie behind or on the same plane. Corners
        // behind different planes prove nothing, since the box may still cross the frustum.
        bool bAllBehind = true;
        for (int nCorner = 0; nCorner < 8 && bAllBehind; ++nCorner)
        {
            // Bits 0, 1 and 2 of the corner number choose the sign on x, y and z: corner 5 is +x,
            // -y, +z.
            const float afCorner[3] = {p_afCentre[0] + ((nCorner & 1) ? p_afHalf[0] : -p_afHalf[0]),
                                       p_afCentre[1] + ((nCorner & 2) ? p_afHalf[1] : -p_afHalf[1]),
                                       p_afCentre[2] + ((nCorner & 4) ? p_afHalf[2] : -p_afHalf[2])};
            if (PlaneValue(p_View.m_afPlanes[i], afCorner) > 0.0f)
                bAllBehind = false;
        }
        if (bAllBehind)
            return false;
    }
    return true;
}
} // namespace

// The inverse view stays valid here because it doesn't depend on the projection.
void SetProjection(const SMatrix44* p_pProjection)
{
    Transpose(&g_Matrices.m_Projection, p_pProjection);
    g_Matrices.m_bViewProjectionStale = true;
    g_Matrices.m_bInverseViewProjectionStale = true;
}

void SetView(const SMatrix44* p_pView)
{
    Transpose(&g_Matrices.m_View, p_pView);
    g_Matrices.m_bViewProjectionStale = true;
    g_Matrices.m_bInverseViewProjectionStale = true;
    g_Matrices.m_bInverseViewStale = true;
}

void SetViewProjectionPair(const float* p_pProjectionRows, const float* p_pViewRows)
{
    // The rows are copied into a matrix because the setters take one; a pointer that isn't null
    // must supply a whole matrix of floats.
    SMatrix44 M;
    if (p_pProjectionRows != nullptr)
    {
        std::memcpy(&M, p_pProjectionRows, sizeof(M));
        SetProjection(&M);
    }
    if (p_pViewRows != nullptr)
    {
        std::memcpy(&M, p_pViewRows, sizeof(M));
        SetView(&M);
    }
}

const SMatrix44* GetProjection()
{
    Transpose(&g_Matrices.m_OutProjection, &g_Matrices.m_Projection);
    return &g_Matrices.m_OutProjection;
}

const SMatrix44* GetView()
{
    Transpose(&g_Matrices.m_OutView, &g_Matrices.m_View);
    return &g_Matrices.m_OutView;
}

// Returns the cache itself, not a copy, so the contents change when the view-projection is next
// rebuilt.
const SMatrix44* GetViewProjectionColumns()
{
    RefreshViewProjection();
    return &g_Matrices.m_ViewProjection;
}

const SMatrix44* GetViewProjection()
{
    RefreshViewProjection();
    Transpose(&g_Matrices.m_OutViewProjection, &g_Matrices.m_ViewProjection);
    return &g_Matrices.m_OutViewProjection;
}

const SMatrix44* GetInverseViewProjection()
{
    // Must come before the flag test, because rebuilding the product is what may mark the inverse
    // stale.
    RefreshViewProjection();
    if (g_Matrices.m_bInverseViewProjectionStale)
    {
        InvertMatrix44(&g_Matrices.m_InverseViewProjection, &g_Matrices.m_ViewProjection);
        g_Matrices.m_bInverseViewProjectionStale = false;
    }
    Transpose(&g_Matrices.m_OutInverseViewProjection, &g_Matrices.m_InverseViewProjection);
    return &g_Matrices.m_OutInverseViewProjection;
}

const SMatrix44* GetInverseView()
{
    if (g_Matrices.m_bInverseViewStale)
    {
        InvertMatrix44(&g_Matrices.m_InverseView, &g_Matrices.m_View);
        g_Matrices.m_bInverseViewStale = false;
    }
    Transpose(&g_Matrices.m_OutInverseView, &g_Matrices.m_InverseView);
    return &g_Matrices.m_OutInverseView;
}

void GetCameraPosition(float p_afOut[4])
{
    // Called only to bring the cached inverse up to date. The position is then read from the
    // untransposed cache, where the translation is column 3.
    GetInverseView();
    for (int r = 0; r < 4; ++r)
        p_afOut[r] = g_Matrices.m_InverseView.m_af[r][3];
}

// The copies already handed out are not cleared; each keeps its old values until its getter runs
// again.
void ClearEngineMatrices()
{
    std::memset(&g_Matrices.m_Projection, 0, sizeof(SMatrix44));
    std::memset(&g_Matrices.m_View, 0, sizeof(SMatrix44));
    std::memset(&g_Matrices.m_ViewProjection, 0, sizeof(SMatrix44));
    std::memset(&g_Matrices.m_InverseViewProjection, 0, sizeof(SMatrix44));
    std::memset(&g_Matrices.m_InverseView, 0, sizeof(SMatrix44));
    g_Matrices.m_bViewProjectionStale = true;
    g_Matrices.m_bInverseViewProjectionStale = true;
    g_Matrices.m_bInverseViewStale = true;
}

void SetEngineViewMatrix(int32_t p_nView, const SMatrix44* p_pMatrix)
{
    if (p_nView < 0 || p_nView >= kEngineViewCount || p_pMatrix == nullptr)
        return;
    SEngineView& View = g_aViews[p_nView];
    View.m_Matrix = *p_pMatrix;
    const float(*r)[4] = p_pMatrix->m_af;
    for (int i = 0; i < 6; ++i)
    {
        // Clipping keeps -w <= x, y, z <= w, so each of rows 0 to 2 gives two planes. Plane 0 is
        // row 3 minus row 0 (x <= w), plane 1 is row 3 plus row 0 (x >= -w), and so on, positive
        // on the inner side.
        const int nRow = i / 2;
        const float fSign = (i & 1) ? 1.0f : -1.0f;
        float* pPlane = View.m_afPlanes[i];
        for (int c = 0; c < 4; ++c)
            pPlane[c] = r[3][c] + fSign * r[nRow][c];
        // Dividing d along with the normal keeps the plane in place and makes its value a true
        // distance, which the radius test relies on: (0, 0, 2, 4) becomes (0, 0, 1, 2). A zero
        // normal is left alone to avoid dividing by zero.
        const float fLength = std::sqrt(pPlane[0] * pPlane[0] + pPlane[1] * pPlane[1] + pPlane[2] * pPlane[2]);
        if (fLength > 0.0f)
            for (int c = 0; c < 4; ++c)
                pPlane[c] /= fLength;
    }
    View.m_bEnabled = true;
    View.m_nKind = e_EngineView_Frustum;
}

// Four floats are read from the centre, though the visibility tests use only the first three.
void SetEngineViewSphere(int32_t p_nView, const float p_afCentre[4], float p_fRadius)
{
    if (p_nView < 0 || p_nView >= kEngineViewCount)
        return;
    SEngineView& View = g_aViews[p_nView];
    for (int i = 0; i < 4; ++i)
        View.m_afCentre[i] = p_afCentre[i];
    View.m_fRadius = p_fRadius;
    View.m_bEnabled = true;
    View.m_nKind = e_EngineView_Sphere;
}

// Only the flag is cleared; setting a view again by matrix or sphere enables it.
void DisableEngineViews()
{
    for (SEngineView& View : g_aViews)
        View.m_bEnabled = false;
}

const SEngineView* GetEngineView(int32_t p_nView)
{
    return (p_nView >= 0 && p_nView < kEngineViewCount) ? &g_aViews[p_nView] : nullptr;
}

uint32_t GetEngineSphereViewMask(const float p_afCentre[3], float p_fRadius)
{
    // Bit i stands for view i, so 32 views just fill the mask: seen by views 0 and 3 gives 9.
    // Disabled views leave their bit clear.
    uint32_t nMask = 0;
    for (int32_t i = 0; i < kEngineViewCount; ++i)
        if (g_aViews[i].m_bEnabled && ViewSeesSphere(g_aViews[i], p_afCentre, p_fRadius))
            nMask |= 1u << i;
    return nMask;
}

uint32_t GetEngineBoxViewMask(const float p_afCentre[3], float p_fHalfX, float p_fHalfY, float p_fHalfZ)
{
    const float afHalf[3] = {p_fHalfX, p_fHalfY, p_fHalfZ};
    uint32_t nMask = 0;
    for (int32_t i = 0; i < kEngineViewCount; ++i)
        if (g_aViews[i].m_bEnabled && ViewSeesBox(g_aViews[i], p_afCentre, afHalf))
            nMask |= 1u << i;
    return nMask;
}

uint32_t IsSphereInView(const float p_afCentre[3], float p_fRadius, int32_t p_nView)
{
    if (p_nView < 0 || p_nView >= kEngineViewCount || !g_aViews[p_nView].m_bEnabled)
        return 0;
    const SEngineView& View = g_aViews[p_nView];
    if (!ViewSeesSphere(View, p_afCentre, p_fRadius))
        return 0;
    // The result depends on the view's kind: a sphere view 5 returns 32, a frustum view 5 returns
    // 1. Callers should test for non-zero rather than for a given bit.
    return View.m_nKind == e_EngineView_Sphere ? (1u << p_nView) : 1u;
}

int32_t IsPointInFirstView(const float p_afPoint[3])
{
    for (int i = 0; i < 6; ++i)
        if (!(PlaneValue(g_aViews[0].m_afPlanes[i], p_afPoint) > 0.0f))
            return 0;
    return 1;
}

uint32_t GetEngineViewMask()
{
    return g_nEngineViewMask;
}

void SetEngineViewMask(uint32_t p_nMask)
{
    g_nEngineViewMask = p_nMask;
}

void SetEngineCameraViewSource(PFN_GetEngineCameraViews p_pfnSource)
{
    g_pfnCameraViews = p_pfnSource;
}

void UpdateEngineViewsFromCameras()
{
    if (g_pfnCameraViews == nullptr)
        return;
    SEngineCameraView aViews[kEngineViewCount];
    const int32_t nCount = g_pfnCameraViews(aViews, kEngineViewCount);
    // The loop is bounded by the array as well, in case the source reports more views than were
    // asked for. A bad m_nIndex is dropped by SetEngineViewMatrix, and views the source doesn't
    // name keep their state.
    for (int32_t i = 0; i < nCount && i < kEngineViewCount; ++i)
    {
        SMatrix44 ViewProjection;
        MultiplyMatrix44(&ViewProjection, &aViews[i].m_Projection, &aViews[i].m_View);
        SetEngineViewMatrix(aViews[i].m_nIndex, &ViewProjection);
    }
}

void SetEngineFrameHooks(const SEngineFrameHooks& p_Hooks)
{
    g_FrameHooks = p_Hooks;
}

// With p_bCountFrame false the same steps run but the frame number stays as it was.
void EngineUpdate(bool p_bCountFrame)
{
    if (p_bCountFrame)
        ++g_nFrameCounter;
    ResetRenderItemCounter();
    if (g_FrameHooks.m_pfnCompactAnimationComposers)
        g_FrameHooks.m_pfnCompactAnimationComposers();
    if (!g_bThreadedRendering)
        ResetRenderState();
    if (g_pDrawList != nullptr)
        g_pDrawList->NextFrame();
    NextDynamicBuffer();
}

void EndEngineFrame(bool p_bResetFramePool)
{
    ResetRenderItemCounter();
    if (g_FrameHooks.m_pfnClearFrameLights)
        g_FrameHooks.m_pfnClearFrameLights();
    RestoreBackBuffer();
    EndDynamicBufferFrame();
    if (p_bResetFramePool)
        if (CMixedAllocator* pPool = GetFramePool())
            pPool->NextBuffer();
    // Taken last, so the work above counts towards the frame that is ending.
    UpdateEngineFrameTime();
}

// Measures from the previous call: a last end of 10.000 and a present time of 10.016 give 0.016.
// The old end must be read before it is overwritten, and an extra call within a frame would cut
// the interval short.
void UpdateEngineFrameTime()
{
    const double dNow = GetEngineTimerSeconds();
    g_dFrameTime = dNow - g_dLastFrameEnd.load();
    g_dLastFrameEnd = dNow;
}

double GetEngineFrameTime()
{
    return g_dFrameTime;
}

float GetEngineTime()
{
    // Summed as a double and narrowed only here, so small steps aren't lost to rounding as the
    // total grows.
    return float(g_dEngineTime);
}

void AddEngineTime(double p_dSeconds)
{
    g_dEngineTime += p_dSeconds;
}

// The last frame end and frame time are left alone, so frame timing continues across the reset.
void ResetEngineClock()
{
    g_nFrameCounter = -1;
    g_dEngineTime = 0.0;
}

int32_t GetEngineFrameCounter()
{
    return g_nFrameCounter;
}

void SetThreadedRendering(bool p_bOn)
{
    g_bThreadedRendering = p_bOn;
}

bool IsThreadedRendering()
{
    return g_bThreadedRendering;
}

// Gives the first UpdateEngineFrameTime a starting point; otherwise it would measure from 0.0.
void SetEngineLastFrameEnd(double p_dSeconds)
{
    g_dLastFrameEnd = p_dSeconds;
}

} // namespace SarvelEngine
