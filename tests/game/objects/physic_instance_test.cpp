// Physical props on a fake level with a physics engine: weapon hits push a
// plain crate and damage a destructible one, health runs out by the hit's
// strict rule and the damage message's inclusive one, the pieces freeze four
// seconds after an explosion, a prop with a pieces model shows it when it
// breaks with each board's node on its body, the body states replicate through the prop's
// network object (records that name parts the body lacks, or carry values
// that are not numbers, are refused whole), and the save record round-trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "game/objects/level_object_factory.h"
#include "game/objects/physic_instance.h"
#include "game/objects/prop_services.h"
#include "network/byte_stream.h"
#include "network/net_msg_damage.h"
#include "network/wire_io.h"
#include "render/engine/engine_view.h"
#include "scene/animation/animation_file.h"
#include "scene/animation/animation_player.h"
#include "scene/animation/collada_file_manager.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/model/level_model.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_services.h"
#include "support/animation_file_writer.h"
#include "support/level_object_harness.h"
#include "support/memory_stream.h"
#include "support/mesh_file_writer.h"
#include "support/render_resources_fixture.h"

#include <filesystem>
#include <fstream>

using namespace LevelObjectTest;

namespace
{
// A 60-unit cube around its origin, as the sample level's crate.
std::shared_ptr<SLevelModel> CrateModel()
{
    auto p = std::make_shared<SLevelModel>();
    for (float x : {-30.0f, 30.0f})
        for (float y : {-30.0f, 30.0f})
            for (float z : {-30.0f, 30.0f})
                p->m_avPositions.push_back({x, y, z});
    return p;
}

class PhysicalProps : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RegisterPhysicalProps();
        RegisterPhysicalPropBuilders();
        m_pEngine.reset(SarvelEngine::CreateLevelPhysics());
    }
    void TearDown() override
    {
        m_Level.reset();
        m_pEngine.reset();
        ResetPropServices();
    }

    // A crate typed by the factory at an index of the table.
    CPhysicInstance* Crate(int32_t p_nIndex, const SVector3& p_rAt)
    {
        CInstance_Polygonal* p = m_Level->AddInstance(p_nIndex, p_rAt);
        if (p == nullptr)
            return nullptr;
        p->m_pModel = CrateModel();
        CreateLevelObject(Message(kSetTypeInstanceMessage,
                                  {static_cast<int32_t>(CFakeLevel::IdOf(p_nIndex)), kPhysicInstanceFactoryType}));
        return dynamic_cast<CPhysicInstance*>(m_Level->Get(p_nIndex));
    }

    void Frames(CPhysicInstance& p_rProp, int p_nCount, float p_fStep)
    {
        for (int i = 0; i < p_nCount; ++i)
        {
            m_Level->Frame(p_fStep);
            p_rProp.Update();
        }
        Apply();
    }

    // Body changes wait for the next step: a step too short to move anything.
    void Apply()
    {
        m_pEngine->BeginStep(1.0e-4f);
        m_pEngine->EndStep();
    }

    CServiceRecorder m_Services;
    std::unique_ptr<CFakeLevel> m_Level = std::make_unique<CFakeLevel>();
    std::unique_ptr<SarvelEngine::CPhysicsEngine> m_pEngine;
};

// A pieces model in the mesh file's frame (z up): three boards side by side
// along x, each a physical node ("box_phy_board_N") with its box.
constexpr float kBoardX[3] = {-20.0f, 0.0f, 20.0f};
std::vector<uint8_t> BoardsModel()
{
    MeshTest::CMeshFileWriter W;
    const float afCentre[3] = {0, 0, 0};
    W.Header(0, afCentre, 50.0f);
    const std::vector<std::string> aNames = {"boards", "box_phy_board_0", "box_phy_board_1", "box_phy_board_2"};
    W.Nodes(aNames, {-1, 0, 0, 0});
    W.Bones(aNames);
    std::vector<MeshTest::SMatrix> aSkin(4);
    for (int i = 0; i < 3; ++i)
        aSkin[size_t(i + 1)].m_af[0][3] = -kBoardX[i];
    W.BoneBinds(aSkin);
    for (int i = 0; i < 3; ++i)
    {
        MeshTest::SCPUPart P;
        P.m_sName = aNames[size_t(i + 1)];
        P.m_afPosition[0] = kBoardX[i];
        // A box's size is kept in hundreds of units.
        P.m_afHalfExtents[0] = 0.08f;
        P.m_afHalfExtents[1] = 0.25f;
        P.m_afHalfExtents[2] = 0.25f;
        P.m_anBones[0] = uint32_t(i + 1);
        W.CPUPart(P, uint32_t(i));
    }
    W.End();
    return W.Bytes();
}

void WriteBoardsModel(ResourceTest::CResourceScope& p_rScope)
{
    const std::string sModel = p_rScope.Data("Models/boards.msh");
    std::filesystem::create_directories(std::filesystem::path(sModel).parent_path());
    const std::vector<uint8_t> aBytes = BoardsModel();
    std::ofstream(sModel, std::ios::binary).write(reinterpret_cast<const char*>(aBytes.data()),
                                                  std::streamsize(aBytes.size()));
}

SNetMsgDamage Damage(float p_fDamage, bool p_bCritical, uint8_t p_nType = 9)
{
    SNetMsgDamage d;
    d.m_fDamage = p_fDamage;
    d.m_bCritical = p_bCritical ? 1 : 0;
    d.m_nDamageType = p_nType;
    return d;
}

SPropHit Hit(const SVector3& p_rAt, float p_fForce, float p_fDamage)
{
    SPropHit h;
    h.m_vPoint = p_rAt;
    h.m_fForce = p_fForce;
    h.m_fDamage = p_fDamage;
    return h;
}
} // namespace

TEST_F(PhysicalProps, TheFactoryBuildsACrateWithABodyAroundItsLevelModel)
{
    CPhysicInstance* pCrate = Crate(2, {300, 30, 300});
    ASSERT_NE(pCrate, nullptr);
    EXPECT_STREQ(GetInstanceClassName(pCrate), "CPhysicInstance");
    EXPECT_EQ(pCrate->GetCategory(), e_CategoryPhysicalProp);
    EXPECT_EQ(pCrate->GetKind(), kPhysicalPropKind);
    EXPECT_EQ(*pCrate->GetGameClassCode() & 0x7FFu, 0x74Bu);
    EXPECT_NE(pCrate->m_nFlags & kGameFlagStayOnRestart, 0u);
    EXPECT_FLOAT_EQ(pCrate->GetHealth(), 1.0f);
    ASSERT_NE(pCrate->GetBody(), nullptr);
    EXPECT_EQ(pCrate->GetBody(), pCrate->GetPiecesBody()) << "the intact body serves as its own pieces";
    Apply();
    EXPECT_TRUE(pCrate->GetBody()->HasMode(SarvelEngine::e_PhysicsModeDynamic));
    SVector3 v;
    pCrate->GetBody()->GetBodyPosition(0, v);
    EXPECT_NEAR(v.x, 300.0f, 0.01f);
    EXPECT_NEAR(v.y, 30.0f, 0.01f);
    EXPECT_EQ(CPhysicInstance::FindById(static_cast<int32_t>(CFakeLevel::IdOf(2))), pCrate);
    EXPECT_EQ(CPhysicInstance::FindById(static_cast<int32_t>(CFakeLevel::IdOf(3))), nullptr);
}

// A plain crate is thrown away from the hit and up; a destructible one takes
// the damage and flashes instead of moving.
TEST_F(PhysicalProps, WeaponHitsPushAPlainCrateAndDamageADestructibleOne)
{
    CPhysicInstance* pPlain = Crate(2, {0, 30, 0});
    CPhysicInstance* pTarget = Crate(3, {1000, 30, 0});
    ASSERT_NE(pPlain, nullptr);
    ASSERT_NE(pTarget, nullptr);
    pTarget->OnScriptMessage(Message(kPropMsgDestructible, {static_cast<int32_t>(pTarget->m_nId)}));

    pPlain->OnHit(Hit({-30, 30, 0}, 100.0f, 0.5f));
    Apply();
    SVector3 vLinear;
    pPlain->GetBody()->GetLinearVelocity(0, vLinear);
    // The body keeps velocities in its own scale.
    const float k = SarvelEngine::kPhysicsVelocityScale;
    EXPECT_NEAR(vLinear.x, 100.0f * k, 0.5f) << "away from the hit";
    EXPECT_NEAR(vLinear.z, 0.0f, 0.5f);
    EXPECT_NEAR(vLinear.y, 30.0f * k, 0.5f) << "(t x 4 + 0.3) x force with the root on the prop's point";
    EXPECT_FLOAT_EQ(pPlain->GetHealth(), 1.0f);

    pTarget->OnHit(Hit({970, 30, 0}, 100.0f, 0.5f));
    Apply();
    pTarget->GetBody()->GetLinearVelocity(0, vLinear);
    EXPECT_FLOAT_EQ(vLinear.x, 0.0f);
    EXPECT_FLOAT_EQ(pTarget->GetHealth(), 0.5f);
    EXPECT_FLOAT_EQ(pTarget->GetFlashTime(), 0.3f);

    // A hit without force pushes nothing.
    CPhysicInstance* pStill = Crate(4, {-1000, 30, 0});
    pStill->OnHit(Hit({-1030, 30, 0}, 0.0f, 0.0f));
    Apply();
    pStill->GetBody()->GetLinearVelocity(0, vLinear);
    EXPECT_FLOAT_EQ(vLinear.x, 0.0f);
}

// Health 1.0 survives a 1.0 hit (0 is not below 0) and breaks on the next;
// the pieces move for four seconds, then freeze; later hits do nothing.
TEST_F(PhysicalProps, ACrateSurvivesItsFirstFullHitExplodesOnTheNextAndItsPiecesFreezeAfterFourSeconds)
{
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    pCrate->OnScriptMessage(Message(kPropMsgDestructible, {static_cast<int32_t>(pCrate->m_nId)}));

    pCrate->OnHit(Hit({-30, 30, 0}, 50.0f, 1.0f));
    EXPECT_FALSE(pCrate->IsBroken());
    EXPECT_FLOAT_EQ(pCrate->GetHealth(), 0.0f);
    pCrate->OnHit(Hit({-30, 30, 0}, 50.0f, 1.0f));
    ASSERT_TRUE(pCrate->IsBroken());
    EXPECT_FLOAT_EQ(pCrate->GetFreezeTimer(), kPropPiecesFreezeTime);
    Apply();
    SVector3 vLinear;
    pCrate->GetBody()->GetLinearVelocity(0, vLinear);
    EXPECT_GT(vLinear.x, 0.0f) << "the pieces fly away from the hit point";
    EXPECT_TRUE(pCrate->GetBody()->HasMode(SarvelEngine::e_PhysicsModeDynamic));

    Frames(*pCrate, 39, 0.1f);
    EXPECT_TRUE(pCrate->GetBody()->HasMode(SarvelEngine::e_PhysicsModeDynamic)) << "3.9 s: still moving";
    Frames(*pCrate, 2, 0.1f);
    EXPECT_FLOAT_EQ(pCrate->GetFreezeTimer(), 0.0f);
    EXPECT_FALSE(pCrate->GetBody()->HasMode(SarvelEngine::e_PhysicsModeDynamic)) << "frozen where they lie";

    const float fHealth = pCrate->GetHealth();
    pCrate->OnHit(Hit({-30, 30, 0}, 50.0f, 1.0f));
    EXPECT_FLOAT_EQ(pCrate->GetHealth(), fHealth) << "a broken prop takes no damage";

    // Put back: whole, in play, and from full health again.
    pCrate->FireReset();
    EXPECT_FALSE(pCrate->IsBroken());
    EXPECT_FLOAT_EQ(pCrate->GetHealth(), 1.0f);
}

// Instance message 1: at or below 0 explodes, a critical hit counts three
// times, a prop already in pieces takes nothing (and never drops twice).
TEST_F(PhysicalProps, DamageMessagesExplodeAtZeroAndCountCriticalHitsThreeTimes)
{
    const struct
    {
        float m_fDamage;
        bool m_bCritical;
        float m_fHealthAfter;
        bool m_bBroken;
    } aCases[] = {
        {1.0f, false, 0.0f, true},
        {0.4f, false, 0.6f, false},
        {0.4f, true, -0.2f, true},
        {0.3f, true, 0.1f, false},
    };
    int32_t nIndex = 2;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.m_fDamage << (c.m_bCritical ? " critical" : ""));
        CPhysicInstance* pCrate = Crate(nIndex, {float(nIndex) * 500.0f, 30, 0});
        ++nIndex;
        ASSERT_NE(pCrate, nullptr);
        pCrate->TakeDamageMessage(Damage(c.m_fDamage, c.m_bCritical));
        EXPECT_NEAR(pCrate->GetHealth(), c.m_fHealthAfter, 1e-5f);
        EXPECT_EQ(pCrate->IsBroken(), c.m_bBroken);
    }

    int32_t nDrops = 0;
    GetPropServices().m_fnPlaceDropOfType = [&](int32_t p_nType, const SVector3&) { nDrops += p_nType == 704; };
    CPhysicInstance* pCrate = Crate(nIndex, {-3000, 30, 0});
    pCrate->OnScriptMessage(Message(kPropMsgDropType, {static_cast<int32_t>(pCrate->m_nId), 704}));
    pCrate->TakeDamageMessage(Damage(2.0f, false));
    pCrate->TakeDamageMessage(Damage(2.0f, false));
    pCrate->TakeDamageMessage(Damage(2.0f, false, kPropIgnoredWhenBrokenDamageType));
    EXPECT_EQ(nDrops, 1);
    EXPECT_FLOAT_EQ(pCrate->GetHealth(), -1.0f);
}

TEST_F(PhysicalProps, HitsInARadiusReachOnlyPropsStrictlyInside)
{
    CPhysicInstance* pIn = Crate(2, {100, 30, 0});
    CPhysicInstance* pEdge = Crate(3, {0, 30, 500});
    CPhysicInstance* pOut = Crate(4, {0, 30, 600});
    ASSERT_TRUE(pIn && pEdge && pOut);
    for (CPhysicInstance* p : {pIn, pEdge, pOut})
        p->OnScriptMessage(Message(kPropMsgDestructible, {static_cast<int32_t>(p->m_nId)}));
    EXPECT_TRUE(CPhysicInstance::HitAllInRadius(Hit({0, 30, 0}, 0.0f, 0.25f), 500.0f));
    EXPECT_FLOAT_EQ(pIn->GetHealth(), 0.75f);
    EXPECT_FLOAT_EQ(pEdge->GetHealth(), 1.0f);
    EXPECT_FLOAT_EQ(pOut->GetHealth(), 1.0f);
    EXPECT_FALSE(CPhysicInstance::HitAllInRadius(Hit({5000, 30, 0}, 0.0f, 0.25f), 500.0f));
}

// What one machine writes of its body, the other applies part for part:
// position, velocities and the rotation.
TEST_F(PhysicalProps, TheOtherMachineTakesTheSamePartTransforms)
{
    CPhysicInstance* pWriter = Crate(2, {0, 30, 0});
    CPhysicInstance* pReader = Crate(3, {900, 30, 0});
    ASSERT_TRUE(pWriter && pReader);
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const float afRows[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    pWriter->GetBody()->SetBodyRotation(0, afRows);
    pWriter->GetBody()->SetBodyPosition(0, {12, 40, -7});
    pWriter->GetBody()->SetLinearVelocity(0, {5, 6, 7});
    pWriter->GetBody()->SetAngularVelocity(0, {0.5f, 0, -0.5f});
    Apply();

    QelbrinTest::CMemoryOut Out;
    pWriter->WriteFields(Out, false);
    QelbrinTest::CMemoryIn In(Out.m_aBytes);
    ASSERT_TRUE(pReader->ReadFields(In, 0.0f, true));
    Apply();
    SVector3 v;
    pReader->GetBody()->GetBodyPosition(0, v);
    EXPECT_NEAR(v.x, 12.0f, 1e-3f);
    EXPECT_NEAR(v.y, 40.0f, 1e-3f);
    EXPECT_NEAR(v.z, -7.0f, 1e-3f);
    SVector3 vSent;
    pWriter->GetBody()->GetLinearVelocity(0, vSent);
    pReader->GetBody()->GetLinearVelocity(0, v);
    EXPECT_NEAR(v.y, vSent.y, 1e-3f) << "the same body velocity on both";
    EXPECT_NEAR(v.y, 6.0f * SarvelEngine::kPhysicsVelocityScale, 1e-3f);
    float afRead[9];
    pReader->GetBody()->GetBodyRotation(0, afRead);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(afRead[i], afRows[i], 1e-4f) << "entry " << i;
    EXPECT_EQ(pWriter->GetSendCursor(), 0) << "one part: the cursor wraps";
}

// Records are checked before anything is applied: a bad one leaves the
// body as it was.
TEST_F(PhysicalProps, ABadBodyRecordIsRefusedWhole)
{
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    const float fNan = std::numeric_limits<float>::quiet_NaN();
    SPropPartState Good;
    Good.m_vPosition = {1, 2, 3};
    SPropPartState NanPosition = Good;
    NanPosition.m_vPosition.y = fNan;
    SPropPartState Fast = Good;
    Fast.m_vLinear.x = 2.0e6f;
    SPropPartState Skewed = Good;
    Skewed.m_afQuaternion[3] = 2.0f;
    const struct
    {
        const char* m_szName;
        int32_t m_nFirst;
        std::vector<SPropPartState> m_aParts;
        bool m_bAccepted;
    } aCases[] = {
        {"good", 0, {Good}, true},
        {"no parts", 0, {}, true},
        {"first index past the body", 1, {Good}, false},
        {"negative first index", -1, {Good}, false},
        {"more parts than the body", 0, {Good, Good}, false},
        {"position not a number", 0, {NanPosition}, false},
        {"velocity beyond the limit", 0, {Fast}, false},
        {"quaternion not of unit length", 0, {Skewed}, false},
    };
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        pCrate->GetBody()->SetBodyPosition(0, {0, 30, 0});
        Apply();
        SPropBodyUpdate u;
        u.m_nFirst = c.m_nFirst;
        u.m_aParts = c.m_aParts;
        QelbrinTest::CMemoryOut Out;
        WritePropBodyUpdate(Out, u);
        QelbrinTest::CMemoryIn In(Out.m_aBytes);
        EXPECT_EQ(pCrate->ReadFields(In, 0.0f, false), c.m_bAccepted);
        Apply();
        SVector3 v;
        pCrate->GetBody()->GetBodyPosition(0, v);
        EXPECT_FLOAT_EQ(v.y, c.m_bAccepted && !c.m_aParts.empty() ? 2.0f : 30.0f);
    }

    // Cut short, or a broken flag other than 0 and 1.
    SPropBodyUpdate u;
    u.m_aParts = {Good};
    QelbrinTest::CMemoryOut Out;
    WritePropBodyUpdate(Out, u);
    std::vector<uint8_t> aCut(Out.m_aBytes.begin(), Out.m_aBytes.end() - 1);
    QelbrinTest::CMemoryIn Cut(aCut);
    EXPECT_FALSE(pCrate->ReadFields(Cut, 0.0f, false));
    std::vector<uint8_t> aFlag = Out.m_aBytes;
    aFlag[0] = 2;
    QelbrinTest::CMemoryIn Flag(aFlag);
    EXPECT_FALSE(pCrate->ReadFields(Flag, 0.0f, true));
    EXPECT_FALSE(pCrate->IsBroken());
    // A count far beyond the message is refused before anything is made.
    QelbrinTest::CMemoryOut HugeOut;
    const int32_t nFirst = 0, nCount = 1 << 29;
    Network::WireWriteU8(HugeOut, 0);
    Network::WritePackedInt(&HugeOut, &nFirst);
    Network::WritePackedInt(&HugeOut, &nCount);
    QelbrinTest::CMemoryIn Huge(HugeOut.m_aBytes);
    SPropBodyUpdate Read;
    EXPECT_FALSE(ReadPropBodyUpdate(Huge, false, 1 << 30, &Read, nullptr));
}

TEST_F(PhysicalProps, AFirstUpdateCarriesTheBrokenState)
{
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    SPropBodyUpdate u;
    u.m_bBroken = true;
    QelbrinTest::CMemoryOut Out;
    WritePropBodyUpdate(Out, u);
    QelbrinTest::CMemoryIn Later(Out.m_aBytes);
    ASSERT_TRUE(pCrate->ReadFields(Later, 0.0f, false));
    EXPECT_FALSE(pCrate->IsBroken()) << "only a first update sets the state";
    QelbrinTest::CMemoryIn First(Out.m_aBytes);
    ASSERT_TRUE(pCrate->ReadFields(First, 0.0f, true));
    EXPECT_TRUE(pCrate->IsBroken());
}

TEST_F(PhysicalProps, TheSaveRecordKeepsHealthAndDamageAnimation)
{
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    pCrate->OnScriptMessage(Message(kPropMsgHealth, {static_cast<int32_t>(pCrate->m_nId), 5}));
    pCrate->TakeDamageMessage(Damage(2.0f, false));
    uint8_t aRecord[8];
    ASSERT_EQ(pCrate->Save(aRecord, sizeof(aRecord)), 8);

    CPhysicInstance* pCopy = Crate(3, {500, 30, 0});
    ASSERT_EQ(pCopy->Restore(aRecord, sizeof(aRecord)), 8);
    EXPECT_FLOAT_EQ(pCopy->GetHealth(), 3.0f);
    EXPECT_EQ(pCopy->GetHitAnim(), 1);
    EXPECT_FALSE(pCopy->IsBroken());
    EXPECT_FLOAT_EQ(CPhysicInstance::GetLastExplosionSoundTime(), -100.0f);

    // No health left: restored in pieces, without an explosion.
    const float fZero = 0.0f;
    std::memcpy(aRecord, &fZero, 4);
    ASSERT_EQ(pCopy->Restore(aRecord, sizeof(aRecord)), 8);
    EXPECT_TRUE(pCopy->IsBroken());

    // Not a number, or cut short: refused, nothing changes.
    const float fNan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(aRecord, &fNan, 4);
    EXPECT_EQ(pCrate->Restore(aRecord, sizeof(aRecord)), 0);
    EXPECT_EQ(pCrate->Restore(aRecord, 7), 0);
    EXPECT_FLOAT_EQ(pCrate->GetHealth(), 3.0f);
}

// A crate with a pieces model: hidden until it breaks, then shown instead of
// the crate with each board where its body is; the boards fly apart from the
// hit, freeze after four seconds, and the crate is shown again when put back.
TEST_F(PhysicalProps, ABrokenCrateShowsItsBoardsOnTheirBodiesUntilTheyFreeze)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    const std::string sModel = Scope.Data("Models/boards.msh");
    std::filesystem::create_directories(std::filesystem::path(sModel).parent_path());
    {
        const std::vector<uint8_t> aBytes = BoardsModel();
        std::ofstream(sModel, std::ios::binary).write(reinterpret_cast<const char*>(aBytes.data()),
                                                      std::streamsize(aBytes.size()));
    }
    SarvelEngine::CreateColladaFileManager();
    auto pManager = std::make_unique<CSarvelInstanceGameManager>();
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    pManager->CreateInstanceTable();
    pCrate->OnScriptMessage(Message(kPropMsgDestructible, {static_cast<int32_t>(pCrate->m_nId)}));
    CSarvelInstanceGame* pBoards = pManager->LoadMesh("Models/boards.msh", 2, 3, nullptr);
    ASSERT_NE(pBoards, nullptr);
    ASSERT_GE(pBoards->GetModel(), 0);
    ASSERT_TRUE(pCrate->SetPiecesModel(pBoards));
    SarvelEngine::CPhysicsMeshData* pPieces = pCrate->GetPiecesBody();
    ASSERT_NE(pPieces, nullptr);
    ASSERT_EQ(pPieces->GetBodyCount(), 3);
    EXPECT_NE(pPieces, pCrate->GetBody()) << "the crate's own body stays active while whole";
    EXPECT_EQ(pCrate->GetRenderModel(), nullptr) << "the level's crate is drawn, the boards are not";
    Apply();
    EXPECT_FALSE(pPieces->HasMode(SarvelEngine::e_PhysicsModeCollides)) << "the boards are out of play";

    // Health 1.0 survives a hit of 1.0; the next breaks it into its boards.
    pCrate->OnHit(Hit({-30, 30, 0}, 50.0f, 1.0f));
    EXPECT_FALSE(pCrate->IsBroken());
    pCrate->OnHit(Hit({-30, 30, 0}, 50.0f, 1.0f));
    ASSERT_TRUE(pCrate->IsBroken());
    EXPECT_EQ(pCrate->GetBody(), pPieces);
    EXPECT_EQ(pCrate->GetRenderModel(), pBoards) << "the boards are shown instead of the crate";
    // Each board starts where it lies in the crate (the mesh file's x is the world's).
    for (int i = 0; i < 3; ++i)
    {
        SVector3 v;
        pPieces->GetBodyPosition(i, v);
        EXPECT_NEAR(v.x, kBoardX[i], 0.01f) << "board " << i;
        EXPECT_NEAR(v.y, 30.0f, 0.01f) << "board " << i;
        EXPECT_NEAR(v.z, 0.0f, 0.01f) << "board " << i;
    }
    Apply();
    EXPECT_TRUE(pPieces->HasMode(SarvelEngine::e_PhysicsModeCollides));
    EXPECT_TRUE(pPieces->HasMode(SarvelEngine::e_PhysicsModeDynamic));

    auto Step = [&](int p_nFrames)
    {
        for (int i = 0; i < p_nFrames; ++i)
        {
            m_Level->Frame(0.1f);
            pCrate->Update();
            m_pEngine->BeginStep(0.1f);
            m_pEngine->EndStep();
        }
    };
    auto Spread = [&]
    {
        SVector3 a, b;
        pPieces->GetBodyPosition(0, a);
        pPieces->GetBodyPosition(2, b);
        return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    };
    Step(5);
    EXPECT_GT(Spread(), 45.0f) << "the boards fly apart";

    // The boards' nodes are drawn where their bodies are.
    const SarvelEngine::SMeshPhysicsDesc* pDesc = SarvelEngine::GetMeshPhysicsDesc(
        m_pEngine->GetDescriptionCache(), pBoards->GetModel(), 0u, SarvelEngine::kJointDefaultLimit);
    ASSERT_NE(pDesc, nullptr);
    SarvelEngine::EngineUpdate(true);
    pCrate->UpdateVisual(kVisualEvaluatePose);
    const std::vector<SMatrix34>& aNodes = pBoards->GetRenderRecord().m_aNodeMatrices;
    for (int i = 0; i < 3; ++i)
    {
        const int32_t nNode = pDesc->m_aBodies[size_t(i)].m_nNode;
        ASSERT_GE(nNode, 0);
        ASSERT_LT(size_t(nNode), aNodes.size());
        SVector3 v;
        float afRows[9];
        pPieces->GetBodyPosition(i, v);
        pPieces->GetBodyRotation(i, afRows);
        const SMatrix34& m = aNodes[size_t(nNode)];
        EXPECT_NEAR(m.m_af[0][3], v.x, 0.01f) << "board " << i;
        EXPECT_NEAR(m.m_af[1][3], v.y, 0.01f) << "board " << i;
        EXPECT_NEAR(m.m_af[2][3], v.z, 0.01f) << "board " << i;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m.m_af[j][k], afRows[3 * k + j], 1e-4f) << "board " << i << " axis " << k;
    }

    // Four seconds after the explosion the boards freeze where they lie.
    Step(34);
    EXPECT_TRUE(pPieces->HasMode(SarvelEngine::e_PhysicsModeDynamic)) << "3.9 s: still moving";
    Step(2);
    EXPECT_FALSE(pPieces->HasMode(SarvelEngine::e_PhysicsModeDynamic)) << "frozen";
    SVector3 vFrozen, vLater;
    pPieces->GetBodyPosition(2, vFrozen);
    Step(10);
    pPieces->GetBodyPosition(2, vLater);
    EXPECT_NEAR(vLater.y, vFrozen.y, 0.01f);
    EXPECT_NEAR(vLater.x, vFrozen.x, 0.01f);

    // Put back: the crate is drawn again and its boards leave play.
    pCrate->FireReset();
    EXPECT_FALSE(pCrate->IsBroken());
    EXPECT_EQ(pCrate->GetRenderModel(), nullptr);
    Apply();
    EXPECT_FALSE(pPieces->HasMode(SarvelEngine::e_PhysicsModeCollides));

    pManager.reset();
    SarvelEngine::DestroyColladaFileManager();
}

// The level's model-property registry says what a prop's model is made of
// (its hit and explosion sounds follow): a model registered by file name
// and flagged has the property; an unregistered model, a missing registry
// or a bit other than 0 and 1 has none.
TEST_F(PhysicalProps, AModelFlaggedInTheRegistryHasThePropertyByItsFileName)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    const std::string sModel = Scope.Data("Models/boards.msh");
    std::filesystem::create_directories(std::filesystem::path(sModel).parent_path());
    {
        const std::vector<uint8_t> aBytes = BoardsModel();
        std::ofstream(sModel, std::ios::binary).write(reinterpret_cast<const char*>(aBytes.data()),
                                                      std::streamsize(aBytes.size()));
    }
    SarvelEngine::CreateColladaFileManager();
    auto pManager = std::make_unique<CSarvelInstanceGameManager>();
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    pManager->CreateInstanceTable();
    ASSERT_NE(pManager->CreateForInstance(pCrate->m_nId, "Models/boards.msh", 2, 3, nullptr), nullptr);
    ASSERT_NE(pCrate->GetRenderModel(), nullptr);
    EXPECT_FALSE(pCrate->HasModelProperty(0)) << "no registry";
    {
        CDoorMeshRegistry Registry;
        EXPECT_FALSE(pCrate->HasModelProperty(0)) << "not registered";
        Registry.Register(pCrate->GetRenderModel()->GetModel(), "Data/Models/Boards.msh");
        Registry.SetFlagByName("boards.msh", 0, true);
        EXPECT_TRUE(pCrate->HasModelProperty(0));
        EXPECT_FALSE(pCrate->HasModelProperty(1));
        EXPECT_FALSE(pCrate->HasModelProperty(2));
    }
    EXPECT_FALSE(pCrate->HasModelProperty(0)) << "the registry went with its level";

    pManager.reset();
    SarvelEngine::DestroyColladaFileManager();
}

// Pieces blown apart are drawn while any of them is in a view: the culling
// sphere is the box around the pieces (those fallen far below the first
// player left out), widened by the pieces model's radius.
TEST_F(PhysicalProps, PiecesAreCulledByTheSphereAroundAllOfThem)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    WriteBoardsModel(Scope);
    SarvelEngine::CreateColladaFileManager();
    auto pManager = std::make_unique<CSarvelInstanceGameManager>();
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    pManager->CreateInstanceTable();
    CSarvelInstanceGame* pBoards = pManager->LoadMesh("Models/boards.msh", 2, 3, nullptr);
    ASSERT_NE(pBoards, nullptr);
    ASSERT_TRUE(pCrate->SetPiecesModel(pBoards));
    float afOwn[3];
    float fOwnRadius = 0.0f;
    pBoards->GetModelSphere(afOwn, fOwnRadius);
    ASSERT_GT(fOwnRadius, 0.0f);
    ASSERT_NE(fOwnRadius, pCrate->m_afBoundingSphere[3]) << "the two radii must tell apart";

    m_Level->AddInstance(3, {0, 30, 0});
    CreateLevelObject(Message(kSetTypeInstanceMessage, {static_cast<int32_t>(CFakeLevel::IdOf(3)), 0}));
    ASSERT_NE(m_Level->GetGame(3), nullptr);
    GetPlayerList().m_apPlayers[0] = m_Level->GetGame(3);
    GetPlayerList().m_nCount = 1;
    if (m_Level->m_pWorld->m_aZones.empty())
        m_Level->m_pWorld->m_aZones.resize(1);
    m_Level->m_pWorld->m_aZones[0].m_nActiveFlag = 1;
    const uint32_t nViewsBefore = SarvelEngine::GetEngineViewMask();
    SarvelEngine::SetEngineViewMask(1);

    pCrate->SetBroken(true);
    Apply();
    ASSERT_EQ(pCrate->GetRenderModel(), pBoards);
    SarvelEngine::CPhysicsMeshData* pPieces = pCrate->GetBody();
    ASSERT_EQ(pPieces, pCrate->GetPiecesBody());
    // Two boards blown far apart, the third fallen out of the level.
    pPieces->SetBodyPosition(0, {-400, 30, 0});
    pPieces->SetBodyPosition(1, {400, 130, 0});
    pPieces->SetBodyPosition(2, {0, -1500, 0});
    Apply();
    ASSERT_FALSE(pPieces->IsAsleep(-1));

    struct SCase
    {
        const char* m_szWhat;
        float m_afView[4];
        uint32_t m_nMask;
    };
    const SCase aCases[] = {
        {"a view by the far board only", {380, 80, 0, 1}, 1u},
        {"a view by the board fallen out of the level", {0, -1500, 0, 1}, 0u},
        {"a view beyond every board", {1000, 80, 0, 1}, 0u},
    };
    for (const SCase& c : aCases)
    {
        SarvelEngine::SetEngineViewSphere(0, c.m_afView, 1.0f);
        m_Level->Frame(0.01f);
        EXPECT_EQ(pCrate->GetVisibleViewMask(), c.m_nMask) << c.m_szWhat;
    }
    SarvelEngine::SetEngineViewSphere(0, aCases[0].m_afView, 1.0f);
    m_Level->Frame(0.01f);
    ASSERT_EQ(pCrate->GetVisibleViewMask(), 1u);
    const SSarvelRenderRecord& R = pBoards->GetRenderRecord();
    EXPECT_NEAR(R.m_afCentre[0], 0.0f, 0.01f);
    EXPECT_NEAR(R.m_afCentre[1], 80.0f, 0.01f);
    EXPECT_NEAR(R.m_afCentre[2], 0.0f, 0.01f);
    EXPECT_NEAR(R.m_fRadius, 0.5f * std::sqrt(800.0f * 800.0f + 100.0f * 100.0f) + fOwnRadius, 0.01f);

    // Told to hide its pieces, the prop is seen nowhere.
    pCrate->OnScriptMessage(Message(kPropMsgDynamic, {static_cast<int32_t>(pCrate->m_nId), 1, 1}));
    m_Level->Frame(0.01f);
    EXPECT_EQ(pCrate->GetVisibleViewMask(), 0u);

    SarvelEngine::DisableEngineViews();
    SarvelEngine::SetEngineViewMask(nViewsBefore);
    GetPlayerList() = SPlayerList{};
    pManager.reset();
    SarvelEngine::DestroyColladaFileManager();
}

// The model shown after the switch carries on the previous one's layers:
// animation, speed, weight, loop, phase and fade times, each layer as it
// was, and the cross-fades under way.
TEST_F(PhysicalProps, ThePiecesCarryOnTheAnimationsOfTheModelTheyReplace)
{
    ResourceTest::CResourceScope Scope;
    ASSERT_TRUE(Scope.IsReady());
    WriteBoardsModel(Scope);
    SarvelEngine::CreateColladaFileManager();
    auto pManager = std::make_unique<CSarvelInstanceGameManager>();
    CPhysicInstance* pCrate = Crate(2, {0, 30, 0});
    ASSERT_NE(pCrate, nullptr);
    pManager->CreateInstanceTable();
    CSarvelInstanceGame* pWhole = pManager->CreateForInstance(pCrate->m_nId, "Models/boards.msh", 2, 3, nullptr);
    ASSERT_NE(pWhole, nullptr);
    CSarvelInstanceGame* pBoards = pManager->LoadMesh("Models/boards.msh", 2, 3, nullptr);
    ASSERT_NE(pBoards, nullptr);
    ASSERT_TRUE(pCrate->SetPiecesModel(pBoards));

    SarvelEngine::SarvelAnimStore Store;
    const std::vector<uint8_t> aStore = AnimTest::WriteAnimStoreFile(AnimTest::WaveStore(false));
    ASSERT_TRUE(SarvelEngine::ReadAnimStore(&Store, aStore.data(), aStore.size(), "wave.big"));
    pWhole->CreateAnimPlayer();
    pBoards->CreateAnimPlayer();
    SarvelEngine::CSarvelAnimPlayer* pFrom = pWhole->GetAnimPlayer();
    SarvelEngine::CSarvelAnimPlayer* pTo = pBoards->GetAnimPlayer();
    ASSERT_NE(pFrom, nullptr);
    ASSERT_NE(pTo, nullptr);
    ASSERT_GE(pTo->GetLayerCount(), 2);
    ASSERT_TRUE(pFrom->AddAnimSet(&Store, 0));
    ASSERT_TRUE(pTo->AddAnimSet(&Store, 0));

    SarvelEngine::ResetEngineClock();
    ASSERT_TRUE(pFrom->PlayLooped(0, 1.5f, 0, 0, 0.7f));
    ASSERT_TRUE(pFrom->PlayOnce(0, 0.5f, 1, 0, 0.4f));
    ASSERT_TRUE(pTo->PlayLooped(0, 3.0f, 1, 0, 1.0f)); // replaced at the switch
    pFrom->SetLayerFadeTimes(0, 0.1f, 0.2f);
    SarvelEngine::AddEngineTime(0.4);
    pFrom->Update();
    ASSERT_GT(pFrom->GetLayerPhase(0), 0.0f);
    // Cross-fades under way on the root and on layer 1.
    pFrom->CreateBlendRecords();
    pFrom->StartBlend(0.5f);
    pFrom->StartLayerBlend(1, 0.3f);

    pCrate->SetBroken(true);
    ASSERT_EQ(pCrate->GetRenderModel(), pBoards);
    for (int32_t nLayer = 0; nLayer < 2; ++nLayer)
    {
        const SarvelEngine::SAnimQueueEntry* pWas = pFrom->GetLayerEntry(nLayer);
        const SarvelEngine::SAnimQueueEntry* pNow = pTo->GetLayerEntry(nLayer);
        ASSERT_NE(pWas, nullptr);
        ASSERT_NE(pNow, nullptr);
        EXPECT_EQ(pNow->m_nAnim, pWas->m_nAnim) << "layer " << nLayer;
        EXPECT_EQ(pNow->m_bLoop, pWas->m_bLoop) << "layer " << nLayer;
        EXPECT_FLOAT_EQ(pTo->GetLayerSpeed(nLayer), pFrom->GetLayerSpeed(nLayer)) << "layer " << nLayer;
        EXPECT_FLOAT_EQ(pTo->GetLayerWeight(nLayer), pFrom->GetLayerWeight(nLayer)) << "layer " << nLayer;
        EXPECT_NEAR(pTo->GetLayerPhase(nLayer), pFrom->GetLayerPhase(nLayer), 1e-4f) << "layer " << nLayer;
    }
    EXPECT_EQ(pTo->GetLayerEntry(1)->m_bLoop, 0) << "the boards' own looped layer gave way";
    ASSERT_NE(pTo->GetLayer(0), nullptr);
    EXPECT_FLOAT_EQ(pTo->GetLayer(0)->m_fFadeIn, 0.1f);
    EXPECT_FLOAT_EQ(pTo->GetLayer(0)->m_fFadeOut, 0.2f);
    for (int32_t nLayer : {-1, 1})
    {
        const SarvelEngine::SAnimBlendRecord* pWas = pFrom->GetBlendState(nLayer);
        const SarvelEngine::SAnimBlendRecord* pNow = pTo->GetBlendState(nLayer);
        ASSERT_NE(pWas, nullptr);
        ASSERT_NE(pNow, nullptr) << "fade " << nLayer;
        EXPECT_GT(pNow->m_fDuration, 0.0f) << "fade " << nLayer;
        EXPECT_FLOAT_EQ(pNow->m_fDuration, pWas->m_fDuration) << "fade " << nLayer;
        EXPECT_FLOAT_EQ(pNow->m_fStart, pWas->m_fStart) << "fade " << nLayer;
    }

    pManager.reset();
    SarvelEngine::DestroyColladaFileManager();
}
