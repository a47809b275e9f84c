/*
 * Checks the byte formats used for finding a lobby and for talking inside one. Valid samples are
 * encoded and decoded again, then single fields or bytes are spoiled to show that the decoder
 * refuses them. The sample builders return a fresh valid record on each call, so a test can change
 * one thing and know that it alone causes the refusal. Decoders take a pointer and a length and
 * report failure by returning false, also for input that is cut short.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "network/online/online_wire.h"

using namespace Online;

namespace
{
// The values leave room for the single-field changes made later: the limit is 2 with 1 member, so
// a count of 3 is too many, and "Int_0" is already present, so adding it again makes a duplicate
// key.
SDiscoveryReply SampleReply()
{
    SDiscoveryReply sReply;
    sReply.m_nNonce = 0x1122334455667788ull;
    sReply.m_nLobby = 77;
    sReply.m_nOwner = 1001;
    sReply.m_sOwnerName = "Alpha";
    sReply.m_nPort = 40000;
    sReply.m_nKind = e_LobbyPublic;
    sReply.m_nMemberLimit = 2;
    sReply.m_nMemberCount = 1;
    sReply.m_aData = {{"Int_0", "1"}, {"Int_4", "15"}};
    return sReply;
}

// A state is accepted only if its parts agree: owner 1001 is in the member list, the two ids
// differ, and two members fit the limit of 4. The damage checks break these one at a time.
SLobbyMessage SampleState()
{
    SLobbyMessage sMessage;
    sMessage.m_nType = e_MsgLobbyState;
    sMessage.m_State.m_nLobby = 77;
    sMessage.m_State.m_nOwner = 1001;
    sMessage.m_State.m_nKind = e_LobbyPrivate;
    sMessage.m_State.m_nMemberLimit = 4;
    sMessage.m_State.m_aData = {{"Int_2", "2"}};
    SMemberInfo sOwner;
    sOwner.m_nUser = 1001;
    sOwner.m_sName = "Alpha";
    SMemberInfo sOther;
    sOther.m_nUser = 1002;
    sOther.m_sName = "Beta";
    sOther.m_nAddress = 0x7F000001;
    sOther.m_nPort = 40001;
    sOther.m_aData = {{"ready", "1"}};
    sMessage.m_State.m_aMembers = {sOwner, sOther};
    return sMessage;
}
} // namespace

TEST(OnlineWire, DiscoveryDatagramsRoundTrip)
{
    SDiscoveryQuery sQuery;
    sQuery.m_nNonce = 5;
    // All 64 bits are set, so a field narrowed anywhere on the way would come back different.
    sQuery.m_nWantedLobby = 0xFFFFFFFFFFFFFFFFull;
    const std::vector<uint8_t> aQuery = EncodeDiscoveryQuery(sQuery);
    SDiscoveryQuery sQueryBack;
    ASSERT_TRUE(DecodeDiscoveryQuery(aQuery.data(), aQuery.size(), sQueryBack));
    EXPECT_EQ(sQueryBack.m_nNonce, 5u);
    EXPECT_EQ(sQueryBack.m_nWantedLobby, sQuery.m_nWantedLobby);

    const std::vector<uint8_t> aReply = EncodeDiscoveryReply(SampleReply());
    SDiscoveryReply sBack;
    ASSERT_TRUE(DecodeDiscoveryReply(aReply.data(), aReply.size(), sBack));
    EXPECT_EQ(sBack.m_nLobby, 77u);
    EXPECT_EQ(sBack.m_sOwnerName, "Alpha");
    EXPECT_EQ(sBack.m_nPort, 40000);
    ASSERT_EQ(sBack.m_aData.size(), 2u);
    EXPECT_EQ(sBack.m_aData[1].first, "Int_4");
    EXPECT_EQ(sBack.m_aData[1].second, "15"); // decimal text kept exactly

    // Every shortened datagram, and one byte too many, is refused.
    for (size_t n = 0; n < aReply.size(); ++n)
        EXPECT_FALSE(DecodeDiscoveryReply(aReply.data(), n, sBack)) << n;
    // The decoder must use up the input exactly, so even a single zero byte after a complete reply
    // makes it invalid.
    std::vector<uint8_t> aLonger = aReply;
    aLonger.push_back(0);
    EXPECT_FALSE(DecodeDiscoveryReply(aLonger.data(), aLonger.size(), sBack));
    // A query is not a reply.
    EXPECT_FALSE(DecodeDiscoveryReply(aQuery.data(), aQuery.size(), sBack));
}

TEST(OnlineWire, DiscoveryRepliesWithBadFieldsAreRefused)
{
    // Each entry pairs a label for the failure message with a function that spoils one field. The
    // NUL value is written as two literals because "\02" would be read as one octal escape, and
    // its length of 3 is given because construction from a plain C string would stop at the NUL.
    const std::vector<std::pair<const char*, std::function<void(SDiscoveryReply&)>>> aCases = {
        {"no lobby", [](SDiscoveryReply& r) { r.m_nLobby = 0; }},
        {"no owner", [](SDiscoveryReply& r) { r.m_nOwner = 0; }},
        {"no port", [](SDiscoveryReply& r) { r.m_nPort = 0; }},
        {"unknown kind", [](SDiscoveryReply& r) { r.m_nKind = 9; }},
        {"limit 0", [](SDiscoveryReply& r) { r.m_nMemberLimit = 0; }},
        {"limit above capacity", [](SDiscoveryReply& r) { r.m_nMemberLimit = kLobbyMemberCapacity + 1; }},
        {"more members than the limit", [](SDiscoveryReply& r) { r.m_nMemberCount = 3; }},
        {"empty key", [](SDiscoveryReply& r) { r.m_aData.push_back({"", "1"}); }},
        {"key twice", [](SDiscoveryReply& r) { r.m_aData.push_back({"Int_0", "2"}); }},
        {"NUL in a value", [](SDiscoveryReply& r) { r.m_aData[0].second = std::string("1\0" "2", 3); }},
        {"value too long", [](SDiscoveryReply& r) { r.m_aData[0].second.assign(kLobbyValueMax + 1, '7'); }},
        {"name too long", [](SDiscoveryReply& r) { r.m_sOwnerName.assign(kPersonaNameMax + 1, 'n'); }},
    };
    for (const auto& rCase : aCases)
    {
        // Starting from a new sample keeps the changes of earlier cases out of this one.
        SDiscoveryReply sReply = SampleReply();
        rCase.second(sReply);
        const std::vector<uint8_t> aBytes = EncodeDiscoveryReply(sReply);
        SDiscoveryReply sBack;
        EXPECT_FALSE(DecodeDiscoveryReply(aBytes.data(), aBytes.size(), sBack)) << rCase.first;
    }
    // A data count far beyond what follows.
    std::vector<uint8_t> aBytes = EncodeDiscoveryReply(SampleReply());
    // Counts back from the end to the two-byte entry count: 2 for the count itself, then a
    // two-byte length before each text, 2+5 for "Int_0", 2+1 for "1", 2+5 for "Int_4" and 2+2 for
    // "15", 23 bytes in all. If the sample's data changes, this sum must change with it. Setting
    // both bytes to 0xFF claims 65535 entries in either byte order, while only two follow.
    const size_t nCountAt = aBytes.size() - (2 + 2 + 5 + 2 + 1 + 2 + 5 + 2 + 2);
    aBytes[nCountAt] = 0xFF;
    aBytes[nCountAt + 1] = 0xFF;
    SDiscoveryReply sBack;
    EXPECT_FALSE(DecodeDiscoveryReply(aBytes.data(), aBytes.size(), sBack));
    // Wrong magic and wrong version.
    aBytes = EncodeDiscoveryReply(SampleReply());
    aBytes[0] ^= 1;
    EXPECT_FALSE(DecodeDiscoveryReply(aBytes.data(), aBytes.size(), sBack));
    // Encoded again so that the magic is intact and the version byte alone is wrong.
    aBytes = EncodeDiscoveryReply(SampleReply());
    aBytes[4] = 2;
    EXPECT_FALSE(DecodeDiscoveryReply(aBytes.data(), aBytes.size(), sBack));
}

TEST(OnlineWire, LobbyMessagesRoundTripAndRefuseDamage)
{
    std::vector<SLobbyMessage> aMessages;
    SLobbyMessage sHello;
    sHello.m_nType = e_MsgHello;
    sHello.m_nUser = 1002;
    sHello.m_sName = "Beta";
    sHello.m_nPort = 41000;
    aMessages.push_back(sHello);
    SLobbyMessage sJoin;
    sJoin.m_nType = e_MsgJoinRequest;
    sJoin.m_nLobby = 77;
    sJoin.m_nToken = 0xABCDEF;
    aMessages.push_back(sJoin);
    // A join reply carries the whole lobby state besides the response, so it is built on the state
    // sample.
    SLobbyMessage sReply = SampleState();
    sReply.m_nType = e_MsgJoinReply;
    sReply.m_nLobby = 77;
    sReply.m_nResponse = e_EnterSuccess;
    aMessages.push_back(sReply);
    aMessages.push_back(SampleState());
    SLobbyMessage sScore;
    sScore.m_nType = e_MsgScore;
    sScore.m_sBoard = "Deaths - Island 01";
    sScore.m_nUser = 1001;
    sScore.m_sName = "Alpha";
    // A negative score shows that the sign survives the trip.
    sScore.m_nScore = -5;
    sScore.m_aDetails = {5, 6};
    aMessages.push_back(sScore);

    for (const SLobbyMessage& rMessage : aMessages)
    {
        const std::vector<uint8_t> aBytes = EncodeLobbyMessage(rMessage);
        SLobbyMessage sBack;
        ASSERT_TRUE(DecodeLobbyMessage(aBytes.data(), aBytes.size(), sBack)) << int(rMessage.m_nType);
        // Comparing the bytes of a second encoding covers all message types with one check: a
        // field that decoding lost or altered would give different bytes.
        EXPECT_EQ(EncodeLobbyMessage(sBack), aBytes);
        for (size_t n = 0; n < aBytes.size(); ++n)
            EXPECT_FALSE(DecodeLobbyMessage(aBytes.data(), n, sBack)) << int(rMessage.m_nType) << " at " << n;
    }

    // Field checks of the state: the owner must be listed, members once each.
    SLobbyMessage sState = SampleState();
    // Only the member entry changes; m_nOwner stays 1001, so the owner is no longer in the list.
    sState.m_State.m_aMembers[0].m_nUser = 1003;
    std::vector<uint8_t> aBytes = EncodeLobbyMessage(sState);
    SLobbyMessage sBack;
    EXPECT_FALSE(DecodeLobbyMessage(aBytes.data(), aBytes.size(), sBack));
    sState = SampleState();
    // Both entries now have id 1001, which breaks the rule that a member is listed once.
    sState.m_State.m_aMembers[1].m_nUser = 1001;
    aBytes = EncodeLobbyMessage(sState);
    EXPECT_FALSE(DecodeLobbyMessage(aBytes.data(), aBytes.size(), sBack));
    sState = SampleState();
    // Two members are listed against a limit of 1.
    sState.m_State.m_nMemberLimit = 1;
    aBytes = EncodeLobbyMessage(sState);
    EXPECT_FALSE(DecodeLobbyMessage(aBytes.data(), aBytes.size(), sBack));
    // Unknown type, bad hello name, too many details.
    const uint8_t aUnknown[] = {200, 0, 0};
    EXPECT_FALSE(DecodeLobbyMessage(aUnknown, sizeof(aUnknown), sBack));
    sHello.m_sName = "bad\nname";
    aBytes = EncodeLobbyMessage(sHello);
    EXPECT_FALSE(DecodeLobbyMessage(aBytes.data(), aBytes.size(), sBack));
    // One detail more than the capacity, the smallest count that must be refused.
    sScore.m_aDetails.assign(kDetailCapacity + 1, 1);
    aBytes = EncodeLobbyMessage(sScore);
    EXPECT_FALSE(DecodeLobbyMessage(aBytes.data(), aBytes.size(), sBack));
}
