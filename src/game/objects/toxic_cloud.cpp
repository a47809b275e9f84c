/*
 * Hurts player characters that stand in a poisonous zone, and tells other code whether one does. A
 * cloud's update first prepares the zone test, then, on the host, runs the damage pass. All clouds
 * share one table of last hit times by player index, which is why overlapping clouds do not add up
 * their damage. The clouds are chained together so that the static query can ask each of them.
 */
#include "game/objects/toxic_cloud.h"

#include <cmath>

#include "EngineExtensions/Frame/frame_passes.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/npc_population.h"
#include "network/net_msg_damage.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"

namespace
{
CToxicCloud* g_pToxicCloudList = nullptr;
// Far enough back that a first hit can land at once: at game time 0 the difference is already 100
// seconds.
float g_afToxicLastHit[kToxicTrackedPlayers] = {-100.0f, -100.0f, -100.0f, -100.0f};
SToxicCloudHooks g_CloudHooks;

float Dot(const SVector3& a, const float* b)
{
    return a.x * b[0] + a.y * b[1] + a.z * b[2];
}

// The level's top-down ground map at a point (0 without a map).
int32_t GroundMapValue(const SVector3& p_rPoint)
{
    // A hook that is set replaces the fog map altogether.
    if (g_CloudHooks.m_fnGroundMapValue)
        return g_CloudHooks.m_fnGroundMapValue(p_rPoint);
    const float af[3] = {p_rPoint.x, p_rPoint.y, p_rPoint.z};
    return g_pVolumeFogMap != nullptr ? g_pVolumeFogMap->SampleAt(af) : 0;
}

SVector3 ChestPoint(const CInstance_Game& p_rCharacter)
{
    return {p_rCharacter.m_vPosition.x, p_rCharacter.m_vPosition.y + 80.0f, p_rCharacter.m_vPosition.z};
}
} // namespace

SToxicCloudHooks& GetToxicCloudHooks()
{
    return g_CloudHooks;
}

// ---- Inside test ----

void CVirtualIsItInOptimizer::Update()
{
    // The box is captured once. Moving, turning or scaling the instance later does not change the
    // captured centre, axes and extents.
    if (m_bPrepared)
        return;
    m_bModelVolumes = HasVolumeNodes();
    m_vCentre = m_vPosition;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_aafAxes[i][j] = m_aafRotation[i][j];
    m_vHalfExtents = {m_afScale[0] * 200.0f, m_afScale[1] * 200.0f, m_afScale[2] * 200.0f};
    m_bPrepared = true;
}

bool CVirtualIsItInOptimizer::IsInside(const SVector3& p_rPoint) const
{
    if (!m_bPrepared)
        return false;
    if (m_bModelVolumes)
        return IsPointInVolume(p_rPoint);
    // The offset is measured along each captured axis, and the faces count as inside. With no
    // rotation and scale 1, an offset of (150, 0, 250) is outside because 250 exceeds 200 on the
    // third axis.
    const SVector3 d = {p_rPoint.x - m_vCentre.x, p_rPoint.y - m_vCentre.y, p_rPoint.z - m_vCentre.z};
    return std::fabs(Dot(d, m_aafAxes[0])) <= m_vHalfExtents.x && std::fabs(Dot(d, m_aafAxes[1])) <= m_vHalfExtents.y &&
           std::fabs(Dot(d, m_aafAxes[2])) <= m_vHalfExtents.z;
}

// ---- The cloud ----

CToxicCloud::CToxicCloud(bool p_bWithVirtualBase) : CVirtualIsItInOptimizer(p_bWithVirtualBase)
{
    // Linked on construction, so the list can hold clouds that have not been updated yet; their
    // inside test answers false until then.
    m_pNextCloud = g_pToxicCloudList;
    g_pToxicCloudList = this;
}

CToxicCloud::~CToxicCloud()
{
    // The list goes with the level.
    g_pToxicCloudList = nullptr;
}

void CToxicCloud::Init()
{
    CInstance_Game::Init();
    // Clears the times for all clouds, not just this one. A time left from a later clock would
    // make the difference negative and hold back damage.
    ResetLastHits();
}

void CToxicCloud::ResetLastHits()
{
    for (float& f : g_afToxicLastHit)
        f = -100.0f;
}

float CToxicCloud::GetLastHit(int32_t p_nPlayer)
{
    return p_nPlayer >= 0 && p_nPlayer < kToxicTrackedPlayers ? g_afToxicLastHit[p_nPlayer] : -100.0f;
}

int32_t CToxicCloud::Restore(const uint8_t*, uint32_t)
{
    ResetLastHits();
    return 0;
}

bool CToxicCloud::IsPlayerInside(const CInstance_Game& p_rCharacter) const
{
    return IsInside(ChestPoint(p_rCharacter));
}

bool CToxicCloud::IsAnyPlayerInside()
{
    const SPlayerList& rPlayers = GetPlayerList();
    for (CToxicCloud* p = g_pToxicCloudList; p != nullptr; p = p->m_pNextCloud)
        for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
            if (rPlayers.m_apPlayers[i] != nullptr && p->IsPlayerInside(*rPlayers.m_apPlayers[i]))
                return true;
    return false;
}

void CToxicCloud::Update()
{
    // Has to come first: an unprepared zone contains no point, so the damage pass would miss
    // everyone.
    CVirtualIsItInOptimizer::Update();
    if (NpcPopulationIsHost())
        DamagePass();
}

void CToxicCloud::DamagePass()
{
    const float fNow = g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
    const SPlayerList& rPlayers = GetPlayerList();
    // The table follows at most four players (the player list holds fewer).
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers && i < kToxicTrackedPlayers; ++i)
    {
        CInstance_Game* pPlayer = rPlayers.m_apPlayers[i];
        // Cheap test before the zone test. After a hit at 10.0, a player is passed over at 10.2
        // and can be hurt again at 10.35.
        if (pPlayer == nullptr || !(fNow - g_afToxicLastHit[i] > kToxicHitInterval))
            continue;
        const SVector3 vPoint = ChestPoint(*pPlayer);
        if (!IsInside(vPoint))
            continue;
        const int32_t nGround = GroundMapValue(vPoint);
        // A sheltered player's time is not stamped, so damage can start as soon as the shelter
        // ends.
        if (nGround > 79)
            continue;
        g_afToxicLastHit[i] = fNow;
        SNetMsgDamage Damage;
        Damage.m_nDamageType = kToxicDamageType;
        // The tuning value is per second, so each hit carries its share: the default 10 * 0.3
        // gives 3.
        Damage.m_fDamage = NpcPopulationTuning("nuage toxique, degats par sec", 10.0f) * kToxicHitInterval;
        SendInstanceMessage(pPlayer->GetInstanceRef(), e_InstMsgHit, &Damage);
    }
}

void RegisterToxicClouds()
{
    RegisterLevelObjectBuilder(kToxicCloudType, kToxicCloudType,
                               [](int32_t) -> CInstance_Polygonal* { return new CToxicCloud(); });
}
