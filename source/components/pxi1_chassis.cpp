#include "components/pxi1_chassis.h"

#include "components/bridge_slot_paths.h"
#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/ident_ini_wrapper.h"
#include "components/peripheral_lister.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/device_db_status.h"
#include "pxidrivertools/driver_tools_status.h"

#include <list>

namespace nKavri_3_0
{

namespace
{

// A chassis has an identity only with both texts; one without the other counts as none.
void NormalizeIdentity(const char*& a_rpVendor, const char*& a_rpModel)
{
    if (!a_rpVendor || !a_rpModel || !*a_rpVendor || !*a_rpModel)
    {
        a_rpVendor = "";
        a_rpModel = "";
    }
}

// What the system description files answer for a chassis they do not describe (any more): no section for
// its key, or a section without the identity's keys.
bool IsNotDescribed(i32 a_Code)
{
    return a_Code == kStatusComponentNotFound || a_Code == nQxPxiDriverTools_1_0::kStatusIniNoSection ||
           a_Code == nQxPxiDriverTools_1_0::kStatusIniNoKey;
}

} // namespace

cPxi1Chassis::cPxi1Chassis(iPciBrdWrapper_sc* a_pOwner, const cSlotPath& a_rEntryBridge, const char* a_pVendor,
                           const char* a_pModel, u32 a_Number, u8 a_UserCreated, tStatus& a_rStatus)
    : cPxiChassis(a_pOwner, a_Number, a_rStatus)
{
    NormalizeIdentity(a_pVendor, a_pModel);
    CatchBadAlloc(a_rStatus, [&] {
        m_Vendor.Reset(a_pVendor);
        m_Model.Reset(a_pModel);
    });
    if (!a_rStatus.IsError()) m_Key.m_SlotPath.Assign(a_rEntryBridge, a_rStatus);
    if (a_rStatus.IsError()) return;
    m_UserCreated = a_UserCreated ? 1 : 0;
    cPxi1Chassis::SetIdentity(kIdentityTypePxi1, a_pVendor, a_pModel, a_rStatus);
}

cPxi1Chassis::~cPxi1Chassis() = default;

bool cPxi1Chassis::IsUnidentified()
{
    return m_Vendor.Current().empty() && m_Model.Current().empty();
}

void cPxi1Chassis::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    switch (a_Id)
    {
    case kAttrUserCreated:
        return PutU32Attribute(m_UserCreated ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrChassisBusNumber:
    {
        // The size is tested before the driver is asked.
        if (!a_pBuffer || *a_pSize < sizeof(u32)) return PutU32Attribute(0, a_pBuffer, a_pSize, a_rStatus);
        cSlotPath l_Path;
        GetSlotPath(l_Path, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (l_Path.HopCount() == 0) return PutRootBusAttribute(l_Path, a_pBuffer, a_pSize, a_rStatus);
        // A failure of the driver is reported with the value 0.
        tStatus l_DriverStatus;
        u32 l_Bus = 0;
        GetBusBehindBridge(m_pOwner, l_Path, l_Bus, l_DriverStatus);
        PutU32Attribute(l_DriverStatus.IsError() ? 0 : l_Bus, a_pBuffer, a_pSize, a_rStatus);
        a_rStatus.MergeFrom(l_DriverStatus);
        return;
    }
    default:
        return cPxiChassis::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
}

u32 cPxi1Chassis::GetChangeMask()
{
    u32 l_Mask = cPxiChassis::GetChangeMask();
    if (IsIdentityModified()) l_Mask |= kChangeWrite | kChangeRmSide | kChangeNotify;
    return l_Mask;
}

void cPxi1Chassis::Reload(u32 a_Sources, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_Sources & kSourceSystemFiles)
    {
        if (!g_pRmWrapper) return Fail(a_rStatus, kStatusItemNotFound);
        // A chassis that the system description files no longer describe loses its identity.
        tStatus l_Read;
        std::string l_Vendor;
        std::string l_Model;
        CatchBadAlloc(l_Read, [&] {
            g_pRmWrapper->GetStringAttribute(m_Key, kStoreAttrVendor, l_Vendor, l_Read);
            g_pRmWrapper->GetStringAttribute(m_Key, kStoreAttrModel, l_Model, l_Read);
        });
        if (l_Read.IsError())
        {
            // Only a chassis that the files no longer describe loses its identity. A read that failed for
            // another reason (memory running out) fails the reload: taking it for an absence would have the
            // identity, routes and reservations written out of "pxiident.ini".
            if (!IsNotDescribed(l_Read.Code())) return static_cast<void>(a_rStatus.MergeFrom(l_Read));
            if (!IsUnidentified()) SetIdentity(kIdentityTypePxi1, "", "", a_rStatus);
        }
        else
        {
            // A model that nothing describes, or whose description cannot be used (another program's edit of
            // "pxiident.ini", say), leaves the chassis as it was and its record as it stands: failing here
            // would fail every refresh and every change from then on. Any other failure of the lookup fails.
            tStatus l_Lookup;
            const bool l_Usable = HasUsableDescription(kIdentityTypePxi1, l_Vendor, l_Model, l_Lookup);
            if (l_Lookup.IsError() && l_Lookup.Code() != kStatusDeviceDbNotFound)
                return static_cast<void>(a_rStatus.MergeFrom(l_Lookup));
            if (l_Usable && !l_Lookup.IsError())
                SetIdentity(kIdentityTypePxi1, l_Vendor.c_str(), l_Model.c_str(), a_rStatus);
        }
    }
    cPxiChassis::Reload(a_Sources, a_rStatus);
}

void cPxi1Chassis::Commit(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IsIdentityModified())
    {
        if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
        // Another process may have written this identity already, together with routes and reservations
        // that rewriting the sections would reset.
        tStatus l_Read;
        std::string l_StoredVendor;
        std::string l_StoredModel;
        CatchBadAlloc(l_Read, [&] {
            g_pIdentIniWrapper->GetStringAttribute(&m_Key, kStoreAttrVendor, l_StoredVendor, l_Read);
            g_pIdentIniWrapper->GetStringAttribute(&m_Key, kStoreAttrModel, l_StoredModel, l_Read);
        });
        const bool l_AlreadyStored = !l_Read.IsError() && !IsUnidentified() && l_StoredVendor == m_Vendor.Current() &&
                                     l_StoredModel == m_Model.Current();
        if (!l_AlreadyStored) g_pIdentIniWrapper->UpdateChassis(this, a_rStatus);
    }
    if (!a_rStatus.IsError()) CommitToIdentIni(a_rStatus);
}

void cPxi1Chassis::CreateInStore(tStatus& a_rStatus)
{
    AddToIdentIni(a_rStatus);
}

void cPxi1Chassis::AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    cPxiChassis::AcceptChanges(a_Session, a_Notify, a_rStatus);
    AcceptAll(a_rStatus, [&] {
        m_Vendor.Accept();
        m_Model.Accept();
    });
}

void cPxi1Chassis::Revert(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || GetChangeMask() == 0) return;
    cPxiChassis::Revert(a_rStatus);
    m_Vendor.Revert();
    m_Model.Revert();
}

void cPxi1Chassis::GetVendor(std::string& a_rOut, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_Vendor.Current(); });
}

void cPxi1Chassis::GetModel(std::string& a_rOut, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_Model.Current(); });
}

void cPxi1Chassis::GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    a_rOut.Assign(m_Key.m_SlotPath, a_rStatus);
}

bool cPxi1Chassis::IsIdentityModified()
{
    return m_Vendor.IsModified() || m_Model.IsModified();
}

bool cPxi1Chassis::SupportsSysMon(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || IsUnidentified() || !g_pPeripheralLister) return false;
    std::list<u64> l_Cards;
    CatchBadAlloc(a_rStatus,
                  [&] { g_pPeripheralLister->ListPeripheralHandles(this, kKindPxi1MonitorCard, l_Cards, a_rStatus); });
    return !a_rStatus.IsError() && !l_Cards.empty();
}

void cPxi1Chassis::UpdateSysMon(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const bool l_SysMon = SupportsSysMon(a_rStatus);
    if (!a_rStatus.IsError()) m_SysMon.Current() = l_SysMon;
}

void cPxi1Chassis::SetIdentity(u32 a_Type, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    NormalizeIdentity(a_pVendor, a_pModel);
    std::string l_Vendor;
    std::string l_Model;
    CatchBadAlloc(a_rStatus, [&] {
        l_Vendor = a_pVendor;
        l_Model = a_pModel;
    });
    cPxiChassis::SetIdentity(a_Type, l_Vendor.c_str(), l_Model.c_str(), a_rStatus);
    if (a_rStatus.IsError()) return;
    m_Vendor.Current().swap(l_Vendor);
    m_Model.Current().swap(l_Model);
}

void cPxi1Chassis::SetAttributeIfEnabled(u64 /*a_Session*/, u32 a_Id, const void* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_Disabled.Current() || IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    cPxiChassis::SetAttribute(a_Id, a_pValue, a_rStatus);
}

bool cPxi1Chassis::IsUserCreated()
{
    return m_UserCreated != 0;
}

void cPxi1Chassis::Identify(u64 /*a_Session*/, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!CanIdentify() || m_Disabled.Current()) return Fail(a_rStatus, kStatusOperationNotSupported);
    SetIdentity(kIdentityTypePxi1, a_pVendor, a_pModel, a_rStatus);
}

void cPxi1Chassis::GetBusList(std::vector<u8>& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    if (!g_pRmWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    std::list<u8> l_Buses;
    CatchBadAlloc(a_rStatus, [&] {
        g_pRmWrapper->GetPciBusNumbers(m_Key, l_Buses, a_rStatus);
        if (a_rStatus.IsError()) return;
        a_rOut.assign(l_Buses.begin(), l_Buses.end());
    });
}

} // namespace nKavri_3_0
