// libFuzzer target over the texture loader's decoding: DDS, PNG, TGA and BMP
// bytes through DecodeImage, then the mip chain the loader would build.
// Run: build/<dir>/bin/qelbrin_texture_loader_fuzz [corpus folder] -max_total_time=60

#include <cstddef>
#include <cstdint>

#include "render/engine/texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    SarvelEngine::SImageData Image;
    if (!SarvelEngine::DecodeImage(p_pData, p_nSize, Image))
        return 0;
    if (Image.m_nKind != SarvelEngine::e_ImageKind_Volume)
        SarvelEngine::GenerateMipChain(Image);
    return 0;
}
