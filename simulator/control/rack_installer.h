// Writes what an installed rack needs outside the simulator's own state: the registry values that name
// the resource manager's folder and the folder of chassis descriptions, the hardware description files,
// "kavri.ini", an empty "pxiident.ini" and "configuration.ini". Files of an earlier installation are
// removed first.
#pragma once

#include "rack.h"

#include <string>

namespace nKavriSimulator
{

bool WriteInstallation(const cRack& a_rRack, const std::string& a_RackText, std::string& a_rError);

} // namespace nKavriSimulator
