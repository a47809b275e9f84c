#pragma once

// The world's blast effects built from particle-pool records: the two
// explosions, the burst of a gas container and of script command 1560, fire
// trails and smoke balls, the debris burst, plus the sky dome that follows
// the camera. Everything here runs on the main thread; a full pool skips
// the record in question.

#include <cstdint>

#include "platform/vector3.h"

class CSarvelInstance;

struct SFxModuleHooks;
struct SFxTimedEffect;
class CVantorInstance;
class IFxBoneOwner;

// Texture ids (bank 0) of the blast effects.
constexpr int32_t kFxTexSoftBlob = 65542;
constexpr int32_t kFxTexSpark = 65582;
constexpr int32_t kFxTexDust = 65727;
constexpr int32_t kFxTexSparkStreak = 65732;
constexpr int32_t kFxTexShardA = 65891;
constexpr int32_t kFxTexShardB = 65892;
constexpr int32_t kFxTexSmoke = 65893;
constexpr int32_t kFxTexFlash = 65894;
constexpr int32_t kFxTexFireFirst = 65913;

// Envelope of a life ratio: fades in over the first 30 %, out after 60 %.
float FxEnvelope(float p_fRatio);

void SpawnBigExplosionFx(const SVector3& p_vAt);
void SpawnExplosionFx(const SVector3& p_vAt);
void SpawnExplosionBurst(const SVector3& p_vAt);
// Lifetime <= 0: 1.25 + 0.5 u.
void SpawnFireTrail(const SVector3& p_vAt, const SVector3& p_vSpeed, float p_fScale, float p_fLifeTime);
// Lifetime <= 0: 0.75 + 0.75 u.
// Fire and smoke puffs shed at a bone, and a glow at a bone, for frames where
// the owner's skeleton was evaluated. The owner outlives the records (at most
// 1.75 s).
void SpawnBoneFireTrail(IFxBoneOwner* p_pOwner, int32_t p_nBone, float p_fScale);
void SpawnBoneGlow(IFxBoneOwner* p_pOwner, int32_t p_nBone, float p_fScale);
void SpawnSmokeBall(const SVector3& p_vAt, const SVector3& p_vSpeed, float p_fScale, float p_fLifeTime);
void SpawnLeakJet(const SVector3& p_vAt, const SVector3& p_vDirection, const uint8_t* p_pStopFlag);
void SpawnDebrisBurst(const SVector3& p_vAt);

// Impacts: 15 blood streaks, 15 sparks, and the ground blast (a ring and 50
// dust particles; the short one's dust lives half as long).
constexpr int32_t kFxTexBloodFirst = 65544;
constexpr int32_t kFxTexGroundRing = 65729;
void SpawnImpactParticles(const SVector3& p_vAt, float p_fScale);
void SpawnSparkBurst(const SVector3& p_vAt, const SVector3& p_vDirection);
void SpawnGroundBlast(const SVector3& p_vAt);
void SpawnGroundBlastShort(const SVector3& p_vAt);

// Record callbacks that tests drive directly.
void UpdateExplosionLight(SFxTimedEffect* p_pRecord);
void EndExplosionLight(SFxTimedEffect* p_pRecord);

// What blasts ask of characters: a rumble of every player character of the
// level session (strength, duration, fade). Null until the characters set it.
using PFN_FxRumblePlayers = void (*)(float p_fStrength, float p_fDuration, float p_fFade);
void SetFxRumblePlayers(PFN_FxRumblePlayers p_pfnRumble);

// Sky dome. The model is loaded with the level's effects; it follows the eye
// of player view 0 once the first player character has been set up, at scale
// 0.95 with the detail setting in use, else 0.74.
extern uint8_t g_bSkyFollowsCamera;
struct SFxSkyDome
{
    SVector3 m_vPosition = {0, 0, 0};
    float m_fScale = 1.0f;
    bool m_bLoaded = false;
    bool m_bShownThisFrame = false;
};
extern SFxSkyDome g_SkyDome;
// Whether the detail setting of the configuration in use is non-zero; until
// the application sets it the detail is taken as on (the default configuration).
void SetFxSkyDetailSource(bool (*p_pfnDetailInUse)());
void LoadSkyModel(const char* p_szPath);
void UpdateSkyModel();
// The dome's model, null when the level has none.
CSarvelInstance* GetSkyModel();

// Plugs the modules above (and the decal store) into the effects manager.
void InstallWorldFxHooks(SFxModuleHooks& p_rHooks);
