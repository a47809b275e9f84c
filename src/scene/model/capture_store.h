// Motion-capture animations seen as a grid of cells (animation row x bone
// column) at a fixed frame rate, their 8-byte rotation key, the custom keys,
// the frame choice of animated material sequences, and the animation
// composer pool and handle table the engine reserves at start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/model/node_tracks.h"

struct SCaptureAnimation
{
    int32_t m_nFrameCount = 0;
    float m_fLastInterval = 0.0f; // seconds
    float m_fDuration = 0.0f;     // seconds
};

struct SCaptureCustomKey
{
    float m_fTime = 0.0f;
    uint16_t m_nValue = 0;
    std::vector<uint8_t> m_abData;
};

struct SCaptureStore
{
    float m_fFramesPerSecond = 30.0f;
    int32_t m_nColumnCount = 0;
    std::vector<SCaptureAnimation> m_aAnimations;
    // Bit 0 positions, bit 1 rotations, bits 8-31 byte offset into the data block.
    std::vector<uint32_t> m_anCells;
    std::vector<uint8_t> m_abData;
    std::vector<std::vector<SCaptureCustomKey>> m_aCustomKeys; // one list per animation

    // Checks every cell's data against the block. False with the reason.
    bool Check(const char** p_pszWhy) const;
};

// 8-byte key from a quaternion (x, y, z in 21-bit steps of 2^-19) and back.
void PackCaptureRotation(uint32_t p_anOut[2], const SQuaternion& p_rQ);
SQuaternion UnpackCaptureRotation(const uint32_t p_anKey[2]);

// 0, or -1 when the cell has no positions (rotations) or lies outside the store.
int32_t SampleCapturePosition(const SCaptureStore& p_rStore, int32_t p_nRow, float p_fTime, int32_t p_nColumn,
                              SVector3* p_pOut);
int32_t SampleCaptureRotation(const SCaptureStore& p_rStore, int32_t p_nRow, float p_fTime, int32_t p_nColumn,
                              SQuaternion* p_pOut);

// Receives the custom keys of motion-capture animations.
class CVantorMocapCustomKeyPlayer
{
  public:
    virtual ~CVantorMocapCustomKeyPlayer() = default;
    virtual void OnAnimCustomKey(float p_fTime, uint16_t p_nValue, const uint8_t* p_pData, size_t p_nSize) = 0;
};
int32_t PlayCustomKeys(CVantorMocapCustomKeyPlayer* p_pPlayer, const SCaptureStore* p_pStore, int32_t p_nAnimation,
                       float p_fFrom, float p_fTo);

// The node samplers' source while a capture animation is evaluated.
class CCaptureStoreSampler final : public CCaptureSampler
{
  public:
    CCaptureStoreSampler(const SCaptureStore& p_rStore, int32_t p_nRow) : m_rStore(p_rStore), m_nRow(p_nRow) {}
    int32_t SamplePosition(int32_t p_nColumn, float p_fTime, SVector3* p_pOut) const override
    {
        return SampleCapturePosition(m_rStore, m_nRow, p_fTime, p_nColumn, p_pOut);
    }
    int32_t SampleRotation(int32_t p_nColumn, float p_fTime, SQuaternion* p_pOut) const override
    {
        return SampleCaptureRotation(m_rStore, m_nRow, p_fTime, p_nColumn, p_pOut);
    }

  private:
    const SCaptureStore& m_rStore;
    int32_t m_nRow;
};

// Material sequences: the frame of an animated material for a play mode.
struct SMaterialSequence
{
    int32_t m_nMaterial = -1;
    int32_t m_nMode = 0;
    float m_fStart = 0.0f; // game time; in mode 7 the frame index
    float m_fDuration = 1.0f;
};
// The frame (0 .. F - 1) drawn for a sequence at game time now; the caller
// adds it to the sequence's first material.
int32_t SelectSequenceFrame(const SMaterialSequence& p_rSeq, int32_t p_nFrameCount, float p_fNow);

// Composer pool and animation-handle table.
constexpr int32_t kDefaultAnimationComposers = 500;
constexpr int32_t kDefaultComposerPoolBytes = 2000000;
constexpr int32_t kAnimationHandleCapacity = 4093;
constexpr int32_t kAnimationHandleBuckets = 256;

bool InitComposersAndHandles(int32_t p_nCount, int32_t p_nBytes);
bool InitComposers(int32_t p_nCount, int32_t p_nBytes);
void ReleaseComposers();
void CompactComposers();
void CreateHandleTable();
void ReleaseHandleTables();
// The names the engine's module hooks use.
inline bool InitAnimationComposers(int32_t p_nCount, int32_t p_nBytes)
{
    return InitComposersAndHandles(p_nCount, p_nBytes);
}
inline void CompactAnimationComposers() { CompactComposers(); }

// A composer of n elements: three buffers of 12n, 16n and 12n bytes. -1 when
// the index table or the pool is full (reported).
int32_t CreateComposer(int32_t p_nElements);
void ReleaseComposer(int32_t p_nComposer);
// The three buffers of a live composer (null for a dead or bad one).
uint8_t* GetComposerBuffer(int32_t p_nComposer, int32_t p_nBuffer);

struct SComposerUsage
{
    int32_t m_nPoolBytes = 0;
    int32_t m_nBytesInUse = 0;
    int32_t m_nPeak = 0;
    int32_t m_nCount = 0;
    int32_t m_nCapacity = 0;
    bool m_bHandleTable = false;
};
SComposerUsage GetComposerUsage();
// Installs the composer operations in the engine's game hooks (the other hooks are kept).
void InstallAnimationComposerHooks();
