// The platform variant: the selector (0 to 6) that picks control prompts,
// button glyphs and help texts, with its per-variant table of resource ids.
// It is 0 from start-up on and nothing changes it.
#pragma once

#include <cstdint>

class CPlatformVariant
{
public:
    static constexpr int k_nVariantCount = 7;
    static constexpr int k_nTextRowCount = 40;

    // Resource id of a table row for the current variant; 0 outside the table.
    int32_t GetTextId(int p_nRow) const;

    int m_nVariant = 0;
};

// The holder created by the main game's initialisation (created on first use
// when asked before).
CPlatformVariant* GetPlatformVariantHolder();
int GetPlatformVariant();
int32_t GetPlatformTextId(int p_nRow);
