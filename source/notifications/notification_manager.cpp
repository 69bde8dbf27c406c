#include "notifications/notification_manager.h"

#include "notifications/status_codes.h"
#include "qxkrel/fast_mutex_lock.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <source_location>

namespace nKavri_3_0
{

using nQXKREL000::tEvent;
using nQXKREL000::tFastMutex;
using nQXKREL000::tFastMutexLock;
using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

// The registry, built by the static initialisers in this order; the lock's status keeps a failed
// initialisation, which every creation of a manager then reports.
std::map<u64, std::unique_ptr<cNotificationManager>> g_Registry;
tStatus g_RegistryLockStatus;
tFastMutex g_RegistryLock(g_RegistryLockStatus);

std::atomic<iExistingComponentReport*> g_pExistingComponentReport{nullptr};

// The module and file texts of the failure record of a callback that raised an exception.
constexpr const char* kCallbackFailureText = "0";

bool IsComponentChange(u32 a_Type)
{
    return a_Type == kNotifyAdded || a_Type == kNotifyRemoved || a_Type == kNotifyAttributeChanged;
}

} // namespace

// ---- Registry ----------------------------------------------------------------------------------------------

void cNotificationManager::CreateForSession(u64 a_Session, tStatus& a_rStatus)
{
    a_rStatus.MergeFrom(g_RegistryLockStatus);
    if (a_rStatus.IsError()) return;
    // Declared before the lock: a manager that is not registered is destroyed, and its thread joined, after
    // the lock is left.
    std::unique_ptr<cNotificationManager> l_pManager;
    tFastMutexLock l_Lock(g_RegistryLock);
    if (g_Registry.contains(a_Session)) return Fail(a_rStatus, kKRELStatusInternal);
    // The constructor's own members allocate too: memory running out there throws, whatever the form of new.
    CatchBadAlloc(a_rStatus, [&] { l_pManager = std::make_unique<cNotificationManager>(a_Session, a_rStatus); });
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] { g_Registry.emplace(a_Session, std::move(l_pManager)); });
}

cNotificationManager* cNotificationManager::GetForSession(u64 a_Session, tStatus& a_rStatus)
{
    return Find(a_Session, false, a_rStatus);
}

cNotificationManager* cNotificationManager::GetForRemoval(u64 a_Session, tStatus& a_rStatus)
{
    return Find(a_Session, true, a_rStatus);
}

cNotificationManager* cNotificationManager::Find(u64 a_Session, bool a_ClosingToItsThread, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    tFastMutexLock l_Lock(g_RegistryLock);
    const auto l_It = g_Registry.find(a_Session);
    const bool l_Usable =
        l_It != g_Registry.end() &&
        (!l_It->second->m_Closing || (a_ClosingToItsThread && l_It->second->ThreadId() == GetCurrentThreadId()));
    if (!l_Usable)
    {
        Fail(a_rStatus, kStatusNotificationSessionNotFound);
        return nullptr;
    }
    return l_It->second.get();
}

void cNotificationManager::StopDeliveryFor(u64 a_Session)
{
    tFastMutexLock l_Lock(g_RegistryLock);
    const auto l_It = g_Registry.find(a_Session);
    if (l_It == g_Registry.end()) return;
    l_It->second->m_Stop = true;
    if (l_It->second->m_Wake.IsValid()) l_It->second->m_Wake.Set();
}

void cNotificationManager::DestroyForSession(u64 a_Session)
{
    // Every finalise of the session waits for the delivery thread, not only the first: a host may free a
    // callback's context once its own call has returned. The manager stays registered, closing, until the
    // last of them is done with it, and is destroyed by that one outside the registry lock.
    cNotificationManager* l_pManager = nullptr;
    {
        tFastMutexLock l_Lock(g_RegistryLock);
        const auto l_It = g_Registry.find(a_Session);
        if (l_It == g_Registry.end()) return;
        l_pManager = l_It->second.get();
        l_pManager->m_Closing = true;
        ++l_pManager->m_Finalisers;
    }
    l_pManager->StopDelivery();
    // Declared before the lock: the last one destroys the manager once the lock is left.
    std::unique_ptr<cNotificationManager> l_pLast;
    tFastMutexLock l_Lock(g_RegistryLock);
    if (--l_pManager->m_Finalisers != 0) return;
    const auto l_It = g_Registry.find(a_Session);
    l_pLast = std::move(l_It->second);
    g_Registry.erase(l_It);
}

bool cNotificationManager::IsDeliveryThread()
{
    const DWORD l_Thread = GetCurrentThreadId();
    tFastMutexLock l_Lock(g_RegistryLock);
    return std::any_of(g_Registry.begin(), g_Registry.end(),
                       [&](const auto& a_rEntry) { return a_rEntry.second->ThreadId() == l_Thread; });
}

void cNotificationManager::PostToAll(const tNotificationRecord& a_rRecord, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tFastMutexLock l_Lock(g_RegistryLock);
    tStatus l_First;
    for (auto& [l_Session, l_pManager] : g_Registry)
    {
        if (l_pManager->m_Closing) continue;
        tStatus l_One;
        l_pManager->Enqueue(a_rRecord, l_One);
        if (!l_First.IsError()) l_First.MergeFrom(l_One);
    }
    a_rStatus.MergeFrom(l_First);
}

void cNotificationManager::SetExistingComponentReport(iExistingComponentReport* a_pReport)
{
    g_pExistingComponentReport.store(a_pReport);
}

void cNotificationManager::AbandonAllAtProcessExit()
{
    for (auto& [l_Session, l_pManager] : g_Registry) static_cast<void>(l_pManager.release());
}

// ---- One session -------------------------------------------------------------------------------------------

cNotificationManager::cNotificationManager(u64 a_Session, tStatus& a_rStatus)
    : m_Session(a_Session), m_HandlerLock(a_rStatus), m_QueueLock(a_rStatus), m_Wake(true, a_rStatus)
{
    Start(this, a_rStatus);
}

cNotificationManager::~cNotificationManager()
{
    StopDelivery();
    if (HasThread()) Join();
    // Records still queued are dropped; a flush still waiting for its marker is let go.
    for (tQueuedRecord& l_rQueued : m_Queue)
        if (l_rQueued.m_pFlushDone) l_rQueued.m_pFlushDone->Set();
}

void cNotificationManager::StopDelivery()
{
    m_Stop = true;
    if (m_Wake.IsValid()) m_Wake.Set();
    // Several finalises may wait at once; the handle stays open until the manager is destroyed.
    if (HasThread()) WaitForSingleObject(ThreadHandle(), INFINITE);
}

void cNotificationManager::RegisterHandler(u64 a_Session, u32 a_Type, const tNotificationFilter* a_pFilter,
                                           tNotificationCallback a_Callback, u64 a_Context, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_Callback) return Fail(a_rStatus, kStatusInvalidArgument);
    if (a_Type == kNotifyAll || a_Type == kNotifyExists)
    {
        // The report runs under the system state lock and leaves it before the handler list is locked.
        tStatus l_ReportStatus;
        if (iExistingComponentReport* l_pReport = g_pExistingComponentReport.load())
            l_pReport->ReportExistingComponents(a_Session, a_pFilter ? a_pFilter->kindMask : kFilterAnyKind, a_Callback,
                                                a_Context, l_ReportStatus);
        if (a_Type == kNotifyExists) return static_cast<void>(a_rStatus.MergeFrom(l_ReportStatus));
        // A failed report is returned, and the handler is appended all the same.
        a_rStatus.MergeFrom(l_ReportStatus);
    }
    if (!a_pFilter && a_Type > kNotifyHighestType) return Fail(a_rStatus, kStatusInvalidArgument);

    tNotificationHandler l_Handler{a_Type, {}, a_Callback, a_Context};
    if (a_pFilter)
        l_Handler.m_Filter = *a_pFilter;
    else
        l_Handler.m_Filter.kindMask = kFilterAnyKind;
    tFastMutexLock l_Lock(m_HandlerLock);
    tStatus l_AppendStatus;
    CatchBadAlloc(l_AppendStatus, [&] { m_Handlers.push_back(std::make_unique<tNotificationHandler>(l_Handler)); });
    a_rStatus.MergeFrom(l_AppendStatus);
}

void cNotificationManager::UnregisterHandler(u64, u32 a_Type, const tNotificationFilter* a_pFilter,
                                             tNotificationCallback a_Callback, u64 a_Context, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const u64 l_Handle = a_pFilter ? a_pFilter->handle : kFilterAnyHandle;
    const u32 l_KindMask = a_pFilter ? a_pFilter->kindMask : kFilterAnyKind;
    tFastMutexLock l_Lock(m_HandlerLock);
    const auto l_It = std::find_if(
        m_Handlers.begin(), m_Handlers.end(), [&](const std::unique_ptr<tNotificationHandler>& a_rpHandler) {
            const tNotificationHandler& l_rHandler = *a_rpHandler;
            return !l_rHandler.m_Removed && l_rHandler.m_Type == a_Type && l_rHandler.m_Filter.handle == l_Handle &&
                   l_rHandler.m_Filter.kindMask == l_KindMask && l_rHandler.m_Callback == a_Callback &&
                   l_rHandler.m_Context == a_Context;
        });
    if (l_It == m_Handlers.end()) return Fail(a_rStatus, kStatusNotificationHandlerNotFound);
    // A callback of this session may unregister while the delivery thread walks the list: the handler is
    // then only marked, and erased once the walk is over.
    if (m_Walking)
        (*l_It)->m_Removed = true;
    else
        m_Handlers.erase(l_It);
}

void cNotificationManager::Enqueue(const tNotificationRecord& a_rRecord, tStatus& a_rStatus)
{
    QueueRecord(a_rRecord, nullptr, a_rStatus);
}

void cNotificationManager::QueueRecord(const tNotificationRecord& a_rRecord, std::shared_ptr<tEvent> a_pFlushDone,
                                       tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tNotificationRecord l_Copy =
        MakeNotificationRecord(a_rRecord.type, a_rRecord.handle, a_rRecord.kind, a_rRecord.session);
    if (a_rRecord.type == kNotifyFailure) l_Copy.status = a_rRecord.status;
    {
        tFastMutexLock l_Lock(m_QueueLock);
        CatchBadAlloc(a_rStatus, [&] { m_Queue.push_back({l_Copy, std::move(a_pFlushDone)}); });
    }
    m_Wake.Set();
}

void cNotificationManager::Flush(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IsDeliveryThread()) return Fail(a_rStatus, kStatusOperationNotSupported);
    std::shared_ptr<tEvent> l_pDone;
    CatchBadAlloc(a_rStatus, [&] { l_pDone = std::make_shared<tEvent>(false, a_rStatus); });
    if (a_rStatus.IsError()) return;
    QueueRecord(MakeNotificationRecord(kNotifyFlushMarker, 0, 0, m_Session), l_pDone, a_rStatus);
    if (a_rStatus.IsError()) return;
    l_pDone->Wait(INFINITE, a_rStatus);
}

void cNotificationManager::Run()
{
    for (;;)
    {
        if (m_Stop) return;
        DeliverQueued();
        tStatus l_WaitStatus;
        if (!m_Wake.Wait(INFINITE, l_WaitStatus)) return;
    }
}

void cNotificationManager::DeliverQueued()
{
    for (;;)
    {
        tQueuedRecord l_Queued;
        {
            // Once a finalise has begun, what is still queued is dropped; its flush markers are let go when
            // the manager is destroyed.
            tFastMutexLock l_Lock(m_QueueLock);
            if (m_Stop || m_Queue.empty()) return;
            l_Queued = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        if (l_Queued.m_Record.type == kNotifyFlushMarker)
            l_Queued.m_pFlushDone->Set();
        else
            Deliver(l_Queued.m_Record);
    }
}

void cNotificationManager::Deliver(const tNotificationRecord& a_rRecord)
{
    tFastMutexLock l_Lock(m_HandlerLock);
    // Handlers appended by a callback during this walk wait for the next record; handlers removed by one
    // are skipped from then on. The list is indexed, never iterated, because a callback may append to it.
    m_Walking = true;
    const std::size_t l_Count = m_Handlers.size();
    for (std::size_t l_Index = 0; l_Index < l_Count; ++l_Index)
    {
        const tNotificationHandler& l_rHandler = *m_Handlers[l_Index];
        if (l_rHandler.m_Removed || !Matches(l_rHandler, a_rRecord)) continue;
        try
        {
            l_rHandler.m_Callback(&a_rRecord, l_rHandler.m_Context);
        }
        catch (...)
        {
            ReportCallbackFailure(a_rRecord);
        }
    }
    m_Walking = false;
    std::erase_if(m_Handlers,
                  [](const std::unique_ptr<tNotificationHandler>& a_rpHandler) { return a_rpHandler->m_Removed; });
}

void cNotificationManager::ReportCallbackFailure(const tNotificationRecord& a_rDelivered)
{
    // A callback that fails on the failure record of a failed callback would otherwise feed itself for ever.
    if (a_rDelivered.type == kNotifyFailure && a_rDelivered.status.code == kStatusCallbackFailed) return;
    tNotificationRecord l_Failure =
        MakeNotificationRecord(kNotifyFailure, a_rDelivered.handle, a_rDelivered.kind, m_Session);
    l_Failure.status.code = kStatusCallbackFailed;
    std::strcpy(l_Failure.status.component, kCallbackFailureText);
    std::strcpy(l_Failure.status.file, kCallbackFailureText);
    l_Failure.status.line = std::source_location::current().line();
    tStatus l_Status; // without memory for it the record is dropped
    Enqueue(l_Failure, l_Status);
}

bool cNotificationManager::Matches(const tNotificationHandler& a_rHandler, const tNotificationRecord& a_rRecord)
{
    const bool l_Type = a_rHandler.m_Type == a_rRecord.type || a_rHandler.m_Type == kNotifyAll ||
                        (a_rHandler.m_Type == kNotifyComponentChanges && IsComponentChange(a_rRecord.type));
    const bool l_Kind =
        a_rHandler.m_Filter.kindMask == kFilterAnyKind || (a_rHandler.m_Filter.kindMask & a_rRecord.kind);
    const bool l_Handle =
        a_rHandler.m_Filter.handle == kFilterAnyHandle || a_rHandler.m_Filter.handle == a_rRecord.handle;
    return l_Type && l_Kind && l_Handle;
}

} // namespace nKavri_3_0
