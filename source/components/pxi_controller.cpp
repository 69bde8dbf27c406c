#include "components/pxi_controller.h"

#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/pxi_chassis.h"
#include "components/upstream_zub.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi1_remote_controller_ini.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxiHardwareDatabase/pxie_remote_controller_ini.h"

#include <utility>

namespace nKavri_3_0
{

namespace
{

constexpr u32 kControllerSlotNumber = 1;
constexpr const char* kLocalHost = "localhost";
// The descriptions that a controller may have: PXI-1 embedded and remote, PXI Express embedded and remote.
constexpr u32 kControllerDescriptionTypes =
    kDeviceDbPxi1EmbeddedController | kDeviceDbPxi1RemoteControllers | kDeviceDbPxieSystemModules;
constexpr u32 kU32AttributeSize = sizeof(u32);

} // namespace

iPxiController::iPxiController(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus)
    : iChassisSlotComponent(a_pOwner, kControllerSlotNumber, a_rStatus)
{
}

iPxiController::~iPxiController() = default;

void iPxiController::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    switch (a_Id)
    {
    case kAttrSysMonResourceName:
    {
        if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
        if (!(KindOf(*this) & kKindMaskEmbeddedControllers)) return Fail(a_rStatus, kStatusAttributeNotSupported);
        u32 l_SupportsSysMon = 0;
        u32 l_Size = kU32AttributeSize;
        GetAttribute(kAttrSupportsSysMon, &l_SupportsSysMon, &l_Size, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (l_SupportsSysMon == 0) return Fail(a_rStatus, kStatusAttributeNotSupported);
        return PutTextAttribute(kLocalHost, a_pBuffer, a_pSize, a_rStatus);
    }
    case kAttrSupportsSysMon:
    {
        iPxiDeviceIni* l_pDescription = GetDescriptionIni();
        return PutU32Attribute(l_pDescription && l_pDescription->SupportsSysMon() ? 1 : 0, a_pBuffer, a_pSize,
                               a_rStatus);
    }
    default:
        return iChassisSlotComponent::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
}

bool iPxiController::IsUpstreamLinkModified() const
{
    return m_pUpstreamLink.Target() != m_pSavedUpstreamLink.Target();
}

u32 iPxiController::GetChangeMask()
{
    u32 l_Mask = iChassisSlotComponent::GetChangeMask();
    if (IsUpstreamLinkModified()) l_Mask |= kChangeNotify;
    return l_Mask;
}

void iPxiController::AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    iChassisSlotComponent::AcceptChanges(a_Session, a_Notify, a_rStatus);
    m_pSavedUpstreamLink = m_pUpstreamLink;
}

void iPxiController::Revert(tStatus& a_rStatus)
{
    cPxiChassis* l_pLeaving = GetCurrentChassis();
    iChassisSlotComponent::Revert(a_rStatus);
    std::swap(m_pUpstreamLink, m_pSavedUpstreamLink);

    // A chassis keeps no saved controller, so its side of the link follows the controller's here.
    cPxiChassis* l_pReturning = GetCurrentChassis();
    if (l_pLeaving == l_pReturning) return;
    if (l_pLeaving && l_pLeaving->GetAttachedController() == this) l_pLeaving->DetachController(this);
    if (l_pReturning)
    {
        tStatus l_Status;
        l_pReturning->SetController(this, l_Status);
    }
}

u32 iPxiController::LocateInChassis(tStatus& a_rStatus)
{
    Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    return 0;
}

void iPxiController::GetUpstreamLink(iUpstreamZub** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppOut) return Fail(a_rStatus, kStatusInvalidArgument);
    *a_ppOut = AsUpstreamZub(m_pUpstreamLink.Get());
}

void iPxiController::SetUpstreamLink(iUpstreamZub* a_pCard, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pUpstreamLink = AsComponent(a_pCard);
}

void iPxiController::GetPossibleLinkTypes(std::list<std::string>& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (KindOf(*this) & kKindMaskEmbeddedControllers) return;
    iPxiDeviceIni* l_pDescription = GetDescriptionIni();
    if (!l_pDescription) return a_rOut.clear();
    if (auto* l_pPxi1 = dynamic_cast<cPxi1RemoteControllerIni*>(l_pDescription))
        return l_pPxi1->GetPossibleLinkTypes(a_rOut, a_rStatus);
    if (auto* l_pPxie = dynamic_cast<cPxieRemoteControllerIni*>(l_pDescription))
        return l_pPxie->GetPossibleLinkTypes(a_rOut, a_rStatus);
    Fail(a_rStatus, kStatusItemNotFound);
}

void iPxiController::GetUnsupportedLinkTypes(std::list<std::string>& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!(KindOf(*this) & kKindPxieRemoteController)) return;
    iPxiDeviceIni* l_pDescription = GetDescriptionIni();
    if (!l_pDescription) return a_rOut.clear();
    if (auto* l_pPxie = dynamic_cast<cPxieRemoteControllerIni*>(l_pDescription))
        return l_pPxie->GetUnsupportedLinkTypes(a_rOut, a_rStatus);
    Fail(a_rStatus, kStatusItemNotFound);
}

void iPxiController::AttachToChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pChassis) return Fail(a_rStatus, kStatusItemNotFound);
    cPxiChassis* l_pOld = GetCurrentChassis();
    if (l_pOld != a_pChassis && l_pOld && l_pOld->GetAttachedController() == this) l_pOld->DetachController(this);
    iPxiController* l_pPrevious = a_pChassis->GetAttachedController();
    if (l_pPrevious && l_pPrevious != this && l_pPrevious->GetCurrentChassis() == a_pChassis)
        l_pPrevious->SetCurrentChassis(nullptr);
    SetCurrentChassis(a_pChassis);
    a_pChassis->SetController(this, a_rStatus);
}

iPxiDeviceIni* FindControllerDescription(const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !a_pModel || !*a_pModel) return nullptr;
    // An unknown pair is no failure: the controller then has no description.
    tStatus l_Lookup;
    cPxiOstDeviceDbManager* l_pDatabase = nullptr;
    cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, l_Lookup);
    iPxiDeviceIni* l_pDescription = nullptr;
    if (l_pDatabase)
        l_pDatabase->FindDevice(kControllerDescriptionTypes, OrEmpty(a_pVendor), a_pModel, &l_pDescription, l_Lookup);
    return l_Lookup.IsError() ? nullptr : l_pDescription;
}

} // namespace nKavri_3_0
