// Resource generators: the placed stations where players find fire (a
// campfire lit and put out), water, fuel (up to two use points) and
// electricity. Crafting, survival and NPC code ask which station stands at a
// point and get its recipe token, 100000 + kind (100006 for none). Water is
// drawn and fuel or electricity requested through instance messages that the
// generator answers. A lit fire crackles, flickers, throws smoke and embers
// and, at night, a swaying orange light; rain puts it out.
//
// The effects, the clock and the weather sit above the level objects: what a
// generator needs of them comes through SResourceGeneratorHooks, which the
// effects install at start-up (null hooks leave that part out).
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/instance_game.h"
#include "network/network_event_data.h"

enum EGeneratorKind : int32_t
{
    e_Generator_Fire = 0,
    e_Generator_Water = 1,
    e_Generator_Fuel = 2,
    e_Generator_Electricity = 3
};

constexpr int32_t kGeneratorTokenBase = 100000;
constexpr int32_t kGeneratorTokenNone = 100006;
constexpr int32_t kMaxResourceGenerators = 64;
constexpr int32_t kGeneratorKindWord = 53;
constexpr int32_t kFireCrackleSound = 418;
constexpr float kFireRainTime = 4.0f;

// Level types the factory builds generators for.
constexpr int32_t kFireGeneratorType = 1651;
constexpr int32_t kWaterGeneratorType = 1652;
constexpr int32_t kFuelGeneratorType = 1653;

enum EGeneratorMessage : uint16_t
{
    e_GenMsgLight = 130,
    e_GenMsgPutOut = 131,
    e_GenMsgWaterRequest = 169,
    e_GenMsgWaterAnswer = 170,
    e_GenMsgUseRequest = 174,
    e_GenMsgUseAnswer = 175,
    e_GenMsgAddToWorld = 203,
    e_GenMsgRemoveFromWorld = 204
};

// A fuel or electricity request and its answer (messages 174 and 175): on
// the wire the granted byte, then the requester's id.
struct SNetMsgUseRequest : CNetworkEventData
{
    SNetMsgUseRequest();
    int16_t m_nInstance = 0;
    uint8_t m_bGranted = 0;
};

// A water request and its answer (messages 169 and 170): the requester's id
// and the units wanted; the answer carries the source's id and the units
// granted. Two int16 on the wire, the second first.
struct SNetMsgWaterRequest : CNetworkEventData
{
    SNetMsgWaterRequest();
    int16_t m_nInstance = 0;
    int16_t m_nUnits = 0;
};

// The fire emitter's state; the effects step it (smoke, embers, sparks).
struct SGeneratorFireEmitter
{
    SVector3 m_vPosition = {0, 0, 0};
    float m_afTimers[3] = {0.0f, 0.0f, 0.0f};
};

class CFireWaterGenerator;

// What generators ask of the effects, the clock, the weather and the game.
struct SResourceGeneratorHooks
{
    // The weather: rain amount now, session time of the last heavy rain.
    std::function<float()> m_fnRainAmount;
    std::function<float()> m_fnLastHeavyRainTime;
    // The level session's time.
    std::function<float()> m_fnSessionTime;
    // The clock's hour (negative when there is no clock) and its night factor
    // with one-hour transitions.
    std::function<float()> m_fnHour;
    std::function<float()> m_fnNightFactor;
    std::function<bool()> m_fnIsBrankelDifficulty;
    // The main game's level number (the after-rain rules start at 2).
    std::function<int32_t()> m_fnLevelNumber;
    std::function<bool(const SVector3&, float)> m_fnIsSphereInView;
    std::function<int32_t()> m_fnPlayerCount;
    // Camera 0's right axis.
    std::function<SVector3()> m_fnCameraRight;
    // The night light: borrow one set up with the fire's colour and ranges
    // (null when the pool is empty), place it, give it back.
    std::function<void*(int32_t)> m_fnAcquireLight;
    std::function<void(void*, const SVector3&, float, float)> m_fnPlaceLight;
    std::function<void(void*)> m_fnReleaseLight;
    std::function<void(SGeneratorFireEmitter&)> m_fnStepEmitter;
    std::function<void(const CFireWaterGenerator&)> m_fnDrawFire;
    // The weather's start time of the current storm (negative when none).
    std::function<float()> m_fnStormStartTime;
    // A socket's glow sprite: point, texture, grey level, alpha, size (moved
    // toward the camera of view 0 by 30).
    std::function<void(const SVector3&, int32_t, int32_t, int32_t, float)> m_fnDrawGlow;
    // A quest's state (2: done).
    std::function<int32_t(int32_t)> m_fnQuestState;
    // A tutorial action done (0: a fire lit).
    std::function<void(int32_t)> m_fnTutorialActionDone;
};
SResourceGeneratorHooks& GetResourceGeneratorHooks();

class CFireWaterGenerator : public CInstance_Game
{
  public:
    explicit CFireWaterGenerator(int32_t p_nKind, bool p_bWithVirtualBase = true);
    ~CFireWaterGenerator() override;

    void Init() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override;
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CFireWaterGenerator"; }

    void SetLit(bool p_bLit);
    bool IsFireBurning() const;
    bool IsFireOut() const;
    int32_t GetGeneratorKind() const { return m_nKind; }
    int32_t GetToken() const { return kGeneratorTokenBase + m_nKind; }
    bool IsInWorld() const { return m_nPlacementCell >= 0; }
    void DrawFire() const;
    // Gives back the night light and stops the crackle.
    void ReleaseEffects();

    static CFireWaterGenerator* GetGenerator(int32_t p_nIndex);
    static int32_t GetGeneratorCount();
    static int32_t FindAt(const SVector3& p_rPoint, CFireWaterGenerator** p_ppOut);
    static bool FindBurningFireNear(SVector3* p_pOut, const SVector3& p_rPoint);
    static float GetNightLightFactor();
    static void UpdateRainOnFires();
    static void PutOutFiresAfterRain();
    static void CallAfterLevelLoad();
    // Forgets every generator (the level closes).
    static void ClearRegistry();

    int32_t m_nKind;
    float m_fFlicker = 0.0f;
    float m_fFlickerFrom = 0.0f;
    float m_fFlickerTo = 1.0f;
    float m_fFlickerPeriod = 0.0f;
    float m_fFlickerTime = 0.0f;
    float m_fTargetIntensity = 0.0f;
    float m_fIntensity = 0.0f;
    float m_fUseRadiusSq;
    float m_fVisibleIntensity = 0.0f;
    SGeneratorFireEmitter m_FireEmitter;
    SVector3 m_vUsePoint = {0, 0, 0};
    SVector3 m_vUsePoint2 = {0, 0, 0};
    int32_t m_nLoopSoundSlot = -1;
    float m_fLoopSoundVolume = 0.0f;
    float m_fLoopSoundDelay = 0.0f;
    float m_fRainTimer = 1.0f;
    float m_fLitTime = -1.0f;
    void* m_pLight = nullptr;

  protected:
    // Sends an instance message to the world instance with that id; false
    // when the id names no instance that takes messages.
    static bool SendToInstance(int32_t p_nInstanceId, uint16_t p_nType, const CNetworkEventData* p_pPayload);
    static bool IsHostOrOffline();
    static float TimeStep();
    static float SessionTime();

  private:
    void StopCrackle();
};

// Registers the builders of the generators (fire, water, fuel, the lightning
// accumulators), of the item stack and one-shot generators, the interactive
// elements and the tutorial and recipe sheets.
void RegisterResourceGenerators();
// The class-wide steps of the stations, every frame from the level update
// while the game runs: rain on fires, the after-rain rules, item stacks.
void UpdateResourceStations();
// Forgets the level's generators, wells and item stack generators (the level closes).
void CloseResourceStations();
