#include "file_io.h"

#include "qxkrel/types.h"
#include "qxkrel/unique_handle.h"

#include <windows.h>

namespace nKavriSimulator
{
namespace
{

using nQXKREL000::tUniqueHandle;

// A reader of the target (another process between two reads) can hold up the replacement for a moment.
constexpr u32 kReplaceTries = 50;
constexpr DWORD kReplaceDelayMs = 20;

} // namespace

bool ReadWholeFile(const std::wstring& a_Path, std::string& a_rBytes)
{
    tUniqueHandle l_File(CreateFileW(a_Path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!l_File) return false;
    LARGE_INTEGER l_Size = {};
    if (!GetFileSizeEx(l_File.Get(), &l_Size) || l_Size.QuadPart > 0x7FFFFFFF) return false;
    a_rBytes.assign(static_cast<size_t>(l_Size.QuadPart), '\0');
    DWORD l_Read = 0;
    if (!a_rBytes.empty() &&
        !ReadFile(l_File.Get(), a_rBytes.data(), static_cast<DWORD>(a_rBytes.size()), &l_Read, nullptr))
        return false;
    a_rBytes.resize(l_Read);
    return true;
}

bool WriteWholeFile(const std::wstring& a_Path, const std::string& a_Bytes)
{
    const std::wstring l_Temporary =
        a_Path + L".new" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId());
    {
        tUniqueHandle l_File(
            CreateFileW(l_Temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!l_File) return false;
        DWORD l_Written = 0;
        if (!a_Bytes.empty() &&
            (!WriteFile(l_File.Get(), a_Bytes.data(), static_cast<DWORD>(a_Bytes.size()), &l_Written, nullptr) ||
             l_Written != a_Bytes.size()))
        {
            l_File.Reset();
            DeleteFileW(l_Temporary.c_str());
            return false;
        }
    }
    for (u32 l_Try = 0; l_Try < kReplaceTries; ++l_Try)
    {
        if (MoveFileExW(l_Temporary.c_str(), a_Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        Sleep(kReplaceDelayMs);
    }
    DeleteFileW(l_Temporary.c_str());
    return false;
}

bool MakeFolders(const std::wstring& a_Folder)
{
    std::wstring l_Folder = a_Folder;
    while (!l_Folder.empty() && (l_Folder.back() == L'\\' || l_Folder.back() == L'/')) l_Folder.pop_back();
    if (l_Folder.empty()) return false;
    const DWORD l_Attributes = GetFileAttributesW(l_Folder.c_str());
    if (l_Attributes != INVALID_FILE_ATTRIBUTES) return (l_Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const auto l_Slash = l_Folder.find_last_of(L"\\/");
    if (l_Slash != std::wstring::npos && l_Slash > 2 && !MakeFolders(l_Folder.substr(0, l_Slash))) return false;
    return CreateDirectoryW(l_Folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring ToWide(const std::string& a_Utf8)
{
    if (a_Utf8.empty()) return {};
    const int l_Length = MultiByteToWideChar(CP_UTF8, 0, a_Utf8.data(), static_cast<int>(a_Utf8.size()), nullptr, 0);
    std::wstring l_Wide(static_cast<size_t>(l_Length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, a_Utf8.data(), static_cast<int>(a_Utf8.size()), l_Wide.data(), l_Length);
    return l_Wide;
}

std::string ToUtf8(const std::wstring& a_Wide)
{
    if (a_Wide.empty()) return {};
    const int l_Length =
        WideCharToMultiByte(CP_UTF8, 0, a_Wide.data(), static_cast<int>(a_Wide.size()), nullptr, 0, nullptr, nullptr);
    std::string l_Utf8(static_cast<size_t>(l_Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, a_Wide.data(), static_cast<int>(a_Wide.size()), l_Utf8.data(), l_Length, nullptr,
                        nullptr);
    return l_Utf8;
}

} // namespace nKavriSimulator
