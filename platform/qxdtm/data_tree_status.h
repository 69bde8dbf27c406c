// Status codes of the data tree manager. Every report also names its constant in "error_constant" and
// puts its call-specific members in the object "qxdtm_debug".
#pragma once

#include "qxkrel/types.h"

namespace nQXDTM000
{

inline constexpr i32 kStatusFileOpenFault = -26650;     // unknown root name, or the key cannot be opened
inline constexpr i32 kStatusAttributeNotFound = -26653; // no value of that name
inline constexpr i32 kStatusChildNotFound = -26654;     // a child key cannot be opened
inline constexpr i32 kStatusIncorrectDataType = -26656; // an integer asked of a text value
inline constexpr i32 kStatusHandlerNotFound = -26657;   // no "://" in the URL, or no handler for its scheme

// Name of the object that carries the data tree's own members in a report.
inline constexpr const char* kDataTreeDebugObject = "qxdtm_debug";

} // namespace nQXDTM000
