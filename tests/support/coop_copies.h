// Two copies of the game meeting on 127.0.0.1 in an online game, for the
// two-process tests: each copy runs in its own user folder with a data
// folder that plays a chosen level, finds the other through a discovery port
// of the test's own, and is killed when the test ends.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/app_process.h"

namespace AppTest
{
// A discovery port for one test of this process: p_nBase plus a step by the
// process id, so that tests run side by side do not meet each other.
std::string CoopDiscoveryPort(int p_nBase);

// How often p_sText occurs in p_sLog.
int CountText(const std::string& p_sLog, const std::string& p_sText);

// Where two copies' network registrations (the QELBRIN_NETWORK_TRACE lines,
// object slots and instance references each in their order) part, from the
// last line holding p_szLevelLine on, up to the second player's own network
// object ("CPersonnage (owner 1)") and reference (the second "CPersonnage"):
// what each machine makes at the level's start and when the two players
// meet. Empty when they agree; otherwise the first line that differs and
// how many lines each logged.
std::string CompareLevelRegistrations(const std::string& p_sHostLog, const std::string& p_sJoinerLog,
                                      const char* p_szLevelLine);

// One copy of the game in the online game.
class CCoopCopy
{
  public:
    CCoopCopy() = default;
    ~CCoopCopy();
    CCoopCopy(const CCoopCopy&) = delete;
    CCoopCopy& operator=(const CCoopCopy&) = delete;

    // Starts the copy on the level (a world file path in the data). The host
    // creates the room and plays the chooser's level 10; the other copy
    // searches rooms and joins the first. p_aEnv: the test's own "NAME=VALUE"
    // entries, added after the common ones. p_aOwnFiles: data files of the
    // test's own (a path in the data, its bytes) in place of the built ones.
    bool Start(const char* p_szLevel, const std::string& p_sDiscoveryPort, const char* p_szUser,
               const char* p_szPersona, bool p_bHost, const std::vector<std::string>& p_aEnv,
               const std::vector<std::pair<std::string, std::vector<unsigned char>>>& p_aOwnFiles = {});

    std::string File(const char* p_szName) const { return m_Folder.File(p_szName); }
    std::string LogPath() const { return m_Folder.File("Log.txt"); }
    std::string Log() const { return ReadTextFile(LogPath()); }

  private:
    CTempFolder m_Folder;
    std::string m_sData;
    pid_t m_nPid = -1;
};
} // namespace AppTest
