// Explosions at a point (a thrown bomb, an explosive projectile): every
// physical prop and every character around takes damage and a push, the
// non-player characters nearby are alerted, and a blast or, under water, a
// splash is shown. Every machine shows the effects; only the host deals
// damage, pushes and alerts.
#pragma once

#include <cstdint>

#include "platform/vector3.h"

class CInstance_Game;

constexpr int32_t kBombSoundBlast = 704;
constexpr int32_t kBombSoundUnderWater = 705;
constexpr int32_t kProjectileSoundBlast = 703;
constexpr uint8_t kExplosionDamageType = 9;
constexpr float kExplosionPropDamage = 100.0f;
constexpr float kExplosionAlertRadius = 2500.0f;
constexpr float kProjectileBlastRadius = 250.0f;

// A negative radius or damage stands for its tuning value ("Bombe rayon",
// "Bombe degats npc" (times "Degats explosifs augmentes" for a player with
// the explosives perk), "Bombe degats persos"). The excluded character
// (one a projectile hit directly) takes nothing.
void ExplodeAt(const SVector3& p_rPoint, int32_t p_nAttackerId, float p_fRadius, float p_fNpcDamage,
               float p_fPlayerDamage, bool p_bEffects, CInstance_Game* p_pExcluded);
// The explosive projectiles' shorter form: radius 250, players take 0.7 of
// "Bombe degats persos", the explosion's own effect and sound.
void ExplodeProjectile(const SVector3& p_rPoint, int32_t p_nAttackerId, float p_fNpcDamage,
                       CInstance_Game* p_pExcluded);
// The hit ids of explosions come from the network layer's hit counter
// (`Network::TakeHitId`): the last id taken, and taking the next one.
int32_t GetHitSequence();
int32_t NextHitSequence();
// The catalogue index of the bomb item, looked up at start-up (-1 unknown).
extern int32_t g_nBombItem;
void CacheBombItem(int32_t p_nIndex);
