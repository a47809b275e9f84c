// The walker's messages (the hits above all), its body parts that come off,
// its helmet and jacket as world items, and its record in level saves.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fx/fx_decal.h"
#include "fx/world_fx.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc_events.h"
#include "game/npc/threat_table.h"
#include "game/npc/zombie_payloads.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "network/net_msg_damage.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "script/gameplay/bullet_network.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
// The hit trace (with an NPC observer installed): each hit message as it
// arrives at a walker, taken there on the host or left to the host elsewhere.
void TraceWalkerHit(uint32_t p_nId, const void* p_pPayload, int32_t p_nSize, const char* p_szWhat)
{
    // Nothing is decoded or logged unless an observer is set. The payload is read here for the log
    // alone; the hit itself is read and checked again by OnInstanceMessage, so a record that can't
    // be read simply leaves no trace line.
    if (GetGenericNpcObserver() == nullptr)
        return;
    SNetMsgDamage h;
    if (!ReadInstancePayload(h, p_pPayload, p_nSize))
        return;
    LogPrint("NPC trace: %x hit by %x, type %d, damage %.1f, %s\n", unsigned(p_nId), unsigned(h.m_nAttackerId),
             int(h.m_nDamageType), double(h.m_fDamage), p_szWhat);
}

// One count for all walkers in the process. Refuse raises it, GetRefusedMessageCount reads it, and
// it is never set back.
uint32_t g_nRefusedWalkerMessages = 0;
// The largest size taken for one component of a hit vector, and also for a hit's damage. Finite
// and the e_InstMsgHit check both use it.
constexpr float kHitReach = 1.0e6f;
// The fall of pieces that have no physics body, in world units per second squared: a step of 0.1 s
// takes 98 off the upward speed.
constexpr float kGravity = 980.0f;

float RandomIn(float a, float b) { return a + RandomUnit() * (b - a); }
// Gives an index from 0 to n - 1. For n = 4 a draw of 0.74 gives 2.96, cut to 2. The clamp catches
// a draw of exactly 1, which would give 4, and turns n = 0 into index 0.
int32_t DrawIndex(int32_t n)
{
    const int32_t i = static_cast<int32_t>(RandomUnit() * float(n));
    return std::clamp(i, 0, std::max(n - 1, 0));
}

// Stricter than its name: each component must be a real number and also lie within kHitReach of
// zero.
bool Finite(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= kHitReach &&
           std::fabs(v.y) <= kHitReach && std::fabs(v.z) <= kHitReach;
}

SVector3 Scaled(const SVector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// Drops the height and brings the rest to length 1: {3, 7, 4} has a ground length of 5 and gives
// {0.6, 0, 0.8}. A vector that is nearly vertical gives zero, so the caller gets no sideways push
// instead of a division by almost nothing.
SVector3 HorizontalUnit(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.z * v.z);
    return l > 1e-6f ? SVector3{v.x / l, 0, v.z / l} : SVector3{0, 0, 0};
}

// Unlike HorizontalUnit, a vector too short to have a direction gives straight up, so callers can
// count on a result of length 1.
SVector3 Unit(const SVector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 1e-6f ? SVector3{v.x / l, v.y / l, v.z / l} : SVector3{0, 1, 0};
}

// Null stands for a negative index and for a missing manager, so callers test the result before
// each use.
const SObjectDescriptor* Item(int32_t p_nIndex)
{
    return g_pObjectDescriptorManager != nullptr && p_nIndex >= 0 ? g_pObjectDescriptorManager->GetDescriptor(p_nIndex)
                                                                   : nullptr;
}

// Returns -1 without a manager. Callers must test for that before comparing, or an unknown item
// would match a message that also carries -1.
int32_t ItemIndex(const char* p_szName)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(p_szName) : -1;
}

// With no service installed the machine counts as the host, so the walker's own logic still runs.
bool IsHostHere()
{
    SCharacterServices& r = GetCharacterServices();
    return !r.m_fnIsHostOrOffline || r.m_fnIsHostOrOffline();
}

// Leaves the walker as it is. It returns nothing so that handlers can leave with "return
// Refuse(...)" in one statement.
void Refuse(const CZombieSimple& p_rWalker, uint16_t p_nMessage)
{
    ++g_nRefusedWalkerMessages;
    LogPrint("Walker %x: message %u refused\n", unsigned(p_rWalker.m_nId), unsigned(p_nMessage));
}

// The parts each variant has a mesh for: variant 2 and appearance set 3
// have the helmet; the tall walker has none.
bool PartHasMesh(int32_t p_nVariant, int32_t p_nSet, int32_t p_nPart)
{
    // ReattachParts stores this answer in m_bHasMesh, and DetachPart turns back where that is
    // false. So the tall walker sheds no piece there, even when a hit has chosen one.
    if (p_nVariant == kZombieTallVariant)
        return false;
    if (p_nPart == e_WalkerPartHelmet)
        return p_nVariant == 2 || p_nSet == 3;
    return true;
}
} // namespace

uint32_t CZombieSimple::GetRefusedMessageCount() { return g_nRefusedWalkerMessages; }

// ---- Dismemberment ----

int32_t ChooseWalkerDismemberment(const SWalkerDismemberInput& in, int32_t (*r)(int32_t), int32_t p_anPart[3],
                                  SVector3 p_avImpulse[3], bool* p_pbDelayedDeath)
{
    // Only chooses: it fills the parts and impulses and returns their count, and the caller sends
    // the messages. r(n) must give 0 to n - 1. Since it is passed in, the same draws give the same
    // choice.
    int32_t n = 0;
    *p_pbDelayedDeath = false;
    // Armour guards what it covers: the jacket keeps the chest on and the helmet keeps the head
    // on, whatever the damage type. The arms have no such guard.
    const bool bChestAllowed = !in.m_bJacket && in.m_abAttached[e_WalkerPartChest];
    const bool bHeadAllowed = !in.m_bHelmet && in.m_abAttached[e_WalkerPartHead];
    // A part that is guarded or already gone is dropped silently and no other is drawn in its
    // place. The test on n keeps the writes inside the two arrays of three. p must be a valid part
    // index, since it is looked up first.
    auto Add = [&](int32_t p, const SVector3& v)
    {
        if (p == e_WalkerPartChest && !bChestAllowed)
            return;
        if (p == e_WalkerPartHead && !bHeadAllowed)
            return;
        if (!in.m_abAttached[p] || n >= 3)
            return;
        p_anPart[n] = p;
        p_avImpulse[n] = v;
        ++n;
    };
    const SVector3& d = in.m_vDirection;
    // Relies on the arms being parts 0 and 1. If the drawn arm is already off, the other is not
    // tried, so a one-armed walker loses its last arm half as often as the odds below suggest.
    auto AnArm = [&] { Add(r(2), d); };
    const bool k = in.m_bKilled;
    switch (in.m_nDamageType)
    {
    case 3:
        if (r(2) == 0)
            AnArm();
        break;
    case 4:
        if (r(15) == 0)
            AnArm();
        break;
    case 5:
        // A survivor loses an arm one time in four; a killed walker loses its chest one time in
        // ten. The tests on k come first, so only one of the two draws is made.
        if (!k && r(4) == 0)
            AnArm();
        else if (k && r(10) == 0)
            Add(e_WalkerPartChest, d);
        break;
    case 6:
        if (k && r(4) == 0)
            AnArm();
        break;
    case 7:
        if (r(4) == 0)
            k ? Add(e_WalkerPartChest, d) : AnArm();
        break;
    case 9:
        // The hit must throw strongly upwards to take anything. A kill then adds the head or the
        // chest, evenly drawn, to the arm, so up to two parts are chosen.
        if (d.y > 500.0f)
        {
            AnArm();
            if (k)
                Add(r(2) == 0 ? e_WalkerPartHead : e_WalkerPartChest, d);
        }
        break;
    case 10:
        if (k)
        {
            *p_pbDelayedDeath = true;
            // x is the move direction turned a quarter turn on the ground: moving along {0, 0, 1}
            // gives {1, 0, 0}. The left arm then flies at +1000 along x and the right at -1000,
            // away from each other.
            const SVector3& m = in.m_vMoveDirection;
            const SVector3 x = {m.z, 0, -m.x};
            Add(e_WalkerPartLeftArm, Scaled(x, 1000.0f));
            Add(e_WalkerPartRightArm, Scaled(x, -1000.0f));
            // r(401) - 200 runs from -200 to 200, so the chest goes almost straight up with a
            // small drift. The delayed death was set before this and holds even if no part was
            // left to take.
            Add(e_WalkerPartChest, {float(r(401) - 200), 1550.0f, float(r(401) - 200)});
        }
        break;
    case 12:
    case 13:
        if (!k)
        {
            // f is the cosine between the walker's side axis and the line from its centre to the
            // hit point. Above 0.785, within about 38 degrees of the side, that arm goes. Moving
            // along {0, 0, 1} and hit 30 out on x and 10 on z, f is 0.95 and the left arm goes.
            // Hits from the front or back take nothing.
            const SVector3& m = in.m_vMoveDirection;
            const SVector3 x = HorizontalUnit({m.z, 0, -m.x});
            const SVector3 h = HorizontalUnit({in.m_vPoint.x - in.m_vPosition.x, 0, in.m_vPoint.z - in.m_vPosition.z});
            const float f = h.x * x.x + h.z * x.z;
            if (f > 0.785f)
                Add(e_WalkerPartLeftArm, d);
            else if (-f > 0.785f)
                Add(e_WalkerPartRightArm, d);
        }
        else if (!in.m_bArmourIgnoring)
            Add(e_WalkerPartChest, d);
        break;
    case 20:
        // A kill takes the chest one time in three, when r(3) gives 2. Otherwise r(2) picks one of
        // the arms.
        if (!k)
            AnArm();
        else
            Add(r(3) == 2 ? e_WalkerPartChest : r(2), d);
        break;
    default:
        break;
    }
    return n;
}

// ---- Messages ----

void CZombieSimple::OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    // A negative size becomes 0 here; converted straight to unsigned it would look like a huge
    // payload to UnpackChecked.
    const uint32_t nSize = p_nSize > 0 ? uint32_t(p_nSize) : 0u;
    // Every machine: the finishing move and what the replica shows.
    switch (p_nMessage)
    {
    case e_WalkerMsgFinishMove:
    {
        SFinishMoveMsg m;
        CCharacterMessage* pFinisher = nullptr;
        // A payload that fails to unpack leaves pFinisher null, so the single test below covers a
        // bad record, an unknown attacker, an attacker that is no player and a walker already
        // dead.
        if (m.UnpackChecked(p_pPayload, nSize))
            pFinisher = FindCharacterByInstanceIndex(m.m_nAttacker);
        if (pFinisher == nullptr || pFinisher->GetCategory() != e_CategoryPlayer || IsDead())
            return Refuse(*this, p_nMessage);
        StartFinishVictim(m.m_vDirection, m.m_nAnim, m.m_nAttacker, m.m_nFlag != 0);
        return;
    }
    case e_WalkerMsgFinishRestore:
        // This message has no payload, so any bytes at all mean it is malformed.
        if (p_nSize != 0)
            return Refuse(*this, p_nMessage);
        RestoreAfterFinishMove();
        return;
    case e_WalkerMsgDetachPart:
    {
        SBytePointMsg m;
        if (!m.UnpackChecked(p_pPayload, nSize))
            return Refuse(*this, p_nMessage);
        // The index goes on as it came: DetachPart itself ignores one outside the five parts.
        DetachPart(m.m_nIndex, m.m_vVector);
        return;
    }
    case e_WalkerMsgSetArmour:
    case e_WalkerMsgHelmetOff:
    case e_WalkerMsgJacketOff:
    {
        // The three messages share one layout, helmet in the first byte and jacket in the second.
        // SetArmour wants both, so the two "off" messages use only their own byte and take the
        // other from this walker's present state. A HelmetOff can't bring back a jacket that is
        // already gone, whatever its second byte says.
        SNetMsgBytePair m;
        if (!m.UnpackChecked(p_pPayload, nSize))
            return Refuse(*this, p_nMessage);
        if (p_nMessage == e_WalkerMsgSetArmour)
            SetArmour(m.m_nA != 0, m.m_nB != 0);
        else if (p_nMessage == e_WalkerMsgHelmetOff)
            SetArmour(m.m_nA != 0, m_bJacket);
        else
            SetArmour(m_bHelmet, m.m_nB != 0);
        return;
    }
    case e_WalkerMsgHelmetSparks:
    case e_WalkerMsgJacketSparks:
    {
        SPointMsg m;
        if (!m.UnpackChecked(p_pPayload, nSize))
            return Refuse(*this, p_nMessage);
        // The sparks are only for show, so a walker not drawn this frame skips them, though the
        // payload has still been checked.
        if (m_bDrawnThisFrame)
        {
            // d is the way the shot was going. The sparks start a little back along it, 10 units
            // for the helmet and 25 for the jacket, and fly back towards the shooter. At a height
            // of 180 the helmet's start 171 above the walker's position; the jacket's start at 117
            // and are spread up to 50 higher.
            const SVector3 d = Unit(m.m_vPoint);
            const bool bHelmet = p_nMessage == e_WalkerMsgHelmetSparks;
            const float fBack = bHelmet ? 10.0f : 25.0f;
            SVector3 at = {m_vPosition.x, m_vPosition.y + GetHeight() * (bHelmet ? 0.95f : 0.65f), m_vPosition.z};
            at = {at.x - d.x * fBack, at.y - d.y * fBack + (bHelmet ? 0.0f : RandomIn(0.0f, 50.0f)), at.z - d.z * fBack};
            SpawnSparkBurst(at, Scaled(d, -1.0f));
        }
        return;
    }
    case e_WalkerMsgHeadshotNoCut:
    {
        SNetMsgByte m;
        if (!ReadInstancePayload(m, p_pPayload, p_nSize))
            return Refuse(*this, p_nMessage);
        // The head bursts: its mesh (and a helmet still on it) goes.
        m_bBloodSent = true;
        // Only the mesh is hidden. m_abPartDetached stays as it was, so no flying piece is made,
        // and this does not stop a later DetachPart of the head.
        HidePartMesh(e_WalkerPartHead);
        if (IsPartAttached(e_WalkerPartHelmet))
            HidePartMesh(e_WalkerPartHelmet);
        return;
    }
    case e_WalkerMsgHeld:
    case e_WalkerMsgThrown:
        // Held and thrown by the giant, which this level set has not got.
        return;
    default:
        break;
    }
    // Past this point the messages change health, target and state, which is the host's work. The
    // ones handled above must stay before this test, or the other machines would not show them.
    if (!IsHostHere())
    {
        // The host's own messages do nothing here; the framework's (the
        // fire's kind among them) play on every machine.
        switch (p_nMessage)
        {
        case e_InstMsgHit:
            TraceWalkerHit(m_nId, p_pPayload, p_nSize, "the host's to take");
            return;
        case e_WalkerMsgItemLinked:
        case e_WalkerMsgWatchFinish:
        case e_WalkerMsgShove:
        case e_WalkerMsgAlwaysRun:
        case e_WalkerMsgNeverRun:
            return;
        default:
            CGenericNpc::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
            return;
        }
    }
    switch (p_nMessage)
    {
    case e_InstMsgHit:
    {
        TraceWalkerHit(m_nId, p_pPayload, p_nSize, IsDead() ? "on a dead body" : "taken here");
        if (IsDead())
            return;
        SNetMsgDamage h;
        // Everything TakeHit calculates with is checked here, because it does no checks of its
        // own. A damage that is not a number would spoil the health, and the test for zero or less
        // would then fail on every later hit.
        if (!ReadInstancePayload(h, p_pPayload, p_nSize) || !std::isfinite(h.m_fDamage) || h.m_fDamage < 0.0f ||
            h.m_fDamage > kHitReach || !Finite(h.m_vVector1) || !Finite(h.m_vVector2) || h.m_bCritical > 1)
            return Refuse(*this, p_nMessage);
        TakeHit(h);
        return;
    }
    case e_WalkerMsgItemLinked:
    {
        SNetMsgIntPair m;
        // m_nB is the world item's id, or -1 for none; anything lower is refused. m_nA must be at
        // least 0 before it is compared, since ItemIndex gives -1 for an unknown name.
        if (!ReadInstancePayload(m, p_pPayload, p_nSize) || m.m_nB < -1)
            return Refuse(*this, p_nMessage);
        if (m.m_nA >= 0 && m.m_nA == ItemIndex("ARMOR_PART_SOLDIER_HELMET"))
            m_nHelmetItem = m.m_nB;
        else if (m.m_nA >= 0 && m.m_nA == ItemIndex("ARMOR_PART_JACKET"))
            m_nJacketItem = m.m_nB;
        else
            CGenericNpc::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        return;
    }
    case e_NpcMsgBurnedToDeath:
        // The fire's end: the tall walker is flung and dies at once (the
        // framework's fire death), the others fall burning first.
        if (p_nSize != 0)
            return Refuse(*this, p_nMessage);
        // The state tests let a repeated message pass without effect once the walker is already
        // collapsing, dying, dead, removed or out of the world.
        if (m_nVariant == kZombieTallVariant)
            CGenericNpc::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        else if (m_nState != e_WalkerBurningCollapse && m_nState != e_NpcStateDying && m_nState != e_NpcStateDead &&
                 m_nState != e_NpcStateRemoved && !IsOutOfWorld())
            StartBurningCollapse();
        return;
    case e_NpcMsgIgnite:
    {
        // The one-byte form (the fire's kind) is the framework's alone.
        SNetMsgInt32 m;
        // The size alone tells the two forms apart: one byte goes straight to the framework,
        // anything else must be the igniter's id.
        if (p_nSize == 1)
            return CGenericNpc::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        if (!ReadInstancePayload(m, p_pPayload, p_nSize))
            return Refuse(*this, p_nMessage);
        if (!IsDead())
            if (CCharacterMessage* pIgniter = GetCharacterById(m.m_nValue))
            {
                // A walker without a target turns on whoever lit it. One that has a target keeps
                // it and only changes from shambling to chasing. The framework gets the message
                // afterwards in either case, and for a dead walker too.
                if (GetTarget() == nullptr)
                {
                    SetTarget(pIgniter);
                    SetState(e_NpcStateChase);
                }
                else if (m_nState == e_WalkerShamble)
                    SetState(e_NpcStateChase);
            }
        CGenericNpc::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        return;
    }
    case e_WalkerMsgWatchFinish:
    {
        SShortFloatMsg m;
        CCharacterMessage* pFinisher = nullptr;
        if (m.UnpackChecked(p_pPayload, nSize))
            pFinisher = FindCharacterByInstanceIndex(m.m_nIndex);
        if (pFinisher == nullptr || pFinisher->GetCategory() != e_CategoryPlayer)
            return Refuse(*this, p_nMessage);
        // Only a walker hunting the finishing player reacts. Others drop the message without
        // counting it as refused, since it is well formed.
        if (GetTarget() != pFinisher || IsDead())
            return;
        if (m_nState == e_WalkerStagger)
        {
            m_fSlowTimer = 3.0f;
            return;
        }
        if (m_nState != e_WalkerAttack && m_nState != e_NpcStateChase)
            return;
        // The distance on the ground picks the reaction. Under 80 the walker staggers away from
        // the player, as {dx, dz} points from the player to it; under 200 it watches, with the
        // value from the message; further off it shambles on. With dx = 60 and dz = 40 the
        // distance is about 72, so it staggers.
        const SVector3 p = pFinisher->GetPosition();
        const float dx = m_vPosition.x - p.x, dz = m_vPosition.z - p.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d < 80.0f)
            Stagger({dx, 0, dz}, 16, -1);
        else if (d < 200.0f)
            WatchFinishingMove(m.m_fValue);
        else
        {
            m_fSlowTimer = 3.0f;
            StartShambling();
        }
        return;
    }
    case e_WalkerMsgShove:
    {
        SPointMsg m;
        if (!m.UnpackChecked(p_pPayload, nSize))
            return Refuse(*this, p_nMessage);
        // Only these states give way to a shove. A stagger or a finishing move already under way
        // is not cut short, and the message is then dropped without being refused.
        if (!IsDead() && (m_nState == e_WalkerShamble || m_nState == e_WalkerAttack ||
                          m_nState == e_WalkerWatchFinish || m_nState == e_NpcStateIdle || m_nState == e_NpcStateChase))
            Stagger(m.m_vPoint, 16, -1);
        return;
    }
    case e_WalkerMsgAlwaysRun:
        m_bAlwaysRun = true;
        return;
    case e_WalkerMsgNeverRun:
        // Lasts at most until the walker is hurt: TakeHit clears it on a hit whose damage is above
        // zero.
        m_bNeverRun = true;
        return;
    default:
        CGenericNpc::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
        return;
    }
}

// Runs on the host for a living walker, with the payload already checked. D is worked out in steps
// (headshot, armour, general scale) and taken from the health. Then come lost parts, blood, sound
// and aggro, and last one ending: a delayed death, a death, or the reaction of a survivor.
void CZombieSimple::TakeHit(const SNetMsgDamage& p_rHit)
{
    SZombieSimpleServices& s = GetZombieSimpleServices();
    const SObjectDescriptor* pAmmo = Item(p_rHit.m_nItem);
    const SObjectDescriptor* pWeapon = Item(p_rHit.m_nId2);
    const bool bArrow = pAmmo != nullptr && pAmmo->m_nType == e_ItemType_AmmoBow;
    const bool bTall = m_nVariant == kZombieTallVariant;
    const int32_t T = p_rHit.m_nDamageType;
    bool H = p_rHit.m_bCritical != 0;
    float D = p_rHit.m_fDamage;
    SVector3 dir = p_rHit.m_vVector1;
    // The tall walker takes these critical hits as body hits of double damage: 40 becomes 80. With
    // H cleared, the headshot scale, the helmet branch and the loss of the head are all skipped.
    if (bTall && H && (T == 2 || T == 3))
    {
        H = false;
        D *= 2.0f;
    }
    // Kept from before the headshot scale and the armour, so that type 9 can go back to it further
    // down.
    const float D0 = D;
    const bool bHelmetOn = m_bHelmet && IsPartAttached(e_WalkerPartHelmet);
    PlayHitSound(T, H, false, bHelmetOn, m_bJacket);
    CCharacterMessage* pAttacker = s.m_fnCharacterById ? s.m_fnCharacterById(p_rHit.m_nAttackerId) : nullptr;
    bool bArmourTook = false;
    if (H)
    {
        D *= m_Tuning.m_fHeadshotScale;
        // The helmet stops the whole headshot but is lost by it, so the next one finds the head
        // bare.
        if (bHelmetOn)
        {
            SPointMsg Sparks;
            Sparks.m_vPoint = Unit(dir);
            s.m_fnSendOwn(*this, e_WalkerMsgHelmetSparks, &Sparks);
            // The helmet flies the way the shot went, with some lift. DetachPart scales this
            // impulse by another random 0.3 to 1, so the speeds here are upper bounds.
            const SVector3 h = HorizontalUnit(dir);
            const float f = RandomIn(300.0f, 600.0f);
            SBytePointMsg Off;
            Off.m_nIndex = e_WalkerPartHelmet;
            Off.m_vVector = {h.x * f, RandomIn(100.0f, 300.0f), h.z * f};
            s.m_fnSendOwn(*this, e_WalkerMsgDetachPart, &Off);
            D = 0.0f;
            bArmourTook = true;
        }
    }
    else if (m_bJacket && pAttacker != nullptr && pAttacker->GetCategory() == e_CategoryPlayer &&
             !(pWeapon != nullptr && pWeapon->m_bPiercingAmmo))
    {
        // Reached only for body hits by a player with a weapon that does not pierce; hits from
        // others pass the jacket. The jacket is not used up here and stops the next such hit as
        // well.
        SPointMsg Sparks;
        Sparks.m_vPoint = Unit(dir);
        s.m_fnSendOwn(*this, e_WalkerMsgJacketSparks, &Sparks);
        bArmourTook = true;
        if (pWeapon != nullptr && pWeapon->m_nType == e_ItemType_Chainsaw)
        {
            // A weapon with a negative damage value would divide by zero or
            // heal: it deals nothing.
            const float M = m_Tuning.m_fHealth, V = pWeapon->m_fDamage;
            D = M + 2.0f * V > 0.0f ? D * M / (M + 2.0f * V) : 0.0f;
        }
        else
            D = 0.0f;
    }
    // Type 9 takes no notice of armour or the headshot scale. The sparks and the lost helmet
    // stand, and so does bArmourTook, but the damage is the full amount again.
    if (T == 9)
        D = D0;
    // Fire does not depend on D, so a hit the armour has stopped can still set the walker alight.
    // The instigator is remembered before the fire is started.
    if (p_rHit.m_bFlag2 != 0 && pAttacker != nullptr)
    {
        RememberInstigator(p_rHit.m_nAttackerId);
        Ignite(p_rHit.m_nAttackerId, 0);
    }
    // Scaled after the type 9 reset, so this applies to every hit that reaches the health.
    D = ScaleIncomingDamage(D);
    m_fHealth -= D;
    const bool bKilled = m_fHealth <= 0.0f;
    if (bArrow)
    {
        // Slot 0 counts incendiary arrows and slot 1 the others, the same order the save record
        // uses. An arrow sticks only where no armour took the hit, and the count stops at
        // kWalkerMaxStuckArrows.
        const int32_t nKind = pAmmo->m_bIncendiary ? 0 : 1;
        if (!bArmourTook && pWeapon != nullptr)
            m_anStuckArrows[nKind] = std::min(m_anStuckArrows[nKind] + 1, kWalkerMaxStuckArrows);
        else if (bArmourTook)
        {
            const SVector3 u = Unit(dir);
            // Item hands out a const descriptor while RegisterUse needs one it may change, hence
            // the cast. The answer decides whether the arrow breaks on the armour or drops off it.
            if (const_cast<SObjectDescriptor*>(pAmmo)->RegisterUse(p_rHit.m_nAttackerId))
            {
                SSegmentMsg Break;
                const SVector3& P = p_rHit.m_vVector2;
                // The break is placed 30 units beyond the reported hit point, along the arrow's
                // flight.
                Break.m_afPoint[0] = P.x + 30.0f * u.x;
                Break.m_afPoint[1] = P.y + 30.0f * u.y;
                Break.m_afPoint[2] = P.z + 30.0f * u.z;
                Break.m_afDirection[0] = u.x;
                Break.m_afDirection[1] = u.y;
                Break.m_afDirection[2] = u.z;
                s.m_fnSendTo(*this, nullptr, e_WalkerMsgArrowBreaks, &Break);
            }
            else
            {
                // A visual only: the deflected arrow falls and is gone.
                SSegmentIdMsg Falls;
                // The arrow starts near mid-height, 75 units back along its flight, and drifts
                // back the way it came at 50 to 120 units per second.
                const float fUp = GetHeight() * 0.5f + RandomIn(-40.0f, 40.0f);
                Falls.m_afPoint[0] = m_vPosition.x - 75.0f * u.x;
                Falls.m_afPoint[1] = m_vPosition.y + fUp - 75.0f * u.y;
                Falls.m_afPoint[2] = m_vPosition.z - 75.0f * u.z;
                const float v = RandomIn(50.0f, 120.0f);
                Falls.m_afVelocity[0] = -u.x * v;
                Falls.m_afVelocity[1] = -u.y * v;
                Falls.m_afVelocity[2] = -u.z * v;
                Falls.m_nId = int16_t(p_rHit.m_nItem);
                s.m_fnSendOwn(*this, e_WalkerMsgArrowFalls, &Falls);
            }
        }
    }
    bool bDelayedDeath = false;
    // Headshots stay out of this choice: the helmet was dealt with above and the head is dealt
    // with after Die. A hit reduced to nothing takes no parts either.
    if (!H && D > 0.0f)
    {
        SWalkerDismemberInput In;
        In.m_nDamageType = T;
        In.m_bKilled = bKilled;
        for (int32_t i = 0; i < 5; ++i)
            In.m_abAttached[i] = IsPartAttached(i);
        In.m_bHelmet = m_bHelmet && IsPartAttached(e_WalkerPartHelmet);
        In.m_bJacket = m_bJacket;
        In.m_bArmourIgnoring = pWeapon != nullptr && pWeapon->m_bPiercingAmmo;
        In.m_vDirection = dir;
        In.m_vPoint = p_rHit.m_vVector2;
        In.m_vPosition = m_vPosition;
        m_Mover.GetDirection(&In.m_vMoveDirection);
        int32_t anPart[3];
        SVector3 avImpulse[3];
        // The arrays hold three because ChooseWalkerDismemberment never returns more than three
        // parts.
        const int32_t n = ChooseWalkerDismemberment(In, &DrawIndex, anPart, avImpulse, &bDelayedDeath);
        for (int32_t i = 0; i < n; ++i)
        {
            SBytePointMsg Off;
            Off.m_nIndex = uint8_t(anPart[i]);
            Off.m_vVector = avImpulse[i];
            s.m_fnSendOwn(*this, e_WalkerMsgDetachPart, &Off);
        }
    }
    if (D > 0.0f)
    {
        // Pain overrides e_WalkerMsgNeverRun: any hit that does damage lets the walker run again.
        m_bNeverRun = false;
        SHitMessage Blood;
        // A head wound bleeds at 0.9 of the height, straight up and at double scale; a body wound
        // at 0.65, along the shot. The random 20 units either way keep repeated hits from bleeding
        // at the same spot.
        Blood.m_vPoint = {m_vPosition.x + RandomIn(-20.0f, 20.0f),
                          m_vPosition.y + GetHeight() * (H ? 0.9f : 0.65f) + RandomIn(-20.0f, 20.0f),
                          m_vPosition.z + RandomIn(-20.0f, 20.0f)};
        Blood.m_vDirection = H ? SVector3{0, 1, 0} : Unit(dir);
        Blood.m_fScale = H ? 2.0f : 1.0f;
        s.m_fnSendOwn(*this, e_WalkerMsgBloodSpray, &Blood);
    }
    if (bKilled && H)
    {
        m_bHeadshotKill = true;
        // The body gets 0.4 of the push after a headshot kill: an impulse of 1000 becomes 400. It
        // is copied into m_vDeathImpulse below, so the cut must come first.
        dir = Scaled(dir, 0.4f);
    }
    const float fNow = CharacterNow();
    // At most one cry in 0.8 s, so rapid fire does not pile up sounds. A negative time means none
    // has played yet. The same limit holds for the tall walker's death cry, which is lost if it
    // was hurt just before.
    if (m_fLastHurtSoundTime < 0.0f || fNow - m_fLastHurtSoundTime >= 0.8f)
    {
        m_fLastHurtSoundTime = fNow;
        // The usual sounds are 42 to 51. The tall walker uses 618 to 620 when killed and 626 to
        // 630 when hurt.
        int32_t nSound = 42 + DrawIndex(10);
        if (bTall)
            nSound = bKilled ? 618 + DrawIndex(3) : 626 + DrawIndex(5);
        s.m_fnSound(*this, nSound);
    }
    if (pAttacker != nullptr && pAttacker != this)
    {
        // An attacker of kind 19 draws no aggro on itself, but its hit still alerts the others. An
        // arrow alerts with 150 where other hits use 400.
        if (pAttacker->GetKind() != 19)
            AddHitAggro(p_rHit.m_nAttackerId);
        AlertNearbyNpcs(p_rHit.m_nAttackerId, bArrow ? 150.0f : 400.0f);
    }
    if (bDelayedDeath)
    {
        // Stands a moment while its arms and chest fly off, then falls.
        m_fHealth = 0.01f;
        // The health was just put back above zero, so the walker is not yet at zero while this
        // timer runs. The killer is kept as an id rather than a pointer, since the character may
        // be gone by then. Die and the code after it are skipped for this hit.
        m_fDelayedDeathTimer = 0.2f;
        m_nDelayedKiller = p_rHit.m_nAttackerId;
        return;
    }
    if (bKilled)
    {
        // Both are set ahead of Die, so they already hold this hit's values while it runs.
        m_bSpecialKill = IsSpecialKillHit(T, H);
        m_vDeathImpulse = dir;
        Die(pAttacker, 0);
        if (H && !bArrow)
        {
            // A headshot kill costs the head in one of two ways: cut off as a flying piece, or
            // burst where it stands. An arrow does neither.
            if ((pWeapon != nullptr && pWeapon->m_bCutsHeads) || T == 3)
            {
                // A random heading with twice as much rise as sideways motion. At a speed of 600
                // that makes about 537 up and 268 across.
                const float a = RandomIn(0.0f, 6.2831855f);
                const SVector3 u = Unit({std::cos(a), 2.0f, std::sin(a)});
                SBytePointMsg Off;
                Off.m_nIndex = e_WalkerPartHead;
                Off.m_vVector = Scaled(u, RandomIn(500.0f, 700.0f));
                s.m_fnSendOwn(*this, e_WalkerMsgDetachPart, &Off);
            }
            else
            {
                SNetMsgByte Burst;
                s.m_fnSendOwn(*this, e_WalkerMsgHeadshotNoCut, &Burst);
            }
        }
        return;
    }
    // Survivors get one reaction, and so does a walker whose armour took all the damage: a blocked
    // shot still staggers it.
    if (T == 12 || T == 13)
        Stun();
    else if (T == 30)
        StartShock();
    else
        Stagger(dir, T, p_rHit.m_nId2);
}

// ---- Animation keys ----

void CZombieSimple::OnAnimCustomKey(float p_fTime, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nType == 2 && p_pData != nullptr && p_nSize >= 12)
    {
        int32_t anKey[3];
        // Copied out rather than read in place, since the key data need not be aligned for 32-bit
        // numbers.
        std::memcpy(anKey, p_pData, sizeof(anKey));
        // The shake belongs to a finishing move with its flag set, and plays on every machine
        // because it comes before the host test. The strength is in hundredths, so 50 gives 0.55.
        // Other keys of type 2 go on to the framework below.
        if (anKey[0] == 7 && m_nState == e_WalkerFinishVictim && m_bFinishFlag)
        {
            const SLevelObjectServices& r = GetLevelObjectServices();
            if (r.m_fnCameraShake && std::isfinite(float(anKey[1])))
                r.m_fnCameraShake(0, float(anKey[1]) * 0.01f * 1.1f, float(anKey[2]) * 1.6f);
            return;
        }
    }
    if (p_nType != 8)
        return CGenericNpc::OnAnimCustomKey(p_fTime, p_nType, p_pData, p_nSize);
    // The key is eight one-byte switches, so a shorter one is ignored. Only the host acts on them,
    // or each machine would send the same messages.
    if (p_pData == nullptr || p_nSize < 8 || !IsHostHere())
        return;
    SZombieSimpleServices& s = GetZombieSimpleServices();
    // The switches are numbered from 1: On(1) reads byte 0 and On(8) reads byte 7, the last one
    // the size check covers.
    const auto On = [p_pData](int32_t n) { return p_pData[n - 1] != 0; };
    bool bSent = false;
    // bSent notes that something came off. It marks the walker as bled and adds the blood spray at
    // the end even when switch 6 is off.
    const auto Off = [&](int32_t p_nPart, const SVector3& v)
    {
        SBytePointMsg m;
        m.m_nIndex = uint8_t(p_nPart);
        m.m_vVector = v;
        s.m_fnSendOwn(*this, e_WalkerMsgDetachPart, &m);
        bSent = true;
    };
    if (On(1))
    {
        SNetMsgByte Burst;
        s.m_fnSendOwn(*this, e_WalkerMsgHeadshotNoCut, &Burst);
        bSent = true;
    }
    if (On(2))
    {
        Off(e_WalkerPartHead, {RandomIn(-150, 150), RandomIn(50, 200), RandomIn(-150, 150)});
        m_bHeadshotKill = true;
    }
    if (On(3))
        Off(e_WalkerPartLeftArm, {RandomIn(-150, 150), RandomIn(-100, 200), RandomIn(-150, 150)});
    if (On(4))
        Off(e_WalkerPartRightArm, {RandomIn(-150, 150), RandomIn(-100, 200), RandomIn(-150, 150)});
    if (On(5))
        Off(e_WalkerPartChest, {RandomIn(-150, 150), RandomIn(0, 200), RandomIn(-150, 150)});
    if (bSent)
        m_bBloodSent = true;
    // Runs the victim state's timer down to zero, but only in that state, since other states use
    // the same timer.
    if (On(7) && m_nState == e_WalkerFinishVictim)
        m_fStateTimer = 0.0f;
    if (On(8))
        SpawnImpactParticles({m_vPosition.x, m_vPosition.y + GetHeight() * 0.65f, m_vPosition.z}, 1.5f);
    if (On(6) || bSent)
    {
        SHitMessage Blood;
        Blood.m_vPoint = {m_vPosition.x, m_vPosition.y + GetHeight() * 0.9f, m_vPosition.z};
        Blood.m_fScale = 2.0f;
        s.m_fnSendOwn(*this, e_WalkerMsgBloodSpray, &Blood);
    }
}

// ---- Body parts ----

void CZombieSimple::HidePartMesh(int32_t p_nPart)
{
    // Bits are only ever added here, so hiding a part twice changes nothing. ReattachParts clears
    // them all.
    if (p_nPart >= 0 && p_nPart < 5)
        m_nHiddenMaterials |= 1u << kWalkerPartMaterial[p_nPart];
}

// Makes the walker whole again and wipes what the last life left: hidden meshes, stuck arrows, the
// headshot and blood flags and a pending delayed death. Values that must survive, such as those
// from a save, have to be set after this call.
void CZombieSimple::ReattachParts()
{
    for (int32_t i = 0; i < 5; ++i)
    {
        SWalkerBodyPart& p = m_aParts[i];
        // The body and its shape stay for the next time; its physics goes off.
        SarvelEngine::CPhysicsMeshData* pBody = GetPartBody(i);
        // The engine and shape are taken out before the record is reset below, which would
        // otherwise drop them. They go back in only when there is a body for them to belong to.
        const SarvelEngine::CPhysicsEngine* pEngine = p.m_pBodyEngine;
        std::shared_ptr<SarvelEngine::SMeshPhysicsDesc> pShape = std::move(p.m_pShape);
        SwitchPartBody(pBody, false);
        p = SWalkerBodyPart();
        p.m_pBody = pBody;
        p.m_pBodyEngine = pBody != nullptr ? pEngine : nullptr;
        p.m_pShape = pBody != nullptr ? std::move(pShape) : nullptr;
        p.m_bHasMesh = PartHasMesh(m_nVariant, m_cAppearanceSet, i);
        p.m_nMaterial = kWalkerPartMaterial[i];
        m_abPartDetached[i] = false;
    }
    m_nHiddenMaterials = 0;
    m_bHeadshotKill = m_bBloodSent = false;
    m_fDelayedDeathTimer = 0.0f;
    m_nDelayedKiller = -1;
    for (int32_t& n : m_anStuckArrows)
        n = 0;
}

void CZombieSimple::DetachPart(int32_t p_nPart, const SVector3& p_rImpulse)
{
    if (p_nPart < 0 || p_nPart >= 5)
        return;
    SWalkerBodyPart& p = m_aParts[p_nPart];
    // A part comes off once: a repeated message for it, or one for a part this walker has no mesh
    // for, does nothing.
    if (m_abPartDetached[p_nPart] || !p.m_bHasMesh)
        return;
    // The helmet would be left in the air without the chest under it, so it goes first, with the
    // same impulse. The inner call is for another part, so this goes only one level deep.
    if (p_nPart == e_WalkerPartChest && m_bHelmet && IsPartAttached(e_WalkerPartHelmet))
        DetachPart(e_WalkerPartHelmet, p_rImpulse);
    // Where each piece starts, as a share of the walker's height, in part order: left arm, right
    // arm, chest, helmet, head. At a height of 180 the helmet starts 176.4 above the walker's
    // position.
    static const float s_afHeight[5] = {0.7f, 0.7f, 0.65f, 0.98f, 0.92f};
    p.m_vPosition = {m_vPosition.x, m_vPosition.y + GetHeight() * s_afHeight[p_nPart], m_vPosition.z};
    const float f = RandomIn(0.3f, 1.0f);
    p.m_vVelocity = Scaled(p_rImpulse, f);
    // An impulse that is broken or out of range becomes zero, so the piece just drops. The impulse
    // comes from a message and is not checked before this.
    if (!Finite(p.m_vVelocity))
        p.m_vVelocity = {0, 0, 0};
    p.m_vAngular = {0, 0, 0};
    if (p_nPart == e_WalkerPartHelmet || p_nPart == e_WalkerPartHead)
        p.m_vAngular = {RandomIn(-10.0f, 10.0f), RandomIn(-10.0f, 10.0f), RandomIn(-10.0f, 10.0f)};
    p.m_fTime = p.m_fStillTime = 0.0f;
    p.m_bResting = p.m_bSettled = false;
    // The piece leaves the walker turned as the walker's model stands.
    const CSarvelInstanceGame* pModel = m_bModelMade ? GetRenderModel() : nullptr;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            p.m_afRows[3 * r + c] = pModel != nullptr ? pModel->m_aafRotation[r][c] : kMeshFileToWorldRows[r][c];
    // Without a body the piece still flies: UpdateParts then moves it by hand from the position
    // and velocity set above.
    if (SarvelEngine::CPhysicsMeshData* pBody = MakePartBody(p_nPart))
    {
        // Placed where the piece leaves the walker, then flung.
        for (int32_t b = 0; b < pBody->GetBodyCount(); ++b)
        {
            pBody->SetBodyPosition(b, p.m_vPosition);
            pBody->SetBodyRotation(b, p.m_afRows);
        }
        // The body is placed while its physics is still off, then switched on, then given its
        // speeds. Switched on first, it would be live for a moment at the place where it last lay.
        SwitchPartBody(pBody, true);
        for (int32_t b = 0; b < pBody->GetBodyCount(); ++b)
        {
            pBody->SetLinearVelocity(b, p.m_vVelocity);
            pBody->SetAngularVelocity(b, p.m_vAngular);
            pBody->Activate(b);
        }
    }
    // The head and arms go with the chest. They are only hidden and get no piece of their own, so
    // their detached flags stay clear.
    if (p_nPart == e_WalkerPartChest)
    {
        if (m_bDrawnThisFrame)
            SpawnImpactParticles(p.m_vPosition, 1.5f);
        HidePartMesh(e_WalkerPartHead);
        for (int32_t nArm = 0; nArm < 2; ++nArm)
            if (IsPartAttached(nArm))
                HidePartMesh(nArm);
    }
    m_abPartDetached[p_nPart] = p.m_bDetached = true;
    HidePartMesh(p_nPart);
    static const char* const s_aszPart[5] = {"left arm", "right arm", "chest", "helmet", "head"};
    LogPrint("Walker %x: %s comes off%s\n", unsigned(m_nId), s_aszPart[p_nPart],
             GetPartBody(p_nPart) != nullptr ? " as a body" : "");
}

void CZombieSimple::UpdateParts(float p_fTimeStep)
{
    // Written this way round so that a step that is not a number is turned away along with zero
    // and negative ones.
    if (!(p_fTimeStep > 0.0f))
        return;
    SZombieSimpleServices& s = GetZombieSimpleServices();
    for (int32_t i = 0; i < 5; ++i)
    {
        SWalkerBodyPart& p = m_aParts[i];
        if (!p.m_bDetached)
            continue;
        // Keeps counting after the piece has come to rest, as the chest's settling further down
        // depends on it.
        p.m_fTime += p_fTimeStep;
        if (SarvelEngine::CPhysicsMeshData* pBody = GetPartBody(i); pBody != nullptr && !p.m_bSettled)
        {
            // The body's place and turn are read back; the fastest of its
            // pieces decides whether it is still.
            SVector3 vAt = {0, 0, 0};
            float afRows[9];
            pBody->GetBodyPosition(0, vAt);
            pBody->GetBodyRotation(0, afRows);
            // A bad reading from the physics is skipped, and the piece keeps its last good place
            // and turn.
            if (Finite(vAt))
            {
                p.m_vPosition = vAt;
                std::memcpy(p.m_afRows, afRows, sizeof(afRows));
            }
            float fSpeed = 0.0f, fSpin = 0.0f;
            for (int32_t b = 0; b < pBody->GetBodyCount(); ++b)
            {
                SVector3 v = {0, 0, 0}, w = {0, 0, 0};
                pBody->GetLinearVelocity(b, v);
                pBody->GetAngularVelocity(b, w);
                fSpeed = std::max(fSpeed, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
                fSpin = std::max(fSpin, std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z));
            }
            p.m_vVelocity = {0, 0, 0};
            pBody->GetLinearVelocity(0, p.m_vVelocity);
            const bool bStill = pBody->IsAsleep(-1) || (fSpeed < kWalkerPartRestSpeed && fSpin < kWalkerPartRestSpin);
            // Any movement starts the count again, so the piece must be still for
            // kWalkerPartRestTime without a break before it rests.
            p.m_fStillTime = bStill ? p.m_fStillTime + p_fTimeStep : 0.0f;
            if (p.m_fStillTime >= kWalkerPartRestTime && !p.m_bResting)
            {
                p.m_bResting = true;
                LogPrint("Walker %x: piece %d rests at (%.0f, %.0f, %.0f) after %.1f s\n", unsigned(m_nId), int(i),
                         double(p.m_vPosition.x), double(p.m_vPosition.y), double(p.m_vPosition.z), double(p.m_fTime));
            }
            // The chest has its own, looser end: once slow enough and past its delay it settles,
            // even if the rest time above has not been reached.
            if (i == e_WalkerPartChest && fSpeed < kWalkerChestSettleSpeed && p.m_fTime > GetChestSettleDelay())
            {
                // The chest lies still: its physics goes off and blood pools under it.
                SwitchPartBody(pBody, false);
                p.m_bSettled = p.m_bResting = true;
                if (g_pFxDecal != nullptr)
                    g_pFxDecal->Add(p.m_vPosition, {0.0f, -1.0f, 0.0f}, 6.28f * RandomUnit(), 65552 + RandomInt(4),
                                    10.0f, RandomInt(2) == 1, RandomInt(2) == 1, false, 0.0f, 0.0f, 60.0f);
            }
            // Skips the flight by hand below, which is for pieces without a body. A settled chest
            // does not come in here again, and being marked at rest it is not moved below either.
            continue;
        }
        if (!p.m_bResting)
        {
            p.m_vVelocity.y -= kGravity * p_fTimeStep;
            p.m_vPosition = {p.m_vPosition.x + p.m_vVelocity.x * p_fTimeStep,
                             p.m_vPosition.y + p.m_vVelocity.y * p_fTimeStep,
                             p.m_vPosition.z + p.m_vVelocity.z * p_fTimeStep};
            // With no ground service the walker's own height serves as the floor.
            const float fGround = s.m_fnGroundHeight ? s.m_fnGroundHeight(p.m_vPosition) : m_vPosition.y;
            if (p.m_vPosition.y <= fGround)
            {
                // Lands: bounces a little and slides to a stop.
                p.m_vPosition.y = fGround;
                // A fifth of the falling speed comes back as a bounce and half the sliding speed
                // is kept. Landing at 300 gives a bounce of 60; landing at 150 gives 30, which is
                // under 40 and becomes zero. Once the slide is under 30 as well, the piece rests.
                p.m_vVelocity = {p.m_vVelocity.x * 0.5f, std::max(-p.m_vVelocity.y * 0.2f, 0.0f),
                                 p.m_vVelocity.z * 0.5f};
                if (p.m_vVelocity.y < 40.0f)
                    p.m_vVelocity.y = 0.0f;
                const float fSpeed = std::sqrt(p.m_vVelocity.x * p.m_vVelocity.x + p.m_vVelocity.z * p.m_vVelocity.z);
                if (fSpeed < 30.0f && p.m_vVelocity.y == 0.0f)
                {
                    p.m_bResting = true;
                    p.m_vVelocity = {0, 0, 0};
                }
            }
        }
        // A chest without a body settles here, by time alone once it rests.
        if (i == e_WalkerPartChest && !p.m_bSettled && p.m_bResting && p.m_fTime > GetChestSettleDelay())
            p.m_bSettled = true;
    }
}

void CZombieSimple::OnKilled()
{
    // The framework's part runs for every death; the pool of blood below is only for a walker
    // whose chest is off and that did not die by a headshot.
    CGenericNpc::OnKilled();
    if (IsPartAttached(e_WalkerPartChest) || m_bHeadshotKill || g_pFxDecal == nullptr)
        return;
    SVector3 vSpine = {m_vPosition.x, m_vPosition.y + GetHeight() * 0.65f, m_vPosition.z};
    // The spine's place is used only when the model was drawn this frame; otherwise the estimate
    // of 0.65 of the height stands. The bone's position is the fourth column of its matrix.
    if (m_bModelMade && m_nSpineBone >= 0 && m_bDrawnThisFrame)
    {
        const SMatrix34 m = GetBoneMatrix(m_nSpineBone);
        const SVector3 v = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
        if (Finite(v))
            vSpine = v;
    }
    g_pFxDecal->Add(vSpine, {0.0f, -1.0f, 0.0f}, 6.28f * RandomUnit(), 65552 + RandomInt(4), 10.0f, RandomInt(2) == 1,
                    RandomInt(2) == 1, false, 0.0f, 0.0f, 60.0f);
}

void CZombieSimple::UpdateArmourItems(float p_fTimeStep)
{
    if (!IsHostHere())
        return;
    SZombieSimpleServices& s = GetZombieSimpleServices();
    SWalkerBodyPart& rHelmet = m_aParts[e_WalkerPartHelmet];
    // Happens once per helmet. The flag is set even when no item is dropped, as outside story
    // levels or when the helmet lies 500 or more above or below the walker.
    if (rHelmet.m_bDetached && rHelmet.m_bResting && !m_bHelmetIsItem)
    {
        m_bHelmetIsItem = true;
        LogPrint("Walker %x: the helmet lies at rest\n", unsigned(m_nId));
        const bool bStory = s.m_fnIsStoryLevel && s.m_fnIsStoryLevel();
        const int32_t nItem = ItemIndex("ARMOR_PART_SOLDIER_HELMET");
        if (bStory && nItem >= 0 && std::fabs(rHelmet.m_vPosition.y - m_vPosition.y) < 500.0f)
            s.m_fnDropItem(*this, nItem, 1, rHelmet.m_vPosition);
    }
    m_fArmourCheckTimer -= p_fTimeStep;
    if (m_fArmourCheckTimer > 0.0f)
        return;
    // The world items are looked up about every 0.15 s, not every frame. The resting helmet above
    // is tested on each call.
    m_fArmourCheckTimer = 0.15f;
    // Without the service no item exists, so linked ones count as taken.
    const auto Exists = [&s](int32_t n) { return s.m_fnWorldItemExists && s.m_fnWorldItemExists(n); };
    // The linked jacket is gone from the world, so it was taken: the link is cleared first, so
    // that the message goes out only once.
    if (m_nJacketItem >= 0 && !Exists(m_nJacketItem))
    {
        m_nJacketItem = -1;
        SNetMsgBytePair Off;
        Off.m_nA = m_bHelmet ? 1 : 0;
        s.m_fnSendOwn(*this, e_WalkerMsgJacketOff, &Off);
    }
    if (m_nHelmetItem >= 0)
    {
        // A helmet already turned into an item while the part counts as attached: the linked item
        // is hidden and left 0.1 s to live, then the link is dropped.
        if (m_bHelmetIsItem && IsPartAttached(e_WalkerPartHelmet))
        {
            SWorldItemStateMsg Release;
            Release.m_nNetworkId = m_nHelmetItem;
            Release.m_bVisible = 0;
            Release.m_fLifetime = 0.1f;
            s.m_fnSendTo(*this, nullptr, e_WalkerMsgReleaseItem, &Release);
            m_nHelmetItem = -1;
        }
        else if (!Exists(m_nHelmetItem))
        {
            if (m_bHelmetIsItem)
            {
                // Taken as an item: the piece on the ground goes.
                m_abPartDetached[e_WalkerPartHelmet] = m_aParts[e_WalkerPartHelmet].m_bDetached = false;
                SwitchPartBody(GetPartBody(e_WalkerPartHelmet), false);
            }
            m_nHelmetItem = -1;
            SNetMsgBytePair Off;
            Off.m_nB = m_bJacket ? 1 : 0;
            s.m_fnSendOwn(*this, e_WalkerMsgHelmetOff, &Off);
        }
    }
}

// ---- Level saves ----

int32_t CZombieSimple::GetSaveSize() { return int32_t(kWalkerSaveSize) + GetRagdollSaveSize(); }

void CZombieSimple::FillSaveRecord(SWalkerSaveRecord* p_pOut)
{
    SWalkerSaveRecord& r = *p_pOut;
    // Starts from a fresh record, so that nothing from an earlier use of the buffer gets into the
    // save.
    r = SWalkerSaveRecord();
    const bool bOut = IsOutOfWorld();
    r.m_fHealth = (bOut || (IsDead() && m_nState != -1)) ? -1.0f : m_fHealth;
    // The health field also tells the walker's state: -1 out of the world, 0 for a body lying
    // there, otherwise the health it has. This line overrides the -1 set above for a dead walker
    // still in the world.
    if (IsDead() && !bOut)
        r.m_fHealth = 0.0f;
    r.m_vPosition = m_vPosition;
    m_Mover.GetDirection(&r.m_vDirection);
    CCharacterMessage* pTarget = GetTarget();
    // Only the low 24 bits of the id are kept, and ApplySaveRecord looks the target up again by
    // that index. -1 means no target.
    r.m_nTarget = pTarget != nullptr ? int32_t(pTarget->m_nId & 0xFFFFFF) : -1;
    r.m_bRunning = m_nState == e_NpcStateChase ? 1 : 0;
    r.m_bSeeFirst = m_bSeeFirst ? 1 : 0;
    r.m_bHeadshotKill = m_bHeadshotKill ? 1 : 0;
    r.m_nCell = bOut ? -1 : 0;
    r.m_nSpawner = m_pSpawner != nullptr ? int32_t(m_pSpawner->m_nId) : -1;
    r.m_nDeathStyle = std::clamp(m_nDeathStyle, 0, 255);
    r.m_nFireArrows = m_anStuckArrows[0];
    r.m_nPlainArrows = m_anStuckArrows[1];
    r.m_nNormalArrows = m_anStuckArrows[2];
    r.m_nFeatherArrows = m_anStuckArrows[3];
    r.m_nHelmetItem = std::max(m_nHelmetItem, -1);
    r.m_nJacketItem = std::max(m_nJacketItem, -1);
    r.m_bJacket = m_bJacket ? 1 : 0;
    // A helmet that has been shot off is saved as not worn, even while m_bHelmet is still set.
    r.m_bHelmet = m_bHelmet && IsPartAttached(e_WalkerPartHelmet) ? 1 : 0;
    r.m_bBloodSent = m_bBloodSent ? 1 : 0;
    r.m_bHelmetIsItem = m_bHelmetIsItem ? 1 : 0;
}

int32_t CZombieSimple::SaveWalkerAndCorpse(uint8_t* p_pBuffer, uint32_t p_nCapacity, uint32_t p_nCorpseAt)
{
    // All sizes are checked before anything is written, so a return of 0 leaves the buffer
    // untouched. This test must also come before the subtraction below, which would wrap round if
    // the corpse began past the end. With 500 bytes and the corpse at 300, a corpse of 250 does
    // not fit in the 200 left.
    if (p_pBuffer == nullptr || p_nCapacity < p_nCorpseAt || p_nCorpseAt < kWalkerSaveSize)
        return 0;
    SWalkerSaveRecord r;
    FillSaveRecord(&r);
    const uint32_t nCorpse = WalkerRecordHasCorpse(r) ? uint32_t(GetRagdollSaveSize()) : 0u;
    if (p_nCapacity - p_nCorpseAt < nCorpse)
        return 0;
    WriteWalkerSaveRecord(r, p_pBuffer);
    if (nCorpse > 0)
        SaveRagdoll(p_pBuffer + p_nCorpseAt);
    return int32_t(p_nCorpseAt + nCorpse);
}

uint32_t CZombieSimple::GetSavedRecordSize(const uint8_t* p_pBuffer, uint32_t p_nSize, uint32_t p_nCorpseAt) const
{
    // Works from the saved bytes alone, so the length can be told even for a record that was
    // refused. The result never exceeds the bytes given.
    const uint32_t nCorpse = WalkerBytesHaveCorpse(p_pBuffer, p_nSize) ? uint32_t(GetRagdollSaveSize()) : 0u;
    return std::min(p_nSize, p_nCorpseAt + nCorpse);
}

bool CZombieSimple::RestoreWalkerAndCorpse(const uint8_t* p_pBuffer, uint32_t p_nSize, uint32_t p_nCorpseAt)
{
    SWalkerSaveRecord r;
    const char* szReason = nullptr;
    // Past this test p_nSize is at least p_nCorpseAt, so the subtraction further down can't wrap
    // round.
    if (p_nSize < p_nCorpseAt || !ReadWalkerSaveRecord(p_pBuffer, p_nSize, &r, &szReason))
    {
        LogPrint("Walker %x: saved record refused (%s)\n", unsigned(m_nId),
                 szReason != nullptr ? szReason : "short record");
        return false;
    }
    // The corpse record is read whole before anything changes.
    std::vector<SRagdollRecord> aCorpse;
    // Without a ragdoll of its own the walker ignores a saved corpse and restores the rest.
    const bool bCorpse = WalkerRecordHasCorpse(r) && HasRagdoll();
    if (bCorpse)
    {
        const uint32_t nCorpse = uint32_t(GetRagdollSaveSize());
        const char* szCorpse = "";
        if (p_nSize - p_nCorpseAt < nCorpse ||
            !ReadRagdollRecords(p_pBuffer + p_nCorpseAt, nCorpse, m_Ragdoll.GetPieceCount(), aCorpse, &szCorpse))
        {
            LogPrint("Walker %x: saved record refused (corpse: %s)\n", unsigned(m_nId),
                     p_nSize - p_nCorpseAt < nCorpse ? "short record" : szCorpse);
            return false;
        }
    }
    // Comes before the corpse because Die is called in here; the saved pose then replaces whatever
    // that death started.
    ApplySaveRecord(r);
    if (bCorpse && IsDead())
    {
        // A body saved at rest keeps its pose; one still falling falls on.
        bool bAtRest = true;
        // One piece with any speed at all makes the whole body count as falling. The test is for
        // exact zeros.
        for (const SRagdollRecord& c : aCorpse)
            bAtRest = bAtRest && c.m_vLinear.x == 0.0f && c.m_vLinear.y == 0.0f && c.m_vLinear.z == 0.0f &&
                      c.m_vAngular.x == 0.0f && c.m_vAngular.y == 0.0f && c.m_vAngular.z == 0.0f;
        m_Ragdoll.Restore(aCorpse, bAtRest);
        // A body at rest was done with before the save: no second loot.
        m_bKilledHandled = m_bKilledHandled || bAtRest;
        LogPrint("Walker %x: corpse of %d pieces restored %s\n", unsigned(m_nId), m_Ragdoll.GetPieceCount(),
                 bAtRest ? "at rest" : "falling");
    }
    return true;
}

int32_t CZombieSimple::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    return SaveWalkerAndCorpse(p_pBuffer, p_nCapacity, kWalkerSaveSize);
}

int32_t CZombieSimple::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < kWalkerSaveSize)
    {
        LogPrint("Walker %x: saved record refused (short record)\n", unsigned(m_nId));
        return 0;
    }
    // The outcome is not passed on: a refused record still returns its length, so the result says
    // how far to read and not whether the walker was restored. Only a record too short for the
    // walker's part gives 0.
    RestoreWalkerAndCorpse(p_pBuffer, p_nSize, kWalkerSaveSize);
    return int32_t(GetSavedRecordSize(p_pBuffer, p_nSize, kWalkerSaveSize));
}

void CZombieSimple::ApplySaveRecord(const SWalkerSaveRecord& r)
{
    SetPosition(r.m_vPosition, false);
    // The direction is brought back to length 1 on the ground. One too short to mean anything
    // leaves the walker facing as it was.
    const float l = std::sqrt(r.m_vDirection.x * r.m_vDirection.x + r.m_vDirection.z * r.m_vDirection.z);
    if (l > 1e-4f)
        SetMoveDirection({r.m_vDirection.x / l, 0, r.m_vDirection.z / l});
    // A walker saved out of the world goes back to the pool, and nothing else from the record is
    // used.
    if (r.m_nCell < 0)
    {
        if (!IsOutOfWorld())
            ParkInPool();
        return;
    }
    // Brought into the world before the saved values are set, so that they replace whatever
    // appearing gives it.
    if (IsOutOfWorld())
        AppearAt(r.m_vPosition, 0, r.m_nSpawner);
    m_fHealth = std::max(r.m_fHealth, 0.0f);
    m_bSeeFirst = r.m_bSeeFirst != 0;
    // A target that can't be found leaves the walker without this step, in the state it already
    // had. The running flag is the only part of the state that is saved, so any other state comes
    // back as shambling.
    if (CCharacterMessage* pTarget = FindCharacterByInstanceIndex(r.m_nTarget))
    {
        SetTarget(pTarget);
        if (r.m_bRunning != 0)
            SetState(e_NpcStateChase);
        else
            StartShambling();
    }
    // Must come before the lines below: it zeroes the arrows and the headshot and blood flags that
    // they fill in. SetArmour follows once the parts are whole again.
    ReattachParts();
    m_anStuckArrows[0] = r.m_nFireArrows;
    m_anStuckArrows[1] = r.m_nPlainArrows;
    m_anStuckArrows[2] = r.m_nNormalArrows;
    m_anStuckArrows[3] = r.m_nFeatherArrows;
    m_nHelmetItem = r.m_nHelmetItem;
    m_nJacketItem = r.m_nJacketItem;
    m_bHelmetIsItem = r.m_bHelmetIsItem != 0;
    m_bHeadshotKill = r.m_bHeadshotKill != 0;
    m_bBloodSent = r.m_bBloodSent != 0;
    SetArmour(r.m_bHelmet != 0, r.m_bJacket != 0);
    // Either flag stands for a head that is gone, so it and a helmet still worn are hidden again.
    if (m_bHeadshotKill || m_bBloodSent)
    {
        if (m_bHelmet)
            HidePartMesh(e_WalkerPartHelmet);
        HidePartMesh(e_WalkerPartHead);
    }
    if (r.m_fHealth <= 0.0f)
    {
        // Set before Die so that the death runs with the saved style. There is no killer to name
        // after a load.
        m_nDeathStyle = r.m_nDeathStyle;
        m_fHealth = 0.0f;
        Die(nullptr, 0);
        // Forgets the animation Die may have started, so that the pose below, one of 3005 to 3008,
        // replaces it.
        m_nCurrentAnim = -1;
        PlayAnimation(3005 + DrawIndex(4), false);
    }
    // FillSaveRecord stores no voice timers, so each walker draws its own again and a loaded group
    // does not moan in step.
    m_fMoanTimer = RandomIn(1.0f, 7.0f);
    m_fGroanTimer = RandomIn(0.5f, 2.0f);
}
