/*
 * Samples captured animations, picks frames of material sequences and manages the memory of
 * animation composers. A sample turns a time into a frame and a fraction, finds the cell of its
 * row and column in the packed data and blends two neighbouring keys. Composers are blocks cut
 * from one pool and named by index; releasing one only marks it, and CompactComposers later closes
 * the gaps and frees the index. The pool and the handle tables are file-wide state with no locking
 * here.
 */
#include "scene/model/capture_store.h"

#include <cmath>
#include <cstring>

#include "render/engine/engine_log.h"
#include "render/engine/engine_modules.h"
#include "render/engine/mixed_allocator.h"
#include "scene/world/world_report.h"

namespace
{
// Bit 20 is the sign: 0x1C0000 becomes 0xFFFC0000, which is -262144.
int32_t SignExtend21(uint32_t v) { return (v & 0x100000u) ? int32_t(v | 0xFFE00000u) : int32_t(v); }

// Turns a time into a frame and the fraction towards the next one; the outputs are written only on
// success. At 30 frames per second 0.05 s gives 1.5, so frame 1 and fraction 0.5.
bool FrameAndFraction(const SCaptureStore& s, int32_t p_nRow, float x, int32_t& p_rFrame, float& p_rFraction)
{
    if (p_nRow < 0 || size_t(p_nRow) >= s.m_aAnimations.size() || !(s.m_fFramesPerSecond > 0.0f))
        return false;
    const SCaptureAnimation& a = s.m_aAnimations[size_t(p_nRow)];
    if (a.m_nFrameCount <= 0)
        return false;
    int32_t nFrame = static_cast<int32_t>(std::floor(s.m_fFramesPerSecond * x));
    if (nFrame < 0)
        nFrame = 0;
    const float fOffset = x - float(nFrame) / s.m_fFramesPerSecond;
    float f;
    // The step from the last frame but one to the last has its own length. With 3 frames at 30 per
    // second and a last interval of 0.02, a time 0.01 after frame 1 gives 0.5, not 0.3. A tiny
    // interval gives 0 instead of a division by almost nothing.
    if (nFrame + 2 == a.m_nFrameCount)
        f = a.m_fLastInterval < 0.0016f ? 0.0f : fOffset / a.m_fLastInterval;
    else
        f = s.m_fFramesPerSecond * fOffset;
    // Past the end: the last frame.
    if (nFrame >= a.m_nFrameCount - 1)
    {
        nFrame = a.m_nFrameCount - 1;
        f = 0.0f;
    }
    p_rFrame = nFrame;
    p_rFraction = f;
    return true;
}

// A cell word holds flags in its low bits (1 positions, 2 rotations) and a byte offset from bit 8
// up. The row must have been checked by FrameAndFraction, and the offset is not compared with the
// data size here; Check does that for the whole store.
const uint8_t* CellData(const SCaptureStore& s, int32_t p_nRow, int32_t p_nColumn, uint32_t p_nBit, size_t p_nSkip)
{
    if (p_nColumn < 0 || p_nColumn >= s.m_nColumnCount)
        return nullptr;
    const size_t nCell = size_t(p_nRow) * size_t(s.m_nColumnCount) + size_t(p_nColumn);
    if (nCell >= s.m_anCells.size() || !(s.m_anCells[nCell] & p_nBit))
        return nullptr;
    const uint32_t w = s.m_anCells[nCell];
    size_t nOffset = w >> 8;
    // Rotations lie before positions. A word of 0x10003 with 10 frames has its rotations at byte
    // 256 and its positions 80 bytes on, at 336.
    if ((w & 2u) && p_nSkip)
        nOffset += p_nSkip;
    return s.m_abData.data() + nOffset;
}

uint32_t Word(const uint8_t* p)
{
    uint32_t n;
    std::memcpy(&n, p, 4);
    return n;
}
} // namespace

// Run this before sampling, which relies on the layout tested here. The reason is written only on
// failure, so the pointer must be valid then.
bool SCaptureStore::Check(const char** p_pszWhy) const
{
    if (m_nColumnCount < 0 || m_anCells.size() != m_aAnimations.size() * size_t(m_nColumnCount))
    {
        *p_pszWhy = "cell count differs from animations x columns";
        return false;
    }
    for (size_t i = 0; i < m_anCells.size(); ++i)
    {
        const SCaptureAnimation& a = m_aAnimations[i / size_t(m_nColumnCount ? m_nColumnCount : 1)];
        const uint32_t w = m_anCells[i];
        // A frame takes 8 bytes of rotation and 12 of position; counting in 64 bits keeps a huge
        // frame count from wrapping round and passing the test.
        const uint64_t nNeed = uint64_t(a.m_nFrameCount < 0 ? 0 : a.m_nFrameCount) *
                               (((w & 2u) ? 8u : 0u) + ((w & 1u) ? 12u : 0u));
        if ((w & 3u) && uint64_t(w >> 8) + nNeed > m_abData.size())
        {
            *p_pszWhy = "cell data past the data block";
            return false;
        }
    }
    return true;
}

void PackCaptureRotation(uint32_t p_anOut[2], const SQuaternion& q)
{
    auto Fix = [](float f) {
        long n = std::lround(double(f) * 524288.0);
        n = n > 1048575 ? 1048575 : (n < -1048576 ? -1048576 : n);
        return uint32_t(n) & 0x1FFFFFu;
    };
    const uint32_t x = Fix(q.x), y = Fix(q.y), z = Fix(q.z);
    // y is split over the words: its upper 11 bits end the first, its lower 10 begin the second.
    // Bit 21 of the second word stays 0.
    p_anOut[0] = (x << 11) | (y >> 10);
    p_anOut[1] = ((y & 0x3FFu) << 22) | z;
}

SQuaternion UnpackCaptureRotation(const uint32_t k[2])
{
    const float fScale = 1.0f / 524288.0f;
    const float x = float(SignExtend21(k[0] >> 11)) * fScale;
    const float y = float(SignExtend21(((k[0] & 0x7FFu) << 10) | (k[1] >> 22))) * fScale;
    const float z = float(SignExtend21(k[1] & 0x1FFFFFu)) * fScale;
    const float n = x * x + y * y + z * z;
    // No real w past unit length: 0.
    return {x, y, z, n >= 1.0f ? 0.0f : std::sqrt(1.0f - n)};
}

// Returns 0, or -1 with the output untouched when the row, the column or its position track is not
// there.
int32_t SampleCapturePosition(const SCaptureStore& s, int32_t p_nRow, float x, int32_t p_nColumn, SVector3* p_pOut)
{
    int32_t nFrame;
    float f;
    if (!FrameAndFraction(s, p_nRow, x, nFrame, f))
        return -1;
    const int32_t nFrames = s.m_aAnimations[size_t(p_nRow)].m_nFrameCount;
    const uint8_t* p = CellData(s, p_nRow, p_nColumn, 1u, size_t(nFrames) * 8u);
    if (p == nullptr)
        return -1;
    // The last frame has no successor and is blended with itself.
    const int32_t nNext = nFrame + 1 < nFrames ? nFrame + 1 : nFrame;
    float a[3], b[3];
    std::memcpy(a, p + size_t(nFrame) * 12, 12);
    std::memcpy(b, p + size_t(nNext) * 12, 12);
    // The weights add up to 100, so the result is the stored position times 100: from 1 to 2 at
    // fraction 0.25 it is 75 + 50 = 125.
    const float k0 = 100.0f - 100.0f * f, k1 = 100.0f * f;
    p_pOut->Set(k0 * a[0] + k1 * b[0], k0 * a[1] + k1 * b[1], k0 * a[2] + k1 * b[2]);
    return 0;
}

int32_t SampleCaptureRotation(const SCaptureStore& s, int32_t p_nRow, float x, int32_t p_nColumn, SQuaternion* p_pOut)
{
    int32_t nFrame;
    float f;
    if (!FrameAndFraction(s, p_nRow, x, nFrame, f))
        return -1;
    const int32_t nFrames = s.m_aAnimations[size_t(p_nRow)].m_nFrameCount;
    const uint8_t* p = CellData(s, p_nRow, p_nColumn, 2u, 0);
    if (p == nullptr)
        return -1;
    const int32_t nNext = nFrame + 1 < nFrames ? nFrame + 1 : nFrame;
    const uint32_t ka[2] = {Word(p + size_t(nFrame) * 8), Word(p + size_t(nFrame) * 8 + 4)};
    const uint32_t kb[2] = {Word(p + size_t(nNext) * 8), Word(p + size_t(nNext) * 8 + 4)};
    QuaternionSlerp(p_pOut, UnpackCaptureRotation(ka), UnpackCaptureRotation(kb), f);
    return 0;
}

// Counts the keys from p_fFrom up to but not including p_fTo and reports them to the player, if
// there is one. Windows that join end to end therefore play a key on the border once.
int32_t PlayCustomKeys(CVantorMocapCustomKeyPlayer* p_pPlayer, const SCaptureStore* p_pStore, int32_t p_nAnimation,
                       float p_fFrom, float p_fTo)
{
    if (p_pStore == nullptr || p_nAnimation < 0 || size_t(p_nAnimation) >= p_pStore->m_aCustomKeys.size())
        return 0;
    int32_t n = 0;
    for (const SCaptureCustomKey& k : p_pStore->m_aCustomKeys[size_t(p_nAnimation)])
    {
        // Leaving at the first late key needs the keys in ascending time.
        if (p_fTo <= k.m_fTime)
            break;
        if (k.m_fTime >= p_fFrom)
        {
            if (p_pPlayer)
                p_pPlayer->OnAnimCustomKey(k.m_fTime, k.m_nValue, k.m_abData.data(), k.m_abData.size());
            ++n;
        }
    }
    return n;
}

int32_t SelectSequenceFrame(const SMaterialSequence& p_rSeq, int32_t F, float p_fNow)
{
    if (p_rSeq.m_nMode == 0 || F <= 1)
        return 0;
    // In this mode m_fStart is the frame number itself, not a time.
    if (p_rSeq.m_nMode == 7)
        return static_cast<int32_t>(p_rSeq.m_fStart);
    const float e = p_fNow - p_rSeq.m_fStart;
    const float d = p_rSeq.m_fDuration > 0.0f ? p_rSeq.m_fDuration : 1e-6f;
    const float f = e / d - std::floor(e / d);
    auto Cap = [F](int32_t n) { return n > F - 1 ? F - 1 : (n < 0 ? 0 : n); };
    switch (p_rSeq.m_nMode)
    {
    case 1:
        // Modes 1 to 3 run once: forwards and hold the last frame, backwards to frame 0, or there
        // and back to frame 0. Modes 4 to 6 repeat the same three courses by the fraction f.
        return e >= d ? F - 1 : Cap(int32_t(std::floor(e / d * float(F))));
    case 2:
        return e >= d ? 0 : Cap(int32_t(std::floor((1.0f - e / d) * float(F))));
    case 3: {
        if (e >= d)
            return 0;
        // There and back takes 2F - 1 steps. With 4 frames the steps 0 to 6 show 0, 1, 2, 3, 3, 2,
        // 1, so the turning frame stays for two steps.
        int32_t l = int32_t(std::floor(e / d * float(2 * F - 1)));
        return Cap(l >= F ? (2 * F - 1) - l : l);
    }
    case 4:
        return Cap(int32_t(std::floor(f * float(F))));
    case 5:
        return Cap(int32_t(std::floor((1.0f - f) * float(F))));
    case 6: {
        int32_t h = int32_t(std::floor(f * float(2 * F - 1)));
        return Cap(h >= F ? (2 * F - 1) - h : h);
    }
    default:
        return 0;
    }
}

// ---- composer pool ----
namespace
{
// An element count of 0 marks a free index. A released composer is not alive but keeps its count,
// and so its index, until CompactComposers clears the header.
struct SComposerHeader
{
    uint8_t m_bAlive = 0;
    int32_t m_nElements = 0;
    uint8_t* m_apBuffers[3] = {nullptr, nullptr, nullptr};
};
struct SComposerListEntry
{
    int32_t m_nIndex;
    int32_t m_nSize;
    uint8_t* m_pAddress;
};
// Blocks are handed out from the top of the pool downwards, so m_aList runs from the highest
// address to the lowest; compaction depends on that order.
struct SComposerPool
{
    uint8_t* m_pPool = nullptr;
    std::vector<uint8_t> m_abOwned; // when the engine's persistent pool is not up
    int32_t m_nPoolBytes = 0;
    int32_t m_nBytesInUse = 0;
    int32_t m_nPeak = 0;
    int32_t m_nCapacity = 0;
    int32_t m_nCount = 0;
    std::vector<SComposerHeader> m_aHeaders; // the index table
    std::vector<SComposerListEntry> m_aList;
};
SComposerPool g_Composers;
bool g_bComposersUp = false;

struct SHandleTable
{
    uint16_t m_nCapacity = kAnimationHandleCapacity;
    uint16_t m_nUser = 0;
    std::vector<void*> m_apHandles;
    std::vector<uint8_t> m_abFlags;
    std::vector<uint16_t> m_anBuckets;
    std::vector<uint16_t> m_anLinks;
};
SHandleTable* g_pHandleTable = nullptr;
SHandleTable* g_pReportingHandleTable = nullptr;
} // namespace

// A repeated call with the same sizes changes nothing, while other sizes drop the old pool
// together with its composers. The byte count is rounded down to a multiple of 4, also in the
// comparison.
bool InitComposers(int32_t p_nCount, int32_t p_nBytes)
{
    if (g_bComposersUp && (g_Composers.m_nCapacity != p_nCount || g_Composers.m_nPoolBytes != p_nBytes / 4 * 4))
        ReleaseComposers();
    if (g_bComposersUp)
        return true;
    if (p_nCount < 0 || p_nBytes < 0)
        return false;
    SComposerPool& c = g_Composers;
    c = SComposerPool();
    c.m_nPoolBytes = p_nBytes / 4 * 4;
    SarvelEngine::CMixedAllocator* pPool = SarvelEngine::GetPersistentPool();
    if (pPool != nullptr && c.m_nPoolBytes > 0)
        c.m_pPool = static_cast<uint8_t*>(pPool->AllocAligned(uint32_t(c.m_nPoolBytes), 4));
    if (c.m_pPool == nullptr)
    {
        c.m_abOwned.assign(size_t(c.m_nPoolBytes), 0);
        c.m_pPool = c.m_abOwned.data();
    }
    c.m_nCapacity = p_nCount;
    c.m_aHeaders.assign(size_t(p_nCount > 0 ? p_nCount : 1), SComposerHeader());
    c.m_aList.reserve(size_t(p_nCount));
    g_bComposersUp = true;
    return true;
}

void ReleaseComposers()
{
    if (!g_bComposersUp)
        return;
    SarvelEngine::EngineLogSection(SarvelEngine::e_LogSectionMemory, false, false,
                                   "Composers Pool\t= %8d / %8d (Bytes)\n", g_Composers.m_nPeak,
                                   g_Composers.m_nPoolBytes);
    SarvelEngine::EngineLogSection(SarvelEngine::e_LogSectionMemory, false, false, "Animation Composers\t= %d / %d\n",
                                   g_Composers.m_nCount, g_Composers.m_nCapacity);
    g_Composers = SComposerPool();
    g_bComposersUp = false;
}

// Returns the index of a new composer or -1. Both limits are tested before anything is changed, so
// a refusal leaves the pool as it was.
int32_t CreateComposer(int32_t p_nElements)
{
    SComposerPool& c = g_Composers;
    if (!g_bComposersUp || p_nElements <= 0)
        return -1;
    int32_t nIndex = -1;
    for (int32_t i = 0; i < c.m_nCount && nIndex < 0; ++i)
        if (c.m_aHeaders[size_t(i)].m_nElements == 0)
            nIndex = i;
    if (nIndex < 0 && c.m_nCount >= c.m_nCapacity)
    {
        WorldReport("Animation composers full (%d)\n", c.m_nCapacity);
        return -1;
    }
    const int64_t nSize = int64_t(p_nElements) * 40;
    if (nSize > c.m_nPoolBytes - c.m_nBytesInUse)
    {
        WorldReport("Composers pool full (%d bytes asked, %d free)\n", int32_t(nSize),
                    c.m_nPoolBytes - c.m_nBytesInUse);
        return -1;
    }
    if (nIndex < 0)
        nIndex = c.m_nCount++;
    // In a pool of 4000 bytes with 400 in use, 10 elements take 400 more and start at byte 3200.
    uint8_t* p = c.m_pPool + c.m_nPoolBytes - c.m_nBytesInUse - nSize;
    c.m_nBytesInUse += int32_t(nSize);
    if (c.m_nBytesInUse > c.m_nPeak)
        c.m_nPeak = c.m_nBytesInUse;
    SComposerHeader& h = c.m_aHeaders[size_t(nIndex)];
    h.m_bAlive = 1;
    h.m_nElements = p_nElements;
    h.m_apBuffers[0] = p;
    // The 40 bytes of an element are split into arrays of 12, 16 and 12: for 10 elements they
    // begin at 0, 120 and 280.
    h.m_apBuffers[1] = p + 12 * p_nElements;
    h.m_apBuffers[2] = p + 28 * p_nElements;
    c.m_aList.push_back({nIndex, int32_t(nSize), p});
    return nIndex;
}

void ReleaseComposer(int32_t p_nComposer)
{
    if (g_bComposersUp && p_nComposer >= 0 && p_nComposer < g_Composers.m_nCount)
        g_Composers.m_aHeaders[size_t(p_nComposer)].m_bAlive = 0;
}

uint8_t* GetComposerBuffer(int32_t p_nComposer, int32_t p_nBuffer)
{
    if (!g_bComposersUp || p_nComposer < 0 || p_nComposer >= g_Composers.m_nCount || p_nBuffer < 0 || p_nBuffer > 2)
        return nullptr;
    const SComposerHeader& h = g_Composers.m_aHeaders[size_t(p_nComposer)];
    return h.m_bAlive ? h.m_apBuffers[p_nBuffer] : nullptr;
}

// Slides the living blocks up to the top of the pool. Indices stay valid, but addresses got from
// GetComposerBuffer may not, so they have to be fetched again afterwards.
void CompactComposers()
{
    if (!g_bComposersUp)
        return;
    SComposerPool& c = g_Composers;
    uint8_t* pTop = c.m_pPool + c.m_nPoolBytes;
    size_t nOut = 0;
    for (size_t i = 0; i < c.m_aList.size(); ++i)
    {
        SComposerListEntry e = c.m_aList[i];
        SComposerHeader& h = c.m_aHeaders[size_t(e.m_nIndex)];
        if (!h.m_bAlive)
        {
            h = SComposerHeader();
            continue;
        }
        uint8_t* pNew = pTop - e.m_nSize;
        if (pNew != e.m_pAddress)
        {
            // Going from the top down, a block moves only upwards and never onto one still to be
            // visited. It may overlap its own old place, hence memmove.
            std::memmove(pNew, e.m_pAddress, size_t(e.m_nSize));
            // Each buffer keeps its distance from the block's start, so the old address in the
            // entry must be replaced only after this loop.
            for (uint8_t*& pB : h.m_apBuffers)
                pB = pNew + (pB - e.m_pAddress);
            e.m_pAddress = pNew;
        }
        pTop = pNew;
        c.m_aList[nOut++] = e;
    }
    c.m_aList.resize(nOut);
    c.m_nBytesInUse = int32_t((c.m_pPool + c.m_nPoolBytes) - pTop);
    if (c.m_nBytesInUse > c.m_nPeak)
        c.m_nPeak = c.m_nBytesInUse;
}

void CreateHandleTable()
{
    ReleaseHandleTables();
    SHandleTable* p = new SHandleTable();
    p->m_apHandles.assign(kAnimationHandleCapacity, nullptr);
    p->m_abFlags.assign(kAnimationHandleCapacity, 0);
    p->m_anBuckets.assign(kAnimationHandleBuckets, 0);
    p->m_anLinks.assign(2 * kAnimationHandleBuckets, 0);
    g_pHandleTable = p;
}

// Each pointer owns its table; if both named the same one it would be deleted twice. The highest
// used handle is logged as -1 when there is none.
void ReleaseHandleTables()
{
    if (g_pReportingHandleTable != nullptr)
    {
        int32_t nUsed = 0, nMax = -1;
        for (size_t i = 0; i < g_pReportingHandleTable->m_apHandles.size(); ++i)
            if (g_pReportingHandleTable->m_apHandles[i] != nullptr)
            {
                ++nUsed;
                nMax = int32_t(i);
            }
        SarvelEngine::EngineLogSection(SarvelEngine::e_LogSectionMemory, false, false,
                                       "Animation Handles\t= %d / %d  (Max ID = %d)\n", nUsed,
                                       int32_t(g_pReportingHandleTable->m_nCapacity), nMax);
        delete g_pReportingHandleTable;
        g_pReportingHandleTable = nullptr;
    }
    delete g_pHandleTable;
    g_pHandleTable = nullptr;
}

bool InitComposersAndHandles(int32_t p_nCount, int32_t p_nBytes)
{
    InitComposers(p_nCount, p_nBytes);
    CreateHandleTable();
    return true;
}

SComposerUsage GetComposerUsage()
{
    SComposerUsage u;
    u.m_nPoolBytes = g_Composers.m_nPoolBytes;
    u.m_nBytesInUse = g_Composers.m_nBytesInUse;
    u.m_nPeak = g_Composers.m_nPeak;
    // This counts the indices opened so far, among them released ones, not the living composers.
    u.m_nCount = g_Composers.m_nCount;
    u.m_nCapacity = g_Composers.m_nCapacity;
    u.m_bHandleTable = g_pHandleTable != nullptr;
    return u;
}

void InstallAnimationComposerHooks()
{
    // Starts from the hooks already set, so that those not named here are kept.
    SarvelEngine::SEngineGameHooks Hooks = SarvelEngine::GetEngineGameHooks();
    Hooks.m_pfnInitAnimationComposers = &InitAnimationComposers;
    Hooks.m_pfnCompactAnimationComposers = &CompactAnimationComposers;
    SarvelEngine::SetEngineGameHooks(Hooks);
}
