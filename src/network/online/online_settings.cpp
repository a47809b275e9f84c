/*
 * Turns text, chiefly environment variables, into SOnlineSettings fields and formats IPv4
 * addresses back to text. ReadOnlineEnvironment drives the parsers, and each parser writes its
 * result only after the whole input has been accepted, so a refused value leaves the earlier
 * setting in place. Addresses are held in host order and swapped only next to the socket library's
 * conversion calls.
 */
#include "network/online/online_settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>

#include "network/online/online_wire.h"
#include "network/online/online_log.h"

namespace Online
{
namespace
{
bool ParseNumber(const char* p_szText, unsigned long long p_nMax, unsigned long long& p_nOut)
{
    // strtoull would skip leading spaces and take a sign, turning "-1" into the largest value, so
    // the first character must be a digit.
    if (p_szText == nullptr || *p_szText < '0' || *p_szText > '9')
        return false;
    // strtoull reports overflow through errno but never clears it, so a stale error would refuse a
    // good number.
    errno = 0;
    char* pEnd = nullptr;
    const unsigned long long nValue = std::strtoull(p_szText, &pEnd, 10);
    if (errno != 0 || pEnd == p_szText || *pEnd != '\0' || nValue > p_nMax)
        return false;
    p_nOut = nValue;
    return true;
}
} // namespace

bool ParseDiscoverySetting(const char* p_szText, SOnlineSettings& p_Settings)
{
    if (p_szText == nullptr)
        return false;
    std::string sText = p_szText;
    std::string aParts[3];
    int nParts = 0;
    size_t nStart = 0;
    while (nParts < 3)
    {
        const size_t nColon = sText.find(':', nStart);
        aParts[nParts++] = sText.substr(nStart, nColon == std::string::npos ? std::string::npos : nColon - nStart);
        if (nColon == std::string::npos)
            break;
        nStart = nColon + 1;
        if (nParts == 3)
            return false;
    }
    in_addr sAddress{};
    if (::inet_pton(AF_INET, aParts[0].c_str(), &sAddress) != 1)
        return false;
    // Parts left out keep the values already in the settings.
    unsigned long long nPort = p_Settings.m_nDiscoveryPort, nCount = p_Settings.m_nDiscoveryPortCount;
    if (nParts >= 2 && (!ParseNumber(aParts[1].c_str(), 65535, nPort) || nPort == 0))
        return false;
    if (nParts >= 3 && (!ParseNumber(aParts[2].c_str(), kDiscoveryPortCountMax, nCount) || nCount == 0))
        return false;
    // The last port of the range must exist: 65528 with 8 ports ends at 65535 and passes, 65529
    // does not.
    if (nPort + nCount - 1 > 65535)
        return false;
    p_Settings.m_nDiscoveryAddress = ntohl(sAddress.s_addr);
    p_Settings.m_nDiscoveryPort = static_cast<uint16_t>(nPort);
    p_Settings.m_nDiscoveryPortCount = static_cast<uint16_t>(nCount);
    return true;
}

bool ParseUserId(const char* p_szText, UserId& p_nOut)
{
    unsigned long long nValue = 0;
    if (!ParseNumber(p_szText, ~0ull, nValue) || nValue == 0)
        return false;
    p_nOut = nValue;
    return true;
}

bool ReadOnlineEnvironment(SOnlineSettings& p_Settings)
{
    bool bOk = true;
    // An empty variable counts as unset. A malformed one only clears bOk, so the variables after
    // it are still read.
    if (const char* szId = std::getenv("QELBRIN_USER_ID"); szId != nullptr && *szId != '\0')
    {
        if (!ParseUserId(szId, p_Settings.m_nUserId))
        {
            OnlineLog("Online: QELBRIN_USER_ID \"%s\" is not a user id", szId);
            bOk = false;
        }
    }
    if (const char* szName = std::getenv("QELBRIN_PERSONA"); szName != nullptr && *szName != '\0')
    {
        if (IsValidPersonaName(szName))
            p_Settings.m_sPersonaName = szName;
        else
        {
            OnlineLog("Online: QELBRIN_PERSONA is not a usable name");
            bOk = false;
        }
    }
    if (const char* szLanguage = std::getenv("QELBRIN_LANGUAGE"); szLanguage != nullptr && *szLanguage != '\0')
    {
        const std::string sLanguage = szLanguage;
        bool bWord = sLanguage.size() <= 32;
        for (char c : sLanguage)
            bWord = bWord && ((c >= 'a' && c <= 'z') || c == '_');
        if (bWord)
            p_Settings.m_sLanguage = sLanguage;
        else
        {
            OnlineLog("Online: QELBRIN_LANGUAGE is not a language name");
            bOk = false;
        }
    }
    if (const char* szDiscovery = std::getenv("QELBRIN_ONLINE_DISCOVERY"); szDiscovery != nullptr && *szDiscovery != '\0')
    {
        if (!ParseDiscoverySetting(szDiscovery, p_Settings))
        {
            OnlineLog("Online: QELBRIN_ONLINE_DISCOVERY \"%s\" is not ADDRESS[:PORT[:COUNT]]", szDiscovery);
            bOk = false;
        }
    }
    return bOk;
}

bool IsLoopbackAddress(uint32_t p_nAddress)
{
    return (p_nAddress >> 24) == 127;
}

uint32_t GetBindAddress(const SOnlineSettings& p_Settings)
{
    return IsLoopbackAddress(p_Settings.m_nDiscoveryAddress) ? kLoopbackAddress : INADDR_ANY;
}

std::string FormatAddress(uint32_t p_nAddress)
{
    in_addr sAddress{};
    sAddress.s_addr = htonl(p_nAddress);
    char szText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sAddress, szText, sizeof(szText));
    return szText;
}
} // namespace Online
