/*
 * Answers questions about paths, wildcard listings and last-write times through Win32 calls, and
 * reports failures in the caller's tStatus. Narrow paths are converted from UTF-8 first, since the
 * system calls here are the wide ones. The two readers of a last-write time differ in what an
 * unopenable file means: GetFileLastWriteTime fails at once, ReadLastWriteTimeWithRetries waits
 * and then answers 0. The functions share no state, and those that take a status do nothing when
 * it already holds an error.
 */
#include "filesystem.h"

#include "driver_tools_status.h"
#include "string_util.h"

#include "qxkrel/path_separator.h"
#include "qxkrel/retry.h"
#include "qxkrel/unique_handle.h"

#include <windows.h>

namespace nQxPxiDriverTools_1_0
{

using nQXKREL000::RetryWithDelay;
using nQXKREL000::tFindHandle;
using nQXKREL000::tUniqueHandle;
using nQXKRELS100::CatchBadAlloc;
using nQXKRELS100::Fail;

namespace
{

using nQXKREL000::kPathSeparator;
constexpr DWORD kNoAccessRights = 0;
constexpr DWORD kNoSharing = 0;
constexpr DWORD kFullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr u32 kHighWordShift = 32;

u64 ToU64(const FILETIME& a_rTime)
{
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and low
    // 5 give 4294967301.
    return (static_cast<u64>(a_rTime.dwHighDateTime) << kHighWordShift) | a_rTime.dwLowDateTime;
}

} // namespace

std::wstring ParentDirectory(const wchar_t* a_pPath)
{
    std::wstring l_Path = a_pPath ? a_pPath : L"";
    // "C:\a\b\" is first cut to "C:\a\b", then to "C:\a", and gets its backslash back as "C:\a\".
    // A null, empty or all-backslash path ends as a single backslash.
    const size_t l_LastKept = l_Path.find_last_not_of(kPathSeparator<wchar_t>);
    l_Path.resize(l_LastKept == std::wstring::npos ? 0 : l_LastKept + 1);
    const size_t l_Separator = l_Path.rfind(kPathSeparator<wchar_t>);
    if (l_Separator != std::wstring::npos) l_Path.resize(l_Separator);
    l_Path.push_back(kPathSeparator<wchar_t>);
    return l_Path;
}

void ListFiles(const char* a_pPattern, std::vector<std::string>& a_rFiles, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pPattern || !*a_pPattern) return Fail(a_rStatus, kStatusEmptyPattern);
    std::wstring l_Pattern;
    ToWide(a_pPattern, l_Pattern, kCodePageUtf8, a_rStatus);
    if (a_rStatus.IsError()) return;

    WIN32_FIND_DATAW l_Match{};
    const tFindHandle l_Search(FindFirstFileW(l_Pattern.c_str(), &l_Match));
    if (!l_Search)
    {
        // A pattern whose folder is missing gives ERROR_PATH_NOT_FOUND, so it counts as a failed
        // search and not as an empty result.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return Fail(a_rStatus, kStatusSearchFailed);
        if (a_rStatus.IsSuccess()) Fail(a_rStatus, kStatusNothingFound);
        return;
    }

    std::wstring l_Folder;
    // cFileName holds a bare name, so the pattern's folder is put before it: "C:\cfg\*.ini" gives
    // "C:\cfg\".
    CatchBadAlloc(a_rStatus, [&] { l_Folder = ParentDirectory(l_Pattern.c_str()); });
    // FindFirstFileW has already filled l_Match, so each pass stores a match before asking for the
    // next. Paths stored before an error stay in a_rFiles.
    while (!a_rStatus.IsError())
    {
        std::string l_Path;
        CatchBadAlloc(a_rStatus, [&] {
            const std::wstring l_Wide = l_Folder + l_Match.cFileName;
            ToUtf8(l_Wide.c_str(), l_Path, a_rStatus);
            if (!a_rStatus.IsError()) a_rFiles.push_back(std::move(l_Path));
        });
        if (!FindNextFileW(l_Search.Get(), &l_Match)) break;
    }
}

void GetFileLastWriteTime(const char* a_pPath, u64* a_pTime, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pPath || !*a_pPath || !a_pTime) return Fail(a_rStatus, kStatusMalformedText);
    std::wstring l_Path;
    ToWide(a_pPath, l_Path, kCodePageUtf8, a_rStatus);
    if (a_rStatus.IsError()) return;

    // No access rights and backup semantics, so that folders open as well as files.
    const tUniqueHandle l_File(CreateFileW(l_Path.c_str(), kNoAccessRights, kNoSharing, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!l_File) return Fail(a_rStatus, kStatusIniReadFailed);
    FILETIME l_LastWrite{};
    if (!GetFileTime(l_File.Get(), nullptr, nullptr, &l_LastWrite)) return Fail(a_rStatus, kStatusIniBadValue);
    *a_pTime = ToU64(l_LastWrite);
}

bool FileExists(const wchar_t* a_pPath)
{
    if (GetFileAttributesW(a_pPath) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD l_Error = GetLastError();
    // Access denied, for one, lands here and gives true.
    return l_Error != ERROR_FILE_NOT_FOUND && l_Error != ERROR_PATH_NOT_FOUND;
}

bool FileExists(const char* a_pPath)
{
    std::wstring l_Wide;
    tStatus l_Status;
    ToWide(a_pPath, l_Wide, kCodePageUtf8, l_Status);
    return l_Status.IsError() || FileExists(l_Wide.c_str());
}

void ReadLastWriteTimeWithRetries(const wchar_t* a_pPath, u64* a_pTime, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pPath || !a_pTime) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInvalidParameter);
    tUniqueHandle l_File;
    RetryWithDelay(kLastWriteTimeTries, kLastWriteTimeRetryDelayMs, true, [&] {
        // Full sharing lets other processes write, rename or delete the file while this handle is
        // open. Without backup semantics a folder does not open, so it ends with time 0.
        l_File.Reset(CreateFileW(a_pPath, FILE_READ_ATTRIBUTES, kFullSharing, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(l_File);
    });
    if (!l_File)
    {
        *a_pTime = 0;
        return;
    }
    FILETIME l_LastWrite{};
    if (!GetFileTime(l_File.Get(), nullptr, nullptr, &l_LastWrite))
        return Fail(a_rStatus, nQXKRELS100::kKRELStatusOSFault);
    *a_pTime = ToU64(l_LastWrite);
}

} // namespace nQxPxiDriverTools_1_0
