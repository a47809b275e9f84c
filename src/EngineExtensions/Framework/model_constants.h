#pragma once

// Constant rows shared by the model techniques of the special materials.
//   Model block (vertex c0-c9): view-projection rows, the item colour, its
//   second colour, the part's vectors A and B.
//   Surface row (pixel c5): shininess, bump height, specular alpha,
//   self-illumination. Bloom rows (pixel c20-c21): bloom limit, intensity,
//   alpha distance factor.

#include <cstdint>

#include "EngineExtensions/Framework/part_geometry.h"
#include "EngineExtensions/Framework/technique.h"

// Addressing codes of the render-state cache's sampler setter.
constexpr uint32_t kAddressWrap = 0;
constexpr uint32_t kAddressMirror = 1;
constexpr uint32_t kAddressClamp = 2;

// Game semantic n of the item as a float.
float GetGameFloat(const STechniqueContext* p_pContext, int32_t p_nRelative, float p_fMissing);

// c0-c9 (40 floats).
void FillModelBlock(const STechniqueContext* p_pContext, const SPartGeometry& p_Part, float* p_afOut);
// The part's bones, three rows each (an identity bone for a part without
// any): the registers written.
int32_t FillPartBones(const STechniqueContext* p_pContext, const SPartGeometry& p_Part, float* p_afOut);
// The first bone of the part's list (identity when the list is empty).
void FillFirstBone(const STechniqueContext* p_pContext, const SPartGeometry& p_Part, float p_afOut[12]);
// The multi-layer terrain's constants: vertex c0-c12 (model block, then the
// part's first bone) and pixel c0-c5, c20-c21 (camera, ambient x scene
// ambient, diffuse, specular, surface and bloom rows) of a 23-register array.
void FillMultiLayerConstants(const STechniqueContext* p_pContext, float p_afVertex[13 * 4], float p_afPixel[23 * 4]);
// c5 and c20-c21 of a pixel constant array of at least 22 registers.
void FillSurfaceAndBloomRows(const STechniqueContext* p_pContext, float* p_afPixel);
// Geometry-buffer stencil: always pass, replace with p_nRef, depth writes on.
void SetReplaceStencil(int32_t p_nRef);
// The item's engine stencil value (0 when it carries none).
int32_t GetItemStencilValue(const STechniqueContext* p_pContext);
// The item's diffuse texture: the instance's selected alternative when the
// swap table holds one, else DIFFUSEMAP.
int32_t GetSwappedDiffuse(const STechniqueContext* p_pContext);
// A bitmap on a sampler stage with clamp addressing: point filtering without
// mips, or linear.
void BindClampedBitmap(int32_t p_nBitmap, uint32_t p_nStage, bool p_bLinear);
// The transparency type of the item (engine semantic 0).
float GetTransparencyType(const STechniqueContext* p_pContext);
// The fraction of x: x minus x truncated toward zero.
float Fraction(float p_fValue);
