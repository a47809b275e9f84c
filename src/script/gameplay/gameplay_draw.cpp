/*
 * Holds the one drawer that gameplay code draws through. It starts as a do-nothing object with
 * zero sizes and empty texts, so callers of GetGameplayDraw need no null test. SetGameplayDraw
 * keeps only the pointer, so an installed drawer must be replaced before it is destroyed.
 */
#include "script/gameplay/gameplay_draw.h"

namespace
{
class CNoDraw : public IGameplayDraw
{
  public:
    void DrawSpriteWide(int32_t, const float*, float, float, float, float, uint32_t, int32_t) override {}
    void DrawSpriteCentred(int32_t, float, float, float, uint32_t) override {}
    void DrawIcon(int32_t, float, float, float, float) override {}
    void DrawQuad(int32_t, const float[4][2], const float[4][2], const uint32_t[4]) override {}
    float GetSpriteRegionWidth(int32_t) override { return 0.0f; }
    float GetSpriteRegionHeight(int32_t) override { return 0.0f; }
    const char* GetText(int32_t) override { return ""; }
    // Both results are written so that a caller's layout sums do not use uninitialised values.
    void MeasureText(const char*, float, float* p_pWidth, float* p_pHeight) override
    {
        *p_pWidth = 0.0f;
        *p_pHeight = 0.0f;
    }
    void DrawText(const char*, float, float, float, uint32_t, int32_t, int32_t) override {}
};

CNoDraw s_NoDraw;
IGameplayDraw* s_pDraw = &s_NoDraw;
} // namespace

IGameplayDraw* GetGameplayDraw() { return s_pDraw; }

void SetGameplayDraw(IGameplayDraw* p_pDraw) { s_pDraw = p_pDraw != nullptr ? p_pDraw : &s_NoDraw; }
