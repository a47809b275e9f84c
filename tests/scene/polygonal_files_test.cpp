// The light file and the room-link file: written and read back field by
// field, and damaged files refused; the light system's choices and ring.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "scene/world/light_system.h"
#include "scene/world/room_links.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "support/world_fixture.h"
#include "platform/script_message.h"

TEST(LightFile, RoundTripAndDamage)
{
    SLightFile f;
    f.m_nHeader = 0x1234;
    for (uint32_t i = 0; i < 3; ++i)
    {
        SLightFileEntry e;
        e.m_nId = 0x02000000u | i;
        e.m_nUnused = 77;
        e.m_afPosition[0] = float(i);
        e.m_afPosition[2] = -float(i);
        e.m_afColour[1] = 0.5f;
        e.m_fRange = 100.0f * float(i);
        f.m_aLights.push_back(e);
    }
    const std::vector<uint8_t> ab = WriteLightFile(f);
    EXPECT_EQ(ab.size(), 8u + 3u * 36u);
    SLightFile g;
    std::string sWhy;
    ASSERT_TRUE(ReadLightFile(ab, g, sWhy)) << sWhy;
    EXPECT_EQ(g.m_nHeader, 0x1234u);
    ASSERT_EQ(g.m_aLights.size(), 3u);
    EXPECT_EQ(std::memcmp(&g.m_aLights[2], &f.m_aLights[2], sizeof(SLightFileEntry)), 0);
    // A count past the end, and a file shorter than its header.
    std::vector<uint8_t> abShort(ab.begin(), ab.end() - 1);
    EXPECT_FALSE(ReadLightFile(abShort, g, sWhy));
    EXPECT_NE(sWhy.find("past the end"), std::string::npos);
    std::vector<uint8_t> abHuge = ab;
    abHuge[7] = 0xFF;
    EXPECT_FALSE(ReadLightFile(abHuge, g, sWhy));
    EXPECT_FALSE(ReadLightFile({1, 2, 3}, g, sWhy));
}

TEST(RoomLinkFile, RoundTripAndDamage)
{
    const std::vector<SRoomLinkFileEntry> a = {{0x01000007u, 0x01000006u, 3}, {0x01000001u, 0x01000002u, 0}};
    const std::vector<uint8_t> ab = WriteRoomLinkFile(a);
    std::vector<SRoomLinkFileEntry> b;
    std::string sWhy;
    ASSERT_TRUE(ReadRoomLinkFile(ab, b, sWhy)) << sWhy;
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].m_nRoom, 0x01000007u);
    EXPECT_EQ(b[0].m_nTarget, 0x01000006u);
    EXPECT_EQ(b[0].m_nType, 3);
    EXPECT_EQ(b[1].m_nType, 0);
    std::vector<uint8_t> abBad = ab;
    abBad.push_back(0);
    EXPECT_FALSE(ReadRoomLinkFile(abBad, b, sWhy));
    EXPECT_FALSE(ReadRoomLinkFile({}, b, sWhy));
}

namespace
{
SLightFile Lights(std::initializer_list<std::array<float, 4>> p_a)
{
    SLightFile f;
    uint32_t nId = 1;
    for (const auto& l : p_a)
    {
        SLightFileEntry e;
        e.m_nId = 0x02000000u | nId++;
        e.m_afPosition[0] = l[0];
        e.m_afPosition[1] = l[1];
        e.m_afPosition[2] = l[2];
        e.m_fRange = l[3];
        f.m_aLights.push_back(e);
    }
    return f;
}
} // namespace

TEST(LightSystem, WeightsListsAndRing)
{
    // No world: the lights stay out of any table.
    CVantorLightSystem s(Lights({{100, 0, 0, 100}, {0, 0, 50, 100}, {0, 0, 0, 0.5f}, {4, 0, 0, 10}, {0, 0, 30, 100},
                                 {0, 45, 0, 100}}));
    EXPECT_EQ(g_pLightSystem, &s);
    EXPECT_EQ(s.GetLevelLight(2)->m_fRange, kLightDefaultRange);
    EXPECT_EQ(s.GetLevelLight(6), nullptr);
    EXPECT_EQ(s.GetLevelLight(-1), nullptr);
    EXPECT_EQ(s.FindLightIndex(0x7F000004u), 3);
    EXPECT_EQ(s.FindLightIndex(0x02000009u), -1);
    int32_t an[4];
    // A light 100 away with range 100 counts only with a query radius.
    CVantorLightSystem One(Lights({{100, 0, 0, 100}}));
    EXPECT_EQ(One.FindLevelLightsOfMask(an, {0, 0, 0}, 0.0f, 4, 1), 0);
    EXPECT_EQ(One.FindLevelLightsOfMask(an, {0, 0, 0}, 10.0f, 4, 1), 1);
    // Six candidates, four asked: the strongest first.
    SShadowCasterRecord r;
    EXPECT_EQ(s.FindLevelLights(&r, {0, 0, 0}, 10.0f, 9, 1), 4);
    EXPECT_EQ(std::vector<int32_t>(r.m_anFirst, r.m_anFirst + 4), (std::vector<int32_t>{2, 4, 3, 5}));
    EXPECT_EQ(r.m_nSecondCount, 0);
    EXPECT_EQ(s.FindLevelLights(&r, {0, 0, 0}, 10.0f, 4, 0), 0);
    // Message 70 sets colour (a3, a2, a1) and range; 71 the mask.
    SScriptMessage m = {};
    m.m_nCode = 70;
    m.m_anArgs[1] = 10, m.m_anArgs[2] = 20, m.m_anArgs[3] = 30, m.m_anArgs[4] = 500;
    EXPECT_FALSE(s.GetLevelLight(0)->OnScriptMessage(m));
    EXPECT_EQ(s.GetLevelLight(0)->m_afColour[0], 30.0f);
    EXPECT_EQ(s.GetLevelLight(0)->m_afColour[2], 10.0f);
    EXPECT_EQ(s.GetLevelLight(0)->m_fRange, 500.0f);
    m.m_nCode = 71;
    m.m_anArgs[1] = 2;
    s.GetLevelLight(2)->OnScriptMessage(m);
    s.FindLevelLights(&r, {0, 0, 0}, 10.0f, 4, 3);
    EXPECT_EQ(r.m_nSecondCount, 4);
    EXPECT_EQ(r.m_anSecond[0], 2);
    EXPECT_NE(r.m_anFirst[0], 2);
    // The ring: the 51st record taken is the first again, cleared.
    EXPECT_EQ(s.TakeShadowCasterRecord(), nullptr);
    s.CreateShadowCasterRing(kShadowCasterRingSize);
    SShadowCasterRecord* pFirst = s.TakeShadowCasterRecord();
    pFirst->m_nFirstCount = 3;
    pFirst->m_anFirst[0] = 7;
    for (int i = 1; i < kShadowCasterRingSize; ++i)
        s.TakeShadowCasterRecord();
    SShadowCasterRecord* pAgain = s.TakeShadowCasterRecord();
    EXPECT_EQ(pAgain, pFirst);
    EXPECT_EQ(pAgain->m_nFirstCount, 0);
    EXPECT_EQ(pAgain->m_anFirst[0], -1);
    s.ReleaseShadowCasterRing();
    EXPECT_EQ(s.GetRingSize(), 0u);
}

TEST(LightSystem, MoreCandidatesThanTheTableKeepsTheStrongest)
{
    SLightFile f;
    for (uint32_t i = 0; i < uint32_t(kLightQueryCandidates) + 20; ++i)
    {
        SLightFileEntry e;
        e.m_nId = i;
        e.m_afPosition[0] = 2000.0f - float(i); // later lights are nearer
        e.m_fRange = 5000.0f;
        f.m_aLights.push_back(e);
    }
    CVantorLightSystem s(f);
    int32_t an[4];
    ASSERT_EQ(s.FindLevelLightsOfMask(an, {0, 0, 0}, 1.0f, 4, 1), 4);
    EXPECT_EQ(an[0], kLightQueryCandidates + 19);
    EXPECT_EQ(an[3], kLightQueryCandidates + 16);
}

// Two lights with one id: the first keeps the table entry, the second stays
// out of the table (still lit and owned by the light system).
TEST(LightSystem, ASharedInstanceIdKeepsTheFirstLight)
{
    InitCollision(kCollisionGatheredCells);
    CVantorWorld World(nullptr);
    ASSERT_TRUE(World.SetGeometry(WorldTest::TwoCellWorld()));
    World.AllocateInstanceTable(16);
    SLightFile File = Lights({{100, 0, 0, 100}, {0, 0, 50, 100}});
    File.m_aLights[1].m_nId = File.m_aLights[0].m_nId;
    CVantorLightSystem s(File);
    EXPECT_EQ(World.GetInstance(File.m_aLights[0].m_nId), s.GetLevelLight(0));
    ASSERT_NE(s.GetLevelLight(1), nullptr);
}
