// The characters of an online game of two machines. Each machine's choice
// travels in the game configuration: the host's character and outfit pack in
// bytes 5 and 6, the joining player's in bytes 7 and 8 (255: any character,
// no pack). Once the two machines agree on the configuration, each dresses
// its own player (player 0 here) in its own choice and the other machine's
// player (player 1 here) in the other's.
#pragma once

#include <cstdint>

#include "network/handshake_wire.h"

struct SOnlineCharacter
{
    int32_t m_nCharacter = -1; // entry of the character list, -1 any
    int32_t m_nPack = -1;      // outfit pack, -1 none
};

// This machine's choice in its own pair of bytes (the host's or the joining
// player's); the other bytes are left as they are.
void WriteOwnCharacter(Network::Handshake::SConfig& p_rConfig, bool p_bHost, const SOnlineCharacter& p_rOwn);

// The two choices of the agreed configuration: [0] this machine's, [1] the
// other machine's. A character byte outside the list of p_nCharacterCount
// entries reads as -1 (any: the caller keeps what it has), a pack byte of 255
// as -1.
void ReadAgreedCharacters(const Network::Handshake::SConfig& p_rConfig, bool p_bHost, int32_t p_nCharacterCount,
                          SOnlineCharacter (&p_rOut)[2]);

// In an online game: whether the two machines have agreed on the characters
// (the other machine's player waits for it); true offline.
bool IsOnlinePartnerCharacterKnown();
