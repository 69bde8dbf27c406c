/*
 * Decides whether the process runs in a disposable Wine prefix and ends it with exit code 3 if
 * not.
 */
#include "throwaway_prefix.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace nKavriTest
{

bool IsThrowAwayPrefix()
{
    HMODULE l_Ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not, so a real station fails
    // here whatever its disk holds.
    if (!l_Ntdll || !GetProcAddress(l_Ntdll, "wine_get_version")) return false;
    return GetFileAttributesW(L"C:\\kavri-throwaway-prefix") != INVALID_FILE_ATTRIBUTES;
}

void RequireThrowAwayPrefix(const char* a_Program)
{
    if (IsThrowAwayPrefix()) return;
    std::fprintf(stderr,
                 "%s: refusing to run. It rewrites HKEY_LOCAL_MACHINE and the Windows directory, which on a real\n"
                 "station hold the rack's configuration. Run it in a throw-away prefix (tests/support/wine-run).\n",
                 a_Program);
    std::exit(3);
}

} // namespace nKavriTest
