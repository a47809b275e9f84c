// Animation stores (".big") hold node placements in the frame of the mesh
// file they animate: z up, in engine units.
#include "scene/animation/animation_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "render/engine/engine_log.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/sarvel_file.h"

namespace SarvelEngine
{

namespace
{

// Set by SetAnimKeyReceiver and read by FireCustomKeys. It is a plain pointer that nothing here
// deletes, so the receiver must outlive its registration. Null is allowed: keys are then counted
// but not delivered.
IAnimKeyReceiver* g_pAnimKeyReceiver = nullptr;

// Bounded little-endian reads over one byte range.
class CAnimBytes
{
  public:
    CAnimBytes(const uint8_t* p_pData, size_t p_nSize) : m_pData(p_pData), m_nSize(p_nSize) {}
    size_t Position() const { return m_nPos; }
    // Cannot wrap below zero, because both places that advance m_nPos compare against Left()
    // first. Keep that check ahead of any new read.
    size_t Left() const { return m_nSize - m_nPos; }
    // On failure neither the position nor the output changes, so callers must test the result or
    // start from an initialised variable.
    bool U32(uint32_t* p_pOut)
    {
        if (Left() < 4)
            return false;
        // The word is put together byte by byte, so the data needs no alignment and the result
        // does not depend on the byte order of the machine.
        const uint8_t* p = m_pData + m_nPos;
        *p_pOut = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_nPos += 4;
        return true;
    }
    bool F32(float* p_pOut)
    {
        uint32_t n;
        if (!U32(&n))
            return false;
        std::memcpy(p_pOut, &n, 4);
        return true;
    }
    bool PeekU32(uint32_t* p_pOut) const
    {
        // The read runs on a copy, so the position of this reader stays where it was.
        CAnimBytes Copy = *this;
        return Copy.U32(p_pOut);
    }
    // Returns a pointer into the caller's buffer, not a copy. The count is 64 bits wide so that
    // products such as tracks times 24 arrive unwrapped and are compared with what is left before
    // being narrowed to size_t.
    const uint8_t* Take(uint64_t p_nBytes)
    {
        if (p_nBytes > Left())
            return nullptr;
        const uint8_t* p = m_pData + m_nPos;
        m_nPos += size_t(p_nBytes);
        return p;
    }

  private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// This and the two readers below check no bounds; the caller must already know that the bytes
// exist.
uint32_t ReadU32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadF32At(const uint8_t* p)
{
    const uint32_t n = ReadU32At(p);
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}

uint16_t ReadU16At(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Bit 20 is the sign. 0x1FFFFF gives 2097151 - 2097152 = -1, and 0x100000 gives -1048576, the
// lowest value. Higher bits are masked off, so callers may pass a word that still has other data
// above.
int32_t SignExtend21(uint32_t p_n)
{
    p_n &= 0x1FFFFFu;
    return (p_n & 0x100000u) ? int32_t(p_n) - 0x200000 : int32_t(p_n);
}

uint32_t RotationBytes(uint32_t p_nFlags) { return (p_nFlags & e_AnimTrack_Packed) ? 8u : 16u; }

// The packed form is two words without w, which is rebuilt; the plain form is four floats in the
// order x, y, z, w. p must have RotationBytes of the same flags available.
SQuaternion ReadRotation(const uint8_t* p, bool p_bPacked)
{
    if (p_bPacked)
        return UnpackAnimRotation(ReadU32At(p), ReadU32At(p + 4));
    return SQuaternion{ReadF32At(p), ReadF32At(p + 4), ReadF32At(p + 8), ReadF32At(p + 12)};
}

void Report(const char* p_szPath, int32_t p_nAnim, const char* p_szWhy)
{
    ErrorBoxAndLog("error when reading SarvelAnimStore.\n Animfile %s, anim %d : %s", p_szPath ? p_szPath : "",
                   p_nAnim, p_szWhy);
}

// Reads a custom-key section whose first two words were already read.
void ReadKeySection(SarvelAnimStore* p_pStore, CAnimBytes& p_rIn, uint32_t p_nAreaUnits, uint32_t p_nFirstUnused,
                    const char* p_szPath)
{
    const int32_t nCount = p_pStore->GetAnimCount();
    // The area is given in units of two bytes, so 100 units are 200 bytes. Doubling in 64 bits
    // keeps a large unit count from wrapping before it is compared with the blocks.
    const uint64_t nArea = uint64_t(p_nAreaUnits) * 2;
    // Every animation gets an empty slot before anything can fail, so GetKeyBlock answers null for
    // those not reached after an early return.
    p_pStore->m_aKeyBlocks.assign(size_t(nCount), {});
    p_pStore->m_nKeyAreaSize = uint32_t(std::min<uint64_t>(nArea, UINT32_MAX));
    p_pStore->m_bHasKeys = true;
    uint64_t nUsed = 0;
    for (int32_t a = 0; a < nCount; ++a)
    {
        uint32_t nUnused = p_nFirstUnused, nSize = 0;
        // The first animation reads only its size here, because ReadAnimStore already took its
        // other word while looking for the end pair. Later animations read both words.
        if ((a > 0 && !p_rIn.U32(&nUnused)) || !p_rIn.U32(&nSize))
        {
            Report(p_szPath, a, "custom-key section ends early");
            ++p_pStore->m_nErrorCount;
            return;
        }
        // A block that does not fit ends the whole section, since the start of the next one is
        // then unknown. Bad contents further down cost only their own block, because the reader
        // has already moved past it.
        const uint8_t* pBlock = p_rIn.Take(nSize);
        if (pBlock == nullptr)
        {
            Report(p_szPath, a, "custom-key block runs past the end of the file");
            ++p_pStore->m_nErrorCount;
            return;
        }
        nUsed += nSize;
        if (nUsed > nArea)
        {
            Report(p_szPath, a, "custom-key blocks larger than their area");
            ++p_pStore->m_nErrorCount;
            return;
        }
        if (nSize == 0)
            continue;
        // Key count, then 8 bytes a key; each payload inside the block.
        bool bGood = nSize >= 4;
        // The short-circuit on bGood matters: a block under four bytes has no count to read, and
        // nSize - 4 in the next test would wrap.
        const uint32_t nKeys = bGood ? ReadU32At(pBlock) : 0;
        if (bGood && uint64_t(nKeys) * 8 > uint64_t(nSize) - 4)
            bGood = false;
        for (uint32_t k = 0; bGood && k < nKeys; ++k)
        {
            const uint8_t* pKey = pBlock + 4 + size_t(k) * 8;
            // A key is a float time, then a 16-bit payload offset and a 16-bit payload size.
            // Offsets count from just after the key count, hence the 4: offset 8 with size 12 ends
            // at 4 + 8 + 12 = 24, so the block needs at least 24 bytes. FireCustomKeys relies on
            // this test and does not repeat it.
            const uint64_t nEnd = 4 + uint64_t(ReadU16At(pKey + 4)) + ReadU16At(pKey + 6);
            if (nEnd > nSize)
                bGood = false;
        }
        if (!bGood)
        {
            Report(p_szPath, a, "custom keys past their block");
            ++p_pStore->m_nErrorCount;
            continue;
        }
        p_pStore->m_aKeyBlocks[size_t(a)].assign(pBlock, pBlock + nSize);
    }
}

} // namespace

void SetIdentityPose(SBonePose* p_pPose)
{
    *p_pPose = SBonePose{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
}

IAnimKeyReceiver* GetAnimKeyReceiver() { return g_pAnimKeyReceiver; }
// The caller keeps ownership, and null detaches. A change made from inside a key callback does not
// last, because FireCustomKeys puts its own receiver back afterwards.
void SetAnimKeyReceiver(IAnimKeyReceiver* p_pReceiver) { g_pAnimKeyReceiver = p_pReceiver; }

// Three signed 21-bit parts share 64 bits: x is the top 21 bits of A, y is the low 11 bits of A
// followed by the top 10 of B, and z is the low 21 bits of B. Bit 21 of B is ignored. A step of
// 2^-19 makes 524288 stand for 1.0.
SQuaternion UnpackAnimRotation(uint32_t p_nA, uint32_t p_nB)
{
    const float kStep = 1.0f / 524288.0f; // 2^-19
    const int32_t x = SignExtend21(p_nA >> 11);
    const int32_t y = SignExtend21(((p_nA & 0x7FFu) << 10) | (p_nB >> 22));
    const int32_t z = SignExtend21(p_nB);
    SQuaternion q{float(x) * kStep, float(y) * kStep, float(z) * kStep, 0.0f};
    const float w2 = 1.0f - q.x * q.x - q.y * q.y - q.z * q.z;
    // Rounding of x, y and z can push their squared length just over 1; taking w as 0 then avoids
    // the root of a negative number. The rebuilt w is never negative, which PackAnimRotation has
    // to allow for.
    q.w = w2 > 0.0f ? std::sqrt(w2) : 0.0f;
    return q;
}

void PackAnimRotation(const SQuaternion& p_rQ, uint32_t* p_pA, uint32_t* p_pB)
{
    // Since unpacking gives w >= 0, a quaternion with negative w is negated first; q and -q are
    // the same rotation. For z = 0.5 and w = -0.866, z is stored as -262144, masked to 0x1C0000,
    // and SignExtend21 turns that back into -262144.
    const float s = p_rQ.w < 0.0f ? -1.0f : 1.0f;
    auto Step = [&](float f) {
        const double v = std::round(double(f * s) * 524288.0);
        // The clamp holds the value within 21 signed bits, so an oversized part saturates instead
        // of flipping its sign when masked.
        return uint32_t(int32_t(std::clamp(v, -1048576.0, 1048575.0))) & 0x1FFFFFu;
    };
    const uint32_t x = Step(p_rQ.x), y = Step(p_rQ.y), z = Step(p_rQ.z);
    *p_pA = (x << 11) | (y >> 10);
    *p_pB = ((y & 0x3FFu) << 22) | z;
}

SQuaternion AnimSlerp(const SQuaternion& a, const SQuaternion& p_rB, float w)
{
    SQuaternion b = p_rB;
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // For nearly equal rotations the sine below gets too small to divide by accurately, so a
    // straight blend is used. The result is not normalised: at a dot product of 0.999 and w = 0.5,
    // unit inputs give a length of about 0.99975.
    if (c > 0.999f)
        return {(1 - w) * a.x + w * b.x, (1 - w) * a.y + w * b.y, (1 - w) * a.z + w * b.z, (1 - w) * a.w + w * b.w};
    // Nearly opposite signs mean nearly the same rotation, so b enters negated.
    if (c < -0.999f)
        return {(1 - w) * a.x - w * b.x, (1 - w) * a.y - w * b.y, (1 - w) * a.z - w * b.z, (1 - w) * a.w - w * b.w};
    const float fDiff = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z) +
                        (a.w - b.w) * (a.w - b.w);
    const float fSum = (a.x + b.x) * (a.x + b.x) + (a.y + b.y) * (a.y + b.y) + (a.z + b.z) * (a.z + b.z) +
                       (a.w + b.w) * (a.w + b.w);
    // The difference is longer than the sum exactly when the dot product is negative. Negating b
    // then takes the shorter way round, and c must be computed again because the angle below
    // depends on it.
    if (fDiff > fSum)
    {
        b = {-b.x, -b.y, -b.z, -b.w};
        c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    const float s = std::sqrt(std::fabs(1 - c * c));
    if (s == 0.0f)
        return a;
    const float fAngle = std::atan2(s, c);
    // With c = 0 the angle is 90 degrees and s is 1, so w = 0.5 weights both inputs by sin(45
    // degrees), about 0.707, which keeps unit length.
    const float ka = std::sin((1 - w) * fAngle) / s, kb = std::sin(w * fAngle) / s;
    return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb};
}

void BlendBonePose(SBonePose* p_pOut, const SBonePose& a, const SBonePose& b, float w)
{
    // The result is built in a local, so p_pOut may be the same pose as a or b.
    SBonePose r;
    for (int k = 0; k < 3; ++k)
    {
        r.m_afPosition[k] = a.m_afPosition[k] * (1 - w) + b.m_afPosition[k] * w;
        r.m_afScale[k] = a.m_afScale[k] * (1 - w) + b.m_afScale[k] * w;
    }
    r.m_Rotation = AnimSlerp(a.m_Rotation, b.m_Rotation, w);
    *p_pOut = r;
}

// An index out of range falls back to animation 0, unlike GetKeyBlock and GetDuration, which turn
// it down. Null comes back only for an empty store. The pointer goes into the vector and is
// invalid once the store is cleared or read again.
const SAnimRecord* SarvelAnimStore::GetAnim(int32_t p_nIndex) const
{
    if (m_aAnims.empty())
        return nullptr;
    if (p_nIndex < 0 || size_t(p_nIndex) >= m_aAnims.size())
        p_nIndex = 0;
    return &m_aAnims[size_t(p_nIndex)];
}

const std::vector<uint8_t>* SarvelAnimStore::GetKeyBlock(int32_t p_nIndex) const
{
    if (p_nIndex < 0 || size_t(p_nIndex) >= m_aKeyBlocks.size() || m_aKeyBlocks[size_t(p_nIndex)].empty())
        return nullptr;
    return &m_aKeyBlocks[size_t(p_nIndex)];
}

float SarvelAnimStore::GetDuration(int32_t p_nIndex) const
{
    if (p_nIndex < 0 || size_t(p_nIndex) >= m_aAnims.size())
        return 0.0f;
    const SAnimRecord& R = m_aAnims[size_t(p_nIndex)];
    return R.m_bRefused ? 0.0f : R.m_fDuration;
}

void SarvelAnimStore::Clear()
{
    m_aAnims.clear();
    m_aKeyBlocks.clear();
    m_nKeyAreaSize = 0;
    m_bHasKeys = false;
    m_nErrorCount = 0;
}

// Reads the chunks in a fixed order: names, header, tracks, keys, static, constants, spheres. A
// chunk whose tag is absent ends the read without an error, except constants, which may be left
// out before spheres. A chunk that does not fit sets m_bRefused. p_nSize covers the rest of the
// file, not just this animation, so the returned byte count is what ReadAnimStore compares with
// the declared size.
size_t CSarvelAnimationTools::CoreLoad(const uint8_t* p_pData, size_t p_nSize, SAnimRecord* p_pRecord)
{
    CAnimBytes In(p_pData, p_nSize);
    SAnimRecord& R = *p_pRecord;
    uint32_t nTag = 0, nSize = 0;
    // The chunk head when its tag is the one expected; otherwise nothing is taken.
    auto Head = [&](uint32_t p_nExpected) {
        uint32_t nPeek = 0;
        // Peeking first means a foreign tag is not consumed, so the returned position ends exactly
        // after the last chunk taken. nSize is shared by all chunks and holds the size from the
        // latest successful Head.
        if (!In.PeekU32(&nPeek) || nPeek != p_nExpected || In.Left() < 8)
            return false;
        In.U32(&nTag);
        In.U32(&nSize);
        return true;
    };
    if (!Head(e_AnimTag_Names))
    {
        EngineLogPlain("file isn't an anim\n");
        return In.Position();
    }
    uint32_t nNodes = 0;
    if (!In.U32(&nNodes))
        return In.Position();
    if (nNodes == 0)
    {
        EngineLogPlain("CSarvelAnimationTools :: CoreLoad, anim file has no nodes\n");
        return In.Position();
    }
    // Tested before the reserve below, so a damaged count cannot ask for a huge allocation.
    if (nNodes > uint32_t(kAnimMaxNodes))
    {
        R.m_bRefused = true;
        return In.Position();
    }
    R.m_aNodes.reserve(nNodes);
    for (uint32_t i = 0; i < nNodes; ++i)
    {
        uint32_t nLength = 0;
        const uint8_t* pName = nullptr;
        if (!In.U32(&nLength) || nLength > kAnimMaxNameLength || (pName = In.Take(nLength)) == nullptr)
        {
            R.m_bRefused = true;
            return In.Position();
        }
        // The stored length is only an upper bound; the name ends at the first zero byte within
        // it. A name without one, including a name of length 0, refuses the animation.
        const void* pEnd = std::memchr(pName, 0, nLength);
        if (pEnd == nullptr)
        {
            R.m_bRefused = true;
            return In.Position();
        }
        SAnimNode Node;
        Node.m_sName.assign(reinterpret_cast<const char*>(pName), static_cast<const uint8_t*>(pEnd) - pName);
        // Tracks are later matched to skeleton nodes by this id, not by the text.
        Node.m_nNameId = AddName(Node.m_sName.c_str());
        R.m_aNodes.push_back(std::move(Node));
    }
    if (!Head(e_AnimTag_Header))
        return In.Position();
    uint32_t nEntries = 0;
    // The space for all entries, 12 bytes each, is checked here, which is why the loop can ignore
    // the results of its reads.
    if (!In.F32(&R.m_fFrameRate) || !In.U32(&nEntries) || uint64_t(nEntries) * 12 > In.Left())
    {
        R.m_bRefused = true;
        return In.Position();
    }
    // Each entry overwrites the one before, so the last entry supplies the timing.
    for (uint32_t i = 0; i < nEntries; ++i)
    {
        uint32_t nFrames = 0;
        In.U32(&nFrames);
        In.F32(&R.m_fLastInterval);
        In.F32(&R.m_fDuration);
        R.m_nFrameCount = int32_t(std::min<uint32_t>(nFrames, INT32_MAX));
    }
    if (!Head(e_AnimTag_Tracks))
        return In.Position();
    const uint8_t* pFlags = In.Take(nSize);
    if (pFlags == nullptr)
    {
        R.m_bRefused = true;
        return In.Position();
    }
    R.m_nAnimatedCount = int32_t(nSize / 4);
    R.m_anTrackFlags.resize(nSize / 4);
    for (size_t i = 0; i < R.m_anTrackFlags.size(); ++i)
        R.m_anTrackFlags[i] = ReadU32At(pFlags + 4 * i);
    if (!Head(e_AnimTag_Keys))
        return In.Position();
    const uint8_t* pKeys = In.Take(nSize);
    if (pKeys == nullptr)
    {
        R.m_bRefused = true;
        return In.Position();
    }
    // Keys stay in their file form and are decoded on each sample, so track offsets can be used on
    // this table unchanged.
    R.m_abKeyData.assign(pKeys, pKeys + nSize);
    if (!Head(e_AnimTag_Static))
        return In.Position();
    const uint8_t* pStatic = nullptr;
    // The flags word follows the chunk head and is not part of nSize.
    if (!In.U32(&R.m_nStaticFlags) || (pStatic = In.Take(nSize)) == nullptr)
    {
        R.m_bRefused = true;
        return In.Position();
    }
    R.m_bHasStatic = true;
    R.m_abStaticData.assign(pStatic, pStatic + nSize);
    const uint32_t f = R.m_nStaticFlags;
    // All static nodes share one record layout: rotation, position, scale, with absent parts
    // taking no room. Packed rotation with position gives offsets 8 and 20 and a stride of 20;
    // plain rotation with both others gives 16, 28 and a stride of 40.
    const uint32_t nRot = (f & e_AnimTrack_Rotation) ? RotationBytes(f) : 0u;
    R.m_nStaticPositionOffset = nRot;
    R.m_nStaticScaleOffset = nRot + ((f & e_AnimTrack_Position) ? 12u : 0u);
    R.m_nStaticStride = R.m_nStaticScaleOffset + ((f & e_AnimTrack_Scale) ? 12u : 0u);
    if (Head(e_AnimTag_Constants))
    {
        // Six floats for each animated track, position then scale. The size comes from the track
        // count, not from the size in the chunk head.
        const uint8_t* pConstants = In.Take(uint64_t(R.m_nAnimatedCount) * 24);
        if (pConstants == nullptr)
        {
            R.m_bRefused = true;
            return In.Position();
        }
        R.m_bHasConstants = true;
        R.m_afConstants.resize(size_t(R.m_nAnimatedCount) * 6);
        for (size_t i = 0; i < R.m_afConstants.size(); ++i)
            R.m_afConstants[i] = ReadF32At(pConstants + 4 * i);
    }
    if (!Head(e_AnimTag_Spheres))
        return In.Position();
    const uint8_t* pSpheres = In.Take(nSize);
    if (pSpheres == nullptr)
    {
        R.m_bRefused = true;
        return In.Position();
    }
    R.m_bHasSpheres = true;
    // Four floats a sphere, centre then radius. The division drops an incomplete last sphere: 40
    // bytes give 2 spheres, 8 floats.
    R.m_afSpheres.resize(size_t(nSize / 16) * 4);
    for (size_t i = 0; i < R.m_afSpheres.size(); ++i)
        R.m_afSpheres[i] = ReadF32At(pSpheres + 4 * i);
    return In.Position();
}

// Checks that every offset and count used in sampling stays inside its table. SampleTrackAt
// indexes keys and constants on the strength of this, so a new kind of track data needs its test
// here too. The reason is written only on failure, and p_pszWhy may be null.
bool CSarvelAnimationTools::Validate(const SAnimRecord& R, const char** p_pszWhy)
{
    auto Fail = [&](const char* p_szWhy) {
        if (p_pszWhy != nullptr)
            *p_pszWhy = p_szWhy;
        return false;
    };
    if (R.m_bRefused)
        return Fail("node names, timing or a chunk do not fit the animation");
    if (R.m_aNodes.empty())
        return true; // read stopped early: nothing to sample
    // Also keeps the subtraction that counts static nodes below from wrapping.
    if (R.m_nAnimatedCount > int32_t(R.m_aNodes.size()))
        return Fail("more animated tracks than nodes");
    if (!std::isfinite(R.m_fFrameRate) || !std::isfinite(R.m_fDuration) || !std::isfinite(R.m_fLastInterval) ||
        R.m_fFrameRate < 0.0f || R.m_fDuration < 0.0f)
        return Fail("bad frame rate or duration");
    // 64 bits, so that frames times key size cannot overflow in the sums below.
    const uint64_t F = uint64_t(R.m_nFrameCount);
    for (int32_t j = 0; j < R.m_nAnimatedCount; ++j)
    {
        const uint32_t w = R.m_anTrackFlags[size_t(j)];
        const bool bPosKeys = (w & e_AnimTrack_Position) && !(w & e_AnimTrack_ConstantPosition);
        const bool bScaleKeys = (w & e_AnimTrack_Scale) && !(w & e_AnimTrack_ConstantScale);
        // Constant parts hold no keys and add nothing. With 30 frames, packed rotation and keyed
        // position need 30 * 8 + 30 * 12 = 600 bytes.
        const uint64_t nBytes = ((w & e_AnimTrack_Rotation) ? F * RotationBytes(w) : 0) + (bPosKeys ? F * 12 : 0) +
                                (bScaleKeys ? F * 12 : 0);
        if ((bPosKeys || bScaleKeys || (w & e_AnimTrack_Rotation)) && F == 0)
            return Fail("keys without frames");
        // The upper 24 bits of the track word are the byte offset of its keys in the table; the
        // low 8 bits are flags.
        if (uint64_t(w >> 8) + nBytes > R.m_abKeyData.size())
            return Fail("keys past their table");
        const bool bNeedsConstants = ((w & e_AnimTrack_Position) && (w & e_AnimTrack_ConstantPosition)) ||
                                     ((w & e_AnimTrack_Scale) && (w & e_AnimTrack_ConstantScale));
        if (bNeedsConstants && !R.m_bHasConstants)
            return Fail("constant track without its table");
    }
    const uint64_t nStaticNodes = R.m_aNodes.size() - size_t(R.m_nAnimatedCount);
    if (R.m_nStaticStride > 0 && nStaticNodes * R.m_nStaticStride > R.m_abStaticData.size())
        return Fail("static records past their table");
    if (R.m_bHasSpheres && R.m_afSpheres.size() / 4 < F)
        return Fail("fewer bounding spheres than frames");
    return true;
}

// Returns true even when single animations were refused or the key section was damaged;
// m_nErrorCount tells of those. False means that there was no store, no count, or an impossible
// count. The old contents are gone in either case, except when the store is null.
bool ReadAnimStore(SarvelAnimStore* p_pStore, const uint8_t* p_pData, size_t p_nSize, const char* p_szPath)
{
    if (p_pStore == nullptr)
        return false;
    p_pStore->Clear();
    CAnimBytes In(p_pData, p_nSize);
    uint32_t nCount = 0;
    if (!In.U32(&nCount))
        return false;
    // Each animation takes at least its size word.
    if (uint64_t(nCount) * 4 > In.Left() || nCount > kAnimMaxAnimations)
    {
        Report(p_szPath, 0, "more animations than the file holds or a store may have");
        ++p_pStore->m_nErrorCount;
        return false;
    }
    // All slots exist up front, and refused animations keep theirs, so an animation's index stays
    // its place in the file.
    p_pStore->m_aAnims.resize(nCount);
    for (uint32_t a = 0; a < nCount; ++a)
    {
        SAnimRecord& R = p_pStore->m_aAnims[a];
        uint32_t nBytes = 0;
        if (!In.U32(&nBytes))
        {
            R.m_bRefused = true;
            continue;
        }
        const size_t nStart = In.Position();
        const size_t nUsed = CSarvelAnimationTools::CoreLoad(p_pData + nStart, p_nSize - nStart, &R);
        // A size mismatch is reported, but the record is kept if it validates. Declared 100 and
        // used 90 goes on at 100; declared 100 and used 120 goes on at 120.
        if (nUsed != nBytes)
        {
            ErrorBoxAndLog("error when skipping bytes in reading SarvelAnimStore.\n Animfile %s, anim %d",
                           p_szPath ? p_szPath : "", int32_t(a));
            ++p_pStore->m_nErrorCount;
        }
        // Fewer bytes used than declared: go on at the declared end; more: where the reader stopped.
        In.Take(std::min<uint64_t>(std::max<uint64_t>(nBytes, nUsed), In.Left()));
        const char* szWhy = nullptr;
        if (!CSarvelAnimationTools::Validate(R, &szWhy))
        {
            Report(p_szPath, int32_t(a), szWhy);
            ++p_pStore->m_nErrorCount;
            // Drops whatever was partly read. Without nodes or frames the record samples as the
            // identity pose and has a duration of 0.
            R = SAnimRecord();
            R.m_bRefused = true;
        }
    }
    uint32_t nFirst = 0, nSecond = 0;
    // A file that ends here, or holds the end pair, has no custom keys. Otherwise these two words
    // already belong to the key section and are handed on.
    if (!In.U32(&nFirst) || !In.U32(&nSecond) || (nFirst == kAnimEndPairFirst && nSecond == kAnimEndPairSecond))
        return true;
    ReadKeySection(p_pStore, In, nFirst, nSecond, p_szPath);
    return true;
}

bool LoadAnimStore(SarvelAnimStore* p_pStore, const char* p_szPath)
{
    if (p_pStore == nullptr || p_szPath == nullptr)
        return false;
    // Cleared before opening, so a file that cannot be opened leaves an empty store, not the
    // previous one.
    p_pStore->Clear();
    CFile File(p_szPath, e_FileRead | e_FileBinary, false);
    if (!File.IsOpen())
    {
        std::fprintf(stderr, "Cannot Open Animation file %s\n", p_szPath);
        return false;
    }
    std::vector<uint8_t> aData;
    uint8_t aBuffer[51200];
    for (;;)
    {
        const size_t n = File.Read(aBuffer, sizeof(aBuffer));
        if (n == 0)
            break;
        // Tested before the bytes are appended, so the buffer never grows past the limit.
        if (aData.size() + n > kAnimMaxFileSize)
        {
            Report(p_szPath, 0, "file too large");
            ++p_pStore->m_nErrorCount;
            return false;
        }
        aData.insert(aData.end(), aBuffer, aBuffer + n);
    }
    return ReadAnimStore(p_pStore, aData.data(), aData.size(), p_szPath);
}

int32_t FindTrackByNameId(const SAnimRecord* p_pRecord, int32_t p_nNameId)
{
    if (p_pRecord == nullptr || p_nNameId < 0)
        return -1;
    // A linear search in which the first node with the id wins when ids repeat.
    for (size_t j = 0; j < p_pRecord->m_aNodes.size(); ++j)
        if (p_pRecord->m_aNodes[j].m_nNameId == p_nNameId)
            return int32_t(j);
    return -1;
}

// Turns a time into two key indices and a blend fraction. Both indices stay within 0 and the last
// frame, also for negative or late times, so callers with at least one frame may use them
// unchecked.
void GetAnimFramePosition(const SAnimRecord& R, float p_fTime, int32_t* p_pKey, int32_t* p_pNext, float* p_pFraction)
{
    const int32_t nLast = std::max(R.m_nFrameCount - 1, 0);
    double f = double(R.m_fFrameRate) * double(p_fTime);
    // Written as a negation so that a NaN time also lands on frame 0.
    if (!(f >= 0.0))
        f = 0.0;
    if (f > double(nLast))
        f = double(nLast);
    // A player holding the end sits a millisecond short of the duration: that shows the last key.
    if (R.m_fDuration > 0.0f && double(p_fTime) >= double(R.m_fDuration) - double(kAnimHeldEndMargin))
        f = double(nLast);
    const int32_t k = int32_t(std::floor(f));
    float fFraction = float(f - double(k));
    // True when k is the second to last key. At 30 frames a second with 10 frames and a last
    // interval of 1/60 s, time 0.275 s gives f = 8.25; the span is 0.5 frames, so the fraction
    // 0.25 becomes 0.5.
    if (k + 2 == R.m_nFrameCount)
    {
        // The last interval may be shorter than the others; one too short to divide by shows its first key.
        const float fSpan = R.m_fLastInterval * R.m_fFrameRate;
        if (R.m_fLastInterval < kAnimShortestLastInterval || !(fSpan > 0.0f))
            fFraction = 0.0f;
        else
            fFraction = std::min(fFraction / fSpan, 1.0f);
    }
    *p_pKey = k;
    *p_pNext = std::min(k + 1, nLast);
    *p_pFraction = fFraction;
}

namespace
{
// Where a time falls between two keys, found once for every track of a record.
struct SKeySpan
{
    int32_t m_nKey = 0;
    int32_t m_nNext = 0;
    float m_fFraction = 0.0f;
};

void SampleTrackAt(const SAnimRecord& R, int32_t j, const SKeySpan& p_rSpan, SBonePose* p_pOut);
} // namespace

// Works out the key span for this one call. SampleModel goes to SampleTrackAt directly to share
// one span among all nodes.
void SampleAnimTrack(const SAnimRecord& R, int32_t j, float p_fTime, SBonePose* p_pOut)
{
    SKeySpan Span;
    GetAnimFramePosition(R, p_fTime, &Span.m_nKey, &Span.m_nNext, &Span.m_fFraction);
    SampleTrackAt(R, j, Span, p_pOut);
}

namespace
{
void SampleTrackAt(const SAnimRecord& R, int32_t j, const SKeySpan& p_rSpan, SBonePose* p_pOut)
{
    // Parts that a track does not carry keep these identity values, as does the whole pose for a
    // bad index or a refused record.
    SetIdentityPose(p_pOut);
    if (j < 0 || size_t(j) >= R.m_aNodes.size() || R.m_bRefused)
        return;
    if (j >= R.m_nAnimatedCount)
    {
        const uint32_t f = R.m_nStaticFlags;
        // Nodes are stored with the animated ones first, so static records are numbered from the
        // first static node. With 5 animated tracks and a stride of 20, node 7 starts at byte 40.
        const uint64_t nAt = uint64_t(j - R.m_nAnimatedCount) * R.m_nStaticStride;
        if (R.m_nStaticStride == 0 || nAt + R.m_nStaticStride > R.m_abStaticData.size())
            return;
        const uint8_t* p = R.m_abStaticData.data() + nAt;
        if (f & e_AnimTrack_Rotation)
            p_pOut->m_Rotation = ReadRotation(p, (f & e_AnimTrack_Packed) != 0);
        for (int c = 0; c < 3; ++c)
        {
            if (f & e_AnimTrack_Position)
                p_pOut->m_afPosition[c] = ReadF32At(p + R.m_nStaticPositionOffset + 4 * c);
            if (f & e_AnimTrack_Scale)
                p_pOut->m_afScale[c] = ReadF32At(p + R.m_nStaticScaleOffset + 4 * c);
        }
        return;
    }
    const uint32_t w = R.m_anTrackFlags[size_t(j)];
    const int32_t k = p_rSpan.m_nKey, k1 = p_rSpan.m_nNext;
    const float t = p_rSpan.m_fFraction;
    const uint8_t* pBase = R.m_abKeyData.data() + (w >> 8);
    // Within a track the keys lie part by part: all rotations, then all positions, then all
    // scales. With 30 frames and packed rotation, positions start at byte 240 and keyed scales at
    // 600.
    size_t nAt = 0;
    if (w & e_AnimTrack_Rotation)
    {
        const size_t nKey = RotationBytes(w);
        const bool bPacked = (w & e_AnimTrack_Packed) != 0;
        p_pOut->m_Rotation =
            AnimSlerp(ReadRotation(pBase + nKey * size_t(k), bPacked), ReadRotation(pBase + nKey * size_t(k1), bPacked), t);
        nAt += nKey * size_t(R.m_nFrameCount);
    }
    auto Lerp3 = [&](size_t p_nAt, float* p_pOut3) {
        const uint8_t* a = pBase + p_nAt + 12 * size_t(k);
        const uint8_t* b = pBase + p_nAt + 12 * size_t(k1);
        for (int c = 0; c < 3; ++c)
            p_pOut3[c] = ReadF32At(a + 4 * c) * (1 - t) + ReadF32At(b + 4 * c) * t;
    };
    if (w & e_AnimTrack_Position)
    {
        // A constant part occupies no key bytes, so nAt must not advance here, or the scales would
        // be read from the wrong place.
        if (w & e_AnimTrack_ConstantPosition)
            std::memcpy(p_pOut->m_afPosition, &R.m_afConstants[size_t(j) * 6], 12);
        else
        {
            Lerp3(nAt, p_pOut->m_afPosition);
            nAt += 12 * size_t(R.m_nFrameCount);
        }
    }
    if (w & e_AnimTrack_Scale)
    {
        if (w & e_AnimTrack_ConstantScale)
            std::memcpy(p_pOut->m_afScale, &R.m_afConstants[size_t(j) * 6 + 3], 12);
        else
            Lerp3(nAt, p_pOut->m_afScale);
    }
}

// The track of a node's name: a record whose tracks follow the skeleton's
// node order has it at the node's own index (the common case: the exporter
// writes them so); otherwise it is searched for.
int32_t FindTrackOfNode(const SAnimRecord* p_pRecord, int32_t p_nNameId, int32_t p_nNode)
{
    // The id is still compared, so a record in another order falls through to the search. With
    // repeated names the node's own index wins here, while the search would give the first.
    if (p_pRecord != nullptr && p_nNameId >= 0 && p_nNode >= 0 && size_t(p_nNode) < p_pRecord->m_aNodes.size() &&
        p_pRecord->m_aNodes[size_t(p_nNode)].m_nNameId == p_nNameId)
        return p_nNode;
    return FindTrackByNameId(p_pRecord, p_nNameId);
}
} // namespace

void SampleAnimationSkeleton(SBonePose* p_pPose, const SAnimRecord* p_pRecord, float p_fTime,
                             const SAnimSkeleton& S, const uint8_t* p_pMask)
{
    // The pose array needs m_nNodeCount entries. Nodes with a zero mask byte are left untouched,
    // not reset. A null record or missing name ids lead to the bind pose, or to identity without
    // one.
    for (int32_t n = 0; n < S.m_nNodeCount; ++n)
    {
        if (p_pMask != nullptr && p_pMask[n] == 0)
            continue;
        const int32_t j = FindTrackByNameId(p_pRecord, S.m_pnNameIds != nullptr ? S.m_pnNameIds[n] : -1);
        if (j >= 0)
            SampleAnimTrack(*p_pRecord, j, p_fTime, &p_pPose[n]);
        else if (S.m_pBindPoses != nullptr)
            p_pPose[n] = S.m_pBindPoses[n];
        else
            SetIdentityPose(&p_pPose[n]);
    }
}

namespace
{
void SampleModel(SBonePose* p_pPose, const SAnimRecord* p_pRecord, float p_fTime, int32_t p_nModel,
                 const uint8_t* p_pMask, bool p_bBind)
{
    const int32_t h = GetPolygonalHierarchy(p_nModel);
    // The cap bounds how many poses are written, whatever the hierarchy reports.
    const int32_t nCount = std::min(GetHierarchyNodeCount(h), kAnimMaxNodes);
    const SNodeLocalPose* pBind = p_bBind ? GetPolygonalLocalPoses(p_nModel) : nullptr;
    const CInstancePolygonal* pModel = pBind != nullptr ? GetPolygonal(p_nModel) : nullptr;
    // Stays 0 when the model or its bind poses are missing, and nodes beyond it get identity, so
    // the bind array is not read past the model's own node count.
    const int32_t nBindCount = pModel != nullptr ? pModel->m_nNodeCount : 0;
    // Every track of the record reads the same two keys.
    SKeySpan Span;
    if (p_pRecord != nullptr)
        GetAnimFramePosition(*p_pRecord, p_fTime, &Span.m_nKey, &Span.m_nNext, &Span.m_fFraction);
    for (int32_t n = 0; n < nCount; ++n)
    {
        if (p_pMask != nullptr && p_pMask[n] == 0)
            continue;
        const int32_t j = FindTrackOfNode(p_pRecord, GetHierarchyNodeNameId(h, n), n);
        if (j >= 0)
            SampleTrackAt(*p_pRecord, j, Span, &p_pPose[n]);
        else if (pBind != nullptr && n < nBindCount)
        {
            const SNodeLocalPose& B = pBind[n];
            std::memcpy(p_pPose[n].m_afPosition, B.m_afTranslation, 12);
            p_pPose[n].m_Rotation = B.m_Rotation;
            std::memcpy(p_pPose[n].m_afScale, B.m_afScale, 12);
        }
        else
            SetIdentityPose(&p_pPose[n]);
    }
}
} // namespace

void SampleAnimation(SBonePose* p_pPose, const SAnimRecord* p_pRecord, float p_fTime, int32_t p_nModel,
                     const uint8_t* p_pMask)
{
    SampleModel(p_pPose, p_pRecord, p_fTime, p_nModel, p_pMask, true);
}

// Differs from SampleAnimation in writing every node and in giving nodes without a track the
// identity instead of the bind pose. Time and model also come in the opposite order, and swapped
// arguments would still compile through implicit conversion.
void SampleAnimationAllNodes(SBonePose* p_pPose, const SAnimRecord* p_pRecord, int32_t p_nModel, float p_fTime)
{
    SampleModel(p_pPose, p_pRecord, p_fTime, p_nModel, nullptr, false);
}

bool SampleAnimSphere(const SAnimRecord& R, float p_fTime, float p_afCentre[3], float* p_pRadius)
{
    // The frame count has to be positive, since key 0 is read even for a record without frames. On
    // false the outputs are not written.
    if (!R.m_bHasSpheres || R.m_afSpheres.empty() || R.m_nFrameCount <= 0 ||
        R.m_afSpheres.size() / 4 < size_t(R.m_nFrameCount))
        return false;
    int32_t k = 0, k1 = 0;
    float t = 0.0f;
    GetAnimFramePosition(R, p_fTime, &k, &k1, &t);
    const float* a = &R.m_afSpheres[size_t(k) * 4];
    const float* b = &R.m_afSpheres[size_t(k1) * 4];
    for (int c = 0; c < 3; ++c)
        p_afCentre[c] = a[c] * (1 - t) + b[c] * t;
    *p_pRadius = a[3] * (1 - t) + b[3] * t;
    return true;
}

// One letter for each 4-byte word of the record: i for an integer, f for a float. DecodeAnimKey
// uses the length as the size check, so "iiff" requires 16 bytes after the type word. Null means
// that the type has no fixed layout.
const char* GetAnimKeyLayout(int32_t p_nType)
{
    switch (p_nType)
    {
    case e_AnimKey_ChanceSound: return "iffff";
    case e_AnimKey_RandomSound: return "iiff";
    case e_AnimKey_Action: return "iii";
    case e_AnimKey_KindSound: return "iiiff";
    case e_AnimKey_Sound2D: return "iifff";
    default: return nullptr;
    }
}

EAnimKeyDecode DecodeAnimKey(const uint8_t* p_pPayload, uint32_t p_nSize, SAnimTypedKey* p_pOut)
{
    *p_pOut = SAnimTypedKey();
    if (p_pPayload == nullptr || p_nSize < 4)
        return EAnimKeyDecode::e_Untyped;
    const uint32_t nType = ReadU32At(p_pPayload);
    if (nType >= kAnimKeyUntyped)
        return EAnimKeyDecode::e_Untyped;
    const uint32_t nRecord = p_nSize - 4;
    if (nRecord % 4 != 0)
        return EAnimKeyDecode::e_Damaged;
    // A type below kAnimKeyUntyped without a layout is still accepted as typed, with any whole
    // number of words.
    if (const char* szLayout = GetAnimKeyLayout(int32_t(nType)))
    {
        if (nRecord != 4 * std::strlen(szLayout))
            return EAnimKeyDecode::e_Damaged;
        for (size_t i = 0; szLayout[i] != '\0'; ++i)
            if (szLayout[i] == 'f' && !std::isfinite(ReadF32At(p_pPayload + 4 + 4 * i)))
                return EAnimKeyDecode::e_Damaged;
    }
    p_pOut->m_nType = uint16_t(nType);
    // Points into the payload, so the decoded key is valid only as long as those bytes are.
    p_pOut->m_pRecord = p_pPayload + 4;
    p_pOut->m_nRecordSize = nRecord;
    return EAnimKeyDecode::e_Typed;
}

// Fires keys with p_fFrom <= time < p_fTo, so windows that join end to end fire a key on the
// border once. A window running backwards fires nothing; a looping player has to split it at the
// wrap. The return value counts keys in the window even without a receiver.
int32_t FireCustomKeys(const SarvelAnimStore* p_pStore, float p_fFrom, float p_fTo, int32_t p_nAnimation,
                       int32_t p_nLayer)
{
    if (p_pStore == nullptr || p_nAnimation < 0 || p_nAnimation >= p_pStore->GetAnimCount())
        return 0;
    const std::vector<uint8_t>* pBlock = p_pStore->GetKeyBlock(p_nAnimation);
    if (pBlock == nullptr || pBlock->size() < 4)
        return 0;
    const uint8_t* p = pBlock->data();
    const uint32_t nKeys = ReadU32At(p);
    IAnimKeyReceiver* pReceiver = g_pAnimKeyReceiver;
    int32_t nFired = 0;
    for (uint32_t k = 0; k < nKeys; ++k)
    {
        const uint8_t* pKey = p + 4 + size_t(k) * 8;
        const float fTime = ReadF32At(pKey);
        // Stopping here relies on keys being stored in ascending time. The negated test also stops
        // at a NaN time.
        if (!(fTime < p_fTo))
            break;
        if (fTime < p_fFrom)
            continue;
        SAnimCustomKey Key;
        Key.m_nAnimation = p_nAnimation;
        Key.m_fTime = fTime;
        Key.m_nPayloadSize = ReadU16At(pKey + 6);
        // Points into the store's own block, so a receiver that needs the payload after the store
        // is cleared or reloaded must copy it.
        Key.m_pPayload = p + 4 + ReadU16At(pKey + 4);
        ++nFired;
        if (pReceiver != nullptr)
        {
            pReceiver->OnAnimCustomKey(Key, p_nLayer);
            // Puts the receiver back in case the callback changed it, so the rest of the window
            // and later calls use the same one.
            g_pAnimKeyReceiver = pReceiver;
        }
    }
    return nFired;
}

} // namespace SarvelEngine
