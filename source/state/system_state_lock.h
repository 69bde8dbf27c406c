// One level of the system state lock, optionally with the inter-process lock on "kavria.loc".
#pragma once

#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"

#include <memory>
#include <string>

namespace boost::interprocess
{
class file_lock;
}

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

inline constexpr const char* kLockFileName = "kavria.loc";

// Levels nest: the first one takes the lock file (shared or exclusive), the later ones only count. The
// count and the shared flag change only under the system state lock, which every level enters once.
// Without identification writes a level is the system state lock alone.
class cSystemStateLock
{
public:
    // a_LockFilePath (UTF-8) is empty when identification writes are disabled: the object then works as a
    // plain recursive lock. Otherwise the file is created empty when missing (-52003 when it cannot be) and
    // opened for locking (-313048 when it cannot be).
    cSystemStateLock(nQXKREL000::tFastMutex* a_pStateLock, const std::string& a_LockFilePath, tStatus& a_rStatus);
    ~cSystemStateLock();
    cSystemStateLock(const cSystemStateLock&) = delete;
    cSystemStateLock& operator=(const cSystemStateLock&) = delete;

    // Enters the system state lock and takes one level. A first level waits without limit for the lock
    // file; its failure is -313048. An exclusive level asked while the first one is shared gives -52003:
    // a shared hold is never upgraded. On failure nothing is held.
    void Lock(bool a_Sharable, tStatus& a_rStatus);
    // Releases one level and leaves the system state lock once. -52003 when no level is held. Callers pass
    // a fresh status.
    void Unlock(tStatus& a_rStatus);

    bool UsesLockFile() const { return !m_Path.empty(); }
    // Levels held through the lock file; read under the system state lock.
    u32 GetCount() const { return m_Count; }

private:
    void OpenLockFile(tStatus& a_rStatus);
    void ReopenAfterFailedRelease(tStatus& a_rStatus);

    u32 m_Count = 0;
    bool m_HeldSharable = false;
    nQXKREL000::tFastMutex* m_pStateLock; // not owned: the synchronizer's
    std::wstring m_Path;                  // empty when identification writes are disabled
    std::unique_ptr<boost::interprocess::file_lock> m_pFileLock;
};

} // namespace nKavri_3_0
