// The level's projectile manager: the bullets, arrows, pellets and shots in
// flight, made when the level session opens, stepped once per level frame
// and deleted when the session closes. The game world it flies in: the
// level's segment test, the item catalogue, the weather and clock, the
// effects (arrow breaks, arrows and tracers in flight, explosions) and the
// sounds.
#pragma once

#include <cstdint>

class CBulletNetworkManager;
class IBulletWorld;

void OpenLevelProjectiles();
void UpdateLevelProjectiles();
void CloseLevelProjectiles();
// Null while no level session is open.
CBulletNetworkManager* GetLevelProjectiles();
// The game's world as the projectiles see it (one for the program).
IBulletWorld& GetGameBulletWorld();
