#pragma once

// The level's weather: a six-state machine (sun, clouds, storm, rain, end of
// storm, end of clouds) whose state lengths come from the tuning variables.
// Each frame it ramps five amounts in [0, 1] (rain, cloud, skin wetness,
// water level, cloud shade) that the lighting, the rain, the night fog and
// many effects read. Only the host (or a machine playing alone) leaves a
// state; it sends each new state to the other machine (message 182), which
// then runs the same ramps. A weather item (message 183) fast-forwards it.
// It plays the rain loop and thunder and drives the lightning during stormy
// rain; its state is kept in the character save.
//
// The lightning picks a strike every 7 to 13 s on the host and tells both
// machines (message 185); each plays thunder and shows flashes: an FX light,
// a white screen flash and, for a direct hit, a vertical bolt.

#include <cstdint>

#include "network/network_event_data.h"
#include "network/network_instance.h"
#include "platform/vector3.h"

struct SSoundVoice;
struct SFxTimedEffect;
class CVantorInstance;

constexpr uint16_t kMeteoStateMessage = 182;
constexpr uint16_t kMeteoSpeedUpMessage = 183;
constexpr uint16_t kMeteoFastForwardMessage = 184;
constexpr uint16_t kLightningStrikeMessage = 185;
constexpr uint16_t kLightningStruckMessage = 177;
// The host's day/night clock, every 120 s of an online game.
constexpr uint16_t kDayClockSyncMessage = 164;

// The 23-word save record.
struct SMeteoSaveRecord
{
    uint32_t m_anWords[23] = {};
    static void Reset(SMeteoSaveRecord& p_rRecord);
};
static_assert(sizeof(SMeteoSaveRecord) == 92, "the weather record is 92 bytes");

struct SMeteoStatePayload : CNetworkEventData
{
    uint8_t m_nState = 0;
    SNetworkEventField m_NodeState;
    float m_fRampLength = 0.0f;
    SNetworkEventField m_NodeRamp;
    float m_fDuration = 0.0f;
    SNetworkEventField m_NodeDuration;
    uint8_t m_nKind = 0;
    SNetworkEventField m_NodeKind;
    float m_fStormStart = 0.0f;
    SNetworkEventField m_NodeStorm;
    SMeteoStatePayload();
};

// Two 32-bit words (the bits of two floats for message 184).
struct SMeteoIntPair : CNetworkEventData
{
    int32_t m_nA = 0;
    SNetworkEventField m_NodeA;
    int32_t m_nB = 0;
    SNetworkEventField m_NodeB;
    SMeteoIntPair();
};

struct SLightningStrikePayload : CNetworkEventData
{
    float m_afPoint[3] = {0, 0, 0};
    SNetworkEventField m_NodePoint;
    uint8_t m_bDirect = 0;
    SNetworkEventField m_NodeDirect;
    int16_t m_nTarget = -1;
    SNetworkEventField m_NodeTarget;
    SLightningStrikePayload();
};

// The day/night clock's sync record: game time, start hour, debug offset
// and hour offset.
struct SDayClockSyncPayload : CNetworkEventData
{
    float m_afRecord[4] = {0, 0, 0, 0};
    SNetworkEventField m_NodeRecord;
    SDayClockSyncPayload();
};

// A shuffled deck of 0..n-1, drawn one by one and reshuffled when used up.
class CIndexDeck
{
  public:
    explicit CIndexDeck(int32_t p_nCount);
    int32_t Draw();

  private:
    int32_t m_aIndices[8] = {};
    int32_t m_nCount = 0;
    int32_t m_nNext = 0;
    void Shuffle();
};

class CFX_Meteo_Lightning : public CNetworkInstance
{
  public:
    CFX_Meteo_Lightning();
    ~CFX_Meteo_Lightning() override;
    void Update();
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;

    float m_fStrikeTimer;
};
extern CFX_Meteo_Lightning* g_pFxLightning;

enum EMeteoState : int32_t
{
    e_Meteo_Sunny = 0,
    e_Meteo_Cloudy = 1,
    e_Meteo_Stormy = 2,
    e_Meteo_Rain = 3,
    e_Meteo_EndStorm = 4,
    e_Meteo_EndClouds = 5,
};

class CFX_Meteo : public CNetworkInstance
{
  public:
    CFX_Meteo();
    ~CFX_Meteo() override;

    void Reset();
    void EnterSunny();
    // Full rain at once, for as long as a level lasts.
    void EnterLastingRain();
    void Update();
    void StepStateMachine();
    float GetRainFactor() const;
    void WriteSave(SMeteoSaveRecord& p_rRecord) const;
    void ReadSave(const SMeteoSaveRecord& p_rRecord);
    // Brings the state's time, duration and ramp within what the tuning can
    // give the state (a lasting rain's own length while that run option is
    // on); false when they already were.
    bool LimitStateTimes();
    void SendState();
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    // Progress of the state's ramp in [0, 1]; 1 for a ramp length of 0 or less.
    float GetRampProgress() const;
    static const char* GetStateName(int32_t p_nState);

    float m_fRain = 0.0f;
    float m_fCloud = 0.0f;
    float m_fSkinWetness = 0.0f;
    float m_fWaterLevel = 0.0f;
    float m_fCloudShade = 0.0f;
    float m_afRendererCopies[3] = {0, 0, 0};
    int32_t m_nState = 0;
    float m_fStateTime = 0.0f;
    float m_fStateDuration = 1.0f;
    float m_fRampLength = 1.0f;
    float m_fLastHeavyRainTime = -10000.0f;
    float m_fStormStartTime = -10000.0f;
    SSoundVoice* m_pRainVoice = nullptr;
    float m_fThunderTimer = 0.0f;
    int32_t m_nRainKind = 0;
    CIndexDeck* m_pKindDeck = nullptr;
    uint8_t m_bFastForward = 0;
    CFX_Meteo_Lightning* m_pLightning = nullptr;

  private:
    void Transition();
    void Thunder(float r);
};
extern CFX_Meteo* g_pFxMeteo;

// What the weather and the lightning reach outside the effects: sounds,
// lightning accumulators and the screen flash. Null entries do nothing (the
// sound entries default to the game's play functions).
struct SWeatherHooks
{
    SSoundVoice* (*m_pfnPlayLoop)(int32_t p_nId, float p_fVolume) = nullptr;
    void (*m_pfnSetVolume)(SSoundVoice* p_pVoice, float p_fVolume) = nullptr;
    void (*m_pfnStopLoop)(SSoundVoice* p_pVoice) = nullptr;
    // Duration in seconds of the voice started, -1 when nothing plays.
    float (*m_pfnPlayThunder)(int32_t p_nId, float p_fVolume, float p_fPan) = nullptr;
    // A ready accumulator whose last strike differs from the storm start
    // time, chosen at random: its world index and position; false for none.
    bool (*m_pfnPickAccumulator)(float p_fStormStart, int32_t* p_pIndex, SVector3* p_pPosition) = nullptr;
    bool (*m_pfnIsAccumulator)(CVantorInstance* p_pInstance) = nullptr;
    // Message 177 to the struck accumulator.
    void (*m_pfnNotifyStruck)(CVantorInstance* p_pInstance) = nullptr;
    // The full-screen flash (alpha 0..255) and the bolt.
    void (*m_pfnDrawFlash)(int32_t p_nAlpha) = nullptr;
};
SWeatherHooks& GetWeatherHooks();
void ResetWeatherHooks();

// Strike and flash records of the timed pool (what the message 185 handler
// makes), exposed for the tests.
struct SLightningStrikeData
{
    float m_fFlashTimer;
    uint8_t m_bDirect;
    uint8_t m_bFirstFlash;
    CVantorInstance* m_pTarget;
};
void UpdateLightningStrike(SFxTimedEffect* p_pRecord);
void OnLightningStrikeEnd(SFxTimedEffect* p_pRecord);
void DrawLightningFlash(SFxTimedEffect* p_pRecord);
void ReleaseLightningFlash(SFxTimedEffect* p_pRecord);
// The flash brightness at a life ratio.
float LightningFlashBrightness(float p_fLifeRatio);

// Headless runs: every level's weather starts in full rain (state 3, plain
// rain, no ramp) and stays there, instead of the tuning's sunny start.
void SetWeatherStartsRaining(bool p_bRaining);
bool DoesWeatherStartRaining();
// On the host of an online game: sends the day/night clock to the other
// machine, which takes it (message 164). Until the players' own network parts
// carry it, the weather's instance, which both machines make, delivers it.
// False when there is nothing to send or no one to send it to.
bool SendDayClockSync();

// The effects manager's steps.
void CreateMeteo();
void UpdateMeteo();
void DestroyMeteo();
float GetMeteoRainAmount();

// Save hand-over: the weather, hour and day into a player record's fields and back.
void WriteMeteoSave(uint8_t p_aRecord[92]);
// False when the record was refused (nothing applied).
bool ReadMeteoSave(const uint8_t p_aRecord[92]);
