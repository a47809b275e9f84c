/*
 * Gives the device layer its shared vocabulary: result codes, enumerations, flag bits, limits and
 * small plain structs that resources, device state and backends pass to one another. Enumerators
 * are unscoped, so they convert to the plain uint32_t in which formats, usages and states are
 * stored. Choices such as formats and pools are compared whole, while usage, lock and clear flags
 * are separate bits that combine with OR. State numbers also serve as array indexes, so the count
 * constants have to stay above the highest number in use.
 */
#pragma once

// Numeric codes of the device layer. The values are the ones the engine
// passes around as plain integers (render states, comparisons, blend factors,
// formats, primitive types...), so they must never change.

#include <cstdint>

namespace Gpu
{

using Result = int32_t;
constexpr Result e_Result_Ok = 0;
// Failure codes have the top bit set, so the cast to int32_t makes them negative: 0x8876086C
// becomes -2005530516. Failed() relies on that sign alone, and a new failure code has to keep it.
constexpr Result e_Result_DeviceLost = int32_t(0x88760868u);
constexpr Result e_Result_DeviceNotReset = int32_t(0x88760869u);
constexpr Result e_Result_NotFound = int32_t(0x88760866u);
constexpr Result e_Result_NotAvailable = int32_t(0x8876086Au);
constexpr Result e_Result_InvalidCall = int32_t(0x8876086Cu);
constexpr Result e_Result_OutOfVideoMemory = int32_t(0x8876017Cu);
constexpr Result e_Result_NoInterface = int32_t(0x80004002u);
constexpr Result e_Result_Fail = int32_t(0x80004005u);

// Success is wider than e_Result_Ok: CQuery::GetData returns 1 while a query is pending, and
// Succeeded(1) is true. Compare with e_Result_Ok where the two must be told apart.
inline bool Succeeded(Result p_nResult) { return p_nResult >= 0; }
inline bool Failed(Result p_nResult) { return p_nResult < 0; }

enum EBackend : int
{
    e_Backend_GL = 0,         // OpenGL 3.3 core through SDL2 and libepoxy
    e_Backend_Recording = 1,  // no GPU: CPU copies and a call log
};

// Pixel formats.
enum EFormat : uint32_t
{
    e_Format_Unknown = 0,
    e_Format_R8G8B8 = 20,
    e_Format_A8R8G8B8 = 21,
    e_Format_X8R8G8B8 = 22,
    e_Format_R5G6B5 = 23,
    e_Format_X1R5G5B5 = 24,
    e_Format_A1R5G5B5 = 25,
    e_Format_A4R4G4B4 = 26,
    e_Format_A8 = 28,
    e_Format_A2B10G10R10 = 31,
    e_Format_A8B8G8R8 = 32,
    e_Format_G16R16 = 34,
    e_Format_A16B16G16R16 = 36,
    e_Format_P8 = 41,
    e_Format_L8 = 50,
    e_Format_A8L8 = 51,
    e_Format_D16_Lockable = 70,
    e_Format_D32 = 71,
    e_Format_D15S1 = 73,
    e_Format_D24S8 = 75,
    e_Format_D24X8 = 77,
    e_Format_D24X4S4 = 79,
    e_Format_D16 = 80,
    e_Format_VertexData = 100,
    // The format an index buffer reports through GetFormat. 16-bit indices reach vertex 65535 at
    // most; beyond that the buffer needs Index32.
    e_Format_Index16 = 101,
    e_Format_Index32 = 102,
    e_Format_R16F = 111,
    e_Format_G16R16F = 112,
    e_Format_A16B16G16R16F = 113,
    e_Format_R32F = 114,
    e_Format_G32R32F = 115,
    e_Format_A32B32G32R32F = 116,
    // The compressed formats have values far above the others, so a table over all formats needs a
    // lookup or a switch, not direct indexing by value.
    e_Format_DXT1 = 0x31545844u,
    e_Format_DXT3 = 0x33545844u,
    e_Format_DXT5 = 0x35545844u,
};

// These numbers do not follow ETextureKind: cube is kind 1 but type 5, and volume is kind 2 but
// type 4. Converting between them takes an explicit mapping, not an offset.
enum EResourceType : uint32_t
{
    e_ResourceType_Surface = 1,
    e_ResourceType_Volume = 2,
    e_ResourceType_Texture = 3,
    e_ResourceType_VolumeTexture = 4,
    e_ResourceType_CubeTexture = 5,
    e_ResourceType_VertexBuffer = 6,
    e_ResourceType_IndexBuffer = 7,
};

// Usage bits.
constexpr uint32_t e_Usage_RenderTarget = 0x1;
// CTexture::IsRenderTarget is true for this bit as well as for e_Usage_RenderTarget, so code that
// wants colour targets only must also look at the format.
constexpr uint32_t e_Usage_DepthStencil = 0x2;
constexpr uint32_t e_Usage_WriteOnly = 0x8;
constexpr uint32_t e_Usage_Points = 0x40;
constexpr uint32_t e_Usage_Dynamic = 0x200;
constexpr uint32_t e_Usage_AutoGenMipMap = 0x400;

// A choice, not a set of bits: Scratch (3) has the bits of both Managed (1) and SystemMem (2), so
// test pools with ==, not with &.
enum EPool : uint32_t
{
    e_Pool_Default = 0,
    e_Pool_Managed = 1,
    e_Pool_SystemMem = 2,
    e_Pool_Scratch = 3,
};

// Lock flags.
constexpr uint32_t e_Lock_ReadOnly = 0x10;
constexpr uint32_t e_Lock_NoSysLock = 0x800;
// For nested buffer locks the promise counts only when every lock of the nest makes it.
constexpr uint32_t e_Lock_NoOverwrite = 0x1000;
constexpr uint32_t e_Lock_Discard = 0x2000;
constexpr uint32_t e_Lock_DoNotWait = 0x4000;
// The caller writes every byte of what it locks before the unlock: a new
// resource's owed zeros are then written only outside the locked range.
constexpr uint32_t e_Lock_WritesAll = 0x100000;

// The value is the face index that CTexture expects, and levels are stored face by face. With 9
// levels, level 2 of PositiveZ is record 4 * 9 + 2 = 38, so reordering the faces would address
// other data.
enum ECubeFace : uint32_t
{
    e_CubeFace_PositiveX = 0,
    e_CubeFace_NegativeX = 1,
    e_CubeFace_PositiveY = 2,
    e_CubeFace_NegativeY = 3,
    e_CubeFace_PositiveZ = 4,
    e_CubeFace_NegativeZ = 5,
};

// Render states.
enum ERenderState : uint32_t
{
    e_RS_ZEnable = 7,
    e_RS_FillMode = 8,
    e_RS_ShadeMode = 9,
    e_RS_ZWriteEnable = 14,
    e_RS_AlphaTestEnable = 15,
    e_RS_LastPixel = 16,
    e_RS_SrcBlend = 19,
    e_RS_DestBlend = 20,
    e_RS_CullMode = 22,
    e_RS_ZFunc = 23,
    e_RS_AlphaRef = 24,
    e_RS_AlphaFunc = 25,
    e_RS_DitherEnable = 26,
    e_RS_AlphaBlendEnable = 27,
    e_RS_FogEnable = 28,
    e_RS_SpecularEnable = 29,
    e_RS_StencilEnable = 52,
    e_RS_StencilFail = 53,
    e_RS_StencilZFail = 54,
    e_RS_StencilPass = 55,
    e_RS_StencilFunc = 56,
    e_RS_StencilRef = 57,
    e_RS_StencilMask = 58,
    e_RS_StencilWriteMask = 59,
    e_RS_TextureFactor = 60,
    e_RS_Wrap0 = 128,
    e_RS_Clipping = 136,
    e_RS_Lighting = 137,
    e_RS_Ambient = 139,
    e_RS_ColorVertex = 141,
    e_RS_NormalizeNormals = 143,
    e_RS_PointSize = 154,
    e_RS_ColorWriteEnable = 168,
    e_RS_BlendOp = 171,
    e_RS_ScissorTestEnable = 174,
    e_RS_SlopeScaleDepthBias = 175,
    e_RS_TwoSidedStencilMode = 185,
    // The four CCW states repeat the order of StencilFail to StencilFunc, each 133 higher (53
    // becomes 186, 56 becomes 189). The reference and the two masks have no CCW counterpart here.
    e_RS_CCWStencilFail = 186,
    e_RS_CCWStencilZFail = 187,
    e_RS_CCWStencilPass = 188,
    e_RS_CCWStencilFunc = 189,
    // The write masks of targets 1 to 3 do not follow that of target 0: target 0 uses state 168,
    // and target N above 0 uses 189 + N.
    e_RS_ColorWriteEnable1 = 190,
    e_RS_ColorWriteEnable2 = 191,
    e_RS_ColorWriteEnable3 = 192,
    e_RS_BlendFactor = 193,
    e_RS_SRGBWriteEnable = 194,
    e_RS_DepthBias = 195,
    e_RS_SeparateAlphaBlendEnable = 206,
    e_RS_SrcBlendAlpha = 207,
    e_RS_DestBlendAlpha = 208,
    e_RS_BlendOpAlpha = 209,
};
// Bounds the state number, not how many states are named above. The highest one listed is 209, and
// a backend reads a state by using its number directly as the index.
constexpr uint32_t kRenderStateCount = 256;

// Value minus one is a three-bit set: 1 passes on less, 2 on equal, 4 on greater. NotEqual is 6 -
// 1 = 5, less or greater. OpenGL's comparison constants run in the same order from GL_NEVER. Zero
// is not a valid comparison.
enum ECompare : uint32_t
{
    e_Cmp_Never = 1,
    e_Cmp_Less = 2,
    e_Cmp_Equal = 3,
    e_Cmp_LessEqual = 4,
    e_Cmp_Greater = 5,
    e_Cmp_NotEqual = 6,
    e_Cmp_GreaterEqual = 7,
    e_Cmp_Always = 8,
};

enum EStencilOp : uint32_t
{
    e_StencilOp_Keep = 1,
    e_StencilOp_Zero = 2,
    e_StencilOp_Replace = 3,
    // The Sat pair stops at the limits and the plain pair wraps: with 8 stencil bits, 255 goes to
    // 255 under IncrSat and to 0 under Incr. OpenGL's GL_INCR is the clamping one, so the similar
    // names do not match.
    e_StencilOp_IncrSat = 4,
    e_StencilOp_DecrSat = 5,
    e_StencilOp_Invert = 6,
    e_StencilOp_Incr = 7,
    e_StencilOp_Decr = 8,
};

// Numbering starts at 1, so a state word left at 0 is no valid factor, not e_Blend_Zero.
enum EBlend : uint32_t
{
    e_Blend_Zero = 1,
    e_Blend_One = 2,
    e_Blend_SrcColor = 3,
    e_Blend_InvSrcColor = 4,
    e_Blend_SrcAlpha = 5,
    e_Blend_InvSrcAlpha = 6,
    e_Blend_DestAlpha = 7,
    e_Blend_InvDestAlpha = 8,
    e_Blend_DestColor = 9,
    e_Blend_InvDestColor = 10,
    e_Blend_SrcAlphaSat = 11,
    e_Blend_BothSrcAlpha = 12,
    e_Blend_BothInvSrcAlpha = 13,
    e_Blend_BlendFactor = 14,
    e_Blend_InvBlendFactor = 15,
};

enum EBlendOp : uint32_t
{
    e_BlendOp_Add = 1,
    // Subtract is source minus destination and RevSubtract the reverse: with 0.75 over 0.25 the
    // first gives 0.5, the second -0.5, which a normalized target clamps to 0.
    e_BlendOp_Subtract = 2,
    e_BlendOp_RevSubtract = 3,
    e_BlendOp_Min = 4,
    e_BlendOp_Max = 5,
};

enum ECull : uint32_t
{
    e_Cull_None = 1,
    e_Cull_CW = 2,
    e_Cull_CCW = 3,
};

enum EFill : uint32_t
{
    e_Fill_Point = 1,
    e_Fill_Wireframe = 2,
    e_Fill_Solid = 3,
};

// The kind decides how many vertices a primitive count needs: 10 triangles take 30 vertices as a
// list, but 12 as a strip or a fan.
enum EPrimitive : uint32_t
{
    e_Prim_PointList = 1,
    e_Prim_LineList = 2,
    e_Prim_LineStrip = 3,
    e_Prim_TriangleList = 4,
    e_Prim_TriangleStrip = 5,
    e_Prim_TriangleFan = 6,
};

// Sampler states, per stage 0-15.
enum ESamplerState : uint32_t
{
    e_SS_AddressU = 1,
    e_SS_AddressV = 2,
    e_SS_AddressW = 3,
    e_SS_BorderColor = 4,
    e_SS_MagFilter = 5,
    e_SS_MinFilter = 6,
    e_SS_MipFilter = 7,
    e_SS_MipMapLodBias = 8,
    e_SS_MaxMipLevel = 9,
    e_SS_MaxAnisotropy = 10,
};
// Bounds the state number; the listed ones run from 1 to 10, so index 0 has no named state.
constexpr uint32_t kSamplerStateCount = 14;
constexpr uint32_t kSamplerCount = 16;

enum ETextureAddress : uint32_t
{
    e_Address_Wrap = 1,
    e_Address_Mirror = 2,
    e_Address_Clamp = 3,
    e_Address_Border = 4,
    e_Address_MirrorOnce = 5,
};

enum ETextureFilter : uint32_t
{
    e_Filter_None = 0,
    e_Filter_Point = 1,
    e_Filter_Linear = 2,
    e_Filter_Anisotropic = 3,
};

// Texture-stage states of the fixed-function pixel stages.
enum ETextureStageState : uint32_t
{
    e_TSS_ColorOp = 1,
    e_TSS_ColorArg1 = 2,
    e_TSS_ColorArg2 = 3,
    e_TSS_AlphaOp = 4,
    e_TSS_AlphaArg1 = 5,
    e_TSS_AlphaArg2 = 6,
    e_TSS_TexCoordIndex = 11,
};
constexpr uint32_t kTextureStageStateCount = 33;
// Half of kSamplerCount: a stage number from 8 to 15 is valid for sampler states but out of range
// for texture-stage states.
constexpr uint32_t kTextureStageCount = 8;

enum ETextureOp : uint32_t
{
    e_TOP_Disable = 1,
    e_TOP_SelectArg1 = 2,
    e_TOP_SelectArg2 = 3,
    e_TOP_Modulate = 4,
    // Doubles the product, so two mid-grey inputs keep their level: 0.5 * 0.5 * 2 = 0.5.
    e_TOP_Modulate2X = 5,
    e_TOP_Modulate4X = 6,
    e_TOP_Add = 7,
};

enum ETextureArg : uint32_t
{
    e_TA_Diffuse = 0,
    e_TA_Current = 1,
    e_TA_Texture = 2,
    e_TA_TFactor = 3,
};

enum ETransform : uint32_t
{
    e_Transform_View = 2,
    e_Transform_Projection = 3,
    // Far from the other two, so an array indexed directly by transform would need 257 entries.
    e_Transform_World = 256,
};

// Clear flags.
constexpr uint32_t e_Clear_Target = 0x1;
constexpr uint32_t e_Clear_ZBuffer = 0x2;
constexpr uint32_t e_Clear_Stencil = 0x4;

// Flexible vertex format bits.
constexpr uint32_t e_FVF_XYZ = 0x002;
constexpr uint32_t e_FVF_XYZRHW = 0x004;
constexpr uint32_t e_FVF_Normal = 0x010;
constexpr uint32_t e_FVF_Diffuse = 0x040;
constexpr uint32_t e_FVF_Specular = 0x080;
constexpr uint32_t e_FVF_Tex1 = 0x100;
constexpr uint32_t e_FVF_Tex2 = 0x200;
// The texture coordinate count is a number in bits 8 to 11, not a flag per set: (0x252 & 0xF00) >>
// 8 is 2. OR-ing Tex1 with Tex2 gives 0x300, which means three sets.
constexpr uint32_t e_FVF_TexCountMask = 0xF00;

// Vertex declarations.
enum EDeclType : uint8_t
{
    e_DeclType_Float1 = 0,
    e_DeclType_Float2 = 1,
    e_DeclType_Float3 = 2,
    e_DeclType_Float4 = 3,
    e_DeclType_Color = 4,  // 32-bit ARGB word, read as (R, G, B, A)
    e_DeclType_UByte4 = 5,
    e_DeclType_Short2 = 6,
    e_DeclType_Short4 = 7,
    e_DeclType_UByte4N = 8,
    e_DeclType_Short2N = 9,
    e_DeclType_Short4N = 10,
    e_DeclType_UShort2N = 11,
    e_DeclType_UShort4N = 12,
    e_DeclType_UDec3 = 13,
    e_DeclType_Dec3N = 14,
    e_DeclType_Float16_2 = 15,
    e_DeclType_Float16_4 = 16,
    e_DeclType_Unused = 17,
};

enum EDeclUsage : uint8_t
{
    e_DeclUsage_Position = 0,
    e_DeclUsage_BlendWeight = 1,
    e_DeclUsage_BlendIndices = 2,
    e_DeclUsage_Normal = 3,
    e_DeclUsage_PSize = 4,
    e_DeclUsage_TexCoord = 5,
    e_DeclUsage_Tangent = 6,
    e_DeclUsage_Binormal = 7,
    e_DeclUsage_PositionT = 9,
    e_DeclUsage_Color = 10,
};

constexpr uint32_t kStreamCount = 16;
constexpr uint32_t kRenderTargetCount = 4;
constexpr uint32_t kVertexConstantCount = 256;  // vertex registers c0-c255
constexpr uint32_t kPixelConstantCount = 224;   // pixel registers c0-c223
constexpr uint32_t kMaxVertexAttributes = 16;

// One element of a vertex declaration. The location is the vertex input of
// the shaders (the component number); -1 derives it from usage and index.
struct SVertexElement
{
    uint16_t m_nStream = 0;
    uint16_t m_nOffset = 0;
    uint8_t m_nType = e_DeclType_Unused;
    uint8_t m_nMethod = 0;
    uint8_t m_nUsage = 0;
    uint8_t m_nUsageIndex = 0;
    // Signed because 0 is a real shader input and cannot mean "not given".
    int8_t m_nLocation = -1;
};

// Viewport in pixels, measured from the top-left corner of the target.
struct SViewportRect
{
    // A default viewport has no area, so the recording backend's Clear fills nothing until a size
    // is set.
    uint32_t m_nX = 0;
    uint32_t m_nY = 0;
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    float m_fMinZ = 0.0f;
    float m_fMaxZ = 1.0f;
};

// Right and bottom are exclusive where the recording backend clips a clear: left 10 and right 20
// cover 10 columns. Edges are signed and may lie outside the target.
struct SRect
{
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;
};

struct SDisplayModeInfo
{
    uint32_t m_nWidth = 0;
    uint32_t m_nHeight = 0;
    uint32_t m_nRefreshRate = 0;
    uint32_t m_nFormat = e_Format_Unknown;
};

struct SLockedRect
{
    int32_t m_nPitch = 0;
    void* m_pBits = nullptr;
};

struct SLockedBox
{
    int32_t m_nRowPitch = 0;
    // Bytes from one slice to the next. With tight rows of 16 four-byte pixels and 8 rows, the row
    // pitch is 64, the slice pitch 512, and slice 3 starts at byte 1536.
    int32_t m_nSlicePitch = 0;
    void* m_pBits = nullptr;
};

// Presentation parameters given at creation and reset.
struct SPresentParameters
{
    uint32_t m_nBackBufferWidth = 0;
    uint32_t m_nBackBufferHeight = 0;
    uint32_t m_nBackBufferFormat = e_Format_Unknown;
    uint32_t m_nBackBufferCount = 1;
    uint32_t m_nMultiSampleType = 0;
    uint32_t m_nSwapEffect = 1;  // discard
    bool m_bWindowed = true;
    bool m_bEnableAutoDepthStencil = false;
    uint32_t m_nAutoDepthStencilFormat = e_Format_Unknown;
    uint32_t m_nFullScreenRefreshRate = 0;
    bool m_bVerticalSync = false;  // default interval (1) instead of immediate
};

// Behaviour flags of device creation.
constexpr uint32_t e_Create_SoftwareVertexProcessing = 0x20;
constexpr uint32_t e_Create_HardwareVertexProcessing = 0x40;
constexpr uint32_t e_Create_Multithreaded = 0x4;

}  // namespace Gpu
