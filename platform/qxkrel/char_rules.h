// The character classes and number bases that the library's text parsers share. They are fixed here rather
// than taken from <cctype>, so that the locale of the host program cannot change what a file or a driver's
// answer means. JSON has blanks of its own (json_reader.h). No Windows header.
#pragma once

#include "types.h"

namespace nQXKREL000
{

inline constexpr u32 kOctalBase = 8;
inline constexpr u32 kDecimalBase = 10;
inline constexpr u32 kHexBase = 16;

// The blanks of isspace in the C locale: space, TAB, LF, VT, FF and CR.
constexpr bool IsBlank(unsigned char a_Char)
{
    return a_Char == ' ' || (a_Char >= '\t' && a_Char <= '\r');
}

// The control characters of iscntrl in the C locale.
constexpr bool IsControl(unsigned char a_Char)
{
    return a_Char < 0x20 || a_Char == 0x7F;
}

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int HexDigitValue(int a_Char)
{
    constexpr int kFirstLetterValue = 10;
    if (a_Char >= '0' && a_Char <= '9') return a_Char - '0';
    if (a_Char >= 'A' && a_Char <= 'F') return a_Char - 'A' + kFirstLetterValue;
    if (a_Char >= 'a' && a_Char <= 'f') return a_Char - 'a' + kFirstLetterValue;
    return -1;
}

} // namespace nQXKREL000
