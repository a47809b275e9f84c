/*
 * Converts a pathfinding graph to its byte image and back, and lists it as text. Parsing settles
 * the exact file length first, then reads and checks record by record into a local graph, which
 * reaches the caller only after the last check. Data without meaning is reset on the way in, so
 * leftovers in unused fields do not survive. Numbers are copied in the machine's own byte order,
 * so the little-endian format needs a little-endian host.
 */
#include "script/gameplay/pathfinding_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// A cursor over bytes it does not own. The position never passes the size, so the subtraction in
// Take cannot wrap below zero.
struct SReader
{
    const uint8_t* m_p;
    size_t m_nSize;
    size_t m_nAt = 0;

    bool Take(void* p_pOut, size_t p_nBytes)
    {
        // Comparing with the bytes left avoids an overflowing sum. A refused read changes neither
        // the output nor the position.
        if (m_nSize - m_nAt < p_nBytes)
            return false;
        if (p_nBytes > 0) // an empty table has no buffer to copy into
            std::memcpy(p_pOut, m_p + m_nAt, p_nBytes);
        m_nAt += p_nBytes;
        return true;
    }
};

// Returns false in every case, so a check can report and leave in one statement. The numbers are
// passed as long, so formats must use %ld; a null p_pWhy skips the text.
bool Fail(std::string* p_pWhy, const char* p_szFormat, long p_nA = 0, long p_nB = 0, long p_nC = 0)
{
    if (p_pWhy)
    {
        char szText[200];
        std::snprintf(szText, sizeof(szText), p_szFormat, p_nA, p_nB, p_nC);
        *p_pWhy = szText;
    }
    return false;
}

void Put(std::vector<uint8_t>& p_rOut, const void* p_pData, size_t p_nBytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(p_pData);
    p_rOut.insert(p_rOut.end(), p, p + p_nBytes);
}

} // namespace

bool ParsePathfindingFile(const uint8_t* p_pData, size_t p_nSize, SPathFile& p_rOut, std::string* p_pWhy)
{
    SReader Reader{p_pData, p_nSize};
    int32_t nNodes = 0;
    if (!Reader.Take(&nNodes, 4))
        return Fail(p_pWhy, "file shorter than its node count");
    if (nNodes < 0 || nNodes > kPathMaxNodes)
        return Fail(p_pWhy, "node count %ld outside 0..%ld", nNodes, kPathMaxNodes);
    const int32_t nStride = PathNextHopStride(nNodes);
    // The 16 bytes are four int32 values: the node count, then the table's size, bits and stride.
    // Three nodes have a stride of 2, so the file must be 16 + 3 x 105 + 3 x 2 = 337 bytes.
    const size_t nExpected = 16 + size_t(kPathNodeRecordSize) * size_t(nNodes) + size_t(nNodes) * size_t(nStride);
    // After this exact match none of the reads below can run short, which is why their results are
    // not tested.
    if (p_nSize != nExpected)
        return Fail(p_pWhy, "file of %ld bytes, %ld expected for %ld nodes", long(p_nSize), long(nExpected), nNodes);

    // Filled locally so that a refusal halfway leaves the caller's graph as it was.
    SPathFile File;
    File.m_aNodes.resize(size_t(nNodes));
    for (int32_t i = 0; i < nNodes; ++i)
    {
        SPathFileNode& rNode = File.m_aNodes[size_t(i)];
        // Read field by field because the record is packed: 4 + 12 + 80 + 1 + 4 + 4 = 105 bytes,
        // while the struct in memory has padding after its one-byte count.
        Reader.Take(&rNode.m_nKind, 4);
        Reader.Take(rNode.m_anWhere, 12);
        for (SPathConnection& rConnection : rNode.m_aConnections)
        {
            Reader.Take(&rConnection.m_fLength, 4);
            Reader.Take(&rConnection.m_nNeighbour, 2);
            Reader.Take(&rConnection.m_nKind, 1);
            Reader.Take(&rConnection.m_nSpare, 1);
        }
        Reader.Take(&rNode.m_nCount, 1);
        Reader.Take(&rNode.m_nLowMask, 4);
        Reader.Take(&rNode.m_nHighMask, 4);
        if (rNode.m_nKind != e_PathNodePoint && rNode.m_nKind != e_PathNodeInstance)
            return Fail(p_pWhy, "node %ld of unknown kind %ld", i, rNode.m_nKind);
        // The count is a signed byte, so a stored value above 127 arrives negative and is refused
        // here too.
        if (rNode.m_nCount < 0 || rNode.m_nCount > kPathMaxConnections)
            return Fail(p_pWhy, "node %ld with %ld connections", i, rNode.m_nCount);
        // A point node's place and every length must be real numbers: one
        // NaN place would win every nearest-node search.
        if (rNode.m_nKind == e_PathNodePoint)
        {
            float afPlace[3];
            std::memcpy(afPlace, rNode.m_anWhere, 12);
            if (!std::isfinite(afPlace[0]) || !std::isfinite(afPlace[1]) || !std::isfinite(afPlace[2]))
                return Fail(p_pWhy, "node %ld placed at a number that is not finite", i);
        }
        // Only slots below the count are checked, since the ones above are reset afterwards.
        for (int32_t k = 0; k < rNode.m_nCount; ++k)
        {
            const int32_t nNeighbour = rNode.m_aConnections[k].m_nNeighbour;
            if (nNeighbour < 0 || nNeighbour >= nNodes)
                return Fail(p_pWhy, "node %ld: connection %ld to node %ld outside the graph", i, k, nNeighbour);
            const float fLength = rNode.m_aConnections[k].m_fLength;
            if (!std::isfinite(fLength) || fLength < 0.0f)
                return Fail(p_pWhy, "node %ld: connection %ld of a length that is negative or not finite", i, k);
        }
        // Slots past the count carry no meaning.
        for (int32_t k = rNode.m_nCount; k < kPathMaxConnections; ++k)
            rNode.m_aConnections[k] = SPathConnection{};
        for (SPathConnection& rConnection : rNode.m_aConnections)
            rConnection.m_nSpare = 0;
        if (rNode.m_nKind == e_PathNodeInstance)
            rNode.m_anWhere[1] = rNode.m_anWhere[2] = 0;
    }
    int32_t nTableSize = 0, nBits = 0, nRowStride = 0;
    Reader.Take(&nTableSize, 4);
    Reader.Take(&nBits, 4);
    Reader.Take(&nRowStride, 4);
    if (nBits != kPathNextHopBits)
        return Fail(p_pWhy, "next-hop table of %ld bits per entry", nBits);
    if (nRowStride != nStride || int64_t(nTableSize) != int64_t(nNodes) * nStride)
        return Fail(p_pWhy, "next-hop table of %ld bytes in rows of %ld, not %ld", nTableSize, nRowStride,
                    long(nNodes) * nStride);
    File.m_nBits = nBits;
    File.m_nStride = nStride;
    File.m_abNextHop.resize(size_t(nTableSize));
    Reader.Take(File.m_abNextHop.data(), File.m_abNextHop.size());
    for (int32_t a = 0; a < nNodes; ++a)
    {
        for (int32_t b = 0; b < nNodes; ++b)
        {
            // An entry is 0 for no route, otherwise the connection slot plus one. The highest
            // legal value therefore equals the count: a node with 3 connections may hold 0 to 3.
            const int32_t nEntry = PathNextHopEntry(File.m_abNextHop.data(), nStride, a, b);
            if (nEntry > File.m_aNodes[size_t(a)].m_nCount)
                return Fail(p_pWhy, "next-hop entry (%ld, %ld) names slot %ld past the node's connections", a, b,
                            nEntry);
        }
        // The padding nibble of an odd row carries nothing.
        if (nNodes & 1)
            SetPathNextHopEntry(File.m_abNextHop.data(), nStride, a, nNodes, 0);
    }
    p_rOut = std::move(File);
    return true;
}

std::vector<uint8_t> SerializePathfindingFile(const SPathFile& p_rFile)
{
    std::vector<uint8_t> aOut;
    // Table size, bits and stride are worked out from the number of nodes rather than taken from
    // the graph's own fields, so they agree with the records written.
    const int32_t nNodes = int32_t(p_rFile.m_aNodes.size());
    aOut.reserve(16 + size_t(nNodes) * kPathNodeRecordSize + p_rFile.m_abNextHop.size());
    Put(aOut, &nNodes, 4);
    for (const SPathFileNode& rNode : p_rFile.m_aNodes)
    {
        Put(aOut, &rNode.m_nKind, 4);
        uint32_t anWhere[3] = {rNode.m_anWhere[0], rNode.m_anWhere[1], rNode.m_anWhere[2]};
        if (rNode.m_nKind == e_PathNodeInstance)
            anWhere[1] = anWhere[2] = 0;
        Put(aOut, anWhere, 12);
        for (int32_t k = 0; k < kPathMaxConnections; ++k)
        {
            SPathConnection Connection = k < rNode.m_nCount ? rNode.m_aConnections[k] : SPathConnection{};
            // A default connection has neighbour -1; it is set to 0 so that an unused slot is
            // written as eight zero bytes.
            if (k >= rNode.m_nCount)
                Connection.m_nNeighbour = 0;
            Put(aOut, &Connection.m_fLength, 4);
            Put(aOut, &Connection.m_nNeighbour, 2);
            Put(aOut, &Connection.m_nKind, 1);
            const uint8_t nSpare = 0;
            Put(aOut, &nSpare, 1);
        }
        Put(aOut, &rNode.m_nCount, 1);
        Put(aOut, &rNode.m_nLowMask, 4);
        Put(aOut, &rNode.m_nHighMask, 4);
    }
    const int32_t nStride = PathNextHopStride(nNodes);
    const int32_t nTableSize = nNodes * nStride;
    const int32_t nBits = kPathNextHopBits;
    Put(aOut, &nTableSize, 4);
    Put(aOut, &nBits, 4);
    Put(aOut, &nStride, 4);
    // Starts as zeros, meaning no route. A shorter source leaves the rest at zero and a longer one
    // is cut to the size given in the file.
    std::vector<uint8_t> aTable(size_t(nTableSize), 0);
    // A level without a graph has no table: nothing to copy (and no buffer to copy from).
    const size_t nCopied = std::min(aTable.size(), p_rFile.m_abNextHop.size());
    if (nCopied > 0)
        std::memcpy(aTable.data(), p_rFile.m_abNextHop.data(), nCopied);
    Put(aOut, aTable.data(), aTable.size());
    return aOut;
}

// The table must hold a full row of m_nStride bytes for each node, because the entry lookup below
// does no range check.
std::string DumpPathfindingFile(const SPathFile& p_rFile)
{
    static const char* const s_apKinds[] = {"auto", "chain", "path"};
    std::string sOut;
    char szLine[256];
    const int32_t nNodes = int32_t(p_rFile.m_aNodes.size());
    std::snprintf(szLine, sizeof(szLine), "nodes %d, next-hop rows of %d bytes\n", nNodes, p_rFile.m_nStride);
    sOut += szLine;
    for (int32_t i = 0; i < nNodes; ++i)
    {
        const SPathFileNode& rNode = p_rFile.m_aNodes[size_t(i)];
        if (rNode.m_nKind == e_PathNodeInstance)
        {
            std::snprintf(szLine, sizeof(szLine), "node %d instance %08x", i, rNode.m_anWhere[0]);
        }
        else
        {
            float af[3];
            // The words hold the raw bits of three floats, so they are copied as bytes and not
            // converted as integers.
            std::memcpy(af, rNode.m_anWhere, 12);
            std::snprintf(szLine, sizeof(szLine), "node %d point (%.2f %.2f %.2f)", i, af[0], af[1], af[2]);
        }
        sOut += szLine;
        std::snprintf(szLine, sizeof(szLine), " low %02x high %02x:", rNode.m_nLowMask, rNode.m_nHighMask);
        sOut += szLine;
        for (int32_t k = 0; k < rNode.m_nCount; ++k)
        {
            const SPathConnection& rC = rNode.m_aConnections[k];
            // Each connection prints as neighbour:kind:length, with "?" for a kind past the name
            // table.
            std::snprintf(szLine, sizeof(szLine), " %d:%s:%.2f", rC.m_nNeighbour,
                          rC.m_nKind < 3 ? s_apKinds[rC.m_nKind] : "?", rC.m_fLength);
            sOut += szLine;
        }
        sOut += '\n';
    }
    for (int32_t a = 0; a < nNodes; ++a)
    {
        std::snprintf(szLine, sizeof(szLine), "hops %d:", a);
        sOut += szLine;
        for (int32_t b = 0; b < nNodes; ++b)
        {
            const int32_t nEntry = PathNextHopEntry(p_rFile.m_abNextHop.data(), p_rFile.m_nStride, a, b);
            // Prints the slot itself, one less than the stored entry: 3 prints as 2, and 0 as a
            // dash for no route.
            sOut += nEntry == 0 ? std::string(" -") : " " + std::to_string(nEntry - 1);
        }
        sOut += '\n';
    }
    return sOut;
}
