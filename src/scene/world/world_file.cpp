// World files (".gel", ".vis") hold the world's frame: y up, in engine units;
// a face's plane faces the side it is solid from, its corners wound as the
// level tool's polygons (counter-clockwise seen from the front).
#include "scene/world/world_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/kept_blocks.h"
#include "platform/zun_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QELBRIN_WORLD_FILE_AVX2 1
#endif

namespace
{

// A short wait of a thread that spins on another's progress.
void Pause()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Bytes of a file read into place, chunk by chunk, while a reader goes
// through them: the reader reads each chunk it reaches itself (while it is
// in its cache), and a thread of their own reads chunks from the back, so
// that the reader finds the later ones there. The two meet once: only there
// can the reader wait for a chunk the other thread is reading (so a thread
// slow to run, or to start, never holds it up for long).
class CArrivingBytes
{
  public:
    // p_nSize bytes at p_nAt in the file, into p_pDest.
    CArrivingBytes(const CZunFile& p_rFile, uint64_t p_nAt, uint8_t* p_pDest, size_t p_nSize)
        : m_rFile(p_rFile), m_nAt(p_nAt), m_pDest(p_pDest), m_nSize(p_nSize),
          m_nChunks(static_cast<uint32_t>((p_nSize + kChunkBytes - 1) / kChunkBytes)),
          m_anState(new std::atomic<uint8_t>[m_nChunks]())
    {
    }
    // Takes the first chunk nobody has taken (the last, p_bFromBack) and
    // reads it; false when all are taken.
    bool ReadNextChunk(bool p_bFromBack = false)
    {
        // The chunks not taken: from the low half's up to the high half's.
        uint64_t nUntaken = m_nUntaken.load(std::memory_order_relaxed);
        uint32_t nChunk = 0;
        for (;;)
        {
            const uint32_t nFront = static_cast<uint32_t>(nUntaken);
            const uint32_t nBack = static_cast<uint32_t>(nUntaken >> 32);
            if (nFront >= nBack)
                return false;
            nChunk = p_bFromBack ? nBack - 1 : nFront;
            const uint64_t nLeft =
                p_bFromBack ? (uint64_t(nBack - 1) << 32 | nFront) : (uint64_t(nBack) << 32 | (nFront + 1));
            if (m_nUntaken.compare_exchange_weak(nUntaken, nLeft, std::memory_order_relaxed))
                break;
        }
        const size_t nFrom = size_t(nChunk) * kChunkBytes;
        const size_t nWant = std::min(kChunkBytes, m_nSize - nFrom);
        const size_t n = m_rFile.ReadBytesAt(m_pDest + nFrom, nWant, m_nAt + nFrom);
        m_anState[nChunk].store(n == nWant ? kWhole : kShort, std::memory_order_release);
        return true;
    }
    // Whether every chunk was read whole (once all are taken and read).
    bool AllWhole() const
    {
        for (uint32_t i = 0; i < m_nChunks; ++i)
            if (m_anState[i].load(std::memory_order_acquire) != kWhole)
                return false;
        return true;
    }
    // For a reader whose bytes from where it starts up to p_rnReady are
    // known to be read whole (its own count, moved on here): waits until
    // they are up to p_nBytes; where they now are (short of p_nBytes only
    // when a chunk came short: the bytes end before it).
    size_t WaitFor(size_t& p_rnReady, size_t p_nBytes)
    {
        for (uint32_t nSpins = 0; p_rnReady < std::min(p_nBytes, m_nSize);)
        {
            const uint32_t nChunk = static_cast<uint32_t>(p_rnReady / kChunkBytes);
            const uint8_t nState = m_anState[nChunk].load(std::memory_order_acquire);
            if (nState == kWhole)
                p_rnReady = std::min(m_nSize, (size_t(nChunk) + 1) * kChunkBytes);
            else if (nState == kShort)
                break;
            else if (Untaken(nChunk))
                ReadNextChunk(); // nobody has taken it yet (the first not taken is at or before it)
            else
                ++nSpins < 256 ? Pause() : std::this_thread::yield(); // a read under way
        }
        return p_rnReady;
    }

  private:
    // Small enough for the reader to start soon, large enough for few calls.
    static constexpr size_t kChunkBytes = size_t(256) << 10;
    static constexpr uint8_t kWhole = 1, kShort = 2;
    const CZunFile& m_rFile;
    const uint64_t m_nAt;
    uint8_t* const m_pDest;
    const size_t m_nSize;
    const uint32_t m_nChunks;
    const std::unique_ptr<std::atomic<uint8_t>[]> m_anState; // 0 while not read
    bool Untaken(uint32_t p_nChunk) const
    {
        const uint64_t n = m_nUntaken.load(std::memory_order_relaxed);
        return static_cast<uint32_t>(n) <= p_nChunk && p_nChunk < static_cast<uint32_t>(n >> 32);
    }

    std::atomic<uint64_t> m_nUntaken{uint64_t(m_nChunks) << 32};
};

class CByteReader
{
  public:
    explicit CByteReader(std::span<const uint8_t> p_aBytes)
        : m_pBytes(p_aBytes.data()), m_nSize(p_aBytes.size()), m_nArrived(p_aBytes.size())
    {
    }
    // Bytes still arriving: each read waits for its bytes, and where they
    // stop arriving the bytes end.
    CByteReader(std::span<const uint8_t> p_aBytes, CArrivingBytes& p_rArriving)
        : m_pBytes(p_aBytes.data()), m_nSize(p_aBytes.size()), m_nArrived(0), m_pArriving(&p_rArriving)
    {
    }
    // A reader of its own for the bytes from p_nFrom to p_nTo past Here()
    // (p_nTo at most Left()), waiting for them as this one would.
    CByteReader Part(size_t p_nFrom, size_t p_nTo) const
    {
        CByteReader Part(std::span<const uint8_t>(m_pBytes + m_nPos + p_nFrom, p_nTo - p_nFrom));
        Part.m_bOk = m_bOk;
        if (m_pArriving != nullptr)
        {
            Part.m_pArriving = m_pArriving;
            Part.m_nBase = m_nBase + m_nPos + p_nFrom;
            Part.m_nReadyTo = std::max(m_nReadyTo, Part.m_nBase);
            Part.m_nArrived = std::min(Part.m_nReadyTo - Part.m_nBase, Part.m_nSize);
        }
        return Part;
    }

    bool Ok() const { return m_bOk; }
    size_t Left() const { return m_nSize - m_nPos; }
    // The bytes that can be read from Here() now (Left() unless they are
    // still arriving).
    size_t Ready() const { return m_nArrived - std::min(m_nPos, m_nArrived); }
    // Waits until the next p_nBytes can be read (or all there are, when
    // fewer are left); the bytes end early where they stop arriving.
    void Await(size_t p_nBytes)
    {
        if (p_nBytes > Ready() && m_pArriving != nullptr)
            AwaitArrival(p_nBytes);
    }
    // Whether count records of the given size can still be read.
    bool CanRead(uint64_t p_nCount, uint64_t p_nSize) const
    {
        return m_bOk && p_nCount <= Left() / (p_nSize ? p_nSize : 1);
    }

    uint32_t U32()
    {
        uint8_t ab[4];
        if (!Take(ab, 4))
            return 0;
        return uint32_t(ab[0]) | uint32_t(ab[1]) << 8 | uint32_t(ab[2]) << 16 | uint32_t(ab[3]) << 24;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int16_t I16()
    {
        uint8_t ab[2];
        if (!Take(ab, 2))
            return 0;
        return static_cast<int16_t>(uint16_t(ab[0]) | uint16_t(ab[1]) << 8);
    }
    float F32()
    {
        uint32_t n = U32();
        float f;
        std::memcpy(&f, &n, 4);
        return f;
    }
    // Runs of little-endian words and records stored as they sit in memory:
    // one copy on a little-endian machine, word by word elsewhere.
    bool I32s(int32_t* p_pOut, size_t p_nCount)
    {
        if constexpr (std::endian::native == std::endian::little)
            return Take(reinterpret_cast<uint8_t*>(p_pOut), 4 * p_nCount);
        for (size_t i = 0; i < p_nCount; ++i)
            p_pOut[i] = I32();
        return m_bOk;
    }
    // The unread bytes, for a reader that takes a whole record at once.
    const uint8_t* Here() const { return m_pBytes + m_nPos; }
    // Moves past bytes without reading them.
    bool Skip(uint64_t p_nBytes)
    {
        if (!m_bOk || Left() < p_nBytes)
            return m_bOk = false;
        m_nPos += static_cast<size_t>(p_nBytes);
        return true;
    }
    bool Take(uint8_t* p_pOut, size_t p_nBytes)
    {
        Await(p_nBytes);
        if (!m_bOk || Left() < p_nBytes)
        {
            m_bOk = false;
            if (p_nBytes > 0)
                std::memset(p_pOut, 0, p_nBytes);
            return false;
        }
        if (p_nBytes == 0) // an empty run's buffer may be null
            return true;
        std::memcpy(p_pOut, m_pBytes + m_nPos, p_nBytes);
        m_nPos += p_nBytes;
        return true;
    }

  private:
    [[gnu::noinline]] void AwaitArrival(size_t p_nBytes)
    {
        const size_t nWant = m_nPos + std::min(p_nBytes, Left());
        m_nArrived = std::min(m_pArriving->WaitFor(m_nReadyTo, m_nBase + nWant) - m_nBase, m_nSize);
        if (m_nArrived < nWant) // the rest never came: the bytes end here
            m_nSize = std::max(m_nArrived, m_nPos);
    }

    const uint8_t* m_pBytes;
    size_t m_nSize;
    size_t m_nPos = 0;
    // Bytes from the front that can be read.
    size_t m_nArrived;
    CArrivingBytes* m_pArriving = nullptr;
    // Where the bytes start among those arriving, and up to where those
    // from there are known to be there.
    size_t m_nBase = 0;
    size_t m_nReadyTo = 0;
    bool m_bOk = true;
};

class CByteWriter
{
  public:
    void U32(uint32_t p_n)
    {
        for (int i = 0; i < 4; ++i)
            m_aBytes.push_back(static_cast<uint8_t>(p_n >> (8 * i)));
    }
    void I32(int32_t p_n) { U32(static_cast<uint32_t>(p_n)); }
    void I16(int16_t p_n)
    {
        uint16_t n = static_cast<uint16_t>(p_n);
        m_aBytes.push_back(static_cast<uint8_t>(n));
        m_aBytes.push_back(static_cast<uint8_t>(n >> 8));
    }
    void F32(float p_f)
    {
        uint32_t n;
        std::memcpy(&n, &p_f, 4);
        U32(n);
    }
    std::vector<uint8_t> m_aBytes;
};

static_assert(sizeof(STreeNode) == 16 && offsetof(STreeNode, m_nPlacementCell) == 2 &&
              offsetof(STreeNode, m_fOffset) == 4 && offsetof(STreeNode, m_anChild) == 8);
static_assert(sizeof(SWorldFileVertex) == 16 && offsetof(SWorldFileVertex, m_abColour) == 12);
constexpr bool kStoredAsInMemory = std::endian::native == std::endian::little;

void ReadNode(CByteReader& r, STreeNode& n)
{
    n.m_nAxis = r.I16();
    n.m_nPlacementCell = r.I16();
    n.m_fOffset = r.F32();
    n.m_anChild[0] = r.I32();
    n.m_anChild[1] = r.I32();
}

void WriteNode(CByteWriter& w, const STreeNode& n)
{
    w.I16(n.m_nAxis);
    w.I16(n.m_nPlacementCell);
    w.F32(n.m_fOffset);
    w.I32(n.m_anChild[0]);
    w.I32(n.m_anChild[1]);
}

const uint64_t kNodeBytes = 16;
const uint64_t kCellMinBytes = 4 + 24 + 24 + 4;
const uint64_t kFaceMinBytes = 4 + 4 + 16;

void ReadNodes(CByteReader& r, STreeNode* p_pNodes, size_t p_nCount)
{
    if constexpr (kStoredAsInMemory)
        r.Take(reinterpret_cast<uint8_t*>(p_pNodes), p_nCount * sizeof(STreeNode));
    else
        for (size_t i = 0; i < p_nCount; ++i)
            ReadNode(r, p_pNodes[i]);
}

// How far the cells' two tables are filled. Both are sized before the
// cells are read for every entry the bytes left could hold, and the runs are
// written in place from the front.
struct SCellFill
{
    size_t m_nCellFaces = 0;
    size_t m_nLinkNodes = 0;
    // How far a walk over some of the cells may fill them (another fills
    // the rest at once): no run of its own goes, nor spills, past them.
    // Without a limit a table grows when it must.
    size_t m_nFaceLimit = SIZE_MAX;
    size_t m_nNodeLimit = SIZE_MAX;
};

// Puts a run of records read from the file after the filled runs of its
// table; the table grows only past the size it was given ahead, and never
// past p_nLimit.
template <typename T, typename A, typename FnRead>
bool AppendRun(std::vector<T, A>& p_aTable, size_t& p_rFilled, size_t p_nLimit, uint32_t p_nCount, uint32_t& p_rFirst,
               FnRead p_fnRead)
{
    const size_t nAt = p_rFilled;
    if (nAt + p_nCount > UINT32_MAX || nAt + p_nCount > p_nLimit)
        return false;
    p_rFirst = static_cast<uint32_t>(nAt);
    if (nAt + p_nCount > p_aTable.size())
        p_aTable.resize(nAt + p_nCount);
    p_rFilled = nAt + p_nCount;
    return p_fnRead(p_aTable.data() + nAt, p_nCount);
}

bool ReadCell(CByteReader& r, SWorldGeometryFile& p_rFile, SCellFill& p_rFill, SWorldFileCell& c)
{
    uint32_t m = r.U32();
    if (!r.CanRead(m, 4))
        return false;
    c.m_nFaceCount = m;
    if (!AppendRun(p_rFile.m_anCellFaces, p_rFill.m_nCellFaces, p_rFill.m_nFaceLimit, m, c.m_nFirstFace,
                   [&](int32_t* p, size_t n) { return r.I32s(p, n); }))
        return false;
    uint8_t ab[48];
    r.Take(ab, 48);
    if constexpr (kStoredAsInMemory)
    {
        std::memcpy(c.m_afBounds, ab, 24);
        std::memcpy(c.m_anLinks, ab + 24, 24);
    }
    else
        for (int k = 0; k < 6; ++k)
        {
            uint32_t nB = 0, nL = 0;
            for (int i = 0; i < 4; ++i)
            {
                nB |= uint32_t(ab[4 * k + i]) << (8 * i);
                nL |= uint32_t(ab[24 + 4 * k + i]) << (8 * i);
            }
            std::memcpy(&c.m_afBounds[k], &nB, 4);
            c.m_anLinks[k] = static_cast<int32_t>(nL);
        }
    uint32_t k = r.U32();
    if (!r.CanRead(k, kNodeBytes))
        return false;
    c.m_nLinkNodeCount = k;
    if (!AppendRun(p_rFile.m_aLinkNodes, p_rFill.m_nLinkNodes, p_rFill.m_nNodeLimit, k, c.m_nFirstLinkNode,
                   [&](STreeNode* p, size_t n) {
            ReadNodes(r, p, n);
            return r.Ok();
        }))
        return false;
    return r.Ok();
}

void WriteCell(CByteWriter& w, const SWorldGeometryFile& p_rFile, const SWorldFileCell& c)
{
    const std::span<const int32_t> anFaces = p_rFile.GetCellFaces(c);
    const std::span<const STreeNode> aNodes = p_rFile.GetLinkNodes(c);
    w.U32(static_cast<uint32_t>(anFaces.size()));
    for (int32_t n : anFaces)
        w.I32(n);
    for (float f : c.m_afBounds)
        w.F32(f);
    for (int32_t n : c.m_anLinks)
        w.I32(n);
    w.U32(static_cast<uint32_t>(aNodes.size()));
    for (const auto& n : aNodes)
        WriteNode(w, n);
}

template <typename T, typename A>
std::span<T> Run(std::vector<T, A>& p_aTable, uint32_t p_nFirst, uint32_t p_nCount)
{
    if (uint64_t(p_nFirst) + p_nCount > p_aTable.size())
        return {};
    return std::span<T>(p_aTable.data() + p_nFirst, p_nCount);
}

template <typename T, typename A>
std::span<const T> Run(const std::vector<T, A>& p_aTable, uint32_t p_nFirst, uint32_t p_nCount)
{
    if (uint64_t(p_nFirst) + p_nCount > p_aTable.size())
        return {};
    return std::span<const T>(p_aTable.data() + p_nFirst, p_nCount);
}

template <typename T, typename A>
void AppendCopy(std::vector<T, A>& p_aTable, const std::vector<T>& p_aRun, uint32_t& p_rFirst, uint32_t& p_rCount)
{
    p_rFirst = static_cast<uint32_t>(p_aTable.size());
    p_rCount = static_cast<uint32_t>(p_aRun.size());
    p_aTable.insert(p_aTable.end(), p_aRun.begin(), p_aRun.end());
}

bool Fail(std::string& p_rWhy, const std::string& p_sText)
{
    p_rWhy = p_sText;
    return false;
}

bool FiniteIn(float p_f, float p_fLimit) { return std::isfinite(p_f) && std::fabs(p_f) <= p_fLimit; }

// Marks of the tree walks of one file's checks: a node is reached in this
// walk when its mark is the walk's stamp.
struct STreeMarks
{
    std::vector<uint32_t> m_anMark;
    uint32_t m_nStamp = 0;
};

// The nodes reachable from the start, each checked once. Children always come
// after their parent (relative to the start), so no walk can loop, and a walk
// in index order meets every parent before its children. Leaves name
// collision cells below p_nCells.
bool CheckTree(std::span<const STreeNode> p_aNodes, size_t p_nFirst, int32_t p_nCells, int32_t p_nPlacement,
               bool p_bWorldTree, STreeMarks& p_rMarks, std::string& p_rWhy, const char* p_szWhat)
{
    if (p_nFirst >= p_aNodes.size())
        return Fail(p_rWhy, std::string(p_szWhat) + ": tree start out of range");
    const size_t nCount = p_aNodes.size() - p_nFirst;
    if (p_rMarks.m_anMark.size() < nCount)
        p_rMarks.m_anMark.resize(nCount, 0u);
    if (++p_rMarks.m_nStamp == 0)
    {
        std::fill(p_rMarks.m_anMark.begin(), p_rMarks.m_anMark.end(), 0u);
        p_rMarks.m_nStamp = 1;
    }
    const uint32_t nStamp = p_rMarks.m_nStamp;
    uint32_t* anMark = p_rMarks.m_anMark.data();
    const STreeNode* aNodes = p_aNodes.data() + p_nFirst;
    const char* szFault = nullptr;
    anMark[0] = nStamp;
    size_t nLast = 0; // the highest node reached so far
    for (size_t nRel = 0; nRel <= nLast; ++nRel)
    {
        if (anMark[nRel] != nStamp)
            continue;
        const STreeNode& n = aNodes[nRel];
        if (n.m_nAxis < 0 || n.m_nAxis > 2)
            szFault = ": axis out of range";
        else if (!FiniteIn(n.m_fOffset, kWorldMaxBound))
            szFault = ": offset not finite";
        else if (p_bWorldTree && (n.m_nPlacementCell < -1 || n.m_nPlacementCell >= p_nPlacement))
            szFault = ": placement cell out of range";
        for (int k = 0; k < 2 && szFault == nullptr; ++k)
        {
            const int32_t c = n.m_anChild[k];
            if (c >= 0)
            {
                if (static_cast<size_t>(c) <= nRel || static_cast<size_t>(c) >= nCount)
                    szFault = ": child node out of range";
                else
                {
                    anMark[c] = nStamp;
                    nLast = std::max(nLast, static_cast<size_t>(c));
                }
            }
            else if (c == kWorldLinkNone || -1 - c >= p_nCells)
                szFault = ": collision cell out of range";
        }
        if (szFault != nullptr)
            return Fail(p_rWhy, std::string(p_szWhat) + szFault);
    }
    return true;
}

// Non-zero when node p_rNode, at p_nRel in a span of p_nLen nodes, fails the
// checks of CheckTree: its axis, its offset (NaN and infinities too), or a
// child that is neither a node after it inside the span nor a cell. A node
// child c is sound when nRel < c < nLen, a cell child when c >= the lowest
// cell; a negative c fails the first test (it wraps). Without branches:
// leaves and inner nodes alternate unpredictably.
inline uint32_t NodeFault(const STreeNode& p_rNode, int64_t p_nRel, int64_t p_nLen, int64_t p_nLowestCell)
{
    uint32_t nBad = static_cast<uint32_t>(static_cast<uint16_t>(p_rNode.m_nAxis) > 2);
    nBad |= static_cast<uint32_t>(!(std::fabs(p_rNode.m_fOffset) <= kWorldMaxBound));
    const uint64_t nAbove = static_cast<uint64_t>(p_nLen - p_nRel - 1);
    for (int32_t c : p_rNode.m_anChild)
    {
        const int64_t c64 = c;
        const uint32_t nNodeBad = static_cast<uint32_t>(static_cast<uint64_t>(c64 - p_nRel - 1) >= nAbove);
        nBad |= static_cast<uint32_t>(c64 < p_nLowestCell) | (static_cast<uint32_t>(c64 >= 0) & nNodeBad);
    }
    return nBad;
}

// Whether every node of a span passes the checks of CheckTree for a tree that
// starts at the span's first node and keeps every child inside the span.
// When it does, every walk from that start stays in the span and meets only
// sound nodes, so CheckTree from there accepts; when it does not, the walk
// itself says whether a reached node is at fault.
bool SpanPlainlySound(const STreeNode* p_pNodes, size_t p_nLen, int32_t p_nCells, int32_t p_nPlacement,
                      bool p_bWorldTree)
{
    const int64_t nLen = static_cast<int64_t>(p_nLen);
    const int64_t nLowestCell = -int64_t(p_nCells); // -1 - c < cells, and never kWorldLinkNone
    // Without branches: leaves and inner nodes alternate unpredictably.
    uint32_t nBad = 0;
    for (int64_t nRel = 0; nRel < nLen; ++nRel)
    {
        const STreeNode& n = p_pNodes[nRel];
        nBad |= NodeFault(n, nRel, nLen, nLowestCell);
        if (p_bWorldTree)
            nBad |= static_cast<uint32_t>(n.m_nPlacementCell < -1) | static_cast<uint32_t>(n.m_nPlacementCell >= p_nPlacement);
    }
    return nBad == 0;
}

// The usual layout, which the builder writes: the trees one after another
// in the order of the links that name them (p_anStart, with the end of the
// run for a link that names no tree), each from its start up to the next.
// Checked in one pass over the nodes from the first start, the tree of a
// node moving on where the next one starts; false when the starts are not in
// that order or a node fails.
bool LinkTreesInOrderSound(const STreeNode* p_pNodes, int64_t p_nSize, const int32_t (&p_anLinks)[6],
                           int64_t p_nLowestCell, const int64_t (&p_anStart)[7])
{
    // The tree starts in link order, then the end of the run.
    int64_t anTree[8];
    int n = 0;
    for (int i = 0; i < 6; ++i)
    {
        anTree[n] = p_anStart[i];
        n += static_cast<int>(p_anLinks[i] >= 0);
    }
    for (int i = n; i < 8; ++i)
        anTree[i] = p_nSize;
    uint32_t nBad = 0;
    for (int i = 1; i < 6; ++i)
        nBad |= static_cast<uint32_t>(i < n) & static_cast<uint32_t>(anTree[i] <= anTree[i - 1]);
    if (nBad != 0)
        return false;
    // The tree of node j: how many later starts it has reached (no chain
    // from one node to the next).
    for (int64_t j = anTree[0]; j < p_nSize; ++j)
    {
        const int t = static_cast<int>(anTree[1] <= j) + static_cast<int>(anTree[2] <= j) +
                      static_cast<int>(anTree[3] <= j) + static_cast<int>(anTree[4] <= j) +
                      static_cast<int>(anTree[5] <= j);
        const int64_t nFirst = anTree[t];
        nBad |= NodeFault(p_pNodes[j], j - nFirst, anTree[t + 1] - nFirst, p_nLowestCell);
    }
    return nBad == 0;
}

// The link trees of one cell checked in one pass when they lie as the
// builder writes them: each from its start up to the next start (or the end
// of the run), children inside their own tree. Nodes before the first start
// are reached by no walk and stay unchecked, as in the walks. False means only
// "not shown this way": the walks then give the answer and the reason.
// Branch-free per link and per node: cells mix the kinds of links and the
// sizes of trees unpredictably.
bool LinkTreesPlainlySound(std::span<const STreeNode> p_aNodes, const int32_t (&p_anLinks)[6], int32_t p_nCells)
{
    const int64_t nSize = static_cast<int64_t>(p_aNodes.size());
    const int64_t nLowestCell = -int64_t(p_nCells);
    // The starts, sorted, with the end of the run for every link that names
    // no tree (a start named twice makes an empty span before the real one).
    int64_t anStart[7];
    uint32_t nBad = 0;
    for (int i = 0; i < 6; ++i)
    {
        const int64_t l = p_anLinks[i];
        const bool bTree = l >= 0;
        nBad |= static_cast<uint32_t>(l >= nSize) |
                (static_cast<uint32_t>(l != kWorldLinkNone) & static_cast<uint32_t>(l < nLowestCell));
        anStart[i] = bTree ? l : nSize;
    }
    if (nBad != 0)
        return false;
    if (LinkTreesInOrderSound(p_aNodes.data(), nSize, p_anLinks, nLowestCell, anStart))
        return true;
    auto fnOrder = [&](int i, int j) {
        const int64_t a = anStart[i], b = anStart[j];
        anStart[i] = std::min(a, b);
        anStart[j] = std::max(a, b);
    };
    fnOrder(0, 5), fnOrder(1, 3), fnOrder(2, 4), fnOrder(1, 2), fnOrder(3, 4), fnOrder(0, 3);
    fnOrder(2, 5), fnOrder(0, 1), fnOrder(2, 3), fnOrder(4, 5), fnOrder(1, 2), fnOrder(3, 4);
    anStart[6] = nSize;
    const STreeNode* aNodes = p_aNodes.data();
    for (int64_t j = anStart[0]; j < nSize; ++j)
    {
        // The span of node j: from the last start at or before it to the
        // next start after it.
        const int k = static_cast<int>(anStart[1] <= j) + static_cast<int>(anStart[2] <= j) +
                      static_cast<int>(anStart[3] <= j) + static_cast<int>(anStart[4] <= j) +
                      static_cast<int>(anStart[5] <= j);
        const int64_t nRel = j - anStart[k];
        const int64_t nLen = anStart[k + 1] - anStart[k];
        nBad |= NodeFault(aNodes[j], nRel, nLen, nLowestCell);
    }
    return nBad == 0;
}

// Every walk of the world tree meets a placement node before it ends. Nodes
// are checked from the last to the first (children come after parents).
// Without branches: leaves, placement nodes and inner nodes alternate
// unpredictably.
bool PlacementCovered(std::span<const STreeNode> p_aTree)
{
    const size_t nSize = p_aTree.size();
    std::vector<uint8_t> abCovered(nSize, 0);
    uint8_t* ab = abCovered.data();
    for (size_t i = nSize; i-- > 0;)
    {
        const STreeNode& n = p_aTree[i];
        uint32_t nCovered = 1;
        for (int32_t c : n.m_anChild)
        {
            // A node after this one, or else slot i (not set yet, so 0).
            const size_t nChild = static_cast<size_t>(c) - i - 1 < nSize - i - 1 ? static_cast<size_t>(c) : i;
            nCovered &= ab[nChild];
        }
        ab[i] = static_cast<uint8_t>(nCovered | static_cast<uint32_t>(n.m_nPlacementCell >= 0));
    }
    return ab[0] != 0;
}

bool CheckCell(const SWorldGeometryFile& p_rFile, const SWorldFileCell& c, int32_t p_nFaces, int32_t p_nCells,
               STreeMarks& p_rMarks, std::string& p_rWhy, const char* p_szWhat)
{
    if (uint64_t(c.m_nFirstFace) + c.m_nFaceCount > p_rFile.m_anCellFaces.size() ||
        uint64_t(c.m_nFirstLinkNode) + c.m_nLinkNodeCount > p_rFile.m_aLinkNodes.size())
        return Fail(p_rWhy, std::string(p_szWhat) + ": face list or link nodes outside their table");
    for (int32_t f : p_rFile.GetCellFaces(c))
        if (f < 0 || f >= p_nFaces)
            return Fail(p_rWhy, std::string(p_szWhat) + ": face index out of range");
    for (int a = 0; a < 3; ++a)
    {
        float lo = c.m_afBounds[2 * a], hi = c.m_afBounds[2 * a + 1];
        if (!FiniteIn(lo, kWorldMaxBound) || !FiniteIn(hi, kWorldMaxBound) || lo > hi)
            return Fail(p_rWhy, std::string(p_szWhat) + ": bounds not finite or inverted");
    }
    const std::span<const STreeNode> aNodes = p_rFile.GetLinkNodes(c);
    if (LinkTreesPlainlySound(aNodes, c.m_anLinks, p_nCells))
        return true;
    for (int32_t l : c.m_anLinks)
    {
        if (l == kWorldLinkNone)
            continue;
        if (l < 0 ? -1 - l >= p_nCells : static_cast<size_t>(l) >= aNodes.size())
            return Fail(p_rWhy, std::string(p_szWhat) + ": neighbour link out of range");
        if (l >= 0 && !CheckTree(aNodes, static_cast<size_t>(l), p_nCells, 0, false, p_rMarks, p_rWhy, p_szWhat))
            return false;
    }
    return true;
}

// The face checks of CheckWorldGeometry on one face, for a world of the
// given vertex count.
bool FaceSound(const SWorldFileFace& f, const int32_t* p_pnIndices, int32_t p_nVertices)
{
    if (f.m_nIndexCount < 3 || f.m_nIndexCount > uint32_t(kWorldMaxFaceVertices))
        return false;
    bool bBad = false;
    for (uint32_t k = 0; k < f.m_nIndexCount; ++k)
        bBad |= static_cast<uint32_t>(p_pnIndices[k]) >= static_cast<uint32_t>(p_nVertices);
    float fLen2 = 0;
    for (int a = 0; a < 3; ++a)
    {
        bBad |= !(std::fabs(f.m_afPlane[a]) <= 2.0f);
        fLen2 += f.m_afPlane[a] * f.m_afPlane[a];
    }
    return !bBad && fLen2 >= 0.25f && std::fabs(f.m_afPlane[3]) <= 4.0f * kWorldMaxCoordinate;
}

// Whether every value of a table is at least 0 and below p_nLimit. In
// blocks, without branches: one pass at memory speed.
bool AllBelow(const int32_t* p_pn, size_t p_nCount, uint32_t p_nLimit)
{
    uint32_t nBad = 0;
    size_t i = 0;
    for (; i + 8 <= p_nCount; i += 8)
        for (size_t j = 0; j < 8; ++j)
            nBad |= static_cast<uint32_t>(static_cast<uint32_t>(p_pn[i + j]) >= p_nLimit);
    for (; i < p_nCount; ++i)
        nBad |= static_cast<uint32_t>(static_cast<uint32_t>(p_pn[i]) >= p_nLimit);
    return nBad == 0;
}

// Where the link trees of the reader's cells start, one mark per node of
// the link-node table (and one more, for links that name no node): the
// trees of a batch of cells are checked at once (LinkTableSound), while
// their nodes are still in the cache.
constexpr uint8_t kRunStart = 1;  // the first node of a cell's run
constexpr uint8_t kTreeStart = 2; // a node that a link of its cell names (a run start too)
struct SLinkMarks
{
    TWorldTable<uint8_t> m_abMark;
    TWorldTable<uint32_t> m_anEnd; // the end of each node's tree, while checked
    // The node of the link-node table that mark 0 is for (a walk over the
    // later cells marks its nodes from there).
    size_t m_nBase = 0;
    // Cleared, for a table of p_nNodes nodes.
    void Clear(size_t p_nNodes)
    {
        m_abMark.resize(p_nNodes + 1);
        std::fill(m_abMark.begin(), m_abMark.end(), uint8_t(0));
        m_anEnd.resize(p_nNodes);
    }
};

// Marks the run and the tree starts of a cell whose p_nSize link nodes sit
// from p_nFirst in the table (inside the marked size), for its six links as
// stored at p_pLinks; non-zero when a link is neither a node of the run, a
// cell, nor "none". Without branches: cells mix the kinds of links
// unpredictably.
inline uint32_t MarkLinkTrees(SLinkMarks& p_rMarks, size_t p_nFirst, uint32_t p_nSize, const void* p_pLinks,
                              int32_t p_nLowestCell)
{
    // Plain stores, no read back: a tree start may overwrite its run's start
    // (LinkTableSound takes it as both), and the cells are marked in order.
    // The links are loaded first: the byte stores could alias them.
    uint8_t* abMark = p_rMarks.m_abMark.data();
    const size_t nSpare = p_rMarks.m_abMark.size() - 1;
#if defined(__SSE2__)
    if (nSpare <= UINT32_MAX)
    {
        // Links 0-3 and 2-5 in two blocks; the marks' places in 32 bits
        // (every node and the spare fit).
        const uint8_t* pLinks = static_cast<const uint8_t*>(p_pLinks);
        const __m128i vLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLinks));
        const __m128i vHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLinks + 8));
        const __m128i vSign = _mm_set1_epi32(INT32_MIN);
        const __m128i vSize = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(p_nSize)), vSign);
        const __m128i vLowest = _mm_set1_epi32(p_nLowestCell);
        const __m128i vNone = _mm_set1_epi32(kWorldLinkNone);
        const __m128i vMinusOne = _mm_set1_epi32(-1);
        const __m128i vBase = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(p_nFirst - nSpare)));
        const __m128i vSpare = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(nSpare)));
        uint32_t anAt[6];
        int nBadLanes = 0;
        for (int h = 0; h < 2; ++h)
        {
            const __m128i v = h == 0 ? vLow : vHigh;
            // A node of the run: unsigned below the size.
            const __m128i vTree = _mm_cmplt_epi32(_mm_xor_si128(v, vSign), vSize);
            const __m128i vBadNode = _mm_andnot_si128(vTree, _mm_cmpgt_epi32(v, vMinusOne));
            const __m128i vBadCell = _mm_andnot_si128(_mm_cmpeq_epi32(v, vNone), _mm_cmpgt_epi32(vLowest, v));
            nBadLanes |= _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(vBadNode, vBadCell)));
            const __m128i vAt = _mm_add_epi32(vSpare, _mm_and_si128(_mm_add_epi32(vBase, v), vTree));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(anAt + 2 * h), vAt);
        }
        abMark[p_nFirst] = kRunStart; // an empty run's first is the next run's (or the spare)
        for (uint32_t nAt : anAt)
            abMark[nAt] = kTreeStart;
        return static_cast<uint32_t>(nBadLanes != 0);
    }
#endif
    int32_t anLinks[6];
    std::memcpy(anLinks, p_pLinks, sizeof(anLinks));
    abMark[p_nFirst] = kRunStart; // an empty run's first is the next run's (or the spare)
    uint32_t nBad = 0;
    for (int32_t l : anLinks)
    {
        // A node of the run, or else a cell or "none"; the node named, or
        // the spare, picked by a mask (a condition would be a branch).
        const uint32_t nTree = static_cast<uint32_t>(static_cast<uint32_t>(l) < p_nSize);
        nBad |= (static_cast<uint32_t>(l >= 0) & (nTree ^ 1u)) |
                (static_cast<uint32_t>(l < p_nLowestCell) & static_cast<uint32_t>(l != kWorldLinkNone));
        const size_t nMask = 0 - static_cast<size_t>(nTree);
        abMark[nSpare + ((p_nFirst + static_cast<uint32_t>(l) - nSpare) & nMask)] = kTreeStart;
    }
    return nBad;
}

// The link trees of the marked cells whose runs fill nodes p_nFrom to
// p_nTo, in the layout LinkTreesPlainlySound accepts: each tree from its
// start up to the next start or the end of its cell's run, children inside
// their own tree, nodes before a run's first start unchecked (no walk
// reaches them). Two passes without branches: the end of each node's tree
// from the back, then every node checked from the front.
#if defined(QELBRIN_WORLD_FILE_AVX2)
bool HasAvx2()
{
    static const bool s_bAvx2 = __builtin_cpu_supports("avx2");
    return s_bAvx2;
}

// Lanes moved up (to higher lanes) or down by p_nBy, the freed lanes filled
// from p_vFill.
[[gnu::target("avx2")]] inline __m256i LanesUp(__m256i p_v, __m256i p_vFill, int p_nBy)
{
    const __m256i vFrom = _mm256_max_epi32(
        _mm256_sub_epi32(_mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0), _mm256_set1_epi32(p_nBy)), _mm256_setzero_si256());
    const __m256i vFreed = _mm256_cmpgt_epi32(_mm256_set1_epi32(p_nBy), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(p_v, vFrom), p_vFill, vFreed);
}
[[gnu::target("avx2")]] inline __m256i LanesDown(__m256i p_v, __m256i p_vFill, int p_nBy)
{
    const __m256i vFrom = _mm256_min_epi32(
        _mm256_add_epi32(_mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0), _mm256_set1_epi32(p_nBy)), _mm256_set1_epi32(7));
    const __m256i vFreed = _mm256_cmpgt_epi32(_mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0), _mm256_set1_epi32(7 - p_nBy));
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(p_v, vFrom), p_vFill, vFreed);
}

// The marks of nodes j to j + 7, one per lane.
[[gnu::target("avx2")]] inline __m256i MarksAt8(const uint8_t* p_ab)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p_ab)));
}
// Node k in the low half, node k + 4 in the high one.
[[gnu::target("avx2")]] inline __m256i NodePair(const STreeNode* p_p)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_p + 4)), 1);
}

// LinkTableSound's two passes over nodes p_nFrom to p_nSplit (a multiple of
// 8 nodes long), eight nodes at a time: p_nEnd is the end carried in from the
// nodes after them, p_rnStart and p_rnChecked the start and the checked mask
// carried out to the nodes after them. Non-zero when a checked node fails.
[[gnu::target("avx2")]] uint32_t LinkBlocksFault(const STreeNode* p_pNodes, const uint8_t* p_abMark, uint32_t* p_pnEnd,
                                                 uint32_t p_nFrom, uint32_t p_nSplit, uint32_t p_nNone,
                                                 uint32_t p_nEnd, int32_t p_nLowestCell, uint32_t& p_rnStart,
                                                 uint32_t& p_rnChecked)
{
    const __m256i vLane = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i vZero = _mm256_setzero_si256();
    // The end of each node's tree, from the back: the smallest marked index
    // above it among the eight, then the end carried from past them.
    const __m256i vNone = _mm256_set1_epi32(static_cast<int32_t>(p_nNone));
    __m256i vEnd = _mm256_set1_epi32(static_cast<int32_t>(p_nEnd));
    for (uint32_t j = p_nSplit; j > p_nFrom;)
    {
        j -= 8;
        const __m256i vIndex = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(j)), vLane);
        const __m256i vMarked = _mm256_cmpgt_epi32(MarksAt8(p_abMark + j), vZero);
        const __m256i v = _mm256_blendv_epi8(vNone, vIndex, vMarked);
        __m256i e = LanesDown(v, vNone, 1);
        e = _mm256_min_epi32(e, LanesDown(e, vNone, 1));
        e = _mm256_min_epi32(e, LanesDown(e, vNone, 2));
        e = _mm256_min_epi32(e, LanesDown(e, vNone, 4));
        const __m256i vFirst = _mm256_broadcastd_epi32(_mm256_castsi256_si128(_mm256_min_epi32(v, e)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p_pnEnd + j), _mm256_min_epi32(e, vEnd));
        vEnd = _mm256_min_epi32(vFirst, vEnd);
    }
    // The latest tree start and the latest mark at or before each node, as
    // index + 1 (0: none yet): the node is checked when they are the same
    // mark. Then NodeFault's checks with the tree's start and end in the
    // table, the unsigned compare by the sign bit flipped.
    const __m256i vLastLane = _mm256_set1_epi32(7);
    const __m256i vTwo = _mm256_set1_epi32(kTreeStart);
    const __m256i vAxisMask = _mm256_set1_epi32(0xFFFF);
    const __m256i vAbs = _mm256_set1_epi32(INT32_MAX);
    const float fBound = kWorldMaxBound;
    int32_t nBoundBits;
    std::memcpy(&nBoundBits, &fBound, 4);
    const __m256i vBound = _mm256_set1_epi32(nBoundBits);
    const __m256i vLowest = _mm256_set1_epi32(p_nLowestCell);
    const __m256i vSign = _mm256_set1_epi32(INT32_MIN);
    const __m256i vAllOnes = _mm256_set1_epi32(-1);
    __m256i vTree = vZero, vMark = vZero, vBad = vZero;
    for (uint32_t j = p_nFrom; j < p_nSplit; j += 8)
    {
        const __m256i vIndex = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(j)), vLane);
        const __m256i vOne = _mm256_sub_epi32(vIndex, vAllOnes);
        const __m256i vMarks = MarksAt8(p_abMark + j);
        __m256i t = _mm256_and_si256(_mm256_cmpeq_epi32(vMarks, vTwo), vOne);
        __m256i l = _mm256_and_si256(_mm256_cmpgt_epi32(vMarks, vZero), vOne);
        for (int nBy : {1, 2, 4})
        {
            t = _mm256_max_epi32(t, LanesUp(t, vZero, nBy));
            l = _mm256_max_epi32(l, LanesUp(l, vZero, nBy));
        }
        t = _mm256_max_epi32(t, vTree);
        l = _mm256_max_epi32(l, vMark);
        vTree = _mm256_permutevar8x32_epi32(t, vLastLane);
        vMark = _mm256_permutevar8x32_epi32(l, vLastLane);
        const __m256i vChecked = _mm256_andnot_si256(_mm256_cmpeq_epi32(l, vZero), _mm256_cmpeq_epi32(t, l));
        // start + c - j - 1 = c + (t - 1) - j - 1, against end - j - 1.
        const __m256i vBase = _mm256_sub_epi32(_mm256_sub_epi32(t, vIndex), _mm256_set1_epi32(2));
        const __m256i vAbove = _mm256_xor_si256(
            _mm256_add_epi32(
                _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p_pnEnd + j)), vIndex),
                vAllOnes),
            vSign);
        // The eight nodes, one field per register (nodes j to j + 3 in the
        // low halves, j + 4 to j + 7 in the high ones).
        const __m256i n0 = NodePair(p_pNodes + j), n1 = NodePair(p_pNodes + j + 1);
        const __m256i n2 = NodePair(p_pNodes + j + 2), n3 = NodePair(p_pNodes + j + 3);
        const __m256i a01 = _mm256_unpacklo_epi32(n0, n1), a23 = _mm256_unpacklo_epi32(n2, n3);
        const __m256i c01 = _mm256_unpackhi_epi32(n0, n1), c23 = _mm256_unpackhi_epi32(n2, n3);
        const __m256i vAxis = _mm256_and_si256(_mm256_unpacklo_epi64(a01, a23), vAxisMask);
        const __m256i vOffset = _mm256_and_si256(_mm256_unpackhi_epi64(a01, a23), vAbs);
        __m256i vNodeBad =
            _mm256_or_si256(_mm256_cmpgt_epi32(vAxis, _mm256_set1_epi32(2)), _mm256_cmpgt_epi32(vOffset, vBound));
        for (const __m256i c : {_mm256_unpacklo_epi64(c01, c23), _mm256_unpackhi_epi64(c01, c23)})
        {
            const __m256i vRel = _mm256_xor_si256(_mm256_add_epi32(c, vBase), vSign);
            const __m256i vChildBad =
                _mm256_andnot_si256(_mm256_cmpgt_epi32(vAbove, vRel), _mm256_cmpgt_epi32(c, vAllOnes));
            vNodeBad = _mm256_or_si256(vNodeBad, _mm256_or_si256(_mm256_cmpgt_epi32(vLowest, c), vChildBad));
        }
        vBad = _mm256_or_si256(vBad, _mm256_and_si256(vNodeBad, vChecked));
    }
    const uint32_t nTree = static_cast<uint32_t>(_mm256_cvtsi256_si32(vTree));
    const uint32_t nMark = static_cast<uint32_t>(_mm256_cvtsi256_si32(vMark));
    p_rnStart = nTree - 1;
    p_rnChecked = 0u - static_cast<uint32_t>(nTree == nMark && nMark != 0);
    return static_cast<uint32_t>(_mm256_testz_si256(vBad, vBad) == 0);
}
#endif

bool LinkTableSound(const STreeNode* p_pNodes, SLinkMarks& p_rMarks, size_t p_nFrom, size_t p_nTo, int32_t p_nCells)
{
    // The table holds at most INT32_MAX / 2 nodes (or the checks refuse it
    // anyway), so node numbers and sums of two fit 32 bits.
    if (p_nTo > INT32_MAX / 2)
        return false;
    const uint8_t* abMark = p_rMarks.m_abMark.data();
    uint32_t* pnEnd = p_rMarks.m_anEnd.data();
    const uint32_t nFrom = static_cast<uint32_t>(p_nFrom), nTo = static_cast<uint32_t>(p_nTo);
    // Nodes nFrom to nSplit are taken eight at a time where the machine can,
    // the rest one by one.
    uint32_t nSplit = nFrom;
#if defined(QELBRIN_WORLD_FILE_AVX2)
    if (HasAvx2())
        nSplit = nFrom + (nTo - nFrom) / 8 * 8;
#endif
    // Masks rather than conditions, which compilers turn into branches.
    uint32_t nEnd = nTo; // a run ends there
    for (uint32_t j = nTo; j-- > nSplit;)
    {
        pnEnd[j] = nEnd;
        const uint32_t nMarked = 0u - static_cast<uint32_t>(abMark[j] != 0);
        nEnd = (j & nMarked) | (nEnd & ~nMarked);
    }
    // The checks of NodeFault with the tree's start and end in the table: a
    // child c is sound when node j < start + c < end, or a cell.
    const int32_t nLowestCell = -p_nCells;
    uint32_t nStart = 0;
    uint32_t nChecked = 0; // all ones from a tree start on, 0 from a run start (nFrom is one)
    uint32_t nBad = 0;
#if defined(QELBRIN_WORLD_FILE_AVX2)
    if (nSplit > nFrom)
        nBad = LinkBlocksFault(p_pNodes, abMark, pnEnd, nFrom, nSplit, nTo, nEnd, nLowestCell, nStart, nChecked);
#endif
    for (uint32_t j = nSplit; j < nTo; ++j)
    {
        const uint32_t m = abMark[j];
        const uint32_t nTree = 0u - (m >> 1); // kTreeStart
        const uint32_t nKeep = 0u - static_cast<uint32_t>(m == 0);
        nStart = (j & nTree) | (nStart & ~nTree);
        nChecked = nTree | (nChecked & nKeep);
        const STreeNode& n = p_pNodes[j];
        uint32_t nNodeBad = static_cast<uint32_t>(static_cast<uint16_t>(n.m_nAxis) > 2);
        nNodeBad |= static_cast<uint32_t>(!(std::fabs(n.m_fOffset) <= kWorldMaxBound));
        const uint32_t nAbove = pnEnd[j] - j - 1;
        for (int32_t c : n.m_anChild)
        {
            const uint32_t nChildBad = static_cast<uint32_t>(nStart + static_cast<uint32_t>(c) - j - 1 >= nAbove);
            nNodeBad |= static_cast<uint32_t>(c < nLowestCell) | (static_cast<uint32_t>(c >= 0) & nChildBad);
        }
        nBad |= nNodeBad & nChecked;
    }
    return nBad == 0;
}

// The checks of the cells read since the last batch: their face lists and
// link trees, while they are in the cache. The runs of the cells read fill
// both tables from the front.
struct SCellBatches
{
    static constexpr uint32_t kCells = 128;
    size_t m_nFacesDone = 0;
    size_t m_nNodesDone = 0;
    uint32_t m_nCellsRead = 0;
    // Called after each cell (p_bLast after the last one).
    void Check(SWorldGeometryFile& p_rFile, const SCellFill& p_rFill, SLinkMarks& p_rMarks, uint32_t p_nFaces,
               int32_t p_nCells, bool p_bLast, bool& p_rbSound)
    {
        if ((++m_nCellsRead % kCells != 0 && !p_bLast) || !p_rbSound)
            return;
        CheckBatch(p_rFile, p_rFill, p_rMarks, p_nFaces, p_nCells, p_rbSound);
    }
    // The checks themselves, out of the line of the cells' loop.
    [[gnu::noinline]] void CheckBatch(SWorldGeometryFile& p_rFile, const SCellFill& p_rFill, SLinkMarks& p_rMarks,
                                      uint32_t p_nFaces, int32_t p_nCells, bool& p_rbSound)
    {
        const size_t nBase = p_rMarks.m_nBase;
        p_rbSound = AllBelow(p_rFile.m_anCellFaces.data() + m_nFacesDone, p_rFill.m_nCellFaces - m_nFacesDone,
                             p_nFaces) &&
                    LinkTableSound(p_rFile.m_aLinkNodes.data() + nBase, p_rMarks, m_nNodesDone - nBase,
                                   p_rFill.m_nLinkNodes - nBase, p_nCells);
        m_nFacesDone = p_rFill.m_nCellFaces;
        m_nNodesDone = p_rFill.m_nLinkNodes;
    }
};

// Non-zero when a face fails the checks of FaceSound; without branches.
inline uint32_t FaceFault(const SWorldFileFace& f, const int32_t* p_pnIndices, int32_t p_nVertices)
{
    const uint32_t n = f.m_nIndexCount;
    uint32_t nBad = static_cast<uint32_t>(n - 3 > uint32_t(kWorldMaxFaceVertices - 3));
    for (uint32_t k = 0; k < n; ++k)
        nBad |= static_cast<uint32_t>(static_cast<uint32_t>(p_pnIndices[k]) >= static_cast<uint32_t>(p_nVertices));
    float fLen2 = 0;
    for (int a = 0; a < 3; ++a)
    {
        nBad |= static_cast<uint32_t>(!(std::fabs(f.m_afPlane[a]) <= 2.0f));
        fLen2 += f.m_afPlane[a] * f.m_afPlane[a];
    }
    nBad |= static_cast<uint32_t>(!(fLen2 >= 0.25f)) |
            static_cast<uint32_t>(!(std::fabs(f.m_afPlane[3]) <= 4.0f * kWorldMaxCoordinate));
    return nBad;
}

#if defined(__SSE2__)
// FaceFault for a face of at most 4 corners, from its bytes: the plane at
// p_pPlane, the corners at p_pCorners (16 bytes readable; slots past the
// count are not looked at). The plane's four limits in one compare, the
// corners in another.
inline uint32_t FewCornersFault(uint32_t p_nCorners, const uint8_t* p_pPlane, const uint8_t* p_pCorners,
                                uint32_t p_nVertices)
{
    // No corner is below a vertex count of 0 (and fewer than 3 fail anyway).
    uint32_t nBad = static_cast<uint32_t>(p_nCorners - 3 > uint32_t(kWorldMaxFaceVertices - 3)) |
                    static_cast<uint32_t>(p_nVertices == 0);
    const __m128 vPlane = _mm_loadu_ps(reinterpret_cast<const float*>(p_pPlane));
    const __m128 vAbs = _mm_and_ps(vPlane, _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)));
    // Not below or at the limit: NaN too.
    const __m128 vOut = _mm_cmpnle_ps(vAbs, _mm_set_ps(4.0f * kWorldMaxCoordinate, 2.0f, 2.0f, 2.0f));
    // The squared length summed in FaceSound's order.
    const __m128 vSquare = _mm_mul_ps(vPlane, vPlane);
    const float fLen2 = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(vSquare, _mm_shuffle_ps(vSquare, vSquare, 1)),
                                                 _mm_shuffle_ps(vSquare, vSquare, 2)));
    nBad |= static_cast<uint32_t>(!(fLen2 >= 0.25f));
    // Unsigned corner >= vertex count, by the sign bit flipped.
    const __m128i vSign = _mm_set1_epi32(INT32_MIN);
    const __m128i vCorners = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_pCorners)), vSign);
    const __m128i vLast = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(p_nVertices - 1)), vSign);
    const __m128i vUsed = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int32_t>(p_nCorners)), _mm_set_epi32(3, 2, 1, 0));
    const __m128i vCornerOut = _mm_and_si128(_mm_cmpgt_epi32(vCorners, vLast), vUsed);
    return nBad | static_cast<uint32_t>((_mm_movemask_ps(vOut) | _mm_movemask_epi8(vCornerOut)) != 0);
}
#endif

// How far ahead of the walks over the faces and the cells their bytes are
// asked for, and the lines of the tables they fill. Each record's place
// follows from the counts of the one before, so without it the walk waits
// for every line of the file (which the kernel's copy has left out of the
// core's cache), and every store waits for its table line (kept memory,
// last written a load ago).
constexpr size_t kPrefetchBytes = 2048;
// The bytes ReadCheckedCell waits for ahead of a cell.
constexpr size_t kCellWindowBytes = size_t(16) << 10;

// ReadCell and the cell checks in one, for a cell whose bytes are all there
// and whose runs fit the tables' sizes, on a machine that stores
// the records as the file does: each run is copied once, the bounds are
// checked and the link trees marked for LinkTableSound; the face lists are
// checked by batch (SCellBatches). Anything else goes through
// ReadCell, and the checks proper decide.
bool ReadCheckedCell(CByteReader& r, SWorldGeometryFile& p_rFile, SCellFill& p_rFill, SWorldFileCell& c,
                     int32_t p_nCells, SLinkMarks& p_rMarks, bool& p_rbSound)
{
    // While the bytes are still arriving, a window that holds any usual
    // cell whole; a cell past it goes the long way.
    r.Await(kCellWindowBytes);
    const size_t nLeft = r.Ok() ? r.Ready() : 0;
    const uint8_t* p = r.Here();
    // The tables' slots this walk may write.
    const size_t nFaceRoom = std::min(p_rFile.m_anCellFaces.size(), p_rFill.m_nFaceLimit);
    const size_t nNodeRoom = std::min(p_rFile.m_aLinkNodes.size(), p_rFill.m_nNodeLimit);
    uint32_t m = 0, k = 0;
    bool bWhole = kStoredAsInMemory && nLeft >= 4;
    if (bWhole)
    {
        std::memcpy(&m, p, 4);
        bWhole = m <= (nLeft - 4) / 4 && nLeft - 4 - 4 * size_t(m) >= 52;
    }
    if (bWhole)
    {
        std::memcpy(&k, p + 4 + 4 * size_t(m) + 48, 4);
        bWhole = k <= (nLeft - 4 - 4 * size_t(m) - 52) / kNodeBytes && p_rFill.m_nCellFaces + m <= nFaceRoom &&
                 p_rFill.m_nLinkNodes + k <= nNodeRoom &&
                 p_rFill.m_nCellFaces + m <= UINT32_MAX && p_rFill.m_nLinkNodes + k <= UINT32_MAX;
    }
    if (!bWhole)
    {
        // Not marked: the checks proper decide. (The cell's record is
        // unset: ReadCell may stop half way.)
        p_rbSound = false;
        c = SWorldFileCell();
        return ReadCell(r, p_rFile, p_rFill, c);
    }
    const uint8_t* pBody = p + 4 + 4 * size_t(m);
    int32_t* pnFaces = p_rFile.m_anCellFaces.data() + p_rFill.m_nCellFaces;
    STreeNode* pNodes = p_rFile.m_aLinkNodes.data() + p_rFill.m_nLinkNodes;
    // A cell takes about three lines of the file and one of each of its
    // tables (the caller asks for the cell records' lines).
    if (nLeft > kPrefetchBytes + 192)
    {
        __builtin_prefetch(p + kPrefetchBytes);
        __builtin_prefetch(p + kPrefetchBytes + 64);
        __builtin_prefetch(p + kPrefetchBytes + 128);
    }
    if (nFaceRoom - p_rFill.m_nCellFaces > kPrefetchBytes / 4)
        __builtin_prefetch(pnFaces + kPrefetchBytes / 4, 1);
    if (nNodeRoom - p_rFill.m_nLinkNodes > kPrefetchBytes / kNodeBytes + 4)
    {
        __builtin_prefetch(pNodes + kPrefetchBytes / kNodeBytes, 1);
        __builtin_prefetch(pNodes + kPrefetchBytes / kNodeBytes + 4, 1);
    }
    // Short runs of varied length: copied in whole 64-byte blocks where the
    // table and the bytes have room past the run (the spill lands in slots
    // that the next runs overwrite or the final trim drops), without a call
    // per run. The face lists are checked for the whole table at once.
    const size_t nFaceBlocks = (size_t(m) + 15) / 16;
    if (nFaceRoom - p_rFill.m_nCellFaces >= 16 * nFaceBlocks && nLeft - 4 >= 64 * nFaceBlocks)
        for (size_t i = 0; i < nFaceBlocks; ++i)
            std::memcpy(pnFaces + 16 * i, p + 4 + 64 * i, 64);
    else if (m > 0) // an empty table's data may be null
        std::memcpy(pnFaces, p + 4, 4 * size_t(m));
    // Most cells hold up to 12 nodes: three blocks always, so that the
    // copy's length is no branch to guess.
    const size_t nNodeBlocks = std::max<size_t>((size_t(k) + 3) / 4, 3);
    if (nNodeRoom - p_rFill.m_nLinkNodes >= 4 * nNodeBlocks &&
        nLeft - 4 - 4 * size_t(m) - 52 >= 64 * nNodeBlocks)
    {
        std::memcpy(static_cast<void*>(pNodes), pBody + 52, 192);
        for (size_t j = 3; j < nNodeBlocks; ++j)
            std::memcpy(static_cast<void*>(pNodes + 4 * j), pBody + 52 + 64 * j, 64);
    }
    else if (k > 0)
        std::memcpy(static_cast<void*>(pNodes), pBody + 52, kNodeBytes * k);
    std::memcpy(c.m_afBounds, pBody, 24);
    std::memcpy(c.m_anLinks, pBody + 24, 24);
    c.m_nFirstFace = static_cast<uint32_t>(p_rFill.m_nCellFaces);
    c.m_nFaceCount = m;
    c.m_nFirstLinkNode = static_cast<uint32_t>(p_rFill.m_nLinkNodes);
    c.m_nLinkNodeCount = k;
    p_rFill.m_nCellFaces += m;
    p_rFill.m_nLinkNodes += k;
    r.Skip(4 + 4 * uint64_t(m) + 52 + kNodeBytes * k);
    if (!p_rbSound)
        return true;
    uint32_t nBad = 0;
#if defined(__SSE2__)
    {
        // From the bytes, in two blocks: x and y, then y and z. Each
        // |bound| at most the limit and each low at most its high (NaN
        // fails both).
        const __m128 vXY = _mm_loadu_ps(reinterpret_cast<const float*>(pBody));
        const __m128 vYZ = _mm_loadu_ps(reinterpret_cast<const float*>(pBody + 8));
        const __m128 vAbs = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX));
        const __m128 vLimit = _mm_set1_ps(kWorldMaxBound);
        const __m128 vIn = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(vXY, vAbs), vLimit),
                                      _mm_cmple_ps(_mm_and_ps(vYZ, vAbs), vLimit));
        const __m128 vOrdered =
            _mm_cmple_ps(_mm_shuffle_ps(vXY, vYZ, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(vXY, vYZ, _MM_SHUFFLE(3, 1, 3, 1)));
        nBad |= static_cast<uint32_t>(_mm_movemask_ps(_mm_and_ps(vIn, vOrdered)) != 0xF);
    }
#else
    for (int a = 0; a < 3; ++a)
    {
        const float lo = c.m_afBounds[2 * a], hi = c.m_afBounds[2 * a + 1];
        nBad |= static_cast<uint32_t>(!(std::fabs(lo) <= kWorldMaxBound && std::fabs(hi) <= kWorldMaxBound && lo <= hi));
    }
#endif
    nBad |= MarkLinkTrees(p_rMarks, c.m_nFirstLinkNode - p_rMarks.m_nBase, k, pBody + 24, -p_nCells);
    p_rbSound = nBad == 0;
    return true;
}

// Which parts of CheckWorldGeometry the reader has already shown to pass.
struct SShownSound
{
    bool m_bFaces = false;
    bool m_bVertices = false;
    bool m_bCells = false;
    bool m_bTree = false;
};

// Whether every vertex coordinate is finite and in range. Without branches:
// one pass at memory speed.
bool VerticesSound(std::span<const SWorldFileVertex> p_aVertices)
{
#if defined(__SSE2__)
    // A vertex a block: the bits of each |coordinate| (NaN's above the
    // infinities', above the limit's) against the limit's, the colour's
    // lane against a value nothing exceeds.
    const float fLimit = kWorldMaxCoordinate;
    int32_t nLimitBits;
    std::memcpy(&nLimitBits, &fLimit, 4);
    const __m128i vAbs = _mm_set1_epi32(INT32_MAX);
    const __m128i vLimit = _mm_set_epi32(INT32_MAX, nLimitBits, nLimitBits, nLimitBits);
    __m128i vBad = _mm_setzero_si128();
    for (const auto& v : p_aVertices)
    {
        const __m128i vBits = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&v)), vAbs);
        vBad = _mm_or_si128(vBad, _mm_cmpgt_epi32(vBits, vLimit));
    }
    return _mm_movemask_epi8(vBad) == 0;
#else
    uint32_t nBad = 0;
    for (const auto& v : p_aVertices)
        for (float x : v.m_afPosition)
            nBad |= static_cast<uint32_t>(!(std::fabs(x) <= kWorldMaxCoordinate));
    return nBad == 0;
#endif
}

bool CheckGeometry(const SWorldGeometryFile& p_rFile, const SShownSound& p_rShown, std::string& p_rWhy);

} // namespace

std::span<const int32_t> SWorldGeometryFile::GetFaceIndices(const SWorldFileFace& p_rFace) const
{
    return Run(m_anFaceIndices, p_rFace.m_nFirstIndex, p_rFace.m_nIndexCount);
}

std::span<int32_t> SWorldGeometryFile::GetFaceIndices(const SWorldFileFace& p_rFace)
{
    return Run(m_anFaceIndices, p_rFace.m_nFirstIndex, p_rFace.m_nIndexCount);
}

std::span<const int32_t> SWorldGeometryFile::GetCellFaces(const SWorldFileCell& p_rCell) const
{
    return Run(m_anCellFaces, p_rCell.m_nFirstFace, p_rCell.m_nFaceCount);
}

std::span<int32_t> SWorldGeometryFile::GetCellFaces(const SWorldFileCell& p_rCell)
{
    return Run(m_anCellFaces, p_rCell.m_nFirstFace, p_rCell.m_nFaceCount);
}

std::span<const STreeNode> SWorldGeometryFile::GetLinkNodes(const SWorldFileCell& p_rCell) const
{
    return Run(m_aLinkNodes, p_rCell.m_nFirstLinkNode, p_rCell.m_nLinkNodeCount);
}

std::span<STreeNode> SWorldGeometryFile::GetLinkNodes(const SWorldFileCell& p_rCell)
{
    return Run(m_aLinkNodes, p_rCell.m_nFirstLinkNode, p_rCell.m_nLinkNodeCount);
}

SWorldFileFace& SWorldGeometryFile::AddFace(int32_t p_nMaterial, const float p_afPlane[4],
                                            const std::vector<int32_t>& p_anIndices)
{
    SWorldFileFace& f = m_aFaces.emplace_back();
    f.m_nMaterial = p_nMaterial;
    std::memcpy(f.m_afPlane, p_afPlane, sizeof(f.m_afPlane));
    SetFaceIndices(f, p_anIndices);
    return f;
}

void SWorldGeometryFile::SetFaceIndices(SWorldFileFace& p_rFace, const std::vector<int32_t>& p_anIndices)
{
    AppendCopy(m_anFaceIndices, p_anIndices, p_rFace.m_nFirstIndex, p_rFace.m_nIndexCount);
}

void SWorldGeometryFile::SetCellFaces(SWorldFileCell& p_rCell, const std::vector<int32_t>& p_anFaces)
{
    AppendCopy(m_anCellFaces, p_anFaces, p_rCell.m_nFirstFace, p_rCell.m_nFaceCount);
}

void SWorldGeometryFile::SetLinkNodes(SWorldFileCell& p_rCell, const std::vector<STreeNode>& p_aNodes)
{
    AppendCopy(m_aLinkNodes, p_aNodes, p_rCell.m_nFirstLinkNode, p_rCell.m_nLinkNodeCount);
}

bool CheckWorldGeometry(const SWorldGeometryFile& p_rFile, std::string& p_rWhy)
{
    return CheckGeometry(p_rFile, SShownSound(), p_rWhy);
}

namespace
{
bool CheckGeometry(const SWorldGeometryFile& p_rFile, const SShownSound& p_rShown, std::string& p_rWhy)
{
    const int32_t nFaces = static_cast<int32_t>(p_rFile.m_aFaces.size());
    const int32_t nVertices = static_cast<int32_t>(p_rFile.m_aVertices.size());
    const int32_t nCells = static_cast<int32_t>(p_rFile.m_aCollisionCells.size());
    const int32_t nPlacement = static_cast<int32_t>(p_rFile.m_aPlacementCells.size());
    if (nFaces == 0)
        return true;
    if (p_rFile.m_aFaces.size() > INT32_MAX / 2 || p_rFile.m_aVertices.size() > INT32_MAX / 2 ||
        p_rFile.m_anFaceIndices.size() > INT32_MAX / 2 || p_rFile.m_anCellFaces.size() > INT32_MAX / 2 ||
        p_rFile.m_aLinkNodes.size() > INT32_MAX / 2)
        return Fail(p_rWhy, "counts too large");
    const size_t nIndexTable = p_rFile.m_anFaceIndices.size();
    const int32_t* pnIndices = p_rFile.m_anFaceIndices.data();
    for (const auto& f : p_rShown.m_bFaces ? std::span<const SWorldFileFace>() : p_rFile.m_aFaces)
    {
        if (uint64_t(f.m_nFirstIndex) + f.m_nIndexCount > nIndexTable)
            return Fail(p_rWhy, "face vertex indices outside their table");
        if (f.m_nIndexCount < 3 || f.m_nIndexCount > uint32_t(kWorldMaxFaceVertices))
            return Fail(p_rWhy, "face vertex count out of range");
        for (uint32_t k = 0; k < f.m_nIndexCount; ++k)
        {
            const int32_t i = pnIndices[f.m_nFirstIndex + k];
            if (i < 0 || i >= nVertices)
                return Fail(p_rWhy, "face vertex index out of range");
        }
        float fLen2 = 0;
        for (int a = 0; a < 3; ++a)
        {
            if (!FiniteIn(f.m_afPlane[a], 2.0f))
                return Fail(p_rWhy, "face normal not finite");
            fLen2 += f.m_afPlane[a] * f.m_afPlane[a];
        }
        if (fLen2 < 0.25f || !FiniteIn(f.m_afPlane[3], 4.0f * kWorldMaxCoordinate))
            return Fail(p_rWhy, "face plane not usable");
    }
    if (p_rFile.m_anZoneEnds.empty())
        return Fail(p_rWhy, "no zone");
    int32_t nPrev = 0;
    for (int32_t e : p_rFile.m_anZoneEnds)
    {
        if (e < nPrev || e > nFaces)
            return Fail(p_rWhy, "zone ends out of order or past the faces");
        nPrev = e;
    }
    if (nPrev != nFaces)
        return Fail(p_rWhy, "zones do not cover every face");
    if (!p_rShown.m_bVertices && !VerticesSound(p_rFile.m_aVertices))
        return Fail(p_rWhy, "vertex coordinate not finite or too large");
    if (nCells < 1 || p_rFile.m_aTree.empty() || nPlacement < 1)
        return Fail(p_rWhy, "no cell or no tree");
    STreeMarks Marks;
    if (!p_rShown.m_bCells)
    {
        for (const auto& c : p_rFile.m_aCollisionCells)
            if (!CheckCell(p_rFile, c, nFaces, nCells, Marks, p_rWhy, "collision cell"))
                return false;
        for (const auto& c : p_rFile.m_aPlacementCells)
            if (!CheckCell(p_rFile, c, nFaces, nCells, Marks, p_rWhy, "placement cell"))
                return false;
    }
    if (p_rShown.m_bTree)
        return true;
    if (!SpanPlainlySound(p_rFile.m_aTree.data(), p_rFile.m_aTree.size(), nCells, nPlacement, true) &&
        !CheckTree(p_rFile.m_aTree, 0, nCells, nPlacement, true, Marks, p_rWhy, "cell tree"))
        return false;
    if (!PlacementCovered(p_rFile.m_aTree))
        return Fail(p_rWhy, "cell tree: a walk ends before a placement cell");
    return true;
}
} // namespace

bool ReadWorldGeometryFile(const std::vector<uint8_t>& p_aBytes, SWorldGeometryFile& p_rOut, std::string& p_rWhy)
{
    return ReadWorldGeometryBytes(p_aBytes, p_rOut, p_rWhy);
}

namespace
{
// What the read of a file's front (the header, the faces, the zone ends and
// the vertices) leaves to the rest.
struct SFrontRead
{
    uint32_t m_nFaces = 0;
    int64_t m_nPeekedVertices = -1;
    bool m_bEmpty = false; // a face count of 0: nothing more is read
};

// The front of a file, up to where its collision cells start. Only the
// faces' and the vertices' flags of p_rShown are set.
bool ReadFront(CByteReader& r, SWorldGeometryFile& p_rOut, SFrontRead& p_rFront, SShownSound& Shown,
               std::string& p_rWhy)
{
    uint32_t nF = r.U32();
    if (!r.Ok())
        return Fail(p_rWhy, "file shorter than its header");
    p_rFront.m_nFaces = nF;
    if (nF == 0)
    {
        p_rFront.m_bEmpty = true;
        return true;
    }
    uint32_t nT = r.U32();
    if (!r.CanRead(nF, kFaceMinBytes) || !r.CanRead(nT, 4))
        return Fail(p_rWhy, "face count past the end of the file");
    GrowUnset(p_rOut.m_aFaces, nF);
    size_t nFacesSet = 0;
    SDefaultsPastSet<TWorldTable<SWorldFileFace>> FaceDefaults{p_rOut.m_aFaces, nFacesSet};
    // The header's index total sizes the table; a face that would pass it
    // is read past (the totals then differ).
    p_rOut.m_anFaceIndices.resize(nT);
    int32_t* pnIndices = p_rOut.m_anFaceIndices.data();
    // The faces are checked as they are read, against the vertex count that
    // follows them where the header's totals say; the check proper runs
    // again unless every face passed and that count is the one read.
    int64_t nPeekedVertices = -1;
    {
        CByteReader s = r;
        if (s.Skip(uint64_t(nF) * kFaceMinBytes + uint64_t(nT) * 4))
        {
            const uint32_t nZones = s.U32();
            if (s.Skip(uint64_t(nZones) * 4))
            {
                const uint32_t nVertices = s.U32();
                if (s.Ok() && nVertices <= INT32_MAX)
                    nPeekedVertices = nVertices;
            }
        }
    }
    Shown.m_bFaces = nPeekedVertices >= 0;
    const int32_t nFaceVertices = static_cast<int32_t>(nPeekedVertices);
    uint64_t nTotal = 0;
    // The index slots are not cleared ahead of the read (see TWorldTable);
    // the faces fill them from the front, and a refusal inside the faces
    // clears those left unwritten.
    uint64_t nWritten = 0;
    struct SClearUnwritten
    {
        TWorldTable<int32_t>& m_rTable;
        const uint64_t& m_rnWritten;
        ~SClearUnwritten()
        {
            if (m_rnWritten < m_rTable.size())
                std::fill(m_rTable.begin() + std::ptrdiff_t(m_rnWritten), m_rTable.end(), 0);
        }
    } ClearUnwritten{p_rOut.m_anFaceIndices, nWritten};
    size_t nFace = 0;
    if constexpr (kStoredAsInMemory)
    {
        // Faces whose bytes are all there and whose corners fit the table,
        // taken straight from the bytes and checked without branches; from
        // the first that is not, the long way below, which says what is
        // wrong.
        const uint8_t* const pFirst = r.Ok() ? r.Here() : nullptr;
        const uint8_t* p = pFirst;
        size_t nLeft = r.Ok() ? r.Left() : 0;
        SWorldFileFace* const pFaces = p_rOut.m_aFaces.data();
        uint32_t nBad = 0;
        for (; nFace < nF && nLeft >= kFaceMinBytes; ++nFace)
        {
            // See kPrefetchBytes: the file's bytes and both tables' lines.
            if (nLeft > kPrefetchBytes + 64)
                __builtin_prefetch(p + kPrefetchBytes);
            if (nF - nFace > kPrefetchBytes / sizeof(SWorldFileFace))
                __builtin_prefetch(pFaces + nFace + kPrefetchBytes / sizeof(SWorldFileFace), 1);
            if (nT - nTotal > kPrefetchBytes / 4)
                __builtin_prefetch(pnIndices + nTotal + kPrefetchBytes / 4, 1);
            uint32_t n = 0;
            std::memcpy(&n, p, 4);
            if (n > (nLeft - kFaceMinBytes) / 4 || nTotal + n > nT)
                break;
            SWorldFileFace& f = pFaces[nFace];
            std::memcpy(&f.m_nMaterial, p + 4, 4);
            std::memcpy(f.m_afPlane, p + 8, 16);
            f.m_nIndexCount = n;
            f.m_nFirstIndex = static_cast<uint32_t>(nTotal);
            int32_t* pn = pnIndices + nTotal;
            // Up to 4 corners in one 16-byte block where the table and the
            // bytes have room (the spill lands in the next face's slots),
            // checked from the bytes in one go.
            const bool bFew = n <= 4 && nLeft - kFaceMinBytes >= 16;
            if (bFew && nT - nTotal >= 4)
                std::memcpy(pn, p + kFaceMinBytes, 16);
            else if (n > 0) // an empty table's data may be null
                std::memcpy(pn, p + kFaceMinBytes, 4 * size_t(n));
#if defined(__SSE2__)
            if (bFew)
                nBad |= FewCornersFault(n, p + 8, p + kFaceMinBytes, static_cast<uint32_t>(nFaceVertices));
            else
#endif
                nBad |= FaceFault(f, pn, nFaceVertices);
            p += kFaceMinBytes + 4 * size_t(n);
            nLeft -= kFaceMinBytes + 4 * size_t(n);
            nTotal += n;
        }
        nWritten = nTotal;
        nFacesSet = nFace;
        r.Skip(static_cast<uint64_t>(p - pFirst));
        Shown.m_bFaces = Shown.m_bFaces && nBad == 0;
    }
    for (; nFace < nF; ++nFace)
    {
        SWorldFileFace& f = p_rOut.m_aFaces[nFace];
        f = SWorldFileFace(); // a refusal may leave it half read
        nFacesSet = nFace + 1;
        uint8_t ab[kFaceMinBytes];
        r.Take(ab, sizeof(ab));
        uint32_t an[6];
        if constexpr (kStoredAsInMemory)
            std::memcpy(an, ab, sizeof(an));
        else
            for (int k = 0; k < 6; ++k)
                an[k] = uint32_t(ab[4 * k]) | uint32_t(ab[4 * k + 1]) << 8 | uint32_t(ab[4 * k + 2]) << 16 |
                        uint32_t(ab[4 * k + 3]) << 24;
        const uint32_t n = an[0];
        f.m_nMaterial = static_cast<int32_t>(an[1]);
        std::memcpy(f.m_afPlane, an + 2, 16);
        if (!r.CanRead(n, 4))
            return Fail(p_rWhy, "face vertex count past the end of the file");
        f.m_nIndexCount = n;
        if (nTotal + n <= nT)
        {
            f.m_nFirstIndex = static_cast<uint32_t>(nTotal);
            r.I32s(pnIndices + nTotal, n);
            Shown.m_bFaces = Shown.m_bFaces && FaceSound(f, pnIndices + nTotal, nFaceVertices);
            nWritten = nTotal + n;
        }
        else
            r.Skip(uint64_t(n) * 4);
        nTotal += n;
    }
    if (!r.Ok())
        return Fail(p_rWhy, "file ends inside the faces");
    if (nTotal != nT)
        return Fail(p_rWhy, "vertex-index total differs from the header");
    uint32_t nZ = r.U32();
    if (!r.CanRead(nZ, 4))
        return Fail(p_rWhy, "zone count past the end of the file");
    p_rOut.m_anZoneEnds.resize(nZ);
    r.I32s(p_rOut.m_anZoneEnds.data(), nZ);
    uint32_t nV = r.U32();
    if (!r.CanRead(nV, 16))
        return Fail(p_rWhy, "vertex count past the end of the file");
    GrowUnset(p_rOut.m_aVertices, nV); // every vertex is read next
    if constexpr (kStoredAsInMemory)
        r.Take(reinterpret_cast<uint8_t*>(p_rOut.m_aVertices.data()), p_rOut.m_aVertices.size() * 16);
    else
        for (auto& v : p_rOut.m_aVertices)
        {
            for (float& x : v.m_afPosition)
                x = r.F32();
            r.Take(v.m_abColour, 4);
        }
    // Checked while they are in the cache.
    Shown.m_bVertices = VerticesSound(p_rOut.m_aVertices);
    p_rFront.m_nPeekedVertices = nPeekedVertices;
    return true;
}

// One walk over the cells, or over some of them: where its runs go in the
// tables, the marks of its link trees and its batches of checks.
struct SCellWalk
{
    SCellFill m_Fill;
    SLinkMarks m_Marks;
    SCellBatches m_Batches;
    bool m_bSound = false; // every cell so far shown to pass its checks
    // From the fills given on, with marks for p_nNodes nodes from there.
    void Start(const SCellFill& p_rFill, size_t p_nNodes, bool p_bSound)
    {
        m_Fill = p_rFill;
        m_Marks.m_nBase = p_rFill.m_nLinkNodes;
        m_Marks.Clear(p_nNodes);
        m_Batches.m_nFacesDone = p_rFill.m_nCellFaces;
        m_Batches.m_nNodesDone = p_rFill.m_nLinkNodes;
        m_bSound = p_bSound;
    }
};

// The cells' tables end where their runs end, however the reading stops.
struct STrimCellTables
{
    SWorldGeometryFile& m_rFile;
    const SCellFill& m_rFill;
    ~STrimCellTables()
    {
        m_rFile.m_anCellFaces.resize(m_rFill.m_nCellFaces);
        m_rFile.m_aLinkNodes.resize(m_rFill.m_nLinkNodes);
    }
};

// The collision cells' count, and the cells' tables sized once for as many
// entries as the bytes left can hold past the collision cells' fixed parts
// (the header gives no totals): the walks fill them, and the trim gives them
// their true sizes. The slack is never written, so its pages are never
// touched.
bool StartCells(CByteReader& r, SWorldGeometryFile& p_rOut, uint32_t& p_rnC, std::string& p_rWhy)
{
    p_rnC = r.U32();
    if (!r.CanRead(p_rnC, kCellMinBytes))
        return Fail(p_rWhy, "collision cell count past the end of the file");
    const uint64_t nRunBytes = r.Left() - uint64_t(p_rnC) * kCellMinBytes;
    GrowUnset(p_rOut.m_anCellFaces, static_cast<size_t>(nRunBytes / 4));
    GrowUnset(p_rOut.m_aLinkNodes, static_cast<size_t>(nRunBytes / kNodeBytes));
    return true;
}

// Collision cells p_nFrom to p_nTo (their records set), read and checked by
// one walk; p_rnSet counts the records set. False when the bytes end inside
// them (or a run does not fit the walk's room).
bool ReadCollisionCells(CByteReader& r, SWorldGeometryFile& p_rOut, size_t p_nFrom, size_t p_nTo, uint32_t p_nF,
                        int32_t p_nCells, SCellWalk& p_rWalk, size_t& p_rnSet)
{
    SWorldFileCell* const aCells = p_rOut.m_aCollisionCells.data();
    for (size_t i = p_nFrom; i < p_nTo; ++i)
    {
        SWorldFileCell& c = aCells[i];
        if (p_rOut.m_aCollisionCells.size() - i > kPrefetchBytes / sizeof(SWorldFileCell))
            __builtin_prefetch(&c + kPrefetchBytes / sizeof(SWorldFileCell), 1); // see kPrefetchBytes
        ++p_rnSet; // every way through ReadCheckedCell sets the record
        if (!ReadCheckedCell(r, p_rOut, p_rWalk.m_Fill, c, p_nCells, p_rWalk.m_Marks, p_rWalk.m_bSound))
            return false;
        p_rWalk.m_Batches.Check(p_rOut, p_rWalk.m_Fill, p_rWalk.m_Marks, p_nF, p_nCells, false, p_rWalk.m_bSound);
    }
    return true;
}

// What follows the collision cells: the cell tree and the placement cells,
// read by the walk that read the last collision cells, and its last batch
// checked. p_rbTree says whether the tree was shown to pass.
bool ReadCellsEnd(CByteReader& r, uint32_t p_nF, uint32_t p_nC, SWorldGeometryFile& p_rOut, SCellWalk& p_rWalk,
                  bool& p_rbTree, std::string& p_rWhy)
{
    const int32_t nCells = static_cast<int32_t>(p_nC);
    uint32_t nN = r.U32();
    if (!r.CanRead(nN, kNodeBytes))
        return Fail(p_rWhy, "tree node count past the end of the file");
    GrowUnset(p_rOut.m_aTree, nN); // every node is read next (or cleared where the bytes end)
    ReadNodes(r, p_rOut.m_aTree.data(), p_rOut.m_aTree.size());
    uint32_t nP = r.U32();
    if (!r.CanRead(nP, kCellMinBytes))
        return Fail(p_rWhy, "placement cell count past the end of the file");
    // The tree checked while its nodes are still in the cache (the check
    // proper runs them again unless it passes).
    p_rbTree = nN > 0 && p_nC > 0 && nP > 0 &&
               SpanPlainlySound(p_rOut.m_aTree.data(), p_rOut.m_aTree.size(), nCells, static_cast<int32_t>(nP),
                                true) &&
               PlacementCovered(p_rOut.m_aTree);
    p_rOut.m_aPlacementCells.resize(nP);
    for (auto& c : p_rOut.m_aPlacementCells)
    {
        if (!ReadCheckedCell(r, p_rOut, p_rWalk.m_Fill, c, nCells, p_rWalk.m_Marks, p_rWalk.m_bSound))
            return Fail(p_rWhy, "file ends inside the placement cells");
        p_rWalk.m_Batches.Check(p_rOut, p_rWalk.m_Fill, p_rWalk.m_Marks, p_nF, nCells, false, p_rWalk.m_bSound);
    }
    if (!r.Ok())
        return Fail(p_rWhy, "file shorter than its counts");
    p_rWalk.m_Batches.Check(p_rOut, p_rWalk.m_Fill, p_rWalk.m_Marks, p_nF, nCells, true, p_rWalk.m_bSound);
    return true;
}

// The rest of a file: the collision cells, the cell tree and the placement
// cells, in a world of p_nFaces faces. Only the cells' and the tree's flags
// of p_rShown are set.
bool ReadCells(CByteReader& r, uint32_t nF, SWorldGeometryFile& p_rOut, SShownSound& Shown, std::string& p_rWhy)
{
    uint32_t nC = 0;
    if (!StartCells(r, p_rOut, nC, p_rWhy))
        return false;
    SCellWalk Walk;
    // Each cell is checked as it is read (the face and cell counts are
    // known by then).
    Walk.Start(SCellFill(), p_rOut.m_aLinkNodes.size(), nC <= INT32_MAX);
    STrimCellTables Trim{p_rOut, Walk.m_Fill};
    GrowUnset(p_rOut.m_aCollisionCells, nC);
    size_t nCellsSet = 0;
    SDefaultsPastSet<TWorldTable<SWorldFileCell>> CellDefaults{p_rOut.m_aCollisionCells, nCellsSet};
    if (!ReadCollisionCells(r, p_rOut, 0, nC, nF, static_cast<int32_t>(nC), Walk, nCellsSet))
        return Fail(p_rWhy, "file ends inside the collision cells");
    if (!ReadCellsEnd(r, nF, nC, p_rOut, Walk, Shown.m_bTree, p_rWhy))
        return false;
    // Counts past int32 are the check's "counts too large", not a pass.
    Shown.m_bCells = Walk.m_bSound && nF <= INT32_MAX;
    return true;
}

// Loads whose first walk waits for the split before it takes a cell
// (CEarlyWorldLoadSplit).
std::atomic<int> g_nEarlySplits{0};

// The collision cells of a file read in two walks at once (ReadCellsInTwo),
// and the later walk itself. The loading thread's walk starts at cell 0 at
// once and takes the cells in batches as it goes. Another thread (the
// back's, once it has read its chunks) finds from the cells' counts where
// the later walk should start; if the first walk has not taken that cell
// yet, it posts the split there and runs the later walk (the rest of the
// collision cells, the tree and the placement cells). The first walk stops
// at a posted split; with none posted it reads everything itself. The
// front's thread, once its own part is done, may then take the second half
// of the cells between the first walk and the split (a middle walk), from a
// cell whose place the split's search has seen. On cache
// lines of its own: the thread that runs it moves its reader and its fills
// at every cell, and it sits on the loading thread's stack, next to that
// thread's own walk.
class alignas(64) CSecondWalk
{
  public:
    // Where the later walk starts and how far the tables are filled there;
    // read by the first walk only once the split is posted.
    size_t m_nFirstCell = 0;
    size_t m_nSplitAt = 0; // bytes past the cells' count
    SCellFill m_Start;
    // What the later walk found, once done.
    SCellWalk m_Walk;
    bool m_bRead = false;
    bool m_bTree = false;
    // Where the middle walk starts, and how far the tables are filled
    // there; read by the first walk only once the middle walk is claimed.
    size_t m_nMiddleCell = 0;
    size_t m_nMiddleAt = 0;
    SCellFill m_MiddleStart;
    // What the middle walk found, once done: read whole up to the split,
    // arriving there at the split's place.
    SCellWalk m_Middle;
    bool m_bMiddleRead = false;

    // For the loading thread, once the tables are sized: the cells (their
    // bytes from just past their count) may be taken and split from now on;
    // the split falls at the first cell p_nTarget bytes or more in.
    void Open(const CByteReader& p_rCells, SWorldGeometryFile& p_rOut, uint32_t p_nF, uint32_t p_nC, size_t p_nTarget)
    {
        m_Cells = p_rCells;
        m_pOut = &p_rOut;
        m_nF = p_nF;
        m_nC = p_nC;
        m_nTarget = p_nTarget;
        m_nFaceRoom = p_rOut.m_anCellFaces.size();
        m_nNodeRoom = p_rOut.m_aLinkNodes.size();
        m_aTaken.reset(new SCellPlace[p_nC / kTakenCells + 1]);
        m_aCounted.reset(new SCellPlace[p_nC / kTakenCells + 1]);
        m_nState.fetch_or(kOpen, std::memory_order_release);
    }
    // How far the first walk goes: on (no split known), up to the later
    // walk's start, or up to the middle walk's start.
    enum class EStop
    {
        None,
        AtSplit,
        AtMiddle
    };
    // For the first walk at cell p_nCell (the end of what it has taken), at
    // byte p_nAt past the cells' count with the tables filled to p_rFill:
    // the end of the cells it may read now, whether it stops there, and the
    // fills it may write up to (the limits of p_rFill).
    size_t Take(size_t p_nCell, size_t p_nAt, SCellFill& p_rFill, EStop& p_reStop)
    {
        // Where the cells it takes start, for the split's search.
        m_aTaken[p_nCell / kTakenCells] = SCellPlace{p_nAt, p_rFill.m_nCellFaces, p_rFill.m_nLinkNodes};
        if (p_nCell == 0 && g_nEarlySplits.load(std::memory_order_relaxed) > 0)
            AwaitSplitFound();
        uint64_t n = m_nState.load(std::memory_order_acquire);
        for (;;)
        {
            if (n & kMiddle)
            {
                p_reStop = EStop::AtMiddle;
                p_rFill.m_nFaceLimit = m_MiddleStart.m_nCellFaces;
                p_rFill.m_nNodeLimit = m_MiddleStart.m_nLinkNodes;
                return m_nMiddleCell;
            }
            // Up to the split at most once it is posted (so the first walk
            // never writes past its fills), else the tables' sizes.
            const uint64_t nStop = (n & kPosted) ? m_nFirstCell : m_nC;
            const uint64_t nEnd = std::min<uint64_t>(p_nCell + kTakenCells, nStop);
            if (m_nState.compare_exchange_weak(n, (n & ~kEndMask) | nEnd, std::memory_order_acq_rel))
            {
                if (n & kPosted)
                {
                    p_rFill.m_nFaceLimit = m_Start.m_nCellFaces;
                    p_rFill.m_nNodeLimit = m_Start.m_nLinkNodes;
                }
                p_reStop = (n & kPosted) && nEnd == nStop ? EStop::AtSplit : EStop::None;
                return static_cast<size_t>(nEnd);
            }
        }
    }
    // For the back's thread: finds the split and, when it can still be
    // posted, runs the later walk. Returns at once once the cells are
    // settled (Finish).
    void FindAndRun()
    {
        uint64_t n = 0;
        for (uint32_t nSpins = 0; ((n = m_nState.load(std::memory_order_acquire)) & (kOpen | kClosed)) == 0;)
            ++nSpins < 256 ? Pause() : std::this_thread::yield();
        bool bPosted = false;
        m_nState.fetch_or(kSearching, std::memory_order_relaxed);
        try
        {
            bPosted = (n & kClosed) == 0 && FindAndPost();
        }
        catch (...)
        {
            // Not posted: the first walk reads every cell.
        }
        if (bPosted)
        {
            Run();
            m_nState.fetch_or(kDone, std::memory_order_release);
        }
        else
            m_nState.fetch_or(kGaveUp, std::memory_order_release);
    }
    // For the front's thread, once its part is done: when a split is
    // posted and the first walk is still far enough from it, takes the
    // second half of the cells between them (by their bytes) and reads them.
    // It waits for the split only while the back's thread searches for it
    // (a thread that spun on one the system has not run yet would only take
    // a core from the others). Returns at once once the cells are settled
    // (Finish).
    void TakeMiddleAndRun()
    {
        const uint64_t nWaitWhile = g_nEarlySplits.load(std::memory_order_relaxed) > 0 ? 0 : kSearching;
        uint64_t n = 0;
        for (uint32_t nSpins = 0;
             ((n = m_nState.load(std::memory_order_acquire)) & (kPosted | kGaveUp | kClosed)) == 0 &&
             (n & nWaitWhile) == nWaitWhile;)
            ++nSpins < 256 ? Pause() : std::this_thread::yield();
        bool bTaken = false;
        try
        {
            bTaken = (n & kPosted) != 0 && TakeMiddle(n);
        }
        catch (...)
        {
            // Not taken: the first walk reads up to the split.
        }
        if (bTaken)
        {
            RunMiddle();
            m_nState.fetch_or(kMiddleDone, std::memory_order_release);
        }
        else
            m_nState.fetch_or(kMiddleGaveUp, std::memory_order_release);
    }
    // For the loading thread: no split or middle walk can be taken from now
    // on, and after this no other thread touches the walks or what they read
    // into. Whether the later walk ran and read its part (and the middle
    // walk its own, when taken).
    bool Finish()
    {
        const uint64_t n = m_nState.fetch_or(kClosed, std::memory_order_acq_rel);
        if ((n & kPosted) == 0)
            return false;
        const uint64_t nDone = (n & kMiddle) ? (kDone | kMiddleDone) : kDone;
        for (uint32_t nSpins = 0; (m_nState.load(std::memory_order_acquire) & nDone) != nDone;)
            ++nSpins < 256 ? Pause() : std::this_thread::yield();
        return m_bRead && ((n & kMiddle) == 0 || m_bMiddleRead);
    }

  private:
    // The first walk takes this many cells at a time.
    static constexpr uint64_t kTakenCells = 128;
    // The state: how far the first walk has taken the cells, and flags.
    static constexpr uint64_t kEndMask = (uint64_t(1) << 48) - 1;
    static constexpr uint64_t kOpen = uint64_t(1) << 48, kPosted = uint64_t(1) << 49, kDone = uint64_t(1) << 50,
                              kClosed = uint64_t(1) << 51, kGaveUp = uint64_t(1) << 52, kMiddle = uint64_t(1) << 53,
                              kMiddleDone = uint64_t(1) << 54, kMiddleGaveUp = uint64_t(1) << 55,
                              kSearching = uint64_t(1) << 56;
    // The share of the bytes between the first walk and the split that the
    // first walk keeps when a middle walk is taken (both read cells whose
    // bytes another thread has read).
    static constexpr double kMiddleShare = 0.5;
    // How far past the first walk's taken cells the split's fills must be:
    // a walk's block copies may spill up to 15 face slots and 12 node slots
    // past its runs, and those cells were read before the split was known.
    static constexpr uint64_t kFaceSpill = 15, kNodeSpill = 12;
    std::atomic<uint64_t> m_nState{0};
    CByteReader m_Cells{std::span<const uint8_t>()};
    SWorldGeometryFile* m_pOut = nullptr;
    uint32_t m_nF = 0, m_nC = 0;
    size_t m_nTarget = 0;
    size_t m_nFaceRoom = 0, m_nNodeRoom = 0;
    // Where each batch of cells the first walk takes starts (its first
    // cell's byte and the fills there), set before the batch is taken.
    struct SCellPlace
    {
        uint64_t m_nAt, m_nFaces, m_nNodes;
    };
    std::unique_ptr<SCellPlace[]> m_aTaken;
    // Where each batch's first cell starts, as the split's search saw it
    // (set from where that search last started up to the split; read once
    // the split is posted).
    std::unique_ptr<SCellPlace[]> m_aCounted;

    // And, with a split posted, for the middle walk to be taken or given up.
    void AwaitSplitFound() const
    {
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto fnWait = [&](uint64_t p_nFlags) {
            uint64_t n = 0;
            while (((n = m_nState.load(std::memory_order_acquire)) & p_nFlags) == 0 &&
                   std::chrono::steady_clock::now() < Until)
                std::this_thread::yield();
            return n;
        };
        if (fnWait(kPosted | kGaveUp) & kPosted)
            fnWait(kMiddle | kMiddleGaveUp);
    }
    // Only the cells' counts are read, each at the place the one before
    // gives (a chain of loads: kept short), from the start of the last batch
    // the first walk has taken. The split is the first cell (not cell 0) at
    // or past the target that the first walk has not taken, with room for
    // the spill of the cells it has; false when there is none, the counts do
    // not fit the bytes or the tables, or the cells are settled.
    bool FindAndPost()
    {
        CByteReader r = m_Cells;
        const uint8_t* const p = r.Here();
        const uint64_t nSize = r.Left();
        uint64_t nReady = r.Ok() ? r.Ready() : 0;
        // The count at p_nAt, once its bytes are there.
        auto fnCount = [&](uint64_t p_nAt, uint64_t& p_rn) {
            if (p_nAt + 4 > nReady)
            {
                r.Await(static_cast<size_t>(p_nAt + 4));
                nReady = r.Ok() ? r.Ready() : 0;
                if (p_nAt + 4 > nReady)
                    return false;
            }
            const uint8_t* q = p + p_nAt;
            p_rn = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
            return true;
        };
        uint64_t nAt = 0, nFaces = 0, nNodes = 0;
        // The cell from which the spill room is counted, and its fills.
        uint64_t nBase = 0, nBaseFaces = 0, nBaseNodes = 0;
        bool bBase = false;
        // The bytes asked for ahead of the walk (see kPrefetchBytes).
        uint64_t nAsked = 0;
        for (size_t i = 0; i < m_nC; ++i)
        {
            if (nFaces > m_nFaceRoom || nNodes > m_nNodeRoom)
                return false;
            if (i % 64 == 0 || nAt >= m_nTarget)
            {
                uint64_t n = m_nState.load(std::memory_order_acquire);
                if ((n & kClosed) || (n & kEndMask) >= m_nC)
                    return false;
                // On from where the first walk has got to, when past here.
                const uint64_t nTakenTo = n & kEndMask;
                if (nTakenTo > i + kTakenCells)
                {
                    const uint64_t nBatch = (nTakenTo - 1) / kTakenCells;
                    const SCellPlace& rAt = m_aTaken[nBatch];
                    i = static_cast<size_t>(nBatch * kTakenCells);
                    nAt = rAt.m_nAt;
                    nFaces = rAt.m_nFaces;
                    nNodes = rAt.m_nNodes;
                    bBase = false;
                    if (nAt > nSize || nFaces > m_nFaceRoom || nNodes > m_nNodeRoom)
                        return false;
                }
                if (nAt >= m_nTarget && i > 0)
                {
                    if (!bBase && (n & kEndMask) <= i)
                    {
                        bBase = true;
                        nBase = i;
                        nBaseFaces = nFaces;
                        nBaseNodes = nNodes;
                    }
                    if (bBase && nFaces >= nBaseFaces + kFaceSpill && nNodes >= nBaseNodes + kNodeSpill)
                    {
                        m_nFirstCell = i;
                        m_nSplitAt = static_cast<size_t>(nAt);
                        m_Start = SCellFill();
                        m_Start.m_nCellFaces = static_cast<size_t>(nFaces);
                        m_Start.m_nLinkNodes = static_cast<size_t>(nNodes);
                        m_Start.m_nFaceLimit = m_nFaceRoom;
                        m_Start.m_nNodeLimit = m_nNodeRoom;
                        // Posted only while the first walk has taken no
                        // cell past the base.
                        while ((n & (kClosed | kPosted)) == 0 && (n & kEndMask) <= nBase)
                            if (m_nState.compare_exchange_weak(n, n | kPosted, std::memory_order_acq_rel))
                                return true;
                        if (n & kClosed)
                            return false;
                        bBase = false; // taken past it: a later base
                    }
                }
            }
            if (i % kTakenCells == 0)
                m_aCounted[i / kTakenCells] = SCellPlace{nAt, nFaces, nNodes};
            for (nAsked = std::max(nAsked, nAt); nAsked < std::min(nAt + kPrefetchBytes, nReady); nAsked += 64)
                __builtin_prefetch(p + nAsked);
            uint64_t m = 0, k = 0;
            if (!fnCount(nAt, m))
                return false;
            const uint64_t nLinksEnd = nAt + 4 + 4 * m + 48;
            if (nLinksEnd + 4 > nSize || !fnCount(nLinksEnd, k))
                return false;
            const uint64_t nNext = nLinksEnd + 4 + kNodeBytes * k;
            if (nNext > nSize)
                return false;
            nAt = nNext;
            nFaces += m;
            nNodes += k;
        }
        return false;
    }
    // With the state p_n (the split posted): the batch start about
    // kMiddleShare of the bytes from the first walk's taken cells to the
    // split, with room past them for the spill of the batch the first walk
    // reads (as for the split), posted with one CAS while the first walk has
    // taken no more. False when there is no such cell, or the cells are
    // settled.
    bool TakeMiddle(uint64_t n)
    {
        for (;;)
        {
            if ((n & (kClosed | kMiddle)) || (n & kPosted) == 0)
                return false;
            const uint64_t nTakenTo = n & kEndMask;
            if (nTakenTo % kTakenCells != 0 || nTakenTo >= m_nFirstCell)
                return false;
            const SCellPlace& rFrom = m_aCounted[nTakenTo / kTakenCells];
            const uint64_t nTarget =
                rFrom.m_nAt + static_cast<uint64_t>(double(m_nSplitAt - rFrom.m_nAt) * kMiddleShare);
            uint64_t nCell = nTakenTo + kTakenCells;
            while (nCell < m_nFirstCell && m_aCounted[nCell / kTakenCells].m_nAt < nTarget)
                nCell += kTakenCells;
            if (nCell >= m_nFirstCell)
                return false;
            const SCellPlace& rAt = m_aCounted[nCell / kTakenCells];
            if (rAt.m_nFaces < rFrom.m_nFaces + kFaceSpill || rAt.m_nNodes < rFrom.m_nNodes + kNodeSpill ||
                rAt.m_nFaces > m_Start.m_nCellFaces || rAt.m_nNodes > m_Start.m_nLinkNodes ||
                rAt.m_nAt >= m_nSplitAt)
                return false;
            m_nMiddleCell = static_cast<size_t>(nCell);
            m_nMiddleAt = static_cast<size_t>(rAt.m_nAt);
            m_MiddleStart = SCellFill();
            m_MiddleStart.m_nCellFaces = static_cast<size_t>(rAt.m_nFaces);
            m_MiddleStart.m_nLinkNodes = static_cast<size_t>(rAt.m_nNodes);
            m_MiddleStart.m_nFaceLimit = m_Start.m_nCellFaces;
            m_MiddleStart.m_nNodeLimit = m_Start.m_nLinkNodes;
            if (m_nState.compare_exchange_weak(n, n | kMiddle, std::memory_order_acq_rel))
                return true;
        }
    }
    void RunMiddle()
    {
        try
        {
            CByteReader r = m_Cells.Part(m_nMiddleAt, m_Cells.Left());
            m_Middle.Start(m_MiddleStart, m_Start.m_nLinkNodes - m_MiddleStart.m_nLinkNodes, m_nC <= INT32_MAX);
            size_t nSet = 0;
            m_bMiddleRead = ReadCollisionCells(r, *m_pOut, m_nMiddleCell, m_nFirstCell, m_nF,
                                               static_cast<int32_t>(m_nC), m_Middle, nSet) &&
                            r.Ok() && static_cast<size_t>(r.Here() - m_Cells.Here()) == m_nSplitAt &&
                            m_Middle.m_Fill.m_nCellFaces == m_Start.m_nCellFaces &&
                            m_Middle.m_Fill.m_nLinkNodes == m_Start.m_nLinkNodes;
            if (m_bMiddleRead && m_Middle.m_bSound)
                m_Middle.m_Batches.CheckBatch(*m_pOut, m_Middle.m_Fill, m_Middle.m_Marks, m_nF,
                                              static_cast<int32_t>(m_nC), m_Middle.m_bSound);
        }
        catch (...)
        {
            m_bMiddleRead = false; // the usual way then says what is wrong
        }
    }
    void Run()
    {
        try
        {
            CByteReader r = m_Cells.Part(m_nSplitAt, m_Cells.Left());
            m_Walk.Start(m_Start, m_nNodeRoom - m_Start.m_nLinkNodes, m_nC <= INT32_MAX);
            size_t nSet = 0;
            std::string sWhy;
            m_bRead = ReadCollisionCells(r, *m_pOut, m_nFirstCell, m_nC, m_nF, static_cast<int32_t>(m_nC), m_Walk,
                                         nSet) &&
                      ReadCellsEnd(r, m_nF, m_nC, *m_pOut, m_Walk, m_bTree, sWhy);
        }
        catch (...)
        {
            m_bRead = false; // the usual way then says what is wrong
        }
    }
};

// How much of the bytes after the collision cells' count the first of two
// walks takes (shared with the middle walk when the front's thread is free
// in time): it starts at once, the second only once the back's bytes are
// read and the split found, and it has the tree and the placement cells too.
constexpr double kFirstWalkShare = 0.85;

// ReadCells in two walks at once: this thread's from the first collision
// cell, at once, and p_rSecond's over the rest once it has found where the
// split falls and how far the tables are filled there (see CSecondWalk).
// Each walk writes only its own runs, records and marks. The tables come
// out as ReadCells makes them, the flags at most as set (a flag left unset
// only means the check proper runs). False when either walk stops short (a
// damaged file: the usual way then says what is wrong).
bool ReadCellsInTwo(CByteReader& r, uint32_t nF, SWorldGeometryFile& p_rOut, SShownSound& Shown, std::string& p_rWhy,
                    CSecondWalk& p_rSecond)
{
    uint32_t nC = 0;
    if (!StartCells(r, p_rOut, nC, p_rWhy))
    {
        p_rSecond.Finish();
        return false;
    }
    // Both walks fill the tables; on any stop short they are emptied (the
    // file is read again the usual way).
    SCellFill Kept;
    STrimCellTables Trim{p_rOut, Kept};
    GrowUnset(p_rOut.m_aCollisionCells, nC);
    size_t nCellsSet = 0;
    SDefaultsPastSet<TWorldTable<SWorldFileCell>> CellDefaults{p_rOut.m_aCollisionCells, nCellsSet};
    struct SFinish
    {
        CSecondWalk& m_rSecond;
        ~SFinish() { m_rSecond.Finish(); }
    } Finish{p_rSecond};
    const uint8_t* const pCells = r.Here();
    p_rSecond.Open(r, p_rOut, nF, nC, static_cast<size_t>(double(r.Left()) * kFirstWalkShare));
    // Until a split is posted, this walk may fill the tables up to their
    // sizes (they never grow while another walk writes them).
    SCellWalk First;
    SCellFill FirstStart;
    FirstStart.m_nFaceLimit = p_rOut.m_anCellFaces.size();
    FirstStart.m_nNodeLimit = p_rOut.m_aLinkNodes.size();
    First.Start(FirstStart, p_rOut.m_aLinkNodes.size(), nC <= INT32_MAX);
    size_t nFirstSet = 0;
    CSecondWalk::EStop eStop = CSecondWalk::EStop::None;
    for (size_t i = 0; i < nC && eStop == CSecondWalk::EStop::None;)
    {
        const size_t nEnd = p_rSecond.Take(i, static_cast<size_t>(r.Here() - pCells), First.m_Fill, eStop);
        if (!ReadCollisionCells(r, p_rOut, i, nEnd, nF, static_cast<int32_t>(nC), First, nFirstSet))
            return Fail(p_rWhy, "file ends inside the cells");
        i = nEnd;
    }
    if (eStop == CSecondWalk::EStop::None)
    {
        // No split: this walk reads the rest too, as ReadCells does.
        if (!ReadCellsEnd(r, nF, nC, p_rOut, First, Shown.m_bTree, p_rWhy))
            return false;
        nCellsSet = nC;
        Kept = First.m_Fill;
        Shown.m_bCells = First.m_bSound && nF <= INT32_MAX;
        return true;
    }
    // The first walk ends where the next one starts, its fills at that
    // one's start.
    const bool bMiddle = eStop == CSecondWalk::EStop::AtMiddle;
    const SCellFill& rNext = bMiddle ? p_rSecond.m_MiddleStart : p_rSecond.m_Start;
    const bool bFirst = r.Ok() &&
                        static_cast<size_t>(r.Here() - pCells) ==
                            (bMiddle ? p_rSecond.m_nMiddleAt : p_rSecond.m_nSplitAt) &&
                        First.m_Fill.m_nCellFaces == rNext.m_nCellFaces &&
                        First.m_Fill.m_nLinkNodes == rNext.m_nLinkNodes;
    if (bFirst && First.m_bSound)
        First.m_Batches.CheckBatch(p_rOut, First.m_Fill, First.m_Marks, nF, static_cast<int32_t>(nC),
                                   First.m_bSound);
    if (!p_rSecond.Finish() || !bFirst)
        return Fail(p_rWhy, "file ends inside the cells");
    nCellsSet = nC;
    Kept.m_nCellFaces = p_rSecond.m_Walk.m_Fill.m_nCellFaces;
    Kept.m_nLinkNodes = p_rSecond.m_Walk.m_Fill.m_nLinkNodes;
    Shown.m_bTree = p_rSecond.m_bTree;
    // Counts past int32 are the check's "counts too large", not a pass.
    Shown.m_bCells = First.m_bSound && (!bMiddle || p_rSecond.m_Middle.m_bSound) && p_rSecond.m_Walk.m_bSound &&
                     nF <= INT32_MAX;
    return true;
}

// The checks that remain once both parts are read.
bool FinishGeometry(const SWorldGeometryFile& p_rOut, const SFrontRead& p_rFront, SShownSound Shown,
                    std::string& p_rWhy)
{
    Shown.m_bFaces = Shown.m_bFaces && p_rFront.m_nPeekedVertices == static_cast<int64_t>(p_rOut.m_aVertices.size());
    return CheckGeometry(p_rOut, Shown, p_rWhy);
}
} // namespace

bool ReadWorldGeometryBytes(std::span<const uint8_t> p_aBytes, SWorldGeometryFile& p_rOut, std::string& p_rWhy)
{
    p_rOut = SWorldGeometryFile();
    CByteReader r(p_aBytes);
    SFrontRead Front;
    SShownSound Shown;
    if (!ReadFront(r, p_rOut, Front, Shown, p_rWhy))
        return false;
    if (Front.m_bEmpty)
        return true;
    if (!ReadCells(r, Front.m_nFaces, p_rOut, Shown, p_rWhy))
        return false;
    return FinishGeometry(p_rOut, Front, Shown, p_rWhy);
}


std::vector<uint8_t> WriteWorldGeometryFile(const SWorldGeometryFile& p_rFile)
{
    CByteWriter w;
    w.U32(static_cast<uint32_t>(p_rFile.m_aFaces.size()));
    if (p_rFile.m_aFaces.empty())
        return w.m_aBytes;
    uint32_t nT = 0;
    for (const auto& f : p_rFile.m_aFaces)
        nT += static_cast<uint32_t>(p_rFile.GetFaceIndices(f).size());
    w.U32(nT);
    for (const auto& f : p_rFile.m_aFaces)
    {
        const std::span<const int32_t> anIndices = p_rFile.GetFaceIndices(f);
        w.U32(static_cast<uint32_t>(anIndices.size()));
        w.I32(f.m_nMaterial);
        for (float x : f.m_afPlane)
            w.F32(x);
        for (int32_t i : anIndices)
            w.I32(i);
    }
    w.U32(static_cast<uint32_t>(p_rFile.m_anZoneEnds.size()));
    for (int32_t e : p_rFile.m_anZoneEnds)
        w.I32(e);
    w.U32(static_cast<uint32_t>(p_rFile.m_aVertices.size()));
    for (const auto& v : p_rFile.m_aVertices)
    {
        for (float x : v.m_afPosition)
            w.F32(x);
        for (uint8_t b : v.m_abColour)
            w.m_aBytes.push_back(b);
    }
    w.U32(static_cast<uint32_t>(p_rFile.m_aCollisionCells.size()));
    for (const auto& c : p_rFile.m_aCollisionCells)
        WriteCell(w, p_rFile, c);
    w.U32(static_cast<uint32_t>(p_rFile.m_aTree.size()));
    for (const auto& n : p_rFile.m_aTree)
        WriteNode(w, n);
    w.U32(static_cast<uint32_t>(p_rFile.m_aPlacementCells.size()));
    for (const auto& c : p_rFile.m_aPlacementCells)
        WriteCell(w, p_rFile, c);
    return w.m_aBytes;
}

std::span<const SVisibilityEntry> SVisibilityFile::GetCellEntries(size_t p_nCell) const
{
    if (p_nCell >= m_anCellEnds.size())
        return {};
    const uint32_t nFirst = p_nCell ? m_anCellEnds[p_nCell - 1] : 0;
    const uint32_t nEnd = m_anCellEnds[p_nCell];
    if (nFirst > nEnd || nEnd > m_aEntries.size())
        return {};
    return std::span<const SVisibilityEntry>(m_aEntries.data() + nFirst, nEnd - nFirst);
}

std::span<const int32_t> SVisibilityFile::GetPairWords(const SVisibilityEntry& p_rEntry) const
{
    if (uint64_t(p_rEntry.m_nFirstWord) + 2 * uint64_t(p_rEntry.m_nPairCount) > m_anPairWords.size())
        return {};
    return std::span<const int32_t>(m_anPairWords.data() + p_rEntry.m_nFirstWord, 2 * size_t(p_rEntry.m_nPairCount));
}

void SVisibilityFile::AddCell()
{
    m_anCellEnds.push_back(static_cast<uint32_t>(m_aEntries.size()));
}

void SVisibilityFile::AddEntry(int32_t p_nZone, const std::vector<int32_t>& p_anPairWords)
{
    if (m_anCellEnds.empty())
        AddCell();
    SVisibilityEntry& e = m_aEntries.emplace_back();
    e.m_nZone = p_nZone;
    e.m_nFirstWord = static_cast<uint32_t>(m_anPairWords.size());
    e.m_nPairCount = static_cast<uint32_t>(p_anPairWords.size() / 2);
    m_anPairWords.insert(m_anPairWords.end(), p_anPairWords.begin(), p_anPairWords.begin() + 2 * e.m_nPairCount);
    m_anCellEnds.back() = static_cast<uint32_t>(m_aEntries.size());
}

bool ReadVisibilityFile(const std::vector<uint8_t>& p_aBytes, int32_t p_nPlacementCells, int32_t p_nZones,
                        SVisibilityFile& p_rOut, std::string& p_rWhy)
{
    p_rOut = SVisibilityFile();
    CByteReader r(p_aBytes);
    const size_t nCells = static_cast<size_t>(p_nPlacementCells > 0 ? p_nPlacementCells : 0);
    {
        // The tables sized once from the cells' counts (up to the first
        // count that does not fit: the reading then says what is wrong).
        CByteReader s = r;
        uint64_t nEntries = 0, nPairs = 0;
        for (size_t c = 0; c < nCells; ++c)
        {
            const uint32_t nA = s.U32(), nB = s.U32();
            if (!s.Skip(8 * (uint64_t(nA) + nB)))
                break;
            nEntries += nA;
            nPairs += nB;
        }
        p_rOut.m_aEntries.reserve(nEntries);
        p_rOut.m_anPairWords.reserve(2 * nPairs);
    }
    p_rOut.m_anCellEnds.assign(nCells, 0);
    for (int32_t c = 0; c < p_nPlacementCells; ++c)
    {
        uint32_t nA = r.U32();
        uint32_t nB = r.U32();
        if (!r.Ok())
            return Fail(p_rWhy, "file ends before a cell's counts");
        if (nA == 0 && nB == 0 && p_nPlacementCells == 1)
            return true; // the single-zone form
        if (!r.CanRead(nA, 8) || !r.CanRead(nB, 8))
            return Fail(p_rWhy, "entry count past the end of the file");
        const size_t nFirstEntry = p_rOut.m_aEntries.size();
        p_rOut.m_aEntries.resize(nFirstEntry + nA);
        uint64_t nPairs = 0;
        for (size_t i = nFirstEntry; i < p_rOut.m_aEntries.size(); ++i)
        {
            SVisibilityEntry& e = p_rOut.m_aEntries[i];
            e.m_nZone = r.I32();
            uint32_t n = r.U32();
            if (!r.CanRead(n, 8))
                return Fail(p_rWhy, "pair count past the end of the file");
            if (e.m_nZone < 0 || e.m_nZone >= p_nZones)
                return Fail(p_rWhy, "zone out of range");
            const size_t nAt = p_rOut.m_anPairWords.size();
            if (nAt + 2 * uint64_t(n) > UINT32_MAX)
                return Fail(p_rWhy, "pair count past the end of the file");
            e.m_nFirstWord = static_cast<uint32_t>(nAt);
            e.m_nPairCount = n;
            p_rOut.m_anPairWords.resize(nAt + 2 * size_t(n));
            int32_t* pn = p_rOut.m_anPairWords.data() + nAt;
            r.I32s(pn, 2 * size_t(n));
            for (size_t k = 0; k < 2 * size_t(n); k += 2)
                if (pn[k] < 0 || pn[k] >= p_nPlacementCells)
                    return Fail(p_rWhy, "placement cell out of range");
            nPairs += n;
        }
        if (!r.Ok())
            return Fail(p_rWhy, "file ends inside a cell's entries");
        if (nPairs != nB)
            return Fail(p_rWhy, "pair total differs from the cell's count");
        if (p_rOut.m_aEntries.size() > UINT32_MAX)
            return Fail(p_rWhy, "entry count past the end of the file");
        p_rOut.m_anCellEnds[static_cast<size_t>(c)] = static_cast<uint32_t>(p_rOut.m_aEntries.size());
    }
    return true;
}

std::vector<uint8_t> WriteVisibilityFile(const SVisibilityFile& p_rFile)
{
    CByteWriter w;
    for (size_t c = 0; c < p_rFile.GetCellCount(); ++c)
    {
        const std::span<const SVisibilityEntry> aList = p_rFile.GetCellEntries(c);
        uint32_t nPairs = 0;
        for (const auto& e : aList)
            nPairs += static_cast<uint32_t>(p_rFile.GetPairWords(e).size() / 2);
        w.U32(static_cast<uint32_t>(aList.size()));
        w.U32(nPairs);
        for (const auto& e : aList)
        {
            const std::span<const int32_t> anWords = p_rFile.GetPairWords(e);
            w.I32(e.m_nZone);
            w.U32(static_cast<uint32_t>(anWords.size() / 2));
            for (int32_t n : anWords)
                w.I32(n);
        }
    }
    return w.m_aBytes;
}

namespace
{
std::mutex g_HeldMutex;
// The held files, each a slot: a slot whose file was handed over or let go
// keeps its path's room for the next load's files (a load holds the same
// dozen or so paths again), its bytes are freed. At most kKeptHeldSlots
// empty slots stay from one set to the next.
struct SHeldFile
{
    std::string m_sPath;
    std::vector<uint8_t> m_aBytes;
    bool m_bHeld = false;
};
constexpr size_t kKeptHeldSlots = 32;
std::vector<SHeldFile> g_aHeldFiles;
int32_t g_nHandedFiles = 0;

SHeldFile* FindHeldLocked(std::string_view p_sPath)
{
    for (SHeldFile& r : g_aHeldFiles)
        if (r.m_bHeld && r.m_sPath == p_sPath)
            return &r;
    return nullptr;
}

void LetGoLocked(SHeldFile& p_rFile)
{
    p_rFile.m_aBytes = std::vector<uint8_t>();
    p_rFile.m_bHeld = false;
}

void LetGoAllLocked()
{
    for (SHeldFile& r : g_aHeldFiles)
        if (r.m_bHeld)
            LetGoLocked(r);
    if (g_aHeldFiles.size() > kKeptHeldSlots)
        g_aHeldFiles.resize(kKeptHeldSlots);
}

bool TakeHeldFile(const char* p_szPath, std::vector<uint8_t>& p_rOut)
{
    std::lock_guard<std::mutex> Lock(g_HeldMutex);
    SHeldFile* pFile = FindHeldLocked(p_szPath);
    if (pFile == nullptr)
        return false;
    p_rOut = std::move(pFile->m_aBytes);
    LetGoLocked(*pFile);
    ++g_nHandedFiles;
    return true;
}
} // namespace

CHeldZunFiles::CHeldZunFiles()
{
    std::lock_guard<std::mutex> Lock(g_HeldMutex);
    LetGoAllLocked();
    g_nHandedFiles = 0;
}

CHeldZunFiles::~CHeldZunFiles()
{
    std::lock_guard<std::mutex> Lock(g_HeldMutex);
    LetGoAllLocked();
}

void CHeldZunFiles::Hold(const std::string& p_sPath, std::vector<uint8_t>&& p_aBytes)
{
    std::lock_guard<std::mutex> Lock(g_HeldMutex);
    // A path held again keeps the newer bytes.
    if (SHeldFile* pFile = FindHeldLocked(p_sPath))
    {
        pFile->m_aBytes = std::move(p_aBytes);
        return;
    }
    auto it = std::find_if(g_aHeldFiles.begin(), g_aHeldFiles.end(), [](const SHeldFile& r) { return !r.m_bHeld; });
    if (it == g_aHeldFiles.end())
        it = g_aHeldFiles.emplace(g_aHeldFiles.end());
    it->m_sPath.assign(p_sPath);
    it->m_aBytes = std::move(p_aBytes);
    it->m_bHeld = true;
}

int32_t CHeldZunFiles::GetHandedCount() const
{
    std::lock_guard<std::mutex> Lock(g_HeldMutex);
    return g_nHandedFiles;
}

int32_t CHeldZunFiles::GetHeldCount() const
{
    std::lock_guard<std::mutex> Lock(g_HeldMutex);
    return int32_t(
        std::count_if(g_aHeldFiles.begin(), g_aHeldFiles.end(), [](const SHeldFile& r) { return r.m_bHeld; }));
}

bool TakeHeldZunFile(const char* p_szPath, std::vector<uint8_t>& p_rOut)
{
    return p_szPath != nullptr && TakeHeldFile(p_szPath, p_rOut);
}

namespace
{
// The rest of an open file appended to p_rOut.
void ReadRestOfFile(CZunFile& p_rFile, std::vector<uint8_t>& p_rOut)
{
    // The file read in chunks through a small buffer that stays in the
    // cache, each chunk appended to the output: the output is written once
    // (no zero-filling ahead of the read) and sized once from the size the
    // file has (its stored size for a compressed twin, which the file itself
    // states: trusted only up to a bound). A file longer than it said reads
    // on to its end, a shorter one keeps what it holds.
    constexpr size_t kStatedSizeBound = size_t(64) << 20;
    constexpr size_t kChunkBytes = size_t(256) << 10;
    const size_t nSize =
        p_rFile.IsCompressed() ? std::min<size_t>(p_rFile.GetSize(), kStatedSizeBound) : p_rFile.GetSize();
    p_rOut.reserve(p_rOut.size() + nSize);
    // The chunk is kept by each thread that reads: made and freed per file,
    // a block this size is mapped and unmapped by malloc every time once
    // the device has fixed the heap's thresholds, and every unmap stops each
    // core the process's threads ran on to flush its address cache.
    thread_local const std::unique_ptr<uint8_t[]> t_pChunk(new uint8_t[kChunkBytes]);
    for (;;)
    {
        const size_t n = p_rFile.ReadBytes(t_pChunk.get(), kChunkBytes);
        if (n == 0)
            break;
        p_rOut.insert(p_rOut.end(), t_pChunk.get(), t_pChunk.get() + n);
    }
}

// Blocks that whole world files are read into, kept from one load to the
// next: a level's load reads its world into memory already mapped instead
// of faulting in and clearing fresh pages each time. One block, of at most
// 64 MiB, stays kept between loads.
CKeptBlocks& WorldFileBlocks()
{
    static CKeptBlocks* s_pBlocks = new CKeptBlocks(size_t(64) << 20, 1);
    return *s_pBlocks;
}

} // namespace

namespace
{
// Tables below this size come from the heap as usual.
constexpr size_t kKeptTableBytes = size_t(64) << 10;
// Each kept table block starts with its capacity, in a 16-byte header.
constexpr size_t kTableHeaderBytes = 16;
// Enough for the tables of two large worlds (the one going and the one
// coming in a level change).
// Never destroyed: tables held in static objects go back to it at exit.
CKeptBlocks& WorldTableBlocks()
{
    static CKeptBlocks* s_pBlocks = new CKeptBlocks(size_t(128) << 20, 32);
    return *s_pBlocks;
}
} // namespace

void* AllocateWorldTable(size_t p_nBytes)
{
    if (p_nBytes < kKeptTableBytes)
        return ::operator new(p_nBytes);
    if (p_nBytes > SIZE_MAX - kTableHeaderBytes)
        throw std::bad_alloc();
    const size_t nBytes = p_nBytes + kTableHeaderBytes;
    size_t nCapacity = 0;
    uint8_t* p = WorldTableBlocks().Take(nBytes, nBytes / 4, &nCapacity);
    if (p == nullptr)
    {
        p = new uint8_t[nBytes];
        nCapacity = nBytes;
    }
    std::memcpy(p, &nCapacity, sizeof(nCapacity));
    return p + kTableHeaderBytes;
}

void FreeWorldTable(void* p_p, size_t p_nBytes) noexcept
{
    if (p_p == nullptr)
        return;
    if (p_nBytes < kKeptTableBytes)
    {
        ::operator delete(p_p);
        return;
    }
    uint8_t* p = static_cast<uint8_t*>(p_p) - kTableHeaderBytes;
    size_t nCapacity = 0;
    std::memcpy(&nCapacity, p, sizeof(nCapacity));
    WorldTableBlocks().GiveBack(p, nCapacity);
}

bool ReadWholeZunFile(const char* p_szPath, bool p_bFatal, std::vector<uint8_t>& p_rOut)
{
    if (TakeHeldFile(p_szPath, p_rOut))
        return true;
    // A plain file in one open, one size and one read; anything else (a
    // compressed twin, a missing file and its report) through the file object.
    if (ReadWholePlainZunFile(p_szPath, p_rOut))
        return true;
    p_rOut.clear();
    CZunFile oFile;
    if (!oFile.Open(p_szPath, e_ZunFileRead | e_ZunFileBinary, p_bFatal))
        return false;
    ReadRestOfFile(oFile, p_rOut);
    oFile.Close();
    return true;
}

namespace
{
// Plain world files from this size on are read in two parts at once.
constexpr size_t kReadInPartsBytes = size_t(256) << 10;

bool ReadU32At(const CZunFile& p_rFile, uint64_t p_nAt, uint32_t& p_rn)
{
    uint8_t ab[4];
    if (p_rFile.ReadBytesAt(ab, 4, p_nAt) != 4)
        return false;
    p_rn = uint32_t(ab[0]) | uint32_t(ab[1]) << 8 | uint32_t(ab[2]) << 16 | uint32_t(ab[3]) << 24;
    return true;
}

// Where the collision cells of a plain world file of p_nSize bytes start, as
// the counts of its header, its zone ends and its vertices place them (each
// read from the file where the one before places it); 0 when they place
// them nowhere inside the file, or the world is empty.
uint64_t CellsStart(const CZunFile& p_rFile, uint64_t p_nSize)
{
    uint32_t nF = 0, nT = 0, nZ = 0, nV = 0;
    if (!ReadU32At(p_rFile, 0, nF) || nF == 0 || !ReadU32At(p_rFile, 4, nT))
        return 0;
    const uint64_t nZonesAt = 8 + uint64_t(nF) * kFaceMinBytes + uint64_t(nT) * 4;
    if (nZonesAt + 4 > p_nSize || !ReadU32At(p_rFile, nZonesAt, nZ))
        return 0;
    const uint64_t nVerticesAt = nZonesAt + 4 + uint64_t(nZ) * 4;
    if (nVerticesAt + 4 > p_nSize || !ReadU32At(p_rFile, nVerticesAt, nV))
        return 0;
    const uint64_t nCellsAt = nVerticesAt + 4 + uint64_t(nV) * 16;
    return nCellsAt + 4 <= p_nSize ? nCellsAt : 0;
}

// The state of a load's helper thread, shared with the thread (so that it
// outlives the load): the helper does its part only when it starts before
// the loading thread closes it.
struct SHelperGate
{
    static constexpr int kNotStarted = 0, kRunning = 1, kDone = 2, kClosed = 3;
    std::atomic<int> m_nState{kNotStarted};
    std::atomic<bool> m_bEnded{false}; // the thread's last step
};

// Helper threads not yet ended when their load was done (the system had not
// run them yet, or had not let them end): each is joined once it has ended,
// by a later load, or else at exit.
class CLateThreads
{
  public:
    void Add(std::thread&& p_rThread, std::shared_ptr<SHelperGate> p_pGate)
    {
        std::vector<std::thread> aEnded;
        {
            std::lock_guard<std::mutex> Lock(m_Lock);
            TakeEndedLocked(aEnded);
            m_aThreads.push_back(SLate{std::move(p_rThread), std::move(p_pGate)});
        }
        for (std::thread& t : aEnded)
            t.join();
    }
    void JoinEnded()
    {
        std::vector<std::thread> aEnded;
        {
            std::lock_guard<std::mutex> Lock(m_Lock);
            if (m_aThreads.empty())
                return;
            TakeEndedLocked(aEnded);
        }
        for (std::thread& t : aEnded)
            t.join();
    }
    ~CLateThreads()
    {
        for (SLate& r : m_aThreads)
            r.m_Thread.join();
    }

  private:
    struct SLate
    {
        std::thread m_Thread;
        std::shared_ptr<SHelperGate> m_pGate;
    };
    void TakeEndedLocked(std::vector<std::thread>& p_raEnded)
    {
        for (size_t i = 0; i < m_aThreads.size();)
            if (m_aThreads[i].m_pGate->m_bEnded.load(std::memory_order_acquire))
            {
                p_raEnded.push_back(std::move(m_aThreads[i].m_Thread));
                m_aThreads[i] = std::move(m_aThreads.back());
                m_aThreads.pop_back();
            }
            else
                ++i;
    }
    std::mutex m_Lock;
    std::vector<SLate> m_aThreads;
};

CLateThreads& LateThreads()
{
    static CLateThreads s_Threads;
    return s_Threads;
}

// Loads whose helpers are held back until closed (CLateWorldLoadHelpers).
std::atomic<int> g_nLateHelpers{0};

// A thread that does one part of a load beside the loading thread, if the
// system runs it in time. The loading thread settles it before it uses what
// the part made: a helper that has not started by then is closed (it then
// touches nothing of the load, and the loading thread does that part
// itself), one that has is waited for. The load never waits for a thread
// the system has not run yet: a helper closed before it started is joined
// later (see CLateThreads).
class CLoadHelper
{
  public:
    CLoadHelper() = default;
    CLoadHelper(const CLoadHelper&) = delete;
    CLoadHelper& operator=(const CLoadHelper&) = delete;
    // False when no thread could be had (the part is then not done).
    template <typename FnPart> bool Start(FnPart p_fnPart)
    {
        m_pGate = std::make_shared<SHelperGate>();
        try
        {
            m_Thread = std::thread([pGate = m_pGate, p_fnPart]() mutable {
                if (g_nLateHelpers.load(std::memory_order_relaxed) > 0)
                    while (pGate->m_nState.load(std::memory_order_acquire) == SHelperGate::kNotStarted)
                        std::this_thread::yield();
                int n = SHelperGate::kNotStarted;
                if (pGate->m_nState.compare_exchange_strong(n, SHelperGate::kRunning, std::memory_order_acquire))
                {
                    p_fnPart();
                    pGate->m_nState.store(SHelperGate::kDone, std::memory_order_release);
                }
                pGate->m_bEnded.store(true, std::memory_order_release);
            });
        }
        catch (const std::system_error&)
        {
            m_pGate->m_nState.store(SHelperGate::kClosed, std::memory_order_relaxed);
            return false;
        }
        return true;
    }
    // Whether the helper did its part: closes it when it has not started,
    // else waits until the part is done. After this, the helper touches
    // nothing of the load.
    bool Settle()
    {
        if (!m_pGate)
            return false;
        int n = SHelperGate::kNotStarted;
        if (m_pGate->m_nState.compare_exchange_strong(n, SHelperGate::kClosed, std::memory_order_acquire))
            return false;
        if (n == SHelperGate::kClosed)
            return false;
        for (uint32_t nSpins = 0; m_pGate->m_nState.load(std::memory_order_acquire) != SHelperGate::kDone;)
            ++nSpins < 256 ? Pause() : std::this_thread::yield();
        return true;
    }
    // A helper that did its part ends at once and is joined here (its stack
    // then serves the next load's threads); one closed before it started
    // may not run for a while, and is joined later unless it has ended.
    ~CLoadHelper()
    {
        const bool bRan = Settle();
        if (!m_Thread.joinable())
            return;
        if (!bRan && !m_pGate->m_bEnded.load(std::memory_order_acquire))
        {
            try
            {
                LateThreads().Add(std::move(m_Thread), m_pGate);
                return;
            }
            catch (...)
            {
                // No room to keep it: joined here.
            }
        }
        m_Thread.join();
    }

  private:
    std::shared_ptr<SHelperGate> m_pGate;
    std::thread m_Thread;
};

// A plain world file of p_nSize bytes read into p_pBytes (room for one byte
// more) and checked in two parts at once, split where its cells start
// (p_nCellsAt): the front (header, faces, zone ends, vertices) read whole
// and then checked on a thread of its own, while this one checks the cells
// as their bytes come in, chunk by chunk, some read by a third thread (see
// CArrivingBytes). Each part reads as ReadWorldGeometryBytes would read it
// in the whole file once the front is shown to end where the cells start.
// 1 when the file is read, 0 when it
// is refused (p_rWhy says why); -1 when the parts could not show either (a
// part refused, or the file's size changed): the caller then reads the file
// the usual way, from the bytes when p_rbAllRead, else from the file again.
int LoadInParts(const CZunFile& p_rFile, uint8_t* p_pBytes, size_t p_nSize, uint64_t p_nCellsAt,
                SWorldGeometryFile& p_rOut, std::string& p_rWhy, bool& p_rbAllRead)
{
    p_rbAllRead = false;
    LateThreads().JoinEnded();
    p_rOut = SWorldGeometryFile();
    uint32_t nF = 0;
    if (!ReadU32At(p_rFile, 0, nF))
        return -1;
    const size_t nCellsAt = static_cast<size_t>(p_nCellsAt);
    const size_t nBack = p_nSize - nCellsAt;
    CArrivingBytes Arriving(p_rFile, nCellsAt, p_pBytes + nCellsAt, nBack);
    size_t nFrontRead = 0;
    SFrontRead Front;
    SShownSound ShownFront;
    std::string sFrontWhy;
    bool bFront = false;
    std::exception_ptr pFrontError;
    // The split of the cells and their later walk, which the back's thread
    // finds and runs once it has read its chunks (see CSecondWalk).
    CSecondWalk Second;
    auto fnFront = [&] {
        try
        {
            nFrontRead = p_rFile.ReadBytesAt(p_pBytes, nCellsAt, 0);
            if (nFrontRead != nCellsAt)
                return;
            CByteReader r(std::span<const uint8_t>(p_pBytes, nCellsAt));
            bFront = ReadFront(r, p_rOut, Front, ShownFront, sFrontWhy) && !Front.m_bEmpty && r.Left() == 0 &&
                     r.Ok() && Front.m_nFaces == nF;
        }
        catch (...)
        {
            pFrontError = std::current_exception();
        }
    };
    auto fnFrontThread = [&] {
        fnFront();
        Second.TakeMiddleAndRun();
    };
    // Both are started here: a thread started by the front's waited, on
    // that thread's core, until the front was read. Settled (or closed) in
    // the reverse order on every way out.
    CLoadHelper FrontReader;
    CLoadHelper BackReader;
    if (!FrontReader.Start(fnFrontThread))
        return -1; // nothing read: the usual way
    // Without a thread for the cells' bytes, their reader reads them.
    BackReader.Start([&] {
        while (Arriving.ReadNextChunk(true))
        {
        }
        Second.FindAndRun();
    });
    CByteReader r(std::span<const uint8_t>(p_pBytes + nCellsAt, nBack), Arriving);
    SShownSound Shown;
    std::string sCellsWhy;
    bool bCells = false;
    {
        // The back's thread waits for the second walk until it is settled.
        struct SSettle
        {
            CSecondWalk& m_rSecond;
            ~SSettle() { m_rSecond.Finish(); }
        } Settle{Second};
        bCells = ReadCellsInTwo(r, nF, p_rOut, Shown, sCellsWhy, Second);
    }
    BackReader.Settle();
    // The front read here when its thread has not started yet.
    if (!FrontReader.Settle())
        fnFront();
    // The chunks nobody took (when the back's thread did not start in time).
    while (Arriving.ReadNextChunk())
    {
    }
    if (pFrontError)
        std::rethrow_exception(pFrontError);
    // A file that grew since its size was taken reads on past it the usual
    // way.
    const bool bGrown = p_rFile.ReadBytesAt(p_pBytes + p_nSize, 1, p_nSize) != 0;
    p_rbAllRead = nFrontRead == nCellsAt && Arriving.AllWhole() && !bGrown;
    if (!bFront || !bCells || !p_rbAllRead)
        return -1;
    Shown.m_bFaces = ShownFront.m_bFaces;
    Shown.m_bVertices = ShownFront.m_bVertices;
    return FinishGeometry(p_rOut, Front, Shown, p_rWhy) ? 1 : 0;
}
} // namespace

CLateWorldLoadHelpers::CLateWorldLoadHelpers()
{
    g_nLateHelpers.fetch_add(1, std::memory_order_relaxed);
}

CLateWorldLoadHelpers::~CLateWorldLoadHelpers()
{
    g_nLateHelpers.fetch_sub(1, std::memory_order_relaxed);
}

CEarlyWorldLoadSplit::CEarlyWorldLoadSplit()
{
    g_nEarlySplits.fetch_add(1, std::memory_order_relaxed);
}

CEarlyWorldLoadSplit::~CEarlyWorldLoadSplit()
{
    g_nEarlySplits.fetch_sub(1, std::memory_order_relaxed);
}

bool LoadWorldGeometryFile(const char* p_szPath, SWorldGeometryFile& p_rOut, std::string& p_rWhy, bool& p_rbFound)
{
    p_rbFound = false;
    std::vector<uint8_t> aBytes;
    if (p_szPath != nullptr && TakeHeldFile(p_szPath, aBytes))
    {
        p_rbFound = true;
        return ReadWorldGeometryBytes(aBytes, p_rOut, p_rWhy);
    }
    CZunFile oFile;
    if (p_szPath == nullptr || !oFile.Open(p_szPath, e_ZunFileRead | e_ZunFileBinary, false))
    {
        p_rOut = SWorldGeometryFile();
        return Fail(p_rWhy, "file cannot be opened");
    }
    p_rbFound = true;
    if (oFile.IsCompressed())
    {
        ReadRestOfFile(oFile, aBytes);
        oFile.Close();
        return ReadWorldGeometryBytes(aBytes, p_rOut, p_rWhy);
    }
    CKeptBlock Block(WorldFileBlocks());
    const size_t nStated = oFile.GetSize();
    if (nStated >= kReadInPartsBytes)
    {
        const uint64_t nCellsAt = CellsStart(oFile, nStated);
        if (nCellsAt > 0)
        {
            uint8_t* pBytes = Block.SetSizeUnset(nStated, nStated + 1);
            bool bAllRead = false;
            const int nShown = LoadInParts(oFile, pBytes, nStated, nCellsAt, p_rOut, p_rWhy, bAllRead);
            if (nShown >= 0)
                return nShown != 0;
            if (bAllRead)
                return ReadWorldGeometryBytes(std::span<const uint8_t>(pBytes, nStated), p_rOut, p_rWhy);
            Block.Clear();
        }
    }
    // The whole plain file read straight into a kept block, without a copy
    // through another buffer.
    Block.ReadToEnd(oFile.GetSize(), [&](uint8_t* p_p, size_t p_n) { return oFile.ReadBytes(p_p, p_n); });
    oFile.Close();
    return ReadWorldGeometryBytes(std::span<const uint8_t>(Block.Data(), Block.Size()), p_rOut, p_rWhy);
}
