// The room event manager, the session controller and the lobby layer's own
// rules, without the online services.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "network/match_making.h"
#include "network/online_session.h"

using namespace Network;

namespace {

// Fake link that turns calls into text in m_aCalls, so a test can compare their order and
// arguments. The two flags decide what the game is told about its role and its menu level.
struct SLink : IGameSessionLink {
    bool Connect(const char* p_szAddress, uint16_t p_nStream, int32_t, uint16_t p_nLocal, uint16_t p_nRemote) override
    {
        // Address, stream, local and remote are recorded in that order; the third argument is left
        // out. Address 1002 with 0, 0 and 2 gives "connect 1002 0 0 2".
        m_aCalls.push_back(std::string("connect ") + p_szAddress + " " + std::to_string(p_nStream) + " " +
                           std::to_string(p_nLocal) + " " + std::to_string(p_nRemote));
        return true;
    }
    void DisconnectAllPeers() override { m_aCalls.push_back("disconnect"); }
    void Close() override { m_aCalls.push_back("close"); }
    bool IsRoomCreator() override { return m_bCreator; }
    void StartGame() override { m_aCalls.push_back("start"); }
    bool IsMenuLevel() override { return m_bMenu; }
    bool IsLobbyMenuOnTop() override { return true; }
    void ShowLobbyMessage(int32_t p_nText) override { m_aCalls.push_back("message " + std::to_string(p_nText)); }
    // Matches a whole entry, number included, so "message 1" does not find "message 138712".
    bool Has(const std::string& p_s) const
    {
        for (const auto& s : m_aCalls)
            if (s == p_s) return true;
        return false;
    }
    std::vector<std::string> m_aCalls;
    bool m_bCreator = false;
    bool m_bMenu = true;
};

struct GameFixture : ::testing::Test {
    void SetUp() override
    {
        GetGame().ResetState();
        GetGame().SetLink(&m_Link);
        GetOnlineStatusFlags()->m_nDirectConnection = 0;
    }
    void TearDown() override
    {
        // The game keeps the pointer to m_Link, which dies with the fixture, so it must be cleared
        // here; the reset then runs with no link set.
        GetGame().SetLink(nullptr);
        GetGame().ResetState();
        GetOnlineStatusFlags()->m_nDirectConnection = 0;
    }
    SLink m_Link;
};

MatchMaking::Room::SConnectionRecord Record(const char* p_szAddress)
{
    MatchMaking::Room::SConnectionRecord s;
    // snprintf cuts a text that is too long and still ends it with a zero.
    std::snprintf(s.m_szAddress, sizeof(s.m_szAddress), "%s", p_szAddress);
    s.m_nFirst = 0;
    s.m_nSecond = 1;
    return s;
}

std::vector<int32_t> g_aReported;
bool RecordError(int32_t p_nCode)
{
    g_aReported.push_back(p_nCode);
    return true;
}

}  // namespace

// The third connection is refused rather than replacing an older one: 1003 is counted as dropped,
// then Update empties the queue from its end, 1002 before 1001.
TEST_F(GameFixture, ConnectionQueueIsBoundedAndConnectsNewestFirst)
{
    GetGame().ConnectionEstablished(nullptr, 1, 1, Record("1001"));
    GetGame().ConnectionEstablished(nullptr, 2, 1, Record("1002"));
    GetGame().ConnectionEstablished(nullptr, 3, 1, Record("1003"));   // the queue holds two
    EXPECT_EQ(GetGame().GetQueuedConnections(), 2);
    EXPECT_EQ(GetGame().GetDroppedConnections(), 1u);
    GetGame().Update();
    ASSERT_EQ(m_Link.m_aCalls.size(), 2u);
    EXPECT_EQ(m_Link.m_aCalls[0], "connect 1002 0 0 2");
    EXPECT_EQ(m_Link.m_aCalls[1], "connect 1001 0 0 2");
    EXPECT_EQ(GetGame().GetQueuedConnections(), 0);
}

TEST_F(GameFixture, PartnerLeavingInTheLobby)
{
    struct SCase {
        bool m_bCreator;
        bool m_bMessage;
        bool m_bLeaves;   // the dead connection also ends the room's use on this side
    };
    // The creator case has to come first. m_aCalls is kept between the two passes, and this case
    // expects that neither the message nor "close" has been logged.
    for (const SCase& c : {SCase{true, false, false}, SCase{false, true, true}}) {
        SetUp();
        m_Link.m_bCreator = c.m_bCreator;
        GetGame().MemberLeft(nullptr, nullptr);
        // Checked before Update, so the message has to come from MemberLeft itself; the
        // disconnection is looked for only after the next Update.
        EXPECT_EQ(m_Link.Has("message 138712"), c.m_bMessage);
        GetGame().Update();
        EXPECT_TRUE(m_Link.Has("disconnect"));
        EXPECT_EQ(m_Link.Has("close"), c.m_bLeaves) << "creator " << c.m_bCreator;
        // Nobody had joined before MemberLeft, so the count must not go below zero.
        EXPECT_GE(GetGame().GetMemberCount(), 0);
    }
}

TEST_F(GameFixture, LeavingWithTheDirectConnectionFlagClosesTheConnection)
{
    GetOnlineStatusFlags()->m_nDirectConnection = 1;
    GetGame().LeaveRoom();
    // No Update runs in between: LeaveRoom has to close the connection itself when the flag is
    // set.
    EXPECT_TRUE(m_Link.Has("close"));
    EXPECT_EQ(GetGame().IsInRoom(), 0);
}

TEST(OnlineSession, NothingMovesBeforeGoingOnline)
{
    COnlineSession sSession;
    EXPECT_EQ(sSession.Update(), 6);
    EXPECT_EQ(sSession.GetConnectState(), 0);
    EXPECT_EQ(sSession.GetMode(), 1);
    EXPECT_FALSE(sSession.IsConnected());
}

// Checks the fixed tables and text formats, then that a member search stops at the filled count.
TEST(MatchMakingRules, ComparisonsKeysAndMemberScan)
{
    const int32_t aExpected[6] = {0, 3, -1, -2, 1, 2};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(MatchMaking::Room::ToLobbyComparison(i), aExpected[i]);
    char szKey[256];
    MatchMaking::Room::FormatAttributeKey(szKey, 4);
    EXPECT_STREQ(szKey, "Int_4");

    MatchMaking::Room::InternalInfoRoom sRoom;
    for (int i = 0; i < 4; ++i) MatchMaking::User::SetMemberId(sRoom.m_aMembers[i], 500 + i);
    // All four slots hold ids 500 to 503, so 503 really sits in slot 3, yet the search must answer
    // -1 because only slots 0 and 1 count as filled.
    sRoom.m_nFilled = 2;   // only what was filled is scanned, whatever the limit says
    EXPECT_EQ(sRoom.FindMember(501), 1);
    EXPECT_EQ(sRoom.FindMember(503), -1);
    EXPECT_STREQ(sRoom.m_aMembers[1].GetAddressText(), "501");
}

TEST(MatchMakingRules, OneDepartureIsOneMemberLeft)
{
    // Counts the three events under test and ignores the rest. It is declared before the session
    // that points to it, so it outlives that session.
    struct SEvents : MatchMaking::Room::EventManager {
        void Join(MatchMaking::Room::InternalInfoRoom*) override {}
        void Leave(MatchMaking::Room::InternalInfoRoom*) override { ++m_nLeave; }
        void MemberJoined(MatchMaking::Room::InternalInfoRoom*, MatchMaking::User::MemberInfoSteam*) override {}
        void MemberLeft(MatchMaking::Room::InternalInfoRoom*, MatchMaking::User::MemberInfoSteam*) override { ++m_nLeft; }
        void Kicked(MatchMaking::Room::InternalInfoRoom*) override { ++m_nKicked; }
        void RoomDestroyed(MatchMaking::Room::InternalInfoRoom*) override {}
        void OwnerChanged(MatchMaking::Room::InternalInfoRoom*) override {}
        void ConnectionEstablished(MatchMaking::Room::InternalInfoRoom*, uint64_t, int32_t,
                                   MatchMaking::Room::SConnectionRecord) override {}
        void ConnectionDead(MatchMaking::Room::InternalInfoRoom*) override {}
        int m_nLeft = 0, m_nLeave = 0, m_nKicked = 0;
    } sEvents;
    MatchMaking::Room::Request::Session sSession;
    sSession.m_pEventManager = &sEvents;
    // Both flags describe the same departure, so MemberLeft must be called once and not once per
    // flag.
    sSession.OnMemberChange(42, Online::e_MemberLeft | Online::e_MemberDisconnected);
    EXPECT_EQ(sEvents.m_nLeft, 1);
    // For the local user a kick raises two different events, Leave and Kicked, each once.
    sSession.OnLocalChange(Online::e_MemberLeft | Online::e_MemberKicked);
    EXPECT_EQ(sEvents.m_nLeave, 1);
    EXPECT_EQ(sEvents.m_nKicked, 1);
}

TEST(MatchMakingRules, CallbacksWithoutDataAreReported)
{
    g_aReported.clear();
    MatchMaking::SetErrorReportHook(RecordError);
    MatchMaking::Room::Request::GlobalEventManager sGlobal;
    sGlobal.OnLobbyEnter(nullptr);
    sGlobal.OnLobbyChatUpdate(nullptr);
    sGlobal.OnP2PSessionRequest(nullptr);
    // This update has data but names a lobby that is not known here, which is reported with a code
    // of its own, unlike the null update above.
    Online::SLobbyChatUpdate sUnknown;
    sUnknown.m_nLobby = 987654321;
    sGlobal.OnLobbyChatUpdate(&sUnknown);
    // A pending lobby is set first to show that a join request without data leaves it at 77.
    Invite::SetPendingLobby(77, 0);
    Invite::EventManager sInvites(nullptr);
    sInvites.OnJoinRequest(nullptr);
    MatchMaking::SetErrorReportHook(nullptr);
    // The codes are compared in the order of the calls, so moving a call above means moving its
    // code here.
    EXPECT_EQ(g_aReported, (std::vector<int32_t>{0x80005, 0x80007, 0x80009, 0x80008, 0x80001}));
    EXPECT_EQ(Invite::GetState().m_nPendingLobby, 77u);
    // The pending lobby is shared state; zero keeps it from reaching later tests.
    Invite::SetPendingLobby(0, 0);
}
