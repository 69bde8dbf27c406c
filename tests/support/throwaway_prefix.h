// The guard of every program of the project that writes to HKEY_LOCAL_MACHINE or the Windows directory:
// on a real station those hold the rack's configuration, so such programs run only in a throw-away Wine
// prefix made by tests/support/wine-run.
#pragma once

namespace nKavriTest
{

// True only under Wine, inside a prefix that carries the throw-away marker.
bool IsThrowAwayPrefix();

// Ends the process with a message unless IsThrowAwayPrefix().
void RequireThrowAwayPrefix(const char* a_Program);

} // namespace nKavriTest
