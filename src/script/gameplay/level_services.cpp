/*
 * Keeps a level's small registries and countdowns: a nearest-clickable search, sound flags,
 * next-island lookups, door model flags, timed hints, fading bars and a sliding sum. The clickable
 * list, the door registry and the tutorial table publish themselves through a global pointer when
 * constructed, while the sound flags, the quest callback and the indicator pool are plain static
 * storage. Hints and indicators are advanced by their Update methods, which run down a timer,
 * derive the fade from it and draw. What they need to know of players and camera comes through
 * interfaces passed in with the call.
 */
#include "script/gameplay/level_services.h"

#include "platform/angles.h"
#include "platform/log.h"
#include "script/gameplay/gameplay_draw.h"
#include "script/platform_variant.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

// ---- Clickable list ---------------------------------------------------------

CClickableList* g_pClickableList = nullptr;

CClickableList::CClickableList() { g_pClickableList = this; }

CClickableList::~CClickableList()
{
    // Only the current holder clears the pointer; if a newer list has replaced this one, the newer
    // one stays reachable.
    if (g_pClickableList == this)
        g_pClickableList = nullptr;
}

// The list keeps the bare pointer and has no removal, so a registered instance must outlive later
// searches. Null may be added; the search passes over it.
void CClickableList::Add(IClickable* p_pInstance)
{
    if (m_nCount >= kCapacity)
    {
        LogPrint("Trop d'instances à cliquer");
        return;
    }
    m_apInstances[m_nCount++] = p_pInstance;
}

IClickable* CClickableList::FindNearest(float p_fX, float p_fY, float p_fMaxDistance) const
{
    IClickable* pBest = nullptr;
    // Distances are compared squared, which spares a square root per instance. Starting from the
    // limit itself makes an instance exactly at the maximum distance lose: with a limit of 10, a
    // squared distance of 100 is refused and 99 accepted.
    float fBest = p_fMaxDistance * p_fMaxDistance;
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        if (m_apInstances[i] == nullptr)
            continue;
        const float d = m_apInstances[i]->GetSquaredScreenDistance(p_fX, p_fY);
        if (d < fBest)
        {
            fBest = d;
            pBest = m_apInstances[i];
        }
    }
    return pBest;
}

// ---- Needed sounds ----------------------------------------------------------

namespace
{
uint8_t s_abNeededSounds[kNeededSoundCount];
int32_t s_nNeededSoundCount = 0;
} // namespace

void ResetNeededSounds()
{
    s_nNeededSoundCount = 0;
    // Fills with 1, not 0: after a reset each id that fits the table counts as needed.
    std::memset(s_abNeededSounds, 1, sizeof(s_abNeededSounds));
}

void NeedSound(int32_t p_nSoundId)
{
    // The mask drops the high half, so 0x10005 and 5 share flag 5. It also makes the index
    // non-negative, which is why only the upper bound is tested.
    const int32_t n = p_nSoundId & 0xFFFF;
    if (n < kNeededSoundCount)
        s_abNeededSounds[n] = 1;
}

bool IsSoundNeeded(int32_t p_nSoundId)
{
    const int32_t n = p_nSoundId & 0xFFFF;
    return n < kNeededSoundCount && s_abNeededSounds[n] != 0;
}

// ---- Island routes ----------------------------------------------------------

namespace
{
// While no callback is set, the quest state counts as 0 and the conditional routes stay closed.
PFN_QuestState s_pfnQuestState = nullptr;

// One hop: on the way from m_nFrom to m_nTo, go to m_nNext first. Longer journeys come from asking
// again at each stop: with the conditional rules closed, 2 to 15 gives 3, then 4, then 5, then 15.
struct SRouteRule
{
    int8_t m_nFrom;
    int8_t m_nTo;
    int8_t m_nNext;
    int8_t m_nQuest; // -1 unconditional
};

// Later rules override earlier ones for the same pair; a conditional rule
// follows its unconditional one.
const SRouteRule s_aRouteRules[] = {
    {2, 3, 3, -1},   {2, 4, 3, -1},   {2, 4, 4, 23},   {2, 5, 3, -1},   {2, 5, 5, 23},   {2, 15, 3, -1},
    {2, 15, 5, 23},  {2, 16, 3, -1},  {2, 16, 5, 23},  {2, 17, 3, -1},  {2, 17, 5, 23},  {3, 2, 2, -1},
    {3, 4, 4, -1},   {3, 5, 4, -1},   {3, 15, 4, -1},  {3, 16, 4, -1},  {3, 17, 4, -1},  {4, 2, 3, -1},
    {4, 2, 2, 23},   {4, 3, 3, -1},   {4, 5, 5, -1},   {4, 15, 5, -1},  {4, 16, 5, -1},  {4, 17, 5, -1},
    {5, 2, 4, -1},   {5, 2, 2, 23},   {5, 3, 4, -1},   {5, 3, 3, 23},   {5, 4, 4, -1},   {5, 15, 15, -1},
    {5, 16, 15, -1}, {5, 17, 15, -1}, {15, 2, 5, -1},  {15, 3, 5, -1},  {15, 4, 5, -1},  {15, 5, 5, -1},
    {15, 16, 16, -1}, {15, 17, 17, -1}, {16, 2, 15, -1}, {16, 3, 15, -1}, {16, 4, 15, -1}, {16, 5, 15, -1},
    {16, 15, 15, -1}, {16, 17, 17, -1}, {17, 2, 15, -1}, {17, 3, 15, -1}, {17, 4, 15, -1}, {17, 5, 15, -1},
    {17, 15, 15, -1}, {17, 16, 16, -1},
};
// Catches a rule lost or doubled when the table is edited; a deliberate change of its length has
// to change this number too.
static_assert(sizeof(s_aRouteRules) / sizeof(s_aRouteRules[0]) == 50, "fifty route rules");
} // namespace

void SetIslandRouteQuestState(PFN_QuestState p_pfnState) { s_pfnQuestState = p_pfnState; }

int32_t GetNextIsland(int32_t p_nFrom, int32_t p_nTo)
{
    // The untouched matrix: -1 in columns 0 to 3 of rows 0 to 17, 0 elsewhere
    // (and for numbers outside the 19 x 19 matrix, which no caller asks).
    if (p_nFrom < 0 || p_nFrom > 18 || p_nTo < 0 || p_nTo > 18)
        return 0;
    int32_t nCell = p_nFrom <= 17 && p_nTo <= 3 ? -1 : 0;
    // Asked once, before the loop, and always for quest 23. The rules' m_nQuest is tested only for
    // its sign, so a rule naming another quest would still follow quest 23.
    const int32_t nQuestState = s_pfnQuestState != nullptr ? s_pfnQuestState(23) : 0;
    for (const SRouteRule& rRule : s_aRouteRules)
    {
        if (rRule.m_nFrom != p_nFrom || rRule.m_nTo != p_nTo)
            continue;
        // No early exit, because the last matching rule must win. From 2 to 4 the first match
        // gives 3; with quest 23 at state 2 or higher the next one replaces it with 4.
        if (rRule.m_nQuest < 0 || nQuestState >= 2)
            nCell = rRule.m_nNext;
    }
    return nCell;
}

// ---- Door-mesh registry -----------------------------------------------------

CDoorMeshRegistry* g_pDoorMeshRegistry = nullptr;

// Moves the start past each separator it meets, then copies in lower case. A null path, or one
// ending in a slash, gives an empty string; a name too long for the buffer is cut but still
// terminated.
void ExtractLowerFileName(const char* p_szPath, char* p_szOut, size_t p_nOutSize)
{
    if (p_nOutSize == 0)
        return;
    const char* pName = p_szPath != nullptr ? p_szPath : "";
    for (const char* p = pName; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            pName = p + 1;
    size_t n = 0;
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 127 may be.
    for (; pName[n] != '\0' && n + 1 < p_nOutSize; ++n)
        p_szOut[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(pName[n])));
    p_szOut[n] = '\0';
}

namespace
{
// A file name is never longer than its path, so a buffer of path length plus terminator holds it
// uncut. The final resize drops the unused zeros, leaving size() equal to the name's length.
std::string LowerFileName(const char* p_szPath)
{
    const size_t nLength = p_szPath != nullptr ? std::strlen(p_szPath) : 0;
    std::string s(nLength + 1, '\0');
    ExtractLowerFileName(p_szPath, s.data(), s.size());
    s.resize(std::strlen(s.c_str()));
    return s;
}
} // namespace

CDoorMeshRegistry::CDoorMeshRegistry() { g_pDoorMeshRegistry = this; }

CDoorMeshRegistry::~CDoorMeshRegistry()
{
    if (g_pDoorMeshRegistry == this)
        g_pDoorMeshRegistry = nullptr;
    while (m_pHead != nullptr)
    {
        // The link is read before the entry is deleted, since it lives inside that entry.
        SEntry* pNext = m_pHead->m_pNext;
        delete[] m_pHead->m_pszFileName;
        delete m_pHead;
        m_pHead = pNext;
    }
}

// The first registration of a key wins; a repeat leaves name and flags alone. Different keys may
// share a file name. Key -1 must not be used, because FindByName returns it for "not found". The
// entry owns its own copy of the name, freed in the destructor.
void CDoorMeshRegistry::Register(int32_t p_nKey, const char* p_szModelPath)
{
    for (SEntry* p = m_pHead; p != nullptr; p = p->m_pNext)
        if (p->m_nKey == p_nKey)
            return;
    const std::string sName = LowerFileName(p_szModelPath);
    SEntry* pEntry = new SEntry;
    pEntry->m_nKey = p_nKey;
    pEntry->m_pszFileName = new char[sName.size() + 1];
    std::memcpy(pEntry->m_pszFileName, sName.c_str(), sName.size() + 1);
    pEntry->m_pNext = m_pHead;
    m_pHead = pEntry;
}

// Reads only bits 0 and 1, the two that PrepareDoors sets; another bit, or an unknown key, reads
// as false.
bool CDoorMeshRegistry::TestFlag(int32_t p_nKey, int32_t p_nBit) const
{
    if (p_nBit < 0 || p_nBit > 1)
        return false;
    for (const SEntry* p = m_pHead; p != nullptr; p = p->m_pNext)
        if (p->m_nKey == p_nKey)
            return (p->m_nFlags & (1u << p_nBit)) != 0;
    return false;
}

// Compares bare lower-case names, so the directory and the case of the given path do not matter.
// New entries go in at the head, so among keys sharing a name the latest registered is returned.
int32_t CDoorMeshRegistry::FindByName(const char* p_szPath) const
{
    const std::string sName = LowerFileName(p_szPath);
    for (const SEntry* p = m_pHead; p != nullptr; p = p->m_pNext)
        if (std::strcmp(p->m_pszFileName, sName.c_str()) == 0)
            return p->m_nKey;
    return -1;
}

// Changes one entry only, the one FindByName picks. An unknown name is ignored. Bits 0 to 7 are
// accepted because the flags are a single byte.
void CDoorMeshRegistry::SetFlagByName(const char* p_szPath, int32_t p_nBit, bool p_bValue)
{
    if (p_nBit < 0 || p_nBit > 7)
        return;
    const int32_t nKey = FindByName(p_szPath);
    if (nKey == -1)
        return;
    for (SEntry* p = m_pHead; p != nullptr; p = p->m_pNext)
        if (p->m_nKey == nKey)
        {
            if (p_bValue)
                p->m_nFlags = static_cast<uint8_t>(p->m_nFlags | (1u << p_nBit));
            else
                p->m_nFlags = static_cast<uint8_t>(p->m_nFlags & ~(1u << p_nBit));
            return;
        }
}

// Has to run after the door models are registered: a name not yet in the list is skipped silently,
// and an entry added later starts with no flags.
void CDoorMeshRegistry::PrepareDoors()
{
    SetFlagByName("Door.cmh", 0, true);
    SetFlagByName("FoldDoor.cmh", 1, true);
}

// ---- Tutorial hints ---------------------------------------------------------

CTutorialTable* g_pTutorialTable = nullptr;

// Scans for the lead character followed by one of the two tags and writes the other tag in its
// place. If the lead were '$' and the tags "L" and "R", "$L or $R" would become "$R or $L". A lead
// character without a known tag is copied as it is, and an empty lead text turns the exchange off.
void SwapButtonTags(char* p_szOut, size_t p_nOutSize, const char* p_szIn)
{
    if (p_nOutSize == 0)
        return;
    IGameplayDraw* pDraw = GetGameplayDraw();
    const char* szLead = pDraw->GetText(131102);
    const std::string sTagA = pDraw->GetText(131104);
    const std::string sTagB = pDraw->GetText(131106);
    const char cLead = szLead != nullptr ? szLead[0] : '\0';
    size_t nOut = 0;
    // Drops characters once only the terminator's byte is left, so long text is cut instead of
    // overrunning the buffer.
    auto Put = [&](char c) {
        if (nOut + 1 < p_nOutSize)
            p_szOut[nOut++] = c;
    };
    const char* p = p_szIn != nullptr ? p_szIn : "";
    while (*p != '\0')
    {
        if (cLead != '\0' && *p == cLead)
        {
            const char* pTag = p + 1;
            const std::string* pOther = nullptr;
            size_t nSkip = 0;
            if (!sTagA.empty() && std::strncmp(pTag, sTagA.c_str(), sTagA.size()) == 0)
            {
                pOther = &sTagB;
                nSkip = sTagA.size();
            }
            else if (!sTagB.empty() && std::strncmp(pTag, sTagB.c_str(), sTagB.size()) == 0)
            {
                pOther = &sTagA;
                nSkip = sTagB.size();
            }
            if (pOther != nullptr)
            {
                Put(cLead);
                for (char c : *pOther)
                    Put(c);
                // Continues behind the original tag, so the replacement just written is not
                // scanned and swapped back.
                p = pTag + nSkip;
                continue;
            }
        }
        Put(*p++);
    }
    p_szOut[nOut] = '\0';
}

CTutorialTable::CTutorialTable() { g_pTutorialTable = this; }

CTutorialTable::~CTutorialTable()
{
    if (g_pTutorialTable == this)
        g_pTutorialTable = nullptr;
}

void CTutorialTable::Add(int32_t p_nQuest, int32_t p_nTextId, float p_fDelay, int32_t p_nExtra, int32_t p_nKind)
{
    if (m_nCount >= kCapacity)
    {
        ErrorBox("trop de tutos : max = %d", kCapacity);
        return;
    }
    STutorialEntry& rEntry = m_aEntries[m_nCount++];
    rEntry.m_nQuest = p_nQuest;
    rEntry.m_nTextId = p_nTextId;
    rEntry.m_fDelay = p_fDelay;
    rEntry.m_nExtra = p_nExtra;
    rEntry.m_nKind = p_nKind;
}

// Tells whether an entry's condition is met now; kinds outside 1 to 5 have none. Kinds 4 and 5
// look for a local player without or with keyboard and mouse. They also have a side effect: if the
// first such player has input index 1, the hint moves to the right side.
bool CTutorialTable::Holds(const STutorialEntry& p_rEntry, ITutorialHost& p_rHost)
{
    switch (p_rEntry.m_nKind)
    {
    case 1:
        return p_rHost.GetViewMode() == 0;
    case 2:
        return p_rHost.GetViewMode() == 1;
    case 3:
        return p_rHost.IsTwoLocalPlayers();
    case 4:
    case 5:
    {
        const bool bKeyboard = p_rEntry.m_nKind == 5;
        for (int32_t i = 0; i < p_rHost.GetPlayerCount(); ++i)
            if (p_rHost.IsPlayerLocallyOwned(i) && p_rHost.PlayerUsesKeyboardMouse(i) == bKeyboard)
            {
                if (p_rHost.GetPlayerInputIndex(i) == 1)
                    m_bRightSide = 1;
                return true;
            }
        return false;
    }
    default:
        return true;
    }
}

// Searches in a circle from the entry after the current one and reaches the current one last, so a
// quest's only hint comes round again. With 3 entries and current 2 the search starts at 0, as it
// does with current -1. If nothing fits, the state becomes 0 and no further search runs until the
// quest changes.
void CTutorialTable::FindNext(ITutorialHost& p_rHost)
{
    const int32_t n = m_nCount;
    if (n > 0)
    {
        const int32_t nStart = ((m_nCurrent + 1) % n + n) % n;
        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t c = (nStart + k) % n;
            if (m_aEntries[c].m_nQuest == m_nQuest && Holds(m_aEntries[c], p_rHost))
            {
                m_nCurrent = c;
                m_nState = 1;
                m_fShowTime = m_fTimer = 5.0f;
                return;
            }
        }
    }
    m_nState = 0;
}

// Runs three states: 0 idle, 1 showing a hint, 2 waiting. A finished hint leads to a wait of its
// own m_fDelay, then to the next search. A changed quest drops the current hint and waits 2
// seconds before searching from the first entry. While tutorials are off or the frame mode is 0,
// the timers stand still.
void CTutorialTable::Update(ITutorialHost& p_rHost)
{
    if (p_rHost.GetFrameMode() == 0 || !p_rHost.ShowTutorials())
        return;
    const int32_t q = p_rHost.GetForcedQuest();
    // Cleared on each update because Holds only ever sets it; otherwise one hint on the right
    // would keep later ones there.
    m_bRightSide = 0;
    const float fStep = p_rHost.GetGameFrameTime();
    if (m_nState == 1)
    {
        if (q != m_nQuest)
        {
            m_nQuest = q;
            m_nCurrent = -1;
            m_nState = 2;
            m_fTimer = 2.0f;
            return;
        }
        const bool bHolds = m_nCurrent >= 0 && m_nCurrent < m_nCount && Holds(m_aEntries[m_nCurrent], p_rHost);
        // When the condition fails, drawing stops at once and at most half a second remains.
        // Capping at 0.5 puts the timer in the fade-out range, so if the condition returns in that
        // time the hint resumes fading out.
        if (bHolds)
            DrawHint(p_rHost);
        else if (m_fTimer > 0.5f)
            m_fTimer = 0.5f;
        m_fTimer -= fStep;
        if (m_fTimer <= 0.0f)
        {
            m_nState = 2;
            m_fTimer = m_nCurrent >= 0 && m_nCurrent < m_nCount ? m_aEntries[m_nCurrent].m_fDelay : 0.0f;
        }
        return;
    }
    if (m_nState == 2)
    {
        m_fTimer -= fStep;
        if (m_fTimer <= 0.0f)
            FindNext(p_rHost);
    }
    // Tested after the search, which still used the old quest. If that search found a hint, the
    // state is 1 and this is skipped; the next update then sees the changed quest and drops the
    // hint before drawing it.
    if ((m_nState == 0 || m_nState == 2) && q != m_nQuest)
    {
        m_nQuest = q;
        m_nCurrent = -1;
        m_nState = 2;
        m_fTimer = 2.0f;
    }
}

namespace
{
// Platform variant 0 has its own texts for 24 consecutive ids, kept in the same order: 134885
// becomes 142878.
int32_t RemapHintText(int32_t p_nTextId)
{
    if (GetPlatformVariant() != 0)
        return p_nTextId;
    if (p_nTextId >= 134880 && p_nTextId <= 134903)
        return p_nTextId - 134880 + 142873;
    return p_nTextId;
}
} // namespace

void CTutorialTable::DrawHint(ITutorialHost& p_rHost)
{
    constexpr int32_t kLayer = 9;
    IGameplayDraw* pDraw = GetGameplayDraw();
    const STutorialEntry& rEntry = m_aEntries[m_nCurrent];
    const char* szText = pDraw->GetText(RemapHintText(rEntry.m_nTextId));
    char szBuffer[1024];
    if (p_rHost.AreButtonsSwapped())
        SwapButtonTags(szBuffer, sizeof(szBuffer), szText);
    else
    {
        std::strncpy(szBuffer, szText != nullptr ? szText : "", sizeof(szBuffer) - 1);
        // std::strncpy writes no terminator when the text fills the space, so it is set here.
        szBuffer[sizeof(szBuffer) - 1] = '\0';
    }
    const float t = m_fTimer;
    const float S = m_fShowTime;
    float f = 1.0f;
    // Half a second of fade at each end, from the time left. With a show time of 5, 4.75 left
    // gives 0.5, anything from 4.5 down to 0.5 gives 1, and 0.25 left gives 0.5 again.
    if (t < 0.5f)
        f = 2.0f * t;
    else if (t > S - 0.5f)
        f = 2.0f * (S - t);
    if (f < 0.0f)
        f = 0.0f;
    if (f > 1.0f)
        f = 1.0f;
    const uint32_t A = static_cast<uint32_t>(f * 255.0f);
    float w = 0.0f;
    float h = 0.0f;
    pDraw->MeasureText(szBuffer, 20.0f, &w, &h);
    float x0 = 0.0f;
    int32_t nAlign = 4;
    if (rEntry.m_nKind == 3 || m_bRightSide != 0)
    {
        // Grows leftward with the text so that the right margin stays the same: a width of 300
        // gives 1280 - 350 - 40 - 35 = 855.
        x0 = 1280.0f - (w + 50.0f) - 40.0f - 35.0f;
        nAlign = 5;
    }
    static const float s_afPanel[4] = {0.03125f, 0.03125f, 0.09375f, 0.09375f};
    const float fRegionWidth = s_afPanel[2] - s_afPanel[0];
    // The panel follows the same fade but stops at 65 percent: its alpha peaks at 165 where the
    // text reaches 255.
    const uint32_t nPanelAlpha = static_cast<uint32_t>(f * 0.65f * 255.0f);
    pDraw->DrawSpriteWide(65536, s_afPanel, x0 + 20.0f, 493.0f, w / fRegionWidth + 50.0f, h + 18.0f,
                          nPanelAlpha << 24, kLayer);
    static const float s_afIcon[4] = {0.015625f, 0.015625f, 0.984375f, 0.984375f};
    pDraw->DrawSpriteWide(66179, s_afIcon, x0 + 20.0f, 495.0f, 1.0f, 1.0f, (A << 24) | 0x7D7D00u, kLayer);
    pDraw->DrawText(szBuffer, x0 + 70.0f, 500.0f, 20.0f, (A << 24) | 0x7F7F7Fu, nAlign, kLayer);
}

// ---- Floating indicators ----------------------------------------------------

SFloatingIndicator g_FloatingIndicators[kFloatingIndicatorCount];

// The caller must hand the record back with SetFree(true) or let Update run its time out; until
// then it stays taken.
SFloatingIndicator* AcquireFloatingIndicator()
{
    for (SFloatingIndicator& rIndicator : g_FloatingIndicators)
        if (rIndicator.m_bFree != 0)
        {
            rIndicator.SetFree(false);
            return &rIndicator;
        }
    return nullptr;
}

// The old m_bFree is examined before it is overwritten: only a record going from free to taken
// asks for a new style. Freeing also forgets the target, so no pointer to a vanished instance is
// kept.
void SFloatingIndicator::SetFree(bool p_bFree)
{
    if (p_bFree)
        m_pTarget = nullptr;
    else if (m_bFree != 0)
        m_bStylePending = 1;
    m_bFree = p_bFree ? 1 : 0;
    m_bFollowing = 0;
}

// The style value and both flags are taken only on the first call after acquiring; later calls
// refresh target, height, fill and time but keep the look. The target is held by pointer, so the
// position must stay valid until the record is freed or given another target.
void SFloatingIndicator::Set(const SVector3* p_pTarget, float p_fHeight, float p_fFill, float p_fDuration,
                             int32_t p_nStyleValue, bool p_bFlagA, bool p_bFlagB, IIndicatorDraw& p_rDraw)
{
    if (m_bStylePending != 0)
    {
        m_nStyleValue = p_nStyleValue;
        m_bFixed = p_bFlagA ? 1 : 0;
        m_bScreen = p_bFlagB ? 1 : 0;
        m_fPulse = 1.0f;
        m_bStylePending = 0;
    }
    m_pTarget = p_pTarget;
    m_fHeight = p_fHeight;
    m_bFollowing = p_pTarget != nullptr ? 1 : 0;
    if (m_bFollowing != 0)
        PlacePoint(p_rDraw);
    m_fTime = m_fDuration = p_fDuration;
    m_fFill = p_fFill;
}

// Raises the target's position by the height, then pushes it 500 further from the camera along the
// line of sight, so it keeps its place on screen. With the camera at the origin, (0, 0, 1000)
// becomes (0, 0, 1500). If the two coincide, the direction stays zero and the point is not moved.
void SFloatingIndicator::PlacePoint(IIndicatorDraw& p_rDraw)
{
    if (m_pTarget == nullptr)
        return;
    const SVector3 P = {m_pTarget->x, m_pTarget->y + m_fHeight, m_pTarget->z};
    SVector3 C = {0.0f, 0.0f, 0.0f};
    SVector3 Right = {1.0f, 0.0f, 0.0f};
    p_rDraw.GetCamera(&C, &Right);
    SVector3 D = {P.x - C.x, P.y - C.y, P.z - C.z};
    const float fLength = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    if (fLength > 0.0f)
        D = {D.x / fLength, D.y / fLength, D.z / fLength};
    m_vPoint = {P.x + 500.0f * D.x, P.y + 500.0f * D.y, P.z + 500.0f * D.z};
    // Only the horizontal part of the camera's right axis is used, so the bar turns with the view
    // but does not tilt with it.
    SVector3 H = {Right.x, 0.0f, Right.z};
    const float fH = std::sqrt(H.x * H.x + H.z * H.z);
    if (fH > 0.0f)
        H = {H.x / fH, 0.0f, H.z / fH};
    m_fHeading = HeadingFromDirection(H) - ANGLE_HALF_PI;
}

// The followed point is placed anew because target and camera may both have moved. When the time
// runs out the record is freed without a last draw. m_bFree is not tested here, so leaving out
// free records is up to the caller.
void SFloatingIndicator::Update(float p_fDt, IIndicatorDraw& p_rDraw)
{
    m_fTime -= p_fDt;
    m_fPulse -= 2.0f * p_fDt;
    if (m_bFollowing != 0)
        PlacePoint(p_rDraw);
    if (m_fTime <= 0.0f)
        SetFree(true);
    else
        Draw(p_rDraw);
}

void SFloatingIndicator::Draw(IIndicatorDraw& p_rDraw)
{
    if (p_rDraw.IsHudHidden())
        return;
    // The share of time left becomes the alpha, so a bar fades evenly over its whole life: 1
    // second left of 4 gives 64. A duration of 0 gives 0 and avoids the division.
    float fRatio = m_fDuration > 0.0f ? m_fTime / m_fDuration : 0.0f;
    if (fRatio < 0.0f)
        fRatio = 0.0f;
    if (fRatio > 1.0f)
        fRatio = 1.0f;
    const uint32_t nColour = (static_cast<uint32_t>(std::lround(fRatio * 255.0f)) << 24) | 0x808080u;
    static const float s_afRegion[4] = {0.00390625f, 0.015625f, 0.99609375f, 0.984375f};
    if (m_bFixed != 0 && m_bScreen != 0)
    {
        // Shortens the texture region and the drawn width by the same factor, so a part-filled bar
        // is cut off, not squeezed. A fill of 0.5 moves the right edge of the region to 0.5 and
        // the width factor from 2 to 1.
        float afFill[4] = {s_afRegion[0], s_afRegion[1], s_afRegion[0] + (s_afRegion[2] - s_afRegion[0]) * m_fFill,
                           s_afRegion[3]};
        IGameplayDraw* pDraw = GetGameplayDraw();
        pDraw->DrawSpriteWide(65793, s_afRegion, 370.0f, 626.0f, 2.0f, 1.0f, nColour, 8);
        pDraw->DrawSpriteWide(65794, afFill, 370.0f, 626.0f, 2.0f * m_fFill, 1.0f, nColour, 8);
        return;
    }
    const float m = m_fScale * 1.3f;
    SVector3 C = {0.0f, 0.0f, 0.0f};
    SVector3 Right = {1.0f, 0.0f, 0.0f};
    p_rDraw.GetCamera(&C, &Right);
    // Half a bar's width from the point along the camera's right axis, 111.8 at the default scale
    // of 172. Frame and fill share this anchor, so the fill grows from the frame's own edge.
    const SVector3 Anchor = {m_vPoint.x + m / 2.0f * Right.x, m_vPoint.y + m / 2.0f * Right.y,
                             m_vPoint.z + m / 2.0f * Right.z};
    p_rDraw.DrawWorldBar(65793, Anchor, -m, -m / 4.0f, m_fHeading, 1.0f, nColour);
    p_rDraw.DrawWorldBar(65794, Anchor, -m_fFill * m, -m / 4.0f, m_fHeading, m_fFill, nColour);
}

// ---- Rate meter -------------------------------------------------------------

SRateMeter::~SRateMeter() { delete[] m_pBuckets; }

// Frees earlier buckets, so it may be called again, and takes at least one. The buckets must exist
// before Reset is called: Reset calls Init when there are none, and the two would otherwise call
// each other without end.
void SRateMeter::Init(int32_t p_nBuckets, const char* /*p_szName*/)
{
    delete[] m_pBuckets;
    m_nBuckets = p_nBuckets > 0 ? p_nBuckets : 1;
    m_pBuckets = new int32_t[m_nBuckets]();
    Reset(0.0f, 0.0f);
}

// Empties the buckets and picks the one for the given time. With 10 buckets over a window of 5 the
// rate is 2 per second, so time 7.6 is slot 15 and lands in bucket 5. A negative or non-finite
// slot falls back to bucket 0.
void SRateMeter::Reset(float p_fWindow, float p_fTime)
{
    if (m_pBuckets == nullptr)
        Init(1, nullptr);
    for (int32_t i = 0; i < m_nBuckets; ++i)
        m_pBuckets[i] = 0;
    m_fWindow = p_fWindow;
    // A window of 0 (before the first real reset) counts nothing by buckets.
    m_fRate = p_fWindow > 0.0f ? static_cast<float>(m_nBuckets) / p_fWindow : 0.0f;
    m_fLastTime = p_fTime;
    m_nSum = 0;
    const double fSlot = static_cast<double>(m_fRate) * p_fTime;
    m_nIndex = std::isfinite(fSlot) && fSlot >= 0.0 ? static_cast<int32_t>(static_cast<int64_t>(fSlot) % m_nBuckets) : 0;
}

// Adds to the current time's bucket and returns the sum over the window, not a value per second. A
// meter never initialised gets one bucket and a window of 0; then each call whose time has not
// gone back starts afresh and returns just its own value.
int32_t SRateMeter::Add(int32_t p_nValue, float p_fTime)
{
    if (m_pBuckets == nullptr)
        Init(1, nullptr);
    // After a gap of a whole window nothing old still counts, so everything is cleared at once.
    if (m_fWindow <= p_fTime - m_fLastTime)
    {
        Reset(m_fWindow, p_fTime);
        m_pBuckets[m_nIndex] = p_nValue;
        m_nSum = p_nValue;
        return p_nValue;
    }
    const double fSlot = static_cast<double>(m_fRate) * p_fTime;
    const int32_t e = std::isfinite(fSlot) && fSlot >= 0.0 ? static_cast<int32_t>(static_cast<int64_t>(fSlot) % m_nBuckets) : m_nIndex;
    // Steps to the new bucket, taking each one passed out of the sum before reuse. With 10 buckets
    // over 5 seconds, going from time 7.6 to 8.7 moves from bucket 5 to 7 and empties 6 and 7.
    // m_nSum must stay equal to the total of the buckets.
    for (int32_t k = 0; k < m_nBuckets && m_nIndex != e; ++k)
    {
        m_nIndex = (m_nIndex + 1) % m_nBuckets;
        m_nSum -= m_pBuckets[m_nIndex];
        m_pBuckets[m_nIndex] = 0;
    }
    m_pBuckets[m_nIndex] += p_nValue;
    m_nSum += p_nValue;
    m_fLastTime = p_fTime;
    return m_nSum;
}
