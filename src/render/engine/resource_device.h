#pragma once

namespace Gpu
{
class CDevice;
}

namespace SarvelEngine
{

// The device the engine's resources (bitmaps, textures, shaders, the draw
// list's vertex buffers) are created on and bound to. Set when the engine
// attaches to the device; null means no device (loaders fail cleanly).
void SetResourceDevice(Gpu::CDevice* p_pDevice);
Gpu::CDevice* GetResourceDevice();

} // namespace SarvelEngine
