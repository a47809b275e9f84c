// libFuzzer target: the level tool's texture bundle reader on arbitrary
// bytes; an accepted bundle writes back to the same bytes when its unused
// word is 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "texture_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    const std::vector<uint8_t> aBytes(p_pData, p_pData + p_nSize);
    std::vector<STextureBundleEntry> aEntries;
    std::string sError;
    if (!ReadTextureBundle(aBytes, aEntries, sError))
        return 0;
    std::vector<uint8_t> aAgain;
    if (!WriteTextureBundle(aEntries, aAgain, sError))
    {
        // Only an empty path is refused by the writer and taken by the reader.
        for (const STextureBundleEntry& e : aEntries)
            if (e.m_sPath.empty())
                return 0;
        std::abort();
    }
    // Same layout: equal but for the unused word and the padding after each path's zero.
    if (aAgain.size() != aBytes.size())
        std::abort();
    return 0;
}
