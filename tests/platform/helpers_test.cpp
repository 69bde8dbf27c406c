/*
 * Runs the driver tools' text, file and registry helpers on real files, real registry values and
 * tables of inputs with their expected results. The helpers report through a status that the
 * caller passes in, and what it already holds can change what a call does. Tests therefore carry
 * one status through a run of calls that should succeed and check it afterwards, but take a new
 * one where a failure is expected. Outputs are often given a value beforehand, to show whether a
 * failing call leaves them alone or resets them. The registry tests share a key in the 32-bit view
 * that the fixture creates and deletes around each of them.
 */
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/filesystem.h"
#include "pxidrivertools/registry/registry_helper.h"
#include "pxidrivertools/string_util.h"

#include "file_times.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace nQxPxiDriverTools_1_0;
using nKavriTest::cScratchDir;
using nKavriTest::Narrow;
using nKavriTest::SetLastWriteTime;
using nKavriTest::WriteFileBytes;

namespace
{

constexpr i32 kSomeError = -1;

// A status that holds an error before the helper is called, to show that the helper then leaves
// its output alone.
tStatus FailedStatus()
{
    tStatus l_Status;
    l_Status.m_Code = kSomeError;
    return l_Status;
}

} // namespace

TEST(StringUtil, ConvertsBetweenUtf8AnsiAndUtf16)
{
    tStatus l_Status;
    std::wstring l_Wide;
    // Nine bytes become six UTF-16 units: C3 A9 is U+00E9 and E6 BC A2 is U+6F22.
    ToWide("caf\xC3\xA9 \xE6\xBC\xA2", l_Wide, kCodePageUtf8, l_Status);
    EXPECT_EQ(L"caf\u00E9 \u6F22", l_Wide);

    // Text whose UTF-8 form needs three bytes per UTF-16 unit, and a pair of surrogates.
    std::string l_Utf8;
    // Seven units become 17 bytes: four characters of three bytes, a space, and a surrogate pair
    // that gives four bytes. A buffer of two bytes per unit, 14 in all, would be too small.
    ToUtf8(L"\u6F22\u5B57\u6F22\u5B57 \U0001F600", l_Utf8, l_Status);
    EXPECT_EQ("\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80", l_Utf8);

    // The ANSI code page is 1252: 0xE9 is e acute and 0x80 the euro sign. The target may be the source.
    std::string l_Text = "caf\xE9 \x80";
    // Six bytes grow to nine while source and target are the same string, so the helper must have
    // finished with the source before it changes the target.
    AnsiToUtf8(l_Text.c_str(), l_Text, l_Status);
    EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC", l_Text);

    // Empty text is no error, and it replaces what the target held from the first conversion.
    ToWide("", l_Wide, kCodePageUtf8, l_Status);
    EXPECT_EQ(L"", l_Wide);
    EXPECT_TRUE(l_Status.IsSuccess());
}

TEST(StringUtil, InvalidBytesFailOnlyAsUtf8)
{
    // In UTF-8, E9 opens a sequence of three bytes, but "z" cannot continue it. In code page 1252
    // the same byte is a whole character.
    const char* kNotUtf8 = "ab\xE9z";
    tStatus l_Status;
    std::wstring l_Wide = L"unchanged";
    ToWide(kNotUtf8, l_Wide, kCodePageUtf8, l_Status);
    EXPECT_EQ(kStatusMalformedText, l_Status.Code());
    EXPECT_EQ(L"unchanged", l_Wide);

    tStatus l_Ansi;
    ToWide(kNotUtf8, l_Wide, kCodePageAnsi, l_Ansi);
    EXPECT_TRUE(l_Ansi.IsSuccess());
    EXPECT_EQ(L"ab\u00E9z", l_Wide);

    tStatus l_BadSelector;
    // A selector that the helper does not know gives the general failure code, not the one for
    // malformed text.
    ToWide("x", l_Wide, 2, l_BadSelector);
    EXPECT_EQ(kStatusDriverToolsFailure, l_BadSelector.Code());

    tStatus l_Failed = FailedStatus();
    std::string l_Out = "kept";
    ToUtf8(L"x", l_Out, l_Failed);
    EXPECT_EQ("kept", l_Out);
}

TEST(Filesystem, ParentDirectory)
{
    // The results follow one rule: drop trailing backslashes, drop the last name if a backslash
    // stands before it, and end with one backslash. "C:\dir\sub\\\" becomes "C:\dir\sub" and then
    // "C:\dir\". "name" has no backslash before it and stays, as "name\"; where nothing is left,
    // the result is a single backslash.
    const struct
    {
        const wchar_t* m_Path;
        const wchar_t* m_Parent;
    } kCases[] = {
        {L"C:\\dir\\file.ini", L"C:\\dir\\"},
        {L"C:\\dir\\sub\\", L"C:\\dir\\"},
        {L"C:\\dir\\sub\\\\\\", L"C:\\dir\\"},
        {L"name", L"name\\"},
        {L"\\\\\\", L"\\"},
        {L"", L"\\"},
        {L"\\top", L"\\"},
    };
    for (const auto& l_Case : kCases) EXPECT_EQ(l_Case.m_Parent, ParentDirectory(l_Case.m_Path)) << l_Case.m_Path;
}

TEST(Filesystem, ListFilesAppendsEveryMatchWithItsFolder)
{
    cScratchDir l_Dir;
    WriteFileBytes(l_Dir / L"a.ini", "a");
    WriteFileBytes(l_Dir / L"\u00E9t\u00E9.ini", "b");
    WriteFileBytes(l_Dir / L"c.txt", "c");
    // A folder whose name fits the pattern is listed just as a file is.
    ASSERT_TRUE(CreateDirectoryW((l_Dir / L"folder.ini").c_str(), nullptr));

    const std::string l_Folder = Narrow(l_Dir.Path());
    // An entry from before the call must survive, since matches are appended.
    std::vector<std::string> l_Files = {"earlier"};
    tStatus l_Status;
    ListFiles((l_Folder + "*.ini").c_str(), l_Files, l_Status);
    EXPECT_TRUE(l_Status.IsSuccess());
    // The search promises no order, so the matches are sorted; the earlier entry is left out of
    // the sort to keep its place in front.
    std::sort(l_Files.begin() + 1, l_Files.end());
    // The accented name comes last because strings compare as unsigned bytes, and C3 is greater
    // than "f".
    const std::vector<std::string> l_Expected = {"earlier", l_Folder + "a.ini", l_Folder + "folder.ini",
                                                 l_Folder + "\xC3\xA9t\xC3\xA9.ini"};
    EXPECT_EQ(l_Expected, l_Files);
}

TEST(Filesystem, ListFilesFailures)
{
    cScratchDir l_Dir;
    const std::string l_Folder = Narrow(l_Dir.Path());
    std::vector<std::string> l_Files;

    tStatus l_NoMatch;
    ListFiles((l_Folder + "*.ini").c_str(), l_Files, l_NoMatch);
    EXPECT_EQ(kStatusNothingFound, l_NoMatch.Code());
    EXPECT_TRUE(l_Files.empty());

    tStatus l_Warned;
    // The status already holds 7, and finding nothing must not replace it.
    Fail(l_Warned, 7);
    ListFiles((l_Folder + "*.ini").c_str(), l_Files, l_Warned);
    EXPECT_EQ(7, l_Warned.Code()) << "no match only warns a status that holds 0";

    tStatus l_MissingFolder;
    // A folder that does not exist is a failed search, unlike an existing folder without a match.
    ListFiles((l_Folder + "missing\\*.ini").c_str(), l_Files, l_MissingFolder);
    EXPECT_EQ(kStatusSearchFailed, l_MissingFolder.Code());

    // The cast gives both entries the type const char*, without which the list has no common type.
    for (const char* l_pPattern : {static_cast<const char*>(nullptr), ""})
    {
        tStatus l_Empty;
        ListFiles(l_pPattern, l_Files, l_Empty);
        EXPECT_EQ(kStatusEmptyPattern, l_Empty.Code());
    }
    // None of the failing calls above added an entry.
    EXPECT_TRUE(l_Files.empty());
}

TEST(Filesystem, LastWriteTimeOfFileAndFolder)
{
    cScratchDir l_Dir;
    const std::wstring l_File = l_Dir / L"\u00E9.ini";
    WriteFileBytes(l_File, "x");
    // Both halves of the value are non-zero, so a lost or swapped half would show. The folder gets
    // another time, so that a value left over from the file cannot pass for it.
    constexpr u64 kFileTime = 0x01D0000012345670ull;
    constexpr u64 kFolderTime = 0x01D0000076543210ull;
    SetLastWriteTime(l_File, kFileTime);
    ASSERT_TRUE(CreateDirectoryW((l_Dir / L"sub").c_str(), nullptr));
    // Windows opens a handle to a folder only with this flag.
    SetLastWriteTime(l_Dir / L"sub", kFolderTime, FILE_FLAG_BACKUP_SEMANTICS);

    tStatus l_Status;
    u64 l_Time = 0;
    GetFileLastWriteTime(Narrow(l_File).c_str(), &l_Time, l_Status);
    EXPECT_EQ(kFileTime, l_Time);
    GetFileLastWriteTime(Narrow(l_Dir / L"sub").c_str(), &l_Time, l_Status);
    EXPECT_EQ(kFolderTime, l_Time);
    EXPECT_TRUE(l_Status.IsSuccess());

    // The retrying reader gives the same time, and 0 for a file that stays missing.
    ReadLastWriteTimeWithRetries(l_File.c_str(), &l_Time, l_Status);
    EXPECT_EQ(kFileTime, l_Time);
    // l_Time still holds the file's time here, so the 0 must come from this call, which also
    // reports no error.
    ReadLastWriteTimeWithRetries((l_Dir / L"gone.ini").c_str(), &l_Time, l_Status);
    EXPECT_EQ(0u, l_Time);
    EXPECT_TRUE(l_Status.IsSuccess());

    tStatus l_Missing;
    // The plain reader, unlike the retrying one, reports a missing file as an error.
    GetFileLastWriteTime(Narrow(l_Dir / L"gone.ini").c_str(), &l_Time, l_Missing);
    EXPECT_EQ(kStatusIniReadFailed, l_Missing.Code());
    tStatus l_Empty;
    GetFileLastWriteTime("", &l_Time, l_Empty);
    EXPECT_EQ(kStatusMalformedText, l_Empty.Code());
    tStatus l_NoOutput;
    GetFileLastWriteTime(Narrow(l_File).c_str(), nullptr, l_NoOutput);
    EXPECT_EQ(kStatusMalformedText, l_NoOutput.Code());
}

TEST(RegistryHelper, Win32ErrorTable)
{
    // Several errors share one code, as 8 and 1450 share -52000. 997 alone gives a positive code,
    // and 12345 ends as -52003 like 31 and 1117.
    const struct
    {
        u32 m_Error;
        i32 m_Code;
    } kTable[] = {
        {997, 52011},         {8, -52000},    {1450, -52000}, {50, -52002},    {1, -52002},    {31, -52003},
        {1117, -52003},       {87, -52005},   {2, -52006},    {121, -52007},   {1359, -52008}, {5, -52009},
        {21, -52010},         {1617, -52020}, {38, -52012},   {122, -52019},   {639, -52021},  {183, -52013},
        {0xE0000204, -52006}, {258, -52007},  {170, -52031},  {12345, -52003},
    };
    for (const auto& l_Entry : kTable)
    {
        tStatus l_Status;
        StatusFromWin32Error(l_Entry.m_Error, l_Status);
        EXPECT_EQ(l_Entry.m_Code, l_Status.Code()) << l_Entry.m_Error;
    }
    tStatus l_None;
    StatusFromWin32Error(0, l_None);
    EXPECT_TRUE(l_None.IsSuccess());

    // The setting form always ends with an error.
    for (const auto& [l_Error, l_Code] : {std::pair<u32, i32>{997, -52003}, {0, -52003}, {5, -52009}, {77777, -52003}})
    {
        // 997 gave 52011 in the table above and 0 left the status a success, but here both become
        // -52003. 5 gives -52009 in either form.
        tStatus l_Status;
        SetStatusFromWin32Error(l_Error, l_Status);
        EXPECT_EQ(l_Code, l_Status.Code()) << l_Error;
    }
}

TEST(RegistryHelper, TerminateRegistryString)
{
    // REG_SZ and REG_EXPAND_SZ must end in one NUL and REG_MULTI_SZ in two, and only what is
    // missing is added: as a list "ab" grows by two bytes, "ab" with one NUL grows by one, and a
    // list that already ends in two stays as it is. Binary data is not touched. The explicit
    // lengths keep NULs inside the literals, which would otherwise end the text.
    const struct
    {
        u32 m_Type;
        std::string m_Data;
        std::string m_Expected;
    } kCases[] = {
        {REG_SZ, std::string("ab"), std::string("ab\0", 3)},
        {REG_SZ, std::string("ab\0", 3), std::string("ab\0", 3)},
        {REG_EXPAND_SZ, std::string(""), std::string("\0", 1)},
        {REG_MULTI_SZ, std::string("ab"), std::string("ab\0\0", 4)},
        {REG_MULTI_SZ, std::string("ab\0", 3), std::string("ab\0\0", 4)},
        {REG_MULTI_SZ, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5)},
        {REG_MULTI_SZ, std::string("\0", 1), std::string("\0\0", 2)},
        {REG_BINARY, std::string("ab"), std::string("ab")},
    };
    for (const auto& l_Case : kCases)
    {
        tStatus l_Status;
        void* l_pData = AllocateWithStatus(l_Case.m_Data.size(), l_Status);
        std::memcpy(l_pData, l_Case.m_Data.data(), l_Case.m_Data.size());
        u32 l_Size = static_cast<u32>(l_Case.m_Data.size());
        TerminateRegistryString(&l_pData, &l_Size, l_Case.m_Type, l_Status);
        // Takes ownership only after the call, which gets the pointer's address and may put
        // another block there.
        const tMallocPtr<void> l_pOwned(l_pData);
        EXPECT_TRUE(l_Status.IsSuccess());
        ASSERT_NE(nullptr, l_pData);
        EXPECT_EQ(l_Case.m_Expected, std::string(static_cast<const char*>(l_pData), l_Size))
            << l_Case.m_Type << " " << l_Case.m_Data;
    }
}

class RegistryValues : public ::testing::Test
{
protected:
    static constexpr const wchar_t* kSubKey = L"SOFTWARE\\KavriTest\\Helpers";

    void SetUp() override
    {
        // The key is made in the 32-bit view, where the readers look. Creating it under
        // HKEY_LOCAL_MACHINE needs the rights to do so; without them the test body does not run.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSubKey, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &m_Key, nullptr));
    }
    void TearDown() override
    {
        RegCloseKey(m_Key);
        // The deletion must name the same view as the creation, or it would look for the key in
        // the wrong place.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSubKey, KEY_WOW64_32KEY, 0);
    }
    // Takes the bytes as a string with its own length, so that NULs within and at the end are
    // stored as given.
    void SetBytes(const char* a_pName, DWORD a_Type, const std::string& a_Bytes)
    {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(m_Key, a_pName, 0, a_Type, reinterpret_cast<const BYTE*>(a_Bytes.data()),
                                 static_cast<DWORD>(a_Bytes.size())));
    }

    HKEY m_Key = nullptr;
};

TEST_F(RegistryValues, NarrowReaderConvertsAnsiStrings)
{
    // Seven ANSI characters, two of them outside ASCII: the UTF-8 text needs a larger buffer.
    SetBytes("Path", REG_SZ, std::string("C:\\\xE9t\xE9\\\0", 8));
    // Ten bytes: one character, its NUL, "second" and two NULs.
    SetBytes("List", REG_MULTI_SZ, std::string("\xFC\0second\0\0", 10));
    SetBytes("Number", REG_DWORD, std::string("\x2A\0\0\0", 4));

    tStatus l_Status;
    u32 l_Type = 0;
    u64 l_Size = 0;
    // The caller owns the returned block and must free it, which tMallocPtr does.
    tMallocPtr<char> l_pPath(
        static_cast<char*>(QueryRegistryValueA("SOFTWARE\\KavriTest\\Helpers", "Path", &l_Type, &l_Size, l_Status)));
    ASSERT_TRUE(l_Status.IsSuccess());
    EXPECT_EQ(static_cast<u32>(REG_SZ), l_Type);
    EXPECT_STREQ("C:\\\xC3\xA9t\xC3\xA9\\", l_pPath.get());
    // The size counts the NUL: the eight stored bytes become ten, as each of the two accented
    // letters takes two bytes in UTF-8.
    EXPECT_EQ(std::strlen(l_pPath.get()) + 1, l_Size);

    // Of a list only the first string is converted; the buffer keeps its size when that fits.
    tMallocPtr<char> l_pList(
        static_cast<char*>(QueryRegistryValueA("SOFTWARE\\KavriTest\\Helpers", "List", &l_Type, &l_Size, l_Status)));
    EXPECT_EQ(static_cast<u32>(REG_MULTI_SZ), l_Type);
    EXPECT_STREQ("\xC3\xBC", l_pList.get());
    // The converted string needs only three bytes with its NUL, yet the size stays that of the
    // stored list.
    EXPECT_EQ(10u, l_Size);

    tMallocPtr<u32> l_pNumber(
        static_cast<u32*>(QueryRegistryValueA("SOFTWARE\\KavriTest\\Helpers", "Number", &l_Type, &l_Size, l_Status)));
    EXPECT_EQ(static_cast<u32>(REG_DWORD), l_Type);
    EXPECT_EQ(4u, l_Size);
    EXPECT_EQ(42u, *l_pNumber);
    EXPECT_TRUE(l_Status.IsSuccess());
}

TEST_F(RegistryValues, WideReaderTerminatesInWholeUnits)
{
    // Stored without its terminator: the last byte of "abc" in UTF-16 is already 0. (A NUL right after the
    // given data would be stored with it, so the buffer goes on with another character.)
    const std::wstring l_Text = L"abc";
    const std::wstring l_Buffer = l_Text + L"d";
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(m_Key, L"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(l_Buffer.data()),
                             static_cast<DWORD>(l_Text.size() * sizeof(wchar_t))));
    tStatus l_Status;
    u32 l_Type = 0;
    u64 l_Size = 0;
    tMallocPtr<wchar_t> l_pValue(
        static_cast<wchar_t*>(QueryRegistryValueW(kSubKey, L"Unterminated", &l_Type, &l_Size, l_Status)));
    ASSERT_TRUE(l_Status.IsSuccess());
    EXPECT_EQ(static_cast<u32>(REG_SZ), l_Type);
    // Six bytes were stored and eight come back: a whole UTF-16 NUL is added, not a single byte.
    ASSERT_EQ(4 * sizeof(wchar_t), l_Size);
    EXPECT_EQ(L'\0', l_pValue.get()[3]);
    EXPECT_EQ(l_Text, l_pValue.get());
}

TEST_F(RegistryValues, MissingValuesAndTheOtherView)
{
    // A value that exists only in the 64-bit view is not seen.
    HKEY l_Native = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KavriTest\\NativeOnly", 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &l_Native, nullptr));
    const DWORD l_Value = 1;
    RegSetValueExW(l_Native, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&l_Value), sizeof l_Value);
    RegCloseKey(l_Native);

    const struct
    {
        const wchar_t* m_SubKey;
        const wchar_t* m_Name;
    } kMissing[] = {{kSubKey, L"NoSuchValue"},
                    {L"SOFTWARE\\KavriTest\\NoSuchKey", L"Value"},
                    {L"SOFTWARE\\KavriTest\\NativeOnly", L"Value"}};
    // A missing value, a missing key and a key in the other view look the same to the caller:
    // -52006, the code that the table above gives for error 2.
    for (const auto& l_Case : kMissing)
    {
        tStatus l_Status;
        // Both outputs start at 99, so the zeros below show that a failing read resets them.
        u32 l_Type = 99;
        u64 l_Size = 99;
        EXPECT_EQ(nullptr, QueryRegistryValueW(l_Case.m_SubKey, l_Case.m_Name, &l_Type, &l_Size, l_Status));
        EXPECT_EQ(-52006, l_Status.Code()) << l_Case.m_SubKey;
        EXPECT_EQ(0u, l_Type);
        EXPECT_EQ(0u, l_Size);
    }
    // The loop uses only EXPECT checks, which do not leave the test, so this clean-up runs even
    // when one of them fails.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KavriTest\\NativeOnly", KEY_WOW64_64KEY, 0);
}
