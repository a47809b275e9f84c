/*
 * Writes engine text to numbered channels, each bound to a file and kept in a linked list whose
 * records live in one arena. A line passes from the public writers, which take the lock and open
 * the fixed channels on first use, to WriteLocked, which writes it at once or queues a copy until
 * a flush. A flush orders the queue by section, and closing flushes what is left before the arena
 * goes. The mutex is not recursive, so functions whose names end in Locked need it held and must
 * not call the public writers.
 */
#include "render/engine/engine_log.h"

#include "platform/log.h"
#include "platform/user_folders.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/sarvel_file.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace SarvelEngine
{

namespace
{
const char* const kBoxTitle = "ZunIO message";

std::atomic<bool> g_bEngineDebug{true};
std::atomic<PFN_EngineFrameCounter> g_pfnFrameSource{nullptr};

// Channels, their arena and the lock under which lines are queued and written.
struct SLogState
{
    std::mutex m_Lock;
    CMixedAllocator* m_pArena = nullptr;
    SLog* m_pHead = nullptr;
    int m_nCount = 0;
    // Closing leaves this set, so lines written afterwards find no channel and are dropped instead
    // of opening the files again.
    bool m_bEverOpened = false;
    bool m_bFullReported = false;
    std::string m_sFolder; // base folder of the files being opened
};

SLogState& State()
{
    static SLogState s_State;
    return s_State;
}

// Closes everything at process exit.
struct SLogHolder
{
    ~SLogHolder() { CloseLogChannels(); }
};

int32_t CurrentFrame()
{
    // Loaded once, so the null test and the call see the same pointer. The source runs under the
    // log lock and must not log.
    PFN_EngineFrameCounter pfn = g_pfnFrameSource.load();
    return pfn ? pfn() : 0;
}

void WriteToken(CFile* p_pFile, const SLogToken& p_Token)
{
    // Without an open file the text is dropped, yet FlushLocked still unlinks the token, so its
    // loop ends.
    if (!p_pFile || !p_pFile->IsOpen())
        return;
    char szStamp[96];
    int n =
        FormatLogStamp(szStamp, sizeof(szStamp), p_Token.m_nStampFlags, p_Token.m_nFrame, p_Token.m_dTime);
    if (n > 0)
        p_pFile->Write(szStamp, static_cast<size_t>(n));
    if (p_Token.m_szText)
        p_pFile->Write(p_Token.m_szText, std::strlen(p_Token.m_szText));
}

// Writes the pending lines grouped by section, lowest section first, each group
// in queued order. The caller holds the lock.
void FlushLocked(SLog* p_pLog)
{
    while (p_pLog->m_pPending)
    {
        // Each pass takes out one section: queued sections 2, 0, 2, 1 leave in three passes as 0,
        // 1, 2, 2. Walking from the head keeps the order within a section.
        int32_t nSection = p_pLog->m_pPending->m_nSection;
        for (SLogToken* p = p_pLog->m_pPending; p; p = p->m_pNext)
            if (p->m_nSection < nSection)
                nSection = p->m_nSection;
        SLogToken** ppLink = &p_pLog->m_pPending;
        SLogToken* pTail = nullptr;
        while (SLogToken* p = *ppLink)
        {
            if (p->m_nSection == nSection)
            {
                WriteToken(p_pLog->m_pFile, *p);
                *ppLink = p->m_pNext;
            }
            else
            {
                pTail = p;
                ppLink = &p->m_pNext;
            }
        }
        // The last token kept, or null once the queue is empty; WriteLocked picks head or tail by
        // it.
        p_pLog->m_pPendingTail = pTail;
    }
    if (p_pLog->m_pFile)
        p_pLog->m_pFile->Flush();
}

// A channel's number is its place in the list. Channels are appended and are not removed singly,
// so a number holds until CloseLogChannels.
SLog* FindChannelLocked(int p_nChannel)
{
    if (p_nChannel < 0)
        return nullptr;
    SLog* p = State().m_pHead;
    for (int i = 0; p && i < p_nChannel; ++i)
        p = p->m_pNext;
    return p;
}

void WriteLocked(int p_nChannel, int p_nSection, const char* p_szText, bool p_bFrameStamp, bool p_bTimeStamp);

int OpenChannelLocked(const char* p_szName, int32_t p_nBuffered)
{
    SLogState& S = State();
    if (!p_szName)
        return -1;
    int nExisting = 0;
    for (SLog* p = S.m_pHead; p; p = p->m_pNext, ++nExisting)
        if (p->m_szName && std::strcmp(p->m_szName, p_szName) == 0)
            return nExisting;
    // Made with the first channel and again after a close. A failed Init leaves the pointer null,
    // so the next open tries afresh.
    if (!S.m_pArena)
    {
        S.m_pArena = new CMixedAllocator();
        if (!S.m_pArena->Init(kLogArenaBytes, 1))
        {
            delete S.m_pArena;
            S.m_pArena = nullptr;
            return -1;
        }
        S.m_bFullReported = false;
    }
    // Each allocation runs only if the one before succeeded, so testing the last covers all three.
    // The list is touched only afterwards, so a failure leaves the channel numbers unchanged.
    size_t nNameLength = std::strlen(p_szName);
    char* szName =
        nNameLength < UINT32_MAX ? S.m_pArena->AllocArray<char>(uint32_t(nNameLength + 1)) : nullptr;
    CFile* pFile = szName ? S.m_pArena->Alloc<CFile>(1) : nullptr;
    SLog* pLog = pFile ? S.m_pArena->Alloc<SLog>(1) : nullptr;
    if (!pLog)
        return -1;
    std::memcpy(szName, p_szName, nNameLength + 1);
    pLog->m_szName = szName;
    int nNumber = 0;
    SLog** ppLink = &S.m_pHead;
    while (*ppLink)
    {
        ppLink = &(*ppLink)->m_pNext;
        ++nNumber;
    }
    *ppLink = pLog;
    ++S.m_nCount;

    // Log files live in the state folder.
    if (p_szName[0] == '/')
        pFile->SetUseBaseDirectory(true);
    else
    {
        EnsureUserFolder(e_UserFolderState);
        S.m_sFolder = GetUserFolder(e_UserFolderState) + "/";
        pFile->SetUseBaseDirectory(false);
        pFile->SetBaseDirectory(S.m_sFolder.c_str());
    }
    pFile->Open(p_szName, e_FileWrite, false);
    pFile->SetBaseDirectory(nullptr);
    pLog->m_pFile = pFile;
    pLog->m_nBuffered = p_nBuffered;
    pLog->m_pPending = nullptr;
    pLog->m_pPendingTail = nullptr;
    return nNumber;
}

// The order fixes the numbers: with an empty list debug.log becomes 0 and engine.log 1, as
// kDebugLogChannel and kEngineLogChannel expect.
void OpenFixedChannelsLocked()
{
    SLogState& S = State();
    if (S.m_nCount > 0)
        return;
    // State() has finished constructing its static by now, so this one is destroyed first and
    // CloseLogChannels still finds a live state at exit.
    static SLogHolder s_Holder;
    S.m_bEverOpened = true;
    OpenChannelLocked("debug.log", 0);
    int nEngine = OpenChannelLocked("engine.log", 2);
    // Queued before other lines, the headings stand at the top of their sections in the first
    // flush, which puts performance (1) before memory (2) despite the order here. Later flushes
    // append their groups without headings.
    WriteLocked(nEngine, e_LogSectionDevice, "\n[Device Info]\n\n", false, false);
    WriteLocked(nEngine, e_LogSectionMemory, "\n[Memory Info]\n\n", false, false);
    WriteLocked(nEngine, e_LogSectionPerformance, "\n[Performance Info]\n\n", false, false);
}

// The fixed channels open on first use (never again once closed, except by an
// explicit open), so that the user folders are known by then.
void EnsureOpenLocked()
{
    if (!State().m_bEverOpened)
        OpenFixedChannelsLocked();
}

void WriteLocked(int p_nChannel, int p_nSection, const char* p_szText, bool p_bFrameStamp, bool p_bTimeStamp)
{
    SLogState& S = State();
    SLog* pLog = FindChannelLocked(p_nChannel);
    if (!pLog || !p_szText)
        return;
    int32_t nFlags = (p_bFrameStamp ? 1 : 0) | (p_bTimeStamp ? 2 : 0);
    // Any non-zero value queues the line. The text is copied because the caller's buffer may be
    // gone by the flush, and the frame and time are taken now so the stamps tell when the line was
    // logged.
    if (pLog->m_nBuffered)
    {
        size_t nLength = std::strlen(p_szText);
        SLogToken* pToken = S.m_pArena->Alloc<SLogToken>(1);
        char* szCopy =
            pToken && nLength < UINT32_MAX ? S.m_pArena->AllocArray<char>(uint32_t(nLength + 1)) : nullptr;
        if (!szCopy)
        {
            // Reported once per arena, and through the platform log, since this log's lock is held
            // and its arena is exhausted.
            if (!S.m_bFullReported)
            {
                S.m_bFullReported = true;
                DebugPrintLine("Engine log arena is full: further buffered lines are dropped");
            }
            return;
        }
        std::memcpy(szCopy, p_szText, nLength + 1);
        pToken->m_pNext = nullptr;
        pToken->m_nSection = p_nSection;
        pToken->m_nStampFlags = nFlags;
        pToken->m_nFrame = CurrentFrame();
        pToken->m_dTime = GetEngineTimerSeconds();
        pToken->m_szText = szCopy;
        if (pLog->m_pPendingTail)
            pLog->m_pPendingTail->m_pNext = pToken;
        else
            pLog->m_pPending = pToken;
        pLog->m_pPendingTail = pToken;
        return;
    }
    // An unbuffered channel has an empty queue here, so a token on the stack can stand as the
    // whole queue. FlushLocked unlinks it before it goes out of scope, and the text needs no copy.
    SLogToken Token;
    Token.m_nSection = p_nSection;
    Token.m_nStampFlags = nFlags;
    Token.m_nFrame = CurrentFrame();
    Token.m_dTime = GetEngineTimerSeconds();
    Token.m_szText = p_szText;
    pLog->m_pPending = &Token;
    pLog->m_pPendingTail = &Token;
    FlushLocked(pLog);
}

// Formats before taking the lock, so other threads wait only for the write. Text beyond 1023
// characters is cut, and a null format gives an empty text that still carries its stamps.
void FormatAndWrite(int p_nChannel, int p_nSection, bool p_bFrameStamp, bool p_bTimeStamp,
                    const char* p_szFormat, va_list p_Args)
{
    char szText[kLogFormatBufferSize] = "";
    if (p_szFormat)
        std::vsnprintf(szText, sizeof(szText), p_szFormat, p_Args);
    std::lock_guard<std::mutex> Guard(State().m_Lock);
    EnsureOpenLocked();
    WriteLocked(p_nChannel, p_nSection, szText, p_bFrameStamp, p_bTimeStamp);
}
} // namespace

SLog::~SLog()
{
    // Runs while the arena is released, under the log lock.
    FlushLocked(this);
}

// Flags 3, frame 12 and 3725.5 seconds give "[01:02:05.500] [F:12] " and the length 22.
int FormatLogStamp(char* p_szOut, size_t p_nCapacity, int32_t p_nStampFlags, int32_t p_nFrame,
                   double p_dSeconds)
{
    if (!p_szOut || p_nCapacity == 0)
        return 0;
    p_szOut[0] = '\0';
    int n = 0;
    if (p_nStampFlags & 2)
    {
        // Kept in a range where every part fits an int.
        double t = p_dSeconds > 0.0 ? (p_dSeconds < 2.0e9 ? p_dSeconds : 2.0e9) : 0.0;
        int nHours = static_cast<int>(t / 3600.0);
        int nMinutes = static_cast<int>((t - 3600.0 * nHours) / 60.0);
        int nSeconds = static_cast<int>(t - 3600.0 * nHours - 60.0 * nMinutes);
        int nMillis = static_cast<int>((t - 3600.0 * nHours - 60.0 * nMinutes - nSeconds) * 1000.0);
        n += std::snprintf(p_szOut, p_nCapacity, "[%02d:%02d:%02d.%03d] ", nHours, nMinutes, nSeconds,
                           nMillis);
    }
    if ((p_nStampFlags & 1) && n >= 0 && static_cast<size_t>(n) < p_nCapacity)
        n += std::snprintf(p_szOut + n, p_nCapacity - static_cast<size_t>(n), "[F:%d] ", p_nFrame);
    if (n < 0)
        return 0;
    // snprintf returns the length it wanted, so a cut stamp is reported as capacity - 1, the
    // characters really there.
    return static_cast<size_t>(n) < p_nCapacity ? n : static_cast<int>(p_nCapacity - 1);
}

int OpenLogChannel(const char* p_szName, int32_t p_nBuffered)
{
    std::lock_guard<std::mutex> Guard(State().m_Lock);
    EnsureOpenLocked();
    return OpenChannelLocked(p_szName, p_nBuffered);
}

// Goes by the channel count and not by m_bEverOpened, so unlike the writers it can open the fixed
// channels again after a close.
int OpenEngineLog()
{
    std::lock_guard<std::mutex> Guard(State().m_Lock);
    OpenFixedChannelsLocked();
    return kEngineLogChannel;
}

void WriteLogChannel(int p_nChannel, int p_nSection, const char* p_szText, bool p_bFrameStamp,
                     bool p_bTimeStamp)
{
    std::lock_guard<std::mutex> Guard(State().m_Lock);
    EnsureOpenLocked();
    WriteLocked(p_nChannel, p_nSection, p_szText, p_bFrameStamp, p_bTimeStamp);
}

void WriteLogChannelFormatV(int p_nChannel, int p_nSection, bool p_bFrameStamp, bool p_bTimeStamp,
                            const char* p_szFormat, va_list p_Args)
{
    FormatAndWrite(p_nChannel, p_nSection, p_bFrameStamp, p_bTimeStamp, p_szFormat, p_Args);
}

void WriteLogChannelFormat(int p_nChannel, int p_nSection, bool p_bFrameStamp, bool p_bTimeStamp,
                           const char* p_szFormat, ...)
{
    va_list Args;
    va_start(Args, p_szFormat);
    FormatAndWrite(p_nChannel, p_nSection, p_bFrameStamp, p_bTimeStamp, p_szFormat, Args);
    va_end(Args);
}

void FlushLogChannel(int p_nChannel)
{
    std::lock_guard<std::mutex> Guard(State().m_Lock);
    if (SLog* pLog = FindChannelLocked(p_nChannel))
        FlushLocked(pLog);
}

void CloseLogChannels()
{
    SLogState& S = State();
    std::lock_guard<std::mutex> Guard(S.m_Lock);
    // No arena means nothing is open or a close has already run, so the call at exit may follow an
    // explicit one.
    if (!S.m_pArena)
        return;
    while (SLog* pLog = S.m_pHead)
    {
        if (pLog->m_nBuffered)
            FlushLocked(pLog);
        S.m_pHead = pLog->m_pNext;
    }
    S.m_nCount = 0;
    // Runs the recorded destructors: channels flush again, files close.
    S.m_pArena->NextBuffer();
    delete S.m_pArena;
    S.m_pArena = nullptr;
}

void EngineLogText(const char* p_szText, bool p_bFrameStamp, bool p_bTimeStamp)
{
    if (!g_bEngineDebug.load())
        return;
    WriteLogChannel(kDebugLogChannel, 0, p_szText, p_bFrameStamp, p_bTimeStamp);
}

void EngineLog(bool p_bFrameStamp, bool p_bTimeStamp, const char* p_szFormat, ...)
{
    if (!g_bEngineDebug.load())
        return;
    va_list Args;
    va_start(Args, p_szFormat);
    FormatAndWrite(kDebugLogChannel, 0, p_bFrameStamp, p_bTimeStamp, p_szFormat, Args);
    va_end(Args);
}

void EngineLogPlain(const char* p_szFormat, ...)
{
    if (!g_bEngineDebug.load())
        return;
    va_list Args;
    va_start(Args, p_szFormat);
    FormatAndWrite(kDebugLogChannel, 0, false, false, p_szFormat, Args);
    va_end(Args);
}

// Ignores the debug switch. engine.log is buffered, so the line reaches the file at a flush or at
// closing.
void EngineLogSection(int p_nSection, bool p_bFrameStamp, bool p_bTimeStamp, const char* p_szFormat, ...)
{
    va_list Args;
    va_start(Args, p_szFormat);
    FormatAndWrite(kEngineLogChannel, p_nSection, p_bFrameStamp, p_bTimeStamp, p_szFormat, Args);
    va_end(Args);
}

void EngineMessageBox(const char* p_szFormat, ...)
{
    if (!g_bEngineDebug.load())
        return;
    char szText[kEngineMessageBoxBufferSize] = "";
    if (!p_szFormat)
        return;
    va_list Args;
    va_start(Args, p_szFormat);
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    ShowMessageBox(kBoxTitle, szText);
}

void SetEngineDebugSwitch(bool p_bOn)
{
    g_bEngineDebug.store(p_bOn);
}

bool GetEngineDebugSwitch()
{
    return g_bEngineDebug.load();
}

double GetEngineTimerSeconds()
{
    // The steady clock does not jump with the wall clock, and the static start is set once even if
    // threads race to the first call.
    static const std::chrono::steady_clock::time_point s_Start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - s_Start).count();
}

void SetEngineLogFrameSource(PFN_EngineFrameCounter p_pfnSource)
{
    g_pfnFrameSource.store(p_pfnSource);
}

} // namespace SarvelEngine
