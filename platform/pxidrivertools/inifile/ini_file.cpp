/*
 * Holds the content of one INI file in a text engine handle, offers typed reads and edits on it,
 * and turns the engine's results into status codes. Open creates the handle and fills it from
 * disk; edits change only the handle until Save writes it out, so Close or another Open drops
 * unsaved ones. Content operations fetch the handle through Engine, and key and section edits also
 * pass Editable. The wide variants convert and forward to the narrow ones. Hexadecimal numbers and
 * lists travel as text through GetString and SetString, while single decimals use the engine's
 * numeric getters and unquoted puts.
 */
#include "ini_file.h"

#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/string_util.h"
#include "qxkrel/char_rules.h"

#include <windows.h>

#include <cstdio>

namespace nQxPxiDriverTools_1_0
{

using nQXKREL000::IsBlank;
using nQXKREL000::kDecimalBase;
using nQXKREL000::kHexBase;
using nQXKRELS100::CatchBadAlloc;
using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

// Save writes again while the file's time has not moved, for file systems that keep it coarse.
constexpr u32 kSaveTries = 5;
constexpr DWORD kSaveRetryDelayMs = 5;
// "%#x" and "%d" of any 32-bit value fit.
constexpr size_t kNumberTextSize = 21;
constexpr char kListSeparator = ',';

// The options of a file opened here: values are never split, " = " between key and value, and a save
// replaces the file in one step, so that it is never seen half written.
constexpr u32 kOpenWriteFlags = kIniWriteSpacedEquals | kIniWriteTempFile | kIniWriteUniqueTemp;

// Keeps text without digits apart from a number that is too large, because the callers report them
// as kStatusIniWrongForm and kStatusIniBadValue.
enum class tScan
{
    kNumber,
    kNoNumber,
    kOutOfRange,
};

// As "%x" reads: blanks, an optional sign and "0x", then hexadecimal digits up to the first other
// character. Values beyond 32 bits are refused rather than wrapped.
tScan ScanHex(const char* a_pText, u32* a_pValue)
{
    while (IsBlank(*a_pText)) ++a_pText;
    // A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF. The comparison below looks at
    // the sign character and steps past it in one expression.
    bool l_Negative = false;
    if (*a_pText == '+' || *a_pText == '-') l_Negative = *a_pText++ == '-';
    bool l_Digits = false;
    if (a_pText[0] == '0' && (a_pText[1] == 'x' || a_pText[1] == 'X'))
    {
        // "0x" alone still holds the digit 0.
        l_Digits = true;
        a_pText += 2;
    }
    // 64 bits wide so that the range test sees the excess: the value is at most 0xFFFFFFFF before
    // a step, and times 16 plus 15 still fits. "0x1F" goes 1, then 1 * 16 + 15 = 31.
    u64 l_Value = 0;
    for (int l_Digit; (l_Digit = HexDigitValue(static_cast<unsigned char>(*a_pText))) >= 0; ++a_pText)
    {
        l_Digits = true;
        l_Value = l_Value * kHexBase + static_cast<u64>(l_Digit);
        if (l_Value > UINT32_MAX) return tScan::kOutOfRange;
    }
    // Reached with no digit at all, as for an empty text or "xyz"; *a_pValue is then left alone.
    if (!l_Digits) return tScan::kNoNumber;
    *a_pValue = l_Negative ? static_cast<u32>(0u - static_cast<u32>(l_Value)) : static_cast<u32>(l_Value);
    return tScan::kNumber;
}

// As "%d" reads the text from a_pBegin to a_pEnd: blanks, an optional sign, decimal digits up to the first
// other character. Values beyond the i32 range are refused rather than wrapped.
tScan ScanDecimal(const char* a_pBegin, const char* a_pEnd, i32* a_pValue)
{
    while (a_pBegin < a_pEnd && IsBlank(*a_pBegin)) ++a_pBegin;
    bool l_Negative = false;
    if (a_pBegin < a_pEnd && (*a_pBegin == '+' || *a_pBegin == '-')) l_Negative = *a_pBegin++ == '-';
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    // INT32_MIN is widened before it is negated, since its negation does not fit in an i32.
    const i64 l_Limit = l_Negative ? -static_cast<i64>(INT32_MIN) : INT32_MAX;
    i64 l_Value = 0;
    bool l_Digits = false;
    for (; a_pBegin < a_pEnd && *a_pBegin >= '0' && *a_pBegin <= '9'; ++a_pBegin)
    {
        l_Digits = true;
        l_Value = l_Value * kDecimalBase + (*a_pBegin - '0');
        // Tested after each digit, so l_Value never grows past about ten times the limit and the
        // i64 cannot overflow, however long the text is.
        if (l_Value > l_Limit) return tScan::kOutOfRange;
    }
    if (!l_Digits) return tScan::kNoNumber;
    *a_pValue = static_cast<i32>(l_Negative ? -l_Value : l_Value);
    return tScan::kNumber;
}

// Calls a_Piece(begin, end) for each comma-separated piece of a_rValue: nothing for an empty value, and
// nothing after a final comma. Stops early when a_Piece returns false.
template <class tPieceFn>
void ForEachPiece(const std::string& a_rValue, tPieceFn&& a_Piece)
{
    const char* l_pBegin = a_rValue.data();
    const char* const l_pEnd = l_pBegin + a_rValue.size();
    // "1,,2," gives the pieces "1", "" and "2": an empty piece between commas is reported, but
    // after the final comma l_pBegin equals l_pEnd and the loop ends.
    while (l_pBegin < l_pEnd)
    {
        const char* l_pComma = l_pBegin;
        while (l_pComma < l_pEnd && *l_pComma != kListSeparator) ++l_pComma;
        if (!a_Piece(l_pBegin, l_pComma)) return;
        // For the last piece l_pComma is l_pEnd, so this steps just beyond the string's
        // terminating null. The loop test must therefore be "less than" and not "unequal".
        l_pBegin = l_pComma + 1;
    }
}

// A strict decimal value through the engine's getter: a missing key, or an empty or blank value, gives
// -313322 and leaves the output as it was; any other text -313320.
template <class tValue>
void GetDecimal(IniHandle* a_pEngine, int (*a_Get)(IniHandle*, const char*, const char*, tValue*),
                const char* a_pSection, const char* a_pKey, tValue* a_pValue, tStatus& a_rStatus)
{
    // Read into a local, so the caller's value changes only on success. A null a_pValue is allowed
    // and merely checks that the key holds a number.
    tValue l_Value = 0;
    const int l_Found = a_Get(a_pEngine, a_pSection, a_pKey, &l_Value);
    if (l_Found < 0) return Fail(a_rStatus, kStatusIniBadValue);
    if (l_Found == 0) return Fail(a_rStatus, kStatusIniNoKey);
    if (a_pValue) *a_pValue = l_Value;
}

// Stores a number's text without quotes; an empty section name or a refused put gives -313319.
void PutDecimal(IniHandle* a_pEngine, const char* a_pSection, const char* a_pKey, const char* a_pText,
                tStatus& a_rStatus)
{
    if (!a_pSection || !*a_pSection || IniPutRawString(a_pEngine, a_pSection, a_pKey, a_pText, kIniNoQuote) != 1)
    {
        Fail(a_rStatus, kStatusIniWriteFailed);
    }
}

} // namespace

// The pointer stays owned by m_pEngine and is invalid after the next Open, Close or Clear, so
// callers fetch it anew in each operation and do not keep it.
IniHandle* cIniFile::Engine(tStatus& a_rStatus)
{
    if (!m_pEngine) Fail(a_rStatus, kStatusIniNotOpen);
    return m_pEngine.get();
}

// Callers test Engine first, so a closed file is reported as not open even when the last Open
// asked for read-only.
bool cIniFile::Editable(tStatus& a_rStatus)
{
    if (m_ReadOnly) Fail(a_rStatus, kStatusIniReadOnly);
    return !m_ReadOnly;
}

void cIniFile::Open(const char* a_pPath, u32 a_Flags, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pPath || !*a_pPath) return Fail(a_rStatus, kStatusIniEmptyPath);
    // Placed after the argument checks: a null or empty path leaves the file that was open before
    // untouched, while any later failure has already dropped it.
    Close();
    CatchBadAlloc(a_rStatus, [&] { m_Path = a_pPath; });
    if (a_rStatus.IsError()) return;

    m_pEngine.reset(IniNew());
    if (!m_pEngine) return Fail(a_rStatus, kStatusIniOutOfMemory);
    // These options live in the handle, not in this object, so they have to be set again on each
    // handle that Open creates.
    m_pEngine->m_Width = kIniUnlimitedWidth;
    m_pEngine->m_WrapChar = 0;
    m_pEngine->m_WriteFlags = kOpenWriteFlags;
    m_ReadOnly = (a_Flags & kIniFileOpenReadOnly) != 0;
    m_pEngine->m_CaseSensitive = (a_Flags & kIniFileOpenCaseSensitive) ? 1 : 0;

    // The handle already exists here, so a path that cannot be converted leaves the object open
    // with nothing read.
    ToWide(m_Path.c_str(), m_WidePath, kCodePageUtf8, a_rStatus);
    if (a_rStatus.IsError()) return;
    // A file that cannot be read leaves the object open and empty, so that Save creates it.
    if (IniReadFromFileW(m_pEngine.get(), m_WidePath.c_str()) != kIniOk) Fail(a_rStatus, kStatusIniReadFailed);
}

void cIniFile::OpenW(const wchar_t* a_pPath, u32 a_Flags, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pPath || !*a_pPath) return Fail(a_rStatus, kStatusIniEmptyPath);
    std::string l_Path;
    ToUtf8(a_pPath, l_Path, a_rStatus);
    if (a_rStatus.IsError()) return;
    // Open turns the UTF-8 text back into UTF-16 for m_WidePath, so GetPathW returns the converted
    // path and not a_pPath itself.
    Open(l_Path.c_str(), a_Flags, a_rStatus);
}

void cIniFile::GetPathW(std::wstring& a_rPath, tStatus& a_rStatus)
{
    try
    {
        // Copied whatever the status already holds, so the path is still available after a failed
        // Open. Before the first Open it is empty.
        a_rPath = m_WidePath;
    }
    catch (const std::bad_alloc&)
    {
        Fail(a_rStatus, kKRELStatusMemoryFull);
    }
}

void cIniFile::GetPath(std::string& a_rPath, tStatus& a_rStatus)
{
    try
    {
        a_rPath = m_Path;
    }
    catch (const std::bad_alloc&)
    {
        Fail(a_rStatus, kKRELStatusMemoryFull);
    }
}

void cIniFile::Close()
{
    // Only the content goes. The path, the read-only flag and the verify setting stay, and closing
    // twice does no harm.
    m_pEngine.reset();
}

void cIniFile::Save(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine) return;
    // Taken once before the loop, so each try is compared with the time from before the first
    // write and not with that of the previous try.
    const u64 l_PreviousTime = l_pEngine->m_LastWriteTime;
    for (u32 l_Try = 1; l_Try <= kSaveTries; ++l_Try)
    {
        if (IniWriteToFile(l_pEngine, m_Path.c_str()) != kIniOk) return Fail(a_rStatus, kStatusIniWriteFailed);
        // Without m_VerifySave the first successful write ends the loop. With it, a write counts
        // only once the handle's last-write time differs from the earlier one.
        if (!m_VerifySave || l_pEngine->m_LastWriteTime != l_PreviousTime) return;
        // No pause follows the last try, so the pauses add up to at most 4 * 5 = 20 ms of
        // requested sleep.
        if (l_Try < kSaveTries) Sleep(kSaveRetryDelayMs);
    }
    // Reached only with m_VerifySave on, when all five writes succeeded but none moved the time. A
    // caller that gets this error cannot conclude that the disk still holds the old content.
    Fail(a_rStatus, kStatusIniWriteFailed);
}

void cIniFile::Clear(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !Engine(a_rStatus)) return;
    // The fresh handle keeps the engine's defaults, not the options that Open set.
    m_pEngine.reset(IniNew());
    // Without a new handle the object is closed, and later content operations report
    // kStatusIniNotOpen. On success m_Path is unchanged, so the next Save writes the emptied
    // content to the same file.
    if (!m_pEngine) Fail(a_rStatus, kStatusIniOutOfMemory);
}

void cIniFile::GetSectionNames(std::vector<std::string>& a_rNames, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine) return;
    CatchBadAlloc(a_rStatus, [&] {
        // The engine counts sections from 1, so the count itself is the last valid index. Names
        // are appended to what a_rNames already holds, and those added before memory ran out
        // remain.
        for (u64 l_Index = 1; l_Index <= ListCount(l_pEngine->m_Sections); ++l_Index)
        {
            a_rNames.emplace_back(IniSectionAt(l_pEngine, l_Index)->m_Name.get());
        }
    });
}

bool cIniFile::SectionExists(const char* a_pSection, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    IniHandle* l_pEngine = Engine(a_rStatus);
    // False can also mean that the file is not open, so a caller has to look at the status to tell
    // the two apart.
    return l_pEngine && IniFindSection(l_pEngine, a_pSection);
}

bool cIniFile::KeyExists(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    IniHandle* l_pEngine = Engine(a_rStatus);
    // Only a result of 1 counts as present. Any other result gives false and sets no error here.
    return l_pEngine && IniItemExists(l_pEngine, a_pSection, a_pKey) == 1;
}

void cIniFile::RemoveKey(const char* a_pSection, const char* a_pKey, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine || !Editable(a_rStatus)) return;
    // Every result but 1 is reported as a missing key, so removing the same key twice fails the
    // second time.
    if (IniRemoveItem(l_pEngine, a_pSection, a_pKey) != 1) Fail(a_rStatus, kStatusIniNoKey);
}

void cIniFile::RemoveSection(const char* a_pSection, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine || !Editable(a_rStatus)) return;
    if (IniRemoveSection(l_pEngine, a_pSection) != 1) Fail(a_rStatus, kStatusIniNoSection);
}

void cIniFile::RenameSection(const char* a_pSection, const char* a_pNewName, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine || !Editable(a_rStatus)) return;
    // The engine renames by section pointer, not by name, hence the lookup. A missing section and
    // a refused new name both end as kStatusIniNoSection, so the code alone does not tell which it
    // was.
    IniSection* l_pSection = IniFindSection(l_pEngine, a_pSection);
    if (!l_pSection || IniRenameSection(l_pEngine, l_pSection, a_pNewName) != kIniOk)
        Fail(a_rStatus, kStatusIniNoSection);
}

void cIniFile::GetStringW(const char* a_pSection, const char* a_pKey, std::wstring& a_rValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // Read into a local first, so a missing key leaves a_rValue as it was.
    std::string l_Value;
    GetString(a_pSection, a_pKey, l_Value, a_rStatus);
    if (a_rStatus.IsError()) return;
    ToWide(l_Value.c_str(), a_rValue, kCodePageUtf8, a_rStatus);
}

void cIniFile::GetString(const char* a_pSection, const char* a_pKey, std::string& a_rValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine) return;
    const char* l_pValue = nullptr;
    const int l_Found = IniGetString(l_pEngine, a_pSection, a_pKey, &l_pValue);
    if (l_Found < 0) return Fail(a_rStatus, kStatusIniBadValue);
    if (l_Found == 0) return Fail(a_rStatus, kStatusIniNoKey);
    // l_pValue is only borrowed from the engine and is not freed here. The copy gives the caller a
    // string that outlives the handle.
    CatchBadAlloc(a_rStatus, [&] { a_rValue = l_pValue; });
}

void cIniFile::SetStringW(const char* a_pSection, const char* a_pKey, const wchar_t* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Value;
    // A null value skips the conversion and is stored as an empty string; the narrow SetString
    // hands a null on to the engine instead.
    if (a_pValue) ToUtf8(a_pValue, l_Value, a_rStatus);
    if (a_rStatus.IsError()) return;
    SetString(a_pSection, a_pKey, l_Value.c_str(), a_rStatus);
}

void cIniFile::SetString(const char* a_pSection, const char* a_pKey, const char* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine || !Editable(a_rStatus)) return;
    if (IniPutString(l_pEngine, a_pSection, a_pKey, a_pValue) != 1) Fail(a_rStatus, kStatusIniWriteFailed);
}

void cIniFile::GetHexU32(const char* a_pSection, const char* a_pKey, u32* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !Engine(a_rStatus)) return;
    std::string l_Value;
    GetString(a_pSection, a_pKey, l_Value, a_rStatus);
    if (a_rStatus.IsError()) return;
    // Scanned into a local, so a_pValue is written only for a valid number. "0x1F" gives 31, "xyz"
    // kStatusIniWrongForm and "0x100000000" kStatusIniBadValue.
    u32 l_Number = 0;
    switch (ScanHex(l_Value.c_str(), &l_Number))
    {
    case tScan::kNumber:
        if (a_pValue) *a_pValue = l_Number;
        return;
    case tScan::kNoNumber:
        return Fail(a_rStatus, kStatusIniWrongForm);
    case tScan::kOutOfRange:
        return Fail(a_rStatus, kStatusIniBadValue);
    }
}

void cIniFile::SetHexU32(const char* a_pSection, const char* a_pKey, u32 a_Value, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !Engine(a_rStatus) || !Editable(a_rStatus)) return;
    char l_Text[kNumberTextSize];
    // 255 becomes "0xff", but 0 becomes plain "0", since "#" adds no prefix to zero. ScanHex reads
    // both forms back, the prefix being optional there.
    std::snprintf(l_Text, sizeof(l_Text), "%#x", a_Value);
    SetString(a_pSection, a_pKey, l_Text, a_rStatus);
}

void cIniFile::GetI32(const char* a_pSection, const char* a_pKey, i32* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IniHandle* l_pEngine = Engine(a_rStatus))
        GetDecimal(l_pEngine, IniGetInt, a_pSection, a_pKey, a_pValue, a_rStatus);
}

void cIniFile::SetI32(const char* a_pSection, const char* a_pKey, i32 a_Value, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine || !Editable(a_rStatus)) return;
    char l_Text[kNumberTextSize];
    // Written without quotes by PutDecimal, unlike SetHexU32, whose text goes through SetString.
    std::snprintf(l_Text, sizeof(l_Text), "%d", a_Value);
    PutDecimal(l_pEngine, a_pSection, a_pKey, l_Text, a_rStatus);
}

void cIniFile::GetU32(const char* a_pSection, const char* a_pKey, u32* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IniHandle* l_pEngine = Engine(a_rStatus))
        GetDecimal(l_pEngine, IniGetUInt, a_pSection, a_pKey, a_pValue, a_rStatus);
}

void cIniFile::SetU32(const char* a_pSection, const char* a_pKey, u32 a_Value, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    IniHandle* l_pEngine = Engine(a_rStatus);
    if (!l_pEngine || !Editable(a_rStatus)) return;
    char l_Text[kNumberTextSize];
    // "%u" keeps the upper half of the range positive: 4294967295 is stored as such and not as
    // "-1", the form GetU32's unsigned getter goes with.
    std::snprintf(l_Text, sizeof(l_Text), "%u", a_Value);
    PutDecimal(l_pEngine, a_pSection, a_pKey, l_Text, a_rStatus);
}

void cIniFile::GetI32List(const char* a_pSection, const char* a_pKey, std::list<i32>& a_rValues, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !Engine(a_rStatus)) return;
    std::string l_Value;
    GetString(a_pSection, a_pKey, l_Value, a_rStatus);
    if (a_rStatus.IsError()) return;
    // Numbers are appended as they are read, so "1, 2,x" adds 1 and 2 and then fails with
    // kStatusIniWrongForm. The blank before 2 is skipped by ScanDecimal. An empty value adds
    // nothing and is no error.
    ForEachPiece(l_Value, [&](const char* a_pBegin, const char* a_pEnd) {
        i32 l_Number = 0;
        const tScan l_Scan = ScanDecimal(a_pBegin, a_pEnd, &l_Number);
        if (l_Scan != tScan::kNumber)
        {
            Fail(a_rStatus, l_Scan == tScan::kNoNumber ? kStatusIniWrongForm : kStatusIniBadValue);
            return false;
        }
        CatchBadAlloc(a_rStatus, [&] { a_rValues.push_back(l_Number); });
        // Returning false when the append ran out of memory stops the walk, so no later number is
        // added after a gap.
        return !a_rStatus.IsError();
    });
}

void cIniFile::SetI32List(const char* a_pSection, const char* a_pKey, const std::list<i32>& a_rValues,
                          tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !Engine(a_rStatus) || !Editable(a_rStatus)) return;
    std::string l_Joined;
    CatchBadAlloc(a_rStatus, [&] {
        for (const i32 l_Number : a_rValues)
        {
            char l_Text[kNumberTextSize];
            // A number always yields at least one character, so an empty l_Joined reliably marks
            // the first one: 1, -2, 3 become "1,-2,3".
            std::snprintf(l_Text, sizeof(l_Text), l_Joined.empty() ? "%d" : ",%d", l_Number);
            l_Joined += l_Text;
        }
    });
    // If joining ran out of memory the status holds an error and SetString returns at once, so a
    // partial list is never stored. An empty list is stored as an empty value.
    SetString(a_pSection, a_pKey, l_Joined.c_str(), a_rStatus);
}

void cIniFile::GetStringListW(const char* a_pSection, const char* a_pKey, std::list<std::wstring>& a_rValues,
                              tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::list<std::string> l_Pieces;
    GetStringList(a_pSection, a_pKey, l_Pieces, a_rStatus);
    // Converting after the split is sound because the comma's byte never occurs inside a
    // multi-byte UTF-8 character.
    for (const std::string& l_Piece : l_Pieces)
    {
        std::wstring l_Wide;
        ToWide(l_Piece.c_str(), l_Wide, kCodePageUtf8, a_rStatus);
        CatchBadAlloc(a_rStatus, [&] { a_rValues.push_back(std::move(l_Wide)); });
        if (a_rStatus.IsError()) return;
    }
}

void cIniFile::GetStringList(const char* a_pSection, const char* a_pKey, std::list<std::string>& a_rValues,
                             tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !Engine(a_rStatus)) return;
    std::string l_Value;
    GetString(a_pSection, a_pKey, l_Value, a_rStatus);
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] {
        ForEachPiece(l_Value, [&](const char* a_pBegin, const char* a_pEnd) {
            // Pieces are taken as they stand, blanks included: "a, b" gives "a" and " b". An
            // allocation failure here passes out through ForEachPiece to the enclosing
            // CatchBadAlloc, and the pieces added so far remain.
            a_rValues.emplace_back(a_pBegin, a_pEnd);
            return true;
        });
    });
}

void cIniFile::SetStringListW(const char* a_pSection, const char* a_pKey, const std::list<std::wstring>& a_rValues,
                              tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // All values are converted before anything is stored, so one that cannot be converted leaves
    // the key's old value in place.
    std::list<std::string> l_Pieces;
    for (const std::wstring& l_Value : a_rValues)
    {
        std::string l_Narrow;
        ToUtf8(l_Value.c_str(), l_Narrow, a_rStatus);
        CatchBadAlloc(a_rStatus, [&] { l_Pieces.push_back(std::move(l_Narrow)); });
        if (a_rStatus.IsError()) return;
    }
    SetStringList(a_pSection, a_pKey, l_Pieces, a_rStatus);
}

void cIniFile::SetStringList(const char* a_pSection, const char* a_pKey, const std::list<std::string>& a_rValues,
                             tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !Engine(a_rStatus) || !Editable(a_rStatus)) return;
    std::string l_Joined;
    CatchBadAlloc(a_rStatus, [&] {
        for (const std::string& l_Value : a_rValues)
        {
            // The first element is recognised by its address and not by an empty l_Joined, because
            // it may itself be empty: "" and "a" must give ",a", which reads back as two pieces.
            // Values are joined unescaped, so one that contains a comma reads back as several.
            if (&l_Value != &a_rValues.front()) l_Joined += kListSeparator;
            l_Joined += l_Value;
        }
    });
    SetString(a_pSection, a_pKey, l_Joined.c_str(), a_rStatus);
}

bool cIniFile::HasFileChanged(tStatus& a_rStatus)
{
    // Tested directly and not through Engine, so a closed file gives kStatusDriverToolsFailure
    // here and not kStatusIniNotOpen. The false that goes with it does not mean that the file is
    // unchanged.
    if (!m_pEngine)
    {
        Fail(a_rStatus, kStatusDriverToolsFailure);
        return false;
    }
    return IniHasFileChanged(m_pEngine.get()) != 0;
}

} // namespace nQxPxiDriverTools_1_0
