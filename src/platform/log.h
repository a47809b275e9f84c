#pragma once

#include <cstdarg>

class CZunFile;

#if defined(__GNUC__)
#define ZUN_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define ZUN_PRINTF(a, b)
#endif

const int kZunLogBufferSize = 8192;  // debugger output and log lines
const int kZunBoxBufferSize = 1024;  // error boxes
const int kDebugTextLineCount = 255; // on-screen debug text lines
const int kDebugTextLineSize = 255;  // bytes per line, terminator included

// Debugger output: stderr, one whole write per message.
void DebugPrint(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
void DebugPrintLine(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);

// "Log.txt": a line (newline added when missing), flushed at once.
void LogPrint(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
void LogPrintV(const char* p_szFormat, va_list p_Args);

// Message box titled "ZunIO message" while boxes are on; nothing at all after.
void ErrorBox(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
// For fatal reports: the box while boxes are on, otherwise a log line and stderr,
// so that the report is never lost.
void ErrorBoxAndLog(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
void SetErrorBoxEnabled(bool p_bOn);
bool IsErrorBoxEnabled();

// Opens "Log.txt" in the state folder on the given object (fatal on failure)
// and writes the banner. The object is the caller's and must outlive the log.
void OpenLogFile(CZunFile* p_pFile);
// Writes the closing lines and closes the log file.
void CloseLogFile();
// Called by a file object being destroyed: the log forgets it when it is the log file.
void DetachLogFile(const CZunFile* p_pFile);

// On-screen debug text list.
void AddDebugText(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
const char* GetNextDebugText();
void ClearDebugText(bool p_bEmpty);

// Message boxes: the OS layer installs the function that shows one (null: none).
// Every box is also written to stderr and to the log.
using PFN_ShowMessageBox = void (*)(const char* p_szTitle, const char* p_szText);
void SetMessageBoxHook(PFN_ShowMessageBox p_pfnHook);
void ShowMessageBox(const char* p_szTitle, const char* p_szText);

// Where the debugger output goes (null: stderr). For tests and tools.
using PFN_DebugOutput = void (*)(const char* p_szText);
void SetDebugOutputHook(PFN_DebugOutput p_pfnHook);
// Sends a text to the debugger output as it stands.
void DebugOutput(const char* p_szText);
