// The engine's answers to what the player's hands ask: the level objects
// near the player, the world items, the catalogue, and the drawing the game
// installs.
#include <algorithm>
#include <cmath>

#include "fx/day_night_clock.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/broken_element.h"
#include "game/objects/tuto_element.h"
#include "game/objects/fish_zone.h"
#include "game/objects/herb.h"
#include "game/objects/interactive_element.h"
#include "game/objects/resource_generator.h"
#include "game/objects/safe_room.h"
#include "game/objects/water_dynamic_generator.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_life.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "media/play_sound.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/general_vars.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"

namespace
{
// Supplies the default answers of IPersoHandsWorld by asking the level's objects and managers at
// the moment of the call. GetPersoHandsWorld gives callers the world installed by
// SetPersoHandsWorld, or else a static engine one. What belongs to the HUD, the options or the
// session goes through the hooks in g_HandsHooks, which the game fills in. A null manager or hook
// gives a neutral answer or does nothing, so these calls also work before a level or a HUD exists.
SPersoHandsHooks g_HandsHooks;
IPersoHandsWorld* g_pHandsWorld = nullptr;

// Null when the manager is absent, so callers have to test the result before reading a field.
const SObjectDescriptor* Catalogue(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem) : nullptr;
}

// Said once per kind of partner object the level has not got yet.
void ReportMissing(uint32_t p_nBit, const char* p_szWhat)
{
    // One bit per kind, kept for the whole run: after a call with bit 4 a second one with bit 4
    // prints nothing, while bit 8 would still print. Two kinds sharing a bit would silence each
    // other.
    static uint32_t s_nSaid = 0;
    if ((s_nSaid & p_nBit) != 0)
        return;
    s_nSaid |= p_nBit;
    LogPrint("Context action: no %s in this game yet, skipped\n", p_szWhat);
}

// Empty because the base class's own methods are the engine's answers. Another world that
// overrides a few of them inherits the rest from the same place.
class CEngineHandsWorld final : public IPersoHandsWorld
{
};
} // namespace

// Gives the live table, so the game installs a hook by assigning its field; the next call that
// needs it uses the new value.
SPersoHandsHooks& GetPersoHandsHooks()
{
    return g_HandsHooks;
}

IPersoHandsWorld& GetPersoHandsWorld()
{
    // Built on the first call and kept until the program ends, so putting null back always has a
    // world to return to.
    static CEngineHandsWorld s_World;
    return g_pHandsWorld != nullptr ? *g_pHandsWorld : s_World;
}

void SetPersoHandsWorld(IPersoHandsWorld* p_pWorld)
{
    // Only the pointer is kept. The caller owns the world and must put null or another one here
    // before destroying it.
    g_pHandsWorld = p_pWorld;
}

// ---- what lies near ----

bool IPersoHandsWorld::IsPiranhaDeath()
{
    return false;
}

CInstance_Game* IPersoHandsWorld::FindHerb(const SVector3& p_rPoint, float p_fRadius)
{
    return FindNearestHerb(p_rPoint, p_fRadius);
}

int32_t IPersoHandsWorld::FindPickup(const SVector3& p_rPoint, int32_t* p_pItem, SVector3* p_pAt)
{
    if (g_pWorldItemManager == nullptr)
        return -1;
    const int32_t nSlot = g_pWorldItemManager->FindNearestPickup(p_rPoint, p_pItem);
    // The position is written only when a slot was found and the caller asked for one; with -1 the
    // caller's vector keeps its value.
    if (nSlot >= 0 && p_pAt != nullptr)
        *p_pAt = g_pWorldItemManager->GetItem(nSlot).m_vPosition;
    return nSlot;
}

bool IPersoHandsWorld::FindFishingPoint(const SVector3& p_rPoint, SVector3* p_pOut)
{
    return CFishZone::GetNearestFishPoint(p_pOut, p_rPoint);
}

CInstance_Game* IPersoHandsWorld::FindDestination(const SVector3& p_rPoint)
{
    // The destination the interact goal lands at: a tutorial or recipe sheet
    // (message 168 picks it), within 130 units and -50 to 200 above.
    return CTutoElt::FindNear(p_rPoint);
}

CInstance_Game* IPersoHandsWorld::FindInteractive(const SVector3& p_rPoint, int32_t* p_pItem)
{
    CInteractiveElement* p = CInteractiveElement::FindNear(p_rPoint);
    // Without an element in reach the item is left as the caller set it, so the returned pointer
    // is what tells whether it counts.
    if (p != nullptr && p_pItem != nullptr)
        *p_pItem = p->m_nItem;
    return p;
}

SPersoGeneratorAt IPersoHandsWorld::FindGenerator(const SVector3& p_rPoint)
{
    // The defaults mean no generator: a null pointer and every flag false.
    SPersoGeneratorAt At;
    CFireWaterGenerator* p = nullptr;
    CFireWaterGenerator::FindAt(p_rPoint, &p);
    if (p == nullptr)
        return At;
    At.m_pGenerator = p;
    // The kind sets the flags, and a generator of neither kind is returned with both false.
    At.m_bWater = p->m_nKind == e_Generator_Water;
    At.m_bFire = p->m_nKind == e_Generator_Fire;
    // The fire's state is asked only of a fire generator, so a water one does not report a fire
    // that is out.
    At.m_bFireOut = At.m_bFire && p->IsFireOut();
    At.m_vPosition = p->m_vPosition;
    return At;
}

bool IPersoHandsWorld::IsBrankelDifficulty()
{
    const int32_t n = GetPersoWorld().GetDifficulty();
    return n == 2 || n == 3;
}

bool IPersoHandsWorld::HasPerk(CPersonnage& p_rPlayer, int32_t p_nPerk)
{
    // Without a perk record every perk is granted.
    const SPersoLifeHooks& h = GetPersoLifeHooks();
    return h.m_pfnHasPlayerFlag == nullptr || h.m_pfnHasPlayerFlag(p_rPlayer, p_nPerk);
}

CInstance_Game* IPersoHandsWorld::FindBrokenMachine(CPersonnage& p_rPlayer)
{
    // A machine is offered once repaired (to leave by it) or while the
    // player carries something it still needs (to give it).
    CBrokenElement* p = CBrokenElement::FindForInstance(static_cast<int32_t>(p_rPlayer.m_nId));
    if (p == nullptr)
        return nullptr;
    // The condition groups as (repaired or a slot found), then picks p or null. The inventory is
    // not searched once the machine is repaired.
    return p->IsRepaired() || FindRepairSlot(p_rPlayer, *p) >= 0 ? p : nullptr;
}

bool IPersoHandsWorld::IsMachineRepaired(CInstance_Game& p_rMachine)
{
    auto* p = dynamic_cast<CBrokenElement*>(&p_rMachine);
    // An instance that is not a broken machine counts as repaired, since it has nothing left to
    // need.
    return p == nullptr || p->IsRepaired();
}

int32_t IPersoHandsWorld::FindRepairSlot(CPersonnage& p_rPlayer, CInstance_Game& p_rMachine)
{
    // Gives the lowest slot whose item the machine needs. With no inventory the answer is -1, so
    // FindBrokenMachine then offers only a repaired machine.
    auto* pMachine = dynamic_cast<CBrokenElement*>(&p_rMachine);
    CInventory* pInventory = p_rPlayer.GetWeapons().GetInventory();
    if (pMachine == nullptr || pInventory == nullptr)
        return -1;
    for (int32_t i = 0; i < pInventory->GetSlotCount(); ++i)
    {
        const SInventoryItem& r = pInventory->GetSlot(i);
        // The empty test comes first so that the item of an empty slot is not offered to the
        // machine.
        if (!r.IsEmpty() && pMachine->FindNeedForItem(r.m_nItem))
            return i;
    }
    return -1;
}

SPersoRoomHit IPersoHandsWorld::SearchSafeRoom(CPersonnage& p_rPlayer)
{
    SPersoRoomHit Hit;
    SSafeRoomInteraction Found;
    CSafeRoom::FindInteraction(p_rPlayer.GetPosition(), &Found);
    CSafeRoom* pRoom = nullptr;
    // The order sets the priority when several things are in reach: save point, then bed, then
    // door. Only the chosen one's room is reported, so a save point in one room hides a door found
    // in another.
    if (Found.m_pSaveRoom != nullptr)
    {
        pRoom = Found.m_pSaveRoom;
        Hit.m_nTarget = e_PersoRoomSavePoint;
    }
    else if (Found.m_pBedRoom != nullptr)
    {
        pRoom = Found.m_pBedRoom;
        Hit.m_nTarget = e_PersoRoomBed;
    }
    else if (Found.m_pDoorRoom != nullptr)
    {
        pRoom = Found.m_pDoorRoom;
        Hit.m_nTarget = e_PersoRoomDoor;
        // Filled for a door only; with a save point or a bed the flag stays false even if a door
        // was found too.
        Hit.m_bDoorFlag = Found.m_bDoorClosed;
    }
    if (pRoom == nullptr)
        return Hit;
    Hit.m_pRoom = pRoom;
    Hit.m_nRoomState = pRoom->GetState();
    // A room whose model has no bed bone has no bedroom.
    Hit.m_bBedFlag = pRoom->m_vBed1.y > -999999.0f;
    Hit.m_bHostileNear = pRoom->CountCharactersInside() >= 1;
    return Hit;
}

void IPersoHandsWorld::SaveAtSafeRoom(CPersonnage& p_rPlayer, CInstance_Game& p_rRoom)
{
    // The save itself follows the save request (message 162) once every
    // player's inventory has reached every machine; the room remembers that
    // the last save was made in it.
    if (!p_rPlayer.IsLocallyOwned())
        return;
    // An instance of another class is not marked, though the line below still logs the save.
    if (CSafeRoom* pRoom = dynamic_cast<CSafeRoom*>(&p_rRoom))
        pRoom->MarkSaved();
    LogPrint("CPersonnage %d : sauvegarde a la salle sure %x\n", p_rPlayer.m_nPlayerIndex, p_rRoom.m_nId);
}

SPersoTalker IPersoHandsWorld::FindQuestTalker(const SVector3&)
{
    // The context action may ask often, so the notice is limited to one by its bit. The default
    // talker has a null character, which means nobody to talk to.
    ReportMissing(4u, "quest character");
    return SPersoTalker();
}

int32_t IPersoHandsWorld::ListFinishCandidates(SPersoFinishCandidate* p_pOut, int32_t p_nMax)
{
    // Counts the entries written, not the characters looked at. p_pOut must have room for p_nMax
    // of them, and characters beyond that are left out.
    int32_t n = 0;
    for (int32_t i = 0; i < GetActiveCharacterCount() && n < p_nMax; ++i)
    {
        CCharacterMessage* p = GetActiveCharacter(i);
        if (p == nullptr || (p->GetKind() != e_KindWalkerZombie && p->GetKind() != e_KindElectricZombie))
            continue;
        // The kind alone is not enough: the stun, the variant and the clothing are fields of this
        // class, so a character of another class is skipped.
        auto* pWalker = dynamic_cast<CZombieSimple*>(p);
        if (pWalker == nullptr)
            continue;
        // The entry is taken only after all the checks, so skipped characters leave no gaps: with
        // characters 0 and 2 fitting, they land in entries 0 and 1.
        SPersoFinishCandidate& c = p_pOut[n++];
        c.m_pCharacter = p;
        c.m_nKind = p->GetKind();
        c.m_nVariant = pWalker->m_nVariant;
        // A walker that is not stunned, or is dead, is still listed with this flag false; leaving
        // it out is up to the search.
        c.m_bFinishable = pWalker->m_bStunned && !p->IsDead();
        c.m_bHelmet = pWalker->m_bHelmet;
        c.m_bJacket = pWalker->m_bJacket;
        c.m_vPosition = p->m_vPosition;
        p->GetMoveDirection(&c.m_vMoveDirection);
        CSarvelInstanceGame* pModel = p->GetRenderModel();
        SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
        // The animation and its time are written together or not at all. Without a model, a player
        // or an entry on layer 0 they keep what the array held, which is -1 and 0 in a fresh one.
        if (pPlayer != nullptr)
            if (const SarvelEngine::SAnimQueueEntry* pEntry = pPlayer->GetLayerEntry(0))
            {
                c.m_nAnim = pEntry->m_nAnim;
                c.m_fAnimTime = pPlayer->GetLayerTime(0);
            }
    }
    return n;
}

bool IPersoHandsWorld::IsFinishOnAttack()
{
    // Without the hook the answer is no, as for the online and save transfer questions below.
    return g_HandsHooks.m_pfnFinishOnAttack != nullptr && g_HandsHooks.m_pfnFinishOnAttack();
}

bool IPersoHandsWorld::IsOnlineGame()
{
    return g_HandsHooks.m_pfnIsOnline != nullptr && g_HandsHooks.m_pfnIsOnline();
}

bool IPersoHandsWorld::IsSaveTransferBusy()
{
    return g_HandsHooks.m_pfnSaveTransferBusy != nullptr && g_HandsHooks.m_pfnSaveTransferBusy();
}

bool IPersoHandsWorld::CanCheckpoint()
{
    // Here a missing hook means yes, the reverse of the questions above, so saving is not blocked
    // when no session has set a rule.
    return g_HandsHooks.m_pfnCanCheckpoint == nullptr || g_HandsHooks.m_pfnCanCheckpoint();
}

bool IPersoHandsWorld::IsInventoryInUse(CPersonnage& p_rPlayer)
{
    // An installed hook decides alone; the inventory's own menu state is read only without one.
    if (g_HandsHooks.m_pfnInventoryInUse != nullptr)
        return g_HandsHooks.m_pfnInventoryInUse(p_rPlayer);
    CInventory* p = p_rPlayer.GetWeapons().GetInventory();
    return p != nullptr && p->IsMenuOpen();
}

int32_t IPersoHandsWorld::CanInventoryTake(CPersonnage& p_rPlayer, int32_t p_nItem)
{
    CInventory* p = p_rPlayer.GetWeapons().GetInventory();
    // No inventory gives -1, which is neither 0 nor -2 and so reads as no room.
    if (p == nullptr)
        return -1;
    int32_t nSlot = -1;
    // Only the result code matters here. The slot found is dropped, and nothing is added to the
    // inventory.
    return p->FindSlotForAdd(p_nItem, &nSlot, -1, -1);
}

bool IPersoHandsWorld::HasInventoryItem(CPersonnage& p_rPlayer, const char* p_szItem)
{
    CInventory* p = p_rPlayer.GetWeapons().GetInventory();
    const int32_t nItem = FindCatalogueItem(p_szItem);
    // An unknown name gives -1 from the catalogue and stops the test there, so FindItem is not
    // called with a negative item.
    return p != nullptr && nItem >= 0 && p->FindItem(nItem) >= 0;
}

// ---- acting ----

void IPersoHandsWorld::Send(CNetworkInstance& p_rTarget, uint16_t p_nMessage, const CNetworkEventData* p_pPayload)
{
    // The target is addressed by its instance reference. The payload may be null for a message
    // that carries no data, as with the torch below.
    SendInstanceMessage(p_rTarget.GetInstanceRef(), p_nMessage, p_pPayload);
}

void IPersoHandsWorld::RequestPickUp(int32_t p_nSlot, int32_t p_nPickerId)
{
    // Nothing is returned, so the caller cannot tell a request that was sent from one dropped for
    // want of a manager.
    if (g_pWorldItemManager != nullptr)
        g_pWorldItemManager->RequestPickUp(p_nSlot, p_nPickerId);
}

void IPersoHandsWorld::ShortenLyingTorch()
{
    if (g_pWorldItemManager != nullptr)
        SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemShortenTorch, nullptr);
}

void IPersoHandsWorld::DropWorldItem(int32_t p_nItem, const SVector3& p_rAt)
{
    if (g_pWorldItemManager == nullptr)
        return;
    // One piece of the item is asked for at the point. The manager creates it when it handles the
    // message, so no slot is known on return.
    SNetMsgAddGameplayElement Add;
    Add.m_nItem = p_nItem;
    Add.m_nCount = 1;
    Add.m_afPosition[0] = p_rAt.x;
    Add.m_afPosition[1] = p_rAt.y;
    Add.m_afPosition[2] = p_rAt.z;
    Add.m_bOnMap = 1;
    SendInstanceMessage(g_pWorldItemManager->GetInstanceRef(), e_WorldItemAdd, &Add);
}

void IPersoHandsWorld::PlayItemTakeSound(CPersonnage& p_rPlayer, int32_t p_nItem)
{
    const SObjectDescriptor* p = Catalogue(p_nItem);
    // A negative number means that the item has no take sound. The call goes through the virtual
    // PlaySound, so a world that overrides it hears this one too.
    if (p != nullptr && p->m_nSoundTake >= 0)
        PlaySound(p_rPlayer, p->m_nSoundTake);
}

void IPersoHandsWorld::PlaySound(CPersonnage& p_rPlayer, int32_t p_nSound)
{
    p_rPlayer.PlayPlayerSound(p_nSound, 1.0f, 1.0f);
}

void IPersoHandsWorld::CountStatistic(CPersonnage& p_rPlayer, const char* p_szName)
{
    // The hook gets the player's index and not the player, so the game's side needs no access to
    // the class.
    if (g_HandsHooks.m_pfnCountStatistic != nullptr)
        g_HandsHooks.m_pfnCountStatistic(p_rPlayer.m_nPlayerIndex, p_szName);
}

void IPersoHandsWorld::UnlockAchievement(CPersonnage& p_rPlayer, int32_t p_nAchievement)
{
    if (g_HandsHooks.m_pfnUnlockAchievement != nullptr)
        g_HandsHooks.m_pfnUnlockAchievement(p_rPlayer.m_nPlayerIndex, p_nAchievement);
}

void IPersoHandsWorld::BlendCameraFov(float p_fDegrees, float p_fSeconds)
{
    if (g_HandsHooks.m_pfnBlendCameraFov != nullptr)
        g_HandsHooks.m_pfnBlendCameraFov(p_fDegrees, p_fSeconds);
}

void IPersoHandsWorld::RestartLevelCamera()
{
    if (g_HandsHooks.m_pfnRestartLevelCamera != nullptr)
        g_HandsHooks.m_pfnRestartLevelCamera();
}

// ---- clock and catalogue ----

float IPersoHandsWorld::GetHour()
{
    // Noon stands in for a missing clock, so anything that depends on the hour sees the middle of
    // the day.
    return g_pDayNightClock != nullptr ? g_pDayNightClock->GetHour() : 12.0f;
}

float IPersoHandsWorld::GetTuning(int32_t p_nIndex, float p_fDefault)
{
    const float f = GetGeneralVar(p_nIndex);
    // The default replaces only an infinite or NaN variable. A variable of 0 with a default of 5
    // gives 0.
    return std::isfinite(f) ? f : p_fDefault;
}

float IPersoHandsWorld::GetLevelTime()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
}

int32_t IPersoHandsWorld::FindCatalogueItem(const char* p_szName)
{
    // -1 covers both a missing catalogue and, as HasInventoryItem expects, a name that is not
    // found.
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(p_szName) : -1;
}

int32_t IPersoHandsWorld::GetCatalogueCount()
{
    // With 0 a loop over the catalogue does not run, so no item is asked for its weight.
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetCount() : 0;
}

float IPersoHandsWorld::GetCatchWeight(int32_t p_nItem)
{
    const SObjectDescriptor* p = Catalogue(p_nItem);
    // A missing descriptor weighs 0, the same as an item with no chance of being caught.
    return p != nullptr ? p->m_fFishingRandom : 0.0f;
}

// ---- drawing ----

void IPersoHandsWorld::DrawActionPrompt(float p_fX, float p_fY, int32_t p_nText, CPersonnage& p_rPlayer)
{
    // The keyboard flag and the pad number go along because the hook does not see the player, and
    // the prompt depends on what the player holds.
    if (g_HandsHooks.m_pfnDrawActionPrompt != nullptr)
        g_HandsHooks.m_pfnDrawActionPrompt(p_fX, p_fY, p_nText, p_rPlayer.UsesKeyboardMouse(), p_rPlayer.m_nPadIndex);
}

void IPersoHandsWorld::DrawItemPrompt(float p_fX, float p_fY, int32_t p_nItem, CPersonnage&)
{
    // Unlike the action prompt, this hook receives no input device, only the place and the item.
    if (g_HandsHooks.m_pfnDrawItemPrompt != nullptr)
        g_HandsHooks.m_pfnDrawItemPrompt(p_fX, p_fY, p_nItem);
}

void IPersoHandsWorld::DrawFloatingText(float p_fX, float p_fY, int32_t p_nText, float p_fAlpha)
{
    if (g_HandsHooks.m_pfnDrawFloatingText != nullptr)
        g_HandsHooks.m_pfnDrawFloatingText(p_fX, p_fY, p_nText, p_fAlpha);
}

void IPersoHandsWorld::DrawOverheadText(float p_fX, float p_fY, int32_t p_nText)
{
    if (g_HandsHooks.m_pfnDrawOverheadText != nullptr)
        g_HandsHooks.m_pfnDrawOverheadText(p_fX, p_fY, p_nText);
}

void IPersoHandsWorld::DrawStatusIcon(float p_fX, float p_fY, int32_t p_nSprite)
{
    if (g_HandsHooks.m_pfnDrawStatusIcon != nullptr)
        g_HandsHooks.m_pfnDrawStatusIcon(p_fX, p_fY, p_nSprite);
}

// ---- the island map ----

void IPersoHandsWorld::SetIslandMapOpen(bool p_bOpen)
{
    // Without the hook the request is dropped, and the caller gets no sign that the map stayed as
    // it was.
    if (g_HandsHooks.m_pfnSetIslandMapOpen != nullptr)
        g_HandsHooks.m_pfnSetIslandMapOpen(p_bOpen);
}

void IPersoHandsWorld::PlaySound2D(int32_t p_nSound)
{
    // Goes straight to the sound layer and needs neither a hook nor a player, unlike PlaySound.
    PlayGameSound2D(p_nSound, 1.0f, 0.0f, 1.0f);
}

void IPersoHandsWorld::NotePlayerDrank()
{
    // Neither the player nor the source is passed on; the generator class itself picks who
    // receives the message.
    CWaterDynamicGenerator::SendPlayerDrank();
}
