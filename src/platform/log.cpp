/*
 * Turns printf-style messages into text in fixed stack buffers and sends them to three places: the
 * debugger output (a hook, or stderr), the log file and a bounded list of debug text lines. Each
 * place has its own mutex, and formatting for the log and the text list happens outside it, so a
 * lock covers just the write or copy. Log lines are dropped while no open file is registered
 * through OpenLogFile. A message box goes to stderr and the log first, then to the installed hook.
 */
#include "platform/log.h"
#include "platform/debug_text_kept.h"

#include "platform/user_folders.h"
#include "platform/zun_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
const char* const kBoxTitle = "ZunIO message";
const char* const kStarLine = "**************************************************************\n";

std::atomic<bool> g_bErrorBoxEnabled{true};
std::atomic<PFN_ShowMessageBox> g_pfnMessageBox{nullptr};
std::atomic<PFN_DebugOutput> g_pfnDebugOutput{nullptr};

// Log file state; lines are written whole under the lock.
std::mutex g_LogLock;
// Not owned: the caller of OpenLogFile keeps the object, and DetachLogFile clears the pointer.
// Read and written under g_LogLock.
CZunFile* g_pLogFile = nullptr;

// Shared by DebugOutput and WriteStderr, so that messages from two threads do not mix on stderr.
std::mutex g_DebugOutputLock;

std::mutex g_DebugTextLock;
std::atomic<bool> g_bDebugTextKept{true};
char g_aDebugText[kDebugTextLineCount][kDebugTextLineSize];
int g_nDebugTextCount = 0;
int g_nDebugTextCursor = 0;

// Formats into p_szOut (capacity bytes) and makes sure the text ends with a
// newline, cutting it when needed. Returns the length.
int FormatLine(char* p_szOut, int p_nCapacity, const char* p_szFormat, va_list p_Args)
{
    int n = std::vsnprintf(p_szOut, static_cast<size_t>(p_nCapacity), p_szFormat, p_Args);
    if (n < 0)
        n = 0;
    // vsnprintf returns the length the whole text would have had, not what fitted. With a capacity
    // of 8192 and a text of 9000 characters, n goes from 9000 to 8191, the last index, which holds
    // the terminator.
    if (n > p_nCapacity - 1)
        n = p_nCapacity - 1;
    p_szOut[n] = '\0';
    if (n == 0 || p_szOut[n - 1] != '\n')
    {
        // A full buffer gives up its last character for the newline: n goes from 8191 to 8190, the
        // newline lands at 8190, the terminator at 8191, and 8191 is returned. An empty text
        // becomes a lone newline.
        if (n > p_nCapacity - 2)
            n = p_nCapacity - 2;
        p_szOut[n++] = '\n';
        p_szOut[n] = '\0';
    }
    return n;
}

// The caller holds g_LogLock. The flush after each text keeps the lines before a crash from
// staying behind in a buffer.
void WriteLogTextLocked(const char* p_szText, size_t p_nLength)
{
    if (g_pLogFile && g_pLogFile->IsOpen())
    {
        g_pLogFile->Write(p_szText, p_nLength, 1);
        g_pLogFile->Flush();
    }
}

void WriteStderr(const char* p_szTitle, const char* p_szText)
{
    std::string sLine = std::string(p_szTitle) + ": " + p_szText;
    if (sLine.empty() || sLine.back() != '\n')
        sLine += '\n';
    std::lock_guard<std::mutex> Guard(g_DebugOutputLock);
    std::fwrite(sLine.data(), 1, sLine.size(), stderr);
    std::fflush(stderr);
}
} // namespace

void DebugOutput(const char* p_szText)
{
    if (!p_szText)
        return;
    std::lock_guard<std::mutex> Guard(g_DebugOutputLock);
    // The hook is loaded once, so the test and the call use the same pointer even when another
    // thread changes it. It runs with g_DebugOutputLock held and must not call DebugOutput or
    // ShowMessageBox, which take the same lock.
    if (PFN_DebugOutput pfnHook = g_pfnDebugOutput.load())
        pfnHook(p_szText);
    else
    {
        std::fwrite(p_szText, 1, std::strlen(p_szText), stderr);
        std::fflush(stderr);
    }
}

void SetDebugOutputHook(PFN_DebugOutput p_pfnHook)
{
    g_pfnDebugOutput.store(p_pfnHook);
}

void DebugPrint(const char* p_szFormat, ...)
{
    // One byte more than FormatLine is given, for the newline put in front of the text.
    char szText[kZunLogBufferSize + 1];
    szText[0] = '\n';
    va_list Args;
    va_start(Args, p_szFormat);
    FormatLine(szText + 1, kZunLogBufferSize, p_szFormat, Args);
    va_end(Args);
    DebugOutput(szText);
}

void DebugPrintLine(const char* p_szFormat, ...)
{
    char szText[kZunLogBufferSize];
    va_list Args;
    va_start(Args, p_szFormat);
    FormatLine(szText, kZunLogBufferSize, p_szFormat, Args);
    va_end(Args);
    DebugOutput(szText);
}

void LogPrintV(const char* p_szFormat, va_list p_Args)
{
    {
        // A first look that saves the formatting when there is no log. The lock is let go while
        // the text is formatted, so WriteLogTextLocked tests the file again.
        std::lock_guard<std::mutex> Guard(g_LogLock);
        if (!g_pLogFile || !g_pLogFile->IsOpen())
            return;
    }
    char szText[kZunLogBufferSize];
    int n = FormatLine(szText, kZunLogBufferSize, p_szFormat, p_Args);
    std::lock_guard<std::mutex> Guard(g_LogLock);
    WriteLogTextLocked(szText, static_cast<size_t>(n));
}

void LogPrint(const char* p_szFormat, ...)
{
    va_list Args;
    va_start(Args, p_szFormat);
    LogPrintV(p_szFormat, Args);
    va_end(Args);
}

void SetMessageBoxHook(PFN_ShowMessageBox p_pfnHook)
{
    g_pfnMessageBox.store(p_pfnHook);
}

void ShowMessageBox(const char* p_szTitle, const char* p_szText)
{
    const char* szTitle = p_szTitle ? p_szTitle : "";
    const char* szText = p_szText ? p_szText : "";
    WriteStderr(szTitle, szText);
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands. Both records are made before the hook, which may hold the thread until the box is
    // closed.
    LogPrint("%s", szText);
    if (PFN_ShowMessageBox pfnHook = g_pfnMessageBox.load())
        pfnHook(szTitle, szText);
}

void SetErrorBoxEnabled(bool p_bOn)
{
    g_bErrorBoxEnabled.store(p_bOn);
}

bool IsErrorBoxEnabled()
{
    return g_bErrorBoxEnabled.load();
}

void ErrorBox(const char* p_szFormat, ...)
{
    if (!g_bErrorBoxEnabled.load())
        return;
    char szText[kZunBoxBufferSize];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    ShowMessageBox(kBoxTitle, szText);
}

void ErrorBoxAndLog(const char* p_szFormat, ...)
{
    char szText[kZunBoxBufferSize];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    // ShowMessageBox already writes to the log and stderr, so the other branch makes those two
    // records itself and leaves out just the hook.
    if (g_bErrorBoxEnabled.load())
        ShowMessageBox(kBoxTitle, szText);
    else
    {
        LogPrint("%s", szText);
        WriteStderr(kBoxTitle, szText);
    }
}

void OpenLogFile(CZunFile* p_pFile)
{
    if (!p_pFile || p_pFile->IsOpen())
        return;
    // The root string must outlive the file object.
    static std::string s_sStateFolder;
    EnsureUserFolder(e_UserFolderState);
    s_sStateFolder = GetUserFolder(e_UserFolderState) + "/";
    p_pFile->SetRoot(s_sStateFolder.c_str());
    p_pFile->Open("Log.txt", e_ZunFileWrite | e_ZunFileText, true);

    char szDate[256];
    std::snprintf(szDate, sizeof(szDate), "******************** Compilation date : %s - %s \n", __DATE__,
                  __TIME__);
    // Held over the whole banner, so that no line from another thread lands inside it.
    std::lock_guard<std::mutex> Guard(g_LogLock);
    g_pLogFile = p_pFile;
    const char* aszBanner[] = {kStarLine, "******************** Log file\n", szDate, kStarLine, "\n\n\n"};
    for (const char* szLine : aszBanner)
        WriteLogTextLocked(szLine, std::strlen(szLine));
}

void CloseLogFile()
{
    // The pointer stays set after the close, so the file object must live until DetachLogFile
    // forgets it.
    std::lock_guard<std::mutex> Guard(g_LogLock);
    if (!g_pLogFile || !g_pLogFile->IsOpen())
        return;
    const char* aszClosing[] = {"\n\n\n", kStarLine, "******************** Close log file.\n", kStarLine};
    for (const char* szLine : aszClosing)
        WriteLogTextLocked(szLine, std::strlen(szLine));
    g_pLogFile->Close();
}

void DetachLogFile(const CZunFile* p_pFile)
{
    // Taking the lock waits for a log write in progress, so the file object is not destroyed under
    // it. Another file's destruction leaves the log as it is.
    std::lock_guard<std::mutex> Guard(g_LogLock);
    if (g_pLogFile == p_pFile)
        g_pLogFile = nullptr;
}

void AddDebugText(const char* p_szFormat, ...)
{
    if (!g_bDebugTextKept.load(std::memory_order_relaxed))
        return;
    char szLine[kDebugTextLineSize];
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szLine, sizeof(szLine), p_szFormat, Args);
    va_end(Args);
    std::lock_guard<std::mutex> Guard(g_DebugTextLock);
    // A full list keeps its oldest lines and drops the new one until ClearDebugText(true) makes
    // room.
    if (g_nDebugTextCount >= kDebugTextLineCount)
        return;
    std::memcpy(g_aDebugText[g_nDebugTextCount++], szLine, sizeof(szLine));
}

const char* GetNextDebugText()
{
    std::lock_guard<std::mutex> Guard(g_DebugTextLock);
    if (g_nDebugTextCursor >= g_nDebugTextCount)
        return nullptr;
    // The pointer leads into the shared array and is read after the lock is gone. Its text can
    // change once the list is emptied and filled again, so use it before that.
    return g_aDebugText[g_nDebugTextCursor++];
}

void SetDebugTextKept(bool p_bKept)
{
    g_bDebugTextKept.store(p_bKept, std::memory_order_relaxed);
}

bool IsDebugTextKept()
{
    return g_bDebugTextKept.load(std::memory_order_relaxed);
}

// With false the lines stay and are read again from the first; with true they are dropped. After
// three lines are added and read, false makes GetNextDebugText return the first again, true makes
// it return null.
void ClearDebugText(bool p_bEmpty)
{
    std::lock_guard<std::mutex> Guard(g_DebugTextLock);
    g_nDebugTextCursor = 0;
    if (p_bEmpty)
        g_nDebugTextCount = 0;
}
