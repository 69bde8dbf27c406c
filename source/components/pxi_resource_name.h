// The PCI address in the resource names that the system description files give for PXI Express modules.
#pragma once

#include "qxkrel/types.h"

#include <string>

namespace nKavri_3_0
{

struct tPciAddress
{
    u32 m_Bus = 0;
    u32 m_Device = 0;
    u32 m_Function = 0;
};

// The address of the first resource name in a_rText, read at each occurrence of "PXI" in turn as
// "PXI<bus>::<device>::<function>::INSTR" or as "PXI<interface>::<bus>-<device>.<function>::INSTR" (decimal
// numbers; the interface number is not used). A form counts when all its numbers are read; what follows
// them is not checked. False when no occurrence counts.
bool FindPxiResourceAddress(const std::string& a_rText, tPciAddress& a_rOut);

} // namespace nKavri_3_0
