#include "utf8_to_utf16.h"

#include "qxkrel/unicode.h"

namespace nQXKREL000
{

namespace
{

inline constexpr u32 kContinuationBits = 0x3F;

struct tLeadByte
{
    u8 m_Mask;    // the bits that identify the lead byte
    u8 m_Pattern; // their value
    u32 m_Length; // of the whole sequence
};
inline constexpr tLeadByte kLeadBytes[] = {{0xE0, 0xC0, 2}, {0xF0, 0xE0, 3}, {0xF8, 0xF0, 4}};

} // namespace

u32 DecodeUtf8Char(const char* a_pText, u32* a_pCodePoint)
{
    const u8 l_Lead = static_cast<u8>(a_pText[0]);
    *a_pCodePoint = l_Lead;
    for (const tLeadByte& l_Kind : kLeadBytes)
    {
        if ((l_Lead & l_Kind.m_Mask) != l_Kind.m_Pattern) continue;
        u32 l_Value = l_Lead & static_cast<u8>(~l_Kind.m_Mask);
        for (u32 l_Index = 1; l_Index < l_Kind.m_Length; ++l_Index)
        {
            if (a_pText[l_Index] == '\0')
            {
                *a_pCodePoint = kUtf8CutOffReplacement;
                return l_Index;
            }
            l_Value = (l_Value << 6) | (static_cast<u8>(a_pText[l_Index]) & kContinuationBits);
        }
        *a_pCodePoint = l_Value;
        return l_Kind.m_Length;
    }
    return 1; // ASCII, or a byte that starts no sequence
}

bool Utf8ToUtf16(const char* a_pUtf8, tWideBuffer& a_rWide, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    while (*a_pUtf8)
    {
        u32 l_CodePoint = 0;
        a_pUtf8 += DecodeUtf8Char(a_pUtf8, &l_CodePoint);
        if (l_CodePoint < kUnicodeSupplementaryFirst)
        {
            if (!a_rWide.Append(static_cast<char16_t>(l_CodePoint), a_rStatus)) return false;
            continue;
        }
        const u32 l_Offset = l_CodePoint - kUnicodeSupplementaryFirst;
        if (!a_rWide.Append(static_cast<char16_t>(kUnicodeHighSurrogateFirst + (l_Offset >> kUnicodeSurrogateBits)),
                            a_rStatus) ||
            !a_rWide.Append(static_cast<char16_t>(kUnicodeLowSurrogateFirst + (l_CodePoint & kUnicodeSurrogateMask)),
                            a_rStatus))
            return false;
    }
    return true;
}

} // namespace nQXKREL000
