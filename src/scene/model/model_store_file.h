// The level model store's files, field by field: "<level>.mb2" (mesh blocks),
// "<level>.ins" (models, nodes, vertices, faces, texture records, instances,
// camera points), "<level>.col" (the collision cells' static-instance
// references) and "<level>.hsm" (the models' vertex and index streams). The
// readers check every count against the bytes left; the writers produce the
// same layout for the content tools and the test fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Node flags selecting the variant record.
constexpr uint32_t kInsNodeShape = 0x10u;
// Entries of the instance table at most: an instance id's low 24 bits index it.
constexpr uint32_t kInsMaxInstanceTable = 0x1000000u;
constexpr uint32_t kInsNodeFaceCountOnly = 0x20u;
constexpr uint32_t kInsNodeLight = 0x40u;
constexpr uint32_t kInsNodeVariantMask = 0x70u;
// Bytes of one texture-record entry in the file.
constexpr size_t kInsRecordEntryBytes = 36;
// Largest counts the readers accept before looking at the bytes (a count
// above them is damage, not data).
constexpr uint32_t kInsMaxAnimations = 4096;
constexpr uint32_t kInsMaxPolylinePoints = 32767;

struct SMeshBlockFile
{
    uint32_t m_nHeader = 0;
    std::vector<std::vector<uint8_t>> m_aBlocks;
};

struct SInsPolyline
{
    std::vector<std::array<float, 4>> m_aPoints;
    uint32_t m_nLooped = 0;
};

struct SInsFace
{
    uint32_t m_nFirstValue = 0;
    uint32_t m_nUnused = 0;
    std::vector<uint32_t> m_anIndices; // low 16 bits stored
};

struct SInsTrackEntry
{
    uint32_t m_nOffset = 0;
    uint32_t m_nCount = 0;
};

struct SInsNode
{
    uint32_t m_nMeshBlock = 0;
    uint32_t m_nFlags = 0; // low byte: kind
    uint32_t m_anFlagWords[4] = {0, 0, 0, 0};
    uint32_t m_nFaceCount = 0;
    // Light variant: intensity (stored x 3), colour 0x00RRGGBB, range.
    float m_fIntensity = 0.0f;
    uint32_t m_nColour = 0;
    float m_fRange = 0.0f;
    // Shape variant: a and b as stored (1/a, 1/b).
    float m_fA = 0.0f;
    float m_fB = 0.0f;
    uint32_t m_nVertexCount = 0;
    float m_afCentre[3] = {0, 0, 0};
    uint32_t m_anKept[3] = {0, 0, 0};
    // Key streams: position keys (4 words each), rotation records (5 words:
    // time, x, y, z, w as floats), event records (words).
    std::vector<uint32_t> m_anStream1;
    std::vector<uint32_t> m_anStream2;
    std::vector<uint32_t> m_anStream3;
    // One entry per animation when the stream is present.
    std::vector<SInsTrackEntry> m_aTable1, m_aTable2, m_aTable3;
    int32_t m_nFirstChild = -1;
    int32_t m_nNextSibling = -1;

    bool HasFaces() const { return (m_nFlags & kInsNodeVariantMask) == 0; }
};

struct SInsOptimisationEntry
{
    uint32_t m_nNode = 0;
    int32_t m_nCount = 0;
    std::vector<uint32_t> m_anWords;
};

struct SInsRecord
{
    int32_t m_nTexture = -1;
    uint32_t m_nA = 0;
    uint32_t m_nB = 0;
    std::vector<std::array<uint8_t, kInsRecordEntryBytes>> m_aEntries;
};

struct SInsInstance
{
    uint32_t m_nUnused = 0;
    SInsPolyline m_oPolyline;
    float m_afPosition[3] = {0, 0, 0};
    float m_afOrientation[4] = {0, 0, 0, 1}; // x, y, z, w
    float m_afScale[3] = {1, 1, 1};
    uint32_t m_nId = 0;
    std::vector<uint32_t> m_anWords; // volume script ids
};

struct SInsModel
{
    std::vector<std::array<int32_t, 2>> m_aAnimations; // frames, duration x 4096
    uint32_t m_nValue1 = 0;
    uint32_t m_nVertexCountCopy = 0;
    uint32_t m_nFirstNode = 1;
    uint32_t m_nValue2 = 0;
    std::array<std::vector<uint32_t>, 7> m_aLists;
    uint32_t m_nList6Extra = 0;
    std::vector<SInsNode> m_aNodes;
    std::vector<SInsOptimisationEntry> m_aOptimisation;
    std::vector<float> m_afPositions, m_afNormals, m_afThirds; // 3 per vertex
    // Faces of the nodes that carry them, in node order.
    std::vector<SInsFace> m_aFaces;
    uint32_t m_anGeometryHeader[4] = {0, 0, 0, 0}; // R1, E1, R2, E2
    std::vector<SInsRecord> m_aRecords;
    std::vector<SInsInstance> m_aInstances;

    // Words per instance: list 3's count plus list 6's extra word.
    uint64_t InstanceWordCount() const { return uint64_t(m_aLists[2].size()) + m_nList6Extra; }
    // Entries of the optimisation table the file holds.
    size_t OptimisationEntryCount() const
    {
        return (!m_aLists[3].empty() || !m_aLists[5].empty() || !m_aLists[6].empty()) ? m_aLists[3].size() + 1 : 0;
    }
};

struct SInsCamera
{
    float m_afPosition[3] = {0, 0, 0};
    uint32_t m_nId = 0;
    SInsPolyline m_oPolyline; // must be empty
};

struct SInsFile
{
    uint32_t m_nInstanceTableSize = 0;
    std::vector<SInsModel> m_aModels;
    std::vector<SInsCamera> m_aCameras;
    uint32_t m_nTrailer = 0;
};

// ".hsm" blocks.
constexpr uint32_t kHsmTagFile = 0x424D4C31u;   // "BML1"
constexpr uint32_t kHsmTagModel = 0x48534D31u;  // "HSM1"
constexpr uint32_t kHsmTagSkip = 0x534B4950u;   // "PIKS"
constexpr uint32_t kHsmTagEnd = 0x454D4C31u;    // "EML1"
constexpr uint32_t kHsmTagStream = 0x53545231u; // "STR1"

struct SHsmStream
{
    uint32_t m_nTag = kHsmTagStream;
    uint32_t m_nCode = 0;
    uint32_t m_nFlags = 0;
    uint32_t m_nFormat = 0;
    uint32_t m_nComponents = 0;
    std::vector<uint8_t> m_abData;
};

struct SHsmBatch
{
    uint32_t m_anUnused[2] = {0, 0};
    uint32_t m_anValues[7] = {0, 0, 0, 0, 0, 0, 0}; // the seventh is the list length
    std::vector<uint32_t> m_anList;
};

struct SHsmBlock
{
    uint32_t m_nTag = kHsmTagModel; // HSM1 or PIKS
    uint32_t m_nObjectId = 0;
    uint32_t m_nVertexCount = 0;
    uint32_t m_nIndexCount = 0;
    uint32_t m_nVertexStreamCount = 0; // of m_aStreams, the first ones
    uint32_t m_nListCapacity = 0;
    std::vector<SHsmStream> m_aStreams;
    std::vector<SHsmBatch> m_aBatches;
};

struct SHsmFile
{
    uint32_t m_nCount = 1;
    std::vector<SHsmBlock> m_aBlocks;
};

// Component size of an element format (shared with the mesh files).
int32_t GetFormatComponentSize(uint32_t p_nFormat);

bool ReadMeshBlockFile(const std::vector<uint8_t>& p_aBytes, SMeshBlockFile& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteMeshBlockFile(const SMeshBlockFile& p_rFile);

// Every texture record is kept; the model geometry chooses which it uses.
bool ReadInsFile(const std::vector<uint8_t>& p_aBytes, SInsFile& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteInsFile(const SInsFile& p_rFile);

// One run per collision cell, in cell order.
bool ReadStaticReferenceFile(const std::vector<uint8_t>& p_aBytes, int32_t p_nCellCount,
                             std::vector<std::vector<uint32_t>>& p_rOut, std::string& p_rWhy);
std::vector<uint8_t> WriteStaticReferenceFile(const std::vector<std::vector<uint32_t>>& p_aCells);

std::vector<uint8_t> WriteHsmFile(const SHsmFile& p_rFile);

// The tag as it is stored: its four bytes in reverse order.
std::string HsmTagText(uint32_t p_nTag);
