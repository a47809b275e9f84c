/*
 * Packs each choice into one byte and back, with 255 standing for -1 both ways.
 */
#include "app/online_characters.h"

namespace
{
constexpr uint8_t kAnyByte = 255;
constexpr int kHostCharacterByte = 5;
constexpr int kClientCharacterByte = 7;

uint8_t ToByte(int32_t p_nValue)
{
    // 0 to 254 pass unchanged, while -1, 255 and 300 all become 255.
    return p_nValue >= 0 && p_nValue < kAnyByte ? static_cast<uint8_t>(p_nValue) : kAnyByte;
}

SOnlineCharacter ReadPair(const uint8_t* p_pBytes, int32_t p_nCharacterCount)
{
    SOnlineCharacter s;
    // A refused byte leaves the field at its default of -1: with 8 characters, byte 7 is kept and
    // byte 8 is not.
    if (p_pBytes[0] != kAnyByte && p_pBytes[0] < p_nCharacterCount)
        s.m_nCharacter = p_pBytes[0];
    if (p_pBytes[1] != kAnyByte)
        s.m_nPack = p_pBytes[1];
    return s;
}
} // namespace

void WriteOwnCharacter(Network::Handshake::SConfig& p_rConfig, bool p_bHost, const SOnlineCharacter& p_rOwn)
{
    uint8_t* p = p_rConfig.m_anBytes + (p_bHost ? kHostCharacterByte : kClientCharacterByte);
    p[0] = ToByte(p_rOwn.m_nCharacter);
    p[1] = ToByte(p_rOwn.m_nPack);
}

void ReadAgreedCharacters(const Network::Handshake::SConfig& p_rConfig, bool p_bHost, int32_t p_nCharacterCount,
                          SOnlineCharacter (&p_rOut)[2])
{
    const SOnlineCharacter Host = ReadPair(p_rConfig.m_anBytes + kHostCharacterByte, p_nCharacterCount);
    const SOnlineCharacter Client = ReadPair(p_rConfig.m_anBytes + kClientCharacterByte, p_nCharacterCount);
    // The bytes are ordered host then client, the output own then other, so the client swaps them.
    p_rOut[0] = p_bHost ? Host : Client;
    p_rOut[1] = p_bHost ? Client : Host;
}
