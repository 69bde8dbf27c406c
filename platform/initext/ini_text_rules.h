// Character rules and small owning helpers shared by the engine's source files; not part of its interface.
// The blanks, control characters and number bases are the library's own (qxkrel/char_rules.h).
#pragma once

#include "ini_output.h"
#include "ini_text.h"
#include "qxkrel/char_rules.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace nIniTextRules
{

using nQXKREL000::IsBlank;
using nQXKREL000::IsControl;
using nQXKREL000::kDecimalBase;
using nQXKREL000::kHexBase;

constexpr unsigned char ToUpperAscii(unsigned char a_Char)
{
    return (a_Char >= 'a' && a_Char <= 'z') ? static_cast<unsigned char>(a_Char - 'a' + 'A') : a_Char;
}

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kTab = '\t';
constexpr char kBackslash = '\\';
constexpr char kDoubleQuote = '"';
constexpr char kCommentStart = ';';
constexpr char kHeaderOpen = '[';
constexpr char kHeaderClose = ']';
constexpr char kEquals = '=';
constexpr char kColon = ':';

constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr u32 kUtf8BomSize = sizeof(kUtf8Bom);

// A copy of a_Size bytes of a_pText followed by a NUL, from the run-time allocator; null when memory runs out.
inline char* CopyBytes(const char* a_pText, u64 a_Size)
{
    char* l_pCopy = static_cast<char*>(std::malloc(a_Size + 1));
    if (!l_pCopy) return nullptr;
    if (a_Size) std::memcpy(l_pCopy, a_pText, a_Size);
    l_pCopy[a_Size] = '\0';
    return l_pCopy;
}

// Makes a record for a list entry; null when memory runs out.
template <class tRecord>
std::unique_ptr<tRecord> NewRecord()
{
    return std::unique_ptr<tRecord>(new (std::nothrow) tRecord());
}

// Takes back ownership of a record that a list entry pointed to, and frees it.
template <class tRecord>
void FreeRecord(void* a_pEntry)
{
    std::unique_ptr<tRecord> l_Owner(static_cast<tRecord*>(a_pEntry));
}

// Whether two names are equal under the handle's case rule.
inline bool NamesEqual(const char* a_pLeft, const char* a_pRight, int a_CaseSensitive)
{
    if (!a_pLeft || !a_pRight) return false;
    return a_CaseSensitive ? std::strcmp(a_pLeft, a_pRight) == 0 : IniCompareNoCase(a_pLeft, a_pRight) == 0;
}

// Appends a new section named by the trimmed a_pName and makes it the current one; null when memory runs out.
IniSection* AppendSection(IniHandle* a_pHandle, const char* a_pName, int a_Line);
// The first section whose name equals a_pName under the handle's case rule, or null.
IniSection* FindFirstSection(IniHandle* a_pHandle, const char* a_pName);
// Frees every section and clears the current one.
void FreeAllSections(IniHandle* a_pHandle);
// Puts the byte-order mark (as the write flags say) and every section to a_rOutput, then flushes it.
int WriteContent(IniHandle* a_pHandle, iIniOutput& a_rOutput);

} // namespace nIniTextRules
