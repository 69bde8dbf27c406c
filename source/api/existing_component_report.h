// The report of existing components to a new notification handler, and the component lists of the
// exports: chassis, then controllers, then peripherals.
#pragma once

#include "notifications/notification_manager.h"

#include <list>

namespace nKavri_3_0
{

// Appends the handles of the components whose kind has a bit of a_KindMask: chassis, then controllers,
// then (while the status holds no error) peripherals, each manager's in ascending handle order. The caller
// holds the system state lock.
void CollectComponentHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus);

// A callback that raises an exception ends the report with -313030; the lock is left in every case.
class cExistingComponentReport : public iExistingComponentReport
{
public:
    void ReportExistingComponents(u64 a_Session, u32 a_KindMask, tNotificationCallback a_Callback, u64 a_Context,
                                  tStatus& a_rStatus) override;
};

} // namespace nKavri_3_0
