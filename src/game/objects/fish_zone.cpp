/*
 * Holds several small level objects: fish zones and wrong-place zones, each kept in a linked list
 * and queried through a static function, a follower that copies another instance's bone, an
 * instance shown by quest state, and a laser switched and aimed by script. The zones join their
 * lists in Init, and one call empties both. The follower keeps the index of its instance, not a
 * pointer, and looks it up again on each LateUpdate.
 */
#include "game/objects/fish_zone.h"

#include <vector>

#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "platform/script_message.h"
#include "platform/game_clock.h"
#include "scene/world/trigger_volumes.h"
#include "scene/world/vantor_world.h"
#include "script/zun_script.h"

namespace
{
CFishZone* g_pFishZoneList = nullptr;
CWrongPlace* g_pWrongPlaceList = nullptr;

int32_t Arg(const SScriptMessage& p_rMessage, int32_t p_nIndex)
{
    return p_nIndex < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[p_nIndex] : 0;
}

// The nearest point of a polyline to a point.
SVector3 NearestOnPolyline(const std::vector<SVector3>& p_aPoints, const SVector3& p_rFrom)
{
    // The list must not be empty. With a single point the loop doesn't run and that point is the
    // answer.
    SVector3 vBest = p_aPoints.front();
    float fBest = PlacedDistanceSq(vBest, p_rFrom);
    for (size_t i = 1; i < p_aPoints.size(); ++i)
    {
        const SVector3& a = p_aPoints[i - 1];
        const SVector3 ab = PlacedSub(p_aPoints[i], a);
        const float fLength = ab.Dot(ab);
        // Projects the point on the segment and clamps to its ends: from (4, 3, 0) to the segment
        // (0, 0, 0)-(10, 0, 0), t is 40 / 100 = 0.4 and the nearest point (4, 0, 0). Two equal
        // points would divide by zero, so t is 0 there.
        float t = fLength > 0.0f ? PlacedSub(p_rFrom, a).Dot(ab) / fLength : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const SVector3 v = PlacedAdd(a, PlacedScale(ab, t));
        const float d = PlacedDistanceSq(v, p_rFrom);
        if (d < fBest)
        {
            fBest = d;
            vBest = v;
        }
    }
    return vBest;
}
} // namespace

CFishZone::CFishZone() : CInstance_Game(true) {}

CFishZone::~CFishZone()
{
    g_pFishZoneList = nullptr;
}

void CFishZone::Init()
{
    CInstance_Game::Init();
    m_pNextFishZone = g_pFishZoneList;
    g_pFishZoneList = this;
}

// The output is filled with a placeholder before p_rFrom is read, so the two must not be the same
// vector. The placeholder remains when the result is false.
bool CFishZone::GetNearestFishPoint(SVector3* p_pOut, const SVector3& p_rFrom)
{
    *p_pOut = SVector3{-1000.0f, -1000.0f, -1000.0f};
    // This is a squared distance, so a zone a million units away or more is not found.
    float fBest = 1e12f;
    bool bFound = false;
    std::vector<SVector3> aPoints;
    for (CFishZone* p = g_pFishZoneList; p != nullptr; p = p->m_pNextFishZone)
    {
        aPoints.clear();
        if (!p->GetPathPoints(aPoints) || aPoints.empty())
        {
            LevelObjectReport("FishZone sans polyline, useless : idInstance %x", p->m_nId);
            continue;
        }
        const SVector3 v = NearestOnPolyline(aPoints, p_rFrom);
        const float d = PlacedDistanceSq(v, p_rFrom);
        if (d < fBest)
        {
            fBest = d;
            *p_pOut = v;
            bFound = true;
        }
    }
    return bFound;
}

CWrongPlace::CWrongPlace() : CInstance_Game(true) {}

CWrongPlace::~CWrongPlace()
{
    g_pWrongPlaceList = nullptr;
}

void CWrongPlace::Init()
{
    CInstance_Game::Init();
    m_pNextWrongPlace = g_pWrongPlaceList;
    g_pWrongPlaceList = this;
}

bool CWrongPlace::IsInWrongPlace(const SVector3& p_rPoint)
{
    const int32_t nFrame = g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
    for (CWrongPlace* p = g_pWrongPlaceList; p != nullptr; p = p->m_pNextWrongPlace)
    {
        // The pose is refreshed at most once a frame.
        if (p->m_nUpdateFrame != nFrame)
        {
            // The inside test comes after this refresh so that it sees the zone's pose for the
            // current frame. Later queries in the same frame reuse it.
            p->UpdateVisual(1);
            p->m_nUpdateFrame = nFrame;
        }
        if (IsPointInsideInstance(*p, p_rPoint))
            return true;
    }
    return false;
}

void ForgetFishAndWrongPlaceZones()
{
    g_pFishZoneList = nullptr;
    g_pWrongPlaceList = nullptr;
}

CFollowerInstance::CFollowerInstance() : CInstance_Game(true) {}

void CFollowerInstance::Init()
{
    CInstance_Game::Init();
    m_nFlags |= kGameFlagStayOnRestart;
    m_nFollowedIndex = -1;
    m_nFollowedBone = 0;
    m_bTriggersVolumes = false;
}

bool CFollowerInstance::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kFollowMessage)
        return CInstance_Game::OnScriptMessage(p_rMessage);
    // Only the index bits of the argument are kept. A missing argument reads as 0 and so names
    // instance 0.
    m_nFollowedIndex = static_cast<int32_t>(static_cast<uint32_t>(Arg(p_rMessage, 1)) & kVantorInstanceIndexMask);
    CInstance_Game* pFollowed = nullptr;
    if (g_pVantorWorld != nullptr)
        pFollowed = dynamic_cast<CInstance_Game*>(g_pVantorWorld->GetInstance(static_cast<uint32_t>(m_nFollowedIndex)));
    if (pFollowed == nullptr)
    {
        LevelObjectReport("Follower %x ne suis pas une instance game(%x)", m_nId, static_cast<uint32_t>(m_nFollowedIndex));
        // The negative index makes Follow return at once, so a failed order leaves the follower
        // where it is and ends any earlier following.
        m_nFollowedIndex = -1;
        return false;
    }
    const char* pszBone = p_rMessage.m_nArgc > 2 ? ZunScript::GetString(Arg(p_rMessage, 2)) : nullptr;
    const int32_t nBone = pszBone != nullptr ? pFollowed->GetBoneIndex(pszBone) : 0;
    // A missing name and a bone the model lacks both fall back to bone 0.
    m_nFollowedBone = nBone >= 0 ? nBone : 0;
    m_bTriggersVolumes = Arg(p_rMessage, 3) != 0;
    Follow();
    return false;
}

void CFollowerInstance::LateUpdate()
{
    CInstance_Game::LateUpdate();
    Follow();
}

void CFollowerInstance::Follow()
{
    if (m_nFollowedIndex < 0 || g_pVantorWorld == nullptr)
        return;
    CVantorInstance* pInstance = g_pVantorWorld->GetInstance(static_cast<uint32_t>(m_nFollowedIndex));
    auto* pFollowed = dynamic_cast<CInstance_Game*>(pInstance);
    if (pFollowed == nullptr)
    {
        LevelObjectReport("Follower %x ne suis pas une instance game(%x)", m_nId, static_cast<uint32_t>(m_nFollowedIndex));
        return;
    }
    // The followed model is posed first, so the bone matrix read next is not left over from an
    // earlier pose.
    pFollowed->UpdateVisual(1);
    const SMatrix34 m = pFollowed->GetBoneMatrix(m_nFollowedBone);
    const SVector3 vAt{m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
    // A bone position that isn't finite is dropped, and the follower keeps its last place.
    if (!PlacedIsFinite(vAt))
        return;
    m_vPosition = vAt;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            m_aafRotation[i][j] = m.m_af[j][i];
    // Having moved, the follower is taken out and added again so that its world cell matches the
    // new position; one that is in no cell stays out.
    if (m_nPlacementCell >= 0)
    {
        RemoveFromWorldCell();
        AddToWorldCell(nullptr);
    }
    if (m_bTriggersVolumes)
    {
        const SLevelObjectServices& s = GetLevelObjectServices();
        // Without the service the follower counts as host. The flag is set before the volumes are
        // checked, so the check runs with this frame's value.
        if (!s.m_fnIsHostOrOffline || s.m_fnIsHostOrOffline())
            m_nFlags |= kFollowerFlagHostActs;
        else
            m_nFlags &= ~kFollowerFlagHostActs;
        CheckTriggerVolumes(m_vPosition, -1, m_nId);
    }
}

CInstance_GameQuest::CInstance_GameQuest() : CInstance_Game(true) {}

void CInstance_GameQuest::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, 49);
}

void CInstance_GameQuest::Update()
{
    CInstance_Game::Update();
    RefreshQuestVisibility();
}

void CInstance_GameQuest::UpdateVisual(uint32_t p_nFlags)
{
    // While the quests disable the instance, its pose is not refreshed either, so a bone read then
    // may be out of date.
    if (IsEnabledByQuests())
        CInstance_Game::UpdateVisual(p_nFlags);
}

CLaser::CLaser() : CInstance_Game(true) {}

bool CLaser::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode == kLaserOnMessage)
    {
        // Only the value 1 switches the laser on; a missing argument or any other number switches
        // it off.
        m_bOn = Arg(p_rMessage, 1) == 1;
        return false;
    }
    if (p_rMessage.m_nCode == kLaserTargetMessage)
    {
        const uint32_t nIndex = static_cast<uint32_t>(Arg(p_rMessage, 1)) & kVantorInstanceIndexMask;
        if (g_pVantorWorld != nullptr)
            if (CVantorInstance* p = g_pVantorWorld->GetInstance(nIndex))
                m_vTarget = p->m_vPosition;
        return false;
    }
    return CInstance_Game::OnScriptMessage(p_rMessage);
}
