/*
 * Checks how a player's online session is configured: where search queries go, and which user id
 * and name the player has. A setting text is parsed into SOnlineSettings, from which the search
 * targets and the bind address are then derived. Identities are loaded from a folder or created in
 * it, so loading the same folder again shows what was kept. No query is sent; the checks look at
 * parsed values, described targets and files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

#include "network/online/discovery_socket.h"
#include "network/online/online_identity.h"
#include "network/online/online_service.h"
#include "network/online/online_settings.h"
#include "support/app_process.h"

using namespace Online;

TEST(OnlineSettings, DiscoverySettingIsAddressPortAndCount)
{
    struct SCase
    {
        const char* m_szText;
        bool m_bOk;
        uint32_t m_nAddress;
        uint16_t m_nPort;
        uint16_t m_nCount;
    };
    // Port and count may be left out and then take their defaults. The count runs upwards from the
    // port, so "65535:2" is refused because it would need port 65536. A refused text has no
    // expected fields, hence the zeros.
    const SCase aCases[] = {
        {"127.0.0.1", true, kLoopbackAddress, kDefaultDiscoveryPort, kDefaultDiscoveryPortCount},
        {"127.0.0.1:40000", true, kLoopbackAddress, 40000, kDefaultDiscoveryPortCount},
        {"127.0.0.1:40000:3", true, kLoopbackAddress, 40000, 3},
        {"255.255.255.255:40000:1", true, kBroadcastAddress, 40000, 1},
        {"localhost", false, 0, 0, 0},
        {"127.0.0.1:0", false, 0, 0, 0},
        {"127.0.0.1:70000", false, 0, 0, 0},
        {"127.0.0.1:65535:2", false, 0, 0, 0},
        {"127.0.0.1:40000:0", false, 0, 0, 0},
        {"127.0.0.1:40000:99", false, 0, 0, 0},
        {"127.0.0.1:40000:2:1", false, 0, 0, 0},
        {"127.0.0.1:4x", false, 0, 0, 0},
    };
    for (const SCase& rCase : aCases)
    {
        SOnlineSettings sSettings;
        EXPECT_EQ(ParseDiscoverySetting(rCase.m_szText, sSettings), rCase.m_bOk) << rCase.m_szText;
        if (!rCase.m_bOk)
            continue;
        EXPECT_EQ(sSettings.m_nDiscoveryAddress, rCase.m_nAddress) << rCase.m_szText;
        EXPECT_EQ(sSettings.m_nDiscoveryPort, rCase.m_nPort) << rCase.m_szText;
        EXPECT_EQ(sSettings.m_nDiscoveryPortCount, rCase.m_nCount) << rCase.m_szText;
    }
    UserId nUser = 0;
    // The largest 64-bit value is accepted, and one more is refused instead of wrapping to 0,
    // which is no valid id itself.
    EXPECT_TRUE(ParseUserId("18446744073709551615", nUser));
    EXPECT_EQ(nUser, ~0ull);
    EXPECT_FALSE(ParseUserId("0", nUser));
    EXPECT_FALSE(ParseUserId("-1", nUser));
    EXPECT_FALSE(ParseUserId("18446744073709551616", nUser));
}

// The players' default: queries go to the broadcast address, on a socket that
// allows it. Only the socket is set up here; nothing is sent.
TEST(OnlineSettings, PlayersSearchTheLocalNetworkByBroadcast)
{
    SOnlineSettings sPlayer;
    bool bBroadcast = false;
    std::vector<sockaddr_in> aTargets;
    ASSERT_TRUE(COnlineService::DescribeSearchTargets(sPlayer, bBroadcast, aTargets));
    EXPECT_TRUE(bBroadcast);
    ASSERT_EQ(aTargets.size(), static_cast<size_t>(kDefaultDiscoveryPortCount));
    for (size_t i = 0; i < aTargets.size(); ++i)
    {
        // sockaddr_in keeps address and port in network byte order, so both are converted before
        // they meet the host-order constants.
        EXPECT_EQ(ntohl(aTargets[i].sin_addr.s_addr), kBroadcastAddress);
        EXPECT_EQ(ntohs(aTargets[i].sin_port), kDefaultDiscoveryPort + i);
    }
    EXPECT_EQ(GetBindAddress(sPlayer), 0u); // answers come from any interface

    SOnlineSettings sTest;
    // A count of 2 from port 40100 gives the targets 40100 and 40101. With a loopback address the
    // broadcast flag must go back to false, and the socket binds to loopback too.
    ASSERT_TRUE(ParseDiscoverySetting("127.0.0.1:40100:2", sTest));
    ASSERT_TRUE(COnlineService::DescribeSearchTargets(sTest, bBroadcast, aTargets));
    EXPECT_FALSE(bBroadcast);
    ASSERT_EQ(aTargets.size(), 2u);
    EXPECT_EQ(ntohl(aTargets[1].sin_addr.s_addr), kLoopbackAddress);
    EXPECT_EQ(ntohs(aTargets[1].sin_port), 40101);
    EXPECT_EQ(GetBindAddress(sTest), kLoopbackAddress);
}

TEST(OnlineSettings, IdentityPersistsAndTwoFoldersAreTwoPlayers)
{
    AppTest::CTempFolder sFolder;
    SOnlineIdentity sFirst, sAgain, sOther, sRenamed;
    // Id 0 and an empty name mean that nothing is overridden, so a new folder gets a generated id
    // and the default name.
    ASSERT_TRUE(LoadOrCreateIdentity(sFolder.File("a"), 0, "", sFirst));
    EXPECT_NE(sFirst.m_nUserId, 0u);
    EXPECT_EQ(sFirst.m_sPersonaName, "Player");
    ASSERT_TRUE(LoadOrCreateIdentity(sFolder.File("a"), 0, "", sAgain));
    EXPECT_EQ(sAgain.m_nUserId, sFirst.m_nUserId);
    ASSERT_TRUE(LoadOrCreateIdentity(sFolder.File("b"), 0, "", sOther));
    EXPECT_NE(sOther.m_nUserId, sFirst.m_nUserId);
    // Overrides are kept for the next start; a bad name is ignored.
    ASSERT_TRUE(LoadOrCreateIdentity(sFolder.File("a"), 1001, "Alpha", sRenamed));
    // This load passes no id and an unusable name, so both values must come from what the previous
    // call saved.
    ASSERT_TRUE(LoadOrCreateIdentity(sFolder.File("a"), 0, "bad\tname", sAgain));
    EXPECT_EQ(sAgain.m_nUserId, 1001u);
    EXPECT_EQ(sAgain.m_sPersonaName, "Alpha");
    // A damaged file gives a fresh identity rather than none.
    ASSERT_TRUE(AppTest::WriteBinaryFile(sFolder.File("b") + "/" + kIdentityFileName, {'x', '\n'}));
    ASSERT_TRUE(LoadOrCreateIdentity(sFolder.File("b"), 0, "", sOther));
    EXPECT_NE(sOther.m_nUserId, 0u);
}
