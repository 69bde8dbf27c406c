// Text conversions at the library's edges. Narrow text inside the library is UTF-8, paths included; it is
// converted where it crosses to the file system, the registry and the ANSI values of INI files.
#pragma once

#include "qxkrel/status.h"
#include "qxkrel/types.h"

#include <string>

namespace nQxPxiDriverTools_1_0
{

using nQXKRELS100::tStatus;

// Code page selectors of ToWide; no other value is valid.
inline constexpr u32 kCodePageAnsi = 0;
inline constexpr u32 kCodePageUtf8 = 1;

// Converts the NUL-terminated a_pText (not null) from the selected code page to UTF-16. Invalid bytes give
// -313325, any other failure -313328, memory exhaustion -52000; a_rOut is changed only on success.
void ToWide(const char* a_pText, std::wstring& a_rOut, u32 a_CodePageSelector, tStatus& a_rStatus);

// Converts the NUL-terminated UTF-16 a_pText (not null) to UTF-8. Invalid units give -313325, any other
// failure -313328, memory exhaustion -52000; a_rOut is changed only on success.
void ToUtf8(const wchar_t* a_pText, std::string& a_rOut, tStatus& a_rStatus);

// Converts ANSI (code page of the system) text to UTF-8. a_rOut may be the string that a_pText points into.
void AnsiToUtf8(const char* a_pText, std::string& a_rOut, tStatus& a_rStatus);

} // namespace nQxPxiDriverTools_1_0
