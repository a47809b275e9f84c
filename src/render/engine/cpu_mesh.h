#pragma once

// CPU meshes: the parts of a model the processor reads (collision, volumes,
// navigation, physics shapes), each with its role flags from its name's
// prefixes, and the per-instance world caches of their vertices and planes.

#include <cstdint>

#include "render/engine/matrix.h"

namespace SarvelEngine
{

struct SRenderInstance;

constexpr int32_t kCPUMeshMaxParts = 256;

// Role flags of a part.
constexpr uint32_t e_CPUPart_WorldVertices = 0x1;
constexpr uint32_t e_CPUPart_WorldPlanes = 0x2;
constexpr uint32_t e_CPUPart_Collidable = 0x4;
constexpr uint32_t e_CPUPart_Sphere = 0x10;
constexpr uint32_t e_CPUPart_Capsule = 0x20;
constexpr uint32_t e_CPUPart_Box = 0x40;
constexpr uint32_t e_CPUPart_ScriptVolume = 0x80;
constexpr uint32_t e_CPUPart_ScriptSurface = 0x100;
constexpr uint32_t e_CPUPart_Navigation = 0x200;
constexpr uint32_t e_CPUPart_Obstacle = 0x400;
constexpr uint32_t e_CPUPart_House = 0x800;

// What a part is made from (the mesh file's part header).
struct SCPUMeshPartDesc
{
    int32_t m_nVertexCount = 0;
    int32_t m_nWeightsPerVertex = 0;
    int32_t m_nFaceCount = 0;
    int32_t m_nIndexCount = 0;
    float m_afPosition[4] = {0, 0, 0, 1};
    float m_afWeights[4] = {1, 0, 0, 0};
    int32_t m_anNodes[4] = {0, 0, 0, 0};
    float m_fSphereRadius = 0.0f;
    float m_afBoxAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float m_afHalfExtents[3] = {0, 0, 0};
    float m_afCapsuleHalfAxis[3] = {0, 0, 0};
    float m_fCapsuleRadius = 0.0f;
    int32_t m_nMaterial = -1;
    uint32_t m_nInitialFlags = 0;
    uint32_t m_nCollisionMask = 0;
};

struct SPartTree;

// The header at the start of a part block; the arrays follow it.
struct SCPUMeshPart
{
    uint32_t m_nFlags;
    uint32_t m_nCollisionMask;
    uint32_t m_nFaceCount;
    uint32_t m_nVertexCount;
    uint32_t m_nWeightsPerVertex;
    uint32_t m_nTriangleCount;
    uint32_t m_nVerticesOffset;
    uint32_t m_nNodesOffset;
    uint32_t m_nWeightsOffset;
    uint32_t m_nIndicesOffset;
    uint32_t m_nWorldVertexOffset;
    uint32_t m_nPlanesOffset;
    uint32_t m_nFaceStartsOffset;
    uint32_t m_nFaceSizesOffset;
    uint32_t m_nWorldPlaneOffset;
    uint32_t m_nReserved;
    const char* m_szName;
    int32_t m_nMaterial;
    uint32_t m_nIndexCount;
    uint32_t m_nBlockSize;
    // The face tree segment queries build on first use (see part_tree.h).
    SPartTree* m_pTree;
};

class CCPUMesh
{
  public:
    // Only the first m_nPartCount entries of the part table are ever read, so
    // the table is left as the pool gives it: a new mesh writes one entry per
    // part instead of clearing the whole 2 KiB table.
    CCPUMesh() {}

    uint32_t m_nFlags = 0;
    uint32_t m_nCollisionMask = 0;
    uint32_t m_nPartCount = 0;
    SCPUMeshPart* m_apParts[kCPUMeshMaxParts];
};

// Flags a name gives (shape and role prefixes).
uint32_t ClassifyCPUMeshPartName(const char* p_szName);

bool InitCPUMeshes(int32_t p_nCapacity, int32_t p_nNameCapacity);
void ShutdownCPUMeshes();
// -1 when the table is full.
int32_t CreateCPUMesh();
CCPUMesh* GetCPUMesh(int32_t p_nMesh);
// The new part's index; -1 when the block can't be taken, the mesh is full
// (256 parts, reported) or the counts are out of range.
int32_t AddCPUMeshPart(int32_t p_nMesh, const char* p_szName, const SCPUMeshPartDesc& p_Desc);
void ReleaseCPUMeshes();
int32_t GetCPUMeshCountInUse();

const SCPUMeshPart* GetCPUMeshPart(int32_t p_nMesh, int32_t p_nPart);
int32_t GetCPUMeshPartCount(int32_t p_nMesh);
uint32_t GetCPUMeshFlags(int32_t p_nMesh);
uint32_t GetCPUMeshMask(int32_t p_nMesh);
uint32_t GetCPUMeshPartFlags(int32_t p_nMesh, int32_t p_nPart);
const char* GetCPUMeshPartName(int32_t p_nMesh, int32_t p_nPart);
int32_t GetCPUMeshPartMaterial(int32_t p_nMesh, int32_t p_nPart);
int32_t GetCPUMeshPartFaceCount(int32_t p_nMesh, int32_t p_nPart);
int32_t GetCPUMeshPartVertexCount(int32_t p_nMesh, int32_t p_nPart);
int32_t GetCPUMeshPartIndexCount(int32_t p_nMesh, int32_t p_nPart);
float* GetCPUMeshPartVertices(int32_t p_nMesh, int32_t p_nPart);
uint16_t* GetCPUMeshPartNodeList(int32_t p_nMesh, int32_t p_nPart);
float* GetCPUMeshPartWeights(int32_t p_nMesh, int32_t p_nPart);
uint16_t* GetCPUMeshPartIndices(int32_t p_nMesh, int32_t p_nPart);
uint16_t* GetCPUMeshPartFaceStarts(int32_t p_nMesh, int32_t p_nPart);
uint8_t* GetCPUMeshPartFaceSizes(int32_t p_nMesh, int32_t p_nPart);
float* GetCPUMeshPartPlanes(int32_t p_nMesh, int32_t p_nPart);
void GetCPUMeshPartPosition(int32_t p_nMesh, int32_t p_nPart, float p_afOut[4]);
void GetCPUMeshPartAxis(int32_t p_nMesh, int32_t p_nPart, float p_afOut[4]);
void GetCPUMeshPartShapeSize(int32_t p_nMesh, int32_t p_nPart, float p_afOut[4]);
float GetCPUMeshPartRadius(int32_t p_nMesh, int32_t p_nPart);
void GetCPUMeshPartTransform(int32_t p_nMesh, int32_t p_nPart, SMatrix34* p_pOut);
// Whether the part's arrays agree with each other: face sizes add up to the
// index count, every face has room in the index list, indices are below the
// vertex count and node indices below the given node count. A part that
// fails is named in the debug log.
bool ValidateCPUMeshPart(int32_t p_nMesh, int32_t p_nPart, int32_t p_nNodeCount);

// World caches. The vertex and plane slices of a part, null when the
// instance has no CPU mesh or the part has no such cache.
bool UpdateInstanceWorldCache(SRenderInstance* p_pInstance);
const float* GetInstancePartWorldVertices(SRenderInstance* p_pInstance, int32_t p_nPart);
const float* GetInstancePartWorldPlanes(SRenderInstance* p_pInstance, int32_t p_nPart);
// How many times the caches were filled (tests and statistics).
uint32_t GetWorldCacheFillCount();

// Debug view: each "poly_" or "convex_" part to show becomes a dynamic
// geometry record of the frame (vertices relative to the instance's
// bounding-sphere centre, per-vertex colours and normals, triangles) whose
// value is the view mask. With v the global value of engine semantic 2,
// script parts (0x80, 0x100) show for 0.3 <= v < 0.9 and collidable ones
// (0x4) for v >= 0.9. Returns how many records were made.
int32_t DrawCPUMeshDebug(SRenderInstance* p_pInstance, uint32_t p_nViewMask);
// The colours the debug view gives: a script part's single colour, and a
// colliding part's colour of vertex n (engine seed s, instance word i).
void GetCPUMeshDebugScriptColor(int32_t p_nSeed, int32_t p_nInstance, float p_afOut[4]);
void GetCPUMeshDebugVertexColor(int32_t p_nPart, int32_t p_nVertex, int32_t p_nSeed, float p_afOut[4]);

} // namespace SarvelEngine
