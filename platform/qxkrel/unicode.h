// The numbers of UTF-16 surrogate pairs, shared by the converters of the platform layer. No Windows header.
#pragma once

#include "types.h"

namespace nQXKREL000
{

inline constexpr u32 kUnicodeHighSurrogateFirst = 0xD800;
inline constexpr u32 kUnicodeLowSurrogateFirst = 0xDC00;
inline constexpr u32 kUnicodeSurrogateLast = 0xDFFF;
// The first code point that needs a surrogate pair; each half carries ten bits of the rest.
inline constexpr u32 kUnicodeSupplementaryFirst = 0x10000;
inline constexpr u32 kUnicodeSurrogateBits = 10;
inline constexpr u32 kUnicodeSurrogateMask = 0x3FF;

} // namespace nQXKREL000
