/*
 * Runs one player's weapon frame, from input to shot, throw, reload and target lock, and lets the
 * inventory act on that player through an owner adaptor. Update drives it on the owning machine:
 * it collects targets, advances reloads and the trigger, then recomputes the aim point, candidates
 * and selection, so a shot uses the aim and target found by the previous frame. The target array
 * is rebuilt each frame, so anything kept longer is held as a copy. A weapon's magazine is a share
 * of its linked ammunition slot, not an extra stock, and each round fired is taken from both.
 */
#include "game/player/perso_weapons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/broken_element.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/resource_generator.h"
#include "game/objects/water_dynamic_generator.h"
#include "game/player/perso_debug_options.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/net_msg_damage.h"
#include "platform/log.h"
#include "script/gameplay/bullet_network.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/level_session_queries.h"
#include "script/gameplay/world_item_manager.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
SVector3 Add(const SVector3& a, const SVector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVector3 Sub(const SVector3& a, const SVector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
SVector3 Scale(const SVector3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(const SVector3& a, const SVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Leaves the vector untouched and returns false when its length is 1e-6 or less or not finite, so
// a caller can put in another direction, such as the facing, instead of dividing by almost
// nothing.
bool Normalise(SVector3& v)
{
    const float f = std::sqrt(Dot(v, v));
    // Written as a negated comparison so that a NaN length fails too: NaN > 1e-6 is false, and its
    // negation takes the early return.
    if (!(f > 1e-6f) || !std::isfinite(f))
        return false;
    v = Scale(v, 1.0f / f);
    return true;
}
bool IsFinite(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Where a segment first meets a sphere, as a fraction of the segment; false
// when it misses.
bool SegmentSphere(const SVector3& p_rA, const SVector3& p_rB, const SVector3& p_rCentre, float p_fRadius,
                   float* p_pFraction)
{
    const SVector3 d = Sub(p_rB, p_rA);
    const SVector3 m = Sub(p_rA, p_rCentre);
    const float a = Dot(d, d);
    if (!(a > 0.0f))
        return false;
    // The quadratic is a*t*t + 2*b*t + c = 0, with b half the usual coefficient, so the nearer
    // root is (-b - sqrt(b*b - a*c)) / a. For a start 10 in front of the centre, radius 2 and a
    // segment of 20 through it: a = 400, b = -200, c = 96, disc = 1600, t = 160 / 400 = 0.4, which
    // is 8 units along.
    const float b = Dot(m, d);
    const float c = Dot(m, m) - p_fRadius * p_fRadius;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return false;
    // A segment starting inside the sphere does not enter it (a character
    // around the camera does not stop the aim).
    const float t = (-b - std::sqrt(disc)) / a;
    if (c <= 0.0f || t < 0.0f || t > 1.0f)
        return false;
    *p_pFraction = t;
    return true;
}

// A segment against a vertical cylinder (base centre, radius, height).
bool SegmentHitsCylinder(const SVector3& p_rA, const SVector3& p_rB, const SVector3& p_rBase, float p_fRadius,
                         float p_fHeight)
{
    // The cylinder is solved as a circle in the ground plane first, which gives the part t0 to t1
    // of the segment that lies within the radius; only that part is then compared with the height.
    const float dx = p_rB.x - p_rA.x, dz = p_rB.z - p_rA.z;
    const float mx = p_rA.x - p_rBase.x, mz = p_rA.z - p_rBase.z;
    const float a = dx * dx + dz * dz;
    float t0 = 0.0f, t1 = 1.0f;
    const float c = mx * mx + mz * mz - p_fRadius * p_fRadius;
    // A segment with almost no horizontal length would divide by nearly zero. It stays over one
    // ground point, so it is either within the circle for its whole length or misses.
    if (a > 1e-9f)
    {
        const float b = mx * dx + mz * dz;
        const float disc = b * b - a * c;
        if (disc < 0.0f)
            return false;
        const float s = std::sqrt(disc);
        // Clamping to 0 and 1 keeps only the part on the segment. A circle wholly behind the start
        // gives, for example, t0 = 0 and t1 = -0.5, and the crossed order rejects it.
        t0 = std::max(0.0f, (-b - s) / a);
        t1 = std::min(1.0f, (-b + s) / a);
        if (t0 > t1)
            return false;
    }
    else if (c > 0.0f)
        return false;
    // Height changes evenly along the segment, so its extremes over the kept part are at the two
    // ends. Comparing these with base and top also catches a steep line that passes right through
    // between them.
    const float y0 = p_rA.y + (p_rB.y - p_rA.y) * t0;
    const float y1 = p_rA.y + (p_rB.y - p_rA.y) * t1;
    return std::max(y0, y1) >= p_rBase.y && std::min(y0, y1) <= p_rBase.y + p_fHeight;
}

// The level's shared item catalogue (null before the text data is read).
const SObjectDescriptor* Item(int32_t p_nItem)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->GetDescriptor(p_nItem)
                                                 : nullptr;
}

// The inventory's owner: the player character it belongs to.
class CPersoInventoryOwner final : public CInventoryOwner
{
  public:
    // The adaptor keeps a reference and no state of its own about the player, so the player has to
    // outlive it and each call reads the player's values of that moment.
    explicit CPersoInventoryOwner(CPersonnage& p_rPlayer) : m_rPlayer(p_rPlayer) {}
    int32_t GetInstanceId() override { return int32_t(m_rPlayer.m_nId); }
    SVector3 GetPosition() override { return m_rPlayer.GetPosition(); }
    float GetHealth() override { return m_rPlayer.m_fHealth; }
    float GetMaxHealth() override { return m_rPlayer.m_fHealthMax; }
    int32_t GetState() override { return m_rPlayer.m_nState; }
    bool UsesKeyboardMouse() override { return m_rPlayer.UsesKeyboardMouse(); }
    bool CanAct() override { return m_rPlayer.m_bInputEnabled && m_rPlayer.m_nState != e_PersoDead; }
    bool IsLocallyOwned() override { return m_rPlayer.IsLocallyOwned(); }
    bool IsDayIntroOver() override { return m_rPlayer.World().IsTitleCardFinished(); }
    // The quick-use goals read the player's own pad, and only while it plays.
    bool IsGoalPressed(int32_t p_nGoal) override
    {
        // With input disabled the goal reads as not pressed, so a menu or scene that takes the pad
        // away also stops quick use.
        return m_rPlayer.m_bInputEnabled && m_rPlayer.World().IsJustPressed(m_rPlayer.m_nPadIndex, p_nGoal);
    }
    bool IsGoalDown(int32_t p_nGoal) override
    {
        return m_rPlayer.m_bInputEnabled && m_rPlayer.World().IsDown(m_rPlayer.m_nPadIndex, p_nGoal);
    }
    float GetFrameTime() override { return m_rPlayer.m_fDeltaTime; }
    // A hostile closing on a player within the range (the level session's test).
    bool IsPlayerThreatened(float p_fRange) override { return GetGameplayHost().IsPlayerThreatened(p_fRange); }
    // What an item used does to the player: health, gauges, the use gauge
    // over its head on every machine and the texts it shows.
    float GetGauge(int32_t p_nGauge) override
    {
        // An index outside the gauge range answers 1.0 and never reaches the player, matching
        // AddToGauge, which ignores such an index.
        return p_nGauge >= 0 && p_nGauge < kPersoGaugeCount ? m_rPlayer.GetGauge(p_nGauge) : 1.0f;
    }
    void Heal(float p_fAmount) override { m_rPlayer.AddHealth(p_fAmount, false); }
    void AddToGauge(int32_t p_nGauge, float p_fAmount) override
    {
        if (p_nGauge >= 0 && p_nGauge < kPersoGaugeCount)
            m_rPlayer.AddGauge(p_nGauge, p_fAmount);
    }
    void StartUseProgress(float p_fSeconds, uint32_t p_nColour) override
    {
        // The base class call comes first here and in the other overrides that extend it, so its
        // own bookkeeping is done before the player or the network is told.
        CInventoryOwner::StartUseProgress(p_fSeconds, p_nColour);
        if (CPersoVisibleInterface* p = m_rPlayer.GetVisibleInterface())
            p->SendProgress(p_fSeconds, static_cast<int32_t>(p_nColour));
    }
    void StopUseProgress() override
    {
        CInventoryOwner::StopUseProgress();
        if (CPersoVisibleInterface* p = m_rPlayer.GetVisibleInterface())
            p->HideProgress();
    }
    void ShowWarning(int32_t p_nText) override
    {
        CInventoryOwner::ShowWarning(p_nText);
        m_rPlayer.ShowMessageId(p_nText);
    }
    bool IsGameplayFrameMode() override
    {
        // The inventory accepts two frame modes as gameplay, while the trigger and the boomerang
        // throw accept mode 1 alone. Changing one test does not change the other.
        const int32_t nMode = m_rPlayer.World().GetFrameMode();
        return nMode == 1 || nMode == 3;
    }
    // The fire, water, fuel or electricity source whose use area holds the player.
    SInventorySource FindSourceAt() override
    {
        SInventorySource Source;
        CFireWaterGenerator* p = nullptr;
        CFireWaterGenerator::FindAt(m_rPlayer.GetPosition(), &p);
        // No source around the player returns a default SInventorySource; the fields below are
        // filled only from a source that was found.
        if (p == nullptr)
            return Source;
        Source.m_nToken = p->GetToken();
        Source.m_pSource = p;
        Source.m_bFireOut = p->GetGeneratorKind() == e_Generator_Fire && p->IsFireOut();
        // Wells and accumulators are told apart by their dynamic type because each has its own
        // test for being empty. Another kind of source keeps the default instance kind and empty
        // flag.
        if (auto* pWell = dynamic_cast<CWaterDynamicGenerator*>(p))
        {
            Source.m_nInstanceKind = kWellKindWord;
            Source.m_bEmpty = pWell->IsDry() > 0.0f;
        }
        else if (auto* pAccumulator = dynamic_cast<CLightningAccumulator*>(p))
        {
            Source.m_nInstanceKind = 55;
            // The negated comparison counts a charge that is not a number as empty, as well as
            // zero and below.
            Source.m_bEmpty = !(pAccumulator->m_fCharge > 0.0f);
        }
        return Source;
    }
    // Where the player looks: toward the aim point while aiming, else ahead.
    SVector3 GetAimDirection() override
    {
        if (m_rPlayer.m_bAiming)
        {
            const SVector3 Aim = m_rPlayer.GetWeapons().GetAimPoint();
            const SVector3 P = m_rPlayer.GetPosition();
            // The direction is flattened to the ground plane and returned at its full length, not
            // normalised. An aim point within 0.01 units of the player horizontally (1e-4 squared)
            // gives no usable direction, so the facing is returned instead.
            const SVector3 d = {Aim.x - P.x, 0.0f, Aim.z - P.z};
            if (IsFinite(d) && d.x * d.x + d.z * d.z > 1e-4f)
                return d;
        }
        return m_rPlayer.m_MoveController.GetFacing();
    }
    // No second throwable leaves the inventory while a throw holds or plays
    // the last one (it would be spent without being thrown).
    float GetThrowBlockTime() override
    {
        const CPersoAnimLayerLogic& rLayers = m_rPlayer.GetAnimLayerLogic();
        // The layers may still hold or play a throw with their timer already at zero, so at least
        // 0.1 seconds is reported and the block lasts as long as the throw does.
        if (rLayers.HoldsThrownItem() || rLayers.IsThrowing())
            return std::max(rLayers.m_fThrowTimer, 0.1f);
        return CInventoryOwner::GetThrowBlockTime();
    }
    // A throwable item: the player's throw (message 112 to its visible interface).
    void SendThrow(int32_t p_nItem, const SVector3& p_rStart, const SVector3& p_rVelocity) override
    {
        CInventoryOwner::SendThrow(p_nItem, p_rStart, p_rVelocity);
        m_rPlayer.SendThrowRequest(p_nItem, p_rStart, p_rVelocity);
    }
    // The worn pieces are published in the visible interface: every machine
    // draws them on the player and the damage intake counts them.
    int32_t GetArmourPiece(int32_t p_nPosition) override { return m_rPlayer.m_anWornItems[p_nPosition & 3]; }
    void SetArmourPiece(int32_t p_nPosition, int32_t p_nItem) override
    {
        CInventoryOwner::SetArmourPiece(p_nPosition, p_nItem);
        m_rPlayer.SetWornItem(p_nPosition, p_nItem);
    }
    void SetActionBlockTime(float p_fSeconds) override
    {
        m_rPlayer.GetWeapons().SetActionBlockTime(p_fSeconds);
    }
    // Barricade and turret items start or confirm a placement.
    void StartBarricadePlacement(int32_t p_nItem) override
    {
        CInventoryOwner::StartBarricadePlacement(p_nItem);
        m_rPlayer.m_BarricadePlacer.ToggleBarricade(p_nItem);
    }
    void StartTurretPlacement(int32_t p_nItem) override
    {
        CInventoryOwner::StartTurretPlacement(p_nItem);
        m_rPlayer.m_TurretPlacer.ToggleTurret(p_nItem);
    }
    void StartFishing() override
    {
        CInventoryOwner::StartFishing();
        m_rPlayer.StartFishing();
    }
    void CancelPlacementPreviews() override
    {
        // Both placers are reset because the call does not say which of them is showing a preview.
        m_rPlayer.m_BarricadePlacer.Reset();
        m_rPlayer.m_TurretPlacer.Reset();
    }
    // The broken element the player stands in, when one of its needs takes the item.
    void* FindBrokenElementFor(int32_t p_nItem) override
    {
        CBrokenElement* p = CBrokenElement::FindForInstance(static_cast<int32_t>(m_rPlayer.m_nId));
        // An element whose needs do not include this item is reported as null, the same answer as
        // standing at no element.
        return p != nullptr && p->FindNeedForItem(p_nItem) ? p : nullptr;
    }
    // The partner an item is offered to: the last other player of the
    // session, with its health.
    bool FindPartner(float* p_pHealth) override
    {
        CPersonnage* pPartner = FindOtherPlayer();
        // Without a partner the health output is left as the caller set it; only a true result
        // makes it valid.
        if (pPartner == nullptr)
            return false;
        *p_pHealth = pPartner->m_fHealth;
        return true;
    }
    // Message 117 to the partner; its answer (118 or 119) ends the offer.
    void SendOffer(int32_t p_nItem, int32_t p_nCount, float p_fValue) override
    {
        CInventoryOwner::SendOffer(p_nItem, p_nCount, p_fValue);
        // The partner is looked up again and not remembered from FindPartner, since a player may
        // leave in between. Then nothing is sent.
        CPersonnage* pPartner = FindOtherPlayer();
        if (pPartner == nullptr)
            return;
        SNetMsgHandOver Offer;
        // Only the index part of the instance id goes into the message, unlike the repair request,
        // which carries the whole id.
        Offer.m_nGiver = static_cast<int32_t>(m_rPlayer.m_nId & kVantorInstanceIndexMask);
        Offer.m_nItem = p_nItem;
        Offer.m_nCount = p_nCount;
        // The float travels as its raw bits in an integer field. Copying the bytes keeps it exact,
        // where a conversion would cut 0.5 down to 0; the reader has to copy them back the same
        // way.
        std::memcpy(&Offer.m_nValueBits, &p_fValue, sizeof(p_fValue));
        LogPrint("CPersonnage %d : donne l'objet %d x%d au joueur %d\n", m_rPlayer.m_nPlayerIndex, p_nItem, p_nCount,
                 pPartner->m_nPlayerIndex);
        GetPersoHandsWorld().Send(*pPartner, e_PersoHandsHandOver, &Offer);
    }
    // An electricity source asked for a charge (message 174); its answer
    // (175) fills the slot being charged.
    void SendChargeRequest(void* p_pSource) override
    {
        CInventoryOwner::SendChargeRequest(p_pSource);
        // FindSourceAt hands the source out as a CFireWaterGenerator pointer, and a void pointer
        // must be cast back to the very type it was made from. With a derived type here the
        // address could be wrong.
        auto* pSource = static_cast<CFireWaterGenerator*>(p_pSource);
        if (pSource == nullptr)
            return;
        SNetMsgUseRequest Request;
        Request.m_nInstance = static_cast<int16_t>(m_rPlayer.GetIndex());
        LogPrint("CPersonnage %d : demande une charge a %x\n", m_rPlayer.m_nPlayerIndex, pSource->m_nId);
        GetPersoHandsWorld().Send(*pSource, e_PersoHandsUseRequest, &Request);
    }
    // Drawing water at a well into the selected container: a unit asked of
    // the well at the player; the answer (170) ends the source action.
    void StartWellDraw() override
    {
        CInventoryOwner::StartWellDraw();
        CFireWaterGenerator* pWell = nullptr;
        // The call carries no source, so the one at the player's position is looked up again; the
        // player may have stepped out of it since the action began.
        CFireWaterGenerator::FindAt(m_rPlayer.GetPosition(), &pWell);
        // With no source to ask, no answer will come, so the source action is ended here with
        // nothing drawn instead of being left waiting.
        if (pWell != nullptr)
            m_rPlayer.SendWaterRequest(0, *pWell, 1);
        else if (CInventory* pInventory = m_rPlayer.GetWeapons().GetInventory())
            pInventory->EndSourceAction(0);
    }
    void TellWellDrank() override { GetPersoHandsWorld().NotePlayerDrank(); }
    // An item that lights fires used at a fire that is out: message 37 to
    // the player, whose owner lights it.
    void SendLightFire() override
    {
        CInventoryOwner::SendLightFire();
        GetPersoHandsWorld().Send(m_rPlayer, e_PersoHandsLightWithItem, nullptr);
    }
    // Message 120 to the element; its answer (121 or 122) ends the repair.
    void SendRepair(void* p_pElement, int32_t p_nItem) override
    {
        CInventoryOwner::SendRepair(p_pElement, p_nItem);
        // The pointer is the one FindBrokenElementFor gave out, so CBrokenElement is the type it
        // has to be cast back to.
        auto* pElement = static_cast<CBrokenElement*>(p_pElement);
        SNetMsgIntPair Request;
        Request.m_nA = static_cast<int32_t>(m_rPlayer.m_nId);
        Request.m_nB = p_nItem;
        LogPrint("CPersonnage %d : donne l'objet %d a l'element casse %x\n", m_rPlayer.m_nPlayerIndex, p_nItem,
                 pElement->m_nId);
        SendInstanceMessage(pElement->GetInstanceRef(), e_BrokenMsgAddItem, &Request);
    }

  private:
    CPersonnage* FindOtherPlayer() const
    {
        CPersonnage* pPartner = nullptr;
        // The loop does not stop at the first match, so the highest occupied index other than the
        // owner's wins: with players 0, 1 and 2 and owner 1, the partner is 2. FindPartner and
        // SendOffer share this search, so the health shown and the offer sent concern the same
        // player.
        for (int32_t i = 0; i < kMaxPlayers; ++i)
            if (CPersonnage* p = GetPersonnage(i); p != nullptr && p != &m_rPlayer)
                pPartner = p;
        return pPartner;
    }

    CPersonnage& m_rPlayer;
};
} // namespace

// An item type without a case, including an item that is no weapon, leaves the hand at e_HandNone.
// A new weapon type needs a case here before aiming, firing and twist see it.
int32_t GetHandClassOfItemType(int32_t p_nItemType)
{
    switch (p_nItemType)
    {
    case e_ItemType_Gun:
        return e_HandGun;
    case e_ItemType_Ak47:
        return e_HandAK47;
    case e_ItemType_Snipe:
        return e_HandRifle;
    case e_ItemType_Batte:
        return e_HandBat;
    case e_ItemType_Shotgun:
        return e_HandShotgun;
    case e_ItemType_Bow:
        return e_HandLongBow;
    case e_ItemType_Chainsaw:
        return e_HandChainsaw;
    case e_ItemType_Boomerang:
        return e_HandBoomerang;
    case e_ItemType_Flamethrower:
        return e_HandFlamethrower;
    case e_ItemType_Blower:
        return e_HandBlower;
    case e_ItemType_Electrogun:
        return e_HandElectrogun;
    default:
        return e_HandNone;
    }
}

bool IsAimedWeaponClass(int32_t p_nHandClass)
{
    // The test relies on the numeric order of the hand classes: a class added above 10 will not
    // aim until this range is widened. The bat lies within the range and is the one exception.
    return p_nHandClass >= 0 && p_nHandClass <= 10 && p_nHandClass != e_HandBat;
}

CPersoWeapons::CPersoWeapons(CPersonnage& p_rOwner) : m_rOwner(p_rOwner) {}

CPersoWeapons::~CPersoWeapons() = default;

CInventory* CPersoWeapons::GetInventory()
{
    // The inventory is built on the first call after the item catalogue has entries. Until then
    // this returns null, so callers test the result, and a later call tries again.
    if (m_pInventory == nullptr && g_pObjectDescriptorManager != nullptr &&
        g_pObjectDescriptorManager->GetCount() > 0)
    {
        // The owner adaptor is created first because the inventory is given a plain pointer to it
        // and does not own it.
        m_pInventoryOwner = std::make_unique<CPersoInventoryOwner>(m_rOwner);
        m_pInventoryOwner->m_nLocalPlayerIndex = m_rOwner.m_nPlayerIndex;
        m_pInventory = std::make_unique<CInventory>(m_rOwner.m_nPlayerIndex, m_pInventoryOwner.get());
    }
    return m_pInventory.get();
}

bool CPersoWeapons::AddItem(int32_t p_nItem, int32_t p_nCount)
{
    CInventory* pInventory = GetInventory();
    const SObjectDescriptor* pItem = Item(p_nItem);
    // A count below one is refused together with an unknown item, before the inventory is touched.
    if (pInventory == nullptr || pItem == nullptr || p_nCount < 1)
        return false;
    // Fuel weapons come with a full tank, electroguns charged.
    const float fValue = pItem->IsFuelWeapon() ? float(std::max(1, pItem->m_nGasolineMax))
                         : pItem->IsElectrogun() ? 1.0f
                                                 : 0.0f;
    if (!pInventory->AddItem(p_nItem, p_nCount, -1, -1, fValue))
        return false;
    // Links between weapons and ammunition have to follow new items. Without a link GetReserveAmmo
    // answers 0 and CanReload refuses, so a new weapon could not use ammunition already carried,
    // nor an old weapon the new ammunition.
    if (pItem->IsAmmo())
        pInventory->LinkAmmoToWeapons(pInventory->FindItem(p_nItem));
    else if (pItem->IsWeapon())
        pInventory->RelinkWeapons();
    return true;
}

// Clears swings, timers, lock and fire requests. The selection and m_bBoomerangOut are left alone,
// so a boomerang in flight is still awaited and a selected target is still released through
// ReleaseSelection.
void CPersoWeapons::Reset()
{
    m_nMeleeStage = 0;
    m_fChargeTime = m_fSwingTime = m_fSwingDuration = 0.0f;
    m_bHeavySwing = m_bSwingTested = false;
    m_fAttackPressTime = -1000.0f;
    m_bRestoreWeapon = false;
    m_nRestoreWeapon = -1;
    m_fFuelPressTime = -1000.0f;
    m_nFuelLayerStage = 0;
    m_fFuelLayerWeight = 0.0f;
    m_fLockTimer = 0.0f;
    m_nCandidateCount = 0;
    m_nCurrentTarget = -1;
    m_fFireDelay = m_fActionBlockTime = m_fReloadTimer = 0.0f;
    m_bAutoFireContinuing = m_bFireRequest = false;
}

// ---- helpers ----

bool CPersoWeapons::IsDown(int32_t p_nGoal) const
{
    // Disabled input makes a held goal read as released. Update derives the attack edge from this,
    // so an attack still held when input comes back counts as a new press.
    return m_rOwner.m_bInputEnabled && m_rOwner.World().IsDown(m_rOwner.m_nPadIndex, p_nGoal);
}

bool CPersoWeapons::IsJustPressed(int32_t p_nGoal) const
{
    return m_rOwner.m_bInputEnabled && m_rOwner.World().IsJustPressed(m_rOwner.m_nPadIndex, p_nGoal);
}

float CPersoWeapons::Now() const
{
    return m_rOwner.World().GetGameTime();
}

bool CPersoWeapons::IsInventoryFree()
{
    CInventory* p = GetInventory();
    // Before the inventory exists there is no menu to block anything, so null counts as free.
    return p == nullptr || (!p->IsMenuOpen() && !p->IsHoldingUse());
}

float CPersoWeapons::ActionDuration(int32_t p_nAction, float p_fDefault)
{
    // The length is sought in three steps: the combat world's value, then the length of the body
    // animation, then the caller's default. Zero, negative and non-finite values are passed over,
    // so the result is positive as long as the default is.
    float f = Combat().GetActionDuration(p_nAction);
    if (!(std::isfinite(f) && f > 0.0f))
        if (IPersoAnimLayers* pLayers = m_rOwner.GetBodyAnimLayers())
            f = pLayers->GetAnimDuration(m_rOwner.GetActionAnim(p_nAction));
    return std::isfinite(f) && f > 0.0f ? f : p_fDefault;
}

void CPersoWeapons::PlayArmAnim(int32_t p_nAction, float p_fSpeed, int32_t p_nLayer, bool p_bLoop)
{
    IPersoAnimLayers* pLayers = m_rOwner.GetBodyAnimLayers();
    // A speed of zero, below zero or not finite is dropped here, so callers may pass a computed
    // ratio without testing it.
    if (pLayers == nullptr || !(p_fSpeed > 0.0f) || !std::isfinite(p_fSpeed))
        return;
    const int32_t nAnim = m_rOwner.GetActionAnim(p_nAction);
    if (nAnim < 0)
        return;
    if (p_bLoop)
        pLayers->PlayLooped(nAnim, p_fSpeed, p_nLayer, 1.0f);
    else
        pLayers->PlayOnce(nAnim, p_fSpeed, p_nLayer, 1.0f);
}

void CPersoWeapons::StopArmLayer(int32_t p_nLayer)
{
    if (IPersoAnimLayers* pLayers = m_rOwner.GetBodyAnimLayers())
        pLayers->ResetLayer(p_nLayer);
}

// The player itself among the characters (by its character part or its id).
bool CPersoWeapons::IsSelf(const SPersoCombatTarget& p_rTarget) const
{
    // Converted to the character part first because a base class may start at another address
    // inside the player. Comparing the player's own address as a void pointer could then miss the
    // match.
    const CCharacterMessage* pSelf = &m_rOwner;
    // The id is compared only when the player has one; otherwise another character that also has
    // none would be taken for the player.
    return p_rTarget.m_pHandle == static_cast<const void*>(pSelf) ||
           (m_rOwner.m_nId != kVantorInstanceNoId && p_rTarget.m_nInstanceId == int32_t(m_rOwner.m_nId));
}

bool CPersoWeapons::HasFlag(uint32_t p_nFlag) const
{
    // Without a level session no flag counts as set, so the bonuses for aim, reload and damage
    // stay off.
    ILevelSessionQueries* p = GetLevelSessionQueries();
    return p != nullptr && p->HasPlayerFlag(m_rOwner.m_nPlayerIndex, p_nFlag);
}

void CPersoWeapons::SendHit(const SPersoCombatTarget& p_rTarget, const SNetMsgDamage& p_rDamage)
{
    // The damage goes out before the observer is told, so the observer sees hits already sent and
    // cannot hold one back.
    Combat().SendDamage(p_rTarget, p_rDamage);
    if (FPersoHitObserver pfn = GetPersoHitObserver())
        pfn(int32_t(m_rOwner.m_nId), p_rTarget.m_nInstanceId, p_rDamage);
}

void CPersoWeapons::SendHitToInstance(int32_t p_nInstance, const SNetMsgDamage& p_rDamage)
{
    Combat().SendDamageToInstance(p_nInstance, p_rDamage);
    if (FPersoHitObserver pfn = GetPersoHitObserver())
        pfn(int32_t(m_rOwner.m_nId), p_nInstance, p_rDamage);
}

// The range is given squared and compared with the squared distance, which spares a root per
// character: the 490000 FireShot passes means 700 units. Only living characters of category 3 are
// told, and never the player itself.
void CPersoWeapons::SendAlerts(float p_fValue, float p_fRange2)
{
    const SVector3 P = m_rOwner.GetPosition();
    for (int32_t i = 0; i < m_nTargetCount; ++i)
    {
        const SPersoCombatTarget& t = m_aTargets[i];
        if (t.m_nCategory != 3 || t.m_bDead || IsSelf(t))
            continue;
        const SVector3 d = Sub(t.m_vGround, P);
        if (Dot(d, d) < p_fRange2)
        {
            Combat().SendAlert(t, int32_t(m_rOwner.m_nId), p_fValue);
            ++m_nAlertsSent;
        }
    }
}

// Rebuilds the array, so an index into it holds only until the next call. The world's index is not
// kept either: entries left out close up the gap. The lock, the selection and the boomerang
// therefore store a copy and compare handle and id.
void CPersoWeapons::CollectTargets()
{
    m_nTargetCount = 0;
    IPersoCombatWorld& w = Combat();
    const int32_t n = w.GetTargetCount();
    // Targets past the size of the array are dropped in the order the world lists them, not by
    // distance.
    for (int32_t i = 0; i < n && m_nTargetCount < int32_t(std::size(m_aTargets)); ++i)
    {
        SPersoCombatTarget t;
        if (!w.GetTarget(i, &t))
            continue;
        // A target the world describes with numbers that are not finite is left out.
        if (!IsFinite(t.m_vGround) || !std::isfinite(t.m_fRadius) || !std::isfinite(t.m_fHeight))
            continue;
        m_aTargets[m_nTargetCount++] = t;
    }
}

// ---- equipment ----

int32_t CPersoWeapons::GetCurrentWeaponSlot()
{
    CInventory* p = GetInventory();
    if (p == nullptr)
        return -1;
    const int32_t n = p->GetCurrentWeaponSlot();
    // A slot out of range or empty becomes -1. The other weapon getters start here, and a result
    // of 0 or more also proves that m_pInventory exists, which is why they use it without a test.
    return n >= 0 && n < p->GetSlotCount() && !p->GetSlot(n).IsEmpty() ? n : -1;
}

const SObjectDescriptor* CPersoWeapons::GetWeaponItem()
{
    const int32_t n = GetCurrentWeaponSlot();
    return n >= 0 ? m_pInventory->GetSlotItem(n) : nullptr;
}

int32_t CPersoWeapons::GetWeaponItemIndex()
{
    const int32_t n = GetCurrentWeaponSlot();
    return n >= 0 && GetWeaponItem() != nullptr ? m_pInventory->GetSlot(n).m_nItem : -1;
}

int32_t CPersoWeapons::GetHandClass()
{
    const SObjectDescriptor* p = GetWeaponItem();
    return p != nullptr ? GetHandClassOfItemType(p->m_nType) : e_HandNone;
}

int32_t CPersoWeapons::GetMagazine()
{
    const int32_t n = GetCurrentWeaponSlot();
    return n >= 0 ? m_pInventory->GetSlot(n).m_nMagazineCount : 0;
}

int32_t CPersoWeapons::GetMagazineCapacity()
{
    const SObjectDescriptor* p = GetWeaponItem();
    // Without a weapon the capacity is 1, not 0, while GetMagazine gives 0 for the same case.
    return p != nullptr ? p->m_nMagazineCapacity : 1;
}

// The reserve is the whole count of the linked slot and includes the rounds already in the
// magazine. With 30 in the slot and 6 loaded, 24 are left to load, not 30.
int32_t CPersoWeapons::GetReserveAmmo()
{
    const int32_t n = GetCurrentWeaponSlot();
    if (n < 0)
        return 0;
    const int32_t nLink = m_pInventory->GetSlot(n).m_nLinkedSlot;
    if (nLink < 0 || nLink >= m_pInventory->GetSlotCount() || m_pInventory->GetSlot(nLink).IsEmpty())
        return 0;
    return m_pInventory->GetSlot(nLink).m_nCount;
}

// Loading moves nothing out of the reserve; it only raises the share of it that counts as loaded.
// ConsumeRound is what takes units away.
void CPersoWeapons::AddToMagazine(int32_t p_nCount)
{
    const int32_t nSlot = GetCurrentWeaponSlot();
    if (nSlot < 0)
        return;
    const SObjectDescriptor* pItem = GetWeaponItem();
    // A consumption below one cartridge per reserve unit is taken as one.
    const int32_t nUse = pItem != nullptr ? std::max(1, pItem->m_nShotConsumption) : 1;
    const int32_t nReserve = GetReserveAmmo();
    SInventoryItem& r = m_pInventory->GetSlot(nSlot);
    // Whole cartridges in the reserve less those loaded. With 25 units at 10 a cartridge and an
    // empty magazine, 25 / 10 - 0 = 2 load. On a later call the magazine holds 2, the difference
    // is 0, but 25 - 20 = 5 units remain, so one partial cartridge is loaded.
    int32_t nLoadable = std::max(0, nReserve / nUse - r.m_nMagazineCount);
    // A last partial cartridge loads only when the reserve still holds units
    // that are not in the magazine.
    if (nReserve > 0 && nLoadable == 0 && int64_t(nReserve) - int64_t(r.m_nMagazineCount) * nUse > 0)
        nLoadable = 1;
    // A negative request adds nothing, and the next line then holds the result to the weapon's
    // capacity, so callers may ask for a full magazine whatever is loaded.
    r.m_nMagazineCount += std::min(nLoadable, std::max(0, p_nCount));
    r.m_nMagazineCount = std::min(r.m_nMagazineCount, GetMagazineCapacity());
}

bool CPersoWeapons::CanReload()
{
    const int32_t nSlot = GetCurrentWeaponSlot();
    // The electrogun is charged at a source and not from a linked slot, so it never reloads.
    if (nSlot < 0 || GetHandClass() == e_HandElectrogun)
        return false;
    const SInventoryItem& r = m_pInventory->GetSlot(nSlot);
    return r.m_nLinkedSlot >= 0 && GetReserveAmmo() > 0 && r.m_nMagazineCount < GetMagazineCapacity();
}

bool CPersoWeapons::IsMagazineEmpty()
{
    const SObjectDescriptor* p = GetWeaponItem();
    if (p == nullptr)
        return true;
    // Fuel weapons and electroguns keep no rounds. Counting them as empty would make the trigger
    // click and the frame try a reload, so they answer false; their own CanUse tests decide
    // whether they run.
    if (p->IsFuelWeapon() || p->IsElectrogun())
        return false;
    return GetMagazine() < 1;
}

// Takes one round from the magazine and its units from the linked slot, keeping the two in step:
// magazine 6 and reserve 30 at 2 units a shot become 5 and 28.
void CPersoWeapons::ConsumeRound()
{
    const int32_t nSlot = GetCurrentWeaponSlot();
    if (nSlot < 0)
        return;
    SInventoryItem& r = m_pInventory->GetSlot(nSlot);
    r.m_nMagazineCount = std::max(0, r.m_nMagazineCount - 1);
    const int32_t nLink = r.m_nLinkedSlot;
    if (nLink < 0 || nLink >= m_pInventory->GetSlotCount())
        return;
    const SObjectDescriptor* pItem = GetWeaponItem();
    SInventoryItem& a = m_pInventory->GetSlot(nLink);
    a.m_nCount -= pItem != nullptr ? std::max(1, pItem->m_nShotConsumption) : 1;
    if (a.m_nCount < 1)
    {
        // The spent slot is emptied first, then the weapons' links to it are dropped. A link left
        // behind would hand these weapons whatever item lands in that slot next.
        m_pInventory->ClearSlot(nLink);
        m_pInventory->UnlinkAmmoSlot(nLink);
        m_pInventory->UpdateEmptyFlag();
    }
}

float CPersoWeapons::GetHandDamage()
{
    const SObjectDescriptor* p = GetWeaponItem();
    return p != nullptr ? p->m_fDamage : 0.0f;
}

// ---- aiming ----

SVector3 CPersoWeapons::GetMuzzlePoint()
{
    // The held model's fire node; in front of the chest while no model gives one.
    SVector3 Muzzle;
    if (m_rOwner.GetEquipment()->GetPlacedMuzzle(&Muzzle) && IsFinite(Muzzle))
        return Muzzle;
    const SVector3 P = m_rOwner.GetPosition();
    // Fallback for a missing or non-finite muzzle: 40 units ahead of the player and 140 above its
    // feet.
    const SVector3 f = m_rOwner.GetMoveController().GetFacing();
    return {P.x + f.x * 40.0f, P.y + 140.0f, P.z + f.z * 40.0f};
}

SVector3 CPersoWeapons::GetThrowOrigin()
{
    const SVector3 P = m_rOwner.GetPosition();
    const SVector3 d = m_rOwner.GetMoveController().GetFacing();
    // The side offset (-d.z, d.x) is the facing turned by a quarter in the ground plane: facing
    // (0, 0, 1) puts the origin 25 toward negative x. The height is 180 above the feet.
    return {P.x - 25.0f * d.z, P.y + 180.0f, P.z + 25.0f * d.x};
}

SVector3 CPersoWeapons::GetTargetAimPoint(const SPersoCombatTarget& p_rTarget, bool p_bBleed)
{
    SVector3 Bone;
    // Only category 3 offers a bone to aim at. If none is found, or its point is not finite, the
    // aim falls back to 70 above the target's ground point.
    if (p_rTarget.m_nCategory == 3 && Combat().GetAimBonePoint(p_rTarget, p_bBleed, &Bone) && IsFinite(Bone))
        return Bone;
    return {p_rTarget.m_vGround.x, p_rTarget.m_vGround.y + 70.0f, p_rTarget.m_vGround.z};
}

// Sets the point shots converge on. A pad player who is not aiming gets a point 300 ahead;
// otherwise the camera's line is cut at the nearest character and then at the level. If the
// camera's numbers are not finite, the last aim point stays.
void CPersoWeapons::UpdateAimPoint()
{
    IPersoWorld& w = m_rOwner.World();
    const SVector3 P = m_rOwner.GetPosition();
    const SVector3 f = m_rOwner.GetMoveController().GetFacing();
    const SVector3 Cam = Combat().GetCameraPosition();
    const SVector3 Fwd = w.GetCameraForward();
    m_nPickedTarget = -1;
    if (!m_rOwner.m_bAiming && !m_rOwner.UsesKeyboardMouse())
        m_vAimPoint = Add(P, Scale(f, 300.0f));
    else if (IsFinite(Cam) && IsFinite(Fwd))
    {
        if (m_rOwner.UsesKeyboardMouse())
            PickUnderCursor();
        // The loop shortens End at each hit, and the next character is tested against the
        // shortened line. The result is the nearest character whatever the order in the array.
        SVector3 End = Add(Cam, Scale(Fwd, 50000.0f));
        m_bAimingAtCharacter = false;
        for (int32_t i = 0; i < m_nTargetCount; ++i)
        {
            const SPersoCombatTarget& t = m_aTargets[i];
            const SVector3 d = Sub(t.m_vGround, P);
            // 4e8 is 20000 units squared, measured from the player and not from the camera.
            if (Dot(d, d) > 4e8f || t.m_nKind < 5 || t.m_nKind > 33 || !t.m_bVisible || !t.m_bHittable ||
                t.m_bDead)
                continue;
            const SVector3 Centre = {t.m_vGround.x, t.m_vGround.y + t.m_fHeight * 0.5f, t.m_vGround.z};
            float fT = 1.0f;
            if (SegmentSphere(Cam, End, Centre, std::max(t.m_fRadius, t.m_fHeight * 0.5f), &fT))
            {
                End = Add(Cam, Scale(Sub(End, Cam), fT));
                m_bAimingAtCharacter = true;
            }
        }
        // The level is tested last, against the line already cut at a character, so a wall in
        // front of the character pulls the aim point onto the wall, while one behind it has no
        // effect.
        const SPersoSegmentHit Hit = w.CollideSegment(Cam, End);
        m_vAimPoint =
            (Hit.m_nKind == 2 || Hit.m_nKind == 3) ? Add(Cam, Scale(Sub(End, Cam), Hit.m_fFraction)) : End;
    }
    if (IsFinite(Cam) && IsFinite(Fwd))
        m_vFarAimPoint = Add(Cam, Scale(Fwd, m_rOwner.m_bProceduralTwist ? 50000.0f : 500.0f));
}

// Fills m_nPickedTarget with the character nearest the cursor, and m_vCursorPoint with a point on
// it or on the level. Without a cursor the pick stays at the -1 UpdateAimPoint set, and the cursor
// point keeps its last value.
void CPersoWeapons::PickUnderCursor()
{
    IPersoCombatWorld& c = Combat();
    float fX = 0.0f, fY = 0.0f;
    if (!c.GetCursor(&fX, &fY))
        return;
    // The character whose middle shows nearest the cursor, within 35 of the
    // screen's 640 x 480.
    constexpr float kPickSize = 35.0f;
    float fBest = kPickSize * kPickSize;
    for (int32_t i = 0; i < m_nTargetCount; ++i)
    {
        const SPersoCombatTarget& t = m_aTargets[i];
        if (!t.m_bVisible || t.m_bDead || IsSelf(t))
            continue;
        const SVector3 Middle = {t.m_vGround.x, t.m_vGround.y + t.m_fHeight * 0.5f, t.m_vGround.z};
        float sx = 0.0f, sy = 0.0f;
        if (!c.ProjectToScreen(Middle, &sx, &sy) || !std::isfinite(sx) || !std::isfinite(sy))
            continue;
        const float fD2 = (sx - fX) * (sx - fX) + (sy - fY) * (sy - fY);
        // The best distance starts at 35 squared, 1225, so it serves as both the limit and the
        // running minimum. On a tie the later entry in the array wins.
        if (fD2 <= fBest)
        {
            fBest = fD2;
            m_nPickedTarget = i;
        }
    }
    if (m_nPickedTarget >= 0)
    {
        const SPersoCombatTarget& t = m_aTargets[m_nPickedTarget];
        m_vCursorPoint = {t.m_vGround.x, t.m_vGround.y + t.m_fHeight * 0.65f, t.m_vGround.z};
        return;
    }
    // No character: the level under the cursor, along 20000 units from the camera.
    const SVector3 Cam = c.GetCameraPosition();
    SVector3 Through;
    if (!IsFinite(Cam) || !c.UnprojectScreen(fX, fY, 30.0f, &Through) || !IsFinite(Through))
        return;
    // The line runs from the camera through a point unprojected under the cursor. If the two
    // coincide there is no direction, and the last cursor point is kept.
    SVector3 Dir = Sub(Through, Cam);
    if (!Normalise(Dir))
        return;
    const SVector3 End = Add(Cam, Scale(Dir, 20000.0f));
    const SPersoSegmentHit Hit = m_rOwner.World().CollideSegment(Cam, End);
    m_vCursorPoint =
        (Hit.m_nKind == 2 || Hit.m_nKind == 3) ? Add(Cam, Scale(Sub(End, Cam), Hit.m_fFraction)) : End;
}

void CPersoWeapons::RefreshAimTime()
{
    const SObjectDescriptor* p = GetWeaponItem();
    m_fWeaponAimTime = p != nullptr ? p->m_fAimTime : 1.0f;
}

// Gives the seconds the lock needs. For a weapon of 2 seconds with the timed effect running, flag
// 5 set and a statistic of 2: (0.5 - 0.25) * 2 / 2 = 0.25 seconds. A gauge at exactly zero adds 1
// to the factor, making it 1.25 seconds.
float CPersoWeapons::GetAimTime()
{
    // So long a time that the electrogun's lock never fills.
    if (GetHandClass() == e_HandElectrogun)
        return 1e6f;
    float f = m_rOwner.m_aTimedEffect[2].m_fRemaining > 0.0f ? 0.5f : 1.0f;
    if (HasFlag(5))
        f -= 0.25f;
    if (m_rOwner.m_afGauge[1] == 0.0f)
        f += 1.0f;
    // The terms above cannot go below 0.5 - 0.25 = 0.25, so this floor only matters if one of them
    // is changed. It keeps the time from reaching zero or turning negative.
    f = std::max(f, 0.1f);
    // The aim statistic scales the time; a missing or empty statistic counts as 1.
    float fStat = m_rOwner.GetStatMultiplier(2);
    if (!std::isfinite(fStat) || fStat <= 0.0f)
        fStat = 1.0f;
    return m_fWeaponAimTime * f / fStat;
}

void CPersoWeapons::GetShotRay(SVector3* p_pOrigin, SVector3* p_pDirection)
{
    // The direction runs from the muzzle to the aim point, but the returned origin lies 70 behind
    // the muzzle on that line. A character pressed against the muzzle is thus still crossed by the
    // ray.
    const SVector3 Origin = GetMuzzlePoint();
    SVector3 Dir = Sub(m_vAimPoint, Origin);
    // A picked character close by: the line starts 50 behind the muzzle along
    // the facing, so that it still crosses a target at the player's feet.
    const SVector3 P = m_rOwner.GetPosition();
    const float fDx = m_vAimPoint.x - P.x, fDz = m_vAimPoint.z - P.z;
    // 22500 is 150 units squared, measured on the ground only, so a picked character below or
    // above the player still counts as close by.
    if (m_nPickedTarget >= 0 && fDx * fDx + fDz * fDz < 22500.0f)
        Dir = Sub(m_vAimPoint, Sub(Origin, Scale(m_rOwner.GetMoveController().GetFacing(), 50.0f)));
    if (!Normalise(Dir))
        Dir = m_rOwner.GetMoveController().GetFacing();
    *p_pDirection = Dir;
    *p_pOrigin = Sub(Origin, Scale(Dir, 70.0f));
}

bool CPersoWeapons::IsShotBlocked(const SPersoCombatTarget& p_rTarget, const SVector3& p_rMuzzle,
                                  bool* p_pNearBlock)
{
    IPersoWorld& w = m_rOwner.World();
    const SVector3 P = m_rOwner.GetPosition();
    // The first line runs from the player's own axis to the muzzle at muzzle height. A hit means
    // the barrel pokes through a wall; from there the second line would start on the far side and
    // find the way open.
    const SPersoSegmentHit Near = w.CollideSegment({P.x, p_rMuzzle.y, P.z}, p_rMuzzle);
    if (Near.m_nKind == 2 || Near.m_nKind == 3)
    {
        *p_pNearBlock = true;
        return true;
    }
    // The far line counts whatever kind of hit is reported as a block, while the near one accepts
    // only kinds 2 and 3.
    return w.CollideSegment(p_rMuzzle, GetTargetAimPoint(p_rTarget, false)).m_nKind != 0;
}

namespace
{
// Where the player looks at its target from, above its feet.
constexpr float kPersoViewerHeight = 120.0f;
} // namespace

// Finds the characters along the shot ray, nearest first, and advances the lock. m_nCurrentTarget
// still holds last frame's target until near the end, because the lock grows only while the
// nearest candidate is that same character; clearing it with the other fields would restart the
// lock each frame.
void CPersoWeapons::UpdateTargets()
{
    m_nCandidateCount = 0;
    m_aCandidates[0] = SAimCandidate();
    m_bTargetBlocked = false;
    m_bNearBlock = false;
    m_bInRange = false;
    m_nNearest = -1;
    const int32_t nClass = GetHandClass();
    if (!IsAimedWeaponClass(nClass))
    {
        m_fLockTimer = 0.0f;
        m_nCurrentTarget = -1;
        return;
    }
    SVector3 Origin, Dir;
    GetShotRay(&Origin, &Dir);
    const float fReach = nClass == e_HandBoomerang ? 1300.0f : 3930.0f;
    const SVector3 Far = Add(Origin, Scale(Dir, fReach));
    // Far beyond the square of the longest reach, 3930, so for weapons other than the shotgun the
    // reach alone limits the distance.
    float fMax2 = 1.1e13f;
    if (nClass == e_HandShotgun)
    {
        const float fLimit = Combat().GetTuning(104);
        // The tuning value is squared to match the squared distances. If it is not finite the
        // limit becomes 0, and no character at a distance can be a candidate.
        fMax2 = std::isfinite(fLimit) ? fLimit * fLimit : 0.0f;
    }
    // Under the debug switch the character under the cursor is the only
    // candidate; else the boomerang's chosen target, while the attack is
    // held, is.
    int32_t nChosen = -1;
    if (m_nPickedTarget >= 0 && m_nPickedTarget < m_nTargetCount && GetPersoDebugOptions().m_bPickedTargetOnly)
        nChosen = m_nPickedTarget;
    else if (nClass == e_HandBoomerang && m_bAttackDownNow && m_bHasBoomerangTarget)
        for (int32_t i = 0; i < m_nTargetCount && nChosen < 0; ++i)
            if (m_aTargets[i].m_pHandle == m_BoomerangTarget.m_pHandle &&
                m_aTargets[i].m_nInstanceId == m_BoomerangTarget.m_nInstanceId && !m_aTargets[i].m_bDead)
                nChosen = i;
    if (nChosen >= 0)
    {
        // A chosen target skips the tests of visibility and of the ray below, and its distance is
        // taken to its ground point, not to its middle.
        const SVector3 Offset = Sub(m_aTargets[nChosen].m_vGround, Origin);
        m_aCandidates[0] = {nChosen, Dot(Offset, Offset), 0};
        m_nCandidateCount = 1;
    }
    else if (m_rOwner.m_bAiming || m_nPickedTarget >= 0)
    {
        for (int32_t i = 0; i < m_nTargetCount; ++i)
        {
            const SPersoCombatTarget& t = m_aTargets[i];
            if (!t.m_bVisible || t.m_bDead || !t.m_bHittable || IsSelf(t))
                continue;
            if (!SegmentHitsCylinder(Origin, Far, t.m_vGround, t.m_fRadius, t.m_fHeight))
                continue;
            const SVector3 Centre = {t.m_vGround.x, t.m_vGround.y + t.m_fHeight * 0.5f, t.m_vGround.z};
            const SVector3 Offset = Sub(Centre, Origin);
            const float fD2 = Dot(Offset, Offset);
            // Rejects a middle that lies behind the ray's start; the cylinder itself can still
            // touch the ray when the character stands right beside it.
            if (Dot(Offset, Dir) < 0.0f || fD2 > fMax2)
                continue;
            // Before the first entry that is not nearer; the 17th nearest drops out.
            int32_t k = 0;
            // Finds the place in the sorted list. With entries at 100 and 400, a new 250 stops at
            // k = 1; the 400 moves to index 2 and the 250 takes its place.
            while (k < m_nCandidateCount && m_aCandidates[k].m_fDistance2 < fD2)
                ++k;
            if (k >= kPersoAimCandidates)
                continue;
            // Entries move up from the end so that none is overwritten before it is copied. In a
            // full list nLast is the last index, so the farthest entry is written over and the
            // count stays.
            const int32_t nLast = std::min(m_nCandidateCount, kPersoAimCandidates - 1);
            for (int32_t j = nLast; j > k; --j)
                m_aCandidates[j] = m_aCandidates[j - 1];
            m_aCandidates[k] = {i, fD2, 0};
            m_nCandidateCount = std::min(m_nCandidateCount + 1, kPersoAimCandidates);
        }
    }
    if (m_nCandidateCount > 0)
    {
        m_nNearest = m_aCandidates[0].m_nTarget;
        m_Nearest = m_aTargets[m_nNearest];
        if (nClass == e_HandBoomerang)
        {
            // A throw on its way counts as blocked; otherwise the flight
            // path out to the candidate must be clear.
            const SVector3 From = GetThrowOrigin();
            const SVector3 To = GetTargetAimPoint(m_Nearest, false);
            SVector3 Toward = {To.x - From.x, 0.0f, To.z - From.z};
            if (!Normalise(Toward))
                Toward = m_rOwner.GetMoveController().GetFacing();
            m_bTargetBlocked = m_fThrowDelay > 0.0f || m_bThrowRequested ||
                               !Combat().IsBoomerangPathClear(From, Toward, To);
        }
        else
            m_bTargetBlocked = IsShotBlocked(m_Nearest, GetMuzzlePoint(), &m_bNearBlock);
        const SVector3 d = Sub(m_Nearest.m_vGround, m_rOwner.GetPosition());
        const SObjectDescriptor* pItem = GetWeaponItem();
        const float fRange = pItem != nullptr ? pItem->m_fAimDistance : 10000.0f;
        // Range here is measured between the feet of the player and the target's ground point.
        // Being out of range does not remove the candidate; it only holds back the lock below.
        m_bInRange = std::sqrt(Dot(d, d)) < fRange;
    }
    else
    {
        // With no candidate, m_bTargetBlocked tells whether the level cuts the ray itself,
        // starting 50 further back so that a wall close to the player is not skipped.
        const SPersoSegmentHit Hit = m_rOwner.World().CollideSegment(Sub(Origin, Scale(Dir, 50.0f)), Far);
        m_bTargetBlocked = Hit.m_nKind != 0 || (nClass == e_HandBoomerang && (m_fThrowDelay > 0.0f || m_bThrowRequested));
    }
    // A current target whose hit spheres show the player no open point
    // starts its lock again. The player looks from its chest: a line from
    // its feet would graze the ground it stands on.
    if (m_rOwner.m_bAiming && nClass != e_HandChainsaw && nClass != e_HandFlamethrower && nClass != e_HandBlower &&
        m_nCurrentTarget >= 0 && m_CurrentTarget.m_nCategory == 3)
    {
        SVector3 Point;
        // Starts as open, and the lock is cleared only when the query succeeds and says otherwise,
        // so a target without hit spheres keeps its lock.
        bool bOpen = true;
        const SVector3 P = m_rOwner.GetPosition();
        if (Combat().QueryHitSphere(m_CurrentTarget, {P.x, P.y + kPersoViewerHeight, P.z}, &Point, &bOpen) && !bOpen)
            m_fLockTimer = 0.0f;
    }
    const int32_t nState = m_rOwner.m_nState;
    // Handle and id are compared because the array index of the same character can differ from one
    // frame to the next.
    const bool bSame = m_nNearest >= 0 && m_nCurrentTarget >= 0 &&
                       m_Nearest.m_pHandle == m_CurrentTarget.m_pHandle &&
                       m_Nearest.m_nInstanceId == m_CurrentTarget.m_nInstanceId;
    if (bSame && m_rOwner.m_bAiming)
    {
        if (nState == e_PersoReload || nState == e_PersoReload2 || nState == e_PersoShellReload ||
            nState == e_PersoShellReloadEnd || m_bTargetBlocked)
            m_fLockTimer = 0.0f;
        else
        {
            m_fLockTimer += m_rOwner.m_fDeltaTime;
            // Out of range the timer stops at 65 percent of the aim time: with 2 seconds needed it
            // waits at 1.3, so the lock cannot complete but resumes from there when the target
            // comes into range.
            if (!m_bInRange)
                m_fLockTimer = std::min(m_fLockTimer, 0.65f * GetAimTime());
        }
    }
    else
        m_fLockTimer = 0.0f;
    // Taken over only after the comparison above. With no candidate this is -1 and m_CurrentTarget
    // keeps its old contents, so the index must be tested before the copy is read.
    m_nCurrentTarget = m_nNearest;
    if (m_nNearest >= 0)
    {
        m_CurrentTarget = m_Nearest;
        m_fTargetDistance = std::sqrt(m_aCandidates[0].m_fDistance2);
    }
}

// Keeps at most one character marked as selected. The picked character goes before the aimed one,
// and a dead one or the player itself is never marked.
void CPersoWeapons::UpdateSelection()
{
    const SPersoCombatTarget* pWanted = nullptr;
    if (m_nPickedTarget >= 0 && m_nPickedTarget < m_nTargetCount)
        pWanted = &m_aTargets[m_nPickedTarget];
    else if (m_rOwner.m_bAiming && m_nCurrentTarget >= 0)
        pWanted = &m_CurrentTarget;
    if (pWanted != nullptr && (pWanted->m_bDead || IsSelf(*pWanted)))
        pWanted = nullptr;
    // An unchanged choice returns early, so the world is told about changes only and not on each
    // frame.
    if (pWanted != nullptr && m_bHasSelection && pWanted->m_pHandle == m_Selected.m_pHandle &&
        pWanted->m_nInstanceId == m_Selected.m_nInstanceId)
        return;
    // The old mark is taken off before the new one is set; the copy in m_Selected still names the
    // old character, even if it has left the target array.
    ReleaseSelection();
    if (pWanted == nullptr)
        return;
    m_Selected = *pWanted;
    m_bHasSelection = true;
    Combat().SetTargetSelected(m_Selected, true);
}

void CPersoWeapons::ReleaseSelection()
{
    if (!m_bHasSelection)
        return;
    m_bHasSelection = false;
    Combat().SetTargetSelected(m_Selected, false);
}

// ---- weapon switching ----

void CPersoWeapons::UpdateWeaponSelection()
{
    CInventory* p = GetInventory();
    if (p == nullptr || !IsInventoryFree() || !m_rOwner.m_bInputEnabled || m_rOwner.m_nState == e_PersoBed ||
        m_rOwner.m_nState == e_PersoInteraction || m_rOwner.m_fHealth <= 0.0f)
        return;
    // Kept to see whether a step really changed the hand: with a single weapon the selection can
    // report a move and land on the same slot, and that must not run OnWeaponChanged, which drops
    // a lit arrow and plays a sound.
    const int32_t nBefore = GetCurrentWeaponSlot();
    if (IsJustPressed(e_GoalWeaponSet))
    {
        if (p->SelectWeaponSet(p->GetWeaponSet() == 0 ? 1 : 0))
            OnWeaponChanged();
    }
    else if (m_rOwner.m_nState != e_PersoFinishMove &&
             (IsJustPressed(e_GoalNextWeapon) || IsJustPressed(e_GoalPrevWeapon)))
    {
        // When both goals are pressed in one frame, the next weapon wins.
        const int32_t nStep = IsJustPressed(e_GoalNextWeapon) ? 1 : -1;
        const bool bMelee = p->GetWeaponSet() == 0;
        const int32_t nSlot = bMelee ? p->GetMeleeSlot() : p->GetRangedSlot();
        const bool bMoved =
            bMelee ? (nStep > 0 ? p->SelectNextMeleeWeapon(nSlot) : p->SelectPreviousMeleeWeapon(nSlot))
                   : (nStep > 0 ? p->SelectNextRangedWeapon(nSlot) : p->SelectPreviousRangedWeapon(nSlot));
        if (bMoved && GetCurrentWeaponSlot() != nBefore)
            OnWeaponChanged();
    }
    RefreshAimTime();
}

// Drops what belonged to the old weapon: a lit arrow, a reload, a pending throw and the melee
// stage. It runs from the weapon selection, and from Update when the item in hand changed in some
// other way.
void CPersoWeapons::OnWeaponChanged()
{
    m_bLitArrow = false;
    const int32_t nState = m_rOwner.m_nState;
    if (nState == e_PersoReload || nState == e_PersoReload2 || nState == e_PersoShellReload ||
        nState == e_PersoShellReloadEnd)
    {
        // The reload animation and state belong to the old weapon; left running, they would keep
        // the new one from firing until the old timer ended.
        StopArmLayer(kPersoUpperBodyLayer);
        m_rOwner.m_nState = e_PersoNormal;
    }
    m_fAimShootAnimTime = 0.0f;
    if (m_nFuelLayerStage != 0)
        m_nFuelLayerStage = 3;
    m_fThrowDelay = 0.0f;
    m_bThrowRequested = false;
    // Remembered so that OnBoomerangBack does not put the boomerang back in the hand of a player
    // who has since changed weapon.
    if (m_bBoomerangOut)
        m_bBoomerangWeaponChanged = true;
    // Picks 191, 192 or 193. The remainder matters only if the random number is exactly 1: then 3
    // % 3 = 0 keeps the choice within the three.
    m_nLastSound = 191 + int32_t(Combat().RandomUnit() * 3.0f) % 3;
    Combat().PlaySound(m_nLastSound, m_rOwner.GetPosition(), 300.0f);
    const int32_t nSlot = GetCurrentWeaponSlot();
    if (const SObjectDescriptor* pItem = GetWeaponItem())
    {
        const bool bSpent = m_pInventory->GetSlot(nSlot).m_fValue <= 0.0f;
        if (pItem->m_nType == e_ItemType_Chainsaw)
            Combat().PlaySound(m_nLastSound = bSpent ? 686 : 685, m_rOwner.GetPosition(), 300.0f);
        else if (pItem->m_nType == e_ItemType_Blower)
            Combat().PlaySound(m_nLastSound = bSpent ? 1035 : 1034, m_rOwner.GetPosition(), 300.0f);
        SInventoryItem& r = m_pInventory->GetSlot(nSlot);
        // The reserve may have been used or moved while the weapon was put away. The magazine is
        // cut to what is left: 6 loaded with 4 in reserve becomes 4, and no linked slot means 0.
        r.m_nMagazineCount = r.m_nLinkedSlot < 0 ? 0 : std::min(r.m_nMagazineCount, GetReserveAmmo());
    }
    m_nMeleeStage = 0;
    RefreshAimTime();
}

// ---- trigger, shot and reload ----

void CPersoWeapons::UpdateWeaponAction()
{
    // One frame of the trigger for the weapon in hand. The steps build on each other: the wanted
    // pose, the fire delay and the pose come before the trigger, which reads the blend and whether
    // the delay has just ended; the reload test comes last, so a shot that empties the magazine
    // can start a reload in the same frame.
    IPersoWorld& w = m_rOwner.World();
    const float fDt = m_rOwner.m_fDeltaTime;
    if (m_rOwner.IsLocallyOwned())
        UpdateWeaponSelection();
    // Nothing in hand (a lit torch is a swinging hand) lets the orbit go;
    // the twist mode follows the hand.
    if (GetHandClass() == e_HandNone && !m_rOwner.m_bTorchLit && m_rOwner.GetMoveController().m_bOrbit)
        m_rOwner.GetMoveController().SetOrbitMode(false);
    // Done before the ownership test, since the twist has to follow the hand on a player owned
    // elsewhere too.
    m_rOwner.UpdateTwistMode(GetHandClass());
    if (!m_rOwner.IsLocallyOwned())
        return;
    // A launch here can empty the hand, so the hand class and item are read after it.
    UpdateBoomerangLaunch(fDt);
    UpdateFuelWeaponLayer();
    const int32_t nClass = GetHandClass();
    const SObjectDescriptor* pItem = GetWeaponItem();
    if (m_fActionBlockTime > 0.0f)
        m_fActionBlockTime -= fDt;
    if (m_fShootDuration > 0.0f)
        m_fShootElapsed += fDt;
    if (m_fAimShootAnimTime > 0.0f)
    {
        m_fAimShootAnimTime = std::max(0.0f, m_fAimShootAnimTime - fDt);
        // The throwing poses are over.
        if (m_fAimShootAnimTime <= 0.0f)
            m_bThrowAnim = false;
    }
    // An empty hand normally ends the aim, but right after a boomerang throw the hand is empty
    // because of the throw. That case is let through so the throwing pose can finish.
    if ((!IsAimedWeaponClass(nClass) || pItem == nullptr) && !(m_fAfterThrowTimer > 0.0f && m_bBoomerangOut))
    {
        // No aiming pose without a weapon that aims.
        m_rOwner.m_bAiming = false;
        m_fFireDelay = 0.0f;
        m_fAimBlend = std::max(0.0f, m_fAimBlend - fDt * 5.0f);
        return;
    }
    if (pItem == nullptr)
    {
        // The boomerang has just left the hand: the throwing pose holds a moment.
        m_rOwner.m_bAiming = true;
        m_fAimBlend = std::min(1.0f, m_fAimBlend + fDt * 5.0f);
        return;
    }
    const float fNow = Now();
    const bool bKeyboardMouse = m_rOwner.UsesKeyboardMouse();
    const bool bFree = IsInventoryFree();
    const bool bAutoAllowed = bKeyboardMouse || pItem->m_bAutoFire;
    const bool bAttackDown = m_bAttackDownNow;
    const bool bAttackPressed = m_bAttackPressedNow;
    const bool bGameplay = w.GetFrameMode() == 1;
    // The aim trigger held on keyboard and mouse (or the held aim of the pad).
    m_bPlayerAiming = bGameplay && (IsDown(e_GoalAimTrigger) || m_rOwner.m_fAimHoldTime > 0.0f);

    // Step 5: is the aiming pose wanted.
    bool bAimWanted = false;
    if (m_rOwner.m_nState == e_PersoNormal && bFree)
    {
        // A press counts up to 0.2 seconds before the fire interval is over: with a shot at 10.0
        // and an interval of 1.0, a press at 10.85 already raises the weapon so that it is up when
        // the shot is allowed.
        bAimWanted = m_bPlayerAiming || (bAttackDown && m_bAutoFireContinuing && bAutoAllowed) ||
                     (bAttackPressed && fNow - m_fLastShotTime >= m_fFireInterval - 0.2f);
        if (nClass == e_HandBoomerang && bKeyboardMouse &&
            (bAttackDown || bAttackPressed || (m_fShootDuration > 0.0f && m_fShootElapsed < m_fShootDuration)))
            bAimWanted = true;
        if (nClass == e_HandLongBow && GetReserveAmmo() < 1)
            bAimWanted = false;
        if (m_fShootDuration > 0.0f && m_fShootElapsed < m_fShootDuration)
        {
            // Long bow and rifle give up the pose after the first quarter of the shot; other
            // weapons keep it for the whole shot.
            const bool bBowFamily = nClass == e_HandLongBow || nClass == e_HandRifle;
            if (!bBowFamily || m_fShootElapsed < m_fShootDuration * 0.25f)
                bAimWanted = true;
        }
    }
    // Step 6: the fire delay.
    const bool bDelayWasRunning = m_fFireDelay > 0.0f;
    // bDelayEnded is true for the single frame in which the countdown crosses zero, and that frame
    // pulls the trigger by itself, even if the attack goal has been let go.
    if (m_fFireDelay > 0.0f)
        m_fFireDelay -= fDt;
    const bool bDelayEnded = bDelayWasRunning && m_fFireDelay <= 0.0f;
    // Step 7: continuous weapons start when they can run.
    bool bContinuousStart = false;
    const bool bFuel = nClass == e_HandChainsaw || nClass == e_HandFlamethrower || nClass == e_HandBlower ||
                       nClass == e_HandElectrogun;
    if (bFuel)
    {
        const bool bCan = nClass == e_HandChainsaw       ? CanUseChainsaw()
                          : nClass == e_HandFlamethrower ? CanUseFlamethrower()
                          : nClass == e_HandBlower       ? CanUseBlower()
                                                         : CanUseElectrogun();
        // The start is asked for only while no shot length is set, and once the weapon can no
        // longer run every machine is told that it stopped.
        if (bCan && m_fShootDuration <= 0.0f)
            bContinuousStart = true;
        else if (!bCan && m_fShootDuration > 0.0f)
            m_rOwner.SendVisibleMessage(e_PersoVisWeaponStopped);
    }
    // Step 8: the aiming pose.
    const bool bPose = m_bPlayerAiming || bAimWanted || bDelayWasRunning || m_fAfterThrowTimer > 0.0f;
    m_rOwner.m_bAiming = bPose;
    // The blend moves by 5 a second, so raising or lowering the weapon fully takes 0.2 seconds,
    // the same as the fire delay set below.
    m_fAimBlend = bPose ? std::min(1.0f, m_fAimBlend + fDt * 5.0f) : std::max(0.0f, m_fAimBlend - fDt * 5.0f);
    if (!bPose)
        m_bLitArrow = false;
    // Step 9: releasing the attack goal.
    if (!bAttackDown && m_bAutoFireContinuing)
    {
        // FireShot had set the interval for a held trigger. Letting go replaces it with the one
        // for repeated presses, and the next shot is measured against that.
        m_fFireInterval = pItem->m_fFireRateSpam;
        m_bAutoFireContinuing = false;
    }
    // Step 10: an arrow shown on the bow is lit by pointing it into a burning
    // fire the player stands at.
    if (bPose && !m_bLitArrow && pItem->m_nAmmoType == e_ItemType_AmmoBow &&
        (nClass == e_HandLongBow || nClass == e_HandRifle) && GetReserveAmmo() > 0)
    {
        const SVector3 P = m_rOwner.GetPosition();
        SVector3 Fire;
        if (Combat().FindBurningFireAt(P, &Fire) && IsFinite(Fire))
        {
            SVector3 ToAim = {m_vAimPoint.x - P.x, 0.0f, m_vAimPoint.z - P.z};
            SVector3 ToFire = {Fire.x - P.x, 0.0f, Fire.z - P.z};
            // A dot product above 0.8 between the two ground directions means pointing within
            // about 37 degrees of the fire. If either direction cannot be normalised, the arrow
            // stays unlit.
            if (Normalise(ToAim) && Normalise(ToFire) && Dot(ToAim, ToFire) > 0.8f)
                m_bLitArrow = true;
        }
    }
    // Step 11: the boomerang is thrown, not fired; it has no magazine to reload.
    if (nClass == e_HandBoomerang)
    {
        UpdateBoomerangThrow(bAttackPressed);
        return;
    }
    // Step 12: the trigger.
    if (m_fActionBlockTime <= 0.0f && bGameplay && m_rOwner.m_nState == e_PersoNormal && bFree)
    {
        bool bMayFire = m_fAimShootAnimTime <= 0.01f || nClass == e_HandAK47 || pItem->m_bAutoFire;
        bool bPull = (bAutoAllowed && bAttackDown) || bAttackPressed || bDelayEnded;
        // For fuel weapons and electroguns the attack goal is not read here; the pull comes from
        // the start found in step 7, and the blower is left out of it.
        if (bFuel)
            bPull = bContinuousStart && nClass != e_HandBlower;
        if (bMayFire && bPull)
        {
            const bool bSteady = m_bPlayerAiming || m_fAimBlend >= 0.95f;
            if (!bSteady && !bDelayEnded)
            {
                // A press with the weapon still down does not fire at once: it starts a delay of
                // 0.2 seconds while the blend rises, and the end of the delay fires. A delay
                // already running is not started again.
                if (fNow - m_fLastShotTime >= m_fFireInterval - 0.2f && m_fFireDelay <= 0.0f)
                    m_fFireDelay = 0.2f;
            }
            else if (fNow - m_fLastShotTime < m_fFireInterval || m_fFireDelay > 0.0f)
            {
            }
            else if (IsMagazineEmpty())
            {
                // The empty click counts as a shot for the timing, so holding the attack repeats
                // it at the fire interval and not on each frame. A weapon that uses bow ammunition
                // makes no sound.
                m_fLastShotTime = fNow;
                if (pItem->m_nAmmoType != e_ItemType_AmmoBow)
                {
                    m_nLastSound = 206;
                    Combat().PlaySound(206, m_rOwner.GetPosition(), 300.0f);
                }
                ++m_nEmptyClicks;
            }
            else
            {
                m_fShootElapsed = 0.0f;
                m_fShootDuration = ActionDuration(e_ActionShoot, 0.3f);
                if (!m_bPlayerAiming)
                    PlayArmAnim(e_ActionShootStill, nClass == e_HandAK47 ? 2.0f : 1.0f, kPersoUpperBodyLayer,
                                false);
                m_fAimShootAnimTime = m_fShootDuration;
                m_bShootLayerTrigger = true;
                m_bFireRequest = true;
                m_bShotKick = true;
            }
        }
    }
    if (m_bFireRequest)
    {
        // The request is cleared before firing, so one request gives one shot.
        m_bFireRequest = false;
        FireShot();
    }
    // Step 13: reload.
    if (m_rOwner.m_nState != e_PersoNormal || GetCurrentWeaponSlot() < 0)
        return;
    // An empty magazine reloads by itself, even with the inventory open; a partly filled one needs
    // the reload goal and a free inventory.
    if (!IsMagazineEmpty() && !(bFree && IsDown(e_GoalReload)))
        return;
    if (CanReload())
        StartReload();
}

// Launches one shot along two paths and charges its rounds. The path that counts starts at the
// camera, the one that is seen starts at the muzzle. Fuel weapons and electroguns only get their
// shot time noted here.
void CPersoWeapons::FireShot()
{
    const SObjectDescriptor* pItem = GetWeaponItem();
    const int32_t nClass = GetHandClass();
    // Set before the early return, so the trigger's interval test works for the continuous weapons
    // too.
    m_fLastShotTime = Now();
    if (pItem == nullptr || nClass == e_HandChainsaw || nClass == e_HandFlamethrower ||
        nClass == e_HandBlower || pItem->IsElectrogun())
        return;
    // The muzzle's sound and flash on every machine.
    m_rOwner.SendVisibleMessage(e_PersoVisShot);
    SVector3 Origin, Dir;
    GetShotRay(&Origin, &Dir);
    if (m_nFuelLayerStage == 2)
    {
        Origin = GetMuzzlePoint();
        Dir = m_rOwner.GetMoveController().GetFacing();
        m_bAimingAtCharacter = false;
    }
    if (Combat().GetRain() > 0.5f)
        m_bLitArrow = false;
    // Damage factor: a target beyond the weapon's range takes a hundredth.
    float fFactor = 1.0f;
    if (m_nCurrentTarget >= 0)
    {
        const SVector3 AimPoint = GetTargetAimPoint(m_CurrentTarget, m_bAimingAtCharacter);
        const SVector3 d = Sub(AimPoint, Origin);
        m_rOwner.m_nHandClass = nClass;
        if (std::sqrt(Dot(d, d)) > m_rOwner.GetWeaponRange())
            fFactor = 0.01f;
    }
    // The bonuses are added, not multiplied: in range with both, the factor is 1 + 3 + 0.5 = 4.5.
    // Beyond the range it is 0.01 + 3 + 0.5 = 3.51, so the timed effect outweighs the loss from
    // distance.
    if (m_rOwner.m_aTimedEffect[0].m_fRemaining > 0.0f)
        fFactor += 3.0f;
    if (Combat().IsNight() && HasFlag(3))
        fFactor += 0.5f;
    const int32_t nSlot = GetCurrentWeaponSlot();
    const int32_t nLink = m_pInventory->GetSlot(nSlot).m_nLinkedSlot;
    // A linked slot that is out of range or empty gives -1, and the ammunition's own speed bonus
    // is then left out.
    const int32_t nAmmo =
        nLink >= 0 && nLink < m_pInventory->GetSlotCount() && !m_pInventory->GetSlot(nLink).IsEmpty()
            ? m_pInventory->GetSlot(nLink).m_nItem
            : -1;
    const SObjectDescriptor* pAmmo = Item(nAmmo);
    float fSpeed = pItem->m_nAmmoType == e_ItemType_AmmoHandmadeGun ? 6000.0f
                   : pItem->m_nAmmoType == e_ItemType_AmmoBow       ? 3000.0f
                                                                    : 100.0f;
    // The scales of weapon and ammunition add up before they apply: a bow at 3000 with 0.2 and 0.1
    // shoots at 3000 * 1.3 = 3900.
    fSpeed *= 1.0f + pItem->m_fAmmoSpeedScale + (pAmmo != nullptr ? pAmmo->m_fAmmoSpeedScale : 0.0f);
    SBulletLaunch L;
    L.m_vPosition = Combat().GetCameraPosition();
    L.m_vVelocity = Scale(m_rOwner.World().GetCameraForward(), fSpeed);
    L.m_vVisualPosition = Origin;
    L.m_vVisualVelocity = Scale(Dir, fSpeed);
    // Without a usable camera, or in stage 2 of the fuel layer, the counted path is the visible
    // one from the muzzle.
    if (m_nFuelLayerStage == 2 || !IsFinite(L.m_vPosition) || !IsFinite(L.m_vVelocity))
    {
        L.m_vPosition = L.m_vVisualPosition;
        L.m_vVelocity = L.m_vVisualVelocity;
    }
    L.m_bCounted = m_bAimingAtCharacter ? 1 : 0;
    L.m_bIncendiary = m_bLitArrow ? 1 : 0;
    L.m_nShooter = int32_t(m_rOwner.m_nId);
    L.m_fLifetime = 2.0f;
    // The flag still holds the state from before this shot, as it is set at the end of the method.
    // The first shot of a burst therefore has no spread and the following ones do.
    L.m_bSpread = m_bAutoFireContinuing ? 1 : 0;
    L.m_nWeapon = GetWeaponItemIndex();
    L.m_nAmmo = nAmmo;
    L.m_fDamageFactor *= fFactor;
    // The debug damage switch: every shot hits 15 harder.
    if (GetPersoDebugOptions().m_bShotDamage)
        L.m_fDamageFactor += 15.0f;
    m_fShots += 1.0f;
    // A shot has no more bullets than the magazine holds, and at least one: 8 a shot with 3 loaded
    // fires 3.
    const int32_t nCount = std::max(1, std::min(pItem->m_nBulletsPerShot, GetMagazine()));
    // With a wall between the body and the muzzle nothing is launched, as the bullet would start
    // beyond it. The rounds, the noise and the interval are spent all the same.
    if (!m_bNearBlock)
    {
        // The second argument counts the bullets beyond the first, so a single shot passes 0.
        Combat().LaunchShot(L, nCount - 1);
        ++m_nShotsFired;
        m_nPelletsFired += nCount;
    }
    m_fLockTimer = 0.0f;
    // Each bullet uses a round of its own, so a shot of 8 lowers the magazine by 8. This runs
    // after the launch, which needed the ammunition's index before the slot could be emptied.
    for (int32_t i = 0; i < nCount; ++i)
        ConsumeRound();
    m_bLitArrow = false;
    // Alert the characters around.
    int32_t nTuning = 241;
    // The hand gun keeps the default index, and the long bow gets -1 so that it alerts nobody.
    if (nClass == e_HandAK47)
        nTuning = 242;
    else if (nClass == e_HandRifle)
        nTuning = 244;
    else if (nClass == e_HandShotgun)
        nTuning = 243;
    else if (nClass == e_HandLongBow)
        nTuning = -1;
    const float fAlert = nTuning > 0 ? Combat().GetTuning(nTuning) : 0.0f;
    if (std::isfinite(fAlert) && fAlert > 0.0f)
        SendAlerts(fAlert, 490000.0f);
    m_fFireInterval = pItem->m_fFireRate;
    m_bAutoFireContinuing = true;
}

// ---- boomerang ----

void CPersoWeapons::SendSelfMessage(uint16_t p_nMessage)
{
    // Through the network when there is one, else straight to the character.
    if (!SendInstanceMessage(m_rOwner.GetInstanceRef(), p_nMessage, nullptr))
        m_rOwner.OnInstanceMessage(p_nMessage, nullptr, 0);
}

// Runs down the time between the throw gesture and the moment the boomerang leaves the hand, then
// hands it to the manager. The origin and direction are those stored at the press, so turning
// during the gesture does not bend the throw.
void CPersoWeapons::UpdateBoomerangLaunch(float p_fDeltaTime)
{
    if (m_fAfterThrowTimer > 0.0f)
        m_fAfterThrowTimer = std::max(0.0f, m_fAfterThrowTimer - p_fDeltaTime);
    if (!(m_fThrowDelay > 0.0f))
        return;
    m_fThrowDelay -= p_fDeltaTime;
    if (m_fThrowDelay > 0.0f)
        return;
    m_fThrowDelay = 0.0f;
    m_bThrowRequested = false;
    if (m_bBoomerangOut)
        return;
    SPersoBoomerangThrow T;
    T.m_vOrigin = m_vThrowOrigin;
    T.m_vDirection = m_vThrowDirection;
    T.m_vTargetPoint = m_vBoomerangTargetPoint;
    T.m_pTarget = m_bHasBoomerangTarget ? m_BoomerangTarget.m_pHandle : nullptr;
    T.m_nItem = GetWeaponItemIndex();
    T.m_nThrowerId = m_rOwner.m_nId != kVantorInstanceNoId ? int32_t(m_rOwner.m_nId) : -1;
    T.m_bLocked = m_fLockTimer >= GetAimTime();
    // The hand is checked again at the end of the delay: a weapon changed meanwhile or a point
    // that is not finite drops the throw, and the boomerang stays in the inventory.
    if (GetHandClass() != e_HandBoomerang || T.m_nItem < 0 || !IsFinite(T.m_vOrigin) ||
        !IsFinite(T.m_vDirection) || !IsFinite(T.m_vTargetPoint))
        return;
    // A throw the manager refuses keeps the boomerang in the hand.
    if (!Combat().ThrowBoomerang(T))
    {
        LogPrint("Player %d: boomerang throw refused\n", m_rOwner.m_nPlayerIndex);
        return;
    }
    // These are set before message 27 is sent. Without a network SendSelfMessage handles it within
    // the call, and the code that then meets an empty hand looks at m_bBoomerangOut to keep the
    // throwing pose.
    m_bBoomerangOut = true;
    m_bBoomerangBroken = false;
    m_bBoomerangWeaponChanged = false;
    ++m_nBoomerangsThrown;
    LogPrint("Player %d throws boomerang %d toward (%.0f, %.0f, %.0f)\n", m_rOwner.m_nPlayerIndex, T.m_nItem,
             double(T.m_vTargetPoint.x), double(T.m_vTargetPoint.y), double(T.m_vTargetPoint.z));
    // The boomerang leaves the inventory until it comes back.
    SendSelfMessage(27);
}

void CPersoWeapons::UpdateBoomerangThrow(bool p_bAttackPressed)
{
    const bool bGameplay = m_rOwner.World().GetFrameMode() == 1;
    if (!bGameplay || !m_bPlayerAiming || m_rOwner.m_nState != e_PersoNormal || !IsInventoryFree() ||
        m_bBoomerangOut || m_fThrowDelay > 0.0f)
        return;
    // Refreshed on each aiming frame. Once a throw is pending, the test above returns early, and
    // so the stored origin and direction stay fixed until the launch.
    m_vThrowOrigin = GetThrowOrigin();
    SVector3 Dir = {m_vAimPoint.x - m_vThrowOrigin.x, 0.0f, m_vAimPoint.z - m_vThrowOrigin.z};
    if (!Normalise(Dir))
        Dir = m_rOwner.GetMoveController().GetFacing();
    m_vThrowDirection = Dir;
    if (!p_bAttackPressed)
        return;
    if (Now() - m_fLastShotTime >= m_fFireInterval)
    {
        const SPersoCombatTarget* pTarget = GetCurrentTarget();
        m_bHasBoomerangTarget = pTarget != nullptr;
        if (pTarget != nullptr)
        {
            m_BoomerangTarget = *pTarget;
            // Characters of category 3 are aimed at 70 percent of their height, 126 for one of
            // 180; other targets at their ground point.
            const float fRaise = pTarget->m_nCategory == 3 ? 0.7f * pTarget->m_fHeight : 0.0f;
            m_vBoomerangTargetPoint = {pTarget->m_vGround.x, pTarget->m_vGround.y + fRaise, pTarget->m_vGround.z};
            // This direction keeps its height, unlike the flattened one set above, so the throw
            // rises or falls toward the target. If it cannot be normalised, the flat one stays.
            SVector3 Toward = Sub(GetTargetAimPoint(*pTarget, false), m_vThrowOrigin);
            if (Normalise(Toward))
                m_vThrowDirection = Toward;
        }
        else
            m_vBoomerangTargetPoint = Add(m_vThrowOrigin, Scale(m_vThrowDirection, 800.0f));
        m_bThrowRequested = true;
    }
    if (!m_bThrowRequested)
        return;
    m_fShots += 1.0f;
    m_fLastShotTime = Now();
    if (const SObjectDescriptor* pItem = GetWeaponItem())
        m_fFireInterval = pItem->m_fFireRate;
    m_rOwner.SendVisibleMessage(e_PersoVisThrow);
    m_bShootLayerTrigger = true;
    m_vBoomerangFarPoint = Add(m_rOwner.GetPosition(), Scale(m_vThrowDirection, 4000.0f));
    // The pose timer outlasts the launch delay set below: after 0.15 seconds the boomerang leaves
    // and about 0.35 seconds of the pose remain with the hand empty.
    m_fAfterThrowTimer = 0.5f;
    m_bHasBoomerangTarget = false;
    m_fThrowDelay = 0.15f;
}

void CPersoWeapons::OnBoomerangBack(int32_t p_nItem)
{
    m_bBoomerangOut = false;
    m_fThrowDelay = 0.0f;
    // Caught with nothing else taken in hand meanwhile: it is the weapon again.
    CInventory* pInventory = GetInventory();
    // The boomerang is equipped again only if the hand is empty, no other weapon was chosen during
    // the flight and the inventory really holds the item.
    if (pInventory != nullptr && p_nItem >= 0 && !m_bBoomerangWeaponChanged && GetCurrentWeaponSlot() < 0 &&
        pInventory->FindItem(p_nItem) >= 0)
        pInventory->EquipItem(p_nItem);
    // Set after the catch as well, so a repeated message cannot equip it again; the next launch
    // clears it.
    m_bBoomerangWeaponChanged = true;
}

// Ends the wait for a boomerang that will not return. Nothing is equipped, but a new throw becomes
// possible once another boomerang is in hand.
void CPersoWeapons::OnBoomerangBroken()
{
    m_bBoomerangBroken = true;
    m_bBoomerangOut = false;
    m_bHasBoomerangTarget = false;
    m_fThrowDelay = 0.0f;
}

void CPersoWeapons::StartShootAnim()
{
    const int32_t nClass = GetHandClass();
    // The boomerang may already have left the hand when the animation starts, so the flag for one
    // in flight counts as well as the hand class.
    if (nClass == e_HandBoomerang || m_bBoomerangOut)
    {
        m_bThrowAnim = true;
        return;
    }
    m_fShootElapsed = 0.0f;
    // A range test on the enum: it relies on the classes from flamethrower to electrogun having
    // neighbouring values. Standing still selects the other shooting animation, whose length may
    // differ.
    const bool bStill = nClass >= e_HandFlamethrower && nClass <= e_HandElectrogun && !m_rOwner.IsMoving();
    m_fShootDuration = ActionDuration(bStill ? e_ActionShootStill : e_ActionShoot, 0.3f);
}

// The rounds are loaded at once and the animation follows, so a reload cut short by a weapon
// change has still filled the magazine. Long bow and rifle load without any animation or state.
void CPersoWeapons::StartReload()
{
    AddToMagazine(GetMagazineCapacity());
    const int32_t nClass = GetHandClass();
    if (nClass == e_HandLongBow || nClass == e_HandRifle)
        return;
    const SObjectDescriptor* pItem = GetWeaponItem();
    const float fDuration = ActionDuration(e_ActionReload, 1.0f);
    const float fReload = pItem != nullptr && pItem->m_fReloadTime > 0.0f ? pItem->m_fReloadTime : 1.0f;
    // The animation is stretched to the weapon's reload time. An animation of 2 seconds with a
    // reload time of 4 plays at 0.5 and the timer is 2 / 0.5 = 4; with flag 4 the speed is 1 and
    // the timer 2.
    float fSpeed = fDuration / fReload;
    if (HasFlag(4))
        fSpeed *= 2.0f;
    m_rOwner.m_nState = e_PersoReload;
    m_fReloadTimer = fDuration / fSpeed;
    PlayArmAnim(e_ActionReload, fSpeed, kPersoUpperBodyLayer, false);
    // Kept so that UpdateReloadStates can end the reload when another slot comes into the hand.
    m_nReloadSlot = GetCurrentWeaponSlot();
    m_rOwner.GetMoveController().SetOrbitMode(false);
}

// Loads one step of shells at the start of its animation. UpdateReloadStates calls it again each
// time the timer runs out, until the magazine can take no more.
void CPersoWeapons::LoadShell()
{
    m_rOwner.m_nState = e_PersoShellReload;
    const float fUnits = Combat().GetTuning(106);
    AddToMagazine(std::isfinite(fUnits) ? int32_t(fUnits) : 1);
    // The length is divided by 1.5, so 0.75 seconds of animation take 0.5. The closing step uses
    // the same factor.
    m_fStateTimer = ActionDuration(e_ActionShellLoad, 0.5f) / 1.5f;
}

void CPersoWeapons::FinishShellReload()
{
    m_rOwner.m_nState = e_PersoShellReloadEnd;
    m_fStateTimer = ActionDuration(e_ActionShellEnd, 0.5f) / 1.5f;
}

void CPersoWeapons::CancelReload()
{
    m_rOwner.m_nState = e_PersoNormal;
    // The press that cancels becomes a shot: UpdateWeaponAction counts this delay down and pulls
    // the trigger when it ends, 0.3 seconds later.
    m_fFireDelay = 0.3f;
    m_rOwner.GetMoveController().SetOrbitMode(true);
}

void CPersoWeapons::UpdateReloadStates()
{
    const float fDt = m_rOwner.m_fDeltaTime;
    // A reload gives way to an attack only if there is something to fire, and only in the shell
    // states below; the plain reload does not read this.
    const bool bCancel = m_bAttackPressedNow && GetMagazine() > 0;
    switch (m_rOwner.m_nState)
    {
    case e_PersoReload:
        // The timer is set to zero and the normal end below is used, so a change of slot finishes
        // the reload in the same frame.
        if (GetCurrentWeaponSlot() != m_nReloadSlot)
            m_fReloadTimer = 0.0f;
        m_fReloadTimer -= fDt;
        if (m_fReloadTimer <= 0.0f)
            m_rOwner.m_nState = e_PersoNormal;
        break;
    case e_PersoReload2:
        m_fStateTimer -= fDt;
        if (bCancel)
            CancelReload();
        else if (m_fStateTimer <= 0.0f)
            LoadShell();
        break;
    case e_PersoShellReload:
        m_fStateTimer -= fDt;
        if (bCancel)
            CancelReload();
        else if (m_fStateTimer <= 0.0f)
        {
            // Shells go on loading while the magazine is below both its capacity and the reserve:
            // with a capacity of 6 and 4 in reserve it stops at 4.
            if (GetMagazine() < GetMagazineCapacity() && GetMagazine() < GetReserveAmmo())
                LoadShell();
            else
                FinishShellReload();
        }
        break;
    case e_PersoShellReloadEnd:
        m_fStateTimer -= fDt;
        if (bCancel)
            CancelReload();
        else if (m_fStateTimer <= 0.0f)
            m_rOwner.m_nState = e_PersoNormal;
        break;
    default:
        break;
    }
}

// The order matters: targets and input first, then reload states and weapon action, then the aim
// point, then the candidates, which need that point, then the selection, which needs the
// candidates. The updates of the single weapons come last and find all of it fresh.
void CPersoWeapons::Update(float p_fDeltaTime)
{
    (void)p_fDeltaTime;
    if (!m_rOwner.IsLocallyOwned() || GetInventory() == nullptr)
    {
        // A player that is not driven here, or has no inventory yet, must not leave a character
        // marked as selected.
        ReleaseSelection();
        return;
    }
    CollectTargets();
    m_bAttackDownNow = IsDown(e_GoalAttack);
    // The press is also derived from the held state, so an attack whose press was not reported
    // still counts once, on the first frame it is seen held.
    m_bAttackPressedNow = IsJustPressed(e_GoalAttack) || (m_bAttackDownNow && !m_bAttackWasDown);
    m_bAttackWasDown = m_bAttackDownNow;
    // Another item in hand: whatever the old one was doing stops.
    const int32_t nSlot = GetCurrentWeaponSlot();
    const int32_t nItem = GetWeaponItemIndex();
    // Slot and item are both compared: another item may land in the same slot, and the same item
    // may sit in another one.
    if (nSlot != m_nLastWeaponSlot || nItem != m_nLastWeaponItem)
    {
        // The value -2 cannot come from GetCurrentWeaponSlot, so it marks a hand not yet seen, and
        // the first weapon does not count as a change.
        if (m_nLastWeaponSlot != -2)
            OnWeaponChanged();
        m_nLastWeaponSlot = nSlot;
        m_nLastWeaponItem = nItem;
        RefreshAimTime();
    }
    m_rOwner.m_nHandClass = GetHandClass();
    UpdateReloadStates();
    UpdateWeaponAction();
    // Read again because the weapon action may have switched weapon and already run
    // OnWeaponChanged; without this the next frame would run it a second time for the same change.
    m_nLastWeaponSlot = GetCurrentWeaponSlot();
    m_nLastWeaponItem = GetWeaponItemIndex();
    // The class set before the action may be out of date after a switch or a throw, so the player
    // is given the current one before the aim is computed.
    m_rOwner.m_nHandClass = GetHandClass();
    m_rOwner.m_bWeaponScoped = GetWeaponItem() != nullptr && GetWeaponItem()->m_bScope;
    UpdateAimPoint();
    UpdateTargets();
    UpdateSelection();
    UpdateChainsaw();
    UpdateFlamethrower();
    UpdateBlower();
    UpdateElectrogun();
    UpdateMeleeAttack();
}
