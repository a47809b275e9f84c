#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Gpu
{
class CTexture;
}

namespace SarvelEngine
{

class CBitmap;
struct SBitmapDesc;
struct SImageData;
struct SImageLevelView;

constexpr int32_t kTextureFolderCount = 4;
constexpr size_t kTexturePathCapacity = 1024;

// Loads an image file found through the texture folders into the bitmap.
// Returns the bitmap handle, -1 when the file is missing or can't be decoded.
int32_t LoadTextureFile(int32_t p_nBitmap, const char* p_szFileName);
int32_t LoadTextureFromMemory(int32_t p_nBitmap, const void* p_pData, size_t p_nSize, const char* p_szName);
// The bitmap of that name, else a new one loaded from the file (-1 on failure).
int32_t FindOrLoadTexture(const char* p_szFileName, const char* p_szBitmapName);
// A texture handle on a new unnamed 2D bitmap holding the texture (which it takes).
int32_t WrapDeviceTexture(Gpu::CTexture* p_pTexture);
// Makes the empty device texture a description asks for; true on success.
bool CreateBitmapDeviceTexture(CBitmap* p_pHolder, SBitmapDesc* p_pDesc);
void SetTexturePath(int32_t p_nFolder, const char* p_szFolder);
const char* GetTexturePath(int32_t p_nFolder);
// Path of the latest file LoadTextureFile found.
const char* GetLastLoadedTexturePath();
// Device texture of a decoded image (missing levels of a full chain are
// generated when asked and the format allows it). Null when refused.
Gpu::CTexture* CreateDeviceTextureFromImage(const SImageData& p_Image);
// The same with the texels kept elsewhere ([face * levels + level]); the
// image's own levels are not read.
Gpu::CTexture* CreateDeviceTextureFromLevels(const SImageData& p_Image, const std::vector<std::vector<uint8_t>>& p_aLevels);
// The same from level views (DecodeImageViews's, into the bytes decoded).
Gpu::CTexture* CreateDeviceTextureFromViews(const SImageData& p_Image, const std::vector<SImageLevelView>& p_aViews);

} // namespace SarvelEngine
