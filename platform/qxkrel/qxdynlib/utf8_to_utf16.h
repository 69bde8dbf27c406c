// UTF-8 to UTF-16 as the dynamic loader needs it. No Windows header: the host compiler can fuzz it.
#pragma once

#include "wide_buffer.h"

namespace nQXKREL000
{

// Decodes the character at a_pText (which is not at its NUL) and answers its length in bytes. The lead
// byte decides the length; following bytes give their low six bits and are otherwise not checked; a lead
// byte that starts no sequence is a code point of its own value. A sequence cut off by the NUL decodes as
// U+FFFD and ends before the NUL, which is never read past.
u32 DecodeUtf8Char(const char* a_pText, u32* a_pCodePoint);

inline constexpr u32 kUtf8CutOffReplacement = 0xFFFD;

// Converts the whole NUL-terminated text, appending to a_rWide; code points from 0x10000 become surrogate
// pairs. False, with -52000 in the status, when memory ran out; nothing at all when the status already
// holds an error.
bool Utf8ToUtf16(const char* a_pUtf8, tWideBuffer& a_rWide, tJsonStatus& a_rStatus);

} // namespace nQXKREL000
