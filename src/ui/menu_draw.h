#pragma once

// Where menu widgets draw: a small interface that start-up binds to the 2D
// sprite layer. Until one is bound, drawing goes nowhere. Positions are in
// menu-screen units (960 x 720); colours are ARGB.

#include <cstdint>
#include <vector>

class IMenuDraw
{
public:
    virtual ~IMenuDraw() = default;
    // A sprite region centred on (x, y), scaled (region 0 is one white texel:
    // the scales are then the size of a plain rectangle).
    virtual void DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                                   uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList,
                                   bool p_bOpaque) = 0;
};

// The bound drawing, null when none.
IMenuDraw* GetMenuDraw();
void SetMenuDraw(IMenuDraw* p_pDraw);

// Draws a plain rectangle centred on (x, y) through the bound drawing (list 8, mode 0).
void DrawMenuRect(float p_fX, float p_fY, float p_fWidth, float p_fHeight, uint32_t p_nColor);

// The blend a 2D quad is drawn with (the TRANSPARENCY_TYPE semantic): 0 no
// blending; 1, 4, 6 alpha blending; 2, 3, 5 additive. Lists 25 and 26 use
// their own pair; the opaque flag overrides everything.
int MenuTransparencyType(int p_nList, bool p_bAlphaBlend, bool p_bOpaque);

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
        int m_nTransparency; // as MenuTransparencyType gives it
    };

    void DrawSpriteCentred(float p_fX, float p_fY, int p_nRegion, float p_fScaleX, float p_fScaleY,
                           uint32_t p_nColor, bool p_bAlphaBlend, int p_nMode, int p_nList, bool p_bOpaque) override;
    void Clear() { m_aSprites.clear(); }
    const std::vector<SSprite>& GetSprites() const { return m_aSprites; }

private:
    std::vector<SSprite> m_aSprites;
};
