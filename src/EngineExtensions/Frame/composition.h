#pragma once

// The composition of the geometry buffer with the light targets, and the
// screen-space ambient occlusion that can darken the result.
//   DeferredShaderTechnique: samplers 0-3 = albedo, diffuse light, specular
//     light, specular information (pass inputs 0-3, clamped, point), target 0
//     = the pass output (-1 the back buffer); vertex c0 = (1 / albedo width,
//     1 / albedo height, 0, 0); pixel c0 = (luminosity / 100, contrast / 100,
//     saturation, 0). The shader gives albedo x 2 x diffuse light + 2 x
//     specular light, then brightness, contrast and saturation.
//   SSAOTechnique: sampler 0 depth, 1 normals, 2 colour; pixel c0-c3 inverse
//     view-projection, c4-c7 view-projection, c8 (centre, radius), c9
//     destination size, c10-c73 the kernel scaled by the radius.

#include <cstdint>

#include "EngineExtensions/Framework/technique.h"

struct SPooledRenderTarget;

constexpr int32_t kSSAOKernelSize = 64;

struct SAmbientOcclusion
{
    // Publishes itself in g_pAmbientOcclusion and takes a full-size target.
    SAmbientOcclusion();
    ~SAmbientOcclusion();
    SAmbientOcclusion(const SAmbientOcclusion&) = delete;
    SAmbientOcclusion& operator=(const SAmbientOcclusion&) = delete;

    STechniqueItem m_Item;
    SPooledRenderTarget* m_pTarget = nullptr;
};
extern SAmbientOcclusion* g_pAmbientOcclusion;

int32_t DeferredShaderTechnique(STechniqueContext* p_pContext);
int32_t SSAOTechnique(STechniqueContext* p_pContext);
void ApplySSAO(SPooledRenderTarget* p_pColor);
void ReservePostTargets();

// The kernel rows (filled on the first occlusion pass of the run).
const float* GetSSAOKernel();
bool IsSSAOKernelFilled();
float* GetSSAORadius();
// Where the kernel is written on its first use ("SSAOValues.txt" in the
// working folder by default; an empty name writes nothing).
void SetSSAOValuesFile(const char* p_szPath);
// The point the occlusion is centred on: the first player when there is one
// (the session sets the source), else the camera.
using PFN_SSAOCentre = bool (*)(float p_afOut[3]);
void SetSSAOCentreSource(PFN_SSAOCentre p_pfnSource);
