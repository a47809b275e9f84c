// The walker zombie in the sandbox's world: its crowd rules (approach
// spread, moan and groan gaps, the runner deck), its swings, and its loot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/npc/attack_slots.h"
#include "game/npc/character_services.h"
#include "game/npc/npc_pool.h"
#include "game/npc/npc_population_setup.h"
#include "game/npc/zombie_electric.h"
#include "game/npc/zombie_payloads.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_services.h"
#include "game/objects/lightning_accumulator.h"
#include "game/objects/npc_population.h"
#include "game/objects/tainted_meal.h"
#include "game/objects/virtual_npc_spawner.h"
#include "network/net_msg_damage.h"
#include "npc_generic.h"
#include "platform/data_paths.h"
#include "script/general_vars.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"

using namespace NpcSandbox;

namespace
{
// A walker of the sandbox: an id in the world's table range, in the world's
// active list.
class CTestWalker : public CZombieSimple
{
  public:
    // The position and the id are in place before Init and Restart run. The id joins 0x03000000
    // with the low 16 bits of the registry index, so index 5 gives 0x03000005.
    CTestWalker(const SVector3& p_rPosition, int32_t p_nVariant = 0) : CZombieSimple(true, p_nVariant, 0)
    {
        m_vPosition = p_rPosition;
        m_nId = 0x03000000u | static_cast<uint32_t>(GetRegistryIndex() & 0xFFFF);
        Init();
        Restart();
        m_bInActiveList = true;
    }
};

// One blow handed to the send-hit service. The time is the fixture's own clock, which tests may
// set to a new start to measure from a chosen moment.
struct SHitSent
{
    float m_fTime;
    CInstance_Game* m_pVictim;
    SNetMsgDamage m_Hit;
};

// The walker's outside effects go through services that only record here, so a blow does not hurt
// the player and a drop creates no item. Tests build walkers with Walker, advance them with Frame
// and read the recorded lists.
class ZombieSimple : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetSandboxTuning();
        // Sets the number of rounds in an ammunition drop to 1..3, which the loot test relies on.
        for (const char* psz : {"Zombie drop ammo clous Nb min: 1", "Zombie drop ammo clous Nb max: 3"})
            ParseVarLine(psz, static_cast<int>(std::strlen(psz)), k_nGeneralVarCount, GetGeneralVarTable());
        ResetCharacterLists();
        ResetAttackSlotRings();
        // The decks are class data shared by the walkers. Releasing them here lets a test start
        // with a full deck; a deck partly drawn by an earlier test would break the exact counts
        // that several tests expect.
        CZombieSimple::ReleaseClassData();
        CZombieSimple::SetDropPercents(30, 30);
        m_World.Install();
        m_Camera.m_vEye = {1000, 600, -1000};
        m_Camera.Install();
        // The lambda reads the member at call time, so a test may change the difficulty between
        // walkers. The story, quest and perk services below work the same way.
        GetCharacterServices().m_fnDifficulty = [this] { return m_nDifficulty; };
        GetCharacterServices().m_fnFrameNumber = [this] { return m_World.m_nFrame; };
        SZombieSimpleServices& s = GetZombieSimpleServices();
        s.m_fnSendHit = [this](CZombieSimple&, CInstance_Game& v, const SNetMsgDamage& h)
        { m_aHits.push_back({m_fClock, &v, h}); };
        s.m_fnSound = [this](CZombieSimple&, int32_t n) { m_anSounds.push_back(n); };
        s.m_fnAudible = [](const SVector3&) { return true; };
        s.m_fnDropItem = [this](CZombieSimple&, int32_t i, int32_t n, const SVector3&) { m_aDrops.push_back({i, n}); };
        s.m_fnIsStoryLevel = [this] { return m_bStory; };
        s.m_fnQuestState = [this](int32_t q) { return q == 7 ? m_nQuest7 : 0; };
        s.m_fnAnyPlayerHasFlag = [this](int32_t f) { return f == m_nPerk; };
        // The player stands at z = 1500 looking towards -z. Most walkers are placed at a smaller
        // z, so they approach along +z and their distance is simply the difference in z.
        m_pPlayer = std::make_unique<CSandboxCharacter>("player", 1, 0, SVector3{1000, 0, 1500}, SVector3{0, 0, -1});
        // Full sight and hearing strength puts the walkers' perception ranges at their widest.
        m_pPlayer->m_fSeen = m_pPlayer->m_fHeard = 1.0f;
        SetPlayers(m_pPlayer.get(), nullptr);
    }
    void TearDown() override
    {
        // The walkers go before the class data, since they draw from its decks, and before the
        // player they may have as target.
        m_apWalkers.clear();
        CZombieSimple::ReleaseClassData();
        SetPlayers(nullptr, nullptr);
        ResetAttackSlotRings();
        ResetZombieSimpleServices();
        // Tests install reports and quest states that refer to their own locals, so the whole
        // service struct is replaced when a test ends.
        GetLevelObjectServices() = SLevelObjectServices();
        ResetCharacterServices();
    }
    // Brings a walker in by the pool and script message 102, the way that makes it appear, turns
    // it towards the player and stands it up. The reference stays valid when more walkers are
    // added, because the vector holds pointers; it ends when m_apWalkers is cleared or popped.
    CTestWalker& Walker(const SVector3& p, int32_t p_nVariant = 0)
    {
        m_apWalkers.push_back(std::make_unique<CTestWalker>(SVector3{p.x, p.y, p.z}, p_nVariant));
        CTestWalker& w = *m_apWalkers.back();
        w.ParkInPool();
        SendNpcScript(w, 102, -1);
        const float dx = m_pPlayer->m_vPosition.x - p.x, dz = m_pPlayer->m_vPosition.z - p.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        // A walker placed on the player itself has no direction to it. It keeps its heading, which
        // avoids a division by zero.
        if (d > 1e-3f)
            w.SetMoveDirection({dx / d, 0, dz / d});
        w.GoIdle(0.0f); // standing, whatever the lie-down deck drew
        return w;
    }
    // World time and the clock move first, then the character lists are swapped and the attack
    // slots are placed, and only then do the walkers update. A walker therefore acts on this
    // frame's time and slots, and a hit it sends is stamped with this frame's clock.
    void Frame()
    {
        m_World.Step();
        m_fClock += m_World.m_fTimeStep;
        SwapCharacterFrameLists();
        PlaceAttackSlotsAroundPlayers();
        for (auto& p : m_apWalkers)
            p->Update();
    }
    CWalkWorld m_World;
    SSandboxCamera m_Camera;
    std::unique_ptr<CSandboxCharacter> m_pPlayer;
    std::vector<std::unique_ptr<CTestWalker>> m_apWalkers;
    std::vector<SHitSent> m_aHits;
    std::vector<int32_t> m_anSounds;
    std::vector<std::pair<int32_t, int32_t>> m_aDrops;
    float m_fClock = 0.0f;
    int32_t m_nDifficulty = 0;
    bool m_bStory = false;
    int32_t m_nQuest7 = 0;
    int32_t m_nPerk = -1;
};
} // namespace

TEST(ZombieSimpleRules, MoanAndGroanGapsAndApproachSpreadByCrowdSize)
{
    struct SRow
    {
        int32_t n;
        float fMoan, fGroan;
    };
    // Both gaps fall in a straight line between 4 and 12 walkers and are held at the ends. Eight
    // walkers lie halfway: (4 + 0.3) / 2 = 2.15 for moans and (2 + 0.4) / 2 = 1.2 for groans.
    for (const SRow& r : {SRow{4, 4.0f, 2.0f}, SRow{8, 2.15f, 1.2f}, SRow{12, 0.3f, 0.4f}, SRow{30, 0.3f, 0.4f},
                          SRow{0, 4.0f, 2.0f}})
    {
        EXPECT_NEAR(CZombieSimple::MoanGap(r.n), r.fMoan, 1e-5f) << r.n;
        EXPECT_NEAR(CZombieSimple::GroanGap(r.n), r.fGroan, 1e-5f) << r.n;
    }
    // The spread is (n - 1) / 3 kept within 0..1: a lone walker goes straight, two give a third,
    // and from four walkers on it is at its full width.
    const float afSpread[] = {0.0f, 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f};
    for (int32_t n = 0; n < 7; ++n)
        EXPECT_NEAR(CZombieSimple::ApproachSpread(n), afSpread[n], 1e-6f) << n;
}

TEST_F(ZombieSimple, TheRunnerDeckOfEachDifficultyRunsItsShareOfDecisions)
{
    const int32_t anRuns[5] = {3, 8, 8, 6, 3};
    for (int32_t d = 0; d < 6; ++d)
    {
        // The deck is built for the difficulty in force, so the old one must be released before
        // the new difficulty's walker decides anything.
        CZombieSimple::ReleaseClassData();
        m_nDifficulty = d;
        CTestWalker w({1000, 0, 0});
        // Ten draws go once through the deck of difficulties 0 to 4, which makes the number of
        // runs exact, not likely. Difficulty 5 has a single run in 100 draws, so it needs the
        // longer pass.
        const int32_t nDraws = d < 5 ? 10 : 100;
        int32_t nRuns = 0;
        for (int32_t i = 0; i < nDraws; ++i)
            nRuns += w.DecideToRun() ? 1 : 0;
        EXPECT_EQ(nRuns, d < 5 ? anRuns[d] : 1) << "difficulty " << d;
        // A tall walker never runs; a stunned one always does.
        CTestWalker oTall({1000, 0, 0}, kZombieTallVariant);
        // The tall variant is tested stunned as well, to show that its rule wins over the stun.
        oTall.m_bStunned = true;
        EXPECT_FALSE(oTall.DecideToRun());
        w.m_bStunned = true;
        EXPECT_TRUE(w.DecideToRun());
    }
}

TEST_F(ZombieSimple, EightWalkersSpreadTheirApproachAndALoneOneHeadsStraight)
{
    // With one walker the spread is 0, so the point it heads for is the player's own position.
    CTestWalker& rLone = Walker({1000, 0, 500});
    rLone.SetTarget(m_pPlayer.get());
    rLone.StartShambling();
    SVector3 vPoint = {0, 0, 0};
    rLone.GetLookAtPoint(&vPoint);
    EXPECT_NEAR(vPoint.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(vPoint.z, 1500.0f, 1e-3f);

    // Seven more walkers stand in a row from x = 550 to x = 1450, so with the lone one there are
    // eight.
    for (int32_t i = 1; i < 8; ++i)
        Walker({1000.0f + float(i - 4) * 150.0f, 0, 300.0f});
    // The targets are all set before the first walker starts, so by the time an offset is drawn
    // the whole crowd is already after the player.
    for (auto& p : m_apWalkers)
        p->SetTarget(m_pPlayer.get());
    float fMin = 1e9f, fMax = -1e9f;
    for (auto& p : m_apWalkers)
    {
        ASSERT_TRUE(p->StartShambling());
        SVector3 v = {0, 0, 0};
        p->GetLookAtPoint(&v);
        // The sideways offset from the target, across the line to it.
        const float dx = m_pPlayer->m_vPosition.x - p->m_vPosition.x, dz = m_pPlayer->m_vPosition.z - p->m_vPosition.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        // The cross product of the offset with the line to the target, divided by the line's
        // length, leaves the signed sideways part. For a walker straight behind the target along z
        // (dx = 0, dz = 1200), a point 100 to the side gives 100 * 1200 / 1200 = 100.
        const float fSide = ((v.x - m_pPlayer->m_vPosition.x) * dz - (v.z - m_pPlayer->m_vPosition.z) * dx) / d;
        EXPECT_NEAR(std::fabs(fSide), std::fabs(p->m_fApproachOffset), 0.5f);
        EXPECT_LE(std::fabs(fSide), 300.0f);
        fMin = std::min(fMin, fSide);
        fMax = std::max(fMax, fSide);
    }
    // Eight uniform draws in -300..300 land on both sides.
    EXPECT_LT(fMin, 0.0f);
    EXPECT_GT(fMax, 0.0f);
}

TEST_F(ZombieSimple, SwingsAtTheLoopsMomentsNeedTheirArm)
{
    struct SCase
    {
        const char* m_szWhat;
        int32_t m_nDetached; // -1 none, 0 left arm, 1 right arm
        std::vector<float> m_afSwings;
    };
    // The table shows which arm a swing needs: the one at 0.45 s is lost with the left arm and the
    // one at 1.45 s with the right, while the one at 0.95 s is made with either arm left.
    const SCase aCases[] = {{"both arms", -1, {0.45f, 0.95f, 1.45f}},
                            {"no left arm", 0, {0.95f, 1.45f}},
                            {"no right arm", 1, {0.45f, 0.95f}}};
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szWhat);
        m_aHits.clear();
        m_apWalkers.clear();
        // At z = 1440 the walker is 60 units from the player, close enough for its swings to land.
        CTestWalker& w = Walker({1000, 0, 1440});
        if (c.m_nDetached >= 0)
            w.DetachPart(c.m_nDetached);
        w.SetTarget(m_pPlayer.get());
        w.StartAttack();
        Frame(); // the state change lands
        ASSERT_EQ(w.GetState(), e_WalkerAttack);
        // The fixture's clock takes over the attack's own clock, so the recorded hit times can be
        // compared directly with the swing moments in the table.
        m_fClock = w.m_fAttackClock;
        // Stops just after the last swing at 1.45 s, so the hits stay those of one loop.
        while (m_fClock < 1.5f)
            Frame();
        ASSERT_EQ(m_aHits.size(), c.m_afSwings.size());
        for (size_t i = 0; i < m_aHits.size(); ++i)
        {
            EXPECT_NEAR(m_aHits[i].m_fTime, c.m_afSwings[i], 1.0f / 60.0f + 1e-4f);
            EXPECT_EQ(m_aHits[i].m_pVictim, m_pPlayer.get());
            EXPECT_EQ(m_aHits[i].m_Hit.m_nDamageType, kWalkerDamageType);
            EXPECT_FLOAT_EQ(m_aHits[i].m_Hit.m_fDamage, w.m_Tuning.m_afAttackDamage[0]);
            // The blow's vector points from the walker to the player, here along +z, with length
            // 1.
            EXPECT_NEAR(m_aHits[i].m_Hit.m_vVector1.z, 1.0f, 1e-3f);
        }
    }
}

TEST_F(ZombieSimple, ThreeMissedSwingsFadeTheAttackAndSendItAfterTheTarget)
{
    CTestWalker& w = Walker({1000, 0, 1300});
    w.SetTarget(m_pPlayer.get());
    w.StartAttack();
    Frame();
    ASSERT_EQ(w.GetState(), e_WalkerAttack);
    // Nothing in sight: each swing misses.
    GetCharacterServices().m_fnSegmentBlocked = [](const SVector3&, const SVector3&) { return true; };
    // The loop is capped at 240 frames, so an attack that did not give up would fail the state
    // check below and not hang the test.
    for (int32_t i = 0; i < 240 && w.GetState() == e_WalkerAttack; ++i)
        Frame();
    EXPECT_TRUE(m_aHits.empty());
    EXPECT_GE(w.m_nMissedSwings, 3);
    // Either way of going after the target is accepted, since the test is about leaving the attack
    // and not about which pursuit follows.
    EXPECT_TRUE(w.GetState() == e_WalkerShamble || w.GetState() == e_NpcStateChase) << w.GetState();
}

TEST_F(ZombieSimple, AWalkerComesForThePlayerAndHitsIt)
{
    CTestWalker& w = Walker({1000, 0, 800});
    w.m_bNeverRun = true; // it shambles all the way
    // Runs at most 1200 frames and stops at the first hit, so the position checked below is where
    // the walker stood when it struck.
    for (int32_t i = 0; i < 60 * 20 && m_aHits.empty(); ++i)
        Frame();
    ASSERT_FALSE(m_aHits.empty()) << "state " << w.GetState();
    EXPECT_EQ(m_aHits.front().m_pVictim, m_pPlayer.get());
    const float dx = w.m_vPosition.x - 1000.0f, dz = w.m_vPosition.z - 1500.0f;
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), w.GetRadius() + 100.0f);
}

TEST_F(ZombieSimple, TheMoanGapHoldsWithEightWalkersNearTheCamera)
{
    // Nobody to go after: the walkers stand and moan.
    GetCharacterServices().m_fnNpcsPassive = [] { return true; };
    for (int32_t i = 0; i < 8; ++i)
        Walker({700.0f + float(i) * 80.0f, 0, 1000.0f});
    std::vector<float> afMoans;
    size_t nSeen = 0;
    for (int32_t i = 0; i < 60 * 30; ++i)
    {
        Frame();
        // nSeen carries over between frames, so a sound is looked at once and stamped with the
        // frame that played it. Only ids 12 to 18 are taken as moans; other sounds do not count
        // against the gap.
        for (; nSeen < m_anSounds.size(); ++nSeen)
            if (m_anSounds[nSeen] >= 12 && m_anSounds[nSeen] <= 18)
                afMoans.push_back(m_fClock);
    }
    // The expected gap of 2.15 s holds for a crowd of eight, so the number counted near the camera
    // is confirmed before the gaps are measured.
    EXPECT_EQ(CZombieSimple::GetNearCameraLast(), 8);
    ASSERT_GE(afMoans.size(), 3u) << m_anSounds.size() << " sounds, state " << m_apWalkers[0]->GetState();
    for (size_t i = 1; i < afMoans.size(); ++i)
        EXPECT_GE(afMoans[i] - afMoans[i - 1], 2.15f - 1e-3f);
}

// ---- Loot ----

namespace
{
// A small catalogue in a scratch data root.
class CScratchCatalogue
{
  public:
    // Writes a define header and an item file, then switches the data root to them and loads them.
    // The object must be built before any lookup by item name and must outlive the use of the
    // descriptors it loaded.
    CScratchCatalogue()
    {
        // The process id in the directory name keeps test programs running side by side out of
        // each other's files.
        m_sDir = (std::filesystem::temp_directory_path() / ("walker-loot-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(m_sDir + "/Layer1");
        std::ofstream(m_sDir + "/Layer1/Common.H") << "#define ICON_A 0x10075\n#define TXT_A 0x20100\n";
        std::ofstream oItems(m_sDir + "/ItemVars2.dat");
        // Writes the few lines an item needs. The key names belong to the data format and must be
        // spelled as they are, and the icon and text are given by the names defined in the header
        // above.
        auto Item = [&](const char* n, const char* t)
        {
            oItems << "[" << n << "]\nNom Objet: " << n << "\nType: " << t
                   << "\nIcone Inventaire: ICON_A\nDescription Texte Inventaire: TXT_A\n\n";
        };
        Item("FABRIC", "RESSOURCE");
        Item("AMMO_HANDMADE_GUNS", "AMMO_HANDMADE_GUN");
        for (const char* n : {"MOLOTOV", "FRESH_MEAT", "MEDIKIT", "SPECIAL_PLANT_RED", "SPECIAL_PLANT_BLUE",
                              "SPECIAL_PLANT_GREEN", "SPECIAL_MIX_2_RED", "SPECIAL_MIX_2_BLUE", "SPECIAL_MIX_2_GREEN",
                              "WEAPON_PART_SHORT_TUBE", "WEAPON_PART_FLARED_TUBE", "WEAPON_PART_HARDWARE",
                              "WEAPON_PART_TANK", "WEAPON_PART_PULLEY", "WEAPON_PART_GRIP", "WEAPON_PART_BOTTLE",
                              "WEAPON_PART_COMPRESSOR"})
            Item(n, "RESSOURCE");
        Item("ARMOR_PART_JACKET", "RESSOURCE");
        Item("ARMOR_PART_SOLDIER_HELMET", "RESSOURCE");
        for (const char* n : {"CHAIN_SAW", "BLADE"})
            oItems << "[" << n << "]\nNom Objet: " << n << "\nType: " << (n[0] == 'C' ? "CHAINSAW" : "BATTE")
                   << "\nIcone Inventaire: ICON_A\nDescription Texte Inventaire: TXT_A\nMesh: Blade.cmh\n\n";
        // Hit-reaction percentages for the first appearance set.
        auto Hits = [&](const char* n, int p1, int p2)
        {
            // The third percentage is the rest to 100, so HITS_NONE with 0 and 0 puts everything
            // on the third kind. Each of the three items thus makes one kind of reaction certain.
            oItems << "[" << n << "]\nNom Objet: " << n
                   << "\nType: RESSOURCE\nIcone Inventaire: ICON_A\nDescription Texte Inventaire: TXT_A\n"
                   << "Arme Zombie1 pourcentage(1-100)Hit sans finish: " << p1 << "\n"
                   << "Arme Zombie1 pourcentage(1-100)Hit finish normal: " << p2 << "\n"
                   << "Arme Zombie1 pourcentage(1-100)Hit finish au sol: " << (100 - p1 - p2) << "\n\n";
        };
        Hits("HITS_HEAVY", 100, 0);
        Hits("HITS_LIGHT", 0, 100);
        Hits("HITS_NONE", 0, 0);
        // Closing the stream writes out what is still buffered; the catalogue reads the file a few
        // lines further down.
        oItems.close();
        // The old root is kept before it is replaced, so the destructor can give it back to the
        // tests that follow.
        m_sOldRoot = GetDataRoot();
        SetDataRoot(m_sDir.c_str());
        // The define table comes before the catalogue, whose items refer to ICON_A and TXT_A by
        // name.
        LoadProgramDefineTable();
        m_pCatalogue = new CObjectDescriptorManager();
    }
    ~CScratchCatalogue()
    {
        // The data is released before the root is switched back and the files are deleted. The
        // sandbox's tuning is set again after the release.
        ReleaseTextDataFiles(); // the catalogue and the define table
        SetSandboxTuning();
        SetDataRoot(m_sOldRoot.c_str());
        std::error_code e;
        // The form with an error code does not throw for a file-system error, which matters in a
        // destructor.
        std::filesystem::remove_all(m_sDir, e);
    }
    std::string m_sDir, m_sOldRoot;
    // The pointer is not deleted by this class; the catalogue goes with ReleaseTextDataFiles in
    // the destructor.
    CObjectDescriptorManager* m_pCatalogue = nullptr;
};
} // namespace

TEST_F(ZombieSimple, LootDecksGiveExactRatesAndStoryRulesHoldBack)
{
    CScratchCatalogue oCatalogue;
    const int32_t nAmmo = oCatalogue.m_pCatalogue->FindByName("AMMO_HANDMADE_GUNS");
    const int32_t nFabric = oCatalogue.m_pCatalogue->FindByName("FABRIC");
    ASSERT_GE(nAmmo, 0);
    CTestWalker& w = Walker({1000, 0, 0});
    // Lets the same walker drop its loot n times and sorts the drops by item: ammunition, fabric,
    // anything else. It counts drops, not the number of pieces in them. The list is cleared first,
    // so m_aDrops afterwards holds this batch alone.
    auto Kills = [&](int32_t n)
    {
        m_aDrops.clear();
        for (int32_t i = 0; i < n; ++i)
            w.DropWalkerLoot();
        int32_t nA = 0, nF = 0, nOther = 0;
        for (auto& d : m_aDrops)
            (d.first == nAmmo ? nA : d.first == nFabric ? nF : nOther)++;
        return std::array<int32_t, 3>{nA, nF, nOther};
    };
    // Exactly 30 of 100 drop ammunition, the tuned 1..3 rounds each; the
    // fabric deck feeds only the other 70 walkers.
    auto a = Kills(100);
    // A pass of 100 draws through the deck contains exactly 30 successes, so the count is checked
    // for equality and not within a margin.
    EXPECT_EQ(a[0], 30);
    for (auto& d : m_aDrops)
        if (d.first == nAmmo)
        {
            EXPECT_GE(d.second, 1);
            EXPECT_LE(d.second, 3);
        }
    EXPECT_EQ(a[2], 0);

    // Story level before quest 7: no ammunition, and the walkers whose draw
    // succeeded drop no fabric either. After it, the count lowered by 20
    // comes out below 1: no drop at all rather than an empty stack.
    m_bStory = true;
    a = Kills(100);
    EXPECT_EQ(a[0], 0);
    EXPECT_LE(a[1], 70);
    // Quest 7 in state 2 counts as done. Ammunition is allowed again, but 1 to 3 rounds less 20 is
    // below 1, so still nothing is dropped.
    m_nQuest7 = 2;
    a = Kills(100);
    EXPECT_EQ(a[0], 0);
    for (auto& d : m_aDrops)
        EXPECT_GE(d.second, 1);

    // Perk 28: one kill in 20 drops a bonus item and nothing else.
    m_bStory = false;
    // Perk 28 adds a deck with one bonus in 20. Twenty kills are one full pass, so exactly one
    // item falls outside ammunition and fabric.
    m_nPerk = 28;
    a = Kills(20);
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(a[0] + a[1] + a[2], static_cast<int32_t>(m_aDrops.size()));

    // The decks exist: a late custom percentage is refused and reported.
    std::vector<std::string> asReports;
    // The report goes to a local vector; TearDown replaces the service struct, so the reference
    // does not outlive the test for later callers.
    GetLevelObjectServices().m_fnReport = [&](const std::string& s) { asReports.push_back(s); };
    // The kills above have already built the drop deck, so the new percentage comes too late. The
    // refusal is reported with a fixed French text that the check compares word for word.
    CZombieSimple::SetCustomDropAmmo(90);
    ASSERT_EQ(asReports.size(), 1u);
    EXPECT_EQ(asReports[0], "SetCustomDropAmmo trop tard, init du random deja effectué");
}

TEST_F(ZombieSimple, AScriptPercentageSentAfterTheWalkersAreBuiltStillCounts)
{
    Walker({1000, 0, 0});
    // The walkers have no drop deck before their first drop.
    CZombieSimple::SetCustomDropAmmo(50);
    CZombieSimple::SetCustomDropFabric(10);
    int32_t nAmmo = 0, nFabric = 0;
    // Draws from the two decks directly, without the rules that tie fabric to a missed ammunition
    // draw. One hundred draws are a full pass, so both percentages come out exactly.
    for (int32_t i = 0; i < 100; ++i)
    {
        nAmmo += CZombieSimple::GetDeck(e_WalkerDeckDrop)->Draw() ? 1 : 0;
        nFabric += CZombieSimple::GetDeck(e_WalkerDeckFabric)->Draw() ? 1 : 0;
    }
    EXPECT_EQ(nAmmo, 50);
    EXPECT_EQ(nFabric, 10);
}

TEST_F(ZombieSimple, OneWalkerDestroyedLeavesTheSharedDecksToTheOthers)
{
    // Held by a pointer so that it can be destroyed while the second walker lives on.
    auto pFirst = std::make_unique<CTestWalker>(SVector3{1000, 0, 0});
    CTestWalker oSecond({1100, 0, 0});
    ASSERT_TRUE(CZombieSimple::HaveDecks());
    pFirst.reset();
    EXPECT_TRUE(CZombieSimple::HaveDecks());
    // The destroyed walker has also left the class's list, whose first entry is now the survivor.
    EXPECT_EQ(CZombieSimple::GetFirstWalker(), &oSecond);
    oSecond.DropWalkerLoot(); // draws from the live decks
    // The class data is released while oSecond is still alive. It is destroyed only at the end of
    // the test, so a walker's destructor must cope with decks and list that are already gone.
    CZombieSimple::ReleaseClassData();
    EXPECT_FALSE(CZombieSimple::HaveDecks());
    EXPECT_EQ(CZombieSimple::GetFirstWalker(), nullptr);
}

TEST_F(ZombieSimple, AFinishingMoveKillsAtItsEndOrGivesBackTheStagger)
{
    // Cut short after a stagger: the stagger comes back with its timer.
    CTestWalker& a = Walker({1000, 0, 1300});
    a.Stagger({0, 0, 1}, 16, -1);
    Frame();
    ASSERT_EQ(a.GetState(), e_WalkerStagger);
    // Read after a frame has run, so the comparison below shows that the stagger resumes with the
    // time it had left and does not start over.
    const float fTimer = a.m_fStateTimer;
    // The attacker is named by its registry index; the later walkers pass -1 for no attacker.
    a.StartFinishVictim({1, 0, 0}, 1001, static_cast<int32_t>(m_pPlayer->CVantorInstance::GetIndex()), true);
    Frame();
    EXPECT_EQ(a.GetState(), e_WalkerFinishVictim);
    EXPECT_TRUE(a.IsOutOfAi());
    a.RestoreAfterFinishMove();
    EXPECT_EQ(a.GetState(), e_WalkerStagger);
    EXPECT_FLOAT_EQ(a.m_fStateTimer, fTimer);

    // Cut short from standing: idle.
    CTestWalker& b = Walker({1200, 0, 1300});
    // No frame runs between start and restore, and there was no stagger to return to, so the
    // walker falls back to idle.
    b.StartFinishVictim({1, 0, 0}, 1001, -1, false);
    b.RestoreAfterFinishMove();
    EXPECT_EQ(b.GetState(), e_NpcStateIdle);

    // Played to its end (1 s less 0.4 s): the walker dies.
    CTestWalker& c = Walker({800, 0, 1300});
    c.StartFinishVictim({1, 0, 0}, 1001, -1, false);
    // Sixty frames are well over the 0.6 s the move needs, so the loop ends by the death and not
    // by the cap.
    for (int32_t i = 0; i < 60 && !c.IsDead(); ++i)
        Frame();
    EXPECT_TRUE(c.IsDead());
    EXPECT_NEAR(c.m_fFinishTime, 0.6f, 2.0f / 60.0f);
}

TEST_F(ZombieSimple, TheStaggerReactionFollowsTheWeaponsPercentagesAndTheDamageType)
{
    CScratchCatalogue oCatalogue;
    struct SCase
    {
        const char* m_szWhat;
        const char* m_szWeapon; // null: no weapon
        int32_t m_nDamageType;
        int32_t m_nVariant;
        std::vector<int32_t> m_anAnims; // the body animations it may play
    };
    // The animations follow from the reaction: 9, 12 and 13 belong to reactions 0, 1 and 2, and 23
    // to reaction 4. The rows for damage types 36 and 16 use a weapon whose percentages point to
    // the other group, which shows that the type is decided before the weapon is asked.
    const SCase aCases[] = {
        {"heavy reactions", "HITS_HEAVY", 15, 0, {13, 28, 29, 30}},
        {"light reactions", "HITS_LIGHT", 15, 0, {9, 12, 20, 24, 25}},
        {"neither: reaction 4", "HITS_NONE", 15, 0, {23}},
        {"damage type 36 forces reaction 1", "HITS_HEAVY", 36, 0, {12}},
        {"damage type 16 forces reaction 2", "HITS_LIGHT", 16, 0, {13}},
        {"tall walker: reactions 0 to 2", "HITS_NONE", 15, kZombieTallVariant, {9, 12, 13}},
        {"no weapon: any reaction", nullptr, 15, 0, {9, 12, 13, 20, 23, 24, 25, 28, 29, 30}},
        {"a weapon index naming no item counts as none", "NO_SUCH_ITEM", 15, 0, {9, 12, 13, 20, 23, 24, 25, 28, 29, 30}},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szWhat);
        // Three sorts of weapon index are needed: -1 for none, a real catalogue index, and 9999,
        // which is not negative but names no item in this small catalogue.
        const int32_t nWeapon = c.m_szWeapon == nullptr ? -1
                                : std::string(c.m_szWeapon) == "NO_SUCH_ITEM"
                                    ? 9999
                                    : oCatalogue.m_pCatalogue->FindByName(c.m_szWeapon);
        ASSERT_TRUE(c.m_szWeapon == nullptr || nWeapon >= 0);
        // The reaction is drawn at random within its group, so it is tried on 20 fresh walkers.
        // The check is that no animation from outside the list appears, not that every listed one
        // does.
        for (int32_t i = 0; i < 20; ++i)
        {
            CTestWalker& w = Walker({1000, 0, 1000}, c.m_nVariant);
            w.Stagger({1, 0, 0}, c.m_nDamageType, nWeapon);
            EXPECT_EQ(w.GetState(), e_WalkerStagger);
            EXPECT_NE(std::find(c.m_anAnims.begin(), c.m_anAnims.end(), w.m_nCurrentAnim), c.m_anAnims.end())
                << w.m_nCurrentAnim;
            // Removes the walker before the next is made, so the attempts do not gather a crowd.
            m_apWalkers.pop_back();
        }
    }
}

TEST_F(ZombieSimple, RepeatedStunsKeepTheWalkerStunnedAndItRunsForTheRestOfItsLife)
{
    CTestWalker& w = Walker({1000, 0, 1000});
    w.Stun();
    Frame();
    ASSERT_EQ(w.GetState(), e_WalkerStunned);
    EXPECT_TRUE(w.m_bStunned);
    // Hits 0.3 s apart: still stunned after 1.5 s.
    for (int32_t i = 0; i < 90; ++i)
    {
        // Every 18th frame is a hit at 0.3 s intervals, and the 90 frames cover 1.5 s. The state
        // is checked in each frame, so even a short lapse between two stuns would fail.
        if (i % 18 == 0)
            w.Stun();
        Frame();
        ASSERT_EQ(w.GetState(), e_WalkerStunned) << i;
    }
    for (int32_t i = 0; i < 60 && w.GetState() == e_WalkerStunned; ++i)
        Frame();
    EXPECT_NE(w.GetState(), e_WalkerStunned);
    // Clears the flag that would keep the walker from running, so the earlier stun alone decides.
    // At difficulty 0 the deck gives only 3 runs in 10, so 20 runs in a row cannot come from it.
    w.m_bNeverRun = false;
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_TRUE(w.DecideToRun());
}

TEST_F(ZombieSimple, AWalkerFeedsOnADeadPlayerNearItAndTakesHalfDamageThen)
{
    CTestWalker& w = Walker({1000, 0, 1440});
    w.SetTarget(m_pPlayer.get());
    w.StartAttack();
    Frame();
    ASSERT_EQ(w.GetState(), e_WalkerAttack);
    // Taken while the walker attacks, as the measure for the halved 5 of a feeding walker below.
    EXPECT_FLOAT_EQ(w.ScaleIncomingDamage(10.0f), 10.0f);
    m_pPlayer->m_bDead = true;
    // Two frames are given: the walker has to notice the death and the state change has to land.
    Frame();
    Frame();
    EXPECT_EQ(w.GetState(), e_WalkerFeeding);
    // A feeding walker gets a timer of 100000 s, in effect without end; the margin of 1 allows for
    // the frames already run.
    EXPECT_GE(w.m_fStateTimer, 100000.0f - 1.0f);
    EXPECT_EQ(w.GetTarget(), nullptr);
    EXPECT_FLOAT_EQ(w.ScaleIncomingDamage(10.0f), 5.0f);
}

TEST_F(ZombieSimple, ATallWalkerMoansWithItsOwnVoice)
{
    GetCharacterServices().m_fnNpcsPassive = [] { return true; };
    Walker({1000, 0, 1000}, kZombieTallVariant);
    for (int32_t i = 0; i < 60 * 10; ++i)
        Frame();
    ASSERT_FALSE(m_anSounds.empty());
    for (int32_t n : m_anSounds)
    {
        // The tall walker's moans are a range of their own, 631 to 637. The loop covers all sounds
        // of the ten seconds, so one id from the ordinary range 12 to 18 would fail.
        EXPECT_GE(n, 631);
        EXPECT_LE(n, 637);
    }
}

TEST_F(ZombieSimple, OneWalkerInFourLiesDownWhenItAppears)
{
    int32_t nLying = 0;
    for (int32_t i = 0; i < 8; ++i)
    {
        // Built without the Walker helper, which would stand the walker up and hide what the
        // lie-down deck drew. Eight appearances hold exactly two that lie.
        m_apWalkers.push_back(std::make_unique<CTestWalker>(SVector3{float(600 + 100 * i), 0, 0}));
        CTestWalker& w = *m_apWalkers.back();
        w.ParkInPool();
        SendNpcScript(w, 102, -1);
        nLying += w.GetState() == e_WalkerLying ? 1 : 0;
    }
    EXPECT_EQ(nLying, 2);
}

TEST_F(ZombieSimple, AWalkerOfAVolumeHoldingAMealEatsBesideItFacingIt)
{
    CTaintedMeal Meal;
    Meal.m_vPosition = {800, 0, 900};
    CVirtualNpcSpawner Volume;
    Volume.SetTaintedMeal(&Meal);
    struct SCase
    {
        bool m_bMealInWorld;
        bool m_bFromVolume;
        bool m_bFeeds;
    };
    // A walker feeds on appearing only when the meal is in the world and the walker comes from the
    // volume that holds it. The other two rows take away one condition each. Each row is repeated
    // because the place beside the meal varies.
    for (const SCase& c : {SCase{true, true, true}, SCase{false, true, false}, SCase{true, false, false}})
        for (int32_t i = 0; i < 8; ++i)
        {
            // Cell 0 puts the meal in the world and -1 takes it out.
            Meal.m_nPlacementCell = c.m_bMealInWorld ? 0 : -1;
            CTestWalker& w = Walker({1000, 0, 1000});
            w.m_pSpawner = c.m_bFromVolume ? &Volume : nullptr;
            // The Walker helper has already made the walker appear, but without a spawner. The
            // step is therefore repeated by hand once the volume is set.
            w.OnAppeared();
            ASSERT_EQ(w.GetState() == e_WalkerFeeding, c.m_bFeeds) << c.m_bMealInWorld << c.m_bFromVolume;
            if (!c.m_bFeeds)
                continue;
            const float dx = Meal.m_vPosition.x - w.m_vPosition.x, dz = Meal.m_vPosition.z - w.m_vPosition.z;
            const float fDistance = std::sqrt(dx * dx + dz * dz);
            EXPECT_GE(fDistance, 20.0f - 0.01f);
            EXPECT_LE(fDistance, 70.0f + 0.01f);
            EXPECT_NEAR(w.m_vPosition.y, 0.0f, 1.0f); // down from 100 above onto the ground
            SVector3 vFacing;
            w.GetMoveDirection(&vFacing);
            // The dot product of the heading with the unit vector to the meal is the cosine of the
            // angle between them; above 0.99 means within about 8 degrees.
            EXPECT_GT((vFacing.x * dx + vFacing.z * dz) / fDistance, 0.99f);
            EXPECT_GE(w.m_fStateTimer, 100000.0f - 1.0f);
            // It stays eating while nothing comes for it.
            GetCharacterServices().m_fnNpcsPassive = [] { return true; };
            Frame();
            EXPECT_EQ(w.GetState(), e_WalkerFeeding);
            EXPECT_EQ(w.GetWantedSpeed(), 0.0f);
            // Switched back off for the next walker, which must appear under the normal rules.
            GetCharacterServices().m_fnNpcsPassive = [] { return false; };
        }
    // The walkers point to the local Volume, so they are destroyed here while it still exists and
    // not in TearDown, which runs after it has gone.
    m_apWalkers.clear();
}

TEST_F(ZombieSimple, TheArmourASpawnerDrawsGoesOutAsTheWalkersMessageAndTheOtherCopyWearsIt)
{
    // Puts the global hooks back from a destructor, because a failed ASSERT leaves the test early
    // and would skip a reset at its end.
    struct SHooksBack
    {
        ~SHooksBack() { GetNpcPopulationHooks() = SNpcPopulationHooks(); }
    } Back;
    InstallNpcPopulationHooks();
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> aSent;
    // Keeps the message as number and packed bytes without delivering it, so the test can play it
    // on another walker, as a second machine would.
    GetZombieSimpleServices().m_fnSendOwn = [&aSent](CZombieSimple&, uint16_t n, const CNetworkEventData* p)
    {
        std::vector<uint8_t> a(p != nullptr ? p->GetDataSize() : 0);
        if (p != nullptr)
            p->Pack(a.data(), static_cast<uint32_t>(a.size()));
        aSent.push_back({n, a});
    };
    CTestWalker& Host = Walker({1000, 0, 1000});
    CTestWalker& Copy = Walker({1000, 0, 1000});
    // The four pairs run on the same two walkers, so both flags are switched on and off again. A
    // message that could only add armour would fail at the second pair.
    for (const auto& ab : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}, std::pair{false, false}})
    {
        aSent.clear();
        GetNpcPopulationHooks().m_fnSetArmour(Host, ab.first, ab.second);
        ASSERT_EQ(aSent.size(), 1u);
        EXPECT_EQ(aSent[0].first, e_WalkerMsgSetArmour);
        ASSERT_EQ(aSent[0].second.size(), 2u);
        Copy.OnInstanceMessage(aSent[0].first, aSent[0].second.data(), 2);
        EXPECT_EQ(Copy.m_bHelmet, ab.first);
        EXPECT_EQ(Copy.m_bJacket, ab.second);
    }
}

// The walkers a wave or an arena sends are told to run: the installed hook
// sends the walker's own message 88 without payload; the host's copy runs
// from then on, a copy on another machine leaves it to the host.
TEST_F(ZombieSimple, AWalkerAWaveSendsGetsItsRunMessage)
{
    struct SHooksBack
    {
        ~SHooksBack() { GetNpcPopulationHooks() = SNpcPopulationHooks(); }
    } Back;
    InstallNpcPopulationHooks();
    std::vector<std::pair<uint16_t, bool>> aSent;
    GetZombieSimpleServices().m_fnSendOwn = [&aSent](CZombieSimple&, uint16_t n, const CNetworkEventData* p)
    { aSent.push_back({n, p != nullptr}); };
    ASSERT_TRUE(GetNpcPopulationHooks().m_fnWalkerAlert) << "the populations' walker hook is installed";
    CTestWalker& w = Walker({1000, 0, 1000});
    GetNpcPopulationHooks().m_fnWalkerAlert(w);
    ASSERT_EQ(aSent.size(), 1u);
    EXPECT_EQ(aSent[0].first, e_WalkerMsgAlwaysRun);
    EXPECT_FALSE(aSent[0].second);
    // The hook only sends. The flag changes when the message arrives, which keeps the decision
    // with the code that receives it.
    EXPECT_FALSE(w.m_bAlwaysRun);
    w.OnInstanceMessage(aSent[0].first, nullptr, 0);
    EXPECT_TRUE(w.m_bAlwaysRun);
    CTestWalker& Copy = Walker({1200, 0, 1000});
    // The host test is swapped for one that says no, and the saved one is put back right after the
    // message, so the rest of the test runs as the host again.
    const auto fnHost = GetCharacterServices().m_fnIsHostOrOffline;
    GetCharacterServices().m_fnIsHostOrOffline = [] { return false; };
    Copy.OnInstanceMessage(e_WalkerMsgAlwaysRun, nullptr, 0);
    GetCharacterServices().m_fnIsHostOrOffline = fnHost;
    EXPECT_FALSE(Copy.m_bAlwaysRun);
    // Another instance kind hears nothing.
    CInstance_Game Plain;
    // The hook takes any instance, so it must check the kind first; the number of sent messages
    // stays at 1.
    GetNpcPopulationHooks().m_fnWalkerAlert(Plain);
    EXPECT_EQ(aSent.size(), 1u);
}

TEST_F(ZombieSimple, ABarricadeTheProbeMetIsHitAtTheSwingMomentsUntilItIsDown)
{
    class CBarricade : public CInstance_Game
    {
      public:
        CBarricade() { m_nClassCode = MakeGameClassCode(2, kTowerDefenseObstacleKind); }
    } oBarricade;
    oBarricade.m_nId = 0x01000100u;
    int32_t nHits = 0;
    // The barricade counts as destroyed after four blows. nHits is copied from the recorded hits
    // after each frame, so the walker learns of the fourth blow in the frame that follows it.
    GetZombieSimpleServices().m_fnObstacleDestroyed = [&](CInstance_Game&) { return nHits >= 4; };
    CTestWalker& w = Walker({1000, 0, 1000});
    w.m_bNeverRun = true;
    w.SetTarget(m_pPlayer.get());
    ASSERT_TRUE(w.StartShambling());
    Frame();
    // The probe's result is written by hand, since no segment query is set up here. The walker
    // turns to the barricade in its next update although its target is still the player.
    w.m_Probe.m_pObstacleHit = &oBarricade;
    w.m_Probe.m_fTimer = 100.0f; // no new cast clears it
    Frame();
    ASSERT_EQ(w.GetState(), e_WalkerAttackObstacle);
    // The clock restarts with the obstacle attack, so the first hit can be compared with the swing
    // moment of 0.45 s.
    m_fClock = 0.0f;
    for (int32_t i = 0; i < 60 * 4 && w.GetState() == e_WalkerAttackObstacle; ++i)
    {
        Frame();
        nHits = static_cast<int32_t>(m_aHits.size());
    }
    ASSERT_EQ(m_aHits.size(), 4u);
    for (const SHitSent& h : m_aHits)
    {
        EXPECT_EQ(h.m_pVictim, &oBarricade);
        EXPECT_EQ(h.m_Hit.m_nDamageType, kWalkerDamageType);
    }
    EXPECT_NEAR(m_aHits[0].m_fTime, 0.45f, 2.0f / 60.0f);
    EXPECT_NE(w.GetState(), e_WalkerAttackObstacle);
    // The walker lets go of the barricade when it leaves the state, so no pointer to the local
    // object is kept.
    EXPECT_EQ(w.m_pObstacle, nullptr);
}

namespace
{
// The walker's messages to its own replica are played here at once, as the
// instance event does on the sending machine; each is recorded.
class ZombieSimpleHits : public ZombieSimple
{
  protected:
    // The base set-up comes first, as it fills the same service struct that is extended here.
    void SetUp() override
    {
        ZombieSimple::SetUp();
        // Because messages are played inside the call that sends them, the effects of a blow, such
        // as a lost part or a changed flag, can be checked straight after Hit without running a
        // frame. Detach messages are also unpacked to record the part and its impulse.
        GetZombieSimpleServices().m_fnSendOwn = [this](CZombieSimple& w, uint16_t n, const CNetworkEventData* p)
        {
            uint8_t a[256];
            const int32_t nSize = p != nullptr ? p->Pack(a, sizeof(a)) : 0;
            m_anOwn.push_back(n);
            if (n == e_WalkerMsgDetachPart)
            {
                SBytePointMsg m;
                ASSERT_TRUE(m.UnpackChecked(a, uint32_t(nSize)));
                m_aParts.push_back({m.m_nIndex, m.m_vVector});
            }
            w.OnInstanceMessage(n, nSize > 0 ? a : nullptr, nSize);
        };
        // Messages to other instances are noted by number and not delivered.
        GetZombieSimpleServices().m_fnSendTo = [this](CZombieSimple&, CInstance_Game*, uint16_t n,
                                                      const CNetworkEventData*) { m_anOwn.push_back(n); };
        // Only m_nLiveItem exists as a world item. Its default of -1 means that any item linked to
        // a walker looks as if it had already been taken.
        GetZombieSimpleServices().m_fnWorldItemExists = [this](int32_t n) { return n == m_nLiveItem; };
        GetZombieSimpleServices().m_fnCharacterById = [this](int32_t n)
        { return n == int32_t(m_pPlayer->m_nId) ? m_pPlayer.get() : nullptr; };
    }
    // Packs a real damage body and hands it to the walker's message handler, so a test blow goes
    // through the same checks as one from the network. H marks a critical hit, used here as the
    // headshot, and the hit point lies 100 above the walker's feet.
    void Hit(CZombieSimple& w, float D, uint8_t T, bool H, int32_t nWeapon = -1, SVector3 vDir = {0, 0, 300})
    {
        SNetMsgDamage h;
        h.m_nAttackerId = int32_t(m_pPlayer->m_nId);
        h.m_fDamage = D;
        h.m_nDamageType = T;
        h.m_bCritical = H ? 1 : 0;
        h.m_vVector1 = vDir;
        h.m_vVector2 = {w.m_vPosition.x, w.m_vPosition.y + 100, w.m_vPosition.z};
        h.m_nId2 = nWeapon;
        uint8_t a[64];
        const int32_t n = h.Pack(a, sizeof(a));
        w.OnInstanceMessage(e_InstMsgHit, a, n);
    }
    bool Sent(uint16_t n) const { return std::find(m_anOwn.begin(), m_anOwn.end(), n) != m_anOwn.end(); }
    std::vector<uint16_t> m_anOwn;
    std::vector<std::pair<int32_t, SVector3>> m_aParts;
    int32_t m_nLiveItem = -1;
};

// Dying, or already dead where a ragdoll took the body within the frame.
bool IsDownStateOf(int32_t p_nState) { return p_nState == e_NpcStateDying || p_nState == e_NpcStateDead; }

// These two stand in for the random choice: the first picks index 0 and the second index n - 1, so
// a table can name the outcome at both ends of a draw.
int32_t FirstIndex(int32_t) { return 0; }
int32_t LastIndex(int32_t n) { return n - 1; }
} // namespace

TEST_F(ZombieSimpleHits, AHeadshotOnAHelmetKnocksTheHelmetOffWhichFallsAndBecomesAnItem)
{
    CScratchCatalogue oCatalogue;
    m_bStory = true;
    CTestWalker& w = *new CTestWalker({1000, 0, 1000}, 2);
    m_apWalkers.emplace_back(&w);
    w.ParkInPool();
    SendNpcScript(w, 102, -1);
    w.SetArmour(true, false);
    const float fFull = w.m_fHealth;
    ASSERT_FALSE(w.IsMaterialHidden(kWalkerPartMaterial[e_WalkerPartHelmet]));
    Hit(w, 10.0f, 2, true);
    // The helmet takes the whole blow: health is unchanged, sparks replace the blood, and the one
    // part thrown off is the helmet itself.
    EXPECT_FLOAT_EQ(w.m_fHealth, fFull);
    EXPECT_TRUE(Sent(e_WalkerMsgHelmetSparks));
    ASSERT_EQ(m_aParts.size(), 1u);
    EXPECT_EQ(m_aParts[0].first, e_WalkerPartHelmet);
    EXPECT_FALSE(w.IsPartAttached(e_WalkerPartHelmet));
    EXPECT_TRUE(w.IsMaterialHidden(kWalkerPartMaterial[e_WalkerPartHelmet]));
    EXPECT_FALSE(Sent(e_WalkerMsgBloodSpray));
    // It falls and rests, then drops as one helmet item.
    for (int32_t i = 0; i < 300 && m_aDrops.empty(); ++i)
        Frame();
    EXPECT_TRUE(w.m_aParts[e_WalkerPartHelmet].m_bResting);
    ASSERT_EQ(m_aDrops.size(), 1u);
    EXPECT_EQ(m_aDrops[0].first, oCatalogue.m_pCatalogue->FindByName("ARMOR_PART_SOLDIER_HELMET"));
    // The manager's answer links the item; once it is taken the helmet is off for good.
    SNetMsgIntPair Linked;
    // The answer names the item dropped and 42 as its number in the world. The walker keeps that
    // number to notice when the item is gone.
    Linked.m_nA = m_aDrops[0].first;
    Linked.m_nB = 42;
    uint8_t a[16];
    w.OnInstanceMessage(e_WalkerMsgItemLinked, a, Linked.Pack(a, sizeof(a)));
    EXPECT_EQ(w.m_nHelmetItem, 42);
    // Item 42 does not exist for the fixture, so within these frames the walker finds it taken,
    // forgets the number and clears its helmet flag.
    for (int32_t i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(w.m_nHelmetItem, -1);
    EXPECT_FALSE(w.m_bHelmet);
    // The next headshot hurts.
    Hit(w, 10.0f, 2, true);
    EXPECT_LT(w.m_fHealth, fFull);
}

TEST_F(ZombieSimpleHits, TheJacketStopsAPlayersBlowsButAChainsawByItsShare)
{
    CScratchCatalogue oCatalogue;
    const int32_t nSaw = oCatalogue.m_pCatalogue->FindByName("CHAIN_SAW");
    const int32_t nBlade = oCatalogue.m_pCatalogue->FindByName("BLADE");
    ASSERT_GE(nSaw, 0);
    struct SCase
    {
        int32_t m_nWeapon;
        float m_fSawDamage;
        float m_fExpected; // of 10 damage, M the walker's maximum health
    };
    const float M = Walker({1000, 0, 1000}).m_Tuning.m_fHealth;
    float x = 900.0f;
    // A jacket stops blows with another weapon or none. A chainsaw passes M / (M + 2 * its damage)
    // of the blow: with M = 100 and a saw damage of 20, 10 becomes 10 * 100 / 140 = 7.1. The last
    // row makes the divisor M - 2M negative, and the result must then be 0 and not a gain in
    // health.
    for (const SCase& c : {SCase{nBlade, 0, 0.0f}, SCase{-1, 0, 0.0f}, SCase{nSaw, 20.0f, 10.0f * M / (M + 40.0f)},
                           SCase{nSaw, -M, 0.0f}})
    {
        // Overwrites the saw's damage in the loaded descriptor, which lets one catalogue item
        // serve both chainsaw rows.
        oCatalogue.m_pCatalogue->GetDescriptor(nSaw)->m_fDamage = c.m_fSawDamage;
        CTestWalker& w = Walker({x += 50.0f, 0, 1000});
        w.SetArmour(false, true);
        ASSERT_TRUE(w.m_bJacket);
        w.m_fHealth = M;
        m_anOwn.clear();
        Hit(w, 10.0f, 4, false, c.m_nWeapon);
        EXPECT_NEAR(M - w.m_fHealth, c.m_fExpected, 1e-4f) << c.m_nWeapon << " " << c.m_fSawDamage;
        // The sparks show in all four rows, also when part of the blow gets through.
        EXPECT_TRUE(Sent(e_WalkerMsgJacketSparks));
    }
    // Damage type 9 goes through.
    CTestWalker& w = Walker({700, 0, 1000});
    w.SetArmour(false, true);
    w.m_fHealth = M;
    Hit(w, 1.0f, 9, false);
    EXPECT_FLOAT_EQ(M - w.m_fHealth, 1.0f);
}

TEST_F(ZombieSimpleHits, ATypeTenKillFlingsArmsAndChestAndTheWalkerFallsAFifthOfASecondLater)
{
    CTestWalker& w = Walker({1000, 0, 1000});
    Hit(w, w.m_fHealth + 5.0f, 10, false);
    // A killing blow of type 10 does not kill at once. Health is held at 0.01, so the walker still
    // counts as alive while its arms and chest (parts 0, 1 and 2) fly off; the death follows from
    // a delay.
    EXPECT_FALSE(w.IsDead());
    EXPECT_FLOAT_EQ(w.m_fHealth, 0.01f);
    std::vector<int32_t> anParts;
    for (auto& p : m_aParts)
        anParts.push_back(p.first);
    EXPECT_EQ(anParts, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(w.IsMaterialHidden(kWalkerPartMaterial[e_WalkerPartHead]));
    float t = 0.0f;
    while (!w.IsDead() && t < 1.0f)
    {
        Frame();
        t += m_World.m_fTimeStep;
    }
    EXPECT_TRUE(w.IsDead());
    // The tolerance of 2.5 frames covers the frame in which the delay runs out and the one in
    // which the death lands. The loop's limit of 1 s keeps a missing death from hanging the test.
    EXPECT_NEAR(t, 0.2f, 2.5f * m_World.m_fTimeStep);
}

// A walker set fully alight (fire kind 3: a molotov's or the electric gun's)
// runs blindly for its run animation's time, then falls burning and dies
// credited to the fire's starter; with its fire gone out during the run it
// falls all the same. A burning arrow's fire (kind 0) lights no run, and the
// tall walker is flung and dies at once when the fire ends it.
TEST_F(ZombieSimpleHits, AWalkerSetAlightRunsBurningThenFallsAndDiesByTheFire)
{
    struct SCase
    {
        const char* m_szName;
        int32_t m_nVariant;
        int32_t m_nFireKind;
        bool m_bPutOut;
    } const aCases[] = {
        {"kind 3, still burning", 0, 3, false},
        {"kind 3, put out while running", 1, 3, true},
        {"kind 0", 0, 0, false},
        {"tall walker", kZombieTallVariant, 3, false},
    };
    // Walkers from earlier rows stay in the world, so the next one is set 400 further along x.
    float x = 600.0f;
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        CTestWalker& w = Walker({x, 0, 900}, c.m_nVariant);
        x += 400.0f;
        w.m_fHealth = 50.0f;
        // Fixes health and burn rate, so how long the fire takes does not depend on the tuning.
        w.m_Tuning.m_fBurnRate = 2.0f;
        m_anOwn.clear();
        w.Ignite(int32_t(m_pPlayer->m_nId), c.m_nFireKind);
        ASSERT_TRUE(w.IsBurning());
        Frame();
        // An ordinary fire must leave the walker on its feet for the whole 90 frames, and yet it
        // no longer counts as visible and alive.
        if (c.m_nFireKind != 3)
        {
            for (int32_t i = 0; i < 90; ++i)
                Frame();
            EXPECT_NE(w.GetState(), e_WalkerBurningRun);
            EXPECT_FALSE(w.IsDead());
            EXPECT_FALSE(w.IsVisibleAndAlive()) << "a burning walker is not counted";
            continue;
        }
        ASSERT_EQ(w.GetState(), e_WalkerBurningRun);
        EXPECT_FALSE(w.IsVisibleAndAlive());
        // Its flames are lit (every machine follows the fire's state).
        EXPECT_EQ(w.GetFireFx().m_bBurning, 1);
        EXPECT_LT(w.GetFireFx().m_fEndTimer, 0.0f);
        EXPECT_GE(w.m_fBurnRunFactor, 1.0f);
        EXPECT_LE(w.m_fBurnRunFactor, 1.7f);
        // A run factor between 1.0 and 1.7 plays the animation faster and shortens the run by the
        // same measure: an animation of 3.4 s at factor 1.7 would last 2 s.
        const float fRun = w.GetAnimationDuration(kWalkerBurningRunAnim) / w.m_fBurnRunFactor;
        EXPECT_NEAR(w.m_fStateTimer, fRun, 1e-4f);
        if (c.m_bPutOut)
        {
            // The end timer is negative while the fire burns and positive once it fades, which is
            // how the two checks tell the states apart.
            w.PutOutFire();
            Frame();
            // The flames die down over their fading time.
            EXPECT_GT(w.GetFireFx().m_fEndTimer, 0.0f);
        }
        const SVector3 vStart = w.m_vPosition;
        float fTime = 0.0f;
        for (int32_t i = 0; i < 300 && w.GetState() == e_WalkerBurningRun; ++i)
        {
            Frame();
            fTime += m_World.m_fTimeStep;
        }
        // The run ends on its time (the fire's step takes one more frame).
        EXPECT_NEAR(fTime, fRun, 2.5f * m_World.m_fTimeStep);
        // Distance is measured from where the run started, so a walker burning on the spot would
        // fail.
        EXPECT_GT(std::hypot(w.m_vPosition.x - vStart.x, w.m_vPosition.z - vStart.z), 150.0f) << "it ran";
        // A fire gone out leaves the run's end to send the fall.
        EXPECT_EQ(Sent(e_NpcMsgBurnedToDeath), c.m_bPutOut);
        // The tall walker has the run but no burning fall. It is down at once with a sideways
        // impulse of about 200 or more, so the checks of the collapse below do not apply to it.
        if (c.m_nVariant == kZombieTallVariant)
        {
            EXPECT_TRUE(IsDownStateOf(w.GetState())) << w.GetState();
            EXPECT_GE(std::hypot(w.m_vDeathImpulse.x, w.m_vDeathImpulse.z), 199.0f);
            continue;
        }
        ASSERT_EQ(w.GetState(), e_WalkerBurningCollapse);
        EXPECT_TRUE(w.m_nCurrentAnim == 26 || w.m_nCurrentAnim == 27) << w.m_nCurrentAnim;
        EXPECT_EQ(w.m_bBurnedToDeath, !c.m_bPutOut);
        EXPECT_FLOAT_EQ(w.m_vDeathImpulse.y, -300.0f);
        // Each of the two fall animations is cut before its end: 26 lasts 2.0 - 0.4 = 1.6 s and 27
        // lasts 2.0 - 0.55 = 1.45 s.
        const float fFall = w.m_nCurrentAnim == 26 ? 2.0f - 0.4f : 2.0f - 0.55f;
        float fFallen = 0.0f;
        for (int32_t i = 0; i < 300 && w.GetState() == e_WalkerBurningCollapse; ++i)
        {
            Frame();
            fFallen += m_World.m_fTimeStep;
        }
        EXPECT_NEAR(fFallen, fFall, 1.5f * m_World.m_fTimeStep);
        EXPECT_TRUE(IsDownStateOf(w.GetState())) << w.GetState();
        EXPECT_TRUE(w.m_bSpecialKill);
    }
}

// The way and path follower steer at the walker's smoothed current speed,
// but for the states whose own move carries the walker.
TEST_F(ZombieSimple, TheWalkerSteersAtItsCurrentSpeedButWhileItsOwnMovesCarryIt)
{
    CTestWalker& w = Walker({1000, 0, 800});
    w.m_bNeverRun = true;
    w.SetTarget(m_pPlayer.get());
    w.RunOrShamble();
    // Under way, the current speed climbs at the framework's rate toward
    // the shamble's speed and is what the walker reports.
    float fLast = 0.0f;
    for (int32_t i = 0; i < 30; ++i)
    {
        Frame();
        // GetAimBone is the call that hands out the steering speed here. The -1 set beforehand
        // shows whether it wrote anything; the states below that refuse must leave it untouched.
        float f = -1.0f;
        ASSERT_TRUE(w.GetAimBone(&f)) << w.GetState();
        EXPECT_FLOAT_EQ(f, w.m_fCurrentSpeed);
        // The climb in one frame is at most 1333.34 times the frame's length, about 22 at 1/60 s,
        // so the speed cannot jump to its goal.
        EXPECT_LE(f - fLast, 1333.34f * m_World.m_fTimeStep + 1e-3f);
        EXPECT_LE(f, w.GetWantedSpeed() + 1e-3f);
        fLast = f;
    }
    EXPECT_GT(fLast, 0.0f);
    for (const int32_t nState : {int32_t(e_WalkerStagger), int32_t(e_WalkerStep), int32_t(e_WalkerBurningRun),
                                 int32_t(e_WalkerFinishVictim)})
    {
        // The state is written directly, without its entry code, because only the answer for that
        // state is of interest. The walker must not be updated after this.
        w.m_nState = nState;
        float f = -1.0f;
        EXPECT_FALSE(w.GetAimBone(&f)) << nState;
        EXPECT_FLOAT_EQ(f, -1.0f);
    }
    for (const int32_t nState : {int32_t(e_WalkerShamble), int32_t(e_WalkerAttack), int32_t(e_WalkerStunned),
                                 int32_t(e_NpcStateChase)})
    {
        w.m_nState = nState;
        float f = -1.0f;
        EXPECT_TRUE(w.GetAimBone(&f)) << nState;
        EXPECT_FLOAT_EQ(f, w.m_fCurrentSpeed);
    }
}

TEST(ZombieSimpleRules, TheDismembermentTableByDamageType)
{
    struct SCase
    {
        int32_t m_nType;
        bool m_bKilled;
        // The random choice is passed in, so a row fixes the draw as well as the hit.
        int32_t (*m_fnRandom)(int32_t);
        bool m_bJacket;
        SVector3 m_vDirection;
        std::vector<int32_t> m_anParts;
    };
    const SVector3 vFlat = {0, 0, 300}, vUp = {0, 600, 0};
    // Neighbouring rows change one thing to show one rule. Type 5 takes the chest on a kill, but
    // nothing if a jacket covers it. Type 9 takes parts when the blow points up and none when it
    // is flat. Type 10 with a jacket throws the two arms and keeps the chest.
    const std::vector<SCase> aCases = {
        {3, false, FirstIndex, false, vFlat, {0}},  {3, false, LastIndex, false, vFlat, {}},
        {4, true, FirstIndex, false, vFlat, {0}},   {5, false, FirstIndex, false, vFlat, {0}},
        {5, true, FirstIndex, false, vFlat, {2}},   {5, true, FirstIndex, true, vFlat, {}},
        {6, false, FirstIndex, false, vFlat, {}},   {6, true, FirstIndex, false, vFlat, {0}},
        {7, true, FirstIndex, false, vFlat, {2}},   {9, false, FirstIndex, false, vFlat, {}},
        {9, false, LastIndex, false, vUp, {1}},     {9, true, FirstIndex, false, vUp, {0, 4}},
        {9, true, LastIndex, false, vUp, {1, 2}},   {10, false, FirstIndex, false, vFlat, {}},
        {10, true, FirstIndex, true, vFlat, {0, 1}}, {13, true, FirstIndex, false, vFlat, {2}},
        {20, true, LastIndex, false, vFlat, {2}},   {20, false, LastIndex, false, vFlat, {1}},
        {15, true, FirstIndex, false, vFlat, {}},
    };
    for (const SCase& c : aCases)
    {
        SWalkerDismemberInput In;
        In.m_nDamageType = c.m_nType;
        In.m_bKilled = c.m_bKilled;
        In.m_bJacket = c.m_bJacket;
        In.m_vDirection = c.m_vDirection;
        // Room for three parts, the most that the call returns; n tells how many are filled.
        int32_t an[3];
        SVector3 av[3];
        bool bDelayed = false;
        const int32_t n = ChooseWalkerDismemberment(In, c.m_fnRandom, an, av, &bDelayed);
        EXPECT_EQ(std::vector<int32_t>(an, an + n), c.m_anParts) << c.m_nType << " killed " << c.m_bKilled;
        // Only a type 10 kill asks for the delayed fall.
        EXPECT_EQ(bDelayed, c.m_nType == 10 && c.m_bKilled);
    }
    // Type 12 alive: the arm on the side of the hit, facing +z.
    SWalkerDismemberInput In;
    In.m_nDamageType = 12;
    In.m_vMoveDirection = {0, 0, 1};
    int32_t an[3];
    SVector3 av[3];
    bool b = false;
    // Facing +z, a hit at x = +100 takes the left arm (0) and one at x = -100 the right (1). A hit
    // straight ahead, tested below, belongs to neither side and takes nothing.
    for (const auto& [x, nPart] : std::vector<std::pair<float, int32_t>>{{100, 0}, {-100, 1}})
    {
        In.m_vPoint = {x, 0, 0};
        ASSERT_EQ(ChooseWalkerDismemberment(In, FirstIndex, an, av, &b), 1);
        EXPECT_EQ(an[0], nPart);
    }
    In.m_vPoint = {0, 0, 100};
    EXPECT_EQ(ChooseWalkerDismemberment(In, FirstIndex, an, av, &b), 0);
}

TEST_F(ZombieSimpleHits, BadMessagesAreRefusedWholeAndCounted)
{
    CTestWalker& w = Walker({1000, 0, 1000});
    const float fFull = w.m_fHealth;
    // The counter belongs to the class and runs on across tests, so only the difference is
    // compared.
    const uint32_t nBefore = CZombieSimple::GetRefusedMessageCount();
    // A damage body one byte short, and one with a damage that is not a number.
    SNetMsgDamage h;
    h.m_fDamage = 5.0f;
    uint8_t a[64];
    const int32_t n = h.Pack(a, sizeof(a));
    w.OnInstanceMessage(e_InstMsgHit, a, n - 1);
    h.m_fDamage = std::nanf("");
    w.OnInstanceMessage(e_InstMsgHit, a, h.Pack(a, sizeof(a)));
    EXPECT_FLOAT_EQ(w.m_fHealth, fFull);
    // A body part beyond the five, and armour bytes other than 0 and 1.
    SBytePointMsg Part;
    Part.m_nIndex = 7;
    w.OnInstanceMessage(e_WalkerMsgDetachPart, a, Part.Pack(a, sizeof(a)));
    // The second byte alone would be a valid jacket flag. Neither flag may change, because the
    // first byte spoils the whole message.
    const uint8_t abArmour[2] = {2, 1};
    w.OnInstanceMessage(e_WalkerMsgSetArmour, abArmour, 2);
    EXPECT_FALSE(w.m_bHelmet || w.m_bJacket);
    // A finishing move named by something that is not a player.
    SFinishMoveMsg Finish;
    // The move names the walker's own index: an instance that exists but is not a player. The
    // animations are valid, so this is the only reason to refuse it.
    Finish.m_nAttacker = int16_t(w.CVantorInstance::GetIndex());
    Finish.m_nAnim = Finish.m_nMoverAnim = 1;
    w.OnInstanceMessage(e_WalkerMsgFinishMove, a, Finish.Pack(a, sizeof(a)));
    EXPECT_NE(w.GetState(), e_WalkerFinishVictim);
    // The five are the short damage body, the damage that is not a number, part 7, the armour byte
    // 2 and the false attacker.
    EXPECT_EQ(CZombieSimple::GetRefusedMessageCount() - nBefore, 5u);
    // The fire's kind (one byte, every machine) is still the framework's.
    const uint8_t nFireKind = 1;
    w.OnInstanceMessage(e_NpcMsgIgnite, &nFireKind, 1);
    EXPECT_TRUE(w.IsBurning());
    w.PutOutFire();
    // A shove does nothing to a feeding walker.
    w.SetState(e_WalkerFeeding);
    SPointMsg Shove;
    Shove.m_vPoint = {0, 0, 1};
    w.OnInstanceMessage(e_WalkerMsgShove, a, Shove.Pack(a, sizeof(a)));
    EXPECT_EQ(w.GetState(), e_WalkerFeeding);
}

TEST_F(ZombieSimpleHits, ADeadWalkerKeepsItsPoseArrowsAndMissingHeadThroughASave)
{
    CTestWalker& w = Walker({1100, 0, 900});
    w.m_anStuckArrows[1] = 2;
    w.m_anStuckArrows[3] = 1;
    Hit(w, w.m_fHealth + 1.0f, 2, true);
    ASSERT_TRUE(w.IsDead());
    EXPECT_TRUE(w.m_bHeadshotKill);
    // The buffer is 4 bytes larger than the record, so Save must return the size it wrote and not
    // the size it was given.
    uint8_t aSave[kWalkerSaveSize + 4];
    ASSERT_EQ(w.Save(aSave, sizeof(aSave)), int32_t(kWalkerSaveSize));

    CTestWalker& v = Walker({0, 0, 0});
    ASSERT_EQ(v.Restore(aSave, kWalkerSaveSize), int32_t(kWalkerSaveSize));
    // A few frames are run so that the restored death, its pose and the hidden head settle before
    // they are checked.
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    EXPECT_TRUE(v.IsDead());
    // A restored corpse lies in one of four poses, 3005 to 3008, and does not play its death
    // again.
    EXPECT_GE(v.m_nCurrentAnim, 3005);
    EXPECT_LE(v.m_nCurrentAnim, 3008);
    EXPECT_NEAR(v.m_vPosition.x, 1100.0f, 1e-3f);
    EXPECT_EQ(v.m_anStuckArrows[1], 2);
    EXPECT_EQ(v.m_anStuckArrows[3], 1);
    EXPECT_TRUE(v.IsMaterialHidden(kWalkerPartMaterial[e_WalkerPartHead]));

    // A record with a bad value is refused whole: the walker stays as it was.
    CTestWalker& u = Walker({500, 0, 500});
    const float fHealth = u.m_fHealth;
    // Each entry spoils one byte of a fresh copy. Offset 3 is the top byte of the health, stored
    // at the start of the record; with 0xC0 in the byte below, it reads as not a number. Offset 73
    // is a flag that may only be 0 or 1.
    for (const auto& [nOffset, nByte] : std::vector<std::pair<int, uint8_t>>{{3, 0x7F}, {73, 2}, {55, 0x40}})
    {
        uint8_t aBad[kWalkerSaveSize];
        std::memcpy(aBad, aSave, sizeof(aBad));
        aBad[nOffset] = nByte;
        if (nOffset == 3)
            aBad[2] = 0xC0; // 0x7FC00000: not a number
        // Refused, its bytes are still its own: the next object reads on after them.
        EXPECT_EQ(u.Restore(aBad, kWalkerSaveSize), int32_t(kWalkerSaveSize)) << nOffset;
    }
    // A record shorter than the fixed size gives 0, because its end cannot be known. That differs
    // from a full-length record with a bad value, which is refused but still skipped.
    EXPECT_EQ(u.Restore(aSave, kWalkerSaveSize - 1), 0);
    EXPECT_FALSE(u.IsDead());
    EXPECT_FLOAT_EQ(u.m_fHealth, fHealth);
}

TEST_F(ZombieSimpleHits, AFinishingMovesKeySwitchesTakeThePartsOff)
{
    CTestWalker& w = Walker({1000, 0, 1000});
    const uint8_t abSwitches[8] = {0, 1, 1, 0, 0, 0, 1, 0}; // head, left arm; 7 outside a finishing move
    w.OnAnimCustomKey(0.0f, 8, abSwitches, sizeof(abSwitches));
    std::vector<int32_t> anParts;
    for (auto& p : m_aParts)
        anParts.push_back(p.first);
    // The parts come off in the order of their switches: index 1 is the head and index 2 the left
    // arm.
    EXPECT_EQ(anParts, (std::vector<int32_t>{e_WalkerPartHead, e_WalkerPartLeftArm}));
    EXPECT_TRUE(w.m_bHeadshotKill);
    EXPECT_TRUE(w.m_bBloodSent);
    EXPECT_TRUE(Sent(e_WalkerMsgBloodSpray));
    // The key takes the head and marks a headshot kill but leaves the walker alive; the death
    // itself comes from elsewhere.
    EXPECT_FALSE(w.IsDead());
    // A short key does nothing.
    m_aParts.clear();
    // Four bytes do not hold all eight switches, so nothing is applied, not even the two that lie
    // within the four.
    w.OnAnimCustomKey(0.0f, 8, abSwitches, 4);
    EXPECT_TRUE(m_aParts.empty());
}

namespace
{
// The level's physics with a floor at y = 0 under the sandbox's walkers.
struct SPhysicsFloor
{
    SPhysicsFloor()
    {
        m_pEngine.reset(SarvelEngine::CreateLevelPhysics());
        SarvelEngine::SPhysicsBoxDesc Box;
        Box.m_afHalfExtents[0] = Box.m_afHalfExtents[2] = 4000.0f;
        // With a half height of 50 and its centre at y = -50, the box has its top face exactly at
        // y = 0. It reaches 4000 units from (1000, 1000) along x and z.
        Box.m_afHalfExtents[1] = 50.0f;
        SarvelEngine::SPhysicsBodyDesc Body;
        Body.m_aBoxes.push_back(Box);
        Body.m_nNode = 0;
        m_Desc.m_aBodies.push_back(Body);
        m_Desc.m_nRootBody = 0;
        const float afRows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        SarvelEngine::CPhysicsMeshData* pFloor = m_pEngine->CreateMeshData(&m_Desc, {1000, -50, 1000}, afRows, nullptr, nullptr);
        // Not dynamic but colliding: the floor stays where it is and still stops what falls on it.
        pFloor->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, false);
        pFloor->SetModeAll(SarvelEngine::e_PhysicsModeCollides, true);
    }
    ~SPhysicsFloor() { m_pEngine->EndStep(); }
    // Begins and ends a step in one call, so the results are ready when the walkers update
    // afterwards.
    void Step(float p_fTime)
    {
        m_pEngine->BeginStep(p_fTime);
        m_pEngine->EndStep();
    }
    std::unique_ptr<SarvelEngine::CPhysicsEngine> m_pEngine;
    SarvelEngine::SMeshPhysicsDesc m_Desc;
};
} // namespace

TEST_F(ZombieSimpleHits, AFlungPieceFallsHitsTheGroundAndRestsAsABodyAndTheChestSettlesAfterThreeSeconds)
{
    SPhysicsFloor oFloor;
    CTestWalker& w = Walker({1000, 0, 1000});
    // The height at which the arm is taken to leave the body, 0.7 of the walker's height; the
    // check that it rose is measured from here.
    const float fStartArm = w.GetHeight() * 0.7f;
    w.DetachPart(e_WalkerPartLeftArm, {500, 600, 0});
    w.DetachPart(e_WalkerPartChest, {0, 200, -300});
    SarvelEngine::CPhysicsMeshData* pArm = w.GetPartBody(e_WalkerPartLeftArm);
    ASSERT_NE(pArm, nullptr);
    ASSERT_NE(w.GetPartBody(e_WalkerPartChest), nullptr);
    const SWalkerBodyPart& rArm = w.m_aParts[e_WalkerPartLeftArm];
    const SWalkerBodyPart& rChest = w.m_aParts[e_WalkerPartChest];
    float fHighest = -1e9f, fLowest = 1e9f, fRestTime = -1.0f, fSettleTime = -1.0f, t = 0.0f;
    // Physics steps before Frame, so the parts read this frame's body positions. The loop ends
    // when the arm rests and the chest has settled, or after 900 frames.
    for (int32_t i = 0; i < 900 && (fRestTime < 0.0f || fSettleTime < 0.0f); ++i)
    {
        oFloor.Step(m_World.m_fTimeStep);
        Frame();
        t += m_World.m_fTimeStep;
        fHighest = std::max(fHighest, rArm.m_vPosition.y);
        fLowest = std::min(fLowest, rArm.m_vPosition.y);
        if (rArm.m_bResting && fRestTime < 0.0f)
            fRestTime = t;
        if (rChest.m_bSettled && fSettleTime < 0.0f)
            fSettleTime = t;
    }
    // Up with its impulse, down onto the floor (not through it), and still.
    EXPECT_GT(fHighest, fStartArm + 1.0f);
    // The floor's top is y = 0, so a lowest point above 0 shows that the arm did not sink through.
    EXPECT_GT(fLowest, 0.0f);
    ASSERT_GT(fRestTime, 0.0f);
    EXPECT_LT(rArm.m_vPosition.y, 30.0f);
    // The arm's impulse has 500 along x, so it must land clearly past the walker's own x of 1000.
    EXPECT_GT(rArm.m_vPosition.x, 1010.0f);
    SVector3 v;
    pArm->GetLinearVelocity(0, v);
    EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), kWalkerPartRestSpeed);
    // It is drawn where its body lies, turned as its body is.
    SVector3 vBody, vDrawn;
    float afBody[9], afDrawn[9];
    pArm->GetBodyPosition(0, vBody);
    pArm->GetBodyRotation(0, afBody);
    // The placement used for drawing is compared with the body's own position and rotation, which
    // would reveal a turn that is lost or transposed on the way.
    ASSERT_TRUE(w.GetPartPlacement(e_WalkerPartLeftArm, &vDrawn, afDrawn));
    EXPECT_NEAR(vDrawn.x, vBody.x, 1e-3f);
    EXPECT_NEAR(vDrawn.y, vBody.y, 1e-3f);
    for (int32_t k = 0; k < 9; ++k)
        EXPECT_NEAR(afDrawn[k], afBody[k], 1e-4f) << k;
    // The chest came to rest sooner but settles only after 3 s, its physics off.
    ASSERT_GT(fSettleTime, 0.0f);
    EXPECT_GE(fSettleTime, 3.0f);
    // Resting depends on the motion, but settling on the clock: it must come within 2.5 frames
    // after the 3 s are over.
    EXPECT_LT(fSettleTime, 3.0f + 2.5f * m_World.m_fTimeStep);
    EXPECT_LT(rChest.m_vPosition.y, 40.0f);
    // Back on at a restart: the same bodies wait, switched off, for the next time.
    w.Restart();
    // The same pointer shows that the bodies are reused and not built again. The arm is back on
    // the walker, so it has no placement of its own until it comes off once more.
    EXPECT_EQ(w.GetPartBody(e_WalkerPartLeftArm), pArm);
    EXPECT_FALSE(w.GetPartPlacement(e_WalkerPartLeftArm, &vDrawn, afDrawn));
}

namespace
{
// A two-piece ragdoll (a hip box and a chest box on nodes 0 and 1, the hip
// the root) for a sandbox walker, which has no render model of its own.
SarvelEngine::SMeshPhysicsDesc TwoPieceRagdoll()
{
    // The two boxes have the same size and weight and differ only in the node they belong to. That
    // is the least a ragdoll needs to give a save with more than one piece record.
    SarvelEngine::SMeshPhysicsDesc Desc;
    for (int32_t i = 0; i < 2; ++i)
    {
        SarvelEngine::SPhysicsBoxDesc Box;
        Box.m_afHalfExtents[0] = 20.0f;
        Box.m_afHalfExtents[1] = 15.0f;
        Box.m_afHalfExtents[2] = 12.0f;
        SarvelEngine::SPhysicsBodyDesc Body;
        Body.m_aBoxes.push_back(Box);
        Body.m_nNode = i;
        Body.m_fMass = 3.0f;
        Desc.m_aBodies.push_back(Body);
    }
    Desc.m_nRootBody = 0;
    return Desc;
}

// An unturned placement at the given point, raised by p_fUp. The fourth column holds the position,
// so [1][3] is the height; the checks below read it that way.
SMatrix34 Lifted(const SVector3& p_rAt, float p_fUp)
{
    return {{{1, 0, 0, p_rAt.x}, {0, 1, 0, p_rAt.y + p_fUp}, {0, 0, 1, p_rAt.z}}};
}
} // namespace

// A walker dead inside the world saves its ragdoll's pieces after its 76
// bytes; restored, the body lies in the saved pose, still; a damaged or cut
// corpse record refuses the whole record, whose bytes stay skipped.
TEST_F(ZombieSimpleHits, ADeadWalkersRagdollLiesInItsSavedPoseAfterARestoreAndABadCorpseIsRefusedWhole)
{
    SPhysicsFloor oFloor;
    const SarvelEngine::SMeshPhysicsDesc Desc = TwoPieceRagdoll();
    const float afRows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    CTestWalker& w = Walker({1100, 0, 900});
    ASSERT_TRUE(w.m_Ragdoll.Create(oFloor.m_pEngine.get(), &Desc, w.m_vPosition, afRows));
    // GetSaveSize counts both pieces although the walker still lives. It is the most the record
    // can take, while Save writes the pieces only for a corpse.
    EXPECT_EQ(w.GetSaveSize(), int32_t(kWalkerSaveSize + 2 * kRagdollRecordSize));
    // Alive: no corpse record.
    std::vector<uint8_t> aSave(kWalkerSaveSize + 2 * kRagdollRecordSize + 8, 0xAB);
    EXPECT_EQ(w.Save(aSave.data(), uint32_t(aSave.size())), int32_t(kWalkerSaveSize));

    Hit(w, w.m_fHealth + 1.0f, 2, false);
    ASSERT_TRUE(w.IsDead());
    // The sandbox walker has no skeleton to start from: its pieces fall from above it.
    for (int32_t i = 0; i < 2; ++i)
        w.m_Ragdoll.PlacePiece(i, Lifted(w.m_vPosition, 150.0f + 40.0f * float(i)));
    // Started after both pieces are placed, at 150 and 190 above the walker, so they fall from
    // these places. The push along x that follows makes the resting place differ from the walker's
    // own position.
    w.m_Ragdoll.Start();
    w.m_Ragdoll.SetPieceVelocity(0, {200, 0, 0}, {0, 0, 3});
    // The pose is taken only once the ragdoll is frozen, since a moving one would have no fixed
    // pose to compare with.
    for (int32_t i = 0; i < 600 && !w.m_Ragdoll.IsFrozen(); ++i)
    {
        oFloor.Step(m_World.m_fTimeStep);
        Frame();
    }
    ASSERT_TRUE(w.m_Ragdoll.IsFrozen());
    const SMatrix34 aPose[2] = {w.m_Ragdoll.GetPieceWorld(0), w.m_Ragdoll.GetPieceWorld(1)};
    EXPECT_LT(aPose[0].m_af[1][3], 40.0f) << "it fell to the floor";
    EXPECT_GT(aPose[0].m_af[0][3], 1110.0f) << "pushed along x";
    const int32_t nSize = int32_t(kWalkerSaveSize + 2 * kRagdollRecordSize);
    // One byte too few gives 0: the record is not written without its corpse as a smaller one that
    // would read back as complete.
    ASSERT_EQ(w.Save(aSave.data(), uint32_t(nSize - 1)), 0) << "no room for the corpse";
    ASSERT_EQ(w.Save(aSave.data(), uint32_t(aSave.size())), nSize);

    CTestWalker& v = Walker({0, 0, 0});
    ASSERT_TRUE(v.m_Ragdoll.Create(oFloor.m_pEngine.get(), &Desc, v.m_vPosition, afRows));
    ASSERT_EQ(v.Restore(aSave.data(), uint32_t(aSave.size())), nSize);
    // Thirty more physics steps would move a body that had been restored loose, so an unchanged
    // pose shows that it stays frozen.
    for (int32_t i = 0; i < 30; ++i)
    {
        oFloor.Step(m_World.m_fTimeStep);
        Frame();
    }
    EXPECT_TRUE(v.IsDead());
    EXPECT_TRUE(v.m_Ragdoll.IsFrozen());
    for (int32_t nPiece = 0; nPiece < 2; ++nPiece)
    {
        const SMatrix34 M = v.m_Ragdoll.GetPieceWorld(nPiece);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(M.m_af[r][c], aPose[nPiece].m_af[r][c], c == 3 ? 0.01f : 1e-4f) << nPiece << r << c;
    }

    // A corpse record that does not read back, or is cut short, refuses the
    // walker's record whole; the bytes it owns are still answered.
    CTestWalker& u = Walker({500, 0, 500});
    ASSERT_TRUE(u.m_Ragdoll.Create(oFloor.m_pEngine.get(), &Desc, u.m_vPosition, afRows));
    const float fHealth = u.m_fHealth;
    std::vector<uint8_t> aBad(aSave.begin(), aSave.begin() + nSize);
    const float fNan = std::nanf("");
    // Byte 20 of the second piece's record. The first piece and the walker's own bytes are still
    // valid, so a restore that applied them before reading on would leave u changed.
    std::memcpy(&aBad[kWalkerSaveSize + kRagdollRecordSize + 20], &fNan, 4); // the second piece's position y
    EXPECT_EQ(u.Restore(aBad.data(), uint32_t(aBad.size())), nSize);
    // Cut inside the corpse, the record still owns the bytes that are there, so nSize - 1 is
    // returned and u is left alone.
    EXPECT_EQ(u.Restore(aSave.data(), uint32_t(nSize - 1)), nSize - 1);
    EXPECT_FALSE(u.IsDead());
    EXPECT_FLOAT_EQ(u.m_fHealth, fHealth);
    EXPECT_NEAR(u.m_vPosition.x, 500.0f, 1e-3f);
    EXPECT_FALSE(u.m_Ragdoll.IsActive());
}

TEST(ZombieSimpleRules, TheSaveRecordRoundTripsAtItsOffsets)
{
    SWalkerSaveRecord r;
    r.m_fHealth = 12.5f;
    r.m_vPosition = {1, -2, 3};
    r.m_vDirection = {0, 0, 1};
    r.m_nTarget = 0x123456;
    r.m_bRunning = 1;
    r.m_nCell = 513;
    r.m_nSpawner = 0x01000020;
    r.m_nPlainArrows = 3;
    r.m_nHelmetItem = 77;
    r.m_bHelmet = r.m_bHelmetIsItem = 1;
    uint8_t a[kWalkerSaveSize];
    // The filler makes untouched bytes visible: the padding at 35 and 38 must be written as 0 and
    // not left as they were, so that equal walkers give equal records.
    std::memset(a, 0xAB, sizeof(a));
    WriteWalkerSaveRecord(r, a);
    EXPECT_EQ(a[35], 0);
    EXPECT_EQ(a[38], 0);
    // The cell takes two bytes, low byte first: 513 is 1 + 2 * 256.
    EXPECT_EQ(a[36] | a[37] << 8, 513);
    EXPECT_EQ(a[52], 3);
    EXPECT_EQ(a[73], 1);
    SWalkerSaveRecord b;
    ASSERT_TRUE(ReadWalkerSaveRecord(a, sizeof(a), &b, nullptr));
    EXPECT_EQ(std::memcmp(&b.m_vPosition, &r.m_vPosition, sizeof(SVector3)), 0);
    EXPECT_EQ(b.m_nTarget, r.m_nTarget);
    EXPECT_EQ(b.m_nCell, r.m_nCell);
    EXPECT_EQ(b.m_nSpawner, r.m_nSpawner);
    EXPECT_EQ(b.m_nHelmetItem, 77);
    EXPECT_EQ(b.m_bHelmetIsItem, 1);
}

namespace
{
class CTestElectric : public CZombieElectric
{
  public:
    // Prepared in the same order as CTestWalker: position and id first, then Init and Restart,
    // then the mark for the active list.
    explicit CTestElectric(const SVector3& p_rPosition) : CZombieElectric(true)
    {
        m_vPosition = p_rPosition;
        m_nId = 0x03000000u | static_cast<uint32_t>(GetRegistryIndex() & 0xFFFF);
        Init();
        Restart();
        m_bInActiveList = true;
    }
};

class ZombieElectric : public ZombieSimpleHits
{
  protected:
    void SetUp() override
    {
        ZombieSimpleHits::SetUp();
        GetZombieElectricServices().m_fnSound = [this](CZombieSimple&, int32_t n, float, float)
        { m_anElectricSounds.push_back({m_fClock, n}); };
    }
    // The electric zombies go first, while their services and the base fixture's world still
    // stand.
    void TearDown() override
    {
        m_apElectrics.clear();
        ResetZombieElectricServices();
        ZombieSimpleHits::TearDown();
    }
    // Kept in a list of its own, which Frame does not update. Tests with electric zombies must
    // therefore call Step, or these would stand still. Unlike Walker, it does not turn the zombie
    // towards the player.
    CTestElectric& Electric(const SVector3& p)
    {
        auto* w = new CTestElectric(p);
        m_apElectrics.emplace_back(w);
        w->ParkInPool();
        SendNpcScript(*w, 102, -1);
        w->GoIdle(0.0f);
        return *w;
    }
    // Counts the armour's answers: hits on the player of type 30 with no damage. Ordinary swings
    // have another type and do not enter the count.
    int32_t ShocksToPlayer() const
    {
        int32_t n = 0;
        for (const SHitSent& h : m_aHits)
            n += h.m_pVictim == m_pPlayer.get() && h.m_Hit.m_nDamageType == 30 && h.m_Hit.m_fDamage == 0.0f ? 1 : 0;
        return n;
    }
    // Frame moves the world and the plain walkers, then the electric zombies update within the
    // same frame time.
    void Step()
    {
        Frame();
        for (auto& p : m_apElectrics)
            p->Update();
    }
    std::vector<std::unique_ptr<CTestElectric>> m_apElectrics;
    std::vector<std::pair<float, int32_t>> m_anElectricSounds;
};
} // namespace

TEST_F(ZombieElectric, ItsArmourShocksTheAttackerUntilAHeadshotPutsItDownForATime)
{
    CTestElectric& z = Electric({1000, 0, 1000});
    const float fFull = z.m_fHealth;
    // With the armour up, a body blow costs no health and sends one shock back to its attacker.
    Hit(z, 5.0f, 3, false);
    EXPECT_FLOAT_EQ(z.m_fHealth, fFull);
    EXPECT_EQ(ShocksToPlayer(), 1);
    // A shot in the head does no damage either, but the armour goes down.
    Hit(z, 5.0f, 4, true);
    EXPECT_FLOAT_EQ(z.m_fHealth, fFull);
    EXPECT_TRUE(Sent(e_WalkerMsgHelmetSparks));
    EXPECT_EQ(z.m_nFxMode, 0);
    const float fDown = z.m_fArmourDownTimer;
    // The time must be over 1.5 s, or the warning that sounds 1.5 s before the end could not be
    // timed below.
    ASSERT_GT(fDown, 1.5f);
    Hit(z, 5.0f, 3, false);
    // With the armour down the same blow takes its full 5, and the shock count stays at 1.
    EXPECT_FLOAT_EQ(z.m_fHealth, fFull - 5.0f);
    EXPECT_EQ(ShocksToPlayer(), 1);
    // The warning sound plays 1.5 s before the armour is back.
    const float fStart = m_fClock;
    for (int32_t i = 0; i < int32_t(fDown * 60.0f) + 30 && !z.IsArmourUp(); ++i)
        Step();
    EXPECT_TRUE(z.IsArmourUp());
    ASSERT_EQ(m_anElectricSounds.size(), 1u);
    EXPECT_EQ(m_anElectricSounds[0].second, 1171);
    // The warning is expected fDown - 1.5 s after the start, for example after 4.5 s if the armour
    // is down for 6 s, give or take three frames.
    EXPECT_NEAR(m_anElectricSounds[0].first - fStart, fDown - 1.5f, 3.0f / 60.0f);
    EXPECT_EQ(z.m_nFxMode, 1);
}

TEST_F(ZombieElectric, AnElectricHitOverchargesItAndItsNextBlowShocksTheVictim)
{
    CTestElectric& z = Electric({1000, 0, 1000});
    const float fFull = z.m_fHealth;
    Hit(z, 50.0f, 30, false);
    // The type 30 blow of 50 is taken up as a charge, not as damage. Effect mode 2 stands for
    // overcharged, 1 for armour up and 0 for armour down.
    EXPECT_FLOAT_EQ(z.m_fHealth, fFull);
    EXPECT_TRUE(z.IsOvercharged());
    EXPECT_EQ(z.m_nFxMode, 2);
    z.OnSwingLanded(*m_pPlayer);
    EXPECT_EQ(ShocksToPlayer(), 1);
    EXPECT_FALSE(z.IsOvercharged());
    EXPECT_EQ(z.m_nFxMode, 1);
    // The charge is spent on the first blow that lands, so the second one shocks nobody and the
    // count stays at 1.
    z.OnSwingLanded(*m_pPlayer);
    EXPECT_EQ(ShocksToPlayer(), 1);
}

TEST_F(ZombieElectric, ACorpseRevivesFromAnElectricHitOrAnotherZombiesArcButNotAfterAFinishingMove)
{
    CTestElectric& a = Electric({1000, 0, 1000});
    // Putting the armour down by hand lets the next blow kill; otherwise it would be absorbed. The
    // other tests that need a corpse do the same.
    a.m_fArmourDownTimer = 5.0f;
    Hit(a, a.m_fHealth + 1.0f, 4, false);
    for (int32_t i = 0; i < 10; ++i)
        Step();
    ASSERT_TRUE(a.IsDead());
    EXPECT_EQ(a.m_nFxMode, 0);
    // The blow has no damage; its type alone starts the revival, which ends with full health.
    Hit(a, 0.0f, 30, false);
    EXPECT_FALSE(a.IsDead());
    EXPECT_EQ(a.GetState(), kElectricReviving);
    for (int32_t i = 0; i < 240 && a.GetState() == kElectricReviving; ++i)
        Step();
    EXPECT_NE(a.GetState(), kElectricReviving);
    EXPECT_FLOAT_EQ(a.m_fHealth, a.m_Tuning.m_fHealth);

    // Killed again near a living electric zombie: its arc (once) brings it back.
    CTestElectric& b = Electric({1100, 0, 1000});
    a.m_fArmourDownTimer = 5.0f;
    Hit(a, a.m_fHealth + 1.0f, 4, false);
    int32_t nArcs = 0;
    for (int32_t i = 0; i < 600 && a.IsDead(); ++i)
    {
        // Remembers how many messages there were before the step, so only those sent in this step
        // are counted.
        const size_t n = m_anOwn.size();
        Step();
        for (size_t k = n; k < m_anOwn.size(); ++k)
            nArcs += m_anOwn[k] == e_ElectricMsgReviveArc ? 1 : 0;
    }
    EXPECT_FALSE(a.IsDead());
    EXPECT_GE(nArcs, 1);
    EXPECT_FALSE(b.IsDead());

    // Kill and revive messages that the zombie did not send itself change nothing.
    CTestElectric& d = Electric({2000, 0, 2000});
    // The message arrives without the zombie having asked for it, so a kill sent from outside has
    // no effect.
    d.OnInstanceMessage(e_ElectricMsgKill, nullptr, 0);
    EXPECT_FALSE(d.IsDead());

    // A corpse of a finishing move stays dead.
    CTestElectric& c = Electric({3000, 0, 3000});
    // The mark of a finishing move has to be set before the death, since it is what rules the
    // revival out.
    c.m_bFinishedOff = true;
    c.m_fArmourDownTimer = 5.0f;
    Hit(c, c.m_fHealth + 1.0f, 4, false);
    for (int32_t i = 0; i < 5; ++i)
        Step();
    Hit(c, 0.0f, 30, false);
    EXPECT_TRUE(c.IsDead());
}

TEST_F(ZombieElectric, ACorpseNearASwitchedOnPylonRevivesFromItsBoltsAndNotFromOneThatIsOff)
{
    for (const char* psz : {"Zombie Electric distance resurect pylone electrique: 700"})
        ParseVarLine(psz, static_cast<int>(std::strlen(psz)), k_nGeneralVarCount, GetGeneralVarTable());
    CLightningAccumulator oPylon;
    oPylon.m_nId = 0x01000000u | 0x7F00u;
    oPylon.m_vPosition = {1300, 0, 1000};
    oPylon.Init();
    // The bolts start from this point, 150 above the ground. It is set after Init so that Init
    // cannot replace it, and it is found again in the zombie's pylon source at the end of the
    // revival.
    oPylon.m_vBluePoint = {1300, 150, 1000};
    oPylon.m_bPowered = false;
    ASSERT_FALSE(IsSwitchedOnPylon(oPylon));
    CTestElectric& a = Electric({1000, 0, 1000});
    a.m_fArmourDownTimer = 5.0f;
    Hit(a, a.m_fHealth + 1.0f, 4, false);
    const auto Arcs = [this]
    { return std::count(m_anOwn.begin(), m_anOwn.end(), uint16_t(e_ElectricMsgReviveArc)); };
    for (int32_t i = 0; i < 120; ++i)
        Step();
    // Without power the pylon revives nobody (though the corpse lies near one).
    EXPECT_TRUE(a.IsDead());
    EXPECT_EQ(Arcs(), 0);
    // The last argument chooses between any pylon and only one that is switched on. With false the
    // unpowered pylon is still found, so the missing revival is due to the power and not to the
    // distance.
    EXPECT_EQ(GetZombieElectricServices().m_fnPylonNear(a.m_vPosition, 700.0f, false), &oPylon);
    // Powered and charged, it arcs into the corpse once; the corpse stands up.
    oPylon.m_bPowered = true;
    ASSERT_TRUE(IsSwitchedOnPylon(oPylon));
    EXPECT_EQ(GetZombieElectricServices().m_fnPylonNear(a.m_vPosition, 700.0f, true), &oPylon);
    // The pylon is 300 units away along x: found within 700, not within 200.
    EXPECT_EQ(GetZombieElectricServices().m_fnPylonNear(a.m_vPosition, 200.0f, true), nullptr);
    float fBolts = 0.0f;
    for (int32_t i = 0; i < 120 && a.IsDead(); ++i)
    {
        Step();
        // Keeps the highest value seen, because the timer may have run out again by the time the
        // corpse stands.
        fBolts = std::max(fBolts, a.m_ElectricFx.GetReviveTimer());
    }
    EXPECT_FALSE(a.IsDead());
    EXPECT_EQ(a.GetState(), kElectricReviving);
    EXPECT_EQ(Arcs(), 1);
    EXPECT_GT(fBolts, 0.0f);
    EXPECT_FLOAT_EQ(a.m_PylonSource.m_afPoint[1], 150.0f);
    // On the other machine the host's arc message shows the pylon's bolts;
    // one naming neither an electric zombie nor a pylon is refused.
    CTestElectric& b = Electric({2000, 0, 2000});
    b.m_fArmourDownTimer = 5.0f;
    Hit(b, b.m_fHealth + 1.0f, 4, false);
    ASSERT_TRUE(b.IsDead());
    // From here the machine is not the host, so the link to a reviver comes from the message alone
    // and not from the zombie's own search.
    GetCharacterServices().m_fnIsHostOrOffline = [] { return false; };
    SShortPairMsg Arc;
    uint8_t ab[8];
    // An index that belongs to no electric zombie or pylon here. The link must stay off until the
    // same message carries the pylon's index.
    Arc.m_nFirst = 0x7EFF;
    b.OnInstanceMessage(e_ElectricMsgReviveArc, ab, Arc.Pack(ab, sizeof(ab)));
    EXPECT_FALSE(b.m_bReviverLinked);
    Arc.m_nFirst = int16_t(oPylon.GetIndex());
    b.OnInstanceMessage(e_ElectricMsgReviveArc, ab, Arc.Pack(ab, sizeof(ab)));
    EXPECT_TRUE(b.m_bReviverLinked);
    EXPECT_GT(b.m_ElectricFx.GetReviveTimer(), 0.0f);
    GetCharacterServices().m_fnIsHostOrOffline = nullptr;
}

TEST_F(ZombieElectric, ItsSaveRecordKeepsTheTimersAndRefusesBadOnes)
{
    CTestElectric& z = Electric({1000, 0, 1000});
    z.m_fArmourDownTimer = 4.5f;
    z.m_bFinishedOff = true;
    uint8_t a[kZombieElectricSaveSize];
    // The filler would show through in bytes 78 and 79 if Save left its padding unwritten.
    std::memset(a, 0xAB, sizeof(a));
    ASSERT_EQ(z.Save(a, sizeof(a)), int32_t(kZombieElectricSaveSize));
    EXPECT_EQ(a[78], 0);
    EXPECT_EQ(a[79], 0);
    CTestElectric& y = Electric({0, 0, 0});
    ASSERT_EQ(y.Restore(a, sizeof(a)), int32_t(kZombieElectricSaveSize));
    EXPECT_FLOAT_EQ(y.m_fArmourDownTimer, 4.5f);
    EXPECT_TRUE(y.m_bFinishedOff);
    EXPECT_NEAR(y.m_vPosition.x, 1000.0f, 1e-3f);
    CTestElectric& x = Electric({500, 0, 500});
    // The two top bytes of the time become 0xFFC0, which reads as not a number. The full size is
    // still returned so that a reader can go on, while position and finishing mark stay as they
    // were.
    a[87] = 0xFF; // the armour-down time is not a number
    a[86] = 0xC0;
    EXPECT_EQ(x.Restore(a, sizeof(a)), int32_t(kZombieElectricSaveSize));
    EXPECT_NEAR(x.m_vPosition.x, 500.0f, 1e-3f);
    EXPECT_FALSE(x.m_bFinishedOff);
}

// The electric zombies draw their loot from decks of their own at a fixed 30
// in 100, whatever the walkers' percentages; the decks go with the last
// electric zombie.
TEST_F(ZombieElectric, ItsLootComesFromItsOwnDecksAtThirtyInAHundred)
{
    CScratchCatalogue oCatalogue;
    const int32_t nAmmo = oCatalogue.m_pCatalogue->FindByName("AMMO_HANDMADE_GUNS");
    const int32_t nFabric = oCatalogue.m_pCatalogue->FindByName("FABRIC");
    ASSERT_GE(nAmmo, 0);
    // The walkers' percentages are put at 0, so the 30 drops counted below cannot have come from
    // the walkers' decks.
    CZombieSimple::SetDropPercents(0, 0);
    CTestElectric& z = Electric({1000, 0, 1000});
    int32_t nA = 0, nF = 0;
    for (int32_t i = 0; i < 100; ++i)
        z.DropWalkerLoot();
    for (auto& d : m_aDrops)
    {
        nA += d.first == nAmmo ? 1 : 0;
        nF += d.first == nFabric ? 1 : 0;
    }
    EXPECT_EQ(nA, 30);
    // The fabric deck feeds the 70 that dropped no ammunition.
    EXPECT_GT(nF, 0);
    // At most the deck's 30 successes can give fabric. Fewer are possible, as some may stay
    // undrawn when only 70 of the 100 kills reach the deck.
    EXPECT_LE(nF, 30);
    // The walkers' own decks still hold their zero.
    EXPECT_FALSE(CZombieSimple::GetDeck(e_WalkerDeckDrop) != nullptr && CZombieSimple::GetDeck(e_WalkerDeckDrop)->Draw());
    EXPECT_NE(z.GetOwnDeck(e_WalkerDeckDrop), CZombieSimple::GetDeck(e_WalkerDeckDrop));
    EXPECT_TRUE(CZombieElectric::HaveElectricDecks());
    // Destroying the only electric zombie must take the decks with it.
    m_apElectrics.clear();
    EXPECT_FALSE(CZombieElectric::HaveElectricDecks());
    CZombieSimple::SetDropPercents(30, 30);
}

// Whether a corpse may come back is judged as it falls: one far from the
// navigation graph is not revived by an electric hit, and one with no pylon
// near it is released once it is not drawn; one beside a pylon stays.
TEST_F(ZombieElectric, TheCorpseIsJudgedAsItFallsAndOnlyOneWithoutAPylonIsReleased)
{
    // Makes x = 4000 the edge of the graph: the first zombie dies outside it and the second
    // inside.
    GetZombieElectricServices().m_fnNearNavNode = [](const SVector3& p) { return p.x < 4000.0f; };
    CTestElectric& a = Electric({5000, 0, 5000});
    a.m_fArmourDownTimer = 5.0f;
    Hit(a, a.m_fHealth + 1.0f, 4, false);
    ASSERT_TRUE(a.IsDead());
    // Checked without a step in between, so the judgement must have been made within the killing
    // blow itself.
    EXPECT_FALSE(a.m_bNearNavNode);
    EXPECT_TRUE(a.m_bReleasable);
    Hit(a, 0.0f, 30, false);
    EXPECT_TRUE(a.IsDead());
    a.m_bDrawnThisFrame = true;
    // The corpse is hidden only in a pass in which it was not drawn, so it cannot vanish before
    // the player's eyes.
    a.CheckCorpseVisibility();
    EXPECT_FALSE(a.m_bCorpseHidden);
    a.m_bDrawnThisFrame = false;
    a.CheckCorpseVisibility();
    EXPECT_TRUE(a.m_bCorpseHidden);

    // Beside a pylon the corpse is kept, drawn or not.
    CFireWaterGenerator oPylon(e_Generator_Electricity);
    oPylon.m_vPosition = {1200, 0, 1000};
    // Answers with the pylon whatever place, distance or power is asked for. It refers to a local
    // object, and TearDown resets the service.
    GetZombieElectricServices().m_fnPylonNear = [&](const SVector3&, float, bool) { return &oPylon; };
    CTestElectric& b = Electric({1000, 0, 1000});
    b.m_fArmourDownTimer = 5.0f;
    Hit(b, b.m_fHealth + 1.0f, 4, false);
    ASSERT_TRUE(b.IsDead());
    EXPECT_TRUE(b.m_bNearNavNode);
    EXPECT_FALSE(b.m_bReleasable);
    b.m_bDrawnThisFrame = false;
    b.CheckCorpseVisibility();
    EXPECT_FALSE(b.m_bCorpseHidden);
}

// On a story level an electric zombie whose quests do not let it show is
// never drawn; a burning one does not count as visible and alive.
TEST_F(ZombieElectric, ItsQuestsHideItOnAStoryLevelAndABurningOneIsNotVisibleAndAlive)
{
    CTestElectric& z = Electric({1000, 0, 1000});
    int32_t nQuest = 0;
    GetLevelObjectServices().m_fnQuestState = [&](int32_t) { return nQuest; };
    z.m_nShowAfterQuest = 40;
    m_bStory = true;
    // Marked as drawn before the call, so the cleared mark and view mask below are the work of
    // ApplyQuestVisibility. Its return value tells whether the quests hide the zombie.
    z.m_bDrawnThisFrame = true;
    z.m_nViewMask = 1;
    EXPECT_TRUE(z.ApplyQuestVisibility());
    EXPECT_FALSE(z.m_bDrawnThisFrame);
    EXPECT_EQ(z.m_nViewMask, 0);
    // Once the quest is done the framework's rule stands.
    nQuest = 2;
    z.m_bDrawnThisFrame = true;
    z.m_nViewMask = 1;
    // State 2 counts as done. The call then returns false and leaves the drawn mark as it found
    // it.
    EXPECT_FALSE(z.ApplyQuestVisibility());
    EXPECT_TRUE(z.m_bDrawnThisFrame);
    // Off a story level the quests hide nothing.
    nQuest = 0;
    m_bStory = false;
    EXPECT_FALSE(z.ApplyQuestVisibility());
    // The lambda refers to the local nQuest, so it is removed before the test ends.
    GetLevelObjectServices().m_fnQuestState = nullptr;

    z.m_bDrawnThisFrame = true;
    EXPECT_TRUE(z.IsVisibleAndAlive());
    z.m_bFireBurning = true;
    EXPECT_FALSE(z.IsVisibleAndAlive());
    z.m_bFireBurning = false;
}

// The electric zombie runs and falls burning as the walker does; as it falls
// its electricity goes out on every machine (message 99).
// A live walker on lava ground catches fire with no one credited; the
// electric zombie does not, nor does a dead walker.
TEST_F(ZombieElectric, AWalkerOnLavaGroundCatchesFireButTheElectricZombieDoesNot)
{
    CTestWalker& w = Walker({600, 0, 900});
    CTestWalker& d = Walker({800, 0, 900});
    CTestElectric& z = Electric({1200, 0, 900});
    d.Die(nullptr, 0);
    // The ground mark is set by hand on all three, so the differing results come from being alive
    // and from the type and not from where they stand.
    w.m_bOnSpecialGround = d.m_bOnSpecialGround = z.m_bOnSpecialGround = true;
    Step();
    EXPECT_TRUE(w.IsBurning());
    EXPECT_EQ(w.m_nFireKind, 0) << "an ordinary fire: no burning run";
    // Nobody is credited, since the ground and not a character lit the fire.
    EXPECT_EQ(w.m_pInstigator, nullptr);
    EXPECT_FALSE(d.IsBurning());
    EXPECT_FALSE(z.IsBurning());
}

TEST_F(ZombieElectric, ASetAlightOneRunsFallsAndItsElectricityGoesOut)
{
    CTestElectric& z = Electric({1000, 0, 1000});
    z.m_fHealth = 50.0f;
    z.m_Tuning.m_fBurnRate = 2.0f;
    z.Ignite(int32_t(m_pPlayer->m_nId), 3);
    Step();
    ASSERT_EQ(z.GetState(), e_WalkerBurningRun);
    // The electricity stays on during the run. The message must come with the fall, so its absence
    // here fixes the moment.
    EXPECT_FALSE(Sent(e_ElectricMsgModeOff));
    for (int32_t i = 0; i < 300 && z.GetState() == e_WalkerBurningRun; ++i)
        Step();
    ASSERT_EQ(z.GetState(), e_WalkerBurningCollapse);
    EXPECT_TRUE(Sent(e_ElectricMsgModeOff));
    EXPECT_EQ(z.m_nFxMode, 0);
}

// The pieces that come off by variant and appearance set: set 1 of variant A
// wears type A's pieces, set 3 of every variant but the tall one a helmet,
// and a set outside 1-3 the first set's.
TEST(ZombieSimpleRules, ThePiecesOfEachAppearanceSet)
{
    const struct
    {
        int32_t m_nVariant, m_nSet, m_nPart;
        const char* m_pszPath;
    } aCases[] = {
        {0, 0, e_WalkerPartLeftArm, "ZombieTypeD/LeftArm/Compiled/ZombieTypeB_LeftArm.cmh"},
        {0, 1, e_WalkerPartLeftArm, "ZombieTypeA/LeftArm/Compiled/LeftArm_ZombieTypeA.cmh"},
        {0, 2, e_WalkerPartHead, "ZombieTypeG/Compiled/Head_ZombieTypeG.cmh"},
        {0, 3, e_WalkerPartHelmet, "ZombieTypeC/Casque/Compiled/Casque.cmh"},
        {0, 1, e_WalkerPartHelmet, ""},
        {1, 1, e_WalkerPartChest, "ZombieTypeF/Chest/Compiled/ZombieTypeB_Chest.cmh"},
        {1, 3, e_WalkerPartRightArm, "ZombieMutilatedVolcano03/RightArm/Compiled/Zombie.cmh"},
        {2, 2, e_WalkerPartHelmet, "ZombieTypeC/Casque/Compiled/Casque.cmh"},
        {2, 1, e_WalkerPartHead, "ZombieTypeE/Compiled/Head_ZombieTypeC.cmh"},
        {2, 7, e_WalkerPartHead, "ZombieTypeC/Compiled/Head_ZombieTypeC.cmh"},
        {kZombieTallVariant, 3, e_WalkerPartHead, ""},
    };
    for (const auto& C : aCases)
    {
        // An empty path in the table means that the set has no such piece, so the common directory
        // is put in front only of the others.
        const std::string sExpected = C.m_pszPath[0] != '\0' ? std::string("ObjetCommun/Characters/") + C.m_pszPath : "";
        // The call takes variant, part and set, while the table lists variant, set and part; keep
        // this in mind when adding rows.
        EXPECT_EQ(CZombieSimple::GetPartModelPath(C.m_nVariant, C.m_nPart, C.m_nSet), sExpected)
            << C.m_nVariant << " " << C.m_nSet << " " << C.m_nPart;
    }
}
