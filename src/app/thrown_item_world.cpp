/*
 * Carries out what the thrown-item code asks of the game by passing it on to the molotov effect,
 * the character pool, the registered characters, the world items, the brambles and the weather.
 * Characters cross this interface as integer ids, with -1 for none, and are looked up again when a
 * call needs them. One static object serves the whole program: opening a session installs it and
 * closing takes it out. Apart from the flag for a log line already written, it holds no state of
 * its own.
 */
#include "app/thrown_item_world.h"

#include <cmath>

#include "fx/molotov_fx.h"
#include "fx/weather.h"
#include "game/npc/character_message.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_pool.h"
#include "game/objects/ronces.h"
#include "game/player/personnage.h"
#include "network/network_instance.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "script/gameplay/thrown_items.h"
#include "script/gameplay/world_item_manager.h"

namespace
{
constexpr int32_t kBaitKind = 13;

class CGameThrownItemWorld final : public IThrownItemWorld
{
  public:
    int32_t FindItem(const char* p_pszName) override { return FindCatalogueItem(p_pszName); }
    void StartMolotovFlight(int32_t p_nThrower, int32_t p_nItem, const SVector3& p_rStart,
                            const SVector3& p_rVelocity, float p_fScale) override
    {
        // With no molotov effect present the flight is simply not started, and the caller gets no
        // sign of it.
        if (g_pFxMolotov != nullptr)
            g_pFxMolotov->Throw(p_nThrower, p_nItem, p_rStart, p_rVelocity, p_fScale);
    }
    // The level's pooled bait characters; a level whose pool has none
    // throws the bait without its character.
    int32_t TakePooledNpc(int32_t p_nKind, int32_t p_nVariant) override
    {
        // A missing pool and a pool with nothing to give end the same way, as a null character and
        // an id of -1.
        CGenericNpc* pNpc = g_pNpcPool != nullptr ? g_pNpcPool->Take(p_nKind, p_nVariant, -1, false) : nullptr;
        if (pNpc == nullptr)
        {
            if (!m_bReportedNoBait)
            {
                // Keeps a level without bait characters from logging at every throw;
                // OpenThrownItemWorld clears it again.
                m_bReportedNoBait = true;
                LogPrint("Thrown item: no pooled character of kind %d (variant %d), none follows the bait\n",
                         int(p_nKind), int(p_nVariant));
            }
            return -1;
        }
        return int32_t(pNpc->m_nId);
    }
    int32_t AppearNpc(int32_t p_nInstance, const SVector3& p_rPoint) override
    {
        // The cast gives null both for an unknown id and for a character that is not a
        // CGenericNpc, so either returns -1.
        auto* pNpc = dynamic_cast<CGenericNpc*>(FindRegisteredCharacter(p_nInstance));
        if (pNpc == nullptr)
            return -1;
        pNpc->Appear(p_rPoint, nullptr);
        return int32_t(pNpc->m_nId);
    }
    void SendMessage(int32_t p_nInstance, uint16_t p_nType, const CNetworkEventData* p_pPayload) override
    {
        CCharacterMessage* p = FindRegisteredCharacter(p_nInstance);
        if (p == nullptr)
        {
            LogPrint("Thrown item: message %u to instance %x not delivered\n", unsigned(p_nType), unsigned(p_nInstance));
            return;
        }
        // The molotov's fire goes through the player's visible interface to
        // every machine.
        if (auto* pPlayer = dynamic_cast<CPersonnage*>(p); pPlayer != nullptr && p_nType == kMsgMolotovFire &&
                                                            p_pPayload != nullptr)
        {
            // Only the message type vouches for this cast: whoever sends kMsgMolotovFire must pass
            // an SNetMsgPoint as its payload.
            const auto* pPoint = static_cast<const SNetMsgPoint*>(p_pPayload);
            pPlayer->SendMolotovFire({pPoint->m_afPoint[0], pPoint->m_afPoint[1], pPoint->m_afPoint[2]});
            // Leaves here so that the fire is not also sent as an ordinary instance message.
            return;
        }
        if (!SendInstanceMessage(p->GetInstanceRef(), p_nType, p_pPayload))
        {
            // No network game: delivered here.
            uint8_t aBuffer[64];
            // The local route hands over packed bytes, as OnInstanceMessage takes a buffer and a
            // size. A payload packed into 12 bytes arrives with size 12, no payload arrives as
            // null with size 0, and a negative size drops the message.
            const int32_t nSize = p_pPayload != nullptr ? p_pPayload->Pack(aBuffer, sizeof(aBuffer)) : 0;
            if (nSize >= 0)
                p->OnInstanceMessage(p_nType, nSize > 0 ? aBuffer : nullptr, nSize);
        }
    }
    void SendToWorldItems(uint16_t p_nType, const CNetworkEventData* p_pPayload) override
    {
        if (g_pWorldItemManager != nullptr)
            SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), p_nType, p_pPayload);
    }
    void PlaySound(int32_t p_nThrower, int32_t p_nSound, float p_fVolume, float p_fDistance) override
    {
        // The distance loses its fraction on the way: 12.9 is passed as 12.
        if (CCharacterMessage* p = FindRegisteredCharacter(p_nThrower))
            p->SendSound(p_nSound, p_fVolume, int32_t(p_fDistance));
    }
    void IgniteBurnablesNear(const SVector3& p_rPoint, float p_fRadius) override
    {
        IgniteRoncesNear(p_rPoint, p_fRadius);
    }
    int32_t GetPlayerCharacter(int32_t p_nPlayer) override
    {
        CPersonnage* p = GetPersonnage(p_nPlayer);
        return p != nullptr ? int32_t(p->m_nId) : -1;
    }
    // The molotov's ignition keeps its own rule for rain.
    void StartFireParticle(const SVector3& p_rPoint, float, int32_t p_nThrower) override
    {
        // The float argument is left unnamed and has no effect here; only the point and the
        // thrower reach the ignition.
        StartMolotovIgnition(p_rPoint, p_nThrower);
    }
    float GetRainLevel() override { return GetMeteoRainAmount(); }
    // The leading :: picks the global function; without it the member would call itself. A count
    // of 0 or below gives 0 without drawing a number.
    int32_t RandomInt(int32_t p_nCount) override { return p_nCount > 0 ? ::RandomInt(p_nCount) : 0; }

    bool m_bReportedNoBait = false;
};

CGameThrownItemWorld s_World;
} // namespace

IThrownItemWorld& GetGameThrownItemWorld()
{
    return s_World;
}

void OpenThrownItemWorld()
{
    // The object outlives the sessions, so the flag must be reset at each opening for a new level
    // to report again.
    s_World.m_bReportedNoBait = false;
    SetThrownItemWorld(&s_World);
}

void CloseThrownItemWorld()
{
    // Another world installed in the meantime stays in place, and closing twice does nothing more.
    if (GetThrownItemWorld() == &s_World)
        SetThrownItemWorld(nullptr);
}
