/*
 * Runs non-player characters on the host or offline, and mirrors them from received states on a
 * client. On the host, Update lets the current way act and then turns the mover's heading into
 * rotation rows; WriteFields sends the state and keeps a copy, from which HasDataToSend judges
 * whether a replica has drifted too far. On a client, ReadFields applies a state that passed all
 * its checks, and Interpolate eases position and rotation towards it. Init has to run before
 * Restart, since it records the spawn position that Restart goes back to.
 */
#include "game/npc/npc_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/npc/character_services.h"
#include "game/npc/npc_ways.h"
#include "game/objects/level_object_services.h"
#include "network/byte_stream.h"
#include "network/network_update.h"
#include "platform/angles.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "script/script_message.h"

namespace
{
// Shared by all NPCs: ReadNpcNetState adds one for each state it refuses.
uint32_t g_nRefusedStates = 0;

float HorizontalDistance(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Unit quaternion (x, y, z, w) of a rotation given by rows.
void QuaternionOfRows(const float m[3][3], float q[4])
{
    const float fTrace = m[0][0] + m[1][1] + m[2][2];
    // With a positive trace, w is more than 0.5, so dividing by s is stable; the other branches
    // start from the largest diagonal term for the same reason. The identity has trace 3, which
    // gives s = 4 and w = 1.
    if (fTrace > 0.0f)
    {
        const float s = std::sqrt(fTrace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (m[1][2] - m[2][1]) / s;
        q[1] = (m[2][0] - m[0][2]) / s;
        q[2] = (m[0][1] - m[1][0]) / s;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        // A half turn about x has the diagonal 1, -1, -1: s becomes 4 and the result is (1, 0, 0,
        // 0).
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q[3] = (m[1][2] - m[2][1]) / s;
        q[0] = 0.25f * s;
        q[1] = (m[1][0] + m[0][1]) / s;
        q[2] = (m[2][0] + m[0][2]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q[3] = (m[2][0] - m[0][2]) / s;
        q[0] = (m[1][0] + m[0][1]) / s;
        q[1] = 0.25f * s;
        q[2] = (m[2][1] + m[1][2]) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q[3] = (m[0][1] - m[1][0]) / s;
        q[0] = (m[2][0] + m[0][2]) / s;
        q[1] = (m[2][1] + m[1][2]) / s;
        q[2] = 0.25f * s;
    }
}

// Rows of the rotation of a quaternion (scaled by 2 / |q|², or 1 for zero).
void RowsOfQuaternion(const float q[4], float m[3][3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float n = x * x + y * y + z * z + w * w;
    // A zero quaternion makes all the products below zero, so the rows come out as the identity.
    const float s = n > 0.0f ? 2.0f / n : 1.0f;
    m[0][0] = 1.0f - s * (y * y + z * z);
    m[0][1] = s * (x * y + w * z);
    m[0][2] = s * (x * z - w * y);
    m[1][0] = s * (x * y - w * z);
    m[1][1] = 1.0f - s * (x * x + z * z);
    m[1][2] = s * (y * z + w * x);
    m[2][0] = s * (x * z + w * y);
    m[2][1] = s * (y * z - w * x);
    m[2][2] = 1.0f - s * (x * x + y * y);
}

void Slerp(const float a[4], const float b0[4], float t, float out[4])
{
    float b[4] = {b0[0], b0[1], b0[2], b0[3]};
    float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation; flipping one makes the blend take the
    // shorter way round.
    if (c < 0.0f)
    {
        c = -c;
        for (float& f : b)
            f = -f;
    }
    float ka = 1.0f - t, kb = t;
    // Close to parallel, the sine nears zero and the division would lose precision, so the plain
    // linear weights stay. This also keeps a dot product rounded above 1 away from acos.
    if (c < 0.9995f)
    {
        const float fAngle = std::acos(c);
        const float fSin = std::sin(fAngle);
        ka = std::sin((1.0f - t) * fAngle) / fSin;
        kb = std::sin(t * fAngle) / fSin;
    }
    float n = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        out[i] = ka * a[i] + kb * b[i];
        n += out[i] * out[i];
    }
    // Linear weights leave the sum slightly short of unit length; a zero sum is left as it is
    // instead of being divided by zero.
    n = n > 0.0f ? 1.0f / std::sqrt(n) : 1.0f;
    for (int i = 0; i < 4; ++i)
        out[i] *= n;
}

bool Finite(float f) { return std::isfinite(f); }
bool FinitePoint(const SVector3& v, float p_fLimit)
{
    return Finite(v.x) && Finite(v.y) && Finite(v.z) && std::fabs(v.x) <= p_fLimit && std::fabs(v.y) <= p_fLimit &&
           std::fabs(v.z) <= p_fLimit;
}
} // namespace

// ---- Mover ----

void CNpcMover::Init(float p_fHeading, float p_fTurnRate)
{
    m_fInitialHeading = p_fHeading;
    // The heading snaps, so it does not matter that the turn rate is set afterwards.
    SetHeading(p_fHeading, true);
    SetTurnRate(p_fTurnRate);
    m_fAngularVelocity = 0.0f;
}

void CNpcMover::SetHeading(float p_fHeading, bool p_bImmediate)
{
    m_fTargetHeading = WrapAngleGuarded(p_fHeading);
    if (p_bImmediate)
    {
        m_fHeading = m_fTargetHeading;
        m_fAngularVelocity = 0.0f;
    }
    else
        m_fAngularVelocity = AngleTurnDirection(m_fHeading, m_fTargetHeading) * m_fTurnRate;
}

void CNpcMover::SetHeadingTowards(const SVector3& p_rFrom, const SVector3& p_rTo, bool p_bImmediate)
{
    SetHeading(HeadingBetweenPoints(p_rFrom, p_rTo), p_bImmediate);
}

void CNpcMover::SetTurnRate(float p_fRate)
{
    m_fTurnRate = p_fRate;
    // A turn under way takes on the new rate at once, while a resting mover stays at rest.
    if (m_fAngularVelocity != 0.0f)
        m_fAngularVelocity = AngleTurnDirection(m_fHeading, m_fTargetHeading) * m_fTurnRate;
}

void CNpcMover::Update(float p_fTimeStep)
{
    if (m_fAngularVelocity == 0.0f)
        return;
    const float fTurn = m_fAngularVelocity * p_fTimeStep;
    // A step that would reach or pass the target lands on it, otherwise the heading would swing
    // back and forth around it. With 0.05 left and a step of 0.08, the heading becomes the target
    // and the turn ends.
    if (std::fabs(fTurn) >= AngleDistance(m_fHeading, m_fTargetHeading))
    {
        m_fHeading = m_fTargetHeading;
        m_fAngularVelocity = 0.0f;
        return;
    }
    // A turn of any size ends inside [0, 2 pi].
    m_fHeading = WrapAngleGuarded(m_fHeading + fTurn);
}

void CNpcMover::GetDirection(SVector3* p_pOut) const
{
    *p_pOut = {std::cos(m_fHeading), 0.0f, std::sin(m_fHeading)};
}

// ---- Stuck detector ----

void CNpcStuckDetector::Reset()
{
    if (m_pOwner != nullptr)
        m_vLastPosition = m_pOwner->m_vPosition;
    // The next Update then takes a fresh reference point and judges nothing in that call.
    m_bHasReference = false;
    m_bStuck = false;
}

void CNpcStuckDetector::Update(CCharacterMessage* p_pCharacter)
{
    const SVector3 vPosition = p_pCharacter->GetPosition();
    if (!m_bHasReference)
    {
        m_vReference = vPosition;
        m_bHasReference = true;
        return;
    }
    // Update clears the stuck flag only here, once the character is more than 100 away from the
    // reference on the ground plane. Small shuffles near an obstacle therefore leave it set.
    if (HorizontalDistance(vPosition, m_vReference) > 100.0f)
    {
        m_vReference = vPosition;
        m_bStuck = false;
        return;
    }
    if (m_pOwner != nullptr)
    {
        // Less than a fifth of a frame's walking distance counts as stuck: at speed 200 and a
        // frame time of 0.05, that is a move of under 2. Height is ignored, so falling on the spot
        // counts too.
        if (HorizontalDistance(m_pOwner->m_vPosition, m_vLastPosition) <
            m_pOwner->GetWalkSpeed() * 0.2f * m_pOwner->m_fFrameTime)
            m_bStuck = true;
        m_vLastPosition = m_pOwner->m_vPosition;
    }
}

// ---- NPC ----

CInstance_Npc::CInstance_Npc(bool p_bWithVirtualBase)
    : CCharacterMessage(p_bWithVirtualBase), Network::NetworkObject(true, 0)
{
}

CInstance_Npc::~CInstance_Npc()
{
    // The target may have ended first: then the reference reads as none.
    CCharacterMessage* pTarget = GetTarget();
    // Gives the slot back to the target so that another attacker can take it; the range test keeps
    // the write inside the array.
    if (pTarget != nullptr && m_nAttackerFlagIndex >= 0 && m_nAttackerFlagIndex < kAttackerFlagCount)
        pTarget->m_abAttackerFlags[m_nAttackerFlagIndex] = 0;
}

void CInstance_Npc::Init()
{
    CCharacterMessage::Init();
    m_nFlags |= kGameFlagStayOnRestart; // Restart leaves the height alone: the NPC places itself
    m_pCurrentWay = nullptr;
    SNpcTuningOwner oOwner = m_TuningOwner;
    oOwner.m_pCharacter = this;
    // Tuning goes first: the turn speed, the fall rate and the height used by SnapToGround are all
    // read from it.
    m_Tuning.Init(oOwner);
    m_Mover.Init(HeadingFromDirection({m_aafRotation[0][0], m_aafRotation[0][1], m_aafRotation[0][2]}),
                 m_Tuning.m_fTurnSpeed);
    m_Fall.m_fRate = m_Tuning.m_fInitDistance;
    m_StuckDetector.Bind(this);
    m_StuckDetector.Reset();
    m_Target = CCharacterRef();
    if (UsesGroundSnap())
        SnapToGround();
    // Taken after the snap, so the spawn position already has the ground height. Equal target and
    // previous positions mean that no network movement is pending.
    m_vSpawnPosition = m_vNetTargetPosition = m_vNetPrevPosition = m_vPosition;
    std::memcpy(m_aafNetOrientation, m_aafRotation, sizeof(m_aafNetOrientation));
    // A random value of 0.5 gives a factor of 1.075, and -0.5 gives 0.925.
    m_fRandomSpeedFactor = 1.0f + 0.15f * RandomSignedUnit();
    // The NPC owns these four ways, while m_pCurrentWay merely points at a way. Any way passed to
    // SetWay or SwitchWay must outlive its use there.
    m_pNoMoveWay = std::make_unique<CWayNoMove>(this);
    m_pHitWay = std::make_unique<CWayHit>(this);
    m_pSplineWay = std::make_unique<CWaySpline>(this);
    m_pFollowWay = std::make_unique<CWayFollow>(this);
}

void CInstance_Npc::Restart()
{
    CCharacterMessage::Restart();
    m_StuckDetector.Reset();
    m_vPosition = m_vSpawnPosition;
    if (UsesGroundSnap())
        SnapToGround();
    m_vNetTargetPosition = m_vNetPrevPosition = m_vPosition;
    std::memcpy(m_aafNetOrientation, m_aafRotation, sizeof(m_aafNetOrientation));
    if (m_nPlacementCell < 0 && m_nId != kVantorInstanceNoId)
        AddToWorldCell(nullptr);
    // Goes through SetTarget while the slot index is still valid, so the old target's attacker
    // flag is freed. Resetting the index first would leave that flag set.
    SetTarget(nullptr);
    m_nPoseFrame = -1;
    m_fHealth = m_Tuning.m_fHealth;
    // The NPC starts out of play, and UpdateLiving does nothing for it until ReturnToWorld clears
    // this.
    m_bOutOfPlay = true;
    m_nAttackerFlagIndex = -1;
    m_bHasDataToSend = false;
    // With no state on record, HasDataToSend skips the drift test and lets the first state through
    // as soon as m_bHasDataToSend is set.
    m_bNetSent = false;
    m_fNetSpeed = 0.0f;
    m_bInterpolate = true;
    m_Fall.m_fStep = 0.0f;
    m_bIgnoreTarget = false;
}

void CInstance_Npc::Update()
{
    // Done before the pause test, so visibility follows the out-of-play flag even while the game
    // is paused.
    if (m_bOutOfPlay)
        m_nFlags &= ~kVantorFlagVisible;
    else
        m_nFlags |= kVantorFlagVisible;
    SCharacterServices& rServices = GetCharacterServices();
    if (rServices.m_fnGamePaused())
        return;
    const bool bLogic = rServices.m_fnIsHostOrOffline();
    // An NPC that is neither near the players' centre nor visible offers nothing to send, whatever
    // has changed in it.
    if (bLogic)
        m_bHasDataToSend = rServices.m_fnNearPlayersCentre(m_vPosition) || IsVisible();
    m_fFrameTime = CharacterFrameTime();
    if (bLogic)
    {
        m_vNetTargetPosition = m_vNetPrevPosition = m_vPosition;
        CInstance_Game::Update();
        UpdateLiving();
    }
    else
    {
        // The position is eased before the base update, so that update already works with this
        // frame's place.
        UpdateReplica();
        CInstance_Game::Update();
        UpdateClientMovement();
    }
}

void CInstance_Npc::UpdateLiving()
{
    if (m_bOutOfPlay)
        return;
    ProcessAnimKeys();
    if (m_pCurrentWay != nullptr)
        m_pCurrentWay->Update();
    if (!IsDead())
        RegisterActive();
    UpdateGroundProbe();
    // Follows the way's update, so a heading changed there reaches the rotation rows in the same
    // frame.
    UpdateOrientationFromMover();
    AfterMove();
    AfterUpdate();
}

bool CInstance_Npc::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != 301)
        return CCharacterMessage::OnScriptMessage(p_rMessage);
    // Missing arguments read as 0, so sub-code 108 without a value sets the walk speed to 0.
    const int32_t nSub = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : 0;
    const int32_t nValue = p_rMessage.m_nArgc > 2 ? p_rMessage.m_anArgs[2] : 0;
    if (nSub == 4)
        Restart();
    else if (nSub == 108)
        m_Tuning.m_fWalkSpeed = static_cast<float>(nValue);
    else
        LevelObjectReport("Unknow message (%d) for NPC (Id=%x)", nSub, m_nId);
    // Code 301 is dealt with here and never reaches the base class, even when its sub-code is
    // unknown.
    return false;
}

void CInstance_Npc::OnAnimCustomKey(float p_fTime, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nType == 2 && p_pData != nullptr && p_nSize >= 4)
    {
        int32_t nValue = 0;
        // Copied byte by byte because the key data need not be aligned for an int32_t. A type 2
        // key holding 999999 is swallowed; other keys go on to the base class.
        std::memcpy(&nValue, p_pData, 4);
        if (nValue == 999999)
            return;
    }
    CCharacterMessage::OnAnimCustomKey(p_fTime, p_nType, p_pData, p_nSize);
}

void CInstance_Npc::GetCenter(SVector3* p_pOut)
{
    *p_pOut = {m_vPosition.x, m_vPosition.y + m_Tuning.m_fHeight * 0.5f, m_vPosition.z};
}

float CInstance_Npc::GetScreenDistanceSq(float p_fX, float p_fY)
{
    // The fixed answers are squared distances too, so they rank against real ones: about 316 for
    // an NPC not tested, 1000 for a dead one, 3162 when no point projects and 10000 behind the
    // camera.
    if (IsDead())
        return 999999.875f;
    if (!m_bScreenTest)
        return 99999.8984375f;
    SLevelObjectServices& rServices = GetLevelObjectServices();
    SVector3 vEye = {0, 0, 0};
    SVector3 vForward = {0, 0, 1};
    if (rServices.m_fnCameraFrame && rServices.m_fnCameraFrame(&vEye, &vForward))
    {
        // A negative dot product with the view direction puts the NPC behind the camera, where a
        // projected point could still land on the screen.
        const float fDot = vForward.x * (m_vPosition.x - vEye.x) + vForward.y * (m_vPosition.y - vEye.y) +
                           vForward.z * (m_vPosition.z - vEye.z);
        if (fDot < 0.0f)
            return 100000000.0f;
    }
    // The nearest of the feet, the middle and the head on the screen.
    float fBest = 1e7f;
    for (int32_t k = 0; k < 3; ++k)
    {
        const SVector3 vPoint = {m_vPosition.x, m_vPosition.y + static_cast<float>(k) * 0.5f * GetHeight(),
                                 m_vPosition.z};
        float fX = 0.0f, fY = 0.0f;
        if (rServices.m_fnProjectToVirtualScreen && rServices.m_fnProjectToVirtualScreen(vPoint, &fX, &fY))
            fBest = std::min(fBest, (fX - p_fX) * (fX - p_fX) + (fY - p_fY) * (fY - p_fY));
    }
    return fBest;
}

void CInstance_Npc::SetPosition(const SVector3& p_rPoint, bool p_bSnap)
{
    m_vPosition = p_rPoint;
    if (p_bSnap)
    {
        // Raised by 1 so that a point lying on the surface, or just under it, still has that
        // surface below the probe's start.
        m_vPosition.y += 1.0f;
        const SGroundProbe g = ProbeCharacterGround(m_vPosition);
        if (g.m_nKind == 2 || g.m_nKind == 3)
            m_vPosition.y = g.m_fHeight;
    }
    if (m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    // The network positions jump along, otherwise Interpolate would pull the NPC back towards the
    // old place.
    m_vNetTargetPosition = m_vNetPrevPosition = m_vPosition;
}

void CInstance_Npc::SetMoveDirection(const SVector3& p_rDirection)
{
    // The vertical part of the direction is dropped: (0, 5, 1) turns the NPC the same way as (0,
    // 0, 1).
    const SVector3 vTo = {m_vPosition.x + p_rDirection.x, m_vPosition.y, m_vPosition.z + p_rDirection.z};
    m_Mover.SetHeadingTowards(m_vPosition, vTo, true);
}

void CInstance_Npc::GetLookAtPoint(SVector3* p_pOut)
{
    CCharacterMessage* pTarget = GetTarget();
    if (pTarget != nullptr && !m_bIgnoreTarget)
    {
        *p_pOut = pTarget->GetPosition();
        return;
    }
    // With no target to look at, the point lies 100 ahead along the heading, level with
    // m_vPosition because the mover's direction has no vertical part.
    SVector3 d;
    m_Mover.GetDirection(&d);
    *p_pOut = {m_vPosition.x + 100.0f * d.x, m_vPosition.y + 100.0f * d.y, m_vPosition.z + 100.0f * d.z};
}

void CInstance_Npc::SnapToGround()
{
    const float fHalf = m_Tuning.m_fHeight * 0.5f;
    // Starting at half height finds a floor that lies somewhat above the feet: with a height of
    // 180 and the feet at 0, the probe starts at 90.
    const SGroundProbe g = ProbeCharacterGround({m_vPosition.x, m_vPosition.y + fHalf, m_vPosition.z});
    // Without ground of these kinds, the height, the cell and m_bOnGround all stay as they were.
    if (g.m_nKind != 2 && g.m_nKind != 3)
        return;
    m_vPosition.y = g.m_fHeight + GetGroundOffset();
    if (m_nPlacementCell >= 0)
    {
        // The cell is chosen by the middle of the body, not by the feet, which lie right on the
        // floor.
        const SVector3 vCentre = {m_vPosition.x, m_vPosition.y + fHalf, m_vPosition.z};
        m_vReferencePoint = vCentre;
        UpdateWorldCell(&vCentre);
    }
    m_bOnGround = true;
}

void CInstance_Npc::UpdateGroundProbe()
{
    // A negative rate yields a step even on the ground: -300 with a frame time of 0.02 gives -6.
    // Otherwise a grounded NPC keeps its former step.
    if (UsesGroundSnap() && (!m_bOnGround || m_Fall.m_fRate < 0.0f))
        m_Fall.m_fStep = m_Fall.m_fRate * m_fFrameTime;
}

void CInstance_Npc::UpdateOrientationFromMover()
{
    SVector3 d;
    m_Mover.GetDirection(&d);
    const float h = m_Mover.GetHeading();
    // Row 0 is level and square to the heading, row 1 is the heading reversed and row 2 points up.
    // Heading 0 gives (0, 0, -1), (-1, 0, 0) and (0, 1, 0). Row 0 cross row 1 equals row 2, a
    // proper rotation as QuaternionOfRows needs.
    m_aafRotation[0][0] = std::sin(h);
    m_aafRotation[0][1] = 0.0f;
    m_aafRotation[0][2] = -std::cos(h);
    m_aafRotation[1][0] = -d.x;
    m_aafRotation[1][1] = d.y;
    m_aafRotation[1][2] = -d.z;
    m_aafRotation[2][0] = 0.0f;
    m_aafRotation[2][1] = 1.0f;
    m_aafRotation[2][2] = 0.0f;
}

void CInstance_Npc::SetTarget(CCharacterMessage* p_pTarget)
{
    // An NPC holds at most one slot in its target's m_abAttackerFlags, and m_nAttackerFlagIndex
    // names it, with -1 for none. Setting the same target again keeps the slot.
    CCharacterMessage* pOld = GetTarget();
    if (pOld == nullptr)
        m_nAttackerFlagIndex = -1; // a destroyed target took its flag with it
    else if (p_pTarget != pOld && m_nAttackerFlagIndex != -1)
    {
        pOld->m_abAttackerFlags[m_nAttackerFlagIndex] = 0;
        m_nAttackerFlagIndex = -1;
    }
    m_Target = CCharacterRef(p_pTarget);
    CCharacterMessage* pNew = GetTarget();
    if (pNew != nullptr && m_nAttackerFlagIndex == -1)
    {
        // When no slot is free the NPC still keeps the target, with the index at -1; a later call
        // with the same target tries for a slot again.
        m_nAttackerFlagIndex = FindFreeAttackerFlag(*pNew);
        if (m_nAttackerFlagIndex >= 0 && m_nAttackerFlagIndex < kAttackerFlagCount)
            pNew->m_abAttackerFlags[m_nAttackerFlagIndex] = 1;
        else
            m_nAttackerFlagIndex = -1;
    }
}

void CInstance_Npc::RemoveFromWorld()
{
    m_bOutOfPlay = true;
    // Fade 1 is the hidden end and 0 the shown end, as ReturnToWorld fades towards 0.
    SetTargetFade(1.0f, true);
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
}

void CInstance_Npc::ReturnToWorld()
{
    m_bOutOfPlay = false;
    if (m_Tuning.m_bReturnFlag)
    {
        // The speed is the reciprocal of the time: a fade-in time of 0.5 gives 2. A time of zero
        // or less gives 100, which avoids the division.
        SetFadeSpeed(m_Tuning.m_fFadeInTime > 0.0f ? 1.0f / m_Tuning.m_fFadeInTime : 100.0f);
        SetTargetFade(0.0f, false);
    }
    else
        SetTargetFade(0.0f, true);
    if (m_nId != kVantorInstanceNoId && m_nPlacementCell < 0)
    {
        const SVector3 vPoint = {m_vPosition.x, m_vPosition.y + 50.0f, m_vPosition.z};
        AddToWorldCell(&vPoint);
    }
}

void CInstance_Npc::SetWay(CWay* p_pWay)
{
    m_pCurrentWay = p_pWay;
    // The way starts from the NPC's present height, whereas SwitchWay hands on the height of the
    // way being left.
    if (p_pWay != nullptr)
        p_pWay->m_fGroundHeight = m_vPosition.y;
    if (m_pFollowWay)
    {
        m_pFollowWay->m_bKeepDirection = false;
        m_pFollowWay->m_bKeepFacing = false;
    }
}

void CInstance_Npc::SwitchWay(CWay* p_pWay, CWay* p_pOther1, CWay* p_pOther2, CWay* p_pOther3)
{
    // The height is copied to the other ways passed in, not to p_pWay itself. A caller that wants
    // the new way to inherit it must list that way among them as well.
    if (m_pCurrentWay != nullptr)
        for (CWay* p : {p_pOther1, p_pOther2, p_pOther3})
            if (p != nullptr)
                p->m_fGroundHeight = m_pCurrentWay->m_fGroundHeight;
    m_pCurrentWay = p_pWay;
    if (p_pWay != nullptr)
        p_pWay->SetFaceTarget(GetTarget() != nullptr);
    if (m_pFollowWay)
        m_pFollowWay->m_bKeepFacing = false;
}

// ---- Replica ----

void CInstance_Npc::UpdateReplica()
{
    // A step of 0 makes Interpolate use the character frame time.
    if (m_bInterpolate)
        Interpolate(0.0f);
}

void CInstance_Npc::UpdateClientMovement()
{
    if (m_bOutOfPlay)
        return;
    ProcessAnimKeys();
    // A locally owned NPC runs the way, the ground probe and AfterMove as the host does. One that
    // merely runs its way on the client gets the way and the orientation, without a fall step.
    if (IsLocallyOwned())
    {
        if (m_pCurrentWay != nullptr)
            m_pCurrentWay->Update();
        UpdateGroundProbe();
        UpdateOrientationFromMover();
        AfterMove();
    }
    else if (RunsWayOnClient())
    {
        if (m_pCurrentWay != nullptr)
            m_pCurrentWay->Update();
        UpdateOrientationFromMover();
    }
    RegisterActive();
    AfterUpdate();
}

void CInstance_Npc::Interpolate(float p_fTimeStep)
{
    // ReadFields sets both points alike, and then the target runs ahead by extrapolation. Once it
    // is more than 400 from the last received position (160000 is 400 squared), the replica halts
    // until a new state arrives. At speed 200 that takes about 2 seconds.
    if (DistanceSq(m_vNetTargetPosition, m_vNetPrevPosition) > 160000.0f)
        return;
    float dt = p_fTimeStep;
    if (dt <= 0.0f)
        dt = CharacterFrameTime();
    float* afPosition[3] = {&m_vPosition.x, &m_vPosition.y, &m_vPosition.z};
    float* afTarget[3] = {&m_vNetTargetPosition.x, &m_vNetTargetPosition.y, &m_vNetTargetPosition.z};
    float* afDirection[3] = {&m_vNetDirection.x, &m_vNetDirection.y, &m_vNetDirection.z};
    for (int i = 0; i < 3; ++i)
    {
        // The position is mended first, because a NaN target falls back on it. One NaN left in
        // place would spread through each later average.
        if (std::isnan(*afPosition[i]))
            *afPosition[i] = 0.0f;
        if (std::isnan(*afTarget[i]))
            *afTarget[i] = *afPosition[i];
        if (std::isnan(*afDirection[i]))
            *afDirection[i] = 0.0f;
    }
    float qa[4], qb[4], q[4];
    QuaternionOfRows(m_aafRotation, qa);
    QuaternionOfRows(m_aafNetOrientation, qb);
    // Each call halves the remaining turn, whatever the frame time: 90 degrees become 45, then
    // 22.5.
    Slerp(qa, qb, 0.5f, q);
    RowsOfQuaternion(q, m_aafRotation);
    if (!m_bNetNoExtrapolation)
    {
        // Extrapolation moves the target, not the NPC, which follows by halves below. Speed 200
        // and a step of 0.05 carry the target 10 further.
        const float k = m_fNetSpeed * dt;
        m_vNetTargetPosition = {m_vNetTargetPosition.x + m_vNetDirection.x * k,
                                m_vNetTargetPosition.y + m_vNetDirection.y * k,
                                m_vNetTargetPosition.z + m_vNetDirection.z * k};
    }
    // A gap of more than 400 is jumped; a smaller one is halved, so 40 becomes 20.
    if (DistanceSq(m_vPosition, m_vNetTargetPosition) > 160000.0f)
        m_vPosition = m_vNetTargetPosition;
    else
        m_vPosition = {(m_vPosition.x + m_vNetTargetPosition.x) * 0.5f, (m_vPosition.y + m_vNetTargetPosition.y) * 0.5f,
                       (m_vPosition.z + m_vNetTargetPosition.z) * 0.5f};
    if (!m_bOutOfPlay && m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
}

void WriteNpcNetState(Network::INetworkBufferOut& p_rStream, const SNpcNetState& s)
{
    // ReadNpcNetState toggles sections at the same two places and reads the fields in the same
    // order. Any change here has to be made there too.
    p_rStream.ToggleSection();
    ::StreamWriteBytes(&p_rStream, s.m_afQuaternion, 16);
    ::StreamWriteInt32(&p_rStream, &s.m_vPosition.x);
    ::StreamWriteInt32(&p_rStream, &s.m_vPosition.y);
    ::StreamWriteInt32(&p_rStream, &s.m_vPosition.z);
    ::StreamWriteInt32(&p_rStream, &s.m_fSpeed);
    ::StreamWriteInt32(&p_rStream, &s.m_fHeading);
    ::StreamWriteInt32(&p_rStream, &s.m_fFade);
    ::StreamWritePackedInt(&p_rStream, &s.m_nTarget);
    p_rStream.ToggleSection();
    const uint8_t nOut = s.m_bOutOfPlay ? 1 : 0, nNoExtra = s.m_bNoExtrapolation ? 1 : 0;
    ::StreamWriteInt8(&p_rStream, &nOut);
    ::StreamWriteInt8(&p_rStream, &nNoExtra);
}

bool ReadNpcNetState(Network::INetworkBufferIn& p_rStream, SNpcNetState* p_pState, const char** p_pReason)
{
    // Everything is read into a local state, so a refused message leaves *p_pState untouched.
    SNpcNetState s;
    uint8_t nOut = 0, nNoExtra = 0;
    const char* szReason = nullptr;
    p_rStream.ToggleSection();
    // 40 bytes are the 16 of the quaternion plus six fields of 4. The packed target has no fixed
    // length, so its own read reports a shortage.
    bool bOk = p_rStream.GetMessageSize() >= 40 && p_rStream.Read(s.m_afQuaternion, 16) == 16;
    if (bOk)
    {
        ::StreamReadInt32(&p_rStream, &s.m_vPosition.x);
        ::StreamReadInt32(&p_rStream, &s.m_vPosition.y);
        ::StreamReadInt32(&p_rStream, &s.m_vPosition.z);
        ::StreamReadInt32(&p_rStream, &s.m_fSpeed);
        ::StreamReadInt32(&p_rStream, &s.m_fHeading);
        ::StreamReadInt32(&p_rStream, &s.m_fFade);
    }
    bOk = bOk && Network::ReadPackedInt(&p_rStream, &s.m_nTarget);
    p_rStream.ToggleSection();
    // The two flag bytes lie outside the toggled section, so their size is checked after the
    // second toggle.
    bOk = bOk && p_rStream.GetMessageSize() >= 2;
    if (bOk)
    {
        ::StreamReadInt8(&p_rStream, &nOut);
        ::StreamReadInt8(&p_rStream, &nNoExtra);
    }
    if (!bOk)
        szReason = "truncated NPC state";
    else
    {
        // The sender writes a unit quaternion; a zero one stands for no
        // rotation. Anything far from unit length would blow up the matrix.
        bool bQuaternion = true;
        float fNorm = 0.0f;
        for (float f : s.m_afQuaternion)
        {
            // The bound on each component also keeps the sum of squares from overflowing.
            bQuaternion = bQuaternion && Finite(f) && std::fabs(f) <= 2.0f;
            fNorm += f * f;
        }
        // This is the squared length, so lengths from about 0.71 to 1.41 pass. RowsOfQuaternion
        // divides by it, which evens out the remaining error.
        bQuaternion = bQuaternion && (fNorm == 0.0f || (fNorm >= 0.5f && fNorm <= 2.0f));
        if (!bQuaternion)
            szReason = "NPC orientation out of range";
        else if (!FinitePoint(s.m_vPosition, 1e6f))
            szReason = "NPC position out of range";
        else if (!Finite(s.m_fSpeed) || std::fabs(s.m_fSpeed) > 1e5f)
            szReason = "NPC speed out of range";
        else if (!Finite(s.m_fHeading) || std::fabs(s.m_fHeading) > 100.0f)
            szReason = "NPC heading out of range";
        else if (!Finite(s.m_fFade) || s.m_fFade < 0.0f || s.m_fFade > 1.0f)
            szReason = "NPC fade out of range";
        else if (s.m_nTarget < -1)
            szReason = "NPC target index out of range";
        else if (nOut > 1 || nNoExtra > 1)
            szReason = "NPC flag out of range";
    }
    if (szReason != nullptr)
    {
        ++g_nRefusedStates;
        if (p_pReason != nullptr)
            *p_pReason = szReason;
        return false;
    }
    s.m_bOutOfPlay = nOut != 0;
    s.m_bNoExtrapolation = nNoExtra != 0;
    *p_pState = s;
    return true;
}

uint32_t GetRefusedNpcStateCount() { return g_nRefusedStates; }

CCharacterMessage* FindCharacterByInstanceIndex(int32_t p_nIndex)
{
    // Senders write -1 for no target, which ends here as a null pointer.
    if (p_nIndex < 0)
        return nullptr;
    for (int32_t i = 0; i < GetCharacterCount(); ++i)
    {
        CCharacterMessage* p = GetCharacter(i);
        // Characters without an instance id are passed over before their index is asked for,
        // matching MakeNetState, which writes no index for them.
        if (p != nullptr && p->m_nId != kVantorInstanceNoId && static_cast<int32_t>(p->GetIndex()) == p_nIndex)
            return p;
    }
    return nullptr;
}

bool CInstance_Npc::ReadFields(Network::INetworkBufferIn& p_rStream, float, bool p_bFirstUpdate)
{
    const bool bWasOut = m_bOutOfPlay;
    SNpcNetState s;
    const char* szReason = nullptr;
    // No member has been changed yet, so a refused state leaves the NPC as it was.
    if (!ReadNpcNetState(p_rStream, &s, &szReason))
        return FailRead(szReason);
    m_fNetSpeed = s.m_fSpeed;
    m_fNetHeading = s.m_fHeading;
    m_bOutOfPlay = s.m_bOutOfPlay;
    m_bNetNoExtrapolation = s.m_bNoExtrapolation;
    RowsOfQuaternion(s.m_afQuaternion, m_aafNetOrientation);
    // The heading has to be set first, since the next line derives the extrapolation direction
    // from it.
    m_Mover.SetHeading(m_fNetHeading, true);
    m_Mover.GetDirection(&m_vNetDirection);
    // Assigned directly and not through SetTarget, so applying a state claims no attacker slot on
    // the target.
    m_Target = CCharacterRef(FindCharacterByInstanceIndex(s.m_nTarget));
    m_vNetTargetPosition = m_vNetPrevPosition = s.m_vPosition;
    // When the NPC enters or leaves play, or on the first state, it is put straight at its new
    // place. Easing there would show it sliding in from an old position.
    if (m_bOutOfPlay != bWasOut || p_bFirstUpdate)
    {
        m_vPosition = s.m_vPosition;
        if (m_bOutOfPlay)
            RemoveFromWorld();
        else
            ReturnToWorld();
    }
    // Comes after RemoveFromWorld and ReturnToWorld because both set a fade of their own; the
    // received value has to win.
    SetTargetFade(s.m_fFade, true);
    // The cell follows the received position while the displayed one may still be catching up.
    if (!IsDead() && m_nPlacementCell >= 0)
        UpdateWorldCell(&s.m_vPosition);
    // Beyond 500 (250000 is 500 squared) the NPC jumps at once; smaller gaps are left to
    // Interpolate.
    if (DistanceSq(m_vPosition, s.m_vPosition) > 250000.0f)
    {
        m_vPosition = s.m_vPosition;
        if (m_nPlacementCell >= 0)
            UpdateWorldCell(nullptr);
    }
    return true;
}

bool NpcNetStateDrifted(const SNpcNetState& p_rSent, const SNpcNetState& p_rNow, float p_fAge)
{
    if (p_rNow.m_bOutOfPlay != p_rSent.m_bOutOfPlay || p_rNow.m_bNoExtrapolation != p_rSent.m_bNoExtrapolation ||
        p_rNow.m_nTarget != p_rSent.m_nTarget)
        return true;
    // Written as a negated <= so that a NaN counts as drift; a plain > would let it pass as
    // unchanged.
    if (!(std::fabs(p_rNow.m_fFade - p_rSent.m_fFade) <= kNpcNetFadeTolerance) ||
        !(std::fabs(p_rNow.m_fSpeed - p_rSent.m_fSpeed) <= kNpcNetSpeedTolerance) ||
        !(AngleDistance(WrapAngle(p_rNow.m_fHeading), WrapAngle(p_rSent.m_fHeading)) <= kNpcNetHeadingTolerance))
        return true;
    // Orientations within the tolerance: |q . q'| >= cos(tolerance / 2).
    float fDot = 0.0f, fNow = 0.0f, fSent = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        fDot += p_rNow.m_afQuaternion[i] * p_rSent.m_afQuaternion[i];
        fNow += p_rNow.m_afQuaternion[i] * p_rNow.m_afQuaternion[i];
        fSent += p_rSent.m_afQuaternion[i] * p_rSent.m_afQuaternion[i];
    }
    const float fCos = std::cos(0.5f * kNpcNetHeadingTolerance);
    // Multiplying by both lengths takes the place of normalising the quaternions. The absolute
    // value is needed because a quaternion and its negative are the same rotation.
    if (!(std::fabs(fDot) >= fCos * std::sqrt(fNow * fSent)))
        return true;
    // Where the replica has carried the last position by now.
    SVector3 vGuess = p_rSent.m_vPosition;
    if (!p_rSent.m_bNoExtrapolation)
    {
        SVector3 d;
        DirectionFromHeading(d, p_rSent.m_fHeading);
        // The same reckoning as in Interpolate: speed 200 and an age of 0.5 put the guess 100
        // along the sent heading. An NPC walking straight on at its sent speed therefore shows no
        // position drift.
        const float k = p_rSent.m_fSpeed * p_fAge;
        vGuess = {vGuess.x + d.x * k, vGuess.y + d.y * k, vGuess.z + d.z * k};
    }
    return !(DistanceSq(vGuess, p_rNow.m_vPosition) <= kNpcNetPositionTolerance * kNpcNetPositionTolerance);
}

bool CInstance_Npc::HasDataToSend()
{
    // Update sets this flag on the host and WriteFields clears it, so after a send nothing more
    // goes out until the next host update.
    if (!m_bHasDataToSend)
        return false;
    if (!m_bNetSent)
        return true;
    const float fAge = Network::GetTime() - m_fNetSentTime;
    // An age past the refresh time sends even without a change. A negative age, as after a clock
    // restart, and a NaN fail the test and send too.
    if (!(fAge >= 0.0f && fAge < kNpcNetRefreshSeconds))
        return true;
    if (HasNetChangesSinceSent())
        return true;
    SNpcNetState s;
    MakeNetState(&s);
    return NpcNetStateDrifted(m_NetSent, s, fAge);
}

void CInstance_Npc::WriteFields(Network::INetworkBufferOut& p_rStream, bool)
{
    SNpcNetState s;
    MakeNetState(&s);
    WriteNpcNetState(p_rStream, s);
    // Later drift tests compare against this copy, so it must be exactly the state just written.
    m_NetSent = s;
    m_fNetSentTime = Network::GetTime();
    m_bNetSent = true;
    m_vNetTargetPosition = m_vNetPrevPosition = m_vPosition;
    m_bHasDataToSend = false;
}

void CInstance_Npc::MakeNetState(SNpcNetState* p_pOut)
{
    SNpcNetState& s = *p_pOut;
    QuaternionOfRows(m_aafRotation, s.m_afQuaternion);
    s.m_vPosition = m_vPosition;
    // This is the speed the NPC wants, not one measured from its movement. It can be above zero
    // while the NPC is blocked or falling, and m_bNoExtrapolation then stops the replica from
    // running on.
    s.m_fSpeed = GetWantedSpeed();
    s.m_fHeading = m_Mover.GetHeading();
    s.m_fFade = m_fFade;
    CCharacterMessage* pTarget = GetTarget();
    // The index is asked only of a target that has an instance id; otherwise -1 is written, the
    // lowest value the reader accepts.
    s.m_nTarget = pTarget != nullptr && pTarget->m_nId != kVantorInstanceNoId ? static_cast<int32_t>(pTarget->GetIndex())
                                                                              : -1;
    s.m_bOutOfPlay = m_bOutOfPlay;
    // A hidden NPC stands: its replica must not run on at its walk speed.
    s.m_bNoExtrapolation = m_StuckDetector.IsStuck() || !m_bOnGround || m_bOutOfPlay;
}

void UpdateLevelNpcs()
{
    // The count is read again each step: an update may end a character.
    const int32_t nFrame = g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
    // Characters that are not NPCs are skipped, as is an NPC whose m_nUpdateFrame already equals
    // the current frame. Without a game clock there is no frame to compare, so that test is
    // waived.
    for (int32_t i = 0; i < GetCharacterCount(); ++i)
        if (auto* pNpc = dynamic_cast<CInstance_Npc*>(GetCharacter(i)))
            if (pNpc->m_nUpdateFrame != nFrame || g_pGameClock == nullptr)
                pNpc->Update();
}
