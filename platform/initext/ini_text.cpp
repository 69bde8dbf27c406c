// The handle, its lists and the edits of the INI text engine; reading and writing live in files of their own.
#include "ini_text.h"
#include "ini_text_rules.h"

#include <climits>
#include <cstdio>
#include <cstring>

using namespace nIniTextRules;

namespace
{

constexpr u64 kListEntrySize = sizeof(void*);
static_assert(kListEntrySize == 8, "list entries are 8 bytes");

// A fetched value may keep a scratch buffer up to this much larger than it needs.
constexpr u64 kScratchSlack = 1024;
constexpr u32 kEscapedHexDigits = 2;
constexpr i64 kMostNegativeI32Magnitude = 2147483648LL;

int CompareSectionName(const void* a_pEntry, const void* a_pKey, int a_CaseSensitive)
{
    const auto* l_pSection = static_cast<const IniSection*>(a_pEntry);
    return NamesEqual(l_pSection->m_Name.get(), static_cast<const char*>(a_pKey), a_CaseSensitive) ? 0 : 1;
}

int CompareItemKey(const void* a_pEntry, const void* a_pKey, int a_CaseSensitive)
{
    const auto* l_pItem = static_cast<const IniItem*>(a_pEntry);
    return NamesEqual(l_pItem->m_Key.get(), static_cast<const char*>(a_pKey), a_CaseSensitive) ? 0 : 1;
}

// What IniPutRawString does once the names are checked; false when memory runs out.
bool StoreRaw(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, const char* a_pText, int a_Quote)
{
    IniSection* l_pSection = IniFindSection(a_pHandle, a_pSection);
    if (!l_pSection) l_pSection = AppendSection(a_pHandle, a_pSection, kIniLineInMemory);
    if (!l_pSection) return false;

    IniItem* l_pItem = IniFindItem(l_pSection, a_pHandle->m_CaseSensitive, a_pKey);
    if (l_pItem && a_pHandle->m_ReplaceDuplicates)
    {
        tIniText l_Value(IniTrimmedCopy(a_pText));
        if (!l_Value) return false;
        l_pItem->m_Value = std::move(l_Value);
    }
    else
    {
        auto l_pNew = NewRecord<IniItem>();
        if (!l_pNew) return false;
        l_pNew->m_Key.reset(IniTrimmedCopy(a_pKey));
        l_pNew->m_Value.reset(IniTrimmedCopy(a_pText));
        if (!l_pNew->m_Key || !l_pNew->m_Value) return false;
        if (!ListAppend(l_pSection->m_Items, l_pNew.get())) return false;
        l_pItem = l_pNew.release();
    }
    l_pItem->m_Quote = a_Quote;
    return true;
}

// The stored value of an item, or null when the section or the key is missing.
const char* FindRawValue(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey)
{
    const IniSection* l_pSection = IniFindSection(a_pHandle, a_pSection);
    if (!l_pSection) return nullptr;
    const IniItem* l_pItem = IniFindItem(l_pSection, a_pHandle->m_CaseSensitive, a_pKey);
    return l_pItem ? l_pItem->m_Value.get() : nullptr;
}

bool IsBlankText(const char* a_pText)
{
    for (; *a_pText; ++a_pText)
    {
        if (!IsBlank(static_cast<unsigned char>(*a_pText))) return false;
    }
    return true;
}

// The decimal number stored under the key: 1 with its magnitude and sign, 0 when the key is missing or its
// value empty or blank, -1 when the value is no strict decimal number.
int FindDecimal(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, u32* a_pMagnitude, int* a_pNegative)
{
    const char* l_pRaw = a_pHandle ? FindRawValue(a_pHandle, a_pSection, a_pKey) : nullptr;
    if (!l_pRaw || IsBlankText(l_pRaw)) return 0;
    return ParseDecimalU32(l_pRaw, a_pMagnitude, a_pNegative) ? 1 : -1;
}

// ---- The section index ----

// Lists shorter than this are searched: building a table would cost more than it saves.
constexpr u64 kIndexMinimumSections = 8;
constexpr u64 kIndexMinimumCapacity = 16;
constexpr u64 kFnvOffset = 14695981039346656037ull;
constexpr u64 kFnvPrime = 1099511628211ull;

// A hash that agrees with NamesEqual: without the case rule, blanks around the name are left out and
// letters count as upper case.
u64 NameHash(const char* a_pName, int a_CaseSensitive)
{
    const auto* l_pBegin = reinterpret_cast<const unsigned char*>(a_pName);
    const unsigned char* l_pEnd = l_pBegin + std::strlen(a_pName);
    if (!a_CaseSensitive)
    {
        while (l_pBegin < l_pEnd && IsBlank(*l_pBegin)) ++l_pBegin;
        while (l_pEnd > l_pBegin && IsBlank(l_pEnd[-1])) --l_pEnd;
    }
    u64 l_Hash = kFnvOffset;
    for (; l_pBegin < l_pEnd; ++l_pBegin)
        l_Hash = (l_Hash ^ (a_CaseSensitive ? *l_pBegin : ToUpperAscii(*l_pBegin))) * kFnvPrime;
    return l_Hash;
}

void DropIndex(IniHandle* a_pHandle)
{
    std::free(a_pHandle->m_Index.m_pSlots);
    a_pHandle->m_Index.m_pSlots = nullptr;
    a_pHandle->m_Index.m_Capacity = 0;
}

// Enters the section at a_Index unless an earlier section of the same name is there already.
void IndexSection(IniHandle* a_pHandle, u64 a_Index)
{
    IniSectionIndex& l_rIndex = a_pHandle->m_Index;
    const char* l_pName = IniSectionAt(a_pHandle, a_Index)->m_Name.get();
    const u64 l_Mask = l_rIndex.m_Capacity - 1;
    for (u64 l_Slot = NameHash(l_pName, l_rIndex.m_CaseSensitive) & l_Mask;; l_Slot = (l_Slot + 1) & l_Mask)
    {
        const u64 l_Held = l_rIndex.m_pSlots[l_Slot];
        if (l_Held == 0)
        {
            l_rIndex.m_pSlots[l_Slot] = a_Index;
            return;
        }
        if (NamesEqual(IniSectionAt(a_pHandle, l_Held)->m_Name.get(), l_pName, l_rIndex.m_CaseSensitive)) return;
    }
}

// Builds the index for the handle's sections and case rule; false without memory.
bool BuildIndex(IniHandle* a_pHandle)
{
    DropIndex(a_pHandle);
    const u64 l_Count = ListCount(a_pHandle->m_Sections);
    u64 l_Capacity = kIndexMinimumCapacity;
    // At most half full, so that probes stay short.
    while (l_Capacity < 2 * l_Count) l_Capacity *= 2;
    auto* l_pSlots = static_cast<u64*>(std::calloc(l_Capacity, sizeof(u64)));
    if (!l_pSlots) return false;
    a_pHandle->m_Index.m_pSlots = l_pSlots;
    a_pHandle->m_Index.m_Capacity = l_Capacity;
    a_pHandle->m_Index.m_CaseSensitive = a_pHandle->m_CaseSensitive;
    for (u64 l_Index = 1; l_Index <= l_Count; ++l_Index) IndexSection(a_pHandle, l_Index);
    return true;
}

// Keeps a built index up to date with a section just appended, or drops it when it would be too full.
void IndexAppendedSection(IniHandle* a_pHandle)
{
    const u64 l_Count = ListCount(a_pHandle->m_Sections);
    if (a_pHandle->m_Index.m_Capacity == 0) return;
    if (2 * l_Count > a_pHandle->m_Index.m_Capacity) return DropIndex(a_pHandle);
    IndexSection(a_pHandle, l_Count);
}

} // namespace

IniSection* nIniTextRules::FindFirstSection(IniHandle* a_pHandle, const char* a_pName)
{
    const u64 l_Count = ListCount(a_pHandle->m_Sections);
    IniSectionIndex& l_rIndex = a_pHandle->m_Index;
    if (l_rIndex.m_Capacity != 0 && l_rIndex.m_CaseSensitive != a_pHandle->m_CaseSensitive) DropIndex(a_pHandle);
    if (l_Count < kIndexMinimumSections || (l_rIndex.m_Capacity == 0 && !BuildIndex(a_pHandle)))
    {
        return IniSectionAt(
            a_pHandle, ListFindIndex(a_pHandle->m_Sections, CompareSectionName, a_pName, a_pHandle->m_CaseSensitive));
    }
    const u64 l_Mask = l_rIndex.m_Capacity - 1;
    for (u64 l_Slot = NameHash(a_pName, l_rIndex.m_CaseSensitive) & l_Mask;; l_Slot = (l_Slot + 1) & l_Mask)
    {
        const u64 l_Held = l_rIndex.m_pSlots[l_Slot];
        if (l_Held == 0) return nullptr;
        IniSection* l_pSection = IniSectionAt(a_pHandle, l_Held);
        if (NamesEqual(l_pSection->m_Name.get(), a_pName, l_rIndex.m_CaseSensitive)) return l_pSection;
    }
}

IniSection* nIniTextRules::AppendSection(IniHandle* a_pHandle, const char* a_pName, int a_Line)
{
    auto l_pSection = NewRecord<IniSection>();
    if (!l_pSection) return nullptr;
    l_pSection->m_Name.reset(IniTrimmedCopy(a_pName));
    if (!l_pSection->m_Name) return nullptr;
    l_pSection->m_Line = a_Line;
    if (!ListAppend(a_pHandle->m_Sections, l_pSection.get())) return nullptr;
    a_pHandle->m_pCurrent = l_pSection.release();
    IndexAppendedSection(a_pHandle);
    return a_pHandle->m_pCurrent;
}

void nIniTextRules::FreeAllSections(IniHandle* a_pHandle)
{
    a_pHandle->m_pCurrent = nullptr;
    DropIndex(a_pHandle);
    for (u64 l_Index = 1; l_Index <= ListCount(a_pHandle->m_Sections); ++l_Index)
    {
        FreeRecord<IniSection>(ListGetEntry(a_pHandle->m_Sections, l_Index));
    }
    ListNewHandle(a_pHandle->m_Sections, 0);
}

// ---- Lists ----

int ListNewHandle(ListHandle& a_rList, u64 a_Capacity)
{
    std::free(a_rList.m_pEntries);
    a_rList.m_pEntries = nullptr;
    a_rList.m_Capacity = 0;
    a_rList.m_Count = 0;
    return a_Capacity ? ListResizeHandle(a_rList, a_Capacity) : 1;
}

int ListResizeHandle(ListHandle& a_rList, u64 a_Capacity)
{
    if (a_Capacity < a_rList.m_Count) return 0;
    if (a_Capacity > UINT64_MAX / kListEntrySize) return 0;
    if (a_Capacity == 0)
    {
        std::free(a_rList.m_pEntries);
        a_rList.m_pEntries = nullptr;
        a_rList.m_Capacity = 0;
        return 1;
    }
    void* l_pBlock = std::realloc(a_rList.m_pEntries, a_Capacity * kListEntrySize);
    if (!l_pBlock) return 0;
    a_rList.m_pEntries = static_cast<void**>(l_pBlock);
    if (a_Capacity > a_rList.m_Capacity)
    {
        std::memset(a_rList.m_pEntries + a_rList.m_Capacity, 0, (a_Capacity - a_rList.m_Capacity) * kListEntrySize);
    }
    a_rList.m_Capacity = a_Capacity;
    return 1;
}

u64 ListCount(const ListHandle& a_rList)
{
    return a_rList.m_Count;
}

void* ListGetEntry(const ListHandle& a_rList, u64 a_Index)
{
    if (a_Index == 0 || a_Index > a_rList.m_Count) return nullptr;
    return a_rList.m_pEntries[a_Index - 1];
}

int ListAppend(ListHandle& a_rList, void* a_pEntry)
{
    if (a_rList.m_Count == a_rList.m_Capacity && !ListResizeHandle(a_rList, a_rList.m_Capacity + 1)) return 0;
    a_rList.m_pEntries[a_rList.m_Count++] = a_pEntry;
    return 1;
}

void ListRemoveEntry(ListHandle& a_rList, u64 a_Index)
{
    if (a_Index == 0 || a_Index > a_rList.m_Count) return;
    std::memmove(a_rList.m_pEntries + a_Index - 1, a_rList.m_pEntries + a_Index,
                 (a_rList.m_Count - a_Index) * kListEntrySize);
    a_rList.m_pEntries[--a_rList.m_Count] = nullptr;
}

u64 ListFindIndex(const ListHandle& a_rList, tListCompare a_Compare, const void* a_pKey, int a_CaseSensitive)
{
    for (u64 l_Index = 1; l_Index <= a_rList.m_Count; ++l_Index)
    {
        if (a_Compare(a_rList.m_pEntries[l_Index - 1], a_pKey, a_CaseSensitive) == 0) return l_Index;
    }
    return 0;
}

// ---- Records ----

IniSection::~IniSection()
{
    for (u64 l_Index = 1; l_Index <= ListCount(m_Items); ++l_Index) FreeRecord<IniItem>(ListGetEntry(m_Items, l_Index));
}

IniHandle::~IniHandle()
{
    FreeAllSections(this);
}

IniSection* IniSectionAt(const IniHandle* a_pHandle, u64 a_Index)
{
    return a_pHandle ? static_cast<IniSection*>(ListGetEntry(a_pHandle->m_Sections, a_Index)) : nullptr;
}

IniItem* IniItemAt(const IniSection* a_pSection, u64 a_Index)
{
    return a_pSection ? static_cast<IniItem*>(ListGetEntry(a_pSection->m_Items, a_Index)) : nullptr;
}

IniHandle* IniNew()
{
    auto l_pHandle = NewRecord<IniHandle>();
    if (!l_pHandle) return nullptr;
    l_pHandle->m_Scratch.reset(static_cast<char*>(std::calloc(kIniScratchMinimum, 1)));
    if (!l_pHandle->m_Scratch) return nullptr;
    l_pHandle->m_ScratchSize = kIniScratchMinimum;
    return l_pHandle.release();
}

void IniDispose(IniHandle* a_pHandle)
{
    FreeRecord<IniHandle>(a_pHandle);
}

// ---- Lookups and edits ----

IniSection* IniFindSection(IniHandle* a_pHandle, const char* a_pName)
{
    if (!a_pHandle || !a_pName) return nullptr;
    if (a_pHandle->m_pCurrent && NamesEqual(a_pHandle->m_pCurrent->m_Name.get(), a_pName, a_pHandle->m_CaseSensitive))
    {
        return a_pHandle->m_pCurrent;
    }
    IniSection* l_pSection = FindFirstSection(a_pHandle, a_pName);
    if (!l_pSection) return nullptr;
    a_pHandle->m_pCurrent = l_pSection;
    return l_pSection;
}

IniItem* IniFindItem(const IniSection* a_pSection, int a_CaseSensitive, const char* a_pKey)
{
    if (!a_pSection || !a_pKey) return nullptr;
    return IniItemAt(a_pSection, ListFindIndex(a_pSection->m_Items, CompareItemKey, a_pKey, a_CaseSensitive));
}

int IniItemExists(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey)
{
    const IniSection* l_pSection = IniFindSection(a_pHandle, a_pSection);
    return (l_pSection && IniFindItem(l_pSection, a_pHandle->m_CaseSensitive, a_pKey)) ? 1 : 0;
}

int IniRemoveSection(IniHandle* a_pHandle, const char* a_pName)
{
    if (!a_pHandle || !a_pName) return 0;
    const u64 l_Index = ListFindIndex(a_pHandle->m_Sections, CompareSectionName, a_pName, a_pHandle->m_CaseSensitive);
    if (!l_Index) return 0;
    IniSection* l_pSection = IniSectionAt(a_pHandle, l_Index);
    if (a_pHandle->m_pCurrent == l_pSection) a_pHandle->m_pCurrent = nullptr;
    DropIndex(a_pHandle);
    ListRemoveEntry(a_pHandle->m_Sections, l_Index);
    FreeRecord<IniSection>(l_pSection);
    return 1;
}

int IniRenameSection(IniHandle* a_pHandle, IniSection* a_pSection, const char* a_pNewName)
{
    if (!a_pHandle || !a_pSection) return kIniErrNoFile;
    if (!a_pNewName) return kIniErrEmptyName;
    tIniText l_Name(IniTrimmedCopy(a_pNewName));
    if (!l_Name) return kIniErrNoMemory;
    a_pSection->m_Name = std::move(l_Name);
    // Lookups try the current section first; forgetting it lets a name now held twice find the first.
    a_pHandle->m_pCurrent = nullptr;
    DropIndex(a_pHandle);
    return kIniOk;
}

int IniRemoveItem(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey)
{
    IniSection* l_pSection = IniFindSection(a_pHandle, a_pSection);
    if (!l_pSection || !a_pKey) return 0;
    const u64 l_Index = ListFindIndex(l_pSection->m_Items, CompareItemKey, a_pKey, a_pHandle->m_CaseSensitive);
    if (!l_Index) return 0;
    void* l_pItem = ListGetEntry(l_pSection->m_Items, l_Index);
    ListRemoveEntry(l_pSection->m_Items, l_Index);
    FreeRecord<IniItem>(l_pItem);
    return 1;
}

int IniPutString(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, const char* a_pValue)
{
    if (!a_pHandle) return kIniErrNoFile;
    if (!a_pSection || !*a_pSection) return kIniErrEmptyName;
    tIniText l_Escaped(IniEscape(a_pValue ? a_pValue : ""));
    if (!l_Escaped)
    {
        a_pHandle->m_pCurrent = nullptr;
        return kIniErrNoMemory;
    }
    return IniPutRawString(a_pHandle, a_pSection, a_pKey, l_Escaped.get(), kIniDoubleQuote);
}

int IniPutRawString(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, const char* a_pText, int a_Quote)
{
    if (!a_pHandle) return kIniErrNoFile;
    if (!a_pKey || !*a_pKey || !a_pSection) return kIniErrEmptyName;
    if (!StoreRaw(a_pHandle, a_pSection, a_pKey, a_pText ? a_pText : "", a_Quote))
    {
        a_pHandle->m_pCurrent = nullptr;
        return kIniErrNoMemory;
    }
    return 1;
}

int IniGetString(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, const char** a_ppValue)
{
    if (a_ppValue) *a_ppValue = nullptr;
    if (!a_pHandle) return 0;
    const char* l_pRaw = FindRawValue(a_pHandle, a_pSection, a_pKey);
    if (!l_pRaw) return 0;
    tIniText l_Value(IniUnescape(l_pRaw));
    if (!l_Value) return kIniErrNoMemory;

    const u64 l_Needed = std::strlen(l_Value.get()) + 1;
    if (l_Needed > a_pHandle->m_ScratchSize || a_pHandle->m_ScratchSize - l_Needed > kScratchSlack)
    {
        const u64 l_Size = l_Needed > kIniScratchMinimum ? l_Needed : kIniScratchMinimum;
        tIniText l_Scratch(static_cast<char*>(std::malloc(l_Size)));
        if (!l_Scratch) return kIniErrNoMemory;
        a_pHandle->m_Scratch = std::move(l_Scratch);
        a_pHandle->m_ScratchSize = l_Size;
    }
    std::memcpy(a_pHandle->m_Scratch.get(), l_Value.get(), l_Needed);
    if (a_ppValue) *a_ppValue = a_pHandle->m_Scratch.get();
    return 1;
}

int IniGetInt(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, i32* a_pValue)
{
    u32 l_Magnitude = 0;
    int l_Negative = 0;
    const int l_Found = FindDecimal(a_pHandle, a_pSection, a_pKey, &l_Magnitude, &l_Negative);
    if (l_Found == 0) return 0;
    if (l_Found < 0) return kIniErrNotInt;
    const i64 l_Value = l_Negative ? -static_cast<i64>(l_Magnitude) : static_cast<i64>(l_Magnitude);
    if (l_Value < -kMostNegativeI32Magnitude || l_Value > INT32_MAX) return kIniErrNotInt;
    if (a_pValue) *a_pValue = static_cast<i32>(l_Value);
    return 1;
}

int IniGetUInt(IniHandle* a_pHandle, const char* a_pSection, const char* a_pKey, u32* a_pValue)
{
    u32 l_Magnitude = 0;
    int l_Negative = 0;
    const int l_Found = FindDecimal(a_pHandle, a_pSection, a_pKey, &l_Magnitude, &l_Negative);
    if (l_Found == 0) return 0;
    if (l_Found < 0 || l_Negative) return kIniErrNotUInt;
    if (a_pValue) *a_pValue = l_Magnitude;
    return 1;
}

// ---- Text routines ----

char* IniTrimmedCopy(const char* a_pText)
{
    if (!a_pText) return nullptr;
    while (IsBlank(static_cast<unsigned char>(*a_pText))) ++a_pText;
    u64 l_Size = std::strlen(a_pText);
    while (l_Size && IsBlank(static_cast<unsigned char>(a_pText[l_Size - 1]))) --l_Size;
    return CopyBytes(a_pText, l_Size);
}

int ParseDecimalU32(const char* a_pText, u32* a_pMagnitude, int* a_pNegative)
{
    if (!a_pText) return 0;
    const auto* l_p = reinterpret_cast<const unsigned char*>(a_pText);
    while (IsBlank(*l_p)) ++l_p;
    int l_Negative = 0;
    if (*l_p == '+' || *l_p == '-')
    {
        l_Negative = *l_p == '-';
        ++l_p;
    }
    if (*l_p < '0' || *l_p > '9') return 0;
    u64 l_Value = 0;
    for (; *l_p >= '0' && *l_p <= '9'; ++l_p)
    {
        l_Value = l_Value * kDecimalBase + static_cast<u64>(*l_p - '0');
        if (l_Value > UINT32_MAX) return 0;
    }
    while (IsBlank(*l_p)) ++l_p;
    if (*l_p) return 0;
    if (a_pMagnitude) *a_pMagnitude = static_cast<u32>(l_Value);
    if (a_pNegative) *a_pNegative = l_Negative;
    return 1;
}

int IniCompareNoCase(const char* a_pLeft, const char* a_pRight)
{
    const auto* l_pLeft = reinterpret_cast<const unsigned char*>(a_pLeft ? a_pLeft : "");
    const auto* l_pRight = reinterpret_cast<const unsigned char*>(a_pRight ? a_pRight : "");
    while (IsBlank(*l_pLeft)) ++l_pLeft;
    while (IsBlank(*l_pRight)) ++l_pRight;
    for (; *l_pLeft && *l_pRight; ++l_pLeft, ++l_pRight)
    {
        const int l_Difference = ToUpperAscii(*l_pLeft) - ToUpperAscii(*l_pRight);
        if (l_Difference) return l_Difference;
    }
    // One name has ended: the two are equal when the rest of the other is blank.
    const bool l_LeftLonger = *l_pLeft != 0;
    const unsigned char* l_pRest = l_LeftLonger ? l_pLeft : l_pRight;
    const unsigned char l_First = *l_pRest;
    while (IsBlank(*l_pRest)) ++l_pRest;
    if (!*l_pRest) return 0;
    const int l_Upper = ToUpperAscii(l_First);
    return l_LeftLonger ? l_Upper : -l_Upper;
}

char* IniEscape(const char* a_pValue)
{
    if (!a_pValue) a_pValue = "";
    // The longest form of one byte is a backslash, "x" and two digits.
    constexpr u64 kLongestEscape = 4;
    const u64 l_Length = std::strlen(a_pValue);
    if (l_Length > (UINT64_MAX - 1) / kLongestEscape) return nullptr;
    tIniText l_Out(static_cast<char*>(std::malloc(l_Length * kLongestEscape + 1)));
    if (!l_Out) return nullptr;
    char* l_pOut = l_Out.get();
    for (const char* l_p = a_pValue; *l_p; ++l_p)
    {
        const auto l_Char = static_cast<unsigned char>(*l_p);
        if (l_Char == kTab || l_Char == kLineFeed)
        {
            *l_pOut++ = kBackslash;
            *l_pOut++ = l_Char == kTab ? 't' : 'n';
        }
        else if (l_Char == kDoubleQuote || l_Char == kBackslash)
        {
            *l_pOut++ = kBackslash;
            *l_pOut++ = static_cast<char>(l_Char);
        }
        else if (IsControl(l_Char))
        {
            // "\x" and two lower-case digits; the three characters and the NUL fit in what is left.
            std::snprintf(l_pOut, kLongestEscape + 1, "\\x%02x", l_Char);
            l_pOut += kLongestEscape;
        }
        else
        {
            *l_pOut++ = static_cast<char>(l_Char);
        }
    }
    *l_pOut = '\0';
    return l_Out.release();
}

char* IniUnescape(const char* a_pValue)
{
    if (!a_pValue) a_pValue = "";
    const u64 l_Length = std::strlen(a_pValue);
    // Unescaping never makes a value longer.
    tIniText l_Out(static_cast<char*>(std::malloc(l_Length + 1)));
    if (!l_Out) return nullptr;
    char* l_pOut = l_Out.get();
    bool l_Pending = false;
    for (u64 l_At = 0; l_At < l_Length; ++l_At)
    {
        const char l_Char = a_pValue[l_At];
        if (l_Char == kBackslash)
        {
            if (l_Pending) *l_pOut++ = kBackslash;
            l_Pending = !l_Pending;
            continue;
        }
        if (l_Char == 'n' || l_Char == 't')
        {
            *l_pOut++ = l_Pending ? (l_Char == 'n' ? kLineFeed : kTab) : l_Char;
        }
        else if (l_Char == 'x' && l_Pending && l_Length - l_At > kEscapedHexDigits)
        {
            // Digits that are not hexadecimal are taken as they come, as they always were.
            const int l_High = HexDigitValue(static_cast<unsigned char>(a_pValue[l_At + 1]));
            const int l_Low = HexDigitValue(static_cast<unsigned char>(a_pValue[l_At + 2]));
            *l_pOut++ = static_cast<char>(static_cast<unsigned char>(l_High * static_cast<int>(kHexBase) + l_Low));
            l_At += kEscapedHexDigits;
        }
        else
        {
            // An "x" escape cut short by the end of the value keeps its "x" and what follows.
            *l_pOut++ = l_Char;
        }
        l_Pending = false;
    }
    *l_pOut = '\0';
    return l_Out.release();
}
