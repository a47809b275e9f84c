#include "app/npc_precreation.h"

#include <cstring>

#include "game/npc/zombie_electric.h"
#include "game/npc/zombie_simple.h"
#include "game/player/personnage.h"
#include "network/online_keep_alive.h"
#include "platform/log.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/run_time_instances.h"
#include "scene/world/vantor_world.h"

namespace
{
enum class EPrecreatedClass
{
    e_None,
    e_Walker,
    e_Electric
};

EPrecreatedClass ClassOf(const char* p_szClass)
{
    if (p_szClass == nullptr)
        return EPrecreatedClass::e_None;
    if (std::strcmp(p_szClass, "CZombieSimple") == 0)
        return EPrecreatedClass::e_Walker;
    if (std::strcmp(p_szClass, "CZombieElectric") == 0)
        return EPrecreatedClass::e_Electric;
    return EPrecreatedClass::e_None;
}

// Where character i of a row starts, from player 0's position.
SVector3 RowPlace(int32_t p_nRow, int32_t p_nSet, int32_t i, const SVector3& p_rPlayer)
{
    const float f = float(i);
    switch (p_nRow)
    {
    case 1:
        return {p_rPlayer.x + 1000.0f * f, p_rPlayer.y - 10000.0f, p_rPlayer.z};
    case 8: // the electric zombies' third of the volcano row
        return {p_rPlayer.x - (1000.0f * f - 1000.0f), -5000.0f, p_rPlayer.z + 70000.0f};
    case 10:
        return {p_rPlayer.x + 1000.0f * f, p_rPlayer.y - 20000.0f, p_rPlayer.z - 20000.0f};
    case 11:
        return {-1500.0f, 20000.0f + 500.0f * f, 20000.0f + 500.0f * float(p_nSet)};
    default:
        return {p_rPlayer.x, p_rPlayer.y - 10000.0f, p_rPlayer.z};
    }
}
} // namespace

bool PrecreateNpcRowInWorld(int32_t p_nRow, const char* p_szClass, int32_t p_nCount, int32_t p_nVariant)
{
    const EPrecreatedClass eClass = ClassOf(p_szClass);
    if (eClass == EPrecreatedClass::e_None || g_pVantorWorld == nullptr || g_pSarvelInstanceGameManager == nullptr ||
        p_nCount <= 0)
        return false;
    // Without a player character (a level with no start) from the origin:
    // every machine makes the same characters whatever it holds.
    const CPersonnage* pPlayer = GetPersonnage(0);
    const SVector3 vPlayer = pPlayer != nullptr ? pPlayer->m_vPosition : SVector3{0, 0, 0};
    uint32_t nFirstId = kVantorInstanceNoId, nLastId = kVantorInstanceNoId;
    int32_t nMade = 0;
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        // Ninety characters take seconds: the other machine keeps hearing this one.
        if (i % 10 == 9)
            KeepOnlineLinksAlive();
        const uint32_t nId = g_pSarvelInstanceGameManager->TakeRunTimeId();
        if (nId == kVantorInstanceNoId)
        {
            LogPrint("NPC pre-creation: row %d stops at %d of %d %s: no run-time id left\n", p_nRow, nMade, p_nCount,
                     p_szClass);
            break;
        }
        CGenericNpc* pNpc = nullptr;
        if (eClass == EPrecreatedClass::e_Electric)
            pNpc = new CZombieElectric(true);
        else if (p_nRow == 1)
            pNpc = new CZombieSimple(true, i & 3, p_nVariant);
        else
            pNpc = new CZombieSimple(true, i % 3, p_nVariant);
        pNpc->m_nId = nId;
        pNpc->m_vPosition = RowPlace(p_nRow, p_nVariant, i, vPlayer);
        if (!AddRunTimeInstance(*g_pVantorWorld, pNpc))
        {
            LogPrint("NPC pre-creation: row %d, id %x refused by the world\n", p_nRow, nId);
            delete pNpc;
            break;
        }
        pNpc->Init();
        pNpc->Restart();
        // The one-shot escape's nine waiting walkers stay out of every cell
        // but in play; the others wait in the pool.
        if (p_nRow == 10)
            pNpc->RemoveFromWorldCell();
        else
            pNpc->ParkInPool();
        if (nMade == 0)
            nFirstId = nId;
        nLastId = nId;
        ++nMade;
    }
    if (nMade > 0)
        LogPrint("NPC pre-creation: row %d, %d %s made (set %d), ids %x to %x\n", p_nRow, nMade, p_szClass, p_nVariant,
                 nFirstId, nLastId);
    return nMade > 0;
}
