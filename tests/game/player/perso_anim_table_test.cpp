// The player's action table: the weapon family chosen by the hand class,
// the per-family answers, the fixed actions, the wounded forms, and the
// blend rules between actions.
#include <gtest/gtest.h>

#include "game/player/perso_anim_table.h"

namespace
{
// Feeds hand-built queries to the player's action lookups and compares the family, animation or
// blend that comes back with literal values. Two small builders set just the fields a case is
// about and leave the rest at the query's defaults, so a changed default can shift many
// expectations at once. The lookups go from an action id in the 8000s to an animation number, with
// the family picked from the query on the way. The blend rules are asked with animation numbers
// instead, so their rows depend on the numbers the lookups give.
SPersoAnimQuery Hand(int32_t p_nClass, bool p_bAutoFire = false, bool p_bCrossbow = false)
{
    SPersoAnimQuery Q;
    Q.m_nHandClass = p_nClass;
    Q.m_bAutoFire = p_bAutoFire;
    Q.m_bCrossbow = p_bCrossbow;
    return Q;
}

// The maximum is pinned to 100 so that the health figures in the cases read directly as
// percentages.
SPersoAnimQuery WithHealth(float p_fHealth, bool p_bExempt = false)
{
    SPersoAnimQuery Q;
    Q.m_fHealth = p_fHealth;
    Q.m_fMaxHealth = 100.0f;
    Q.m_bNoWoundedForms = p_bExempt;
    return Q;
}
} // namespace

TEST(PersoAnimTableTest, TheHandClassChoosesTheWeaponFamily)
{
    // Auto fire moves both -1 and 0 to their own family, and the crossbow flag splits class 2 away
    // from the rifle; classes 8 and 9 share one family.
    const struct
    {
        SPersoAnimQuery m_Query;
        EPersoAnimTable m_eTable;
    } aCases[] = {
        {Hand(-1), e_AnimTableGun},
        {Hand(0), e_AnimTableGun},
        {Hand(0, true), e_AnimTableGunAutoFire},
        {Hand(-1, true), e_AnimTableGunAutoFire},
        {Hand(1), e_AnimTableAk47},
        {Hand(2), e_AnimTableRifle},
        {Hand(2, false, true), e_AnimTableCrossbow},
        {Hand(3), e_AnimTableBat},
        {Hand(4), e_AnimTableShotgun},
        {Hand(5), e_AnimTableLongBow},
        {Hand(6), e_AnimTableChainsaw},
        {Hand(7), e_AnimTableBoomerang},
        {Hand(8), e_AnimTableFlamethrower},
        {Hand(9), e_AnimTableFlamethrower},
        {Hand(10), e_AnimTableElectrogun},
    };
    for (const auto& C : aCases)
        EXPECT_EQ(SelectPersoAnimTable(C.m_Query), C.m_eTable) << C.m_Query.m_nHandClass;
    // While the boomerang is out, every lookup uses its family.
    SPersoAnimQuery Out = Hand(2, false, true);
    // The hand still holds a crossbow, which would answer 625 for 8013; getting 1 shows that the
    // flag wins over the hand class.
    Out.m_bBoomerangOut = true;
    EXPECT_EQ(SelectPersoAnimTable(Out), e_AnimTableBoomerang);
    EXPECT_EQ(LookUpPersoActionAnim(Out, 8013), 1);
    EXPECT_EQ(LookUpPersoActionAnim(Out, 8017), 496);
}

TEST(PersoAnimTableTest, ActionsAnswerTheirFamilysAnimation)
{
    // The same action is asked of several families: 8013 gives 1 with class -1, 26 with class 1
    // and 625 with a crossbow. An answer of 0 is a real animation, the idle, and not a sign of a
    // missing entry.
    const struct
    {
        int32_t m_nClass;
        bool m_bCrossbow;
        int32_t m_nAction;
        int32_t m_nAnim;
    } aCases[] = {
        {-1, false, 8000, 0},  {-1, false, 8013, 1},  {-1, false, 8014, 11}, {1, false, 8013, 26},
        {1, false, 8014, 27},  {2, true, 8013, 625},  {2, true, 8000, 624},  {6, false, 8000, 429},
        {10, false, 8001, 8},  {10, false, 8037, 2},  {10, false, 8046, 8},  {5, false, 8034, 179},
        {5, false, 8033, 176}, {3, false, 8054, 15},  {8, false, 8054, 435}, {4, false, 8045, 163},
        {7, false, 8055, 0},   {0, false, 8002, 107}, {0, false, 8023, 49},  {0, false, 8040, 61},
        {0, false, 8047, 399}, {9, false, 8038, 457}, {2, false, 8009, 134},
    };
    for (const auto& C : aCases)
        EXPECT_EQ(LookUpPersoActionAnim(Hand(C.m_nClass, false, C.m_bCrossbow), C.m_nAction), C.m_nAnim)
            << "class " << C.m_nClass << " action " << C.m_nAction;
}

TEST(PersoAnimTableTest, FixedActionsAndIdsWithoutAnEntry)
{
    // An id without an entry comes back as it went in, whether it is a gap such as 8015, lies on
    // either side of the range like 7999 and 8077, or is negative.
    const struct
    {
        int32_t m_nAction;
        int32_t m_nAnim;
    } aCases[] = {{8035, 541}, {8036, 540}, {8059, 15},   {8064, 40},   {8065, 40},   {8074, 377},
                  {8075, 150}, {8076, 151}, {8015, 8015}, {7999, 7999}, {8077, 8077}, {-5, -5}};
    for (const int32_t nClass : {-1, 3, 6})
        for (const auto& C : aCases)
            EXPECT_EQ(LookUpPersoActionAnim(Hand(nClass), C.m_nAction), C.m_nAnim) << C.m_nAction;
    // Class 1 would turn 8013 into 26 for a player, so the unchanged id can come only from the
    // player flag.
    SPersoAnimQuery Npc = Hand(1);
    Npc.m_bIsPlayer = false;
    EXPECT_EQ(LookUpPersoActionAnim(Npc, 8013), 8013) << "not a player: unchanged";
}

TEST(PersoAnimTableTest, LowHealthGivesTheWoundedIdles)
{
    // Both limits belong to the wounded side: 30 already gives 205 while 30.01 keeps the normal
    // idle, and 10 gives 206 while 10.01 is still 205. Action 8016 has a single wounded form, 35,
    // for both stages.
    const struct
    {
        float m_fHealth;
        bool m_bExempt;
        int32_t m_nIdle;
        int32_t m_n8016;
    } aCases[] = {
        {100.0f, false, 0, 22},  {30.01f, false, 0, 22}, {30.0f, false, 205, 35}, {10.01f, false, 205, 35},
        {10.0f, false, 206, 35}, {0.0f, false, 206, 35}, {5.0f, true, 0, 22},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_fHealth);
        EXPECT_EQ(LookUpPersoActionAnim(WithHealth(C.m_fHealth, C.m_bExempt), 8000), C.m_nIdle);
        EXPECT_EQ(LookUpPersoActionAnim(WithHealth(C.m_fHealth, C.m_bExempt), 8012), C.m_nIdle);
        EXPECT_EQ(LookUpPersoActionAnim(WithHealth(C.m_fHealth, C.m_bExempt), 8016), C.m_n8016);
    }
    // A crossbow in hand answers its own 8016 unless the player is hurt.
    SPersoAnimQuery Crossbow = Hand(2, false, true);
    EXPECT_EQ(LookUpPersoActionAnim(Crossbow, 8016), 627);
    Crossbow.m_fHealth = 20.0f;
    EXPECT_EQ(LookUpPersoActionAnim(Crossbow, 8016), 35);
}

TEST(PersoAnimTableTest, BlendRulesByLayerAndActionPair)
{
    // Rows name animations, and the notes beside them name the actions these stand for: 377, for
    // instance, is what 8074 answers.
    const SPersoAnimQuery Q = Hand(-1);
    const struct
    {
        int32_t m_nFrom;
        int32_t m_nTo;
        int32_t m_nLayer;
        bool m_bWritten;
        bool m_bFirst;
        bool m_bSecond;
        float m_fBlend;
    } aCases[] = {
        {5, 2, 0, true, false, false, 0.0f},    // 8020 -> 8017
        {2, 5, 0, true, false, false, 0.0f},    // 8017 -> 8020
        {536, 536, 0, true, true, false, 0.1f}, // 8046 -> 8046
        {377, 11, 0, true, true, false, 0.1f},  // 8074 -> anything
        {533, 2, 0, true, false, true, 0.2f},   // 8001 -> 8017
        {28, 5, 0, true, false, true, 0.2f},    // 8010 -> 8020
        {0, 1, 0, true, true, true, 0.2f},      // no rule: fade (the second flag is left as it was)
        {0, 1, 1, true, true, true, 0.2f},      {0, 1, 7, true, false, true, 0.1f},
        {0, 1, 9, true, false, true, 0.0f}, // layer 9 leaves the second flag as it was
        {0, 1, 4, false, false, true, 0.7f},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(testing::Message() << C.m_nFrom << " -> " << C.m_nTo << " layer " << C.m_nLayer);
        // The starting values make an untouched field visible: no rule here writes a blend time of
        // 0.7, so the layer 4 row, which returns false, must still show it along with both flags
        // as they were.
        SPersoAnimTransition T{false, true, 0.7f};
        EXPECT_EQ(GetPersoAnimTransition(Q, C.m_nFrom, C.m_nTo, C.m_nLayer, T), C.m_bWritten);
        EXPECT_EQ(T.m_bFirst, C.m_bFirst);
        EXPECT_EQ(T.m_bSecond, C.m_bSecond);
        EXPECT_FLOAT_EQ(T.m_fBlendTime, C.m_fBlend);
    }
}

TEST(PersoAnimTableTest, MoveFloatTowardsStopsOnTheTarget)
{
    // A step is rate times time, here 5 * 0.1 = 0.5. From 0.8 only 0.2 is left, so the result is 1
    // and not 1.3; going down, 0.2 ends on 0 and not on -0.3.
    EXPECT_FLOAT_EQ(MoveFloatTowards(0.0f, 1.0f, 5.0f, 0.1f), 0.5f);
    EXPECT_FLOAT_EQ(MoveFloatTowards(0.8f, 1.0f, 5.0f, 0.1f), 1.0f);
    EXPECT_FLOAT_EQ(MoveFloatTowards(1.0f, 0.0f, 5.0f, 0.1f), 0.5f);
    EXPECT_FLOAT_EQ(MoveFloatTowards(0.2f, 0.0f, 5.0f, 0.1f), 0.0f);
    EXPECT_FLOAT_EQ(MoveFloatTowards(0.3f, 0.3f, 5.0f, 0.1f), 0.3f);
}
