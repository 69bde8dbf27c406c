// The status-checked driver call: a driver library's answer taken into the caller's tJsonStatus under the
// severity rule. Only when the status takes the answer is its text rewritten: "{}" with "error_constant"
// naming the call, then "file", "line" and "component" of the call site.
#pragma once

#include "qxkrel/status.h"
#include "statuspayload/json_report.h"
#include "statuspayload/json_status.h"

#include <source_location>

namespace nKavri_3_0
{

// What a binding answers, without calling anything, for an entry point that it never resolved.
inline constexpr i32 kDriverStatusNotResolved = -313008;

inline void TakeDriverResult(nQXKREL000::tJsonStatus& a_rStatus, i32 a_Result, const char* a_pCall,
                             std::source_location a_Where = std::source_location::current())
{
    if (!nQXKRELS100::IsMoreSevere(a_Result, a_rStatus.Code())) return;
    nQXKREL000::FailJson(a_rStatus, a_Result, a_pCall, a_Where);
}

} // namespace nKavri_3_0
