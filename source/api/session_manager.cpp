#include "api/session_manager.h"

#include "api/library_globals.h"
#include "notifications/status_codes.h"
#include "qxkrel/fast_mutex_lock.h"

#include <new>

namespace nKavri_3_0
{

using nQXKREL000::tFastMutexLock;
using nQXKRELS100::kKRELStatusMemoryFull;

cSessionManager::cSessionManager(tStatus& a_rStatus) : m_Mutex(a_rStatus) {}

void cSessionManager::OpenSession(u64* a_pOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !a_pOut) return;
    tFastMutexLock l_Lock(m_Mutex);
    *a_pOut = m_NextId;
    try
    {
        if (!m_Sessions.emplace(m_NextId, false).second) return Fail(a_rStatus, kStatusDuplicateId);
    }
    catch (const std::bad_alloc&)
    {
        return Fail(a_rStatus, kKRELStatusMemoryFull);
    }
    // The counter is never rewound: a closed id comes back only after it wrapped around.
    do
    {
        ++m_NextId;
    } while (m_NextId == 0 || m_Sessions.contains(m_NextId));
}

bool cSessionManager::IsValidSession(const u64* a_pSession)
{
    if (!a_pSession || !m_Mutex.IsInitialised()) return false;
    tFastMutexLock l_Lock(m_Mutex);
    return m_Sessions.contains(*a_pSession);
}

void cSessionManager::BeginClose(u64 a_Session)
{
    tFastMutexLock l_Lock(m_Mutex);
    const auto l_Found = m_Sessions.find(a_Session);
    if (l_Found != m_Sessions.end()) l_Found->second = true;
}

bool cSessionManager::MayStartBatch(u64 a_Session)
{
    tFastMutexLock l_Lock(m_Mutex);
    const auto l_Found = m_Sessions.find(a_Session);
    return l_Found != m_Sessions.end() && !l_Found->second;
}

void cSessionManager::CloseSession(u64 a_Session)
{
    tFastMutexLock l_Lock(m_Mutex);
    m_Sessions.erase(a_Session);
}

u64 cSessionManager::GetOpenSessionCount()
{
    tFastMutexLock l_Lock(m_Mutex);
    return m_Sessions.size();
}

void cSessionManager::DestroyInstance()
{
    g_pSessionManager.reset();
}

} // namespace nKavri_3_0
