// The NPC tuning block: values by kind, scaling by island and difficulty,
// and the checks on the tuning variables it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/npc/character_services.h"
#include "game/npc/npc_tuning.h"
#include "game/npc/threat_table.h"
#include "npc_sandbox.h"
#include "script/general_vars.h"
#include "support/level_object_harness.h"

using namespace NpcSandbox;

namespace
{
// Takes a line of the form "name: value" and parses it into the general variable table. The length
// passed on leaves out the terminating zero.
void SetVar(const char* p_szLine)
{
    ParseVarLine(p_szLine, static_cast<int>(std::strlen(p_szLine)), k_nGeneralVarCount, GetGeneralVarTable());
}

class NpcTuning : public ::testing::Test
{
  protected:
    // The resets come first, since the general variables are shared by the whole process and a
    // later reset would wipe the values set here. Values no test sets, such as the walker's second
    // attack damage, stay as the reset leaves them.
    void SetUp() override
    {
        ResetGeneralVars();
        ResetCharacterLists();
        ResetCharacterServices();
        SetVar("Zombie vie: 100");
        SetVar("Zombie difficulte difficile, scale vie: 1.5");
        SetVar("Zombie difficulte difficile, scale degats: 2");
        SetVar("Zombie ile 3, scale vie: 1.2");
        SetVar("Zombie ile 3, scale degats: 1.1");
        SetVar("Zombie degats: 10");
        SetVar("Iguane vie: 40");
    }
    void TearDown() override
    {
        ResetGeneralVars();
        ResetCharacterServices();
        ResetCharacterLists();
    }
    // Builds a fresh character and fills a tuning block for it. The character lives in the fixture
    // because the owner holds a plain pointer to it and tests look at its threat table after the
    // return; the next call destroys it.
    CNpcTuning Tuning(uint32_t p_nKind, int32_t p_nDifficulty, int32_t p_nSet = 0, float p_fScale = 1.0f)
    {
        // Set before Init so that the block is computed for this difficulty: 0 is normal, 1 is
        // hard. The capture is by value, as the function outlives this call.
        GetCharacterServices().m_fnDifficulty = [p_nDifficulty]() { return p_nDifficulty; };
        m_pNpc = std::make_unique<CSandboxCharacter>("npc", e_CategoryGenericNpc, p_nKind, SVector3{0, 0, 0},
                                                     SVector3{1, 0, 0});
        CNpcTuning t;
        SNpcTuningOwner o;
        o.m_pCharacter = m_pNpc.get();
        o.m_nAppearanceSet = p_nSet;
        o.m_fSizeScale = p_fScale;
        t.Init(o);
        return t;
    }
    LevelObjectTest::CServiceRecorder m_Services;
    std::unique_ptr<CSandboxCharacter> m_pNpc;
};
} // namespace

TEST_F(NpcTuning, EveryVariableItReadsIsInTheTuningTable)
{
    const char* const* apNames = nullptr;
    const int32_t n = GetNpcTuningVarNames(&apNames);
    // Without this bound an empty list would pass the loop unnoticed.
    ASSERT_GT(n, 100);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_GE(FindTuningVarIndex(apNames[i]), 0) << apNames[i];
    // The lookup is exact: a trailing space makes it another name.
    EXPECT_EQ(FindTuningVarIndex("Zombie vie "), -1);
}

TEST_F(NpcTuning, WalkerZombiesByIslandAndDifficulty)
{
    // Island set 2 on the hard difficulty: both scales, burn divisor 9 + 2, then x1.65.
    CNpcTuning t = Tuning(e_KindWalkerZombie, 1, 2);
    // Set 2 takes the "ile 3" variables, so health is 100 x 1.5 x 1.2 = 180 and the burn rate 180
    // / 11 x 1.65 = 27.
    EXPECT_FLOAT_EQ(t.m_fHealth, 1.5f * 1.2f * 100.0f);
    EXPECT_FLOAT_EQ(t.m_fBurnRate, t.m_fHealth / 11.0f * 1.65f);
    EXPECT_FLOAT_EQ(t.m_afAttackDamage[0], 2.0f * 1.1f * 10.0f);
    EXPECT_FLOAT_EQ(t.m_afAttackDamage[1], 2.0f * 1.1f * 5.0f);
    EXPECT_FLOAT_EQ(t.m_fReach, 270.0f);
    // Set 0, normal: the plain value and health / 7.
    t = Tuning(e_KindWalkerZombie, 0, 0);
    // Neither the hard scale 1.5 nor the island scale 1.2 enters here.
    EXPECT_FLOAT_EQ(t.m_fHealth, 100.0f);
    EXPECT_FLOAT_EQ(t.m_fBurnRate, 100.0f / 7.0f);
    EXPECT_FLOAT_EQ(t.m_fWalkSpeed, 80.0f);
    EXPECT_FLOAT_EQ(t.m_fRunSpeed, 350.0f);
    // The perception ranges reach the threat table.
    EXPECT_FLOAT_EQ(m_pNpc->GetThreatTable()->m_fSightMin, 600.0f);
    EXPECT_FLOAT_EQ(m_pNpc->GetThreatTable()->m_fHearMin, 100.0f);
    EXPECT_TRUE(m_Services.m_asReports.empty());
}

TEST_F(NpcTuning, KindsWithoutValuesKeepTheDefaultsAndSmallIguanasHalveTheirHealth)
{
    CNpcTuning t = Tuning(e_KindBait, 1);
    EXPECT_FLOAT_EQ(t.m_fHeight, 170.0f);
    EXPECT_FLOAT_EQ(t.m_fRadius, 35.0f);
    EXPECT_FLOAT_EQ(t.m_fWalkSpeed, 220.0f);
    EXPECT_FLOAT_EQ(t.m_fRunSpeed, 500.0f);
    // The zombie difficulty scale reaches the bait too: 15 x 1.5 = 22.5.
    EXPECT_FLOAT_EQ(t.m_fHealth, 15.0f * 1.5f);
    EXPECT_FLOAT_EQ(t.m_fBurnRate, 0.7f * 1.65f);
    t = Tuning(e_KindIguana, 0, 0, 0.8f);
    // Halved from 40, not multiplied by the size scale, which would give 32.
    EXPECT_FLOAT_EQ(t.m_fHealth, 20.0f);
    EXPECT_FLOAT_EQ(t.m_fRadius, 24.0f);
    EXPECT_EQ(t.m_bDeactivateReset, 0);
    // The seagull's reward comes from the crab zombie's variable.
    SetVar("XP kill Zombie Crab: 12.9");
    t = Tuning(e_KindSeagull, 0);
    // The fraction is cut off; rounding would give 13.
    EXPECT_EQ(t.m_nKillXp, 12);
}

TEST_F(NpcTuning, AValueOutOfItsRangeIsReportedByNameAndBroughtToTheBound)
{
    SetVar("Zombie vie: -50");
    SetVar("Zombie difficulte difficile, scale vie: 1e9");
    CNpcTuning t = Tuning(e_KindWalkerZombie, 1, 0);
    EXPECT_TRUE(m_Services.Reported("NPC tuning: \"Zombie vie\" = -50 is outside [0, 1e+06], 0 is used"));
    EXPECT_TRUE(m_Services.Reported("\"Zombie difficulte difficile, scale vie\" = 1e+09 is outside [0, 100], 100 is used"));
    // Zero health times the bounded scale of 100 is still 0, so only the report above shows that
    // the scale was bounded.
    EXPECT_FLOAT_EQ(t.m_fHealth, 0.0f);
    EXPECT_EQ(GetNpcTuningVar("No such variable"), 0.0f);
    EXPECT_TRUE(m_Services.Reported("NPC tuning: no tuning variable \"No such variable\", 0 is used"));
}
