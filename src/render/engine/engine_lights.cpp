/*
 * Holds the registered lights and answers position queries with reports of the lights in reach,
 * ordered by weight. A query writes its report into the frame pool and files the pointer in a
 * level-pool table, whose index the caller later passes to the report getters. Resetting the
 * reports empties that table, while resetting the lights also deletes the light objects and
 * forgets both arrays. The two ambient colours share the same global state but play no part in
 * queries.
 */
#include "render/engine/engine_lights.h"

#include <cstring>

#include "render/engine/mixed_allocator.h"

namespace SarvelEngine
{

namespace
{

// Both arrays come from the level pool and are never freed here: growing one copies it and leaves
// the old block to the pool.
struct SLights
{
    SLightInfoInstance* m_pList = nullptr;
    int32_t m_nCapacity = 0;
    int32_t m_nCount = 0;
    CFindLightReport** m_ppReports = nullptr;
    int32_t m_nReportCapacity = 0;
    int32_t m_nReportCount = 0;
    float m_afAmbient[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    float m_afSecondary[4] = {0, 0, 0, 0};
};

SLights g_Lights;

struct SCandidate
{
    IBaseLightInfo* m_pLight;
    float m_fWeight;
};

} // namespace

void InitLights()
{
    const float afAmbient[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    std::memcpy(g_Lights.m_afAmbient, afAmbient, sizeof(afAmbient));
    g_Lights.m_nCount = 0;
}

// A successful call hands the light over, since ResetLights deletes each entry; the same pointer
// must therefore not be registered twice. On -1 the light stays with the caller.
int32_t RegisterLight(IBaseLightInfo* p_pLight, uint32_t p_nMask)
{
    if (p_pLight == nullptr)
        return -1;
    if (g_Lights.m_nCount >= g_Lights.m_nCapacity)
    {
        // Grows in steps of 256: a capacity of 0 becomes 256, and 256 becomes 512.
        const int32_t nCapacity = (g_Lights.m_nCapacity / 256 + 1) * 256;
        CMixedAllocator* pPool = GetLevelPool();
        SLightInfoInstance* pList = pPool != nullptr ? pPool->AllocArray<SLightInfoInstance>(uint32_t(nCapacity)) : nullptr;
        if (pList == nullptr)
            return -1;
        if (g_Lights.m_nCount > 0)
            std::memcpy(pList, g_Lights.m_pList, sizeof(SLightInfoInstance) * size_t(g_Lights.m_nCount));
        g_Lights.m_pList = pList;
        g_Lights.m_nCapacity = nCapacity;
    }
    g_Lights.m_pList[g_Lights.m_nCount] = {p_pLight, p_nMask};
    return g_Lights.m_nCount++;
}

IBaseLightInfo* GetLight(int32_t p_nIndex)
{
    if (p_nIndex < 0 || p_nIndex >= g_Lights.m_nCount)
        return nullptr;
    return g_Lights.m_pList[p_nIndex].m_pLight;
}

int32_t GetLightCount() { return g_Lights.m_nCount; }
int32_t GetLightCapacity() { return g_Lights.m_nCapacity; }

int32_t FindLights(float p_fX, float p_fY, float p_fZ, float p_fRadius, float p_fExtraRange, int32_t p_nMaxCount,
                   uint32_t p_nMask)
{
    SCandidate aList[kLightCandidateLimit];
    int32_t nCount = 0;
    for (int32_t i = 0; i < g_Lights.m_nCount; ++i)
    {
        const SLightInfoInstance& E = g_Lights.m_pList[i];
        if ((E.m_nMask & p_nMask) == 0)
            continue;
        float afPosition[4];
        E.m_pLight->GetPosition(afPosition);
        const float dx = afPosition[0] - p_fX, dy = afPosition[1] - p_fY, dz = afPosition[2] - p_fZ;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float r = E.m_pLight->GetRange();
        const float fReach = r + p_fExtraRange;
        // Comparing squares avoids a root. With range 10 and extra range 5, a light up to 15 away
        // is kept, as 225 is the limit. The query radius is not used here, only stored in the
        // report.
        if (d2 > fReach * fReach)
            continue;
        // The weight falls with the squared distance: intensity 2 and range 10 at distance 5 give
        // 2 * (1 - 25 / 100) = 1.5. A light reached only through the extra range gets a negative
        // factor, and one with range 0 keeps its full intensity.
        const float fWeight = E.m_pLight->GetIntensity() * (1.0f - (r != 0.0f ? d2 / (r * r) : 0.0f));
        if (nCount == kLightCandidateLimit)
            --nCount; // the weakest makes room
        // Insertion keeps the weights descending; on a tie the newer light goes ahead of the older
        // one.
        int32_t nAt = 0;
        while (nAt < nCount && aList[nAt].m_fWeight > fWeight)
            ++nAt;
        // The count is below the limit by now, so moving the tail up one place stays inside the
        // array.
        for (int32_t k = nCount; k > nAt; --k)
            aList[k] = aList[k - 1];
        aList[nAt] = {E.m_pLight, fWeight};
        ++nCount;
    }
    if (nCount == 0)
        return -1;
    CMixedAllocator* pFrame = GetFramePool();
    CMixedAllocator* pLevel = GetLevelPool();
    if (pFrame == nullptr || pLevel == nullptr)
        return -1;
    if (g_Lights.m_nReportCount >= g_Lights.m_nReportCapacity)
    {
        const int32_t nCapacity = (g_Lights.m_nReportCapacity / 1024 + 1) * 1024;
        CFindLightReport** ppReports = pLevel->AllocArray<CFindLightReport*>(uint32_t(nCapacity));
        if (ppReports == nullptr)
            return -1;
        if (g_Lights.m_nReportCount > 0)
            std::memcpy(ppReports, g_Lights.m_ppReports, sizeof(CFindLightReport*) * size_t(g_Lights.m_nReportCount));
        g_Lights.m_ppReports = ppReports;
        g_Lights.m_nReportCapacity = nCapacity;
    }
    // With 7 candidates, a maximum of 4 gives 4 and a negative maximum gives 0; that still files a
    // report, with no lights in it.
    const int32_t n = p_nMaxCount < nCount ? (p_nMaxCount > 0 ? p_nMaxCount : 0) : nCount;
    // The struct's own size already covers the first pointer, so 3 lights add room for two more.
    const size_t nBytes = sizeof(CFindLightReport) + sizeof(IBaseLightInfo*) * size_t(n > 0 ? n - 1 : 0);
    auto* pReport = static_cast<CFindLightReport*>(pFrame->AllocAligned(uint32_t(nBytes), 16));
    if (pReport == nullptr)
        return -1; // no room in the frame pool: the caller draws without lights
    pReport->m_afSphere[0] = p_fX;
    pReport->m_afSphere[1] = p_fY;
    pReport->m_afSphere[2] = p_fZ;
    pReport->m_afSphere[3] = p_fRadius;
    pReport->m_nMask = p_nMask;
    pReport->m_nLightCount = uint32_t(n);
    for (int32_t i = 0; i < n; ++i)
        pReport->m_apLights[i] = aList[i].m_pLight;
    // Filed only once filled in, so a failed allocation above uses up no index.
    g_Lights.m_ppReports[g_Lights.m_nReportCount] = pReport;
    return g_Lights.m_nReportCount++;
}

const CFindLightReport* GetLightReport(int32_t p_nReport)
{
    if (p_nReport < 0 || p_nReport >= g_Lights.m_nReportCount)
        return nullptr;
    return g_Lights.m_ppReports[p_nReport];
}

int32_t GetLightReportCount(int32_t p_nReport)
{
    const CFindLightReport* pReport = GetLightReport(p_nReport);
    return pReport != nullptr ? int32_t(pReport->m_nLightCount) : 0;
}

// The table and its capacity are kept for refilling. Old indices stop resolving until new reports
// take the same numbers.
void ResetLightReports() { g_Lights.m_nReportCount = 0; }

void ResetLights()
{
    g_Lights.m_ppReports = nullptr;
    g_Lights.m_nReportCapacity = 0;
    g_Lights.m_nReportCount = 0;
    // Must run before the list pointer and count are cleared, as it needs both to reach the
    // lights.
    for (int32_t i = 0; i < g_Lights.m_nCount; ++i)
        delete g_Lights.m_pList[i].m_pLight;
    // With the capacity at zero too, the next registration allocates a new list instead of writing
    // into the old level-pool block.
    g_Lights.m_pList = nullptr;
    g_Lights.m_nCapacity = 0;
    g_Lights.m_nCount = 0;
}

void SetAmbientColor(const float p_afColor[4]) { std::memcpy(g_Lights.m_afAmbient, p_afColor, 4 * sizeof(float)); }
void SetSecondaryAmbientColor(const float p_afColor[4])
{
    std::memcpy(g_Lights.m_afSecondary, p_afColor, 4 * sizeof(float));
}
void GetAmbientColor(float p_afOut[4]) { std::memcpy(p_afOut, g_Lights.m_afAmbient, 4 * sizeof(float)); }
void GetSecondaryAmbientColor(float p_afOut[4]) { std::memcpy(p_afOut, g_Lights.m_afSecondary, 4 * sizeof(float)); }

} // namespace SarvelEngine
