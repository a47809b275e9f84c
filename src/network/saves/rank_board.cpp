/*
 * Runs requests against Steam leaderboards and turns the death boards into tombs. A request marks
 * its board busy, a Steam callback stores the result, and after a download Poll reports the rows
 * once they are named or the wait is over. The manager owns the boards and remembers one current
 * board, whose state its GetState and Update return. CTombBoard drives the manager through
 * friends' deaths and then the global page, and holds back a new death or level until it is idle.
 * FindAll has to find the boards before requests can succeed, and both Update methods must keep
 * being called.
 */
#include "network/saves/rank_board.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "network/saves/save_log.h"

namespace Saves
{
// Steam looks the boards up by these exact strings, and a board's place here is its index
// everywhere else. The death boards must stay together, because CTombBoard adds an offset to the
// first of them.
const char* const g_aszRankBoardNames[kRankBoardCount] = {
    "Solo - Challenge 1", "Solo - Challenge 2", "Solo - Challenge 3", "Solo - Challenge 4", "Solo - Challenge 5",
    "Solo - Challenge 6", "Solo - Challenge 7", "Solo - Challenge 8", "Solo - Total Rank", "Deaths - Island 01",
    "Deaths - Island 02", "Deaths - Island 03", "Deaths - Island 05"};

namespace
{
CRankBoardManagerSteam* g_pRankBoardManager = nullptr;

// Widens byte by byte, without decoding, and cuts at kRankNameSize - 1 characters. The unsigned
// step keeps byte 0xE9 at 0x00E9 where char is signed. A null name gives an empty one, which Poll
// takes as not yet named.
void CopyName(char16_t* p_szOut, const char* p_szName)
{
    int i = 0;
    for (; p_szName != nullptr && p_szName[i] != '\0' && i < kRankNameSize - 1; ++i)
        p_szOut[i] = static_cast<char16_t>(static_cast<unsigned char>(p_szName[i]));
    p_szOut[i] = 0;
}

const char* NameOf(Online::COnlineService* p_pFriends, uint64_t p_nUser)
{
    if (p_pFriends == nullptr)
        return "";
    if (p_nUser == p_pFriends->GetLocalUserId())
        return p_pFriends->GetLocalPersonaName();
    return p_pFriends->GetPersonaName(p_nUser);
}
} // namespace

// --- One board ---------------------------------------------------------------------

CRankBoardSteam::CRankBoardSteam(int p_nIndex, const char* p_szName, int p_nPageSize)
    : m_nPageSize(p_nPageSize), m_aEntries(static_cast<size_t>(p_nPageSize)), m_nIndex(p_nIndex), m_szName(p_szName),
      m_PersonaCallback(this, &CRankBoardSteam::OnPersonaChange)
{
    std::memset(static_cast<void*>(m_aEntries.data()), 0, m_aEntries.size() * sizeof(SRankEntry));
}

// A steady clock, so changing the system time cannot shorten or stretch the wait for names. Only
// differences between two readings mean anything.
double CRankBoardSteam::Now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CRankBoardSteam::Find()
{
    Online::COnlineStats* pStats = SteamUserStats();
    if (pStats == nullptr)
    {
        m_nState = e_RankReady; // no handle: every request fails
        return;
    }
    m_FindResult.Set(pStats->FindLeaderboard(m_szName), this, &CRankBoardSteam::OnFind);
    m_nState = e_RankBusy;
}

void CRankBoardSteam::OnFind(LeaderboardFindResult_t* p_pResult, bool p_bIOFailure)
{
    Online::COnlineStats* pStats = SteamUserStats();
    if (p_bIOFailure || p_pResult->m_bFound == 0 || pStats == nullptr)
    {
        m_nState = e_RankIdle;
        return;
    }
    m_nHandle = p_pResult->m_nBoard;
    m_nTotal = pStats->GetLeaderboardEntryCount(m_nHandle);
    m_nState = e_RankReady;
}

// Common gate of the downloads and the upload: without a handle (~0) the board goes straight to
// failed. Clearing the row count and flag keeps Poll and OnPersonaChange from working on rows of
// the previous request.
bool CRankBoardSteam::StartRequest()
{
    if (m_nHandle == ~0ull || SteamUserStats() == nullptr)
    {
        m_nState = e_RankFailed;
        return false;
    }
    m_nState = e_RankBusy;
    m_nRowsReceived = 0;
    m_bRowsReceived = false;
    return true;
}

void CRankBoardSteam::DownloadUser()
{
    if (!StartRequest())
        return;
    m_nFirstRow = 0;
    // The total becomes the number of rows downloaded, here 1 or 0, which tells whether the player
    // has an entry.
    m_bCountFromDownload = true;
    Online::COnlineService* pUser = SteamUser();
    const uint64_t nSelf = pUser != nullptr ? pUser->GetLocalUserId() : 0;
    m_DownloadResult.Set(SteamUserStats()->DownloadEntriesForUsers(m_nHandle, &nSelf, 1), this,
                         &CRankBoardSteam::OnDownloaded);
}

void CRankBoardSteam::DownloadGlobal(int p_nFirstRank)
{
    if (!StartRequest())
        return;
    m_nFirstRow = 0;
    m_bCountFromDownload = false;
    // The range spans one rank more than a page, 1 to 1 + m_nPageSize for the first; OnDownloaded
    // stops at the page size.
    m_DownloadResult.Set(SteamUserStats()->DownloadEntries(m_nHandle, Online::e_EntriesGlobal, p_nFirstRank,
                                                           p_nFirstRank + m_nPageSize),
                         this, &CRankBoardSteam::OnDownloaded);
}

void CRankBoardSteam::DownloadFriends(int p_nFirstRow)
{
    if (!StartRequest())
        return;
    // Rows count from 1 for the caller and from 0 in the download, so row 11 starts at index 10.
    // Steam ignores the range for friends and returns them all, which is why the paging happens in
    // OnDownloaded.
    m_nFirstRow = p_nFirstRow - 1;
    m_bCountFromDownload = true;
    m_DownloadResult.Set(SteamUserStats()->DownloadEntries(m_nHandle, Online::e_EntriesFriends, 0, 0), this,
                         &CRankBoardSteam::OnDownloaded);
}

void CRankBoardSteam::Upload(const SRankScore& p_Score, int p_nForce)
{
    if (!StartRequest())
        return;
    // The high half goes first; OnDownloaded joins the halves in the same order.
    m_anDetails[0] = static_cast<int32_t>(p_Score.m_nDetail >> 32);
    m_anDetails[1] = static_cast<int32_t>(p_Score.m_nDetail & 0xFFFFFFFFu);
    const int32_t nMethod = p_nForce == 1 ? Online::e_UploadForceUpdate : Online::e_UploadKeepBest;
    m_UploadResult.Set(SteamUserStats()->UploadScore(m_nHandle, nMethod, p_Score.m_nScore, m_anDetails, 2), this,
                       &CRankBoardSteam::OnUploaded);
}

void CRankBoardSteam::OnDownloaded(LeaderboardScoresDownloaded_t* p_pResult, bool p_bIOFailure)
{
    Online::COnlineStats* pStats = SteamUserStats();
    if (p_bIOFailure || pStats == nullptr)
    {
        m_nState = e_RankFailed;
        return;
    }
    std::memset(static_cast<void*>(m_aEntries.data()), 0, m_aEntries.size() * sizeof(SRankEntry));
    Online::COnlineService* pFriends = SteamFriends();
    // A row that cannot be read is skipped without leaving a gap, since m_nRowsReceived moves only
    // for stored rows. A first row past the end stores none, and Poll then reports an empty page.
    for (int i = std::max(0, m_nFirstRow); i < p_pResult->m_nEntryCount && m_nRowsReceived < m_nPageSize; ++i)
    {
        Online::SLeaderboardEntry sRow;
        int32_t anDetails[2] = {};
        if (!pStats->GetDownloadedEntry(p_pResult->m_nEntries, i, &sRow, anDetails, 2))
            continue;
        SRankEntry& rEntry = m_aEntries[static_cast<size_t>(m_nRowsReceived)];
        rEntry.m_nScore = sRow.m_nScore;
        // The casts to unsigned matter: a low half of -1 would otherwise extend its sign and fill
        // the high half with ones.
        rEntry.m_nDetail = static_cast<uint64_t>(static_cast<uint32_t>(anDetails[0])) << 32 |
                           static_cast<uint32_t>(anDetails[1]);
        rEntry.m_nUser = sRow.m_nUser;
        rEntry.m_nRank = rEntry.m_nRankAgain = sRow.m_nGlobalRank;
        rEntry.m_nBoard = m_nIndex;
        // A true result means Steam is still fetching the user, so the name stays empty until
        // OnPersonaChange fills it in. Otherwise the name is already known and no callback need
        // come.
        if (pFriends == nullptr || !pFriends->RequestUserInformation(sRow.m_nUser, true))
            CopyName(rEntry.m_szName, NameOf(pFriends, sRow.m_nUser));
        ++m_nRowsReceived;
    }
    // The handle is no longer valid after this, so the rows must have been copied by now. The
    // state stays busy until Poll has checked the names.
    pStats->ReleaseEntries(p_pResult->m_nEntries);
    m_bRowsReceived = true;
    m_fReceivedAt = Now();
    m_nTotal = m_bCountFromDownload ? p_pResult->m_nEntryCount : pStats->GetLeaderboardEntryCount(m_nHandle);
}

void CRankBoardSteam::OnPersonaChange(PersonaStateChange_t* p_pChange)
{
    if ((p_pChange->m_nChangeFlags & Online::e_PersonaChangeName) == 0)
        return;
    for (int i = 0; i < m_nRowsReceived; ++i)
        if (m_aEntries[static_cast<size_t>(i)].m_nUser == p_pChange->m_nUser)
            CopyName(m_aEntries[static_cast<size_t>(i)].m_szName, NameOf(SteamFriends(), p_pChange->m_nUser));
}

void CRankBoardSteam::OnUploaded(LeaderboardScoreUploaded_t* p_pResult, bool p_bIOFailure)
{
    Online::COnlineStats* pStats = SteamUserStats();
    // An upload that Steam accepts without changing the stored score ends as failed too, as when a
    // kept best score beats the new one.
    if (!p_bIOFailure && p_pResult->m_bSuccess != 0 && p_pResult->m_bScoreChanged != 0 && pStats != nullptr)
    {
        m_nTotal = pStats->GetLeaderboardEntryCount(m_nHandle);
        m_nState = e_RankUploaded;
    }
    else
        m_nState = e_RankFailed;
}

// Finishes a download once: when the rows are reported the flag drops, and later calls just return
// the state.
int CRankBoardSteam::Poll()
{
    if (!m_bRowsReceived)
        return m_nState;
    bool bAllNamed = true;
    for (int i = 0; i < m_nRowsReceived; ++i)
        bAllNamed = bAllNamed && m_aEntries[static_cast<size_t>(i)].m_szName[0] != 0;
    if (!bAllNamed && Now() - m_fReceivedAt >= kNameWaitSeconds)
    {
        // A name that never comes must not hold the board: the unnamed rows go.
        int nKept = 0;
        // Packs the named rows to the front in order: A, unnamed, C becomes A, C with a count of
        // 2. Old data stays behind them, so readers must stop at the received count.
        for (int i = 0; i < m_nRowsReceived; ++i)
            if (m_aEntries[static_cast<size_t>(i)].m_szName[0] != 0)
                m_aEntries[static_cast<size_t>(nKept++)] = m_aEntries[static_cast<size_t>(i)];
        m_nRowsReceived = nKept;
        bAllNamed = true;
    }
    if (bAllNamed)
    {
        m_nState = e_RankEntries;
        m_bRowsReceived = false;
    }
    return m_nState;
}

// --- Manager -----------------------------------------------------------------------

CRankBoardManagerSteam::CRankBoardManagerSteam(const char* const* p_aszNames, int p_nCount, int p_nPageSize)
{
    // The constructor registers the object itself, which is why CreateRankBoardManager can drop
    // the result of new.
    g_pRankBoardManager = this;
    for (int i = 0; i < p_nCount; ++i)
        m_apBoards.push_back(new CRankBoardSteam(i, p_aszNames[i], p_nPageSize));
}

CRankBoardManagerSteam::~CRankBoardManagerSteam()
{
    for (CRankBoardSteam* pBoard : m_apBoards)
        delete pBoard;
    if (g_pRankBoardManager == this)
        g_pRankBoardManager = nullptr;
}

CRankBoardSteam* CRankBoardManagerSteam::GetBoard(int p_nBoard)
{
    return p_nBoard >= 0 && p_nBoard < static_cast<int>(m_apBoards.size()) ? m_apBoards[static_cast<size_t>(p_nBoard)]
                                                                          : nullptr;
}

// Requests go through here, so they also change the current board. A bad index leaves the current
// board alone and the request is dropped.
bool CRankBoardManagerSteam::Select(int p_nBoard)
{
    if (GetBoard(p_nBoard) == nullptr)
        return false;
    m_nCurrent = p_nBoard;
    return true;
}

void CRankBoardManagerSteam::ResetState()
{
    if (CRankBoardSteam* pBoard = GetBoard(m_nCurrent))
        pBoard->ResetState();
}

int CRankBoardManagerSteam::GetState()
{
    CRankBoardSteam* pBoard = GetBoard(m_nCurrent);
    return pBoard != nullptr ? pBoard->GetState() : e_RankIdle;
}

int CRankBoardManagerSteam::Update(float)
{
    // Polls every board, not just the current one, because the wait for names ends only inside
    // Poll.
    for (CRankBoardSteam* pBoard : m_apBoards)
        pBoard->Poll();
    return GetState();
}

const SRankEntry* CRankBoardManagerSteam::GetEntries(int p_nBoard)
{
    CRankBoardSteam* pBoard = GetBoard(p_nBoard);
    return pBoard != nullptr ? pBoard->GetEntries() : nullptr;
}

int CRankBoardManagerSteam::GetTotal(int p_nBoard)
{
    CRankBoardSteam* pBoard = GetBoard(p_nBoard);
    return pBoard != nullptr ? pBoard->GetTotal() : 0;
}

void CRankBoardManagerSteam::DownloadUser(int p_nBoard)
{
    if (Select(p_nBoard))
        m_apBoards[static_cast<size_t>(p_nBoard)]->DownloadUser();
}

void CRankBoardManagerSteam::DownloadGlobal(int p_nBoard, int p_nFirstRank)
{
    if (Select(p_nBoard))
        m_apBoards[static_cast<size_t>(p_nBoard)]->DownloadGlobal(p_nFirstRank);
}

void CRankBoardManagerSteam::DownloadFriends(int p_nBoard, int p_nFirstRow)
{
    if (Select(p_nBoard))
        m_apBoards[static_cast<size_t>(p_nBoard)]->DownloadFriends(p_nFirstRow);
}

void CRankBoardManagerSteam::Upload(const SRankScore& p_Score, int p_nBoard, int p_nForce)
{
    if (Select(p_nBoard))
        m_apBoards[static_cast<size_t>(p_nBoard)]->Upload(p_Score, p_nForce);
}

void CRankBoardManagerSteam::FindAll()
{
    for (CRankBoardSteam* pBoard : m_apBoards)
        pBoard->Find();
}

CRankBoardManagerSteam* GetRankBoardManager()
{
    return g_pRankBoardManager;
}

CRankBoardManagerSteam* CreateRankBoardManager()
{
    if (g_pRankBoardManager == nullptr)
        new CRankBoardManagerSteam(g_aszRankBoardNames, kRankBoardCount, kRankPageSize);
    return g_pRankBoardManager;
}

// --- Death positions ---------------------------------------------------------------

uint64_t PackDeathPosition(float p_fX, float p_fY, float p_fZ)
{
    // Fractions are cut towards zero. Bits 0-23 hold x, 24-39 y and 40-63 z, so x and z must lie
    // within -8388608 to 8388607 and y within -32768 to 32767, or they wrap. For (-5, 300, 7) the
    // low half is 0x2CFFFFFB and the high half 0x00000701.
    const uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(p_fX));
    const uint32_t y = static_cast<uint32_t>(static_cast<int32_t>(p_fY));
    const uint32_t z = static_cast<uint32_t>(static_cast<int32_t>(p_fZ));
    const uint32_t nLow = (x & 0xFFFFFFu) | (y & 0xFFu) << 24;
    const uint32_t nHigh = z << 8 | ((y >> 8) & 0xFFu);
    return static_cast<uint64_t>(nHigh) << 32 | nLow;
}

void UnpackDeathPosition(uint64_t p_nDetail, float& p_rX, float& p_rY, float& p_rZ)
{
    const uint32_t nLow = static_cast<uint32_t>(p_nDetail);
    const uint32_t nHigh = static_cast<uint32_t>(p_nDetail >> 32);
    // Restores the sign of a 24-bit value: 0xFFFFFB is 16777211, and taking away 16777216 gives
    // -5.
    int32_t x = static_cast<int32_t>(nLow & 0xFFFFFFu);
    if ((x & 0x800000) != 0)
        x -= 0x1000000;
    const int16_t y = static_cast<int16_t>(static_cast<uint16_t>((nHigh & 0xFFu) << 8 | nLow >> 24));
    const int32_t z = static_cast<int32_t>(nHigh) >> 8;
    p_rX = static_cast<float>(x);
    // Comes back 30 above the stored height, so 300 reads as 330. BuildTombs passes this raised
    // height to the probe, and keeps it when no probe is set.
    p_rY = static_cast<float>(y) + 30.0f;
    p_rZ = static_cast<float>(z);
}

// Three groups of levels share the same four boards: levels 2, 6 and 11 all give 0. Level 10 and
// others outside the ranges give -1, meaning no board.
int GetDeathBoardOffset(int p_nLevel)
{
    if (p_nLevel >= 2 && p_nLevel <= 5)
        return p_nLevel - 2;
    if (p_nLevel >= 6 && p_nLevel <= 9)
        return p_nLevel - 6;
    if (p_nLevel >= 11 && p_nLevel <= 14)
        return p_nLevel - 11;
    if (p_nLevel >= 15 && p_nLevel <= 18)
        return p_nLevel - 11; // 4-7: boards that do not exist, ignored by the manager
    return -1;
}

// --- Tomb board --------------------------------------------------------------------

CTombBoard& GetTombBoard()
{
    static CTombBoard s_Board;
    return s_Board;
}

// Both lists link entries of m_aTombs, so the count and the two heads must be reset together.
// Pointers from CollectVisible should not be kept past this.
void CTombBoard::Forget()
{
    m_nCount = 0;
    m_pFriends = m_pOthers = nullptr;
}

void CTombBoard::RequestLevel(int p_nLevel)
{
    if (m_nState != e_Idle)
    {
        // Only the latest request is remembered; an earlier waiting one is overwritten.
        m_bPendingRequest = true;
        m_nPendingLevel = p_nLevel;
        return;
    }
    // Done before the checks, so a level without a board shows no tombs instead of those of the
    // level before.
    Forget();
    const int nOffset = GetDeathBoardOffset(p_nLevel);
    CRankBoardManagerSteam* pManager = GetRankBoardManager();
    if (nOffset < 0 || pManager == nullptr || !pManager->IsAvailable() || !pManager->IsReady() ||
        pManager->GetBoard(kFirstDeathBoard + nOffset) == nullptr)
        return;
    m_nBoard = kFirstDeathBoard + nOffset;
    pManager->Select(m_nBoard);
    pManager->ResetState();
    pManager->DownloadFriends(m_nBoard, 1);
    m_nState = e_Friends;
}

void CTombBoard::RegisterDeath(int p_nLevel, float p_fX, float p_fY, float p_fZ)
{
    if (m_nState != e_Idle)
    {
        m_bPendingDeath = true;
        m_nDeathLevel = p_nLevel;
        m_afDeath[0] = p_fX;
        m_afDeath[1] = p_fY;
        m_afDeath[2] = p_fZ;
        return;
    }
    const int nOffset = GetDeathBoardOffset(p_nLevel);
    CRankBoardManagerSteam* pManager = GetRankBoardManager();
    if (nOffset < 0 || pManager == nullptr || !pManager->IsAvailable() || !pManager->IsReady() ||
        pManager->GetBoard(kFirstDeathBoard + nOffset) == nullptr)
        return;
    SRankScore sScore;
    Online::COnlineService* pUtils = SteamUtils();
    sScore.m_nScore = pUtils != nullptr ? static_cast<int32_t>(pUtils->GetServerRealTime()) : 0;
    sScore.m_nDetail = PackDeathPosition(p_fX, p_fY, p_fZ);
    m_nBoard = kFirstDeathBoard + nOffset;
    pManager->Select(m_nBoard);
    pManager->ResetState();
    // The 1 forces the update, so the latest death replaces the stored one however the two scores
    // compare.
    pManager->Upload(sScore, m_nBoard, 1);
    m_nState = e_Uploading;
}

void CTombBoard::Update()
{
    CRankBoardManagerSteam* pManager = GetRankBoardManager();
    if (m_nState != e_Idle)
    {
        if (pManager == nullptr)
        {
            m_nState = e_Idle;
            return;
        }
        // This is the state of the manager's current board, so no other board may be selected
        // while a tomb request runs. A busy board matches no branch below and is simply looked at
        // again on the next call.
        const int nBoardState = pManager->GetState();
        if (nBoardState == e_RankEntries && m_nState == e_Friends)
        {
            // Friends are built before the global page so that a friend who appears in both stays
            // in the friends' list; BuildTombs skips owners it already has.
            BuildTombs(m_pFriends);
            pManager->ResetState();
            pManager->DownloadGlobal(m_nBoard, 1);
            m_nState = e_Others;
        }
        else if (nBoardState == e_RankEntries && m_nState == e_Others)
        {
            BuildTombs(m_pOthers);
            m_nState = e_Idle;
        }
        else if (nBoardState == e_RankUploaded || nBoardState == e_RankIdle || nBoardState == e_RankReady)
            m_nState = e_Idle;
        else if (nBoardState == e_RankFailed)
        {
            m_nState = e_Idle;
            SaveLog("Abort");
        }
        return;
    }
    // One waiting item starts per idle call, the death first. A waiting level request then follows
    // once the upload has ended.
    if (m_bPendingDeath)
    {
        m_bPendingDeath = false;
        RegisterDeath(m_nDeathLevel, m_afDeath[0], m_afDeath[1], m_afDeath[2]);
    }
    else if (m_bPendingRequest)
    {
        m_bPendingRequest = false;
        RequestLevel(m_nPendingLevel);
    }
}

void CTombBoard::BuildTombs(STomb*& p_rpHead)
{
    CRankBoardManagerSteam* pManager = GetRankBoardManager();
    CRankBoardSteam* pBoard = pManager != nullptr ? pManager->GetBoard(m_nBoard) : nullptr;
    if (pBoard == nullptr)
        return;
    // The total may count rows beyond this page, and dropped unnamed rows lower only the received
    // count, so the smallest of the three is the limit.
    const int nRows = std::min({pBoard->GetTotal(), pBoard->GetReceived(), pBoard->GetPageSize()});
    for (int i = 0; i < nRows && m_nCount < kTombCapacity; ++i)
    {
        const SRankEntry& rEntry = pBoard->GetEntries()[i];
        if (rEntry.m_szName[0] == 0)
            continue;
        bool bKnown = false;
        for (int t = 0; t < m_nCount; ++t)
            bKnown = bKnown || m_aTombs[t].m_nOwner == rEntry.m_nUser;
        if (bKnown)
            continue;
        STomb& rTomb = m_aTombs[m_nCount++];
        rTomb = STomb{};
        rTomb.m_nOwner = rEntry.m_nUser;
        // The loop stops one short of the size, leaving the terminator from the cleared tomb.
        // Characters from 0x80 up become '?', so a letter stored as two such bytes shows as two
        // marks.
        for (int c = 0; c < kRankNameSize - 1 && rEntry.m_szName[c] != 0; ++c)
            rTomb.m_szName[c] = static_cast<char>(rEntry.m_szName[c] < 0x80 ? rEntry.m_szName[c] : '?');
        UnpackDeathPosition(rEntry.m_nDetail, rTomb.m_afPosition[0], rTomb.m_afPosition[1], rTomb.m_afPosition[2]);
        if (m_pfnProbe != nullptr)
            rTomb.m_afPosition[1] = m_pfnProbe(rTomb.m_afPosition[0], rTomb.m_afPosition[1], rTomb.m_afPosition[2]);
        m_nRandom = m_nRandom * 1103515245u + 12345u;
        // Maps 16 bits to an angle within 60 degrees either way: 0 gives -1.0471976 radians, 65535
        // gives +1.0471976.
        const float fAngle = (static_cast<float>((m_nRandom >> 8) & 0xFFFF) / 65535.0f * 2.0f - 1.0f) * 1.0471976f;
        rTomb.m_fRotation = fAngle;
        // up x (sin a, 0, cos a), up being (0, 1, 0)
        rTomb.m_afFacing[0] = std::cos(fAngle);
        rTomb.m_afFacing[1] = 0.0f;
        rTomb.m_afFacing[2] = -std::sin(fAngle);
        // Adding at the head reverses the order: rows A, B, C are walked as C, B, A.
        rTomb.m_pNext = p_rpHead;
        p_rpHead = &rTomb;
    }
}

int CTombBoard::CollectVisible(int p_nTombDisplay, const STomb** p_apOut, int p_nCapacity) const
{
    int n = 0;
    auto Add = [&](const STomb* p_pList) {
        for (const STomb* p = p_pList; p != nullptr && n < p_nCapacity; p = p->m_pNext)
            p_apOut[n++] = p;
    };
    if (p_nTombDisplay == 1)
        Add(m_pFriends);
    else if (p_nTombDisplay == 2)
    {
        // When the output is short, the friends are cut: with room for 10, 8 others and 5 friends
        // give 8 others and 2 friends.
        Add(m_pOthers);
        Add(m_pFriends);
    }
    return n;
}
} // namespace Saves
