// Status codes of the driver tools: INI files, slot paths, file search, text conversion and the
// hardware description database.
#pragma once

#include "qxkrel/types.h"

namespace nQxPxiDriverTools_1_0
{

inline constexpr i32 kStatusIniOutOfMemory = -313314;     // no engine handle; description database allocations
inline constexpr i32 kStatusIniEmptyPath = -313315;       // empty path
inline constexpr i32 kStatusIniReadFailed = -313316;      // the file could not be read
inline constexpr i32 kStatusIniNotOpen = -313317;         // the INI file is not open
inline constexpr i32 kStatusIniReadOnly = -313318;        // the INI file is read-only
inline constexpr i32 kStatusIniWriteFailed = -313319;     // a value could not be stored, or the file not saved
inline constexpr i32 kStatusIniBadValue = -313320;        // a value could not be read, or is out of its range
inline constexpr i32 kStatusIniNoSection = -313321;       // section not found
inline constexpr i32 kStatusIniNoKey = -313322;           // key not found
inline constexpr i32 kStatusIniWrongForm = -313323;       // not hexadecimal, a list piece that is no number, not Yes/No
inline constexpr i32 kStatusEmptySlotPath = -313324;      // empty slot path
inline constexpr i32 kStatusMalformedText = -313325;      // unreadable slot path text, unconvertible character
inline constexpr i32 kStatusEmptyPattern = -313326;       // empty file search pattern
inline constexpr i32 kStatusSearchFailed = -313327;       // the file search failed
inline constexpr i32 kStatusDriverToolsFailure = -313328; // any other failure
inline constexpr i32 kStatusNothingFound = 313300;        // warning: no file matched, or a folder time is unknown

} // namespace nQxPxiDriverTools_1_0
