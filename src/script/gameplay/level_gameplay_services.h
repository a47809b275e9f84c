// The level's pathfinding graph, ground items and static instances as the
// level flow opens, prepares, steps and closes them.
#pragma once

struct SLevelGameplayOptions
{
    bool m_bCreatePathfindingData = false; // the options' "Create PathFinding Data" switch
    bool m_bTowerDefence = false;          // 512 ground items instead of 128
    bool m_bDetail = true;                 // the configuration's detail flag
};

// Level load, after the world: the graph is created and reads
// "<level without extension>.pfd" (or enters build mode), the world-item
// manager sizes its cell table from the world, the static-instance manager
// takes the level file's LOD file.
void OpenLevelGameplayServices(const char* p_szLevelFile, const SLevelGameplayOptions& p_rOptions);
// After the level's objects and script initialised: the graph is resolved or
// built (and its file written), the static instances sorted into cells.
void PrepareLevelGameplayServices();
// Once per frame from the level update: ground items (torches burn, items
// expire, then drawn), static instances and the world's activity by distance.
void UpdateLevelGameplayServices();
// Level close: the ground items are swept with their manager, the graph and
// the static instances destroyed.
void CloseLevelGameplayServices();
