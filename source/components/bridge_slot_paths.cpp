#include "components/bridge_slot_paths.h"

#include "components/pxi_resource_name.h"
#include "finderwrapper/finder_wrapper.h"
#include "notifications/status_codes.h"
#include "pciBrdWrapper/pci_brd_wrapper_sc.h"
#include "pxidrivertools/driver_tools_status.h"
#include "statuspayload/status_translator.h"

#include <algorithm>
#include <new>
#include <vector>

namespace nKavri_3_0
{

using nQXKRELS100::kKRELStatusMemoryFull;
using ::nQxPxiDriverTools_1_0::kStatusMalformedText;

namespace
{

// A bridge reference before the driver has named one.
constexpr u32 kNoBridge = 0xFFFFFFFF;

} // namespace

void BuildSlotPathFromBusDevFunc(iPciBrdWrapper_sc* a_pOwner, u32 a_Bus, u8 a_Device, u8 a_Function, cSlotPath& a_rOut,
                                 tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pOwner) return Fail(a_rStatus, kStatusItemNotFound);
    bool l_OnRootBus = false;
    {
        // The translator hands the wrapper's failures back to a_rStatus when it goes out of scope.
        nQXKREL000::tStatusTranslator l_Translator(a_rStatus);
        std::vector<u8> l_RootBuses;
        try
        {
            a_pOwner->GetRootBuses(l_RootBuses, l_Translator.Json());
            l_OnRootBus = std::find(l_RootBuses.begin(), l_RootBuses.end(), a_Bus) != l_RootBuses.end();
        }
        catch (const std::bad_alloc&)
        {
            l_Translator.Json().SetCode(kKRELStatusMemoryFull);
        }
    }
    if (!l_OnRootBus)
        return BuildSlotPathBehindParentBridge(a_pOwner, static_cast<u8>(a_Bus), a_Device, a_Function, a_rOut,
                                               a_rStatus);
    a_rOut.SetRootBus(static_cast<u8>(a_Bus));
    a_rOut.PrependHop(a_Device, a_Function, a_rStatus);
}

void BuildSlotPathBehindParentBridge(iPciBrdWrapper_sc* a_pOwner, u8 a_Bus, u8 a_Device, u8 a_Function,
                                     cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pOwner) return Fail(a_rStatus, kStatusItemNotFound);
    {
        nQXKREL000::tStatusTranslator l_Translator(a_rStatus);
        u32 l_Bridge = kNoBridge;
        a_pOwner->FindParentBridgeForBus(a_Bus, l_Bridge, l_Translator.Json());
        a_pOwner->GetBridgeSlotPath(l_Bridge, a_rOut, l_Translator.Json());
    }
    a_rOut.PrependHop(a_Device, a_Function, a_rStatus);
}

void BuildFinderItemSlotPath(iPciBrdWrapper_sc* a_pOwner, iFinderWrapper& a_rFinder, u64 a_Item, cSlotPath& a_rOut,
                             tStatus& a_rStatus)
{
    u32 l_Bus = 0;
    u32 l_Device = 0;
    u32 l_Function = 0;
    a_rFinder.GetU32Attribute(a_Item, kFinderAttrMonitorPciBus, &l_Bus, a_rStatus);
    a_rFinder.GetU32Attribute(a_Item, kFinderAttrMonitorPciDevice, &l_Device, a_rStatus);
    a_rFinder.GetU32Attribute(a_Item, kFinderAttrMonitorPciFunction, &l_Function, a_rStatus);
    if (a_rStatus.IsError()) return;
    tPciAddress l_Address;
    if (!MakePciAddress(l_Bus, l_Device, l_Function, l_Address)) return Fail(a_rStatus, kStatusMalformedText);
    BuildSlotPathBehindParentBridge(a_pOwner, l_Address.m_Bus, l_Address.m_Device, l_Address.m_Function, a_rOut,
                                    a_rStatus);
}

void GetBusBehindBridge(iPciBrdWrapper_sc* a_pOwner, const cSlotPath& a_rBridgePath, u32& a_rBus, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pOwner) return Fail(a_rStatus, kStatusItemNotFound);
    nQXKREL000::tStatusTranslator l_Translator(a_rStatus);
    u32 l_Bridge = kNoBridge;
    a_pOwner->FindBridgeBySlotPath(a_rBridgePath, l_Bridge, l_Translator.Json());
    a_pOwner->GetAttributeU32(l_Bridge, nQxPciBrdWrapper_15_0::kPciBrdAttrSecondaryBus, a_rBus, l_Translator.Json());
}

} // namespace nKavri_3_0
