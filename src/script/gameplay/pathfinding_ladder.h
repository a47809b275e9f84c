// A ladder given by its two ends, as the pathfinding graph sees it: a game
// instance (class code non-zero) and a control instance whose entry point is
// the top end for a reference higher than the middle, else the bottom end.
// The graph builder tool places these from a level's pathfinding source; the
// level objects' own ladder answers the graph through the same interface.
#pragma once

#include "scene/world/vantor_instance.h"
#include "script/gameplay/pathfinding_graph.h"

class CPathLadderPoints : public CVantorInstance, public IPathControlInstance
{
  public:
    CPathLadderPoints(uint32_t p_nId, const SVector3& p_rBottom, const SVector3& p_rTop)
        : m_vBottom(p_rBottom), m_vTop(p_rTop)
    {
        m_nId = p_nId;
        m_nFlags = e_VantorKindGameObject | kVantorFlagNoCollision;
        m_vPosition = p_rBottom;
    }

    const uint16_t* GetGameClassCode() override { return &m_nClassCode; }
    void GetControlMiddle(SVector3& p_rOut) override
    {
        p_rOut = {(m_vBottom.x + m_vTop.x) * 0.5f, (m_vBottom.y + m_vTop.y) * 0.5f, (m_vBottom.z + m_vTop.z) * 0.5f};
    }
    void GetControlEntryPoint(const SVector3& p_rReference, SVector3& p_rOut) override
    {
        SVector3 vMiddle;
        GetControlMiddle(vMiddle);
        p_rOut = p_rReference.y > vMiddle.y ? m_vTop : m_vBottom;
    }

    SVector3 m_vBottom;
    SVector3 m_vTop;
    uint16_t m_nClassCode = 1;
};
