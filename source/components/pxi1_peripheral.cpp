#include "components/pxi1_peripheral.h"

#include "components/bridge_slot_paths.h"
#include "components/component_attributes.h"
#include "components/pxi1_chassis.h"
#include "components/rm_wrapper.h"
#include "notifications/status_codes.h"

namespace nKavri_3_0
{

cPxi1Peripheral::cPxi1Peripheral(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus)
    : iChassisSlotComponent(a_pOwner, kSlotNumberUnknown, a_rStatus)
{
    auto* l_pKey = dynamic_cast<cBasicPeripheralKey*>(a_pKey);
    if (!l_pKey)
    {
        Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
        return;
    }
    m_pKey.reset(l_pKey);
}

cPxi1Peripheral::~cPxi1Peripheral() = default;

cPxiComponentKey* cPxi1Peripheral::GetKey()
{
    return m_pKey.get();
}

void cPxi1Peripheral::GetVendor(std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_pKey->m_Vendor; });
}

void cPxi1Peripheral::GetModel(std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_pKey->m_Model; });
}

void cPxi1Peripheral::GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    a_rOut.Assign(m_pKey->m_SlotPath, a_rStatus);
}

void cPxi1Peripheral::GetDeviceSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    GetSlotPath(a_rOut, a_rStatus);
}

u32 cPxi1Peripheral::LocateInChassis(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return 0;
    cSlotPath l_Path;
    GetDeviceSlotPath(l_Path, a_rStatus);
    const u8 l_DeviceHop = l_Path.GetFirstHop(a_rStatus);
    if (a_rStatus.IsError()) return 0;

    // The hops after the device's own lead to the bridge whose secondary bus the device is on; without them
    // the device sits on the root bus.
    l_Path.Unlink(l_Path.begin());
    u32 l_Bus = l_Path.GetRootBus();
    if (l_Path.HopCount() > 0) GetBusBehindBridge(m_pOwner, l_Path, l_Bus, a_rStatus);
    if (a_rStatus.IsError()) return 0;

    u32 l_ChassisNumber = 0;
    u8 l_SlotNumber = 0;
    if (!g_pRmWrapper)
        Fail(a_rStatus, kStatusItemNotFound);
    else
        g_pRmWrapper->FindSlotByPciAddress(static_cast<u8>(l_Bus),
                                           static_cast<u8>(l_DeviceHop >> nQxPxiDriverTools_1_0::kHopDeviceShift),
                                           &l_ChassisNumber, &l_SlotNumber, a_rStatus);
    if (a_rStatus.IsError())
    {
        m_SlotNumber = kSlotNumberUnknown;
        return 0;
    }
    m_SlotNumber = l_SlotNumber;
    return l_ChassisNumber;
}

cPxi1ChassisMonCard::cPxi1ChassisMonCard(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus)
    : cPxi1Peripheral(a_pOwner, a_pKey, a_rStatus)
{
}

void cPxi1ChassisMonCard::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_Id != kAttrSysMonResourceName && a_Id != kAttrSupportsSysMon)
        return cPxi1Peripheral::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    // The card monitors the PXI-1 chassis it sits in; elsewhere there is nothing to monitor.
    if (auto* l_pChassis = dynamic_cast<cPxi1Chassis*>(GetCurrentChassis()))
        return l_pChassis->GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    if (a_Id == kAttrSysMonResourceName) return Fail(a_rStatus, kStatusOperationNotSupported);
    PutU32Attribute(0, a_pBuffer, a_pSize, a_rStatus);
}

} // namespace nKavri_3_0
