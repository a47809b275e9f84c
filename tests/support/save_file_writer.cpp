/*
 * Produces save data in older layouts, and records to put in them, for tests. The options and the
 * 0x140402 character file come from the current save code, given an older tag, while the 0x130715
 * file is laid out by hand at fixed offsets. MakeFilledRecord supplies repeatable input for the
 * two character writers.
 */
#include "support/save_file_writer.h"

#include <cstring>

namespace SaveFixtures
{
std::vector<uint8_t> WriteOptionsVersion(const Saves::SSaveOptions& p_Options, uint32_t p_nTag, size_t p_nSize)
{
    Saves::SSaveOptions sCopy = p_Options;
    sCopy.m_nTag = p_nTag;
    std::vector<uint8_t> a = Saves::WriteOptionsFile(sCopy);
    // Only ever shortens: a size of 0, or one beyond the current layout, leaves the whole file.
    if (p_nSize != 0 && p_nSize < a.size())
        a.resize(p_nSize);
    return a;
}

std::vector<uint8_t> WriteCharacterV2(const Saves::SPlayerRecord& p_Record)
{
    Saves::CRecordWriter w;
    w.U32(Saves::kCharacterTagV2);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&p_Record);
    // The table chosen by the tag decides which fields are written and in what order.
    for (const Saves::SFieldEntry& rEntry : Saves::BuildCharacterFieldTable(Saves::kCharacterTagV2))
        w.Bytes(p + rEntry.m_nOffset, rEntry.m_nFileSize);
    return std::move(w.Data());
}

std::vector<uint8_t> WriteCharacterOld(const Saves::SPlayerRecord& r, size_t p_nSize)
{
    // Starts from zeros, so gaps between fields are defined: m_bFresh fills only byte 8 and the
    // next field starts at 12.
    std::vector<uint8_t> a(p_nSize, 0);
    auto Put = [&a](size_t p_nOffset, const void* p_pData, size_t p_nCount) {
        // There is no bounds check; the last field ends at 5084 + 25 = 5109, so p_nSize must not
        // be smaller.
        std::memcpy(a.data() + p_nOffset, p_pData, p_nCount);
    };
    const uint32_t nTag = Saves::kCharacterTagOld;
    Put(0, &nTag, 4);
    Put(4, &r.m_nCharacterIndex, 4);
    Put(8, &r.m_bFresh, 1);
    Put(12, &r.m_nExperience, 4);
    Put(16, &r.m_nLevel, 4);
    Put(20, r.m_aSkills, 36);
    Put(56, &r.m_nSkillExtra, 4);
    Put(60, r.m_szSaveDate, 20);
    Put(80, &r.m_fHour, 4);
    Put(84, &r.m_nDay, 4);
    Put(88, &r.m_nLevelIndex, 4);
    Put(92, &r.m_bHasWorldState, 1);
    Put(93, &r.m_nDifficulty, 1);
    Put(96, r.m_afGauges, 12);
    Put(108, &r.m_fHealth, 4);
    Put(112, &r.m_nByteA, 1);
    Put(113, &r.m_nByteB, 1);
    Put(114, r.m_abVisited, 11);
    Put(128, &r.m_nStorySession, 4);
    Put(132, &r.m_bTorchLit, 1);
    Put(136, &r.m_fTorchTime, 4);
    Put(140, &r.m_nLampState, 1);
    Put(144, &r.m_nOtherSession, 4);
    Put(148, r.m_aQuests, 50 * 84);
    Put(4348, &r.m_nForcedQuest, 4);
    Put(4352, r.m_aInventory, 312);
    Put(4664, r.m_anEquip, 16);
    Put(4680, r.m_aQuestItems, 300);
    Put(4980, &r.m_nQuestItemCount, 4);
    Put(4984, r.m_abFlags100, 100);
    Put(5084, r.m_abFlags25, 25);
    return a;
}

Saves::SPlayerRecord MakeFilledRecord(uint32_t p_nSeed)
{
    Saves::SPlayerRecord r;
    uint32_t x = p_nSeed * 2654435761u + 1;
    uint8_t* p = reinterpret_cast<uint8_t*>(&r);
    for (const Saves::SFieldEntry& rEntry : Saves::BuildCharacterFieldTable(Saves::kCharacterTag))
        for (uint32_t i = 0; i < rEntry.m_nMemorySize; ++i)
        {
            // A linear congruential step that wraps at 32 bits, so a seed always gives the same
            // bytes. The top byte is taken because the low bits of such a generator repeat
            // quickly. Seed 0 starts x at 1, and its first byte is 60.
            x = x * 1664525u + 1013904223u;
            p[rEntry.m_nOffset + i] = static_cast<uint8_t>(x >> 24);
        }
    // Set after the fill, which may have overwritten both with random bytes.
    r.m_nTag = Saves::kCharacterTag;
    r.m_nCharacterIndex = 1;
    return r;
}
} // namespace SaveFixtures
