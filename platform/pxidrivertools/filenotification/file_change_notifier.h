// Watches one file and calls the registered handlers on a thread of its own whenever the file's last-write
// time moves, including when the file is replaced by a rename, deleted (its time then counts as 0) or
// created. The watcher thread runs while at least one handler is registered.
#pragma once

#include "file_notification_handler.h"

#include "qxkrel/event.h"
#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"
#include "qxkrel/thread.h"
#include "qxkrel/thread_controller.h"
#include "qxkrel/unique_handle.h"

#include <atomic>
#include <list>
#include <string>

namespace nQxPxiDriverTools_1_0
{

class cFileChangeNotifier : public nQXKREL000::iThread, public nQXKREL000::tThreadController
{
public:
    // a_pPath is the full path of the file; a path without a backslash gives -52005. A failure is also
    // kept, and makes AddHandler do nothing.
    cFileChangeNotifier(const wchar_t* a_pPath, tStatus& a_rStatus);
    ~cFileChangeNotifier() override;
    cFileChangeNotifier(const cFileChangeNotifier&) = delete;
    cFileChangeNotifier& operator=(const cFileChangeNotifier&) = delete;

    // Registers a_pHandler (not owned) and calls it once. The first registration starts the watcher and
    // returns once it watches the folder or has failed; its failure is reported in a_rStatus.
    void AddHandler(iFileNotificationHandler* a_pHandler, tStatus& a_rStatus);
    // Unregisters a_pHandler; once it returns the watcher does not call it again. Removing the last one
    // stops the watcher and waits for it, so that must not be done while holding a lock that a handler
    // takes. From a handler's call on the watcher thread, which cannot wait for itself, the watcher stays
    // and calls nobody until the next registration or removal from another thread, or the destructor.
    void RemoveHandler(iFileNotificationHandler* a_pHandler);

    // The watched file's last-write time; a file that stays unopenable for the retries has time 0.
    void ReadLastWriteTime(u64* a_pTime, tStatus& a_rStatus);

    // The watcher thread's body.
    void Run() override;

private:
    // Stores a_rWatcherStatus in m_Status, calls every handler with it, and clears both. Takes the lock.
    void CallHandlers(tStatus& a_rWatcherStatus, bool a_ClearAfterwards);
    // Makes the watcher end and waits for it.
    void StopWatcher();
    // Whether a handler that is not removed is registered. Under m_HandlerLock.
    bool HasHandlers() const;
    bool IsWatcherThread() const { return m_WatcherThread.load() == GetCurrentThreadId(); }

    // Guarded by m_HandlerLock. An entry removed while the watcher walks the list is set to null and
    // erased after the walk, so that the walk goes on past it.
    std::list<iFileNotificationHandler*> m_Handlers;
    bool m_Walking = false; // the watcher is calling the handlers
    tStatus m_Status;       // guarded by m_HandlerLock once the watcher runs
    std::wstring m_Path;
    nQXKREL000::tUniqueHandle m_StopEvent; // automatic reset
    nQXKREL000::tFastMutex m_HandlerLock;
    // Makes the first registration's start and the last removal's stop of the watcher one at a time. Taken
    // before m_HandlerLock, and never on the watcher thread, which the holder may be waiting for.
    nQXKREL000::tFastMutex m_ControlLock;
    nQXKREL000::tEvent m_ReadyEvent;       // automatic reset; set once the watcher watches or has failed
    std::atomic<DWORD> m_WatcherThread{0}; // the watcher's id while it runs
    bool m_Built = false;                  // construction succeeded; otherwise the lock may not exist
};

} // namespace nQxPxiDriverTools_1_0
