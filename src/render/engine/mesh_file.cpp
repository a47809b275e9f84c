// Mesh files (".msh") hold the modelling tool's frame: z up, a model facing
// +y, in engine units (about a centimetre). Vertices, planes, part shapes and
// bind matrices are kept as stored; a render instance's rotation turns them
// into the world (y up). A CPU-mesh face lists its corners clockwise seen
// from the side its plane faces (the engine's front-face queries count on it).
#include "render/engine/mesh_file.h"
#include "render/engine/mesh_handles.h"
#include "render/engine/mesh_ragdoll.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define QELBRIN_MESH_AVX2 1
#endif

#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_log.h"
#include "render/engine/material.h"
#include "render/engine/material_library.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/sarvel_file.h"
#include "render/engine/texture_loading.h"

namespace SarvelEngine
{

namespace
{

std::string g_asMeshPaths[kMeshFolderCount];
bool g_abMeshPathSet[kMeshFolderCount] = {};
int32_t g_nMeshCounter = 0;

// A bounded view of bytes: every read checks what is left.
class CByteReader
{
  public:
    CByteReader(const uint8_t* p_pData, size_t p_nSize) : m_pData(p_pData), m_nSize(p_nSize) {}
    size_t Left() const { return m_nSize - m_nPos; }
    size_t Position() const { return m_nPos; }
    bool Bytes(void* p_pOut, size_t p_nBytes)
    {
        if (p_nBytes > Left())
            return false;
        if (p_nBytes > 0)
            std::memcpy(p_pOut, m_pData + m_nPos, p_nBytes);
        m_nPos += p_nBytes;
        return true;
    }
    const uint8_t* Take(size_t p_nBytes)
    {
        if (p_nBytes > Left())
            return nullptr;
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += p_nBytes;
        return p;
    }
    bool U32(uint32_t* p_pOut)
    {
        const uint8_t* p = Take(4);
        if (p == nullptr)
            return false;
        *p_pOut = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        return true;
    }
    bool I32(int32_t* p_pOut)
    {
        uint32_t n;
        if (!U32(&n))
            return false;
        *p_pOut = int32_t(n);
        return true;
    }
    bool U8(uint8_t* p_pOut) { return Bytes(p_pOut, 1); }

  private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// The file as the walk reads it: either a whole image in memory, or an open
// file read as the walk goes into a block at the file's own offsets, except
// what Into sends elsewhere (the packets' vertices and indices, read
// straight into their device buffers). Every read checks what is left.
class CMeshSource
{
  public:
    CMeshSource(const uint8_t* p_pData, size_t p_nSize) : m_pData(p_pData), m_nSize(p_nSize), m_nRead(p_nSize) {}
    // p_pBlock holds p_nSize + 1 bytes: the byte past the stated size shows a file longer than it said.
    CMeshSource(CFile* p_pFile, uint8_t* p_pBlock, size_t p_nSize)
        : m_pFile(p_pFile), m_pBlock(p_pBlock), m_pData(p_pBlock), m_nSize(p_nSize)
    {
    }
    size_t Left() const { return m_nSize - m_nPos; }
    const uint8_t* Take(size_t p_nBytes)
    {
        if (p_nBytes > Left() || !Fill(m_nPos + p_nBytes))
            return nullptr;
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += p_nBytes;
        return p;
    }
    // The next bytes copied to p_pOut: what the block already holds, then
    // the rest from the file.
    bool Into(void* p_pOut, size_t p_nBytes)
    {
        if (p_nBytes > Left())
            return false;
        uint8_t* pOut = static_cast<uint8_t*>(p_pOut);
        const size_t nHeld = m_nRead > m_nPos ? std::min(p_nBytes, m_nRead - m_nPos) : 0;
        if (nHeld > 0)
            std::memcpy(pOut, m_pData + m_nPos, nHeld);
        m_nPos += nHeld;
        if (nHeld < p_nBytes)
        {
            const size_t nRest = p_nBytes - nHeld;
            if (ReadFile(pOut + nHeld, nRest) != nRest)
                return false;
            m_nRead += nRest;
            m_nPos += nRest;
        }
        return true;
    }
    bool U32(uint32_t* p_pOut)
    {
        const uint8_t* p = Take(4);
        if (p == nullptr)
            return false;
        *p_pOut = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        return true;
    }
    // True when the file holds more than its stated size (all of it is read
    // to find out, as a whole read would).
    bool RunsLong()
    {
        if (m_pFile != nullptr && m_nRead <= m_nSize)
            m_nRead += ReadFile(m_pBlock + m_nRead, m_nSize + 1 - m_nRead);
        return m_pFile != nullptr && m_nRead > m_nSize;
    }

  private:
    // Small files come in with one read; a large one in steps of this size
    // for the chunks' heads, its packet data going straight to the device.
    static constexpr size_t kReadAhead = size_t(64) << 10;

    // A read that comes back short has met the end of the file: no read after it.
    size_t ReadFile(uint8_t* p_pOut, size_t p_nBytes)
    {
        if (m_bEnded || p_nBytes == 0)
            return 0;
        const size_t nGot = m_pFile->Read(p_pOut, p_nBytes);
        m_bEnded = nGot < p_nBytes;
        return nGot;
    }
    // The block holds the file up to p_nEnd.
    bool Fill(size_t p_nEnd)
    {
        if (p_nEnd <= m_nRead)
            return true;
        if (m_pFile == nullptr)
            return false;
        const size_t nWant = std::min(m_nSize + 1, std::max(p_nEnd, m_nRead + kReadAhead));
        m_nRead += ReadFile(m_pBlock + m_nRead, nWant - m_nRead);
        return p_nEnd <= m_nRead;
    }

    CFile* m_pFile = nullptr;
    uint8_t* m_pBlock = nullptr;
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    size_t m_nRead = 0; // bytes of the file read (into the block or elsewhere)
    bool m_bEnded = false;
};

uint32_t ReadU32At(const uint8_t* p, size_t p_nOffset)
{
    p += p_nOffset;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float ReadFloatAt(const uint8_t* p, size_t p_nOffset)
{
    const uint32_t n = ReadU32At(p, p_nOffset);
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

// True when the count floats from the offset on are all finite numbers.
bool FiniteAt(const uint8_t* p, size_t p_nOffset, size_t p_nCount)
{
    for (size_t k = 0; k < p_nCount; ++k)
        if (!std::isfinite(ReadFloatAt(p, p_nOffset + 4 * k)))
            return false;
    return true;
}

// The walk's state; its lists take their memory from the walk's frame.
struct SMeshReader
{
    explicit SMeshReader(std::pmr::memory_resource* p_pMemory)
        : m_aBones(p_pMemory), m_aBoneNodes(p_pMemory), m_aMaterials(p_pMemory)
    {
    }
    int32_t m_nModel = -1;
    bool m_bHeader = false;
    uint32_t m_nAnnouncedPackets = 0;
    uint32_t m_nPackets = 0;
    int32_t m_nHierarchy = -1;
    int32_t m_nCPUMesh = -1;
    std::pmr::vector<std::string> m_aBones;
    std::pmr::vector<int32_t> m_aBoneNodes; // bone -> hierarchy node
    bool m_bBonesRead = false;
    bool m_bPartFlagsRead = false;
    bool m_bRagdollRead = false;
    SMeshRagdoll m_Ragdoll;
    std::pmr::vector<int32_t> m_aMaterials;
    uint32_t m_nScratch = 0;

    bool UseScratch(size_t p_nBytes)
    {
        if (p_nBytes > kMeshScratchBytes - m_nScratch)
            return false;
        m_nScratch += uint32_t(p_nBytes);
        return true;
    }
};

// Names of NNL1 and BNL1. False for a count or name that does not fit.
bool ReadNameList(CByteReader& p_rIn, SMeshReader& p_rReader, std::pmr::vector<std::string>& p_rOut)
{
    uint32_t nCount;
    if (!p_rIn.U32(&nCount) || nCount == 0 || nCount > uint32_t(kMeshMaxNodes) || nCount > p_rIn.Left() / 5)
        return false;
    p_rOut.clear();
    p_rOut.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i)
    {
        uint32_t nLength;
        if (!p_rIn.U32(&nLength) || nLength == 0 || nLength > uint32_t(kMeshMaxNameLength) + 1 ||
            !p_rReader.UseScratch(nLength + 4))
            return false;
        const uint8_t* p = p_rIn.Take(nLength);
        if (p == nullptr || p[nLength - 1] != 0 || std::memchr(p, 0, nLength) != p + nLength - 1)
            return false;
        p_rOut.emplace_back(reinterpret_cast<const char*>(p), nLength - 1);
    }
    return true;
}

int32_t RemapBone(const SMeshReader& p_rReader, uint32_t p_nBone)
{
    if (p_nBone >= p_rReader.m_aBoneNodes.size())
        return 0;
    return p_rReader.m_aBoneNodes[p_nBone];
}

// A material of the file by its index (-1 none); false for an index past the table.
bool MapMaterial(const SMeshReader& p_rReader, int32_t p_nIndex, int32_t* p_pOut)
{
    if (p_nIndex == -1)
    {
        *p_pOut = -1;
        return true;
    }
    if (p_nIndex < 0 || size_t(p_nIndex) >= p_rReader.m_aMaterials.size())
        return false;
    *p_pOut = p_rReader.m_aMaterials[size_t(p_nIndex)];
    return true;
}

int32_t ReadMaterials(CByteReader& p_rIn, SMeshReader& p_rReader, bool p_bWithFolders)
{
    uint32_t nCount;
    if (!p_rIn.U32(&nCount) || nCount > uint32_t(kMeshMaxMaterials) ||
        p_rReader.m_aMaterials.size() + nCount > size_t(kMeshMaxMaterials))
        return e_MeshError_Malformed;
    for (uint32_t i = 0; i < nCount; ++i)
    {
        std::string aParts[2];
        for (int32_t k = 0; k < (p_bWithFolders ? 2 : 1); ++k)
        {
            uint8_t nLength;
            if (!p_rIn.U8(&nLength) || nLength > kMeshMaxNameLength || !p_rReader.UseScratch(nLength + 1u))
                return e_MeshError_Malformed;
            const uint8_t* p = p_rIn.Take(nLength);
            if (p == nullptr || std::memchr(p, 0, nLength) != nullptr)
                return e_MeshError_Malformed;
            aParts[k].assign(reinterpret_cast<const char*>(p), nLength);
        }
        const std::string& sName = aParts[0];
        const std::string sKey = p_bWithFolders ? aParts[1] + sName : sName;
        const char* szFolder = p_bWithFolders ? aParts[1].c_str() : nullptr;
        int32_t nMaterial = FindMaterial(sKey.c_str());
        if (nMaterial < 0)
        {
            nMaterial = CreateMaterial(sName.c_str());
            if (nMaterial < 0 || (!LoadMaterialFile(nMaterial, sName.c_str(), szFolder) &&
                                  !LoadMaterialFile(nMaterial, "Default", szFolder)))
            {
                EngineMessageBox("Can't load mat file : %s.mat", sKey.c_str());
                p_rReader.m_aMaterials.push_back(-1);
                return e_MeshError_Refused;
            }
        }
        p_rReader.m_aMaterials.push_back(nMaterial);
    }
    return e_MeshError_None;
}

int32_t ReadHeader(CByteReader& p_rIn, SMeshReader& p_rReader)
{
    const uint8_t* p = p_rIn.Take(kMeshHeaderSize);
    if (p == nullptr)
        return e_MeshError_Refused;
    // The bounding sphere culls and places the model: a value that is not a
    // number would poison every test against it.
    if (!FiniteAt(p, 4, 3) || !FiniteAt(p, 48, 1))
        return e_MeshError_Malformed;
    SPolygonalModelDesc Desc;
    for (int k = 0; k < 3; ++k)
    {
        Desc.m_afCentre[k] = ReadFloatAt(p, 4 + 4 * size_t(k));
        Desc.m_anModelValues[k] = ReadU32At(p, 52 + 4 * size_t(k));
    }
    Desc.m_fRadius = ReadFloatAt(p, 48);
    const uint32_t nPackets = ReadU32At(p, 96);
    Desc.m_bNoStreams = ReadU32At(p, 100) != 0;
    if (nPackets > 0xFFFF)
        return e_MeshError_Refused;
    Desc.m_nPartCount = int32_t(nPackets);
    p_rReader.m_nAnnouncedPackets = nPackets;
    p_rReader.m_bHeader = true;
    const bool bOk = Desc.m_bNoStreams ? SetPolygonalParts(p_rReader.m_nModel, Desc)
                                       : PreparePolygonalStreams(p_rReader.m_nModel, Desc);
    return bOk ? e_MeshError_None : e_MeshError_Refused;
}

int32_t ReadNodes(CByteReader& p_rIn, CMeshSource& p_rFile, SMeshReader& p_rReader)
{
    // In stack memory for a hierarchy of up to a few hundred nodes.
    std::byte aMemory[4096];
    std::pmr::monotonic_buffer_resource Memory(aMemory, sizeof(aMemory));
    std::pmr::vector<std::string> aNames(&Memory);
    if (!ReadNameList(p_rIn, p_rReader, aNames) || p_rIn.Left() != 0)
        return e_MeshError_Malformed;
    // The parent list comes in the next chunk, whatever its tag.
    uint32_t nTag, nSize;
    if (!p_rFile.U32(&nTag) || !p_rFile.U32(&nSize))
        return e_MeshError_Unreadable;
    const uint8_t* pParents = p_rFile.Take(nSize);
    if (pParents == nullptr)
        return e_MeshError_Unreadable;
    const int32_t nCount = int32_t(aNames.size());
    if (nSize % 4 != 0 || nSize / 4 != uint32_t(nCount) || !p_rReader.UseScratch(size_t(nSize) * 3))
        return e_MeshError_Malformed;
    std::pmr::vector<const char*> aszNames(aNames.size(), &Memory);
    std::pmr::vector<int32_t> aNameIndex(aNames.size(), &Memory), aParent(aNames.size(), &Memory);
    for (int32_t i = 0; i < nCount; ++i)
    {
        const int32_t nParent = int32_t(ReadU32At(pParents, 4 * size_t(i)));
        if (nParent < -1 || nParent >= nCount)
        {
            EngineLogPlain("Mesh node %s : parent index %d out of range\n", aNames[size_t(i)].c_str(), nParent);
            return e_MeshError_Malformed;
        }
        aszNames[size_t(i)] = aNames[size_t(i)].c_str();
        aNameIndex[size_t(i)] = i;
        aParent[size_t(i)] = nParent;
    }
    SHierarchyDesc Desc;
    Desc.m_nNodeCount = nCount;
    Desc.m_pszNames = aszNames.data();
    Desc.m_nNameCount = nCount;
    Desc.m_pnNameIndex = aNameIndex.data();
    Desc.m_pnParentNameIndex = aParent.data();
    p_rReader.m_nHierarchy = CreateHierarchy(Desc);
    return p_rReader.m_nHierarchy >= 0 ? e_MeshError_None : e_MeshError_Malformed;
}

int32_t ReadBones(CByteReader& p_rIn, SMeshReader& p_rReader)
{
    if (p_rReader.m_nHierarchy < 0)
    {
        const char* szUnnamed = "Unnamed";
        const int32_t nZero = 0, nNone = -1;
        SHierarchyDesc Desc;
        Desc.m_nNodeCount = 1;
        Desc.m_pszNames = &szUnnamed;
        Desc.m_nNameCount = 1;
        Desc.m_pnNameIndex = &nZero;
        Desc.m_pnParentNameIndex = &nNone;
        p_rReader.m_nHierarchy = CreateHierarchy(Desc);
        if (p_rReader.m_nHierarchy < 0)
            return e_MeshError_Malformed;
    }
    SetPolygonalHierarchy(p_rReader.m_nModel, p_rReader.m_nHierarchy);
    if (!ReadNameList(p_rIn, p_rReader, p_rReader.m_aBones) || p_rIn.Left() != 0)
        return e_MeshError_Malformed;
    p_rReader.m_aBoneNodes.clear();
    for (const std::string& sBone : p_rReader.m_aBones)
    {
        const int32_t nNode = FindHierarchyNode(p_rReader.m_nHierarchy, FindName(sBone.c_str()));
        p_rReader.m_aBoneNodes.push_back(nNode >= 0 ? nNode : 0);
    }
    p_rReader.m_bBonesRead = true;
    return e_MeshError_None;
}

int32_t ReadBoneBinds(CByteReader& p_rIn, SMeshReader& p_rReader)
{
    const int32_t nNodes = GetHierarchyNodeCount(p_rReader.m_nHierarchy);
    const size_t nBones = p_rReader.m_aBones.size();
    if (nBones > p_rIn.Left() / kMeshBoneBindSize || nNodes > kMeshMaxNodes)
        return e_MeshError_Malformed;
    if (nNodes <= 0)
        return e_MeshError_None;
    // In stack memory for a skeleton of up to a few dozen nodes.
    std::byte aMemory[2048];
    std::pmr::monotonic_buffer_resource Memory(aMemory, sizeof(aMemory));
    std::pmr::vector<SMatrix34> aSkin(static_cast<size_t>(nNodes), &Memory);
    std::pmr::vector<float> aVectors(size_t(nNodes) * 3, 0.0f, &Memory);
    for (SMatrix34& M : aSkin)
    {
        std::memset(&M, 0, sizeof(M));
        M.m_af[0][0] = M.m_af[1][1] = M.m_af[2][2] = 1.0f;
    }
    for (size_t b = 0; b < nBones; ++b)
    {
        const uint8_t* p = p_rIn.Take(kMeshBoneBindSize);
        if (p == nullptr || !FiniteAt(p, 0, 15))
            return e_MeshError_Malformed;
        int32_t nNode = FindHierarchyNode(p_rReader.m_nHierarchy, FindName(p_rReader.m_aBones[b].c_str()));
        if (nNode < 0)
        {
            EngineLogPlain("Node not found in hierarchy : %s\n", p_rReader.m_aBones[b].c_str());
            nNode = 0;
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                aSkin[size_t(nNode)].m_af[r][c] = ReadFloatAt(p, 4 * size_t(r * 4 + c));
        for (int k = 0; k < 3; ++k)
            aVectors[size_t(nNode) * 3 + size_t(k)] = ReadFloatAt(p, 48 + 4 * size_t(k));
    }
    SetPolygonalSkin(p_rReader.m_nModel, nNodes, aSkin.data(),
                     reinterpret_cast<const float(*)[3]>(aVectors.data()));
    return e_MeshError_None;
}

int32_t ReadCPUPart(CByteReader& p_rIn, SMeshReader& p_rReader)
{
    const uint8_t* p = p_rIn.Take(kMeshCPUPartHeaderSize);
    if (p == nullptr)
        return e_MeshError_Malformed;
    const uint32_t nNameLength = ReadU32At(p, 164);
    if (nNameLength > uint32_t(kMeshMaxNameLength))
    {
        EngineLogPlain("CPU mesh part name of %u bytes refused\n", nNameLength);
        return e_MeshError_Malformed;
    }
    const uint8_t* pName = p_rIn.Take(nNameLength);
    if (pName == nullptr || std::memchr(pName, 0, nNameLength) != nullptr || nNameLength == 0)
        return e_MeshError_Malformed;
    char szName[kMeshMaxNameLength + 1];
    std::memcpy(szName, pName, nNameLength);
    szName[nNameLength] = '\0';
    // Position, weights, sphere, box and capsule.
    if (!FiniteAt(p, 16, 8) || !FiniteAt(p, 64, 17))
        return e_MeshError_Malformed;
    SCPUMeshPartDesc Desc;
    Desc.m_nVertexCount = int32_t(ReadU32At(p, 0));
    Desc.m_nWeightsPerVertex = int32_t(ReadU32At(p, 4));
    Desc.m_nFaceCount = int32_t(ReadU32At(p, 8));
    Desc.m_nIndexCount = int32_t(ReadU32At(p, 12));
    for (int k = 0; k < 4; ++k)
    {
        Desc.m_afPosition[k] = ReadFloatAt(p, 16 + 4 * size_t(k));
        Desc.m_afWeights[k] = ReadFloatAt(p, 32 + 4 * size_t(k));
        const uint32_t nBone = ReadU32At(p, 48 + 4 * size_t(k));
        if (p_rReader.m_bBonesRead)
        {
            if (nBone >= p_rReader.m_aBoneNodes.size())
                return e_MeshError_Malformed;
            Desc.m_anNodes[k] = p_rReader.m_aBoneNodes[nBone];
        }
        else
            Desc.m_anNodes[k] = int32_t(nBone);
    }
    Desc.m_fSphereRadius = ReadFloatAt(p, 64);
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k)
            Desc.m_afBoxAxes[a][k] = ReadFloatAt(p, 68 + 4 * size_t(a * 3 + k));
    for (int k = 0; k < 3; ++k)
    {
        Desc.m_afHalfExtents[k] = ReadFloatAt(p, 104 + 4 * size_t(k));
        Desc.m_afCapsuleHalfAxis[k] = ReadFloatAt(p, 116 + 4 * size_t(k));
    }
    Desc.m_fCapsuleRadius = ReadFloatAt(p, 128);
    if (!MapMaterial(p_rReader, int32_t(ReadU32At(p, 152)), &Desc.m_nMaterial))
        return e_MeshError_Malformed;
    Desc.m_nInitialFlags = ReadU32At(p, 156);
    Desc.m_nCollisionMask = ReadU32At(p, 160);
    if (p_rReader.m_nCPUMesh < 0)
    {
        p_rReader.m_nCPUMesh = CreateCPUMesh();
        if (p_rReader.m_nCPUMesh < 0)
            return e_MeshError_Malformed;
    }
    return AddCPUMeshPart(p_rReader.m_nCPUMesh, szName, Desc) >= 0 ? e_MeshError_None : e_MeshError_Malformed;
}

int32_t ReadCPUStream(CByteReader& p_rIn, SMeshReader& p_rReader)
{
    uint32_t nPart, nType, nUnused0, nUnused1;
    if (!p_rIn.U32(&nPart) || !p_rIn.U32(&nType) || !p_rIn.U32(&nUnused0) || !p_rIn.U32(&nUnused1))
        return e_MeshError_Malformed;
    const int32_t nMesh = p_rReader.m_nCPUMesh;
    const int32_t m = nMesh, i = int32_t(nPart);
    if (nMesh < 0 || nPart >= uint32_t(GetCPUMeshPartCount(nMesh)))
        return e_MeshError_Malformed;
    const SCPUMeshPart* pPart = GetCPUMeshPart(m, i);
    const size_t nVertices = pPart->m_nVertexCount, nWeights = pPart->m_nWeightsPerVertex;
    void* pStorage = nullptr;
    size_t nCapacity = 0, nWidth = 1;
    switch (nType)
    {
    case e_MeshStream_Vertices: pStorage = GetCPUMeshPartVertices(m, i); nCapacity = 16 * nVertices; nWidth = 4; break;
    case e_MeshStream_Weights: pStorage = GetCPUMeshPartWeights(m, i); nCapacity = 4 * nWeights * nVertices; nWidth = 4; break;
    case e_MeshStream_Nodes: pStorage = GetCPUMeshPartNodeList(m, i); nCapacity = 2 * nWeights * nVertices; nWidth = 2; break;
    case e_MeshStream_Indices: pStorage = GetCPUMeshPartIndices(m, i); nCapacity = 2 * size_t(pPart->m_nIndexCount); nWidth = 2; break;
    case e_MeshStream_FaceStarts: pStorage = GetCPUMeshPartFaceStarts(m, i); nCapacity = 2 * size_t(pPart->m_nFaceCount); nWidth = 2; break;
    case e_MeshStream_FaceSizes: pStorage = GetCPUMeshPartFaceSizes(m, i); nCapacity = pPart->m_nFaceCount; nWidth = 1; break;
    case e_MeshStream_Planes: pStorage = GetCPUMeshPartPlanes(m, i); nCapacity = 16 * size_t(pPart->m_nFaceCount); nWidth = 4; break;
    default: return e_MeshError_None; // an unknown stream is skipped
    }
    // A stream fills its part whole: a shorter one would leave zeros that look like geometry.
    const size_t nBytes = p_rIn.Left();
    if (pStorage == nullptr || nBytes != nCapacity || nBytes % nWidth != 0)
    {
        EngineLogPlain("CPU mesh stream 0x%x of %zu bytes does not fit part %u (%zu bytes)\n", nType, nBytes, nPart,
                       nCapacity);
        return e_MeshError_Malformed;
    }
    p_rIn.Bytes(pStorage, nBytes);
    if (nType == e_MeshStream_Vertices || nType == e_MeshStream_Weights || nType == e_MeshStream_Planes)
    {
        const float* pValues = static_cast<const float*>(pStorage);
        for (size_t k = 0; k < nBytes / 4; ++k)
            if (!std::isfinite(pValues[k]))
            {
                EngineLogPlain("CPU mesh stream 0x%x of part %u holds a value that is not a number\n", nType, nPart);
                return e_MeshError_Malformed;
            }
    }
    if (nType == e_MeshStream_Nodes && p_rReader.m_bBonesRead)
    {
        uint16_t* pNodes = static_cast<uint16_t*>(pStorage);
        for (size_t k = 0; k < nBytes / 2; ++k)
        {
            if (pNodes[k] >= p_rReader.m_aBoneNodes.size())
                return e_MeshError_Malformed;
            pNodes[k] = uint16_t(p_rReader.m_aBoneNodes[pNodes[k]]);
        }
    }
    return e_MeshError_None;
}

#if defined(QELBRIN_MESH_AVX2)
// The indices of p below p_nLimit, 64 at a time over four chains of 16; the
// number of indices checked (a multiple of 64), or SIZE_MAX when one is too
// large. The saturated difference to limit - 1 is not zero exactly when an
// index is too large.
__attribute__((target("avx2"))) size_t IndicesBelowWide(const uint8_t* p, size_t p_nCount, uint32_t p_nLimit)
{
    const __m256i vLast = _mm256_set1_epi16(static_cast<short>(p_nLimit - 1));
    __m256i vOver0 = _mm256_setzero_si256(), vOver1 = _mm256_setzero_si256(), vOver2 = _mm256_setzero_si256(),
            vOver3 = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 64 <= p_nCount; k += 64)
    {
        const __m256i* pv = reinterpret_cast<const __m256i*>(p + 2 * k);
        vOver0 = _mm256_or_si256(vOver0, _mm256_subs_epu16(_mm256_loadu_si256(pv), vLast));
        vOver1 = _mm256_or_si256(vOver1, _mm256_subs_epu16(_mm256_loadu_si256(pv + 1), vLast));
        vOver2 = _mm256_or_si256(vOver2, _mm256_subs_epu16(_mm256_loadu_si256(pv + 2), vLast));
        vOver3 = _mm256_or_si256(vOver3, _mm256_subs_epu16(_mm256_loadu_si256(pv + 3), vLast));
    }
    const __m256i vOver = _mm256_or_si256(_mm256_or_si256(vOver0, vOver1), _mm256_or_si256(vOver2, vOver3));
    return _mm256_testz_si256(vOver, vOver) ? k : SIZE_MAX;
}

bool CpuHasAvx2()
{
    static const bool s_bHas = __builtin_cpu_supports("avx2");
    return s_bHas;
}
#endif

// True when each of p_nCount little-endian 16-bit indices is below
// p_nLimit (1 to 65536). Four indices at a time: each goes to a 32-bit lane
// where adding 65536 - limit carries into bit 16 exactly when it is too large.
bool IndicesBelow(const uint8_t* p, size_t p_nCount, uint32_t p_nLimit)
{
    size_t k = 0;
#if defined(QELBRIN_MESH_AVX2)
    if (p_nCount >= 64 && CpuHasAvx2())
    {
        k = IndicesBelowWide(p, p_nCount, p_nLimit);
        if (k == SIZE_MAX)
            return false;
    }
#endif
#if defined(__SSE2__)
    // Eight at a time: the saturated difference to limit - 1 is not zero
    // exactly when an index is too large.
    {
        const __m128i vLast = _mm_set1_epi16(static_cast<short>(p_nLimit - 1));
        __m128i vOver = _mm_setzero_si128(), vOver1 = _mm_setzero_si128(), vOver2 = _mm_setzero_si128(),
                vOver3 = _mm_setzero_si128();
        // Thirty-two at a time over four chains, so the loads are not held
        // up by one chain of ors.
        for (; k + 32 <= p_nCount; k += 32)
        {
            const __m128i* pv = reinterpret_cast<const __m128i*>(p + 2 * k);
            vOver = _mm_or_si128(vOver, _mm_subs_epu16(_mm_loadu_si128(pv), vLast));
            vOver1 = _mm_or_si128(vOver1, _mm_subs_epu16(_mm_loadu_si128(pv + 1), vLast));
            vOver2 = _mm_or_si128(vOver2, _mm_subs_epu16(_mm_loadu_si128(pv + 2), vLast));
            vOver3 = _mm_or_si128(vOver3, _mm_subs_epu16(_mm_loadu_si128(pv + 3), vLast));
        }
        vOver = _mm_or_si128(_mm_or_si128(vOver, vOver1), _mm_or_si128(vOver2, vOver3));
        for (; k + 8 <= p_nCount; k += 8)
        {
            const __m128i vIndices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
            vOver = _mm_or_si128(vOver, _mm_subs_epu16(vIndices, vLast));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(vOver, _mm_setzero_si128())) != 0xFFFF)
            return false;
    }
#endif
    if constexpr (std::endian::native == std::endian::little)
    {
        const uint64_t nAdd = uint64_t(0x10000u - p_nLimit) * 0x0000000100000001ull;
        const uint64_t nLow = 0x0000FFFF0000FFFFull;
        uint64_t nCarries = 0;
        for (; k + 4 <= p_nCount; k += 4)
        {
            uint64_t w;
            std::memcpy(&w, p + 2 * k, 8);
            nCarries |= ((w & nLow) + nAdd) | (((w >> 16) & nLow) + nAdd);
        }
        if (nCarries & 0x0001000000010000ull)
            return false;
    }
    for (; k < p_nCount; ++k)
        if ((uint32_t(p[2 * k]) | (uint32_t(p[2 * k + 1]) << 8)) >= p_nLimit)
            return false;
    return true;
}

// The fields PPK1 and DLOD share; false for a bad material index or palette.
bool ReadPacketHeader(const uint8_t* p, SMeshReader& p_rReader, SPolygonalPartDesc& p_rDesc,
                      std::pmr::vector<int32_t>& p_rPalette, uint32_t* p_pnPalette)
{
    if (!FiniteAt(p, 4, 7))
        return false;
    for (int k = 0; k < 3; ++k)
    {
        p_rDesc.m_afCentre[k] = ReadFloatAt(p, 4 + 4 * size_t(k));
        p_rDesc.m_afHalfExtents[k] = ReadFloatAt(p, 20 + 4 * size_t(k));
    }
    p_rDesc.m_fValue = ReadFloatAt(p, 16);
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t nBone = ReadU32At(p, 32 + 4 * size_t(k));
        p_rDesc.m_anWordsA[k] = p_rReader.m_bBonesRead ? uint32_t(RemapBone(p_rReader, nBone)) : nBone;
        p_rDesc.m_anWordsB[k] = ReadU32At(p, 48 + 4 * size_t(k));
    }
    p_rDesc.m_nViewMask = ReadU32At(p, 88);
    if (!MapMaterial(p_rReader, int32_t(ReadU32At(p, 92)), &p_rDesc.m_nMaterial))
        return false;
    *p_pnPalette = ReadU32At(p, 96);
    if (*p_pnPalette > uint32_t(kMeshMaxPalette))
        return false;
    p_rPalette.clear();
    return true;
}

bool ReadPalette(CByteReader& p_rIn, SMeshReader& p_rReader, uint32_t p_nCount,
                 std::pmr::vector<int32_t>& p_rPalette)
{
    p_rPalette.reserve(p_rPalette.size() + p_nCount);
    for (uint32_t i = 0; i < p_nCount; ++i)
    {
        uint32_t nBone;
        if (!p_rIn.U32(&nBone))
            return false;
        p_rPalette.push_back(p_rReader.m_bBonesRead ? RemapBone(p_rReader, nBone) : int32_t(nBone));
    }
    return true;
}

int32_t ReadPacket(CByteReader& p_rIn, SMeshReader& p_rReader)
{
    const uint8_t* p = p_rIn.Take(kMeshPacketHeaderSize);
    if (p == nullptr)
        return e_MeshError_Malformed;
    SPolygonalProgressiveRecord Record;
    // A palette (at most kMeshMaxPalette bones) stays in the frame.
    std::byte aPaletteMemory[kMeshMaxPalette * sizeof(int32_t)];
    std::pmr::monotonic_buffer_resource PaletteMemory(aPaletteMemory, sizeof(aPaletteMemory));
    std::pmr::vector<int32_t> aPalette(&PaletteMemory);
    uint32_t nPalette = 0;
    if (!ReadPacketHeader(p, p_rReader, Record.m_Header, aPalette, &nPalette) ||
        !ReadPalette(p_rIn, p_rReader, nPalette, aPalette))
        return e_MeshError_Malformed;
    const uint32_t nRecords = ReadU32At(p, 100);
    if (nRecords > 1 || p_rIn.Left() != size_t(nRecords) * kMeshPacketRecordSize)
        return e_MeshError_Malformed;
    Record.m_nLevelCount = 1;
    if (nRecords == 1)
    {
        const uint8_t* r = p_rIn.Take(kMeshPacketRecordSize);
        for (int k = 0; k < 7; ++k)
            Record.m_aanLevels[0][k] = ReadU32At(r, 4 * size_t(k));
        Record.m_nBatch1LastTriangle = ReadU32At(r, 28);
    }
    Record.m_Header.m_nPart = int32_t(p_rReader.m_nPackets++);
    Record.m_Header.m_nBoneCount = int32_t(aPalette.size());
    Record.m_Header.m_pBones = aPalette.data();
    if (uint32_t(Record.m_Header.m_nPart) >= p_rReader.m_nAnnouncedPackets)
        return e_MeshError_None; // counted: the walk ends with the packet-count error
    return SetPolygonalProgressivePart(p_rReader.m_nModel, Record) ? e_MeshError_None : e_MeshError_Refused;
}

// PFL1: the parts' flags words, once, after every packet, one for each.
int32_t ReadPartFlags(CByteReader& p_rIn, SMeshReader& p_rReader)
{
    uint32_t nCount = 0;
    if (!p_rReader.m_bHeader || p_rReader.m_bPartFlagsRead || p_rReader.m_nPackets != p_rReader.m_nAnnouncedPackets ||
        !p_rIn.U32(&nCount) || nCount != p_rReader.m_nAnnouncedPackets || p_rIn.Left() != size_t(nCount) * 4)
        return e_MeshError_Malformed;
    p_rReader.m_bPartFlagsRead = true;
    for (uint32_t i = 0; i < nCount; ++i)
    {
        uint32_t nFlags = 0;
        if (!p_rIn.U32(&nFlags) || !SetPolygonalPartFlags(p_rReader.m_nModel, int32_t(i), nFlags))
            return e_MeshError_Malformed;
    }
    return e_MeshError_None;
}

// False (after a line for the log) when an index of a range of the packet
// reaches past its range's vertices; p_pIndices holds the ranges' indices one
// after the other.
bool RangeIndicesFit(const SPolygonalPartDesc& p_Desc, uint32_t p_nRanges, const uint8_t* p_pIndices,
                     uint32_t p_nPacket)
{
    const uint8_t* q = p_pIndices;
    for (uint32_t r = 0; r < p_nRanges; ++r)
    {
        const size_t nIndices = size_t(3) * p_Desc.m_anTriangleCount[r];
        if (!IndicesBelow(q, nIndices, p_Desc.m_anVertexCount[r]))
        {
            // Only a range that fails is walked again for the report.
            for (size_t k = 0; k < nIndices; ++k)
            {
                const uint32_t nIndex = uint32_t(q[2 * k]) | (uint32_t(q[2 * k + 1]) << 8);
                if (nIndex >= p_Desc.m_anVertexCount[r])
                {
                    EngineLogPlain("Mesh packet %u : index %u past the range's %u vertices\n", p_nPacket, nIndex,
                                   p_Desc.m_anVertexCount[r]);
                    break;
                }
            }
            return false;
        }
        q += nIndices * 2;
    }
    return true;
}

// A DLOD chunk of p_nChunk bytes: its head, palette and range table come from
// the file's block, its vertices and indices straight into the device buffers.
int32_t ReadLodPacket(CMeshSource& p_rFile, size_t p_nChunk, SMeshReader& p_rReader)
{
    size_t nChunkLeft = p_nChunk;
    auto TakeInChunk = [&](size_t p_nBytes) -> const uint8_t* {
        if (p_nBytes > nChunkLeft)
            return nullptr;
        nChunkLeft -= p_nBytes;
        return p_rFile.Take(p_nBytes);
    };
    const uint8_t* p = TakeInChunk(kMeshLodHeaderSize);
    if (p == nullptr)
        return e_MeshError_Malformed;
    SPolygonalPartDesc Desc;
    // A palette (at most kMeshMaxPalette bones) stays in the frame.
    std::byte aPaletteMemory[kMeshMaxPalette * sizeof(int32_t)];
    std::pmr::monotonic_buffer_resource PaletteMemory(aPaletteMemory, sizeof(aPaletteMemory));
    std::pmr::vector<int32_t> aPalette(&PaletteMemory);
    uint32_t nPalette = 0;
    if (!ReadPacketHeader(p, p_rReader, Desc, aPalette, &nPalette))
        return e_MeshError_Malformed;
    const uint32_t nRanges = ReadU32At(p, 100);
    if (nRanges == 0 || nRanges > uint32_t(kMeshMaxRanges))
        return e_MeshError_Malformed;
    uint32_t nStride = 0;
    for (int32_t s = 0; s < kPolygonalStreamEntries; ++s)
    {
        const int32_t nCode = int32_t(ReadU32At(p, 104 + 4 * size_t(s)));
        if (nCode == -1)
            break;
        SPolygonalStreamEntry& E = Desc.m_aStreams[s];
        E.m_nFileCode = nCode;
        E.m_nSet = int32_t(ReadU32At(p, 232 + 4 * size_t(s)));
        const int32_t nSlot = GetStreamElementSlot(nCode, E.m_nSet);
        const int32_t nType = int32_t(ReadU32At(p, 168 + 4 * size_t(s)));
        if (nSlot < 0)
            return e_MeshError_Malformed;
        static const int32_t kPlainTypes[kVertexElementSlots] = {3, 2, 3, 2, 2, 3, 4, 2, 2, 7, 7, 101};
        if (nType != kPlainTypes[nSlot])
            return e_MeshError_Malformed;
        nStride += GetStreamElementBytes(nSlot, false);
        for (int k = 0; k < 4; ++k)
        {
            E.m_afScale[k] = ReadFloatAt(p, 296 + 16 * size_t(s) + 4 * size_t(k));
            E.m_afBias[k] = ReadFloatAt(p, 552 + 16 * size_t(s) + 4 * size_t(k));
        }
    }
    if (nStride == 0 || ReadU32At(p, 808) != nStride)
        return e_MeshError_Malformed;
    // The palette and the range table, read from the block together.
    const size_t nTableBytes = 4 * size_t(nPalette) + 8 * size_t(nRanges);
    const uint8_t* pTable = TakeInChunk(nTableBytes);
    if (pTable == nullptr)
        return e_MeshError_Malformed;
    CByteReader Table(pTable, nTableBytes);
    if (!ReadPalette(Table, p_rReader, nPalette, aPalette))
        return e_MeshError_Malformed;
    Desc.m_nLevelCount = int32_t(nRanges);
    uint64_t nVertexTotal = 0, nTriangleTotal = 0, nDataBytes = 0;
    for (uint32_t r = 0; r < nRanges; ++r)
    {
        uint32_t nVertices, nTriangles;
        if (!Table.U32(&nVertices) || !Table.U32(&nTriangles) || nVertices == 0 || nVertices > 65536)
            return e_MeshError_Malformed;
        Desc.m_anBaseVertex[r] = uint32_t(nVertexTotal);
        Desc.m_anVertexCount[r] = nVertices;
        Desc.m_anFirstTriangle[r] = uint32_t(nTriangleTotal);
        Desc.m_anTriangleCount[r] = nTriangles;
        nVertexTotal += nVertices;
        nTriangleTotal += nTriangles;
        nDataBytes += uint64_t(nVertices) * nStride + uint64_t(nTriangles) * 6;
    }
    if (nDataBytes != nChunkLeft)
        return e_MeshError_Malformed;
    const uint32_t nPacket = p_rReader.m_nPackets;
    Desc.m_nPart = int32_t(p_rReader.m_nPackets++);
    Desc.m_nBoneCount = int32_t(aPalette.size());
    Desc.m_pBones = aPalette.data();
    if (uint32_t(Desc.m_nPart) >= p_rReader.m_nAnnouncedPackets)
    {
        // Counted (the walk ends with the packet-count error) once its
        // indices are found sound; its data stays in the block.
        const uint8_t* pData = TakeInChunk(size_t(nDataBytes));
        if (pData == nullptr)
            return e_MeshError_Malformed;
        std::vector<uint8_t> aIndices;
        aIndices.reserve(size_t(nTriangleTotal) * 6);
        for (uint32_t r = 0; r < nRanges; ++r)
        {
            pData += size_t(Desc.m_anVertexCount[r]) * nStride;
            const size_t nIndexBytes = size_t(Desc.m_anTriangleCount[r]) * 6;
            aIndices.insert(aIndices.end(), pData, pData + nIndexBytes);
            pData += nIndexBytes;
        }
        return RangeIndicesFit(Desc, nRanges, aIndices.data(), nPacket) ? e_MeshError_None : e_MeshError_Malformed;
    }
    if (!SetPolygonalPartStreams(p_rReader.m_nModel, Desc) ||
        GetPolygonalVertexStride(p_rReader.m_nModel, Desc.m_nPart) != nStride)
        return e_MeshError_Refused;
    // The ranges fill the vertex buffer up to its spare last vertex and the
    // index buffer whole: only the spare vertex keeps its zeros.
    uint8_t* pVertices = static_cast<uint8_t*>(
        LockPolygonalVertexBufferToFill(p_rReader.m_nModel, Desc.m_nPart, uint32_t(nVertexTotal * nStride)));
    uint8_t* pIndices = nTriangleTotal > 0 ? static_cast<uint8_t*>(LockPolygonalIndexBufferToFill(
                                                 p_rReader.m_nModel, Desc.m_nPart, uint32_t(nTriangleTotal * 6)))
                                           : nullptr;
    if (pVertices == nullptr || (nTriangleTotal > 0 && pIndices == nullptr))
    {
        if (pVertices != nullptr)
            UnlockPolygonalBuffer(pVertices);
        return e_MeshError_Refused;
    }
    int32_t nError = e_MeshError_None;
    // Every index stays inside its range. A range's indices are checked right
    // after their read, while they are still in cache; a file that ends early
    // is still reported as such before any bad index.
    bool bIndicesFit = true;
    for (uint32_t r = 0; r < nRanges && nError == e_MeshError_None; ++r)
    {
        const size_t nVertexBytes = size_t(Desc.m_anVertexCount[r]) * nStride;
        const size_t nIndexBytes = size_t(Desc.m_anTriangleCount[r]) * 6;
        uint8_t* pRangeIndices = nIndexBytes > 0 ? pIndices + size_t(Desc.m_anFirstTriangle[r]) * 6 : nullptr;
        if (!p_rFile.Into(pVertices + size_t(Desc.m_anBaseVertex[r]) * nStride, nVertexBytes) ||
            (nIndexBytes > 0 && !p_rFile.Into(pRangeIndices, nIndexBytes)))
            nError = e_MeshError_Unreadable; // the file ended early after all
        else if (bIndicesFit && nIndexBytes > 0)
            bIndicesFit = IndicesBelow(pRangeIndices, nIndexBytes / 2, Desc.m_anVertexCount[r]);
    }
    // A packet that fails leaves its buffers to the model's release like any
    // other refused part. The walk again finds the bad index for the log.
    if (nError == e_MeshError_None && !bIndicesFit && !RangeIndicesFit(Desc, nRanges, pIndices, nPacket))
        nError = e_MeshError_Malformed;
    UnlockPolygonalBuffer(pVertices);
    if (pIndices != nullptr)
        UnlockPolygonalBuffer(pIndices);
    return nError;
}

} // namespace

namespace
{

int32_t WalkMeshChunks(CMeshSource& File, int32_t p_nModel)
{
    // The reader's lists for a file of a few dozen bones and materials.
    std::byte aMemory[2048];
    std::pmr::monotonic_buffer_resource Memory(aMemory, sizeof(aMemory));
    SMeshReader Reader(&Memory);
    Reader.m_nModel = p_nModel;
    SetPolygonalRagdoll(p_nModel, nullptr);
    int32_t nError = e_MeshError_None;
    bool bEnd = false;
    while (!bEnd)
    {
        uint32_t nTag = 0, nSize = 0;
        if (!File.U32(&nTag) || !File.U32(&nSize))
        {
            nError = e_MeshError_Unreadable; // the file ends without FEND
            break;
        }
        if (nSize > File.Left())
        {
            EngineLogPlain("Mesh chunk %08x of %u bytes runs past the end of the file\n", nTag, nSize);
            nError = e_MeshError_Unreadable;
            break;
        }
        if (nTag == e_MeshTag_DLOD)
        {
            // Read as it goes: its data is most of a large file.
            const int32_t nChunkError = Reader.m_bHeader ? ReadLodPacket(File, nSize, Reader)
                                                         : int32_t(e_MeshError_PacketBeforeHeader);
            if (nChunkError != e_MeshError_None)
            {
                nError = nChunkError;
                break;
            }
            continue;
        }
        const uint8_t* pPayload = File.Take(nSize);
        if (pPayload == nullptr)
        {
            EngineLogPlain("Mesh chunk %08x of %u bytes runs past the end of the file\n", nTag, nSize);
            nError = e_MeshError_Unreadable;
            break;
        }
        CByteReader Chunk(pPayload, nSize);
        int32_t nChunkError = e_MeshError_None;
        switch (nTag)
        {
        case e_MeshTag_MSH1: nChunkError = ReadHeader(Chunk, Reader); break;
        case e_MeshTag_MTN1: nChunkError = ReadMaterials(Chunk, Reader, false); break;
        case e_MeshTag_MTP1: nChunkError = ReadMaterials(Chunk, Reader, true); break;
        case e_MeshTag_NNL1: nChunkError = ReadNodes(Chunk, File, Reader); break;
        case e_MeshTag_BNL1: nChunkError = ReadBones(Chunk, Reader); break;
        case e_MeshTag_BBL1: nChunkError = ReadBoneBinds(Chunk, Reader); break;
        case e_MeshTag_CPU1: nChunkError = ReadCPUPart(Chunk, Reader); break;
        case e_MeshTag_CST1: nChunkError = ReadCPUStream(Chunk, Reader); break;
        case e_MeshTag_STR1:
        {
            uint32_t anValues[4];
            if (!Reader.m_bHeader)
                nChunkError = e_MeshError_StreamBeforeHeader;
            else if (!Chunk.U32(&anValues[0]) || !Chunk.U32(&anValues[1]) || !Chunk.U32(&anValues[2]) ||
                     !Chunk.U32(&anValues[3]))
                nChunkError = e_MeshError_StreamSkip;
            break; // the data is skipped with the chunk
        }
        case e_MeshTag_PPK1:
            nChunkError = Reader.m_bHeader ? ReadPacket(Chunk, Reader) : int32_t(e_MeshError_PacketBeforeHeader);
            break;
        case e_MeshTag_PFL1: nChunkError = ReadPartFlags(Chunk, Reader); break;
        case e_MeshTag_RGD1:
        {
            const char* szReason = "";
            if (Reader.m_bRagdollRead || Reader.m_nHierarchy < 0 ||
                !ReadRagdollChunk(pPayload, nSize, GetHierarchyNodeCount(Reader.m_nHierarchy), Reader.m_Ragdoll,
                                  &szReason))
            {
                EngineLogPlain("Mesh ragdoll refused: %s\n",
                               Reader.m_bRagdollRead ? "a second ragdoll"
                               : Reader.m_nHierarchy < 0 ? "no nodes before it"
                                                          : szReason);
                nChunkError = e_MeshError_Malformed;
            }
            Reader.m_bRagdollRead = true;
            break;
        }
        case e_MeshTag_FEND: bEnd = true; break;
        default: break; // skipped
        }
        if (nChunkError != e_MeshError_None)
        {
            nError = nChunkError;
            break;
        }
    }
    UnlockPolygonalBuffers();
    if (nError != e_MeshError_None && nError != e_MeshError_Refused && nError != e_MeshError_StreamBeforeHeader &&
        nError != e_MeshError_PacketBeforeHeader)
        return nError;
    if (Reader.m_nPackets != Reader.m_nAnnouncedPackets)
        return e_MeshError_PacketCount;
    if (Reader.m_nCPUMesh >= 0)
    {
        const int32_t nNodes = GetHierarchyNodeCount(Reader.m_nHierarchy);
        for (int32_t i = 0; i < GetCPUMeshPartCount(Reader.m_nCPUMesh); ++i)
            if (!ValidateCPUMeshPart(Reader.m_nCPUMesh, i, nNodes))
                return e_MeshError_Malformed;
        SetPolygonalCPUMesh(p_nModel, Reader.m_nCPUMesh);
    }
    SetPolygonalRagdoll(p_nModel, Reader.m_bRagdollRead ? &Reader.m_Ragdoll : nullptr);
    return nError;
}

} // namespace

int32_t ReadMeshChunks(const uint8_t* p_pData, size_t p_nSize, int32_t p_nModel)
{
    CMeshSource File(p_pData, p_nSize);
    return WalkMeshChunks(File, p_nModel);
}

int32_t LoadMeshFile(const char* p_szFileName)
{
    if (p_szFileName == nullptr)
        return -1;
    const char* szMaterialFolder = GetMaterialPath(0);
    const char* szTextureFolder = GetTexturePath(0);
    const bool bMaterialSet = szMaterialFolder != nullptr, bTextureSet = szTextureFolder != nullptr;
    const std::string sMaterialFolder = bMaterialSet ? szMaterialFolder : "";
    const std::string sTextureFolder = bTextureSet ? szTextureFolder : "";

    // The first folder that holds the file: opened once there and read through.
    char szPath[kFilePathCapacity];
    bool bOpened = false;
    int32_t nError = e_MeshError_Unreadable;
    {
        // The file object (its read buffer is 64 KiB) is kept from one load to
        // the next on this thread; a load inside a load makes its own. Its
        // release closes it and gives the thread its working folder back.
        thread_local std::unique_ptr<CFile> t_pKeptFile;
        thread_local bool t_bKeptFileInUse = false;
        std::unique_ptr<CFile> pOwnFile;
        const bool bKeptFile = !t_bKeptFileInUse;
        if (bKeptFile && t_pKeptFile == nullptr)
            t_pKeptFile = std::make_unique<CFile>();
        else if (!bKeptFile)
            pOwnFile = std::make_unique<CFile>();
        CFile& File = bKeptFile ? *t_pKeptFile : *pOwnFile;
        t_bKeptFileInUse = true;
        struct SFileRelease
        {
            CFile& m_rFile;
            bool m_bKept;
            ~SFileRelease()
            {
                m_rFile.CloseAndRestoreDirectory();
                if (m_bKept)
                    t_bKeptFileInUse = false;
            }
        } Release{File, bKeptFile};
        for (int32_t i = 0; i < kMeshFolderCount && !bOpened; ++i)
        {
            if (!g_abMeshPathSet[i])
                continue;
            bOpened = JoinFolderAndName(szPath, g_asMeshPaths[i], p_szFileName) &&
                      File.OpenIfPresent(szPath, e_FileRead | e_FileBinary, true);
        }
        if (!bOpened)
            return -1;
        // Read up to the size the file has (its stored size for a
        // compressed twin): a small file in one read, a large one's packet
        // data straight into its device buffers; a file that turns out
        // longer is refused like one over the limit.
        const size_t nSize = File.GetSize();
        bool bTooLarge = nSize > kMeshMaxFileSize;
        // The bytes go to a block kept from one load to the next (up to a
        // bound), so a level's meshes do not each map and fault in fresh pages.
        constexpr size_t kKeptReadBlock = size_t(8) << 20;
        thread_local std::unique_ptr<uint8_t[]> t_pKept;
        thread_local size_t t_nKept = 0;
        thread_local bool t_bKeptInUse = false; // a load inside a load takes its own
        std::unique_ptr<uint8_t[]> pOwn;
        uint8_t* pData = nullptr;
        const bool bKept = !t_bKeptInUse && nSize + 1 <= kKeptReadBlock;
        if (!bTooLarge)
        {
            if (bKept && nSize + 1 <= t_nKept)
                pData = t_pKept.get();
            else if (bKept)
            {
                t_pKept = std::make_unique_for_overwrite<uint8_t[]>(nSize + 1);
                t_nKept = nSize + 1;
                pData = t_pKept.get();
            }
            else
            {
                pOwn = std::make_unique_for_overwrite<uint8_t[]>(nSize + 1);
                pData = pOwn.get();
            }
        }
        t_bKeptInUse = t_bKeptInUse || bKept;
        if (!bTooLarge)
        {
            CMeshSource Source(&File, pData, nSize);
            nError = WalkMeshChunks(Source, g_nMeshCounter);
            if (Source.RunsLong())
                nError = e_MeshError_Malformed;
        }
        else
            nError = e_MeshError_Malformed;
        if (bKept)
            t_bKeptInUse = false;
    }
    // The folders go back as they were (set again only when a load changed them).
    const char* szMaterialNow = GetMaterialPath(0);
    if ((szMaterialNow != nullptr) != bMaterialSet || (bMaterialSet && sMaterialFolder != szMaterialNow))
        SetMaterialPath(0, bMaterialSet ? sMaterialFolder.c_str() : nullptr);
    const char* szTextureNow = GetTexturePath(0);
    if ((szTextureNow != nullptr) != bTextureSet || (bTextureSet && sTextureFolder != szTextureNow))
        SetTexturePath(0, bTextureSet ? sTextureFolder.c_str() : nullptr);
    if (nError != e_MeshError_None)
    {
        std::fprintf(stderr, "[FAILURE] Load Mesh Error Code = %d for the file %s\n", nError, szPath);
        EngineLogPlain("[FAILURE] Load Mesh Error Code = %d\n", nError);
        return -1;
    }
    return g_nMeshCounter++;
}

void SetMeshPath(int32_t p_nFolder, const char* p_szFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kMeshFolderCount)
        return;
    g_abMeshPathSet[p_nFolder] = p_szFolder != nullptr;
    g_asMeshPaths[p_nFolder] = p_szFolder != nullptr ? p_szFolder : "";
}

const char* GetMeshPath(int32_t p_nFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kMeshFolderCount || !g_abMeshPathSet[p_nFolder])
        return nullptr;
    return g_asMeshPaths[p_nFolder].c_str();
}

void ResetMeshCounter() { g_nMeshCounter = 0; }
int32_t GetMeshCounter() { return g_nMeshCounter; }

int32_t ClaimMeshHandle()
{
    if (g_nMeshCounter < 0 || g_nMeshCounter >= GetPolygonalCapacity())
        return -1;
    return g_nMeshCounter++;
}

} // namespace SarvelEngine
