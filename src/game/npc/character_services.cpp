/*
 * Holds one table of replaceable functions through which the characters query collision, paths,
 * sound, the clock and the level session, and fills it with engine defaults. The table is filled
 * when it is first asked for; a reset rebuilds it, so a replaced function lasts until then. The
 * collision entries run a query and then read the shared g_CollisionResult, so the last ground hit
 * has to be asked for before another query overwrites it. The shorthands at the end go through the
 * same table and therefore follow any replacement.
 */
#include "game/npc/character_services.h"

#include "media/play_sound.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "scene/instances/character_collision.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/pathfinding_graph.h"

namespace
{
SCharacterServices g_Services;
bool g_bServicesReady = false;

// m_fnRestoringSave gets no default here and stays empty, so it has to be tested before it is
// called: an empty std::function throws when invoked.
void FillDefaults(SCharacterServices& s)
{
    s.m_fnSegmentBlocked = [](const SVector3& a, const SVector3& b) {
        CollideSegment(a, b, -1);
        return g_CollisionResult.m_nKind != e_CollisionNone;
    };
    // The last query's kind, and for a level face the surface material of
    // that face in the current world.
    s.m_fnLastGroundHit = []() {
        // The material stays 0 unless the last query ended on a level face, so an object or a miss
        // can't pass for kSpecialGroundMaterial.
        SGroundHit h;
        h.m_nKind = g_CollisionResult.m_nKind;
        if (h.m_nKind == e_CollisionFace)
            h.m_nMaterial = GetWorldFaceMaterial(g_CollisionResult.m_nFace);
        return h;
    };
    s.m_fnFindPath = [](const SVector3& a, const SVector3& b, SVector3* p_pOut, int32_t p_nMax) -> int32_t {
        if (g_pPathfindingGraph == nullptr || p_nMax <= 0)
            return 0;
        SPathWaypoint aBuffer[101]; // the search may append the end point after a full buffer
        const int32_t nMax = p_nMax < 100 ? p_nMax : 100;
        // The count is clamped both ways for the caller: a negative result becomes 0, and 101
        // points from a full search of 100 become 100, which is how many the loop has written.
        const int32_t n = g_pPathfindingGraph->FindPath(a, b, aBuffer, nMax);
        for (int32_t i = 0; i < n && i < nMax; ++i)
            aBuffer[i].GetPosition(p_pOut[i], &a);
        return n < 0 ? 0 : (n > nMax ? nMax : n);
    };
    s.m_fnNpcsPassive = []() { return false; };
    s.m_fnDifficulty = []() { return 0; };
    s.m_fnTwoPlayers = []() { return false; };
    s.m_fnPlaySoundAt = [](int32_t p_nId, const SVector3& p, float p_fVolume, float p_fPitch, float p_fRef,
                           float p_fRolloff) {
        const float af[3] = {p.x, p.y, p.z};
        PlayGameSound3D(p_nId, nullptr, p_fVolume, p_fPitch, af, p_fRef, p_fRolloff);
    };
    s.m_fnProbeGround = [](const SVector3& p) {
        SGroundProbe r;
        ProbeGround(p, -1);
        r.m_nKind = g_CollisionResult.m_nKind;
        if (r.m_nKind == e_CollisionFace || r.m_nKind == e_CollisionInstance)
        {
            // Height, normal and instance are copied only after a hit; on a miss the record keeps
            // its defaults of 0, 1 and -1, so callers should look at m_nKind first.
            r.m_fHeight = g_CollisionResult.m_fGroundHeight;
            r.m_fNormalY = g_CollisionResult.m_vNormal.y;
            r.m_nInstance = r.m_nKind == e_CollisionInstance ? g_CollisionResult.m_nInstance : -1;
        }
        return r;
    };
    s.m_fnSlideAlongGround = [](SVector3& p_rOut, const SVector3& a, const SVector3& b, float p_fRadius, float p_fLift,
                                float p_fStep, bool p_bPush) {
        SlideSphereAlongGround(p_rOut, a, b, p_fRadius, p_fLift, p_fStep, p_bPush);
    };
    s.m_fnSegmentHit = [](const SVector3& a, const SVector3& b, SVector3* p_pPoint, SVector3* p_pNormal) {
        CollideSegment(a, b, -1);
        const int32_t nKind = g_CollisionResult.m_nKind;
        if (nKind != e_CollisionNone)
        {
            // The distance is used as a fraction of the segment, not as a length: from y = 100 to
            // y = 60 a value of 0.25 puts the point at y = 90. On a miss neither output is
            // written.
            const float f = g_CollisionResult.m_fDistance;
            if (p_pPoint != nullptr)
                *p_pPoint = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
            if (p_pNormal != nullptr)
                *p_pNormal = g_CollisionResult.m_vNormal;
        }
        return nKind;
    };
    s.m_fnIsHostOrOffline = [] { return Network::IsHostOrOffline(); };
    s.m_fnGamePaused = [] { return false; };
    s.m_fnNearPlayersCentre = [](const SVector3&) { return true; };
    s.m_fnLevelHeld = [] {
        return g_pLevelSession != nullptr &&
               (g_pLevelSession->GetState() == e_SessionGameOver || g_pLevelSession->GetState() == e_SessionExit);
    };
    s.m_fnFrameNumber = [] { return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0; };
    s.m_fnNow = []() { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; };
    s.m_fnFrameTime = []() { return g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f; };
}
} // namespace

int32_t GetWorldFaceMaterial(int32_t p_nFace)
{
    const CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr || p_nFace < 0 || size_t(p_nFace) >= pWorld->m_aFaces.size())
        return 0;
    return pWorld->m_aFaces[size_t(p_nFace)].m_nMaterial;
}

SCharacterServices& GetCharacterServices()
{
    if (!g_bServicesReady)
    {
        FillDefaults(g_Services);
        g_bServicesReady = true;
    }
    return g_Services;
}

void ResetCharacterServices()
{
    // Assigning into the same object also clears entries that FillDefaults leaves alone, and
    // references handed out by GetCharacterServices stay valid.
    g_Services = SCharacterServices();
    FillDefaults(g_Services);
    g_bServicesReady = true;
}

float CharacterNow() { return GetCharacterServices().m_fnNow(); }
float CharacterFrameTime() { return GetCharacterServices().m_fnFrameTime(); }
bool AreNpcsPassive() { return GetCharacterServices().m_fnNpcsPassive(); }

SGroundProbe ProbeCharacterGround(const SVector3& p_rPoint) { return GetCharacterServices().m_fnProbeGround(p_rPoint); }
