#include "string_util.h"

#include "driver_tools_status.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <cwchar>

namespace nQxPxiDriverTools_1_0
{

using nQXKRELS100::CatchBadAlloc;
using nQXKRELS100::Fail;

namespace
{

constexpr UINT kCodePages[] = {CP_ACP, CP_UTF8};
constexpr u32 kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

// The UTF-8 buffer is tried at twice, four and eight times the UTF-16 length; the last always has room.
constexpr size_t kUtf8Factors[] = {1, 2, 4};
constexpr size_t kUtf8BytesPerUnit = 2;

void FailConversion(tStatus& a_rStatus)
{
    Fail(a_rStatus, GetLastError() == ERROR_NO_UNICODE_TRANSLATION ? kStatusMalformedText : kStatusDriverToolsFailure);
}

} // namespace

void ToWide(const char* a_pText, std::wstring& a_rOut, u32 a_CodePageSelector, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pText || a_CodePageSelector >= kCodePageCount) return Fail(a_rStatus, kStatusDriverToolsFailure);
    const size_t l_Units = std::strlen(a_pText) + 1;
    if (l_Units > static_cast<size_t>(INT_MAX)) return Fail(a_rStatus, kStatusDriverToolsFailure);

    std::wstring l_Buffer;
    CatchBadAlloc(a_rStatus, [&] { l_Buffer.resize(l_Units); });
    if (a_rStatus.IsError()) return;
    const int l_Written = MultiByteToWideChar(kCodePages[a_CodePageSelector], MB_ERR_INVALID_CHARS, a_pText, -1,
                                              l_Buffer.data(), static_cast<int>(l_Units));
    if (l_Written <= 0) return FailConversion(a_rStatus);
    // The count includes the terminating NUL.
    l_Buffer.resize(static_cast<size_t>(l_Written) - 1);
    a_rOut.swap(l_Buffer);
}

void ToUtf8(const wchar_t* a_pText, std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pText) return Fail(a_rStatus, kStatusDriverToolsFailure);
    const size_t l_Units = std::wcslen(a_pText) + 1;
    const size_t kLargestFactor = kUtf8Factors[sizeof(kUtf8Factors) / sizeof(kUtf8Factors[0]) - 1];
    if (l_Units > static_cast<size_t>(INT_MAX) / (kUtf8BytesPerUnit * kLargestFactor))
        return Fail(a_rStatus, kStatusDriverToolsFailure);

    std::string l_Buffer;
    for (const size_t l_Factor : kUtf8Factors)
    {
        const size_t l_Size = kUtf8BytesPerUnit * l_Units * l_Factor;
        CatchBadAlloc(a_rStatus, [&] { l_Buffer.assign(l_Size, '\0'); });
        if (a_rStatus.IsError()) return;
        const int l_Written =
            WideCharToMultiByte(CP_UTF8, 0, a_pText, -1, l_Buffer.data(), static_cast<int>(l_Size), nullptr, nullptr);
        if (l_Written > 0)
        {
            l_Buffer.resize(static_cast<size_t>(l_Written) - 1);
            a_rOut.swap(l_Buffer);
            return;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    }
    FailConversion(a_rStatus);
}

void AnsiToUtf8(const char* a_pText, std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::wstring l_Wide;
    ToWide(a_pText, l_Wide, kCodePageAnsi, a_rStatus);
    if (a_rStatus.IsError()) return;
    ToUtf8(l_Wide.c_str(), a_rOut, a_rStatus);
}

} // namespace nQxPxiDriverTools_1_0
