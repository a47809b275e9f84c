/*
 * Ties short sounds and long music streams to one back end and tracks what is in use. A start goes
 * through SetPending and then StartVoice, which binds a free device voice to a free back-end
 * sound. The pitch, pan and volume setters change only the voice record; PushAll carries the
 * records to the back end, and CollectFinished frees ended voices and reports their indexes. Music
 * takes another path: PlayTrack and PlayFile both end in PlayOn, which claims a handle that
 * StopStream later releases. Nothing starts until Open has succeeded.
 */
#include "media/audio_device.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "media/sound_manager.h"
#include "media/sound_resource.h"
#include "platform/data_paths.h"

CAudioDevice::CAudioDevice()
{
    // A handle's stream number equals its own index and stays fixed while the other fields change.
    for (int i = 0; i < CAudioBackend::k_nMusicCount; ++i)
        m_aHandles[i].m_nMusic = i;
}

// The global is cleared only if it still points at this device's back end, so one installed by
// another device stays. This runs before the m_pBackend member is destroyed, so the global does
// not outlive its object.
CAudioDevice::~CAudioDevice()
{
    if (g_pAudioBackend == m_pBackend.get())
        g_pAudioBackend = nullptr;
}

// An open device returns at once. After a failure the back-end object is kept, so a later call
// tries CreateArrays again on the same object.
bool CAudioDevice::Open()
{
    if (m_bOpen)
        return true;
    if (!m_pBackend)
        m_pBackend = CreateAudioBackend();
    m_bOpen = m_pBackend != nullptr && m_pBackend->CreateArrays();
    if (m_bOpen)
        g_pAudioBackend = m_pBackend.get();
    return m_bOpen;
}

void CAudioDevice::SetPending(float p_fPan, float p_fVolume, int32_t p_nFrequency, int32_t p_nStartOffset)
{
    m_fPendingPan = p_fPan;
    m_fPendingVolume = p_fVolume;
    m_nPendingFrequency = p_nFrequency;
    m_nPendingOffset = p_nStartOffset;
}

// Looks for the back-end sound first, so with both sounds and voices exhausted the result is -1,
// not -2. The slot pointer is kept and PushAll reads through it later: the slot must stay valid
// until the voice is freed.
int CAudioDevice::StartVoice(SSoundResource* p_pResource, int p_nFlags, const SPlaySlot* p_p3D)
{
    if (!m_bOpen || p_pResource == nullptr || p_pResource->m_nBuffer < 0)
        return -1;
    // The first back-end sound that neither plays nor belongs to a device
    // voice not yet collected (a finished voice still owns its sound).
    int nSound = -1;
    for (int s = 0; s < CAudioBackend::k_nSoundCount && nSound < 0; ++s)
    {
        if (m_pBackend->IsSoundPlaying(s))
            continue;
        bool bHeld = false;
        for (const SDeviceVoice& rVoice : m_aVoices)
            bHeld = bHeld || (rVoice.m_nUsed != 0 && rVoice.m_nBackendSound == s);
        if (!bHeld)
            nSound = s;
    }
    if (nSound < 0)
        return -1;
    int nVoice = -1;
    for (int v = 0; v < k_nVoiceCount && nVoice < 0; ++v)
        if (m_aVoices[v].m_nUsed == 0)
            nVoice = v;
    if (nVoice < 0)
        return -2;

    SDeviceVoice& rVoice = m_aVoices[nVoice];
    // The reset gives a start without e_Start_Pending its defaults: volume 100, pan 0 and offset
    // 0.
    rVoice = SDeviceVoice();
    rVoice.m_nUsed = 1;
    rVoice.m_nState = 1;
    rVoice.m_pResource = p_pResource;
    rVoice.m_nLoop = (p_nFlags & e_Start_Loop) != 0 ? 1 : 0;
    rVoice.m_p3D = p_p3D;
    rVoice.m_nBackendSound = nSound;
    if ((p_nFlags & e_Start_Pending) != 0)
    {
        // The pending volume is a percentage of the device volume: 50 at device volume 80 gives
        // 40.
        rVoice.m_nVolume = static_cast<int32_t>(static_cast<float>(m_nDeviceVolume) * m_fPendingVolume / 100.0f);
        rVoice.m_fPan = m_fPendingPan;
        rVoice.m_nStartOffset = m_nPendingOffset;
    }
    // The start offset is in bytes but the back end takes seconds: 88200 bytes at 176400 bytes per
    // second is 0.5. A rate of 0 starts at the beginning instead of dividing by zero.
    const uint32_t nBytesPerSecond = p_pResource->m_Format.m_nAvgBytesPerSec;
    const float fStart =
        nBytesPerSecond > 0 ? static_cast<float>(rVoice.m_nStartOffset) / static_cast<float>(nBytesPerSecond) : 0.0f;
    const float fVolume = static_cast<float>(rVoice.m_nVolume);
    if (p_p3D != nullptr)
        m_pBackend->StartSound3D(nSound, p_pResource->m_nBuffer, rVoice.m_nLoop != 0, fStart, fVolume,
                                 p_p3D->m_vPosition, p_p3D->m_fRolloff);
    else
        m_pBackend->StartSound2D(nSound, p_pResource->m_nBuffer, rVoice.m_nLoop != 0, fStart, fVolume,
                                 rVoice.m_fPan / 100.0f);
    return nVoice;
}

// An ended voice is marked, freed and reported in the same pass while there is room. Beyond p_nMax
// the rest stay used in state 2 for a later call. p_pnOut must hold p_nMax entries.
int CAudioDevice::CollectFinished(int* p_pnOut, int p_nMax)
{
    int nCount = 0;
    if (!m_bOpen)
        return 0;
    for (int v = 0; v < k_nVoiceCount; ++v)
    {
        SDeviceVoice& rVoice = m_aVoices[v];
        if (rVoice.m_nUsed == 0)
            continue;
        // Looping voices are not polled here; they are collected once StopVoicesOf has set state
        // 2.
        if (rVoice.m_nState == 1 && rVoice.m_nLoop == 0 && !m_pBackend->IsSoundPlaying(rVoice.m_nBackendSound))
            rVoice.m_nState = 2;
        if (rVoice.m_nState == 2 && nCount < p_nMax)
        {
            m_pBackend->StopSound(rVoice.m_nBackendSound);
            rVoice = SDeviceVoice();
            p_pnOut[nCount++] = v;
        }
    }
    return nCount;
}

// Placement is read from the 3D slot afresh on each call, so moving the slot moves the sound.
// Finished voices awaiting collection are pushed too, so their slots must still be valid.
void CAudioDevice::PushAll()
{
    if (!m_bOpen)
        return;
    for (SDeviceVoice& rVoice : m_aVoices)
    {
        if (rVoice.m_nUsed == 0 || (rVoice.m_nState != 1 && rVoice.m_nState != 2))
            continue;
        const int nSound = rVoice.m_nBackendSound;
        if (rVoice.m_p3D != nullptr)
            m_pBackend->SetSound3D(nSound, rVoice.m_p3D->m_vPosition, rVoice.m_p3D->m_fMinDistance,
                                   rVoice.m_p3D->m_fMaxDistance);
        else
            m_pBackend->SetSound2D(nSound, rVoice.m_fPan / 100.0f);
        m_pBackend->SetSoundVolume(nSound, static_cast<float>(rVoice.m_nVolume));
        m_pBackend->SetSoundPitch(nSound, rVoice.m_fPitch);
        // Comes last because it hands over the values stored by the calls above.
        m_pBackend->ApplySound(nSound);
    }
}

void CAudioDevice::SetVoicePitch(int p_nVoice, float p_fPitch)
{
    if (p_nVoice >= 0 && p_nVoice < k_nVoiceCount)
        m_aVoices[p_nVoice].m_fPitch = p_fPitch;
}

void CAudioDevice::SetVoicePan(int p_nVoice, float p_fPan)
{
    if (p_nVoice >= 0 && p_nVoice < k_nVoiceCount)
        m_aVoices[p_nVoice].m_fPan = p_fPan * static_cast<float>(m_nDeviceVolume) / 100.0f;
}

// Scaled by the device volume at the time of the call, so a later change to m_nDeviceVolume does
// not reach this voice by itself. 75 at device volume 50 gives 37, the fraction being cut off.
void CAudioDevice::SetVoiceVolume(int p_nVoice, float p_fVolume)
{
    if (p_nVoice >= 0 && p_nVoice < k_nVoiceCount)
        m_aVoices[p_nVoice].m_nVolume = static_cast<int32_t>(p_fVolume * static_cast<float>(m_nDeviceVolume) / 100.0f);
}

// Frees the voice at once, so CollectFinished does not report it, unlike voices ended by
// StopVoicesOf.
void CAudioDevice::StopVoice(int p_nVoice)
{
    if (p_nVoice < 0 || p_nVoice >= k_nVoiceCount || m_aVoices[p_nVoice].m_nUsed == 0)
        return;
    if (m_bOpen)
        m_pBackend->StopSound(m_aVoices[p_nVoice].m_nBackendSound);
    m_aVoices[p_nVoice] = SDeviceVoice();
}

void CAudioDevice::StopVoicesOf(const SSoundResource* p_pResource)
{
    for (int v = 0; v < k_nVoiceCount; ++v)
        if (m_aVoices[v].m_nUsed != 0 && m_aVoices[v].m_pResource == p_pResource)
        {
            if (m_bOpen)
                m_pBackend->StopSound(m_aVoices[v].m_nBackendSound);
            // Collected as finished at the next update.
            m_aVoices[v].m_nState = 2;
            // Dropping the pointer means the waiting voice no longer refers to the resource.
            // m_nUsed stays set, so StartVoice cannot take this voice or its sound before
            // collection.
            m_aVoices[v].m_pResource = nullptr;
        }
}

void CAudioDevice::StopAllBackendSounds()
{
    if (m_bOpen)
        m_pBackend->StopAllSounds();
}

int CAudioDevice::GetUsedVoiceCount() const
{
    int nCount = 0;
    for (const SDeviceVoice& rVoice : m_aVoices)
        nCount += rVoice.m_nUsed != 0 ? 1 : 0;
    return nCount;
}

// Names are appended directly to this text, so a directory needs its trailing separator. Tracks
// already registered keep the path built from the earlier directory.
void CAudioDevice::SetBaseDirectory(const char* p_szDir)
{
    std::snprintf(m_szBaseDirectory, sizeof(m_szBaseDirectory), "%s", p_szDir != nullptr ? p_szDir : "");
}

// Duplicate names are accepted and take up an entry; PlayTrack then finds the first one. Names and
// paths are cut at 511 characters.
bool CAudioDevice::RegisterTrack(const char* p_szName)
{
    if (p_szName == nullptr || m_nTrackCount >= k_nTrackCapacity)
        return false;
    std::snprintf(m_aszTrackNames[m_nTrackCount], k_nNameSize, "%s", p_szName);
    std::snprintf(m_aszTrackPaths[m_nTrackCount], k_nNameSize, "%s%s", m_szBaseDirectory, p_szName);
    ++m_nTrackCount;
    return true;
}

bool CAudioDevice::ResolvePath(const char* p_szName, char* p_szOut) const
{
    // Data paths resolve under the data root (and never above it).
    std::string sResolved;
    if (!ResolveDataPath(p_szName, false, sResolved))
        return false;
    std::snprintf(p_szOut, k_nNameSize, "%s", sResolved.c_str());
    return true;
}

// p_nFirst selects a pair of streams, 0 for tracks and 2 for files, so neither kind can use up the
// other's. The handle is marked only after MusicOpen succeeds, so a failed start leaves it free.
SStreamHandle* CAudioDevice::PlayOn(const char* p_szPath, int p_nFlags, int p_nFirst, int32_t p_nTrack)
{
    if (!m_bOpen)
        return nullptr;
    SStreamHandle* pHandle = nullptr;
    // A stream that ran to its end still holds its handle until StopStream is called.
    for (int i = p_nFirst; i < p_nFirst + 2 && pHandle == nullptr; ++i)
        if (m_aHandles[i].m_nInUse == 0 || m_aHandles[i].m_nTrack == -1)
            pHandle = &m_aHandles[i];
    if (pHandle == nullptr)
        return nullptr;
    char szPath[k_nNameSize];
    if (!ResolvePath(p_szPath, szPath))
        return nullptr;
    float fVolume = 100.0f;
    if ((p_nFlags & e_Start_Pending) != 0)
        fVolume = static_cast<float>(m_nDeviceVolume) * m_fPendingVolume / 100.0f;
    const int nMusic = pHandle->m_nMusic;
    if (!m_pBackend->MusicOpen(nMusic, szPath))
        return nullptr;
    m_pBackend->MusicPlay(nMusic, (p_nFlags & e_Start_Loop) != 0);
    m_pBackend->MusicSetVolume(nMusic, fVolume / 100.0f);
    pHandle->m_nInUse = 1;
    pHandle->m_nTrack = p_nTrack;
    return pHandle;
}

SStreamHandle* CAudioDevice::PlayTrack(const char* p_szName, int p_nFlags)
{
    if (p_szName == nullptr)
        return nullptr;
    for (int t = 0; t < m_nTrackCount; ++t)
        if (std::strcmp(m_aszTrackNames[t], p_szName) == 0)
            return PlayOn(m_aszTrackPaths[t], p_nFlags, 0, t);
    return nullptr;
}

SStreamHandle* CAudioDevice::PlayFile(const char* p_szName, int p_nFlags, int p_nStream)
{
    if (p_szName == nullptr || p_szName[0] == '\0')
        return nullptr;
    char szPath[k_nNameSize];
    std::snprintf(szPath, sizeof(szPath), "%s%s", m_szBaseDirectory, p_szName);
    // The first free stream of 2 and 3 is taken; p_nStream only sets the handle's track number, 0
    // giving 2 and 1 giving 1.
    return PlayOn(szPath, p_nFlags, 2, 2 - p_nStream);
}

void CAudioDevice::PauseStream(SStreamHandle* p_pHandle)
{
    if (m_bOpen && p_pHandle != nullptr)
        m_pBackend->MusicPause(p_pHandle->m_nMusic);
}

void CAudioDevice::ResumeStream(SStreamHandle* p_pHandle)
{
    if (m_bOpen && p_pHandle != nullptr)
        m_pBackend->MusicResume(p_pHandle->m_nMusic);
}

void CAudioDevice::StopStream(SStreamHandle* p_pHandle)
{
    if (p_pHandle == nullptr)
        return;
    if (m_bOpen)
        m_pBackend->MusicStop(p_pHandle->m_nMusic);
    // Track -1 makes IsStreamPlaying answer false without asking the back end.
    p_pHandle->m_nTrack = -1;
    p_pHandle->m_nInUse = 0;
}

void CAudioDevice::SetStreamVolume(SStreamHandle* p_pHandle, float p_fFraction)
{
    if (m_bOpen && p_pHandle != nullptr)
        m_pBackend->MusicSetVolume(p_pHandle->m_nMusic, p_fFraction);
}

float CAudioDevice::GetStreamTimeLeft(SStreamHandle* p_pHandle)
{
    if (!m_bOpen || p_pHandle == nullptr)
        return 0.0f;
    return m_pBackend->MusicTimeLeft(p_pHandle->m_nMusic);
}

bool CAudioDevice::IsStreamPlaying(SStreamHandle* p_pHandle)
{
    return m_bOpen && p_pHandle != nullptr && p_pHandle->m_nTrack != -1 &&
           m_pBackend->MusicIsPlaying(p_pHandle->m_nMusic);
}

void CAudioDevice::SetStreamParams(int p_nA, int p_nB)
{
    if (!m_bOpen)
        return;
    for (int i = 0; i < 2; ++i)
        m_pBackend->MusicSetParams(i, p_nA, p_nB);
}

void CAudioDevice::SetListener(const float* p_pPosition, const float* p_pDirection)
{
    if (m_bOpen)
        m_pBackend->SetListener(p_pPosition, p_pDirection);
}
