// The dynamic loader of the driver bindings: loads a library by its UTF-8 path and resolves its names,
// reporting failures into a tJsonStatus with a diagnostic payload.
#pragma once

#include "statuspayload/json_status.h"

#include <windows.h>

namespace nQXKREL000
{

inline constexpr const char* kDynLibDebugKey = "qxdynlib_debug";

// Null at once when the status holds an error. Converts the whole path from UTF-8 to UTF-16 and loads it
// with LoadLibraryExW and no flags. A failed conversion leaves its -52000 and loads nothing; a failed
// load reports -52005 with "qxdynlib_debug" (the path) and "internal_error" (the Win32 error). The
// caller owns the module and frees it with ReleaseLibraryHandle.
HMODULE DynLoadLibrary(const char* a_pUtf8Path, tJsonStatus& a_rStatus);
// Null at once when the status holds an error; a missing name reports -52005 with "qxdynlib_debug" (the
// name) and "internal_error".
FARPROC DynGetSymbol(HMODULE a_Module, const char* a_pName, tJsonStatus& a_rStatus);
// Frees a non-null module and nulls the handle.
void ReleaseLibraryHandle(HMODULE& a_rModule);

} // namespace nQXKREL000
