#include "smbios/smbios_provider.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace nQXSMBIOS_1_1
{

using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusInvalidParameter;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

// A structure's header: type, length, then a 16-bit handle.
constexpr u64 kLengthByteOffset = 1;
// The pair of NULs that closes a string set.
constexpr u64 kStringSetEndLength = 2;

constexpr u32 FieldOffset(u32 a_FieldId)
{
    return a_FieldId & kSmBiosFieldOffsetMask;
}
constexpr u8 FieldType(u32 a_FieldId)
{
    return u8((a_FieldId >> kSmBiosFieldTypeShift) & kSmBiosFieldTypeMask);
}
constexpr u32 FieldKind(u32 a_FieldId)
{
    return (a_FieldId >> kSmBiosFieldKindShift) & kSmBiosFieldKindMask;
}

// The size in bytes of a field of a_Kind, or 0 for a kind that has none.
constexpr u32 KindSize(u32 a_Kind)
{
    switch (a_Kind)
    {
    case kSmBiosKindString:
    case kSmBiosKindByte:
        return 1;
    case kSmBiosKindWord:
        return 2;
    case kSmBiosKindDword:
        return 4;
    case kSmBiosKindQword:
        return 8;
    default:
        return 0;
    }
}

} // namespace

bool cQxSmBiosProvider::OffsetOf(const u8* a_pStructure, u64& a_rOffset) const
{
    const u8* l_pBegin = m_pTable.get();
    if (!l_pBegin || !a_pStructure) return false;
    const std::less<const u8*> l_Before;
    if (l_Before(a_pStructure, l_pBegin) || !l_Before(a_pStructure, l_pBegin + m_Length)) return false;
    a_rOffset = u64(a_pStructure - l_pBegin);
    return true;
}

void cQxSmBiosProvider::FindStructure(u8 a_Type, const u8** a_ppStructure, tStatus& a_rStatus) const
{
    if (a_rStatus.IsError()) return;
    if (!a_ppStructure) return Fail(a_rStatus, kKRELStatusInvalidParameter);
    const u8* l_pTable = m_pTable.get();
    u64 l_Offset = 0;
    while (l_Offset < m_Length && l_pTable[l_Offset] != a_Type)
    {
        // A header cut off by the end of the table has no length to skip by.
        if (l_Offset + kLengthByteOffset >= m_Length) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
        l_Offset += l_pTable[l_Offset + kLengthByteOffset];
        // The string set ends with a pair of NULs; a set cut off by the end of the table ends the table.
        while (l_Offset + 1 < m_Length && (l_pTable[l_Offset] != 0 || l_pTable[l_Offset + 1] != 0)) ++l_Offset;
        l_Offset += kStringSetEndLength;
    }
    if (l_Offset >= m_Length) return Fail(a_rStatus, kSmBiosStatusFieldNotFound);
    *a_ppStructure = l_pTable + l_Offset;
}

void cQxSmBiosProvider::CheckField(const u8* a_pStructure, u32 a_FieldId, tStatus& a_rStatus) const
{
    if (a_rStatus.IsError()) return;
    u64 l_Offset = 0;
    if (!OffsetOf(a_pStructure, l_Offset) || l_Offset + kLengthByteOffset >= m_Length)
        return Fail(a_rStatus, kSmBiosStatusMalformedTable);
    const u32 l_StructureLength = a_pStructure[kLengthByteOffset];
    if (l_Offset + l_StructureLength >= m_Length) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
    const u32 l_Size = KindSize(FieldKind(a_FieldId));
    if (l_Size == 0) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
    if (FieldOffset(a_FieldId) + l_Size > l_StructureLength) return Fail(a_rStatus, kSmBiosStatusFieldNotFound);
}

void cQxSmBiosProvider::ReadField(u32 a_FieldId, u32 /*a_Reserved*/, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kKRELStatusInvalidParameter);
    if (!IsLoaded())
    {
        LoadTable(a_rStatus);
        if (a_rStatus.IsError()) return;
    }

    const u32 l_Kind = FieldKind(a_FieldId);
    if (l_Kind == kSmBiosKindSpecial)
    {
        if (a_FieldId != kSmBiosFieldVersion) return Fail(a_rStatus, kSmBiosStatusFieldNotFound);
        return CopyText(m_Version, std::strlen(m_Version), a_pBuffer, a_pSize, a_rStatus);
    }
    // Numeric fields pass CheckField but are not read.
    if (l_Kind != kSmBiosKindString) return Fail(a_rStatus, kSmBiosStatusFieldNotFound);

    const u8* l_pStructure = nullptr;
    FindStructure(FieldType(a_FieldId), &l_pStructure, a_rStatus);
    CheckField(l_pStructure, a_FieldId, a_rStatus);
    if (a_rStatus.IsError()) return;

    const u8 l_StringNumber = l_pStructure[FieldOffset(a_FieldId)];
    if (l_StringNumber == 0)
    {
        if (a_pBuffer && *a_pSize != 0) *static_cast<char*>(a_pBuffer) = '\0';
        if (a_rStatus.IsSuccess()) Fail(a_rStatus, kSmBiosStatusNoString);
        return;
    }

    // CheckField has made sure that the string set starts inside the table.
    const u8* l_pTable = m_pTable.get();
    u64 l_Position = u64(l_pStructure - l_pTable) + l_pStructure[kLengthByteOffset];
    for (u32 l_Index = 1;; ++l_Index)
    {
        // An empty string here is the NUL that closes the set: the set ended before the string asked for.
        if (l_Position >= m_Length || l_pTable[l_Position] == 0) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
        const void* l_pNul = std::memchr(l_pTable + l_Position, 0, m_Length - l_Position);
        if (!l_pNul) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
        const u64 l_Length = u64(static_cast<const u8*>(l_pNul) - (l_pTable + l_Position));
        if (l_Index == l_StringNumber)
        {
            if (l_Length > kSmBiosMaxStringLength) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
            return CopyText(reinterpret_cast<const char*>(l_pTable + l_Position), l_Length, a_pBuffer, a_pSize,
                            a_rStatus);
        }
        l_Position += l_Length + 1;
    }
}

void cQxSmBiosProvider::CopyText(const char* a_pText, u64 a_TextLength, void* a_pBuffer, u32* a_pSize,
                                 tStatus& a_rStatus)
{
    const u64 l_Needed = a_TextLength + 1;
    if (*a_pSize < l_Needed)
    {
        *a_pSize = u32(l_Needed);
        return Fail(a_rStatus, kSmBiosStatusBufferTooSmall);
    }
    if (!a_pBuffer) return Fail(a_rStatus, kKRELStatusInvalidParameter);
    std::memcpy(a_pBuffer, a_pText, l_Needed);
}

void cQxSmBiosProvider::FreeTable()
{
    m_pTable.reset();
    m_Length = 0;
    m_Version[0] = '\0';
}

void cQxSmBiosProvider::SetTable(const u8* a_pBytes, u32 a_Length, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pTable.reset();
    m_Length = 0;
    if (a_Length > kSmBiosMaxTableLength) return Fail(a_rStatus, kSmBiosStatusMalformedTable);
    // A table of no bytes is still a table that was loaded.
    std::unique_ptr<u8[]> l_pTable(new (std::nothrow) u8[a_Length ? a_Length : 1]);
    if (!l_pTable) return Fail(a_rStatus, kKRELStatusMemoryFull);
    if (a_Length) std::memcpy(l_pTable.get(), a_pBytes, a_Length);
    m_pTable = std::move(l_pTable);
    m_Length = a_Length;
}

void cQxSmBiosProvider::SetVersion(u32 a_Major, u32 a_Minor)
{
    std::snprintf(m_Version, sizeof m_Version, "%u.%u", a_Major, a_Minor);
}

} // namespace nQXSMBIOS_1_1
