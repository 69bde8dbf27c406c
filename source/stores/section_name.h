// Splitting a section name of the system files into its pieces: "Chassis3Slot12" is {Chassis: 3, Slot: 12}.
#pragma once

#include "qxkrel/status.h"

#include <map>
#include <string>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

// Each run of non-digits (possibly empty) with the decimal number that follows it, -1 when none follows. A
// text seen twice keeps its first number; an empty name gives no piece. Numbers too large for an i32 stop
// at its maximum.
void SplitSectionName(const std::string& a_rName, std::map<std::string, i32>& a_rPieces, tStatus& a_rStatus);

// The number of a name that starts with a_pWord followed by decimal digits, without a sign or blanks, as
// *a_pNumber. Text after the digits is allowed unless a_NothingAfter. False when the word or the digits are
// missing or the number exceeds a u32.
bool MatchNumberedWord(const std::string& a_rName, const char* a_pWord, u32* a_pNumber, bool a_NothingAfter = false);

} // namespace nKavri_3_0
