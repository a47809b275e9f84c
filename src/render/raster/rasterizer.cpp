/*
 * Records draw commands and draws them view by view. NewCommand opens a record whose vertex data
 * goes into a shared byte pool; the next NewCommand, or BeginCommands, closes it and links it into
 * a list, and ResetCommands starts over. Camera data is set on the game side, copied by
 * CopyViewsForRender and turned into matrices by ApplyViewTransforms, which must run before a
 * view's passes. Each pass walks one list, picks the commands meant for it and draws them with
 * fixed-function states or a run-time shader. File-level state holds the texture bound last and
 * the static-mesh list.
 */
#include "render/raster/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "render/device/vantor_device_d3d.h"
#include "render/device/viewports.h"
#include "render/engine/engine_view.h"
#include "render/engine/render_state_cache.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"
#include "render/raster/texture_bank.h"
#include "render/raster/texture2d.h"

CVantorRasterizer* g_pVantorRasterizer = nullptr;

// The three hooks are optional: without them point-lit commands get no lights and a neutral tint,
// and no static meshes are drawn.
PFN_RasterGetLight CVantorRasterizer::s_pfnGetLight = nullptr;
PFN_RasterGetTint CVantorRasterizer::s_pfnGetTint = nullptr;
PFN_RasterDrawStaticMeshes CVantorRasterizer::s_pfnDrawStaticMeshes = nullptr;
// The view bits DrawBlendedCommands draws for, in place of the current view. The start value 1 is
// view 0.
uint32_t CVantorRasterizer::s_nPassViewBit = 1;

namespace
{

// Position at byte 0, colour at 12 and texture coordinates at 16 make 24 bytes, the stride passed
// along with this format.
constexpr uint32_t kFVF24 = Gpu::e_FVF_XYZ | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1;
// The normal at byte 12 moves the colour to 24 and the texture coordinates to 28, 36 bytes in all.
// The lighting loop in DrawPointLitCommands relies on these offsets.
constexpr uint32_t kFVF36 = Gpu::e_FVF_XYZ | Gpu::e_FVF_Normal | Gpu::e_FVF_Diffuse | Gpu::e_FVF_Tex1;
constexpr int32_t kStaticMeshGather = 256;

// The texture-state cache of command drawing: -1 and 0 both mean none.
STexture2D* s_pBoundTexture = nullptr;

// Entry i of the two arrays belongs together: a mesh id and the bits of the views that show it.
// SetStaticMeshEntries fills them and DrawStaticMeshes reads them.
int32_t s_anStaticIds[kRasterStaticEntryCapacity];
uint32_t s_anStaticMasks[kRasterStaticEntryCapacity];
int32_t s_nStaticCount = 0;

Gpu::CDevice* Device()
{
    return g_pVantorDevice != nullptr ? g_pVantorDevice->GetDevice() : nullptr;
}

float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays as it is, which avoids a division by zero.
void Normalize3(float* v)
{
    const float l = std::sqrt(Dot3(v, v));
    if (l > 0.0f)
    {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// The result must not share memory with a or b, since they are still read after the first
// component is written.
void Cross3(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Identity(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Left-handed perspective, depth 0..1, row-vector form.
void PerspectiveFovLH(float* m, float p_fFovY, float p_fAspect, float p_fNear, float p_fFar)
{
    std::memset(m, 0, 16 * sizeof(float));
    // The angle is vertical and in radians. At 90 degrees h is 1, and an aspect of 4/3 narrows w
    // to 0.75.
    const float h = 1.0f / std::tan(p_fFovY * 0.5f);
    const float w = p_fAspect > 0.0f ? h / p_fAspect : h;
    // Maps near to depth 0 and far to 1. With near 1 and far 101, q is 1.01: z = 1 gives 1.01 -
    // 1.01 = 0, and z = 101 gives (102.01 - 1.01) / 101 = 1. Equal planes would divide by zero;
    // SetViewProjection refuses them.
    const float q = p_fFar / (p_fFar - p_fNear);
    m[0] = w;
    m[5] = h;
    m[10] = q;
    m[11] = 1.0f;
    m[14] = -p_fNear * q;
}

// Orthographic projection of the viewport size (mode 0: the view scale is in the view matrix).
void OrthoLH(float* m, float p_fWidth, float p_fHeight, float p_fNear, float p_fFar)
{
    Identity(m);
    // The origin is the middle of the view: at a width of 640, x = 320 maps to 1. A size that is
    // not positive leaves the axis unscaled.
    m[0] = p_fWidth > 0.0f ? 2.0f / p_fWidth : 1.0f;
    m[5] = p_fHeight > 0.0f ? 2.0f / p_fHeight : 1.0f;
    m[10] = 1.0f / (p_fFar - p_fNear);
    m[14] = -p_fNear / (p_fFar - p_fNear);
}

// Commands store a small index instead of the device's value: 0 none, 1 clockwise, 2
// counter-clockwise. Anything outside is clamped to the nearest of these.
void SetCull(int32_t p_nIndex)
{
    static const uint32_t anModes[3] = {Gpu::e_Cull_None, Gpu::e_Cull_CW, Gpu::e_Cull_CCW};
    SarvelEngine::SetCullMode(anModes[std::clamp(p_nIndex, 0, 2)]);
}

// Sets how stage 0 combines texture and vertex colour. Only the colour operation varies between
// passes; alpha is a plain product. Each pass that needs another colour scale has to call this
// again, because the setting stays on the device.
void SetStageOp(uint32_t p_nColorOp)
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorOp, p_nColorOp);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg1, Gpu::e_TA_Texture);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg2, Gpu::e_TA_Diffuse);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaOp, Gpu::e_TOP_Modulate);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg1, Gpu::e_TA_Texture);
    pDevice->SetTextureStageState(0, Gpu::e_TSS_AlphaArg2, Gpu::e_TA_Diffuse);
}

// The reflective pass's two run-time vertex programs (GLSL bodies over the
// constant registers vc[]; matrices arrive transposed, so positions take row
// dot products). c0..c3 = (V x P) transposed, c4..c7 = V transposed, c8 =
// (camera position, 1); c9..c13 as each pass sets them.
const char* const kRuntimeShaderSources[2] = {
    // 1: pushed out along the normal by min(distance to the camera x c11.x,
    // c11.y); colour x c10.
    "// dcl_position v0\n// dcl_normal v1\n// dcl_texcoord0 v7\n// dcl_color0 v9\n"
    "layout(location = 0) in vec3 iPosition;\n"
    "layout(location = 1) in vec3 iNormal;\n"
    "layout(location = 7) in vec2 iTex0;\n"
    "layout(location = 9) in vec4 iColor0;\n"
    "void main()\n"
    "{\n"
    "    float fPush = min(distance(iPosition, vc[8].xyz) * vc[11].x, vc[11].y);\n"
    "    vec4 p = vec4(iPosition + iNormal * fPush, 1.0);\n"
    "    gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));\n"
    "    vCol0 = iColor0 * vc[10];\n"
    "    vTex0 = vec4(iTex0, 0.0, 1.0);\n"
    "}\n",
    // 2: a second texture coordinate from the facing term k = normalize(v -
    // c12) . n: (c9 - k c9) x c13.x + c13.y.
    "// dcl_position v0\n// dcl_normal v1\n// dcl_texcoord0 v7\n// dcl_color0 v9\n"
    "layout(location = 0) in vec3 iPosition;\n"
    "layout(location = 1) in vec3 iNormal;\n"
    "layout(location = 7) in vec2 iTex0;\n"
    "layout(location = 9) in vec4 iColor0;\n"
    "void main()\n"
    "{\n"
    "    vec4 p = vec4(iPosition, 1.0);\n"
    "    gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));\n"
    "    float k = dot(normalize(iPosition - vc[12].xyz), iNormal);\n"
    "    vCol0 = iColor0;\n"
    "    vTex0 = vec4(iTex0, 0.0, 1.0);\n"
    "    vTex1 = (vc[9] - k * vc[9]) * vc[13].x + vc[13].y;\n"
    "}\n"};

// With row vectors a is applied first, then b, so view times projection is passed in that order.
// The output must be separate from both inputs.
void MultiplyRows(const float* a, const float* b, float* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4 + 0] * b[0 * 4 + c] + a[r * 4 + 1] * b[1 * 4 + c] + a[r * 4 + 2] * b[2 * 4 + c] +
                             a[r * 4 + 3] * b[3 * 4 + c];
}

// A row-vector matrix as four registers, one per column.
void Transposed(const float* m, float* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = m[r * 4 + c];
}

// A plain function for the device's lost-device callback. It goes through the global pointer,
// which the destructor clears, so a late call after the rasterizer is gone does nothing.
void LoseReflectiveBuffer()
{
    if (g_pVantorRasterizer != nullptr)
        g_pVantorRasterizer->ReleaseReflectiveBuffer();
}

void RestoreReflectiveBufferOfRasterizer()
{
    if (g_pVantorRasterizer != nullptr)
        g_pVantorRasterizer->RestoreReflectiveBuffer();
}

// One shared bit is enough to match.
bool PassMatches(uint32_t p_nCommandFlags, uint32_t p_nPassFlags)
{
    return (p_nCommandFlags & p_nPassFlags) != 0;
}

} // namespace

CVantorRasterizer::CVantorRasterizer(int32_t p_nCapacity, int32_t p_nPoolBytes)
{
    // At least one record and 8 pool bytes. The pool size is rounded down to a multiple of 8, for
    // example 1001 to 1000, as each command's data starts on 8 bytes.
    const int32_t nCapacity = std::max(p_nCapacity, 1);
    const int32_t nPool = std::max(p_nPoolBytes, 8) & ~7;
    m_pCommands = new SRenderCommand[size_t(nCapacity)]();
    m_pCommandsEnd = m_pCommands + nCapacity;
    m_pPool = new uint8_t[size_t(nPool)]();
    m_pPoolEnd = m_pPool + nPool;
    m_pWrite = m_pPool;
    // ReserveCommands adds its extra room to these starting sizes, not to the current ones, so
    // repeated calls do not build up.
    m_nBaseCommands = nCapacity;
    m_nBasePoolBytes = nPool;
    m_pLightScratch = new uint8_t[size_t(kRasterLightChunkVertices) * 36u];
    for (int32_t v = 0; v < kRasterViewCount; ++v)
    {
        // Each view starts with an identity camera. SetViewCamera writes only the game side, so
        // the copy below is needed before the render side holds valid matrices.
        const float afRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float afZero[3] = {0, 0, 0}, afOne[3] = {1, 1, 1};
        SetViewCamera(afRotation, afZero, afOne, v);
    }
    m_GameCurrent = m_aGameViews[0];
    CopyViewsForRender();
    m_RenderCurrent = m_aRenderViews[0];
    g_pVantorRasterizer = this;
}

// The shaders go first, while their device can still be compared with the current one. The global
// is cleared only if it still names this object, so a newer rasterizer stays in place.
CVantorRasterizer::~CVantorRasterizer()
{
    ReleaseRuntimeShaders();
    delete[] m_pCommands;
    delete[] m_pPool;
    delete[] m_pLightScratch;
    if (g_pVantorRasterizer == this)
        g_pVantorRasterizer = nullptr;
    s_pBoundTexture = nullptr;
}

// The caller owns the returned object. The constructor also stores it in g_pVantorRasterizer.
CVantorRasterizer* CreatePCRasterizer(int32_t p_nCapacity, int32_t p_nPoolBytes)
{
    return new CVantorPCRasterizer(p_nCapacity, p_nPoolBytes);
}

// Only the positions and list heads are reset; memory stays allocated and NewCommand overwrites
// the old records. A command still open is dropped without being linked. A null m_pNextCommand
// stands for the first record.
void CVantorRasterizer::ResetCommands()
{
    m_pWrite = m_pPool;
    m_pOpenCommand = nullptr;
    m_pNextCommand = nullptr;
    m_bFull = false;
    m_bFullReported = false;
    std::fill(std::begin(m_apLists), std::end(m_apLists), nullptr);
}

bool CVantorRasterizer::ReserveCommands(int32_t p_nExtraCommands, int64_t p_nExtraPoolBytes)
{
    // Growing replaces both arrays, and commands, lists and callers hold raw pointers into them.
    // It is therefore allowed only while nothing has been recorded since the last ResetCommands.
    if (m_pOpenCommand != nullptr || m_pNextCommand != nullptr || m_pWrite != m_pPool || m_bFull)
        return false;
    // Each command's data starts on 8 bytes; the sizes stay within what an
    // int32_t counts.
    constexpr int64_t kLimit = int64_t(1) << 30;
    const int64_t nCommands = std::min(int64_t(m_nBaseCommands) + std::max<int64_t>(p_nExtraCommands, 0), kLimit);
    // Rounds up to 8 bytes: a base of 1000 with 5 extra gives 1012 & ~7 = 1008. The sum is made in
    // 64 bits before it is capped.
    const int64_t nPool = std::min((m_nBasePoolBytes + std::max<int64_t>(p_nExtraPoolBytes, 0) + 7) & ~int64_t(7), kLimit);
    // Buffers grow but do not shrink: with a base of 1000 records, asking for 200 extra allocates
    // 1200, and a later request for 100 keeps those 1200.
    if (nCommands > m_pCommandsEnd - m_pCommands)
    {
        delete[] m_pCommands;
        m_pCommands = new SRenderCommand[size_t(nCommands)]();
        m_pCommandsEnd = m_pCommands + nCommands;
    }
    if (nPool > m_pPoolEnd - m_pPool)
    {
        delete[] m_pPool;
        m_pPool = new uint8_t[size_t(nPool)]();
        m_pPoolEnd = m_pPool + nPool;
        m_pWrite = m_pPool;
    }
    return true;
}

// The caller writes its data at m_pData, within GetPoolBytesLeft, and then sets the vertex count
// and extra bytes. Those fields must be final before the next NewCommand or BeginCommands, because
// closing reads them to find where the following command's data starts.
SRenderCommand* CVantorRasterizer::NewCommand(STexture2D* p_pTexture, int32_t p_nList, int32_t p_nStride,
                                              int32_t p_nKind)
{
    // Once refused, the buffer stays full until the next ResetCommands: starting
    // again at the first record would relink a command already in a list.
    if (m_bFull)
        return nullptr;
    CloseCommand();
    SRenderCommand* pCommand = m_pNextCommand != nullptr ? m_pNextCommand : m_pCommands;
    // A full array or pool is refused: the caller gets null and drops its geometry.
    if (pCommand == nullptr || pCommand >= m_pCommandsEnd || m_pWrite >= m_pPoolEnd)
    {
        m_pOpenCommand = nullptr;
        m_bFull = true;
        if (!m_bFullReported)
        {
            m_bFullReported = true;
            LogPrint("Rasterizer: command buffer full (%d commands, %d bytes), the rest of the frame is dropped.",
                     int32_t(m_pCommandsEnd - m_pCommands), int32_t(m_pPoolEnd - m_pPool));
        }
        return nullptr;
    }
    pCommand->m_pTexture = p_pTexture;
    pCommand->m_nList = p_nList;
    // All pass and view bits are set, so a command is drawn in each pass and view that reads its
    // list until the caller narrows the masks.
    pCommand->m_nPassFlags = 0xFFFFFFFFu;
    pCommand->m_nVertexCount = 0;
    pCommand->m_pData = m_pWrite;
    pCommand->m_nVertexStride = p_nStride;
    pCommand->m_nKind = p_nKind;
    pCommand->m_nCullModeIndex = 0;
    pCommand->m_nExtraBytes = 0;
    pCommand->m_nViewMask = 0xFFFFFFFFu;
    pCommand->m_pNext = nullptr;
    std::fill(std::begin(pCommand->m_afSphere), std::end(pCommand->m_afSphere), 0.0f);
    m_pOpenCommand = pCommand;
    return pCommand;
}

// Turns the open record into a finished one: works out its size, links it and moves the write
// position past its data. Without an open command it does nothing.
void CVantorRasterizer::CloseCommand()
{
    SRenderCommand* pCommand = m_pOpenCommand;
    if (pCommand == nullptr)
        return;
    // Multiplied in 64 bits so that large counts cannot overflow, and negative fields count as 0.
    // Three vertices of 36 bytes take 108 bytes, rounded up to 112. The stride serves this size
    // only; the draw methods below use a fixed 24 or 36.
    int64_t nBytes = int64_t(std::max(pCommand->m_nVertexCount, 0)) * std::max(pCommand->m_nVertexStride, 0) +
                     std::max(pCommand->m_nExtraBytes, 0);
    int64_t nRounded = (nBytes + 7) & ~int64_t(7);
    if (nRounded > m_pPoolEnd - pCommand->m_pData)
    {
        // More data than the pool holds: the command is dropped, not linked.
        pCommand->m_nVertexCount = 0;
        pCommand->m_nExtraBytes = 0;
        // This value is one past the last list, so the range test below skips the linking. The
        // record stays used up, but its pool space is given back.
        pCommand->m_nList = kRasterCommandLists;
        nRounded = 0;
    }
    if (pCommand->m_nList >= 0 && pCommand->m_nList < kRasterCommandLists)
    {
        // Added at the front, so a list is walked in the reverse of the order of recording: the
        // command added last is drawn first.
        pCommand->m_pNext = m_apLists[pCommand->m_nList];
        m_apLists[pCommand->m_nList] = pCommand;
    }
    m_pWrite = pCommand->m_pData + nRounded;
    // Closed once: a second close (the next frame's start) links nothing,
    // and the record after it, still holding an earlier frame's command, is
    // never taken for an open one.
    m_pOpenCommand = nullptr;
    m_pNextCommand = pCommand + 1;
}

// While a command is open the count starts at its first data byte, since its size is not known
// until it is closed. A caller that has already written part of its data must subtract that part
// itself.
int64_t CVantorRasterizer::GetPoolBytesLeft() const
{
    const uint8_t* pFrom = m_pOpenCommand != nullptr && m_pOpenCommand < m_pCommandsEnd && m_pOpenCommand->m_pData != nullptr
                               ? m_pOpenCommand->m_pData
                               : m_pWrite;
    return m_pPoolEnd - pFrom;
}

// An open command counts as used, so this tells whether one more can follow it. It looks at
// records only; the pool may still be full.
bool CVantorRasterizer::HasFreeCommand() const
{
    if (m_bFull)
        return false;
    const SRenderCommand* pNext =
        m_pOpenCommand != nullptr ? m_pOpenCommand + 1 : (m_pNextCommand != nullptr ? m_pNextCommand : m_pCommands);
    return pNext < m_pCommandsEnd;
}

SRenderCommand* CVantorRasterizer::GetListHead(int32_t p_nList) const
{
    return p_nList >= 0 && p_nList < kRasterCommandLists ? m_apLists[p_nList] : nullptr;
}

// Puts one line into list 2, the list DrawLineCommands reads. When the buffer is full the line is
// dropped.
void CVantorRasterizer::AddLineCommand(const float p_afA[3], const float p_afB[3], uint32_t p_nColor)
{
    SRenderCommand* pCommand = NewCommand(GetWhiteTexture(), 2, 24, e_RenderCommand_Plain);
    // Two vertices of 24 bytes need 48. With less room the command keeps a count of 0 and is
    // skipped when drawn.
    if (pCommand == nullptr || GetPoolBytesLeft() < 48)
    {
        if (pCommand != nullptr)
            pCommand->m_nVertexCount = 0;
        return;
    }
    uint8_t* p = pCommand->m_pData;
    for (const float* pPoint : {p_afA, p_afB})
    {
        std::memcpy(p, pPoint, 12);
        std::memcpy(p + 12, &p_nColor, 4);
        p += 24;
    }
    pCommand->m_nVertexCount = 2;
}

// At least one view remains, so view 0, to which SetViewport falls back, is valid.
void CVantorRasterizer::SetViewCount(int32_t p_nCount)
{
    m_nViewCount = std::clamp(p_nCount, 1, kRasterViewCount);
}

void CVantorRasterizer::SetClearColor(float p_fAlpha, float p_fRed, float p_fGreen, float p_fBlue)
{
    m_afFrameColor[0] = p_fAlpha;
    m_afFrameColor[1] = p_fRed;
    m_afFrameColor[2] = p_fGreen;
    m_afFrameColor[3] = p_fBlue;
}

// The field of view is in degrees and is converted in ApplyViewTransforms. Refused values leave
// the earlier ones in place; the negated comparisons also refuse NaN for the two planes.
void CVantorRasterizer::SetViewProjection(int32_t p_nView, float p_fFieldOfView, float p_fNear, float p_fFar)
{
    if (p_nView < 0 || p_nView >= kRasterViewCount || !(p_fNear > 0.0f) || !(p_fFar > p_fNear))
        return;
    m_afFieldOfView[p_nView] = p_fFieldOfView;
    m_afNear[p_nView] = p_fNear;
    m_afFar[p_nView] = p_fFar;
}

// Builds both the world-to-view matrix and its inverse for one game-side view. The projection mode
// must be set before this call: in mode 0 the scale is worked into the matrices, in other modes it
// is replaced by 1.
void CVantorRasterizer::SetViewCamera(const float r[9], const float p_afPosition[3], const float p_afScale[3],
                                      int32_t p_nView)
{
    if (p_nView < 0 || p_nView >= kRasterViewCount)
        return;
    SRasterViewState& V = m_aGameViews[p_nView];
    std::memcpy(V.m_afRotation, r, sizeof(V.m_afRotation));
    std::memcpy(V.m_afPosition, p_afPosition, sizeof(V.m_afPosition));
    const float afOne[3] = {1, 1, 1};
    const float* S = m_nProjectionMode == 0 ? p_afScale : afOne;
    std::memcpy(V.m_afScale, S, sizeof(V.m_afScale));
    const float* P = p_afPosition;
    float* m = V.m_afView;
    for (int row = 0; row < 3; ++row)
    {
        for (int j = 0; j < 3; ++j)
            m[row * 4 + j] = r[row * 3 + j];
        m[row * 4 + 3] = 0.0f;
    }
    for (int j = 0; j < 3; ++j)
    {
        // The camera's axes are the columns of r. Taking minus the position along each axis moves
        // the camera to the origin: with no rotation and a position of (10, 0, 0), m[12] is -10.
        const float c[3] = {r[j], r[3 + j], r[6 + j]};
        m[12 + j] = -Dot3(P, c);
    }
    m[15] = 1.0f;
    // Scales the view-space columns with the translation row included, so the offset grows with
    // the axes. Running it before the translation is filled in would leave the offset unscaled.
    if (m_nProjectionMode == 0)
        for (int j = 0; j < 3; ++j)
            for (int row = 0; row < 4; ++row)
                m[row * 4 + j] *= S[j];
    float* w = V.m_afCameraToWorld;
    const float afRows[4][3] = {{r[0], r[3], r[6]}, {r[1], r[4], r[7]}, {r[2], r[5], r[8]}, {P[0], P[1], P[2]}};
    // The inverse turns the columns of r into rows and divides each axis by its scale: at scale 2
    // a step of 10 in the view is 5 in the world. A scale of 0 leaves the axis undivided.
    for (int row = 0; row < 4; ++row)
        for (int j = 0; j < 3; ++j)
            w[row * 4 + j] = (m_nProjectionMode == 0 && row < 3 && S[row] != 0.0f) ? afRows[row][j] / S[row]
                                                                                  : afRows[row][j];
}

// The render side reads only these copies for its cameras and projections, so the game may prepare
// the next frame's cameras while this one is drawn. The view count and the projection mode are not
// copied; both sides share them.
void CVantorRasterizer::CopyViewsForRender()
{
    std::memcpy(m_aRenderViews, m_aGameViews, sizeof(m_aRenderViews));
    std::memcpy(m_afRenderFieldOfView, m_afFieldOfView, sizeof(m_afFieldOfView));
    std::memcpy(m_afRenderNear, m_afNear, sizeof(m_afNear));
    std::memcpy(m_afRenderFar, m_afFar, sizeof(m_afFar));
}

// Mode 0 takes the stored matrix; other modes build a look-at matrix from the rotation and
// position. The two arguments must be different objects, since they are copied with memcpy.
void CVantorRasterizer::ComputeView(SRasterViewState& p_Current, const SRasterViewState& p_Source) const
{
    std::memcpy(p_Current.m_afRotation, p_Source.m_afRotation, sizeof(p_Current.m_afRotation));
    std::memcpy(p_Current.m_afPosition, p_Source.m_afPosition, sizeof(p_Current.m_afPosition));
    std::memcpy(p_Current.m_afScale, p_Source.m_afScale, sizeof(p_Current.m_afScale));
    if (m_nProjectionMode == 0)
        std::memcpy(p_Current.m_afView, p_Source.m_afView, sizeof(p_Current.m_afView));
    else
    {
        const float* r = p_Source.m_afRotation;
        const float* P = p_Source.m_afPosition;
        // The view looks down minus the third column of the rotation. With no rotation z is (0, 0,
        // -1), x is (-1, 0, 0) and y is (0, 1, 0), so for a camera at the origin the point (0, 0,
        // -5) gets depth 5 and lies in front.
        float z[3] = {-r[2], -r[5], -r[8]};
        Normalize3(z);
        const float up[3] = {r[1], r[4], r[7]};
        float x[3], y[3];
        Cross3(up, z, x);
        Normalize3(x);
        Cross3(z, x, y);
        float* m = p_Current.m_afView;
        for (int row = 0; row < 3; ++row)
        {
            m[row * 4 + 0] = x[row];
            m[row * 4 + 1] = y[row];
            m[row * 4 + 2] = z[row];
            m[row * 4 + 3] = 0.0f;
        }
        m[12] = -Dot3(P, x);
        m[13] = -Dot3(P, y);
        m[14] = -Dot3(P, z);
        m[15] = 1.0f;
    }
    std::memcpy(p_Current.m_afCameraToWorld, p_Source.m_afCameraToWorld, sizeof(p_Current.m_afCameraToWorld));
}

void CVantorRasterizer::ComputeGameView(int32_t p_nView)
{
    if (p_nView >= 0 && p_nView < kRasterViewCount)
        ComputeView(m_GameCurrent, m_aGameViews[p_nView]);
}

void CVantorRasterizer::ComputeRenderView(int32_t p_nView)
{
    if (p_nView >= 0 && p_nView < kRasterViewCount)
        ComputeView(m_RenderCurrent, m_aRenderViews[p_nView]);
}

// Sets up the device, the engine and this object for one view. DrawReflectiveWithShader later
// reads m_RenderCurrent and m_afProjection as left here, so this has to run again before another
// view is drawn.
void CVantorRasterizer::ApplyViewTransforms(int32_t p_nView)
{
    const int32_t v = std::clamp(p_nView, 0, kRasterViewCount - 1);
    ComputeRenderView(v);
    float fWidth = 0.0f, fHeight = 0.0f;
    GetViewportPixelSize(v, &fWidth, &fHeight);
    // A viewport without a size would break the aspect ratio, so the back buffer's size stands in,
    // or 1 x 1 without a device.
    if (fWidth <= 0.0f || fHeight <= 0.0f)
    {
        fWidth = g_pVantorDevice != nullptr ? float(g_pVantorDevice->GetWidth()) : 1.0f;
        fHeight = g_pVantorDevice != nullptr ? float(g_pVantorDevice->GetHeight()) : 1.0f;
    }
    if (m_nProjectionMode == 0)
        OrthoLH(m_afProjection, fWidth, fHeight, m_afRenderNear[v], m_afRenderFar[v]);
    else
        PerspectiveFovLH(m_afProjection, m_afRenderFieldOfView[v] * 3.14159265f / 180.0f, fWidth / fHeight,
                         m_afRenderNear[v], m_afRenderFar[v]);
    if (Gpu::CDevice* pDevice = Device())
    {
        float afIdentity[16];
        Identity(afIdentity);
        // Command vertices are already in world space, so the world matrix is the identity.
        pDevice->SetTransform(Gpu::e_Transform_World, afIdentity);
        pDevice->SetTransform(Gpu::e_Transform_View, m_RenderCurrent.m_afView);
        pDevice->SetTransform(Gpu::e_Transform_Projection, m_afProjection);
    }
    SarvelEngine::SetViewProjectionPair(m_afProjection, m_RenderCurrent.m_afView);
}

// An index past the active views selects view 0. A negative index selects the whole back buffer,
// is stored as -1 and clears the engine's view mask.
void CVantorRasterizer::SetViewport(int32_t p_nView)
{
    int32_t v = p_nView;
    if (v >= m_nViewCount)
        v = 0;
    m_nCurrentView = v;
    Gpu::CDevice* pDevice = Device();
    const int32_t nBackWidth = g_pVantorDevice != nullptr ? g_pVantorDevice->GetWidth() : 0;
    const int32_t nBackHeight = g_pVantorDevice != nullptr ? g_pVantorDevice->GetHeight() : 0;
    if (v < 0)
    {
        m_nCurrentView = -1;
        Gpu::SViewportRect Rect;
        Rect.m_nWidth = uint32_t(std::max(nBackWidth, 0));
        Rect.m_nHeight = uint32_t(std::max(nBackHeight, 0));
        if (pDevice != nullptr)
            pDevice->SetViewport(Rect);
        SarvelEngine::SetEngineViewport(0, 0, nBackWidth, nBackHeight);
        SarvelEngine::SetEngineViewMask(0);
        return;
    }
    int16_t nX = 0, nY = 0, nW = 0, nH = 0;
    GetViewportAbsolutePositionShort(v, &nX, &nY);
    GetViewportPixelSizeShort(v, &nW, &nH);
    // The engine gets the full, uncut size with its origin at 0; only the device rectangle is
    // trimmed below.
    SarvelEngine::SetEngineViewport(0, 0, nW, nH);
    SarvelEngine::SetEngineViewMask(1u << v);
    int32_t x = nX, y = nY, w = nW, h = nH;
    // The device rectangle is unsigned, so the part left of the back buffer is cut off: x = -10
    // with a width of 100 becomes x = 0 with a width of 90.
    if (x < 0)
    {
        w += x;
        x = 0;
    }
    if (y < 0)
    {
        h += y;
        y = 0;
    }
    if (int32_t(nX) + int32_t(nW) > nBackWidth)
        w = nBackWidth - nX;
    if (int32_t(nY) + int32_t(nH) > nBackHeight)
        h = nBackHeight - nY;
    // With nothing visible the device keeps its earlier viewport, although the current view and
    // the engine's settings have already changed.
    if (w <= 0 || h <= 0 || pDevice == nullptr)
        return;
    Gpu::SViewportRect Rect;
    Rect.m_nX = uint32_t(x);
    Rect.m_nY = uint32_t(y);
    Rect.m_nWidth = uint32_t(w);
    Rect.m_nHeight = uint32_t(h);
    pDevice->SetViewport(Rect);
}

// Works on the game-side cameras, so the result can be stored as a command's view mask before the
// frame is handed over. A set bit means the sphere may be visible in that view.
uint32_t CVantorRasterizer::GetSphereViewMask(const float C[3], float p_fRadius) const
{
    // Starts with one bit for each active view, for example binary 111 for three, and clears the
    // bits of views that cannot see the sphere.
    uint32_t nMask = (1u << m_nViewCount) - 1u;
    const float a = g_pVantorDevice != nullptr ? g_pVantorDevice->GetAspectRatio() : 4.0f / 3.0f;
    SRasterViewState Drawn;
    for (int32_t n = 0; n < m_nViewCount; ++n)
    {
        // In mode 1 the frame draws with the look-at matrix (looking down the
        // rotation's -z), not with the stored view matrix (+z): the test is
        // made in the view that is drawn, so what is in front stays visible.
        const float* m = m_aGameViews[n].m_afView;
        if (m_nProjectionMode == 1)
        {
            ComputeView(Drawn, m_aGameViews[n]);
            m = Drawn.m_afView;
        }
        const float x = m[0] * C[0] + m[4] * C[1] + m[8] * C[2] + m[12];
        const float y = m[1] * C[0] + m[5] * C[1] + m[9] * C[2] + m[13];
        const float z = m[2] * C[0] + m[6] * C[1] + m[10] * C[2] + m[14];
        bool bOutside;
        if (m_nProjectionMode == 1)
        {
            // Tangent of half the vertical angle, with the degrees turned into radians. At about
            // 90 degrees t is 1: a sphere of radius 2 at depth 10 passes the y test up to |y| =
            // 12. Centred on the axis at depth -5 it fails, since -2 > -5. Near and far planes are
            // not tested.
            const float t = std::tan(m_afFieldOfView[n] * 0.5f * 6.28f / 360.0f);
            bOutside = std::fabs(x) - p_fRadius > a * t * z || std::fabs(y) - p_fRadius > t * z;
        }
        else
        {
            const float fScale = std::max(m_aGameViews[n].m_afScale[0], m_aGameViews[n].m_afScale[1]);
            const float fLimit = z + 1.4142f * p_fRadius * fScale;
            bOutside = std::fabs(x) > fLimit || std::fabs(y) > fLimit;
        }
        if (bOutside)
            nMask &= ~(1u << n);
    }
    return nMask;
}

// Closing the last command links it into its list; without this the final command of the frame
// would not be drawn. The texture record is cleared because other code may have bound textures
// since the last frame.
void CVantorRasterizer::BeginCommands()
{
    s_pBoundTexture = nullptr;
    CloseCommand();
    if (Gpu::CDevice* pDevice = Device())
        pDevice->BeginScene();
}

void CVantorRasterizer::EndScene()
{
    if (Gpu::CDevice* pDevice = Device())
        pDevice->EndScene();
}

// To be called after code has bound a texture to stage 0 directly. Otherwise BindCommandTexture
// may take its old texture as still bound and skip the call.
void CVantorRasterizer::ResetBoundTexture()
{
    s_pBoundTexture = nullptr;
}

// Binds a command's texture to stage 0 along with its filters and alpha test, skipping the work
// when it is already bound. On such a hit these states are not set again, so code that changes
// them must call ResetBoundTexture. A null texture leaves the previous one in place.
void CVantorRasterizer::BindCommandTexture(STexture2D* T)
{
    Gpu::CDevice* pDevice = Device();
    if (T == nullptr || pDevice == nullptr)
        return;
    // Checked before the already-bound test, so that a bound texture still receives its waiting
    // pixels. The counter goes down even if the upload fails, and a failed upload leaves the
    // earlier texture bound.
    if (T->m_nPendingUploads > 0 && T->m_pDeviceTexture != nullptr && T->m_pPixels != nullptr)
    {
        --T->m_nPendingUploads;
        if (!UpdateTexturePixels(T, T->m_pPixels))
            return;
        s_pBoundTexture = nullptr;
    }
    if (T == s_pBoundTexture)
        return;
    pDevice->SetTexture(0, T->m_pDeviceTexture);
    // The normalisation cube map keeps the sampler as it is.
    if (T != g_pNormalisationCubeMap)
    {
        pDevice->SetSamplerState(0, Gpu::e_SS_MagFilter, Gpu::e_Filter_Linear);
        pDevice->SetSamplerState(0, Gpu::e_SS_MinFilter, Gpu::e_Filter_Linear);
        pDevice->SetSamplerState(0, Gpu::e_SS_MipFilter, Gpu::e_Filter_Linear);
        pDevice->SetSamplerState(0, Gpu::e_SS_MaxAnisotropy, 8);
    }
    // Decided by the texture's group rather than by the command: the low four bits of its type
    // flags must equal 3. A texture without a group is drawn without the alpha test.
    const bool bAlphaTest = T->m_pGroup != nullptr && (T->m_pGroup->m_nTypeFlags & 0xF) == 3;
    pDevice->SetRenderState(Gpu::e_RS_AlphaTestEnable, bAlphaTest ? 1u : 0u);
    s_pBoundTexture = T;
}

// A command needs a bit of the wanted pass and none of the left-out passes.
// DrawTransparentCommands uses the second part to skip commands that also carry the opaque bit.
bool CVantorRasterizer::InPass(const SRenderCommand* p_pCommand, uint32_t p_nPassFlags) const
{
    return PassMatches(p_pCommand->m_nPassFlags, p_nPassFlags) &&
           !PassMatches(p_pCommand->m_nPassFlags, m_nLeftOutPasses);
}

bool CVantorRasterizer::InCurrentView(const SRenderCommand* p_pCommand) const
{
    // The full-screen setting, -1, counts as view 0, since a shift by a negative number is
    // undefined.
    const int32_t v = m_nCurrentView < 0 ? 0 : m_nCurrentView;
    return (p_pCommand->m_nViewMask & (1u << v)) != 0;
}

// Draws the 24-byte commands of a list with fixed functions. A view mask of 0 means the current
// view; otherwise a command needs only one of the given bits. Tinted commands are drawn exactly
// like plain ones when they are asked for, without applying a tint.
void CVantorRasterizer::DrawPlainCommands(int32_t p_nList, uint32_t p_nPassFlags, uint32_t p_nViewMask,
                                          bool p_bTintedToo)
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetFVF(kFVF24);
    for (SRenderCommand* c = GetListHead(p_nList); c != nullptr; c = c->m_pNext)
    {
        const bool bKind = c->m_nKind == e_RenderCommand_Plain || (p_bTintedToo && c->m_nKind == e_RenderCommand_Tinted);
        const bool bInView = p_nViewMask != 0 ? (c->m_nViewMask & p_nViewMask) != 0 : InCurrentView(c);
        if (!bKind || !bInView || !InPass(c, p_nPassFlags) || c->m_nVertexCount < 3)
            continue;
        BindCommandTexture(c->m_pTexture);
        SetCull(c->m_nCullModeIndex);
        // Leftover vertices are ignored: 7 vertices make 7 / 3 = 2 triangles.
        pDevice->DrawPrimitiveUP(Gpu::e_Prim_TriangleList, uint32_t(c->m_nVertexCount / 3), c->m_pData, 24);
    }
}

// Lights the vertices on the processor and draws the result. It does not unbind shaders itself, so
// it relies on DrawPlainCommands having run first, as both callers arrange.
void CVantorRasterizer::DrawPointLitCommands(int32_t p_nList, uint32_t p_nPassFlags)
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    pDevice->SetFVF(kFVF36);
    for (SRenderCommand* c = GetListHead(p_nList); c != nullptr; c = c->m_pNext)
    {
        if (c->m_nKind != e_RenderCommand_PointLit || !InCurrentView(c) || !InPass(c, p_nPassFlags) ||
            c->m_nExtraBytes < int32_t(sizeof(SPointLitHeader)))
            continue;
        SPointLitHeader Header;
        // Copied out because the header lies in raw pool bytes. The vertices follow it directly
        // unless the header points to some elsewhere.
        std::memcpy(&Header, c->m_pData, sizeof(Header));
        const uint8_t* pVertices = Header.m_pVertices != nullptr ? Header.m_pVertices : c->m_pData + sizeof(Header);
        // 256 stands for a factor of 1, so without a tint hook the colours stay as they are.
        float afTint[3] = {256.0f, 256.0f, 256.0f};
        if (s_pfnGetTint != nullptr)
            s_pfnGetTint(c->m_nPassFlags, afTint);
        SRasterLight aLights[4];
        int32_t nLights = 0;
        // At most four lights are used. A lookup that fails does not advance nLights, so its slot
        // is reused and the array has no gaps.
        for (int32_t l = 0; l < std::min(Header.m_nLightCount, 4); ++l)
            if (s_pfnGetLight != nullptr && s_pfnGetLight(Header.m_anLights[l], &aLights[nLights]))
                ++nLights;
        BindCommandTexture(c->m_pTexture);
        SetCull(c->m_nCullModeIndex);
        const int32_t nTotal = c->m_nVertexCount - c->m_nVertexCount % 3;
        // Large commands are lit and drawn in pieces that fit the scratch buffer. The piece size
        // has to be a multiple of 3, or triangles would be split between two draws.
        for (int32_t nFirst = 0; nFirst < nTotal; nFirst += kRasterLightChunkVertices)
        {
            const int32_t nCount = std::min(kRasterLightChunkVertices, nTotal - nFirst);
            // Lighting changes a copy, so the source vertices keep their own colours and can be
            // lit again for another view or pass.
            std::memcpy(m_pLightScratch, pVertices + size_t(nFirst) * 36u, size_t(nCount) * 36u);
            for (int32_t i = 0; i < nCount; ++i)
            {
                uint8_t* v = m_pLightScratch + size_t(i) * 36u;
                float afPos[3], afNormal[3];
                uint32_t nColor;
                std::memcpy(afPos, v, 12);
                std::memcpy(afNormal, v + 12, 12);
                std::memcpy(&nColor, v + 24, 4);
                const float afChannel[3] = {float((nColor >> 16) & 0xFF) / 255.0f, float((nColor >> 8) & 0xFF) / 255.0f,
                                            float(nColor & 0xFF) / 255.0f};
                float afOut[3];
                for (int k = 0; k < 3; ++k)
                    afOut[k] = afChannel[k] * afTint[k] / 256.0f;
                for (int32_t l = 0; l < nLights; ++l)
                {
                    const SRasterLight& L = aLights[l];
                    float afTo[3] = {L.m_afPosition[0] - afPos[0], L.m_afPosition[1] - afPos[1],
                                     L.m_afPosition[2] - afPos[2]};
                    const float d = std::sqrt(Dot3(afTo, afTo));
                    // A light exactly at the vertex has no direction; it counts as fully facing,
                    // which avoids dividing by zero.
                    const float fFacing = d > 0.0f ? std::clamp(Dot3(afNormal, afTo) / d, 0.0f, 1.0f) : 1.0f;
                    // Fades in a straight line to zero at the radius. With a channel of 0.5, a
                    // neutral tint and a light of 255 facing the surface at half its radius, the
                    // result is 0.5 + 0.5 * 0.5 = 0.75, stored as 191.
                    const float fFall = L.m_fRadius > 0.0f ? (1.0f - std::min(d / L.m_fRadius, 1.0f)) * fFacing : 0.0f;
                    for (int k = 0; k < 3; ++k)
                        afOut[k] += L.m_afColor[k] * afChannel[k] * fFall / 255.0f;
                }
                uint32_t anByte[3];
                for (int k = 0; k < 3; ++k)
                    anByte[k] = uint32_t(std::lround(std::min(afOut[k], 1.0f) * 255.0f));
                // The lit channels go back into their places and the alpha byte is kept.
                nColor = anByte[2] | (anByte[1] << 8) | (anByte[0] << 16) | (nColor & 0xFF000000u);
                std::memcpy(v + 24, &nColor, 4);
            }
            pDevice->DrawPrimitiveUP(Gpu::e_Prim_TriangleList, uint32_t(nCount / 3), m_pLightScratch, 36);
        }
    }
    pDevice->SetFVF(kFVF24);
}

// Clears the tried flag as well, so EnsureRuntimeShaders can build everything anew. If the device
// has changed, the pointers are only forgotten.
void CVantorRasterizer::ReleaseRuntimeShaders()
{
    // Only the device that made them can release them.
    if (m_pRuntimeDevice != nullptr && m_pRuntimeDevice == Device())
    {
        Gpu::SafeRelease(m_apRuntimeShaders[0]);
        Gpu::SafeRelease(m_apRuntimeShaders[1]);
        Gpu::SafeRelease(m_pReflectiveBuffer);
    }
    m_apRuntimeShaders[0] = m_apRuntimeShaders[1] = nullptr;
    m_pReflectiveBuffer = nullptr;
    m_pRuntimeDevice = nullptr;
    m_bRuntimeTried = false;
}

// Gives up only the vertex buffer and keeps the shaders. Direct3D 9 requires default-pool
// resources to be released before a device reset; RestoreReflectiveBuffer makes the buffer again
// afterwards.
void CVantorRasterizer::ReleaseReflectiveBuffer()
{
    if (m_pRuntimeDevice != nullptr && m_pRuntimeDevice == Device())
        Gpu::SafeRelease(m_pReflectiveBuffer);
}

void CVantorRasterizer::RestoreReflectiveBuffer()
{
    Gpu::CDevice* pDevice = Device();
    if (m_pReflectiveBuffer != nullptr || pDevice == nullptr || pDevice != m_pRuntimeDevice)
        return;
    if (pDevice->CreateVertexBuffer(kRasterReflectiveBufferBytes, Gpu::e_Usage_Dynamic | Gpu::e_Usage_WriteOnly, kFVF36,
                                    Gpu::e_Pool_Default, &m_pReflectiveBuffer) != Gpu::e_Result_Ok)
        m_pReflectiveBuffer = nullptr;
}

// Builds the shaders at most once per device. A false result sends DrawReflectiveCommands down its
// fixed-function path.
bool CVantorRasterizer::EnsureRuntimeShaders()
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr || g_pVantorDevice == nullptr || !g_pVantorDevice->HasVertexShader11())
        return false;
    if (m_pRuntimeDevice != nullptr && m_pRuntimeDevice != pDevice)
    {
        // Made on a device that is gone: forget them.
        m_apRuntimeShaders[0] = m_apRuntimeShaders[1] = nullptr;
        m_pReflectiveBuffer = nullptr;
        m_pRuntimeDevice = nullptr;
        m_bRuntimeTried = false;
    }
    if (m_bRuntimeTried)
        return HasRuntimeShaders();
    // Set before compiling, so that a shader that fails is not compiled and reported again in each
    // frame.
    m_bRuntimeTried = true;
    // Has to be set before RestoreReflectiveBuffer runs, as that method creates nothing unless the
    // current device is this one.
    m_pRuntimeDevice = pDevice;
    for (int i = 0; i < 2; ++i)
    {
        std::string sLog;
        if (pDevice->CreateVertexShader(kRuntimeShaderSources[i], &m_apRuntimeShaders[i], &sLog) != Gpu::e_Result_Ok)
        {
            // The shaders stay unmade; the pass keeps its path without them.
            ErrorBoxAndLog("%s", sLog.c_str());
            // If the second shader fails the first is already made, so it is released: the pair is
            // kept complete or not at all.
            Gpu::SafeRelease(m_apRuntimeShaders[0]);
            m_apRuntimeShaders[1] = nullptr;
            return false;
        }
    }
    RestoreReflectiveBuffer();
    g_pVantorDevice->AddDeviceLostFunction(&LoseReflectiveBuffer, &RestoreReflectiveBufferOfRasterizer);
    return HasRuntimeShaders();
}

// Call only after EnsureRuntimeShaders has returned true, since the device, shader and buffer are
// used here without a check.
void CVantorRasterizer::DrawReflectiveWithShader(int32_t p_nList, uint32_t p_nPassFlags, uint32_t p_nViewMask)
{
    Gpu::CDevice* pDevice = Device();
    // The shared registers, from the rendering thread's view of this frame.
    float afRegisters[9 * 4];
    float afViewProjection[16];
    MultiplyRows(m_RenderCurrent.m_afView, m_afProjection, afViewProjection);
    Transposed(afViewProjection, afRegisters);
    Transposed(m_RenderCurrent.m_afView, afRegisters + 16);
    afRegisters[32] = m_RenderCurrent.m_afPosition[0];
    afRegisters[33] = m_RenderCurrent.m_afPosition[1];
    afRegisters[34] = m_RenderCurrent.m_afPosition[2];
    afRegisters[35] = 1.0f;
    pDevice->SetVertexShaderConstantF(0, afRegisters, 9);
    // Fills c9 to c11. The program bound below reads only c9 of these; c10 and c11 belong to the
    // other one.
    const float afPass[12] = {0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 0.3f, 0.6f, 1.0f, 0.0025f, 1.5f, 5.0f, 0.0f};
    pDevice->SetVertexShaderConstantF(9, afPass, 3);
    for (uint32_t nStage = 0; nStage < 2; ++nStage)
    {
        pDevice->SetTextureStageState(nStage, Gpu::e_TSS_ColorOp, Gpu::e_TOP_Modulate2X);
        pDevice->SetTextureStageState(nStage, Gpu::e_TSS_ColorArg1, Gpu::e_TA_Texture);
        pDevice->SetTextureStageState(nStage, Gpu::e_TSS_ColorArg2, Gpu::e_TA_Current);
    }
    // The loop gave both stages the running result as second argument. Stage 0 needs the vertex
    // colour instead, while stage 1 multiplies the ramp onto what stage 0 produced.
    pDevice->SetTextureStageState(0, Gpu::e_TSS_ColorArg2, Gpu::e_TA_Diffuse);
    pDevice->SetTextureStageState(1, Gpu::e_TSS_TexCoordIndex, 1);
    pDevice->SetFVF(kFVF36);
    pDevice->SetVertexShader(m_apRuntimeShaders[1]);
    // Whole vertices that fit, rounded down to whole triangles. A buffer of 4096 bytes, for
    // instance, would hold 113 vertices and take 111 at a time.
    const uint32_t nChunk = (kRasterReflectiveBufferBytes / 36u) / 3u * 3u;
    for (SRenderCommand* c = GetListHead(p_nList); c != nullptr; c = c->m_pNext)
    {
        const bool bInView = p_nViewMask != 0 ? (c->m_nViewMask & p_nViewMask) != 0 : InCurrentView(c);
        if (c->m_nKind != e_RenderCommand_Reflective || !bInView || !InPass(c, p_nPassFlags) ||
            c->m_nExtraBytes < int32_t(sizeof(SReflectiveHeader)) || c->m_nVertexCount < 3)
            continue;
        SReflectiveHeader Header;
        std::memcpy(&Header, c->m_pData, sizeof(Header));
        const uint8_t* pVertices = Header.m_pVertices != nullptr ? Header.m_pVertices : c->m_pData + sizeof(Header);
        // Fills c12 with the point and c13 with scale and offset. With a point the ramp coordinate
        // is 0.5 - 0.5k: 1 for a surface facing the point (k = -1), 0.5 edge-on and 0 facing away.
        // Without one the scale is 0 and the offset 1, so the coordinate is 1 everywhere.
        const float afPoint[8] = {Header.m_afPoint[0], Header.m_afPoint[1], Header.m_afPoint[2], 1.0f,
                                  Header.m_bHasPoint != 0 ? 1.0f : 0.0f, Header.m_bHasPoint != 0 ? 0.0f : 1.0f,
                                  0.0f, 0.0f};
        pDevice->SetVertexShaderConstantF(12, afPoint, 2);
        BindCommandTexture(c->m_pTexture);
        pDevice->SetTexture(1, g_pReflectionRamp != nullptr ? g_pReflectionRamp->m_pDeviceTexture : nullptr);
        SetCull(c->m_nCullModeIndex);
        const uint32_t nTotal = uint32_t(c->m_nVertexCount) / 3u * 3u;
        for (uint32_t nFirst = 0; nFirst < nTotal; nFirst += nChunk)
        {
            const uint32_t nCount = std::min(nChunk, nTotal - nFirst);
            void* pLocked = nullptr;
            // Discard lets the driver hand out fresh memory while an earlier draw may still read
            // the old contents. If the lock fails, the rest of this command is skipped and the
            // next one is tried.
            if (m_pReflectiveBuffer->Lock(0, nCount * 36u, &pLocked, Gpu::e_Lock_Discard) != Gpu::e_Result_Ok)
                break;
            std::memcpy(pLocked, pVertices + size_t(nFirst) * 36u, size_t(nCount) * 36u);
            m_pReflectiveBuffer->Unlock();
            pDevice->SetStreamSource(0, m_pReflectiveBuffer, 0, 36);
            pDevice->DrawPrimitive(Gpu::e_Prim_TriangleList, 0, nCount / 3u);
        }
    }
    // Puts back what the other passes expect. Stage 1 must be turned off, or the ramp would go on
    // multiplying later draws; the texture record is cleared to agree with the textures unbound
    // here.
    SetCull(1);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetFVF(kFVF24);
    pDevice->SetTextureStageState(1, Gpu::e_TSS_ColorOp, Gpu::e_TOP_Disable);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetTexture(0, nullptr);
    pDevice->SetTexture(1, nullptr);
    s_pBoundTexture = nullptr;
}

// Uses the run-time shader where it can be built. Otherwise a single stage multiplies by 4, where
// the shader path doubles once in each of its two stages.
void CVantorRasterizer::DrawReflectiveCommands(int32_t p_nList, uint32_t p_nPassFlags, uint32_t p_nViewMask)
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    if (EnsureRuntimeShaders())
    {
        DrawReflectiveWithShader(p_nList, p_nPassFlags, p_nViewMask);
        return;
    }
    SetStageOp(Gpu::e_TOP_Modulate4X);
    pDevice->SetFVF(kFVF36);
    for (SRenderCommand* c = GetListHead(p_nList); c != nullptr; c = c->m_pNext)
    {
        const bool bInView = p_nViewMask != 0 ? (c->m_nViewMask & p_nViewMask) != 0 : InCurrentView(c);
        if (c->m_nKind != e_RenderCommand_Reflective || !bInView || !InPass(c, p_nPassFlags) ||
            c->m_nExtraBytes < int32_t(sizeof(SReflectiveHeader)))
            continue;
        SReflectiveHeader Header;
        std::memcpy(&Header, c->m_pData, sizeof(Header));
        const uint8_t* pVertices = Header.m_pVertices != nullptr ? Header.m_pVertices : c->m_pData + sizeof(Header);
        BindCommandTexture(c->m_pTexture);
        SetCull(c->m_nCullModeIndex);
        pDevice->DrawPrimitiveUP(Gpu::e_Prim_TriangleList, uint32_t(c->m_nVertexCount / 3), pVertices, 36);
    }
    pDevice->SetFVF(kFVF24);
    // Returns to the doubled product; a pass that wants another scale has to set it after this
    // call.
    SetStageOp(Gpu::e_TOP_Modulate2X);
}

// Draws list 1 over the picture in proportion to alpha: at 0.25 the result is a quarter command
// and three quarters background. Lists are not sorted and run from the newest command to the
// oldest, so later records end up underneath. Blending stays on afterwards; the opaque and
// transparent passes switch it off themselves.
void CVantorRasterizer::DrawBlendedCommands(uint32_t p_nPassFlags)
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 1);
    pDevice->SetRenderState(Gpu::e_RS_SrcBlend, Gpu::e_Blend_SrcAlpha);
    pDevice->SetRenderState(Gpu::e_RS_DestBlend, Gpu::e_Blend_InvSrcAlpha);
    DrawReflectiveCommands(1, p_nPassFlags, s_nPassViewBit);
    SetStageOp(Gpu::e_TOP_Modulate2X);
    DrawPlainCommands(1, p_nPassFlags, s_nPassViewBit, false);
}

// Copies the entries, so the caller's arrays may go afterwards. A count of 0 empties the table and
// accepts null pointers; a refused list leaves the earlier one in use.
bool SetStaticMeshEntries(const int32_t* p_pIds, const uint32_t* p_pViewMasks, int32_t p_nCount)
{
    // A list longer than the table is refused whole (reported), not cut.
    if (p_nCount < 0 || p_nCount > kRasterStaticEntryCapacity ||
        (p_nCount > 0 && (p_pIds == nullptr || p_pViewMasks == nullptr)))
    {
        LogPrint("Rasterizer: static-mesh list of %d entries refused (at most %d).", p_nCount,
                 kRasterStaticEntryCapacity);
        return false;
    }
    s_nStaticCount = p_nCount;
    if (s_nStaticCount > 0)
    {
        std::memcpy(s_anStaticIds, p_pIds, size_t(s_nStaticCount) * sizeof(int32_t));
        std::memcpy(s_anStaticMasks, p_pViewMasks, size_t(s_nStaticCount) * sizeof(uint32_t));
    }
    return true;
}

// Gathers the ids whose mask includes the current view and passes them to the hook in one call,
// which also happens when there are none. Both arguments are ignored.
void CVantorPCRasterizer::DrawStaticMeshes(int32_t, int32_t)
{
    if (s_pfnDrawStaticMeshes == nullptr)
        return;
    const uint32_t nBit = 1u << (m_nCurrentView < 0 ? 0 : m_nCurrentView);
    int32_t anIds[kStaticMeshGather];
    int32_t nCount = 0;
    bool bFull = false;
    for (int32_t i = 0; i < s_nStaticCount; ++i)
        if (s_anStaticMasks[i] & nBit)
        {
            // Tested only when another matching entry turns up, so exactly 256 meshes still count
            // as fitting.
            if (nCount == kStaticMeshGather)
            {
                bFull = true;
                break;
            }
            anIds[nCount++] = s_anStaticIds[i];
        }
    // Past the 256 gathered ids the rest of the view's entries are dropped.
    static bool s_bReported = false;
    if (bFull && !s_bReported)
    {
        s_bReported = true;
        LogPrint("Rasterizer: more than %d static meshes in one view, the rest are not drawn.", kStaticMeshGather);
    }
    s_pfnDrawStaticMeshes(anIds, nCount);
}

// Draws the three kinds of command in list 0 that carry the opaque pass bit, for the current view.
void CVantorPCRasterizer::DrawOpaqueCommands()
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 0);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetFVF(kFVF24);
    DrawReflectiveCommands(0, kRenderPassOpaque, 0);
    // Set after the reflective commands, which change the stage themselves. A texture value of 1
    // with a vertex colour of 0.5 gives 0.5 at unit scale and 1 when doubled.
    SetStageOp(m_bOpaqueUnitScale ? Gpu::e_TOP_Modulate : Gpu::e_TOP_Modulate2X);
    // The shader paths of tinted and point-lit commands have no shaders to
    // bind: both kinds go through the fixed-function paths.
    DrawPlainCommands(0, kRenderPassOpaque, 0, true);
    DrawPointLitCommands(0, kRenderPassOpaque);
    SetCull(1);
}

// Reads the same list 0 as the opaque pass, selected by another pass bit, and keeps blending off.
// Commands to be mixed by alpha belong in list 1.
void CVantorPCRasterizer::DrawTransparentCommands()
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    pDevice->SetRenderState(Gpu::e_RS_AlphaBlendEnable, 0);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetFVF(kFVF24);
    // Commands of the opaque pass that went into the geometry buffer are
    // not drawn again over the lit scene.
    m_nLeftOutPasses = m_bTransparentSkipsOpaque ? kRenderPassOpaque : 0u;
    DrawReflectiveCommands(0, kRenderPassTransparent, 0);
    // The device pointer needs no check here: Device() returns null without it, and that case has
    // already left the method.
    SetStageOp(g_pVantorDevice->HasVertexShader11() ? Gpu::e_TOP_Modulate2X : Gpu::e_TOP_Modulate4X);
    DrawPlainCommands(0, kRenderPassTransparent, 0, true);
    DrawPointLitCommands(0, kRenderPassTransparent);
    // Must be cleared again, because InPass applies it to any pass drawn later.
    m_nLeftOutPasses = 0;
    SetCull(1);
}

// Draws list 2 as separate lines, two vertices each. Only the view mask is checked; command kind
// and pass flags play no part.
void CVantorPCRasterizer::DrawLineCommands()
{
    Gpu::CDevice* pDevice = Device();
    if (pDevice == nullptr)
        return;
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pDevice->SetFVF(kFVF24);
    for (SRenderCommand* c = GetListHead(2); c != nullptr; c = c->m_pNext)
    {
        if (!InCurrentView(c) || c->m_nVertexCount < 2)
            continue;
        BindCommandTexture(c->m_pTexture);
        pDevice->DrawPrimitiveUP(Gpu::e_Prim_LineList, uint32_t(c->m_nVertexCount / 2), c->m_pData, 24);
    }
}
