// CPU cost of a draw without state change: 2,000 one-triangle draws a frame
// through the device's GL backend (one shader pair, one texture bound)
// against a raw SDL2 + epoxy GL loop making the same draws with the same
// shader bodies from the same kind of buffer into a same-sized framebuffer
// texture, blitted and swapped the same way (Mesa's software renderer offscreen unless SDL_VIDEODRIVER says
// otherwise). The driver's own work is the same on both sides: the
// difference, in the main thread's CPU time above all, is the layer's.
// Each side draws one frame before the timed loop: the first draws of a
// context link the layer's program and make the driver build its shader
// code (tens of milliseconds, more than all the frames of a short run
// together), a cost of the first frame and not of draws without state change.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/data_paths.h"
#include "render/device/vantor_device_d3d.h"
#include "render/gpu/gpu_device.h"
#include "render/gpu/gpu_resources.h"

using namespace Gpu;

namespace
{

// Runs one frame of triangles through CDevice and again in plain GL, for comparison. Both
// benchmarks take their vertices from WriteTriangle and their shader text from kVertexBody and
// kPixelBody. Each creates its context, fills one vertex buffer and binds its state up front, then
// repeats a Frame lambda that draws, shows the picture and leaves things ready for the next call.
// A change to state, vertex data or frame end on one side has to be made on the other too, or the
// two stop being comparable.
constexpr int kDraws = 2000;
constexpr int kWidth = 640, kHeight = 480;

// Tightly packed, 28 bytes: position at 0, colour at 16, texture coordinates at 20. The field
// order has to agree with kFVF on the device side and with the byte offsets given to
// glVertexAttribPointer on the raw side.
struct SVertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kFVF = e_FVF_XYZRHW | e_FVF_Diffuse | e_FVF_Tex1;

// The shader bodies both sides run; the raw side declares what the layer
// adds around them (constant registers, varyings, outputs).
const char* const kVertexBody =
    "layout(location = 0) in vec4 iPosition;\n"
    "layout(location = 9) in vec4 iColor0;\n"
    "layout(location = 7) in vec2 iTex0;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vec4(iPosition.x * vc[0].x - 1.0, iPosition.y * vc[0].y - 1.0, iPosition.z, 1.0);\n"
    "    vCol0 = iColor0;\n"
    "    vTex0 = vec4(iTex0, 0.0, 1.0);\n"
    "}\n";
const char* const kPixelBody =
    "uniform sampler2D s0;\n"
    "void main() { oC0 = vCol0 * texture(s0, vTex0.xy); }\n";
// Goes to vc[0] and turns pixels into clip space: x = 320 gives 320 * 2/640 - 1 = 0, and x = 640
// gives 1. The divisors are written out, so they have to follow any change to kWidth and kHeight.
const float kScale[4] = {2.0f / 640.0f, 2.0f / 480.0f, 0.0f, 0.0f};

// Spreads the triangles by taking remainders of the index: index 100 lands at x = 700 % 600 = 100,
// y = 1300 % 440 = 420. The farthest corners reach 603 by 443, inside the 640x480 target, so no
// triangle is clipped.
void WriteTriangle(SVertex* p_pOut, int p_nIndex)
{
    const float x = float((p_nIndex * 7) % 600), y = float((p_nIndex * 13) % 440);
    const uint32_t nColor = 0xFF000000u | uint32_t(p_nIndex * 2654435761u & 0xFFFFFFu);
    p_pOut[0] = {x, y, 0.5f, 1.0f, nColor, 0.0f, 0.0f};
    p_pOut[1] = {x + 4, y, 0.5f, 1.0f, nColor, 1.0f, 0.0f};
    p_pOut[2] = {x, y + 4, 0.5f, 1.0f, nColor, 0.0f, 1.0f};
}

void BM_GlDrawsNoStateChange(benchmark::State& p_State)
{
    // The last argument, 0, keeps a driver already chosen in the environment. This has to run
    // before SDL's video start-up, which reads the variable.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetDataRoot(QELBRIN_DATA_DIR);
    auto pWrapper = std::make_unique<CVantorDeviceD3D>();
    if (pWrapper->Create(nullptr, kWidth, kHeight, 32, 1, 1, 0, 1) != 0)
    {
        p_State.SkipWithError("no GL device");
        return;
    }
    CDevice* pDevice = pWrapper->GetDevice();
    CBuffer* pBuffer = nullptr;
    CTexture* pTexture = nullptr;
    CShader* pVertex = nullptr;
    CShader* pPixel = nullptr;
    pDevice->CreateVertexShader(kVertexBody, &pVertex);
    pDevice->CreatePixelShader(kPixelBody, &pPixel);
    pDevice->CreateVertexBuffer(kDraws * 3 * sizeof(SVertex), e_Usage_WriteOnly, kFVF, e_Pool_Managed, &pBuffer);
    pDevice->CreateTexture(4, 4, 1, 0, e_Format_A8R8G8B8, e_Pool_Managed, &pTexture);
    void* pData = nullptr;
    // The pointers start null, so they tell whether the creation calls delivered. Lock stands last
    // in the chain and is thus not reached with a null pBuffer.
    if (!pBuffer || !pTexture || !pVertex || !pPixel || Failed(pBuffer->Lock(0, 0, &pData, 0)))
    {
        SafeRelease(pBuffer);
        SafeRelease(pTexture);
        SafeRelease(pVertex);
        SafeRelease(pPixel);
        p_State.SkipWithError("no buffer");
        return;
    }
    for (int i = 0; i < kDraws; ++i)
        WriteTriangle(static_cast<SVertex*>(pData) + 3 * i, i);
    pBuffer->Unlock();
    pDevice->SetRenderState(e_RS_ZEnable, 0);
    pDevice->SetRenderState(e_RS_CullMode, e_Cull_None);
    pDevice->SetVertexShader(pVertex);
    pDevice->SetPixelShader(pPixel);
    pDevice->SetVertexShaderConstantF(0, kScale, 1);
    pDevice->SetFVF(kFVF);
    pDevice->SetTexture(0, pTexture);
    pDevice->SetStreamSource(0, pBuffer, 0, sizeof(SVertex));
    // Frame expects an open scene and leaves one open, so the first is opened here and the last is
    // closed after the loop.
    pDevice->BeginScene();
    auto Frame = [&] {
        for (int i = 0; i < kDraws; ++i)
            pDevice->DrawPrimitive(e_Prim_TriangleList, uint32_t(3 * i), 1);
        pDevice->EndScene();
        pDevice->Present();
        pDevice->BeginScene();
    };
    Frame();
    for (auto _ : p_State)
        Frame();
    pDevice->EndScene();
    p_State.counters["draws/s"] =
        benchmark::Counter(double(p_State.iterations()) * kDraws, benchmark::Counter::kIsRate);
    // Unbinds before releasing, while pWrapper still keeps the device alive.
    pDevice->SetStreamSource(0, nullptr, 0, 0);
    pDevice->SetTexture(0, nullptr);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    SafeRelease(pBuffer);
    SafeRelease(pTexture);
    SafeRelease(pVertex);
    SafeRelease(pPixel);
}
BENCHMARK(BM_GlDrawsNoStateChange)->Unit(benchmark::kMillisecond);

// GLSL wants #version ahead of any other statement, so this text has to come before the body.
// vCol0 and vTex0 must match the inputs in kRawPixelPrelude by name and type.
const char* const kRawVertexPrelude =
    "#version 330 core\n"
    "uniform vec4 vc[256];\n"
    "out vec4 vCol0; out vec4 vTex0;\n";
const char* const kRawPixelPrelude =
    "#version 330 core\n"
    "uniform vec4 pc[224];\n"
    "in vec4 vCol0; in vec4 vTex0;\n"
    "layout(location = 0) out vec4 oC0;\n";

// GL joins the two strings into one source; the null length array means both are null-terminated.
// A compile error is not reported here but shows as a failed link, which the caller checks. The
// caller also deletes the shader.
GLuint Compile(GLenum p_eStage, const char* p_szPrelude, const char* p_szBody)
{
    const GLuint nShader = glCreateShader(p_eStage);
    const char* aszParts[2] = {p_szPrelude, p_szBody};
    glShaderSource(nShader, 2, aszParts, nullptr);
    glCompileShader(nShader);
    return nShader;
}

void BM_RawGlDraws(benchmark::State& p_State)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        p_State.SkipWithError("no video");
        return;
    }
    // These are read when the window and context are made, so they are set first; 3.3 core fits
    // the "#version 330 core" of the preludes.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* pWindow = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext pContext = pWindow ? SDL_GL_CreateContext(pWindow) : nullptr;
    if (!pContext)
    {
        if (pWindow)
            SDL_DestroyWindow(pWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        p_State.SkipWithError("no GL context");
        return;
    }
    // Without this a swap could wait for the display's refresh, and the wait would count as frame
    // time.
    SDL_GL_SetSwapInterval(0);
    const GLuint nProgram = glCreateProgram();
    const GLuint nVertex = Compile(GL_VERTEX_SHADER, kRawVertexPrelude, kVertexBody);
    const GLuint nPixel = Compile(GL_FRAGMENT_SHADER, kRawPixelPrelude, kPixelBody);
    glAttachShader(nProgram, nVertex);
    glAttachShader(nProgram, nPixel);
    glLinkProgram(nProgram);
    GLint nLinked = 0;
    glGetProgramiv(nProgram, GL_LINK_STATUS, &nLinked);
    if (!nLinked)
    {
        glDeleteProgram(nProgram);
        glDeleteShader(nVertex);
        glDeleteShader(nPixel);
        SDL_GL_DeleteContext(pContext);
        SDL_DestroyWindow(pWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        p_State.SkipWithError("raw GL program did not link");
        return;
    }
    glUseProgram(nProgram);
    glUniform4fv(glGetUniformLocation(nProgram, "vc"), 1, kScale);
    glUniform1i(glGetUniformLocation(nProgram, "s0"), 0);

    std::vector<SVertex> aVertices(size_t(kDraws) * 3);
    for (int i = 0; i < kDraws; ++i)
        WriteTriangle(&aVertices[size_t(i) * 3], i);
    GLuint nArray = 0, nBuffer = 0, nTexture = 0, nTarget = 0, nFramebuffer = 0;
    glGenVertexArrays(1, &nArray);
    // The core profile needs a vertex array bound to draw; it records the attribute set-up below,
    // together with the buffer bound at each glVertexAttribPointer call.
    glBindVertexArray(nArray);
    glGenBuffers(1, &nBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, nBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(aVertices.size() * sizeof(SVertex)), aVertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(SVertex), nullptr);
    glEnableVertexAttribArray(9);
    // GL_BGRA as the size reorders the bytes: 0xFF3779B1 lies in little-endian memory as B1 79 37
    // FF and reaches the shader with red 0x37.
    glVertexAttribPointer(9, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SVertex), reinterpret_cast<const void*>(16));
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, sizeof(SVertex), reinterpret_cast<const void*>(20));
    const uint32_t aTexels[16] = {0xFFFFFFFFu, 0xFF808080u, 0xFFFFFFFFu, 0xFF808080u, 0xFF808080u, 0xFFFFFFFFu,
                                  0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF808080u, 0xFFFFFFFFu, 0xFF808080u,
                                  0xFF808080u, 0xFFFFFFFFu, 0xFF808080u, 0xFFFFFFFFu};
    glGenTextures(1, &nTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, nTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, aTexels);
    // The filtering the device's wrapper sets on unit 0 (trilinear).
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // With just level 0 supplied, the mipmap filter would leave the texture incomplete unless the
    // level range ends there.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The frame goes to a texture, blitted to the window, as the layer does.
    glGenTextures(1, &nTarget);
    glBindTexture(GL_TEXTURE_2D, nTarget);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Making the target replaced the binding on unit 0; without this the draws would sample the
    // texture they render into.
    glBindTexture(GL_TEXTURE_2D, nTexture);
    glGenFramebuffers(1, &nFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, nFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, nTarget, 0);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    auto Frame = [&] {
        for (int i = 0; i < kDraws; ++i)
            glDrawArrays(GL_TRIANGLES, 3 * i, 3);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, nFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The picture is flipped on the way: kScale puts y = 0 in the target's lowest row, and the
        // reversed destination range brings that row to the top of the window.
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(pWindow);
        // The blit left the window as the draw target; without this the next frame's triangles
        // would go there.
        glBindFramebuffer(GL_FRAMEBUFFER, nFramebuffer);
    };
    Frame();
    for (auto _ : p_State)
        Frame();
    p_State.counters["draws/s"] =
        benchmark::Counter(double(p_State.iterations()) * kDraws, benchmark::Counter::kIsRate);
    // Deleting GL objects needs their context, so that goes after them, then the window, then
    // SDL's video.
    glDeleteFramebuffers(1, &nFramebuffer);
    glDeleteTextures(1, &nTarget);
    glDeleteTextures(1, &nTexture);
    glDeleteBuffers(1, &nBuffer);
    glDeleteVertexArrays(1, &nArray);
    glDeleteProgram(nProgram);
    glDeleteShader(nVertex);
    glDeleteShader(nPixel);
    SDL_GL_DeleteContext(pContext);
    SDL_DestroyWindow(pWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_RawGlDraws)->Unit(benchmark::kMillisecond);

}  // namespace
