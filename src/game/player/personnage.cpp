/*
 * Runs the player characters: their states, movement against the level, health, body and display.
 * UpdatePersonnages walks the registered players in three passes, UpdateLogic, PostUpdate and
 * UpdatePresentation, so a character takes part in the frame only after InitPlayer has registered
 * it. UpdateLogic reads the pad, ages the timers and lets the current state fill m_vWantedMove,
 * which MoveAndCollide turns into a position and a ground contact. Characters that are not locally
 * owned skip all that and follow the network. The level, clock and input are reached through
 * World(), so the same code also runs against an installed substitute.
 */
#include "game/player/personnage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/TextureSwap/texture_swap_table.h"
#include "fx/water_levels.h"
#include "game/objects/level_object_factory.h"
#include "game/player/perso_debug_options.h"
#include "game/player/perso_events.h"
#include "game/player/perso_network.h"
#include "game/player/perso_mover.h"
#include "game/player/perso_visible_interface.h"
#include "game/player/perso_world.h"
#include "game/player/sarvel_perso.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/shader_semantics.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/collision_shapes.h"
#include "script/general_vars.h"
#include "script/gameplay/loop_sound_table.h"

namespace
{
constexpr int32_t kTuningPersoLife = 92;
constexpr int32_t kTuningFireDamage = 107;
constexpr int32_t kTuningLavaDamage = 112;
// Seconds of protection after a return from a forbidden place. ComputeFrameMove holds the walk
// while protection runs, so this is also how long the player stands still.
constexpr float kWrongPlaceProtection = 4.5f;
// Animation numbers for a body without a character description, used at the end of
// UpdatePresentation.
constexpr int32_t kPersoStandInIdle = 0;
constexpr int32_t kPersoStandInWalk = 1;

// Registry of the level's players, not owning them: InitPlayer fills a slot in both arrays and the
// destructor clears it in both.
CPersonnage* g_apPersonnages[kMaxPlayers] = {nullptr, nullptr};
ISessionPlayer* g_apSessionPlayers[kMaxPlayers] = {nullptr, nullptr};

float Dot(const SVector3& a, const SVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SVector3 Add(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Scale(const SVector3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float HorizontalLength(const SVector3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Not-a-number, infinity, zero and negative values all count as unset and give the default, so a
// tuning cannot be switched off by writing 0.
float TuningVar(int32_t p_nIndex, float p_fDefault)
{
    const float f = GetGeneralVar(p_nIndex);
    return std::isfinite(f) && f > 0.0f ? f : p_fDefault;
}

// Bits of the bad-input reports (each said once per character).
enum EBadInput : uint32_t
{
    e_BadPosition = 1u,
    e_BadDirection = 2u,
    e_BadHealth = 4u,
    e_BadTime = 8u,
    e_BadFrameMove = 16u
};
} // namespace

CPersonnage::CPersonnage(int32_t p_nKind, bool p_bMostDerived)
    : CCharacterMessage(p_bMostDerived),
      m_Tuning(p_nKind, TuningVar(kTuningPersoLife, 100.0f), TuningVar(kTuningFireDamage, 1.0f),
               TuningVar(kTuningLavaDamage, 1.0f)),
      m_nKind(p_nKind)
{
    m_nClassCode = MakeGameClassCode(e_CategoryPlayer, static_cast<uint32_t>(p_nKind));
    for (SPersoTimedEffect& e : m_aTimedEffect)
        e = SPersoTimedEffect();
    // The helpers keep a pointer back to this character, so it must stay at the same address for
    // its whole life.
    m_MoveController.Bind(this);
    m_FireFx.m_pOwner = &m_FxOwner;
    m_FireFx.m_bRecovers = 1;
    m_HitFlash.Bind(this);
    m_JumpController.Bind(this);
    m_Armour.m_FindBone = [this](const char* p_szName) { return GetBoneIndex(p_szName); };
}

// Withdraws the character from those that still point at it: loop sounds, render body and
// registry. A loop slot is stopped only while its owner is still this character, because a stored
// slot number may since have been given to another sound.
CPersonnage::~CPersonnage()
{
    ReleaseLights();
    // The loops follow this character's position: none may outlive it.
    if (g_pLoopSoundTable != nullptr)
        for (int32_t nSlot : {m_nFlameIdleLoop, m_anFlameRunLoops[0], m_anFlameRunLoops[1], m_nChainsawIdleLoop,
                              m_nChainsawRunLoop, m_nTorchLoop})
            if (nSlot >= 0 && nSlot < CLoopSoundTable::kSlots && g_pLoopSoundTable->GetSlot(nSlot).m_pOwner == this)
                g_pLoopSoundTable->Stop(nSlot, 0.0f);
    // The render instance outlives its character until the level closes.
    if (m_bBodyCreated)
        if (auto* pBody = dynamic_cast<CSarvelPerso*>(GetRenderModel()); pBody != nullptr && pBody->GetPerso() == this)
            pBody->ClearPerso();
    // Both arrays are cleared together, since GetSessionPlayers returns one array with a count
    // taken from the other.
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (g_apPersonnages[i] == this)
        {
            g_apPersonnages[i] = nullptr;
            g_apSessionPlayers[i] = nullptr;
        }
}

IPersoWorld& CPersonnage::World() const
{
    return GetPersoWorld();
}

// Each coordinate must be finite and strictly inside the limit. It is used for displacements as
// well as for places.
bool CPersonnage::IsValidPoint(const SVector3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::fabs(p.x) < kPersoPositionLimit &&
           std::fabs(p.y) < kPersoPositionLimit && std::fabs(p.z) < kPersoPositionLimit;
}

// Only the first refusal is logged; the later ones are refused silently, which keeps a fault
// repeated each frame from flooding the log.
bool CPersonnage::CheckPoint(const SVector3& p_rPoint, const char* p_szWhat)
{
    if (IsValidPoint(p_rPoint))
        return true;
    if ((m_nReportedBadInput & e_BadPosition) == 0)
    {
        m_nReportedBadInput |= e_BadPosition;
        LogPrint("CPersonnage %d : %s refuse (%g, %g, %g)", m_nPlayerIndex, p_szWhat, double(p_rPoint.x),
                 double(p_rPoint.y), double(p_rPoint.z));
    }
    return false;
}

// Sets what lasts for the level, then calls Reset for what a restart clears as well. The facing is
// worked out from m_aafRotation before anything here can reach SyncRenderPlacement, which
// overwrites those rows.
void CPersonnage::InitPlayer(int32_t p_nPlayerIndex)
{
    m_fDeltaTime = 0.0f;
    // The index is forced into range, so the registration further down cannot write outside its
    // arrays.
    m_nPlayerIndex = std::clamp(p_nPlayerIndex, 0, kMaxPlayers - 1);
    if (m_nPlayerIndex == 0)
        ResetPersoLevelFlags();
    // Player 0 alone gets a pad; with -1 the input queries read as nothing held.
    m_nPadIndex = m_nPlayerIndex == 0 ? 0 : -1;
    // 0, 1 or 2: shifts the choice of wake-up animation in EnterSpawn.
    m_nLevelRandom = m_nPlayerIndex == 0 ? std::rand() % 3 : 0;
    CCharacterMessage::Init();
    if (!IsValidPoint(m_vPosition))
        m_vPosition = {0, 0, 0};
    m_vMovePrevPos = m_vPosition;
    m_vLastGroundedPos = m_vPosition;
    m_MoveController.Bind(this);
    m_JumpController.Bind(this);
    m_vMissionStartPos = m_vPosition;
    m_vRespawnPos = m_vPosition;
    // The placed instance's facing: its forward (third) row as the level
    // places it, else the stored models' forward (minus the second row).
    SVector3 f = {m_aafRotation[2][0], 0.0f, m_aafRotation[2][2]};
    // Written as a negated test so that a not-a-number length also takes the second way. A body
    // stored z up has (0, 1, 0) as its third row, which has no horizontal length, so its facing
    // comes from minus the second row.
    if (!(HorizontalLength(f) > 0.01f))
        f = {-m_aafRotation[1][0], 0.0f, -m_aafRotation[1][2]};
    const float l = HorizontalLength(f);
    // Brought to length 1; without a usable horizontal direction the player faces +Z.
    m_vRespawnDir = l > 0.01f && std::isfinite(l) ? Scale(f, 1.0f / l) : SVector3{0, 0, 1};
    if (m_nPlayerIndex >= 0 && m_nPlayerIndex < kMaxPlayers)
    {
        g_apPersonnages[m_nPlayerIndex] = this;
        g_apSessionPlayers[m_nPlayerIndex] = this;
    }
    m_afGauge[0] = m_afGauge[1] = m_afGauge[2] = 1.0f;
    m_fEvadeGauge = 1.0f;
    m_fDamageTaken = 0.0f;
    m_fHarmTotal = 0.0f;
    m_bHealedWithBonus = false;
    PreloadSounds();
    // Level scripts and placement: the two placers.
    m_BarricadePlacer.Init(this, e_PersoPlaceBarricade);
    m_TurretPlacer.Init(this, e_PersoPlaceTurret);
    // The hands: the catch deck (3 fish in 10 casts) and the finish-move meter.
    m_CatchDeck.Init(10, 3);
    m_SumFinish.Init(15, "finish moves");
    m_fLastFishTime = -10000.0f;
    Reset();
    // Reset keeps the facing the controller already had, so the respawn direction can only be
    // applied after it.
    m_MoveController.Reset(&m_vRespawnDir);
    if (DrivesAimCamera())
        InitAimCamera();
}

// Puts back everything a new life starts with; position and respawn point are left to the caller.
void CPersonnage::Reset()
{
    // Reloaded before the maximum health is computed from the tuning below.
    m_Tuning.LoadKind(SPersoMoveTuning::KindFromClassKind(m_nKind));
    CCharacterMessage::Restart();
    m_nDeathKind = 0;
    m_fAimVisualTime = 0.0f;
    m_vWantedMove = {0, 0, 0};
    // Copied to a local first, because the controller's reset is about to change the value it
    // comes from.
    SVector3 f = m_MoveController.GetFacing();
    m_MoveController.Reset(&f);
    m_JumpController.Reset();
    m_Weapons.Reset();
    m_fProtectionTime = 0.0f;
    // One second during which Die refuses kinds 3, 4 and 5, so a restarted player is not lost
    // again at once to one of them.
    m_fActionTimer = 1.0f;
    m_afActionTimers[0] = m_afActionTimers[1] = 0.0f;
    // The stat factor counts only once a character description is there: a tuning of 100 with a
    // factor of 1.2 gives 120, without a description 100.
    m_fHealthMax = m_Tuning.m_fMaxHealth * (m_pPersoInfo != nullptr ? GetStatMultiplier(e_PersoStatHealth) : 1.0f);
    m_fHealth = m_fHealthMax;
    SetState(e_PersoNormal);
    m_AnimLayers.Reset();
    m_fTimeScaleBlend = 0.0f;
    m_bAimCameraFree = false;
    m_fFadeSpeed = 100.0f;
    m_fFadeTarget = 0.0f;
    m_fReviveTime = 0.0f;
    m_pReviver = nullptr;
    m_fSpawnTime = 0.0f;
    m_fBurnTime = 0.0f;
    m_fFallDistance = 0.0f;
    // Dropped directly, without ReleaseControl, so neither its state change nor its aim hold takes
    // place.
    m_pControl = m_pControlCopy = nullptr;
    m_nControlKind = m_nControlKindCopy = -1;
    m_fAimHoldTime = 0.0f;
    m_bScreenWalls = true;
    m_bFirstLogicFrame = true;
    // Taken as standing until the first MoveAndCollide measures the ground.
    m_bOnGround = true;
    m_nSweepResult = 0;
    m_nLastHitKind = 0;
    m_nReactionType = -1;
    m_fReactionTime = 0.0f;
    m_vReactionMotion = m_vReactionPush = m_vEvadeMotion = {0, 0, 0};
    m_bReactionOnMover = false;
    m_nRestPhase = 0;
    m_pRestRoom = nullptr;
    // Level scripts, go-to requests, proposals and placement.
    StopPath();
    m_Goto = SPersoGotoRequest();
    m_bStepFlag = true;
    m_bPendingImpact = true;
    ClearPendingImpact();
    m_fProposalTimer = 0.0f;
    m_bProposalEngaged = false;
    m_BarricadePlacer.Reset();
    m_TurretPlacer.Reset();
    // What the visible interface shows starts over.
    if (m_pVisible)
        m_pVisible->ResetEffects();
    ResetToolEffects();
    m_HitFlash.Reset();
    // Needs the old shock time, so it has to come before the line that clears it.
    if (m_fShockTime > 0.0f)
        m_ShockFx.Stop();
    m_fShockTime = 0.0f;
    m_bShownBurning = false;
    // The burning effect stops at once (no fade-out after a reset).
    m_FireFx.Reset();
    m_bBodyEffect = false;
    // The hands.
    m_nOffer = e_PersoOfferNone;
    m_pOfferTarget = nullptr;
    m_nPickupSlot = -1;
    m_fFinishOfferTime = 0.0f;
    m_pHelpTarget = nullptr;
    m_pFireTarget = nullptr;
    m_fTimedActionTime = m_fTimedActionMoment = 0.0f;
    m_bTimedActionHold = false;
    m_fMessageTime = 0.0f;
    m_pFinishTarget = nullptr;
    m_nFinishIndex = m_nFinishOffered = -1;
    m_vFinishMotion = {0, 0, 0};
    m_bFinishOnMover = false;
    m_SumFinish.Reset(15.0f, World().GetGameTime());
    m_nFishingPhase = 0;
    m_bMapOpen = false;
}

// SetPosition is told to keep the contact because SnapToGround follows in any case. The spawn
// state is entered last, so that no earlier step of the restart can replace it.
void CPersonnage::PlaceAtMissionStart()
{
    Restart();
    SetPosition(m_vMissionStartPos, true);
    m_fHealth = m_fHealthMax;
    SnapToGround();
    EnterSpawn();
}

// The saved point is the mission start until a death of kind 3 or 4 moves it to the place of
// death. The render placement is synchronised last, once the ground has settled the height.
void CPersonnage::RespawnAtSavedPoint()
{
    m_vPosition = m_vRespawnPos;
    Restart();
    SnapToGround();
    SyncRenderPlacement();
}

// ---- states ----

void CPersonnage::SetState(int32_t p_nState)
{
    // An unknown state is ignored and the present one kept.
    if (p_nState < 0 || p_nState >= e_PersoStateCount)
        return;
    // Only the owner of the character changes its state; for a replica this call has no effect
    // beyond the e_PersoNormal clean-up at the end.
    if (IsLocallyOwned())
    {
        // Whatever ends a timed interaction (its own end, a hit, a fall to
        // the ground) breaks it off first.
        if (m_nState == e_PersoInteraction && p_nState != e_PersoInteraction)
        {
            // The new state is put in place while the interaction is broken off, so a SetState
            // made from there does not enter this branch again. The old state then comes back for
            // a moment so that m_nPrevState records the interaction.
            m_nState = p_nState;
            BreakOffTimedInteraction();
            m_nState = e_PersoInteraction;
        }
        m_nPrevState = m_nState;
        m_nState = p_nState;
    }
    // Outside the ownership test, so it runs for replicas too. Clearing the flag lets other
    // players be pushed out of this one again.
    if (p_nState == e_PersoNormal)
    {
        m_nFlags &= ~kGameFlagCollisionsOff;
        m_fFadeTarget = 0.0f;
    }
}

bool CPersonnage::IsDead()
{
    // The published state counts as well as the live one, so a player who has just been helped up
    // still reads as downed until PublishVisibleState has run.
    return m_nState == e_PersoDead || m_nState == e_PersoDowned || m_nPublishedState == e_PersoDead ||
           m_nPublishedState == e_PersoDowned;
}

bool CPersonnage::IsDowned()
{
    return m_nState == e_PersoDowned || m_nPublishedState == e_PersoDowned;
}

bool CPersonnage::IsTargetable()
{
    // Besides the dead and the protected, a player held idle, one under a kind-18 control and one
    // still waking up cannot be targeted.
    if (m_nState == e_PersoHeldIdle || (m_nState == e_PersoControlled && m_nControlKind == 18) ||
        m_nPublishedState == e_PersoSpawn)
        return false;
    return IsProtectionOver() && !IsDead();
}

// Requests are dropped while the game holds deaths or when the player is dead already, so the
// first kind of death stands.
void CPersonnage::Die(int32_t p_nKind)
{
    if (World().IsDeathHeld())
        return;
    if (m_nState == e_PersoDead)
        return;
    // These three kinds wait for the action timer, which Reset starts at one second.
    if ((p_nKind == 3 || p_nKind == 4 || p_nKind == 5) && m_fActionTimer > 0.0f)
        return;
    // For these kinds the player comes back where the death happened, through RespawnAtSavedPoint.
    if (p_nKind == 3 || p_nKind == 4)
        m_vRespawnPos = m_vPosition;
    m_fHealth = 0.0f;
    m_nDeathKind = p_nKind;
    m_JumpController.StartFall(false);
    SetState(e_PersoDead);
}

void CPersonnage::EnterDowned()
{
    SetState(e_PersoDowned);
}

void CPersonnage::EnterRevived(CCharacterMessage* p_pReviver)
{
    m_pReviver = p_pReviver;
    SetState(e_PersoRevived);
    const int32_t nDifficulty = World().GetDifficulty();
    // Difficulty 2 gives back a fifth of the health, 3 a third and the others about half: with a
    // maximum of 100 that is 20, 33 or 51.
    const float k = nDifficulty == 2 ? 0.2f : nDifficulty == 3 ? 0.33f : 0.51f;
    m_fHealth = m_fHealthMax * k;
    // Lava spares a player just helped up for a second.
    m_fLavaGraceTime = 1.0f;
    // The revive animation's length comes with the animation layers; until
    // then the reaction lasts a second.
    m_fReviveTime = 1.0f;
}

// Called each logic frame after the gauges and effects, so harm done by them counts in the same
// frame. With a second player in play the character goes down and can be helped up; alone it dies
// at once, with kind 2.
void CPersonnage::CheckHealthRunOut()
{
    if (m_fHealth > 0.0f || m_nState == e_PersoDead || m_nState == e_PersoDowned || m_nState == e_PersoSpawn)
        return;
    // Downed on every machine: the go-downed event carries it to the other.
    if (World().GetPlayersInPlay() > 1)
        FireGoDowned(true);
    else
        Die(2);
}

void CPersonnage::UpdateRevived()
{
    m_fReviveTime -= m_fDeltaTime;
    if (m_fReviveTime <= 0.0f)
        SetState(e_PersoNormal);
}

void CPersonnage::EnterSpawn()
{
    SetState(e_PersoSpawn);
    // Gives 8071 to 8073. Player 0 with a random value of 2 gets 8073; player 1, whose random
    // value is 0, gets 8072.
    m_nSpawnAnim = 8071 + (m_nPlayerIndex + m_nLevelRandom) % 3;
    // Long enough to hold the state until StartTimedAnimLayer1 cuts it down to the animation's
    // length.
    m_fSpawnTime = 1000.0f;
}

void CPersonnage::UpdateSpawn()
{
    m_fSpawnTime -= m_fDeltaTime;
    if (m_fSpawnTime <= 0.0f)
        SetState(e_PersoNormal);
}

// The wake-up animation plays once from here (its length comes with the
// character's animations; without them a second and a half).
void CPersonnage::StartTimedAnimLayer1()
{
    // The minimum keeps a repeated call from prolonging the wait: with 0.4 seconds left it stays
    // at 0.4.
    if (m_nState == e_PersoSpawn)
        m_fSpawnTime = std::min(m_fSpawnTime, 1.5f);
}

bool CPersonnage::IsDayIntroOver()
{
    IPersoWorld& w = World();
    const int32_t nMode = w.GetFrameMode();
    // All conditions must hold in the same frame: a second of game time, the player awake, a frame
    // mode other than menu (0) or gameplay with video (3), and the title card gone.
    return w.GetGameTime() >= 1.0f && m_nState != e_PersoSpawn && nMode != 0 && nMode != 3 &&
           w.IsTitleCardFinished();
}

// ---- health and counters ----

bool CPersonnage::AddHealth(float p_fAmount, bool p_bWithBonus)
{
    if (!std::isfinite(p_fAmount))
    {
        if ((m_nReportedBadInput & e_BadHealth) == 0)
        {
            m_nReportedBadInput |= e_BadHealth;
            LogPrint("CPersonnage %d : sante invalide refusee", m_nPlayerIndex);
        }
        return false;
    }
    // The result tells whether there was room for healing before the amount was added. At 90 of
    // 100, adding 25 gives 100 and true; at 100 it gives false. There is no lower bound here: a
    // negative amount may take the health below zero, which CheckHealthRunOut then picks up.
    const bool bBelow = m_fHealth < m_fHealthMax;
    m_fHealth = std::min(m_fHealth + p_fAmount, m_fHealthMax);
    if (p_bWithBonus && p_fAmount > 0.0f)
        m_bHealedWithBonus = true;
    return bBelow;
}

void CPersonnage::SetHealthAndGauges(float p_fFraction, float p_fHunger, float p_fThirst, float p_fSleep)
{
    // The second argument is the answer for a value that is not finite: full health for the
    // fraction, the present value for a gauge.
    auto Clamp01 = [](float f, float d) { return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : d; };
    m_fHealth = m_fHealthMax * Clamp01(p_fFraction, 1.0f);
    m_afGauge[0] = Clamp01(p_fHunger, m_afGauge[0]);
    m_afGauge[1] = Clamp01(p_fThirst, m_afGauge[1]);
    m_afGauge[2] = Clamp01(p_fSleep, m_afGauge[2]);
}

void CPersonnage::AddTimedEffect(int32_t p_nEffect, float p_fSeconds)
{
    if (p_nEffect < 0 || p_nEffect >= kPersoTimedEffectCount || !std::isfinite(p_fSeconds))
        return;
    // A running effect is prolonged: 5 seconds left plus 10 gives 15. The total is set to the new
    // remainder, so the percentage that PublishVisibleState computes starts again at 100.
    SPersoTimedEffect& e = m_aTimedEffect[p_nEffect];
    if (e.m_fRemaining > 0.0f)
        e.m_fRemaining += p_fSeconds;
    else
        e.m_fRemaining = p_fSeconds;
    e.m_fTotal = e.m_fRemaining;
}

void CPersonnage::AddPoints(int32_t p_nDelta)
{
    // Added in 64 bits so that a large bonus near the 32-bit limit is clamped instead of
    // overflowing.
    const int64_t n = int64_t(m_nPoints) + p_nDelta;
    m_nPoints = static_cast<int32_t>(std::clamp<int64_t>(n, 0, kPersoPointsMax));
}

void CPersonnage::RaiseProtectionTime(float p_fSeconds, bool p_bForce)
{
    if (!std::isfinite(p_fSeconds))
        return;
    p_fSeconds = std::clamp(p_fSeconds, 0.0f, 3600.0f);
    // Without force the time can only grow, so a short protection does not cut off a longer one;
    // with force any value replaces it, zero included. The clamp above bounds it to an hour.
    if (p_bForce || p_fSeconds > m_fProtectionTime)
        m_fProtectionTime = p_fSeconds;
}

float CPersonnage::GetGauge(int32_t p_nGauge)
{
    // A gauge number out of range reads as full, so it cannot trigger the effects of an empty one.
    return p_nGauge >= 0 && p_nGauge < kPersoGaugeCount ? m_afGauge[p_nGauge] : 1.0f;
}

void CPersonnage::UpdateTimeScale()
{
    const float m = std::clamp(m_fTimeScaleBlend, 0.0f, 1.0f);
    const float g = m_aTimedEffect[2].m_fRemaining > 0.0f ? 0.6f : 0.0f;
    // A scale of 1 is left alone unless this player changed it: the level's
    // objects set the time scale too.
    const float fScale = 1.0f - m * g;
    if (fScale != 1.0f || m_fLastTimeScale != 1.0f)
        World().SetTimeScale(fScale);
    // Remembered so that the return to 1 is sent exactly once, after which the scale is left to
    // others.
    m_fLastTimeScale = fScale;
}

// ---- movement queries ----

float CPersonnage::GetRadius()
{
    const float r = m_Tuning.Get(e_PersoRadius);
    // A dead body takes twice the radius.
    return m_nState == e_PersoDead ? r * 2.0f : r;
}

float CPersonnage::GetHeight()
{
    // MoveAndCollide writes the standing height back into this entry at the start of each move,
    // and the vertical scale applies on top.
    return m_Tuning.Get(e_PersoHeight) * m_afScale[1];
}

float CPersonnage::GetPathSpeed()
{
    return m_Tuning.Get(e_PersoPathSpeed);
}

float CPersonnage::GetWantedSpeed()
{
    // The ratio is taken against the tuning's maximum, not m_fHealthMax, so a health bonus delays
    // the slowdown: at 60 of 120 with a tuning of 100 it is 0.6. The wounded limit is tested first
    // and wins when both apply.
    const float r = m_Tuning.m_fMaxHealth > 0.0f ? m_fHealth / m_Tuning.m_fMaxHealth : 1.0f;
    if (r <= m_Tuning.m_fWoundedRatio)
        return m_Tuning.m_fWoundedSpeed;
    if (r <= m_Tuning.m_fHurtRatio)
        return m_Tuning.m_fHurtSpeed;
    return GetPathSpeed();
}

bool CPersonnage::UsesKeyboardMouse()
{
    return World().GetInputDeviceType(m_nPadIndex) == 0;
}

void CPersonnage::GetCenter(SVector3* p_pOut)
{
    *p_pOut = {m_vPosition.x, m_vPosition.y + GetHeight() * 0.5f, m_vPosition.z};
}

SVector3 CPersonnage::GetCameraFocus()
{
    return {m_vPosition.x, m_vPosition.y + 200.0f, m_vPosition.z};
}

SVector3 CPersonnage::GetPointer()
{
    const SVector3& f = m_MoveController.GetFacing();
    return Add(m_vPosition, Scale(f, 500.0f));
}

void CPersonnage::GetRotation(float p_aafRows[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p_aafRows[r][c] = m_aafRotation[r][c];
}

void CPersonnage::SetMoveDirection(const SVector3& p_rDirection)
{
    if (!std::isfinite(p_rDirection.x) || !std::isfinite(p_rDirection.z))
    {
        if ((m_nReportedBadInput & e_BadDirection) == 0)
        {
            m_nReportedBadInput |= e_BadDirection;
            LogPrint("CPersonnage %d : direction invalide refusee", m_nPlayerIndex);
        }
        return;
    }
    m_MoveController.Reset(&p_rDirection);
    SyncRenderPlacement();
}

// With p_bKeepContact the point is taken as given, otherwise the character is dropped onto the
// ground below it. The previous position moves along, so that a teleport is not taken for a
// movement. A refused point changes nothing.
void CPersonnage::SetPosition(const SVector3& p_rPoint, bool p_bKeepContact)
{
    if (!CheckPoint(p_rPoint, "position"))
        return;
    m_vPosition = p_rPoint;
    m_vMovePrevPos = p_rPoint;
    if (!p_bKeepContact)
        SnapToGround();
    SyncRenderPlacement();
}

// ---- the frame ----

void CPersonnage::ReadMoveInput()
{
    IPersoWorld& w = World();
    const int32_t nPad = m_nPadIndex;
    float z = 0.0f, x = 0.0f;
    // Goals 0 and 1 give minus and plus on z, goals 3 and 2 minus and plus on x. With two opposite
    // goals held the first one tested wins; they do not cancel out.
    if (w.IsDown(nPad, 0))
        z = -w.GetPressure(nPad, 0);
    else if (w.IsDown(nPad, 1))
        z = w.GetPressure(nPad, 1);
    if (w.IsDown(nPad, 3))
        x = -w.GetPressure(nPad, 3);
    else if (w.IsDown(nPad, 2))
        x = w.GetPressure(nPad, 2);
    // One bad axis clears both, so the direction cannot be half valid.
    if (!std::isfinite(x) || !std::isfinite(z))
        x = z = 0.0f;
    // Adds up how far the stick has been moved: pushing it from rest to full adds 1, and holding
    // it there adds nothing.
    m_fStickTravel += std::sqrt((x - m_afStick[0]) * (x - m_afStick[0]) + (z - m_afStick[1]) * (z - m_afStick[1]));
    m_afStick[0] = x;
    m_afStick[1] = z;
}

// Timers and input come first because the state step depends on them; that step fills
// m_vWantedMove, MoveAndCollide consumes it, and the result is published last so that other
// readers see a finished frame.
void CPersonnage::UpdateLogic(bool p_bInputEnabled)
{
    // A replica follows what its owner sends, whatever its index.
    UpdateNetworkSync(World().GetTimeStep());
    if (!m_bLocallyOwned)
    {
        SyncRenderPlacement();
        return;
    }
    // Among locally owned characters only player 0 runs the steps below.
    if (m_nPlayerIndex > 0)
        return;
    IPersoWorld& w = World();
    // On a one-shot escape level the player is held until the title card has gone.
    if (!w.IsTitleCardFinished() && w.IsOneShotEscapeLevel())
        p_bInputEnabled = false;
    m_bInputEnabled = p_bInputEnabled;
    UpdateTimeScale();
    // With input off the timers, health checks and movement all stand still, so protection time is
    // not used up. The camera, the registration and the published state go on.
    if (!p_bInputEnabled)
    {
        UpdateAimCamera();
        if (m_nState != e_PersoDead)
            RegisterAttackable(2);
        PublishVisibleState();
        return;
    }
    float fDt = w.GetTimeStep();
    if (!std::isfinite(fDt) || fDt < 0.0f || fDt > 1.0f)
    {
        if ((m_nReportedBadInput & e_BadTime) == 0)
        {
            m_nReportedBadInput |= e_BadTime;
            LogPrint("CPersonnage %d : pas de temps invalide %g", m_nPlayerIndex, double(fDt));
        }
        // A step that is too long is cut to one second; a negative or non-finite one, infinity
        // included, becomes zero and freezes this frame's timers.
        fDt = std::isfinite(fDt) && fDt > 1.0f ? 1.0f : 0.0f;
    }
    m_fDeltaTime = fDt;
    // Kept so that the height lost over the whole frame can be measured at the end.
    const float fStartY = m_vPosition.y;
    if (m_fProtectionTime > 0.0f)
        m_fProtectionTime = std::max(0.0f, m_fProtectionTime - m_fDeltaTime);
    if (m_fActionTimer > 0.0f)
        m_fActionTimer -= m_fDeltaTime;
    for (float& t : m_afActionTimers)
        if (t > 0.0f)
            t -= m_fDeltaTime;
    if (m_fAimHoldTime > 0.0f)
        m_fAimHoldTime -= m_fDeltaTime;
    m_vWantedMove = {0, 0, 0};
    // A dead or protected player is not registered as attackable for this frame.
    if (m_nState != e_PersoDead && IsProtectionOver())
        RegisterAttackable(2);
    RegisterActive();
    ReadMoveInput();
    UpdateTimedEffects();
    UpdateGauges();
    UpdateEvade();
    // Before the state step, so a death decided here is already handled by that step in the same
    // frame.
    CheckHealthRunOut();
    // Level scripts and placement: the go-to request, then the previews.
    UpdateDelayedGoto();
    ClearPendingImpact();
    m_BarricadePlacer.UpdateBarricadePreview();
    m_TurretPlacer.UpdateTurretPreview();
    UpdateStateStep();
    UpdateAimCamera();
    // A controlled player's wanted move is computed but not applied here.
    if (m_nState != e_PersoControlled)
        MoveAndCollide();
    UpdateGroundProbe();
    SyncRenderPlacement();
    // Only downward movement counts: from 300 to 280 adds 20, and climbing back takes nothing off.
    if (m_vPosition.y < fStartY)
        m_fFallDistance += fStartY - m_vPosition.y;
    m_bFirstLogicFrame = false;
    PublishVisibleState();
}

// In the branches with a motion of their own the order is fixed: the state's update sets the
// motion, ComputeFrameMove overwrites m_vWantedMove, and AddStateMotion adds to it. Adding earlier
// would lose the motion.
void CPersonnage::UpdateStateStep()
{
    switch (m_nState)
    {
    case e_PersoNormal:
    case e_PersoReload:
    case e_PersoShellReload:
    case e_PersoShellReloadEnd:
        ComputeFrameMove(true);
        break;
    case e_PersoDead:
        // These two kinds neither fade nor fall: the wanted move stays at the zero UpdateLogic
        // gave it.
        if (m_nDeathKind == 6 || m_nDeathKind == 7)
            break;
        UpdateDeadFade();
        ComputeFrameMove(false);
        break;
    case e_PersoAfterDamage:
        UpdateDamageReaction();
        ComputeFrameMove(false);
        AddStateMotion(m_vReactionMotion);
        break;
    case e_PersoEvade:
    case e_PersoEvadeRecovery:
        ComputeFrameMove(false);
        AddStateMotion(m_vEvadeMotion);
        break;
    case e_PersoBed:
        UpdateBedRest();
        ComputeFrameMove(false);
        break;
    case e_PersoRevived:
        UpdateRevived();
        ComputeFrameMove(false);
        break;
    case e_PersoSpawn:
        UpdateSpawn();
        ComputeFrameMove(false);
        break;
    case e_PersoInteraction:
        UpdateTimedInteraction();
        ComputeFrameMove(false);
        break;
    case e_PersoFishing:
        UpdateFishing();
        ComputeFrameMove(false);
        break;
    case e_PersoFinishMove:
        UpdateFinishMove();
        ComputeFrameMove(false);
        AddStateMotion(m_vFinishMotion);
        break;
    default:
        ComputeFrameMove(false);
        break;
    }
}

void CPersonnage::AddStateMotion(const SVector3& p_rMotion)
{
    // A motion out of range is dropped, leaving the move that ComputeFrameMove made.
    if (IsLocallyOwned() && IsValidPoint(p_rMotion))
        m_vWantedMove = Add(m_vWantedMove, p_rMotion);
}

void CPersonnage::ComputeFrameMove(bool p_bMayRun)
{
    // Running is a matter of the animation layers; the controller walks at
    // the wanted speed either way. The movement itself is held while the
    // protection time runs (a return from a forbidden place) and in the
    // states without free movement.
    (void)p_bMayRun;
    // The states in which the pad may move the player; the others still run the controllers, so
    // falling and impulses go on.
    const bool bFree = m_nState == e_PersoNormal || m_nState == e_PersoReload || m_nState == e_PersoShellReload ||
                       m_nState == e_PersoShellReloadEnd || m_nState == e_PersoControlled;
    // A scripted path walks the player: the pad does not move it meanwhile.
    const bool bPath = IsFollowingPath() && IsLocallyOwned();
    m_MoveController.Update(m_bInputEnabled && bFree && !bPath, m_nState == e_PersoState8,
                            m_bWalkOnly || m_nState == e_PersoState8);
    m_JumpController.Update(false, false);
    SVector3 vMove = m_MoveController.GetFrameDisplacement();
    if (!IsLocallyOwned())
        return;
    // An impulse already under way is let through; the walk alone is held.
    if (m_fProtectionTime > 0.0f && !m_MoveController.IsImpulseRunning())
        vMove = {0, 0, 0};
    SVector3 vPathMove{0, 0, 0};
    // Comes after the protection test, so a scripted path walks on even while the pad's movement
    // is held. It replaces the controller's move and is not added to it.
    if (bPath && StepPathWalk(&vPathMove))
        vMove = vPathMove;
    const SVector3& vFall = m_JumpController.GetDisplacement();
    // The walk gives the horizontal part; from the jump controller only the vertical displacement
    // is used.
    m_vWantedMove = {vMove.x, vMove.y + vFall.y, vMove.z};
    if (!IsValidPoint(m_vWantedMove))
    {
        if ((m_nReportedBadInput & e_BadFrameMove) == 0)
        {
            m_nReportedBadInput |= e_BadFrameMove;
            LogPrint("CPersonnage %d : deplacement invalide refuse", m_nPlayerIndex);
        }
        m_vWantedMove = {0, 0, 0};
    }
}

// Changes the wanted move, not the position, so that the characters in the way bend the move
// before the level sweep tests it.
void CPersonnage::PushOutOfCharacters()
{
    if ((IsDead() && !IsDowned()) || m_nState == e_PersoFinishMove)
        return;
    SVector3 D = m_vWantedMove;
    const SVector3 D0 = D;
    SVector3 E = Add(m_vPosition, D);
    const bool bStill = D0.x == 0.0f && D0.y == 0.0f && D0.z == 0.0f;
    // Squared limit for the corrected move. A moving player may not end up faster than it wanted
    // to go; a still one may be pushed by at most the root of 20, about 4.5 units.
    const float L2 = bStill ? 20.0f : Dot(D0, D0);
    const float fOwnRadius = GetRadius();
    const float fOwnHeight = GetHeight();
    for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
    {
        CCharacterMessage* pOther = GetActiveCharacter(i);
        if (pOther == nullptr || pOther == this)
            continue;
        const int32_t nKind = pOther->GetKind();
        // An evading player passes through everyone except this kind.
        if (m_nState == e_PersoEvade && nKind != e_KindVolcanoZombie)
            continue;
        // A player who stands still is displaced by quest characters alone.
        if (bStill && nKind != e_KindQuestCharacter)
            continue;
        if ((pOther->m_nFlags & kGameFlagCollisionsOff) != 0 || nKind == e_KindBait)
            continue;
        // Bodies of the dead do not block, but a downed player does.
        if (pOther->IsDead())
        {
            CPersonnage* pPlayer = pOther->GetCategory() == e_CategoryPlayer ? dynamic_cast<CPersonnage*>(pOther) : nullptr;
            if (pPlayer == nullptr || !pPlayer->IsDowned())
                continue;
        }
        SVector3 P;
        pOther->GetTargetPoint(&P);
        SVector3 vPush = {0, 0, 0};
        if (CylindersOverlap(P, pOther->GetRadius(), pOther->GetHeight(), E, fOwnRadius, fOwnHeight, &vPush) != 0)
        {
            // Both the move and its end point take the push, so the next character is tested
            // against the corrected end point.
            D = Add(D, vPush);
            E = Add(E, vPush);
        }
    }
    // Pushes that turn the move around stop it instead: wanting (3, 0, 0) and pushed by (-5, 0, 0)
    // leaves (-2, 0, 0), whose dot product is -6, so the player stays put.
    if (Dot(D, D0) < 0.0f)
        D = {0, 0, 0};
    const float d2 = Dot(D, D);
    // Cuts the length, not the direction: a wanted length of 3 that became (3, 0, 4), length 5, is
    // scaled by 0.6 to (1.8, 0, 2.4).
    if (d2 > L2 && d2 > 0.0f)
        D = Scale(D, std::sqrt(L2 / d2));
    m_vWantedMove = D;
}

// Order of a move: push out of characters, slide along what lies at the end point, sweep, then
// find the ground. Each step works on the result of the one before, and e_PersoState2 skips the
// pushes, the sweep and the standing test.
void CPersonnage::MoveAndCollide()
{
    IPersoWorld& w = World();
    // Read from the table's first kind, whatever kind this character is. It is compared with the
    // vertical part of a normal, so a smaller value means a steeper face.
    const float fSlope = g_aPersoMoveTuningTable[e_PersoSlopeLimit * kPersoMoveTuningKinds];
    const float fStep = m_Tuning.Get(e_PersoStepHeight);
    // Has to precede the pushes and the sweep, which take their height from this entry through
    // GetHeight.
    m_Tuning.m_afEntry[e_PersoHeight] = m_Tuning.m_afEntry[e_PersoStandingHeight];
    if (m_nState != e_PersoState2)
        PushOutOfCharacters();
    m_vMovePrevPos = m_vPosition;
    SVector3 E = Add(m_vPosition, m_vWantedMove);
    // A steep face or an object under the end point: the move slides along it.
    const SPersoSegmentHit Dest = w.CollideSegment(Add(E, {0, 20, 0}), Sub(E, {0, 20, 0}));
    if (Dest.m_nKind == 3 || (Dest.m_nKind == 2 && Dest.m_vNormal.y < fSlope))
    {
        const SVector3 vMove = Sub(E, m_vMovePrevPos);
        const float fN = HorizontalLength(Dest.m_vNormal);
        // A level normal has no horizontal part and so gives no direction to slide along.
        if (fN > 0.0f)
        {
            const SVector3 n = {Dest.m_vNormal.x / fN, 0.0f, Dest.m_vNormal.z / fN};
            // Only a move into the face is bent; one leading away from it stays as it is.
            if (Dot(vMove, n) < 0.0f)
            {
                // Horizontal direction along the face. With n = (1, 0, 0) and a move of (-3, 0,
                // 4), t is (0, 0, -1) and the projection leaves (0, 0, 4): the part into the face
                // is gone. The vertical part is put back afterwards.
                const SVector3 t = {n.z, 0.0f, -n.x};
                E = Add(m_vMovePrevPos, Scale(t, Dot(t, vMove)));
                E.y += vMove.y;
            }
        }
    }
    if (m_nState != e_PersoState2)
    {
        SVector3 vOut = m_vMovePrevPos;
        m_nSweepResult = w.SweepCharacter(vOut, m_vMovePrevPos, E, GetRadius(), GetHeight(), fStep);
        // An unusable sweep result leaves the character where it was.
        m_vPosition = IsValidPoint(vOut) ? vOut : m_vMovePrevPos;
    }
    else
        m_vPosition = E;
    m_fMovedDistance = std::sqrt(Dot(Sub(m_vPosition, m_vMovePrevPos), Sub(m_vPosition, m_vMovePrevPos)));
    // Read here because the ground queries further down replace the shared result.
    m_nLastHitKind = w.GetLastHitKind();
    // A burning thicket the character walks into sets it alight.
    for (int32_t n = w.CountBurningThicketsTouched(m_vPosition, GetRadius(), GetHeight()); n > 0; --n)
        CatchFire();
    // m_bOnGround still holds the last frame's answer, which belongs to the previous position.
    // ReturnToPathNode starts from this point.
    if (m_bOnGround)
        m_vLastGroundedPos = m_vMovePrevPos;
    // Leaves before the ground test: ReturnToPathNode moves the character and settles its ground
    // contact itself.
    if (w.IsInWrongPlace(m_vPosition))
    {
        ReturnToPathNode();
        return;
    }
    // An impulse never pushes the character off an edge.
    if (m_bOnGround && m_MoveController.IsImpulseRunning())
    {
        const SPersoSegmentHit Below = w.CollideSegment(Add(m_vPosition, {0, 20, 0}), Sub(m_vPosition, {0, 19, 0}));
        // Nothing from 20 above to 19 below the new place: the horizontal part of the move is
        // taken back, the vertical part stays.
        if (Below.m_nKind == 0)
        {
            m_vPosition.x = m_vMovePrevPos.x;
            m_vPosition.z = m_vMovePrevPos.z;
        }
    }
    // Ground: a segment down from the step height above the feet, else the
    // ground probe finding ground just below it.
    const SVector3 Q = Add(m_vPosition, {0, fStep, 0});
    m_nGroundInstance = -1;
    // While falling the search reaches one unit deeper. With a step height of 30 the segment is
    // 33.2 long when falling and 32.2 otherwise, so it ends 3.2 or 2.2 below the feet.
    const float fDepth = m_JumpController.GetDisplacement().y < 0.0f ? fStep + 1.0f : fStep;
    bool bGround = false;
    SVector3 vContact = m_vPosition;
    SVector3 vNormal = {0, 1, 0};
    // Made in all states, because the ground height below needs it even when standing is not
    // tested.
    const SPersoGroundProbe Probe = w.ProbeGround(Q);
    if (m_nState == e_PersoState2)
        bGround = false;
    else
    {
        const SPersoSegmentHit Down = w.CollideSegment(Q, Sub(Q, {0, fDepth + 2.2f, 0}));
        if (Down.m_nKind != 0)
        {
            bGround = true;
            // The fraction of the segment becomes a height: with the feet at 100, a step height of
            // 30 and no fall, the segment starts at 130, and a hit at 0.5 puts the contact at 130
            // - 16.1 = 113.9, a step up.
            vContact = {Q.x, Q.y - Down.m_fFraction * (fDepth + 2.2f), Q.z};
            vNormal = Down.m_vNormal;
            if (Down.m_nKind == 3)
                m_nGroundInstance = Down.m_nInstance;
        }
        else if (Probe.m_nKind != 0 && Probe.m_fDistance < fDepth + 0.2f)
        {
            // Second chance when the segment missed, with a shorter margin of 0.2 instead of 2.2.
            // No ground instance is recorded this way.
            bGround = true;
            vContact = {Q.x, Q.y - Probe.m_fDistance, Q.z};
            vNormal = Probe.m_vNormal;
        }
        // The second test is the stricter one: a steep face that does not point downwards still
        // counts as ground.
        if (bGround && vNormal.y < fSlope && vNormal.y < -0.1f)
        {
            // The underside of a surface: no standing there.
            bGround = false;
            m_vPosition.y -= GetHeight();
        }
    }
    // Without ground below, a level 10000 units down stands in, so the height above ground comes
    // out as very large.
    m_fGroundY = Probe.m_nKind != 0 ? Q.y - Probe.m_fDistance : m_vPosition.y - 10000.0f;
    if (bGround)
    {
        // Taking over the contact point is what lifts the character onto steps and keeps it on
        // downward slopes.
        m_vPosition = vContact;
        m_bOnGround = true;
        m_vGroundNormal = vNormal;
    }
    else
        m_bOnGround = false;
    // Computed after the contact has been taken over, so it describes the final position.
    m_fHeightAboveGround = m_vPosition.y - m_fGroundY;
    if (m_bOnGround && IsLocallyOwned())
        UpdateSpecialGround(m_fDeltaTime, true);
    const float h = HorizontalLength(Sub(m_vPosition, m_vMovePrevPos));
    const float fRef = m_Tuning.Get(e_PersoPathSpeed);
    m_bMoved = h > 0.1f;
    // Half the path speed is the mark: at 300 units per second and a step of 0.02 s that is 3
    // units.
    m_bMovedHalf = h > m_fDeltaTime * fRef * 0.5f;
    // 1 means exactly the path speed: 6 units in 0.02 s at a path speed of 300 gives 1. A frozen
    // frame gives 0 instead of a division by zero.
    m_fMoveRatio = m_fDeltaTime > 0.0f && fRef > 0.0f ? h / m_fDeltaTime / fRef : 0.0f;
}

// Goes to the graph node nearest the last place the character stood, or to that place itself when
// no usable node is found.
void CPersonnage::ReturnToPathNode()
{
    SVector3 P = m_vLastGroundedPos;
    SVector3 vNode;
    if (World().FindNearestNode(m_vLastGroundedPos, &vNode) && IsValidPoint(vNode))
        P = vNode;
    LogPrint("CPersonnage %d : lieu interdit, retour en (%.0f, %.0f, %.0f)", m_nPlayerIndex, double(P.x),
             double(P.y), double(P.z));
    SetPosition(P, true);
    m_vLastGroundedPos = P;
    SnapToGround();
    m_JumpController.Reset();
    m_vWantedMove = {0, 0, 0};
    // Not forced, so a longer protection already running is kept.
    RaiseProtectionTime(kWrongPlaceProtection, false);
}

// Probes from the step height above the feet, so ground slightly above them is found too: feet at
// 100, step 30 and a distance of 50 give 130 - 50 = 80. The drop has no limit. Without ground the
// height stays, yet the character counts as standing and any fall ends.
void CPersonnage::SnapToGround()
{
    const float fStep = m_Tuning.Get(e_PersoStepHeight);
    SVector3 Q = {m_vPosition.x, m_vPosition.y + fStep, m_vPosition.z};
    const SPersoGroundProbe Probe = World().ProbeGround(Q);
    m_bOnGround = true;
    if (Probe.m_nKind != 0 && std::isfinite(Probe.m_fDistance))
        m_vPosition.y = Q.y - Probe.m_fDistance;
    m_fGroundY = m_vPosition.y;
    m_vMovePrevPos = m_vPosition;
    m_vLastGroundedPos = m_vPosition;
    m_JumpController.Reset();
}

// Looks one radius ahead, first along the actual movement and then along the facing, for ground
// between 40 above and 40 below. The first gap found drops the pending move request, so the player
// does not walk off the edge on it.
void CPersonnage::UpdateGroundProbe()
{
    m_bLedge = false;
    if (!m_bOnGround)
        return;
    IPersoWorld& w = World();
    SVector3 aDirections[2] = {Sub(m_vPosition, m_vMovePrevPos), m_MoveController.GetFacing()};
    for (SVector3 d : aDirections)
    {
        d.y = 0.0f;
        const float l = HorizontalLength(d);
        // Also passes over a length that is not a number, since it fails the comparison.
        if (!(l > 0.0f))
            continue;
        // Keeps the direction and gives it the radius as length: a move of (0, 0, 5) with a radius
        // of 40 looks at (0, 0, 40).
        d = Scale(d, GetRadius() / l);
        const SVector3 P = Add(m_vPosition, d);
        if (w.CollideSegment(Add(P, {0, 40, 0}), Sub(P, {0, 40, 0})).m_nKind == 0)
        {
            m_MoveController.ClearMoveRequest();
            m_bLedge = true;
            return;
        }
    }
}

// Must follow each change of position or facing that is meant to show: it rebuilds the rotation
// and the heading, then relinks the instance to the world cell of its new place.
void CPersonnage::SyncRenderPlacement()
{
    const SVector3& f = m_MoveController.GetFacing();
    // Rows as the models are stored (z up): up x facing, minus the facing, up.
    m_aafRotation[0][0] = f.z;
    m_aafRotation[0][1] = 0.0f;
    m_aafRotation[0][2] = -f.x;
    m_aafRotation[1][0] = -f.x;
    m_aafRotation[1][1] = 0.0f;
    m_aafRotation[1][2] = -f.z;
    m_aafRotation[2][0] = 0.0f;
    m_aafRotation[2][1] = 1.0f;
    m_aafRotation[2][2] = 0.0f;
    // Facing +X is 0 degrees, facing +Z is 90.
    m_View.m_fHeadingDegrees = std::atan2(f.z, f.x) * 180.0f / 3.14159265f;
    // Until play reads the look input the aim camera looks the way the
    // player faces (the level's start and the scripts turn it).
    if (DrivesAimCamera() && !m_bAimCameraFree && std::isfinite(m_View.m_fHeadingDegrees))
        GetPersoCameraRecord().m_fYaw = m_View.m_fHeadingDegrees;
    World().RelinkInstance(*this);
}

void CPersonnage::PublishVisibleState()
{
    // IsDead, IsDowned and IsTargetable read this copy along with the live state.
    m_nPublishedState = m_nState;
    // Uses the distance really covered, so a player walking against a wall shows a speed near
    // zero.
    m_fPublishedSpeed = m_fDeltaTime > 0.0f ? m_fMovedDistance / m_fDeltaTime : 0.0f;
    if (!m_pVisible || !m_bLocallyOwned)
        return;
    SPersoVisibleState& s = m_pVisible->GetState();
    s.m_fHealth = m_fHealth;
    s.m_fSpeed = std::isfinite(m_fPublishedSpeed) ? m_fPublishedSpeed : 0.0f;
    s.m_nState = static_cast<int16_t>(m_nState);
    // A lit torch hides the lamp: 1 torch, 2 lamp, 0 neither.
    s.m_nLightKind = m_bTorchLit ? 1 : (m_bLampOn ? 2 : 0);
    s.m_fLightScale = 1.0f;
    // 255 stands for no damage type, so only 0 to 254 are passed on.
    s.m_nLastDamageType = m_nLastDamageType >= 0 && m_nLastDamageType < 255 ? uint8_t(m_nLastDamageType) : 255;
    for (int32_t i = 0; i < kPersoTimedEffectCount; ++i)
    {
        const SPersoTimedEffect& e = m_aTimedEffect[i];
        // Share left, in percent: 7.5 of 15 seconds gives 50.
        const float f = e.m_fTotal > 0.0f ? e.m_fRemaining / e.m_fTotal * 100.0f : 0.0f;
        // Clamped before the cast, because converting a float outside the byte's range is
        // undefined in C++.
        s.m_anTimedEffect[i] = static_cast<uint8_t>(std::isfinite(f) ? std::clamp(f, 0.0f, 100.0f) : 0.0f);
    }
    for (int32_t i = 0; i < kPersoGaugeCount; ++i)
        s.m_afGauges[i] = m_afGauge[i];
    s.m_fSecondRatio = m_afStatValues[1] >= 1.0f ? m_afStatValues[2] / m_afStatValues[1] : 0.0f;
    s.m_fFirstRatio = m_fHealthMax > 0.0f ? m_afStatValues[0] / m_fHealthMax * 100.0f : 0.0f;
    s.m_fLavaTime = m_fLavaTime;
    for (int32_t p = 0; p < kPersoArmourPieces; ++p)
        s.m_anWornItems[p] = m_anWornItems[p];
    const int32_t nHand = m_Weapons.GetWeaponItemIndex();
    // An item number that does not fit 16 bits is sent as -1, an empty hand, and not as a wrapped
    // number.
    s.m_nHandItem = static_cast<int16_t>(nHand >= 0 && nHand < 32768 ? nHand : -1);
    s.m_nCountA = static_cast<int16_t>(std::clamp(m_Weapons.GetMagazine(), -32768, 32767));
    s.m_nCountB = static_cast<int16_t>(std::clamp(m_Weapons.GetReserveAmmo(), -32768, 32767));
    if (IsValidPoint(m_Weapons.GetAimPoint()))
        s.m_vAimPoint = m_Weapons.GetAimPoint();
    // The tools running in hand, which the other machines show from here.
    s.m_nFlamethrower = m_Weapons.m_bFlamethrowerRunning ? 1 : 0;
    s.m_nChainsawHit = m_Weapons.m_bChainsawHitSomething ? 1 : 0;
    s.m_nChainsawBlood = m_Weapons.m_bChainsawHitFlag ? 1 : 0;
    s.m_nChainsawRunning = m_Weapons.m_bChainsawRunning ? 1 : 0;
    s.m_nChainsawEmpty = m_Weapons.m_bChainsawEmpty ? 1 : 0;
    s.m_nToolBits = uint8_t((m_Weapons.m_bBlowerRunning ? kPersoToolBlowerRunning : 0) |
                            (m_Weapons.m_bBlowerEmpty ? kPersoToolBlowerEmpty : 0) |
                            (m_Weapons.m_bElectrogunEmpty ? kPersoToolElectrogunEmpty : 0));
    // Marked once the whole record is filled, so a half-written state is not announced.
    m_pVisible->SetDirty(true);
}

void CPersonnage::Update()
{
    CCharacterMessage::Update();
    // A player character is drawn wherever it stands: its skinned model
    // gives no view mask before it has been drawn once.
    m_nFlags |= kVantorFlagVisible;
}

void CPersonnage::PostUpdate()
{
    if (m_nPlayerIndex > 0)
        return;
    // Set before the weapons run, 140 units above the feet.
    m_vReferencePoint = {m_vPosition.x, m_vPosition.y + 140.0f, m_vPosition.z};
    // Runs in the second pass, after all players have moved in UpdateLogic, so weapons work with
    // this frame's positions.
    if (m_bLocallyOwned && m_bInputEnabled)
        m_Weapons.Update(m_fDeltaTime);
}

// Until the action table and the animation layers come: the model's idle
// (its first animation) while standing or waking, its walk (the second)
// while moving, on layer 0.
void CPersonnage::UpdatePresentation()
{
    if (m_nPlayerIndex == 0)
    {
        // The context action first: an offer nearer than the first control
        // proposing itself takes the interact press and the prompt.
        UpdateContextAction();
        UpdateControlProposals();
        DrawFloatingMessage();
        UpdateMapToggle();
    }
    DrawOverheadText();
    UpdateStatusIcon();
    if (m_pVisible)
    {
        m_pVisible->ApplyVisibleState();
        m_pVisible->UpdateEffects(World().GetTimeStep());
    }
    // The aim a broken weapon's burst shows runs out.
    if (m_fAimVisualTime > 0.0f)
    {
        // Read from the clock because UpdateLogic refreshes m_fDeltaTime only for a locally owned
        // player with input on, while this display has to run out on the others too.
        const float fStep = World().GetTimeStep();
        m_fAimVisualTime = std::isfinite(fStep) ? std::max(0.0f, m_fAimVisualTime - std::max(fStep, 0.0f)) : 0.0f;
    }
    UpdateLights();
    UpdateLampShadowIndex();
    UpdateEffects();
    UpdateVisibleEffects(World().GetTimeStep());
    RefreshEquipment();
    UpdateArmourModels();
    CSarvelInstanceGame* pModel = GetRenderModel();
    SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
    // Without described animations there is no throw animation to release the item, so this takes
    // its place.
    if (pPlayer == nullptr || !HasDescribedBody())
        UpdateThrowWithoutBody();
    if (pPlayer == nullptr)
        return;
    if (HasDescribedBody())
    {
        // The layers drive the player the render instance has now.
        m_AnimPlayerLayers.Bind(pPlayer);
        if (!m_bLocallyOwned)
            UpdateTwistMode(m_nHandClass);
        UpdateTorsoTwist();
        UpdateAnimLayers();
        return;
    }
    // A body a level script gave (the sample figure): its idle and walk.
    const bool bWalk = m_nState != e_PersoSpawn && m_fPublishedSpeed > 30.0f;
    // A model that has no walk falls back to its idle animation.
    const int32_t nAnim = bWalk && pPlayer->FindAnimSet(kPersoStandInWalk) != nullptr ? kPersoStandInWalk : kPersoStandInIdle;
    if (pPlayer->FindAnimSet(nAnim) == nullptr)
        return;
    const SarvelEngine::SAnimQueueEntry* pEntry = pPlayer->GetLayerEntry(0);
    // Started only when the layer is not already looping this animation; otherwise it would begin
    // again each frame.
    if (pEntry == nullptr || pEntry->m_nAnim != nAnim || pEntry->m_bLoop == 0)
        pPlayer->PlayLooped(nAnim, 1.0f, 0, 0, 1.0f);
}

// ---- body ----

bool CPersonnage::LoadCharacterBody()
{
    auto pInfo = std::make_unique<SPersoInfo>();
    const std::string sChosen = m_sCharacterFolder.empty() ? kPersoDefaultCharacterFolder : m_sCharacterFolder;
    bool bLoaded = pInfo->Load(sChosen.c_str(), "Info.xml");
    std::string sPlayed = sChosen;
    // A second attempt makes sense only when the chosen folder is not already the default one. The
    // character number changes along with it, because the foot bones are picked by that number.
    if (!bLoaded && sChosen != kPersoDefaultCharacterFolder)
    {
        LogPrint("Character %s has no usable Info.xml: %s is played\n", sChosen.c_str(), kPersoDefaultCharacterFolder);
        bLoaded = pInfo->Load(kPersoDefaultCharacterFolder, "Info.xml");
        sPlayed = kPersoDefaultCharacterFolder;
        // The default character's body, bones and voice go together.
        m_nCharacterNumber = kPersoDefaultCharacterNumber;
    }
    if (bLoaded)
        LoadCharacterSounds(sPlayed);
    if (!bLoaded)
    {
        LogPrint("No character description could be read for player %d\n", int(m_nPlayerIndex));
        return false;
    }
    // The member takes ownership before the body is made, since CreateRenderInstance keeps a
    // pointer to the description.
    m_pOwnedInfo = std::move(pInfo);
    CreateRenderInstance(*m_pOwnedInfo);
    return m_bBodyCreated;
}

// The description must outlive the body: m_pPersoInfo and m_pFinishMoves go on pointing to it. On
// an early return the description and the new health remain, but m_bBodyCreated is not set.
void CPersonnage::CreateRenderInstance(const SPersoInfo& p_rInfo)
{
    // Set before the health is computed, because GetStatMultiplier reads it and answers 1 while it
    // is null.
    m_pPersoInfo = &p_rInfo;
    m_fHealthMax = m_Tuning.m_fMaxHealth * GetStatMultiplier(e_PersoStatHealth);
    // Health is filled up again here, so making a body during play also heals the player.
    m_fHealth = m_fHealthMax;
    if (g_pSarvelInstanceGameManager == nullptr)
    {
        LogPrint("CreateRenderInstance: no render instances in this level\n");
        return;
    }
    // A model a level script gave first makes way for the described one.
    if (CSarvelInstanceGame* pOld = GetRenderModel())
        pOld->RemoveFromWorldCell();
    auto* pBody = new CSarvelPerso(this);
    if (g_pSarvelInstanceGameManager->CreateForInstance(m_nId, p_rInfo.m_szMeshFile, kPersoRenderLayers,
                                                        kPersoRenderQueue, pBody) == nullptr)
    {
        // The manager did not take the body, so it is still ours to delete; after a success it is
        // not.
        delete pBody;
        LogPrint("CreateRenderInstance: %s could not be made\n", p_rInfo.m_szMeshFile);
        return;
    }
    g_pSarvelInstanceGameManager->SetOwner(m_nId, this);
    if (pBody->GetModel() < 0)
        LogPrint("CreateRenderInstance: %s has no model\n", p_rInfo.m_szMeshFile);
    pBody->CreateAnimPlayer();
    if (SarvelEngine::CSarvelAnimPlayer* pPlayer = pBody->GetAnimPlayer())
    {
        pPlayer->AllocAnimSets(2);
        g_pSarvelInstanceGameManager->LoadAnimFileFor(pBody, p_rInfo.m_szAnimFile, 0);
        pPlayer->CreateBlendRecords();
    }
    // Bound even when there is no animation player; UpdateAnimLayers tests for that.
    m_AnimPlayerLayers.Bind(pBody->GetAnimPlayer());
    m_AnimLayers.Reset();
    m_bBodyCreated = true;
    SetBodyRenderValues();
    // The bones the other parts of the body use.
    m_nBoneSpine = GetBoneIndex(p_rInfo.m_szBoneSpine);
    m_nBoneSpine2 = m_nBoneSpine;
    m_nBoneRightShoulder = GetBoneIndex(p_rInfo.m_szBoneRightShoulder);
    m_nBoneLeftLeg = GetBoneIndex(p_rInfo.m_szBoneLeftLeg);
    m_nBoneRightLeg = GetBoneIndex(p_rInfo.m_szBoneRightLeg);
    m_nBoneAim = GetBoneIndex(p_rInfo.m_szBoneAim);
    m_nBoneRightHandProps = GetBoneIndex(p_rInfo.m_szBoneRightHandProps);
    m_nBoneLeftHandProps = GetBoneIndex(p_rInfo.m_szBoneLeftHandProps);
    m_nBoneRightRope = GetBoneIndex(p_rInfo.m_szBoneRightRope);
    m_nBoneLeftRope = GetBoneIndex(p_rInfo.m_szBoneLeftRope);
    // The mover: its own model and animations, the root motion of the
    // reactions and finish moves.
    auto pMoverModel = std::make_unique<CPersoMoverModel>();
    // Kept because the model itself is moved into m_pMover, while the finish moves' animations
    // still have to be loaded into it below.
    CPersoMoverModel* pMoverInstance = pMoverModel.get();
    m_pMover = std::make_unique<CAnimMover>(std::move(pMoverModel));
    if (!m_pMover->Init(p_rInfo.m_szMoverMeshFile, p_rInfo.m_szMoverAnimFile, k_szMoverBone, kPersoMoverOption))
    {
        LogPrint("Player %d has no mover (%s, %s)\n", int(m_nPlayerIndex), p_rInfo.m_szMoverMeshFile,
                 p_rInfo.m_szMoverAnimFile);
        m_pMover.reset();
        // The model has gone with the mover, so this pointer would dangle.
        pMoverInstance = nullptr;
    }
    m_Equipment.SetHandPropsBones(m_nBoneRightHandProps, m_nBoneLeftHandProps);
    m_Equipment.GetRopeBow().SetCharacterRopeBones(m_nBoneLeftRope, m_nBoneRightRope);
    m_Equipment.GetRopeBow().LoadModel();
    ClearArmourBones();
    InitFootDust();
    InitVoice();
    ReplaceTextures();
    ApplyTextureAlternatives(m_bTextureAlternatives);
    if (p_rInfo.m_nFinishMoveCount > 0)
    {
        if (pBody->GetAnimPlayer() != nullptr)
            g_pSarvelInstanceGameManager->LoadAnimFileFor(pBody, p_rInfo.m_szPersoFinishAnimFile, 1000);
        if (pMoverInstance != nullptr &&
            !pMoverInstance->LoadAnimations(p_rInfo.m_szPersoFinishMoverAnimFile, kPersoFinishMoverSlot))
            LogPrint("Player %d: the finish moves' mover animations %s could not be read\n", int(m_nPlayerIndex),
                     p_rInfo.m_szPersoFinishMoverAnimFile);
        // Borrowed from the description, not copied.
        m_pFinishMoves = p_rInfo.m_aFinishMoves;
        m_nFinishMoveCount = p_rInfo.m_nFinishMoveCount;
    }
    SyncRenderPlacement();
    LogPrint("Player %d is %s (%s)\n", int(m_nPlayerIndex), p_rInfo.m_szCharName, p_rInfo.m_szMeshFile);
}

void CPersonnage::SetBodyRenderValues()
{
    const int32_t nIndex = int32_t(GetIndex());
    const float fZero = 0.0f;
    const float fOne = 1.0f;
    SarvelEngine::SetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightPercent), nIndex, &fZero);
    SarvelEngine::SetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightColor), nIndex, kPersoBodyGlowColour);
    SarvelEngine::SetInstanceSemanticValue(GameSemantic(e_GameSemantic_DaridLightBloomPercent), nIndex, &fOne);
    const int32_t nStencil = kPersoBodyStencilValue;
    SarvelEngine::SetInstanceSemanticValue(kPersoStencilSemantic, nIndex, &nStencil);
}

// ---- the body's foot dust and texture alternatives ----

namespace
{
// What the foot dust reads of a player's body.
class CPersoFootDustOwner final : public IFxFootDustOwner
{
  public:
    explicit CPersoFootDustOwner(CPersonnage& p_rPlayer) : m_rPlayer(p_rPlayer) {}
    // The bones count only if the skeleton was evaluated in this very frame; otherwise the dust
    // would be placed by an older pose.
    bool IsSkeletonCurrent() const override
    {
        const CSarvelInstanceGame* pBody = m_rPlayer.GetRenderModel();
        return pBody != nullptr && pBody->m_nEvaluatedFrame == SarvelEngine::GetEngineFrameCounter();
    }
    SVector3 GetBoneTranslation(int32_t p_nBone) const override
    {
        const SMatrix34 M = m_rPlayer.GetBoneMatrix(p_nBone);
        // The translation is the fourth column of the 3 x 4 matrix.
        return {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]};
    }
    SVector3 GetMoveDirection() const override { return m_rPlayer.m_MoveController.GetFacing(); }

  private:
    // Valid because the player itself owns this object, through m_pFootDustOwner.
    CPersonnage& m_rPlayer;
};
} // namespace

bool GetFootDustBoneNames(int32_t p_nCharacter, const char** p_ppLeft, const char** p_ppRight)
{
    switch (p_nCharacter)
    {
    case 1:
    case 2:
        *p_ppLeft = "SK_LeftFoot_Idris";
        *p_ppRight = "SK_RightFoot_Idris";
        return true;
    case 0:
    case 3:
        *p_ppLeft = "SK_LeftFoot_Maren";
        *p_ppRight = "SK_RightFoot_Maren";
        return true;
    // An unknown character leaves both names untouched, and InitFootDust then sets up no dust.
    default:
        return false;
    }
}

void CPersonnage::InitFootDust()
{
    const char* szLeft = nullptr;
    const char* szRight = nullptr;
    if (!GetFootDustBoneNames(m_nCharacterNumber, &szLeft, &szRight))
        return;
    // Made once and kept when the body is created again, so the pointer handed to m_FootDust does
    // not go stale.
    if (!m_pFootDustOwner)
        m_pFootDustOwner = std::make_unique<CPersoFootDustOwner>(*this);
    m_FootDust.Init(m_pFootDustOwner.get(), GetBoneIndex(szLeft), GetBoneIndex(szRight), -1, -1);
}

void CPersonnage::ApplyTextureAlternatives(bool p_bOn)
{
    CTextureSwapTable* pTable = g_pTextureSwapTable;
    if (pTable == nullptr || m_pPersoInfo == nullptr || m_nId == kVantorInstanceNoId)
        return;
    // The count comes from the character's description, so it is bounded by the size of the arrays
    // before they are walked.
    const int32_t nCount = std::clamp(m_pPersoInfo->m_nTextureAlternativeCount, 0, kPersoTextureAlternativeMax);
    for (int32_t i = 0; i < nCount; ++i)
    {
        const char* szSource = m_pPersoInfo->m_aszTextureSource[i];
        if (p_bOn)
            pTable->SelectVariant(szSource, 0, static_cast<int32_t>(m_nId));
        else
            pTable->ResetVariant(szSource, static_cast<int32_t>(m_nId));
    }
}

void CPersonnage::ReplaceTextures()
{
    CSarvelInstanceGame* pBody = GetRenderModel();
    if (m_pPersoInfo == nullptr || pBody == nullptr || m_pPersoInfo->m_nTextureAlternativeCount <= 0)
        return;
    // The body is made after the level's swap table: its entry takes the
    // body's model so that its parts can wear alternatives.
    if (g_pTextureSwapTable == nullptr ||
        !g_pTextureSwapTable->SetInstanceModel(static_cast<int32_t>(m_nId), pBody, pBody->GetModel()))
    {
        // Shared by all players: the message appears once per run, whoever meets the problem
        // first.
        static bool s_bReported = false;
        if (!s_bReported)
            LogPrint("Player %d: no texture-swap table for its texture alternatives\n", int(m_nPlayerIndex));
        s_bReported = true;
        return;
    }
    const int32_t nCount = std::clamp(m_pPersoInfo->m_nTextureAlternativeCount, 0, kPersoTextureAlternativeMax);
    for (int32_t i = 0; i < nCount; ++i)
        ReplaceTexture(m_pPersoInfo->m_aszTextureSource[i], m_pPersoInfo->m_aszTextureNewFile[i]);
}

float CPersonnage::GetStatMultiplier(int32_t p_nStat) const
{
    if (m_pPersoInfo == nullptr)
        return 1.0f;
    return ComputeStatMultiplier(*m_pPersoInfo, p_nStat, m_nExperienceLevel);
}

float CPersonnage::GetGoalAxis(int32_t p_nGoal) const
{
    return ApplyGoalDeadZone(World().GetPressure(m_nPadIndex, p_nGoal));
}

SPersoAnimQuery CPersonnage::BuildAnimQuery() const
{
    SPersoAnimQuery Q;
    Q.m_nHandClass = m_nHandClass;
    Q.m_fHealth = m_fHealth;
    // The tuning's maximum, the same one GetWantedSpeed uses, so poses and walking speed change at
    // the same health.
    Q.m_fMaxHealth = m_Tuning.m_fMaxHealth;
    Q.m_fWoundedRatio = m_Tuning.m_fWoundedRatio;
    Q.m_fHurtRatio = m_Tuning.m_fHurtRatio;
    Q.m_bNoWoundedForms = m_bNoWoundedForms;
    Q.m_bIsPlayer = m_nKind == kPersonnageKind;
    // A boomerang in flight keeps its throwing set until the weapon changes.
    Q.m_bBoomerangOut = m_Weapons.m_bBoomerangOut && !m_Weapons.m_bBoomerangWeaponChanged;
    return Q;
}

bool CPersonnage::GetAnimTransition(int32_t p_nFrom, int32_t p_nTo, int32_t p_nLayer, SPersoAnimTransition& p_rOut) const
{
    return GetPersoAnimTransition(BuildAnimQuery(), p_nFrom, p_nTo, p_nLayer, p_rOut);
}

void CPersonnage::UpdateAnimLayers()
{
    if (m_AnimPlayerLayers.Get() == nullptr)
        return;
    SPersoLayerInput In;
    In.m_fDeltaTime = m_fDeltaTime;
    In.m_nState = m_nState;
    In.m_bIsPlayer = m_nKind == kPersonnageKind;
    In.m_fFrameSpeed = m_fPublishedSpeed;
    // A burst from a broken weapon keeps the aiming pose for its display time, even when the
    // player is not aiming.
    In.m_bAiming = m_bAiming || m_fAimVisualTime > 0.0f;
    In.m_nFallState = m_JumpController.GetState();
    In.m_bGroundStart = m_JumpController.m_bGroundStart;
    In.m_nWalkPhase = m_MoveController.m_nPhase;
    In.m_bMoveInputHeld = m_afStick[0] != 0.0f || m_afStick[1] != 0.0f;
    In.m_bOnGround = m_bOnGround;
    In.m_fFallHeight = m_fFallDistance;
    In.m_fSpeedRatio = m_fMoveRatio;
    In.m_fSoftLandingHeight = m_Tuning.Get(e_PersoFallArcHeight);
    In.m_fSpeedRate = m_Tuning.Get(e_PersoPathSpeed);
    In.m_fWalkLow = m_Tuning.Get(e_PersoNearWaypointSpeed);
    In.m_fWalkHigh = m_Tuning.Get(42);
    In.m_bDebugSpeed = GetPersoDebugOptions().m_bRunSpeed;
    In.m_fHurtHigh = m_Tuning.m_fHurtSpeed;
    In.m_Query = BuildAnimQuery();
    SVector3 Dir;
    if (m_MoveController.GetStickDirection(&Dir))
    {
        // Against the camera: its horizontal forward and its side axis.
        const SVector3 Forward = World().GetCameraForward();
        const SVector3 Side = World().GetCameraSide();
        const float l = HorizontalLength(Dir);
        const float ls = HorizontalLength(Side);
        // Directions too short to divide by leave m_bStickDirection as it was made, and the layers
        // get no stick direction this frame.
        if (l > 1e-4f && ls > 1e-4f && std::isfinite(l) && std::isfinite(ls))
        {
            In.m_bStickDirection = true;
            // Divided by the stick's length alone, so the value shrinks as the camera tilts:
            // forward (0, -0.6, 0.8) with the stick along (0, 0, 1) gives 0.8.
            In.m_fStickForwardDot = (Dir.x * Forward.x + Dir.z * Forward.z) / l;
            // Rounding can push the cosine slightly past 1, for which acos returns not-a-number;
            // the clamp prevents that.
            const float c = std::clamp((Dir.x * Side.x + Dir.z * Side.z) / (l * ls), -1.0f, 1.0f);
            In.m_fStickSideAngle = std::acos(c);
        }
    }
    In.m_bThrowingBait = m_bThrowingBait;
    In.m_bShootTrigger = m_Weapons.m_bShootLayerTrigger;
    In.m_bFeetInWater = IsUnderWater(m_vPosition);
    m_AnimLayers.Update(m_AnimPlayerLayers, In);
    // The counter is compared with the last one logged, so each splash is written once and not in
    // each frame.
    if (m_AnimLayers.m_nWaterSplashes != m_nLoggedWaterSplashes)
    {
        m_nLoggedWaterSplashes = m_AnimLayers.m_nWaterSplashes;
        LogPrint("Player %d steps into water at (%.1f, %.1f, %.1f): splash %d\n", m_nPlayerIndex,
                 double(m_vPosition.x), double(m_vPosition.y), double(m_vPosition.z), kPersoAnimWaterSplash);
    }
    // Negative means no shooting poses began in this update; otherwise it is their length in
    // seconds. The trigger stays raised until that happens, so a shot is not lost when the layers
    // cannot start it at once.
    if (m_AnimLayers.m_fShootPosesStarted >= 0.0f)
    {
        m_Weapons.m_bShootLayerTrigger = false;
        // A fired weapon keeps the shoot times its fire set; a boomerang's
        // throw lasts as long as its throwing poses.
        if (m_nHandClass == e_HandBoomerang || In.m_Query.m_bBoomerangOut)
        {
            m_Weapons.m_fAimShootAnimTime = m_AnimLayers.m_fShootPosesStarted;
            LogPrint("Player %d: boomerang throwing poses %d for %.2f s\n", m_nPlayerIndex,
                     GetPersoAimSet(In.m_Query).m_anAnims[4], double(m_AnimLayers.m_fShootPosesStarted));
        }
    }
    // The layers only raise requests during their update; they are carried out here, once it has
    // finished.
    if (m_AnimLayers.m_bStopWalkRequest)
        m_MoveController.SetWalkSpeed(0.0f);
    if (m_AnimLayers.m_bReleaseNow)
        ReleaseThrownItem();
    if (m_AnimLayers.m_bThrowEndedNow)
        m_fAimPitch = 0.0f;
}

void CPersonnage::UpdateVisual(uint32_t p_nFlags)
{
    if (m_nPlayerIndex > 0)
        return;
    CCharacterMessage::UpdateVisual(p_nFlags);
}

// ---- control instances ----

bool CPersonnage::TakeControl(int32_t p_nKind, CInstance_Game* p_pControl)
{
    // Kind 21 takes the player out of any state first, and so passes the test below.
    if (p_nKind == 21)
        SetState(e_PersoNormal);
    // Kinds 20 and 22 may interrupt any state, the others need a player in the normal one. A
    // replica accepts everything, because its owner has decided already.
    if (IsLocallyOwned() && m_nState != e_PersoNormal && p_nKind != 20 && p_nKind != 22)
        return false;
    m_pControl = p_pControl;
    // ReleaseControl clears m_pControl alone and reads the copied kind, so the last control can
    // still be told after its end.
    m_pControlCopy = p_pControl;
    m_nControlKindCopy = p_nKind;
    m_nControlKind = p_nKind;
    m_MoveController.SetOrbitMode(false);
    SetState(e_PersoControlled);
    m_bAttachedSwitch = true;
    return true;
}

void CPersonnage::ReleaseControl()
{
    if (!IsLocallyOwned())
        return;
    // When something else has already ended the controlled state, such as a death, that state is
    // left alone and only the switch flag falls.
    if (m_nState == e_PersoControlled)
    {
        // A kind-18 control left with no health ends the downed flow instead.
        if (!(m_nControlKind == 18 && m_fHealth <= 0.0f))
            SetState(e_PersoNormal);
        else
            FireEndDowned(false);
        m_pControl = nullptr;
        // These kinds leave an aim hold of 0.3 seconds, which UpdateLogic counts down.
        if (m_nControlKindCopy == 6 || m_nControlKindCopy == 11 || m_nControlKindCopy == 12 ||
            m_nControlKindCopy == 15)
            m_fAimHoldTime = 0.3f;
    }
    m_bAttachedSwitch = false;
}

// ---- the level's players ----

int32_t GetPersonnageCount()
{
    // Stops at the first empty slot, so a player standing alone in slot 1 is not counted.
    int32_t n = 0;
    while (n < kMaxPlayers && g_apPersonnages[n] != nullptr)
        ++n;
    return n;
}

CPersonnage* GetPersonnage(int32_t p_nIndex)
{
    return p_nIndex >= 0 && p_nIndex < kMaxPlayers ? g_apPersonnages[p_nIndex] : nullptr;
}

ISessionPlayer* const* GetSessionPlayers(int32_t* p_pCount)
{
    *p_pCount = GetPersonnageCount();
    // The array itself is handed out, not a copy: its entries change as players come and go, and
    // the count has to be asked for again.
    return g_apSessionPlayers;
}

void RegisterPersonnageBuilder()
{
    // The builder is registered once however often this is called, while the hook below is simply
    // installed again.
    static bool s_bRegistered = false;
    if (!s_bRegistered)
    {
        s_bRegistered = true;
        RegisterLevelObjectBuilder(1, 1, [](int32_t) -> CInstance_Polygonal* { return new CPersonnage(kPersonnageKind); });
    }
    GetLevelObjectFactoryHooks().m_fnInitPlayer = [](CInstance_Game& p_rObject, int32_t p_nIndex)
    {
        // Another class of object in a player's place is initialised in the ordinary way and not
        // registered as a player.
        if (auto* pPlayer = dynamic_cast<CPersonnage*>(&p_rObject))
            pPlayer->InitPlayer(p_nIndex);
        else
            p_rObject.Init();
    };
}

void UpdatePersonnages(bool p_bInputEnabled)
{
    UpdateNetworkPlayers();
    // Three separate loops, so that all players have moved before any weapon runs, and all weapons
    // have run before anything is shown. Each loop reads the slots afresh, so a character
    // destroyed in an earlier pass is skipped.
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (CPersonnage* p = g_apPersonnages[i])
            p->UpdateLogic(p_bInputEnabled);
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (CPersonnage* p = g_apPersonnages[i])
            p->PostUpdate();
    for (int32_t i = 0; i < kMaxPlayers; ++i)
        if (CPersonnage* p = g_apPersonnages[i])
            p->UpdatePresentation();
}
