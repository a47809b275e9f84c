/*
 * Runs one copy of the game as host or joiner and compares the network logs of two copies.
 * CCoopCopy::Start prepares a data folder, puts the test's own files into it and launches the game
 * with its role set through environment entries; the destructor kills it.
 * CompareLevelRegistrations cuts the trace lines of one level out of each log and reports the
 * first place where they part.
 */
#include "support/coop_copies.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/game_frame_capture.h"

namespace AppTest
{
std::string CoopDiscoveryPort(int p_nBase)
{
    // With a base of 20000 and process id 4321 the step is 321 * 32 = 10272, giving port 30272.
    // The largest step is 999 * 32 = 31968, so the base must not exceed 33567.
    return std::to_string(p_nBase + static_cast<int>(::getpid() % 1000) * 32);
}

int CountText(const std::string& p_sLog, const std::string& p_sText)
{
    int n = 0;
    for (size_t i = p_sLog.find(p_sText); i != std::string::npos; i = p_sLog.find(p_sText, i + 1))
        ++n;
    return n;
}

namespace
{
// The level's registration lines of one kind ("slot " or "instance "), up to
// and including the stop line.
std::vector<std::string> LevelRegistrations(const std::string& p_sLog, const char* p_szLevelLine, const char* p_szKind,
                                            int p_nStopCount, const char* p_szStop)
{
    std::vector<std::string> aLines;
    // The last occurrence is taken, so that registrations of earlier levels in the same log are
    // left out.
    const size_t nLevel = p_sLog.rfind(p_szLevelLine);
    if (nLevel == std::string::npos)
        return aLines;
    const std::string sPrefix = std::string("Network trace: ") + p_szKind;
    int nStops = 0;
    for (size_t i = p_sLog.find(sPrefix, nLevel); i != std::string::npos; i = p_sLog.find(sPrefix, i + 1))
    {
        const size_t nEnd = p_sLog.find('\n', i);
        const std::string sLine = p_sLog.substr(i, nEnd == std::string::npos ? std::string::npos : nEnd - i);
        aLines.push_back(sLine);
        // Only lines holding the stop text raise the count: with p_nStopCount 2 the list ends at
        // the second such line. If it is never reached, the list runs to the end of the log.
        if (sLine.find(p_szStop) != std::string::npos && ++nStops == p_nStopCount)
            break;
    }
    return aLines;
}

std::string FirstDifference(const std::vector<std::string>& p_aHost, const std::vector<std::string>& p_aJoiner)
{
    // Runs to the end of the longer list, so a missing tail counts as a difference and shows as
    // "(none)".
    for (size_t i = 0; i < p_aHost.size() || i < p_aJoiner.size(); ++i)
    {
        const std::string sHost = i < p_aHost.size() ? p_aHost[i] : "(none)";
        const std::string sJoiner = i < p_aJoiner.size() ? p_aJoiner[i] : "(none)";
        if (sHost != sJoiner)
            return "host \"" + sHost + "\", joiner \"" + sJoiner + "\" (" + std::to_string(p_aHost.size()) +
                   " and " + std::to_string(p_aJoiner.size()) + " lines)";
    }
    return {};
}
} // namespace

std::string CompareLevelRegistrations(const std::string& p_sHostLog, const std::string& p_sJoinerLog,
                                      const char* p_szLevelLine)
{
    const std::vector<std::string> aHostSlots =
        LevelRegistrations(p_sHostLog, p_szLevelLine, "slot ", 1, " CPersonnage (owner 1)");
    const std::vector<std::string> aJoinerSlots =
        LevelRegistrations(p_sJoinerLog, p_szLevelLine, "slot ", 1, " CPersonnage (owner 1)");
    // Two empty lists would compare as equal, so a level that never started must be reported
    // before the comparison.
    if (aHostSlots.empty() || aJoinerSlots.empty())
        return "no slot taken in the level on one machine";
    std::string sDifference = FirstDifference(aHostSlots, aJoinerSlots);
    if (!sDifference.empty())
        return "slots: " + sDifference;
    sDifference = FirstDifference(LevelRegistrations(p_sHostLog, p_szLevelLine, "instance ", 2, " CPersonnage"),
                                  LevelRegistrations(p_sJoinerLog, p_szLevelLine, "instance ", 2, " CPersonnage"));
    return sDifference.empty() ? std::string() : "instance references: " + sDifference;
}

CCoopCopy::~CCoopCopy()
{
    // The body runs before the members are destroyed, so the game is dead by the time m_Folder
    // removes its files. A copy that never started has pid -1, which StopCopy ignores.
    StopCopy(m_nPid);
}

bool CCoopCopy::Start(const char* p_szLevel, const std::string& p_sDiscoveryPort, const char* p_szUser,
                      const char* p_szPersona, bool p_bHost, const std::vector<std::string>& p_aEnv,
                      const std::vector<std::pair<std::string, std::vector<unsigned char>>>& p_aOwnFiles)
{
    std::vector<std::string> aOwn;
    for (const auto& [sPath, ab] : p_aOwnFiles)
        aOwn.push_back(sPath);
    // The pid is tested first, so a second Start leaves the folder of a running copy alone.
    if (m_nPid > 0 || !PrepareLevelRunFolder(m_Folder, p_szLevel, m_sData, aOwn))
        return false;
    // WriteBinaryFile makes no folders and writes through links, so this has to follow the
    // preparation, which was told these paths.
    for (const auto& [sPath, ab] : p_aOwnFiles)
        if (!WriteBinaryFile(m_sData + "/" + sPath, ab))
            return false;
    std::vector<std::string> aEnv = {"QELBRIN_ONLINE_DISCOVERY=127.0.0.1:" + p_sDiscoveryPort + ":1",
                                     std::string("QELBRIN_USER_ID=") + p_szUser,
                                     std::string("QELBRIN_PERSONA=") + p_szPersona,
                                     p_bHost ? "QELBRIN_ONLINE_HOST=1" : "QELBRIN_ONLINE_SEARCH=1",
                                     // Both logs name every network registration, to be compared.
                                     "QELBRIN_NETWORK_TRACE=1"};
    aEnv.insert(aEnv.end(), p_aEnv.begin(), p_aEnv.end());
    if (p_bHost)
        aEnv.push_back("QELBRIN_LEVEL=10");
    m_nPid = StartProcess(GameExecutablePath(), {"--user-dir", m_Folder.Path(), "--data", m_sData}, aEnv,
                          m_Folder.File("stderr.txt"));
    return m_nPid > 0;
}
} // namespace AppTest
