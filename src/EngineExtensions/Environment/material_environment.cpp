#include "EngineExtensions/Environment/material_environment.h"

#include <mutex>

#include "render/raster/texture2d.h"
#include "render/resources/resource_banks.h"

namespace
{
std::mutex s_Mutex;
SMaterialEnvironment s_Environment;
} // namespace

void SetMaterialEnvironment(const SMaterialEnvironment& p_Environment)
{
    std::lock_guard<std::mutex> Lock(s_Mutex);
    s_Environment = p_Environment;
}

SMaterialEnvironment GetMaterialEnvironment()
{
    std::lock_guard<std::mutex> Lock(s_Mutex);
    return s_Environment;
}

void ResetMaterialEnvironment()
{
    SetMaterialEnvironment(SMaterialEnvironment());
}

int32_t GetBankZeroTexture(uint32_t p_nIndex)
{
    const auto* pTexture = static_cast<const STexture2D*>(GetBankResource(MakeResourceId(0, e_Resource_Texture, p_nIndex)));
    return pTexture != nullptr && pTexture->m_nEngineTexture >= 0 ? pTexture->m_nEngineTexture : -1;
}
