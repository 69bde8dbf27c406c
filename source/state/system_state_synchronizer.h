// The guard of the model shared by every session of a process and of "pxiident.ini" shared by every
// process: the system state lock, the inter-process lock, the batch flag, and the refresh each kind of
// call needs before it may read or change the model.
#pragma once

#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"
#include "state/system_state_lock.h"

#include <atomic>
#include <string>
#include <windows.h>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class cSystemStateManager;

// The modes of Synchronize.
inline constexpr u32 kSyncInitialize = 0;         // exclusive; no work
inline constexpr u32 kSyncRead = 1;               // the system state lock only
inline constexpr u32 kSyncModify = 2;             // exclusive; refresh from "pxiident.ini" outside a batch
inline constexpr u32 kSyncIdentIniChanged = 3;    // shared; refresh from "pxiident.ini"
inline constexpr u32 kSyncSystemFilesChanged = 4; // exclusive; refresh from both, reload the system files
inline constexpr u32 kSyncReenumerate = 5;        // exclusive; re-initialise the PXI services
inline constexpr u32 kSyncStartBatch = 6;         // exclusive, plus one level kept until the batch ends
inline constexpr u32 kSyncRevertBatch = 7;        // exclusive; ends the batch
inline constexpr u32 kSyncFinishBatch = 8;        // exclusive; ends the batch

// One instance while the session level exists (g_pSynchronizer). Lock order: the API lock, the system
// state lock, the lock file, then any object's own mutex.
class cSystemStateSynchronizer
{
public:
    // Clears the batch flag, builds the inter-process lock (reading the identification-write switch),
    // then initialises the system state lock.
    explicit cSystemStateSynchronizer(tStatus& a_rStatus);
    // The same on a lock file given by path (empty: no inter-process lock).
    cSystemStateSynchronizer(const std::string& a_LockFilePath, tStatus& a_rStatus);
    cSystemStateSynchronizer(const cSystemStateSynchronizer&) = delete;
    cSystemStateSynchronizer& operator=(const cSystemStateSynchronizer&) = delete;

    // Takes the mode's level and does its work. On success the caller holds the level and releases it
    // with Release (or through tSyncScope); on failure everything taken has been released. a_Session is
    // the session of the calling export, remembered by kSyncStartBatch as the batch's session.
    void Synchronize(u32 a_Mode, tStatus& a_rStatus) { Synchronize(a_Mode, 0, a_rStatus); }
    void Synchronize(u32 a_Mode, u64 a_Session, tStatus& a_rStatus);
    // Releases a level taken by a successful Synchronize of a_Mode.
    void Release(u32 a_Mode);

    // Brings in "pxiident.ini" when it changed on disk. The caller holds a level.
    void RefreshFromIdentIni(tStatus& a_rStatus);

    // The batch: active between a successful kSyncStartBatch and the revert or finish that ends it. Read
    // under the system state lock.
    bool IsBatchActive() const { return m_BatchActive; }
    // The session of the active batch; while none is active, possibly that of the last one, until the call
    // that ended it has left the lock.
    u64 GetBatchSession() const { return m_BatchSession.load(); }
    // Whether the calling thread started the active batch (and so holds the system state lock); safe to
    // ask without the lock.
    bool IsBatchThread() const { return m_BatchThread.load() == GetCurrentThreadId(); }
    // Whether the calling thread may wait for a delivery thread: not while it holds the system state lock
    // (inside a batch, or in a callback of the report at registration), since a callback may be waiting
    // for that lock.
    bool MayWaitForDeliveryThreads() const { return !m_StateLock.IsHeldByCallingThread(); }
    // Whether the calling thread started the active batch and holds the state lock for nothing else: once
    // it has ended the batch, it holds no lock.
    bool HoldsStateLockForItsBatchAlone() const
    {
        return IsBatchThread() && m_StateLock.CountHeldByCallingThread() == kBatchLevelEntries;
    }

    // The last-write times (FILETIME) of "pxisys.ini" and "pxiesys.ini" as last read successfully; read
    // without a lock.
    u64 GetPxisysTime() const { return m_PxisysTime.load(); }
    u64 GetPxiesysTime() const { return m_PxiesysTime.load(); }

    // Whether a session may start a batch, asked under the system state lock; null lets every session.
    using tBatchGate = bool (*)(u64 a_Session);
    void SetBatchGate(tBatchGate a_Gate) { m_BatchGate = a_Gate; }
    // Returns once no batch of a_Session is active on another thread and the call that ended the last one
    // (a finish, a revert, the batch thread's own finalise) has released every level it took, and waits for
    // nothing else: not for the state lock, which any other thread may hold meanwhile. The caller has first
    // closed the gate for that session, so that none can start after this returns; it holds no lock that a
    // batch may wait for. Without the state lock held by the caller.
    void WaitForBatchOf(u64 a_Session);

    // The model that the refreshes synchronise; set once it is built, cleared before it is destroyed.
    void SetSystemStateManager(cSystemStateManager* a_pManager) { m_pStateManager = a_pManager; }

    cSystemStateLock& GetLock() { return m_Lock; }

private:
    // The work of a mode, once its level is held.
    // a_rEndedBatch: the work ended the batch, whose end is to be announced once the level is released.
    void DoModeWork(u32 a_Mode, u64 a_Session, bool& a_rEndedBatch, tStatus& a_rStatus);
    void StartBatch(u64 a_Session, tStatus& a_rStatus);
    // Whether it ended the batch; the end is pending until AnnounceBatchEnd.
    bool EndBatch(tStatus& a_rStatus);
    // Called by the call that ended the batch after its last release of the state lock: clears the name
    // and lets the finalises that wait for it go. It touches the synchronizer only under the batch-end
    // lock, which such a finalise takes before it may go on to destroy the synchronizer.
    void AnnounceBatchEnd();
    // Clears the name of a batch that did not start.
    void ForgetBatchSession();
    // The work of the two modes that re-read the system description files.
    void RefreshFromSystemFiles(u32 a_Mode, tStatus& a_rStatus);
    void KeepFileTimes(bool a_Succeeded);

    // The entries of the system state lock that a batch's own level makes.
    static constexpr long kBatchLevelEntries = 1;

    cSystemStateManager* m_pStateManager = nullptr; // not owned
    tBatchGate m_BatchGate = nullptr;
    bool m_BatchActive = false;
    // The session of the batch started last, written under the batch-end lock (and, but by
    // AnnounceBatchEnd, under the state lock too); read by WaitForBatchOf under the batch-end lock alone.
    // It outlives the batch until the call that ended it has released its last level (m_EndPending), or it
    // names a batch start that is refused or fails.
    std::atomic<u64> m_BatchSession{0};
    bool m_EndPending = false;           // under the batch-end lock
    std::atomic<DWORD> m_BatchThread{0}; // 0 while no batch is active
    cSystemStateLock m_Lock;
    nQXKREL000::tFastMutex m_StateLock;
    std::atomic<u64> m_PxisysTime{0};
    std::atomic<u64> m_PxiesysTime{0};
    u64 m_GoodPxisysTime = 0; // the times of the last successful refresh
    u64 m_GoodPxiesysTime = 0;
};

// Releases a level of Synchronize when the scope is left by any path, if it was acquired.
class tSyncScope
{
public:
    // Does nothing when a_rStatus already holds an error.
    tSyncScope(cSystemStateSynchronizer* a_pSynchronizer, u32 a_Mode, u64 a_Session, tStatus& a_rStatus);
    ~tSyncScope();
    tSyncScope(const tSyncScope&) = delete;
    tSyncScope& operator=(const tSyncScope&) = delete;
    bool Acquired() const { return m_Acquired; }
    // Releases the level before the end of the scope.
    void Release();

private:
    cSystemStateSynchronizer* m_pSynchronizer;
    u32 m_Mode;
    bool m_Acquired;
};

} // namespace nKavri_3_0
