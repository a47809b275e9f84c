/*
 * Collects blocks, code, objects and strings in memory and writes them out as one script image in
 * the form CScriptImage::Parse reads. The Add methods and BeginBlock return the index that later
 * calls and emitted operands refer to. BuildWords lays out the sections in turn and notes the
 * position of each in the header as it gets there. Building does not change the collected data, so
 * it can be repeated.
 */
#include "script/script_image_builder.h"

#include "script/script_image.h"

namespace ZunScript {

uint32_t CScriptImageBuilder::AddVariable(int32_t p_nInitialValue) {
    m_aVariables.push_back({p_nInitialValue, {}});
    return GetVariableCount() - 1;
}

uint32_t CScriptImageBuilder::AddVolume() {
    m_aVolumes.push_back({});
    return GetVolumeCount() - 1;
}

uint32_t CScriptImageBuilder::AddCollision() {
    m_aCollisions.push_back({});
    return GetCollisionCount() - 1;
}

uint32_t CScriptImageBuilder::AddString(const std::string& p_rText) {
    // The loader finds a string at the first non-NUL byte: it cannot be empty
    // and cannot hold a NUL.
    std::string sText = p_rText.substr(0, p_rText.find('\0'));
    // A text of "ab", NUL, "cd" is stored as "ab"; one that begins with NUL becomes a single
    // space.
    m_aStrings.push_back(sText.empty() ? std::string(" ") : sText);
    return GetStringCount() - 1;
}

void CScriptImageBuilder::AddVariableWatcher(uint32_t p_nVariable, uint32_t p_nBlock) {
    // at throws std::out_of_range for an unknown variable. The block number is not checked, so a
    // watcher may be added before its block is begun; Parse refuses an index that no block has.
    m_aVariables.at(p_nVariable).m_aWatchers.push_back(p_nBlock);
}

void CScriptImageBuilder::AddVolumeWatcher(uint32_t p_nVolume, uint32_t p_nBlock) {
    m_aVolumes.at(p_nVolume).m_aWatchers.push_back(p_nBlock);
}

void CScriptImageBuilder::AddCollisionWatcher(uint32_t p_nCollision, uint32_t p_nBlock) {
    m_aCollisions.at(p_nCollision).m_aWatchers.push_back(p_nBlock);
}

uint32_t CScriptImageBuilder::BeginBlock() {
    // Two calls with no Emit between them give two blocks the same start, which CheckCode refuses.
    m_aBlockStart.push_back(GetCodeSize());
    return GetBlockCount() - 1;
}

uint32_t CScriptImageBuilder::Emit(uint32_t p_nWord) {
    m_aCode.push_back(p_nWord);
    return GetCodeSize() - 1;
}

std::vector<uint32_t> CScriptImageBuilder::BuildWords(uint32_t p_nVersion) const {
    std::vector<uint32_t> w(k_nHeaderWords, 0);
    auto appendLists = [&w](const std::vector<SObject>& p_rObjects) {
        for (const SObject& o : p_rObjects) {
            w.push_back(static_cast<uint32_t>(o.m_aWatchers.size()));
            w.insert(w.end(), o.m_aWatchers.begin(), o.m_aWatchers.end());
        }
    };
    w[e_Header_BlockCount] = GetBlockCount();
    w[e_Header_BlockTable] = static_cast<uint32_t>(w.size());
    w.insert(w.end(), m_aBlockStart.begin(), m_aBlockStart.end());
    w.insert(w.end(), m_aCode.begin(), m_aCode.end());

    w[e_Header_VariableCount] = GetVariableCount();
    // Taken just before the records go in. A table without records takes up no words, so the first
    // table that has some begins exactly where the code ends.
    w[e_Header_VariableTable] = static_cast<uint32_t>(w.size());
    for (const SObject& v : m_aVariables) {
        w.push_back(static_cast<uint32_t>(v.m_nInit));
        w.push_back(0);
    }
    appendLists(m_aVariables);

    w[e_Header_VolumeCount] = GetVolumeCount();
    w[e_Header_VolumeTable] = static_cast<uint32_t>(w.size());
    w.insert(w.end(), size_t(GetVolumeCount()) * k_nVolumeRecordWords, 0);
    appendLists(m_aVolumes);

    w[e_Header_StringCount] = GetStringCount();
    w[e_Header_StringTable] = static_cast<uint32_t>(w.size());
    // These words stay zero; the loader steps over them without reading them.
    w.insert(w.end(), GetStringCount(), 0);
    for (const std::string& s : m_aStrings) {
        // NUL-terminated, padded with NULs to a whole word.
        const size_t nWords = s.size() / 4 + 1;
        // Dividing by 4 and adding 1 leaves room for at least one NUL: 3 bytes take 1 word, 4
        // bytes take 2.
        std::vector<uint8_t> aBytes(nWords * 4, 0);
        std::copy(s.begin(), s.end(), aBytes.begin());
        for (size_t i = 0; i < nWords; ++i) {
            w.push_back(uint32_t(aBytes[4 * i]) | uint32_t(aBytes[4 * i + 1]) << 8 |
                        uint32_t(aBytes[4 * i + 2]) << 16 | uint32_t(aBytes[4 * i + 3]) << 24);
        }
    }

    w[e_Header_CollisionCount] = GetCollisionCount();
    w[e_Header_CollisionTable] = static_cast<uint32_t>(w.size());
    w.insert(w.end(), size_t(GetCollisionCount()) * k_nCollisionRecordWords, 0);
    appendLists(m_aCollisions);

    w.push_back(p_nVersion);
    return w;
}

std::vector<uint8_t> CScriptImageBuilder::Build(uint32_t p_nVersion) const {
    return WordsToBytes(BuildWords(p_nVersion));
}

std::vector<uint8_t> WordsToBytes(const std::vector<uint32_t>& p_rWords) {
    std::vector<uint8_t> aBytes;
    aBytes.reserve(p_rWords.size() * 4);
    for (uint32_t v : p_rWords) {
        // The low byte goes first: 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i) aBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return aBytes;
}

}  // namespace ZunScript
