#pragma once

// Composite 2D elements of the game's screens and the HUD: a gradient
// rectangle, a label on a box, a line of text with a shadow, an inventory
// slot, the keyboard or mouse control bound to an action, and the
// per-platform text table of prompts. Positions are on the 1280 x 720 wide
// screen unless said otherwise; colours are ARGB; modes are alignment modes.

#include <cstdint>
#include <string>

#include "platform/vector3.h"
#include "render/text/game_text.h"

class CZunFont;

constexpr uint32_t kHudFont = 0x30000;

// Text on the wide screen through the default font: measured (in wide-screen
// units), and drawn batched with its top-left corner at (x, y) on a list,
// with an optional outline.
void MeasureHudText(const TextCode* p_pText, float p_fHeight, float& p_rWidth, float& p_rHeight);
void DrawHudText(const TextCode* p_pText, float p_fX, float p_fY, float p_fHeight, uint32_t p_nColor, int32_t p_nMode,
                 int32_t p_nList, float p_fOutline = 0.0f, uint32_t p_nOutlineColor = 0);
// Game text of an id (null when the bank has none).
const TextCode* GetGameText(uint32_t p_nTextId);
// 8-bit text (digits, letters, punctuation) as game text.
std::basic_string<TextCode> AsciiToGameText(const char* p_szText);

// Fade kinds of the gradient rectangle.
enum EGradientFade : int32_t
{
    e_Gradient_TopToClear = 0,
    e_Gradient_Flat = 1,
    e_Gradient_ClearToBottom = 2,
};
void DrawGradientQuad(float p_fCentreX, float p_fCentreY, float p_fWidth, float p_fHeight, uint32_t p_nColor,
                      int32_t p_nFadeKind, int32_t p_nMode);
void DrawLabelWithBox(const TextCode* p_pText, float p_fX, float p_fY, float p_fAlpha, int32_t p_nMode);
void DrawTextLine(float p_fX, float p_fY, float p_fHeight, const TextCode* p_pText, uint32_t p_nColor,
                  uint32_t p_nShadowColor, float p_fAngle, CZunFont* p_pFont, int32_t p_nMode);

// A vertical quad standing in the world on list 8: its height centred on the
// position along the vertical axis, its width along (sin a, 0, -cos a);
// centred on the position with the centring flag, else starting at it. One
// colour on every corner; additive blending with the flag, else alpha.
void DrawWorldBillboard(const SVector3& p_rPosition, float p_fWidth, float p_fHeight, float p_fAngle,
                        int32_t p_nRegion, uint32_t p_nColor, bool p_bCentred, bool p_bAdditive);
// The same quad with a texture and its coordinates (u0, v0, u1, v1) instead
// of a region (the floating indicators' bars).
void DrawWorldBillboardTexture(const SVector3& p_rPosition, float p_fWidth, float p_fHeight, float p_fAngle,
                               uint32_t p_nTexture, const float p_afCoords[4], uint32_t p_nColor, bool p_bCentred,
                               bool p_bAdditive);

// The pick-up highlight of a ground item (region 186) centred where view 0
// sees the position, tinted by the hour's ambient colour. Nothing while the
// level's camera is in third-person mode, or for a point behind the camera.
constexpr int32_t kWorldItemHighlightRegion = 186;
void DrawWorldItemHighlight(const SVector3& p_rPosition);
// The highlight's colour: each ambient channel (0..1) x 384, alpha 0xB4.
uint32_t GetWorldItemHighlightColor(const float p_afAmbient[3]);

// Computes the two triangles (six vertices) of a sprite on the wide screen
// into the caller's arrays: positions as fractions of the screen (x, y
// pairs), texture coordinates (u, v pairs) and colours. False when the
// region has no loaded texture.
bool BuildSpriteTriangles(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                          uint32_t p_nColor, float* p_pPositions, float* p_pTexCoords, uint32_t* p_pColors);

// An inventory slot (quick-slot bar, pick-up prompts).
struct SItemSlot
{
    float m_fX = 0.0f, m_fY = 0.0f;
    bool m_bMenuScreen = false;
    bool m_bFrame = true;
    int32_t m_nIconTexture = -1;  // negative: only the frame
    float m_fScale = 1.0f;
    int32_t m_nPipsA = 0, m_nPipsB = 0, m_nPipsEmpty = 0;
    bool m_bIncendiary = false, m_bExplosive = false;
    float m_fPipAlpha = 1.0f;
    int32_t m_nStack = 0;
    int32_t m_nSlotType = 0;  // 0..10
    bool m_bEnabled = true;
    float m_fFrameWidth = 53.0f, m_fFrameHeight = 51.0f;
    int32_t m_nMode = 0;
    float m_fFade = 1.0f;
    bool m_bFadeFlag = false;
    int32_t m_nList = 8;
    bool m_bOpaque = false;
    float m_fCharge = -1.0f;  // negative: none
};
void DrawItemSlot(const SItemSlot& p_Slot);
// The frame colour of a slot type; false for types that draw no frame.
bool GetItemSlotFrameColor(int32_t p_nSlotType, uint32_t& p_rColor);

// The controls record and its drawing, until the controls screens exist.
class IControlBindings
{
public:
    virtual ~IControlBindings() = default;
    // 0 keyboard and mouse, other values a pad.
    virtual int32_t GetInputConfiguration(int32_t p_nPlayer) const = 0;
    // The keyboard code and kind (0 a key, other a mouse button) of a goal.
    virtual bool GetBinding(int32_t p_nPlayer, int32_t p_nGoal, int32_t& p_rCode, int32_t& p_rKind) const = 0;
    virtual std::basic_string<TextCode> GetKeyName(int32_t p_nCode, int32_t p_nKind) const = 0;
    // One row of the keyboard table drawn at (x, y).
    virtual void DrawKeyboardBinding(int32_t p_nRow, float p_fX, float p_fY, int32_t p_nMode, uint32_t p_nColor,
                                     float p_fSize) = 0;
};
void SetControlBindings(IControlBindings* p_pBindings);
IControlBindings* GetControlBindings();
// Row of a goal in the table of the 17 keyboard actions, -1 when absent.
int32_t FindKeyboardActionRow(int32_t p_nGoal);
// Goal of a row of that table, -1 outside it.
int32_t GetKeyboardActionGoal(int32_t p_nRow);
void DrawInputBinding(float p_fX, float p_fY, int32_t p_nAction, int32_t p_nPlayer, float p_fSize, int32_t p_nMode);
void DrawActionPrompt(float p_fX, float p_fY, int32_t p_nAction, int32_t p_nPlayer, float p_fSize, int32_t p_nMode);

// The per-platform table of prompt texts and glyph pictures: 40 rows by 7
// columns, entry table[row x 7 + selector]; -1 outside the table.
int32_t GetPlatformTextId(int32_t p_nRow, int32_t p_nSelector);
