// What the player's life asks of the game around it: the visible interface
// that carries hurt effects to the screen and the other machine, the pad
// rumble, the equipment's armour, the inventory's torch and lamp, the story
// quests that unlock the survival gauges and the player record's flags. The
// main game installs the answers at start-up; without them the player wears
// no armour, holds no lamp and every gauge is unlocked.
#pragma once

#include <cstdint>
#include <string>

#include "network/net_msg_damage.h"

class CPersonnage;

// Messages the player sends to its visible interface.
enum EPersoVisibleMessage : int32_t
{
    e_PersoVisCameraShake = 8,
    e_PersoVisShot = 9,
    e_PersoVisHurt = 12,
    e_PersoVisShake = 13,
    e_PersoVisLamp = 14,
    e_PersoVisExitRequest = 17,
    e_PersoVisExit = 18,
    e_PersoVisBedRest = 19,
    e_PersoVisBurnFlash = 15,
    e_PersoVisPiranha = 21,
    e_PersoVisDeathByFire = 22,
    e_PersoVisDeath = 23,
    e_PersoVisThrow = 25,
    e_PersoVisWeaponStopped = 26,
    e_PersoVisWeaponBroken = 44,
    e_PersoVisElectrogunMode = 45,
    e_PersoVisStun = 46,
    e_PersoVisBodyEffectOn = 47,
    e_PersoVisBodyEffectOff = 48,
    e_PersoVisIgnite = 114,
    e_PersoVisExtinguish = 115,
    e_PersoVisMolotovFire = 116
};

// The level-wide flags the players' visible interfaces raise: a player taken
// by a piranha (the level is left), and whether the last death was by fire.
bool IsPersoLevelExitRaised();
bool IsPersoDeathByFire();
void ResetPersoLevelFlags();
// A restored level save has not been left: its exit flag comes down.
void ClearPersoLevelExit();

// The damage types the player's table knows by number.
constexpr int32_t kPersoDamageStarvation = 18;
constexpr int32_t kPersoDamageFinishOff = 25;
constexpr int32_t kPersoDamageWalker = 15;

// A hit larger than this is taken as this (no body has more health).
constexpr float kPersoDamageLimit = 1.0e6f;

// The evade dash.
constexpr float kPersoEvadeSpeed = 800.0f;
constexpr float kPersoEvadeRecoverDuration = 0.4f;
// The smallest divisor of the dash's gauge drain: a weak rush statistic
// (a multiplier at or below 0.4 / 1.3) would otherwise give an endless dash.
constexpr float kPersoEvadeMinDrainDivisor = 0.1f;
// The gauge drained per second of dash is 1 / this, for rush multiplier s
// and ground factor k (1.3 dry, 0.65 in water or on the special ground).
inline float GetEvadeDrainDivisor(float p_fRush, float p_fGround)
{
    const float f = p_fRush * p_fGround - 0.4f;
    return f > kPersoEvadeMinDrainDivisor ? f : kPersoEvadeMinDrainDivisor;
}

// In the hardest difficulties a lamp whose battery has this many seconds
// left flickers: the last 3 s, and 2 s every quarter of a minute before that
// down from two minutes.
inline bool IsLampFlickerWindow(float p_fRemaining)
{
    if (!(p_fRemaining >= 0.0f) || p_fRemaining > 122.0f)
        return false;
    if (p_fRemaining <= 3.0f)
        return true;
    for (float fStart = 15.0f; fStart <= 120.0f; fStart += 15.0f)
        if (p_fRemaining >= fStart && p_fRemaining <= fStart + 2.0f)
            return true;
    return false;
}
// The lamp's text when its battery runs out in the hardest difficulties.
constexpr int32_t kPersoLampEmptyText = 0x20000 + 7819;

// The sound bank of player 0 (player i uses the one i after it).
constexpr int32_t kPersoSoundBankFirst = 2;

// The warning level of a survival gauge.
constexpr float GetGaugeWarningLevel() { return 0.5f; }

struct SPersoLifeHooks
{
    // A message to the player's visible interface (value: its one number).
    void (*m_pfnVisibleMessage)(CPersonnage&, int32_t p_nMessage, float p_fValue) = nullptr;
    void (*m_pfnRumble)(int32_t p_nPad, float p_fStrength, float p_fHold, float p_fFade) = nullptr;
    // Sum of the worn items' damage reductions (0..1 each).
    float (*m_pfnArmourReduction)(CPersonnage&) = nullptr;
    // The inventory holds an item of the catalogue name.
    bool (*m_pfnHasItem)(CPersonnage&, const char* p_szItem) = nullptr;
    // The worn boots carry a protection value (their own step sounds).
    bool (*m_pfnHasBootItem)(CPersonnage&) = nullptr;
    // A worn item protects from lava.
    bool (*m_pfnLavaProtection)(CPersonnage&) = nullptr;
    // The inventory screen is in use.
    bool (*m_pfnInventoryInUse)(CPersonnage&) = nullptr;
    bool (*m_pfnIsStoryLevel)() = nullptr;
    // The state of a story quest (0 not started).
    int32_t (*m_pfnQuestState)(int32_t p_nQuest) = nullptr;
    bool (*m_pfnHasPlayerFlag)(CPersonnage&, int32_t p_nFlag) = nullptr;
    // The level script froze the gauges.
    bool (*m_pfnGaugesFrozen)() = nullptr;
    // The level is being left (the session's state 5).
    bool (*m_pfnLevelLeaving)() = nullptr;
    // A player statistic went up by one (the death table, the gun's ignitions).
    void (*m_pfnCountStat)(int32_t p_nStat) = nullptr;
    // The day clock moved on by hours.
    void (*m_pfnAdvanceClock)(float p_fHours) = nullptr;
};
SPersoLifeHooks& GetPersoLifeHooks();
void ResetPersoLifeHooks();

// The death statistic that an attacker's class code adds (beside
// "nbDeaths", index 0); -1 for none.
int32_t GetDeathStatForAttacker(uint32_t p_nClassCode, int32_t p_nWalkerVariant);

// Time left before health runs out from the survival gauges alone: gauge
// seconds left a, b, c (any order), health fraction h, and the seconds d one
// empty gauge takes to empty a full health bar.
float ComputeSurvivalTime(float p_fA, float p_fB, float p_fC, float p_fHealthFraction, float p_fHealthTime);

// The character's voice: recordings grouped by the line the game asks for
// (0 the general comments; 3 and 39 the partner's call, 22 and 61 the words
// while helping a partner up, 11 and 48 the level objects' comments). One is
// said at most every few seconds, never the same recording twice in a row
// when its line has others.
struct SCharaVoiceEntry
{
    int32_t m_nVoiceId = 0;
    int32_t m_nBank = 0;
    int32_t m_nLine = 0;
};

// The lines the characters have recordings for, and how many of each.
constexpr int32_t kCharaVoiceLines[] = {0, 3, 11, 22, 39, 48, 61};
constexpr int32_t kCharaVoiceTakes = 2;
// The recording of a character's take of a line: its voice id (never 0) and
// its file under the data folder, "Voices/Characters/VOICE_CHARA_<bank>_<id>.wav"
// (the bank is the character number).
constexpr int32_t CharaVoiceId(int32_t p_nLine, int32_t p_nTake) { return 100 + 10 * p_nLine + p_nTake; }
std::string GetCharaVoiceFile(int32_t p_nBank, int32_t p_nVoiceId);
// The voice table of a character number (0 to 3); null with a count of 0
// for any other.
const SCharaVoiceEntry* GetCharaVoiceTable(int32_t p_nCharacter, int32_t* p_pCount);

class CCharaVoice
{
  public:
    void SetTable(const SCharaVoiceEntry* p_pTable, int32_t p_nCount)
    {
        m_pTable = p_pTable;
        m_nCount = p_pTable != nullptr && p_nCount > 0 ? p_nCount : 0;
    }
    // The table index of the recording played for the line, -1 when nothing
    // was (the line has none, the dialogue is busy or the last was too recent).
    int32_t Play(float p_fNow, int32_t p_nLine = 0);

    float m_fLastPlayTime = -10000.0f;
    float m_fMinInterval = 5.0f;
    bool m_bAvoidRepeat = true;
    int32_t m_nLastLine = -1;
    const SCharaVoiceEntry* m_pTable = nullptr;
    int32_t m_nCount = 0;
};
