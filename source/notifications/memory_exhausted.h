// Memory running out is the one failure that a search or a list must not take for an absence: a section or
// an item skipped for it makes a component look gone, and the model then drops it, or what the file holds
// for it.
#pragma once

#include "pxidrivertools/driver_tools_status.h"
#include "qxkrel/status.h"

namespace nKavri_3_0
{

inline bool IsMemoryExhausted(const nQXKRELS100::tStatus& a_rStatus)
{
    return a_rStatus.Code() == nQXKRELS100::kKRELStatusMemoryFull ||
           a_rStatus.Code() == nQxPxiDriverTools_1_0::kStatusIniOutOfMemory;
}

// A read that failed only for want of memory becomes the caller's failure; any other failure stays the
// reader's own, for the caller to take as "nothing there".
inline void MergeIfMemoryExhausted(nQXKRELS100::tStatus& a_rStatus, const nQXKRELS100::tStatus& a_rRead)
{
    if (IsMemoryExhausted(a_rRead)) a_rStatus.MergeFrom(a_rRead);
}

} // namespace nKavri_3_0
