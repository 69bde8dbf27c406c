// The INI text engine: reading, editing, escaping, numbers and the text the writer produces.
#include "file_times.h"
#include "initext/ini_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using nKavriTest::cScratchDir;
using nKavriTest::ReadFileBytes;
using nKavriTest::SetLastWriteTime;
using nKavriTest::WriteFileBytes;

namespace
{

// One line per section: "[name]" followed by " key=value" per item, the value inside its quote character.
std::string Dump(const IniHandle* a_pHandle)
{
    // List positions run from 1 to ListCount, not from 0. Items read before the first header show
    // up under the section text "(null)". The result has no trailing line end, so the tables below
    // can compare whole strings.
    std::string l_Out;
    for (u64 l_Section = 1; l_Section <= ListCount(a_pHandle->m_Sections); ++l_Section)
    {
        const IniSection* l_pSection = IniSectionAt(a_pHandle, l_Section);
        if (!l_Out.empty()) l_Out += '\n';
        l_Out.append("[").append(l_pSection->m_Name.get()).append("]");
        for (u64 l_Item = 1; l_Item <= ListCount(l_pSection->m_Items); ++l_Item)
        {
            const IniItem* l_pItem = IniItemAt(l_pSection, l_Item);
            // m_Quote holds the quote character itself, or 0 for none. A count of 0 makes l_Quote
            // empty, so an unquoted value prints as k=v and a single-quoted one as k='v'.
            const std::string l_Quote(l_pItem->m_Quote ? 1 : 0, static_cast<char>(l_pItem->m_Quote));
            l_Out.append(" ").append(l_pItem->m_Key.get()).append("=");
            l_Out.append(l_Quote).append(l_pItem->m_Value.get()).append(l_Quote);
        }
    }
    return l_Out;
}

// GoogleTest builds a new fixture for each test, so content, flags and files do not carry over
// from one test to the next. Within one test the handle is shared by the helpers and keeps its
// state between calls.
class IniText : public testing::Test
{
protected:
    IniText() : m_Handle(IniNew()) {}

    // Reads a_Text from a real file with the given read flags.
    int Read(const std::string& a_Text, u32 a_ReadFlags = kIniDefaultReadFlags)
    {
        // Read and Written draw on the same counter, so no path is used twice within a test: a
        // read followed by a write gives case1.ini and out2.ini.
        const std::wstring l_Path = m_Dir / (L"case" + std::to_wstring(++m_Files) + L".ini");
        WriteFileBytes(l_Path, a_Text);
        // The flags stay on the handle, so they are set on every call. Without this a relaxed read
        // would change how the next plain one parses.
        m_Handle->m_ReadFlags = a_ReadFlags;
        return IniReadFromFileW(m_Handle.get(), l_Path.c_str());
    }

    std::string Get(const char* a_pSection, const char* a_pKey)
    {
        const char* l_pValue = nullptr;
        // Any result other than 1 counts as missing, errors included. Returning a std::string
        // copies the text out, so a later lookup that resizes the handle's scratch buffer cannot
        // disturb a value already fetched.
        return IniGetString(m_Handle.get(), a_pSection, a_pKey, &l_pValue) == 1 ? l_pValue : "<missing>";
    }

    // Writes the handle to a file and gives back its bytes.
    std::string Written(int* a_pResult = nullptr)
    {
        const std::wstring l_Path = m_Dir / (L"out" + std::to_wstring(++m_Files) + L".ini");
        // The writer takes a narrow path while the scratch directory works with wide ones, hence
        // the conversion.
        const int l_Result = IniWriteToFile(m_Handle.get(), nKavriTest::Narrow(l_Path).c_str());
        if (a_pResult) *a_pResult = l_Result;
        // The bytes are read back whatever the result was, so a test that cares whether the write
        // succeeded must pass a_pResult.
        return ReadFileBytes(l_Path);
    }

    // Replaces an item's stored value without the trimming of the store.
    void SetStored(const char* a_pSection, const char* a_pKey, const char* a_pText)
    {
        IniItem* l_pItem = IniFindItem(IniFindSection(m_Handle.get(), a_pSection), 0, a_pKey);
        // A failed ASSERT here leaves this helper but not the test that called it, so the caller
        // runs on with the old value.
        ASSERT_NE(nullptr, l_pItem);
        const size_t l_Size = std::strlen(a_pText) + 1;
        // The item owns its value: reset releases the old text and takes over the new buffer. The
        // buffer comes from malloc, so the pointer's deleter has to be one that suits malloc.
        l_pItem->m_Value.reset(static_cast<char*>(std::malloc(l_Size)));
        std::memcpy(l_pItem->m_Value.get(), a_pText, l_Size);
    }

    // Members are destroyed in reverse order, so the handle goes before the directory it read from
    // and wrote to.
    cScratchDir m_Dir;
    tIniHandlePtr m_Handle;
    int m_Files = 0;
};

// The flags are checked as plain numbers instead of named constants, so renumbering a constant
// shows up here as well as changing a default.
TEST_F(IniText, NewHandleHasTheDefaults)
{
    ASSERT_TRUE(m_Handle);
    EXPECT_EQ(1, m_Handle->m_ReplaceDuplicates);
    EXPECT_EQ(0, m_Handle->m_CaseSensitive);
    EXPECT_EQ(80u, m_Handle->m_Width);
    EXPECT_EQ(0, m_Handle->m_WrapChar);
    EXPECT_EQ(14u, m_Handle->m_WriteFlags);
    EXPECT_EQ(2u, m_Handle->m_ReadFlags);
    EXPECT_EQ(0u, ListCount(m_Handle->m_Sections));
    IniDispose(nullptr);
}

// All rows go through one handle, so the table also proves that a successful read replaces the
// earlier content instead of adding to it.
TEST_F(IniText, ParseTable)
{
    struct tCase
    {
        const char* m_pName;
        // This is a std::string because one row holds a NUL inside the text. That row passes its
        // length of 7 explicitly: 3 for the header, 1 for the NUL and 3 for k=v.
        std::string m_Text;
        u32 m_ReadFlags;
        const char* m_pExpected;
    };
    // Some rows need tracing. A malformed header does not end the open section, so k=v after
    // "[open" lands in S. On a merge the first spelling and position stay: A=3 changes a=1 into
    // a=3, still ahead of b. A lone quote character is kept as the value. In the run test, "x "
    // and "y" join to "x y" because the quotes protect the blank; Z then ends the run, so K Line3
    // remains an ordinary item.
    const tCase l_Cases[] = {
        {"empty values skipped", "[S]\r\nk =\r\nb=   \r\n   \r\nq=\"\"\r\n", kIniDefaultReadFlags, "[S] q=\"\""},
        {"empty values kept", "[S]\nk =\n", kIniReadKeepEmpty, "[S] k="},
        {"header trimmed, text after it ignored", "[  A b  ] tail\nk=v\n", kIniDefaultReadFlags, "[A b] k=v"},
        {"malformed headers", "[S]\n[]\n[open\nk=v\n", kIniDefaultReadFlags, "[S] k=v"},
        {"second equals belongs to the value", "[S]\na = b=c ; not a comment\n", kIniDefaultReadFlags,
         "[S] a=b=c ; not a comment"},
        {"colon alone is malformed", "[S]\na:b\n", kIniDefaultReadFlags, "[S]"},
        {"relaxed separators", "[S]\na:b\nc := d\ne=f:g\n", kIniReadRelaxed, "[S] a=b c=d e=f:g"},
        {"items before the first header dropped", "k=v\n[S]\nx=1\n", kIniDefaultReadFlags, "[S] x=1"},
        {"relaxed keeps them unnamed", "k=v\n[S]\nx=1\n", kIniReadRelaxed, "[(null)] k=v\n[S] x=1"},
        {"headers merge, last value wins", "[S]\na=1\n[T]\n[s]\nb=2\nA=3\n", kIniDefaultReadFlags, "[S] a=3 b=2\n[T]"},
        {"comments and missing separators", "; c\n[S]\n  ;k=v\njunk\n=v\n", kIniDefaultReadFlags, "[S]"},
        {"double quotes stripped, blanks inside kept", "[S]\na=\" x \"\nb=\"\nc='y'\n", kIniDefaultReadFlags,
         "[S] a=\" x \" b=\" c='y'"},
        {"single quotes only when asked", "[S]\nc='y'\nd=\"z\"\n", kIniReadStripSingleQuotes, "[S] c='y' d=\"z\""},
        {"byte-order mark skipped", "\xEF\xBB\xBF[S]\nk=v\n", kIniDefaultReadFlags, "[S] k=v"},
        {"NUL ends a line", std::string("[S]\0k=v", 7), kIniDefaultReadFlags, "[S] k=v"},
        {"last line needs no ending", "[S]\r\nk=v", kIniDefaultReadFlags, "[S] k=v"},
        {"LF CR line ends", "[S]\n\rk=v\n\r", kIniDefaultReadFlags, "[S] k=v"},
        // A joined key that names another item merges with it as reading the saved file would.
        {"continuations 1, 3, 1", "[S]\nA Line1=a\nB Line3=b\nA Line0001=c\n", kIniDefaultReadFlags, "[S] A=c"},
        {"continuation runs end at other keys", "[S]\nK Line1=\"x \"\nK Line2=y\nZ=z\nK Line3=w\n",
         kIniDefaultReadFlags, "[S] K=\"x y\" Z=z K Line3=w"},
        {"not continuations", "[S]\nK Line=a\nK Line1x=b\nK Line99999999999=c\n", kIniDefaultReadFlags,
         "[S] K Line=a K Line1x=b K Line99999999999=c"},
    };
    for (const tCase& l_Case : l_Cases)
    {
        // Every row expects kIniOk, because malformed lines are dropped without failing the read.
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // name tells which row it was.
        EXPECT_EQ(kIniOk, Read(l_Case.m_Text, l_Case.m_ReadFlags)) << l_Case.m_pName;
        EXPECT_EQ(l_Case.m_pExpected, Dump(m_Handle.get())) << l_Case.m_pName;
    }
}

TEST_F(IniText, LineEndsReadAlikeAndTwoCarriageReturnsHoldAnEmptyLine)
{
    const std::string l_Expected = "[A] k=v\n[B] x=y";
    for (const char* l_pEnd : {"\r\n", "\n", "\n\r"})
    {
        const std::string l_End = l_pEnd;
        ASSERT_EQ(kIniOk, Read("[A]" + l_End + "k=v" + l_End + "[B]" + l_End + "x=y" + l_End));
        EXPECT_EQ(l_Expected, Dump(m_Handle.get()));
        EXPECT_EQ(3, IniSectionAt(m_Handle.get(), 2)->m_Line);
    }
    ASSERT_EQ(kIniOk, Read("[A]\r\r[B]\r"));
    EXPECT_EQ(1, IniSectionAt(m_Handle.get(), 1)->m_Line);
    EXPECT_EQ(3, IniSectionAt(m_Handle.get(), 2)->m_Line);
}

TEST_F(IniText, LongLinesAcrossChunks)
{
    const std::string l_Value(5000, 'v');
    const std::string l_Key(3000, 'k');
    // The first item line is 3000 + 1 + 5000 = 8001 characters long. The short item behind it
    // shows that reading resumes at the right place after the long line.
    ASSERT_EQ(kIniOk, Read("[S]\r\n" + l_Key + "=" + l_Value + "\r\nafter=1"));
    EXPECT_EQ(l_Value, Get("S", l_Key.c_str()));
    EXPECT_EQ("1", Get("S", "after"));
}

TEST_F(IniText, WideByteOrderMarksAreRefusedAndLeaveTheContent)
{
    ASSERT_EQ(kIniOk, Read("[Keep]\nk=v\n"));
    // The four-byte marks contain NULs, so they need an explicit length; built from a plain
    // literal they would stop at the first NUL.
    for (const std::string& l_Head : {std::string("\xFF\xFE[S]"), std::string("\xFE\xFF[S]"),
                                      std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)})
    {
        EXPECT_EQ(kIniErrWideText, Read(l_Head + "\nx=y\n"));
        // The refusal has to come before the old content is cleared, so the section read earlier
        // must still be there after every attempt.
        EXPECT_EQ("[Keep] k=v", Dump(m_Handle.get()));
    }
}

TEST_F(IniText, MissingFileAndOverLongPath)
{
    EXPECT_EQ(kIniErrNoFile, IniReadFromFileW(m_Handle.get(), (m_Dir / L"missing.ini").c_str()));
    EXPECT_EQ(kIniErrNoFile, IniReadFromFileW(m_Handle.get(), L""));
    // A path the engine cannot record whole is refused, never cut short.
    const std::wstring l_Long = m_Dir.Path() + std::wstring(300 - m_Dir.Path().size(), L'a');
    // The path is padded to exactly 300 characters. The scratch directory's own path must not be
    // longer than that, or the unsigned subtraction would wrap round to a huge count.
    EXPECT_EQ(kIniErrCannotOpen, IniReadFromFileW(m_Handle.get(), l_Long.c_str()));
    EXPECT_EQ(L'\0', m_Handle->m_WidePath[0]);
}

TEST_F(IniText, LookupsIgnoreCaseAndBlanksUnlessCaseSensitive)
{
    ASSERT_EQ(kIniOk, Read("[Sect]\nKey=v\n"));
    EXPECT_EQ("v", Get("  sECT ", " kEY  "));
    EXPECT_EQ(1, IniItemExists(m_Handle.get(), "SECT", "key"));
    // The flag turns off more than case folding: names are no longer trimmed either, so " Sect"
    // with a leading blank fails although its letters match.
    m_Handle->m_CaseSensitive = 1;
    EXPECT_EQ(0, IniItemExists(m_Handle.get(), "SECT", "Key"));
    EXPECT_EQ(0, IniItemExists(m_Handle.get(), " Sect", "Key"));
    EXPECT_EQ(1, IniItemExists(m_Handle.get(), "Sect", "Key"));
    // The result is signed like that of strcmp. Blanks at either end are ignored, but a blank
    // inside counts, so "abc x" sorts after "abc".
    EXPECT_LT(IniCompareNoCase("abc", "abd"), 0);
    EXPECT_GT(IniCompareNoCase("abc x", "abc"), 0);
    EXPECT_EQ(0, IniCompareNoCase("  abc  ", "ABC"));
}

TEST_F(IniText, EditsAndRemovals)
{
    EXPECT_EQ(kIniErrEmptyName, IniPutString(m_Handle.get(), "", "k", "v"));
    EXPECT_EQ(kIniErrEmptyName, IniPutRawString(m_Handle.get(), "S", "", "v", kIniNoQuote));
    EXPECT_EQ(1, IniPutRawString(m_Handle.get(), " S ", " k ", "  raw  ", kIniNoQuote));
    EXPECT_EQ(1, IniPutRawString(m_Handle.get(), "T", "k", "1", kIniSingleQuote));
    // The names match S and k without regard to case, so the existing item is replaced in place.
    // It keeps its first spelling and its position ahead of T.
    EXPECT_EQ(1, IniPutRawString(m_Handle.get(), "s", "K", "again", kIniNoQuote));
    EXPECT_EQ("[S] k=again\n[T] k='1'", Dump(m_Handle.get()));
    // A section created by an edit has no line in any file, which is marked by -1.
    EXPECT_EQ(-1, IniSectionAt(m_Handle.get(), 1)->m_Line);

    // With replacing off, a second k is added behind the first. Lookups and removal both take the
    // first match, so removing k once uncovers the value "second".
    m_Handle->m_ReplaceDuplicates = 0;
    EXPECT_EQ(1, IniPutRawString(m_Handle.get(), "S", "k", "second", kIniNoQuote));
    EXPECT_EQ("again", Get("S", "k"));
    EXPECT_EQ(1, IniRemoveItem(m_Handle.get(), "S", "k"));
    EXPECT_EQ("second", Get("S", "k"));
    EXPECT_EQ(0, IniRemoveItem(m_Handle.get(), "S", "nothing"));

    ASSERT_NE(nullptr, IniFindSection(m_Handle.get(), "T"));
    EXPECT_EQ(1, IniRemoveSection(m_Handle.get(), "t"));
    // The removed section's memory is gone, so the handle must not keep pointing at it as the
    // current one.
    EXPECT_EQ(nullptr, m_Handle->m_pCurrent);
    EXPECT_EQ(0, IniRemoveSection(m_Handle.get(), "T"));
    EXPECT_EQ("<missing>", Get("T", "k"));
    EXPECT_EQ("[S] k=second", Dump(m_Handle.get()));
}

TEST_F(IniText, EscapingRoundTripsEveryByte)
{
    // The outer blanks are trimmed by the store, while the tab inside becomes a backslash and a t.
    // Fetching turns it back into a tab.
    ASSERT_EQ(1, IniPutString(m_Handle.get(), "S", "k", " a\tb "));
    const IniItem* l_pItem = IniFindItem(IniFindSection(m_Handle.get(), "S"), 0, "k");
    EXPECT_STREQ("a\\tb", l_pItem->m_Value.get());
    EXPECT_EQ(kIniDoubleQuote, l_pItem->m_Quote);
    EXPECT_EQ("a\tb", Get("S", "k"));

    ASSERT_EQ(1, IniPutString(m_Handle.get(), "S", "k", "q\"\\\x01\x7f\n\xe9"));
    // l_pItem is still used after the second put, which relies on replacement keeping the item and
    // changing just its value. Control bytes without a short form become \x and two digits, while
    // 0xE9 is stored as it is.
    EXPECT_STREQ("q\\\"\\\\\\x01\\x7f\\n\xe9", l_pItem->m_Value.get());

    std::string l_All;
    // The loop starts at 1 because a zero byte would end the C string handed to the store.
    for (int l_Byte = 1; l_Byte < 256; ++l_Byte) l_All += static_cast<char>(l_Byte);
    // Blanks at the ends are trimmed by the store, so the bytes are framed.
    const std::string l_Framed = "<" + l_All + ">";
    ASSERT_EQ(1, IniPutString(m_Handle.get(), "S", "all", l_Framed.c_str()));
    EXPECT_EQ(l_Framed, Get("S", "all"));
}

TEST_F(IniText, UnescapingValuesThatWereNeverEscaped)
{
    struct tCase
    {
        const char* m_pStored;
        const char* m_pFetched;
    };
    // A hex escape takes exactly two digits: in a\x41b the b is also a hex digit, yet it stays as
    // text and the result is aAb. A backslash before an unknown letter, or at the very end, is
    // dropped.
    const tCase l_Cases[] = {
        {"C:\\temp\\new", "C:\temp\new"}, // kept as it always was: a folder path loses its "\t"
        {"a\\x41b", "aAb"},
        {"a\\\\b", "a\\b"},
        {"end\\", "end"},
        {"\\q\"", "q\""},
        {"cut\\x4", "cutx4"}, // an escape cut short by the end stops there
        {"cut\\x", "cutx"},
    };
    for (const tCase& l_Case : l_Cases)
    {
        // The raw store skips escaping, so the backslashes reach the item unchanged and the fetch
        // alone is under test.
        ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "S", "k", l_Case.m_pStored, kIniDoubleQuote));
        EXPECT_EQ(l_Case.m_pFetched, Get("S", "k")) << l_Case.m_pStored;
    }
}

TEST_F(IniText, ScratchBufferFollowsTheValue)
{
    const std::string l_Big(5000, 'b');
    ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "S", "big", l_Big.c_str(), kIniNoQuote));
    ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "S", "small", "s", kIniNoQuote));
    EXPECT_EQ(l_Big, Get("S", "big"));
    // The buffer grows to fit the value and its terminator, 5000 + 1 bytes. Fetching the short
    // value afterwards brings it back down to 256, so one large value does not hold on to its
    // memory.
    EXPECT_EQ(5001u, m_Handle->m_ScratchSize);
    EXPECT_EQ("s", Get("S", "small"));
    EXPECT_EQ(256u, m_Handle->m_ScratchSize);
    // The pointer starts out non-null to prove that a failed lookup clears it. A caller therefore
    // cannot go on using an earlier value by mistake.
    const char* l_pValue = "untouched";
    EXPECT_EQ(0, IniGetString(m_Handle.get(), "S", "none", &l_pValue));
    EXPECT_EQ(nullptr, l_pValue);
}

TEST_F(IniText, NumbersTable)
{
    struct tCase
    {
        const char* m_pText;
        int m_IntResult;
        i32 m_Int;
        int m_UIntResult;
        u32 m_UInt;
    };
    // The result is 1 for a number, 0 for a blank value and an error code for anything else. The
    // rows sit on both sides of each limit: 2147483648 fits just the unsigned form and 4294967296
    // neither. The unsigned form accepts a plus sign but refuses a minus, even in -0.
    const tCase l_Cases[] = {
        {" -2147483648 ", 1, INT32_MIN, kIniErrNotUInt, 0},
        {"2147483647", 1, INT32_MAX, 1, 2147483647u},
        {"2147483648", kIniErrNotInt, 0, 1, 2147483648u},
        {"4294967295", kIniErrNotInt, 0, 1, 4294967295u},
        {"4294967296", kIniErrNotInt, 0, kIniErrNotUInt, 0},
        {"99999999999999999999999", kIniErrNotInt, 0, kIniErrNotUInt, 0},
        {"+7", 1, 7, 1, 7},
        {"-0", 1, 0, kIniErrNotUInt, 0},
        {"1 2", kIniErrNotInt, 0, kIniErrNotUInt, 0},
        {"- 1", kIniErrNotInt, 0, kIniErrNotUInt, 0},
        {"+-1", kIniErrNotInt, 0, kIniErrNotUInt, 0},
        {"0x10", kIniErrNotInt, 0, kIniErrNotUInt, 0},
        {"-", kIniErrNotInt, 0, kIniErrNotUInt, 0},
        {"   ", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const tCase& l_Case : l_Cases)
    {
        // The store trims, so blanks around a number are put into the item directly.
        ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "S", "n", "x", kIniNoQuote));
        SetStored("S", "n", l_Case.m_pText);
        // Both outputs restart at 0 for each row, so a number from the row before cannot satisfy
        // this one.
        i32 l_Int = 0;
        u32 l_UInt = 0;
        EXPECT_EQ(l_Case.m_IntResult, IniGetInt(m_Handle.get(), "S", "n", &l_Int)) << l_Case.m_pText;
        EXPECT_EQ(l_Case.m_Int, l_Int) << l_Case.m_pText;
        EXPECT_EQ(l_Case.m_UIntResult, IniGetUInt(m_Handle.get(), "S", "n", &l_UInt)) << l_Case.m_pText;
        EXPECT_EQ(l_Case.m_UInt, l_UInt) << l_Case.m_pText;
    }
    // The start value of 5 shows that a missing key leaves the caller's variable untouched, so a
    // default set beforehand survives.
    i32 l_Int = 5;
    EXPECT_EQ(0, IniGetInt(m_Handle.get(), "S", "missing", &l_Int));
    EXPECT_EQ(5, l_Int);
    EXPECT_EQ(10, HexDigitValue('A'));
    EXPECT_EQ(15, HexDigitValue('f'));
    EXPECT_EQ(-1, HexDigitValue('g'));
}

TEST_F(IniText, WrittenBytes)
{
    // The relaxed flag is needed here: a default read would drop k=before, which stands ahead of
    // the first header.
    ASSERT_EQ(kIniOk, Read("k=before\n[A]\na=1\n[B]\nb=\"two\"\n", kIniReadRelaxed));
    ASSERT_EQ(1, IniPutString(m_Handle.get(), "New", "n", "x\ny"));
    // A raw value is written without escaping, so its line feed becomes a real CR LF in the file.
    // The same character in n was escaped by IniPutString and stays on one line.
    ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "New", "raw", "line\nbreak", kIniNoQuote));

    int l_Result = 0;
    EXPECT_EQ("k = before\r\n\r\n[A]\r\na = 1\r\n\r\n[B]\r\nb = \"two\"\r\n\r\n"
              "[New]\r\nn = \"x\\ny\"\r\nraw = line\r\nbreak\r\n\r\n",
              Written(&l_Result));
    EXPECT_EQ(kIniOk, l_Result);

    // This replaces the default flags altogether, so the blanks around the equals sign go as well.
    // The sections read without blank lines between them stay packed together, while New, added by
    // an edit, is set apart by one.
    m_Handle->m_WriteFlags = kIniWriteBlankLineLayout | kIniWriteBom;
    EXPECT_EQ("\xEF\xBB\xBFk=before\r\n[A]\r\na=1\r\n[B]\r\nb=\"two\"\r\n\r\n"
              "[New]\r\nn=\"x\\ny\"\r\nraw=line\r\nbreak\r\n\r\n",
              Written(&l_Result));
    EXPECT_EQ(kIniOk, l_Result);
}

TEST_F(IniText, LongValuesSplitAndJoinAgain)
{
    // The text is 83 characters long. With the key, the separator and any quotes it passes the
    // width of 80, so both long items are split while Short stays whole.
    const std::string l_Value = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
    ASSERT_EQ(1, IniPutString(m_Handle.get(), "S", "Key", l_Value.c_str()));
    // Plain is two characters longer than Key but spends none on quotes, so its pieces also hold
    // 80 - 3 - 14 = 63 characters.
    ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "S", "Plain", l_Value.c_str(), kIniNoQuote));
    ASSERT_EQ(1, IniPutString(m_Handle.get(), "S", "Short", "s"));
    int l_Result = 0;
    const std::string l_Text = Written(&l_Result);
    ASSERT_EQ(kIniOk, l_Result);
    // Width 80: room for 80 - 3 - 12 - 2 = 63 characters per quoted piece, 65 per plain one.
    EXPECT_EQ("[S]\r\n"
              "Key Line0001 = \"" +
                  l_Value.substr(0, 63) +
                  "\"\r\n"
                  "Key Line0002 = \"" +
                  l_Value.substr(63) +
                  "\"\r\n"
                  "Plain Line0001 = " +
                  l_Value.substr(0, 63) +
                  "\r\n"
                  "Plain Line0002 = " +
                  l_Value.substr(63) +
                  "\r\n"
                  "Short = \"s\"\r\n\r\n",
              l_Text);

    // A second handle reads the text back, so the joined values can come from the file alone and
    // not from what m_Handle still holds.
    tIniHandlePtr l_Back(IniNew());
    const std::wstring l_Path = m_Dir / L"back.ini";
    WriteFileBytes(l_Path, l_Text);
    ASSERT_EQ(kIniOk, IniReadFromFileW(l_Back.get(), l_Path.c_str()));
    // Unquoted pieces are trimmed when they are read, so the blank at the seam is lost.
    ASSERT_EQ(' ', l_Value[63]);
    EXPECT_EQ("[S] Key=\"" + l_Value + "\" Plain=" + l_Value.substr(0, 63) + l_Value.substr(64) + " Short=\"s\"",
              Dump(l_Back.get()));

    // With a blank as the wrap character each piece ends after the last blank that fits.
    m_Handle->m_WrapChar = ' ';
    const std::string l_Wrapped = Written(&l_Result);
    ASSERT_EQ(kIniOk, l_Result);
    // The piece ends after 57 characters. Adding "lambda" would reach 63, but the blank behind it
    // would be the 64th, so the break falls back to the blank after "kappa".
    EXPECT_NE(std::string::npos, l_Wrapped.find("Key Line0001 = \"alpha beta gamma delta epsilon zeta eta theta iota "
                                                "kappa \"\r\n"));
    EXPECT_NE(std::string::npos, l_Wrapped.find("Key Line0002 = \"lambda mu nu xi omicron pi\"\r\n"));
}

TEST_F(IniText, KeysTooLongToSplitFail)
{
    const std::string l_Value(100, 'v');
    struct tCase
    {
        u64 m_KeyLength;
        int m_Quote;
        int m_Result;
    };
    // The suffix " Line0001" takes 9 characters. A quoted key of 65 leaves 80 - 3 - 74 - 2 = 1
    // character per piece, which is enough, and 66 leaves 0. Without quotes the limit moves up by
    // two, to 67.
    for (const tCase& l_Case : {tCase{65, kIniDoubleQuote, kIniOk}, tCase{66, kIniDoubleQuote, kIniErrNoRoom},
                                tCase{67, kIniNoQuote, kIniOk}, tCase{68, kIniNoQuote, kIniErrNoRoom}})
    {
        tIniHandlePtr l_Handle(IniNew());
        // Each case gets an empty handle. Otherwise the key that cannot be split would still be
        // there and make the next write fail too.
        m_Handle.swap(l_Handle);
        const std::string l_Key(l_Case.m_KeyLength, 'k');
        ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "S", l_Key.c_str(), l_Value.c_str(), l_Case.m_Quote));
        int l_Result = 0;
        Written(&l_Result);
        EXPECT_EQ(l_Case.m_Result, l_Result) << l_Case.m_KeyLength;
    }
}

TEST_F(IniText, UnnamedSectionIsWrittenFirstWithoutHeader)
{
    ASSERT_EQ(kIniOk, Read("a=1\n[S]\nb=2\n", kIniReadRelaxed));
    // Assigning the flags outright drops the defaults, so the expected text depends on this one
    // flag.
    m_Handle->m_WriteFlags = kIniWriteSpacedEquals;
    EXPECT_EQ("a = 1\r\n\r\n[S]\r\nb = 2\r\n\r\n", Written());
}

TEST_F(IniText, HasFileChanged)
{
    const std::wstring l_Path = m_Dir / L"watched.ini";
    WriteFileBytes(l_Path, "[S]\nk=v\n");
    ASSERT_EQ(kIniOk, IniReadFromFileW(m_Handle.get(), l_Path.c_str()));
    // Reading alone records nothing to compare with. The check works only after the handle has
    // written the file, which stores its path and time.
    EXPECT_EQ(kIniErrNeverWritten, IniHasFileChanged(m_Handle.get()));

    const std::string l_Narrow = nKavriTest::Narrow(l_Path);
    ASSERT_EQ(kIniOk, IniWriteToFile(m_Handle.get(), l_Narrow.c_str()));
    EXPECT_EQ(0, IniHasFileChanged(m_Handle.get()));
    EXPECT_STREQ(l_Narrow.c_str(), m_Handle->m_Path);

    // The explicit time set after this write keeps the result independent of how fast the test
    // runs, since two quick writes could carry nearly the same time.
    WriteFileBytes(l_Path, "[S]\nk=other\n");
    // Another program's write, one second after the recorded time.
    SetLastWriteTime(l_Path, m_Handle->m_LastWriteTime + nKavriTest::kFileTimeOneSecond);
    EXPECT_EQ(1, IniHasFileChanged(m_Handle.get()));

    ASSERT_TRUE(DeleteFileW(l_Path.c_str()));
    EXPECT_EQ(kIniErrNoFile, IniHasFileChanged(m_Handle.get()));
}

TEST_F(IniText, WriteToOpenFile)
{
    const std::wstring l_Path = m_Dir / L"open.ini";
    // The old content is longer than the new text, so bytes left behind by a missing truncation
    // would show in the final comparison.
    WriteFileBytes(l_Path, std::string(500, 'x'));
    // The mode opens the file for reading and writing without emptying it, and binary keeps CR LF
    // pairs unchanged.
    FILE* l_pFile = _wfopen(l_Path.c_str(), L"r+b");
    ASSERT_NE(nullptr, l_pFile);
    ASSERT_EQ(1, IniPutRawString(m_Handle.get(), "S", "k", "v", kIniDoubleQuote));
    // Under the handle's default write flags the call is refused. The flags set next let it
    // through.
    EXPECT_EQ(kIniErrRefused, IniWriteToOpenFile(m_Handle.get(), l_pFile));
    m_Handle->m_WriteFlags = kIniWriteSpacedEquals | kIniWriteBom;
    EXPECT_EQ(kIniOk, IniWriteToOpenFile(m_Handle.get(), l_pFile));
    const std::string l_Written = "\xEF\xBB\xBF[S]\r\nk = \"v\"\r\n\r\n";
    // A rewrite that fails in the middle (this value must be split, and its key leaves no room) puts the
    // old content back rather than leave the file empty or half written.
    ASSERT_EQ(1, IniPutString(m_Handle.get(), "T", std::string(70, 'k').c_str(), std::string(100, 'v').c_str()));
    // The key of 70 leaves 80 - 3 - 79 - 2 = -4 characters, so the write fails at T, after S. What
    // must come back is the result of the previous successful write, not the original 500
    // characters.
    EXPECT_EQ(kIniErrNoRoom, IniWriteToOpenFile(m_Handle.get(), l_pFile));
    // Closing flushes what the stream still buffers, so it has to come before the bytes are read
    // back.
    std::fclose(l_pFile);
    EXPECT_EQ(l_Written, ReadFileBytes(l_Path));
    EXPECT_EQ(kIniErrNoFile, IniWriteToOpenFile(m_Handle.get(), nullptr));
}

TEST_F(IniText, ListOperations)
{
    ListHandle l_List;
    int l_Values[3] = {1, 2, 3};
    ASSERT_EQ(1, ListNewHandle(l_List, 2));
    EXPECT_EQ(2u, l_List.m_Capacity);
    // The third entry goes past the capacity of 2, so the append has to grow the list.
    for (int& l_Value : l_Values) ASSERT_EQ(1, ListAppend(l_List, &l_Value));
    EXPECT_EQ(3u, ListCount(l_List));
    EXPECT_EQ(3u, l_List.m_Capacity);
    // A comparer returns 0 for a match, as strcmp does. The last argument is not needed here.
    const auto l_Compare = [](const void* a_pEntry, const void* a_pKey, int) {
        return *static_cast<const int*>(a_pEntry) == *static_cast<const int*>(a_pKey) ? 0 : 1;
    };
    const int l_Key = 3;
    EXPECT_EQ(3u, ListFindIndex(l_List, l_Compare, &l_Key, 0));
    // Positions start at 1, and removing an entry closes the gap: the value 3 moves from position
    // 3 to 2. Position 3 is then past the end and gives null, just as 0 does.
    ListRemoveEntry(l_List, 1);
    EXPECT_EQ(2u, ListFindIndex(l_List, l_Compare, &l_Key, 0));
    EXPECT_EQ(nullptr, ListGetEntry(l_List, 0));
    EXPECT_EQ(nullptr, ListGetEntry(l_List, 3));
    // Shrinking below the two entries still held is refused, so a resize cannot drop entries.
    EXPECT_EQ(0, ListResizeHandle(l_List, 1));
    ASSERT_EQ(1, ListResizeHandle(l_List, 8));
    // This reads the raw array, which counts from 0, so 7 is the last of the 8 slots. Slots added
    // by a resize must be null.
    EXPECT_EQ(nullptr, l_List.m_pEntries[7]);
}

} // namespace
