#include "game/npc/character_services.h"

#include "media/play_sound.h"
#include "platform/game_clock.h"
#include "scene/world/collision.h"
#include "script/gameplay/pathfinding_graph.h"

namespace
{
SCharacterServices g_Services;
bool g_bServicesReady = false;

void FillDefaults(SCharacterServices& s)
{
    s.m_fnSegmentBlocked = [](const SVector3& a, const SVector3& b) {
        CollideSegment(a, b, -1);
        return g_CollisionResult.m_nKind != e_CollisionNone;
    };
    // The engine's faces carry no surface material yet: the kind only.
    s.m_fnLastGroundHit = []() {
        SGroundHit h;
        h.m_nKind = g_CollisionResult.m_nKind;
        return h;
    };
    s.m_fnFindPath = [](const SVector3& a, const SVector3& b, SVector3* p_pOut, int32_t p_nMax) -> int32_t {
        if (g_pPathfindingGraph == nullptr || p_nMax <= 0)
            return 0;
        SPathWaypoint aBuffer[101]; // the search may append the end point after a full buffer
        const int32_t nMax = p_nMax < 100 ? p_nMax : 100;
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
    s.m_fnNow = []() { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; };
    s.m_fnFrameTime = []() { return g_pGameClock != nullptr ? g_pGameClock->m_fTimeStep : 0.0f; };
}
} // namespace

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
    g_Services = SCharacterServices();
    FillDefaults(g_Services);
    g_bServicesReady = true;
}

float CharacterNow() { return GetCharacterServices().m_fnNow(); }
float CharacterFrameTime() { return GetCharacterServices().m_fnFrameTime(); }
bool AreNpcsPassive() { return GetCharacterServices().m_fnNpcsPassive(); }
