#pragma once

// Writes mesh files chunk by chunk, the way the engine's reader expects them
// (see render/engine/mesh_file.h for the layouts), and builds the sample
// meshes the tests and benchmarks load. No test framework needed: the mesh
// tool builds this file too.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/engine/mesh_ragdoll.h"

namespace MeshTest
{

struct SMatrix
{
    float m_af[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// One vertex element of a drawable packet: stream code, element type code
// and set number, with its scale and bias.
struct SStreamElement
{
    int32_t m_nCode = 1;
    int32_t m_nType = 3;
    int32_t m_nSet = 0;
    float m_afScale[4] = {1, 1, 1, 1};
    float m_afBias[4] = {0, 0, 0, 0};
};

struct SRange
{
    uint32_t m_nVertexCount = 0;
    std::vector<uint8_t> m_aVertices;  // vertex count x stride bytes
    std::vector<uint16_t> m_aIndices;  // three per triangle
};

struct SLodPacket
{
    float m_afCentre[3] = {0, 0, 0};
    float m_fValue = 0.0f;
    float m_afHalfExtents[3] = {1, 1, 1};
    uint32_t m_anBones[4] = {0, 0, 0, 0};
    uint32_t m_anWords[4] = {0, 0, 0, 0};
    uint32_t m_nViewMask = 0xFFFFFFFFu;
    int32_t m_nMaterial = 0;
    std::vector<uint32_t> m_aPalette;
    std::vector<SStreamElement> m_aStreams;
    uint32_t m_nStride = 0; // 0: the sum of the elements' plain sizes
    std::vector<SRange> m_aRanges;
};

struct SCPUPart
{
    std::string m_sName;
    int32_t m_nVertexCount = 0;
    int32_t m_nWeightsPerVertex = 1;
    int32_t m_nFaceCount = 0;
    int32_t m_nIndexCount = 0;
    float m_afPosition[4] = {0, 0, 0, 1};
    float m_afWeights[4] = {1, 0, 0, 0};
    uint32_t m_anBones[4] = {0, 0, 0, 0};
    float m_fSphereRadius = 0.0f;
    float m_afBoxAxes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float m_afHalfExtents[3] = {0, 0, 0};
    float m_afCapsuleHalfAxis[3] = {0, 0, 0};
    float m_fCapsuleRadius = 0.0f;
    int32_t m_nMaterial = -1;
    uint32_t m_nInitialFlags = 0;
    uint32_t m_nCollisionMask = 1;
    uint32_t m_nNameLengthOverride = 0; // a test's wrong name length (0: the real one)
    std::vector<float> m_aVertices;     // 4 per vertex
    std::vector<uint16_t> m_aNodes;     // weights per vertex per vertex
    std::vector<float> m_aWeights;
    std::vector<uint16_t> m_aIndices;
    std::vector<uint16_t> m_aFaceStarts;
    std::vector<uint8_t> m_aFaceSizes;
    std::vector<float> m_aPlanes;       // 4 per face
};

class CMeshFileWriter
{
  public:
    void Chunk(uint32_t p_nTag, const std::vector<uint8_t>& p_aPayload);
    // A head whose size says more than follows (for bad-input tests).
    void RawHead(uint32_t p_nTag, uint32_t p_nSize);
    void Header(uint32_t p_nPacketCount, const float p_afCentre[3], float p_fRadius, bool p_bNoStreams = false);
    void Materials(const std::vector<std::string>& p_aNames);
    void MaterialsWithFolders(const std::vector<std::pair<std::string, std::string>>& p_aNamesAndFolders);
    void Nodes(const std::vector<std::string>& p_aNames, const std::vector<int32_t>& p_aParents);
    void Bones(const std::vector<std::string>& p_aNames);
    void BoneBinds(const std::vector<SMatrix>& p_aMatrices, const std::vector<std::array<float, 3>>* p_pVectors = nullptr);
    void LodPacket(const SLodPacket& p_Packet);
    void Packet(uint32_t p_nMaterial, const std::vector<uint32_t>& p_aPalette, bool p_bRecord);
    // CPU1 and a CST1 for each array that is not empty.
    void CPUPart(const SCPUPart& p_Part, uint32_t p_nPartIndex);
    void CPUStream(uint32_t p_nPartIndex, uint32_t p_nType, const void* p_pData, size_t p_nBytes);
    void Stream(uint32_t p_nComponent, uint32_t p_nType, uint32_t p_nCount, uint32_t p_nVertices, size_t p_nDataBytes);
    // PFL1: one flags word per packet, in packet order.
    void PartFlags(const std::vector<uint32_t>& p_aFlags);
    // RGD1: the model's ragdoll (after the node names).
    void Ragdoll(const SarvelEngine::SMeshRagdoll& p_rRagdoll);
    void End();

    const std::vector<uint8_t>& Bytes() const { return m_aBytes; }
    bool Save(const std::string& p_sPath) const;

  private:
    std::vector<uint8_t> m_aBytes;
};

// Plain-layout bytes of a stream code's element (0 for an unknown code).
uint32_t PlainElementBytes(int32_t p_nCode, int32_t p_nSet);

// Interleaved position (x, y, z, 1), texture coordinates (u, v, 0) and
// colour: the crate's vertex layout (stride 32).
struct STexturedVertex
{
    float m_afPosition[3];
    float m_afUV[2];
    uint32_t m_nColor;
};
std::vector<SStreamElement> TexturedStreams();
SRange TexturedRange(const std::vector<STexturedVertex>& p_aVertices, const std::vector<uint16_t>& p_aIndices);

// A closed convex polygon part of quads from corner positions and faces
// (each four corner indices, counter-clockwise seen from outside), with its
// face planes.
SCPUPart ConvexQuadPart(const std::string& p_sName, const std::vector<std::array<float, 3>>& p_aCorners,
                        const std::vector<std::array<uint16_t, 4>>& p_aFaces);

// The sample crate: a cube of half size 1 (24 textured vertices, 12
// triangles) on one node "root", material "crate", and a collision part
// "poly_col_crate" (8 corners, 6 quads).
std::vector<uint8_t> BuildCrateMesh();
// A grid of quads in the xz plane with about the given triangle count, one
// packet split in ranges of at most 65536 vertices, and (optionally) a
// collision part of the same grid.
std::vector<uint8_t> BuildGridMesh(uint32_t p_nTriangles, bool p_bCollision);

} // namespace MeshTest
