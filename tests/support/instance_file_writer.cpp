/*
 * Serialises light and instance descriptions into the byte layouts of three file kinds, and builds
 * box meshes through the mesh writer. Each Write function walks its structure in file order and
 * returns the bytes, which SaveBytes can then put on disk. Some counts come from the structure and
 * not from the list beside them, so a fixture can state a count that differs from its content.
 */
#include "support/instance_file_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/mesh_file_writer.h"

namespace InstanceTest
{

namespace
{
// Appends values in little-endian order by shifting, so the bytes do not depend on the host: U16
// of 0x1234 adds 34 then 12 in hex.
class CWriter
{
  public:
    void U16(uint16_t n)
    {
        m_ab.push_back(uint8_t(n));
        m_ab.push_back(uint8_t(n >> 8));
    }
    void U32(uint32_t n)
    {
        for (int i = 0; i < 4; ++i)
            m_ab.push_back(uint8_t(n >> (8 * i)));
    }
    void F32(float f)
    {
        uint32_t n;
        // Copies the bit pattern; a cast would convert the value to an integer instead.
        std::memcpy(&n, &f, 4);
        U32(n);
    }
    void Floats(const float* p, int n)
    {
        for (int i = 0; i < n; ++i)
            F32(p[i]);
    }
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* pb = static_cast<const uint8_t*>(p);
        m_ab.insert(m_ab.end(), pb, pb + n);
    }
    std::vector<uint8_t> m_ab;
};
} // namespace

std::vector<uint8_t> WriteCinFile(const SCinFile& p_rFile)
{
    CWriter W;
    W.U32(p_rFile.m_nHeader);
    W.U32(uint32_t(p_rFile.m_aGroups.size()));
    for (const SCinGroup& G : p_rFile.m_aGroups)
    {
        // The length includes the terminating zero, which is written too: "abc" gives 4 and four
        // bytes.
        W.U16(uint16_t(G.m_sName.size() + 1));
        W.Bytes(G.m_sName.c_str(), G.m_sName.size() + 1);
        W.U32(uint32_t(G.m_nCount));
        // A group with a zero or negative count ends at its count, even if m_aInstances holds
        // entries.
        if (G.m_nCount <= 0)
            continue;
        for (const SCinInstance& I : G.m_aInstances)
        {
            W.U32(I.m_nWord0);
            // Counted in whole blocks of 16 bytes, and a partial block at the end is left out: 40
            // bytes give a count of 2 and 32 bytes of data.
            W.U32(uint32_t(I.m_abBlocks.size() / 16));
            W.Bytes(I.m_abBlocks.data(), I.m_abBlocks.size() / 16 * 16);
            W.U32(I.m_nWord1);
            W.Floats(I.m_afPosition, 3);
            W.Floats(I.m_afQuaternion, 4);
            W.Floats(I.m_afScale, 3);
            W.U32(I.m_nId);
            W.U32(uint32_t(I.m_anScriptIds.size()));
            for (uint32_t n : I.m_anScriptIds)
                W.U32(n);
        }
    }
    return W.m_ab;
}

std::vector<uint8_t> WriteCliFile(const SCliFile& p_rFile)
{
    CWriter W;
    // Here the count follows the list, and each light after it takes a fixed 52 bytes.
    W.U32(uint32_t(p_rFile.m_aLights.size()));
    for (const SCliLight& L : p_rFile.m_aLights)
    {
        W.U32(L.m_nType);
        W.Floats(L.m_afPosition, 3);
        W.U32(L.m_nInstanceId);
        W.U32(L.m_nLightId);
        W.Floats(L.m_afColour, 4);
        W.F32(L.m_fIntensity);
        W.F32(L.m_fRange1);
        W.F32(L.m_fRange2);
    }
    return W.m_ab;
}

std::vector<uint8_t> WriteLi2File(const SLi2File& p_rFile)
{
    CWriter W;
    W.Floats(p_rFile.m_afAmbient, 3);
    // Written as given, so callers must set m_nCount themselves, as SampleLightFile does.
    W.U32(uint32_t(p_rFile.m_nCount));
    for (const SLi2Light& L : p_rFile.m_aLights)
    {
        // The length covers the characters alone with no terminator, unlike the group names in
        // WriteCinFile.
        W.U32(uint32_t(L.m_sName.size()));
        W.Bytes(L.m_sName.data(), L.m_sName.size());
        W.U32(L.m_nType);
        // The type decides the body's layout and size: 36 bytes in this branch, 96 for a spot. A
        // type that no branch takes gets only its name and type.
        if (L.m_nType <= 3)
        {
            W.Floats(L.m_afPosition, 3);
            W.Floats(L.m_afColour, 3);
            W.F32(L.m_fA);
            W.F32(L.m_fB);
            W.F32(L.m_fIntensity);
        }
        else if (L.m_nType == uint32_t(kLi2UnusedType))
        {
            std::vector<uint8_t> ab = L.m_abUnused;
            // Pads with zeros or cuts the copy, so the body has its fixed size whatever the
            // fixture supplied.
            ab.resize(kLi2UnusedBodySize, 0);
            W.Bytes(ab.data(), ab.size());
        }
        else if (L.m_nType == uint32_t(kLi2SpotType))
        {
            W.Floats(L.m_afMatrix, 16);
            W.Floats(L.m_afColour, 3);
            W.F32(L.m_fA);
            W.F32(L.m_fB);
            W.F32(L.m_fC);
            W.F32(L.m_fD);
            W.F32(L.m_fIntensity);
        }
    }
    return W.m_ab;
}

bool SaveBytes(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes)
{
    FILE* pFile = std::fopen(p_sPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fwrite(p_aBytes.data(), 1, p_aBytes.size(), pFile) == p_aBytes.size();
    // Closes even after a short write, and counts a failed flush at close as failure.
    return std::fclose(pFile) == 0 && bOk;
}

std::vector<uint8_t> BuildBoxModel(const std::vector<SBoxPart>& p_aParts)
{
    // Starts inverted so that the first part replaces both ends of each axis.
    float afMin[3] = {1e30f, 1e30f, 1e30f}, afMax[3] = {-1e30f, -1e30f, -1e30f};
    for (const SBoxPart& P : p_aParts)
        for (int k = 0; k < 3; ++k)
        {
            afMin[k] = std::min(afMin[k], P.m_afMin[size_t(k)]);
            afMax[k] = std::max(afMax[k], P.m_afMax[size_t(k)]);
        }
    const float afCentre[3] = {0.5f * (afMin[0] + afMax[0]), 0.5f * (afMin[1] + afMax[1]),
                               0.5f * (afMin[2] + afMax[2])};
    const float afHalf[3] = {afMax[0] - afCentre[0], afMax[1] - afCentre[1], afMax[2] - afCentre[2]};
    MeshTest::CMeshFileWriter W;
    // The radius is half the diagonal of the box around all parts: half sizes of 1, 2 and 2 give
    // 3.
    W.Header(0, afCentre, std::sqrt(afHalf[0] * afHalf[0] + afHalf[1] * afHalf[1] + afHalf[2] * afHalf[2]));
    W.Nodes({"root"}, {-1});
    W.Bones({"root"});
    W.BoneBinds({MeshTest::SMatrix()});
    // Each face lists its corners around the edge, so neighbours differ in one bit of their
    // number; 0, 1, 2, 3 would cross over itself. The numbers rely on the corner order built in
    // the loop below.
    const std::vector<std::array<uint16_t, 4>> aQuads = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (size_t n = 0; n < p_aParts.size(); ++n)
    {
        const SBoxPart& P = p_aParts[n];
        std::vector<std::array<float, 3>> aCorners;
        // Bits 0, 1 and 2 of the corner number choose the maximum on x, y and z: corner 5 has
        // maximum x, minimum y and maximum z.
        for (int i = 0; i < 8; ++i)
            aCorners.push_back({(i & 1) ? P.m_afMax[0] : P.m_afMin[0], (i & 2) ? P.m_afMax[1] : P.m_afMin[1],
                                (i & 4) ? P.m_afMax[2] : P.m_afMin[2]});
        W.CPUPart(MeshTest::ConvexQuadPart(P.m_sName, aCorners, aQuads), uint32_t(n));
    }
    W.End();
    return W.Bytes();
}

// Holds one light for each body layout that WriteLi2File knows, so a single file exercises them
// all.
SLi2File SampleLightFile()
{
    SLi2File F;
    F.m_afAmbient[0] = 1.0f;
    F.m_afAmbient[1] = 0.5f;
    F.m_afAmbient[2] = 0.0f;
    SLi2Light Point;
    Point.m_sName = "lamp";
    Point.m_nType = 0;
    Point.m_afPosition[0] = 1.0f;
    Point.m_afPosition[1] = 2.0f;
    Point.m_afPosition[2] = 3.0f;
    Point.m_afColour[0] = 1.0f;
    Point.m_afColour[1] = 0.9f;
    Point.m_afColour[2] = 0.7f;
    Point.m_fA = 300.0f;
    Point.m_fB = 600.0f;
    Point.m_fIntensity = 2.0f;
    SLi2Light Spot;
    Spot.m_sName = "spot";
    Spot.m_nType = uint32_t(kLi2SpotType);
    const float afMatrix[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 100, 400, 50, 1};
    std::memcpy(Spot.m_afMatrix, afMatrix, sizeof(afMatrix));
    Spot.m_afColour[0] = 0.5f;
    Spot.m_afColour[1] = 0.5f;
    Spot.m_afColour[2] = 1.0f;
    Spot.m_fA = 20.0f;
    Spot.m_fB = 35.0f;
    Spot.m_fC = 500.0f;
    Spot.m_fD = 900.0f;
    Spot.m_fIntensity = 1.5f;
    SLi2Light Unused;
    Unused.m_sName = "helper";
    Unused.m_nType = uint32_t(kLi2UnusedType);
    Unused.m_abUnused.assign(kLi2UnusedBodySize, 0);
    F.m_aLights = {Point, Spot, Unused};
    // Taken from the finished list, so the stated count matches the lights written.
    F.m_nCount = int32_t(F.m_aLights.size());
    return F;
}

} // namespace InstanceTest
