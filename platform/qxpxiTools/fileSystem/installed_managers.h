// The PXI resource managers and trigger managers installed on the machine, as the registry lists them
// under HKEY_LOCAL_MACHINE "SOFTWARE\PXISA\Services" in its 32-bit view. Version numbers and library
// names are kept as found: their meaning belongs to the installations.
#pragma once

#include "qxkrel/types.h"
#include "statuspayload/json_status.h"

#include <windows.h>

#include <map>
#include <string>

namespace nQXPXITOOLS000
{

using nQXKREL000::tJsonStatus;

inline constexpr const char* kResourceManagersKey = "SOFTWARE\\PXISA\\Services\\Resource Managers";
inline constexpr const char* kServicesNodeUrl = "reg32://HKEY_LOCAL_MACHINE\\SOFTWARE\\PXISA\\Services";
inline constexpr const char* kTriggerManagersChild = "Trigger Managers";

inline constexpr const char* kPxi2VersionValue = "PXI-2Version";
inline constexpr const char* kPxi4VersionValue = "PXI-4Version";
inline constexpr const char* kPxi6VersionValue = "PXI-6Version";
inline constexpr const char* kTriggerManagerVersionValue = "Version";
inline constexpr const char* kTriggerManagerLibraryValue = "Library";

struct tResourceManagerInfo
{
    u32 m_Pxi2Version = 0;
    u32 m_Pxi4Version = 0;
    u32 m_Pxi6Version = 0;
    std::string m_Name; // the subkey name
};

struct tTriggerManagerInfo
{
    std::string m_Name; // the subkey name
    std::string m_Library;
    u32 m_Version = 0;
};

// Both lists are keyed by the subkey name and replace the caller's map on success only. A resource manager
// lacking one of its three versions, or a trigger manager lacking an integer "Version" or a text
// "Library", is left out silently.
void GetInstalledResourceManagers(std::map<std::string, tResourceManagerInfo>& a_rManagers, tJsonStatus& a_rStatus);
// No "Trigger Managers" key at all is an empty list, not an error.
void GetInstalledTriggerManagers(std::map<std::string, tTriggerManagerInfo>& a_rManagers, tJsonStatus& a_rStatus);

// Opens a subkey for reading in the 32-bit view, whatever a_Access asks for; failure gives -52008 with the
// Windows error and null. The caller closes the key.
HKEY OpenRegistryKey(HKEY a_Parent, const char* a_pSubkey, REGSAM a_Access, tJsonStatus& a_rStatus);

// Reads "PXI-2Version", "PXI-4Version" and "PXI-6Version" in that order (data of at most 4 bytes each);
// the first one missing gives -52005 naming it, and the versions not read stay 0.
void ReadPxiVersions(HKEY a_Key, tResourceManagerInfo& a_rInfo, tJsonStatus& a_rStatus);

} // namespace nQXPXITOOLS000
