/*
 * Owns one level's pathfinding graph, ground items and static instances in a single file-local
 * record and passes the level's load, start, frame and close steps on to them. Opening first
 * closes what an earlier level left, then creates the three in order. Preparing and updating skip
 * a service that does not exist, so before an opening or after a close they do nothing. The
 * options are copied at opening because the frame update reads the detail flag again.
 */
#include "script/gameplay/level_gameplay_services.h"

#include <memory>
#include <string>

#include "script/gameplay/pathfinding_graph.h"
#include "script/gameplay/static_instance_manager.h"
#include "script/gameplay/world_item_manager.h"

namespace
{

struct SServices
{
    std::unique_ptr<CPathfindingGraph> m_pGraph;
    std::unique_ptr<CWorldItemManager> m_pWorldItems;
    std::unique_ptr<CStaticInstanceManager> m_pStatic;
    SLevelGameplayOptions m_Options;
};
SServices s_Services;

} // namespace

void OpenLevelGameplayServices(const char* p_szLevelFile, const SLevelGameplayOptions& p_rOptions)
{
    CloseLevelGameplayServices();
    s_Services.m_Options = p_rOptions;
    std::string sBase = p_szLevelFile ? p_szLevelFile : "";
    // The extension goes only if its dot follows the last slash: "levels/isle.lvl" becomes
    // "levels/isle", while "levels/a.b/isle" stays whole.
    const size_t nDot = sBase.find_last_of('.');
    const size_t nSlash = sBase.find_last_of("/\\");
    if (nDot != std::string::npos && (nSlash == std::string::npos || nDot > nSlash))
        sBase.resize(nDot);
    s_Services.m_pGraph = std::make_unique<CPathfindingGraph>();
    s_Services.m_pGraph->SetFileName(sBase.c_str());
    s_Services.m_pGraph->LoadOrBuild(p_rOptions.m_bCreatePathfindingData);
    s_Services.m_pWorldItems = std::make_unique<CWorldItemManager>(p_rOptions.m_bTowerDefence);
    // The first player character looks the torch up at its initialisation;
    // until characters exist the level does it.
    if (g_nWorldItemTorchType == -2)
        InitWorldItemTorchType();
    s_Services.m_pStatic = std::make_unique<CStaticInstanceManager>(p_szLevelFile);
    s_Services.m_pStatic->SetDetail(p_rOptions.m_bDetail);
}

void PrepareLevelGameplayServices()
{
    if (s_Services.m_pGraph)
        s_Services.m_pGraph->Prepare();
    if (s_Services.m_pStatic)
        s_Services.m_pStatic->BuildCellLists();
}

void UpdateLevelGameplayServices()
{
    if (s_Services.m_pStatic)
    {
        s_Services.m_pStatic->UpdateWorldActivity(s_Services.m_Options.m_bDetail ? 9000.0f : 7500.0f);
        s_Services.m_pStatic->UpdateInstances();
    }
    if (s_Services.m_pWorldItems)
    {
        s_Services.m_pWorldItems->Update();
        s_Services.m_pWorldItems->RenderItems();
    }
}

void CloseLevelGameplayServices()
{
    // Reverse order of creation. Resetting an empty pointer does nothing, which lets the opening
    // call this with no level loaded.
    s_Services.m_pStatic.reset();
    s_Services.m_pWorldItems.reset();
    s_Services.m_pGraph.reset();
}
