// A recursive in-process lock over a critical section. Take it with tFastMutexLock (fast_mutex_lock.h)
// rather than pairing Lock and Unlock by hand.
#pragma once

#include "status.h"

#include <windows.h>

namespace nQXKREL000
{

using nQXKRELS100::tStatus;

// Selects the constructor for members built in place: the object's bytes are zeroed before initialisation.
struct tZeroFirst
{
};
inline constexpr tZeroFirst kZeroFirst{};

class tFastMutex
{
public:
    // Initialises the section unless a_rStatus already holds an error; no memory for it gives -52000.
    explicit tFastMutex(tStatus& a_rStatus);
    tFastMutex(tZeroFirst, tStatus& a_rStatus);
    ~tFastMutex();
    tFastMutex(const tFastMutex&) = delete;
    tFastMutex& operator=(const tFastMutex&) = delete;

    // Recursive for the owning thread, which must unlock as often as it locked. Only valid when initialised.
    void Lock() { EnterCriticalSection(&m_Section); }
    void Unlock() { LeaveCriticalSection(&m_Section); }
    bool IsInitialised() const { return m_Initialised; }
    // Whether the calling thread holds the lock; the answer about another thread would be stale at once.
    bool IsHeldByCallingThread() const
    {
        return m_Initialised && m_Section.OwningThread == ULongToHandle(GetCurrentThreadId());
    }
    // How many times the calling thread has entered the lock and not yet left it; 0 when it holds none.
    long CountHeldByCallingThread() const { return IsHeldByCallingThread() ? m_Section.RecursionCount : 0; }

private:
    void Initialise(tStatus& a_rStatus);

    CRITICAL_SECTION m_Section;
    bool m_Initialised = false;
};

} // namespace nQXKREL000
