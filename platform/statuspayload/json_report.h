// The one way to report into a tJsonStatus. Every error site writes one line:
//
//     FailJson(a_rStatus, kKRELStatusOSFault, kJsonOsFault).Win32Error(l_LastError);
//     FailJson(a_rStatus, kKRELStatusInvalidParameter, kJsonInvalidParameter)
//         .OpenObject("qxdynlib_debug").Add("debug", "...").Add("path", a_pPath).CloseObject()
//         .Win32Error(l_LastError);
//
// FailJson applies the severity rule (an error already held, or a warning over a warning, leaves the
// status untouched and makes every later call of the chain a no-op), resets the text to "{}", then writes
// "error_constant" (left out when null), "file", "line" and "component" "kavri" of the calling line. The
// chained calls add members at the end of the object that is open; a member that cannot be placed, even
// after growing, ends the report. The code is set in every case.
#pragma once

#include "json_status.h"
#include "json_writer.h"

#include "qxkrel/status.h"

#include <source_location>
#include <string>

namespace nQXKREL000
{

// "error_constant" values shared by the platform layer.
inline constexpr const char* kJsonInvalidParameter = "qxkrelerr_invalidParameter";
inline constexpr const char* kJsonMemoryFull = "qxkrelerr_memoryFull";
inline constexpr const char* kJsonOsFault = "qxkrelerr_osFault";

inline constexpr const char* kJsonErrorConstantKey = "error_constant";

class tJsonReport
{
public:
    tJsonReport(tJsonStatus& a_rStatus, i32 a_Code, const char* a_pErrorConstant, std::source_location a_Where);

    // Whether members are still being written (the code was taken and nothing has failed to fit).
    bool IsOpen() const { return m_Cursor.m_pPosition != nullptr; }

    tJsonReport& Add(const char* a_pKey, const char* a_pValue); // a null value writes ""
    tJsonReport& Add(const char* a_pKey, const std::string& a_rValue);
    tJsonReport& AddInt(const char* a_pKey, i32 a_Value);
    // Members added after this go into a new object of that name, until CloseObject.
    tJsonReport& OpenObject(const char* a_pKey);
    tJsonReport& CloseObject();
    // "internal_error" of kind "win32" with the system's message for the code (when it has one).
    tJsonReport& Win32Error(u32 a_Code);
    // "internal_error" of kind "errno" with the C library's message for the number.
    tJsonReport& ErrnoError(i32 a_Errno);

private:
    JsonCursor m_Cursor;
    u32 m_OpenObjects = 0;
};

inline tJsonReport FailJson(tJsonStatus& a_rStatus, i32 a_Code, const char* a_pErrorConstant,
                            std::source_location a_Where = std::source_location::current())
{
    return tJsonReport(a_rStatus, a_Code, a_pErrorConstant, a_Where);
}

// Memory that ran out: -52000 with "error_constant" "qxkrelerr_memoryFull".
inline void FailJsonMemoryFull(tJsonStatus& a_rStatus, std::source_location a_Where = std::source_location::current())
{
    FailJson(a_rStatus, nQXKRELS100::kKRELStatusMemoryFull, kJsonMemoryFull, a_Where);
}

} // namespace nQXKREL000
