// The arena controller: once a quest starts it, it sends timed waves of NPCs
// from spawn polylines, each one placed where player 0's camera does not see
// it, lets giants appear at set times, and ends when every wave has brought
// its count (half as many again in a two-player game) and the last giant is
// dead. The end reaches every machine (instance message 166); a quest arena
// then completes its quest and keeps feeding walkers into the arena.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/instance_game.h"
#include "network/network_event_data.h"

constexpr int32_t kArenaNpcType = 1623;
constexpr int32_t kArenaMaxWaves = 100;
constexpr int32_t kArenaMaxGiants = 10;
constexpr int32_t kArenaMaxArenas = 20;
constexpr uint16_t kArenaEndMessage = 166;
constexpr int32_t kArenaEndText = 0x214A5;

// The end of an arena: the quest flag and the quest id (int16 first on the wire).
struct SNetMsgArenaEnd : CNetworkEventData
{
    SNetMsgArenaEnd();
    uint8_t m_bQuestArena = 0;
    int16_t m_nQuestId = -1;
};

struct SArenaWave
{
    float m_fSpawnTimer = 0.0f;
    int32_t m_nKind = -1;
    CVantorInstance* m_pSpawnInstance = nullptr;
    int16_t m_nCount = 0;
    int16_t m_nVariantPercent = 0;
    int16_t m_nWeightFirstFlag = 0;
    int16_t m_nWeightSecondFlag = 0;
    int16_t m_nWeightBothFlags = 0;
    float m_fStartTime = 0.0f;
    int32_t m_nSpawned = 0;
};

struct SArenaGiant
{
    CVantorInstance* m_pGiant = nullptr;
    float m_fAppearTime = 0.0f;
    bool m_bAppeared = false;
    CVantorInstance* m_pSpawnInstance = nullptr;
};

// What the arena asks of the layers above; the tests put fakes in place.
struct SArenaHooks
{
    // A giant appears at the point and targets the player; false when the
    // instance is not a character that can appear (its kind is not built).
    std::function<bool(CInstance_Game&, const SVector3&, CInstance_Game*)> m_fnGiantAppear;
    std::function<bool(CInstance_Game&)> m_fnIsDead;
    // Walkers among the active characters.
    std::function<int32_t()> m_fnCountWalkers;
    std::function<void(int32_t, int32_t)> m_fnSetQuestState;
    std::function<void(bool)> m_fnSetArenaRunning;
    // Whether the level session is leaving the level (state 5).
    std::function<bool()> m_fnSessionExiting;
    // One centred line of text at a height of the 720-high screen.
    std::function<void(int32_t, float, float)> m_fnDrawCentredText;
    std::function<int32_t()> m_fnPlayerCount;
};
SArenaHooks& GetArenaHooks();
void ResetArenaHooks();

class CArenaNpc : public CInstance_Game
{
  public:
    explicit CArenaNpc(bool p_bWithVirtualBase = true);
    ~CArenaNpc() override;

    void Init() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return 8; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CArenaNpc"; }

    // The arena whose instance index is the id's low 24 bits, or none.
    static CArenaNpc* Find(int32_t p_nInstanceId);
    static int32_t Count();
    void Start(bool p_bQuestArena, int32_t p_nQuestId);
    void GetReferencePosition(SVector3* p_pOut) const;
    void GetReferenceDirection(SVector3* p_pOut) const;
    // The wave's target count for the players in the game.
    int32_t GetWaveTarget(const SArenaWave& p_rWave) const;
    bool SpawnNpc(const SVector3& p_rPoint, int32_t p_nKind, int32_t p_nWave);

    SArenaWave m_aWaves[kArenaMaxWaves];
    int32_t m_nWaveCount = 0;
    SArenaGiant m_aGiants[kArenaMaxGiants];
    int32_t m_nGiantCount = 0;
    int32_t m_nState = 0; // 0 idle, 1 running, 2 finished
    float m_fArenaTime = 0.0f;
    bool m_bQuestArena = false;
    float m_fEndlessTimer = 0.0f;
    int32_t m_nQuestId = -1;
    CVantorInstance* m_pReferenceInstance = nullptr;
    int32_t m_nReferenceValue = 0;

  private:
    void RunWaves(float p_fDt);
    void RunEndless(float p_fDt);
    void SpawnGiant(SArenaGiant& p_rGiant);
    int32_t DrawPercent();

    int32_t m_anPercentDeck[100] = {};
    int32_t m_nPercentNext = 100;
    bool m_bEndSent = false;
};

// Registers the arena's builder with the level-object factory.
void RegisterArenaNpcs();
