// The PXI services change thread of the system description files store, driven through the simulated PXI
// services: signals become refreshes and notifications, a lost notification session a new registration,
// other failures reports with a back-off, and a stop always ends the thread.
#include "simulated_rack.h"
#include "test_support.h"

#include "components/qxpxisvc.h"
#include "notifications/notification_manager.h"
#include "notifications/notification_record.h"
#include "stores/pxi_rm_wrapper.h"
#include "stores/store_listener.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace nKavriTest
{
namespace
{

using namespace nKavri_3_0;
using nQXKRELS100::tStatus;

constexpr DWORD kEventTimeoutMs = 60000;
constexpr u64 kSession = 1;
constexpr i32 kUnknownWaitFailure = -26899;

class tRackEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InstallRackText("station name=\"Stores\" ident-writes=no\n"
                        "host manufacturer=\"Velmora\" product=\"None\" driver=no\n"
                        "root host bus=00\n");
    }
};
const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new tRackEnvironment);

// An auto-reset event that every change sets, and a wait for a condition on the counts.
class cChanges
{
public:
    cChanges() : m_Event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~cChanges() { CloseHandle(m_Event); }
    void Signal() { SetEvent(m_Event); }
    bool WaitUntil(const std::function<bool()>& a_rCondition)
    {
        const ULONGLONG l_End = GetTickCount64() + kEventTimeoutMs;
        while (!a_rCondition())
        {
            const ULONGLONG l_Now = GetTickCount64();
            if (l_Now >= l_End) return false;
            WaitForSingleObject(m_Event, static_cast<DWORD>(l_End - l_Now));
        }
        return true;
    }

private:
    HANDLE m_Event;
};

// Counts the refreshes, and can hold one of them until the test lets it go.
class cThreadListener : public iStoreListener
{
public:
    explicit cThreadListener(cChanges& a_rChanges)
        : m_rChanges(a_rChanges), m_Held(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_Release(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~cThreadListener() override
    {
        CloseHandle(m_Held);
        CloseHandle(m_Release);
    }

    void BeginRefresh(u32 a_Source, tStatus&) override
    {
        EXPECT_EQ(kStoreRefreshSystemFiles, a_Source);
        const u32 l_Number = ++m_Begun;
        m_rChanges.Signal();
        if (l_Number == m_HoldRefresh)
        {
            SetEvent(m_Held);
            WaitForSingleObject(m_Release, kEventTimeoutMs);
        }
    }
    void EndRefresh(u32) override
    {
        ++m_Ended;
        m_rChanges.Signal();
    }
    void ReportBackgroundError(tStatus& a_rStatus) override
    {
        m_LastError = a_rStatus.Code();
        ++m_Errors;
        m_rChanges.Signal();
    }
    void RecordPxiServicesResult(i32) override {}

    bool WaitUntilHeld() { return WaitForSingleObject(m_Held, kEventTimeoutMs) == WAIT_OBJECT_0; }
    void Release() { SetEvent(m_Release); }

    std::atomic<u32> m_Begun{0};
    std::atomic<u32> m_Ended{0};
    std::atomic<u32> m_Errors{0};
    std::atomic<i32> m_LastError{0};
    u32 m_HoldRefresh = 0; // the refresh to hold, counted from 1; 0 holds none

private:
    cChanges& m_rChanges;
    HANDLE m_Held;
    HANDLE m_Release;
};

class RmStoreThread : public ::testing::Test
{
protected:
    RmStoreThread() : m_Listener(m_Changes) {}
    void SetUp() override
    {
        nKavriSimulator::ClearFailures();
        SetStoreListener(&m_Listener);
        m_pStore = std::make_unique<cPxiRmWrapper>(m_Status);
        ASSERT_EQ(0, m_Status.Code());
    }
    void TearDown() override
    {
        m_pStore->StopMonitoring();
        m_pStore.reset();
        SetStoreListener(nullptr);
        nKavriSimulator::ClearFailures();
    }

    cChanges m_Changes;
    cThreadListener m_Listener;
    tStatus m_Status;
    std::unique_ptr<cPxiRmWrapper> m_pStore;
};

// The records a session receives, by type.
struct tReceived
{
    std::mutex m_Mutex;
    std::vector<u32> m_Types;
    cChanges* m_pChanges = nullptr;

    static int32_t Callback(const tNotificationRecord* a_pRecord, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tReceived*>(a_Context);
        {
            std::lock_guard l_Lock(l_pThis->m_Mutex);
            l_pThis->m_Types.push_back(a_pRecord->type);
        }
        l_pThis->m_pChanges->Signal();
        return 0;
    }
    size_t Count(u32 a_Type)
    {
        std::lock_guard l_Lock(m_Mutex);
        return static_cast<size_t>(std::count(m_Types.begin(), m_Types.end(), a_Type));
    }
};

// A session with a handler for every record, for the tests that read the records.
class RmStoreThreadRecords : public RmStoreThread
{
protected:
    void SetUp() override
    {
        RmStoreThread::SetUp();
        m_Received.m_pChanges = &m_Changes;
        cNotificationManager::CreateForSession(kSession, m_Status);
        cNotificationManager* l_pManager = cNotificationManager::GetForSession(kSession, m_Status);
        ASSERT_EQ(0, m_Status.Code());
        l_pManager->RegisterHandler(kSession, kNotifyAll, nullptr, &tReceived::Callback,
                                    reinterpret_cast<u64>(&m_Received), m_Status);
        ASSERT_EQ(0, m_Status.Code());
    }
    void TearDown() override
    {
        RmStoreThread::TearDown();
        cNotificationManager::DestroyForSession(kSession);
    }
    bool ThreadEnded() { return WaitForSingleObject(m_pStore->ThreadHandle(), kEventTimeoutMs) == WAIT_OBJECT_0; }
    // Waits until the session's delivery thread has handed on every record posted so far.
    void Delivered()
    {
        tStatus l_Status;
        cNotificationManager* l_pManager = cNotificationManager::GetForSession(kSession, l_Status);
        ASSERT_NE(nullptr, l_pManager);
        l_pManager->Flush(l_Status);
        ASSERT_EQ(0, l_Status.Code());
    }

    tReceived m_Received;
};

// Both bits at once: the second event's record comes before the refresh and its system-changed record.
TEST_F(RmStoreThreadRecords, SecondEventIsPostedBeforeTheSystemChange)
{
    m_pStore->StartMonitoring(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_EQ(1u,
              nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged | nQXPXIINIT100::kSignalSecondEvent));
    ASSERT_TRUE(m_Changes.WaitUntil([&] { return m_Received.Count(kNotifySystemChanged) == 1; }));
    std::lock_guard l_Lock(m_Received.m_Mutex);
    EXPECT_EQ((std::vector<u32>{kNotifyServiceEvent, kNotifySystemChanged}), m_Received.m_Types);
}

// The leave bit ends the thread after the other bits: the change is refreshed and posted, and no pass follows.
TEST_F(RmStoreThreadRecords, LeaveEndsTheThreadAfterTheChange)
{
    const u64 l_Waits = nKavriSimulator::CallCount("waitForNotifications");
    m_pStore->StartMonitoring(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    // Held for the registration until the first wait takes it.
    EXPECT_EQ(1u, nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged | nQXPXIINIT100::kSignalLeave));
    ASSERT_TRUE(ThreadEnded()) << "the thread did not end on the leave bit";
    ASSERT_NO_FATAL_FAILURE(Delivered());
    EXPECT_EQ(1u, m_Received.Count(kNotifySystemChanged));
    EXPECT_EQ(2u, m_Listener.m_Begun.load()); // the first pass's and the change's
    EXPECT_EQ(l_Waits + 1, nKavriSimulator::CallCount("waitForNotifications"));
}

// A wait that times out is no failure: nothing is reported, and after the back-off the thread refreshes and
// waits again.
TEST_F(RmStoreThreadRecords, TimedOutWaitIsNotReported)
{
    ASSERT_TRUE(nKavriSimulator::FailCall("waitForNotifications", 1, nQXPXIINIT100::kStatusWaitTimedOut));
    m_pStore->StartMonitoring(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    // The back-off's refresh, then the refresh before the next wait.
    ASSERT_TRUE(m_Changes.WaitUntil([&] { return m_Listener.m_Ended.load() >= 3; }));
    ASSERT_TRUE(m_Changes.WaitUntil([&] { return nKavriSimulator::CallCount("waitForNotifications") >= 2; }));
    EXPECT_EQ(0u, m_Listener.m_Errors.load());
    ASSERT_NO_FATAL_FAILURE(Delivered());
    EXPECT_EQ(0u, m_Received.Count(kNotifyFailure));
}

// A registration that fails at start is not the caller's failure. The thread's first wait, without a
// registration, finds the notification session lost and registers again, for system changes only.
TEST_F(RmStoreThreadRecords, FailedRegistrationAtStartIsMadeGoodByTheThread)
{
    constexpr i32 kRefused = -26898;
    const u64 l_Registrations = nKavriSimulator::CallCount("registerForNotifications");
    ASSERT_TRUE(nKavriSimulator::FailCall("registerForNotifications", 1, kRefused));
    m_pStore->StartMonitoring(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    ASSERT_TRUE(m_Changes.WaitUntil([&] { return nKavriSimulator::RegistrationCount() == 1; }))
        << "the thread did not register again";
    EXPECT_EQ(l_Registrations + 2, nKavriSimulator::CallCount("registerForNotifications"));
    EXPECT_EQ(0u, nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSecondEvent));
    EXPECT_EQ(1u, nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged));
    EXPECT_TRUE(m_Changes.WaitUntil([&] { return m_Received.Count(kNotifySystemChanged) == 1; }));
    EXPECT_EQ(0u, m_Listener.m_Errors.load());
}

TEST_F(RmStoreThread, SignalsBecomeRefreshesAndNotifications)
{
    tReceived l_Received;
    l_Received.m_pChanges = &m_Changes;
    cNotificationManager::CreateForSession(kSession, m_Status);
    cNotificationManager* l_pManager = cNotificationManager::GetForSession(kSession, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    l_pManager->RegisterHandler(kSession, kNotifyAll, nullptr, &tReceived::Callback, reinterpret_cast<u64>(&l_Received),
                                m_Status);

    // Start returns once the first refresh has run.
    m_pStore->StartMonitoring(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_EQ(1u, m_Listener.m_Begun.load());
    EXPECT_EQ(1u, nKavriSimulator::RegistrationCount());

    // A system change: its own refresh with a system-changed record, then the refresh before the next wait.
    EXPECT_EQ(1u, nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged));
    EXPECT_TRUE(
        m_Changes.WaitUntil([&] { return m_Listener.m_Ended.load() >= 3 && l_Received.Count(kNotifySystemChanged); }));
    EXPECT_EQ(3u, m_Listener.m_Begun.load());
    EXPECT_EQ(1u, l_Received.Count(kNotifySystemChanged));

    // The second event: its record, and the refresh of the next pass.
    EXPECT_EQ(1u, nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSecondEvent));
    EXPECT_TRUE(m_Changes.WaitUntil([&] { return l_Received.Count(kNotifyServiceEvent) == 1; }));

    m_pStore->StopMonitoring();
    EXPECT_EQ(0u, nKavriSimulator::RegistrationCount());
    EXPECT_EQ(m_Listener.m_Begun.load(), m_Listener.m_Ended.load());
    EXPECT_EQ(0u, m_Listener.m_Errors.load());
    cNotificationManager::DestroyForSession(kSession);
}

// After the PXI services lost the notification session the thread registers again, for system changes only.
TEST_F(RmStoreThread, LostNotificationSessionRegistersForChangesOnly)
{
    const u64 l_Registrations = nKavriSimulator::CallCount("registerForNotifications");
    // The wait after the change loses the session. Armed before the start, so that the change cannot come
    // while the thread has no registration to hear it.
    ASSERT_TRUE(nKavriSimulator::FailCall("waitForNotifications", 2, nQXPXIINIT100::kStatusNotificationSessionLost));
    m_pStore->StartMonitoring(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    // Wakes the thread: its refresh for the change, the refresh of the next pass, the lost session and its
    // refresh, and the refresh before the wait after that.
    nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged);
    EXPECT_TRUE(m_Changes.WaitUntil([&] { return m_Listener.m_Ended.load() >= 5; }));
    EXPECT_EQ(l_Registrations + 2, nKavriSimulator::CallCount("registerForNotifications"));
    EXPECT_EQ(1u, nKavriSimulator::RegistrationCount());
    EXPECT_EQ(0u, nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSecondEvent));
    EXPECT_EQ(1u, nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged));
    EXPECT_EQ(0u, m_Listener.m_Errors.load());
}

// Any other failure of a wait reaches every session as a background error, and the thread backs off; a stop
// during the back-off ends it at once.
TEST_F(RmStoreThread, OtherWaitFailuresAreReportedAndBackedOff)
{
    m_pStore->StartMonitoring(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    ASSERT_TRUE(nKavriSimulator::FailCall("waitForNotifications", 1, kUnknownWaitFailure));
    nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged);
    ASSERT_TRUE(m_Changes.WaitUntil([&] { return m_Listener.m_Errors.load() == 1; }));
    EXPECT_EQ(kUnknownWaitFailure, m_Listener.m_LastError.load());
    // The report comes before the back-off's wait; the stop ends that wait, and no refresh follows it.
    const u32 l_BegunAtStop = m_Listener.m_Begun.load();
    m_pStore->StopMonitoring();
    EXPECT_EQ(l_BegunAtStop, m_Listener.m_Begun.load());
    EXPECT_EQ(m_Listener.m_Begun.load(), m_Listener.m_Ended.load());
    EXPECT_EQ(0u, nKavriSimulator::RegistrationCount());
}

// A stop that comes while the thread refreshes, before it waits again, finds no wait to cancel; the cancel is
// repeated until the thread has ended, so the stop returns.
TEST_F(RmStoreThread, StopDuringARefreshEndsTheThread)
{
    m_Listener.m_HoldRefresh = 3; // the refresh before the wait that follows the change
    m_pStore->StartMonitoring(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSystemChanged);
    ASSERT_TRUE(m_Listener.WaitUntilHeld());

    const u64 l_Cancels = nKavriSimulator::CallCount("cancelWaitForNotifications");
    struct tStopper
    {
        static DWORD WINAPI Run(void* a_pStore)
        {
            static_cast<cPxiRmWrapper*>(a_pStore)->StopMonitoring();
            return 0;
        }
    };
    HANDLE l_Stopper = CreateThread(nullptr, 0, &tStopper::Run, m_pStore.get(), 0, nullptr);
    ASSERT_NE(nullptr, l_Stopper);
    // The first cancel has found no wait by the time the refresh is let go.
    const ULONGLONG l_End = GetTickCount64() + kEventTimeoutMs;
    while (nKavriSimulator::CallCount("cancelWaitForNotifications") == l_Cancels && GetTickCount64() < l_End)
    {
        WaitForSingleObject(l_Stopper, 1);
    }
    m_Listener.Release();
    const bool l_Stopped = WaitForSingleObject(l_Stopper, kEventTimeoutMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(l_Stopped);
    if (!l_Stopped)
    {
        // Lets the thread leave, so that the program can end.
        nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalLeave);
        WaitForSingleObject(l_Stopper, kEventTimeoutMs);
    }
    CloseHandle(l_Stopper);
}

} // namespace
} // namespace nKavriTest
