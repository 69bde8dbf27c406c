// The system description files "pxisys.ini" and "pxiesys.ini" as the PXI services generate them: from the
// rack, the plug flags and the identification file "pxiident.ini". A PXI-1 chassis appears once
// "pxiident.ini" identifies it by its entry bridge, with the number of its section; a PXI Express chassis
// appears whenever it is present, with the number of its section, else with the number it had, else with
// the smallest number that no section of "pxiident.ini" holds.
#pragma once

#include "rack.h"
#include "shared_state.h"

#include "qxkrel/types.h"

namespace nKavriSimulator
{

// Results of a regeneration.
inline constexpr i32 kRegenerateNoRack = -26806;       // no rack is installed in the prefix
inline constexpr i32 kRegenerateRefused = -26807;      // not a throw-away prefix: a station's files stay
inline constexpr i32 kRegenerateConfigLocked = -26808; // "configuration.ini" stayed locked
inline constexpr i32 kRegenerateWriteFailed = -26809;  // a file could not be written

// Regenerates both files under the exclusive lock of "configuration.ini" (the lock that readers of the
// two files take shared), and records the chassis numbers in the run-time state. When a file changed,
// every process that registered gets the system-changed signal. Returns 0 or one of the codes above.
i32 RegenerateSystemFiles(const cRack& a_rRack, tSharedState& a_rState);

std::wstring PxiSysPath();
std::wstring PxieSysPath();

} // namespace nKavriSimulator
