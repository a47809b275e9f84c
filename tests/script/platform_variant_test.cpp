/*
 * Checks that variant 0 takes its text ids from column 0, that rows just outside 0 to 39 give 0,
 * and that the holder and the free function agree on row 18.
 */
#include <gtest/gtest.h>

#include "script/platform_variant.h"

namespace
{

TEST(PlatformVariantTest, VariantZeroReadsColumnZero)
{
    EXPECT_EQ(GetPlatformVariant(), 0);
    EXPECT_EQ(GetPlatformVariantHolder()->m_nVariant, 0);
    const struct
    {
        int m_nRow;
        int32_t m_nId;
    } aCases[] = {{0, 138719}, {3, 131075}, {17, 134053}, {18, 65829}, {29, 65832}, {34, 66163}, {39, 142726}};
    for (const auto& oCase : aCases)
        EXPECT_EQ(GetPlatformTextId(oCase.m_nRow), oCase.m_nId) << oCase.m_nRow;
    EXPECT_EQ(GetPlatformTextId(-1), 0);
    EXPECT_EQ(GetPlatformTextId(40), 0);
    EXPECT_EQ(GetPlatformVariantHolder()->GetTextId(18), 65829);
}

} // namespace
