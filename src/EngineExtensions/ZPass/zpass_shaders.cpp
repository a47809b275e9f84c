/*
 * Draws an item for depth only by folding view-projection, one bone and the position decoding into
 * a single matrix on the CPU. The technique binds its shaders first, so a decline uploads nothing,
 * then sends the four rows.
 */
#include "EngineExtensions/ZPass/zpass_shaders.h"

#include "EngineExtensions/Framework/part_geometry.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"

using namespace SarvelEngine;

namespace
{
SVertexShaderSlot s_VertexZPass("ZPass");
SPixelShaderSlot s_PixelZPass("ZPass");

// Row-major product. The output must not overlap either input, since they are still read while it
// is written; hence the temporary in ComputeZPassMatrix.
void Multiply(const float a[16], const float b[16], float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float f = 0.0f;
            for (int k = 0; k < 4; ++k)
                f += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = f;
        }
}
} // namespace

void ComputeZPassMatrix(const float p_afViewProjection[16], const float p_afBone[12], const float p_afVectorsA[8],
                        float p_afOut[16])
{
    float afBone[16] = {};
    for (int i = 0; i < 12; ++i)
        afBone[i] = p_afBone[i];
    afBone[15] = 1.0f;
    // Decoding scales by A0 on the diagonal and adds A1 from the last column: x becomes x * A0.x +
    // A1.x.
    float afDecode[16] = {};
    afDecode[0] = p_afVectorsA[0];
    afDecode[5] = p_afVectorsA[1];
    afDecode[10] = p_afVectorsA[2];
    afDecode[3] = p_afVectorsA[4];
    afDecode[7] = p_afVectorsA[5];
    afDecode[11] = p_afVectorsA[6];
    afDecode[15] = 1.0f;
    float afTemp[16];
    Multiply(p_afViewProjection, afBone, afTemp);
    Multiply(afTemp, afDecode, p_afOut);
    // This row yields clip z while w stays unchanged, so a depth of 0.5 becomes 0.50005.
    for (int c = 0; c < 4; ++c)
        p_afOut[8 + c] *= 1.0001f;
}

int32_t ZPassTechnique(STechniqueContext* p_pContext)
{
    if (p_pContext->m_nPass != 0)
        return e_Technique_NoPass;
    if (!BindShaderSlots(s_VertexZPass, s_PixelZPass))
        return e_Technique_Decline;
    SPartGeometry Part;
    GetPartGeometry(p_pContext, Part);
    float afBone[12];
    GetItemBone(p_pContext, Part.m_nBoneCount > 0 ? Part.m_anBones[0] : -1, afBone);
    float afMatrix[16];
    ComputeZPassMatrix(&GetShaderViewProjection()[0], afBone, Part.m_afVectorsA, afMatrix);
    SetVertexShaderConstants(0, afMatrix, 4);
    return e_Technique_Draw;
}
