/*
 * Maps a table row to a resource id for the current variant; the free functions ask one shared
 * holder, so they work from the same selector.
 */
#include "script/platform_variant.h"

namespace
{

// Column 0 of the per-variant table (bank << 24 | type << 16 | index; type 1
// textures, type 2 texts). The other columns are never read.
constexpr int32_t k_anVariant0Ids[CPlatformVariant::k_nTextRowCount] = {
    138719, 131075, 131075, 131075,  // 0-3
    133427, 133428, 133429, 133430,  // 4-7
    138003, 138004, 138005, 138006,  // 8-11
    133435, 133436, 133437, 133438,  // 12-15
    133415, 134053,                  // 16-17
    65829,  65831,  65841,  65840,   // 18-21: button glyphs
    65835,  65836,  65837,  65838,   // 22-25
    65833,  65830,  65839,  65832,   // 26-29
    133171, 133176, 133172, 131075,  // 30-33: quick-use bar
    66163,  138008, 135200, 135201,  // 34-37
    135202, 142726,                  // 38-39
};

}  // namespace

int32_t CPlatformVariant::GetTextId(int p_nRow) const
{
    // Runs before the array is read: row 39 gives 142726, while -1 and 40 give 0.
    if (p_nRow < 0 || p_nRow >= k_nTextRowCount)
        return 0;
    if (m_nVariant != 0)
        return 0;
    return k_anVariant0Ids[p_nRow];
}

CPlatformVariant* GetPlatformVariantHolder()
{
    // Built on the first call and kept until exit, so callers may keep the pointer but must not
    // delete it.
    static CPlatformVariant s_oHolder;
    return &s_oHolder;
}

int GetPlatformVariant()
{
    return GetPlatformVariantHolder()->m_nVariant;
}

int32_t GetPlatformTextId(int p_nRow)
{
    return GetPlatformVariantHolder()->GetTextId(p_nRow);
}
