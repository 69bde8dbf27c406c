// Callback of the file-change notifier.
#pragma once

#include "qxkrel/status.h"

namespace nQxPxiDriverTools_1_0
{

using nQXKRELS100::tStatus;

class iFileNotificationHandler
{
public:
    virtual ~iFileNotificationHandler() = default;
    // The watched file's last-write time moved, or the watcher failed (an error in a_rStatus). Neither
    // pointer may be kept. Called on the watcher thread with the notifier's handler lock held, and once on
    // the registering thread at registration. May add and remove handlers, itself included; must not
    // destroy the notifier.
    virtual void OnFileChanged(const wchar_t* a_pPath, tStatus& a_rStatus) = 0;
};

} // namespace nQxPxiDriverTools_1_0
