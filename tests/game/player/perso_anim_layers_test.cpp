// The player's animation layers against a recording animation player: idle,
// the second idle after 4 s, the walk/run blend by speed with its
// thresholds (and the wounded ones), the aim layers' blend, and the torso's
// turn and clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "game/player/perso_anim_layers.h"

namespace
{
// Each layer's animation, loop flag, weight, speed and phase; every
// animation lasts one second except the run (0.5 s).
class CLayerRecorder final : public IPersoAnimLayers
{
  public:
    struct SLayer
    {
        int32_t m_nAnim = -1;
        bool m_bLoop = false;
        float m_fWeight = 0.0f;
        float m_fSpeed = 1.0f;
        float m_fPhase = 0.0f;
        float m_fTime = 0.0f;
        int32_t m_nQueued = -1;
        int32_t m_nStarts = 0;
    };
    int32_t GetLayerAnim(int32_t l) const override { return Find(l).m_nAnim; }
    bool IsLayerLooping(int32_t l) const override { return Find(l).m_bLoop; }
    void PlayLooped(int32_t a, float s, int32_t l, float w) override { Start(a, s, l, w, true); }
    void PlayOnce(int32_t a, float s, int32_t l, float w) override { Start(a, s, l, w, false); }
    void QueueLooped(int32_t a, float, int32_t l, float) override { m_aLayers[l].m_nQueued = a; }
    int32_t GetNextQueuedAnim(int32_t l) const override { return Find(l).m_nQueued; }
    void ResetLayer(int32_t l) override { m_aLayers[l] = SLayer(); }
    float GetLayerWeight(int32_t l) const override { return Find(l).m_fWeight; }
    void SetLayerWeight(int32_t l, float w) override { m_aLayers[l].m_fWeight = w; }
    float GetLayerSpeed(int32_t l) const override { return Find(l).m_fSpeed; }
    void SetLayerSpeed(int32_t l, float s) override { m_aLayers[l].m_fSpeed = s; }
    float GetLayerPhase(int32_t l) const override { return Find(l).m_fPhase; }
    void SetLayerPhase(int32_t l, float p) override { m_aLayers[l].m_fPhase = p; }
    void SetLayerTime(int32_t l, float t) override { m_aLayers[l].m_fTime = t; }
    float GetAnimDuration(int32_t a) const override { return a == 11 || a == 208 ? 0.5f : 1.0f; }

    const SLayer& Find(int32_t l) const
    {
        static const SLayer k_Empty;
        const auto it = m_aLayers.find(l);
        return it != m_aLayers.end() ? it->second : k_Empty;
    }
    std::map<int32_t, SLayer> m_aLayers;

  private:
    void Start(int32_t a, float s, int32_t l, float w, bool p_bLoop)
    {
        SLayer& L = m_aLayers[l];
        L.m_nAnim = a;
        L.m_bLoop = p_bLoop;
        L.m_fWeight = w;
        L.m_fSpeed = s;
        L.m_fPhase = 0.0f;
        ++L.m_nStarts;
    }
};

SPersoLayerInput Moving(float p_fSpeed, float p_fHealth = 100.0f)
{
    SPersoLayerInput In;
    In.m_fDeltaTime = 0.04f;
    In.m_fFrameSpeed = p_fSpeed;
    In.m_nWalkPhase = p_fSpeed > 0.0f ? 2 : 0;
    In.m_bMoveInputHeld = p_fSpeed > 0.0f;
    In.m_Query.m_fHealth = p_fHealth;
    return In;
}

// Frames enough for the smoothed speed to reach the frame speed.
void Settle(CPersoAnimLayerLogic& p_rLogic, CLayerRecorder& p_rLayers, const SPersoLayerInput& p_rIn)
{
    for (int i = 0; i < 50; ++i)
        p_rLogic.Update(p_rLayers, p_rIn);
}
} // namespace

TEST(PersoAnimLayersTest, StandingStillPlaysTheIdleAndTheSecondIdleAfterFourSeconds)
{
    CPersoAnimLayerLogic Logic;
    CLayerRecorder Layers;
    SPersoLayerInput In = Moving(0.0f);
    In.m_Query.m_nHandClass = 1; // the AK47's idle is 147 for both
    Logic.Update(Layers, In);
    EXPECT_EQ(Layers.GetLayerAnim(0), 147);
    EXPECT_TRUE(Layers.IsLayerLooping(0));
    for (int i = 0; i < 120; ++i)
        Logic.Update(Layers, In);
    EXPECT_GT(Logic.m_fStateTimer, 4.0f);
    EXPECT_EQ(Layers.GetLayerAnim(0), 147);
    EXPECT_EQ(Layers.Find(0).m_nStarts, 1) << "the same animation is not restarted";
    // Held input resets the idle clock.
    In.m_bMoveInputHeld = true;
    Logic.Update(Layers, In);
    EXPECT_EQ(Logic.m_fStateTimer, 0.0f);
}

TEST(PersoAnimLayersTest, SpeedChoosesIdleWalkAndRunWithTheirRates)
{
    const struct
    {
        const char* m_szWhat;
        float m_fSpeed;
        float m_fHealth;
        int32_t m_nBase;
        int32_t m_nRun;
        float m_fRunWeight;
        float m_fBaseRate;
    } aCases[] = {
        {"below 4: idle", 3.0f, 100.0f, 0, -1, 0.0f, 1.0f},
        {"half the low threshold", 69.5f, 100.0f, 1, -1, 0.0f, 0.5f},
        {"at the low threshold", 139.0f, 100.0f, 1, 11, 0.0f, 1.0f},
        {"between the thresholds", 244.5f, 100.0f, 1, 11, 0.5f, 1.5f},
        {"at the high threshold", 350.0f, 100.0f, 1, 11, 1.0f, 2.0f},
        {"beyond it", 525.0f, 100.0f, 1, 11, 1.0f, 3.0f},
        {"wounded at 70", 70.0f, 30.0f, 207, 208, 0.0f, 1.0f},
        {"wounded at 262.5", 262.5f, 30.0f, 207, 208, 1.0f, 2.0f},
        {"wounded half way", 166.25f, 20.0f, 207, 208, 0.5f, 1.5f},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_szWhat);
        CPersoAnimLayerLogic Logic;
        CLayerRecorder Layers;
        const SPersoLayerInput In = Moving(C.m_fSpeed, C.m_fHealth);
        Settle(Logic, Layers, In);
        EXPECT_EQ(Layers.GetLayerAnim(0), C.m_nBase);
        EXPECT_EQ(Layers.GetLayerAnim(1), C.m_nRun);
        EXPECT_NEAR(Layers.GetLayerWeight(1), C.m_fRunWeight, 1e-4f);
        EXPECT_NEAR(Layers.GetLayerSpeed(0), C.m_fBaseRate, 1e-4f);
    }
}

TEST(PersoAnimLayersTest, BetweenFourAndTwelveTheCharacterKeepsWhatItWasDoing)
{
    CPersoAnimLayerLogic Logic;
    CLayerRecorder Layers;
    Logic.Update(Layers, Moving(8.0f));
    EXPECT_EQ(Layers.GetLayerAnim(0), 0) << "standing stays standing";
    Settle(Logic, Layers, Moving(100.0f));
    Logic.Update(Layers, Moving(8.0f));
    EXPECT_EQ(Layers.GetLayerAnim(0), 1) << "walking keeps walking";
    Logic.Update(Layers, Moving(2.0f));
    EXPECT_EQ(Layers.GetLayerAnim(0), 0);
}

TEST(PersoAnimLayersTest, TheRunKeepsStepWithTheWalk)
{
    CPersoAnimLayerLogic Logic;
    CLayerRecorder Layers;
    Settle(Logic, Layers, Moving(300.0f));
    Layers.SetLayerPhase(0, 0.25f);
    Logic.SyncLayers(Layers);
    EXPECT_FLOAT_EQ(Layers.Find(1).m_fTime, 0.125f) << "a quarter of the run's half second";
}

TEST(PersoAnimLayersTest, AimingBlendsTheAimPosesInOverAFifthOfASecond)
{
    CPersoAnimLayerLogic Logic;
    CLayerRecorder Layers;
    SPersoLayerInput In = Moving(0.0f);
    In.m_bAiming = true;
    In.m_bStickDirection = true;
    In.m_fStickForwardDot = 1.0f;
    In.m_fStickSideAngle = 1.5708f;
    const float afExpected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (const float fBlend : afExpected)
    {
        Logic.Update(Layers, In);
        EXPECT_NEAR(Logic.m_fAimBlend, fBlend, 1e-5f);
        EXPECT_NEAR(Layers.GetLayerWeight(6), fBlend, 1e-5f);
    }
    EXPECT_EQ(Layers.GetLayerAnim(0), 533) << "the aim base pose";
    EXPECT_EQ(Layers.GetLayerAnim(2), 538) << "moving forward";
    EXPECT_NEAR(Layers.GetLayerWeight(2), 1.0f, 1e-5f);
    EXPECT_NEAR(Layers.GetLayerWeight(7), 0.07f, 1e-5f) << "the aim-up share of a level aim";
    In.m_bAiming = false;
    for (int i = 0; i < 6; ++i)
        Logic.Update(Layers, In);
    EXPECT_EQ(Logic.m_fAimBlend, 0.0f);
    EXPECT_EQ(Layers.GetLayerAnim(6), -1) << "layers 2-8 reset once the blend is out";
}

// A boomerang in hand aims with its own set; the throw's trigger plays its
// throwing poses on the aim-pitch layers from their start for as long as
// they last (one second here), then the aim poses come back. While it is
// out the set stays the boomerang's, whatever the hand holds.
TEST(PersoAnimLayersTest, ABoomerangThrowPlaysItsThrowingPosesThenTheAimPosesAgain)
{
    CPersoAnimLayerLogic Logic;
    CLayerRecorder Layers;
    SPersoLayerInput In = Moving(0.0f);
    In.m_bAiming = true;
    In.m_Query.m_nHandClass = 7;
    for (int i = 0; i < 6; ++i)
        Logic.Update(Layers, In);
    EXPECT_EQ(Layers.GetLayerAnim(0), 573) << "the boomerang's aim base pose";
    EXPECT_EQ(Layers.GetLayerAnim(6), 573);
    EXPECT_EQ(Layers.GetLayerAnim(7), 572);
    EXPECT_EQ(Layers.GetLayerAnim(8), 574);
    EXPECT_LT(Logic.m_fShootPosesStarted, 0.0f);

    In.m_bShootTrigger = true;
    Layers.SetLayerPhase(6, 0.7f);
    Logic.Update(Layers, In);
    EXPECT_FLOAT_EQ(Logic.m_fShootPosesStarted, 1.0f) << "the trigger is taken with the poses' duration";
    EXPECT_EQ(Layers.GetLayerAnim(6), 576);
    EXPECT_EQ(Layers.GetLayerAnim(7), 575);
    EXPECT_EQ(Layers.GetLayerAnim(8), 577);
    EXPECT_EQ(Layers.GetLayerPhase(6), 0.0f) << "from their start";
    EXPECT_NEAR(Layers.GetLayerWeight(6), 1.0f, 1e-5f);
    EXPECT_NEAR(Layers.GetLayerWeight(7), 0.07f, 1e-5f);

    // The trigger taken, the poses play on; the boomerang is out meanwhile.
    In.m_bShootTrigger = false;
    In.m_Query.m_nHandClass = -1;
    In.m_Query.m_bBoomerangOut = true;
    for (int i = 0; i < 20; ++i)
        Logic.Update(Layers, In);
    EXPECT_LT(Logic.m_fShootPosesStarted, 0.0f);
    EXPECT_EQ(Layers.GetLayerAnim(6), 576) << "still throwing 0.8 s in";
    EXPECT_EQ(Layers.Find(6).m_nStarts, 2);
    for (int i = 0; i < 6; ++i)
        Logic.Update(Layers, In);
    EXPECT_EQ(Layers.GetLayerAnim(6), 573) << "the aim poses once the throw is over";
    EXPECT_EQ(Layers.GetLayerAnim(0), 573) << "a boomerang out keeps its set";
}

TEST(PersoAnimLayersTest, TheTorsoTurnsTowardItsTargetAndStaysNearTheFacing)
{
    const struct
    {
        const char* m_szWhat;
        float m_fTorso, m_fTarget, m_fFacing, m_fDt;
        bool m_bClamp;
        float m_fExpected;
    } aCases[] = {
        {"a long step lands on the target", 0.0f, 1.0f, 0.0f, 1.0f, true, 1.0f},
        {"a short step", 0.0f, 1.0f, 0.0f, 0.01f, true, 0.01f * 17.27f * 0.9f},
        {"clamped to 1.884 of the facing", 0.0f, 3.0f, 0.0f, 1.0f, true, 1.884f},
        {"clamped the other way", 0.0f, 3.5f, 0.0f, 1.0f, true, 6.28f - 1.884f},
        {"no clamp in state 3", 0.0f, 2.5f, 0.0f, 1.0f, false, 2.5f},
        {"the target across zero", 6.2f, 0.1f, 0.0f, 1.0f, true, 0.1f},
    };
    for (const auto& C : aCases)
    {
        SCOPED_TRACE(C.m_szWhat);
        EXPECT_NEAR(TurnPersoTorso(C.m_fTorso, C.m_fTarget, C.m_fFacing, C.m_fDt, C.m_bClamp), C.m_fExpected,
                    1e-4f);
    }
    EXPECT_EQ(TurnPersoTorso(NAN, 1.0f, 0.0f, 1.0f, true), 1.0f) << "a bad heading starts again from 0";
}

namespace
{
// Frames of the throw until the item leaves the hand (-1 when it never does
// within 3 s); the throw is asked for in the first frame.
int FramesToRelease(CPersoAnimLayerLogic& p_rLogic, IPersoAnimLayers& p_rLayers, const SPersoLayerInput& p_rIn)
{
    for (int i = 1; i <= 75; ++i)
    {
        p_rLogic.Update(p_rLayers, p_rIn);
        if (p_rLogic.m_bReleaseNow)
            return i;
    }
    return -1;
}

// Every animation lasts the given time (0: the body lacks them).
class CFixedLengthLayers final : public IPersoAnimLayers
{
  public:
    explicit CFixedLengthLayers(float p_fLength) : m_fLength(p_fLength) {}
    int32_t GetLayerAnim(int32_t) const override { return -1; }
    bool IsLayerLooping(int32_t) const override { return false; }
    void PlayLooped(int32_t, float, int32_t, float) override {}
    void PlayOnce(int32_t, float, int32_t, float) override {}
    void QueueLooped(int32_t, float, int32_t, float) override {}
    int32_t GetNextQueuedAnim(int32_t) const override { return -1; }
    void ResetLayer(int32_t) override {}
    float GetLayerWeight(int32_t) const override { return 0.0f; }
    void SetLayerWeight(int32_t, float) override {}
    float GetLayerSpeed(int32_t) const override { return 1.0f; }
    void SetLayerSpeed(int32_t, float) override {}
    float GetLayerPhase(int32_t) const override { return 0.0f; }
    void SetLayerPhase(int32_t, float) override {}
    void SetLayerTime(int32_t, float) override {}
    float GetAnimDuration(int32_t) const override { return m_fLength; }
    float m_fLength;
};
} // namespace

TEST(PersoAnimLayersTest, AThrowPlaysItsSetAndLetsTheItemGoAfterTwoThirdsOfASecond)
{
    for (const bool bBait : {false, true})
    {
        SCOPED_TRACE(bBait ? "bait" : "molotov");
        CPersoAnimLayerLogic Logic;
        CLayerRecorder Layers;
        SPersoLayerInput In = Moving(0.0f);
        In.m_bThrowingBait = bBait;
        ASSERT_TRUE(Logic.RequestThrow(12));
        EXPECT_TRUE(Logic.HoldsThrownItem());
        Logic.Update(Layers, In);
        EXPECT_EQ(Layers.GetLayerAnim(11), bBait ? 632 : 629);
        EXPECT_EQ(Layers.GetLayerAnim(12), bBait ? 633 : 630);
        EXPECT_EQ(Layers.GetLayerAnim(13), bBait ? 631 : 628);
        EXPECT_FALSE(Layers.IsLayerLooping(11));
        EXPECT_FLOAT_EQ(Logic.m_fThrowTimer, 0.8f) << "the animation's second less 0.2";
        // A second request while the first plays is refused.
        EXPECT_FALSE(Logic.RequestThrow(13));
        // 0.04 s frames: 16 frames after the request make 0.64 s, 17 make 0.68.
        int nRelease = -1;
        for (int i = 1; i <= 30 && nRelease < 0; ++i)
        {
            Logic.Update(Layers, In);
            if (Logic.m_bReleaseNow)
                nRelease = i;
            else
                EXPECT_TRUE(Logic.HoldsThrownItem());
        }
        EXPECT_EQ(nRelease, 17);
        EXPECT_FALSE(Logic.HoldsThrownItem());
        EXPECT_EQ(Logic.m_nThrownItem, 12);
        EXPECT_GT(Layers.GetLayerWeight(11), 0.9f);
        // Once and only once; the blend then falls back and the aim blend is cleared.
        int nMore = 0;
        for (int i = 0; i < 30; ++i)
        {
            Logic.Update(Layers, In);
            nMore += Logic.m_bReleaseNow ? 1 : 0;
        }
        EXPECT_EQ(nMore, 0);
        EXPECT_FALSE(Logic.IsThrowing());
        EXPECT_EQ(Layers.GetLayerAnim(11), -1);
        EXPECT_TRUE(Logic.RequestThrow(13)) << "a new throw once the last one is over";
    }
}

TEST(PersoAnimLayersTest, AThrowShorterThanItsMomentOrWithoutAnimationStillLetsGo)
{
    // A body without throw animations, one whose throw is shorter than
    // 0.66 s, and a normal one: each throw lets its item go exactly once.
    const struct
    {
        float m_fLength;
        int m_nMaxFrames;
    } k_aCases[] = {{0.0f, 2}, {0.5f, 14}, {1.1f, 18}};
    for (const auto& c : k_aCases)
    {
        SCOPED_TRACE(c.m_fLength);
        CPersoAnimLayerLogic Logic;
        CFixedLengthLayers Layers(c.m_fLength);
        SPersoLayerInput In = Moving(0.0f);
        ASSERT_TRUE(Logic.RequestThrow(5));
        const int nFrames = FramesToRelease(Logic, Layers, In);
        EXPECT_GT(nFrames, 0);
        EXPECT_LE(nFrames, c.m_nMaxFrames);
        EXPECT_EQ(FramesToRelease(Logic, Layers, In), -1) << "released twice";
    }
}

TEST(PersoAnimLayersTest, TwoPlayersThrowingInTheSameFrameBothLetGo)
{
    CPersoAnimLayerLogic First, Second;
    CLayerRecorder FirstLayers, SecondLayers;
    const SPersoLayerInput In = Moving(0.0f);
    ASSERT_TRUE(First.RequestThrow(1));
    ASSERT_TRUE(Second.RequestThrow(2));
    int nFirst = 0, nSecond = 0;
    for (int i = 0; i < 40; ++i)
    {
        First.Update(FirstLayers, In);
        Second.Update(SecondLayers, In);
        nFirst += First.m_bReleaseNow ? 1 : 0;
        nSecond += Second.m_bReleaseNow ? 1 : 0;
    }
    EXPECT_EQ(nFirst, 1);
    EXPECT_EQ(nSecond, 1);
}

TEST(PersoAnimLayersTest, ThrowVelocityFollowsTheFacingAndThePitch)
{
    // Straight ahead: 0.07 of the pitch range up, 921 along and 556 up.
    SVector3 v = GetPersoThrowVelocity({0.0f, 0.0f, 2.0f}, 0.0f);
    EXPECT_NEAR(v.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.z, 921.0f, 1e-2f);
    EXPECT_NEAR(v.y, 556.0f, 1e-2f);
    // Looking fully down: capped at a = 1, 1200 along and 900 up at most.
    v = GetPersoThrowVelocity({3.0f, 0.0f, 4.0f}, 1.0f);
    EXPECT_NEAR(v.x, 720.0f, 1e-2f);
    EXPECT_NEAR(v.z, 960.0f, 1e-2f);
    EXPECT_NEAR(v.y, 900.0f, 1e-2f);
    // Looking fully up: no upward speed below 0; a facing without length
    // or a fraction that is not finite still gives a finite throw.
    v = GetPersoThrowVelocity({1.0f, 0.0f, 0.0f}, -1.0f);
    EXPECT_NEAR(v.y, 0.0f, 1e-3f);
    EXPECT_NEAR(v.x, 621.0f, 1e-2f);
    v = GetPersoThrowVelocity({0.0f, 5.0f, 0.0f}, std::nanf(""));
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_NEAR(v.z, 921.0f, 1e-2f);
}

TEST(PersoAnimLayersTest, SteppingIntoWaterPlaysTheSplashOnceOverTheBody)
{
    CPersoAnimLayerLogic Logic;
    CLayerRecorder Layers;
    SPersoLayerInput In = Moving(200.0f);
    // Already in water on the first frame (a level starting in the shallows):
    // nothing to step into.
    In.m_bFeetInWater = true;
    Logic.Update(Layers, In);
    EXPECT_EQ(Layers.GetLayerAnim(e_PersoLayerUpperBody), -1);
    // Out, then in again: the splash plays once over the walk, on the layer
    // whose keys reach the player.
    In.m_bFeetInWater = false;
    Logic.Update(Layers, In);
    In.m_bFeetInWater = true;
    Logic.Update(Layers, In);
    const CLayerRecorder::SLayer& Splash = Layers.Find(e_PersoLayerUpperBody);
    EXPECT_EQ(Splash.m_nAnim, kPersoAnimWaterSplash);
    EXPECT_FALSE(Splash.m_bLoop);
    EXPECT_FLOAT_EQ(Splash.m_fWeight, kPersoWaterSplashWeight);
    EXPECT_NE(Layers.GetLayerAnim(e_PersoLayerBase), kPersoAnimWaterSplash);
    // Wading on does not splash again.
    for (int32_t i = 0; i < 10; ++i)
        Logic.Update(Layers, In);
    EXPECT_EQ(Layers.Find(e_PersoLayerUpperBody).m_nStarts, 1);
    EXPECT_EQ(Logic.m_nWaterSplashes, 1);

    // No splash over an action of the upper body, while aiming, or outside
    // the states on foot.
    const struct
    {
        bool m_bUpperBusy;
        bool m_bAiming;
        int32_t m_nState;
        bool m_bSplash;
    } aCases[] = {{false, false, 0, true},  {true, false, 0, false}, {false, true, 0, false},
                  {false, false, 12, false}, {false, false, 16, true}};
    for (const auto& C : aCases)
    {
        CPersoAnimLayerLogic L;
        CLayerRecorder R;
        SPersoLayerInput I = Moving(200.0f);
        I.m_nState = C.m_nState;
        I.m_bAiming = C.m_bAiming;
        if (C.m_bUpperBusy)
            R.PlayOnce(31, 1.0f, e_PersoLayerUpperBody, 1.0f);
        L.Update(R, I);
        I.m_bFeetInWater = true;
        EXPECT_EQ(L.UpdateWaterSplash(R, I), C.m_bSplash) << C.m_nState << C.m_bAiming << C.m_bUpperBusy;
        EXPECT_EQ(R.GetLayerAnim(e_PersoLayerUpperBody) == kPersoAnimWaterSplash, C.m_bSplash);
    }
}
