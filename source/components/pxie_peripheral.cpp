#include "components/pxie_peripheral.h"

#include "components/bridge_slot_paths.h"
#include "components/component_attributes.h"
#include "components/owned_keys.h"
#include "components/pxi_resource_name.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "notifications/status_codes.h"

namespace nKavri_3_0
{

cPxiePeripheral::cPxiePeripheral(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus)
    : iChassisSlotComponent(a_pOwner, kSlotNumberUnknown, a_rStatus)
{
    auto* l_pKey = dynamic_cast<cPxiePeripheralKey*>(a_pKey);
    if (!l_pKey)
    {
        Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
        return;
    }
    m_pKey.reset(l_pKey);
}

cPxiePeripheral::~cPxiePeripheral() = default;

cPxiComponentKey* cPxiePeripheral::GetKey()
{
    return m_pKey.get();
}

void cPxiePeripheral::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    switch (a_Id)
    {
    case kAttrSlotPath:
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    case kAttrSerialNumber:
        if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
        return PutTextAttribute(m_pKey->m_InstanceId, a_pBuffer, a_pSize, a_rStatus);
    default:
        return iChassisSlotComponent::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
}

void cPxiePeripheral::GetVendor(std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_pKey->m_Vendor; });
}

void cPxiePeripheral::GetModel(std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_pKey->m_Model; });
}

void cPxiePeripheral::GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    if (!g_pRmWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    std::string l_AddressInfo;
    g_pRmWrapper->GetStringAttribute(*m_pKey, kStoreAttrAddressInfo, l_AddressInfo, a_rStatus);
    if (a_rStatus.IsError()) return;
    tPciAddress l_Address;
    if (!FindPxiResourceAddress(l_AddressInfo, l_Address)) return Fail(a_rStatus, kStatusAttributeNotSupported);
    BuildSlotPathFromBusDevFunc(m_pOwner, l_Address.m_Bus, l_Address.m_Device, l_Address.m_Function, a_rOut, a_rStatus);
}

u32 cPxiePeripheral::LocateInChassis(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return 0;
    if (!m_pKey)
    {
        Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
        return 0;
    }
    if (!g_pRmWrapper)
    {
        Fail(a_rStatus, kStatusItemNotFound);
        return 0;
    }
    tOwnedKeys l_Keys;
    CatchBadAlloc(a_rStatus, [&] {
        g_pRmWrapper->FindPeripheralKeys(m_pKey->m_Vendor.c_str(), m_pKey->m_Model.c_str(), l_Keys.Keys(), a_rStatus);
    });
    if (a_rStatus.IsError()) return 0;

    const cPxiComponentKey* l_pFound = nullptr;
    for (const cPxiComponentKey* l_pKey : l_Keys.Keys())
    {
        const auto* l_pPeripheralKey = dynamic_cast<const cPxiePeripheralKey*>(l_pKey);
        if (l_pPeripheralKey && l_pPeripheralKey->m_InstanceId == m_pKey->m_InstanceId)
        {
            l_pFound = l_pKey;
            break;
        }
    }
    if (!l_pFound)
    {
        Fail(a_rStatus, kStatusComponentNotFound);
        return 0;
    }
    u32 l_SlotNumber = 0;
    g_pRmWrapper->GetU32Attribute(*l_pFound, kStoreAttrSlotNumber, &l_SlotNumber, a_rStatus);
    if (a_rStatus.IsError()) return 0;
    m_SlotNumber = l_SlotNumber;
    u32 l_ChassisNumber = 0;
    g_pRmWrapper->GetU32Attribute(*l_pFound, kStoreAttrChassisNumber, &l_ChassisNumber, a_rStatus);
    return a_rStatus.IsError() ? 0 : l_ChassisNumber;
}

} // namespace nKavri_3_0
