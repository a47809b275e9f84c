// The pathfinding file of a level ("<level>.pfd"): the graph's nodes with
// their connections and probe masks, then the next-hop table. Little-endian,
// no header:
//   int32 N; N node records of 105 bytes; int32 S = N x R; int32 4 (bits per
//   entry); int32 R = ceil(N / 2); S bytes of next-hop table.
// Node record: int32 kind (0 point, 1 instance); three words (x, y, z floats,
// or the instance id and two unused words); 10 connection slots of 8 bytes
// {float length, int16 neighbour, uint8 kind, uint8 unused}; int8 count;
// uint32 lowMask; uint32 highMask.
// The reader checks every field against what a build can write and refuses
// anything else, so the graph never reads past its own tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kPathMaxNodes = 6000;
constexpr int32_t kPathMaxConnections = 10;
constexpr int32_t kPathNodeRecordSize = 105;
constexpr int32_t kPathNextHopBits = 4;

enum EPathNodeKind : int32_t
{
    e_PathNodePoint = 0,
    e_PathNodeInstance = 1
};

enum EPathConnectionKind : uint8_t
{
    e_PathLinkAutomatic = 0,
    e_PathLinkChain = 1,
    e_PathLinkPath = 2
};

// 8 bytes, the same in memory and in the file.
struct SPathConnection
{
    float m_fLength = 0.0f;
    int16_t m_nNeighbour = -1;
    uint8_t m_nKind = 0;
    uint8_t m_nSpare = 0;
};
static_assert(sizeof(SPathConnection) == 8, "a connection is 8 bytes");

struct SPathFileNode
{
    int32_t m_nKind = e_PathNodePoint;
    uint32_t m_anWhere[3] = {0, 0, 0}; // float bits of x, y, z, or the instance id and two unused words
    SPathConnection m_aConnections[kPathMaxConnections];
    int8_t m_nCount = 0;
    uint32_t m_nLowMask = 0;
    uint32_t m_nHighMask = 0;
};

struct SPathFile
{
    std::vector<SPathFileNode> m_aNodes;
    int32_t m_nBits = kPathNextHopBits;
    int32_t m_nStride = 0; // R
    std::vector<uint8_t> m_abNextHop; // N x R bytes
};

// Row stride of the next-hop table for n nodes: ceil(4 n / 8).
inline int32_t PathNextHopStride(int32_t p_nNodes) { return (p_nNodes + 1) / 2; }
// The 4-bit entry (row a, column b) of a table.
inline uint8_t PathNextHopEntry(const uint8_t* p_pTable, int32_t p_nStride, int32_t p_nA, int32_t p_nB)
{
    const uint8_t nByte = p_pTable[size_t(p_nA) * size_t(p_nStride) + size_t(p_nB / 2)];
    return (p_nB & 1) ? uint8_t(nByte >> 4) : uint8_t(nByte & 0x0F);
}
inline void SetPathNextHopEntry(uint8_t* p_pTable, int32_t p_nStride, int32_t p_nA, int32_t p_nB, uint8_t p_nValue)
{
    uint8_t& rByte = p_pTable[size_t(p_nA) * size_t(p_nStride) + size_t(p_nB / 2)];
    if (p_nB & 1)
        rByte = uint8_t((rByte & 0x0F) | ((p_nValue & 0x0F) << 4));
    else
        rByte = uint8_t((rByte & 0xF0) | (p_nValue & 0x0F));
}

// Reads a whole file image. False, with the reason, when the image is not one
// a build writes: wrong length, more than 6000 nodes, an unknown node kind, a
// count outside 0..10, a neighbour outside the graph, a table whose size,
// bits or stride do not match N, or a next-hop entry past its node's count.
bool ParsePathfindingFile(const uint8_t* p_pData, size_t p_nSize, SPathFile& p_rOut, std::string* p_pWhy);
// The file image of a graph (unused slots and bytes written as zeros).
std::vector<uint8_t> SerializePathfindingFile(const SPathFile& p_rFile);
// A readable listing: every node with its place, connections and masks, then
// the next-hop rows. Two listings are equal when the files mean the same.
std::string DumpPathfindingFile(const SPathFile& p_rFile);
