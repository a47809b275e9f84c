/*
 * Keeps a fixed array of dead NPCs with the time each may return, and brings them back when that
 * time has passed and no player is near their spawn point. Scheduling appends an entry; the update
 * walks the array, postponing, dropping or reviving the entries that are due. Entries are packed
 * at the front and their order carries no meaning, because removal moves the last one into the
 * gap. Clock, game mode and NPC lookup go through replaceable functions, and the whole array
 * travels through the level save as a fixed-size record.
 */
#include "game/npc/npc_repop_manager.h"

#include <cmath>
#include <cstring>

#include "game/npc/character_message.h"
#include "game/npc/generic_npc.h"
#include "game/objects/level_object_factory.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_session.h"

CNpcRepopManager* g_pNpcRepopManager = nullptr;

namespace
{
// Squared, so callers compare it with a squared radius and no root is needed.
float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}
int32_t g_nRefusedRecords = 0;

// Shifting an unsigned copy fixes the byte order as little-endian on any host.
void PutI32(uint8_t* p, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetI32(const uint8_t* p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= uint32_t(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}
void PutF32(uint8_t* p, float f)
{
    int32_t v = 0;
    std::memcpy(&v, &f, 4);
    PutI32(p, v);
}
float GetF32(const uint8_t* p)
{
    const int32_t v = GetI32(p);
    float f = 0.0f;
    std::memcpy(&f, &v, 4);
    return f;
}
} // namespace

CNpcRepopManager::CNpcRepopManager()
{
    m_fnNow = [] { return g_pLevelSession != nullptr ? g_pLevelSession->GetTime() : 0.0f; };
    m_fnGameMode = [] { return 0; };
    m_fnFindNpc = [](int32_t p_nIndex) -> CGenericNpc*
    {
        if (g_pVantorWorld == nullptr || p_nIndex < 0 || p_nIndex > 0xFFFFFF)
            return nullptr;
        // The cast gives null when the instance is of another class, which Update treats as an
        // entry to drop.
        return dynamic_cast<CGenericNpc*>(g_pVantorWorld->GetInstance(uint32_t(p_nIndex)));
    };
    g_pNpcRepopManager = this;
}

CNpcRepopManager::~CNpcRepopManager()
{
    // A newer manager may have taken over the global pointer; destroying the older one must not
    // clear it.
    if (g_pNpcRepopManager == this)
        g_pNpcRepopManager = nullptr;
}

int32_t CNpcRepopManager::GetRefusedRecords() { return g_nRefusedRecords; }

void CNpcRepopManager::Schedule(CGenericNpc& p_rNpc, float p_fDelay)
{
    // The same 24-bit mask bounds the indices accepted by the lookup and by Restore.
    const int32_t nIndex = static_cast<int32_t>(p_rNpc.CVantorInstance::GetIndex() & 0xFFFFFFu);
    for (int32_t i = 0; i < m_nCount; ++i)
        if (m_aEntries[i].m_nNpcIndex == nIndex)
            return;
    if (m_nCount >= kRepopCapacity)
    {
        ErrorBox("trop de npc a faire repoper, augmentez taille du tableau");
        return;
    }
    const float fDelay = p_fDelay < 0.0f ? p_rNpc.m_Tuning.m_fRespawnDelay : p_fDelay;
    m_aEntries[m_nCount].m_nNpcIndex = nIndex;
    // The random part spreads out NPCs that died together. With a delay of 60 the wait is 62
    // seconds plus that part.
    m_aEntries[m_nCount].m_fDueTime = m_fnNow() + 2.0f + RandomUnit() + fDelay;
    ++m_nCount;
}

// Fills the gap with the last entry, so a loop that removes at i must look at i again before
// advancing.
void CNpcRepopManager::RemoveAt(int32_t p_nIndex)
{
    m_aEntries[p_nIndex] = m_aEntries[m_nCount - 1];
    --m_nCount;
}

void CNpcRepopManager::Update()
{
    const int32_t nMode = m_fnGameMode();
    const float fRadius = (nMode >= 15 && nMode <= 17) ? 3000.0f : 5000.0f;
    const float fNow = m_fnNow();
    int32_t i = 0;
    while (i < m_nCount)
    {
        SRepopEntry& r = m_aEntries[i];
        // The time must be strictly past; an entry due exactly now waits for a later update.
        if (!(fNow > r.m_fDueTime))
        {
            ++i;
            continue;
        }
        // An index that names no generic NPC any more, or an NPC that is
        // back in the world (the pool gave it to a spawner), is dropped.
        CGenericNpc* pNpc = m_fnFindNpc(r.m_nNpcIndex);
        if (pNpc == nullptr || !pNpc->IsOutOfWorld())
        {
            RemoveAt(i);
            continue;
        }
        const SVector3 vSpawn = pNpc->m_vSpawnPosition;
        bool bSeen = false;
        const SPlayerList& rPlayers = GetPlayerList();
        for (int32_t p = 0; p < rPlayers.m_nCount && p < kMaxPlayers && !bSeen; ++p)
            if (rPlayers.m_apPlayers[p] != nullptr &&
                DistanceSq(rPlayers.m_apPlayers[p]->m_vPosition, vSpawn) < fRadius * fRadius)
                bSeen = true;
        if (bSeen)
        {
            // A player is too close, so the entry stays and is tried again after at least 2
            // seconds instead of every frame.
            r.m_fDueTime = fNow + 2.0f + 3.0f * RandomUnit();
            ++i;
            continue;
        }
        pNpc->Appear(vSpawn, nullptr);
        RemoveAt(i);
    }
}

int32_t CNpcRepopManager::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    if (p_pBuffer == nullptr || p_nCapacity < uint32_t(kRepopSaveSize))
        return 0;
    std::memset(p_pBuffer, 0, kRepopSaveSize);
    // Entry i starts at 4 + 8 * i, so 512 entries end at 4100, where the count begins.
    for (int32_t i = 0; i < m_nCount; ++i)
    {
        PutI32(p_pBuffer + 4 + 8 * i, m_aEntries[i].m_nNpcIndex);
        PutF32(p_pBuffer + 8 + 8 * i, m_aEntries[i].m_fDueTime);
    }
    PutI32(p_pBuffer + 4100, m_nCount);
    return kRepopSaveSize;
}

int32_t CNpcRepopManager::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    const auto Refuse = [](const char* p_szWhy)
    {
        ++g_nRefusedRecords;
        LogPrint("Respawn schedule refused in the save: %s\n", p_szWhy);
        return 0;
    };
    if (p_pBuffer == nullptr || p_nSize < uint32_t(kRepopSaveSize))
        return Refuse("record too short");
    const int32_t nCount = GetI32(p_pBuffer + 4100);
    if (nCount < 0 || nCount > kRepopCapacity)
        return Refuse("count out of range");
    // Checked in a local copy first, so a bad entry halfway through cannot leave a mixed schedule.
    SRepopEntry aRead[kRepopCapacity];
    for (int32_t i = 0; i < nCount; ++i)
    {
        aRead[i].m_nNpcIndex = GetI32(p_pBuffer + 4 + 8 * i);
        aRead[i].m_fDueTime = GetF32(p_pBuffer + 8 + 8 * i);
        if (aRead[i].m_nNpcIndex < 0 || aRead[i].m_nNpcIndex > 0xFFFFFF)
            return Refuse("NPC index out of range");
        if (!std::isfinite(aRead[i].m_fDueTime))
            return Refuse("due time not finite");
    }
    for (int32_t i = 0; i < nCount; ++i)
        m_aEntries[i] = aRead[i];
    m_nCount = nCount;
    return kRepopSaveSize;
}
