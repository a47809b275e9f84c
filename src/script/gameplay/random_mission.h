// The pooled characters a level creates at load time, by row.
#pragma once

#include <cstdint>
#include <vector>

struct SNpcPrecreationRow
{
    int32_t m_nRow;
    const char* m_szClass;
    int32_t m_nCount;
    int32_t m_nVariant; // the constructor's variant (walkers: appearance set)
};

struct SNpcPrecreationLevel
{
    int32_t m_nLevelIndex = 0;
    bool m_bStory = false;
    bool m_bOneShotEscape = false;
    bool m_bTowerDefense = false;
    int32_t m_nEscapeIsland = 0;
};

// What a level creates, row after row, in creation order.
std::vector<SNpcPrecreationRow> BuildNpcPrecreationPlan(const SNpcPrecreationLevel& p_rLevel);
