#include "state/system_state_synchronizer.h"

#include "components/change_mask.h"
#include "components/ident_ini_wrapper.h"
#include "components/rm_wrapper.h"
#include "notifications/status_codes.h"
#include "pxipaths/pxi_file_paths.h"
#include "state/system_state_manager.h"

namespace nKavri_3_0
{

namespace
{

// The lock file's path, or the empty text when identification writes are disabled.
std::string LockFilePath(tStatus& a_rStatus)
{
    std::string l_Path;
    if (a_rStatus.IsError() || !iPxiIdentIniWrapper::IsIdentIniWriteEnabled()) return l_Path;
    const char* l_pDirectory = cPxiFilePaths::GetPxiRmPath(a_rStatus);
    if (a_rStatus.IsError()) return l_Path;
    CatchBadAlloc(a_rStatus, [&] { l_Path = std::string(l_pDirectory) + kLockFileName; });
    return l_Path;
}

// The end of a batch as a finalise of its session waits for it. The call that ends a batch says so only
// after its last release of the state lock, when a finalise that waited for it may destroy the
// synchronizer at once: what it touches then is this lock and this condition, which live as long as the
// module and need no construction. The lock is a leaf, taken with or without the state lock; it guards
// the synchronizer's batch name and its pending end.
SRWLOCK g_BatchEndLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_BatchEndChanged = CONDITION_VARIABLE_INIT;

// Holds g_BatchEndLock for a scope.
class tBatchEndScope
{
public:
    tBatchEndScope() { AcquireSRWLockExclusive(&g_BatchEndLock); }
    ~tBatchEndScope() { ReleaseSRWLockExclusive(&g_BatchEndLock); }
    tBatchEndScope(const tBatchEndScope&) = delete;
    tBatchEndScope& operator=(const tBatchEndScope&) = delete;
    // Leaves the lock until the batch name or the pending end changes, then takes it again.
    void WaitForChange() { SleepConditionVariableSRW(&g_BatchEndChanged, &g_BatchEndLock, INFINITE, 0); }
    void AnnounceChange() { WakeAllConditionVariable(&g_BatchEndChanged); }
};

} // namespace

cSystemStateSynchronizer::cSystemStateSynchronizer(tStatus& a_rStatus)
    : cSystemStateSynchronizer(LockFilePath(a_rStatus), a_rStatus)
{
}

cSystemStateSynchronizer::cSystemStateSynchronizer(const std::string& a_LockFilePath, tStatus& a_rStatus)
    : m_Lock(&m_StateLock, a_LockFilePath, a_rStatus), m_StateLock(a_rStatus)
{
}

void cSystemStateSynchronizer::Synchronize(u32 a_Mode, u64 a_Session, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_Mode == kSyncRead)
    {
        m_StateLock.Lock();
        return;
    }
    // A thread that holds the state lock already (a callback of the report at registration) would keep it
    // after its batch ended; a batch's own thread is refused a second batch below.
    if (a_Mode == kSyncStartBatch && m_StateLock.IsHeldByCallingThread() && !IsBatchThread())
        return Fail(a_rStatus, kStatusOperationNotSupported);
    m_Lock.Lock(a_Mode == kSyncIdentIniChanged, a_rStatus);
    if (a_rStatus.IsError()) return;

    // Memory running out in the mode's work is a failure like any other: the level is released below. An
    // exception leaving here would keep the state lock and "kavria.loc" held for good, since the caller
    // never learns that it holds them.
    bool l_EndedBatch = false;
    CatchBadAlloc(a_rStatus, [&] { DoModeWork(a_Mode, a_Session, l_EndedBatch, a_rStatus); });

    if (a_rStatus.IsError())
    {
        tStatus l_Release;
        m_Lock.Unlock(l_Release);
        if (l_EndedBatch) AnnounceBatchEnd();
    }
}

void cSystemStateSynchronizer::DoModeWork(u32 a_Mode, u64 a_Session, bool& a_rEndedBatch, tStatus& a_rStatus)
{
    switch (a_Mode)
    {
    case kSyncModify:
        if (!m_BatchActive) RefreshFromIdentIni(a_rStatus);
        break;
    case kSyncIdentIniChanged:
        RefreshFromIdentIni(a_rStatus);
        break;
    case kSyncSystemFilesChanged:
    case kSyncReenumerate:
        RefreshFromSystemFiles(a_Mode, a_rStatus);
        break;
    case kSyncStartBatch:
        StartBatch(a_Session, a_rStatus);
        break;
    case kSyncRevertBatch:
    case kSyncFinishBatch:
        a_rEndedBatch = EndBatch(a_rStatus);
        break;
    default:
        break;
    }
}

void cSystemStateSynchronizer::Release(u32 a_Mode)
{
    if (a_Mode == kSyncRead) return m_StateLock.Unlock();
    tStatus l_Release; // its result is dropped: every caller has nothing left to report it to
    m_Lock.Unlock(l_Release);
    // A level of these modes is held only by the call that ended the batch, and this is its last one.
    if (a_Mode == kSyncRevertBatch || a_Mode == kSyncFinishBatch) AnnounceBatchEnd();
}

void cSystemStateSynchronizer::RefreshFromIdentIni(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !m_pStateManager) return;
    if (!g_pIdentIniWrapper->IsReloadNeeded(a_rStatus)) return;
    g_pIdentIniWrapper->Reload(a_rStatus);
    if (a_rStatus.IsError()) return m_pStateManager->ReportBackgroundError(a_rStatus);
    m_pStateManager->Synchronize(0, kSourceIdentIni, a_rStatus);
}

void cSystemStateSynchronizer::RefreshFromSystemFiles(u32 a_Mode, tStatus& a_rStatus)
{
    if (a_Mode == kSyncReenumerate && m_BatchActive) return Fail(a_rStatus, kStatusOperationNotSupported);
    if (!m_pStateManager) return;
    // Another process may have committed since this one last read "pxiident.ini": what follows may save
    // it, so it is brought in first in both modes.
    RefreshFromIdentIni(a_rStatus);
    u32 l_Sources = kSourceSystemFiles;
    if (a_Mode == kSyncReenumerate)
    {
        const u32 l_NoChange = 0;
        g_pRmWrapper->InitPxiServices(&l_NoChange, a_rStatus);
        l_Sources = kSourceReenumerate;
    }
    else
    {
        g_pRmWrapper->Reload(a_rStatus);
    }
    u64 l_Pxisys = 0;
    u64 l_Pxiesys = 0;
    g_pRmWrapper->GetFileTimes(&l_Pxisys, &l_Pxiesys);
    m_PxisysTime = l_Pxisys;
    m_PxiesysTime = l_Pxiesys;
    if (a_rStatus.IsError())
        m_pStateManager->ReportBackgroundError(a_rStatus);
    else
        m_pStateManager->Synchronize(0, l_Sources, a_rStatus);
    KeepFileTimes(!a_rStatus.IsError());
}

void cSystemStateSynchronizer::KeepFileTimes(bool a_Succeeded)
{
    // After a failure the times shown are again those of the last successful refresh, however many
    // failures follow one another.
    if (a_Succeeded)
    {
        m_GoodPxisysTime = m_PxisysTime;
        m_GoodPxiesysTime = m_PxiesysTime;
    }
    else
    {
        m_PxisysTime = m_GoodPxisysTime;
        m_PxiesysTime = m_GoodPxiesysTime;
    }
}

void cSystemStateSynchronizer::StartBatch(u64 a_Session, tStatus& a_rStatus)
{
    // The session is named before the gate is asked: a finalise that closes the gate after this question
    // then finds the name, and waits for the batch (WaitForBatchOf). A call that ended the last batch and
    // left the lock may not have said so yet; its name stays until it has, and it needs no lock to say it.
    {
        tBatchEndScope l_End;
        while (m_EndPending) l_End.WaitForChange();
        if (!m_BatchActive) m_BatchSession = a_Session;
    }
    if (m_BatchGate && !m_BatchGate(a_Session))
    {
        if (!m_BatchActive) ForgetBatchSession();
        return Fail(a_rStatus, kStatusInvalidArgument);
    }
    if (m_BatchActive) return Fail(a_rStatus, kStatusOperationNotSupported);
    // The batch's own level, kept by this thread until the batch ends.
    m_Lock.Lock(false, a_rStatus);
    if (a_rStatus.IsError()) return ForgetBatchSession();
    // Active whatever the refresh returned, memory running out included: the caller must end it, and that
    // releases the level just taken.
    CatchBadAlloc(a_rStatus, [&] { RefreshFromIdentIni(a_rStatus); });
    m_BatchActive = true;
    m_BatchThread = GetCurrentThreadId();
}

bool cSystemStateSynchronizer::EndBatch(tStatus& a_rStatus)
{
    if (!m_BatchActive)
    {
        Fail(a_rStatus, kStatusNoBatchUpdate);
        return false;
    }
    // The session stays named: the call that ends the batch goes on under its own level (a finish commits,
    // a revert undoes), and a finalise of the session waits until that call has left the lock.
    m_BatchActive = false;
    m_BatchThread = 0;
    {
        tBatchEndScope l_End;
        m_EndPending = true;
    }
    m_Lock.Unlock(a_rStatus);
    return true;
}

void cSystemStateSynchronizer::AnnounceBatchEnd()
{
    tBatchEndScope l_End;
    m_EndPending = false;
    m_BatchSession = 0;
    l_End.AnnounceChange();
}

void cSystemStateSynchronizer::ForgetBatchSession()
{
    tBatchEndScope l_End;
    m_BatchSession = 0;
    l_End.AnnounceChange();
}

void cSystemStateSynchronizer::WaitForBatchOf(u64 a_Session)
{
    if (IsBatchThread()) return;
    // Neither the lock nor anything else is waited for: another session's hold of it, or another process's
    // batch that a change of this process waits for, is none of this session's business.
    tBatchEndScope l_End;
    while (m_BatchSession == a_Session) l_End.WaitForChange();
}

tSyncScope::tSyncScope(cSystemStateSynchronizer* a_pSynchronizer, u32 a_Mode, u64 a_Session, tStatus& a_rStatus)
    : m_pSynchronizer(a_pSynchronizer), m_Mode(a_Mode), m_Acquired(false)
{
    if (a_rStatus.IsError()) return;
    m_pSynchronizer->Synchronize(a_Mode, a_Session, a_rStatus);
    m_Acquired = !a_rStatus.IsError();
}

tSyncScope::~tSyncScope()
{
    Release();
}

void tSyncScope::Release()
{
    if (m_Acquired) m_pSynchronizer->Release(m_Mode);
    m_Acquired = false;
}

} // namespace nKavri_3_0
