// Sound streams of the sound manager: the music pair (streams 0 and 1) with
// its cross-fades, and the file streams (2 and up) for reserved tracks and
// single files such as dialogue lines.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media/sound_manager.h"
#include "platform/log.h"

namespace
{
constexpr float k_fPi = 3.14159265358979f;
}

// Null before the pool exists or outside it. The pointer names a place, not a piece of music:
// PlayMusic, CrossfadeMusic and SwapMusic move records between streams 0 and 1.
SSoundStream* CSoundManager::GetStream(int p_nIndex)
{
    if (!m_pStreams || p_nIndex < 0 || p_nIndex >= m_nStreamCount)
        return nullptr;
    return &m_pStreams[p_nIndex];
}

// Keeps the pointer, not the names, so the table must stay alive while music can be played. A null
// table forces the count to 0, which makes the range test in PlayMusic refuse every track.
void CSoundManager::SetMusicTracks(const char* const* p_ppNames, int p_nCount)
{
    m_ppMusicTracks = p_ppNames;
    m_nMusicTrackCount = p_ppNames != nullptr ? p_nCount : 0;
}

void CSoundManager::RegisterMusicTracks()
{
    if (!m_pDevice)
        return;
    // Cleared first, so a second call does not register the tracks twice. They go in by table
    // order because PlayMusic compares a handle's m_nTrack with an index into this table.
    m_pDevice->ClearTracks();
    for (int t = 0; t < m_nMusicTrackCount; ++t)
        m_pDevice->RegisterTrack(m_ppMusicTracks[t]);
}

// Forgets the handle without stopping it, which is what the music pair needs after its record was
// copied to the other stream. Use StopStreamNow when this record still owns the sound.
void CSoundManager::ClearStream(SSoundStream& p_rStream)
{
    p_rStream = SSoundStream();
}

void CSoundManager::StopStreamNow(SSoundStream& p_rStream)
{
    if (p_rStream.m_pHandle != nullptr && m_pDevice)
        m_pDevice->StopStream(p_rStream.m_pHandle);
    ClearStream(p_rStream);
}

// Sets up a fade that ApplyStreamFade then works out from the stream clock; nothing is heard to
// change until that runs. Kind 1 goes from the present volume to silence, kind 2 up to the user
// volume.
void CSoundManager::StartStreamFade(SSoundStream& p_rStream, float p_fTime, int p_nKind, int p_nCurve)
{
    const double dNow = m_dStreamNow;
    // Without a time the volume jumps to the user volume whatever kind was asked for, which is why
    // StopMusic, PauseOne and StopStream handle a time of zero themselves.
    if (p_fTime <= 0.0f)
    {
        p_rStream.m_nFadeKind = 0;
        p_rStream.m_fWantedVolume = p_rStream.m_fUserVolume;
        p_rStream.m_fRealVolume = p_rStream.m_fUserVolume;
        p_rStream.m_dFadeStart = 0.0;
        p_rStream.m_fFadeDuration = 0.0f;
        if (p_rStream.m_pHandle != nullptr)
            m_pDevice->SetStreamVolume(p_rStream.m_pHandle, p_rStream.m_fRealVolume);
        return;
    }
    p_rStream.m_nFadeCurve = p_nCurve;
    if (p_nKind == 1)
    {
        p_rStream.m_dFadeStart = dNow;
        p_rStream.m_fWantedVolume = 0.0f;
        // Starts from the volume heard now, so a stream caught halfway through its fade-in goes
        // down from there instead of jumping to full first.
        p_rStream.m_fStartVolume = p_rStream.m_fRealVolume;
        p_rStream.m_fFadeDuration = p_fTime;
    }
    else if (p_nKind == 2)
    {
        p_rStream.m_fWantedVolume = p_rStream.m_fUserVolume;
        // With no fade running, the stream starts from silence, even if it was being heard.
        if (p_rStream.m_nFadeKind == 0 || p_rStream.m_fFadeDuration <= 0.0f)
        {
            p_rStream.m_fRealVolume = 0.0f;
            p_rStream.m_dFadeStart = dNow;
        }
        else
        {
            // The new fade begins at the progress the running one still had to go.
            const float fOld =
                std::clamp(float(dNow - p_rStream.m_dFadeStart) / p_rStream.m_fFadeDuration, 0.0f, 1.0f);
            // The start is moved into the past. A fade-out that is 25% done, turned into a 2 s
            // fade-in, gets a start 1.5 s ago: it begins at progress 0.75, where the linear curve
            // gives 0.75 of the wanted volume, and takes the 0.5 s left.
            p_rStream.m_dFadeStart = dNow - double(p_fTime - p_fTime * fOld);
        }
        p_rStream.m_fStartVolume = p_rStream.m_fRealVolume;
        p_rStream.m_fFadeDuration = p_fTime;
    }
    else
    {
        p_rStream.m_dFadeStart = dNow;
        p_rStream.m_fStartVolume = p_rStream.m_fRealVolume;
        p_rStream.m_fFadeDuration = p_fTime;
    }
    p_rStream.m_nFadeKind = p_nKind;
}

// Only marks the stream and starts the fade. UpdateStream counts the kill timer and stops the
// device stream when the time is up, so until then the handle stays valid and SwapMusic can still
// bring the music back.
void CSoundManager::FadeOutStreamToKill(SSoundStream& p_rStream, float p_fTime, int p_nCurve)
{
    p_rStream.m_bKill = 1;
    p_rStream.m_fKillTime = p_fTime;
    p_rStream.m_fKillTimer = 0.0f;
    StartStreamFade(p_rStream, p_fTime, 1, p_nCurve);
}

void CSoundManager::FadeOutStreamToPause(SSoundStream& p_rStream, float p_fTime, int p_nCurve)
{
    p_rStream.m_bPausing = 1;
    // Set at the start of the fade, not at its end: a second PauseOne is then refused, and
    // ResumeOne can already turn the fade around. The device itself is paused by UpdateStream once
    // the timer has run out.
    p_rStream.m_bPaused = 1;
    p_rStream.m_fPauseTime = p_fTime;
    p_rStream.m_fPauseTimer = 0.0f;
    StartStreamFade(p_rStream, p_fTime, 1, p_nCurve);
}

// Computes the volume afresh from the progress p on each call, not step by step, so uneven frame
// times do not add up to an error. SetStreamUserVolume also calls it to make a new volume heard
// during a fade.
void CSoundManager::ApplyStreamFade(SSoundStream& p_rStream)
{
    if (p_rStream.m_nFadeKind == 0 || p_rStream.m_pHandle == nullptr)
        return;
    float p = p_rStream.m_fFadeDuration > 0.0f ? float(m_dStreamNow - p_rStream.m_dFadeStart) / p_rStream.m_fFadeDuration : 1.0f;
    bool bEnd = false;
    // A fade ends only past 1, not at 1, so its last pass is computed with p held at exactly 1 and
    // lands on the end of the curve.
    if (p > 1.0f)
    {
        p = 1.0f;
        bEnd = true;
    }
    else if (p < 0.0f)
    {
        p = 0.0f;
        bEnd = true;
    }
    const bool bIn = p_rStream.m_nFadeKind == 2;
    const float fWanted = p_rStream.m_fWantedVolume;
    const float fStart = p_rStream.m_fStartVolume;
    float fReal = p_rStream.m_fRealVolume;
    switch (p_rStream.m_nFadeCurve)
    {
    case 0:
        fReal = bIn ? fWanted * p : fStart * (1.0f - p);
        break;
    case 1:
    {
        // 0.37 is close to 1/e, so f runs from 0.37 at p = 0 to about 1.006 at p = 1; the min
        // keeps a fade-in from passing the wanted volume.
        const float f = std::exp(p) * 0.37f;
        fReal = bIn ? fWanted * std::min(f, 1.0f) : fStart * (1.0f - std::max(f, 0.0f));
        break;
    }
    case 2:
    {
        // Half a cosine wave: 0 at the start, 0.5 in the middle and 1 at the end, with a gentle
        // slope at both ends.
        const float d = (1.0f - std::cos(p * k_fPi)) / 2.0f;
        fReal = bIn ? fWanted * d : fStart * (1.0f - d);
        break;
    }
    case 3:
    {
        // The floor of 0.1 keeps the logarithm finite at p = 0. On a fade-in, d + 1 is negative
        // until p reaches about 0.37, and the clamp below turns that into silence.
        const float d = std::log(std::max(p, 0.1f));
        fReal = bIn ? fWanted * (d + 1.0f) : fStart * d * d;
        break;
    }
    default:
        break;
    }
    // A device volume stays a fraction between silence and full.
    p_rStream.m_fRealVolume = std::clamp(fReal, 0.0f, 1.0f);
    if (bEnd)
        p_rStream.m_nFadeKind = 0;
    m_pDevice->SetStreamVolume(p_rStream.m_pHandle, p_rStream.m_fRealVolume);
}

// Advances one active stream by m_fStreamStep: it counts the pause and kill timers, applies the
// fade and releases the stream when it has been killed or has ended by itself.
void CSoundManager::UpdateStream(SSoundStream& p_rStream)
{
    if (p_rStream.m_bActive == 0)
        return;
    AddDebugText("Stream: user vol %2.2f, wanted vol %2.2f, real vol %2.2f", p_rStream.m_fUserVolume,
                 p_rStream.m_fWantedVolume, p_rStream.m_fRealVolume);
    AddDebugText("      STREAM: kill: %d  runningKill: %2.2f   killTime: %2.2f", p_rStream.m_bKill,
                 p_rStream.m_fKillTimer, p_rStream.m_fKillTime);
    // A stream without a handle counts as playing, so it is not taken for one that has ended.
    const bool bPlaying = p_rStream.m_pHandle == nullptr || m_pDevice->IsStreamPlaying(p_rStream.m_pHandle);
    if (p_rStream.m_bKill == 0 && bPlaying)
    {
        if (p_rStream.m_bPausing != 0)
        {
            p_rStream.m_fPauseTimer += m_fStreamStep;
            if (p_rStream.m_fPauseTimer >= p_rStream.m_fPauseTime)
            {
                p_rStream.m_bPausing = 0;
                // ResumeOne sets m_bPausing again for music with m_bPaused at 0; in that case the
                // timer just runs out and the device plays on.
                if (p_rStream.m_bPaused != 0)
                    m_pDevice->PauseStream(p_rStream.m_pHandle);
            }
        }
        ApplyStreamFade(p_rStream);
        return;
    }
    // Reached by a stream being killed and by one that ended by itself. The second is released at
    // once, whatever its kill timer says.
    p_rStream.m_fKillTimer += m_fStreamStep;
    if (p_rStream.m_fKillTimer >= p_rStream.m_fKillTime || !bPlaying)
    {
        p_rStream.m_bKill = 0;
        p_rStream.m_bActive = 0;
        m_pDevice->StopStream(p_rStream.m_pHandle);
        p_rStream.m_bPaused = 0;
        // Without a handle the stream is free again for ChooseFileStream, and the track getters
        // report -1.
        p_rStream.m_pHandle = nullptr;
    }
    else
        ApplyStreamFade(p_rStream);
}

// Changes the volume the stream is meant to have, also in the middle of a fade. A stream without a
// handle is skipped; PlayMusic, PlayReservedTrack and PlayStreamFile take the current volume when
// they start one.
void CSoundManager::SetStreamUserVolume(SSoundStream& p_rStream, float p_fFraction)
{
    if (p_rStream.m_pHandle == nullptr)
        return;
    if (p_rStream.m_nFadeKind != 0)
    {
        // A fade-out at user volume 0 stays silent; the branch below also avoids dividing by that
        // 0.
        if (p_rStream.m_nFadeKind == 1 && p_rStream.m_fUserVolume == 0.0f)
            p_rStream.m_fStartVolume = 0.0f;
        else
        {
            p_rStream.m_fWantedVolume = p_fFraction;
            // Scales the start by new over old volume, so the fade keeps its shape: with user
            // volume 0.8 and start 0.4, a new volume of 0.4 gives a start of 0.2.
            if (p_rStream.m_fUserVolume > 0.0f)
                p_rStream.m_fStartVolume =
                    std::min(p_fFraction / p_rStream.m_fUserVolume * p_rStream.m_fStartVolume, 1.0f);
        }
        p_rStream.m_fUserVolume = p_fFraction;
        ApplyStreamFade(p_rStream);
        return;
    }
    p_rStream.m_fRealVolume = p_fFraction;
    m_pDevice->SetStreamVolume(p_rStream.m_pHandle, p_fFraction);
    p_rStream.m_fUserVolume = p_fFraction;
}

bool CSoundManager::IsMusicStreamFading(int p_nIndex) const
{
    if (!m_pStreams || p_nIndex < 0 || p_nIndex >= m_nStreamCount)
        return false;
    return m_pStreams[p_nIndex].m_nFadeKind != 0;
}

// Starts a track on stream 0 and returns 1 when it plays. With p_bKeepCurrent stream 1 is left
// alone and stream 0 is replaced, unless it already plays this track; without it the present music
// moves to stream 1 and plays on there.
int CSoundManager::PlayMusic(int p_nTrack, bool p_bLoop, float p_fTime, bool p_bKeepCurrent, int p_nCurve)
{
    if (m_bMusicOn == 0 || m_nStreamCount < 2 || !m_pDevice || p_nTrack < 0 || p_nTrack >= m_nMusicTrackCount)
        return 0;
    SSoundStream& rFirst = m_pStreams[0];
    SSoundStream& rSecond = m_pStreams[1];
    if (p_bKeepCurrent)
    {
        // Asking for the track already there does not restart it, and p_bLoop has no effect then.
        if (rFirst.m_pHandle != nullptr && rFirst.m_pHandle->m_nTrack == p_nTrack)
        {
            if (rFirst.m_nFadeKind != 0)
            {
                // Turned around from where it is: it must not be killed afterwards.
                rFirst.m_bKill = 0;
                StartStreamFade(rFirst, p_fTime, 2, p_nCurve);
            }
            return 1;
        }
        StopStreamNow(rFirst);
    }
    else
    {
        // Stream 1 must be stopped before it is overwritten, or its handle would be lost while
        // still playing. Stream 0 is then only cleared, since its handle now belongs to stream 1.
        StopStreamNow(rSecond);
        rSecond = rFirst;
        ClearStream(rFirst);
    }
    ClearStream(rFirst);
    rFirst.m_fUserVolume = m_fMusicVolume;
    // The real volume is 0 after the clear, so the pending volume is 0 as well; StartStreamFade
    // below raises it, at once or over p_fTime.
    m_pDevice->SetPending(0.0f, rFirst.m_fRealVolume * 100.0f, 0, 0);
    rFirst.m_pHandle = m_pDevice->PlayTrack(m_ppMusicTracks[p_nTrack],
                                            CAudioDevice::e_Start_Pending | (p_bLoop ? CAudioDevice::e_Start_Loop : 0));
    if (rFirst.m_pHandle == nullptr)
        return 0;
    if (p_fTime > 0.0f)
        StartStreamFade(rFirst, p_fTime, 2, p_nCurve);
    else
        StartStreamFade(rFirst, 0.0f, 0, p_nCurve);
    rFirst.m_bActive = 1;
    rFirst.m_bPaused = 0;
    // At music volume 0 the track is started but held paused; SetMusicVolume resumes it when the
    // volume leaves 0.
    if (m_nMusicVolume == 0)
    {
        m_pDevice->PauseStream(rFirst.m_pHandle);
        rFirst.m_bPaused = 1;
    }
    return 1;
}

// Moves the present music to stream 1 to fade out and be killed, while the new track fades in on
// stream 0 over the same time. Passing true to PlayMusic protects stream 1, which the other mode
// would stop.
void CSoundManager::CrossfadeMusic(int p_nTrack, bool p_bLoop, float p_fTime, int p_nCurve)
{
    if (m_bMusicOn == 0 || m_nStreamCount < 2 || p_nTrack < 0 || p_nTrack >= m_nMusicTrackCount)
        return;
    SSoundStream& rFirst = m_pStreams[0];
    SSoundStream& rSecond = m_pStreams[1];
    StopStreamNow(rSecond);
    rSecond = rFirst;
    FadeOutStreamToKill(rSecond, p_fTime, p_nCurve);
    ClearStream(rFirst);
    PlayMusic(p_nTrack, p_bLoop, p_fTime, true, p_nCurve);
}

// Goes back to the music that CrossfadeMusic or PlayMusic moved to stream 1. Both streams must
// still be playing, so after a cross-fade this works only until the kill timer of the old track
// runs out; otherwise it returns false and changes nothing.
bool CSoundManager::SwapMusic(float p_fTime)
{
    if (m_bMusicOn == 0 || m_nStreamCount < 2)
        return false;
    SSoundStream& rFirst = m_pStreams[0];
    SSoundStream& rSecond = m_pStreams[1];
    if (rFirst.m_bActive == 0 || rSecond.m_bActive == 0 || !m_pDevice->IsStreamPlaying(rFirst.m_pHandle) ||
        !m_pDevice->IsStreamPlaying(rSecond.m_pHandle))
        return false;
    std::swap(rFirst, rSecond);
    // After the swap this is the track that was in front. It leaves over a fixed second; p_fTime
    // governs only the one coming back.
    FadeOutStreamToKill(rSecond, 1.0f, 2);
    // A cross-fade has marked this stream for killing; left set, UpdateStream would stop it in the
    // middle of its return.
    rFirst.m_bKill = 0;
    StartStreamFade(rFirst, p_fTime, 2, 2);
    return true;
}

// Acts on stream 0 only: a track still fading out on stream 1 finishes by its own timer.
void CSoundManager::StopMusic(float p_fTime, int p_nCurve)
{
    if (m_bMusicOn == 0 || m_nStreamCount < 1)
        return;
    SSoundStream& rFirst = m_pStreams[0];
    if (rFirst.m_bActive == 0)
        return;
    if (p_fTime != 0.0f)
    {
        FadeOutStreamToKill(rFirst, p_fTime, p_nCurve);
        return;
    }
    if (rFirst.m_pHandle != nullptr)
    {
        m_pDevice->SetStreamVolume(rFirst.m_pHandle, 0.0f);
        m_pDevice->StopStream(rFirst.m_pHandle);
    }
    ClearStream(rFirst);
}

void CSoundManager::PauseOne(SSoundStream& p_rStream, float p_fTime, int p_nCurve)
{
    if (p_rStream.m_bActive == 0 || p_rStream.m_bPaused != 0)
        return;
    if (p_fTime == 0.0f)
    {
        m_pDevice->PauseStream(p_rStream.m_pHandle);
        p_rStream.m_bPaused = 1;
        return;
    }
    FadeOutStreamToPause(p_rStream, p_fTime, p_nCurve);
}

// Undoes PauseOne, also while its fade-out is still running. The device is resumed first, so that
// the fade-in can be heard.
void CSoundManager::ResumeOne(SSoundStream& p_rStream, float p_fTime, int p_nCurve, bool p_bMusic)
{
    if (p_rStream.m_bActive == 0 || p_rStream.m_bPaused == 0)
        return;
    m_pDevice->ResumeStream(p_rStream.m_pHandle);
    p_rStream.m_bPaused = 0;
    // Cancels a pause still waiting for its timer.
    p_rStream.m_bPausing = 0;
    if (p_fTime > 0.0f)
    {
        StartStreamFade(p_rStream, p_fTime, 2, p_nCurve);
        if (p_bMusic)
        {
            p_rStream.m_bPausing = 1;
            p_rStream.m_fPauseTime = p_fTime;
            p_rStream.m_fPauseTimer = 0.0f;
        }
        return;
    }
    p_rStream.m_nFadeKind = 0;
    // Music returns to its own user volume. File streams take the shared stream volume, which
    // replaces one given by SetOneStreamVolume.
    const float fVolume = p_bMusic ? p_rStream.m_fUserVolume : m_fStreamVolume;
    p_rStream.m_fUserVolume = fVolume;
    p_rStream.m_fRealVolume = fVolume;
    if (p_rStream.m_pHandle != nullptr)
        m_pDevice->SetStreamVolume(p_rStream.m_pHandle, fVolume);
}

void CSoundManager::PauseMusic(float p_fTime, int p_nCurve)
{
    if (m_bMusicOn != 0 && m_nStreamCount > 0)
        PauseOne(m_pStreams[0], p_fTime, p_nCurve);
}

void CSoundManager::ResumeMusic(float p_fTime, int p_nCurve)
{
    if (m_bMusicOn != 0 && m_nStreamCount > 0)
        ResumeOne(m_pStreams[0], p_fTime, p_nCurve, true);
}

void CSoundManager::PauseStream(float p_fTime, int p_nCurve, int p_nStream)
{
    // File streams are numbered from 0, which is stream 2 of the pool. The test for a negative
    // number keeps -1 and -2 from reaching the music pair: 2 - 1 would be stream 1.
    if (SSoundStream* pStream = GetStream(2 + p_nStream); pStream != nullptr && p_nStream >= 0)
        PauseOne(*pStream, p_fTime, p_nCurve);
}

void CSoundManager::ResumeStream(float p_fTime, int p_nCurve, int p_nStream)
{
    if (SSoundStream* pStream = GetStream(2 + p_nStream); pStream != nullptr && p_nStream >= 0)
        ResumeOne(*pStream, p_fTime, p_nCurve, false);
}

// Turns a file stream number into a pool index, or picks the first stream without a handle when
// the number is negative. With 6 streams, 3 gives index 5 and 4 gives -1.
int CSoundManager::ChooseFileStream(int p_nStream) const
{
    if (p_nStream >= 0)
        return 2 + p_nStream < m_nStreamCount ? 2 + p_nStream : -1;
    for (int i = 2; i < m_nStreamCount; ++i)
        if (m_pStreams[i].m_pHandle == nullptr)
            return i;
    return -1;
}

// Stops the chosen stream and notes the track for PlayReservedTrack. The manager holds one
// reservation, so a later call replaces the track. The result is the pool index, 2 more than the
// number the other stream calls take.
int CSoundManager::ReserveStream(int p_nTrack, int, int p_nStream)
{
    if (m_ppMusicTracks == nullptr || !m_pStreams)
        return -1;
    const int nIndex = ChooseFileStream(p_nStream);
    if (nIndex < 0)
        return -1;
    m_nReservedTrack = p_nTrack;
    SSoundStream& rStream = m_pStreams[nIndex];
    StopStreamNow(rStream);
    rStream.m_bActive = 0;
    rStream.m_bPaused = 1;
    return nIndex;
}

int CSoundManager::SetStreamFile(const char* p_szName, int, int p_nStream)
{
    if (!m_pStreams)
        return -1;
    const int nIndex = ChooseFileStream(p_nStream);
    if (nIndex < 0)
        return -1;
    SSoundStream& rStream = m_pStreams[nIndex];
    StopStreamNow(rStream);
    // The one name buffer is shared by all file streams, so PlayStreamFile must follow before
    // another name is set. Names over 255 characters are cut, and null becomes an empty name.
    std::snprintf(m_szStreamFile, sizeof(m_szStreamFile), "%s", p_szName != nullptr ? p_szName : "");
    rStream.m_bActive = 0;
    rStream.m_bPaused = 1;
    return nIndex;
}

void CSoundManager::PlayReservedTrack(int32_t* p_pOut, bool p_bLoop, int p_nStream)
{
    if (m_ppMusicTracks == nullptr || !m_pStreams || !m_pDevice)
        return;
    const int nIndex = ChooseFileStream(p_nStream);
    // A stream still active is not cut off; ReserveStream stops it beforehand.
    if (nIndex < 0 || m_pStreams[nIndex].m_bActive != 0)
        return;
    if (m_nReservedTrack < 0 || m_nReservedTrack >= m_nMusicTrackCount)
        return;
    SSoundStream& rStream = m_pStreams[nIndex];
    rStream.m_fUserVolume = m_fStreamVolume;
    rStream.m_fWantedVolume = m_fStreamVolume;
    rStream.m_bKill = 0;
    rStream.m_dFadeStart = m_dStreamNow;
    rStream.m_fFadeDuration = 0.1f;
    rStream.m_bActive = 1;
    rStream.m_bPaused = 0;
    m_pDevice->SetPending(0.0f, rStream.m_fRealVolume * 100.0f, 0, 0);
    rStream.m_pHandle = m_pDevice->PlayTrack(m_ppMusicTracks[m_nReservedTrack],
                                             CAudioDevice::e_Start_Pending | (p_bLoop ? CAudioDevice::e_Start_Loop : 0));
    if (rStream.m_pHandle == nullptr)
        return;
    // Heard at the stream volume (nothing else would raise it).
    rStream.m_fRealVolume = rStream.m_fUserVolume;
    m_pDevice->SetStreamVolume(rStream.m_pHandle, rStream.m_fRealVolume);
    // Written only when the track has started, so a caller must preset the value to notice a
    // failure.
    if (p_pOut != nullptr)
        *p_pOut = 0;
}

void CSoundManager::PlayStreamFile(int32_t* p_pOut, bool p_bLoop, int p_nStream)
{
    if (!m_pStreams || !m_pDevice)
        return;
    const int nIndex = ChooseFileStream(p_nStream);
    if (nIndex < 0 || m_pStreams[nIndex].m_bActive != 0)
        return;
    SSoundStream& rStream = m_pStreams[nIndex];
    // Leaves no fade behind, so the volume set at the end takes effect at once.
    ClearStream(rStream);
    rStream.m_fUserVolume = m_fStreamVolume;
    rStream.m_fWantedVolume = m_fStreamVolume;
    rStream.m_dFadeStart = m_dStreamNow;
    m_pDevice->SetPending(0.0f, static_cast<float>(m_nStreamVolume), 0, 0);
    rStream.m_pHandle = m_pDevice->PlayFile(m_szStreamFile,
                                            CAudioDevice::e_Start_Pending | (p_bLoop ? CAudioDevice::e_Start_Loop : 0),
                                            nIndex - 2);
    if (rStream.m_pHandle == nullptr)
        return;
    // Active once it plays, so that pauses, fades and the end reach it.
    rStream.m_bActive = 1;
    rStream.m_bPaused = 0;
    // Has to come after PlayFile, because without a handle the call would do nothing.
    SetStreamUserVolume(rStream, rStream.m_fWantedVolume);
    if (p_pOut != nullptr)
        *p_pOut = 0;
}

void CSoundManager::StopStream(float p_fTime, int p_nCurve, int p_nStream)
{
    SSoundStream* pStream = p_nStream >= 0 ? GetStream(2 + p_nStream) : nullptr;
    if (pStream == nullptr || pStream->m_pHandle == nullptr)
        return;
    if (p_fTime != 0.0f)
        FadeOutStreamToKill(*pStream, p_fTime, p_nCurve);
    else
        StopStreamNow(*pStream);
}

void CSoundManager::StopAllStreams(bool p_bAll)
{
    for (int i = 0; i < m_nStreamCount; ++i)
    {
        SSoundStream& rStream = m_pStreams[i];
        // Without p_bAll, streams that are fading out are left to finish: just after
        // CrossfadeMusic this stops the new track and lets the old one die away.
        if (rStream.m_pHandle == nullptr || (!p_bAll && rStream.m_nFadeKind == 1))
            continue;
        m_pDevice->SetStreamVolume(rStream.m_pHandle, 0.0f);
        StopStreamNow(rStream);
    }
}

void CSoundManager::SetMusicVolume(int32_t p_nPercent)
{
    // Compared before the new value is stored, since only a step from or to 0 resumes or pauses.
    // Going from 0 to 50, stream 0 first resumes at its old user volume and the loop below then
    // sets 0.5.
    if (m_nMusicVolume == 0 && p_nPercent != 0)
        ResumeMusic(0.0f, 0);
    else if (m_nMusicVolume != 0 && p_nPercent == 0)
        PauseMusic(0.0f, 0);
    m_nMusicVolume = p_nPercent;
    m_fMusicVolume = static_cast<float>(p_nPercent) / 100.0f;
    for (int i = 0; i < std::min(2, m_nStreamCount); ++i)
        SetStreamUserVolume(m_pStreams[i], m_fMusicVolume);
}

void CSoundManager::SetStreamVolume(int32_t p_nPercent)
{
    // Capped before the fraction is derived, so the two agree: 150 is stored as 100 and 1.0.
    // PlayStreamFile uses both.
    m_nStreamVolume = std::min(p_nPercent, 100);
    m_fStreamVolume = static_cast<float>(m_nStreamVolume) / 100.0f;
    for (int i = 2; i < m_nStreamCount; ++i)
        SetStreamUserVolume(m_pStreams[i], m_fStreamVolume);
}

void CSoundManager::SetOneStreamVolume(int32_t p_nPercent, int p_nStream)
{
    SSoundStream* pStream = p_nStream >= 0 ? GetStream(2 + p_nStream) : nullptr;
    if (pStream != nullptr)
        SetStreamUserVolume(*pStream, static_cast<float>(std::min(p_nPercent, 100)) / 100.0f);
}

void CSoundManager::SetMusicFadeTarget(float p_fTarget, float p_fTime)
{
    if (m_nStreamCount < 1)
        return;
    SSoundStream& rFirst = m_pStreams[0];
    if (p_fTime != 0.0f)
    {
        rFirst.m_dFadeStart = m_dStreamNow;
        rFirst.m_fFadeDuration = p_fTime;
    }
    rFirst.m_fFadeTarget = p_fTarget;
}

void CSoundManager::SetStreamFadeTarget(float p_fTarget, float p_fTime, int p_nStream)
{
    SSoundStream* pStream = p_nStream >= 0 ? GetStream(2 + p_nStream) : nullptr;
    if (pStream == nullptr)
        return;
    if (p_fTime != 0.0f)
    {
        pStream->m_dFadeStart = m_dStreamNow;
        pStream->m_fFadeDuration = p_fTime;
    }
    pStream->m_fFadeTarget = p_fTarget;
}

int CSoundManager::GetMusicTrack() const
{
    if (m_nStreamCount < 1 || m_pStreams[0].m_pHandle == nullptr)
        return -1;
    return m_pStreams[0].m_pHandle->m_nTrack;
}

// Stream 1 holds the music replaced by CrossfadeMusic or by PlayMusic without p_bKeepCurrent; -1
// once UpdateStream has released it.
int CSoundManager::GetPreviousMusicTrack() const
{
    if (m_nStreamCount < 2 || m_pStreams[1].m_pHandle == nullptr)
        return -1;
    return m_pStreams[1].m_pHandle->m_nTrack;
}

// Gives -1 when there is no such stream or it holds no sound, and 0 for one that has ended but has
// not been released by UpdateStream yet.
float CSoundManager::GetStreamTimeLeft(bool p_bMusic, int p_nStream)
{
    SSoundStream* pStream = p_bMusic ? GetStream(0) : (p_nStream >= 0 ? GetStream(2 + p_nStream) : nullptr);
    if (pStream == nullptr || pStream->m_pHandle == nullptr)
        return -1.0f;
    if (!m_pDevice->IsStreamPlaying(pStream->m_pHandle))
        return 0.0f;
    return m_pDevice->GetStreamTimeLeft(pStream->m_pHandle);
}

void CSoundManager::SetMusicParam(int p_nA, int p_nB)
{
    if (m_pDevice)
        m_pDevice->SetStreamParams(p_nA, p_nB);
}
