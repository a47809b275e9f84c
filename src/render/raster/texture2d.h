#pragma once

// The 2D texture record shared by the rasterizer's commands, the resource
// banks' textures and the fonts' glyph pages, and its creation from pixels.

#include <cstddef>
#include <cstdint>

namespace Gpu
{
class CTexture;
}

// Group record of a texture-bank group (only the fields the drawing reads).
struct STextureGroup
{
    int32_t m_nSequenceCount = 0;
    int32_t m_nTypeFlags = 0;      // type in the low 4 bits (3 alpha-keyed); 0x100 animated
    uint32_t m_nKeyColor = 0;
    uint32_t m_nReplacementColor = 0;
    int32_t m_nTextureFlags = 0;   // 0x10 mip-mapped, 0x100 uses an animation slot
    int32_t m_nAnimationSlot = -1;
    int32_t m_nAnimationMode = 0;
    float m_fAnimationDuration = 0.0f;
};

struct STexture2D
{
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_anScratch[2] = {0, 0};    // [1] of a sequence's first texture: its frame count
    STextureGroup* m_pGroup = nullptr;
    int32_t m_nFormat = 0;
    Gpu::CTexture* m_pDeviceTexture = nullptr;
    int32_t m_nEngineTexture = -1;
    uint32_t* m_pPixels = nullptr;      // texels waiting to be copied into the device texture
    int32_t m_nPendingUploads = 0;
    int32_t m_nAnimationSlot = -1;
    int32_t m_nReserved = -1;
};

constexpr int32_t kTexture2DMaxSize = 4096;

// Format 4: 32-bit ARGB texels. Creates the device texture (A8R8G8B8, the
// given level count, levels below 0 filled by a box filter); with the
// force-opaque flag every alpha becomes 255. False (texture left empty) for a
// size outside 1..4096 or when the device refuses.
bool CreateTextureFromPixels(const uint32_t* p_pPixels, int32_t p_nWidth, int32_t p_nHeight, int32_t p_nLevels,
                             int32_t p_nFormat, STexture2D* p_pTexture, bool p_bForceOpaque);
// Format 6: an image file held in memory (DDS, or PNG/TGA/BMP) decoded into
// the record's device texture with the levels it stores. The record takes
// the image's size. False when the data does not decode or is larger than
// 4096 a side (record left empty), or when there is no device (the size is
// kept, nothing drawn).
bool CreateTextureFromImageFile(const uint8_t* p_pData, size_t p_nSize, STexture2D* p_pTexture);
// Re-uploads level 0 from the given texels (same size as the texture).
bool UpdateTexturePixels(STexture2D* p_pTexture, const uint32_t* p_pPixels);
// Releases the device texture and the pixel buffer; the record becomes empty.
void DestroyTexture2D(STexture2D* p_pTexture);

// The white 2x2 texture of line commands and untextured quads (made on first
// use on the device in place; null without a device).
STexture2D* GetWhiteTexture();
void ReleaseBuiltinTextures();
