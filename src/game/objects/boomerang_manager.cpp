/*
 * Flies thrown boomerangs along Catmull-Rom legs out to a turn point and back to the thrower's
 * hand. Throw sends a launch message to the manager itself, StartFlight checks it and fills a free
 * slot, and UpdateFlights then moves the flights and tests each step against the world and the
 * characters. Each machine runs the motion and the world bounces, but only the host sends damage,
 * counts wear and gives the item back. A running flight can be copied to another machine as a
 * fixed-layout record. The callbacks in g_BoomerangServices are tested before use, so one left
 * unset just skips or replaces its part.
 */
#include "game/objects/boomerang_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/objects/breakable_object.h"
#include "game/objects/instance_game.h"
#include "game/objects/level_object_services.h"
#include "game/objects/ronces.h"
#include "network/net_msg_damage.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "platform/angles.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/collision.h"
#include "scene/world/collision_shapes.h"
#include "scene/world/curves.h"
#include "scene/world/vantor_world.h"
#include "script/object_descriptor_manager.h"

CBoomerangManager* g_pBoomerangManager = nullptr;

namespace
{
SBoomerangServices g_BoomerangServices;
bool g_bBoomerangTrace = false;

// Ten points make nine chords, so loops over the chords stop at i + 1 < kLegPoints. Point buffers
// passed to SampleLeg must have at least this many entries.
constexpr int32_t kLegPoints = 10;
constexpr int32_t kSoundLaunch = 707;
constexpr int32_t kSoundCatch = 712;
constexpr int32_t kSoundWall = 713;
constexpr int32_t kSoundWallVariant = 714;
constexpr int32_t kSoundBreak = 929;
constexpr uint32_t kClientFlightBit = 0x40000000u;
constexpr int32_t kVolcanoZombieKind = 29;
// The snapshot record of a flight.
constexpr uint32_t kRecordLaunch = 0;
// Byte offsets shared by WriteFlightRecord and CreateFromRecord, so both must change together. The
// packed launch has bytes 0 to 51, the state 52, the distance 56, the turn point 60 to 71, the
// throw time 72, the two flag bytes 76 and 77, and the position 80 to 91.
constexpr uint32_t kRecordState = 52;
constexpr uint32_t kRecordDistance = 56;
constexpr uint32_t kRecordTurnPoint = 60;
constexpr uint32_t kRecordThrowTime = 72;
constexpr uint32_t kRecordHoming = 76;
constexpr uint32_t kRecordBounced = 77;
constexpr uint32_t kRecordPosition = 80;

SVector3 Add(const SVector3& a, const SVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
SVector3 Sub(const SVector3& a, const SVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SVector3 Scale(const SVector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(const SVector3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// A zero vector comes back unchanged instead of being divided by zero, so callers can't assume
// that the result has length one.
SVector3 Normalise(const SVector3& a)
{
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool Finite(const SVector3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

float GameTime() { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; }
// While objects are paused the step is 0: flights are still updated, but their distance and landed
// timer stand still.
float FrameStep()
{
    if (g_pGameClock == nullptr || AreGameObjectsPaused())
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

float Random01()
{
    return g_BoomerangServices.m_fnRandomUnit ? g_BoomerangServices.m_fnRandomUnit() : RandomUnit();
}

// The game object of an engine id in the world's table, or null.
CInstance_Game* GameObjectOf(int32_t p_nId)
{
    // Negative ids, including the -1 that means no target, are refused before masking, since the
    // mask would turn them into a plausible table index. The dynamic_cast also gives null for an
    // empty slot or for an instance that is not a game object.
    if (p_nId < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    const uint32_t nIndex = static_cast<uint32_t>(p_nId) & kVantorInstanceIndexMask;
    if (nIndex >= g_pVantorWorld->m_apInstances.size())
        return nullptr;
    return dynamic_cast<CInstance_Game*>(g_pVantorWorld->m_apInstances[nIndex]);
}

bool IsPlayerId(int32_t p_nId)
{
    const CInstance_Game* p = GameObjectOf(p_nId);
    return p != nullptr && p->GetCategory() == e_CategoryPlayer;
}

void SendTo(int32_t p_nId, uint16_t p_nType, const CNetworkEventData* p_pPayload)
{
    if (CInstance_Game* p = GameObjectOf(p_nId))
        SendInstanceMessage(p->GetInstanceRef(), p_nType, p_pPayload);
}

bool FindCharacter(int32_t p_nId, SBoomerangCharacter* p_pOut)
{
    return p_nId != -1 && g_BoomerangServices.m_fnFindCharacter && g_BoomerangServices.m_fnFindCharacter(p_nId, p_pOut);
}

// Gives one result form for both sources, the service or the engine's collision call. The engine
// leaves its answer in the global g_CollisionResult, so it is copied out at once. Fraction and
// instance are filled only for a face or an instance hit; for other kinds they keep their
// defaults.
void CollideSegmentOnce(const SVector3& a, const SVector3& b, SBoomerangSegmentHit* p_pHit)
{
    if (g_BoomerangServices.m_fnCollideSegment)
    {
        g_BoomerangServices.m_fnCollideSegment(a, b, p_pHit);
        return;
    }
    *p_pHit = SBoomerangSegmentHit();
    if (g_pVantorWorld == nullptr)
        return;
    ::CollideSegment(a, b, -1);
    p_pHit->m_nKind = g_CollisionResult.m_nKind;
    if (p_pHit->m_nKind == e_CollisionFace || p_pHit->m_nKind == e_CollisionInstance)
    {
        p_pHit->m_fFraction = g_CollisionResult.m_fDistance;
        p_pHit->m_nInstance = g_CollisionResult.m_nInstance;
    }
}

void PlaySoundAt(int32_t p_nSound, const SVector3& p_rAt, float p_fVolume)
{
    if (g_BoomerangServices.m_fnPlaySoundAt)
        g_BoomerangServices.m_fnPlaySoundAt(p_nSound, p_rAt, p_fVolume);
}

// Ten points along the leg and the length before each chord.
void SampleLeg(const SVector3* p_avControls, SVector3* p_avPoints)
{
    CatmullRomSamplePoints(p_avControls, p_avPoints, kLegPoints, 0.0f, 1.0f);
}

void WriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
float ReadFloat(const uint8_t* p)
{
    float f = 0.0f;
    std::memcpy(&f, p, 4);
    return f;
}
void WriteVector(uint8_t* p, const SVector3& v)
{
    WriteFloat(p, v.x);
    WriteFloat(p + 4, v.y);
    WriteFloat(p + 8, v.z);
}
SVector3 ReadVector(const uint8_t* p) { return {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)}; }
} // namespace

SBoomerangServices& GetBoomerangServices()
{
    return g_BoomerangServices;
}

void SetBoomerangTrace(bool p_bOn)
{
    g_bBoomerangTrace = p_bOn;
}

void ResetBoomerangServices()
{
    g_BoomerangServices = SBoomerangServices();
}

bool IsBoomerangHost()
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    return s.m_fnIsHostOrOffline ? s.m_fnIsHostOrOffline() : Network::IsHostOrOffline();
}

// ---- Aiming helpers ----

void AxisAngleMatrix(float p_aafOut[3][3], const SVector3& a, float p_fAngle)
{
    // Rotation about a unit axis, for column vectors; an axis of another length would distort the
    // model as well as turn it. With the y axis and a quarter turn, c is 0 and s is 1, so the x
    // axis (1, 0, 0) goes to (0, 0, -1).
    const float c = std::cos(p_fAngle), s = std::sin(p_fAngle), t = 1.0f - c;
    p_aafOut[0][0] = (1.0f - a.x * a.x) * c + a.x * a.x;
    p_aafOut[1][1] = (1.0f - a.y * a.y) * c + a.y * a.y;
    p_aafOut[2][2] = (1.0f - a.z * a.z) * c + a.z * a.z;
    p_aafOut[0][1] = a.x * a.y * t - a.z * s;
    p_aafOut[1][0] = a.x * a.y * t + a.z * s;
    p_aafOut[0][2] = a.x * a.z * t + a.y * s;
    p_aafOut[2][0] = a.x * a.z * t - a.y * s;
    p_aafOut[1][2] = a.y * a.z * t - a.x * s;
    p_aafOut[2][1] = a.y * a.z * t + a.x * s;
}

// Characters are aimed at 65 percent of their height above the ground point: a height of 180 gives
// a point 117 up. Other objects use their instance position, and the ground point is the fallback
// when there is no instance.
void GetAimPoint(SVector3* p_pOut, const SBoomerangCharacter& p_rCharacter)
{
    if (p_rCharacter.m_nCategory == e_CategoryPlayer || p_rCharacter.m_nCategory == e_CategoryGenericNpc)
    {
        *p_pOut = p_rCharacter.m_vGroundPoint;
        p_pOut->y += 0.65f * p_rCharacter.m_fHeight;
    }
    else if (p_rCharacter.m_pInstance != nullptr)
        *p_pOut = p_rCharacter.m_pInstance->m_vPosition;
    else
        *p_pOut = p_rCharacter.m_vGroundPoint;
}

namespace
{
// The horizontal unit direction from start to end, and the side of the turn.
void TurnFrame(const SVector3& p_rStart, const SVector3& p_rAim, const SVector3& p_rEnd, SVector3* p_pU, float* p_pK,
               float* p_pSide)
{
    // Height is dropped so that the turn is measured on the ground plane. The strength k grows
    // with the angle between the aim and the line to the end, and reaches its limit of 1 at 1.57
    // radians, about a quarter turn; an angle of 0.785 gives 0.5.
    SVector3 u = {p_rEnd.x - p_rStart.x, 0.0f, p_rEnd.z - p_rStart.z};
    u = Normalise(u);
    const float fAim = WrapAngle(HeadingOfVector({p_rAim.x, 0.0f, p_rAim.z}));
    const float fLine = WrapAngle(HeadingOfVector(u));
    const float a = AngleDistance(fAim, fLine);
    *p_pK = std::min(a / 1.57f, 1.0f);
    *p_pSide = AngleTurnDirection(fAim, fLine);
    *p_pU = u;
}
} // namespace

// Puts the turn point beside the middle of the line, up to 750 units out on the side given by the
// turn direction. With k at 0.5 it lies 375 units from the midpoint. The return value is k with
// the sign of that side, so callers that want only the strength take its absolute value.
float ComputeTurnPoint(SVector3* p_pOut, const SVector3& p_rStart, const SVector3& p_rAim, const SVector3& p_rEnd)
{
    SVector3 u;
    float k = 0.0f, s = 1.0f;
    TurnFrame(p_rStart, p_rAim, p_rEnd, &u, &k, &s);
    const SVector3 vMid = Scale(Add(p_rStart, p_rEnd), 0.5f);
    *p_pOut = Add(vMid, Scale(SVector3{u.z, 0.0f, -u.x}, k * 750.0f * s));
    return s < 0.0f ? -k : k;
}

void ComputeThrowTurnPoint(SVector3* p_pOut, const SVector3& p_rStart, const SVector3& p_rAim, const SVector3& p_rEnd,
                           bool p_bShort)
{
    // Only the strength is wanted from this call, so its point is thrown away; TurnFrame is then
    // run again for the direction and side, which ComputeTurnPoint does not hand out.
    SVector3 vIgnored;
    const float k = std::fabs(ComputeTurnPoint(&vIgnored, p_rStart, p_rAim, p_rEnd));
    SVector3 u;
    float kk = 0.0f, s = 1.0f;
    TurnFrame(p_rStart, p_rAim, p_rEnd, &u, &kk, &s);
    const float L = std::sqrt((p_rEnd.x - p_rStart.x) * (p_rEnd.x - p_rStart.x) +
                              (p_rEnd.z - p_rStart.z) * (p_rEnd.z - p_rStart.z));
    float w = k / 2.0f;
    float m = L;
    // w is the sideways share of 750 units and m the distance along the line. For a nearly
    // straight throw, short distances are stretched toward 800: with L 500, k 0 gives m 800 and k
    // 0.15 gives m 650 and w 0.3.
    if (k < 0.3f)
    {
        w = 2.0f * k;
        m = L >= 800.0f ? L : L + (1.0f - k / 0.3f) * (800.0f - L);
    }
    else
    {
        // o runs from 0 at k 0.3 to 1 at k 1. Both branches agree at k 0.3 (w 0.6, m equal to L),
        // so the point does not jump there. Up to k 0.65 w blends from 2k down to k / 2, while m
        // falls from L to half of L at k 1.
        const float o = (k - 0.3f) / 0.7f;
        if (o < 0.5f)
            w = 2.0f * k + (k / 2.0f - 2.0f * k) * 2.0f * o;
        m = L * (0.5f + 0.5f * (1.0f - o));
    }
    // The short form replaces only the distance along the line; the sideways offset found above
    // stays. That offset is subtracted below, so this point lies on the opposite side of the line
    // from the one ComputeTurnPoint gives.
    if (p_bShort)
        m = 0.7f * L;
    *p_pOut = Sub(Add(p_rStart, Scale(u, m)), Scale(SVector3{u.z, 0.0f, -u.x}, w * 750.0f * s));
}

// Tells whether the way to the end is free, by testing the chords of the sampled curve instead of
// the curve itself. A hit of any kind refuses the path, which is stricter than CheckWorldHit,
// where only faces and instances count.
bool CheckFlightPath(const SVector3& p_rStart, const SVector3& p_rAim, const SVector3& p_rEnd)
{
    SVector3 A1, A2;
    ComputeTurnPoint(&A1, p_rStart, p_rAim, p_rEnd);
    ComputeThrowTurnPoint(&A2, p_rStart, p_rAim, p_rEnd, false);
    // Each leg reads four neighbouring entries and runs between the middle two, so the start is
    // doubled to serve as the outer control of the first leg. A2 is the outer control that shapes
    // the arrival at the end in the second leg.
    const SVector3 avSequence[7] = {p_rStart, p_rStart, A1, p_rEnd, A2, p_rStart, p_rStart};
    // Only the first two legs (start to A1, A1 to end) are tested.
    for (int32_t nLeg = 0; nLeg < 2; ++nLeg)
    {
        SVector3 avPoints[kLegPoints];
        SampleLeg(&avSequence[nLeg], avPoints);
        for (int32_t i = 0; i + 1 < kLegPoints; ++i)
        {
            SBoomerangSegmentHit Hit;
            CollideSegmentOnce(avPoints[i], avPoints[i + 1], &Hit);
            if (Hit.m_nKind != 0)
                return false;
        }
    }
    return true;
}

// ---- A flight ----

SBoomerangFlight::SBoomerangFlight()
{
    // The slot number must be set before Reset, because Reset reads it to decide whether there is
    // a loop sound to stop.
    m_nLoopSoundSlot = -1;
    Reset();
}

// Fetches the item's figures anew at each call, from the service if there is one, otherwise from
// the object descriptors. An unknown or negative item yields a default SBoomerangItem, so callers
// need no failure check.
SBoomerangItem SBoomerangFlight::GetItem() const
{
    SBoomerangItem Item;
    if (g_BoomerangServices.m_fnItem)
    {
        if (!g_BoomerangServices.m_fnItem(m_nItem, &Item))
            Item = SBoomerangItem();
        return Item;
    }
    if (m_nItem < 0 || g_pObjectDescriptorManager == nullptr)
        return Item;
    const SObjectDescriptor* p = g_pObjectDescriptorManager->GetDescriptor(m_nItem);
    if (p == nullptr)
        return Item;
    Item.m_fSpeed = p->m_fSpeed;
    Item.m_fDamage = p->m_fDamage;
    // The damage flag is the fire flag of the hit; a golden boomerang
    // ("Arme en or") whirrs and rings with the second sounds and glows, as
    // golden weapons do in the hand; the material variant is the item's
    // "masque affichage des materiaux".
    Item.m_bDamageFlag = p->m_bIncendiary;
    Item.m_bExplosive = p->m_bExplosive;
    Item.m_bSoundVariant = p->m_bGolden;
    Item.m_nMaterialVariant = p->m_nMaterialMask;
    Item.m_bGlow = p->m_bGolden;
    return Item;
}

// Frees the slot and ends its loop sound. Fields not cleared here, such as homing and distance,
// keep old values until Start sets them, so a slot in the free state must not be read for them.
void SBoomerangFlight::Reset()
{
    m_nState = e_BoomerangFree;
    ClearHitList();
    m_nTrailCount = 0;
    m_bHitSomething = 0;
    m_bBounced = 0;
    m_bWearCheck = 0;
    if (m_nLoopSoundSlot >= 0 && g_BoomerangServices.m_fnStopLoop)
        g_BoomerangServices.m_fnStopLoop(m_nLoopSoundSlot, 0.1f);
    m_nLoopSoundSlot = -1;
}

// Reset has to come first: it stops a loop sound left in the slot and clears m_bWearCheck, which
// is then set from the launch. The launch is taken as already checked by StartFlight, which
// guarantees a non-zero direction and a thrower that is a character.
void SBoomerangFlight::Start(const SNetMsgBoomerangLaunch& p_rLaunch, float p_fTime)
{
    Reset();
    m_nState = e_BoomerangOutbound;
    m_fLandedTimer = 0.0f;
    m_fThrowTime = p_fTime;
    m_vStart = p_rLaunch.m_vP;
    m_vLaunchDir = p_rLaunch.m_vQ;
    m_nTarget = p_rLaunch.m_nN;
    m_vTurnPoint = p_rLaunch.m_vR;
    m_nItem = p_rLaunch.m_nS;
    // The launch carries only a table index, and the base turns it back into a full character id.
    // WriteFlightRecord does the reverse with the index mask.
    m_nThrower = static_cast<int32_t>(kCharacterIdBase + static_cast<uint32_t>(p_rLaunch.m_nT));
    m_nReturnCharacter = m_nThrower;
    m_bFirstHitBonus = m_bWearCheck = p_rLaunch.m_nC;
    m_nFlightId = p_rLaunch.m_nM;
    // Both positions start at the throw point, so the first collision segment begins there and not
    // where the slot's previous flight ended.
    m_vPos = m_vPrevPos = p_rLaunch.m_vP;
    m_fDistance = 0.0f;
    m_vDir = Normalise(p_rLaunch.m_vQ);
    m_bHoming = 1;
    if (g_bBoomerangTrace)
        LogPrint("Boomerang trace: flight %d of %x starts at (%.1f, %.1f, %.1f) toward (%.3f, %.3f, %.3f), turning at "
                 "(%.1f, %.1f, %.1f)\n",
                 m_nFlightId, m_nThrower, double(m_vStart.x), double(m_vStart.y), double(m_vStart.z),
                 double(m_vDir.x), double(m_vDir.y), double(m_vDir.z), double(m_vTurnPoint.x), double(m_vTurnPoint.y),
                 double(m_vTurnPoint.z));
    PlaySoundAt(kSoundLaunch, m_vStart, 1.0f);
    const SBoomerangItem Item = GetItem();
    // The whirr depends on speed and on the sound variant: from 1500 units per second it is 709,
    // or 711 for the variant, and below that 708 or 710.
    const bool bFast = Item.m_fSpeed >= 1500.0f;
    const int32_t nWhirr = Item.m_bSoundVariant ? (bFast ? 711 : 710) : (bFast ? 709 : 708);
    if (g_BoomerangServices.m_fnStartLoop)
        m_nLoopSoundSlot = g_BoomerangServices.m_fnStartLoop(nWhirr, 0.6f, m_vPos);
}

// Asked again whenever the controls are built, so the way back follows a thrower who moves. If the
// service is unset, fails or gives a point that is not finite, the throw point stands in for the
// hand.
SVector3 SBoomerangFlight::GetHandPoint() const
{
    SVector3 H = m_vStart;
    if (g_BoomerangServices.m_fnHandPoint && g_BoomerangServices.m_fnHandPoint(m_nReturnCharacter, &H) && Finite(H))
        return H;
    return m_vStart;
}

// The leg runs from c[1] to c[2], while c[0] and c[3] only bend it. In the two turning states the
// middle controls coincide, so the leg is a short loop that starts and ends at the turn point.
// UpdateFlying relies on c[2] being the end of the leg. While the flight homes, T follows the
// target's aim point; otherwise it is the turn point.
void SBoomerangFlight::GetControls(SVector3* c) const
{
    SVector3 T = m_vTurnPoint;
    SBoomerangCharacter Target;
    if (m_nTarget != -1 && m_bHoming && FindCharacter(m_nTarget, &Target))
        GetAimPoint(&T, Target);
    const SVector3 H = GetHandPoint();
    switch (m_nState)
    {
    case e_BoomerangOutbound:
        c[0] = m_vStart, c[1] = m_vStart, c[2] = m_vTurnPoint, c[3] = T;
        break;
    case e_BoomerangTurning:
        c[0] = m_vStart, c[1] = m_vTurnPoint, c[2] = m_vTurnPoint, c[3] = m_vTurnPoint;
        break;
    case e_BoomerangTurnedBack:
        c[0] = m_vTurnPoint, c[1] = m_vTurnPoint, c[2] = m_vTurnPoint, c[3] = H;
        break;
    default:
        c[0] = T, c[1] = m_vTurnPoint, c[2] = H, c[3] = m_vTurnPoint;
        break;
    }
}

// Reading the first m_nHitCount entries is enough: after a clear the list fills from index 0, and
// once it is full every entry is valid, wherever the cursor stands.
bool SBoomerangFlight::IsInHitList(int32_t p_nId) const
{
    for (int32_t i = 0; i < m_nHitCount; ++i)
        if (m_anHitList[static_cast<size_t>(i)] == p_nId)
            return true;
    return false;
}

void SBoomerangFlight::AddToHitList(int32_t p_nId)
{
    // The oldest entry goes when the list is full.
    m_anHitList[static_cast<size_t>(m_nHitCursor)] = p_nId;
    m_nHitCursor = (m_nHitCursor + 1) % kBoomerangHitListSize;
    m_nHitCount = std::min(m_nHitCount + 1, kBoomerangHitListSize);
}

void SBoomerangFlight::ClearHitList()
{
    m_nHitCount = 0;
    m_nHitCursor = 0;
}

// Points are kept oldest first. When the trail is full the others move down one place, which drops
// the oldest and leaves the last place for the new one.
void SBoomerangFlight::AddTrailPoint(const SVector3& p_rPoint)
{
    if (m_nTrailCount == kBoomerangTrailPoints)
    {
        std::move(m_avTrail.begin() + 1, m_avTrail.end(), m_avTrail.begin());
        --m_nTrailCount;
    }
    m_avTrail[static_cast<size_t>(m_nTrailCount++)] = p_rPoint;
}

void SBoomerangFlight::Update(CBoomerangManager& p_rManager, float p_fStep)
{
    if (m_nState == e_BoomerangFree)
        return;
    if (IsFlying())
    {
        UpdateFlying(p_rManager, p_fStep);
        if (g_bBoomerangTrace)
            LogPrint("Boomerang trace: flight %d state %d at (%.1f, %.1f, %.1f)\n", m_nFlightId, m_nState,
                     double(m_vPos.x), double(m_vPos.y), double(m_vPos.z));
        return;
    }
    if (m_nState == e_BoomerangLanded)
    {
        // Land sets this timer to one second, and the slot stays taken until it runs out. During
        // that time the trail is still drawn and IsAnyInFlight still answers true.
        m_fLandedTimer -= p_fStep;
        if (m_fLandedTimer <= 0.0f)
            Reset();
        return;
    }
}

void SBoomerangFlight::UpdateFlying(CBoomerangManager& p_rManager, float p_fStep)
{
    const SBoomerangItem Item = GetItem();
    m_vPrevPos = m_vPos;
    // Distance is measured from the start of the current leg, not from the throw. The leg is
    // sampled again at each update because the target and the hand may have moved, and the same
    // distance is then looked up on the new curve.
    m_fDistance += p_fStep * Item.m_fSpeed;

    SVector3 avControls[4];
    GetControls(avControls);
    SVector3 avPoints[kLegPoints];
    SampleLeg(avControls, avPoints);
    float fParameter = 1.0f;
    bool bOnLeg = false;
    float s = 0.0f;
    for (int32_t i = 0; i + 1 < kLegPoints && !bOnLeg; ++i)
    {
        const SVector3 vChord = Sub(avPoints[i + 1], avPoints[i]);
        const float fLength = Length(vChord);
        // Finds the chord that holds the distance: with chords of 100 units, a distance of 150
        // falls in the second one with f 0.5. The strict upper bound can't hold for a chord of
        // zero length, so the division below never has a zero divisor.
        if (s <= m_fDistance && m_fDistance < s + fLength)
        {
            const float f = (m_fDistance - s) / fLength;
            m_vPos = Add(avPoints[i], Scale(vChord, f));
            fParameter = (float(i) + f) / 10.0f;
            bOnLeg = true;
        }
        s += fLength;
    }
    if (!bOnLeg)
    {
        // Past the end of a leg, the flight goes to the next state by adding one, so the order of
        // the enum's values matters. The position snaps to the end of the finished leg, and any
        // distance left over is dropped.
        if (m_nState < e_BoomerangReturning)
        {
            ++m_nState;
            m_fDistance = 0.0f;
            m_vPos = avControls[2];
        }
        else
        {
            // The returning leg has ended at the hand. The catch sound is played locally because
            // each machine reaches this point itself, while only the host gives the item back, and
            // only to a player.
            const SVector3 H = avControls[2];
            Land(p_rManager);
            m_fDistance = 0.0f;
            m_vPos = H;
            PlaySoundAt(kSoundCatch, H, 1.0f);
            if (IsBoomerangHost() && IsPlayerId(m_nThrower))
            {
                SNetMsgInt16 Back;
                Back.m_nValue = static_cast<int16_t>(m_nItem);
                SendTo(m_nThrower, kBoomerangMsgGiveBack, &Back);
            }
        }
        fParameter = 1.0f;
    }
    SVector3 vTangent;
    CatmullRomTangent(avControls, &vTangent, fParameter);
    // A tangent of zero length has no direction, so the previous one is kept; hits and drawing
    // need a usable m_vDir.
    if (Length(vTangent) > 0.0f)
        m_vDir = Normalise(vTangent);
    if (m_nLoopSoundSlot >= 0 && g_BoomerangServices.m_fnMoveLoop)
        g_BoomerangServices.m_fnMoveLoop(m_nLoopSoundSlot, m_vPos);
    if (IsFlying())
    {
        CheckHits(p_rManager);
        AddTrailPoint(m_vPos);
    }
}

// The world comes before the characters because a bounce moves m_vPos back, and the characters are
// then tested only along the shortened step, not behind the wall. The host clears the hit list on
// the first step that touches nothing, so one long contact counts once but a later pass can hit
// the same body again.
void SBoomerangFlight::CheckHits(CBoomerangManager& p_rManager)
{
    m_bHitThisFrame = 0;
    CheckTargetReached();
    CheckWorldHit(p_rManager);
    if (IsBoomerangHost() && IsFlying())
    {
        CheckCharacterHits(p_rManager);
        if (!m_bHitThisFrame)
            ClearHitList();
    }
}

// Ends the homing once this step crosses the target's body. The turn point is fixed at the aim
// point of that moment, so the flight turns there even if the target moves on. This applies only
// to targets of the generic NPC category.
void SBoomerangFlight::CheckTargetReached()
{
    if (m_nTarget == -1 || !m_bHoming)
        return;
    SBoomerangCharacter Target;
    if (!FindCharacter(m_nTarget, &Target) || Target.m_nCategory != e_CategoryGenericNpc)
        return;
    // The cylinder test takes the middle of the body, so half the height is added to the ground
    // point. A negative result means a miss.
    const SVector3 vCentre = {Target.m_vGroundPoint.x, Target.m_vGroundPoint.y + Target.m_fHeight * 0.5f,
                              Target.m_vGroundPoint.z};
    if (SegmentHitsCylinder(m_vPrevPos, m_vPos, vCentre, Target.m_fRayRadius, Target.m_fHeight) < 0.0f)
        return;
    m_bHoming = 0;
    GetAimPoint(&m_vTurnPoint, Target);
}

// Turns the flight back from p_rAt. The new turn point lies kBoomerangBounceBack units before the
// contact, against the direction of travel, which keeps it off the surface. Homing ends here, or
// the target would go on shaping the curve.
void SBoomerangFlight::Bounce(CBoomerangManager& p_rManager, const SVector3& p_rAt, bool p_bSound)
{
    // The travel direction must be taken before m_vPos is overwritten with the contact point.
    const SVector3 vTravel = Normalise(Sub(m_vPos, m_vPrevPos));
    m_vPos = p_rAt;
    // World bounces happen on every machine, so only the host sends the sound message; otherwise
    // one contact could be heard several times.
    if (p_bSound && IsBoomerangHost())
    {
        SNetMsgSoundAtPos Sound;
        Sound.m_nSoundId = GetItem().m_bSoundVariant ? kSoundWallVariant : kSoundWall;
        Sound.m_fVolume = 1.0f;
        Sound.m_vPosition = p_rAt;
        p_rManager.SendToSelf(e_InstMsgSoundAtPos, &Sound);
    }
    m_bHoming = 0;
    m_vTurnPoint = Sub(p_rAt, Scale(vTravel, kBoomerangBounceBack));
    m_vPos = m_vTurnPoint;
    LogPrint("Boomerang of %x bounces off (%.0f, %.0f, %.0f) and turns back at (%.0f, %.0f, %.0f)\n", m_nThrower,
             double(p_rAt.x), double(p_rAt.y), double(p_rAt.z), double(m_vTurnPoint.x), double(m_vTurnPoint.y),
             double(m_vTurnPoint.z));
    m_nState = e_BoomerangTurnedBack;
    m_fDistance = 0.0f;
    m_bBounced = 1;
}

void SBoomerangFlight::CheckWorldHit(CBoomerangManager& p_rManager)
{
    // After a bounce the way home ignores the world, so the boomerang can't be caught between two
    // walls. A flight that has not bounced is still tested while it returns.
    if (m_bBounced && (m_nState == e_BoomerangTurnedBack || m_nState == e_BoomerangReturning))
        return;
    SBoomerangSegmentHit Hit;
    CollideSegmentOnce(m_vPrevPos, m_vPos, &Hit);
    if (Hit.m_nKind != e_CollisionFace && Hit.m_nKind != e_CollisionInstance)
        return;
    m_bHitThisFrame = 1;
    if (Hit.m_nKind == e_CollisionInstance)
    {
        // An object already on the list is neither damaged nor bounced off again while the contact
        // lasts. m_bHitThisFrame was set before this check, so the list is not cleared in the
        // meantime.
        if (IsInHitList(Hit.m_nInstance))
            return;
        // An instance that is not a game object takes no damage and is not listed; the boomerang
        // bounces off it as it does off a wall face.
        if (CInstance_Game* pObject = GameObjectOf(Hit.m_nInstance))
        {
            AddToHitList(Hit.m_nInstance);
            m_bHitSomething = 1;
            if (IsBoomerangHost())
            {
                const SBoomerangItem Item = GetItem();
                SNetMsgDamage Damage;
                Damage.m_fDamage = Item.m_fDamage;
                Damage.m_nAttackerId = m_nThrower;
                Damage.m_nDamageType = kBoomerangDamageType;
                Damage.m_bCritical = 0;
                Damage.m_bFlag2 = Item.m_bDamageFlag ? 1 : 0;
                SendInstanceMessage(pObject->GetInstanceRef(), e_InstMsgHit, &Damage);
                // Breakable props take the damage directly (they ignore messages).
                if (CBreakableObject* pBreakable = AsBreakableObject(pObject))
                    pBreakable->Damage(Item.m_fDamage);
            }
            // A bramble lets the boomerang through.
            if (AsRonces(pObject) != nullptr)
                return;
        }
    }
    // The fraction is limited to 0..1 so that the contact point always lies on this step's
    // segment.
    const float f = std::clamp(Hit.m_fFraction, 0.0f, 1.0f);
    Bounce(p_rManager, Add(m_vPrevPos, Scale(Sub(m_vPos, m_vPrevPos), f)), true);
}

void SBoomerangFlight::FillDamage(SNetMsgDamage* p_pDamage, int32_t p_nCharacter, bool p_bPlayerThrower)
{
    const SBoomerangItem Item = GetItem();
    p_pDamage->m_fDamage = Item.m_fDamage;
    p_pDamage->m_nId2 = m_nItem;
    p_pDamage->m_bFlag2 = Item.m_bDamageFlag ? 1 : 0;
    p_pDamage->m_nAttackerId = m_nThrower;
    p_pDamage->m_bCritical = 0;
    // The critical hit is kept for the chosen target. Striking someone else first does not use it
    // up, and once the target is hit it is gone for the rest of the flight.
    if (m_bFirstHitBonus && p_nCharacter == m_nTarget)
    {
        p_pDamage->m_bCritical = 1;
        m_bFirstHitBonus = 0;
    }
    p_pDamage->m_nDamageType = kBoomerangDamageType;
    SBoomerangCharacter Thrower;
    if (Item.m_bExplosive && p_bPlayerThrower && FindCharacter(m_nThrower, &Thrower) && Thrower.m_bExplosivesPerk &&
        g_BoomerangServices.m_fnTuningVar)
        p_pDamage->m_fDamage *= g_BoomerangServices.m_fnTuningVar("Degats explosifs augmentes");
    // The push follows the flight, with up to 0.3 added to or taken from its height. Its strength
    // is 400 to 700 times 1.6, so 640 to 1120, and a random value of 0.5 gives 880.
    SVector3 v = m_vDir;
    v.y += (Random01() * 2.0f - 1.0f) * 0.3f;
    p_pDamage->m_vVector1 = Scale(v, (400.0f + 300.0f * Random01()) * 1.6f);
}

// Runs on the host only. The loop ends as soon as the flight stops, so a boomerang that breaks on
// one character can't strike the next one in the same step.
void SBoomerangFlight::CheckCharacterHits(CBoomerangManager& p_rManager)
{
    const SBoomerangServices& s = g_BoomerangServices;
    if (!s.m_fnCharacterCount || !s.m_fnGetCharacter)
        return;
    const bool bPlayerThrower = IsPlayerId(m_nThrower);
    bool bVolcano = false;
    const int32_t nCount = s.m_fnCharacterCount();
    for (int32_t i = 0; i < nCount && IsFlying(); ++i)
    {
        SBoomerangCharacter c;
        if (!s.m_fnGetCharacter(i, &c) || c.m_bDead || c.m_bOutOfPlay || !c.m_bVisible || c.m_nId == m_nThrower)
            continue;
        const SVector3 vCentre = {c.m_vGroundPoint.x, c.m_vGroundPoint.y + c.m_fHeight * 0.5f, c.m_vGroundPoint.z};
        if (SegmentHitsCylinder(m_vPrevPos, m_vPos, vCentre, c.m_fRayRadius, c.m_fHeight) < 0.0f)
            continue;
        // The contact is noted before the list is checked, so a character the boomerang is still
        // passing through keeps its entry and is not hurt again at each step.
        m_bHitThisFrame = 1;
        if (IsInHitList(c.m_nId))
            continue;
        SNetMsgDamage Damage;
        FillDamage(&Damage, c.m_nId, bPlayerThrower);
        if (c.m_pInstance != nullptr)
            SendInstanceMessage(c.m_pInstance->GetInstanceRef(), e_InstMsgHit, &Damage);
        AddToHitList(c.m_nId);
        // This must be set before a break can call Stop, because Land reads it to decide whether
        // the thrower gets the hit statistic.
        m_bHitSomething = 1;
        if (c.m_nCategory == e_CategoryGenericNpc && c.m_nKind == kVolcanoZombieKind)
            bVolcano = true;
        // Each character struck costs one use. If the launch's flag is set, the first one costs up
        // to two more, three in all, and counting ends as soon as the item breaks. The flag is
        // then cleared, so later hits cost one use each.
        bool bBroken = s.m_fnRegisterUse && s.m_fnRegisterUse(m_nItem, m_nThrower);
        for (int32_t k = 0; m_bWearCheck && !bBroken && k < 2; ++k)
            bBroken = s.m_fnRegisterUse && s.m_fnRegisterUse(m_nItem, m_nThrower);
        m_bWearCheck = 0;
        if (bBroken)
        {
            // A broken boomerang lands where it is and never reaches the hand, so the give-back
            // message is not sent; a player gets the broken message instead.
            Stop(p_rManager);
            if (s.m_fnBoomerangBroken)
                s.m_fnBoomerangBroken(m_nThrower);
            SNetMsgSoundAtPos Sound;
            Sound.m_nSoundId = kSoundBreak;
            Sound.m_fVolume = 0.5f;
            Sound.m_vPosition = m_vPos;
            p_rManager.SendToSelf(e_InstMsgSoundAtPos, &Sound);
            SNetMsgPointShort Impact;
            Impact.m_vP = m_vPos;
            Impact.m_nS = static_cast<int16_t>(m_nItem);
            p_rManager.SendToSelf(e_InstMsgImpactPoint, &Impact);
            if (bPlayerThrower)
                SendTo(m_nThrower, kBoomerangMsgBroken, nullptr);
        }
    }
    // Handled after the loop so that every character touched in this step is still struck. Only
    // the outward states turn back here, without a wall sound; a flight that is already returning,
    // or that has just broken, goes on as it is.
    if (bVolcano && (m_nState == e_BoomerangOutbound || m_nState == e_BoomerangTurning))
        Bounce(p_rManager, m_vPos, false);
}

void SBoomerangFlight::Land(CBoomerangManager&)
{
    m_nState = e_BoomerangLanded;
    m_fLandedTimer = 1.0f;
    if (m_nLoopSoundSlot >= 0 && g_BoomerangServices.m_fnStopLoop)
        g_BoomerangServices.m_fnStopLoop(m_nLoopSoundSlot, 0.1f);
    m_nLoopSoundSlot = -1;
    if (IsBoomerangHost() && m_bHitSomething && IsPlayerId(m_nThrower))
    {
        SNetMsgIntPair Stat;
        const float fOne = 1.0f;
        // The message field is an integer but carries the bits of a float, so the bytes are
        // copied; a plain assignment would store the integer 1.
        std::memcpy(&Stat.m_nA, &fOne, 4);
        Stat.m_nB = 0;
        SendTo(m_nThrower, kBoomerangMsgHitStat, &Stat);
    }
}

// Does nothing unless the flight is in the air, so a second call can't restart the landed timer or
// send the hit statistic twice.
void SBoomerangFlight::Stop(CBoomerangManager& p_rManager)
{
    if (IsFlying())
        Land(p_rManager);
}

void SBoomerangFlight::Draw(float p_fTime) const
{
    if (IsFlying() && g_BoomerangServices.m_fnDrawModel)
    {
        // Two turns depend on the time since the throw: a slow roll about the flight direction,
        // about 1.05 radians per second, and a spin of 25 radians per second, nearly four turns.
        // The spin axis is the horizontal side axis carried along by the roll, so R applies the
        // roll first and the spin second.
        const float fAge = p_fTime - m_fThrowTime;
        float R1[3][3], R2[3][3], R[3][3];
        AxisAngleMatrix(R1, m_vDir, fAge * 3.14f / 3.0f);
        const SVector3 h = Normalise(Cross(m_vDir, SVector3{0.0f, 1.0f, 0.0f}));
        const SVector3 hr = {R1[0][0] * h.x + R1[0][1] * h.y + R1[0][2] * h.z,
                             R1[1][0] * h.x + R1[1][1] * h.y + R1[1][2] * h.z,
                             R1[2][0] * h.x + R1[2][1] * h.y + R1[2][2] * h.z};
        AxisAngleMatrix(R2, hr, 0.628f - 25.0f * fAge);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                R[i][j] = R2[i][0] * R1[0][j] + R2[i][1] * R1[1][j] + R2[i][2] * R1[2][j];
        g_BoomerangServices.m_fnDrawModel(*this, GetItem(), R);
    }
    // The trail is drawn outside the flying check so that it remains after landing. Reset sets its
    // point count to zero, so a free slot has nothing to show.
    if (g_BoomerangServices.m_fnDrawTrail)
        g_BoomerangServices.m_fnDrawTrail(*this);
}

// ---- The manager ----

CBoomerangManager::CBoomerangManager()
{
    g_pBoomerangManager = this;
    if (Network::GetObjectManager() != nullptr)
    {
        Network::RegisterBoomerangEvents(this);
        m_bEventsRegistered = true;
    }
}

CBoomerangManager::~CBoomerangManager()
{
    if (m_bEventsRegistered && Network::GetObjectManager() != nullptr)
    {
        // The event pointers and the global pointer are cleared only if they still name this
        // manager, so one that has since registered itself keeps its own.
        Network::SBoomerangEvents& r = Network::GetBoomerangEvents();
        if (r.m_Create.m_pFlights == this)
            r.m_Create.m_pFlights = nullptr;
        if (r.m_Remove.m_pFlights == this)
            r.m_Remove.m_pFlights = nullptr;
    }
    // Resetting the flights stops any loop sounds that are still playing.
    for (SBoomerangFlight& f : m_aFlights)
        f.Reset();
    if (g_pBoomerangManager == this)
        g_pBoomerangManager = nullptr;
}

void CBoomerangManager::SendToSelf(uint16_t p_nType, const CNetworkEventData* p_pPayload)
{
    if (!SendInstanceMessage(GetInstanceRef(), p_nType, p_pPayload))
        OnInstanceMessage(p_nType, nullptr, 0);
}

// The counter wraps within 28 bits, so a host id can never contain the client's bit 0x40000000.
// Both sides can therefore number their throws without asking each other.
int32_t CBoomerangManager::AllocateFlightId()
{
    const int32_t nId = m_nNextFlightId;
    m_nNextFlightId = (m_nNextFlightId + 1) & 0x0FFFFFFF;
    if (IsBoomerangHost())
        return nId;
    // The client's ids carry a bit of their own: they never meet the host's.
    return static_cast<int32_t>(kClientFlightBit | static_cast<uint32_t>(nId + kBoomerangClientFlightBase));
}

// True from the message path means that the launch was sent, not that a flight began, since
// StartFlight may still refuse it or find no free slot. Only the local path reports the actual
// outcome.
bool CBoomerangManager::Throw(const SVector3& p_rStart, const SVector3& p_rDirection, const CInstance_Game* p_pTarget,
                              const SVector3& p_rTurnPoint, int16_t p_nItem, int16_t p_nThrowerIndex,
                              uint8_t p_nFirstHitBonus)
{
    SNetMsgBoomerangLaunch Launch;
    Launch.m_vP = p_rStart;
    Launch.m_vQ = p_rDirection;
    Launch.m_nN = p_pTarget != nullptr ? static_cast<int32_t>(p_pTarget->m_nId) : -1;
    Launch.m_vR = p_rTurnPoint;
    Launch.m_nS = p_nItem;
    Launch.m_nT = p_nThrowerIndex;
    Launch.m_nC = p_nFirstHitBonus;
    Launch.m_nM = AllocateFlightId();
    if (SendInstanceMessage(GetInstanceRef(), kBoomerangMsgLaunch, &Launch))
        return true;
    // Without the network's instance event the launch runs here alone.
    return StartFlight(Launch) >= 0;
}

// Launches by message, by local call and from a record all pass through here, so this is the place
// for checks on launch data. The result is the slot used, or -1 if the launch is refused or no
// slot is free; a landed flight still holds its slot.
int32_t CBoomerangManager::StartFlight(const SNetMsgBoomerangLaunch& p_rLaunch)
{
    // The launch names its thrower by table index and its item by catalogue
    // index: both must name what they claim before a flight trusts them.
    if (!Finite(p_rLaunch.m_vP) || !Finite(p_rLaunch.m_vQ) || !Finite(p_rLaunch.m_vR) || Length(p_rLaunch.m_vQ) <= 0.0f)
    {
        LogPrint("Boomerang launch %d refused: a point is not a number", p_rLaunch.m_nM);
        return -1;
    }
    const CInstance_Game* pThrower =
        p_rLaunch.m_nT >= 0 ? GameObjectOf(static_cast<int32_t>(kCharacterIdBase + uint32_t(p_rLaunch.m_nT))) : nullptr;
    if (pThrower == nullptr ||
        (pThrower->GetCategory() != e_CategoryPlayer && pThrower->GetCategory() != e_CategoryGenericNpc))
    {
        LogPrint("Boomerang launch %d refused: thrower %d is no character", p_rLaunch.m_nM, p_rLaunch.m_nT);
        return -1;
    }
    // A negative item index is let through, and GetItem then answers with default figures. Without
    // a descriptor manager the index can't be checked at all.
    if (p_rLaunch.m_nS >= 0 && g_pObjectDescriptorManager != nullptr &&
        g_pObjectDescriptorManager->GetDescriptor(p_rLaunch.m_nS) == nullptr)
    {
        LogPrint("Boomerang launch %d refused: item %d is not in the catalogue", p_rLaunch.m_nM, p_rLaunch.m_nS);
        return -1;
    }
    for (int32_t i = 0; i < kBoomerangFlightCount; ++i)
        if (m_aFlights[static_cast<size_t>(i)].m_nState == e_BoomerangFree)
        {
            m_aFlights[static_cast<size_t>(i)].Start(p_rLaunch, GameTime());
            return i;
        }
    return -1;
}

void CBoomerangManager::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    switch (p_nType)
    {
    case e_InstMsgSoundAtPos:
    {
        SNetMsgSoundAtPos Sound;
        if (ReadInstancePayload(Sound, p_pData, p_nSize) && Finite(Sound.m_vPosition))
            PlaySoundAt(Sound.m_nSoundId, Sound.m_vPosition, Sound.m_fVolume);
        return;
    }
    case kBoomerangMsgLaunch:
    {
        SNetMsgBoomerangLaunch Launch;
        if (ReadInstancePayload(Launch, p_pData, p_nSize))
            StartFlight(Launch);
        return;
    }
    case kBoomerangMsgStop:
    {
        SNetMsgInt32 Id;
        if (!ReadInstancePayload(Id, p_pData, p_nSize))
            return;
        // Flights are matched by id and not by slot, because each machine puts a launch into its
        // own first free slot and the numbers may differ.
        for (SBoomerangFlight& f : m_aFlights)
            if (f.IsFlying() && f.m_nFlightId == Id.m_nValue)
                f.Stop(*this);
        return;
    }
    case e_InstMsgImpactTwoPoints:
    {
        SNetMsgTwoPointsShort Impact;
        if (ReadInstancePayload(Impact, p_pData, p_nSize) && Finite(Impact.m_vP) && Finite(Impact.m_vQ) &&
            g_BoomerangServices.m_fnImpactFxBetween)
            g_BoomerangServices.m_fnImpactFxBetween(Impact.m_vP, Impact.m_vQ, Impact.m_nS);
        return;
    }
    case e_InstMsgImpactPoint:
    {
        SNetMsgPointShort Impact;
        if (ReadInstancePayload(Impact, p_pData, p_nSize) && Finite(Impact.m_vP) && g_BoomerangServices.m_fnImpactFx)
            g_BoomerangServices.m_fnImpactFx(Impact.m_vP, Impact.m_nS);
        return;
    }
    default:
        return;
    }
}

bool CBoomerangManager::IsAnyInFlight() const
{
    for (const SBoomerangFlight& f : m_aFlights)
        if (f.m_nState != e_BoomerangFree)
            return true;
    return false;
}

void CBoomerangManager::UpdateFlights()
{
    const float fStep = FrameStep();
    for (SBoomerangFlight& f : m_aFlights)
        f.Update(*this, fStep);
}

void CBoomerangManager::DrawFlights()
{
    const float fTime = GameTime();
    for (const SBoomerangFlight& f : m_aFlights)
        f.Draw(fTime);
}

// Stores the launch together with the progress of the flight, and returns false for a slot that is
// not in the air. p_pState must have room for Network::kBoomerangStateSize bytes, which are zeroed
// first so that the gaps in the layout have a fixed content.
bool CBoomerangManager::WriteFlightRecord(int32_t p_nIndex, uint8_t* p_pState) const
{
    if (p_nIndex < 0 || p_nIndex >= kBoomerangFlightCount)
        return false;
    const SBoomerangFlight& f = m_aFlights[static_cast<size_t>(p_nIndex)];
    if (!f.IsFlying())
        return false;
    std::memset(p_pState, 0, Network::kBoomerangStateSize);
    SNetMsgBoomerangLaunch Launch;
    Launch.m_vP = f.m_vStart;
    Launch.m_vQ = f.m_vLaunchDir;
    Launch.m_nN = f.m_nTarget;
    Launch.m_vR = f.m_vTurnPoint;
    Launch.m_nS = static_cast<int16_t>(f.m_nItem);
    Launch.m_nT = static_cast<int16_t>(static_cast<uint32_t>(f.m_nThrower) & kVantorInstanceIndexMask);
    // The current value is sent and not the one from the throw, so a critical hit already used up
    // is not granted again by the copy.
    Launch.m_nC = f.m_bFirstHitBonus;
    Launch.m_nM = f.m_nFlightId;
    Launch.Pack(p_pState + kRecordLaunch, kRecordState);
    std::memcpy(p_pState + kRecordState, &f.m_nState, 4);
    WriteFloat(p_pState + kRecordDistance, f.m_fDistance);
    WriteVector(p_pState + kRecordTurnPoint, f.m_vTurnPoint);
    WriteFloat(p_pState + kRecordThrowTime, f.m_fThrowTime);
    p_pState[kRecordHoming] = f.m_bHoming;
    p_pState[kRecordBounced] = f.m_bBounced;
    WriteVector(p_pState + kRecordPosition, f.m_vPos);
    return true;
}

void CBoomerangManager::CreateFromRecord(int32_t p_nIndex, const uint8_t* p_pState, const int32_t*, bool)
{
    if (p_nIndex < 0 || p_nIndex >= kBoomerangFlightCount || p_pState == nullptr)
        return;
    SBoomerangFlight& f = m_aFlights[static_cast<size_t>(p_nIndex)];
    // A flight this machine already flies keeps its own course.
    if (f.m_nState != e_BoomerangFree)
        return;
    SNetMsgBoomerangLaunch Launch;
    if (!Launch.Unpack(p_pState + kRecordLaunch, Launch.GetDataSize()))
        return;
    int32_t nState = 0;
    std::memcpy(&nState, p_pState + kRecordState, 4);
    const float fDistance = ReadFloat(p_pState + kRecordDistance);
    const SVector3 vTurn = ReadVector(p_pState + kRecordTurnPoint);
    const float fThrowTime = ReadFloat(p_pState + kRecordThrowTime);
    const SVector3 vPos = ReadVector(p_pState + kRecordPosition);
    // All values are checked before StartFlight, because that call already takes a slot and starts
    // sounds. Only the states from outbound to returning are accepted; a landed or free flight
    // can't be rebuilt.
    if (nState < e_BoomerangOutbound || nState > e_BoomerangReturning || !std::isfinite(fDistance) ||
        fDistance < 0.0f || !Finite(vTurn) || !std::isfinite(fThrowTime) || !Finite(vPos) ||
        p_pState[kRecordHoming] > 1 || p_pState[kRecordBounced] > 1)
        return;
    // Through the launch's checks, then into the requested slot.
    const int32_t nSlot = StartFlight(Launch);
    if (nSlot < 0)
        return;
    if (nSlot != p_nIndex)
    {
        // StartFlight takes the lowest free slot, which may not be the one asked for. If slot 3 is
        // wanted and slot 1 was free, the two are exchanged: the new flight, with its loop sound,
        // moves to 3 and the free entry to 1. f refers to the requested slot, so the lines below
        // change the right flight.
        std::swap(m_aFlights[static_cast<size_t>(nSlot)], f);
    }
    // These come after StartFlight because Start has just set them to the values of a fresh throw.
    // Both positions are set to the recorded one, so the next collision segment does not reach
    // back to the throw point.
    f.m_nState = nState;
    f.m_fDistance = fDistance;
    f.m_vTurnPoint = vTurn;
    f.m_fThrowTime = fThrowTime;
    f.m_bHoming = p_pState[kRecordHoming];
    f.m_bBounced = p_pState[kRecordBounced];
    f.m_vPos = f.m_vPrevPos = vPos;
}

// Lands the flight instead of clearing the slot, so its loop sound fades and its trail stays for
// the landed second. An index out of range or a slot that is not flying is ignored.
void CBoomerangManager::Remove(int32_t p_nIndex)
{
    if (p_nIndex >= 0 && p_nIndex < kBoomerangFlightCount)
        m_aFlights[static_cast<size_t>(p_nIndex)].Stop(*this);
}
