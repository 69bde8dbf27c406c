#include "state/system_state_manager.h"

#include "components/change_mask.h"
#include "components/component_kind.h"
#include "components/pxi_chassis.h"
#include "components/pxi_controller.h"
#include "managers/chassis_manager.h"
#include "managers/controller_manager.h"
#include "managers/peripheral_manager.h"
#include "notifications/notification_manager.h"
#include "notifications/status_codes.h"
#include "pciBrdWrapper/pci_brd_wrapper_sc.h"
#include "state/system_state_synchronizer.h"
#include "statuspayload/status_translator.h"
#include "stores/pxi_ident_ini_wrapper.h"
#include "stores/pxi_rm_wrapper.h"

#include <list>

namespace nKavri_3_0
{

namespace
{

using nQXKREL000::tStatusTranslator;
using nQxPciBrdWrapper_15_0::cPciBrdWrapper_sc;

constexpr u32 kPciBrdSessionFlags = 0;

// Sources beyond "pxiident.ini" alone: only these may write.
constexpr u32 kSourcesOtherThanIdentIni = ~kSourceIdentIni;
// Sources beyond the two files: only these (the initial pass) regenerate during a synchronisation.
constexpr u32 kSourcesOtherThanFiles = ~(kSourceIdentIni | kSourceSystemFiles);
constexpr u32 kChangeRegenerate = kChangeRmSide | kChangeRoutingData;

// Takes every manager back to its state before the change set, each with a status of its own, so that one
// that fails does not leave the others holding the change set; the first failure is returned.
tStatus RevertManagers(cChassisManager& a_rChassis, cControllerManager& a_rControllers,
                       cPeripheralManager& a_rPeripherals)
{
    tStatus l_First;
    auto l_Keep = [&](const tStatus& a_rOne) {
        if (!l_First.IsError()) l_First.MergeFrom(a_rOne);
    };
    tStatus l_Chassis;
    a_rChassis.Revert(l_Chassis);
    l_Keep(l_Chassis);
    tStatus l_Controllers;
    a_rControllers.Revert(l_Controllers);
    l_Keep(l_Controllers);
    tStatus l_Peripherals;
    a_rPeripherals.Revert(l_Peripherals);
    l_Keep(l_Peripherals);
    return l_First;
}

} // namespace

cSystemStateManager::cSystemStateManager() = default;

cSystemStateManager::~cSystemStateManager()
{
    // The peripheral manager names the two others, and the controller manager the chassis manager.
    m_pPeripheralManager.reset();
    m_pControllerManager.reset();
    m_pChassisManager.reset();
    if (g_pRmWrapper == m_pRmWrapper.get()) g_pRmWrapper = nullptr;
    m_pRmWrapper.reset();
    if (g_pIdentIniWrapper == m_pIdentIniWrapper.get()) g_pIdentIniWrapper = nullptr;
    m_pIdentIniWrapper.reset();
    m_pPciBrdWrapper.reset();
}

void cSystemStateManager::Build(tStatus& a_rStatus)
{
    Build(nullptr, nullptr, a_rStatus);
}

void cSystemStateManager::Build(std::unique_ptr<cPxiIdentIniWrapper> a_pIdentIniWrapper,
                                std::unique_ptr<cPxiRmWrapper> a_pRmWrapper, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] {
        m_pIdentIniWrapper =
            a_pIdentIniWrapper ? std::move(a_pIdentIniWrapper) : std::make_unique<cPxiIdentIniWrapper>(a_rStatus);
        if (a_rStatus.IsError()) return m_pIdentIniWrapper.reset();
        g_pIdentIniWrapper = m_pIdentIniWrapper.get();
        m_pRmWrapper = a_pRmWrapper ? std::move(a_pRmWrapper) : std::make_unique<cPxiRmWrapper>(a_rStatus);
        if (a_rStatus.IsError()) return m_pRmWrapper.reset();
        g_pRmWrapper = m_pRmWrapper.get();
        m_pChassisManager = std::make_unique<cChassisManager>();
        m_pControllerManager = std::make_unique<cControllerManager>(*m_pChassisManager);
        m_pPeripheralManager = std::make_unique<cPeripheralManager>(*m_pChassisManager, *m_pControllerManager);
    });
}

bool cSystemStateManager::IsBatchActive() const
{
    return m_pSynchronizer && m_pSynchronizer->IsBatchActive();
}

void cSystemStateManager::Initialize(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pChassisManager || !m_pControllerManager || !m_pPeripheralManager || !m_pIdentIniWrapper || !m_pRmWrapper)
        return Fail(a_rStatus, kStatusItemNotFound);
    {
        tStatusTranslator l_Translator(a_rStatus);
        CatchBadAlloc(a_rStatus, [&] { m_pPciBrdWrapper = std::make_shared<cPciBrdWrapper_sc>(l_Translator.Json()); });
        if (m_pPciBrdWrapper) m_pPciBrdWrapper->OpenSession(kPciBrdSessionFlags, l_Translator.Json());
    }
    m_pRmWrapper->Initialize(a_rStatus);
    m_pIdentIniWrapper->Open(a_rStatus);
    if (!a_rStatus.IsError()) m_pChassisManager->SetOwner(m_pPciBrdWrapper.get());
    m_pControllerManager->SetOwnerAndOpenFinder(m_pPciBrdWrapper.get(), a_rStatus);
    m_pPeripheralManager->SetOwnerAndOpenFinders(m_pPciBrdWrapper.get(), a_rStatus);
    Synchronize(0, kSourceInitial, a_rStatus);
    if (a_rStatus.IsError()) Shutdown();
}

void cSystemStateManager::Shutdown()
{
    if (m_pPeripheralManager) m_pPeripheralManager->CloseFindersAndClearOwner();
    if (m_pControllerManager) m_pControllerManager->CloseFinderAndClearOwner();
    if (m_pChassisManager) m_pChassisManager->SetOwner(nullptr);
    if (m_pRmWrapper) m_pRmWrapper->Close();
    if (m_pIdentIniWrapper) m_pIdentIniWrapper->Close();
    if (m_pPciBrdWrapper) m_pPciBrdWrapper->CloseSession();
    m_pPciBrdWrapper.reset();
}

void cSystemStateManager::RefreshPciBridge(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pPciBrdWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    m_pPciBrdWrapper->CloseSession();
    tStatusTranslator l_Translator(a_rStatus);
    m_pPciBrdWrapper->OpenSession(kPciBrdSessionFlags, l_Translator.Json());
}

u32 cSystemStateManager::GetChangeMask()
{
    return m_pControllerManager->GetChangeMask() | m_pChassisManager->GetChangeMask() |
           m_pPeripheralManager->GetChangeMask();
}

void cSystemStateManager::Synchronize(u64 a_Session, u32 a_Sources, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pChassisManager || !m_pControllerManager || !m_pPeripheralManager)
        return Fail(a_rStatus, kStatusItemNotFound);
    RefreshPciBridge(a_rStatus);
    // Memory running out by an exception half-way is a failure of the enumeration like another: what was
    // found so far is then reverted below.
    CatchBadAlloc(a_rStatus, [&] {
        bool l_Changed = m_pChassisManager->Enumerate(a_Sources, a_rStatus);
        if (!a_rStatus.IsError() && (a_Sources & (kSourceSystemFiles | kSourceInitial)) != 0)
        {
            const bool l_PeripheralsChanged = m_pPeripheralManager->Enumerate(a_Sources, a_rStatus);
            m_pPeripheralManager->RelinkPeripherals(a_rStatus);
            l_Changed = l_PeripheralsChanged || l_Changed;
        }
        if (m_pControllerManager->Enumerate(a_Sources, a_rStatus) || l_Changed) RelinkComponents(a_Session, a_rStatus);
    });

    const u32 l_Mask = GetChangeMask();
    const bool l_Regenerate = (a_Sources & kSourcesOtherThanFiles) != 0 && (l_Mask & kChangeRegenerate) != 0;
    // A refresh from "pxiident.ini" alone writes nothing: the file is what changed.
    if ((a_Sources & kSourcesOtherThanIdentIni) != 0 && (l_Mask & kChangeWrite) != 0)
        WriteChanges(a_Session, l_Mask, l_Regenerate, a_rStatus);
    else if (a_rStatus.IsError())
        // Nothing was written, and what the failed enumeration found half-way is dropped: finishing would
        // keep it without a notification, and the caller would never hear of it. The next refresh tries
        // again.
        RevertManagers(*m_pChassisManager, *m_pControllerManager, *m_pPeripheralManager);
    FinishManagers(a_Session, !a_rStatus.IsError());
}

void cSystemStateManager::CommitChanges(u64 a_Session, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || IsBatchActive()) return;
    if (!m_pChassisManager || !m_pControllerManager || !m_pPeripheralManager)
        return Fail(a_rStatus, kStatusItemNotFound);
    u32 l_Mask = GetChangeMask();
    if ((l_Mask & kChangeRelink) != 0)
    {
        // Memory running out here is a failure of the change set, taken back below like any other.
        CatchBadAlloc(a_rStatus, [&] { RelinkComponents(a_Session, a_rStatus); });
        l_Mask = GetChangeMask();
    }
    if ((l_Mask & kChangeWrite) != 0)
        WriteChanges(a_Session, l_Mask, (l_Mask & kChangeRegenerate) != 0, a_rStatus);
    else if (a_rStatus.IsError())
        // A change set that failed before anything was to be written (a remote controller added or deleted,
        // whose relink failed) is taken back whole, as one whose writing failed: finishing would keep it in
        // the model alone, reported as failed and never written.
        RevertManagers(*m_pChassisManager, *m_pControllerManager, *m_pPeripheralManager);
    FinishManagers(a_Session, !a_rStatus.IsError());
    if ((l_Mask & kChangeRmSide) != 0 && !a_rStatus.IsError())
    {
        // The commit stands: a failure to take in the regenerated files is returned, but undoes nothing of it.
        m_pRmWrapper->Reload(a_rStatus);
        Synchronize(a_Session, kSourceSystemFiles, a_rStatus);
    }
}

void cSystemStateManager::WriteChanges(u64 a_Session, u32 a_Mask, bool a_Regenerate, tStatus& a_rStatus)
{
    // What the file held before the change set, to be put back entry for entry when the change set fails.
    m_pIdentIniWrapper->TakeSnapshot(a_rStatus);
    // Memory running out half-way through the writing is a failure of the change set like any other: it
    // must take the revert path, not leave the model holding changes that were neither written nor undone.
    CatchBadAlloc(a_rStatus, [&] {
        m_pChassisManager->Commit(false, a_rStatus);
        m_pControllerManager->Commit(false, a_rStatus);
        m_pIdentIniWrapper->Save(a_rStatus);
        if (a_Regenerate)
        {
            u32 l_Mask = a_Mask;
            m_pRmWrapper->InitPxiServices(&l_Mask, a_rStatus);
        }
    });
    if (a_rStatus.IsError()) RevertAfterFailure(a_Session, a_Mask, a_rStatus);
    m_pIdentIniWrapper->DropSnapshot();
}

// The model takes back its state from before the change set, and the identification file its content. The
// content is restored as it was rather than written again from the reverted components: the components do
// not hold everything the file holds (routes and reservations of removed chassis, the disabled flags), and
// at start-up every chassis counts as added, so that writing them back would empty the file.
void cSystemStateManager::RevertAfterFailure(u64 a_Session, u32 a_Mask, const tStatus& a_rFailure)
{
    RevertManagers(*m_pChassisManager, *m_pControllerManager, *m_pPeripheralManager);

    tStatus l_Restore;
    if (m_pIdentIniWrapper->HasSnapshot()) m_pIdentIniWrapper->RestoreSnapshot(l_Restore);
    // A restore that failed half-way is not saved: the store reads the file again before the next change.
    tStatus l_Save;
    if (!l_Restore.IsError()) m_pIdentIniWrapper->Save(l_Save);
    u32 l_Mask = a_Mask;
    tStatus l_Regenerate;
    m_pRmWrapper->InitPxiServices(&l_Mask, l_Regenerate);

    RecordAndPost(a_Session, a_rFailure);
}

void cSystemStateManager::RecordAndPost(u64 a_Session, const tStatus& a_rFailure)
{
    tNotificationRecord l_Record = MakeNotificationRecord(kNotifyFailure, 0, 0, a_Session);
    if (m_pStatusRecorder)
    {
        m_pStatusRecorder->RecordStatus(a_Session, a_rFailure);
        m_pStatusRecorder->GetLastStatus(a_Session, &l_Record.status);
    }
    else
    {
        l_Record.status.code = a_rFailure.Code();
    }
    tStatus l_Post;
    cNotificationManager::PostToAll(l_Record, l_Post);
}

void cSystemStateManager::FinishManagers(u64 a_Session, bool a_Accept)
{
    tStatus l_Controllers;
    m_pControllerManager->Finish(a_Session, a_Accept, l_Controllers);
    tStatus l_Peripherals;
    m_pPeripheralManager->Finish(a_Session, a_Accept, l_Peripherals);
    tStatus l_Chassis;
    m_pChassisManager->Finish(a_Session, a_Accept, l_Chassis);
}

void cSystemStateManager::RevertChanges(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pChassisManager || !m_pControllerManager || !m_pPeripheralManager)
        return Fail(a_rStatus, kStatusItemNotFound);
    a_rStatus.MergeFrom(RevertManagers(*m_pChassisManager, *m_pControllerManager, *m_pPeripheralManager));
}

void cSystemStateManager::RelinkComponents(u64 a_Session, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pControllerManager->RelinkControllers(a_Session, a_rStatus);
    if (a_rStatus.IsError()) return;
    // The links of the link cards change with the components that come and go, and with a controller's new
    // identity, which may name a link that needs no card of its own.
    if ((m_pControllerManager->GetChangeMask() & kChangeRelink) != 0 ||
        m_pPeripheralManager->HasPendingAdditionsOrRemovals())
    {
        m_pPeripheralManager->UpdateUpstreamLinks(a_rStatus);
        m_pPeripheralManager->DiscoverLinksBehindRemoteControllers(a_rStatus);
    }
}

void cSystemStateManager::ReportBackgroundError(tStatus& a_rStatus)
{
    if (!a_rStatus.IsError()) return;
    RecordAndPost(0, a_rStatus);
}

void cSystemStateManager::FindComponent(u64 /*a_Session*/, u64 a_Handle, iComponent** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppOut) return Fail(a_rStatus, kStatusInvalidArgument);
    if (!m_pChassisManager || !m_pControllerManager || !m_pPeripheralManager)
        return Fail(a_rStatus, kStatusItemNotFound);
    // Chassis and controllers are looked up without a failure record for each miss: this runs on every
    // call that names a component. The last manager's own lookup reports the handle that none knows.
    if (cPxiChassis* l_pChassis = m_pChassisManager->FindChassis(a_Handle))
    {
        *a_ppOut = l_pChassis;
        return;
    }
    if (iPxiController* l_pController = m_pControllerManager->FindController(a_Handle))
    {
        *a_ppOut = l_pController;
        return;
    }
    iComponent* l_pPeripheral = nullptr;
    m_pPeripheralManager->GetPeripheral(a_Handle, &l_pPeripheral, a_rStatus);
    if (!a_rStatus.IsError()) *a_ppOut = l_pPeripheral;
}

void cSystemStateManager::DeleteComponent(u64 a_Session, u64 a_Handle, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pChassisManager || !m_pControllerManager || !m_pPeripheralManager)
        return Fail(a_rStatus, kStatusItemNotFound);
    tStatus l_Chassis;
    m_pChassisManager->DeleteChassis(a_Session, a_Handle, l_Chassis);
    bool l_Deleted = !l_Chassis.IsError();
    if (l_Chassis.IsError() && l_Chassis.Code() != kStatusComponentNotFound)
    {
        a_rStatus.MergeFrom(l_Chassis);
        return;
    }
    if (!l_Deleted)
    {
        tStatus l_Controller;
        m_pControllerManager->DeleteController(a_Session, a_Handle, l_Controller);
        l_Deleted = !l_Controller.IsError();
        if (l_Controller.IsError() && l_Controller.Code() != kStatusComponentNotFound)
        {
            a_rStatus.MergeFrom(l_Controller);
            return;
        }
    }
    if (!l_Deleted)
    {
        // Only chassis and controllers are the caller's to delete; a peripheral comes and goes with the system.
        iComponent* l_pComponent = nullptr;
        FindComponent(a_Session, a_Handle, &l_pComponent, a_rStatus);
        if (!a_rStatus.IsError()) Fail(a_rStatus, kStatusOperationNotSupported);
        return;
    }
    CommitChanges(a_Session, a_rStatus);
}

void cSystemStateManager::GetComponentCount(u64 /*a_Session*/, u32 a_KindMask, u32* a_pCount, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pCount) return Fail(a_rStatus, kStatusInvalidArgument);
    std::list<u64> l_Handles;
    CollectComponentHandles(a_KindMask, l_Handles, a_rStatus);
    if (!a_rStatus.IsError()) *a_pCount = static_cast<u32>(l_Handles.size());
}

void cSystemStateManager::CollectComponentHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus) const
{
    if (a_rStatus.IsError()) return;
    if (!m_pChassisManager || !m_pControllerManager || !m_pPeripheralManager)
        return Fail(a_rStatus, kStatusItemNotFound);
    if ((a_KindMask & kKindMaskChassis) != 0)
        m_pChassisManager->ListChassisHandles(a_KindMask & kKindMaskChassis, a_rHandles, a_rStatus);
    if ((a_KindMask & kKindMaskControllers) != 0)
        m_pControllerManager->ListControllerHandles(a_KindMask & kKindMaskControllers, a_rHandles, a_rStatus);
    if ((a_KindMask & kKindMaskPeripherals) != 0)
        m_pPeripheralManager->ListPeripheralHandles(nullptr, a_KindMask & kKindMaskPeripherals, a_rHandles, a_rStatus);
}

} // namespace nKavri_3_0
