/*
 * Decides which sounds get one of a limited number of play slots and drives the audio device
 * accordingly. AllocSound takes a voice from the pool, Validate gives it data, PlaySound marks its
 * channels as waiting, and Update moves them on frame by frame. UpdateSounds first takes back
 * ended and faded slots, then advances voices, fades and groups, and last has GrantSlots serve the
 * waiting channels. A low priority value wins, and a slot with a high one may be faded out to make
 * room. Init and CreatePools must both have run before sounds can play.
 */
#include "media/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/sound_controller.h"
#include "media/sound_resource.h"

CSoundManager* g_pSoundManager = nullptr;

// ---------------------------------------------------------------- voices

bool SSoundVoice::HoldsSlot() const
{
    for (const SPlaySlot* pSlot : m_apSlots)
        if (pSlot != nullptr)
            return true;
    return false;
}

// Makes the voice ready to play p_pData: derives pitch, frequency and duration, then marks it
// submitted. It does not start it; PlaySound does. On refused data it returns null and leaves the
// voice as it was.
SSoundVoice* SSoundVoice::Validate(SSoundResource* p_pData)
{
    if (p_pData == nullptr || p_pData->m_Format.m_nAvgBytesPerSec == 0)
        return nullptr;
    // The count follows the voice's pointer, so validating the same resource twice does not count
    // it twice.
    if (m_pData != p_pData)
    {
        if (m_pData != nullptr)
            --m_pData->m_nRefCount;
        m_pData = p_pData;
        ++p_pData->m_nRefCount;
    }
    // Natural length in seconds: 88200 bytes at 44100 bytes per second last 2 s. A wanted duration
    // of 4 s then gives pitch 2 / 4 = 0.5, a 22050 Hz sound plays at 11025 Hz, and m_fDuration
    // becomes 2 / 0.5 = 4.
    float fDuration = static_cast<float>(p_pData->m_nDataSize) / static_cast<float>(p_pData->m_Format.m_nAvgBytesPerSec);
    if (m_fWantedDuration > 0.0f)
        m_fPitch = fDuration / m_fWantedDuration;
    // Written as a negation so that NaN also falls back to 1; the pitch divides below.
    if (!(m_fPitch > 0.0f))
        m_fPitch = 1.0f;
    m_nFrequency = static_cast<int32_t>(std::lround(static_cast<float>(p_pData->m_Format.m_nSamplesPerSec) * m_fPitch));
    m_fDuration = fDuration / m_fPitch;
    if (GetType() == 0)
        m_nFlags |= e_Type_2D;
    if ((m_nFlags & e_Flag_Loop) == 0)
    {
        m_nFlags |= e_Flag_OneShot;
        if (m_fLoopTime == 0.0f)
            m_fLoopTime = m_fDuration;
    }
    m_bSubmitted = 1;
    m_bEnabled = 1;
    m_bGroupActive = 1;
    if (m_pController != nullptr)
        m_pController->OnValidated(this);
    return this;
}

void SSoundVoice::SetChannelMask(int32_t p_nMask)
{
    m_nChannelMask = p_nMask;
    if (m_bSubmitted == 0)
        m_nInitialMask = p_nMask;
}

void SSoundVoice::SetChannelVolume(int p_nChannel, float p_fVolume)
{
    if (p_nChannel >= 0 && p_nChannel < k_nSoundChannels)
        m_aChannels[p_nChannel].m_fVolume = p_fVolume;
}

void SSoundVoice::SetChannelPan(int p_nChannel, float p_fPan)
{
    if (p_nChannel >= 0 && p_nChannel < k_nSoundChannels)
        m_aChannels[p_nChannel].m_fPan = p_fPan;
}

void SSoundVoice::SetChannelPriority(int p_nChannel, float p_fPriority)
{
    if (p_nChannel >= 0 && p_nChannel < k_nSoundChannels)
        m_aChannels[p_nChannel].m_fPriority = p_fPriority;
}

void SSoundVoice::Set3D(const float* p_pPosition)
{
    m_nFlags |= e_Type_3D;
    if (p_pPosition != nullptr)
        for (int i = 0; i < 3; ++i)
            m_vPosition[i] = p_pPosition[i];
    // A 3D voice is audible just on channels in its mask, so with mask 0 it would not be heard;
    // bit 0 selects channel 0.
    if (m_nChannelMask == 0)
        SetChannelMask(1);
}

void SSoundVoice::SetAllPans(float p_fPan)
{
    const float fPan = std::clamp(p_fPan, -1.0f, 1.0f);
    for (SVoiceChannel& rChannel : m_aChannels)
        rChannel.m_fPan = fPan;
}

void SSoundVoice::SetTypeParam(int p_nType, int32_t p_nParam)
{
    if (p_nType == e_Type_Param16)
    {
        m_nFlags |= e_Type_Param16;
        m_nParam16 = p_nParam;
    }
    else if (p_nType == e_Type_Param32)
    {
        m_nFlags |= e_Type_Param32;
        m_nParam32 = p_nParam;
    }
}

void SSoundVoice::SetPitchValidated(float p_fPitch)
{
    // Zero, negative and NaN pitches are ignored, since the pitch divides the duration.
    if (!(p_fPitch > 0.0f))
        return;
    m_fPitch = p_fPitch;
    if (m_pData == nullptr || m_pData->m_Format.m_nAvgBytesPerSec == 0)
        return;
    // Starts from the natural length, not from m_fDuration, which already contains the old pitch.
    const float fNatural = static_cast<float>(m_pData->m_nDataSize) / static_cast<float>(m_pData->m_Format.m_nAvgBytesPerSec);
    m_nFrequency = static_cast<int32_t>(std::lround(static_cast<float>(m_pData->m_Format.m_nSamplesPerSec) * m_fPitch));
    m_fDuration = fNatural / m_fPitch;
}

// ---------------------------------------------------------------- manager

CSoundManager::CSoundManager() = default;

CSoundManager::~CSoundManager()
{
    if (g_pSoundManager == this)
        g_pSoundManager = nullptr;
}

void CSoundManager::Init(const SSoundOptions& p_rOptions)
{
    g_pSoundManager = this;
    // Update does nothing while this is 0, so sounds stay still until it is set after Init.
    m_bEnabled = 0;
    m_nState = 0;
    m_nUsedVoices = 0;
    m_nAllocCount = 0;
    m_nBusySlots = 0;
    m_dClock = 0.0;
    m_fLastDt = 0.0f;
    m_pDevice = std::make_unique<CAudioDevice>();
    if (m_bSoftware3D == 0)
    {
        for (int i = 0; i < 3; ++i)
            m_vListenerPosition[i] = 0.0f;
        m_vListenerForward[0] = 0.0f;
        m_vListenerForward[1] = 0.0f;
        m_vListenerForward[2] = 1.0f;
        m_vListenerUp[1] = 1.0f;
        m_pDevice->SetListener(m_vListenerPosition, m_vListenerForward);
    }
    for (SSoundListener& rListener : m_aListeners)
        rListener = SSoundListener();
    m_fDefMinDistance = 100.0f;
    m_fDefMaxDistance = 500.0f;
    m_fDefCullDistance = 800.0f;
    m_fDefFadeIn = 0.01f;
    m_fDefFadeOut = 0.01f;
    m_nDefGroup = 0;
    m_nDefChannelMask = 0;
    m_fDefPriority = 0.0f;
    m_fDefVolume = 1.0f;
    m_fDefPan = 0.0f;
    m_bEffectsOn = p_rOptions.m_nEffectsOn;
    m_bMusicOn = p_rOptions.m_nMusicOn;
    m_bVideoSound = p_rOptions.m_nVideoSound;
    m_bMirror = p_rOptions.m_nMirror;
    m_bAnySound = (m_bEffectsOn != 0 || m_bMusicOn != 0 || m_bVideoSound != 0) ? 1 : 0;
    m_nEffectsVolume = p_rOptions.m_nEffectsVolume;
    m_fEffectsVolume = static_cast<float>(m_nEffectsVolume) / 100.0f;
    m_nMusicVolume = p_rOptions.m_nMusicVolume;
    m_fMusicVolume = static_cast<float>(m_nMusicVolume) / 100.0f;
    m_nStreamVolume = p_rOptions.m_nStreamVolume;
    m_fStreamVolume = static_cast<float>(m_nStreamVolume) / 100.0f;
    m_nVideoVolume = p_rOptions.m_nVideoVolume;
    m_fVideoVolume = static_cast<float>(m_nVideoVolume) / 100.0f;
}

bool CSoundManager::CreatePools(int p_nVoices, int p_nStreams)
{
    // Pools can be made once. The voice count may not exceed k_nScriptVoiceHandleBase because a
    // script handle keeps the voice index in its remainder by that number.
    if (m_pVoices || m_pStreams || p_nVoices <= 0 || p_nVoices > k_nScriptVoiceHandleBase || p_nStreams <= 0)
        return false;
    m_nVoiceCount = p_nVoices;
    m_pVoices = std::make_unique<SSoundVoice[]>(static_cast<size_t>(p_nVoices));
    m_pFreeVoices = nullptr;
    for (int i = p_nVoices - 1; i >= 0; --i)
    {
        SSoundVoice& rVoice = m_pVoices[i];
        rVoice.m_nIndex = i;
        rVoice.m_nFrequency = 60;
        rVoice.m_fRolloff = 1.5f;
        rVoice.m_bFree = 1;
        rVoice.m_pNext = m_pFreeVoices;
        if (m_pFreeVoices != nullptr)
            m_pFreeVoices->m_pPrev = &rVoice;
        m_pFreeVoices = &rVoice;
    }
    m_pSlots = std::make_unique<SPlaySlot[]>(k_nPlaySlotCount);
    m_pFreeSlots = nullptr;
    for (int i = k_nPlaySlotCount - 1; i >= 0; --i)
    {
        m_pSlots[i].m_pNext = m_pFreeSlots;
        m_pFreeSlots = &m_pSlots[i];
    }
    // One entry per voice and channel is the most GrantSlots can collect in one pass, so it writes
    // without a bounds check.
    m_pRequests = std::make_unique<SRequest[]>(static_cast<size_t>(p_nVoices) * k_nSoundChannels);
    m_pStreams = std::make_unique<SSoundStream[]>(static_cast<size_t>(p_nStreams));
    m_nStreamCount = p_nStreams;
    return true;
}

bool CSoundManager::OpenDevice()
{
    if (m_bAnySound == 0 || !m_pDevice)
        return false;
    if (!m_pDevice->Open())
        return false;
    if (m_bMusicOn != 0)
        for (int i = 0; i < 4; ++i)
            m_pDevice->GetBackend()->RegisterStreamFormat(2, 16, 22050);
    m_pDevice->SetListener(m_vListenerPosition, m_vListenerForward);
    return true;
}

void CSoundManager::LinkActive(SSoundVoice* p_pVoice)
{
    p_pVoice->m_pPrev = nullptr;
    p_pVoice->m_pNext = m_pActiveVoices;
    if (m_pActiveVoices != nullptr)
        m_pActiveVoices->m_pPrev = p_pVoice;
    m_pActiveVoices = p_pVoice;
}

void CSoundManager::UnlinkVoice(SSoundVoice* p_pVoice)
{
    // The flag m_bFree tells which list the voice is in, so it must be changed after unlinking;
    // the other way round the wrong head would be looked at.
    SSoundVoice*& rHead = p_pVoice->m_bFree != 0 ? m_pFreeVoices : m_pActiveVoices;
    if (p_pVoice->m_pPrev != nullptr)
        p_pVoice->m_pPrev->m_pNext = p_pVoice->m_pNext;
    else if (rHead == p_pVoice)
        rHead = p_pVoice->m_pNext;
    if (p_pVoice->m_pNext != nullptr)
        p_pVoice->m_pNext->m_pPrev = p_pVoice->m_pPrev;
    p_pVoice->m_pNext = nullptr;
    p_pVoice->m_pPrev = nullptr;
}

// Takes a voice from the free list, resets it to the manager's defaults and puts it in the active
// list; null when the pool is used up or not created. m_nGeneration is left as it is, since script
// handles depend on it.
SSoundVoice* CSoundManager::AllocSound()
{
    if (!m_pVoices || m_nUsedVoices >= m_nVoiceCount || m_pFreeVoices == nullptr)
        return nullptr;
    SSoundVoice* pVoice = m_pFreeVoices;
    UnlinkVoice(pVoice);
    pVoice->m_bSubmitted = 0;
    pVoice->m_bEnabled = 0;
    pVoice->m_bGroupActive = 0;
    pVoice->m_bEnded = 1;
    pVoice->m_nFlags = 0;
    pVoice->m_pData = nullptr;
    pVoice->m_pController = nullptr;
    pVoice->m_pControllerNext = nullptr;
    for (SPlaySlot*& rSlot : pVoice->m_apSlots)
        rSlot = nullptr;
    for (SVoiceChannel& rChannel : pVoice->m_aChannels)
    {
        rChannel = SVoiceChannel();
        rChannel.m_fPriority = m_fDefPriority;
        rChannel.m_fVolume = m_fDefVolume;
        rChannel.m_fPan = m_fDefPan;
        rChannel.m_fFadedVolume = 1.0f;
    }
    pVoice->m_nStartOffset = 0;
    pVoice->m_fPitch = 1.0f;
    pVoice->m_nFrequency = 0;
    pVoice->m_fWantedDuration = 0.0f;
    pVoice->m_fLoopTime = 0.0f;
    pVoice->m_dStartTime = -1.0;
    pVoice->m_fDuration = 0.0f;
    for (float& rCoord : pVoice->m_vPosition)
        rCoord = 0.0f;
    pVoice->m_fMinDistance = m_fDefMinDistance;
    pVoice->m_fMaxDistance = m_fDefMaxDistance;
    pVoice->m_fCullDistance = m_fDefCullDistance;
    pVoice->m_fFadeIn = m_fDefFadeIn;
    pVoice->m_fFadeOut = m_fDefFadeOut;
    pVoice->m_nGroup = m_nDefGroup;
    pVoice->m_nChannelMask = m_nDefChannelMask;
    pVoice->m_nInitialMask = m_nDefChannelMask;
    pVoice->m_bFree = 0;
    LinkActive(pVoice);
    ++m_nUsedVoices;
    ++m_nAllocCount;
    return pVoice;
}

// Just marks the channels as waiting; GrantSlots starts them on a later update, provided the voice
// has been validated. A voice already playing is not restarted. The result is the start time on
// the manager's clock, or 0 on refusal, which a start at clock 0 also gives.
float CSoundManager::PlaySound(SSoundVoice* p_pVoice)
{
    if (p_pVoice == nullptr || p_pVoice->m_bEnded == 0)
        return 0.0f;
    p_pVoice->m_dStartTime = m_dClock;
    for (SVoiceChannel& rChannel : p_pVoice->m_aChannels)
    {
        // Channel states here: 0 asks for nothing, 1 waits for a slot, 2 has one and plays, 5 has
        // lost its slot and may ask again.
        rChannel.m_nState = 1;
        rChannel.m_bBlocked = 0;
    }
    p_pVoice->m_nStartOffset = 0;
    p_pVoice->m_bEnded = 0;
    return float(m_dClock);
}

void CSoundManager::StartSlotFade(SPlaySlot* p_pSlot, int p_nState, float p_fTime)
{
    p_pSlot->m_nState = p_nState;
    p_pSlot->m_fFadeDuration = p_fTime;
    p_pSlot->m_fFadeLeft = p_fTime;
}

void CSoundManager::ReleaseByController(SSoundVoice* p_pVoice)
{
    // A controller may keep the voice: the base class Release does nothing. Callers must not
    // assume that the voice is free afterwards, nor that it is still in use.
    if (p_pVoice->m_pController != nullptr)
        p_pVoice->m_pController->Release(p_pVoice);
    else
        FreeSound(p_pVoice);
}

// Fades the voice out; the slots are given back later, in UpdateSounds, and the voice with the
// last of them. A time of 0 means the quick fade, and the voice's own fade-out applies if it is
// longer.
void CSoundManager::StopSound(SSoundVoice* p_pVoice, float p_fTime)
{
    if (p_pVoice == nullptr || p_pVoice->m_bSubmitted == 0)
        return;
    const float fTime = p_fTime == 0.0f ? k_fSoundQuickFade : p_fTime;
    if (!p_pVoice->HoldsSlot())
    {
        p_pVoice->m_bEnded = 1;
        ReleaseByController(p_pVoice);
        return;
    }
    const float fFade = std::max(fTime, p_pVoice->m_fFadeOut);
    for (int c = 0; c < k_nSoundChannels; ++c)
    {
        SPlaySlot* pSlot = p_pVoice->m_apSlots[c];
        if (pSlot == nullptr)
        {
            // A channel still waiting for a slot must not start after the stop.
            p_pVoice->m_aChannels[c].m_nState = 0;
            continue;
        }
        if (pSlot->m_nState == e_Slot_FadingIn && pSlot->m_fFadeDuration > 0.0f)
        {
            // Enters the fade-out at the volume the fade-in has reached, so there is no jump. With
            // 0.25 s left of a 1 s fade-in the volume is 75 percent; a 2 s fade-out then starts
            // with 2 * 0.75 = 1.5 s left, again 1.5 / 2 = 75 percent.
            const float fLeft = fFade * (1.0f - pSlot->m_fFadeLeft / pSlot->m_fFadeDuration);
            pSlot->m_nState = e_Slot_FadingToStop;
            pSlot->m_fFadeDuration = fFade;
            pSlot->m_fFadeLeft = fLeft;
        }
        else
            StartSlotFade(pSlot, e_Slot_FadingToStop, fFade);
    }
}

void CSoundManager::FreeSound(SSoundVoice* p_pVoice)
{
    if (p_pVoice == nullptr)
        return;
    if (p_pVoice->m_pData != nullptr)
    {
        --p_pVoice->m_pData->m_nRefCount;
        p_pVoice->m_pData = nullptr;
    }
    // Without this test a second call would put the voice in the free list twice and lower
    // m_nUsedVoices again.
    if (p_pVoice->m_bFree != 0)
        return;
    // A voice freed while it still sounds gives its slots back at once, so
    // that no slot points at a voice of the free list.
    for (SPlaySlot* pSlot : p_pVoice->m_apSlots)
        if (pSlot != nullptr)
        {
            if (m_pDevice)
                m_pDevice->StopVoice(pSlot->m_nDeviceVoice);
            FreeSlot(pSlot);
        }
    UnlinkVoice(p_pVoice);
    p_pVoice->m_bFree = 1;
    // A new generation makes script handles to the old sound fail in GetVoiceFromScriptHandle. The
    // number wraps at k_nScriptVoiceGenerations, which bounds the handle values.
    p_pVoice->m_nGeneration = (p_pVoice->m_nGeneration + 1) % k_nScriptVoiceGenerations;
    p_pVoice->m_pNext = m_pFreeVoices;
    if (m_pFreeVoices != nullptr)
        m_pFreeVoices->m_pPrev = p_pVoice;
    m_pFreeVoices = p_pVoice;
    p_pVoice->m_bSubmitted = 0;
    p_pVoice->m_bEnabled = 0;
    p_pVoice->m_bEnded = 1;
    --m_nUsedVoices;
}

void CSoundManager::ReleaseAllSounds()
{
    while (m_pActiveVoices != nullptr)
    {
        SSoundVoice* pVoice = m_pActiveVoices;
        ReleaseByController(pVoice);
        // Without this a voice that stays at the head would keep the loop running for ever.
        if (m_pActiveVoices == pVoice) // a controller that keeps it
            FreeSound(pVoice);
    }
}

void CSoundManager::StopAllSounds()
{
    while (m_pBusySlots != nullptr)
    {
        SPlaySlot* pSlot = m_pBusySlots;
        if (m_pDevice)
            m_pDevice->StopVoice(pSlot->m_nDeviceVoice);
        if (pSlot->m_pVoice != nullptr)
            pSlot->m_pVoice->m_aChannels[pSlot->m_nChannel].m_nState = 5;
        FreeSlot(pSlot);
    }
    ReleaseAllSounds();
}

// Tells whether the pointer is the start of a pool voice, without reading through it, so arbitrary
// values may be tested. It says nothing about the voice being in use: a free voice passes too.
bool CSoundManager::IsValidSound(const void* p_pPointer) const
{
    if (!m_pVoices || p_pPointer == nullptr)
        return false;
    const auto nBase = reinterpret_cast<uintptr_t>(m_pVoices.get());
    const auto nPointer = reinterpret_cast<uintptr_t>(p_pPointer);
    const uintptr_t nEnd = nBase + sizeof(SSoundVoice) * static_cast<uintptr_t>(m_nVoiceCount);
    return nPointer >= nBase && nPointer < nEnd && (nPointer - nBase) % sizeof(SSoundVoice) == 0;
}

int32_t CSoundManager::GetScriptHandle(const SSoundVoice* p_pVoice) const
{
    if (!IsValidSound(p_pVoice))
        return 0;
    // With base B, voice 7 in generation 2 gets 3 * B + 7. Adding 1 to the generation keeps valid
    // handles at B or above, so 0 can stand for no sound.
    return k_nScriptVoiceHandleBase * (1 + p_pVoice->m_nGeneration) + p_pVoice->m_nIndex;
}

SSoundVoice* CSoundManager::GetVoiceFromScriptHandle(int32_t p_nHandle) const
{
    if (!m_pVoices || p_nHandle < k_nScriptVoiceHandleBase)
        return nullptr;
    // Undoes GetScriptHandle: 3 * B + 7 gives generation 3 - 1 = 2 and index 7. The voice must be
    // in use and still in that generation, or the handle belongs to an earlier sound.
    const int32_t nGeneration = p_nHandle / k_nScriptVoiceHandleBase - 1;
    const int32_t nIndex = p_nHandle % k_nScriptVoiceHandleBase;
    if (nIndex >= m_nVoiceCount || m_pVoices[nIndex].m_bFree != 0 || m_pVoices[nIndex].m_nGeneration != nGeneration)
        return nullptr;
    return &m_pVoices[nIndex];
}

bool CSoundManager::IsChannelAudible(const SSoundVoice* p_pVoice, int p_nChannel, int p_nTypeFilter) const
{
    if (p_pVoice->m_bEnabled == 0 || p_nChannel < 0 || p_nChannel >= k_nSoundChannels)
        return false;
    if (p_nTypeFilter != 0 && (p_pVoice->m_nFlags & p_nTypeFilter) == 0)
        return false;
    const int32_t nMask = p_pVoice->m_nChannelMask;
    switch (p_pVoice->GetType())
    {
    case SSoundVoice::e_Type_2D:
    case SSoundVoice::e_Type_Param16:
    case SSoundVoice::e_Type_Param32:
        // Mask 0 means channel 0 alone for these types. A 3D voice needs its bit set and an active
        // listener on the channel as well.
        return (nMask == 0 && p_nChannel == 0) || (nMask & (1 << p_nChannel)) != 0;
    case SSoundVoice::e_Type_3D:
        return (nMask & (1 << p_nChannel)) != 0 && m_aListeners[p_nChannel].m_bActive != 0;
    default:
        return false;
    }
}

// Quiets the voice without ending it, so that it can be enabled again. Channels that hold a slot
// fade out first and UpdateSounds clears m_bEnabled after the last one; without a slot it is
// cleared here.
void CSoundManager::ControllerStop(SSoundVoice* p_pVoice)
{
    if (p_pVoice == nullptr)
        return;
    for (int c = 0; c < k_nSoundChannels; ++c)
    {
        SPlaySlot* pSlot = p_pVoice->m_apSlots[c];
        if (p_pVoice->m_aChannels[c].m_nState == 0 || pSlot == nullptr)
            continue;
        // Relies on the order of the slot states: a slot from e_Slot_FadingToStop on keeps the
        // fade or end it already has.
        if (pSlot->m_nState < e_Slot_FadingToStop)
            StartSlotFade(pSlot, e_Slot_FadingByController, k_fSoundQuickFade);
    }
    if (!p_pVoice->HoldsSlot())
        p_pVoice->m_bEnabled = 0;
}

SSoundListener* CSoundManager::GetListener(int p_nListener)
{
    if (p_nListener < 0 || p_nListener >= k_nSoundChannels)
        return nullptr;
    return &m_aListeners[p_nListener];
}

void CSoundManager::SetListenerFromCamera(const float* p_pOrientation)
{
    static const float s_aIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float* m = p_pOrientation != nullptr ? p_pOrientation : s_aIdentity;
    SSoundListener& rListener = m_aListeners[0];
    std::memcpy(rListener.m_aOrientation, m, sizeof(rListener.m_aOrientation));
    // Inverse: adjugate over the determinant (the adjugate itself when 0).
    float a[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                  m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                  m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    // First row times first column of the adjugate. For the identity it is 1 and the inverse
    // equals the input; a singular matrix skips the division by 0.
    const float fDet = m[0] * a[0] + m[1] * a[3] + m[2] * a[6];
    for (int i = 0; i < 9; ++i)
        rListener.m_aInverse[i] = fDet != 0.0f ? a[i] / fDet : a[i];
    for (int i = 0; i < 3; ++i)
    {
        // The device gets positions at a hundredth of the game's: 250 becomes 2.5. PushChannel and
        // GrantSlots scale the voices the same way, and the two must agree or distances go wrong.
        m_vListenerPosition[i] = rListener.m_vPosition[i] * 0.01f;
        m_vListenerForward[i] = m[6 + i];
    }
    if (m_pDevice)
        m_pDevice->SetListener(m_vListenerPosition, m_vListenerForward);
}

void CSoundManager::SetEffectsVolume(int32_t p_nPercent)
{
    m_nEffectsVolume = p_nPercent;
    m_fEffectsVolume = static_cast<float>(p_nPercent) / 100.0f;
}

void CSoundManager::SetVideoVolume(int32_t p_nPercent)
{
    m_nVideoVolume = p_nPercent;
    m_fVideoVolume = static_cast<float>(p_nPercent) / 100.0f;
}

// ---------------------------------------------------------------- slots

void CSoundManager::UnlinkBusy(SPlaySlot* p_pSlot)
{
    if (p_pSlot->m_pPrev != nullptr)
        p_pSlot->m_pPrev->m_pNext = p_pSlot->m_pNext;
    else if (m_pBusySlots == p_pSlot)
        m_pBusySlots = p_pSlot->m_pNext;
    if (p_pSlot->m_pNext != nullptr)
        p_pSlot->m_pNext->m_pPrev = p_pSlot->m_pPrev;
    p_pSlot->m_pNext = nullptr;
    p_pSlot->m_pPrev = nullptr;
}

// Takes the slot out of use and clears the voice's reference to it. The device voice is not
// stopped here; callers do that first where it still plays.
void CSoundManager::FreeSlot(SPlaySlot* p_pSlot)
{
    if (p_pSlot == nullptr || p_pSlot->m_bFree != 0)
        return;
    // AcquireSlot would otherwise follow a pointer to a slot that is now in the free list.
    if (m_pStealCandidate == p_pSlot)
        m_pStealCandidate = nullptr;
    UnlinkBusy(p_pSlot);
    if (p_pSlot->m_pVoice != nullptr && p_pSlot->m_nChannel >= 0 &&
        p_pSlot->m_pVoice->m_apSlots[p_pSlot->m_nChannel] == p_pSlot)
        p_pSlot->m_pVoice->m_apSlots[p_pSlot->m_nChannel] = nullptr;
    *p_pSlot = SPlaySlot();
    p_pSlot->m_pNext = m_pFreeSlots;
    m_pFreeSlots = p_pSlot;
    --m_nBusySlots;
}

// Gives a free slot or null. With none free it starts fading out the slot with the highest
// priority value that is not yet making way, if that is higher than the channel's own, and the
// channel gets a slot in a later update.
SPlaySlot* CSoundManager::AcquireSlot(SSoundVoice* p_pVoice, int p_nChannel)
{
    SVoiceChannel& rChannel = p_pVoice->m_aChannels[p_nChannel];
    if (m_pFreeSlots == nullptr)
    {
        // The channel has already pushed a slot into fading; a second request must not cost
        // another one.
        if (rChannel.m_bBlocked != 0)
            return nullptr;
        SPlaySlot* pCandidate = m_pStealCandidate;
        while (pCandidate != nullptr && pCandidate->m_nState == e_Slot_FadingToWait)
            pCandidate = pCandidate->m_pPrev;
        // Strictly higher, so equals do not push each other out in turn: 500 against 500 keeps its
        // slot, 500 against 300 gives way.
        if (pCandidate == nullptr || !(pCandidate->m_fPriority > rChannel.m_fPriority))
            return nullptr;
        StartSlotFade(pCandidate, e_Slot_FadingToWait, k_fSoundQuickFade);
        m_pStealCandidate = pCandidate->m_pPrev;
        rChannel.m_bBlocked = 1;
        return nullptr;
    }
    rChannel.m_bBlocked = 0;
    SPlaySlot* pSlot = m_pFreeSlots;
    m_pFreeSlots = pSlot->m_pNext;
    *pSlot = SPlaySlot();
    pSlot->m_bFree = 0;
    pSlot->m_pVoice = p_pVoice;
    pSlot->m_nChannel = p_nChannel;
    pSlot->m_fPriority = rChannel.m_fPriority;
    pSlot->m_fFadeDuration = p_pVoice->m_fFadeIn;
    // Into the busy list before the first slot whose value is not lower.
    SPlaySlot* pAfter = nullptr;
    SPlaySlot* pBefore = m_pBusySlots;
    while (pBefore != nullptr && pBefore->m_fPriority < pSlot->m_fPriority)
    {
        pAfter = pBefore;
        pBefore = pBefore->m_pNext;
    }
    pSlot->m_pPrev = pAfter;
    pSlot->m_pNext = pBefore;
    if (pAfter != nullptr)
        pAfter->m_pNext = pSlot;
    else
        m_pBusySlots = pSlot;
    if (pBefore != nullptr)
        pBefore->m_pPrev = pSlot;
    p_pVoice->m_apSlots[p_nChannel] = pSlot;
    ++m_nBusySlots;
    return pSlot;
}

void CSoundManager::SortSlots()
{
    if (m_nBusySlots < 2)
    {
        m_pStealCandidate = m_pBusySlots;
        return;
    }
    for (SPlaySlot* pSlot = m_pBusySlots; pSlot != nullptr; pSlot = pSlot->m_pNext)
        if (pSlot->m_pVoice != nullptr)
            pSlot->m_fPriority = pSlot->m_pVoice->m_aChannels[pSlot->m_nChannel].m_fPriority;
    // Insertion sort of the list, ascending; equal values keep their order.
    SPlaySlot* pSorted = nullptr;
    SPlaySlot* pTail = nullptr;
    SPlaySlot* pSlot = m_pBusySlots;
    while (pSlot != nullptr)
    {
        SPlaySlot* pNext = pSlot->m_pNext;
        SPlaySlot* pAt = pTail;
        // Looks backwards from the tail, so a list that is nearly in order needs few steps. With 2
        // and 5 placed, a 3 passes the 5 and goes in after the 2.
        while (pAt != nullptr && pAt->m_fPriority > pSlot->m_fPriority)
            pAt = pAt->m_pPrev;
        pSlot->m_pPrev = pAt;
        pSlot->m_pNext = pAt != nullptr ? pAt->m_pNext : pSorted;
        if (pSlot->m_pNext != nullptr)
            pSlot->m_pNext->m_pPrev = pSlot;
        else
            pTail = pSlot;
        if (pAt != nullptr)
            pAt->m_pNext = pSlot;
        else
            pSorted = pSlot;
        pSlot = pNext;
    }
    m_pBusySlots = pSorted;
    SPlaySlot* pCandidate = pTail;
    while (pCandidate != nullptr && pCandidate->m_nState == e_Slot_FadingToWait)
        pCandidate = pCandidate->m_pPrev;
    m_pStealCandidate = pCandidate;
}

float CSoundManager::ListenerDistance(const SSoundVoice* p_pVoice, int p_nChannel) const
{
    const float* pListener = m_aListeners[p_nChannel].m_vPosition;
    float fD2 = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float fD = p_pVoice->m_vPosition[i] - pListener[i];
        fD2 += fD * fD;
    }
    return std::sqrt(fD2);
}

void CSoundManager::GrantSlots()
{
    m_nRequests = 0;
    for (SSoundVoice* pVoice = m_pActiveVoices; pVoice != nullptr; pVoice = pVoice->m_pNext)
    {
        if (pVoice->m_bSubmitted == 0 || pVoice->m_bEnabled == 0 || pVoice->m_bGroupActive == 0)
            continue;
        for (int c = 0; c < k_nSoundChannels; ++c)
        {
            SVoiceChannel& rChannel = pVoice->m_aChannels[c];
            if (rChannel.m_nState != 1 && rChannel.m_nState != 5)
                continue;
            SPlaySlot* pSlot = pVoice->m_apSlots[c];
            if (pSlot == nullptr)
            {
                if (!IsChannelAudible(pVoice, c, 0))
                {
                    // The channel drops its request; it asks again after a group change, a
                    // listener switched on or a new PlaySound.
                    rChannel.m_nState = 0;
                    continue;
                }
                // Too far away, but the request stands, so the sound joins in late when it comes
                // within range.
                if (pVoice->Is3D() && ListenerDistance(pVoice, c) > pVoice->m_fCullDistance)
                    continue;
                m_pRequests[m_nRequests++] = {pVoice, c};
            }
            else if (pSlot->m_nState == e_Slot_Playing)
                rChannel.m_nState = 2;
        }
    }
    std::sort(m_pRequests.get(), m_pRequests.get() + m_nRequests, [](const SRequest& a, const SRequest& b) {
        return a.m_pVoice->m_aChannels[a.m_nChannel].m_fPriority < b.m_pVoice->m_aChannels[b.m_nChannel].m_fPriority;
    });
    for (int r = 0; r < m_nRequests; ++r)
    {
        SSoundVoice* pVoice = m_pRequests[r].m_pVoice;
        const int c = m_pRequests[r].m_nChannel;
        SVoiceChannel& rChannel = pVoice->m_aChannels[c];
        const SSoundResource* pData = pVoice->m_pData;
        if (pData == nullptr)
            continue;
        // Where the voice would be by now; the device plays at the voice's
        // frequency, so the elapsed time is counted in its samples.
        float fElapsed = float(m_dClock - pVoice->m_dStartTime);
        if (fElapsed < 0.0f)
            fElapsed = 0.0f;
        if (pVoice->IsLooping() && pVoice->m_fDuration > 0.0f)
            fElapsed = std::fmod(fElapsed, pVoice->m_fDuration);
        // For 11025 Hz, 16-bit mono, 2 s in: 22050 frames of 2 bytes make byte offset 44100.
        // Multiplying whole frames by the block size keeps the offset on a frame boundary.
        const int64_t nFrames = std::llround(static_cast<double>(pVoice->m_nFrequency) * fElapsed);
        const int64_t nBlock = static_cast<int64_t>(pData->m_Format.m_nChannels) * pData->m_Format.m_nBitsPerSample / 8;
        int64_t nOffset = nFrames * nBlock;
        // Rounding or a late slot can put the offset past the end: a loop then starts over, a
        // one-shot starts at its last frame.
        if (nOffset >= pData->m_nDataSize)
            nOffset = pVoice->IsLooping() ? 0 : std::max<int64_t>(0, pData->m_nDataSize - nBlock);
        pVoice->m_nStartOffset = static_cast<int32_t>(nOffset);

        SPlaySlot* pSlot = AcquireSlot(pVoice, c);
        if (pSlot == nullptr)
            continue;
        // The default fade-in of 0.01 counts as none: such a voice starts at full volume. Other
        // positive values are lengthened to at least the quick fade.
        if (pVoice->m_fFadeIn > 0.0f && pVoice->m_fFadeIn != 0.01f)
        {
            const float fFade = std::max(pVoice->m_fFadeIn, k_fSoundQuickFade);
            StartSlotFade(pSlot, e_Slot_FadingIn, fFade);
            // Must be 0 before SetPending below, or the sound would start loud and then drop.
            rChannel.m_fFadedVolume = 0.0f;
        }
        else
        {
            pSlot->m_nState = e_Slot_Playing;
            rChannel.m_fFadedVolume = rChannel.m_fVolume;
        }
        int nFlags = CAudioDevice::e_Start_Pending;
        if (pVoice->IsLooping())
            nFlags |= CAudioDevice::e_Start_Loop;
        const SPlaySlot* p3D = nullptr;
        if (pVoice->GetType() == SSoundVoice::e_Type_3D)
        {
            for (int i = 0; i < 3; ++i)
                pSlot->m_vPosition[i] = pVoice->m_vPosition[i] * 0.01f;
            pSlot->m_fMaxDistance = pVoice->m_fMaxDistance * 0.01f;
            pSlot->m_fMinDistance = pVoice->m_fMinDistance * 0.01f;
            pSlot->m_fRolloff = pVoice->m_fRolloff;
            p3D = pSlot;
        }
        // e_Start_Pending refers to these values, so they are set before StartVoice. A volume of
        // 0.5 with effects at 80 percent gives 0.5 * 100 * 0.8 = 40; a pan of -1 becomes -100.
        m_pDevice->SetPending(rChannel.m_fPan * 100.0f, rChannel.m_fFadedVolume * 100.0f * m_fEffectsVolume,
                              pVoice->m_nFrequency, pVoice->m_nStartOffset);
        const int nDevice = m_pDevice->StartVoice(pVoice->m_pData, nFlags, p3D);
        if (nDevice < 0)
        {
            // No device voice was to be had: the slot goes back and state 5 has the channel ask
            // again in the next update.
            FreeSlot(pSlot);
            rChannel.m_nState = 5;
            continue;
        }
        pSlot->m_nDeviceVoice = nDevice;
        m_pDevice->SetVoicePitch(nDevice, pVoice->m_fPitch);
        rChannel.m_nState = 2;
    }
}

void CSoundManager::PushChannel(SSoundVoice* p_pVoice, int p_nChannel)
{
    SPlaySlot* pSlot = p_pVoice->m_apSlots[p_nChannel];
    if (pSlot == nullptr || pSlot->m_nDeviceVoice < 0)
        return;
    const SVoiceChannel& rChannel = p_pVoice->m_aChannels[p_nChannel];
    if (p_pVoice->GetType() == SSoundVoice::e_Type_3D)
    {
        for (int i = 0; i < 3; ++i)
            pSlot->m_vPosition[i] = p_pVoice->m_vPosition[i] * 0.01f;
        pSlot->m_fMaxDistance = p_pVoice->m_fMaxDistance * 0.01f;
        pSlot->m_fMinDistance = p_pVoice->m_fMinDistance * 0.01f;
    }
    m_pDevice->SetVoicePitch(pSlot->m_nDeviceVoice, p_pVoice->m_fPitch);
    m_pDevice->SetVoicePan(pSlot->m_nDeviceVoice, std::round(rChannel.m_fPan * 100.0f));
    m_pDevice->SetVoiceVolume(pSlot->m_nDeviceVoice, std::round(rChannel.m_fFadedVolume * 100.0f * m_fEffectsVolume));
}

// Moves one voice on by a frame: controller, group, then end, listener and fade for its channels.
// It may release the voice, so the caller must fetch the next link before the call.
void CSoundManager::UpdateSound(SSoundVoice* p_pVoice)
{
    if (p_pVoice->m_bSubmitted == 0 || p_pVoice->m_bEnded != 0)
        return;
    // First, so that the priorities, volumes and position set by the controller are used in this
    // same update.
    if (p_pVoice->m_pController != nullptr)
        p_pVoice->m_pController->UpdateSound(p_pVoice);
    bool bGroupChanged = false;
    // A voice sounds while its group equals m_nState; otherwise its slots fade out, and its
    // channels wait until the state returns.
    if (p_pVoice->m_bGroupActive != 0 && p_pVoice->m_nGroup != m_nState)
    {
        p_pVoice->m_bGroupActive = 0;
        bGroupChanged = true;
    }
    else if (p_pVoice->m_bGroupActive == 0 && p_pVoice->m_nGroup == m_nState)
    {
        p_pVoice->m_bGroupActive = 1;
        bGroupChanged = true;
    }
    for (int c = 0; c < k_nSoundChannels; ++c)
    {
        SVoiceChannel& rChannel = p_pVoice->m_aChannels[c];
        SPlaySlot* pSlot = p_pVoice->m_apSlots[c];
        if (pSlot == nullptr)
        {
            const float fPlayTime = p_pVoice->IsLooping() ? p_pVoice->m_fLoopTime : p_pVoice->m_fDuration;
            // Ends a voice by the clock when it has no slot, for instance one that was too far
            // away to be heard. Started at 10 with 4 s duration and 0.01 fade-out it ends at
            // 14.01. A loop with loop time 0 has no end.
            if (fPlayTime != 0.0f && p_pVoice->m_dStartTime + double(fPlayTime) + double(p_pVoice->m_fFadeOut) <= m_dClock &&
                !p_pVoice->HoldsSlot())
            {
                p_pVoice->m_bEnded = 1;
                ReleaseByController(p_pVoice);
                return;
            }
            if (p_pVoice->Is3D() && rChannel.m_nState == 5 && IsChannelAudible(p_pVoice, c, 0) &&
                ListenerDistance(p_pVoice, c) <= p_pVoice->m_fCullDistance)
                rChannel.m_nState = 1;
        }
        // The controller may have switched the voice off above. The end test before this still
        // applies to such a voice, so a silenced sound runs out on time.
        if (p_pVoice->m_bEnabled == 0)
            return;
        const SSoundListener& rListener = m_aListeners[c];
        if (rListener.m_bActive != rListener.m_bWantedActive)
        {
            if (rListener.m_bWantedActive != 0)
                rChannel.m_nState = 1;
            else if (pSlot != nullptr && pSlot->m_nState != e_Slot_FadingToStop && pSlot->m_nState != e_Slot_FadedToStop)
                StartSlotFade(pSlot, e_Slot_FadingToWait, k_fSoundQuickFade);
        }
        if (bGroupChanged)
        {
            if (p_pVoice->m_bGroupActive != 0)
                rChannel.m_nState = 1;
            else if (pSlot != nullptr && pSlot->m_nState < e_Slot_FadingToStop)
                StartSlotFade(pSlot, e_Slot_FadingToWait, k_fSoundQuickFade);
        }
        if (pSlot != nullptr)
        {
            switch (pSlot->m_nState)
            {
            case e_Slot_Free:
            case e_Slot_FadedToWait:
                return;
            case e_Slot_Playing:
                rChannel.m_fFadedVolume = rChannel.m_fVolume;
                // m_fLoopTime limits a loop's playing time and starts its stop fade; at 0 it runs
                // until it is stopped.
                if (p_pVoice->IsLooping() && p_pVoice->m_fLoopTime != 0.0f &&
                    p_pVoice->m_dStartTime + double(p_pVoice->m_fLoopTime) + double(p_pVoice->m_fFadeOut) <= m_dClock)
                    StartSlotFade(pSlot, e_Slot_FadingToStop, k_fSoundQuickFade);
                else if (p_pVoice->Is3D() && ListenerDistance(p_pVoice, c) > p_pVoice->m_fCullDistance)
                    StartSlotFade(pSlot, e_Slot_FadingToWait, k_fSoundQuickFade);
                break;
            case e_Slot_FadingIn:
                // m_fLastDt is the step of the update before, since Update stores the new one
                // after the sounds.
                pSlot->m_fFadeLeft -= m_fLastDt;
                if (pSlot->m_fFadeLeft <= 0.0f)
                {
                    pSlot->m_fFadeLeft = 0.0f;
                    pSlot->m_nState = e_Slot_Playing;
                }
                // 0.3 s left of a 1 s fade-in gives 0.7 of the channel volume. The test keeps a
                // duration of 0 from dividing.
                rChannel.m_fFadedVolume = pSlot->m_fFadeDuration > 0.0f
                                              ? rChannel.m_fVolume * (pSlot->m_fFadeDuration - pSlot->m_fFadeLeft) /
                                                    pSlot->m_fFadeDuration
                                              : rChannel.m_fVolume;
                break;
            case e_Slot_FadingToWait:
            case e_Slot_FadingToStop:
            case e_Slot_FadingByController:
                pSlot->m_fFadeLeft -= m_fLastDt;
                if (pSlot->m_fFadeLeft <= 0.0f)
                {
                    pSlot->m_fFadeLeft = 0.0f;
                    // Keeps the reason for the fade: UpdateSounds reads it in the next update to
                    // decide between waiting, ending and disabling.
                    pSlot->m_nState = pSlot->m_nState == e_Slot_FadingToWait   ? e_Slot_FadedToWait
                                      : pSlot->m_nState == e_Slot_FadingToStop ? e_Slot_FadedToStop
                                                                               : e_Slot_StoppedByController;
                }
                rChannel.m_fFadedVolume = pSlot->m_fFadeDuration > 0.0f
                                              ? rChannel.m_fVolume * pSlot->m_fFadeLeft / pSlot->m_fFadeDuration
                                              : 0.0f;
                break;
            default:
                break;
            }
        }
        if (IsChannelAudible(p_pVoice, c, 0))
            PushChannel(p_pVoice, c);
    }
}

// The order matters: slots of finished and faded sounds are freed first, then the voices advance,
// and the slots are sorted and granted last, so a slot freed in this update can be given out again
// in it.
void CSoundManager::UpdateSounds()
{
    int anFinished[k_nPlaySlotCount];
    const int nFinished = m_pDevice->CollectFinished(anFinished, k_nPlaySlotCount);
    for (int i = 0; i < nFinished; ++i)
    {
        SPlaySlot* pSlot = m_pBusySlots;
        while (pSlot != nullptr && pSlot->m_nDeviceVoice != anFinished[i])
            pSlot = pSlot->m_pNext;
        if (pSlot == nullptr)
            continue;
        SSoundVoice* pVoice = pSlot->m_pVoice;
        const int c = pSlot->m_nChannel;
        pSlot->m_nDeviceVoice = -1;
        FreeSlot(pSlot);
        if (pVoice != nullptr)
        {
            pVoice->m_aChannels[c].m_nState = 0;
            if (!pVoice->HoldsSlot())
            {
                pVoice->m_bEnded = 1;
                ReleaseByController(pVoice);
            }
        }
    }
    SPlaySlot* pSlot = m_pBusySlots;
    while (pSlot != nullptr)
    {
        // Read before FreeSlot clears the link. It stays valid, because a voice is released here
        // just when it holds no other slot.
        SPlaySlot* pNext = pSlot->m_pNext;
        const int nState = pSlot->m_nState;
        if (nState == e_Slot_FadedToWait || nState == e_Slot_FadedToStop || nState == e_Slot_StoppedByController)
        {
            SSoundVoice* pVoice = pSlot->m_pVoice;
            const int c = pSlot->m_nChannel;
            m_pDevice->StopVoice(pSlot->m_nDeviceVoice);
            FreeSlot(pSlot);
            if (pVoice != nullptr)
            {
                // A full stop ends the channel; a slot lost to another sound, a group or the
                // controller leaves it ready to ask again.
                pVoice->m_aChannels[c].m_nState = nState == e_Slot_FadedToStop ? 0 : 5;
                if (!pVoice->HoldsSlot())
                {
                    if (nState == e_Slot_FadedToStop)
                    {
                        pVoice->m_bEnded = 1;
                        ReleaseByController(pVoice);
                    }
                    else if (nState == e_Slot_StoppedByController)
                        pVoice->m_bEnabled = 0;
                }
            }
        }
        pSlot = pNext;
    }
    SSoundVoice* pVoice = m_pActiveVoices;
    while (pVoice != nullptr)
    {
        SSoundVoice* pNext = pVoice->m_pNext;
        UpdateSound(pVoice);
        pVoice = pNext;
    }
    for (SSoundListener& rListener : m_aListeners)
        rListener.m_bActive = rListener.m_bWantedActive;
    SortSlots();
    GrantSlots();
}

void CSoundManager::Update(float p_fDt)
{
    if (m_bEnabled == 0 || !m_pVoices || !m_pDevice)
        return;
    m_fStreamStep = p_fDt;
    m_dStreamNow += p_fDt;
    if (m_bEffectsOn != 0)
        UpdateSounds();
    if (m_bMusicOn != 0)
        for (int i = 0; i < m_nStreamCount; ++i)
            UpdateStream(m_pStreams[i]);
    // Step and clock change after the sounds, so this update worked with the time at its start.
    m_fLastDt = p_fDt;
    m_dClock += p_fDt;
    m_pDevice->PushAll();
}
