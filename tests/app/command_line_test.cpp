/*
 * Runs a table of command lines through ParseCommandLine and checks that the lobby number it
 * returns also ends up in g_nPendingLobbyJoin, 0 meaning none.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

TEST(CommandLine, ConnectLobbyKeyword)
{
    const struct
    {
        const char* m_szLine;
        uint64_t m_nLobby;
    } aCases[] = {
        {"+connect_lobby 109775241058223104", 109775241058223104ull},
        {"--fast +connect_lobby   42 more", 42},
        {"+connect_lobby 0", 0},
        {"+connect_lobby", 0},
        {"+connect_lobby ", 0},
        {"+connect_lobby 18446744073709551615", 18446744073709551615ull},
        {"+connect_lobby 18446744073709551616", 0}, // does not fit
        {"+connect_lobby12345", 2345},              // the character after the keyword is skipped
        {"+connect_lobbyX99", 99},
        {"+connect 5 +connect_lobby 7", 7},
        {"connect_lobby 5", 0},
        {"+connect_lobby 0 +connect_lobby 9", 9},
        {"", 0},
    };
    for (const auto& sCase : aCases)
    {
        // Cleared for each row: otherwise the 42 of one row could still be here when the next
        // expects 0.
        g_nPendingLobbyJoin = 0;
        EXPECT_EQ(ParseCommandLine(sCase.m_szLine), sCase.m_nLobby) << sCase.m_szLine;
        EXPECT_EQ(g_nPendingLobbyJoin, sCase.m_nLobby) << sCase.m_szLine;
    }
    // A null line must give 0 too; only the return value is checked.
    EXPECT_EQ(ParseCommandLine(nullptr), 0u);
}
