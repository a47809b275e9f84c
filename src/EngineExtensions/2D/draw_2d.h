#pragma once

// Screen-space quads drawn through the 2D techniques: the sprite list's
// sprites and glyphs, the overlay quads and video frames. Each quad gets a render item with
// its transparency type; the technique binds the shaders, blending and the
// depth and alpha tests, the quad's device texture goes to the technique's
// diffuse sampler (linear, wrapping), and the quad is drawn as a fan.

#include <cstdint>

namespace Gpu
{
class CTexture;
}

struct S2DTechniqueVertex
{
    float m_fX, m_fY, m_fZ;  // clip space
    float m_fU, m_fV;
    uint32_t m_nColor;       // ARGB
};

enum E2DQuadTechnique : int32_t
{
    e_2DQuad_Sprite = 0,  // Sprite2DTechnique
    e_2DQuad_Font = 1,    // FontAlphaTechnique
    e_2DQuad_Video = 2    // VideoAlphaTechnique
};

struct S2DTechniqueQuad
{
    S2DTechniqueVertex m_aVertices[4];  // fan order
    Gpu::CTexture* m_pTexture = nullptr; // null: the given white texture
    float m_fTransparencyType = 1.0f;
    E2DQuadTechnique m_eTechnique = e_2DQuad_Sprite;
};

// Draws the quads in order. False (nothing drawn from that quad on) when a
// technique declined, for example when its shader files are missing: the
// caller then draws the rest its own way. The device is left without shaders,
// blending or alpha test.
bool Draw2DQuads(const S2DTechniqueQuad* p_pQuads, int32_t p_nCount, Gpu::CTexture* p_pWhite, int32_t* p_pnDrawn);

// Releases the quads' vertex buffers (the device is going away).
void Release2DQuadBuffers();
