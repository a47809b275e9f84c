/*
 * Moves a character up or down a ladder. Init finds the wall and derives foot and top; Activate
 * attaches a character, picks the direction and sets the climb's start, end and duration; Update
 * offers the idle ladder to players, then steers the climber along. m_nState is 0 while idle and 1
 * during a climb, and m_pCharacter marks the ladder as taken before the state changes. A climb
 * ends through Release, which fires a network event whose trigger runs OnStopControl and detaches
 * the character.
 */
#include "game/objects/ladder.h"

#include <cmath>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "network/network_context.h"
#include "platform/log.h"
#include "scene/world/collision.h"
#include "script/gameplay/pathfinding_graph.h"

namespace
{
// Start offsets from the wall face by variant, and by variant for the
// characters of kind 2; the second value of each row is 40.
constexpr float kStartOffsets[4] = {78.0f, 29.2f, 78.0f, 57.5f};
constexpr float kEndOffset = 40.0f;
constexpr float kApproachTime = 0.3f;

SVector3 Flat(const SVector3& p_rV)
{
    // A vector with no horizontal part stays zero instead of dividing by zero; Init tests for that
    // and falls back to the z axis.
    SVector3 v{p_rV.x, 0.0f, p_rV.z};
    const float fLength = std::sqrt(v.x * v.x + v.z * v.z);
    if (fLength > 0.0f)
        v = PlacedScale(v, 1.0f / fLength);
    return v;
}
} // namespace

void CLadderStopControlEvent::OnTrigger()
{
    if (CLadder* pLadder = GetCallbackTarget<CLadder>())
        pLadder->OnStopControl();
}

// Any variant but 1 becomes 0, which keeps the index in GetStartOffset within the table's 4
// entries.
CLadder::CLadder(int32_t p_nVariant) : m_nVariant(p_nVariant == 1 ? 1 : 0)
{
    m_StopEventPeer1.SetCallbackTarget(this);
    m_StopEventHost.SetCallbackTarget(this);
}

float CLadder::GetStartOffset(int32_t p_nCharacterKind) const
{
    // Variant 1 with kind 2 reads entry 3, 57.5; with any other kind it reads entry 1, 29.2.
    return kStartOffsets[m_nVariant + (p_nCharacterKind == 2 ? 2 : 0)];
}

void CLadder::Init()
{
    CInstance_Game::Init();
    m_vBottom = m_vTop = m_vPosition;
    m_StopEventPeer1.SetOwner(1);
    m_StopEventHost.SetOwner(Network::kPeerHost);

    float fGround = 0.0f;
    // The foot is lifted 100 above the ground so that the wall search runs clear of the floor; it
    // goes back to the ground once a wall is found.
    if (ProbeGroundHeight(m_vBottom, &fGround))
        m_vBottom.y = fGround + 100.0f;
    // The ladder faces its wall along its forward axis.
    m_vWallDirection = Flat(SVector3{m_aafRotation[2][0], m_aafRotation[2][1], m_aafRotation[2][2]});
    if (m_vWallDirection.x == 0.0f && m_vWallDirection.z == 0.0f)
        m_vWallDirection = SVector3{0, 0, 1};

    const SVector3 vStart = m_vBottom;
    const SVector3 vEnd = PlacedAdd(vStart, PlacedScale(m_vWallDirection, kLadderWallSearch));
    ::CollideSegment(vStart, vEnd, -1);
    m_bPlaced = g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance;
    if (m_bPlaced)
    {
        const SVector3 vHit = PlacedLerp(vStart, vEnd, g_CollisionResult.m_fDistance);
        const SVector3 vBack = PlacedScale(m_vWallDirection, -1.0f);
        m_vBottom = PlacedAdd(vHit, PlacedScale(vBack, kLadderFootOffset));
        if (ProbeGroundHeight(m_vBottom, &fGround))
            m_vBottom.y = fGround;
        m_vTop = PlacedSub(vHit, PlacedScale(vBack, kLadderTopOffset));
        // Raised by 800 first, so that the ground probe starts from high above and not from the
        // level of the wall search.
        m_vTop.y += 800.0f;
        if (ProbeGroundHeight(m_vTop, &fGround))
            m_vTop.y = fGround;
        const float h = m_vTop.y - m_vBottom.y;
        // Class 1 is nearer 400, class 0 nearer 600: a height of 450 gives 1, 550 gives 0, and the
        // tie at 500 gives 0.
        m_nHeightClass = std::fabs(600.0f - h) > std::fabs(400.0f - h) ? 1 : 0;
    }
    else
        LevelObjectReport("Ladder, wrong placement %x", m_nId);
    LogPrint("Ladder %x: foot (%.0f, %.0f, %.0f), top (%.0f, %.0f, %.0f)\n", m_nId, double(m_vBottom.x),
             double(m_vBottom.y), double(m_vBottom.z), double(m_vTop.x), double(m_vTop.y), double(m_vTop.z));

    if (g_pPathfindingGraph != nullptr && g_pPathfindingGraph->IsBuildMode())
        g_pPathfindingGraph->AddInstanceNode(this);
    m_bGraphCostAdded = false;
}

void CLadder::Restart()
{
    CInstance_Game::Restart();
    m_nState = 0;
    m_pCharacter = nullptr;
}

bool CLadder::CanActivate(CInstance_Game* p_pCharacter, float* p_pDistanceSq, float* p_pDot, float* p_pAngleLimit)
{
    if (p_pAngleLimit != nullptr)
        *p_pAngleLimit = 180.0f;
    // A ladder with a character is refused even in state 0, so nobody else can take it between
    // Activate and the start of the climb.
    if (m_nState != 0 || m_pCharacter != nullptr || p_pCharacter == nullptr)
        return false;
    // Any facing passes: the test's direction is the ladder's own.
    for (const SVector3* pEnd : {&m_vTop, &m_vBottom})
        if (IsInActivationRange(*pEnd, p_pCharacter->m_vPosition, kLadderActivationDistance, kLadderActivationHeight,
                                m_vWallDirection, m_vWallDirection, 180.0f, p_pDistanceSq, p_pDot))
            return true;
    return false;
}

void CLadder::GetUsePoint(const SVector3& p_rFrom, SVector3* p_pPoint, SVector3* p_pDirection)
{
    const float fMiddle = (m_vBottom.y + m_vTop.y) * 0.5f;
    // Above the middle height the character uses the top and faces against the wall direction:
    // with ends at 0 and 600, a y of 301 gives the top and 300 the foot.
    const bool bFromTop = p_rFrom.y > fMiddle;
    if (p_pPoint != nullptr)
        *p_pPoint = bFromTop ? m_vTop : m_vBottom;
    if (p_pDirection != nullptr)
        *p_pDirection = bFromTop ? PlacedScale(m_vWallDirection, -1.0f) : m_vWallDirection;
}

void CLadder::GetNodePoint(const SVector3&, SVector3* p_pPoint)
{
    if (p_pPoint != nullptr)
        *p_pPoint = PlacedLerp(m_vBottom, m_vTop, 0.5f);
}

void CLadder::GetCharacterPoint(SVector3* p_pPoint, CInstance_Game*)
{
    if (m_nState == 1 && m_pCharacter != nullptr)
    {
        CAnimPlayerLayers Layers(m_pCharacter);
        float fPhase = Layers.GetPlayer() != nullptr ? Layers.GetLayerPhase(0) : 0.0f;
        fPhase = fPhase < 0.0f ? 0.0f : (fPhase > 1.0f ? 1.0f : fPhase);
        *p_pPoint = PlacedLerp(m_vClimbStart, m_vClimbEnd, fPhase);
        return;
    }
    *p_pPoint = m_bGoingUp ? m_vTop : m_vBottom;
}

void CLadder::Release()
{
    bool bFired = false;
    // An event owned by this machine tells all peers to stop; with none owned, the stop is done
    // locally. A second stop finds no character and changes nothing more.
    for (CLadderStopControlEvent* pEvent : {&m_StopEventPeer1, &m_StopEventHost})
        if (pEvent->IsLocallyOwned())
        {
            pEvent->Fire(Network::kAllPeers);
            bFired = true;
        }
    if (!bFired)
        OnStopControl();
}

void CLadder::OnStopControl()
{
    SPlacedObjectHooks& h = GetPlacedObjectHooks();
    if (m_pCharacter != nullptr && h.m_fnDetachFromControl)
        h.m_fnDetachFromControl(*m_pCharacter);
    m_pCharacter = nullptr;
    m_nState = 0;
}

void CLadder::Activate(CInstance_Game* p_pCharacter, int32_t p_nUseCode)
{
    if (p_pCharacter == nullptr)
        return;
    SPlacedObjectHooks& h = GetPlacedObjectHooks();
    const SLevelObjectServices& rServices = GetLevelObjectServices();
    // Only the host tests whether the ladder is free and in reach; another machine goes on without
    // that test.
    const bool bHost = !rServices.m_fnIsHostOrOffline || rServices.m_fnIsHostOrOffline();
    if (bHost && (m_nState != 0 || !CanActivate(p_pCharacter, nullptr, nullptr, nullptr)))
        return;
    // A failed attach releases the ladder and ends the call. Off the host, a repeated call for the
    // same character skips the attach and prepares the climb again; another character is ignored.
    if (m_pCharacter == nullptr)
    {
        if (!h.m_fnAttachToControl || !h.m_fnAttachToControl(*p_pCharacter, p_nUseCode, this))
        {
            Release();
            return;
        }
    }
    else if (m_pCharacter != p_pCharacter)
        return;
    m_pCharacter = p_pCharacter;
    const SVector3& rAt = p_pCharacter->m_vPosition;
    m_bGoingUp = PlacedDistanceSq(rAt, m_vTop) > PlacedDistanceSq(rAt, m_vBottom);

    const int32_t nKind = p_pCharacter->GetKind();
    m_fStartOffset = GetStartOffset(nKind);
    m_fEndOffset = kEndOffset;
    float fDuration = h.m_fnPlayClimb ? h.m_fnPlayClimb(*p_pCharacter, false) : 0.0f;
    // The negated test also catches a NaN. A duration of 0 ends the climb at its first step in
    // state 1.
    if (!(fDuration >= 0.0f) || !std::isfinite(fDuration))
        fDuration = 0.0f;
    m_fTimeLeft = fDuration;
    m_vCharacterStart = rAt;
    m_fElapsed = 0.0f;

    // On a placed ladder m_vBottom lies kLadderFootOffset before the wall face and m_vTop
    // kLadderTopOffset behind it. These sums replace that distance by m_fStartOffset: with 78 the
    // climb starts 78 before the face, or 78 behind it going down.
    if (m_bGoingUp)
        m_vClimbStart = PlacedAdd(m_vBottom, PlacedScale(m_vWallDirection, kLadderFootOffset - m_fStartOffset));
    else
        m_vClimbStart = PlacedAdd(m_vTop, PlacedScale(m_vWallDirection, m_fStartOffset - kLadderTopOffset));
    // The end comes from the root's move over the climb; without one the
    // character ends at the ladder's other end.
    const SVector3 vAlong = m_bGoingUp ? m_vWallDirection : PlacedScale(m_vWallDirection, -1.0f);
    SVector3 vMove{0, 0, 0};
    if (h.m_fnClimbRootMotion && h.m_fnClimbRootMotion(*p_pCharacter, m_vClimbStart, vAlong, &vMove) &&
        PlacedIsFinite(vMove))
    {
        m_vClimbEnd = PlacedAdd(m_vClimbStart, vMove);
        m_bRootMotion = true;
    }
    else
    {
        m_vClimbEnd = m_bGoingUp ? m_vTop : m_vBottom;
        m_bRootMotion = false;
    }
}

void CLadder::Update()
{
    SPlacedObjectHooks& h = GetPlacedObjectHooks();
    if (!m_bGraphCostAdded)
    {
        m_bGraphCostAdded = true;
        SVector3 vUse{0, 0, 0};
        GetUsePoint(m_vPosition, &vUse, nullptr);
        vUse.y += 60.0f;
        if (g_pPathfindingGraph != nullptr && !g_pPathfindingGraph->IsBuildMode())
            g_pPathfindingGraph->AddCostAround(vUse, 5.0f, 10.0f);
    }
    const float dt = PlacedTimeStep();
    if (m_nState == 0)
    {
        const SPlayerList& rPlayers = GetPlayerList();
        for (int32_t i = 0; i < rPlayers.m_nCount; ++i)
        {
            CInstance_Game* pPlayer = rPlayers.m_apPlayers[i];
            float fDistanceSq = 0.0f;
            float fDot = 0.0f;
            if (pPlayer != nullptr && CanActivate(pPlayer, &fDistanceSq, &fDot, nullptr) && h.m_fnAddController)
                h.m_fnAddController(*pPlayer, *this, fDistanceSq);
        }
        if (m_pCharacter != nullptr && (!h.m_fnWantsControl || h.m_fnWantsControl(*m_pCharacter, *this)))
        {
            // On the host this returns early, since CanActivate refuses a taken ladder, and the
            // climb prepared before stands; elsewhere the climb is prepared anew.
            Activate(m_pCharacter, kLadderControlType);
            if (m_pCharacter != nullptr)
            {
                m_nState = 1;
                LogPrint("Ladder %x: climb %s begins\n", m_nId, m_bGoingUp ? "up" : "down");
                if (h.m_fnClimbBegan)
                    h.m_fnClimbBegan(*m_pCharacter);
            }
        }
        return;
    }
    if (m_pCharacter == nullptr)
    {
        m_nState = 0;
        return;
    }
    m_fTimeLeft -= dt;
    m_fElapsed += dt;
    SVector3 vTarget = m_vClimbStart;
    vTarget.y += 2.0f;
    // The character first slides over to the climb's start; then the
    // animation's root carries it, or, without root motion, the ladder does.
    if (m_fElapsed < kApproachTime)
        vTarget = PlacedLerp(m_vCharacterStart, vTarget, m_fElapsed / kApproachTime);
    else if (m_fTimeLeft > 0.0f && !m_bRootMotion)
    {
        const float fTotal = m_fElapsed + m_fTimeLeft - kApproachTime;
        // Elapsed plus left stays equal to the duration, so t runs from 0 after the approach to 1
        // at the end: for a duration of 2.0, fTotal is 1.7, and at 1.15 elapsed t is 0.85 / 1.7 =
        // 0.5.
        const float t = fTotal > 0.0f ? (m_fElapsed - kApproachTime) / fTotal : 1.0f;
        vTarget = PlacedLerp(vTarget, m_vClimbEnd, t);
    }
    CInstance_Game& rCharacter = *m_pCharacter;
    if (h.m_fnSetCharacterPosition)
        h.m_fnSetCharacterPosition(rCharacter, vTarget);
    else
        rCharacter.m_vPosition = vTarget;
    // The climber turns to a point 500 away, towards the wall going up and the opposite way going
    // down.
    const SVector3 vFace = PlacedScale(m_vWallDirection, m_bGoingUp ? 500.0f : -500.0f);
    if (h.m_fnTurnTowards)
        h.m_fnTurnTowards(rCharacter, PlacedAdd(rCharacter.m_vPosition, vFace));
    if (m_fTimeLeft <= 0.0f)
    {
        vTarget = m_vClimbEnd;
        vTarget.y += 20.0f;
        // Only the machine that runs the character ends the climb. Another one stays in state 1
        // with the time run out until the stop reaches its OnStopControl.
        if (!h.m_fnIsCharacterLocal || h.m_fnIsCharacterLocal(rCharacter))
        {
            if (h.m_fnPlayClimb)
                h.m_fnPlayClimb(rCharacter, true);
            if (h.m_fnSetCharacterPosition)
                h.m_fnSetCharacterPosition(rCharacter, vTarget);
            else
                rCharacter.m_vPosition = vTarget;
            rCharacter.UpdateVisual(1);
            LogPrint("Ladder %x: climb ends at (%.0f, %.0f, %.0f)\n", m_nId, double(rCharacter.m_vPosition.x),
                     double(rCharacter.m_vPosition.y), double(rCharacter.m_vPosition.z));
            Release();
        }
        if (h.m_fnSetCameraControlFlag)
            h.m_fnSetCameraControlFlag();
    }
}
