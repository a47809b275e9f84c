// The two players' characters of an online game, carried in the game
// configuration and read back on each machine from the agreed one.
#include <gtest/gtest.h>

#include "app/online_characters.h"

namespace
{
using Network::Handshake::SConfig;

// The host's room configuration as its room creation builds it (mode,
// challenge, option, difficulty, difficulty, character, pack, character, pack).
SConfig HostRoomConfig(int32_t p_nCharacter, int32_t p_nPack)
{
    SConfig s;
    const uint8_t a[9] = {1, 0, 0, 2, 2, 0, 0, 0, 0};
    std::copy(a, a + 9, s.m_anBytes);
    WriteOwnCharacter(s, true, {p_nCharacter, p_nPack});
    s.m_anBytes[7] = s.m_anBytes[5];
    s.m_anBytes[8] = s.m_anBytes[6];
    return s;
}
} // namespace

TEST(OnlineCharacters, EachMachineReadsItsOwnChoiceAndTheOtherMachinesFromTheAgreedConfiguration)
{
    SConfig Client;
    WriteOwnCharacter(Client, false, {3, 1});
    EXPECT_EQ(Client.m_anBytes[7], 3);
    EXPECT_EQ(Client.m_anBytes[8], 1);
    // The joining player's bytes leave the host's pair as they were.
    EXPECT_EQ(Client.m_anBytes[5], SConfig().m_anBytes[5]);
    SConfig Picks;
    Picks.m_anBytes[5] = 2;
    Picks.m_anBytes[7] = 0;
    const SConfig Agreed = Network::Handshake::Merge(HostRoomConfig(1, -1), Client, Picks);

    SOnlineCharacter aHost[2], aClient[2];
    ReadAgreedCharacters(Agreed, true, 4, aHost);
    ReadAgreedCharacters(Agreed, false, 4, aClient);
    EXPECT_EQ(aHost[0].m_nCharacter, 1);
    EXPECT_EQ(aHost[0].m_nPack, -1);
    EXPECT_EQ(aHost[1].m_nCharacter, 3);
    EXPECT_EQ(aHost[1].m_nPack, 1);
    // The joining machine sees the same two players the other way round.
    EXPECT_EQ(aClient[0].m_nCharacter, 3);
    EXPECT_EQ(aClient[0].m_nPack, 1);
    EXPECT_EQ(aClient[1].m_nCharacter, 1);
    EXPECT_EQ(aClient[1].m_nPack, -1);
}

TEST(OnlineCharacters, AnyCharacterIsAPickAndACharacterOutsideTheListIsNotTaken)
{
    // "Any" on both sides: the agreed configuration holds the random picks.
    SConfig Client;
    WriteOwnCharacter(Client, false, {-1, -1});
    EXPECT_EQ(Client.m_anBytes[7], 255);
    EXPECT_EQ(Client.m_anBytes[8], 255);
    SConfig Picks;
    Picks.m_anBytes[5] = 2;
    Picks.m_anBytes[7] = 0;
    SOnlineCharacter a[2];
    ReadAgreedCharacters(Network::Handshake::Merge(HostRoomConfig(-1, -1), Client, Picks), true, 4, a);
    EXPECT_EQ(a[0].m_nCharacter, 2);
    EXPECT_EQ(a[1].m_nCharacter, 0);

    // A character this machine's list does not have is left to the caller.
    struct SCase
    {
        uint8_t m_nByte;
        int32_t m_nCount;
        int32_t m_nRead;
    };
    for (const SCase c : {SCase{3, 4, 3}, SCase{4, 4, -1}, SCase{200, 4, -1}, SCase{0, 0, -1}, SCase{255, 4, -1}})
    {
        SConfig Agreed;
        Agreed.m_anBytes[7] = c.m_nByte;
        Agreed.m_anBytes[8] = 7;
        ReadAgreedCharacters(Agreed, true, c.m_nCount, a);
        EXPECT_EQ(a[1].m_nCharacter, c.m_nRead) << int(c.m_nByte) << " of " << c.m_nCount;
        EXPECT_EQ(a[1].m_nPack, 7);
    }
}
