/*
 * Checks the run-time loading of Windows libraries in three layers: the conversion of UTF-8 text
 * into a growing UTF-16 buffer, the functions that load a module and look up its symbols, and
 * tLibrary, which keeps a module together with its loaded flag. Errors go into a status, and a
 * status that holds one makes later loads and lookups return at once, which keeps the first
 * report. The program also replaces the non-throwing array new, so that a test can make one chosen
 * allocation fail by setting a counter.
 */
#include "guarded_text.h"
#include "json_member.h"
#include "qxkrel/library.h"
#include "qxkrel/qxdynlib/dynload.h"
#include "qxkrel/qxdynlib/utf8_to_utf16.h"
#include "qxkrel/qxdynlib/wide_buffer.h"
#include "qxkrel/status.h"
#include "statuspayload/json_status.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

using namespace nQXKREL000;
using nKavriTest::cGuardedText;
using nKavriTest::cScratchDir;
using nKavriTest::JsonMember;
using nKavriTest::Narrow;
using nQXKRELS100::tStatus;

namespace
{

// When above 0, counts down the coming non-throwing array allocations; the one that reaches 0 fails.
int g_FailingArrayAllocation = 0;

} // namespace

// The test program's own non-throwing array allocation, so that a test can make one of them fail.
void* operator new[](std::size_t a_Size, const std::nothrow_t&) noexcept
{
    // With the counter at 2, the first call lowers it to 1 and allocates, and the second reaches 0
    // and returns null. At 0 the countdown is off, so later calls allocate again.
    if (g_FailingArrayAllocation > 0 && --g_FailingArrayAllocation == 0) return nullptr;
    try
    {
        // Forwards to the throwing form and turns its exception into null, since an exception
        // leaving a noexcept function would end the program.
        return ::operator new[](a_Size);
    }
    catch (...)
    {
        return nullptr;
    }
}

namespace
{

// A library that comes with Windows, and a function it exports, so the tests need no library of
// their own.
constexpr const char* kSystemLibrary = "version.dll";
constexpr const char* kSystemSymbol = "GetFileVersionInfoSizeW";

std::wstring SystemLibraryPath()
{
    wchar_t l_Folder[MAX_PATH];
    GetSystemDirectoryW(l_Folder, MAX_PATH);
    // GetSystemDirectoryW returns the folder without a trailing backslash.
    return std::wstring(l_Folder) + L"\\" + nKavriTest::Widen(kSystemLibrary);
}

std::u16string Convert(const char* a_pUtf8)
{
    tJsonStatus l_Status;
    tWideBuffer l_Wide;
    EXPECT_TRUE(Utf8ToUtf16(a_pUtf8, l_Wide, l_Status));
    EXPECT_EQ(0, l_Status.Code());
    // Built from the length and not up to the NUL, so a surplus or missing unit shows in the
    // comparison.
    return std::u16string(l_Wide.Data(), l_Wide.Length());
}

} // namespace

TEST(Utf8ToUtf16, ConvertsEachSequenceLength)
{
    EXPECT_EQ(u"a\u00E9\u20AC\U0001F600", Convert("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten
    // bits, 0x200, give 0xDE00.
    EXPECT_EQ((std::u16string{0xD83D, 0xDE00}), Convert("\xF0\x9F\x98\x80")) << "a surrogate pair";
    // Such bytes come out as units of the same value, whereas a sequence that was begun and cut
    // off becomes U+FFFD.
    EXPECT_EQ((std::u16string{0x80, 0xFF, 'x'}), Convert("\x80\xFF"
                                                         "x"))
        << "bytes that start no sequence";
    EXPECT_EQ(u"", Convert(""));
}

// One U+FFFD stands for the whole cut-off sequence, whether one, two or three of its bytes are
// present. F0 announces three more bytes, so a converter that trusted the first byte would step
// over the NUL.
TEST(Utf8ToUtf16, CutOffSequencesStopAtTheNul)
{
    cGuardedText l_Guard;
    struct tCase
    {
        const char* m_pUtf8;
        std::u16string m_Wide;
    };
    const tCase l_Cases[] = {
        {"a\xC3", u"a\uFFFD"},
        {"a\xE2\x82", u"a\uFFFD"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF0", u"\uFFFD"},
    };
    for (const tCase& l_Case : l_Cases)
    {
        tJsonStatus l_Status;
        tWideBuffer l_Wide;
        EXPECT_TRUE(Utf8ToUtf16(l_Guard.Place(l_Case.m_pUtf8), l_Wide, l_Status));
        EXPECT_EQ(l_Case.m_Wide, std::u16string(l_Wide.Data(), l_Wide.Length()));
    }
}

TEST(Utf8ToUtf16, BufferGrowsByHalfFromAtLeast127Units)
{
    tJsonStatus l_Status;
    tWideBuffer l_Wide;
    EXPECT_EQ(0u, l_Wide.Capacity());
    // Fills the first allocation exactly, so the next unit forces a growth.
    ASSERT_TRUE(Utf8ToUtf16(std::string(127, 'a').c_str(), l_Wide, l_Status));
    EXPECT_EQ(127u, l_Wide.Capacity());
    ASSERT_TRUE(l_Wide.Append(u'b', l_Status));
    // Half of 127, rounded down, is 63, and 127 + 63 = 190.
    EXPECT_EQ(190u, l_Wide.Capacity());
    EXPECT_EQ(128u, l_Wide.Length());
    EXPECT_EQ(u'b', l_Wide.Data()[127]);
    // Append must keep the text terminated after it has moved to the larger buffer.
    EXPECT_EQ(u'\0', l_Wide.Data()[128]);
}

TEST(DynLoad, LoadsTheFileThatItsUtf8PathNames)
{
    cScratchDir l_Scratch;
    // A folder name with a Latin-1 letter, a BMP symbol and a character outside the BMP: in the ANSI code
    // page it would name another folder.
    const std::wstring l_Folder = l_Scratch / L"Biblioth\u00E8que \u2603 \U0001F600";
    ASSERT_TRUE(CreateDirectoryW(l_Folder.c_str(), nullptr));
    const std::wstring l_Copy = l_Folder + L"\\copied.dll";
    ASSERT_TRUE(CopyFileW(SystemLibraryPath().c_str(), l_Copy.c_str(), TRUE));

    tJsonStatus l_Status;
    HMODULE l_Module = DynLoadLibrary(Narrow(l_Copy).c_str(), l_Status);
    ASSERT_NE(nullptr, l_Module) << l_Status.Json();
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_NE(nullptr, DynGetSymbol(l_Module, kSystemSymbol, l_Status));
    EXPECT_EQ(0, l_Status.Code());

    // Takes the handle by reference and sets it to null, which makes a second release harmless.
    // Windows does not delete the file of a loaded library, so the copy must be unloaded before
    // its folder can go.
    ReleaseLibraryHandle(l_Module);
    EXPECT_EQ(nullptr, l_Module);
    ReleaseLibraryHandle(l_Module); // a null handle is left alone
}

TEST(DynLoad, MissingLibraryReportsItsPathAndTheSystemError)
{
    cScratchDir l_Scratch;
    const std::string l_Path = Narrow(l_Scratch / L"n\u00F6ne.dll");
    tJsonStatus l_Status;
    EXPECT_EQ(nullptr, DynLoadLibrary(l_Path.c_str(), l_Status));
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    const char* l_pJson = l_Status.Json();
    EXPECT_EQ("qxkrelerr_invalidParameter", JsonMember(l_pJson, {"error_constant"}));
    EXPECT_EQ("platform/qxkrel/qxdynlib/dynload.cpp", JsonMember(l_pJson, {"file"}));
    EXPECT_EQ("kavri", JsonMember(l_pJson, {"component"}));
    EXPECT_EQ("failed to qxdynlib_load library", JsonMember(l_pJson, {"qxdynlib_debug", "debug"}));
    // The path holds a letter outside ASCII, so this also checks that it passes through the JSON
    // unchanged.
    EXPECT_EQ(l_Path, JsonMember(l_pJson, {"qxdynlib_debug", "path"}));
    EXPECT_EQ("win32", JsonMember(l_pJson, {"internal_error", "api"}));
    EXPECT_EQ(std::to_string(ERROR_MOD_NOT_FOUND), JsonMember(l_pJson, {"internal_error", "code"}));
    // Only its presence is checked, because the system's message text depends on the language of
    // Windows.
    EXPECT_TRUE(JsonMember(l_pJson, {"internal_error", "string"}));
    // The members stand in their order: the location, then the module object, then the system error.
    const std::string l_Text = l_pJson;
    EXPECT_LT(l_Text.find("\"component\""), l_Text.find("\"qxdynlib_debug\""));
    EXPECT_LT(l_Text.find("\"qxdynlib_debug\""), l_Text.find("\"internal_error\""));
}

TEST(DynLoad, MissingSymbolReportsItsName)
{
    tJsonStatus l_Status;
    HMODULE l_Module = DynLoadLibrary(kSystemLibrary, l_Status);
    ASSERT_NE(nullptr, l_Module);
    EXPECT_EQ(nullptr, DynGetSymbol(l_Module, "NoSuchEntryPoint", l_Status));
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_EQ("NoSuchEntryPoint", JsonMember(l_Status.Json(), {"qxdynlib_debug", "qxdynlib_symbol"}));
    // A failed lookup carries the same debug text as a failed load; the two differ in having a
    // qxdynlib_symbol or a path member.
    EXPECT_EQ("failed to qxdynlib_load library", JsonMember(l_Status.Json(), {"qxdynlib_debug", "debug"}));
    EXPECT_EQ(std::to_string(ERROR_PROC_NOT_FOUND), JsonMember(l_Status.Json(), {"internal_error", "code"}));
    EXPECT_FALSE(JsonMember(l_Status.Json(), {"qxdynlib_debug", "path"}));

    // Once the status holds an error, every later lookup returns at once, the first report stays.
    const std::string l_First = l_Status.Json();
    EXPECT_EQ(nullptr, DynGetSymbol(l_Module, kSystemSymbol, l_Status));
    EXPECT_EQ(nullptr, DynLoadLibrary(kSystemLibrary, l_Status));
    EXPECT_EQ(l_First, l_Status.Json());

    // Needs a new status, since the old one would end the call before the null module mattered.
    tJsonStatus l_Fresh;
    EXPECT_EQ(nullptr, DynGetSymbol(nullptr, kSystemSymbol, l_Fresh)) << "no module: never the program's own";
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Fresh.Code());
    ReleaseLibraryHandle(l_Module);
}

TEST(DynLoad, NothingIsLoadedWhenThePathDidNotConvert)
{
    cScratchDir l_Scratch;
    // The first 127 units of the long path, which the first allocation holds, name a real library.
    std::wstring l_Short = l_Scratch.Path();
    // Pads the name to 127 units: a scratch path of 40 units gets 83 letters and the 4 of ".dll".
    // The path may have at most 123 units, or the unsigned subtraction wraps.
    l_Short += std::wstring(127 - l_Short.size() - 4, L'x') + L".dll";
    ASSERT_EQ(127u, l_Short.size());
    ASSERT_TRUE(CopyFileW(SystemLibraryPath().c_str(), l_Short.c_str(), TRUE));
    const std::string l_Long = Narrow(l_Short) + "-and-more.dll";

    tJsonStatus l_Status;
    // The first allocation holds 127 units and the next comes with unit 128. The count is right
    // only while the load makes no other non-throwing array allocation before that.
    g_FailingArrayAllocation = 2; // the wide path's second growth
    HMODULE l_Module = DynLoadLibrary(l_Long.c_str(), l_Status);
    // Switched off before the checks, so that a countdown that was not used up cannot fail an
    // allocation in them.
    g_FailingArrayAllocation = 0;
    EXPECT_EQ(nullptr, l_Module);
    EXPECT_EQ(nQXKRELS100::kKRELStatusMemoryFull, l_Status.Code());
    EXPECT_EQ("qxkrelerr_memoryFull", JsonMember(l_Status.Json(), {"error_constant"}));
    EXPECT_EQ("platform/qxkrel/qxdynlib/wide_buffer.cpp", JsonMember(l_Status.Json(), {"file"}));
    // Without this object the error is the buffer's own, and no load was attempted.
    EXPECT_FALSE(JsonMember(l_Status.Json(), {"qxdynlib_debug"}));
    EXPECT_EQ(nullptr, GetModuleHandleW(l_Short.c_str())) << "the shortened path must not have been loaded";
    ReleaseLibraryHandle(l_Module);
}

TEST(Library, LoadsResolvesAndReports)
{
    tLibrary l_Library;
    tStatus l_Status;
    EXPECT_EQ(nullptr, l_Library.GetSymbol(kSystemSymbol, l_Status)) << "not loaded";
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_STREQ("platform/qxkrel/library.cpp", l_Status.m_File);

    // The failed lookup left its error in the status, which would keep Load from doing anything.
    l_Status.Clear();
    l_Library.Load(kSystemLibrary, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_TRUE(l_Library.m_Loaded);
    EXPECT_NE(nullptr, l_Library.GetSymbol(kSystemSymbol, l_Status));
    EXPECT_EQ(nullptr, l_Library.GetSymbol("NoSuchEntryPoint", l_Status));
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_EQ(nullptr, l_Library.GetSymbol(kSystemSymbol, l_Status)) << "the status holds an error";

    // The loaded state goes over to the new object, so that two objects never claim the same
    // module.
    tLibrary l_Moved = std::move(l_Library);
    EXPECT_FALSE(l_Library.m_Loaded);
    EXPECT_TRUE(l_Moved.m_Loaded);

    // A failed load leaves the library unloaded, and so does a load handed an error.
    l_Status.Clear();
    // l_Moved still holds the system library here; the failed load must leave it empty and not
    // with the earlier module.
    l_Moved.Load("no-such-library.dll", l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_FALSE(l_Moved.m_Loaded);
    EXPECT_EQ(nullptr, l_Moved.m_Module);
    // The library exists, but the status still holds the previous error, so nothing is loaded.
    l_Moved.Load(kSystemLibrary, l_Status);
    EXPECT_FALSE(l_Moved.m_Loaded);
    EXPECT_EQ(nullptr, l_Moved.m_Module);
}
