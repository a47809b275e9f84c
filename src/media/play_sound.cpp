/*
 * Starts game sounds on voices of the sound manager, either at once through PlayGameSound and its
 * thin wrappers or from requests that CSound queues and starts in Update. Both paths take the same
 * steps: allocate a voice, submit it to the default controller, set it up, validate it against its
 * sound bank resource and only then play it. A voice that fails validation goes back through the
 * controller. Position, pan and gain for a point in the world can also be worked out from the
 * sound view without starting anything.
 */
#include "media/play_sound.h"

#include <algorithm>
#include <cmath>

#include "media/sound_bank.h"
#include "media/sound_controller.h"
#include "media/sound_manager.h"
#include "media/sound_view.h"

CSound* g_pGameSoundBank = nullptr;

namespace
{
constexpr int32_t k_nOverrideId = 155;
constexpr float k_fOverrideDistance = 200.0f;
constexpr float k_fOverrideRolloff = 0.9f;
} // namespace

namespace
{
PFN_GameSoundOn g_pfnGameSoundOn = nullptr;
} // namespace

void SetGameSoundSwitch(PFN_GameSoundOn p_pfnSwitch)
{
    g_pfnGameSoundOn = p_pfnSwitch;
}

bool IsGameSoundOn()
{
    // With no switch installed the game sound counts as off, so PlayGameSound returns null.
    return g_pfnGameSoundOn != nullptr && g_pfnGameSoundOn();
}

// Several parameters carry two meanings. A p_fPitch of 0 or more is a pitch, while -2 asks for a
// duration of 2. A p_fLoop of 0 plays once, -1 loops without a loop time, and another value loops
// with that value as loop time. p_nKindValue is used only for kinds 1 and 2. Null means that
// nothing was started.
SSoundVoice* PlayGameSound(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fReferenceDistance, float p_fVolume,
                           float p_fPitch, float p_fLoop, int32_t p_nGroup, const float* p_pPosition, float p_fPan,
                           int p_nKind, int32_t p_nKindValue, float p_fRolloff)
{
    CSoundManager* pManager = g_pSoundManager;
    if (!IsGameSoundOn() || pManager == nullptr || pManager->m_nState >= 2 || pManager->m_bAnySound == 0)
        return nullptr;
    if (p_nId == k_nOverrideId)
    {
        p_fReferenceDistance = k_fOverrideDistance;
        p_fRolloff = k_fOverrideRolloff;
    }
    // Checked before AllocSound, so that an early return has no voice to give back.
    if (p_nId < 0)
        return nullptr;
    CVantorDefaultSoundController* pController = g_pDefaultSoundController;
    if (pController == nullptr)
        return nullptr;
    SSoundVoice* pVoice = pManager->AllocSound();
    if (pVoice == nullptr)
        return nullptr;
    // Only kind 0 can be placed in the world, and it needs an owner or a position; otherwise the
    // sound plays without one. A given position wins over the owner's, and an owner that cannot
    // tell its position puts the sound at the origin.
    const bool b3D = p_nKind == 0 && (p_pOwner != nullptr || p_pPosition != nullptr);
    if (b3D)
    {
        float vPosition[3] = {};
        if (p_pPosition != nullptr)
            std::copy(p_pPosition, p_pPosition + 3, vPosition);
        else if (!p_pOwner->GetSoundPosition(vPosition))
            std::fill(vPosition, vPosition + 3, 0.0f);
        pVoice->Set3D(vPosition);
        // The other distances scale with the reference: 10 gives a minimum of 10, a maximum of 30
        // and a cull distance of 350.
        pVoice->SetMinDistance(p_fReferenceDistance);
        pVoice->SetMaxDistance(p_fReferenceDistance * 3.0f);
        pVoice->SetRolloff(p_fRolloff);
        pVoice->SetCullDistance(p_fReferenceDistance * 35.0f);
    }
    for (int c = 0; c < k_nSoundChannels; ++c)
        pVoice->SetChannelPriority(c, b3D ? 1.0f : 0.0f);
    // With an explicit position the controller gets no owner, so the voice is not tied to one.
    if (!pController->Submit(pVoice, p_pPosition != nullptr ? nullptr : p_pOwner, -1))
        return nullptr; // the controller has freed it and reported
    if (p_fPitch >= 0.0f)
        pVoice->SetPitch(p_fPitch);
    else
        pVoice->SetWantedDuration(-p_fPitch);
    if (p_fLoop != 0.0f)
    {
        pVoice->SetLoop();
        if (p_fLoop != -1.0f)
            pVoice->SetLoopTime(p_fLoop);
    }
    if (p_nKind == 1)
        pVoice->SetTypeParam(SSoundVoice::e_Type_Param16, p_nKindValue);
    else if (p_nKind == 2)
        pVoice->SetTypeParam(SSoundVoice::e_Type_Param32, p_nKindValue);
    for (int c = 0; c < k_nSoundChannels; ++c)
    {
        pVoice->SetChannelVolume(c, p_fVolume);
        pVoice->SetChannelPan(c, p_fPan);
    }
    pVoice->SetGroup(p_nGroup);
    // The voice already belongs to the controller here, so a failure is handed back through
    // Release.
    if (pVoice->Validate(GetSoundBankResource(static_cast<uint32_t>(p_nId))) == nullptr)
    {
        pController->Release(pVoice);
        return nullptr;
    }
    pManager->PlaySound(pVoice);
    return pVoice;
}

SSoundVoice* PlaySoundOutsideGameplay(int32_t p_nId, float p_fVolume, float p_fPitch, float p_fPan)
{
    // Stricter than PlayGameSound, which accepts any state below 2: here only state 1 passes.
    if (g_pSoundManager == nullptr || g_pSoundManager->m_nState != 1)
        return nullptr;
    return PlayGameSound(p_nId, nullptr, 0.0f, p_fVolume, p_fPitch, 0.0f, 1, nullptr, p_fPan, 0, -1, 1.5f);
}

SSoundVoice* PlayGameSound2D(int32_t p_nId, float p_fVolume, float p_fPan, float p_fPitch)
{
    if (p_fVolume <= 0.0f)
        return nullptr;
    // The volume is halved on the way, so 0.8 reaches the voice as 0.4; PlayMenuSound and
    // PlayGameSoundAt pass theirs unchanged.
    return PlayGameSound(p_nId, nullptr, 0.0f, p_fVolume * 0.5f, p_fPitch, 0.0f, 0, nullptr, p_fPan, 0, -1, 1.5f);
}

SSoundVoice* PlayGameSound2DLooped(int32_t p_nId, float p_fVolume, float p_fPan, float p_fPitch, float p_fLoop)
{
    // Unlike PlayGameSound2D, a volume of 0 is passed on here, so a loop can be requested silent.
    return PlayGameSound(p_nId, nullptr, 0.0f, p_fVolume * 0.5f, p_fPitch, p_fLoop, 0, nullptr, p_fPan, 0, -1, 1.5f);
}

SSoundVoice* PlayGameSoundAt(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fReferenceDistance, float p_fVolume,
                             float p_fPitch, const float* p_pPosition, float p_fRolloff)
{
    return PlayGameSound(p_nId, p_pOwner, p_fReferenceDistance, p_fVolume, p_fPitch, 0.0f, 0, p_pPosition, 0.0f, 0, -1,
                         p_fRolloff);
}

SSoundVoice* PlayGameSoundAtLooped(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fReferenceDistance,
                                   float p_fVolume, float p_fPitch, float p_fLoop, const float* p_pPosition,
                                   float p_fRolloff)
{
    return PlayGameSound(p_nId, p_pOwner, p_fReferenceDistance, p_fVolume, p_fPitch, p_fLoop, 0, p_pPosition, 0.0f, 0,
                         -1, p_fRolloff);
}

SSoundVoice* PlayGameSound3D(int32_t p_nId, const ISoundOwner* p_pOwner, float p_fVolume, float p_fPitch,
                             const float* p_pPosition, float p_fReferenceDistance, float p_fRolloff)
{
    // Without this check PlayGameSound would play the sound without a position.
    if (p_pOwner == nullptr && p_pPosition == nullptr)
        return nullptr;
    return PlayGameSoundAt(p_nId, p_pOwner, p_fReferenceDistance, p_fVolume, p_fPitch, p_pPosition, p_fRolloff);
}

SSoundVoice* PlayMenuSound(int32_t p_nId, int32_t p_nKindValue, float p_fVolume, float p_fPitch, float p_fPan)
{
    return PlayGameSound(p_nId, nullptr, 0.0f, p_fVolume, p_fPitch, 0.0f, 0, nullptr, p_fPan, 2, p_nKindValue, 1.5f);
}

void SetGameSoundVolume(SSoundVoice* p_pVoice, float p_fVolume)
{
    // Uses the same halving as PlayGameSound2D, so equal arguments mean equal levels on channel 0,
    // the one channel changed here.
    if (p_pVoice != nullptr)
        p_pVoice->SetChannelVolume(0, p_fVolume * 0.5f);
}

void SetGameSoundPan(SSoundVoice* p_pVoice, float p_fPan)
{
    if (p_pVoice != nullptr)
        p_pVoice->SetAllPans(p_fPan);
}

int StopGameSound(SSoundVoice* p_pVoice, float p_fFadeTime)
{
    if (p_pVoice == nullptr || g_pSoundManager == nullptr)
        return 0;
    g_pSoundManager->StopSound(p_pVoice, p_fFadeTime);
    return 1;
}

// Pan runs from -1 to 1 by the point's place across the view, and gain from 1 to 0 by its distance
// from view 0.
void ComputeScreenPanAndGain(const float* p_pPosition, float* p_pPan, float* p_pGain)
{
    float fX = 0.5f;
    float fY = 0.5f;
    ProjectToSoundView(p_pPosition, &fX, &fY);
    // Moves the projected point from 0..1 to -1..1, with the centre at 0.
    float u = 2.0f * fX - 1.0f;
    float v = 2.0f * fY - 1.0f;
    const float l = std::sqrt(u * u + v * v);
    if (l > 0.0f)
    {
        u /= l;
        v /= l;
    }
    // Inside the unit circle this restores the original u; outside it u stays on the circle. A
    // point projected to (2, 2) has u = v = 3, which becomes about 0.71, so far-off points keep
    // their direction and stay within range.
    if (l < 1.0f)
        u *= l;
    const float x = u / 2.0f + 0.5f;
    float fPan = 0.0f;
    // The middle fifth, from 0.4 to 0.6, has no pan, and each side ramps to full: x = 0.2 gives
    // -(1 - 0.5) = -0.5.
    if (x < 0.0f)
        fPan = -1.0f;
    else if (x < 0.4f)
        fPan = -(1.0f - x / 0.4f);
    else if (x > 1.0f)
        fPan = 1.0f;
    else if (x > 0.6f)
        fPan = (x - 0.6f) / 0.39999998f;
    const SSoundView* pView = GetSoundView(0);
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = p_pPosition[i] - pView->m_vPosition[i];
    const float fDistance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float fGain = 0.0f;
    // Full gain below 800, then a straight fall to 0 at 2000: a distance of 1400 gives 600 / 1200
    // = 0.5.
    if (fDistance < 800.0f)
        fGain = 1.0f;
    else if (fDistance < 2000.0f)
        fGain = (2000.0f - fDistance) / 1200.0f;
    if (fGain > 0.0f)
    {
        // Elements 6 to 8 of the rotation serve as a direction; a point on its negative side gets
        // its pan mirrored. At zero gain the test is skipped.
        const float* f = pView->m_aRotation + 6;
        if (d[0] * f[0] + d[1] * f[1] + d[2] * f[2] < 0.0f)
            fPan = -fPan;
    }
    *p_pPan = fPan;
    *p_pGain = fGain;
}

// ---------------------------------------------------------------- sound bank

CSound::CSound(int p_nRequests, int p_nRecords)
    : m_nRequestCapacity(p_nRequests), m_nRecordCapacity(p_nRecords), m_pRequests(new SRequest[p_nRequests]),
      m_pRecords(new SPlayRecord[p_nRecords])
{
}

CSound::~CSound()
{
    delete[] m_pRequests;
    delete[] m_pRecords;
    if (g_pGameSoundBank == this)
        g_pGameSoundBank = nullptr;
}

// Only stores the pointers. The owner and the target must stay valid until the next Update, which
// reads the one and may write the other. False means that the queue is full.
bool CSound::Request(int p_nElement, const ISoundOwner* p_pOwner, SSoundVoice** p_ppTarget)
{
    if (m_nRequestCount >= m_nRequestCapacity)
        return false;
    m_pRequests[m_nRequestCount++] = {p_nElement, p_pOwner, p_ppTarget};
    return true;
}

void CSound::Update()
{
    // Looks up each request's element. CSoundGameElts has 32 places for both requests and records,
    // so a full queue fits.
    for (int r = 0; r < m_nRequestCount && m_nRecordCount < m_nRecordCapacity; ++r)
    {
        const SRequest& rRequest = m_pRequests[r];
        m_pRecords[m_nRecordCount++] = {rRequest.m_nElement, GetElement(rRequest.m_nElement), 0, rRequest.m_pOwner,
                                        rRequest.m_ppTarget};
    }
    m_nRequestCount = 0;
    CSoundManager* pManager = g_pSoundManager;
    CVantorDefaultSoundController* pController = g_pDefaultSoundController;
    // Without a manager or controller the records are dropped at the end, not kept for a later
    // call. A record that fails is skipped and the rest go on.
    for (int r = 0; r < m_nRecordCount && pManager != nullptr && pController != nullptr; ++r)
    {
        const SPlayRecord& rRecord = m_pRecords[r];
        const SSoundElement* pElement = rRecord.m_pElement;
        if (pElement == nullptr || pElement->m_nSoundId < 0)
            continue;
        SSoundVoice* pVoice = pManager->AllocSound();
        if (pVoice == nullptr || !pController->Submit(pVoice, rRecord.m_pOwner, -1))
            continue;
        if (pElement->m_fLoopTime > 0.0f)
        {
            pVoice->SetLoop();
            pVoice->SetLoopTime(pElement->m_fLoopTime);
        }
        // An override of exactly 1 means none; another value replaces the element's pitch, and a
        // negative one again asks for a duration.
        const float fPitch = m_fPitchOverride != 1.0f ? m_fPitchOverride : pElement->m_fPitch;
        if (fPitch >= 0.0f)
            pVoice->SetPitch(fPitch);
        else
            pVoice->SetWantedDuration(-fPitch);
        // Only owned sounds get a position. A reference distance of 3 gives a minimum of 300 and a
        // maximum of 600.
        if (rRecord.m_pOwner != nullptr)
        {
            float vPosition[3] = {};
            rRecord.m_pOwner->GetSoundPosition(vPosition);
            pVoice->Set3D(vPosition);
            pVoice->SetMinDistance(pElement->m_fReferenceDistance * 100.0f);
            pVoice->SetMaxDistance(pElement->m_fReferenceDistance * 200.0f);
            pVoice->SetChannelMask(255);
        }
        for (int c = 0; c < k_nSoundChannels; ++c)
            pVoice->SetChannelVolume(c, pElement->m_fVolumePercent / 100.0f);
        if (pVoice->Validate(GetSoundBankResource(static_cast<uint32_t>(pElement->m_nSoundId))) == nullptr)
        {
            pController->Release(pVoice);
            continue;
        }
        pManager->PlaySound(pVoice);
        // Written only after the sound has been started, so on a failure the caller's pointer
        // keeps its old value.
        if (rRecord.m_ppTarget != nullptr)
            *rRecord.m_ppTarget = pVoice;
    }
    m_nRecordCount = 0;
}

void CSound::StopAll()
{
    // The controller is shared with PlayGameSound, so this is not limited to the bank's own
    // sounds. Requests still queued are left for the next Update.
    if (g_pDefaultSoundController != nullptr)
        g_pDefaultSoundController->ReleaseAll();
}

CSoundGameElts::CSoundGameElts() : CSound(32, 32)
{
    g_pGameSoundBank = this;
}

CSoundGameElts::~CSoundGameElts() = default;

const SSoundElement* CSoundGameElts::GetElement(int p_nElement) const
{
    static const SSoundElement s_aElements[] = {{0, 25.0f, 1.0f, 0.0f, -1, 0, 0.75f}};
    // The bound follows the table's size; an index outside it gives null, which Update skips.
    if (p_nElement < 0 || p_nElement >= static_cast<int>(sizeof(s_aElements) / sizeof(s_aElements[0])))
        return nullptr;
    return &s_aElements[p_nElement];
}
