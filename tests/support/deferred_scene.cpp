/*
 * Makes small meshes and a camera for rendering tests. The public builders collect vertices and
 * triangle indices, and BuildMesh turns these into the bytes of a mesh file, adding bone weights
 * when there is more than one bone. The placement functions return matrices for moving the
 * results, and SetCamera changes the engine's own view state, so it affects whatever is drawn
 * after it.
 */
#include "support/deferred_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/engine/engine_view.h"
#include "support/mesh_file_writer.h"

using namespace SarvelEngine;

namespace DeferredScene
{

namespace
{

// The defaults tie a vertex fully to bone 0, which is why the rigid builders set no weights.
struct SVertex
{
    float x, y, z, u, v;
    uint8_t b0 = 0, b1 = 0;  // bones of the two weights
    float w0 = 1.0f, w1 = 0.0f;
};

void Put(std::vector<uint8_t>& a, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    a.insert(a.end(), b, b + n);
}

std::vector<uint8_t> BuildMesh(const std::string& p_sMaterial, const std::vector<SVertex>& p_aVertices,
                               const std::vector<uint16_t>& p_aTriangles, int32_t p_nBones)
{
    // A single bone needs no weights, so such a mesh keeps the plain textured layout.
    const bool bSkinned = p_nBones > 1;
    MeshTest::SLodPacket Packet;
    Packet.m_aStreams = MeshTest::TexturedStreams();
    if (bSkinned)
    {
        MeshTest::SStreamElement Weights, Indices;
        Weights.m_nCode = 32;
        Weights.m_nType = 3;
        Indices.m_nCode = 33;
        Indices.m_nType = 4;
        // The order of these two streams must match the order in which the vertex loop writes
        // their bytes: weights, then bone indices.
        Packet.m_aStreams.push_back(Weights);
        Packet.m_aStreams.push_back(Indices);
    }
    // The palette maps each entry to itself, so the bone bytes in a vertex are bone numbers. There
    // is at least one entry even for zero bones.
    for (int32_t i = 0; i < std::max(p_nBones, 1); ++i)
        Packet.m_aPalette.push_back(uint32_t(i));
    MeshTest::SRange Range;
    Range.m_nVertexCount = uint32_t(p_aVertices.size());
    for (const SVertex& V : p_aVertices)
    {
        // Position with w = 1, texture coordinates and a closing 0 take 28 bytes and the colour 4,
        // so a rigid vertex has 32 bytes; weights and indices bring a skinned one to 52.
        const float af[7] = {V.x, V.y, V.z, 1.0f, V.u, V.v, 0.0f};
        Put(Range.m_aVertices, af, sizeof(af));
        const uint32_t nColor = 0xFFFFFFFFu;
        Put(Range.m_aVertices, &nColor, 4);
        if (bSkinned)
        {
            const float afWeights[4] = {V.w0, V.w1, 0, 0};
            Put(Range.m_aVertices, afWeights, sizeof(afWeights));
            const uint8_t anBones[4] = {V.b0, V.b1, 0, 0};
            Put(Range.m_aVertices, anBones, 4);
        }
    }
    for (size_t i = 0; i + 2 < p_aTriangles.size(); i += 3)
    {
        const uint16_t a = p_aTriangles[i], b = p_aTriangles[i + 1], c = p_aTriangles[i + 2];
        // The second triple swaps the last two corners, so face culling cannot hide a triangle. A
        // quad's 6 indices become 12.
        Range.m_aIndices.insert(Range.m_aIndices.end(), {a, b, c, a, c, b});
    }
    Packet.m_aRanges.push_back(Range);
    // The bounds are fixed numbers, not measured from the vertices: a strip of 4 bones with
    // segments of 300 would reach y = 1200, beyond this half extent.
    Packet.m_afHalfExtents[0] = Packet.m_afHalfExtents[1] = Packet.m_afHalfExtents[2] = 1000.0f;
    MeshTest::CMeshFileWriter W;
    const float afCentre[3] = {0, 0, 0};
    W.Header(1, afCentre, 2000.0f);
    W.Materials({p_sMaterial});
    std::vector<std::string> aNames;
    std::vector<int32_t> aParents;
    std::vector<MeshTest::SMatrix> aBinds;
    for (int32_t i = 0; i < std::max(p_nBones, 1); ++i)
    {
        aNames.push_back("bone" + std::to_string(i));
        // Each bone hangs from the one before it, and bone 0 gets -1 for having none.
        aParents.push_back(i - 1);
        aBinds.push_back(MeshTest::SMatrix());
    }
    W.Nodes(aNames, aParents);
    W.Bones(aNames);
    W.BoneBinds(aBinds);
    W.LodPacket(Packet);
    W.End();
    return W.Bytes();
}

void AddQuad(std::vector<SVertex>& v, std::vector<uint16_t>& t, int p_nAxis, float p_fSide, int p_nA, int p_nB)
{
    // Taken before the corners are added, so the indices point at this quad: the second quad of a
    // mesh gets 4, 5, 6 and 4, 6, 7.
    const uint16_t n = uint16_t(v.size());
    const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& k : c)
    {
        float p[3] = {0, 0, 0};
        p[p_nAxis] = p_fSide;
        p[p_nA] = k[0];
        p[p_nB] = k[1];
        // Corners run from -1 to 1, so this maps them to texture coordinates 0 to 1.
        SVertex V{p[0], p[1], p[2], (k[0] + 1) * 0.5f, (k[1] + 1) * 0.5f};
        v.push_back(V);
    }
    t.insert(t.end(), {n, uint16_t(n + 1), uint16_t(n + 2), n, uint16_t(n + 2), uint16_t(n + 3)});
}

} // namespace

std::vector<uint8_t> BuildGroundMesh(const std::string& p_sMaterial)
{
    std::vector<SVertex> v;
    std::vector<uint16_t> t;
    AddQuad(v, t, 1, 0.0f, 0, 2);
    return BuildMesh(p_sMaterial, v, t, 1);
}

std::vector<uint8_t> BuildCubeMesh(const std::string& p_sMaterial)
{
    std::vector<SVertex> v;
    std::vector<uint16_t> t;
    // Six quads share no corners, giving 24 vertices, so that each face carries the whole texture.
    for (int nAxis = 0; nAxis < 3; ++nAxis)
        for (float fSide : {-1.0f, 1.0f})
            AddQuad(v, t, nAxis, fSide, (nAxis + 1) % 3, (nAxis + 2) % 3);
    return BuildMesh(p_sMaterial, v, t, 1);
}

std::vector<uint8_t> BuildSkinnedStripMesh(const std::string& p_sMaterial, int32_t p_nBones, float p_fSegment)
{
    std::vector<SVertex> v;
    std::vector<uint16_t> t;
    // Needs at least one bone, since the texture coordinate divides by the count, and at most 256,
    // since bone numbers are stored in a byte. There is one more row than bones.
    for (int32_t r = 0; r <= p_nBones; ++r)
        for (float x : {-10.0f, 10.0f})
        {
            SVertex V{x, p_fSegment * float(r), 0.0f, x > 0 ? 1.0f : 0.0f, float(r) / float(p_nBones)};
            // The end rows follow one bone with full weight. With 3 bones, row 0 follows bone 0,
            // row 1 bones 0 and 1, row 2 bones 1 and 2, and row 3 bone 2.
            if (r == 0 || r == p_nBones)
                V.b0 = uint8_t(r == 0 ? 0 : p_nBones - 1);
            else
            {
                V.b0 = uint8_t(r - 1);
                V.b1 = uint8_t(r);
                V.w0 = V.w1 = 0.5f;
            }
            v.push_back(V);
        }
    for (int32_t r = 0; r < p_nBones; ++r)
    {
        // Each row adds a left and a right vertex, so segment 1 starts at 2 and uses 2, 3, 5 and
        // 2, 5, 4.
        const uint16_t a = uint16_t(2 * r);
        t.insert(t.end(), {a, uint16_t(a + 1), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 2)});
    }
    return BuildMesh(p_sMaterial, v, t, p_nBones);
}

SMatrix34 Placement(float s, float x, float y, float z)
{
    return {{{s, 0, 0, x}, {0, s, 0, y}, {0, 0, s, z}}};
}

// Worked out, (x, y) goes to (j - y, x + j): the joint (0, j) stays put and a point 10 above it
// lands at (-10, j).
SMatrix34 QuarterTurnAbout(float p_fJointY)
{
    // p -> R (p - j) + j with R the quarter turn (x, y) -> (-y, x).
    return {{{0, -1, 0, p_fJointY}, {1, 0, 0, p_fJointY}, {0, 0, 1, 0}}};
}

void SetCamera(const float p_afEye[3], const float p_afAt[3], int32_t p_nWidth, int32_t p_nHeight)
{
    float z[3] = {p_afAt[0] - p_afEye[0], p_afAt[1] - p_afEye[1], p_afAt[2] - p_afEye[2]};
    // The eye and the target must differ, or this length is 0.
    const float zl = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& f : z)
        f /= zl;
    // Looking straight up or down leaves this vector with no length to divide by, so the view must
    // have some horizontal part.
    float x[3] = {z[2], 0.0f, -z[0]};  // up (0, 1, 0) x z
    const float xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= xl;
    x[2] /= xl;
    // z cross x has unit length already, since both are unit vectors at right angles.
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    auto Dot = [&](const float* a) { return a[0] * p_afEye[0] + a[1] * p_afEye[1] + a[2] * p_afEye[2]; };
    const float afView[4][4] = {
        {x[0], x[1], x[2], -Dot(x)}, {y[0], y[1], y[2], -Dot(y)}, {z[0], z[1], z[2], -Dot(z)}, {0, 0, 0, 1}};
    // Half of 60 degrees has a tangent of 0.577, so ys is 1.732; a 16:9 screen scales that to an
    // xs of 0.974. The depth row gives 0 at the near plane and 1 at the far plane after the divide
    // by z.
    const float n = 10.0f, f = 15000.0f, ys = 1.0f / std::tan(0.5f * 60.0f * 3.14159265f / 180.0f);
    const float xs = ys * float(p_nHeight) / float(p_nWidth);
    const float afProjection[4][4] = {
        {xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, f / (f - n), -n * f / (f - n)}, {0, 0, 1, 0}};
    // The engine takes both in their transposed (row-vector) form.
    SMatrix44 ViewRows, ProjectionRows;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            ViewRows.m_af[r][c] = afView[c][r];
            ProjectionRows.m_af[r][c] = afProjection[c][r];
        }
    SetView(&ViewRows);
    SetProjection(&ProjectionRows);
    // Keep this after the two calls above: it passes on a matrix fetched from the engine, not one
    // of the local ones.
    SetEngineViewMatrix(0, GetViewProjectionColumns());
}

bool WriteFile(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes)
{
    // Opening does not create folders, so the target folder must exist.
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fwrite(p_aBytes.data(), 1, p_aBytes.size(), pFile) == p_aBytes.size();
    return std::fclose(pFile) == 0 && bOk;
}

} // namespace DeferredScene
