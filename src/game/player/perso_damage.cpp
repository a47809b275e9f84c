// The player's damage intake: what a hit payload does to health, which
// reaction it starts, what the death statistics count, and the after-damage
// state (4) with its reaction timer.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/instance_payloads.h"
#include "game/player/perso_debug_options.h"
#include "game/player/perso_mover.h"
#include "game/player/perso_trace.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"

namespace
{
// Each pointer in here may be null and is tested before it is called. GetPersoLifeHooks hands out
// a reference, so callers install hooks in place, and ResetPersoLifeHooks puts back the defaults.
SPersoLifeHooks g_LifeHooks;

// Both ends are included: 0 and 1 can come out.
float Unit() { return float(std::rand()) / float(RAND_MAX); }

// A reaction lasts this long when the body has no animation to time it.
constexpr float kDamageReactionStandIn = 0.5f;
// Without a mover the reaction pushes the body back along the hit at this
// speed, fading out over the reaction.
constexpr float kReactionPushSpeed = 180.0f;

struct SDamageRow
{
    // A strength of zero means no rumble, since TakeDamage asks for one only above zero; types 9,
    // 24 and 25 rely on this.
    float m_fStrength, m_fHold, m_fFade;
};

SDamageRow PadRequestFor(int32_t t)
{
    switch (t)
    {
    case 9: return {0.0f, 0.1f, 0.1f};
    case 15: return {0.4f, 0.1f, 0.0f};
    case 17: case 22: case 23: case 26: case 31: return {0.7f, 0.1f, 0.1f};
    case 20: return {0.8f, 0.1f, 0.1f};
    case 24: case 25: return {0.0f, 0.1f, 0.0f};
    case 27: case 32: case 33: case 34: case 35: return {1.0f, 0.1f, 0.1f};
    case 30: return {1.0f, 0.2f, 0.2f};
    case 37: return {0.6f, 0.1f, 0.1f};
    default: return {0.4f, 0.1f, 0.0f};
    }
}

bool IsFiniteVector(const SVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
} // namespace

namespace
{
bool g_bHitTakenTrace = false;
} // namespace

void SetPersoHitTakenTrace(bool p_bOn) { g_bHitTakenTrace = p_bOn; }
bool IsPersoHitTakenTrace() { return g_bHitTakenTrace; }

SPersoLifeHooks& GetPersoLifeHooks() { return g_LifeHooks; }
void ResetPersoLifeHooks() { g_LifeHooks = SPersoLifeHooks(); }

// The game time of the last hit any character took (the NPCs read it).
float g_fLastCharacterHitTime = -1000.0f;

// The class code packs the category in its low five bits and the kind in the next six. For example
// 0x143 is category 3, kind 10, and with variant 2 it yields statistic 5. Anything without a row
// falls back to 1.
int32_t GetDeathStatForAttacker(uint32_t p_nClassCode, int32_t p_nVariant)
{
    const uint32_t nCategory = p_nClassCode & 0x1Fu;
    const uint32_t nKind = (p_nClassCode >> 5) & 0x3Fu;
    if (nCategory == 1)
        return 2;
    if (nCategory != 3)
        return 1;
    switch (nKind)
    {
    // The variant picks one of four neighbouring statistics, 3 to 6. The range test also catches
    // the -1 that CountDeathStats passes for an attacker that is not a CZombieSimple.
    case 10: return p_nVariant >= 0 && p_nVariant <= 3 ? 3 + p_nVariant : 1;
    case 11: return 12;
    case 12: return 14;
    case 14: return 9;
    case 15: return 7;
    case 17: return 8;
    case 18: return 13;
    case 21: return 10;
    case 23: return 11;
    case 25: return 15;
    case 26: return 16;
    case 27: return 17;
    case 28: return 18;
    case 29: return 19;
    default: return 1;
    }
}

// A hit is consumed here even when it is not taken. Other messages go to OnPlayerMessage first and
// reach the base class only if that declines them.
void CPersonnage::OnInstanceMessage(uint16_t p_nMessage, const void* p_pPayload, int32_t p_nSize)
{
    if (p_nMessage == e_InstMsgHit)
    {
        SNetMsgDamage Hit;
        // Damage is decided by the machine that owns the player; a dead or
        // downed player takes none.
        if (!ReadInstancePayload(Hit, p_pPayload, p_nSize))
            return;
        const bool bTaken = IsLocallyOwned() && !IsDead();
        const float fBefore = m_fHealth;
        if (bTaken)
            TakeDamage(Hit);
        if (g_bHitTakenTrace)
            LogPrint("Player trace: player %d hit by %x, type %d, damage %.1f, %s, health %.1f to %.1f\n",
                     int(m_nPlayerIndex), unsigned(Hit.m_nAttackerId), int(Hit.m_nDamageType), double(Hit.m_fDamage),
                     bTaken ? "taken here" : IsLocallyOwned() ? "on a dead player" : "left to its own machine",
                     double(fBefore), double(m_fHealth));
        return;
    }
    if (OnPlayerMessage(p_nMessage, p_pPayload, p_nSize))
        return;
    CCharacterMessage::OnInstanceMessage(p_nMessage, p_pPayload, p_nSize);
}

void CPersonnage::Rumble(float p_fStrength, float p_fHold, float p_fFade)
{
    // A zero delta time means the game is not advancing, so nothing is started then. Only pads 0
    // to 3 are accepted, and not while the player uses keyboard and mouse.
    if (m_nState == e_PersoDead || m_fDeltaTime == 0.0f || m_nPadIndex < 0 || m_nPadIndex > 3 || UsesKeyboardMouse())
        return;
    // A negative fade stands for "as long as the hold".
    if (p_fFade < 0.0f)
        p_fFade = p_fHold;
    if (g_LifeHooks.m_pfnRumble != nullptr)
        g_LifeHooks.m_pfnRumble(m_nPadIndex, p_fStrength, p_fHold, p_fFade);
}

float CPersonnage::GetArmourReduction()
{
    const float f =
        g_LifeHooks.m_pfnArmourReduction != nullptr ? g_LifeHooks.m_pfnArmourReduction(*this) : GetWornArmourReduction();
    // The result is a fraction of the damage. A non-finite one counts as no armour, so it cannot
    // spread into the health arithmetic.
    return std::isfinite(f) ? f : 0.0f;
}

bool CPersonnage::IsHeldReaction() const
{
    // The state has to be tested along with the type, because UpdateDamageReaction ends a reaction
    // without clearing m_nReactionType itself.
    return m_nState == e_PersoAfterDamage && (m_nReactionType == 22 || m_nReactionType == 23);
}

bool CPersonnage::IsFree() const
{
    return !IsHeldReaction() && !(m_nState == e_PersoAfterDamage && m_nReactionType == 26);
}

// Statistic 0 counts every death, then at most one more names the cause. A death with no attacker
// (-1) or by the player's own hand adds no cause, and an id that no longer resolves adds 1.
void CPersonnage::CountDeathStats(const SNetMsgDamage& p_rHit)
{
    auto Count = [](int32_t n)
    {
        if (g_LifeHooks.m_pfnCountStat != nullptr)
            g_LifeHooks.m_pfnCountStat(n);
    };
    Count(0);
    if (p_rHit.m_nAttackerId == -1)
        return;
    CCharacterMessage* pAttacker = GetCharacterById(p_rHit.m_nAttackerId);
    if (pAttacker == this)
        return;
    if (pAttacker == nullptr)
    {
        Count(1);
        return;
    }
    const auto* pWalker = dynamic_cast<const CZombieSimple*>(pAttacker);
    Count(GetDeathStatForAttacker(pAttacker->m_nClassCode, pWalker != nullptr ? pWalker->m_nVariant : -1));
}

// The hit is refused or scaled first, then the type switch starts the reaction and may cancel the
// harm, and only then does health change. Scaling order matters: 40 damage during a reaction
// becomes 8, a friendly cap of 5% of 100 makes it 5, armour of 0.2 leaves 4, and a running timed
// effect 1 leaves 1.
void CPersonnage::TakeDamage(const SNetMsgDamage& p_rHit)
{
    IPersoWorld& w = World();
    const float fNow = w.GetGameTime();
    // Stamped before the refusals below, so a hit that does no harm still refreshes it.
    g_fLastCharacterHitTime = fNow;
    if (m_nState == e_PersoDowned || m_nPublishedState == e_PersoDowned || GetPersoDebugOptions().m_bPlayersUnhurt)
        return;
    // Values from scripts and the peer: a hit that is not a finite,
    // non-negative amount along a finite direction is refused whole.
    float fDamage = p_rHit.m_fDamage;
    // A negative amount would heal, and a NaN would come out of the std::max on health as zero and
    // kill the player.
    if (!std::isfinite(fDamage) || fDamage < 0.0f || !IsFiniteVector(p_rHit.m_vVector1))
    {
        LogPrint("CPersonnage %d : degats invalides refuses (%g)", m_nPlayerIndex, double(fDamage));
        return;
    }
    fDamage = std::min(fDamage, kPersoDamageLimit);
    const int32_t nType = p_rHit.m_nDamageType;
    // StartDamageReaction reads the type from this member, not from an argument, so it must be set
    // before the switch.
    m_nLastDamageType = nType;
    if (m_nState == e_PersoFinishMove || m_nState == e_PersoBed || IsLeavingLevel() ||
        (g_LifeHooks.m_pfnLevelLeaving != nullptr && g_LifeHooks.m_pfnLevelLeaving()))
        return;
    // A hit landing during a reaction does a fifth of its damage, except types 33 and 24.
    if (m_nState == e_PersoAfterDamage && nType != 33 && nType != 24)
        fDamage *= 0.2f;
    // Friendly fire.
    if (p_rHit.m_nAttackerId != -1)
        if (CCharacterMessage* pAttacker = GetCharacterById(p_rHit.m_nAttackerId);
            pAttacker != nullptr && pAttacker != this && (pAttacker->m_nClassCode & 0x1Fu) == 1u)
            fDamage = std::min(fDamage, m_fHealthMax * (w.GetDifficulty() == 0 ? 0.05f : 0.1f));
    // Applied after the friendly-fire cap, so armour lowers a capped hit further. The floor keeps
    // a reduction above 1 from turning damage into health.
    fDamage *= std::max(0.0f, 1.0f - GetArmourReduction());

    const SVector3 vDir = p_rHit.m_vVector1;
    // Types 17, 22, 23, 26 and 31 store the attack id; 17, 22 and 23 compare against it, so one
    // attack cannot land twice in a row.
    const bool bSameAttack = p_rHit.m_nId1 == m_nLastAttackId;
    SDamageRow Pad = PadRequestFor(nType);
    // When cleared, the function returns before the shared rumble, the health loss and the hurt
    // message. A reaction already started by the switch still runs.
    bool bCounts = true;
    switch (nType)
    {
    case 9:
    case 35:
        StartDamageReaction(vDir, -1);
        break;
    // Starts no reaction and harms at most once per 0.3 s. The time moves only on a harmful hit:
    // of hits at 10.0, 10.2 and 10.35 the second does nothing and the third harms. A zeroed hit
    // still counts, so it sends the hurt message.
    case 15:
        if (m_nState == e_PersoEvade)
            bCounts = false;
        else if (fNow - m_fLastType15Time < 0.3f)
            fDamage = 0.0f;
        else
            m_fLastType15Time = fNow;
        break;
    case 17:
        bCounts = !bSameAttack;
        if (bCounts)
        {
            StartDamageReaction(vDir, -1);
            m_nLastAttackId = p_rHit.m_nId1;
        }
        break;
    case 20:
        SendVisibleMessage(e_PersoVisBurnFlash);
        StartDamageReaction(vDir, -1);
        break;
    case 22:
    case 23:
        if (m_JumpController.GetState() == 3)
        {
            // Falling: refused as a grab is, and the attacker told so.
            bCounts = false;
            Pad = {0.4f, 0.1f, 0.0f};
            if (CCharacterMessage* pAttacker = GetCharacterById(p_rHit.m_nAttackerId))
                SendInstanceMessage(pAttacker->GetInstanceRef(), 181, nullptr);
        }
        else if (bSameAttack)
            bCounts = false;
        else
        {
            StartDamageReaction(SVector3(vDir), -1);
            m_nLastAttackId = p_rHit.m_nId1;
        }
        break;
    // These only take health: no reaction, no rumble and no hurt message.
    case 24:
    case 25:
        break;
    case 26:
        // A player already in reaction 26, or in the 27 that follows it, cannot be caught again.
        // The attacker gets the same message 181 as for a refused 22 or 23.
        if (m_nState == e_PersoAfterDamage && (m_nReactionType == 26 || m_nReactionType == 27))
        {
            bCounts = false;
            if (CCharacterMessage* pAttacker = GetCharacterById(p_rHit.m_nAttackerId))
                SendInstanceMessage(pAttacker->GetInstanceRef(), 181, nullptr);
        }
        else
        {
            StartDamageReaction(SVector3(vDir), -1);
            m_nLastAttackId = p_rHit.m_nId1;
        }
        break;
    case 27:
        // The shake is sent through player 0, whichever player was hit.
        if (CPersonnage* pFirst = GetPersonnage(0))
            pFirst->SendVisibleMessage(e_PersoVisCameraShake, 0.6f, 70.0f);
        StartDamageReaction(vDir, -1);
        break;
    case 30:
    {
        SendVisibleMessage(e_PersoVisStun, 0.35f + 0.1f * Unit());
        const SVector3 f = m_MoveController.GetFacing();
        // StartDamageReaction faces the body against the direction it is given, so passing the
        // reversed facing leaves the player looking the same way. Only this type passes the
        // attacker id, which decides how long the stun lasts.
        StartDamageReaction({-f.x, -f.y, -f.z}, p_rHit.m_nAttackerId);
        break;
    }
    case 31:
        StartDamageReaction(vDir, -1);
        m_nLastAttackId = p_rHit.m_nId1;
        break;
    case 32:
    case 33:
    case 34:
        SendVisibleMessage(e_PersoVisShake);
        StartDamageReaction(vDir, -1);
        break;
    case 36:
        StartDamageReaction(vDir, -1);
        // Rumbles here because clearing bCounts skips the shared rumble below. The hit gives a
        // reaction but takes no health.
        Rumble(1.0f, 0.1f, 0.1f);
        bCounts = false;
        break;
    case 37:
        StartDamageReaction(vDir, -1);
        SendVisibleMessage(e_PersoVisShake);
        break;
    default:
        break;
    }
    if (!bCounts)
        return;
    const float fFactor = m_aTimedEffect[1].m_fRemaining > 0.0f ? 0.25f : 1.0f;
    if (fDamage > 0.0f && Pad.m_fStrength > 0.0f)
        Rumble(Pad.m_fStrength, Pad.m_fHold, Pad.m_fFade);
    const float fBefore = m_fHealth;
    m_fHealth = std::max(0.0f, m_fHealth - fDamage * fFactor);
    // The totals take what was really lost, not what was dealt: a hit of 25 on 10 health adds 10.
    const float fLost = std::max(0.0f, fBefore - m_fHealth);
    m_fDamageTaken += fLost;
    m_fHarmTotal += fLost;
    // Being hit breaks off an interaction or fishing.
    if (m_nState == e_PersoInteraction)
        SetState(e_PersoNormal);
    else if (m_nState == e_PersoFishing)
        SetState(e_PersoNormal);
    // Types 22 and 23 may empty the health without a death here: the throw plays out first, and
    // UpdateDamageReaction then deals the finishing hit.
    if (m_fHealth <= 0.0f && nType != 22 && nType != 23 && nType != 24)
    {
        CountDeathStats(p_rHit);
        SendVisibleMessage(nType == 15 || nType == 21 ? e_PersoVisDeathByFire : e_PersoVisDeath);
        for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
        {
            CCharacterMessage* p = GetActiveCharacter(i);
            if (p == nullptr || p == this || p->GetKind() != 18)
                continue;
            const SVector3 a = p->GetPosition();
            const float dx = a.x - m_vPosition.x, dy = a.y - m_vPosition.y, dz = a.z - m_vPosition.z;
            // The distance is compared squared, so 200 means about 14 units. One such character
            // nearby is enough, hence the break.
            if (dx * dx + dy * dy + dz * dz < 200.0f)
            {
                SendVisibleMessage(e_PersoVisPiranha);
                break;
            }
        }
    }
    if (nType != 24 && nType != 25 && nType != 30)
        SendVisibleMessage(e_PersoVisHurt);
}

// Turns the body against the hit, enters the after-damage state, plays the animation and sets the
// timer and the motion that UpdateDamageReaction then runs down. The attacker id matters only for
// type 30.
void CPersonnage::StartDamageReaction(const SVector3& p_rDirection, int32_t p_nAttackerId)
{
    const int32_t nType = m_nLastDamageType;
    const int32_t nPrevious = m_nReactionType;
    // Replaced even when the running reaction is kept below, so IsHeldReaction and
    // UpdateDamageReaction go by the newest hit. The old value is saved first for the test that
    // follows.
    m_nReactionType = nType;
    // A running reaction is normally kept, with its animation and timer. Types 33 and 34 always
    // restart it, a repeated 30 only resets the timer to 0.3 s, and any other type may break out
    // of a 30.
    if (m_nState == e_PersoAfterDamage && nType != 33 && nType != 34)
    {
        if (nType == 30)
            m_fReactionTime = 0.3f;
        if (!(nPrevious == 30 && nPrevious != nType))
            return;
    }
    m_MoveController.SetOrbitMode(false);
    SVector3 d = {-p_rDirection.x, 0.0f, -p_rDirection.z};
    const float l = std::sqrt(d.x * d.x + d.z * d.z);
    // A hit with no horizontal direction leaves the facing alone and avoids a division by zero. A
    // direction of (3, 0, 4) has length 5 and faces the body along (-0.6, 0, -0.8).
    if (l > 0.0f && std::isfinite(l))
    {
        d = {d.x / l, 0.0f, d.z / l};
        SetMoveDirection(d);
    }
    m_bWalkOnly = false;
    SetState(e_PersoAfterDamage);
    int32_t nAnim;
    bool bClearLayers = true;
    switch (nType)
    {
    case 33: case 34: nAnim = 378; break;
    case 22: nAnim = 527; break;
    case 23: nAnim = 528; break;
    case 26: nAnim = 529; bClearLayers = false; break;
    case 27: nAnim = 530; break;
    case 30: nAnim = 531; break;
    default: nAnim = GetActionAnim(8066); break;
    }
    float fDuration = kDamageReactionStandIn;
    CSarvelInstanceGame* pModel = HasDescribedBody() ? GetRenderModel() : nullptr;
    if (SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr)
    {
        (void)bClearLayers;
        const float f = pPlayer->GetAnimDuration(nAnim);
        if (std::isfinite(f) && f > 0.0f)
            fDuration = f;
        // Looped because the time of a type 30 reaction is set below without regard to the
        // animation's length.
        if (nType == 30)
            pPlayer->PlayLooped(nAnim, 1.0f, 0, 0, 1.0f);
        else
            pPlayer->PlayOnce(nAnim, 1.0f, 0, 0, 1.0f);
    }
    m_fReactionTime = fDuration - 0.05f;
    // The mover carries the body through the reaction; a body without one
    // is pushed back along the hit instead.
    const int32_t nMotion = GetPersoReactionMoverMotion(nType);
    // A negative motion means the type has none: the body is then neither carried by the mover nor
    // pushed.
    m_bReactionOnMover = HasMover() && nMotion >= 0;
    if (m_bReactionOnMover)
    {
        m_pMover->StartAt(this, nMotion, 1.0f);
        LogPrint("Player %d carried by mover motion %d from (%.1f, %.1f, %.1f)\n", int(m_nPlayerIndex), int(nMotion),
                 double(m_vPosition.x), double(m_vPosition.y), double(m_vPosition.z));
    }
    const bool bPushed = !HasMover() && nMotion >= 0;
    // For a hit along (3, 0, 4) the push is (108, 0, 144), 180 units per second in all.
    m_vReactionPush = bPushed && l > 0.0f && std::isfinite(l)
                          ? SVector3{p_rDirection.x / l * kReactionPushSpeed, 0.0f, p_rDirection.z / l * kReactionPushSpeed}
                          : SVector3{0, 0, 0};
    m_vReactionMotion = {0, 0, 0};
    m_fActionTimer = 0.0f;
    // These fixed times must come after the animation's time is stored, or it would overwrite
    // them.
    if (nType == 33 || nType == 34)
        m_fReactionTime = 2.4f;
    if (nType == 30)
    {
        m_fReactionTime = 0.3f;
        if (p_nAttackerId >= 0)
            if (CCharacterMessage* pAttacker = GetCharacterById(p_nAttackerId);
                pAttacker != nullptr && (pAttacker->m_nClassCode & 0x1Fu) != 1u)
            {
                // An attacker of any category but 1 stuns for 1.5 s; without an attacker, or with
                // one of category 1, the 0.3 s stands.
                m_fReactionTime = 1.5f;
                SendVisibleMessage(e_PersoVisStun, 1.5f);
            }
    }
}

// Runs the timer down by the frame time, works out this frame's motion in m_vReactionMotion, and
// at the end returns to the normal state or finishes off a player left without health.
void CPersonnage::UpdateDamageReaction()
{
    m_fReactionTime -= m_fDeltaTime;
    // Type 26 produces no motion here. When its time is up it becomes another hit: the finishing
    // one if health is gone, otherwise a harmless 27.
    if (m_nReactionType == 26)
    {
        if (m_fReactionTime > 0.0f)
            return;
        SNetMsgDamage Self;
        const SVector3 f = m_MoveController.GetFacing();
        if (m_fHealth <= 0.01f)
        {
            Self.m_nDamageType = kPersoDamageFinishOff;
            Self.m_fDamage = 100000.0f;
            Self.m_vVector1 = f;
        }
        else
        {
            // The state must be left before the 27 is applied; still in after-damage,
            // StartDamageReaction would keep the old reaction and return early.
            SetState(e_PersoNormal);
            Self.m_nDamageType = 27;
            Self.m_fDamage = 0.0f;
            Self.m_vVector1 = {-f.x, -f.y, -f.z};
        }
        // The owner's own hit: applied here, as the message handler would.
        if (!IsDead())
            TakeDamage(Self);
        return;
    }
    SVector3 vMoved = {0, 0, 0};
    if (m_bReactionOnMover && HasMover())
    {
        m_pMover->GetDisplacement(&vMoved);
        if (!IsFiniteVector(vMoved))
            vMoved = {0, 0, 0};
        if (m_nReactionType == 22 || m_nReactionType == 23)
        {
            // Thrown: the body goes to where the mover's bone has got to.
            SVector3 p;
            m_pMover->GetPosition(&p);
            // This is an offset from the body to an absolute position, unlike the displacement
            // used for other types. Height is left out.
            m_vReactionMotion = IsFiniteVector(p) ? SVector3{p.x - m_vPosition.x, 0.0f, p.z - m_vPosition.z}
                                                  : SVector3{0, 0, 0};
        }
        else
            m_vReactionMotion = vMoved;
    }
    else
    {
        // The push fades out as the reaction runs.
        const float k = std::clamp(m_fReactionTime / 0.5f, 0.0f, 1.0f);
        // The push is at full strength until 0.5 s remain, then falls in a straight line; at 0.25
        // s it is halved.
        m_vReactionMotion = {m_vReactionPush.x * k * m_fDeltaTime, 0.0f, m_vReactionPush.z * k * m_fDeltaTime};
    }
    if (m_fReactionTime <= 0.0f)
    {
        m_vReactionMotion = {0, 0, 0};
        SetState(e_PersoNormal);
        // Catches players whose health ran out without a death being announced, as types 22 and 23
        // allow. Health is already zero, so the amount of 1 only serves to bring TakeDamage to its
        // death branch.
        if (m_fHealth <= 0.0f)
        {
            SNetMsgDamage Self;
            Self.m_nDamageType = kPersoDamageFinishOff;
            Self.m_fDamage = 1.0f;
            if (!IsDead())
                TakeDamage(Self);
        }
    }
    // Thrown, the body keeps facing against the way it is carried.
    const float fMoved = std::sqrt(vMoved.x * vMoved.x + vMoved.z * vMoved.z);
    // Uses the mover's own displacement, which stays zero for a pushed body, so only a carried one
    // turns. The threshold avoids dividing by almost nothing.
    if ((m_nReactionType == 22 || m_nReactionType == 23) && fMoved > 0.001f && std::isfinite(fMoved))
        SetMoveDirection({-vMoved.x / fMoved, 0.0f, -vMoved.z / fMoved});
}
