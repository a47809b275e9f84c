// The sample level's doorway volume reported to the level script: a point
// walked through the doorway gives enter, stay and leave events, and the
// sample script answers a character entering with the door sound and, a
// second later, the door's opening message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/data_paths.h"
#include "platform/game_clock.h"
#include "scene/model/level_model_store.h"
#include "scene/world/collision.h"
#include "scene/world/trigger_volumes.h"
#include "scene/world/vantor_world.h"
#include "script/zun_script.h"
#include "support/script_assembly.h"

namespace
{
constexpr uint32_t kMover = 0x01000005u;

// The volume events posted to the script, as "id(owner,volume,mover)".
std::vector<std::string> g_asEvents;
template <int Id, int Kind> void RecordEvent(ZunScript::CScriptMachine& m, int32_t a, int32_t b, int32_t c)
{
    char sz[64];
    std::snprintf(sz, sizeof(sz), "%d(%#x,%d,%#x)", Id, a, b, c);
    g_asEvents.emplace_back(sz);
    m.PushEvent3(Kind, a, b, c);
}
bool NeverPending(ZunScript::CScriptMachine&, int32_t, int32_t, int32_t) { return false; }

class DoorVolumeScriptTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        InitCollision(kCollisionGatheredCells);
        m_pWorld = new CVantorWorld("Levels/Sample/Sample");
        ASSERT_FALSE(m_pWorld->m_aFaces.empty()) << "the sample level is not built";
        ASSERT_TRUE(m_pWorld->LoadVisibility("Levels/Sample/Sample"));
        m_pWorld->ResetZoneLinks();
        m_pClock = new CGameClock(0, 0, 4096, nullptr);
        m_pStore = new CVantorInstancePolygonalManager("Levels/Sample/Sample");
        ++m_pClock->m_nFrameCount;
        m_pClock->ReleaseTransforms();
    }
    void TearDown() override
    {
        delete m_pStore;
        delete m_pClock;
        delete m_pWorld;
        SetDataRoot(nullptr);
    }

    CVantorWorld* m_pWorld = nullptr;
    CGameClock* m_pClock = nullptr;
    CVantorInstancePolygonalManager* m_pStore = nullptr;
};
} // namespace

TEST_F(DoorVolumeScriptTest, APointWalkedThroughTheDoorwayGivesEnterStayAndLeave)
{
    CScriptTestMachine m(ReadSourceFile("data/Levels/Sample/door_volume.zsa"));
    ASSERT_TRUE(m.m_bBuilt);
    g_asEvents.clear();
    m.m_Machine.InstallSyncOperation(kVolumeEventEntered, RecordEvent<101, ZunScript::e_ScriptEvent_VolumeEnter>,
                                     NeverPending);
    m.m_Machine.InstallSyncOperation(kVolumeEventLeft, RecordEvent<102, ZunScript::e_ScriptEvent_VolumeMessageLeave>,
                                     NeverPending);
    m.m_Machine.InstallSyncOperation(kVolumeEventInside, RecordEvent<103, ZunScript::e_ScriptEvent_VolumeMessageIn>,
                                     NeverPending);
    // The doorway volume: x -80..80, z 720..880 (the point on its face counts as inside).
    for (float z = 640.0f; z <= 960.0f; z += 40.0f)
        CheckTriggerVolumes({0.0f, 100.0f, z}, -1, kMover);
    for (const std::string& s : g_asEvents)
        std::printf("%s\n", s.c_str());
    const std::vector<std::string> kExpected = {"101(0x1000001,0,0x1000005)", "103(0x1000001,0,0x1000005)",
                                                "103(0x1000001,0,0x1000005)", "103(0x1000001,0,0x1000005)",
                                                "103(0x1000001,0,0x1000005)", "102(0x1000001,0,0x1000005)"};
    EXPECT_EQ(g_asEvents, kExpected);
    EXPECT_FALSE(ZunScript::IsInVolume(0, int32_t(kMover)));
    // The player's test changes the script's records at once: the sample
    // script plays the door sound when a character enters, and opens the door
    // (message 7 to its instance) one second later.
    m.m_Machine.SetEntityLocalTest([](int32_t) { return true; });
    CheckTriggerVolumesEx({0.0f, 100.0f, 800.0f}, 0, kMover);
    std::vector<std::string> aOut;
    for (int i = 0; i < 120; ++i)
    {
        m.m_Machine.SetTime(uint32_t(i) * 2u);
        for (const std::string& s : m.Tick())
            aOut.push_back(s);
    }
    for (const std::string& s : aOut)
        std::printf("script: %s\n", s.c_str());
    EXPECT_NE(std::find(aOut.begin(), aOut.end(), "1112(145,100)"), aOut.end());
    EXPECT_NE(std::find(aOut.begin(), aOut.end(), "7(16777217)"), aOut.end());
}
