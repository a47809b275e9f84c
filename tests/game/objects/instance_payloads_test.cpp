// The shared instance-message payloads: the bytes of each default record on
// the wire (fields in the reverse of their declaration order), the size of
// every shape, a round trip through the reader, and the refusal of a record
// of the wrong size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/objects/instance_payloads.h"

namespace
{
std::vector<uint8_t> Packed(const CNetworkEventData& p_rPayload)
{
    std::vector<uint8_t> a(p_rPayload.GetDataSize());
    EXPECT_EQ(p_rPayload.Pack(a.data(), static_cast<uint32_t>(a.size())), static_cast<int32_t>(a.size()));
    return a;
}

// Little-endian bytes of the values, back to back.
struct CBytes
{
    std::vector<uint8_t> m_a;
    CBytes& I32(int32_t v) { return Raw(&v, 4); }
    CBytes& F32(float v) { return Raw(&v, 4); }
    CBytes& U8(uint8_t v) { return Raw(&v, 1); }
    CBytes& Zeros(size_t n)
    {
        m_a.insert(m_a.end(), n, 0);
        return *this;
    }
    CBytes& Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_a.insert(m_a.end(), b, b + n);
        return *this;
    }
};
} // namespace

TEST(InstancePayloads, DefaultRecordsPackToTheirWireBytes)
{
    const SNetMsgSound Sound;
    EXPECT_EQ(Packed(Sound), CBytes().F32(1.0f).I32(300).I32(-1).m_a);

    const SNetMsgDamage Damage;
    EXPECT_EQ(Packed(Damage),
              CBytes().I32(-1).I32(-1).I32(-1).Zeros(24).Zeros(4).U8(0xFF).F32(0.0f).I32(-1).m_a);

    const SNetMsgAddGameplayElement Add;
    const std::vector<uint8_t> aAdd = Packed(Add);
    ASSERT_EQ(aAdd.size(), 67u);
    EXPECT_EQ(std::vector<uint8_t>(aAdd.begin(), aAdd.begin() + 16), CBytes().F32(0).F32(0).F32(0).F32(1).m_a);
    EXPECT_EQ(std::vector<uint8_t>(aAdd.end() - 4, aAdd.end()), CBytes().I32(-1).m_a);
    // The flags with their defaults at their offsets.
    EXPECT_EQ(aAdd[38], 1);
    EXPECT_EQ(aAdd[36], 1);
    EXPECT_EQ(std::vector<uint8_t>(aAdd.begin() + 30, aAdd.begin() + 34), CBytes().I32(-1).m_a);

    SNetMsgIntPair Pair;
    Pair.m_nA = 7;
    Pair.m_nB = 9;
    EXPECT_EQ(Packed(Pair), CBytes().I32(9).I32(7).m_a);

    SNetMsgIntFloatByte Alert;
    Alert.m_nA = 5;
    EXPECT_EQ(Packed(Alert), CBytes().U8(0).F32(1.0f).I32(5).m_a);

    SNetMsgInt32 Animation;
    Animation.m_nValue = 12;
    EXPECT_EQ(Packed(Animation), CBytes().I32(12).m_a);
}

TEST(InstancePayloads, EveryShapeHasItsSizeAndReadsBackWhatWasPacked)
{
    const struct
    {
        const char* m_pszName;
        CNetworkEventData* m_pPayload;
        CNetworkEventData* m_pReader;
        uint32_t m_nSize;
    } kShapes[] = {
        {"SNetMsgDamage", new SNetMsgDamage, new SNetMsgDamage, 49},
        {"SNetMsgSound", new SNetMsgSound, new SNetMsgSound, 12},
        {"SNetMsgSoundAtPos", new SNetMsgSoundAtPos, new SNetMsgSoundAtPos, 20},
        {"SNetMsgAddGameplayElement", new SNetMsgAddGameplayElement, new SNetMsgAddGameplayElement, 67},
        {"SNetMsgInt32", new SNetMsgInt32, new SNetMsgInt32, 4},
        {"SNetMsgIntPair", new SNetMsgIntPair, new SNetMsgIntPair, 8},
        {"SNetMsgIntFloatByte", new SNetMsgIntFloatByte, new SNetMsgIntFloatByte, 9},
        {"SNetMsgIntIntByteInt", new SNetMsgIntIntByteInt, new SNetMsgIntIntByteInt, 13},
        {"SNetMsgByte", new SNetMsgByte, new SNetMsgByte, 1},
        {"SNetMsgPointShort", new SNetMsgPointShort, new SNetMsgPointShort, 14},
        {"SNetMsgTwoPointsShort", new SNetMsgTwoPointsShort, new SNetMsgTwoPointsShort, 26},
        {"SNetMsgBoomerangLaunch", new SNetMsgBoomerangLaunch, new SNetMsgBoomerangLaunch, 49},
    };
    for (const auto& s : kShapes)
    {
        EXPECT_EQ(s.m_pPayload->GetDataSize(), s.m_nSize) << s.m_pszName;
        // Distinct bytes in, the same bytes back out through the reader.
        std::vector<uint8_t> aWire(s.m_nSize);
        for (size_t i = 0; i < aWire.size(); ++i)
            aWire[i] = static_cast<uint8_t>(0x11 + i * 7);
        ASSERT_TRUE(ReadInstancePayload(*s.m_pReader, aWire.data(), int32_t(aWire.size()))) << s.m_pszName;
        EXPECT_EQ(Packed(*s.m_pReader), aWire) << s.m_pszName;
        // One byte short or long, or no data: refused, the fields kept.
        const std::vector<uint8_t> aBefore = Packed(*s.m_pPayload);
        aWire.push_back(0);
        EXPECT_FALSE(ReadInstancePayload(*s.m_pPayload, aWire.data(), int32_t(aWire.size()))) << s.m_pszName;
        EXPECT_FALSE(ReadInstancePayload(*s.m_pPayload, aWire.data(), int32_t(s.m_nSize) - 1)) << s.m_pszName;
        EXPECT_FALSE(ReadInstancePayload(*s.m_pPayload, nullptr, 0)) << s.m_pszName;
        EXPECT_EQ(Packed(*s.m_pPayload), aBefore) << s.m_pszName;
        delete s.m_pPayload;
        delete s.m_pReader;
    }

    // The boomerang launch's wire layout: m, c, t, s, r, n, q, p.
    SNetMsgBoomerangLaunch Launch;
    Launch.m_nM = 0x01020304;
    Launch.m_nC = 0xAA;
    Launch.m_nT = 0x0506;
    Launch.m_vP = {1, 2, 3};
    const std::vector<uint8_t> a = Packed(Launch);
    EXPECT_EQ(a[0], 0x04);
    EXPECT_EQ(a[4], 0xAA);
    EXPECT_EQ(a[5], 0x06);
    float fPx = 0;
    std::memcpy(&fPx, a.data() + 37, 4);
    EXPECT_EQ(fPx, 1.0f);
}
