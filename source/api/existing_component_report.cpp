/*
 * Reports the components that already exist by collecting the matching handles first and then
 * looking each one up and passing its record to the callback, all within one read level of the
 * state lock.
 */
#include "api/existing_component_report.h"

#include "api/library_globals.h"
#include "components/component.h"
#include "notifications/status_codes.h"
#include "state/system_state_manager.h"
#include "state/system_state_synchronizer.h"

namespace nKavri_3_0
{

void cExistingComponentReport::ReportExistingComponents(u64 a_Session, u32 a_KindMask, tNotificationCallback a_Callback,
                                                        u64 a_Context, tStatus& a_rStatus)
{
    // The query level: the callback may call the query exports again on this thread.
    tSyncScope l_Level(g_pSynchronizer.get(), kSyncRead, a_Session, a_rStatus);
    std::list<u64> l_Handles;
    CatchBadAlloc(a_rStatus, [&] { g_pSystemStateManager->CollectComponentHandles(a_KindMask, l_Handles, a_rStatus); });
    for (u64 l_Handle : l_Handles)
    {
        iComponent* l_pComponent = nullptr;
        g_pSystemStateManager->FindComponent(a_Session, l_Handle, &l_pComponent, a_rStatus);
        // The first handle that cannot be found ends the report, and the ones after it are not
        // reported.
        if (a_rStatus.IsError()) return;
        const tNotificationRecord l_Record =
            MakeNotificationRecord(kNotifyExists, l_Handle, KindOf(*l_pComponent), a_Session);
        try
        {
            a_Callback(&l_Record, a_Context);
        }
        catch (...)
        {
            // The caller's exception stops here and becomes a status; the remaining handles are
            // skipped.
            return Fail(a_rStatus, kStatusCallbackFailed);
        }
    }
}

} // namespace nKavri_3_0
