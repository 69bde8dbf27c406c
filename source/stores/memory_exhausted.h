// Memory running out is the one failure that a search of a store must not take for an absence: a section
// skipped for it makes a key look missing, and the model then drops what the file holds for it.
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

} // namespace nKavri_3_0
