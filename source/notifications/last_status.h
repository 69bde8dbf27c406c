// The last-status payload of a status, as sessions keep it and failure records carry it.
#pragma once

#include "notifications/notification_record.h"
#include "qxkrel/status.h"

namespace nKavri_3_0
{

// The record of a status: its code, module and line, and its file name without folders; each text at most
// 31 characters. A record shorter than the full 208 bytes gives empty texts and line 0.
tLastStatus MakeLastStatus(const nQXKRELS100::tStatus& a_rStatus);

} // namespace nKavri_3_0
