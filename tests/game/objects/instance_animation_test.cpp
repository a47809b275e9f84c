// The animation messages on a game object with a render model: code 3 plays
// once over the given time, and the same animation sent backwards while it
// runs continues from where it was instead of starting over; 474 and 472
// act on the render model.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/objects/level_object_factory.h"
#include "render/engine/engine_view.h"
#include "scene/animation/animation_file.h"
#include "scene/animation/animation_player.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "support/animation_file_writer.h"
#include "support/instance_file_writer.h"
#include "support/level_object_harness.h"
#include "support/render_resources_fixture.h"

using namespace LevelObjectTest;

// Playback is driven only by script messages and the engine clock: a message sets the speed of
// layer 0, added time followed by Update moves its phase, and the phase is compared across each
// change of direction.
TEST(InstanceGameAnimation, ReversingARunningAnimationKeepsItsPhase)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    CServiceRecorder Services;
    CFakeLevel Level;
    const std::string sModel = Scope.Data("Models/box.msh");
    std::filesystem::create_directories(std::filesystem::path(sModel).parent_path());
    ASSERT_TRUE(InstanceTest::SaveBytes(sModel,
                                        InstanceTest::BuildBoxModel({{"poly_col_box", {-10, 0, -10}, {10, 20, 10}}})));
    SarvelEngine::CreateColladaFileManager();
    auto* pManager = new CSarvelInstanceGameManager();
    pManager->CreateInstanceTable();

    Level.AddInstance(2, {0, 0, 0});
    // Typing turns the placed instance into a game object; GetGame gives null for an instance
    // whose typing was refused, hence the check below.
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(2)), 0}));
    CInstance_Game* p = Level.GetGame(2);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(pManager->CreateForInstance(p->m_nId, "Models/box.msh", -1, -1, nullptr), nullptr);
    CSarvelInstanceGame* pModel = p->GetRenderModel();
    ASSERT_NE(pModel, nullptr);
    pModel->CreateAnimPlayer();
    SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel->GetAnimPlayer();
    ASSERT_NE(pPlayer, nullptr);
    const int32_t nId = int32_t(p->m_nId);

    // No set yet: reported.
    p->OnScriptMessage(Message(3, {nId, 0, 1, 200}));
    EXPECT_EQ(Services.CountReports("PlayAnimLoop sur objets sans anims"), 1);

    // The player gets this store by address; as a local of the test it is still alive when the
    // manager is deleted at the end.
    SarvelEngine::SarvelAnimStore Store;
    const std::vector<uint8_t> aStore = AnimTest::WriteAnimStoreFile(AnimTest::WaveStore(false));
    ASSERT_TRUE(SarvelEngine::ReadAnimStore(&Store, aStore.data(), aStore.size(), "wave.big"));
    ASSERT_TRUE(pPlayer->AddAnimSet(&Store, 0));
    const float fDuration = pPlayer->GetAnimDuration(0);
    // A zero duration would make the expected speed zero too, and the reversed speed could not be
    // below zero.
    ASSERT_GT(fDuration, 0.0f);

    SarvelEngine::ResetEngineClock();
    p->OnScriptMessage(Message(3, {nId, 0, 1, 200}));
    EXPECT_EQ(pPlayer->GetLayerAnim(0), 0);
    // The last argument is in hundredths of a second: 200 means 2 s, so the whole animation has to
    // pass at a speed of its duration over 2.
    EXPECT_FLOAT_EQ(pPlayer->GetLayerSpeed(0), fDuration / 2.0f);
    SarvelEngine::AddEngineTime(0.5);
    pPlayer->Update();
    const float fPhase = pPlayer->GetLayerPhase(0);
    std::printf("forwards for 0.5 s of 2 s: phase %.3f\n", fPhase);
    EXPECT_GT(fPhase, 0.1f);
    // Backwards from there, then forwards again from there.
    p->OnScriptMessage(Message(3, {nId, 0, 0, 200}));
    EXPECT_LT(pPlayer->GetLayerSpeed(0), 0.0f);
    // Read before any Update, so this shows that the message itself left the phase alone.
    EXPECT_NEAR(pPlayer->GetLayerPhase(0), fPhase, 1e-3f);
    SarvelEngine::AddEngineTime(0.25);
    pPlayer->Update();
    // Phase is a fraction of the animation, not seconds: 0.25 s of a 2 s play is 0.125, whatever
    // the duration.
    EXPECT_NEAR(pPlayer->GetLayerPhase(0), fPhase - 0.125f, 1e-3f);
    const float fBack = pPlayer->GetLayerPhase(0);
    p->OnScriptMessage(Message(3, {nId, 0, 1, 200}));
    EXPECT_NEAR(pPlayer->GetLayerPhase(0), fBack, 1e-3f);
    // An invalid animation is reported and still asked for.
    p->OnScriptMessage(Message(4, {nId, 9, 1, 100}));
    // The object number in the report is the instance id, 1000002 for index 2.
    EXPECT_EQ(Services.CountReports("PlayAnimLoop avec anim invalide 9 sur objet 1000002"), 1);

    p->OnScriptMessage(Message(474, {nId, 300}));
    // The radius is taken as sent, unlike the time of message 3, which is divided by 100.
    EXPECT_EQ(pModel->m_fRadiusOffset, 300.0f);
    p->OnScriptMessage(Message(472, {nId}));
    // Message 472 makes this report when the object has no render model, so silence means the
    // model was found.
    EXPECT_FALSE(Services.Reported("ACTIVATE BLENDING"));

    delete pManager;
    SarvelEngine::DestroyColladaFileManager();
}
