/*
 * Runs a worker's body on a POSIX thread and keeps the links between worker and thread consistent
 * when either is rebound or destroyed. Start creates the thread, whose entry function names it,
 * publishes its id and calls Run, which passes control to the bound worker. Start returns only
 * once that id is known. Join waits for the body but keeps the handle marked as held; Kill and a
 * new Start join first and then drop it. The worker should be bound before Start, since the new
 * thread reads it without a lock.
 */
#include "platform/vantor_thread.h"

#include "platform/thread_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr size_t kMinimumStackSize = 256 * 1024;
constexpr size_t kOsNameLength = 15;

uint32_t GetCallingThreadId()
{
    // The kernel's thread id, not the pthread handle: it is the number that /proc/self/task uses.
    return static_cast<uint32_t>(syscall(SYS_gettid));
}
} // namespace

CVantorThreadWorker::~CVantorThreadWorker()
{
    // The link is cleared only if the thread still points back here, so a thread bound to another
    // worker keeps it.
    if (m_pThread != nullptr && m_pThread->m_pWorker == this)
        m_pThread->m_pWorker = nullptr;
}

CVantorThread::CVantorThread()
{
    SetName(kDefaultName);
}

CVantorThread::~CVantorThread()
{
    if (m_pWorker != nullptr && m_pWorker->m_pThread == this)
        m_pWorker->m_pThread = nullptr;
}

void CVantorThread::SetWorker(CVantorThreadWorker* p_pWorker)
{
    if (m_pWorker == p_pWorker)
    {
        if (p_pWorker != nullptr)
            p_pWorker->m_pThread = this;
        return;
    }
    if (m_pWorker != nullptr)
        m_pWorker->m_pThread = nullptr;
    if (p_pWorker != nullptr)
    {
        // A worker belongs to one thread at a time, so the thread that had it loses it before this
        // one takes over.
        CVantorThread* l_pPrevious = p_pWorker->m_pThread;
        if (l_pPrevious != nullptr && l_pPrevious->m_pWorker == p_pWorker)
            l_pPrevious->m_pWorker = nullptr;
        p_pWorker->m_pThread = this;
    }
    m_pWorker = p_pWorker;
}

void CVantorThread::SetName(const char* p_szName)
{
    if (p_szName == nullptr)
        return;
    size_t l_nLength = strnlen(p_szName, kNameSize - 1);
    memcpy(m_szName, p_szName, l_nLength);
    m_szName[l_nLength] = '\0';
}

size_t GetSafeThreadStackSize(int32_t p_nRequested)
{
    // Negative requests count as 0 and so get the minimum. With 4096-byte pages and a lower
    // platform minimum, 300000 becomes 74 pages, 303104 bytes.
    size_t l_nSize = p_nRequested > 0 ? static_cast<size_t>(p_nRequested) : 0;
    if (l_nSize < kMinimumStackSize)
        l_nSize = kMinimumStackSize;
    long l_nPlatformMin = sysconf(_SC_THREAD_STACK_MIN);
    if (l_nPlatformMin > 0 && l_nSize < static_cast<size_t>(l_nPlatformMin))
        l_nSize = static_cast<size_t>(l_nPlatformMin);
    long l_nPage = sysconf(_SC_PAGESIZE);
    size_t l_nPageSize = l_nPage > 0 ? static_cast<size_t>(l_nPage) : 4096;
    return (l_nSize + l_nPageSize - 1) / l_nPageSize * l_nPageSize;
}

CVantorThreadPC::~CVantorThreadPC()
{
    // Blocks until the body ends, because the running thread still uses this object.
    Kill();
}

void* CVantorThreadPC::ThreadEntry(void* p_pArg)
{
    CVantorThreadPC* l_pThread = static_cast<CVantorThreadPC*>(p_pArg);
    // Named before Start() returns: whoever lists the threads right after
    // sees the name, not the creator's.
    SetDebuggerThreadName(kVantorCurrentThread, l_pThread->m_szName);
    // Releases Start(), which sleeps for as long as the id is 0.
    l_pThread->m_nThreadId.store(GetCallingThreadId(), std::memory_order_release);
    l_pThread->m_nThreadId.notify_all();
    l_pThread->Run();
    return nullptr;
}

void CVantorThreadPC::Run()
{
    // Without a worker the thread simply ends.
    if (m_pWorker != nullptr)
        m_pWorker->Run();
}

void CVantorThreadPC::Start()
{
    // A restart waits for the previous body to finish before the handle is reused.
    if (m_bHasHandle)
    {
        Join();
        m_bHasHandle = false;
    }

    pthread_attr_t l_Attr;
    int l_nError = pthread_attr_init(&l_Attr);
    if (l_nError != 0)
    {
        ReportThreadError("CVantorThread : can't create thread \"%s\" (%s)\n", m_szName, strerror(l_nError));
        return;
    }
    size_t l_nStack = GetSafeThreadStackSize(m_nStackSize);
    l_nError = pthread_attr_setstacksize(&l_Attr, l_nStack);
    if (l_nError == 0)
    {
        // Cleared before the thread exists: a leftover id from an earlier run would end the wait
        // below at once, and clearing it later could wipe out the new id.
        m_nThreadId.store(0, std::memory_order_relaxed);
        l_nError = pthread_create(&m_Handle, &l_Attr, &CVantorThreadPC::ThreadEntry, this);
    }
    pthread_attr_destroy(&l_Attr);
    if (l_nError != 0)
    {
        ReportThreadError("CVantorThread : can't create thread \"%s\" with a stack of %zu bytes (%s)\n", m_szName,
                          l_nStack, strerror(l_nError));
        return;
    }
    m_bHasHandle = true;
    m_bJoined = false;
    // The thread id is known once the new thread has started.
    m_nThreadId.wait(0, std::memory_order_acquire);
}

void CVantorThreadPC::Join()
{
    // A pthread handle may be joined only once, so repeated calls return here.
    if (!m_bHasHandle || m_bJoined)
        return;
    int l_nError = pthread_join(m_Handle, nullptr);
    if (l_nError != 0)
        ReportThreadError("CVantorThread : can't join thread \"%s\" (%s)\n", m_szName, strerror(l_nError));
    // Set even when the join failed, so it is not tried again.
    m_bJoined = true;
}

void CVantorThreadPC::Kill()
{
    if (!m_bHasHandle)
        return;
    Join();
    m_bHasHandle = false;
}

CVantorThread* CreateVantorThread(int32_t p_nStackSize, const char* p_szName)
{
    CVantorThreadPC* l_pThread = new (std::nothrow) CVantorThreadPC();
    if (l_pThread == nullptr)
        return nullptr;
    l_pThread->SetStackSize(p_nStackSize);
    l_pThread->SetName(p_szName);
    return l_pThread;
}

void DeleteVantorThread(CVantorThread* p_pThread)
{
    delete p_pThread;
}

void SetDebuggerThreadName(uint32_t p_nThreadId, const char* p_szName)
{
    if (p_szName == nullptr)
        return;
    char l_szOsName[kOsNameLength + 1];
    // Linux allows 16 bytes with the terminator; "Vantor Thread" has 13 characters and fits uncut.
    size_t l_nLength = strnlen(p_szName, kOsNameLength);
    memcpy(l_szOsName, p_szName, l_nLength);
    l_szOsName[l_nLength] = '\0';

    if (p_nThreadId == kVantorCurrentThread || p_nThreadId == GetCallingThreadId())
    {
        pthread_setname_np(pthread_self(), l_szOsName);
        return;
    }
    char l_szPath[64];
    // Another thread is renamed through its comm entry in /proc. If it has already ended, the open
    // fails and the call does nothing.
    snprintf(l_szPath, sizeof(l_szPath), "/proc/self/task/%u/comm", p_nThreadId);
    int l_nFile = open(l_szPath, O_WRONLY | O_CLOEXEC);  // outside-file: a thread's name, written to /proc
    if (l_nFile < 0)
        return;
    // The name is only an aid for tools, so a failed write is ignored.
    ssize_t l_nWritten = write(l_nFile, l_szOsName, l_nLength);
    (void)l_nWritten;
    close(l_nFile);
}
