/*
 * Builds the configuration file's path from the common application data folder, passing failure on
 * as an empty string and a negative code.
 */
#include "configuration_path.h"

#include "configuration_status.h"

#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

namespace nQXPXITOOLS000
{

void GetPxisaConfigurationDirectory(std::string& a_rDirectory, i32& a_rCode)
{
    char l_Folder[MAX_PATH] = {};
    const HRESULT l_Result = SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, l_Folder);
    // S_FALSE means that the folder does not exist.
    const bool l_Formed = SUCCEEDED(l_Result) && l_Result != S_FALSE && PathAppendA(l_Folder, kPxisaFolderName);
    if (l_Formed)
    {
        a_rDirectory = l_Folder; // ends with the separator that kPxisaFolderName brings
        return;
    }
    a_rDirectory.clear();
    // An earlier error stays; zero or a positive code is replaced.
    if (a_rCode >= 0) a_rCode = kStatusPxisaFolderUnavailable;
}

void GetConfigurationFilePath(std::string& a_rPath, i32& a_rCode)
{
    GetPxisaConfigurationDirectory(a_rPath, a_rCode);
    // Tests the path, not the code, which may hold an error from before the call.
    if (!a_rPath.empty()) a_rPath += kConfigurationFileName;
}

} // namespace nQXPXITOOLS000
