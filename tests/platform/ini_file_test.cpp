// The INI file object: opening, value forms, lists, edits, read-only files, saving and change detection.
#include "file_times.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/inifile/ini_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

using namespace nQxPxiDriverTools_1_0;
using nKavriTest::cScratchDir;
using nKavriTest::Narrow;
using nKavriTest::ReadFileBytes;
using nKavriTest::SetLastWriteTime;
using nKavriTest::WriteFileBytes;

namespace
{

// A last-write time early in 1601, which no save of this run gives a file: another program's write.
constexpr u64 kLongAgo = (u64{1} << nKavriTest::kFileTimeHighShift) | 1;

// Each test starts with a closed file object and a path in its own folder where no file exists
// yet. A status that holds an error stops later reads and edits, so a test that goes on after an
// expected failure does so with a new status.
class IniFile : public testing::Test
{
protected:
    // Opens a file holding a_Text.
    void OpenWith(const std::string& a_Text, u32 a_Flags = 0)
    {
        WriteFileBytes(m_Path, a_Text);
        m_File.OpenW(m_Path.c_str(), a_Flags, m_Status);
        ASSERT_EQ(0, m_Status.Code());
    }

    cScratchDir m_Dir;
    // Must be declared after m_Dir, which its initializer uses.
    std::wstring m_Path = m_Dir / L"file.ini";
    cIniFile m_File;
    tStatus m_Status;
};

TEST_F(IniFile, MissingFileOpensEmptyAndSaveCreatesIt)
{
    m_File.OpenW(m_Path.c_str(), 0, m_Status);
    // The error tells that nothing was read, but the object is open and empty all the same, so the
    // edits below work. They need a new status, as the one held here would stop them.
    EXPECT_EQ(kStatusIniReadFailed, m_Status.Code());
    tStatus l_Status;
    m_File.SetString("Sect", "Name", "value", l_Status);
    m_File.SetU32("Sect", "Count", 7, l_Status);
    m_File.Save(l_Status);
    EXPECT_EQ(0, l_Status.Code());
    // Strings are saved in quotes and decimal numbers without, lines end in CR LF, and an empty
    // line closes the section.
    EXPECT_EQ("[Sect]\r\nName = \"value\"\r\nCount = 7\r\n\r\n", ReadFileBytes(m_Path));
}

TEST_F(IniFile, EmptyPathsAndClosedFiles)
{
    // An empty path and a null path give the same error, and neither opens the object; the calls
    // below need it closed.
    m_File.Open("", 0, m_Status);
    EXPECT_EQ(kStatusIniEmptyPath, m_Status.Code());
    tStatus l_Null;
    m_File.OpenW(nullptr, 0, l_Null);
    EXPECT_EQ(kStatusIniEmptyPath, l_Null.Code());

    // Saving, clearing, asking, editing and reading must all report a closed file in the same way,
    // whatever else they return.
    const std::vector<std::function<void(tStatus&)>> l_Calls = {
        [&](tStatus& s) { m_File.Save(s); },
        [&](tStatus& s) { m_File.Clear(s); },
        [&](tStatus& s) { EXPECT_FALSE(m_File.SectionExists("S", s)); },
        [&](tStatus& s) { EXPECT_FALSE(m_File.KeyExists("S", "k", s)); },
        [&](tStatus& s) { m_File.SetString("S", "k", "v", s); },
        [&](tStatus& s) { m_File.RemoveSection("S", s); },
        [&](tStatus& s) {
            std::string l_Value;
            m_File.GetString("S", "k", l_Value, s);
        },
        [&](tStatus& s) {
            u32 l_Value = 0;
            m_File.GetHexU32("S", "k", &l_Value, s);
        },
        [&](tStatus& s) {
            std::list<i32> l_Values;
            m_File.GetI32List("S", "k", l_Values, s);
        },
    };
    for (const auto& l_Call : l_Calls)
    {
        tStatus l_Status;
        l_Call(l_Status);
        EXPECT_EQ(kStatusIniNotOpen, l_Status.Code());
    }
    tStatus l_Status;
    // The exception among the calls: on a closed file it reports the general failure code and
    // answers false.
    EXPECT_FALSE(m_File.HasFileChanged(l_Status));
    EXPECT_EQ(kStatusDriverToolsFailure, l_Status.Code());
}

TEST_F(IniFile, AnEarlierErrorStopsEverythingButThePaths)
{
    OpenWith("[S]\nk=\"v\"\n");
    tStatus l_Status;
    // From here the status holds an error that no call below may replace.
    l_Status.m_Code = -1;
    std::string l_Value = "before";
    m_File.GetString("S", "k", l_Value, l_Status);
    m_File.SetString("S", "k", "after", l_Status);
    m_File.RemoveSection("S", l_Status);
    EXPECT_EQ("before", l_Value);
    EXPECT_EQ(-1, l_Status.Code());
    std::wstring l_Path;
    // The path getters fill their outputs in spite of the held error.
    m_File.GetPathW(l_Path, l_Status);
    EXPECT_EQ(m_Path, l_Path);
    std::string l_Narrow;
    m_File.GetPath(l_Narrow, l_Status);
    EXPECT_EQ(Narrow(m_Path), l_Narrow);
    EXPECT_TRUE(m_File.HasFileChanged(l_Status));
    // With a new status the old value is read, so neither the edit nor the removal above took
    // effect.
    tStatus l_Fresh;
    m_File.GetString("S", "k", l_Value, l_Fresh);
    EXPECT_EQ("v", l_Value);
}

TEST_F(IniFile, NumbersAndTheirForms)
{
    OpenWith("[S]\ndec=16\nhex=\" 0x1F\"\nbad=0x10\nblank=\"  \"\nneg=-5\nbig=4294967295\nhuge=0x1ffffffff\n"
             "word=zz\n");
    u32 l_Hex = 0;
    // The hex reader takes digits as hexadecimal even without a prefix: "16" gives 0x16, which is
    // 22.
    m_File.GetHexU32("S", "dec", &l_Hex, m_Status);
    EXPECT_EQ(0x16u, l_Hex);
    // The value is quoted and starts with a space, and both are accepted.
    m_File.GetHexU32("S", "hex", &l_Hex, m_Status);
    EXPECT_EQ(0x1Fu, l_Hex);
    i32 l_Int = 0;
    m_File.GetI32("S", "neg", &l_Int, m_Status);
    EXPECT_EQ(-5, l_Int);
    u32 l_UInt = 0;
    m_File.GetU32("S", "big", &l_UInt, m_Status);
    EXPECT_EQ(4294967295u, l_UInt);
    EXPECT_EQ(0, m_Status.Code());

    struct tCase
    {
        std::function<void(tStatus&)> m_Call;
        i32 m_Code;
    };
    // The decimal reader refuses the prefix in 0x10, and a value of spaces only counts as a
    // missing key. -5 is refused as unsigned rather than wrapped round. For hex, "zz" has the
    // wrong form, while 0x1ffffffff has the right form but needs 33 bits.
    const tCase l_Cases[] = {
        {[&](tStatus& s) { m_File.GetI32("S", "bad", &l_Int, s); }, kStatusIniBadValue},
        {[&](tStatus& s) { m_File.GetI32("S", "missing", &l_Int, s); }, kStatusIniNoKey},
        {[&](tStatus& s) { m_File.GetI32("S", "blank", &l_Int, s); }, kStatusIniNoKey},
        {[&](tStatus& s) { m_File.GetU32("S", "neg", &l_UInt, s); }, kStatusIniBadValue},
        {[&](tStatus& s) { m_File.GetHexU32("S", "word", &l_Hex, s); }, kStatusIniWrongForm},
        {[&](tStatus& s) { m_File.GetHexU32("S", "huge", &l_Hex, s); }, kStatusIniBadValue},
        {[&](tStatus& s) { m_File.GetHexU32("S", "missing", &l_Hex, s); }, kStatusIniNoKey},
    };
    for (const tCase& l_Case : l_Cases)
    {
        tStatus l_Status;
        l_Case.m_Call(l_Status);
        EXPECT_EQ(l_Case.m_Code, l_Status.Code());
    }
    // Failed reads leave the outputs as they were.
    EXPECT_EQ(-5, l_Int);
    // The outputs still hold what the successful reads at the start of the test gave them.
    EXPECT_EQ(4294967295u, l_UInt);
    EXPECT_EQ(0x1Fu, l_Hex);

    // Hex values are saved in quotes with lower-case digits, 31 as "0x1f", but 0 gets no prefix.
    // The two decimal values below are the ends of their ranges and are saved without quotes.
    m_File.SetHexU32("Out", "zero", 0, m_Status);
    m_File.SetHexU32("Out", "small", 31, m_Status);
    m_File.SetI32("Out", "i", INT32_MIN, m_Status);
    m_File.SetU32("Out", "u", UINT32_MAX, m_Status);
    // Leaves only the new section, so that the whole saved text can be compared.
    m_File.RemoveSection("S", m_Status);
    m_File.Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_EQ("[Out]\r\nzero = \"0\"\r\nsmall = \"0x1f\"\r\ni = -2147483648\r\nu = 4294967295\r\n\r\n",
              ReadFileBytes(m_Path));

    tStatus l_Status;
    // A value cannot be set in a section without a name.
    m_File.SetI32("", "k", 1, l_Status);
    EXPECT_EQ(kStatusIniWriteFailed, l_Status.Code());
}

TEST_F(IniFile, Lists)
{
    OpenWith("[S]\nints=\"1, 2\"\ngap=\"1,,2\"\nempty=\"\"\ntrailing=\"1,2,\"\nhex=\"0x10,3\"\n"
             "words=\"a, b,,c,\"\nover=\"1,2147483648\"\n");
    // m_Values is what the list holds after the call, also when the call fails: the numbers before
    // the bad one stay in it.
    struct tCase
    {
        const char* m_pKey;
        std::list<i32> m_Values;
        i32 m_Code;
    };
    // "1,,2" stops at the empty entry and keeps the 1, but a comma at the very end adds nothing
    // and is no error. In "0x10,3" the first number ends at the "x" and gives 0 without an error,
    // though the reader of single numbers refuses 0x10. 2147483648 is one more than an i32 can
    // hold.
    const tCase l_Cases[] = {
        {"ints", {1, 2}, 0},
        {"gap", {1}, kStatusIniWrongForm},
        {"empty", {}, 0},
        {"trailing", {1, 2}, 0},
        {"hex", {0, 3}, 0},
        {"missing", {}, kStatusIniNoKey},
        {"over", {1}, kStatusIniBadValue},
    };
    for (const tCase& l_Case : l_Cases)
    {
        tStatus l_Status;
        std::list<i32> l_Values;
        m_File.GetI32List("S", l_Case.m_pKey, l_Values, l_Status);
        EXPECT_EQ(l_Case.m_Values, l_Values) << l_Case.m_pKey;
        EXPECT_EQ(l_Case.m_Code, l_Status.Code()) << l_Case.m_pKey;
    }

    // Unlike numbers, strings keep their leading spaces and the empty entry in the middle. Only
    // the empty piece after the last comma is dropped, so "a, b,,c," gives four entries.
    std::list<std::string> l_Words;
    m_File.GetStringList("S", "words", l_Words, m_Status);
    EXPECT_EQ((std::list<std::string>{"a", " b", "", "c"}), l_Words);
    std::list<std::wstring> l_Wide;
    m_File.GetStringListW("S", "words", l_Wide, m_Status);
    EXPECT_EQ((std::list<std::wstring>{L"a", L" b", L"", L"c"}), l_Wide);

    m_File.SetI32List("T", "ints", {-1, 0, 7}, m_Status);
    // The last entry is empty and leaves only a comma at the end of the joined text. By the
    // reading rule seen above, such a text gives two entries, not three.
    m_File.SetStringList("T", "words", {"x", " y", ""}, m_Status);
    m_File.SetStringListW("T", "wide", {L"\u00e9t\u00e9", L"z"}, m_Status);
    std::string l_Joined;
    m_File.GetString("T", "ints", l_Joined, m_Status);
    EXPECT_EQ("-1,0,7", l_Joined);
    m_File.GetString("T", "words", l_Joined, m_Status);
    EXPECT_EQ("x, y,", l_Joined);
    // Read through the narrow getter, the wide list comes back as UTF-8.
    m_File.GetString("T", "wide", l_Joined, m_Status);
    EXPECT_EQ("\xc3\xa9t\xc3\xa9,z", l_Joined);
    EXPECT_EQ(0, m_Status.Code());
}

TEST_F(IniFile, StringsAreQuotedAndEscaped)
{
    OpenWith("[S]\n");
    // The tab and the inner quotes must be escaped in the file, or the quotes would end the value
    // early.
    m_File.SetString("S", "tab", "a\tb \"q\"", m_Status);
    m_File.SetStringW("S", "wide", L"\u65e5\u672c", m_Status);
    std::wstring l_Wide;
    m_File.GetStringW("S", "wide", l_Wide, m_Status);
    EXPECT_EQ(L"\u65e5\u672c", l_Wide);
    m_File.Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    // In the file the tab is a backslash and "t", each inner quote has a backslash before it, and
    // the two wide characters are UTF-8 of three bytes each.
    EXPECT_EQ("[S]\r\ntab = \"a\\tb \\\"q\\\"\"\r\nwide = \"\xe6\x97\xa5\xe6\x9c\xac\"\r\n\r\n", ReadFileBytes(m_Path));

    tStatus l_Status;
    // An empty key name is refused with the same code as an empty section name.
    m_File.SetString("S", "", "v", l_Status);
    EXPECT_EQ(kStatusIniWriteFailed, l_Status.Code());
}

TEST_F(IniFile, SectionsAndKeys)
{
    OpenWith("[A]\na=1\n[B]\nb=2\n[C]\n");
    std::vector<std::string> l_Names;
    m_File.GetSectionNames(l_Names, m_Status);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), l_Names);
    // Without the case-sensitive flag, names match in either case, for sections here and for keys
    // in the next line.
    EXPECT_TRUE(m_File.SectionExists("b", m_Status));
    EXPECT_TRUE(m_File.KeyExists("A", "A", m_Status));
    // The key "b" exists, but in section B; a lookup does not go beyond the named section.
    EXPECT_FALSE(m_File.KeyExists("A", "b", m_Status));

    // Spaces around the new name are cut off, and a name that is already taken is allowed. The
    // section keeps its place, so the order becomes A, B, A.
    m_File.RenameSection("C", "  A  ", m_Status);
    l_Names.clear();
    m_File.GetSectionNames(l_Names, m_Status);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "A"}), l_Names);
    // The first of the two is found.
    EXPECT_TRUE(m_File.KeyExists("A", "a", m_Status));
    // Takes the key out of the first A, which is why the same call among the cases below finds
    // nothing.
    m_File.RemoveKey("A", "a", m_Status);
    EXPECT_EQ(0, m_Status.Code());

    struct tCase
    {
        std::function<void(tStatus&)> m_Call;
        i32 m_Code;
    };
    // Removing or reading a key reports a missing key even when the whole section is missing, as
    // with Z. Only calls that work on a section itself report a missing section.
    const tCase l_Cases[] = {
        {[&](tStatus& s) { m_File.RemoveKey("A", "a", s); }, kStatusIniNoKey},
        {[&](tStatus& s) { m_File.RemoveKey("Z", "a", s); }, kStatusIniNoKey},
        {[&](tStatus& s) { m_File.RemoveSection("Z", s); }, kStatusIniNoSection},
        {[&](tStatus& s) { m_File.RenameSection("Z", "Y", s); }, kStatusIniNoSection},
        {[&](tStatus& s) {
             std::string l_Value;
             m_File.GetString("B", "none", l_Value, s);
         },
         kStatusIniNoKey},
    };
    for (const tCase& l_Case : l_Cases)
    {
        tStatus l_Status;
        l_Case.m_Call(l_Status);
        EXPECT_EQ(l_Case.m_Code, l_Status.Code());
    }
}

TEST_F(IniFile, CaseSensitiveNames)
{
    // The flag covers section names and key names alike.
    OpenWith("[Sect]\nKey=1\n", kIniFileOpenCaseSensitive);
    EXPECT_FALSE(m_File.SectionExists("SECT", m_Status));
    EXPECT_TRUE(m_File.KeyExists("Sect", "Key", m_Status));
    EXPECT_FALSE(m_File.KeyExists("Sect", "key", m_Status));
}

TEST_F(IniFile, ReadOnlyRefusesEditsButSaves)
{
    OpenWith("[S]\nk=\"v\"\n", kIniFileOpenReadOnly);
    // Each kind of edit must be refused before it changes anything; the read after the loop still
    // finds the old value.
    const std::vector<std::function<void(tStatus&)>> l_Edits = {
        [&](tStatus& s) { m_File.SetString("S", "k", "w", s); },
        [&](tStatus& s) { m_File.SetI32("S", "k", 1, s); },
        [&](tStatus& s) { m_File.SetHexU32("S", "k", 1, s); },
        [&](tStatus& s) { m_File.SetStringList("S", "k", {"a"}, s); },
        [&](tStatus& s) { m_File.RemoveKey("S", "k", s); },
        [&](tStatus& s) { m_File.RemoveSection("S", s); },
        [&](tStatus& s) { m_File.RenameSection("S", "T", s); },
    };
    for (const auto& l_Edit : l_Edits)
    {
        tStatus l_Status;
        l_Edit(l_Status);
        EXPECT_EQ(kStatusIniReadOnly, l_Status.Code());
    }
    std::string l_Value;
    m_File.GetString("S", "k", l_Value, m_Status);
    EXPECT_EQ("v", l_Value);
    // Read-only refuses edits, not saving: the file is written again in the saved layout, with
    // spaces round the equals sign and CR LF line ends.
    m_File.Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_EQ("[S]\r\nk = \"v\"\r\n\r\n", ReadFileBytes(m_Path));
}

TEST_F(IniFile, HasFileChangedAndVerifiedSaves)
{
    OpenWith("[S]\nk=1\n");
    // The file was only opened, not saved, and so far it counts as changed.
    EXPECT_TRUE(m_File.HasFileChanged(m_Status));
    m_File.SetVerifySave(true);
    EXPECT_TRUE(m_File.GetVerifySave());
    m_File.Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    // The object's own save does not count as a change.
    EXPECT_FALSE(m_File.HasFileChanged(m_Status));
    // Every verified save moves the file's time, however quickly it follows the last.
    m_File.Save(m_Status);
    m_File.Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_FALSE(m_File.HasFileChanged(m_Status));

    WriteFileBytes(m_Path, "[S]\r\nk = 2\r\n");
    // Sets a time that differs from the saved one for certain, even if the write follows the save
    // within one step of the clock. It is older than the saved time, so a difference in either
    // direction has to count as a change.
    SetLastWriteTime(m_Path, kLongAgo);
    EXPECT_TRUE(m_File.HasFileChanged(m_Status));
    EXPECT_EQ(0, m_Status.Code());
}

TEST_F(IniFile, ClearGoesBackToTheEngineDefaults)
{
    OpenWith("[Sect]\nKey=1\n", kIniFileOpenCaseSensitive);
    // Clear drops not only the sections but also the case-sensitive setting chosen at opening, as
    // the lookup in other case below shows.
    m_File.Clear(m_Status);
    std::vector<std::string> l_Names;
    m_File.GetSectionNames(l_Names, m_Status);
    EXPECT_TRUE(l_Names.empty());

    // Long enough that Save spreads the value over several numbered lines instead of one.
    const std::string l_Long(200, 'x');
    m_File.SetString("SECT", "Value", l_Long.c_str(), m_Status);
    EXPECT_TRUE(m_File.KeyExists("sect", "VALUE", m_Status));
    m_File.Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    // The name of the fourth piece shows that the value was split into at least four.
    EXPECT_NE(std::string::npos, ReadFileBytes(m_Path).find("Value Line0004 = \""));

    // A second object reads the file from disk, so the pieces must be joined again into the same
    // 200 characters.
    cIniFile l_Again;
    l_Again.OpenW(m_Path.c_str(), 0, m_Status);
    std::string l_Value;
    l_Again.GetString("Sect", "Value", l_Value, m_Status);
    EXPECT_EQ(l_Long, l_Value);
    EXPECT_EQ(0, m_Status.Code());
}

TEST_F(IniFile, SavedUnderTheNameItWasReadFrom)
{
    // The last two characters have no place in code page 1252, so a path that went through it on
    // the way would name another file.
    const std::wstring l_Path = m_Dir / L"Pr\u00fcfstand \u65e5\u672c.ini";
    WriteFileBytes(l_Path, "[S]\r\nk = 1\r\n");
    m_File.OpenW(l_Path.c_str(), 0, m_Status);
    m_File.SetU32("S", "k", 2, m_Status);
    m_File.Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_EQ("[S]\r\nk = 2\r\n\r\n", ReadFileBytes(l_Path));
    EXPECT_FALSE(m_File.HasFileChanged(m_Status));
    WIN32_FIND_DATAW l_Data;
    // Lists the folder to see the name on disk: there must be one INI file, under the full name,
    // and no second one under a converted name.
    HANDLE l_Find = FindFirstFileW((m_Dir.Path() + L"*.ini").c_str(), &l_Data);
    ASSERT_NE(INVALID_HANDLE_VALUE, l_Find);
    EXPECT_STREQ(L"Pr\u00fcfstand \u65e5\u672c.ini", l_Data.cFileName);
    EXPECT_FALSE(FindNextFileW(l_Find, &l_Data));
    FindClose(l_Find);
}

TEST_F(IniFile, OverLongPathsGiveErrorsNotShortenedNames)
{
    // Pads the path to 260 characters and adds the extension, 264 in all, which is more than
    // MAX_PATH allows. The folder's own path must be shorter than 260 for this to work.
    const std::wstring l_Path = m_Dir.Path() + std::wstring(260 - m_Dir.Path().size(), L'p') + L".ini";
    m_File.OpenW(l_Path.c_str(), 0, m_Status);
    EXPECT_EQ(kStatusIniReadFailed, m_Status.Code());
    tStatus l_Status;
    m_File.SetString("S", "k", "v", l_Status);
    // The edit succeeds in memory, so the error comes from Save alone, which must not write to a
    // path cut short.
    m_File.Save(l_Status);
    EXPECT_EQ(kStatusIniWriteFailed, l_Status.Code());
    WIN32_FIND_DATAW l_Data;
    HANDLE l_Find = FindFirstFileW((m_Dir.Path() + L"*").c_str(), &l_Data);
    ASSERT_NE(INVALID_HANDLE_VALUE, l_Find);
    do
    {
        // A search for "*" also returns "." and "..", which start with a dot. A name that starts
        // otherwise would be a file made by mistake.
        EXPECT_EQ(L'.', l_Data.cFileName[0]) << "no file is made under another name";
    } while (FindNextFileW(l_Find, &l_Data));
    FindClose(l_Find);
}

// Holds a range of a file locked until told to let it go; a lock of another process refuses reads of the
// range, as a program that rewrites part of a file does.
KAVRI_TEST_CHILD(HoldRange)
{
    // Shares every kind of access, so that the test can still open the file and only the lock
    // stands in its way.
    HANDLE l_File =
        CreateFileW(a_Args.at(0).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    OVERLAPPED l_Range = {};
    l_Range.Offset = std::stoul(a_Args.at(1));
    // The range is as long as its offset: with 32768 it runs from byte 32768 up to 65536. The lock
    // lasts until the process ends, which closes the handle.
    if (l_File == INVALID_HANDLE_VALUE || !LockFileEx(l_File, LOCKFILE_EXCLUSIVE_LOCK, 0, l_Range.Offset, 0, &l_Range))
        return 1;
    nKavriTest::cNamedEvent l_Held(a_Args.at(2));
    nKavriTest::cNamedEvent l_Release(a_Args.at(3));
    l_Held.Set();
    l_Release.Wait();
    return 0;
}

// Whether a read of the locked range succeeds, as it does where locks only bind other lockers.
bool ReadsPastLockedRange(const std::wstring& a_Path, DWORD a_Offset)
{
    HANDLE l_File = CreateFileW(a_Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that does not open counts as not readable, so the test goes on and does not skip.
    if (l_File == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED l_At = {};
    l_At.Offset = a_Offset;
    char l_Byte = 0;
    DWORD l_Read = 0;
    // One byte at the start of the range is enough: ReadFile takes its position from l_At.
    const bool l_Readable = ReadFile(l_File, &l_Byte, 1, &l_Read, &l_At) && l_Read == 1;
    CloseHandle(l_File);
    return l_Readable;
}

TEST_F(IniFile, AReadThatFailsPartWayLeavesTheFileOpenAndEmpty)
{
    // The file's first sections can be read; another process holds the rest of it locked, so the read
    // fails part of the way through. None of what it read may be taken for the file.
    constexpr DWORD kLockedFrom = 32768;
    std::string l_Text = "[First]\r\nkey = \"value\"\r\n\r\n";
    // Fills the file to at least 65536 bytes, so that the locked range lies within it and the
    // first half stays readable.
    for (int l_Section = 0; l_Text.size() < 2 * kLockedFrom; ++l_Section)
        l_Text += "[Filler" + std::to_string(l_Section) + "]\r\nkey = \"" + std::string(100, 'f') + "\"\r\n\r\n";
    WriteFileBytes(m_Path, l_Text);
    const std::wstring l_Prefix = L"ini-range-" + std::to_wstring(GetCurrentProcessId());
    // Both events exist before the child starts and opens them by name.
    nKavriTest::cNamedEvent l_Held(l_Prefix + L"-held");
    nKavriTest::cNamedEvent l_Release(l_Prefix + L"-release");
    nKavriTest::cChildProcess l_Holder(
        "HoldRange", {m_Path, std::to_wstring(kLockedFrom), l_Prefix + L"-held", l_Prefix + L"-release"});
    ASSERT_TRUE(l_Holder.Started());
    // Gives up early if the child ends without getting its lock, instead of waiting the full
    // minute.
    ASSERT_TRUE(l_Held.WaitUnlessEnded(l_Holder, 60000)) << "the other process could not lock the file";
    if (ReadsPastLockedRange(m_Path, kLockedFrom))
    {
        // Lets the child finish before the test is skipped, so that it does not stay behind with
        // the file locked.
        l_Release.Set();
        GTEST_SKIP() << "this system lets a process read a range that another process holds locked";
    }

    m_File.OpenW(m_Path.c_str(), 0, m_Status);
    // The child is released before any check, so a failed one cannot leave it waiting.
    l_Release.Set();
    EXPECT_EQ(0, l_Holder.Wait(60000));
    EXPECT_EQ(kStatusIniReadFailed, m_Status.Code());
    tStatus l_Status;
    std::vector<std::string> l_Names;
    // A success with no names shows that the object is open but empty; a closed one would report
    // kStatusIniNotOpen.
    m_File.GetSectionNames(l_Names, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_EQ(std::vector<std::string>{}, l_Names);
    // This section lies before the locked range and could be read, so finding it would mean that
    // half a file had been kept. A later save would then write only that half back.
    EXPECT_FALSE(m_File.SectionExists("First", l_Status));
}

} // namespace
