// The travel map drawn by its sprite list with the built Common bank, on
// Mesa's software renderer at 960 x 720: every sprite finds its picture, the
// map fills the screen upright (the islands where the routes start and end,
// sea between them), the route's dots and the boat show over it.

#include <gtest/gtest.h>

#include <vector>

#include "render/resources/resource_banks.h"
#include "support/sprite_list_frame.h"
#include "ui/travel_map.h"

namespace
{
constexpr uint32_t kBackground = 0xFFFF00FFu;

class TravelMapFrameTest : public UiTest::CSpriteListFrameTest
{
protected:
    std::vector<uint32_t> DrawQueued(const char* p_szPng) { return CSpriteListFrameTest::DrawQueued(kBackground, p_szPng); }
};
} // namespace

TEST_F(TravelMapFrameTest, TheMapItsDotsAndItsBoatAreDrawnFromTheBank)
{
    // The map's pictures and the plain cover's white texture are in the bank.
    const struct
    {
        uint32_t m_nId;
        int32_t m_nWidth;
    } aPictures[] = {{CTravelMap::k_nMapTexture, 1024},
                     {CTravelMap::k_nDotTexture, 32},
                     {CTravelMap::k_nIconTexture, 256},
                     {CTravelMap::k_nPlainTexture, 16}};
    for (const auto& p : aPictures)
    {
        const STexture2D* pTexture = static_cast<const STexture2D*>(GetResource(p.m_nId));
        ASSERT_NE(pTexture, nullptr) << p.m_nId;
        EXPECT_EQ(pTexture->m_nWidth, p.m_nWidth) << p.m_nId;
    }

    // From the east island to the middle one: the map is on, five dots out.
    CTravelMap Map;
    ASSERT_TRUE(Map.Start(4, 5, 0));
    for (int i = 0; i < 30; ++i)
        Map.Update(0.1f);
    ASSERT_EQ(Map.GetState(), CTravelMap::e_Stepping);
    ASSERT_GE(Map.GetDotsShown(), 4);
    m_pList->Clear();
    Map.Draw(*m_pList);
    ASSERT_GT(m_pList->GetCount(), 0);
    for (int32_t i = 0; i < m_pList->GetCount(); ++i)
        EXPECT_NE(m_pList->GetCommand(i).m_pTexture, nullptr) << "sprite " << i;
    const std::vector<uint32_t> a = DrawQueued("travel_map.png");

    // The whole screen is map.
    for (const auto& xy : {std::pair<int, int>{2, 2}, {957, 2}, {2, 717}, {957, 717}, {480, 360}})
        EXPECT_NE(At(a, xy.first, xy.second), kBackground) << xy.first << "," << xy.second;
    // Sea between the islands, land at each island's middle (upright: the
    // west island is up and to the left, the east one down and to the right).
    const uint32_t nSea = At(a, 560, 620);
    EXPECT_GT(B(nSea), R(nSea) + 15) << std::hex << nSea;
    for (const auto& xy : {std::pair<int, int>{270, 250}, {505, 505}, {775, 545}, {690, 220}})
    {
        const uint32_t nLand = At(a, xy.first, xy.second);
        EXPECT_GT(G(nLand), B(nLand) + 10) << xy.first << "," << xy.second << " " << std::hex << nLand;
    }
    // The first dot of the route (map point 904, 474) is red over the coast.
    const uint32_t nDot = At(a, 904 - 160, 474);
    EXPECT_GT(R(nDot), G(nDot) + 40) << std::hex << nDot;
    // The boat's sail is lighter than the sea beside it.
    const uint32_t nSail = At(a, 242, 620), nBeside = At(a, 120, 620);
    EXPECT_GT(R(nSail) + G(nSail) + B(nSail), R(nBeside) + G(nBeside) + B(nBeside) + 60)
        << std::hex << nSail << " " << nBeside;
}
