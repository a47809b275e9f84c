/*
 * Stores CPU-side meshes made of named parts, and fills a per-frame cache of their world-space
 * vertices and planes for each render instance. A mesh is a handle in a table. Each part is one
 * level-pool block, a header followed by its arrays, found through byte offsets kept in that
 * header. InitCPUMeshes must come first, then CreateCPUMesh, then AddCPUMeshPart, whose name
 * argument decides the part's flags and whether its arrays hold polygons or a sphere, capsule or
 * box. Polygon arrays start zeroed and are filled through the pointer getters, after which
 * ValidateCPUMeshPart can check them. UpdateInstanceWorldCache then blends parts through the
 * instance's palette into frame-pool memory, at offsets AddCPUMeshPart assigned, and the world
 * getters and DrawCPUMeshDebug read the result.
 */
#include "render/engine/cpu_mesh.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "render/engine/dynamic_buffer.h"
#include "render/engine/engine_log.h"
#include "render/engine/engine_modules.h"
#include "render/engine/engine_view.h"
#include "render/engine/handle_table.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/part_tree.h"
#include "render/engine/render_instance.h"
#include "render/engine/shader_semantics.h"

namespace SarvelEngine
{

namespace
{

constexpr int32_t kCPUMeshNameBuckets = 32;
// Counts a part may have: 16-bit indices address at most 65536 vertices.
constexpr int32_t kMaxPartVertices = 65536;
// Bounds faces as well as indices. With every count at its limit a part's arrays come to about
// 24.6 million bytes, so the 32-bit offset sums in AddCPUMeshPart cannot wrap.
constexpr int32_t kMaxPartIndices = 1 << 20;
// Shape parts are stored with exactly this many weights a vertex, whatever the description asks
// for.
constexpr int32_t kMaxWeightsPerVertex = 4;

// Null before InitCPUMeshes and after a failed one. The functions here test for that and answer
// with -1, null or 0.
std::unique_ptr<CHandleTable> g_pMeshes;
CNameTable g_MeshNames;
// Filled by whichever thread asks first, for several instances at once.
std::atomic<uint32_t> g_nCacheFills{0};

// Case-sensitive. A text shorter than the prefix does not match, since the comparison stops at its
// terminator.
bool StartsWith(const char* p_szText, const char* p_szPrefix)
{
    return std::strncmp(p_szText, p_szPrefix, std::strlen(p_szPrefix)) == 0;
}

// Rounds up to the next multiple; the mask works for powers of two alone. Align(5, 4) is (5 + 3) &
// ~3 = 8, and an offset already aligned stays as it is.
uint32_t Align(uint32_t p_nOffset, uint32_t p_nAlignment)
{
    return (p_nOffset + p_nAlignment - 1) & ~(p_nAlignment - 1);
}

// The common lookup behind the part getters: null for an unknown mesh or an index outside the
// parts added so far. The negative test has to precede the unsigned comparison.
SCPUMeshPart* Part(int32_t p_nMesh, int32_t p_nPart)
{
    CCPUMesh* pMesh = GetCPUMesh(p_nMesh);
    if (pMesh == nullptr || p_nPart < 0 || uint32_t(p_nPart) >= pMesh->m_nPartCount)
        return nullptr;
    return pMesh->m_apParts[p_nPart];
}

// Turns one of the header's byte offsets into a typed pointer. An array with no elements still
// gives a non-null pointer, to where the next array begins, so callers must look at the counts
// before reading.
template <class T> T* Array(int32_t p_nMesh, int32_t p_nPart, uint32_t SCPUMeshPart::*p_pOffset)
{
    SCPUMeshPart* pPart = Part(p_nMesh, p_nPart);
    if (pPart == nullptr)
        return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pPart) + pPart->*p_pOffset);
}

// The exchange returns the previous value, so the loop ends for the one thread that changed false
// to true. The acquire pairs with the release store that ends UpdateInstanceWorldCache. The lock
// is not recursive: taking it twice on one thread would spin forever.
void SpinLock(std::atomic<bool>& p_rLock)
{
    while (p_rLock.exchange(true, std::memory_order_acquire))
        YieldThread();
}

} // namespace

// Reads the name in two steps: an optional shape prefix, then a role prefix in what is left.
// "sphere_ao_x" gives the sphere flag plus 0x1. A name without a shape prefix is still tested for
// a role, so "col_x" gives 0x7, and a name that matches nothing gives 0.
uint32_t ClassifyCPUMeshPartName(const char* p_szName)
{
    if (p_szName == nullptr)
        return 0;
    uint32_t nFlags = 0;
    const char* szRest = p_szName;
    if (StartsWith(p_szName, "poly_"))
        szRest += 5;
    else if (StartsWith(p_szName, "convex_"))
        szRest += 7;
    else if (StartsWith(p_szName, "sphere_"))
    {
        nFlags |= e_CPUPart_Sphere;
        szRest += 7;
    }
    else if (StartsWith(p_szName, "capsule_"))
    {
        nFlags |= e_CPUPart_Capsule;
        szRest += 8;
    }
    else if (StartsWith(p_szName, "box_"))
    {
        nFlags |= e_CPUPart_Box;
        szRest += 4;
    }
    // The first three roles nest: the bits of "ao_" are contained in those of "vol_", and these in
    // those of "col_". A test for 0x1 therefore matches all three.
    if (StartsWith(szRest, "col_"))
        nFlags |= 0x7;
    else if (StartsWith(szRest, "vol_"))
        nFlags |= 0x3;
    else if (StartsWith(szRest, "ao_"))
        nFlags |= 0x1;
    else if (StartsWith(szRest, "nav_"))
        nFlags |= e_CPUPart_Navigation;
    else if (StartsWith(szRest, "obs_"))
        nFlags |= e_CPUPart_Obstacle;
    else if (StartsWith(szRest, "house_"))
        nFlags |= e_CPUPart_House;
    // The script tests look at the whole name, not the rest, so they depend on the shape prefix
    // too. "poly_col_script_a" gets 0x7 and the script surface flag, while "convex_col_script_a"
    // gets 0x7 alone.
    if (StartsWith(p_szName, "convex_vol_script_"))
        nFlags |= e_CPUPart_ScriptVolume;
    if (StartsWith(p_szName, "poly_col_script_"))
        nFlags |= e_CPUPart_ScriptSurface;
    return nFlags;
}

// Drops the old table before building the new one, so a failure leaves no table at all and
// CreateCPUMesh returns -1 from then on. A name capacity of zero or less becomes 16, but a mesh
// capacity of zero or less is refused.
bool InitCPUMeshes(int32_t p_nCapacity, int32_t p_nNameCapacity)
{
    if (g_pMeshes != nullptr)
        EngineLogSection(e_LogSectionMemory, false, false, "CPU Mesh Handles\t= %d / %d  (Max ID = %d)\n",
                         g_pMeshes->CountInUse(), int32_t(g_pMeshes->GetCapacity()), g_pMeshes->MaxId());
    g_pMeshes.reset();
    if (p_nCapacity <= 0 || !g_MeshNames.Create(p_nNameCapacity > 0 ? p_nNameCapacity : 16, kCPUMeshNameBuckets))
        return false;
    g_pMeshes = std::make_unique<CHandleTable>(uint32_t(p_nCapacity));
    g_pMeshes->SetLevelAllocation(true);
    return true;
}

void ShutdownCPUMeshes()
{
    ReleaseCPUMeshes();
    g_pMeshes.reset();
}

int32_t CreateCPUMesh()
{
    if (g_pMeshes == nullptr)
        return -1;
    const int32_t nHandle = g_pMeshes->AllocHandle();
    if (nHandle < 0)
    {
        EngineLog(true, true, "CPU Mesh Handles full (%u)\n", g_pMeshes->GetCapacity());
        return -1;
    }
    // The handle is already taken at this point, so a failed object creation has to give it back
    // or the slot would be lost.
    if (g_pMeshes->GetOrCreate<CCPUMesh>(nHandle) == nullptr)
    {
        g_pMeshes->FreeHandle(nHandle);
        return -1;
    }
    return nHandle;
}

// The cast holds because CreateCPUMesh is the one place that puts objects into this table, and
// they are CCPUMesh.
CCPUMesh* GetCPUMesh(int32_t p_nMesh)
{
    if (g_pMeshes == nullptr)
        return nullptr;
    return static_cast<CCPUMesh*>(g_pMeshes->GetObject(p_nMesh));
}

// Part trees go first, while the mesh handles are still live. The table itself survives, so new
// meshes can be created straight afterwards; ShutdownCPUMeshes is what removes it.
void ReleaseCPUMeshes()
{
    ReleasePartTrees();
    if (g_pMeshes != nullptr)
    {
        // Walks the full capacity instead of a list of live handles, so handles not in use are
        // passed to FreeHandle as well.
        for (uint32_t i = 0; i < g_pMeshes->GetCapacity(); ++i)
            g_pMeshes->FreeHandle(int32_t(i));
        g_pMeshes->ResetFreeHint();
    }
    g_MeshNames.Reset();
}

int32_t GetCPUMeshCountInUse() { return g_pMeshes != nullptr ? g_pMeshes->CountInUse() : 0; }

// Returns the new part's index, or -1 with the mesh itself unchanged: the mesh is written to only
// after the counts are accepted and both allocations have succeeded. Block and name come from the
// level pool, so part pointers must not be kept beyond the life of that pool's contents.
int32_t AddCPUMeshPart(int32_t p_nMesh, const char* p_szName, const SCPUMeshPartDesc& p_Desc)
{
    CCPUMesh* pMesh = GetCPUMesh(p_nMesh);
    CMixedAllocator* pPool = GetLevelPool();
    if (pMesh == nullptr || pPool == nullptr || p_szName == nullptr)
        return -1;
    if (pMesh->m_nPartCount >= uint32_t(kCPUMeshMaxParts))
    {
        EngineLog(true, true, "CPU mesh full (%d parts) : %s refused\n", kCPUMeshMaxParts, p_szName);
        return -1;
    }
    const uint32_t nRoles = ClassifyCPUMeshPartName(p_szName);
    const bool bShape = (nRoles & (e_CPUPart_Sphere | e_CPUPart_Capsule | e_CPUPart_Box)) != 0;
    int32_t nVertices = p_Desc.m_nVertexCount, nWeights = p_Desc.m_nWeightsPerVertex;
    int32_t nFaces = p_Desc.m_nFaceCount, nIndices = p_Desc.m_nIndexCount;
    // A shape reuses the polygon layout with fixed counts, and the description's own counts are
    // ignored. A sphere is one point, a capsule its two ends, a box its centre plus three axes.
    // The single face gives one slot in the plane array, which holds the radius or half extents.
    if (bShape)
    {
        nVertices = (nRoles & e_CPUPart_Sphere) ? 1 : (nRoles & e_CPUPart_Capsule) ? 2 : 4;
        nFaces = 1;
        nIndices = 1;
        nWeights = 4;
    }
    // Signed counts are checked before the casts below. Requiring two indices per face keeps the
    // triangle count, indices minus twice the faces, from going below zero.
    if (nVertices < 0 || nVertices > kMaxPartVertices || nWeights < 0 || nWeights > kMaxWeightsPerVertex ||
        nFaces < 0 || nFaces > kMaxPartIndices || nIndices < 0 || nIndices > kMaxPartIndices ||
        (!bShape && nIndices < 2 * nFaces))
    {
        EngineLog(true, true, "CPU mesh part refused : %s (counts)\n", p_szName);
        return -1;
    }
    const uint32_t nV = uint32_t(nVertices), nW = uint32_t(nWeights), nF = uint32_t(nFaces),
                   nI = uint32_t(nIndices);
    // Lays out the arrays behind the header, each offset counted in bytes from the start of the
    // block. Vertices and planes are aligned to 16, which holds for the final addresses because
    // the block itself is allocated on a 16-byte boundary.
    SCPUMeshPart Header{};
    uint32_t nOffset = sizeof(SCPUMeshPart);
    Header.m_nFaceSizesOffset = nOffset;
    nOffset += nF;
    Header.m_nIndicesOffset = nOffset = Align(nOffset, 2);
    nOffset += 2 * nI;
    Header.m_nFaceStartsOffset = nOffset = Align(nOffset, 2);
    nOffset += 2 * nF;
    Header.m_nNodesOffset = nOffset = Align(nOffset, 2);
    nOffset += 2 * nW * nV;
    Header.m_nWeightsOffset = nOffset = Align(nOffset, 4);
    nOffset += 4 * nW * nV;
    Header.m_nVerticesOffset = nOffset = Align(nOffset, 16);
    nOffset += 16 * nV;
    Header.m_nPlanesOffset = nOffset = Align(nOffset, 16);
    nOffset += 16 * nF;
    Header.m_nBlockSize = nOffset;

    const size_t nNameLength = std::strlen(p_szName);
    uint8_t* pBlock = static_cast<uint8_t*>(pPool->AllocAligned(Header.m_nBlockSize, 16));
    // The length test keeps the addition of the terminator from wrapping to zero in 32 bits.
    char* szName = nNameLength < 0xFFFFFFFFu ? static_cast<char*>(pPool->AllocAligned(uint32_t(nNameLength + 1), 1))
                                              : nullptr;
    if (pBlock == nullptr || szName == nullptr)
    {
        EngineLog(true, true, "CPU mesh part refused : %s (level pool full)\n", p_szName);
        return -1;
    }
    // Must come before the header is copied in. A shape relies on the zeros for its one index and
    // face start, and a polygon part reads as having empty faces until its arrays are written.
    std::memset(pBlock, 0, Header.m_nBlockSize);
    std::memcpy(szName, p_szName, nNameLength + 1);
    Header.m_nCollisionMask = 0xFFFFFFFFu;
    Header.m_nFaceCount = nF;
    Header.m_nVertexCount = nV;
    Header.m_nWeightsPerVertex = nW;
    Header.m_nIndexCount = nI;
    // A face of n corners makes n - 2 triangles, so the sum over a part is its indices minus two
    // per face. Two quads have 8 indices and give 8 - 4 = 4 triangles.
    Header.m_nTriangleCount = bShape ? 0 : nI - 2 * nF;
    Header.m_szName = szName;
    Header.m_nMaterial = p_Desc.m_nMaterial;
    SCPUMeshPart* pPart = reinterpret_cast<SCPUMeshPart*>(pBlock);
    *pPart = Header;

    if (bShape)
    {
        float* pV = reinterpret_cast<float*>(pBlock + Header.m_nVerticesOffset);
        uint16_t* pNodes = reinterpret_cast<uint16_t*>(pBlock + Header.m_nNodesOffset);
        float* pWeights = reinterpret_cast<float*>(pBlock + Header.m_nWeightsOffset);
        float* pShape = reinterpret_cast<float*>(pBlock + Header.m_nPlanesOffset);
        const float* p = p_Desc.m_afPosition;
        // Every vertex of a shape gets the same four nodes and weights, so the shape moves as one
        // body. The w value decides whether the palette's translation applies: 1 for points, 0 for
        // directions.
        auto SetVertex = [&](uint32_t v, float x, float y, float z, float w) {
            pV[4 * v + 0] = x;
            pV[4 * v + 1] = y;
            pV[4 * v + 2] = z;
            pV[4 * v + 3] = w;
            for (uint32_t k = 0; k < 4; ++k)
            {
                pNodes[4 * v + k] = uint16_t(p_Desc.m_anNodes[k]);
                pWeights[4 * v + k] = p_Desc.m_afWeights[k];
            }
        };
        if (nRoles & e_CPUPart_Sphere)
        {
            SetVertex(0, p[0], p[1], p[2], 1.0f);
            // The radius fills all four lanes, so any component of the shape size reads the same.
            for (int k = 0; k < 4; ++k)
                pShape[k] = p_Desc.m_fSphereRadius;
        }
        else if (nRoles & e_CPUPart_Capsule)
        {
            const float* h = p_Desc.m_afCapsuleHalfAxis;
            // The ends are the centre plus and minus the half axis. A centre of (0, 2, 0) with
            // half axis (0, 1, 0) stores (0, 3, 0) and (0, 1, 0).
            SetVertex(0, p[0] + h[0], p[1] + h[1], p[2] + h[2], 1.0f);
            SetVertex(1, p[0] - h[0], p[1] - h[1], p[2] - h[2], 1.0f);
            for (int k = 0; k < 4; ++k)
                pShape[k] = p_Desc.m_fCapsuleRadius;
        }
        else
        {
            SetVertex(0, p[0], p[1], p[2], 1.0f);
            // Axes are stored with w = 0, so blending rotates and scales them but does not move
            // them with the node, unlike the centre.
            for (uint32_t a = 0; a < 3; ++a)
                SetVertex(a + 1, p_Desc.m_afBoxAxes[a][0], p_Desc.m_afBoxAxes[a][1], p_Desc.m_afBoxAxes[a][2], 0.0f);
            pShape[0] = p_Desc.m_afHalfExtents[0];
            pShape[1] = p_Desc.m_afHalfExtents[1];
            pShape[2] = p_Desc.m_afHalfExtents[2];
            pShape[3] = 0.0f;
        }
        // Shape faces have size 1, which no polygon can have. ValidateCPUMeshPart returns before
        // its face checks for this reason.
        reinterpret_cast<uint8_t*>(pBlock + Header.m_nFaceSizesOffset)[0] = 1;
    }

    // The description can add flags but cannot clear those that came from the name.
    pPart->m_nFlags = nRoles | p_Desc.m_nInitialFlags;
    pPart->m_nCollisionMask = p_Desc.m_nCollisionMask;
    // Mesh flags and mask are the union over the parts, which lets a caller rule out a whole mesh
    // without visiting its parts.
    pMesh->m_nFlags |= pPart->m_nFlags;
    pMesh->m_nCollisionMask |= pPart->m_nCollisionMask;
    pMesh->m_apParts[pMesh->m_nPartCount++] = pPart;

    // World offsets are byte positions in the per-instance cache, where parts without the flag
    // take no room. Flagged parts of 8 and 4 vertices get 0 and 128, for a total of 192 bytes.
    // CacheSizes must add up the same flags and sizes, or a fill would run past its blocks.
    uint32_t nWorldVertex = 0, nWorldPlane = 0;
    for (uint32_t i = 0; i < pMesh->m_nPartCount; ++i)
    {
        SCPUMeshPart* p = pMesh->m_apParts[i];
        if (p->m_nFlags & e_CPUPart_WorldVertices)
        {
            p->m_nWorldVertexOffset = nWorldVertex;
            nWorldVertex += 16 * p->m_nVertexCount;
        }
        if (p->m_nFlags & e_CPUPart_WorldPlanes)
        {
            p->m_nWorldPlaneOffset = nWorldPlane;
            nWorldPlane += 16 * p->m_nFaceCount;
        }
    }
    return int32_t(pMesh->m_nPartCount - 1);
}

const SCPUMeshPart* GetCPUMeshPart(int32_t p_nMesh, int32_t p_nPart) { return Part(p_nMesh, p_nPart); }

int32_t GetCPUMeshPartCount(int32_t p_nMesh)
{
    const CCPUMesh* pMesh = GetCPUMesh(p_nMesh);
    return pMesh != nullptr ? int32_t(pMesh->m_nPartCount) : 0;
}

uint32_t GetCPUMeshFlags(int32_t p_nMesh)
{
    const CCPUMesh* pMesh = GetCPUMesh(p_nMesh);
    return pMesh != nullptr ? pMesh->m_nFlags : 0;
}

uint32_t GetCPUMeshMask(int32_t p_nMesh)
{
    const CCPUMesh* pMesh = GetCPUMesh(p_nMesh);
    return pMesh != nullptr ? pMesh->m_nCollisionMask : 0;
}

uint32_t GetCPUMeshPartFlags(int32_t p_nMesh, int32_t p_nPart)
{
    const SCPUMeshPart* p = Part(p_nMesh, p_nPart);
    return p != nullptr ? p->m_nFlags : 0;
}

const char* GetCPUMeshPartName(int32_t p_nMesh, int32_t p_nPart)
{
    const SCPUMeshPart* p = Part(p_nMesh, p_nPart);
    return p != nullptr ? p->m_szName : nullptr;
}

int32_t GetCPUMeshPartMaterial(int32_t p_nMesh, int32_t p_nPart)
{
    const SCPUMeshPart* p = Part(p_nMesh, p_nPart);
    return p != nullptr ? p->m_nMaterial : -1;
}

int32_t GetCPUMeshPartFaceCount(int32_t p_nMesh, int32_t p_nPart)
{
    const SCPUMeshPart* p = Part(p_nMesh, p_nPart);
    return p != nullptr ? int32_t(p->m_nFaceCount) : 0;
}

int32_t GetCPUMeshPartVertexCount(int32_t p_nMesh, int32_t p_nPart)
{
    const SCPUMeshPart* p = Part(p_nMesh, p_nPart);
    return p != nullptr ? int32_t(p->m_nVertexCount) : 0;
}

int32_t GetCPUMeshPartIndexCount(int32_t p_nMesh, int32_t p_nPart)
{
    const SCPUMeshPart* p = Part(p_nMesh, p_nPart);
    return p != nullptr ? int32_t(p->m_nIndexCount) : 0;
}

float* GetCPUMeshPartVertices(int32_t m, int32_t p) { return Array<float>(m, p, &SCPUMeshPart::m_nVerticesOffset); }
uint16_t* GetCPUMeshPartNodeList(int32_t m, int32_t p) { return Array<uint16_t>(m, p, &SCPUMeshPart::m_nNodesOffset); }
float* GetCPUMeshPartWeights(int32_t m, int32_t p) { return Array<float>(m, p, &SCPUMeshPart::m_nWeightsOffset); }
uint16_t* GetCPUMeshPartIndices(int32_t m, int32_t p) { return Array<uint16_t>(m, p, &SCPUMeshPart::m_nIndicesOffset); }
uint16_t* GetCPUMeshPartFaceStarts(int32_t m, int32_t p)
{
    return Array<uint16_t>(m, p, &SCPUMeshPart::m_nFaceStartsOffset);
}
uint8_t* GetCPUMeshPartFaceSizes(int32_t m, int32_t p) { return Array<uint8_t>(m, p, &SCPUMeshPart::m_nFaceSizesOffset); }
float* GetCPUMeshPartPlanes(int32_t m, int32_t p) { return Array<float>(m, p, &SCPUMeshPart::m_nPlanesOffset); }

// Reads vertex 0, which is the centre of a sphere or box but for a capsule the end at centre plus
// half axis. Without vertices the result is four zeros.
void GetCPUMeshPartPosition(int32_t p_nMesh, int32_t p_nPart, float p_afOut[4])
{
    const float* pV = GetCPUMeshPartVertices(p_nMesh, p_nPart);
    for (int k = 0; k < 4; ++k)
        p_afOut[k] = pV != nullptr && GetCPUMeshPartVertexCount(p_nMesh, p_nPart) > 0 ? pV[k] : 0.0f;
}

// Reads vertex 1: the second end of a capsule, as a point and not a direction, or the first axis
// of a box. A sphere has one vertex and gives zeros.
void GetCPUMeshPartAxis(int32_t p_nMesh, int32_t p_nPart, float p_afOut[4])
{
    const float* pV = GetCPUMeshPartVertices(p_nMesh, p_nPart);
    for (int k = 0; k < 4; ++k)
        p_afOut[k] = pV != nullptr && GetCPUMeshPartVertexCount(p_nMesh, p_nPart) > 1 ? pV[4 + k] : 0.0f;
}

// The first plane slot holds the radius four times for spheres and capsules, and the half extents
// followed by 0 for boxes. For a polygon part the result is simply the plane of its first face.
void GetCPUMeshPartShapeSize(int32_t p_nMesh, int32_t p_nPart, float p_afOut[4])
{
    const float* pS = GetCPUMeshPartPlanes(p_nMesh, p_nPart);
    for (int k = 0; k < 4; ++k)
        p_afOut[k] = pS != nullptr && GetCPUMeshPartFaceCount(p_nMesh, p_nPart) > 0 ? pS[k] : 0.0f;
}

// For a box this is the first half extent, and for a missing part it is 0.
float GetCPUMeshPartRadius(int32_t p_nMesh, int32_t p_nPart)
{
    float af[4];
    GetCPUMeshPartShapeSize(p_nMesh, p_nPart, af);
    return af[0];
}

// Rebuilds a box's matrix: vertices 1 to 3 become the first three columns and vertex 0 the
// translation column. With fewer than four vertices the output is all zeros, not the identity. The
// vertex count is the sole test, so a polygon part with four or more vertices gives a matrix
// without meaning.
void GetCPUMeshPartTransform(int32_t p_nMesh, int32_t p_nPart, SMatrix34* p_pOut)
{
    const float* pV = GetCPUMeshPartVertices(p_nMesh, p_nPart);
    std::memset(p_pOut, 0, sizeof(*p_pOut));
    if (pV == nullptr || GetCPUMeshPartVertexCount(p_nMesh, p_nPart) < 4)
        return;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            p_pOut->m_af[r][c] = pV[4 * (c + 1) + r];
        p_pOut->m_af[r][3] = pV[r];
    }
}

// Meant to run once the part's arrays are filled: a polygon part fresh from AddCPUMeshPart has
// face sizes of zero and fails if it has any faces. The first problem found is logged and ends the
// check.
bool ValidateCPUMeshPart(int32_t p_nMesh, int32_t p_nPart, int32_t p_nNodeCount)
{
    const SCPUMeshPart* p = Part(p_nMesh, p_nPart);
    if (p == nullptr)
        return false;
    const bool bShape = (p->m_nFlags & (e_CPUPart_Sphere | e_CPUPart_Capsule | e_CPUPart_Box)) != 0;
    const uint16_t* pNodes = GetCPUMeshPartNodeList(p_nMesh, p_nPart);
    // A node count of zero or less is taken as 1, so node 0 is still accepted.
    const uint32_t nNodes = p_nNodeCount > 0 ? uint32_t(p_nNodeCount) : 1u;
    for (uint32_t i = 0; i < p->m_nWeightsPerVertex * p->m_nVertexCount; ++i)
        if (pNodes[i] >= nNodes)
        {
            EngineLogPlain("CPU mesh part %s : node index %u past the node count %u\n", p->m_szName, pNodes[i], nNodes);
            return false;
        }
    if (bShape)
        return true;
    const uint8_t* pSizes = GetCPUMeshPartFaceSizes(p_nMesh, p_nPart);
    const uint16_t* pStarts = GetCPUMeshPartFaceStarts(p_nMesh, p_nPart);
    const uint16_t* pIndices = GetCPUMeshPartIndices(p_nMesh, p_nPart);
    // Each face has to fit the index list, and the sizes together have to equal its length. With 8
    // indices, two quads pass, while a quad and a triangle add up to 7 and fail.
    uint64_t nSum = 0;
    for (uint32_t f = 0; f < p->m_nFaceCount; ++f)
    {
        nSum += pSizes[f];
        if (pSizes[f] < 3 || uint32_t(pStarts[f]) + pSizes[f] > p->m_nIndexCount)
        {
            EngineLogPlain("CPU mesh part %s : face %u does not fit the index list\n", p->m_szName, f);
            return false;
        }
    }
    if (nSum != p->m_nIndexCount)
    {
        EngineLogPlain("CPU mesh part %s : face sizes add up to %llu, not %u\n", p->m_szName,
                       static_cast<unsigned long long>(nSum), p->m_nIndexCount);
        return false;
    }
    for (uint32_t i = 0; i < p->m_nIndexCount; ++i)
        if (pIndices[i] >= p->m_nVertexCount)
        {
            EngineLogPlain("CPU mesh part %s : index %u past the vertex count %u\n", p->m_szName, pIndices[i],
                           p->m_nVertexCount);
            return false;
        }
    return true;
}

namespace
{

// Weight-blended palette transform of a point (x, y, z, w).
[[gnu::always_inline]] inline void Transform(const SRenderInstance* p_pInstance, const uint16_t* p_pNodes, const float* p_pWeights, uint32_t p_nWeights,
               const float* p_pIn, float* p_pOut)
{
    // Without a palette or weights the point is passed through unchanged, so the output is always
    // written.
    if (p_pInstance->m_pPalette == nullptr || p_nWeights == 0)
    {
        std::memcpy(p_pOut, p_pIn, 4 * sizeof(float));
        return;
    }
    float a[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < p_nWeights; ++k)
    {
        const float w = p_pWeights[k];
        const SMatrix34& M = p_pInstance->m_pPalette[p_pNodes[k]];
        for (int r = 0; r < 3; ++r)
            a[r] += w * (M.m_af[r][0] * p_pIn[0] + M.m_af[r][1] * p_pIn[1] + M.m_af[r][2] * p_pIn[2] +
                         M.m_af[r][3] * p_pIn[3]);
        // The w value is blended as well: it stays 1 for a point when the weights add up to 1, and
        // stays 0 for a direction.
        a[3] += w * p_pIn[3];
    }
    std::memcpy(p_pOut, a, sizeof(a));
}

#if defined(__SSE2__)
// Parts whose vertices each follow one node (one weight a vertex): the
// blended transform above with the same operations in the same order, on
// four values at a time, so the caches hold the very same bits.
struct SNodeColumns
{
    // Columns 0 to 3 of the node's matrix (rows in lanes 0 to 2).
    __m128 m_av[4];
    // Each element of the matrix in all four lanes, row by row.
    __m128 m_aBroadcast[3][4];
    // Node indices are 16-bit and never negative, so -1 matches none and forces the first Set.
    int32_t m_nNode = -1;
    // Prepares both layouts: columns for moving one vertex at a time, and broadcast elements for
    // turning four normals at once.
    void Set(const SMatrix34& M, int32_t p_nNode)
    {
        for (int c = 0; c < 4; ++c)
            m_av[c] = _mm_setr_ps(M.m_af[0][c], M.m_af[1][c], M.m_af[2][c], 0.0f);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m_aBroadcast[r][c] = _mm_set1_ps(M.m_af[r][c]);
        m_nNode = p_nNode;
    }
};

// Reads the palette without a null test, so callers must check it first. The columns are rebuilt
// only when the node changes, which makes runs of vertices on one node cheap.
void RigidVertices(const SMatrix34* p_pPalette, const uint16_t* p_pNodes, const float* p_pWeights, const float* p_pIn,
                   uint32_t p_nCount, float* p_pOut)
{
    SNodeColumns Node;
    for (uint32_t v = 0; v < p_nCount; ++v)
    {
        if (int32_t(p_pNodes[v]) != Node.m_nNode)
            Node.Set(p_pPalette[p_pNodes[v]], int32_t(p_pNodes[v]));
        const float w = p_pWeights[v];
        const __m128 p = _mm_loadu_ps(p_pIn + 4 * v);
        __m128 a = _mm_mul_ps(Node.m_av[0], _mm_shuffle_ps(p, p, 0x00));
        a = _mm_add_ps(a, _mm_mul_ps(Node.m_av[1], _mm_shuffle_ps(p, p, 0x55)));
        a = _mm_add_ps(a, _mm_mul_ps(Node.m_av[2], _mm_shuffle_ps(p, p, 0xAA)));
        a = _mm_add_ps(a, _mm_mul_ps(Node.m_av[3], _mm_shuffle_ps(p, p, 0xFF)));
        // Adding to zero looks redundant but matches the scalar sum, which starts at 0: it turns a
        // product of -0 into +0. Without it the bits could differ from those of Transform.
        a = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_set1_ps(w), a));
        _mm_storeu_ps(p_pOut + 4 * v, a);
        // The fourth lane is built from zero matrix entries, so it has to be replaced by the
        // weighted input w.
        p_pOut[4 * v + 3] = 0.0f + w * p_pIn[4 * v + 3];
    }
}

// The world planes of four faces whose first vertices follow the same node:
// the normal through the node, normalised, then the plane constant through
// the face's first world vertex.
void RigidPlanes4(const SNodeColumns& N, const float* p_pWeights, const uint32_t p_anFirst[4], const float* p_pNormals,
                  const float* p_pWorld, float* p_pOut)
{
    __m128 nx = _mm_loadu_ps(p_pNormals), ny = _mm_loadu_ps(p_pNormals + 4), nz = _mm_loadu_ps(p_pNormals + 8),
           nw = _mm_loadu_ps(p_pNormals + 12);
    // Turns four planes into separate x, y and z lanes. The stored plane constants end up in nw
    // and are not used, since the constant is worked out again from the world point.
    _MM_TRANSPOSE4_PS(nx, ny, nz, nw);
    const __m128 w = _mm_setr_ps(p_pWeights[p_anFirst[0]], p_pWeights[p_anFirst[1]], p_pWeights[p_anFirst[2]],
                                 p_pWeights[p_anFirst[3]]);
    const __m128 vZero = _mm_setzero_ps();
    __m128 a[3];
    for (int r = 0; r < 3; ++r)
    {
        __m128 t = _mm_mul_ps(N.m_aBroadcast[r][0], nx);
        t = _mm_add_ps(t, _mm_mul_ps(N.m_aBroadcast[r][1], ny));
        t = _mm_add_ps(t, _mm_mul_ps(N.m_aBroadcast[r][2], nz));
        // A product with zero is kept because Transform computes it too. An infinite or NaN
        // translation then gives the same NaN in both paths.
        t = _mm_add_ps(t, _mm_mul_ps(N.m_aBroadcast[r][3], vZero));
        a[r] = _mm_add_ps(vZero, _mm_mul_ps(w, t));
    }
    const __m128 vLength =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], a[0]), _mm_mul_ps(a[1], a[1])), _mm_mul_ps(a[2], a[2])));
    // Not equal to zero (a length that is not a number divides too).
    const __m128 vDivide = _mm_cmpneq_ps(vLength, vZero);
    // Selects per lane: the divided value where the length is not zero, otherwise the original.
    // One degenerate face thus leaves its three neighbours unaffected.
    for (int r = 0; r < 3; ++r)
        a[r] = _mm_or_ps(_mm_and_ps(vDivide, _mm_div_ps(a[r], vLength)), _mm_andnot_ps(vDivide, a[r]));
    __m128 px = _mm_loadu_ps(p_pWorld + 4 * p_anFirst[0]), py = _mm_loadu_ps(p_pWorld + 4 * p_anFirst[1]),
           pz = _mm_loadu_ps(p_pWorld + 4 * p_anFirst[2]), pw = _mm_loadu_ps(p_pWorld + 4 * p_anFirst[3]);
    _MM_TRANSPOSE4_PS(px, py, pz, pw);
    __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], px), _mm_mul_ps(a[1], py)), _mm_mul_ps(a[2], pz));
    // Flips the sign bit, as the unary minus of the scalar path does, so a dot product of 0
    // becomes -0 in both.
    d = _mm_xor_ps(d, _mm_set1_ps(-0.0f));
    __m128 ax = a[0], ay = a[1], az = a[2];
    _MM_TRANSPOSE4_PS(ax, ay, az, d);
    _mm_storeu_ps(p_pOut, ax);
    _mm_storeu_ps(p_pOut + 4, ay);
    _mm_storeu_ps(p_pOut + 8, az);
    _mm_storeu_ps(p_pOut + 12, d);
}
#endif

uint32_t CacheSizes(const CCPUMesh* p_pMesh, uint32_t* p_pnPlanes)
{
    uint32_t nVertices = 0, nPlanes = 0;
    for (uint32_t i = 0; i < p_pMesh->m_nPartCount; ++i)
    {
        const SCPUMeshPart* p = p_pMesh->m_apParts[i];
        if (p->m_nFlags & e_CPUPart_WorldVertices)
            nVertices += 16 * p->m_nVertexCount;
        if (p->m_nFlags & e_CPUPart_WorldPlanes)
            nPlanes += 16 * p->m_nFaceCount;
    }
    *p_pnPlanes = nPlanes;
    return nVertices;
}

} // namespace

// Fills the instance's cache at most once a frame and returns false if there is no mesh or the
// frame pool is full. Threads asking for the same instance wait on its lock, and those that come
// after the fill find the stamp current and do no work.
bool UpdateInstanceWorldCache(SRenderInstance* p_pInstance)
{
    if (p_pInstance == nullptr)
        return false;
    const CCPUMesh* pMesh = GetCPUMesh(p_pInstance->m_nCPUMesh);
    if (pMesh == nullptr)
        return false;
    const int32_t nFrame = GetEngineFrameCounter();
    SpinLock(p_pInstance->m_bCacheLock);
    bool bOk = true;
    if (p_pInstance->m_nCacheStamp != nFrame || p_pInstance->m_pWorldVertices == nullptr)
    {
        // Frame-pool blocks of an earlier frame are gone: always take new ones.
        uint32_t nPlaneBytes = 0;
        const uint32_t nVertexBytes = CacheSizes(pMesh, &nPlaneBytes);
        CMixedAllocator* pPool = GetFramePool();
        // The extra 16 bytes keep the request above zero for a mesh with no flagged parts. Its
        // pointers are then still non-null, and the cache counts as filled instead of being
        // retried on every call.
        float* pVertices = pPool != nullptr ? static_cast<float*>(pPool->AllocAligned(nVertexBytes + 16, 16)) : nullptr;
        float* pPlanes = pPool != nullptr ? static_cast<float*>(pPool->AllocAligned(nPlaneBytes + 16, 16)) : nullptr;
        if (pVertices == nullptr || pPlanes == nullptr)
        {
            // Clearing the pointers and stamp leaves no trace of an earlier frame's blocks, and
            // makes the next call try again even within this frame.
            p_pInstance->m_pWorldVertices = nullptr;
            p_pInstance->m_pWorldPlanes = nullptr;
            p_pInstance->m_nCacheStamp = -1;
            bOk = false;
        }
        else
        {
            for (uint32_t i = 0; i < pMesh->m_nPartCount; ++i)
            {
                const SCPUMeshPart* p = pMesh->m_apParts[i];
                const uint8_t* pBlock = reinterpret_cast<const uint8_t*>(p);
                const float* pV = reinterpret_cast<const float*>(pBlock + p->m_nVerticesOffset);
                const uint16_t* pNodes = reinterpret_cast<const uint16_t*>(pBlock + p->m_nNodesOffset);
                const float* pW = reinterpret_cast<const float*>(pBlock + p->m_nWeightsOffset);
                const uint32_t nW = p->m_nWeightsPerVertex;
#if defined(__SSE2__)
                // The fast paths need one weight a vertex and a palette to index; without a
                // palette the scalar path copies the values through.
                const bool bRigid = nW == 1 && p_pInstance->m_pPalette != nullptr;
#endif
                if (p->m_nFlags & e_CPUPart_WorldVertices)
                {
                    // World offsets are in bytes while the caches are float arrays, hence the
                    // division by 4.
                    float* pOut = pVertices + p->m_nWorldVertexOffset / 4;
                    uint32_t v = 0;
#if defined(__SSE2__)
                    if (bRigid)
                    {
                        RigidVertices(p_pInstance->m_pPalette, pNodes, pW, pV, p->m_nVertexCount, pOut);
                        v = p->m_nVertexCount;
                    }
#endif
                    for (; v < p->m_nVertexCount; ++v)
                        Transform(p_pInstance, pNodes + nW * v, pW + nW * v, nW, pV + 4 * v, pOut + 4 * v);
                }
                if (p->m_nFlags & e_CPUPart_WorldPlanes)
                {
                    const bool bShape = (p->m_nFlags & (e_CPUPart_Sphere | e_CPUPart_Capsule | e_CPUPart_Box)) != 0;
                    const float* pPlanesIn = reinterpret_cast<const float*>(pBlock + p->m_nPlanesOffset);
                    const uint16_t* pStarts = reinterpret_cast<const uint16_t*>(pBlock + p->m_nFaceStartsOffset);
                    const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(pBlock + p->m_nIndicesOffset);
                    float* pOut = pPlanes + p->m_nWorldPlaneOffset / 4;
                    // The part's world vertices, when it has them, are the very
                    // points the planes go through: no second transform.
                    const float* pWorld = !bShape && (p->m_nFlags & e_CPUPart_WorldVertices)
                                              ? pVertices + p->m_nWorldVertexOffset / 4
                                              : nullptr;
                    // Computes one face's plane the scalar way. The face follows the nodes and
                    // weights of its first vertex, or of vertex 0 for a shape; its other corners
                    // have no influence on the plane.
                    auto FacePlane = [&](uint32_t f) {
                        const uint32_t v = bShape ? 0 : pIndices[pStarts[f]];
                        float* pPlane = pOut + 4 * f;
                        // The normal is a direction: the palette's translation stays out of it.
                        const float afNormal[4] = {pPlanesIn[4 * f], pPlanesIn[4 * f + 1], pPlanesIn[4 * f + 2], 0.0f};
                        Transform(p_pInstance, pNodes + nW * v, pW + nW * v, nW, afNormal, pPlane);
                        const float fLength =
                            std::sqrt(pPlane[0] * pPlane[0] + pPlane[1] * pPlane[1] + pPlane[2] * pPlane[2]);
                        // A zero normal is left as it is, which avoids a division by zero; its
                        // plane constant then comes out as zero for finite points.
                        if (fLength != 0.0f)
                            for (int k = 0; k < 3; ++k)
                                pPlane[k] /= fLength;
                        float afWorld[4];
                        const float* pPoint = afWorld;
                        if (pWorld != nullptr)
                            pPoint = pWorld + 4 * v;
                        else
                            Transform(p_pInstance, pNodes + nW * v, pW + nW * v, nW, pV + 4 * v, afWorld);
                        // Points on the plane satisfy normal · point + constant = 0. A normal (0,
                        // 1, 0) through a point at height 3 gives a constant of -3.
                        pPlane[3] = -(pPlane[0] * pPoint[0] + pPlane[1] * pPoint[1] + pPlane[2] * pPoint[2]);
                    };
                    uint32_t f = 0;
#if defined(__SSE2__)
                    // Also needs the world vertices, because RigidPlanes4 reads its points from
                    // there and cannot transform them itself. The vertex pass above must therefore
                    // come first for each part.
                    if (bRigid && pWorld != nullptr)
                    {
                        SNodeColumns Node;
                        for (; f + 4 <= p->m_nFaceCount; f += 4)
                        {
                            const uint32_t anFirst[4] = {pIndices[pStarts[f]], pIndices[pStarts[f + 1]],
                                                         pIndices[pStarts[f + 2]], pIndices[pStarts[f + 3]]};
                            const int32_t nNode = pNodes[anFirst[0]];
                            // Four faces can share a batch only if one matrix serves them all. A
                            // mixed group goes through the scalar path, and the prepared node is
                            // kept for later groups.
                            if (pNodes[anFirst[1]] != nNode || pNodes[anFirst[2]] != nNode ||
                                pNodes[anFirst[3]] != nNode)
                            {
                                for (uint32_t k = f; k < f + 4; ++k)
                                    FacePlane(k);
                                continue;
                            }
                            if (nNode != Node.m_nNode)
                                Node.Set(p_pInstance->m_pPalette[nNode], nNode);
                            RigidPlanes4(Node, pW, anFirst, pPlanesIn + 4 * f, pWorld, pOut + 4 * f);
                        }
                    }
#endif
                    // Takes the faces left over from the groups of four, or all of them when the
                    // fast path does not apply. With 10 faces, 0 to 7 go in two groups and 8 and 9
                    // are done here.
                    for (; f < p->m_nFaceCount; ++f)
                        FacePlane(f);
                }
            }
            // The pointers and stamp are set after the data is complete and before the lock is
            // released, so a thread that takes the lock next sees a finished cache.
            p_pInstance->m_pWorldVertices = pVertices;
            p_pInstance->m_pWorldPlanes = pPlanes;
            p_pInstance->m_nCacheStamp = nFrame;
            g_nCacheFills.fetch_add(1, std::memory_order_relaxed);
        }
    }
    p_pInstance->m_bCacheLock.store(false, std::memory_order_release);
    return bOk;
}

// Fills the cache first if needed. The pointer leads into the frame pool and must not be kept for
// a later frame. Null also means that the part lacks the world vertices flag.
const float* GetInstancePartWorldVertices(SRenderInstance* p_pInstance, int32_t p_nPart)
{
    if (p_pInstance == nullptr || !UpdateInstanceWorldCache(p_pInstance))
        return nullptr;
    const SCPUMeshPart* p = Part(p_pInstance->m_nCPUMesh, p_nPart);
    if (p == nullptr || !(p->m_nFlags & e_CPUPart_WorldVertices))
        return nullptr;
    return p_pInstance->m_pWorldVertices + p->m_nWorldVertexOffset / 4;
}

const float* GetInstancePartWorldPlanes(SRenderInstance* p_pInstance, int32_t p_nPart)
{
    if (p_pInstance == nullptr || !UpdateInstanceWorldCache(p_pInstance))
        return nullptr;
    const SCPUMeshPart* p = Part(p_pInstance->m_nCPUMesh, p_nPart);
    if (p == nullptr || !(p->m_nFlags & e_CPUPart_WorldPlanes))
        return nullptr;
    return p_pInstance->m_pWorldPlanes + p->m_nWorldPlaneOffset / 4;
}

// Counts completed fills, not calls: several queries for one instance in one frame add 1, and a
// fill that ran out of memory adds nothing.
uint32_t GetWorldCacheFillCount() { return g_nCacheFills.load(std::memory_order_relaxed); }

// Gives one translucent colour per seed and instance, with no channel above 0.5. Seed 0 and
// instance 0 give masked values 135, 220 and 49, or about 0.26, 0.43 and 0.10. Unsigned wrap does
// no harm because 256 divides 2 to the power 32.
void GetCPUMeshDebugScriptColor(int32_t p_nSeed, int32_t p_nInstance, float p_afOut[4])
{
    // Modular arithmetic: the seed may be any 32-bit value.
    const uint32_t s = uint32_t(p_nSeed), i = uint32_t(p_nInstance);
    for (uint32_t c = 0; c < 3; ++c)
        p_afOut[c] = float((85u * c - 51u * s - 51u * i - 121u) & 255u) / 255.0f * 0.5f;
    p_afOut[3] = 0.5f;
}

// Varies the colour by part and vertex so that neighbouring corners differ, again up to 0.5 a
// channel. With all inputs 0 the masked values are 1671, 398 and 202, or about 0.41, 0.10 and
// 0.05.
void GetCPUMeshDebugVertexColor(int32_t p_nPart, int32_t p_nVertex, int32_t p_nSeed, float p_afOut[4])
{
    const uint32_t p = uint32_t(p_nPart), n = uint32_t(p_nVertex), s = uint32_t(p_nSeed);
    p_afOut[0] = float((359u * p + 359u * n - 563u * s - 377u) & 2047u) / 2047.0f * 0.5f;
    p_afOut[1] = float((359u * p + 922u * n - 563u * s + 398u) & 2047u) / 2047.0f * 0.5f;
    p_afOut[2] = float((359u * p - 563u * n - 563u * s + 202u) & 2047u) / 2047.0f * 0.5f;
    p_afOut[3] = 0.5f;
}

// Makes one dynamic buffer record per visible polygon part and returns how many were completed.
// Running out of records or memory ends the loop, and the count so far is returned.
int32_t DrawCPUMeshDebug(SRenderInstance* p_pInstance, uint32_t p_nViewMask)
{
    if (p_pInstance == nullptr)
        return 0;
    const CCPUMesh* pMesh = GetCPUMesh(p_pInstance->m_nCPUMesh);
    const float* pValue = static_cast<const float*>(GetGlobalSemanticValue(2));
    if (pMesh == nullptr || pValue == nullptr)
        return 0;
    const float v = *pValue;
    // The result is not checked here: after a failed fill the world pointer is null, and the
    // source choice below falls back to the part's stored vertices.
    UpdateInstanceWorldCache(p_pInstance);
    CMixedAllocator* pFrame = GetFramePool();
    const int32_t nSeed = int32_t(GetEngineSeed());
    int32_t nRecords = 0;
    for (uint32_t nPart = 0; nPart < pMesh->m_nPartCount; ++nPart)
    {
        const SCPUMeshPart* p = pMesh->m_apParts[nPart];
        if (!StartsWith(p->m_szName, "poly_") && !StartsWith(p->m_szName, "convex_"))
            continue;
        const bool bScript = (p->m_nFlags & (e_CPUPart_ScriptVolume | e_CPUPart_ScriptSurface)) != 0;
        // The global value picks what is shown: below 0.3 nothing, from 0.3 up to 0.9 the script
        // parts, and from 0.9 the other collidable parts. The two groups never appear together.
        const bool bShow = bScript ? (v >= 0.3f && v < 0.9f) : ((p->m_nFlags & e_CPUPart_Collidable) && v >= 0.9f);
        if (!bShow || p->m_nVertexCount == 0 || pFrame == nullptr)
            continue;
        const uint8_t* pBlock = reinterpret_cast<const uint8_t*>(p);
        const uint8_t* pSizes = pBlock + p->m_nFaceSizesOffset;
        const uint16_t* pStarts = reinterpret_cast<const uint16_t*>(pBlock + p->m_nFaceStartsOffset);
        const uint16_t* pIndices = reinterpret_cast<const uint16_t*>(pBlock + p->m_nIndicesOffset);
        const float* pPlanes = reinterpret_cast<const float*>(pBlock + p->m_nPlanesOffset);
        uint32_t nTriangles = 0;
        // Sizes below 3 add nothing, matching the index loop below, which writes no triangle for
        // them. The two must agree or the indices would overrun the record.
        for (uint32_t f = 0; f < p->m_nFaceCount; ++f)
            nTriangles += pSizes[f] >= 3 ? pSizes[f] - 2u : 0u;
        const int32_t nRecord = CreateDynamicBuffer(p->m_nVertexCount, nTriangles, e_DynamicBuffer_FramePool);
        if (nRecord < 0)
            break;
        float* pVertices = static_cast<float*>(pFrame->AllocAligned(16 * p->m_nVertexCount, 16));
        float* pColours = static_cast<float*>(GetDynamicBufferColours(nRecord));
        float* pNormals = static_cast<float*>(GetDynamicBufferVectors(nRecord));
        uint32_t* pOut = nTriangles > 0 ? GetDynamicBufferIndices(nRecord) : nullptr;
        if (pVertices == nullptr || pColours == nullptr || pNormals == nullptr || (nTriangles > 0 && pOut == nullptr))
            break;
        const float* pSource = (p->m_nFlags & e_CPUPart_WorldVertices) && p_pInstance->m_pWorldVertices != nullptr
                                   ? p_pInstance->m_pWorldVertices + p->m_nWorldVertexOffset / 4
                                   : reinterpret_cast<const float*>(pBlock + p->m_nVerticesOffset);
        float afScript[4];
        GetCPUMeshDebugScriptColor(nSeed, p_pInstance->m_nGameInstance, afScript);
        for (uint32_t n = 0; n < p->m_nVertexCount; ++n)
        {
            // Positions are stored relative to the instance's centre: a world x of 105 with the
            // centre at 100 becomes 5.
            for (int k = 0; k < 3; ++k)
                pVertices[4 * n + k] = pSource[4 * n + k] - p_pInstance->m_afCentre[k];
            pVertices[4 * n + 3] = 1.0f;
            if (bScript)
                std::memcpy(pColours + 4 * n, afScript, sizeof(afScript));
            else
                GetCPUMeshDebugVertexColor(int32_t(nPart), int32_t(n), nSeed, pColours + 4 * n);
            // The normals are summed up face by face below, so they have to start at zero.
            std::memset(pNormals + 4 * n, 0, 16);
        }
        uint32_t nAt = 0;
        for (uint32_t f = 0; f < p->m_nFaceCount; ++f)
        {
            const uint16_t* pFace = pIndices + pStarts[f];
            const uint32_t nSize = pSizes[f];
            // Each corner collects the stored normals of the faces around it. The sum is neither
            // normalised nor turned by the palette.
            for (uint32_t k = 0; k < nSize; ++k)
                for (int c = 0; c < 3; ++c)
                    pNormals[4 * pFace[k] + uint32_t(c)] += pPlanes[4 * f + uint32_t(c)];
            // Quads are split along the diagonal from corner 1 to corner 3. Other sizes fan out
            // from corner 0, so five corners give (0,1,2), (0,2,3) and (0,3,4).
            if (nSize == 4)
            {
                const uint32_t aQuad[6] = {pFace[0], pFace[1], pFace[3], pFace[1], pFace[2], pFace[3]};
                std::memcpy(pOut + nAt, aQuad, sizeof(aQuad));
                nAt += 6;
            }
            else
                for (uint32_t k = 1; k + 1 < nSize; ++k)
                {
                    pOut[nAt++] = pFace[0];
                    pOut[nAt++] = pFace[k];
                    pOut[nAt++] = pFace[k + 1];
                }
        }
        SetDynamicBufferVertices(nRecord, pVertices);
        SetDynamicBufferValue(nRecord, p_nViewMask);
        ++nRecords;
    }
    return nRecords;
}

} // namespace SarvelEngine
