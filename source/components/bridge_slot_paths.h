// Slot paths of devices behind PCI bridges, as the PCI bridge driver wrapper places them.
#pragma once

#include "pxidrivertools/slotpath/slot_path.h"
#include "qxkrel/status.h"

namespace nQxPciBrdWrapper_15_0
{
class iPciBrdWrapper_sc;
}

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;
using nQxPciBrdWrapper_15_0::iPciBrdWrapper_sc;
using nQxPxiDriverTools_1_0::cSlotPath;

class iFinderWrapper;

// Builds the slot path of the device at a_Bus, a_Device, a_Function: the path of the bridge above the bus
// (or just the root bus when a_Bus is one), with the device's hop in front. The PCI bridge driver wrapper's
// failures end the steps that follow; a null wrapper gives -313031.
void BuildSlotPathFromBusDevFunc(iPciBrdWrapper_sc* a_pOwner, u32 a_Bus, u8 a_Device, u8 a_Function, cSlotPath& a_rOut,
                                 tStatus& a_rStatus);
// The same for a bus that is known to lie behind a bridge: no root bus is looked for.
void BuildSlotPathBehindParentBridge(iPciBrdWrapper_sc* a_pOwner, u8 a_Bus, u8 a_Device, u8 a_Function,
                                     cSlotPath& a_rOut, tStatus& a_rStatus);
// The same for the device that a finder item places by its PCI bus, device and function; -313325 when
// they name no PCI function (a bus above 255, a device above 31 or a function above 7).
void BuildFinderItemSlotPath(iPciBrdWrapper_sc* a_pOwner, iFinderWrapper& a_rFinder, u64 a_Item, cSlotPath& a_rOut,
                             tStatus& a_rStatus);
// The bus behind the bridge at a_rBridgePath (the bridge's secondary bus); a_rBus means nothing after a
// failure. The wrapper's failures go into a_rStatus; a null wrapper gives -313031.
void GetBusBehindBridge(iPciBrdWrapper_sc* a_pOwner, const cSlotPath& a_rBridgePath, u32& a_rBus, tStatus& a_rStatus);

} // namespace nKavri_3_0
