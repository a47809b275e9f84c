// Safe rooms on a fake level: the prompts of the door, the save point and
// the bed by the room's geometry, the siege started by the first door use,
// wave characters placed only at nodes hidden from player 0's camera, the
// green beacon once the siege is over and nobody is threatened, the wave
// messages of story and escape levels, and the room's save record.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/npc_population.h"
#include "game/objects/safe_room.h"
#include "game/objects/virtual_npc_spawner.h"
#include "network/network_instance.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
constexpr int32_t kPlainType = 99999;
constexpr int32_t kRoomIndex = 3;
// The hidden node: every ray from around it to the camera hits something.
const SVector3 kHidden = {3000, 0, 0};
// Seen from the camera.
const SVector3 kSeen = {0, 0, 3000};
// Hidden except from 100 above it.
const SVector3 kHalfHidden = {-3000, 0, 0};

bool Near(const SVector3& a, const SVector3& b, float d)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z <= d * d;
}

class SafeRoomTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearLevelObjectBuilders();
        RegisterSafeRooms();
        m_pLevel = std::make_unique<CFakeLevel>(64);
        m_pServices = std::make_unique<CServiceRecorder>();
        m_pServices->m_nHost = 1;
        CreateInstanceEvent();
        ResetVirtualSpawnerSettings();
        SeedRandom(3);
        GetLevelObjectServices().m_fnCameraFrame = [](SVector3* p_pEye, SVector3* p_pForward)
        {
            *p_pEye = {0, 200, 0};
            *p_pForward = {0, 0, 1};
            return true;
        };
        SSafeRoomHooks& h = GetSafeRoomHooks();
        h = SSafeRoomHooks();
        h.m_fnSearchNodes = [this](const SVector3&, float, float, float, bool, std::vector<SVector3>& p_rOut)
        {
            ++m_nSearches;
            p_rOut = m_avNodes;
        };
        h.m_fnSegmentBlocked = [](const SVector3& a, const SVector3&)
        { return Near(a, kHidden, 150.0f) || (Near(a, kHalfHidden, 150.0f) && a.y < 50.0f); };
        h.m_fnIsPlayerThreatened = [this](float p_fDistance)
        {
            m_fThreatDistance = p_fDistance;
            return m_bThreatened;
        };
        h.m_fnTryCheckpoint = [this] { ++m_nCheckpoints; };
        h.m_fnLevelKind = [this] { return m_nLevelKind; };
        h.m_fnIsOneShotEscape = [this] { return m_bEscape; };
        h.m_fnEscapeIsland = [] { return 2; };
        SNpcPopulationHooks& n = GetNpcPopulationHooks();
        n = SNpcPopulationHooks();
        n.m_fnTake = [this](int32_t p_nKind, int32_t, bool) -> CInstance_Game*
        {
            if (m_nPool <= 0 || p_nKind != 10)
                return nullptr;
            --m_nPool;
            return m_pNpc;
        };
        n.m_fnAppear = [this](CInstance_Game&, const SVector3& p_rAt, const SVector3&, CInstance_Game*)
        { m_aAppeared.push_back({p_rAt, Time()}); };
        SPlayerList& rPlayers = GetPlayerList();
        rPlayers = SPlayerList();
        rPlayers.m_apPlayers[rPlayers.m_nCount++] = Make(1, {0, 0, 0}, kPlainType);
        m_pNpc = Make(2, {0, 0, 0}, kPlainType);
        m_pRoom = dynamic_cast<CSafeRoom*>(Make(kRoomIndex, {0, 0, 0}, kSafeRoomType));
        ASSERT_NE(m_pRoom, nullptr);
        m_pRoom->OnLevelLoaded();
        // Without the model: the room's points as its bones would give them.
        m_pRoom->m_vSavePoint = {120, 0, 100};
        m_pRoom->m_vBed1 = {-120, 50, 90};
        m_pRoom->m_vDoor = {50, 0, -195};
    }
    void TearDown() override
    {
        GetSafeRoomHooks() = SSafeRoomHooks();
        GetNpcPopulationHooks() = SNpcPopulationHooks();
        GetPlayerList() = SPlayerList();
        m_pLevel.reset();
        m_pServices.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
        ResetVirtualSpawnerSettings();
    }
    float Time() const { return g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f; }
    CInstance_Game* Make(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nType)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), p_nType}));
        return m_pLevel->GetGame(p_nIndex);
    }
    void Run(float p_fSeconds, float p_fStep = 0.05f)
    {
        const int n = static_cast<int>(p_fSeconds / p_fStep + 0.5f);
        for (int i = 0; i < n; ++i)
        {
            m_pLevel->Frame(p_fStep);
            m_pRoom->Update();
        }
    }
    void UseDoor() { m_pRoom->OnInstanceMessage(e_SafeRoomMsgDoor, nullptr, 0); }
    void AddWave(int32_t p_nStart, int32_t p_nMaximum)
    {
        m_pRoom->OnScriptMessage(
            Message(378, {int32_t(m_pRoom->m_nId), 10, p_nStart, p_nMaximum, 0, int32_t(CFakeLevel::IdOf(2)), 594}));
    }

    struct SAppeared
    {
        SVector3 m_vAt;
        float m_fTime;
    };
    std::unique_ptr<CFakeLevel> m_pLevel;
    std::unique_ptr<CServiceRecorder> m_pServices;
    CSafeRoom* m_pRoom = nullptr;
    CInstance_Game* m_pNpc = nullptr;
    std::vector<SVector3> m_avNodes;
    std::vector<SAppeared> m_aAppeared;
    int32_t m_nPool = 10;
    int32_t m_nSearches = 0;
    int32_t m_nCheckpoints = 0;
    int32_t m_nLevelKind = 10;
    bool m_bEscape = false;
    bool m_bThreatened = false;
    float m_fThreatDistance = 0.0f;
};
} // namespace

TEST_F(SafeRoomTest, PromptsFollowTheSavePointTheBedAndTheDoorSides)
{
    Run(0.1f);
    const struct
    {
        SVector3 m_vAt;
        bool m_bDoorOpen;
        const char* m_pszWant; // "save", "bed", "door" or "none"
    } aCases[] = {
        {{150, 0, 60}, false, "save"},   // 50 from the save point
        {{-120, 0, 150}, false, "bed"},  // 78 from bed 1
        {{50, 0, -260}, false, "door"},  // outside a closed door
        {{50, 0, -260}, true, "none"},   // outside an open door
        {{50, 0, -140}, true, "door"},   // inside, on the beds' side
        {{50, 0, -400}, false, "none"},  // too far from the door
        {{5000, 0, 0}, false, "none"},   // far from the room
    };
    for (const auto& c : aCases)
    {
        m_pRoom->m_bDoorClosed = !c.m_bDoorOpen;
        SSafeRoomInteraction Found;
        CSafeRoom::FindInteraction(c.m_vAt, &Found);
        const std::string sGot = Found.m_pSaveRoom != nullptr  ? "save"
                                 : Found.m_pBedRoom != nullptr ? "bed"
                                 : Found.m_pDoorRoom != nullptr ? "door"
                                                                : "none";
        EXPECT_EQ(sGot, c.m_pszWant) << c.m_vAt.x << ", " << c.m_vAt.z << (c.m_bDoorOpen ? " open" : " closed");
        if (Found.m_pDoorRoom != nullptr)
            EXPECT_EQ(Found.m_bDoorClosed, !c.m_bDoorOpen);
    }
}

TEST_F(SafeRoomTest, TheFirstDoorUseStartsTheSiegeAndTheDoorRestsASecondAndDuringTheSiege)
{
    m_bThreatened = true;
    AddWave(1000, 1); // starts after 10 s: the siege lasts
    Run(0.1f);
    UseDoor();
    EXPECT_EQ(m_nCheckpoints, 1); // asked before the siege starts
    EXPECT_EQ(m_pRoom->GetState(), e_SafeRoomSiege);
    EXPECT_FALSE(m_pRoom->m_bDoorClosed);
    EXPECT_FLOAT_EQ(m_pRoom->m_afBeaconColour[1], 0.2f); // red
    // The door sound plays once on this machine, not once more through the object's sound message.
    ASSERT_EQ(m_pServices->m_aSounds.size(), 1u);
    EXPECT_EQ(m_pServices->m_aSounds[0].m_nSoundId, 683);
    SSafeRoomInteraction Found;
    CSafeRoom::FindInteraction({50, 0, -140}, &Found);
    EXPECT_EQ(Found.m_pDoorRoom, nullptr) << "under siege";
    // A second use of the door neither starts a second siege nor asks a checkpoint.
    Run(1.2f);
    UseDoor();
    EXPECT_EQ(m_nCheckpoints, 1);
    EXPECT_TRUE(m_pRoom->m_bDoorClosed);
}

TEST_F(SafeRoomTest, WithoutWavesTheRoomIsSecuredOnceNobodyIsThreatenedWithin1500)
{
    Run(0.1f);
    m_bThreatened = true;
    UseDoor();
    Run(2.0f);
    EXPECT_TRUE(m_pRoom->m_bSiegeOver);
    EXPECT_EQ(m_pRoom->GetState(), e_SafeRoomSiege);
    EXPECT_FLOAT_EQ(m_fThreatDistance, 1500.0f);
    m_bThreatened = false;
    Run(0.55f);
    EXPECT_EQ(m_pRoom->GetState(), e_SafeRoomSecured);
    EXPECT_FLOAT_EQ(m_pRoom->m_afBeaconColour[1], 1.0f); // green
    EXPECT_FLOAT_EQ(m_pRoom->m_fBeaconIntensity, 1.0f);
    // No checkpoint near a room under siege, one near a secured room.
    EXPECT_EQ(CSafeRoom::FindNear({100, 0, 0}, 2500.0f, e_SafeRoomSiege), nullptr);
    EXPECT_EQ(CSafeRoom::FindNear({100, 0, 0}, 2500.0f), m_pRoom);
    EXPECT_EQ(CSafeRoom::FindNear({2500, 0, 0}, 2500.0f), nullptr);
}

TEST_F(SafeRoomTest, WaveCharactersAppearOnlyAtNodesHiddenFromTheCamera)
{
    m_avNodes = {kSeen, kHalfHidden, kHidden};
    AddWave(0, 3);
    Run(0.1f);
    UseDoor();
    Run(1.0f);
    ASSERT_EQ(m_aAppeared.size(), 3u);
    for (const SAppeared& a : m_aAppeared)
        EXPECT_TRUE(Near(a.m_vAt, kHidden, 1.0f)) << a.m_vAt.x << ", " << a.m_vAt.z;
    // About a tenth of a second apart.
    EXPECT_NEAR(m_aAppeared[1].m_fTime - m_aAppeared[0].m_fTime, 0.1f, 0.051f);
    EXPECT_NEAR(m_aAppeared[2].m_fTime - m_aAppeared[1].m_fTime, 0.1f, 0.051f);
    // The siege ends 5 s after the wave started, then the room is secured.
    Run(5.5f);
    EXPECT_EQ(m_pRoom->GetState(), e_SafeRoomSecured);
}

TEST_F(SafeRoomTest, ASearchWithoutHiddenNodesPlacesNobodyAndSearchesAgain)
{
    m_avNodes = {kSeen, kHalfHidden};
    AddWave(0, 2);
    Run(0.1f);
    UseDoor();
    Run(1.2f);
    EXPECT_TRUE(m_aAppeared.empty());
    ASSERT_EQ(m_pRoom->m_aWaves.size(), 1u);
    EXPECT_EQ(m_pRoom->m_aWaves[0].m_nSpawned, 0) << "no character counted without a position";
    EXPECT_GE(m_nSearches, 2);
    // Once a hidden node turns up, the wave goes on.
    m_avNodes.push_back(kHidden);
    Run(1.0f);
    EXPECT_EQ(m_aAppeared.size(), 2u);
    // An empty pool still counts its character.
    m_pRoom->m_aWaves[0].m_nSpawned = 0;
    m_nPool = 0;
    Run(0.5f);
    EXPECT_EQ(m_pRoom->m_aWaves[0].m_nSpawned, 2);
}

TEST_F(SafeRoomTest, WaveMessagesAreTakenByTheLevelKindOrTheEscapeIsland)
{
    const struct
    {
        bool m_bEscape;
        int32_t m_nCode;
        int32_t m_nA0;
        bool m_bTaken;
    } aCases[] = {
        {false, 378, 10, true}, {false, 378, 27, false}, {false, 379, -1, false},
        {true, 379, -1, true},  {true, 379, 2, true},    {true, 379, 1, false}, {true, 378, 10, false},
    };
    for (const auto& c : aCases)
    {
        m_pRoom->m_aWaves.clear();
        m_bEscape = c.m_bEscape;
        m_pRoom->OnScriptMessage(
            Message(c.m_nCode, {int32_t(m_pRoom->m_nId), c.m_nA0, 250, 4, 2, int32_t(CFakeLevel::IdOf(2)), 597}));
        ASSERT_EQ(m_pRoom->m_aWaves.size(), c.m_bTaken ? 1u : 0u) << c.m_nCode << " " << c.m_nA0;
        if (c.m_bTaken)
        {
            EXPECT_FLOAT_EQ(m_pRoom->m_aWaves[0].m_fStartTime, 2.5f);
            EXPECT_EQ(m_pRoom->m_aWaves[0].m_nMaximum, 4);
            EXPECT_EQ(m_pRoom->m_aWaves[0].m_nKind, 15);
        }
    }
    EXPECT_EQ(GetSafeRoomWaveKind(594), 10);
    EXPECT_EQ(GetSafeRoomWaveKind(595), -1);
}

TEST_F(SafeRoomTest, ARestoredSiegeIsSecuredWithItsWavesDoneAndAFreshOneIsIdle)
{
    AddWave(0, 3);
    Run(0.1f);
    UseDoor();
    uint8_t aRecord[kSafeRoomSaveSize] = {};
    ASSERT_EQ(m_pRoom->Save(aRecord, sizeof(aRecord)), kSafeRoomSaveSize);
    EXPECT_EQ(aRecord[0], 0); // door open
    EXPECT_EQ(aRecord[1], 1); // siege started
    const size_t nSounds = m_pServices->m_aSounds.size();
    aRecord[0] = 1;
    ASSERT_EQ(m_pRoom->Restore(aRecord, sizeof(aRecord)), kSafeRoomSaveSize);
    EXPECT_EQ(m_pRoom->GetState(), e_SafeRoomSecured);
    EXPECT_TRUE(m_pRoom->m_bDoorClosed);
    EXPECT_EQ(m_pRoom->m_aWaves[0].m_nSpawned, 3);
    EXPECT_EQ(m_pServices->m_aSounds.size(), nSounds) << "no door sound";
    Run(1.0f);
    EXPECT_TRUE(m_aAppeared.empty());
    const uint8_t aFresh[kSafeRoomSaveSize] = {0, 0, 0, 0};
    ASSERT_EQ(m_pRoom->Restore(aFresh, sizeof(aFresh)), kSafeRoomSaveSize);
    EXPECT_EQ(m_pRoom->GetState(), e_SafeRoomIdle);
    EXPECT_FALSE(m_pRoom->m_bSiegeStarted);
    EXPECT_EQ(m_pRoom->m_aWaves[0].m_nSpawned, 0);
    // The last save's room is kept in the record's third byte.
    m_pRoom->MarkSaved();
    ASSERT_EQ(m_pRoom->Save(aRecord, sizeof(aRecord)), kSafeRoomSaveSize);
    EXPECT_EQ(aRecord[2], 1);
    EXPECT_EQ(m_pRoom->Restore(aRecord, 3), 0) << "a short record is refused";
}
