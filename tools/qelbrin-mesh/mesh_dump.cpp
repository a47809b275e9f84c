/*
 * Turns a mesh file held in memory into readable text, one chunk after another. DumpMeshFile walks
 * the chunks, each a tag and a size of four bytes each followed by that many bytes, and decodes
 * the kinds it knows through small little-endian readers. Text is appended to the caller's string
 * as the walk goes, so a damaged file still yields the lines before the damage. State carried
 * between chunks is small: the node names, a mark that the parent list comes next, and the running
 * packet and part numbers.
 */
#include "mesh_dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/engine/cpu_mesh.h"
#include "render/engine/mesh_file.h"
#include "render/engine/mesh_ragdoll.h"

using namespace SarvelEngine;

namespace
{

// Builds the value byte by byte, lowest first, so neither the alignment of the data nor the
// machine's byte order matters. There is no bounds check: the caller must know that p[o] to p[o +
// 3] exist.
uint32_t U32(const uint8_t* p, size_t o)
{
    return uint32_t(p[o]) | (uint32_t(p[o + 1]) << 8) | (uint32_t(p[o + 2]) << 16) | (uint32_t(p[o + 3]) << 24);
}

// Reinterprets the four bytes as a float by copying the bits; the bounds are the caller's duty, as
// for U32.
float F32(const uint8_t* p, size_t o)
{
    const uint32_t n = U32(p, o);
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

// Takes the highest byte first, so 0x46454E44 reads as FEND. Bytes outside printable ASCII become
// question marks, which keeps a damaged tag from upsetting the terminal.
std::string TagText(uint32_t p_nTag)
{
    std::string s;
    for (int k = 3; k >= 0; --k)
    {
        const char c = char((p_nTag >> (8 * k)) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Declared apart from its body to carry the format attribute, which lets the compiler check the
// arguments against the format string.
void Line(std::string& p_rOut, const char* p_szFormat, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& p_rOut, const char* p_szFormat, ...)
{
    char szLine[512];
    va_list Args;
    va_start(Args, p_szFormat);
    // Text beyond 511 characters is cut, so a very long name cannot overrun the buffer.
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat, Args);
    va_end(Args);
    p_rOut += szLine;
}

// A name list; false when it does not fit its chunk.
bool NameList(const uint8_t* p, size_t n, std::vector<std::string>& p_rNames)
{
    if (n < 4)
        return false;
    const uint32_t nCount = U32(p, 0);
    size_t o = 4;
    for (uint32_t i = 0; i < nCount; ++i)
    {
        // o never passes n, so the subtraction cannot wrap. A count larger than the chunk can hold
        // ends here, when the bytes run out.
        if (n - o < 4)
            return false;
        const uint32_t nLength = U32(p, o);
        o += 4;
        // Comparing the length with what is left, instead of adding it to o, keeps a huge length
        // from overflowing. Empty names are refused.
        if (nLength == 0 || nLength > n - o)
            return false;
        // The stored length may include a terminator: five bytes holding "head" and a zero give
        // the name "head", while o still moves on by all five.
        p_rNames.emplace_back(reinterpret_cast<const char*>(p + o), strnlen(reinterpret_cast<const char*>(p + o), nLength));
        o += nLength;
    }
    return true;
}

} // namespace

// Returns true only on reaching the FEND chunk; bytes after it are not looked at. Each failure
// appends a line starting with "damaged" before it returns false.
bool DumpMeshFile(const std::vector<uint8_t>& p_aBytes, std::string& p_rOut)
{
    size_t o = 0;
    const uint8_t* pFile = p_aBytes.data();
    int32_t nPackets = 0, nParts = 0;
    std::vector<std::string> aNodes;
    bool bParentsNext = false;
    while (true)
    {
        // o never exceeds the file size, here or in the size check below, so the unsigned
        // subtraction cannot wrap.
        if (p_aBytes.size() - o < 8)
        {
            Line(p_rOut, "damaged: the file ends without FEND\n");
            return false;
        }
        const uint32_t nTag = U32(pFile, o), nSize = U32(pFile, o + 4);
        o += 8;
        if (nSize > p_aBytes.size() - o)
        {
            Line(p_rOut, "damaged: chunk %s of %u bytes runs past the end of the file\n", TagText(nTag).c_str(), nSize);
            return false;
        }
        const uint8_t* p = pFile + o;
        // Moves past the chunk before its contents are read, so the next chunk is found however
        // little of this one a case uses.
        o += nSize;
        Line(p_rOut, "chunk %s %u\n", TagText(nTag).c_str(), nSize);
        // The chunk right after the node names is taken as the parent list whatever its tag, so
        // this test must come before the switch.
        if (bParentsNext)
        {
            bParentsNext = false;
            // Stops at the shorter of the two lists: with three names and 8 bytes of parents,
            // nodes 0 and 1 are printed.
            for (uint32_t i = 0; i + 4 <= nSize && i / 4 < aNodes.size(); i += 4)
                Line(p_rOut, "  node %u %s parent %d\n", i / 4, aNodes[i / 4].c_str(), int32_t(U32(p, i)));
            continue;
        }
        switch (nTag)
        {
        case e_MeshTag_MSH1:
            // Line returns nothing, so the comma operator supplies the false that is returned. The
            // same form is used for the other damage reports in the switch.
            if (nSize < kMeshHeaderSize)
                return Line(p_rOut, "damaged: short header\n"), false;
            Line(p_rOut, "  header: packets %u centre %g %g %g radius %g%s\n", U32(p, 96), double(F32(p, 4)),
                 double(F32(p, 8)), double(F32(p, 12)), double(F32(p, 48)), U32(p, 100) ? " no streams" : "");
            break;
        case e_MeshTag_MTN1:
        {
            if (nSize < 4)
                return Line(p_rOut, "damaged: short material list\n"), false;
            size_t k = 4;
            for (uint32_t i = 0; i < U32(p, 0); ++i)
            {
                // Each name is one length byte followed by that many characters without a
                // terminator. k is compared with the size first, so the subtraction after it
                // cannot wrap. A first name "Wood" moves k from 4 to 9.
                if (k >= nSize || p[k] > nSize - k - 1)
                    return Line(p_rOut, "damaged: material list\n"), false;
                Line(p_rOut, "  material %u %.*s\n", i, int(p[k]), reinterpret_cast<const char*>(p + k + 1));
                k += 1 + p[k];
            }
            break;
        }
        case e_MeshTag_NNL1:
        case e_MeshTag_BNL1:
        {
            std::vector<std::string> aNames;
            if (!NameList(p, nSize, aNames))
                return Line(p_rOut, "damaged: name list\n"), false;
            Line(p_rOut, "  %s: %zu\n", nTag == e_MeshTag_NNL1 ? "nodes" : "bones", aNames.size());
            if (nTag == e_MeshTag_NNL1)
            {
                aNodes = aNames;
                // Only the node list is followed by parents; its names are kept and printed with
                // them in the next chunk.
                bParentsNext = true;
            }
            else
                for (size_t i = 0; i < aNames.size(); ++i)
                    Line(p_rOut, "  bone %zu %s\n", i, aNames[i].c_str());
            break;
        }
        case e_MeshTag_DLOD:
        {
            if (nSize < kMeshLodHeaderSize)
                return Line(p_rOut, "damaged: short packet\n"), false;
            const uint32_t nPalette = U32(p, 96), nRanges = U32(p, 100);
            std::string sStreams;
            // Lists stream codes until the first -1 or until sixteen have been read.
            for (int s = 0; s < 16 && int32_t(U32(p, 104 + 4 * size_t(s))) != -1; ++s)
                sStreams += (sStreams.empty() ? "" : ",") + std::to_string(U32(p, 104 + 4 * size_t(s)));
            Line(p_rOut, "  packet %d: material %d palette %u stride %u streams %s ranges %u\n", nPackets++,
                 int32_t(U32(p, 92)), nPalette, U32(p, 808), sStreams.c_str(), nRanges);
            // The range table follows the palette, which takes four bytes an entry: a palette of 3
            // puts it 12 bytes past the header. Both counts are checked before the table is read.
            const size_t nAt = kMeshLodHeaderSize + 4 * size_t(nPalette);
            if (nRanges > 16 || nPalette > 64 || nAt + 8 * size_t(nRanges) > nSize)
                return Line(p_rOut, "damaged: packet ranges\n"), false;
            for (uint32_t r = 0; r < nRanges; ++r)
                Line(p_rOut, "    range %u: vertices %u triangles %u\n", r, U32(p, nAt + 8 * r), U32(p, nAt + 8 * r + 4));
            break;
        }
        case e_MeshTag_PPK1:
            // Shares its numbering with the ordinary packets, so the numbers follow file order.
            Line(p_rOut, "  packet %d (progressive)\n", nPackets++);
            break;
        case e_MeshTag_CPU1:
        {
            // The header size is tested first, because both the read at 164 and the subtraction
            // depend on it.
            if (nSize < kMeshCPUPartHeaderSize || U32(p, 164) > nSize - kMeshCPUPartHeaderSize)
                return Line(p_rOut, "damaged: CPU part\n"), false;
            const std::string sName(reinterpret_cast<const char*>(p + kMeshCPUPartHeaderSize), U32(p, 164));
            // The flags shown combine the role given by the part's name with the flag word stored
            // in its header.
            Line(p_rOut, "  part %d: %s flags 0x%x vertices %u faces %u indices %u material %d\n", nParts++,
                 sName.c_str(), ClassifyCPUMeshPartName(sName.c_str()) | U32(p, 156), U32(p, 0), U32(p, 8),
                 U32(p, 12), int32_t(U32(p, 152)));
            break;
        }
        case e_MeshTag_CST1:
            if (nSize < 16)
                return Line(p_rOut, "damaged: CPU stream\n"), false;
            Line(p_rOut, "  stream of part %u: type 0x%x, %u bytes\n", U32(p, 0), U32(p, 4), nSize - 16);
            break;
        case e_MeshTag_PFL1:
            // The size must match the count exactly: 3 flags need 4 + 12 = 16 bytes.
            if (nSize < 4 || nSize != 4 + 4 * size_t(U32(p, 0)))
                return Line(p_rOut, "damaged: part flags\n"), false;
            for (uint32_t i = 0; i < U32(p, 0); ++i)
                Line(p_rOut, "  part flags %u 0x%x\n", i, U32(p, 4 + 4 * size_t(i)));
            break;
        case e_MeshTag_RGD1:
        {
            SMeshRagdoll Ragdoll;
            const char* szReason = "";
            if (!ReadRagdollChunk(p, nSize, kMeshMaxNodes, Ragdoll, &szReason))
                return Line(p_rOut, "damaged: ragdoll (%s)\n", szReason), false;
            static const char* const kShapes[] = {"box", "sphere", "capsule"};
            Line(p_rOut, "  ragdoll: %zu pieces, root %d\n", Ragdoll.m_aPieces.size(), Ragdoll.m_nRoot);
            for (size_t i = 0; i < Ragdoll.m_aPieces.size(); ++i)
            {
                const SRagdollPiece& r = Ragdoll.m_aPieces[i];
                // A piece's parent comes from the joint that has it as child. A piece with no such
                // joint keeps -1.
                int32_t nParent = -1;
                for (const SRagdollJoint& j : Ragdoll.m_aJoints)
                    if (j.m_nChild == int32_t(i))
                        nParent = j.m_nParent;
                Line(p_rOut, "    piece %zu: node %d %s mass %.1f parent %d\n", i, r.m_nNode, kShapes[r.m_nShape],
                     double(r.m_fMass), nParent);
            }
            break;
        }
        case e_MeshTag_FEND:
            Line(p_rOut, "packets %d, parts %d\n", nPackets, nParts);
            return true;
        // Other chunks get only the line with their tag and size, and the walk goes on behind
        // them.
        default:
            break;
        }
    }
}
