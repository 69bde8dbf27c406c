// Signal bits for the processes that registered with the PXI services stand-in. The registering process
// owns an event named after its registration; a raiser ors the bits into the registration's pending word
// and sets that event.
#pragma once

#include "shared_state.h"

#include <string>

namespace nKavriSimulator
{

std::wstring SignalEventName(u32 a_Slot, u32 a_Serial);

// Raises a_Bits for every live registration that asked for any of them; returns how many took a bit.
u32 RaiseSignal(tSharedState& a_rState, u32 a_Bits);
u32 LiveRegistrations(tSharedState& a_rState);

} // namespace nKavriSimulator
