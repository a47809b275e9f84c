#pragma once

// Animation store files: several skeletal animations in one file, each a run
// of chunks (node names, timing, track flags, key data, static data, constant
// positions and scales, bounding spheres), followed by the end pair or a
// custom-key section. A store matches its tracks to a skeleton by node name
// id, samples bone poses at a time in seconds and hands its custom keys to
// the current key receiver.
//
// File layout (little-endian, 32-bit words unless said otherwise):
//   animation count N; per animation its byte size, then the chunks
//   "MANB" node count, per node a length and that many bytes (NUL-terminated)
//   "HINA" frame rate, entry count, per entry frame count, last interval, duration
//   "MINA" one track flag word per animated node (size / 4 of them)
//   "SYEK" key data
//   "YKTS" static flags (outside the size), then the static data
//   "YKFD" (optional) per animated node a constant position and scale
//   "YKSB" per frame a bounding sphere (centre, radius)
//   then 0x01234567 0x89ABCDEF, or the custom-key section: area size in 2-byte
//   units, per animation an unused word, a block size and the key block
//   (key count, per key time, payload offset and size as 16-bit values).
// The size fields of "MANB", "HINA" and "YKFD" are not used.
//
// Every count, offset and size is checked against what was read: a record
// whose tracks, static records or tables do not fit its blocks is refused
// (it stays in the store, empty, so that later ids keep their places) and a
// bad key block is dropped, each with a report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/engine/matrix.h"

namespace SarvelEngine
{

constexpr uint32_t MakeAnimTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Tags as the file's bytes spell them (compared as little-endian words).
constexpr uint32_t e_AnimTag_Names = MakeAnimTag('M', 'A', 'N', 'B');
constexpr uint32_t e_AnimTag_Header = MakeAnimTag('H', 'I', 'N', 'A');
constexpr uint32_t e_AnimTag_Tracks = MakeAnimTag('M', 'I', 'N', 'A');
constexpr uint32_t e_AnimTag_Keys = MakeAnimTag('S', 'Y', 'E', 'K');
constexpr uint32_t e_AnimTag_Static = MakeAnimTag('Y', 'K', 'T', 'S');
constexpr uint32_t e_AnimTag_Constants = MakeAnimTag('Y', 'K', 'F', 'D');
constexpr uint32_t e_AnimTag_Spheres = MakeAnimTag('Y', 'K', 'S', 'B');

constexpr uint32_t kAnimEndPairFirst = 0x01234567u;
constexpr uint32_t kAnimEndPairSecond = 0x89ABCDEFu;

// Track flag bits (bits 8-31 of an animated node's word: its key offset).
constexpr uint32_t e_AnimTrack_Position = 0x1;
constexpr uint32_t e_AnimTrack_Rotation = 0x2;
constexpr uint32_t e_AnimTrack_Scale = 0x4;
constexpr uint32_t e_AnimTrack_Packed = 0x8;
constexpr uint32_t e_AnimTrack_ConstantPosition = 0x10;
constexpr uint32_t e_AnimTrack_ConstantScale = 0x20;

// Skeletons and animations of more nodes are refused.
constexpr int32_t kAnimMaxNodes = 512;
constexpr size_t kAnimMaxFileSize = 256u * 1024 * 1024;
// Animations in one store; a file announcing more is refused.
constexpr uint32_t kAnimMaxAnimations = 4096;
constexpr size_t kAnimMaxNameLength = 1024;
constexpr float kAnimKeySectionEnd = 10000.0f;

// One bone's pose: position, rotation quaternion, scale.
struct SBonePose
{
    float m_afPosition[3];
    SQuaternion m_Rotation;
    float m_afScale[3];
};
void SetIdentityPose(SBonePose* p_pPose);

struct SAnimNode
{
    std::string m_sName;
    int32_t m_nNameId = -1;
};

struct SAnimRecord
{
    bool m_bRefused = false;
    std::vector<SAnimNode> m_aNodes;
    float m_fFrameRate = 0.0f;
    float m_fLastInterval = 0.0f;
    float m_fDuration = 0.0f;
    int32_t m_nFrameCount = 0;
    int32_t m_nAnimatedCount = 0;
    std::vector<uint32_t> m_anTrackFlags;
    std::vector<uint8_t> m_abKeyData;
    uint32_t m_nStaticFlags = 0;
    uint32_t m_nStaticStride = 0;
    uint32_t m_nStaticPositionOffset = 0;
    uint32_t m_nStaticScaleOffset = 0;
    std::vector<uint8_t> m_abStaticData;
    bool m_bHasStatic = false;
    std::vector<float> m_afSpheres;   // 4 per frame; empty without "YKSB"
    std::vector<float> m_afConstants; // 6 per animated node; empty without "YKFD"
    bool m_bHasConstants = false;
    bool m_bHasSpheres = false;
};

// A custom key as the receiver gets it.
struct SAnimCustomKey
{
    int32_t m_nAnimation = 0; // index within its store
    float m_fTime = 0.0f;
    uint32_t m_nPayloadSize = 0;
    const uint8_t* m_pPayload = nullptr;
};

// Typed keys: a payload whose first word is a key type (0 to 65534) holds
// that type and, after it, the type's record of 32-bit fields; any other
// payload (a text, fewer than four bytes) is an untyped key. Records of the
// known types (fields 'i' int32, 'f' float, in order):
//   0 chance sound  iffff  sound, volume, chance low, chance high, pitch
//   1 random sound  iiff   first sound, last sound, volume, pitch
//   2 action        iii    action, a, b
//   6 kind sound    iiiff  level type number, first, last, volume, pitch
//   7 2D sound      iifff  first, last, volume, pitch, pan
// Other types carry any whole number of words.
constexpr uint16_t kAnimKeyUntyped = 0xFFFF;
enum EAnimKeyType : int32_t
{
    e_AnimKey_ChanceSound = 0,
    e_AnimKey_RandomSound = 1,
    e_AnimKey_Action = 2,
    e_AnimKey_KindSound = 6,
    e_AnimKey_Sound2D = 7,
};
// The record layout of a known type; null for the others.
const char* GetAnimKeyLayout(int32_t p_nType);

struct SAnimTypedKey
{
    uint16_t m_nType = kAnimKeyUntyped;
    const uint8_t* m_pRecord = nullptr;
    uint32_t m_nRecordSize = 0;
};
enum class EAnimKeyDecode
{
    e_Typed,
    e_Untyped, // handed on whole, typed kAnimKeyUntyped
    e_Damaged, // a type word with a record that does not fit it
};
// Splits a payload into its type and record, checking each field of a known
// type (its count, and every float finite).
EAnimKeyDecode DecodeAnimKey(const uint8_t* p_pPayload, uint32_t p_nSize, SAnimTypedKey* p_pOut);

// Receives the custom keys the player fires.
class IAnimKeyReceiver
{
  public:
    virtual ~IAnimKeyReceiver() = default;
    virtual void OnAnimCustomKey(const SAnimCustomKey& p_rKey, int32_t p_nLayer) = 0;
};

// The receiver FireCustomKeys hands keys to; the player sets it around each call.
IAnimKeyReceiver* GetAnimKeyReceiver();
void SetAnimKeyReceiver(IAnimKeyReceiver* p_pReceiver);

class SarvelAnimStore
{
  public:
    int32_t GetAnimCount() const { return int32_t(m_aAnims.size()); }
    // Record n, or the first record when n is out of range (null when empty).
    const SAnimRecord* GetAnim(int32_t p_nIndex) const;
    // The key block of an animation (null when it has none).
    const std::vector<uint8_t>* GetKeyBlock(int32_t p_nIndex) const;
    float GetDuration(int32_t p_nIndex) const;
    void Clear();

    std::vector<SAnimRecord> m_aAnims;
    // One per animation when the file has a custom-key section; an empty
    // block means none (or one that was refused).
    std::vector<std::vector<uint8_t>> m_aKeyBlocks;
    uint32_t m_nKeyAreaSize = 0; // bytes
    bool m_bHasKeys = false;
    // Problems found while reading (each was reported).
    int32_t m_nErrorCount = 0;
};

// Reads the store from a whole file held in memory; the path names it in the
// reports. Returns false when nothing could be read.
bool ReadAnimStore(SarvelAnimStore* p_pStore, const uint8_t* p_pData, size_t p_nSize, const char* p_szPath);
// Reads the file under the data root; "Cannot Open Animation file %s\n" on
// stderr and an empty store when it can't be opened.
bool LoadAnimStore(SarvelAnimStore* p_pStore, const char* p_szPath);

class CSarvelAnimationTools
{
  public:
    // Reads one animation's chunks from the bytes; returns the bytes used.
    static size_t CoreLoad(const uint8_t* p_pData, size_t p_nSize, SAnimRecord* p_pRecord);
    // Checks every track, static record and table of a read record against
    // its blocks. False with the reason.
    static bool Validate(const SAnimRecord& p_rRecord, const char** p_pszWhy);
};

int32_t FindTrackByNameId(const SAnimRecord* p_pRecord, int32_t p_nNameId);

// A skeleton as sampling sees it: per node its name id, bind pose (may be
// null) and parent, parents before children.
struct SAnimSkeleton
{
    int32_t m_nNodeCount = 0;
    const int32_t* m_pnNameIds = nullptr;
    const int32_t* m_pnParents = nullptr;
    const SBonePose* m_pBindPoses = nullptr;
};

// Times this close to an animation's duration show its last key (a held end).
constexpr float kAnimHeldEndMargin = 0.0011f;
// A last interval shorter than this is not interpolated.
constexpr float kAnimShortestLastInterval = 0.0016f;
// Frame pair and fraction of a time (keys clamped to the frame range).
void GetAnimFramePosition(const SAnimRecord& p_rRecord, float p_fTime, int32_t* p_pKey, int32_t* p_pNext,
                          float* p_pFraction);
// The pose of track j at a time (identity parts where the track has none).
void SampleAnimTrack(const SAnimRecord& p_rRecord, int32_t p_nTrack, float p_fTime, SBonePose* p_pOut);
// Fills the masked nodes (every node for a null mask): nodes the animation
// doesn't name take the bind pose (identity without one).
void SampleAnimationSkeleton(SBonePose* p_pPose, const SAnimRecord* p_pRecord, float p_fTime,
                             const SAnimSkeleton& p_rSkeleton, const uint8_t* p_pMask);
// The same against a polygonal model's hierarchy and bind pose.
void SampleAnimation(SBonePose* p_pPose, const SAnimRecord* p_pRecord, float p_fTime, int32_t p_nModel,
                     const uint8_t* p_pMask);
void SampleAnimationAllNodes(SBonePose* p_pPose, const SAnimRecord* p_pRecord, int32_t p_nModel, float p_fTime);
// Bounding sphere at a time; false when the animation has none.
bool SampleAnimSphere(const SAnimRecord& p_rRecord, float p_fTime, float p_afCentre[3], float* p_pRadius);

// Hands the keys of an animation with from <= time < to to the current receiver.
int32_t FireCustomKeys(const SarvelAnimStore* p_pStore, float p_fFrom, float p_fTo, int32_t p_nAnimation,
                       int32_t p_nLayer);

// Packed rotation key (two words) and back; w is taken non-negative.
SQuaternion UnpackAnimRotation(uint32_t p_nA, uint32_t p_nB);
void PackAnimRotation(const SQuaternion& p_rQ, uint32_t* p_pA, uint32_t* p_pB);

// The slerp every pose blend uses.
SQuaternion AnimSlerp(const SQuaternion& p_rA, const SQuaternion& p_rB, float p_fWeight);
void BlendBonePose(SBonePose* p_pOut, const SBonePose& p_rA, const SBonePose& p_rB, float p_fWeight);

} // namespace SarvelEngine
