#pragma once

namespace Os
{
// Installs the fatal-signal handler (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT):
// it writes the signal, the faulting address, the thread and a backtrace to
// p_szDumpPath with async-signal-safe calls, then lets the signal end the
// process. Returns false when the path is too long or a handler cannot be set.
bool InstallCrashHandler(const char* p_szDumpPath);
void RemoveCrashHandler();
// Deliberately faults (tests of the handler).
[[noreturn]] void TriggerTestCrash();
} // namespace Os
