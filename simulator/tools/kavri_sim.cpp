// kavri-sim: installs a rack into this Wine prefix and drives its hardware from the command line, for
// demonstrations. It refuses to run outside a throw-away prefix.
//
//   kavri-sim install RACKFILE     install a rack (a sample rack by its file name, or any path)
//   kavri-sim unplug ITEM          unplug an item of the installed rack
//   kavri-sim plug ITEM            plug it in again
//   kavri-sim raise BITS           raise signal bits (hexadecimal) for every registered process
#include "simulator_control.h"

#include "throwaway_prefix.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{

int Usage()
{
    std::fputs("usage: kavri-sim install RACKFILE | unplug ITEM | plug ITEM | raise BITS\n", stderr);
    return 2;
}

std::string Narrow(const wchar_t* a_Text)
{
    const int l_Length = WideCharToMultiByte(CP_UTF8, 0, a_Text, -1, nullptr, 0, nullptr, nullptr);
    std::string l_Utf8(static_cast<size_t>(l_Length > 0 ? l_Length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, a_Text, -1, l_Utf8.data(), l_Length, nullptr, nullptr);
    return l_Utf8;
}

int Report(bool a_Done, const std::string& a_Error)
{
    if (a_Done) return 0;
    std::fprintf(stderr, "kavri-sim: %s\n", a_Error.c_str());
    return 1;
}

} // namespace

int wmain(int a_Argc, wchar_t** a_Argv)
{
    nKavriTest::RequireThrowAwayPrefix("kavri-sim");
    if (a_Argc != 3) return Usage();
    const std::wstring l_Command = a_Argv[1];
    std::string l_Error;
    if (l_Command == L"install")
    {
        std::wstring l_Rack = a_Argv[2];
        if (GetFileAttributesW(l_Rack.c_str()) == INVALID_FILE_ATTRIBUTES)
            l_Rack = nKavriSimulator::SampleRackFolder() + l_Rack;
        return Report(nKavriSimulator::InstallRack(l_Rack, &l_Error), l_Error);
    }
    if (l_Command == L"unplug") return Report(nKavriSimulator::Unplug(Narrow(a_Argv[2]), &l_Error), l_Error);
    if (l_Command == L"plug") return Report(nKavriSimulator::Plug(Narrow(a_Argv[2]), &l_Error), l_Error);
    if (l_Command == L"raise")
    {
        const u32 l_Bits = static_cast<u32>(std::wcstoul(a_Argv[2], nullptr, 16));
        std::printf("%u registrations took the bits\n", nKavriSimulator::RaiseSignal(l_Bits));
        return 0;
    }
    return Usage();
}
