/*
 * Serialises mesh and part descriptions into one little-endian byte stream. BuildStaticStream
 * writes the stream header, then a header for every mesh, and only then the parts of all meshes in
 * the same order. MakeQuadPart supplies a ready part for it.
 */
#include "support/static_stream_writer.h"

#include <cstring>

namespace TestSupport
{

namespace
{
void Put32(std::vector<uint8_t>& a, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        a.push_back(uint8_t(n >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>& a, float f)
{
    // Copies the float's bits unchanged, so 1.0f is stored as 00 00 80 3F.
    uint32_t n;
    std::memcpy(&n, &f, 4);
    Put32(a, n);
}
} // namespace

// An override other than -1 changes just the count written in a header. The arrays are still
// written in full, so the two can be made to disagree.
std::vector<uint8_t> BuildStaticStream(const std::vector<SStreamMeshSource>& p_aMeshes, int32_t p_nMeshCount)
{
    std::vector<uint8_t> a;
    Put32(a, uint32_t(p_nMeshCount != -1 ? p_nMeshCount : int32_t(p_aMeshes.size())));
    Put32(a, 0);
    for (const SStreamMeshSource& M : p_aMeshes)
    {
        Put32(a, uint32_t(M.m_nPartCount != -1 ? M.m_nPartCount : int32_t(M.m_aParts.size())));
        Put32(a, 0);
        Put32(a, 0);
        Put32(a, 0);
    }
    for (const SStreamMeshSource& M : p_aMeshes)
        for (const SStreamPartSource& P : M.m_aParts)
        {
            // Indices are summed over all strips: strips of 4 and 3 give 7.
            int32_t nTotal = 0;
            for (const auto& S : P.m_aStrips)
                nTotal += int32_t(S.size());
            Put32(a, uint32_t(P.m_nStripCount != -1 ? P.m_nStripCount : int32_t(P.m_aStrips.size())));
            Put32(a, uint32_t(P.m_nTextureGroup));
            Put32(a, uint32_t(P.m_nIndexCount != -1 ? P.m_nIndexCount : nTotal));
            Put32(a, uint32_t(P.m_nVertexCount != -1 ? P.m_nVertexCount : int32_t(P.m_afPositions.size() / 3)));
            for (float f : P.m_afPositions)
                PutFloat(a, f);
            for (float f : P.m_afUVs)
                PutFloat(a, f);
            for (uint32_t c : P.m_anColors)
                Put32(a, c);
            for (const auto& S : P.m_aStrips)
            {
                // Each strip's length has no override and matches the indices that follow.
                Put32(a, uint32_t(S.size()));
                for (int32_t i : S)
                    Put32(a, uint32_t(i));
            }
        }
    return a;
}

SStreamPartSource MakeQuadPart(float x0, float y0, float x1, float y1, float z, uint32_t c, int32_t p_nGroup)
{
    SStreamPartSource P;
    P.m_nTextureGroup = p_nGroup;
    // Strip order: top-left, top-right, bottom-left, bottom-right.
    P.m_afPositions = {x0, y1, z, x1, y1, z, x0, y0, z, x1, y0, z};
    // One pair per vertex in the order above, so v is 0 along the y1 edge and 1 along y0.
    P.m_afUVs = {0, 0, 1, 0, 0, 1, 1, 1};
    P.m_anColors = {c, c, c, c};
    P.m_aStrips = {std::vector<int32_t>{0, 1, 2, 3}};
    return P;
}

} // namespace TestSupport
