/*
 * Keeps one shared copy of the world values behind a mutex, and finds and binds textures of bank
 * 0. A writer replaces the whole structure and a reader gets a copy by value, so a reader sees one
 * published state and not a mix of two. The texture functions ask the bank again on each call and
 * keep no pointer between calls.
 */
#include "EngineExtensions/Environment/material_environment.h"

#include <mutex>

#include "render/engine/render_state_cache.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_types.h"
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
    // Index 0 is a valid engine texture, hence the test against 0 and not for truth.
    return pTexture != nullptr && pTexture->m_nEngineTexture >= 0 ? pTexture->m_nEngineTexture : -1;
}

bool BindBankZeroTexture(uint32_t p_nIndex, uint32_t p_nStage, bool p_bRepeat)
{
    const auto* pTexture = static_cast<const STexture2D*>(GetBankResource(MakeResourceId(0, e_Resource_Texture, p_nIndex)));
    bool bBound;
    if (pTexture != nullptr && pTexture->m_nEngineTexture >= 0)
        bBound = SarvelEngine::BindTexture(pTexture->m_nEngineTexture, p_nStage);
    else if (pTexture != nullptr && pTexture->m_pDeviceTexture != nullptr)
        bBound = SarvelEngine::SetSamplerBitmap(pTexture->m_pDeviceTexture, p_nStage);
    else
    {
        SarvelEngine::BindTexture(-1, p_nStage);
        return false;
    }
    constexpr uint32_t kWrap = 0, kClamp = 2;
    const uint32_t nAddress = p_bRepeat ? kWrap : kClamp;
    // Reached only when one of the two textures was found; the fallback above returns without
    // changing the stage's filter or address mode.
    SarvelEngine::SetSamplerFilter(p_nStage, Gpu::e_Filter_Linear, Gpu::e_Filter_Linear, Gpu::e_Filter_None);
    SarvelEngine::SetSamplerAddress(p_nStage, nAddress, nAddress, nAddress);
    return bBound;
}
