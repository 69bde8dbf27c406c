#include "qxkrel/event.h"
#include "qxkrel/fast_mutex.h"
#include "qxkrel/fast_mutex_lock.h"
#include "qxkrel/thread_controller.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <malloc.h>

#include <string>

using namespace nQXKREL000;
using nQXKRELS100::tStatus;

namespace
{

constexpr u32 kNoWait = 0;
constexpr i32 kSomeError = -1;

tStatus FailedStatus()
{
    tStatus l_Status;
    l_Status.m_Code = kSomeError;
    return l_Status;
}

// A body that reports the thread it ran on, then waits to be released.
class cProbe : public iThread
{
public:
    explicit cProbe(tStatus& a_rStatus) : m_Started(false, a_rStatus), m_Release(false, a_rStatus) {}
    void Run() override
    {
        m_ThreadId = GetCurrentThreadId();
        m_Started.Set();
        tStatus l_Status;
        m_Release.Wait(INFINITE, l_Status);
    }
    static std::wstring ThreadName(HANDLE a_Thread)
    {
        using tGetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        const auto l_pGet = reinterpret_cast<tGetThreadDescription>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        if (!l_pGet) return L"<no GetThreadDescription>";
        PWSTR l_pName = nullptr;
        if (FAILED(l_pGet(a_Thread, &l_pName)) || !l_pName) return L"";
        std::wstring l_Name = l_pName;
        LocalFree(l_pName);
        return l_Name;
    }

    tEvent m_Started;
    tEvent m_Release;
    DWORD m_ThreadId = 0;
};

} // namespace

TEST(FastMutex, NothingIsCreatedAfterAnError)
{
    tStatus l_Status = FailedStatus();
    tFastMutex l_Mutex(l_Status);
    tFastMutex l_Zeroed(kZeroFirst, l_Status);
    tEvent l_Event(true, l_Status);
    EXPECT_FALSE(l_Mutex.IsInitialised());
    EXPECT_FALSE(l_Zeroed.IsInitialised());
    EXPECT_FALSE(l_Event.IsValid());
    EXPECT_EQ(kSomeError, l_Status.Code());
}

TEST(FastMutex, IsRecursiveAndExcludesOtherThreads)
{
    tStatus l_Status;
    tFastMutex l_Mutex(kZeroFirst, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    ASSERT_TRUE(l_Mutex.IsInitialised());

    // Two threads each add to a shared counter many times, each addition inside a doubly taken lock; a lock
    // that excluded nobody would lose additions.
    constexpr int kAdditions = 200000;
    struct tShared
    {
        tFastMutex* m_pMutex;
        volatile long m_Counter;
    } l_Shared{&l_Mutex, 0};
    const auto l_Add = [](void* a_pShared) -> DWORD {
        auto* l_pShared = static_cast<tShared*>(a_pShared);
        for (int l_Index = 0; l_Index < kAdditions; ++l_Index)
        {
            const tFastMutexLock l_Outer(*l_pShared->m_pMutex);
            const tFastMutexLock l_Inner(*l_pShared->m_pMutex);
            l_pShared->m_Counter = l_pShared->m_Counter + 1;
        }
        return 0;
    };
    HANDLE l_Threads[] = {CreateThread(nullptr, 0, l_Add, &l_Shared, 0, nullptr),
                          CreateThread(nullptr, 0, l_Add, &l_Shared, 0, nullptr)};
    WaitForMultipleObjects(2, l_Threads, TRUE, INFINITE);
    for (HANDLE l_Thread : l_Threads) CloseHandle(l_Thread);
    EXPECT_EQ(2 * kAdditions, l_Shared.m_Counter);
}

TEST(Event, WaitReportsTimeOutAndFailure)
{
    tStatus l_Status;
    tEvent l_Automatic(true, l_Status);
    tEvent l_Manual(false, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());

    EXPECT_FALSE(l_Automatic.Wait(kNoWait, l_Status));
    EXPECT_EQ(nQXKRELS100::kKRELStatusTimeout, l_Status.Code());

    tStatus l_Second;
    l_Automatic.Set();
    EXPECT_TRUE(l_Automatic.Wait(kNoWait, l_Second));
    EXPECT_FALSE(l_Automatic.Wait(kNoWait, l_Second)) << "an automatic-reset event releases one wait";
    l_Second.Clear();
    l_Manual.Set();
    EXPECT_TRUE(l_Manual.Wait(kNoWait, l_Second));
    EXPECT_TRUE(l_Manual.Wait(kNoWait, l_Second)) << "a manual-reset event stays signalled";
    EXPECT_TRUE(l_Second.IsSuccess());

    // An event that was never created cannot be waited on.
    tStatus l_Refused = FailedStatus();
    tEvent l_Missing(true, l_Refused);
    tStatus l_Third;
    EXPECT_FALSE(l_Missing.Wait(INFINITE, l_Third));
    EXPECT_EQ(nQXKRELS100::kKRELStatusWaitFailed, l_Third.Code());

    tStatus l_Failed = FailedStatus();
    l_Manual.Set();
    EXPECT_FALSE(l_Manual.Wait(kNoWait, l_Failed)) << "an error already held stops the wait";
}

TEST(ThreadController, RunsNamedThreadAndRefusesSecondStart)
{
    tStatus l_Status;
    cProbe l_Probe(l_Status);
    tThreadController l_Controller;
    l_Controller.Start(&l_Probe, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    EXPECT_TRUE(l_Controller.IsRunning());
    EXPECT_TRUE(l_Controller.HasThread());
    ASSERT_TRUE(l_Probe.m_Started.Wait(INFINITE, l_Status));
    EXPECT_NE(GetCurrentThreadId(), l_Probe.m_ThreadId);
    EXPECT_EQ(l_Controller.ThreadId(), l_Probe.m_ThreadId);
    // The thread is named by the time Start returns.
    EXPECT_EQ(L"kavri", cProbe::ThreadName(l_Controller.ThreadHandle()));
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(l_Controller.ThreadHandle()));

    // A second start while the first thread runs is refused and leaves that thread alone.
    cProbe l_Other(l_Status);
    const HANDLE l_FirstThread = l_Controller.ThreadHandle();
    tStatus l_Second;
    l_Controller.Start(&l_Other, l_Second);
    EXPECT_EQ(nQXKRELS100::kKRELStatusThreadRunning, l_Second.Code());
    EXPECT_EQ(l_FirstThread, l_Controller.ThreadHandle());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(l_FirstThread, kNoWait));

    l_Probe.m_Release.Set();
    l_Controller.Join();
    EXPECT_FALSE(l_Controller.IsRunning());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(l_FirstThread, kNoWait));

    // Once joined, the controller starts again on a new thread.
    tStatus l_Third;
    l_Controller.Start(&l_Other, l_Third);
    ASSERT_TRUE(l_Third.IsSuccess());
    ASSERT_TRUE(l_Other.m_Started.Wait(INFINITE, l_Third));
    EXPECT_NE(l_Probe.m_ThreadId, l_Other.m_ThreadId);
    l_Other.m_Release.Set();
    l_Controller.Join();
    l_Controller.ReleaseThread();
    EXPECT_FALSE(l_Controller.HasThread());
}

// A process may end as soon as a start returns, and its end kills the new thread wherever it is. In the
// runtime's start-up, before the body, the thread takes the heaps' locks, which what runs at the exit takes
// too. So a start returns only once the thread is past that: with both heaps held from then on, the body
// still runs.
TEST(ThreadController, StartReturnsOnceTheThreadIsPastTheRuntimeStartUp)
{
    constexpr int kRounds = 20;
    constexpr DWORD kHangMs = 10000;
    const HANDLE l_Heaps[] = {reinterpret_cast<HANDLE>(_get_heap_handle()), GetProcessHeap()};
    for (int l_Round = 0; l_Round < kRounds; ++l_Round)
    {
        tStatus l_Status;
        cProbe l_Probe(l_Status);
        tThreadController l_Controller;
        l_Controller.Start(&l_Probe, l_Status);
        ASSERT_TRUE(l_Status.IsSuccess());
        for (HANDLE l_Heap : l_Heaps) HeapLock(l_Heap);
        const bool l_Ran = WaitForSingleObject(l_Probe.m_Started.Handle(), kHangMs) == WAIT_OBJECT_0;
        for (HANDLE l_Heap : l_Heaps) HeapUnlock(l_Heap);
        l_Probe.m_Release.Set();
        l_Controller.Join();
        ASSERT_TRUE(l_Ran) << "round " << l_Round << ": the thread was still starting when Start returned";
    }
}

TEST(ThreadController, StartsNothingAfterAnError)
{
    tStatus l_Status;
    cProbe l_Probe(l_Status);
    tThreadController l_Controller;
    tStatus l_Failed = FailedStatus();
    l_Controller.Start(&l_Probe, l_Failed);
    EXPECT_FALSE(l_Controller.HasThread());
    EXPECT_FALSE(l_Controller.IsRunning());
    EXPECT_EQ(kSomeError, l_Failed.Code());
}
