// A host that ends with a session open, after unloading the library or not: its exit ends the library's
// threads wherever they are, and the process must end all the same. A run that does not end is killed by
// the watchdog and named.
#include "system_test_support.h"

using namespace nKavriSystemTest;
using nKavriTest::cChildProcess;
using nKavriTest::cScratchDir;

namespace
{

constexpr DWORD kHangMs = 60000;
// The host's exit races the start of the session's delivery thread: the host's FreeLibrary waits for the
// loader lock while that thread attaches, so that the exit comes as the thread leaves the runtime's
// start-up. Enough runs to meet that moment on a loaded machine.
constexpr int kRuns = 25;

// Exit codes of the host.
enum tHostExit : int
{
    kEnded,
    kNoLibrary,
    kNoSession,
    kNotFreed
};

} // namespace

// Loads the library copy named by its first argument, opens a session, unloads the library when its second
// argument says "free", and returns from its main with the session open.
KAVRI_TEST_CHILD(EndWithSessionOpen)
{
    if (a_Args.size() != 2) return kNoLibrary;
    const HMODULE l_Module = LoadLibraryW(a_Args[0].c_str());
    if (!l_Module) return kNoLibrary;
    const auto l_Initialize =
        reinterpret_cast<int32_t (*)(uint64_t*)>(reinterpret_cast<void*>(GetProcAddress(l_Module, "Kavri_Initialize")));
    uint64_t l_Session = 0;
    if (!l_Initialize || l_Initialize(&l_Session) < 0) return kNoSession;
    if (a_Args[1] == L"free" && !FreeLibrary(l_Module)) return kNotFreed;
    return kEnded;
}

class ProcessExit : public testing::TestWithParam<const wchar_t*>
{
protected:
    void SetUp() override { InstallSampleRack(L"sample.rack"); }
};

TEST_P(ProcessExit, HostThatEndsWithASessionOpenEnds)
{
    // A copy, so that the host's FreeLibrary gives back the only reference that it holds.
    cScratchDir l_Dir;
    wchar_t l_Program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, l_Program, MAX_PATH);
    std::wstring l_Library = l_Program;
    l_Library.replace(l_Library.find_last_of(L'\\') + 1, std::wstring::npos, L"kavri.dll");
    const std::wstring l_Copy = l_Dir / L"kavri-host.dll";
    ASSERT_TRUE(CopyFileW(l_Library.c_str(), l_Copy.c_str(), FALSE));
    for (int l_Run = 0; l_Run < kRuns; ++l_Run)
    {
        cChildProcess l_Host("EndWithSessionOpen", {l_Copy, GetParam()});
        ASSERT_TRUE(l_Host.Started());
        const int l_Exit = l_Host.Wait(kHangMs);
        ASSERT_NE(-1, l_Exit) << "run " << l_Run << ": the host hung at its exit";
        ASSERT_EQ(int{kEnded}, l_Exit) << "run " << l_Run;
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFreeLibrary, ProcessExit, testing::Values(L"free", L"keep"));
