#pragma once

// The loading screen's 2D layer: a fixed array of textured quads drawn in
// order by the loading-screen present and emptied once per loading-thread
// pass. It works outside the engine's draw list, so it draws while the game
// world is replaced.

#include <cstdint>

struct STexture2D;
struct STextQuad;
namespace SarvelEngine
{
struct SVertexShaderRecord;
struct SPixelShaderRecord;
}

constexpr int32_t k2DSpriteCapacity = 512;

// One corner of a quad record: position, texture coordinate, ARGB colour.
struct S2DQuadVertex
{
    float m_fX, m_fY, m_fZ;
    float m_fU, m_fV;
    uint32_t m_nColor;
};
// Corners in the order top-left, top-right, bottom-right, bottom-left.
struct S2DQuadRecord
{
    S2DQuadVertex m_aVertices[4];
};
// A region of a texture resource (resource id -1 = none).
struct S2DSpriteRegion
{
    int32_t m_nResourceId = -1;
    float m_fU0 = 0.0f, m_fV0 = 0.0f, m_fU1 = 1.0f, m_fV1 = 1.0f;
};

// A queued quad: corners as fractions of the screen.
struct S2DSpriteCommand
{
    S2DQuadRecord m_Quad;
    STexture2D* m_pTexture;
    float m_fBlendMode;      // 1.0 alpha blending, 2.0 the second blend mode
    int32_t m_nShader;       // 1 the 2D shader, 0 the font-alpha shader
};

class C2DSpriteList
{
  public:
    C2DSpriteList();
    ~C2DSpriteList();
    C2DSpriteList(const C2DSpriteList&) = delete;
    C2DSpriteList& operator=(const C2DSpriteList&) = delete;

    // A sprite centred at (x, y) of the 960 x 720 space; null when the list is full.
    S2DSpriteCommand* AddSprite(float p_fX, float p_fY, const S2DSpriteRegion& p_Region, float p_fScaleX,
                                float p_fScaleY, uint32_t p_nColor, float p_fAngle, bool p_bBlend, int32_t p_nAlignMode);
    // Positions as fractions of the screen (0..1).
    S2DSpriteCommand* AddQuad(const S2DQuadRecord& p_Quad, STexture2D* p_pTexture, bool p_bBlend, int32_t p_nAlignMode);
    // Positions in the 960 x 720 space; shader choice 0 = font alpha, 1 = 2D.
    S2DSpriteCommand* AddQuad960(const S2DQuadRecord& p_Quad, STexture2D* p_pTexture, bool p_bBlend,
                                 int32_t p_nAlignMode, int32_t p_nShaderChoice);
    // A text quad already in back-buffer pixels (the loading screen's text space).
    S2DSpriteCommand* AddTextQuad(const STextQuad& p_Quad);

    void Clear() { m_nCount = 0; }
    // Draws commands 0..count-1 in order on the device, full screen: through
    // the 2D techniques (sprites with the 2D technique, glyphs with the font
    // technique); when their shader files are missing, through the list's own
    // shaders, else through the fixed-function stages. The list's shaders are
    // loaded on the drawing thread the first time the techniques leave quads
    // undrawn, unless LoadShaders already made them.
    void Draw() const;
    // Loads the two shaders from the engine's shader folders; false when
    // either is missing or does not compile (reported), and the list keeps
    // drawing through the fixed-function stages.
    bool LoadShaders();
    bool HasShaders() const { return m_pVertex2D != nullptr && m_pPixel2D != nullptr && m_pPixelFont != nullptr; }
    void ReleaseShaders();
    int32_t GetCount() const { return m_nCount; }
    int32_t GetDroppedCount() const { return m_nDropped; }
    const S2DSpriteCommand& GetCommand(int32_t p_nIndex) const { return m_pCommands[p_nIndex]; }

  private:
    S2DSpriteCommand* Take();
    // The number of commands drawn through the 2D techniques (from the first on).
    int32_t DrawWithTechniques() const;
    void DrawWithShaders(int32_t p_nFirst) const;
    // LoadShaders, tried once until LoadShaders or ReleaseShaders is called.
    bool LoadShadersOnce() const;
    void ReleaseShaderRecords() const;

    S2DSpriteCommand* m_pCommands;
    int32_t m_nCapacity = k2DSpriteCapacity;
    int32_t m_nCount = 0;
    int32_t m_nDropped = 0;
    // Made by the first draw that needs them (hence mutable).
    mutable SarvelEngine::SVertexShaderRecord* m_pVertex2D = nullptr;
    mutable SarvelEngine::SPixelShaderRecord* m_pPixel2D = nullptr;
    mutable SarvelEngine::SPixelShaderRecord* m_pPixelFont = nullptr;
    mutable bool m_bShadersTried = false;
};

extern C2DSpriteList* g_p2DSpriteList;

// Width and height in texels of a region of its texture (0 when not loaded).
float GetSpriteRegionWidth(const S2DSpriteRegion& p_Region);
float GetSpriteRegionHeight(const S2DSpriteRegion& p_Region);
// Text quads of the loading screen's text space go into the list.
void SubmitTextQuadToSpriteList(const STextQuad& p_Quad, void* p_pList);
