/*
 * Checks each frame whether player 0 stands at a station's use point and, on first contact, sends
 * the station the message that lights it or asks it for water. The switch set from outside gates
 * the whole update. A list of stations already dealt with keeps a player who stays on a point from
 * repeating the request. That list empties when the switch is set again or when the game clock
 * object changes, which stands for a new level.
 */
#include "app/station_use_stand_in.h"

#include <algorithm>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "game/player/personnage.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"

namespace
{
bool g_bOn = false;
// Held for comparing addresses only; the pointers are not followed, so entries left from an
// earlier level do no harm before the list is cleared.
std::vector<const CFireWaterGenerator*> g_apUsed;
CGameClock* g_pLevelClock = nullptr;

bool IsAtUsePoint(const CFireWaterGenerator& p_rStation, const SVector3& p_rAt)
{
    const SVector3* apPoints[2] = {&p_rStation.m_vUsePoint, &p_rStation.m_vUsePoint2};
    const int nPoints = p_rStation.m_nKind == e_Generator_Fuel ? 2 : 1;
    for (int i = 0; i < nPoints; ++i)
    {
        const float dx = p_rAt.x - apPoints[i]->x, dy = p_rAt.y - apPoints[i]->y, dz = p_rAt.z - apPoints[i]->z;
        // Compares squares, so no root is needed, and the limit itself is outside: with a squared
        // radius of 4, a distance of 1.9 (3.61) counts and exactly 2 does not.
        if (dx * dx + dy * dy + dz * dz < p_rStation.m_fUseRadiusSq)
            return true;
    }
    return false;
}
} // namespace

void SetStationUseStandIn(bool p_bOn)
{
    g_bOn = p_bOn;
    g_apUsed.clear();
}

bool IsStationUseStandInOn()
{
    return g_bOn;
}

void UpdateStationUseStandIn()
{
    if (!g_bOn)
        return;
    // A new level (a new clock) starts with no station used.
    if (g_pLevelClock != g_pGameClock)
    {
        g_pLevelClock = g_pGameClock;
        // Cleared ahead of the player and time tests below, so the reset happens even while no
        // player exists yet.
        g_apUsed.clear();
    }
    CInstance_Game* pPlayer = GetPlayerList().m_apPlayers[0];
    if (pPlayer == nullptr || g_pGameClock == nullptr || g_pGameClock->m_fGameTime < 1.0f)
        return;
    for (int32_t i = 0; i < CFireWaterGenerator::GetGeneratorCount(); ++i)
    {
        CFireWaterGenerator* pStation = CFireWaterGenerator::GetGenerator(i);
        if (!pStation->IsInWorld() || !IsAtUsePoint(*pStation, pPlayer->m_vPosition) ||
            std::find(g_apUsed.begin(), g_apUsed.end(), pStation) != g_apUsed.end())
            continue;
        // Marked before any message goes out, since the player usually stays within the radius for
        // many frames.
        g_apUsed.push_back(pStation);
        if (pStation->m_nKind == e_Generator_Fire && pStation->IsFireOut())
        {
            LogPrint("Player 0 lights the fire %x\n", pStation->m_nId);
            SendInstanceMessage(pStation->GetInstanceRef(), e_GenMsgLight, nullptr);
        }
        else if (pStation->m_nKind == e_Generator_Water)
        {
            LogPrint("Player 0 draws water at %x\n", pStation->m_nId);
            // The player drinks: its own request, whose answer it takes.
            if (auto* pPersonnage = dynamic_cast<CPersonnage*>(pPlayer))
            {
                pPersonnage->SendWaterRequest(1, *pStation, 1);
                // Without this the plain request below would ask for the same unit a second time.
                continue;
            }
            SNetMsgWaterRequest Request;
            Request.m_nInstance = static_cast<int16_t>(pPlayer->GetIndex());
            Request.m_nUnits = 1;
            SendInstanceMessage(pStation->GetInstanceRef(), e_GenMsgWaterRequest, &Request);
        }
    }
}
