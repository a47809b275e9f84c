#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "network/online/online_types.h"

// Byte formats of the online layer: the discovery datagrams (UDP) and the
// lobby messages (the control channel between members). Little-endian, field by
// field; every count and length is checked against the bytes received and the
// capacities before use. A reader returns false on anything malformed.
namespace Online
{
constexpr uint32_t kDiscoveryQueryMagic = 0x51444C51u; // "QLDQ"
constexpr uint32_t kDiscoveryReplyMagic = 0x52444C51u; // "QLDR"
constexpr uint16_t kOnlineProtocolVersion = 1;
constexpr size_t kDiscoveryDatagramMax = 8192;
constexpr size_t kLobbyMessageMax = 256 * 1024;
constexpr int kLeaderboardNameMax = 127;

class COnlineWriter
{
public:
    void U8(uint8_t p_nValue) { m_aBytes.push_back(p_nValue); }
    void U16(uint16_t p_nValue);
    void U32(uint32_t p_nValue);
    void U64(uint64_t p_nValue);
    void I32(int32_t p_nValue) { U32(static_cast<uint32_t>(p_nValue)); }
    // u16 length then bytes.
    void Text(const std::string& p_sText);
    const std::vector<uint8_t>& Bytes() const { return m_aBytes; }
    std::vector<uint8_t>& Bytes() { return m_aBytes; }

private:
    std::vector<uint8_t> m_aBytes;
};

class COnlineReader
{
public:
    COnlineReader(const uint8_t* p_pData, size_t p_nSize) : m_pData(p_pData), m_nSize(p_nSize) {}
    bool U8(uint8_t& p_nOut);
    bool U16(uint16_t& p_nOut);
    bool U32(uint32_t& p_nOut);
    bool U64(uint64_t& p_nOut);
    bool I32(int32_t& p_nOut);
    // Refuses a text longer than p_nMax bytes or holding a NUL.
    bool Text(std::string& p_sOut, size_t p_nMax);
    size_t Left() const { return m_nSize - m_nPos; }
    bool AtEnd() const { return m_nPos == m_nSize; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

using SDataEntries = std::vector<std::pair<std::string, std::string>>;

// A key or value a lobby may hold: not empty (keys), within the size limit, no NUL.
bool IsValidLobbyKey(const std::string& p_sKey);
bool IsValidLobbyValue(const std::string& p_sValue);
bool IsValidPersonaName(const std::string& p_sName);

// --- Discovery ---------------------------------------------------------------

struct SDiscoveryQuery
{
    uint64_t m_nNonce = 0;
    LobbyId m_nWantedLobby = 0; // 0: every listed lobby
};

struct SDiscoveryReply
{
    uint64_t m_nNonce = 0;
    LobbyId m_nLobby = 0;
    UserId m_nOwner = 0;
    std::string m_sOwnerName;
    uint16_t m_nPort = 0; // the owner's member port
    int32_t m_nKind = e_LobbyPublic;
    uint16_t m_nMemberLimit = 0;
    uint16_t m_nMemberCount = 0;
    SDataEntries m_aData;
};

std::vector<uint8_t> EncodeDiscoveryQuery(const SDiscoveryQuery& p_Query);
bool DecodeDiscoveryQuery(const uint8_t* p_pData, size_t p_nSize, SDiscoveryQuery& p_Out);
std::vector<uint8_t> EncodeDiscoveryReply(const SDiscoveryReply& p_Reply);
bool DecodeDiscoveryReply(const uint8_t* p_pData, size_t p_nSize, SDiscoveryReply& p_Out);

// --- Lobby messages -----------------------------------------------------------

enum ELobbyMessage : uint8_t
{
    e_MsgHello = 1,
    e_MsgJoinRequest = 2,
    e_MsgJoinReply = 3,
    e_MsgLobbyState = 4,
    e_MsgChatUpdate = 5,
    e_MsgMemberData = 6,
    e_MsgLeave = 7,
    e_MsgP2PRefused = 8,
    e_MsgScore = 9,
    e_MsgInvite = 10,
};

struct SMemberInfo
{
    UserId m_nUser = 0;
    std::string m_sName;
    uint32_t m_nAddress = 0; // IPv4, host order, as the owner sees it
    uint16_t m_nPort = 0;    // member port
    SDataEntries m_aData;
};

struct SLobbyState
{
    LobbyId m_nLobby = 0;
    UserId m_nOwner = 0;
    int32_t m_nKind = e_LobbyPublic;
    uint16_t m_nMemberLimit = 0;
    SDataEntries m_aData;
    std::vector<SMemberInfo> m_aMembers; // in joining order, owner first
};

struct SLobbyMessage
{
    uint8_t m_nType = 0;
    // Hello
    UserId m_nUser = 0;
    std::string m_sName;
    uint16_t m_nPort = 0;
    // Join request / reply / leave / invite / chat update / member data
    LobbyId m_nLobby = 0;
    uint64_t m_nToken = 0;
    uint8_t m_nFlag = 0;     // join request: re-join after an owner change; leave: owner leaving
    uint32_t m_nResponse = 0;
    UserId m_nChanged = 0;
    UserId m_nMaker = 0;
    uint32_t m_nChangeFlags = 0;
    std::string m_sKey;
    std::string m_sValue;
    SLobbyState m_State;     // join reply (on success) and lobby state
    // P2P refused
    uint8_t m_nError = 0;
    // Score
    std::string m_sBoard;
    int32_t m_nScore = 0;
    std::vector<int32_t> m_aDetails;
};

void EncodeLobbyState(COnlineWriter& p_Writer, const SLobbyState& p_State);
bool DecodeLobbyState(COnlineReader& p_Reader, SLobbyState& p_Out);
std::vector<uint8_t> EncodeLobbyMessage(const SLobbyMessage& p_Message);
bool DecodeLobbyMessage(const uint8_t* p_pData, size_t p_nSize, SLobbyMessage& p_Out);
} // namespace Online
