// The level model store (".ins", with ".mb2" names) holds the world's frame:
// y up, in engine units; model faces list their corners clockwise seen from
// outside, and instance placements are world positions and rotations.
#include "scene/model/model_store_file.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/kept_blocks.h"
#include "scene/model/byte_io.h"

namespace
{
// Blocks of read files' tables, kept once their file is freed: the next file
// read (a level loaded again, or the next level) writes into memory that is
// already mapped instead of faulting in fresh pages. Bounded in bytes and count.
constexpr size_t kKeptTableBytesMax = size_t(32) << 20;
constexpr size_t kKeptTableCountMax = 2;

CKeptBlocks& KeptTableBlocks()
{
    // Never destroyed: files may be freed during exit.
    static CKeptBlocks* const s_pBlocks = new CKeptBlocks(kKeptTableBytesMax, kKeptTableCountMax);
    return *s_pBlocks;
}
} // namespace

// A kept block when one fits.
CInsTableMemory::CInsTableMemory(size_t p_nExpected)
{
    m_pBlock = KeptTableBlocks().Take(p_nExpected, p_nExpected, &m_nCapacity);
    if (m_pBlock == nullptr)
    {
        m_pBlock = new uint8_t[p_nExpected];
        m_nCapacity = p_nExpected;
    }
}

// (The bytes are taken as they are: their address does not change.)
CInsTableMemory::CInsTableMemory(size_t p_nExpected, COwnedBytes&& p_Bytes) : CInsTableMemory(p_nExpected)
{
    m_Bytes = std::move(p_Bytes);
    if (!m_Bytes.Get().empty())
    {
        m_pOwned = m_Bytes.Get().data();
        m_nOwned = m_Bytes.Get().size();
    }
}

CInsTableMemory::~CInsTableMemory()
{
    KeptTableBlocks().GiveBack(m_pBlock, m_nCapacity);
}

void* CInsTableMemory::AllocatePastBlock(size_t p_nBytes, size_t p_nAlign)
{
    return m_Overflow.allocate(p_nBytes, p_nAlign);
}

namespace
{
bool Fail(std::string& p_rWhy, const char* p_szFormat, unsigned long long a = 0, unsigned long long b = 0)
{
    char sz[256];
    std::snprintf(sz, sizeof(sz), p_szFormat, a, b);
    p_rWhy = sz;
    return false;
}

// Words read from bytes already known to be there: the reader's checks done
// once for a run of fields (see ReadFixed), with the same results.
struct SWordCursor
{
    const uint8_t* m_p;
    [[gnu::always_inline]] uint32_t U32()
    {
        const uint32_t n = LoadLe32(m_p);
        m_p += 4;
        return n;
    }
    [[gnu::always_inline]] int32_t I32() { return static_cast<int32_t>(U32()); }
    [[gnu::always_inline]] float F32() { return FloatFromBits(U32()); }
};

// p_fnRead(source) reads fields of at most p_nMaxBytes: from a cursor, past
// one check, when that many bytes are there, else from the reader itself
// (near the end of the bytes, where a field may be cut short).
template <typename FnRead>
[[gnu::always_inline]] inline void ReadFixed(CModelByteReader& r, size_t p_nMaxBytes, FnRead&& p_fnRead)
{
    if (const uint8_t* const p = r.Peek(p_nMaxBytes))
    {
        SWordCursor c{p};
        p_fnRead(c);
        r.Skip(size_t(c.m_p - p));
    }
    else
        p_fnRead(r);
}

// count words appended to a model's table, after checking they are there.
template <typename T>
bool AppendWords(CModelByteReader& r, uint64_t p_nCount, SInsModel::Table<T>& p_rTable)
{
    // (Most key streams are empty.)
    if (p_nCount == 0)
        return r.Ok();
    if (!r.CanRead(p_nCount, 4))
    {
        r.Fail();
        return false;
    }
    const size_t nAt = AppendUnset(p_rTable, size_t(p_nCount));
    if constexpr (std::is_same_v<T, float>)
        return r.Floats(p_rTable.data() + nAt, size_t(p_nCount));
    else
        return r.WordsInto(p_rTable.data() + nAt, size_t(p_nCount));
}

bool ReadPolyline(CModelByteReader& r, SInsPolyline& p)
{
    const uint32_t n = r.U32();
    if (n == 0)
        return r.Ok();
    if (n > kInsMaxPolylinePoints || !r.CanRead(n, 16))
        return false;
    p.m_aPoints.resize(n);
    for (auto& a : p.m_aPoints)
        for (float& f : a)
            f = r.F32();
    p.m_nLooped = r.U32();
    return r.Ok();
}

void WritePolyline(CModelByteWriter& w, const SInsPolyline& p)
{
    w.U32(uint32_t(p.m_aPoints.size()));
    if (p.m_aPoints.empty())
        return;
    for (const auto& a : p.m_aPoints)
        for (float f : a)
            w.F32(f);
    w.U32(p.m_nLooped);
}

// The table of one entry per animation, appended to the model's.
bool ReadTable(CModelByteReader& r, uint32_t p_nAnimations, SInsModel::Table<SInsTrackEntry>& p_rTable, SInsRun& p_rRun)
{
    if (!r.CanRead(p_nAnimations, 8))
        return false;
    p_rRun = {uint32_t(AppendUnset(p_rTable, p_nAnimations)), p_nAnimations};
    // (Every entry is there.)
    SWordCursor c{r.Peek(size_t(p_nAnimations) * 8)};
    for (uint32_t i = 0; i < p_nAnimations; ++i)
    {
        SInsTrackEntry& e = p_rTable[p_rRun.m_nFirst + i];
        e.m_nOffset = c.U32();
        e.m_nCount = c.U32();
    }
    return r.Skip(size_t(p_nAnimations) * 8);
}

// A node's fields up to its streams: 19 words at most.
constexpr size_t kInsNodeHeadBytesMax = 4 * 19;
template <typename Source>
[[gnu::always_inline]] inline void ReadNodeHead(Source& r, SInsNode& n,
                                                uint32_t (&p_anStored)[e_InsStreamCount])
{
    n.m_nMeshBlock = r.U32();
    n.m_nFlags = r.U32();
    for (uint32_t& w : n.m_anFlagWords)
        w = r.U32();
    if (n.m_nFlags & kInsNodeFaceCountOnly)
        n.m_nFaceCount = r.U32();
    else if (n.m_nFlags & kInsNodeLight)
    {
        n.m_fIntensity = r.F32();
        n.m_nColour = r.U32();
        n.m_fRange = r.F32();
    }
    else if (n.m_nFlags & kInsNodeShape)
    {
        n.m_fA = r.F32();
        n.m_fB = r.F32();
        n.m_nFaceCount = r.U32();
    }
    else
        n.m_nFaceCount = r.U32();
    n.m_nVertexCount = r.U32();
    for (float& f : n.m_afCentre)
        f = r.F32();
    for (uint32_t& k : n.m_anKept)
        k = r.U32();
    // Stored sizes: words, words, bytes. A stream has its table when its
    // stored size is not 0.
    for (uint32_t& nStored : p_anStored)
        nStored = r.U32();
}

// A node of one variant word (face count) and no key streams, its 19 words
// there: taken after one check, its fields in two runs of 7 words as the
// record holds them. p_rNode holds the defaults. False (nothing read) for
// any other node.
[[gnu::always_inline]] inline bool ReadPlainNode(CModelByteReader& r, SInsModel& m, SInsNode& p_rNode)
{
    if constexpr (std::endian::native != std::endian::little)
        return false;
    const uint8_t* const p = r.Peek(4 * 19);
    if (p == nullptr)
        return false;
    const uint32_t nFlags = LoadLe32(p + 4);
    const bool bOneVariantWord = (nFlags & kInsNodeFaceCountOnly) != 0 || (nFlags & (kInsNodeLight | kInsNodeShape)) == 0;
    if (!bOneVariantWord || (LoadLe32(p + 56) | LoadLe32(p + 60) | LoadLe32(p + 64)) != 0)
        return false;
    // Block, flags, flag words and face count; vertex count, centre and kept words.
    static_assert(offsetof(SInsNode, m_nFaceCount) == 24 && offsetof(SInsNode, m_afCentre) == 52 &&
                  offsetof(SInsNode, m_anKept) + 12 == offsetof(SInsNode, m_aStreams));
    std::memcpy(reinterpret_cast<uint8_t*>(&p_rNode), p, 28);
    std::memcpy(reinterpret_cast<uint8_t*>(&p_rNode) + offsetof(SInsNode, m_nVertexCount), p + 28, 28);
    const uint32_t nAt = uint32_t(m.m_anKeyWords.size());
    for (SInsRun& s : p_rNode.m_aStreams)
        s = {nAt, 0};
    p_rNode.m_nFirstChild = int32_t(LoadLe32(p + 68));
    p_rNode.m_nNextSibling = int32_t(LoadLe32(p + 72));
    r.Skip(4 * 19);
    return true;
}

bool ReadNode(CModelByteReader& r, uint32_t A, SInsModel& m, SInsNode& n, std::string& p_rWhy)
{
    if (ReadPlainNode(r, m, n))
        return true;
    uint32_t anStored[e_InsStreamCount];
    ReadFixed(r, kInsNodeHeadBytesMax, [&](auto& s) { ReadNodeHead(s, n, anStored); });
    if (!r.Ok())
        return Fail(p_rWhy, "truncated node");
    if (anStored[e_InsStreamRotation] % 5 != 0)
        return Fail(p_rWhy, "rotation stream of %llu words is not made of 5-word records", anStored[e_InsStreamRotation]);
    for (int i = 0; i < e_InsStreamCount; ++i)
    {
        const uint32_t nWords = i == e_InsStreamEvent ? anStored[i] / 4 : anStored[i];
        n.m_aStreams[i] = {uint32_t(m.m_anKeyWords.size()), nWords};
        if (!AppendWords(r, nWords, m.m_anKeyWords))
            return Fail(p_rWhy, "key streams past the end of the file");
    }
    for (int i = 0; i < e_InsStreamCount; ++i)
        if (anStored[i] && !ReadTable(r, A, m.m_aTrackEntries, n.m_aTables[i]))
            return Fail(p_rWhy, "key tables past the end of the file");
    n.m_nFirstChild = r.I32();
    n.m_nNextSibling = r.I32();
    return r.Ok() || Fail(p_rWhy, "truncated node");
}

void WriteNode(CModelByteWriter& w, const SInsModel& m, const SInsNode& n)
{
    w.U32(n.m_nMeshBlock);
    w.U32(n.m_nFlags);
    for (uint32_t x : n.m_anFlagWords)
        w.U32(x);
    if (n.m_nFlags & kInsNodeFaceCountOnly)
        w.U32(n.m_nFaceCount);
    else if (n.m_nFlags & kInsNodeLight)
    {
        w.F32(n.m_fIntensity);
        w.U32(n.m_nColour);
        w.F32(n.m_fRange);
    }
    else if (n.m_nFlags & kInsNodeShape)
    {
        w.F32(n.m_fA);
        w.F32(n.m_fB);
        w.U32(n.m_nFaceCount);
    }
    else
        w.U32(n.m_nFaceCount);
    w.U32(n.m_nVertexCount);
    for (float f : n.m_afCentre)
        w.F32(f);
    for (uint32_t k : n.m_anKept)
        w.U32(k);
    const std::span<const uint32_t> aStreams[e_InsStreamCount] = {
        m.GetStream(n, e_InsStreamPosition), m.GetStream(n, e_InsStreamRotation), m.GetStream(n, e_InsStreamEvent)};
    w.U32(uint32_t(aStreams[0].size()));
    w.U32(uint32_t(aStreams[1].size()));
    w.U32(uint32_t(aStreams[2].size() * 4));
    for (const auto& a : aStreams)
        w.Words(a);
    for (int i = 0; i < e_InsStreamCount; ++i)
        if (!aStreams[i].empty())
            for (const SInsTrackEntry& e : m.GetTable(n, i))
            {
                w.U32(e.m_nOffset);
                w.U32(e.m_nCount);
            }
    w.I32(n.m_nFirstChild);
    w.I32(n.m_nNextSibling);
}
// The instances from p_nFirst on (of p_nCount) that have no polyline, up to
// the first that has one or is cut short, read whole after one check of
// their bytes: returns how many. Their words go to p_pnWords, p_nWords an
// instance (with the usual one or two words copied as fixed-size runs).
template <size_t kWords>
size_t ReadPlainInstancesOf(const uint8_t* p_pFirst, size_t p_nThere, SInsInstance* p_pInstances,
                            uint32_t* p_pnWords, size_t p_nWords)
{
    const size_t nWords = kWords != size_t(-1) ? kWords : p_nWords;
    const size_t nBytes = 4 * (1 + 1 + 3 + 4 + 3 + 1 + nWords);
    // A record is the file's first 52 bytes of the instance: the unused word,
    // the point count (0, the looped word of an instance without a
    // polyline), position, orientation, scale and id, in that order.
    static_assert(sizeof(SInsInstance) == 52 && offsetof(SInsInstance, m_nLooped) == 4 &&
                  offsetof(SInsInstance, m_afPosition) == 8 && offsetof(SInsInstance, m_nId) == 48);
    if constexpr (kWords == 0)
    {
        // Without words the records are the file's bytes as they lie: copied
        // a block at a time, then the first with a polyline is looked for in
        // the copies (it and those past it are written again from their own
        // bytes; the block bounds what is copied twice).
        constexpr size_t kBlock = 64;
        size_t n = 0;
        while (n < p_nThere)
        {
            const size_t nEnd = n + std::min(p_nThere - n, kBlock);
            std::memcpy(static_cast<void*>(p_pInstances + n), p_pFirst + n * sizeof(SInsInstance),
                        (nEnd - n) * sizeof(SInsInstance));
            while (n < nEnd && p_pInstances[n].m_nLooped == 0)
                ++n;
            if (n != nEnd)
                break;
        }
        return n;
    }
    else
    {
        const uint8_t* p = p_pFirst;
        SInsInstance* pIn = p_pInstances;
        uint32_t* pnWords = p_pnWords;
        for (const SInsInstance* const pEnd = pIn + p_nThere; pIn != pEnd; ++pIn, p += nBytes, pnWords += nWords)
        {
            uint32_t nPoints;
            std::memcpy(&nPoints, p + 4, 4);
            if (nPoints != 0)
                break;
            std::memcpy(static_cast<void*>(pIn), p, sizeof(SInsInstance));
            if constexpr (kWords != size_t(-1))
                std::memcpy(pnWords, p + 52, 4 * kWords);
            else if (nWords != 0)
                std::memcpy(pnWords, p + 52, 4 * nWords);
        }
        return size_t(pIn - p_pInstances);
    }
}

// (Kept out of line: inlined into the reader, its copy compiles to slower code.)
[[gnu::noinline]] size_t ReadPlainInstances(CModelByteReader& r, SInsInstance* p_pInstances, size_t p_nFirst,
                                            size_t p_nCount, uint32_t* p_pnWords, size_t p_nWords)
{
    if constexpr (std::endian::native != std::endian::little)
        return 0;
    // Bytes of an instance without a polyline.
    const size_t nBytes = 4 * (1 + 1 + 3 + 4 + 3 + 1 + p_nWords);
    const size_t nThere = std::min(p_nCount - p_nFirst, r.Left() / nBytes);
    const uint8_t* const pFirst = r.Peek(nThere * nBytes);
    if (pFirst == nullptr)
        return 0;
    SInsInstance* const pInstances = p_pInstances + p_nFirst;
    uint32_t* const pnWords = p_pnWords + p_nFirst * p_nWords;
    size_t nRead;
    switch (p_nWords)
    {
    case 0:
        nRead = ReadPlainInstancesOf<0>(pFirst, nThere, pInstances, pnWords, p_nWords);
        break;
    case 1:
        nRead = ReadPlainInstancesOf<1>(pFirst, nThere, pInstances, pnWords, p_nWords);
        break;
    case 2:
        nRead = ReadPlainInstancesOf<2>(pFirst, nThere, pInstances, pnWords, p_nWords);
        break;
    default:
        nRead = ReadPlainInstancesOf<size_t(-1)>(pFirst, nThere, pInstances, pnWords, p_nWords);
        break;
    }
    r.Skip(nRead * nBytes);
    return nRead;
}

constexpr SInsNode kDefaultNode{};

// GrowUnset, with nothing to do for no records in a new table (most models
// have no instance words): it stays empty, with no room.
template <typename Table>
[[gnu::always_inline]] inline void SizeUnset(Table& p_rTable, size_t p_nCount)
{
    if (p_nCount != 0 || p_rTable.capacity() != 0)
        GrowUnset(p_rTable, p_nCount);
}

// The same for a table sized with others in one call: a new table is made
// in place here.
template <typename Table>
[[gnu::always_inline]] inline void SizeUnsetHere(Table& p_rTable, size_t p_nCount)
{
    if (p_rTable.capacity() != 0)
        GrowUnset(p_rTable, p_nCount);
    else if (p_nCount != 0)
        MakeUnsetInPlace(p_rTable, p_nCount);
}

// p_nBytes at p_pAt as writable bytes of the table's memory's own (the file
// read into it), aligned for its records, which are then the file's bytes as
// they lie (little-endian); null otherwise.
template <typename T>
[[gnu::always_inline]] inline uint8_t* OwnedRecordBytes(const SInsModel::Table<T>& p_rTable, const uint8_t* p_pAt,
                                                        size_t p_nBytes)
{
    if constexpr (std::endian::native != std::endian::little)
        return nullptr;
    CInsTableMemory* const pMemory = p_rTable.get_allocator().Memory();
    if (pMemory == nullptr || reinterpret_cast<uintptr_t>(p_pAt) % alignof(T) != 0)
        return nullptr;
    return pMemory->OwnedBytes(p_pAt, p_nBytes);
}

// A new table (no room) made as the p_nCount records at p_p, bytes of its
// memory's own (OwnedRecordBytes): no copy.
template <typename T>
[[gnu::always_inline]] inline void MakeOnBytes(SInsModel::Table<T>& p_rTable, uint8_t* p_p, size_t p_nCount)
{
    const CInsTableMemory::CPlaceNext Place(*p_rTable.get_allocator().Memory(), p_p, p_nCount * sizeof(T));
    MakeUnsetInPlace(p_rTable, p_nCount);
}

// The model's three vertex tables of p_nFloats each, sized and read in one
// call (their bytes are known to be there): made on the file's bytes, one
// after the other, when they are the reader's own.
[[gnu::noinline]] void ReadVertexTables(CModelByteReader& r, SInsModel& m, size_t p_nFloats)
{
    SInsModel::Table<float>* const apTables[3] = {&m.m_afPositions, &m.m_afNormals, &m.m_afThirds};
    if (p_nFloats != 0 && m.m_afPositions.capacity() == 0 && m.m_afNormals.capacity() == 0 &&
        m.m_afThirds.capacity() == 0)
        if (uint8_t* p = OwnedRecordBytes(m.m_afPositions, r.Peek(3 * 4 * p_nFloats), 3 * 4 * p_nFloats))
        {
            // (Each table of its exact size: the memory hands out the three
            // one after the other.)
            const CInsTableMemory::CPlaceNext Place(*m.m_afPositions.get_allocator().Memory(), p, 3 * 4 * p_nFloats);
            for (SInsModel::Table<float>* pTable : apTables)
                MakeUnsetInPlace(*pTable, p_nFloats);
            r.Skip(3 * 4 * p_nFloats);
            return;
        }
    for (SInsModel::Table<float>* pTable : apTables)
    {
        SizeUnsetHere(*pTable, p_nFloats);
        r.Floats(pTable->data(), pTable->size());
    }
}

// A model's instances when none has words or a polyline: their records are
// the file's I x 52 bytes as they lie, and the table is made on them when
// they are the reader's own (see OwnedRecordBytes). False, with nothing read,
// otherwise.
[[gnu::noinline]] bool PlacePlainInstances(CModelByteReader& r, SInsModel& m, size_t p_nCount)
{
    uint8_t* const p = m.m_aInstances.capacity() == 0
                           ? OwnedRecordBytes(m.m_aInstances, r.Peek(p_nCount * sizeof(SInsInstance)),
                                              p_nCount * sizeof(SInsInstance))
                           : nullptr;
    if (p == nullptr)
        return false;
    // (The looped word of an instance without a polyline is its point count,
    // 0: all are looked at, without a branch each.)
    // (Four at a time, then the rest.)
    const uint8_t* pLooped = p + offsetof(SInsInstance, m_nLooped);
    const uint8_t* const pLoopedEnd = pLooped + p_nCount * sizeof(SInsInstance);
    constexpr size_t kStride = sizeof(SInsInstance);
    uint32_t anPoints[4] = {0, 0, 0, 0};
    for (; size_t(pLoopedEnd - pLooped) >= 4 * kStride; pLooped += 4 * kStride)
    {
        anPoints[0] |= LoadLe32(pLooped);
        anPoints[1] |= LoadLe32(pLooped + kStride);
        anPoints[2] |= LoadLe32(pLooped + 2 * kStride);
        anPoints[3] |= LoadLe32(pLooped + 3 * kStride);
    }
    for (; pLooped != pLoopedEnd; pLooped += kStride)
        anPoints[0] |= LoadLe32(pLooped);
    if ((anPoints[0] | anPoints[1] | anPoints[2] | anPoints[3]) != 0)
        return false;
    MakeOnBytes(m.m_aInstances, p, p_nCount);
    r.Skip(p_nCount * sizeof(SInsInstance));
    return true;
}

// The model's face table of p_nFaces and its index table of p_nIndices,
// sized in one call.
[[gnu::noinline]] void SizeFaceTables(SInsModel& m, size_t p_nFaces, size_t p_nIndices)
{
    SizeUnsetHere(m.m_aFaces, p_nFaces);
    SizeUnsetHere(m.m_anFaceIndices, p_nIndices);
}

bool ReadModel(CModelByteReader& r, SInsModel& m, std::string& p_rWhy)
{
    uint32_t nNodesPlusOne = 0;
    uint32_t A = 0;
    ReadFixed(r, 16, [&](auto& s) {
        nNodesPlusOne = s.U32();
        A = s.U32();
        m.m_nValue1 = s.U32();
        m.m_nVertexCountCopy = s.U32();
    });
    if (!r.Ok())
        return Fail(p_rWhy, "truncated model header");
    if (nNodesPlusOne == 0)
        return Fail(p_rWhy, "node count plus one is 0");
    if (A > kInsMaxAnimations || !r.CanRead(A, 8))
        return Fail(p_rWhy, "animation count %llu past the end of the file", A);
    m.m_aAnimations.resize(A);
    ReadFixed(r, size_t(A) * 8, [&](auto& s) {
        for (auto& a : m.m_aAnimations)
        {
            a[0] = s.I32();
            a[1] = s.I32();
        }
    });
    // Most models have none of the seven lists: when the two words before
    // them, their counts and list 6's extra word are there and every count
    // is 0, the ten words are taken after one check.
    const uint8_t* const pLists = r.Peek(40);
    if (pLists != nullptr && (LoadLe32(pLists + 8) | LoadLe32(pLists + 12) | LoadLe32(pLists + 16) |
                              LoadLe32(pLists + 20) | LoadLe32(pLists + 24) | LoadLe32(pLists + 28) |
                              LoadLe32(pLists + 36)) == 0)
    {
        m.m_nFirstNode = LoadLe32(pLists);
        m.m_nValue2 = LoadLe32(pLists + 4);
        m.m_nList6Extra = LoadLe32(pLists + 32);
        r.Skip(40);
    }
    else
    {
        m.m_nFirstNode = r.U32();
        m.m_nValue2 = r.U32();
        for (int i = 0; i < 7; ++i)
        {
            const uint32_t n = r.U32();
            if (i == 5)
                m.m_nList6Extra = r.U32();
            // (Most lists are empty: nothing to size.)
            if (n != 0 ? !r.Words(n, m.m_aLists[size_t(i)]) : !r.Ok())
                return Fail(p_rWhy, "list %llu of %llu words past the end of the file", uint64_t(i + 1), n);
        }
    }
    const uint32_t N = nNodesPlusOne - 1;
    // A node takes at least 64 bytes.
    if (!r.CanRead(N, 64))
        return Fail(p_rWhy, "%llu nodes past the end of the file", N);
    // Each node is reset to its defaults (not every variant sets every field)
    // as it is read.
    SizeUnset(m.m_aNodes, N);
    size_t nNodesSet = 0;
    const SDefaultsPastSet<SInsModel::Table<SInsNode>> NodeDefaults{m.m_aNodes, nNodesSet};
    for (SInsNode& n : m.m_aNodes)
    {
        // (Copied from a default node: a cleared record would be written
        // with a string store, slow to start for 132 bytes.)
        std::memcpy(&n, &kDefaultNode, sizeof(SInsNode));
        ++nNodesSet;
        if (!ReadNode(r, A, m, n, p_rWhy))
            return false;
    }
    const size_t E = m.OptimisationEntryCount();
    if (!r.CanRead(E, 8))
        return Fail(p_rWhy, "optimisation table past the end of the file");
    m.m_aOptimisation.resize(E);
    for (SInsOptimisationEntry& e : m.m_aOptimisation)
    {
        e.m_nNode = r.U32();
        e.m_nCount = r.I32();
        if (e.m_nCount > 0)
        {
            e.m_Words = {uint32_t(m.m_anOptimisationWords.size()), uint32_t(e.m_nCount)};
            if (!AppendWords(r, uint32_t(e.m_nCount), m.m_anOptimisationWords))
                return Fail(p_rWhy, "optimisation list past the end of the file");
        }
    }
    const uint32_t V = r.U32();
    if (!r.CanRead(V, 36))
        return Fail(p_rWhy, "%llu vertices past the end of the file", V);
    ReadVertexTables(r, m, size_t(V) * 3);
    const uint32_t F = r.U32();
    const uint32_t X = r.U32();
    uint64_t nFaces = 0;
    for (const SInsNode& n : m.m_aNodes)
        if (n.HasFaces())
            nFaces += n.m_nFaceCount;
    if (!r.Ok() || nFaces != F)
        return Fail(p_rWhy, "face count %llu differs from the nodes' %llu", F, nFaces);
    if (!r.CanRead(F, 12))
        return Fail(p_rWhy, "%llu faces past the end of the file", F);
    size_t nFacesSet = 0;
    const SDefaultsPastSet<SInsModel::Table<SInsFace>> FaceDefaults{m.m_aFaces, nFacesSet};
    SizeFaceTables(m, F, std::min<size_t>(X, (r.Left() - 12 * size_t(F)) / 4));
    // The stated index total sizes the table, as far as the bytes left reach,
    // and the faces' runs are written in place (past a wrong total the table
    // grows, and the totals then differ). It ends at the last index read.
    SInsModel::Table<uint32_t>& anIndices = m.m_anFaceIndices;
    size_t nIndices = 0;
    const struct SIndicesEnd
    {
        SInsModel::Table<uint32_t>& m_rTable;
        const size_t& m_rnEnd;
        [[gnu::always_inline]] ~SIndicesEnd()
        {
            if (m_rnEnd < m_rTable.size()) [[unlikely]]
                Cut(m_rTable, m_rnEnd);
        }
        [[gnu::noinline]] static void Cut(SInsModel::Table<uint32_t>& p_rTable, size_t p_nEnd)
        {
            p_rTable.erase(p_rTable.begin() + std::ptrdiff_t(p_nEnd), p_rTable.end());
        }
    } IndicesEnd{anIndices, nIndices};
    SInsFace* pFace = m.m_aFaces.data();
    SInsFace* const pFacesEnd = pFace + m.m_aFaces.size();
    while (pFace != pFacesEnd)
    {
        // Faces of up to 4 corners with their bytes there and room for 4 in
        // the table: each read after one check, its corners copied as 4 words
        // (the table's entries past them are written by the next face, or
        // cut at the end). A run of them is read with the position and the
        // counts held here.
        if constexpr (std::endian::native == std::endian::little)
        {
            const size_t nLeft = r.Left();
            if (const uint8_t* const pBytes = r.Peek(nLeft))
            {
                const SInsFace* const pRunFirst = pFace;
                uint32_t* const pnIndices = anIndices.data();
                const size_t nRoom = anIndices.size();
                size_t nAt = 0;
                size_t nAtIndex = nIndices;
                while (pFace != pFacesEnd && nLeft - nAt >= 12 + 16 && nRoom - nAtIndex >= 4)
                {
                    const uint32_t n = LoadLe32(pBytes + nAt + 8);
                    if (n > 4)
                        break;
                    // Faces of this corner count one after the other: the
                    // next face's place follows from the count held here, not
                    // from the word just read, so their reads do not wait on
                    // one another.
                    const size_t nStride = 12 + 4 * size_t(n);
                    do
                    {
                        const uint8_t* const p = pBytes + nAt;
                        pFace->m_nFirstValue = LoadLe32(p);
                        pFace->m_nUnused = LoadLe32(p + 4);
                        pFace->m_Indices = {uint32_t(nAtIndex), n};
                        std::memcpy(pnIndices + nAtIndex, p + 12, 16);
                        nAtIndex += n;
                        nAt += nStride;
                        ++pFace;
                    } while (pFace != pFacesEnd && nLeft - nAt >= 12 + 16 && nRoom - nAtIndex >= 4 &&
                             LoadLe32(pBytes + nAt + 8) == n);
                }
                nFacesSet += size_t(pFace - pRunFirst);
                nIndices = nAtIndex;
                r.Skip(nAt);
                if (pFace == pFacesEnd)
                    break;
            }
        }
        SInsFace& f = *pFace++;
        uint32_t n = 0;
        ReadFixed(r, 12, [&](auto& s) {
            f.m_nFirstValue = s.U32();
            f.m_nUnused = s.U32();
            n = s.U32();
        });
        f.m_Indices = {uint32_t(nIndices), n};
        ++nFacesSet;
        if (!r.CanRead(n, 4))
        {
            r.Fail();
            return Fail(p_rWhy, "face of %llu vertices past the end of the file", n);
        }
        if (n > anIndices.size() - nIndices)
            AppendUnset(anIndices, n - (anIndices.size() - nIndices));
        r.WordsInto(anIndices.data() + nIndices, n);
        nIndices += n;
    }
    if (nIndices != X)
        return Fail(p_rWhy, "face index count %llu differs from the faces' %llu", X, nIndices);
    ReadFixed(r, 16, [&](auto& s) {
        for (uint32_t& h : m.m_anGeometryHeader)
            h = s.U32();
    });
    const uint32_t R1 = m.m_anGeometryHeader[0];
    if (!r.CanRead(R1, 16))
        return Fail(p_rWhy, "%llu texture records past the end of the file", R1);
    m.m_aRecords.resize(R1);
    for (SInsRecord& rec : m.m_aRecords)
    {
        uint32_t n = 0;
        ReadFixed(r, 16, [&](auto& s) {
            rec.m_nTexture = s.I32();
            rec.m_nA = s.U32();
            rec.m_nB = s.U32();
            n = s.U32();
        });
        if (!r.CanRead(n, kInsRecordEntryBytes))
            return Fail(p_rWhy, "texture record of %llu entries past the end of the file", n);
        rec.m_Entries = {uint32_t(AppendUnset(m.m_aRecordEntries, n)), n};
        r.Take(m.m_aRecordEntries.data() + rec.m_Entries.m_nFirst, size_t(n) * kInsRecordEntryBytes);
    }
    const uint32_t I = r.U32();
    const uint64_t nWords = m.InstanceWordCount();
    if (!r.CanRead(I, 4 * (1 + 1 + 3 + 4 + 3 + 1 + nWords)))
        return Fail(p_rWhy, "%llu instances past the end of the file", I);
    // Every instance holds nWords words: the table is their runs one after
    // the other, sized once, and instance k's run is implied (k * nWords).
    // Both tables are written whole below. The runs' table is made at the
    // first instance with a polyline.
    m.m_nInstanceWordStride = I != 0 ? uint32_t(nWords) : 0u;
    if (nWords == 0 && I != 0 && PlacePlainInstances(r, m, I))
        return r.Ok() || Fail(p_rWhy, "truncated model");
    SizeUnset(m.m_aInstances, I);
    SizeUnset(m.m_anInstanceWords, size_t(I) * size_t(nWords));
    size_t nInstancesSet = 0;
    size_t nWordsSet = 0;
    const SDefaultsPastSet<SInsModel::Table<SInsInstance>> InstanceDefaults{m.m_aInstances, nInstancesSet};
    const SDefaultsPastSet<SInsModel::Table<uint32_t>> WordDefaults{m.m_anInstanceWords, nWordsSet};
    while (nInstancesSet < I)
    {
        const size_t nPlain =
            ReadPlainInstances(r, m.m_aInstances.data(), nInstancesSet, I, m.m_anInstanceWords.data(), size_t(nWords));
        nInstancesSet += nPlain;
        nWordsSet = nInstancesSet * size_t(nWords);
        if (nInstancesSet == I)
            break;
        // An instance with a polyline, or one cut short.
        const size_t k = nInstancesSet;
        SInsInstance& in = m.m_aInstances[k];
        in = SInsInstance();
        ++nInstancesSet;
        in.m_nUnused = r.U32();
        const uint32_t nPoints = r.U32();
        if (nPoints != 0)
        {
            if (nPoints > kInsMaxPolylinePoints || !r.CanRead(nPoints, 16))
                return Fail(p_rWhy, "instance polyline past the end of the file");
            const SInsRun Points{uint32_t(AppendUnset(m.m_aInstancePoints, nPoints)), nPoints};
            m.MakeInstanceRuns(k).m_Points = Points;
            r.Floats(m.m_aInstancePoints[Points.m_nFirst].data(), size_t(nPoints) * 4);
            in.m_nLooped = r.U32();
        }
        if (!r.Ok())
            return Fail(p_rWhy, "instance polyline past the end of the file");
        r.Floats(in.m_afPosition, 3);
        r.Floats(in.m_afOrientation, 4);
        r.Floats(in.m_afScale, 3);
        in.m_nId = r.U32();
        if (!r.WordsInto(m.m_anInstanceWords.data() + k * size_t(nWords), size_t(nWords)))
            return Fail(p_rWhy, "instance words past the end of the file");
        nWordsSet += size_t(nWords);
    }
    return r.Ok() || Fail(p_rWhy, "truncated model");
}

void WriteModel(CModelByteWriter& w, const SInsModel& m)
{
    w.U32(uint32_t(m.m_aNodes.size() + 1));
    w.U32(uint32_t(m.m_aAnimations.size()));
    w.U32(m.m_nValue1);
    w.U32(m.m_nVertexCountCopy);
    for (const auto& a : m.m_aAnimations)
    {
        w.I32(a[0]);
        w.I32(a[1]);
    }
    w.U32(m.m_nFirstNode);
    w.U32(m.m_nValue2);
    for (int i = 0; i < 7; ++i)
    {
        w.U32(uint32_t(m.m_aLists[size_t(i)].size()));
        if (i == 5)
            w.U32(m.m_nList6Extra);
        w.Words(m.m_aLists[size_t(i)]);
    }
    for (const SInsNode& n : m.m_aNodes)
        WriteNode(w, m, n);
    for (size_t i = 0; i < m.OptimisationEntryCount(); ++i)
    {
        const SInsOptimisationEntry e = i < m.m_aOptimisation.size() ? m.m_aOptimisation[i] : SInsOptimisationEntry();
        w.U32(e.m_nNode);
        w.I32(e.m_nCount);
        if (e.m_nCount > 0)
            w.Words(m.GetOptimisationWords(e));
    }
    w.U32(uint32_t(m.m_afPositions.size() / 3));
    for (const SInsModel::Table<float>* p : {&m.m_afPositions, &m.m_afNormals, &m.m_afThirds})
        for (float f : *p)
            w.F32(f);
    uint32_t X = 0;
    for (const SInsFace& f : m.m_aFaces)
        X += uint32_t(m.GetFaceIndices(f).size());
    w.U32(uint32_t(m.m_aFaces.size()));
    w.U32(X);
    for (const SInsFace& f : m.m_aFaces)
    {
        const std::span<const uint32_t> an = m.GetFaceIndices(f);
        w.U32(f.m_nFirstValue);
        w.U32(f.m_nUnused);
        w.U32(uint32_t(an.size()));
        w.Words(an);
    }
    uint32_t anHeader[4] = {m.m_anGeometryHeader[0], m.m_anGeometryHeader[1], m.m_anGeometryHeader[2],
                            m.m_anGeometryHeader[3]};
    anHeader[0] = uint32_t(m.m_aRecords.size());
    for (uint32_t h : anHeader)
        w.U32(h);
    for (const SInsRecord& rec : m.m_aRecords)
    {
        const std::span<const SInsRecordEntry> aEntries = m.GetRecordEntries(rec);
        w.I32(rec.m_nTexture);
        w.U32(rec.m_nA);
        w.U32(rec.m_nB);
        w.U32(uint32_t(aEntries.size()));
        for (const auto& e : aEntries)
            w.Bytes(e.data(), e.size());
    }
    w.U32(uint32_t(m.m_aInstances.size()));
    const uint64_t nWords = m.InstanceWordCount();
    for (size_t k = 0; k < m.m_aInstances.size(); ++k)
    {
        const SInsInstance& in = m.m_aInstances[k];
        w.U32(in.m_nUnused);
        const std::span<const std::array<float, 4>> aPoints = m.GetInstancePoints(k);
        w.U32(uint32_t(aPoints.size()));
        if (!aPoints.empty())
        {
            for (const auto& a : aPoints)
                for (float f : a)
                    w.F32(f);
            w.U32(in.m_nLooped);
        }
        for (float f : in.m_afPosition)
            w.F32(f);
        for (float f : in.m_afOrientation)
            w.F32(f);
        for (float f : in.m_afScale)
            w.F32(f);
        w.U32(in.m_nId);
        const std::span<const uint32_t> an = m.GetInstanceWords(k);
        for (uint64_t i = 0; i < nWords; ++i)
            w.U32(i < an.size() ? an[size_t(i)] : 0u);
    }
}
} // namespace

int32_t GetFormatComponentSize(uint32_t p_nFormat)
{
    switch (p_nFormat)
    {
    case 2:
        return 8;
    case 4:
    case 7:
        return 2;
    case 5:
    case 8:
    case 9:
        return 1;
    case 1:
    case 3:
    case 6:
        return 4;
    default:
        return 0;
    }
}

bool ReadMeshBlockFile(std::span<const uint8_t> p_aBytes, SMeshBlockFile& p_rOut, std::string& p_rWhy)
{
    CModelByteReader r(p_aBytes);
    p_rOut = SMeshBlockFile();
    p_rOut.m_nHeader = r.U32();
    const uint32_t nDataSize = r.U32();
    const uint32_t C = r.U32();
    if (!r.Ok())
        return Fail(p_rWhy, "truncated header");
    if (uint64_t(nDataSize) > uint64_t(r.Left()) + 4)
        return Fail(p_rWhy, "data size %llu past the end of the file", nDataSize);
    if (uint64_t(C) * 4 + 4 > nDataSize)
        return Fail(p_rWhy, "BUFFER OVERFLOW : %llu blocks in %llu bytes", C, nDataSize);
    uint64_t nRoom = uint64_t(nDataSize) - 4 * uint64_t(C) - 4;
    // Both tables sized once: the room is within the bytes the file has, and
    // so is the count (4 bytes a block).
    p_rOut.m_anEnds.reserve(C);
    p_rOut.m_abBytes.reserve(size_t(std::min<uint64_t>(nRoom, r.Left())));
    for (uint32_t k = 0; k < C; ++k)
    {
        const uint32_t L = r.U32();
        if (!r.Ok() || L > nRoom || L > r.Left())
            return Fail(p_rWhy, "BUFFER OVERFLOW : block of %llu bytes, %llu left", L, nRoom);
        nRoom -= L;
        // (Its bytes are there: appended as a copy of them.)
        const uint8_t* p = r.Peek(L);
        p_rOut.m_abBytes.insert(p_rOut.m_abBytes.end(), p, p + L);
        p_rOut.m_anEnds.push_back(uint32_t(p_rOut.m_abBytes.size()));
        r.Skip(L);
    }
    return true;
}

std::vector<uint8_t> WriteMeshBlockFile(const SMeshBlockFile& p_rFile)
{
    CModelByteWriter w;
    uint64_t nSize = 4;
    for (size_t k = 0; k < p_rFile.Count(); ++k)
        nSize += 4 + p_rFile.Block(k).size();
    w.U32(p_rFile.m_nHeader);
    w.U32(uint32_t(nSize));
    w.U32(uint32_t(p_rFile.Count()));
    for (size_t k = 0; k < p_rFile.Count(); ++k)
    {
        const std::span<const uint8_t> b = p_rFile.Block(k);
        w.U32(uint32_t(b.size()));
        w.Bytes(b.data(), b.size());
    }
    return w.m_ab;
}

namespace
{
// p_fnMemory(bytes) makes the memory of the models' tables once the header
// is read.
template <typename FnMemory>
bool ReadInsFileInto(std::span<const uint8_t> p_aBytes, SInsFile& p_rOut, std::string& p_rWhy, FnMemory&& p_fnMemory)
{
    CModelByteReader r(p_aBytes);
    p_rOut = SInsFile();
    p_rOut.m_nInstanceTableSize = r.U32();
    const uint32_t M = r.U32();
    if (!r.Ok())
        return Fail(p_rWhy, "truncated header");
    // The world makes its table at this size: no larger than an id's index reaches.
    if (p_rOut.m_nInstanceTableSize > kInsMaxInstanceTable)
        return Fail(p_rWhy, "instance table of %llu entries: an instance id indexes at most 16777216",
                    p_rOut.m_nInstanceTableSize);
    if (!r.CanRead(M, 64))
        return Fail(p_rWhy, "%llu models past the end of the file", M);
    p_rOut.m_pTables = p_fnMemory(p_aBytes.size());
    p_rOut.m_aModels.reserve(M);
    for (uint32_t j = 0; j < M; ++j)
        if (!ReadModel(r, p_rOut.m_aModels.emplace_back(p_rOut.m_pTables), p_rWhy))
        {
            p_rWhy = "model " + std::to_string(j) + ": " + p_rWhy;
            return false;
        }
    const uint32_t K = r.U32();
    if (!r.CanRead(K, 20))
        return Fail(p_rWhy, "%llu camera points past the end of the file", K);
    p_rOut.m_aCameras.resize(K);
    for (SInsCamera& c : p_rOut.m_aCameras)
    {
        for (float& f : c.m_afPosition)
            f = r.F32();
        c.m_nId = r.U32();
        if (!ReadPolyline(r, c.m_oPolyline))
            return Fail(p_rWhy, "camera polyline past the end of the file");
    }
    p_rOut.m_nTrailer = r.U32();
    return r.Ok() || Fail(p_rWhy, "truncated trailer");
}
} // namespace

bool ReadInsFile(std::span<const uint8_t> p_aBytes, SInsFile& p_rOut, std::string& p_rWhy)
{
    // The models' lists and tables in one block, first sized to hold what
    // the file can hold (their records are a little larger than the bytes).
    return ReadInsFileInto(p_aBytes, p_rOut, p_rWhy, [](size_t p_nBytes) {
        return std::make_shared<CInsTableMemory>(p_nBytes + p_nBytes / 2 + 4096);
    });
}

bool ReadInsFile(COwnedBytes&& p_Bytes, SInsFile& p_rOut, std::string& p_rWhy)
{
    // The block holds what is still copied (nodes, faces, indices and the
    // records that are not the file's bytes): about half the file's size
    // when the instances and vertices lie on the bytes; past it the memory
    // takes blocks from the heap.
    return ReadInsFileInto(p_Bytes.Get(), p_rOut, p_rWhy, [&](size_t p_nBytes) {
        return std::make_shared<CInsTableMemory>(p_nBytes / 2 + 4096, std::move(p_Bytes));
    });
}

std::vector<uint8_t> WriteInsFile(const SInsFile& p_rFile)
{
    CModelByteWriter w;
    w.U32(p_rFile.m_nInstanceTableSize);
    w.U32(uint32_t(p_rFile.m_aModels.size()));
    for (const SInsModel& m : p_rFile.m_aModels)
        WriteModel(w, m);
    w.U32(uint32_t(p_rFile.m_aCameras.size()));
    for (const SInsCamera& c : p_rFile.m_aCameras)
    {
        for (float f : c.m_afPosition)
            w.F32(f);
        w.U32(c.m_nId);
        WritePolyline(w, c.m_oPolyline);
    }
    w.U32(p_rFile.m_nTrailer);
    return w.m_ab;
}

bool ReadStaticReferenceFile(std::span<const uint8_t> p_aBytes, int32_t p_nCellCount, SStaticReferences& p_rOut,
                             std::string& p_rWhy)
{
    CModelByteReader r(p_aBytes);
    const size_t nCells = size_t(p_nCellCount > 0 ? p_nCellCount : 0);
    p_rOut = SStaticReferences();
    // Both tables sized once, as far as the bytes reach (4 a count, 4 a
    // reference): a cell count larger than the file makes no large table.
    p_rOut.m_anEnds.reserve(std::min(nCells, r.Left() / 4 + 1));
    p_rOut.m_anReferences.reserve(r.Left() / 4 - std::min(nCells, r.Left() / 4));
    for (size_t k = 0; k < nCells; ++k)
    {
        const uint32_t n = r.U32();
        if (!r.Ok() || !r.AppendWords(n, p_rOut.m_anReferences))
            return Fail(p_rWhy, "BUFFER OVERFLOW : cell run of %llu references past the end of the file", n);
        p_rOut.m_anEnds.push_back(uint32_t(p_rOut.m_anReferences.size()));
    }
    return true;
}

bool ReadStaticReferenceFile(std::span<const uint8_t> p_aBytes, int32_t p_nCellCount,
                             std::vector<std::vector<uint32_t>>& p_rOut, std::string& p_rWhy)
{
    SStaticReferences Cells;
    const bool bRead = ReadStaticReferenceFile(p_aBytes, p_nCellCount, Cells, p_rWhy);
    p_rOut = Cells.Cells();
    return bRead;
}

std::vector<uint8_t> WriteStaticReferenceFile(const SStaticReferences& p_rCells)
{
    CModelByteWriter w;
    for (size_t k = 0; k < p_rCells.Count(); ++k)
    {
        const std::span<const uint32_t> c = p_rCells.Cell(k);
        w.U32(uint32_t(c.size()));
        w.Words(c);
    }
    return w.m_ab;
}

std::vector<uint8_t> WriteStaticReferenceFile(const std::vector<std::vector<uint32_t>>& p_aCells)
{
    return WriteStaticReferenceFile(SStaticReferences(p_aCells));
}

std::vector<uint8_t> WriteHsmFile(const SHsmFile& p_rFile)
{
    CModelByteWriter w;
    w.U32(kHsmTagFile);
    w.U32(0);
    w.U32(p_rFile.m_nCount);
    w.U32(0);
    for (const SHsmBlock& b : p_rFile.m_aBlocks)
    {
        CModelByteWriter c;
        if (b.m_nTag == kHsmTagModel)
        {
            c.U32(b.m_nVertexCount);
            c.U32(b.m_nVertexStreamCount);
            c.U32(b.m_nIndexCount);
            c.U32(uint32_t(b.m_aStreams.size()) - b.m_nVertexStreamCount);
            c.U32(uint32_t(b.m_aBatches.size()));
            c.U32(b.m_nListCapacity);
            for (const SHsmStream& s : b.m_aStreams)
            {
                c.U32(s.m_nTag);
                c.U32(uint32_t(16 + s.m_abData.size()));
                c.U32(s.m_nCode);
                c.U32(s.m_nFlags);
                c.U32(s.m_nFormat);
                c.U32(s.m_nComponents);
                c.Bytes(s.m_abData.data(), s.m_abData.size());
            }
            for (const SHsmBatch& t : b.m_aBatches)
            {
                c.U32(t.m_anUnused[0]);
                c.U32(t.m_anUnused[1]);
                for (int i = 0; i < 6; ++i)
                    c.U32(t.m_anValues[i]);
                c.U32(uint32_t(t.m_anList.size()));
                c.Words(t.m_anList);
            }
        }
        // The block size counts its head and object id with the content
        // (skippers drop size - 16 bytes after an 8-byte head).
        w.U32(b.m_nTag);
        w.U32(uint32_t(c.m_ab.size() + 16));
        w.U32(b.m_nObjectId);
        w.Bytes(c.m_ab.data(), c.m_ab.size());
    }
    w.U32(kHsmTagEnd);
    w.U32(16);
    return w.m_ab;
}

std::string HsmTagText(uint32_t p_nTag)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(p_nTag >> (8 * i));
    return s;
}
