/*
 * Runs a linked list of managers, each a timer-driven state machine that tops up the living NPCs
 * of its kind. A script command fills in a manager, the frame update walks the list, and a manager
 * that counts too few NPCs goes from watching through waiting to spawning and back. Each spawn
 * step picks a random, recently active spawner in a distance band, checks that a path leads from
 * it to a player, and leaves a request with it. The spawners and character services are reached
 * through installed callbacks, and the list owns its managers until DeleteAutoSpawnManagers runs.
 */
#include "game/npc/auto_spawn_manager.h"

#include <algorithm>
#include <vector>

#include "game/npc/character_message.h"
#include "game/npc/character_services.h"
#include "game/npc/generic_npc.h"
#include "game/objects/level_object_factory.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "script/gameplay/level_session.h"

AutoSpawnManager* g_pAutoSpawnManagers = nullptr;

namespace
{
constexpr int32_t kMaxCandidates = 256;
constexpr int32_t kMaxTries = 5;
constexpr int32_t kMaxPathNodes = 128;

float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}
} // namespace

SAutoSpawnSpawners& GetAutoSpawnSpawners()
{
    static SAutoSpawnSpawners s_Spawners;
    return s_Spawners;
}

AutoSpawnManager::AutoSpawnManager(int32_t p_nKind) : m_nKind(p_nKind)
{
    // The manager links itself in at the head, so it must be created with new:
    // DeleteAutoSpawnManagers later deletes whatever is in the list. A late creation is only
    // logged, the manager is linked all the same.
    m_pNext = g_pAutoSpawnManagers;
    g_pAutoSpawnManagers = this;
    if (g_pLevelSession != nullptr && g_pLevelSession->GetTime() > 5.0f)
        LogPrint("Pas d'ajout de AutoSpawnManager apres 5 secondes depuis un debut de niveau : contactez le "
                 "programmeur (type %d)\n",
                 p_nKind);
}

// Changes the settings only. State, timer and spawn count stay as they are, so a new script call
// during a wave lets that wave go on under the new values.
void AutoSpawnManager::Setup(int32_t p_nThreshold, int32_t p_nWaveSize, float p_fSpawnInterval, float p_fWaitDelay,
                             float p_fCheckPeriod, float p_fMinDistance, float p_fMaxDistance)
{
    m_nThreshold = p_nThreshold;
    m_nWaveSize = p_nWaveSize;
    m_fSpawnInterval = p_fSpawnInterval;
    m_fWaitDelay = p_fWaitDelay;
    m_fCheckPeriod = p_fCheckPeriod <= 1.0f ? 1.0f : p_fCheckPeriod;
    m_fMinDistance = p_fMinDistance;
    m_fMaxDistance = p_fMaxDistance;
}

void AutoSpawnManager::Update(float p_fFrameTime)
{
    if (!GetCharacterServices().m_fnIsHostOrOffline())
        return;
    switch (m_nState)
    {
    case 0:
        m_fTimer += p_fFrameTime;
        // A wave of no NPC is no wave: the manager keeps watching.
        if (m_fTimer >= m_fCheckPeriod && m_nWaveSize > 0)
        {
            // Not reset while more are in play: the count runs every frame.
            const int32_t nLiving = CountLivingNpcsOfKind(m_nKind);
            // Leaves the switch with the timer still past the period. With a threshold of 3, four
            // living NPCs keep the manager watching and three start a wave.
            if (nLiving > m_nThreshold)
                break;
            LogPrint("Automatic spawn manager (kind %d): %d in play, a wave of %d\n", m_nKind, nLiving, m_nWaveSize);
            m_nState = 1;
            m_fTimer = 0.0f;
        }
        break;
    case 1:
        m_fTimer += p_fFrameTime;
        if (m_fTimer >= m_fWaitDelay)
        {
            // A timer far beyond any ordinary interval makes the first request go out on the next
            // update; only the later ones wait m_fSpawnInterval.
            m_fTimer = 1000000.0f;
            m_nSpawned = 0;
            m_nState = 2;
        }
        break;
    case 2:
        m_fTimer += p_fFrameTime;
        if (m_fTimer >= m_fSpawnInterval)
        {
            // Only a request that was accepted counts towards the wave. After a failure the timer
            // restarts too, so the manager tries again one interval later and stays in this state
            // until the wave is complete.
            if (SpawnNpcNearPlayers(m_fMinDistance, m_fMaxDistance, m_nKind, nullptr))
                ++m_nSpawned;
            m_fTimer = 0.0f;
            if (m_nSpawned >= m_nWaveSize)
            {
                m_nState = 0;
                m_fTimer = 0.0f;
            }
        }
        break;
    default:
        m_nState = 0;
        break;
    }
}

AutoSpawnManager* FindAutoSpawnManager(int32_t p_nKind)
{
    for (AutoSpawnManager* p = g_pAutoSpawnManagers; p != nullptr; p = p->m_pNext)
        if (p->m_nKind == p_nKind)
            return p;
    return nullptr;
}

AutoSpawnManager* SetupAutoSpawnFromScript(int32_t p_nKind, const int32_t (&p_anArgs)[10])
{
    if (p_nKind < 0)
        return nullptr;
    AutoSpawnManager* p = FindAutoSpawnManager(p_nKind);
    if (p == nullptr)
        p = new AutoSpawnManager(p_nKind);
    // Setup takes the interval before the wait, while the script gives the wait first, hence index
    // 4 before index 3. An argument of 250 becomes 2.5 s; the distances are passed on unscaled.
    p->Setup(p_anArgs[1], p_anArgs[2], static_cast<float>(p_anArgs[4]) / 100.0f,
             static_cast<float>(p_anArgs[3]) / 100.0f, static_cast<float>(p_anArgs[7]) / 100.0f,
             static_cast<float>(p_anArgs[5]), static_cast<float>(p_anArgs[6]));
    return p;
}

void UpdateAutoSpawnManagers(float p_fFrameTime)
{
    for (AutoSpawnManager* p = g_pAutoSpawnManagers; p != nullptr; p = p->m_pNext)
        p->Update(p_fFrameTime);
}

void DeleteAutoSpawnManagers()
{
    while (g_pAutoSpawnManagers != nullptr)
    {
        // The head moves on before the delete, because the next pointer lives in the object being
        // destroyed.
        AutoSpawnManager* p = g_pAutoSpawnManagers;
        g_pAutoSpawnManagers = p->m_pNext;
        delete p;
    }
}

int32_t CountLivingNpcsOfKind(int32_t p_nKind)
{
    int32_t n = 0;
    for (CGenericNpc* p = g_pGenericNpcList; p != nullptr; p = p->m_pNextGenericNpc)
        if (p->GetKind() == p_nKind && !p->IsOutOfWorld() && !p->IsDead())
            ++n;
    return n;
}

bool SpawnNpcNearPlayers(float p_fMinDistance, float p_fMaxDistance, int32_t p_nKind, const SVector3* p_pCentre)
{
    const SPlayerList& rPlayers = GetPlayerList();
    CInstance_Game* pReference = nullptr;
    for (int32_t i = 0; i < rPlayers.m_nCount && i < kMaxPlayers; ++i)
        if (CCharacterMessage* p = AsCharacter(rPlayers.m_apPlayers[i]); p != nullptr && !p->IsDead())
            pReference = rPlayers.m_apPlayers[i];
    if (pReference == nullptr)
        return false;
    // The band is measured from the given centre, else from the first player, else from the
    // reference player. The path test further down goes to the reference player in each case.
    SVector3 vCentre = pReference->m_vPosition;
    if (p_pCentre != nullptr)
        vCentre = *p_pCentre;
    else if (rPlayers.m_nCount > 0 && rPlayers.m_apPlayers[0] != nullptr)
        vCentre = rPlayers.m_apPlayers[0]->m_vPosition;
    SAutoSpawnSpawners& rSpawners = GetAutoSpawnSpawners();
    if (!rSpawners.m_fnCount || !rSpawners.m_fnGet || !rSpawners.m_fnAddSpawnRequest)
        return false;
    SCharacterServices& rServices = GetCharacterServices();
    const int32_t nFrame = rServices.m_fnFrameNumber ? rServices.m_fnFrameNumber() : 0;
    const float fMin2 = p_fMinDistance * p_fMinDistance, fMax2 = p_fMaxDistance * p_fMaxDistance;
    struct SCandidate
    {
        int32_t m_nSpawner;
        SVector3 m_vPoint;
    };
    std::vector<SCandidate> aCandidates;
    const int32_t nSpawners = rSpawners.m_fnCount();
    for (int32_t i = 0; i < nSpawners && int32_t(aCandidates.size()) < kMaxCandidates; ++i)
    {
        SVector3 vPoint = {0, 0, 0};
        int32_t nLastActive = -1000;
        // Keeps spawners active in this frame or the one before: at frame 100, a last active frame
        // of 99 passes and 98 does not.
        if (!rSpawners.m_fnGet(i, &vPoint, &nLastActive) || nLastActive <= nFrame - 2)
            continue;
        const float d = DistanceSq(vPoint, vCentre);
        if (d > fMin2 && d < fMax2)
            aCandidates.push_back({i, vPoint});
    }
    const int32_t nCandidates = int32_t(aCandidates.size());
    SVector3 aPath[kMaxPathNodes];
    for (int32_t nTry = 0; nTry < kMaxTries && !aCandidates.empty(); ++nTry)
    {
        // The clamp keeps the index inside the vector whatever RandomInt returns; the loop
        // condition has already ruled out an empty vector.
        const int32_t nPick = std::clamp(RandomInt(int32_t(aCandidates.size())), 0, int32_t(aCandidates.size()) - 1);
        const SCandidate c = aCandidates[size_t(nPick)];
        const int32_t nNodes =
            rServices.m_fnFindPath ? rServices.m_fnFindPath(c.m_vPoint, pReference->m_vPosition, aPath, kMaxPathNodes)
                                   : 0;
        if (nNodes >= 1)
        {
            LogPrint("Automatic spawn: spawner %d at (%.0f, %.0f, %.0f) asked for kind %d\n", c.m_nSpawner,
                     double(c.m_vPoint.x), double(c.m_vPoint.y), double(c.m_vPoint.z), p_nKind);
            rSpawners.m_fnAddSpawnRequest(c.m_nSpawner, p_nKind);
            return true;
        }
        // A spawner without a path is overwritten by the last candidate and the vector shrinks, so
        // no spawner is tried twice and at most kMaxTries path searches are made per call.
        aCandidates[size_t(nPick)] = aCandidates.back();
        aCandidates.pop_back();
    }
    LogPrint("Automatic spawn: no spawner for kind %d (%d of %d active in the band, none with a path)\n", p_nKind,
             nCandidates, nSpawners);
    return false;
}
