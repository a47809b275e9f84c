// What the level flow leaves open between a load and a close: the counts of
// level-scoped objects per module (all 0 once a level is closed), and the
// check of a level's files before anything of it is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SLevelObjectCount
{
    const char* m_szModule;
    int32_t m_nCount;
};
// The level-scoped objects alive now, one row per module.
std::vector<SLevelObjectCount> CountLevelObjects();
// The sum of CountLevelObjects.
int32_t CountAllLevelObjects();

// Reads every file of the level at base path (no extension) that the load
// reads, with its reader: the files the level build always writes (".gel",
// ".vis", ".mb2", ".ins", ".col", ".lit", ".li2", ".cin", ".cli", ".rlk",
// ".std", ".mat") must be there; the pathfinding graph and the script are
// checked when present. False with the file's name and the fault in
// p_rWhy (one line) when the level must not be loaded. With p_pHeld, each
// checked file's bytes are kept there for the loader that reads it next.
class CHeldZunFiles;
bool CheckLevelFiles(const std::string& p_sBase, std::string& p_rWhy, CHeldZunFiles* p_pHeld = nullptr);

// The level's world and what hangs on it: world, texture bank, animation
// file table, model store, visibility, static meshes, light system, scenery
// instances and lights, room links, game instance manager and physics engine,
// in that order. False (the refusal reported on one line) when a file is
// refused; CloseLevelWorld then sweeps what was made.
bool OpenLevelWorld(const char* p_szBase);
void CloseLevelWorld();
// The level's resource bank beside its files ("_PC.RCK"; level 0's "NOA.eng"),
// when there is one (its absence is one log line). False, with the file's
// name and the reader's report in p_rWhy (one line), when it cannot be read.
bool LoadLevelResourceBank(const std::string& p_sBase, int32_t p_nLevel, std::string& p_rWhy);
// The first model-store instance (kind 1) of the world's table that is not
// a game object but has a game render instance whose model has parts: the
// level script must type such an instance as a game object. Its id, or
// kVantorInstanceNoId when there is none.
uint32_t FindRenderMeshWithoutGameObject();
// The engine's level resources, after the world: level textures, bitmaps,
// textures and materials above their watermarks, lights, meshes, level
// buffers, the clock, and the level pool (moved to its next buffer).
void ReleaseLevelEngineResources();
