// The tower-defence obstacle probe: its timer, the order of its rays and
// which hits it keeps, against a scripted segment query.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/npc/obstacle_probe.h"
#include "game/objects/instance_game.h"
#include "npc_sandbox.h"

using namespace NpcSandbox;

namespace
{
// The probe sorts its hits by kind, so a scripted hit needs nothing but a class code. The kind
// passed in is the whole difference between a barricade, a quest character and an instance that
// neither pointer keeps.
class CKindInstance : public CInstance_Game
{
  public:
    explicit CKindInstance(uint32_t p_nKind) { m_nClassCode = MakeGameClassCode(2, p_nKind); }
};

class ObstacleProbe : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SObstacleProbeServices& s = GetObstacleProbeServices();
        s.m_fnIsTowerDefenseLevel = [this] { return m_bTowerDefense; };
        s.m_fnTimeStep = [this] { return m_fStep; };
        // A random draw of 0 pins the probe's delays to the low end of their ranges: 0.5 s after
        // Init and 0.3 s after a cast. The steps in the tests are chosen against these two
        // numbers.
        s.m_fnRandomUnit = [] { return 0.0f; };
        // The query does no geometry. It records the segment and answers with whatever Step was
        // given, so aim and reaction are checked apart from each other.
        s.m_fnSegmentInstance = [this](const SVector3& a, const SVector3& b) -> CInstance_Game*
        {
            m_aSegments.push_back({a, b});
            return m_pNextHit;
        };
        m_Owner.m_Tuning.m_fRadius = 30.0f;
    }
    // The service lambdas capture this fixture, so they must be gone before it is destroyed.
    void TearDown() override { ResetObstacleProbeServices(); }
    // Advances the probe by one frame of the given length.
    void Step(float p_fSeconds, CInstance_Game* p_pHit)
    {
        m_fStep = p_fSeconds;
        m_pNextHit = p_pHit;
        m_Probe.Update();
    }
    struct SSegment
    {
        SVector3 a, b;
    };
    bool m_bTowerDefense = true;
    float m_fStep = 0.0f;
    CInstance_Game* m_pNextHit = nullptr;
    std::vector<SSegment> m_aSegments;
    CSandboxCharacter m_Owner{"owner", 1, 1, {100, 0, 200}, {1, 0, 0}};
    SObstacleProbe m_Probe;
};
} // namespace

TEST_F(ObstacleProbe, OutsideTowerDefenceLevelsNothingChanges)
{
    m_bTowerDefense = false;
    m_Probe.Init(&m_Owner);
    const float fTimer = m_Probe.m_fTimer;
    CKindInstance oBarricade(kTowerDefenseObstacleKind);
    // Ten steps of 1 s are far longer than the 0.5 s start delay, so a running timer would have
    // cast several times and turned the ray.
    for (int i = 0; i < 10; ++i)
        Step(1.0f, &oBarricade);
    EXPECT_EQ(m_Probe.m_fTimer, fTimer);
    EXPECT_EQ(m_Probe.m_nRay, 1);
    EXPECT_EQ(m_Probe.m_pObstacleHit, nullptr);
    EXPECT_TRUE(m_aSegments.empty());
}

TEST_F(ObstacleProbe, RaysTurnTwoZeroOneAndKeepTheirHitsByKind)
{
    CKindInstance oBarricade(kTowerDefenseObstacleKind), oQuest(kQuestNpcKind), oOther(10);
    m_Probe.Init(&m_Owner);
    EXPECT_FLOAT_EQ(m_Probe.m_fTimer, 0.5f); // 0.5 to 1.0 s after Init
    // This leaves 0.1 s of the 0.5 s delay, so the first step of the table below is the one that
    // casts.
    Step(0.4f, &oBarricade);
    EXPECT_TRUE(m_aSegments.empty());

    struct SCast
    {
        const char* m_szWhat;
        CInstance_Game* m_pHit;
        int32_t m_nRay;
        CInstance_Game* m_pObstacle;
        CInstance_Game* m_pQuest;
    };
    // The rows form one sequence on one probe: the ray goes 1, 2, 0, 1, and the expected pointers
    // depend on the rows before. The side rays 0 and 2 touch only the obstacle pointer; the centre
    // ray 1 also sets or clears the quest character.
    const SCast aCasts[] = {
        {"first cast, right ray, barricade", &oBarricade, 2, &oBarricade, nullptr},
        {"left ray, quest character: ignored, barricade cleared", &oQuest, 0, nullptr, nullptr},
        {"centre ray, quest character", &oQuest, 1, nullptr, &oQuest},
        {"right ray, nothing: quest kept", nullptr, 2, nullptr, &oQuest},
        {"left ray, barricade: quest kept", &oBarricade, 0, &oBarricade, &oQuest},
        {"centre ray, barricade: quest cleared", &oBarricade, 1, &oBarricade, nullptr},
        {"right ray, another kind", &oOther, 2, nullptr, nullptr},
    };
    for (const SCast& c : aCasts)
    {
        SCOPED_TRACE(c.m_szWhat);
        const size_t nBefore = m_aSegments.size();
        // With a 0.3 s delay between casts, a 0.3 s step gives exactly one cast per row.
        Step(0.3f, c.m_pHit);
        ASSERT_EQ(m_aSegments.size(), nBefore + 1);
        EXPECT_EQ(m_Probe.m_nRay, c.m_nRay);
        EXPECT_EQ(m_Probe.m_pObstacleHit, c.m_pObstacle);
        EXPECT_EQ(m_Probe.m_pQuestNpcHit, c.m_pQuest);
        // From 40 units above the owner, radius + 20 long, 15 degrees
        // either side of the move heading (+x here).
        const SSegment& s = m_aSegments.back();
        EXPECT_FLOAT_EQ(s.a.y, 40.0f);
        EXPECT_FLOAT_EQ(s.a.x, 100.0f);
        const float fDx = s.b.x - s.a.x, fDz = s.b.z - s.a.z;
        EXPECT_NEAR(std::sqrt(fDx * fDx + fDz * fDz), 50.0f, 0.5f);
        // Ray 2 is expected at +0.2618 rad, ray 0 at -0.2618 and ray 1 straight along the heading.
        EXPECT_NEAR(std::atan2(fDz, fDx), float(c.m_nRay - 1) * 0.2617994f, 0.01f); // the engine's fast trigonometry
    }
}

TEST_F(ObstacleProbe, ALongFrameCastsOnceAndAProbeWithoutOwnerOnlyTurns)
{
    m_Probe.Init(&m_Owner);
    Step(5.0f, nullptr);
    EXPECT_EQ(m_aSegments.size(), 1u);
    EXPECT_FLOAT_EQ(m_Probe.m_fTimer, 0.3f); // a fresh interval, the remainder dropped
    // A frame of no length leaves the fresh 0.3 s untouched, so the long frame before it left no
    // cast owing.
    Step(0.0f, nullptr);
    EXPECT_EQ(m_aSegments.size(), 1u);

    CKindInstance oBarricade(kTowerDefenseObstacleKind);
    SObstacleProbe oLone;
    oLone.Init(nullptr);
    m_fStep = 1.0f;
    m_pNextHit = &oBarricade;
    // Both 1 s updates run the timer out, so the ray goes 1, 2, 0. Without an owner there is no
    // start point, hence no new segment, and the scripted barricade is not picked up.
    oLone.Update();
    oLone.Update();
    EXPECT_EQ(oLone.m_nRay, 0);
    EXPECT_EQ(oLone.m_pObstacleHit, nullptr);
    EXPECT_EQ(m_aSegments.size(), 1u);
}
