// The level's small services, the game camera's tweens and rig, the island
// map with its save block, and the easing helpers.
#include "script/gameplay/game_camera.h"
#include "script/gameplay/gameplay_easing.h"
#include "script/gameplay/island_map.h"
#include "script/gameplay/level_services.h"
#include "scene/camera/cameras.h"
#include "support/level_session_fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Angles in the camera and easing code are in radians; multiplying by this lets the checks below
// be written in degrees.
constexpr float kDegree = 3.14159265f / 180.0f;

// ---- Island routes ----------------------------------------------------------

int32_t s_nQuest23 = 0;
// Answers 0 for every quest but 23, so that one variable is the routing's sole changing input
// here.
int32_t Quest23State(int32_t p_nQuest) { return p_nQuest == 23 ? s_nQuest23 : 0; }

TEST(IslandRoutesTest, NextIslandFollowsQuest23)
{
    SetIslandRouteQuestState(&Quest23State);
    struct SCase
    {
        // m_nBefore is the next step expected while quest 23 is in state 1, m_nAfter the one in
        // state 2.
        int32_t m_nFrom, m_nTo, m_nBefore, m_nAfter;
    };
    // Each answer is only the next hop, not the whole route: from 2 to 4 it is 3 in state 1, but 4
    // itself in state 2. Start and goal being equal gives -1, and the pairs with no route give 0.
    const SCase aCases[] = {
        {2, 15, 3, 5}, {3, 5, 4, 4}, {16, 4, 15, 15}, {17, 16, 16, 16}, {2, 4, 3, 4},
        {4, 2, 3, 2},  {5, 3, 4, 3}, {5, 17, 15, 15}, {15, 3, 5, 5},    {3, 2, 2, 2},
        {2, 2, -1, -1}, {7, 9, 0, 0}, {18, 2, 0, 0},
    };
    for (const SCase& c : aCases)
    {
        s_nQuest23 = 1;
        EXPECT_EQ(c.m_nBefore, GetNextIsland(c.m_nFrom, c.m_nTo)) << c.m_nFrom << "->" << c.m_nTo;
        s_nQuest23 = 2;
        EXPECT_EQ(c.m_nAfter, GetNextIsland(c.m_nFrom, c.m_nTo)) << c.m_nFrom << "->" << c.m_nTo;
    }
    // The routing keeps the function pointer between calls, so it is cleared to stop later tests
    // from reading this file's quest variable.
    SetIslandRouteQuestState(nullptr);
}

// ---- Door meshes, needed sounds, clickable list -----------------------------

TEST(DoorMeshRegistryTest, DoorsAreKnownByTheirLowerCaseFileName)
{
    // Constructing a registry publishes it through the global pointer, with no separate
    // registration call.
    CDoorMeshRegistry Registry;
    EXPECT_EQ(&Registry, g_pDoorMeshRegistry);
    Registry.Register(4, "Models/Doors/DOOR.CMH");
    Registry.Register(4, "Models/Other.cmh"); // the first name stays
    Registry.Register(9, "Models\\Doors\\FoldDoor.cmh");
    Registry.Register(11, "crate.cmh");
    // Door flags are worked out from the names registered so far, so this comes after the Register
    // calls and before the flag checks. Flag 0 goes to door.cmh and flag 1 to folddoor.cmh,
    // whatever the case or slash style of the path.
    Registry.PrepareDoors();
    EXPECT_TRUE(Registry.TestFlag(4, 0));
    EXPECT_FALSE(Registry.TestFlag(4, 1));
    EXPECT_TRUE(Registry.TestFlag(9, 1));
    EXPECT_FALSE(Registry.TestFlag(11, 0));
    // A flag index past the two kinds, or a mesh number never registered, answers false instead of
    // failing.
    EXPECT_FALSE(Registry.TestFlag(4, 2));
    EXPECT_FALSE(Registry.TestFlag(77, 0));
    EXPECT_EQ(4, Registry.FindByName("door.cmh"));
    // Mesh 4 kept its first name, so the second name was never stored and cannot be found.
    EXPECT_EQ(-1, Registry.FindByName("other.cmh"));
    char szName[8];
    // Eight bytes hold seven characters and the terminator, so longname.cmh is cut to longnam.
    ExtractLowerFileName("A/B/LongName.CMH", szName, sizeof(szName));
    EXPECT_STREQ("longnam", szName);
}

TEST(LevelServicesTest, NeededSoundsAndClickableList)
{
    ResetNeededSounds();
    // Nothing has been asked for since the reset, and sound 5 still counts as needed: an empty
    // record does not mean that no sound is needed.
    EXPECT_TRUE(IsSoundNeeded(5));
    NeedSound(0x10000 + 2047);
    EXPECT_FALSE(IsSoundNeeded(2048));

    struct SClickable : IClickable
    {
        // Already squared: 900 stands for 30 units on screen and 100 for 10.
        float m_fDistance;
        explicit SClickable(float p_f) : m_fDistance(p_f) {}
        float GetSquaredScreenDistance(float, float) override { return m_fDistance; }
    };
    CClickableList List;
    SClickable Far(900.0f), NearA(100.0f), NearB(100.0f);
    List.Add(&Far);
    List.Add(&NearA);
    List.Add(&NearB);
    // The limit is squared before comparing: 35 becomes 1225, so all three qualify. NearA and
    // NearB tie at 100, and the one added first wins.
    EXPECT_EQ(&NearA, List.FindNearest(0.0f, 0.0f, 35.0f));
    // A limit of 10 squares to 100, which equals the nearest distance, so the comparison is strict
    // and nothing is found.
    EXPECT_EQ(nullptr, List.FindNearest(0.0f, 0.0f, 10.0f));
    // Three entries are in already, so this tries five more than fit; the surplus is dropped and
    // the count stays at capacity.
    for (int32_t i = 3; i < CClickableList::kCapacity + 5; ++i)
        List.Add(&Far);
    EXPECT_EQ(CClickableList::kCapacity, List.GetCount());
}

// ---- Tutorial hints ---------------------------------------------------------

class CHintHost : public ITutorialHost
{
  public:
    int32_t GetFrameMode() override { return 1; }
    bool ShowTutorials() override { return true; }
    int32_t GetForcedQuest() override { return m_nQuest; }
    // Each Table.Update advances the hints by 0.1 s, so the 200 updates below cover 20 s.
    float GetGameFrameTime() override { return 0.1f; }
    // Hint 82 is added with a condition that holds only in view mode 0; changing this value
    // mid-test makes that condition fail.
    int32_t GetViewMode() override { return m_nViewMode; }
    bool IsTwoLocalPlayers() override { return false; }
    int32_t GetPlayerCount() override { return 1; }
    bool IsPlayerLocallyOwned(int32_t) override { return true; }
    bool PlayerUsesKeyboardMouse(int32_t) override { return true; }
    int32_t GetPlayerInputIndex(int32_t) override { return 0; }
    bool AreButtonsSwapped() override { return m_bSwapped; }
    int32_t m_nQuest = 8;
    int32_t m_nViewMode = 0;
    bool m_bSwapped = false;
};

TEST(TutorialTableTest, HintsOfTheForcedQuestCycleWithTheirAlphaRamps)
{
    // The recorder is never passed to the table; existing in this scope is enough for the hint
    // lines to reach m_asLines.
    CGameplayDrawRecorder Draw;
    CHintHost Host;
    CTutorialTable Table;
    // This entry belongs to another quest but still takes index 0, so hints 81 and 82 sit at
    // indices 1 and 2.
    Table.Add(7, 70, 1.0f, 0, 0);
    Table.Add(8, 81, 1.0f, 0, 0);
    Table.Add(8, 82, 1.0f, 0, 1); // while playing (view mode 0)
    // Quest change: wait 2 s, then the first hint of quest 8 shows for 5 s.
    std::vector<int32_t> anShown;
    std::vector<uint32_t> anAlpha;
    for (int32_t i = 0; i < 200; ++i)
    {
        // Lines pile up in the recorder, so they are cleared each frame to read only what this
        // update drew.
        Draw.m_asLines.clear();
        Table.Update(Host);
        for (const std::string& s : Draw.m_asLines)
            if (s.rfind("hint ", 0) == 0)
            {
                const int32_t nText = std::stoi(s.substr(5));
                // Only changes are recorded: a hint shown for fifty frames in a row gives one
                // entry, and its return after another hint gives a new one.
                if (anShown.empty() || anShown.back() != nText)
                    anShown.push_back(nText);
                // Alpha is the number after the line's last space. It is collected only for the
                // first showing of 81; by the second, anShown has three entries.
                if (nText == 81 && anShown.size() == 1)
                    anAlpha.push_back(static_cast<uint32_t>(std::stoul(s.substr(s.rfind(' ') + 1))));
            }
    }
    // 20 s: 2 wait, then 5 + 1 per hint: 81, 82, 81 (the quest-7 hint never shows).
    ASSERT_GE(anShown.size(), 3u);
    EXPECT_EQ(81, anShown[0]);
    EXPECT_EQ(82, anShown[1]);
    EXPECT_EQ(81, anShown[2]);
    // The ramp: up over 0.5 s, full, down over the last 0.5 s.
    ASSERT_GE(anAlpha.size(), 50u);
    // Five seconds at 0.1 s make 50 frames; summing 0.1 in floats may add one more.
    ASSERT_LE(anAlpha.size(), 51u);
    EXPECT_EQ(0u, anAlpha[0]);
    EXPECT_GT(anAlpha[3], anAlpha[1]);
    // Frame 25 is 2.5 s in, well between the two ramps, so the alpha is full.
    EXPECT_EQ(255u, anAlpha[25]);
    EXPECT_LT(anAlpha[48], anAlpha[46]);
    // At frame 49 about 0.1 s of the 0.5 s fade is left: 0.1 / 0.5 * 255 = 51, with one more
    // allowed for rounding.
    EXPECT_LE(anAlpha[49], 52u);

    // A hint whose condition stops holding fades out within 0.5 s, then the table waits.
    while (!(Table.GetState() == 1 && Table.GetCurrent() == 2))
        Table.Update(Host);
    // Leaving view mode 0 breaks hint 82's condition while it is showing; the loop above has made
    // sure that it is the current one.
    Host.m_nViewMode = 1;
    // The cap of 20 frames keeps a fade that never ends from hanging the test; a proper one takes
    // about 5 frames, 0.5 s at 0.1 s each.
    int32_t nFrames = 0;
    for (; nFrames < 20 && Table.GetState() == 1; ++nFrames)
        Table.Update(Host);
    EXPECT_LE(nFrames, 6);
    EXPECT_EQ(2, Table.GetState());
    // The wait has only just begun, so its timer still holds the full second.
    EXPECT_FLOAT_EQ(1.0f, Table.GetTimer());
}

TEST(TutorialTableTest, ButtonTagsSwapWithinTheOutput)
{
    struct SText : CGameplayDrawRecorder
    {
        // Supplies the tag marker and the two button names that SwapButtonTags looks up. The names
        // differ in length, so a swap has to move the text that follows and cannot simply
        // overwrite in place.
        const char* GetText(int32_t p_nTextId) override
        {
            switch (p_nTextId)
            {
            case 131102: return "$";
            case 131104: return "A";
            case 131106: return "BB";
            default: return "";
            }
        }
    } Draw;
    char szOut[64];
    // Each marked name becomes the other in a single pass, so a tag just written is not swapped
    // back. $C matches neither name and is copied as it stands.
    SwapButtonTags(szOut, sizeof(szOut), "press $A or $BB $C");
    EXPECT_STREQ("press $BB or $A $C", szOut);
    char szSmall[6];
    // The full result would be $BB four times over; six bytes leave room for five characters and
    // the terminator, so it stops in the middle of the second tag.
    SwapButtonTags(szSmall, sizeof(szSmall), "$A$A$A$A");
    EXPECT_STREQ("$BB$B", szSmall);
    CTutorialTable Table;
    for (int32_t i = 0; i < CTutorialTable::kCapacity + 3; ++i)
        Table.Add(1, i, 1.0f, 0, 0);
    EXPECT_EQ(CTutorialTable::kCapacity, Table.GetCount());
}

// ---- Floating indicators, rate meter ----------------------------------------

class CIndicatorDraw : public IIndicatorDraw
{
  public:
    bool IsHudHidden() override { return false; }
    // The camera sits 1000 units from the target along z, which is the 1000 in the expected height
    // below.
    void GetCamera(SVector3* p_pPosition, SVector3* p_pRight) override
    {
        *p_pPosition = {0.0f, 0.0f, -1000.0f};
        *p_pRight = {1.0f, 0.0f, 0.0f};
    }
    void DrawWorldBar(int32_t, const SVector3&, float, float, float, float, uint32_t p_nColour) override
    {
        // The fade is carried in the top byte of the colour, so that byte is all the test needs to
        // keep.
        m_anAlpha.push_back(p_nColour >> 24);
    }
    std::vector<uint32_t> m_anAlpha;
};

TEST(FloatingIndicatorTest, FadesOverItsDurationThenFrees)
{
    CIndicatorDraw Draw;
    // The indicator comes from a shared pool and is not owned here; it goes back by running out
    // its time, which the last update brings about.
    SFloatingIndicator* p = AcquireFloatingIndicator();
    ASSERT_NE(nullptr, p);
    const SVector3 Target = {0.0f, 0.0f, 0.0f};
    // The point lies 500 further along the line from the camera through the spot 350 above the
    // target. That line is about 1059.5 long, so the height gains 500 * 350 / 1059.5, about 165.2,
    // and ends near 515.2.
    p->Set(&Target, 350.0f, 0.5f, 0.5f, 0xff, true, false, Draw);
    // 500 beyond the target, away from the camera.
    EXPECT_NEAR(350.0f + 500.0f * 350.0f / std::sqrt(350.0f * 350.0f + 1000.0f * 1000.0f), p->m_vPoint.y, 1e-3f);
    for (int32_t i = 0; i < 4; ++i)
        p->Update(0.1f, Draw);
    EXPECT_EQ(0, p->m_bFree);
    // Every update draws two bars, so four updates leave eight alphas.
    ASSERT_EQ(8u, Draw.m_anAlpha.size());
    // After 0.1 s of 0.5 s, 0.8 of the life is left: 0.8 * 255 = 204.
    EXPECT_EQ(204u, Draw.m_anAlpha[0]);
    // Entry 6 is the first bar of the fourth update, with 0.1 s left: 0.2 * 255 = 51.
    EXPECT_EQ(51u, Draw.m_anAlpha[6]);
    // This passes the 0.5 s life, so the indicator frees itself and drops its pointer to Target,
    // which is a local and would otherwise dangle once the test returns.
    p->Update(0.2f, Draw);
    EXPECT_EQ(1, p->m_bFree);
    EXPECT_EQ(nullptr, p->m_pTarget);
}

TEST(RateMeterTest, CountsWithinItsWindow)
{
    SRateMeter Meter;
    Meter.Init(100, "m_SumZombies");
    // A window of 5 s starting at time 0. Add returns the sum of what is still inside the window,
    // the new amount included.
    Meter.Reset(5.0f, 0.0f);
    int32_t n = 0;
    for (int32_t i = 0; i < 5; ++i)
        n = Meter.Add(1, 0.1f + 0.2f * static_cast<float>(i));
    EXPECT_EQ(5, n);
    EXPECT_EQ(6, Meter.Add(1, 4.0f));
    // 3 s later the first five have left the window.
    EXPECT_EQ(2, Meter.Add(1, 7.0f));
    // At 7.0 the window reached back to 2.0 and still held the addition made at 4.0; at 12.5 it
    // reaches back to 7.5, so only the new one counts.
    EXPECT_EQ(1, Meter.Add(1, 12.5f));
    // Used before its window is set: each addition stands alone.
    SRateMeter Unset;
    EXPECT_EQ(3, Unset.Add(3, 1.0f));
    Unset.Init(10, "m_pSumFinish");
    // The 3 added before Init is not carried over, or this would be 5.
    EXPECT_EQ(2, Unset.Add(2, 2.0f));
}

// ---- Game camera ------------------------------------------------------------

TEST(CameraTweenTest, HeadingTurnsThroughZeroTheShortWay)
{
    SCameraTween Tween;
    // The second argument marks the value as an angle, which makes it wrap at a full turn.
    Tween.Init(350.0f * kDegree, true);
    // From 350 to 10 degrees is 20 degrees forward through zero, against 340 degrees back the
    // other way.
    Tween.Start(10.0f * kDegree, 1.0f);
    float fLargestStep = 0.0f;
    float fPrevious = Tween.m_fCurrent;
    bool bPassedZero = false;
    for (int32_t i = 0; i < 20; ++i)
    {
        Tween.Step(0.05f);
        const float a = Tween.m_fCurrent / kDegree;
        EXPECT_TRUE(a >= 340.0f || a <= 20.0f) << a; // never near 180
        EXPECT_GE(Tween.m_fCurrent, 0.0f);
        EXPECT_LT(Tween.m_fCurrent, 6.2832f);
        // The heading rises all the way, so its value can only drop where it wraps from a full
        // turn to zero.
        if (Tween.m_fCurrent < fPrevious)
            bPassedZero = true;
        // std::remainder folds the difference into half a turn either way, so the step across zero
        // counts as a small one and not as nearly 360 degrees.
        fLargestStep = std::max(fLargestStep, std::fabs(std::remainder(Tween.m_fCurrent - fPrevious, 6.2831853f)));
        fPrevious = Tween.m_fCurrent;
    }
    EXPECT_TRUE(bPassedZero);
    EXPECT_NEAR(10.0f * kDegree, Tween.m_fCurrent, 1e-4f);
    EXPECT_FALSE(Tween.m_bActive);
    // Twenty steps over 20 degrees average 1 degree each; the limit leaves room for the faster
    // middle of the easing and still catches a jump.
    EXPECT_LT(fLargestStep, 3.0f * kDegree);

    // Duration 0: the end value on the next step; a huge angle neither hangs nor escapes [0, 2 pi).
    SCameraTween Fov;
    Fov.Init(36.0f);
    Fov.Start(27.0f, 0.0f);
    Fov.Step(0.01f);
    EXPECT_FLOAT_EQ(27.0f, Fov.m_fCurrent);
    // At 1e30 neighbouring floats lie far more than a turn apart, so taking off one turn at a time
    // would never change the value.
    Tween.Start(1e30f, 0.5f);
    Tween.Step(1.0f);
    EXPECT_GE(Tween.m_fCurrent, 0.0f);
    EXPECT_LT(Tween.m_fCurrent, 6.29f);
}

// Holds a fake world, two fake players and the array of interface pointers that SetPlayers
// expects. As members they outlive any camera a test creates, so the raw pointers the camera keeps
// stay valid.
class GameCameraTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_apPlayers[0] = &m_aPlayers[0];
        m_apPlayers[1] = &m_aPlayers[1];
    }
    CFakeCameraWorld m_World;
    CFakeSessionPlayer m_aPlayers[2];
    ISessionPlayer* m_apPlayers[2] = {};
};

TEST_F(GameCameraTest, ASinglePlayerIsFollowedAtOnce)
{
    CMirrodyneCameraKillzone Camera(&m_World);
    // The mode can also be read through the free function IsThirdPerson, outside the camera, so it
    // is set explicitly here and not assumed from an earlier test.
    Camera.SetThirdPersonMode(false);
    Camera.SetPlayers(m_apPlayers, 1);
    Camera.Reset();
    // The world receives the addresses of the camera's own look-at and eye, not copies, so later
    // moves reach it without another call, and it must not use them once the camera is gone.
    EXPECT_EQ(Camera.GetTargetPointer(), m_World.m_pLookAt);
    EXPECT_EQ(&Camera.GetEye(), m_World.m_pEye);
    m_aPlayers[0].m_vPosition = {1000.0f, 0.0f, 500.0f};
    // With one player there is no smoothing: a single 0.05 s frame carries the follow point the
    // whole 1000 units.
    Camera.Update(0.05f);
    EXPECT_FLOAT_EQ(1000.0f, Camera.GetFollowPoint().x);
    EXPECT_FLOAT_EQ(500.0f, Camera.GetFollowPoint().z);
    EXPECT_FLOAT_EQ(36.0f, m_World.m_fFov);
    EXPECT_TRUE(IsThirdPerson() == false);
}

TEST_F(GameCameraTest, ALongFrameDoesNotSwingPastThePlayers)
{
    CMirrodyneCameraKillzone Camera(&m_World);
    Camera.SetThirdPersonMode(false);
    Camera.SetPlayers(m_apPlayers, 2);
    Camera.Reset();
    m_aPlayers[0].m_vPosition = {1000.0f, 0.0f, 0.0f};
    m_aPlayers[1].m_vPosition = {1000.0f, 0.0f, 0.0f};
    // With two players the follow point eases towards them. A step scaled by a frame as long as
    // 0.5 s could overshoot, so it has to stop at the players' 1000.
    Camera.Update(0.5f);
    EXPECT_LE(Camera.GetFollowPoint().x, 1000.0f + 1e-3f);
    EXPECT_GT(Camera.GetFollowPoint().x, 0.0f);
}

TEST_F(GameCameraTest, TheEngineCameraForgetsAClosedGameCamera)
{
    SCameraSet* pSet = GetCameraSet(0);
    ASSERT_NE(nullptr, pSet);
    {
        // Built without a world, the camera drives the engine's own camera set 0. The inner scope
        // destroys it before the last check.
        CMirrodyneCameraKillzone Camera;
        Camera.SetPlayers(m_apPlayers, 1);
        Camera.Reset();
        EXPECT_EQ(Camera.GetTargetPointer(), pSet->m_Target.m_pFollowed);
        EXPECT_TRUE(Camera.IsDriving());
    }
    // The set holds a raw pointer into the game camera, so the camera's destructor has to clear it
    // or the engine would follow freed memory.
    EXPECT_EQ(nullptr, pSet->m_Target.m_pFollowed);
}

TEST_F(GameCameraTest, ZoomGrowsOnlyWhenAllowedAndNeverBeyondTwo)
{
    CMirrodyneCameraKillzone Camera(&m_World);
    Camera.SetThirdPersonMode(false);
    Camera.SetPlayers(m_apPlayers, 2);
    m_aPlayers[1].m_vPosition = {-3150.0f, 0.0f, 0.0f}; // screen x = 5
    Camera.Reset();
    float t = 0.0f;
    // Moves the world's clock and the frame time together. t is captured by reference, so time
    // runs on from one call to the next.
    auto Step = [&](int32_t p_nFrames) {
        for (int32_t i = 0; i < p_nFrames; ++i)
        {
            t += 0.1f;
            m_World.m_fTime = t;
            Camera.Update(0.1f);
        }
    };
    // For 3 s the second player stands at the screen's edge, yet the zoom stays at 1 because
    // zooming out has not been allowed.
    Step(30);
    EXPECT_FLOAT_EQ(1.0f, Camera.GetZoom());
    Camera.AllowZoomOut();
    Step(20);
    EXPECT_GT(Camera.GetZoom(), 1.3f);
    // Twenty more seconds are far more than the growth needs, so exactly 2 shows a hard limit and
    // not a value still on its way.
    Step(200);
    EXPECT_FLOAT_EQ(2.0f, Camera.GetZoom());
}

TEST_F(GameCameraTest, WallsSwingThePitchAndPullTheShoulderIn)
{
    CMirrodyneCameraKillzone Camera(&m_World);
    Camera.SetThirdPersonMode(false);
    Camera.SetPlayers(m_apPlayers, 1);
    Camera.Reset();
    Camera.Update(0.05f);
    const float fNatural = Camera.GetPitch();
    // With no wall the pitch comes from an eye 1000 up and 1200 back, about 39.8 degrees.
    EXPECT_NEAR(std::atan(1000.0f / 1200.0f), fNatural, 1e-3f);
    m_World.m_fWallFraction = 0.5f;
    Camera.Update(0.05f);
    const float fFirst = Camera.GetPitch();
    EXPECT_LT(fFirst, fNatural);
    // The first blocked frame only began the swing; 200 frames, or 10 s, let it settle at 30
    // degrees.
    for (int32_t i = 0; i < 200; ++i)
        Camera.Update(0.05f);
    EXPECT_NEAR(30.0f * kDegree, Camera.GetPitch(), 1e-3f);

    // Third person: a wall 200 behind the look-at (fraction 0.4) pulls the
    // shoulder in to 170 at once; without it, it grows back at rate 2.
    Camera.SetThirdPersonMode(true);
    m_World.m_fWallFraction = 0.4f;
    Camera.Update(0.05f);
    EXPECT_FLOAT_EQ(170.0f, Camera.GetShoulderDistance());
    EXPECT_FLOAT_EQ(50.0f, m_World.m_fFov);
    // A negative fraction tells the fake world to report no wall.
    m_World.m_fWallFraction = -1.0f;
    Camera.Update(0.1f);
    // The gap to the full distance of 300 is 130, and rate 2 over 0.1 s closes 0.2 of it: 170 + 26
    // = 196.
    EXPECT_NEAR(170.0f + 130.0f * 0.2f, Camera.GetShoulderDistance(), 1e-3f);
}

// ---- Island map -------------------------------------------------------------

class IslandMapTest : public ::testing::Test
{
  protected:
    // Collects what the map draws; the tests below read its line list and quad count.
    CGameplayDrawRecorder m_Draw;
    SVector3 m_CornerA = {0.0f, 0.0f, 0.0f};
    SVector3 m_CornerB = {16000.0f, 0.0f, 16000.0f}; // 1000 units a cell
};

TEST_F(IslandMapTest, WalkingRevealsTheGridAndTheBlockRoundTrips)
{
    CIslandMap Map;
    EXPECT_EQ(&Map, g_pIslandMap);
    Map.Draw(0, 0.1f, 0.0f, nullptr, 0);
    EXPECT_TRUE(m_Draw.m_asLines.empty()); // no image yet
    // The two corners set the scale: a cell's row comes from x and its column from z. Prepare
    // needs the image and corners, so it follows.
    Map.SetMapImage(70000, &m_CornerA, &m_CornerB);
    Map.Prepare();
    ASSERT_TRUE(Map.IsPrepared());
    // The centre of cell (8, 8): cells whose centre lies within 1200.
    Map.RevealAround({8500.0f, 0.0f, 8500.0f});
    std::string sGrid;
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c)
            sGrid += Map.IsRevealed(r, c) ? '#' : '.';
    int32_t nRevealed = 0;
    for (char ch : sGrid)
        nRevealed += ch == '#' ? 1 : 0;
    // The four neighbours' centres are 1000 away, inside the 1200 radius; the diagonal ones are
    // about 1414 away and stay hidden.
    EXPECT_EQ(5, nRevealed); // (8, 8) and its four neighbours
    EXPECT_TRUE(Map.IsRevealed(7, 8) && Map.IsRevealed(9, 8) && Map.IsRevealed(8, 7) && Map.IsRevealed(8, 9));
    // Walking along the first row.
    for (float x = 500.0f; x < 16000.0f; x += 1000.0f)
        Map.RevealAround({x, 0.0f, 500.0f});
    for (int32_t r = 0; r < 16; ++r)
        EXPECT_TRUE(Map.IsRevealed(r, 0)) << r;
    // The walk keeps to z = 500, while this cell's centre is at z = 2500, 2000 away.
    EXPECT_FALSE(Map.IsRevealed(0, 2));
    // A point far outside, or not a number, reveals nothing and does not crash.
    Map.RevealAround({1e30f, 0.0f, NAN});

    // A corner shared with a hidden cell lifts; the hidden cell's quad is still drawn.
    EXPECT_FLOAT_EQ(0.001f, Map.GetCornerValue(8, 9));
    Map.Draw(0, 0.1f, 0.0f, nullptr, 0);
    // A revealed corner starts at 0.001 and rises by 0.5 a second while drawing: 0.1 s adds 0.05.
    EXPECT_NEAR(0.051f, Map.GetCornerValue(8, 9), 1e-5f);
    // One quad for each of the 16 by 16 cells, hidden or not.
    EXPECT_EQ(256, m_Draw.m_nQuads);

    uint8_t abBlock[kIslandMapSaveSize];
    WriteIslandMapBlock(Map, abBlock);
    CIslandMap Restored;
    // The length has to match exactly; one byte too few or too many is refused.
    EXPECT_FALSE(ReadIslandMapBlock(Restored, abBlock, 255));
    EXPECT_FALSE(ReadIslandMapBlock(Restored, abBlock, 257));
    ASSERT_TRUE(ReadIslandMapBlock(Restored, abBlock, sizeof(abBlock)));
    uint8_t abAgain[kIslandMapSaveSize];
    WriteIslandMapBlock(Restored, abAgain);
    EXPECT_EQ(0, std::memcmp(abBlock, abAgain, sizeof(abBlock)));
    // Revealed areas come back lifting from 0.01.
    EXPECT_FLOAT_EQ(0.01f, Restored.GetCornerValue(8, 8));
    // No revealed cell touches this corner, so it has not begun to lift.
    EXPECT_FLOAT_EQ(0.0f, Restored.GetCornerValue(12, 12));
    // Through the saved-object interface as well.
    uint8_t abSaved[300];
    // The buffer is larger than needed and the return value is the number of bytes written. A
    // buffer one byte short gives 0, and the comparison after it shows that the refused call left
    // the earlier bytes alone.
    EXPECT_EQ(256, Restored.Save(abSaved, sizeof(abSaved)));
    EXPECT_EQ(0, Restored.Save(abSaved, 255));
    EXPECT_EQ(0, std::memcmp(abBlock, abSaved, sizeof(abBlock)));
}

TEST_F(IslandMapTest, RowsConsideredNearTheEdges)
{
    CIslandMap Map;
    Map.SetMapImage(70000, &m_CornerA, &m_CornerB);
    Map.Prepare();
    // x = 1000 is the border between rows 0 and 1, so the centre of cell (0, 8) is 500 away.
    Map.RevealAround({1000.0f, 0.0f, 8500.0f}); // f = 1: rows 0 to 3
    EXPECT_TRUE(Map.IsRevealed(0, 8));
    Map.RevealAround({15000.0f, 0.0f, 500.0f}); // f = 15: rows 12 to 15
    EXPECT_TRUE(Map.IsRevealed(15, 0));
    // This cell's centre is 500 off in x and 1000 off in z, about 1118 away and so just within
    // 1200.
    EXPECT_TRUE(Map.IsRevealed(14, 1));
    // Only corners that started lifting clear at once.
    Map.FinishReveal();
    // The corner is revealed but no Draw has moved it yet, so FinishReveal leaves it at its
    // starting value.
    EXPECT_FLOAT_EQ(0.001f, Map.GetCornerValue(15, 0));
    Map.Draw(0, 0.1f, 0.0f, nullptr, 0);
    Map.FinishReveal();
    EXPECT_FLOAT_EQ(1.0f, Map.GetCornerValue(15, 0));
    // At full value the corner's alpha byte is zero.
    EXPECT_EQ(0x00808080u, Map.GetCornerColour(15, 0));
    // Corners on one line: nothing prepared, nothing revealed.
    SVector3 Flat = {16000.0f, 0.0f, 0.0f};
    CIslandMap Line;
    // Both corners have z = 0, so the cells would have no depth and a position could not be
    // divided into columns.
    Line.SetMapImage(70000, &m_CornerA, &Flat);
    Line.Prepare();
    EXPECT_FALSE(Line.IsPrepared());
    Line.RevealAround({0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(Line.IsRevealed(0, 0));
}

// ---- Easing and the instance pool -------------------------------------------

TEST(GameplayEasingTest, RemapsAndPingPong)
{
    // The last two arguments are the inputs that map to the first and second values: 1 gives 10
    // and 0 gives 2. Inputs outside that range are held at the nearer end, so -5 gives 2.
    EXPECT_FLOAT_EQ(2.0f, RemapClamped(10.0f, 2.0f, -5.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(10.0f, RemapClamped(10.0f, 2.0f, 5.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(6.0f, RemapClamped(10.0f, 2.0f, 0.5f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(6.0f, RemapEaseInOut(10.0f, 2.0f, 0.5f, 1.0f, 0.0f));
    // Easing is flat at its ends: a straight line would already be at 2.008 here, outside the
    // tolerance.
    EXPECT_NEAR(2.0f, RemapEaseInOut(10.0f, 2.0f, 0.001f, 1.0f, 0.0f), 1e-4f);
    EXPECT_NEAR(10.0f, RemapEaseInOut(10.0f, 2.0f, 0.999f, 1.0f, 0.0f), 1e-4f);
    // Two steps over [0, 1]: the first eases from a to b, the second back.
    EXPECT_NEAR(0.0f, PingPongEase(0.0f, 1.0f, 0.001f, 2, 1.0f, 0.0f), 1e-3f);
    // With two steps each takes half the input range, so 0.25 is the middle of the way out and
    // 0.75 the middle of the way back.
    EXPECT_FLOAT_EQ(0.5f, PingPongEase(0.0f, 1.0f, 0.25f, 2, 1.0f, 0.0f));
    EXPECT_NEAR(1.0f, PingPongEase(0.0f, 1.0f, 0.499f, 2, 1.0f, 0.0f), 1e-3f);
    EXPECT_NEAR(1.0f, PingPongEase(0.0f, 1.0f, 0.501f, 2, 1.0f, 0.0f), 1e-3f);
    EXPECT_FLOAT_EQ(0.5f, PingPongEase(0.0f, 1.0f, 0.75f, 2, 1.0f, 0.0f));
    EXPECT_NEAR(0.0f, PingPongEase(0.0f, 1.0f, 1.0f, 2, 1.0f, 0.0f), 1e-3f);
}

TEST(GameplayEasingTest, OrientationBlendKeepsARotation)
{
    // The inputs are three rows of four floats whose fourth column stays out of the result; the
    // output packs three rows of three.
    const float afIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float afQuarter[12] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0}; // 90 degrees about y
    float afOut[9];
    BuildOrientationFromPoints(afOut, afIdentity, afIdentity, 0.5f);
    // In the packed 3 by 3 result the diagonal is at 0, 4 and 8, the indices divisible by 4.
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_NEAR(i % 4 == 0 ? 1.0f : 0.0f, afOut[i], 1e-5f);
    BuildOrientationFromPoints(afOut, afIdentity, afQuarter, 1.0f);
    // Turns a packed index into one for rows of four: i = 5 is row 1, column 2, so it reads
    // afQuarter[6].
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_NEAR(afQuarter[i / 3 * 4 + i % 3], afOut[i], 1e-5f) << i;
    BuildOrientationFromPoints(afOut, afIdentity, afQuarter, 0.5f);
    // Halfway has to be a true 45 degree turn, about 0.707 here; averaging the two matrices would
    // give 0.5 and shrink the axes.
    EXPECT_NEAR(std::cos(45.0f * kDegree), afOut[0], 1e-5f);
    EXPECT_NEAR(1.0f, afOut[4], 1e-5f);
}

TEST(GameplayEasingTest, ASixthBoomerangWaitsForARelease)
{
    struct SFactory : IPooledInstanceFactory
    {
        int32_t m_anInstances[5] = {};
        // Hands out addresses in its own array, so every instance is distinct and non-null and the
        // factory keeps ownership.
        void* CreatePooledInstance(int32_t, int32_t p_nIndex, const char*) override { return &m_anInstances[p_nIndex]; }
    } Factory;
    SInstancePool Pool;
    EXPECT_EQ(nullptr, AcquirePooledInstance(Pool, 0));
    // Release returns the slot it freed, or the pool's size when the pointer is not in it: 0 for
    // this empty pool, 5 for the unknown pointer further down.
    EXPECT_EQ(0, ReleasePooledInstance(Pool, 0, &Factory));
    FillInstancePool(Pool, 0, 5, "ObjetCommun/Objects/Weapons/Boomerang/Compiled/Boomerang.cmh", Factory);
    void* apTaken[5];
    for (void*& p : apTaken)
        ASSERT_NE(nullptr, p = AcquirePooledInstance(Pool, 0));
    EXPECT_EQ(nullptr, AcquirePooledInstance(Pool, 0));
    EXPECT_EQ(2, ReleasePooledInstance(Pool, 0, apTaken[2]));
    EXPECT_EQ(5, ReleasePooledInstance(Pool, 0, &Pool));
    // Slot 2 is the only free one, so the instance just released is handed out again.
    EXPECT_EQ(apTaken[2], AcquirePooledInstance(Pool, 0));
}

} // namespace
