// OpenGL 3.3 core backend of the device, over SDL2 and libepoxy.
//
// Conventions (fixed here, never in the engine above):
// - every target, the back buffer included, is a texture drawn through an
//   FBO; rows are stored top first, so viewports, scissors and texture rows
//   keep their top-down meaning, and Present flips once while blitting;
// - vertex programs end with y = -y (the flip), z = 2z - w (depth 0..1) and
//   a half-pixel shift that puts pixel centres where Direct3D 9 has them;
// - the flip reverses winding: "cull clockwise" culls GL's front faces;
// - colours in textures and vertex colours are B, G, R, A bytes; vertex
//   colours (D3DCOLOR, FVF colours, and four normalised bytes declared as a
//   colour) reach the shaders as (R, G, B, A);
// - alpha test runs at the end of every fragment program;
// - constant registers are CPU register files pushed to the program at draw.
//
// Threads: one context per calling thread, all in one share group, taken
// from a pool made at creation; contexts are current without a surface and
// the presenting thread binds the window's surface only while it presents.

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/data_paths.h"
#include "platform/log.h"
#include "render/gpu/gpu_backend.h"
#include "render/gpu/gpu_formats.h"
#include "platform/outside_file.h"

namespace Gpu
{

namespace
{

// Layer failures go to "Log.txt" and to the debugger output.
void Report(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
// The message is built in a 1024-byte stack buffer, and vsnprintf cuts longer text but still ends
// it with a zero. It is then passed on through "%s", because compiler logs and SDL errors may hold
// percent signs that must not be read as a second format.
void Report(const char* p_szFormat, ...)
{
    char szText[1024];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    LogPrint("%s", szText);
    DebugPrintLine("%s", szText);
}

// Sizes the context array and the per-context arrays in SProgram. Contexts are also kept as single
// bits in 32-bit masks (1u << index), so this cannot grow past 32 without wider masks.
constexpr int kContextPoolSize = 8;
// Contexts made with the device: its creating thread, the loading screen's
// and the rendering thread's. Other threads (resource loaders) get theirs
// made when they first call the device.
constexpr int kInitialContexts = 3;
// Written into a mirror entry when GL was changed behind the mirror's back: the 0 or 1 of an
// enable flag, or a GL enum, then compares unequal and the GL call is made again.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
// Uploads and the present bind their textures on unit 31, above the units the samplers use, so the
// bindings recorded in each context's mirror stay true while a texture is created or filled. GL
// 3.3 promises at least 48 combined units, so unit 31 exists.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + 31;

// The layer's own text around every shader file.
const char* const kVertexPrelude =
    "#version 330 core\n"
    "uniform vec4 vc[256];\n"
    "uniform vec4 qlb_HalfPixel;\n"
    "out vec4 vCol0; out vec4 vCol1;\n"
    "out vec4 vTex0; out vec4 vTex1; out vec4 vTex2; out vec4 vTex3;\n"
    "out vec4 vTex4; out vec4 vTex5; out vec4 vTex6; out vec4 vTex7;\n"
    "#define main qlb_main\n"
    "#line 1\n";
const char* const kVertexEpilogue =
    "\n#undef main\n"
    "void main()\n"
    "{\n"
    "    qlb_main();\n"
    "    vec4 p = gl_Position;\n"
    "    gl_Position = vec4(p.x + qlb_HalfPixel.x * p.w, -p.y + qlb_HalfPixel.y * p.w, 2.0 * p.z - p.w, p.w);\n"
    "}\n";
const char* const kPixelPrelude =
    "#version 330 core\n"
    "uniform vec4 pc[224];\n"
    "uniform int qlb_AlphaFunc;\n"
    "uniform float qlb_AlphaRef;\n"
    "in vec4 vCol0; in vec4 vCol1;\n"
    "in vec4 vTex0; in vec4 vTex1; in vec4 vTex2; in vec4 vTex3;\n"
    "in vec4 vTex4; in vec4 vTex5; in vec4 vTex6; in vec4 vTex7;\n"
    "layout(location = 0) out vec4 oC0;\n"
    "layout(location = 1) out vec4 oC1;\n"
    "layout(location = 2) out vec4 oC2;\n"
    "layout(location = 3) out vec4 oC3;\n"
    "#define main qlb_main\n"
    "#line 1\n";
const char* const kPixelEpilogue =
    "\n#undef main\n"
    "bool qlb_AlphaPasses(float p_fAlpha)\n"
    "{\n"
    "    float a = floor(clamp(p_fAlpha, 0.0, 1.0) * 255.0 + 0.5);\n"
    "    switch (qlb_AlphaFunc)\n"
    "    {\n"
    "    case 1: return false;\n"
    "    case 2: return a < qlb_AlphaRef;\n"
    "    case 3: return a == qlb_AlphaRef;\n"
    "    case 4: return a <= qlb_AlphaRef;\n"
    "    case 5: return a > qlb_AlphaRef;\n"
    "    case 6: return a != qlb_AlphaRef;\n"
    "    case 7: return a >= qlb_AlphaRef;\n"
    "    default: return true;\n"
    "    }\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    qlb_main();\n"
    "    if (!qlb_AlphaPasses(oC0.a))\n"
    "        discard;\n"
    "}\n";

// How one device format is stored and uploaded in GL. An internal format of 0 means the format is
// not supported; compressed formats leave m_eFormat and m_eType at 0, as their upload calls take
// only the internal format and a byte size.
struct SGLFormat
{
    GLenum m_eInternal = 0;
    GLenum m_eFormat = 0;
    GLenum m_eType = 0;
    bool m_bCompressed = false;
    GLint m_aSwizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool m_bSwizzle = false;
};

// Maps a device format to its GL upload description. A format without a case comes back with
// m_eInternal 0, which CreateTexture turns into a failure. The swizzle makes formats with missing
// channels sample as the engine expects, without any change to the shaders.
SGLFormat GetGLFormat(uint32_t p_nFormat)
{
    SGLFormat F;
    auto Set = [&F](GLenum p_eInternal, GLenum p_eFormat, GLenum p_eType) {
        F.m_eInternal = p_eInternal;
        F.m_eFormat = p_eFormat;
        F.m_eType = p_eType;
    };
    auto Swizzle = [&F](GLint r, GLint g, GLint b, GLint a) {
        F.m_aSwizzle[0] = r;
        F.m_aSwizzle[1] = g;
        F.m_aSwizzle[2] = b;
        F.m_aSwizzle[3] = a;
        F.m_bSwizzle = true;
    };
    switch (p_nFormat)
    {
    case e_Format_A8R8G8B8: Set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE); break;
    // The fourth byte is uploaded with the rest but never sampled: the swizzle returns one for
    // alpha, so a texel of 0x00FF0000 reads as opaque red rather than transparent red.
    case e_Format_X8R8G8B8:
        Set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
        Swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case e_Format_A8B8G8R8: Set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE); break;
    case e_Format_R8G8B8: Set(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE); break;
    case e_Format_R5G6B5: Set(GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5); break;
    case e_Format_X1R5G5B5:
        Set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
        Swizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ONE);
        break;
    case e_Format_A1R5G5B5: Set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV); break;
    case e_Format_A4R4G4B4: Set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV); break;
    // The single channel lives in red; the swizzle returns it as alpha with black colour, so a
    // byte of 255 samples as (0, 0, 0, 1).
    case e_Format_A8:
        Set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        Swizzle(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED);
        break;
    case e_Format_L8:
    case e_Format_P8:
        Set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
        Swizzle(GL_RED, GL_RED, GL_RED, GL_ONE);
        break;
    // The low byte comes first in memory and lands in red, the high byte in green. The word 0x80FF
    // therefore samples as colour (1, 1, 1) with an alpha of about 0.5.
    case e_Format_A8L8:
        Set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
        Swizzle(GL_RED, GL_RED, GL_RED, GL_GREEN);
        break;
    case e_Format_A2B10G10R10: Set(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV); break;
    // One- and two-channel formats read their missing channels as one.
    case e_Format_G16R16:
        Set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
        Swizzle(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case e_Format_A16B16G16R16: Set(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT); break;
    case e_Format_R16F:
        Set(GL_R16F, GL_RED, GL_HALF_FLOAT);
        Swizzle(GL_RED, GL_ONE, GL_ONE, GL_ONE);
        break;
    case e_Format_G16R16F:
        Set(GL_RG16F, GL_RG, GL_HALF_FLOAT);
        Swizzle(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case e_Format_A16B16G16R16F: Set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT); break;
    case e_Format_R32F:
        Set(GL_R32F, GL_RED, GL_FLOAT);
        Swizzle(GL_RED, GL_ONE, GL_ONE, GL_ONE);
        break;
    case e_Format_G32R32F:
        Set(GL_RG32F, GL_RG, GL_FLOAT);
        Swizzle(GL_RED, GL_GREEN, GL_ONE, GL_ONE);
        break;
    case e_Format_A32B32G32R32F: Set(GL_RGBA32F, GL_RGBA, GL_FLOAT); break;
    case e_Format_DXT1:
        Set(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0);
        F.m_bCompressed = true;
        break;
    case e_Format_DXT3:
        Set(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0);
        F.m_bCompressed = true;
        break;
    case e_Format_DXT5:
        Set(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0);
        F.m_bCompressed = true;
        break;
    // These three depth formats share one GL storage of 24 depth and 8 stencil bits, whatever
    // smaller sizes their names give.
    case e_Format_D24S8:
    case e_Format_D24X4S4:
    case e_Format_D15S1: Set(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8); break;
    case e_Format_D24X8:
    case e_Format_D32: Set(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT); break;
    case e_Format_D16:
    case e_Format_D16_Lockable: Set(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT); break;
    default: break;
    }
    return F;
}

// The target a texture is bound to. The image calls for a cube map need the target of a single
// face instead, which the callers work out from the face number.
GLenum TextureTarget(const CTexture& p_Texture)
{
    switch (p_Texture.GetKind())
    {
    case e_TextureKind_Cube: return GL_TEXTURE_CUBE_MAP;
    case e_TextureKind_Volume: return GL_TEXTURE_3D;
    default: return GL_TEXTURE_2D;
    }
}

// GL's eight comparison enums follow each other in the same order as the device's values, which
// start at 1, so adding is enough: 4 (less or equal) gives GL_NEVER + 3, which is GL_LEQUAL. A
// value out of range lets everything pass.
GLenum CompareFunc(uint32_t p_nCmp)
{
    return (p_nCmp >= e_Cmp_Never && p_nCmp <= e_Cmp_Always) ? GLenum(GL_NEVER + (p_nCmp - 1)) : GL_ALWAYS;
}

// The names cross over here: the device's saturating operations are GL's plain GL_INCR and
// GL_DECR, and the device's plain ones are GL's wrapping pair. An unlisted value keeps the stencil
// as it is.
GLenum StencilOp(uint32_t p_nOp)
{
    switch (p_nOp)
    {
    case e_StencilOp_Zero: return GL_ZERO;
    case e_StencilOp_Replace: return GL_REPLACE;
    case e_StencilOp_IncrSat: return GL_INCR;
    case e_StencilOp_DecrSat: return GL_DECR;
    case e_StencilOp_Invert: return GL_INVERT;
    case e_StencilOp_Incr: return GL_INCR_WRAP;
    case e_StencilOp_Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// The two "Both" factors give only their source half here. ApplyRenderStates sets the matching
// destination factor afterwards, since one value cannot be turned into two by this function.
GLenum BlendFactor(uint32_t p_nBlend)
{
    switch (p_nBlend)
    {
    case e_Blend_Zero: return GL_ZERO;
    case e_Blend_One: return GL_ONE;
    case e_Blend_SrcColor: return GL_SRC_COLOR;
    case e_Blend_InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case e_Blend_SrcAlpha:
    case e_Blend_BothSrcAlpha: return GL_SRC_ALPHA;
    case e_Blend_InvSrcAlpha:
    case e_Blend_BothInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case e_Blend_DestAlpha: return GL_DST_ALPHA;
    case e_Blend_InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case e_Blend_DestColor: return GL_DST_COLOR;
    case e_Blend_InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case e_Blend_SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case e_Blend_BlendFactor: return GL_CONSTANT_COLOR;
    case e_Blend_InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// An unlisted operation falls back to adding, GL's own default. Minimum and maximum ignore the
// blend factors in GL.
GLenum BlendEquation(uint32_t p_nOp)
{
    switch (p_nOp)
    {
    case e_BlendOp_Subtract: return GL_FUNC_SUBTRACT;
    case e_BlendOp_RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case e_BlendOp_Min: return GL_MIN;
    case e_BlendOp_Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// By primitive type (e_Prim_PointList = 1 ... e_Prim_TriangleFan = 6).
constexpr GLenum kPrimitiveModes[7] = {GL_TRIANGLES,  GL_POINTS,         GL_LINES,       GL_LINE_STRIP,
                                       GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
// Holds the enum to the order of the table above, which is indexed by it directly; a renumbered
// primitive type stops the build instead of drawing the wrong shape.
static_assert(e_Prim_PointList == 1 && e_Prim_LineList == 2 && e_Prim_LineStrip == 3 && e_Prim_TriangleList == 4 &&
              e_Prim_TriangleStrip == 5 && e_Prim_TriangleFan == 6);

// Type 0 and types of 7 or more draw as triangles, so the table is not read past its end.
GLenum PrimitiveMode(uint32_t p_nType) { return p_nType < 7 ? kPrimitiveModes[p_nType] : GL_TRIANGLES; }

// Mirror-once needs GL support that Initialize tests for and passes on as p_bMirrorClamp; without
// it the address is clamped to the edge, which is right inside 0 to 1 and differs only in the
// mirrored part. An unlisted mode repeats.
GLint AddressMode(uint32_t p_nAddress, bool p_bMirrorClamp)
{
    switch (p_nAddress)
    {
    case e_Address_Mirror: return GL_MIRRORED_REPEAT;
    case e_Address_Clamp: return GL_CLAMP_TO_EDGE;
    case e_Address_Border: return GL_CLAMP_TO_BORDER;
    case e_Address_MirrorOnce: return p_bMirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Render and sampler states are plain 32-bit words, and some carry the bits of a float: 0x3F800000
// gives 1.0. Copying the bytes avoids reading an integer through a float pointer, which the
// language does not allow.
float FloatFromBits(uint32_t p_nBits)
{
    float fValue;
    std::memcpy(&fValue, &p_nBits, 4);
    return fValue;
}

// Splits a word laid out as alpha, red, green, blue from the top byte down into R, G, B, A floats
// from 0 to 1: 0x80FF0000 gives (1, 0, 0, 0.502). p_pOut must have room for four floats.
void ColorToFloats(uint32_t p_nColor, float* p_pOut)
{
    p_pOut[0] = float((p_nColor >> 16) & 0xFF) / 255.0f;
    p_pOut[1] = float((p_nColor >> 8) & 0xFF) / 255.0f;
    p_pOut[2] = float(p_nColor & 0xFF) / 255.0f;
    p_pOut[3] = float((p_nColor >> 24) & 0xFF) / 255.0f;
}

// Vertex attribute as GL wants it.
struct SAttribute
{
    GLuint m_nBuffer = 0;
    // Usually a component count of 1 to 4, but it may also be the enum GL_BGRA, which
    // glVertexAttribPointer accepts in place of a count.
    GLint m_nSize = 0;
    GLenum m_eType = 0;
    GLboolean m_bNormalized = GL_FALSE;
    GLsizei m_nStride = 0;
    uintptr_t m_nOffset = 0;
    // Lets SetAttribute skip a pointer that is already set. The buffer is compared by its GL name,
    // and GL may give a deleted name to a new buffer; DestroyBuffer therefore marks the attributes
    // that used the name as unknown.
    bool operator==(const SAttribute& o) const
    {
        return m_nBuffer == o.m_nBuffer && m_nSize == o.m_nSize && m_eType == o.m_eType &&
               m_bNormalized == o.m_bNormalized && m_nStride == o.m_nStride && m_nOffset == o.m_nOffset;
    }
};

// Fills in only size, type and normalisation; the caller adds buffer, stride and offset. The
// normalised flag is written only when it is true, so p_Out must come in freshly made. False means
// the type has no GL match, and the caller then leaves the element out.
bool DeclTypeToAttribute(uint8_t p_nType, SAttribute& p_Out)
{
    switch (p_nType)
    {
    case e_DeclType_Float1: p_Out.m_nSize = 1; p_Out.m_eType = GL_FLOAT; break;
    case e_DeclType_Float2: p_Out.m_nSize = 2; p_Out.m_eType = GL_FLOAT; break;
    case e_DeclType_Float3: p_Out.m_nSize = 3; p_Out.m_eType = GL_FLOAT; break;
    case e_DeclType_Float4: p_Out.m_nSize = 4; p_Out.m_eType = GL_FLOAT; break;
    // GL_BGRA as the size swaps the stored B, G, R, A bytes into R, G, B, A for the shader. GL
    // accepts it only with this kind of byte type and with normalisation on.
    case e_DeclType_Color: p_Out.m_nSize = GL_BGRA; p_Out.m_eType = GL_UNSIGNED_BYTE; p_Out.m_bNormalized = GL_TRUE; break;
    case e_DeclType_UByte4: p_Out.m_nSize = 4; p_Out.m_eType = GL_UNSIGNED_BYTE; break;
    case e_DeclType_Short2: p_Out.m_nSize = 2; p_Out.m_eType = GL_SHORT; break;
    case e_DeclType_Short4: p_Out.m_nSize = 4; p_Out.m_eType = GL_SHORT; break;
    case e_DeclType_UByte4N: p_Out.m_nSize = 4; p_Out.m_eType = GL_UNSIGNED_BYTE; p_Out.m_bNormalized = GL_TRUE; break;
    case e_DeclType_Short2N: p_Out.m_nSize = 2; p_Out.m_eType = GL_SHORT; p_Out.m_bNormalized = GL_TRUE; break;
    case e_DeclType_Short4N: p_Out.m_nSize = 4; p_Out.m_eType = GL_SHORT; p_Out.m_bNormalized = GL_TRUE; break;
    case e_DeclType_UShort2N: p_Out.m_nSize = 2; p_Out.m_eType = GL_UNSIGNED_SHORT; p_Out.m_bNormalized = GL_TRUE; break;
    case e_DeclType_UShort4N: p_Out.m_nSize = 4; p_Out.m_eType = GL_UNSIGNED_SHORT; p_Out.m_bNormalized = GL_TRUE; break;
    case e_DeclType_Float16_2: p_Out.m_nSize = 2; p_Out.m_eType = GL_HALF_FLOAT; break;
    case e_DeclType_Float16_4: p_Out.m_nSize = 4; p_Out.m_eType = GL_HALF_FLOAT; break;
    default: return false;
    }
    return true;
}

// Finds the shader input location of a vertex element. A location given in the element wins;
// otherwise it follows from the usage: texture coordinate 1 goes to 7 + 1 = 8, coordinate 2 to 11
// + 2 = 13, coordinate 4 to 11 + 0 = 11, and colour 1 to 10. A result of -1 makes ApplyVertexInput
// leave the element out. The flexible-format path and the defaults in SetAttribute use the same
// numbers (0, 1, 7 to 10), so they must change together.
int UsageLocation(const SVertexElement& p_Element)
{
    if (p_Element.m_nLocation >= 0)
        return p_Element.m_nLocation;
    switch (p_Element.m_nUsage)
    {
    case e_DeclUsage_Position:
    case e_DeclUsage_PositionT: return 0;
    case e_DeclUsage_Normal: return 1;
    case e_DeclUsage_Tangent: return 3;
    case e_DeclUsage_Binormal: return 4;
    case e_DeclUsage_BlendWeight: return 5;
    case e_DeclUsage_BlendIndices: return 6;
    case e_DeclUsage_TexCoord: return p_Element.m_nUsageIndex < 2 ? 7 + p_Element.m_nUsageIndex : 11 + (p_Element.m_nUsageIndex & 3);
    case e_DeclUsage_Color: return p_Element.m_nUsageIndex < 2 ? 9 + p_Element.m_nUsageIndex : -1;
    default: return -1;
    }
}

// The small uniforms last sent to a program, known only to the context that
// sent them (another context drawing with the program sends them all again).
struct SUniformValues
{
    // These starting values are not compared at first: a new program has no known context, so its
    // first draw sends each small uniform it has and fills them in.
    float m_afHalfPixel[2] = {};
    GLint m_nAlphaFunc = 0;
    float m_fAlphaRef = 0.0f;
    float m_afWorld[16] = {};
    float m_afView[16] = {};
    float m_afProjection[16] = {};
    GLint m_nPreTransformed = 0;
    float m_afViewport[4] = {};
    GLint m_anStage[2][4] = {};
    GLint m_anStageAlpha[2][4] = {};
    uint32_t m_nTFactor = 0;
};

// One linked pair of vertex and pixel stages with what a draw needs to feed it. A location of -1
// means the program does not read that uniform, and it is then not sent. An object with m_bValid
// false records a link that failed.
struct SProgram
{
    GLuint m_nName = 0;
    bool m_bValid = false;
    // A location and a register count for each constant array. The count is what the linker found
    // in use, so a draw sends that many registers and not the whole array.
    GLint m_nVC = -1, m_nVCCount = 0, m_nPC = -1, m_nPCCount = 0;
    GLint m_nHalfPixel = -1, m_nAlphaFunc = -1, m_nAlphaRef = -1;
    GLint m_nWorld = -1, m_nView = -1, m_nProjection = -1, m_nPreTransformed = -1, m_nViewport = -1;
    GLint m_anStage[2] = {-1, -1}, m_anStageAlpha[2] = {-1, -1}, m_nTFactor = -1;
    // The generation of the constants each context last sent to this program, by context index.
    // ApplyProgramUniforms sends the registers again when the device state's generation is a
    // different one.
    uint64_t m_anVCGeneration[kContextPoolSize] = {};
    uint64_t m_anPCGeneration[kContextPoolSize] = {};
    uint64_t m_nVertexSerial = 0, m_nPixelSerial = 0;
    uint32_t m_nVertexSlot = 0, m_nPixelSlot = 0;
    int m_nUniformsContext = -1;  // the context m_Uniforms is true for (-1: none)
    SUniformValues m_Uniforms;
};

// What one context has set, so that unchanged state makes no GL call.
struct SMirror
{
    uint32_t m_nDepthTest = kUnknown, m_nDepthFunc = kUnknown, m_nDepthMask = kUnknown;
    uint32_t m_anColorMask[kRenderTargetCount] = {kUnknown, kUnknown, kUnknown, kUnknown};
    uint32_t m_nBlend = kUnknown;
    uint32_t m_anBlendFunc[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
    uint32_t m_anBlendEq[2] = {kUnknown, kUnknown};
    uint32_t m_nBlendColor = kUnknown;
    uint32_t m_nCullEnable = kUnknown, m_nCullFace = kUnknown;
    uint32_t m_nStencil = kUnknown;
    uint32_t m_anStencilFunc[2][3] = {{kUnknown, kUnknown, kUnknown}, {kUnknown, kUnknown, kUnknown}};
    uint32_t m_anStencilOp[2][3] = {{kUnknown, kUnknown, kUnknown}, {kUnknown, kUnknown, kUnknown}};
    uint32_t m_nStencilWriteMask = kUnknown;
    uint32_t m_nFill = kUnknown;
    uint32_t m_nScissor = kUnknown;
    int32_t m_anScissorRect[4] = {-1, -1, -1, -1};
    uint32_t m_nPolygonOffset = kUnknown, m_nDepthBias = kUnknown, m_nSlopeBias = kUnknown;
    uint32_t m_anViewport[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
    uint32_t m_anDepthRange[2] = {kUnknown, kUnknown};
    GLuint m_nFramebuffer = kUnknown;
    GLuint m_nProgram = kUnknown;
    // The program epoch this mirror was last checked against. When a program is deleted, GL may
    // give its name to the next one made, so an equal name proves nothing across a change of epoch
    // and m_nProgram is then forgotten.
    uint64_t m_nProgramEpoch = 0;
    // Holds texture serials, not GL names; 0 means that nothing is known to be bound. The target
    // is kept beside it because each unit has a separate binding for 2D, cube and volume textures.
    GLuint m_anTexture[kSamplerCount] = {};
    GLenum m_aeTextureTarget[kSamplerCount] = {};
    // The device's own sampler words, not their GL translation, so that unchanged state is found
    // with one memory compare before anything is translated.
    uint32_t m_aSampler[kSamplerCount][kSamplerStateCount] = {};
    bool m_abSamplerValid[kSamplerCount] = {};
    SAttribute m_aAttributes[kMaxVertexAttributes];
    bool m_abAttributeEnabled[kMaxVertexAttributes] = {};
    // Separate from "enabled": an attribute may be enabled while its pointer has to be set again,
    // for instance after its buffer was deleted or refilled by another context.
    bool m_abAttributeKnown[kMaxVertexAttributes] = {};
    GLuint m_nElementBuffer = kUnknown;
};

// Names a set of render targets. Each of the four colour slots takes three values (texture serial,
// level, face) in entries 0 to 11, and the depth surface puts its serial and level in 12 and 13.
// An empty slot stays zero. Serials are used rather than GL names, since GL names come back after
// a deletion.
struct SFramebufferKey
{
    std::array<uint64_t, 15> m_aValues{};
    bool operator<(const SFramebufferKey& o) const { return m_aValues < o.m_aValues; }
};

// A GL context with everything that belongs to it alone: its vertex arrays, framebuffers, samplers
// and the record of its state. These stay with the context when one thread gives it back and
// another takes it, so the mirror goes on being true for the next owner.
struct SContext
{
    SDL_GLContext m_pContext = nullptr;
    // Place in the backend's pool (set once by the backend).
    int m_nIndex = 0;
    // Made with eglCreateContext on first need rather than by SDL.
    bool m_bMadeOnDemand = false;
    // Taken with a compare-and-swap by the thread that binds the context. It must be cleared only
    // after the context is no longer current, because a context can be current on one thread at a
    // time.
    std::atomic<bool> m_bInUse{false};
    bool m_bPrepared = false;
    // Vertex arrays, like framebuffers, are not shared within a share group, so each context makes
    // its own.
    GLuint m_nVertexArray = 0;
    // Empty: the present's full-window triangle has no vertex input.
    GLuint m_nPresentVertexArray = 0;
    // One sampler object for each unit, bound for good by PrepareContext. Later changes of
    // filtering or addressing only set parameters on them.
    GLuint m_anSamplers[kSamplerCount] = {};
    GLuint m_nUserBuffer = 0;
    std::map<SFramebufferKey, GLuint> m_aFramebuffers;
    uint64_t m_nFramebufferEpoch = 0;
    // The set the last lookup found: the next draw to the same targets skips the map.
    SFramebufferKey m_LastFramebufferKey;
    // Goes with the key above; 0 means there is no last lookup to compare with.
    GLuint m_nLastFramebuffer = 0;
    SMirror m_Mirror;
    // Texture units to look at on the next draw besides the device's changes
    // (this context's mirror was changed under them), units with a texture
    // bound, whether the vertex input must be built again, and the streams
    // the last built input reads.
    uint32_t m_nPendingUnits = 0xFFFFu;
    uint32_t m_nBoundUnits = 0;
    bool m_bPendingInput = true;
    uint32_t m_nInputStreams = 0;
    // The device state this context last drew with, at which change of it,
    // and how many other backend calls had been made then: when none of the
    // three moved, every binding, mirror and uniform is still what that
    // draw set, and the next draw only issues its GL draw call.
    const SDeviceState* m_pDrawnState = nullptr;
    uint64_t m_nDrawnSerial = 0;
    uint64_t m_nDrawnCalls = 0;
};

class CGLBackend;

// Guards the set below. An ending thread holds it while it gives its context back, so a backend
// cannot finish leaving the set, and then go away, in the middle of that.
std::mutex g_LiveLock;
std::set<CGLBackend*> g_LiveBackends;

// Numbers backends from 1 up. A new backend may be allocated at the address of a destroyed one, so
// a thread's binding is checked by this number as well as by the pointer.
std::atomic<uint64_t> g_nNextBackendId{1};

// The backend and context this thread is bound to. Trivially destructible,
// so that reading it (every draw does) needs no first-use guard; giving the
// context back when the thread ends is t_ThreadExit's job, armed on binding.
struct SThreadBinding
{
    CGLBackend* m_pBackend = nullptr;
    uint64_t m_nBackendId = 0;
    int m_nContext = -1;
};
thread_local SThreadBinding t_Binding;

struct SThreadExit
{
    // Writing this flag is what matters: the first use of a thread-local object with a destructor
    // registers that destructor for the end of the thread. A thread that never binds a context
    // pays nothing.
    bool m_bArmed = false;
    ~SThreadExit();
};
thread_local SThreadExit t_ThreadExit;

// The device's GL side. Each GL entry point first finds the calling thread's context, binding one
// from the pool when the thread has none. Draws compare the device state with that context's
// mirror and send the differences; the other calls change GL objects and count themselves, so that
// the next draw checks its state again. Textures, buffers and programs are shared by all contexts;
// fences order their use between them.
class CGLBackend final : public IBackend
{
public:
    CGLBackend()
    {
        for (int i = 0; i < kContextPoolSize; ++i)
            m_aContexts[i].m_nIndex = i;
    }
    ~CGLBackend() override { Shutdown(); }

    bool Initialize(CDevice& p_Device, SDL_Window* p_pWindow, const SPresentParameters& p_Params) override;
    void Shutdown() override;
    bool OnReset(const SPresentParameters& p_Params) override;

    bool CreateTexture(CTexture& p_Texture) override;
    void DestroyTexture(CTexture& p_Texture) override;
    bool UploadTexture(CTexture& p_Texture, uint32_t p_nFace, uint32_t p_nLevel) override;
    bool GenerateMips(CTexture& p_Texture) override;
    bool CreateBuffer(CBuffer& p_Buffer) override;
    void DestroyBuffer(CBuffer& p_Buffer) override;
    bool UploadBuffer(CBuffer& p_Buffer, uint32_t p_nOffset, uint32_t p_nSize, uint32_t p_nLockFlags) override;
    bool CreateShader(CShader& p_Shader, std::string& p_sLog) override;
    void DestroyShader(CShader& p_Shader) override;
    bool CreateQuery(CQuery& p_Query) override;
    void DestroyQuery(CQuery& p_Query) override;
    bool IssueQuery(CQuery& p_Query) override;
    bool IsQueryDone(CQuery& p_Query, bool p_bFlush) override;
    bool Clear(const SDeviceState& p_State, uint32_t p_nFlags, uint32_t p_nColor, float p_fZ,
               uint32_t p_nStencil) override;
    bool Draw(const SDeviceState& p_State, const SDrawCall& p_Call) override;
    bool DrawVertexRange(const SDeviceState& p_State, uint32_t p_nPrimitiveType, uint32_t p_nPrimitiveCount,
                         uint32_t p_nStartVertex, uint32_t p_nVertexCount) override;
    Result Present(CSurface* p_pBackBuffer) override;
    bool ReadTexture(CTexture& p_Texture, uint32_t p_nFace, uint32_t p_nLevel, std::vector<uint8_t>& p_aBGRA) override;
    void ReleaseThreadContext() override;
    void SetPresentCapture(SPresentCapture* p_pCapture) override { m_pPresentCapture = p_pCapture; }

    void OnThreadExit(int p_nContext);
    uint64_t GetId() const { return m_nId; }

private:
    SContext* EnsureContext();
    SContext* CurrentContext();
    SContext* BindThreadContext();
    int MakeContextOnDemand();
    // Out of line: the draws' repeat paths then need no stack frame of their own.
    [[gnu::noinline]] bool DrawChangedState(SContext& p_Context, const SDeviceState& p_State,
                                            const SDrawCall& p_Call);
    [[gnu::noinline]] bool DrawRangeChangedState(SContext& p_Context, const SDeviceState& p_State,
                                                 uint32_t p_nPrimitiveType, uint32_t p_nPrimitiveCount,
                                                 uint32_t p_nStartVertex, uint32_t p_nVertexCount);
    [[gnu::always_inline]] bool IssueDraw(SContext& p_Context, const SDeviceState& p_State, const SDrawCall& p_Call);
    [[gnu::always_inline]] bool RepeatsLastDraw(const SContext& p_Context, const SDeviceState& p_State) const;
    bool MakeCurrentSurfaceless(SContext& p_Context);
    void PrepareContext(SContext& p_Context);
    void AfterUpload(CResource& p_Resource);
    bool WaitForUpload(CResource& p_Resource);
    void PlaceWorkFence(SContext& p_Context);
    // Each context waits once for each work fence: its bit in m_nWorkFenceSynced is set after the
    // wait, and PlaceWorkFence resets the mask to the placing context alone. Context 2, for
    // example, has bit 4. The test is kept inline because every draw passes through it.
    void WaitForOtherWork(SContext& p_Context)
    {
        if (m_pWorkFence && !(m_nWorkFenceSynced & (1u << ContextIndex(p_Context))))
            WaitForWorkFence(p_Context);
    }
    void WaitForWorkFence(SContext& p_Context);
    GLuint CompileStage(GLenum p_eStage, const std::string& p_sBody, std::string& p_sLog);
    // A whole shader source, as it stands; 0 when it does not compile (its log added to p_sLog).
    GLuint CompileSource(GLenum p_eStage, const char* p_szSource, std::string& p_sLog);
    GLuint GetPresentProgram();
    void DrawBackBufferToWindow(SContext& p_Context, CSurface& p_BackBuffer, GLint p_nWidth, GLint p_nHeight);
    uint32_t ReadActiveInputs(GLuint p_nVertexShader);
    SProgram* GetProgram(const CShader* p_pVertex, const CShader* p_pPixel);
    SProgram* LinkProgram(const CShader* p_pVertex, const CShader* p_pPixel, uint32_t& p_rEntry);
    void DeleteProgram(uint32_t p_nIndex);
    bool BindFramebuffer(SContext& p_Context, const SDeviceState& p_State);
    GLuint GetFramebuffer(SContext& p_Context, CSurface* const* p_apTargets, CSurface* p_pDepth);
    void ApplyRenderStates(SContext& p_Context, const SDeviceState& p_State);
    void ApplyViewport(SContext& p_Context, const SViewportRect& p_Viewport);
    void ApplyTextures(SContext& p_Context, const SDeviceState& p_State);
    bool ApplyVertexInput(SContext& p_Context, const SDeviceState& p_State, const SDrawCall& p_Call,
                          uint32_t p_nVertexCount);
    void ApplyProgramUniforms(SContext& p_Context, SProgram& p_Program, const SDeviceState& p_State);
    void SetAttribute(SContext& p_Context, int p_nLocation, const SAttribute* p_pAttribute);
    static int ContextIndex(const SContext& p_Context) { return p_Context.m_nIndex; }

    uint64_t m_nId = g_nNextBackendId.fetch_add(1);
    int m_nSwapInterval = 0;
    // What was last given to SDL; -1 makes the first present set the interval whatever it is.
    int m_nAppliedSwapInterval = -1;
    CDevice* m_pDevice = nullptr;
    SDL_Window* m_pWindow = nullptr;
    // True only for a window made by Initialize, which Shutdown then destroys and OnReset resizes.
    // A window passed in belongs to the caller.
    bool m_bOwnWindow = false;
    // Whether a context can be current without a window surface. When false, only the creating
    // thread may use the backend.
    bool m_bSurfaceless = false;
    EGLDisplay m_pDisplay = EGL_NO_DISPLAY;
    std::thread::id m_CreatorThread;
    SContext m_aContexts[kContextPoolSize];
    // Read without the lock; grows only under m_ContextGrowLock.
    std::atomic<int> m_nContextCount{0};
    std::mutex m_ContextGrowLock;
    EGLConfig m_pContextConfig = nullptr;
    std::string m_sFixedVertex, m_sFixedPixel;
    GLuint m_nFixedVertex = 0, m_nFixedPixel = 0;
    // Programs by index: m_aProgramIndex[vertex slot][pixel slot] holds the
    // program's index + 1 in m_apPrograms (slot 0: the fixed-function stage).
    std::vector<std::unique_ptr<SProgram>> m_apPrograms;
    std::vector<uint32_t> m_aFreePrograms;
    // Starts with one row, for vertex slot 0, so programs with the fixed vertex stage have a place
    // before any shader is made.
    std::vector<std::vector<uint32_t>> m_aProgramIndex{1};
    // Slots given back by destroyed shaders: vertex slots in the first list, pixel slots in the
    // second.
    std::vector<uint32_t> m_aFreeSlots[2];
    // The next new slot for each stage. Counting starts at 1 because slot 0 stands for the
    // fixed-function stage.
    uint32_t m_anSlotCount[2] = {1, 1};
    // Both epochs start at 1 while a context's copies start at 0, so a context's first draw finds
    // itself out of date and starts with nothing assumed.
    uint64_t m_nProgramEpoch = 1;
    uint64_t m_nFramebufferEpoch = 1;
    // Backend calls other than draws, on any thread: each may change GL state
    // or objects a context's last draw relied on.
    std::atomic<uint64_t> m_nOtherCalls{0};
    // End of a frame or of a thread's turn: what that context drew is waited
    // on by every other context before its next call.
    GLsync m_pWorkFence = nullptr;
    uint32_t m_nWorkFenceSynced = 0;
    bool m_bAnisotropy = false;
    bool m_bMirrorClamp = false;
    float m_fMaxAnisotropy = 1.0f;
    bool m_bInitialized = false;
    SPresentCapture* m_pPresentCapture = nullptr;
    // The program that copies the back buffer into the window (made at the
    // first present; 0 after a failed build: presents blit instead).
    std::mutex m_PresentProgramLock;
    bool m_bPresentProgramTried = false;
    GLuint m_nPresentProgram = 0;
    GLint m_nPresentRowsLocation = -1;
    GLint m_nPresentSourceLocation = -1;
};

// Runs when a thread that bound a context ends. The backend may be gone by then, so the pointer is
// looked up in the live set before it is followed, and the id is compared in case another backend
// now has the same address. Reading t_Binding here is allowed because it has no destructor that
// could have run before this one.
SThreadExit::~SThreadExit()
{
    const SThreadBinding& Binding = t_Binding;
    std::lock_guard<std::mutex> Guard(g_LiveLock);
    if (Binding.m_pBackend && g_LiveBackends.count(Binding.m_pBackend) &&
        Binding.m_pBackend->GetId() == Binding.m_nBackendId)
        Binding.m_pBackend->OnThreadExit(Binding.m_nContext);
}

// Reads a whole data file into p_sOut. The output is written only after a read without error, so
// on failure the caller's string is as it was. An empty file counts as success.
bool ReadTextFile(const char* p_szDataPath, std::string& p_sOut)
{
    std::string sPath;
    if (!ResolveDataPath(p_szDataPath, false, sPath))
        return false;
    FILE* pFile = OpenOutsideStream(sPath, "rb");
    if (pFile == nullptr)
        return false;
    std::string sText;
    char acChunk[4096];
    size_t nRead = 0;
    while ((nRead = std::fread(acChunk, 1, sizeof(acChunk), pFile)) > 0)
        sText.append(acChunk, nRead);
    const bool bOk = std::ferror(pFile) == 0;
    std::fclose(pFile);
    if (bOk)
        p_sOut = std::move(sText);
    return bOk;
}

// Context management.

// A software GL driver builds each frame's command bins in the heap and frees
// them when the frame is done: with the allocator's default, the freed top of
// the heap goes back to the system at every frame and the next frame faults
// the same pages in again (zero-filled), in the drawing thread. The free top
// is kept up to this size instead; the peak the heap reached is unchanged.
constexpr int kHeapTopKept = 64 << 20;

// The function-local static makes the call happen once in the process, however many backends are
// started. The threshold is 64 << 20 = 67,108,864 bytes.
void KeepHeapTopBetweenFrames()
{
    static const bool s_bDone = mallopt(M_TRIM_THRESHOLD, kHeapTopKept) == 1;
    (void)s_bDone;
}

// Starts the backend in an order that matters: window attributes before the window, the first
// context before any question about EGL, the share group before a thread binding, and a bound
// context before extensions are read or shaders compiled. Once contexts exist, a failure goes
// through Shutdown, which undoes what was made so far.
bool CGLBackend::Initialize(CDevice& p_Device, SDL_Window* p_pWindow, const SPresentParameters& p_Params)
{
    m_pDevice = &p_Device;
    m_CreatorThread = std::this_thread::get_id();
    if (!ReadTextFile("/Shaders/FixedFunction.vsh", m_sFixedVertex) ||
        !ReadTextFile("/Shaders/FixedFunction.psh", m_sFixedPixel))
    {
        Report("Cannot find the fixed-function shader files under %s/Shaders", GetDataRoot().c_str());
        return false;
    }
    // Video is started only when nobody has done so yet, as the program may already run a window
    // of its own.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        Report("SDL video start failed: %s", SDL_GetError());
        return false;
    }
    // SDL reads its GL attributes when a window and a context are created, so they have to be set
    // before both.
    PrepareWindowAttributes();
    KeepHeapTopBetweenFrames();
    // The GL driver stays loaded for the run, whatever windows come and go.
    static const bool s_bLibraryLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)s_bLibraryLoaded;
    m_pWindow = p_pWindow;
    if (!m_pWindow)
    {
        // Without a window from the caller a hidden one is made, since SDL needs a window to
        // create a context. A zero size becomes 64, as the back buffer size may be left open.
        m_pWindow = SDL_CreateWindow("qelbrin", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     int(p_Params.m_nBackBufferWidth ? p_Params.m_nBackBufferWidth : 64),
                                     int(p_Params.m_nBackBufferHeight ? p_Params.m_nBackBufferHeight : 64),
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!m_pWindow)
        {
            Report("GL window creation failed: %s", SDL_GetError());
            return false;
        }
        m_bOwnWindow = true;
    }
    // The first context has nothing to share with. The attribute keeps its value between calls, so
    // it is set here rather than relied on.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    m_aContexts[0].m_pContext = SDL_GL_CreateContext(m_pWindow);
    if (!m_aContexts[0].m_pContext)
    {
        Report("GL 3.3 core context creation failed: %s", SDL_GetError());
        Shutdown();
        return false;
    }
    m_nContextCount = 1;
    m_pDisplay = eglGetCurrentDisplay();
    // The contexts may go without a surface only if SDL runs on EGL here, which is seen by EGL
    // reporting SDL's own handle as the current context, and if the display has the extension.
    // With another window-system binding EGL has no current display and the test ends at its first
    // part.
    m_bSurfaceless = m_pDisplay != EGL_NO_DISPLAY && eglGetCurrentContext() == EGLContext(m_aContexts[0].m_pContext) &&
                     epoxy_has_egl_extension(m_pDisplay, "EGL_KHR_surfaceless_context");
    if (m_bSurfaceless)
    {
        // The config the others are made with, in the first one's share group.
        EGLint nConfigId = 0;
        EGLint nConfigCount = 0;
        // Finds the configuration SDL chose by asking the context for its id. With an id in the
        // query eglChooseConfig ignores other attributes and returns that one configuration; any
        // other outcome leaves m_pContextConfig null.
        if (eglQueryContext(m_pDisplay, EGLContext(m_aContexts[0].m_pContext), EGL_CONFIG_ID, &nConfigId) == EGL_TRUE)
        {
            const EGLint anQuery[] = {EGL_CONFIG_ID, nConfigId, EGL_NONE};
            if (eglChooseConfig(m_pDisplay, anQuery, &m_pContextConfig, 1, &nConfigCount) != EGL_TRUE ||
                nConfigCount != 1)
                m_pContextConfig = nullptr;
        }
        // SDL shares a new context with the one current at that moment and makes the new one
        // current, so each context joins the group through the one before it.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        // Contexts for further threads can be made later only with a known configuration. Without
        // it the whole pool of 8 is made now instead of 3.
        const int nInitial = m_pContextConfig != nullptr ? kInitialContexts : kContextPoolSize;
        for (int i = 1; i < nInitial; ++i)
        {
            m_aContexts[i].m_pContext = SDL_GL_CreateContext(m_pWindow);
            // Fewer contexts than hoped for is not an error: the count holds those that were made,
            // and the backend runs with them.
            if (!m_aContexts[i].m_pContext)
                break;
            m_nContextCount = i + 1;
        }
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        // The last context made is still current here. It is let go so that whichever thread
        // claims it later can make it current; this thread gets its own through EnsureContext
        // below.
        SDL_GL_MakeCurrent(nullptr, nullptr);
    }
    else
    {
        Report("GL contexts cannot be current without a surface: the device is used by one thread only");
    }
    // Waiting for the display is used only in full screen. The value is applied by the next
    // Present, when the window's surface is bound.
    m_nSwapInterval = p_Params.m_bVerticalSync && !p_Params.m_bWindowed ? 1 : 0;
    {
        // Entered before the first binding, so that a thread ending at any time after it finds the
        // backend in the set.
        std::lock_guard<std::mutex> Guard(g_LiveLock);
        g_LiveBackends.insert(this);
    }
    SContext* pContext = EnsureContext();
    if (!pContext)
    {
        Shutdown();
        return false;
    }
    // Extension queries read the current context, so they stand after EnsureContext. The limit
    // keeps its default of 1 when there is no anisotropic filtering.
    m_bAnisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                    epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (m_bAnisotropy)
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_fMaxAnisotropy);
    // Either extension gives the mode, and so does GL 4.4, where it became part of the core.
    m_bMirrorClamp = epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                     epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp") || epoxy_gl_version() >= 44;
    std::string sLog;
    // Built before any shader can be created, because ReadActiveInputs links with the fixed pixel
    // stage and LinkProgram puts these two in where a draw has no shader of its own.
    m_nFixedVertex = CompileStage(GL_VERTEX_SHADER, m_sFixedVertex, sLog);
    m_nFixedPixel = CompileStage(GL_FRAGMENT_SHADER, m_sFixedPixel, sLog);
    if (!m_nFixedVertex || !m_nFixedPixel)
    {
        Report("Fixed-function shader build failed: %s", sLog.c_str());
        Shutdown();
        return false;
    }
    m_bInitialized = true;
    return true;
}

// May run more than once: Initialize calls it on failure and the destructor calls it again. The
// second run finds no contexts and no window and has nothing to do. The backend leaves the live
// set first, so that threads ending from then on do not call into it.
void CGLBackend::Shutdown()
{
    {
        std::lock_guard<std::mutex> Guard(g_LiveLock);
        g_LiveBackends.erase(this);
    }
    if (m_nContextCount > 0)
    {
        // Deleting GL objects needs a current context. If none can be had, the names are left to
        // go with the share group when its contexts are destroyed.
        if (EnsureContext())
        {
            for (const std::unique_ptr<SProgram>& pProgram : m_apPrograms)
                if (pProgram && pProgram->m_nName)
                    glDeleteProgram(pProgram->m_nName);
            if (m_nPresentProgram)
                glDeleteProgram(m_nPresentProgram);
            if (m_nFixedVertex)
                glDeleteShader(m_nFixedVertex);
            if (m_nFixedPixel)
                glDeleteShader(m_nFixedPixel);
            if (m_pWorkFence)
                glDeleteSync(m_pWorkFence);
        }
        m_pWorkFence = nullptr;
        m_apPrograms.clear();
        m_aFreePrograms.clear();
        m_aProgramIndex.assign(1, {});
        m_nFixedVertex = m_nFixedPixel = 0;
        // The binding made directly through EGL is unknown to SDL, and SDL keeps its own record of
        // what is current, so both are cleared before the contexts are destroyed.
        if (m_bSurfaceless)
            eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        SDL_GL_MakeCurrent(nullptr, nullptr);
        std::lock_guard<std::mutex> Grow(m_ContextGrowLock);
        for (int i = 0; i < m_nContextCount; ++i)
        {
            // Each context is destroyed by the library that made it: those from
            // MakeContextOnDemand through EGL, the others through SDL.
            if (m_aContexts[i].m_bMadeOnDemand)
                eglDestroyContext(m_pDisplay, EGLContext(m_aContexts[i].m_pContext));
            else
                SDL_GL_DeleteContext(m_aContexts[i].m_pContext);
            m_aContexts[i].m_pContext = nullptr;
            m_aContexts[i].m_bMadeOnDemand = false;
        }
        m_nContextCount = 0;
        m_pContextConfig = nullptr;
    }
    // Only the calling thread's binding can be reached from here. Another thread's is checked
    // against the live set when that thread ends.
    if (t_Binding.m_pBackend == this)
    {
        t_Binding.m_pBackend = nullptr;
        t_Binding.m_nContext = -1;
    }
    if (m_bOwnWindow && m_pWindow)
        SDL_DestroyWindow(m_pWindow);
    m_pWindow = nullptr;
    m_bOwnWindow = false;
    m_bInitialized = false;
}

// Without surfaces several threads can have contexts current at once and the window is left to the
// presenting thread. Otherwise the one usable context is bound to the window.
bool CGLBackend::MakeCurrentSurfaceless(SContext& p_Context)
{
    if (m_bSurfaceless)
        return eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(p_Context.m_pContext)) == EGL_TRUE;
    return SDL_GL_MakeCurrent(m_pWindow, p_Context.m_pContext) == 0;
}

// Every entry point but Draw: counted, so that no context takes its next
// draw for a repeat of its last one.
SContext* CGLBackend::EnsureContext()
{
    // The count is compared with the one stored after a context's last draw: if that draw saw 41
    // and an upload raises it to 42, the next draw takes the full path even though the device
    // state did not change.
    m_nOtherCalls.fetch_add(1, std::memory_order_relaxed);
    return CurrentContext();
}

// The context of a thread already bound to this backend (every call but a
// thread's first) without BindThreadContext's search.
inline SContext* CGLBackend::CurrentContext()
{
    // The pointer alone is not enough, as a new backend may stand at an old one's address; the id
    // settles it. A released thread has context -1.
    if (t_Binding.m_pBackend == this && t_Binding.m_nBackendId == m_nId && t_Binding.m_nContext >= 0) [[likely]]
    {
        SContext& Context = m_aContexts[t_Binding.m_nContext];
        WaitForOtherWork(Context);
        return &Context;
    }
    return BindThreadContext();
}

SContext* CGLBackend::BindThreadContext()
{
    if (t_Binding.m_pBackend == this && t_Binding.m_nBackendId == m_nId && t_Binding.m_nContext >= 0)
    {
        SContext& Context = m_aContexts[t_Binding.m_nContext];
        WaitForOtherWork(Context);
        return &Context;
    }
    // Without surfaceless contexts the single context stays on the creating thread; any other
    // thread is refused here with a null result, which the callers return as a failed call.
    if (!m_bSurfaceless && std::this_thread::get_id() != m_CreatorThread)
    {
        Report("GL device called from a second thread without surfaceless contexts");
        return nullptr;
    }
    const int nCount = m_nContextCount.load(std::memory_order_acquire);
    // Runs one step past the last context: the steps before it try to claim a free one, and the
    // extra step makes a new one. That step sets i to the new index and then either returns or
    // breaks, so the loop does not go on from the changed value.
    for (int i = 0; i <= nCount; ++i)
    {
        if (i == nCount)
        {
            // None free: one more is made, already taken for this thread.
            i = MakeContextOnDemand();
            if (i < 0)
                break;
        }
        else
        {
            bool bFree = false;
            // Claims the context in one step, so two threads that look at the same free context
            // cannot both take it.
            if (!m_aContexts[i].m_bInUse.compare_exchange_strong(bFree, true))
                continue;
        }
        if (!MakeCurrentSurfaceless(m_aContexts[i]))
        {
            // The claim is undone so that the context is not lost to the pool.
            m_aContexts[i].m_bInUse = false;
            Report("GL context could not be made current on this thread");
            return nullptr;
        }
        if (t_Binding.m_pBackend && t_Binding.m_pBackend != this)
            Report("A thread uses two GL devices; the first one loses its context binding");
        t_Binding.m_pBackend = this;
        t_Binding.m_nBackendId = m_nId;
        t_Binding.m_nContext = i;
        // Makes sure the context is given back when this thread ends without calling
        // ReleaseThreadContext.
        t_ThreadExit.m_bArmed = true;
        // The objects and fixed state are set on whatever context is current, so this has to
        // follow the successful switch. The wait comes last because it too is a command of that
        // context.
        PrepareContext(m_aContexts[i]);
        WaitForOtherWork(m_aContexts[i]);
        return &m_aContexts[i];
    }
    Report("No GL context left for another thread (%d in use)", m_nContextCount.load());
    return nullptr;
}

// Returns the index of a context already claimed for the caller, or -1 when the pool is full, the
// configuration is unknown or creation fails. The lock lets one thread at a time grow the pool.
int CGLBackend::MakeContextOnDemand()
{
    if (!m_bSurfaceless || m_pContextConfig == nullptr)
        return -1;
    std::lock_guard<std::mutex> Grow(m_ContextGrowLock);
    // One given back while this thread waited for the lock is taken instead.
    const int nCount = m_nContextCount.load(std::memory_order_acquire);
    for (int i = 0; i < nCount; ++i)
    {
        bool bFree = false;
        if (m_aContexts[i].m_bInUse.compare_exchange_strong(bFree, true))
            return i;
    }
    // A count of 0 means there is no first context to share with, as after Shutdown.
    if (nCount >= kContextPoolSize || nCount == 0)
        return -1;
    // What SDL asks for its contexts (PrepareWindowAttributes): GL 3.3 core.
    const EGLint anAttributes[] = {EGL_CONTEXT_MAJOR_VERSION_KHR,
                                   3,
                                   EGL_CONTEXT_MINOR_VERSION_KHR,
                                   3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                                   EGL_NONE};
    // The rendering API is a per-thread setting in EGL.
    eglBindAPI(EGL_OPENGL_API);
    // Shares with context 0, so textures, buffers, shaders and programs made by other threads can
    // be used by this one.
    const EGLContext pContext =
        eglCreateContext(m_pDisplay, m_pContextConfig, EGLContext(m_aContexts[0].m_pContext), anAttributes);
    if (pContext == EGL_NO_CONTEXT)
    {
        Report("GL context creation for another thread failed (EGL error 0x%x)", unsigned(eglGetError()));
        return -1;
    }
    SContext& Context = m_aContexts[nCount];
    Context.m_pContext = SDL_GLContext(pContext);
    Context.m_bMadeOnDemand = true;
    // Marked as taken before the count is raised; otherwise another thread could see the new entry
    // and claim it first.
    Context.m_bInUse = true;
    // Stored last and with release order: a thread that reads the new count with acquire order
    // also sees the finished entry, although it does not hold the lock.
    m_nContextCount.store(nCount + 1, std::memory_order_release);
    return nCount;
}

// Sets up a context once, the first time any thread binds it; a later owner finds it ready. The
// core profile cannot draw without a vertex array, so one is bound here and stays bound except
// during a present.
void CGLBackend::PrepareContext(SContext& p_Context)
{
    if (p_Context.m_bPrepared)
        return;
    p_Context.m_bPrepared = true;
    glGenVertexArrays(1, &p_Context.m_nVertexArray);
    glBindVertexArray(p_Context.m_nVertexArray);
    glGenSamplers(GLsizei(kSamplerCount), p_Context.m_anSamplers);
    for (uint32_t i = 0; i < kSamplerCount; ++i)
        glBindSampler(i, p_Context.m_anSamplers[i]);
    glGenBuffers(1, &p_Context.m_nUserBuffer);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glFrontFace(GL_CCW);
    // Texture rows lie without padding. With GL's default of 4 a row of three 16-bit texels, 6
    // bytes long, would be read as 8 and each row after it would start in the wrong place.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// Ends a thread's turn in a fixed order: a fence for the work done, a flush so that others can see
// it finish, the context let go, and only then the context marked free. Marked earlier, it could
// be claimed by another thread while still current on this one.
void CGLBackend::ReleaseThreadContext()
{
    if (t_Binding.m_pBackend != this || t_Binding.m_nContext < 0)
        return;
    PlaceWorkFence(m_aContexts[t_Binding.m_nContext]);
    glFlush();
    if (m_bSurfaceless)
        eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    m_aContexts[t_Binding.m_nContext].m_bInUse = false;
    t_Binding.m_pBackend = nullptr;
    t_Binding.m_nContext = -1;
    // SDL keeps per-thread records (current window and context) that it
    // frees only for its own threads.
    if (std::this_thread::get_id() != m_CreatorThread)
        SDL_TLSCleanup();
}

// Called on the ending thread itself by SThreadExit, with g_LiveLock held. The order is the same
// as in a release: the context stops being current before it is marked free.
void CGLBackend::OnThreadExit(int p_nContext)
{
    if (p_nContext < 0 || p_nContext >= kContextPoolSize)
        return;
    if (m_bSurfaceless)
        eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    m_aContexts[p_nContext].m_bInUse = false;
    if (std::this_thread::get_id() != m_CreatorThread)
        SDL_TLSCleanup();
}

// Only a window made by this backend is resized; the caller looks after its own. A changed swap
// interval is noted here and reaches SDL at the next Present.
bool CGLBackend::OnReset(const SPresentParameters& p_Params)
{
    if (m_bOwnWindow && m_pWindow)
        SDL_SetWindowSize(m_pWindow, int(p_Params.m_nBackBufferWidth), int(p_Params.m_nBackBufferHeight));
    m_nSwapInterval = p_Params.m_bVerticalSync && !p_Params.m_bWindowed ? 1 : 0;
    return EnsureContext() != nullptr;
}

// Uploads are fenced when another context may read the object: another
// context waits on the fence before its first use after the upload. An
// object only this context has drawn with needs no fence (nor the flush that
// goes with it): this context's own commands run in order.

void CGLBackend::AfterUpload(CResource& p_Resource)
{
    SContext* pContext = EnsureContext();
    // With a single context there is nobody to order the upload against.
    if (!pContext || m_nContextCount < 2)
        return;
    // Contexts are single bits: context 1 has bit 2. If the object's used mask is exactly 2, only
    // this context has used it and no fence is placed; a mask of 3 means context 0 used it too,
    // and one is. An object nobody has used yet has mask 0 and also gets a fence, as any context
    // may be the first.
    const uint32_t nSelf = 1u << ContextIndex(*pContext);
    if (p_Resource.m_nUsedContexts == nSelf)
        return;
    if (p_Resource.m_pUploadFence)
        glDeleteSync(GLsync(p_Resource.m_pUploadFence));
    p_Resource.m_pUploadFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The synced mask starts again with this context alone, so each of the others waits once
    // before its next use of the object.
    p_Resource.m_nSyncedContexts = nSelf;
    // A fence still sitting in this context's unsent commands might never be reached, and another
    // context waiting on it would wait for good.
    glFlush();
    if (m_pDevice)
        m_pDevice->CountUploadFence();
}

// True when this context had to wait: it binds the object again, as another
// context's changes are only sure to be seen after a new bind.
bool CGLBackend::WaitForUpload(CResource& p_Resource)
{
    if (t_Binding.m_nContext < 0)
        return false;
    const uint32_t nBit = 1u << t_Binding.m_nContext;
    // Recorded even when there is no fence: this mask is what AfterUpload looks at to decide
    // whether a later upload needs one.
    p_Resource.m_nUsedContexts |= nBit;
    if (!p_Resource.m_pUploadFence)
        return false;
    if (p_Resource.m_nSyncedContexts & nBit)
        return false;
    // Holds back this context's later commands on the GL side and does not stop the calling thread
    // until the fence is reached. The bit set after it keeps the wait from being repeated for the
    // same fence.
    glWaitSync(GLsync(p_Resource.m_pUploadFence), 0, GL_TIMEOUT_IGNORED);
    p_Resource.m_nSyncedContexts |= nBit;
    return true;
}

// Replaces the last work fence with one after all that this context has sent so far. The mask
// starts again with this context's bit, so the others wait at their next call, and the flush makes
// sure the fence can be reached. With one context there is nothing to wait for it.
void CGLBackend::PlaceWorkFence(SContext& p_Context)
{
    if (m_nContextCount < 2)
        return;
    if (m_pWorkFence)
        glDeleteSync(m_pWorkFence);
    m_pWorkFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    m_nWorkFenceSynced = 1u << ContextIndex(p_Context);
    glFlush();
}

// Reached through WaitForOtherWork only when a fence exists and this context has not waited on it
// yet.
void CGLBackend::WaitForWorkFence(SContext& p_Context)
{
    glWaitSync(m_pWorkFence, 0, GL_TIMEOUT_IGNORED);
    m_nWorkFenceSynced |= 1u << ContextIndex(p_Context);
}

// Textures.

bool CGLBackend::CreateTexture(CTexture& p_Texture)
{
    if (!EnsureContext())
        return false;
    const SGLFormat F = GetGLFormat(p_Texture.GetFormat());
    // A format without a GL match ends here, before any GL object is made.
    if (!F.m_eInternal)
        return false;
    const GLenum eTarget = TextureTarget(p_Texture);
    GLuint nName = 0;
    glGenTextures(1, &nName);
    glActiveTexture(kScratchUnit);
    glBindTexture(eTarget, nName);
    glTexParameteri(eTarget, GL_TEXTURE_BASE_LEVEL, 0);
    // The last level present: 3 levels give 2. GL's default is 1000, with which a shorter chain
    // counts as incomplete and cannot be sampled through a mipmap filter.
    glTexParameteri(eTarget, GL_TEXTURE_MAX_LEVEL, GLint(p_Texture.GetLevelCount() - 1));
    if (F.m_bSwizzle)
        glTexParameteriv(eTarget, GL_TEXTURE_SWIZZLE_RGBA, F.m_aSwizzle);
    // Takes out errors left by earlier calls, so that the check after the loops speaks only for
    // this texture's storage.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    for (uint32_t nLevel = 0; nLevel < p_Texture.GetLevelCount(); ++nLevel)
    {
        const GLsizei w = GLsizei(p_Texture.GetLevelWidth(nLevel)), h = GLsizei(p_Texture.GetLevelHeight(nLevel)),
                      d = GLsizei(p_Texture.GetLevelDepth(nLevel));
        for (uint32_t nFace = 0; nFace < p_Texture.GetFaceCount(); ++nFace)
        {
            // The six face targets follow each other from positive X, so face 3 is the negative Y
            // image. Other kinds use the same target for binding and for images.
            const GLenum eImage =
                p_Texture.GetKind() == e_TextureKind_Cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + nFace) : eTarget;
            // A level never written yet holds zeros: they come from the shared
            // zero block, not from clearing the CPU copy.
            const size_t nLevelBytes = p_Texture.GetLevelByteSize(nLevel);
            const uint8_t* pZeros =
                p_Texture.LevelOwesZeros(nFace, nLevel) ? GetZeroBytes(nLevelBytes) : nullptr;
            // Three sources: a render target gets storage with no contents, as its pixels come
            // from the GPU; a level still owed its zeros takes them from the shared block; any
            // other level is filled from the CPU copy.
            const void* pData = p_Texture.IsRenderTarget() ? nullptr
                                : pZeros != nullptr        ? pZeros
                                                           : p_Texture.GetLevelData(nFace, nLevel).data();
            if (F.m_bCompressed)
            {
                const GLsizei nSize = GLsizei(nLevelBytes);
                if (eTarget == GL_TEXTURE_3D)
                    glCompressedTexImage3D(eImage, GLint(nLevel), F.m_eInternal, w, h, d, 0, nSize, pData);
                else
                    glCompressedTexImage2D(eImage, GLint(nLevel), F.m_eInternal, w, h, 0, nSize, pData);
            }
            else if (eTarget == GL_TEXTURE_3D)
                glTexImage3D(eImage, GLint(nLevel), GLint(F.m_eInternal), w, h, d, 0, F.m_eFormat, F.m_eType, pData);
            else
                glTexImage2D(eImage, GLint(nLevel), GLint(F.m_eInternal), w, h, 0, F.m_eFormat, F.m_eType, pData);
        }
    }
    glBindTexture(eTarget, 0);
    // A refused size or a lack of memory shows up here. The GL texture is deleted and p_Texture
    // gets no name, so later uploads and the deletion return early.
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &nName);
        return false;
    }
    // Stored before AfterUpload, which places the fence other contexts wait on before they bind
    // this name.
    p_Texture.m_nBackendName = nName;
    AfterUpload(p_Texture);
    return true;
}

void CGLBackend::DestroyTexture(CTexture& p_Texture)
{
    if (!p_Texture.m_nBackendName || !EnsureContext())
        return;
    if (p_Texture.m_pUploadFence)
        glDeleteSync(GLsync(p_Texture.m_pUploadFence));
    p_Texture.m_pUploadFence = nullptr;
    glDeleteTextures(1, &p_Texture.m_nBackendName);
    p_Texture.m_nBackendName = 0;
    // Cached framebuffers may have this texture attached. Raising the epoch makes each context
    // throw away its own set at its next lookup; they cannot be deleted from here, as framebuffers
    // belong to one context.
    if (p_Texture.IsRenderTarget())
        ++m_nFramebufferEpoch;
    for (int i = 0; i < m_nContextCount; ++i)
        for (uint32_t nUnit = 0; nUnit < kSamplerCount; ++nUnit)
            if (m_aContexts[i].m_Mirror.m_anTexture[nUnit] == p_Texture.GetSerial())
            {
                // The mirrors know textures by serial, so each unit that held this one is found by
                // comparing them. It is set to "nothing known" and marked pending, so that context
                // looks at the unit again on its next draw.
                m_aContexts[i].m_Mirror.m_anTexture[nUnit] = 0;
                m_aContexts[i].m_nPendingUnits |= 1u << nUnit;
            }
}

// Sends one whole level of one face from the CPU copy into storage CreateTexture has already made;
// size and format do not change. It uses the scratch unit and so leaves the units recorded in the
// mirror alone.
bool CGLBackend::UploadTexture(CTexture& p_Texture, uint32_t p_nFace, uint32_t p_nLevel)
{
    if (!p_Texture.m_nBackendName || !EnsureContext())
        return false;
    const SGLFormat F = GetGLFormat(p_Texture.GetFormat());
    const GLenum eTarget = TextureTarget(p_Texture);
    const GLenum eImage =
        p_Texture.GetKind() == e_TextureKind_Cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + p_nFace) : eTarget;
    const CShadowBytes& aData = p_Texture.GetLevelData(p_nFace, p_nLevel);
    const GLsizei w = GLsizei(p_Texture.GetLevelWidth(p_nLevel)), h = GLsizei(p_Texture.GetLevelHeight(p_nLevel)),
                  d = GLsizei(p_Texture.GetLevelDepth(p_nLevel));
    glActiveTexture(kScratchUnit);
    glBindTexture(eTarget, p_Texture.m_nBackendName);
    // Compressed levels are always sent whole, so small levels whose sides are not a multiple of
    // the block size are accepted: a partial update would have to follow block edges.
    if (F.m_bCompressed)
    {
        if (eTarget == GL_TEXTURE_3D)
            glCompressedTexSubImage3D(eImage, GLint(p_nLevel), 0, 0, 0, w, h, d, F.m_eInternal, GLsizei(aData.size()),
                                      aData.data());
        else
            glCompressedTexSubImage2D(eImage, GLint(p_nLevel), 0, 0, w, h, F.m_eInternal, GLsizei(aData.size()),
                                      aData.data());
    }
    else if (eTarget == GL_TEXTURE_3D)
        glTexSubImage3D(eImage, GLint(p_nLevel), 0, 0, 0, w, h, d, F.m_eFormat, F.m_eType, aData.data());
    else
        glTexSubImage2D(eImage, GLint(p_nLevel), 0, 0, w, h, F.m_eFormat, F.m_eType, aData.data());
    glBindTexture(eTarget, 0);
    AfterUpload(p_Texture);
    return true;
}

// Builds the smaller levels on the GPU from level 0. Compressed formats are refused, and the
// caller sees false. The fence matters here as for an upload, since the levels change for every
// context.
bool CGLBackend::GenerateMips(CTexture& p_Texture)
{
    if (!p_Texture.m_nBackendName || !EnsureContext() || GetGLFormat(p_Texture.GetFormat()).m_bCompressed)
        return false;
    const GLenum eTarget = TextureTarget(p_Texture);
    glActiveTexture(kScratchUnit);
    glBindTexture(eTarget, p_Texture.m_nBackendName);
    glGenerateMipmap(eTarget);
    glBindTexture(eTarget, 0);
    AfterUpload(p_Texture);
    return true;
}

// Buffers.

bool CGLBackend::CreateBuffer(CBuffer& p_Buffer)
{
    if (!EnsureContext())
        return false;
    GLuint nName = 0;
    glGenBuffers(1, &nName);
    // This binding point is not used for drawing, so filling a buffer through it does not disturb
    // the vertex array's index buffer or the binding that attribute pointers are taken from.
    glBindBuffer(GL_COPY_WRITE_BUFFER, nName);
    // A buffer never written to takes its zeros from the shared block, and its CPU copy is left
    // untouched.
    const uint8_t* pZeros = p_Buffer.OwesZeros() ? GetZeroBytes(p_Buffer.GetSize()) : nullptr;
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(p_Buffer.GetSize()),
                 pZeros != nullptr ? pZeros : p_Buffer.GetData().data(),
                 (p_Buffer.GetUsage() & e_Usage_Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    p_Buffer.m_nBackendName = nName;
    AfterUpload(p_Buffer);
    return glGetError() != GL_OUT_OF_MEMORY;
}

// Deletes the buffer and makes every context forget it. The GL name may be handed out again, and a
// mirror that still held it would take a new buffer for the old one and skip setting its pointers
// or its index binding.
void CGLBackend::DestroyBuffer(CBuffer& p_Buffer)
{
    if (!p_Buffer.m_nBackendName || !EnsureContext())
        return;
    if (p_Buffer.m_pUploadFence)
        glDeleteSync(GLsync(p_Buffer.m_pUploadFence));
    p_Buffer.m_pUploadFence = nullptr;
    // Kept aside because the member is cleared before the mirrors are searched for the name.
    const GLuint nName = p_Buffer.m_nBackendName;
    glDeleteBuffers(1, &p_Buffer.m_nBackendName);
    p_Buffer.m_nBackendName = 0;
    for (int i = 0; i < m_nContextCount; ++i)
    {
        SMirror& Mirror = m_aContexts[i].m_Mirror;
        m_aContexts[i].m_bPendingInput = true;
        for (uint32_t n = 0; n < kMaxVertexAttributes; ++n)
            if (Mirror.m_aAttributes[n].m_nBuffer == nName)
                Mirror.m_abAttributeKnown[n] = false;
        if (Mirror.m_nElementBuffer == nName)
            Mirror.m_nElementBuffer = kUnknown;
    }
}

// Copies a range of the CPU copy to GL in one of three ways, chosen by the lock flags: new storage
// for a discard, an unsynchronised map for a no-overwrite lock, and a plain update otherwise,
// which is also what follows when the map does not work.
bool CGLBackend::UploadBuffer(CBuffer& p_Buffer, uint32_t p_nOffset, uint32_t p_nSize, uint32_t p_nLockFlags)
{
    if (!p_Buffer.m_nBackendName || !EnsureContext())
        return false;
    // An empty range succeeds with nothing to do. The offset is tested first so that the
    // subtraction cannot wrap: in a buffer of 100 bytes, offset 90 with size 20 is refused because
    // 20 is more than the 10 that remain.
    if (p_nSize == 0 || p_nOffset > p_Buffer.GetSize() || p_nSize > p_Buffer.GetSize() - p_nOffset)
        return p_nSize == 0;
    const uint8_t* pSource = p_Buffer.GetData().data() + p_nOffset;
    glBindBuffer(GL_COPY_WRITE_BUFFER, p_Buffer.m_nBackendName);
    bool bDone = false;
    if (p_nLockFlags & e_Lock_Discard)
    {
        // Orphan (the GPU may still read the old storage), then only the
        // range written: the rest of a discarded buffer is undefined.
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(p_Buffer.GetSize()), nullptr,
                     (p_Buffer.GetUsage() & e_Usage_Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    }
    else if (p_nLockFlags & e_Lock_NoOverwrite)
    {
        // The caller wrote no range a pending draw reads: no wait for the GPU.
        if (void* pTarget = glMapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(p_nOffset), GLsizeiptr(p_nSize),
                                             GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                                 GL_MAP_INVALIDATE_RANGE_BIT))
        {
            std::memcpy(pTarget, pSource, p_nSize);
            // GL returns false when the mapped contents were lost, for example on a change of
            // display mode; the range is then sent again by the plain update below.
            bDone = glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
        }
    }
    // Kept for the counter: true only when the unsynchronised map did the work. After a discard it
    // is false, as the range goes through glBufferSubData into the new storage.
    const bool bUnsynchronised = bDone;
    if (!bDone)
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(p_nOffset), GLsizeiptr(p_nSize), pSource);
    if (m_pDevice)
        m_pDevice->CountBufferUpload(p_nSize, bUnsynchronised);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    AfterUpload(p_Buffer);
    return true;
}

// Shaders and programs.

GLuint CGLBackend::CompileStage(GLenum p_eStage, const std::string& p_sBody, std::string& p_sLog)
{
    // The stage picks which prelude and epilogue go around the body, so the body must not have a
    // #version line of its own: that has to come first in the joined text.
    const bool bVertex = p_eStage == GL_VERTEX_SHADER;
    const std::string sSource =
        std::string(bVertex ? kVertexPrelude : kPixelPrelude) + p_sBody + (bVertex ? kVertexEpilogue : kPixelEpilogue);
    return CompileSource(p_eStage, sSource.c_str(), p_sLog);
}

// Text the compiler gives is added to p_sLog even when the compile succeeds, so warnings are not
// lost. The caller owns the returned shader.
GLuint CGLBackend::CompileSource(GLenum p_eStage, const char* p_szSource, std::string& p_sLog)
{
    const GLuint nShader = glCreateShader(p_eStage);
    const char* szSource = p_szSource;
    glShaderSource(nShader, 1, &szSource, nullptr);
    glCompileShader(nShader);
    GLint nStatus = 0, nLength = 0;
    glGetShaderiv(nShader, GL_COMPILE_STATUS, &nStatus);
    glGetShaderiv(nShader, GL_INFO_LOG_LENGTH, &nLength);
    // The length counts the closing zero, so 1 means an empty log.
    if (nLength > 1)
    {
        std::string sLog(size_t(nLength), '\0');
        glGetShaderInfoLog(nShader, nLength, nullptr, sLog.data());
        sLog.resize(std::strlen(sLog.c_str()));
        p_sLog += sLog;
    }
    if (!nStatus)
    {
        glDeleteShader(nShader);
        return 0;
    }
    return nShader;
}

bool CGLBackend::CreateShader(CShader& p_Shader, std::string& p_sLog)
{
    if (!EnsureContext())
    {
        p_sLog = "no GL context";
        return false;
    }
    const GLuint nShader = CompileStage(p_Shader.GetKind() == e_ShaderKind_Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
                                        p_Shader.GetSource(), p_sLog);
    // Also reports warnings of a shader that did compile. The test is on the whole log, so the
    // caller should pass in an empty string.
    if (!p_sLog.empty())
        Report("Shader compiler: %s", p_sLog.c_str());
    if (!nShader)
        return false;
    p_Shader.m_nBackendName = nShader;
    if (p_Shader.GetKind() == e_ShaderKind_Vertex)
        p_Shader.m_nActiveInputs = ReadActiveInputs(nShader);
    // The shader's slot in the program table.
    const int nStage = p_Shader.GetKind() == e_ShaderKind_Vertex ? 0 : 1;
    // A slot given back is used again before a new one is counted, which keeps the program table
    // small. DestroyShader has already cleared every pair made with it, so the new shader does not
    // inherit an old program.
    if (!m_aFreeSlots[nStage].empty())
    {
        p_Shader.m_nBackendSlot = m_aFreeSlots[nStage].back();
        m_aFreeSlots[nStage].pop_back();
    }
    else
        p_Shader.m_nBackendSlot = m_anSlotCount[nStage]++;
    // Vertex slots are rows and need one before GetProgram looks them up. Pixel slots are columns,
    // which GetProgram adds to a row when a pair is first drawn.
    if (nStage == 0 && m_aProgramIndex.size() <= p_Shader.m_nBackendSlot)
        m_aProgramIndex.resize(size_t(p_Shader.m_nBackendSlot) + 1);
    // Sends the compile on its way, as the shader may next be linked on another thread's context.
    glFlush();
    return true;
}

// The input locations a vertex stage really reads, from a program linked
// with the fixed-function pixel stage (inputs depend on the vertex stage only).
uint32_t CGLBackend::ReadActiveInputs(GLuint p_nVertexShader)
{
    const GLuint nProgram = glCreateProgram();
    glAttachShader(nProgram, p_nVertexShader);
    glAttachShader(nProgram, m_nFixedPixel);
    glLinkProgram(nProgram);
    GLint nStatus = 0, nCount = 0;
    glGetProgramiv(nProgram, GL_LINK_STATUS, &nStatus);
    // Stays at "unknown" when the trial link fails, so the caller does not take a failed link for
    // a shader without inputs.
    uint32_t nMask = CShader::kInputsUnknown;
    if (nStatus)
    {
        nMask = 0;
        glGetProgramiv(nProgram, GL_ACTIVE_ATTRIBUTES, &nCount);
        for (GLint i = 0; i < nCount; ++i)
        {
            char szName[128];
            GLint nSize = 0;
            GLenum eType = 0;
            glGetActiveAttrib(nProgram, GLuint(i), sizeof(szName), nullptr, &nSize, &eType, szName);
            // Built-in inputs such as gl_VertexID may be listed among the active attributes but
            // have no location of their own.
            if (!std::strncmp(szName, "gl_", 3))
                continue;
            const GLint nLocation = glGetAttribLocation(nProgram, szName);
            // One bit for each location: a shader that reads locations 0 and 7 gives 0x81.
            if (nLocation >= 0 && nLocation < 32)
                nMask |= 1u << nLocation;
        }
    }
    glDeleteProgram(nProgram);
    return nMask;
}

// Takes the index into m_apPrograms, which is one less than the entry in the program table; the
// caller clears that entry. The freed index is used by the next link, and the epoch tells each
// context that the GL name it remembers may come to mean another program.
void CGLBackend::DeleteProgram(uint32_t p_nIndex)
{
    std::unique_ptr<SProgram>& pProgram = m_apPrograms[p_nIndex];
    if (!pProgram)
        return;
    if (pProgram->m_nName)
        glDeleteProgram(pProgram->m_nName);
    pProgram.reset();
    m_aFreePrograms.push_back(p_nIndex);
    ++m_nProgramEpoch;
}

// Removes every program linked with this shader, then the shader. A vertex shader owns a whole row
// of the table; a pixel shader owns one column, so every row is looked at.
void CGLBackend::DestroyShader(CShader& p_Shader)
{
    if (!EnsureContext())
        return;
    // Slot 0 means the shader was never built here, so no program uses it. It must not reach the
    // free list, because it stands for the fixed-function stage.
    const uint32_t nSlot = p_Shader.m_nBackendSlot;
    if (nSlot != 0)
    {
        const int nStage = p_Shader.GetKind() == e_ShaderKind_Vertex ? 0 : 1;
        for (size_t nVertex = 0; nVertex < m_aProgramIndex.size(); ++nVertex)
        {
            std::vector<uint32_t>& aRow = m_aProgramIndex[nVertex];
            if (nStage == 0 && nVertex == nSlot)
            {
                for (uint32_t nEntry : aRow)
                    if (nEntry != 0)
                        DeleteProgram(nEntry - 1);
                aRow.clear();
            }
            else if (nStage == 1 && nSlot < aRow.size() && aRow[nSlot] != 0)
            {
                DeleteProgram(aRow[nSlot] - 1);
                aRow[nSlot] = 0;
            }
        }
        // Given back only after its programs are gone from the table; a new shader in the slot
        // would otherwise draw with them.
        m_aFreeSlots[nStage].push_back(nSlot);
        p_Shader.m_nBackendSlot = 0;
    }
    if (p_Shader.m_nBackendName)
        glDeleteShader(p_Shader.m_nBackendName);
    p_Shader.m_nBackendName = 0;
}

// Finds the program for a pair by slot, linking it at the first draw that needs it. A null shader
// means the fixed-function stage, slot 0. The result is null when a shader was not built or the
// link has failed.
SProgram* CGLBackend::GetProgram(const CShader* p_pVertex, const CShader* p_pPixel)
{
    const uint32_t nVertex = p_pVertex ? p_pVertex->m_nBackendSlot : 0;
    const uint32_t nPixel = p_pPixel ? p_pPixel->m_nBackendSlot : 0;
    // A shader the backend never made (its compile failed) has no program.
    if ((p_pVertex && nVertex == 0) || (p_pPixel && nPixel == 0) || nVertex >= m_aProgramIndex.size())
        return nullptr;
    std::vector<uint32_t>& aRow = m_aProgramIndex[nVertex];
    if (nPixel < aRow.size() && aRow[nPixel] != 0)
    {
        // Entries are index + 1, so that 0 can mean "not linked yet": an entry of 5 is
        // m_apPrograms[4].
        SProgram* pProgram = m_apPrograms[aRow[nPixel] - 1].get();
        return pProgram->m_bValid ? pProgram : nullptr;
    }
    // The row is grown before the call below, which takes a reference to the entry and writes into
    // it.
    if (aRow.size() <= nPixel)
        aRow.resize(size_t(nPixel) + 1);
    return LinkProgram(p_pVertex, p_pPixel, aRow[nPixel]);
}

// Links a new pair; a failed link is kept (invalid) so that it is not tried
// again on every draw.
SProgram* CGLBackend::LinkProgram(const CShader* p_pVertex, const CShader* p_pPixel, uint32_t& p_rEntry)
{
    uint32_t nIndex;
    if (!m_aFreePrograms.empty())
    {
        nIndex = m_aFreePrograms.back();
        m_aFreePrograms.pop_back();
    }
    else
    {
        nIndex = uint32_t(m_apPrograms.size());
        m_apPrograms.emplace_back();
    }
    m_apPrograms[nIndex] = std::make_unique<SProgram>();
    // Written before the link is tried. If it fails, the entry already points to an object with
    // m_bValid false, and later draws with the pair stop in GetProgram without another link or
    // another message.
    p_rEntry = nIndex + 1;
    SProgram& Program = *m_apPrograms[nIndex];
    Program.m_nVertexSerial = p_pVertex ? p_pVertex->GetSerial() : 0;
    Program.m_nPixelSerial = p_pPixel ? p_pPixel->GetSerial() : 0;
    Program.m_nVertexSlot = p_pVertex ? p_pVertex->m_nBackendSlot : 0;
    Program.m_nPixelSlot = p_pPixel ? p_pPixel->m_nBackendSlot : 0;
    const GLuint nName = glCreateProgram();
    glAttachShader(nName, p_pVertex ? p_pVertex->m_nBackendName : m_nFixedVertex);
    glAttachShader(nName, p_pPixel ? p_pPixel->m_nBackendName : m_nFixedPixel);
    glLinkProgram(nName);
    GLint nStatus = 0;
    glGetProgramiv(nName, GL_LINK_STATUS, &nStatus);
    if (!nStatus)
    {
        char szLog[2048] = {};
        glGetProgramInfoLog(nName, sizeof(szLog) - 1, nullptr, szLog);
        Report("Shader link failed: %s", szLog);
        glDeleteProgram(nName);
        return nullptr;
    }
    Program.m_nName = nName;
    Program.m_bValid = true;
    // Constant arrays: how many registers the program really reads.
    GLint nUniforms = 0;
    glGetProgramiv(nName, GL_ACTIVE_UNIFORMS, &nUniforms);
    for (GLint i = 0; i < nUniforms; ++i)
    {
        char szName[128];
        GLint nSize = 0;
        GLenum eType = 0;
        // An array is listed as "vc[0]" and its size is the highest used index plus one, which is
        // why the names are matched with or without a bracket. A shader that reads only registers
        // 0 to 9 gives 10, and a draw then sends 10 registers instead of 256.
        glGetActiveUniform(nName, GLuint(i), sizeof(szName), nullptr, &nSize, &eType, szName);
        if (!std::strncmp(szName, "vc", 2) && (szName[2] == 0 || szName[2] == '['))
            Program.m_nVCCount = nSize;
        else if (!std::strncmp(szName, "pc", 2) && (szName[2] == 0 || szName[2] == '['))
            Program.m_nPCCount = nSize;
    }
    Program.m_nVC = glGetUniformLocation(nName, "vc");
    Program.m_nPC = glGetUniformLocation(nName, "pc");
    Program.m_nHalfPixel = glGetUniformLocation(nName, "qlb_HalfPixel");
    Program.m_nAlphaFunc = glGetUniformLocation(nName, "qlb_AlphaFunc");
    Program.m_nAlphaRef = glGetUniformLocation(nName, "qlb_AlphaRef");
    Program.m_nWorld = glGetUniformLocation(nName, "qlb_World");
    Program.m_nView = glGetUniformLocation(nName, "qlb_View");
    Program.m_nProjection = glGetUniformLocation(nName, "qlb_Projection");
    Program.m_nPreTransformed = glGetUniformLocation(nName, "qlb_PreTransformed");
    Program.m_nViewport = glGetUniformLocation(nName, "qlb_Viewport");
    Program.m_anStage[0] = glGetUniformLocation(nName, "qlb_Stage0");
    Program.m_anStage[1] = glGetUniformLocation(nName, "qlb_Stage1");
    Program.m_anStageAlpha[0] = glGetUniformLocation(nName, "qlb_Stage0Alpha");
    Program.m_anStageAlpha[1] = glGetUniformLocation(nName, "qlb_Stage1Alpha");
    Program.m_nTFactor = glGetUniformLocation(nName, "qlb_TextureFactor");
    // Samplers s0-s15 read texture units 0-15.
    glUseProgram(nName);
    for (uint32_t nUnit = 0; nUnit < kSamplerCount; ++nUnit)
    {
        char szName[8];
        std::snprintf(szName, sizeof(szName), "s%u", nUnit);
        const GLint nLocation = glGetUniformLocation(nName, szName);
        if (nLocation >= 0)
            glUniform1i(nLocation, GLint(nUnit));
    }
    // This program is now the current one, and the mirror has to say so. Otherwise the draw that
    // follows could compare against the program used before.
    if (SContext* pContext = EnsureContext())
        pContext->m_Mirror.m_nProgram = nName;
    return &Program;
}

// Nothing is made yet: the fence that stands for the query is placed by IssueQuery.
bool CGLBackend::CreateQuery(CQuery&) { return EnsureContext() != nullptr; }

void CGLBackend::DestroyQuery(CQuery& p_Query)
{
    if (p_Query.m_pUploadFence && EnsureContext())
        glDeleteSync(GLsync(p_Query.m_pUploadFence));
    p_Query.m_pUploadFence = nullptr;
}

// Marks the present end of this context's commands with a fence, kept in the fence member that
// uploads use on other resources. Issuing again drops the earlier fence, so the query speaks for
// the latest issue only.
bool CGLBackend::IssueQuery(CQuery& p_Query)
{
    if (!EnsureContext())
        return false;
    if (p_Query.m_pUploadFence)
        glDeleteSync(GLsync(p_Query.m_pUploadFence));
    p_Query.m_pUploadFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return p_Query.m_pUploadFence != nullptr;
}

// Asks without waiting: the timeout is 0. A query never issued, or a thread without a context,
// counts as done, so a caller that polls in a loop does not spin for ever. With p_bFlush the
// pending commands are sent too; without a flush from somewhere the fence may stay unreached.
bool CGLBackend::IsQueryDone(CQuery& p_Query, bool p_bFlush)
{
    if (!p_Query.m_pUploadFence || !EnsureContext())
        return true;
    const GLenum eResult =
        glClientWaitSync(GLsync(p_Query.m_pUploadFence), p_bFlush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    return eResult == GL_ALREADY_SIGNALED || eResult == GL_CONDITION_SATISFIED;
}

// Framebuffers.

GLuint CGLBackend::GetFramebuffer(SContext& p_Context, CSurface* const* p_apTargets, CSurface* p_pDepth)
{
    // A render-target texture was destroyed since this context last looked. Its framebuffers may
    // hold that texture, so all of them are dropped and made again as they are needed; the bound
    // one becomes unknown, since deleting it puts binding 0 in its place.
    if (p_Context.m_nFramebufferEpoch != m_nFramebufferEpoch)
    {
        for (auto& Entry : p_Context.m_aFramebuffers)
            glDeleteFramebuffers(1, &Entry.second);
        p_Context.m_aFramebuffers.clear();
        p_Context.m_nLastFramebuffer = 0;
        p_Context.m_Mirror.m_nFramebuffer = kUnknown;
        p_Context.m_nFramebufferEpoch = m_nFramebufferEpoch;
    }
    SFramebufferKey Key;
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
        if (CSurface* pSurface = p_apTargets[i])
        {
            Key.m_aValues[i * 3] = pSurface->GetTexture()->GetSerial();
            Key.m_aValues[i * 3 + 1] = pSurface->GetLevel();
            // Surfaces outside a cube map have a negative face number. It goes through a signed
            // 64-bit value so that it always widens to the same key.
            Key.m_aValues[i * 3 + 2] = uint64_t(int64_t(pSurface->GetFace()));
        }
    if (p_pDepth)
    {
        Key.m_aValues[12] = p_pDepth->GetTexture()->GetSerial();
        Key.m_aValues[13] = p_pDepth->GetLevel();
    }
    // Most draws go to the same targets as the one before, and comparing 15 numbers is cheaper
    // than walking the map. The test for 0 keeps an emptied cache from matching.
    if (p_Context.m_nLastFramebuffer != 0 && Key.m_aValues == p_Context.m_LastFramebufferKey.m_aValues)
        return p_Context.m_nLastFramebuffer;
    auto It = p_Context.m_aFramebuffers.find(Key);
    if (It != p_Context.m_aFramebuffers.end())
    {
        p_Context.m_LastFramebufferKey = Key;
        p_Context.m_nLastFramebuffer = It->second;
        return It->second;
    }
    GLuint nName = 0;
    glGenFramebuffers(1, &nName);
    glBindFramebuffer(GL_FRAMEBUFFER, nName);
    // A new framebuffer has to be bound to be filled in, so the mirror is told at once;
    // BindFramebuffer then finds it bound already.
    p_Context.m_Mirror.m_nFramebuffer = nName;
    GLenum aeBuffers[kRenderTargetCount];
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
    {
        aeBuffers[i] = GL_NONE;
        CSurface* pSurface = p_apTargets[i];
        if (!pSurface)
            continue;
        CTexture* pTexture = pSurface->GetTexture();
        // Marks the texture as used by this context and waits for an upload another context may
        // have made, before the texture is attached.
        WaitForUpload(*pTexture);
        const GLenum eImage = pSurface->GetFace() >= 0 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + pSurface->GetFace())
                                                       : GL_TEXTURE_2D;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, eImage, pTexture->m_nBackendName,
                               GLint(pSurface->GetLevel()));
        aeBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    if (p_pDepth)
    {
        CTexture* pTexture = p_pDepth->GetTexture();
        WaitForUpload(*pTexture);
        // A format with stencil bits is attached to both points together; a pure depth format must
        // not be given as a stencil buffer.
        const GLenum eAttachment =
            GetFormatInfo(pTexture->GetFormat()).m_bStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        glFramebufferTexture2D(GL_FRAMEBUFFER, eAttachment, GL_TEXTURE_2D, pTexture->m_nBackendName,
                               GLint(p_pDepth->GetLevel()));
    }
    // The list always has one entry for each target slot, with GL_NONE for empty ones, so shader
    // output i goes to target i even when there are gaps.
    glDrawBuffers(GLsizei(kRenderTargetCount), aeBuffers);
    const GLenum eStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // An incomplete set is reported but still kept in the map, so the message comes once when the
    // set is built and not at each draw.
    if (eStatus != GL_FRAMEBUFFER_COMPLETE)
        Report("Incomplete render-target set (GL status 0x%x)", eStatus);
    p_Context.m_aFramebuffers[Key] = nName;
    return nName;
}

// Target 0 must be set; a draw or clear with only a depth surface is refused.
bool CGLBackend::BindFramebuffer(SContext& p_Context, const SDeviceState& p_State)
{
    if (!p_State.m_apRenderTargets[0])
        return false;
    const GLuint nName = GetFramebuffer(p_Context, p_State.m_apRenderTargets, p_State.m_pDepthStencil);
    if (p_Context.m_Mirror.m_nFramebuffer != nName)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, nName);
        p_Context.m_Mirror.m_nFramebuffer = nName;
    }
    return true;
}

// State.

template <class T, class F> inline void Update(T& p_Cached, T p_Value, F p_Apply)
{
    if (p_Cached != p_Value)
    {
        // Stored before the GL call is made, because the functions passed in read the new value
        // back from the mirror.
        p_Cached = p_Value;
        p_Apply();
    }
}

// The rectangle is passed on without turning y over, since targets keep their rows top first.
void CGLBackend::ApplyViewport(SContext& p_Context, const SViewportRect& p_Viewport)
{
    SMirror& M = p_Context.m_Mirror;
    if (M.m_anViewport[0] != p_Viewport.m_nX || M.m_anViewport[1] != p_Viewport.m_nY ||
        M.m_anViewport[2] != p_Viewport.m_nWidth || M.m_anViewport[3] != p_Viewport.m_nHeight)
    {
        M.m_anViewport[0] = p_Viewport.m_nX;
        M.m_anViewport[1] = p_Viewport.m_nY;
        M.m_anViewport[2] = p_Viewport.m_nWidth;
        M.m_anViewport[3] = p_Viewport.m_nHeight;
        glViewport(GLint(p_Viewport.m_nX), GLint(p_Viewport.m_nY), GLsizei(p_Viewport.m_nWidth),
                   GLsizei(p_Viewport.m_nHeight));
    }
    // The depth limits are compared by their bits. The "unknown" pattern is not a number when read
    // as a float, so no ordinary limit equals it and the first call goes through.
    uint32_t nMin, nMax;
    std::memcpy(&nMin, &p_Viewport.m_fMinZ, 4);
    std::memcpy(&nMax, &p_Viewport.m_fMaxZ, 4);
    if (M.m_anDepthRange[0] != nMin || M.m_anDepthRange[1] != nMax)
    {
        M.m_anDepthRange[0] = nMin;
        M.m_anDepthRange[1] = nMax;
        glDepthRange(p_Viewport.m_fMinZ, p_Viewport.m_fMaxZ);
    }
}

// Brings the fixed-function GL state in line with the render states, calling GL only where the
// mirror differs. Details of a feature that is off, such as blend factors or stencil functions,
// are left alone; the mirror goes on holding what GL last received, so changes made meanwhile are
// found when the feature is turned on.
void CGLBackend::ApplyRenderStates(SContext& p_Context, const SDeviceState& p_State)
{
    SMirror& M = p_Context.m_Mirror;
    const uint32_t* RS = p_State.m_aRenderStates;
    // Without a depth surface the depth test is off whatever the state says, and stencil also
    // needs a format with stencil bits.
    const bool bDepth = p_State.m_pDepthStencil != nullptr;
    const bool bStencilFormat = bDepth && GetFormatInfo(p_State.m_pDepthStencil->GetFormat()).m_bStencil;

    Update(M.m_nDepthTest, uint32_t(bDepth && RS[e_RS_ZEnable] != 0), [&] {
        M.m_nDepthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    });
    Update(M.m_nDepthFunc, RS[e_RS_ZFunc], [&] { glDepthFunc(CompareFunc(M.m_nDepthFunc)); });
    Update(M.m_nDepthMask, uint32_t(RS[e_RS_ZWriteEnable] != 0), [&] { glDepthMask(M.m_nDepthMask ? GL_TRUE : GL_FALSE); });
    static const uint32_t s_anMaskStates[kRenderTargetCount] = {e_RS_ColorWriteEnable, e_RS_ColorWriteEnable1,
                                                                e_RS_ColorWriteEnable2, e_RS_ColorWriteEnable3};
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
        Update(M.m_anColorMask[i], RS[s_anMaskStates[i]] & 0xF, [&] {
            // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a mask of 7 writes the colour and
            // keeps the alpha already in the target.
            const uint32_t m = M.m_anColorMask[i];
            glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
        });

    Update(M.m_nBlend, uint32_t(RS[e_RS_AlphaBlendEnable] != 0), [&] {
        M.m_nBlend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    });
    if (M.m_nBlend)
    {
        // When separate alpha blending is off, the alpha pair repeats the colour pair, so one GL
        // call serves both cases.
        const bool bSeparate = RS[e_RS_SeparateAlphaBlendEnable] != 0;
        uint32_t anFunc[4] = {BlendFactor(RS[e_RS_SrcBlend]), BlendFactor(RS[e_RS_DestBlend]),
                              BlendFactor(bSeparate ? RS[e_RS_SrcBlendAlpha] : RS[e_RS_SrcBlend]),
                              BlendFactor(bSeparate ? RS[e_RS_DestBlendAlpha] : RS[e_RS_DestBlend])};
        // "Both" factors set the destination from the source.
        if (RS[e_RS_SrcBlend] == e_Blend_BothSrcAlpha)
            anFunc[1] = anFunc[3] = GL_ONE_MINUS_SRC_ALPHA;
        else if (RS[e_RS_SrcBlend] == e_Blend_BothInvSrcAlpha)
            anFunc[1] = anFunc[3] = GL_SRC_ALPHA;
        if (std::memcmp(anFunc, M.m_anBlendFunc, sizeof(anFunc)) != 0)
        {
            std::memcpy(M.m_anBlendFunc, anFunc, sizeof(anFunc));
            glBlendFuncSeparate(anFunc[0], anFunc[1], anFunc[2], anFunc[3]);
        }
        const uint32_t anEq[2] = {BlendEquation(RS[e_RS_BlendOp]),
                                  BlendEquation(bSeparate ? RS[e_RS_BlendOpAlpha] : RS[e_RS_BlendOp])};
        if (anEq[0] != M.m_anBlendEq[0] || anEq[1] != M.m_anBlendEq[1])
        {
            M.m_anBlendEq[0] = anEq[0];
            M.m_anBlendEq[1] = anEq[1];
            glBlendEquationSeparate(anEq[0], anEq[1]);
        }
        Update(M.m_nBlendColor, RS[e_RS_BlendFactor], [&] {
            float af[4];
            ColorToFloats(M.m_nBlendColor, af);
            glBlendColor(af[0], af[1], af[2], af[3]);
        });
    }

    // Culling through the flip: what is clockwise on screen is GL's front.
    const uint32_t nCull = RS[e_RS_CullMode];
    // Any other cull mode, such as none, turns culling off, and the face is then left as it was.
    Update(M.m_nCullEnable, uint32_t(nCull == e_Cull_CW || nCull == e_Cull_CCW), [&] {
        M.m_nCullEnable ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    });
    if (M.m_nCullEnable)
        Update(M.m_nCullFace, uint32_t(nCull == e_Cull_CW ? GL_FRONT : GL_BACK), [&] { glCullFace(M.m_nCullFace); });

    Update(M.m_nStencil, uint32_t(bStencilFormat && RS[e_RS_StencilEnable] != 0), [&] {
        M.m_nStencil ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    });
    if (M.m_nStencil)
    {
        const bool bTwoSided = RS[e_RS_TwoSidedStencilMode] != 0;
        const uint32_t nRef = RS[e_RS_StencilRef], nMask = RS[e_RS_StencilMask];
        for (int nFace = 0; nFace < 2; ++nFace)
        {
            // The second pass sets GL's back faces. Because of the flip these are the
            // counter-clockwise ones on screen, so they take the CCW states when two-sided stencil
            // is on and repeat the front's states when it is off.
            const bool bBack = nFace == 1 && bTwoSided;
            const uint32_t anFunc[3] = {CompareFunc(RS[bBack ? e_RS_CCWStencilFunc : e_RS_StencilFunc]), nRef, nMask};
            const uint32_t anOp[3] = {StencilOp(RS[bBack ? e_RS_CCWStencilFail : e_RS_StencilFail]),
                                      StencilOp(RS[bBack ? e_RS_CCWStencilZFail : e_RS_StencilZFail]),
                                      StencilOp(RS[bBack ? e_RS_CCWStencilPass : e_RS_StencilPass])};
            const GLenum eFace = nFace == 0 ? GL_FRONT : GL_BACK;
            if (std::memcmp(anFunc, M.m_anStencilFunc[nFace], sizeof(anFunc)) != 0)
            {
                std::memcpy(M.m_anStencilFunc[nFace], anFunc, sizeof(anFunc));
                // The stencil buffer has 8 bits, so only the low byte of the reference is passed.
                // The mirror keeps the full word, as it is compared with the render state.
                glStencilFuncSeparate(eFace, anFunc[0], GLint(nRef & 0xFF), nMask);
            }
            if (std::memcmp(anOp, M.m_anStencilOp[nFace], sizeof(anOp)) != 0)
            {
                std::memcpy(M.m_anStencilOp[nFace], anOp, sizeof(anOp));
                glStencilOpSeparate(eFace, anOp[0], anOp[1], anOp[2]);
            }
        }
    }
    Update(M.m_nStencilWriteMask, RS[e_RS_StencilWriteMask], [&] { glStencilMask(M.m_nStencilWriteMask); });

    Update(M.m_nFill, RS[e_RS_FillMode], [&] {
        glPolygonMode(GL_FRONT_AND_BACK, M.m_nFill == e_Fill_Wireframe ? GL_LINE
                                         : M.m_nFill == e_Fill_Point   ? GL_POINT
                                                                       : GL_FILL);
    });
    const uint32_t nBias = RS[e_RS_DepthBias], nSlope = RS[e_RS_SlopeScaleDepthBias];
    Update(M.m_nPolygonOffset, uint32_t(nBias != 0 || nSlope != 0), [&] {
        M.m_nPolygonOffset ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
    });
    if (M.m_nPolygonOffset && (M.m_nDepthBias != nBias || M.m_nSlopeBias != nSlope))
    {
        M.m_nDepthBias = nBias;
        M.m_nSlopeBias = nSlope;
        // The device gives its bias as a fraction of the depth range, while GL counts in smallest
        // depth steps. The factor is 2^24 - 1, the steps of a 24-bit buffer: a bias of 0.00001
        // becomes about 168 units.
        glPolygonOffset(FloatFromBits(nSlope), FloatFromBits(nBias) * 16777215.0f);
    }
    const bool bScissor = RS[e_RS_ScissorTestEnable] != 0;
    Update(M.m_nScissor, uint32_t(bScissor), [&] { M.m_nScissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST); });
    if (bScissor)
    {
        const SRect& R = p_State.m_ScissorRect;
        const int32_t an[4] = {R.m_nLeft, R.m_nTop, R.m_nRight - R.m_nLeft, R.m_nBottom - R.m_nTop};
        if (std::memcmp(an, M.m_anScissorRect, sizeof(an)) != 0)
        {
            std::memcpy(M.m_anScissorRect, an, sizeof(an));
            // A rectangle turned inside out becomes an empty one. GL would refuse a negative size
            // with an error and keep the old rectangle.
            glScissor(an[0], an[1], an[2] > 0 ? an[2] : 0, an[3] > 0 ? an[3] : 0);
        }
    }
}

// Works through the units that need a look: those the device or another call marked, and bound
// ones whose texture another context has uploaded to. For each it brings the texture binding, then
// the sampler object, up to date.
void CGLBackend::ApplyTextures(SContext& p_Context, const SDeviceState& p_State)
{
    SMirror& M = p_Context.m_Mirror;
    // Bound textures another context uploaded to are waited on and bound
    // again; otherwise only the units that changed are looked at.
    uint32_t nUnits = p_Context.m_nPendingUnits & ((1u << kSamplerCount) - 1);
    // Walks the set bits from the lowest up: 0b1010 gives unit 1, then unit 3, as nBound & (nBound
    // - 1) clears the lowest bit. Units already pending are left out because the next loop waits
    // for them itself.
    for (uint32_t nBound = p_Context.m_nBoundUnits & ~nUnits; nBound != 0; nBound &= nBound - 1)
    {
        const uint32_t nUnit = uint32_t(__builtin_ctz(nBound));
        if (WaitForUpload(*p_State.m_apTextures[nUnit]))
        {
            M.m_anTexture[nUnit] = 0;
            nUnits |= 1u << nUnit;
        }
    }
    p_Context.m_nPendingUnits = 0;
    for (; nUnits != 0; nUnits &= nUnits - 1)
    {
        const uint32_t nUnit = uint32_t(__builtin_ctz(nUnits));
        CTexture* pTexture = p_State.m_apTextures[nUnit];
        const GLuint nSerial = pTexture ? GLuint(pTexture->GetSerial()) : 0;
        const GLenum eTarget = pTexture ? TextureTarget(*pTexture) : 0;
        if (pTexture)
            p_Context.m_nBoundUnits |= 1u << nUnit;
        else
            p_Context.m_nBoundUnits &= ~(1u << nUnit);
        if (pTexture && WaitForUpload(*pTexture))
            M.m_anTexture[nUnit] = 0;
        if (M.m_anTexture[nUnit] != nSerial || M.m_aeTextureTarget[nUnit] != eTarget)
        {
            glActiveTexture(GL_TEXTURE0 + nUnit);
            // Each unit has a binding for every target. When a unit goes from a 2D to a cube
            // texture, say, the old 2D binding is cleared so that the texture does not stay bound
            // there unseen.
            if (M.m_aeTextureTarget[nUnit] && M.m_aeTextureTarget[nUnit] != eTarget)
                glBindTexture(M.m_aeTextureTarget[nUnit], 0);
            if (pTexture)
                glBindTexture(eTarget, pTexture->m_nBackendName);
            M.m_anTexture[nUnit] = nSerial;
            M.m_aeTextureTarget[nUnit] = eTarget;
        }
        if (!pTexture)
            continue;
        const uint32_t* SS = p_State.m_aSamplerStates[nUnit];
        // Compared only for units with a texture. A unit without one keeps its old sampler copy,
        // and a difference is caught when a texture is bound to it again.
        if (M.m_abSamplerValid[nUnit] && std::memcmp(SS, M.m_aSampler[nUnit], sizeof(M.m_aSampler[nUnit])) == 0)
            continue;
        const uint32_t* Old = M.m_aSampler[nUnit];
        // On the unit's first use the copy holds zeros that were never sent, so every parameter is
        // set whatever the compare says.
        const bool bAll = !M.m_abSamplerValid[nUnit];
        const GLuint nSampler = p_Context.m_anSamplers[nUnit];
        if (bAll || SS[e_SS_MinFilter] != Old[e_SS_MinFilter] || SS[e_SS_MipFilter] != Old[e_SS_MipFilter] ||
            SS[e_SS_MagFilter] != Old[e_SS_MagFilter] || SS[e_SS_MaxAnisotropy] != Old[e_SS_MaxAnisotropy])
        {
            // Anisotropic comes after linear in the filter values and counts as linear here. GL
            // joins the min and mip filters in one parameter: linear with mip "point" gives
            // GL_LINEAR_MIPMAP_NEAREST, and no mip filter reads level 0 only.
            const bool bMinLinear = SS[e_SS_MinFilter] >= e_Filter_Linear;
            GLint nMin = bMinLinear ? GL_LINEAR : GL_NEAREST;
            if (SS[e_SS_MipFilter] == e_Filter_Point)
                nMin = bMinLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (SS[e_SS_MipFilter] >= e_Filter_Linear)
                nMin = bMinLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            glSamplerParameteri(nSampler, GL_TEXTURE_MIN_FILTER, nMin);
            glSamplerParameteri(nSampler, GL_TEXTURE_MAG_FILTER,
                                SS[e_SS_MagFilter] >= e_Filter_Linear ? GL_LINEAR : GL_NEAREST);
            if (m_bAnisotropy)
            {
                const bool bAniso = SS[e_SS_MinFilter] == e_Filter_Anisotropic || SS[e_SS_MagFilter] == e_Filter_Anisotropic;
                // An amount of 0 is raised to 1, the smallest GL accepts, and the result is capped
                // at what the driver offers: 16 on a driver with a limit of 8 becomes 8.
                float fAniso = bAniso ? float(SS[e_SS_MaxAnisotropy] ? SS[e_SS_MaxAnisotropy] : 1) : 1.0f;
                if (fAniso > m_fMaxAnisotropy)
                    fAniso = m_fMaxAnisotropy;
                glSamplerParameterf(nSampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, fAniso);
            }
        }
        if (bAll || SS[e_SS_AddressU] != Old[e_SS_AddressU])
            glSamplerParameteri(nSampler, GL_TEXTURE_WRAP_S, AddressMode(SS[e_SS_AddressU], m_bMirrorClamp));
        if (bAll || SS[e_SS_AddressV] != Old[e_SS_AddressV])
            glSamplerParameteri(nSampler, GL_TEXTURE_WRAP_T, AddressMode(SS[e_SS_AddressV], m_bMirrorClamp));
        if (bAll || SS[e_SS_AddressW] != Old[e_SS_AddressW])
            glSamplerParameteri(nSampler, GL_TEXTURE_WRAP_R, AddressMode(SS[e_SS_AddressW], m_bMirrorClamp));
        if (bAll || SS[e_SS_BorderColor] != Old[e_SS_BorderColor])
        {
            float af[4];
            ColorToFloats(SS[e_SS_BorderColor], af);
            glSamplerParameterfv(nSampler, GL_TEXTURE_BORDER_COLOR, af);
        }
        if (bAll || SS[e_SS_MipMapLodBias] != Old[e_SS_MipMapLodBias])
            glSamplerParameterf(nSampler, GL_TEXTURE_LOD_BIAS, FloatFromBits(SS[e_SS_MipMapLodBias]));
        // In the device this state names the most detailed level that may be used, so it is GL's
        // lower limit of detail: a value of 2 keeps levels 0 and 1 from being sampled.
        if (bAll || SS[e_SS_MaxMipLevel] != Old[e_SS_MaxMipLevel])
            glSamplerParameterf(nSampler, GL_TEXTURE_MIN_LOD, float(SS[e_SS_MaxMipLevel]));
        std::memcpy(M.m_aSampler[nUnit], SS, sizeof(M.m_aSampler[nUnit]));
        M.m_abSamplerValid[nUnit] = true;
    }
}

// Sets one shader input, or turns it off when p_pAttribute is null. ApplyVertexInput calls it for
// every location, so inputs left over from the last layout are switched off as well.
void CGLBackend::SetAttribute(SContext& p_Context, int p_nLocation, const SAttribute* p_pAttribute)
{
    SMirror& M = p_Context.m_Mirror;
    const size_t n = size_t(p_nLocation);
    if (!p_pAttribute)
    {
        if (M.m_abAttributeEnabled[n] || !M.m_abAttributeKnown[n])
        {
            // With its array off, an input reads one constant value for all vertices. The value is
            // set each time the array goes off, as it is part of the context's state.
            glDisableVertexAttribArray(GLuint(n));
            // Missing colours read as opaque white, everything else as (0, 0, 0, 1).
            if (n == 9 || n == 10)
                glVertexAttrib4f(GLuint(n), 1.0f, 1.0f, 1.0f, 1.0f);
            else
                glVertexAttrib4f(GLuint(n), 0.0f, 0.0f, 0.0f, 1.0f);
            M.m_abAttributeEnabled[n] = false;
            M.m_abAttributeKnown[n] = true;
        }
        return;
    }
    if (!M.m_abAttributeEnabled[n] || !M.m_abAttributeKnown[n])
    {
        glEnableVertexAttribArray(GLuint(n));
        M.m_abAttributeEnabled[n] = true;
        // Turning the array on says nothing about where its pointer leads, so the pointer is set
        // below in any case.
        M.m_abAttributeKnown[n] = false;
    }
    if (M.m_abAttributeKnown[n] && M.m_aAttributes[n] == *p_pAttribute)
        return;
    // glVertexAttribPointer remembers the buffer bound here at the moment of the call, so the bind
    // has to come directly before it.
    glBindBuffer(GL_ARRAY_BUFFER, p_pAttribute->m_nBuffer);
    glVertexAttribPointer(GLuint(n), p_pAttribute->m_nSize, p_pAttribute->m_eType, p_pAttribute->m_bNormalized,
                          p_pAttribute->m_nStride, reinterpret_cast<const void*>(p_pAttribute->m_nOffset));
    M.m_aAttributes[n] = *p_pAttribute;
    M.m_abAttributeKnown[n] = true;
}

// Ties the streams and the layout to the shader inputs. If nothing changed, it only waits for
// uploads to the streams used last time; otherwise it collects an attribute for each location and
// hands them all to SetAttribute. False means the draw cannot be made.
bool CGLBackend::ApplyVertexInput(SContext& p_Context, const SDeviceState& p_State, const SDrawCall& p_Call,
                                  uint32_t p_nVertexCount)
{
    if (!p_Call.m_pUserVertices && !p_Context.m_bPendingInput)
    {
        // The input of the last draw: only the streams' uploads to wait for.
        bool bWaited = false;
        for (uint32_t nStreams = p_Context.m_nInputStreams; nStreams != 0; nStreams &= nStreams - 1)
        {
            const SStreamSource& Stream = p_State.m_aStreams[__builtin_ctz(nStreams)];
            if (Stream.m_pBuffer && WaitForUpload(*Stream.m_pBuffer))
            {
                bWaited = true;
                // Pointers into the buffer just waited for are marked unknown, so the rebuild
                // below binds it anew; only then are another context's changes sure to be seen.
                for (uint32_t n = 0; n < kMaxVertexAttributes; ++n)
                    if (p_Context.m_Mirror.m_aAttributes[n].m_nBuffer == Stream.m_pBuffer->m_nBackendName)
                        p_Context.m_Mirror.m_abAttributeKnown[n] = false;
            }
        }
        if (!bWaited)
            return true;
    }
    // Stays true until the input is complete, so that a return in the middle makes the next draw
    // build it again.
    p_Context.m_bPendingInput = true;
    p_Context.m_nInputStreams = 0;
    SAttribute aAttributes[kMaxVertexAttributes];
    bool abUsed[kMaxVertexAttributes] = {};
    // Stream 0 of a draw from user memory is the streaming buffer.
    GLuint nUserBuffer = 0;
    if (p_Call.m_pUserVertices)
    {
        nUserBuffer = p_Context.m_nUserBuffer;
        glBindBuffer(GL_ARRAY_BUFFER, nUserBuffer);
        // The caller's vertices are copied by this call, so their memory need not outlive the
        // draw: 4 vertices of 24 bytes send 96 bytes. The storage is new each time, so a draw
        // still running keeps reading the old.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(p_nVertexCount) * p_Call.m_nUserStride), p_Call.m_pUserVertices,
                     GL_STREAM_DRAW);
        for (uint32_t n = 0; n < kMaxVertexAttributes; ++n)
            if (p_Context.m_Mirror.m_aAttributes[n].m_nBuffer == nUserBuffer)
                p_Context.m_Mirror.m_abAttributeKnown[n] = false;
    }
    // Finds buffer, offset and stride of a stream and notes the stream in m_nInputStreams, which
    // the short path of a later draw walks through. False means nothing is bound to the stream.
    auto StreamOf = [&](uint32_t p_nStream, GLuint& p_nBuffer, uintptr_t& p_nOffset, GLsizei& p_nStride) {
        if (p_nStream == 0 && nUserBuffer)
        {
            p_nBuffer = nUserBuffer;
            p_nOffset = 0;
            p_nStride = GLsizei(p_Call.m_nUserStride);
            return true;
        }
        const SStreamSource& Stream = p_State.m_aStreams[p_nStream];
        if (!Stream.m_pBuffer)
            return false;
        p_Context.m_nInputStreams |= 1u << p_nStream;
        p_nBuffer = Stream.m_pBuffer->m_nBackendName;
        if (WaitForUpload(*Stream.m_pBuffer))
            for (uint32_t n = 0; n < kMaxVertexAttributes; ++n)
                if (p_Context.m_Mirror.m_aAttributes[n].m_nBuffer == p_nBuffer)
                    p_Context.m_Mirror.m_abAttributeKnown[n] = false;
        p_nOffset = Stream.m_nOffset;
        p_nStride = GLsizei(Stream.m_nStride);
        return true;
    };
    if (p_State.m_pDeclaration)
    {
        for (const SVertexElement& Element : p_State.m_pDeclaration->GetElements())
        {
            const int nLocation = UsageLocation(Element);
            GLuint nBuffer = 0;
            uintptr_t nOffset = 0;
            GLsizei nStride = 0;
            // An element without a usable location or a bound stream is passed over and not an
            // error; the shader then reads the constant value SetAttribute gives that input.
            if (nLocation < 0 || nLocation >= int(kMaxVertexAttributes) ||
                !StreamOf(Element.m_nStream, nBuffer, nOffset, nStride))
                continue;
            SAttribute& A = aAttributes[nLocation];
            if (!DeclTypeToAttribute(Element.m_nType, A))
                continue;
            // Colours as four normalised bytes are ARGB words: they reach the
            // shader as (R, G, B, A), like D3DCOLOR elements and FVF colours.
            if (Element.m_nUsage == e_DeclUsage_Color && Element.m_nType == e_DeclType_UByte4N)
                A.m_nSize = GL_BGRA;
            A.m_nBuffer = nBuffer;
            A.m_nStride = nStride;
            // The stream's own starting offset and the element's place within a vertex add up to
            // the position of the first value.
            A.m_nOffset = nOffset + Element.m_nOffset;
            abUsed[nLocation] = true;
        }
    }
    else if (p_State.m_nFVF)
    {
        // Flexible vertex format: one interleaved stream.
        const uint32_t nFVF = p_State.m_nFVF;
        GLuint nBuffer = 0;
        uintptr_t nOffset = 0;
        GLsizei nStride = 0;
        // Unlike a declaration, a flexible format lives wholly in stream 0, so without it there is
        // nothing to draw from.
        if (!StreamOf(0, nBuffer, nOffset, nStride))
            return false;
        // Each call places one member directly after the last by moving nOffset on. Position,
        // normal, diffuse colour and one texture coordinate therefore start at 0, 12, 24 and 28
        // and take 36 bytes. The calls below must stay in this order, which is the order of the
        // members in memory.
        auto Add = [&](int p_nLocation, GLint p_nSize, GLenum p_eType, GLboolean p_bNormalized, uint32_t p_nBytes) {
            SAttribute& A = aAttributes[p_nLocation];
            A.m_nBuffer = nBuffer;
            A.m_nSize = p_nSize;
            A.m_eType = p_eType;
            A.m_bNormalized = p_bNormalized;
            A.m_nStride = nStride;
            A.m_nOffset = nOffset;
            abUsed[p_nLocation] = true;
            nOffset += p_nBytes;
        };
        if (nFVF & e_FVF_XYZRHW)
            Add(0, 4, GL_FLOAT, GL_FALSE, 16);
        else if (nFVF & e_FVF_XYZ)
            Add(0, 3, GL_FLOAT, GL_FALSE, 12);
        if (nFVF & e_FVF_Normal)
            Add(1, 3, GL_FLOAT, GL_FALSE, 12);
        if (nFVF & e_FVF_Diffuse)
            Add(9, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        if (nFVF & e_FVF_Specular)
            Add(10, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        // The number of texture coordinate sets is held in the bits from 8 up: 0x200 gives 2. The
        // first two sets are read, each as two floats.
        const uint32_t nTexCount = (nFVF & e_FVF_TexCountMask) >> 8;
        for (uint32_t t = 0; t < nTexCount && t < 2; ++t)
            Add(int(7 + t), 2, GL_FLOAT, GL_FALSE, 8);
    }
    // A vertex shader alone reads whatever the streams give (nothing bound).
    for (uint32_t n = 0; n < kMaxVertexAttributes; ++n)
        SetAttribute(p_Context, int(n), abUsed[n] ? &aAttributes[n] : nullptr);
    // A draw from user memory gave stream 0 to the streaming buffer: the next
    // draw builds its input again.
    p_Context.m_bPendingInput = p_Call.m_pUserVertices != nullptr;
    return true;
}

// Sends the program what it reads and does not hold yet. The program must already be current, as
// DrawChangedState sees to, because glUniform calls act on the current one.
void CGLBackend::ApplyProgramUniforms(SContext& p_Context, SProgram& p_Program, const SDeviceState& p_State)
{
    const int nIndex = ContextIndex(p_Context);
    const uint32_t* RS = p_State.m_aRenderStates;
    if (p_Program.m_nVC >= 0 && p_Program.m_nVCCount > 0 &&
        p_Program.m_anVCGeneration[nIndex] != p_State.m_nVertexConstantGeneration)
    {
        glUniform4fv(p_Program.m_nVC, p_Program.m_nVCCount, &p_State.m_afVertexConstants[0][0]);
        p_Program.m_anVCGeneration[nIndex] = p_State.m_nVertexConstantGeneration;
    }
    if (p_Program.m_nPC >= 0 && p_Program.m_nPCCount > 0 &&
        p_Program.m_anPCGeneration[nIndex] != p_State.m_nPixelConstantGeneration)
    {
        glUniform4fv(p_Program.m_nPC, p_Program.m_nPCCount, &p_State.m_afPixelConstants[0][0]);
        p_Program.m_anPCGeneration[nIndex] = p_State.m_nPixelConstantGeneration;
    }
    // The small uniforms go only when their value changed since this context
    // last sent them to the program.
    const bool bKnown = p_Program.m_nUniformsContext == nIndex;
    p_Program.m_nUniformsContext = nIndex;
    SUniformValues& U = p_Program.m_Uniforms;
    // Compares bytes and stores the new value when it differs. The size is taken from the cached
    // side, so both arguments must have the same type and length.
    auto Changed = [bKnown](auto& p_rCached, const auto& p_rValue) {
        if (bKnown && std::memcmp(&p_rCached, &p_rValue, sizeof(p_rCached)) == 0)
            return false;
        std::memcpy(&p_rCached, &p_rValue, sizeof(p_rCached));
        return true;
    };
    const SViewportRect& View = p_State.m_Viewport;
    if (p_Program.m_nHalfPixel >= 0)
    {
        // Half a pixel in clip space, where the viewport is 2 wide: 640 by 480 gives (1/640,
        // 1/480). An empty viewport gives 0 instead of a division by zero.
        const float af[2] = {View.m_nWidth ? 1.0f / float(View.m_nWidth) : 0.0f,
                             View.m_nHeight ? 1.0f / float(View.m_nHeight) : 0.0f};
        if (Changed(U.m_afHalfPixel, af))
            glUniform4f(p_Program.m_nHalfPixel, af[0], af[1], 0.0f, 0.0f);
    }
    if (p_Program.m_nAlphaFunc >= 0)
    {
        // With the test off, "always" is sent, and the shader then lets every pixel through
        // without a second uniform for the switch.
        const GLint nFunc = RS[e_RS_AlphaTestEnable] ? GLint(RS[e_RS_AlphaFunc]) : GLint(e_Cmp_Always);
        if (Changed(U.m_nAlphaFunc, nFunc))
            glUniform1i(p_Program.m_nAlphaFunc, nFunc);
    }
    if (p_Program.m_nAlphaRef >= 0)
    {
        // Sent as 0 to 255 and not scaled to 1, because the pixel epilogue brings the alpha to the
        // same steps.
        const float fRef = float(RS[e_RS_AlphaRef] & 0xFF);
        if (Changed(U.m_fAlphaRef, fRef))
            glUniform1f(p_Program.m_nAlphaRef, fRef);
    }
    if (p_Program.m_nWorld >= 0 && Changed(U.m_afWorld, p_State.m_afWorld))
        glUniformMatrix4fv(p_Program.m_nWorld, 1, GL_FALSE, p_State.m_afWorld);
    if (p_Program.m_nView >= 0 && Changed(U.m_afView, p_State.m_afView))
        glUniformMatrix4fv(p_Program.m_nView, 1, GL_FALSE, p_State.m_afView);
    if (p_Program.m_nProjection >= 0 && Changed(U.m_afProjection, p_State.m_afProjection))
        glUniformMatrix4fv(p_Program.m_nProjection, 1, GL_FALSE, p_State.m_afProjection);
    if (p_Program.m_nPreTransformed >= 0)
    {
        // Vertices that already hold screen positions are told by the flexible format alone; with
        // a declaration set, the format word is not looked at.
        const GLint nPre = (!p_State.m_pDeclaration && (p_State.m_nFVF & e_FVF_XYZRHW)) ? 1 : 0;
        if (Changed(U.m_nPreTransformed, nPre))
            glUniform1i(p_Program.m_nPreTransformed, nPre);
    }
    if (p_Program.m_nViewport >= 0)
    {
        const float af[4] = {float(View.m_nX), float(View.m_nY), float(View.m_nWidth), float(View.m_nHeight)};
        if (Changed(U.m_afViewport, af))
            glUniform4f(p_Program.m_nViewport, af[0], af[1], af[2], af[3]);
    }
    for (uint32_t s = 0; s < 2; ++s)
    {
        const uint32_t* TSS = p_State.m_aStageStates[s];
        if (p_Program.m_anStage[s] >= 0)
        {
            // The low 16 bits choose the coordinate set; what the upper half of the word may carry
            // is not passed to the shader.
            const GLint an[4] = {GLint(TSS[e_TSS_ColorOp]), GLint(TSS[e_TSS_ColorArg1]), GLint(TSS[e_TSS_ColorArg2]),
                                 GLint(TSS[e_TSS_TexCoordIndex] & 0xFFFF)};
            if (Changed(U.m_anStage[s], an))
                glUniform4i(p_Program.m_anStage[s], an[0], an[1], an[2], an[3]);
        }
        if (p_Program.m_anStageAlpha[s] >= 0)
        {
            // The last number tells the shader whether the stage has a texture at all.
            const GLint an[4] = {GLint(TSS[e_TSS_AlphaOp]), GLint(TSS[e_TSS_AlphaArg1]), GLint(TSS[e_TSS_AlphaArg2]),
                                 p_State.m_apTextures[s] ? 1 : 0};
            if (Changed(U.m_anStageAlpha[s], an))
                glUniform4i(p_Program.m_anStageAlpha[s], an[0], an[1], an[2], an[3]);
        }
    }
    if (p_Program.m_nTFactor >= 0 && Changed(U.m_nTFactor, RS[e_RS_TextureFactor]))
    {
        float af[4];
        ColorToFloats(RS[e_RS_TextureFactor], af);
        glUniform4fv(p_Program.m_nTFactor, 1, af);
    }
}

// Drawing.

bool CGLBackend::Clear(const SDeviceState& p_State, uint32_t p_nFlags, uint32_t p_nColor, float p_fZ,
                       uint32_t p_nStencil)
{
    SContext* pContext = EnsureContext();
    if (!pContext || !BindFramebuffer(*pContext, p_State))
        return false;
    SMirror& M = pContext->m_Mirror;
    ApplyViewport(*pContext, p_State.m_Viewport);
    // Only inside the viewport (and the scissor rectangle when its test is
    // on), whatever the write masks say.
    const SViewportRect& View = p_State.m_Viewport;
    // Worked out in 64 bits, so that adding a large width to the start cannot overflow. The area
    // is the overlap of viewport and scissor: 0 to 800 with 100 to 300 leaves 100 to 300.
    int64_t nLeft = View.m_nX, nTop = View.m_nY;
    int64_t nRight = nLeft + View.m_nWidth, nBottom = nTop + View.m_nHeight;
    if (p_State.m_aRenderStates[e_RS_ScissorTestEnable])
    {
        const SRect& R = p_State.m_ScissorRect;
        nLeft = std::max<int64_t>(nLeft, R.m_nLeft);
        nTop = std::max<int64_t>(nTop, R.m_nTop);
        nRight = std::min<int64_t>(nRight, R.m_nRight);
        nBottom = std::min<int64_t>(nBottom, R.m_nBottom);
    }
    // glClear does not look at the viewport, so the area is set as a scissor rectangle even when
    // the device's own test is off. An overlap that is empty gets size 0 and clears nothing.
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(nLeft), GLint(nTop), GLsizei(std::max<int64_t>(nRight - nLeft, 0)),
              GLsizei(std::max<int64_t>(nBottom - nTop, 0)));
    // The scissor state now belongs to this clear and not to the render states, so the mirror
    // forgets it and the next draw sets it again.
    M.m_nScissor = kUnknown;
    M.m_anScissorRect[0] = -1;
    GLbitfield nMask = 0;
    if (p_nFlags & e_Clear_Target)
    {
        float af[4];
        ColorToFloats(p_nColor, af);
        glClearColor(af[0], af[1], af[2], af[3]);
        // GL's clears obey the write masks, so they are opened here and marked unknown in the
        // mirror. The depth and stencil parts below do the same with their masks.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (uint32_t& nColorMask : M.m_anColorMask)
            nColorMask = kUnknown;
        nMask |= GL_COLOR_BUFFER_BIT;
    }
    if (p_nFlags & e_Clear_ZBuffer)
    {
        glClearDepth(p_fZ);
        glDepthMask(GL_TRUE);
        M.m_nDepthMask = kUnknown;
        nMask |= GL_DEPTH_BUFFER_BIT;
    }
    if (p_nFlags & e_Clear_Stencil)
    {
        glClearStencil(GLint(p_nStencil & 0xFF));
        glStencilMask(0xFF);
        M.m_nStencilWriteMask = kUnknown;
        nMask |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(nMask);
    return true;
}

// Makes the GL draw call once the state is in place; both the repeat path and the full path end
// here. In an indexed draw m_nVertexCount is passed as the number of indices. Vertices from user
// memory start at 0, as the streaming buffer holds only them.
inline bool CGLBackend::IssueDraw(SContext& p_Context, const SDeviceState& p_State, const SDrawCall& p_Call)
{
    const GLenum eMode = PrimitiveMode(p_Call.m_nPrimitiveType);
    if (p_Call.m_bIndexed)
    {
        SMirror& M = p_Context.m_Mirror;
        CBuffer* pIndices = p_State.m_pIndices;
        // The index buffer is not covered by ApplyVertexInput, so uploads to it are waited for
        // here, and the buffer is then bound again.
        if (WaitForUpload(*pIndices))
            M.m_nElementBuffer = kUnknown;
        if (M.m_nElementBuffer != pIndices->m_nBackendName)
        {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pIndices->m_nBackendName);
            M.m_nElementBuffer = pIndices->m_nBackendName;
        }
        const bool b32 = pIndices->GetFormat() == e_Format_Index32;
        // The start is given to GL in bytes: index 30 is byte 60 with 16-bit indices and byte 120
        // with 32-bit ones. The base vertex is added to each index by GL.
        glDrawElementsBaseVertex(eMode, GLsizei(p_Call.m_nVertexCount), b32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(p_Call.m_nStartIndex) * (b32 ? 4 : 2)),
                                 p_Call.m_nBaseVertex);
    }
    else
        glDrawArrays(eMode, p_Call.m_pUserVertices ? 0 : GLint(p_Call.m_nStartVertex), GLsizei(p_Call.m_nVertexCount));
    return true;
}

// The same state as this context's last draw, nothing else called since
// and no other context drew: a buffer-fed draw needs only its draw call.
inline bool CGLBackend::RepeatsLastDraw(const SContext& p_Context, const SDeviceState& p_State) const
{
    // The state's address, its change serial and the call count must all match, this context must
    // be the last to have taken the device's changes, and the vertex input must not be waiting for
    // a rebuild. If one of these fails, the draw takes the full path.
    return p_Context.m_pDrawnState == &p_State && p_Context.m_nDrawnSerial == p_State.m_nChangeSerial &&
           p_Context.m_nDrawnCalls == m_nOtherCalls.load(std::memory_order_relaxed) &&
           p_State.m_nChangesTakenBy == ContextIndex(p_Context) && !p_Context.m_bPendingInput;
}

// Uses CurrentContext and not EnsureContext, so that draws do not count themselves as other calls
// and spoil the repeat test. Draws from user memory never repeat, since their vertices have to be
// copied first.
bool CGLBackend::Draw(const SDeviceState& p_State, const SDrawCall& p_Call)
{
    SContext* pContext = CurrentContext();
    if (!pContext)
        return false;
    if (RepeatsLastDraw(*pContext, p_State) && !p_Call.m_pUserVertices) [[likely]]
        return IssueDraw(*pContext, p_State, p_Call);
    return DrawChangedState(*pContext, p_State, p_Call);
}

// The same as Draw for a plain range of vertices from the bound streams. On the repeat path the
// numbers go straight to GL and no SDrawCall is built.
bool CGLBackend::DrawVertexRange(const SDeviceState& p_State, uint32_t p_nPrimitiveType, uint32_t p_nPrimitiveCount,
                                 uint32_t p_nStartVertex, uint32_t p_nVertexCount)
{
    SContext* pContext = CurrentContext();
    if (!pContext)
        return false;
    if (RepeatsLastDraw(*pContext, p_State)) [[likely]]
    {
        glDrawArrays(PrimitiveMode(p_nPrimitiveType), GLint(p_nStartVertex), GLsizei(p_nVertexCount));
        return true;
    }
    return DrawRangeChangedState(*pContext, p_State, p_nPrimitiveType, p_nPrimitiveCount, p_nStartVertex,
                                 p_nVertexCount);
}

bool CGLBackend::DrawRangeChangedState(SContext& p_Context, const SDeviceState& p_State, uint32_t p_nPrimitiveType,
                                       uint32_t p_nPrimitiveCount, uint32_t p_nStartVertex, uint32_t p_nVertexCount)
{
    return DrawChangedState(p_Context, p_State,
                            MakeVertexRangeCall(p_nPrimitiveType, p_nPrimitiveCount, p_nStartVertex, p_nVertexCount));
}

// A draw that is not a repeat of this context's last: brings the context's
// GL state to the device state first.
bool CGLBackend::DrawChangedState(SContext& p_Context, const SDeviceState& p_State, const SDrawCall& p_Call)
{
    // Cleared first and set again only after the draw call, so a draw that fails half way cannot
    // be taken for one to repeat.
    p_Context.m_pDrawnState = nullptr;
    SProgram* pProgram = GetProgram(p_State.m_pVertexShader, p_State.m_pPixelShader);
    if (!pProgram || !BindFramebuffer(p_Context, p_State))
        return false;
    SMirror& M = p_Context.m_Mirror;
    // Programs were deleted since this context last drew, so the name it remembers may now belong
    // to another program; it is forgotten and set again.
    if (M.m_nProgramEpoch != m_nProgramEpoch)
    {
        M.m_nProgram = kUnknown;
        M.m_nProgramEpoch = m_nProgramEpoch;
    }
    if (M.m_nProgram != pProgram->m_nName)
    {
        glUseProgram(pProgram->m_nName);
        M.m_nProgram = pProgram->m_nName;
    }
    // The device's changes since this context last drew; a context that did
    // not take the last ones looks at everything.
    const int nSelf = ContextIndex(p_Context);
    // The device's dirty marks tell what changed since they were last taken. If this context took
    // them, they are added to what it still has pending; if another did, some changes went to that
    // one, and only a full look is enough.
    if (p_State.m_nChangesTakenBy == nSelf)
    {
        p_Context.m_nPendingUnits |= p_State.m_nDirtyUnits;
        p_Context.m_bPendingInput = p_Context.m_bPendingInput || p_State.m_bDirtyVertexInput;
    }
    else
    {
        p_Context.m_nPendingUnits = 0xFFFFFFFFu;
        p_Context.m_bPendingInput = true;
    }
    // The marks now live on in the context's pending fields, so clearing them here loses nothing
    // even if the draw fails below.
    p_State.m_nDirtyUnits = 0;
    p_State.m_bDirtyVertexInput = false;
    p_State.m_nChangesTakenBy = nSelf;
    // ApplyTextures and ApplyVertexInput come after the dirty marks have been merged, as they read
    // the pending fields. The uniforms come after the program is made current.
    ApplyRenderStates(p_Context, p_State);
    ApplyViewport(p_Context, p_State.m_Viewport);
    ApplyTextures(p_Context, p_State);
    if (!ApplyVertexInput(p_Context, p_State, p_Call, p_Call.m_nVertexCount))
        return false;
    ApplyProgramUniforms(p_Context, *pProgram, p_State);
    if (!IssueDraw(p_Context, p_State, p_Call))
        return false;
    // Whatever ran during this draw came before its draw call: the state it
    // left is the one the draw used.
    p_Context.m_pDrawnState = &p_State;
    p_Context.m_nDrawnSerial = p_State.m_nChangeSerial;
    p_Context.m_nDrawnCalls = m_nOtherCalls.load(std::memory_order_relaxed);
    return true;
}

// Copies the back buffer into the window and shows it. The window's surface is bound only for the
// length of this call; at the end the context is surfaceless again and a work fence orders other
// threads' calls after this frame.
Result CGLBackend::Present(CSurface* p_pBackBuffer)
{
    SContext* pContext = EnsureContext();
    if (!pContext || !p_pBackBuffer)
        return e_Result_InvalidCall;
    CSurface* apTargets[kRenderTargetCount] = {p_pBackBuffer, nullptr, nullptr, nullptr};
    const GLuint nSource = GetFramebuffer(*pContext, apTargets, nullptr);
    if (m_bSurfaceless)
    {
        // SDL does nothing when asked for the context it believes is already current, and it does
        // not see the switches made through EGL. Letting go first makes its next call take effect.
        SDL_GL_MakeCurrent(nullptr, nullptr);
        if (SDL_GL_MakeCurrent(m_pWindow, pContext->m_pContext) != 0)
        {
            // Put back as it was, so that the thread's other calls still have a current context
            // after the failure.
            MakeCurrentSurfaceless(*pContext);
            return e_Result_DeviceLost;
        }
    }
    // The interval belongs to the surface that is current, so it can be set only now, with the
    // window bound.
    if (m_nAppliedSwapInterval != m_nSwapInterval)
    {
        SDL_GL_SetSwapInterval(m_nSwapInterval);
        m_nAppliedSwapInterval = m_nSwapInterval;
    }
    int nWindowWidth = 0, nWindowHeight = 0;
    SDL_GL_GetDrawableSize(m_pWindow, &nWindowWidth, &nWindowHeight);
    const GLint w = GLint(p_pBackBuffer->GetWidth()), h = GLint(p_pBackBuffer->GetHeight());
    // The scissor test would cut off a blit as well as a draw.
    glDisable(GL_SCISSOR_TEST);
    pContext->m_Mirror.m_nScissor = kUnknown;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, nSource);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A plain 2D level 0 without a swizzle (the copy reads texels through it).
    const CTexture* pSource = p_pBackBuffer->GetTexture();
    // The shader copy takes one texel for each pixel and cannot scale, so the sizes must match. A
    // swizzled format would show its swizzle through sampling, and these cases go to the blit
    // instead.
    const bool bCopy = w == nWindowWidth && h == nWindowHeight && pSource != nullptr &&
                       pSource->GetKind() == e_TextureKind_2D && p_pBackBuffer->GetLevel() == 0 &&
                       pSource->m_nBackendName != 0 && !GetGLFormat(p_pBackBuffer->GetFormat()).m_bSwizzle &&
                       !GetFormatInfo(p_pBackBuffer->GetFormat()).m_bDepth;
    if (bCopy && GetPresentProgram() != 0)
        DrawBackBufferToWindow(*pContext, *p_pBackBuffer, w, h);
    else
    {
        // Rows are stored top first; the window's first row is its bottom one.
        glBlitFramebuffer(0, 0, w, h, 0, nWindowHeight, nWindowWidth, 0, GL_COLOR_BUFFER_BIT,
                          (w == nWindowWidth && h == nWindowHeight) ? GL_NEAREST : GL_LINEAR);
    }
    // Both bindings go to the window, so the capture below reads what was just drawn there. It has
    // to happen before the swap, after which the contents are no longer defined.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (m_pPresentCapture && nWindowWidth > 0 && nWindowHeight > 0)
    {
        // The window's rows come bottom first.
        SPresentCapture& Capture = *m_pPresentCapture;
        Capture.m_nWidth = uint32_t(nWindowWidth);
        Capture.m_nHeight = uint32_t(nWindowHeight);
        std::vector<uint32_t> aRows(size_t(nWindowWidth) * size_t(nWindowHeight));
        glReadPixels(0, 0, nWindowWidth, nWindowHeight, GL_BGRA, GL_UNSIGNED_BYTE, aRows.data());
        Capture.m_aPixels.resize(aRows.size());
        // Turns the rows over: in a window 3 rows high, output row 0 comes from row 2 and output
        // row 2 from row 0.
        for (int y = 0; y < nWindowHeight; ++y)
            std::memcpy(&Capture.m_aPixels[size_t(y) * size_t(nWindowWidth)],
                        &aRows[size_t(nWindowHeight - 1 - y) * size_t(nWindowWidth)], size_t(nWindowWidth) * 4);
    }
    // The window's framebuffer is bound now, so the next draw must bind its target again.
    pContext->m_Mirror.m_nFramebuffer = kUnknown;
    SDL_GL_SwapWindow(m_pWindow);
    if (m_bSurfaceless)
        MakeCurrentSurfaceless(*pContext);
    PlaceWorkFence(*pContext);
    return e_Result_Ok;
}

// The back buffer copied into a window of its size, texel for texel (rows
// turned over: the window's first row is its bottom one), as the blit does
// it. A software rasterizer builds a blit's code for every context anew,
// while a program's comes from its shader cache: a context's first present
// (the start-up screen's first frame) then takes a fraction of the time.
GLuint CGLBackend::GetPresentProgram()
{
    // Programs are shared, so one is enough for all contexts; the lock keeps two threads from
    // building it twice. The flag is set before the attempt, so a failed build is not tried again
    // at each present.
    std::lock_guard<std::mutex> Guard(m_PresentProgramLock);
    if (m_bPresentProgramTried)
        return m_nPresentProgram;
    m_bPresentProgramTried = true;
    // Makes one triangle from the vertex number alone. Numbers 0, 1 and 2 give p = (0, 0), (2, 0)
    // and (0, 2), which become the corners (-1, -1), (3, -1) and (-1, 3); the window is the part
    // of it inside -1 to 1.
    static const char* const s_szVertex =
        "#version 330 core\n"
        "void main()\n"
        "{\n"
        "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
        "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    // The window counts rows from the bottom and the texture from the top: with 480 rows, window
    // row 0 reads texel row 479. texelFetch takes the texel as it is stored, without filtering.
    static const char* const s_szPixel =
        "#version 330 core\n"
        "uniform sampler2D u_Source;\n"
        "uniform int u_nRows;\n"
        "out vec4 o_Colour;\n"
        "void main()\n"
        "{\n"
        "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
        "    o_Colour = texelFetch(u_Source, ivec2(p.x, u_nRows - 1 - p.y), 0);\n"
        "}\n";
    std::string sLog;
    const GLuint anStages[2] = {CompileSource(GL_VERTEX_SHADER, s_szVertex, sLog),
                                CompileSource(GL_FRAGMENT_SHADER, s_szPixel, sLog)};
    GLuint nProgram = 0;
    if (anStages[0] != 0 && anStages[1] != 0)
    {
        nProgram = glCreateProgram();
        glAttachShader(nProgram, anStages[0]);
        glAttachShader(nProgram, anStages[1]);
        glLinkProgram(nProgram);
        GLint nStatus = 0;
        glGetProgramiv(nProgram, GL_LINK_STATUS, &nStatus);
        glDetachShader(nProgram, anStages[0]);
        glDetachShader(nProgram, anStages[1]);
        if (!nStatus)
        {
            glDeleteProgram(nProgram);
            nProgram = 0;
        }
    }
    // Once linked, the program no longer needs its stages. Deleting name 0, left by a stage that
    // did not compile, is ignored by GL.
    glDeleteShader(anStages[0]);
    glDeleteShader(anStages[1]);
    if (nProgram != 0)
    {
        m_nPresentRowsLocation = glGetUniformLocation(nProgram, "u_nRows");
        m_nPresentSourceLocation = glGetUniformLocation(nProgram, "u_Source");
        // Without both uniforms the copy could not be given its source, so such a program counts
        // as failed and presents use the blit.
        if (m_nPresentRowsLocation < 0 || m_nPresentSourceLocation < 0)
        {
            glDeleteProgram(nProgram);
            nProgram = 0;
        }
    }
    if (nProgram == 0)
        Report("The present program could not be built: presents blit the back buffer");
    m_nPresentProgram = nProgram;
    return m_nPresentProgram;
}

// With the window's framebuffer bound for drawing. Every state it sets is
// marked unknown in the context's mirror; its vertex array is bound back.
void CGLBackend::DrawBackBufferToWindow(SContext& p_Context, CSurface& p_BackBuffer, GLint p_nWidth, GLint p_nHeight)
{
    SMirror& M = p_Context.m_Mirror;
    // The core profile draws nothing without a vertex array bound. This one has no arrays enabled,
    // so the inputs recorded for the context's own vertex array are not touched.
    if (p_Context.m_nPresentVertexArray == 0)
        glGenVertexArrays(1, &p_Context.m_nPresentVertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(p_Context.m_nPresentVertexArray);
    glUseProgram(m_nPresentProgram);
    M.m_nProgram = kUnknown;
    glUniform1i(m_nPresentRowsLocation, p_nHeight);
    // The sampler uniform takes a unit number and not the enum, so GL_TEXTURE0 is taken off: 31.
    glUniform1i(m_nPresentSourceLocation, GLint(kScratchUnit - GL_TEXTURE0));
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, p_BackBuffer.GetTexture()->m_nBackendName);
    // The present must write every pixel unchanged, so what could alter or drop one is turned off
    // or opened. Each change is marked in the mirror beside it; a state added here needs the same,
    // or the next draw would leave it as the present set it.
    glDisable(GL_BLEND);
    M.m_nBlend = kUnknown;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (uint32_t& nMask : M.m_anColorMask)
        nMask = kUnknown;
    glDisable(GL_CULL_FACE);
    M.m_nCullEnable = kUnknown;
    glDisable(GL_DEPTH_TEST);
    M.m_nDepthTest = kUnknown;
    glDisable(GL_STENCIL_TEST);
    M.m_nStencil = kUnknown;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    M.m_nFill = kUnknown;
    glViewport(0, 0, p_nWidth, p_nHeight);
    for (uint32_t& nValue : M.m_anViewport)
        nValue = kUnknown;
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The mirror's attributes and index buffer describe this vertex array, so it has to be the
    // bound one again before the next draw.
    glBindVertexArray(p_Context.m_nVertexArray);
}

// Only a render target has pixels that exist on the GPU alone, so it is read back; any other
// texture is answered from its CPU copy, byte for byte in its own format. Depth targets are
// refused.
bool CGLBackend::ReadTexture(CTexture& p_Texture, uint32_t p_nFace, uint32_t p_nLevel, std::vector<uint8_t>& p_aBGRA)
{
    if (!p_Texture.IsRenderTarget())
    {
        const CShadowBytes& Level = p_Texture.GetLevelData(p_nFace, p_nLevel);
        p_aBGRA.assign(Level.begin(), Level.end());
        return true;
    }
    SContext* pContext = EnsureContext();
    if (!pContext || GetFormatInfo(p_Texture.GetFormat()).m_bDepth)
        return false;
    CSurface* pSurface = nullptr;
    if (Failed(p_Texture.GetKind() == e_TextureKind_Cube ? p_Texture.GetCubeMapSurface(p_nFace, p_nLevel, &pSurface)
                                                          : p_Texture.GetSurfaceLevel(p_nLevel, &pSurface)))
        return false;
    // The level is read through a framebuffer with only this surface attached, taken from the same
    // cache the draws use.
    CSurface* apTargets[kRenderTargetCount] = {pSurface, nullptr, nullptr, nullptr};
    const GLuint nName = GetFramebuffer(*pContext, apTargets, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, nName);
    const GLsizei w = GLsizei(pSurface->GetWidth()), h = GLsizei(pSurface->GetHeight());
    // Four bytes for each pixel whatever the target's format, as GL converts while reading. Rows
    // come top first, as targets are stored.
    p_aBGRA.resize(size_t(w) * size_t(h) * 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, p_aBGRA.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    pContext->m_Mirror.m_nFramebuffer = kUnknown;
    // Gives back the reference taken when the surface was fetched above.
    pSurface->Release();
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

// Only the object is made here; no window, context or GL call is involved until Initialize.
std::unique_ptr<IBackend> CreateGLBackend() { return std::make_unique<CGLBackend>(); }

// Hands out the text CompileStage puts around a shader, so that other code can build the same full
// source. The pointers lead to constant strings and must not be freed.
void GetGLShaderFrame(bool p_bVertex, const char** p_pszPrelude, const char** p_pszEpilogue)
{
    *p_pszPrelude = p_bVertex ? kVertexPrelude : kPixelPrelude;
    *p_pszEpilogue = p_bVertex ? kVertexEpilogue : kPixelEpilogue;
}

}  // namespace Gpu
