#include "components/pxie_controller.h"

#include "components/bridge_slot_paths.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/ident_ini_wrapper.h"
#include "components/pxi_resource_name.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "notifications/status_codes.h"

namespace nKavri_3_0
{

namespace
{

constexpr const char* kSmBusMarker = "QXSMBUS";

} // namespace

cPxieController::cPxieController(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus)
    : iPxiController(a_pOwner, a_rStatus)
{
    auto* l_pKey = dynamic_cast<cPxieControllerKey*>(a_pKey);
    if (!l_pKey)
    {
        Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
        return;
    }
    m_pKey.reset(l_pKey);
}

cPxieController::~cPxieController() = default;

cPxiComponentKey* cPxieController::GetKey()
{
    return m_pKey.get();
}

void cPxieController::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_Id != kAttrInstanceName) return iPxiController::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    PutTextAttribute(m_pKey->m_InstanceName, a_pBuffer, a_pSize, a_rStatus);
}

void cPxieController::WriteIdentity(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !m_pKey || !(m_pKey->m_Kind & kKindPxieEmbeddedController)) return;
    if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    g_pIdentIniWrapper->SetController(m_pKey->m_Vendor.c_str(), m_pKey->m_Model.c_str(), a_rStatus);
}

void cPxieController::Commit(tStatus& a_rStatus)
{
    WriteIdentity(a_rStatus);
}

void cPxieController::CreateInStore(tStatus& a_rStatus)
{
    WriteIdentity(a_rStatus);
}

void cPxieController::RemoveFromStore(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !m_pKey || !(m_pKey->m_Kind & kKindPxieEmbeddedController)) return;
    if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    g_pIdentIniWrapper->SetController("", "", a_rStatus);
}

void cPxieController::GetVendor(std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_pKey->m_Vendor; });
}

void cPxieController::GetModel(std::string& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_pKey->m_Model; });
}

void cPxieController::GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    GetEntryBridgeSlotPath(a_rOut, a_rStatus);
}

iPxiDeviceIni* cPxieController::GetDescriptionIni()
{
    if (!m_pKey || m_pKey->m_Vendor.empty()) return nullptr;
    // A module that no description names simply has none.
    tStatus l_Lookup;
    return FindControllerDescription(m_pKey->m_Vendor.c_str(), m_pKey->m_Model.c_str(), l_Lookup);
}

void cPxieController::GetEntryBridgeSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    ComputeSlotPath(m_pOwner, *m_pKey, a_rOut, a_rStatus);
}

void cPxieController::ComputeSlotPath(iPciBrdWrapper_sc* a_pOwner, const cPxieControllerKey& a_rKey, cSlotPath& a_rOut,
                                      tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const std::string& l_rName = a_rKey.m_InstanceName;
    if (const u64 l_At = l_rName.find(kSmBusMarker); l_At != std::string::npos)
    {
        tPciAddress l_Address;
        if (!ReadSmBusAddress(l_rName.c_str() + l_At, l_Address)) return Fail(a_rStatus, kStatusOperationNotSupported);
        return BuildSlotPathFromBusDevFunc(a_pOwner, l_Address.m_Bus, l_Address.m_Device, l_Address.m_Function, a_rOut,
                                           a_rStatus);
    }

    if (!g_pRmWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    std::string l_AddressInfo;
    g_pRmWrapper->GetStringAttribute(a_rKey, kStoreAttrAddressInfo, l_AddressInfo, a_rStatus);
    if (a_rStatus.IsError()) return;
    tPciAddress l_Address;
    if (!FindPxiResourceAddress(l_AddressInfo, l_Address)) return Fail(a_rStatus, kStatusOperationNotSupported);
    BuildSlotPathFromBusDevFunc(a_pOwner, l_Address.m_Bus, l_Address.m_Device, l_Address.m_Function, a_rOut, a_rStatus);
}

} // namespace nKavri_3_0
