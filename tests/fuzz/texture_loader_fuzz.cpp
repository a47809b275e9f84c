// libFuzzer target over the texture loader's decoding: DDS, PNG, TGA and BMP
// bytes through DecodeImage, then the mip chain the loader would build. The
// loader's own decode (levels left in the bytes where they need no change)
// must agree with DecodeImage on every input.
// Run: build/<dir>/bin/qelbrin_texture_loader_fuzz [corpus folder] -max_total_time=60

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/engine/texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    SarvelEngine::SImageData Image;
    const bool bDecoded = SarvelEngine::DecodeImage(p_pData, p_nSize, Image);
    SarvelEngine::SImageData Viewed;
    std::vector<SarvelEngine::SImageLevelView> aViews;
    if (SarvelEngine::DecodeImageViews(p_pData, p_nSize, Viewed, aViews) != bDecoded)
        std::abort();
    if (!bDecoded)
        return 0;
    if (Viewed.m_nLevels != Image.m_nLevels || Viewed.m_nFaces != Image.m_nFaces || Viewed.m_nFormat != Image.m_nFormat)
        std::abort();
    for (size_t i = 0; i < Image.m_aLevels.size(); ++i)
    {
        const std::vector<uint8_t>& Want = Image.m_aLevels[i];
        if (aViews.empty() ? Viewed.m_aLevels[i] != Want
                           : (i >= aViews.size() || aViews[i].m_nSize != Want.size() ||
                              (!Want.empty() && std::memcmp(aViews[i].m_pData, Want.data(), Want.size()) != 0)))
            std::abort();
    }
    if (Image.m_nKind != SarvelEngine::e_ImageKind_Volume)
        SarvelEngine::GenerateMipChain(Image);
    return 0;
}
