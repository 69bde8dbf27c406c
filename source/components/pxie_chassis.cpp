#include "components/pxie_chassis.h"

#include "components/component_attributes.h"
#include "components/ident_ini_wrapper.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxiewrapper/pxie_sys_mod_wrapper.h"

namespace nKavri_3_0
{

using nQXKRELS100::kKRELStatusInternal;

namespace
{

// Only chassis of this vendor report system monitoring.
constexpr const char* kSysMonVendor = "Velmora";

} // namespace

cPxieChassis::cPxieChassis(iPciBrdWrapper_sc* a_pOwner, const std::string& a_rSerialNumber, const char* a_pVendor,
                           const char* a_pModel, u32 a_Number, tStatus& a_rStatus)
    : cPxiChassis(a_pOwner, a_Number, a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] {
        m_Key.m_Vendor = OrEmpty(a_pVendor);
        m_Key.m_Model = OrEmpty(a_pModel);
        m_Key.m_SerialNumber = a_rSerialNumber;
    });
    // A failure stays in the status for the chassis manager, which then deletes the chassis.
    cPxiChassis::SetIdentity(kIdentityTypePxie, m_Key.m_Vendor.c_str(), m_Key.m_Model.c_str(), a_rStatus);
}

cPxieChassis::~cPxieChassis() = default;

void cPxieChassis::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    switch (a_Id)
    {
    case kAttrSerialNumber:
        return PutTextAttribute(m_Key.m_SerialNumber, a_pBuffer, a_pSize, a_rStatus);
    case kAttrSystemModuleKey:
    {
        iComponent* l_pController = m_pController.Get();
        if (!l_pController) return Fail(a_rStatus, kStatusOperationNotSupported);
        const auto* l_pKey = dynamic_cast<const cPxieControllerKey*>(l_pController->GetKey());
        if (!l_pKey) return Fail(a_rStatus, kKRELStatusInternal);
        if (!g_pRmWrapper) return Fail(a_rStatus, kStatusItemNotFound);
        std::string l_AddressInfo;
        std::string l_Text;
        CatchBadAlloc(a_rStatus, [&] {
            g_pRmWrapper->GetStringAttribute(*l_pKey, kStoreAttrAddressInfo, l_AddressInfo, a_rStatus);
            if (a_rStatus.IsError()) return;
            cPxieSysModWrapper::MakeSysModKey(l_pKey->m_Vendor.c_str(), l_pKey->m_Model.c_str(),
                                              l_pKey->m_InstanceName.c_str(), l_AddressInfo.c_str(), l_Text, a_rStatus);
        });
        return PutTextAttribute(l_Text, a_pBuffer, a_pSize, a_rStatus);
    }
    default:
        return cPxiChassis::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
}

void cPxieChassis::CreateInStore(tStatus& a_rStatus)
{
    AddToIdentIni(a_rStatus);
    CommitToIdentIni(a_rStatus);
}

void cPxieChassis::Revert(tStatus& a_rStatus)
{
    if (!a_rStatus.IsError()) cPxiChassis::Revert(a_rStatus);
}

void cPxieChassis::GetVendor(std::string& a_rOut, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_Key.m_Vendor; });
}

void cPxieChassis::GetModel(std::string& a_rOut, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_Key.m_Model; });
}

void cPxieChassis::GetSlotPath(cSlotPath& /*a_rOut*/, tStatus& a_rStatus)
{
    Fail(a_rStatus, kStatusAttributeNotSupported);
}

bool cPxieChassis::SupportsSysMon(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || m_Key.m_Vendor != kSysMonVendor) return false;
    cPxiOstDeviceDbManager* l_pDatabase = nullptr;
    iPxiDeviceIni* l_pDescription = nullptr;
    cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
    if (a_rStatus.IsError()) return false;
    l_pDatabase->FindDevice(kDeviceDbPxieChassis, m_Key.m_Vendor.c_str(), m_Key.m_Model.c_str(), &l_pDescription,
                            a_rStatus);
    if (a_rStatus.IsError() || !l_pDescription) return false;
    return l_pDescription->SupportsSysMon();
}

void cPxieChassis::SetAttributeIfEnabled(u64 /*a_Session*/, u32 a_Id, const void* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_Disabled.Current()) return Fail(a_rStatus, kStatusOperationNotSupported);
    cPxiChassis::SetAttribute(a_Id, a_pValue, a_rStatus);
}

} // namespace nKavri_3_0
