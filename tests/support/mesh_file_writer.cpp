/*
 * Builds mesh files in memory as a run of chunks, each a tag word, a payload size and the payload,
 * and assembles two sample meshes from them. The chunk methods of CMeshFileWriter lay out a
 * payload in a local vector and pass it to Chunk, which appends it to m_aBytes, so the order of
 * calls is the order in the file. Fixed-size heads are filled by offset with SetU32 and SetF32,
 * and lists of varying length are appended with the Put functions. BuildCrateMesh and
 * BuildGridMesh describe their geometry once, then go from Header through the node, bone and
 * packet chunks to End and return the bytes.
 */
#include "support/mesh_file_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace MeshTest
{

namespace
{

// Puts the first character in the highest byte. As PutU32 writes the lowest byte first, the
// characters stand reversed in the file: "MSH1" becomes 0x4D534831 and is stored as 1, H, S, M.
constexpr uint32_t Tag(const char* s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

void PutU32(std::vector<uint8_t>& p_rOut, uint32_t p_nValue)
{
    // Shifting gives low byte first on any host: 0x01020304 is stored as 04 03 02 01.
    for (int k = 0; k < 4; ++k)
        p_rOut.push_back(uint8_t(p_nValue >> (8 * k)));
}

void PutF32(std::vector<uint8_t>& p_rOut, float p_fValue)
{
    uint32_t n;
    // Copies the bit pattern; a cast would convert the number instead, and 1.0 must be stored as
    // 0x3F800000.
    std::memcpy(&n, &p_fValue, 4);
    PutU32(p_rOut, n);
}

// Overwrites bytes that already exist, so the vector must reach at least p_nOffset + 4; it never
// grows it.
void SetU32(std::vector<uint8_t>& p_rOut, size_t p_nOffset, uint32_t p_nValue)
{
    for (int k = 0; k < 4; ++k)
        p_rOut[p_nOffset + size_t(k)] = uint8_t(p_nValue >> (8 * k));
}

void SetF32(std::vector<uint8_t>& p_rOut, size_t p_nOffset, float p_fValue)
{
    uint32_t n;
    std::memcpy(&n, &p_fValue, 4);
    SetU32(p_rOut, p_nOffset, n);
}

void PutNameList(std::vector<uint8_t>& p_rOut, const std::vector<std::string>& p_aNames)
{
    PutU32(p_rOut, uint32_t(p_aNames.size()));
    for (const std::string& s : p_aNames)
    {
        // The stored length includes the closing zero: "root" is written as 5, its four letters
        // and a 0 byte. The material and collision part names are stored without such a zero.
        PutU32(p_rOut, uint32_t(s.size() + 1));
        p_rOut.insert(p_rOut.end(), s.begin(), s.end());
        p_rOut.push_back(0);
    }
}

// Copies the values as they lie in memory, so their byte order is the host's; it agrees with
// PutU32 on a little-endian machine. T must be a plain type without padding.
template <class T> void PutArray(std::vector<uint8_t>& p_rOut, const std::vector<T>& p_aValues)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(p_aValues.data());
    p_rOut.insert(p_rOut.end(), p, p + p_aValues.size() * sizeof(T));
}

} // namespace

// LodPacket adds these sizes up when no stride is given. The set number has no influence, and an
// unknown code counts as 0 bytes, so a packet with such an element needs its m_nStride set by
// hand.
uint32_t PlainElementBytes(int32_t p_nCode, int32_t)
{
    switch (p_nCode)
    {
    case 1: case 5: case 32: return 16;
    case 2: case 3: case 4: case 18: return 12;
    case 16: case 17: case 33: return 4;
    case 4096: case 4097: return 6;
    default: return 0;
    }
}

void CMeshFileWriter::Chunk(uint32_t p_nTag, const std::vector<uint8_t>& p_aPayload)
{
    PutU32(m_aBytes, p_nTag);
    PutU32(m_aBytes, uint32_t(p_aPayload.size()));
    m_aBytes.insert(m_aBytes.end(), p_aPayload.begin(), p_aPayload.end());
}

// Appends only the eight head bytes. Whatever is written next lands where a reader expects the
// promised payload.
void CMeshFileWriter::RawHead(uint32_t p_nTag, uint32_t p_nSize)
{
    PutU32(m_aBytes, p_nTag);
    PutU32(m_aBytes, p_nSize);
}

void CMeshFileWriter::Header(uint32_t p_nPacketCount, const float p_afCentre[3], float p_fRadius, bool p_bNoStreams)
{
    // The payload is a fixed 108 bytes. It starts zeroed, so each offset not set below reads as 0.
    std::vector<uint8_t> a(108, 0);
    for (int k = 0; k < 3; ++k)
        SetF32(a, 4 + 4 * size_t(k), p_afCentre[k]);
    SetF32(a, 48, p_fRadius);
    SetU32(a, 96, p_nPacketCount);
    SetU32(a, 100, p_bNoStreams ? 1 : 0);
    Chunk(Tag("MSH1"), a);
}

void CMeshFileWriter::Materials(const std::vector<std::string>& p_aNames)
{
    std::vector<uint8_t> a;
    PutU32(a, uint32_t(p_aNames.size()));
    for (const std::string& s : p_aNames)
    {
        // One byte holds the length, so a name may have at most 255 characters.
        a.push_back(uint8_t(s.size()));
        a.insert(a.end(), s.begin(), s.end());
    }
    Chunk(Tag("MTN1"), a);
}

void CMeshFileWriter::MaterialsWithFolders(const std::vector<std::pair<std::string, std::string>>& p_aNamesAndFolders)
{
    std::vector<uint8_t> a;
    PutU32(a, uint32_t(p_aNamesAndFolders.size()));
    for (const auto& Entry : p_aNamesAndFolders)
        for (const std::string* s : {&Entry.first, &Entry.second})
        {
            a.push_back(uint8_t(s->size()));
            a.insert(a.end(), s->begin(), s->end());
        }
    Chunk(Tag("MTP1"), a);
}

// Writes two chunks, names and then parents. The parent chunk has no count of its own, so
// p_aParents needs one entry per name; a parent of -1 is stored as 0xFFFFFFFF.
void CMeshFileWriter::Nodes(const std::vector<std::string>& p_aNames, const std::vector<int32_t>& p_aParents)
{
    std::vector<uint8_t> a;
    PutNameList(a, p_aNames);
    Chunk(Tag("NNL1"), a);
    std::vector<uint8_t> b;
    for (int32_t n : p_aParents)
        PutU32(b, uint32_t(n));
    Chunk(Tag("PRN1"), b);
}

void CMeshFileWriter::Bones(const std::vector<std::string>& p_aNames)
{
    std::vector<uint8_t> a;
    PutNameList(a, p_aNames);
    Chunk(Tag("BNL1"), a);
}

// Each bone takes 60 bytes: twelve matrix floats, row by row, and three vector floats. A bone
// without a vector, because the pointer is null or the list is shorter, gets three zeros, which
// keeps the record size constant.
void CMeshFileWriter::BoneBinds(const std::vector<SMatrix>& p_aMatrices,
                                const std::vector<std::array<float, 3>>* p_pVectors)
{
    std::vector<uint8_t> a;
    for (size_t i = 0; i < p_aMatrices.size(); ++i)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                PutF32(a, p_aMatrices[i].m_af[r][c]);
        for (int k = 0; k < 3; ++k)
            PutF32(a, p_pVectors != nullptr && i < p_pVectors->size() ? (*p_pVectors)[i][size_t(k)] : 0.0f);
    }
    Chunk(Tag("BBL1"), a);
}

// Writes a fixed head of 812 bytes, then the palette, then a vertex and triangle count for each
// range, and last the data of each range. The crate's packet has no palette and one range, which
// makes 812 + 8 + 768 + 72 = 1660 bytes.
void CMeshFileWriter::LodPacket(const SLodPacket& p_Packet)
{
    std::vector<uint8_t> a(812, 0);
    for (int k = 0; k < 3; ++k)
    {
        SetF32(a, 4 + 4 * size_t(k), p_Packet.m_afCentre[k]);
        SetF32(a, 20 + 4 * size_t(k), p_Packet.m_afHalfExtents[k]);
    }
    SetF32(a, 16, p_Packet.m_fValue);
    for (int k = 0; k < 4; ++k)
    {
        SetU32(a, 32 + 4 * size_t(k), p_Packet.m_anBones[k]);
        SetU32(a, 48 + 4 * size_t(k), p_Packet.m_anWords[k]);
    }
    SetU32(a, 88, p_Packet.m_nViewMask);
    SetU32(a, 92, uint32_t(p_Packet.m_nMaterial));
    SetU32(a, 96, uint32_t(p_Packet.m_aPalette.size()));
    SetU32(a, 100, uint32_t(p_Packet.m_aRanges.size()));
    uint32_t nStride = 0;
    // The head has room for sixteen elements, kept as separate tables: codes from 104, types from
    // 168, sets from 232, scales from 296 and biases from 552, ending at the stride at 808.
    // Elements past the sixteenth are not written.
    for (size_t s = 0; s < 16; ++s)
    {
        if (s >= p_Packet.m_aStreams.size())
        {
            // An unused slot is marked in the code table with all bits set, since 0 is what an
            // untouched field would hold. Its other fields stay 0.
            SetU32(a, 104 + 4 * s, 0xFFFFFFFFu);
            continue;
        }
        const SStreamElement& E = p_Packet.m_aStreams[s];
        SetU32(a, 104 + 4 * s, uint32_t(E.m_nCode));
        SetU32(a, 168 + 4 * s, uint32_t(E.m_nType));
        SetU32(a, 232 + 4 * s, uint32_t(E.m_nSet));
        for (int k = 0; k < 4; ++k)
        {
            SetF32(a, 296 + 16 * s + 4 * size_t(k), E.m_afScale[k]);
            SetF32(a, 552 + 16 * s + 4 * size_t(k), E.m_afBias[k]);
        }
        nStride += PlainElementBytes(E.m_nCode, E.m_nSet);
    }
    // A stride given by the caller wins over the sum, which allows padding or codes
    // PlainElementBytes does not know. Either way it must fit the vertex bytes in the ranges, as
    // nothing here compares them.
    SetU32(a, 808, p_Packet.m_nStride != 0 ? p_Packet.m_nStride : nStride);
    for (uint32_t n : p_Packet.m_aPalette)
        PutU32(a, n);
    for (const SRange& R : p_Packet.m_aRanges)
    {
        PutU32(a, R.m_nVertexCount);
        // The count is in triangles while PutArray writes every index, so the index list must be a
        // multiple of three for the two to agree.
        PutU32(a, uint32_t(R.m_aIndices.size() / 3));
    }
    // A second loop, because the counts of all ranges stand together ahead of the data. Within the
    // data, a range's vertices come directly before its own indices.
    for (const SRange& R : p_Packet.m_aRanges)
    {
        a.insert(a.end(), R.m_aVertices.begin(), R.m_aVertices.end());
        PutArray(a, R.m_aIndices);
    }
    Chunk(Tag("DLOD"), a);
}

// Has the same offsets for view mask, material and palette size as LodPacket, but a head of only
// 108 bytes and no geometry. With p_bRecord a fixed record of eight words follows the palette, so
// two palette entries and a record make 108 + 8 + 32 = 148 bytes.
void CMeshFileWriter::Packet(uint32_t p_nMaterial, const std::vector<uint32_t>& p_aPalette, bool p_bRecord)
{
    std::vector<uint8_t> a(108, 0);
    SetU32(a, 88, 0xFFFFFFFFu);
    SetU32(a, 92, p_nMaterial);
    SetU32(a, 96, uint32_t(p_aPalette.size()));
    SetU32(a, 100, p_bRecord ? 1 : 0);
    for (uint32_t n : p_aPalette)
        PutU32(a, n);
    if (p_bRecord)
        for (uint32_t v : {0u, 0u, 0u, 0u, 2u, 0u, 4u, 0u})
            PutU32(a, v);
    Chunk(Tag("PPK1"), a);
}

// Writes the part's 168-byte head and name as one chunk, then its arrays as stream chunks that
// refer back to it by p_nPartIndex. The counts come from the part's fields, not from the array
// sizes, so the caller must keep the two in step.
void CMeshFileWriter::CPUPart(const SCPUPart& p_Part, uint32_t p_nPartIndex)
{
    std::vector<uint8_t> a(168, 0);
    SetU32(a, 0, uint32_t(p_Part.m_nVertexCount));
    SetU32(a, 4, uint32_t(p_Part.m_nWeightsPerVertex));
    SetU32(a, 8, uint32_t(p_Part.m_nFaceCount));
    SetU32(a, 12, uint32_t(p_Part.m_nIndexCount));
    for (int k = 0; k < 4; ++k)
    {
        SetF32(a, 16 + 4 * size_t(k), p_Part.m_afPosition[k]);
        SetF32(a, 32 + 4 * size_t(k), p_Part.m_afWeights[k]);
        SetU32(a, 48 + 4 * size_t(k), p_Part.m_anBones[k]);
    }
    SetF32(a, 64, p_Part.m_fSphereRadius);
    for (int k = 0; k < 9; ++k)
        SetF32(a, 68 + 4 * size_t(k), p_Part.m_afBoxAxes[k]);
    for (int k = 0; k < 3; ++k)
    {
        SetF32(a, 104 + 4 * size_t(k), p_Part.m_afHalfExtents[k]);
        SetF32(a, 116 + 4 * size_t(k), p_Part.m_afCapsuleHalfAxis[k]);
    }
    SetF32(a, 128, p_Part.m_fCapsuleRadius);
    SetU32(a, 152, uint32_t(p_Part.m_nMaterial));
    SetU32(a, 156, p_Part.m_nInitialFlags);
    SetU32(a, 160, p_Part.m_nCollisionMask);
    // A non-zero override changes only the stored length; the real name is still written in full
    // after the head.
    SetU32(a, 164, p_Part.m_nNameLengthOverride != 0 ? p_Part.m_nNameLengthOverride : uint32_t(p_Part.m_sName.size()));
    a.insert(a.end(), p_Part.m_sName.begin(), p_Part.m_sName.end());
    Chunk(Tag("CPU1"), a);
    // Generic over the element type, so the byte count follows from each array: 8 corners of four
    // floats give 32 * 4 = 128 bytes. An empty array leaves out its chunk altogether.
    auto Put = [&](uint32_t p_nType, const auto& p_aValues) {
        if (!p_aValues.empty())
            CPUStream(p_nPartIndex, p_nType, p_aValues.data(), p_aValues.size() * sizeof(p_aValues[0]));
    };
    Put(6, p_Part.m_aVertices);
    Put(32, p_Part.m_aWeights);
    Put(33, p_Part.m_aNodes);
    Put(0x2000, p_Part.m_aIndices);
    Put(0x2001, p_Part.m_aFaceStarts);
    Put(0x2002, p_Part.m_aFaceSizes);
    Put(0x2003, p_Part.m_aPlanes);
}

void CMeshFileWriter::CPUStream(uint32_t p_nPartIndex, uint32_t p_nType, const void* p_pData, size_t p_nBytes)
{
    std::vector<uint8_t> a;
    PutU32(a, p_nPartIndex);
    PutU32(a, p_nType);
    // Two zero words fill the head up to 16 bytes before the data.
    PutU32(a, 0);
    PutU32(a, 0);
    const uint8_t* p = static_cast<const uint8_t*>(p_pData);
    a.insert(a.end(), p, p + p_nBytes);
    Chunk(Tag("CST1"), a);
}

void CMeshFileWriter::Stream(uint32_t p_nComponent, uint32_t p_nType, uint32_t p_nCount, uint32_t p_nVertices,
                            size_t p_nDataBytes)
{
    std::vector<uint8_t> a;
    for (uint32_t v : {p_nComponent, p_nType, p_nCount, p_nVertices})
        PutU32(a, v);
    // The data is p_nDataBytes zeros, and its size is independent of the counts in the head, so a
    // test can make them agree or differ.
    a.resize(a.size() + p_nDataBytes, 0);
    Chunk(Tag("STR1"), a);
}

void CMeshFileWriter::PartFlags(const std::vector<uint32_t>& p_aFlags)
{
    // Sized up front for the count and one word per flag, so three flags give 16 bytes.
    std::vector<uint8_t> a(4 + 4 * p_aFlags.size(), 0);
    SetU32(a, 0, uint32_t(p_aFlags.size()));
    for (size_t i = 0; i < p_aFlags.size(); ++i)
        SetU32(a, 4 + 4 * i, p_aFlags[i]);
    Chunk(Tag("PFL1"), a);
}

void CMeshFileWriter::Ragdoll(const SarvelEngine::SMeshRagdoll& p_rRagdoll)
{
    // The payload comes from the engine's own ragdoll writer, so its layout is not repeated here.
    Chunk(Tag("RGD1"), SarvelEngine::WriteRagdollChunk(p_rRagdoll));
}

void CMeshFileWriter::End() { Chunk(Tag("FEND"), {}); }

bool CMeshFileWriter::Save(const std::string& p_sPath) const
{
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fwrite(m_aBytes.data(), 1, m_aBytes.size(), pFile) == m_aBytes.size();
    // The file is closed whether or not the write was complete, and an error on closing also makes
    // the save fail.
    return std::fclose(pFile) == 0 && bOk;
}

// The order of the elements is the order of the bytes in a vertex, and TexturedRange must write
// the same one. The plain sizes are 16, 12 and 4, which gives the stride of 32.
std::vector<SStreamElement> TexturedStreams()
{
    SStreamElement Position;
    Position.m_nCode = 1;
    Position.m_nType = 3;
    SStreamElement UV;
    UV.m_nCode = 18;
    UV.m_nType = 2;
    SStreamElement Color;
    Color.m_nCode = 16;
    Color.m_nType = 7;
    return {Position, UV, Color};
}

SRange TexturedRange(const std::vector<STexturedVertex>& p_aVertices, const std::vector<uint16_t>& p_aIndices)
{
    SRange R;
    R.m_nVertexCount = uint32_t(p_aVertices.size());
    for (const STexturedVertex& V : p_aVertices)
    {
        // Seven floats and the colour word make 32 bytes. The constant 1 and 0 fill up the
        // position to four floats and the texture coordinates to three, as the codes in
        // TexturedStreams require.
        for (float f : {V.m_afPosition[0], V.m_afPosition[1], V.m_afPosition[2], 1.0f, V.m_afUV[0], V.m_afUV[1], 0.0f})
            PutF32(R.m_aVertices, f);
        PutU32(R.m_aVertices, V.m_nColor);
    }
    R.m_aIndices = p_aIndices;
    return R;
}

// Accepts faces wound either way and brings them to one winding, judged from the centroid. That
// test needs a convex shape with the centroid off each face's plane, and the first three corners
// of a face must not lie on one line, or the normal has no length to divide by.
SCPUPart ConvexQuadPart(const std::string& p_sName, const std::vector<std::array<float, 3>>& p_aCorners,
                        const std::vector<std::array<uint16_t, 4>>& p_aFaces)
{
    SCPUPart P;
    P.m_sName = p_sName;
    P.m_nVertexCount = int32_t(p_aCorners.size());
    P.m_nWeightsPerVertex = 1;
    P.m_nFaceCount = int32_t(p_aFaces.size());
    P.m_nIndexCount = int32_t(4 * p_aFaces.size());
    std::array<float, 3> Centroid = {0, 0, 0};
    for (const auto& C : p_aCorners)
    {
        // Each corner is bound with full weight to node 0, which matches the single weight per
        // vertex set above.
        P.m_aVertices.insert(P.m_aVertices.end(), {C[0], C[1], C[2], 1.0f});
        P.m_aNodes.push_back(0);
        P.m_aWeights.push_back(1.0f);
        // Dividing each term by the corner count makes the sum the average position, so no step is
        // needed after the loop.
        for (int k = 0; k < 3; ++k)
            Centroid[size_t(k)] += C[size_t(k)] / float(p_aCorners.size());
    }
    // Face is a copy, so the swap below changes the stored winding but not the caller's list.
    for (auto Face : p_aFaces)
    {
        const auto& a = p_aCorners[Face[0]];
        const auto& b = p_aCorners[Face[1]];
        const auto& c = p_aCorners[Face[2]];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float fLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& f : n)
            f /= fLength;
        // The winding normal points inwards (a segment from outside sees the
        // corners turn one way); the plane's normal points outwards.
        const float fOut = n[0] * (a[0] - Centroid[0]) + n[1] * (a[1] - Centroid[1]) + n[2] * (a[2] - Centroid[2]);
        // Swapping the second and fourth corner reverses a quad and keeps its first corner. In the
        // crate, {4, 5, 7, 6} has the normal (0, 0, 1) pointing out and is stored as {4, 6, 7, 5};
        // {0, 1, 3, 2} gives fOut = -1, so it keeps its order and only the normal is turned, to
        // (0, 0, -1).
        if (fOut > 0.0f)
            std::swap(Face[1], Face[3]);
        else
            for (float& f : n)
                f = -f;
        P.m_aFaceStarts.push_back(uint16_t(P.m_aIndices.size()));
        P.m_aFaceSizes.push_back(4);
        P.m_aIndices.insert(P.m_aIndices.end(), Face.begin(), Face.end());
        // The fourth value makes the plane equation zero on the face and negative inside. For the
        // normal (0, 0, -1) through (-1, -1, -1) it is -1, so the centre of the cube gives -1.
        P.m_aPlanes.insert(P.m_aPlanes.end(), {n[0], n[1], n[2], -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2])});
    }
    return P;
}

// Each face has four vertices of its own, because a corner shared by three faces needs different
// texture coordinates on each. The collision part has no such need and uses just the eight
// corners.
std::vector<uint8_t> BuildCrateMesh()
{
    // Faces: outward axis, then the axes along u and v (v grows downwards).
    struct SFace
    {
        int m_nAxis;
        float m_fSign;
        int m_nU;
        float m_fUSign;
        int m_nV;
        float m_fVSign;
    };
    const SFace aFaces[6] = {{2, 1, 0, 1, 1, -1},  {2, -1, 0, -1, 1, -1}, {0, 1, 2, -1, 1, -1},
                             {0, -1, 2, 1, 1, -1}, {1, 1, 0, 1, 2, 1},    {1, -1, 0, 1, 2, -1}};
    std::vector<STexturedVertex> aVertices;
    std::vector<uint16_t> aIndices;
    for (const SFace& F : aFaces)
    {
        const uint16_t nBase = uint16_t(aVertices.size());
        const float aCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}; // (u, v) in -1..1
        for (const auto& UV : aCorners)
        {
            STexturedVertex V{};
            // The three axes of a face are all different, so these lines set each coordinate once.
            // For the first face the corner (-1, -1) becomes position (-1, 1, 1) with texture
            // coordinates (0, 0), its upper left seen from outside.
            V.m_afPosition[F.m_nAxis] = F.m_fSign;
            V.m_afPosition[F.m_nU] = UV[0] * F.m_fUSign;
            V.m_afPosition[F.m_nV] = UV[1] * F.m_fVSign;
            V.m_afUV[0] = (UV[0] + 1.0f) * 0.5f;
            V.m_afUV[1] = (UV[1] + 1.0f) * 0.5f;
            V.m_nColor = 0xFFFFFFFFu;
            aVertices.push_back(V);
        }
        // Counter-clockwise on screen seen from outside: the engine culls clockwise triangles.
        aIndices.insert(aIndices.end(), {nBase, uint16_t(nBase + 2), uint16_t(nBase + 1), nBase, uint16_t(nBase + 3),
                                         uint16_t(nBase + 2)});
    }
    SLodPacket Packet;
    Packet.m_aStreams = TexturedStreams();
    Packet.m_aRanges.push_back(TexturedRange(aVertices, aIndices));
    Packet.m_nMaterial = 0;

    CMeshFileWriter W;
    const float afCentre[3] = {0, 0, 0};
    // The square root of 3 is the distance from the centre to a corner of the cube, so the sphere
    // just encloses it.
    W.Header(1, afCentre, std::sqrt(3.0f));
    W.Materials({"crate"});
    W.Nodes({"root"}, {-1});
    W.Bones({"root"});
    W.BoneBinds({SMatrix()});
    W.LodPacket(Packet);
    std::vector<std::array<float, 3>> aCorners;
    for (int i = 0; i < 8; ++i)
        aCorners.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    const std::vector<std::array<uint16_t, 4>> aQuads = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    W.CPUPart(ConvexQuadPart("poly_col_crate", aCorners, aQuads), 0);
    W.End();
    return W.Bytes();
}

// Picks the largest square grid whose two triangles per cell stay within p_nTriangles, but at
// least one cell. For 100 it stops at a side of 7 with 98 triangles, since 8 would need 128; for 0
// it still gives 2.
std::vector<uint8_t> BuildGridMesh(uint32_t p_nTriangles, bool p_bCollision)
{
    uint32_t nSide = 1;
    while (2 * (nSide + 1) * (nSide + 1) <= p_nTriangles)
        ++nSide;
    const uint32_t nRow = nSide + 1;
    std::vector<STexturedVertex> aVertices;
    std::vector<uint16_t> aIndices;
    for (uint32_t z = 0; z < nRow; ++z)
        for (uint32_t x = 0; x < nRow; ++x)
        {
            STexturedVertex V{};
            V.m_afPosition[0] = float(x);
            V.m_afPosition[2] = float(z);
            V.m_afUV[0] = float(x) / float(nSide);
            V.m_afUV[1] = float(z) / float(nSide);
            V.m_nColor = 0xFF808080u;
            aVertices.push_back(V);
        }
    for (uint32_t z = 0; z < nSide; ++z)
        for (uint32_t x = 0; x < nSide; ++x)
        {
            // Vertices lie row by row, so adding nRow moves one step along z. With a side of 7,
            // cell x = 2, z = 1 has a = 10, b = 11, c = 18 and d = 19.
            const uint16_t a = uint16_t(z * nRow + x), b = uint16_t(a + 1), c = uint16_t(a + nRow),
                           d = uint16_t(c + 1);
            // Seen from above the corners turn clockwise: segments coming down meet front faces.
            aIndices.insert(aIndices.end(), {a, b, c, b, d, c});
        }
    SLodPacket Packet;
    Packet.m_aStreams = TexturedStreams();
    Packet.m_aRanges.push_back(TexturedRange(aVertices, aIndices));
    // This mesh has no material chunk, so there is no name for an index to refer to.
    Packet.m_nMaterial = -1;
    Packet.m_afCentre[0] = Packet.m_afCentre[2] = float(nSide) * 0.5f;
    Packet.m_afHalfExtents[0] = Packet.m_afHalfExtents[2] = float(nSide) * 0.5f;

    CMeshFileWriter W;
    const float afCentre[3] = {float(nSide) * 0.5f, 0, float(nSide) * 0.5f};
    W.Header(1, afCentre, float(nSide));
    W.Nodes({"root"}, {-1});
    W.Bones({"root"});
    W.BoneBinds({SMatrix()});
    W.LodPacket(Packet);
    if (p_bCollision)
    {
        SCPUPart P;
        P.m_sName = "poly_col_ground";
        P.m_nVertexCount = int32_t(aVertices.size());
        P.m_nWeightsPerVertex = 1;
        P.m_nFaceCount = int32_t(aIndices.size() / 3);
        P.m_nIndexCount = int32_t(aIndices.size());
        for (const STexturedVertex& V : aVertices)
        {
            P.m_aVertices.insert(P.m_aVertices.end(), {V.m_afPosition[0], V.m_afPosition[1], V.m_afPosition[2], 1.0f});
            P.m_aNodes.push_back(0);
            P.m_aWeights.push_back(1.0f);
        }
        // The collision faces reuse the drawn triangles, so face f starts at index 3 * f. As the
        // grid is flat at y = 0, one upward plane with distance 0 serves every face.
        P.m_aIndices = aIndices;
        for (uint32_t f = 0; f < uint32_t(P.m_nFaceCount); ++f)
        {
            P.m_aFaceStarts.push_back(uint16_t(3 * f));
            P.m_aFaceSizes.push_back(3);
            P.m_aPlanes.insert(P.m_aPlanes.end(), {0.0f, 1.0f, 0.0f, 0.0f});
        }
        W.CPUPart(P, 0);
    }
    W.End();
    return W.Bytes();
}

} // namespace MeshTest
