// A compiled level script ("CODE"): little-endian 32-bit words, a header of
// table positions, and the compiler version in the last word. The image is
// verified once when it is taken in; afterwards the machine trusts it.
// The image's reserved words are left alone: the loader keeps side tables of
// word or byte offsets instead of writing 32-bit addresses into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZunScript {

constexpr uint32_t k_nCompilerVersion = 6;
constexpr uint32_t k_nHeaderWords = 12;
constexpr uint32_t k_nVolumeRecordWords = 4;     // 16 bytes
constexpr uint32_t k_nCollisionRecordWords = 3;  // 12 bytes

enum EScriptHeaderWord : uint32_t {
    e_Header_BlockCount = 2,
    e_Header_BlockTable = 3,
    e_Header_VariableCount = 4,
    e_Header_VariableTable = 5,
    e_Header_VolumeCount = 6,
    e_Header_VolumeTable = 7,
    e_Header_StringCount = 8,
    e_Header_StringTable = 9,
    e_Header_CollisionCount = 10,
    e_Header_CollisionTable = 11
};

struct SScriptVolumeRecord {
    uint16_t m_nCount;
    uint16_t m_nFlags;
    uint32_t m_nStamp;
    uint32_t m_nWakeList;  // word index of the wake list in the image
};

struct SScriptCollisionRecord {
    uint16_t m_nCount;
    uint16_t m_nFlags;
    uint32_t m_nWakeList;
};

class CScriptImage {
public:
    // Takes the bytes of a whole image, verifies it and builds the side
    // tables. On failure the image stays empty and p_pError says why.
    bool Parse(const uint8_t* p_pData, size_t p_nSize, std::string* p_pError);
    void Clear();
    bool IsEmpty() const { return m_aWords.empty(); }

    uint32_t GetBlockCount() const { return static_cast<uint32_t>(m_aBlockStart.size()); }
    uint32_t GetVariableCount() const { return static_cast<uint32_t>(m_aVariableInit.size()); }
    uint32_t GetVolumeCount() const { return static_cast<uint32_t>(m_aVolumes.size()); }
    uint32_t GetCollisionCount() const { return static_cast<uint32_t>(m_aCollisions.size()); }
    uint32_t GetStringCount() const { return static_cast<uint32_t>(m_aStringOffset.size()); }

    // Code area: word offsets from its start.
    uint32_t GetCodeSize() const { return m_nCodeSize; }
    uint32_t* GetCode() { return m_aWords.data() + m_nCodeStart; }
    const uint32_t* GetCode() const { return m_aWords.data() + m_nCodeStart; }
    uint32_t GetBlockStart(uint32_t p_nBlock) const { return m_aBlockStart[p_nBlock]; }
    bool IsInstructionStart(uint32_t p_nOffset) const {
        return p_nOffset < m_nCodeSize && m_aInstructionStart[p_nOffset] != 0;
    }

    int32_t GetVariableInit(uint32_t p_nVariable) const { return m_aVariableInit[p_nVariable]; }
    // A wake list: count then block indices.
    const uint32_t* GetVariableWakeList(uint32_t p_nVariable) const {
        return m_aWords.data() + m_aVariableWakeList[p_nVariable];
    }
    const SScriptVolumeRecord& GetVolumeRecord(uint32_t p_nVolume) const { return m_aVolumes[p_nVolume]; }
    const SScriptCollisionRecord& GetCollisionRecord(uint32_t p_nCollision) const {
        return m_aCollisions[p_nCollision];
    }
    const uint32_t* GetWakeList(uint32_t p_nWordIndex) const { return m_aWords.data() + p_nWordIndex; }
    // String s of the string table, NUL-terminated inside the image.
    const char* GetString(uint32_t p_nString) const;

    const std::vector<uint32_t>& GetWords() const { return m_aWords; }

    // After a failed Parse: the code offset of the instruction the error is
    // about, when it is about one (else k_nNoOffset).
    static constexpr uint32_t k_nNoOffset = 0xFFFFFFFF;
    uint32_t GetErrorOffset() const { return m_nErrorOffset; }

private:
    bool Fail(std::string* p_pError, const std::string& p_rText);
    bool CheckWakeLists(uint32_t p_nCount, uint32_t p_nTable, uint32_t p_nRecordWords,
                        std::vector<uint32_t>& p_rLists, const char* p_pszWhat, std::string* p_pError);
    bool CheckCode(std::string* p_pError);
    bool CheckPaths(std::string* p_pError);

    std::vector<uint32_t> m_aWords;
    uint32_t m_nCodeStart = 0;
    uint32_t m_nCodeSize = 0;
    std::vector<uint32_t> m_aBlockStart;
    std::vector<uint8_t> m_aInstructionStart;
    std::vector<int32_t> m_aVariableInit;
    std::vector<uint32_t> m_aVariableWakeList;
    std::vector<SScriptVolumeRecord> m_aVolumes;
    std::vector<SScriptCollisionRecord> m_aCollisions;
    std::vector<uint32_t> m_aStringOffset;  // byte offsets in the image
    uint32_t m_nErrorOffset = k_nNoOffset;
};

// The level file's path cut after its last '\' or '/', with "CODE" appended.
std::string MakeScriptPath(const std::string& p_rLevelPath);

}  // namespace ZunScript
