/*
 * Catches fatal signals, writes a short text report to a dump file and then lets the signal end
 * the process. InstallCrashHandler does the preparation in advance: it copies the path, warms up
 * the backtrace code and sets the alternate stack, because a handler cannot count on a sound heap
 * or stack. The handler therefore writes through plain system calls and converts numbers itself.
 * RemoveCrashHandler puts the earlier signal actions back.
 */
#include "platform/os/crash_handler.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Os
{
namespace
{
constexpr int k_nPathSize = 4096;
constexpr int k_nMaxFrames = 64;
constexpr int k_anSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* k_szCrashText =
    "Game will crash, proc.dmp file will be created. On next box click the Retry button.\n";

char g_acDumpPath[k_nPathSize];
bool g_bInstalled = false;
// A stack overflow leaves no room for the handler on the thread's own stack, so it runs on this
// one.
alignas(16) char g_acAltStack[64 * 1024];
// Same index as k_anSignals; filled by the first install and read by RemoveCrashHandler.
struct sigaction g_asPrevious[sizeof(k_anSignals) / sizeof(k_anSignals[0])];

void WriteAll(int p_nFd, const char* p_pData, size_t p_nSize)
{
    while (p_nSize > 0)
    {
        // A write may take only part of the data, so the rest is sent again. An error ends the
        // attempt, as there is nowhere to report it.
        const ssize_t nWritten = ::write(p_nFd, p_pData, p_nSize);
        if (nWritten <= 0)
            return;
        p_pData += nWritten;
        p_nSize -= static_cast<size_t>(nWritten);
    }
}

void WriteText(int p_nFd, const char* p_szText)
{
    WriteAll(p_nFd, p_szText, std::strlen(p_szText));
}

void WriteNumber(int p_nFd, unsigned long long p_nValue, unsigned p_nBase)
{
    char acDigits[32];
    int nPos = 32;
    // Digits come out lowest first and fill the buffer from its end: 255 in base 16 puts f at 31
    // and at 30, then two bytes are written from 30. The test at the end makes zero print as one
    // 0.
    do
    {
        const unsigned nDigit = static_cast<unsigned>(p_nValue % p_nBase);
        acDigits[--nPos] = static_cast<char>(nDigit < 10 ? '0' + nDigit : 'a' + nDigit - 10);
        p_nValue /= p_nBase;
    } while (p_nValue != 0 && nPos > 0);
    WriteAll(p_nFd, acDigits + nPos, static_cast<size_t>(32 - nPos));
}

const char* SignalName(int p_nSignal)
{
    switch (p_nSignal)
    {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void CrashHandler(int p_nSignal, siginfo_t* p_pInfo, void*)
{
    WriteText(STDERR_FILENO, k_szCrashText);
    const int nFd = ::open(g_acDumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);  // outside-file: the crash dump, written without following links
    if (nFd >= 0)
    {
        WriteText(nFd, "Signal: ");
        WriteNumber(nFd, static_cast<unsigned>(p_nSignal), 10);
        WriteText(nFd, " (");
        WriteText(nFd, SignalName(p_nSignal));
        // A signal sent by a process (kill, raise) carries no fault address.
        if (p_pInfo != nullptr && p_pInfo->si_code <= 0)
        {
            // The signals of abort() and raise() come here too, and then the number is this
            // process's own.
            WriteText(nFd, ")\nSent by process: ");
            WriteNumber(nFd, static_cast<unsigned long long>(p_pInfo->si_pid), 10);
        }
        else
        {
            WriteText(nFd, ")\nAddress: 0x");
            WriteNumber(nFd, reinterpret_cast<uintptr_t>(p_pInfo != nullptr ? p_pInfo->si_addr : nullptr), 16);
        }
        WriteText(nFd, "\nProcess: ");
        WriteNumber(nFd, static_cast<unsigned long long>(::getpid()), 10);
        WriteText(nFd, "\nThread: ");
        WriteNumber(nFd, static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
        WriteText(nFd, "\nBacktrace:\n");
        void* apFrames[k_nMaxFrames];
        // Stops at 64 frames, so the outermost callers of a deeper stack are left out.
        const int nFrames = ::backtrace(apFrames, k_nMaxFrames);
        ::backtrace_symbols_fd(apFrames, nFrames, nFd);
        WriteText(nFd, "End of backtrace\n");
        ::close(nFd);
    }
    // The handler was reset to the default on entry: let the signal end us.
    ::raise(p_nSignal);
}
} // namespace

bool InstallCrashHandler(const char* p_szDumpPath)
{
    // The longest path taken has 4095 characters, which leaves one byte for the terminator.
    if (p_szDumpPath == nullptr || std::strlen(p_szDumpPath) >= k_nPathSize)
        return false;
    std::strcpy(g_acDumpPath, p_szDumpPath);
    // Loads what backtrace() needs now, not inside the handler.
    void* apWarmUp[2];
    ::backtrace(apWarmUp, 2);

    // An alternate stack belongs to the thread that sets it, here the one calling
    // InstallCrashHandler.
    stack_t sStack{};
    sStack.ss_sp = g_acAltStack;
    sStack.ss_size = sizeof(g_acAltStack);
    ::sigaltstack(&sStack, nullptr);

    bool bAll = true;
    for (size_t i = 0; i < sizeof(k_anSignals) / sizeof(k_anSignals[0]); ++i)
    {
        struct sigaction sAction{};
        sAction.sa_sigaction = &CrashHandler;
        // SA_RESETHAND restores the default action on entry. The signal raised at the handler's
        // end stays blocked until it returns, then ends the process instead of entering the
        // handler again.
        sAction.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sAction.sa_mask);
        // A second install must not save the actions again: it would store CrashHandler itself as
        // the previous one, and removal would bring it back.
        if (::sigaction(k_anSignals[i], &sAction, g_bInstalled ? nullptr : &g_asPrevious[i]) != 0)
            bAll = false;
    }
    g_bInstalled = true;
    return bAll;
}

void RemoveCrashHandler()
{
    if (!g_bInstalled)
        return;
    for (size_t i = 0; i < sizeof(k_anSignals) / sizeof(k_anSignals[0]); ++i)
        ::sigaction(k_anSignals[i], &g_asPrevious[i], nullptr);
    g_bInstalled = false;
}

void TriggerTestCrash()
{
    ::raise(SIGSEGV);
    // Reached when raise returns, for example with SIGSEGV blocked or ignored; the process ends
    // all the same.
    std::abort();
}
} // namespace Os
