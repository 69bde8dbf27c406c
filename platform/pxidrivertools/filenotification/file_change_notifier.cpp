#include "file_change_notifier.h"

#include "pxidrivertools/filesystem.h"

#include "qxkrel/fast_mutex_lock.h"
#include "qxkrel/path_separator.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace nQxPxiDriverTools_1_0
{

using nQXKREL000::tChangeNotification;
using nQXKREL000::tFastMutexLock;
using nQXKRELS100::CatchBadAlloc;
using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusInvalidParameter;
using nQXKRELS100::kKRELStatusOSFault;

namespace
{

using nQXKREL000::kPathSeparator;
constexpr wchar_t kDriveSeparator = L':';
constexpr BOOL kFolderOnly = FALSE;
// File-name changes are watched as well: a file replaced by a rename, or deleted, moves no last-write time
// in the folder.
constexpr DWORD kWatchedChanges = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;
constexpr DWORD kWaitAny = FALSE;
constexpr DWORD kStopSignalled = WAIT_OBJECT_0;
constexpr DWORD kFolderChanged = WAIT_OBJECT_0 + 1;

} // namespace

cFileChangeNotifier::cFileChangeNotifier(const wchar_t* a_pPath, tStatus& a_rStatus)
    : m_HandlerLock(a_rStatus), m_ControlLock(a_rStatus), m_ReadyEvent(true, a_rStatus)
{
    m_Status.MergeFrom(a_rStatus);
    if (!a_rStatus.IsError())
    {
        CatchBadAlloc(a_rStatus, [&] { m_Path = a_pPath ? a_pPath : L""; });
        if (!a_rStatus.IsError() && m_Path.find(kPathSeparator<wchar_t>) == std::wstring::npos)
            Fail(a_rStatus, kKRELStatusInvalidParameter);
    }
    if (!a_rStatus.IsError())
    {
        m_StopEvent.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        if (!m_StopEvent) Fail(a_rStatus, kKRELStatusOSFault);
    }
    m_Status.MergeFrom(a_rStatus);
    m_Built = !a_rStatus.IsError();
}

cFileChangeNotifier::~cFileChangeNotifier()
{
    StopWatcher();
}

void cFileChangeNotifier::AddHandler(iFileNotificationHandler* a_pHandler, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !m_Built) return;
    if (!a_pHandler) return Fail(a_rStatus, kKRELStatusInvalidParameter);
    // On the watcher thread the watcher runs already, and whoever holds the control lock may be waiting
    // for it to end.
    const bool l_OnWatcher = IsWatcherThread();
    std::optional<tFastMutexLock> l_Control;
    if (!l_OnWatcher) l_Control.emplace(m_ControlLock);
    tFastMutexLock l_Lock(m_HandlerLock);
    const bool l_WasEmpty = !HasHandlers();
    tStatus l_AppendStatus;
    CatchBadAlloc(l_AppendStatus, [&] { m_Handlers.push_back(a_pHandler); });
    a_rStatus.MergeFrom(l_AppendStatus);
    if (!l_WasEmpty || l_AppendStatus.IsError() || l_OnWatcher)
    {
        a_pHandler->OnFileChanged(m_Path.c_str(), m_Status);
        return;
    }
    l_Lock.Unlock();

    // A watcher whose handlers all removed themselves from its calls is still running: it makes way.
    StopWatcher();
    // A stop that no watcher took, because the last one had already ended, must not end this one; nor may
    // the ready signal of a watcher nobody waited for pass for this one's.
    ResetEvent(m_StopEvent.Get());
    m_ReadyEvent.Reset();
    Start(this, a_rStatus);
    m_ReadyEvent.Wait(INFINITE, a_rStatus);

    // The watcher writes m_Status only under the lock, so the first call works on a copy taken there.
    tStatus l_Watcher;
    {
        const tFastMutexLock l_Snapshot(m_HandlerLock);
        l_Watcher = m_Status;
    }
    a_pHandler->OnFileChanged(m_Path.c_str(), l_Watcher);
    if (l_Watcher.IsError()) a_rStatus.MergeFrom(l_Watcher);
}

void cFileChangeNotifier::RemoveHandler(iFileNotificationHandler* a_pHandler)
{
    if (!m_Built) return; // nothing was ever registered
    const bool l_OnWatcher = IsWatcherThread();
    std::optional<tFastMutexLock> l_Control;
    if (!l_OnWatcher) l_Control.emplace(m_ControlLock);
    tFastMutexLock l_Lock(m_HandlerLock);
    const auto l_Found = a_pHandler ? std::find(m_Handlers.begin(), m_Handlers.end(), a_pHandler) : m_Handlers.end();
    if (l_Found != m_Handlers.end())
    {
        if (m_Walking)
            *l_Found = nullptr;
        else
            m_Handlers.erase(l_Found);
    }
    // The watcher cannot wait for itself to end.
    if (HasHandlers() || l_OnWatcher) return;
    l_Lock.Unlock();

    StopWatcher();
    const tFastMutexLock l_Clear(m_HandlerLock);
    m_Status.Clear();
}

bool cFileChangeNotifier::HasHandlers() const
{
    return std::any_of(m_Handlers.begin(), m_Handlers.end(),
                       [](const iFileNotificationHandler* a_pHandler) { return a_pHandler != nullptr; });
}

void cFileChangeNotifier::StopWatcher()
{
    if (m_StopEvent) SetEvent(m_StopEvent.Get());
    if (!HasThread()) return;
    Join();
    ReleaseThread();
}

void cFileChangeNotifier::ReadLastWriteTime(u64* a_pTime, tStatus& a_rStatus)
{
    ReadLastWriteTimeWithRetries(m_Path.c_str(), a_pTime, a_rStatus);
}

void cFileChangeNotifier::CallHandlers(tStatus& a_rWatcherStatus, bool a_ClearAfterwards)
{
    const tFastMutexLock l_Lock(m_HandlerLock);
    m_Status = a_rWatcherStatus;
    // A handler may add and remove handlers from its call. One added now was called at its registration and
    // waits for the next change; one removed now is skipped. Nothing is erased during the walk, so the
    // position stays valid.
    m_Walking = true;
    const size_t l_Count = m_Handlers.size();
    auto l_Position = m_Handlers.begin();
    for (size_t l_Index = 0; l_Index < l_Count; ++l_Index, ++l_Position)
        if (*l_Position) (*l_Position)->OnFileChanged(m_Path.c_str(), m_Status);
    m_Walking = false;
    m_Handlers.remove(nullptr);
    if (!a_ClearAfterwards) return;
    m_Status.Clear();
    a_rWatcherStatus.Clear();
}

void cFileChangeNotifier::Run()
{
    // The watcher works on its own record and hands it over under the lock; the registering thread reads
    // m_Status once the ready event is set, so every failure before that point is stored first.
    m_WatcherThread = GetCurrentThreadId();
    // Cleared on every way out: a later thread may be given the same id.
    struct tForget
    {
        std::atomic<DWORD>& m_rThread;
        ~tForget() { m_rThread = 0; }
    } l_Forget{m_WatcherThread};
    tStatus l_Status;
    const auto l_SignalReady = [&] {
        {
            const tFastMutexLock l_Lock(m_HandlerLock);
            m_Status = l_Status;
        }
        m_ReadyEvent.Set();
    };

    u64 l_Last = 0;
    ReadLastWriteTime(&l_Last, l_Status);
    std::wstring l_Folder;
    CatchBadAlloc(l_Status, [&] {
        const size_t l_Separator = m_Path.rfind(kPathSeparator<wchar_t>);
        if (l_Separator == std::wstring::npos) return Fail(l_Status, kKRELStatusInvalidParameter);
        // A file at the root of a drive is watched in the root, not in the drive's current folder.
        const bool l_DriveRoot = l_Separator > 0 && m_Path[l_Separator - 1] == kDriveSeparator;
        l_Folder.assign(m_Path, 0, l_DriveRoot ? l_Separator + 1 : l_Separator);
    });
    if (l_Status.IsError()) return l_SignalReady();

    const tChangeNotification l_Notification(
        FindFirstChangeNotificationW(l_Folder.c_str(), kFolderOnly, kWatchedChanges));
    if (!l_Notification.IsValid()) Fail(l_Status, kKRELStatusInvalidParameter);
    l_SignalReady();

    if (l_Notification.IsValid())
    {
        const HANDLE l_Handles[] = {m_StopEvent.Get(), l_Notification.Get()};
        for (;;)
        {
            const DWORD l_Woken = WaitForMultipleObjects(2, l_Handles, kWaitAny, INFINITE);
            if (l_Woken == kStopSignalled) break;
            if (l_Woken != kFolderChanged)
            {
                Fail(l_Status, kKRELStatusOSFault);
                break;
            }
            // The watch is armed again before the time is read, so that a change that comes between the read
            // and the re-arming still wakes the watcher once more.
            if (!FindNextChangeNotification(l_Notification.Get()))
            {
                Fail(l_Status, kKRELStatusOSFault);
                break;
            }
            // Other files of the folder wake the watcher too; only a move of this file's time counts.
            u64 l_Time = 0;
            ReadLastWriteTime(&l_Time, l_Status);
            if (l_Time != l_Last || l_Status.IsError())
            {
                CallHandlers(l_Status, true);
                l_Last = l_Time;
            }
        }
    }
    if (l_Status.IsError()) CallHandlers(l_Status, false);
}

} // namespace nQxPxiDriverTools_1_0
