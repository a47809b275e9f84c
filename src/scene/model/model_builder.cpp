/*
 * Assembles models in memory from axis-aligned boxes and empty nodes. A caller starts with an
 * empty SInsModel, appends nodes whose names become mesh blocks, then links them by 1-based node
 * number. Vertices, normals and colour factors go into arrays shared by the whole model, so a
 * box's faces and triangles are offset by the vertex count that was there before it. The nodes sit
 * in a vector and may move when another is added, so links are set by number once the nodes exist.
 */
#include "scene/model/model_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>

namespace
{
// Copies the bits unchanged, because a track stream holds 32-bit words and its floats travel
// inside them.
uint32_t FloatWord(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}
} // namespace

uint32_t AddMeshBlock(SMeshBlockFile& b, const std::string& p_sName)
{
    std::vector<uint8_t> ab(p_sName.begin(), p_sName.end());
    // The terminating zero is part of both the stored block and the comparison, so "door" does not
    // match a block holding "door_col".
    ab.push_back(0);
    for (size_t i = 0; i < b.Count(); ++i)
        if (std::ranges::equal(b.Block(i), ab))
            return uint32_t(i);
    return b.Add(ab);
}

int32_t AddEmptyNode(SInsModel& m, SMeshBlockFile& b, const std::string& p_sName, uint32_t p_nKind)
{
    SInsNode n;
    n.m_nMeshBlock = AddMeshBlock(b, p_sName);
    n.m_nFlags = p_nKind;
    m.m_aNodes.push_back(n);
    // The size after the push is the new node's 1-based number; its index in m_aNodes is one less.
    return int32_t(m.m_aNodes.size());
}

int32_t AddBoxNode(SInsModel& m, SMeshBlockFile& b, const std::string& p_sName, uint32_t p_nKind,
                   const float lo[3], const float hi[3], bool p_bFaces)
{
    const int32_t nNumber = AddEmptyNode(m, b, p_sName, p_nKind);
    // This reference holds because no further node is added before the function returns.
    SInsNode& n = m.m_aNodes.back();
    // Taken before the eight corners are appended, so it is the model-wide index of corner 0.
    const uint32_t nFirst = uint32_t(m.m_afPositions.size() / 3);
    for (int i = 0; i < 3; ++i)
        n.m_afCentre[i] = (lo[i] + hi[i]) * 0.5f;
    // Vertex v: bit 0 picks x, bit 1 y, bit 2 z.
    for (int v = 0; v < 8; ++v)
    {
        // For example v = 5 (binary 101) gives high x, low y and high z.
        const float p[3] = {(v & 1) ? hi[0] : lo[0], (v & 2) ? hi[1] : lo[1], (v & 4) ? hi[2] : lo[2]};
        for (int i = 0; i < 3; ++i)
        {
            m.m_afPositions.push_back(p[i]);
            // The normal runs from the centre to the corner and is not brought to unit length.
            m.m_afNormals.push_back(p[i] - n.m_afCentre[i]);
            m.m_afThirds.push_back(0.0f);
        }
    }
    n.m_nVertexCount = 8;
    m.m_nVertexCountCopy = uint32_t(m.m_afPositions.size() / 3);
    if (!p_bFaces)
        return nNumber;
    // Model faces list their vertices clockwise seen from outside, so that
    // every plane faces out of the box (inside: in front of no face).
    static const uint32_t kQuads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                          {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    // Faces go in node order: this node's come after those of earlier nodes.
    for (const auto& q : kQuads)
    {
        // The table counts corners 0 to 7 within the box; adding nFirst turns them into model-wide
        // vertex indices.
        const uint32_t an[4] = {nFirst + q[0], nFirst + q[1], nFirst + q[2], nFirst + q[3]};
        m.AddFace(an);
    }
    n.m_nFaceCount = 6;
    return nNumber;
}

void SetYawTracks(SInsModel& m, SInsNode& n, const std::vector<std::vector<SYawKey>>& p_aAnimations)
{
    std::vector<uint32_t> anStream;
    std::vector<SInsTrackEntry> aTable;
    for (const auto& aKeys : p_aAnimations)
    {
        // Each animation's entry is its starting word in the stream and its key count. A key takes
        // 5 words, so lists of 2 and 1 keys give {0, 2} and {10, 1}; an empty list still gets an
        // entry, with count 0, which keeps the table in step with the animations.
        aTable.push_back({uint32_t(anStream.size()), uint32_t(aKeys.size())});
        for (const SYawKey& k : aKeys)
        {
            // A quaternion takes half the angle, hence 360 and not 180. A yaw of 90 degrees gives
            // sin = cos = 0.7071, stored after the time as x, y, z, w.
            const float h = k.m_fDegrees * 3.14159265358979f / 360.0f;
            const float af[5] = {k.m_fTime, 0.0f, std::sin(h), 0.0f, std::cos(h)};
            for (float f : af)
                anStream.push_back(FloatWord(f));
        }
    }
    m.SetStream(n, e_InsStreamRotation, anStream);
    m.SetTable(n, e_InsStreamRotation, aTable);
}

SInsModel MakeDoorModel(SMeshBlockFile& b, float W, float H, float p_fSeconds, float p_fDegrees)
{
    SInsModel m;
    // The length is stored in 1/4096 second: 2 seconds become 8192. The 30 must match the time of
    // the last yaw key set below.
    m.m_aAnimations.push_back({30, int32_t(std::lround(p_fSeconds * 4096.0f))});
    const int32_t nDoor = AddEmptyNode(m, b, "door", 0);
    const int32_t nMid = AddEmptyNode(m, b, "~mid", 0);
    const float lo[3] = {0.0f, 0.0f, -5.0f}, hi[3] = {W, H, 5.0f};
    const int32_t nCol = AddBoxNode(m, b, "door_col", 1, lo, hi, true);
    // The trigger volume: the doorway, from W/2 in front of the door to W/2
    // behind it.
    const float tlo[3] = {0.0f, 0.0f, -W * 0.5f}, thi[3] = {W, H, W * 0.5f};
    const int32_t nTrig = AddBoxNode(m, b, "door_trig", 0, tlo, thi, true);
    // The leaf turns about x = 0, z = 0 and is W wide, so the box extends W to both sides in x and
    // z to cover a swing either way.
    const float blo[3] = {-W, 0.0f, -W}, bhi[3] = {W, H, W};
    const int32_t nBox = AddBoxNode(m, b, "door_box", 0x80, blo, bhi, false);
    // door -> ~mid -> door_col, door_trig; the bounding node after the door.
    m.m_aNodes[size_t(nDoor - 1)].m_nFirstChild = nMid;
    m.m_aNodes[size_t(nDoor - 1)].m_nNextSibling = nBox;
    m.m_aNodes[size_t(nMid - 1)].m_nFirstChild = nCol;
    m.m_aNodes[size_t(nCol - 1)].m_nNextSibling = nTrig;
    m.m_aNodes[size_t(nCol - 1)].m_anFlagWords[0] = 1;
    // The door bone is the root; the other nodes are reached from it through the child and sibling
    // links set above.
    m.m_nFirstNode = uint32_t(nDoor);
    SetYawTracks(m, m.m_aNodes[size_t(nDoor - 1)], {{{0.0f, 0.0f}, {30.0f, p_fDegrees}}});
    m.m_aLists[2].push_back(uint32_t(nTrig));
    return m;
}

SInsModel MakeBoxModel(SMeshBlockFile& b, const std::string& p_sName, uint32_t p_nKind, const float h[3])
{
    SInsModel m;
    // The box is centred on the origin, so half sizes of 50, 100, 5 make it 100 by 200 by 10.
    const float lo[3] = {-h[0], -h[1], -h[2]};
    AddBoxNode(m, b, p_sName, p_nKind, lo, h, true);
    m.m_nFirstNode = 1;
    return m;
}

int32_t AddDrawnBox(SInsModel& m, SMeshBlockFile& b, const std::string& p_sName, const float lo[3], const float hi[3],
                    const std::vector<int32_t>& p_anMaterials)
{
    const uint32_t nFirst = uint32_t(m.m_afPositions.size() / 3);
    // No model faces are asked for, since the triangles go into the texture records further down.
    const int32_t nNumber = AddBoxNode(m, b, p_sName, 0, lo, hi, false);
    // AddBoxNode wrote zeros here, which would draw black; starting at this box's first vertex
    // leaves earlier nodes untouched. The start index relies on this array having grown in step
    // with the positions.
    for (size_t i = size_t(nFirst) * 3; i < m.m_afThirds.size(); ++i)
        m.m_afThirds[i] = 255.0f;
    if (p_anMaterials.empty())
        return nNumber;
    static const uint32_t kQuads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                          {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    static const float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const int32_t anMaterial[2] = {p_anMaterials[0], p_anMaterials.size() > 1 ? p_anMaterials[1] : p_anMaterials[0]};
    for (int nGroup = 0; nGroup < 2; ++nGroup)
    {
        // Looked up afresh for each group, because adding a record can move the others. When both
        // groups use one material, the second finds the first's record and adds its 4 triangles to
        // the 8 already there.
        SInsRecord* pRecord = nullptr;
        std::vector<SInsRecordEntry> aEntries;
        for (SInsRecord& r : m.m_aRecords)
            if (r.m_nTexture == anMaterial[nGroup])
                pRecord = &r;
        if (!pRecord)
        {
            m.m_aRecords.emplace_back();
            pRecord = &m.m_aRecords.back();
            pRecord->m_nTexture = anMaterial[nGroup];
            pRecord->m_nA = 0xFFFFFFFFu; // visible in every view
            pRecord->m_nB = 0;           // texture pairs as stored
        }
        const std::span<const SInsRecordEntry> aOld = m.GetRecordEntries(*pRecord);
        aEntries.assign(aOld.begin(), aOld.end());
        for (int q = 0; q < 6; ++q)
        {
            // Quads 2 and 3 are the ones whose corners share one y: 0, 4, 5, 1 at the low side and
            // 2, 3, 7, 6 at the high side.
            const bool bTopOrBottom = q == 2 || q == 3;
            if (bTopOrBottom != (nGroup == 1))
                continue;
            for (const auto& t : kTriangles)
            {
                // An entry is three 4-byte vertex indices followed by three 8-byte (u, v) pairs,
                // starting at bytes 12, 20 and 28.
                std::array<uint8_t, kInsRecordEntryBytes> e{};
                for (int k = 0; k < 3; ++k)
                {
                    // Each quad is cut along its first-to-third corner: 0, 2, 6, 4 becomes 0, 2, 6
                    // and 0, 6, 4.
                    const uint32_t nIndex = nFirst + kQuads[q][t[k]];
                    std::memcpy(e.data() + 4 * k, &nIndex, 4);
                    float afUv[2] = {kUv[t[k]][0], kUv[t[k]][1]};
                    if (anMaterial[nGroup] < 0 && k == 0)
                    {
                        const uint32_t nWhite = 0x7FFFu; // plain parts: the 15-bit colour
                        std::memcpy(afUv, &nWhite, 4);
                    }
                    std::memcpy(e.data() + 12 + 8 * k, afUv, 8);
                }
                aEntries.push_back(e);
            }
        }
        m.SetRecordEntries(*pRecord, aEntries);
    }
    return nNumber;
}

SInsInstance MakeInstance(uint32_t p_nId, float x, float y, float z, float p_fYawDegrees)
{
    SInsInstance s;
    s.m_nId = p_nId;
    s.m_afPosition[0] = x;
    s.m_afPosition[1] = y;
    s.m_afPosition[2] = z;
    // Half the yaw in radians, as in SetYawTracks: 180 degrees gives y = 1 and w close to 0.
    const float h = p_fYawDegrees * 3.14159265358979f / 360.0f;
    s.m_afOrientation[0] = 0.0f;
    s.m_afOrientation[1] = std::sin(h);
    s.m_afOrientation[2] = 0.0f;
    s.m_afOrientation[3] = std::cos(h);
    return s;
}
