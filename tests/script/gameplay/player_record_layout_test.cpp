// The per-player record keeps the layout every copy, checkpoint and save
// transfer relies on, and a reset gives a fresh character's values.
#include "network/saves/save_records.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace
{

using Saves::SPlayerRecord;

// The checks run while compiling, so a moved field stops the build before any test starts. Each
// offset is a literal, so inserting, resizing or reordering a field fails at the first field it
// shifts.
TEST(PlayerRecordLayout, FieldsSitAtTheirOffsets)
{
    // The total catches what the offsets can't: the last field listed starts at 22948, and growth
    // in the 1644 bytes from there to the end moves no other field.
    static_assert(sizeof(SPlayerRecord) == 24592);
    static_assert(offsetof(SPlayerRecord, m_nTag) == 0);
    static_assert(offsetof(SPlayerRecord, m_nCharacterIndex) == 4);
    static_assert(offsetof(SPlayerRecord, m_bFresh) == 8);
    static_assert(offsetof(SPlayerRecord, m_nExperience) == 12);
    static_assert(offsetof(SPlayerRecord, m_nLevel) == 16);
    static_assert(offsetof(SPlayerRecord, m_aSkills) == 20);
    static_assert(offsetof(SPlayerRecord, m_nSkillExtra) == 64);
    static_assert(offsetof(SPlayerRecord, m_szSaveDate) == 68);
    static_assert(offsetof(SPlayerRecord, m_fHour) == 88);
    static_assert(offsetof(SPlayerRecord, m_nDay) == 92);
    static_assert(offsetof(SPlayerRecord, m_nLevelIndex) == 96);
    static_assert(offsetof(SPlayerRecord, m_bHasWorldState) == 100);
    static_assert(offsetof(SPlayerRecord, m_nDifficulty) == 101);
    // The byte at 101 ends at 102, so two bytes lie unused before the gauges, whose 12 bytes up to
    // 116 hold three floats.
    static_assert(offsetof(SPlayerRecord, m_afGauges) == 104);
    static_assert(offsetof(SPlayerRecord, m_fHealth) == 116);
    static_assert(offsetof(SPlayerRecord, m_nByteA) == 120);
    static_assert(offsetof(SPlayerRecord, m_abVisited) == 122);
    static_assert(offsetof(SPlayerRecord, m_nStorySession) == 144);
    static_assert(offsetof(SPlayerRecord, m_bTorchLit) == 148);
    static_assert(offsetof(SPlayerRecord, m_fTorchTime) == 152);
    static_assert(offsetof(SPlayerRecord, m_nLampState) == 156);
    static_assert(offsetof(SPlayerRecord, m_nOtherSession) == 160);
    // By far the largest block: 21668 - 164 = 21504 bytes. A change to the size of one quest entry
    // is multiplied by the number of entries and moves everything below.
    static_assert(offsetof(SPlayerRecord, m_aQuests) == 164);
    static_assert(offsetof(SPlayerRecord, m_nForcedQuest) == 21668);
    static_assert(offsetof(SPlayerRecord, m_aInventory) == 21672);
    static_assert(offsetof(SPlayerRecord, m_anEquip) == 22408);
    static_assert(offsetof(SPlayerRecord, m_aQuestItems) == 22424);
    static_assert(offsetof(SPlayerRecord, m_nQuestItemCount) == 22724);
    static_assert(offsetof(SPlayerRecord, m_abFlags100) == 22728);
    static_assert(offsetof(SPlayerRecord, m_abFlags25) == 22828);
    static_assert(offsetof(SPlayerRecord, m_aWeather) == 22856);
    static_assert(offsetof(SPlayerRecord, m_aEscapeRun) == 22948);
    SUCCEED();
}

// The record is first given values a fresh character doesn't have, so the checks on health and
// skills show that the reset wrote them.
TEST(PlayerRecordLayout, AResetGivesAFreshCharacter)
{
    SPlayerRecord Record;
    // Not zero, so that keeping the index and clearing it give different results below.
    Record.m_nCharacterIndex = 5;
    Record.m_fHealth = 3.0f;
    Record.m_aSkills[6][5] = 1;
    Record.Reset(false);
    EXPECT_EQ(0x140704u, Record.m_nTag);
    // With false the reset leaves the index alone, so the record still belongs to the same
    // character.
    EXPECT_EQ(5, Record.m_nCharacterIndex);
    EXPECT_EQ(1, Record.m_bFresh);
    EXPECT_EQ(0, Record.m_nExperience);
    EXPECT_EQ(1, Record.m_nLevel);
    EXPECT_EQ(0, Record.m_aSkills[6][5]);
    EXPECT_EQ(4, Record.m_nSkillExtra);
    EXPECT_EQ('\0', Record.m_szSaveDate[0]);
    EXPECT_FLOAT_EQ(12.0f, Record.m_fHour);
    EXPECT_EQ(1, Record.m_nDay);
    EXPECT_EQ(4, Record.m_nLevelIndex);
    EXPECT_EQ(0, Record.m_bHasWorldState);
    for (float fGauge : Record.m_afGauges)
        EXPECT_FLOAT_EQ(1.0f, fGauge);
    EXPECT_FLOAT_EQ(100000.0f, Record.m_fHealth);
    EXPECT_FLOAT_EQ(-1.0f, Record.m_fTorchTime);
    EXPECT_EQ(0, Record.m_bTorchLit);
    // An empty slot is -1, not 0, so filling the record with zeros would not be a valid reset.
    for (int32_t nSlot : Record.m_anEquip)
        EXPECT_EQ(-1, nSlot);
    EXPECT_EQ(0, Record.m_nQuestItemCount);
    // With true the index is cleared as well: 5 becomes 0.
    Record.Reset(true);
    EXPECT_EQ(0, Record.m_nCharacterIndex);
}

} // namespace
