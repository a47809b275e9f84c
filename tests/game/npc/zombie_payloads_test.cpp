// The zombie payload records: their bodies byte for byte (fields in the
// reverse of their declaration order), and what the checked unpack refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/npc/zombie_payloads.h"
#include "script/gameplay/bullet_network.h"

namespace
{
// Sizes the buffer from GetDataSize and requires Pack to return that same number, so a record
// whose two answers disagree fails here whatever its bytes are.
std::vector<uint8_t> Packed(const CNetworkEventData& p_rRecord)
{
    std::vector<uint8_t> a(p_rRecord.GetDataSize());
    EXPECT_EQ(p_rRecord.Pack(a.data(), static_cast<uint32_t>(a.size())), static_cast<int32_t>(a.size()));
    return a;
}
// Copies the float's bytes in memory order. The integer bytes written out in the tests are low
// byte first, so the expected bodies describe a little-endian machine.
void PutFloat(std::vector<uint8_t>& a, float f)
{
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    a.insert(a.end(), b, b + 4);
}
// A vector goes in as x, y, z. Only the order of the fields in a record is reversed, not the parts
// inside a vector.
void PutVector(std::vector<uint8_t>& a, float x, float y, float z)
{
    PutFloat(a, x);
    PutFloat(a, y);
    PutFloat(a, z);
}
} // namespace

TEST(ZombiePayloads, EachRecordsBodyIsItsFieldsInReverseOrder)
{
    std::vector<uint8_t> e;

    SPointMsg p;
    p.m_vPoint = {1, -2, 3.5f};
    e.clear();
    PutVector(e, 1, -2, 3.5f);
    EXPECT_EQ(Packed(p), e);

    SSegmentMsg s;
    s.m_afPoint[0] = 10;
    s.m_afDirection[2] = -1;
    e.clear();
    // The direction is declared after the point and so comes first in the body.
    PutVector(e, 0, 0, -1);
    PutVector(e, 10, 0, 0);
    EXPECT_EQ(Packed(s), e);

    // Sent without touching its id, the record carries -1.
    SSegmentIdMsg si;
    si.m_afPoint[1] = 5;
    si.m_afVelocity[0] = 2;
    // A 16-bit -1 is two bytes of 0xFF. The id stands in front of both vectors because it is
    // declared last.
    e = {0xFF, 0xFF};
    PutVector(e, 2, 0, 0);
    PutVector(e, 0, 5, 0);
    EXPECT_EQ(Packed(si), e);

    SBytePointMsg b;
    b.m_nIndex = 4;
    b.m_vVector = {0, 100, 0};
    e.clear();
    PutVector(e, 0, 100, 0);
    e.push_back(4);
    EXPECT_EQ(Packed(b), e);

    SIntShortMsg is;
    is.m_nValue = 0x00123456;
    is.m_nIndex = 7;
    // The index 7 comes first as 07 00, then 0x00123456 low byte first as 56 34 12 00.
    EXPECT_EQ(Packed(is), (std::vector<uint8_t>{0x07, 0x00, 0x56, 0x34, 0x12, 0x00}));

    SShortFloatMsg sf;
    sf.m_nIndex = 0x0102;
    sf.m_fValue = 1.5f;
    e.clear();
    PutFloat(e, 1.5f);
    e.push_back(0x02);
    e.push_back(0x01);
    EXPECT_EQ(Packed(sf), e);

    SFinishMoveMsg f;
    f.m_nAttacker = 0x0203;
    f.m_vDirection = {0, 0, 1};
    f.m_nAnim = 1001;
    f.m_nMoverAnim = 2002;
    f.m_nFlag = 1;
    // The flag leads, then the mover's animation 2002 = 0x07D2 as D2 07, then 1001 = 0x03E9 as E9
    // 03. Direction and attacker follow below.
    e = {0x01, 0xD2, 0x07, 0xE9, 0x03};
    PutVector(e, 0, 0, 1);
    e.push_back(0x03);
    e.push_back(0x02);
    EXPECT_EQ(Packed(f), e);

    // The sizes are the plain sums of the fields with no padding: 26 is 2 + 12 + 12, and 19 is 1 +
    // 2 + 2 + 12 + 2.
    EXPECT_EQ(p.GetDataSize(), 12u);
    EXPECT_EQ(s.GetDataSize(), 24u);
    EXPECT_EQ(si.GetDataSize(), 26u);
    EXPECT_EQ(b.GetDataSize(), 13u);
    EXPECT_EQ(is.GetDataSize(), 6u);
    EXPECT_EQ(sf.GetDataSize(), 6u);
    EXPECT_EQ(f.GetDataSize(), 19u);
}

TEST(ZombiePayloads, AFinishMoveBodyUnpacksFlagFirstAndAttackerLast)
{
    std::vector<uint8_t> a = {0x01, 0x05, 0x00, 0x06, 0x00};
    PutVector(a, 1, 0, 0);
    // The attacker's bytes differ from each other, so reading them the wrong way round would give
    // a negative number instead of 254.
    a.push_back(0xFE); // attacker 0x00FE
    a.push_back(0x00);
    SFinishMoveMsg f;
    ASSERT_TRUE(f.UnpackChecked(a.data(), static_cast<uint32_t>(a.size())));
    EXPECT_EQ(f.m_nFlag, 1);
    EXPECT_EQ(f.m_nMoverAnim, 5);
    EXPECT_EQ(f.m_nAnim, 6);
    EXPECT_EQ(f.m_vDirection.x, 1.0f);
    EXPECT_EQ(f.m_nAttacker, 0xFE);
    // Round trip.
    EXPECT_EQ(Packed(f), a);
}

// A refused body leaves the record with its defaults.
TEST(ZombiePayloads, BadBodiesAreRefusedWholeAndLeaveTheRecordAsItWas)
{
    const float fNan = std::numeric_limits<float>::quiet_NaN();
    struct SCase
    {
        const char* m_szWhat;
        std::vector<uint8_t> m_aBody;
        int m_nRecord; // 0 point, 1 byte point, 2 int short, 3 short float, 4 finish move
    };
    std::vector<SCase> aCases;
    auto Vector = [](float x, float y, float z) {
        std::vector<uint8_t> a;
        PutVector(a, x, y, z);
        return a;
    };
    // Lengths 11 and 13 sit on both sides of the only accepted size, 12, so a longer body is
    // refused just like a cut one.
    aCases.push_back({"point too short", std::vector<uint8_t>(11, 0), 0});
    aCases.push_back({"point too long", std::vector<uint8_t>(13, 0), 0});
    aCases.push_back({"point not finite", Vector(fNan, 0, 0), 0});
    aCases.push_back({"point out of the world", Vector(0, 2e6f, 0), 0});
    {
        auto a = Vector(0, 1, 0);
        // The index byte follows the vector. The vector here is acceptable, so the part number
        // alone is the reason for the refusal.
        a.push_back(5);
        aCases.push_back({"body part 5", a, 1});
    }
    // The index comes first and is a valid 1; the value's bytes read 0x01000000, the first number
    // that needs more than 24 bits.
    aCases.push_back({"holder id above 24 bits", {0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, 2});
    // The index reads 0xFFFE = -2, the first value below the accepted -1.
    aCases.push_back({"holder bone -2", {0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00}, 2});
    {
        std::vector<uint8_t> a;
        PutFloat(a, 1.0f);
        a.push_back(0xFF); // index -1
        a.push_back(0xFF);
        aCases.push_back({"finisher -1", a, 3});
        std::vector<uint8_t> b;
        // The index is a valid 1 here and in the next body, so only the delay can cause the
        // refusal.
        PutFloat(b, -1.0f);
        b.push_back(1);
        b.push_back(0);
        aCases.push_back({"negative delay", b, 3});
        std::vector<uint8_t> c;
        PutFloat(c, std::numeric_limits<float>::infinity());
        c.push_back(1);
        c.push_back(0);
        aCases.push_back({"endless delay", c, 3});
    }
    // Builds a 19-byte finish move with the mover's animation fixed at 1. The cases below spoil
    // one argument at a time, so each names a single check; -3, for example, goes in as FD FF.
    auto Finish = [&](uint8_t flag, int16_t anim, float dx, int16_t attacker) {
        std::vector<uint8_t> a = {flag, 0x01, 0x00};
        a.push_back(static_cast<uint8_t>(anim & 0xFF));
        a.push_back(static_cast<uint8_t>((anim >> 8) & 0xFF));
        PutVector(a, dx, 0, 0);
        a.push_back(static_cast<uint8_t>(attacker & 0xFF));
        a.push_back(static_cast<uint8_t>((attacker >> 8) & 0xFF));
        return a;
    };
    aCases.push_back({"flag 2", Finish(2, 1, 1, 1), 4});
    aCases.push_back({"negative animation", Finish(0, -3, 1, 1), 4});
    // The direction has length 5 where the accepted form at the end of this test has length 1.
    aCases.push_back({"long direction", Finish(0, 1, 5, 1), 4});
    aCases.push_back({"attacker -1", Finish(0, 1, 1, -1), 4});
    aCases.push_back({"finish move 18 bytes", std::vector<uint8_t>(18, 0), 4});

    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szWhat);
        const uint32_t n = static_cast<uint32_t>(c.m_aBody.size());
        switch (c.m_nRecord)
        {
        case 0: {
            SPointMsg m;
            EXPECT_FALSE(m.UnpackChecked(c.m_aBody.data(), n));
            // Comparing the packed bytes with those of a fresh record covers all fields at once
            // and would show a field written before the check failed.
            EXPECT_EQ(Packed(m), Packed(SPointMsg()));
            break;
        }
        case 1: {
            SBytePointMsg m;
            EXPECT_FALSE(m.UnpackChecked(c.m_aBody.data(), n));
            EXPECT_EQ(Packed(m), Packed(SBytePointMsg()));
            break;
        }
        case 2: {
            SIntShortMsg m;
            EXPECT_FALSE(m.UnpackChecked(c.m_aBody.data(), n));
            EXPECT_EQ(Packed(m), Packed(SIntShortMsg()));
            break;
        }
        case 3: {
            SShortFloatMsg m;
            EXPECT_FALSE(m.UnpackChecked(c.m_aBody.data(), n));
            EXPECT_EQ(Packed(m), Packed(SShortFloatMsg()));
            break;
        }
        default: {
            SFinishMoveMsg m;
            EXPECT_FALSE(m.UnpackChecked(c.m_aBody.data(), n));
            EXPECT_EQ(Packed(m), Packed(SFinishMoveMsg()));
        }
        }
    }
    // The good forms of the same records are taken.
    SFinishMoveMsg f;
    auto a = Finish(1, 1, 1, 1);
    EXPECT_TRUE(f.UnpackChecked(a.data(), static_cast<uint32_t>(a.size())));
    SIntShortMsg is;
    // All bits set gives -1 in both fields. That is accepted, so the lower bound of the index lies
    // exactly between -1 and the refused -2.
    const uint8_t aHold[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(is.UnpackChecked(aHold, 6));
    EXPECT_EQ(is.m_nValue, -1);
    EXPECT_EQ(is.m_nIndex, -1);
}
