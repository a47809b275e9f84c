// Death events, removal, the script messages of family 301 and the level
// type of the minimal generic kind.
#include <algorithm>
#include <cmath>

#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/npc/npc_pool.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/objects/polyline.h"
#include "scene/world/vantor_world.h"
#include "script/script_message.h"
#include "script/zun_script.h"

namespace
{
void WriteScriptVariable(int32_t p_nVariable, int32_t p_nValue) { ZunScript::SetVariable(p_nVariable, p_nValue); }
// Script answers go through this pointer so that another writer can be installed. It is never
// null, because SetScriptVariableWriter puts the default back when given null.
FScriptVariableWriter g_fnVariableWriter = &WriteScriptVariable;

// The minimal generic kind drops the zombie kinds' part loot.
class CMinimalGenericNpc final : public CGenericNpc
{
  public:
    CMinimalGenericNpc() : CGenericNpc(true) {}
    void DropLoot() override { DropRandomPart(); }
};

// Gives null for a negative id, before a world exists, and for an instance that is not polygonal,
// so callers need one check only. Bits above the 24-bit index are dropped: 0x01000005 looks up
// instance 5.
CInstance_Polygonal* PolygonalById(int32_t p_nId)
{
    if (p_nId < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    return dynamic_cast<CInstance_Polygonal*>(g_pVantorWorld->GetInstance(uint32_t(p_nId) & 0xFFFFFFu));
}
} // namespace

void SetScriptVariableWriter(FScriptVariableWriter p_fnWriter)
{
    g_fnVariableWriter = p_fnWriter != nullptr ? p_fnWriter : &WriteScriptVariable;
}

// Handles code 301 and passes other codes, and subcodes it does not know, to CInstance_Npc.
// Argument 1 picks the action, arguments 2 and 3 are its parameters. Each action handled here
// returns false, whether it succeeded or not.
bool CGenericNpc::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != 301)
        return CInstance_Npc::OnScriptMessage(p_rMessage);
    // Missing arguments get defaults: no subcode gives -1, which ends in the default case, and a
    // missing instance id gives -1, which the lookups treat as none.
    const int32_t nSub = p_rMessage.m_nArgc > 1 ? p_rMessage.m_anArgs[1] : -1;
    const int32_t nFirst = p_rMessage.m_nArgc > 2 ? p_rMessage.m_anArgs[2] : -1;
    const int32_t nSecond = p_rMessage.m_nArgc > 3 ? p_rMessage.m_anArgs[3] : 0;
    switch (nSub)
    {
    case 100:
        g_fnVariableWriter(nFirst, IsDead() ? 1 : 0);
        return false;
    case 101:
        WalkPath(nFirst);
        return false;
    case 102:
    case 104:
    case 105:
    {
        CInstance_Polygonal* pPlace = PolygonalById(nFirst);
        // A negative id means appearing at the NPC's present position. An id that was given but
        // not found is reported, and the NPC stays as it is.
        if (nFirst >= 0 && pPlace == nullptr)
        {
            LevelObjectReport("NPC %x: no instance %x to appear at", m_nId, nFirst);
            return false;
        }
        const SVector3 vPoint = pPlace != nullptr ? pPlace->m_vPosition : m_vPosition;
        SVector3 vFacing = {0, 0, 0};
        bool bFacing = false;
        if (nSub == 104 && pPlace != nullptr)
        {
            // Along the place instance's first two mesh vertices when it has
            // them, else along its own facing.
            vFacing = {pPlace->m_aafRotation[0][0], 0.0f, pPlace->m_aafRotation[0][2]};
            // Only the horizontal part of the rotation's row 0 counts, scaled to length 1: x 0.3
            // and z 0.4 give d 0.5 and the direction (0.6, 0, 0.8). A nearly vertical row leaves
            // bFacing false, which also avoids dividing by almost zero.
            const float d = std::sqrt(vFacing.x * vFacing.x + vFacing.z * vFacing.z);
            if (d > 1e-4f)
            {
                vFacing = {vFacing.x / d, 0.0f, vFacing.z / d};
                bFacing = true;
            }
        }
        Appear(vPoint, nullptr);
        if (bFacing)
            SetMoveDirection(vFacing);
        // The parameter is in hundredths: 250 gives GoIdle 2.5, and a missing one gives 0.
        if (nSub == 105)
            GoIdle(static_cast<float>(nSecond) * 0.01f);
        return false;
    }
    case 103:
        ParkInPool();
        return false;
    case 106:
    {
        CInstance_Polygonal* pSpawner = PolygonalById(nFirst);
        const SPolyline* pLine = pSpawner != nullptr ? pSpawner->GetPolylineMover() : nullptr;
        // Past this check the line has at least one point, which the read of m_aPoints[0] below
        // relies on.
        if (pLine == nullptr || pLine->m_aPoints.empty())
        {
            LevelObjectReport("NPC_APPEAR_ON_SPAWNER %x : le spawner n'a pas de polyline", nFirst);
            return false;
        }
        m_vPosition = pSpawner->m_vPosition;
        const SVector3 vFirst = pLine->m_aPoints[0].m_vPosition;
        // The NPC starts on the spawner and turns towards the line's first point in the horizontal
        // plane. If that point lies straight above or below, the direction is left alone.
        const float dx = vFirst.x - m_vPosition.x, dz = vFirst.z - m_vPosition.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d > 1e-4f)
            SetMoveDirection({dx / d, 0.0f, dz / d});
        // The path buffer has to be filled before the NPC appears, since AppearWithSpawnerPath
        // receives only the node count.
        const int32_t nCopied = CopySpawnerPath(*pLine, nFirst);
        m_bHasSpawnerPath = true;
        AppearWithSpawnerPath(nCopied, nullptr);
        SetState(e_NpcStateSpawnerPath);
        StartPathFollower(m_nSpawnerPathNodes);
        return false;
    }
    default:
        return CInstance_Npc::OnScriptMessage(p_rMessage);
    }
}

int32_t CGenericNpc::CopySpawnerPath(const SPolyline& p_rLine, int32_t p_nSpawnerId)
{
    // A polyline may hold far more points than the path buffer.
    const int32_t nPoints = static_cast<int32_t>(p_rLine.m_aPoints.size());
    // Points past the buffer's capacity are cut off the end and reported. With room for 32 nodes,
    // a line of 50 points yields points 0 to 31 and a result of 32.
    const int32_t nCopied = std::min(nPoints, GetMaxPathNodes());
    if (nCopied < nPoints)
        LevelObjectReport("NPC_APPEAR_ON_SPAWNER %x : polyline de %d points tronquee a %d", p_nSpawnerId, nPoints,
                          nCopied);
    for (int32_t i = 0; i < nCopied; ++i)
        m_aPathBuffer[i] = p_rLine.m_aPoints[size_t(i)].m_vPosition;
    return nCopied;
}

// Copies an instance's polyline into m_ScriptPath and sends the NPC along it. A missing line, one
// with fewer than two points, or a path the spline way refuses makes the NPC idle instead.
void CGenericNpc::WalkPath(int32_t p_nPathInstance)
{
    CInstance_Polygonal* pPath = PolygonalById(p_nPathInstance);
    const SPolyline* pLine = pPath != nullptr ? pPath->GetPolylineMover() : nullptr;
    if (pLine == nullptr || pLine->m_aPoints.size() < 2)
    {
        LevelObjectReport("NPC %x: instance %x is no NPC path", m_nId, p_nPathInstance);
        GoIdle(0.0f);
        return;
    }
    // Cleared first, or the vertices of an earlier walk would stay in front of the new ones.
    m_ScriptPath = SNpcPath();
    for (const SPolylinePoint& rPoint : pLine->m_aPoints)
        m_ScriptPath.m_avVertices.push_back(rPoint.m_vPosition);
    // Keeps one record per vertex, with default contents.
    m_ScriptPath.m_aRecords.resize(m_ScriptPath.m_avVertices.size());
    m_ScriptPath.m_nId = pPath->m_nId;
    SetState(e_NpcStateWalkPath);
    if (!m_pSplineWay->SetPath(&m_ScriptPath))
    {
        GoIdle(0.0f);
        return;
    }
    // Reached only with an accepted path, so a refused one neither calls ReturnToWorld nor changes
    // the way.
    ReturnToWorld();
    SetWay(m_pSplineWay.get());
}

void RegisterGenericNpcs()
{
    static bool s_bRegistered = false;
    // Makes repeated calls harmless: the builder is registered on the first one only.
    if (s_bRegistered)
        return;
    s_bRegistered = true;
    RegisterLevelObjectBuilder(kGenericNpcLevelType, kGenericNpcLevelType,
                               [](int32_t) -> CInstance_Polygonal* { return new CMinimalGenericNpc(); });
}
