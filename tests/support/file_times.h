// Reading and setting a file's last-write time as a 64-bit FILETIME value, for tests of the code that
// watches or records it.
#pragma once

#include "qxkrel/types.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace nKavriTest
{

inline constexpr u32 kFileTimeHighShift = 32;
inline constexpr u64 kFileTimeOneSecond = 10000000; // in the 100-nanosecond units of a FILETIME

// 0 when the file cannot be found.
inline u64 LastWriteTime(const std::wstring& a_Path)
{
    WIN32_FILE_ATTRIBUTE_DATA l_Data;
    if (!GetFileAttributesExW(a_Path.c_str(), GetFileExInfoStandard, &l_Data)) return 0;
    return (static_cast<u64>(l_Data.ftLastWriteTime.dwHighDateTime) << kFileTimeHighShift) |
           l_Data.ftLastWriteTime.dwLowDateTime;
}

// a_Flags FILE_FLAG_BACKUP_SEMANTICS sets the time of a folder.
inline void SetLastWriteTime(const std::wstring& a_Path, u64 a_Time, DWORD a_Flags = 0)
{
    HANDLE l_File = CreateFileW(a_Path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, a_Flags, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, l_File);
    const FILETIME l_Time{static_cast<DWORD>(a_Time), static_cast<DWORD>(a_Time >> kFileTimeHighShift)};
    EXPECT_TRUE(SetFileTime(l_File, nullptr, nullptr, &l_Time));
    CloseHandle(l_File);
}

} // namespace nKavriTest
