// Helpers shared by the project's tests: the throw-away prefix guard, child processes of the test
// program itself and the named events they wait on, scratch folders, file contents and registry texts.
#pragma once

#include "throwaway_prefix.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace nKavriTest
{

// A child process runs the same executable with "--child NAME ARGS...". Register the entry point at
// namespace scope with KAVRI_TEST_CHILD(NAME) { ... return exitCode; }.
using tChildMain = std::function<int(const std::vector<std::wstring>& a_Args)>;
struct tChildRegistrar
{
    tChildRegistrar(const char* a_Name, tChildMain a_Main);
};
#define KAVRI_TEST_CHILD(name)                                                                                         \
    static int KavriChild_##name(const std::vector<std::wstring>& a_Args);                                             \
    static ::nKavriTest::tChildRegistrar g_KavriChildRegistrar_##name(#name, KavriChild_##name);                       \
    static int KavriChild_##name([[maybe_unused]] const std::vector<std::wstring>& a_Args)

// Runs a registered child; returns true when it was dispatched, with its exit code.
bool RunChildIfAsked(int a_Argc, wchar_t** a_Argv, int& a_rExitCode);

class cChildProcess
{
public:
    cChildProcess(const char* a_Name, const std::vector<std::wstring>& a_Args = {});
    ~cChildProcess(); // kills the child if it still runs
    cChildProcess(const cChildProcess&) = delete;
    cChildProcess& operator=(const cChildProcess&) = delete;

    bool Started() const { return m_Process != nullptr; }
    HANDLE Handle() const { return m_Process; }
    // Waits for the child to end; returns its exit code, or -1 after the time-out.
    int Wait(DWORD a_TimeoutMs = INFINITE);
    void Kill();

private:
    HANDLE m_Process = nullptr;
};

// A named manual-reset event that a parent and a child open by the same name.
class cNamedEvent
{
public:
    explicit cNamedEvent(const std::wstring& a_Name);
    ~cNamedEvent();
    cNamedEvent(const cNamedEvent&) = delete;
    cNamedEvent& operator=(const cNamedEvent&) = delete;
    HANDLE Handle() const { return m_Event; }
    void Set() { SetEvent(m_Event); }
    bool Wait(DWORD a_TimeoutMs = INFINITE) { return WaitForSingleObject(m_Event, a_TimeoutMs) == WAIT_OBJECT_0; }
    // Waits for the event or for a_rChild's end, whichever comes first: true when the event came first,
    // false when the child ended or the time ran out.
    bool WaitUnlessEnded(const cChildProcess& a_rChild, DWORD a_TimeoutMs);

private:
    HANDLE m_Event;
};

// A fresh empty folder under the prefix's temporary folder, removed with its content on destruction.
class cScratchDir
{
public:
    cScratchDir();
    ~cScratchDir();
    cScratchDir(const cScratchDir&) = delete;
    cScratchDir& operator=(const cScratchDir&) = delete;
    const std::wstring& Path() const { return m_Path; } // ends with a backslash
    std::wstring operator/(const std::wstring& a_Name) const { return m_Path + a_Name; }

private:
    std::wstring m_Path;
};

// Sets a text value under HKEY_LOCAL_MACHINE in the 32-bit view, where the driver software keeps its
// folders, creating the key; false when that fails. Only for the throw-away prefix.
bool SetRegistryText(const std::wstring& a_Key, const std::wstring& a_Value, const std::wstring& a_Text);

std::string ReadFileBytes(const std::wstring& a_Path);
void WriteFileBytes(const std::wstring& a_Path, const std::string& a_Bytes);
std::wstring Widen(const std::string& a_Utf8);
std::string Narrow(const std::wstring& a_Wide);

} // namespace nKavriTest
