#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace SarvelEngine
{

class CFile;

// One line waiting to be written.
struct SLogToken
{
    SLogToken* m_pNext = nullptr;
    int32_t m_nStampFlags = 0; // bit 0 frame stamp, bit 1 time stamp
    int32_t m_nFrame = 0;
    double m_dTime = 0.0;
    int32_t m_nSection = 0;
    const char* m_szText = nullptr;
};

// One log channel bound to a text file. Destroying it writes its pending lines.
struct SLog
{
    SLog* m_pNext = nullptr;
    int32_t m_nBuffered = 0; // 0: each line written at once
    CFile* m_pFile = nullptr;
    SLogToken* m_pPending = nullptr;
    SLogToken* m_pPendingTail = nullptr;
    const char* m_szName = nullptr; // the name it was opened with
    ~SLog();
};

const uint32_t kLogArenaBytes = 4u * 1024u * 1024u;
const int kLogFormatBufferSize = 1024;
const int kEngineMessageBoxBufferSize = 256;
const int kDebugLogChannel = 0;  // "debug.log"
const int kEngineLogChannel = 1; // "engine.log"

enum ELogSection
{
    e_LogSectionDevice = 0,
    e_LogSectionPerformance = 1,
    e_LogSectionMemory = 2
};

// Opens a channel writing the named file (in the state folder unless the name is
// absolute) and returns its number (-1 when the arena has no room). The fixed
// channels "debug.log" (0) and "engine.log" (1) are opened first when they are
// not open yet. A name already open gives that channel: one file, one channel.
int OpenLogChannel(const char* p_szName, int32_t p_nBuffered);
// Opens "debug.log" and "engine.log" when no channel is open; returns 1.
int OpenEngineLog();
void WriteLogChannel(int p_nChannel, int p_nSection, const char* p_szText, bool p_bFrameStamp,
                     bool p_bTimeStamp);
void WriteLogChannelFormat(int p_nChannel, int p_nSection, bool p_bFrameStamp, bool p_bTimeStamp,
                           const char* p_szFormat, ...) __attribute__((format(printf, 5, 6)));
void WriteLogChannelFormatV(int p_nChannel, int p_nSection, bool p_bFrameStamp, bool p_bTimeStamp,
                            const char* p_szFormat, va_list p_Args);
void FlushLogChannel(int p_nChannel);
// Writes every pending line, closes the files and releases the log arena.
void CloseLogChannels();

// debug.log helpers (only while the engine debug switch is on).
void EngineLogText(const char* p_szText, bool p_bFrameStamp, bool p_bTimeStamp);
void EngineLog(bool p_bFrameStamp, bool p_bTimeStamp, const char* p_szFormat, ...)
    __attribute__((format(printf, 3, 4)));
void EngineLogPlain(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));
// engine.log, always.
void EngineLogSection(int p_nSection, bool p_bFrameStamp, bool p_bTimeStamp, const char* p_szFormat, ...)
    __attribute__((format(printf, 4, 5)));
// Message box titled "ZunIO message" while the engine debug switch is on.
void EngineMessageBox(const char* p_szFormat, ...) __attribute__((format(printf, 1, 2)));

void SetEngineDebugSwitch(bool p_bOn);
bool GetEngineDebugSwitch();

// Seconds since the first call.
double GetEngineTimerSeconds();

// The engine frame counter that frame stamps show (null: 0).
using PFN_EngineFrameCounter = int32_t (*)();
void SetEngineLogFrameSource(PFN_EngineFrameCounter p_pfnSource);

// Writes the stamps of a line: "[hh:mm:ss.mmm] " (bit 1) then "[F:n] " (bit 0).
// Returns the length written.
int FormatLogStamp(char* p_szOut, size_t p_nCapacity, int32_t p_nStampFlags, int32_t p_nFrame,
                   double p_dSeconds);

} // namespace SarvelEngine
