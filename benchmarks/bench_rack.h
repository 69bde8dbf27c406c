// Racks for the benchmark: a station of N identical 18-slot PXI-1 chassis, each behind its own port of the
// host's root bus, with three trigger buses that route all eight lines and a remote controller.
#pragma once

#include "qxkrel/types.h"

#include <string>

namespace nKavriBenchmark
{

inline constexpr u32 kBenchChassisSlots = 18;
// What a user identifies each chassis as; its description has three trigger buses.
inline constexpr const char* kBenchChassisVendor = "Velmora";
inline constexpr const char* kBenchChassisModel = "VX-1018";
inline constexpr const char* kBenchControllerModel = "VX-R18";

// The rack text, in the simulator's format, for a_ChassisCount chassis (at most 32).
std::string BenchRackText(u32 a_ChassisCount);

} // namespace nKavriBenchmark
