// NPC waves: a scripted attack. Once its start quest is done and a player
// (or the chosen trigger object) enters its volume, the wave plays its
// music and sends a fixed number of zombies of six sorts, one at a time,
// from random points of its polyline out of the first player's view, each
// aimed at a random player: every 0.3 s for the first ten, every 2 s up to
// twenty, every 3 s after. Its progress is kept in the level save.
#pragma once

#include <cstdint>
#include <string>

#include "game/objects/instance_game.h"

constexpr int32_t kVirtualNpcWaveType = 1052;
constexpr int32_t kWaveSetupMessage = 370;
constexpr int32_t kWaveMusicMessage = 371;
constexpr int32_t kWaveTriggerMessage = 376;
constexpr uint16_t kWaveStartedMessage = 188;
constexpr int32_t kWaveSorts = 6;
constexpr int32_t kWaveSaveSize = 20;

enum EWaveState : int32_t
{
    e_WaveWaiting = 0,
    e_WaveSending = 1,
    e_WaveFinished = 2
};

class CVirtualNpcWave : public CInstance_Game
{
  public:
    explicit CVirtualNpcWave(bool p_bWithVirtualBase = true);

    void Init() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize) override;
    const char* GetLevelClassName() const override { return "CVirtualNpcWave"; }

    int32_t GetSaveSize() override { return kWaveSaveSize; }
    int32_t Save(uint8_t* p_pData, uint32_t p_nSize) override;
    // A record of the wrong size, an unknown state, a timer that is not
    // finite or counts that do not add up is refused whole.
    int32_t Restore(const uint8_t* p_pData, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }

    // The sort a draw r below the remaining total falls on (-1 when none remains).
    static int32_t ChooseSort(const int32_t (&p_anRemaining)[kWaveSorts], int32_t p_nDraw);
    // One zombie sent; false when none could be (none free, point in view).
    bool SpawnStep();
    void Start();

    int32_t m_nStartQuest = -1;
    int32_t m_anTargets[kWaveSorts] = {};
    int32_t m_anSent[kWaveSorts] = {};
    float m_fTimer = 0.0f;
    int32_t m_nSentTotal = 0;
    std::string m_sMusic = "Musics/String_06.wav";
    int32_t m_nState = e_WaveWaiting;
    int32_t m_nTriggerInstance = -1;
};

void RegisterNpcWaves();
