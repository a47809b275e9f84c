// Node tracks of polygonal models: per animation a position track, a rotation
// track of packed three-word keys and an event table, all in one key data
// block per node. Sampling, the packed key, quaternion slerp, key events and
// the load-time propagation of the node property words.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

// Largest time a packed rotation key holds (18 bits).
constexpr uint32_t kPackedKeyMaxTime = 262143u;
// Words of a position key (time, x, y, z) and of a packed rotation key.
constexpr int32_t kPositionKeyWords = 4;
constexpr int32_t kRotationKeyWords = 3;
// Event kinds and their sizes in words.
constexpr uint32_t kEventAttachment = 3;
constexpr uint32_t kEventAnimKey = 4;
constexpr uint32_t kEventOther = 5;
constexpr int32_t kEventAttachmentWords = 15;
constexpr int32_t kEventAnimKeyWords = 9;
constexpr int32_t kEventOtherWords = 6;
// Node flag: guard position interpolation across cuts.
constexpr uint32_t kNodeFlagCutGuard = 0x800u;

struct STrackRange
{
    uint32_t m_nOffset = 0; // words into the key data block
    uint32_t m_nCount = 0;  // keys (events: records)
};

// The key data block and the three index arrays of a node; shared when a
// node borrows another model's tracks.
struct SNodeTracks
{
    std::vector<uint32_t> m_anKeyData;
    std::vector<STrackRange> m_aPosition; // one per animation, or empty: no position track
    std::vector<STrackRange> m_aRotation;
    std::vector<STrackRange> m_aEvents;
};

// Animation key handed to OnAnimKeys: animation id, time, seven words.
struct SAnimKey
{
    int32_t m_nAnimation = 0;
    float m_fTime = 0.0f;
    uint32_t m_anWords[7] = {0, 0, 0, 0, 0, 0, 0};
};

// The node fields the samplers use (the rest of the record is the store's).
struct STrackNode
{
    uint32_t m_nFlags = 0;
    uint32_t m_anOwnWords[4] = {0, 0, 0, 0};
    uint32_t m_anAccumulated[4] = {0, 0, 0, 0};
    int32_t m_nCaptureColumn = -1;
    std::shared_ptr<SNodeTracks> m_pTracks;
    bool m_bBorrowed = false;
    int32_t m_nFirstChild = -1;  // node number (1-based), -1 none
    int32_t m_nNextSibling = -1; // node number, -1 none

    void InitNode();
    void Release();
    void TakeTracks(const STrackNode& p_rSource);
};

struct SPackedRotationKey
{
    uint32_t m_anW[3];
};

void PackRotationKey(SPackedRotationKey* p_pOut, float p_fTime, float x, float y, float z, float w);
SQuaternion UnpackRotationKey(const SPackedRotationKey& p_rKey, uint32_t* p_pTime = nullptr);
uint32_t KeyTime(const SPackedRotationKey& p_rKey);
inline uint32_t KeyTime(const uint32_t* p_pnWords)
{
    return ((p_pnWords[0] & 0x3Fu) << 12) | ((p_pnWords[1] & 0x3Fu) << 6) | (p_pnWords[2] & 0x3Fu);
}

SQuaternion* QuaternionSlerp(SQuaternion* p_pOut, const SQuaternion& p_rA, const SQuaternion& p_rB, float p_fT);

// The capture sampler the pose evaluation switches the node samplers to while
// a motion-capture animation is evaluated (null: the node's own tracks).
class CCaptureSampler
{
  public:
    virtual ~CCaptureSampler() = default;
    virtual int32_t SamplePosition(int32_t p_nColumn, float p_fTime, SVector3* p_pOut) const = 0;
    virtual int32_t SampleRotation(int32_t p_nColumn, float p_fTime, SQuaternion* p_pOut) const = 0;
};
void SetCaptureSampler(const CCaptureSampler* p_pSampler);
const CCaptureSampler* GetCaptureSampler();

// 0, or -1 when the node has no such track or the animation's track is empty.
int32_t SamplePosition(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fTime, SVector3* p_pOut);
int32_t SampleRotation(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fTime, SQuaternion* p_pOut);
float GuardCutTime(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fTime);
int32_t SampleGuardedPosition(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fTime, SVector3* p_pOut);

// Kind-4 records of [from, to) (to -1: no bound) appended to out, at most
// p_nCapacity in out; returns the number appended.
int32_t CollectKeys(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fFrom, float p_fTo,
                    std::vector<SAnimKey>& p_rOut, size_t p_nCapacity);
int32_t CollectCrossedKeys(const STrackNode& p_rNode, int32_t p_nPrevious, float p_fPreviousTime,
                           int32_t p_nAnimation, float p_fTime, std::vector<SAnimKey>& p_rOut, bool p_bWrapped,
                           size_t p_nCapacity);
// The last kind-3 record at or before the time (15 words), or null.
const uint32_t* LastAttachment(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fTime);
inline bool HasAttachment(const STrackNode& p_rNode, int32_t p_nAnimation, float p_fTime)
{
    return LastAttachment(p_rNode, p_nAnimation, p_fTime) != nullptr;
}

// Checks a node's tables against its key data: every range inside the block,
// keys in time order, events of known kinds that fit. False with the reason.
bool CheckNodeTracks(const SNodeTracks& p_rTracks, int32_t p_nAnimationCount, const char** p_pszWhy);

// The load-time pass over the hierarchy (nodes numbered from 1 in the
// array's order; a bad link ends that branch): the masks of the first three
// columns (each node's own word or'ed with its parent's, inheriting 0) and
// the values of the fourth (a node's own word when 2 or more, else its
// parent's, inheriting 1), in one walk.
template <class TNode> void PropagateMasksAndValues(std::vector<TNode>& p_rNodes, int32_t p_nFirst);

namespace node_tracks_detail
{
// Each column is written from its own column of the parent only, and the
// walk does not depend on the words.
template <class TNode>
void PropagateMasksAndValues(std::vector<TNode>& p_rNodes, int32_t p_nFirst, const uint32_t (&p_anInherited)[4])
{
    int32_t nGuard = static_cast<int32_t>(p_rNodes.size());
    for (int32_t n = p_nFirst; n >= 1 && n <= static_cast<int32_t>(p_rNodes.size()) && nGuard-- > 0;)
    {
        TNode& r = p_rNodes[size_t(n - 1)];
        for (int c = 0; c < 3; ++c)
            r.m_anAccumulated[c] = r.m_anOwnWords[c] | p_anInherited[c];
        r.m_anAccumulated[3] = r.m_anOwnWords[3] < 2 ? p_anInherited[3] : r.m_anOwnWords[3];
        const uint32_t anHanded[4] = {r.m_anAccumulated[0], r.m_anAccumulated[1], r.m_anAccumulated[2],
                                      r.m_anAccumulated[3]};
        PropagateMasksAndValues(p_rNodes, r.m_nFirstChild, anHanded);
        n = r.m_nNextSibling;
    }
}
} // namespace node_tracks_detail

template <class TNode> void PropagateMasksAndValues(std::vector<TNode>& p_rNodes, int32_t p_nFirst)
{
    const uint32_t anInherited[4] = {0u, 0u, 0u, 1u};
    node_tracks_detail::PropagateMasksAndValues(p_rNodes, p_nFirst, anInherited);
}
