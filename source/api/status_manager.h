// The last status of every session id, as callers read it back with Kavri_GetLastStatus. Session 0 holds
// the failures of background refreshes.
#pragma once

#include "notifications/notification_record.h"
#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"

#include <map>
#include <memory>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

// One instance while the session level exists (g_pStatusManager). Every operation holds the map's mutex
// for its whole work; it is taken after the system state lock and no other lock is taken under it.
class cStatusManager
{
public:
    // No memory for the mutex leaves it null with -52000; the instance must then be destroyed.
    explicit cStatusManager(tStatus& a_rStatus);
    ~cStatusManager();
    cStatusManager(const cStatusManager&) = delete;
    cStatusManager& operator=(const cStatusManager&) = delete;

    // The recording rule: 0 leaves the record alone (no lock taken), an error always replaces it, a warning
    // replaces it only when it holds no error. Records are kept per id, open or not. Returns the code.
    i32 RecordStatus(const u64* a_pSession, const tStatus& a_rStatus);
    // Copies the id's record; an id without one gets only its code field written, with 0.
    void GetLastStatus(const u64* a_pSession, tLastStatus* a_pOut);
    // Sets every byte of the id's record to zero; an id without a record changes nothing.
    void ClearStatus(const u64* a_pSession);

    static void DestroyInstance();

private:
    std::map<u64, tLastStatus> m_Records;
    std::unique_ptr<nQXKREL000::tFastMutex> m_pMutex;
};

} // namespace nKavri_3_0
