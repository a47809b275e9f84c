#pragma once

// The techniques that draw ordinary opaque models into the geometry buffer
// (albedo, normals, specular information and packed depth on render targets
// 0-3) and the plain unlit ones.
//
// Model block of the vertex constants: c0-c3 view-projection (rows), c4 the
// item colour, c5 its second colour, c6-c7 the part's vectors A (position
// scale and offset), c8-c9 its vectors B (texture coordinate scale and
// offset). Bones are 3 x 4 (three rows each) in the order of the part's bone
// list.
//   DiffuseTechnique: shader pair by a variant mask (1 skinned, 2 normal map,
//     4 bloom map, 8 scrolling); c10 scroll row, bones from c11; pixel c0
//     camera, c1.x 1 when a diffuse map is bound, c2 DIFFUSE, c3 highlight,
//     c5 surface row, c20-c21 bloom rows, c22 (0.7, 40/255, 2.2), c24.x alpha
//     reference. Stencil replaces the item's stencil value.
//   MultiDiffuseNormalSpecTechnique: terrain layers on stages 0-3 (normals
//     4-7), first bone in c10-c12.
//   PlainNoSkinTechnique, NoSkinTexColorTechnique, StraightTechnique,
//     BlackTechnique: see each function.

#include "EngineExtensions/Framework/technique.h"

int32_t DiffuseTechnique(STechniqueContext* p_pContext);
int32_t MultiDiffuseNormalSpecTechnique(STechniqueContext* p_pContext);
int32_t PlainNoSkinTechnique(STechniqueContext* p_pContext);
int32_t NoSkinTexColorTechnique(STechniqueContext* p_pContext);
int32_t StraightTechnique(STechniqueContext* p_pContext);
int32_t BlackTechnique(STechniqueContext* p_pContext);

// The variant mask of a part: 1 skinned (more than one bone), 2 normal map,
// 4 bloom map, 8 scrolling.
int32_t GetDiffuseVariantMask(int32_t p_nBones, bool p_bNormalMap, bool p_bBloomMap, bool p_bScroll);
// The shader names of a mask (pixel shader by the transparency type and the
// alpha mask where the mask leaves it open).
void GetDiffuseShaderNames(int32_t p_nMask, int32_t p_nTransparencyType, float p_fAlphaMask, const char** p_pszVertex,
                           const char** p_pszPixel);
