#include "app/entry_point.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/run_options.h"
#include "app/command_line.h"
#include "app/general_config.h"
#include "app/game_settings.h"
#include "app/main_game.h"
#include "app/render_frame.h"
#include "app/static_init.h"
#include "input/input_snapshot.h"
#include "network/steamworks_services.h"
#include "platform/frame_pacer.h"
#include "platform/job_manager.h"
#include "platform/log.h"
#include "platform/os/crash_handler.h"
#include "platform/os/message_box.h"
#include "platform/os/os_window.h"
#include "platform/os/product.h"
#include "platform/os/single_instance.h"
#include "platform/user_folders.h"
#include "platform/zun_file.h"
#include "render/gpu/gpu_device.h"

namespace
{
// The log file object lives for the whole run.
CZunFile* g_pLogFile = nullptr;
Os::CSingleInstanceLock g_sInstanceLock;
bool g_bActivationSeen = false;
bool g_bConfigWrittenForQuit = false;
bool g_bClosed = false;
long g_nFramesRun = 0;
long g_nFramesAfterClose = 0;
char g_szConfigPath[4096];

// A user folder that cannot be made or used ends the start-up with its name
// and the system's reason.
void ReportUnusableFolder(EUserFolder p_eFolder)
{
    const int nError = errno != 0 ? errno : ENOTDIR;
    ErrorBoxAndLog("Can't use the folder %s: %s", GetUserFolder(p_eFolder).c_str(), std::strerror(nError));
}

long EnvNumber(const char* p_szName)
{
    const char* szValue = std::getenv(p_szName);
    if (szValue == nullptr || *szValue == '\0')
        return 0;
    char* pEnd = nullptr;
    errno = 0;
    const long nValue = std::strtol(szValue, &pEnd, 10);
    return (errno != 0 || *pEnd != '\0' || nValue < 0) ? 0 : nValue;
}

// QELBRIN_TEST_MENU_KEYS="N:key,M:key": the test hook that presses a key
// (an SDL key name) for one frame at the Nth frame the menus run;
// QELBRIN_TEST_GAME_KEYS does the same at the Nth gameplay frame, and
// "N:key:H" holds the key for H frames. The key names "Mouse1", "Mouse2" and
// "Mouse3" press the left, right and middle mouse buttons.
struct STestKey
{
    long m_nFrame;
    SDL_Scancode m_eCode;
    long m_nHold;
    Uint8 m_nMouseButton = 0;
};

std::vector<STestKey> ReadTestKeys(const char* p_szVariable)
{
    std::vector<STestKey> aKeys;
    const char* szValue = std::getenv(p_szVariable);
    if (szValue == nullptr)
        return aKeys;
    std::string sRest = szValue;
    while (!sRest.empty())
    {
        const size_t nComma = sRest.find(',');
        const std::string sItem = sRest.substr(0, nComma);
        sRest = nComma == std::string::npos ? std::string() : sRest.substr(nComma + 1);
        const size_t nColon = sItem.find(':');
        if (nColon == std::string::npos)
            continue;
        const long nFrame = std::strtol(sItem.c_str(), nullptr, 10);
        std::string sKey = sItem.substr(nColon + 1);
        long nHold = 1;
        if (const size_t nSecond = sKey.find(':'); nSecond != std::string::npos)
        {
            nHold = std::strtol(sKey.c_str() + nSecond + 1, nullptr, 10);
            sKey.resize(nSecond);
        }
        Uint8 nMouse = 0;
        if (sKey == "Mouse1")
            nMouse = SDL_BUTTON_LEFT;
        else if (sKey == "Mouse2")
            nMouse = SDL_BUTTON_RIGHT;
        else if (sKey == "Mouse3")
            nMouse = SDL_BUTTON_MIDDLE;
        const SDL_Scancode eCode = nMouse != 0 ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(sKey.c_str());
        if (nFrame > 0 && nHold > 0 && (eCode != SDL_SCANCODE_UNKNOWN || nMouse != 0))
            aKeys.push_back({nFrame, eCode, nHold, nMouse});
    }
    return aKeys;
}

void PushTestKeys(const std::vector<STestKey>& p_aKeys, long p_nFrame)
{
    for (const STestKey& rKey : p_aKeys)
    {
        if (rKey.m_nFrame != p_nFrame && rKey.m_nFrame + rKey.m_nHold != p_nFrame)
            continue;
        SDL_Event sEvent{};
        if (rKey.m_nMouseButton != 0)
        {
            const bool bDown = rKey.m_nFrame == p_nFrame;
            sEvent.type = bDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            sEvent.button.button = rKey.m_nMouseButton;
            sEvent.button.state = bDown ? SDL_PRESSED : SDL_RELEASED;
            sEvent.button.clicks = 1;
            SDL_PushEvent(&sEvent);
            continue;
        }
        sEvent.type = rKey.m_nFrame == p_nFrame ? SDL_KEYDOWN : SDL_KEYUP;
        sEvent.key.state = sEvent.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        sEvent.key.keysym.scancode = rKey.m_eCode;
        sEvent.key.keysym.sym = SDL_GetKeyFromScancode(rKey.m_eCode);
        SDL_PushEvent(&sEvent);
    }
}

void ForwardToInput(const SDL_Event& p_rEvent)
{
    CInputSnapshot::Get().HandleEvent(p_rEvent);
}

// Set once the close has taken the log away (counted by the run report).
bool g_bLogClosedByClose = false;

void CloseLog()
{
    CloseLogFile();
    g_bLogClosedByClose = true;
}

// Closes the log (when still open) and destroys its file object.
void DestroyLog()
{
    CloseLogFile();
    delete g_pLogFile;
    g_pLogFile = nullptr;
}

// The window's handling of one message (after the loop's own checks).
void MainWndProc(const Os::SMessage& p_rMessage, int& p_rExitCode, bool& p_rRunning)
{
    switch (p_rMessage.m_eMessage)
    {
    case Os::e_Msg_Quit:
        p_rExitCode = static_cast<int>(p_rMessage.m_nParam);
        p_rRunning = false;
        break;
    case Os::e_Msg_Close:
        if (g_bClosed)
            break;
        // A close asked by the player writes the settings back as a quit does.
        if (!g_bConfigWrittenForQuit)
            WriteGeneralConfig(g_szConfigPath);
        g_bConfigWrittenForQuit = true;
        g_bClosed = true;
        if (g_pMainGame != nullptr)
        {
            g_pMainGame->WaitForRenderIdle();
            g_pMainGame->ReleaseDevice();
        }
        Os::DestroyMainWindow();
        CloseLog();
        Os::PostQuitMessage(0);
        break;
    case Os::e_Msg_ActivateApp:
        g_bAppActive = p_rMessage.m_nParam == 1 ? 1 : 0;
        if (g_GeneralConfig.m_nWindowed != 0)
            break;
        if (g_bAppActive != 0)
        {
            if (g_pMainGame != nullptr)
                g_pMainGame->WaitForRenderIdle();
            // Back to full screen at the configured size: the device layer's resize.
            g_bActivationSeen = true;
        }
        else
        {
            if (g_pMainGame != nullptr)
                g_pMainGame->WaitForRenderIdle();
            Os::MinimizeMainWindow();
        }
        break;
    case Os::e_Msg_Char:
    case Os::e_Msg_Command:
        // The menu manager's current input receiver takes these once it exists.
        break;
    default:
        break;
    }
}

std::string JoinArguments(int p_nArgc, char** p_aArgv)
{
    std::string sLine;
    for (int i = 1; i < p_nArgc; ++i)
    {
        if (i > 1)
            sLine += ' ';
        sLine += p_aArgv[i];
    }
    return sLine;
}
} // namespace

int CreateMainGame()
{
    MainGame* pGame = new MainGame();
    pGame->Init();
    g_bAppActive = 1;
    return 1;
}

int WinMainBody(const char* p_szCommandLine)
{
    // The online services; without them the game goes on with plain sockets.
    if (!StartOnlineServices(nullptr))
        DebugPrint("Steam API couldn't be load. The Steam client isn't running?");

    std::string sLockPath;
    if (!BuildUserFilePath(e_UserFolderState, (std::string(kSingleInstanceName) + ".lock").c_str(), sLockPath))
    {
        ReportUnusableFolder(e_UserFolderState);
        return 1;
    }
    switch (g_sInstanceLock.Acquire(sLockPath))
    {
    case Os::CSingleInstanceLock::e_AlreadyRunning:
        return 0;
    case Os::CSingleInstanceLock::e_Failed:
    {
        const int nError = errno;
        ErrorBoxAndLog("Can't open the lock file %s: %s", sLockPath.c_str(), std::strerror(nError));
        return 1;
    }
    default:
        break;
    }
    // Only the running copy opens (and so truncates) the engine's log files.
    InitStaticGlobals();

    g_pLogFile = new CZunFile();
    OpenLogFile(g_pLogFile);

    if (EnvNumber("QELBRIN_TEST_CRASH") == 1)
        Os::TriggerTestCrash();

    if (!GetGeneralConfigPath(g_szConfigPath, sizeof(g_szConfigPath)))
    {
        ReportUnusableFolder(e_UserFolderSettings);
        DestroyLog();
        return 1;
    }
    if (!ReadGeneralConfig(g_szConfigPath))
    {
        DestroyLog();
        return 1;
    }

    const bool bVideo = Os::InitVideo();
    // Without a display nothing is shown: Mesa's software renderer then draws
    // on the calling thread instead of keeping a pool of workers busy (set
    // before the window loads the GL driver; a value given by the user stays).
    if (bVideo && IsHeadlessVideo())
        ::setenv("LP_NUM_THREADS", "0", 0);
    Os::SetWindowAttributesHook(&Gpu::PrepareWindowAttributes);
    if (!bVideo ||
        Os::CreateMainWindow(kProductTitle, g_GeneralConfig.m_nScreenWidth, g_GeneralConfig.m_nScreenHeight,
                             g_GeneralConfig.m_nWindowed != 0) == nullptr)
    {
        ErrorBoxAndLog("The main window cannot be created.");
        DestroyLog();
        return 1;
    }
    Os::ShowMainWindow();
    CInputSnapshot::Get().SetWindow(Os::GetMainWindow());
    Os::SetRawEventObserver(&ForwardToInput);

    CreateMainGame();
    // The main thread runs below the other threads.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 1);
    ParseCommandLine(p_szCommandLine);
    ApplyRunOptions(*g_pMainGame);

    const long nQuitAfterFrames = EnvNumber("QELBRIN_QUIT_AFTER_FRAMES");
    const std::vector<STestKey> aTestKeys = ReadTestKeys("QELBRIN_TEST_MENU_KEYS");
    const std::vector<STestKey> aGameKeys = ReadTestKeys("QELBRIN_TEST_GAME_KEYS");
    long nMenuFrames = 0;
    long nGameFrames = 0;
    // Unless a present waits for the vertical blank, the loop sleeps to the
    // frame rate instead of running frames on a whole core.
    // Without a display (offscreen or dummy video) nothing is shown: frames
    // are drawn at half the rate.
    const bool bHeadless = IsHeadlessVideo();
    CFramePacer sPacer(g_nLockFps != 0 ? g_fLockFpsWanted
                                       : (bHeadless ? CFramePacer::kDefaultRate / 2.0 : CFramePacer::kDefaultRate));
    int nExitCode = 0;
    bool bRunning = true;
    while (bRunning)
    {
        Os::SMessage sMessage;
        if (Os::PeekMessage(sMessage))
        {
            if (sMessage.m_eMessage == Os::e_Msg_ActivateApp && g_bAppActive == 0 && g_pMainGame != nullptr)
                g_pMainGame->WaitForRenderIdle(); // then the device layer's reset
            MainWndProc(sMessage, nExitCode, bRunning);
            continue;
        }
        // Once the close is handled (device, window and log gone) no frame runs.
        if (g_bClosed)
        {
            Os::WaitMessage(100);
            continue;
        }
        if (g_pGameSettings->m_nRunWhileInactive != 0 || g_bAppActive == 1)
        {
            if (nQuitAfterFrames > 0 && g_pMainGame->GetFrameCounter() + 1 >= nQuitAfterFrames)
                g_pMainGame->RequestQuit(0.0f);
            ++g_nFramesRun;
            if (!aTestKeys.empty() && g_pMainGame->GetFrameMode() == MainGame::e_FrameMode_Menu)
                PushTestKeys(aTestKeys, ++nMenuFrames);
            if (!aGameKeys.empty() && g_pMainGame->GetFrameMode() == MainGame::e_FrameMode_Gameplay &&
                RunTestKeysCount())
                PushTestKeys(aGameKeys, ++nGameFrames);
            if (g_bLogClosedByClose)
                ++g_nFramesAfterClose;
            const int nQuit = g_pMainGame->Frame();
            LogFrameTimeStep(*g_pMainGame);
            StepRunOptions(*g_pMainGame);
            if (nQuit == 1 && !g_bConfigWrittenForQuit)
            {
                WriteGeneralConfig(g_szConfigPath);
                g_bConfigWrittenForQuit = true;
                Os::PostCloseMessage();
            }
            RunOnlineCallbacks();
            // A present that waits for the vertical blank paces the loop itself.
            if (!g_pMainGame->PresentsWithVsync())
                sPacer.Wait();
        }
        else
            Os::WaitMessage(100);
    }

    // Worker threads end before the process does.
    delete g_pJobManager;
    if (g_pMainGame != nullptr)
        g_pMainGame->ReleaseDevice();
    Os::DestroyMainWindow();
    Os::SetRawEventObserver(nullptr);
    Os::QuitVideo();
    if (g_pMainGame != nullptr)
        g_pMainGame->StopOnline();
    StopOnlineServices();
    DestroyLog();
    // What the process tests check about the end of a run.
    if (EnvNumber("QELBRIN_RUN_REPORT") == 1)
        std::fprintf(stderr, "Run report: %ld frames after the close, general.cfg written %d times\n",
                     g_nFramesAfterClose, GetGeneralConfigWriteCount());
    return nExitCode;
}

int WinMainEntry(int p_nArgc, char** p_aArgv)
{
    std::string sDumpPath;
    if (BuildUserFilePath(e_UserFolderState, "proc.dmp", sDumpPath))
        Os::InstallCrashHandler(sDumpPath.c_str());
    Os::InstallMessageBoxHook();
    return WinMainBody(JoinArguments(p_nArgc, p_aArgv).c_str());
}
