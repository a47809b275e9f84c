// The player character in the built sample level, through the sandbox's
// scenarios: the traces show what a player sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player_sandbox.h"

namespace
{
using PlayerSandbox::RunScenario;
using PlayerSandbox::STraceFrame;

std::vector<STraceFrame> Trace(const char* p_szName)
{
    std::vector<STraceFrame> a = RunScenario(p_szName, nullptr);
    if (a.empty())
        ADD_FAILURE() << "the sample level is not built";
    return a;
}

TEST(PlayerSandboxTest, WakesWhenTheTitleCardEnds)
{
    const auto a = Trace("wake");
    ASSERT_EQ(a.size(), 210u);
    // Held in the spawn pose, not moving, while the card shows (1 s) ...
    for (int i = 0; i < 60; ++i)
    {
        EXPECT_EQ(a[i].m_nState, e_PersoSpawn) << i;
        EXPECT_FLOAT_EQ(a[i].m_fSpeed, 0.0f) << i;
    }
    // ... then up once the wake-up has played, and walking.
    const auto it = std::find_if(a.begin(), a.end(), [](const STraceFrame& f) { return f.m_nState == e_PersoNormal; });
    ASSERT_NE(it, a.end());
    EXPECT_NEAR(it->m_fTime, 1.0f + 1.5f, 0.05f);
    EXPECT_GT(a.back().m_fSpeed, 300.0f);
}

TEST(PlayerSandboxTest, WalkRampsUpToTheWantedSpeedAndDown)
{
    const auto a = Trace("walk");
    ASSERT_EQ(a.size(), 90u);
    EXPECT_LT(a[0].m_fSpeed, 60.0f);
    EXPECT_GT(a[3].m_fSpeed, a[1].m_fSpeed);
    EXPECT_NEAR(a[20].m_fSpeed, 350.0f, 3.0f) << "at the wanted speed after the 0.15 s ramp";
    EXPECT_NEAR(a[59].m_fSpeed, 350.0f, 3.0f);
    EXPECT_LT(a[62].m_fSpeed, 350.0f);
    EXPECT_NEAR(a[70].m_fSpeed, 0.0f, 0.5f) << "stopped within the 0.1 s ramp-down";
    // Straight along the camera's forward axis.
    EXPECT_NEAR(a.back().m_vPosition.x, 0.0f, 1.0f);
    EXPECT_NEAR(a.back().m_vPosition.z - (-1400.0f), 350.0f, 15.0f);
    for (const STraceFrame& f : a)
        EXPECT_NEAR(f.m_vPosition.y, 0.0f, 0.5f);
}

TEST(PlayerSandboxTest, ClimbsTheFortyUnitStep)
{
    const auto a = Trace("step");
    ASSERT_FALSE(a.empty());
    EXPECT_GT(a.back().m_vPosition.x, 560.0f);
    EXPECT_NEAR(a.back().m_vPosition.y, 40.0f, 1.0f);
    EXPECT_TRUE(a.back().m_bOnGround);
}

TEST(PlayerSandboxTest, SlidesAlongTheSteepFace)
{
    const auto a = Trace("slide");
    ASSERT_FALSE(a.empty());
    const STraceFrame& f = a.back();
    // The face rises along +x from x 1000: the move into it becomes a move along z.
    EXPECT_LT(f.m_vPosition.x, 1040.0f);
    EXPECT_GT(f.m_vPosition.z, -1000.0f + 150.0f);
    EXPECT_LT(f.m_vPosition.y, 70.0f) << "not walked up the face";
}

TEST(PlayerSandboxTest, WalksOffTheLedgeIntoTheFallArc)
{
    const auto a = Trace("fall");
    ASSERT_FALSE(a.empty());
    const auto itOff = std::find_if(a.begin(), a.end(), [](const STraceFrame& f) { return !f.m_bOnGround; });
    ASSERT_NE(itOff, a.end());
    const float fTop = (itOff - 1)->m_vPosition.y;
    EXPECT_NEAR(fTop, 400.0f, 1.0f);
    // About 230 units in 0.45 s from leaving the ledge.
    const float t0 = (itOff - 1)->m_fTime;
    const auto itArc = std::find_if(itOff, a.end(), [t0](const STraceFrame& f) { return f.m_fTime >= t0 + 0.45f; });
    ASSERT_NE(itArc, a.end());
    EXPECT_NEAR(fTop - itArc->m_vPosition.y, 230.0f, 20.0f);
    // Then faster than the arc's end speed, toward the fall speed, and down on the ground.
    const auto itFast = std::find_if(itArc, a.end(), [](const STraceFrame& f) { return f.m_fVSpeed < -1100.0f; });
    EXPECT_NE(itFast, a.end());
    EXPECT_TRUE(a.back().m_bOnGround);
    EXPECT_NEAR(a.back().m_vPosition.y, 0.0f, 1.0f);
}

TEST(PlayerSandboxTest, IsPushedOutOfAnotherCharacter)
{
    const auto a = Trace("push");
    ASSERT_FALSE(a.empty());
    for (const STraceFrame& f : a)
    {
        const float dx = f.m_vPosition.x - 0.0f, dz = f.m_vPosition.z - (-1100.0f);
        EXPECT_GT(std::sqrt(dx * dx + dz * dz), 80.0f) << "t " << f.m_fTime;
    }
}

TEST(PlayerSandboxTest, IsPutBackOnTheNearestNodeWithItsProtectionTime)
{
    const auto a = Trace("forbidden");
    ASSERT_FALSE(a.empty());
    const auto it = std::find_if(a.begin(), a.end(), [](const STraceFrame& f) { return f.m_fProtection > 0.0f; });
    ASSERT_NE(it, a.end());
    EXPECT_NEAR(it->m_vPosition.x, 0.0f, 0.5f);
    EXPECT_NEAR(it->m_vPosition.z, -1500.0f, 0.5f) << "the node nearest the last grounded point";
    EXPECT_GE(it->m_fProtection, 4.5f - 1.0f / 60.0f);
    // Held there while protected.
    EXPECT_NEAR(a.back().m_vPosition.z, -1500.0f, 0.5f);
    for (const STraceFrame& f : a)
        EXPECT_FALSE(f.m_vPosition.z > -1150.0f && f.m_vPosition.z < -1000.0f) << "never inside the box";
}

TEST(PlayerSandboxTest, AttachesToAndDetachesFromTheLadder)
{
    const auto a = Trace("ladder");
    ASSERT_EQ(a.size(), 100u);
    EXPECT_EQ(a[5].m_nState, e_PersoNormal);
    EXPECT_EQ(a[11].m_nState, e_PersoControlled);
    EXPECT_EQ(a[69].m_nState, e_PersoControlled);
    EXPECT_FLOAT_EQ(a[40].m_fSpeed, 0.0f) << "the ladder moves it, not the stick";
    EXPECT_EQ(a[71].m_nState, e_PersoNormal);
    EXPECT_GT(a.back().m_fSpeed, 100.0f);
}
} // namespace

namespace
{
// The knife scenario's hit lines: the light tap and the heavy hold reach only
// the zombie in front, and the tap on an empty stomach does half the damage.
TEST(PlayerSandboxTest, TheKnifeHitsOnlyTheZombieInFrontLightHeavyAndHungry)
{
    FILE* pOut = std::tmpfile();
    ASSERT_NE(pOut, nullptr);
    const auto a = RunScenario("swing", pOut);
    ASSERT_EQ(a.size(), 320u);
    std::rewind(pOut);
    std::vector<std::string> aHits;
    char szLine[256];
    while (std::fgets(szLine, sizeof(szLine), pOut) != nullptr)
        if (std::strncmp(szLine, "hit ", 4) == 0)
            aHits.emplace_back(szLine);
    std::fclose(pOut);
    ASSERT_EQ(aHits.size(), 3u);
    float afDamage[3] = {};
    for (size_t i = 0; i < 3; ++i)
    {
        unsigned nTarget = 0;
        int nType = 0, nHeavy = 0;
        ASSERT_EQ(std::sscanf(aHits[i].c_str(), "hit %x  type %d  heavy %d  damage %f", &nTarget, &nType, &nHeavy,
                              &afDamage[i]),
                  4)
            << aHits[i];
        EXPECT_EQ(nTarget, 0x01000101u) << aHits[i];
        EXPECT_EQ(nType, 3) << "a knife cuts";
        EXPECT_EQ(nHeavy, i == 1 ? 1 : 0) << aHits[i];
    }
    EXPECT_GT(afDamage[0], 0.0f);
    EXPECT_NEAR(afDamage[2], afDamage[0] * 0.5f, 0.06f);
}
} // namespace
