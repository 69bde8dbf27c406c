// Reading INI text from a stream into a handle: byte-order mark, lines, headers, items and the joining of
// values that the writer split over continuation lines.
#include "ini_text.h"
#include "ini_text_rules.h"

#include <cstdio>
#include <cstring>

using namespace nIniTextRules;

namespace
{

constexpr u64 kReadChunkSize = 2084;
constexpr u64 kInitialLineSize = 256;
constexpr u64 kHeadSize = 4;
constexpr u64 kUtf16BomSize = 2;
constexpr unsigned char kUtf32LeBom[] = {0xFF, 0xFE, 0x00, 0x00};
constexpr unsigned char kUtf32BeBom[] = {0x00, 0x00, 0xFE, 0xFF};
constexpr unsigned char kUtf16LeBom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf16BeBom[] = {0xFE, 0xFF};
// A continuation key is "<name> Line<number>"; the number is within the range of a long of the target.
constexpr const char* kContinuationMarker = " Line";
constexpr u64 kContinuationMarkerLength = 5;
constexpr i64 kLargestContinuationNumber = 2147483647;

constexpr bool IsLineEnd(char a_Char)
{
    return a_Char == kCarriageReturn || a_Char == kLineFeed || a_Char == '\0';
}

// The line being cut from the stream; it doubles until the line fits.
class cLineBuffer
{
public:
    bool Append(char a_Char)
    {
        // One byte is kept for the NUL.
        if (m_Length + 1 >= m_Capacity && !Grow()) return false;
        m_Text.get()[m_Length++] = a_Char;
        return true;
    }
    // The line as a modifiable NUL-terminated text; null when memory ran out before the first byte.
    char* Terminate()
    {
        if (!m_Text && !Grow()) return nullptr;
        m_Text.get()[m_Length] = '\0';
        return m_Text.get();
    }
    u64 Length() const { return m_Length; }
    void Clear() { m_Length = 0; }

private:
    bool Grow()
    {
        const u64 l_Capacity = m_Capacity ? m_Capacity * 2 : kInitialLineSize;
        if (l_Capacity < m_Capacity) return false;
        char* l_pText = static_cast<char*>(std::realloc(m_Text.get(), l_Capacity));
        if (!l_pText) return false;
        (void)m_Text.release();
        m_Text.reset(l_pText);
        m_Capacity = l_Capacity;
        return true;
    }

    tIniText m_Text;
    u64 m_Length = 0;
    u64 m_Capacity = 0;
};

char* SkipBlanks(char* a_p)
{
    // The analyzer does not follow the line buffer's realloc and takes its bytes for unset.
    while (IsBlank(static_cast<unsigned char>(*a_p))) ++a_p; // NOLINT(clang-analyzer-core.CallAndMessage)
    return a_p;
}

// Cuts trailing blanks off the text from a_pBegin to a_pEnd by writing a NUL; returns a_pBegin.
char* EndBeforeBlanks(char* a_pBegin, char* a_pEnd)
{
    while (a_pEnd > a_pBegin && IsBlank(static_cast<unsigned char>(a_pEnd[-1]))) --a_pEnd;
    *a_pEnd = '\0';
    return a_pBegin;
}

// Whether a key names a continuation line; if so, the length of its name part and its number.
bool IsContinuationKey(const char* a_pKey, u64* a_pNameLength, i64* a_pNumber)
{
    const char* l_pMarker = std::strstr(a_pKey, kContinuationMarker);
    if (!l_pMarker) return false;
    const char* l_pDigit = l_pMarker + kContinuationMarkerLength;
    if (*l_pDigit < '0' || *l_pDigit > '9') return false;
    i64 l_Number = 0;
    for (; *l_pDigit >= '0' && *l_pDigit <= '9'; ++l_pDigit)
    {
        l_Number = l_Number * kDecimalBase + (*l_pDigit - '0');
        if (l_Number > kLargestContinuationNumber) return false;
    }
    if (*l_pDigit) return false;
    *a_pNameLength = static_cast<u64>(l_pMarker - a_pKey);
    *a_pNumber = l_Number;
    return true;
}

class cReader
{
public:
    explicit cReader(IniHandle* a_pHandle) : m_pHandle(a_pHandle) {}

    // Parses one line; kIniOk also for lines that are skipped.
    int ParseLine(char* a_pLine)
    {
        ++m_LineNumber;
        char* l_p = SkipBlanks(a_pLine);
        if (!*l_p || *l_p == kCommentStart) return kIniOk;
        if (*l_p == kHeaderOpen) return ParseHeader(l_p + 1);
        return ParseKeyLine(l_p);
    }

private:
    int ParseHeader(char* a_pAfterOpen)
    {
        char* l_pName = SkipBlanks(a_pAfterOpen);
        char* l_pClose = std::strchr(l_pName, kHeaderClose);
        if (!l_pClose) return kIniOk;
        EndBeforeBlanks(l_pName, l_pClose);
        if (!*l_pName) return kIniOk;

        if (m_pHandle->m_ReplaceDuplicates)
        {
            IniSection* l_pSection = FindFirstSection(m_pHandle, l_pName);
            if (l_pSection)
            {
                l_pSection->m_Line = m_LineNumber;
                m_pHandle->m_pCurrent = l_pSection;
                return kIniOk;
            }
        }
        return AppendSection(m_pHandle, l_pName, m_LineNumber) ? kIniOk : kIniErrNoMemory;
    }

    int ParseKeyLine(char* a_pLine)
    {
        const bool l_Relaxed = (m_pHandle->m_ReadFlags & kIniReadRelaxed) != 0;
        char* l_pSeparator = l_Relaxed ? std::strpbrk(a_pLine, "=:") : std::strchr(a_pLine, kEquals);
        if (!l_pSeparator) return kIniOk;
        char* l_pValue = l_pSeparator + 1;
        if (*l_pSeparator == kColon && *l_pValue == kEquals) ++l_pValue;

        char* l_pKey = EndBeforeBlanks(a_pLine, l_pSeparator);
        if (!*l_pKey) return kIniOk;
        l_pValue = SkipBlanks(l_pValue);
        u64 l_ValueLength = std::strlen(l_pValue);
        while (l_ValueLength && IsBlank(static_cast<unsigned char>(l_pValue[l_ValueLength - 1]))) --l_ValueLength;
        l_pValue[l_ValueLength] = '\0';
        if (!l_ValueLength && !(m_pHandle->m_ReadFlags & kIniReadKeepEmpty)) return kIniOk;

        int l_Quote = kIniNoQuote;
        if (l_ValueLength >= 2)
        {
            const char l_First = l_pValue[0];
            const char l_Last = l_pValue[l_ValueLength - 1];
            if ((m_pHandle->m_ReadFlags & kIniReadStripDoubleQuotes) && l_First == '"' && l_Last == '"')
            {
                l_Quote = kIniDoubleQuote;
            }
            else if ((m_pHandle->m_ReadFlags & kIniReadStripSingleQuotes) && l_First == '\'' && l_Last == '\'')
            {
                l_Quote = kIniSingleQuote;
            }
            if (l_Quote != kIniNoQuote)
            {
                ++l_pValue;
                l_ValueLength -= 2;
            }
        }
        return AddItem(l_pKey, l_pValue, l_ValueLength, l_Quote);
    }

    int AddItem(const char* a_pKey, const char* a_pValue, u64 a_ValueLength, int a_Quote)
    {
        IniSection* l_pSection = m_pHandle->m_pCurrent;
        if (!l_pSection)
        {
            // Before the first header only the relaxed rules keep items, in the unnamed section.
            if (!(m_pHandle->m_ReadFlags & kIniReadRelaxed)) return kIniOk;
            l_pSection = AppendSection(m_pHandle, kIniUnnamedSection, kIniLineInMemory);
            if (!l_pSection) return kIniErrNoMemory;
        }
        tIniText l_Value(CopyBytes(a_pValue, a_ValueLength));
        if (!l_Value) return kIniErrNoMemory;

        IniItem* l_pItem =
            m_pHandle->m_ReplaceDuplicates ? IniFindItem(l_pSection, m_pHandle->m_CaseSensitive, a_pKey) : nullptr;
        if (!l_pItem)
        {
            auto l_pNew = NewRecord<IniItem>();
            if (!l_pNew) return kIniErrNoMemory;
            l_pNew->m_Key.reset(IniTrimmedCopy(a_pKey));
            if (!l_pNew->m_Key || !ListAppend(l_pSection->m_Items, l_pNew.get())) return kIniErrNoMemory;
            l_pItem = l_pNew.release();
        }
        l_pItem->m_Value = std::move(l_Value);
        l_pItem->m_Quote = a_Quote;
        return kIniOk;
    }

    IniHandle* m_pHandle;
    int m_LineNumber = 0;
};

// Under replace duplicates, merges the item at a_Index with another item of the same key, as reading the
// two lines again would: the first keeps its place and its key, and takes the value of the later one.
// Returns the index at which the item's value now is.
u64 MergeDuplicate(IniSection* a_pSection, u64 a_Index, const IniHandle* a_pHandle)
{
    if (!a_pHandle->m_ReplaceDuplicates) return a_Index;
    const char* l_pKey = IniItemAt(a_pSection, a_Index)->m_Key.get();
    for (u64 l_Other = 1; l_Other <= ListCount(a_pSection->m_Items); ++l_Other)
    {
        if (l_Other == a_Index ||
            !NamesEqual(IniItemAt(a_pSection, l_Other)->m_Key.get(), l_pKey, a_pHandle->m_CaseSensitive))
            continue;
        const u64 l_Kept = l_Other < a_Index ? l_Other : a_Index;
        const u64 l_Dropped = l_Other < a_Index ? a_Index : l_Other;
        IniItem* l_pKept = IniItemAt(a_pSection, l_Kept);
        IniItem* l_pDropped = IniItemAt(a_pSection, l_Dropped);
        l_pKept->m_Value = std::move(l_pDropped->m_Value);
        l_pKept->m_Quote = l_pDropped->m_Quote;
        ListRemoveEntry(a_pSection->m_Items, l_Dropped);
        FreeRecord<IniItem>(l_pDropped);
        return l_Kept;
    }
    return a_Index;
}

// Joins each run of continuation items, numbered 1 and then anything but 1, into its first item.
int JoinContinuations(IniSection* a_pSection, const IniHandle* a_pHandle)
{
    ListHandle& l_rItems = a_pSection->m_Items;
    for (u64 l_First = 1; l_First <= ListCount(l_rItems); ++l_First)
    {
        IniItem* l_pFirst = IniItemAt(a_pSection, l_First);
        u64 l_NameLength = 0;
        i64 l_Number = 0;
        if (!IsContinuationKey(l_pFirst->m_Key.get(), &l_NameLength, &l_Number) || l_Number != 1) continue;

        u64 l_End = l_First + 1;
        u64 l_Total = std::strlen(l_pFirst->m_Value.get());
        for (; l_End <= ListCount(l_rItems); ++l_End)
        {
            const IniItem* l_pNext = IniItemAt(a_pSection, l_End);
            u64 l_OtherLength = 0;
            if (!IsContinuationKey(l_pNext->m_Key.get(), &l_OtherLength, &l_Number) || l_Number == 1) break;
            l_Total += std::strlen(l_pNext->m_Value.get());
        }

        // The joined key loses the blanks before its marker, as every key read loses its trailing blanks.
        while (IsBlank(static_cast<unsigned char>(l_pFirst->m_Key.get()[l_NameLength - 1]))) --l_NameLength;
        tIniText l_Key(CopyBytes(l_pFirst->m_Key.get(), l_NameLength));
        tIniText l_Value(static_cast<char*>(std::malloc(l_Total + 1)));
        if (!l_Key || !l_Value) return kIniErrNoMemory;
        char* l_pOut = l_Value.get();
        for (u64 l_Index = l_First; l_Index < l_End; ++l_Index)
        {
            const char* l_pPiece = IniItemAt(a_pSection, l_Index)->m_Value.get();
            const u64 l_Length = std::strlen(l_pPiece);
            std::memcpy(l_pOut, l_pPiece, l_Length);
            l_pOut += l_Length;
        }
        *l_pOut = '\0';
        l_pFirst->m_Key = std::move(l_Key);
        l_pFirst->m_Value = std::move(l_Value);
        for (u64 l_Removed = l_First + 1; l_Removed < l_End; ++l_Removed)
        {
            void* l_pEntry = ListGetEntry(l_rItems, l_First + 1);
            ListRemoveEntry(l_rItems, l_First + 1);
            FreeRecord<IniItem>(l_pEntry);
        }
        // The joined key may name another item of the section.
        l_First = MergeDuplicate(a_pSection, l_First, a_pHandle);
    }
    return kIniOk;
}

// Reads lines from the stream and parses them; the handle's content must already be empty.
int ReadLines(IniHandle* a_pHandle, FILE* a_pStream)
{
    cReader l_Reader(a_pHandle);
    cLineBuffer l_Line;
    char l_Chunk[kReadChunkSize];
    // Before the first line the previous ending counts as a NUL.
    char l_PreviousEnd = '\0';
    bool l_AtLineStart = true;
    size_t l_Read = 0;
    while ((l_Read = std::fread(l_Chunk, 1, sizeof(l_Chunk), a_pStream)) > 0)
    {
        for (size_t l_At = 0; l_At < l_Read; ++l_At)
        {
            const char l_Char = l_Chunk[l_At];
            if (l_AtLineStart)
            {
                l_AtLineStart = false;
                // CR LF and LF CR end one line.
                if (IsLineEnd(l_Char) && l_Char != l_PreviousEnd) continue;
            }
            if (IsLineEnd(l_Char))
            {
                char* l_pText = l_Line.Terminate();
                if (!l_pText) return kIniErrNoMemory;
                const int l_Result = l_Reader.ParseLine(l_pText);
                if (l_Result != kIniOk) return l_Result;
                l_Line.Clear();
                l_PreviousEnd = l_Char;
                l_AtLineStart = true;
            }
            else if (!l_Line.Append(l_Char))
            {
                return kIniErrNoMemory;
            }
        }
    }
    if (std::ferror(a_pStream)) return kIniErrReadFailed;
    if (l_Line.Length())
    {
        char* l_pText = l_Line.Terminate();
        if (!l_pText) return kIniErrNoMemory;
        const int l_Result = l_Reader.ParseLine(l_pText);
        if (l_Result != kIniOk) return l_Result;
    }
    for (u64 l_Index = 1; l_Index <= ListCount(a_pHandle->m_Sections); ++l_Index)
    {
        const int l_Result = JoinContinuations(IniSectionAt(a_pHandle, l_Index), a_pHandle);
        if (l_Result != kIniOk) return l_Result;
    }
    return kIniOk;
}

bool StartsWith(const unsigned char* a_pHead, u64 a_HeadSize, const unsigned char* a_pMark, u64 a_MarkSize)
{
    return a_HeadSize >= a_MarkSize && std::memcmp(a_pHead, a_pMark, a_MarkSize) == 0;
}

} // namespace

int IniReadFromStream(IniHandle* a_pHandle, FILE* a_pStream)
{
    if (!a_pHandle || !a_pStream) return kIniErrNoFile;
    unsigned char l_Head[kHeadSize] = {};
    const u64 l_HeadSize = std::fread(l_Head, 1, sizeof(l_Head), a_pStream);
    if (l_HeadSize < kHeadSize && std::ferror(a_pStream)) return kIniErrReadFailed;
    if (l_HeadSize == kHeadSize && (StartsWith(l_Head, l_HeadSize, kUtf32LeBom, sizeof(kUtf32LeBom)) ||
                                    StartsWith(l_Head, l_HeadSize, kUtf32BeBom, sizeof(kUtf32BeBom))))
    {
        return kIniErrWideText;
    }
    const long l_Start = StartsWith(l_Head, l_HeadSize, kUtf8Bom, kUtf8BomSize) ? static_cast<long>(kUtf8BomSize) : 0;
    if (StartsWith(l_Head, l_HeadSize, kUtf16LeBom, kUtf16BomSize) ||
        StartsWith(l_Head, l_HeadSize, kUtf16BeBom, kUtf16BomSize))
    {
        return kIniErrWideText;
    }
    if (std::fseek(a_pStream, l_Start, SEEK_SET) != 0) return kIniErrSeek;

    FreeAllSections(a_pHandle);
    // Part of a file is not the file: a read that fails on the way keeps nothing of it.
    const int l_Result = ReadLines(a_pHandle, a_pStream);
    if (l_Result != kIniOk) FreeAllSections(a_pHandle);
    return l_Result;
}
