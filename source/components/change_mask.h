// What a synchronisation reads from, and what pending changes require of a commit.
#pragma once

#include "qxkrel/types.h"

namespace nKavri_3_0
{

// Refresh sources: the argument of the model's synchronisation and of the managers' enumeration.
inline constexpr u32 kSourceIdentIni = 0x1;    // "pxiident.ini" changed
inline constexpr u32 kSourceSystemFiles = 0x2; // "pxisys.ini" and "pxiesys.ini" changed
inline constexpr u32 kSourceInitial = 0x8;     // the first enumeration of the session level
inline constexpr u32 kSourceReenumerate = kSourceIdentIni | kSourceSystemFiles;

// Change mask: the OR of the managers' and components' reports.
inline constexpr u32 kChangeRelink = 0x1;       // components added or removed: links must be rebuilt
inline constexpr u32 kChangeWrite = 0x2;        // something must be written
inline constexpr u32 kChangeRmSide = 0x4;       // the system description files must be regenerated
inline constexpr u32 kChangeNotify = 0x8;       // an attribute-changed notification is due
inline constexpr u32 kChangeRoutingData = 0x10; // trigger routing data changed; selects the rewrite mode

} // namespace nKavri_3_0
