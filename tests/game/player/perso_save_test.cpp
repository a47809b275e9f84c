// The player's level-save record and restart-snapshot block: byte layouts,
// damaged records refused, and the restore rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "game/npc/character_message.h"
#include "game/player/perso_life.h"
#include "game/player/perso_save.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "support/perso_world_fake.h"

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Goes through memcpy because a byte offset need not be aligned for a float. The caller keeps
// p_nOffset + 4 within the buffer.
float FloatAt(const uint8_t* p, size_t p_nOffset)
{
    float f;
    std::memcpy(&f, p + p_nOffset, 4);
    return f;
}

void PutFloat(uint8_t* p, size_t p_nOffset, float f) { std::memcpy(p + p_nOffset, &f, 4); }

// A record with every flag set and mostly distinct numbers, so that a field written at another's
// offset shows up as a wrong value.
SPersoSaveRecord SampleRecord()
{
    SPersoSaveRecord r;
    r.m_vPosition = {120.0f, 8.0f, -300.0f};
    // Neither level nor of unit length, so the reload test can tell a flattened, normalised facing
    // from a plain copy.
    r.m_vFacing = {0.0f, 0.3f, -2.0f};
    r.m_fHealth = 42.0f;
    r.m_afGauges[0] = 0.25f;
    r.m_afGauges[1] = 0.5f;
    r.m_afGauges[2] = 0.75f;
    r.m_fEvadeGauge = 0.6f;
    r.m_nLampOn = 1;
    r.m_nTorchLit = 1;
    r.m_nTextureAlternatives = 1;
    // Set on purpose: the reload test needs a raised flag to show that a restore drops it.
    r.m_nLeavingLevel = 1;
    r.m_fTorchTime = 33.0f;
    r.m_afStats[0] = 7.0f;
    r.m_afStats[1] = 4.0f;
    r.m_afStats[2] = 3.0f;
    r.m_fLastFishTime = 12.5f;
    r.m_aTimedEffects[1] = {10.0f, 4.0f};
    return r;
}

// Runs one player over a fake world. Both are members, so they are built before SetUp and
// destroyed only after TearDown, which keeps the world alive for as long as it is registered.
class PersoSaveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The character lists are global and outlive a test, so they are cleared on both sides of
        // each one.
        ResetCharacterLists();
        // No ground; the node a restart falls back on, when there is one.
        m_World.m_bGround = false;
        m_World.m_vNode = {500.0f, 0.0f, 500.0f};
        m_World.m_nPlayers = 2;
        SetPersoWorld(&m_World);
        m_Player.InitPlayer(0);
    }
    void TearDown() override
    {
        // Unregisters the world while it still exists; otherwise the global pointer would dangle
        // once the fixture is destroyed.
        SetPersoWorld(nullptr);
        ResetCharacterLists();
    }
    CFakePersoWorld m_World;
    CPersonnage m_Player{kPersonnageKind};
};
} // namespace

TEST(PersoSaveRecordTest, LevelSaveRecordIsNinetyTwoBytesAtTheirOffsets)
{
    uint8_t a[kPersoSaveRecordSize];
    WritePersoSaveRecord(SampleRecord(), a);
    EXPECT_FLOAT_EQ(FloatAt(a, 0), 120.0f);
    EXPECT_FLOAT_EQ(FloatAt(a, 20), -2.0f);
    EXPECT_FLOAT_EQ(FloatAt(a, 24), 42.0f);
    EXPECT_FLOAT_EQ(FloatAt(a, 36), 0.75f);
    EXPECT_FLOAT_EQ(FloatAt(a, 40), 0.6f);
    // The four flags take one byte each, 44 to 47, so the torch time that follows starts at 48.
    EXPECT_EQ(a[44], 1);
    EXPECT_EQ(a[47], 1);
    EXPECT_FLOAT_EQ(FloatAt(a, 48), 33.0f);
    EXPECT_FLOAT_EQ(FloatAt(a, 56), 4.0f);
    EXPECT_FLOAT_EQ(FloatAt(a, 64), 12.5f);
    // Timed effects are pairs of floats from offset 68 on, total first and remaining time second.
    // Entry 1 therefore starts at 68 + 8 = 76, and its remaining time is at 80.
    EXPECT_FLOAT_EQ(FloatAt(a, 76), 10.0f);
    EXPECT_FLOAT_EQ(FloatAt(a, 80), 4.0f);

    SPersoSaveRecord r;
    const char* szReason = nullptr;
    ASSERT_TRUE(ReadPersoSaveRecord(a, &r, &szReason)) << szReason;
    uint8_t b[kPersoSaveRecordSize];
    // Writing the parsed record again and comparing bytes also covers the fields that have no
    // offset check above: a value lost by the reader would differ here.
    WritePersoSaveRecord(r, b);
    EXPECT_EQ(std::memcmp(a, b, kPersoSaveRecordSize), 0);
}

TEST(PersoSaveRecordTest, SnapshotBlockIsSevenHundredSixtyFourBytesAtTheirOffsets)
{
    SPersoSnapshotBlock Block;
    // The product wraps at 256. As 7 is odd, the pattern repeats only after 256 bytes, so a
    // shifted copy does not match. The last byte is 735 * 7 = 5145, which wraps to 25.
    for (uint32_t i = 0; i < kPersoSnapshotInventorySize; ++i)
        Block.m_aInventory[i] = uint8_t(i * 7);
    Block.m_fHealth = 61.0f;
    Block.m_afGauges[2] = 0.125f;
    Block.m_nTorchLit = 1;
    Block.m_fTorchTime = 20.0f;
    Block.m_nLampOn = 1;
    uint8_t a[kPersoSnapshotBlockSize];
    WritePersoSnapshotBlock(Block, a);
    EXPECT_EQ(a[735], uint8_t(735 * 7));
    EXPECT_FLOAT_EQ(FloatAt(a, 736), 61.0f);
    EXPECT_FLOAT_EQ(FloatAt(a, 748), 0.125f);
    EXPECT_EQ(a[752], 1);
    // Bytes 753 to 755 pad the one-byte flag up to the float at 756, as 761 to 763 pad the lamp
    // flag up to the end at 764. They have to be written as zero, or the block's bytes would
    // depend on what the buffer held before.
    EXPECT_EQ(a[753], 0);
    EXPECT_FLOAT_EQ(FloatAt(a, 756), 20.0f);
    EXPECT_EQ(a[760], 1);
    EXPECT_EQ(a[763], 0);
    SPersoSnapshotBlock r;
    ASSERT_TRUE(ReadPersoSnapshotBlock(a, &r, nullptr));
    uint8_t b[kPersoSnapshotBlockSize];
    WritePersoSnapshotBlock(r, b);
    EXPECT_EQ(std::memcmp(a, b, kPersoSnapshotBlockSize), 0);
}

TEST(PersoSaveRecordTest, DamagedRecordsAreRefused)
{
    // Each case spoils one field of an otherwise good record, so a refusal can only come from that
    // field.
    const std::function<void(uint8_t*)> aRecordCases[] = {
        [](uint8_t* a) { PutFloat(a, 0, kNaN); },      // position
        [](uint8_t* a) { PutFloat(a, 8, 1.0e7f); },    // position outside the world
        [](uint8_t* a) { PutFloat(a, 16, kNaN); },     // facing
        [](uint8_t* a) { PutFloat(a, 24, -5.0f); },    // health
        [](uint8_t* a) { PutFloat(a, 32, kNaN); },     // thirst
        [](uint8_t* a) { a[45] = 7; },                 // torch flag
        [](uint8_t* a) { PutFloat(a, 48, kNaN); },     // torch time
        [](uint8_t* a) { PutFloat(a, 60, kNaN); },     // statistic
        [](uint8_t* a) { PutFloat(a, 68, -1.0f); },    // timed effect total
    };
    // The count runs on through both tables: traces 0 to 8 are record cases, 9 to 12 are block
    // cases.
    int nCase = 0;
    for (const auto& fnDamage : aRecordCases)
    {
        SCOPED_TRACE(nCase++);
        uint8_t a[kPersoSaveRecordSize];
        // Written afresh on each pass so that the damage of one case does not carry over into the
        // next.
        WritePersoSaveRecord(SampleRecord(), a);
        fnDamage(a);
        SPersoSaveRecord r;
        const char* szReason = nullptr;
        EXPECT_FALSE(ReadPersoSaveRecord(a, &r, &szReason));
        EXPECT_NE(szReason, nullptr);
    }
    const std::function<void(uint8_t*)> aBlockCases[] = {
        [](uint8_t* a) { PutFloat(a, 736, kNaN); },
        [](uint8_t* a) { PutFloat(a, 744, std::numeric_limits<float>::infinity()); },
        [](uint8_t* a) { a[760] = 2; },
        [](uint8_t* a) { PutFloat(a, 756, kNaN); },
    };
    for (const auto& fnDamage : aBlockCases)
    {
        SCOPED_TRACE(nCase++);
        uint8_t a[kPersoSnapshotBlockSize];
        WritePersoSnapshotBlock(SPersoSnapshotBlock(), a);
        fnDamage(a);
        SPersoSnapshotBlock r;
        // The reason pointer may be null even when the block is refused.
        EXPECT_FALSE(ReadPersoSnapshotBlock(a, &r, nullptr));
    }
}

TEST_F(PersoSaveTest, ALevelSaveAndReloadPutsThePlayerBack)
{
    uint8_t a[kPersoSaveRecordSize];
    WritePersoSaveRecord(SampleRecord(), a);
    EXPECT_EQ(m_Player.GetSaveSize(), 92);
    // Restore returns the number of bytes it used, which must match GetSaveSize for whatever
    // follows in the save to be read from the right place.
    EXPECT_EQ(m_Player.Restore(a, sizeof(a)), 92);
    EXPECT_FLOAT_EQ(m_Player.m_vPosition.x, 120.0f);
    EXPECT_FLOAT_EQ(m_Player.m_vPosition.z, -300.0f);
    // The height is dropped before normalising: (0, 0.3, -2) becomes (0, 0, -1). With the height
    // kept, z would be about -0.989 and miss the tolerance.
    EXPECT_NEAR(m_Player.GetMoveController().GetFacing().z, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_Player.m_fHealth, 42.0f);
    EXPECT_FLOAT_EQ(m_Player.m_afGauge[1], 0.5f);
    EXPECT_TRUE(m_Player.m_bTorchLit);
    EXPECT_FLOAT_EQ(m_Player.m_fTorchTime, 33.0f);
    EXPECT_TRUE(m_Player.m_bLampOn);
    EXPECT_FLOAT_EQ(m_Player.m_aTimedEffect[1].m_fRemaining, 4.0f);
    EXPECT_FALSE(m_Player.m_bLeavingLevel) << "the leaving flag is never restored";
    // Saved again, the same record comes out (leaving flag aside).
    uint8_t b[kPersoSaveRecordSize];
    EXPECT_EQ(m_Player.Save(b, sizeof(b)), 92);
    // The player saves a cleared leaving flag, so the byte is cleared in the expected record too.
    a[47] = 0;
    EXPECT_EQ(std::memcmp(a, b, 12), 0);
    // Bytes 12 to 23 are left out because they hold the facing, which comes back flattened and of
    // unit length instead of as it was first written.
    EXPECT_EQ(std::memcmp(a + 24, b + 24, kPersoSaveRecordSize - 24), 0);
}

TEST_F(PersoSaveTest, RestoreRulesForFacingStoryLevelsRangesAndDamage)
{
    SPersoSaveRecord r = SampleRecord();
    // Straight up has no horizontal part to normalise, so the restore has to fall back on a fixed
    // direction, +x.
    r.m_vFacing = {0.0f, 5.0f, 0.0f};
    r.m_fHealth = 1.0e6f;
    r.m_afGauges[0] = 3.0f;
    // The remaining 50 is more than the total of 2 and is cut down to it.
    r.m_aTimedEffects[0] = {2.0f, 50.0f};
    m_Player.RestoreRecord(r);
    EXPECT_FLOAT_EQ(m_Player.GetMoveController().GetFacing().x, 1.0f);
    EXPECT_FLOAT_EQ(m_Player.m_fHealth, m_Player.m_fHealthMax);
    EXPECT_FLOAT_EQ(m_Player.m_afGauge[0], 1.0f);
    EXPECT_FLOAT_EQ(m_Player.m_aTimedEffect[0].m_fRemaining, 2.0f);

    // A level left through the visible interface's exit is back in play.
    m_Player.ReceiveVisibleMessage(e_PersoVisPiranha, nullptr, 0);
    ASSERT_TRUE(IsPersoLevelExitRaised());
    m_World.m_bStory = true;
    r = SampleRecord();
    m_Player.RestoreRecord(r);
    // Exit state is read through a free function, not from the player, and RestoreRecord is what
    // lowers it again.
    EXPECT_FALSE(IsPersoLevelExitRaised());
    EXPECT_FLOAT_EQ(m_Player.m_fHealth, m_Player.m_fHealthMax) << "story levels keep the reset health";
    // The record says 0.25, so a full gauge shows it was not taken. The torch and the timed
    // effects below are still restored in a story level.
    EXPECT_FLOAT_EQ(m_Player.m_afGauge[0], 1.0f);
    EXPECT_TRUE(m_Player.m_bTorchLit);
    EXPECT_FLOAT_EQ(m_Player.m_aTimedEffect[1].m_fRemaining, 4.0f);

    // A damaged record changes nothing and is counted.
    m_World.m_bStory = false;
    // Neither the record's 42 nor the maximum, so any write to the health would be seen.
    m_Player.m_fHealth = 10.0f;
    uint8_t a[kPersoSaveRecordSize];
    WritePersoSaveRecord(SampleRecord(), a);
    PutFloat(a, 24, kNaN);
    m_Player.Restore(a, sizeof(a));
    EXPECT_FLOAT_EQ(m_Player.m_fHealth, 10.0f);
    EXPECT_EQ(m_Player.m_nRefusedRecords, 1);
    // A buffer shorter than the 92 bytes is refused before use: it returns 0 and is counted like a
    // damaged record.
    EXPECT_EQ(m_Player.Restore(a, 40), 0);
    EXPECT_EQ(m_Player.m_nRefusedRecords, 2);
}

TEST_F(PersoSaveTest, ASecondPlayerReturnsBesideTheFirst)
{
    CPersonnage Second(kPersonnageKind);
    Second.InitPlayer(1);
    m_Player.SetPosition({10.0f, 0.0f, 20.0f}, false);
    const SPersoSaveRecord r = SampleRecord();
    Second.RestoreRecord(r);
    // The record says 120, so x = 10 shows that the saved position is ignored for the second
    // player.
    EXPECT_FLOAT_EQ(Second.m_vPosition.x, 10.0f) << "no pathfinding node: the first player's ground point";
    m_World.m_bHasNode = true;
    Second.RestoreRecord(r);
    EXPECT_FLOAT_EQ(Second.m_vPosition.x, 500.0f);
}

TEST_F(PersoSaveTest, SnapshotBlockCarriesHealthGaugesTorchAndLamp)
{
    m_Player.m_fHealth = 55.0f;
    m_Player.m_afGauge[2] = 0.4f;
    m_Player.LightTorch(true, 25.0f);
    SPersoSnapshotBlock Block;
    m_Player.WriteSnapshotBlock(&Block);
    EXPECT_EQ(Block.m_nTorchLit, 1);
    EXPECT_FLOAT_EQ(Block.m_fTorchTime, 25.0f);
    // Everything the block carries is moved away from its captured value first, so the checks
    // below pass only if ApplySnapshotBlock writes it back.
    m_Player.m_fHealth = 5.0f;
    m_Player.m_afGauge[2] = 1.0f;
    m_Player.ClearTorch();
    ASSERT_TRUE(m_Player.ApplySnapshotBlock(Block));
    EXPECT_FLOAT_EQ(m_Player.m_fHealth, 55.0f);
    EXPECT_FLOAT_EQ(m_Player.m_afGauge[2], 0.4f);
    EXPECT_TRUE(m_Player.m_bTorchLit);
    EXPECT_FLOAT_EQ(m_Player.m_fTorchTime, 25.0f);
    EXPECT_EQ(m_Player.GetState(), e_PersoNormal);
}
