/*
 * Keeps the table of materials, addressed by index and filled in order up to g_nCount. The objects
 * and names live in the persistent or level pool and the table only points to them.
 * MarkMaterialWatermark splits the lasting materials from later ones, which
 * ReleaseMaterialsAboveWatermark drops together. CallMaterialRender runs one pass through the
 * bound type function or the global override.
 */
#include "render/engine/material.h"

#include <cstring>

#include "render/engine/engine_log.h"
#include "render/engine/material_library.h"
#include "render/engine/mixed_allocator.h"

namespace SarvelEngine
{

namespace
{
CMaterial** g_ppMaterials = nullptr;
uint8_t* g_pbPersistent = nullptr; // per slot: object, name and values outlive the level pool
int32_t g_nCapacity = 0;
int32_t g_nCount = 0;
int32_t g_nWatermark = 0;
bool g_bWatermarkMarked = false;
PFN_MaterialRender g_pfnOverride = nullptr;
} // namespace

bool InitMaterials(int32_t p_nCapacity)
{
    // With an unchanged capacity only the count restarts: the slots keep their objects, and
    // CreateMaterial hands them out again without allocating.
    if (g_ppMaterials != nullptr && p_nCapacity == g_nCapacity)
    {
        g_nCount = 0;
        return true;
    }
    ShutdownMaterials();
    if (p_nCapacity <= 0)
        return false;
    g_ppMaterials = new CMaterial*[size_t(p_nCapacity)]();
    g_pbPersistent = new uint8_t[size_t(p_nCapacity)]();
    g_nCapacity = p_nCapacity;
    g_nCount = 0;
    return true;
}

void ShutdownMaterials()
{
    // Only the pointer arrays are deleted, since the materials themselves belong to the pools.
    delete[] g_ppMaterials;
    g_ppMaterials = nullptr;
    delete[] g_pbPersistent;
    g_pbPersistent = nullptr;
    g_nCapacity = 0;
    g_nCount = 0;
    g_nWatermark = 0;
    g_bWatermarkMarked = false;
}

int32_t CreateMaterial(const char* p_szName)
{
    if (g_ppMaterials == nullptr)
        return -1;
    if (g_nCount >= g_nCapacity)
    {
        EngineLog(true, true, "Material table full (%d)\n", g_nCapacity);
        return -1;
    }
    const int32_t nIndex = g_nCount;
    if (g_ppMaterials[nIndex] == nullptr)
    {
        // Materials made before the watermark is first marked stay for the whole run.
        const bool bPersistent = !g_bWatermarkMarked;
        CMixedAllocator* pPool = bPersistent ? GetPersistentPool() : GetLevelPool();
        CMaterial* pMaterial = pPool != nullptr ? pPool->Alloc<CMaterial>(1) : nullptr;
        if (pMaterial == nullptr)
            return -1;
        if (p_szName != nullptr)
        {
            const size_t nLength = std::strlen(p_szName);
            char* szName = static_cast<char*>(pPool->AllocAligned(uint32_t(nLength + 1), 1));
            // A failed name allocation isn't fatal: the material is still created, with m_szName
            // left null.
            if (szName != nullptr)
            {
                std::memcpy(szName, p_szName, nLength + 1);
                pMaterial->m_szName = szName;
            }
        }
        g_ppMaterials[nIndex] = pMaterial;
        g_pbPersistent[nIndex] = bPersistent ? 1 : 0;
    }
    ++g_nCount;
    return nIndex;
}

int32_t FindMaterial(const char*)
{
    return -1;
}

CMaterial* GetMaterial(int32_t p_nMaterial)
{
    // Checked against the capacity, not the count, so an index in range whose slot is empty also
    // gives null.
    if (g_ppMaterials == nullptr || p_nMaterial < 0 || p_nMaterial >= g_nCapacity)
        return nullptr;
    return g_ppMaterials[p_nMaterial];
}

int32_t GetMaterialCount()
{
    return g_nCount;
}

int32_t BindMaterialType(int32_t p_nMaterial, const char* p_szTypeName)
{
    CMaterial* pMaterial = GetMaterial(p_nMaterial);
    PFN_MaterialRender pfnType = FindMaterialType(p_szTypeName, nullptr);
    if (pMaterial == nullptr || pfnType == nullptr)
        return -1000;
    pMaterial->m_pfnType = pfnType;
    return 1;
}

PFN_MaterialRender GetMaterialTypeHandler(int32_t p_nMaterial)
{
    CMaterial* pMaterial = GetMaterial(p_nMaterial);
    return pMaterial != nullptr ? pMaterial->m_pfnType : nullptr;
}

SSemanticParam** GetMaterialSemanticList(int32_t p_nMaterial)
{
    CMaterial* pMaterial = GetMaterial(p_nMaterial);
    // Returns the address of the field, so the caller can replace the list head as well as read
    // it.
    return pMaterial != nullptr ? &pMaterial->m_pSemanticValues : nullptr;
}

void SetMaterialRenderOverride(PFN_MaterialRender p_pfnOverride)
{
    g_pfnOverride = p_pfnOverride;
}

int32_t CallMaterialRender(SMaterialRenderContext* p_pContext)
{
    if (p_pContext == nullptr)
        return -2;
    int32_t nResult;
    // The override takes precedence over every material's own type, even when the context has
    // none.
    if (g_pfnOverride != nullptr)
        nResult = g_pfnOverride(p_pContext);
    else if (p_pContext->m_pfnType == nullptr)
        nResult = -2;
    else
        nResult = p_pContext->m_pfnType(p_pContext);
    // Raised whatever the result, so a fresh context runs its first call as pass 0 and its second
    // as pass 1. Reset m_nPass before using a context for another item.
    ++p_pContext->m_nPass;
    return nResult;
}

// May be called again to move the watermark, but the marked flag stays set until
// ShutdownMaterials, so later materials come from the level pool.
void MarkMaterialWatermark()
{
    g_nWatermark = g_nCount;
    g_bWatermarkMarked = true;
}

bool IsMaterialPersistent(int32_t p_nMaterial)
{
    return GetMaterial(p_nMaterial) != nullptr && g_pbPersistent[p_nMaterial] != 0;
}

void ReleaseMaterialsAboveWatermark()
{
    if (g_ppMaterials == nullptr)
        return;
    for (int32_t i = g_nWatermark; i < g_nCount; ++i)
    {
        // Clearing the slot makes CreateMaterial build a new object there instead of reusing a
        // pointer into the level pool. With watermark 10 and count 14, slots 10 to 13 are emptied
        // and the count returns to 10.
        g_ppMaterials[i] = nullptr;
        g_pbPersistent[i] = 0;
    }
    g_nCount = g_nWatermark;
}

} // namespace SarvelEngine
