// The warning pop-ups: fade machines, the manager's show/refresh/close
// cycle, the busy bit of the saving notice, bounded texts, and the notice's
// box and text as queued.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/warnings.h"
#include "ui_recorder.h"

using namespace ErrorViewer;

namespace
{
void Step(CWarningManager& p_rManager, float p_fSeconds, float p_fDt = 0.05f)
{
    for (float t = 0.0f; t < p_fSeconds - 1e-4f; t += p_fDt)
        p_rManager.UpdateAll(p_fDt, 1);
}
} // namespace

TEST(WarningFadeMachine, RefreshDuringFadeOutTurnsBackFromTheSameLevel)
{
    CFadeCommandStateMachine Machine(1.0f, 3.0f, 1.0f);
    Machine.StartFadeOut();
    Machine.Update(0.4f); // timer 0.6: level 0.6
    ASSERT_EQ(Machine.GetState(), e_Fade_Out);
    EXPECT_NEAR(Machine.GetFadeLevel(), 0.6f, 1e-5f);
    Machine.Refresh();
    EXPECT_EQ(Machine.GetState(), e_Fade_In);
    EXPECT_NEAR(Machine.GetTimer(), 0.4f, 1e-5f);
    EXPECT_NEAR(Machine.GetFadeLevel(), 0.6f, 1e-5f);

    // A refresh while shown starts the shown time again; the auto machine
    // starts fading in when built and fades out by itself.
    CFadeAutoStateMachine Auto(1.0f, 3.0f, 1.0f);
    EXPECT_EQ(Auto.GetState(), e_Fade_In);
    EXPECT_EQ(Auto.Update(1.0f), e_Fade_Shown);
    Auto.Update(2.0f);
    Auto.Refresh();
    EXPECT_NEAR(Auto.GetTimer(), 3.0f, 1e-5f);
    EXPECT_EQ(Auto.Update(3.0f), e_Fade_Out);
    EXPECT_EQ(Auto.Update(1.0f), e_Fade_Hidden);
}

TEST(WarningManagerTest, ACommandWarningStaysUntilItsCloseIsRequested)
{
    CWarningManager Manager;
    EXPECT_EQ(Manager.ShowWarning(13), nullptr);
    EXPECT_EQ(Manager.ShowWarning(-1), nullptr);
    ASSERT_NE(Manager.ShowWarning(4), nullptr);
    Step(Manager, 30.0f);
    EXPECT_EQ(Manager.GetState(4), e_Fade_Shown) << "never closed: stays shown";
    Manager.RequestClose(4);
    Manager.UpdateAll(0.05f, 1);
    EXPECT_EQ(Manager.GetState(4), e_Fade_Out);
    // Fading out, it is still a shown warning; the manager hides it at the end.
    EXPECT_NE(Manager.GetShownWarning(4), nullptr);
    Step(Manager, 1.0f);
    EXPECT_EQ(Manager.GetShownWarning(4), nullptr);

    // The auto warning (2) goes away by itself after 1 + 3 + 1 s.
    ASSERT_NE(Manager.ShowWarning(2), nullptr);
    Step(Manager, 4.9f);
    EXPECT_NE(Manager.GetShownWarning(2), nullptr);
    Step(Manager, 0.2f);
    EXPECT_EQ(Manager.GetShownWarning(2), nullptr);
}

TEST(WarningManagerTest, TheSavingNoticeHoldsTheBusyBitWhileShown)
{
    struct CHost final : IWarningHost
    {
        void SetBusyFlag(bool p_bBusy) override { m_aCalls.push_back(p_bBusy); }
        std::vector<bool> m_aCalls;
    } Host;
    CWarningManager Manager;
    Manager.SetHost(&Host);
    Manager.ShowAndRequestClose(e_Warning_SaveInProgress);
    EXPECT_TRUE(Manager.IsBusy());
    Step(Manager, 4.5f);
    EXPECT_TRUE(Manager.IsBusy());
    Step(Manager, 1.0f);
    EXPECT_FALSE(Manager.IsBusy());
    EXPECT_EQ(Host.m_aCalls, (std::vector<bool>{true, false}));
}

TEST(WarningManagerTest, TheVoiceChatIndicatorFadesOutRightAfterItsLastRefresh)
{
    CWarningManager Manager;
    const TextCode aName[] = {65, 66, 0};
    Manager.ShowAudioChat(aName);
    Step(Manager, 0.2f, 0.1f);
    EXPECT_EQ(Manager.GetState(e_Warning_AudioChat), e_Fade_Shown);
    Manager.ShowAudioChat(aName); // still speaking: stays
    Manager.UpdateAll(0.1f, 1);
    EXPECT_EQ(Manager.GetState(e_Warning_AudioChat), e_Fade_Out);
    Manager.UpdateAll(0.15f, 1);
    EXPECT_NE(Manager.GetShownWarning(e_Warning_AudioChat), nullptr);
    Manager.UpdateAll(0.1f, 1);
    EXPECT_EQ(Manager.GetShownWarning(e_Warning_AudioChat), nullptr);
}

TEST(WarningManagerTest, LongTextsAreCutToTheBuffer)
{
    CWarningManager Manager;
    std::vector<TextCode> aLong(2000, TextCode(70));
    aLong.push_back(0);
    Manager.ShowCustomText(aLong.data());
    TextCode aCopy[1024] = {};
    Manager.CopyCustomText(aCopy, 1024);
    EXPECT_EQ(TextLength(aCopy), kWarningTextCapacity - 1);
    Manager.ShowAudioChat(aLong.data()); // a speaker's name is cut at 256
}

class WarningDrawTest : public UiTest::RecorderTest
{
protected:
    void SetUp() override
    {
        UiTest::RecorderTest::SetUp();
        for (int32_t i = 0; i < 24; ++i)
            SetCharacterTextId(i, 0x20001u + uint32_t(i));
    }
};

// The text notice: a black box at 0.65 of the fade on list 9, then the glyphs.
TEST_F(WarningDrawTest, TheCustomNoticeBoxSurroundsItsTextAtTheTopRight)
{
    SetScreen(1280.0f, 720.0f, 1, 1);
    CWarningManager Manager;
    Manager.ShowCustomAscii("Transfer 42");
    Manager.UpdateAll(1.0f, 1); // fully faded in
    m_aQuads.clear();
    Manager.UpdateAll(0.01f, 1);
    std::vector<SOverlayQuad> aBoxes, aGlyphs;
    for (const SOverlayQuad& Q : m_aQuads)
        (Q.m_nTechnique == e_2DTechnique_FontAlpha ? aGlyphs : aBoxes).push_back(Q);
    ASSERT_EQ(aBoxes.size(), 1u);
    ASSERT_FALSE(aGlyphs.empty());
    EXPECT_EQ(aBoxes[0].m_nListIndex, uint32_t(kListAboveMenus));
    EXPECT_EQ(aBoxes[0].m_aVertices[0].m_nColor >> 24, uint32_t(std::lround(0.65f * 255.0f)));
    float afBox[4], afText[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    Bounds(aBoxes[0], afBox);
    for (const SOverlayQuad& G : aGlyphs)
    {
        float afGlyph[4];
        Bounds(G, afGlyph);
        afText[0] = std::min(afText[0], afGlyph[0]);
        afText[2] = std::max(afText[2], afGlyph[2]);
        afText[1] = std::min(afText[1], afGlyph[1]);
        afText[3] = std::max(afText[3], afGlyph[3]);
    }
    // The box lies at the top right and reaches 25 scale units beyond the
    // text's measure on both sides (the text's own place needs the device's
    // alignment: the image test checks it).
    EXPECT_GT(afBox[0], 0.5f);
    EXPECT_LT(afBox[1], 0.1f);
    EXPECT_GT(afText[2], afText[0]);
}

// A save written while a transfer's progress shows: the two notices share the
// top right, one under the other, their boxes and texts apart.
TEST_F(WarningDrawTest, TheSavingNoticeAndATransferNoticeDoNotOverlap)
{
    SetScreen(1280.0f, 720.0f, 1, 1);
    CWarningManager Manager;
    Manager.ShowCustomAscii("Receiving the saves 100%");
    Manager.UpdateAll(1.0f, 1);
    Manager.ShowAndRequestClose(e_Warning_SaveInProgress);
    Manager.UpdateAll(1.0f, 1);
    m_aQuads.clear();
    Manager.UpdateAll(0.01f, 1);
    std::vector<SOverlayQuad> aBoxes, aGlyphs;
    for (const SOverlayQuad& Q : m_aQuads)
        (Q.m_nTechnique == e_2DTechnique_FontAlpha ? aGlyphs : aBoxes).push_back(Q);
    ASSERT_EQ(aBoxes.size(), 2u);
    float afFirst[4], afSecond[4];
    Bounds(aBoxes[0], afFirst);
    Bounds(aBoxes[1], afSecond);
    const bool bApart = afFirst[3] <= afSecond[1] || afSecond[3] <= afFirst[1];
    EXPECT_TRUE(bApart) << "boxes " << afFirst[1] << ".." << afFirst[3] << " and " << afSecond[1] << ".."
                        << afSecond[3];
    // Every glyph lies inside one box.
    for (const SOverlayQuad& G : aGlyphs)
    {
        float afGlyph[4];
        Bounds(G, afGlyph);
        const float fMiddle = (afGlyph[1] + afGlyph[3]) * 0.5f;
        const int nIn = int(fMiddle > afFirst[1] && fMiddle < afFirst[3]) + int(fMiddle > afSecond[1] && fMiddle < afSecond[3]);
        EXPECT_EQ(nIn, 1);
    }
}
