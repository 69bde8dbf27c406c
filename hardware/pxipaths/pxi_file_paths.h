// The two folders named in the registry (32-bit view of HKEY_LOCAL_MACHINE): the resource manager's
// directory and the folder of the PXISA chassis description files. Each value is read once and cached
// for the life of the process; an empty or unreadable value is read again at the next call.
#pragma once

#include "qxkrel/status.h"

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

inline constexpr const char* kPxiRmRegistryKey = "SOFTWARE\\Velmora\\QX-PXIRM\\CurrentVersion";
inline constexpr const char* kPxiRmPathValue = "Path";
inline constexpr const char* kPxisaRegistryKey = "SOFTWARE\\PXISA\\CurrentVersion";
inline constexpr const char* kChassisDescriptionPathValue = "ChassisDescriptionFilePath";

class cPxiFilePaths
{
public:
    // The resource manager's directory as UTF-8; it ends with a backslash, so names are appended to it
    // directly. "" with the registry's code (-52006 for a missing value) when it cannot be read.
    static const char* GetPxiRmPath(tStatus& a_rStatus);
    // The folder of the PXISA chassis description files; "*.ini" is appended to it directly.
    static const char* GetChassisDescriptionFilePath(tStatus& a_rStatus);
};

} // namespace nKavri_3_0
