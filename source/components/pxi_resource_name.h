// PCI addresses read from outside: the resource names that the system description files give for PXI
// Express modules and controllers, and the bus, device and function numbers that a finder reports.
#pragma once

#include "qxkrel/types.h"

#include <string>

namespace nKavri_3_0
{

inline constexpr u32 kPciBusMax = 255;
inline constexpr u32 kPciDeviceMax = 31;
inline constexpr u32 kPciFunctionMax = 7;

struct tPciAddress
{
    u8 m_Bus = 0;
    u8 m_Device = 0;
    u8 m_Function = 0;
};

// The address of three numbers read from outside. False, and a_rOut untouched, when the bus is above 255,
// the device above 31 or the function above 7: such numbers name no PCI function, and cut to their bits
// they would name another one.
bool MakePciAddress(u32 a_Bus, u32 a_Device, u32 a_Function, tPciAddress& a_rOut);

// The address of the first resource name in a_rText, read at each occurrence of "PXI" in turn as
// "PXI<bus>::<device>::<function>::INSTR" or as "PXI<interface>::<bus>-<device>.<function>::INSTR" (decimal
// numbers; the interface number is not used). A form counts when all its numbers are read and the address
// is one (MakePciAddress); what follows them is not checked. False when no occurrence counts.
bool FindPxiResourceAddress(const std::string& a_rText, tPciAddress& a_rOut);

// The address of "QXSMBUS::<bus>::<device>::<function>::0" at the start of a_pText, under the same rules.
bool ReadSmBusAddress(const char* a_pText, tPciAddress& a_rOut);

} // namespace nKavri_3_0
