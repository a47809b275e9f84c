// The game's side of thrown items in a small level with the shipped item
// catalogue: a molotov landing sets the thicket in its reach alight and not
// the one beyond, a bomb landing goes off through player 0, and an item
// that is not thrown or a point that is not finite changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/thrown_item_world.h"
#include "game/npc/character_message.h"
#include "game/objects/bomb_explosion.h"
#include "game/objects/decor_objects.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/ronces.h"
#include "game/player/personnage.h"
#include "network/network_instance.h"
#include "platform/data_paths.h"
#include "script/gameplay/thrown_items.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{

// Lands items through LandThrownItem and reads the outcome from a thicket's burning flag and the
// global hit sequence. The fixture sets up the process-wide state this needs: the item catalogue,
// the object builders, a fake level, player 0 and, last, the thrown item world. TearDown closes
// that world first, while the player and level still exist, then undoes the rest so that nothing
// carries over to the next test.
class ThrownItemWorldTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetDataRoot(QELBRIN_DATA_DIR);
        LoadTextDataFiles();
        // Item() dereferences this pointer. A failure here skips the test body but still runs
        // TearDown, where resetting the empty pointers does no harm.
        ASSERT_NE(g_pObjectDescriptorManager, nullptr);
        ClearLevelObjectBuilders();
        RegisterDecorObjects();
        ResetCharacterLists();
        m_pLevel = std::make_unique<CFakeLevel>(32);
        CreateInstanceEvent();
        GetLevelObjectServices().m_fnIsHostOrOffline = [] { return true; };
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPlayer->InitPlayer(0);
        m_pPlayer->m_nId = 0x01000010u;
        OpenThrownItemWorld();
    }
    void TearDown() override
    {
        CloseThrownItemWorld();
        m_pPlayer.reset();
        ResetCharacterLists();
        GetLevelObjectServices().m_fnIsHostOrOffline = nullptr;
        GetRoncesServices() = SRoncesServices();
        m_pLevel.reset();
        DestroyInstanceEvent();
        ClearLevelObjectBuilders();
        ReleaseTextDataFiles();
        SetDataRoot(nullptr);
    }
    // Adds a plain instance, then gives it its type through the same message handler the level
    // objects use. The cast yields null if no thicket was built, so callers check the result
    // before using it.
    CRonces* Thicket(int32_t p_nIndex, const SVector3& p_rAt)
    {
        m_pLevel->AddInstance(p_nIndex, p_rAt);
        CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(CFakeLevel::IdOf(p_nIndex)), kRoncesType}));
        return dynamic_cast<CRonces*>(m_pLevel->GetGame(p_nIndex));
    }
    static int32_t Item(const char* p_szName) { return g_pObjectDescriptorManager->FindByName(p_szName); }

    std::unique_ptr<CFakeLevel> m_pLevel;
    std::unique_ptr<CPersonnage> m_pPlayer;
};
} // namespace

TEST_F(ThrownItemWorldTest, AMolotovLandingSetsTheThicketsInItsReachAlight)
{
    EXPECT_EQ(GetThrownItemWorld(), &GetGameThrownItemWorld());
    // The two distances bracket the reach: 329 must burn and 331 must not. They lie on different
    // axes, so x and z both count.
    CRonces* pNear = Thicket(3, {329, 0, 0});
    CRonces* pFar = Thicket(4, {0, 0, -331});
    ASSERT_TRUE(pNear && pFar);
    ASSERT_GE(Item("MOLOTOV"), 0);
    EXPECT_TRUE(LandThrownItem(int32_t(m_pPlayer->m_nId), Item("MOLOTOV"), {0, 0, 0}));
    EXPECT_TRUE(pNear->GetInterface()->m_bBurning);
    EXPECT_FALSE(pFar->GetInterface()->m_bBurning);
}

TEST_F(ThrownItemWorldTest, ABombLandingGoesOffAndWhatIsNotThrownOrNotFiniteDoesNothing)
{
    CRonces* pNear = Thicket(3, {100, 0, 0});
    ASSERT_NE(pNear, nullptr);
    ASSERT_GE(Item("BOMB"), 0);
    // The counter is global, so the test compares against its starting value.
    const int32_t nBefore = GetHitSequence();
    EXPECT_TRUE(LandThrownItem(int32_t(m_pPlayer->m_nId), Item("BOMB"), {0, 0, 0}));
    EXPECT_EQ(GetHitSequence(), nBefore + 1) << "one explosion";
    // At 100 this thicket is well inside the molotov's reach, so it stays unlit because of the
    // item, not the distance.
    EXPECT_FALSE(pNear->GetInterface()->m_bBurning) << "a bomb sets nothing alight";
    // Not a thrown item, no item, a point that is not finite: refused.
    EXPECT_FALSE(LandThrownItem(int32_t(m_pPlayer->m_nId), Item("TORCH"), {0, 0, 0}));
    EXPECT_FALSE(LandThrownItem(int32_t(m_pPlayer->m_nId), -1, {0, 0, 0}));
    // Both items land at a finite point elsewhere in these tests, so here the point alone causes
    // the refusal.
    EXPECT_FALSE(LandThrownItem(int32_t(m_pPlayer->m_nId), Item("MOLOTOV"), {std::nanf(""), 0, 0}));
    EXPECT_FALSE(LandThrownItem(int32_t(m_pPlayer->m_nId), Item("BOMB"), {0, INFINITY, 0}));
    // Still one above the start: none of the four refused landings set off an explosion.
    EXPECT_EQ(GetHitSequence(), nBefore + 1);
    EXPECT_FALSE(pNear->GetInterface()->m_bBurning);
}
