#pragma once

// Shader techniques: plain functions of a technique context, called once per
// pass for one render item. A technique binds its shaders, textures, states
// and constants and answers whether its caller draws:
//   1 (or 2)  draw the item (or the screen quad) once for this pass;
//   0         this technique does not serve the item (a chain tries its next);
//  -1         there is no pass with this index.
// A technique never draws itself.

#include <cstdint>

#include "render/engine/material.h"
#include "render/engine/render_instance.h"
#include "render/engine/shader_records.h"
#include "render/engine/shader_registration.h"

using STechniqueContext = SarvelEngine::SMaterialRenderContext;
using PFN_Technique = SarvelEngine::PFN_MaterialRender;

constexpr int32_t e_Technique_Draw = 1;
constexpr int32_t e_Technique_Decline = 0;
constexpr int32_t e_Technique_NoPass = -1;

// A technique's vertex-shader slot: the loaded record (null until loaded) and
// the vertex-format word read from the shader's input declarations. Each slot
// is registered by name, so the start-up loading fills it.
struct SVertexShaderSlot
{
    explicit SVertexShaderSlot(const char* p_szName);
    const char* m_szName;
    SarvelEngine::SVertexShaderRecord* m_pRecord = nullptr;
    int32_t m_nFormat = -1;
    SarvelEngine::SVertexShaderRegistration m_Registration;
};

struct SPixelShaderSlot
{
    explicit SPixelShaderSlot(const char* p_szName);
    const char* m_szName;
    SarvelEngine::SPixelShaderRecord* m_pRecord = nullptr;
    SarvelEngine::SPixelShaderRegistration m_Registration;
};

// Loads the shader when its slot is empty, then selects the vertex format and
// binds it: the last result (negative on a failure).
int32_t BindVertexShaderSlot(SVertexShaderSlot& p_Slot);
int32_t BindPixelShaderSlot(SPixelShaderSlot& p_Slot);
// Both, as a guarded technique does: false when either failed.
bool BindShaderSlots(SVertexShaderSlot& p_Vertex, SPixelShaderSlot& p_Pixel);

// The render object of the item (null for none).
SarvelEngine::SSemanticSource* GetTechniqueItem(const STechniqueContext* p_pContext);
// The value of a semantic for the item and part (never null for a registered id).
const void* GetTechniqueValue(const STechniqueContext* p_pContext, int32_t p_nSemantic);
float GetTechniqueFloat(const STechniqueContext* p_pContext, int32_t p_nSemantic, float p_fMissing);
int32_t GetTechniqueHandle(const STechniqueContext* p_pContext, int32_t p_nSemantic);
void GetTechniqueVector(const STechniqueContext* p_pContext, int32_t p_nSemantic, float p_afOut[4]);
// Game semantic n of the item (see game_semantics.h).
int32_t GetGameHandle(const STechniqueContext* p_pContext, int32_t p_nRelative);
void GetGameVector(const STechniqueContext* p_pContext, int32_t p_nRelative, float p_afOut[4]);

// The item's colour and second colour (1, 1, 1, 1 and 0, 0, 0, 0 for an item
// that carries none) and a bone of its part as three rows (identity when the
// item has no pose).
void GetItemColors(const STechniqueContext* p_pContext, float p_afColor[4], float p_afSecond[4]);
void GetItemBone(const STechniqueContext* p_pContext, int32_t p_nBone, float p_afRows[12]);

// Bit of SRenderInstance::m_nFlags: the record is an STechniqueItem.
constexpr uint8_t e_RenderInstance_TechniqueItem = 0x80;

// A render item that carries its own colours (screen passes, 2D quads, tests).
struct STechniqueItem : SarvelEngine::SRenderInstance
{
    STechniqueItem();
    float m_afColor[4] = {1, 1, 1, 1};
    float m_afSecond[4] = {0, 0, 0, 0};
    // Empties the item's semantic values (they come from the frame pool).
    void ClearValues() { m_pParams = nullptr; }
    // Sets one of the item's values for this frame.
    bool SetValue(int32_t p_nSemantic, const void* p_pValue);
    bool SetGameHandle(int32_t p_nRelative, int32_t p_nHandle);
    bool SetFloat(int32_t p_nSemantic, float p_fValue);
};

// Runs one technique (or chain) on a screen item and, when it answers a pass,
// draws one full-screen quad with the depth, stencil and alpha tests off:
// the technique's answer.
int32_t RunScreenPass(PFN_Technique p_pfnTechnique, STechniqueItem& p_Item);

// Calls the techniques of a chain in order with the same context: the first
// answer that is not 0, or -1 when every technique answered 0.
int32_t RunTechniqueChain(STechniqueContext* p_pContext, const PFN_Technique* p_apChain, int32_t p_nCount);

// The view-projection and its inverse as shader rows: clip = (row 0 . p,
// row 1 . p, ...), i.e. the engine's matrices transposed for the shaders.
const float* GetShaderViewProjection();
const float* GetShaderInverseViewProjection();

// Size of a bitmap given as a pass input, as floats (0 for none).
float GetBitmapWidthF(int32_t p_nBitmap);
float GetBitmapHeightF(int32_t p_nBitmap);
