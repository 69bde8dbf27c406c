// Trigger lines, their routing sources and their reservations.
#pragma once

#include "kavri.h"
#include "qxkrel/types.h"

namespace nKavri_3_0
{

inline constexpr u32 kTriggerLineCount = KAVRI_TRIGGER_LINE_COUNT;

inline constexpr u32 kRouteSourceNone = KAVRI_ROUTE_NONE;
inline constexpr u32 kRouteSourceTriggerBus3 = KAVRI_ROUTE_FROM_BUS3;
inline constexpr u32 kRouteSourceTriggerBus1 = KAVRI_ROUTE_FROM_BUS1;
inline constexpr u32 kRouteSourceTriggerBus2 = KAVRI_ROUTE_FROM_BUS2;
inline constexpr u32 kRouteSourceLast = kRouteSourceTriggerBus2;

inline constexpr u32 kReservationDynamic = KAVRI_RESERVATION_DYNAMIC;
inline constexpr u32 kReservationStatic = KAVRI_RESERVATION_STATIC;
inline constexpr u32 kReservationRouted = KAVRI_RESERVATION_ROUTED;

} // namespace nKavri_3_0
