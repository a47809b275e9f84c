/*
 * Checks how raw pointer, touch and goal readings become the state that menus read: edges, held
 * buttons, pointer mode, actions and menu coordinates. A fake source holds what the devices
 * report, and a test changes it, calls Update() and reads the result. Each Update() counts as one
 * frame, so the number and order of the calls are part of what is tested. Edges and moves depend
 * on the frame before, which is why several tests run a sequence on one object.
 */
#include <gtest/gtest.h>

#include "ui/menu_fixture.h"

using MenuTest::CFakeInput;

namespace
{
class InputStatusTest : public ::testing::Test
{
protected:
    // Binds two actions to goal codes: Validate to 12 and Down to 9. The tests press these codes
    // on the fake source and ask for the actions by name.
    InputStatusTest() : m_sStatus(960.0f, 720.0f)
    {
        m_sStatus.SetSource(&m_sInput);
        m_sStatus.SetActionCode(CEIHM_InputStatus::e_Action_Validate, 12);
        m_sStatus.SetActionCode(CEIHM_InputStatus::e_Action_Down, 9);
    }
    const CEIHM_InputStatus::SPointer& Pointer() const { return m_sStatus.m_asPointer[0]; }

    // Declared before m_sStatus, which is given a pointer to it: members are destroyed in reverse
    // order, so the source outlives its user.
    CFakeInput m_sInput;
    CEIHM_InputStatus m_sStatus;
};
} // namespace

TEST_F(InputStatusTest, LeftClickEdgeThenHeld)
{
    // Frames: press for three frames, then release.
    const float k_afPressure[] = {1000, 1000, 1000, 0, 0};
    // Edge and held exclude each other: the first frame of a press is the edge, the following ones
    // are held, and the release ends both at once.
    const bool k_abEdge[] = {true, false, false, false, false};
    const bool k_abHeld[] = {false, true, true, false, false};
    for (int f = 0; f < 5; ++f)
    {
        m_sInput.m_aPointers[0].m_fPrimary = k_afPressure[f];
        m_sStatus.Update();
        EXPECT_EQ(Pointer().m_abEdge[0], k_abEdge[f]) << "frame " << f + 1;
        EXPECT_EQ(Pointer().m_abHeld[0], k_abHeld[f]) << "frame " << f + 1;
    }
}

// Unlike the left button, a held right button repeats: an edge comes in frame 1 and then every
// third frame.
TEST_F(InputStatusTest, RightButtonHeldGivesAnEdgeEveryThirdFrame)
{
    m_sInput.m_aPointers[0].m_fSecondary = 1000.0f;
    std::vector<int> aEdges;
    for (int f = 1; f <= 10; ++f)
    {
        m_sStatus.Update();
        if (Pointer().m_abEdge[1])
            aEdges.push_back(f);
    }
    EXPECT_EQ(aEdges, (std::vector<int>{1, 4, 7, 10}));
    m_sInput.m_aPointers[0].m_fSecondary = 0.0f;
    m_sStatus.Update();
    m_sStatus.Update();
    EXPECT_FALSE(Pointer().m_abEdge[1]);
    EXPECT_FALSE(Pointer().m_abHeld[1]);
}

TEST_F(InputStatusTest, MovesAboveOneUnitSetPointerModeAndActionsClearIt)
{
    m_sInput.PointAt(0, 0.0f, 500.0f);
    m_sStatus.Update();
    EXPECT_FALSE(Pointer().m_bMoved) << "the first position is no move";
    m_sInput.PointAt(0, 1.0f, 500.0f);
    m_sStatus.Update();
    EXPECT_FALSE(Pointer().m_bMoved) << "exactly one unit";
    // The distance is taken from the previous frame's position, so 2.1 - 1.0 = 1.1 is above the
    // limit of one unit.
    m_sInput.PointAt(0, 2.1f, 500.0f);
    m_sStatus.Update();
    EXPECT_TRUE(Pointer().m_bMoved) << "1.1 units";
    EXPECT_TRUE(m_sStatus.m_bPointerMode);

    m_sInput.Press(1, 12);
    m_sStatus.Update();
    EXPECT_TRUE(m_sStatus.IsActionPressed(1, CEIHM_InputStatus::e_Action_Validate));
    EXPECT_FALSE(m_sStatus.IsActionPressed(0, CEIHM_InputStatus::e_Action_Validate));
    EXPECT_FALSE(m_sStatus.m_bPointerMode) << "a bound action ends pointer mode";
    EXPECT_TRUE(Pointer().m_bMoved) << "until a navigation clears it";
    m_sStatus.ClearPointerMoved();
    EXPECT_FALSE(Pointer().m_bMoved);

    m_sInput.ReleaseAll();
    // The pointer moves in the same frame, from 2.1 to 300. An unbound goal does not count as an
    // action, so the mode set by the move survives.
    m_sInput.Press(0, 50); // a goal no action is bound to
    m_sInput.PointAt(0, 300.0f, 500.0f);
    m_sStatus.Update();
    EXPECT_TRUE(m_sStatus.m_bPointerMode);
    EXPECT_FALSE(m_sStatus.IsActionPressed(1, CEIHM_InputStatus::e_Action_Validate));

    // Synchronised positions are no move.
    m_sStatus.ClearPointerMoved();
    m_sInput.PointAt(0, 800.0f, 100.0f);
    // Takes 800, 100 as the last known position. Without it the next Update would see a jump from
    // 300, 500 and report a move.
    m_sStatus.SyncPointerPositions();
    m_sStatus.Update();
    EXPECT_FALSE(Pointer().m_bMoved);
}

// Pointer positions run from 0 to 1000 on both axes. On a 16:9 display the 4:3 menu covers the
// middle three quarters, 125 to 875, so x becomes (x - 125) x 960 / 750. On 4:3 it is x x 0.96,
// and y is y x 0.72 on both.
TEST_F(InputStatusTest, PointerToMenuScreen)
{
    struct
    {
        float m_fAspect;
        float m_fX, m_fY;
        float m_fMenuX, m_fMenuY;
    } const k_aCases[] = {
        {16.0f / 9.0f, 500.0f, 500.0f, 480.0f, 360.0f}, {16.0f / 9.0f, 125.0f, 0.0f, 0.0f, 0.0f},
        {16.0f / 9.0f, 875.0f, 1000.0f, 960.0f, 720.0f}, {4.0f / 3.0f, 500.0f, 250.0f, 480.0f, 180.0f},
        {4.0f / 3.0f, 1000.0f, 0.0f, 960.0f, 0.0f},      {4.0f / 3.0f, 123.0f, 0.0f, 123.0f * 0.96f, 0.0f},
    };
    for (const auto& rCase : k_aCases)
    {
        m_sStatus.SetDisplayAspect(rCase.m_fAspect);
        // Both aspects get the same value, so view -1 and view 1 have to give the same result.
        m_sStatus.SetViewAspect(1, rCase.m_fAspect);
        for (int nView : {-1, 1})
        {
            float fX = 0.0f, fY = 0.0f;
            m_sStatus.PointerToMenuScreen(rCase.m_fX, rCase.m_fY, nView, fX, fY);
            EXPECT_NEAR(fX, rCase.m_fMenuX, 0.01f) << rCase.m_fAspect << " x " << rCase.m_fX << " view " << nView;
            EXPECT_NEAR(fY, rCase.m_fMenuY, 0.01f);
        }
    }
}

TEST_F(InputStatusTest, AFrameWithANewTouchKeepsPointersAndActions)
{
    m_sInput.Press(0, 9);
    m_sStatus.Update();
    ASSERT_TRUE(m_sStatus.IsActionPressed(0, CEIHM_InputStatus::e_Action_Down));

    m_sInput.m_nSurfaces = 1;
    m_sInput.m_aTouches[{0, 3}] = {250.0f, 750.0f};
    // The action is let go and the left button pressed in the very frame of the new touch. Neither
    // change may show yet: Down stays pressed and the pointer has no edge.
    m_sInput.ReleaseAll();
    m_sInput.m_aPointers[0].m_fPrimary = 1000.0f;
    m_sStatus.Update();
    const CEIHM_InputStatus::SContact& rContact = m_sStatus.m_asSurface[0].m_pContacts[3];
    EXPECT_TRUE(rContact.m_bNewTouch);
    EXPECT_FLOAT_EQ(rContact.m_fX, 250.0f);
    EXPECT_FLOAT_EQ(rContact.m_fY, 750.0f);
    EXPECT_TRUE(m_sStatus.IsActionPressed(0, CEIHM_InputStatus::e_Action_Down)) << "left as it was";
    EXPECT_FALSE(Pointer().m_abEdge[0]);

    // With no new touch the next Update catches up: Down is released, and the button, still
    // pressed, gives its edge one frame late. rContact is read again here, so the contacts have to
    // stay in place between updates.
    m_sInput.m_aTouches.clear();
    m_sStatus.Update();
    EXPECT_FALSE(rContact.m_bNewTouch) << "one frame only";
    EXPECT_FALSE(m_sStatus.IsActionPressed(0, CEIHM_InputStatus::e_Action_Down));
    EXPECT_TRUE(Pointer().m_abEdge[0]);
}
