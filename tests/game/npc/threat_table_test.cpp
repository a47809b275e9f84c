// The threat table: remembered threat, perception scores and the choice of
// target, alone and in the sandbox's scenario.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/npc/character_services.h"
#include "game/npc/threat_table.h"
#include "npc_sandbox.h"
#include "support/level_object_harness.h"

using namespace NpcSandbox;

namespace
{
class ThreatTable : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The character lists and services are global, so whatever an earlier test left is cleared
        // before this test's world is installed and its owner is built.
        ResetCharacterLists();
        ResetCharacterServices();
        m_pWorld = CSandboxWorld::MakeStandard();
        m_pWorld->Install();
        SetSandboxTuning();
        m_pOwner = Npc("owner", e_KindWalkerZombie, {0, 0, 0}, {0, 0, 1});
    }
    void TearDown() override
    {
        // The player slots are emptied first, so the next test does not start with this one's
        // players; the characters go after that, and the global services and lists are reset last.
        SetPlayers(nullptr, nullptr);
        m_apKeep.clear();
        m_pOwner.reset();
        ResetCharacterServices();
        ResetCharacterLists();
    }
    // Builds a generic character unless another category is given. Tests that need a player must
    // pass e_CategoryPlayer as well as the player kind, and must also enter it with SetPlayers to
    // give it a slot.
    std::unique_ptr<CSandboxCharacter> Npc(const char* n, uint32_t k, SVector3 p, SVector3 f = {1, 0, 0},
                                           uint32_t c = e_CategoryGenericNpc)
    {
        return std::make_unique<CSandboxCharacter>(n, c, k, p, f);
    }
    CThreatTable& Table() { return *m_pOwner->GetThreatTable(); }

    LevelObjectTest::CServiceRecorder m_Services;
    std::unique_ptr<CSandboxWorld> m_pWorld;
    std::unique_ptr<CSandboxCharacter> m_pOwner;
    std::vector<std::unique_ptr<CSandboxCharacter>> m_apKeep;
};
} // namespace

TEST_F(ThreatTable, TheEleventhAttackerReplacesTheOldestNotTheSmallest)
{
    // Fills the table, with entry i stamped at time i. The oldest entry also holds the largest
    // threat, so replacing by age and replacing by size would pick different entries.
    for (int i = 0; i < 10; ++i)
    {
        m_pWorld->m_fTime = static_cast<float>(i);
        m_apKeep.push_back(Npc("a", e_KindWalkerZombie, {5000, 0, 0}));
        // The oldest (i = 0) holds the largest threat.
        Table().AddThreat(m_apKeep.back().get(), i == 0 ? 100.0f : 1.0f);
    }
    // Refreshing an entry makes it young again.
    m_pWorld->m_fTime = 20.0f;
    // The refresh adds to the stored threat, 100 + 1 = 101, and moves entry 0 from time 0 to time
    // 20. That makes entry 1, stamped at time 1, the oldest.
    Table().AddThreat(m_apKeep[0].get(), 1.0f);
    EXPECT_FLOAT_EQ(Table().m_aAttackers[0].m_fThreat, 101.0f);
    m_apKeep.push_back(Npc("eleventh", e_KindWalkerZombie, {5000, 0, 0}));
    Table().AddThreat(m_apKeep.back().get(), 5.0f);
    EXPECT_EQ(Table().m_nAttackerCount, kThreatEntries);
    EXPECT_EQ(Table().m_aAttackers[0].m_pAttacker, m_apKeep[0].get());
    // The newcomer takes over the slot of the entry it pushes out. The other entries do not shift,
    // and it starts from its own 5 without inheriting the old threat.
    EXPECT_EQ(Table().m_aAttackers[1].m_pAttacker, m_apKeep.back().get()); // time 1 was the oldest
    EXPECT_FLOAT_EQ(Table().m_aAttackers[1].m_fThreat, 5.0f);
}

TEST_F(ThreatTable, IgnoredSourcesOfThreat)
{
    auto pGiant = Npc("giant", e_KindGiant, {100, 0, 0});
    auto pPiranha = Npc("piranha", e_KindPiranha, {100, 0, 0});
    auto pA = Npc("A", e_KindPlayer, {0, 0, -5000}, {1, 0, 0}, e_CategoryPlayer);
    auto pStranger = Npc("stranger", e_KindPlayer, {0, 0, -5000}, {1, 0, 0}, e_CategoryPlayer);
    SetPlayers(pA.get(), nullptr);
    // Giants, piranhas and the owner itself are turned away before they take an entry, so the
    // count stays at 0.
    Table().AddThreat(pGiant.get(), 10.0f);
    Table().AddThreat(pPiranha.get(), 10.0f);
    Table().AddThreat(m_pOwner.get(), 10.0f);
    EXPECT_EQ(Table().m_nAttackerCount, 0);
    // Slot numbers outside the player list are dropped without touching the array.
    Table().AddPlayerThreatAt(5, 10.0f);
    Table().AddPlayerThreatAt(-1, 10.0f);
    Table().AddThreat(pStranger.get(), 10.0f); // a player character not in the player list
    for (float f : Table().m_afPlayerThreat)
        EXPECT_EQ(f, 0.0f);
    Table().AddThreat(pA.get(), 10.0f); // a player goes to its own threat
    EXPECT_EQ(Table().m_afPlayerThreat[0], 10.0f);
    EXPECT_EQ(Table().m_nAttackerCount, 0);
    // While NPCs are passive nothing is remembered or seen.
    GetCharacterServices().m_fnNpcsPassive = []() { return true; };
    // The 10 from before is kept, neither raised nor wiped, while NPCs are passive.
    Table().AddThreat(pA.get(), 10.0f);
    EXPECT_EQ(Table().m_afPlayerThreat[0], 10.0f);
    EXPECT_EQ(Table().GetDistanceScore(pA.get()), 0.0f);
}

TEST_F(ThreatTable, PerceptionScoresBySightAndHearing)
{
    // Tuning ranges of the walker: sight 600..900, hearing 100..600.
    struct SCase
    {
        const char* m_szWhat;
        SVector3 m_v;
        float m_fHeard, m_fSeen;
        uint32_t m_nKind;
        float m_fScore;
    };
    // A sense scores 1 - distance / range, and its range grows from the low to the high tuning
    // value as the seen or heard strength goes from 0 to 1. At 300 units, sight gives 1 - 300/600
    // = 0.5 unseen and 1 - 300/900 = 0.67 fully seen. Hearing at strength 0 reaches only 100 and
    // adds nothing; at full strength it adds 0.5. The two senses are summed, and a quest
    // character's score is multiplied by 0.7.
    const SCase aCases[] = {
        {"in front, seen", {0, 0, 300}, 0.0f, 0.0f, e_KindWalkerZombie, 1.0f - 300.0f / 600.0f},
        {"in front, fully seen", {0, 0, 300}, 0.0f, 1.0f, e_KindWalkerZombie, 1.0f - 300.0f / 900.0f},
        {"behind, heard only", {0, 0, -300}, 1.0f, 0.0f, e_KindWalkerZombie, 1.0f - 300.0f / 600.0f},
        {"behind, silent", {0, 0, -300}, 0.0f, 0.0f, e_KindWalkerZombie, 0.0f},
        {"in front, both", {0, 0, 300}, 1.0f, 0.0f, e_KindWalkerZombie, 0.5f + 0.5f},
        {"outside the cone", {300, 0, 100}, 0.0f, 0.0f, e_KindWalkerZombie, 0.0f},
        {"behind the short wall", {0, 0, 700}, 0.0f, 1.0f, e_KindWalkerZombie, 0.0f},
        {"quest character heard", {0, 0, -300}, 1.0f, 0.0f, e_KindQuestCharacter, 0.7f * 0.5f},
    };
    for (const SCase& c : aCases)
    {
        // The wall case moves the owner to z = 1500 and so the candidate to z = 2200. At 700 units
        // and fully seen, the score without the wall would be 1 - 700/900 = 0.22, so a zero can
        // only come from the blocked view.
        SVector3 vOwner = {0, 0, 0};
        if (std::string(c.m_szWhat) == "behind the short wall")
            vOwner = {0, 0, 1500};
        m_pOwner->m_vPosition = vOwner;
        // The table's positions are offsets from the owner, which keeps the distances right when
        // the owner is moved.
        auto p = Npc("candidate", c.m_nKind, {c.m_v.x + vOwner.x, c.m_v.y, c.m_v.z + vOwner.z});
        p->m_fHeard = c.m_fHeard;
        p->m_fSeen = c.m_fSeen;
        EXPECT_NEAR(Table().GetDistanceScore(p.get()), c.m_fScore, 1e-4f) << c.m_szWhat;
    }
}

TEST_F(ThreatTable, ChoosingIsLimitedToOnceAnIntervalAndNoneWithoutScore)
{
    auto pA = Npc("A", e_KindPlayer, {0, 0, 5000}, {1, 0, 0}, e_CategoryPlayer);
    SetPlayers(pA.get(), nullptr);
    m_pWorld->m_fTime = 1.0f;
    // Player A stands 5000 ahead, well past the 900 sight range, and has dealt no threat, so its
    // total is 0 and it is not chosen.
    EXPECT_EQ(Table().ChooseTarget(), nullptr); // nobody perceived, no threat
    // A choice that finds nobody is still stamped, so the 0.2 s interval runs from it as well.
    EXPECT_FLOAT_EQ(Table().m_fLastChoiceTime, 1.0f);
    pA->m_vPosition = {0, 0, 300};
    m_pWorld->m_fTime = 1.1f;
    // A is now in plain view at 300 units, but only 0.1 s has passed, so the call returns null and
    // leaves the stamp alone.
    EXPECT_EQ(Table().ChooseTarget(), nullptr); // within 0.2 s: not evaluated
    EXPECT_FLOAT_EQ(Table().m_fLastChoiceTime, 1.0f);
    m_pWorld->m_fTime = 1.2f;
    float fScore = 0.0f;
    EXPECT_EQ(Table().ChooseTarget(&fScore), pA.get());
    // The distance score of 0.5 is weighted by 300. A has no remembered threat here, so the result
    // is 150.
    EXPECT_NEAR(fScore, 0.5f * 300.0f, 1e-3f);
    // A dead player is skipped; a dead attacker leaves the table.
    auto pB = Npc("B", e_KindWalkerZombie, {0, 0, -5000});
    Table().AddThreat(pB.get(), 1.0f);
    pA->m_bDead = true;
    pB->m_bDead = true;
    m_pWorld->m_fTime = 2.0f;
    // B entered the table alive. The choice itself clears out dead attackers, which is why the
    // count falls to 0 without any other call.
    EXPECT_EQ(Table().ChooseTarget(), nullptr);
    EXPECT_EQ(Table().m_nAttackerCount, 0);
}

TEST_F(ThreatTable, AGiantScoresOnlyPlayersAPathLeadsToAndLeavesItsOwnPathAlone)
{
    auto pGiant = Npc("giant", e_KindGiant, {-1000, 0, 400}, {1, 0, 0});
    auto pA = Npc("A", e_KindPlayer, {0, 0, 400}, {1, 0, 0}, e_CategoryPlayer);    // closed area
    auto pB = Npc("B", e_KindPlayer, {0, 0, -400}, {1, 0, 0}, e_CategoryPlayer);
    SetPlayers(pA.get(), pB.get());
    CThreatTable& t = *pGiant->GetThreatTable();
    // A stands straight ahead of the giant and nearer than B, so perception alone would favour it.
    // The zero comes from the missing path.
    EXPECT_EQ(t.GetDistanceScore(pA.get()), 0.0f);
    EXPECT_GT(t.GetDistanceScore(pB.get()), 0.0f);
    // The path rule also guards remembered threat: the 50 from A is dropped, while the 50 from B
    // is stored in the second slot.
    t.AddThreat(pA.get(), 50.0f);
    EXPECT_EQ(t.m_afPlayerThreat[0], 0.0f);
    t.AddThreat(pB.get(), 50.0f);
    EXPECT_EQ(t.m_afPlayerThreat[1], 50.0f);
    // A walker is not bound by paths.
    EXPECT_GT(Table().GetDistanceScore(pA.get()), 0.0f);
}

TEST(NpcSandboxThreat, ChosenTargetsEveryFifthOfASecond)
{
    LevelObjectTest::CServiceRecorder oServices;
    // The scenario runs once and the checks below read its trace, so a change to the scenario's
    // script can move several of them together.
    const SThreatTrace t = RunThreatScenario(stdout);
    // The walker faces A and picks it; B behind it counts once it has hit.
    EXPECT_EQ(t.FirstChoiceOf("walker"), "playerA");
    // A is still the choice just before 1 s and B has taken over by 1.2 s, which brackets the
    // moment the hit on the walker starts to count.
    EXPECT_EQ(t.ChoiceAt("walker", 0.99f), "playerA");
    EXPECT_EQ(t.ChoiceAt("walker", 1.2f), "playerB");
    // A quest character heard at full strength scores 0.7 times the hearing score.
    EXPECT_NEAR(t.m_fQuestScore, 0.7f * t.m_fQuestHearing, 1e-4f);
    EXPECT_EQ(t.FirstChoiceOf("listener"), "quest");
    // The giant sees both; no path leads to A, so it goes for B.
    EXPECT_EQ(t.m_fGiantScoreOfA, 0.0f);
    EXPECT_GT(t.m_fGiantScoreOfB, 0.0f);
    EXPECT_EQ(t.FirstChoiceOf("giant"), "playerB");
    // Choices come every 0.2 s (the first frame at or after it).
    std::vector<float> afTimes;
    // Picks the walker's lines out of the trace. The number is read from the third character on,
    // so the time has to stay at the front of a line.
    for (const std::string& s : t.m_asLines)
        if (s.find(" walker -> ") != std::string::npos)
            afTimes.push_back(std::stof(s.substr(2)));
    ASSERT_GE(afTimes.size(), 9u);
    for (size_t i = 1; i < afTimes.size(); ++i)
    {
        // Neighbouring choices may lie between 0.189 s and about 0.228 s apart: the interval
        // itself, up to one frame of 1/60 s on top, and a margin of 0.011 s for the times in the
        // text.
        EXPECT_GE(afTimes[i] - afTimes[i - 1], 0.2f - 0.011f);
        EXPECT_LE(afTimes[i] - afTimes[i - 1], 0.2f + 1.0f / 60.0f + 0.011f);
    }
    EXPECT_TRUE(oServices.m_asReports.empty());
}
