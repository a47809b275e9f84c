// The characters' default ground hit over a real level world: the surface
// material of the face the last probe or segment found.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/npc/character_services.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_builder.h"

namespace
{
class CharacterGroundTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterServices();
        InitCollision(kCollisionGatheredCells);
        // Plain ground west of x = 0, the special ground (lava) east of it,
        // and a plain step on the lava.
        CWorldBuilder b;
        std::string sWhy;
        ASSERT_TRUE(b.AddPolygon({{-1000, 0, -1000}, {-1000, 0, 1000}, {0, 0, 1000}, {0, 0, -1000}}, 0, 0, &sWhy));
        ASSERT_TRUE(b.AddPolygon({{0, 0, -1000}, {0, 0, 1000}, {1000, 0, 1000}, {1000, 0, -1000}},
                                 kSpecialGroundMaterial, 0, &sWhy));
        ASSERT_TRUE(b.AddBox({600, 0, 600}, {800, 30, 800}, 1, 0, &sWhy));
        SWorldGeometryFile g;
        SVisibilityFile v;
        ASSERT_TRUE(b.Build(SWorldBuildOptions(), g, v, sWhy)) << sWhy;
        m_pWorld = std::make_unique<CVantorWorld>(nullptr);
        ASSERT_TRUE(m_pWorld->SetGeometry(g));
    }
    void TearDown() override
    {
        m_pWorld.reset();
        ResetCharacterServices();
    }
    static SGroundHit LastHit() { return GetCharacterServices().m_fnLastGroundHit(); }
    std::unique_ptr<CVantorWorld> m_pWorld;
};
} // namespace

TEST_F(CharacterGroundTest, TheLastGroundHitCarriesTheMaterialOfTheFaceFound)
{
    const struct
    {
        SVector3 m_v;
        int32_t m_nMaterial;
    } aCases[] = {
        {{-500, 50, 0}, 0},                      // plain ground
        {{500, 50, 0}, kSpecialGroundMaterial},  // lava
        {{700, 80, 700}, 1},                     // the step on the lava
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_v.x);
        // The NPCs' ground probe and the player's segment down to its feet.
        ProbeGround(c.m_v, -1);
        EXPECT_EQ(LastHit().m_nKind, e_CollisionFace);
        EXPECT_EQ(LastHit().m_nMaterial, c.m_nMaterial);
        CollideSegment(c.m_v, {c.m_v.x, c.m_v.y - 100.0f, c.m_v.z}, -1);
        EXPECT_EQ(LastHit().m_nKind, e_CollisionFace);
        EXPECT_EQ(LastHit().m_nMaterial, c.m_nMaterial);
    }
    // Nothing below: no material.
    ProbeGround({500, -50, 0}, -1);
    EXPECT_NE(LastHit().m_nKind, e_CollisionFace);
    EXPECT_EQ(LastHit().m_nMaterial, 0);
}

TEST_F(CharacterGroundTest, AFaceIndexOutsideTheWorldOrNoWorldGivesNoMaterial)
{
    ProbeGround({500, 50, 0}, -1);
    ASSERT_EQ(LastHit().m_nMaterial, kSpecialGroundMaterial);
    const int32_t nFaces = int32_t(m_pWorld->m_aFaces.size());
    for (const int32_t nFace : {-1, nFaces, 1 << 30})
    {
        g_CollisionResult.m_nKind = e_CollisionFace;
        g_CollisionResult.m_nFace = nFace;
        EXPECT_EQ(LastHit().m_nMaterial, 0) << nFace;
    }
    m_pWorld.reset();
    g_CollisionResult.m_nFace = 0;
    EXPECT_EQ(GetWorldFaceMaterial(0), 0);
    EXPECT_EQ(LastHit().m_nMaterial, 0);
}
