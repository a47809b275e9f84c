#pragma once

// Where menu widgets draw: a small interface bound by default to the 2D
// sprite layer (sprite2d's DrawSpriteCentred); tests and tools bind their own
// and unbind to return to the default. Positions are in menu-screen units
// (960 x 720); colours are ARGB.

#include <cstdint>
#include <vector>

// A quad from its top-left corner with its own texture coordinates and a
// colour running from the left edge to the right edge.
struct SMenuQuad
{
    float m_fX, m_fY, m_fWidth, m_fHeight;
    uint32_t m_nTexture; // resource id
    float m_fULeft, m_fVTop, m_fURight, m_fVBottom;
    uint32_t m_nColorLeft, m_nColorRight;
    int m_nMode;
    int m_nList;
};

class IMenuDraw
{
public:
    virtual ~IMenuDraw() = default;
    // A sprite region centred on (x, y), scaled (region 0 is one white texel:
    // the scales are then the size of a plain rectangle).
    virtual void DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                                   uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList,
                                   bool p_bOpaque) = 0;
    // The same from the top-left corner; drawings that only place centred sprites ignore it.
    virtual void DrawSprite(float, float, int, float, float, uint32_t, bool, int, int, bool) {}
    // A blended quad; drawings without gradients ignore it.
    virtual void DrawQuad(const SMenuQuad&) {}
};

// Draws through the 2D sprite layer: what is bound when nothing else is.
class CMenuDrawSprite2D final : public IMenuDraw
{
public:
    void DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                           uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque) override;
    void DrawSprite(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY, uint32_t p_nColor,
                    bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque) override;
    void DrawQuad(const SMenuQuad& p_rQuad) override;
};

// The bound drawing, never null.
IMenuDraw* GetMenuDraw();
// Binds a drawing; null binds the 2D sprite layer again.
void SetMenuDraw(IMenuDraw* p_pDraw);

// Draws a plain rectangle centred on (x, y) through the bound drawing (list 8, mode 0).
void DrawMenuRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor);

// Colour with its alpha multiplied by a fade factor 0..1.
uint32_t FadeColor(uint32_t p_nColor, float p_fFactor);

// Keeps what is drawn, for tests and tools that read a frame back.
class CMenuDrawRecorder final : public IMenuDraw
{
public:
    struct SSprite
    {
        float m_fX, m_fY;
        int m_nRegion;
        float m_fScaleX, m_fScaleY;
        uint32_t m_nColor;
        bool m_bAlphaBlend;
        int m_nMode;
        int m_nList;
        bool m_bOpaque;
        int m_nTransparency; // as the 2D layer's GetTransparencyType gives it
        bool m_bCentred = true;
    };

    void DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                           uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque) override;
    void DrawSprite(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY, uint32_t p_nColor,
                    bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque) override;
    void DrawQuad(const SMenuQuad& p_rQuad) override { m_aQuads.push_back(p_rQuad); }
    void Clear()
    {
        m_aSprites.clear();
        m_aQuads.clear();
    }
    const std::vector<SSprite>& GetSprites() const { return m_aSprites; }
    const std::vector<SMenuQuad>& GetQuads() const { return m_aQuads; }

private:
    std::vector<SSprite> m_aSprites;
    std::vector<SMenuQuad> m_aQuads;
};
