// File-system helpers at the library's edge: the folder of a path, wildcard listings and last-write times.
// Narrow paths are UTF-8.
#pragma once

#include "qxkrel/status.h"
#include "qxkrel/types.h"

#include <string>
#include <vector>

namespace nQxPxiDriverTools_1_0
{

using nQXKRELS100::tStatus;

// The folder part of a_pPath (not null), ending with one backslash: trailing backslashes are cut, then
// everything from the last backslash on. A name without a backslash gives the name and a backslash.
std::wstring ParentDirectory(const wchar_t* a_pPath);

// Appends the full UTF-8 path of every match of a_pPattern (UTF-8, with wildcards), folders included, in
// the order the file system gives them; a_rFiles is not cleared. Empty pattern: -313326; no match: the
// warning +313300 (when the status holds 0); any other search failure: -313327.
void ListFiles(const char* a_pPattern, std::vector<std::string>& a_rFiles, tStatus& a_rStatus);

// The last-write time (FILETIME as u64) of a file or folder. Empty path or null a_pTime: -313325; cannot be
// opened: -313316; time cannot be read: -313320.
void GetFileLastWriteTime(const char* a_pPath, u64* a_pTime, tStatus& a_rStatus);

// Whether a file or folder may be at a_pPath (not null): false only for a name that is plainly not there, a
// missing file or folder. Anything else may be a file that cannot be seen, and counts as present; so does a
// UTF-8 path that cannot be converted.
bool FileExists(const wchar_t* a_pPath);
bool FileExists(const char* a_pPath);

// Tries and delay for reading the time of a file that other processes replace or hold.
inline constexpr u32 kLastWriteTimeTries = 20;
inline constexpr u32 kLastWriteTimeRetryDelayMs = 100;

// The last-write time of a file that may be missing for a moment: opened for its attributes only, with full
// sharing, up to kLastWriteTimeTries times kLastWriteTimeRetryDelayMs apart. A file that cannot be opened
// has time 0, which is no failure; a time that cannot be read gives -52008.
void ReadLastWriteTimeWithRetries(const wchar_t* a_pPath, u64* a_pTime, tStatus& a_rStatus);

} // namespace nQxPxiDriverTools_1_0
