/*
 * Builds and parses the byte buffers for a level's textures: plain or chequered DDS images, the
 * bundle that pairs images with paths, and the bank that stores them as numbered groups. Nothing
 * here touches a file; callers pass vectors in and get vectors back. The bundle is written in two
 * passes over the entries, first the table and then the data, so the reader locates an entry's
 * data by adding up the sizes before it. On failure the bundle functions return false with a
 * reason in p_rError, and the output vector may then hold a partial result.
 */
#include "texture_bundle.h"

#include <algorithm>
#include <cmath>

#include "support/dds_writer.h"

namespace
{
// Low byte first whatever the host's own order: 0x00000104 becomes 04 01 00 00.
void PutU32(std::vector<uint8_t>& p_rOut, uint32_t p_n)
{
    for (int i = 0; i < 4; ++i)
        p_rOut.push_back(uint8_t(p_n >> (8 * i)));
}

// The caller must make sure that four bytes exist at p_nAt. The widening comes before the shift,
// so a top byte of 0x80 or more cannot run into the sign bit of an int.
uint32_t GetU32(const std::vector<uint8_t>& p_a, size_t p_nAt)
{
    return uint32_t(p_a[p_nAt]) | uint32_t(p_a[p_nAt + 1]) << 8 | uint32_t(p_a[p_nAt + 2]) << 16 |
           uint32_t(p_a[p_nAt + 3]) << 24;
}

uint8_t Channel(float p_f)
{
    // Clamped first, because the narrowing to a byte would wrap a value above 255. Rounds to
    // nearest: 0.5 gives 127.5, which becomes 128.
    return uint8_t(std::lround(std::clamp(p_f, 0.0f, 1.0f) * 255.0f));
}
} // namespace

bool WriteTextureBundle(const std::vector<STextureBundleEntry>& p_aEntries, std::vector<uint8_t>& p_rOut,
                        std::string& p_rError)
{
    p_rOut.clear();
    PutU32(p_rOut, 0); // not used
    PutU32(p_rOut, uint32_t(p_aEntries.size()));
    for (const STextureBundleEntry& e : p_aEntries)
    {
        if (e.m_sPath.size() >= kTextureBundlePathBytes)
        {
            p_rError = "texture path \"" + e.m_sPath.substr(0, 40) + "...\" is " + std::to_string(e.m_sPath.size()) +
                       " bytes long; a bundle path holds at most " + std::to_string(kTextureBundlePathBytes - 1);
            return false;
        }
        if (e.m_sPath.empty() || e.m_sPath.find('\0') != std::string::npos)
        {
            p_rError = "a texture path must be a text without zero bytes";
            return false;
        }
        if (e.m_abData.size() > 0xFFFFFFFFu)
        {
            p_rError = "texture " + e.m_sPath + " is larger than a bundle entry can say";
            return false;
        }
        const size_t nAt = p_rOut.size();
        // The resize fills the whole field with zeros, so copying the path over its start leaves
        // the terminating zero in place; the length check above guarantees room for at least one.
        p_rOut.resize(nAt + kTextureBundlePathBytes, 0);
        std::copy(e.m_sPath.begin(), e.m_sPath.end(), p_rOut.begin() + std::ptrdiff_t(nAt));
        PutU32(p_rOut, uint32_t(e.m_abData.size()));
    }
    for (const STextureBundleEntry& e : p_aEntries)
        p_rOut.insert(p_rOut.end(), e.m_abData.begin(), e.m_abData.end());
    return true;
}

bool ReadTextureBundle(const std::vector<uint8_t>& p_aBytes, std::vector<STextureBundleEntry>& p_rOut,
                       std::string& p_rError)
{
    p_rOut.clear();
    if (p_aBytes.size() < 8)
    {
        p_rError = "shorter than the bundle's header";
        return false;
    }
    // Held in 64 bits so the size test below cannot wrap: even 0xFFFFFFFF entries of 1028 bytes
    // come to about 4.4e12, which is then simply larger than the buffer.
    const uint64_t nCount = GetU32(p_aBytes, 4);
    if (8 + nCount * kTextureBundleEntryBytes > p_aBytes.size())
    {
        p_rError = std::to_string(nCount) + " entries do not fit in " + std::to_string(p_aBytes.size()) + " bytes";
        return false;
    }
    // Running offset of the next entry's data. With 2 entries it starts at 8 + 2 * 1028 = 2064;
    // sizes of 100 and 50 put the second entry's data at 2164, and the buffer must then end at
    // exactly 2214.
    uint64_t nData = 8 + nCount * kTextureBundleEntryBytes;
    for (uint64_t i = 0; i < nCount; ++i)
    {
        const size_t nAt = size_t(8 + i * kTextureBundleEntryBytes);
        const auto itPath = p_aBytes.begin() + std::ptrdiff_t(nAt);
        const auto itEnd = std::find(itPath, itPath + kTextureBundlePathBytes, uint8_t(0));
        if (itEnd == itPath + kTextureBundlePathBytes)
        {
            p_rError = "entry " + std::to_string(i) + ": its path does not end within its 1024 bytes";
            return false;
        }
        const uint32_t nSize = GetU32(p_aBytes, nAt + kTextureBundlePathBytes);
        if (nData + nSize > p_aBytes.size())
        {
            p_rError = "entry " + std::to_string(i) + ": its " + std::to_string(nSize) + " bytes run past the file";
            return false;
        }
        STextureBundleEntry e;
        e.m_sPath.assign(itPath, itEnd);
        e.m_abData.assign(p_aBytes.begin() + std::ptrdiff_t(nData), p_aBytes.begin() + std::ptrdiff_t(nData + nSize));
        nData += nSize;
        p_rOut.push_back(std::move(e));
    }
    if (nData != p_aBytes.size())
    {
        p_rError = std::to_string(p_aBytes.size() - nData) + " bytes after the last entry's data";
        return false;
    }
    return true;
}

std::vector<uint8_t> MakeLevelTexture(uint32_t p_nWidth, uint32_t p_nHeight, const float p_afColour[3],
                                      const float p_afColour2[3], uint32_t p_nChecker)
{
    DdsTest::SDdsDesc oDesc;
    oDesc.m_eKind = DdsTest::e_Dds_A8R8G8B8;
    oDesc.m_nWidth = p_nWidth;
    oDesc.m_nHeight = p_nHeight;
    std::vector<uint8_t> abTexels;
    abTexels.reserve(size_t(p_nWidth) * p_nHeight * 4);
    for (uint32_t y = 0; y < p_nHeight; ++y)
        for (uint32_t x = 0; x < p_nWidth; ++x)
        {
            // The parity of the square's column plus row picks the colour. With squares of 4,
            // texel (5, 2) is in square (1, 0), sum 1, second colour; (5, 6) is in (1, 1), sum 2,
            // first colour. Zero is tested first, which also keeps it out of the divisions.
            const bool bSecond = p_nChecker != 0 && ((x / p_nChecker) + (y / p_nChecker)) % 2 == 1;
            const float* c = bSecond ? p_afColour2 : p_afColour;
            // Stored blue, green, red, alpha.
            abTexels.push_back(Channel(c[2]));
            abTexels.push_back(Channel(c[1]));
            abTexels.push_back(Channel(c[0]));
            abTexels.push_back(255);
        }
    return DdsTest::MakeDds(oDesc, abTexels);
}

std::vector<uint8_t> WriteTextureBankFile(const std::vector<std::vector<uint8_t>>& p_aImages)
{
    std::vector<uint8_t> a(8, 0);
    PutU32(a, uint32_t(p_aImages.size())); // groups
    PutU32(a, uint32_t(p_aImages.size())); // textures
    for (const std::vector<uint8_t>& abImage : p_aImages)
    {
        a.insert(a.end(), 8, 0);
        PutU32(a, 0);
        PutU32(a, 1); // one sequence
        PutU32(a, 1); // of one frame
        // The group record: type, flags, a word, key colour, replacement
        // colour, two words, animation slot (-1 none), mode, duration, a
        // word and 16 bytes.
        for (uint32_t n : {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0xFFFFFFFFu, 0u, 0u, 0u})
            PutU32(a, n);
        a.insert(a.end(), 16, 0);
        // The frame: 8 bytes, the image's width and height, format 6, then its size and bytes.
        const uint32_t nHeight = abImage.size() >= 20 ? GetU32(abImage, 12) : 0;
        // A DDS file starts with a 4-byte magic, the header size and the flags, so the height is
        // at byte 12 and the width at byte 16. An image shorter than 20 bytes gets 0 for both.
        const uint32_t nWidth = abImage.size() >= 20 ? GetU32(abImage, 16) : 0;
        a.insert(a.end(), 8, 0);
        PutU32(a, nWidth);
        PutU32(a, nHeight);
        PutU32(a, 6);
        PutU32(a, uint32_t(abImage.size()));
        a.insert(a.end(), abImage.begin(), abImage.end());
    }
    return a;
}
