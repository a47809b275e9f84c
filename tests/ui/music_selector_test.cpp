// The gameplay music: the mood rules, the 7-second hold, game over, the
// tower-defence calm flag and the cross-fade lengths, with fake fighters.

#include <gtest/gtest.h>

#include <vector>

#include "ui/music_selector.h"

namespace
{
// Class codes: kind 3 in the low 5 bits, sub-kind in the next 6.
constexpr uint32_t Code(uint32_t p_nKind, uint32_t p_nSubKind)
{
    return p_nKind | (p_nSubKind << 5);
}

struct SSwitch
{
    int32_t m_nTrack;
    bool m_bLoop;
    float m_fFade;
};

class CFakeSituation final : public IMusicSituation
{
public:
    int32_t GetPlayerCount() const override { return int32_t(m_abDead.size()); }
    bool IsPlayerDead(int32_t p_nPlayer) const override { return m_abDead[size_t(p_nPlayer)]; }
    bool IsAnyGiantInFight() const override { return m_bGiant; }
    bool HasTowerDefense() const override { return m_bTowerDefense; }
    bool IsTowerDefenseCalm() const override { return m_bCalm; }
    int32_t GetActiveCharacterCount() const override { return int32_t(m_anCodes.size()); }
    uint32_t GetGameClassCode(int32_t i) const override { return m_anCodes[size_t(i)]; }
    bool HasRecentTargetActivity(int32_t i) const override { return m_abActive[size_t(i)]; }
    bool IsMenuLevel() const override { return m_bMenuLevel; }
    bool IsNight() const override { return m_bNight; }
    void SwitchMusic(int32_t p_nTrack, bool p_bLoop, float p_fFade) override
    {
        m_aSwitches.push_back({p_nTrack, p_bLoop, p_fFade});
    }
    // n engaged zombies (kind 3, sub-kind 1).
    void Engage(int p_nCount)
    {
        m_anCodes.assign(size_t(p_nCount), Code(3, 1));
        m_abActive.assign(size_t(p_nCount), true);
    }

    std::vector<bool> m_abDead{false};
    bool m_bGiant = false, m_bTowerDefense = false, m_bCalm = true, m_bMenuLevel = false, m_bNight = false;
    std::vector<uint32_t> m_anCodes;
    std::vector<bool> m_abActive;
    std::vector<SSwitch> m_aSwitches;
};

void Step(CGameMusicSelector& p_rSelector, float p_fSeconds)
{
    const float fDt = 1.0f / 60.0f;
    for (int i = 0; i < int(p_fSeconds * 60.0f + 0.5f); ++i)
        p_rSelector.Update(fDt);
}
} // namespace

TEST(GameMusicSelectorTest, CalmToFightWhenFourZombiesEngageAndBackAfterSevenSeconds)
{
    CFakeSituation Situation;
    CGameMusicSelector Selector(Situation);
    EXPECT_EQ(g_pGameMusicSelector, &Selector);
    Selector.Update(0.0f); // the first check always switches
    ASSERT_EQ(Situation.m_aSwitches.size(), 1u);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_CalmDay);
    EXPECT_GE(Situation.m_aSwitches[0].m_nTrack, 3);
    EXPECT_LE(Situation.m_aSwitches[0].m_nTrack, 8);
    EXPECT_FLOAT_EQ(Situation.m_aSwitches[0].m_fFade, 3.0f);

    Step(Selector, 7.0f);
    Situation.Engage(3); // three are not enough
    Step(Selector, 1.0f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_CalmDay);
    Situation.Engage(4);
    Step(Selector, 0.25f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_Fight);
    ASSERT_EQ(Situation.m_aSwitches.size(), 2u);
    EXPECT_GE(Situation.m_aSwitches[1].m_nTrack, 9);
    EXPECT_LE(Situation.m_aSwitches[1].m_nTrack, 13);
    EXPECT_FLOAT_EQ(Situation.m_aSwitches[1].m_fFade, 0.5f);

    // The fight ends at once; the calm music comes back only after 7 s, over 5 s.
    Situation.Engage(0);
    Step(Selector, 6.5f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_Fight);
    Step(Selector, 0.75f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_CalmDay);
    EXPECT_FLOAT_EQ(Situation.m_aSwitches.back().m_fFade, 5.0f);

    // Sub-kinds 14, 20, 22, 24 and characters without target activity never count.
    Situation.m_anCodes = {Code(3, 14), Code(3, 20), Code(3, 22), Code(3, 24), Code(4, 1), Code(3, 1)};
    Situation.m_abActive = {true, true, true, true, true, false};
    EXPECT_EQ(Selector.CountEngagedEnemies(), 0);
}

TEST(GameMusicSelectorTest, GameOverComesAtOnceDoesNotLoopAndHolds)
{
    CFakeSituation Situation;
    Situation.m_abDead = {false, false};
    CGameMusicSelector Selector(Situation);
    Step(Selector, 1.0f);
    Situation.m_abDead = {true, true};
    Step(Selector, 0.25f); // within 7 s of the last change: game over still goes
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_GameOver);
    EXPECT_EQ(Situation.m_aSwitches.back().m_nTrack, 14);
    EXPECT_FALSE(Situation.m_aSwitches.back().m_bLoop);
    EXPECT_FLOAT_EQ(Situation.m_aSwitches.back().m_fFade, 0.3f);
    // While everyone stays dead the game-over track stays (no flapping).
    const size_t nSwitches = Situation.m_aSwitches.size();
    Step(Selector, 30.0f);
    EXPECT_EQ(Situation.m_aSwitches.size(), nSwitches);
    // A player back on his feet: another mood once 7 s have passed.
    Situation.m_abDead = {false, true};
    Step(Selector, 0.25f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_CalmDay);

    // A session without players is not a game over.
    CFakeSituation Empty;
    Empty.m_abDead.clear();
    Empty.m_bMenuLevel = true;
    CGameMusicSelector MenuSelector(Empty);
    Step(MenuSelector, 0.25f);
    EXPECT_EQ(MenuSelector.GetMood(), CGameMusicSelector::e_Mood_MenuLevel);
    EXPECT_EQ(Empty.m_aSwitches.back().m_nTrack, 0);
}

TEST(GameMusicSelectorTest, TowerDefenseCalmFlagNightGiantAndReset)
{
    CFakeSituation Situation;
    Situation.m_bTowerDefense = true;
    Situation.m_bCalm = false;
    Situation.Engage(0);
    CGameMusicSelector Selector(Situation);
    Step(Selector, 0.25f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_Fight) << "the calm flag alone decides";
    Situation.m_bCalm = true;
    Situation.m_bNight = true;
    Situation.Engage(10);
    Step(Selector, 7.25f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_CalmNight);
    EXPECT_EQ(Situation.m_aSwitches.back().m_nTrack, 1);
    Situation.m_bGiant = true;
    Step(Selector, 7.25f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_Giant);
    EXPECT_EQ(Situation.m_aSwitches.back().m_nTrack, 2);
    // Reset: the next check switches at once.
    Selector.Reset();
    Situation.m_bGiant = false;
    Selector.Update(0.0f);
    EXPECT_EQ(Selector.GetMood(), CGameMusicSelector::e_Mood_CalmNight);
}
