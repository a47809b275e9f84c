/*
 * Scales the priority and volume of playing voices at each update and ties voices to owners whose
 * position they follow. The manager calls UpdateSound, OnValidated and Release on a voice's
 * controller; the default controller keeps, for a submitted voice, a record with the unscaled
 * values and finds it through a map indexed by voice number. A record is taken from a free list in
 * Submit and put back in Release, together with the voice itself. CheckOwners stops voices whose
 * owner has gone and lets them resume when it returns. Build the controller after the manager's
 * voice pool, which sets its sizes.
 */
#include "media/sound_controller.h"

#include <cmath>

#include "platform/log.h"
#include "platform/script_hooks.h"

CVantorDefaultSoundController* g_pDefaultSoundController = nullptr;

void CVantorSoundController::OnValidated(SSoundVoice*)
{
}

CVantorSoundController::~CVantorSoundController() = default;

void CVantorSoundController::ResumeAll()
{
    for (SSoundVoice* pVoice = m_pVoices; pVoice != nullptr; pVoice = pVoice->m_pControllerNext)
        pVoice->m_bEnabled = 1;
}

void CVantorSoundController::StopAll()
{
    if (g_pSoundManager == nullptr)
        return;
    // ControllerStop fades or disables a voice but does not detach it, so the list stays intact
    // during the walk.
    for (SSoundVoice* pVoice = m_pVoices; pVoice != nullptr; pVoice = pVoice->m_pControllerNext)
        g_pSoundManager->ControllerStop(pVoice);
}

void CVantorSoundController::Release(SSoundVoice*)
{
}

void CVantorSoundController::UpdateSound(SSoundVoice*)
{
}

void CVantorSoundController::Attach(SSoundVoice* p_pVoice)
{
    if (p_pVoice == nullptr || p_pVoice->m_pController == this)
        return;
    // A voice has one link field, so it must leave its old list before m_pControllerNext is
    // overwritten; otherwise the rest of that list would be lost.
    if (p_pVoice->m_pController != nullptr)
        p_pVoice->m_pController->Detach(p_pVoice);
    p_pVoice->m_pController = this;
    p_pVoice->m_pControllerNext = m_pVoices;
    m_pVoices = p_pVoice;
}

void CVantorSoundController::Detach(SSoundVoice* p_pVoice)
{
    if (p_pVoice == nullptr || p_pVoice->m_pController != this)
        return;
    for (SSoundVoice** ppLink = &m_pVoices; *ppLink != nullptr; ppLink = &(*ppLink)->m_pControllerNext)
        if (*ppLink == p_pVoice)
        {
            *ppLink = p_pVoice->m_pControllerNext;
            break;
        }
    p_pVoice->m_pControllerNext = nullptr;
    p_pVoice->m_pController = nullptr;
}

CVantorDefaultSoundController::CVantorDefaultSoundController(int p_nCapacity)
{
    const int nPool = g_pSoundManager != nullptr && g_pSoundManager->m_nVoiceCount > 0 ? g_pSoundManager->m_nVoiceCount : 0;
    // With a pool of 32, -1 and 50 both give 32, while 10 stays 10. Without a manager or voice
    // pool the capacity is 0 and Submit returns false.
    m_nCapacity = (p_nCapacity < 0 || p_nCapacity > nPool) ? nPool : p_nCapacity;
    m_nMapSize = nPool;
    if (m_nCapacity > 0)
        m_pRecords = std::make_unique<SControlledSound[]>(static_cast<size_t>(m_nCapacity));
    if (m_nMapSize > 0)
        m_ppMap = std::make_unique<SControlledSound*[]>(static_cast<size_t>(m_nMapSize));
    for (int i = m_nCapacity - 1; i >= 0; --i)
    {
        m_pRecords[i].m_pNextFree = m_pFreeRecords;
        m_pFreeRecords = &m_pRecords[i];
    }
    g_pDefaultSoundController = this;
}

CVantorDefaultSoundController::~CVantorDefaultSoundController()
{
    if (g_pDefaultSoundController == this)
        g_pDefaultSoundController = nullptr;
}

SControlledSound* CVantorDefaultSoundController::FindRecord(const SSoundVoice* p_pVoice) const
{
    if (p_pVoice == nullptr || p_pVoice->m_nIndex < 0 || p_pVoice->m_nIndex >= m_nMapSize)
        return nullptr;
    return m_ppMap[p_pVoice->m_nIndex];
}

bool CVantorDefaultSoundController::Submit(SSoundVoice* p_pVoice, const ISoundOwner* p_pOwner, int32_t p_nVariable)
{
    if (p_pVoice == nullptr || g_pSoundManager == nullptr || p_pVoice->m_nIndex < 0 || p_pVoice->m_nIndex >= m_nMapSize)
        return false;
    SControlledSound* pRecord = FindRecord(p_pVoice);
    // A voice submitted again changes its owner only; its base values and script variable stay.
    if (pRecord != nullptr)
    {
        pRecord->m_pOwner = p_pOwner;
        return true;
    }
    if (m_pFreeRecords == nullptr)
    {
        // FreeSound does not touch the controller list, so the voice is detached first. The caller
        // must not go on using it after this false return.
        Detach(p_pVoice);
        g_pSoundManager->FreeSound(p_pVoice);
        ErrorBox("Augmenter le nombre de sons controllables\npar le CVantorDefaultSoundController.\n[%d] ne suffit plus!",
                 m_nCapacity);
        return false;
    }
    pRecord = m_pFreeRecords;
    m_pFreeRecords = pRecord->m_pNextFree;
    pRecord->m_pNextFree = nullptr;
    // UpdateSound overwrites the channel values, so the unscaled ones are kept here. Scaling the
    // channel's own value instead would compound: at 0.5 a volume of 1 would become 0.5, then
    // 0.25.
    for (int c = 0; c < k_nSoundChannels; ++c)
    {
        pRecord->m_afBasePriority[c] = p_pVoice->m_aChannels[c].m_fPriority;
        pRecord->m_afBaseVolume[c] = p_pVoice->m_aChannels[c].m_fVolume;
    }
    pRecord->m_pOwner = p_pOwner;
    pRecord->m_pVoice = p_pVoice;
    if (p_nVariable != -1)
        pRecord->m_nVariable = p_nVariable;
    m_ppMap[p_pVoice->m_nIndex] = pRecord;
    Attach(p_pVoice);
    return true;
}

// Called from SSoundVoice::Validate; takes the channels' present values as the new base, so values
// set before a repeated Validate count.
void CVantorDefaultSoundController::OnValidated(SSoundVoice* p_pVoice)
{
    SControlledSound* pRecord = FindRecord(p_pVoice);
    if (pRecord == nullptr)
        return;
    for (int c = 0; c < k_nSoundChannels; ++c)
    {
        pRecord->m_afBasePriority[c] = p_pVoice->m_aChannels[c].m_fPriority;
        pRecord->m_afBaseVolume[c] = p_pVoice->m_aChannels[c].m_fVolume;
    }
}

float CVantorDefaultSoundController::Clamp(float p_fValue) const
{
    if (p_fValue < m_fPriorityMin)
        return m_fPriorityMin;
    if (p_fValue > m_fPriorityMax)
        return m_fPriorityMax;
    return p_fValue;
}

void CVantorDefaultSoundController::UpdateSound(SSoundVoice* p_pVoice)
{
    SControlledSound* pRecord = FindRecord(p_pVoice);
    if (pRecord == nullptr)
    {
        g_pSoundManager->ControllerStop(p_pVoice);
        return;
    }
    const int32_t nMask = p_pVoice->m_nChannelMask;
    if (nMask != 0)
        for (int c = 0; c < k_nSoundChannels; ++c)
            p_pVoice->m_aChannels[c].m_fVolume = pRecord->m_afBaseVolume[c] * m_afChannelVolumeScale[c];
    const int nType = p_pVoice->GetType();
    if (nType == SSoundVoice::e_Type_3D)
    {
        if (pRecord->m_pOwner != nullptr)
        {
            // When the owner reports no position the voice stays at its last one; stopping it is
            // left to CheckOwners.
            float vPosition[3];
            if (pRecord->m_pOwner->GetSoundPosition(vPosition))
                for (int i = 0; i < 3; ++i)
                    p_pVoice->m_vPosition[i] = vPosition[i];
        }
        for (int c = 0; c < k_nSoundChannels; ++c)
        {
            if ((nMask & (1 << c)) == 0 || g_pSoundManager->m_aListeners[c].m_bActive == 0)
                continue;
            const float* pListener = g_pSoundManager->m_aListeners[c].m_vPosition;
            float fD2 = 0.0f;
            for (int i = 0; i < 3; ++i)
            {
                const float fD = p_pVoice->m_vPosition[i] - pListener[i];
                fD2 += fD * fD;
            }
            // The squared distance weights the base, so with a positive base nearer voices get
            // lower values and are served first. Base 2 at distance 500 with default scales gives
            // 250000 * 2 = 500000; a base of 0 ignores the distance.
            p_pVoice->m_aChannels[c].m_fPriority =
                Clamp(fD2 * pRecord->m_afBasePriority[c] * (m_afChannelPriorityScale[c] * m_fPriorityScale) +
                      (m_fPriorityOffset + m_afChannelPriorityOffset[c]));
        }
    }
    else if (nMask != 0)
    {
        for (int c = 0; c < k_nSoundChannels; ++c)
            if ((nMask & (1 << c)) != 0)
                p_pVoice->m_aChannels[c].m_fPriority =
                    Clamp(m_afChannelPriorityScale[c] * m_fPriorityScale * pRecord->m_afBasePriority[c] +
                          (m_afChannelPriorityOffset[c] + m_fPriorityOffset));
    }
    else
        p_pVoice->m_aChannels[0].m_fPriority = Clamp(pRecord->m_afBasePriority[0] * m_fPriorityScale + m_fPriorityOffset);
}

void CVantorDefaultSoundController::Release(SSoundVoice* p_pVoice)
{
    if (p_pVoice == nullptr)
        return;
    SControlledSound* pRecord = FindRecord(p_pVoice);
    Detach(p_pVoice);
    if (g_pSoundManager != nullptr)
        g_pSoundManager->FreeSound(p_pVoice);
    if (pRecord == nullptr)
        return;
    // Zero is no valid script handle, so a script that looks up the variable's value as a handle
    // gets no voice.
    if (pRecord->m_nVariable != -1)
        ScriptCall::SetVariable(pRecord->m_nVariable, 0);
    pRecord->m_pOwner = nullptr;
    pRecord->m_pVoice = nullptr;
    pRecord->m_nVariable = -1;
    pRecord->m_pNextFree = m_pFreeRecords;
    m_pFreeRecords = pRecord;
    // Voice numbers are reused, so a leftover entry would tie the next sound on this voice to a
    // record that is already free.
    m_ppMap[p_pVoice->m_nIndex] = nullptr;
}

void CVantorDefaultSoundController::ReleaseAll()
{
    // Release detaches the head each time, which is what ends the loop.
    while (m_pVoices != nullptr)
        Release(m_pVoices);
}

void CVantorDefaultSoundController::CheckOwners(int p_nCount)
{
    if (m_nCapacity <= 0 || g_pSoundManager == nullptr)
        return;
    const int nVisits = (p_nCount < 0 || p_nCount > m_nCapacity) ? m_nCapacity : p_nCount;
    for (int i = 0; i < nVisits; ++i)
    {
        SControlledSound& rRecord = m_pRecords[m_nCheckCursor];
        // The cursor carries on across calls, so a small count spreads the work: with capacity 8,
        // cursor 6 and count 3 the records 6, 7 and 0 are visited.
        m_nCheckCursor = (m_nCheckCursor + 1) % m_nCapacity;
        if (rRecord.m_pVoice == nullptr || rRecord.m_pOwner == nullptr)
            continue;
        float vPosition[3];
        if (rRecord.m_pOwner->GetSoundPosition(vPosition))
        {
            if (rRecord.m_pVoice->m_bEnabled == 0)
                rRecord.m_pVoice->m_bEnabled = 1;
        }
        else if (rRecord.m_pVoice->m_bEnabled != 0)
            g_pSoundManager->ControllerStop(rRecord.m_pVoice);
    }
}

void CVantorDefaultSoundController::SetChannelPriorityScale(int p_nChannel, float p_fScale, float p_fOffset)
{
    if (p_nChannel < 0 || p_nChannel >= k_nSoundChannels)
        return;
    m_afChannelPriorityScale[p_nChannel] = p_fScale;
    m_afChannelPriorityOffset[p_nChannel] = p_fOffset;
}

void CVantorDefaultSoundController::SetChannelVolumeScale(int p_nChannel, float p_fScale)
{
    if (p_nChannel >= 0 && p_nChannel < k_nSoundChannels)
        m_afChannelVolumeScale[p_nChannel] = p_fScale;
}

// Changes the base volume; for a voice with a channel mask the next UpdateSound derives the
// channel volume from it and would overwrite a value written to the channel directly.
void CVantorDefaultSoundController::SetSoundVolume(SSoundVoice* p_pVoice, float p_fValue, int32_t p_nMask)
{
    SControlledSound* pRecord = FindRecord(p_pVoice);
    if (pRecord == nullptr)
        return;
    if (p_pVoice->m_nChannelMask == 0)
    {
        pRecord->m_afBaseVolume[0] = p_fValue;
        return;
    }
    for (int c = 0; c < k_nSoundChannels; ++c)
        if ((p_nMask & (1 << c)) != 0)
            pRecord->m_afBaseVolume[c] = p_fValue;
}

void CVantorDefaultSoundController::SetSoundPitch(SSoundVoice* p_pVoice, float p_fPitch)
{
    if (p_pVoice != nullptr)
        p_pVoice->SetPitchValidated(p_fPitch);
}
