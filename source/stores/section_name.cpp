/*
 * Both functions scan a name by hand, one character at a time, and treat only '0' to '9' as
 * digits, so the locale plays no part. One cuts a whole name into text and number pairs, the other
 * tests a name against one expected word. They share no state, and differ on large numbers: the
 * first clamps them, the second refuses them.
 */
#include "stores/section_name.h"

#include <algorithm>
#include <cstdint>

namespace nKavri_3_0
{

namespace
{
constexpr i64 kDecimalBase = 10;

bool IsDigit(char a_Char)
{
    return a_Char >= '0' && a_Char <= '9';
}
} // namespace

void SplitSectionName(const std::string& a_rName, std::map<std::string, i32>& a_rPieces, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] {
        size_t l_Position = 0;
        while (l_Position < a_rName.size())
        {
            // Each pass takes at least one character, text or digit, so the loop ends. "12ab"
            // gives an empty text with 12, then "ab" with -1.
            const size_t l_TextStart = l_Position;
            while (l_Position < a_rName.size() && !IsDigit(a_rName[l_Position])) ++l_Position;
            const size_t l_DigitStart = l_Position;
            i64 l_Number = 0;
            while (l_Position < a_rName.size() && IsDigit(a_rName[l_Position]))
            {
                // Clamping at every digit keeps the next multiplication within an i64, however
                // long the run of digits is.
                l_Number = std::min<i64>(l_Number * kDecimalBase + (a_rName[l_Position] - '0'), INT32_MAX);
                ++l_Position;
            }
            // An unmoved position means no digits, which keeps "Slot" (-1) apart from "Slot0" (0).
            const i32 l_Value = l_Position == l_DigitStart ? -1 : static_cast<i32>(l_Number);
            a_rPieces.emplace(a_rName.substr(l_TextStart, l_DigitStart - l_TextStart), l_Value);
        }
    });
}

bool MatchNumberedWord(const std::string& a_rName, const char* a_pWord, u32* a_pNumber, bool a_NothingAfter)
{
    const size_t l_WordLength = std::char_traits<char>::length(a_pWord);
    if (a_rName.compare(0, l_WordLength, a_pWord) != 0) return false;
    size_t l_Position = l_WordLength;
    u64 l_Number = 0;
    while (l_Position < a_rName.size() && IsDigit(a_rName[l_Position]))
    {
        l_Number = l_Number * kDecimalBase + static_cast<u64>(a_rName[l_Position] - '0');
        // Checked per digit, before the u64 itself could overflow: 4294967295 passes, 4294967296
        // does not.
        if (l_Number > UINT32_MAX) return false;
        ++l_Position;
    }
    if (l_Position == l_WordLength) return false;
    if (a_NothingAfter && l_Position != a_rName.size()) return false;
    if (a_pNumber) *a_pNumber = static_cast<u32>(l_Number);
    return true;
}

} // namespace nKavri_3_0
