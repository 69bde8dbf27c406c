// The INI text engine on any bytes. The first two bytes choose the engine's settings, the rest is the file.
// Whatever the file, it is read without fault, and what the engine writes of it reads back to the same text:
// a file that the library saved and reads again is not changed by saving it once more. Each value also
// survives the escaping that puts it and the unescaping that gets it. A read that fails part of the way keeps
// nothing of the file.
#include "fuzz_support.h"

#include "initext/ini_text.h"
#include "initext/ini_text_rules.h"

#include <string>

using namespace nKavriFuzz;

namespace
{

// The settings: read flags in the low bits of the first byte, then the engine's switches; write flags in
// the second byte.
constexpr size_t kSettingsSize = 2;
constexpr uint8_t kReadFlagBits = 0x0F;
constexpr uint8_t kCaseSensitiveBit = 0x10;
constexpr uint8_t kKeepDuplicatesBit = 0x20;
constexpr uint8_t kBomBit = 0x01;
constexpr uint8_t kPlainEqualsBit = 0x02;
constexpr uint8_t kBlankLineLayoutBit = 0x04;

struct tSettings
{
    uint8_t m_Engine;
    uint8_t m_Write;
};

void Configure(IniHandle* a_pHandle, tSettings a_Settings)
{
    a_pHandle->m_ReadFlags = a_Settings.m_Engine & kReadFlagBits;
    a_pHandle->m_CaseSensitive = (a_Settings.m_Engine & kCaseSensitiveBit) ? 1 : 0;
    a_pHandle->m_ReplaceDuplicates = (a_Settings.m_Engine & kKeepDuplicatesBit) ? 0 : 1;
    // The library's files are never split over continuation lines.
    a_pHandle->m_Width = kIniUnlimitedWidth;
    a_pHandle->m_WrapChar = 0;
    a_pHandle->m_WriteFlags = kIniWriteSpacedEquals;
    if (a_Settings.m_Write & kBomBit) a_pHandle->m_WriteFlags |= kIniWriteBom;
    if (a_Settings.m_Write & kPlainEqualsBit) a_pHandle->m_WriteFlags &= ~kIniWriteSpacedEquals;
    if (a_Settings.m_Write & kBlankLineLayoutBit) a_pHandle->m_WriteFlags |= kIniWriteBlankLineLayout;
}

std::string Write(IniHandle* a_pHandle)
{
    cMemoryWriter l_Writer;
    Require(l_Writer.Stream() != nullptr, "a memory stream opens");
    cIniStreamOutput l_Output(l_Writer.Stream());
    Require(nIniTextRules::WriteContent(a_pHandle, l_Output) == kIniOk, "a read handle is written");
    return l_Writer.Close();
}

tIniHandlePtr Read(const uint8_t* a_pData, size_t a_Size, tSettings a_Settings, int* a_pResult)
{
    tIniHandlePtr l_Handle(IniNew());
    Require(l_Handle != nullptr, "a handle is made");
    Configure(l_Handle.get(), a_Settings);
    tStreamPtr l_Stream = ReadStream(a_pData, a_Size);
    *a_pResult = l_Stream ? IniReadFromStream(l_Handle.get(), l_Stream.get()) : kIniOk;
    return l_Handle;
}

// Gets every value as the library does, and puts each back through the escaping writer's path.
void CheckValues(IniHandle* a_pHandle)
{
    for (u64 l_Section = 1; l_Section <= ListCount(a_pHandle->m_Sections); ++l_Section)
    {
        const IniSection* l_pSection = IniSectionAt(a_pHandle, l_Section);
        for (u64 l_Index = 1; l_Index <= ListCount(l_pSection->m_Items); ++l_Index)
        {
            const IniItem* l_pItem = IniItemAt(l_pSection, l_Index);
            const char* l_pName = l_pSection->m_Name.get();
            const char* l_pKey = l_pItem->m_Key.get();
            i32 l_Int = 0;
            u32 l_UInt = 0;
            (void)IniGetInt(a_pHandle, l_pName, l_pKey, &l_Int);
            (void)IniGetUInt(a_pHandle, l_pName, l_pKey, &l_UInt);
            const char* l_pValue = nullptr;
            const int l_Found = IniGetString(a_pHandle, l_pName, l_pKey, &l_pValue);
            // With duplicates kept, a name finds only one of the sections that share it.
            if (a_pHandle->m_ReplaceDuplicates) Require(l_Found == 1 && l_pValue, "a read key is found");

            const char* l_pRaw = l_pItem->m_Value.get();
            tIniText l_Escaped(IniEscape(l_pRaw));
            Require(l_Escaped != nullptr, "a value is escaped");
            tIniText l_Unescaped(IniUnescape(l_Escaped.get()));
            Require(l_Unescaped && std::strcmp(l_Unescaped.get(), l_pRaw) == 0, "escaping a value is undone");
        }
    }
}

// The first section of a name, found by walking the list.
IniSection* FirstSectionByWalk(IniHandle* a_pHandle, const char* a_pName)
{
    for (u64 l_Index = 1; l_Index <= ListCount(a_pHandle->m_Sections); ++l_Index)
    {
        IniSection* l_pSection = IniSectionAt(a_pHandle, l_Index);
        if (nIniTextRules::NamesEqual(l_pSection->m_Name.get(), a_pName, a_pHandle->m_CaseSensitive)) return l_pSection;
    }
    return nullptr;
}

// Sections found by name are those that walking the list finds: each section's name, the same in lower
// case and with blanks around, and each key taken as a section name.
void CheckNames(IniHandle* a_pHandle)
{
    const auto l_Check = [&](const std::string& a_rName) {
        Require(nIniTextRules::FindFirstSection(a_pHandle, a_rName.c_str()) ==
                    FirstSectionByWalk(a_pHandle, a_rName.c_str()),
                "a section is found by name as by walking the list");
    };
    for (u64 l_Section = 1; l_Section <= ListCount(a_pHandle->m_Sections); ++l_Section)
    {
        const IniSection* l_pSection = IniSectionAt(a_pHandle, l_Section);
        std::string l_Name = l_pSection->m_Name.get();
        l_Check(l_Name);
        l_Check(" \t" + l_Name + " ");
        for (char& l_rChar : l_Name)
            if (l_rChar >= 'A' && l_rChar <= 'Z') l_rChar = static_cast<char>(l_rChar - 'A' + 'a');
        l_Check(l_Name);
        for (u64 l_Item = 1; l_Item <= ListCount(l_pSection->m_Items); ++l_Item)
            l_Check(IniItemAt(l_pSection, l_Item)->m_Key.get());
    }
}

// Lookups by name agree with the list, also once the last section is renamed after the first, so that the
// first's name is held twice.
void CheckLookups(IniHandle* a_pHandle)
{
    CheckNames(a_pHandle);
    const u64 l_Count = ListCount(a_pHandle->m_Sections);
    if (l_Count < 2) return;
    const std::string l_First = IniSectionAt(a_pHandle, 1)->m_Name.get();
    Require(IniRenameSection(a_pHandle, IniSectionAt(a_pHandle, l_Count), l_First.c_str()) == kIniOk,
            "a section is renamed");
    CheckNames(a_pHandle);
}

// The same bytes through a stream that fails half-way: the read reports the failure and the handle holds
// nothing of the file, for a part of a file is not the file.
void CheckFailedRead(const uint8_t* a_pData, size_t a_Size, tSettings a_Settings)
{
    tIniHandlePtr l_Handle(IniNew());
    Require(l_Handle != nullptr, "a handle is made");
    Configure(l_Handle.get(), a_Settings);
    tStreamPtr l_Stream = FailingReadStream(a_pData, a_Size, a_Size / 2);
    Require(l_Stream != nullptr, "a failing stream opens");
    const int l_Result = IniReadFromStream(l_Handle.get(), l_Stream.get());
    Require(l_Result != kIniOk, "a read that fails half-way reports it");
    Require(ListCount(l_Handle->m_Sections) == 0, "a read that fails half-way keeps no section");
}

// Shows a text on stderr with its unprintable bytes escaped, for the report of a broken property.
void ShowText(const char* a_pName, const std::string& a_rText)
{
    std::fprintf(stderr, "%s:\n", a_pName);
    for (const unsigned char l_Char : a_rText)
    {
        if (l_Char >= ' ' && l_Char < 0x7F && l_Char != '\\')
            std::fputc(l_Char, stderr);
        else
            std::fprintf(stderr, "\\x%02x%s", l_Char, l_Char == '\n' ? "\n" : "");
    }
    std::fputc('\n', stderr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pData, size_t a_Size)
{
    if (a_Size < kSettingsSize) return 0;
    const tSettings l_Settings = {a_pData[0], a_pData[1]};
    int l_Result = kIniOk;
    tIniHandlePtr l_First = Read(a_pData + kSettingsSize, a_Size - kSettingsSize, l_Settings, &l_Result);
    // Wide text is refused; the engine leaves no other error for bytes in memory.
    if (l_Result == kIniErrWideText) return 0;
    Require(l_Result == kIniOk, "any narrow text reads");
    const std::string l_Written = Write(l_First.get());
    CheckValues(l_First.get());

    tIniHandlePtr l_Second =
        Read(reinterpret_cast<const uint8_t*>(l_Written.data()), l_Written.size(), l_Settings, &l_Result);
    Require(l_Result == kIniOk, "written text reads back");
    const std::string l_Rewritten = Write(l_Second.get());
    if (l_Rewritten != l_Written)
    {
        ShowText("written", l_Written);
        ShowText("written again", l_Rewritten);
        Broken("written text reads back to the same text");
    }
    CheckLookups(l_First.get());
    CheckFailedRead(a_pData + kSettingsSize, a_Size - kSettingsSize, l_Settings);
    return 0;
}
