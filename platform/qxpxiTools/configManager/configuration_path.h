// Where the PXISA configuration lives: the folder "PXISA\" under Windows' common application data folder.
#pragma once

#include "qxkrel/types.h"

#include <string>

namespace nQXPXITOOLS000
{

inline constexpr const char* kPxisaFolderName = "PXISA\\";
inline constexpr const char* kConfigurationFileName = "configuration.ini";

// The PXISA folder, ending with a backslash. When it cannot be formed, a_rDirectory is emptied and
// a_rCode takes -50202 unless it already holds an error.
void GetPxisaConfigurationDirectory(std::string& a_rDirectory, i32& a_rCode);
// The full path of "configuration.ini"; fails as GetPxisaConfigurationDirectory does, with an empty path.
void GetConfigurationFilePath(std::string& a_rPath, i32& a_rCode);

} // namespace nQXPXITOOLS000
