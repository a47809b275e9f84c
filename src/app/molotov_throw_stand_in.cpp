/*
 * Setting a time arms the throw, and the per-frame update tests it until a level's clock reaches
 * that time, remembering the clock that was served.
 */
#include "app/molotov_throw_stand_in.h"

#include <cmath>

#include "fx/molotov_fx.h"
#include "game/npc/character_message.h"
#include "game/objects/level_object_factory.h"
#include "platform/game_clock.h"
#include "platform/log.h"

namespace
{
float g_fAfter = -1.0f;
CGameClock* g_pThrownIn = nullptr;
} // namespace

void SetMolotovThrowStandIn(float p_fAfter)
{
    g_fAfter = p_fAfter;
    g_pThrownIn = nullptr;
}

void UpdateMolotovThrowStandIn()
{
    // A negative time means off. The clock pointer doubles as the mark that this level has had its
    // throw.
    if (g_fAfter < 0.0f || g_pGameClock == nullptr || g_pThrownIn == g_pGameClock || g_pFxMolotov == nullptr ||
        g_pGameClock->m_fGameTime < g_fAfter)
        return;
    auto* pPlayer = dynamic_cast<CCharacterMessage*>(GetPlayerList().m_apPlayers[0]);
    if (pPlayer == nullptr)
        return;
    // One throw per level (a new level has a new clock).
    g_pThrownIn = g_pGameClock;
    const int32_t nItem = g_pFxMolotov->GetMolotovItem();
    if (nItem < 0)
    {
        // The clock is already recorded by now, so this is logged once per level, not each frame.
        LogPrint("Player 0 has no molotov to throw: the catalogue has no \"MOLOTOV\"\n");
        return;
    }
    SVector3 f = {0.0f, 0.0f, 1.0f};
    pPlayer->GetMoveDirection(&f);
    const float l = std::sqrt(f.x * f.x + f.z * f.z);
    // Height is dropped and the rest scaled to length 1: (3, 5, 4) gives (0.6, 0, 0.8). A
    // near-zero length falls back to +z instead of dividing by it.
    f = l > 1e-4f ? SVector3{f.x / l, 0.0f, f.z / l} : SVector3{0.0f, 0.0f, 1.0f};
    const SVector3 Start = {pPlayer->m_vPosition.x + 40.0f * f.x, pPlayer->m_vPosition.y + 150.0f,
                            pPlayer->m_vPosition.z + 40.0f * f.z};
    // Up 300 and forward 450 units a second: it lands about 450 in front.
    const SVector3 Velocity = {450.0f * f.x, 300.0f, 450.0f * f.z};
    LogPrint("Player 0 throws a molotov from (%.0f, %.0f, %.0f)\n", Start.x, Start.y, Start.z);
    g_pFxMolotov->Throw(int32_t(pPlayer->m_nId), nItem, Start, Velocity, 1.0f);
}
