// The debug animation viewer's keys and candidate list on a fake animation player.
#include <gtest/gtest.h>

#include <set>

#include "app/anim_viewer.h"

namespace
{
// Sets of 12 and 3 animations, numbered from 100 and 200, 2 s long each.
class CFakeTarget final : public IAnimViewerTarget
{
public:
    int32_t GetSetCount() const override { return 2; }
    int32_t GetAnimationCount(int32_t p_nSet) const override { return p_nSet == 0 ? 12 : 3; }
    int32_t GetAbsoluteAnimation(int32_t p_nSet, int32_t p_nAnimation) const override
    {
        // Set 1, animation 2 gives 202, so the two sets never share a number and a wrong set shows
        // up in the number played.
        return (p_nSet == 0 ? 100 : 200) + p_nAnimation;
    }
    float GetAnimationLength(int32_t) const override { return 2.0f; }
    void ResetPlayer() override { ++m_nResets; }
    bool IsPlaying(int32_t p_nAbsolute) const override { return m_nPlaying == p_nAbsolute; }
    // Only counted: m_nPlaying stays as it was, so IsPlaying still reports the last animation
    // given to Play.
    void StopCurrent() override { ++m_nStops; }
    void Play(int32_t p_nAbsolute, float p_fSpeed, float p_fBlend, float p_fWeight) override
    {
        m_nPlaying = p_nAbsolute;
        m_fPlaySpeed = p_fSpeed;
        m_fBlend = p_fBlend;
        m_fWeight = p_fWeight;
        ++m_nPlays;
    }
    void SetSpeed(float p_fSpeed) override { m_fSpeed = p_fSpeed; }
    void ShowAt(float p_fFraction) override { m_fShownAt = p_fFraction; }
    float GetCurrentTime() const override { return m_fTime; }
    void GetPosition(float p_afOut[3]) const override
    {
        for (int i = 0; i < 3; ++i)
            p_afOut[i] = m_afPosition[i];
    }
    void SetPosition(const float p_afPosition[3]) override
    {
        for (int i = 0; i < 3; ++i)
            m_afPosition[i] = p_afPosition[i];
    }

    // -1 matches no absolute number, so the first animation does not look as if it were already
    // playing.
    int32_t m_nPlaying = -1, m_nResets = 0, m_nStops = 0, m_nPlays = 0;
    // Nothing in the fake advances m_fTime; it reads 0.5 s in each update, which the expected
    // times below build on.
    float m_fPlaySpeed = 0, m_fBlend = 0, m_fWeight = 0, m_fSpeed = 0, m_fShownAt = -1, m_fTime = 0.5f;
    float m_afPosition[3] = {0, 0, 0};
};

// Down and pressed are separate sets, so a test can tell a key that has just gone down from one
// that is merely held.
class CFakeKeys final : public IAnimViewerKeys
{
public:
    bool IsDown(int p_nKey) const override { return m_Down.count(p_nKey) != 0; }
    bool IsPressed(int p_nKey) const override { return m_Pressed.count(p_nKey) != 0; }
    std::set<int> m_Down, m_Pressed;
};

// The category takes the low 5 bits and the kind starts above them: Code(3, 10) is 3 + 10 * 32 =
// 323. A category of 32 or more would run into the kind.
uint32_t Code(uint32_t p_nCategory, uint32_t p_nKind)
{
    return p_nCategory | p_nKind << 5;
}

class AnimViewerTest : public ::testing::Test
{
protected:
    void StartWith(const std::vector<SAnimViewerInstance>& p_a, int32_t p_nSlots = 1)
    {
        m_Viewer.Start(&m_Player, p_a, p_nSlots);
    }
    // One update of 0.25 s with the key newly pressed as well as down. The keys are built afresh,
    // so repeated calls count as separate presses.
    std::vector<std::string> Press(int p_nKey, bool p_bShift = false, bool p_bHeld = false)
    {
        CFakeKeys Keys;
        Keys.m_Pressed.insert(p_nKey);
        Keys.m_Down.insert(p_nKey);
        if (p_bShift)
            Keys.m_Down.insert(kViewerKeyLeftShift);
        (void)p_bHeld;
        return m_Viewer.Update(Keys, 0.25f);
    }
    // The key is down but not pressed. Shift is the right one here and the left one in Press, so
    // both Shift keys get used.
    std::vector<std::string> Hold(int p_nKey, bool p_bShift = false)
    {
        CFakeKeys Keys;
        Keys.m_Down.insert(p_nKey);
        if (p_bShift)
            Keys.m_Down.insert(kViewerKeyRightShift);
        return m_Viewer.Update(Keys, 0.25f);
    }
    // Declared before the viewer, which is given its address, so it is destroyed after the viewer.
    CFakeTarget m_Player;
    CAnimViewer m_Viewer;
};
} // namespace

TEST_F(AnimViewerTest, AnimationNumbersWrapWithinTheirSet)
{
    StartWith({});
    EXPECT_EQ(m_Player.m_nPlaying, 100);
    EXPECT_EQ(m_Player.m_fBlend, -1.0f);
    EXPECT_EQ(m_Player.m_fWeight, 1.0f);
    for (int i = 0; i < 5; ++i)
        Press(kViewerKeyNextAnim);
    EXPECT_EQ(m_Viewer.GetAnimation(), 5);
    Press(kViewerKeyNextAnim, true); // 5 + 10 = 15, past the 12 of the set
    // Passing the end goes to 0 and does not carry the excess over, which would give 15 - 12 = 3.
    EXPECT_EQ(m_Viewer.GetAnimation(), 0);
    Press(kViewerKeyPrevAnim); // below 0: the set's last
    EXPECT_EQ(m_Viewer.GetAnimation(), 11);
    EXPECT_EQ(m_Player.m_nPlaying, 111);
    const std::vector<std::string> aLines = Press(kViewerKeyNextSet); // next set, animation 0
    EXPECT_EQ(m_Viewer.GetSet(), 1);
    EXPECT_EQ(m_Player.m_nPlaying, 200);
    ASSERT_EQ(aLines.size(), 3u);
    EXPECT_EQ(aLines[0], "Anim : 200");
    EXPECT_EQ(aLines[1], "Speed : 1.000000");
    EXPECT_EQ(aLines[2], "Time : 0.500000 / 2.000000");
    Press(kViewerKeyNextSet); // wraps to the first set
    EXPECT_EQ(m_Viewer.GetSet(), 0);
    // An animation already playing is not restarted.
    const int32_t nPlays = m_Player.m_nPlays;
    // The set change above already started number 100, so asking for animation 0 of set 0 must
    // leave the count of plays alone.
    m_Viewer.SetAnimation(0);
    EXPECT_EQ(m_Player.m_nPlays, nPlays);
}

TEST_F(AnimViewerTest, SpeedStaysBetweenZeroAndTen)
{
    StartWith({});
    // More presses than needed, to run into the limit. The way back from 10 to 0 in 120 presses
    // needs a step of at least 10 / 120, about 0.083.
    for (int i = 0; i < 120; ++i)
        Press(kViewerKeyFaster);
    EXPECT_FLOAT_EQ(m_Viewer.GetSpeed(), 10.0f);
    EXPECT_FLOAT_EQ(m_Player.m_fSpeed, 10.0f);
    for (int i = 0; i < 120; ++i)
        Press(kViewerKeySlower);
    EXPECT_FLOAT_EQ(m_Viewer.GetSpeed(), 0.0f);
    // Held without a press in this update does nothing while running.
    Hold(kViewerKeyFaster);
    EXPECT_FLOAT_EQ(m_Viewer.GetSpeed(), 0.0f);
}

TEST_F(AnimViewerTest, PausedTimeStepsWithTheHeldKeysAndWraps)
{
    StartWith({});
    Press(kViewerKeyPause);
    ASSERT_TRUE(m_Viewer.IsPaused());
    EXPECT_FLOAT_EQ(m_Viewer.GetPausedTime(), 0.5f); // the time when paused
    Hold(kViewerKeyFaster);
    // A held key moves the time by the update's own length: 0.5 + 0.25.
    EXPECT_FLOAT_EQ(m_Viewer.GetPausedTime(), 0.75f);
    // The player is shown a fraction of the animation, not seconds: 0.75 / 2.
    EXPECT_FLOAT_EQ(m_Player.m_fShownAt, 0.375f);
    Hold(kViewerKeySlower, true); // a tenth of the step with Shift
    // 0.75 - 0.25 / 10 = 0.725.
    EXPECT_FLOAT_EQ(m_Viewer.GetPausedTime(), 0.725f);
    // The fifth step reaches 1.975, still inside the 2 s; only the sixth passes the end. The time
    // then becomes 0, not the excess of 0.225.
    for (int i = 0; i < 6; ++i)
        Hold(kViewerKeyFaster); // 2.225 > 2: back to the start
    EXPECT_FLOAT_EQ(m_Viewer.GetPausedTime(), 0.0f);
    Hold(kViewerKeySlower); // below 0: the end
    EXPECT_FLOAT_EQ(m_Viewer.GetPausedTime(), 2.0f);
    Press(kViewerKeyPause);
    EXPECT_FALSE(m_Viewer.IsPaused());
}

TEST_F(AnimViewerTest, CandidatesFollowTheClassOrderAndWrapBackToThePlayer)
{
    CFakeTarget aTargets[6];
    // Listed out of the expected order, so a result that merely kept the input order would fail.
    const std::vector<SAnimViewerInstance> aInstances = {
        {&aTargets[0], Code(3, 29), 0, 1},        {&aTargets[1], Code(3, 10), 1, 2}, // kind 10 in slot 1
        {&aTargets[2], Code(3, 10), 0, 3},        {&aTargets[3], Code(3, 19), 0, 4}, // kind 19, other id: left out
        {&aTargets[4], Code(3, 19), 0, 0x10003BC}, {&aTargets[5], Code(1, 3), 1, 6}, // a player in slot 1
    };
    const std::vector<SAnimViewerInstance> aList = BuildAnimViewerCandidates(aInstances);
    // Six instances less the kind-19 one that is left out.
    ASSERT_EQ(aList.size(), 5u);
    EXPECT_EQ(aList[0].m_pTarget, &aTargets[5]);
    EXPECT_EQ(aList[1].m_pTarget, &aTargets[0]);
    EXPECT_EQ(aList[2].m_pTarget, &aTargets[4]);
    EXPECT_EQ(aList[3].m_pTarget, &aTargets[2]); // first kind-10 place: slot 0
    EXPECT_EQ(aList[4].m_pTarget, &aTargets[1]); // second: slot 1

    // Set before the first switch, so the selected instance can be seen to take over the player's
    // place.
    m_Player.m_afPosition[0] = 42.0f;
    StartWith(aInstances, 1); // one slot: the category-1 instance in slot 1 is skipped
    Press(kViewerKeyNextInstance);
    EXPECT_EQ(m_Viewer.GetSelected(), &aTargets[0]);
    EXPECT_EQ(aTargets[0].m_afPosition[0], 42.0f); // placed at the player
    EXPECT_EQ(aTargets[0].m_nResets, 1);
    // Without the skipped instance four candidates remain: targets 0, 4, 2 and 1. These three
    // presses go from the first to the last.
    Press(kViewerKeyNextInstance);
    Press(kViewerKeyNextInstance);
    Press(kViewerKeyNextInstance);
    EXPECT_EQ(m_Viewer.GetSelected(), &aTargets[1]);
    Press(kViewerKeyNextInstance);
    EXPECT_EQ(m_Viewer.GetSelected(), &m_Player);
    EXPECT_EQ(m_Viewer.GetPosition(), 0);
}

TEST_F(AnimViewerTest, AFullListReturnsToThePlayerAfter128Presses)
{
    // Sized once and not grown afterwards, since the instances hold pointers to its elements.
    std::vector<CFakeTarget> aTargets(130);
    std::vector<SAnimViewerInstance> aInstances;
    for (uint32_t n = 0; n < aTargets.size(); ++n)
        aInstances.push_back({&aTargets[n], Code(3, 12), 0, n});
    StartWith(aInstances);
    // All share one kind and slot, and the input order is kept. Index 126 is the last one reached;
    // targets 127 to 129 never get a turn.
    EXPECT_EQ(m_Viewer.GetCandidate(126), &aTargets[126]);
    for (int i = 0; i < 127; ++i)
        Press(kViewerKeyNextInstance);
    EXPECT_EQ(m_Viewer.GetSelected(), &aTargets[126]);
    // The 128th press: 127 candidates and the player make a round of 128 places.
    Press(kViewerKeyNextInstance);
    EXPECT_EQ(m_Viewer.GetSelected(), &m_Player);
}
