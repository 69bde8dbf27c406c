#include "dynload.h"

#include "qxkrel/status.h"
#include "statuspayload/json_report.h"
#include "utf8_to_utf16.h"

namespace nQXKREL000
{

namespace
{

inline constexpr const char* kDebugText = "failed to qxdynlib_load library";

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide path is handed to Windows as it is");

// The payload of a failed load or lookup: a_pKey names what failed ("path" or "qxdynlib_symbol").
void ReportFailure(tJsonStatus& a_rStatus, const char* a_pKey, const char* a_pValue, DWORD a_LastError,
                   std::source_location a_Where = std::source_location::current())
{
    tJsonReport(a_rStatus, nQXKRELS100::kKRELStatusInvalidParameter, kJsonInvalidParameter, a_Where)
        .OpenObject(kDynLibDebugKey)
        .Add("debug", kDebugText)
        .Add(a_pKey, a_pValue)
        .CloseObject()
        .Win32Error(a_LastError);
}

} // namespace

HMODULE DynLoadLibrary(const char* a_pUtf8Path, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    tWideBuffer l_WidePath;
    // A path that did not convert completely is never loaded: a part of it could name another library.
    if (!Utf8ToUtf16(a_pUtf8Path ? a_pUtf8Path : "", l_WidePath, a_rStatus)) return nullptr;
    HMODULE l_Module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(l_WidePath.Data()), nullptr, 0);
    if (!l_Module) ReportFailure(a_rStatus, "path", a_pUtf8Path, GetLastError());
    return l_Module;
}

FARPROC DynGetSymbol(HMODULE a_Module, const char* a_pName, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    // A null module would make Windows look the name up in the program itself.
    if (!a_Module || !a_pName)
    {
        ReportFailure(a_rStatus, "qxdynlib_symbol", a_pName, ERROR_INVALID_HANDLE);
        return nullptr;
    }
    FARPROC l_pSymbol = GetProcAddress(a_Module, a_pName);
    if (!l_pSymbol) ReportFailure(a_rStatus, "qxdynlib_symbol", a_pName, GetLastError());
    return l_pSymbol;
}

void ReleaseLibraryHandle(HMODULE& a_rModule)
{
    if (a_rModule) FreeLibrary(a_rModule);
    a_rModule = nullptr;
}

} // namespace nQXKREL000
