// The custom keys of level objects' animations: sounds with a chance window
// and repeat guards, camera shakes, splashes, slow motion, footsteps gated
// by who owns the character, sounds kept to one kind of character, and
// records too short to read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/objects/instance_game_visible.h"
#include "game/objects/level_object_factory.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "support/level_object_harness.h"

using namespace LevelObjectTest;

namespace
{
struct CKey
{
    std::vector<uint8_t> m_a;
    CKey& I(int32_t v) { return Raw(&v); }
    CKey& F(float v) { return Raw(&v); }
    template <typename T> CKey& Raw(const T* p)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        m_a.insert(m_a.end(), b, b + sizeof(T));
        return *this;
    }
};

void Key(CInstance_Game& p_rObject, uint16_t p_nType, const CKey& p_rKey)
{
    p_rObject.OnAnimCustomKey(0.0f, p_nType, p_rKey.m_a.data(), p_rKey.m_a.size());
}
} // namespace

TEST(AnimKeys, SoundsGuardsAndKindFilter)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {0, 0, 0});
    Level.AddInstance(1, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 0}));
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(1)), 596}));
    CInstance_Game& a = *Level.GetGame(0);
    CInstance_Game& b = *Level.GetGame(1); // a crab zombie's type word (kind 11)
    ResetAnimKeySoundGuards();
    Level.Frame(1.0f);

    // Type 1 from two objects within 0.2 s: 480 plays once, 490 is in its
    // group, 527 is not.
    Key(a, 1, CKey().I(480).I(480).F(1.0f).F(1.0f));
    Key(b, 1, CKey().I(480).I(480).F(1.0f).F(1.0f));
    Key(b, 1, CKey().I(490).I(490).F(1.0f).F(1.0f));
    Key(b, 1, CKey().I(527).I(527).F(0.7f).F(1.2f));
    ASSERT_EQ(Services.m_aSounds.size(), 2u);
    EXPECT_EQ(Services.m_aSounds[0].m_nSoundId, 480);
    EXPECT_EQ(Services.m_aSounds[0].m_fReferenceDistance, 200.0f);
    EXPECT_EQ(Services.m_aSounds[0].m_fRolloff, 1.5f);
    EXPECT_EQ(Services.m_aSounds[1].m_nSoundId, 527);
    EXPECT_EQ(Services.m_aSounds[1].m_fPitch, 1.2f);
    Level.Frame(0.25f);
    Key(b, 1, CKey().I(490).I(490).F(1.0f).F(1.0f));
    EXPECT_EQ(Services.m_aSounds.size(), 3u);

    // Type 1 picks in its range; an empty range plays nothing.
    Services.m_aSounds.clear();
    for (int i = 0; i < 20; ++i)
        Key(a, 1, CKey().I(700).I(703).F(1.0f).F(1.0f));
    Key(a, 1, CKey().I(800).I(799).F(1.0f).F(1.0f));
    ASSERT_EQ(Services.m_aSounds.size(), 20u);
    for (const SGameSoundRequest& r : Services.m_aSounds)
        EXPECT_TRUE(r.m_nSoundId >= 700 && r.m_nSoundId <= 703);

    // Type 0 with the window 0-100 plays (the draw is 100 only at the very end).
    Services.m_aSounds.clear();
    Key(a, 0, CKey().I(12).F(1.0f).F(0.0f).F(100.0f).F(1.0f));
    Key(a, 0, CKey().I(13).F(1.0f).F(0.0f).F(0.0f).F(1.0f));
    ASSERT_EQ(Services.m_aSounds.size(), 1u);
    EXPECT_EQ(Services.m_aSounds[0].m_nSoundId, 12);

    // Type 6 plays only for its kind of character: 596 is the crab zombie.
    Services.m_aSounds.clear();
    Key(a, 6, CKey().I(596).I(30).I(30).F(1.0f).F(1.0f));
    Key(b, 6, CKey().I(596).I(31).I(31).F(1.0f).F(1.0f));
    Key(b, 6, CKey().I(605).I(32).I(32).F(1.0f).F(1.0f));
    ASSERT_EQ(Services.m_aSounds.size(), 1u);
    EXPECT_EQ(Services.m_aSounds[0].m_nSoundId, 31);

    // Type 7: a 2D sound with its pan; types 3, 4, 5 and records too short do nothing.
    Services.m_aSounds.clear();
    Key(a, 7, CKey().I(50).I(50).F(0.8f).F(1.0f).F(-0.5f));
    Key(a, 3, CKey().I(1).I(1));
    Key(a, 0, CKey().I(12).F(1.0f));
    Key(a, 1, CKey());
    a.OnAnimCustomKey(0.0f, 1, nullptr, 64);
    ASSERT_EQ(Services.m_aSounds.size(), 1u);
    EXPECT_FALSE(Services.m_aSounds[0].m_b3D);
    EXPECT_EQ(Services.m_aSounds[0].m_fPan, -0.5f);
}

TEST(AnimKeys, ActionsShakeSplashSlowMotionAndFootsteps)
{
    CServiceRecorder Services;
    CFakeLevel Level;
    Level.AddInstance(0, {5, 0, 0});
    Level.AddInstance(1, {0, 0, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(0)), 0}));
    CreateLevelObject(Message(kSetTypeInstanceMessage, {int32_t(Level.IdOf(1)), 596}));
    CInstance_Game& a = *Level.GetGame(0);
    CInstance_Game& npc = *Level.GetGame(1);

    Key(a, 2, CKey().I(0).I(0).I(0));
    Key(a, 2, CKey().I(7).I(150).I(30));
    ASSERT_EQ(Services.m_aShakes.size(), 2u);
    EXPECT_EQ(Services.m_aShakes[0], (std::vector<float>{0.0f, 0.7f, 60.0f}));
    EXPECT_EQ(Services.m_aShakes[1], (std::vector<float>{0.0f, 1.5f, 30.0f}));
    Key(a, 2, CKey().I(1).I(0).I(0));
    ASSERT_EQ(Services.m_avSplashes.size(), 1u);
    EXPECT_EQ(Services.m_avSplashes[0].x, 5.0f);
    Key(a, 2, CKey().I(20).I(50).I(0));
    Key(a, 2, CKey().I(20).I(100).I(0));
    EXPECT_EQ(Services.m_afTimeScales, (std::vector<float>{0.5f, 1.0f}));

    // Footsteps: a plain object ignores them; a non-player character sends
    // 194 + foot from the host only, on the special material only.
    auto pInterface = std::make_unique<CInstance_Game_VisibleInterface>(int32_t(npc.m_nId));
    pInterface->SetOwnerOverride(&npc);
    npc.m_pVisibleInterface = std::move(pInterface);
    Services.m_bSpecialMaterial = true;
    Key(a, 2, CKey().I(500).I(0).I(0));
    Services.m_nHost = 0;
    Key(npc, 2, CKey().I(500).I(1).I(0));
    EXPECT_TRUE(Services.m_anFootDust.empty());
    Services.m_nHost = 1;
    Key(npc, 2, CKey().I(500).I(1).I(0));
    Key(npc, 2, CKey().I(500).I(4).I(0));
    Services.m_bSpecialMaterial = false;
    Key(npc, 2, CKey().I(500).I(2).I(0));
    // Foot 1 raises its dust at foot bone 0.
    EXPECT_EQ(Services.m_anFootDust, (std::vector<int32_t>{0}));
}
