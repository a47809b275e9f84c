/*
 * Holds one device pointer in an atomic: the setter's release store pairs with the getter's
 * acquire load across threads.
 */
#include "render/engine/resource_device.h"

#include <atomic>

namespace SarvelEngine
{

namespace
{
std::atomic<Gpu::CDevice*> g_pResourceDevice{nullptr};
}

void SetResourceDevice(Gpu::CDevice* p_pDevice)
{
    g_pResourceDevice.store(p_pDevice, std::memory_order_release);
}

Gpu::CDevice* GetResourceDevice()
{
    return g_pResourceDevice.load(std::memory_order_acquire);
}

} // namespace SarvelEngine
