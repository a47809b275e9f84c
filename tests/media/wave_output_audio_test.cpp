// End-to-end checks on what OpenAL Soft's wave output wrote: each test opens
// the device, plays, closes every audio object and analyses the WAV file.
#include <cstdio>
#include <vector>

#include "media/dialog_manager.h"
#include "real_sound.h"

using namespace RealSoundTest;

namespace
{
constexpr float k_fSilence = 0.002f;
// The mixer runs in real time on a loaded machine: levels are compared with
// each other, and times count from the first sound in the file.

// Reads the file once the device has closed, then removes it.
bool ReadOutput(const std::string& p_sPath, SWavData& p_rWav)
{
    const bool bOk = ReadWavFile(p_sPath, p_rWav);
    std::remove(p_sPath.c_str());
    return bOk && p_rWav.m_nChannels == 2;
}
} // namespace

#define WAVE_OUTPUT_OR_SKIP(NAME, PATH)                                                                                \
    const std::string PATH = UseWaveOutput(NAME);                                                                      \
    if (PATH.empty())                                                                                                  \
        GTEST_SKIP() << "audio already opened in this process";

TEST(WaveOutputAudio, TwoDimensionalBeepPannedRightIsOnTheRightOnly)
{
    WAVE_OUTPUT_OR_SKIP("pan", sPath);
    float fSecond = 0.0f;
    {
        CRealSound sSound;
        sSound.RunFor(0.1f);
        const float fFirst = sSound.Now();
        ASSERT_NE(PlayGameSound2D(0, 1.0f, 1.0f, 1.0f), nullptr);
        sSound.RunFor(0.6f);
        // A pan in between is heard in between, not on one side.
        fSecond = sSound.Now() - fFirst;
        ASSERT_NE(PlayGameSound2D(0, 1.0f, -0.5f, 1.0f), nullptr);
        sSound.RunFor(0.6f);
    }
    SWavData sWav;
    ASSERT_TRUE(ReadOutput(sPath, sWav));
    const float fStart = FirstSoundTime(sWav, 0.01f);
    ASSERT_GE(fStart, 0.0f);
    const float fLeft = ChannelRms(sWav, 0, fStart, fStart + 0.3f);
    const float fRight = ChannelRms(sWav, 1, fStart, fStart + 0.3f);
    EXPECT_GT(fRight, 0.02f);
    EXPECT_LT(fLeft, fRight * 0.05f) << fLeft << " " << fRight;
    const float fLeft2 = ChannelRms(sWav, 0, fStart + fSecond + 0.05f, fStart + fSecond + 0.25f);
    const float fRight2 = ChannelRms(sWav, 1, fStart + fSecond + 0.05f, fStart + fSecond + 0.25f);
    EXPECT_GT(fLeft2, fRight2) << fLeft2 << " " << fRight2;
    EXPECT_GT(fRight2, 0.1f * fLeft2) << fLeft2 << " " << fRight2;
}

TEST(WaveOutputAudio, ThreeDimensionalBeepToTheCameraRightIsLouderOnTheRight)
{
    WAVE_OUTPUT_OR_SKIP("side", sPath);
    {
        CRealSound sSound;
        sSound.RunFor(0.1f);
        // The camera at the origin looks down +z: +x is its right.
        const float v[3] = {300.0f, 0.0f, 0.0f};
        ASSERT_NE(PlayGameSound3D(0, nullptr, 1.0f, 1.0f, v, 300.0f, 1.5f), nullptr);
        sSound.RunFor(0.6f);
    }
    SWavData sWav;
    ASSERT_TRUE(ReadOutput(sPath, sWav));
    const float fEnd = static_cast<float>(sWav.Frames()) / sWav.m_nRate;
    const float fLeft = ChannelRms(sWav, 0, 0.0f, fEnd);
    const float fRight = ChannelRms(sWav, 1, 0.0f, fEnd);
    EXPECT_GT(fRight, 0.01f);
    EXPECT_GT(fRight, 1.5f * fLeft) << fLeft << " " << fRight;
}

TEST(WaveOutputAudio, FortyVoicesNeverUseMoreThanTheDeviceVoicesNearestWinning)
{
    WAVE_OUTPUT_OR_SKIP("forty", sPath);
    {
        CRealSound sSound;
        std::vector<SSoundVoice*> aVoices;
        for (int i = 0; i < 40; ++i)
        {
            const float v[3] = {static_cast<float>(((i * 13) % 40 + 1) * 100), 0.0f, 0.0f};
            aVoices.push_back(PlayGameSoundAtLooped(2, nullptr, 300.0f, 0.2f, 1.0f, -1.0f, v, 1.5f));
            ASSERT_NE(aVoices.back(), nullptr);
        }
        int nMost = 0;
        sSound.RunFor(0.5f, [&](float) {
            nMost = std::max(nMost, sSound.Manager().GetDevice()->GetUsedVoiceCount());
            ASSERT_LE(sSound.Manager().m_nBusySlots, k_nPlaySlotCount);
        });
        EXPECT_EQ(nMost, CAudioDevice::k_nVoiceCount);
        for (SSoundVoice* pVoice : aVoices)
            EXPECT_EQ(pVoice->m_apSlots[0] != nullptr, pVoice->m_vPosition[0] <= 2400.0f) << pVoice->m_vPosition[0];
    }
    SWavData sWav;
    ASSERT_TRUE(ReadOutput(sPath, sWav));
    const float fEnd = static_cast<float>(sWav.Frames()) / sWav.m_nRate;
    EXPECT_GT(ChannelRms(sWav, 1, 0.0f, fEnd), 0.01f);
    EXPECT_GT(ChannelRms(sWav, 1, 0.0f, fEnd), ChannelRms(sWav, 0, 0.0f, fEnd));
}

TEST(WaveOutputAudio, MusicCrossfadeMovesTheLevelFromOneTrackToTheOther)
{
    WAVE_OUTPUT_OR_SKIP("crossfade", sPath);
    float fCross = 0.0f;
    {
        CRealSound sSound;
        // Track 5 is on the left channel, track 6 on the right.
        const float fPlay = sSound.Now();
        ASSERT_EQ(sSound.Manager().PlayMusic(5, true, 0.0f, false, 0), 1);
        sSound.RunFor(1.0f);
        fCross = sSound.Now() - fPlay; // after the first sound
        sSound.Manager().CrossfadeMusic(6, true, 2.0f, 0);
        sSound.RunFor(3.0f);
    }
    SWavData sWav;
    ASSERT_TRUE(ReadOutput(sPath, sWav));
    // The file starts when the device opens: times count from the first sound.
    const float fFirst = FirstSoundTime(sWav, 0.01f);
    ASSERT_GE(fFirst, 0.0f);
    fCross += fFirst;
    std::vector<float> aLeft;
    std::vector<float> aRight;
    for (float fFrom : {fCross - 0.5f, fCross + 0.25f, fCross + 1.25f, fCross + 2.25f})
    {
        aLeft.push_back(ChannelRms(sWav, 0, fFrom, fFrom + 0.5f));
        aRight.push_back(ChannelRms(sWav, 1, fFrom, fFrom + 0.5f));
    }
    // A loaded machine can start the fade late or finish it early: a window
    // where the outgoing track is already silent counts as falling.
    const float fSilent = 1e-3f;
    for (size_t i = 1; i < aLeft.size(); ++i)
    {
        EXPECT_TRUE(aLeft[i] < aLeft[i - 1] || aLeft[i] < fSilent)
            << "window " << i << ": " << aLeft[i] << " after " << aLeft[i - 1];
        EXPECT_TRUE(aRight[i] > aRight[i - 1] || (aRight[i - 1] > 0.05f && aRight[i] >= 0.95f * aRight[i - 1]))
            << "window " << i << ": " << aRight[i] << " after " << aRight[i - 1];
    }
    // Before: the left track alone; after: the right one alone.
    EXPECT_GT(aLeft[0], 0.05f);
    EXPECT_LT(aRight[0], 0.15f * aRight[3]);
    EXPECT_LT(aLeft[3], 0.15f * aLeft[0]);
    EXPECT_GT(aRight[3], 0.05f);
}

TEST(WaveOutputAudio, ThreeQueuedDialogueLinesPlayBackToBack)
{
    WAVE_OUTPUT_OR_SKIP("dialogue", sPath);
    {
        CRealSound sSound;
        CDialogManager sDialog;
        sSound.RunFor(0.1f);
        for (int nPage = 1; nPage <= 3; ++nPage)
        {
            char szName[96];
            std::snprintf(szName, sizeof(szName), "Voices/Quests/VOICE_QUEST_%02d_%s_PAGE_%02d%s.wav", 1, "BEGIN", nPage, "");
            ASSERT_TRUE(sDialog.QueueVoice(-1, szName));
        }
        sSound.RunFor(2.6f, [&](float p_fDt) { sDialog.Update(p_fDt); });
        EXPECT_FALSE(sDialog.IsPlaying());
    }
    SWavData sWav;
    ASSERT_TRUE(ReadOutput(sPath, sWav));
    const float fStart = FirstSoundTime(sWav, 0.01f);
    ASSERT_GE(fStart, 0.0f);
    // Sound all along the three 0.6 s lines, with no gap between them.
    for (float fAt = fStart; fAt < fStart + 1.6f; fAt += 0.25f)
        EXPECT_GT(ChannelRms(sWav, 0, fAt, fAt + 0.25f), 0.01f) << "at " << fAt - fStart;
    EXPECT_LT(ChannelRms(sWav, 0, fStart + 2.0f, fStart + 2.4f), k_fSilence);
}

TEST(WaveOutputAudio, PauseFadesTheStreamOutAndBackIn)
{
    WAVE_OUTPUT_OR_SKIP("pause", sPath);
    float fPause = 0.0f;
    float fResume = 0.0f;
    {
        CRealSound sSound;
        const float fPlay = sSound.Now();
        ASSERT_EQ(sSound.Manager().SetStreamFile("Musics/menu.wav", 0, 0), 2);
        sSound.Manager().PlayStreamFile(nullptr, true, 0);
        ASSERT_NE(sSound.Manager().GetStream(2)->m_pHandle, nullptr);
        sSound.RunFor(0.8f);
        fPause = sSound.Now() - fPlay;
        sSound.Manager().PauseStream(0.6f, 0, 0);
        sSound.RunFor(1.2f);
        fResume = sSound.Now() - fPlay;
        sSound.Manager().ResumeStream(0.6f, 0, 0);
        sSound.RunFor(1.2f);
    }
    SWavData sWav;
    ASSERT_TRUE(ReadOutput(sPath, sWav));
    const float fFirst = FirstSoundTime(sWav, 0.01f);
    ASSERT_GE(fFirst, 0.0f);
    fPause += fFirst;
    fResume += fFirst;
    const float fBefore = ChannelRms(sWav, 0, fPause - 0.4f, fPause);
    const float fFading = ChannelRms(sWav, 0, fPause + 0.2f, fPause + 0.4f);
    const float fPaused = ChannelRms(sWav, 0, fPause + 0.8f, fResume);
    const float fRising = ChannelRms(sWav, 0, fResume + 0.2f, fResume + 0.4f);
    const float fAfter = ChannelRms(sWav, 0, fResume + 0.8f, fResume + 1.1f);
    EXPECT_GT(fBefore, 0.05f);
    EXPECT_LT(fFading, fBefore);
    EXPECT_GT(fFading, fPaused);
    EXPECT_LT(fPaused, 0.2f * fBefore);
    EXPECT_GT(fRising, fPaused);
    EXPECT_LT(fRising, fAfter);
    EXPECT_NEAR(fAfter, fBefore, fBefore * 0.2f);
}
