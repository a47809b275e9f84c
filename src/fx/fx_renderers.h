#pragma once

// The effect renderers: each turns one effect record, or one set of
// arguments, into one textured, vertex-coloured draw item (camera-facing
// particle quads, quads lying in a surface or spanned by two axes, beams, dust
// quads, flame ribbons, projectile quads). Items go to the frame's draw list
// on layer 8 through the current sink; tests may install a sink that records
// or draws them at once.

#include <cstdint>

#include "fx/particle_pools.h"

namespace SarvelEngine
{
struct SMaterialRenderContext;
}

struct STexture2D;

constexpr int32_t kFxMaxItemVertices = 36;

// Per-view camera bases (rows: screen right, screen up, viewing axis),
// refreshed once per frame.
struct SFxViewBasis
{
    SVector3 m_aRows[3];
};
extern SFxViewBasis g_aFxViewBasis[4];
// cos and sin of k turns / 512.
extern float g_aFxCos[512];
extern float g_aFxSin[512];
void FillFxAngleTables();
// Takes each player view's camera rotation and position for this frame.
void RefreshFxViewBases();
// Camera position of a player view as the last refresh took it.
extern SVector3 g_aFxViewPosition[4];
void GetFxViewCameraPosition(int32_t p_nView, SVector3* p_pOut);

enum EFxTechnique : int32_t
{
    e_FxTechnique_PositionColorTex = 0,
    e_FxTechnique_Soft = 1,  // depth-fading variant
    e_FxTechnique_Screen = 2, // screen-deform variant
    e_FxTechnique_Decal = 3   // texture projected through the scene depth
};

struct SFxDrawVertex
{
    float m_fX, m_fY, m_fZ;
    uint32_t m_nColor; // ARGB
    float m_fU, m_fV;
};

// What an item carries apart from its vertices.
struct SFxDrawHeader
{
    int32_t m_nList = 7;
    int32_t m_nPrimitive = 1; // 0 triangle list, 1 fan, 2 strip
    int32_t m_nVertexCount = 4;
    float m_afReference[3] = {0, 0, 0};
    int32_t m_nTechnique = e_FxTechnique_PositionColorTex;
    float m_fTransparencyType = 2.0f;
    bool m_bHasZFadeDist = false;
    float m_fZFadeDist = 0.0f;
    int32_t m_nTextureId = -1;
    int32_t m_nDiffuseHandle = 0;           // "DIFFUSEMAP": the loaded texture's handle, 0 for none
    const STexture2D* m_pTexture = nullptr; // the texture behind it (null for none)
    uint32_t m_nViewMask = 1;
    // Decal items only: centre and half size of the decal, and its
    // world-to-box transform as three rows of four.
    float m_afDecalValues[4] = {0, 0, 0, 0};
    float m_afDecalBox[12] = {};
};

struct SFxDrawItem
{
    SFxDrawHeader m_Header;
    SFxDrawVertex m_aVertices[kFxMaxItemVertices];
};

// Where the renderers hand their items.
using PFN_FxDrawSink = void (*)(const SFxDrawItem& p_rItem, void* p_pUser);
// Null restores the draw-list sink.
void SetFxDrawSink(PFN_FxDrawSink p_pfnSink, void* p_pUser);
// The draw-list sink: the item is copied into the frame pool and drawn by its
// list's pass. False when the list or the frame pool has no room.
bool QueueFxItemOnDrawList(const SFxDrawItem& p_rItem);
// Hands an item built by an effect to the current sink, after looking up its
// texture id's handle.
void SubmitFxItem(SFxDrawItem& p_rItem, int32_t p_nTextureId);

// A vertex set of any size drawn through a technique callback, once per
// origin: the rain's drops (one set drawn over each tile around the players)
// and splashes. The set's vertices are shared by its draws.
constexpr int32_t kFxBatchMaxDraws = 9;
struct SFxBatch
{
    const SFxDrawVertex* m_pVertices = nullptr; // triangle list
    int32_t m_nVertexCount = 0;
    int32_t m_nList = 7;
    uint32_t m_nViewMask = 1;
    // The item's technique callback (a technique or a material type's chain).
    int32_t (*m_pfnTechnique)(SarvelEngine::SMaterialRenderContext*) = nullptr;
    bool m_bHasTransparencyType = false;
    float m_fTransparencyType = 0.0f;
    int32_t m_nTextureId = -1;
    int32_t m_nDiffuseHandle = 0;           // "DIFFUSEMAP": the loaded texture's handle, 0 for none
    const STexture2D* m_pTexture = nullptr; // the texture behind it (null for none)
    // One draw per origin: its sort position and, when m_bHasOrigin, the
    // origin the vertices are drawn around (game semantic 152).
    int32_t m_nDrawCount = 1;
    bool m_bHasOrigin = false;
    float m_aafOrigin[kFxBatchMaxDraws][4] = {};
    float m_aafReference[kFxBatchMaxDraws][3] = {};
    // Tells vertex sets apart, so a set is uploaded once for all its draws.
    uint32_t m_nSerial = 0;
};
using PFN_FxBatchSink = void (*)(const SFxBatch& p_rBatch, void* p_pUser);
// Null restores the draw-list sink.
void SetFxBatchSink(PFN_FxBatchSink p_pfnSink, void* p_pUser);
// The draw-list sink: the vertices are copied once into the frame pool and
// each draw becomes one item of the batch's list. False when the list or the
// frame pool has no room.
bool QueueFxBatchOnDrawList(const SFxBatch& p_rBatch);
// Looks up the texture id's handle, numbers the set and hands it to the sink.
void SubmitFxBatch(SFxBatch& p_rBatch, int32_t p_nTextureId);

// The axis particle that level objects build locally (not pooled).
struct SFxAxisParticle
{
    SFxAxisParticle();
    float m_fLifeTime = 0.0f;
    float m_fAge = 0.0f;
    float m_fLifeRatio = 0.0f;
    SVector3 m_vPosition = {0, 0, 0};
    uint8_t m_aColor[4] = {255, 255, 255, 255};
    int32_t m_nAngle = 0;
    float m_fSize = 0.0f;
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    int32_t m_nTextureId = -1;
    int32_t m_nUVMode = 0;
    int32_t m_nSizeMode = 0;
    int32_t m_nAlphaVariant = 0;
    int32_t m_nBlendMode = 0;
    SVector3 m_vAxisA = {1, 0, 0};
    SVector3 m_vAxisB = {0, 1, 0};
    bool m_bNoDefaultDraw = false;
    void (*m_pfnUpdate)(SFxAxisParticle*) = nullptr;
    void (*m_pfnOnEnd)(SFxAxisParticle*) = nullptr;
};

// ARGB word of an RGBA byte colour.
uint32_t FxColorWord(const uint8_t p_aColor[4]);

void DrawFxParticle(const SFxParticle& p_rParticle, int32_t p_nView);
void DrawFxSurfaceParticle(const SFxSurfaceParticle& p_rParticle);
void DrawFxAxisParticle(const SFxAxisParticle& p_rParticle);
void DrawFxBeam(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fLength, float p_fWidth,
                int32_t p_nTextureId, bool p_bFlipU, bool p_bFlipV, uint32_t p_nHeadColor,
                uint32_t p_nTailColor, bool p_bAlpha, bool p_bSoft, float p_fZFadeDist);
void DrawFxBeamAlpha(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fLength, float p_fWidth,
                     int32_t p_nTextureId, bool p_bFlipU, bool p_bFlipV, uint32_t p_nHeadColor,
                     uint32_t p_nTailColor, bool p_bSoft);
void DrawFxBeamAdditive(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fLength,
                        float p_fWidth, int32_t p_nTextureId, bool p_bFlipU, bool p_bFlipV,
                        uint32_t p_nHeadColor, uint32_t p_nTailColor, bool p_bAlpha, bool p_bSoft);
void DrawFxProjectileQuad(const SVector3& p_vCentre, const SVector3& p_vDirection, float p_fSize,
                          int32_t p_nShape);
void DrawFxDustQuad(const SVector3& p_vBase, const SVector3& p_vDirection, const SVector3& p_vSide,
                    float p_fSize, int32_t p_nTextureId, bool p_bFlip, uint32_t p_nColor);
void DrawFxFlameStrip(const SVector3& p_vBase, float p_fWidth, float p_fHeight, int32_t p_nTextureId,
                      float p_fTextureOffset, float p_fTopRatio, float p_fBend, uint32_t p_nColor,
                      bool p_bAlpha, float p_fBaseRatio, float p_fMiddleRatio, float p_fMiddleHeight);
