#pragma once

// Polygonal models: a loaded model's drawable parts (with their bone lists,
// bounds, level-of-detail ranges and dequantisation vectors), its skeleton's
// skin and bind matrices and local bind pose, its CPU mesh and bounds, and
// the per-frame submission of an instance's visible parts to the draw list.
// The vertex streams of the parts (one vertex and one index buffer each) are
// kept beside the models.

#include <cstdint>

#include "render/engine/matrix.h"

namespace Gpu
{
class CBuffer;
}

namespace SarvelEngine
{

struct SRenderInstance;
struct SSemanticParam;
struct SPolygonalPacket;

constexpr int32_t kPolygonalMaxBones = 64;
constexpr int32_t kPolygonalMaxNodes = 6144;
constexpr int32_t kPolygonalMaxLevels = 16;
constexpr int32_t kPolygonalStreamEntries = 16;
constexpr int32_t kVertexElementSlots = 12;
constexpr int32_t kLockedBufferCapacity = 32;
constexpr int32_t kLockedAddressCapacity = 12;

struct SNodeLocalPose
{
    float m_afTranslation[3];
    SQuaternion m_Rotation;
    float m_afScale[3];
};

struct SProgressiveMeshPacket
{
    float m_afCentre[4];
    float m_afPositionScale[4];
    float m_afPositionBias[4];
    float m_afTexture1Scale[4];
    float m_afTexture1Bias[4];
    float m_afTexture2Scale[4];
    float m_afTexture2Bias[4];
    float m_fValue;
    float m_afHalfExtents[3];
    uint32_t m_anWordsA[4];
    uint32_t m_anWordsB[4];
    int32_t m_nMaterial;
    uint32_t m_nViewMask;
    uint32_t m_nBoneCount;
    int32_t* m_pBoneList;
    uint32_t* m_pBatch2FirstTriangle;
    uint32_t* m_pBatch2TriangleCount;
    uint32_t* m_pBatch2VertexRange; // base vertex, vertex count per level
    uint32_t* m_pBatch1VertexRange;
    uint32_t* m_pBatch1TriangleCount;
    uint32_t m_nBatch1LastTriangle;
    uint32_t m_nDefaultBaseVertex;
    uint32_t m_nDefaultVertexCount;
    uint32_t m_nLastLevel;
    uint32_t m_nPartFlags; // the model's flags word of the part (all bits without one)
    uint32_t m_nReserved;
};

class CInstancePolygonal
{
  public:
    float m_afCentre[3] = {0, 0, 0};
    float m_fW = 1.0f;
    float m_fRadius = 0.0f;
    float m_fQuarterRadius = 0.0f;
    uint32_t m_anModelValues[3] = {0, 0, 0};
    SMatrix34* m_pBindMatrices = nullptr;
    SMatrix34* m_pSkinMatrices = nullptr;
    SNodeLocalPose* m_pLocalPoses = nullptr;
    float* m_pNodePositions = nullptr;
    int32_t m_nNodeCount = 0;
    int32_t m_nCPUMesh = -1;
    int32_t m_nHierarchy = -1;
    uint32_t m_nPartCount = 0;
    SProgressiveMeshPacket* m_pParts = nullptr;
    SSemanticParam* m_pSemanticValues = nullptr;
};

// The model as the mesh file's header describes it.
struct SPolygonalModelDesc
{
    int32_t m_nPartCount = 0;
    float m_afCentre[3] = {0, 0, 0};
    float m_fRadius = 0.0f;
    uint32_t m_anModelValues[3] = {0, 0, 0};
    bool m_bNoStreams = false; // the model has no vertex streams of its own
};

// One vertex element of a part: the mesh file's stream code and set number
// (-1 code ends the list), with its dequantisation scale and bias.
struct SPolygonalStreamEntry
{
    int32_t m_nFileCode = -1;
    int32_t m_nSet = 0;
    float m_afScale[4] = {1, 1, 1, 1};
    float m_afBias[4] = {0, 0, 0, 0};
};

// One drawable part with its levels of detail. Each level draws a range of
// the part's vertex and index buffers.
struct SPolygonalPartDesc
{
    int32_t m_nPart = 0;
    float m_afCentre[3] = {0, 0, 0};
    float m_fValue = 0.0f;
    float m_afHalfExtents[3] = {0, 0, 0};
    uint32_t m_anWordsA[4] = {0, 0, 0, 0};
    uint32_t m_anWordsB[4] = {0, 0, 0, 0};
    int32_t m_nMaterial = -1;
    uint32_t m_nViewMask = 0xFFFFFFFFu;
    int32_t m_nBoneCount = 0;
    const int32_t* m_pBones = nullptr;
    int32_t m_nLevelCount = 1;
    uint32_t m_anFirstTriangle[kPolygonalMaxLevels] = {};
    uint32_t m_anTriangleCount[kPolygonalMaxLevels] = {};
    uint32_t m_anBaseVertex[kPolygonalMaxLevels] = {};
    uint32_t m_anVertexCount[kPolygonalMaxLevels] = {};
    SPolygonalStreamEntry m_aStreams[kPolygonalStreamEntries];
    uint8_t m_nFormat = 0;
};

// The progressive form: eight values per level (batch 1 triangle count, base
// vertex and vertex count; batch 2 first triangle, triangle count, base vertex
// and vertex count; one unused) and batch 1's last triangle.
struct SPolygonalProgressiveRecord
{
    SPolygonalPartDesc m_Header;
    uint32_t m_nBatch1LastTriangle = 0;
    int32_t m_nLevelCount = 0;
    uint32_t m_aanLevels[kPolygonalMaxLevels][8] = {};
};

bool InitPolygonals(int32_t p_nCapacity, int32_t p_nSlotCount);
void ShutdownPolygonals();
void ReleasePolygonals();
int32_t GetPolygonalCapacity();
// Null for a handle outside the table (or a full level pool).
CInstancePolygonal* GetPolygonal(int32_t p_nHandle);
bool SetPolygonalParts(int32_t p_nHandle, const SPolygonalModelDesc& p_Desc);
bool SetPolygonalPart(int32_t p_nHandle, const SPolygonalPartDesc& p_Desc);
bool SetPolygonalProgressivePart(int32_t p_nHandle, const SPolygonalProgressiveRecord& p_Record);
// Skin matrices (model space to node space) and node positions, one per node.
bool SetPolygonalSkin(int32_t p_nHandle, int32_t p_nNodeCount, const SMatrix34* p_pSkin, const float (*p_pPositions)[3]);
bool SetPolygonalCPUMesh(int32_t p_nHandle, int32_t p_nCPUMesh);
bool SetPolygonalHierarchy(int32_t p_nHandle, int32_t p_nHierarchy);

void GetPolygonalCenter(int32_t p_nHandle, float p_afOut[3]);
float GetPolygonalRadius(int32_t p_nHandle);
int32_t GetPolygonalCPUMesh(int32_t p_nHandle);
int32_t GetPolygonalHierarchy(int32_t p_nHandle);
const SMatrix34* GetPolygonalBindMatrices(int32_t p_nHandle);
const SMatrix34* GetPolygonalSkinMatrices(int32_t p_nHandle);
const SNodeLocalPose* GetPolygonalLocalPoses(int32_t p_nHandle);
int32_t GetPolygonalPartCount(int32_t p_nHandle);
const SProgressiveMeshPacket* GetPolygonalPart(int32_t p_nHandle, int32_t p_nPart);
int32_t GetPolygonalPartMaterial(int32_t p_nHandle, int32_t p_nPart);
// A part's flags word: set by the mesh file's part flags; all bits set when the
// file gives none (then every part mask but 0 lets it through).
bool SetPolygonalPartFlags(int32_t p_nHandle, int32_t p_nPart, uint32_t p_nFlags);
uint32_t GetPolygonalPartFlags(int32_t p_nHandle, int32_t p_nPart);
int32_t GetPolygonalPartBoneCount(int32_t p_nHandle, int32_t p_nPart);
const int32_t* GetPolygonalPartBoneList(int32_t p_nHandle, int32_t p_nPart);
const float* GetPolygonalPartVectorsA(int32_t p_nHandle, int32_t p_nPart);
const float* GetPolygonalPartVectorsB(int32_t p_nHandle, int32_t p_nPart);
float GetPolygonalPartValue(int32_t p_nHandle, int32_t p_nPart);
// Per level of detail: batch 1 and 2 triangle counts, first triangles, base
// vertices and vertex counts (the defaults when a range array is absent).
struct SPolygonalBatch
{
    uint32_t m_nFirstTriangle;
    uint32_t m_nTriangleCount;
    uint32_t m_nBaseVertex;
    uint32_t m_nVertexCount;
};
bool GetPolygonalPartBatches(int32_t p_nHandle, int32_t p_nPart, int32_t p_nLevel, SPolygonalBatch* p_pBatch1,
                             SPolygonalBatch* p_pBatch2);
SSemanticParam** GetPolygonalSemanticList(int32_t p_nHandle);
void GetPolygonalPartWorldCenter(int32_t p_nHandle, int32_t p_nPart, const SRenderInstance* p_pInstance,
                                 float p_afOut[3]);
int32_t GetPolygonalSubmissionCount(int32_t p_nHandle);

// Per-frame submission of an instance's visible parts to the draw list.
// Per part, the fade start and end of this frame are left in the frame pool
// (GetInstanceFadeValues). A part whose flags word shares no bit with the
// part mask is left out.
bool SubmitPolygonalInstance(int32_t p_nHandle, SRenderInstance* p_pInstance, uint32_t p_nViewMask,
                             const uint8_t* p_pHiddenParts, uint32_t p_nPartMask = 0xFFFFFFFFu);
// The fade values the last submission of the instance left for a part (-1 none).
bool GetInstanceFadeValues(const SRenderInstance* p_pInstance, int32_t p_nPart, float* p_pStart, float* p_pEnd);

// The packet the render items draw: part buffers and one level's ranges.
const SPolygonalPacket* GetPolygonalPacket(int32_t p_nHandle, int32_t p_nPart, int32_t p_nLevel);

// Vertex streams.
struct SPolygonalStream
{
    Gpu::CBuffer* m_pBuffer = nullptr;
    int32_t m_nOffset = -1;
    uint32_t m_nStride = 0;
    uint8_t m_nFormat = 255;
    int32_t m_nComponents = 0;
    int32_t m_nType = 0;
};

bool InitPolygonalStreams(int32_t p_nCapacity);
// Plain layout unless told otherwise (GL gives no reason to pack).
void SetPolygonalCompressedLayout(bool p_bOn);
bool PreparePolygonalStreams(int32_t p_nHandle, const SPolygonalModelDesc& p_Desc);
// Sets the part, lays out its vertex and creates its buffers: the vertex
// buffer holds (total vertex count + 1) vertices, the index buffer every
// level's triangles.
bool SetPolygonalPartStreams(int32_t p_nHandle, const SPolygonalPartDesc& p_Desc);
Gpu::CBuffer* GetPolygonalStream(int32_t p_nHandle, int32_t p_nPart, int32_t p_nSet, int32_t p_nSlot,
                                 SPolygonalStream* p_pOut);
Gpu::CBuffer* GetPolygonalIndexBuffer(int32_t p_nHandle, int32_t p_nPart, int32_t p_nSet);
uint32_t GetPolygonalVertexStride(int32_t p_nHandle, int32_t p_nPart);
int32_t GetStreamElementSlot(int32_t p_nFileCode, int32_t p_nSet);
int32_t GetStreamElementCategory(int32_t p_nFileCode);
// Plain-layout bytes of a slot's element (0 for a bad slot).
uint32_t GetStreamElementBytes(int32_t p_nSlot, bool p_bCompressed);
void* LockPolygonalVertexBuffer(int32_t p_nHandle, int32_t p_nPart, int32_t p_nSet);
void* LockPolygonalIndexBuffer(int32_t p_nHandle, int32_t p_nPart, int32_t p_nSet);
// The same for a loader that writes every byte of the buffer's first
// p_nBytes before its unlock: the rest holds zeros, and nothing is cleared
// that the loader writes (0 locks as above).
void* LockPolygonalVertexBufferToFill(int32_t p_nHandle, int32_t p_nPart, uint32_t p_nBytes);
void* LockPolygonalIndexBufferToFill(int32_t p_nHandle, int32_t p_nPart, uint32_t p_nBytes);
bool UnlockPolygonalBuffer(void* p_pAddress);
void UnlockPolygonalBuffers();
int32_t GetLockedPolygonalBufferCount();

} // namespace SarvelEngine
