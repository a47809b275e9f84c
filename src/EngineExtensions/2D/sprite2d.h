#pragma once

// The immediate-mode 2D layer of menus, the HUD, the fader, subtitles,
// warnings and decorations. Every call builds one four-vertex quad and queues
// it as one item on the engine's draw list (indexed group, at a list index);
// nothing is kept between frames.
//
// Screens: the 960 x 720 menu screen, the 1280 x 720 wide screen, and the
// draw list's 640 x 480 space that the alignment modes map to back-buffer
// pixels. Sizes are in menu-screen units on both screens.

#include <cstdint>

#include "EngineExtensions/2D/sprite_region.h"

struct STexture2D;
struct STextQuad;
namespace SarvelEngine
{
struct SDrawItem;
}

// Draw layers (list indices of the indexed group).
constexpr int32_t kListMenus = 8;
constexpr int32_t kListAboveMenus = 9;
constexpr int32_t kListTop = 10;
constexpr int32_t kListAlternativeA = 25;
constexpr int32_t kListAlternativeB = 26;

enum E2DTechnique : int32_t
{
    e_2DTechnique_Material = 0,   // the 2D material: texture and transparency type
    e_2DTechnique_FontAlpha = 1,  // the font's alpha technique (glyph pages)
};

// One corner: x, y (fractions of a screen, or of the back buffer once
// queued), z copied through, texture coordinates, ARGB colour.
struct SOverlayVertex
{
    float m_fX, m_fY, m_fZ;
    float m_fU, m_fV;
    uint32_t m_nColor;
};

// A quad as queued: corners top-left, top-right, bottom-right, bottom-left in
// fractions of the back buffer.
struct SOverlayQuad
{
    SOverlayVertex m_aVertices[4];
    uint32_t m_nTexture;        // resource id, 0xFFFFFFFF for none
    STexture2D* m_pTexture;     // null: untextured (white)
    int32_t m_nTransparency;    // TRANSPARENCY_TYPE: 0 off; 1, 4, 6 alpha; 2, 3, 5 additive
    int32_t m_nTechnique;
    uint32_t m_nListIndex;
    uint32_t m_nViewMask;
    int32_t m_nEngineTexture = -1; // an engine texture handle drawn instead (the video picture), -1 none
};

// Where finished quads go. The default queues them on the engine's draw
// list and returns the item (null when the frame pool is full or there is no
// draw list); tests install a recorder.
using PFN_OverlayQuadSink = SarvelEngine::SDrawItem* (*)(const SOverlayQuad& p_Quad, void* p_pUser);
void SetOverlayQuadSink(PFN_OverlayQuadSink p_pfnSink, void* p_pUser);
SarvelEngine::SDrawItem* QueueOverlayQuadOnDrawList(const SOverlayQuad& p_Quad, void* p_pUser);
// Draws one queued quad on the device now (what a queued item does when the
// 2D pass reaches it).
void DrawOverlayQuadNow(const SOverlayQuad& p_Quad);
// Queues a quad of an engine texture (a handle of the engine's texture table,
// whose bitmap the drawing binds): corners top-left, top-right, bottom-right,
// bottom-left in fractions of the back buffer, alpha blended.
SarvelEngine::SDrawItem* DrawEngineTextureQuad(const SOverlayVertex p_aVertices[4], int32_t p_nTexture,
                                               int32_t p_nListIndex);

// The back buffer the quads are mapped to: the device's, or for tests
// without a device the one given here (null: back to the device's).
struct S2DScreen
{
    float m_fWidth = 640.0f;
    float m_fHeight = 480.0f;
    int32_t m_nAspectClass = 0;   // 0 a 4:3 display
    int32_t m_nDefaultMode = 1;   // what mode 0 means
};
void Set2DScreenOverride(const S2DScreen* p_pScreen);
S2DScreen Get2DScreen();

// TRANSPARENCY_TYPE from the list index and the call's flags.
int32_t GetTransparencyType(int32_t p_nListIndex, bool p_bAlphaBlend, bool p_bOpaque);

// Queues four prepared vertices (fractions of the screen) through the
// alignment mode.
SarvelEngine::SDrawItem* AddOverlayQuad(const SOverlayVertex p_aVertices[4], uint32_t p_nTexture, bool p_bAlphaBlend,
                                        int32_t p_nListIndex, int32_t p_nMode, bool p_bOpaque);

// Sprites. A region whose texture is not loaded queues nothing (reported once
// per region).
SarvelEngine::SDrawItem* DrawSprite(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX,
                                    float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode,
                                    bool p_bCentreX, int32_t p_nListIndex, bool p_bOpaque);
SarvelEngine::SDrawItem* DrawSprite(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                                    uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, bool p_bCentreX,
                                    int32_t p_nListIndex, bool p_bOpaque);
SarvelEngine::SDrawItem* DrawSpriteWide(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX,
                                        float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode,
                                        bool p_bCentreX, int32_t p_nListIndex, bool p_bOpaque);
SarvelEngine::SDrawItem* DrawSpriteWide(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX, float p_fScaleY,
                                        uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode, bool p_bCentreX,
                                        int32_t p_nListIndex, bool p_bOpaque);
SarvelEngine::SDrawItem* DrawSpriteCentred(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX,
                                           float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode,
                                           int32_t p_nListIndex, bool p_bOpaque);
SarvelEngine::SDrawItem* DrawSpriteCentred(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX,
                                           float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend, int32_t p_nMode,
                                           int32_t p_nListIndex, bool p_bOpaque);
SarvelEngine::SDrawItem* DrawSpriteCentredWide(float p_fX, float p_fY, const SSpriteRegion* p_pRegion,
                                               float p_fScaleX, float p_fScaleY, uint32_t p_nColor,
                                               bool p_bAlphaBlend, int32_t p_nMode, int32_t p_nListIndex,
                                               bool p_bOpaque);
SarvelEngine::SDrawItem* DrawSpriteCentredWide(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX,
                                               float p_fScaleY, uint32_t p_nColor, bool p_bAlphaBlend,
                                               int32_t p_nMode, int32_t p_nListIndex, bool p_bOpaque);
// Centre x on the menu screen, y on the wide screen; angle in radians,
// positive turns counter-clockwise on screen.
SarvelEngine::SDrawItem* DrawSpriteRotated(float p_fX, float p_fY, const SSpriteRegion* p_pRegion, float p_fScaleX,
                                           float p_fScaleY, uint32_t p_nColor, float p_fAngle, bool p_bAlphaBlend,
                                           int32_t p_nMode, int32_t p_nListIndex);
SarvelEngine::SDrawItem* DrawSpriteRotated(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX,
                                           float p_fScaleY, uint32_t p_nColor, float p_fAngle, bool p_bAlphaBlend,
                                           int32_t p_nMode, int32_t p_nListIndex);
SarvelEngine::SDrawItem* DrawSpriteRotatedWide(float p_fX, float p_fY, const SSpriteRegion* p_pRegion,
                                               float p_fScaleX, float p_fScaleY, uint32_t p_nColor, float p_fAngle,
                                               bool p_bAlphaBlend, int32_t p_nMode, int32_t p_nListIndex);
SarvelEngine::SDrawItem* DrawSpriteRotatedWide(float p_fX, float p_fY, int32_t p_nRegion, float p_fScaleX,
                                               float p_fScaleY, uint32_t p_nColor, float p_fAngle,
                                               bool p_bAlphaBlend, int32_t p_nMode, int32_t p_nListIndex);

// Item charge gauge: frame 476 (477 when empty) and a bar of the fraction.
void DrawItemChargeBar(float p_fX, float p_fY, float p_fFraction, float p_fScale, float p_fAlpha, int32_t p_nMode,
                       int32_t p_nListIndex, bool p_bMenuScreen);
// Four counters in cells of region 492 with their captions (texts 141419 + i).
void DrawFourCounterPanel(float p_fX, float p_fY, const int32_t p_anValues[4], float p_fAlpha, int32_t p_nListIndex);
// Whether the four-counter panel goes on the menu screen: in the menu frame
// (frame mode 0) unless the top menu is a character-sheet tab, a quest screen or the lag screen.
bool IsFourCounterPanelOnMenuScreen(int32_t p_nFrameMode, int32_t p_nTopMenu);
// The main game's frame mode and the menu stack's top id, as the panel reads
// them (until registered: gameplay, no menu).
using PFN_2DQueryInt = int32_t (*)();
void Set2DFrameQueries(PFN_2DQueryInt p_pfnFrameMode, PFN_2DQueryInt p_pfnTopMenu);

// Keeps an element anchored to the middle of the wide screen on displays
// wider than 4:3.
float AdjustWideX(float p_fX);

// Text coordinate spaces: 0 the wide screen (glyph width scale 4/3), 1 the
// menu screen, 2 the loading screen's sprite list. Returns the previous space.
int32_t SetTextCoordinateSpace(int32_t p_nSpace);
int32_t GetTextCoordinateSpace();
// One glyph quad of the font layer: positions on the space's screen.
SarvelEngine::SDrawItem* EmitTextQuad(const SOverlayVertex p_aVertices[4], STexture2D* p_pTexture,
                                      bool p_bAlphaBlend, int32_t p_nListIndex, int32_t p_nMode, bool p_bMaterial);
// The font layer's glyph sink: quads already in back-buffer pixels go to the
// text layer of the draw list (space 0 and 1) or to the loading screen's
// sprite list (space 2). Installed by SetTextCoordinateSpace.
void SubmitHudTextQuad(const STextQuad& p_Quad, void* p_pUser);

// The HUD's drawing state that every queued quad reads: the text layer
// (list index, negative = 8) and the current player view.
void Set2DTextLayer(int32_t p_nListIndex);
int32_t Get2DTextLayer();
void Reset2DView();
void Set2DView(int32_t p_nView);
int32_t Get2DView();
// Items keep the view mask they were queued with.
void SetDrawItemView(SarvelEngine::SDrawItem* p_pItem, int32_t p_nView);

// 8-bit text to game text through the character map of text 0x20043
// (at most size - 1 characters, always terminated; empty without the map).
void ConvertCodePageToText(uint16_t* p_pDestination, const char* p_szSource, int32_t p_nDestinationSize);
// Whether the bank holds the 256-entry character map (text 0x20043) that
// ConvertCodePageToText reads.
bool HasCharacterMap();

// Prompt glyphs of the platform in use (platform 0).
int32_t GetValidateGlyph();
int32_t GetBackGlyph();
int32_t GetAction14Glyph();
int32_t GetAction38Glyph();
int32_t GetInventoryActionGlyph(bool p_bFlag);
float GetGlyphScale();

// Puts every mouse cursor at the middle (320, 240) of the pointer space.
void CentrePointers();
