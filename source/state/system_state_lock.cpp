#include "state/system_state_lock.h"

#include "notifications/status_codes.h"
#include "pxidrivertools/string_util.h"
#include "qxkrel/unique_handle.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/sync/file_lock.hpp>

#include <new>

namespace nKavri_3_0
{

using boost::interprocess::file_lock;
using boost::interprocess::interprocess_exception;
using nQXKREL000::tUniqueHandle;
using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

// Creates the empty lock file when it is missing. Another process may create it at the same moment:
// finding it there is success.
void CreateLockFileIfMissing(const std::wstring& a_rPath, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tUniqueHandle l_File(CreateFileW(a_rPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!l_File && GetLastError() != ERROR_FILE_EXISTS) Fail(a_rStatus, kKRELStatusInternal);
}

} // namespace

cSystemStateLock::cSystemStateLock(nQXKREL000::tFastMutex* a_pStateLock, const std::string& a_LockFilePath,
                                   tStatus& a_rStatus)
    : m_pStateLock(a_pStateLock)
{
    if (a_rStatus.IsError() || a_LockFilePath.empty()) return;
    nQxPxiDriverTools_1_0::ToWide(a_LockFilePath.c_str(), m_Path, nQxPxiDriverTools_1_0::kCodePageUtf8, a_rStatus);
    CreateLockFileIfMissing(m_Path, a_rStatus);
    OpenLockFile(a_rStatus);
}

cSystemStateLock::~cSystemStateLock() = default; // closing the file ends any hold this process still has

void cSystemStateLock::OpenLockFile(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    try
    {
        m_pFileLock = std::make_unique<file_lock>(m_Path.c_str());
    }
    catch (const interprocess_exception&)
    {
        Fail(a_rStatus, kStatusFileLockFailed);
    }
    catch (const std::bad_alloc&)
    {
        Fail(a_rStatus, kKRELStatusMemoryFull);
    }
}

void cSystemStateLock::Lock(bool a_Sharable, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pStateLock->Lock();
    if (!UsesLockFile()) return;
    if (m_Count == 0)
    {
        // The first level waits without limit for the other processes. Without a lock file (its reopening
        // failed) nothing can be taken.
        bool l_Taken = false;
        if (m_pFileLock)
        {
            try
            {
                if (a_Sharable)
                    m_pFileLock->lock_sharable();
                else
                    m_pFileLock->lock();
                l_Taken = true;
            }
            catch (const interprocess_exception&)
            {
            }
        }
        if (!l_Taken)
        {
            Fail(a_rStatus, kStatusFileLockFailed);
            m_pStateLock->Unlock();
            return;
        }
        m_HeldSharable = a_Sharable;
        m_Count = 1;
        return;
    }
    if (m_HeldSharable && !a_Sharable)
    {
        Fail(a_rStatus, kKRELStatusInternal);
        m_pStateLock->Unlock();
        return;
    }
    ++m_Count; // an exclusive hold also covers nested shared requests
}

void cSystemStateLock::Unlock(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!UsesLockFile())
    {
        m_pStateLock->Unlock();
        return;
    }
    if (m_Count == 0) return Fail(a_rStatus, kKRELStatusInternal);
    if (--m_Count == 0)
    {
        bool l_Released = false;
        try
        {
            if (m_pFileLock)
            {
                m_pFileLock->unlock();
                l_Released = true;
            }
        }
        catch (const interprocess_exception&)
        {
        }
        if (!l_Released && m_pFileLock) ReopenAfterFailedRelease(a_rStatus);
    }
    m_pStateLock->Unlock();
}

void cSystemStateLock::ReopenAfterFailedRelease(tStatus& a_rStatus)
{
    // Closing the file ends this process's hold on it; the new lock takes its place.
    m_pFileLock.reset();
    OpenLockFile(a_rStatus);
}

} // namespace nKavri_3_0
