#pragma once

#include <cstdint>

#include "render/engine/shader_records.h"

// Shader files are GLSL 3.30 bodies named "<name>.psh" and "<name>.vsh" (see
// data/Shaders/README.md). What the engine learns from a file's text is kept
// in comment lines, read as the assembly files' lines were:
//   //semantic DIFFUSEMAP : TEXUNIT0   the semantic whose texture unit 0 expects
//                                      (sampler uniform s0), first 1,023 bytes only;
//   // dcl_texcoord0 v7                the vertex component an input reads (the
//                                      input's layout location is the component).
// "Assembling" compiles the file on the device: compiler errors give 206 with
// the compiler's log; warnings are logged and the shader is kept.

namespace SarvelEngine
{

constexpr int32_t kShaderFolderCount = 4;
constexpr int32_t kShaderAnnotationBytes = 1023; // searched for sampler annotations
constexpr int32_t kShaderUsageNameMax = 16;

// Result codes of loading and assembling.
constexpr int32_t e_Shader_Ok = 1;
constexpr int32_t e_Shader_NoPath = -100;
constexpr int32_t e_Shader_NotFound = -101;
constexpr int32_t e_Shader_CannotOpen = 155;
constexpr int32_t e_Shader_Errors = 206;
constexpr int32_t e_Shader_PixelRefused = 224;
constexpr int32_t e_Shader_VertexRefused = 225;

// Static registrations of the shaders the render passes use; each kind forms a
// list, the most recently constructed first.
struct SPixelShaderRegistration
{
    SPixelShaderRegistration(const char* p_szName, SPixelShaderRecord** p_ppSlot);
    SPixelShaderRegistration* m_pNext;
    SPixelShaderRecord** m_ppSlot;
    const char* m_szName;
};

struct SVertexShaderRegistration
{
    SVertexShaderRegistration(const char* p_szName, SVertexShaderRecord** p_ppSlot, int32_t* p_pnFormatMask);
    SVertexShaderRegistration* m_pNext;
    SVertexShaderRecord** m_ppSlot;
    int32_t* m_pnFormatMask;
    const char* m_szName;
};

int32_t LoadPixelShader(const char* p_szName, SPixelShaderRecord** p_ppSlot);
int32_t LoadVertexShader(const char* p_szName, int32_t* p_pnFormatMask, SVertexShaderRecord** p_ppSlot);
int32_t AssemblePixelShader(const char* p_szPath, SPixelShaderRecord** p_ppSlot);
int32_t AssembleVertexShader(const char* p_szPath, int32_t* p_pnFormatMask, SVertexShaderRecord** p_ppSlot);
void LoadRegisteredVertexShaders();
void LoadRegisteredPixelShaders();
void SetShaderPath(int32_t p_nFolder, const char* p_szFolder);
const char* GetShaderPath(int32_t p_nFolder);
int32_t GetLoadedShaderCount();

// Reading the shader text (also used on its own by tools and tests).
// Sampler keys from "//semantic NAME : TEXUNITn" comments in the first 1,023 bytes.
void ReadSamplerAnnotations(const char* p_pText, uint32_t p_nLength, int32_t p_anKeys[kShaderSamplerKeyCount]);
// Input registers from "dcl_<usage> vN" declarations; returns the component mask.
uint32_t ReadVertexDeclarations(const char* p_pText, uint32_t p_nLength, int32_t p_anComponents[kShaderInputRegisterCount]);

// Releases the device shaders of every registered slot (end of run, tests).
void ReleaseRegisteredShaders();

} // namespace SarvelEngine
