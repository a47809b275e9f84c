// The tuning block of every non-player character: size, speeds, damage,
// health, perception ranges, corpse and respawn times and rewards, filled
// at the NPC's Init from fixed values by kind and from the tuning
// variables of "GeneralVars2.dat", then scaled by island and difficulty.
#pragma once

#include <cstdint>

class CCharacterMessage;

// What the block needs to know of its NPC besides its kind.
struct SNpcTuningOwner
{
    CCharacterMessage* m_pCharacter = nullptr;
    int32_t m_nKind = -1;          // -1: the character's own kind
    int32_t m_nVariant = 0;        // walker zombie variant 3 is the strong one
    int32_t m_nAppearanceSet = 0;  // walker zombies: the island set 0..3
    float m_fSizeScale = 1.0f;     // rhea and iguana kinds; 1 for a full-size animal
};

class CNpcTuning
{
  public:
    void Init(const SNpcTuningOwner& p_rOwner);
    void ApplyScaling(bool p_bHealth, bool p_bDamage, bool p_bBurnRate);
    // Back to the built-in values.
    void SetDefaults();

    float m_fHeight = 170.0f;
    float m_fInitDistance = 1500.0f;
    float m_fRadius = 35.0f;
    float m_fRayRadius = 50.0f;
    float m_fWayParam1 = 30.0f;
    float m_fWayParam2 = 60.0f;
    float m_fReach = 150.0f;
    float m_fWayParam3 = 30.0f;
    float m_afAttackDamage[5] = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
    float m_fThrownDamage = 1.0f;
    float m_fWalkSpeed = 220.0f;
    float m_fRunSpeed = 500.0f;
    float m_fTurnSpeed = 9.42f;
    float m_fSpeedFactor = 1.0f;
    float m_fHealth = 15.0f;
    float m_fSecondHealth = 0.0f;
    float m_fRestartValue = 15.0f;
    float m_fCinematicValue = 0.0f;
    float m_fStalkerDistance = 150.0f;
    float m_fSightMin = 600.0f;
    float m_fSightMax = 900.0f;
    float m_fHearMin = 300.0f;
    float m_fHearMax = 600.0f;
    float m_afScriptOffsets[3] = {0.0f, 0.0f, 0.0f};
    float m_fFadeInTime = 1.0f;
    float m_fQuestValue = 0.3f;
    uint8_t m_bReturnFlag = 1;
    float m_fMinImpactPhase = 0.5f;
    float m_fAttackDistance = 30.0f;
    uint8_t m_bUpdateFlag = 1;
    uint8_t m_bHelperFlag = 1;
    int32_t m_nScriptCount = 4;
    uint8_t m_bGroundCheckAtDeath = 0;
    uint8_t m_bDeactivateReset = 1;
    float m_fBoundExtra = 100.0f;
    float m_fHeadshotScale = 3.0f;
    float m_fCorpseTime = 60.0f;
    float m_fRespawnDelay = 10.0f;
    float m_fBurnRate = 0.7f;
    float m_fReplicaValue = 0.0f;
    int32_t m_nKillCategory = 16;
    int32_t m_nKillXp = 0;
    CCharacterMessage* m_pOwner = nullptr;

    // The owner's kind and island set, kept for ApplyScaling.
    int32_t m_nKind = -1;
    int32_t m_nAppearanceSet = 0;

    // Copies the four perception ranges into the owner's threat table.
    void CopyRangesToThreatTable() const;
};

// What each read of the tuning variables may hold.
enum ENpcTuningRange
{
    e_TuningHealth,   // 0 .. 1e6
    e_TuningDamage,   // 0 .. 1e6
    e_TuningTime,     // 0 .. 3600 s
    e_TuningXp,       // 0 .. 1e6
    e_TuningScale,    // 0 .. 100
    e_TuningDistance, // 0 .. 1e5 units
    e_TuningSpeed,    // 0 .. 1e4 units per second
    e_TuningAggro     // 0 .. 1e6
};

// A tuning variable by its name, checked against its range: a value outside
// it (or not a number) is reported with the variable's name and brought to
// the nearest bound; an unknown name is reported and gives 0.
float GetNpcTuningVar(const char* p_szName, ENpcTuningRange p_eRange = e_TuningAggro);
// The index of a tuning variable by its exact name, -1 when there is none.
int32_t FindTuningVarIndex(const char* p_szName);
// Every tuning variable name the NPC block reads (for the check that each exists).
int32_t GetNpcTuningVarNames(const char* const** p_pppNames);
