#include "state/system_state_synchronizer.h"

#include "components/change_mask.h"
#include "components/ident_ini_wrapper.h"
#include "components/rm_wrapper.h"
#include "notifications/status_codes.h"
#include "pxipaths/pxi_file_paths.h"
#include "qxkrel/fast_mutex_lock.h"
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
    CatchBadAlloc(a_rStatus, [&] { DoModeWork(a_Mode, a_Session, a_rStatus); });

    if (a_rStatus.IsError())
    {
        tStatus l_Release;
        m_Lock.Unlock(l_Release);
    }
}

void cSystemStateSynchronizer::DoModeWork(u32 a_Mode, u64 a_Session, tStatus& a_rStatus)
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
        EndBatch(a_rStatus);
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
    // then finds the name, and waits for the batch (WaitForBatchOf).
    if (!m_BatchActive) m_BatchSession = a_Session;
    if (m_BatchGate && !m_BatchGate(a_Session))
    {
        if (!m_BatchActive) m_BatchSession = 0;
        return Fail(a_rStatus, kStatusInvalidArgument);
    }
    if (m_BatchActive) return Fail(a_rStatus, kStatusOperationNotSupported);
    // The batch's own level, kept by this thread until the batch ends.
    m_Lock.Lock(false, a_rStatus);
    if (a_rStatus.IsError())
    {
        m_BatchSession = 0;
        return;
    }
    // Active whatever the refresh returned, memory running out included: the caller must end it, and that
    // releases the level just taken.
    CatchBadAlloc(a_rStatus, [&] { RefreshFromIdentIni(a_rStatus); });
    m_BatchActive = true;
    m_BatchThread = GetCurrentThreadId();
}

void cSystemStateSynchronizer::EndBatch(tStatus& a_rStatus)
{
    if (!m_BatchActive) return Fail(a_rStatus, kStatusNoBatchUpdate);
    // The session stays named: the call that ends the batch goes on under its own level (a finish commits,
    // a revert undoes), and a finalise of the session must wait for that too.
    m_BatchActive = false;
    m_BatchThread = 0;
    m_Lock.Unlock(a_rStatus);
}

void cSystemStateSynchronizer::WaitForBatchOf(u64 a_Session)
{
    if (m_BatchSession.load() != a_Session || IsBatchThread()) return;
    // A batch keeps its thread inside the state lock, and the call that ends it holds the lock until it
    // returns: the lock is free once both are over. The name goes only now, under the lock: cleared by the
    // ending call before its last release, it would let a finalise through while that call still runs.
    nQXKREL000::tFastMutexLock l_Lock(m_StateLock);
    if (!m_BatchActive && m_BatchSession.load() == a_Session) m_BatchSession = 0;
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
