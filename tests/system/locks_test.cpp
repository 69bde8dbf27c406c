// Batches, finalisation and unloading in every order that a host's threads can make them: each call
// returns, and once a batch has ended no lock of the library is held in this process or in another one.
// A call that hangs ends the program with a message naming it: the locks it holds could not be released.
#include "system_test_support.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace nKavriSystemTest;
using nKavriTest::cChildProcess;
using nKavriTest::cNamedEvent;
using nKavriTest::cScratchDir;

namespace
{

constexpr DWORD kHangMs = 60000;

// Ends the program with a message naming the call that hung: the locks it holds could not be released.
[[noreturn]] void Hung(const char* a_pWhat)
{
    std::printf("hung: %s\n", a_pWhat);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    std::abort();
}

// An event that one thread sets and another waits for; a wait that runs out ends the program.
class cSignal
{
public:
    cSignal() : m_Event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~cSignal() { CloseHandle(m_Event); }
    cSignal(const cSignal&) = delete;
    cSignal& operator=(const cSignal&) = delete;
    void Set() { SetEvent(m_Event); }
    bool IsSet() const { return WaitForSingleObject(m_Event, 0) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return m_Event; }
    void Wait(const char* a_pWhat)
    {
        if (WaitForSingleObject(m_Event, kHangMs) != WAIT_OBJECT_0) Hung(a_pWhat);
    }

private:
    HANDLE m_Event;
};

// A call made on a thread of its own; Finish waits for it to return.
class cCall
{
public:
    explicit cCall(std::function<void()> a_Call)
        : m_Thread([this, l_Call = std::move(a_Call)] {
              l_Call();
              m_Done.Set();
          })
    {
    }
    ~cCall()
    {
        if (m_Thread.joinable()) m_Thread.join();
    }
    cCall(const cCall&) = delete;
    cCall& operator=(const cCall&) = delete;
    void Finish(const char* a_pWhat)
    {
        m_Done.Wait(a_pWhat);
        m_Thread.join();
    }
    bool HasReturned() const { return m_Done.IsSet(); }
    HANDLE Returned() const { return m_Done.Handle(); }

private:
    cSignal m_Done;
    std::thread m_Thread;
};

// Calls a_Poll until it answers something else than a_While; the library has then moved on.
void WaitWhile(int32_t a_While, const std::function<int32_t()>& a_Poll, const char* a_pWhat)
{
    const ULONGLONG l_End = GetTickCount64() + kHangMs;
    while (a_Poll() == a_While)
    {
        if (GetTickCount64() > l_End) Hung(a_pWhat);
        SwitchToThread();
    }
}

constexpr const wchar_t* kGo = L"kavri-locks-go";

// Identifies the chassis of the "TL-R2" controller: exit code 0 once this process could take "kavria.loc"
// and commit.
KAVRI_TEST_CHILD(CommitFromAnotherProcess)
{
    cSession l_Session;
    if (l_Session.Result() < 0) return 1;
    const uint64_t l_Left = Pxi1ChassisOf(l_Session, "TL-R2");
    return Kavri_IdentifyPxi1Chassis(l_Session, l_Left, "Tamsin Labs", "TL-8") == 0 ? 0 : 2;
}

void ExpectAnotherProcessCommits()
{
    cChildProcess l_Child("CommitFromAnotherProcess");
    const int l_Exit = l_Child.Wait(kHangMs);
    EXPECT_NE(-1, l_Exit) << "another process waited for \"kavria.loc\": a lock is still held";
    EXPECT_EQ(0, l_Exit);
}

class Locks : public testing::Test
{
protected:
    void SetUp() override { InstallSampleRack(L"sample.rack"); }
};

// A callback of one session that waits for the state lock which another thread's batch holds.
struct tWaitingCallback
{
    uint64_t m_Session = 0;
    cSignal m_Entered;
    std::atomic<int32_t> m_Result{1};
    std::atomic<bool> m_Once{false};
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tWaitingCallback*>(a_Context);
        if (l_pThis->m_Once.exchange(true)) return 0;
        l_pThis->m_Entered.Set();
        uint32_t l_Count = 0;
        l_pThis->m_Result = Kavri_GetComponentCount(l_pThis->m_Session, KAVRI_KINDS_ALL, &l_Count);
        return 0;
    }
};

enum class tBatchThreadCall
{
    FinalizeOwnSession,
    Initialize,
};

class BatchThreadDuringFinalize : public Locks, public testing::WithParamInterface<tBatchThreadCall>
{
};

} // namespace

// Thread T holds a batch of session 1. A record reaches session 2, whose callback waits for the state lock
// that T holds; thread U finalises session 2 and waits for that callback. T then calls Kavri_Finalize of
// its own session, or Kavri_Initialize: neither may wait for U while U waits for T.
TEST_P(BatchThreadDuringFinalize, NothingWaitsInACircle)
{
    uint64_t l_Batch = 0, l_Other = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Batch));
    ASSERT_LE(0, Kavri_Initialize(&l_Other));
    tWaitingCallback l_Waiting;
    l_Waiting.m_Session = l_Other;
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Other, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                   tWaitingCallback::Callback, reinterpret_cast<uint64_t>(&l_Waiting)));

    cSignal l_BatchStarted, l_Go;
    int32_t l_Start = 1, l_Call = 1, l_End = 1;
    uint64_t l_New = 0;
    cCall l_BatchThread([&] {
        l_Start = Kavri_StartBatchUpdate(l_Batch);
        l_BatchStarted.Set();
        l_Go.Wait("the batch thread's go");
        if (GetParam() == tBatchThreadCall::FinalizeOwnSession)
        {
            Kavri_Finalize(l_Batch);
            return;
        }
        l_Call = Kavri_Initialize(&l_New);
        l_End = Kavri_RevertBatchUpdate(l_Batch);
    });
    l_BatchStarted.Wait("the start of the batch");
    ASSERT_EQ(0, l_Start);
    // The second event of the PXI services is posted without the state lock: the callback gets it and waits.
    EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
    l_Waiting.m_Entered.Wait("the callback of the other session");

    cSignal l_Finalizing;
    cCall l_Finalize([&] {
        l_Finalizing.Set();
        Kavri_Finalize(l_Other);
    });
    l_Finalizing.Wait("the finalising thread");
    l_Go.Set();
    l_BatchThread.Finish(GetParam() == tBatchThreadCall::FinalizeOwnSession
                             ? "Kavri_Finalize of the batch's session on its own thread"
                             : "Kavri_Initialize on the batch's thread");
    l_Finalize.Finish("Kavri_Finalize of the session whose callback waited for the batch");
    EXPECT_EQ(0, l_Waiting.m_Result);

    if (GetParam() == tBatchThreadCall::Initialize)
    {
        EXPECT_LE(0, l_Call);
        EXPECT_NE(0u, l_New);
        EXPECT_EQ(0, l_End);
        Kavri_Finalize(l_New);
        Kavri_Finalize(l_Batch);
    }
    uint32_t l_Count = 0;
    EXPECT_EQ(KAVRI_ERROR_NOT_INITIALIZED, Kavri_GetComponentCount(l_Batch, KAVRI_KINDS_ALL, &l_Count));
    ExpectAnotherProcessCommits();
}

INSTANTIATE_TEST_SUITE_P(Calls, BatchThreadDuringFinalize,
                         testing::Values(tBatchThreadCall::FinalizeOwnSession, tBatchThreadCall::Initialize),
                         [](const testing::TestParamInfo<tBatchThreadCall>& a_rInfo) {
                             return a_rInfo.param == tBatchThreadCall::Initialize ? "Initialize" : "FinalizeOwnSession";
                         });

namespace
{

// Calls that the batch's thread makes while its session's finalise waits on another thread.
constexpr int kCallsDuringFinalize = 2000;

// A session whose batch is to end while another thread finalises it, a chassis of it to change in the
// batch, and unless it is to be the last, a second session that keeps the library built.
class cFinalisedSession
{
public:
    explicit cFinalisedSession(bool a_Last) : m_Last(a_Last)
    {
        EXPECT_LE(0, Kavri_Initialize(&m_Session));
        if (!a_Last)
        {
            EXPECT_LE(0, Kavri_Initialize(&m_Keeper));
        }
        m_Chassis = Pxi1ChassisOf(m_Session, "VX-R18");
        EXPECT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, m_Chassis, "Velmora", "VX-1018"));
        m_Before = IdentFile();
    }
    ~cFinalisedSession()
    {
        if (!m_Last) Kavri_Finalize(m_Keeper);
    }
    cFinalisedSession(const cFinalisedSession&) = delete;
    cFinalisedSession& operator=(const cFinalisedSession&) = delete;

    uint64_t Id() const { return m_Session; }

    // On the batch's thread: starts the batch, changes the chassis with a_Change, then waits for Go.
    void BeginBatch(int32_t (*a_Change)(uint64_t a_Session, uint64_t a_Chassis))
    {
        m_Start = Kavri_StartBatchUpdate(m_Session);
        m_Change = a_Change(m_Session, m_Chassis);
        m_BatchStarted.Set();
        m_Go.Wait("the batch thread's go");
    }
    // On the test's thread: returns once the batch runs, its change made.
    void WaitForBatch()
    {
        m_BatchStarted.Wait("the start of the batch");
        EXPECT_EQ(0, m_Start);
        EXPECT_EQ(0, m_Change);
    }
    void Go() { m_Go.Set(); }

    // Once both calls have returned: the batch was committed; the last session took the library down,
    // otherwise another thread gets the state lock; and another process gets "kavria.loc".
    void ExpectCommittedAndReleased()
    {
        EXPECT_TRUE(m_Before != IdentFile()) << "the batch was not committed";
        uint32_t l_Count = 0;
        if (m_Last)
        {
            EXPECT_EQ(KAVRI_ERROR_NOT_INITIALIZED, Kavri_GetComponentCount(m_Session, KAVRI_KINDS_ALL, &l_Count));
        }
        else
        {
            int32_t l_Query = 1;
            cCall([&] {
                l_Query = Kavri_GetComponentCount(m_Keeper, KAVRI_KINDS_ALL, &l_Count);
            }).Finish("a query once the batch had ended");
            EXPECT_EQ(0, l_Query);
        }
        ExpectAnotherProcessCommits();
    }

private:
    bool m_Last;
    uint64_t m_Session = 0;
    uint64_t m_Keeper = 0;
    uint64_t m_Chassis = 0;
    std::string m_Before;
    cSignal m_BatchStarted;
    cSignal m_Go;
    int32_t m_Start = 1;
    int32_t m_Change = 1;
};

// The session of a batch is finalised on another thread while the batch runs: the finalise waits for the
// batch, which goes on and ends as usual; a new batch of that session is refused meanwhile. a_Last: the
// session is the process's only one, and a refresh of the PXI services thread is waiting for the lock.
void FinalizeDuringBatch(bool a_Last)
{
    cFinalisedSession l_Finalised(a_Last);
    const uint64_t l_Session = l_Finalised.Id();
    int32_t l_Finish = 1, l_Refused = 0, l_During = 0;
    cCall l_BatchThread([&] {
        l_Finalised.BeginBatch([](uint64_t a_Session, uint64_t a_Chassis) {
            return Kavri_SetTriggerRoute(a_Session, a_Chassis, 2, KAVRI_ROUTE_FROM_BUS1);
        });
        // A second start is refused as a second batch until the other thread begins to finalise.
        WaitWhile(
            KAVRI_ERROR_OPERATION_NOT_SUPPORTED, [&] { return l_Refused = Kavri_StartBatchUpdate(l_Session); },
            "the finalise of the batch's session to begin");
        // The batch goes on as usual while the finalise waits for it: the session stays usable on this
        // thread however long the batch lasts, and the other thread meanwhile gets every chance to run.
        for (int l_Call = 0; l_Call < kCallsDuringFinalize && l_During == 0; ++l_Call)
        {
            uint32_t l_Count = 0;
            l_During = Kavri_GetComponentCount(l_Session, KAVRI_KINDS_ALL, &l_Count);
            SwitchToThread();
        }
        l_Finish = Kavri_FinishBatchUpdate(l_Session);
    });
    l_Finalised.WaitForBatch();
    // A change of the system: the PXI services thread's refresh now waits for the batch's state lock.
    if (a_Last)
    {
        EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x1));
    }

    cCall l_Finalize([&] { Kavri_Finalize(l_Session); });
    l_Finalised.Go();
    l_BatchThread.Finish("the end of the batch while its session was finalised on another thread");
    l_Finalize.Finish("Kavri_Finalize of a session whose batch another thread holds");
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, l_Refused);
    EXPECT_EQ(0, l_During) << "the session closed under its batch";
    EXPECT_EQ(0, l_Finish) << "the batch's thread could not end its batch";
    l_Finalised.ExpectCommittedAndReleased();
}

} // namespace

TEST_F(Locks, SessionFinalisedOnAnotherThreadThanItsBatch)
{
    FinalizeDuringBatch(false);
}

TEST_F(Locks, LastSessionFinalisedOnAnotherThreadThanItsBatch)
{
    FinalizeDuringBatch(true);
}

namespace
{

// How long a call that must wait is given to return early, so that the fault shows. Only a call that
// waits as it should costs the test this time; nothing is asserted of it.
constexpr DWORD kEarlyReturnWindowMs = 1500;

// Waits until one of the two calls has returned, or the window has passed.
void WaitForEitherReturn(const cCall& a_rFirst, const cCall& a_rSecond)
{
    const HANDLE l_Returned[] = {a_rFirst.Returned(), a_rSecond.Returned()};
    WaitForMultipleObjects(2, l_Returned, FALSE, kEarlyReturnWindowMs);
}

// Holds "pxiident.ini" open without sharing its deletion, as a reader through fopen does: the library's
// save cannot replace it and retries until the hold ends. WaitForSave returns once a save has begun (its
// temporary file appears next to the file).
class cHeldIdentFile
{
public:
    cHeldIdentFile()
        : m_Watch(FindFirstChangeNotificationW(RmFolder().c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME)),
          m_File(CreateFileW((RmFolder() + L"pxiident.ini").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~cHeldIdentFile()
    {
        Release();
        if (m_Watch != INVALID_HANDLE_VALUE) FindCloseChangeNotification(m_Watch);
    }
    cHeldIdentFile(const cHeldIdentFile&) = delete;
    cHeldIdentFile& operator=(const cHeldIdentFile&) = delete;

    bool IsHeld() const { return m_Watch != INVALID_HANDLE_VALUE && m_File != INVALID_HANDLE_VALUE; }
    void WaitForSave(const char* a_pWhat)
    {
        if (WaitForSingleObject(m_Watch, kHangMs) != WAIT_OBJECT_0) Hung(a_pWhat);
    }
    void Release()
    {
        if (m_File != INVALID_HANDLE_VALUE) CloseHandle(m_File);
        m_File = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_Watch;
    HANDLE m_File;
};

// The batch's thread finishes its batch while "pxiident.ini" cannot be replaced, so that the commit
// retries its save long after the batch itself has ended; meanwhile another thread finalises the batch's
// session. That finalise returns only after the finish has returned, and as the last session it tears
// nothing down under the commit.
void FinalizeDuringFinish(bool a_Last)
{
    cFinalisedSession l_Finalised(a_Last);
    const uint64_t l_Session = l_Finalised.Id();
    int32_t l_Finish = 1;
    cCall l_BatchThread([&] {
        l_Finalised.BeginBatch([](uint64_t a_Session, uint64_t a_Chassis) {
            return Kavri_SetLineReservation(a_Session, a_Chassis, 1, 3, KAVRI_RESERVATION_STATIC);
        });
        l_Finish = Kavri_FinishBatchUpdate(l_Session);
    });
    l_Finalised.WaitForBatch();

    cHeldIdentFile l_Held;
    EXPECT_TRUE(l_Held.IsHeld());
    l_Finalised.Go();
    l_Held.WaitForSave("the save of the batch's commit");
    bool l_FinishHadReturned = false;
    cCall l_Finalize([&] {
        Kavri_Finalize(l_Session);
        l_FinishHadReturned = l_BatchThread.HasReturned();
    });
    WaitForEitherReturn(l_Finalize, l_BatchThread);
    l_Held.Release();
    l_BatchThread.Finish("the finish of a batch whose save was held up");
    l_Finalize.Finish("Kavri_Finalize of a session whose batch was being finished");
    EXPECT_TRUE(l_FinishHadReturned) << "Kavri_Finalize returned while the finish of its session's batch ran";
    EXPECT_EQ(0, l_Finish);
    l_Finalised.ExpectCommittedAndReleased();
}

} // namespace

TEST_F(Locks, SessionFinalisedWhileItsBatchIsBeingFinished)
{
    FinalizeDuringFinish(false);
}

TEST_F(Locks, LastSessionFinalisedWhileItsBatchIsBeingFinished)
{
    FinalizeDuringFinish(true);
}

namespace
{

// A callback that stays in until the test lets it go.
struct tBlockingCallback
{
    cSignal m_Entered;
    cSignal m_Release;
    std::atomic<bool> m_Returned{false};
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tBlockingCallback*>(a_Context);
        l_pThis->m_Entered.Set();
        l_pThis->m_Release.Wait("the release of a callback");
        l_pThis->m_Returned = true;
        return 0;
    }
    uint64_t Context() { return reinterpret_cast<uint64_t>(this); }
};

} // namespace

// The batch's thread and another thread both finalise the batch's session while a callback of that
// session runs: neither returns before the callback has, since a host may free the callback's context
// once its Kavri_Finalize has returned.
TEST_F(Locks, EveryFinaliseOfASessionWaitsForItsCallback)
{
    uint64_t l_Session = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    tBlockingCallback l_Callback;
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                   tBlockingCallback::Callback, l_Callback.Context()));
    cSignal l_BatchStarted, l_Go;
    int32_t l_Start = 1;
    bool l_OwnAfterCallback = false, l_OtherAfterCallback = false;
    cCall l_BatchThread([&] {
        l_Start = Kavri_StartBatchUpdate(l_Session);
        l_BatchStarted.Set();
        l_Go.Wait("the batch thread's go");
        Kavri_Finalize(l_Session);
        l_OwnAfterCallback = l_Callback.m_Returned;
    });
    l_BatchStarted.Wait("the start of the batch");
    ASSERT_EQ(0, l_Start);
    EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
    l_Callback.m_Entered.Wait("the callback");

    cCall l_Other([&] {
        Kavri_Finalize(l_Session);
        l_OtherAfterCallback = l_Callback.m_Returned;
    });
    l_Go.Set();
    WaitForEitherReturn(l_BatchThread, l_Other);
    l_Callback.m_Release.Set();
    l_BatchThread.Finish("Kavri_Finalize of the batch's session on the batch's thread");
    l_Other.Finish("Kavri_Finalize of the batch's session on another thread");
    EXPECT_TRUE(l_OwnAfterCallback) << "the batch thread's Kavri_Finalize returned while a callback ran";
    EXPECT_TRUE(l_OtherAfterCallback) << "the other thread's Kavri_Finalize returned while a callback ran";
    uint32_t l_Count = 0;
    EXPECT_EQ(KAVRI_ERROR_NOT_INITIALIZED, Kavri_GetComponentCount(l_Session, KAVRI_KINDS_ALL, &l_Count));
}

namespace
{

template <class tFunction>
tFunction Export(HMODULE a_Module, const char* a_pName)
{
    return reinterpret_cast<tFunction>(reinterpret_cast<void*>(GetProcAddress(a_Module, a_pName)));
}

int32_t CountRecord(const tKavriNotificationRecord*, uint64_t a_Context)
{
    SetEvent(reinterpret_cast<HANDLE>(a_Context));
    return 0;
}

} // namespace

// Loads a copy of the library as a plug-in would, opens a session and unloads the library without
// finalising it. Exit codes: 0 all well; 1 no copy or no load; 2 no session; 3 FreeLibrary failed; 4 the
// library was unloaded all the same; 5 its threads stopped; 6 it stayed loaded after the last finalise.
KAVRI_TEST_CHILD(UnloadWithSessionOpen)
{
    cScratchDir l_Dir;
    wchar_t l_Self[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"kavri.dll"), l_Self, MAX_PATH);
    const std::wstring l_Copy = l_Dir / L"kavri-plugin.dll";
    if (!CopyFileW(l_Self, l_Copy.c_str(), FALSE)) return 1;
    HMODULE l_Module = LoadLibraryW(l_Copy.c_str());
    if (!l_Module) return 1;
    const auto l_Initialize = Export<int32_t (*)(uint64_t*)>(l_Module, "Kavri_Initialize");
    const auto l_Finalize = Export<void (*)(uint64_t)>(l_Module, "Kavri_Finalize");
    const auto l_Register =
        Export<int32_t (*)(uint64_t, uint32_t, const tKavriNotificationFilter*, tKavriNotificationCallback, uint64_t)>(
            l_Module, "Kavri_RegisterNotificationHandler");
    uint64_t l_Session = 0;
    if (!l_Initialize || !l_Finalize || !l_Register || l_Initialize(&l_Session) < 0) return 2;
    HANDLE l_Heard = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (l_Register(l_Session, KAVRI_NOTIFY_SERVICE_EVENT, nullptr, CountRecord, reinterpret_cast<uint64_t>(l_Heard)) !=
        0)
        return 2;

    if (!FreeLibrary(l_Module)) return 3;
    if (GetModuleHandleW(l_Copy.c_str()) != l_Module) return 4;
    // The PXI services thread and the session's delivery thread still run.
    if (nKavriSimulator::RaiseSignal(0x2) == 0 || WaitForSingleObject(l_Heard, kHangMs) != WAIT_OBJECT_0) return 5;

    // A host that loads it again and finalises the session lets it go.
    if (LoadLibraryW(l_Copy.c_str()) != l_Module) return 4;
    l_Finalize(l_Session);
    FreeLibrary(l_Module);
    CloseHandle(l_Heard);
    return GetModuleHandleW(l_Copy.c_str()) == nullptr ? 0 : 6;
}

TEST_F(Locks, FreeLibraryWithASessionOpenLeavesTheLibraryLoaded)
{
    cChildProcess l_Child("UnloadWithSessionOpen");
    ASSERT_TRUE(l_Child.Started());
    const int l_Exit = l_Child.Wait(kHangMs);
    EXPECT_NE(-1, l_Exit) << "FreeLibrary with a session open hung the host";
    EXPECT_EQ(0, l_Exit);
}

TEST_F(Locks, BatchWhoseOpeningRefreshFailsStaysActiveUntilItEnds)
{
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    {
        // "pxiident.ini" moves on and stays locked against every reader while the batch starts.
        const std::wstring l_Ident = RmFolder() + L"pxiident.ini";
        const HANDLE l_File = CreateFileW(l_Ident.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, l_File);
        FILETIME l_Time = {};
        GetFileTime(l_File, nullptr, nullptr, &l_Time);
        ++l_Time.dwHighDateTime;
        SetFileTime(l_File, nullptr, nullptr, &l_Time);
        const int32_t l_Start = Kavri_StartBatchUpdate(l_Session);
        CloseHandle(l_File);
        EXPECT_GT(0, l_Start) << "the failed refresh is returned";
    }
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_StartBatchUpdate(l_Session)) << "the batch is active";
    EXPECT_EQ(0, Kavri_RevertBatchUpdate(l_Session));

    // The end gave the batch's level back: another thread and another process get the locks.
    int32_t l_Change = 1;
    cCall([&] {
        const uint64_t l_Right = Pxi1ChassisOf(l_Session, "VX-R18");
        l_Change = Kavri_IdentifyPxi1Chassis(l_Session, l_Right, "Velmora", "VX-1018");
    }).Finish("a change on another thread after the batch had ended");
    EXPECT_EQ(0, l_Change);
    ExpectAnotherProcessCommits();
}

TEST_F(Locks, FailedCommitOfABatchIsUndoneReportedAndReleased)
{
    cSession l_Session, l_Other;
    ASSERT_LE(0, l_Session.Result());
    ASSERT_LE(0, l_Other.Result());
    const uint64_t l_Right = Pxi1ChassisOf(l_Session, "VX-R18");
    const uint64_t l_Left = Pxi1ChassisOf(l_Session, "TL-R2");
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Right, "Velmora", "VX-1018"));
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Left, "Tamsin Labs", "TL-8"));
    cRecords l_Mine, l_Theirs;
    ASSERT_EQ(0, l_Mine.Register(l_Session, KAVRI_NOTIFY_FAILURE));
    ASSERT_EQ(0, l_Theirs.Register(l_Other, KAVRI_NOTIFY_FAILURE));
    const std::string l_Before = IdentFile();
    const uint32_t l_Number = U32Attribute(l_Session, l_Right, KAVRI_ATTR_CHASSIS_NUMBER);

    // The batch is saved, then the PXI services refuse to regenerate the system files for it: the commit
    // fails after "pxiident.ini" was written, and all of it is taken back.
    constexpr int32_t kRefused = -26900;
    ASSERT_EQ(0, Kavri_StartBatchUpdate(l_Session));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(l_Session, l_Right, 4, KAVRI_ROUTE_FROM_BUS3));
    ASSERT_EQ(0, Kavri_SetLineReservation(l_Session, l_Left, 1, 6, KAVRI_RESERVATION_STATIC));
    ASSERT_TRUE(nKavriSimulator::FailCall("initPXIEx", 0, kRefused));
    EXPECT_EQ(kRefused, Kavri_FinishBatchUpdate(l_Session));
    ASSERT_TRUE(nKavriSimulator::ClearFailures());

    uint32_t l_Source = 99;
    EXPECT_EQ(0, Kavri_GetTriggerRoute(l_Session, l_Right, 4, &l_Source));
    EXPECT_EQ(KAVRI_ROUTE_NONE, l_Source);
    uint32_t l_Reservation = 99;
    EXPECT_EQ(0, Kavri_GetLineReservation(l_Session, l_Left, 1, 6, &l_Reservation));
    EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, l_Reservation);
    EXPECT_EQ(l_Number, U32Attribute(l_Session, l_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_TRUE(l_Before == IdentFile()) << "the failed batch left a trace in the file";
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Other));
    for (cRecords* l_pRecords : {&l_Mine, &l_Theirs})
    {
        const auto l_Failures = l_pRecords->OfType(KAVRI_NOTIFY_FAILURE);
        ASSERT_EQ(1u, l_Failures.size());
        EXPECT_EQ(kRefused, l_Failures[0].status.code);
        EXPECT_EQ(l_Session.Id(), l_Failures[0].session);
    }

    // No level of the batch is left: another thread and another process get the locks.
    int32_t l_Change = 1;
    cCall([&] {
        l_Change = Kavri_SetTriggerRoute(l_Other, l_Right, 4, KAVRI_ROUTE_FROM_BUS3);
    }).Finish("a change on another thread after the failed batch");
    EXPECT_EQ(0, l_Change);
    ExpectAnotherProcessCommits();
}
