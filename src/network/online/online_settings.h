#pragma once

#include <cstdint>
#include <string>

#include "network/online/online_types.h"

// What the online layer starts with. Players use the defaults; tests, tools
// and benchmarks set the discovery address to 127.0.0.1 so that nothing ever
// leaves the machine.
namespace Online
{
constexpr uint32_t kLoopbackAddress = 0x7F000001u;  // 127.0.0.1, host order
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu; // the local network's broadcast
constexpr uint16_t kDefaultDiscoveryPort = 47810;
constexpr uint16_t kDefaultDiscoveryPortCount = 8;
constexpr uint16_t kDiscoveryPortCountMax = 32;

struct SOnlineSettings
{
    // The folder of the identity, the statistics database and remote storage
    // (the player's data folder when empty).
    std::string m_sDataFolder;
    UserId m_nUserId = 0;       // 0: the one kept in the identity file
    std::string m_sPersonaName; // empty: the one kept in the identity file
    uint32_t m_nAppId = 1;
    std::string m_sLanguage = "english"; // QELBRIN_LANGUAGE
    // Where lobby queries go: a lobby owner answers on the first free port of
    // [port, port + count) and a search sends one query to each of them.
    uint32_t m_nDiscoveryAddress = kBroadcastAddress; // IPv4, host order
    uint16_t m_nDiscoveryPort = kDefaultDiscoveryPort;
    uint16_t m_nDiscoveryPortCount = kDefaultDiscoveryPortCount;
    float m_fSearchSeconds = 0.6f;   // how long a lobby list gathers answers
    float m_fJoinSeconds = 5.0f;     // how long a join waits for the owner
    float m_fHoldSeconds = 10.0f;    // packets of an unaccepted session are kept this long
    uint32_t m_nPeerTimeoutMs = 10000; // a silent member is dropped after this
};

// "ADDRESS[:PORT[:COUNT]]" (dotted IPv4). False on anything else.
bool ParseDiscoverySetting(const char* p_szText, SOnlineSettings& p_Settings);
// A decimal user id, not 0.
bool ParseUserId(const char* p_szText, UserId& p_nOut);
// Reads QELBRIN_USER_ID, QELBRIN_PERSONA, QELBRIN_LANGUAGE and QELBRIN_ONLINE_DISCOVERY. False
// when one of them is set but malformed (it is then left out).
bool ReadOnlineEnvironment(SOnlineSettings& p_Settings);
// Sockets bind to the loopback when queries stay on the loopback, else to every interface.
uint32_t GetBindAddress(const SOnlineSettings& p_Settings);
bool IsLoopbackAddress(uint32_t p_nAddress);
std::string FormatAddress(uint32_t p_nAddress);
} // namespace Online
