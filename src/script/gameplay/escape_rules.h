// The one-shot escape: a run over three islands in a random order, carrying
// the players' inventory and condition from one island to the next. The rules
// choose each island's exit, fuel stocks, spawner groups and colossus.
// Reached through g_pGameRulesOneShotEscape; created once at start-up.
#pragma once

#include "platform/vector3.h"

#include <cstdint>
#include <vector>

// One player's carried state (764 bytes, stored in the player records).
struct SEscapePlayerState
{
    uint8_t m_aInventory[736];
    float m_fHealth;
    float m_afGauges[3];
    int32_t m_nTorchLit;
    float m_fTorchTime;
    int32_t m_nLampState;

    void Reset();
};
static_assert(sizeof(SEscapePlayerState) == 764, "the carried player state is a 764-byte block");

struct SEscapeRunState
{
    SEscapePlayerState m_aPlayers[2];
    uint8_t m_aWeather[92];
    float m_fHour;
    int32_t m_nDay;
    int32_t m_anIslandOrder[3];
    int32_t m_nIsland;

    void Reset();
};
static_assert(sizeof(SEscapeRunState) == 1644, "the run state is a 1644-byte block");

// A 1..100 deck dealt without replacement and shuffled again when empty.
class CPercentDeck
{
  public:
    void Shuffle();
    int32_t Draw();

  private:
    int32_t m_anCards[100] = {};
    int32_t m_nNext = 100;
};

// The level objects the rules act on, as the level-object layer lists them.
struct SEscapeBrokenElement
{
    int32_t m_nId;
    int32_t m_nKind;
    int32_t m_nRequiredItems;
    SVector3 m_vPosition;
};
struct SEscapeSpawner
{
    int32_t m_nId;
    SVector3 m_vPosition;
    bool m_bActive;
    std::vector<SVector3> m_avNodes; // its pathfinding nodes' positions
};
struct SEscapeObject
{
    int32_t m_nId;
    SVector3 m_vPosition;
    uint32_t m_nMissionMask; // colossi only
};

// What the rules ask of the level objects and the players; the defaults stand
// for a level without them and answer "nothing there".
class IEscapeWorld
{
  public:
    virtual ~IEscapeWorld() = default;
    virtual bool IsHostOrOffline() { return true; }
    virtual int32_t GetDifficulty() { return 0; }
    virtual int32_t GetMissionId() { return 0; }
    virtual SVector3 GetPlayer0Position() { return {0.0f, 0.0f, 0.0f}; }
    virtual std::vector<SEscapeBrokenElement> GetBrokenElements() { return {}; }
    virtual std::vector<SEscapeSpawner> GetSpawners() { return {}; }
    virtual std::vector<SEscapeObject> GetFuelGenerators() { return {}; }
    virtual std::vector<SEscapeObject> GetColossi() { return {}; }
    // Instance message to a level object (198 refused exit, 200 chosen exit,
    // 203/204 fuel stock on/off, 146 colossus away).
    virtual void SendMessage(int32_t /*p_nId*/, uint16_t /*p_nMessage*/) {}
    // The exit keeps its first n required items; answers the n-th (-1 none).
    virtual int32_t KeepRequiredItems(int32_t /*p_nId*/, int32_t /*p_nCount*/) { return -1; }
    // Message 461 to a spawner's script operation (type, count, 29).
    virtual void SendSpawnerGroup(int32_t /*p_nId*/, int32_t /*p_nType*/, int32_t /*p_nCount*/) {}
    // Message 147 to the colossus with its position and the item it carries.
    virtual void PlaceColossus(int32_t /*p_nId*/, const SVector3& /*p_rPosition*/, int32_t /*p_nItem*/) {}
    virtual bool SetArmoredZombies(int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual void ResetFrameCount() {}
};

// The current island's record: where the run set the players down on it and
// the items they carried there from the islands before (catalogue indexes).
struct SEscapeIslandRecord
{
    SVector3 m_vPosition = {0.0f, 0.0f, 0.0f};
    std::vector<int32_t> m_anCarried;
};

class CGameRulesOneShotEscape
{
  public:
    explicit CGameRulesOneShotEscape(IEscapeWorld* p_pWorld = nullptr);
    ~CGameRulesOneShotEscape();
    CGameRulesOneShotEscape(const CGameRulesOneShotEscape&) = delete;
    CGameRulesOneShotEscape& operator=(const CGameRulesOneShotEscape&) = delete;

    void Reset();
    void SetNext();
    void SetIslandValue(int32_t p_nDifficulty, int32_t p_nIsland, int32_t p_nValue);
    bool IsGiantItem(int32_t p_nItem) const { return m_nGiant >= 0 && p_nItem == m_nGiantItem; }
    void SetupIslandZombies(bool p_bEscapeLevel);
    void SetupIsland();
    void Update() {}
    // End of an island: the clock, the weather and the present players' state
    // into the run; start of the next one: back into the game.
    void SaveRunState();
    void ApplyRunState();
    // The run's 1644 bytes from a record (or any source).
    void LoadRunFromData(const SEscapeRunState& p_rRun);
    void LoadRunFromPlayer(const SEscapeRunState& p_rRecordRun);
    // Spawner group: (type, count) for a spawner with that many nodes.
    void ChooseSpawn(int32_t p_nNodeCount, int32_t& p_rnType, int32_t& p_rnCount);
    // The same with the deck's two draws given (the second is used only when
    // the first lets a group spawn).
    void ChooseSpawnWithDraws(int32_t p_nFirst, int32_t p_nSecond, int32_t p_nNodeCount, int32_t& p_rnType,
                              int32_t& p_rnCount);

    int32_t GetIsland() const { return m_nIsland; }
    const int32_t* GetIslandOrder() const { return m_anIslandOrder; }
    SEscapeRunState& GetRun() { return m_run; }
    int32_t GetFuelStocks() const { return m_nFuelStocks; }
    int32_t GetExitElement() const { return m_nExitElement; }
    int32_t GetGiantItem() const { return m_nGiantItem; }
    int32_t GetGiant() const { return m_nGiant; }
    void SetWorld(IEscapeWorld* p_pWorld);

    // The island's record is there from the island's first delay on (null
    // before) and goes when the island ends.
    void OpenIslandRecord(const SVector3& p_rPosition, std::vector<int32_t> p_anCarried);
    void CloseIslandRecord() { m_bIslandRecord = false; }
    const SEscapeIslandRecord* GetIslandRecord() const { return m_bIslandRecord ? &m_islandRecord : nullptr; }
    // Whether the item is in the record's carried list.
    bool IsCarried(int32_t p_nItem) const;
    // The run's item lock: while set, the locked item is never placed.
    void SetItemLock(bool p_bLocked, int32_t p_nItem);
    int32_t GetLockedItem() const { return m_bItemLock ? m_nLockedItem : -1; }

  private:
    // Island rows stop at the last island: a run past it keeps its rules.
    int32_t IslandRow() const;
    void ChooseExit();
    void ChooseSpawnerGroups();
    void ChooseFuelStocks();
    void PlaceColossus();

    IEscapeWorld* m_pWorld;
    int32_t m_anIslandOrder[3] = {19, 20, 21};
    int32_t m_nIsland = 0;
    SEscapeRunState m_run{};
    int32_t m_nExitElement = -1;
    SVector3 m_vExit = {0.0f, 0.0f, 0.0f};
    int32_t m_nGiantItem = -1;
    CPercentDeck m_aDecks[3];
    int32_t m_nFuelStocks = 2;
    int32_t m_nGiant = -1;
    bool m_bIslandRecord = false;
    SEscapeIslandRecord m_islandRecord;
    bool m_bItemLock = false;
    int32_t m_nLockedItem = -1;
};
extern CGameRulesOneShotEscape* g_pGameRulesOneShotEscape;
