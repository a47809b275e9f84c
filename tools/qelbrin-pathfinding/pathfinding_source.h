// The pathfinding source of a level ("<name>.pathfinding.toml"): the built
// world it stands on, the paths the level script names (each point becomes a
// node), the links between existing nodes and the ladders. Building it gives
// the same graph as the game's first load of the level would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vector3.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/gameplay/pathfinding_ladder.h"

struct SPathfindingSource
{
    struct SPath
    {
        std::string m_sName;
        std::vector<SVector3> m_avPoints;
    };
    struct SLink
    {
        std::vector<SVector3> m_avPoints;
        bool m_bTwoWay = true;
    };
    struct SLadder
    {
        uint32_t m_nId = 0;
        SVector3 m_vBottom = {0, 0, 0};
        SVector3 m_vTop = {0, 0, 0};
    };
    std::string m_sWorld; // the world's data path without extension
    std::vector<SPath> m_aPaths;
    std::vector<SLink> m_aLinks;
    std::vector<SLadder> m_aLadders;
};

// False, with "file:line: message", for a source that cannot be used.
bool ParsePathfindingSource(const std::string& p_sText, const std::string& p_sName, SPathfindingSource& p_rOut,
                            std::string& p_rError);
bool ParsePathfindingSourceFile(const std::string& p_sPath, SPathfindingSource& p_rOut, std::string& p_rError);

// The world and the level's ladders, loaded as the game holds them: the world
// published as the current one, the ladders in its instance table.
class CPathfindingLevel
{
  public:
    // Loads "<world>.gel" and ".vis" under the data root. False (reason) when
    // the world file cannot be used.
    bool Load(const SPathfindingSource& p_rSource, std::string& p_rError);
    // Registers the paths, links and ladders on a graph in build mode, in that order.
    void Register(CPathfindingGraph& p_rGraph);
    ~CPathfindingLevel();

    std::unique_ptr<CVantorWorld> m_pWorld;
    std::vector<std::unique_ptr<CPathLadderPoints>> m_apLadders;
    std::vector<SPolyline> m_aPolylines; // paths, then links
    const SPathfindingSource* m_pSource = nullptr;
};
