#pragma once

#include <cstdint>

#include "render/engine/matrix.h"

namespace SarvelEngine
{

constexpr int32_t kEngineViewCount = 32;

enum EEngineViewKind : int32_t
{
    e_EngineView_Frustum = 0,
    e_EngineView_Sphere = 1
};

// One visibility view: a frustum of six planes (a, b, c, d with |(a, b, c)| = 1)
// or a sphere.
struct SEngineView
{
    SMatrix44 m_Matrix;
    float m_afPlanes[6][4];
    float m_afCentre[4];
    float m_fRadius;
    bool m_bEnabled;
    int32_t m_nKind;
};

// Matrices. Internally column-vector form (clip = M p, as matrix.h composes them);
// everything given to or returned for shader constants is the transpose.
void SetProjection(const SMatrix44* p_pProjection);
void SetView(const SMatrix44* p_pView);
// The rasterizer's row data (the same transposed form); either may be null.
void SetViewProjectionPair(const float* p_pProjectionRows, const float* p_pViewRows);
const SMatrix44* GetProjection();
const SMatrix44* GetView();
const SMatrix44* GetViewProjection();
const SMatrix44* GetInverseViewProjection();
const SMatrix44* GetInverseView();
// Column-vector form of the view-projection (clip = M p).
const SMatrix44* GetViewProjectionColumns();
// Translation column of the inverse view: (x, y, z, 1).
void GetCameraPosition(float p_afOut[4]);
void ClearEngineMatrices();

// Views. The matrix is a column-vector view-projection (clip = M p).
void SetEngineViewMatrix(int32_t p_nView, const SMatrix44* p_pMatrix);
void SetEngineViewSphere(int32_t p_nView, const float p_afCentre[4], float p_fRadius);
void DisableEngineViews();
const SEngineView* GetEngineView(int32_t p_nView);
uint32_t GetEngineSphereViewMask(const float p_afCentre[3], float p_fRadius);
uint32_t GetEngineBoxViewMask(const float p_afCentre[3], float p_fHalfX, float p_fHalfY, float p_fHalfZ);
uint32_t IsSphereInView(const float p_afCentre[3], float p_fRadius, int32_t p_nView);
int32_t IsPointInFirstView(const float p_afPoint[3]);
uint32_t GetEngineViewMask();
void SetEngineViewMask(uint32_t p_nMask);

// Camera views as the camera manager hands them over (column-vector matrices).
struct SEngineCameraView
{
    int32_t m_nIndex;
    SMatrix44 m_View;
    SMatrix44 m_Projection;
};
using PFN_GetEngineCameraViews = int32_t (*)(SEngineCameraView* p_pOut, int32_t p_nMax);
void SetEngineCameraViewSource(PFN_GetEngineCameraViews p_pfnSource);
void UpdateEngineViewsFromCameras();

// Frame. Steps owned by modules that register them (the animation composers,
// the engine lights' frame count) are called through these hooks when set.
struct SEngineFrameHooks
{
    void (*m_pfnCompactAnimationComposers)() = nullptr;
    void (*m_pfnClearFrameLights)() = nullptr;
};
void SetEngineFrameHooks(const SEngineFrameHooks& p_Hooks);

void EngineUpdate(bool p_bCountFrame);
void EndEngineFrame(bool p_bResetFramePool);
void UpdateEngineFrameTime();
double GetEngineFrameTime();
float GetEngineTime();
void AddEngineTime(double p_dSeconds);
void ResetEngineClock();
int32_t GetEngineFrameCounter();
void SetThreadedRendering(bool p_bOn);
bool IsThreadedRendering();
// Time of the last engine frame end (set by the module initialisation).
void SetEngineLastFrameEnd(double p_dSeconds);

} // namespace SarvelEngine
