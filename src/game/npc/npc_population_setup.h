// Binds the level objects' NPC populations (spawners, spawn volumes,
// waves) to the level's NPC pool and the generic NPCs, and the automatic
// spawn managers to the level's spawners on polylines.
#pragma once

void InstallNpcPopulationHooks();
