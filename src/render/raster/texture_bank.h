#pragma once

// The level's texture bank (the level path + ".mat"): textures in groups
// sharing a group record, each group holding sequences of frames (animated
// textures), followed by the built-in white texture and reflection ramp.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/raster/texture2d.h"

constexpr int32_t kAnimationSlotCount = 20;  // indices -1..18
constexpr int32_t kTextureBankMaxCount = 65536;
constexpr int32_t kTextureBankMaxGroups = 65536;
constexpr int32_t kTextureBankMaxSequences = 1024;
constexpr int32_t kTextureBankBuiltins = 3;  // white, normalisation cube map, reflection ramp
constexpr int32_t kNormalisationCubeEdge = 256;

struct SAnimationSlot
{
    int32_t m_nMode = 0;
    float m_fStart = 0.0f;
    float m_fDuration = 0.0f;
};

// Slots -1..18; null outside.
SAnimationSlot* GetAnimationSlot(int32_t p_nIndex);
void ResetAnimationSlots();
// The frame of a sequence to show at the given time (seconds of the game clock).
STexture2D* GetAnimationFrameAt(STexture2D* p_pFirst, const SAnimationSlot* p_pSlot, double p_dNow);
// The same at the game clock's time.
STexture2D* GetAnimationFrame(STexture2D* p_pFirst, const SAnimationSlot* p_pSlot);

class CVantorTextureManager
{
  public:
    // Reads path + ".mat"; a missing file leaves the bank empty (slots prepared).
    explicit CVantorTextureManager(const char* p_szPath);
    // From memory (tests and tools).
    CVantorTextureManager(const uint8_t* p_pData, size_t p_nSize);
    virtual ~CVantorTextureManager();
    CVantorTextureManager(const CVantorTextureManager&) = delete;
    CVantorTextureManager& operator=(const CVantorTextureManager&) = delete;

    int32_t GetGroupCount() const { return m_nGroupCount; }
    STexture2D* GetGroupStart(int32_t p_nGroup) const;
    STextureGroup* GetGroup(int32_t p_nGroup) const;
    int32_t GetTextureCount() const { return m_nTextureCount; }
    STexture2D* GetTexture(int32_t p_nIndex) const;
    // False when the file was refused (the bank keeps what was read before the fault).
    bool IsValid() const { return m_bValid; }
    const char* GetMessage() const { return m_szMessage; }

  private:
    void Read(const uint8_t* p_pData, size_t p_nSize);
    void AddBuiltins();

    int32_t m_nGroupCount = 0;
    STexture2D** m_ppGroupStarts = nullptr;
    STextureGroup* m_pGroups = nullptr;
    int32_t m_nTextureCount = 0;   // textures read + the built-ins
    STexture2D* m_pTextures = nullptr;
    bool m_bValid = true;
    char m_szMessage[160] = "";
};

extern CVantorTextureManager* g_pVantorTextureManager;
extern STexture2D* g_pBankWhiteTexture;
extern STexture2D* g_pReflectionRamp;
extern STexture2D* g_pNormalisationCubeMap;
// The built-in cube map of unit directions (faces of 256 x 256, ARGB): the
// texel of a face, row and column, and the record made from them.
uint32_t NormalisationCubeTexel(int32_t p_nFace, int32_t p_nRow, int32_t p_nColumn);
// The cube's six faces (A8R8G8B8 texels, rows top first), made once per run.
const std::vector<std::vector<uint8_t>>& NormalisationCubeFaces();
// Every bank's record of a built-in (this cube, the white square, the
// reflection ramp) holds a reference on one device texture kept for the run
// and made again when the device changes: a level's bank uploads none.
bool CreateNormalisationCubeMap(STexture2D* p_pTexture);
// Drops the kept built-in textures' own references (the banks keep theirs).
void ReleaseKeptBankBuiltins();

// Reads one texture's pixels (formats 4, 5, 9, 13) from the bytes and creates
// its device texture; the mip levels a mip-mapped group stores are skipped.
// Returns the bytes used, 0 when the data is short or the format unknown.
size_t CreateTextureFromStream(const uint8_t* p_pData, size_t p_nSize, int32_t p_nWidth, int32_t p_nHeight,
                               int32_t p_nLevelMode, int32_t p_nFormat, STexture2D* p_pTexture, bool p_bForceOpaque);
