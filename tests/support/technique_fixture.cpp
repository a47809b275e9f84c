/*
 * Sets up the engine for technique tests and gives them bitmaps and textures to draw with and read
 * back. The constructor builds the resource scope first and then registers the game's semantics
 * and material types on top. Tests make targets or textures, draw, and pass the pixels from Read
 * to WritePng or to their own checks. Failures come back as -1, false or an empty vector, not as
 * exceptions from these helpers.
 */
#include "support/technique_fixture.h"

#include <cstring>
#include <filesystem>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "render/engine/bitmap.h"
#include "render/engine/material_library.h"
#include "render/engine/render_state_cache.h"
#include "render/engine/shader_registration.h"
#include "render/engine/texture.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "support/png_image.h"

using namespace SarvelEngine;

namespace TechniqueTest
{

CTechniqueScope::CTechniqueScope(const char* p_szShaders, Gpu::EBackend p_eBackend, int p_nWidth, int p_nHeight)
    : m_Scope(p_eBackend, p_nWidth, p_nHeight, p_szShaders)
{
    // The game's list comes after the resource tests' own, so its names win.
    RegisterGameSemantics();
    // Clearing has to come before the registration below, or it would take the game's types away
    // again.
    ClearMaterialLibraries();
    RegisterMaterialLibrary(g_GameMaterialTypes);
}

CTechniqueScope::~CTechniqueScope()
{
    // The destructor's body runs before m_Scope is destroyed, so the shaders are released while
    // the scope still exists.
    ReleaseRegisteredShaders();
    SetVertexComponentType(7, -1);
}

Gpu::CCallLog* CTechniqueScope::Log() const
{
    return Device() != nullptr ? Device()->GetCallLog() : nullptr;
}

// With the error_code overload a failed removal doesn't throw; a file that isn't there gives
// false.
bool CTechniqueScope::RemoveShader(const char* p_szFile) const
{
    std::error_code Error;
    return std::filesystem::remove(m_Scope.Data(std::string("Shaders/") + p_szFile), Error);
}

int32_t CTechniqueScope::MakeTarget(int32_t p_nWidth, int32_t p_nHeight) const
{
    SBitmapDesc Desc;
    Desc.m_nHandle = CreateBitmap(nullptr);
    Desc.m_nFlags = e_BitmapFlag_Create | e_BitmapFlag_RenderTarget;
    Desc.m_nFormat = e_BitmapFormat_A8R8G8B8;
    Desc.m_nWidth = uint32_t(p_nWidth);
    Desc.m_nHeight = uint32_t(p_nHeight);
    Desc.m_nLevels = 1;
    // The handle is tested first, so no resource is asked for on a negative one.
    if (Desc.m_nHandle < 0 || !CreateBitmapResource(&Desc))
        return -1;
    return Desc.m_nHandle;
}

// Needs exactly width times height pixels, in a bitmap of 4 bytes per pixel; any other count is
// refused before the lock.
bool CTechniqueScope::Fill(int32_t p_nBitmap, const std::vector<uint32_t>& p_aPixels) const
{
    CBitmap* pBitmap = GetBitmap(p_nBitmap);
    if (pBitmap == nullptr || p_aPixels.size() != size_t(pBitmap->m_nWidth) * pBitmap->m_nHeight)
        return false;
    void* pBits = LockBitmap(p_nBitmap, 0, 0);
    if (pBits == nullptr)
        return false;
    // Rows may be padded, so they are copied one by one. With a width of 3 and a pitch of 16, 12
    // bytes are copied per row and row 2 starts at byte 32. A pitch of 0 is taken as tightly
    // packed.
    const uint32_t nPitch = pBitmap->m_nRowPitch != 0 ? pBitmap->m_nRowPitch : pBitmap->m_nWidth * 4;
    for (uint32_t y = 0; y < pBitmap->m_nHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(pBits) + size_t(y) * nPitch, &p_aPixels[size_t(y) * pBitmap->m_nWidth],
                    pBitmap->m_nWidth * 4);
    return UnlockBitmap(p_nBitmap, 0);
}

int32_t CTechniqueScope::MakeTexture(int32_t p_nWidth, int32_t p_nHeight, const std::vector<uint32_t>& p_aPixels) const
{
    SBitmapDesc Desc;
    Desc.m_nHandle = CreateBitmap(nullptr);
    Desc.m_nFlags = e_BitmapFlag_Create;
    Desc.m_nFormat = e_BitmapFormat_A8R8G8B8;
    Desc.m_nWidth = uint32_t(p_nWidth);
    Desc.m_nHeight = uint32_t(p_nHeight);
    Desc.m_nLevels = 1;
    if (Desc.m_nHandle < 0 || !CreateBitmapResource(&Desc) || !Fill(Desc.m_nHandle, p_aPixels))
        return -1;
    const int32_t nTexture = CreateTexture(Desc.m_nHandle);
    // A negative handle skips the sampler settings and goes back to the caller as it is.
    if (nTexture >= 0)
    {
        SetTextureFilter(nTexture, 1, 1, 0);
        SetTextureAddress(nTexture, 2, 2, 2);
    }
    return nTexture;
}

// Needs a device. As -1 selects the back buffer and is also what a failed MakeTarget returns,
// check a handle before passing it here.
std::vector<uint32_t> CTechniqueScope::Read(int32_t p_nBitmap) const
{
    std::vector<uint32_t> aPixels;
    Gpu::CSurface* pSurface = nullptr;
    if (p_nBitmap == -1)
        Device()->GetBackBuffer(&pSurface);
    else if (CBitmap* pBitmap = GetBitmap(p_nBitmap); pBitmap != nullptr && pBitmap->m_pResource != nullptr)
        pBitmap->m_pResource->GetSurfaceLevel(0, &pSurface);
    // Covers an unknown bitmap, one without a resource and a surface that wasn't handed out: the
    // result is then empty.
    if (pSurface == nullptr)
        return aPixels;
    Device()->ReadSurface(pSurface, aPixels);
    pSurface->Release();
    return aPixels;
}

std::string CTechniqueScope::WritePng(const std::string& p_sName, int32_t p_nWidth, int32_t p_nHeight,
                                      const std::vector<uint32_t>& p_aPixels) const
{
    const std::string sPath = TestSupport::GetImageOutputDir() + "/" + p_sName;
    TestSupport::WritePngARGB(sPath, uint32_t(p_nWidth), uint32_t(p_nHeight), p_aPixels);
    return sPath;
}

// The context keeps a pointer to p_Item, so the item must outlive it.
STechniqueContext MakeContext(STechniqueItem& p_Item, int32_t p_nPass)
{
    STechniqueContext Context;
    Context.m_pInstance = &p_Item;
    Context.m_nPass = p_nPass;
    Context.m_nPart = 0;
    return Context;
}

} // namespace TechniqueTest
