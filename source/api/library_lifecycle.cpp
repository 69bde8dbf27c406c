#include "api/library_lifecycle.h"

#include "api/existing_component_report.h"
#include "api/library_globals.h"
#include "api/session_manager.h"
#include "api/status_manager.h"
#include "components/ident_ini_wrapper.h"
#include "components/rm_wrapper.h"
#include "notifications/notification_manager.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "qxkrel/fast_mutex_lock.h"
#include "state/system_state_manager.h"
#include "state/system_state_synchronizer.h"
#include "stores/store_listener.h"

#include <windows.h>

#include <memory>
#include <new>

namespace nKavri_3_0
{

using nQXKREL000::tFastMutexLock;
using nQXKRELS100::kKRELStatusMemoryFull;

// The session level's model, owned here; its destructor deletes the managers and the store wrappers.
std::unique_ptr<cSystemStateManager> g_pSystemStateManager;

namespace
{

// Lends the model the last-status records of the frame.
class cStatusRecorder : public iStatusRecorder
{
public:
    void RecordStatus(u64 a_Session, const tStatus& a_rStatus) override
    {
        g_pStatusManager->RecordStatus(&a_Session, a_rStatus);
    }
    void GetLastStatus(u64 a_Session, tLastStatus* a_pOut) override
    {
        *a_pOut = tLastStatus{};
        g_pStatusManager->GetLastStatus(&a_Session, a_pOut);
    }
};

// Lends the stores the refreshes that their watcher and the PXI services thread run.
class cStoreListener : public iStoreListener
{
public:
    void BeginRefresh(u32 a_Source, tStatus& a_rStatus) override { g_pSynchronizer->Synchronize(a_Source, a_rStatus); }
    void EndRefresh(u32 a_Source) override { g_pSynchronizer->Release(a_Source); }
    void ReportBackgroundError(tStatus& a_rStatus) override { g_pSystemStateManager->ReportBackgroundError(a_rStatus); }
    void RecordPxiServicesResult(i32 a_Result) override
    {
        g_pSystemStateManager->SetLastPxiServicesResult(static_cast<u32>(a_Result));
    }
};

cStatusRecorder g_StatusRecorder;
cStoreListener g_StoreListener;
cExistingComponentReport g_ExistingComponentReport;

// A reference to this module, given back with FreeLibrary.
struct tModuleReferenceTraits
{
    using tHandle = HMODULE;
    static constexpr HMODULE kNone = nullptr;
    static bool IsValid(HMODULE a_Module) { return a_Module != nullptr; }
    static void Close(HMODULE a_Module) { FreeLibrary(a_Module); }
};
using tModuleReference = nQXKREL000::tUniqueResource<tModuleReferenceTraits>;

// Held while the session level exists: a host that unloads the library with sessions open leaves it
// loaded, so that its detach never tears down a model that its threads still use. Under the API lock;
// given back once that lock is left.
tModuleReference g_SelfReference;

// Finalises between their first and their last step under the API lock. Each uses the session level
// without the lock in between, so it is torn down only once none is under way. Under the API lock.
u32 g_FinalisesUnderWay = 0;

bool SessionMayStartBatch(u64 a_Session)
{
    return g_pSessionManager && g_pSessionManager->MayStartBatch(a_Session);
}

// Builds an object of the session level with the status; without memory the pointer stays null and the
// status takes -52000. An object whose construction failed is destroyed at once.
template <class tObject>
std::unique_ptr<tObject> MakeWithStatus(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    std::unique_ptr<tObject> l_pObject(new (std::nothrow) tObject(a_rStatus));
    if (!l_pObject) Fail(a_rStatus, kKRELStatusMemoryFull);
    if (a_rStatus.IsError()) l_pObject.reset();
    return l_pObject;
}

void DestroyModel()
{
    SetStoreListener(nullptr);
    if (g_pSynchronizer) g_pSynchronizer->SetSystemStateManager(nullptr);
    g_pSystemStateManager.reset();
}

// The system state manager, and within it the two store wrappers and the three managers.
void BuildModel(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    g_pSystemStateManager.reset(new (std::nothrow) cSystemStateManager());
    if (!g_pSystemStateManager) return Fail(a_rStatus, kKRELStatusMemoryFull);
    g_pSystemStateManager->SetSynchronizer(g_pSynchronizer.get());
    g_pSystemStateManager->SetStatusRecorder(&g_StatusRecorder);
    g_pSystemStateManager->Build(a_rStatus);
    if (a_rStatus.IsError()) return DestroyModel();
    g_pSynchronizer->SetSystemStateManager(g_pSystemStateManager.get());
    SetStoreListener(&g_StoreListener);
}

void StopBackgroundThreads()
{
    g_pRmWrapper->StopMonitoring();
    g_pIdentIniWrapper->UnregisterChangeHandler();
}

void DestroyFrameObjects()
{
    cSessionManager::DestroyInstance();
    cStatusManager::DestroyInstance();
    g_pSynchronizer.reset();
}

void BuildSessionLevel(tStatus& a_rStatus)
{
    g_pSynchronizer = MakeWithStatus<cSystemStateSynchronizer>(a_rStatus);
    if (!g_pSynchronizer) return;
    g_pSynchronizer->SetBatchGate(SessionMayStartBatch);
    g_pSynchronizer->Synchronize(kSyncInitialize, a_rStatus);
    const bool l_Locked = !a_rStatus.IsError();

    // Memory running out in any step below is a failure of the build like the others: the lock taken above
    // must be released and everything built torn down, or this process and every other one would wait for
    // "kavria.loc" for good.
    bool l_Initialised = false;
    try
    {
        g_pStatusManager = MakeWithStatus<cStatusManager>(a_rStatus);
        g_pSessionManager = MakeWithStatus<cSessionManager>(a_rStatus);
        BuildModel(a_rStatus);
        if (g_pSystemStateManager) g_pSystemStateManager->Initialize(a_rStatus);
        l_Initialised = !a_rStatus.IsError();
    }
    catch (const std::bad_alloc&)
    {
        Fail(a_rStatus, kKRELStatusMemoryFull);
        // Initialize shuts the model down after a failure that it reports, not after an exception.
        if (g_pSystemStateManager) g_pSystemStateManager->Shutdown();
    }
    if (l_Locked) g_pSynchronizer->Release(kSyncInitialize);

    if (l_Initialised)
    {
        CatchBadAlloc(a_rStatus, [&] {
            cNotificationManager::SetExistingComponentReport(&g_ExistingComponentReport);
            g_pIdentIniWrapper->RegisterChangeHandler(a_rStatus);
            g_pRmWrapper->StartMonitoring(a_rStatus);
        });
    }
    if (!a_rStatus.IsError())
    {
        HMODULE l_Self = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&FinalizeSession),
                               &l_Self))
            g_SelfReference.Reset(l_Self);
        else
            Fail(a_rStatus, nQXKRELS100::kKRELStatusOSFault);
    }
    if (!a_rStatus.IsError()) return;

    // Both background threads stop before anything they use goes away.
    if (l_Initialised)
    {
        StopBackgroundThreads();
        cNotificationManager::SetExistingComponentReport(nullptr);
        g_pSystemStateManager->Shutdown();
    }
    DestroyModel();
    DestroyFrameObjects();
}

void TearDownSessionLevel()
{
    StopBackgroundThreads();
    cNotificationManager::SetExistingComponentReport(nullptr);
    g_pSystemStateManager->Shutdown();
    DestroyModel();
    DestroyFrameObjects();
}

// Under the API lock: closes a session whose notification manager is gone; the last one tears the library
// down, unless another finalise is still under way, which then does. Returns the module reference that the
// caller gives back once it has left the API lock.
tModuleReference CloseSession(u64 a_Session)
{
    g_pSessionManager->CloseSession(a_Session);
    if (g_pSessionManager->GetOpenSessionCount() != 0 || g_FinalisesUnderWay != 0) return {};
    g_Initialised = false;
    TearDownSessionLevel();
    return std::move(g_SelfReference);
}

// Ends the batch that the calling thread holds for a_Session, undoing its changes.
void RevertOwnBatch(u64 a_Session)
{
    tStatus l_Status;
    tSyncScope l_Level(g_pSynchronizer.get(), kSyncRevertBatch, a_Session, l_Status);
    g_pSystemStateManager->RevertChanges(l_Status);
}

// Records for the session that its Kavri_Finalize was refused; it stays open.
void RefuseFinalize(u64 a_Session)
{
    tStatus l_Status;
    Fail(l_Status, kStatusOperationNotSupported);
    g_pStatusManager->RecordStatus(&a_Session, l_Status);
}

} // namespace

bool LibraryAttachDetach(u32 a_Reason, bool a_ProcessExit)
{
    if (a_Reason == kAttachProcess)
    {
        nKavri_3_0::cPxiOstDeviceDbManager::CreateInstance();
        return true;
    }
    if (a_Reason != kDetachProcess) return true;
    if (a_ProcessExit && g_Initialised.load())
    {
        // The process ends with sessions open: its other threads are gone, perhaps inside a lock. Nothing
        // of the session level is torn down, so that nothing waits for them.
        cNotificationManager::AbandonAllAtProcessExit();
        static_cast<void>(g_pSessionManager.release());
        static_cast<void>(g_pStatusManager.release());
        static_cast<void>(g_pSynchronizer.release());
        static_cast<void>(g_pSystemStateManager.release());
        static_cast<void>(g_SelfReference.Release());
        return true;
    }
    nKavri_3_0::cPxiOstDeviceDbManager::DestroyInstance();
    return true;
}

i32 InitializeSession(u64* a_pSession)
{
    tStatus l_Status;
    l_Status.MergeFrom(ApiLockStatus());
    if (l_Status.IsError()) return l_Status.Code();
    // Declared before the lock, so that a reference given back by a failed start is freed after it.
    tModuleReference l_Reference;
    tFastMutexLock l_Lock(ApiLock());
    // Whether this call opened a session: one that a later step fails to complete is closed again, or the
    // session level would stay built for a session that no caller knows of.
    bool l_Opened = false;
    try
    {
        if (!g_Initialised.load())
        {
            BuildSessionLevel(l_Status);
            if (l_Status.IsError())
            {
                *a_pSession = 0;
                return l_Status.Code();
            }
            g_Initialised = true;
        }
        g_pSessionManager->OpenSession(a_pSession, l_Status);
        if (l_Status.IsError())
        {
            l_Reference = CloseSession(0);
        }
        else
        {
            l_Opened = true;
            cNotificationManager::CreateForSession(*a_pSession, l_Status);
        }
    }
    catch (const std::bad_alloc&)
    {
        Fail(l_Status, kKRELStatusMemoryFull);
    }
    catch (...)
    {
        Fail(l_Status, nQXKRELS100::kKRELStatusInternal);
    }
    if (l_Status.IsError())
    {
        // No caller knows the session yet: its delivery thread has run no callback and holds no batch.
        if (l_Opened)
        {
            cNotificationManager::DestroyForSession(*a_pSession);
            l_Reference = CloseSession(*a_pSession);
        }
        *a_pSession = 0;
    }
    return l_Status.Code();
}

void FinalizeSession(u64 a_Session)
{
    // Nothing below waits for another thread while holding the API lock: a thread inside a batch, or a
    // callback that waits for that batch, may need the lock to get on.
    bool l_OwnBatch = false;
    {
        tFastMutexLock l_Lock(ApiLock());
        if (!g_Initialised.load() || !g_pSessionManager->IsValidSession(&a_Session)) return;
        l_OwnBatch =
            g_pSynchronizer->HoldsStateLockForItsBatchAlone() && g_pSynchronizer->GetBatchSession() == a_Session;
        // Calls that would wait for themselves are refused: on a delivery thread (the session's own, or one
        // whose session's delivery thread may be waiting for it in turn), and on a thread that holds the
        // state lock for anything but this session's batch, which is reverted first: the thread must hold
        // no lock once it has, since it then waits for the delivery thread and may tear the library down.
        if (cNotificationManager::IsDeliveryThread() || (!l_OwnBatch && !g_pSynchronizer->MayWaitForDeliveryThreads()))
            return RefuseFinalize(a_Session);
        // From here on the session starts no batch, one that another thread holds is waited for below, and
        // no record still queued for it is delivered.
        g_pSessionManager->BeginClose(a_Session);
        cNotificationManager::StopDeliveryFor(a_Session);
        ++g_FinalisesUnderWay;
    }
    try
    {
        // The batch of this thread ends first: its thread holds the state lock and "kavria.loc", which the
        // delivery thread's callbacks and the background threads may be waiting for.
        if (l_OwnBatch) RevertOwnBatch(a_Session);
        g_pSynchronizer->WaitForBatchOf(a_Session);
        cNotificationManager::DestroyForSession(a_Session);
    }
    catch (...)
    {
        // Nothing above throws; no exception may leave an export.
    }
    // Declared before the lock: the reference is given back after it is left.
    tModuleReference l_Reference;
    tFastMutexLock l_Lock(ApiLock());
    --g_FinalisesUnderWay;
    l_Reference = CloseSession(a_Session);
}

} // namespace nKavri_3_0
