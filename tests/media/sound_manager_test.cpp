/*
 * Steps the sound manager in frames of 1/60 s on the fake back end and checks which voices are
 * heard, how loud, and when they are given back. A play function takes a voice from the pool, and
 * updates then grant it a play slot and a device voice, which leads to the fake sound the tests
 * inspect. For that reason the tests step at least one frame before they follow a voice to the
 * back end. Voices compete for 24 device voices by priority, where the lower number wins, and the
 * manager's m_nState decides which groups may sound. The default controller ties voices to owners
 * and refreshes positions and priorities.
 */
#include <algorithm>
#include <cmath>

#include "media/play_sound.h"
#include "sound_fixture.h"

namespace
{
// Index of the fake sound a voice's channel 0 plays on (-1: none).
int BackendSoundOf(const CSoundManager& p_rManager, const SSoundVoice* p_pVoice, int p_nChannel = 0)
{
    // A waiting voice has no slot, and a slot may have no device voice yet. Both give -1, so
    // callers must check the result before they index m_aSounds with it.
    const SPlaySlot* pSlot = p_pVoice->m_apSlots[p_nChannel];
    if (pSlot == nullptr || pSlot->m_nDeviceVoice < 0)
        return -1;
    return p_rManager.GetDevice()->GetVoice(pSlot->m_nDeviceVoice).m_nBackendSound;
}

// Plays the 1 s tone of bank 0 at a fixed point, without an owner. A time of -1 loops it, 0 plays
// it once.
SSoundVoice* Play3DAt(float p_fX, float p_fZ, bool p_bLoop = true)
{
    const float v[3] = {p_fX, 0.0f, p_fZ};
    return PlayGameSoundAtLooped(0, nullptr, 300.0f, 1.0f, 1.0f, p_bLoop ? -1.0f : 0.0f, v, 1.5f);
}
} // namespace

using SoundManagerTest = SoundFixture;

TEST_F(SoundManagerTest, TwoDimensionalPanAndVolumeReachTheDevice)
{
    SSoundVoice* pVoice = PlayGameSound2D(0, 0.8f, 1.0f, 1.0f);
    ASSERT_NE(pVoice, nullptr);
    // PlayGameSound2D halves the volume it is given: 0.8 becomes 0.4 on the channel.
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[0].m_fVolume, 0.4f);
    Step();
    const int nSound = BackendSoundOf(*m_pManager, pVoice);
    ASSERT_GE(nSound, 0);
    const CFakeAudioBackend::SFakeSound& rSound = m_pFake->m_aSounds[nSound];
    EXPECT_TRUE(rSound.m_bPlaying);
    EXPECT_FALSE(rSound.m_b3D);
    EXPECT_FLOAT_EQ(rSound.m_fPan, 1.0f);
    // The back end counts volume from 0 to 100, so 0.4 arrives as 40.
    EXPECT_NEAR(rSound.m_fApplied, 40.0f, 1.0f);
    // Effects volume scales every voice from the next update.
    m_pManager->SetEffectsVolume(50);
    Step();
    // 40 at an effects volume of 50 percent is 20.
    EXPECT_NEAR(m_pFake->m_aSounds[nSound].m_fApplied, 20.0f, 1.0f);
}

TEST_F(SoundManagerTest, AudibleChannelsFollowMaskTypeAndListener)
{
    SSoundVoice* p2D = PlayGameSound2D(0, 1.0f, 0.0f, 1.0f);
    ASSERT_NE(p2D, nullptr);
    // No frame has run yet, so listener 0 is not active: a 2D voice does not need it, while the 3D
    // voice below does.
    EXPECT_TRUE(m_pManager->IsChannelAudible(p2D, 0, 0));
    EXPECT_FALSE(m_pManager->IsChannelAudible(p2D, 1, 0));
    // The last argument filters by voice type; 0 lets both the 2D and the 3D voice through.
    EXPECT_FALSE(m_pManager->IsChannelAudible(p2D, 0, SSoundVoice::e_Type_3D));
    SSoundVoice* p3D = Play3DAt(100.0f, 0.0f);
    ASSERT_NE(p3D, nullptr);
    EXPECT_EQ(p3D->m_nChannelMask, 1); // mask 0 becomes 1 when placed
    Step();                            // listener 0 becomes active
    EXPECT_TRUE(m_pManager->IsChannelAudible(p3D, 0, 0));
    // m_bWantedActive is only a request, which the next update carries out.
    m_pManager->GetListener(0)->m_bWantedActive = 0;
    Step();
    EXPECT_FALSE(m_pManager->IsChannelAudible(p3D, 0, 0));
}

TEST_F(SoundManagerTest, FortyVoicesUseAtMostTwentyFourDeviceVoicesNearestFirst)
{
    // 17 and 40 share no factor, so i * 17 % 40 gives each of 0..39 once: the distances run 100,
    // 1800, 3500, 1200 and so on without a repeat.
    std::vector<SSoundVoice*> aVoices;
    // Distances 100..4000 in a shuffled order.
    for (int i = 0; i < 40; ++i)
        aVoices.push_back(Play3DAt(static_cast<float>(((i * 17) % 40 + 1) * 100), 0.0f));
    // The limits are checked on every frame, because an overshoot while slots change hands would
    // be gone by the end.
    for (int nFrame = 0; nFrame < 10; ++nFrame)
    {
        Step();
        ASSERT_LE(m_pManager->GetDevice()->GetUsedVoiceCount(), CAudioDevice::k_nVoiceCount);
        ASSERT_LE(m_pManager->m_nBusySlots, k_nPlaySlotCount);
    }
    EXPECT_EQ(m_pManager->GetDevice()->GetUsedVoiceCount(), 24);
    for (SSoundVoice* pVoice : aVoices)
    {
        // With distances 100 apart, the 24 nearest voices are those from 100 to 2400.
        const bool bNear = pVoice->m_vPosition[0] <= 2400.0f;
        EXPECT_EQ(pVoice->m_apSlots[0] != nullptr, bNear) << pVoice->m_vPosition[0];
    }
    // A nearer voice steals the farthest slot: a 1/60 s fade, then the slot.
    SSoundVoice* pNear = Play3DAt(50.0f, 0.0f);
    // The exact comparison works because 2400 was converted from a whole number that a float holds
    // exactly.
    SSoundVoice* pFarthest = *std::find_if(aVoices.begin(), aVoices.end(),
                                           [](SSoundVoice* p) { return p->m_vPosition[0] == 2400.0f; });
    Step();
    ASSERT_NE(pFarthest->m_apSlots[0], nullptr);
    // The loser keeps its slot while it fades, so the nearer voice has to wait a few frames and
    // the device never holds more than 24.
    EXPECT_EQ(pFarthest->m_apSlots[0]->m_nState, CSoundManager::e_Slot_FadingToWait);
    EXPECT_EQ(pNear->m_apSlots[0], nullptr);
    Step(3);
    EXPECT_NE(pNear->m_apSlots[0], nullptr);
    EXPECT_EQ(pFarthest->m_apSlots[0], nullptr);
    EXPECT_LE(m_pManager->GetDevice()->GetUsedVoiceCount(), 24);
    // A farther request than every busy slot waits.
    SSoundVoice* pFar = Play3DAt(5000.0f, 0.0f);
    // The busy slots now reach out to 2300, so a voice at 5000 has nothing to steal from.
    Step(5);
    EXPECT_EQ(pFar->m_apSlots[0], nullptr);
    // State 1 without a slot means the channel is still asking: the voice is not dropped.
    EXPECT_EQ(pFar->m_aChannels[0].m_nState, 1);
}

TEST_F(SoundManagerTest, LoopingVoiceGrantedLateStartsWhereItWouldBe)
{
    // Without an active listener the voice gets no slot, but its play time keeps running.
    m_pManager->GetListener(0)->m_bWantedActive = 0;
    SSoundVoice* pVoice = Play3DAt(100.0f, 0.0f);
    ASSERT_NE(pVoice, nullptr);
    Step(150); // 2.5 s without a listener
    EXPECT_EQ(pVoice->m_apSlots[0], nullptr);
    m_pManager->GetListener(0)->m_bWantedActive = 1;
    Step(2);
    const int nSound = BackendSoundOf(*m_pManager, pVoice);
    ASSERT_GE(nSound, 0);
    // 2.5 s into a 1 s loop is 0.5 s after two full rounds. The two frames stepped since then add
    // at most 0.034 s, which the tolerance covers.
    EXPECT_NEAR(m_pFake->m_aSounds[nSound].m_fStartSeconds, 0.5f, 0.05f);
    EXPECT_TRUE(m_pFake->m_aSounds[nSound].m_bLoop);
    EXPECT_TRUE(m_pFake->m_aSounds[nSound].m_b3D);
    EXPECT_NEAR(m_pFake->m_aSounds[nSound].m_vPosition[0], 1.0f, 1e-4f); // metres
}

TEST_F(SoundManagerTest, GroupVoicesFadeOutOnStateChangeAndComeBack)
{
    SSoundVoice* pVoice = PlayGameSound2DLooped(0, 1.0f, 0.0f, 1.0f, -1.0f);
    ASSERT_NE(pVoice, nullptr);
    Step();
    ASSERT_NE(pVoice->m_apSlots[0], nullptr);
    const int nStarts = m_pFake->m_nStarted;
    // The voice was started in state 0, so leaving that state silences it but keeps it allocated.
    m_pManager->m_nState = 1;
    Step();
    // Out within 1/60 s: faded to wait after one frame, freed the next.
    ASSERT_NE(pVoice->m_apSlots[0], nullptr);
    EXPECT_EQ(pVoice->m_apSlots[0]->m_nState, CSoundManager::e_Slot_FadedToWait);
    EXPECT_FLOAT_EQ(pVoice->m_aChannels[0].m_fFadedVolume, 0.0f);
    Step();
    EXPECT_EQ(pVoice->m_apSlots[0], nullptr);
    EXPECT_EQ(m_pFake->CountPlayingSounds(), 0);
    m_pManager->m_nState = 0;
    Step(2);
    EXPECT_NE(pVoice->m_apSlots[0], nullptr);
    // The voice comes back through one new start on the back end, because its old slot and device
    // voice were given up.
    EXPECT_EQ(m_pFake->m_nStarted, nStarts + 1);
}

TEST_F(SoundManagerTest, FadeInTimeDecidesTheStartVolume)
{
    struct SCase
    {
        float m_fFadeIn;
        // A channel volume of 0.5 is 50 on the back end. A fade-in of 0.01 s is shorter than one
        // 1/60 s frame and starts at full volume like no fade at all, while 0.5 s starts from
        // silence.
        float m_fStartVolume;
    } aCases[] = {{0.01f, 50.0f}, {0.5f, 0.0f}, {0.0f, 50.0f}};
    for (const SCase& rCase : aCases)
    {
        // The voice is put together by hand so that the fade-in is set before PlaySound. Validate
        // binds it to its resource, and a null result would mean that it cannot play.
        SSoundVoice* pVoice = m_pManager->AllocSound();
        ASSERT_TRUE(m_pController->Submit(pVoice, nullptr, -1));
        pVoice->SetFadeIn(rCase.m_fFadeIn);
        pVoice->SetChannelVolume(0, 0.5f);
        ASSERT_NE(pVoice->Validate(GetSoundBankResource(0)), nullptr);
        m_pManager->PlaySound(pVoice);
        Step();
        const int nSound = BackendSoundOf(*m_pManager, pVoice);
        ASSERT_GE(nSound, 0);
        EXPECT_NEAR(m_pFake->m_aSounds[nSound].m_fVolume, rCase.m_fStartVolume, 1.0f) << rCase.m_fFadeIn;
        // Clears the voice of this case so that the next one starts with no other sound playing.
        m_pManager->StopAllSounds();
    }
}

TEST_F(SoundManagerTest, OneShotEndsWithoutSlotAndFinishedDeviceVoicesAreReclaimed)
{
    // 24 looping 2D voices (priority 0) hold every slot: a 3D one-shot cannot steal.
    for (int i = 0; i < 24; ++i)
        ASSERT_NE(PlayGameSound2DLooped(0, 1.0f, 0.0f, 1.0f, -1.0f), nullptr);
    SSoundVoice* pOneShot = Play3DAt(100.0f, 0.0f, false);
    ASSERT_NE(pOneShot, nullptr);
    const int nUsed = m_pManager->m_nUsedVoices;
    // 30 frames are 0.5 s, half of the tone's length: the voice is unheard but still alive.
    Step(30);
    EXPECT_EQ(pOneShot->m_apSlots[0], nullptr);
    EXPECT_EQ(pOneShot->m_bFree, 0);
    // 65 frames in all make about 1.08 s. The one-shot runs out on its own clock even though it
    // never had a slot.
    Step(35); // past 1 s + the fade-out
    EXPECT_EQ(pOneShot->m_bFree, 1);
    EXPECT_EQ(m_pManager->m_nUsedVoices, nUsed - 1);

    // A device voice whose sound ended frees its slot and releases the voice.
    m_pManager->StopAllSounds();
    SSoundVoice* pVoice = PlayGameSound2D(1, 1.0f, 0.0f, 1.0f);
    Step();
    const int nSound = BackendSoundOf(*m_pManager, pVoice);
    ASSERT_GE(nSound, 0);
    // Only one frame of the 0.5 s tone has passed, so it is the device's report and not the
    // voice's own time that ends it.
    m_pFake->FinishSound(nSound);
    Step();
    EXPECT_EQ(pVoice->m_bFree, 1);
    EXPECT_EQ(m_pManager->m_nUsedVoices, 0);
    EXPECT_EQ(m_pManager->m_nBusySlots, 0);
}

TEST_F(SoundManagerTest, LoopingDeviceVoicesAreNeverReportedFinished)
{
    SSoundVoice* pVoice = PlayGameSound2DLooped(2, 1.0f, 0.0f, 1.0f, -1.0f);
    Step();
    const int nSound = BackendSoundOf(*m_pManager, pVoice);
    ASSERT_GE(nSound, 0);
    // The same report that ends a one-shot must be ignored for a loop, or looping sounds would be
    // cut off.
    m_pFake->FinishSound(nSound); // a loop's sound that reads as stopped
    Step(10);
    EXPECT_EQ(pVoice->m_bFree, 0);
    EXPECT_NE(pVoice->m_apSlots[0], nullptr);
}

TEST_F(SoundManagerTest, StopSoundFadesOverTheLongerOfTimeAndFadeOut)
{
    SSoundVoice* pVoice = PlayGameSound2DLooped(0, 1.0f, 0.0f, 1.0f, -1.0f);
    Step();
    EXPECT_EQ(StopGameSound(pVoice, 0.1f), 1);
    ASSERT_NE(pVoice->m_apSlots[0], nullptr);
    EXPECT_EQ(pVoice->m_apSlots[0]->m_nState, CSoundManager::e_Slot_FadingToStop);
    // The 0.1 s asked for is longer than the voice's own fade-out, so it sets the length.
    EXPECT_FLOAT_EQ(pVoice->m_apSlots[0]->m_fFadeDuration, 0.1f);
    // Three frames are 0.05 s, half of the fade; the ten after them go well past its end.
    Step(3);
    EXPECT_LT(pVoice->m_aChannels[0].m_fFadedVolume, 0.6f);
    Step(10);
    EXPECT_EQ(pVoice->m_bFree, 1);
    EXPECT_EQ(StopGameSound(nullptr, 0.0f), 0);
}

TEST_F(SoundManagerTest, PlayFunctionsFillTheVoiceAsTheGameAsks)
{
    // 3D with reference distance 300.
    const float v[3] = {10.0f, 0.0f, 20.0f};
    SSoundVoice* p3D = PlayGameSound3D(0, nullptr, 1.0f, 1.0f, v, 300.0f, 1.2f);
    ASSERT_NE(p3D, nullptr);
    EXPECT_FLOAT_EQ(p3D->m_fMinDistance, 300.0f);
    EXPECT_FLOAT_EQ(p3D->m_fMaxDistance, 900.0f);
    EXPECT_FLOAT_EQ(p3D->m_fCullDistance, 10500.0f);
    EXPECT_FLOAT_EQ(p3D->m_fRolloff, 1.2f);
    EXPECT_FLOAT_EQ(p3D->m_aChannels[0].m_fPriority, 1.0f);
    // Id 155 ignores the caller's distance and rolloff (it needs a bank that far).
    std::vector<SSoundItemSpec> aItems(156, MakeToneItem(0.1));
    const std::vector<uint8_t> aBank = MakeSoundBankImage(aItems, 1);
    ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 1));
    SSoundVoice* p155 = PlayGameSound3D((1 << 24) | 155, nullptr, 1.0f, 1.0f, v, 300.0f, 1.2f);
    ASSERT_NE(p155, nullptr);
    EXPECT_FLOAT_EQ(p155->m_fMinDistance, 300.0f); // an id of bank 1 is not 155
    // The image was built for bank 1, but the explicit number puts it in bank 0, where id 155 has
    // no bank bits and gets its own distance and rolloff.
    FreeSoundBank(0);
    ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 0));
    p155 = PlayGameSound3D(155, nullptr, 1.0f, 1.0f, v, 300.0f, 1.2f);
    ASSERT_NE(p155, nullptr);
    EXPECT_FLOAT_EQ(p155->m_fMinDistance, 200.0f);
    EXPECT_FLOAT_EQ(p155->m_fRolloff, 0.9f);
    // A negative pitch is the wanted duration: -2.0 on a 0.1 s sound.
    SSoundVoice* pSlow = PlayGameSound2D(0, 1.0f, 0.0f, -0.2f);
    ASSERT_NE(pSlow, nullptr);
    // Item 0 of bank 0 now lasts 0.1 s. A pitch of -0.2 asks for 0.2 s, so the pitch is 0.1 / 0.2
    // = 0.5 and the frequency 22050 * 0.5 = 11025.
    EXPECT_NEAR(pSlow->m_fPitch, 0.5f, 1e-4f);
    EXPECT_NEAR(pSlow->m_fDuration, 0.2f, 1e-4f);
    EXPECT_EQ(pSlow->m_nFrequency, 11025);
    // Menu sounds keep their volume and take type 32.
    SSoundVoice* pMenu = PlayMenuSound(0, 7, 0.8f, 1.0f, 0.0f);
    ASSERT_NE(pMenu, nullptr);
    EXPECT_FLOAT_EQ(pMenu->m_aChannels[0].m_fVolume, 0.8f);
    EXPECT_EQ(pMenu->GetType(), SSoundVoice::e_Type_Param32);
    // Outside gameplay only in the menu state.
    EXPECT_EQ(PlaySoundOutsideGameplay(0, 1.0f, 1.0f, 0.0f), nullptr);
    m_pManager->m_nState = 1;
    SSoundVoice* pOutside = PlaySoundOutsideGameplay(0, 1.0f, 1.0f, 0.0f);
    ASSERT_NE(pOutside, nullptr);
    EXPECT_EQ(pOutside->m_nGroup, 1);
}

TEST_F(SoundManagerTest, PlayFunctionsRefuseWithoutAllocatingAVoice)
{
    struct SCase
    {
        const char* m_szWhat;
        int32_t m_nId;
        float m_fVolume;
    } aCases[] = {{"volume 0", 0, 0.0f}, {"id past the bank", 3, 1.0f}, {"negative id", -5, 1.0f},
                  {"id of an empty bank", (7 << 24), 1.0f}};
    // Bank 0 holds ids 0 to 2, so 3 is the first one past its end. The used count must stay 0,
    // since a refusal after the allocation would lose a voice of the pool.
    for (const SCase& rCase : aCases)
    {
        EXPECT_EQ(PlayGameSound2D(rCase.m_nId, rCase.m_fVolume, 0.0f, 1.0f), nullptr) << rCase.m_szWhat;
        EXPECT_EQ(m_pManager->m_nUsedVoices, 0) << rCase.m_szWhat;
    }
    // A 3D sound with neither an owner nor a position has no place to play from.
    EXPECT_EQ(PlayGameSound3D(0, nullptr, 1.0f, 1.0f, nullptr, 300.0f, 1.0f), nullptr);
    m_pSettings->m_nSoundEnabled = 0;
    EXPECT_EQ(PlayGameSound2D(0, 1.0f, 0.0f, 1.0f), nullptr);
    m_pSettings->m_nSoundEnabled = 1;
    m_pManager->m_nState = 2;
    EXPECT_EQ(PlayGameSound2D(0, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(m_pManager->m_nUsedVoices, 0);
    // The pool used up.
    m_pManager->m_nState = 0;
    // No frame runs in this loop, so no voice can come back and the 151st request finds the pool
    // of 150 empty.
    for (int i = 0; i < 150; ++i)
        ASSERT_NE(PlayGameSound2D(0, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(PlayGameSound2D(0, 1.0f, 0.0f, 1.0f), nullptr);
}

TEST_F(SoundManagerTest, ControllerFollowsOwnersAndStopsVoicesWhoseOwnerLeft)
{
    STestOwner sOwner;
    sOwner.m_v[0] = 100.0f;
    // Without a position the voice follows its owner; the second voice has the same owner but a
    // position of its own, and stays there.
    SSoundVoice* pFollow = PlayGameSoundAtLooped(0, &sOwner, 300.0f, 1.0f, 1.0f, -1.0f, nullptr, 1.5f);
    const float vFixed[3] = {-100.0f, 0.0f, 0.0f};
    SSoundVoice* pFixed = PlayGameSoundAtLooped(0, &sOwner, 300.0f, 1.0f, 1.0f, -1.0f, vFixed, 1.5f);
    ASSERT_NE(pFollow, nullptr);
    ASSERT_NE(pFixed, nullptr);
    Step();
    sOwner.m_v[0] = 250.0f;
    // The new owner position reaches the voice during the update, not when the owner moves.
    Step();
    EXPECT_FLOAT_EQ(pFollow->m_vPosition[0], 250.0f);
    EXPECT_FLOAT_EQ(pFixed->m_vPosition[0], -100.0f);
    // Priority: squared distance to the listener.
    EXPECT_FLOAT_EQ(pFollow->m_aChannels[0].m_fPriority, 250.0f * 250.0f);
    sOwner.m_bInWorld = false;
    // The fade starts within this call, so the slot state can be checked before another frame
    // runs.
    m_pController->CheckOwners(-1);
    ASSERT_NE(pFollow->m_apSlots[0], nullptr);
    EXPECT_EQ(pFollow->m_apSlots[0]->m_nState, CSoundManager::e_Slot_FadingByController);
    Step(4);
    EXPECT_EQ(pFollow->m_apSlots[0], nullptr);
    EXPECT_EQ(pFollow->m_bEnabled, 0);
    EXPECT_EQ(pFollow->m_bFree, 0); // still bound: it comes back with its owner
    sOwner.m_bInWorld = true;
    m_pController->CheckOwners(-1);
    EXPECT_EQ(pFollow->m_bEnabled, 1);
}

TEST_F(SoundManagerTest, FullControllerRefusesWithItsCapacity)
{
    // The old controller goes first: a plain assignment would build the new one while the old one
    // still lived.
    m_pController.reset();
    m_pController = std::make_unique<CVantorDefaultSoundController>(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_pController->Submit(m_pManager->AllocSound(), nullptr, -1));
    SSoundVoice* pExtra = m_pManager->AllocSound();
    EXPECT_FALSE(m_pController->Submit(pExtra, nullptr, -1));
    EXPECT_TRUE(BoxShown("[3] ne suffit plus!"));
    // Submit itself gives a refused voice back to the pool, so the caller must not go on using it.
    EXPECT_EQ(pExtra->m_bFree, 1);
    EXPECT_EQ(m_pManager->m_nUsedVoices, 3);
}

TEST_F(SoundManagerTest, ListenerFromCameraSetsTheDeviceListener)
{
    SSoundListener* pListener = m_pManager->GetListener(0);
    pListener->m_vPosition[0] = 500.0f;
    // A camera turned to look down +x: right -z, up y, forward +x.
    const float aRotation[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    m_pManager->SetListenerFromCamera(aRotation);
    // Game units are divided by 100 for the device: 500 becomes 5.
    EXPECT_FLOAT_EQ(m_pFake->m_vListenerPosition[0], 5.0f);
    EXPECT_FLOAT_EQ(m_pFake->m_vListenerDirection[0], 1.0f);
    // The inverse of a rotation is its transpose.
    EXPECT_FLOAT_EQ(pListener->m_aInverse[2], 1.0f);
    EXPECT_FLOAT_EQ(pListener->m_aInverse[6], -1.0f);
    EXPECT_EQ(m_pManager->GetListener(4), nullptr);
}

TEST_F(SoundManagerTest, ScreenPanAndGain)
{
    // The points are relative to the viewer, with x to the right and z ahead.
    struct SCase
    {
        float m_v[3];
        float m_fPan;
        float m_fGain;
    } aCases[] = {
        {{0, 0, 1000}, 0.0f, 0.8333f},   // screen centre
        {{0, 0, 500}, 0.0f, 1.0f},       // near
        {{0, 0, 3000}, 0.0f, 0.0f},      // too far
        {{5000, 0, 100}, 1.0f, 0.0f},    // far right: pan kept, no gain
        {{700, 0, 100}, 1.0f, 1.0f},     // right
        {{-700, 0, 100}, -1.0f, 1.0f},   // left
        {{-700, 0, -100}, 1.0f, 1.0f},   // left behind: the sign flips
    };
    for (const SCase& rCase : aCases)
    {
        // 9 lies outside the expected pan and gain values, so an output that is not written fails
        // the checks.
        float fPan = 9.0f;
        float fGain = 9.0f;
        ComputeScreenPanAndGain(rCase.m_v, &fPan, &fGain);
        EXPECT_NEAR(fPan, rCase.m_fPan, 1e-3f) << rCase.m_v[0] << "," << rCase.m_v[2];
        EXPECT_NEAR(fGain, rCase.m_fGain, 1e-3f) << rCase.m_v[0] << "," << rCase.m_v[2];
    }
}

TEST_F(SoundManagerTest, PoolsAreMadeOnceAndScriptHandlesAreExact)
{
    // The fixture has already made the pools, so a second call is refused and the voices in use
    // keep their addresses.
    EXPECT_FALSE(m_pManager->CreatePools(150, 4));
    SSoundVoice* pVoice = m_pManager->AllocSound();
    const int32_t nHandle = m_pManager->GetScriptHandle(pVoice);
    EXPECT_GE(nHandle, k_nScriptVoiceHandleBase);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(nHandle), pVoice);
    EXPECT_TRUE(m_pManager->IsValidSound(pVoice));
    // An address inside a voice does not count as one; it must be the exact start.
    EXPECT_FALSE(m_pManager->IsValidSound(reinterpret_cast<const char*>(pVoice) + 4));
    m_pManager->FreeSound(pVoice);
    // A handle that a script kept after its voice was freed gives null.
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(nHandle), nullptr);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(7), nullptr);
    EXPECT_EQ(m_pManager->GetVoiceFromScriptHandle(k_nScriptVoiceHandleBase + 150), nullptr);
}

TEST_F(SoundManagerTest, NoDeviceMeansSilenceNotFailure)
{
    // Same order as in TearDown: the banks are freed while their manager still exists, and the
    // controller goes before the manager.
    FreeAllSoundBanks();
    m_pController.reset();
    m_pManager.reset();
    // The factory must be in place before the new manager opens its device.
    SetAudioBackendFactory([]() -> std::unique_ptr<CAudioBackend> {
        auto pFake = std::make_unique<CFakeAudioBackend>();
        pFake->m_bDeviceAvailable = false;
        return pFake;
    });
    m_pManager = std::make_unique<CSoundManager>();
    m_pManager->Init(SSoundOptions());
    m_pManager->CreatePools(150, 4);
    m_pController = std::make_unique<CVantorDefaultSoundController>(-1);
    EXPECT_FALSE(m_pManager->OpenDevice());
    m_pManager->m_bEnabled = 1;
    m_pManager->SetMusicTracks(g_apszMusicTracks, k_nGameMusicTrackCount);
    m_pManager->RegisterMusicTracks();
    EXPECT_EQ(m_pManager->PlayMusic(0, true, 1.0f, false, 0), 0);
    // Update is called directly, because Step would also use m_pFake, which still points to the
    // back end of the first manager.
    for (int i = 0; i < 30; ++i)
        m_pManager->Update(k_fFrame);
    EXPECT_EQ(m_pManager->GetDevice()->GetUsedVoiceCount(), 0);
}
