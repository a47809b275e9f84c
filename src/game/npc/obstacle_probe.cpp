/*
 * Runs a countdown that, on a tower-defence level, casts one short ray at a time and sorts what it
 * meets into two remembered hits. Update reaches the level rule, the clock, the random source and
 * the segment query through one shared table of functions, so replacing an entry changes every
 * probe at once. Init must run before the first Update to set the owner and the countdown.
 */
#include "game/npc/obstacle_probe.h"

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/objects/instance_game.h"
#include "platform/angles.h"
#include "render/engine/random.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
constexpr float kRayStep = 0.2617994f; // 15 degrees
constexpr float kRayLift = 40.0f;
constexpr float kRayBeyondRadius = 20.0f;

SObstacleProbeServices MakeDefaults()
{
    SObstacleProbeServices s;
    s.m_fnIsTowerDefenseLevel = [] { return false; };
    s.m_fnTimeStep = [] { return CharacterFrameTime(); };
    s.m_fnRandomUnit = [] { return RandomUnit(); };
    s.m_fnSegmentInstance = [](const SVector3& p_rStart, const SVector3& p_rEnd) -> CInstance_Game*
    {
        CollideSegment(p_rStart, p_rEnd, -1);
        if (g_CollisionResult.m_nKind != e_CollisionInstance || g_pVantorWorld == nullptr ||
            g_CollisionResult.m_nInstance < 0)
            return nullptr;
        // The low 24 bits of the hit number select the instance, and the cast turns an instance of
        // another class into none.
        return dynamic_cast<CInstance_Game*>(
            g_pVantorWorld->GetInstance(uint32_t(g_CollisionResult.m_nInstance) & 0xFFFFFFu));
    };
    return s;
}

SObstacleProbeServices& Services()
{
    static SObstacleProbeServices s_Services = MakeDefaults();
    return s_Services;
}
} // namespace

SObstacleProbeServices& GetObstacleProbeServices() { return Services(); }
// Assigns into the same static table, so references handed out earlier stay valid and see the
// defaults again.
void ResetObstacleProbeServices() { Services() = MakeDefaults(); }

void SObstacleProbe::Init(CCharacterMessage* p_pOwner)
{
    m_pOwner = p_pOwner;
    m_pObstacleHit = nullptr;
    m_pQuestNpcHit = nullptr;
    m_nRay = 1;
    m_fTimer = 0.5f + 0.5f * Services().m_fnRandomUnit();
}

void SObstacleProbe::Update()
{
    const SObstacleProbeServices& s = Services();
    if (!s.m_fnIsTowerDefenseLevel())
        return;
    m_fTimer -= s.m_fnTimeStep();
    if (m_fTimer > 0.0f)
        return;
    // One cast per frame at most: a long frame does not catch up.
    m_fTimer = 0.3f + 0.2f * s.m_fnRandomUnit();
    m_pObstacleHit = nullptr;
    // Init leaves ray 1, so the casts run 2, 0, 1. The quest hit is cleared only on ray 1 and thus
    // outlives the two side casts, while the obstacle hit lasts until the next cast.
    m_nRay = (m_nRay + 1) % 3;
    if (m_nRay == 1)
        m_pQuestNpcHit = nullptr;
    if (m_pOwner == nullptr)
        return;
    SVector3 vStart = m_pOwner->m_vPosition;
    vStart.y += kRayLift;
    SVector3 vMove = {0, 0, 0};
    m_pOwner->GetMoveDirection(&vMove);
    // Ray 0 gives the heading minus 15 degrees, ray 1 the heading itself, ray 2 plus 15.
    const float fHeading = WrapAngle(HeadingFromDirection(vMove) - kRayStep + float(m_nRay) * kRayStep);
    SVector3 vDirection = {0, 0, 0};
    DirectionFromHeading(vDirection, fHeading);
    const float fLength = m_pOwner->GetRadius() + kRayBeyondRadius;
    const SVector3 vEnd = {vStart.x + vDirection.x * fLength, vStart.y, vStart.z + vDirection.z * fLength};
    CInstance_Game* pHit = s.m_fnSegmentInstance(vStart, vEnd);
    if (pHit == nullptr || pHit->GetGameClassCode() == nullptr)
        return;
    const int32_t nKind = pHit->GetKind();
    if (nKind == kTowerDefenseObstacleKind)
        m_pObstacleHit = pHit;
    else if (nKind == kQuestNpcKind && m_nRay == 1)
        m_pQuestNpcHit = pHit;
}
