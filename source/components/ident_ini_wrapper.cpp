/*
 * Holds the shared pointer to the identification store and decides whether that store may be
 * written, from a setting read once and then cached.
 */
#include "components/ident_ini_wrapper.h"

#include "pxidrivertools/inifile/ini_file.h"
#include "pxipaths/pxi_file_paths.h"

#include <string>

namespace nKavri_3_0
{

iPxiIdentIniWrapper* g_pIdentIniWrapper = nullptr;

namespace
{

constexpr const char* kSettingsFileName = "kavri.ini";
constexpr const char* kSettingsSection = "IdentIni";
constexpr const char* kEnableWritesKey = "EnableIdentIniWrites";
constexpr i32 kWritesEnabledValue = 1;

// Read once per process, on the first call; the first call happens under the API lock.
bool g_WriteSwitchRead = false;
bool g_WriteSwitch = false;

} // namespace

bool iPxiIdentIniWrapper::IsIdentIniWriteEnabled()
{
    if (g_WriteSwitchRead) return g_WriteSwitch;

    tStatus l_Status;
    i32 l_Value = 0;
    CatchBadAlloc(l_Status, [&] {
        const std::string l_Path = std::string(cPxiFilePaths::GetPxiRmPath(l_Status)) + kSettingsFileName;
        if (l_Status.IsError()) return;
        nQxPxiDriverTools_1_0::cIniFile l_File;
        l_File.Open(l_Path.c_str(), nQxPxiDriverTools_1_0::kIniFileOpenReadOnly, l_Status);
        l_File.GetI32(kSettingsSection, kEnableWritesKey, &l_Value, l_Status);
    });
    // Writes stay off unless the read succeeds with exactly 1; an error or a value such as 2 gives
    // false.
    g_WriteSwitch = !l_Status.IsError() && l_Value == kWritesEnabledValue;
    // Set after a failed read too, so a failure is not retried and a later edit of the setting has
    // no effect in this process.
    g_WriteSwitchRead = true;
    return g_WriteSwitch;
}

} // namespace nKavri_3_0
