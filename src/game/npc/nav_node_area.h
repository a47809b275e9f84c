// Up to 70 nodes of the level's pathfinding graph that can be reached from
// a point through the graph within a distance, found by a flood over the
// graph's connections from the node nearest to the point; then node
// positions handed out, for instance a random one the main camera does not
// see. Safe-room sieges place their waves with it and several animal and
// zombie kinds choose where they appear or wander.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vector3.h"

class CPathfindingGraph;

constexpr int32_t kNavAreaCapacity = 70;
constexpr int32_t kNavAreaWorkNodes = 16000;

class CNavNodeArea
{
  public:
    // Weighted flood: connections followed both ways only, total cost below
    // the maximum; nodes inside a safe room that is not under siege are left
    // out.
    void SearchAround(const SVector3& p_rPoint, float p_fMinDistance, float p_fRadius, float p_fMaxCost,
                      bool p_bAvoidCostly);
    // Unweighted flood (depth first), controller nodes allowed.
    void SearchAroundSimple(const SVector3& p_rPoint, float p_fMinDistance, float p_fRadius, bool p_bAvoidCostly);
    void GetNodePosition(int32_t p_nIndex, SVector3* p_pOut) const;
    // The first node outside the main view from a random start; (0, 0, 0)
    // for an empty area; the output is left alone when every node is in view.
    void GetRandomOffscreenPosition(SVector3* p_pOut) const;
    int32_t GetFirstWord() const { return m_nCount; }

    int32_t m_nCount = 0;
    int16_t m_aNodes[kNavAreaCapacity] = {};

  private:
    void Keep(int16_t* p_pList, int32_t p_nCount, const SVector3& p_rPoint, float p_fMinDistance);
};

// What the search asks of the rest of the game: the graph (the level's by
// default), whether a point lies in a safe room that is not under siege,
// and whether a point is in the main view.
struct SNavAreaServices
{
    std::function<CPathfindingGraph*()> m_fnGraph;
    std::function<bool(const SVector3&)> m_fnInQuietSafeRoom;
    std::function<bool(const SVector3&)> m_fnInMainView;
};
SNavAreaServices& GetNavAreaServices();
void ResetNavAreaServices();
