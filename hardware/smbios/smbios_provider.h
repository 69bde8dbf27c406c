// The raw SMBIOS structure table of the host and the text fields read from it by a packed field id. The
// table walker works on the raw bytes alone and includes no Windows header, so the host compiler can fuzz
// it; where the table comes from is the business of a derived class.
//
// A structure is a header (type byte, length byte, 16-bit handle), the formatted area of that length, then
// a set of NUL-terminated strings closed by a second NUL.
#pragma once

#include "smbios/smbios_status.h"

#include "qxkrel/status.h"
#include "qxkrel/types.h"

#include <memory>

namespace nQXSMBIOS_1_1
{

using nQXKRELS100::tStatus;

// Field id: bits 0-7 the field's offset from the structure's first byte, bits 8-15 the structure type,
// bits 16-19 the kind.
inline constexpr u32 kSmBiosFieldOffsetMask = 0xFF;
inline constexpr u32 kSmBiosFieldTypeShift = 8;
inline constexpr u32 kSmBiosFieldTypeMask = 0xFF;
inline constexpr u32 kSmBiosFieldKindShift = 16;
inline constexpr u32 kSmBiosFieldKindMask = 0xF;

inline constexpr u32 kSmBiosKindString = 0; // one byte: the number of a string of the structure's set
inline constexpr u32 kSmBiosKindByte = 1;
inline constexpr u32 kSmBiosKindWord = 2;
inline constexpr u32 kSmBiosKindDword = 3;
inline constexpr u32 kSmBiosKindQword = 4;
inline constexpr u32 kSmBiosKindSpecial = 0xF;

inline constexpr u32 kSmBiosFieldVersion = 0xF0001;          // the SMBIOS version text
inline constexpr u32 kSmBiosFieldSystemManufacturer = 0x104; // System Information, Manufacturer
inline constexpr u32 kSmBiosFieldSystemProductName = 0x105;  // System Information, Product Name

inline constexpr u8 kSmBiosTypeSystemInformation = 1;
inline constexpr u32 kSmBiosMaxStringLength = 128;
inline constexpr u32 kSmBiosMaxTableLength = 65535;
inline constexpr u32 kSmBiosVersionSize = 256;

constexpr u32 MakeSmBiosFieldId(u32 a_Kind, u8 a_Type, u8 a_Offset)
{
    return (a_Kind << kSmBiosFieldKindShift) | (u32(a_Type) << kSmBiosFieldTypeShift) | a_Offset;
}

// Every operation does nothing when the status already holds an error. No lock of its own: the one user
// calls it under the system state lock.
class cQxSmBiosProvider
{
public:
    constexpr cQxSmBiosProvider() = default;
    virtual ~cQxSmBiosProvider() = default; // frees the table
    cQxSmBiosProvider(const cQxSmBiosProvider&) = delete;
    cQxSmBiosProvider& operator=(const cQxSmBiosProvider&) = delete;

    // Fills the table and the version text; a failed load leaves no table.
    virtual void LoadTable(tStatus& a_rStatus) = 0;

    // Copies the field's text and its NUL into a_pBuffer of *a_pSize bytes, loading the table first when
    // there is none. Too small a size (a null buffer with size 0 included) gives -240051 with the needed
    // size in *a_pSize; *a_pSize is left as given otherwise. A string number of 0 gives an empty text (when
    // there is room) and the warning +240050. Only string fields and the version text are read.
    void ReadField(u32 a_FieldId, u32 a_Reserved, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus);
    // Checks that the field lies inside the formatted area of a_pStructure, and the structure in the table.
    void CheckField(const u8* a_pStructure, u32 a_FieldId, tStatus& a_rStatus) const;
    // The first structure of a_Type; -240052 when there is none.
    void FindStructure(u8 a_Type, const u8** a_ppStructure, tStatus& a_rStatus) const;

    bool IsLoaded() const { return m_pTable != nullptr; }
    const u8* Table() const { return m_pTable.get(); }
    u32 Length() const { return m_Length; }
    const char* Version() const { return m_Version; }

protected:
    // Forgets the table and the version.
    void FreeTable();
    // Takes a copy of a_Length bytes as the table; -240053 above 65535 bytes, -52000 without memory.
    void SetTable(const u8* a_pBytes, u32 a_Length, tStatus& a_rStatus);
    // The version text "major.minor".
    void SetVersion(u32 a_Major, u32 a_Minor);

private:
    // Offset of a_pStructure in the table, or false when it does not point into it.
    bool OffsetOf(const u8* a_pStructure, u64& a_rOffset) const;
    // Copies a text and its NUL under the size protocol.
    static void CopyText(const char* a_pText, u64 a_TextLength, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus);

    std::unique_ptr<u8[]> m_pTable;
    u32 m_Length = 0;
    char m_Version[kSmBiosVersionSize] = {};
};

} // namespace nQXSMBIOS_1_1
