/*
 * Samples a node's position and rotation at a given time and gathers its timed events, all read
 * from one block of 32-bit words indexed by per-animation ranges. Both samplers find the keys on
 * either side of the time and blend them, unless the calling thread has a capture sampler set,
 * which then answers instead. Events are variable-length records, so they are walked from the
 * start of their range. The samplers do not bounds-check keys or test their order; they rely on
 * tables that satisfy CheckNodeTracks.
 */
#include "scene/model/node_tracks.h"

#include <cmath>
#include <cstring>

namespace
{
// Per thread: poses may be evaluated on several workers at once.
thread_local const CCaptureSampler* g_pCaptureSampler = nullptr;

float WordFloat(uint32_t p_n)
{
    float f;
    // Copying the bytes reinterprets the bits as a float without breaking the aliasing rules a
    // pointer cast would.
    std::memcpy(&f, &p_n, 4);
    return f;
}

// Neighbours of time x among n keys whose times come from p_fnTime.
template <class F> void FindNeighbours(int32_t n, float x, F p_fnTime, int32_t& p_rPrev, int32_t& p_rNext)
{
    // Needs n >= 1 and times in ascending order. Finds the first key whose time is not below x:
    // that is next, and the key before it is prev. With times 0, 10, 20, x = 10 gives 0 and 1, x =
    // -5 gives 0 and 0, and x = 25 gives 2 and 2.
    int32_t lo = 0;
    int32_t hi = n;
    // Halving keeps the answer between lo and hi; at ten keys or fewer the linear steps below
    // finish the search.
    while (hi - lo > 10)
    {
        const int32_t mid = (lo + hi) / 2;
        if (x > p_fnTime(mid))
            lo = mid;
        else
            hi = mid;
    }
    int32_t i = lo;
    // As times ascend, x lying past the fourth key means it lies past all four, so one comparison
    // skips them together.
    while (i + 4 <= n && x > p_fnTime(i + 3))
        i += 4;
    while (i < n && x > p_fnTime(i))
        ++i;
    if (i >= n)
    {
        p_rPrev = p_rNext = n - 1;
        return;
    }
    p_rPrev = i - 1 > 0 ? i - 1 : 0;
    p_rNext = i;
}

// A negative id, an id past the table and an empty range all give null, so a caller holding a
// range has at least the one key FindNeighbours needs.
const STrackRange* Range(const std::vector<STrackRange>& p_a, int32_t p_nAnimation)
{
    if (p_nAnimation < 0 || size_t(p_nAnimation) >= p_a.size() || p_a[size_t(p_nAnimation)].m_nCount == 0)
        return nullptr;
    return &p_a[size_t(p_nAnimation)];
}

// Length of a record in words, kind and time included. Zero marks an unknown kind, whose end
// cannot be found, so walkers must stop there.
int32_t EventWords(uint32_t p_nKind)
{
    switch (p_nKind)
    {
    case kEventAttachment:
        return kEventAttachmentWords;
    case kEventAnimKey:
        return kEventAnimKeyWords;
    case kEventOther:
        return kEventOtherWords;
    default:
        return 0;
    }
}

// Non-owning view of four-word keys inside m_anKeyData; it is valid only while that vector lives
// and is not resized.
struct SPositionView
{
    const uint32_t* m_p;
    float Time(int32_t i) const { return WordFloat(m_p[i * kPositionKeyWords]); }
    SVector3 Point(int32_t i) const
    {
        const uint32_t* p = m_p + i * kPositionKeyWords;
        return {WordFloat(p[1]), WordFloat(p[2]), WordFloat(p[3])};
    }
};

bool PositionKeys(const STrackNode& p_rNode, int32_t p_nAnimation, SPositionView& p_rView, int32_t& p_rCount)
{
    if (!p_rNode.m_pTracks)
        return false;
    const STrackRange* pR = Range(p_rNode.m_pTracks->m_aPosition, p_nAnimation);
    if (pR == nullptr)
        return false;
    p_rView.m_p = p_rNode.m_pTracks->m_anKeyData.data() + pR->m_nOffset;
    p_rCount = static_cast<int32_t>(pR->m_nCount);
    return true;
}

SVector3 Lerp(const SVector3& a, const SVector3& b, float t)
{
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// Equal times give 0 instead of dividing by zero. That covers times before the first or after the
// last key, where both neighbours are the same key.
float Fraction(float x, float t0, float t1) { return t1 == t0 ? 0.0f : (x - t0) / (t1 - t0); }
} // namespace

void STrackNode::InitNode()
{
    m_bBorrowed = false;
    m_nCaptureColumn = -1;
}

// Drops only this node's share; the track block lives on while another node still holds it.
void STrackNode::Release()
{
    m_pTracks.reset();
    m_bBorrowed = false;
}

// Shares the source's track block instead of copying it, so a change made through either node
// shows in both. Flags, capture column and hierarchy links stay this node's own.
void STrackNode::TakeTracks(const STrackNode& p_rSource)
{
    std::memcpy(m_anOwnWords, p_rSource.m_anOwnWords, sizeof(m_anOwnWords));
    std::memcpy(m_anAccumulated, p_rSource.m_anAccumulated, sizeof(m_anAccumulated));
    m_pTracks = p_rSource.m_pTracks;
    m_bBorrowed = true;
}

// Each word holds six bits of time (0-5), a sign (6) and a 24-bit magnitude (7-30); bit 31 of the
// third word is the sign of w. The time loses its fraction and is split high bits first: 5000
// becomes 1, 14, 8, as 1 * 4096 + 14 * 64 + 8.
void PackRotationKey(SPackedRotationKey* p_pOut, float p_fTime, float x, float y, float z, float w)
{
    float fT = !(p_fTime >= 0.0f) ? 0.0f : p_fTime; // NaN as 0
    // The limit is tested before the cast because converting a float beyond the integer's range is
    // undefined.
    uint32_t nTime = fT >= float(kPackedKeyMaxTime) ? kPackedKeyMaxTime : static_cast<uint32_t>(fT);
    const float af[3] = {x, y, z};
    const uint32_t anTime[3] = {(nTime >> 12) & 0x3Fu, (nTime >> 6) & 0x3Fu, nTime & 0x3Fu};
    for (int i = 0; i < 3; ++i)
    {
        // Magnitudes above 1, and NaN, become 1, so the scaled value fits its 24 bits.
        float a = std::fabs(af[i]);
        if (!(a <= 1.0f))
            a = 1.0f;
        const uint32_t nMag = static_cast<uint32_t>(a * 16777215.0f) & 0xFFFFFFu;
        p_pOut->m_anW[i] = anTime[i] | (std::signbit(af[i]) ? 0x40u : 0u) | (nMag << 7);
    }
    // Only the sign of w is kept; unpacking derives its size from the other three components.
    if (std::signbit(w))
        p_pOut->m_anW[2] |= 0x80000000u;
}

uint32_t KeyTime(const SPackedRotationKey& p_rKey) { return KeyTime(p_rKey.m_anW); }

SQuaternion UnpackRotationKey(const SPackedRotationKey& p_rKey, uint32_t* p_pTime)
{
    if (p_pTime)
        *p_pTime = KeyTime(p_rKey);
    float af[3];
    for (int i = 0; i < 3; ++i)
    {
        const uint32_t n = p_rKey.m_anW[i];
        af[i] = float((n >> 7) & 0xFFFFFFu) / 16777215.0f;
        if (n & 0x40u)
            af[i] = -af[i];
    }
    const float n = af[0] * af[0] + af[1] * af[1] + af[2] * af[2];
    // Assumes a unit quaternion: x = 0.6 with y = z = 0 gives w = 0.8. Rounding can push the sum
    // past 1, where the root would be NaN, so w is 0 there.
    float w = n >= 1.0f ? 0.0f : std::sqrt(1.0f - n);
    if (p_rKey.m_anW[2] & 0x80000000u)
        w = -w;
    return {af[0], af[1], af[2], w};
}

// Blends linearly when the inputs nearly coincide or are nearly opposite, and along the arc
// otherwise. The result is built in a local and b is a copy, so p_pOut may point at either input.
SQuaternion* QuaternionSlerp(SQuaternion* p_pOut, const SQuaternion& a, const SQuaternion& p_rB, float t)
{
    SQuaternion b = p_rB;
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    SQuaternion r;
    if (d > 0.999f)
        r = {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z, (1 - t) * a.w + t * b.w};
    else if (d < -0.999f)
        r = {(1 - t) * a.x - t * b.x, (1 - t) * a.y - t * b.y, (1 - t) * a.z - t * b.z, (1 - t) * a.w - t * b.w};
    else
    {
        const float dm = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z) +
                         (a.w - b.w) * (a.w - b.w);
        const float dp = (a.x + b.x) * (a.x + b.x) + (a.y + b.y) * (a.y + b.y) + (a.z + b.z) * (a.z + b.z) +
                         (a.w + b.w) * (a.w + b.w);
        // b and -b are the same rotation; taking the one nearer to a makes the blend follow the
        // shorter arc.
        if (dm > dp)
            b = {-b.x, -b.y, -b.z, -b.w};
        const float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        // The linear branches took every dot product beyond 0.999 either way, so s is at least
        // about 0.045 here and the divisions below stay bounded.
        const float s = std::sqrt(std::fabs(1.0f - c * c));
        const float fAngle = std::atan2(s, c);
        const float k0 = std::sin((1 - t) * fAngle) / s;
        const float k1 = std::sin(t * fAngle) / s;
        r = {k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w};
    }
    *p_pOut = r;
    return p_pOut;
}

// Affects the calling thread only and stays in force until replaced or set to null. The pointer is
// not owned, so the sampler must outlive its use.
void SetCaptureSampler(const CCaptureSampler* p_pSampler) { g_pCaptureSampler = p_pSampler; }
const CCaptureSampler* GetCaptureSampler() { return g_pCaptureSampler; }

// A set capture sampler replaces the node's tracks entirely: the animation id is ignored, and a
// node without a column returns -1 with no fallback to its own keys.
int32_t SamplePosition(const STrackNode& p_rNode, int32_t p_nAnimation, float x, SVector3* p_pOut)
{
    if (g_pCaptureSampler)
        return p_rNode.m_nCaptureColumn < 0 ? -1
                                            : g_pCaptureSampler->SamplePosition(p_rNode.m_nCaptureColumn, x, p_pOut);
    SPositionView v;
    int32_t n = 0;
    if (!PositionKeys(p_rNode, p_nAnimation, v, n))
        return -1;
    int32_t nPrev, nNext;
    // With keys at 10 and 20, x = 15 blends halfway; outside the keyed span the first or last
    // point is held.
    FindNeighbours(n, x, [&](int32_t i) { return v.Time(i); }, nPrev, nNext);
    *p_pOut = Lerp(v.Point(nPrev), v.Point(nNext), Fraction(x, v.Time(nPrev), v.Time(nNext)));
    return 0;
}

int32_t SampleRotation(const STrackNode& p_rNode, int32_t p_nAnimation, float x, SQuaternion* p_pOut)
{
    if (g_pCaptureSampler)
        return p_rNode.m_nCaptureColumn < 0 ? -1
                                            : g_pCaptureSampler->SampleRotation(p_rNode.m_nCaptureColumn, x, p_pOut);
    if (!p_rNode.m_pTracks)
        return -1;
    const STrackRange* pR = Range(p_rNode.m_pTracks->m_aRotation, p_nAnimation);
    if (pR == nullptr)
        return -1;
    const uint32_t* p = p_rNode.m_pTracks->m_anKeyData.data() + pR->m_nOffset;
    auto Key = [&](int32_t i) {
        SPackedRotationKey k;
        std::memcpy(k.m_anW, p + i * kRotationKeyWords, sizeof(k.m_anW));
        return k;
    };
    int32_t nPrev, nNext;
    FindNeighbours(static_cast<int32_t>(pR->m_nCount), x,
                   [&](int32_t i) { return float(KeyTime(p + i * kRotationKeyWords)); }, nPrev, nNext);
    uint32_t t0, t1;
    const SQuaternion a = UnpackRotationKey(Key(nPrev), &t0);
    // One key serves as both neighbours at or before the first time and past the last, so it is
    // returned as unpacked, with no slerp.
    if (nPrev == nNext)
    {
        *p_pOut = a;
        return 0;
    }
    const SQuaternion b = UnpackRotationKey(Key(nNext), &t1);
    QuaternionSlerp(p_pOut, a, b, Fraction(x, float(t0), float(t1)));
    return 0;
}

// Moves x to the next key's time when the two surrounding keys form a cut, so that sampling lands
// on the new place instead of sweeping towards it. With keys at 100 and 110 lying 300 units apart,
// x = 103 becomes 110.
float GuardCutTime(const STrackNode& p_rNode, int32_t p_nAnimation, float x)
{
    SPositionView v;
    int32_t n = 0;
    if (!PositionKeys(p_rNode, p_nAnimation, v, n))
        return x;
    int32_t nPrev, nNext;
    FindNeighbours(n, x, [&](int32_t i) { return v.Time(i); }, nPrev, nNext);
    // The cast drops the fraction, so a gap of 24.9 still counts as short enough for a cut.
    if (static_cast<int32_t>(v.Time(nNext) - v.Time(nPrev)) >= 25)
        return x;
    const SVector3 a = v.Point(nPrev);
    const SVector3 b = v.Point(nNext);
    const float d2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z);
    // Compares squared distance, so the threshold is a jump of more than 200 units and no root is
    // needed.
    return d2 > 40000.0f ? v.Time(nNext) : x;
}

// Applies the guard unconditionally; kNodeFlagCutGuard is not tested here, so the choice is the
// caller's.
int32_t SampleGuardedPosition(const STrackNode& p_rNode, int32_t p_nAnimation, float x, SVector3* p_pOut)
{
    return SamplePosition(p_rNode, p_nAnimation, GuardCutTime(p_rNode, p_nAnimation, x), p_pOut);
}

namespace
{
// Calls f(record) for each event of the animation in order; f returns false to stop.
template <class F> void WalkEvents(const STrackNode& p_rNode, int32_t p_nAnimation, F f)
{
    if (!p_rNode.m_pTracks)
        return;
    const STrackRange* pR = Range(p_rNode.m_pTracks->m_aEvents, p_nAnimation);
    if (pR == nullptr)
        return;
    const std::vector<uint32_t>& a = p_rNode.m_pTracks->m_anKeyData;
    size_t nAt = pR->m_nOffset;
    // Two words must remain before the kind and time can be read; the full record length is
    // checked once the kind is known.
    for (uint32_t i = 0; i < pR->m_nCount && nAt + 2 <= a.size(); ++i)
    {
        const int32_t nWords = EventWords(a[nAt]);
        if (nWords == 0 || nAt + size_t(nWords) > a.size())
            return;
        if (!f(&a[nAt]))
            return;
        nAt += size_t(nWords);
    }
}
} // namespace

int32_t CollectKeys(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fFrom, float p_fTo,
                    std::vector<SAnimKey>& p_rOut, size_t p_nCapacity)
{
    int32_t nAdded = 0;
    WalkEvents(p_rNode, p_nAnimation, [&](const uint32_t* p) {
        const float t = WordFloat(p[1]);
        // Events are in time order, so the first one at the upper bound ends the walk. A negative
        // bound disables the test.
        if (p_fTo >= 0.0f && t >= p_fTo)
            return false;
        if (p[0] == kEventAnimKey && t >= p_fFrom)
        {
            // The capacity counts what p_rOut already holds, so successive calls appending to one
            // vector share a single limit.
            if (p_rOut.size() >= p_nCapacity)
                return false;
            SAnimKey k;
            k.m_nAnimation = p_nAnimation;
            k.m_fTime = t;
            std::memcpy(k.m_anWords, p + 2, sizeof(k.m_anWords));
            p_rOut.push_back(k);
            ++nAdded;
        }
        return true;
    });
    return nAdded;
}

// Because the ranges include their start and exclude their end, successive calls report a key
// once: one at 20 is left out of 10 to 20 and taken by 20 to 30. After a wrap from 90 to 5, the
// keys from 90 to the end come first, then those from 0 up to 5.
int32_t CollectCrossedKeys(const STrackNode& p_rNode, int32_t p_nPrevious, float p_fPreviousTime,
                           int32_t p_nAnimation, float p_fTime, std::vector<SAnimKey>& p_rOut, bool p_bWrapped,
                           size_t p_nCapacity)
{
    if (p_nPrevious == p_nAnimation && !p_bWrapped)
        return CollectKeys(p_rNode, p_nAnimation, p_fPreviousTime, p_fTime, p_rOut, p_nCapacity);
    int32_t n = CollectKeys(p_rNode, p_nPrevious, p_fPreviousTime, -1.0f, p_rOut, p_nCapacity);
    return n + CollectKeys(p_rNode, p_nAnimation, 0.0f, p_fTime, p_rOut, p_nCapacity);
}

// An event exactly at p_fTime counts, and among equal times the later record wins. The result
// points into the node's key data, so it is valid only while that block is alive and unchanged.
const uint32_t* LastAttachment(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fTime)
{
    const uint32_t* pLast = nullptr;
    WalkEvents(p_rNode, p_nAnimation, [&](const uint32_t* p) {
        if (WordFloat(p[1]) > p_fTime)
            return false;
        if (p[0] == kEventAttachment)
            pLast = p;
        return true;
    });
    return pLast;
}

// Stops at the first failure and writes p_pszWhy only then; the reason is a string literal the
// caller need not free.
bool CheckNodeTracks(const SNodeTracks& p_rTracks, int32_t p_nAnimationCount, const char** p_pszWhy)
{
    const size_t nSize = p_rTracks.m_anKeyData.size();
    auto Fail = [&](const char* s) {
        *p_pszWhy = s;
        return false;
    };
    const std::vector<STrackRange>* apTables[3] = {&p_rTracks.m_aPosition, &p_rTracks.m_aRotation,
                                                   &p_rTracks.m_aEvents};
    for (const std::vector<STrackRange>* p : apTables)
        if (!p->empty() && p->size() != size_t(p_nAnimationCount))
            return Fail("track table size differs from the animation count");
    for (const STrackRange& r : p_rTracks.m_aPosition)
    {
        // Summed in 64 bits because a count of 0x40000000 times four words would wrap to 0 in 32
        // and pass. It must come before the loop, which indexes the block on the strength of it.
        if (uint64_t(r.m_nOffset) + uint64_t(r.m_nCount) * kPositionKeyWords > nSize)
            return Fail("position keys past their table");
        float fPrev = -INFINITY;
        for (uint32_t i = 0; i < r.m_nCount; ++i)
        {
            const uint32_t* p = &p_rTracks.m_anKeyData[r.m_nOffset + i * kPositionKeyWords];
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(WordFloat(p[c])))
                    return Fail("position key not finite");
            // Equal times are allowed, as Fraction handles them; only a step backwards fails.
            if (WordFloat(p[0]) < fPrev)
                return Fail("position keys out of order");
            fPrev = WordFloat(p[0]);
        }
    }
    for (const STrackRange& r : p_rTracks.m_aRotation)
    {
        if (uint64_t(r.m_nOffset) + uint64_t(r.m_nCount) * kRotationKeyWords > nSize)
            return Fail("rotation keys past their table");
        // Packed times are unsigned, so 0 is a low enough start, and the integer fields need no
        // finite test.
        uint32_t nPrev = 0;
        for (uint32_t i = 0; i < r.m_nCount; ++i)
        {
            const uint32_t t = KeyTime(&p_rTracks.m_anKeyData[r.m_nOffset + i * kRotationKeyWords]);
            if (t < nPrev)
                return Fail("rotation keys out of order");
            nPrev = t;
        }
    }
    for (const STrackRange& r : p_rTracks.m_aEvents)
    {
        // The count gives records, not words, so the end of the range is known only by stepping
        // through it and checking each record.
        uint64_t nAt = r.m_nOffset;
        float fPrev = -INFINITY;
        for (uint32_t i = 0; i < r.m_nCount; ++i)
        {
            if (nAt + 2 > nSize)
                return Fail("events past their table");
            const int32_t nWords = EventWords(p_rTracks.m_anKeyData[nAt]);
            if (nWords == 0)
                return Fail("unknown event kind");
            if (nAt + uint64_t(nWords) > nSize)
                return Fail("events past their table");
            const float t = WordFloat(p_rTracks.m_anKeyData[nAt + 1]);
            // NaN compares false with everything and would slip through the order test, hence the
            // separate finite test.
            if (!std::isfinite(t) || t < fPrev)
                return Fail("events out of order");
            fPrev = t;
            nAt += uint64_t(nWords);
        }
    }
    return true;
}
