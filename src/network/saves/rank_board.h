/*
 * Declares the leaderboard layer and the tomb board built on it. A caller goes through the
 * manager, which picks a board by index; the board starts one asynchronous Steam request, and the
 * answer comes back through its On... handlers and shows up in the board's state, counters and
 * entry array. CTombBoard keeps a state of its own, a fixed array of tombs and two linked lists,
 * and is advanced through Update.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "network/steamworks_services.h"

// Leaderboards over the online layer, and the tomb board fed by the death boards.
namespace Saves
{
// Sizes g_aszRankBoardNames, so the name table and this count have to change together. Valid
// indexes are 0 to 12, of which 9 to 12 lie from kFirstDeathBoard on.
constexpr int kRankBoardCount = 13;
constexpr int kRankPageSize = 1000;
// An element count, not a byte count: SRankEntry holds 256 char16_t (512 bytes), STomb holds 256
// char.
constexpr int kRankNameSize = 256;
constexpr int kFirstDeathBoard = 9;
constexpr int kTombCapacity = 40;
constexpr double kNameWaitSeconds = 10.0; // unnamed entries are dropped after this

enum ERankState
{
    e_RankIdle = 0,
    e_RankBusy = 1,
    e_RankReady = 2,
    e_RankEntries = 3,
    e_RankUploaded = 4,
    e_RankFailed = 5,
};

// The two reserved integers fill the places where padding would fall, so m_nDetail starts at
// offset 8 and the entry is 552 bytes, a multiple of 8. A page of 1000 entries takes 552,000
// bytes.
struct SRankEntry
{
    int32_t m_nScore;
    int32_t m_nReserved;
    uint64_t m_nDetail; // second detail integer low, first high
    uint64_t m_nUser;
    int32_t m_nRank;
    int32_t m_nRankAgain;
    char16_t m_szName[kRankNameSize];
    int32_t m_nBoard;
    int32_t m_nReserved2;
};

struct SRankScore
{
    int32_t m_nScore = 0;
    int32_t m_nValue = 0;
    uint64_t m_nDetail = 0;
};

extern const char* const g_aszRankBoardNames[kRankBoardCount];

class CRankBoard
{
public:
    virtual ~CRankBoard() = default;
    virtual void ResetState() = 0;
    virtual int Poll() = 0;
    virtual void DownloadUser() = 0;
    virtual void DownloadGlobal(int p_nFirstRank) = 0;
    virtual void DownloadFriends(int p_nFirstRow) = 0;
    virtual void Upload(const SRankScore& p_Score, int p_nForce) = 0;
};

// The manager keeps boards by pointer, so a board's address stays the same while the manager's
// vector grows; the callback members are typed on this class and call back into such an object.
class CRankBoardSteam : public CRankBoard
{
public:
    CRankBoardSteam(int p_nIndex, const char* p_szName, int p_nPageSize);
    // Replaces only the state: the handle, the entries and the counters stay as they were.
    void ResetState() override { m_nState = e_RankReady; }
    int Poll() override;
    void DownloadUser() override;
    void DownloadGlobal(int p_nFirstRank) override;
    void DownloadFriends(int p_nFirstRow) override;
    void Upload(const SRankScore& p_Score, int p_nForce) override;
    void Find();

    int GetState() const { return m_nState; }
    // Points into m_aEntries, so it holds only until that vector is resized or the board is
    // destroyed, and it may be null while the vector is empty.
    const SRankEntry* GetEntries() const { return m_aEntries.data(); }
    int GetTotal() const { return m_nTotal; }
    int GetReceived() const { return m_nRowsReceived; }
    int GetPageSize() const { return m_nPageSize; }

    void OnFind(LeaderboardFindResult_t* p_pResult, bool p_bIOFailure);
    void OnDownloaded(LeaderboardScoresDownloaded_t* p_pResult, bool p_bIOFailure);
    void OnUploaded(LeaderboardScoreUploaded_t* p_pResult, bool p_bIOFailure);
    void OnPersonaChange(PersonaStateChange_t* p_pChange);

private:
    bool StartRequest();
    double Now() const;

    int m_nPageSize;
    std::vector<SRankEntry> m_aEntries;
    int m_nTotal = 0;
    int m_nIndex;
    // A plain pointer that the board has no destructor to free, so the text has to outlive the
    // board.
    const char* m_szName;
    // All bits set stands for no handle yet; a test against 0 would not notice it.
    uint64_t m_nHandle = ~0ull;
    // With the packing noted at SRankEntry::m_nDetail, the detail 0x0000000100000002 is the pair
    // {1, 2}: the first integer is the high half.
    int32_t m_anDetails[2] = {};
    int m_nRowsReceived = 0;
    bool m_bRowsReceived = false;
    int m_nFirstRow = 0;
    bool m_bCountFromDownload = false;
    int m_nState = e_RankIdle;
    double m_fReceivedAt = 0.0;
    // These four members are declared last, so they are destroyed first, while the entries are
    // still alive.
    Online::CCallback<PersonaStateChange_t, CRankBoardSteam> m_PersonaCallback;
    Online::CCallResult<LeaderboardFindResult_t, CRankBoardSteam> m_FindResult;
    Online::CCallResult<LeaderboardScoreUploaded_t, CRankBoardSteam> m_UploadResult;
    Online::CCallResult<LeaderboardScoresDownloaded_t, CRankBoardSteam> m_DownloadResult;
};

class CRankBoardManager
{
public:
    virtual ~CRankBoardManager() = default;
    virtual void ResetState() = 0;
    virtual int GetState() = 0;
    virtual int Update(float p_fFrameTime) = 0;
    virtual const SRankEntry* GetEntries(int p_nBoard) = 0;
    virtual int GetTotal(int p_nBoard) = 0;
    virtual void DownloadUser(int p_nBoard) = 0;
    virtual void DownloadGlobal(int p_nBoard, int p_nFirstRank) = 0;
    virtual void DownloadFriends(int p_nBoard, int p_nFirstRow) = 0;
    virtual void Upload(const SRankScore& p_Score, int p_nBoard, int p_nForce) = 0;
    virtual void FindAll() = 0;
    // Holds a place in the order of virtual functions: counted from 0 at the destructor, this is
    // number 11 and Reserved14 is number 14. Adding or removing a virtual above them shifts the
    // ones that follow.
    virtual void Reserved11() {}
    virtual bool IsAvailable() = 0;
    virtual bool IsReady() = 0;
    virtual bool Reserved14() { return true; }
};

// Requests for a board that does not exist are ignored.
class CRankBoardManagerSteam : public CRankBoardManager
{
public:
    CRankBoardManagerSteam(const char* const* p_aszNames, int p_nCount, int p_nPageSize);
    ~CRankBoardManagerSteam() override;
    void ResetState() override;
    int GetState() override;
    int Update(float p_fFrameTime) override;
    const SRankEntry* GetEntries(int p_nBoard) override;
    int GetTotal(int p_nBoard) override;
    void DownloadUser(int p_nBoard) override;
    void DownloadGlobal(int p_nBoard, int p_nFirstRank) override;
    void DownloadFriends(int p_nBoard, int p_nFirstRow) override;
    void Upload(const SRankScore& p_Score, int p_nBoard, int p_nForce) override;
    void FindAll() override;
    bool IsAvailable() override { return SteamUserStats() != nullptr; }
    // The same test as IsAvailable; it does not look at the boards, whose progress is read through
    // GetState.
    bool IsReady() override { return SteamUserStats() != nullptr; }
    CRankBoardSteam* GetBoard(int p_nBoard);

    // Makes p_nBoard the current board; false when it does not exist.
    bool Select(int p_nBoard);

private:
    // Raw pointers: the vector releases only its own array, so the boards need deleting
    // separately.
    std::vector<CRankBoardSteam*> m_apBoards;
    int m_nCurrent = 0;
};

CRankBoardManagerSteam* GetRankBoardManager();
// Creates the manager with the 13 boards and a page of 1000.
CRankBoardManagerSteam* CreateRankBoardManager();

// Death positions in the two detail integers.
uint64_t PackDeathPosition(float p_fX, float p_fY, float p_fZ);
// Three floats need 96 bits and the detail has 64, so a position cannot come back with full float
// precision in every case.
void UnpackDeathPosition(uint64_t p_nDetail, float& p_rX, float& p_rY, float& p_rZ);
// The death board offset of a level-table index (-1: none).
int GetDeathBoardOffset(int p_nLevel);

// Linked through its own m_pNext, so a tomb can be in only one list at a time.
struct STomb
{
    uint64_t m_nOwner = 0;
    char m_szName[kRankNameSize] = {};
    float m_afFacing[3] = {};
    float m_fRotation = 0.0f;
    float m_afUp[3] = {0.0f, 1.0f, 0.0f};
    float m_afPosition[3] = {};
    STomb* m_pNext = nullptr;
};

// The pending fields have room for one death and one level request, not for a queue of them.
class CTombBoard
{
public:
    enum EState
    {
        e_Idle = 0,
        e_Friends = 1,
        e_Others = 2,
        e_Uploading = 3,
    };
    void RequestLevel(int p_nLevel);
    void RegisterDeath(int p_nLevel, float p_fX, float p_fY, float p_fZ);
    void Update();
    // The lists the tomb-display option draws: 1 friends, 2 the others then the friends.
    int CollectVisible(int p_nTombDisplay, const STomb** p_apOut, int p_nCapacity) const;
    int GetTombCount() const { return m_nCount; }
    const STomb* GetFriends() const { return m_pFriends; }
    const STomb* GetOthers() const { return m_pOthers; }
    int GetState() const { return m_nState; }
    // The ground height below a point (the world's probe; the height itself without one).
    void SetGroundProbe(float (*p_pfnProbe)(float, float, float)) { m_pfnProbe = p_pfnProbe; }
    void Forget();

private:
    void BuildTombs(STomb*& p_rpHead);

    STomb m_aTombs[kTombCapacity];
    int m_nCount = 0;
    STomb* m_pFriends = nullptr;
    STomb* m_pOthers = nullptr;
    int m_nState = e_Idle;
    int m_nBoard = -1;
    bool m_bPendingDeath = false;
    int m_nDeathLevel = 0;
    float m_afDeath[3] = {};
    bool m_bPendingRequest = false;
    int m_nPendingLevel = 0;
    float (*m_pfnProbe)(float, float, float) = nullptr;
    // A fixed start value, so a new board begins with the same random state in each run.
    uint32_t m_nRandom = 12345;
};
CTombBoard& GetTombBoard();
} // namespace Saves
