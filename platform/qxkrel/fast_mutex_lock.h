// Scope guard of a tFastMutex: locked for the guard's lifetime.
#pragma once

#include "fast_mutex.h"

namespace nQXKREL000
{

class tFastMutexLock
{
public:
    explicit tFastMutexLock(tFastMutex& a_rMutex) : m_pMutex(&a_rMutex) { m_pMutex->Lock(); }
    ~tFastMutexLock() { Unlock(); }
    tFastMutexLock(const tFastMutexLock&) = delete;
    tFastMutexLock& operator=(const tFastMutexLock&) = delete;

    // Leaves the lock before the end of the scope; the destructor then does nothing.
    void Unlock()
    {
        if (m_pMutex) m_pMutex->Unlock();
        m_pMutex = nullptr;
    }

private:
    tFastMutex* m_pMutex;
};

} // namespace nQXKREL000
