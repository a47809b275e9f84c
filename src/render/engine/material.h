#pragma once

#include <cstdint>

#include "render/engine/engine_module_config.h"

namespace SarvelEngine
{

struct SSemanticParam;
struct SMaterialRenderContext;

// A material type's render function; called once per pass, a result above 0
// asks for one more pass.
using PFN_MaterialRender = int32_t (*)(SMaterialRenderContext* p_pContext);

// Handed to a material render function.
struct SMaterialRenderContext
{
    void* m_pInstance = nullptr; // the render instance record
    int32_t m_nPass = 0;
    int32_t m_nPart = 0;
    PFN_MaterialRender m_pfnType = nullptr;
};

class CMaterial
{
  public:
    int32_t m_nReserved0 = 0;
    char* m_szName = nullptr;
    int32_t m_nReserved1 = 0;
    int32_t m_nReserved2 = 1;
    uint8_t m_nReserved3 = 1;
    PFN_MaterialRender m_pfnType = nullptr;
    SSemanticParam* m_pSemanticValues = nullptr;
};

bool InitMaterials(int32_t p_nCapacity);
void ShutdownMaterials();
// The new index, -1 when the table is full (reported). Level materials come
// from the level pool; those made before the first watermark from the persistent one.
int32_t CreateMaterial(const char* p_szName);
// Materials are never shared by name: always -1.
int32_t FindMaterial(const char* p_szName);
CMaterial* GetMaterial(int32_t p_nMaterial);
int32_t GetMaterialCount();
// 1 when the material library knows the type, else -1000.
int32_t BindMaterialType(int32_t p_nMaterial, const char* p_szTypeName);
PFN_MaterialRender GetMaterialTypeHandler(int32_t p_nMaterial);
SSemanticParam** GetMaterialSemanticList(int32_t p_nMaterial);
void SetMaterialRenderOverride(PFN_MaterialRender p_pfnOverride);
int32_t CallMaterialRender(SMaterialRenderContext* p_pContext);
void MarkMaterialWatermark();
void ReleaseMaterialsAboveWatermark();
// Whether the material was made before the watermark was first marked: it,
// its name and its semantic values then live in the persistent pool.
bool IsMaterialPersistent(int32_t p_nMaterial);

} // namespace SarvelEngine
