// The idle game's whole process: the built game, run headless as a player
// would start it, sits on its title screen while the CPU time of all its
// threads (the frame loop, the rendering and loading threads, the job
// workers, the sound and the software renderer's workers) is read from
// /proc. The counters are fractions of one core; the bar is a quarter of a
// core for the whole process and close to nothing for the frame loop's thread.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_stat.h"

extern char** environ;

namespace
{

// utime + stime of the process (or of its main thread alone), in seconds.
double CpuSeconds(pid_t p_nPid, bool p_bMainThread)
{
    const std::string sProc = "/proc/" + std::to_string(p_nPid);
    return BenchProc::CpuSecondsFromStat(p_bMainThread ? sProc + "/task/" + std::to_string(p_nPid) + "/stat" : sProc + "/stat");
}

std::string ProgramFolder()
{
    std::error_code Error;
    const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
    return Error ? std::string(".") : Self.parent_path().string();
}

bool WaitForLine(const std::string& p_sFile, const char* p_szLine, double p_fSeconds)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
    while (std::chrono::steady_clock::now() < tEnd)
    {
        std::ifstream File(p_sFile);
        std::stringstream Text;
        Text << File.rdbuf();
        if (Text.str().find(p_szLine) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void BM_IdleGameProcess(benchmark::State& p_State)
{
    const std::string sGame = ProgramFolder() + "/qelbrin";
    char szFolder[] = "/tmp/qelbrin-idle-bench-XXXXXX";
    if (::access(sGame.c_str(), X_OK) != 0 || ::mkdtemp(szFolder) == nullptr)
    {
        p_State.SkipWithError("the game or a temporary folder is missing");
        return;
    }
    const std::string sFolder = szFolder;
    std::vector<std::string> aEnv = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null"};
    for (char** pEntry = environ; *pEntry != nullptr; ++pEntry)
    {
        const std::string sEntry = *pEntry;
        if (sEntry.rfind("SDL_", 0) != 0 && sEntry.rfind("ALSOFT_", 0) != 0 && sEntry.rfind("QELBRIN_", 0) != 0)
            aEnv.push_back(sEntry);
    }
    std::vector<char*> apEnv;
    for (std::string& sEntry : aEnv)
        apEnv.push_back(sEntry.data());
    apEnv.push_back(nullptr);
    std::string sArg0 = sGame, sArg1 = "--user-dir", sArg2 = sFolder;
    char* apArgv[] = {sArg0.data(), sArg1.data(), sArg2.data(), nullptr};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t nGame = -1;
    const bool bStarted = posix_spawn(&nGame, sGame.c_str(), &Actions, nullptr, apArgv, apEnv.data()) == 0;
    posix_spawn_file_actions_destroy(&Actions);

    double dProcess = 0.0, dMainThread = 0.0, dRenderThread = 0.0, dWall = 0.0;
    bool bReady = bStarted && WaitForLine(sFolder + "/Log.txt", "MainGame End Init", 60.0);
    if (bReady)
    {
        // The start-up's own work settles first.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (auto _ : p_State)
        {
            const double dStartProcess = CpuSeconds(nGame, false);
            const double dStartMain = CpuSeconds(nGame, true);
            const pid_t nRender = BenchProc::FindThread(nGame, "RenderingThread");
            const double dStartRender = nRender > 0 ? BenchProc::ThreadCpuSeconds(nGame, nRender) : 0.0;
            const auto tStart = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            dProcess += CpuSeconds(nGame, false) - dStartProcess;
            dMainThread += CpuSeconds(nGame, true) - dStartMain;
            if (nRender > 0)
                dRenderThread += BenchProc::ThreadCpuSeconds(nGame, nRender) - dStartRender;
            const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            dWall += dSeconds;
            p_State.SetIterationTime(dSeconds);
        }
    }
    if (bStarted)
    {
        ::kill(nGame, SIGTERM);
        int nStatus = 0;
        for (int i = 0; i < 300 && ::waitpid(nGame, &nStatus, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::waitpid(nGame, &nStatus, WNOHANG) == 0)
        {
            ::kill(nGame, SIGKILL);
            ::waitpid(nGame, &nStatus, 0);
        }
    }
    std::error_code Error;
    std::filesystem::remove_all(sFolder, Error);
    if (!bReady)
    {
        p_State.SkipWithError("the game did not reach its title screen");
        return;
    }
    p_State.counters["process_cores"] = dWall > 0.0 ? dProcess / dWall : 0.0;
    p_State.counters["main_thread_cores"] = dWall > 0.0 ? dMainThread / dWall : 0.0;
    // The frames under the title are drawn there (in software on a machine without a GPU).
    p_State.counters["render_thread_cores"] = dWall > 0.0 ? dRenderThread / dWall : 0.0;
}
BENCHMARK(BM_IdleGameProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
