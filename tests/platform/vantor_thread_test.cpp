/*
 * Runs worker bodies on real threads and compares what a body sees of its own thread with what the
 * thread object reports. A test creates a thread, binds a worker with SetWorker, calls Start and
 * then Join, and only then reads the worker's plain fields. The remaining tests cover rebinding a
 * worker, calls on a thread that never ran, and renaming a running thread by its id.
 */
#include "platform/vantor_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Lets unique_ptr release a thread through DeleteVantorThread, the counterpart of
// CreateVantorThread, instead of a plain delete. The workers are locals declared after the
// pointer, so they are destroyed first; a started body must be joined before the scope ends.
struct SThreadDeleter
{
    void operator()(CVantorThread* p_pThread) const { DeleteVantorThread(p_pThread); }
};
using ThreadPtr = std::unique_ptr<CVantorThread, SThreadDeleter>;

// Records what the body saw of its own thread.
class CProbeWorker : public CVantorThreadWorker
{
public:
    // Runs on the new thread and writes plain members without a lock, so a test may read them only
    // after Join has returned.
    void Run() override
    {
        ++m_nRuns;
        m_nTid = static_cast<uint32_t>(syscall(SYS_gettid));
        char l_szName[32] = {};
        pthread_getname_np(pthread_self(), l_szName, sizeof(l_szName));
        m_sOsName = l_szName;
        pthread_attr_t l_Attr;
        // On failure m_nStackSize keeps its 0, which fails the minimum check. The attributes must
        // be destroyed after a successful call because they may own memory.
        if (pthread_getattr_np(pthread_self(), &l_Attr) == 0)
        {
            pthread_attr_getstacksize(&l_Attr, &m_nStackSize);
            pthread_attr_destroy(&l_Attr);
        }
    }

    std::atomic<int> m_nRuns{0};
    uint32_t m_nTid = 0;
    std::string m_sOsName;
    size_t m_nStackSize = 0;
};

TEST(VantorThread, NamesAreKeptWholeUpTo35CharactersAndCutForTheKernel)
{
    struct SCase
    {
        const char* m_szGiven;
        std::string m_sKept;
    };
    const std::string l_s35(35, 'a');
    // The five C's lie past the limit, so a cut at the wrong place would show in the kept name.
    const std::string l_s40 = std::string(35, 'b') + "CCCCC";
    const SCase l_Cases[] = {
        {nullptr, "Vantor Thread"},
        {"VideoStreamWorker", "VideoStreamWorker"},
        {l_s35.c_str(), l_s35},
        {l_s40.c_str(), std::string(35, 'b')},
    };
    for (const SCase& l_Case : l_Cases)
    {
        ThreadPtr l_pThread(CreateVantorThread(1024, l_Case.m_szGiven));
        ASSERT_NE(l_pThread, nullptr);
        EXPECT_EQ(l_pThread->GetName(), l_Case.m_sKept);
        EXPECT_EQ(l_pThread->GetStackSize(), 1024) << "the requested size stays in the object";

        CProbeWorker l_Worker;
        l_pThread->SetWorker(&l_Worker);
        l_pThread->Start();
        l_pThread->Join();
        EXPECT_EQ(l_Worker.m_nRuns.load(), 1);
        // Linux holds 16 bytes for a thread name including the terminator, so "VideoStreamWorker"
        // reads back as "VideoStreamWork".
        EXPECT_EQ(l_Worker.m_sOsName, l_Case.m_sKept.substr(0, 15));
        // The id must still be readable after the thread has ended.
        EXPECT_EQ(l_pThread->GetThreadId(), l_Worker.m_nTid);
    }
}

TEST(VantorThread, SmallStacksAreRaisedToASafeMinimum)
{
    // 0 and 1024 lie far below the 256 KiB floor, and 66560 is no multiple of a 4096-byte page;
    // the two largest must not be reduced.
    for (int32_t l_nRequested : {0, 1024, 65536, 66560, 524288, 1048576})
    {
        size_t l_nSafe = GetSafeThreadStackSize(l_nRequested);
        EXPECT_GE(l_nSafe, size_t(256 * 1024));
        EXPECT_GE(l_nSafe, size_t(l_nRequested));
        EXPECT_EQ(l_nSafe % size_t(sysconf(_SC_PAGESIZE)), 0u);
    }

    ThreadPtr l_pThread(CreateVantorThread(1024, "VideoWorker"));
    CProbeWorker l_Worker;
    l_pThread->SetWorker(&l_Worker);
    l_pThread->Start();
    l_pThread->Join();
    // Measured from inside the running thread, so it shows that Start applies the raised size
    // although the object was given 1024.
    EXPECT_GE(l_Worker.m_nStackSize, size_t(256 * 1024));
}

TEST(VantorThread, StartAfterTheBodyEndedRunsItAgainOnANewThread)
{
    ThreadPtr l_pThread(CreateVantorThread(524288, "LoadResource"));
    CProbeWorker l_Worker;
    l_pThread->SetWorker(&l_Worker);
    l_pThread->Start();
    l_pThread->Join();
    // Saved now because the later runs overwrite m_nTid. It is checked only against 0, since the
    // kernel may give an ended thread's id out again.
    uint32_t l_nFirstTid = l_Worker.m_nTid;
    // The second start joins the ended run first; no Join in between.
    l_pThread->Start();
    l_pThread->Start();
    l_pThread->Join();
    // One run came from the joined start and two from the back-to-back starts, so no start was
    // dropped.
    EXPECT_EQ(l_Worker.m_nRuns.load(), 3);
    EXPECT_NE(l_nFirstTid, 0u);
    EXPECT_EQ(l_pThread->GetThreadId(), l_Worker.m_nTid);
}

TEST(VantorThread, AWorkerBoundToASecondThreadLeavesTheFirst)
{
    ThreadPtr l_pFirst(CreateVantorThread(0, "First"));
    ThreadPtr l_pSecond(CreateVantorThread(0, "Second"));
    CProbeWorker l_Worker;
    l_pFirst->SetWorker(&l_Worker);
    l_pSecond->SetWorker(&l_Worker);
    // A worker has one thread at a time: the second SetWorker also clears the first thread's
    // pointer, and both directions of the link must agree.
    EXPECT_EQ(l_pFirst->GetWorker(), nullptr);
    EXPECT_EQ(l_pSecond->GetWorker(), &l_Worker);
    EXPECT_EQ(l_Worker.GetThread(), l_pSecond.get());

    l_pFirst->Start();
    l_pFirst->Join();
    EXPECT_EQ(l_Worker.m_nRuns.load(), 0) << "the first thread only names itself";

    // Replacing a worker unbinds the old one too, so it keeps no pointer to a thread that no
    // longer runs it.
    CProbeWorker l_Other;
    l_pSecond->SetWorker(&l_Other);
    EXPECT_EQ(l_Worker.GetThread(), nullptr);
    EXPECT_EQ(l_Other.GetThread(), l_pSecond.get());
}

TEST(VantorThread, OperationsOnANeverStartedThreadReturnAtOnce)
{
    ThreadPtr l_pThread(CreateVantorThread(1024, "Idle"));
    l_pThread->Suspend();
    l_pThread->Resume();
    l_pThread->Join();
    l_pThread->Kill();
    l_pThread->PlatformPrepare();
    l_pThread->SetPlatformParameter(0x40000001);
    // The static_cast is unchecked and relies on CreateVantorThread making a CVantorThreadPC.
    EXPECT_FALSE(static_cast<CVantorThreadPC*>(l_pThread.get())->HasHandle());
    DeleteVantorThread(nullptr);
}

TEST(VantorThread, SetDebuggerThreadNameNamesAnotherThreadById)
{
    ThreadPtr l_pThread(CreateVantorThread(0, "Namer"));
    // Keeps the thread alive until released, because only a live thread can be renamed, then reads
    // its own name back.
    class CWaitWorker : public CVantorThreadWorker
    {
    public:
        void Run() override
        {
            while (!m_bRelease.load())
                usleep(1000);
            char l_szName[32] = {};
            pthread_getname_np(pthread_self(), l_szName, sizeof(l_szName));
            m_sName = l_szName;
        }
        std::atomic<bool> m_bRelease{false};
        std::string m_sName;
    } l_Worker;
    l_pThread->SetWorker(&l_Worker);
    l_pThread->Start();
    // The body names itself first; let it, then rename it from here.
    for (int i = 0; i < 1000; ++i)
    {
        char l_szPath[64];
        // This proc file holds the kernel's name for one thread of the process.
        snprintf(l_szPath, sizeof(l_szPath), "/proc/self/task/%u/comm", l_pThread->GetThreadId());
        FILE* l_pFile = fopen(l_szPath, "r");
        char l_szComm[32] = {};
        if (l_pFile != nullptr)
        {
            if (fgets(l_szComm, sizeof(l_szComm), l_pFile) == nullptr)
                l_szComm[0] = '\0';
            fclose(l_pFile);
        }
        // Compares five characters because the line read from comm ends in a newline. The loop
        // gives up after 1000 tries, about a second of sleeping.
        if (strncmp(l_szComm, "Namer", 5) == 0)
            break;
        usleep(1000);
    }
    SetDebuggerThreadName(l_pThread->GetThreadId(), "NetworkBufferOut2");
    // Must follow the rename, as the body reads its name as soon as it sees the flag.
    l_Worker.m_bRelease = true;
    l_pThread->Join();
    EXPECT_EQ(l_Worker.m_sName, "NetworkBufferOu");
}

} // namespace
