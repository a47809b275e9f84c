#pragma once

#include <cstdint>

namespace SarvelEngine
{

constexpr int32_t kDefaultTextureCapacity = 1000;

// Engine filter codes: 0 point (none for mip), 1 point, 2 linear, 3 anisotropic, 4 linear (none for mip).
// Engine address codes: 0 wrap, 1 mirror, 2 clamp, 3 border, 4 mirror once.
constexpr uint32_t e_TextureFlag_Border = 0x1;

// A bitmap with its sampling state.
class CTextureHandle
{
  public:
    int32_t m_nBitmap = 0;
    uint32_t m_nFlags = 0;
    uint32_t m_nMagFilter = 2;
    uint32_t m_nMinFilter = 2;
    uint32_t m_nMipFilter = 0;
    uint32_t m_anAddress[3] = {0, 0, 0};
    float m_fMaxAnisotropy = 1.0f;
    float m_fMipLodBias = -0.5f;
    float m_afBorderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Replaces the table (the old one's use goes to engine.log).
bool InitTextureHandles(int32_t p_nCapacity);
void ShutdownTextureHandles();
// -1 when the table is full.
int32_t CreateTexture(int32_t p_nBitmap);
void ReleaseTexture(int32_t p_nTexture);
// The texture object (created on first access), null for a bad handle.
CTextureHandle* GetTexture(int32_t p_nTexture);
int32_t GetTextureBitmap(int32_t p_nTexture);
int32_t FindTextureForBitmap(int32_t p_nBitmap);
void SetTextureFilter(int32_t p_nTexture, uint32_t p_nMag, uint32_t p_nMin, uint32_t p_nMip);
void SetTextureAddress(int32_t p_nTexture, uint32_t p_nU, uint32_t p_nV, uint32_t p_nW);
void SetTextureMaxAnisotropy(int32_t p_nTexture, float p_fMaxAnisotropy);
void SetTextureBorderColor(int32_t p_nTexture, const float p_afColor[4]);
// -1 binds the default texture; the result of binding the bitmap.
bool BindTexture(int32_t p_nTexture, uint32_t p_nStage);
void SetTextureLevelAllocation(bool p_bOn);
void MarkTextureWatermark();
// Level close: every texture above the watermark, and any level-pool texture
// below it (one that took a freed start-up slot).
void ReleaseTexturesAboveWatermark();
int32_t GetTextureCountInUse();
int32_t GetTextureMaxId();

void SetDefaultTexture(int32_t p_nTexture);
int32_t GetDefaultTexture();

} // namespace SarvelEngine
