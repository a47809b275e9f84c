/*
 * Packs discovery datagrams and lobby messages into little-endian bytes and parses them back. Each
 * decoder reads fields in exactly the order its encoder wrote them, so a layout change has to be
 * made on both sides. Decoders fill a local object and hand it over only after every read and
 * range check has passed, which leaves the caller's output untouched on failure. Lobby state is a
 * shared block nested inside two message types, and key/value lists are shared by replies, lobbies
 * and members.
 */
#include "network/online/online_wire.h"

namespace Online
{
// Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12. The wider writers
// build on this one and keep the same order.
void COnlineWriter::U16(uint16_t p_nValue)
{
    U8(static_cast<uint8_t>(p_nValue));
    U8(static_cast<uint8_t>(p_nValue >> 8));
}

void COnlineWriter::U32(uint32_t p_nValue)
{
    U16(static_cast<uint16_t>(p_nValue));
    U16(static_cast<uint16_t>(p_nValue >> 16));
}

void COnlineWriter::U64(uint64_t p_nValue)
{
    U32(static_cast<uint32_t>(p_nValue));
    U32(static_cast<uint32_t>(p_nValue >> 32));
}

void COnlineWriter::Text(const std::string& p_sText)
{
    // The length prefix has 16 bits, so longer text is cut to 65535 bytes to keep prefix and
    // content in agreement. No terminator is written; empty text is just two zero bytes.
    const size_t nLength = p_sText.size() > 0xFFFF ? 0xFFFF : p_sText.size();
    U16(static_cast<uint16_t>(nLength));
    m_aBytes.insert(m_aBytes.end(), p_sText.begin(), p_sText.begin() + static_cast<std::ptrdiff_t>(nLength));
}

bool COnlineReader::U8(uint8_t& p_nOut)
{
    if (Left() < 1)
        return false;
    p_nOut = m_pData[m_nPos++];
    return true;
}

bool COnlineReader::U16(uint16_t& p_nOut)
{
    if (Left() < 2)
        return false;
    // The bytes are widened to int before the shift, so the high byte is not lost.
    p_nOut = static_cast<uint16_t>(m_pData[m_nPos] | (m_pData[m_nPos + 1] << 8));
    m_nPos += 2;
    return true;
}

bool COnlineReader::U32(uint32_t& p_nOut)
{
    uint16_t nLow = 0, nHigh = 0;
    // Testing for all four bytes first means a short buffer fails without consuming the low half.
    if (Left() < 4 || !U16(nLow) || !U16(nHigh))
        return false;
    p_nOut = static_cast<uint32_t>(nLow) | (static_cast<uint32_t>(nHigh) << 16);
    return true;
}

bool COnlineReader::U64(uint64_t& p_nOut)
{
    uint32_t nLow = 0, nHigh = 0;
    if (Left() < 8 || !U32(nLow) || !U32(nHigh))
        return false;
    p_nOut = static_cast<uint64_t>(nLow) | (static_cast<uint64_t>(nHigh) << 32);
    return true;
}

bool COnlineReader::I32(int32_t& p_nOut)
{
    // Signed values travel as their 32-bit pattern, so -1 is sent as FF FF FF FF and the cast
    // restores it.
    uint32_t nValue = 0;
    if (!U32(nValue))
        return false;
    p_nOut = static_cast<int32_t>(nValue);
    return true;
}

bool COnlineReader::Text(std::string& p_sOut, size_t p_nMax)
{
    uint16_t nLength = 0;
    // The announced length is checked against both the caller's limit and the bytes left before
    // any content is touched. On failure the position may already be past the prefix, so a caller
    // has to give up on the reader, as the decoders below do.
    if (!U16(nLength) || nLength > p_nMax || nLength > Left())
        return false;
    const char* pStart = reinterpret_cast<const char*>(m_pData + m_nPos);
    // An embedded zero byte is refused, so accepted text reads the same by length as it does as a
    // C string.
    for (size_t i = 0; i < nLength; ++i)
        if (pStart[i] == '\0')
            return false;
    p_sOut.assign(pStart, nLength);
    m_nPos += nLength;
    return true;
}

bool IsValidLobbyKey(const std::string& p_sKey)
{
    // The limit counts bytes, not characters, so UTF-8 keys reach it sooner.
    return !p_sKey.empty() && p_sKey.size() <= static_cast<size_t>(kLobbyKeyMax) &&
           p_sKey.find('\0') == std::string::npos;
}

bool IsValidLobbyValue(const std::string& p_sValue)
{
    // Unlike a key, a value may be empty.
    return p_sValue.size() <= static_cast<size_t>(kLobbyValueMax) && p_sValue.find('\0') == std::string::npos;
}

bool IsValidPersonaName(const std::string& p_sName)
{
    if (p_sName.empty() || p_sName.size() > static_cast<size_t>(kPersonaNameMax))
        return false;
    // The unsigned type matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
    // and be refused as control characters.
    for (unsigned char c : p_sName)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

namespace
{
void WriteEntries(COnlineWriter& p_Writer, const SDataEntries& p_aData)
{
    // The count comes first because entries have no end marker; ReadEntries relies on it.
    p_Writer.U16(static_cast<uint16_t>(p_aData.size()));
    for (const auto& rEntry : p_aData)
    {
        p_Writer.Text(rEntry.first);
        p_Writer.Text(rEntry.second);
    }
}

bool ReadEntries(COnlineReader& p_Reader, SDataEntries& p_aOut, size_t p_nCapacity)
{
    uint16_t nCount = 0;
    // An entry takes at least four bytes, the two length prefixes of its key and value. A count of
    // 10 with fewer than 40 bytes left is therefore impossible and is refused before anything is
    // stored.
    if (!p_Reader.U16(nCount) || nCount > p_nCapacity || nCount * 4u > p_Reader.Left())
        return false;
    p_aOut.clear();
    for (uint16_t i = 0; i < nCount; ++i)
    {
        std::string sKey, sValue;
        // Text has already enforced the size limits and the ban on zero bytes, so the key check
        // mainly adds that a key is not empty.
        if (!p_Reader.Text(sKey, kLobbyKeyMax) || !p_Reader.Text(sValue, kLobbyValueMax) || !IsValidLobbyKey(sKey))
            return false;
        // A linear scan is enough at these capacities: 64 entries need at most 2016 comparisons.
        for (const auto& rEntry : p_aOut)
            if (rEntry.first == sKey)
                return false; // one value per key
        p_aOut.emplace_back(std::move(sKey), std::move(sValue));
    }
    return true;
}

bool IsKnownKind(int32_t p_nKind)
{
    // Relies on the kinds being contiguous from 0 to 3. The value arrives signed, so negatives
    // need the lower bound. A kind added after the last one must move the upper bound.
    return p_nKind >= e_LobbyPrivate && p_nKind <= e_LobbyInvisible;
}

bool ReadHeader(COnlineReader& p_Reader, uint32_t p_nMagic)
{
    uint32_t nMagic = 0;
    uint16_t nVersion = 0;
    // On success the reader stands at the first field after the header. A different protocol
    // version is refused outright, with no attempt to read older or newer layouts.
    return p_Reader.U32(nMagic) && nMagic == p_nMagic && p_Reader.U16(nVersion) &&
           nVersion == kOnlineProtocolVersion;
}
} // namespace

std::vector<uint8_t> EncodeDiscoveryQuery(const SDiscoveryQuery& p_Query)
{
    COnlineWriter sWriter;
    // Queries and replies begin with different magics, so neither decoder accepts the other's
    // datagram.
    sWriter.U32(kDiscoveryQueryMagic);
    sWriter.U16(kOnlineProtocolVersion);
    sWriter.U64(p_Query.m_nNonce);
    sWriter.U64(p_Query.m_nWantedLobby);
    return sWriter.Bytes();
}

bool DecodeDiscoveryQuery(const uint8_t* p_pData, size_t p_nSize, SDiscoveryQuery& p_Out)
{
    if (p_pData == nullptr || p_nSize > kDiscoveryDatagramMax)
        return false;
    COnlineReader sReader(p_pData, p_nSize);
    SDiscoveryQuery sQuery;
    // A valid query is exactly 4 + 2 + 8 + 8 = 22 bytes; a shorter one fails a read and a longer
    // one fails AtEnd.
    if (!ReadHeader(sReader, kDiscoveryQueryMagic) || !sReader.U64(sQuery.m_nNonce) ||
        !sReader.U64(sQuery.m_nWantedLobby) || !sReader.AtEnd())
        return false;
    p_Out = sQuery;
    return true;
}

std::vector<uint8_t> EncodeDiscoveryReply(const SDiscoveryReply& p_Reply)
{
    COnlineWriter sWriter;
    sWriter.U32(kDiscoveryReplyMagic);
    sWriter.U16(kOnlineProtocolVersion);
    sWriter.U64(p_Reply.m_nNonce);
    sWriter.U64(p_Reply.m_nLobby);
    sWriter.U64(p_Reply.m_nOwner);
    sWriter.Text(p_Reply.m_sOwnerName);
    sWriter.U16(p_Reply.m_nPort);
    sWriter.I32(p_Reply.m_nKind);
    sWriter.U16(p_Reply.m_nMemberLimit);
    sWriter.U16(p_Reply.m_nMemberCount);
    WriteEntries(sWriter, p_Reply.m_aData);
    return sWriter.Bytes();
}

bool DecodeDiscoveryReply(const uint8_t* p_pData, size_t p_nSize, SDiscoveryReply& p_Out)
{
    if (p_pData == nullptr || p_nSize > kDiscoveryDatagramMax)
        return false;
    COnlineReader sReader(p_pData, p_nSize);
    SDiscoveryReply sReply;
    // The chain stops at the first failed read, leaving sReply half filled, which is harmless
    // because it is dropped.
    if (!ReadHeader(sReader, kDiscoveryReplyMagic) || !sReader.U64(sReply.m_nNonce) ||
        !sReader.U64(sReply.m_nLobby) || !sReader.U64(sReply.m_nOwner) ||
        !sReader.Text(sReply.m_sOwnerName, kPersonaNameMax) || !sReader.U16(sReply.m_nPort) ||
        !sReader.I32(sReply.m_nKind) || !sReader.U16(sReply.m_nMemberLimit) || !sReader.U16(sReply.m_nMemberCount) ||
        !ReadEntries(sReader, sReply.m_aData, kLobbyDataCapacity) || !sReader.AtEnd())
        return false;
    // A full lobby is valid, so the member count may equal the limit, while the limit itself must
    // lie in 1 to 16.
    if (sReply.m_nLobby == 0 || sReply.m_nOwner == 0 || sReply.m_nPort == 0 || !IsKnownKind(sReply.m_nKind) ||
        sReply.m_nMemberLimit == 0 || sReply.m_nMemberLimit > kLobbyMemberCapacity ||
        sReply.m_nMemberCount > sReply.m_nMemberLimit)
        return false;
    p_Out = std::move(sReply);
    return true;
}

// Appends to the caller's writer without a header of its own, so the block can follow other
// fields, as it does in a join reply.
void EncodeLobbyState(COnlineWriter& p_Writer, const SLobbyState& p_State)
{
    p_Writer.U64(p_State.m_nLobby);
    p_Writer.U64(p_State.m_nOwner);
    p_Writer.I32(p_State.m_nKind);
    p_Writer.U16(p_State.m_nMemberLimit);
    WriteEntries(p_Writer, p_State.m_aData);
    p_Writer.U16(static_cast<uint16_t>(p_State.m_aMembers.size()));
    for (const SMemberInfo& rMember : p_State.m_aMembers)
    {
        p_Writer.U64(rMember.m_nUser);
        p_Writer.Text(rMember.m_sName);
        p_Writer.U32(rMember.m_nAddress);
        p_Writer.U16(rMember.m_nPort);
        WriteEntries(p_Writer, rMember.m_aData);
    }
}

// Does not test for the end of the data, since the block is nested; DecodeLobbyMessage does that
// once the whole message is read.
bool DecodeLobbyState(COnlineReader& p_Reader, SLobbyState& p_Out)
{
    SLobbyState sState;
    uint16_t nMembers = 0;
    if (!p_Reader.U64(sState.m_nLobby) || !p_Reader.U64(sState.m_nOwner) || !p_Reader.I32(sState.m_nKind) ||
        !p_Reader.U16(sState.m_nMemberLimit) || !ReadEntries(p_Reader, sState.m_aData, kLobbyDataCapacity) ||
        !p_Reader.U16(nMembers))
        return false;
    // Checked before the member loop, so the loop runs at most 16 times. A lobby with no members
    // is refused, because the owner has to be one of them.
    if (sState.m_nLobby == 0 || sState.m_nOwner == 0 || !IsKnownKind(sState.m_nKind) ||
        sState.m_nMemberLimit == 0 || sState.m_nMemberLimit > kLobbyMemberCapacity || nMembers == 0 ||
        nMembers > sState.m_nMemberLimit)
        return false;
    bool bOwnerListed = false;
    for (uint16_t i = 0; i < nMembers; ++i)
    {
        SMemberInfo sMember;
        if (!p_Reader.U64(sMember.m_nUser) || !p_Reader.Text(sMember.m_sName, kPersonaNameMax) ||
            !p_Reader.U32(sMember.m_nAddress) || !p_Reader.U16(sMember.m_nPort) ||
            !ReadEntries(p_Reader, sMember.m_aData, kMemberDataCapacity) || sMember.m_nUser == 0)
            return false;
        // User ids are unique within a lobby, so a repeated member refuses the whole state.
        for (const SMemberInfo& rOther : sState.m_aMembers)
            if (rOther.m_nUser == sMember.m_nUser)
                return false;
        // The owner may stand anywhere in the list, so the verdict waits until after the loop.
        // Owner 7 with members 3 and 5 is refused.
        bOwnerListed = bOwnerListed || sMember.m_nUser == sState.m_nOwner;
        sState.m_aMembers.push_back(std::move(sMember));
    }
    if (!bOwnerListed)
        return false;
    p_Out = std::move(sState);
    return true;
}

// The type byte comes first and decides which fields follow; other fields of the message are not
// sent. An unlisted type yields that single byte, which DecodeLobbyMessage refuses.
std::vector<uint8_t> EncodeLobbyMessage(const SLobbyMessage& p_Message)
{
    COnlineWriter sWriter;
    sWriter.U8(p_Message.m_nType);
    switch (p_Message.m_nType)
    {
    case e_MsgHello:
        // Hello is the one lobby message carrying a magic and version; the other types rely on
        // that exchange and leave them out.
        sWriter.U32(kDiscoveryQueryMagic);
        sWriter.U16(kOnlineProtocolVersion);
        sWriter.U64(p_Message.m_nUser);
        sWriter.Text(p_Message.m_sName);
        sWriter.U16(p_Message.m_nPort);
        break;
    case e_MsgJoinRequest:
        sWriter.U64(p_Message.m_nLobby);
        sWriter.U64(p_Message.m_nToken);
        sWriter.U8(p_Message.m_nFlag);
        break;
    case e_MsgJoinReply:
        sWriter.U64(p_Message.m_nLobby);
        sWriter.U32(p_Message.m_nResponse);
        // A refusal has no state to share and ends after 1 + 8 + 4 = 13 bytes. The decoder
        // branches on the same response value.
        if (p_Message.m_nResponse == e_EnterSuccess)
            EncodeLobbyState(sWriter, p_Message.m_State);
        break;
    case e_MsgLobbyState:
        EncodeLobbyState(sWriter, p_Message.m_State);
        break;
    case e_MsgChatUpdate:
        sWriter.U64(p_Message.m_nLobby);
        sWriter.U64(p_Message.m_nChanged);
        sWriter.U64(p_Message.m_nMaker);
        sWriter.U32(p_Message.m_nChangeFlags);
        break;
    case e_MsgMemberData:
        sWriter.U64(p_Message.m_nLobby);
        sWriter.Text(p_Message.m_sKey);
        sWriter.Text(p_Message.m_sValue);
        break;
    case e_MsgLeave:
        sWriter.U64(p_Message.m_nLobby);
        sWriter.U8(p_Message.m_nFlag);
        break;
    case e_MsgP2PRefused:
        sWriter.U8(p_Message.m_nError);
        break;
    case e_MsgScore:
        sWriter.Text(p_Message.m_sBoard);
        sWriter.U64(p_Message.m_nUser);
        sWriter.Text(p_Message.m_sName);
        sWriter.I32(p_Message.m_nScore);
        // The decoder takes at most kDetailCapacity details and refuses a score message that has
        // more.
        sWriter.U16(static_cast<uint16_t>(p_Message.m_aDetails.size()));
        for (int32_t nDetail : p_Message.m_aDetails)
            sWriter.I32(nDetail);
        break;
    case e_MsgInvite:
        sWriter.U64(p_Message.m_nLobby);
        sWriter.U64(p_Message.m_nToken);
        break;
    default:
        break;
    }
    return sWriter.Bytes();
}

bool DecodeLobbyMessage(const uint8_t* p_pData, size_t p_nSize, SLobbyMessage& p_Out)
{
    if (p_pData == nullptr || p_nSize == 0 || p_nSize > kLobbyMessageMax)
        return false;
    COnlineReader sReader(p_pData, p_nSize);
    SLobbyMessage sMessage;
    if (!sReader.U8(sMessage.m_nType))
        return false;
    bool bOk = false;
    switch (sMessage.m_nType)
    {
    case e_MsgHello:
    {
        uint32_t nMagic = 0;
        uint16_t nVersion = 0;
        // Reads and value checks share one chain, so a value is judged only after it was really
        // read. The name must also be a valid persona name, which rules out an empty one.
        bOk = sReader.U32(nMagic) && nMagic == kDiscoveryQueryMagic && sReader.U16(nVersion) &&
              nVersion == kOnlineProtocolVersion && sReader.U64(sMessage.m_nUser) &&
              sReader.Text(sMessage.m_sName, kPersonaNameMax) && sReader.U16(sMessage.m_nPort) &&
              sMessage.m_nUser != 0 && IsValidPersonaName(sMessage.m_sName);
        break;
    }
    case e_MsgJoinRequest:
        bOk = sReader.U64(sMessage.m_nLobby) && sReader.U64(sMessage.m_nToken) && sReader.U8(sMessage.m_nFlag) &&
              sMessage.m_nLobby != 0 && sMessage.m_nFlag <= 1;
        break;
    case e_MsgJoinReply:
        // Only the known responses, 1 to 5, are accepted.
        bOk = sReader.U64(sMessage.m_nLobby) && sReader.U32(sMessage.m_nResponse) && sMessage.m_nLobby != 0 &&
              sMessage.m_nResponse >= e_EnterSuccess && sMessage.m_nResponse <= e_EnterError;
        // The lobby id appears in the reply and again inside the state; the two must agree.
        if (bOk && sMessage.m_nResponse == e_EnterSuccess)
            bOk = DecodeLobbyState(sReader, sMessage.m_State) && sMessage.m_State.m_nLobby == sMessage.m_nLobby;
        break;
    case e_MsgLobbyState:
        bOk = DecodeLobbyState(sReader, sMessage.m_State);
        break;
    case e_MsgChatUpdate:
        // The flags must be a non-empty mix of the five EMemberChange bits, so 1 to 31 pass and 32
        // does not. A sixth bit would need this bound raised.
        bOk = sReader.U64(sMessage.m_nLobby) && sReader.U64(sMessage.m_nChanged) && sReader.U64(sMessage.m_nMaker) &&
              sReader.U32(sMessage.m_nChangeFlags) && sMessage.m_nLobby != 0 && sMessage.m_nChanged != 0 &&
              sMessage.m_nChangeFlags != 0 && sMessage.m_nChangeFlags < (1u << 5);
        break;
    case e_MsgMemberData:
        bOk = sReader.U64(sMessage.m_nLobby) && sReader.Text(sMessage.m_sKey, kLobbyKeyMax) &&
              sReader.Text(sMessage.m_sValue, kLobbyValueMax) && IsValidLobbyKey(sMessage.m_sKey);
        break;
    case e_MsgLeave:
        bOk = sReader.U64(sMessage.m_nLobby) && sReader.U8(sMessage.m_nFlag) && sMessage.m_nFlag <= 1;
        break;
    case e_MsgP2PRefused:
        bOk = sReader.U8(sMessage.m_nError) && sMessage.m_nError <= e_P2PErrorTimeout;
        break;
    case e_MsgScore:
    {
        uint16_t nDetails = 0;
        // The detail count is checked against the capacity and the bytes left before the loop: 64
        // details need 256 bytes.
        bOk = sReader.Text(sMessage.m_sBoard, kLeaderboardNameMax) && !sMessage.m_sBoard.empty() &&
              sReader.U64(sMessage.m_nUser) && sMessage.m_nUser != 0 &&
              sReader.Text(sMessage.m_sName, kPersonaNameMax) && sReader.I32(sMessage.m_nScore) &&
              sReader.U16(nDetails) && nDetails <= kDetailCapacity && nDetails * 4u <= sReader.Left();
        for (uint16_t i = 0; bOk && i < nDetails; ++i)
        {
            int32_t nDetail = 0;
            bOk = sReader.I32(nDetail);
            sMessage.m_aDetails.push_back(nDetail);
        }
        break;
    }
    case e_MsgInvite:
        bOk = sReader.U64(sMessage.m_nLobby) && sReader.U64(sMessage.m_nToken) && sMessage.m_nLobby != 0;
        break;
    default:
        // An unknown type is refused rather than skipped.
        return false;
    }
    // Bytes left over after the last field mean the two sides disagree on the layout, so the
    // message is refused even when each field looked right.
    if (!bOk || !sReader.AtEnd())
        return false;
    p_Out = std::move(sMessage);
    return true;
}
} // namespace Online
