// Notifications of one session: its handlers, its queue of records and the delivery thread that calls
// the handlers; and the process-wide registry from session id to manager through which every change is
// posted to all sessions.
#pragma once

#include "notifications/notification_record.h"
#include "qxkrel/event.h"
#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"
#include "qxkrel/thread.h"
#include "qxkrel/thread_controller.h"

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

// The report of the components that already exist, handed to a new handler of type 0 or 6 before it is
// added. Declared here and filled in when the library is built, because it reads the model above this
// folder.
class iExistingComponentReport
{
public:
    virtual ~iExistingComponentReport() = default;
    // Calls a_Callback on the calling thread with a type-6 record for every component whose kind has a bit
    // of a_KindMask, under the system state lock in query mode, and leaves that lock before it returns.
    virtual void ReportExistingComponents(u64 a_Session, u32 a_KindMask, tNotificationCallback a_Callback,
                                          u64 a_Context, tStatus& a_rStatus) = 0;
};

class cNotificationManager : public nQXKREL000::iThread, public nQXKREL000::tThreadController
{
public:
    // The registry. Every post to all sessions runs under the registry lock; a manager being destroyed gets
    // no more records, and its delivery thread is waited for outside the lock.
    static void CreateForSession(u64 a_Session, tStatus& a_rStatus);
    // Null with -313041 when the session has no manager, or one being destroyed. The manager stays valid
    // until its session is finalised.
    static cNotificationManager* GetForSession(u64 a_Session, tStatus& a_rStatus);
    // The same for removing a handler, except that a manager being destroyed is still given to its own
    // delivery thread: a callback may remove itself while its session is finalised, and the finalise waits
    // for that thread before it destroys the manager.
    static cNotificationManager* GetForRemoval(u64 a_Session, tStatus& a_rStatus);
    // A finalise of the session has begun: its delivery thread delivers no record that is still queued,
    // and ends once the record it may be delivering is done. Nothing when the session has no manager.
    static void StopDeliveryFor(u64 a_Session);
    // Stops the session's delivery thread and destroys its manager: from the first call on the manager
    // gets no more records, and every call returns only once the thread has ended, however many finalises
    // of the session run at once. Must not be called on that delivery thread. Nothing when there is none.
    static void DestroyForSession(u64 a_Session);
    // Whether the calling thread is the delivery thread of any session. Such a thread waits for no delivery
    // thread: that one's callback may be waiting for it in turn, or it is the thread itself.
    static bool IsDeliveryThread();
    // Queues a copy of the record for every session, in ascending session id. Each session's queue stands on
    // its own: one that cannot take the record loses it alone, and the first failure is reported.
    static void PostToAll(const tNotificationRecord& a_rRecord, tStatus& a_rStatus);
    // The report used by RegisterHandler; null (before the library is built) reports nothing.
    static void SetExistingComponentReport(iExistingComponentReport* a_pReport);
    // At process exit the delivery threads are gone: the managers are left undestroyed, so that nothing
    // waits for a thread or a lock that no longer exists.
    static void AbandonAllAtProcessExit();

    // Starts the delivery thread; a failure is left in a_rStatus and the manager must then be destroyed.
    cNotificationManager(u64 a_Session, tStatus& a_rStatus);
    // Stops and joins the delivery thread; records still queued are dropped undelivered.
    ~cNotificationManager() override;

    // Type 0 and 6 first report the existing components to the callback; type 6 is then not kept. Without a
    // filter, a type above 8 is refused. The handler is appended even when the report failed.
    void RegisterHandler(u64 a_Session, u32 a_Type, const tNotificationFilter* a_pFilter,
                         tNotificationCallback a_Callback, u64 a_Context, tStatus& a_rStatus);
    // Removes the first handler with the same type, filter handle, filter kind mask, callback and context;
    // -313039 when there is none. Once it returns the handler is not called again.
    void UnregisterHandler(u64 a_Session, u32 a_Type, const tNotificationFilter* a_pFilter,
                           tNotificationCallback a_Callback, u64 a_Context, tStatus& a_rStatus);
    void Enqueue(const tNotificationRecord& a_rRecord, tStatus& a_rStatus);
    // Returns once every record queued before the call has been delivered: each call waits for its own
    // marker. Refused with -313049 on any session's delivery thread (IsDeliveryThread).
    void Flush(tStatus& a_rStatus);

    u64 GetSession() const { return m_Session; }

    // The delivery thread.
    void Run() override;

private:
    struct tNotificationHandler
    {
        u32 m_Type;
        tNotificationFilter m_Filter;
        tNotificationCallback m_Callback;
        u64 m_Context;
        bool m_Removed = false; // removed while the delivery thread walks the list; erased after the walk
    };
    struct tQueuedRecord
    {
        tNotificationRecord m_Record;
        std::shared_ptr<nQXKREL000::tEvent> m_pFlushDone; // flush markers only: the waiting caller's event
    };

    static cNotificationManager* Find(u64 a_Session, bool a_ClosingToItsThread, tStatus& a_rStatus);
    // Has the delivery thread stop and waits for its end; several threads may wait at once.
    void StopDelivery();
    void QueueRecord(const tNotificationRecord& a_rRecord, std::shared_ptr<nQXKREL000::tEvent> a_pFlushDone,
                     tStatus& a_rStatus);
    void DeliverQueued();
    void Deliver(const tNotificationRecord& a_rRecord);
    void ReportCallbackFailure(const tNotificationRecord& a_rDelivered);
    static bool Matches(const tNotificationHandler& a_rHandler, const tNotificationRecord& a_rRecord);

    u64 m_Session;
    std::atomic<bool> m_Stop{false};
    // Under the registry lock: a finalise has begun to destroy the manager, and how many are waiting for
    // its delivery thread.
    bool m_Closing = false;
    u32 m_Finalisers = 0;
    nQXKREL000::tFastMutex m_HandlerLock;
    nQXKREL000::tFastMutex m_QueueLock;
    std::vector<std::unique_ptr<tNotificationHandler>> m_Handlers; // registration order; under m_HandlerLock
    bool m_Walking = false;                                        // the delivery thread is calling handlers
    std::deque<tQueuedRecord> m_Queue;                             // first in, first out; under m_QueueLock
    nQXKREL000::tEvent m_Wake;
};

} // namespace nKavri_3_0
