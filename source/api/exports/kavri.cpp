// The 31 exported functions. Each runs through RunExport (api/export_frame.h); the model's work is done
// by the system state manager, the managers and the components.
#include "kavri.h"

#include "api/export_frame.h"
#include "api/library_lifecycle.h"
#include "components/component.h"
#include "components/component_attributes.h"
#include "components/component_key.h"
#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "components/pxi1_controller.h"
#include "components/pxi_chassis.h"
#include "components/pxi_controller.h"
#include "components/qxpxisvc.h"
#include "managers/chassis_manager.h"
#include "managers/controller_manager.h"
#include "managers/peripheral_manager.h"
#include "notifications/notification_manager.h"
#include "pciBrdWrapper/pci_brd_wrapper_sc.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/slotpath/slot_path.h"
#include "qxpxiTools/configManager/configuration_status.h"
#include "state/system_state_manager.h"
#include "statuspayload/status_translator.h"

#include <list>
#include <string>
#include <vector>

using namespace nKavri_3_0;

// The header names the codes of the layers below by their values; these must not drift apart.
static_assert(KAVRI_ERROR_MEMORY_FULL == ::nQXKRELS100::kKRELStatusMemoryFull);
static_assert(KAVRI_ERROR_INTERNAL == ::nQXKRELS100::kKRELStatusInternal);
static_assert(KAVRI_ERROR_INVALID_PARAMETER == ::nQXKRELS100::kKRELStatusInvalidParameter);
static_assert(KAVRI_ERROR_NOT_FOUND == ::nQXKRELS100::kKRELStatusNotFound);
static_assert(KAVRI_ERROR_THREAD_NOT_CREATED == ::nQXKRELS100::kKRELStatusThreadNotCreated);
static_assert(KAVRI_ERROR_WAIT_FAILED == ::nQXKRELS100::kKRELStatusWaitFailed);
static_assert(KAVRI_ERROR_FILE_UNREADABLE == ::nQxPxiDriverTools_1_0::kStatusIniReadFailed);
static_assert(KAVRI_ERROR_FILE_NOT_SAVED == ::nQxPxiDriverTools_1_0::kStatusIniWriteFailed);
static_assert(KAVRI_ERROR_TOOLS_FAILURE == ::nQxPxiDriverTools_1_0::kStatusDriverToolsFailure);
static_assert(KAVRI_ERROR_CONFIGURATION_LOCKED == ::nQXPXITOOLS000::kStatusPXISAConfigurationLocked);
static_assert(KAVRI_ERROR_PXI_SERVICES == ::nQXPXIINIT100::kStatusWaitTimedOut);
static_assert(KAVRI_ERROR_PXI_SERVICES_SESSION_LOST == ::nQXPXIINIT100::kStatusNotificationSessionLost);

namespace
{

// The version text of system attribute 0.
constexpr const char* kLibraryVersion = "15.1.0";

// Attribute of the PCI bridge driver: the secondary bus number behind a bridge.
constexpr u32 kBridgeSecondaryBus = 0x20000300;
// What GetDeviceBusDevFunc reports where the slot path gives no value.
constexpr u8 kNoBusDeviceFunction = 255;
// A hop byte holds the device in its upper five bits and the function in the lower three: 0x53
// gives device 0x53 >> 3 = 10 and function 0x53 & 7 = 3.
constexpr u32 kHopDeviceShift = 3;
constexpr u8 kHopDeviceMask = 31;
constexpr u8 kHopFunctionMask = 7;

// The component of a handle, cast to the class a function needs: -313040 for an unknown handle, -313038
// for a component of another class.
template <class tClass>
tClass* Find(u64 a_Session, u64 a_Handle, tStatus& a_rStatus,
             std::source_location a_Where = std::source_location::current())
{
    iComponent* l_pComponent = nullptr;
    g_pSystemStateManager->FindComponent(a_Session, a_Handle, &l_pComponent, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;
    // Asking for iComponent accepts whatever was found; a derived class narrows the function to
    // the components it can work on.
    tClass* l_pResult = dynamic_cast<tClass*>(l_pComponent);
    if (!l_pResult) Fail(a_rStatus, kStatusInvalidArgument, a_Where);
    // Null is returned after every failure and only then, so callers may test the pointer or the
    // status, whichever suits them.
    return l_pResult;
}

// Only sets the status and does not leave the caller: the steps that follow have to respect an
// error already in it, as Find does by returning null. An earlier error is kept.
void RefuseInBatch(tStatus& a_rStatus, std::source_location a_Where = std::source_location::current())
{
    if (!a_rStatus.IsError() && g_pSynchronizer->IsBatchActive())
        Fail(a_rStatus, kStatusOperationNotSupported, a_Where);
}

// Refuses a notification call, which waits for a delivery thread, on a thread that holds the state lock:
// a callback of that thread may be waiting for the lock.
void RefuseWaitForDelivery(tStatus& a_rStatus, std::source_location a_Where = std::source_location::current())
{
    // As with RefuseInBatch, the calling function runs on, with the refusal in its status.
    if (!a_rStatus.IsError() && !g_pSynchronizer->MayWaitForDeliveryThreads())
        Fail(a_rStatus, kStatusOperationNotSupported, a_Where);
}

void Commit(u64 a_Session, tStatus& a_rStatus)
{
    // The exports that set attributes, routes and reservations, and those that identify, call this
    // without testing the status first, so CommitChanges is also entered after a failed step and
    // sees that error.
    g_pSystemStateManager->CommitChanges(a_Session, a_rStatus);
}

// The user-created PXI-1 chassis at the slot path and its controller. A chassis whose controller cannot be
// made is taken back at once, so that no later commit writes it and the call can be tried again.
void CreateControllerAndChassis(u64 a_Session, const char* a_pVendor, const char* a_pModel, const char* a_pSlotPath,
                                u64* a_pController, u64* a_pChassis, tStatus& a_rStatus)
{
    // The status is carried through the refusal, the parsing and the creation of the chassis, and
    // is tested once after them. Each of these steps therefore has to take a status that already
    // holds an error.
    RefuseInBatch(a_rStatus);
    cSlotPath l_Path;
    l_Path.Parse(a_pSlotPath, a_rStatus);
    constexpr u8 kUserCreated = 1;
    cPxiChassis* l_pChassis = nullptr;
    // The chassis is made with empty texts; the caller's vendor and model go to the controller
    // alone.
    g_pSystemStateManager->GetChassisManager()->CreatePxi1Chassis(a_Session, l_Path, "", "", nullptr, kUserCreated,
                                                                  false, &l_pChassis, a_rStatus);
    // Nothing has been added at this point, so there is nothing to take back and both outputs are
    // untouched.
    if (a_rStatus.IsError()) return;
    *a_pChassis = l_pChassis->GetHandle();
    // The chassis comes first and the controller second, both at the same slot path.
    g_pSystemStateManager->GetControllerManager()->CreatePxi1Controller(a_Session, l_Path, a_pVendor, a_pModel,
                                                                        a_pController, a_rStatus);
    if (a_rStatus.IsError())
    {
        // The discard gets a status of its own, since a_rStatus already holds the controller's
        // error and has to carry it back to the caller. *a_pChassis has been written by then, so
        // the outputs count only when the call succeeds.
        tStatus l_Discard;
        g_pSystemStateManager->GetChassisManager()->DiscardAddedChassis(*a_pChassis, l_Discard);
        return;
    }
    // One commit for both, reached only when both exist, so a chassis without its controller is
    // not committed from here.
    Commit(a_Session, a_rStatus);
}

} // namespace

// ---- Sessions and status ------------------------------------------------------------------------------------

extern "C" int32_t Kavri_Initialize(uint64_t* a_pSession)
{
    // This does not go through RunExport, which demands the initialised flag and a valid session,
    // neither of which need exist yet.
    if (!a_pSession) return kStatusInvalidArgument;
    return InitializeSession(a_pSession);
}

extern "C" void Kavri_Finalize(uint64_t a_Session)
{
    FinalizeSession(a_Session);
}

extern "C" void Kavri_GetLastStatus(uint64_t a_Session, tKavriLastStatus* a_pStatus)
{
    // RunExport is avoided here because it records its own result for the session and would
    // replace the very status that is being read. For the same reason ClearStatus does without it.
    if (!a_pStatus) return;
    if (!g_Initialised.load())
    {
        // Only the code is filled in; the other fields of the caller's structure keep what they
        // held.
        a_pStatus->code = kStatusNotInitialized;
        return;
    }
    g_pStatusManager->GetLastStatus(&a_Session, a_pStatus);
}

extern "C" void Kavri_ClearStatus(uint64_t a_Session)
{
    // The flag is tested before the status manager is used; before initialisation the call does
    // nothing.
    if (g_Initialised.load()) g_pStatusManager->ClearStatus(&a_Session);
}

extern "C" int32_t Kavri_ReenumerateSystem(uint64_t a_Session)
{
    // The synchronizer's re-enumeration mode does the whole work.
    return RunExport(a_Session, kSyncReenumerate, true, [](tStatus&) {});
}

// ---- Notifications ---------------------------------------------------------------------------------------------

extern "C" int32_t Kavri_RegisterNotificationHandler(uint64_t a_Session, uint32_t a_Type,
                                                     const tKavriNotificationFilter* a_pFilter,
                                                     tKavriNotificationCallback a_Callback, uint64_t a_Context)
{
    // No level of the state lock is taken, because the call may wait for a delivery thread whose
    // callback needs that lock. A null callback is refused by RunExport before this body runs.
    return RunExport(a_Session, kSyncNone, a_Callback != nullptr, [&](tStatus& a_rStatus) {
        RefuseWaitForDelivery(a_rStatus);
        cNotificationManager* l_pManager = cNotificationManager::GetForSession(a_Session, a_rStatus);
        // Without a manager there is nothing to register with, and the status as GetForSession
        // left it is the result.
        if (l_pManager) l_pManager->RegisterHandler(a_Session, a_Type, a_pFilter, a_Callback, a_Context, a_rStatus);
    });
}

extern "C" int32_t Kavri_UnregisterNotificationHandler(uint64_t a_Session, uint32_t a_Type,
                                                       const tKavriNotificationFilter* a_pFilter,
                                                       tKavriNotificationCallback a_Callback, uint64_t a_Context)
{
    return RunExport(a_Session, kSyncNone, a_Callback != nullptr, [&](tStatus& a_rStatus) {
        RefuseWaitForDelivery(a_rStatus);
        // Removal has a lookup of its own, GetForRemoval, where registering and flushing use
        // GetForSession.
        cNotificationManager* l_pManager = cNotificationManager::GetForRemoval(a_Session, a_rStatus);
        if (l_pManager) l_pManager->UnregisterHandler(a_Session, a_Type, a_pFilter, a_Callback, a_Context, a_rStatus);
    });
}

extern "C" int32_t Kavri_FlushNotificationQueue(uint64_t a_Session)
{
    // Runs without the state lock as well, so that callbacks still in the queue can call the query
    // exports while this thread waits for them.
    return RunExport(a_Session, kSyncNone, true, [&](tStatus& a_rStatus) {
        RefuseWaitForDelivery(a_rStatus);
        cNotificationManager* l_pManager = cNotificationManager::GetForSession(a_Session, a_rStatus);
        if (l_pManager) l_pManager->Flush(a_rStatus);
    });
}

// ---- Batch updates ---------------------------------------------------------------------------------------------

extern "C" int32_t Kavri_StartBatchUpdate(uint64_t a_Session)
{
    // The three batch exports differ in lock mode and work: start has no work beyond its mode,
    // revert undoes the changes, and finish commits them. While a batch is active, the identify,
    // create and delete exports are refused through RefuseInBatch.
    return RunExport(a_Session, kSyncStartBatch, true, [](tStatus&) {});
}

extern "C" int32_t Kavri_RevertBatchUpdate(uint64_t a_Session)
{
    return RunExport(a_Session, kSyncRevertBatch, true,
                     [](tStatus& a_rStatus) { g_pSystemStateManager->RevertChanges(a_rStatus); });
}

extern "C" int32_t Kavri_FinishBatchUpdate(uint64_t a_Session)
{
    // The changes go through the same Commit that a single modifying export uses.
    return RunExport(a_Session, kSyncFinishBatch, true, [&](tStatus& a_rStatus) { Commit(a_Session, a_rStatus); });
}

// ---- Enumeration and lookup ------------------------------------------------------------------------------------

extern "C" int32_t Kavri_GetComponentCount(uint64_t a_Session, uint32_t a_KindMask, uint32_t* a_pCount)
{
    return RunExport(a_Session, kSyncRead, a_pCount != nullptr, [&](tStatus& a_rStatus) {
        g_pSystemStateManager->GetComponentCount(a_Session, a_KindMask, a_pCount, a_rStatus);
    });
}

extern "C" int32_t Kavri_GetComponentList(uint64_t a_Session, uint32_t a_KindMask, uint64_t* a_pHandles,
                                          uint32_t* a_pCount)
{
    // Meant for two calls: with a count of 0 and 5 components the caller gets 5 and -313032, and
    // then calls again with room for 5. A larger count is left alone on success, so with room for
    // 10 it still reads 10 and does not tell how many handles were written.
    return RunExport(a_Session, kSyncRead, a_pCount != nullptr, [&](tStatus& a_rStatus) {
        std::list<u64> l_Handles;
        g_pSystemStateManager->CollectComponentHandles(a_KindMask, l_Handles, a_rStatus);
        // A count that is too small learns the number collected even when collecting failed.
        if (a_rStatus.IsError())
        {
            // With room for 2 and 5 handles collected the count becomes 5; with room for 8 it
            // stays 8. CopyListOut cannot do this, as it returns at once when the status holds an
            // error.
            if (*a_pCount < l_Handles.size()) *a_pCount = static_cast<u32>(l_Handles.size());
            return;
        }
        CopyListOut(l_Handles, a_pHandles, a_pCount, a_rStatus);
    });
}

extern "C" int32_t Kavri_GetChassis(uint64_t a_Session, const char* a_pSlotPath, uint64_t* a_pChassis)
{
    // Goes through the PXI-1 chassis one by one and compares slot path texts. The caller has to
    // write the path just as ToString does; another spelling of the same path is not found here,
    // whereas GetController parses its text first.
    return RunExport(a_Session, kSyncRead, a_pSlotPath && a_pChassis, [&](tStatus& a_rStatus) {
        std::list<u64> l_Handles;
        g_pSystemStateManager->GetChassisManager()->ListChassisHandles(kKindPxi1Chassis, l_Handles, a_rStatus);
        for (u64 l_Handle : l_Handles)
        {
            // The text form has no root bus: the match is on the hops alone, byte for byte.
            cPxi1Chassis* l_pChassis = Find<cPxi1Chassis>(a_Session, l_Handle, a_rStatus);
            cSlotPath l_Path;
            std::string l_Text;
            if (l_pChassis) l_pChassis->GetSlotPath(l_Path, a_rStatus);
            l_Path.ToString(l_Text, a_rStatus);
            // One test covers the lookup, the path and its text. A failure ends the search with
            // that error instead of passing over the chassis.
            if (a_rStatus.IsError()) return;
            if (l_Text == a_pSlotPath)
            {
                *a_pChassis = l_Handle;
                return;
            }
        }
        // Reached when no text matched, which includes a system without any PXI-1 chassis.
        Fail(a_rStatus, kStatusItemNotFound);
    });
}

extern "C" int32_t Kavri_GetController(uint64_t a_Session, const char* a_pChassisSlotPath, uint64_t* a_pController)
{
    return RunExport(a_Session, kSyncRead, a_pChassisSlotPath && a_pController, [&](tStatus& a_rStatus) {
        std::list<u64> l_Handles;
        g_pSystemStateManager->GetControllerManager()->ListControllerHandles(kKindMaskPxi1Controllers, l_Handles,
                                                                             a_rStatus);
        cSlotPath l_Wanted;
        // Parsed once, ahead of the loop. A failure here shows up in the first round, where Find
        // returns null because the status already holds an error.
        l_Wanted.Parse(a_pChassisSlotPath, a_rStatus);
        for (u64 l_Handle : l_Handles)
        {
            cPxi1Controller* l_pController = Find<cPxi1Controller>(a_Session, l_Handle, a_rStatus);
            if (a_rStatus.IsError()) return;
            cPxiChassis* l_pChassis = l_pController->GetCurrentChassis();
            if (!l_pChassis) return Fail(a_rStatus, kStatusItemNotFound);
            cSlotPath l_Path;
            l_pChassis->GetSlotPath(l_Path, a_rStatus);
            if (a_rStatus.IsError()) return;
            // The places are compared rather than the texts, so the spelling of the caller's path
            // does not matter once it has been parsed.
            if (IsSamePlace(l_Path, l_Wanted))
            {
                *a_pController = l_Handle;
                return;
            }
        }
        // No match gives kStatusComponentNotFound here, while GetChassis answers
        // kStatusItemNotFound; callers that tell the codes apart depend on this.
        Fail(a_rStatus, kStatusComponentNotFound);
    });
}

extern "C" int32_t Kavri_GetControllerFromChassis(uint64_t a_Session, uint64_t a_Chassis, uint64_t* a_pController)
{
    return RunExport(a_Session, kSyncRead, a_pController != nullptr, [&](tStatus& a_rStatus) {
        cPxiChassis* l_pChassis = Find<cPxiChassis>(a_Session, a_Chassis, a_rStatus);
        iPxiController* l_pController = nullptr;
        if (l_pChassis) l_pChassis->GetController(&l_pController, a_rStatus);
        if (a_rStatus.IsError()) return;
        // A chassis without a controller is no error to the chassis itself; the null pointer is
        // turned into one here, and the output is not written.
        if (!l_pController) return Fail(a_rStatus, kStatusItemNotFound);
        *a_pController = l_pController->GetHandle();
    });
}

extern "C" int32_t Kavri_GetContainingChassis(uint64_t a_Session, uint64_t a_Handle, uint64_t* a_pChassis)
{
    return RunExport(a_Session, kSyncRead, a_pChassis != nullptr, [&](tStatus& a_rStatus) {
        // A handle of a component that does not sit in a chassis slot fails the cast and gives
        // -313038, which differs from the code below for a slot component that has no chassis at
        // present.
        iChassisSlotComponent* l_pComponent = Find<iChassisSlotComponent>(a_Session, a_Handle, a_rStatus);
        if (a_rStatus.IsError()) return;
        cPxiChassis* l_pChassis = l_pComponent->GetCurrentChassis();
        if (!l_pChassis) return Fail(a_rStatus, kStatusComponentNotFound);
        *a_pChassis = l_pChassis->GetHandle();
    });
}

extern "C" int32_t Kavri_GetContainedPeripherals(uint64_t a_Session, uint64_t a_Chassis, uint64_t* a_pHandles,
                                                 uint32_t* a_pCount)
{
    return RunExport(a_Session, kSyncRead, a_pCount != nullptr, [&](tStatus& a_rStatus) {
        cPxiChassis* l_pChassis = Find<cPxiChassis>(a_Session, a_Chassis, a_rStatus);
        std::list<u64> l_Handles;
        if (l_pChassis)
            g_pSystemStateManager->GetPeripheralManager()->ListPeripheralHandles(l_pChassis, kKindMaskAll, l_Handles,
                                                                                 a_rStatus);
        // After a failed lookup CopyListOut returns at once and leaves the count alone. A chassis
        // with no peripherals succeeds even with a count of 0, but the array must still not be
        // null.
        CopyListOut(l_Handles, a_pHandles, a_pCount, a_rStatus);
    });
}

extern "C" int32_t Kavri_GetChassisBusList(uint64_t a_Session, uint64_t a_Chassis, uint8_t* a_pBuses,
                                           uint32_t* a_pCount)
{
    return RunExport(a_Session, kSyncRead, a_pCount != nullptr, [&](tStatus& a_rStatus) {
        // The bus list is asked of the PXI-1 class only, so a chassis of another class gives
        // -313038.
        cPxi1Chassis* l_pChassis = Find<cPxi1Chassis>(a_Session, a_Chassis, a_rStatus);
        std::vector<u8> l_Buses;
        if (l_pChassis) l_pChassis->GetBusList(l_Buses, a_rStatus);
        CopyListOut(l_Buses, a_pBuses, a_pCount, a_rStatus);
    });
}

extern "C" int32_t Kavri_GetChassisOrControllerRoot(uint64_t a_Session, uint64_t a_Handle, char* a_pBuffer,
                                                    uint32_t* a_pSize)
{
    return RunExport(a_Session, kSyncRead, a_pSize != nullptr, [&](tStatus& a_rStatus) {
        iComponent* l_pComponent = Find<iComponent>(a_Session, a_Handle, a_rStatus);
        if (a_rStatus.IsError()) return;
        // Either kind of handle leads to a chassis: a chassis stands for itself and a controller
        // for the chassis it is in now. The answer is that chassis' slot path in both cases.
        cPxiChassis* l_pChassis = dynamic_cast<cPxiChassis*>(l_pComponent);
        if (!l_pChassis)
        {
            iPxiController* l_pController = dynamic_cast<iPxiController*>(l_pComponent);
            // Neither a chassis nor a controller, which is a wrong argument; a controller with no
            // chassis gets the not-found code below instead.
            if (!l_pController) return Fail(a_rStatus, kStatusInvalidArgument);
            l_pChassis = l_pController->GetCurrentChassis();
            if (!l_pChassis) return Fail(a_rStatus, kStatusItemNotFound);
        }
        l_pChassis->GetAttribute(kAttrSlotPath, a_pBuffer, a_pSize, a_rStatus);
    });
}

extern "C" int32_t Kavri_GetDeviceBusDevFunc(uint64_t a_Session, uint64_t a_Handle, uint8_t* a_pBus, uint8_t* a_pDevice,
                                             uint8_t* a_pFunction)
{
    // The first hop of the slot path gives device and function. The hops left after it describe
    // the bridge above the device; its secondary bus is the device's bus, and without such a
    // bridge the path's root bus is used.
    return RunExport(a_Session, kSyncRead, a_pBus && a_pDevice && a_pFunction, [&](tStatus& a_rStatus) {
        iComponent* l_pComponent = Find<iComponent>(a_Session, a_Handle, a_rStatus);
        cSlotPath l_Path;
        if (l_pComponent) l_pComponent->GetSlotPath(l_Path, a_rStatus);
        // A failure up to here leaves the three outputs untouched. From the next line on they
        // start at 255, so a later failure can leave a valid device and function beside a bus of
        // 255.
        if (a_rStatus.IsError()) return;
        *a_pBus = *a_pDevice = *a_pFunction = kNoBusDeviceFunction;
        if (l_Path.HopCount() > 0)
        {
            // Copied out before the hop is unlinked. For hops 0x53 and 0x08 the device is 10 and
            // the function 3, and 0x08 remains as the path of the bridge.
            const u8 l_Hop = *l_Path.begin();
            *a_pDevice = static_cast<u8>((l_Hop >> kHopDeviceShift) & kHopDeviceMask);
            *a_pFunction = static_cast<u8>(l_Hop & kHopFunctionMask);
            l_Path.Unlink(l_Path.begin());
        }
        // Tested again after the unlinking: a path of two hops still has one and goes by way of
        // the bridge, a path of one hop has none and belongs to the root bus.
        if (l_Path.HopCount() > 0)
        {
            // The bus is the secondary bus of the bridge one level up.
            nQxPciBrdWrapper_15_0::iPciBrdWrapper_sc* l_pBridges = l_pComponent->GetOwner();
            // The bridges are reached through the component's owner, so a component without one
            // has no way to learn its bus.
            if (!l_pBridges) return Fail(a_rStatus, kStatusItemNotFound);
            u32 l_Bridge = 0;
            u32 l_Bus = 0;
            {
                // The translator lends the lower layer's call a status in its own form. Its block
                // ends right after the call, so it is gone before the next step uses a_rStatus.
                nQXKREL000::tStatusTranslator l_Translator(a_rStatus);
                l_pBridges->FindBridgeBySlotPath(l_Path, l_Bridge, l_Translator.Json());
            }
            {
                nQXKREL000::tStatusTranslator l_Translator(a_rStatus);
                l_pBridges->GetAttributeU32(l_Bridge, kBridgeSecondaryBus, l_Bus, l_Translator.Json());
            }
            // Written only on success, so that the 0 which l_Bus starts with is not taken for a
            // bus number.
            if (!a_rStatus.IsError()) *a_pBus = static_cast<u8>(l_Bus);
            return;
        }
        // The path's own failure, if any, is the result; the bus then stays 255.
        l_Path.GetStatus(a_rStatus);
        if (!a_rStatus.IsError()) *a_pBus = l_Path.GetRootBus();
    });
}

// ---- Attributes ------------------------------------------------------------------------------------------------

extern "C" int32_t Kavri_GetAttribute(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id, void* a_pValue,
                                      uint32_t* a_pSize)
{
    // The system attributes of handle 0 are read as they stand, without a lock.
    return RunExport(a_Session, a_Handle == 0 ? kSyncNone : kSyncRead, a_pSize != nullptr, [&](tStatus& a_rStatus) {
        if (a_Handle != 0)
        {
            // For a real component the meaning of the id, the value's type and the size check are
            // left to the component.
            iComponent* l_pComponent = Find<iComponent>(a_Session, a_Handle, a_rStatus);
            if (l_pComponent) l_pComponent->GetAttribute(a_Id, a_pValue, a_pSize, a_rStatus);
            return;
        }
        switch (a_Id)
        {
        case KAVRI_SYSATTR_VERSION:
            return PutTextAttribute(kLibraryVersion, a_pValue, a_pSize, a_rStatus);
        case KAVRI_SYSATTR_PXISYS_TIME:
            // CopyValueOut takes the width from the value's type; the version text and the 32-bit
            // result use the components' helpers, which follow the same size protocol.
            return CopyValueOut(g_pSynchronizer->GetPxisysTime(), a_pValue, a_pSize, a_rStatus);
        case KAVRI_SYSATTR_PXIESYS_TIME:
            return CopyValueOut(g_pSynchronizer->GetPxiesysTime(), a_pValue, a_pSize, a_rStatus);
        case KAVRI_SYSATTR_PXI_SERVICES_RESULT:
            return PutU32Attribute(g_pSystemStateManager->GetLastPxiServicesResult(), a_pValue, a_pSize, a_rStatus);
        default:
            // Reading an unknown system attribute is an invalid argument, whereas SetAttribute
            // answers kStatusAttributeNotSupported for handle 0 whatever the id.
            return Fail(a_rStatus, kStatusInvalidArgument);
        }
    });
}

extern "C" int32_t Kavri_SetAttribute(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id, const void* a_pValue)
{
    return RunExport(a_Session, a_Handle == 0 ? kSyncNone : kSyncModify, a_pValue != nullptr, [&](tStatus& a_rStatus) {
        // No system attribute can be set, which is why handle 0 takes no lock level here.
        if (a_Handle == 0) return Fail(a_rStatus, kStatusAttributeNotSupported);
        iComponent* l_pComponent = Find<iComponent>(a_Session, a_Handle, a_rStatus);
        // No size goes along with the value, so a_pValue must point to data as wide as the
        // attribute expects.
        if (l_pComponent) l_pComponent->SetAttribute(a_Id, a_pValue, a_rStatus);
        Commit(a_Session, a_rStatus);
    });
}

// ---- Identification, creation and deletion -----------------------------------------------------------------------

extern "C" int32_t Kavri_IdentifyPxi1Chassis(uint64_t a_Session, uint64_t a_Chassis, const char* a_pVendor,
                                             const char* a_pModel)
{
    return RunExport(a_Session, kSyncModify, a_pVendor && a_pModel, [&](tStatus& a_rStatus) {
        // In a batch this puts the error in the status, Find then returns null, and Identify is
        // skipped.
        RefuseInBatch(a_rStatus);
        cPxi1Chassis* l_pChassis = Find<cPxi1Chassis>(a_Session, a_Chassis, a_rStatus);
        if (l_pChassis) l_pChassis->Identify(a_Session, a_pVendor, a_pModel, a_rStatus);
        Commit(a_Session, a_rStatus);
    });
}

extern "C" int32_t Kavri_IdentifyPxi1Controller(uint64_t a_Session, uint64_t a_Controller, const char* a_pVendor,
                                                const char* a_pModel)
{
    // Handle 0 is refused with the other arguments, before the lock is taken; in the chassis
    // version it gets as far as Find.
    return RunExport(a_Session, kSyncModify, a_Controller != 0 && a_pVendor && a_pModel, [&](tStatus& a_rStatus) {
        RefuseInBatch(a_rStatus);
        cPxi1Controller* l_pController = Find<cPxi1Controller>(a_Session, a_Controller, a_rStatus);
        if (l_pController) l_pController->Identify(a_Session, a_pVendor, a_pModel, a_rStatus);
        Commit(a_Session, a_rStatus);
    });
}

extern "C" int32_t Kavri_CreatePxi1ControllerAndChassis(uint64_t a_Session, const char* a_pVendor, const char* a_pModel,
                                                        const char* a_pSlotPath, uint64_t* a_pController,
                                                        uint64_t* a_pChassis)
{
    // Every pointer is checked here because CreateControllerAndChassis writes to *a_pChassis and
    // hands on the others without a test of its own.
    return RunExport(a_Session, kSyncModify, a_pVendor && a_pModel && a_pSlotPath && a_pController && a_pChassis,
                     [&](tStatus& a_rStatus) {
                         CreateControllerAndChassis(a_Session, a_pVendor, a_pModel, a_pSlotPath, a_pController,
                                                    a_pChassis, a_rStatus);
                     });
}

extern "C" int32_t Kavri_DeleteComponent(uint64_t a_Session, uint64_t a_Handle)
{
    return RunExport(a_Session, kSyncModify, true, [&](tStatus& a_rStatus) {
        RefuseInBatch(a_rStatus);
        // The handle goes on without a cast, so a component of any class gets this far and
        // DeleteComponent decides. No Commit follows here, unlike in the other exports that take
        // kSyncModify.
        g_pSystemStateManager->DeleteComponent(a_Session, a_Handle, a_rStatus);
    });
}

// ---- Trigger buses --------------------------------------------------------------------------------------------

extern "C" int32_t Kavri_GetTriggerRoute(uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Line, uint32_t* a_pSource)
{
    // RunExport checks only the session here; the line number and the output pointer go to the
    // chassis as given.
    return RunExport(a_Session, kSyncRead, true, [&](tStatus& a_rStatus) {
        cPxiChassis* l_pChassis = Find<cPxiChassis>(a_Session, a_Chassis, a_rStatus);
        if (l_pChassis) l_pChassis->GetTriggerRoute(a_Line, a_pSource, a_rStatus);
    });
}

extern "C" int32_t Kavri_SetTriggerRoute(uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Line, uint32_t a_Source)
{
    return RunExport(a_Session, kSyncModify, true, [&](tStatus& a_rStatus) {
        cPxiChassis* l_pChassis = Find<cPxiChassis>(a_Session, a_Chassis, a_rStatus);
        if (l_pChassis) l_pChassis->SetTriggerRoute(a_Session, a_Line, a_Source, a_rStatus);
        // The commit runs inside the same modify level as the change, so no other thread can get
        // the lock between the two.
        Commit(a_Session, a_rStatus);
    });
}

extern "C" int32_t Kavri_GetLineReservation(uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Bus, uint32_t a_Line,
                                            uint32_t* a_pReservation)
{
    return RunExport(a_Session, kSyncRead, true, [&](tStatus& a_rStatus) {
        cPxiChassis* l_pChassis = Find<cPxiChassis>(a_Session, a_Chassis, a_rStatus);
        // A reservation is looked up by bus and line, while a trigger route is looked up by line
        // alone.
        if (l_pChassis) l_pChassis->GetLineReservation(a_Bus, a_Line, a_pReservation, a_rStatus);
    });
}

extern "C" int32_t Kavri_SetLineReservation(uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Bus, uint32_t a_Line,
                                            uint32_t a_Reservation)
{
    return RunExport(a_Session, kSyncModify, true, [&](tStatus& a_rStatus) {
        cPxiChassis* l_pChassis = Find<cPxiChassis>(a_Session, a_Chassis, a_rStatus);
        // The session goes along with a change but not with the read above, as it does for the
        // trigger routes.
        if (l_pChassis) l_pChassis->SetLineReservation(a_Session, a_Bus, a_Line, a_Reservation, a_rStatus);
        Commit(a_Session, a_rStatus);
    });
}
