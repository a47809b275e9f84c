// Ambient sound zones and the ambience mixer. Six sound environments each
// have a looping bed and random one-shots, in a day and a night version. A
// zone is an invisible rectangle that places environment n in the level.
// Once per frame the mixer weighs every environment by the distance from the
// game camera's target point to its nearest zone, gives the rest to the
// level's default environment, lets the one-shots count down by weight and
// by day or night, and cross-fades the single looping bed to the dominant
// environment once it has held for more than a second.
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"

constexpr int32_t kSoundEnvironmentType = 1900;
constexpr int32_t kAmbienceCount = 6;
constexpr int32_t kAmbienceShotCapacity = 16;
constexpr int32_t kSoundEnvironmentMessage = 435;
constexpr float kAmbienceRange = 1000.0f;
constexpr float kAmbienceSwitchTime = 1.0f;
constexpr float kAmbienceFadeTime = 3.0f;

struct SAmbienceShot
{
    int32_t m_nSoundId = -1;
    float m_fMinDelay = 30.0f;
    float m_fMaxDelay = 60.0f;
    float m_fTimer = 0.0f;
    float m_fVolume = 0.7f;
};

struct SAmbienceLoop
{
    int32_t m_nSoundId = -1;
    float m_fVolume = 1.0f;
};

struct SAmbience
{
    SAmbienceShot m_aDayShots[kAmbienceShotCapacity];
    SAmbienceShot m_aNightShots[kAmbienceShotCapacity];
    int32_t m_nDayShots = 0;
    int32_t m_nNightShots = 0;
    SAmbienceLoop m_DayLoop;
    SAmbienceLoop m_NightLoop;
};

// The mixer's state, for the tests and the debug display.
struct SAmbienceMixer
{
    int32_t m_nVoice = -1;
    int32_t m_nPlayingId = -1;
    float m_fFadeTime = 0.0f;
    float m_fSwitchTime = 0.0f;
    float m_fTargetVolume = 1.0f;
    float m_afWeights[kAmbienceCount] = {};
};

class CSoundEnvironment : public CInstance_Game
{
  public:
    CSoundEnvironment();
    ~CSoundEnvironment() override;
    const char* GetLevelClassName() const override { return "CSoundEnvironment"; }

    void Init() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    // The squared horizontal distance from a point to the rectangle.
    float GetDistanceSq(const SVector3& p_rPoint) const;

    static void SetDefaultAmbience(int32_t p_nEnvironment);
    static int32_t GetDefaultAmbience();
    static void UpdateAmbience();
    static float GetNightFactor();
    static float GetAmbienceDistance(const SVector3& p_rPoint, int32_t p_nEnvironment);
    static const SAmbience& GetAmbience(int32_t p_nEnvironment);
    static SAmbienceMixer& GetMixer();
    // The level closes: the zones go, the loop stops, the default is 2 again.
    static void CloseLevel();

    int32_t m_nEnvironment = 1;
    float m_fHalfX = 0.0f;
    float m_fHalfY = 0.0f;
    float m_fHalfZ = 0.0f;
    // The rotation rows that span the rectangle (the third row is the vertical one).
    int32_t m_nAxisX = 0;
    int32_t m_nAxisY = 2;
    CSoundEnvironment* m_pNextZone = nullptr;
};
