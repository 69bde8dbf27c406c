// Runs an iThread on a new thread named for the library.
#pragma once

#include "status.h"
#include "thread.h"
#include "unique_handle.h"

namespace nQXKREL000
{

using nQXKRELS100::tStatus;

// A class that owns a thread derives from iThread and tThreadController. Joining is the owner's business:
// it makes its Run return (a stop flag or event of its own), then calls Join, and before the next Start or
// the destructor the thread must have ended. The destructor does not wait.
class tThreadController
{
public:
    tThreadController() = default;
    virtual ~tThreadController() = default;
    tThreadController(const tThreadController&) = delete;
    tThreadController& operator=(const tThreadController&) = delete;

    // Runs a_pRunnable->Run() on a new thread at normal priority, and returns once that thread has left the
    // runtime's start-up, so that a process ending right after it kills no thread of the library inside a
    // lock of the runtime or the heap. Must not be called under the loader lock, which a new thread needs to
    // start. Refused with -52016 while a thread started earlier has not been joined; -52008 when the thread
    // cannot be created or its priority set.
    void Start(iThread* a_pRunnable, tStatus& a_rStatus);

    // Waits without a time limit for the thread to end, then clears running. Must not be called from the
    // thread itself. Does nothing when no thread was created.
    void Join();
    // Closes the handle of a joined thread, so that the controller holds no thread.
    void ReleaseThread();

    bool IsRunning() const { return m_Record.m_Running; }
    bool HasThread() const { return m_Record.m_Created; }
    HANDLE ThreadHandle() const { return m_Record.m_Thread.Get(); }
    u32 ThreadId() const { return m_Record.m_ThreadId; }

private:
    // What the new thread reads, through the pointer it is handed.
    struct tThreadRecord
    {
        u32 m_ThreadId = 0;
        iThread* m_pRunnable = nullptr;
        void (*m_pTrampoline)(iThread*) = nullptr;
        tUniqueHandle m_Thread;
        // Set by the new thread on entering its body, once the runtime has started it.
        tUniqueHandle m_Entered;
        bool m_Running = false;
        bool m_Created = false;
    };

    void CreateThread(iThread* a_pRunnable, tStatus& a_rStatus);
    static unsigned __stdcall ThreadEntry(void* a_pRecord);

    tThreadRecord m_Record;
};

} // namespace nQXKREL000
