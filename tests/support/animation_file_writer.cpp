/*
 * Turns plain descriptions of animations into the bytes of an animation store file, and a read
 * store back into such a description. AddTrack and AddStaticRecord fill the key and static data of
 * an SAnimDesc, AnimBytes lays out its chunks, and WriteAnimStoreFile joins the animations and
 * adds the custom key blocks or the end pair. Sizes and offsets are worked out here from the data,
 * but counts, flags and constants are written as the caller set them, so a test can describe a
 * file that does not add up. WaveStore shows the whole sequence on a small example.
 */
#include "support/animation_file_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "scene/animation/animation_file.h"

namespace AnimTest
{

using namespace SarvelEngine;

namespace
{

void U32(std::vector<uint8_t>& p_rOut, uint32_t p_n)
{
    // Shifting fixes the order to lowest byte first on any host: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p_rOut.push_back(uint8_t(p_n >> (8 * i)));
}

// Keeps only the low 16 bits, so a value has to be below 65536 to survive.
void U16(std::vector<uint8_t>& p_rOut, uint32_t p_n)
{
    p_rOut.push_back(uint8_t(p_n));
    p_rOut.push_back(uint8_t(p_n >> 8));
}

void F32(std::vector<uint8_t>& p_rOut, float p_f)
{
    uint32_t n;
    std::memcpy(&n, &p_f, 4);
    U32(p_rOut, n);
}

void Rotation(std::vector<uint8_t>& p_rOut, const SQuaternion& q, bool p_bPacked)
{
    // A packed rotation takes 8 bytes, a plain one 16; the offsets in AddTrack depend on this.
    if (p_bPacked)
    {
        uint32_t a = 0, b = 0;
        PackAnimRotation(q, &a, &b);
        U32(p_rOut, a);
        U32(p_rOut, b);
        return;
    }
    for (float f : {q.x, q.y, q.z, q.w})
        F32(p_rOut, f);
}

void Chunk(std::vector<uint8_t>& p_rOut, uint32_t p_nTag, uint32_t p_nSize)
{
    U32(p_rOut, p_nTag);
    U32(p_rOut, p_nSize);
}

std::vector<uint8_t> AnimBytes(const SAnimDesc& A)
{
    std::vector<uint8_t> b;
    const bool bConstants = A.m_bConstants;
    const int32_t nChunks = A.m_nChunkCount;
    int32_t nWritten = 0;
    // Each call uses up one chunk of the allowance, so it must be asked once per chunk and in file
    // order. With a count of 3 only names, header and tracks are written.
    auto More = [&]() { return nWritten++ < nChunks; };
    if (More())
    {
        Chunk(b, e_AnimTag_Names, 0);
        U32(b, uint32_t(A.m_aNodes.size()));
        for (const std::string& s : A.m_aNodes)
        {
            // The length includes the closing zero byte: "arm" is written as 4, then its three
            // letters and 0.
            U32(b, uint32_t(s.size() + 1));
            b.insert(b.end(), s.begin(), s.end());
            b.push_back(0);
        }
    }
    if (More())
    {
        Chunk(b, e_AnimTag_Header, 0);
        F32(b, A.m_fFrameRate);
        U32(b, uint32_t(A.m_aEntries.size()));
        for (const SHeaderEntry& E : A.m_aEntries)
        {
            U32(b, E.m_nFrames);
            F32(b, E.m_fLastInterval);
            F32(b, E.m_fDuration);
        }
    }
    if (More())
    {
        Chunk(b, e_AnimTag_Tracks, uint32_t(A.m_anTrackFlags.size() * 4));
        for (uint32_t w : A.m_anTrackFlags)
            U32(b, w);
    }
    if (More())
    {
        Chunk(b, e_AnimTag_Keys, uint32_t(A.m_abKeyData.size()));
        b.insert(b.end(), A.m_abKeyData.begin(), A.m_abKeyData.end());
    }
    if (More())
    {
        // The size covers the records alone, not the flag word that comes between the chunk head
        // and them.
        Chunk(b, e_AnimTag_Static, uint32_t(A.m_abStaticData.size()));
        U32(b, A.m_nStaticFlags);
        b.insert(b.end(), A.m_abStaticData.begin(), A.m_abStaticData.end());
    }
    // bConstants is tested first so that an absent constants chunk does not use up the allowance;
    // otherwise a count of 6 would lose the spheres.
    if (bConstants && More())
    {
        Chunk(b, e_AnimTag_Constants, uint32_t(A.m_afConstants.size() * 4));
        for (float f : A.m_afConstants)
            F32(b, f);
    }
    if (More())
    {
        Chunk(b, e_AnimTag_Spheres, uint32_t(A.m_afSpheres.size() * 4));
        for (float f : A.m_afSpheres)
            F32(b, f);
    }
    return b;
}

} // namespace

void AddTrack(SAnimDesc& A, uint32_t p_nFlags, const std::vector<SQuaternion>& p_aRotations,
              const std::vector<Vec3>& p_aPositions, const std::vector<Vec3>& p_aScales)
{
    // Taken before anything is appended, since it marks where this node's keys begin. Keys are
    // grouped by kind, all rotations, then all positions, then all scales, not frame by frame.
    const uint32_t nOffset = uint32_t(A.m_abKeyData.size());
    if (p_nFlags & e_AnimTrack_Rotation)
        for (const SQuaternion& q : p_aRotations)
            Rotation(A.m_abKeyData, q, (p_nFlags & e_AnimTrack_Packed) != 0);
    if ((p_nFlags & e_AnimTrack_Position) && !(p_nFlags & e_AnimTrack_ConstantPosition))
        for (const Vec3& v : p_aPositions)
            for (float f : v)
                F32(A.m_abKeyData, f);
    if ((p_nFlags & e_AnimTrack_Scale) && !(p_nFlags & e_AnimTrack_ConstantScale))
        for (const Vec3& v : p_aScales)
            for (float f : v)
                F32(A.m_abKeyData, f);
    // Flags sit in the low 8 bits and the byte offset in the upper 24, so the offset must stay
    // below 2^24. In WaveStore the root's keys take 31 * 8 + 31 * 12 = 620 bytes, which is the
    // arm's offset.
    A.m_anTrackFlags.push_back((p_nFlags & 0xFFu) | (nOffset << 8));
}

void AddStaticRecord(SAnimDesc& A, const SQuaternion& p_rRotation, const Vec3& p_rPosition, const Vec3& p_rScale)
{
    // One flag word governs the records of every static node, so it has to be set before the first
    // record is added and left alone afterwards.
    const uint32_t f = A.m_nStaticFlags;
    if (f & e_AnimTrack_Rotation)
        Rotation(A.m_abStaticData, p_rRotation, (f & e_AnimTrack_Packed) != 0);
    if (f & e_AnimTrack_Position)
        for (float v : p_rPosition)
            F32(A.m_abStaticData, v);
    if (f & e_AnimTrack_Scale)
        for (float v : p_rScale)
            F32(A.m_abStaticData, v);
}

std::vector<uint8_t> KeyBlock(const std::vector<SCustomKey>& p_aKeys)
{
    std::vector<uint8_t> b;
    U32(b, uint32_t(p_aKeys.size()));
    // Offsets count from the first 8-byte key entry, after the count word. Two keys with payloads
    // of 4 and 6 bytes get offsets 16 and 20.
    uint32_t nOffset = uint32_t(p_aKeys.size() * 8);
    for (const SCustomKey& K : p_aKeys)
    {
        F32(b, K.m_fTime);
        U16(b, nOffset);
        U16(b, uint32_t(K.m_abPayload.size()));
        nOffset += uint32_t(K.m_abPayload.size());
    }
    // Payloads must follow in the same order as the entries, because the offsets were summed in
    // that order.
    for (const SCustomKey& K : p_aKeys)
        b.insert(b.end(), K.m_abPayload.begin(), K.m_abPayload.end());
    return b;
}

std::vector<uint8_t> WriteAnimStoreFile(const SStoreDesc& S)
{
    std::vector<uint8_t> b;
    U32(b, uint32_t(S.m_aAnims.size()));
    for (const SAnimDesc& A : S.m_aAnims)
    {
        std::vector<uint8_t> aBytes = AnimBytes(A);
        aBytes.resize(aBytes.size() + A.m_nPadding, 0);
        // Padding is already part of the size here. The sum is done in 64 bits with a sign because
        // the error may be negative.
        U32(b, uint32_t(int64_t(aBytes.size()) + A.m_nByteSizeError));
        b.insert(b.end(), aBytes.begin(), aBytes.end());
    }
    std::vector<std::vector<uint8_t>> aBlocks = S.m_aRawKeyBlocks;
    // An animation without keys still gets an empty block, as blocks are matched to animations by
    // position alone. m_aKeys may be shorter than the list of animations.
    if (aBlocks.empty() && !S.m_aKeys.empty())
        for (size_t a = 0; a < S.m_aAnims.size(); ++a)
            aBlocks.push_back(a < S.m_aKeys.size() && !S.m_aKeys[a].empty() ? KeyBlock(S.m_aKeys[a])
                                                                            : std::vector<uint8_t>());
    if (!aBlocks.empty())
    {
        size_t nTotal = 0;
        for (const auto& Block : aBlocks)
            nTotal += Block.size();
        // The total is in 2-byte units, rounded up, and leaves out the 8-byte head of each block:
        // the wave key's block of 4 + 8 + 4 = 16 bytes gives 8.
        U32(b, uint32_t((nTotal + 1) / 2));
        for (const auto& Block : aBlocks)
        {
            U32(b, 0);
            U32(b, uint32_t(Block.size()));
            b.insert(b.end(), Block.begin(), Block.end());
        }
    }
    else if (S.m_bEndPair)
    {
        U32(b, kAnimEndPairFirst);
        U32(b, kAnimEndPairSecond);
    }
    return b;
}

SStoreDesc DescribeAnimStore(const SarvelAnimStore& p_rStore)
{
    SStoreDesc S;
    for (const SAnimRecord& R : p_rStore.m_aAnims)
    {
        SAnimDesc A;
        for (const SAnimNode& N : R.m_aNodes)
            A.m_aNodes.push_back(N.m_sName);
        A.m_fFrameRate = R.m_fFrameRate;
        A.m_aEntries.push_back({uint32_t(R.m_nFrameCount), R.m_fLastInterval, R.m_fDuration});
        A.m_anTrackFlags = R.m_anTrackFlags;
        A.m_abKeyData = R.m_abKeyData;
        A.m_nStaticFlags = R.m_nStaticFlags;
        A.m_abStaticData = R.m_abStaticData;
        A.m_bConstants = R.m_bHasConstants;
        A.m_afConstants = R.m_afConstants;
        A.m_afSpheres = R.m_afSpheres;
        // Also right without constants, as that chunk then takes nothing from the count.
        A.m_nChunkCount = 7;
        S.m_aAnims.push_back(A);
    }
    // Without keys m_bEndPair keeps its default, so writing the description again ends the file
    // with the end pair.
    if (p_rStore.m_bHasKeys)
        S.m_aRawKeyBlocks = p_rStore.m_aKeyBlocks;
    return S;
}

bool SaveBytes(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes)
{
    std::ofstream f(p_sPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(p_aBytes.data()), std::streamsize(p_aBytes.size()));
    return bool(f);
}

// The axis must have length 1 for the result to be a unit quaternion. A quarter turn about z gives
// about (0, 0, 0.707, 0.707).
SQuaternion AxisAngle(float x, float y, float z, float p_fRadians)
{
    const float s = std::sin(p_fRadians * 0.5f);
    return {x * s, y * s, z * s, std::cos(p_fRadians * 0.5f)};
}

float WaveArmAngle(float p_fTime)
{
    const float fHalfPi = 1.5707963f;
    const float u = p_fTime / 0.5f; // 0 .. 2
    // A triangle over 0 to 1 s: at 0.25 s u is 0.5 and the angle is 45 degrees, at 0.5 s 90, at 1
    // s 0 again. Later times give negative angles.
    return fHalfPi * (1.0f - std::fabs(u - 1.0f));
}

SStoreDesc WaveStore(bool p_bCustomKey)
{
    SAnimDesc A;
    A.m_aNodes = {"root", "arm", "hand"};
    A.m_fFrameRate = 30.0f;
    // 31 frames span 30 intervals of 1/30 s, hence the duration of 1 s.
    A.m_aEntries.push_back({31, 1.0f / 30.0f, 1.0f});
    std::vector<SQuaternion> aRoot, aArm;
    std::vector<Vec3> aRootPos;
    for (int i = 0; i < 31; ++i)
    {
        aRoot.push_back({0, 0, 0, 1});
        aRootPos.push_back({0.0f, 1.0f, 0.0f});
        aArm.push_back(AxisAngle(0, 0, 1, WaveArmAngle(float(i) / 30.0f)));
    }
    AddTrack(A, e_AnimTrack_Position | e_AnimTrack_Rotation | e_AnimTrack_Packed, aRoot, aRootPos, {});
    AddTrack(A, e_AnimTrack_Position | e_AnimTrack_ConstantPosition | e_AnimTrack_Rotation | e_AnimTrack_Packed,
             aArm, {}, {});
    A.m_bConstants = true;
    // Six values per animated node, in the order of the AddTrack calls. The root has a slot
    // although its position is keyed; the arm's position (1, 0, 0) comes from here, which is why
    // it was given no position keys.
    A.m_afConstants = {0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1};
    A.m_nStaticFlags = e_AnimTrack_Position;
    AddStaticRecord(A, {0, 0, 0, 1}, {1.0f, 0.0f, 0.0f}, {1, 1, 1});
    // The second and fourth values grow by 0.01 a frame, so each frame's sphere is different:
    // frame 30 holds 0.5, 1.3, 0, 2.3.
    for (int i = 0; i < 31; ++i)
        for (float f : {0.5f, 1.0f + 0.01f * float(i), 0.0f, 2.0f + 0.01f * float(i)})
            A.m_afSpheres.push_back(f);
    SStoreDesc S;
    S.m_aAnims.push_back(A);
    if (p_bCustomKey)
        S.m_aKeys = {{SCustomKey{0.5f, {'w', 'a', 'v', 'e'}}}};
    return S;
}

} // namespace AnimTest
