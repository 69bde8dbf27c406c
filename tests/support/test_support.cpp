/*
 * Starts the test program again as its own child, and wraps the Win32 calls for events, scratch
 * folders, files and registry values. Registrars fill one map of names to functions during static
 * initialisation; cChildProcess launches the same executable with a name from that map, and in the
 * new process RunChildIfAsked looks the name up and runs its function. Each process or event
 * handle belongs to the object that holds it and is closed by its destructor.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace nKavriTest
{

namespace
{

std::map<std::string, tChildMain>& Children()
{
    // Built on first use, because registrars in other source files may run before this file's own
    // statics are initialised.
    static std::map<std::string, tChildMain> l_Children;
    return l_Children;
}

// Turns a"b into "a\"b"; an empty argument becomes "", so it still takes its place in the child's
// list.
std::wstring QuoteArgument(const std::wstring& a_Arg)
{
    std::wstring l_Quoted = L"\"";
    for (wchar_t l_Char : a_Arg)
    {
        if (l_Char == L'"') l_Quoted += L'\\';
        l_Quoted += l_Char;
    }
    return l_Quoted + L"\"";
}

} // namespace

tChildRegistrar::tChildRegistrar(const char* a_Name, tChildMain a_Main)
{
    Children()[a_Name] = std::move(a_Main);
}

bool RunChildIfAsked(int a_Argc, wchar_t** a_Argv, int& a_rExitCode)
{
    if (a_Argc < 3 || std::wstring(a_Argv[1]) != L"--child") return false;
    auto l_Found = Children().find(Narrow(a_Argv[2]));
    if (l_Found == Children().end())
    {
        // An unknown name still counts as dispatched, so the child ends with 100 instead of
        // running the whole test suite.
        a_rExitCode = 100;
        return true;
    }
    std::vector<std::wstring> l_Args(a_Argv + 3, a_Argv + a_Argc);
    a_rExitCode = l_Found->second(l_Args);
    return true;
}

cChildProcess::cChildProcess(const char* a_Name, const std::vector<std::wstring>& a_Args)
{
    wchar_t l_Self[MAX_PATH];
    GetModuleFileNameW(nullptr, l_Self, MAX_PATH);
    // The program's path comes first, which puts --child at index 1 and the name at index 2, where
    // RunChildIfAsked looks. The name goes unquoted: KAVRI_TEST_CHILD makes it from an identifier,
    // which has no spaces.
    std::wstring l_CommandLine = QuoteArgument(l_Self) + L" --child " + Widen(a_Name);
    for (const auto& l_Arg : a_Args) l_CommandLine += L" " + QuoteArgument(l_Arg);
    STARTUPINFOW l_Startup{};
    l_Startup.cb = sizeof l_Startup;
    // Under Wine a process start now and then fails on a loaded machine and works when it is asked again;
    // a child that cannot be started after a few tries fails the test that needed it, with the reason.
    constexpr int kStartTries = 5;
    for (int l_Try = 0; l_Try < kStartTries && !m_Process; ++l_Try)
    {
        // The pauses grow: 100, 200, 300 and 400 ms, one second in all before the fifth try.
        if (l_Try > 0) Sleep(100 * l_Try);
        PROCESS_INFORMATION l_Info{};
        // CreateProcessW may write into the command line, so it gets the string's own buffer. No
        // handles are inherited; parent and child meet through named events.
        if (CreateProcessW(l_Self, l_CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &l_Startup,
                           &l_Info))
        {
            CloseHandle(l_Info.hThread);
            m_Process = l_Info.hProcess;
        }
        else
            std::fprintf(stderr, "starting the child \"%s\" failed with error %lu\n", a_Name, GetLastError());
    }
}

cChildProcess::~cChildProcess()
{
    Kill();
}

// Also gives -1 at once for a child that never started. After a time-out the child runs on and can
// be waited for again. A crash that test_main.cpp catches shows as 0xC0DE, which is 49374.
int cChildProcess::Wait(DWORD a_TimeoutMs)
{
    if (!m_Process || WaitForSingleObject(m_Process, a_TimeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD l_Code = 0;
    GetExitCodeProcess(m_Process, &l_Code);
    return static_cast<int>(l_Code);
}

// Can be called repeatedly: the handle is cleared at the end, so the destructor finds nothing left
// to do.
void cChildProcess::Kill()
{
    if (!m_Process) return;
    if (WaitForSingleObject(m_Process, 0) != WAIT_OBJECT_0)
    {
        TerminateProcess(m_Process, 99);
        // TerminateProcess only requests the end; waiting ensures that the child is gone before
        // the caller goes on.
        WaitForSingleObject(m_Process, INFINITE);
    }
    CloseHandle(m_Process);
    m_Process = nullptr;
}

// Whichever process comes first creates the event and the other opens it, so start order does not
// matter. An event already set stays set when opened.
cNamedEvent::cNamedEvent(const std::wstring& a_Name)
    : m_Event(CreateEventW(nullptr, TRUE, FALSE, (L"Local\\kavri-test-" + a_Name).c_str()))
{
}

cNamedEvent::~cNamedEvent()
{
    if (m_Event) CloseHandle(m_Event);
}

bool cNamedEvent::WaitUnlessEnded(const cChildProcess& a_rChild, DWORD a_TimeoutMs)
{
    // The event stands first because the lowest signalled index is reported: a child that sets the
    // event and ends at once still counts as true.
    HANDLE l_Handles[] = {m_Event, a_rChild.Handle()};
    return WaitForMultipleObjects(2, l_Handles, FALSE, a_TimeoutMs) == WAIT_OBJECT_0;
}

cScratchDir::cScratchDir()
{
    static LONG s_Counter = 0;
    wchar_t l_Temp[MAX_PATH];
    GetTempPathW(MAX_PATH, l_Temp);
    // Process id and counter keep folders apart between and within processes, as in kavri-1234-2\.
    m_Path = std::wstring(l_Temp) + L"kavri-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(InterlockedIncrement(&s_Counter)) + L"\\";
    CreateDirectoryW(m_Path.c_str(), nullptr);
}

cScratchDir::~cScratchDir()
{
    // SHFileOperation would pull in the shell; a two-level walk is all the tests need.
    std::function<void(const std::wstring&)> l_Remove = [&](const std::wstring& a_Dir) {
        WIN32_FIND_DATAW l_Data;
        HANDLE l_Find = FindFirstFileW((a_Dir + L"*").c_str(), &l_Data);
        if (l_Find != INVALID_HANDLE_VALUE)
        {
            do
            {
                std::wstring l_Name = l_Data.cFileName;
                // In a do-while, continue still evaluates FindNextFileW, so the walk moves on.
                if (l_Name == L"." || l_Name == L"..") continue;
                std::wstring l_Full = a_Dir + l_Name;
                // DeleteFileW refuses read-only files, so the attributes are reset first.
                SetFileAttributesW(l_Full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (l_Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    l_Remove(l_Full + L"\\");
                else
                    DeleteFileW(l_Full.c_str());
            } while (FindNextFileW(l_Find, &l_Data));
            FindClose(l_Find);
        }
        // Only an empty folder can be removed, so this follows its content and the closing of the
        // search handle.
        RemoveDirectoryW(a_Dir.c_str());
    };
    l_Remove(m_Path);
}

bool SetRegistryText(const std::wstring& a_Key, const std::wstring& a_Value, const std::wstring& a_Text)
{
    HKEY l_Key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, a_Key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                        &l_Key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and counts the terminating null: "ab" gives (2 + 1) * 2 = 6.
    const LSTATUS l_Result =
        RegSetValueExW(l_Key, a_Value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(a_Text.c_str()),
                       static_cast<DWORD>((a_Text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(l_Key);
    return l_Result == ERROR_SUCCESS;
}

std::string ReadFileBytes(const std::wstring& a_Path)
{
    std::string l_Bytes;
    // Sharing everything lets a file be read while another handle has it open for writing. A file
    // that cannot be opened reads as empty.
    HANDLE l_File = CreateFileW(a_Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (l_File == INVALID_HANDLE_VALUE) return l_Bytes;
    char l_Buffer[4096];
    DWORD l_Read = 0;
    while (ReadFile(l_File, l_Buffer, sizeof l_Buffer, &l_Read, nullptr) && l_Read > 0)
        l_Bytes.append(l_Buffer, l_Read);
    CloseHandle(l_File);
    return l_Bytes;
}

void WriteFileBytes(const std::wstring& a_Path, const std::string& a_Bytes)
{
    HANDLE l_File = CreateFileW(a_Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (l_File == INVALID_HANDLE_VALUE) return;
    DWORD l_Written = 0;
    WriteFile(l_File, a_Bytes.data(), static_cast<DWORD>(a_Bytes.size()), &l_Written, nullptr);
    CloseHandle(l_File);
}

std::wstring Widen(const std::string& a_Utf8)
{
    // The conversion call rejects a length of zero, so empty text returns early; Narrow does the
    // same.
    if (a_Utf8.empty()) return {};
    // The first call only measures, the second fills. With an explicit length no terminator is
    // counted.
    int l_Length = MultiByteToWideChar(CP_UTF8, 0, a_Utf8.data(), static_cast<int>(a_Utf8.size()), nullptr, 0);
    std::wstring l_Wide(static_cast<size_t>(l_Length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, a_Utf8.data(), static_cast<int>(a_Utf8.size()), l_Wide.data(), l_Length);
    return l_Wide;
}

std::string Narrow(const std::wstring& a_Wide)
{
    if (a_Wide.empty()) return {};
    int l_Length =
        WideCharToMultiByte(CP_UTF8, 0, a_Wide.data(), static_cast<int>(a_Wide.size()), nullptr, 0, nullptr, nullptr);
    std::string l_Narrow(static_cast<size_t>(l_Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, a_Wide.data(), static_cast<int>(a_Wide.size()), l_Narrow.data(), l_Length, nullptr,
                        nullptr);
    return l_Narrow;
}

} // namespace nKavriTest
