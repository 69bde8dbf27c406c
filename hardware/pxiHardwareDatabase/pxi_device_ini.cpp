#include "pxi_device_ini.h"

namespace nKavri_3_0
{

using ::nQxPxiDriverTools_1_0::kIniFileOpenCaseSensitive;
using ::nQxPxiDriverTools_1_0::kIniFileOpenReadOnly;

u32 iPxiDeviceIni::EffectiveOpenFlags(u32 a_Flags)
{
    return (a_Flags & ~(kIniFileOpenReadOnly | kIniFileOpenCaseSensitive)) | (IsReadOnly() ? kIniFileOpenReadOnly : 0) |
           (IsCaseSensitive() ? kIniFileOpenCaseSensitive : 0);
}

void iPxiDeviceIni::Open(const char* a_pPath, u32 a_Flags, tStatus& a_rStatus)
{
    cIniFile::Open(a_pPath, EffectiveOpenFlags(a_Flags), a_rStatus);
    // Parse reads with the same status, so it does nothing after a failed open.
    Parse(a_rStatus);
}

void iPxiDeviceIni::OpenW(const wchar_t* a_pPath, u32 a_Flags, tStatus& a_rStatus)
{
    // The wide open converts the path and reaches Open above through the virtual call, which parses.
    // Parsing here as well would read every list and topology node of the description twice.
    cIniFile::OpenW(a_pPath, EffectiveOpenFlags(a_Flags), a_rStatus);
}

} // namespace nKavri_3_0
