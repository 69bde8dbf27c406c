// What a stand-in library does when a process loads it: a library that the run-time state makes absent
// refuses to load, and an absent entry point is taken out of the library's export table, so that looking
// it up by name finds nothing, as with a library that lacks it.
#pragma once

#include "entry_points.h"

#include <windows.h>

namespace nKavriSimulator
{

// For DllMain on process attach; false makes the load fail.
bool AttachLibrary(tLibrary a_Library, HMODULE a_Module);

} // namespace nKavriSimulator
