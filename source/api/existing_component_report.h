// The report of existing components to a new notification handler.
#pragma once

#include "notifications/notification_manager.h"

namespace nKavri_3_0
{

// A callback that raises an exception ends the report with -313030; the lock is left in every case.
class cExistingComponentReport : public iExistingComponentReport
{
public:
    void ReportExistingComponents(u64 a_Session, u32 a_KindMask, tNotificationCallback a_Callback, u64 a_Context,
                                  tStatus& a_rStatus) override;
};

} // namespace nKavri_3_0
