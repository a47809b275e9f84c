/*
 * Keeps the table of polygonal models, looked up by integer handle, along with their parts, detail
 * levels, skin data and vertex and index buffers. A model is set up in order: InitPolygonals sizes
 * the tables, PreparePolygonalStreams or SetPolygonalParts creates the part array, and the part
 * setters then fill in one part at a time. SubmitPolygonalInstance walks the parts of a model and
 * queues a render item for those that pass its tests, and GetPolygonalPacket turns a part and
 * level into buffers and draw ranges. All of this shares g_Models; model records and their arrays
 * come from the level pool, so the tables here hold plain pointers and do not free them.
 */
#include "render/engine/polygonal.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "render/engine/cpu_mesh.h"
#include "render/engine/device_buffers.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/render_instance.h"
#include "render/engine/render_items.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_resources.h"

namespace SarvelEngine
{

namespace
{

// How one vertex element is stored. The tables below are indexed by the slot that
// GetStreamElementSlot returns, so their rows must stay in that order.
struct SElement
{
    int32_t m_nComponents;
    int32_t m_nType;
    // What the element adds to the vertex stride, and what GetStreamElementBytes reports.
    uint32_t m_nBytes;
};

constexpr SElement kCompressed[kVertexElementSlots] = {{4, 6, 8}, {4, 6, 8}, {4, 6, 8}, {4, 6, 8},
                                                       {4, 6, 8}, {4, 6, 4}, {4, 4, 4}, {2, 5, 4},
                                                       {2, 5, 4}, {4, 7, 4}, {4, 7, 4}, {3, 101, 6}};
// How far each slot moves the offset of the element after it in the compressed layout. The stride
// adds up m_nBytes from kCompressed instead, and the two differ for some slots: slot 1 moves the
// offset by 6 but adds 8 to the stride.
constexpr uint32_t kCompressedStep[kVertexElementSlots] = {8, 6, 8, 6, 6, 4, 4, 6, 6, 4, 4, 6};
constexpr SElement kPlain[kVertexElementSlots] = {{4, 3, 16}, {3, 2, 12}, {4, 3, 16}, {3, 2, 12},
                                                  {3, 2, 12}, {4, 3, 16}, {4, 4, 4},  {3, 2, 12},
                                                  {3, 2, 12}, {4, 7, 4},  {4, 7, 4},  {3, 101, 6}};

// Per part of a model: its buffers and vertex layout.
struct SPartStreams
{
    Gpu::CBuffer* m_pVertexBuffer = nullptr;
    Gpu::CBuffer* m_pIndexBuffer = nullptr;
    // Byte offset of each slot inside a vertex, or -1 when the part lacks that element. It has no
    // initial value that means absent, so PreparePolygonalStreams writes the -1 entries itself.
    int32_t m_anOffsets[kVertexElementSlots];
    uint8_t m_nFormat = 255;
    uint32_t m_nStride = 0;
};

struct SStreamRow
{
    SPartStreams* m_pParts = nullptr; // level pool, one per part
    uint32_t m_nPartCount = 0;
    // One flag for the whole model: it picks the element table that GetPolygonalStream describes
    // every part with.
    bool m_bCompressed = false;
};

// One buffer that is locked now. Locking it again adds a reference here instead of a second device
// lock, and the device unlock waits for the last reference.
struct SLockedBuffer
{
    // One entry for each outstanding lock, all equal to m_pLocked. The count rises and falls
    // together with m_nReferences.
    void* m_apAddresses[kLockedAddressCapacity];
    int32_t m_nAddressCount;
    Gpu::CBuffer* m_pBuffer;
    void* m_pLocked;
    int32_t m_nReferences;
    int32_t m_nKind; // 1 index buffer, 0 vertex buffer
};

// The arrays indexed by handle have m_nCapacity entries, except m_pStreams, which has its own
// m_nStreamCapacity because InitPolygonalStreams can size it separately.
struct SModels
{
    int32_t m_nCapacity = 0;
    int32_t m_nSlotCount = 0;
    std::unique_ptr<CInstancePolygonal*[]> m_ppModels;
    // How often each handle was submitted since the last release, counting instances whose draw
    // flags were zero.
    std::unique_ptr<int32_t[]> m_pSubmissions;
    std::unique_ptr<int32_t[]> m_pSlots;
    std::unique_ptr<SStreamRow[]> m_pStreams;
    int32_t m_nStreamCapacity = 0;
    bool m_bCompressedLayout = false;
    SLockedBuffer m_aLocked[kLockedBufferCapacity];
    int32_t m_nLockedCount = 0;
    std::vector<Gpu::CBuffer*> m_aOwnedBuffers; // created while level tracking was off
    // The single packet that GetPolygonalPacket fills and returns.
    SPolygonalPacket m_Packet;
};

// No mutex guards this state, so calls that change it must not overlap.
SModels g_Models;

void ReleaseOwnedBuffers()
{
    // Unlocking comes first: the lock registry holds plain pointers to these same buffers, and
    // unlocking after the release could touch a buffer that is gone.
    UnlockPolygonalBuffers();
    for (Gpu::CBuffer* pBuffer : g_Models.m_aOwnedBuffers)
        pBuffer->Release();
    g_Models.m_aOwnedBuffers.clear();
}

// Looks a model up without creating it, unlike GetPolygonal. Null means the handle is out of range
// or nothing has been set on it yet.
CInstancePolygonal* Existing(int32_t p_nHandle)
{
    if (p_nHandle < 0 || p_nHandle >= g_Models.m_nCapacity)
        return nullptr;
    return g_Models.m_ppModels[p_nHandle];
}

const SProgressiveMeshPacket* Packet(int32_t p_nHandle, int32_t p_nPart)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    // The negative test has to come before the cast; together they limit the index to 0 up to the
    // part count less one.
    if (pModel == nullptr || p_nPart < 0 || uint32_t(p_nPart) >= pModel->m_nPartCount)
        return nullptr;
    return &pModel->m_pParts[p_nPart];
}

// Null as well for a model whose parts were set without streams, since its row then has no part
// array.
SPartStreams* Streams(int32_t p_nHandle, int32_t p_nPart)
{
    if (p_nHandle < 0 || p_nHandle >= g_Models.m_nStreamCapacity)
        return nullptr;
    SStreamRow& Row = g_Models.m_pStreams[p_nHandle];
    if (Row.m_pParts == nullptr || p_nPart < 0 || uint32_t(p_nPart) >= Row.m_nPartCount)
        return nullptr;
    return &Row.m_pParts[p_nPart];
}

// Null when there is no level pool or it can't supply the array. Callers must fill what they get
// before it is read.
template <class T> T* LevelArray(uint32_t p_nCount)
{
    CMixedAllocator* pPool = GetLevelPool();
    return pPool != nullptr ? pPool->AllocArray<T>(p_nCount) : nullptr;
}

// The header fields both part setters share. False when the bone list is too
// long or the level pool is full.
bool SetPartHeader(SProgressiveMeshPacket& p_rPacket, const SPolygonalPartDesc& p_Desc, int32_t p_nLevels)
{
    // These tests come before the packet is touched, so a refused description leaves the old part
    // as it was. A failure further down leaves the packet partly filled.
    if (p_Desc.m_nBoneCount < 0 || p_Desc.m_nBoneCount > kPolygonalMaxBones || p_nLevels <= 0 ||
        p_nLevels > kPolygonalMaxLevels)
        return false;
    std::memset(&p_rPacket, 0, sizeof(p_rPacket));
    std::memcpy(p_rPacket.m_afCentre, p_Desc.m_afCentre, sizeof(p_Desc.m_afCentre));
    p_rPacket.m_afCentre[3] = 1.0f;
    p_rPacket.m_fValue = p_Desc.m_fValue;
    std::memcpy(p_rPacket.m_anWordsA, p_Desc.m_anWordsA, sizeof(p_Desc.m_anWordsA));
    std::memcpy(p_rPacket.m_anWordsB, p_Desc.m_anWordsB, sizeof(p_Desc.m_anWordsB));
    std::memcpy(p_rPacket.m_afHalfExtents, p_Desc.m_afHalfExtents, sizeof(p_Desc.m_afHalfExtents));
    p_rPacket.m_nViewMask = p_Desc.m_nViewMask;
    // All bits set, so the part passes any part mask that isn't zero. Setting a part up again
    // therefore undoes an earlier SetPolygonalPartFlags.
    p_rPacket.m_nPartFlags = 0xFFFFFFFFu;
    p_rPacket.m_nMaterial = p_Desc.m_nMaterial;
    p_rPacket.m_nBoneCount = uint32_t(p_Desc.m_nBoneCount);
    if (p_Desc.m_nBoneCount > 0)
    {
        p_rPacket.m_pBoneList = LevelArray<int32_t>(uint32_t(p_Desc.m_nBoneCount));
        if (p_rPacket.m_pBoneList == nullptr)
            return false;
        // The bones are copied, so the caller's list need not outlive the call.
        std::memcpy(p_rPacket.m_pBoneList, p_Desc.m_pBones, sizeof(int32_t) * size_t(p_Desc.m_nBoneCount));
    }
    // The last valid index, not a count: with 4 levels it is 3, and GetPolygonalPartBatches
    // accepts 0 to 3.
    p_rPacket.m_nLastLevel = uint32_t(p_nLevels - 1);
    // Scale 1 with the zero bias left by the memset changes nothing, which is what a part without
    // a matching stream entry needs.
    for (float* pScale : {p_rPacket.m_afPositionScale, p_rPacket.m_afTexture1Scale, p_rPacket.m_afTexture2Scale})
        for (int k = 0; k < 4; ++k)
            pScale[k] = 1.0f;
    const uint32_t n = uint32_t(p_nLevels);
    p_rPacket.m_pBatch2FirstTriangle = LevelArray<uint32_t>(n);
    p_rPacket.m_pBatch2TriangleCount = LevelArray<uint32_t>(n);
    // The vertex ranges hold two words a level, the base vertex at 2 * n and the vertex count at 2
    // * n + 1.
    p_rPacket.m_pBatch2VertexRange = LevelArray<uint32_t>(2 * n);
    p_rPacket.m_pBatch1VertexRange = LevelArray<uint32_t>(2 * n);
    p_rPacket.m_pBatch1TriangleCount = LevelArray<uint32_t>(n);
    return p_rPacket.m_pBatch2FirstTriangle != nullptr && p_rPacket.m_pBatch2TriangleCount != nullptr &&
           p_rPacket.m_pBatch2VertexRange != nullptr && p_rPacket.m_pBatch1VertexRange != nullptr &&
           p_rPacket.m_pBatch1TriangleCount != nullptr;
}

// With p_bFraction only the fractional part of the bias is kept. As floor rounds down, the result
// is never negative: 2.25 becomes 0.25 and -0.25 becomes 0.75.
void SetScaleBias(float* p_pScale, float* p_pBias, const SPolygonalStreamEntry& p_Entry, bool p_bFraction)
{
    for (int k = 0; k < 4; ++k)
    {
        p_pScale[k] = p_Entry.m_afScale[k];
        p_pBias[k] = p_bFraction ? p_Entry.m_afBias[k] - std::floor(p_Entry.m_afBias[k]) : p_Entry.m_afBias[k];
    }
}

void Identity(SMatrix34* p_pOut)
{
    std::memset(p_pOut, 0, sizeof(*p_pOut));
    p_pOut->m_af[0][0] = p_pOut->m_af[1][1] = p_pOut->m_af[2][2] = 1.0f;
}

} // namespace

// Sets the table sizes. A call with the sizes already in use only empties the tables; other sizes
// allocate new ones, and the models known so far are forgotten.
bool InitPolygonals(int32_t p_nCapacity, int32_t p_nSlotCount)
{
    if (p_nCapacity <= 0 || p_nSlotCount < 0)
        return false;
    if (p_nCapacity == g_Models.m_nCapacity && p_nSlotCount == g_Models.m_nSlotCount && g_Models.m_ppModels)
    {
        ReleasePolygonals();
        return true;
    }
    ReleaseOwnedBuffers();
    // The trailing parentheses zero the new array, so each handle starts with no model and, below,
    // with no submissions.
    g_Models.m_ppModels.reset(new (std::nothrow) CInstancePolygonal*[size_t(p_nCapacity)]());
    g_Models.m_pSubmissions.reset(new (std::nothrow) int32_t[size_t(p_nCapacity)]());
    g_Models.m_pSlots.reset(new (std::nothrow) int32_t[size_t(p_nSlotCount) + 1]);
    if (!g_Models.m_ppModels || !g_Models.m_pSubmissions || !g_Models.m_pSlots)
    {
        // With a capacity of zero the handle lookups refuse any handle before they reach an array
        // that may be null.
        g_Models.m_nCapacity = 0;
        return false;
    }
    g_Models.m_nCapacity = p_nCapacity;
    g_Models.m_nSlotCount = p_nSlotCount;
    for (int32_t i = 0; i < p_nSlotCount; ++i)
        g_Models.m_pSlots[i] = -1;
    return InitPolygonalStreams(p_nCapacity);
}

// Forgets the models but keeps the tables for the next level. Buffers made while level tracking
// was on are not released here, only dropped from the rows.
void ReleasePolygonals()
{
    ReleaseOwnedBuffers();
    for (int32_t i = 0; i < g_Models.m_nCapacity; ++i)
    {
        g_Models.m_ppModels[i] = nullptr;
        g_Models.m_pSubmissions[i] = 0;
    }
    for (int32_t i = 0; i < g_Models.m_nSlotCount; ++i)
        g_Models.m_pSlots[i] = -1;
    // The rows still point at buffers released above, so they have to be cleared before anyone
    // asks for a stream again.
    for (int32_t i = 0; i < g_Models.m_nStreamCapacity; ++i)
        g_Models.m_pStreams[i] = SStreamRow();
}

void ShutdownPolygonals()
{
    // Must run before the resets, because it walks the arrays by the capacities that are still
    // set.
    ReleasePolygonals();
    g_Models.m_ppModels.reset();
    g_Models.m_pSubmissions.reset();
    g_Models.m_pSlots.reset();
    g_Models.m_pStreams.reset();
    g_Models.m_nCapacity = g_Models.m_nSlotCount = g_Models.m_nStreamCapacity = 0;
}

int32_t GetPolygonalCapacity() { return g_Models.m_nCapacity; }

// Creates the model record on first use, so a setter may be the first call for a handle. Null when
// the handle is out of range or the pool gives nothing; the entry then stays empty and a later
// call tries again.
CInstancePolygonal* GetPolygonal(int32_t p_nHandle)
{
    if (p_nHandle < 0 || p_nHandle >= g_Models.m_nCapacity)
        return nullptr;
    // A reference to the table entry, so the assignment below stores the new record as well.
    CInstancePolygonal*& pModel = g_Models.m_ppModels[p_nHandle];
    if (pModel == nullptr)
    {
        CMixedAllocator* pPool = GetLevelPool();
        pModel = pPool != nullptr ? pPool->Alloc<CInstancePolygonal>(1) : nullptr;
    }
    return pModel;
}

// Gives the model a fresh part array and drops the old parts, so whatever was set on single parts
// has to be set again.
bool SetPolygonalParts(int32_t p_nHandle, const SPolygonalModelDesc& p_Desc)
{
    CInstancePolygonal* pModel = GetPolygonal(p_nHandle);
    if (pModel == nullptr || p_Desc.m_nPartCount < 0 || p_Desc.m_nPartCount > 0xFFFF)
        return false;
    // Emptied before the allocation: if that fails, the model has no parts rather than an old
    // count over a null array.
    pModel->m_pParts = nullptr;
    pModel->m_nPartCount = 0;
    if (p_Desc.m_nPartCount > 0)
    {
        pModel->m_pParts = LevelArray<SProgressiveMeshPacket>(uint32_t(p_Desc.m_nPartCount));
        if (pModel->m_pParts == nullptr)
            return false;
        // A zeroed part has view mask 0, so SubmitPolygonalInstance skips it until a part setter
        // has described it.
        std::memset(pModel->m_pParts, 0, sizeof(SProgressiveMeshPacket) * size_t(p_Desc.m_nPartCount));
        for (int32_t i = 0; i < p_Desc.m_nPartCount; ++i)
            pModel->m_pParts[i].m_nPartFlags = 0xFFFFFFFFu;
    }
    pModel->m_nPartCount = uint32_t(p_Desc.m_nPartCount);
    std::memcpy(pModel->m_afCentre, p_Desc.m_afCentre, sizeof(p_Desc.m_afCentre));
    pModel->m_fW = 1.0f;
    pModel->m_fRadius = p_Desc.m_fRadius;
    pModel->m_fQuarterRadius = p_Desc.m_fRadius * 0.25f;
    std::memcpy(pModel->m_anModelValues, p_Desc.m_anModelValues, sizeof(p_Desc.m_anModelValues));
    return true;
}

// Describes a part whose levels are plain triangle ranges. They all go into batch 2, and batch 1
// stays empty. SetPolygonalParts must have made room for the part first.
bool SetPolygonalPart(int32_t p_nHandle, const SPolygonalPartDesc& p_Desc)
{
    CInstancePolygonal* pModel = Existing(p_nHandle);
    if (pModel == nullptr || p_Desc.m_nPart < 0 || uint32_t(p_Desc.m_nPart) >= pModel->m_nPartCount)
        return false;
    SProgressiveMeshPacket& P = pModel->m_pParts[p_Desc.m_nPart];
    if (!SetPartHeader(P, p_Desc, p_Desc.m_nLevelCount))
        return false;
    P.m_nDefaultBaseVertex = 0;
    P.m_nDefaultVertexCount = 0;
    for (const SPolygonalStreamEntry& Entry : p_Desc.m_aStreams)
    {
        // File code -1 ends the list early; a full list ends with the array.
        if (Entry.m_nFileCode == -1)
            break;
        const int32_t nSlot = GetStreamElementSlot(Entry.m_nFileCode, Entry.m_nSet);
        // Position keeps its whole bias, while the two texture slots keep only the fraction.
        // Entries for other slots have no scale or bias in the packet.
        if (nSlot == 0)
            SetScaleBias(P.m_afPositionScale, P.m_afPositionBias, Entry, false);
        else if (nSlot == 7)
            SetScaleBias(P.m_afTexture1Scale, P.m_afTexture1Bias, Entry, true);
        else if (nSlot == 8)
            SetScaleBias(P.m_afTexture2Scale, P.m_afTexture2Bias, Entry, true);
    }
    P.m_nBatch1LastTriangle = 0;
    for (int32_t n = 0; n < p_Desc.m_nLevelCount; ++n)
    {
        P.m_pBatch1TriangleCount[n] = 0;
        P.m_pBatch1VertexRange[2 * n] = P.m_pBatch1VertexRange[2 * n + 1] = 0;
        P.m_pBatch2FirstTriangle[n] = p_Desc.m_anFirstTriangle[n];
        P.m_pBatch2TriangleCount[n] = p_Desc.m_anTriangleCount[n];
        P.m_pBatch2VertexRange[2 * n] = p_Desc.m_anBaseVertex[n];
        P.m_pBatch2VertexRange[2 * n + 1] = p_Desc.m_anVertexCount[n];
    }
    return true;
}

// Describes a part that draws two batches a level. It reads no stream entries, so the scales stay
// 1 and the biases 0, and the level count comes from the record rather than from its header.
bool SetPolygonalProgressivePart(int32_t p_nHandle, const SPolygonalProgressiveRecord& p_Record)
{
    CInstancePolygonal* pModel = Existing(p_nHandle);
    const SPolygonalPartDesc& D = p_Record.m_Header;
    if (pModel == nullptr || D.m_nPart < 0 || uint32_t(D.m_nPart) >= pModel->m_nPartCount)
        return false;
    SProgressiveMeshPacket& P = pModel->m_pParts[D.m_nPart];
    // A record without levels still fills one, from the first row of its table.
    const int32_t nLevels = p_Record.m_nLevelCount > 0 ? p_Record.m_nLevelCount : 1;
    if (!SetPartHeader(P, D, nLevels))
        return false;
    P.m_nDefaultBaseVertex = 0;
    P.m_nDefaultVertexCount = 128000;
    P.m_nBatch1LastTriangle = p_Record.m_nBatch1LastTriangle;
    for (int32_t n = 0; n < nLevels; ++n)
    {
        // Seven words a level: batch 1's triangle count, base vertex and vertex count, then batch
        // 2's first triangle, triangle count, base vertex and vertex count.
        const uint32_t* v = p_Record.m_aanLevels[n];
        P.m_pBatch1TriangleCount[n] = v[0];
        P.m_pBatch1VertexRange[2 * n] = v[1];
        P.m_pBatch1VertexRange[2 * n + 1] = v[2];
        P.m_pBatch2FirstTriangle[n] = v[3];
        P.m_pBatch2TriangleCount[n] = v[4];
        P.m_pBatch2VertexRange[2 * n] = v[5];
        P.m_pBatch2VertexRange[2 * n + 1] = v[6];
    }
    return true;
}

// Stores the skin matrices and derives from them the bind matrices and each node's pose relative
// to its parent. It reads the model's hierarchy, so SetPolygonalHierarchy has to come first.
bool SetPolygonalSkin(int32_t p_nHandle, int32_t p_nNodeCount, const SMatrix34* p_pSkin, const float (*p_pPositions)[3])
{
    CInstancePolygonal* pModel = Existing(p_nHandle);
    if (pModel == nullptr || p_nNodeCount <= 0 || p_nNodeCount > kPolygonalMaxNodes || p_pSkin == nullptr)
        return false;
    const uint32_t n = uint32_t(p_nNodeCount);
    SMatrix34* pBind = LevelArray<SMatrix34>(n);
    SMatrix34* pSkin = LevelArray<SMatrix34>(n);
    float* pPositions = LevelArray<float>(4 * n);
    SNodeLocalPose* pPoses = LevelArray<SNodeLocalPose>(n);
    // The model is changed only at the very end, so running out of memory here leaves its earlier
    // skin in place.
    if (pBind == nullptr || pSkin == nullptr || pPositions == nullptr || pPoses == nullptr)
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        pSkin[i] = p_pSkin[i];
        InvertMatrix34(&pBind[i], &pSkin[i]);
        for (int k = 0; k < 3; ++k)
            pPositions[4 * i + k] = p_pPositions != nullptr ? p_pPositions[i][k] : 0.0f;
        pPositions[4 * i + 3] = 1.0f;
    }
    // A second loop, because a parent may have a higher index than its child: all skin matrices
    // must be copied before any is read as a parent.
    for (uint32_t i = 0; i < n; ++i)
    {
        SMatrix34 Parent;
        // A node whose parent is negative or outside the given nodes counts as a root, and its
        // pose is then relative to the model.
        const int32_t nParent = GetHierarchyNodeParent(pModel->m_nHierarchy, int32_t(i));
        if (nParent >= 0 && uint32_t(nParent) < n)
            Parent = pSkin[nParent];
        else
            Identity(&Parent);
        SMatrix34 L;
        // The skin matrix is the inverse of the bind matrix, so the parent's skin matrix takes the
        // node's bind matrix into the parent's space. With a parent bound at x = 2 and the node at
        // x = 5, the translations -2 and 5 leave a local x of 3.
        MultiplyMatrix34(&L, &Parent, &pBind[i]);
        SNodeLocalPose& Pose = pPoses[i];
        SMatrix33 R;
        for (int c = 0; c < 3; ++c)
        {
            Pose.m_afTranslation[c] = L.m_af[c][3];
            // The length of column c is the scale along that axis, and dividing it out leaves a
            // unit column for the rotation. A column (0, 2, 0) gives scale 2 and (0, 1, 0). A
            // column of length zero is copied as it is, which avoids a division by zero.
            const float fLength =
                std::sqrt(L.m_af[0][c] * L.m_af[0][c] + L.m_af[1][c] * L.m_af[1][c] + L.m_af[2][c] * L.m_af[2][c]);
            Pose.m_afScale[c] = fLength;
            for (int r = 0; r < 3; ++r)
                R.m_af[r][c] = fLength > 0.0f ? L.m_af[r][c] / fLength : L.m_af[r][c];
        }
        QuaternionFromMatrix(&Pose.m_Rotation, &R);
    }
    pModel->m_pBindMatrices = pBind;
    pModel->m_pSkinMatrices = pSkin;
    pModel->m_pNodePositions = pPositions;
    pModel->m_pLocalPoses = pPoses;
    pModel->m_nNodeCount = p_nNodeCount;
    return true;
}

// The result tells whether the given mesh is a real one (not -1), not whether the model could be
// created to hold it.
bool SetPolygonalCPUMesh(int32_t p_nHandle, int32_t p_nCPUMesh)
{
    if (CInstancePolygonal* pModel = GetPolygonal(p_nHandle))
        pModel->m_nCPUMesh = p_nCPUMesh;
    return p_nCPUMesh != -1;
}

// Call it before SetPolygonalSkin, which works out the local poses from this hierarchy and does
// not run again when it changes.
bool SetPolygonalHierarchy(int32_t p_nHandle, int32_t p_nHierarchy)
{
    if (CInstancePolygonal* pModel = GetPolygonal(p_nHandle))
        pModel->m_nHierarchy = p_nHierarchy;
    return true;
}

// Gives the centre in the model's own space, or zeros for an unknown model.
void GetPolygonalCenter(int32_t p_nHandle, float p_afOut[3])
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    for (int k = 0; k < 3; ++k)
        p_afOut[k] = pModel != nullptr ? pModel->m_afCentre[k] : 0.0f;
}

float GetPolygonalRadius(int32_t p_nHandle)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? pModel->m_fRadius : 0.0f;
}

// The -1 for an unknown model is the same value that stands for a model without a CPU mesh.
int32_t GetPolygonalCPUMesh(int32_t p_nHandle)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? pModel->m_nCPUMesh : -1;
}

int32_t GetPolygonalHierarchy(int32_t p_nHandle)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? pModel->m_nHierarchy : -1;
}

// The array belongs to the model and has one matrix a node. It is null until SetPolygonalSkin has
// succeeded.
const SMatrix34* GetPolygonalBindMatrices(int32_t p_nHandle)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? pModel->m_pBindMatrices : nullptr;
}

const SMatrix34* GetPolygonalSkinMatrices(int32_t p_nHandle)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? pModel->m_pSkinMatrices : nullptr;
}

const SNodeLocalPose* GetPolygonalLocalPoses(int32_t p_nHandle)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? pModel->m_pLocalPoses : nullptr;
}

int32_t GetPolygonalPartCount(int32_t p_nHandle)
{
    const CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? int32_t(pModel->m_nPartCount) : 0;
}

const SProgressiveMeshPacket* GetPolygonalPart(int32_t p_nHandle, int32_t p_nPart) { return Packet(p_nHandle, p_nPart); }

int32_t GetPolygonalPartMaterial(int32_t p_nHandle, int32_t p_nPart)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    return P != nullptr ? P->m_nMaterial : -1;
}

// SubmitPolygonalInstance compares these flags with its part mask, so 0 hides the part whatever
// the mask.
bool SetPolygonalPartFlags(int32_t p_nHandle, int32_t p_nPart, uint32_t p_nFlags)
{
    CInstancePolygonal* pModel = Existing(p_nHandle);
    if (pModel == nullptr || p_nPart < 0 || uint32_t(p_nPart) >= pModel->m_nPartCount)
        return false;
    pModel->m_pParts[p_nPart].m_nPartFlags = p_nFlags;
    return true;
}

uint32_t GetPolygonalPartFlags(int32_t p_nHandle, int32_t p_nPart)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    return P != nullptr ? P->m_nPartFlags : 0u;
}

int32_t GetPolygonalPartBoneCount(int32_t p_nHandle, int32_t p_nPart)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    return P != nullptr ? int32_t(P->m_nBoneCount) : 0;
}

const int32_t* GetPolygonalPartBoneList(int32_t p_nHandle, int32_t p_nPart)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    return P != nullptr ? P->m_pBoneList : nullptr;
}

// Points at the position scale inside the packet, so writes by a later part setter show through
// it.
const float* GetPolygonalPartVectorsA(int32_t p_nHandle, int32_t p_nPart)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    return P != nullptr ? P->m_afPositionScale : nullptr;
}

const float* GetPolygonalPartVectorsB(int32_t p_nHandle, int32_t p_nPart)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    return P != nullptr ? P->m_afTexture1Scale : nullptr;
}

float GetPolygonalPartValue(int32_t p_nHandle, int32_t p_nPart)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    return P != nullptr ? P->m_fValue : 0.0f;
}

// Gives the draw ranges of one level. Either output may be null when the caller needs only the
// other batch; on false neither is written.
bool GetPolygonalPartBatches(int32_t p_nHandle, int32_t p_nPart, int32_t p_nLevel, SPolygonalBatch* p_pBatch1,
                             SPolygonalBatch* p_pBatch2)
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    if (P == nullptr || p_nLevel < 0 || uint32_t(p_nLevel) > P->m_nLastLevel)
        return false;
    const uint32_t n = uint32_t(p_nLevel);
    if (p_pBatch1 != nullptr)
    {
        const uint32_t nCount = P->m_pBatch1TriangleCount != nullptr ? P->m_pBatch1TriangleCount[n] : 0;
        p_pBatch1->m_nTriangleCount = nCount;
        // Batch 1 is counted back from its last triangle, so levels with fewer triangles keep the
        // end of the range. With last triangle 99 and a count of 40 it covers 60 to 99. The count
        // may be at most the last index plus one, or the unsigned subtraction wraps.
        p_pBatch1->m_nFirstTriangle = nCount > 0 ? P->m_nBatch1LastTriangle - nCount + 1 : 0;
        // The defaults stand in only when the range array is missing; both part setters allocate
        // it.
        p_pBatch1->m_nBaseVertex = P->m_pBatch1VertexRange ? P->m_pBatch1VertexRange[2 * n] : P->m_nDefaultBaseVertex;
        p_pBatch1->m_nVertexCount =
            P->m_pBatch1VertexRange ? P->m_pBatch1VertexRange[2 * n + 1] : P->m_nDefaultVertexCount;
    }
    if (p_pBatch2 != nullptr)
    {
        p_pBatch2->m_nFirstTriangle = P->m_pBatch2FirstTriangle != nullptr ? P->m_pBatch2FirstTriangle[n] : 0;
        p_pBatch2->m_nTriangleCount = P->m_pBatch2TriangleCount != nullptr ? P->m_pBatch2TriangleCount[n] : 0;
        p_pBatch2->m_nBaseVertex = P->m_pBatch2VertexRange ? P->m_pBatch2VertexRange[2 * n] : P->m_nDefaultBaseVertex;
        p_pBatch2->m_nVertexCount =
            P->m_pBatch2VertexRange ? P->m_pBatch2VertexRange[2 * n + 1] : P->m_nDefaultVertexCount;
    }
    return true;
}

// Returns the address of the list head inside the model, so the caller can replace the head and
// not just read it.
SSemanticParam** GetPolygonalSemanticList(int32_t p_nHandle)
{
    CInstancePolygonal* pModel = Existing(p_nHandle);
    return pModel != nullptr ? &pModel->m_pSemanticValues : nullptr;
}

// Moves the part's centre with the first matrix of the instance's palette, whatever bone the part
// follows. Without an instance or palette the result is the centre in model space, and for an
// unknown part it is zero.
void GetPolygonalPartWorldCenter(int32_t p_nHandle, int32_t p_nPart, const SRenderInstance* p_pInstance,
                                 float p_afOut[3])
{
    const SProgressiveMeshPacket* P = Packet(p_nHandle, p_nPart);
    for (int k = 0; k < 3; ++k)
        p_afOut[k] = P != nullptr ? P->m_afCentre[k] : 0.0f;
    if (P == nullptr || p_pInstance == nullptr || p_pInstance->m_pPalette == nullptr)
        return;
    const SMatrix34& M = p_pInstance->m_pPalette[0];
    // Reads the centre from the part, not from p_afOut, whose components are overwritten one after
    // the other.
    for (int r = 0; r < 3; ++r)
        p_afOut[r] = M.m_af[r][0] * P->m_afCentre[0] + M.m_af[r][1] * P->m_afCentre[1] +
                     M.m_af[r][2] * P->m_afCentre[2] + M.m_af[r][3];
}

int32_t GetPolygonalSubmissionCount(int32_t p_nHandle)
{
    if (p_nHandle < 0 || p_nHandle >= g_Models.m_nCapacity)
        return 0;
    return g_Models.m_pSubmissions[p_nHandle];
}

namespace
{
// Fade arrays of the last submissions, by instance record (frame pool).
struct SFadeRecord
{
    // Only compared, not followed, so a record does no harm after its instance is gone.
    const SRenderInstance* m_pInstance;
    uint32_t m_nPartCount;
    // Both arrays lie in the frame pool, so they may be read only in the frame m_nFrame names.
    float* m_pStart;
    float* m_pEnd;
    int32_t m_nFrame;
};
std::vector<SFadeRecord> g_aFades;
} // namespace

// A true result may still carry -1 values, which mean the part does not fade. On false the outputs
// are left alone.
bool GetInstanceFadeValues(const SRenderInstance* p_pInstance, int32_t p_nPart, float* p_pStart, float* p_pEnd)
{
    // Searched from the newest record back, so an instance submitted several times in a frame
    // gives the values of its last submission.
    for (auto it = g_aFades.rbegin(); it != g_aFades.rend(); ++it)
        if (it->m_pInstance == p_pInstance && it->m_nFrame == GetEngineFrameCounter())
        {
            if (p_nPart < 0 || uint32_t(p_nPart) >= it->m_nPartCount)
                return false;
            *p_pStart = it->m_pStart[p_nPart];
            *p_pEnd = it->m_pEnd[p_nPart];
            return true;
        }
    return false;
}

// Queues the visible parts of one instance. It returns true in every case, so the result does not
// tell whether anything was queued.
bool SubmitPolygonalInstance(int32_t p_nHandle, SRenderInstance* p_pInstance, uint32_t p_nViewMask,
                             const uint8_t* p_pHiddenParts, uint32_t p_nPartMask)
{
    CInstancePolygonal* pModel = Existing(p_nHandle);
    if (pModel == nullptr || p_pInstance == nullptr)
        return true;
    if (g_Models.m_pSubmissions[p_nHandle] >= 0)
        ++g_Models.m_pSubmissions[p_nHandle];
    if (p_pInstance->m_nDrawFlags == 0)
        return true;
    p_pInstance->m_nPolygonalModel = p_nHandle;
    const uint32_t nParts = pModel->m_nPartCount;
    CMixedAllocator* pFrame = GetFramePool();
    // Without frame memory the parts are still queued; they only lose their fade values.
    float* pStarts = nParts > 0 && pFrame != nullptr ? pFrame->AllocArray<float>(nParts) : nullptr;
    float* pEnds = nParts > 0 && pFrame != nullptr ? pFrame->AllocArray<float>(nParts) : nullptr;
    if (pStarts != nullptr && pEnds != nullptr)
    {
        for (uint32_t i = 0; i < nParts; ++i)
            pStarts[i] = pEnds[i] = -1.0f;
        // Records of an earlier frame point into memory that frame owned, so the first submission
        // of a new frame drops them. The size limit does the same within a frame, after which the
        // instances recorded before have no fade values.
        if (g_aFades.size() > 4096 || (!g_aFades.empty() && g_aFades.back().m_nFrame != GetEngineFrameCounter()))
            g_aFades.clear();
        g_aFades.push_back({p_pInstance, nParts, pStarts, pEnds, GetEngineFrameCounter()});
    }
    // Zero or negative distances become -1. For the maximum distance this turns the distance test
    // below off.
    const float fFadeStart = p_pInstance->m_fFadeStart > 0.0f ? p_pInstance->m_fFadeStart : -1.0f;
    const float fMaxDistance = p_pInstance->m_fMaxDistance > 0.0f ? p_pInstance->m_fMaxDistance : -1.0f;
    float afCamera[4];
    GetCameraPosition(afCamera);
    float fRadiusBits = p_pInstance->m_fRadius;
    uint32_t nRadius;
    // Copies the bits of the float and does not convert the number: a radius of 1.0 is passed on
    // as 0x3F800000.
    std::memcpy(&nRadius, &fRadiusBits, 4);

    for (uint32_t i = 0; i < nParts; ++i)
    {
        const SProgressiveMeshPacket& P = pModel->m_pParts[i];
        if ((p_pHiddenParts != nullptr && (p_pHiddenParts[i] & 1)) || (P.m_nViewMask & p_nViewMask) == 0 ||
            (P.m_nPartFlags & p_nPartMask) == 0)
            continue;
        // A fresh copy for each part, so bits cleared for one part do not carry over to the next.
        uint32_t nFlags = p_pInstance->m_nDrawFlags;
        float afCentre[3] = {p_pInstance->m_afCentre[0], p_pInstance->m_afCentre[1], p_pInstance->m_afCentre[2]};
        // Only a part that follows a single bone has a box that one matrix can move. Other parts
        // take the instance's centre and skip the distance and view tests here.
        if (P.m_nBoneCount == 1 && p_pInstance->m_pPalette != nullptr && P.m_pBoneList != nullptr)
        {
            const SMatrix34& M = p_pInstance->m_pPalette[P.m_pBoneList[0]];
            float afHalf[3];
            for (int r = 0; r < 3; ++r)
            {
                afCentre[r] = M.m_af[r][0] * P.m_afCentre[0] + M.m_af[r][1] * P.m_afCentre[1] +
                              M.m_af[r][2] * P.m_afCentre[2] + M.m_af[r][3];
                // The absolute values give the half size of the axis-aligned box around the turned
                // one. Half extents (1, 2, 3) turned a quarter about z become (2, 1, 3).
                afHalf[r] = std::fabs(M.m_af[r][0]) * P.m_afHalfExtents[0] +
                            std::fabs(M.m_af[r][1]) * P.m_afHalfExtents[1] +
                            std::fabs(M.m_af[r][2]) * P.m_afHalfExtents[2];
            }
            if ((nFlags & 1) && fMaxDistance > 0.0f)
            {
                const float dx = afCentre[0] - afCamera[0], dy = afCentre[1] - afCamera[1],
                            dz = afCentre[2] - afCamera[2];
                const float fHalfLength = std::sqrt(afHalf[0] * afHalf[0] + afHalf[1] * afHalf[1] + afHalf[2] * afHalf[2]);
                // The distance to the near side of a sphere around the box. With a half diagonal
                // of 3 and the centre 13 from the camera, d is 10.
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz) - fHalfLength;
                // Only bit 0 depends on the distance, so a part that is too far can still be
                // queued for the other bits.
                if (d > fMaxDistance)
                    nFlags &= ~1u;
                else if (fFadeStart < 2.0f * fHalfLength + d && pStarts != nullptr && pEnds != nullptr)
                {
                    pStarts[i] = fFadeStart;
                    pEnds[i] = fMaxDistance;
                }
            }
            // Keeps only the views whose bit comes back for the box; with none left the part is
            // not queued.
            nFlags &= GetEngineBoxViewMask(afCentre, afHalf[0], afHalf[1], afHalf[2]);
            if (nFlags == 0)
                continue;
        }
        SRenderItemDesc Desc;
        std::memcpy(Desc.m_afPosition, afCentre, sizeof(afCentre));
        Desc.m_nValue1 = nRadius;
        Desc.m_pRenderObject = p_pInstance;
        Desc.m_nPart = int32_t(i);
        // Packs the low 8 bits of the material, the low 8 of the handle and the low 6 of the part,
        // highest first. Material 3, handle 5, part 2 gives (3 * 256 + 5) * 64 + 2 = 49474. Larger
        // numbers wrap, so the value doesn't identify a part; m_nPart does.
        Desc.m_nValue = ((uint32_t(P.m_nMaterial) & 0xFF) * 256u + (uint32_t(p_nHandle) & 0xFF)) * 64u + (i & 0x3F);
        Desc.m_nViewMask = nFlags;
        AddRenderItem(Desc);
    }
    // A model with only a CPU mesh is queued as a single item, and part -1 marks it.
    if (nParts == 0 && pModel->m_nCPUMesh != -1)
    {
        SRenderItemDesc Desc;
        std::memcpy(Desc.m_afPosition, p_pInstance->m_afCentre, sizeof(Desc.m_afPosition));
        Desc.m_nValue1 = nRadius;
        Desc.m_pRenderObject = p_pInstance;
        Desc.m_nPart = -1;
        Desc.m_nViewMask = p_pInstance->m_nDrawFlags;
        AddRenderItem(Desc);
    }
    if (GetRenderFlags() & 0x80000000u)
        DrawCPUMeshDebug(p_pInstance, p_nViewMask);
    return true;
}

// The result points at one shared packet that the next successful call overwrites, so copy it to
// keep two. Null when the part has no vertex buffer or the level doesn't exist; the index buffer
// inside may be null.
const SPolygonalPacket* GetPolygonalPacket(int32_t p_nHandle, int32_t p_nPart, int32_t p_nLevel)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    SPolygonalBatch B1{}, B2{};
    if (pStreams == nullptr || pStreams->m_pVertexBuffer == nullptr ||
        !GetPolygonalPartBatches(p_nHandle, p_nPart, p_nLevel, &B1, &B2))
        return nullptr;
    SPolygonalPacket& Out = g_Models.m_Packet;
    Out = SPolygonalPacket();
    Out.m_pIndexBuffer = pStreams->m_pIndexBuffer;
    // All elements lie interleaved in one vertex buffer, so the streams differ only in their
    // offset. Slots the part lacks keep the empty default.
    for (int32_t nSlot = 0; nSlot < kPacketStreamCount && nSlot < kVertexElementSlots; ++nSlot)
        if (pStreams->m_anOffsets[nSlot] >= 0)
        {
            Out.m_aStreams[nSlot].m_pBuffer = pStreams->m_pVertexBuffer;
            Out.m_aStreams[nSlot].m_nOffset = uint32_t(pStreams->m_anOffsets[nSlot]);
            Out.m_aStreams[nSlot].m_nStride = pStreams->m_nStride;
        }
    Out.m_aRanges[0] = {int32_t(B1.m_nBaseVertex), B1.m_nVertexCount, B1.m_nFirstTriangle, B1.m_nTriangleCount};
    Out.m_aRanges[1] = {int32_t(B2.m_nBaseVertex), B2.m_nVertexCount, B2.m_nFirstTriangle, B2.m_nTriangleCount};
    return &Out;
}

// Vertex streams.

bool InitPolygonalStreams(int32_t p_nCapacity)
{
    // Rows of the right size are kept with their contents; ReleasePolygonals is what empties them.
    if (p_nCapacity == g_Models.m_nStreamCapacity && g_Models.m_pStreams)
        return true;
    g_Models.m_pStreams.reset(new (std::nothrow) SStreamRow[size_t(p_nCapacity)]);
    g_Models.m_nStreamCapacity = g_Models.m_pStreams ? p_nCapacity : 0;
    // Forgets the locks without unlocking anything. InitPolygonals has unlocked the buffers by
    // then; another caller must do so itself.
    g_Models.m_nLockedCount = 0;
    return g_Models.m_pStreams != nullptr;
}

// Applies to parts set up from now on. Don't change it between the parts of one model, as the
// model's row keeps a single flag, written again by each part.
void SetPolygonalCompressedLayout(bool p_bOn) { g_Models.m_bCompressedLayout = p_bOn; }

bool PreparePolygonalStreams(int32_t p_nHandle, const SPolygonalModelDesc& p_Desc)
{
    // SetPolygonalParts comes first and also refuses negative handles, so the row index below is
    // in range. When the description asks for no streams, the parts are set up even though the
    // result is false.
    if (!SetPolygonalParts(p_nHandle, p_Desc) || p_Desc.m_bNoStreams || p_nHandle >= g_Models.m_nStreamCapacity)
        return false;
    SStreamRow& Row = g_Models.m_pStreams[p_nHandle];
    Row = SStreamRow();
    if (p_Desc.m_nPartCount == 0)
        return true;
    Row.m_pParts = LevelArray<SPartStreams>(uint32_t(p_Desc.m_nPartCount));
    if (Row.m_pParts == nullptr)
        return false;
    for (int32_t i = 0; i < p_Desc.m_nPartCount; ++i)
    {
        Row.m_pParts[i] = SPartStreams();
        // Zero is a real offset, that of the first element, so a missing slot needs -1.
        for (int32_t& nOffset : Row.m_pParts[i].m_anOffsets)
            nOffset = -1;
    }
    Row.m_nPartCount = uint32_t(p_Desc.m_nPartCount);
    return true;
}

// Sets the part up through SetPolygonalPart, lays out its vertex from the stream entries and
// creates buffers large enough for all its levels. PreparePolygonalStreams must have made the row.
bool SetPolygonalPartStreams(int32_t p_nHandle, const SPolygonalPartDesc& p_Desc)
{
    if (!SetPolygonalPart(p_nHandle, p_Desc))
        return false;
    SPartStreams* pStreams = Streams(p_nHandle, p_Desc.m_nPart);
    if (pStreams == nullptr)
        return false;
    SStreamRow& Row = g_Models.m_pStreams[p_nHandle];
    pStreams->m_nFormat = p_Desc.m_nFormat;
    uint32_t nOffset = 0, nStride = 0;
    for (const SPolygonalStreamEntry& Entry : p_Desc.m_aStreams)
    {
        if (Entry.m_nFileCode == -1)
            break;
        const int32_t nSlot = GetStreamElementSlot(Entry.m_nFileCode, Entry.m_nSet);
        // An unknown element takes no room in the vertex.
        if (nSlot < 0)
            continue;
        Row.m_bCompressed = g_Models.m_bCompressedLayout;
        // Elements lie in the order of the entries. In the plain layout, slots 0, 1 and 7 get
        // offsets 0, 16 and 28 with a stride of 40. If two entries share a slot, the later offset
        // wins while both count in the stride.
        pStreams->m_anOffsets[nSlot] = int32_t(nOffset);
        if (Row.m_bCompressed)
        {
            nOffset += kCompressedStep[nSlot];
            nStride += kCompressed[nSlot].m_nBytes;
        }
        else
        {
            nOffset += kPlain[nSlot].m_nBytes;
            nStride += kPlain[nSlot].m_nBytes;
        }
    }
    pStreams->m_nStride = nStride;
    uint64_t nVertices = 0, nTriangles = 0;
    for (int32_t n = 0; n < p_Desc.m_nLevelCount; ++n)
    {
        // The levels share the buffers, so the size follows the highest end of any level. The sums
        // are 64 bits wide, so a large base plus count can't wrap to a small size.
        nVertices = std::max<uint64_t>(nVertices, uint64_t(p_Desc.m_anBaseVertex[n]) + p_Desc.m_anVertexCount[n]);
        nTriangles =
            std::max<uint64_t>(nTriangles, uint64_t(p_Desc.m_anFirstTriangle[n]) + p_Desc.m_anTriangleCount[n]);
    }
    // Room for one vertex more than the levels use: 1000 vertices of 40 bytes give 40040 bytes.
    const uint64_t nVertexBytes = uint64_t(nStride) * (nVertices + 1);
    // Three indices of two bytes for each triangle.
    const uint64_t nIndexBytes = nTriangles * 6;
    // A stride of 0 means that no entry had a known slot. Both sizes must also fit a signed 32-bit
    // number.
    if (nStride == 0 || nVertexBytes > 0x7FFFFFFFu || nIndexBytes > 0x7FFFFFFFu)
        return false;
    const bool bTracked = IsLevelBufferTracking();
    if (!CreateStaticVertexBuffer(&pStreams->m_pVertexBuffer, uint32_t(nVertexBytes)))
        return false;
    // With tracking off, this list is what later releases the buffer. It is added before the index
    // buffer is tried, so a failure there does not lose it.
    if (!bTracked)
        g_Models.m_aOwnedBuffers.push_back(pStreams->m_pVertexBuffer);
    // A part without triangles has no index buffer, and that still counts as success.
    if (nIndexBytes > 0)
    {
        if (!CreateIndexBuffer(&pStreams->m_pIndexBuffer, uint32_t(nIndexBytes)))
            return false;
        if (!bTracked)
            g_Models.m_aOwnedBuffers.push_back(pStreams->m_pIndexBuffer);
    }
    return true;
}

// Describes where one element of a part lies. The output is reset first, so on failure it holds
// defaults and nothing from an earlier call. The unnamed argument has no effect.
Gpu::CBuffer* GetPolygonalStream(int32_t p_nHandle, int32_t p_nPart, int32_t, int32_t p_nSlot, SPolygonalStream* p_pOut)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    if (p_pOut != nullptr)
        *p_pOut = SPolygonalStream();
    if (pStreams == nullptr || p_nSlot < 0 || p_nSlot >= kVertexElementSlots || pStreams->m_anOffsets[p_nSlot] < 0)
        return nullptr;
    const SElement& E = g_Models.m_pStreams[p_nHandle].m_bCompressed ? kCompressed[p_nSlot] : kPlain[p_nSlot];
    if (p_pOut != nullptr)
    {
        p_pOut->m_pBuffer = pStreams->m_pVertexBuffer;
        p_pOut->m_nOffset = pStreams->m_anOffsets[p_nSlot];
        p_pOut->m_nStride = pStreams->m_nStride;
        p_pOut->m_nFormat = pStreams->m_nFormat;
        p_pOut->m_nComponents = E.m_nComponents;
        p_pOut->m_nType = E.m_nType;
    }
    return pStreams->m_pVertexBuffer;
}

// The unnamed argument has no effect: a part has one index buffer for all its levels.
Gpu::CBuffer* GetPolygonalIndexBuffer(int32_t p_nHandle, int32_t p_nPart, int32_t)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    return pStreams != nullptr ? pStreams->m_pIndexBuffer : nullptr;
}

uint32_t GetPolygonalVertexStride(int32_t p_nHandle, int32_t p_nPart)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    return pStreams != nullptr ? pStreams->m_nStride : 0;
}

// Maps an element code of the file to its slot in the tables above, or -1 if unknown. The set
// matters only for code 18, where set 1 goes to slot 8 and any other set to slot 7.
int32_t GetStreamElementSlot(int32_t p_nFileCode, int32_t p_nSet)
{
    switch (p_nFileCode)
    {
    case 1: return 0;
    case 2: return 1;
    case 3: return 3;
    case 4: return 4;
    case 5: return 2;
    case 16: return 9;
    case 17: return 10;
    case 18: return p_nSet == 1 ? 8 : 7;
    case 32: return 5;
    case 33: return 6;
    case 4096: case 4097: return 11;
    default: return -1;
    }
}

// Gives 0 for just the codes that GetStreamElementSlot doesn't know, so a new code belongs in both
// switches.
int32_t GetStreamElementCategory(int32_t p_nFileCode)
{
    switch (p_nFileCode)
    {
    case 1: case 2: case 3: case 4: case 5: case 18: case 32: return 1;
    case 16: case 17: case 33: return 5;
    case 4096: case 4097: return 4;
    default: return 0;
    }
}

// The size counted in the stride, which in the compressed layout is not the step between offsets.
uint32_t GetStreamElementBytes(int32_t p_nSlot, bool p_bCompressed)
{
    if (p_nSlot < 0 || p_nSlot >= kVertexElementSlots)
        return 0;
    return p_bCompressed ? kCompressed[p_nSlot].m_nBytes : kPlain[p_nSlot].m_nBytes;
}

namespace
{
// Locks a buffer, or hands out the address it already has if it is locked with the same kind. In
// that second case the fill size is ignored. Each successful call needs its own
// UnlockPolygonalBuffer.
void* LockRegistered(Gpu::CBuffer* p_pBuffer, int32_t p_nKind, uint32_t p_nFilledBytes = 0)
{
    if (p_pBuffer == nullptr)
        return nullptr;
    for (int32_t i = 0; i < g_Models.m_nLockedCount; ++i)
    {
        SLockedBuffer& E = g_Models.m_aLocked[i];
        if (E.m_pBuffer != p_pBuffer || E.m_nKind != p_nKind)
            continue;
        // The address list limits how many locks one buffer can hold at a time. A refused lock
        // changes no count, so it needs no unlock.
        if (E.m_nAddressCount >= kLockedAddressCapacity)
        {
            EngineLog(true, true, "Locked buffer list full (%d)\n", kLockedAddressCapacity);
            return nullptr;
        }
        E.m_apAddresses[E.m_nAddressCount++] = E.m_pLocked;
        ++E.m_nReferences;
        return E.m_pLocked;
    }
    if (g_Models.m_nLockedCount >= kLockedBufferCapacity)
    {
        EngineLog(true, true, "Locked buffer registry full (%d)\n", kLockedBufferCapacity);
        return nullptr;
    }
    void* pData = nullptr;
    // A fill size of zero or beyond the buffer falls back to the ordinary lock, without the flag
    // that says all of the range will be written.
    const bool bFill = p_nFilledBytes > 0 && p_nFilledBytes <= p_pBuffer->GetSize();
    if (!LockBuffer(p_pBuffer, 0, bFill ? p_nFilledBytes : 0, &pData, bFill ? Gpu::e_Lock_WritesAll : 0) ||
        pData == nullptr)
        return nullptr;
    // Registered only after the lock worked, so a failed lock leaves no entry to unlock later.
    SLockedBuffer& E = g_Models.m_aLocked[g_Models.m_nLockedCount++];
    E.m_pBuffer = p_pBuffer;
    E.m_pLocked = pData;
    E.m_apAddresses[0] = pData;
    E.m_nAddressCount = 1;
    E.m_nReferences = 1;
    E.m_nKind = p_nKind;
    return pData;
}
} // namespace

void* LockPolygonalVertexBuffer(int32_t p_nHandle, int32_t p_nPart, int32_t)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    return pStreams != nullptr ? LockRegistered(pStreams->m_pVertexBuffer, 0) : nullptr;
}

void* LockPolygonalIndexBuffer(int32_t p_nHandle, int32_t p_nPart, int32_t)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    return pStreams != nullptr ? LockRegistered(pStreams->m_pIndexBuffer, 1) : nullptr;
}

// For a caller that writes all p_nBytes from the start of the buffer; the old contents of that
// range must not be relied on.
void* LockPolygonalVertexBufferToFill(int32_t p_nHandle, int32_t p_nPart, uint32_t p_nBytes)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    return pStreams != nullptr ? LockRegistered(pStreams->m_pVertexBuffer, 0, p_nBytes) : nullptr;
}

void* LockPolygonalIndexBufferToFill(int32_t p_nHandle, int32_t p_nPart, uint32_t p_nBytes)
{
    const SPartStreams* pStreams = Streams(p_nHandle, p_nPart);
    return pStreams != nullptr ? LockRegistered(pStreams->m_pIndexBuffer, 1, p_nBytes) : nullptr;
}

// Gives back one lock by the address it returned. An address that isn't registered is ignored, and
// the result is true then too.
bool UnlockPolygonalBuffer(void* p_pAddress)
{
    for (int32_t i = 0; i < g_Models.m_nLockedCount; ++i)
    {
        SLockedBuffer& E = g_Models.m_aLocked[i];
        for (int32_t k = 0; k < E.m_nAddressCount; ++k)
        {
            if (E.m_apAddresses[k] != p_pAddress)
                continue;
            // The last address fills the gap. The order doesn't matter, since the addresses of one
            // entry are all the same.
            E.m_apAddresses[k] = E.m_apAddresses[--E.m_nAddressCount];
            if (--E.m_nReferences <= 0)
            {
                // Has to come before the shift below, which overwrites the entry E refers to.
                UnlockBuffer(E.m_pBuffer);
                for (int32_t j = i + 1; j < g_Models.m_nLockedCount; ++j)
                    g_Models.m_aLocked[j - 1] = g_Models.m_aLocked[j];
                --g_Models.m_nLockedCount;
            }
            return true;
        }
    }
    return true;
}

// Unlocks each buffer once, however many references it has. Addresses handed out before are
// invalid from here on, and giving them back later does nothing unless a new lock returns the same
// address.
void UnlockPolygonalBuffers()
{
    for (int32_t i = 0; i < g_Models.m_nLockedCount; ++i)
        UnlockBuffer(g_Models.m_aLocked[i].m_pBuffer);
    g_Models.m_nLockedCount = 0;
}

// Counts locked buffers, not locks: a buffer locked three times counts once.
int32_t GetLockedPolygonalBufferCount() { return g_Models.m_nLockedCount; }

} // namespace SarvelEngine
