/*
 * Turns script messages into calls on the sound manager, the music manager, the ambient events and
 * the play functions. RouteSoundMessage is the entry: it runs the 11xx codes itself and passes
 * 1600-1800 to RouteScriptSoundMessage, which translates argument 0 through the shared handle
 * table before HandleSoundCommand acts on the voice. The table is a fixed array whose used entries
 * are linked into a list, so adding and removing allocate nothing. Script numbers are integers,
 * and most fractions arrive multiplied by 100.
 */
#include "media/script_sound.h"

#include "media/music_manager.h"
#include "media/play_sound.h"
#include "media/sound_bank.h"
#include "media/sound_controller.h"
#include "media/sound_manager.h"
#include "platform/log.h"
#include "platform/script_message.h"
#include "platform/script_hooks.h"

PFN_StopLoopSound g_pfnStopLoopSound = nullptr;
PFN_FindSoundOwner g_pfnFindSoundOwner = nullptr;

void CScriptSoundHandles::Init()
{
    for (SEntry& rEntry : m_aEntries)
        rEntry = SEntry();
    m_pUsed = nullptr;
}

// Refuses a handle that is already mapped, so the first mapping stands until it is removed, and
// refuses when all entries are in use. Either way the table is unchanged.
bool CScriptSoundHandles::Add(int32_t p_nHandle, intptr_t p_nValue)
{
    if (Find(p_nHandle) != nullptr)
        return false;
    for (SEntry& rEntry : m_aEntries)
        if (rEntry.m_bFree)
        {
            rEntry.m_nHandle = p_nHandle;
            rEntry.m_nValue = p_nValue;
            rEntry.m_bFree = false;
            // Linked in at the head, which is why the list runs from the newest entry to the
            // oldest.
            rEntry.m_pNext = m_pUsed;
            m_pUsed = &rEntry;
            return true;
        }
    return false;
}

CScriptSoundHandles::SEntry* CScriptSoundHandles::Find(int32_t p_nHandle)
{
    for (SEntry* pEntry = m_pUsed; pEntry != nullptr; pEntry = pEntry->m_pNext)
        if (pEntry->m_nHandle == p_nHandle)
            return pEntry;
    return nullptr;
}

CScriptSoundHandles::SEntry* CScriptSoundHandles::Remove(int32_t p_nHandle)
{
    // Walks the links rather than the entries, so unlinking the head and unlinking an inner entry
    // are the same assignment.
    for (SEntry** ppLink = &m_pUsed; *ppLink != nullptr; ppLink = &(*ppLink)->m_pNext)
        if ((*ppLink)->m_nHandle == p_nHandle)
        {
            SEntry* pEntry = *ppLink;
            *ppLink = pEntry->m_pNext;
            pEntry->m_pNext = nullptr;
            // Handle and value stay in the entry, but Find walks only the used list and so no
            // longer meets them.
            pEntry->m_bFree = true;
            return pEntry;
        }
    return nullptr;
}

void CScriptSoundHandles::Clear()
{
    while (m_pUsed != nullptr)
    {
        SEntry* pEntry = m_pUsed;
        // The head moves on before the entry's link is cleared; the other way round the rest of
        // the list would be lost.
        m_pUsed = pEntry->m_pNext;
        pEntry->m_pNext = nullptr;
        pEntry->m_bFree = true;
    }
}

int CScriptSoundHandles::GetUsedCount() const
{
    int nCount = 0;
    for (const SEntry* pEntry = m_pUsed; pEntry != nullptr; pEntry = pEntry->m_pNext)
        ++nCount;
    return nCount;
}

CScriptSoundHandles& GetScriptSoundHandles()
{
    // Built on the first call, so the table is ready even for a caller that runs during static
    // initialisation.
    static CScriptSoundHandles s_Handles;
    return s_Handles;
}

namespace
{
constexpr int32_t k_nLow24 = 0xFFFFFF;

// Keeps the low 24 bits and so loses the sign: -1 becomes 16777215. Arguments that may be negative
// must not pass through here.
int32_t Low24(int32_t p_nValue)
{
    return p_nValue & k_nLow24;
}

// Channel setter over a mask (bits 0-3; mask 0 = channel 0).
template <typename F>
void ForMaskedChannels(int32_t p_nMask, F&& p_rF)
{
    if (p_nMask == 0)
    {
        p_rF(0);
        return;
    }
    // Mask 5 calls the setter for channels 0 and 2. Bits from k_nSoundChannels up are ignored, so
    // a mask with only such bits calls nothing.
    for (int c = 0; c < k_nSoundChannels; ++c)
        if ((p_nMask & (1 << c)) != 0)
            p_rF(c);
}

// Has to list the same codes as the switch in HandleSoundCommand: a case added there but not here
// is turned away before the switch is reached.
bool IsKnownSoundCommand(int p_nCode)
{
    return (p_nCode >= 1701 && p_nCode <= 1710) || (p_nCode >= 1712 && p_nCode <= 1715) || p_nCode == 1717 ||
           p_nCode == 1718 || p_nCode == 1750 || p_nCode == 1751 || p_nCode == 1755 || p_nCode == 1756 ||
           (p_nCode >= 1760 && p_nCode <= 1763) || p_nCode == 1765;
}

// Goes through the voice's own controller if it has one, else through the default one. The manager
// frees the voice directly only when there is neither.
void ReleaseVoice(CSoundManager& p_rManager, SSoundVoice* p_pVoice)
{
    if (p_pVoice->m_pController != nullptr)
        p_pVoice->m_pController->Release(p_pVoice);
    else if (g_pDefaultSoundController != nullptr)
        g_pDefaultSoundController->Release(p_pVoice);
    else
        p_rManager.FreeSound(p_pVoice);
}
} // namespace

bool HandleSoundCommand(const SScriptMessage& p_rMessage)
{
    CSoundManager* pManager = g_pSoundManager;
    if (pManager == nullptr)
        return false;
    const int32_t* a = p_rMessage.m_anArgs;
    const int nCode = p_rMessage.m_nCode;
    // Commands on a voice: argument 0 is its handle.
    if (!IsKnownSoundCommand(nCode))
    {
        LogPrint("Unknown script sound command %d", nCode);
        return false;
    }
    SSoundVoice* pVoice = nullptr;
    // Of the known codes, those in this range work on an existing voice. 1701 creates one, and
    // from 1755 up argument 0 is a plain number, so neither may be looked up here. A handle that
    // no longer names a valid voice ends the command quietly and still counts as handled.
    if (nCode >= 1702 && nCode <= 1751)
    {
        pVoice = pManager->GetVoiceFromScriptHandle(a[0]);
        if (pVoice == nullptr || !pManager->IsValidSound(pVoice))
            return true;
    }
    switch (nCode)
    {
    case 1701:
    {
        const int32_t nVariable = Low24(a[0]);
        SSoundVoice* pNew = pManager->AllocSound();
        // Written before the null check, so a failed allocation also overwrites the variable, with
        // whatever GetScriptHandle gives for null.
        ScriptCall::SetVariable(nVariable, pManager->GetScriptHandle(pNew));
        if (pNew == nullptr)
        {
            ErrorBox("Problem during AllocSound! Impossible to allocate.");
            return true;
        }
        if (g_pDefaultSoundController == nullptr)
        {
            ErrorBox("Problem during AllocSound! Impossible to use default controller.");
            return true;
        }
        if (!g_pDefaultSoundController->Submit(pNew, nullptr, nVariable))
        {
            ErrorBox("Problem during SubmitSound!");
            // Takes the handle back, so the script does not keep one for a voice the controller
            // refused.
            ScriptCall::SetVariable(nVariable, 0);
        }
        return true;
    }
    case 1702:
        pVoice->SetChannelMask(Low24(a[1]));
        return true;
    case 1703:
        ForMaskedChannels(Low24(a[1]), [&](int c) { pVoice->SetChannelVolume(c, static_cast<float>(Low24(a[2])) / 100.0f); });
        return true;
    case 1704:
        // The pan skips Low24 because left is negative: -50 gives -0.5, while masked it would
        // become 16777166.
        ForMaskedChannels(Low24(a[1]), [&](int c) { pVoice->SetChannelPan(c, static_cast<float>(a[2]) / 100.0f); });
        return true;
    case 1705:
        ForMaskedChannels(Low24(a[1]), [&](int c) { pVoice->SetChannelPriority(c, static_cast<float>(Low24(a[2]))); });
        return true;
    case 1706:
        pVoice->SetPitch(static_cast<float>(Low24(a[1])) / 100.0f);
        return true;
    case 1707:
        pVoice->SetWantedDuration(static_cast<float>(Low24(a[1])) / 100.0f);
        return true;
    case 1708:
        pVoice->SetLoopTime(static_cast<float>(Low24(a[1])) / 100.0f);
        return true;
    case 1709:
        pVoice->SetFadeIn(static_cast<float>(Low24(a[1])) / 100.0f);
        return true;
    case 1710:
        pVoice->SetFadeOut(static_cast<float>(Low24(a[1])) / 100.0f);
        return true;
    case 1712:
        // The three distances are passed on whole, without the division by 100 used for volume,
        // pitch and times.
        pVoice->SetMinDistance(static_cast<float>(a[1]));
        return true;
    case 1713:
        pVoice->SetMaxDistance(static_cast<float>(a[1]));
        return true;
    case 1714:
        pVoice->SetCullDistance(static_cast<float>(a[1]));
        return true;
    case 1715:
        pVoice->SetLoop();
        return true;
    case 1717:
    {
        if (pVoice->m_bSubmitted != 0)
        {
            ErrorBox("Call Tridi on an already Played sound!");
            return true;
        }
        // A missing finder and an unknown instance end alike: the voice is left as it was and the
        // command counts as handled.
        const ISoundOwner* pOwner = g_pfnFindSoundOwner != nullptr ? g_pfnFindSoundOwner(Low24(a[1])) : nullptr;
        if (pOwner == nullptr)
            return true;
        if (g_pDefaultSoundController == nullptr)
        {
            ErrorBox("Problem during SetSoundTridi! Can not get Default controller.");
            return true;
        }
        float vPosition[3] = {};
        // Position, 3D mode and channel mask are all set before Submit hands the voice to the
        // controller.
        pOwner->GetSoundPosition(vPosition);
        pVoice->Set3D(vPosition);
        pVoice->SetChannelMask(255);
        if (!g_pDefaultSoundController->Submit(pVoice, pOwner, -1))
            ErrorBox("Problem during SubmitSound!");
        return true;
    }
    case 1718:
        pVoice->SetGroup(Low24(a[1]));
        return true;
    case 1750:
    {
        SSoundResource* pData = GetSoundBankResource(static_cast<uint32_t>(a[1]));
        if (pData == nullptr)
            return true;
        // A refused resource costs the script its voice, which is released here. An unknown
        // resource id, just above, leaves the voice allocated.
        if (pVoice->Validate(pData) == nullptr)
        {
            ErrorBox("Problem during PlaySound! Impossible to validate sound.");
            ReleaseVoice(*pManager, pVoice);
            return true;
        }
        pManager->PlaySound(pVoice);
        return true;
    }
    case 1751:
        pManager->StopSound(pVoice, 0.0f);
        return true;
    case 1755:
        pManager->PlayMusic(a[0], a[1] == 1, 1.0f, true, 0);
        return true;
    case 1756:
        pManager->StopMusic(static_cast<float>(a[0]) / 100.0f, 0);
        return true;
    case 1760:
        pManager->ReserveStream(a[0], 0, 0);
        return true;
    case 1761:
        pManager->PlayReservedTrack(nullptr, a[0] == 1, 0);
        return true;
    case 1762:
        // The two arguments have different scales: 50 and 20 become 0.5 and 2.0.
        pManager->SetMusicFadeTarget(static_cast<float>(a[0]) / 100.0f, static_cast<float>(a[1]) / 10.0f);
        return true;
    case 1763:
        pManager->SetStreamFadeTarget(static_cast<float>(a[0]) / 100.0f, static_cast<float>(a[1]) / 10.0f, 0);
        return true;
    case 1765:
        pManager->StopStream(static_cast<float>(a[0]) / 100.0f, 0, 0);
        return true;
    default:
        LogPrint("Unknown script sound command %d", nCode);
        return false;
    }
}

void RouteScriptSoundMessage(const SScriptMessage& p_rMessage)
{
    // Works on a copy because argument 0 is replaced by the mapped value, while the script's own
    // number is still needed to remove the entry.
    SScriptMessage sCopy = p_rMessage;
    CScriptSoundHandles& rHandles = GetScriptSoundHandles();
    CScriptSoundHandles::SEntry* pEntry = rHandles.Find(sCopy.m_anArgs[0]);
    if (pEntry != nullptr)
        sCopy.m_anArgs[0] = static_cast<int32_t>(pEntry->m_nValue);
    if (sCopy.m_nCode == 1751)
    {
        if (pEntry != nullptr)
            rHandles.Remove(p_rMessage.m_anArgs[0]);
        // The loop table is asked first, with the translated value. Only when it does not claim
        // the slot is the value treated as a voice handle and stopped below.
        if (g_pfnStopLoopSound != nullptr && g_pfnStopLoopSound(sCopy.m_anArgs[0], 0.0f))
            return;
    }
    // An argument 0 of -1, whether sent by the script or found in the table, drops the command.
    if (sCopy.m_anArgs[0] != -1)
        HandleSoundCommand(sCopy);
}

void StartScriptLoopSound(const SScriptMessage& p_rMessage)
{
    const int32_t* a = p_rMessage.m_anArgs;
    SSoundVoice* pVoice = PlayGameSound2DLooped(a[0], static_cast<float>(a[1]) / 100.0f, 0.0f, 1.0f, -1.0f);
    // Only a voice that plays is mapped: a null one would read as slot 0.
    if (a[2] >= 0 && pVoice != nullptr && g_pSoundManager != nullptr)
    {
        GetScriptSoundHandles().Add(a[2], g_pSoundManager->GetScriptHandle(pVoice));
        // The variable receives its own number, which is also the table handle. With a[2] = 7,
        // variable 7 holds 7, and a later 1751 with 7 finds this voice.
        ScriptCall::SetVariable(a[2], a[2]);
    }
}

bool RouteSoundMessage(const SScriptMessage& p_rMessage)
{
    const int32_t* a = p_rMessage.m_anArgs;
    switch (p_rMessage.m_nCode)
    {
    case 1110:
    {
        const ISoundOwner* pOwner = g_pfnFindSoundOwner != nullptr ? g_pfnFindSoundOwner(a[0]) : nullptr;
        PlayGameSound3D(a[1], pOwner, static_cast<float>(a[2]) / 100.0f, 1.0f, nullptr, 200.0f, 1.5f);
        return true;
    }
    case 1112:
        PlayGameSound2D(a[0], static_cast<float>(a[1]) / 100.0f, 0.0f, 1.0f);
        return true;
    case 1113:
        StartScriptLoopSound(p_rMessage);
        return true;
    case 1114:
        // Without a music manager the message is still reported as handled; the ambient event
        // codes below do the same.
        if (g_pMusicManager != nullptr)
            g_pMusicManager->SetTimer(a[0] != 0, static_cast<float>(a[1]));
        return true;
    case 1116:
        if (g_pMusicManager != nullptr)
            g_pMusicManager->SetMusicMode(a[0]);
        return true;
    case 1120:
        if (g_pAmbientEvents != nullptr)
            g_pAmbientEvents->AddEvent(a[0], static_cast<float>(a[1]) / 100.0f, static_cast<float>(a[2]) / 100.0f,
                                       static_cast<float>(a[3]) / 100.0f);
        return true;
    case 1123:
        if (g_pAmbientEvents != nullptr)
            g_pAmbientEvents->Clear();
        return true;
    default:
        break;
    }
    // The whole range is consumed: a code in it that HandleSoundCommand does not know is logged
    // there, yet the result here is still true.
    if (p_rMessage.m_nCode >= 1600 && p_rMessage.m_nCode <= 1800)
    {
        RouteScriptSoundMessage(p_rMessage);
        return true;
    }
    return false;
}
