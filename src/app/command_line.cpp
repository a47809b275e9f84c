/*
 * Finds a lobby id in the command line. The first non-zero id wins; a keyword with an unusable id
 * is passed over and the scan goes on.
 */
#include "app/command_line.h"

#include <cstring>

#include "app/main_game.h"
#include "platform/log.h"

uint64_t g_nPendingLobbyJoin = 0;

namespace
{
constexpr const char* k_szKeyword = "+connect_lobby";
constexpr size_t k_nKeywordLength = 14;

// Unsigned decimal; 0 when there are no digits or the number does not fit.
uint64_t ReadUnsigned(const char* p_szText)
{
    uint64_t nValue = 0;
    bool bDigits = false;
    for (; *p_szText >= '0' && *p_szText <= '9'; ++p_szText)
    {
        const uint64_t nDigit = static_cast<uint64_t>(*p_szText - '0');
        // Tested before multiplying, so the value cannot wrap: 18446744073709551615 is still
        // accepted, one more returns 0.
        if (nValue > (UINT64_MAX - nDigit) / 10)
            return 0;
        nValue = nValue * 10 + nDigit;
        bDigits = true;
    }
    return bDigits ? nValue : 0;
}
} // namespace

uint64_t ParseCommandLine(const char* p_szCommandLine)
{
    if (p_szCommandLine == nullptr)
        return 0;
    for (const char* pText = p_szCommandLine; *pText != '\0'; ++pText)
    {
        if (*pText != '+' || std::strncmp(pText, k_szKeyword, k_nKeywordLength) != 0)
            continue;
        const char* pValue = pText + k_nKeywordLength;
        // A keyword at the very end has no character to skip; going on would read past the
        // terminator.
        if (*pValue == '\0')
            break;
        ++pValue; // the character after the keyword
        while (*pValue == ' ' || *pValue == '\t')
            ++pValue;
        const uint64_t nLobby = ReadUnsigned(pValue);
        if (nLobby != 0)
        {
            // Stored before the game is told, and it stays pending when no game exists yet.
            g_nPendingLobbyJoin = nLobby;
            LogPrint("Lobby to join: %llu", static_cast<unsigned long long>(nLobby));
            if (g_pMainGame != nullptr)
                g_pMainGame->HandlePendingInvite();
            return nLobby;
        }
    }
    return 0;
}
