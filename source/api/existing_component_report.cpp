#include "api/existing_component_report.h"

#include "api/library_globals.h"
#include "components/component.h"
#include "components/component_key.h"
#include "components/component_kind.h"
#include "managers/chassis_manager.h"
#include "managers/controller_manager.h"
#include "managers/peripheral_manager.h"
#include "notifications/status_codes.h"
#include "state/system_state_manager.h"
#include "state/system_state_synchronizer.h"

namespace nKavri_3_0
{

void CollectComponentHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus)
{
    if (a_KindMask & kKindMaskChassis)
        g_pSystemStateManager->GetChassisManager()->ListChassisHandles(a_KindMask & kKindMaskChassis, a_rHandles,
                                                                       a_rStatus);
    if (a_KindMask & kKindMaskControllers)
        g_pSystemStateManager->GetControllerManager()->ListControllerHandles(a_KindMask & kKindMaskControllers,
                                                                             a_rHandles, a_rStatus);
    if ((a_KindMask & kKindMaskPeripherals) && !a_rStatus.IsError())
        g_pSystemStateManager->GetPeripheralManager()->ListPeripheralHandles(nullptr, a_KindMask & kKindMaskPeripherals,
                                                                             a_rHandles, a_rStatus);
}

void cExistingComponentReport::ReportExistingComponents(u64 a_Session, u32 a_KindMask, tNotificationCallback a_Callback,
                                                        u64 a_Context, tStatus& a_rStatus)
{
    // The query level: the callback may call the query exports again on this thread.
    tSyncScope l_Level(g_pSynchronizer.get(), kSyncRead, a_Session, a_rStatus);
    std::list<u64> l_Handles;
    CatchBadAlloc(a_rStatus, [&] { CollectComponentHandles(a_KindMask, l_Handles, a_rStatus); });
    for (u64 l_Handle : l_Handles)
    {
        iComponent* l_pComponent = nullptr;
        g_pSystemStateManager->FindComponent(a_Session, l_Handle, &l_pComponent, a_rStatus);
        if (a_rStatus.IsError()) return;
        const tNotificationRecord l_Record =
            MakeNotificationRecord(kNotifyExists, l_Handle, KindOf(*l_pComponent), a_Session);
        try
        {
            a_Callback(&l_Record, a_Context);
        }
        catch (...)
        {
            return Fail(a_rStatus, kStatusCallbackFailed);
        }
    }
}

} // namespace nKavri_3_0
