// The members of a report that ask the operating system or the C library for an error's message. Kept
// apart from the writer and the reader, which must build without any Windows header.
#include "json_report.h"
#include "qxkrel/unique_handle.h"

#include <windows.h>

#include <cstring>
#include <memory>

namespace nQXKREL000
{

namespace
{

inline constexpr DWORD kMessageFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
inline constexpr DWORD kMessageLanguage = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
inline constexpr size_t kErrnoMessageSize = 256;

} // namespace

tJsonReport& tJsonReport::Win32Error(u32 a_Code)
{
    if (!IsOpen()) return *this;
    char* l_pText = nullptr;
    const DWORD l_Length =
        FormatMessageA(kMessageFlags, nullptr, a_Code, kMessageLanguage, reinterpret_cast<LPSTR>(&l_pText), 0, nullptr);
    // Released after the member is written, also when no message was found.
    const std::unique_ptr<char, tLocalFree> l_pMessage(l_pText);
    AppendWin32ErrorJson(m_Cursor, tWin32ErrorInfo{a_Code, l_Length > 0 ? l_pMessage.get() : nullptr});
    return *this;
}

tJsonReport& tJsonReport::ErrnoError(i32 a_Errno)
{
    if (!IsOpen()) return *this;
    char l_Message[kErrnoMessageSize] = {};
    const bool l_Known = strerror_s(l_Message, sizeof l_Message, a_Errno) == 0;
    AppendErrnoErrorJson(m_Cursor, tErrnoErrorInfo{a_Errno, l_Known ? l_Message : nullptr});
    return *this;
}

} // namespace nQXKREL000
