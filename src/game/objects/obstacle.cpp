/*
 * Manages obstacles that block the way and can be broken. Constructors link each obstacle into one
 * static list, which PlaceRandom and SetAllActive walk. PlaceRandom picks blocking obstacles at
 * random and keeps those that leave the level's items and generators reachable; SetActive ties an
 * obstacle's model, collision and path cost together. Once broken, an obstacle dissolves over time
 * in Update and then leaves its world cell. Path searches, items, generators and costs come from
 * replaceable services first, and from the game's own managers otherwise.
 */
#include "game/objects/obstacle.h"

#include <algorithm>
#include <cmath>

#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "game/objects/resource_generator.h"
#include "network/net_msg_damage.h"
#include "platform/script_message.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/physics/physics_mesh_data.h"
#include "script/gameplay/pathfinding_graph.h"
#include "script/gameplay/world_item_manager.h"

namespace
{
CObstacle* s_pFirstObstacle = nullptr;
SObstacleServices g_ObstacleServices;

// Only the result matters to the callers: the waypoints go into a temporary buffer and are
// dropped. With neither a service nor a graph the answer is -1, which counts as no path.
int32_t FindPath(const SVector3& a, const SVector3& b)
{
    if (g_ObstacleServices.m_fnFindPath)
        return g_ObstacleServices.m_fnFindPath(a, b);
    if (g_pPathfindingGraph == nullptr)
        return -1;
    std::vector<SPathWaypoint> aBuffer(kObstacleMaxPathPoints);
    return g_pPathfindingGraph->FindPath(a, b, aBuffer.data(), kObstacleMaxPathPoints);
}

// What must stay reachable: the level's important items (the world-item
// manager's repair resources) and its resource generators.
std::vector<SVector3> ItemPositions()
{
    if (g_ObstacleServices.m_fnItemPositions)
        return g_ObstacleServices.m_fnItemPositions();
    std::vector<SVector3> av;
    if (g_pWorldItemManager != nullptr)
    {
        // The list is sized to the maximum for the manager to write into, then cut to the count it
        // reports, clamped to that size.
        av.resize(size_t(kObstacleMaxItems));
        int32_t n = 0;
        g_pWorldItemManager->ListRepairResourcePositions(av.data(), &n, kObstacleMaxItems);
        av.resize(size_t(std::clamp(n, 0, kObstacleMaxItems)));
    }
    return av;
}

std::vector<SObstacleGenerator> Generators()
{
    if (g_ObstacleServices.m_fnGenerators)
        return g_ObstacleServices.m_fnGenerators();
    std::vector<SObstacleGenerator> a;
    for (int32_t i = 0; i < CFireWaterGenerator::GetGeneratorCount(); ++i)
        if (const CFireWaterGenerator* p = CFireWaterGenerator::GetGenerator(i))
            a.push_back({p->GetGeneratorKind(), p->m_vPosition});
    return a;
}

void AddPathCost(const SVector3& p_rAt, float p_fCost)
{
    if (g_ObstacleServices.m_fnAddPathCost)
        g_ObstacleServices.m_fnAddPathCost(p_rAt, kObstaclePathRadius, p_fCost);
    else if (g_pPathfindingGraph != nullptr)
        g_pPathfindingGraph->AddCostAround(p_rAt, kObstaclePathRadius, p_fCost);
}
} // namespace

SObstacleServices& GetObstacleServices()
{
    return g_ObstacleServices;
}

CObstacle::CObstacle(int32_t p_nFactoryType) : m_nFactoryType(p_nFactoryType)
{
    // New obstacles go to the head, so the list runs from the newest to the oldest.
    m_pNextObstacle = s_pFirstObstacle;
    s_pFirstObstacle = this;
}

CObstacle::~CObstacle()
{
    s_pFirstObstacle = nullptr;
}

CObstacle* CObstacle::GetFirstObstacle()
{
    return s_pFirstObstacle;
}

void CObstacle::Init()
{
    CPhysicInstance::Init();
    // The kind follows the factory type, and PlaceRandom selects its candidates by this kind.
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, m_nFactoryType == kObstacleRandomType
                                                               ? kObstacleRandomKind
                                                               : kObstacleBlockingKind);
    m_bActive = false;
    m_vInitialPosition = m_vPosition;
    m_fBrokenTime = 0.0f;
    // Never simulated whole, no pieces shown after breaking.
    m_bDynamic = false;
    // Set after the base Init, so these values are the ones that stay.
    m_bHideBroken = true;
    if (m_pIntactBody != nullptr)
        m_pIntactBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, false);
}

void CObstacle::ShowModel(bool p_bShown)
{
    // Only this one flag changes; the model's other flags are kept.
    if (CSarvelInstanceGame* pModel = GetRenderModel())
        pModel->m_nFlags = p_bShown ? pModel->m_nFlags & ~kGameFlagCollisionsOff : pModel->m_nFlags | kGameFlagCollisionsOff;
}

bool CObstacle::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode == kObstacleMsgModel)
    {
        // The message is copied and given the base class's code for the intact model, so the base
        // does the loading with the same arguments.
        SScriptMessage Load = p_rMessage;
        Load.m_nCode = kPropMsgIntactModel;
        CPhysicInstance::OnScriptMessage(Load);
        // Loading can bring in a body, so simulation is switched off again as in Init, and the
        // model stays hidden until the obstacle is activated.
        if (m_pIntactBody != nullptr)
            m_pIntactBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, false);
        ShowModel(false);
        return false;
    }
    return CPhysicInstance::OnScriptMessage(p_rMessage);
}

void CObstacle::SetActive(bool p_bActive, bool p_bApplyToBody)
{
    // The cost changes only when the state does, so activating twice adds it once and one
    // deactivation removes it. It is taken back around the current position, so a blocking
    // obstacle must not move while active. The test has to come before m_bActive is overwritten.
    if (p_bActive != m_bActive && m_nFactoryType == kObstacleBlockingType)
        AddPathCost(m_vPosition, p_bActive ? kObstaclePathCost : -kObstaclePathCost);
    m_bActive = p_bActive;
    ShowModel(p_bActive);
    if (p_bApplyToBody && m_pActiveBody != nullptr)
        m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeCollides, p_bActive);
}

void CObstacle::SetAllActive(bool p_bActive)
{
    for (CObstacle* p = s_pFirstObstacle; p != nullptr; p = p->m_pNextObstacle)
        if (p->m_nPlacementCell >= 0)
            p->SetActive(p_bActive, true);
}

void CObstacle::RemoveFromLevel()
{
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
    if (m_pActiveBody != nullptr)
        m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeCollides, false);
}

void CObstacle::GetExplosionImpulse(SVector3* p_pLinear, SVector3* p_pAngular, const SVector3& p_rOrigin,
                                    const SVector3& p_rPiece, float p_fForce)
{
    SVector3 u = {p_rPiece.x - p_rOrigin.x, p_rPiece.y - p_rOrigin.y, p_rPiece.z - p_rOrigin.z};
    const float f = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    // A piece exactly at the origin has no direction; the zero vector is kept to avoid dividing by
    // zero, and the random part alone decides where it goes.
    if (f > 0.0f)
        u = {u.x / f, u.y / f, u.z / f};
    // The push is outward with random scatter, and its strength is fixed at 500: the force
    // parameter scales only the spin below. If the random draws were all 0, a piece 200 units away
    // along x would get (500, 0, 0).
    u.x += RandomSignedUnit();
    u.y += RandomUnit();
    *p_pLinear = {u.x * 500.0f, u.y * 500.0f, u.z * 500.0f + RandomSignedUnit() * 500.0f};
    SVector3 a = {RandomSignedUnit(), RandomSignedUnit(), RandomSignedUnit()};
    const float g = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (g > 0.0f)
        a = {a.x / g, a.y / g, a.z / g};
    *p_pAngular = {a.x * p_fForce, a.y * p_fForce, a.z * p_fForce};
}

void CObstacle::Explode(float p_fForce, const SVector3& p_rPoint, float p_fValue)
{
    CPhysicInstance::Explode(p_fForce, p_rPoint, p_fValue);
    // Restarts the clock that drives the dissolve in Update.
    m_fBrokenTime = 0.0f;
    // Gives back the path cost and hides the model, but leaves the collision modes of the body
    // alone.
    SetActive(false, false);
}

void CObstacle::OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize)
{
    // Hits are handled wholly here and do not reach the base class's handler; other messages go
    // straight to it.
    if (p_nType != e_InstMsgHit)
    {
        CPhysicInstance::OnInstanceMessage(p_nType, p_pData, p_nSize);
        return;
    }
    if (!LevelObjectsDecideHere())
        return;
    SNetMsgDamage Damage;
    // A payload that cannot be read, or a damage that is NaN or infinite, is dropped before it can
    // have an effect.
    if (!ReadInstancePayload(Damage, p_pData, p_nSize) || !std::isfinite(Damage.m_fDamage))
        return;
    // Damage types 2 and 3 only make a sound: 835 or 836 for the blocking type, 832 to 834
    // otherwise. Only type 9 does damage, and only until the obstacle is broken.
    if (Damage.m_nDamageType == 2 || Damage.m_nDamageType == 3)
    {
        const int32_t nSound =
            m_nFactoryType == kObstacleBlockingType ? 835 + RandomInt(2) : 832 + RandomInt(3);
        SendSound(nSound, 1.0f, 300);
    }
    else if (Damage.m_nDamageType == 9 && !m_bBroken)
        TakeDamageMessage(Damage);
}

void CObstacle::Update()
{
    CPhysicInstance::Update();
    if (!m_bBroken)
        return;
    // While game objects are paused the step is 0, so the dissolve stands still.
    const float dt = g_pGameClock != nullptr && !AreGameObjectsPaused() ? g_pGameClock->m_fTimeStep : 0.0f;
    m_fBrokenTime += dt;
    const float t = m_fBrokenTime;
    // Nothing changes for the first 4 s. Then the first value rises from 0 to 1 over two seconds
    // (0.5 at 5 s), and the second falls from 1 to 0 over the next one (0.75 at 6.25 s).
    if (t > 4.0f && t < 6.0f)
        SetDissolve((t - 4.0f) * 0.5f, 1.0f, -1, true);
    else if (t >= 6.0f && t < 7.0f)
        SetDissolve(1.0f, 1.0f - (t - 6.0f), -1, true);
    else if (t >= 7.0f)
    {
        SetDissolve(1.0f, 0.0f, -1, true);
        // This branch runs on every later update, so the cell test keeps the removal from
        // happening twice.
        if (m_nPlacementCell >= 0)
            RemoveFromWorldCell();
    }
}

int32_t CObstacle::Restore(const uint8_t* p_pData, uint32_t p_nSize)
{
    const int32_t nRead = CPhysicInstance::Restore(p_pData, p_nSize);
    // When the base refuses the record, nothing here is touched.
    if (nRead == 0)
        return 0;
    if (m_nPlacementCell < 0 && m_pActiveBody != nullptr)
        m_pActiveBody->SetModeAll(SarvelEngine::e_PhysicsModeCollides, false);
    if (m_bBroken)
    {
        // A broken obstacle goes straight to the look that Update reaches after 7 s, and its path
        // cost is given back.
        SetDissolve(1.0f, 0.0f, -1, true);
        if (m_nPlacementCell >= 0)
            RemoveFromWorldCell();
        SetActive(false, true);
    }
    else if (!g_ObstacleServices.m_fnLevelKind ||
             ((m_nLevelKindMask >> (static_cast<uint32_t>(g_ObstacleServices.m_fnLevelKind()) & 31u)) & 1u) != 0)
    {
        // An intact obstacle returns only if the bit for the current level kind is set in its
        // mask: level kind 3 needs bit 3, value 8. Without the service it returns in any level.
        SetDissolve(0.0f, 1.0f, -1, true);
        ClearMaterialOverride();
        if (m_nPlacementCell < 0)
            AddToWorldCell(nullptr);
        SetActive(true, true);
    }
    return nRead;
}

int32_t CObstacle::PlaceRandom(int32_t p_nCount, bool p_bOnlyRandomType)
{
    std::vector<CObstacle*> apCandidates;
    const uint32_t nKind = p_bOnlyRandomType ? kObstacleRandomKind : kObstacleBlockingKind;
    // Only obstacles now in a world cell become candidates, and they are taken out of it as they
    // are collected.
    for (CObstacle* p = s_pFirstObstacle; p != nullptr; p = p->m_pNextObstacle)
        if (p->GetKind() == nKind && p->m_nPlacementCell >= 0)
        {
            p->RemoveFromWorldCell();
            apCandidates.push_back(p);
        }
    // For the random kind the work ends here: those obstacles are removed and none is placed
    // again.
    if (p_bOnlyRandomType)
        return 0;

    const SObstacleServices& s = g_ObstacleServices;
    std::vector<SVector3> avItems = ItemPositions();
    if (avItems.size() > size_t(kObstacleMaxItems))
        avItems.resize(size_t(kObstacleMaxItems));
    SVector3 vReference = {0, 0, 0};
    const bool bReference = s.m_fnReferencePoint && s.m_fnReferencePoint(&vReference);
    const std::vector<SObstacleGenerator> aGenerators = Generators();

    int32_t nPlaced = 0;
    // Ends when enough are placed or no candidate is left, so the result can be lower than the
    // count asked for.
    while (p_nCount > 0 && !apCandidates.empty())
    {
        const size_t nPick = size_t(RandomInt(static_cast<int>(apCandidates.size())));
        CObstacle* p = apCandidates[nPick];
        // Activated before the searches, so that they run with this obstacle's cost in place,
        // along with that of the obstacles already accepted. A rejected one is deactivated below,
        // which takes its cost back.
        p->SetActive(true, true);
        bool bPasses = true;
        // Without a reference point there is nothing to search from, and each candidate drawn
        // passes.
        if (bReference)
        {
            for (const SVector3& v : avItems)
                if (FindPath(vReference, v) < 0)
                {
                    bPasses = false;
                    break;
                }
            // Counted per kind, so that one kind cannot make up for another. With three fire
            // generators, two reachable pass and one fails; with a single one, that one must be
            // reachable.
            int32_t anCount[3] = {0, 0, 0}, anReachable[3] = {0, 0, 0};
            for (const SObstacleGenerator& g : aGenerators)
            {
                if (g.m_nKind < 0 || g.m_nKind > 2)
                    continue;
                ++anCount[g.m_nKind];
                if (FindPath(vReference, g.m_vPosition) > 0)
                    ++anReachable[g.m_nKind];
            }
            // Fire and water: two reachable are enough, else all; fuel: all.
            for (int k = 0; k < 2; ++k)
                if (anCount[k] > 0 && anReachable[k] < 2 && anReachable[k] < anCount[k])
                    bPasses = false;
            if (anReachable[2] < anCount[2])
                bPasses = false;
        }
        if (bPasses)
        {
            p->AddToWorldCell(nullptr);
            --p_nCount;
            ++nPlaced;
        }
        else
            p->SetActive(false, true);
        // Erased whether it was placed or rejected, so no obstacle is tried twice and the loop
        // must end.
        apCandidates.erase(apCandidates.begin() + static_cast<std::ptrdiff_t>(nPick));
    }
    return nPlaced;
}
