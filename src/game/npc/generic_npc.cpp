/*
 * Runs a generic NPC from its appearance through idling, chasing, attacking and being hit to its
 * death or return to the pool. The host, or a machine playing offline, decides the states in
 * UpdateState; a machine that follows the host takes them from the network through ReadFields.
 * SetState stores the wanted state and stops movement, and ApplyStateChange, called around the
 * decisions in UpdateAi, runs the leave and enter hooks. Ways and paths are therefore chosen after
 * SetState, which clears them. PlayAnimation records an animation and its clock, and
 * DriveModelAnimations carries them over to the model's player.
 */
#include "game/npc/generic_npc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineExtensions/Framework/game_semantics.h"
#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/npc_pool.h"
#include "game/npc/npc_ways.h"
#include "game/npc/threat_table.h"
#include "game/objects/forced_update_list.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "network/hit_events.h"
#include "platform/angles.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "render/engine/shader_semantics.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_world.h"
#include "script/script_message.h"
#include "script/zun_script.h"

// Head of a list linked through m_pNextGenericNpc; Init puts each new NPC in front.
CGenericNpc* g_pGenericNpcList = nullptr;

namespace
{
// Optional listener that may be null, so it is tested before each call. The pointer is not owned.
SGenericNpcObserver* g_pObserver = nullptr;
// Reading the number and moving it on are separate calls, so two peeks without an AdvanceRushId
// between them give the same id.
int32_t g_nRushCounter = 0;

// Squared, so callers compare with squared limits: 2500 stands for 50 units.
float HorizontalDistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
float RandomIn(float a, float b) { return a + RandomUnit() * (b - a); }
bool OwnsNpcs() { return GetCharacterServices().m_fnIsHostOrOffline(); }

CInstance_Game* InstanceById(int32_t p_nId)
{
    if (p_nId < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    // Only the low 24 bits of the id choose the instance. The cast turns an instance that is no
    // CInstance_Game into null, so callers have one failure to test for.
    return dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(uint32_t(p_nId) & 0xFFFFFFu));
}

bool IsPlayer(CInstance_Game* p) { return p != nullptr && p->GetCategory() == e_CategoryPlayer; }

// Turns the heading towards a point by at most p_fMaxTurn radians. With a cap of 0.3 and 1.0 still
// to turn it moves 0.3; once the rest fits within the cap the exact heading is set, so the mover
// can't swing to and fro across it.
void SetHeadingTo(CNpcMover& p_rMover, const SVector3& p_rFrom, const SVector3& p_rTo, float p_fMaxTurn)
{
    const float fWanted = HeadingBetweenPoints(p_rFrom, p_rTo);
    const float fDistance = AngleDistance(p_rMover.m_fHeading, fWanted);
    if (fDistance <= p_fMaxTurn)
        p_rMover.SetHeading(fWanted, true);
    else
        p_rMover.SetHeading(p_rMover.m_fHeading + AngleTurnDirection(p_rMover.m_fHeading, fWanted) * p_fMaxTurn, true);
}
} // namespace

void SetGenericNpcObserver(SGenericNpcObserver* p_pObserver) { g_pObserver = p_pObserver; }
SGenericNpcObserver* GetGenericNpcObserver() { return g_pObserver; }
int32_t PeekNextRushId() { return g_nRushCounter; }
void AdvanceRushId() { ++g_nRushCounter; }
float g_fLastCharacterImpactTime = -1.0f;

CCharacterMessage* GetCharacterById(int32_t p_nId)
{
    // Only players and generic NPCs pass; a character of another category gives null here, unlike
    // AsCharacter, which takes more categories.
    CInstance_Game* p = InstanceById(p_nId);
    if (p == nullptr || (p->GetCategory() != e_CategoryPlayer && p->GetCategory() != e_CategoryGenericNpc))
        return nullptr;
    return dynamic_cast<CCharacterMessage*>(p);
}

CCharacterMessage* GetPlayerById(int32_t p_nId)
{
    CCharacterMessage* p = GetCharacterById(p_nId);
    return p != nullptr && p->GetCategory() == e_CategoryPlayer ? p : nullptr;
}

// ---- Construction and life ----

CGenericNpc::CGenericNpc(bool p_bWithVirtualBase) : CInstance_Npc(p_bWithVirtualBase)
{
    m_nClassCode = MakeGameClassCode(e_CategoryGenericNpc, kGenericNpcKind);
}

// The attack slot and the pool both refer to this object by pointer, so it leaves them before it
// goes.
CGenericNpc::~CGenericNpc()
{
    DropAttackSlot();
    if (g_pNpcPool != nullptr)
        g_pNpcPool->Remove(this);
    // All generic NPCs end together with their level.
    g_pGenericNpcList = nullptr;
}

void CGenericNpc::Init()
{
    // Bits 5 to 10 hold the kind. They are read before the base Init and put back after it, so a
    // kind set earlier by a derived class survives, for example kind 17 as 17 << 5 = 544. With no
    // kind set, kGenericNpcKind is used.
    const uint16_t nKindBits = m_nClassCode & 0x7E0u;
    CInstance_Npc::Init();
    m_nClassCode = static_cast<uint16_t>(e_CategoryGenericNpc | (nKindBits != 0 ? nKindBits : kGenericNpcKind << 5));
    m_pPathFollower = std::make_unique<CPathFollower>();
    m_pPathFollower->Bind(this);
    m_pNextGenericNpc = g_pGenericNpcList;
    g_pGenericNpcList = this;
    // Has to follow the assignment above, which replaces the whole word and would wipe this bit.
    m_nClassCode |= 0x800u;
    Network::ReliableEvent* apEvents[] = {&m_StartAppearEvent, &m_KilledEvent, &m_StartDeadEvent,
                                          &m_StartDeadWithoutAnimEvent};
    for (Network::ReliableEvent* p : apEvents)
    {
        p->SetCallbackTarget(this);
        p->SetOwner(Network::kPeerHost);
    }
    m_FxFreezedEvent.SetCallbackTarget(this);
    m_FxFreezedEvent.SetOwner(Network::kPeerHost);
    m_fBoundExtra = 50.0f;
    m_bPoolManaged = false;
    m_nLoopSoundSlot = -1;
    m_nBusyReason = 0;
}

void CGenericNpc::Restart()
{
    m_bOnComputedPath = false;
    if (m_pPathFollower)
        m_pPathFollower->Stop();
    CInstance_Npc::Restart();
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
    // Called for its clean-up of way, timers and attack slot. The state and animation it may set
    // don't last, because both are put back to -1 further down.
    GoIdle(0.0f);
    m_bDrawnThisFrame = false;
    m_bSeeFirst = true;
    m_bLaunched = 0;
    m_pLastImpactSource = nullptr;
    m_nRushId = -1;
    m_fNextSlotCheckTime = -1.0f;
    m_vDeathImpulse = {0, 600, 0};
    // Only the list is emptied. m_nStateSequence runs on into the next life, because receivers
    // skip the numbers they have already applied and would otherwise ignore the new states.
    m_nStateHistoryCount = 0;
    m_bFollowHostStates = true;
    // A frame number of -1 makes the next UpdateBoundingSphere compute the sphere afresh.
    m_nBoundFrame = m_nViewMask = -1;
    // State -1 means no state yet, and IsDead counts it as dead until a state is set. As both
    // values are equal ApplyStateChange does nothing, and the first real state is entered without
    // a leave step.
    m_nState = m_nPrevState = -1;
    m_pSpawner = nullptr;
    m_fNextRecheckTime = m_fDeadTime = m_fChaseTime = m_fCurrentSpeed = m_fStuckTime = 0.0f;
    m_fTargetSelectTimer = m_fIdleVariationClock = 0.0f;
    m_vPrevPosition = m_vPosition;
    m_bUseCachedPath = false;
    m_nCachedPathResult = -1;
    m_bTagged = false;
    m_fOffscreenTime = 0.0f;
    m_nDeathStyle = 0;
    m_nCurrentAnim = -1;
    // A new life: the ragdoll off and unfrozen, its bodies disabled.
    m_Ragdoll.Reset();
    m_bKilledHandled = false;
    // A new life: loot, corpse and fire start afresh.
    m_bSpecialKill = m_bBurnedToDeath = m_bLaunchedCorpse = m_bNotifyOnDeath = false;
    m_bApplyReplicatedAnims = true;
    m_bLootSent = m_bCorpseHidden = false;
    m_nArrowsStuck = m_nFireArrowsStuck = 0;
    m_bArrowsDropped = false;
    m_fCorpseShade = 1.0f;
    m_fCorpseFadeTime = m_fCorpseCheckTimer = m_fDeathSpin = m_fFadeTarget = 0.0f;
    m_pInstigator = nullptr;
    m_bFireBurning = false;
    SetSelected(false);
}

void CGenericNpc::SetSelected(bool p_bSelected)
{
    if (p_bSelected == m_bSelected)
        return;
    m_bSelected = p_bSelected;
    // The flag is already stored, but without an instance id there is no instance whose semantic
    // could be written.
    if (m_nId == kVantorInstanceNoId)
        return;
    const float fValue = p_bSelected ? 1.0f : 0.0f;
    SarvelEngine::SetInstanceSemanticValue(g_nFirstGameSemantic + e_GameSemantic_Selected,
                                           static_cast<int32_t>(m_nId & kVantorInstanceIndexMask), &fValue);
}

// Sends the appear event with the point, the spawner-path flag and the index of the related
// object, -1 for none. It changes nothing on the NPC itself.
void CGenericNpc::Appear(const SVector3& p_rPoint, CInstance_Game* p_pRelated)
{
    const int32_t nRelated = p_pRelated != nullptr ? static_cast<int32_t>(p_pRelated->GetIndex()) : -1;
    m_StartAppearEvent.Send(p_rPoint, m_bHasSpawnerPath, nRelated);
}

void CGenericNpc::AppearAt(const SVector3& p_rPoint, int32_t p_nValue, int32_t p_nRelated)
{
    m_vPosition = p_rPoint;
    SetSpawnPosition(p_rPoint);
    // Restart has to come before the rest: it takes the NPC out of its world cell, sets the state
    // to -1 and clears m_pSpawner, and the lines below set these up again.
    Restart();
    if (m_nId != kVantorInstanceNoId && m_nPlacementCell < 0)
    {
        const SVector3 vPoint = {p_rPoint.x, p_rPoint.y + 50.0f, p_rPoint.z};
        AddToWorldCell(&vPoint);
    }
    // On a machine without NPC logic this has no effect, because Restart has just switched
    // m_bFollowHostStates on; there the state stays -1 until the host's history arrives.
    SetState(e_NpcStateIdle);
    m_fStateTimer = 0.0f;
    ReturnToWorld();
    SetFadeSpeed(2.0f);
    SetTargetFade(1.0f, true);
    SetTargetFade(0.0f, false);
    PlayAnimation(3000, true);
    m_bHasSpawnerPath = p_nValue != 0;
    CInstance_Game* pRelated = InstanceById(p_nRelated);
    // Only a related object of kind 43 is kept as the spawner; with any other, m_pSpawner stays
    // null as Restart left it.
    if (pRelated != nullptr && pRelated->GetKind() == 43)
        m_pSpawner = pRelated;
    LogPrint("Generic NPC %x appears at (%.0f, %.0f, %.0f)\n", m_nId, p_rPoint.x, p_rPoint.y, p_rPoint.z);
    if (g_pObserver != nullptr)
        g_pObserver->OnPool(*this, "appears");
    OnAppeared();
}

void CGenericNpc::ParkInPool()
{
    // This flag is what allows recycling: OnDeactivated, UpdateOffscreenTimer and
    // RecycleIfFarFromPlayers leave an NPC alone without it. Restart doesn't clear it, so it holds
    // through later lives.
    m_bPoolManaged = true;
    if (g_pNpcPool != nullptr)
        g_pNpcPool->Add(this);
    DropAttackSlot();
    SetTarget(nullptr);
    RemoveFromWorld();
    LogPrint("Generic NPC %x parked in the pool\n", m_nId);
    if (g_pObserver != nullptr)
        g_pObserver->OnPool(*this, "parked");
}

void CGenericNpc::AppearWithSpawnerPath(int32_t p_nNodeCount, CInstance_Game* p_pRelated)
{
    // The current position becomes the spawn point, and the node count is kept for UpdateState,
    // which starts the follower when the wait is over.
    SetSpawnPosition(m_vPosition);
    m_nSpawnerPathNodes = p_nNodeCount;
    Appear(m_vPosition, p_pRelated);
    SetTarget(nullptr);
    m_bPathSegmentAnimStarted[0] = m_bPathSegmentAnimStarted[1] = false;
}

void CGenericNpc::Recycle(const char* p_szWhy)
{
    DropAttackSlot();
    // Zero health makes IsDead true at once, so the other recycling checks turn away and the
    // killed event isn't sent again by them. No dying state is entered on this way out.
    m_fHealth = 0.0f;
    LogPrint("Generic NPC %x: %s\n", m_nId, p_szWhy);
    if (g_pObserver != nullptr)
        g_pObserver->OnPool(*this, p_szWhy);
    m_KilledEvent.Send();
}

void CGenericNpc::OnDeactivated()
{
    CInstance_Npc::OnDeactivated();
    DropAttackSlot();
    if (m_Tuning.m_bDeactivateReset != 0 && m_bPoolManaged && !m_bTagged && !IsDead())
        Recycle("deactivated");
}

void CGenericNpc::UpdateOffscreenTimer()
{
    if (m_Tuning.m_bDeactivateReset == 0 || !m_bPoolManaged || m_bTagged || IsDead())
        return;
    SLevelObjectServices& rServices = GetLevelObjectServices();
    SVector3 vEye = {0, 0, 0}, vForward = {0, 0, 1};
    if (!rServices.m_fnCameraFrame || !rServices.m_fnCameraFrame(&vEye, &vForward))
        return;
    // Within 4500 units of the camera the NPC is kept, even when it is behind the camera.
    if (DistanceSq(vEye, m_vPosition) <= 4500.0f * 4500.0f)
        return;
    const SVector3 vMiddle = {m_vPosition.x, m_vPosition.y + 0.5f * GetHeight(), m_vPosition.z};
    float fX = 0.0f, fY = 0.0f;
    const bool bInFront = rServices.m_fnProjectToScreen && rServices.m_fnProjectToScreen(vMiddle, &fX, &fY);
    if (bInFront && fX >= 0.0f && fX <= 1280.0f && fY >= 0.0f && fY <= 720.0f)
        return;
    // The early returns above don't reset the timer, so separate spells of being far and unseen
    // add up until they pass one second. Restart sets it back to 0.
    m_fOffscreenTime += m_fFrameTime;
    if (m_fOffscreenTime > 1.0f)
        Recycle("off screen and far: back to the pool");
}

void CGenericNpc::RecycleIfFarFromPlayers()
{
    if (IsDead() || !m_bPoolManaged || m_Tuning.m_bDeactivateReset == 0)
        return;
    // A held level (its end) keeps its NPCs where they are.
    SCharacterServices& rServices = GetCharacterServices();
    if (rServices.m_fnLevelHeld && rServices.m_fnLevelHeld())
        return;
    // One player nearer than 2000 units (4000000 squared) is enough to keep the NPC. An empty
    // player list counts as far from everybody.
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
        if (rPlayers.m_apPlayers[i] != nullptr &&
            DistanceSq(rPlayers.m_apPlayers[i]->m_vPosition, m_vPosition) < 4000000.0f)
            return;
    Recycle("far from every player: back to the pool");
}

bool CGenericNpc::IsDead()
{
    // The value -1 is the gap between Restart and the first state, so an NPC that has not begun
    // its life is treated like a dead one.
    if (m_nState == 1009 || m_nState == 1010 || m_nState == 1011 || m_nState == -1)
        return true;
    // Out of play stands for outside every world cell: a point outside
    // the cells never gets one, and the pool hides an NPC this way.
    return m_fHealth <= 0.0f || m_bOutOfPlay;
}

bool CGenericNpc::IsOutOfAi() { return IsDead() || m_nState == 1017 || m_bOutOfPlay; }

bool CGenericNpc::IsMoving()
{
    // Having a way other than the no-move way counts as moving even when something blocks the NPC;
    // real progress is measured by m_fStuckTime in Update.
    if (m_pCurrentWay != nullptr && m_pCurrentWay != m_pNoMoveWay.get())
        return true;
    return m_pPathFollower && m_pPathFollower->IsFollowing();
}

CAttackSlotRings* CGenericNpc::GetAttackSlotRings()
{
    CCharacterMessage* pTarget = GetTarget();
    // The rings belong to players. Without a target, with a target that is no player, or with an
    // unknown player index, the rings of player 0 are used.
    const int32_t nPlayer = pTarget != nullptr && IsPlayer(pTarget) ? CThreatTable::PlayerIndexOf(pTarget) : 0;
    return &::GetAttackSlotRings(nPlayer < 0 ? 0 : nPlayer);
}

// ---- Per frame ----

void CGenericNpc::Update()
{
    // Saved before anything moves the NPC, because the stuck test below compares the end of the
    // frame with this point.
    m_vPrevPosition = m_vPosition;
    if (m_bTagged && IsDead())
    {
        m_bTagged = false;
        GetForcedUpdateList().Remove(this);
    }
    UpdateBoundingSphere();
    m_pNpcVisible->Update(m_fFrameTime);
    // A machine that doesn't run the NPC logic ends here: choosing targets, recycling and stuck
    // timing belong to the deciding machine.
    if (!OwnsNpcs())
    {
        CInstance_Npc::Update();
        SeparateFromCrowd();
        return;
    }
    CInstance_Npc::Update();
    if (GetCharacterServices().m_fnGamePaused())
        return;
    SeparateFromCrowd();
    UpdateOffscreenTimer();
    // A living NPC that has a target weighs its choice again in each unpaused frame. When
    // ChooseTarget finds nobody the old target stays; dropping it is left to the states.
    if (GetTarget() != nullptr && !IsDead())
        if (CCharacterMessage* pChoice = ChooseTarget())
            SetTarget(pChoice);
    const bool bShouldMove = (m_pCurrentWay != nullptr && m_pCurrentWay != m_pNoMoveWay.get()) ||
                             (m_pPathFollower && m_pPathFollower->IsFollowing());
    if (bShouldMove)
    {
        const float fMoved = std::sqrt(DistanceSq(m_vPosition, m_vPrevPosition));
        // Slower than 10 units per second counts as stuck: with a step of 0.02 s that is a move of
        // less than 0.2 units. The chase shows animation 3000 instead of 3002 from 0.3 s on. A
        // zero time step leaves the timer as it is.
        if (m_fFrameTime > 0.0f && fMoved < 10.0f * m_fFrameTime)
            m_fStuckTime += m_fFrameTime;
        else if (m_fFrameTime > 0.0f)
            m_fStuckTime = 0.0f;
    }
    else
        m_fStuckTime = 0.0f;
}

void CGenericNpc::UpdateLiving()
{
    CInstance_Npc::UpdateLiving();
    if (m_bOutOfPlay)
        return;
    // The follower moves before the AI decides, so UpdateState sees in the same frame that a path
    // has ended.
    if (m_pPathFollower && m_pPathFollower->IsFollowing())
        m_pPathFollower->Update();
    UpdateAi();
}

void CGenericNpc::UpdateClientMovement()
{
    CInstance_Npc::UpdateClientMovement();
    UpdateAi();
}

void CGenericNpc::UpdateAi()
{
    // Takes up a state set from outside since the last pass. The second call below does the same
    // for one chosen by UpdateState, so its enter hook has run before the effects and death states
    // are updated.
    ApplyStateChange();
    if (OwnsNpcs())
    {
        // Recorded before UpdateState, so a state chosen there enters the history on the next
        // pass, and one that is replaced within the same call is not recorded.
        RecordStateHistory();
        UpdateFire();
        UpdateState(m_nState);
    }
    ApplyStateChange();
    UpdateStateEffects(m_nState);
    UpdateDeathStates();
    m_bStateEffectsDone = true;
    m_fAnimClock += m_fFrameTime;
}

void CGenericNpc::RecordStateHistory()
{
    if (m_nState < 0 || m_nState > Network::kNpcHighestState)
        return;
    // A state that lasts is stored once, so the sequence number counts changes and not frames.
    if (m_nStateHistoryCount > 0 && m_anStateHistory[m_nStateHistoryCount - 1] == m_nState)
        return;
    if (m_nStateHistoryCount == kStateHistoryCapacity)
    {
        // A full history drops its oldest entry. The two ranges overlap, which memmove allows and
        // memcpy does not.
        std::memmove(m_anStateHistory, m_anStateHistory + 1, sizeof(m_anStateHistory[0]) * (kStateHistoryCapacity - 1));
        --m_nStateHistoryCount;
    }
    m_anStateHistory[m_nStateHistoryCount++] = m_nState;
    // The sequence is the number of the newest entry; receivers count back from it to number the
    // older ones. It stops at INT32_MAX instead of overflowing.
    if (m_nStateSequence < INT32_MAX)
        ++m_nStateSequence;
    // A new state goes out with the next write.
    m_bHasDataToSend = true;
}

void CGenericNpc::ApplyStateHistory(const Network::SNpcStateHistory& p_rHistory)
{
    if (OwnsNpcs() || !m_bFollowHostStates)
        return;
    // Numbers the oldest entry received. With sequence 12 and 4 entries it is 9; if 10 was the
    // last one applied, 9 and 10 are skipped and 11 and 12 are taken, so overlapping messages do
    // no harm.
    const int32_t nFirst = p_rHistory.m_nSequence - p_rHistory.m_nCount + 1;
    for (int32_t i = 0; i < p_rHistory.m_nCount; ++i)
    {
        if (nFirst + i <= m_nAppliedStateSequence)
            continue;
        // Moved on before the test below, so an entry that is passed over counts as handled and
        // isn't looked at again.
        m_nAppliedStateSequence = nFirst + i;
        // The dead state is never taken from the wire: each machine's body
        // enters it as its own ragdoll starts.
        if (p_rHistory.m_anStates[i] == m_nState || p_rHistory.m_anStates[i] == e_NpcStateDead)
            continue;
        // Written directly, since SetState refuses on a machine that follows the host. Applying
        // the change inside the loop runs the hooks of every state taken, not just those of the
        // last.
        m_nState = p_rHistory.m_anStates[i];
        ApplyStateChange();
    }
}

bool CGenericNpc::ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate)
{
    Network::SNpcStateHistory History;
    Network::SNpcAnimFields Anims;
    const char* szReason = nullptr;
    // The order of reading has to match WriteFields: history, animation, then the base fields.
    // This class applies its part only after all three have been read, so a failed read leaves its
    // health, states and animation unchanged.
    if (!Network::ReadNpcStateHistory(p_rStream, &History, &szReason) ||
        !Network::ReadNpcAnimFields(p_rStream, &Anims, &szReason))
        return FailRead(szReason);
    if (!CInstance_Npc::ReadFields(p_rStream, p_fTime, p_bFirstUpdate))
        return false;
    m_fHealth = History.m_fHealth;
    // The states come before the animations because ApplyReplicatedAnims leaves a dead body alone
    // and has to see the new state for that.
    ApplyStateHistory(History);
    ApplyReplicatedAnims(Anims, p_fTime);
    return true;
}

void CGenericNpc::ApplyReplicatedAnims(const Network::SNpcAnimFields& p_rFields, float p_fTime)
{
    if (!p_rFields.m_bDrawn)
        return;
    const Network::SNpcAnimLayer& l = p_rFields.m_aLayers[0];
    // A negative id means that nothing plays on the owner, so the local animation is forgotten as
    // well.
    if (l.m_nAnim < 0)
    {
        m_nCurrentAnim = -1;
        m_fAnimClock = 0.0f;
        return;
    }
    // The dead body and a replica that plays its own animations keep
    // theirs; an animation the kind does not hold leaves the layer as it is.
    if (m_nState == e_NpcStateDead || !m_bApplyReplicatedAnims)
        return;
    const int32_t nMapped = RemapAnimationId(l.m_nAnim);
    if (nMapped < 0)
        return;
    // PlayAnimation resets the clock and counts a new start, so it is called only for a different
    // animation; otherwise just the time below is corrected.
    if (l.m_nAnim != m_nCurrentAnim)
        PlayAnimation(l.m_nAnim, l.m_bLooped);
    float fTime = l.m_fTime;
    if (fTime != 0.0f)
    {
        // Adds the time the message has been under way. With 0.9 s sent, 0.3 s of age, speed 1 and
        // a length of 1 s, a loop continues at 0.2 and a single play stops at 1.0. The lower bound
        // of 0 keeps a clock that lags behind the sender from turning time back.
        fTime += std::max(0.0f, (CharacterNow() - p_fTime) * l.m_fSpeed);
        const float fDuration = GetAnimationDuration(nMapped);
        if (fDuration > 0.0f)
            fTime = l.m_bLooped ? std::fmod(fTime, fDuration) : std::min(fTime, fDuration);
    }
    m_fAnimClock = fTime;
    m_bCurrentAnimLooped = l.m_bLooped;
}

void CGenericNpc::WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner)
{
    Network::SNpcStateHistory History;
    History.m_nSequence = m_nStateSequence;
    // The smallest of three limits: the entries held, the entries one message carries, and the
    // sequence itself. The last keeps the number of the first entry sent from falling below 1.
    History.m_nCount = std::min<int32_t>({m_nStateHistoryCount, Network::kNpcStateHistorySent, m_nStateSequence});
    const int32_t nFrom = m_nStateHistoryCount - History.m_nCount;
    for (int32_t i = 0; i < History.m_nCount; ++i)
        History.m_anStates[i] = m_anStateHistory[nFrom + i];
    History.m_fHealth = std::clamp(m_fHealth, -kNpcMaxHealth, kNpcMaxHealth);
    Network::WriteNpcStateHistory(p_rStream, History);
    // The layers only for an NPC drawn on the owner (never in a write that
    // keeps the owner).
    Network::SNpcAnimFields Anims;
    Anims.m_bDrawn = m_bDrawnThisFrame && !p_bKeepOwner;
    Network::SNpcAnimLayer& l = Anims.m_aLayers[0];
    l.m_nAnim = m_nCurrentAnim >= 0 && m_nCurrentAnim <= INT16_MAX ? static_cast<int16_t>(m_nCurrentAnim) : -1;
    l.m_bLooped = m_bCurrentAnimLooped;
    // std::clamp can't repair a NaN, so a clock that isn't finite is replaced by 0 first.
    l.m_fTime = std::clamp(std::isfinite(m_fAnimClock) ? m_fAnimClock : 0.0f, 0.0f, Network::kNpcAnimMaxTime);
    Network::WriteNpcAnimFields(p_rStream, Anims);
    CInstance_Npc::WriteFields(p_rStream, p_bKeepOwner);
    // Remembers the values as they were written, for HasNetChangesSinceSent to compare with.
    m_NetSentFields = {m_nStateSequence, m_nAnimStarts, l.m_nAnim, l.m_bLooped, Anims.m_bDrawn, History.m_fHealth};
}

bool CGenericNpc::HasNetChangesSinceSent()
{
    // The comparison has to use the same conversions as WriteFields; raw health above the limit,
    // for instance, would otherwise differ from the clamped copy for good. The animation clock is
    // left out because it moves in every update.
    const SNetSentFields& r = m_NetSentFields;
    const int16_t nAnim = m_nCurrentAnim >= 0 && m_nCurrentAnim <= INT16_MAX ? static_cast<int16_t>(m_nCurrentAnim) : -1;
    return r.m_nSequence != m_nStateSequence || r.m_nAnimStarts != m_nAnimStarts || r.m_nAnim != nAnim ||
           r.m_bLooped != m_bCurrentAnimLooped || r.m_bDrawn != m_bDrawnThisFrame ||
           r.m_fHealth != std::clamp(m_fHealth, -kNpcMaxHealth, kNpcMaxHealth);
}

void CGenericNpc::UpdateBoundingSphere()
{
    const int32_t nFrame = GetCharacterServices().m_fnFrameNumber();
    // Further calls with the same frame number return here, so the sphere and the drawn flag keep
    // the values of the first call in that frame.
    if (nFrame == m_nBoundFrame)
        return;
    m_nBoundFrame = nFrame;
    m_vBoundCenter = {m_vPosition.x, m_vPosition.y + 0.5f * GetHeight(), m_vPosition.z};
    // A height of 180 gives a centre 90 above the feet and a radius of 135 plus m_fBoundExtra, 50
    // after Init, so 185 in all.
    m_fBoundRadius = 0.75f * GetHeight() + m_fBoundExtra;
    // Drawn when in play and the sphere reaches the first view's screen.
    m_nViewMask = 0;
    if (!m_bOutOfPlay)
    {
        SLevelObjectServices& rServices = GetLevelObjectServices();
        float fX = 0.0f, fY = 0.0f;
        // Only the centre is projected, and the radius plays no part. A margin of 100 pixels
        // around the 1280 by 720 screen keeps an NPC drawn while its centre is just outside.
        if (rServices.m_fnProjectToScreen && rServices.m_fnProjectToScreen(m_vBoundCenter, &fX, &fY) &&
            fX >= -100.0f && fX <= 1380.0f && fY >= -100.0f && fY <= 820.0f)
            m_nViewMask = 1;
    }
    m_bDrawnThisFrame = m_nViewMask != 0;
}

// Adds up a sideways push away from each active character that overlaps this one and moves the NPC
// once by the sum. False means that it was not moved: nobody overlaps, it is out of the AI, or
// there is no ground at the new place.
bool CGenericNpc::SeparateFromCrowd()
{
    if (IsOutOfAi())
        return false;
    const int32_t nKind = GetKind();
    SVector3 vPush = {0, 0, 0};
    bool bPushed = false;
    for (int32_t i = 0; i < GetActiveCharacterCount(); ++i)
    {
        CCharacterMessage* p = GetActiveCharacter(i);
        if (p == nullptr || p == this)
            continue;
        const SVector3 vOther = p->GetPosition();
        if (HorizontalDistanceSq(vOther, m_vPosition) > 200.0f * 200.0f)
            continue;
        const bool bPlayer = p->GetCategory() == e_CategoryPlayer;
        // Dead NPCs and bait don't push, while a dead player still does. In state 1029 the NPC
        // passes through players.
        if ((!bPlayer && p->IsDead()) || (bPlayer && m_nState == 1029) || p->GetKind() == e_KindBait)
            continue;
        const int32_t k = p->GetKind();
        // Big kinds give way only to their like: kind 17 to 17, kinds 25 and 26 to each other and
        // to 17, kinds 27 and 28 to each other and to 17. Smaller characters are pushed by them
        // without pushing back.
        if (nKind == 17 && k != 17)
            continue;
        if ((nKind == 25 || nKind == 26) && k != 17 && k != 25 && k != 26)
            continue;
        if ((nKind == 27 || nKind == 28) && k != 17 && k != 27 && k != 28)
            continue;
        // Upright cylinders: overlap in height and closer than the radii.
        const float fTop = m_vPosition.y + GetHeight(), fOtherTop = vOther.y + p->GetHeight();
        if (fTop < vOther.y || fOtherTop < m_vPosition.y)
            continue;
        const float fReach = GetRadius() + p->GetRadius();
        const float dx = m_vPosition.x - vOther.x, dz = m_vPosition.z - vOther.z;
        const float d2 = dx * dx + dz * dz;
        if (d2 >= fReach * fReach)
            continue;
        const float d = std::sqrt(d2);
        // The push is the overlap, at most 10 units per neighbour and frame. Radii of 40 and 30 at
        // a distance of 65 give 5; at a distance of 50 the overlap of 20 is cut to 10.
        const float fDepth = std::min(fReach - d, 10.0f);
        // Two characters on the same spot have no direction between them and would divide by zero,
        // so the push then goes along x.
        if (d > 1e-3f)
        {
            vPush.x += dx / d * fDepth;
            vPush.z += dz / d * fDepth;
        }
        else
            vPush.x += fDepth;
        bPushed = true;
    }
    if (!bPushed)
        return false;
    const SVector3 vNew = {m_vPosition.x + vPush.x, m_vPosition.y, m_vPosition.z + vPush.z};
    SCharacterServices& rServices = GetCharacterServices();
    SVector3 vHit = vNew, vNormal = {0, 1, 0};
    // Looks for ground from 40 units above to 40 below the new place. Without a hit the push is
    // dropped, so a crowd can't shove an NPC off a ledge; with one, the feet are set to the height
    // found.
    const int32_t nHit =
        rServices.m_fnSegmentHit
            ? rServices.m_fnSegmentHit({vNew.x, vNew.y + 40.0f, vNew.z}, {vNew.x, vNew.y - 40.0f, vNew.z}, &vHit, &vNormal)
            : 0;
    if (nHit == 0)
        return false;
    m_vPosition = {vNew.x, vHit.y, vNew.z};
    if (m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    return true;
}

// ---- State machine ----

void CGenericNpc::SetState(int32_t p_nState)
{
    // On a machine that follows the host the request is ignored, and states arrive through
    // ApplyStateHistory. Elsewhere even setting the same state again stops the path and clears the
    // way, though its enter hook doesn't run a second time.
    if (!OwnsNpcs() && m_bFollowHostStates)
        return;
    m_nState = p_nState;
    if (m_pPathFollower)
        m_pPathFollower->Stop();
    for (CWay* pWay : {static_cast<CWay*>(m_pNoMoveWay.get()), static_cast<CWay*>(m_pHitWay.get()),
                       static_cast<CWay*>(m_pFollowWay.get()), static_cast<CWay*>(m_pSplineWay.get())})
        if (pWay != nullptr)
            pWay->Reset();
    m_pCurrentWay = nullptr;
    m_bPathSegmentAnimStarted[0] = m_bPathSegmentAnimStarted[1] = false;
    m_bUseCachedPath = false;
    m_nCachedPathResult = -1;
}

bool CGenericNpc::ApplyStateChange()
{
    if (m_nState == m_nPrevState)
        return false;
    const int32_t nNew = m_nState;
    // The old state is put back while it is being left, so code in the leave hook that reads
    // m_nState sees the state that ends.
    m_nState = m_nPrevState;
    if (m_nState != -1)
    {
        // A state replaced before its first pass through UpdateStateEffects still gets that one
        // pass here.
        if (!m_bStateEffectsDone)
            UpdateStateEffects(m_nState);
        OnStateLeave(m_nState);
    }
    m_nState = nNew;
    if (g_pObserver != nullptr)
        g_pObserver->OnState(*this, m_nPrevState, nNew);
    OnStateEnter(nNew);
    // Takes m_nState and not nNew: a state set by OnStateEnter itself counts as entered already
    // and gets no enter hook of its own.
    m_nPrevState = m_nState;
    m_bStateEffectsDone = false;
    return true;
}

void CGenericNpc::OnStateEnter(int32_t p_nState)
{
    if (p_nState == e_NpcStateFlung)
    {
        m_bLaunched = 1;
        m_vLaunchVelocity = {0, 700, 0};
    }
    else if (p_nState == e_NpcStateRemoved && !OwnsNpcs())
        m_KilledEvent.Send();
    else if (p_nState == e_NpcStateDying)
        EnterDying();
    else if (p_nState == e_NpcStateDead)
        StartRagdoll();
}

void CGenericNpc::OnStateLeave(int32_t p_nState)
{
    // A body that leaves the dead state keeps its pose where it lies.
    if (p_nState == e_NpcStateDead)
        FreezeRagdoll(false);
}
void CGenericNpc::UpdateStateEffects(int32_t /*p_nState*/) {}

void CGenericNpc::UpdateWaitTimer()
{
    m_fStateTimer -= m_fFrameTime;
    if (m_fStateTimer <= 0.0f)
        GoIdle(0.0f);
}

void CGenericNpc::GoIdle(float p_fTime)
{
    const int32_t nOld = m_nState;
    // SetState clears the current way, so the no-move way can only be set after it.
    SetState(e_NpcStateIdle);
    SetWay(m_pNoMoveWay.get());
    m_pNoMoveWay->SetFaceTarget(false);
    m_nIdleAnim = GetIdleAnimId();
    PlayAnimation(m_nIdleAnim, true);
    (void)nOld;
    // A negative clock counts up to the next idle variation, so the first one comes after 3 to 5
    // seconds of standing.
    m_fIdleVariationClock = RandomIn(-5.0f, -3.0f);
    m_fStateTimer = p_fTime;
    m_fTargetSelectTimer = p_fTime;
    // Going idle gives back what the NPC held for attacking: its flag on the target and its attack
    // slot. The target itself is dropped only when it is dead or is a generic NPC out of play.
    if (CCharacterMessage* pTarget = GetTarget())
    {
        if (m_nAttackerFlagIndex >= 0 && m_nAttackerFlagIndex < kAttackerFlagCount)
            pTarget->m_abAttackerFlags[m_nAttackerFlagIndex] = 0;
        m_nAttackerFlagIndex = -1;
        DropAttackSlot();
        if (pTarget->IsDead() || (pTarget->GetCategory() == e_CategoryGenericNpc && pTarget->IsOutOfPlay()))
            SetTarget(nullptr);
    }
    // An NPC with a spline path walks back to it instead of standing. The state is tested because
    // SetState above does nothing on a machine that follows the host.
    if (m_pSplineWay && m_pSplineWay->m_pPath != nullptr && m_nState == e_NpcStateIdle)
        ReturnToPath();
}

void CGenericNpc::ReturnToPath()
{
    SVector3 vPoint = m_vPosition;
    m_pSplineWay->GetCurrentPoint(&vPoint);
    // Starts 50 units above the path point so that ground slightly higher than the point is found
    // too. Without a hit the point keeps its own height.
    const SGroundProbe g = ProbeCharacterGround({vPoint.x, vPoint.y + 50.0f, vPoint.z});
    if (g.m_nKind == 2 || g.m_nKind == 3)
        vPoint.y = g.m_fHeight;
    SetState(e_NpcStateBackToPath);
    m_fStateTimer = 0.0f;
    const int32_t nResult = SearchPath(vPoint);
    if (AcceptPath(m_aPathBuffer, nResult))
    {
        StartPathFollower(m_nPathNodes);
        PlayAnimation(3002, true);
        return;
    }
    // Set directly and not through GoIdle, which would call ReturnToPath again while the search
    // still fails and so never come to an end.
    SetState(e_NpcStateIdle);
    m_fStateTimer = 1.0f;
}

// Searches from the NPC to a point and leaves the waypoints in m_aPathBuffer and their number in
// m_nPathNodes. It answers -1 for no path, 1 for a path of one or two points and 0 for a longer
// one, so 0 is a success here.
int32_t CGenericNpc::SearchPath(const SVector3& p_rTo)
{
    SCharacterServices& rServices = GetCharacterServices();
    m_nPathNodes = 0;
    if (!rServices.m_fnFindPath)
        return -1;
    const int32_t n = rServices.m_fnFindPath(m_vPosition, p_rTo, m_aPathBuffer, kGenericNpcPathNodes);
    m_nPathNodes = std::clamp(n, 0, kGenericNpcPathNodes);
    if (m_nPathNodes <= 0)
        return -1;
    return m_nPathNodes <= 2 ? 1 : 0;
}

void CGenericNpc::StartPathFollower(int32_t p_nNodes)
{
    // The points are read from the shared m_aPathBuffer, so a search made between filling it and
    // this call replaces the path that was waiting.
    if (!m_pPathFollower || p_nNodes <= 0)
        return;
    m_pPathFollower->Start(m_aPathBuffer, std::min(p_nNodes, kGenericNpcPathNodes), GetWantedSpeed(), 0, false, 0,
                           false, false);
}

void CGenericNpc::UpdateState(int32_t p_nState)
{
    // The current speed follows the wanted speed at the kind's rate.
    float fWanted = GetWantedSpeed();
    // Without the follow way or a running path follower the NPC has nowhere to go, so its speed
    // runs down to 0.
    if (m_pCurrentWay != m_pFollowWay.get() && (!m_pPathFollower || m_pPathFollower->IsStopped()))
        fWanted = 0.0f;
    const float fStep = GetSpeedChangeRate() * m_fFrameTime;
    // The change per frame is capped in both directions: a rate of 500 and a step of 0.02 s allow
    // 10, so a speed of 300 on its way to 600 becomes 310.
    m_fCurrentSpeed += std::clamp(fWanted - m_fCurrentSpeed, -fStep, fStep);

    const float dt = m_fFrameTime;
    CCharacterMessage* pTarget = GetTarget();
    switch (p_nState)
    {
    case e_NpcStateIdle:
    {
        m_fStateTimer -= dt;
        // One clock serves two purposes. Below 0 it counts up to the next variation; above 0 it
        // counts down the variation that is playing, after which the idle animation returns and a
        // new wait of 3 to 6 seconds begins. If no variation is played, the small remainder runs
        // through the same branches and starts the wait again.
        float& v = m_fIdleVariationClock;
        if (v < 0.0f)
        {
            v += dt;
            if (v >= 0.0f)
            {
                const int32_t nVariation = 3053 + RandomInt(3);
                if (TakeOverIdleVariation(nVariation))
                    return;
                const int32_t nMapped = RemapAnimationId(nVariation);
                if (nMapped >= 0 && nMapped != nVariation)
                {
                    PlayAnimation(nVariation, false);
                    v = GetPlayTime(nVariation);
                }
            }
        }
        else if (v > 0.0f)
        {
            v -= dt;
            if (v <= 0.0f)
            {
                PlayAnimation(m_nIdleAnim, true);
                v = RandomIn(-6.0f, -3.0f);
            }
        }
        else
        {
            PlayAnimation(m_nIdleAnim, true);
            v = RandomIn(-6.0f, -3.0f);
        }
        UpdateTargetSelection();
        break;
    }
    case e_NpcStateWalkPath:
        PlayAnimation(IsMoving() ? 3001 : 3000, true);
        // A target already held is kept; ChooseTarget runs only when there is none.
        SetTarget(pTarget != nullptr ? pTarget : ChooseTarget());
        if (GetTarget() != nullptr)
            ReactToTarget();
        break;
    case e_NpcStateBackToPath:
        if (!m_pPathFollower || m_pPathFollower->IsStopped())
        {
            // The way is set after SetState, which would clear it, and the walk goes on from the
            // nearest part of the path rather than from its beginning.
            SetState(e_NpcStateWalkPath);
            SetWay(m_pSplineWay.get());
            m_pSplineWay->StartAtNearest(false);
        }
        else
        {
            m_fStateTimer += dt;
            // After five seconds on the way back a new path is searched. ReturnToPath sets the
            // timer to 0, so this repeats until the path is reached or the search fails.
            if (m_fStateTimer >= 5.0f)
                ReturnToPath();
        }
        SetTarget(pTarget != nullptr ? pTarget : ChooseTarget());
        if (GetTarget() != nullptr && GetTarget()->IsTargetable())
            ReactToTarget();
        break;
    case e_NpcStateWaitThenSpawnerPath:
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
        {
            if (!m_bHasSpawnerPath)
                GoIdle(0.0f);
            else
            {
                SetState(e_NpcStateSpawnerPath);
                StartPathFollower(m_nSpawnerPathNodes);
            }
        }
        break;
    case e_NpcStateChase:
    {
        PlayAnimation(m_fStuckTime < 0.3f ? 3002 : 3000, true);
        m_fStateTimer -= dt;
        m_fChaseTime += dt;
        if (!RecheckTarget())
        {
            SetTarget(nullptr);
            GoIdle(2.0f);
            break;
        }
        // Read again because RecheckTarget may have changed the target since the start of the
        // function.
        pTarget = GetTarget();
        if (pTarget == nullptr)
            break;
        // Reach is measured between the centres: radii of 40 and 35 and an attack range of 50 give
        // 125, compared as 15625 with the squared distance.
        const float fReach = GetRadius() + pTarget->GetRadius() + GetAttackRange();
        const bool bInReach =
            HorizontalDistanceSq(m_vPosition, pTarget->GetPosition()) < fReach * fReach && CanAttackTarget();
        // On a computed path the NPC attacks only when the path has ended; without one it attacks
        // as soon as the target is in reach. A path that ends out of reach starts a new chase, or
        // a short rest if that fails.
        if (m_bOnComputedPath && m_pPathFollower->IsStopped())
        {
            if (bInReach)
                StartAttack();
            else if (!ChaseTarget())
                GoIdle(0.5f + RandomUnit());
        }
        else if (!m_bOnComputedPath && bInReach)
            StartAttack();
        else if (m_fStateTimer < 0.0f)
        {
            // The chase is planned anew after one to two seconds. The random part spreads the path
            // searches of a group over several frames.
            m_fStateTimer = 1.0f + RandomUnit();
            ChaseTarget();
        }
        break;
    }
    case e_NpcStateMelee:
        m_fStateTimer += dt;
        if (m_fStateTimer >= GetPlayTime(3003))
            GoIdle(0.0f);
        break;
    case e_NpcStateGoToSlot:
    {
        if (IsMoving())
            PlayAnimation(3002, true);
        if (BookAttackSlot(true))
            break;
        // Without a slot the reaction to the target is decided anew. A slot that has become
        // unusable is given back first, so that it doesn't stay occupied.
        if (m_pReservedAttackSlot == nullptr)
            ReactToTarget();
        else
        {
            m_fStateTimer -= dt;
            if (m_pReservedAttackSlot->m_bUsable == 0)
            {
                DropAttackSlot();
                ReactToTarget();
            }
            else if (m_fStateTimer < 0.0f)
                GoToAttackSlot();
        }
        // The calls above may have changed the state or let the slot go, so both are tested before
        // the slot is read.
        if (m_nState != e_NpcStateGoToSlot || m_pReservedAttackSlot == nullptr)
            break;
        // Arrival is the end of the computed path or, without one, being within 50 units (2500
        // squared) of the slot.
        if (m_bOnComputedPath && m_pPathFollower->IsStopped())
            WaitNearTarget();
        else if (!m_bOnComputedPath &&
                 HorizontalDistanceSq(m_vPosition, m_pReservedAttackSlot->m_vPoint) < 2500.0f)
            WaitNearTarget();
        pTarget = GetTarget();
        if (pTarget != nullptr && m_pReservedAttackSlot != nullptr &&
            CAttackSlotRings::IsInnerRing(m_pReservedAttackSlot))
        {
            const float fReach = GetRadius() + pTarget->GetRadius() + GetAttackRange();
            if (HorizontalDistanceSq(m_vPosition, pTarget->GetPosition()) < fReach * fReach && CanAttackTarget() &&
                pTarget->IsTargetable())
                StartAttack();
        }
        break;
    }
    case e_NpcStateWaitNearTarget:
    {
        m_fStateTimer -= dt;
        if (BookAttackSlot(true))
            break;
        if (m_fStateTimer < 0.0f)
        {
            if (m_pReservedAttackSlot != nullptr && m_pReservedAttackSlot->m_bUsable == 0)
                DropAttackSlot();
            // A slot more than 150 units away (22500 squared) is exchanged for a new reservation,
            // and the NPC sets off again instead of waiting far from its place.
            if (m_pReservedAttackSlot != nullptr &&
                HorizontalDistanceSq(m_vPosition, m_pReservedAttackSlot->m_vPoint) > 22500.0f)
            {
                DropAttackSlot();
                ReserveAttackSlot(0);
                GoToAttackSlot();
            }
            else if (m_pReservedAttackSlot != nullptr)
                WaitNearTarget();
            else
                ReactToTarget();
        }
        pTarget = GetTarget();
        if (m_nState == e_NpcStateWaitNearTarget && pTarget != nullptr &&
            CAttackSlotRings::IsInnerRing(m_pReservedAttackSlot))
        {
            const float fReach = GetRadius() + pTarget->GetRadius() + GetAttackRange();
            if (HorizontalDistanceSq(m_vPosition, pTarget->GetPosition()) < fReach * fReach && CanAttackTarget() &&
                pTarget->IsTargetable())
                StartAttack();
        }
        break;
    }
    case e_NpcStateStopAfterRun:
    case e_NpcStateStagger:
    case e_NpcStateFlung:
    case e_NpcStatePlayAndWait:
    case e_NpcStateKnockBack:
    case e_NpcStateClosingAnim:
        UpdateWaitTimer();
        break;
    case e_NpcStateRun:
    {
        // Two clocks run in this state: m_fStateTimer counts up and drives the acceleration, and
        // m_fRunTimeLeft counts down and ends the run.
        m_fStateTimer += dt;
        m_fRunTimeLeft -= dt;
        // With an acceleration of 100 after 1 s, a base speed of 300 and a step of 0.02 s the NPC
        // covers 400 * 0.02 * 2 = 16 units. A strong negative acceleration stops it at 0 and can't
        // make it run backwards.
        const float fStep = std::max(0.0f, (m_fRunAcceleration * m_fStateTimer + m_fRunBaseSpeed) * dt * 2.0f);
        SetHeadingTo(m_Mover, m_vPosition, m_vRunTurnPoint, 15.0f * dt);
        m_Mover.GetDirection(&m_vRunDirection);
        PlayAnimation(3010, true);
        if (m_bRunHitsWalls && fStep > 0.0f)
        {
            const float h = m_Mover.GetHeading();
            // Five probes leave the front half of the body, from 90 degrees on one side to 90 on
            // the other in steps of 45. Each starts 30 units above the feet and is as long as this
            // frame's move.
            for (int32_t k = -2; k <= 2; ++k)
            {
                const float a = h + static_cast<float>(k) * 0.7853982f;
                const SVector3 vStart = {m_vPosition.x + std::cos(a) * GetRadius(), m_vPosition.y + 30.0f,
                                         m_vPosition.z + std::sin(a) * GetRadius()};
                const SVector3 vEnd = {vStart.x + m_vRunDirection.x * fStep, vStart.y,
                                       vStart.z + m_vRunDirection.z * fStep};
                SCharacterServices& rServices = GetCharacterServices();
                if (rServices.m_fnSegmentBlocked && rServices.m_fnSegmentBlocked(vStart, vEnd))
                {
                    // A wall costs health, and the NPC either dies of it or staggers. The return
                    // below comes before the position changes, so the step into the wall is not
                    // made.
                    m_fHealth -= m_fRunCollisionDamage;
                    if (m_fHealth <= 0.0f)
                        Die(nullptr, 0);
                    else
                    {
                        SetState(e_NpcStateStagger);
                        const int32_t nAnim = RandomInt(2) == 0 ? 3012 : 3013;
                        PlayAnimation(nAnim, false, 3000, true);
                        m_fStateTimer = GetPlayTime(nAnim);
                    }
                    return;
                }
            }
        }
        m_vPosition.x += m_vRunDirection.x * fStep;
        m_vPosition.z += m_vRunDirection.z * fStep;
        if (m_nPlacementCell >= 0)
            UpdateWorldCell(nullptr);
        m_fRunDistanceLeft -= fStep;
        if (m_nState == e_NpcStateRun && m_fRunTimeLeft <= 0.0f)
        {
            SetState(e_NpcStateStopAfterRun);
            PlayAnimation(3011, false, 3000, true);
            m_fStateTimer = GetPlayTime(3011);
        }
        break;
    }
    case e_NpcStateSpawnerPath:
        PlayAnimation(3002, true);
        if (!m_pPathFollower || m_pPathFollower->IsStopped())
            GoIdle(0.0f);
        break;
    case e_NpcStateThreePhases:
        // The timer starts from 0 in each phase: animation 3021 plays out, the pose is held for
        // m_fPhaseHoldTime, then 3023 plays and the NPC goes idle.
        m_fStateTimer += dt;
        if (m_nPhase == 0 && m_fStateTimer >= GetPlayTime(3021))
        {
            m_nPhase = 1;
            m_fStateTimer = 0.0f;
        }
        else if (m_nPhase == 1 && m_fStateTimer > m_fPhaseHoldTime)
        {
            m_fStateTimer = 0.0f;
            m_nPhase = 2;
            PlayAnimation(3023, false, 3000, true);
        }
        else if (m_nPhase == 2 && m_fStateTimer >= GetPlayTime(3023))
            GoIdle(0.0f);
        break;
    case e_NpcStateCountUp:
        m_fStateTimer += dt;
        break;
    case e_NpcStateDying:
    case e_NpcStateDead:
        // Run on every machine by UpdateDeathStates.
        break;
    case e_NpcStateAnim3034:
        m_fStateTimer += dt;
        if (m_fStateTimer >= GetPlayTime(3034))
            GoIdle(0.0f);
        break;
    case e_NpcStateDelayedDeath:
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
            DieWithoutAnimation(0, 0);
        break;
    case e_NpcStateRushWindUp:
        m_fStateTimer -= dt;
        if (m_fStateTimer > 0.0f)
        {
            // A homing rush may turn by up to one full turn per second while it winds up, far more
            // than during the dash.
            if (m_bRushHoming && pTarget != nullptr)
                SetHeadingTo(m_Mover, m_vPosition, pTarget->GetPosition(), 6.2831853f * dt);
        }
        else
        {
            SetState(e_NpcStateRushDash);
            m_fStateTimer = GetPlayTime(3037);
            SVector3 d;
            m_Mover.GetDirection(&d);
            // Without homing the dash aims at a point 1000 units straight ahead. The follow way is
            // set after SetState, which would have cleared it.
            m_vRushPoint = {m_vPosition.x + d.x * 1000.0f, m_vPosition.y, m_vPosition.z + d.z * 1000.0f};
            SetWay(m_pFollowWay.get());
            m_fRushElapsed = 0.0f;
        }
        break;
    case e_NpcStateRushDash:
    {
        // Homing ends for the rest of the dash once the target is gone or dead, and the last point
        // aimed at stays.
        if (m_bRushHoming && pTarget != nullptr && !pTarget->IsDead())
            m_vRushPoint = pTarget->GetPosition();
        else
            m_bRushHoming = false;
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
        {
            SetState(e_NpcStateRushRecover);
            m_fStateTimer = GetPlayTime(3038) + m_fRushRecoverPause;
            break;
        }
        // At half a radian per second the dash can hardly correct its course, so a target that
        // steps aside may be missed.
        SetHeadingTo(m_Mover, m_vPosition, m_vRushPoint, 0.5f * dt);
        m_fRushElapsed += dt;
        if (m_fRushElapsed < m_fAttackHitTime)
            break;
        SVector3 d;
        m_Mover.GetDirection(&d);
        const float fAhead = GetRadius() + m_fAttackHitDistance;
        const SVector3 vHit = {m_vPosition.x + d.x * fAhead, m_vPosition.y + 0.5f * GetHeight(),
                               m_vPosition.z + d.z * fAhead};
        // Room for every player plus one target that is no player. A player who is the target is
        // already among the first, so nobody is listed twice.
        CCharacterMessage* apVictims[kMaxPlayers + 1] = {};
        int32_t nVictims = 0;
        const SPlayerList& rPlayers = GetPlayerList();
        for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
            if (CCharacterMessage* p = AsCharacter(rPlayers.m_apPlayers[i]))
                apVictims[nVictims++] = p;
        if (pTarget != nullptr && !IsPlayer(pTarget))
            apVictims[nVictims++] = pTarget;
        for (int32_t i = 0; i < nVictims; ++i)
        {
            CCharacterMessage* p = apVictims[i];
            const SVector3 vFeet = p->GetPosition();
            // A victim with a radius of 35 is hit when the point ahead of the NPC is within 85
            // units sideways and between 50 below its feet and 50 above its head.
            const float fReach = 50.0f + p->GetRadius();
            if (HorizontalDistanceSq(vHit, vFeet) > fReach * fReach || vHit.y < vFeet.y - 50.0f ||
                vHit.y > vFeet.y + p->GetHeight() + 50.0f)
                continue;
            SCharacterHitRecord Record;
            Record.m_nAttacker = static_cast<int32_t>(CVantorInstance::GetIndex());
            Record.m_afA[0] = d.x;
            Record.m_afA[1] = d.y;
            Record.m_afA[2] = d.z;
            // The contact point lies 50 units from the victim's axis on the side the dash comes
            // from, 100 above its feet.
            Record.m_afB[0] = vFeet.x - d.x * 50.0f;
            Record.m_afB[1] = vFeet.y + 100.0f;
            Record.m_afB[2] = vFeet.z - d.z * 50.0f;
            // A victim that stays in reach gets a record in each further frame of the dash; the
            // common rush id marks them as parts of one rush.
            Record.m_anValue[0] = m_nRushId;
            Record.m_anValue[1] = static_cast<int32_t>(m_fRushDamage);
            if (g_pObserver != nullptr)
            {
                SNpcImpact Impact;
                Impact.m_vDirection = d;
                Impact.m_vPosition = SVector3{Record.m_afB[0], Record.m_afB[1], Record.m_afB[2]};
                Impact.m_pSource = this;
                Impact.m_nRushId = m_nRushId;
                Impact.m_fDamage = m_fRushDamage;
                g_pObserver->OnImpactSent(*this, *p, Impact);
            }
            p->OnImpact(&Record);
        }
        break;
    }
    case e_NpcStateRushRecover:
        m_fStateTimer -= dt;
        if (m_fStateTimer <= 0.0f)
        {
            // Idle lets the slot go; it is taken back when the target stays.
            SAttackSlot* pKept = m_pReservedAttackSlot;
            CCharacterMessage* pKeptTarget = GetTarget();
            GoIdle(0.0f);
            // The slot is taken back only when the target is still the same and nobody has
            // occupied the slot in the meantime.
            if (pKept != nullptr && GetTarget() == pKeptTarget && pKept->m_pOccupant == nullptr)
            {
                pKept->m_pOccupant = this;
                m_pReservedAttackSlot = pKept;
            }
        }
        break;
    case e_NpcStateShock:
        m_fStateTimer -= dt;
        m_fShockAnimTimer -= dt;
        if (m_fShockAnimTimer < 0.0f)
        {
            // A new shock animation follows every 0.2 to 0.8 s for as long as the shock lasts.
            m_fShockAnimTimer = 0.2f + 0.6f * RandomUnit();
            PlayAnimation(3056 + RandomInt(3), true);
        }
        if (m_fStateTimer < 0.0f)
            GoIdle(0.0f);
        break;
    case e_NpcStateTimedAnim:
        m_fStateTimer += dt;
        if (m_fStateTimer >= m_fTimedAnimDuration)
        {
            SetState(e_NpcStateClosingAnim);
            PlayAnimation(3046, false);
            m_fStateTimer = GetPlayTime(3046);
        }
        break;
    default:
        break;
    }
}

bool CGenericNpc::KnockBack()
{
    // A knock back with more than 0.2 s to go can't be started again, so quick hits don't hold the
    // NPC at its beginning; on the spawner path it is refused altogether.
    if (m_nState == e_NpcStateSpawnerPath || (m_nState == e_NpcStateKnockBack && m_fStateTimer > 0.2f))
        return false;
    SetState(e_NpcStateKnockBack);
    SetWay(m_pHitWay.get());
    SVector3 vDirection;
    if (m_pLastImpactSource != nullptr)
    {
        const SVector3 s = m_pLastImpactSource->m_vPosition;
        const float dx = m_vPosition.x - s.x, dz = m_vPosition.z - s.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        // The push points away from the source. On the same spot there is no direction to divide
        // by, so x is taken.
        vDirection = d > 1e-3f ? SVector3{dx / d, 0, dz / d} : SVector3{1, 0, 0};
        m_Mover.SetHeadingTowards(m_vPosition, s, true);
    }
    else
    {
        m_Mover.GetDirection(&vDirection);
        // Without a known source the NPC is pushed backwards, opposite to its heading.
        vDirection = {-vDirection.x, 0, -vDirection.z};
    }
    PlayAnimation(3024, false, 3000, true);
    m_fStateTimer = GetPlayTime(3024);
    // The timer has to be set first, because the push lasts as long as animation 3024 plays.
    m_pHitWay->Start(vDirection, m_fStateTimer, 600.0f);
    DropAttackSlot();
    return true;
}

void CGenericNpc::StartShock()
{
    // A shock that arrives during a shock renews the duration but not the animation timer, so
    // repeated hits don't restart the movement each time.
    if (m_nState != e_NpcStateShock)
        m_fShockAnimTimer = 0.0f;
    SetState(e_NpcStateShock);
    m_fStateTimer = 0.35f + 0.25f * RandomUnit();
}

bool CGenericNpc::StartBusyReaction(int32_t p_nReason, bool p_bForce)
{
    // In these states, or while IsBusy holds, the reaction is refused, unless p_bForce skips both
    // tests.
    static const int32_t k_anRefused[] = {1003, 1009, 1010, 1011, 1019, 1021, 1025, 1026, 1027};
    if (!p_bForce && (std::find(std::begin(k_anRefused), std::end(k_anRefused), m_nState) != std::end(k_anRefused) ||
                      IsBusy()))
        return false;
    SetState(e_NpcStateBusy);
    m_nBusyReason = p_nReason;
    m_fStateTimer = 0.0f;
    // Animation 1020 is played only when it maps to an id from 0 to 999; otherwise 3015 loops from
    // the start.
    if (RemapAnimationId(1020) < 1000 && RemapAnimationId(1020) >= 0)
        PlayAnimation(1020, false, 3015, true);
    else
        PlayAnimation(3015, true);
    DropAttackSlot();
    return true;
}

// ---- Animations ----

float CGenericNpc::GetAnimationRate(int32_t p_nAnim)
{
    // A rate of half the length makes animation 3017 last 2 s whatever its length: 3 s at a rate
    // of 1.5 is 2 s in GetPlayTime. A length of 0 gives a rate of 0, which GetPlayTime answers
    // with the length instead of dividing.
    return p_nAnim == 3017 ? 0.5f * GetAnimationDuration(RemapAnimationId(3017)) : 1.0f;
}

float CGenericNpc::GetAnimationDuration(int32_t /*p_nMappedAnim*/) { return 1.0f; }

float CGenericNpc::GetPlayTime(int32_t p_nAnim)
{
    const float fRate = GetAnimationRate(p_nAnim);
    const float fDuration = GetAnimationDuration(RemapAnimationId(p_nAnim));
    return fRate > 0.0f ? fDuration / fRate : fDuration;
}

void CGenericNpc::PlayAnimation(int32_t p_nAnim, bool p_bLoop, int32_t /*p_nNext*/, bool /*p_bNextLoop*/)
{
    const int32_t nMapped = RemapAnimationId(p_nAnim);
    if (nMapped < 0)
        return;
    // Asking again for the loop that plays changes nothing, so states may call this in every
    // frame. A single play starts from the beginning each time.
    if (p_bLoop && m_nCurrentAnim == p_nAnim)
        return;
    m_nCurrentAnim = p_nAnim;
    m_bCurrentAnimLooped = p_bLoop;
    m_fAnimClock = 0.0f;
    // Counts starts so that DriveModelAnimations and HasNetChangesSinceSent notice when the same
    // animation begins anew. It goes back to 0 instead of overflowing.
    m_nAnimStarts = m_nAnimStarts < INT32_MAX ? m_nAnimStarts + 1 : 0;
    if (g_pObserver != nullptr)
        g_pObserver->OnAnimation(*this, p_nAnim);
}

CGenericNpc::SModelAnim CGenericNpc::GetModelBodyAnim()
{
    SModelAnim a;
    a.m_nAnim = m_nCurrentAnim >= 0 ? RemapAnimationId(m_nCurrentAnim) : -1;
    a.m_bLoop = m_bCurrentAnimLooped;
    a.m_nStart = m_nAnimStarts;
    a.m_fTime = m_fAnimClock;
    return a;
}

void CGenericNpc::DriveModelAnimations()
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel != nullptr ? pModel->GetAnimPlayer() : nullptr;
    if (pPlayer == nullptr || pPlayer->GetSetCount() == 0)
        return;
    const SModelAnim aLayers[2] = {GetModelBodyAnim(), GetModelUpperAnim()};
    for (int32_t nLayer = 0; nLayer < 2 && nLayer < pPlayer->GetLayerCount(); ++nLayer)
    {
        const SModelAnim& a = aLayers[nLayer];
        // An animation the model does not hold leaves the layer as it is.
        if (a.m_nAnim >= 0 && pPlayer->FindAnimSet(a.m_nAnim) == nullptr)
            continue;
        // A different id or start count begins the animation on the layer; otherwise only speed,
        // weight and time are passed on.
        if (a.m_nAnim != m_anDrivenAnim[nLayer] || a.m_nStart != m_anDrivenStart[nLayer])
        {
            // Noted before the start is tried, so an animation the player refuses isn't started
            // again in every frame.
            m_anDrivenAnim[nLayer] = a.m_nAnim;
            m_anDrivenStart[nLayer] = a.m_nStart;
            if (a.m_nAnim < 0)
            {
                pPlayer->ResetLayer(nLayer);
                continue;
            }
            const bool bPlayed = a.m_bLoop
                                     ? pPlayer->PlayLooped(a.m_nAnim, a.m_fSpeed, nLayer, a.m_nSubsetNode, a.m_fWeight)
                                     : pPlayer->PlayOnce(a.m_nAnim, a.m_fSpeed, nLayer, a.m_nSubsetNode, a.m_fWeight);
            if (!bPlayed)
                continue;
        }
        if (a.m_nAnim < 0)
            continue;
        pPlayer->SetLayerSpeed(a.m_fSpeed, nLayer);
        pPlayer->SetLayerWeight(a.m_fWeight, nLayer);
        // The layer follows the NPC's own clock. With a length of 1 s a time of 2.3 becomes 0.3 in
        // a loop and 1.0 in a single play; a negative or non-finite time leaves the layer's time
        // alone.
        if (a.m_fTime >= 0.0f && std::isfinite(a.m_fTime))
        {
            const float fDuration = pPlayer->GetAnimDuration(a.m_nAnim);
            float fTime = a.m_fTime;
            if (fDuration > 0.0f)
                fTime = a.m_bLoop ? std::fmod(fTime, fDuration) : std::min(fTime, fDuration);
            pPlayer->SetLayerTime(fTime, nLayer);
        }
    }
}

float CGenericNpc::GetWantedSpeed()
{
    const float fFactor = m_Tuning.m_fSpeedFactor * m_fRandomSpeedFactor;
    if (m_nState == e_NpcStateMelee)
    {
        CCharacterMessage* pTarget = GetTarget();
        const float d = pTarget != nullptr ? std::sqrt(HorizontalDistanceSq(pTarget->GetPosition(), m_vPosition)) : 0.0f;
        // The melee speed falls as the target gets near: 400 from 200 units on, 200 at 150, and 0
        // at 100 or closer, which is also the result without a target.
        return std::clamp((d - 100.0f) / 100.0f * 400.0f, 0.0f, 400.0f);
    }
    if (m_nState == e_NpcStateRun || m_nState == e_NpcStateRushDash)
        return 700.0f;
    if (GetTarget() != nullptr || m_nState == e_NpcStateSpawnerPath)
        return m_Tuning.m_fRunSpeed * fFactor;
    // Walking uses the tuned speed as it is; the speed factors apply only to running.
    return m_Tuning.m_fWalkSpeed;
}

void CGenericNpc::GetLookAtPoint(SVector3* p_pOut)
{
    // Slot run and rush look where the NPC is heading and not at its target; for the run a point
    // 1000 units ahead stands for the direction.
    if (m_nState == e_NpcStateGoToSlot && m_pReservedAttackSlot != nullptr)
        *p_pOut = m_pReservedAttackSlot->m_vPoint;
    else if (m_nState == e_NpcStateRun)
        *p_pOut = {m_vPosition.x + m_vRunDirection.x * 1000.0f, m_vPosition.y, m_vPosition.z + m_vRunDirection.z * 1000.0f};
    else if (m_nState == e_NpcStateRushDash)
        *p_pOut = m_vRushPoint;
    else
        CInstance_Npc::GetLookAtPoint(p_pOut);
}
