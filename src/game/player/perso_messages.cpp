// The player's instance messages other than hits: the ones every machine
// applies (readiness, fishing and waiting flags, placement), and the ones
// only the machine that owns the player applies (items given and taken, the
// torch picked up, catching fire). Every index and value a peer sends is
// checked; a message that fails is ignored whole.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/bomb_explosion.h"
#include "game/objects/herb.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "game/player/perso_combat_world.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/network_event_data.h"
#include "network/saves/saved_game_manager.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/thrown_items.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"

namespace
{
bool g_abPlayerReady[kMaxPlayers] = {false, false};
bool g_abInventorySynced[kMaxPlayers] = {false, false};
bool g_abPlayerWaiting[kMaxPlayers] = {false, false};
// Raised by a save request, lowered by the save that follows it.
bool g_bSaveAwaitingSync = false;

struct SOnePointMsg : CNetworkEventData
{
    SVector3 m_vPoint = {0, 0, 0};
    SOnePointMsg() { AddField(&m_vPoint, 12); }
};

bool IsCatalogueItem(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr && p_nItem >= 0 && p_nItem < g_pObjectDescriptorManager->GetCount() &&
           g_pObjectDescriptorManager->GetDescriptor(p_nItem) != nullptr;
}

int32_t TorchItem()
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName("TORCH") : -1;
}

bool ValidIndex(int32_t p_nPlayer) { return p_nPlayer >= 0 && p_nPlayer < kMaxPlayers; }

// A herb found for the herbarium: its text and sound.
constexpr int32_t kTextHerbFound = 131072 + 1600;
constexpr int32_t kHerbFoundSound = 821;
} // namespace

bool IsPlayerReady(int32_t p_nPlayer) { return ValidIndex(p_nPlayer) && g_abPlayerReady[p_nPlayer]; }
bool IsPlayerInventorySynced(int32_t p_nPlayer) { return ValidIndex(p_nPlayer) && g_abInventorySynced[p_nPlayer]; }
bool IsPlayerWaiting(int32_t p_nPlayer) { return ValidIndex(p_nPlayer) && g_abPlayerWaiting[p_nPlayer]; }
void ResetPlayerMessageFlags()
{
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        g_abPlayerReady[i] = g_abInventorySynced[i] = g_abPlayerWaiting[i] = false;
    g_bSaveAwaitingSync = false;
}

void CPersonnage::SendInventory(bool p_bOwnerOnly, bool p_bForSave)
{
    if (p_bOwnerOnly && !m_bLocallyOwned)
        return;
    SInventoryBackup Record;
    if (CInventory* pInventory = m_Weapons.GetInventory())
        pInventory->Backup(&Record);
    SNetMsgInventory Message;
    InventoryBackupToBytes(Record, Message.m_aRecord);
    const uint16_t nMessage = p_bForSave    ? e_PersoMsgInventoryForSave
                              : p_bOwnerOnly ? e_PersoMsgInventoryOwner
                                             : e_PersoMsgInventory;
    GetPersoHandsWorld().Send(*this, nMessage, &Message);
}

bool CPersonnage::ApplyInventoryRecord(const void* p_pPayload, int32_t p_nSize)
{
    // A record is taken whole or not at all: its reader checks every count
    // and slot number, the inventory the catalogue's rules.
    SNetMsgInventory Message;
    SInventoryBackup Record;
    const char* pszFault = nullptr;
    if (!ReadInstancePayload(Message, p_pPayload, p_nSize))
        pszFault = "record size";
    else
        InventoryBackupFromBytes(Message.m_aRecord, sizeof(Message.m_aRecord), &Record, &pszFault);
    CInventory* pInventory = m_Weapons.GetInventory();
    if (pszFault == nullptr && pInventory != nullptr && !pInventory->RestoreCheckedBackup(Record))
        pszFault = "catalogue";
    if (pszFault != nullptr)
    {
        ++m_nRefusedRecords;
        LogPrint("CPersonnage %d : inventaire refuse (%s)\n", m_nPlayerIndex, pszFault);
        return false;
    }
    return true;
}

void CPersonnage::SaveWhenAllSynced()
{
    if (!g_bSaveAwaitingSync)
        return;
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (GetPersonnage(i) != nullptr && !g_abInventorySynced[i])
            return;
    g_bSaveAwaitingSync = false;
    LogPrint("CPersonnage %d : inventaires synchronises, sauvegarde\n", m_nPlayerIndex);
    if (GetPersoHandsHooks().m_pfnSaveGame != nullptr)
        GetPersoHandsHooks().m_pfnSaveGame(m_nPlayerIndex);
}

void CPersonnage::CatchFire()
{
    // Every machine shows the flames from the start of a burn on.
    if (m_fBurnTime <= 0.0f)
        SendVisibleMessage(e_PersoVisIgnite);
    m_fBurnTime = GetPersoCombatWorld().GetRain() > 0.3f ? 1.0f : 4.0f;
}

bool CPersonnage::OnPlayerMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    const int32_t nIndex = m_nPlayerIndex;
    // Every machine.
    switch (p_nMessage)
    {
    case 36:
        g_abPlayerReady[nIndex] = true;
        return true;
    case 40:
    case 41:
        m_bFishing = p_nMessage == 40;
        return true;
    case 153:
        g_abPlayerWaiting[nIndex] = true;
        m_bShowWaitingText = true;
        return true;
    case 162:
        // A save asked for: every player's owner sends its inventory, and
        // the machine that plays the asking player saves once all of them
        // have arrived (the other machine does not: its save would start a
        // save transfer that refuses the first one's).
        for (bool& b : g_abInventorySynced)
            b = false;
        if (m_bLocallyOwned)
            g_bSaveAwaitingSync = true;
        for (int32_t i = 0; i < kMaxPlayers; ++i)
            if (CPersonnage* p = GetPersonnage(i))
                p->SendInventory(true, true);
        return true;
    case e_PersoMsgInventoryOwner:
        // The owner's own record only tells that it went out.
        if (m_bLocallyOwned)
        {
            g_abInventorySynced[nIndex] = true;
            return true;
        }
        if (ApplyInventoryRecord(p_pPayload, p_nSize))
            g_abInventorySynced[nIndex] = true;
        return true;
    case e_PersoMsgInventory:
    case e_PersoMsgInventoryForSave:
        if (!ApplyInventoryRecord(p_pPayload, p_nSize))
            return true;
        g_abInventorySynced[nIndex] = true;
        if (p_nMessage == e_PersoMsgInventoryForSave)
            SaveWhenAllSynced();
        return true;
    case kMsgBombExplosion:
    {
        // A thrown bomb went off: its blast on every machine (the host deals
        // the damage).
        SNetMsgPointValue Blast;
        if (!ReadInstancePayload(Blast, p_pPayload, p_nSize))
            return true;
        const SVector3 At = {Blast.m_afPoint[0], Blast.m_afPoint[1], Blast.m_afPoint[2]};
        if (CheckPoint(At, "explosion"))
            ExplodeAt(At, Blast.m_nValue, -1.0f, -1.0f, -1.0f, true, nullptr);
        return true;
    }
    case kHerbAnswerMessage:
    {
        // A herb the player gathered names its herbarium entry; an entry
        // already found does nothing at all.
        SNetMsgByte Entry;
        if (!ReadInstancePayload(Entry, p_pPayload, p_nSize) || Entry.m_nValue >= kHerbariumEntries ||
            Saves::g_SaveOptions.IsHerbariumEntryFound(Entry.m_nValue))
            return true;
        const int32_t nFound = Saves::g_SaveOptions.SetHerbariumEntryFound(Entry.m_nValue);
        ShowMessageId(kTextHerbFound);
        LogPrint("CPersonnage %d : herbe %d trouvee, %d/%d\n", m_nPlayerIndex, int(Entry.m_nValue), nFound,
                 kHerbariumEntries);
        // Each machine hears it once: only the owner sends the sound.
        if (m_bLocallyOwned)
            SendSoundAt(kHerbFoundSound, 1.0f, m_vPosition);
        return true;
    }
    case 165:
    {
        SOnePointMsg Point;
        if (!ReadInstancePayload(Point, p_pPayload, p_nSize) || !CheckPoint(Point.m_vPoint, "placement"))
            return true;
        SetPosition(Point.m_vPoint, true);
        World().ResetGameCamera();
        return true;
    }
    default:
        break;
    }
    const bool bOwnerTable = p_nMessage == 20 || p_nMessage == e_PersoMsgSendInventory || p_nMessage == 27 || p_nMessage == 28 || p_nMessage == 38 ||
                             p_nMessage == 42 || p_nMessage == 57 || p_nMessage == 113 || p_nMessage == 121 ||
                             p_nMessage == 122 || p_nMessage == 128 || p_nMessage == e_PersoHandsWaterAnswer ||
                             p_nMessage == e_PersoHandsUseAnswer || p_nMessage == e_PersoHandsHandOver ||
                             p_nMessage == e_PersoHandsHandOverTaken || p_nMessage == e_PersoHandsHandOverRefused ||
                             p_nMessage == e_PersoHandsLightWithItem;
    if (!bOwnerTable)
        return false;
    // The rest only where the player is played.
    if (!m_bLocallyOwned)
        return true;
    CInventory* pInventory = m_Weapons.GetInventory();
    switch (p_nMessage)
    {
    case 20:
    {
        // Helped up by the partner whose instance index the message names.
        // Only a downed player gets up: a late or repeated message must not
        // bring a standing player's health down to the revived share.
        SNetMsgInt16 Helper;
        if (!ReadInstancePayload(Helper, p_pPayload, p_nSize) || m_nState != e_PersoDowned)
            return true;
        const uint32_t nIndex = static_cast<uint16_t>(Helper.m_nValue);
        CPersonnage* pHelper = nullptr;
        for (int32_t i = 0; i < kMaxPlayers; ++i)
            if (CPersonnage* p = GetPersonnage(i);
                p != nullptr && p != this && (p->m_nId & kVantorInstanceIndexMask) == nIndex)
                pHelper = p;
        if (pHelper == nullptr)
        {
            LogPrint("CPersonnage %d : aide d'une instance %u qui n'est pas un joueur\n", m_nPlayerIndex, nIndex);
            return true;
        }
        LogPrint("CPersonnage %d : releve par le joueur %d\n", m_nPlayerIndex, pHelper->m_nPlayerIndex);
        EnterRevived(pHelper);
        return true;
    }
    case e_PersoMsgSendInventory:
        SendInventory(true, false);
        return true;
    case 27:
        if (pInventory != nullptr)
        {
            const int32_t nSlot = pInventory->GetCurrentWeaponSlot();
            if (nSlot >= 0)
                pInventory->RemoveFromSlot(nSlot, 1);
        }
        return true;
    case 28:
    {
        SNetMsgInt16 Item;
        if (!ReadInstancePayload(Item, p_pPayload, p_nSize) || !IsCatalogueItem(Item.m_nValue))
            return true;
        // A full inventory leaves the caught boomerang at the player's feet.
        if (pInventory != nullptr && !pInventory->AddItem(Item.m_nValue, 1, -1, -1, 0.0f))
        {
            LogPrint("Player %d: no room for boomerang %d, dropped at the feet\n", m_nPlayerIndex,
                     int(Item.m_nValue));
            GetPersoHandsWorld().DropWorldItem(Item.m_nValue, m_vPosition);
        }
        if (m_Weapons.m_bBoomerangOut)
            LogPrint("Player %d catches boomerang %d\n", m_nPlayerIndex, int(Item.m_nValue));
        m_Weapons.OnBoomerangBack(Item.m_nValue);
        return true;
    }
    case 38:
        // The thrown boomerang broke: another one may leave the hand.
        LogPrint("Player %d: the boomerang broke\n", m_nPlayerIndex);
        m_Weapons.OnBoomerangBack(-1);
        return true;
    case 57:
    {
        SNetMsgIntIntByteInt Pick;
        if (!ReadInstancePayload(Pick, p_pPayload, p_nSize) || !IsCatalogueItem(Pick.m_nA))
            return true;
        if (Pick.m_nA == TorchItem())
        {
            // The count is the torch's burning time in seconds.
            if (Pick.m_nB <= 0 || Pick.m_nB > 100000)
                return true;
            if (m_nState == e_PersoReload || m_nState == e_PersoReload2 || m_nState == e_PersoShellReload ||
                m_nState == e_PersoShellReloadEnd)
            {
                if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
                    pLayers->ResetLayer(9);
                m_nState = e_PersoNormal;
            }
            LightTorch(true, static_cast<float>(Pick.m_nB));
            SendLampState(false);
            return true;
        }
        const float fValue = static_cast<float>(Pick.m_nD);
        if (Pick.m_nB <= 0 || Pick.m_nB > 10000 || !IsItemValueInRange(Pick.m_nA, fValue))
            return true;
        if (pInventory != nullptr && pInventory->AddItem(Pick.m_nA, Pick.m_nB, -1, -1, fValue))
            LogPrint("CPersonnage %d : recoit l'objet %d x%d dans l'inventaire\n", m_nPlayerIndex, Pick.m_nA,
                     Pick.m_nB);
        return true;
    }
    case 42:
        // Lightning on a lightning-catching item recharges the devices.
        if (pInventory != nullptr && HasLightningCatcher())
            pInventory->RechargeFirstDevice();
        return true;
    case 113:
        CatchFire();
        return true;
    case 121:
        // A broken element took the item given for its repair.
        if (pInventory != nullptr)
            pInventory->FinishRepair();
        LogPrint("CPersonnage %d : reparation acceptee\n", m_nPlayerIndex);
        return true;
    case 122:
        if (pInventory != nullptr)
            pInventory->CancelRepair();
        return true;
    case 128:
        if (pInventory != nullptr && pInventory->GetCurrentWeaponSlot() == -1)
            pInventory->SelectNextRangedWeapon(-1);
        return true;
    case e_PersoHandsWaterAnswer:
    {
        // The source's answer: the units drawn (the first field names the
        // source and is not used).
        SNetMsgWaterRequest Answer;
        if (!ReadInstancePayload(Answer, p_pPayload, p_nSize))
            return true;
        TakeWaterAnswer(Answer.m_nUnits);
        return true;
    }
    case e_PersoHandsHandOver:
    {
        // The partner hands an item over: taken when it fits, and the giver
        // told either way. The giver's index is its own machine's numbering,
        // which differs here, so the giver is the session's other player;
        // without one nothing is taken.
        SNetMsgHandOver Offer;
        if (!ReadInstancePayload(Offer, p_pPayload, p_nSize))
            return true;
        CPersonnage* pGiver = nullptr;
        for (int32_t i = 0; i < kMaxPlayers; ++i)
            if (CPersonnage* p = GetPersonnage(i); p != nullptr && p != this)
                pGiver = p;
        if (pGiver == nullptr || pInventory == nullptr)
        {
            LogPrint("CPersonnage %d : objet donne sans partenaire (instance %d)\n", m_nPlayerIndex, Offer.m_nGiver);
            return true;
        }
        float fValue = 0.0f;
        std::memcpy(&fValue, &Offer.m_nValueBits, sizeof(fValue));
        const bool bTaken = Offer.m_nCount <= 10000 && pInventory->ReceiveOffer(Offer.m_nItem, Offer.m_nCount, fValue);
        LogPrint("CPersonnage %d : %s l'objet %d x%d du joueur %d\n", m_nPlayerIndex, bTaken ? "prend" : "refuse",
                 Offer.m_nItem, Offer.m_nCount, pGiver->m_nPlayerIndex);
        GetPersoHandsWorld().Send(*pGiver, bTaken ? e_PersoHandsHandOverTaken : e_PersoHandsHandOverRefused,
                                  nullptr);
        return true;
    }
    case e_PersoHandsLightWithItem:
        LightFireWithItem();
        return true;
    case e_PersoHandsHandOverTaken:
        if (pInventory != nullptr)
            pInventory->OnOfferAccepted();
        return true;
    case e_PersoHandsHandOverRefused:
        if (pInventory != nullptr)
            pInventory->OnOfferRefused();
        return true;
    case e_PersoHandsUseAnswer:
    {
        // Fuel or charge granted (the byte) for the slot being filled; an
        // answer to no request changes nothing.
        SNetMsgUseRequest Answer;
        if (!ReadInstancePayload(Answer, p_pPayload, p_nSize))
            return true;
        if (pInventory == nullptr || !pInventory->IsCharging())
            return true;
        if (Answer.m_bGranted == 0)
            ShowMessageId(kPersoTextNothingToDraw);
        // A refusal ends the charging with nothing added.
        pInventory->ApplyCharge(static_cast<float>(Answer.m_bGranted));
        return true;
    }
    default:
        return true;
    }
}

void CPersonnage::TakeWaterAnswer(int32_t p_nUnits)
{
    // Only the answer to this player's own request counts, once.
    if (!m_bWaterRequest)
        return;
    m_bWaterRequest = false;
    if (p_nUnits == 0)
        ShowMessageId(kPersoTextSourceDry);
    IPersoHandsWorld& h = GetPersoHandsWorld();
    if (m_nWaterRequestKind == 1)
    {
        // Drinking at the source: alone, a unit quenches half the thirst.
        if (p_nUnits > 0)
        {
            const float fFactor = World().GetPlayersInPlay() == 1 ? 0.5f : 1.0f;
            AddToGauge(1, static_cast<float>(p_nUnits) * fFactor);
            LogPrint("CPersonnage %d : boit %d unite(s), soif %.2f\n", m_nPlayerIndex, p_nUnits,
                     double(m_afGauge[1]));
            h.NotePlayerDrank();
        }
        else
        {
            if (m_nState == e_PersoInteraction && m_nTimedActionKind == e_PersoTimedDrink)
                EndTimedInteraction();
            h.PlaySound2D(kPersoSourceEmptySound);
        }
        return;
    }
    // Filling a container: the pending item takes the water, or the source
    // had none.
    if (CInventory* pInventory = m_Weapons.GetInventory())
        pInventory->EndSourceAction(p_nUnits);
}
