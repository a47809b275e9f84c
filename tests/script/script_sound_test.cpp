/*
 * Checks how script messages reach the sound system, from single voice commands up to a script
 * that starts and stops its own loop. A message names a sound by a number, which is either a voice
 * handle made by the manager or a handle the script chose itself, and CScriptSoundHandles maps the
 * latter to a voice handle or a loop slot. HandleSoundCommand acts on voices, while the routing
 * functions also deal with mapped handles and the other managers. The handle table and the loop
 * callback are global, so the fixture resets them after each test.
 */
#include "media/play_sound.h"
#include "media/script_sound.h"
#include "script/script_message.h"
#include "script/zun_script.h"
#include "media/sound_fixture.h"
#include "support/script_assembly.h"

namespace
{
// The braces zero the whole message, so the argument count starts at 0 and unused arguments read
// as 0. The code is kept apart from the arguments, unlike in a script, which pushes it as the
// first word of a post. The list must fit m_anArgs.
SScriptMessage Message(int p_nCode, std::initializer_list<int32_t> p_aArgs)
{
    SScriptMessage sMessage{};
    sMessage.m_nCode = p_nCode;
    for (int32_t nArg : p_aArgs)
        sMessage.m_anArgs[sMessage.m_nArgc++] = nArg;
    return sMessage;
}
} // namespace

TEST(ScriptSoundHandles, AddFindRemoveAndCapacity)
{
    CScriptSoundHandles sHandles;
    EXPECT_TRUE(sHandles.Add(7, 100));
    // A handle in use is not taken over: the second Add fails and the value stays 100.
    EXPECT_FALSE(sHandles.Add(7, 200));
    ASSERT_NE(sHandles.Find(7), nullptr);
    EXPECT_EQ(sHandles.Find(7)->m_nValue, 100);
    // With handle 7 already in, handles 1000 to 1098 bring the table to 100 entries, which is its
    // limit. The next Add fails although its handle is new.
    for (int i = 0; i < 99; ++i)
        ASSERT_TRUE(sHandles.Add(1000 + i, i));
    EXPECT_FALSE(sHandles.Add(5000, 1));
    // Removing one in the middle keeps the others findable, and frees a place.
    ASSERT_NE(sHandles.Remove(1050), nullptr);
    EXPECT_EQ(sHandles.Find(1050), nullptr);
    EXPECT_NE(sHandles.Find(1049), nullptr);
    EXPECT_NE(sHandles.Find(1051), nullptr);
    EXPECT_NE(sHandles.Find(7), nullptr);
    EXPECT_TRUE(sHandles.Add(5000, 1));
    // Removing an unknown handle gives null and leaves the table as it was.
    EXPECT_EQ(sHandles.Remove(424242), nullptr);
    sHandles.Clear();
    EXPECT_EQ(sHandles.GetUsedCount(), 0);
    EXPECT_EQ(sHandles.Find(7), nullptr);
}

class ScriptSoundTest : public SoundFixture
{
protected:
    // Both globals would otherwise carry over into the next test, where an old handle could lead
    // to a voice of a manager that is gone.
    void TearDown() override
    {
        GetScriptSoundHandles().Clear();
        g_pfnStopLoopSound = nullptr;
        SoundFixture::TearDown();
    }
    // Takes a voice and submits it without a sound, so its parameters can be set and read back
    // before a play command. The check is an EXPECT because gtest's ASSERT macros need a function
    // that returns void.
    SSoundVoice* NewVoice()
    {
        SSoundVoice* pVoice = m_pManager->AllocSound();
        EXPECT_TRUE(m_pController->Submit(pVoice, nullptr, -1));
        return pVoice;
    }
    // The handle includes the voice's generation, so it has to be asked for again once the voice
    // has been freed and reused.
    int32_t H(const SSoundVoice* p_pVoice) const { return m_pManager->GetScriptHandle(p_pVoice); }
};

TEST_F(ScriptSoundTest, ChannelCommandsFollowTheirMasks)
{
    SSoundVoice* pVoice = NewVoice();
    // A mask of 0 means channel 0 alone, not no channel: 40 / 100 gives 0.4 there and channel 1
    // keeps 1.0.
    EXPECT_TRUE(HandleSoundCommand(Message(1703, {H(pVoice), 0, 40})));
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[0].m_fVolume, 0.4f);
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[1].m_fVolume, 1.0f);
    // Bits 1 and 3 are set, so channels 1 and 3 get 0.3 and channel 2 between them is untouched.
    EXPECT_TRUE(HandleSoundCommand(Message(1703, {H(pVoice), 0b1010, 30})));
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[1].m_fVolume, 0.3f);
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[3].m_fVolume, 0.3f);
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[2].m_fVolume, 1.0f);
    EXPECT_TRUE(HandleSoundCommand(Message(1704, {H(pVoice), 1, -50})));
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[0].m_fPan, -0.5f);
    // Bit 2 selects channel 2. Priority is taken as it is, and so is the minimum distance below,
    // whereas volume, pan, pitch and fade are divided by 100.
    EXPECT_TRUE(HandleSoundCommand(Message(1705, {H(pVoice), 4, 1234})));
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[2].m_fPriority, 1234.0f);
    EXPECT_TRUE(HandleSoundCommand(Message(1712, {H(pVoice), 350})));
    EXPECT_FLOAT_EQ(pVoice->m_fMinDistance, 350.0f);
    EXPECT_TRUE(HandleSoundCommand(Message(1706, {H(pVoice), 0x7F000096}))); // low 24 bits: 150
    EXPECT_FLOAT_EQ(pVoice->m_fPitch, 1.5f);
    EXPECT_TRUE(HandleSoundCommand(Message(1709, {H(pVoice), 25})));
    EXPECT_FLOAT_EQ(pVoice->m_fFadeIn, 0.25f);
    EXPECT_TRUE(HandleSoundCommand(Message(1715, {H(pVoice)})));
    EXPECT_TRUE(pVoice->IsLooping());
}

TEST_F(ScriptSoundTest, PlayThenTridiIsRefusedAndBadInputIsHarmless)
{
    SSoundVoice* pVoice = NewVoice();
    HandleSoundCommand(Message(1750, {H(pVoice), 0}));
    EXPECT_EQ(pVoice->m_bEnded, 0);
    // Kept for comparison, since the refused command must leave no trace in the flags besides
    // showing the box.
    const int nFlags = pVoice->m_nFlags;
    HandleSoundCommand(Message(1717, {H(pVoice), 3}));
    EXPECT_TRUE(BoxShown("Call Tridi on an already Played sound!"));
    EXPECT_EQ(pVoice->m_nFlags, nFlags);
    // Unknown commands, dead handles and plain numbers do nothing.
    EXPECT_FALSE(HandleSoundCommand(Message(1711, {H(pVoice), 5})));
    EXPECT_FALSE(HandleSoundCommand(Message(1799, {H(pVoice)})));
    EXPECT_FALSE(HandleSoundCommand(Message(4242, {})));
    // The result tells whether the command is known, not whether it found a sound. A handle that
    // leads nowhere therefore still returns true, while an unknown code returns false.
    EXPECT_TRUE(HandleSoundCommand(Message(1703, {12345, 0, 40})));
    EXPECT_TRUE(HandleSoundCommand(Message(1703, {-1, 0, 40})));
    EXPECT_TRUE(HandleSoundCommand(Message(1750, {k_nScriptVoiceHandleBase + 149, 0})));
    // A resource id past the bank: nothing is played.
    SSoundVoice* pOther = NewVoice();
    HandleSoundCommand(Message(1750, {H(pOther), 99}));
    EXPECT_EQ(pOther->m_bSubmitted, 0);
}

TEST_F(ScriptSoundTest, AllocWritesTheHandleAndStopEndsTheVoice)
{
    ZunScript::CScriptMachine sMachine;
    ZunScript::CScriptMachine& rPrevious = ZunScript::CScriptMachine::Current();
    sMachine.MakeCurrent();
    // The command runs with a machine of its own as the current one. The machine is a local, so
    // the previous one is made current again straight afterwards.
    HandleSoundCommand(Message(1701, {5}));
    rPrevious.MakeCurrent();
    ASSERT_EQ(m_pManager->m_nUsedVoices, 1);
    // One voice is in use, so the head of the active list is the one just allocated.
    SSoundVoice* pVoice = m_pManager->m_pActiveVoices;
    HandleSoundCommand(Message(1702, {H(pVoice), 1}));
    HandleSoundCommand(Message(1750, {H(pVoice), 1}));
    Step();
    EXPECT_NE(pVoice->m_apSlots[0], nullptr);
    RouteScriptSoundMessage(Message(1751, {H(pVoice)}));
    // The stop is not immediate: the voice is released in the course of the following steps.
    Step(3);
    EXPECT_EQ(pVoice->m_bFree, 1);
}

TEST_F(ScriptSoundTest, LoopSlotsAreStoppedInsteadOnStop)
{
    // The callback is a plain function pointer, so the lambda cannot capture anything. A static is
    // reachable without a capture.
    static int s_nStopped = -1;
    g_pfnStopLoopSound = [](int32_t p_nSlot, float) {
        if (p_nSlot != 12)
            return false;
        s_nStopped = p_nSlot;
        return true;
    };
    ASSERT_TRUE(GetScriptSoundHandles().Add(3, 12));
    // Handle 3 leads to the value 12, and the callback is asked first. It returns true for 12, so
    // the stop is settled there, no voice is looked for, and the handle is removed.
    RouteScriptSoundMessage(Message(1751, {3}));
    EXPECT_EQ(s_nStopped, 12);
    EXPECT_EQ(GetScriptSoundHandles().Find(3), nullptr);
}

TEST_F(ScriptSoundTest, AScriptStartsALoopOnAHandleAndStopsItByTheSameHandle)
{
    const char* pszSource = R"(
.const SOUND_LOOP 2
.const HANDLE 7
.var loop_handle 0
.block b0
    jump b0_run
    push 1113                   ; looping 2D sound: id, volume x100, handle
    push SOUND_LOOP
    push 80
    push HANDLE
    post 4
    delay 50, b0_stop
    stop
b0_run:
    stop
b0_stop:
    push 1751                   ; stop the sound of the handle
    push HANDLE
    post 2
    stop
)";
    CScriptTestMachine sScript(pszSource, false);
    // The init pass runs the code behind the first jump of b0, which posts the loop and schedules
    // b0_stop. A normal run takes the jump to b0_run and does nothing.
    while (ZunScript::RunNextInitBlock())
    {
    }
    std::vector<int> aRouted;
    // Notes the codes that the sound routing accepts. The messages are cleared at the end, or the
    // next call would start the same loop again.
    auto Route = [&]() {
        for (int i = 0; i < ZunScript::GetMessageCount(); ++i)
        {
            const SScriptMessage& rMessage = ZunScript::GetMessage(i);
            if (RouteSoundMessage(rMessage))
                aRouted.push_back(rMessage.m_nCode);
        }
        ZunScript::ClearMessages();
    };
    Route();
    ASSERT_EQ(aRouted, std::vector<int>{1113});
    ASSERT_NE(GetScriptSoundHandles().Find(7), nullptr);
    // The table holds a voice handle rather than a pointer, so it is resolved through the manager,
    // which returns null if the voice has changed hands.
    SSoundVoice* pVoice = m_pManager->GetVoiceFromScriptHandle(static_cast<int32_t>(GetScriptSoundHandles().Find(7)->m_nValue));
    ASSERT_NE(pVoice, nullptr);
    EXPECT_TRUE(pVoice->IsLooping());
    // The script's 80 is 0.8, and the channel gets half of it.
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[0].m_fVolume, 0.4f);
    Step(30);
    EXPECT_NE(pVoice->m_apSlots[0], nullptr);
    // The delay of 50 falls due within these ten updates. The upper limit makes a stop that never
    // comes fail the check below instead of looping forever.
    for (int nTime = 10; nTime <= 100 && aRouted.size() < 2; nTime += 10)
    {
        sScript.m_Machine.SetTime(nTime);
        sScript.m_Machine.Update();
        Route();
    }
    ASSERT_EQ(aRouted, (std::vector<int>{1113, 1751}));
    // The mapping goes as soon as the stop is routed, while the voice itself needs further steps
    // to become free.
    EXPECT_EQ(GetScriptSoundHandles().Find(7), nullptr);
    Step(3);
    EXPECT_EQ(pVoice->m_bFree, 1);
    EXPECT_EQ(m_pFake->CountPlayingSounds(), 0);
}

TEST_F(ScriptSoundTest, SoundAndMusicGameplayCommandsReachTheirManagers)
{
    // The routing call is given neither manager, so both must exist before the first message that
    // concerns them.
    CMusicManager sMusic;
    sMusic.Reset();
    CAmbientEvents sEvents;
    EXPECT_TRUE(RouteSoundMessage(Message(1112, {1, 80})));
    ASSERT_EQ(m_pManager->m_nUsedVoices, 1);
    EXPECT_FLOAT_EQ(m_pManager->m_pActiveVoices->m_aChannels[0].m_fVolume, 0.4f);
    EXPECT_TRUE(RouteSoundMessage(Message(1116, {7})));
    // Scripts count music tracks from 1 and the manager from 0, so 7 becomes 6.
    EXPECT_EQ(m_pManager->GetMusicTrack(), 6);
    EXPECT_TRUE(RouteSoundMessage(Message(1114, {1, 5})));
    EXPECT_FLOAT_EQ(sMusic.m_fTimerValue, 5.0f);
    EXPECT_TRUE(RouteSoundMessage(Message(1120, {3, 50, 200, 10})));
    EXPECT_EQ(sEvents.m_nCount, 1);
    // The third argument is a percentage: 200 / 100 = 2.0.
    EXPECT_FLOAT_EQ(sEvents.m_aEvents[0].m_fMaxFactor, 2.0f);
    EXPECT_TRUE(RouteSoundMessage(Message(1123, {})));
    EXPECT_EQ(sEvents.m_nCount, 0);
    EXPECT_TRUE(RouteSoundMessage(Message(1110, {42, 0, 100}))); // no instance: nothing
    EXPECT_EQ(m_pManager->m_nUsedVoices, 1);
    // False means that this is no sound message, so the caller can offer it elsewhere.
    EXPECT_FALSE(RouteSoundMessage(Message(1500, {})));
    // A loop that does not start maps no handle (it would read as loop slot 0).
    EXPECT_TRUE(RouteSoundMessage(Message(1113, {99, 80, 9})));
    EXPECT_EQ(GetScriptSoundHandles().Find(9), nullptr);
}

// A handle kept past its sound's end reaches nothing, not the sound that takes
// the voice next (the free list hands the same voice out again).
TEST_F(ScriptSoundTest, StaleHandleOfAnEndedSoundReachesNothing)
{
    SSoundVoice* pOneShot = PlayGameSound2D(2, 1.0f, 0.0f, 1.0f);
    ASSERT_NE(pOneShot, nullptr);
    const int32_t nStale = H(pOneShot);
    m_pManager->FreeSound(pOneShot);
    SSoundVoice* pLoop = PlayGameSound2DLooped(0, 1.0f, 0.0f, 1.0f, -1.0f);
    // The rest of the test depends on getting the very same voice back. With another one, the old
    // handle would fail for a simpler reason.
    ASSERT_EQ(pLoop, pOneShot);
    EXPECT_NE(H(pLoop), nStale);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(nStale), nullptr);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(H(pLoop)), pLoop);
    const float fVolume = pLoop->m_aChannels[0].m_fVolume;
    EXPECT_TRUE(HandleSoundCommand(Message(1703, {nStale, 0, 10})));
    EXPECT_FLOAT_EQ(pLoop->m_aChannels[0].m_fVolume, fVolume);
    RouteScriptSoundMessage(Message(1751, {nStale}));
    // Far longer than the 3 steps after which the stopped voices above were free, so a stop that
    // had wrongly reached the loop would show by now.
    Step(70);
    EXPECT_EQ(pLoop->m_bFree, 0);
    EXPECT_EQ(pLoop->m_bEnded, 0);

    // The generation wraps inside the handle range, clear of the slots 0..255.
    pLoop->m_nGeneration = k_nScriptVoiceGenerations - 1;
    const int32_t nLast = H(pLoop);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(nLast), pLoop);
    m_pManager->FreeSound(pLoop);
    EXPECT_EQ(pLoop->m_nGeneration, 0);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(nLast), nullptr);
    SSoundVoice* pAgain = m_pManager->AllocSound();
    ASSERT_EQ(pAgain, pLoop);
    // With generation 0 the handle is at its lowest for this voice, and it must still lie at or
    // above the base to be told from a loop slot.
    EXPECT_GE(H(pAgain), k_nScriptVoiceHandleBase);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(H(pAgain)), pAgain);
}
