#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs the game's executables from tests: headless SDL, the sanitizers'
// third-party leak suppressions, stderr kept in a file.
namespace AppTest
{
struct SProcessResult
{
    bool m_bExited = false;   // exited normally (see m_nExitCode)
    int m_nExitCode = -1;
    int m_nSignal = 0;        // the signal that ended it, 0 when none
    bool m_bTimedOut = false; // killed after the time-out
    std::string m_sStderr;
    std::string m_sStdout; // RunProcess only
};

// The leak suppressions file handed to children (third-party leaks only).
void SetLeakSuppressions(const std::string& p_sPath);
// Whether children check for leaks (slow: full stacks); off by default.
void SetCheckLeaks(bool p_bCheck);

// Starts p_sPath with the arguments and extra "NAME=VALUE" environment entries
// (an "ASAN_OPTIONS=..." entry adds its options to the inherited ones).
// Standard output goes to p_sStdoutPath when given, else nowhere. The child
// runs in p_sWorkDir when given.
pid_t StartProcess(const std::string& p_sPath, const std::vector<std::string>& p_aArgs,
                   const std::vector<std::string>& p_aEnv, const std::string& p_sStderrPath,
                   const std::string& p_sStdoutPath = std::string(), const std::string& p_sWorkDir = std::string());
SProcessResult WaitProcess(pid_t p_nPid, double p_fTimeoutSeconds, const std::string& p_sStderrPath);
SProcessResult RunProcess(const std::string& p_sPath, const std::vector<std::string>& p_aArgs,
                          const std::vector<std::string>& p_aEnv, double p_fTimeoutSeconds,
                          const std::string& p_sWorkDir = std::string());

std::string ReadTextFile(const std::string& p_sPath);
std::vector<unsigned char> ReadBinaryFile(const std::string& p_sPath);
bool WriteBinaryFile(const std::string& p_sPath, const std::vector<unsigned char>& p_aData);

// A data folder at p_sDest that reads as p_sSource, made of links to its
// entries, except that each of p_aOwn (paths relative to the folder) is left
// out for the caller to place: the folders on the way are real ones, their
// other entries linked. Cheaper than a copy of the whole data.
bool MakeLinkedDataFolder(const std::string& p_sSource, const std::string& p_sDest,
                          const std::vector<std::string>& p_aOwn);

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it by
// the destructor (links are removed, never followed).
class CTempFolder
{
public:
    CTempFolder();
    ~CTempFolder();
    const std::string& Path() const { return m_sPath; }
    std::string File(const char* p_szName) const { return m_sPath + "/" + p_szName; }

private:
    std::string m_sPath;
};

// The lines of a log that start with the prefix.
std::vector<std::string> LinesStarting(const std::string& p_sLog, const std::string& p_sPrefix);

// Whether p_szText shows in the file within p_fSeconds (read every 0.2 s).
bool WaitForText(const std::string& p_sPath, const char* p_szText, double p_fSeconds);

// Kills a started game process and waits for its end (nothing below pid 1).
void StopCopy(pid_t p_nPid);

} // namespace AppTest
