/*
 * Holds settings for the points of placed NPC paths and a table through which the level's paths
 * are found. The constructor enters a path in the table, Init sizes the settings from the
 * polyline, and script messages then fill them in, so a message before Init finds no points.
 */
#include "game/objects/npc_path.h"

#include <cmath>

#include "game/objects/level_object_services.h"
#include "platform/script_message.h"

namespace
{
CNpcPath* g_apNpcPaths[kNpcPathCapacity] = {};
int32_t g_nNpcPaths = 0;
} // namespace

CNpcPath::CNpcPath() : CInstance_Game(true)
{
    // A path beyond the limit still exists, but Get cannot find it.
    if (g_nNpcPaths >= kNpcPathCapacity)
        LevelObjectReport("Too many NpcPath in this level (max is %d)", kNpcPathCapacity);
    else
        g_apNpcPaths[g_nNpcPaths++] = this;
}

CNpcPath::~CNpcPath()
{
    ForgetAll();
}

int32_t CNpcPath::GetCount()
{
    return g_nNpcPaths;
}

CNpcPath* CNpcPath::Get(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < g_nNpcPaths ? g_apNpcPaths[p_nIndex] : nullptr;
}

void CNpcPath::ForgetAll()
{
    // Only the count is reset; Get checks against it and so no longer returns the old entries.
    g_nNpcPaths = 0;
}

void CNpcPath::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryNpcPath, 57);
    m_aPointSettings.clear();
    m_anSegmentValues.clear();
    std::vector<SVector3> aPoints;
    if (!GetPathPoints(aPoints) || aPoints.empty())
    {
        LevelObjectReport("Attention Npc Path sans polyline %x. Ca ne sert a rien", m_nId);
        return;
    }
    m_aPointSettings.assign(aPoints.size(), SNpcPathPoint());
    // One value per stretch between neighbouring points: 4 points give 3.
    if (aPoints.size() >= 2)
        m_anSegmentValues.assign(aPoints.size() - 1, 0);
}

bool CNpcPath::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kNpcPathPointMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    const int32_t nPoint = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -1;
    const int32_t nMode = p_rMessage.m_nArgc > 2 ? p_rMessage.m_anArgs[2] : -1;
    const int32_t nValue = p_rMessage.m_nArgc > 3 ? p_rMessage.m_anArgs[3] : 0;
    // A point the polyline does not have is reported and changes nothing.
    if (nPoint < 0 || static_cast<size_t>(nPoint) >= m_aPointSettings.size())
    {
        LevelObjectReport("NpcPath %x : pas de point %d", m_nId, nPoint);
        return false;
    }
    SNpcPathPoint& r = m_aPointSettings[static_cast<size_t>(nPoint)];
    // Mode 0 ends the wait but keeps its time; modes other than 0 and 1 change nothing.
    if (nMode == 0)
        r.m_nWait = 0;
    else if (nMode == 1)
    {
        r.m_nWait = 1;
        // The script gives hundredths: 250 becomes 2.5.
        r.m_fWaitTime = static_cast<float>(nValue) / 100.0f;
    }
    return false;
}
