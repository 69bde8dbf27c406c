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

// The calls that wait for a delivery thread, made on a thread that holds a batch.
enum class tWaitingCall
{
    Flush,
    Register,
    Unregister,
    FinalizeOther,
};

constexpr const char* kWaitingCallNames[] = {"Flush", "Register", "Unregister", "FinalizeOther"};

class RefusedOnTheBatchThread : public Locks, public testing::WithParamInterface<tWaitingCall>
{
};

} // namespace

// A callback waits for the state lock that a batch holds; the batch's thread then makes a call that would
// wait for that callback's delivery thread. The call is refused instead of hanging the host for good: the
// notification calls on the batch's own session, the finalise on the session of the callback.
TEST_P(RefusedOnTheBatchThread, CallThatWouldWaitForTheBatchIsRefused)
{
    cSession l_Session, l_Other;
    ASSERT_LE(0, l_Session.Result());
    ASSERT_LE(0, l_Other.Result());
    const uint64_t l_Target = GetParam() == tWaitingCall::FinalizeOther ? l_Other.Id() : l_Session.Id();
    tWaitingCallback l_Waiting;
    l_Waiting.m_Session = l_Target;
    const uint64_t l_Context = reinterpret_cast<uint64_t>(&l_Waiting);
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Target, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                   tWaitingCallback::Callback, l_Context));

    cSignal l_BatchStarted, l_Go;
    int32_t l_Start = 1, l_Result = 1, l_End = 1;
    tKavriLastStatus l_Recorded{};
    cCall l_BatchThread([&] {
        l_Start = Kavri_StartBatchUpdate(l_Session);
        l_BatchStarted.Set();
        l_Go.Wait("the batch thread's go");
        switch (GetParam())
        {
        case tWaitingCall::Flush:
            l_Result = Kavri_FlushNotificationQueue(l_Target);
            break;
        case tWaitingCall::Register:
            l_Result = Kavri_RegisterNotificationHandler(l_Target, KAVRI_NOTIFY_SYSTEM_CHANGED, nullptr,
                                                         tWaitingCallback::Callback, l_Context);
            break;
        case tWaitingCall::Unregister:
            l_Result = Kavri_UnregisterNotificationHandler(l_Target, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                           tWaitingCallback::Callback, l_Context);
            break;
        case tWaitingCall::FinalizeOther:
            Kavri_Finalize(l_Target);
            l_Result = KAVRI_SUCCESS;
            break;
        }
        l_Recorded = LastStatus(l_Target);
        l_End = Kavri_RevertBatchUpdate(l_Session);
    });
    l_BatchStarted.Wait("the start of the batch");
    ASSERT_EQ(0, l_Start);
    // Posted without the state lock: the callback gets it and waits for the batch.
    EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
    l_Waiting.m_Entered.Wait("the callback that waits for the batch");
    l_Go.Set();
    l_BatchThread.Finish("a call on the batch's thread that waits for a delivery thread");
    if (GetParam() != tWaitingCall::FinalizeOther)
    {
        EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Result);
    }
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Recorded.code);
    EXPECT_EQ(0, l_End);

    // Once the batch has ended the callback gets its answer, and the refused call changed nothing.
    EXPECT_EQ(0, Kavri_FlushNotificationQueue(l_Target));
    EXPECT_EQ(0, l_Waiting.m_Result);
    EXPECT_EQ(0, Kavri_UnregisterNotificationHandler(l_Target, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                     tWaitingCallback::Callback, l_Context));
    EXPECT_EQ(KAVRI_ERROR_HANDLER_NOT_FOUND,
              Kavri_UnregisterNotificationHandler(l_Target, KAVRI_NOTIFY_SYSTEM_CHANGED, nullptr,
                                                  tWaitingCallback::Callback, l_Context));
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedOnTheBatchThread,
                         testing::Values(tWaitingCall::Flush, tWaitingCall::Register, tWaitingCall::Unregister,
                                         tWaitingCall::FinalizeOther),
                         [](const testing::TestParamInfo<tWaitingCall>& a_rInfo) {
                             return kWaitingCallNames[static_cast<int>(a_rInfo.param)];
                         });

namespace
{

// A callback that flushes and finalises its own session, each of which would wait for itself, then
// reads what was recorded for the session. With m_pWaiting it first has that callback of its session wait
// for the state lock, which a callback of the report at registration holds; with m_StartsBatch it starts a
// batch of its session before the flush.
struct tSelfWaitingCallback
{
    uint64_t m_Session = 0;
    tWaitingCallback* m_pWaiting = nullptr;
    bool m_StartsBatch = false;
    std::atomic<bool> m_Once{false};
    int32_t m_Start = 1;
    int32_t m_Flush = 1;
    tKavriLastStatus m_Finalize{};
    cSignal m_Done;
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tSelfWaitingCallback*>(a_Context);
        if (l_pThis->m_Once.exchange(true)) return 0;
        if (l_pThis->m_pWaiting)
        {
            EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
            l_pThis->m_pWaiting->m_Entered.Wait("the callback that waits for the report");
        }
        if (l_pThis->m_StartsBatch) l_pThis->m_Start = Kavri_StartBatchUpdate(l_pThis->m_Session);
        l_pThis->m_Flush = Kavri_FlushNotificationQueue(l_pThis->m_Session);
        Kavri_ClearStatus(l_pThis->m_Session);
        Kavri_Finalize(l_pThis->m_Session);
        l_pThis->m_Finalize = LastStatus(l_pThis->m_Session);
        l_pThis->m_Done.Set();
        return 0;
    }
    uint64_t Context() { return reinterpret_cast<uint64_t>(this); }
};

// Where the callback runs: on its session's delivery thread, or in the report at registration.
enum class tCallbackThread
{
    Delivery,
    Report,
};

class SelfWaitingCallback : public Locks, public testing::WithParamInterface<tCallbackThread>
{
};

} // namespace

// A flush or a finalise of its own session from a callback would wait for itself: on the delivery thread
// for that very thread, in the report for a delivery thread whose callback waits for the state lock that
// the report holds. Both are refused, and the session stays open.
TEST_P(SelfWaitingCallback, FlushAndFinalizeOfItsOwnSessionAreRefused)
{
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    tSelfWaitingCallback l_Callback;
    l_Callback.m_Session = l_Session;
    tWaitingCallback l_Waiting;
    l_Waiting.m_Session = l_Session;
    int32_t l_Register = 1;
    if (GetParam() == tCallbackThread::Delivery)
    {
        l_Register = Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                       tSelfWaitingCallback::Callback, l_Callback.Context());
        EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
    }
    else
    {
        ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                       tWaitingCallback::Callback,
                                                       reinterpret_cast<uint64_t>(&l_Waiting)));
        l_Callback.m_pWaiting = &l_Waiting;
        cCall([&] {
            l_Register = Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_EXISTS, nullptr,
                                                           tSelfWaitingCallback::Callback, l_Callback.Context());
        }).Finish("a registration whose report callback flushes and finalises its session");
    }
    EXPECT_EQ(0, l_Register);
    l_Callback.m_Done.Wait("a callback that flushes and finalises its own session");
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Callback.m_Flush);
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Callback.m_Finalize.code);
    EXPECT_EQ(0, Kavri_FlushNotificationQueue(l_Session)) << "the session was closed";
    if (GetParam() == tCallbackThread::Report)
    {
        EXPECT_EQ(0, l_Waiting.m_Result);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, SelfWaitingCallback,
                         testing::Values(tCallbackThread::Delivery, tCallbackThread::Report),
                         [](const testing::TestParamInfo<tCallbackThread>& a_rInfo) {
                             return a_rInfo.param == tCallbackThread::Report ? "Report" : "Delivery";
                         });

namespace
{

// Where a callback of the report at registration, which starts a batch of its session and then finalises
// that session, runs: as the process's last session, or beside another one (with a handler of type 0,
// which the registration appends once the report is over), or beside another one while a callback of its
// own session waits for the state lock that the report holds.
enum class tReportBatchCase
{
    LastSession,
    KeptHandler,
    CallbackWaiting,
};

constexpr const char* kReportBatchCaseNames[] = {"LastSession", "KeptHandler", "CallbackWaiting"};

class BatchInReport : public Locks, public testing::WithParamInterface<tReportBatchCase>
{
};

} // namespace

// A report callback holds the state lock already, so a batch that it started would end with the lock still
// held: its finalise would then wait for a callback that waits for the report, or tear the library down
// under the report. The start is refused, and so the finalise is refused as any other in a report.
TEST_P(BatchInReport, StartIsRefusedAndTheSessionStaysOpen)
{
    uint64_t l_Session = 0, l_Keeper = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    if (GetParam() != tReportBatchCase::LastSession)
    {
        ASSERT_LE(0, Kavri_Initialize(&l_Keeper));
    }
    tSelfWaitingCallback l_Callback;
    l_Callback.m_Session = l_Session;
    l_Callback.m_StartsBatch = true;
    tWaitingCallback l_Waiting;
    l_Waiting.m_Session = l_Session;
    if (GetParam() == tReportBatchCase::CallbackWaiting)
    {
        ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                       tWaitingCallback::Callback,
                                                       reinterpret_cast<uint64_t>(&l_Waiting)));
        l_Callback.m_pWaiting = &l_Waiting;
    }
    const uint32_t l_Type = GetParam() == tReportBatchCase::KeptHandler ? KAVRI_NOTIFY_ALL : KAVRI_NOTIFY_EXISTS;
    int32_t l_Register = 1;
    cCall([&] {
        l_Register = Kavri_RegisterNotificationHandler(l_Session, l_Type, nullptr, tSelfWaitingCallback::Callback,
                                                       l_Callback.Context());
    }).Finish("a registration whose report callback starts a batch and finalises its session");
    EXPECT_EQ(0, l_Register);
    l_Callback.m_Done.Wait("the report callback");
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Callback.m_Start);
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Callback.m_Flush);
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Callback.m_Finalize.code);

    // No batch was left behind, and the session is open: a change commits, the waiting callback got its
    // answer, and the session's own finalise closes it.
    const uint64_t l_Chassis = Pxi1ChassisOf(l_Session, "VX-R18");
    EXPECT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, "Velmora", "VX-1018"));
    EXPECT_EQ(0, Kavri_FlushNotificationQueue(l_Session)) << "the session was closed";
    if (GetParam() == tReportBatchCase::CallbackWaiting)
    {
        EXPECT_EQ(0, l_Waiting.m_Result);
    }
    Kavri_Finalize(l_Session);
    if (l_Keeper) Kavri_Finalize(l_Keeper);
    uint32_t l_Count = 0;
    EXPECT_EQ(KAVRI_ERROR_NOT_INITIALIZED, Kavri_GetComponentCount(l_Session, KAVRI_KINDS_ALL, &l_Count));
    ExpectAnotherProcessCommits();
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchInReport,
                         testing::Values(tReportBatchCase::LastSession, tReportBatchCase::KeptHandler,
                                         tReportBatchCase::CallbackWaiting),
                         [](const testing::TestParamInfo<tReportBatchCase>& a_rInfo) {
                             return kReportBatchCaseNames[static_cast<int>(a_rInfo.param)];
                         });

namespace
{

// A callback of one session that, once the other session's callback runs too, flushes or finalises the
// other session: each delivery thread would wait for the other.
enum class tCrossCall
{
    Flush,
    Finalize,
};

struct tCrossCallback
{
    tCrossCall m_Call = tCrossCall::Flush;
    uint64_t m_Target = 0;
    tCrossCallback* m_pPeer = nullptr;
    std::atomic<bool> m_Once{false};
    cSignal m_Entered;
    cSignal m_Done;
    int32_t m_Result = 1;
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tCrossCallback*>(a_Context);
        if (l_pThis->m_Once.exchange(true)) return 0;
        l_pThis->m_Entered.Set();
        l_pThis->m_pPeer->m_Entered.Wait("the callback of the other session");
        if (l_pThis->m_Call == tCrossCall::Flush)
        {
            l_pThis->m_Result = Kavri_FlushNotificationQueue(l_pThis->m_Target);
        }
        else
        {
            Kavri_Finalize(l_pThis->m_Target);
            l_pThis->m_Result = LastStatus(l_pThis->m_Target).code;
        }
        l_pThis->m_Done.Set();
        return 0;
    }
};

class CrossDelivery : public Locks, public testing::WithParamInterface<tCrossCall>
{
};

} // namespace

// Two delivery threads each flush, or finalise, the other's session at once. Both calls are refused on a
// delivery thread, whichever session they name, and both sessions stay open.
TEST_P(CrossDelivery, FlushAndFinalizeOfAnotherSessionAreRefused)
{
    cSession l_First, l_Second;
    ASSERT_LE(0, l_First.Result());
    ASSERT_LE(0, l_Second.Result());
    tCrossCallback l_OnFirst, l_OnSecond;
    l_OnFirst.m_Call = l_OnSecond.m_Call = GetParam();
    l_OnFirst.m_Target = l_Second;
    l_OnFirst.m_pPeer = &l_OnSecond;
    l_OnSecond.m_Target = l_First;
    l_OnSecond.m_pPeer = &l_OnFirst;
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_First, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                   tCrossCallback::Callback, reinterpret_cast<uint64_t>(&l_OnFirst)));
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Second, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                   tCrossCallback::Callback, reinterpret_cast<uint64_t>(&l_OnSecond)));
    EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
    l_OnFirst.m_Done.Wait("a callback's call on another session while that session's callback calls it back");
    l_OnSecond.m_Done.Wait("the other callback's call");
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_OnFirst.m_Result);
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_OnSecond.m_Result);
    EXPECT_EQ(0, Kavri_FlushNotificationQueue(l_First)) << "the first session was closed";
    EXPECT_EQ(0, Kavri_FlushNotificationQueue(l_Second)) << "the second session was closed";
}

INSTANTIATE_TEST_SUITE_P(Calls, CrossDelivery, testing::Values(tCrossCall::Flush, tCrossCall::Finalize),
                         [](const testing::TestParamInfo<tCrossCall>& a_rInfo) {
                             return a_rInfo.param == tCrossCall::Flush ? "Flush" : "Finalize";
                         });

namespace
{

// A callback of the report at registration that stays inside the state lock until another thread's call
// has returned: a call that waited for the lock would never return.
struct tReportAwaiting
{
    HANDLE m_Awaited = nullptr;
    cSignal m_Entered;
    std::atomic<bool> m_Once{false};
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tReportAwaiting*>(a_Context);
        if (l_pThis->m_Once.exchange(true)) return 0;
        l_pThis->m_Entered.Set();
        if (WaitForSingleObject(l_pThis->m_Awaited, kHangMs) != WAIT_OBJECT_0)
            Hung("Kavri_Finalize of a session whose batch had ended, while another session held the state lock");
        return 0;
    }
};

class FinaliseAfterBatch : public Locks, public testing::WithParamInterface<bool>
{
};

} // namespace

// A session's batch has ended (finished, or reverted); later a report callback of another session stays
// inside the state lock until the first session's finalise returns. That finalise waits for nothing of
// the other session.
TEST_P(FinaliseAfterBatch, DoesNotWaitForTheNextHolderOfTheLock)
{
    cSession l_Other;
    ASSERT_LE(0, l_Other.Result());
    uint64_t l_Session = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    ASSERT_EQ(0, Kavri_StartBatchUpdate(l_Session));
    EXPECT_EQ(0, GetParam() ? Kavri_FinishBatchUpdate(l_Session) : Kavri_RevertBatchUpdate(l_Session));

    cSignal l_Finalised;
    tReportAwaiting l_Report;
    l_Report.m_Awaited = l_Finalised.Handle();
    int32_t l_Register = 1;
    cCall l_Registration([&] {
        l_Register = Kavri_RegisterNotificationHandler(l_Other, KAVRI_NOTIFY_EXISTS, nullptr, tReportAwaiting::Callback,
                                                       reinterpret_cast<uint64_t>(&l_Report));
    });
    l_Report.m_Entered.Wait("the report callback");
    Kavri_Finalize(l_Session);
    l_Finalised.Set();
    l_Registration.Finish("the registration whose report waited for the finalise");
    EXPECT_EQ(0, l_Register);
    uint32_t l_Count = 0;
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetComponentCount(l_Session, KAVRI_KINDS_ALL, &l_Count));
}

INSTANTIATE_TEST_SUITE_P(Ends, FinaliseAfterBatch, testing::Bool(), [](const testing::TestParamInfo<bool>& a_rInfo) {
    return a_rInfo.param ? "Finished" : "Reverted";
});

namespace
{

// On its first record, stays in until the test lets it go, then unregisters itself.
struct tSelfRemovingCallback
{
    uint64_t m_Session = 0;
    cSignal m_Entered;
    cSignal m_Release;
    std::atomic<int> m_Calls{0};
    int32_t m_Unregister = 1;
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tSelfRemovingCallback*>(a_Context);
        if (l_pThis->m_Calls.fetch_add(1) != 0) return 0;
        l_pThis->m_Entered.Set();
        l_pThis->m_Release.Wait("the release of the callback");
        l_pThis->m_Unregister = Kavri_UnregisterNotificationHandler(l_pThis->m_Session, KAVRI_NOTIFY_SERVICE_EVENT,
                                                                    nullptr, Callback, a_Context);
        return 0;
    }
};

// Counts the records of a session; m_Second is set with its second record.
struct tRecordCounter
{
    std::atomic<int> m_Records{0};
    cSignal m_Second;
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tRecordCounter*>(a_Context);
        if (++l_pThis->m_Records == 2) l_pThis->m_Second.Set();
        return 0;
    }
};

int32_t NeverRegistered(const tKavriNotificationRecord*, uint64_t)
{
    return 0;
}

} // namespace

// A callback is busy with one record and another is queued when its session's finalise begins; the
// callback then unregisters itself. The removal succeeds, and the queued record is dropped: the handler is
// not called again.
TEST_F(Locks, CallbackRemovesItselfWhileItsSessionIsFinalised)
{
    // The later session gets each record after the first one: once its second record has come, the
    // first session's queue holds its own.
    uint64_t l_Session = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    cSession l_Later;
    ASSERT_LE(0, l_Later.Result());
    tSelfRemovingCallback l_Callback;
    l_Callback.m_Session = l_Session;
    tRecordCounter l_Counter;
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                   tSelfRemovingCallback::Callback,
                                                   reinterpret_cast<uint64_t>(&l_Callback)));
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Later, KAVRI_NOTIFY_SERVICE_EVENT, nullptr,
                                                   tRecordCounter::Callback, reinterpret_cast<uint64_t>(&l_Counter)));
    EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
    l_Callback.m_Entered.Wait("the first record");
    EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x2));
    l_Counter.m_Second.Wait("the second record");

    cCall l_Finalize([&] { Kavri_Finalize(l_Session); });
    // The session's notifications are closing once a registration from elsewhere no longer finds them. A
    // report that lists nothing keeps no handler and waits for none of the callback's locks.
    tKavriNotificationFilter l_Nothing{};
    l_Nothing.kindMask = 0;
    WaitWhile(
        0,
        [&] {
            return Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_EXISTS, &l_Nothing, NeverRegistered, 0);
        },
        "the finalise to begin");
    l_Callback.m_Release.Set();
    l_Finalize.Finish("Kavri_Finalize of a session whose callback removes itself");
    EXPECT_EQ(0, l_Callback.m_Unregister) << "the callback could not remove itself";
    EXPECT_EQ(1, l_Callback.m_Calls.load()) << "a record queued before the finalise was delivered";
}
