// Writer of compiled script images: the assembler and the tests build their
// "CODE" files through it. Layout written: header, block table, code,
// variables, volumes, strings, collisions, version word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZunScript {

class CScriptImageBuilder {
public:
    uint32_t AddVariable(int32_t p_nInitialValue);
    uint32_t AddVolume();
    uint32_t AddCollision();
    uint32_t AddString(const std::string& p_rText);  // stored non-empty: "" becomes " "
    void AddVariableWatcher(uint32_t p_nVariable, uint32_t p_nBlock);
    void AddVolumeWatcher(uint32_t p_nVolume, uint32_t p_nBlock);
    void AddCollisionWatcher(uint32_t p_nCollision, uint32_t p_nBlock);

    // A new block starting at the current end of the code.
    uint32_t BeginBlock();
    // Offset of the next word emitted.
    uint32_t GetCodeSize() const { return static_cast<uint32_t>(m_aCode.size()); }
    uint32_t Emit(uint32_t p_nWord);
    uint32_t Emit(uint32_t p_nOpcode, uint32_t p_nA) { const uint32_t n = Emit(p_nOpcode); Emit(p_nA); return n; }
    uint32_t Emit(uint32_t p_nOpcode, uint32_t p_nA, uint32_t p_nB) { const uint32_t n = Emit(p_nOpcode, p_nA); Emit(p_nB); return n; }
    uint32_t Emit(uint32_t p_nOpcode, uint32_t p_nA, uint32_t p_nB, uint32_t p_nC) { const uint32_t n = Emit(p_nOpcode, p_nA, p_nB); Emit(p_nC); return n; }
    void Patch(uint32_t p_nOffset, uint32_t p_nWord) { m_aCode.at(p_nOffset) = p_nWord; }

    uint32_t GetBlockCount() const { return static_cast<uint32_t>(m_aBlockStart.size()); }
    uint32_t GetVariableCount() const { return static_cast<uint32_t>(m_aVariables.size()); }
    uint32_t GetVolumeCount() const { return static_cast<uint32_t>(m_aVolumes.size()); }
    uint32_t GetCollisionCount() const { return static_cast<uint32_t>(m_aCollisions.size()); }
    uint32_t GetStringCount() const { return static_cast<uint32_t>(m_aStrings.size()); }

    // The image as words and as little-endian bytes.
    std::vector<uint32_t> BuildWords(uint32_t p_nVersion = 6) const;
    std::vector<uint8_t> Build(uint32_t p_nVersion = 6) const;

private:
    struct SObject {
        int32_t m_nInit = 0;
        std::vector<uint32_t> m_aWatchers;
    };
    std::vector<uint32_t> m_aCode;
    std::vector<uint32_t> m_aBlockStart;
    std::vector<SObject> m_aVariables;
    std::vector<SObject> m_aVolumes;
    std::vector<SObject> m_aCollisions;
    std::vector<std::string> m_aStrings;
};

// Little-endian bytes of a word vector.
std::vector<uint8_t> WordsToBytes(const std::vector<uint32_t>& p_rWords);

}  // namespace ZunScript
