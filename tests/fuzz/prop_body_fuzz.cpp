// libFuzzer target over a physical prop's replicated body update: the first
// byte gives the body's part count and whether it is a first update, the
// rest is the object message's fields. An accepted update writes back to the
// bytes it was read from and carries only usable values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/objects/physic_instance.h"
#include "scene/physics/physics_mesh_data.h"
#include "support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1)
        return 0;
    const int32_t nParts = p_pData[0] & 0x0F;
    const bool bFirst = (p_pData[0] & 0x10) != 0;
    QelbrinTest::CMemoryIn In(p_pData + 1, p_nSize - 1);
    SPropBodyUpdate u;
    if (!ReadPropBodyUpdate(In, bFirst, nParts, &u, nullptr))
        return 0;
    if (static_cast<int32_t>(u.m_aParts.size()) > nParts || (!u.m_aParts.empty() && (u.m_nFirst < 0 || u.m_nFirst >= nParts)))
        std::abort();
    for (const SPropPartState& r : u.m_aParts)
    {
        for (float f : r.m_afQuaternion)
            if (!std::isfinite(f))
                std::abort();
        for (const SVector3* v : {&r.m_vPosition, &r.m_vLinear, &r.m_vAngular})
            if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z) ||
                std::fabs(v->x) > SarvelEngine::kPhysicsMaxCoordinate)
                std::abort();
    }
    // What is accepted writes out and reads back the same.
    QelbrinTest::CMemoryOut Out;
    WritePropBodyUpdate(Out, u);
    QelbrinTest::CMemoryIn Again(Out.m_aBytes);
    SPropBodyUpdate v;
    if (!ReadPropBodyUpdate(Again, bFirst, nParts, &v, nullptr) || v.m_bBroken != u.m_bBroken ||
        v.m_nFirst != u.m_nFirst || v.m_aParts.size() != u.m_aParts.size() ||
        (!u.m_aParts.empty() &&
         std::memcmp(v.m_aParts.data(), u.m_aParts.data(), u.m_aParts.size() * sizeof(SPropPartState)) != 0))
        std::abort();
    return 0;
}
