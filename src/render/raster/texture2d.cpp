/*
 * Turns 32-bit texels, or an image file held in memory, into a device texture owned by an
 * STexture2D record, and refreshes or releases that texture. Both creators write the size and
 * format into the record first, build the new texture apart from it, and swap it in once it is
 * complete, so a refused creation leaves the earlier device texture in place. Texels reach the
 * device through one upload routine, which also computes the smaller levels. A shared white
 * texture is made on request and stays until it is released here.
 */
#include "render/raster/texture2d.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/device/vantor_device_d3d.h"
#include "render/engine/texture_image.h"
#include "render/engine/texture_loading.h"
#include "render/gpu/gpu_device.h"

namespace
{
STexture2D s_WhiteTexture;

// The texels must number width times height. They are copied into aLevel because each pass
// replaces it with the next smaller level. A failed lock returns false with the larger levels
// already written.
bool UploadLevels(Gpu::CTexture* p_pTexture, const uint32_t* p_pPixels, int32_t p_nWidth, int32_t p_nHeight)
{
    std::vector<uint32_t> aLevel(p_pPixels, p_pPixels + size_t(p_nWidth) * size_t(p_nHeight));
    uint32_t nWidth = uint32_t(p_nWidth), nHeight = uint32_t(p_nHeight);
    for (uint32_t nLevel = 0; nLevel < p_pTexture->GetLevelCount(); ++nLevel)
    {
        // Rows of the level's own size and pitch overwrite it whole.
        const bool bWhole = nWidth == p_pTexture->GetLevelWidth(nLevel) && nHeight == p_pTexture->GetLevelHeight(nLevel) &&
                            Gpu::GetRowPitch(p_pTexture->GetFormat(), nWidth) == nWidth * 4u &&
                            p_pTexture->GetLevelByteSize(nLevel) == size_t(nWidth) * nHeight * 4u;
        // If any of the size checks above fails, the lock is taken without the flag, as the row
        // copies may then leave part of the level untouched.
        Gpu::SLockedRect Locked;
        if (p_pTexture->LockRect(nLevel, &Locked, bWhole ? Gpu::e_Lock_WritesAll : 0u) != Gpu::e_Result_Ok)
            return false;
        // Rows go one at a time because the locked pitch may be larger than the row's own bytes.
        for (uint32_t y = 0; y < nHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(Locked.m_pBits) + size_t(y) * size_t(Locked.m_nPitch),
                        aLevel.data() + size_t(y) * nWidth, nWidth * 4u);
        p_pTexture->UnlockRect(nLevel);
        if ((nWidth == 1 && nHeight == 1) || nLevel + 1 == p_pTexture->GetLevelCount())
            break;
        // 2x2 box filter into the next level.
        const uint32_t nNextW = nWidth > 1 ? nWidth / 2 : 1, nNextH = nHeight > 1 ? nHeight / 2 : 1;
        // Sides halve rounding down and stop at 1, so 8x2 gives 4x1, 2x1 and 1x1.
        std::vector<uint32_t> aNext(size_t(nNextW) * nNextH);
        if (nWidth % 2 == 0 && nHeight % 2 == 0)
        {
            // Even sides: every 2x2 block lies inside the level, each channel
            // summed in its own 16-bit lane of two words.
            for (uint32_t y = 0; y < nNextH; ++y)
            {
                const uint32_t* pTop = aLevel.data() + size_t(2 * y) * nWidth;
                const uint32_t* pBottom = pTop + nWidth;
                uint32_t* pOut = aNext.data() + size_t(y) * nNextW;
                for (uint32_t x = 0; x < nNextW; ++x)
                {
                    const uint32_t a = pTop[2 * x], b = pTop[2 * x + 1], c = pBottom[2 * x], d = pBottom[2 * x + 1];
                    // Four bytes plus the rounding 2 reach at most 1022, so no lane carries into
                    // its neighbour. Bytes 1, 2, 2, 2 give 7 + 2 = 9, and 9 >> 2 = 2. The mask
                    // after the shift removes bits that came down from the upper lane.
                    const uint32_t nEven = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) +
                                           (d & 0x00FF00FFu) + 0x00020002u;
                    const uint32_t nOdd = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) +
                                          ((c >> 8) & 0x00FF00FFu) + ((d >> 8) & 0x00FF00FFu) + 0x00020002u;
                    pOut[x] = ((nEven >> 2) & 0x00FF00FFu) | (((nOdd >> 2) & 0x00FF00FFu) << 8);
                }
            }
        }
        else
        {
            for (uint32_t y = 0; y < nNextH; ++y)
                for (uint32_t x = 0; x < nNextW; ++x)
                {
                    uint32_t anSum[4] = {0, 0, 0, 0};
                    for (uint32_t k = 0; k < 4; ++k)
                    {
                        // Bit 0 of k picks the column and bit 1 the row. The clamp matters for a
                        // side of 1, where the single texel is counted twice; a side of 5 reads
                        // columns 0 to 3 and drops the last.
                        const uint32_t sx = std::min(nWidth - 1, x * 2 + (k & 1)), sy = std::min(nHeight - 1, y * 2 + (k >> 1));
                        const uint32_t c = aLevel[size_t(sy) * nWidth + sx];
                        for (uint32_t b = 0; b < 4; ++b)
                            anSum[b] += (c >> (b * 8)) & 0xFF;
                    }
                    uint32_t c = 0;
                    // Adding 2 rounds to the nearest value, matching the even-sided path.
                    for (uint32_t b = 0; b < 4; ++b)
                        c |= ((anSum[b] + 2) / 4) << (b * 8);
                    aNext[size_t(y) * nNextW + x] = c;
                }
        }
        aLevel.swap(aNext);
        nWidth = nNextW;
        nHeight = nNextH;
    }
    return true;
}
} // namespace

bool CreateTextureFromPixels(const uint32_t* p_pPixels, int32_t p_nWidth, int32_t p_nHeight, int32_t p_nLevels,
                             int32_t p_nFormat, STexture2D* p_pTexture, bool p_bForceOpaque)
{
    if (p_pTexture == nullptr || p_pPixels == nullptr || p_nWidth < 1 || p_nHeight < 1 ||
        p_nWidth > kTexture2DMaxSize || p_nHeight > kTexture2DMaxSize || p_nFormat != 4)
        return false;
    // Set before the device check, so the record knows its size even when there is no device to
    // make the texture on.
    p_pTexture->m_nWidth = p_nWidth;
    p_pTexture->m_nHeight = p_nHeight;
    p_pTexture->m_nFormat = p_nFormat;
    if (g_pVantorDevice == nullptr || g_pVantorDevice->GetDevice() == nullptr)
        return false;
    // A private copy, so that forcing the alpha does not alter the caller's texels.
    std::vector<uint32_t> aPixels(p_pPixels, p_pPixels + size_t(p_nWidth) * size_t(p_nHeight));
    if (p_bForceOpaque)
        for (uint32_t& c : aPixels)
            c |= 0xFF000000u;
    Gpu::CTexture* pTexture = nullptr;
    const uint32_t nLevels = p_nLevels < 0 ? 0u : uint32_t(p_nLevels);
    if (g_pVantorDevice->GetDevice()->CreateTexture(uint32_t(p_nWidth), uint32_t(p_nHeight), nLevels, 0,
                                                    Gpu::e_Format_A8R8G8B8, Gpu::e_Pool_Managed,
                                                    &pTexture) != Gpu::e_Result_Ok)
        return false;
    // The record does not hold the new texture yet, so a failed upload has to release it here.
    if (!UploadLevels(pTexture, aPixels.data(), p_nWidth, p_nHeight))
    {
        pTexture->Release();
        return false;
    }
    if (p_pTexture->m_pDeviceTexture != nullptr)
        p_pTexture->m_pDeviceTexture->Release();
    p_pTexture->m_pDeviceTexture = pTexture;
    return true;
}

// The size comes from the record, so p_pPixels must hold that many texels. The smaller levels are
// computed again as well, not just level 0.
bool UpdateTexturePixels(STexture2D* p_pTexture, const uint32_t* p_pPixels)
{
    if (p_pTexture == nullptr || p_pTexture->m_pDeviceTexture == nullptr || p_pPixels == nullptr)
        return false;
    return UploadLevels(p_pTexture->m_pDeviceTexture, p_pPixels, p_pTexture->m_nWidth, p_pTexture->m_nHeight);
}

bool CreateTextureFromImageFile(const uint8_t* p_pData, size_t p_nSize, STexture2D* p_pTexture)
{
    if (p_pTexture == nullptr)
        return false;
    SarvelEngine::SImageData Image;
    // A DDS stored as the device keeps it goes to the device from the bytes
    // given (its levels are not copied first); any other is decoded.
    thread_local std::vector<SarvelEngine::SImageLevelView> t_aViews;
    std::vector<SarvelEngine::SImageLevelView>& aViews = t_aViews;
    if (!SarvelEngine::DecodeImageViews(p_pData, p_nSize, Image, aViews) || Image.m_nKind != SarvelEngine::e_ImageKind_2D ||
        Image.m_nWidth < 1 || Image.m_nHeight < 1 || Image.m_nWidth > uint32_t(kTexture2DMaxSize) ||
        Image.m_nHeight > uint32_t(kTexture2DMaxSize))
        return false;
    // The record is untouched until the image has decoded and passed the size limits.
    // CreateTextureFromStream relies on this: a format of 6 after a false return means that the
    // image itself was good.
    p_pTexture->m_nWidth = int32_t(Image.m_nWidth);
    p_pTexture->m_nHeight = int32_t(Image.m_nHeight);
    p_pTexture->m_nFormat = 6;
    if (g_pVantorDevice == nullptr || g_pVantorDevice->GetDevice() == nullptr)
        return false;
    Gpu::CTexture* pTexture = aViews.empty() ? SarvelEngine::CreateDeviceTextureFromImage(Image)
                                             : SarvelEngine::CreateDeviceTextureFromViews(Image, aViews);
    // Drops the views but keeps the vector's storage for this thread's next call.
    aViews.clear();
    if (pTexture == nullptr)
        return false;
    if (p_pTexture->m_pDeviceTexture != nullptr)
        p_pTexture->m_pDeviceTexture->Release();
    p_pTexture->m_pDeviceTexture = pTexture;
    return true;
}

// The record goes back to its defaults, group and animation slot included, so a second call finds
// nothing to release.
void DestroyTexture2D(STexture2D* p_pTexture)
{
    if (p_pTexture == nullptr)
        return;
    if (p_pTexture->m_pDeviceTexture != nullptr)
        p_pTexture->m_pDeviceTexture->Release();
    delete[] p_pTexture->m_pPixels;
    *p_pTexture = STexture2D();
}

STexture2D* GetWhiteTexture()
{
    // A failed creation leaves the device texture null, so the next call tries again.
    if (s_WhiteTexture.m_pDeviceTexture == nullptr)
    {
        const uint32_t anWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        if (!CreateTextureFromPixels(anWhite, 2, 2, 1, 4, &s_WhiteTexture, false))
            return nullptr;
    }
    return &s_WhiteTexture;
}

// The record itself is static: pointers handed out earlier stay valid but find it empty until
// GetWhiteTexture fills it again.
void ReleaseBuiltinTextures()
{
    DestroyTexture2D(&s_WhiteTexture);
}
