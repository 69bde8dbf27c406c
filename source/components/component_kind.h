// Component kinds: one bit per kind, tested bitwise, as the public header numbers them.
#pragma once

#include "kavri.h"
#include "qxkrel/types.h"

namespace nKavri_3_0
{

// Names the single kinds first and then masks that join several, so one bitwise AND tells whether
// a kind belongs to a group. Test with & rather than ==, because a kind can carry two bits: a PXI
// Express remote controller with its link card is 32 | 128 = 160, which == 32 would miss.
inline constexpr u32 kKindPxi1Chassis = KAVRI_KIND_PXI1_CHASSIS;
inline constexpr u32 kKindPxieChassis = KAVRI_KIND_PXIE_CHASSIS;
inline constexpr u32 kKindPxi1EmbeddedController = KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER;
inline constexpr u32 kKindPxi1RemoteController = KAVRI_KIND_PXI1_REMOTE_CONTROLLER;
inline constexpr u32 kKindPxieEmbeddedController = KAVRI_KIND_PXIE_EMBEDDED_CONTROLLER;
inline constexpr u32 kKindPxieRemoteController = KAVRI_KIND_PXIE_REMOTE_CONTROLLER;
inline constexpr u32 kKindPxi1LinkCard = KAVRI_KIND_PXI1_LINK_CARD;
inline constexpr u32 kKindPxieLinkCard = KAVRI_KIND_PXIE_LINK_CARD;
inline constexpr u32 kKindPxi1MonitorCard = KAVRI_KIND_PXI1_MONITOR_CARD;

inline constexpr u32 kKindMaskChassis = KAVRI_KINDS_CHASSIS;
inline constexpr u32 kKindMaskControllers = KAVRI_KINDS_CONTROLLERS;
// 4 | 8 = 12, so a remote controller gives 8 & 12 = 8, a match, while an embedded PXI Express one
// gives 16 & 12 = 0.
inline constexpr u32 kKindMaskPxi1Controllers = kKindPxi1EmbeddedController | kKindPxi1RemoteController;
inline constexpr u32 kKindMaskEmbeddedControllers = KAVRI_KINDS_EMBEDDED_CONTROLLERS;
inline constexpr u32 kKindMaskPeripherals = KAVRI_KINDS_PERIPHERALS;
inline constexpr u32 kKindMaskAll = KAVRI_KINDS_ALL;

} // namespace nKavri_3_0
