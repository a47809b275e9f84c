// The SFML back end on OpenAL Soft's null output: real buffers from the
// built sound bank, real music streams, offsets and time left.
#include <vector>

#include "media/audio_backend.h"
#include "media/dialog_manager.h"
#include "media/sfml_audio_backend.h"
#include "real_sound.h"

using namespace RealSoundTest;

TEST(SfmlBackendAudio, GameSoundStartsAndPlaysFromTheBuiltBank)
{
    UseNullOutput();
    CRealSound sSound;
    ASSERT_TRUE(sSound.Manager().GetDevice()->IsOpen());
    EXPECT_GE(GetSoundBankCount(0), 1000);
    SSoundVoice* pVoice = PlayGameSound2D(0, 1.0f, 0.5f, 1.0f);
    ASSERT_NE(pVoice, nullptr);
    sSound.RunFor(0.1f);
    ASSERT_NE(pVoice->m_apSlots[0], nullptr);
    const int nBackend = sSound.Manager().GetDevice()->GetVoice(pVoice->m_apSlots[0]->m_nDeviceVoice).m_nBackendSound;
    EXPECT_TRUE(g_pAudioBackend->IsSoundPlaying(nBackend));
    // The beep lasts 0.3 s: its device voice comes back.
    sSound.RunFor(0.5f);
    EXPECT_EQ(sSound.Manager().GetDevice()->GetUsedVoiceCount(), 0);
    EXPECT_EQ(sSound.Manager().m_nUsedVoices, 0);
}

TEST(SfmlBackendAudio, StartOffsetIsHonouredAndMusicReportsTimeLeft)
{
    UseNullOutput();
    CRealSound sSound;
    // A 1 s loop heard only 0.6 s after it started begins 0.6 s in.
    g_pSoundManager->GetListener(0)->m_bWantedActive = 0;
    GetSoundView(0)->m_bEnabled = false;
    const float v[3] = {100.0f, 0.0f, 0.0f};
    SSoundVoice* pVoice = PlayGameSoundAtLooped(2, nullptr, 300.0f, 1.0f, 1.0f, -1.0f, v, 1.5f);
    ASSERT_NE(pVoice, nullptr);
    sSound.RunFor(0.6f);
    EXPECT_EQ(pVoice->m_apSlots[0], nullptr);
    GetSoundView(0)->m_bEnabled = true;
    sSound.RunFor(0.05f);
    ASSERT_NE(pVoice->m_apSlots[0], nullptr);
    const int nBackend = sSound.Manager().GetDevice()->GetVoice(pVoice->m_apSlots[0]->m_nDeviceVoice).m_nBackendSound;
    EXPECT_GT(g_pAudioBackend->GetSoundOffset(nBackend), 0.5f);

    // Music: a generated 2 s track.
    ASSERT_EQ(sSound.Manager().PlayMusic(0, false, 0.0f, false, 0), 1);
    sSound.RunFor(0.2f);
    const float fLeft = sSound.Manager().GetStreamTimeLeft(true, 0);
    EXPECT_GT(fLeft, 1.0f);
    EXPECT_LE(fLeft, 2.0f);
    // A dialogue line on stream 2.
    EXPECT_EQ(sSound.Manager().SetStreamFile("Voices/Quests/VOICE_QUEST_01_BEGIN_PAGE_02.wav", 0, 0), 2);
    sSound.Manager().PlayStreamFile(nullptr, false, 0);
    EXPECT_NE(sSound.Manager().GetStream(2)->m_pHandle, nullptr);
    EXPECT_GT(sSound.Manager().GetStreamTimeLeft(false, 0), 0.3f);
    // A file that is not there gives no handle.
    sSound.Manager().SetStreamFile("Voices/Quests/none.wav", 0, 1);
    sSound.Manager().PlayStreamFile(nullptr, false, 1);
    EXPECT_EQ(sSound.Manager().GetStream(3)->m_pHandle, nullptr);
}

TEST(SfmlBackendAudio, BufferIndexesAreReusedAndTheTableIsBounded)
{
    UseNullOutput();
    CSfmlAudioBackend sBackend;
    ASSERT_TRUE(sBackend.CreateArrays());
    const std::vector<int16_t> aSamples(2205, 1000);
    for (int i = 0; i < 3000; ++i)
    {
        const int nBuffer = sBackend.LoadBuffer(aSamples.data(), aSamples.size(), 1, 22050);
        ASSERT_EQ(nBuffer, 0) << i;
        sBackend.FreeBuffer(nBuffer);
    }
    for (int i = 0; i < CAudioBackend::k_nBufferCount; ++i)
        ASSERT_EQ(sBackend.LoadBuffer(aSamples.data(), aSamples.size(), 1, 22050), i);
    EXPECT_EQ(sBackend.LoadBuffer(aSamples.data(), aSamples.size(), 1, 22050), -1);
}

TEST(SfmlBackendAudio, NoAudioDeviceRunsSilent)
{
    if (AudioUsed())
        GTEST_SKIP() << "audio already opened in this process";
    AudioUsed() = true;
    setenv("ALSOFT_DRIVERS", "no_such_output", 1);
    CRealSound sSound;
    EXPECT_FALSE(sSound.Manager().GetDevice()->IsOpen());
    EXPECT_EQ(GetSoundBankCount(0), 0);
    // Playing and stepping go on without sound.
    EXPECT_EQ(PlayGameSound2D(0, 1.0f, 0.0f, 1.0f), nullptr); // no bank read
    EXPECT_EQ(sSound.Manager().PlayMusic(0, true, 1.0f, false, 0), 0);
    sSound.RunFor(0.1f);
    EXPECT_EQ(sSound.Manager().GetDevice()->GetUsedVoiceCount(), 0);
}
