#include "api/status_manager.h"

#include "api/library_globals.h"
#include "notifications/last_status.h"
#include "qxkrel/fast_mutex_lock.h"

#include <new>

namespace nKavri_3_0
{

using nQXKREL000::tFastMutex;
using nQXKREL000::tFastMutexLock;
using nQXKRELS100::kKRELStatusMemoryFull;

cStatusManager::cStatusManager(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pMutex.reset(new (std::nothrow) tFastMutex(a_rStatus));
    if (!m_pMutex) Fail(a_rStatus, kKRELStatusMemoryFull);
}

cStatusManager::~cStatusManager() = default;

i32 cStatusManager::RecordStatus(const u64* a_pSession, const tStatus& a_rStatus)
{
    const i32 l_Code = a_rStatus.Code();
    if (l_Code == 0 || !a_pSession || !m_pMutex) return l_Code;
    const tLastStatus l_New = MakeLastStatus(a_rStatus);
    tFastMutexLock l_Lock(*m_pMutex);
    try
    {
        auto [l_It, l_Inserted] = m_Records.try_emplace(*a_pSession, l_New);
        if (!l_Inserted && !(l_Code > 0 && l_It->second.code < 0)) l_It->second = l_New;
    }
    catch (const std::bad_alloc&)
    {
        // Without memory for a new record nothing is stored; the caller's result stands.
    }
    return l_Code;
}

void cStatusManager::GetLastStatus(const u64* a_pSession, tLastStatus* a_pOut)
{
    if (!a_pSession || !a_pOut || !m_pMutex) return;
    tFastMutexLock l_Lock(*m_pMutex);
    const auto l_It = m_Records.find(*a_pSession);
    if (l_It == m_Records.end())
        a_pOut->code = 0;
    else
        *a_pOut = l_It->second;
}

void cStatusManager::ClearStatus(const u64* a_pSession)
{
    if (!a_pSession || !m_pMutex) return;
    tFastMutexLock l_Lock(*m_pMutex);
    const auto l_It = m_Records.find(*a_pSession);
    if (l_It != m_Records.end()) l_It->second = tLastStatus{};
}

void cStatusManager::DestroyInstance()
{
    g_pStatusManager.reset();
}

} // namespace nKavri_3_0
