#include "file_lock_impl.h"

#include "qxkrel/status.h"
#include "statuspayload/json_report.h"

namespace nQXKREL000
{

namespace
{

inline constexpr DWORD kWholeFileLow = 0xFFFFFFFF;
inline constexpr DWORD kWholeFileHigh = 0xFFFFFFFF;
inline constexpr DWORD kSharedFlags = LOCKFILE_FAIL_IMMEDIATELY;
inline constexpr DWORD kExclusiveFlags = LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK;

void ReportOsFault(tJsonStatus& a_rStatus, DWORD a_LastError,
                   std::source_location a_Where = std::source_location::current())
{
    tJsonReport(a_rStatus, nQXKRELS100::kKRELStatusOSFault, kJsonOsFault, a_Where).Win32Error(a_LastError);
}

} // namespace

FileLockImpl::FileLockImpl(HANDLE a_File, tJsonStatus& a_rStatus) : m_File(a_File)
{
    if (a_rStatus.IsError()) return;
    m_Overlapped = {};
    m_Overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_Overlapped.hEvent) ReportOsFault(a_rStatus, GetLastError());
}

FileLockImpl::~FileLockImpl()
{
    if (m_Overlapped.hEvent) CloseHandle(m_Overlapped.hEvent);
}

bool FileLockImpl::Lock(HANDLE a_File, OVERLAPPED* a_pOverlapped, bool a_Shared, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    if (LockFileEx(a_File, a_Shared ? kSharedFlags : kExclusiveFlags, 0, kWholeFileLow, kWholeFileHigh, a_pOverlapped))
        return true;
    const DWORD l_LastError = GetLastError();
    // Another process holds a conflicting lock: not granted now, which is no error.
    if (l_LastError != ERROR_LOCK_VIOLATION) ReportOsFault(a_rStatus, l_LastError);
    return false;
}

void FileLockImpl::Unlock(HANDLE a_File, OVERLAPPED* a_pOverlapped)
{
    if (UnlockFileEx(a_File, 0, kWholeFileLow, kWholeFileHigh, a_pOverlapped)) return;
    tJsonStatus l_Discarded;
    CompletePending(a_File, a_pOverlapped, l_Discarded);
}

void FileLockImpl::CompletePending(HANDLE a_File, OVERLAPPED* a_pOverlapped, tJsonStatus& a_rStatus)
{
    const DWORD l_LastError = GetLastError();
    if (a_rStatus.IsError()) return;
    if (l_LastError != ERROR_IO_PENDING) return ReportOsFault(a_rStatus, l_LastError);
    DWORD l_Bytes = 0;
    if (!GetOverlappedResult(a_File, a_pOverlapped, &l_Bytes, TRUE)) ReportOsFault(a_rStatus, GetLastError());
}

} // namespace nQXKREL000
