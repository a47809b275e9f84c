// The context action: each frame the player looks for the one thing the
// interact goal would act on (a downed partner, a finish move, a herb, a
// world item, a destination point, an interactive element, water, a fire,
// a repair, a safe room's door, save point or bed, a quest character),
// shows its prompt above its head and acts on a press. Slow actions run as
// a timed interaction (state 13). The floating texts above the player live
// here too.
#include <algorithm>
#include <cmath>

#include "game/objects/herb.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/interactive_element.h"
#include "game/objects/resource_generator.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/network_event_data.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor_manager.h"

namespace
{
// Carries one 16-bit instance index: the player's own, a safe room's or a machine's, depending on
// the message it goes with.
struct SHandsInt16 : CNetworkEventData
{
    int16_t m_nValue = 0;
    SHandsInt16() { AddField(&m_nValue, 2); }
};

// Squared, so limits compared with it must be squared too: the 10000 in the help test stands for
// 100 units.
float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The states in which an offer is looked for and can be acted on. The prompt asks for more, the
// normal state alone, so a press during a reload or an evade can act with no prompt shown.
bool IsContextState(int32_t p_nState)
{
    return p_nState == e_PersoNormal || p_nState == e_PersoEvade || p_nState == e_PersoReload ||
           p_nState == e_PersoReload2 || p_nState == e_PersoShellReload || p_nState == e_PersoShellReloadEnd;
}

// The prompt a offer shows, and whether an item slot comes first.
int32_t OfferText(int32_t p_nOffer)
{
    // The default serves the herb, world item, destination, interactive and torch offers. Doors
    // and quest characters do not come through here, as their text depends on the room or the
    // character. No offer also yields the default, which is harmless because no prompt is drawn
    // then.
    switch (p_nOffer)
    {
    case e_PersoOfferHelp: return e_PersoTextHelp;
    case e_PersoOfferFinish: return e_PersoTextFinish;
    case e_PersoOfferWater: return e_PersoTextDrink;
    case e_PersoOfferLightFire: return e_PersoTextLightFire;
    case e_PersoOfferRepair: return e_PersoTextRepair;
    case e_PersoOfferSavePoint: return e_PersoTextSave;
    case e_PersoOfferBed: return e_PersoTextSleep;
    default: return e_PersoTextTake;
    }
}

constexpr float kPromptAboveHead = 20.0f;
constexpr float kMessageSeconds = 1.5f;
constexpr int32_t kDrinkAnim = 212;
constexpr int32_t kLightFireAnim = 213;
constexpr int32_t kHelpAction = 8070;
constexpr int32_t kTakeTorchSound = 419;
constexpr uint32_t kHelpProgressColour = 0xff008000u;
} // namespace

// Returns the length that the timed interaction will run for. The fallback covers a body without
// layers and an animation without a usable length; the negated test also catches a NaN. The length
// is not divided by the speed, so it matches the real playing time at speed 1, which
// StartTimedInteraction passes.
float CPersonnage::PlayOnceOnLayer0(int32_t p_nAnim, float p_fSpeed, float p_fFallback)
{
    IPersoAnimLayers* pLayers = GetBodyAnimLayers();
    if (pLayers == nullptr)
        return p_fFallback;
    const float fDuration = pLayers->GetAnimDuration(p_nAnim);
    if (!(fDuration > 0.0f))
        return p_fFallback;
    pLayers->PlayOnce(p_nAnim, p_fSpeed, 0, 1.0f);
    return fDuration;
}

// Gives the screen point above a target's head, held within x 256 to 1024 and y 180 to 288 so that
// a prompt stays in the upper middle of the screen. The outputs are written only on success.
bool CPersonnage::ProjectHead(CInstance_Game& p_rTarget, float* p_pX, float* p_pY)
{
    float fHeight = GetHeight();
    // An instance that is no character has no height to ask for, so this player's own height
    // stands in.
    if (auto* pCharacter = dynamic_cast<CCharacterMessage*>(&p_rTarget))
        fHeight = pCharacter->GetHeight();
    const SVector3 vHead{p_rTarget.m_vPosition.x, p_rTarget.m_vPosition.y + fHeight + kPromptAboveHead,
                         p_rTarget.m_vPosition.z};
    float x = 0.0f;
    float y = 0.0f;
    if (!World().ProjectToScreen(vHead, &x, &y))
        return false;
    *p_pX = std::clamp(x, 0.2f * 1280.0f, 0.8f * 1280.0f);
    *p_pY = std::clamp(y, 0.25f * 720.0f, 0.4f * 720.0f);
    return true;
}

// Runs in three steps: detection fills the offer, a press acts on it, and the prompt is drawn.
// Detection is a chain in which a later search runs only while nothing has been found, so the
// order of the blocks is the order of priority.
void CPersonnage::UpdateContextAction()
{
    // The offer is rebuilt from nothing each frame. The reset comes before the ownership test, so
    // a player driven by another machine does not keep an old offer.
    m_bOfferTookPress = false;
    m_nOffer = e_PersoOfferNone;
    m_pOfferTarget = nullptr;
    m_nOfferItem = -1;
    m_nPickupSlot = -1;
    if (!m_bLocallyOwned)
        return;
    ClearActivateList();
    IPersoWorld& w = World();
    IPersoHandsWorld& h = GetPersoHandsWorld();
    if (!IsContextState(m_nState) || !m_bInputEnabled || h.IsInventoryInUse(*this))
    {
        // This time counts an unbroken finish offer, so a pause in the search starts it again from
        // 0.
        m_fFinishOfferTime = 0.0f;
        return;
    }
    const float fNow = w.GetGameTime();
    const SVector3 vAt = m_vPosition;
    SVector3 vOfferPoint = vAt;
    // Prompts are drawn above this player, except for help and finish, which move them above the
    // partner or the victim.
    CCharacterMessage* pPromptTarget = this;
    bool bHidden = false;
    int32_t nText = 0;
    // Declared out here because the door text and the save and bed actions read its flags long
    // after the search.
    SPersoRoomHit Room;
    // Detection: the first that succeeds decides.
    if (!h.IsPiranhaDeath())
        for (int32_t i = 0; i < kMaxPlayers; ++i)
        {
            CPersonnage* p = GetPersonnage(i);
            // The loop goes on after a match, so with two downed partners in reach the one with
            // the higher index is kept. At exactly 100 units a partner is out of reach.
            if (p != nullptr && p != this && p->IsDowned() && DistanceSq(p->m_vPosition, vAt) < 10000.0f)
            {
                m_nOffer = e_PersoOfferHelp;
                m_pOfferTarget = p;
                pPromptTarget = p;
                vOfferPoint = p->m_vPosition;
            }
        }
    // No finish is offered while the chainsaw can be used, nor in the first 0.2 s after the
    // weapon's last use.
    if (m_nOffer == e_PersoOfferNone && !m_Weapons.CanUseChainsaw() && fNow - m_Weapons.m_fLastUseTime > 0.2f)
    {
        m_nFinishOffered = ChooseFinishMove();
        // The index alone is not enough, because the target is read just below.
        if (m_nFinishOffered >= 0 && m_pFinishTarget != nullptr)
        {
            m_nOffer = e_PersoOfferFinish;
            m_pOfferTarget = m_pFinishTarget;
            pPromptTarget = m_pFinishTarget;
            vOfferPoint = m_pFinishTarget->m_vPosition;
            // When the attack goal starts the finish, the interact prompt would mislead. The offer
            // itself stays, as the attack press below needs it.
            bHidden = h.IsFinishOnAttack();
        }
    }
    if (m_nOffer == e_PersoOfferNone)
        if (CInstance_Game* pHerb = h.FindHerb(vAt, 130.0f))
        {
            m_nOffer = e_PersoOfferHerb;
            m_pOfferTarget = pHerb;
            vOfferPoint = pHerb->m_vPosition;
        }
    if (m_nOffer == e_PersoOfferNone)
    {
        int32_t nItem = -1;
        SVector3 vItem = vAt;
        // The slot and the item are kept apart: the slot names what to pick up, while the item
        // serves the inventory test, the sound and the prompt.
        const int32_t nSlot = h.FindPickup(vAt, &nItem, &vItem);
        if (nSlot >= 0)
        {
            m_nOffer = e_PersoOfferWorldItem;
            m_nPickupSlot = nSlot;
            m_nOfferItem = nItem;
            vOfferPoint = vItem;
        }
    }
    if (m_nOffer == e_PersoOfferNone)
        if (CInstance_Game* p = h.FindDestination(vAt))
        {
            m_nOffer = e_PersoOfferDestination;
            m_pOfferTarget = p;
            vOfferPoint = p->m_vPosition;
        }
    if (m_nOffer == e_PersoOfferNone)
    {
        int32_t nItem = -1;
        if (CInstance_Game* p = h.FindInteractive(vAt, &nItem))
        {
            m_nOffer = e_PersoOfferInteractive;
            m_pOfferTarget = p;
            m_nOfferItem = nItem;
            vOfferPoint = p->m_vPosition;
        }
    }
    if (m_nOffer == e_PersoOfferNone)
    {
        // A source gives water, a fire to light or a torch, tested in that order. A fire that is
        // out can be lit with perk 0 outside the Brankel difficulty. A burning fire gives a torch
        // to a player without one, and in that difficulty a dead fire does too.
        const SPersoGeneratorAt g = h.FindGenerator(vAt);
        const bool bBrankel = h.IsBrankelDifficulty();
        if (g.m_pGenerator != nullptr)
        {
            if (g.m_bWater)
                m_nOffer = e_PersoOfferWater;
            else if (g.m_bFire && g.m_bFireOut && !bBrankel && h.HasPerk(*this, 0))
                m_nOffer = e_PersoOfferLightFire;
            else if (g.m_bFire && (!g.m_bFireOut || bBrankel) && !h.HasInventoryItem(*this, "TORCH"))
            {
                m_nOffer = e_PersoOfferTorch;
                m_nOfferItem = h.FindCatalogueItem("TORCH");
            }
            // Being at a source does not settle it: a dead fire without the perk makes no offer,
            // and the searches below still get their turn.
            if (m_nOffer != e_PersoOfferNone)
            {
                m_pOfferTarget = g.m_pGenerator;
                vOfferPoint = g.m_vPosition;
            }
        }
    }
    if (m_nOffer == e_PersoOfferNone && !m_bLevelEndFlag)
        if (CInstance_Game* p = h.FindBrokenMachine(*this))
        {
            m_nOffer = e_PersoOfferRepair;
            m_pOfferTarget = p;
            vOfferPoint = p->m_vPosition;
            // The repair shows no prompt from here, yet a press still acts on it.
            bHidden = true;
        }
    if (m_nOffer == e_PersoOfferNone)
    {
        Room = h.SearchSafeRoom(*this);
        if (Room.m_pRoom != nullptr)
        {
            // A bed counts only once gauge 2 is unlocked; before that the search moves on to quest
            // characters.
            if (Room.m_nTarget == e_PersoRoomDoor)
                m_nOffer = e_PersoOfferDoor;
            else if (Room.m_nTarget == e_PersoRoomSavePoint)
                m_nOffer = e_PersoOfferSavePoint;
            else if (Room.m_nTarget == e_PersoRoomBed && IsGaugeUnlocked(2))
                m_nOffer = e_PersoOfferBed;
            if (m_nOffer != e_PersoOfferNone)
            {
                m_pOfferTarget = Room.m_pRoom;
                vOfferPoint = Room.m_pRoom->m_vPosition;
            }
        }
    }
    if (m_nOffer == e_PersoOfferNone)
    {
        const SPersoTalker Talker = h.FindQuestTalker(vAt);
        if (Talker.m_pCharacter != nullptr)
        {
            m_nOffer = e_PersoOfferQuestCharacter;
            m_pOfferTarget = Talker.m_pCharacter;
            vOfferPoint = Talker.m_pCharacter->m_vPosition;
            nText = Talker.m_nPromptText;
        }
    }
    // ChooseFinishMove may have given an index without a target, so the index is dropped unless
    // the finish is really the offer.
    if (m_nOffer != e_PersoOfferFinish)
        m_nFinishOffered = -1;
    if (m_nOffer == e_PersoOfferDoor)
        nText = Room.m_bDoorFlag ? e_PersoTextDoorOut : e_PersoTextDoorIn;
    else if (m_nOffer != e_PersoOfferQuestCharacter)
        nText = OfferText(m_nOffer);

    // One press acts once: a control proposing itself nearer than the
    // offer (a ladder's foot) takes the press and shows its own prompt.
    if (m_nOffer != e_PersoOfferNone && m_nState == e_PersoNormal && GetControllerCount() > 0)
    {
        const SControllerEntry First = GetController(0);
        // The priority is compared with a squared distance, so it has to be on that scale. With an
        // offer 80 units away (6400), a control at priority 2500 wins and the offer is dropped; a
        // silent kind does not take it. Returning here leaves m_bOfferTookPress false, which keeps
        // the press free for the control.
        if (!IsSilentProposalKind(First.m_nFirst) && First.m_fPriority < DistanceSq(vOfferPoint, vAt))
        {
            m_nOffer = e_PersoOfferNone;
            m_pOfferTarget = nullptr;
            m_fFinishOfferTime = 0.0f;
            return;
        }
    }

    // Acting.
    const bool bCanAct = w.GetFrameMode() == 1 || !h.IsOnlineGame();
    // Online, presses act only in frame mode 1; offline the mode does not matter. The prompt below
    // is drawn in both cases.
    if (bCanAct)
    {
        const bool bInteract = w.IsJustPressed(m_nPadIndex, kPersoInteractGoal);
        // A local copy, because an action can change the player's state before the activate list
        // and the finish time are worked out below.
        const int32_t nOffer = m_nOffer;
        // Tested before the interact goal and joined by else, so pressing both in one frame starts
        // a single finish move.
        if (h.IsFinishOnAttack() && nOffer == e_PersoOfferFinish && w.IsJustPressed(m_nPadIndex, kPersoAttackGoal))
        {
            StartFinishMove(m_pFinishTarget, m_nFinishOffered);
        }
        else if (bInteract)
        {
            // Noted for a press without an offer too.
            m_fLastInteractTime = fNow;
            m_bOfferTookPress = nOffer != e_PersoOfferNone;
            CInventory* pInventory = m_Weapons.GetInventory();
            const int16_t nSelf = static_cast<int16_t>(GetIndex());
            SHandsInt16 Self;
            Self.m_nValue = nSelf;
            switch (nOffer)
            {
            case e_PersoOfferWorldItem:
            {
                // A torch skips the inventory's test and counts as accepted. For other items 0
                // means there is room, -2 that too many are carried, and the remaining answers are
                // shown as a full inventory.
                const int32_t nAnswer =
                    m_nOfferItem == h.FindCatalogueItem("TORCH") ? 0 : h.CanInventoryTake(*this, m_nOfferItem);
                if (nAnswer == -2)
                    ShowMessageId(e_PersoTextTooMany);
                else if (nAnswer != 0)
                    ShowMessageId(e_PersoTextInventoryFull);
                else
                {
                    LogPrint("CPersonnage %d : ramasse l'objet %d (case %d)\n", m_nPlayerIndex, m_nOfferItem,
                             m_nPickupSlot);
                    h.RequestPickUp(m_nPickupSlot, static_cast<int32_t>(m_nId));
                    h.PlayItemTakeSound(*this, m_nOfferItem);
                }
                break;
            }
            case e_PersoOfferDestination:
                h.Send(*m_pOfferTarget, e_PersoHandsDestination, nullptr);
                break;
            case e_PersoOfferInteractive:
            {
                const int32_t nAnswer = h.CanInventoryTake(*this, m_nOfferItem);
                if (nAnswer == 0)
                {
                    // The element is told the taker's whole id, where other messages here carry
                    // the 16-bit index.
                    SNetMsgInt32 Taker;
                    Taker.m_nValue = static_cast<int32_t>(m_nId);
                    h.Send(*m_pOfferTarget, e_InterMsgTake, &Taker);
                    h.PlayItemTakeSound(*this, m_nOfferItem);
                }
                else
                    ShowMessageId(nAnswer == -2 ? e_PersoTextTooMany : e_PersoTextInventoryFull);
                break;
            }
            case e_PersoOfferWater:
                StartTimedInteraction(e_PersoTimedDrink, vOfferPoint, kDrinkAnim);
                break;
            case e_PersoOfferLightFire:
                // Kept in a field of its own: m_pOfferTarget is cleared each frame, while the fire
                // is lit only later in UpdateTimedInteraction.
                m_pFireTarget = m_pOfferTarget;
                StartTimedInteraction(e_PersoTimedLightFire, vOfferPoint, kLightFireAnim);
                break;
            case e_PersoOfferTorch:
                LogPrint("CPersonnage %d : prend une torche au feu\n", m_nPlayerIndex);
                LightTorch(true, -1.0f);
                h.ShortenLyingTorch();
                h.PlaySound(*this, kTakeTorchSound);
                // Taking the torch cuts a reload short: its layer is reset and the state returns
                // to normal at once. An evade is left to run on.
                if (m_nState == e_PersoReload || m_nState == e_PersoReload2 || m_nState == e_PersoShellReload ||
                    m_nState == e_PersoShellReloadEnd)
                {
                    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
                        pLayers->ResetLayer(9);
                    m_nState = e_PersoNormal;
                }
                break;
            case e_PersoOfferDoor:
                h.Send(*m_pOfferTarget, e_PersoHandsRoomDoor, nullptr);
                break;
            case e_PersoOfferSavePoint:
                // Danger or a refused checkpoint is told to the player; a save transfer still
                // running makes the press pass without a word.
                if (Room.m_bHostileNear || !h.CanCheckpoint())
                    ShowMessageId(e_PersoTextNotSafe);
                else if (!h.IsSaveTransferBusy())
                {
                    h.Send(*this, e_PersoHandsSave, nullptr);
                    h.SaveAtSafeRoom(*this, *m_pOfferTarget);
                }
                break;
            case e_PersoOfferBed:
            {
                // The refusals come in a fixed order, and the first that fits is the one shown:
                // not tired, room not safe, no bedroom. Sleep needs gauge 2 at or below the
                // warning level.
                if (GetGauge(2) > GetGaugeWarningLevel())
                    ShowMessageId(e_PersoTextNotTired);
                else if (Room.m_nRoomState != 2 || Room.m_bHostileNear)
                    ShowMessageId(e_PersoTextNotSafe);
                else if (!Room.m_bBedFlag)
                    ShowMessageId(e_PersoTextNoBedroom);
                else if (m_pVisible)
                {
                    SHandsInt16 RoomId;
                    RoomId.m_nValue = static_cast<int16_t>(m_pOfferTarget->GetIndex());
                    h.Send(*m_pVisible, 19, &RoomId);
                }
                break;
            }
            case e_PersoOfferRepair:
            {
                // Not repaired yet: the inventory's use action gives the
                // machine one of the items it needs.
                if (!h.IsMachineRepaired(*m_pOfferTarget))
                {
                    const int32_t nSlot = h.FindRepairSlot(*this, *m_pOfferTarget);
                    if (pInventory != nullptr && nSlot >= 0)
                    {
                        // The slot is selected first because UseSelected acts on the current
                        // selection. The press ends here, so a machine completed by this item
                        // needs another press to be used.
                        pInventory->SetSelectedSlot(nSlot);
                        pInventory->UseSelected(false);
                    }
                    break;
                }
                // For a repaired machine, each player present must have health left; empty player
                // places do not count. One player at 0 blocks the press for the whole group.
                bool bAllAlive = true;
                for (int32_t i = 0; i < kMaxPlayers; ++i)
                    if (CPersonnage* p = GetPersonnage(i))
                        bAllAlive = bAllAlive && p->m_fHealth > 0.0f;
                if (bAllAlive && !h.IsSaveTransferBusy())
                {
                    SHandsInt16 Machine;
                    Machine.m_nValue = static_cast<int16_t>(m_pOfferTarget->GetIndex());
                    for (int32_t i = 0; i < kMaxPlayers; ++i)
                        if (CPersonnage* p = GetPersonnage(i))
                            if (CPersoVisibleInterface* pVisible = p->GetVisibleInterface())
                                h.Send(*pVisible, 17, &Machine);
                }
                break;
            }
            case e_PersoOfferHelp:
                // The cast holds because the help search stores nothing but a CPersonnage in the
                // offer's target.
                m_pHelpTarget = static_cast<CPersonnage*>(m_pOfferTarget);
                StartTimedInteraction(e_PersoTimedHelp, m_pHelpTarget->m_vPosition, GetActionAnim(kHelpAction));
                if (m_pVisible)
                    m_pVisible->SendProgress(2.0f, static_cast<int32_t>(kHelpProgressColour));
                // Both machines link the two players while the hold lasts.
                FireHelp(static_cast<int32_t>(m_pHelpTarget->m_nId & kVantorInstanceIndexMask));
                break;
            case e_PersoOfferFinish:
                // With the finish on the attack goal, an interact press is still taken by the
                // offer but starts nothing.
                if (!h.IsFinishOnAttack())
                    StartFinishMove(m_pFinishTarget, m_nFinishOffered);
                break;
            case e_PersoOfferQuestCharacter:
                h.Send(*m_pOfferTarget, e_PersoHandsTalk, &Self);
                break;
            case e_PersoOfferHerb:
            {
                SNetMsgHerbQuery Query;
                Query.m_nInstance = nSelf;
                h.Send(*m_pOfferTarget, e_PersoHandsHerb, &Query);
                break;
            }
            default:
                break;
            }
            (void)pInventory;
            // The candidate acted on (its row in the detection order) goes
            // to the other machine in the activate list.
            if (nOffer != e_PersoOfferNone)
            {
                // Offer 1 is row 0, so a new kind of offer needs a value one above its row in the
                // detection order.
                const int32_t nRow = nOffer - 1;
                SendActivateList(&nRow, 1);
            }
        }
        // Adds up frame by frame while the finish is offered and falls back to 0 as soon as
        // something else, or nothing, is.
        m_fFinishOfferTime = nOffer == e_PersoOfferFinish ? m_fFinishOfferTime + m_fDeltaTime : 0.0f;
        if (bInteract)
            m_fLastInteractPress = fNow;
    }

    // The prompt, unless the offer was just acted on.
    const bool bShow = m_nOffer != e_PersoOfferNone && !bHidden && m_nState == e_PersoNormal &&
                       (fNow - m_fLastInteractTime >= 0.15f || m_fLastInteractTime == m_fLastInteractPress);
    // A press that has just started a timed interaction has left the normal state, so its prompt
    // is gone in the same frame.
    if (!bShow)
        return;
    float x = 0.0f;
    float y = 0.0f;
    // The item's picture goes above this player. These three offers leave the prompt target alone,
    // so the text drawn next lands at the same point.
    if ((m_nOffer == e_PersoOfferInteractive || m_nOffer == e_PersoOfferWorldItem || m_nOffer == e_PersoOfferTorch) &&
        m_nOfferItem >= 0 && ProjectHead(*this, &x, &y))
        h.DrawItemPrompt(x, y, m_nOfferItem, *this);
    if (ProjectHead(*pPromptTarget, &x, &y))
    {
        h.DrawActionPrompt(x, y, nText, *this);
        // Logged when the kind of offer changes, not on each frame it is drawn.
        if (m_nPromptOfferLogged != m_nOffer)
        {
            m_nPromptOfferLogged = m_nOffer;
            LogPrint("CPersonnage %d : invite %d (texte %d) affichee\n", m_nPlayerIndex, m_nOffer, nText);
        }
    }
}

// ---- timed interactions (state 13) ----

void CPersonnage::StartTimedInteraction(int32_t p_nKind, const SVector3& p_rPoint, int32_t p_nAnim)
{
    // Read before SetState, so that the weapon to bring back is the one from before the
    // interaction. EndTimedInteraction puts it back.
    m_nTimedRestoreWeapon = m_Weapons.m_nRestoreWeapon;
    SetState(e_PersoInteraction);
    m_bTimedActionHold = false;
    m_vTimedActionPoint = p_rPoint;
    m_MoveController.SetOrbitMode(false);
    // Layers 0 and 1 are left alone; the interaction's animation plays on layer 0 just below.
    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
        for (int32_t i = 2; i <= 14; ++i)
            pLayers->ResetLayer(i);
    m_Weapons.SetActionBlockTime(0.0f);
    // Without the animation, a help lasts past its 2 s of hold.
    const float fDuration = PlayOnceOnLayer0(p_nAnim, 1.0f, p_nKind == e_PersoTimedHelp ? 2.5f : 1.0f);
    // Two clocks start here: the length of the whole interaction and the moment at which it takes
    // effect.
    m_fTimedActionTime = fDuration;
    m_nTimedActionKind = p_nKind;
    m_bHelpGiven = false;
    // Lighting a fire keeps this half-way moment: an animation of 3 s lights it at 1.5 s, and the
    // fallback of 1 s at 0.5 s.
    m_fTimedActionMoment = fDuration * 0.5f;
    if (p_nKind == e_PersoTimedHelp)
    {
        m_bTimedActionHold = true;
        // The goal has to be held for these 2 s. With the fallback length of 2.5 s, half a second
        // is left after the partner is up.
        m_fTimedActionMoment = 2.0f;
    }
    else if (p_nKind == e_PersoTimedDrink)
        m_fTimedActionMoment = 0.01f;
    LogPrint("CPersonnage %d : interaction %d pour %.2f s\n", m_nPlayerIndex, p_nKind, double(fDuration));
}

// Turns the player to the point, runs both clocks down and fires the effect once. The test for the
// end comes last, so an effect due in the final frame still happens, even if the goal is released
// in that frame.
void CPersonnage::UpdateTimedInteraction()
{
    IPersoWorld& w = World();
    IPersoHandsWorld& h = GetPersoHandsWorld();
    if (IsValidPoint(m_vTimedActionPoint))
        TurnTowards(m_vTimedActionPoint, 0.01f, 0.349f, 0);
    m_fTimedActionTime -= m_fDeltaTime;
    // Zero marks an effect already fired, and this test keeps it from firing again while the
    // animation plays out.
    if (m_fTimedActionMoment > 0.0f)
    {
        m_fTimedActionMoment -= m_fDeltaTime;
        if (m_fTimedActionMoment <= 0.0f)
        {
            m_fTimedActionMoment = 0.0f;
            switch (m_nTimedActionKind)
            {
            case e_PersoTimedDrink:
            {
                // The source is searched again instead of being remembered, so a player no longer
                // near one sends no request. A lone player whose gauge 1 is below 0.5 asks for 2
                // units, otherwise for 1.
                const SPersoGeneratorAt g = h.FindGenerator(m_vPosition);
                if (g.m_pGenerator != nullptr)
                    SendWaterRequest(1, *g.m_pGenerator,
                                     w.GetPlayersInPlay() == 1 && GetGauge(1) < 0.5f ? 2 : 1);
                break;
            }
            case e_PersoTimedLightFire:
                if (m_pFireTarget != nullptr)
                {
                    LogPrint("CPersonnage %d : allume le feu %x\n", m_nPlayerIndex, unsigned(m_pFireTarget->m_nId));
                    h.Send(*m_pFireTarget, e_PersoHandsLightFire, nullptr);
                }
                // In this difficulty the lighting item wears out. RegisterUse decides whether this
                // use finishes it, and only then does one leave the slot.
                if (h.IsBrankelDifficulty())
                    if (CInventory* pInventory = m_Weapons.GetInventory())
                    {
                        const int32_t nSlot = pInventory->GetSelectedSlot();
                        // The selection may be empty or out of range; the item is then null and
                        // nothing is used up.
                        SObjectDescriptor* pItem = nSlot >= 0 && nSlot < pInventory->GetSlotCount()
                                                       ? const_cast<SObjectDescriptor*>(pInventory->GetSlotItem(nSlot))
                                                       : nullptr;
                        if (pItem != nullptr && pItem->m_bLightsFires && pItem->RegisterUse(int32_t(m_nId)))
                            pInventory->RemoveFromSlot(nSlot, 1);
                    }
                break;
            case e_PersoTimedHelp:
                // A partner no longer down (helped up by another, or dead)
                // is not helped: the hold ends as a failed help.
                if (m_pHelpTarget != nullptr && m_pHelpTarget->IsDowned())
                {
                    SHandsInt16 Helper;
                    Helper.m_nValue = static_cast<int16_t>(GetIndex());
                    LogPrint("CPersonnage %d : aide le joueur %d a se relever\n", m_nPlayerIndex,
                             m_pHelpTarget->m_nPlayerIndex);
                    h.Send(*m_pHelpTarget, e_PersoHandsHelpUp, &Helper);
                    FireHelpSuccess();
                    // Tells BreakOffTimedInteraction that the help succeeded, so leaving the state
                    // does not report a failure.
                    m_bHelpGiven = true;
                }
                break;
            default:
                break;
            }
        }
    }
    const int32_t nPad = m_nPadIndex;
    // Ends when the time is up, on an evade press or, for a hold, once the interact goal is
    // neither down nor just pressed. Drinking and lighting a fire go on after the goal is
    // released.
    const bool bEnd = m_fTimedActionTime <= 0.0f || w.IsJustPressed(nPad, kPersoEvadeGoal) ||
                      (m_bTimedActionHold && !w.IsDown(nPad, kPersoInteractGoal) &&
                       !w.IsJustPressed(nPad, kPersoInteractGoal));
    // The state is tested again because an effect above may already have moved the player to
    // another one, which must not be overwritten.
    if (bEnd && m_nState == e_PersoInteraction)
        EndTimedInteraction();
}

// The weapon to restore is set before the state changes, so that it is in place when the normal
// state begins.
void CPersonnage::EndTimedInteraction()
{
    m_Weapons.m_bRestoreWeapon = true;
    m_Weapons.m_nRestoreWeapon = m_nTimedRestoreWeapon;
    // Leaving state 13 breaks the interaction off (below).
    SetState(e_PersoNormal);
}

// Cleans up after an interaction, finished or not. The help target and flag are copied and cleared
// first, so a second call finds no target and does not report the failure twice.
void CPersonnage::BreakOffTimedInteraction()
{
    CPersonnage* pHelped = m_pHelpTarget;
    const bool bGiven = m_bHelpGiven;
    m_pHelpTarget = nullptr;
    m_bHelpGiven = false;
    if (m_pVisible)
        m_pVisible->HideProgress();
    // A help left before the partner was helped up undoes both links.
    if (m_nTimedActionKind == e_PersoTimedHelp && pHelped != nullptr && !bGiven)
    {
        LogPrint("CPersonnage %d : aide au joueur %d interrompue\n", m_nPlayerIndex, pHelped->m_nPlayerIndex);
        FireHelpFail();
    }
}

// Starts the same interaction as the light-fire offer, but from an item: no perk or difficulty is
// asked for, just a fire nearby that is out.
void CPersonnage::LightFireWithItem()
{
    const SPersoGeneratorAt g = GetPersoHandsWorld().FindGenerator(m_vPosition);
    if (g.m_pGenerator == nullptr || !g.m_bFire || !g.m_bFireOut)
    {
        // Cleared so that a fire from an earlier attempt is not lit by a later one.
        m_pFireTarget = nullptr;
        return;
    }
    m_pFireTarget = g.m_pGenerator;
    StartTimedInteraction(e_PersoTimedLightFire, g.m_vPosition, kLightFireAnim);
}

void CPersonnage::SendWaterRequest(int32_t p_nKind, CInstance_Game& p_rSource, int32_t p_nAmount)
{
    SNetMsgWaterRequest Request;
    Request.m_nInstance = static_cast<int16_t>(GetIndex());
    // Held to what 16 bits can carry: 40000 becomes 32767 and a negative amount 0.
    Request.m_nUnits = static_cast<int16_t>(std::clamp(p_nAmount, 0, 32767));
    LogPrint("CPersonnage %d : demande %d unite(s) d'eau a %x\n", m_nPlayerIndex, int(Request.m_nUnits),
             unsigned(p_rSource.m_nId));
    // Noted before sending: without a network the source answers at once.
    m_bWaterRequest = true;
    m_nWaterRequestKind = p_nKind;
    GetPersoHandsWorld().Send(p_rSource, e_PersoHandsWaterRequest, &Request);
}

// ---- floating texts ----

void CPersonnage::ShowMessageId(int32_t p_nText)
{
    // There is one message at a time: a new one replaces the old and starts its 1.5 s afresh.
    m_nMessageText = p_nText;
    m_fMessageTime = kMessageSeconds;
    LogPrint("CPersonnage %d : texte %d\n", m_nPlayerIndex, p_nText);
}

void CPersonnage::DrawFloatingMessage()
{
    if (m_fMessageTime <= 0.0f)
        return;
    const float t = m_fMessageTime;
    // Stays 0 until 0.75 s remain, then grows to 0.75. With 0.3 s left it is 0.45: the text has
    // risen 22.5 further and its opacity is 1 - 0.6 = 0.4. At the end it has risen 37.5 and is
    // fully faded.
    const float e = std::max(0.0f, 0.75f - t);
    const SVector3 vHead{m_vPosition.x, m_vPosition.y + GetHeight() + kPromptAboveHead, m_vPosition.z};
    float x = 0.0f;
    float y = 0.0f;
    if (World().ProjectToScreen(vHead, &x, &y))
    {
        x = std::clamp(x, 0.2f * 1280.0f, 0.8f * 1280.0f);
        y = std::clamp(y, 0.25f * 720.0f, 0.4f * 720.0f);
        GetPersoHandsWorld().DrawFloatingText(x, y - 115.0f - 50.0f * e, m_nMessageText, 1.0f - e / 0.75f);
    }
    // Runs down even when the head is off the screen, so a message does not wait to be seen. It
    // also means one call per frame, or the text would pass too quickly.
    m_fMessageTime -= World().GetTimeStep();
}

void CPersonnage::DrawOverheadText()
{
    IPersoHandsWorld& h = GetPersoHandsWorld();
    if (!m_bShowWaitingText || !m_bLocallyOwned || !h.IsOnlineGame())
        return;
    const SVector3 vGround = GetGroundPoint();
    // This point is not clamped as the prompts are, so the text follows the player to the screen's
    // edge.
    const SVector3 vAbove{vGround.x, vGround.y + GetHeight() + 20.0f, vGround.z};
    float x = 0.0f;
    float y = 0.0f;
    if (World().ProjectToScreen(vAbove, &x, &y))
        h.DrawOverheadText(x, y, kPersoTextWaiting);
}

// One worn piece with the property is enough. A place without a descriptor is skipped, and without
// the manager the answer is no.
bool CPersonnage::HasLightningCatcher()
{
    if (g_pObjectDescriptorManager == nullptr)
        return false;
    const int16_t* pWorn = GetWornItems();
    for (int32_t i = 0; i < kPersoArmourPieces; ++i)
    {
        const SObjectDescriptor* p = g_pObjectDescriptorManager->GetDescriptor(pWorn[i]);
        if (p != nullptr && p->m_bCatchesLightning)
            return true;
    }
    return false;
}

// ---- the status icon and the island map ----

void CPersonnage::UpdateStatusIcon()
{
    if (!m_pVisible)
        return;
    SPersoVisibleState& s = m_pVisible->GetState();
    // The owner's machine picks the icon and writes it to the visible state; elsewhere the
    // player's copy only draws what that state holds.
    if (!m_bLocallyOwned)
    {
        DrawStatusIcon();
        return;
    }
    const int32_t nMode = World().GetFrameMode();
    CInventory* pInventory = m_Weapons.GetInventory();
    // The first case that fits wins: an open menu hides the held or mode 3 icon, and that one
    // hides the icon of mode 0. The last case clears an icon set earlier.
    if (pInventory != nullptr && pInventory->IsMenuOpen())
        s.m_nStatusIcon = 1;
    else if (s.m_nState == e_PersoHeldIdle || nMode == 3)
        s.m_nStatusIcon = 2;
    else if (nMode == 0)
        s.m_nStatusIcon = 3;
    else
        s.m_nStatusIcon = 0;
}

void CPersonnage::DrawStatusIcon()
{
    // One blink timer for every icon: the menu icon shows half of each second.
    static float s_fBlink = 0.0f;
    const int32_t nStatus = m_pVisible ? m_pVisible->GetState().m_nStatusIcon : 0;
    // Keeps the icon drawn at the end between 66166 and 66168.
    if (nStatus < 1 || nStatus > 3)
        return;
    if (nStatus == 3)
    {
        // The timer moves only while status 3 is drawn. That icon is hidden up to 0.5 s and shown
        // from there until the timer passes 1 s and starts over.
        s_fBlink += World().GetTimeStep();
        if (s_fBlink > 1.0f)
            s_fBlink = 0.0f;
        if (!(s_fBlink > 0.5f))
            return;
    }
    const SVector3 vHead{m_vPosition.x, m_vPosition.y + GetHeight() + kPromptAboveHead + 20.0f, m_vPosition.z};
    float x = 0.0f;
    float y = 0.0f;
    if (World().ProjectToScreen(vHead, &x, &y))
        GetPersoHandsWorld().DrawStatusIcon(x, y, 66165 + nStatus);
}

// Serves the local player with index 0, and only in frame mode 1. The quick use runs before the
// map's own tests, so an inventory in use or a timed interaction stops the map but not the item.
void CPersonnage::UpdateMapToggle()
{
    if (!m_bLocallyOwned || m_nPlayerIndex != 0)
        return;
    IPersoWorld& w = World();
    IPersoHandsWorld& h = GetPersoHandsWorld();
    if (w.GetFrameMode() != 1 || m_nState == e_PersoHeldIdle)
        return;
    // The inventory's frame: the quick-use item, held or tapped on the use
    // goal, at the source the player stands at.
    if (CInventory* pInventory = m_Weapons.GetInventory())
        pInventory->UpdateContextUse();
    if (h.IsInventoryInUse(*this) || m_nState == e_PersoInteraction || !w.IsJustPressed(m_nPadIndex, kPersoMapGoal))
        return;
    // The former state is kept because it also picks the sound: 149 when the map closes, 150 when
    // it opens.
    const bool bWasOpen = m_bMapOpen;
    m_bMapOpen = !bWasOpen;
    h.SetIslandMapOpen(m_bMapOpen);
    h.PlaySound2D(bWasOpen ? 149 : 150);
}
