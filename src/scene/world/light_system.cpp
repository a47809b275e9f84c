/*
 * Loads a level's lights from a binary file, enters them in the world's instance table and answers
 * which of them matter most at a point. A light system owns its light objects, while the world's
 * table and cells hold plain pointers to them, so destruction unlinks the lights before freeing
 * them. Loading leaves the lights without a cell; PlaceLights links them later. Queries write
 * light indices into records, which can be taken from a reusable ring and cleared on each take.
 */
#include "scene/world/light_system.h"

#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"
#include "platform/script_message.h"

CVantorLightSystem* g_pLightSystem = nullptr;

namespace
{
constexpr size_t kLightRecordBytes = 4 * 9;

void PutWord(std::vector<uint8_t>& p_rOut, uint32_t p_n)
{
    for (int i = 0; i < 4; ++i)
        p_rOut.push_back(uint8_t(p_n >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>& p_rOut, float p_f)
{
    uint32_t n;
    std::memcpy(&n, &p_f, 4);
    PutWord(p_rOut, n);
}
uint32_t GetWord(const uint8_t* p)
{
    // Assembles the word low byte first on any host. Widening before the shift keeps a top byte of
    // 128 or more from overflowing a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
float GetFloat(const uint8_t* p)
{
    const uint32_t n = GetWord(p);
    float f;
    std::memcpy(&f, &n, 4);
    return f;
}
} // namespace

bool ReadLightFile(const std::vector<uint8_t>& p_aBytes, SLightFile& p_rOut, std::string& p_rWhy)
{
    p_rOut = SLightFile();
    if (p_aBytes.size() < 8)
    {
        p_rWhy = "light file shorter than its header";
        return false;
    }
    p_rOut.m_nHeader = GetWord(p_aBytes.data());
    const uint32_t n = GetWord(p_aBytes.data() + 4);
    // The 64-bit product keeps a huge count from wrapping to a small size. Two records need 8 + 2
    // * 36 = 80 bytes; bytes beyond the counted records are ignored.
    if (uint64_t(n) * kLightRecordBytes > p_aBytes.size() - 8)
    {
        p_rWhy = "light count " + std::to_string(n) + " past the end of the file";
        return false;
    }
    const uint8_t* p = p_aBytes.data() + 8;
    for (uint32_t i = 0; i < n; ++i, p += kLightRecordBytes)
    {
        SLightFileEntry e;
        e.m_nId = GetWord(p);
        e.m_nUnused = GetWord(p + 4);
        for (int k = 0; k < 3; ++k)
        {
            e.m_afPosition[k] = GetFloat(p + 8 + 4 * k);
            e.m_afColour[k] = GetFloat(p + 20 + 4 * k);
        }
        e.m_fRange = GetFloat(p + 32);
        p_rOut.m_aLights.push_back(e);
    }
    return true;
}

std::vector<uint8_t> WriteLightFile(const SLightFile& p_rFile)
{
    // Same field order as ReadLightFile, including the header word and the unused word, so both
    // survive reading and writing back.
    std::vector<uint8_t> ab;
    PutWord(ab, p_rFile.m_nHeader);
    PutWord(ab, uint32_t(p_rFile.m_aLights.size()));
    for (const SLightFileEntry& e : p_rFile.m_aLights)
    {
        PutWord(ab, e.m_nId);
        PutWord(ab, e.m_nUnused);
        for (float f : e.m_afPosition)
            PutFloat(ab, f);
        for (float f : e.m_afColour)
            PutFloat(ab, f);
        PutFloat(ab, e.m_fRange);
    }
    return ab;
}

CVantorInstanceLight::CVantorInstanceLight()
{
    Init();
    m_nFlags = e_VantorKindLight;
}

CVantorInstanceLight::~CVantorInstanceLight() = default;

bool CVantorInstanceLight::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    const int32_t* a = p_rMessage.m_anArgs;
    if (p_rMessage.m_nCode == 70)
    {
        // The colour arguments come in reverse order: a[1] = 10, a[2] = 20, a[3] = 30 store {30,
        // 20, 10}.
        m_afColour[0] = float(a[3]);
        m_afColour[1] = float(a[2]);
        m_afColour[2] = float(a[1]);
        m_fRange = float(a[4]);
    }
    else if (p_rMessage.m_nCode == 71)
        m_nMask = a[1];
    return false;
}

CVantorLightSystem::CVantorLightSystem(const char* p_szBasePath)
{
    // Registered before anything can fail: without a path or a readable file the system still
    // exists, with no lights.
    g_pLightSystem = this;
    if (!p_szBasePath)
        return;
    const std::string sPath = std::string(p_szBasePath) + ".lit";
    std::vector<uint8_t> ab;
    if (!ReadWholeZunFile(sPath.c_str(), false, ab))
        return;
    SLightFile File;
    std::string sWhy;
    if (!ReadLightFile(ab, File, sWhy))
    {
        LogPrint("%s: %s, please rebuild lights\n", sPath.c_str(), sWhy.c_str());
        return;
    }
    LoadLights(File);
}

CVantorLightSystem::CVantorLightSystem(const SLightFile& p_rFile)
{
    g_pLightSystem = this;
    LoadLights(p_rFile);
}

CVantorLightSystem::~CVantorLightSystem()
{
    ReleaseShadowCasterRing();
    CVantorWorld* w = g_pVantorWorld;
    for (auto& p : m_apLights)
    {
        // The world's pointers must go before the lights are freed. The table entry is cleared
        // when it holds this very light, since an entry refused in LoadLights belongs to another
        // instance.
        if (p->m_nPlacementCell >= 0 && w)
            p->RemoveFromWorldCell();
        if (w && p->GetIndex() < w->m_apInstances.size() && w->m_apInstances[p->GetIndex()] == p.get())
            w->m_apInstances[p->GetIndex()] = nullptr;
    }
    m_apLights.clear();
    // A system created later may have taken the global over, and must keep it.
    if (g_pLightSystem == this)
        g_pLightSystem = nullptr;
}

void CVantorLightSystem::LoadLights(const SLightFile& p_rFile)
{
    CVantorWorld* w = g_pVantorWorld;
    for (const SLightFileEntry& e : p_rFile.m_aLights)
    {
        auto p = std::make_unique<CVantorInstanceLight>();
        p->m_nId = e.m_nId;
        if (w && w->m_nInstanceCapacity > 0)
        {
            // An id outside the table keeps the light out of it (scripts can't address it), and
            // so does an entry another instance holds: that one stays where it is.
            const uint32_t nIndex = e.m_nId & kVantorInstanceIndexMask;
            if (nIndex < w->m_apInstances.size() && w->m_apInstances[nIndex] != nullptr)
                LogPrint("Light 0x%x shares its entry of the instance table, please rebuild lights\n", e.m_nId);
            else if (!w->SetInstance(p.get()))
                LogPrint("Light 0x%x outside the instance table (%d entries), please rebuild lights\n", e.m_nId,
                         w->m_nInstanceCapacity);
        }
        // Both mask bits are set, so the light can appear in both lists of FindLevelLights until
        // script message 71 replaces the mask.
        p->m_nMask = 3;
        p->m_vPosition = {e.m_afPosition[0], e.m_afPosition[1], e.m_afPosition[2]};
        std::memcpy(p->m_afColour, e.m_afColour, sizeof(p->m_afColour));
        p->m_fRange = e.m_fRange < 1.0f ? kLightDefaultRange : e.m_fRange;
        p->m_nZone = w ? w->FindZone(p->m_vPosition, -1) : -1;
        // A negative cell marks the light as unplaced; PlaceLights looks for this.
        p->m_nPlacementCell = -1;
        p->m_pNextInCell = nullptr;
        p->m_pPreviousInCell = nullptr;
        p->m_nFlags = e_VantorKindLight;
        // Moving the unique_ptr leaves the light at its address, so the pointer given to the
        // instance table stays valid.
        m_apLights.push_back(std::move(p));
    }
}

void CVantorLightSystem::PlaceLights()
{
    for (auto& p : m_apLights)
        if (p->m_nPlacementCell < 0)
            p->AddToWorldCell(nullptr);
}

CVantorInstanceLight* CVantorLightSystem::GetLevelLight(int32_t p_nIndex) const
{
    return p_nIndex >= 0 && size_t(p_nIndex) < m_apLights.size() ? m_apLights[size_t(p_nIndex)].get() : nullptr;
}

int32_t CVantorLightSystem::FindLightIndex(uint32_t p_nId) const
{
    // XOR leaves the bits that differ, and the mask keeps those of the table index. Ids differing
    // elsewhere match, and the first such light wins.
    for (size_t i = 0; i < m_apLights.size(); ++i)
        if (((m_apLights[i]->m_nId ^ p_nId) & kVantorInstanceIndexMask) == 0)
            return int32_t(i);
    return -1;
}

void CVantorLightSystem::CreateShadowCasterRing(uint32_t p_nCount)
{
    // Replaces the records, so pointers taken from the earlier ring must no longer be used.
    m_aRing.assign(p_nCount, SShadowCasterRecord());
    m_nRingSize = p_nCount;
    m_nRingPosition = 0;
}

void CVantorLightSystem::ReleaseShadowCasterRing()
{
    m_aRing.clear();
    m_aRing.shrink_to_fit();
    m_nRingSize = 0;
    m_nRingPosition = 0;
}

SShadowCasterRecord* CVantorLightSystem::TakeShadowCasterRecord()
{
    if (m_nRingSize == 0)
        return nullptr;
    // Records are reused in turn: in a ring of 3, the fourth take returns the first record,
    // cleared, even if its earlier user still holds it.
    SShadowCasterRecord* p = &m_aRing[m_nRingPosition % m_nRingSize];
    p->Clear();
    ++m_nRingPosition;
    return p;
}

int32_t CVantorLightSystem::FindLevelLightsOfMask(int32_t* p_pOut, const SVector3& p_rPoint, float p_fRadius,
                                                  int32_t p_nCount, int32_t p_nMask) const
{
    struct SCandidate
    {
        int32_t m_nIndex;
        float m_fWeight;
    };
    SCandidate aCandidates[kLightQueryCandidates];
    int32_t nCandidates = 0;
    for (size_t i = 0; i < m_apLights.size(); ++i)
    {
        const CVantorInstanceLight& l = *m_apLights[i];
        if (!(l.m_nMask & p_nMask))
            continue;
        const float dx = l.m_vPosition.x - p_rPoint.x, dy = l.m_vPosition.y - p_rPoint.y,
                    dz = l.m_vPosition.z - p_rPoint.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (!(l.m_fRange + p_fRadius > std::sqrt(d2)))
            continue;
        // The weight falls from 1 at the light to 1/6 at its range: range 100 at distance 50 gives
        // 1 / (5 * 0.25 + 1), about 0.44. The query radius widens the reach test above but not the
        // weight.
        const float w = 1.0f / (5.0f * d2 / (l.m_fRange * l.m_fRange) + 1.0f);
        if (nCandidates < kLightQueryCandidates)
            aCandidates[nCandidates++] = {int32_t(i), w};
        else
        {
            // Full: the weakest candidate gives way to a stronger light.
            int32_t nWeakest = 0;
            for (int32_t k = 1; k < nCandidates; ++k)
                if (aCandidates[k].m_fWeight < aCandidates[nWeakest].m_fWeight)
                    nWeakest = k;
            if (w > aCandidates[nWeakest].m_fWeight)
                aCandidates[nWeakest] = {int32_t(i), w};
        }
    }
    int32_t nOut = 0;
    for (int32_t k = 0; k < p_nCount; ++k)
    {
        int32_t nBest = -1;
        // Picks the strongest remaining candidate. Ties are settled by light index, because
        // replacement in a full array can leave the slots out of index order.
        for (int32_t c = 0; c < nCandidates; ++c)
            if (aCandidates[c].m_fWeight > 0.0f &&
                (nBest < 0 || aCandidates[c].m_fWeight > aCandidates[nBest].m_fWeight ||
                 (aCandidates[c].m_fWeight == aCandidates[nBest].m_fWeight &&
                  aCandidates[c].m_nIndex < aCandidates[nBest].m_nIndex)))
                nBest = c;
        if (nBest < 0)
            break;
        p_pOut[nOut++] = aCandidates[nBest].m_nIndex;
        // Zero weight marks the candidate as taken, so later rounds skip it and stop once none is
        // left.
        aCandidates[nBest].m_fWeight = 0.0f;
    }
    return nOut;
}

int32_t CVantorLightSystem::FindLevelLights(SShadowCasterRecord* p_pRecord, const SVector3& p_rPoint, float p_fRadius,
                                            int32_t p_nCount, uint32_t p_nFlags)
{
    // Accepts the null that TakeShadowCasterRecord returns for an empty ring.
    if (!p_pRecord)
        return 0;
    // The same count is used for both lists, so it is limited to what a record holds for each.
    if (p_nCount > kShadowCasterLights)
        p_nCount = kShadowCasterLights;
    if (p_nCount < 0)
        p_nCount = 0;
    // One search per mask bit. With flags 1 the second search has mask 0, which matches no light,
    // so its count becomes 0. A light with both bits can be in both lists and then counts twice in
    // the sum.
    p_pRecord->m_nFirstCount = FindLevelLightsOfMask(p_pRecord->m_anFirst, p_rPoint, p_fRadius, p_nCount,
                                                     int32_t(p_nFlags & 1u));
    p_pRecord->m_nSecondCount = FindLevelLightsOfMask(p_pRecord->m_anSecond, p_rPoint, p_fRadius, p_nCount,
                                                      int32_t(p_nFlags & 2u));
    return p_pRecord->m_nFirstCount + p_pRecord->m_nSecondCount;
}
