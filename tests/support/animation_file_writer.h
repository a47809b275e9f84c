#pragma once

// Writes animation store files chunk by chunk, the way the engine's reader
// expects them (see scene/animation/animation_file.h), with helpers that lay
// out a node's keys and static records, and the small fixtures the tests and
// benchmarks use. No test framework needed: the mesh tool builds this file too.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/engine/matrix.h"

namespace SarvelEngine
{
class SarvelAnimStore;
}

namespace AnimTest
{

using Vec3 = std::array<float, 3>;

struct SHeaderEntry
{
    uint32_t m_nFrames = 0;
    float m_fLastInterval = 0.0f;
    float m_fDuration = 0.0f;
};

// One animation as its chunks hold it. Chunks are written in file order up to
// m_nChunkCount of them (7 with "YKFD", 6 without: names, header, tracks,
// keys, static, [constants], spheres).
struct SAnimDesc
{
    std::vector<std::string> m_aNodes;
    float m_fFrameRate = 30.0f;
    std::vector<SHeaderEntry> m_aEntries;
    std::vector<uint32_t> m_anTrackFlags;
    std::vector<uint8_t> m_abKeyData;
    uint32_t m_nStaticFlags = 0;
    std::vector<uint8_t> m_abStaticData;
    bool m_bConstants = false;
    std::vector<float> m_afConstants; // 6 per animated node
    std::vector<float> m_afSpheres;   // 4 per frame
    int32_t m_nChunkCount = 7;
    int32_t m_nByteSizeError = 0;     // added to the declared byte size (bad-input tests)
    uint32_t m_nPadding = 0;          // zero bytes after the chunks, counted in the byte size
};

struct SCustomKey
{
    float m_fTime = 0.0f;
    std::vector<uint8_t> m_abPayload;
};

struct SStoreDesc
{
    std::vector<SAnimDesc> m_aAnims;
    // Custom keys per animation; without any, the file ends with the end pair
    // (or with nothing at all when m_bEndPair is off).
    std::vector<std::vector<SCustomKey>> m_aKeys;
    // Key blocks as written, one per animation (used instead of m_aKeys when set).
    std::vector<std::vector<uint8_t>> m_aRawKeyBlocks;
    bool m_bEndPair = true;
};

// Appends a node's keys (frames of rotation, position and scale as the flags
// ask: packed rotations with the packed bit, no position or scale keys for
// the constant bits) and its flag word with the offset.
void AddTrack(SAnimDesc& p_rAnim, uint32_t p_nFlags, const std::vector<SQuaternion>& p_aRotations,
              const std::vector<Vec3>& p_aPositions, const std::vector<Vec3>& p_aScales);
// Appends a static node's record as the static flags ask.
void AddStaticRecord(SAnimDesc& p_rAnim, const SQuaternion& p_rRotation, const Vec3& p_rPosition,
                     const Vec3& p_rScale);
std::vector<uint8_t> KeyBlock(const std::vector<SCustomKey>& p_aKeys);

std::vector<uint8_t> WriteAnimStoreFile(const SStoreDesc& p_rStore);
// The description of a read store (one header entry per animation; key blocks raw).
SStoreDesc DescribeAnimStore(const SarvelEngine::SarvelAnimStore& p_rStore);
bool SaveBytes(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes);

SQuaternion AxisAngle(float p_fX, float p_fY, float p_fZ, float p_fRadians);

// The wave fixture: one 1-second animation at 30 fps (31 frames, last
// interval 1/30) of nodes "root" (position keys at (0, 1, 0), packed
// rotation keys), "arm" (constant position (1, 0, 0), packed rotation keys
// turning about z from 0 to 90 degrees at 0.5 s and back) and the static
// "hand" (position (1, 0, 0)); 31 bounding spheres and, when asked, one
// custom key at 0.5 s with the payload "wave".
SStoreDesc WaveStore(bool p_bCustomKey);
float WaveArmAngle(float p_fTime); // the arm's key angle (radians) at a frame time

} // namespace AnimTest
