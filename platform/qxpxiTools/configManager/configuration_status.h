// Status codes of the PXISA configuration storage and the installed-manager lists. Reports that carry
// members of their own put them in the object "qxpxiTools_debug".
#pragma once

#include "qxkrel/types.h"

namespace nQXPXITOOLS000
{

inline constexpr i32 kStatusConfigurationBase = -50000;
inline constexpr i32 kStatusIniItemNotFound = -50003;          // a section or key is missing
inline constexpr i32 kStatusIniNoRoomToSplit = -50005;         // a long value cannot be split
inline constexpr i32 kStatusIniFailure = -50150;               // any engine failure not named here
inline constexpr i32 kStatusIniBadNumber = -50175;             // a value is not a number of its range
inline constexpr i32 kStatusPxisaFolderUnavailable = -50202;   // the PXISA folder could not be formed
inline constexpr i32 kStatusIniWriteFailed = -50203;           // writing or flushing the file failed
inline constexpr i32 kStatusConfigurationOpenFailed = -50204;  // "configuration.ini" could not be opened
inline constexpr i32 kStatusIniReadError = -50207;             // the stream reported a read error
inline constexpr i32 kStatusConfigurationReadOnly = -50208;    // a setter on a storage opened for reading
inline constexpr i32 kStatusIniRewriteFailed = -50209;         // the open file could not be rewritten
inline constexpr i32 kStatusIniOutOfMemory = -50352;           // the engine ran out of memory
inline constexpr i32 kStatusPXISAConfigurationLocked = -26808; // the lock was not granted in time

// The "error_constant" texts of the codes that carry one.
inline constexpr const char* kErrorConstantOpenFailed = "(-204 + -50000)";
inline constexpr const char* kErrorConstantReadOnly = "(-208 + -50000)";
inline constexpr const char* kErrorConstantLocked = "kStatusPXISAConfigurationLocked";

// Name of the object that carries the configuration tools' own members in a report.
inline constexpr const char* kConfigurationDebugObject = "qxpxiTools_debug";

} // namespace nQXPXITOOLS000
