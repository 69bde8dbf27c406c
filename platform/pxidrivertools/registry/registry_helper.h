// Win32 error numbers as platform status codes, and readers of registry values under HKEY_LOCAL_MACHINE in
// the 32-bit view, which is where the driver software records its folders also for 64-bit processes.
#pragma once

#include "qxkrel/status.h"
#include "qxkrel/types.h"

#include <cstdlib>
#include <memory>

namespace nQxPxiDriverTools_1_0
{

using nQXKRELS100::tStatus;

// Owner of memory from AllocateWithStatus and the registry readers.
struct tFreeDeleter
{
    void operator()(void* a_pMemory) const { std::free(a_pMemory); }
};
template <class tData>
using tMallocPtr = std::unique_ptr<tData, tFreeDeleter>;

// malloc that reports exhaustion as -52000; the caller frees with free.
void* AllocateWithStatus(u64 a_Size, tStatus& a_rStatus);

// The status code of a Win32 error: 0 sets nothing, an error of the table its code, any other -52003.
void StatusFromWin32Error(u32 a_Error, tStatus& a_rStatus);
// As StatusFromWin32Error, but the result is always an error: -52003 when the mapping gave none.
void SetStatusFromWin32Error(u32 a_Error, tStatus& a_rStatus);

// The data of value a_pValueName under HKLM\a_pSubKey (32-bit view) in a buffer the caller frees with
// free, or null. The type and size outputs are 0 unless the read succeeds. String data comes back with its
// terminating NUL characters; Win32 failures go through the table (a missing key or value gives -52006).
void* QueryRegistryValueW(const wchar_t* a_pSubKey, const wchar_t* a_pValueName, u32* a_pType, u64* a_pSize,
                          tStatus& a_rStatus);
// The same with the narrow registry functions; the first string of string data is converted from the ANSI
// code page to UTF-8, and the buffer grows when the UTF-8 text needs more room.
void* QueryRegistryValueA(const char* a_pSubKey, const char* a_pValueName, u32* a_pType, u64* a_pSize,
                          tStatus& a_rStatus);

// Adds the NUL bytes that string data (types REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) lacks: one when the last
// byte is not NUL, and for REG_MULTI_SZ another when the byte before it is not NUL; bytes that are absent
// count as not NUL. May replace *a_ppData; a failed allocation frees it and leaves null and size 0.
void TerminateRegistryString(void** a_ppData, u32* a_pSize, u32 a_Type, tStatus& a_rStatus);

} // namespace nQxPxiDriverTools_1_0
