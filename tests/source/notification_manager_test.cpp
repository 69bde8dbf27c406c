/*
 * These tests drive a per-session notification manager through its real delivery thread. A test
 * registers plain function callbacks whose u64 context is the address of a recorder, posts
 * records, flushes, then compares what the recorder kept. Flush is the synchronization point: many
 * checks read the recorders without their lock, so they have to follow it. The recorders are
 * locals of the test body while the session lives until the fixture is destroyed, so no record for
 * a handler may still be queued when a body ends.
 */
#include "notifications/notification_manager.h"

#include "notifications/status_codes.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace nKavri_3_0;

namespace
{

// What one handler saw, in order. Callbacks run on the delivery thread; the test reads after a flush.
struct tSeen
{
    std::mutex m_Mutex;
    std::vector<tNotificationRecord> m_Records;
    // Parallel to m_Records: entry i is the thread on which record i arrived.
    std::vector<DWORD> m_Threads;

    // Stores a copy, so later checks do not depend on how long the record behind the pointer
    // lives.
    void Add(const tNotificationRecord* a_pRecord)
    {
        std::lock_guard l_Lock(m_Mutex);
        m_Records.push_back(*a_pRecord);
        m_Threads.push_back(GetCurrentThreadId());
    }
    // Reduces the records to their types, so one comparison covers the number of deliveries and
    // their order.
    std::vector<u32> Types()
    {
        std::lock_guard l_Lock(m_Mutex);
        std::vector<u32> l_Types;
        for (const auto& l_rRecord : m_Records) l_Types.push_back(l_rRecord.type);
        return l_Types;
    }
};

// Casts the context back without a check, so it must be registered with a value made by Context().
i32 Record(const tNotificationRecord* a_pRecord, u64 a_Context)
{
    reinterpret_cast<tSeen*>(a_Context)->Add(a_pRecord);
    return 0;
}

// Records before it throws, so a test can still prove that the call took place.
i32 RecordAndThrow(const tNotificationRecord* a_pRecord, u64 a_Context)
{
    reinterpret_cast<tSeen*>(a_Context)->Add(a_pRecord);
    throw std::runtime_error("callback failure");
}

u64 Context(tSeen& a_rSeen)
{
    return reinterpret_cast<u64>(&a_rSeen);
}

// Value-initialization zeroes the reserved bytes. A handle of 0 does not narrow the selection:
// Filter(0, KAVRI_KINDS_CHASSIS) lets through chassis with handles 11 and 13 alike.
tNotificationFilter Filter(u64 a_Handle, u32 a_KindMask)
{
    tNotificationFilter l_Filter{};
    l_Filter.handle = a_Handle;
    l_Filter.kindMask = a_KindMask;
    return l_Filter;
}

// The record has handle 0 and kind 0, so a filter that asks for chassis kinds does not select it.
tNotificationRecord Failure(i32 a_Code)
{
    tNotificationRecord l_Record = MakeNotificationRecord(kNotifyFailure, 0, 0, 0);
    l_Record.status.code = a_Code;
    return l_Record;
}

// One session's manager in the registry, as Kavri_Initialize makes it.
class Notifications : public testing::Test
{
protected:
    // ASSERT macros cannot be used in a constructor, so the outcome stays in m_Status for a test
    // body to check.
    Notifications()
    {
        cNotificationManager::CreateForSession(m_Session, m_Status);
        m_pManager = cNotificationManager::GetForSession(m_Session, m_Status);
    }
    ~Notifications() override { cNotificationManager::DestroyForSession(m_Session); }

    // A failing ASSERT here leaves only this helper; the test is marked as failed but its body
    // goes on.
    void Post(const tNotificationRecord& a_rRecord)
    {
        tStatus l_Status;
        cNotificationManager::PostToAll(a_rRecord, l_Status);
        ASSERT_FALSE(l_Status.IsError());
    }
    // Returns once the delivery thread has reached the marker that this call queues. A record that
    // a callback causes in the meantime lands behind that marker and needs a second Flush.
    void Flush()
    {
        tStatus l_Status;
        m_pManager->Flush(l_Status);
        ASSERT_FALSE(l_Status.IsError());
    }
    // Returns the code instead of asserting, so tests can also expect a refusal. Each call has its
    // own status, so an earlier error cannot colour the result.
    i32 Register(u32 a_Type, const tNotificationFilter* a_pFilter, tNotificationCallback a_Callback, tSeen& a_rSeen)
    {
        tStatus l_Status;
        m_pManager->RegisterHandler(m_Session, a_Type, a_pFilter, a_Callback, Context(a_rSeen), l_Status);
        return l_Status.Code();
    }
    // A handler has no id: type, filter, callback and context together must match those of its
    // registration.
    i32 Unregister(u32 a_Type, const tNotificationFilter* a_pFilter, tNotificationCallback a_Callback, tSeen& a_rSeen)
    {
        tStatus l_Status;
        m_pManager->UnregisterHandler(m_Session, a_Type, a_pFilter, a_Callback, Context(a_rSeen), l_Status);
        return l_Status.Code();
    }

    // A test that needs another session must pick a different number; this one is already in the
    // registry when the body starts.
    const u64 m_Session = 1;
    tStatus m_Status;
    cNotificationManager* m_pManager = nullptr;
};

} // namespace

// Of the seven records, the chassis handler gets three: the remote controller's change fails the
// kind mask, and the failure, system and service records carry kind 0. The handler for handle 11
// gets one: the Added record of 11 has the wrong type and the change of 12 the wrong handle. The
// service event reaches none of the four.
TEST_F(Notifications, HandlersSeeTheRecordsTheirTypeAndFilterSelect)
{
    ASSERT_FALSE(m_Status.IsError());
    const tNotificationFilter l_Chassis = Filter(0, KAVRI_KINDS_CHASSIS);
    const tNotificationFilter l_OneHandle = Filter(11, KAVRI_KINDS_ALL);
    tSeen l_AllChassis, l_Changes, l_Failures, l_Handle11;
    ASSERT_EQ(0, Register(kNotifyAll, &l_Chassis, Record, l_AllChassis));
    ASSERT_EQ(0, Register(kNotifyComponentChanges, nullptr, Record, l_Changes));
    ASSERT_EQ(0, Register(kNotifyFailure, nullptr, Record, l_Failures));
    ASSERT_EQ(0, Register(kNotifyAttributeChanged, &l_OneHandle, Record, l_Handle11));

    Post(MakeNotificationRecord(kNotifyAdded, 11, KAVRI_KIND_PXI1_CHASSIS, 1));
    Post(MakeNotificationRecord(kNotifyAttributeChanged, 12, KAVRI_KIND_PXI1_REMOTE_CONTROLLER, 1));
    Post(MakeNotificationRecord(kNotifyAttributeChanged, 11, KAVRI_KIND_PXI1_CHASSIS, 1));
    Post(Failure(-313040));
    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Post(MakeNotificationRecord(kNotifyServiceEvent, 0, 0, 0));
    Post(MakeNotificationRecord(kNotifyRemoved, 13, KAVRI_KIND_PXIE_CHASSIS, 1));
    Flush();

    EXPECT_EQ((std::vector<u32>{kNotifyAdded, kNotifyAttributeChanged, kNotifyRemoved}), l_AllChassis.Types());
    EXPECT_EQ((std::vector<u32>{kNotifyAdded, kNotifyAttributeChanged, kNotifyAttributeChanged, kNotifyRemoved}),
              l_Changes.Types());
    EXPECT_EQ((std::vector<u32>{kNotifyFailure}), l_Failures.Types());
    ASSERT_EQ(1u, l_Handle11.m_Records.size());
    EXPECT_EQ(11u, l_Handle11.m_Records[0].handle);
}

// Type 9 is refused without a filter, yet accepted with one that selects everything, so the
// presence of the filter decides and not its content. A null callback is refused even for a valid
// type.
TEST_F(Notifications, TypeAboveEightNeedsAFilter)
{
    tSeen l_Seen;
    EXPECT_EQ(kStatusInvalidArgument, Register(9, nullptr, Record, l_Seen));
    const tNotificationFilter l_Any = Filter(0, KAVRI_KINDS_ALL);
    EXPECT_EQ(0, Register(9, &l_Any, Record, l_Seen));
    EXPECT_EQ(kStatusInvalidArgument, Register(kNotifyAdded, nullptr, nullptr, l_Seen));
}

// Both handlers share callback and context, so the recorder counts calls: the first post adds two,
// the post after one removal adds one, which gives 3. The second removal takes the twin, and the
// third finds nothing left.
TEST_F(Notifications, UnregisterRemovesTheFirstOfTwinHandlers)
{
    tSeen l_Seen;
    tNotificationFilter l_Registered = Filter(0, KAVRI_KINDS_ALL);
    // 0x11 here and 0x22 in the filter used for removal make the two differ byte for byte, so they
    // can match only by handle and kind mask.
    std::memset(l_Registered.reserved, 0x11, sizeof(l_Registered.reserved));
    ASSERT_EQ(0, Register(kNotifySystemChanged, &l_Registered, Record, l_Seen));
    ASSERT_EQ(0, Register(kNotifySystemChanged, nullptr, Record, l_Seen));
    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Flush();
    EXPECT_EQ(2u, l_Seen.m_Records.size());

    // The reserved bytes of the filter are not compared; a missing filter equals {0, all kinds}.
    tNotificationFilter l_Other = Filter(0, KAVRI_KINDS_ALL);
    std::memset(l_Other.reserved, 0x22, sizeof(l_Other.reserved));
    EXPECT_EQ(0, Unregister(kNotifySystemChanged, &l_Other, Record, l_Seen));
    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Flush();
    EXPECT_EQ(3u, l_Seen.m_Records.size());
    EXPECT_EQ(0, Unregister(kNotifySystemChanged, nullptr, Record, l_Seen));
    EXPECT_EQ(kStatusNotificationHandlerNotFound, Unregister(kNotifySystemChanged, nullptr, Record, l_Seen));
    // Type 6 is reported, never kept.
    EXPECT_EQ(0, Register(kNotifyExists, nullptr, Record, l_Seen));
    EXPECT_EQ(kStatusNotificationHandlerNotFound, Unregister(kNotifyExists, nullptr, Record, l_Seen));
}

// Fills a record with 0x77 and sets just four fields. The comparison covers the whole structure,
// so a 0x77 left in the status or any other unset byte fails the test.
TEST_F(Notifications, RecordsReachCallbacksWithUnusedBytesZero)
{
    tSeen l_Seen;
    ASSERT_EQ(0, Register(kNotifyAll, nullptr, Record, l_Seen));
    tNotificationRecord l_Dirty;
    std::memset(&l_Dirty, 0x77, sizeof(l_Dirty));
    l_Dirty.type = kNotifyAdded;
    l_Dirty.handle = 5;
    l_Dirty.kind = KAVRI_KIND_PXI1_CHASSIS;
    l_Dirty.session = 2;
    Post(l_Dirty);
    Flush();
    ASSERT_EQ(1u, l_Seen.m_Records.size());
    const tNotificationRecord l_Expected = MakeNotificationRecord(kNotifyAdded, 5, KAVRI_KIND_PXI1_CHASSIS, 2);
    EXPECT_EQ(0, std::memcmp(&l_Expected, &l_Seen.m_Records[0], sizeof(l_Expected)));
    // The callback ran on another thread than the one that posted.
    EXPECT_NE(GetCurrentThreadId(), l_Seen.m_Threads[0]);
}

// The thrower is registered first on purpose: the watcher behind it gets the record only if the
// walk over the handlers goes on after an exception.
TEST_F(Notifications, ThrowingCallbackCausesOneFailureRecord)
{
    tSeen l_Thrower, l_Watcher;
    ASSERT_EQ(0, Register(kNotifyAll, nullptr, RecordAndThrow, l_Thrower));
    ASSERT_EQ(0, Register(kNotifyAll, nullptr, Record, l_Watcher));
    Post(MakeNotificationRecord(kNotifyAttributeChanged, 21, KAVRI_KIND_PXI1_CHASSIS, 1));
    Flush();
    Flush(); // the failure record is queued behind the first marker

    // The second handler still got the record; then both got the failure, and the thrower's failure on
    // that failure record caused nothing more.
    EXPECT_EQ((std::vector<u32>{kNotifyAttributeChanged, kNotifyFailure}), l_Watcher.Types());
    EXPECT_EQ((std::vector<u32>{kNotifyAttributeChanged, kNotifyFailure}), l_Thrower.Types());
    // at() throws when the failure record never came, which the test framework reports as a
    // failure instead of reading past the end.
    const tNotificationRecord& l_rFailure = l_Watcher.m_Records.at(1);
    EXPECT_EQ(kStatusCallbackFailed, l_rFailure.status.code);
    // The failure takes over handle and kind from the record whose callback threw, here handle 21.
    EXPECT_EQ(21u, l_rFailure.handle);
    EXPECT_EQ(KAVRI_KIND_PXI1_CHASSIS, l_rFailure.kind);
    EXPECT_EQ(m_Session, l_rFailure.session);
    EXPECT_STREQ("0", l_rFailure.status.component);
    EXPECT_STREQ("0", l_rFailure.status.file);
}

namespace
{

// A handler that unregisters itself and registers a second one on its first call.
struct tSelfEditing
{
    // A callback receives just the record and one number, so the manager and session it needs for
    // editing travel in the context.
    cNotificationManager* m_pManager;
    u64 m_Session;
    tSeen m_First, m_Second;
};

// Writes to m_Second, so its calls can be told from those of the handler that shares this context.
i32 SecondHandler(const tNotificationRecord* a_pRecord, u64 a_Context)
{
    reinterpret_cast<tSelfEditing*>(a_Context)->m_Second.Add(a_pRecord);
    return 0;
}

i32 SelfEditingHandler(const tNotificationRecord* a_pRecord, u64 a_Context)
{
    auto* l_pState = reinterpret_cast<tSelfEditing*>(a_Context);
    l_pState->m_First.Add(a_pRecord);
    tStatus l_Status;
    // Runs on the delivery thread during the walk over the handlers. Type, null filter and context
    // must repeat the registration in the test, or the handler is not found and stays.
    l_pState->m_pManager->UnregisterHandler(l_pState->m_Session, kNotifyAll, nullptr, SelfEditingHandler, a_Context,
                                            l_Status);
    // Subscribes to the type of the record now being delivered, so the test can tell whether the
    // running walk already reaches the new handler.
    l_pState->m_pManager->RegisterHandler(l_pState->m_Session, kNotifySystemChanged, nullptr, SecondHandler, a_Context,
                                          l_Status);
    return 0;
}

} // namespace

namespace
{

// Removes the handler registered after it, during the walk over the record that reaches both.
i32 RemoveNext(const tNotificationRecord* a_pRecord, u64 a_Context)
{
    auto* l_pState = reinterpret_cast<tSelfEditing*>(a_Context);
    l_pState->m_First.Add(a_pRecord);
    tStatus l_Status;
    l_pState->m_pManager->UnregisterHandler(l_pState->m_Session, kNotifyAll, nullptr, SecondHandler, a_Context,
                                            l_Status);
    return 0;
}

} // namespace

// Both handlers match the one record, and RemoveNext has to be registered first so that it runs
// first. A walk over a list copied beforehand would still call SecondHandler after its removal.
TEST_F(Notifications, HandlerRemovedByAnEarlierCallbackIsNotCalled)
{
    tSelfEditing l_State{m_pManager, m_Session, {}, {}};
    tStatus l_Status;
    m_pManager->RegisterHandler(m_Session, kNotifySystemChanged, nullptr, RemoveNext, reinterpret_cast<u64>(&l_State),
                                l_Status);
    m_pManager->RegisterHandler(m_Session, kNotifyAll, nullptr, SecondHandler, reinterpret_cast<u64>(&l_State),
                                l_Status);
    ASSERT_FALSE(l_Status.IsError());
    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Flush();
    EXPECT_EQ(1u, l_State.m_First.m_Records.size());
    EXPECT_TRUE(l_State.m_Second.m_Records.empty());
}

// Two equal records tell the outcomes apart: a removal without effect would raise m_First to 2,
// and a new handler that joined the running walk would raise m_Second to 2.
TEST_F(Notifications, CallbackMayEditTheHandlersOfItsSession)
{
    tSelfEditing l_State{m_pManager, m_Session, {}, {}};
    tStatus l_Status;
    m_pManager->RegisterHandler(m_Session, kNotifyAll, nullptr, SelfEditingHandler, reinterpret_cast<u64>(&l_State),
                                l_Status);
    ASSERT_FALSE(l_Status.IsError());

    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Flush();
    // The first record reached only the first handler, which is never called again; the handler it added
    // gets the records that follow.
    EXPECT_EQ(1u, l_State.m_First.m_Records.size());
    EXPECT_EQ(1u, l_State.m_Second.m_Records.size());
}

namespace
{

// One slot per flushing thread, holding the last round delivered for it. Atomic because the
// delivery thread writes while the flushing threads read.
std::atomic<u64> g_Delivered[2];

// Uses the handle as an index without a check, so records of type Added must carry handle 0 or 1
// here; the session field carries the round number.
i32 CountDelivery(const tNotificationRecord* a_pRecord, u64)
{
    if (a_pRecord->type == kNotifyAdded) g_Delivered[a_pRecord->handle] = a_pRecord->session;
    return 0;
}

} // namespace

TEST_F(Notifications, EachConcurrentFlushWaitsForItsOwnMarker)
{
    tStatus l_Status;
    m_pManager->RegisterHandler(m_Session, kNotifyAdded, nullptr, CountDelivery, 0, l_Status);
    ASSERT_FALSE(l_Status.IsError());
    // Two threads queue numbered records and flush, over and over: when a flush returns, the record its
    // thread queued just before must have been delivered, whatever the other thread's marker did.
    std::atomic<u32> l_Early{0};
    auto l_Flusher = [&](u64 a_Index) {
        // Rounds start at 1 because the slots start at 0; a round 0 would count as delivered
        // before anything arrived.
        for (u64 l_Round = 1; l_Round <= 2000; ++l_Round)
        {
            tStatus l_ThreadStatus;
            m_pManager->Enqueue(MakeNotificationRecord(kNotifyAdded, a_Index, KAVRI_KIND_PXI1_CHASSIS, l_Round),
                                l_ThreadStatus);
            m_pManager->Flush(l_ThreadStatus);
            // Equality is exact because each thread alone feeds its slot and queues the next round
            // only after this check. Misses are counted and judged after the joins.
            if (g_Delivered[a_Index] != l_Round || l_ThreadStatus.IsError()) ++l_Early;
        }
    };
    std::thread l_First(l_Flusher, 0), l_Second(l_Flusher, 1);
    l_First.join();
    l_Second.join();
    EXPECT_EQ(0u, l_Early.load());
}

namespace
{

// The context is a pair: the manager to flush, and the place for the resulting code. A flush that
// waited here would block the very thread that has to reach its marker.
i32 FlushOwnSession(const tNotificationRecord*, u64 a_Context)
{
    auto* l_pResult = reinterpret_cast<std::pair<cNotificationManager*, i32>*>(a_Context);
    tStatus l_Status;
    l_pResult->first->Flush(l_Status);
    l_pResult->second = l_Status.Code();
    return 0;
}

} // namespace

TEST_F(Notifications, FlushFromOwnCallbackIsRefusedInsteadOfHanging)
{
    // The code starts at 0, so the test also fails if the callback never runs.
    std::pair<cNotificationManager*, i32> l_Result{m_pManager, 0};
    tStatus l_Status;
    m_pManager->RegisterHandler(m_Session, kNotifySystemChanged, nullptr, FlushOwnSession,
                                reinterpret_cast<u64>(&l_Result), l_Status);
    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Flush();
    EXPECT_EQ(kStatusOperationNotSupported, l_Result.second);
}

// Creating session 2 twice must fail and leave the first manager in place, since l_pSecond is used
// afterwards. Each session has its own queue, so both are flushed before the recorders are read.
// The fixture removes only its own session, so the test destroys session 2 itself, and l_pSecond
// must not be used after that.
TEST_F(Notifications, PostReachesEverySessionOnItsOwnThread)
{
    tStatus l_Status;
    cNotificationManager::CreateForSession(2, l_Status);
    cNotificationManager* l_pSecond = cNotificationManager::GetForSession(2, l_Status);
    ASSERT_FALSE(l_Status.IsError());
    cNotificationManager::CreateForSession(2, l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInternal, l_Status.Code());

    tSeen l_First, l_Second;
    ASSERT_EQ(0, Register(kNotifySystemChanged, nullptr, Record, l_First));
    tStatus l_RegisterStatus;
    l_pSecond->RegisterHandler(2, kNotifySystemChanged, nullptr, Record, Context(l_Second), l_RegisterStatus);
    Post(MakeNotificationRecord(kNotifySystemChanged, 0, 0, 0));
    Flush();
    tStatus l_FlushStatus;
    l_pSecond->Flush(l_FlushStatus);
    ASSERT_EQ(1u, l_First.m_Records.size());
    ASSERT_EQ(1u, l_Second.m_Records.size());
    EXPECT_NE(l_First.m_Threads[0], l_Second.m_Threads[0]);

    cNotificationManager::DestroyForSession(2);
    tStatus l_GoneStatus;
    EXPECT_EQ(nullptr, cNotificationManager::GetForSession(2, l_GoneStatus));
    EXPECT_EQ(kStatusNotificationSessionNotFound, l_GoneStatus.Code());
}

namespace
{

// Stands in for the model: reports two components, or throws from the callback's side.
class cFakeReport : public iExistingComponentReport
{
public:
    // Calls back directly on the caller's thread, before returning, with a single record for
    // handle 7. It stores the mask but does not apply it.
    void ReportExistingComponents(u64 a_Session, u32 a_KindMask, tNotificationCallback a_Callback, u64 a_Context,
                                  tStatus&) override
    {
        m_KindMask = a_KindMask;
        tNotificationRecord l_Record = MakeNotificationRecord(kNotifyExists, 7, KAVRI_KIND_PXI1_CHASSIS, a_Session);
        a_Callback(&l_Record, a_Context);
        m_Thread = GetCurrentThreadId();
    }
    // The mask of the latest report, which shows what the manager derived from the handler's
    // filter.
    u32 m_KindMask = 0;
    DWORD m_Thread = 0;
};

} // namespace

// The reports arrive inside Register, on the test's own thread, so no flush is needed. The filter
// asks for handle 99, yet the record for handle 7 arrives: the filter's kind mask goes to the
// report, while its handle does not hold the record back. A missing filter becomes the mask of all
// kinds, and registering for Added triggers no report.
TEST_F(Notifications, TypesZeroAndSixFirstHearOfExistingComponents)
{
    cFakeReport l_Report;
    cNotificationManager::SetExistingComponentReport(&l_Report);
    tSeen l_All, l_Exists, l_Added;
    const tNotificationFilter l_Chassis = Filter(99, KAVRI_KINDS_CHASSIS);
    EXPECT_EQ(0, Register(kNotifyAll, &l_Chassis, Record, l_All));
    EXPECT_EQ(KAVRI_KINDS_CHASSIS, l_Report.m_KindMask);
    EXPECT_EQ(0, Register(kNotifyExists, nullptr, Record, l_Exists));
    EXPECT_EQ(KAVRI_KINDS_ALL, l_Report.m_KindMask);
    EXPECT_EQ(0, Register(kNotifyAdded, nullptr, Record, l_Added));
    // The pointer is shared by all sessions and refers to a local, so it must be cleared before
    // the test ends. The checks since it was set are EXPECTs, which do not leave the body before
    // this line.
    cNotificationManager::SetExistingComponentReport(nullptr);

    EXPECT_EQ((std::vector<u32>{kNotifyExists}), l_All.Types());
    EXPECT_EQ((std::vector<u32>{kNotifyExists}), l_Exists.Types());
    EXPECT_TRUE(l_Added.m_Records.empty());
    EXPECT_EQ(GetCurrentThreadId(), l_All.m_Threads[0]);
}
