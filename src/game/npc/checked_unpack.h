// Taking a fixed-size message body only when it reads whole and passes its
// checks.
#pragma once

#include <cstdint>

// Unpacks into a fresh record first, so a refused body leaves the target
// record as it was.
template <typename T, typename F> bool UnpackInto(T& p_rTarget, const void* p_pData, uint32_t p_nSize, F p_fnValid)
{
    if (p_pData == nullptr || p_nSize != p_rTarget.GetDataSize())
        return false;
    T m;
    if (!m.Unpack(p_pData, p_nSize) || !p_fnValid(m))
        return false;
    p_rTarget = m;
    return true;
}
