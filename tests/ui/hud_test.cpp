// The HUD's player panels, overlays and 2D widgets as queued quads, with a
// fake level session.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx/fx_renderers.h"
#include "ui/hud.h"
#include "ui/hud_widgets.h"
#include "ui/sprite_region.h"
#include "ui_recorder.h"

namespace
{
// Stands in for the level. A test writes the public fields between frames, and because the HUD
// asks for the player again, the next Draw works on the new values. Sound ids are kept in the
// order played, so a test can check both how many there were and which came first.
class CFakeSession final : public IHudSession
{
public:
    int32_t GetPlayerCount() const override { return int32_t(m_aPlayers.size()); }
    // Hands over a copy, so nothing the HUD does to its SHudPlayer reaches m_aPlayers. The index
    // is used as it comes: it has to be below GetPlayerCount().
    bool GetPlayer(int32_t i, SHudPlayer& p_rPlayer) const override
    {
        p_rPlayer = m_aPlayers[size_t(i)];
        return true;
    }
    float GetClockTime() const override { return m_fClock; }
    float GetTimeStep() const override { return m_fStep; }
    bool IsStoryLevel() const override { return m_bStory; }
    void PlaySound2D(int32_t p_nId, float, float) override { m_anSounds.push_back(p_nId); }
    bool WasScoreDetailsKeyPressed() const override { return m_bKey; }
    // Fills in the time alone, and a negative one; the other fields keep what the caller had in
    // them.
    bool GetScoreDetails(int32_t, SHudScoreDetails& p_rScore) const override
    {
        p_rScore.m_nTimeLeft = -30;
        return true;
    }

    // One default player from the start. A test that needs the second panel replaces the whole
    // list.
    std::vector<SHudPlayer> m_aPlayers{SHudPlayer()};
    float m_fClock = 0.0f;
    float m_fStep = 1.0f / 60.0f;
    bool m_bStory = false;
    bool m_bKey = false;
    std::vector<int32_t> m_anSounds;
};

// The base fixture records what is drawn into m_aQuads, and the helpers here search that list. A
// test sets m_Session, calls Frame and then looks for quads by texture and colour.
class HudTest : public UiTest::RecorderTest
{
protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        SetScreen(1280.0f, 720.0f, 1, 1);
        // Gives the 24 characters distinct text ids, from 0x20001 for character 0 to 0x20018 for
        // character 23.
        for (int32_t i = 0; i < 24; ++i)
            SetCharacterTextId(i, 0x20001u + uint32_t(i));
    }
    // Quads of a texture (a region's, or the white one) in one colour.
    std::vector<SOverlayQuad> Find(uint32_t p_nTexture, uint32_t p_nColor) const
    {
        std::vector<SOverlayQuad> aOut;
        // Only the first vertex's colour is compared, so a quad with a gradient is found by that
        // corner alone.
        for (const SOverlayQuad& Q : m_aQuads)
            if (Q.m_nTexture == p_nTexture && Q.m_aVertices[0].m_nColor == p_nColor)
                aOut.push_back(Q);
        return aOut;
    }
    float Width(const SOverlayQuad& p_Quad) const
    {
        float af[4];
        Bounds(p_Quad, af);
        return af[2] - af[0];
    }
    // Empties the record first, so that a count made afterwards covers this one frame and not the
    // earlier ones.
    void Frame(CHud& p_rHud)
    {
        m_aQuads.clear();
        p_rHud.Draw();
    }
    CFakeSession m_Session;
};
} // namespace

// The fill is recognised by region 0's texture together with the colour 0xFF808080. Its width at
// life 100 is the reference: life 25 has to give a quarter of it and life 0 no quad at all. Life
// 1e-6 would be 1e-8 of the width by proportion, but the expected width is 0.001 of the full one,
// so a player who is barely alive still has a fill.
TEST_F(HudTest, TheLifeFillFollowsLifeWithAMinimumWhileAlive)
{
    CHud Hud(&m_Session, false);
    EXPECT_EQ(g_pHud, &Hud);
    const uint32_t nWhite = GetSpriteRegion(0)->m_nTexture;
    m_Session.m_aPlayers[0].m_fLife = 100.0f;
    Frame(Hud);
    const std::vector<SOverlayQuad> aFull = Find(nWhite, 0xFF808080u);
    ASSERT_EQ(aFull.size(), 1u);
    const float fFull = Width(aFull[0]);
    m_Session.m_aPlayers[0].m_fLife = 25.0f;
    Frame(Hud);
    ASSERT_EQ(Find(nWhite, 0xFF808080u).size(), 1u);
    EXPECT_NEAR(Width(Find(nWhite, 0xFF808080u)[0]), fFull * 0.25f, 1e-4f);
    m_Session.m_aPlayers[0].m_fLife = 0.0f;
    Frame(Hud);
    EXPECT_TRUE(Find(nWhite, 0xFF808080u).empty());
    m_Session.m_aPlayers[0].m_fLife = 1e-6f;
    Frame(Hud);
    ASSERT_EQ(Find(nWhite, 0xFF808080u).size(), 1u);
    EXPECT_NEAR(Width(Find(nWhite, 0xFF808080u)[0]), fFull * 0.001f, 1e-5f);

    // The dodge bar: nothing when full, an empty box at 0.03.
    const size_t nBefore = [&] { Frame(Hud); return m_aQuads.size(); }();
    // nBefore was counted with life already at 1e-6, so the dodge value is the only thing the test
    // changes between the two frames. The one extra quad is therefore the box; the fill, in
    // 0xFF2E7400, is absent at 0.03 and present at 0.5.
    m_Session.m_aPlayers[0].m_fDodge = 0.03f;
    Frame(Hud);
    EXPECT_EQ(m_aQuads.size(), nBefore + 1);
    EXPECT_TRUE(Find(nWhite, 0xFF2E7400u).empty());
    m_Session.m_aPlayers[0].m_fDodge = 0.5f;
    Frame(Hud);
    EXPECT_EQ(Find(nWhite, 0xFF2E7400u).size(), 1u);

    // An open inventory hides the panel.
    m_Session.m_aPlayers[0].m_bInventoryInUse = true;
    Frame(Hud);
    EXPECT_TRUE(m_aQuads.empty());
}

// The window says what a gauge shows at a time in its cycle: 1 the icon, 2 the percentage, 0
// nothing. Gauge 1 has windows 1 and 2 swapped against gauges 0 and 2, so neighbours do not show
// the same thing at the same moment.
TEST_F(HudTest, GaugeBlinkWindowsAreInCounterPhase)
{
    struct SCase
    {
        int32_t m_nGauge, m_nState;
        float m_fTime;
        int32_t m_nWindow;
    };
    // Each row is gauge, state, time, expected window. In state 1 at 3.0 s, gauges 0 and 2 are in
    // window 2 while gauge 1 is in window 1. The row at 5.0 s sits on the end of the cycle, which
    // belongs to no window.
    const SCase aCases[] = {
        {0, 1, 0.3f, 1}, {0, 1, 2.6f, 0}, {0, 1, 3.0f, 2}, {0, 1, 5.0f, 0}, {2, 1, 3.0f, 2},
        {1, 1, 0.3f, 2}, {1, 1, 3.0f, 1}, {0, 0, 0.5f, 1}, {0, 0, 1.1f, 0}, {0, 0, 1.5f, 2},
        {1, 0, 0.5f, 2}, {1, 0, 1.5f, 1}, {2, 0, 0.2f, 0},
    };
    for (const SCase& c : aCases)
        EXPECT_EQ(GetGaugeBlinkWindow(c.m_nGauge, c.m_nState, c.m_fTime), c.m_nWindow)
            << "gauge " << c.m_nGauge << " state " << c.m_nState << " t " << c.m_fTime;
    // The argument is the state, not the gauge: the critical state 0 runs through its cycle in 2
    // s, the low state 1 in 5 s.
    EXPECT_FLOAT_EQ(GetGaugeBlinkPeriod(0), 2.0f);
    EXPECT_FLOAT_EQ(GetGaugeBlinkPeriod(1), 5.0f);
}

// The states are 0 critical, 1 low and 2 good. Sound 822 belongs to low and 823 to critical, and
// one played warning silences both until the gauge has been good again.
TEST_F(HudTest, AGaugeWarnsOnceAndIsReArmedOnlyWhenGood)
{
    CHud Hud(&m_Session, false);
    SHudPlayer& rPlayer = m_Session.m_aPlayers[0];
    rPlayer.m_anGaugeState[0] = 1;
    rPlayer.m_afGaugeFill[0] = 0.23f;
    // 120 frames of 1/60 s are 2 s in the low state, and the sound must still come once and not
    // once per frame.
    for (int i = 0; i < 120; ++i)
        Frame(Hud);
    EXPECT_EQ(m_Session.m_anSounds, (std::vector<int32_t>{822}));
    rPlayer.m_anGaugeState[0] = 0; // low to critical without passing through good: silent
    for (int i = 0; i < 10; ++i)
        Frame(Hud);
    EXPECT_EQ(m_Session.m_anSounds.size(), 1u);
    // A single frame in the good state is enough to re-arm the warning, so the drop to critical
    // that follows adds 823.
    rPlayer.m_anGaugeState[0] = 2;
    Frame(Hud);
    rPlayer.m_anGaugeState[0] = 0;
    Frame(Hud);
    EXPECT_EQ(m_Session.m_anSounds, (std::vector<int32_t>{822, 823}));
}

// Both players wear the same three items, so each item's picture is drawn once per panel. The left
// panel has to place regions 214, 217 and 220 from left to right, and the right panel from right
// to left.
TEST_F(HudTest, TheRightPanelMirrorsTheEquipmentOrder)
{
    CHud Hud(&m_Session, false);
    SHudPlayer Left;
    Left.m_anWear[0] = 50;
    Left.m_anWear[1] = 50;
    Left.m_anWear[2] = 50;
    SHudPlayer Right = Left;
    Right.m_bLocalSlot0 = false;
    m_Session.m_aPlayers = {Left, Right};
    // The fade rises by 2 per second and stops at 1, so one step of a full second completes it.
    m_Session.m_fStep = 1.0f; // fully faded in at once
    Frame(Hud);
    EXPECT_FLOAT_EQ(Hud.GetEquipmentFade(0, 0), 1.0f);
    // Collects the horizontal centres of the quads with the region's texture. There must be
    // exactly two, and the larger one belongs to the right panel. This works only while nothing
    // else in the frame uses that texture.
    auto CentreX = [&](int32_t nRegion, bool bRight) {
        std::vector<float> aX;
        for (const SOverlayQuad& Q : m_aQuads)
            if (Q.m_nTexture == GetSpriteRegion(nRegion)->m_nTexture)
            {
                float af[4];
                Bounds(Q, af);
                aX.push_back((af[0] + af[2]) / 2.0f);
            }
        EXPECT_EQ(aX.size(), 2u);
        return bRight ? std::max(aX[0], aX[1]) : std::min(aX[0], aX[1]);
    };
    EXPECT_LT(CentreX(214, false), CentreX(217, false));
    EXPECT_LT(CentreX(217, false), CentreX(220, false));
    EXPECT_GT(CentreX(214, true), CentreX(217, true));
    EXPECT_GT(CentreX(217, true), CentreX(220, true));

    // Fading out is slower than fading in (1.5 against 2 per second).
    m_Session.m_aPlayers[0].m_anWear[0] = 0;
    // From 1.0 the fade drops by 1.5 x 0.2 = 0.3, which leaves 0.7; at the fade-in rate it would
    // be 0.6.
    m_Session.m_fStep = 0.2f;
    Frame(Hud);
    EXPECT_NEAR(Hud.GetEquipmentFade(0, 0), 0.7f, 1e-5f);
}

TEST_F(HudTest, ScoreDetailsKeyOfPlayerZeroOnlyAndNeverInStoryLevels)
{
    CHud Hud(&m_Session, false);
    // The switch is static and outlives the CHud, so it is put in a known state here and turned
    // off again at the end for the tests that follow.
    CHud::SetScoreDetailsOn(false);
    m_Session.m_bKey = true;
    Hud.DrawScoreDetails(1, false);
    EXPECT_FALSE(CHud::IsScoreDetailsOn());
    m_aQuads.clear();
    Hud.DrawScoreDetails(0, true);
    EXPECT_TRUE(CHud::IsScoreDetailsOn());
    EXPECT_EQ(m_aQuads.size() > 0, true) << "five labels with their boxes";
    // With the key up, the next call cannot toggle the switch, which is still on. The empty frame
    // is then due to the story level alone.
    m_Session.m_bKey = false;
    m_Session.m_bStory = true;
    m_aQuads.clear();
    Hud.DrawScoreDetails(0, true);
    EXPECT_TRUE(m_aQuads.empty());
    CHud::SetScoreDetailsOn(false);
}

TEST(HudOverlaysTest, FloatingIndicatorsAndCounterGroups)
{
    // The indicators are shared by the whole program, not owned by a fixture. They are released
    // before use, so that the indices start at 0, and again afterwards.
    ReleaseFloatingIndicators();
    int32_t nIndex = -1;
    for (int i = 0; i < kFloatingIndicatorCount; ++i)
    {
        AcquireFloatingIndicator(&nIndex);
        EXPECT_EQ(nIndex, i);
    }
    // 77 lies outside the range of valid indices, so an index that was not written can be told
    // from one that was handed out.
    nIndex = 77;
    AcquireFloatingIndicator(&nIndex);
    EXPECT_EQ(nIndex, 77) << "a seventh leaves the index untouched";
    ReleaseFloatingIndicators();

    int32_t anGroups[4] = {};
    // Splits the decimal digits in pairs, the highest first: 1020304 is 01 02 03 04.
    SplitTwoDigitGroups(1020304, anGroups);
    EXPECT_EQ(anGroups[0], 1);
    EXPECT_EQ(anGroups[1], 2);
    EXPECT_EQ(anGroups[2], 3);
    EXPECT_EQ(anGroups[3], 4);
}

// Adds nothing to HudTest; it gives the widget tests a suite name of their own with the same
// fixture.
class HudWidgetsTest : public HudTest
{
};

// A quad standing in the world: its width along (sin a, 0, -cos a) from the
// position (or centred on it), its height centred on the position's height,
// alpha or additive blending, on list 8 with the region's texture.
TEST(WorldBillboardTest, QuadStartsAtOrIsCentredOnThePosition)
{
    std::vector<SFxDrawItem> aItems;
    // The sink is a plain function pointer, so the lambda captures nothing and reaches the vector
    // through the user pointer.
    SetFxDrawSink([](const SFxDrawItem& p_rItem, void* p_pUser) {
        static_cast<std::vector<SFxDrawItem>*>(p_pUser)->push_back(p_rItem);
    }, &aItems);
    const SVector3 P = {100.0f, 50.0f, 10.0f};
    // The width is 40. At angle 0 the quad runs towards negative z, from 10 to -30, or from 30 to
    // -10 when centred. At a quarter turn it runs along x, from 100 to 140.
    const struct
    {
        float m_fAngle;
        bool m_bCentred, m_bAdditive;
        float m_fX0, m_fZ0, m_fX1, m_fZ1; // the bottom edge's two ends
    } aCases[] = {
        {0.0f, false, false, 100.0f, 10.0f, 100.0f, -30.0f},
        {0.0f, true, true, 100.0f, 30.0f, 100.0f, -10.0f},
        {1.5707964f, false, false, 100.0f, 10.0f, 140.0f, 10.0f},
    };
    for (const auto& c : aCases)
    {
        aItems.clear();
        DrawWorldBillboard(P, 40.0f, 20.0f, c.m_fAngle, 0, 0x80FF0000u, c.m_bCentred, c.m_bAdditive);
        ASSERT_EQ(aItems.size(), 1u);
        const SFxDrawItem& r = aItems[0];
        EXPECT_EQ(r.m_Header.m_nList, 8);
        EXPECT_EQ(r.m_Header.m_nVertexCount, 4);
        EXPECT_FLOAT_EQ(r.m_Header.m_fTransparencyType, c.m_bAdditive ? 2.0f : 1.0f);
        EXPECT_EQ(uint32_t(r.m_Header.m_nTextureId), GetSpriteRegion(0)->m_nTexture);
        const SFxDrawVertex* v = r.m_aVertices;
        EXPECT_NEAR(v[0].m_fX, c.m_fX0, 1e-3f);
        EXPECT_NEAR(v[0].m_fZ, c.m_fZ0, 1e-3f);
        EXPECT_NEAR(v[3].m_fX, c.m_fX1, 1e-3f);
        EXPECT_NEAR(v[3].m_fZ, c.m_fZ1, 1e-3f);
        // Height 20 around y 50: vertices 0 and 3 form the bottom edge at 40, and vertex 1 is at
        // the top at 60.
        EXPECT_FLOAT_EQ(v[0].m_fY, 40.0f);
        EXPECT_FLOAT_EQ(v[1].m_fY, 60.0f);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i].m_nColor, 0x80FF0000u);
    }
    // The sink points at a vector local to this test, so it has to be removed before the vector
    // goes.
    SetFxDrawSink(nullptr, nullptr);

    // The highlight's tint: each ambient channel x 384, clamped, alpha 0xB4.
    const float afNeutral[3] = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
    EXPECT_EQ(GetWorldItemHighlightColor(afNeutral), 0xB4808080u);
    // 1.0 gives 384, cut to 0xFF; -0.5 is raised to 0; 0.5 gives 192, which is 0xC0. The neutral
    // third above gives 128, which is 0x80.
    const float afBright[3] = {1.0f, -0.5f, 0.5f};
    EXPECT_EQ(GetWorldItemHighlightColor(afBright), 0xB4FF00C0u);
}

TEST_F(HudWidgetsTest, ItemSlotFramesBadgesAndCounts)
{
    struct SCase
    {
        int32_t m_nType;
        bool m_bFrame;
        uint32_t m_nColor;
    };
    const SCase aCases[] = {{0, true, 0x320A0Au}, {1, false, 0},          {2, true, 0x320A0Au}, {3, true, 0x55110Du},
                            {4, true, 0x320A0Au}, {5, true, 0x55110Du},   {6, true, 0x321914u}, {7, true, 0x321914u},
                            {8, true, 0x55110Du}, {9, true, 0x321914u},   {10, true, 0x321914u}, {11, false, 0}};
    for (const SCase& c : aCases)
    {
        uint32_t nColor = 0;
        EXPECT_EQ(GetItemSlotFrameColor(c.m_nType, nColor), c.m_bFrame) << c.m_nType;
        // The colour counts only when the type has a frame; for types 1 and 11 the return value
        // alone is checked.
        if (c.m_bFrame)
        {
            EXPECT_EQ(nColor, c.m_nColor) << c.m_nType;
        }
    }
    SItemSlot Slot;
    Slot.m_fX = 400.0f;
    Slot.m_fY = 300.0f;
    Slot.m_nSlotType = 3;
    // Type 3 has a frame, so the single quad expected below is that frame: without an icon the
    // stack of 5 adds no quad either.
    Slot.m_nIconTexture = -1;
    Slot.m_nStack = 5;
    DrawItemSlot(Slot);
    EXPECT_EQ(m_aQuads.size(), 1u) << "a negative icon: the frame only";
    m_aQuads.clear();
    Slot.m_nSlotType = 1;
    Slot.m_nIconTexture = int32_t(GetSpriteRegion(170)->m_nTexture);
    Slot.m_nStack = 1;
    DrawItemSlot(Slot);
    EXPECT_EQ(m_aQuads.size(), 1u) << "type 1: no frame; a stack of 1 is not shown";
    m_aQuads.clear();
    Slot.m_nStack = 12;
    DrawItemSlot(Slot);
    EXPECT_GT(m_aQuads.size(), 1u);
}

TEST_F(HudWidgetsTest, GradientLabelAndBindings)
{
    // Only the alpha changes between the two edges, and the colour stays 0x112233 on both. The
    // blend therefore fades out without drifting towards black.
    DrawGradientQuad(640.0f, 360.0f, 100.0f, 50.0f, 0xFF112233u, e_Gradient_TopToClear, 0);
    DrawGradientQuad(640.0f, 360.0f, 100.0f, 50.0f, 0xFF112233u, e_Gradient_ClearToBottom, 0);
    ASSERT_EQ(m_aQuads.size(), 2u);
    EXPECT_EQ(m_aQuads[0].m_aVertices[0].m_nColor, 0xFF112233u);
    EXPECT_EQ(m_aQuads[0].m_aVertices[3].m_nColor, 0x00112233u);
    EXPECT_EQ(m_aQuads[1].m_aVertices[0].m_nColor, 0x00112233u);
    EXPECT_EQ(m_aQuads[1].m_aVertices[3].m_nColor, 0xFF112233u);

    // A label in mode 5 ends left of x.
    m_aQuads.clear();
    const std::basic_string<TextCode> sText = AsciiToGameText("Score");
    DrawLabelWithBox(sText.c_str(), 1262.0f, 148.0f, 1.0f, 5);
    ASSERT_FALSE(m_aQuads.empty());
    float afBox[4];
    Bounds(m_aQuads[0], afBox);
    float afRef[4];
    m_aQuads.clear();
    // A sprite drawn at the same x and in the same mode shows where 1262 lands on the screen, so
    // the box can be compared without repeating the mode's arithmetic.
    DrawSpriteWide(1262.0f, 148.0f, 0, 1.0f, 1.0f, 0xFFFFFFFFu, true, 5, false, 8, false);
    Bounds(m_aQuads[0], afRef);
    EXPECT_LT(afBox[2], afRef[0]);

    // Bindings: nothing for a pad player.
    struct CBindings final : IControlBindings
    {
        // Configuration 1 marks a pad player. GetBinding succeeds all the same, so the empty
        // result comes from the configuration and not from an absent binding.
        int32_t GetInputConfiguration(int32_t) const override { return 1; }
        bool GetBinding(int32_t, int32_t, int32_t& c, int32_t& k) const override { return c = 1, k = 1, true; }
        std::basic_string<TextCode> GetKeyName(int32_t, int32_t) const override { return AsciiToGameText("LMB"); }
        void DrawKeyboardBinding(int32_t, float, float, int32_t, uint32_t, float) override {}
    } Bindings;
    SetControlBindings(&Bindings);
    m_aQuads.clear();
    DrawInputBinding(100.0f, 100.0f, 0, 0, 20.0f, 0);
    EXPECT_TRUE(m_aQuads.empty());
    SetControlBindings(nullptr);
    // These lookups need no bindings object. Both answer -1 when they have no entry, as for action
    // 4 and for text 40.
    EXPECT_EQ(FindKeyboardActionRow(43), 5);
    EXPECT_EQ(FindKeyboardActionRow(4), -1);
    EXPECT_EQ(GetPlatformTextId(0, 0), 138719);
    EXPECT_EQ(GetPlatformTextId(18, 3), 65829);
    EXPECT_EQ(GetPlatformTextId(40, 0), -1);
}
