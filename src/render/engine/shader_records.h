#pragma once

// The records of loaded shaders that the state cache sets on the device.

#include <cstdint>

namespace Gpu
{
class CShader;
}

namespace SarvelEngine
{

constexpr int kShaderSamplerKeyCount = 16;
constexpr int kShaderInputRegisterCount = 16;

struct SPixelShaderRecord
{
    Gpu::CShader* m_pShader = nullptr;
    // Semantic id expected on each texture unit, -1 when none.
    int32_t m_anSamplerKey[kShaderSamplerKeyCount] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1};
};

struct SVertexShaderRecord
{
    Gpu::CShader* m_pShader = nullptr;
    // Vertex component read from each input register, -1 when none.
    int32_t m_anInputComponent[kShaderInputRegisterCount] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                             -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace SarvelEngine
