// A frame of the game on the first island with two players and a crowd of
// walkers in view: two copies of the built game meet on 127.0.0.1 (the host
// plays the island through the developer's chooser, the joining copy loads
// what the host tells it), both land on the path up from the beach, and once
// the other machine's player is in (or after 120 frames alone), the host
// brings up to 100 walkers of the level's pool before its camera, half after
// each player; the counters say how many came and whether the other player
// was there. Over 10 s of that
// fight the host's frame loop thread (the game thread) and its rendering
// thread are read from /proc, and the host's logged frames count the frames:
// the figures are each thread's CPU per frame. The game thread's goal is
// 8 ms; the rendering thread's (Mesa's software renderer here) has none.
// Both copies run at 640 x 480.

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "proc_stat.h"
#include "support/app_process.h"
#include "support/game_frame_capture.h"

namespace
{
constexpr const char* kIslandLevel = "Island_01/WldExportation/Layer1/Island_01.gel";
constexpr int kWalkers = 100;

// The number of the last "Frame N time step" line of the log, or -1.
long LastLoggedFrame(const std::string& p_sLog)
{
    const size_t nAt = p_sLog.rfind("\nFrame ");
    long nFrame = -1;
    if (nAt == std::string::npos || std::sscanf(p_sLog.c_str() + nAt + 7, "%ld time step", &nFrame) != 1)
        return -1;
    return nFrame;
}

bool WaitForLine(const std::string& p_sPath, const char* p_szText, double p_fSeconds, pid_t p_nPid)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(p_fSeconds);
    while (std::chrono::steady_clock::now() < tEnd)
    {
        if (AppTest::ReadTextFile(p_sPath).find(p_szText) != std::string::npos)
            return true;
        int nStatus = 0;
        if (::waitpid(p_nPid, &nStatus, WNOHANG) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

std::string DiscoveryPort()
{
    return std::to_string(31024 + static_cast<int>(::getpid() % 1000) * 32);
}

struct SGameCopy
{
    AppTest::CTempFolder m_Folder;
    std::string m_sData;
    pid_t m_nPid = -1;
    ~SGameCopy()
    {
        if (m_nPid <= 0)
            return;
        ::kill(m_nPid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_nPid, &nStatus, 0);
    }
    bool Start(const char* p_szUser, const char* p_szPersona, bool p_bHost)
    {
        if (!AppTest::PrepareLevelRunFolder(m_Folder, kIslandLevel, m_sData))
            return false;
        std::vector<std::string> aEnv = {
            "QELBRIN_ONLINE_DISCOVERY=127.0.0.1:" + DiscoveryPort() + ":1", std::string("QELBRIN_USER_ID=") + p_szUser,
            std::string("QELBRIN_PERSONA=") + p_szPersona,
            std::string(p_bHost ? "QELBRIN_ONLINE_HOST" : "QELBRIN_ONLINE_SEARCH") + "=1",
            "QELBRIN_LANDING_POINT=3", "QELBRIN_START_HOUR=10", "ALSOFT_DRIVERS=null"};
        if (p_bHost)
        {
            aEnv.push_back("QELBRIN_LEVEL=10");
            aEnv.push_back("QELBRIN_RUN_WALKERS=" + std::to_string(kWalkers));
            aEnv.push_back("QELBRIN_LOG_TIME_STEPS=1");
            // A run level ends its run once its frame is captured; this frame is
            // never reached, so the host plays on until the benchmark ends it.
            aEnv.push_back("QELBRIN_CAPTURE_FRAME=" + m_Folder.File("never.ppm"));
            aEnv.push_back("QELBRIN_CAPTURE_AFTER=1000000");
            aEnv.push_back("QELBRIN_CAPTURE_WITH_PARTNER=1");
        }
        m_nPid = AppTest::StartProcess(AppTest::GameExecutablePath(), {"--user-dir", m_Folder.Path(), "--data", m_sData},
                                       aEnv, m_Folder.File("stderr.txt"));
        return m_nPid > 0;
    }
    std::string LogPath() const { return m_Folder.File("Log.txt"); }
};

void BM_IslandCoopFrame(benchmark::State& p_State)
{
    // Leak-checked copies draw with a slower renderer: these run as a player's would.
    AppTest::SetCheckLeaks(false);
    SGameCopy Host, Joiner;
    if (!Host.Start("7511", "Alpha", true) || !Joiner.Start("7512", "Beta", false))
    {
        p_State.SkipWithError("the game copies did not start");
        return;
    }
    if (!WaitForLine(Host.LogPath(), "Run walkers: ", 300.0, Host.m_nPid))
    {
        // What the host got to, for whoever reads the table.
        const std::string sLog = AppTest::ReadTextFile(Host.LogPath());
        std::fprintf(stderr, "host log, last lines:\n%s\nhost stderr:\n%s\n",
                     sLog.substr(sLog.size() > 3000 ? sLog.size() - 3000 : 0).c_str(),
                     AppTest::ReadTextFile(Host.m_Folder.File("stderr.txt")).c_str());
        p_State.SkipWithError("the host brought no walkers (no level, or no other player)");
        return;
    }
    int nBrought = 0;
    bool bPartner = false;
    {
        const std::string sLog = AppTest::ReadTextFile(Host.LogPath());
        const size_t nAt = sLog.rfind("Run walkers: ");
        if (nAt != std::string::npos)
        {
            std::sscanf(sLog.c_str() + nAt, "Run walkers: %d", &nBrought);
            const std::string sLine = sLog.substr(nAt, sLog.find('\n', nAt) - nAt);
            bPartner = sLine.find("with the other machine's player") != std::string::npos;
        }
    }
    // The walkers' first reactions, and the copies' first frames of them.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const pid_t nRender = BenchProc::FindThread(Host.m_nPid, "RenderingThread");
    double dGame = 0.0, dRender = 0.0;
    long nFrames = 0;
    for (auto _ : p_State)
    {
        const long nFrom = LastLoggedFrame(AppTest::ReadTextFile(Host.LogPath()));
        const double dGameFrom = BenchProc::ThreadCpuSeconds(Host.m_nPid, Host.m_nPid);
        const double dRenderFrom = nRender > 0 ? BenchProc::ThreadCpuSeconds(Host.m_nPid, nRender) : 0.0;
        const auto tStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const long nTo = LastLoggedFrame(AppTest::ReadTextFile(Host.LogPath()));
        dGame += BenchProc::ThreadCpuSeconds(Host.m_nPid, Host.m_nPid) - dGameFrom;
        dRender += nRender > 0 ? BenchProc::ThreadCpuSeconds(Host.m_nPid, nRender) - dRenderFrom : 0.0;
        nFrames += nFrom >= 0 && nTo > nFrom ? nTo - nFrom : 0;
        p_State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count());
    }
    int nStatus = 0;
    if (::waitpid(Host.m_nPid, &nStatus, WNOHANG) != 0 || nFrames <= 0)
    {
        p_State.SkipWithError("the host stopped, or logged no frames");
        return;
    }
    p_State.counters["game_thread_ms"] = 1000.0 * dGame / double(nFrames);
    p_State.counters["render_thread_ms"] = nRender > 0 ? 1000.0 * dRender / double(nFrames) : -1.0;
    p_State.counters["frames"] = double(nFrames);
    p_State.counters["walkers"] = double(nBrought);
    p_State.counters["with_partner"] = bPartner ? 1.0 : 0.0;
}
BENCHMARK(BM_IslandCoopFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
