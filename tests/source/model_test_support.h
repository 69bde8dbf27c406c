// What the tests of the model share: the simulator's command-line tool, which installs racks and plugs
// and unplugs their items, the path of "pxiident.ini", and INI texts compared entry by entry.
#pragma once

#include "pxipaths/pxi_file_paths.h"
#include "test_support.h"

#include <windows.h>

#include <map>
#include <sstream>
#include <string>

namespace nKavriTest
{

// Installs a rack text into this prefix with "kavri-sim install", which lies next to the test program;
// "unplug NAME" and the like run the same way.
inline bool RunSimulatorTool(const std::wstring& a_Arguments)
{
    wchar_t l_Self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, l_Self, MAX_PATH);
    std::wstring l_Tool = l_Self;
    l_Tool = l_Tool.substr(0, l_Tool.find_last_of(L'\\') + 1) + L"kavri-sim.exe";
    std::wstring l_CommandLine = L"\"" + l_Tool + L"\" " + a_Arguments;
    STARTUPINFOW l_Startup{};
    l_Startup.cb = sizeof(l_Startup);
    PROCESS_INFORMATION l_Process{};
    if (!CreateProcessW(l_Tool.c_str(), l_CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &l_Startup,
                        &l_Process))
        return false;
    WaitForSingleObject(l_Process.hProcess, INFINITE);
    DWORD l_ExitCode = 1;
    GetExitCodeProcess(l_Process.hProcess, &l_ExitCode);
    CloseHandle(l_Process.hThread);
    CloseHandle(l_Process.hProcess);
    return l_ExitCode == 0;
}

inline bool InstallRack(const std::string& a_rRack)
{
    static cScratchDir s_Dir;
    const std::wstring l_RackFile = s_Dir / L"model.rack";
    WriteFileBytes(l_RackFile, a_rRack);
    return RunSimulatorTool(L"install \"" + l_RackFile + L"\"");
}

inline std::wstring IdentFilePath()
{
    nQXKRELS100::tStatus l_Status;
    return Widen(std::string(nKavri_3_0::cPxiFilePaths::GetPxiRmPath(l_Status)) + "pxiident.ini");
}

// An INI text as its entries: section, key and value, blanks and quotes around them dropped; the order of
// sections and keys does not count.
using tEntries = std::map<std::string, std::map<std::string, std::string>>;

inline std::string Trim(const std::string& a_rText)
{
    const auto l_First = a_rText.find_first_not_of(" \t\r");
    if (l_First == std::string::npos) return {};
    return a_rText.substr(l_First, a_rText.find_last_not_of(" \t\r") - l_First + 1);
}

inline tEntries EntriesOf(const std::string& a_rText)
{
    tEntries l_Entries;
    std::istringstream l_Lines(a_rText);
    std::string l_Line;
    std::string l_Section;
    while (std::getline(l_Lines, l_Line))
    {
        l_Line = Trim(l_Line);
        if (l_Line.empty() || l_Line[0] == ';') continue;
        if (l_Line.front() == '[' && l_Line.back() == ']')
        {
            l_Section = l_Line.substr(1, l_Line.size() - 2);
            l_Entries[l_Section];
            continue;
        }
        const auto l_Equals = l_Line.find('=');
        if (l_Equals == std::string::npos) continue;
        std::string l_Value = Trim(l_Line.substr(l_Equals + 1));
        if (l_Value.size() >= 2 && l_Value.front() == '"' && l_Value.back() == '"')
            l_Value = l_Value.substr(1, l_Value.size() - 2);
        l_Entries[l_Section][Trim(l_Line.substr(0, l_Equals))] = l_Value;
    }
    return l_Entries;
}

} // namespace nKavriTest
