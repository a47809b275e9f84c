// The 2D drawing the level session's services do on the 1280 x 720 HUD
// screen: sprites by texture region, fog quads with a colour per corner,
// icons and measured text. The HUD installs its drawer; without one nothing
// is drawn (headless runs and tests install a recorder).
#pragma once

#include <cstdint>

class IGameplayDraw
{
  public:
    virtual ~IGameplayDraw() = default;
    // A texture region (u0, v0)-(u1, v1) at its top-left (x, y), scaled, on a HUD layer.
    virtual void DrawSpriteWide(int32_t p_nTexture, const float p_afRegion[4], float p_fX, float p_fY, float p_fScaleX,
                                float p_fScaleY, uint32_t p_nColour, int32_t p_nLayer) = 0;
    // A sprite centred at (x, y) with a scale; region inset given as texture coordinates.
    virtual void DrawSpriteCentred(int32_t p_nSprite, float p_fX, float p_fY, float p_fScale, uint32_t p_nColour) = 0;
    // An arrow or icon at (x, y), turned by a screen angle (radians), scaled.
    virtual void DrawIcon(int32_t p_nSprite, float p_fX, float p_fY, float p_fScale, float p_fAngle) = 0;
    // A textured quad: corners top-left, top-right, bottom-left, bottom-right.
    virtual void DrawQuad(int32_t p_nSprite, const float p_afXY[4][2], const float p_afUV[4][2],
                          const uint32_t p_anColours[4]) = 0;
    virtual float GetSpriteRegionWidth(int32_t p_nSprite) = 0;
    virtual float GetSpriteRegionHeight(int32_t p_nSprite) = 0;
    // The localised text of an id ("" when none).
    virtual const char* GetText(int32_t p_nTextId) = 0;
    virtual void MeasureText(const char* p_szText, float p_fHeight, float* p_pWidth, float* p_pHeight) = 0;
    virtual void DrawText(const char* p_szText, float p_fX, float p_fY, float p_fHeight, uint32_t p_nColour,
                          int32_t p_nAlign, int32_t p_nLayer) = 0;
};

// Never null: a drawer that draws nothing while none is installed.
IGameplayDraw* GetGameplayDraw();
// Null puts the empty drawer back.
void SetGameplayDraw(IGameplayDraw* p_pDraw);
