// The level's texture bundle (".dds.mcc") and the input replay file: readers
// that check every count and size against the bytes they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bundle: u32 unused, u32 entry count n, n entries of a 1024-byte
// zero-terminated path and a u32 data size, then the data in entry order.
constexpr size_t kBundleHeaderSize = 8;
constexpr size_t kBundlePathSize = 1024;
constexpr size_t kBundleEntrySize = kBundlePathSize + 4;

struct SBundleTexture
{
    std::string m_sName; // the entry's file name (the path after its last separator)
    size_t m_nOffset = 0; // of its data in the bundle
    uint32_t m_nSize = 0;
};

// Reads the entry table and places each entry's data. A table past the end
// of the bytes, or an entry whose data passes the end, is a damaged bundle:
// false with the reason, keeping the entries before the fault. A path field
// without a terminator is cut at 1023 bytes.
bool ReadTextureBundle(const uint8_t* p_pData, size_t p_nSize, std::vector<SBundleTexture>& p_rOut,
                       std::string& p_rWhy);

// Replay: a u32 record count, then that many 16-byte records. At most
// 51,200 records are held.
constexpr uint32_t kReplayMaxRecords = 51200;
constexpr size_t kReplayRecordSize = 16;

// Reads the records into p_rRecords (count x 16 bytes). A count above the
// limit or past the bytes is a damaged file: false with the reason, and the
// records that are whole in the file (at most the limit) are kept.
bool ReadReplayFile(const uint8_t* p_pData, size_t p_nSize, std::vector<uint8_t>& p_rRecords, uint32_t& p_rCount,
                    std::string& p_rWhy);
// The file's bytes for count records (the count is capped at the limit).
std::vector<uint8_t> MakeReplayFile(const uint8_t* p_pRecords, uint32_t p_nCount);

// One input record (16 bytes, little-endian): u32 the input update it
// belongs to (counted from 0 at the level's start), u8 its kind, u8 0, u16 the
// key index (key_index.h) or the mouse button index (0 left, 1 right, 2
// middle, 3 and 4 the side buttons), i32 and i32 the mouse movement (kind 5
// only, 0 otherwise).
enum EReplayInputKind : uint8_t
{
    e_ReplayKeyDown = 1,
    e_ReplayKeyUp = 2,
    e_ReplayButtonDown = 3,
    e_ReplayButtonUp = 4,
    e_ReplayMouseMove = 5,
};
constexpr int32_t kReplayMaxMouseMove = 4096; // pixels one update moves at most

struct SReplayInput
{
    uint32_t m_nFrame = 0;
    uint8_t m_nKind = 0;
    uint16_t m_nCode = 0;
    int32_t m_nDeltaX = 0;
    int32_t m_nDeltaY = 0;
};

void EncodeReplayInput(const SReplayInput& p_rInput, uint8_t* p_pRecord);
// False for a record the input layer cannot play: an unknown kind, a key or
// button index out of range, a movement beyond the limit or on another kind.
bool DecodeReplayInput(const uint8_t* p_pRecord, SReplayInput& p_rOut);
