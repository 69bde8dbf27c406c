// Status codes of the hardware description database and of the description classes.
#pragma once

#include "qxkrel/types.h"

namespace nKavri_3_0
{

inline constexpr i32 kStatusDeviceDbBadType = -313330;    // a type outside the table, a type without an entry,
                                                          // a file that fails its type's acceptance test
inline constexpr i32 kStatusDeviceDbNotFound = -313331;   // no requested type has the (vendor, model) key
inline constexpr i32 kStatusDescriptionNoValue = -313332; // a description leaves the asked value empty

} // namespace nKavri_3_0
