#pragma once

// The shared scope of the render-pass tests: the engine resource scope (a
// recording device for logic tests, GL on Mesa's software renderer for image
// tests) with the game's semantics and material types registered, helpers to
// make, fill and read back targets, and the release of every technique's
// shader slots at the end (the slots outlive one device).

#include <cstdint>
#include <string>
#include <vector>

#include "EngineExtensions/Framework/technique.h"
#include "render/gpu/call_log.h"
#include "support/render_resources_fixture.h"

namespace TechniqueTest
{

class CTechniqueScope
{
  public:
    // The shader files of the folder (the built data's "Shaders") are copied
    // into the scope's data root.
    explicit CTechniqueScope(const char* p_szShaders, Gpu::EBackend p_eBackend = Gpu::e_Backend_Recording,
                             int p_nWidth = 64, int p_nHeight = 64);
    ~CTechniqueScope();

    bool IsReady() const { return m_Scope.IsReady(); }
    ResourceTest::CResourceScope& Resources() { return m_Scope; }
    Gpu::CDevice* Device() const { return m_Scope.Device(); }
    Gpu::CCallLog* Log() const;
    // Removes a shader file from the scope's shader folder.
    bool RemoveShader(const char* p_szFile) const;

    // A 32-bit colour target (a bitmap handle, -1 on failure).
    int32_t MakeTarget(int32_t p_nWidth, int32_t p_nHeight) const;
    // A texture handle over a bitmap filled with the pixels (A8R8G8B8, top row first).
    int32_t MakeTexture(int32_t p_nWidth, int32_t p_nHeight, const std::vector<uint32_t>& p_aPixels) const;
    bool Fill(int32_t p_nBitmap, const std::vector<uint32_t>& p_aPixels) const;
    // The bitmap's pixels (or the back buffer's for -1), top row first.
    std::vector<uint32_t> Read(int32_t p_nBitmap) const;
    // Writes the pixels as a PNG in the test image folder; returns its path.
    std::string WritePng(const std::string& p_sName, int32_t p_nWidth, int32_t p_nHeight,
                         const std::vector<uint32_t>& p_aPixels) const;

  private:
    ResourceTest::CResourceScope m_Scope;
};

// Channels of an A8R8G8B8 word.
inline int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
inline int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int Blue(uint32_t c) { return int(c & 0xFF); }
inline int Alpha(uint32_t c) { return int(c >> 24); }

// A context over an item.
STechniqueContext MakeContext(STechniqueItem& p_Item, int32_t p_nPass = 0);

} // namespace TechniqueTest
