// Start-up to the first frame: the built game, started headless as a player
// starts it, against a bare SDL and GL start (SDL's video, a GL 3.3 core
// context, one clear and swap) on the same offscreen driver. Each iteration is
// one process, timed from its spawn to the line both write once their first
// frame has gone to the window (the game's start-up screen). Each process's
// peak resident memory ("peak_rss_mib") is its VmHWM, read from
// /proc/<pid>/status once the line is in while it still runs; wait4() gives
// the CPU it used ("process_cpu_s"). The game's run goes on to the line it
// writes once the title screen's first frame has gone to the window: the time
// to it ("title_s") and the peak memory then ("title_peak_rss_mib").
// wait4()'s ru_maxrss is no use for the peak: the kernel carries the peak of
// the memory an exec replaces into the new program's figure, and a spawned
// child starts on this process's memory, so every child would read at least
// this process's own peak. The rows are medians of repetitions, each a single
// start.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr char kFirstFrameLine[] = "First frame presented";
constexpr char kTitleLine[] = "Title screen presented";
constexpr double kStartLimitSeconds = 60.0;

std::string ProgramFolder()
{
    std::error_code Error;
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
    return Error ? std::string(".") : Self.parent_path().string();
}

// A temporary folder, removed with all it holds when the benchmark ends.
class CTempUserFolder
{
  public:
    CTempUserFolder()
    {
        char szFolder[] = "/tmp/qelbrin-start-bench-XXXXXX";
        if (::mkdtemp(szFolder) != nullptr)
            m_sPath = szFolder;
    }
    ~CTempUserFolder()
    {
        std::error_code Error;
        if (!m_sPath.empty())
            std::filesystem::remove_all(m_sPath, Error);
    }
    CTempUserFolder(const CTempUserFolder&) = delete;
    CTempUserFolder& operator=(const CTempUserFolder&) = delete;
    const std::string& Path() const { return m_sPath; }

  private:
    std::string m_sPath;
};

// The peak resident memory of a running process in MiB (VmHWM of its
// /proc/<pid>/status), or a negative value once it is gone.
double PeakResidentMiB(pid_t p_nProcess)
{
    std::ifstream Status("/proc/" + std::to_string(p_nProcess) + "/status");
    std::string sLine;
    while (std::getline(Status, sLine))
        if (sLine.rfind("VmHWM:", 0) == 0)
            return std::strtod(sLine.c_str() + 6, nullptr) / 1024.0;
    return -1.0;
}

struct SStartRun
{
    bool m_bReached = false;
    double m_dSeconds = 0.0;
    double m_dPeakMiB = -1.0;
    double m_dCpuSeconds = 0.0;
    bool m_bTitleReached = false;
    double m_dTitleSeconds = 0.0;
    double m_dTitlePeakMiB = -1.0;
};

// Spawns p_sProgram headless with p_aArgs, waits for the first-frame line on
// its stderr (the game: then for the title-screen line too), reads its peak
// resident memory at each, then ends it: the game at once, the peer quits by
// itself once its stdin closes (it holds there while
// QELBRIN_FIRST_FRAME_HOLD=1, so its memory can be read before it goes).
SStartRun RunToFirstFrame(const std::string& p_sProgram, const std::vector<std::string>& p_aArgs, bool p_bGame)
{
    SStartRun sRun;
    std::vector<std::string> aEnv = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null",
                                     // What the game sets for itself without a display, so both
                                     // sides run the software renderer the same way.
                                     "LP_NUM_THREADS=0", "QELBRIN_FIRST_FRAME_REPORT=1",
                                     "QELBRIN_FIRST_FRAME_HOLD=1"};
    for (char** pEntry = environ; *pEntry != nullptr; ++pEntry)
    {
        const std::string sEntry = *pEntry;
        if (sEntry.rfind("SDL_", 0) != 0 && sEntry.rfind("ALSOFT_", 0) != 0 && sEntry.rfind("QELBRIN_", 0) != 0 &&
            sEntry.rfind("LP_NUM_THREADS=", 0) != 0)
            aEnv.push_back(sEntry);
    }
    std::vector<char*> apEnv;
    for (std::string& sEntry : aEnv)
        apEnv.push_back(sEntry.data());
    apEnv.push_back(nullptr);
    std::vector<std::string> aArgs = {p_sProgram};
    aArgs.insert(aArgs.end(), p_aArgs.begin(), p_aArgs.end());
    std::vector<char*> apArgv;
    for (std::string& sArg : aArgs)
        apArgv.push_back(sArg.data());
    apArgv.push_back(nullptr);

    int aPipe[2], aHold[2];
    if (::pipe2(aPipe, O_CLOEXEC) != 0)
        return sRun;
    if (::pipe2(aHold, O_CLOEXEC) != 0)
    {
        ::close(aPipe[0]);
        ::close(aPipe[1]);
        return sRun;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, aHold[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, aPipe[1], STDERR_FILENO);
    pid_t nChild = -1;
    const auto tStart = std::chrono::steady_clock::now();
    const bool bStarted =
        posix_spawn(&nChild, p_sProgram.c_str(), &Actions, nullptr, apArgv.data(), apEnv.data()) == 0;
    posix_spawn_file_actions_destroy(&Actions);
    ::close(aPipe[1]);
    ::close(aHold[0]);
    if (!bStarted)
    {
        ::close(aPipe[0]);
        ::close(aHold[1]);
        return sRun;
    }
    const auto tEnd = tStart + std::chrono::duration<double>(kStartLimitSeconds);
    std::string sText;
    char aBuffer[4096];
    while (!sRun.m_bReached || (p_bGame && !sRun.m_bTitleReached))
    {
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tEnd)
            break;
        pollfd sPoll{aPipe[0], POLLIN, 0};
        const int nMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - tNow).count()) + 1;
        if (::poll(&sPoll, 1, nMs) <= 0)
            continue;
        const ssize_t nRead = ::read(aPipe[0], aBuffer, sizeof(aBuffer));
        if (nRead <= 0)
            break; // the program ended without a frame
        sText.append(aBuffer, size_t(nRead));
        if (!sRun.m_bReached && sText.find(kFirstFrameLine) != std::string::npos)
        {
            sRun.m_dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            sRun.m_bReached = true;
            sRun.m_dPeakMiB = PeakResidentMiB(nChild);
        }
        // The title line comes after the first-frame line (in the same read
        // when the title frame is the first one).
        if (p_bGame && sRun.m_bReached && !sRun.m_bTitleReached && sText.find(kTitleLine) != std::string::npos)
        {
            sRun.m_dTitleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            sRun.m_bTitleReached = true;
            sRun.m_dTitlePeakMiB = PeakResidentMiB(nChild);
        }
        // Only the tail can still hold the start of a line.
        if (sText.size() > 8192)
            sText.erase(0, sText.size() - sizeof(kTitleLine));
    }
    ::close(aPipe[0]);
    ::close(aHold[1]); // the peer's cue to quit
    int nStatus = 0;
    rusage sUsage{};
    pid_t nDone = 0;
    for (int i = 0; i < 50 && (nDone = ::wait4(nChild, &nStatus, WNOHANG, &sUsage)) == 0; ++i)
    {
        if (i == 0 && p_bGame)
            ::kill(nChild, SIGKILL);
        ::usleep(20000);
    }
    if (nDone == 0)
    {
        ::kill(nChild, SIGKILL);
        ::wait4(nChild, &nStatus, 0, &sUsage);
    }
    sRun.m_dCpuSeconds = double(sUsage.ru_utime.tv_sec + sUsage.ru_stime.tv_sec) +
                         double(sUsage.ru_utime.tv_usec + sUsage.ru_stime.tv_usec) / 1e6;
    return sRun;
}

// The game's user folder, shared by its repetitions and removed at exit.
const std::string& GameUserFolder()
{
    static CTempUserFolder s_Folder;
    return s_Folder.Path();
}

void RunStartBenchmark(benchmark::State& p_State, const std::string& p_sProgram, bool p_bGame)
{
    if (::access(p_sProgram.c_str(), X_OK) != 0)
    {
        p_State.SkipWithError("the program is not built next to the benchmarks");
        return;
    }
    std::vector<std::string> aArgs;
    if (p_bGame)
    {
        if (GameUserFolder().empty())
        {
            p_State.SkipWithError("no temporary folder");
            return;
        }
        aArgs = {"--user-dir", GameUserFolder()};
    }
    // One start outside the timing for each program: the game's first start
    // writes its settings, and the files of both are then in the page cache.
    static bool s_abWarm[2] = {false, false};
    if (!s_abWarm[p_bGame ? 1 : 0])
    {
        s_abWarm[p_bGame ? 1 : 0] = true;
        RunToFirstFrame(p_sProgram, aArgs, p_bGame);
    }
    double dPeakMiB = 0.0, dCpuSeconds = 0.0, dTitleSeconds = 0.0, dTitlePeakMiB = 0.0;
    int nRuns = 0;
    for (auto _ : p_State)
    {
        const SStartRun sRun = RunToFirstFrame(p_sProgram, aArgs, p_bGame);
        if (!sRun.m_bReached)
        {
            p_State.SkipWithError("no first frame");
            return;
        }
        if (p_bGame && !sRun.m_bTitleReached)
        {
            p_State.SkipWithError("no title screen");
            return;
        }
        if (sRun.m_dPeakMiB < 0.0 || (p_bGame && sRun.m_dTitlePeakMiB < 0.0))
        {
            p_State.SkipWithError("the process ended before its peak memory was read");
            return;
        }
        p_State.SetIterationTime(sRun.m_dSeconds);
        dPeakMiB = std::max(dPeakMiB, sRun.m_dPeakMiB);
        dCpuSeconds += sRun.m_dCpuSeconds;
        dTitleSeconds += sRun.m_dTitleSeconds;
        dTitlePeakMiB = std::max(dTitlePeakMiB, sRun.m_dTitlePeakMiB);
        ++nRuns;
    }
    p_State.counters["peak_rss_mib"] = dPeakMiB;
    // The process's own CPU (all its threads, up to its end): the wall time
    // stretches with the machine's load, this much less.
    p_State.counters["process_cpu_s"] = nRuns > 0 ? dCpuSeconds / nRuns : 0.0;
    if (p_bGame)
    {
        p_State.counters["title_s"] = nRuns > 0 ? dTitleSeconds / nRuns : 0.0;
        p_State.counters["title_peak_rss_mib"] = dTitlePeakMiB;
    }
}

void BM_GameStartToFirstFrame(benchmark::State& p_State)
{
    RunStartBenchmark(p_State, ProgramFolder() + "/qelbrin", true);
}
BENCHMARK(BM_GameStartToFirstFrame)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareSdlGlStart(benchmark::State& p_State)
{
    RunStartBenchmark(p_State, ProgramFolder() + "/qelbrin_bare_sdl_gl_start", false);
}
BENCHMARK(BM_BareSdlGlStart)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
