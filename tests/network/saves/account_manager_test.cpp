/*
 * Checks account slots, pack availability and the way a matchmaking error code travels through the
 * installed handler to the log and to an optional display. The handler, display, menu query and
 * debug hook outlive a test, so both tests set theirs back to null.
 */
#include <gtest/gtest.h>

#include <string>

#include "network/saves/account_manager.h"
#include "platform/log.h"

using namespace Saves;

TEST(AccountsAndPacks, SlotsPacksAndErrorMessages)
{
    CAccountManager sAccounts;
    EXPECT_EQ(sAccounts.IndexOf(42), 0);
    sAccounts.Swap(2, 5);
    // The swap shows in both directions: slot 2 gives 5, and looking up 5 gives 2.
    EXPECT_EQ(sAccounts.Get(2), 5);
    EXPECT_EQ(sAccounts.IndexOf(5), 2);
    EXPECT_EQ(sAccounts.CheckAccount(0, 1), 0);
    EXPECT_EQ(sAccounts.GetUserName(0), nullptr);

    CDLCManager sPacks;
    EXPECT_FALSE(sPacks.IsAvailable(4));
    // Pack 4 becomes available only through Refresh; before it the same query is false.
    sPacks.Refresh();
    EXPECT_FALSE(sPacks.IsAvailable(6));
    EXPECT_TRUE(sPacks.IsAvailable(4));
    EXPECT_TRUE(sPacks.IsAvailable(3));
    EXPECT_FALSE(sPacks.IsAvailable(9));
    char szName[64];
    sPacks.GetPackName(szName, sizeof(szName), 3);
    EXPECT_STREQ(szName, "DLC/Characters/Ivana");

    // Static because the lambdas below capture nothing and can still reach static locals.
    static Network::SErrorDisplay s_Last;
    static int s_nTop = 40;
    Network::ErrorHandler::SetTopMenuQuery([] { return s_nTop; });
    Network::ErrorHandler::SetDisplay([](const Network::SErrorDisplay& p_Display) { s_Last = p_Display; });
    Network::ErrorHandler::Install();
    EXPECT_TRUE(MatchMaking::Error::Report(0x60004));
    EXPECT_TRUE(s_Last.m_bOnOnlineMenu);
    EXPECT_EQ(s_Last.m_nTextId, 138716);
    EXPECT_EQ(s_Last.m_nKind, 1);
    // The menu is asked for at each report, so changing the value is enough to flip the flag.
    s_nTop = 12;
    EXPECT_TRUE(MatchMaking::Error::Report(0x12345));
    EXPECT_FALSE(s_Last.m_bOnOnlineMenu);
    EXPECT_EQ(s_Last.m_nTextId, 0);
    EXPECT_NE(s_Last.m_sText.find(" 0x00012345"), std::string::npos);
    Network::ErrorHandler::SetDisplay(nullptr);
    Network::ErrorHandler::SetTopMenuQuery(nullptr);
    MatchMaking::Error::SetHandler(nullptr);
}

namespace {
// Text is appended, so output arriving in several calls is still searched as one string.
std::string g_sDebugText;
void CaptureDebug(const char* p_szText) { g_sDebugText += p_szText; }
}  // namespace

// A matchmaking error such as "no such lobby" is written to the log, whether
// a display shows it on screen or not.
TEST(AccountsAndPacks, ErrorsGoToTheLogWithOrWithoutADisplay)
{
    static int s_nShown = 0;
    for (const bool bDisplay : {false, true})
    {
        s_nShown = 0;
        // The unary plus turns the lambda into a function pointer, which the conditional needs to
        // pair it with nullptr.
        Network::ErrorHandler::SetDisplay(bDisplay ? +[](const Network::SErrorDisplay&) { ++s_nShown; } : nullptr);
        Network::ErrorHandler::Install();
        g_sDebugText.clear();
        SetDebugOutputHook(&CaptureDebug);
        EXPECT_TRUE(MatchMaking::Error::Report(0x60002));
        EXPECT_TRUE(MatchMaking::Error::Report(0x12345));
        SetDebugOutputHook(nullptr);
        MatchMaking::Error::SetHandler(nullptr);
        Network::ErrorHandler::SetDisplay(nullptr);
        EXPECT_NE(g_sDebugText.find("Network error 0x00060002: message 138715"), std::string::npos) << g_sDebugText;
        EXPECT_NE(g_sDebugText.find("Network error 0x00012345: "), std::string::npos) << g_sDebugText;
        EXPECT_EQ(s_nShown, bDisplay ? 2 : 0);
    }
}
