#pragma once

#include <string>

#include "network/online/online_types.h"

// The player's persistent online identity: a 64-bit user id and a persona name
// kept in "online_identity.txt" of the data folder. A fresh folder gets a random
// id and the name "Player".
namespace Online
{
struct SOnlineIdentity
{
    UserId m_nUserId = 0;
    std::string m_sPersonaName;
};

constexpr const char* kIdentityFileName = "online_identity.txt";

// Reads the identity of the folder, creating the file when it is missing.
// Overrides (non-zero id, non-empty name) replace what the file holds and are
// written back. False when no identity can be read or made.
bool LoadOrCreateIdentity(const std::string& p_sFolder, UserId p_nIdOverride, const std::string& p_sNameOverride,
                          SOnlineIdentity& p_Out);
// A random non-zero 64-bit value from the system's entropy.
uint64_t RandomNonZero64();
bool MakeFolders(const std::string& p_sFolder);
} // namespace Online
