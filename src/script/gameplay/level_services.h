// Small services of a level: the clickable list, the needed-sound flags, the
// island routes, the door-mesh registry, the tutorial hints, the floating
// indicators and the rate meter. Main thread only; none of them saves anything.
#pragma once

#include "platform/vector3.h"

#include <cstddef>
#include <cstdint>

// ---- Clickable list ---------------------------------------------------------

// What the list asks of a registered instance: its squared distance on the
// 640 x 480 virtual screen to a point.
class IClickable
{
  public:
    virtual ~IClickable() = default;
    virtual float GetSquaredScreenDistance(float p_fX, float p_fY) = 0;
};

class CClickableList
{
  public:
    static constexpr int32_t kCapacity = 1024;
    CClickableList();
    ~CClickableList();
    CClickableList(const CClickableList&) = delete;
    CClickableList& operator=(const CClickableList&) = delete;

    // At 1024 entries nothing is added ("Trop d'instances à cliquer" to the log).
    void Add(IClickable* p_pInstance);
    // The nearest strictly within the distance; the earlier one on ties.
    IClickable* FindNearest(float p_fX, float p_fY, float p_fMaxDistance) const;
    int32_t GetCount() const { return m_nCount; }

  private:
    IClickable* m_apInstances[kCapacity] = {};
    int32_t m_nCount = 0;
};
extern CClickableList* g_pClickableList;

// ---- Needed sounds ----------------------------------------------------------

constexpr int32_t kNeededSoundCount = 2048;
void ResetNeededSounds();
// The flag of the id's low 16 bits; ids of 2048 and above are not recorded.
void NeedSound(int32_t p_nSoundId);
bool IsSoundNeeded(int32_t p_nSoundId);

// ---- Island routes ----------------------------------------------------------

// The state of a quest (0 not started, 1 active, 2 done...); the quest table
// answers once it exists.
using PFN_QuestState = int32_t (*)(int32_t p_nQuest);
void SetIslandRouteQuestState(PFN_QuestState p_pfnState);
// The next island on the way from one island to another (islands are the
// level-table indices 2, 3, 4, 5, 15, 16 and 17); -1 or 0 for pairs no route names.
int32_t GetNextIsland(int32_t p_nFrom, int32_t p_nTo);

// ---- Door-mesh registry -----------------------------------------------------

// The file name after the last slash or backslash, lower case, into a buffer of the given size.
void ExtractLowerFileName(const char* p_szPath, char* p_szOut, size_t p_nOutSize);

class CDoorMeshRegistry
{
  public:
    CDoorMeshRegistry();
    ~CDoorMeshRegistry();
    CDoorMeshRegistry(const CDoorMeshRegistry&) = delete;
    CDoorMeshRegistry& operator=(const CDoorMeshRegistry&) = delete;

    void Register(int32_t p_nKey, const char* p_szModelPath);
    bool TestFlag(int32_t p_nKey, int32_t p_nBit) const;
    int32_t FindByName(const char* p_szPath) const;
    void SetFlagByName(const char* p_szPath, int32_t p_nBit, bool p_bValue);
    void PrepareDoors();

  private:
    struct SEntry
    {
        int32_t m_nKey = -1;
        char* m_pszFileName = nullptr;
        uint8_t m_nFlags = 0;
        SEntry* m_pNext = nullptr;
    };
    SEntry* m_pHead = nullptr;
};
extern CDoorMeshRegistry* g_pDoorMeshRegistry;

// ---- Tutorial hints ---------------------------------------------------------

// What the hints ask of the game: frame mode, options, forced quest, the
// session's view mode and its players.
class ITutorialHost
{
  public:
    virtual ~ITutorialHost() = default;
    virtual int32_t GetFrameMode() = 0;
    virtual bool ShowTutorials() = 0;
    virtual int32_t GetForcedQuest() = 0;
    virtual float GetGameFrameTime() = 0;
    virtual int32_t GetViewMode() = 0;
    virtual bool IsTwoLocalPlayers() = 0;
    virtual int32_t GetPlayerCount() = 0;
    virtual bool IsPlayerLocallyOwned(int32_t p_nPlayer) = 0;
    virtual bool PlayerUsesKeyboardMouse(int32_t p_nPlayer) = 0;
    virtual int32_t GetPlayerInputIndex(int32_t p_nPlayer) = 0;
    virtual bool AreButtonsSwapped() = 0;
};

struct STutorialEntry
{
    int32_t m_nQuest = -1;
    int32_t m_nTextId = -1;
    float m_fDelay = 5.0f;
    int32_t m_nExtra = 0;
    int32_t m_nKind = 0;
};

// Copies p_szIn into p_szOut (at most p_nOutSize bytes with the terminator),
// exchanging the two button tags that follow the lead-in character.
void SwapButtonTags(char* p_szOut, size_t p_nOutSize, const char* p_szIn);

class CTutorialTable
{
  public:
    static constexpr int32_t kCapacity = 150;
    CTutorialTable();
    ~CTutorialTable();
    CTutorialTable(const CTutorialTable&) = delete;
    CTutorialTable& operator=(const CTutorialTable&) = delete;

    // With 150 entries nothing is added ("trop de tutos : max = %d").
    void Add(int32_t p_nQuest, int32_t p_nTextId, float p_fDelay, int32_t p_nExtra, int32_t p_nKind);
    void Update(ITutorialHost& p_rHost);
    void SetRightSide(bool p_bFlag) { m_bRightSide = p_bFlag ? 1 : 0; }

    int32_t GetState() const { return m_nState; }
    int32_t GetCurrent() const { return m_nCurrent; }
    float GetTimer() const { return m_fTimer; }
    int32_t GetCount() const { return m_nCount; }

  private:
    bool Holds(const STutorialEntry& p_rEntry, ITutorialHost& p_rHost);
    void FindNext(ITutorialHost& p_rHost);
    void DrawHint(ITutorialHost& p_rHost);

    STutorialEntry m_aEntries[kCapacity];
    int32_t m_nCount = 0;
    float m_fTimer = 0.0f;
    float m_fShowTime = 5.0f;
    int32_t m_nQuest = -1;
    int32_t m_nCurrent = -1;
    uint8_t m_bRightSide = 0;
    int32_t m_nState = 0;
};
extern CTutorialTable* g_pTutorialTable;

// ---- Floating indicators ----------------------------------------------------

// What an indicator draws: a bar at a fixed screen place or facing the camera in the world.
class IIndicatorDraw
{
  public:
    virtual ~IIndicatorDraw() = default;
    virtual bool IsHudHidden() = 0;
    virtual void GetCamera(SVector3* p_pPosition, SVector3* p_pRightAxis) = 0;
    virtual void DrawWorldBar(int32_t p_nTexture, const SVector3& p_rAnchor, float p_fWidth, float p_fHeight,
                              float p_fHeading, float p_fFill, uint32_t p_nColour) = 0;
};

struct SFloatingIndicator
{
    int32_t m_bFree = 1;
    float m_fTime = 0.0f;
    float m_fDuration = 0.0f;
    float m_fPulse = 0.0f;
    float m_fHeading = 0.0f;
    SVector3 m_vPoint = {0.0f, 0.0f, 0.0f};
    float m_fFill = 0.0f;
    float m_fScale = 172.0f;
    uint8_t m_bFixed = 1;
    uint8_t m_bScreen = 0;
    int32_t m_nStyleValue = 0;
    int32_t m_bStylePending = 1;
    int32_t m_bFollowing = 0;
    const SVector3* m_pTarget = nullptr; // the followed instance's position
    float m_fHeight = 0.0f;

    void SetFree(bool p_bFree);
    void Set(const SVector3* p_pTarget, float p_fHeight, float p_fFill, float p_fDuration, int32_t p_nStyleValue,
             bool p_bFlagA, bool p_bFlagB, IIndicatorDraw& p_rDraw);
    void Update(float p_fDt, IIndicatorDraw& p_rDraw);

  private:
    void PlacePoint(IIndicatorDraw& p_rDraw);
    void Draw(IIndicatorDraw& p_rDraw);
};
constexpr int32_t kFloatingIndicatorCount = 6;
extern SFloatingIndicator g_FloatingIndicators[kFloatingIndicatorCount];
// The first free record, taken; null when all six are in use.
SFloatingIndicator* AcquireFloatingIndicator();

// ---- Rate meter -------------------------------------------------------------

struct SRateMeter
{
    SRateMeter() = default;
    ~SRateMeter();
    SRateMeter(const SRateMeter&) = delete;
    SRateMeter& operator=(const SRateMeter&) = delete;

    int32_t* m_pBuckets = nullptr;
    int32_t m_nBuckets = 0;
    float m_fLastTime = 0.0f;
    float m_fWindow = 0.0f;
    int32_t m_nSum = 0;
    float m_fRate = 0.0f;
    int32_t m_nIndex = 0;

    void Init(int32_t p_nBuckets, const char* p_szName);
    void Reset(float p_fWindow, float p_fTime);
    int32_t Add(int32_t p_nValue, float p_fTime);
};
