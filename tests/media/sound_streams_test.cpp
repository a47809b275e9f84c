/*
 * Checks music and voice streams on a fake sound device, and the music modes, ambient events and
 * dialogue queue built around them. A typical test starts a sound, steps the manager in 1/60 s
 * frames and compares its streams with what the fake recorded. Stream 0 holds the current music,
 * stream 1 the track fading out and stream 2 the voice of slot 0. The music and dialogue managers
 * are not handed a sound manager, yet act on the fixture's, so their effects are read back through
 * m_pManager.
 */
#include <string>

#include "media/dialog_manager.h"
#include "sound_fixture.h"

namespace
{
int FakeMusicOf(const SSoundStream* p_pStream)
{
    return p_pStream != nullptr && p_pStream->m_pHandle != nullptr ? p_pStream->m_pHandle->m_nMusic : -1;
}
} // namespace

using SoundStreamTest = SoundFixture;

TEST_F(SoundStreamTest, CrossfadeOverEightSeconds)
{
    ASSERT_EQ(m_pManager->PlayMusic(5, true, 0.0f, false, 2), 1);
    EXPECT_EQ(m_pManager->GetMusicTrack(), 5);
    // Taken before the crossfade: afterwards stream 0 holds track 6, and the old music is reached
    // through stream 1 or this index.
    const int nOld = FakeMusicOf(m_pManager->GetStream(0));
    m_pManager->CrossfadeMusic(6, true, 8.0f, 2);
    EXPECT_EQ(m_pManager->GetMusicTrack(), 6);
    EXPECT_EQ(m_pManager->GetPreviousMusicTrack(), 5);
    const int nNew = FakeMusicOf(m_pManager->GetStream(0));
    Step(240); // 4 s: half way on the cosine curve
    EXPECT_NEAR(m_pManager->GetStream(1)->m_fRealVolume, 0.5f, 0.02f);
    EXPECT_NEAR(m_pManager->GetStream(0)->m_fRealVolume, 0.5f, 0.02f);
    EXPECT_NEAR(m_pFake->m_aMusics[nOld].m_fVolume, 0.5f, 0.02f);
    // 240 + 242 frames are about 8.03 s, two frames past the 8 s fade, so the old stream is
    // released and the new one is at full volume.
    Step(242);
    EXPECT_EQ(m_pManager->GetStream(1)->m_pHandle, nullptr);
    EXPECT_EQ(m_pManager->GetStream(1)->m_bActive, 0);
    EXPECT_FALSE(m_pFake->m_aMusics[nOld].m_bPlaying);
    EXPECT_FLOAT_EQ(m_pManager->GetStream(0)->m_fRealVolume, 1.0f);
    EXPECT_FLOAT_EQ(m_pFake->m_aMusics[nNew].m_fVolume, 1.0f);
}

TEST_F(SoundStreamTest, FadeCurvesInAndOut)
{
    struct SCase
    {
        int m_nCurve;
        // Expected volume 1 s into a 2 s fade in, and below it the same for a fade out. Curve 3 is
        // not symmetrical: 0.3069 and 0.4805 do not add up to 1, so both directions need their own
        // value.
        float m_fIn;
        float m_fOut;
    } aCases[] = {{0, 0.5f, 0.5f}, {1, 0.6100f, 0.3900f}, {2, 0.5f, 0.5f}, {3, 0.3069f, 0.4805f}};
    for (const SCase& rCase : aCases)
    {
        m_pManager->StopAllStreams(true);
        ASSERT_EQ(m_pManager->PlayMusic(0, true, 2.0f, false, rCase.m_nCurve), 1);
        Step(60);
        EXPECT_NEAR(m_pManager->GetStream(0)->m_fRealVolume, rCase.m_fIn, 0.02f) << rCase.m_nCurve;
        Step(70);
        EXPECT_FLOAT_EQ(m_pManager->GetStream(0)->m_fRealVolume, 1.0f);
        m_pManager->StopMusic(2.0f, rCase.m_nCurve);
        Step(60);
        EXPECT_NEAR(m_pManager->GetStream(0)->m_fRealVolume, rCase.m_fOut, 0.02f) << rCase.m_nCurve;
        Step(70);
        EXPECT_EQ(m_pManager->GetStream(0)->m_pHandle, nullptr) << rCase.m_nCurve;
    }
}

TEST_F(SoundStreamTest, SameTrackWithKeepCurrentTurnsAFadeOutAround)
{
    ASSERT_EQ(m_pManager->PlayMusic(5, true, 0.0f, false, 0), 1);
    m_pManager->StopMusic(4.0f, 0);
    Step(120);
    EXPECT_NEAR(m_pManager->GetStream(0)->m_fRealVolume, 0.5f, 0.02f);
    ASSERT_EQ(m_pManager->PlayMusic(5, true, 4.0f, true, 0), 1);
    // One frame after the restart the volume is still near 0.5: keeping the current track turns
    // the fade round from where it stood instead of starting at 0.
    Step(1);
    EXPECT_NEAR(m_pManager->GetStream(0)->m_fRealVolume, 0.5f, 0.03f);
    // 181 frames since the turn are about 3 s. Going from 0.5 to 1 at the pace of a 4 s fade takes
    // 2 s; a fade begun again at 0 would only be near 0.75 here.
    Step(180);
    EXPECT_FLOAT_EQ(m_pManager->GetStream(0)->m_fRealVolume, 1.0f);
    EXPECT_EQ(m_pManager->GetMusicTrack(), 5);
    EXPECT_EQ(m_pManager->GetStream(0)->m_bActive, 1);
}

TEST_F(SoundStreamTest, MusicVolumeZeroPausesAndBackResumes)
{
    ASSERT_EQ(m_pManager->PlayMusic(1, true, 0.0f, false, 0), 1);
    const int nMusic = FakeMusicOf(m_pManager->GetStream(0));
    m_pManager->SetMusicVolume(0);
    EXPECT_TRUE(m_pFake->m_aMusics[nMusic].m_bPaused);
    // These updates look for ended streams while the music is paused; a pause taken for an end
    // would free the stream and leave nothing to resume.
    Step(10);
    EXPECT_EQ(m_pManager->GetMusicTrack(), 1); // paused, not ended
    m_pManager->SetMusicVolume(80);
    EXPECT_FALSE(m_pFake->m_aMusics[nMusic].m_bPaused);
    EXPECT_FLOAT_EQ(m_pFake->m_aMusics[nMusic].m_fVolume, 0.8f);
}

TEST_F(SoundStreamTest, FinishedStreamIsFreedAndFadingOutSurvivesStopAll)
{
    ASSERT_EQ(m_pManager->PlayMusic(0, false, 0.0f, false, 0), 1);
    // The music does not loop, and 11 s take it past its end on the device. The manager learns of
    // it in the Update that follows.
    m_pFake->AdvanceMusic(11.0f);
    m_pManager->Update(k_fFrame);
    EXPECT_EQ(m_pManager->GetMusicTrack(), -1);
    EXPECT_EQ(m_pManager->GetStream(0)->m_bActive, 0);

    ASSERT_EQ(m_pManager->PlayMusic(5, true, 0.0f, false, 0), 1);
    m_pManager->CrossfadeMusic(6, true, 2.0f, 0);
    // Half a second into the 2 s crossfade track 5 is still fading on stream 1.
    // StopAllStreams(false) ends track 6 at once but lets track 5 fade to its end.
    Step(30);
    m_pManager->StopAllStreams(false);
    EXPECT_EQ(m_pManager->GetMusicTrack(), -1);
    EXPECT_EQ(m_pManager->GetPreviousMusicTrack(), 5);
    Step(100);
    EXPECT_EQ(m_pManager->GetPreviousMusicTrack(), -1);
}

TEST_F(SoundStreamTest, UnknownTrackOrMissingFilePlaysNothing)
{
    EXPECT_EQ(m_pManager->PlayMusic(15, true, 1.0f, false, 0), 0);
    EXPECT_EQ(m_pManager->PlayMusic(-1, true, 1.0f, false, 0), 0);
    EXPECT_EQ(m_pManager->GetDevice()->PlayTrack("Musics/not_registered.wav", 0), nullptr);
    m_pManager->SetStreamFile("Voices/none.wav", 0, 0);
    m_pManager->PlayStreamFile(nullptr, false, 0);
    EXPECT_EQ(m_pManager->GetStream(2)->m_pHandle, nullptr);
    EXPECT_FLOAT_EQ(m_pManager->GetStreamTimeLeft(false, 0), -1.0f);
}

TEST_F(SoundStreamTest, MusicModes)
{
    CMusicManager sMusic;
    sMusic.Reset();
    // Nothing plays: mode 4 starts its track (no endless retry); a mode
    // without a track changes nothing.
    EXPECT_EQ(sMusic.SetMusicMode(0), -1);
    EXPECT_EQ(sMusic.SetMusicMode(4), 3);
    EXPECT_EQ(sMusic.SetMusicMode(6), 5);
    // Asking for the mode already set must not touch the device, so the fake's call log keeps its
    // length.
    const size_t nCalls = m_pFake->m_aCalls.size();
    EXPECT_EQ(sMusic.SetMusicMode(6), 5);
    EXPECT_EQ(m_pFake->m_aCalls.size(), nCalls);
    // Mode 7 after 6: track 5 fades out on stream 1 over 8 s, track 6 in.
    EXPECT_EQ(sMusic.SetMusicMode(7), 6);
    EXPECT_EQ(m_pManager->GetPreviousMusicTrack(), 5);
    EXPECT_EQ(m_pManager->GetStream(1)->m_nFadeKind, 1);
    EXPECT_FLOAT_EQ(m_pManager->GetStream(1)->m_fFadeDuration, 8.0f);
    EXPECT_EQ(m_pManager->GetStream(0)->m_nFadeKind, 2);
    // A mode outside the table is recorded and leaves the music as it is.
    EXPECT_EQ(sMusic.SetMusicMode(40), 6);
    EXPECT_EQ(sMusic.m_nMode, 40);
    EXPECT_EQ(sMusic.m_nPreviousMode, 7);
}

TEST_F(SoundStreamTest, ModeOneAfterZeroSwapsTheOldTrackBack)
{
    CMusicManager sMusic;
    sMusic.Reset();
    sMusic.m_nTrackBase = 0; // mode m selects track m
    EXPECT_EQ(sMusic.SetMusicMode(1), 1);
    EXPECT_EQ(sMusic.SetMusicMode(0), 0); // track 1 fades out on stream 1
    EXPECT_EQ(m_pManager->GetPreviousMusicTrack(), 1);
    // Half a second of an 8 s fade: track 1 is still on stream 1, which the swap needs.
    Step(30);
    EXPECT_EQ(sMusic.SetMusicMode(1), 1); // swapped back while it still fades
    EXPECT_EQ(m_pManager->GetPreviousMusicTrack(), 0);
    // The fade out had marked track 1 to be freed at its end. The swap has to clear that mark, or
    // the track would stop once it had faded back in; track 0 now carries the mark.
    EXPECT_EQ(m_pManager->GetStream(0)->m_bKill, 0);
    EXPECT_EQ(m_pManager->GetStream(0)->m_nFadeKind, 2);
    EXPECT_FLOAT_EQ(m_pManager->GetStream(0)->m_fFadeDuration, 8.0f);
    EXPECT_EQ(m_pManager->GetStream(1)->m_bKill, 1);
    // Without the old track on stream 1 the change stops and starts track 5.
    sMusic.SetMusicMode(0);
    // 600 frames are 10 s, longer than the 8 s fade, so stream 1 is empty before mode 1 is asked
    // for again.
    Step(600);
    EXPECT_EQ(m_pManager->GetPreviousMusicTrack(), -1);
    EXPECT_EQ(sMusic.SetMusicMode(1), 5);
}

TEST_F(SoundStreamTest, AmbientEventsFillUpToThirtyTwo)
{
    CAmbientEvents sEvents;
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(sEvents.AddEvent(i, 0.5f, 3.0f, 0.2f));
    EXPECT_FALSE(sEvents.AddEvent(99, 0.5f, 3.0f, 0.2f));
    for (const CAmbientEvents::SEvent& rEvent : sEvents.m_aEvents)
    {
        EXPECT_GE(rEvent.m_fFactor, 1.0f);
        EXPECT_LE(rEvent.m_fFactor, 3.0f);
    }
    sEvents.Clear();
    EXPECT_EQ(sEvents.m_nCount, 0);
}

class DialogTest : public SoundFixture
{
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        for (int nPage = 1; nPage <= 3; ++nPage)
            AddFakeFile(Line(nPage), 0.5f);
    }
    static std::string Line(int p_nPage)
    {
        char szName[96];
        std::snprintf(szName, sizeof(szName), "Voices/Quests/VOICE_QUEST_%02d_%s_PAGE_%02d%s.wav", 1, "BEGIN", p_nPage, "");
        return szName;
    }
    // One game frame: the dialogue queue with the game's step, the manager
    // with the frame time.
    void Frame(CDialogManager& p_rDialog, float p_fGameDt)
    {
        // The manager gets a full frame whatever the game step is. With a step of 0 the queue
        // stands still, yet the fade of a paused line goes on.
        Step(1);
        p_rDialog.Update(p_fGameDt);
    }
    std::vector<std::string> OpenedFiles() const
    {
        std::vector<std::string> aOut;
        // Keeps entries that begin with "open " and drops what precedes VOICE_QUEST. Each such
        // entry must contain that text: without it find gives npos and substr throws.
        for (const std::string& s : m_pFake->m_aCalls)
            if (s.rfind("open ", 0) == 0)
                aOut.push_back(s.substr(s.find("VOICE_QUEST")));
        return aOut;
    }
};

TEST_F(DialogTest, ThreeLinesPlayInOrder)
{
    CDialogManager sDialog;
    {
        // The queue keeps its own copy of each name.
        std::string sName = Line(1);
        sDialog.QueueVoice(-1, sName.c_str());
        sName = Line(2);
        sDialog.QueueVoice(-1, sName.c_str());
        sName = Line(3);
        sDialog.QueueVoice(-1, sName.c_str());
    }
    EXPECT_TRUE(sDialog.IsPlaying());
    int nFrames = 0;
    while (sDialog.IsPlaying() && nFrames < 300)
    {
        Frame(sDialog, k_fFrame);
        ++nFrames;
    }
    EXPECT_FALSE(sDialog.IsPlaying());
    EXPECT_NEAR(nFrames, 90, 4); // 3 x 0.5 s back to back
    const std::vector<std::string> aOpened = OpenedFiles();
    ASSERT_EQ(aOpened.size(), 3u);
    EXPECT_EQ(aOpened[0], Line(1).substr(Line(1).find("VOICE_QUEST")));
    EXPECT_EQ(aOpened[1], Line(2).substr(Line(2).find("VOICE_QUEST")));
    EXPECT_EQ(aOpened[2], Line(3).substr(Line(3).find("VOICE_QUEST")));
}

TEST_F(DialogTest, PauseFadesTheLineOutAndBackIn)
{
    m_pFake->m_Files.clear();
    AddFakeFile(Line(1), 10.0f);
    CDialogManager sDialog;
    sDialog.QueueVoice(-1, Line(1).c_str());
    Frame(sDialog, k_fFrame);
    const float fTimer = sDialog.m_fLineTimer;
    const int nMusic = FakeMusicOf(m_pManager->GetStream(2));
    ASSERT_GE(nMusic, 0);
    // A step of 0 means the game is paused. One second brings the voice to half volume, which
    // makes the fade 2 s long; the device plays on until it is silent.
    for (int i = 0; i < 60; ++i)
        Frame(sDialog, 0.0f);
    EXPECT_FLOAT_EQ(sDialog.m_fLineTimer, fTimer); // no time passes while paused
    EXPECT_NEAR(m_pManager->GetStream(2)->m_fRealVolume, 0.5f, 0.03f);
    EXPECT_FALSE(m_pFake->m_aMusics[nMusic].m_bPaused);
    for (int i = 0; i < 62; ++i)
        Frame(sDialog, 0.0f);
    EXPECT_TRUE(m_pFake->m_aMusics[nMusic].m_bPaused);
    Frame(sDialog, k_fFrame);
    EXPECT_FALSE(m_pFake->m_aMusics[nMusic].m_bPaused);
    for (int i = 0; i < 60; ++i)
        Frame(sDialog, k_fFrame);
    EXPECT_NEAR(m_pManager->GetStream(2)->m_fRealVolume, 0.5f, 0.03f);
    for (int i = 0; i < 62; ++i)
        Frame(sDialog, k_fFrame);
    EXPECT_FLOAT_EQ(m_pManager->GetStream(2)->m_fRealVolume, 1.0f);
}

TEST_F(DialogTest, CaptionFadesFullQueueAndMissingFile)
{
    CDialogManager sDialog;
    sDialog.QueueVoice(12, Line(1).c_str());
    sDialog.QueueVoice(13, Line(2).c_str());
    sDialog.QueueVoice(14, Line(3).c_str());
    for (int i = 0; i < 9; ++i)
        Frame(sDialog, k_fFrame);
    EXPECT_NEAR(sDialog.m_fCaptionAlpha, 0.5f, 0.03f); // 0.15 s into the first line
    // 49 frames are about 0.82 s, with under 0.2 s of the second line left. The caption is still
    // fully opaque, since it fades out on the last line only.
    for (int i = 0; i < 40; ++i)
        Frame(sDialog, k_fFrame);
    EXPECT_FLOAT_EQ(sDialog.m_fCaptionAlpha, 1.0f);
    // 83 frames are about 1.38 s of 1.5 s. Roughly 0.12 s remain, and 0.12 / 0.3 gives an alpha
    // near 0.4.
    for (int i = 0; i < 34; ++i)
        Frame(sDialog, k_fFrame);
    EXPECT_LT(sDialog.m_fCaptionAlpha, 0.7f); // last 0.3 s of the last line
    EXPECT_EQ(sDialog.m_nCurrent, 2);
    // 128 queued: the next is refused with the message.
    CDialogManager sFull;
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(sFull.QueueVoice(-1, Line(1).c_str()));
    EXPECT_FALSE(sFull.QueueVoice(-1, Line(1).c_str()));
    EXPECT_TRUE(BoxShown("CDialogManager : Trop de voix a jouer a la suite"));
    // A missing file: the message, then the queue moves on.
    CDialogManager sMissing;
    sMissing.QueueVoice(-1, "Voices/Quests/missing.wav");
    EXPECT_TRUE(BoxShown("Le fichier son du dialogue est introuvable 'Voices/Quests/missing.wav'"));
    sMissing.QueueVoice(-1, Line(2).c_str());
    Frame(sMissing, k_fFrame);
    EXPECT_TRUE(sMissing.IsPlaying());
    EXPECT_EQ(sMissing.m_nCurrent, 1);
}

// A week into a run the clocks still move by a 1/60 s frame: voices' start
// times and music fades keep their meaning (a float clock stops moving at
// 2^19 s, and fades and one-shots then never end).
TEST_F(SoundStreamTest, ClocksAndFadesRunAfterAWeek)
{
    // 604800 s, between 2^19 and 2^20. Floats there lie 1/16 s apart, so adding 1/60 s would round
    // back to the same value; a double has room to spare.
    const double dWeek = 7.0 * 86400.0;
    m_pManager->m_dClock = dWeek;
    m_pManager->m_dStreamNow = dWeek;
    ASSERT_EQ(m_pManager->PlayMusic(0, true, 2.0f, false, 0), 1);
    Step(60);
    EXPECT_NEAR(m_pManager->m_dClock - dWeek, 1.0, 1e-6);
    EXPECT_NEAR(m_pManager->m_dStreamNow - dWeek, 1.0, 1e-6);
    EXPECT_NEAR(m_pManager->GetStream(0)->m_fRealVolume, 0.5f, 0.02f);
    Step(70);
    EXPECT_FLOAT_EQ(m_pManager->GetStream(0)->m_fRealVolume, 1.0f);
}
