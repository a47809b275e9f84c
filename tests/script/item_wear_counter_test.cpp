/*
 * Checks how a wear counter draws its limit, counts uses and tells when an item is worn out. The
 * fixture installs a fake context as the global one before each test, so the difficulty, the
 * player lookup, the player flag and the percent draw come from plain fields that a test sets
 * before it registers uses. The previous context goes back afterwards. Limits come from the shared
 * random generator instead, so tests that rely on exact numbers seed it first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/engine/random.h"
#include "script/item_wear_counter.h"
#include "script/object_descriptor.h"

namespace
{

class CFakeWearContext : public IItemWearContext
{
public:
    bool IsBrankelDifficulty() const override { return m_bBrankel; }
    // Instance 7 is player 0; other ids, such as 99 or -1, give -1, meaning that the user is not a
    // player.
    int GetPlayerIndexOfInstance(int32_t p_nInstanceId) const override { return p_nInstanceId == 7 ? 0 : -1; }
    int GetSelectedCharacterEntry(int) const override { return m_nEntry; }
    bool HasPlayerFlag(int p_nPlayer, int p_nFlag) const override { return p_nPlayer == 0 && p_nFlag == 36 && m_bFlag36; }
    int DrawPercent() override
    {
        // Counting the draws lets a test tell "no draw was made" from "a draw was made and changed
        // nothing".
        ++m_nDraws;
        return m_nNextPercent;
    }

    bool m_bBrankel = true;
    int m_nEntry = -1;
    bool m_bFlag36 = false;
    int m_nNextPercent = 50;
    int m_nDraws = 0;
};

class ItemWearCounterTest : public ::testing::Test
{
protected:
    // The setter hands back the context it replaces. It has to be put back in TearDown, or the
    // global pointer would outlive the fixture member it points to.
    void SetUp() override { m_pPrevious = SetItemWearContext(&m_Context); }
    void TearDown() override { SetItemWearContext(m_pPrevious); }

    // Uses until the item wears out (0 when it never does within p_nMax).
    int UsesUntilWornOut(SItemWearCounter& p_oCounter, int32_t p_nUser, const SObjectDescriptor& p_oItem, int p_nMax = 100)
    {
        for (int i = 1; i <= p_nMax; ++i)
        {
            if (p_oCounter.RegisterUse(p_nUser, p_oItem))
                return i;
        }
        return 0;
    }

    CFakeWearContext m_Context;
    IItemWearContext* m_pPrevious = nullptr;
    SObjectDescriptor m_Gun;
};

TEST_F(ItemWearCounterTest, LimitIsDrawnBetweenMinimumAndMaximum)
{
    SeedRandom(1);
    for (int i = 0; i < 50; ++i)
    {
        SItemWearCounter oCounter(3, 6);
        EXPECT_GE(oCounter.m_nLimit, 3);
        EXPECT_LE(oCounter.m_nLimit, 6);
        EXPECT_EQ(oCounter.m_nUses, 0);
    }
    SItemWearCounter oReversed(8, 2);  // a maximum below the minimum draws the minimum
    EXPECT_EQ(oReversed.m_nLimit, 8);
}

TEST_F(ItemWearCounterTest, TenthUseWearsOutThenTheCountRestarts)
{
    m_Gun.m_nType = 3;
    SItemWearCounter oCounter(10, 10);
    EXPECT_EQ(UsesUntilWornOut(oCounter, 7, m_Gun), 10);
    EXPECT_EQ(oCounter.m_nUses, 0);
    EXPECT_EQ(UsesUntilWornOut(oCounter, -1, m_Gun), 10);
    // Player flag 36 adds a quarter to the limit.
    m_Context.m_bFlag36 = true;
    // 10 plus a quarter is 12.5, cut to 12 whole uses.
    EXPECT_EQ(UsesUntilWornOut(oCounter, 7, m_Gun), 12);
    EXPECT_EQ(UsesUntilWornOut(oCounter, 99, m_Gun), 10);  // not a player
}

TEST_F(ItemWearCounterTest, NothingIsCountedOutsideTheBrankelDifficulties)
{
    m_Context.m_bBrankel = false;
    SItemWearCounter oCounter(1, 1);
    EXPECT_EQ(UsesUntilWornOut(oCounter, 7, m_Gun), 0);
    EXPECT_EQ(oCounter.m_nUses, 0);
    // With no context at all a use is not counted either, although a limit of 1 would wear out at
    // once.
    SetItemWearContext(nullptr);
    EXPECT_FALSE(oCounter.RegisterUse(7, m_Gun));
}

TEST_F(ItemWearCounterTest, BatUsesMayBeSparedByTheSelectedCharacter)
{
    SObjectDescriptor oBat;
    oBat.m_nType = 7;
    // Entry 0 spares the bat up to a draw of 33 and entry 2 up to 20. Entry 1 makes a draw but
    // spares nothing, and -1, no selection, makes no draw.
    const struct
    {
        int m_nEntry;
        int m_nPercent;
        bool m_bSpared;
    } aCases[] = {{0, 33, true}, {0, 34, false}, {2, 20, true}, {2, 21, false}, {1, 1, false}, {-1, 1, false}};
    for (const auto& oCase : aCases)
    {
        m_Context.m_nEntry = oCase.m_nEntry;
        m_Context.m_nNextPercent = oCase.m_nPercent;
        m_Context.m_nDraws = 0;
        // A limit of 5 keeps the single use from wearing the bat out, which would set the count
        // back to 0 and look like a spared use.
        SItemWearCounter oCounter(5, 5);
        oCounter.RegisterUse(7, oBat);
        EXPECT_EQ(oCounter.m_nUses, oCase.m_bSpared ? 0 : 1) << oCase.m_nEntry << " " << oCase.m_nPercent;
        EXPECT_EQ(m_Context.m_nDraws, oCase.m_nEntry >= 0 ? 1 : 0);
    }
}

TEST_F(ItemWearCounterTest, DescriptorWithoutCounterNeverWearsOut)
{
    EXPECT_FALSE(m_Gun.RegisterUse(7));
    m_Gun.m_pWear = std::make_unique<SItemWearCounter>(1, 1);
    EXPECT_TRUE(m_Gun.RegisterUse(7));
}

} // namespace

TEST_F(ItemWearCounterTest, EveryDrawTakesOneNumberEvenForOneValue)
{
    // Seed 1 gives 41, 18467, 6334: the counter takes the first.
    SeedRandom(1);
    SItemWearCounter oCounter(10, 10);
    EXPECT_EQ(oCounter.m_nLimit, 10);
    EXPECT_EQ(RandomInt(32768), 18467);
    // The redraw takes 6334, although only the limit 10 is possible, so the next number is 26500.
    oCounter.DrawLimit();
    EXPECT_EQ(RandomInt(32768), 26500);
}

TEST_F(ItemWearCounterTest, ExtremeAuthoredBoundsStayDefined)
{
    m_Gun.m_nType = 3;
    m_Context.m_bFlag36 = true;
    // Bounds whose arithmetic leaves 32 bits: 0 to INT32_MAX holds 2^31 values, and a quarter more
    // than INT32_MAX does not fit either.
    const struct
    {
        int32_t m_nMinimum;
        int32_t m_nMaximum;
    } aCases[] = {{0, INT32_MAX}, {INT32_MAX, INT32_MAX}, {100000000, 100000000}, {INT32_MAX - 1, INT32_MAX},
                  {-5, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    for (const auto& oCase : aCases)
    {
        // A limit of 1 or less may be reached by the very first use, so the use check below is
        // left out for it.
        SItemWearCounter oCounter(oCase.m_nMinimum, oCase.m_nMaximum);
        EXPECT_GE(oCounter.m_nLimit, oCase.m_nMinimum);
        EXPECT_LE(oCounter.m_nLimit, oCase.m_nMaximum);
        // A counted use by a player with the sturdy flag: a quarter more, no wrap.
        if (oCounter.m_nLimit > 1)
            EXPECT_FALSE(oCounter.RegisterUse(7, m_Gun)) << oCase.m_nMinimum << " " << oCase.m_nMaximum;
    }
}
