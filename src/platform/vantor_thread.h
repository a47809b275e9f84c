#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

class CVantorThread;

// Thread id that stands for the calling thread.
constexpr uint32_t kVantorCurrentThread = 0xFFFFFFFFu;

// Code that runs on a thread. The first operation is the thread body.
class CVantorThreadWorker
{
public:
    CVantorThreadWorker() = default;
    virtual ~CVantorThreadWorker();
    CVantorThreadWorker(const CVantorThreadWorker&) = delete;
    CVantorThreadWorker& operator=(const CVantorThreadWorker&) = delete;

    virtual void Run() = 0;
    // Second slot: no worker uses it.
    virtual void Reserved() {}

    CVantorThread* GetThread() const { return m_pThread; }

private:
    friend class CVantorThread;
    CVantorThread* m_pThread = nullptr;
};

// A named operating-system thread with a stack size. Owns the thread, not the worker.
class CVantorThread
{
public:
    static constexpr int kNameSize = 36;
    static constexpr const char* kDefaultName = "Vantor Thread";

    CVantorThread();
    virtual ~CVantorThread();
    CVantorThread(const CVantorThread&) = delete;
    CVantorThread& operator=(const CVantorThread&) = delete;

    virtual void Run() = 0;
    virtual void Start() {}
    virtual void Kill() {}
    virtual void Suspend() {}
    virtual void Resume() {}
    virtual void Join() {}
    virtual void PlatformPrepare() {}
    virtual void SetPlatformParameter(int32_t) {}

    // Binds the worker: the worker records this thread, this thread records the worker.
    // The worker this thread had, and the thread the new worker had, are unbound.
    void SetWorker(CVantorThreadWorker* p_pWorker);
    CVantorThreadWorker* GetWorker() const { return m_pWorker; }

    // Copies at most 35 characters; null keeps the current name.
    void SetName(const char* p_szName);
    const char* GetName() const { return m_szName; }

    void SetStackSize(int32_t p_nStackSize) { m_nStackSize = p_nStackSize; }
    int32_t GetStackSize() const { return m_nStackSize; }
    uint32_t GetThreadId() const { return m_nThreadId.load(std::memory_order_acquire); }

protected:
    friend class CVantorThreadWorker;
    int32_t m_nStackSize = 0;
    CVantorThreadWorker* m_pWorker = nullptr;
    std::atomic<uint32_t> m_nThreadId{0};
    char m_szName[kNameSize];
};

// POSIX thread. Kill has no safe POSIX twin: it waits for the body to end.
// Suspend and Resume do nothing.
class CVantorThreadPC : public CVantorThread
{
public:
    CVantorThreadPC() = default;
    ~CVantorThreadPC() override;

    void Run() override;
    void Start() override;
    void Kill() override;
    void Suspend() override {}
    void Resume() override {}
    void Join() override;

    // True while an operating-system thread is held (running or ended but not yet joined away).
    bool HasHandle() const { return m_bHasHandle; }

private:
    static void* ThreadEntry(void* p_pArg);

    pthread_t m_Handle{};
    bool m_bHasHandle = false;
    bool m_bJoined = false;
};

// Stack size given to the operating system for a requested size: at least 256 KiB and the
// platform minimum, rounded up to whole pages.
size_t GetSafeThreadStackSize(int32_t p_nRequested);

// A new thread object, not started, no worker bound. Null name keeps "Vantor Thread".
CVantorThread* CreateVantorThread(int32_t p_nStackSize, const char* p_szName);
void DeleteVantorThread(CVantorThread* p_pThread);

// Names a thread for debuggers and system tools (cut to 15 characters for the kernel).
// kVantorCurrentThread names the calling thread; otherwise the id is a thread id of this process.
void SetDebuggerThreadName(uint32_t p_nThreadId, const char* p_szName);
