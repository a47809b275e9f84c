/*
 * Reads the shader vectors and bone list of the polygonal part being drawn into a fixed-size
 * struct. Defaults are written first and then replaced by whatever the model provides, so each
 * early exit leaves usable values.
 */
#include "EngineExtensions/Framework/part_geometry.h"

#include <cstring>

#include "render/engine/polygonal.h"
#include "render/engine/shader_semantics.h"

using namespace SarvelEngine;

void GetPartGeometry(const STechniqueContext* p_pContext, SPartGeometry& p_Part)
{
    static const float kUnit[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    std::memcpy(p_Part.m_afVectorsA, kUnit, sizeof(kUnit));
    std::memcpy(p_Part.m_afVectorsB, kUnit, sizeof(kUnit));
    p_Part.m_nBoneCount = 0;
    const SSemanticSource* pItem = GetTechniqueItem(p_pContext);
    const int32_t nModel = pItem != nullptr ? pItem->m_nPolygonalModel : -1;
    if (nModel < 0)
        return;
    const int32_t nPart = p_pContext->m_nPart;
    if (const float* pA = GetPolygonalPartVectorsA(nModel, nPart))
        std::memcpy(p_Part.m_afVectorsA, pA, sizeof(kUnit));
    if (const float* pB = GetPolygonalPartVectorsB(nModel, nPart))
        std::memcpy(p_Part.m_afVectorsB, pB, sizeof(kUnit));
    const int32_t* pBones = GetPolygonalPartBoneList(nModel, nPart);
    int32_t nCount = pBones != nullptr ? GetPolygonalPartBoneCount(nModel, nPart) : 0;
    // With the cap of 80, bones take 240 registers, 250 with the model block. Entries of m_anBones
    // past the count stay unwritten, so readers must go by m_nBoneCount.
    if (nCount > kPartBoneMax)
        nCount = kPartBoneMax; // more would run past the vertex registers
    if (nCount < 0)
        nCount = 0;
    p_Part.m_nBoneCount = nCount;
    for (int32_t i = 0; i < nCount; ++i)
        p_Part.m_anBones[i] = pBones[i];
}
