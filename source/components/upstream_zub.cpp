#include "components/upstream_zub.h"

#include "components/change_mask.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxiHardwareDatabase/pxi_upstream_zub_ini.h"

#include <utility>

namespace nKavri_3_0
{

iComponent* AsComponent(iUpstreamZub* a_pCard)
{
    return dynamic_cast<iComponent*>(a_pCard);
}

iUpstreamZub* AsUpstreamZub(iComponent* a_pComponent)
{
    return dynamic_cast<iUpstreamZub*>(a_pComponent);
}

template <class tPeripheral>
cUpstreamZub<tPeripheral>::cUpstreamZub(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey,
                                        const cSlotPath& a_rCardSlotPath, tStatus& a_rStatus)
    : tPeripheral(a_pOwner, a_pKey, a_rStatus), m_CardSlotPath(a_rCardSlotPath)
{
}

template <class tPeripheral>
cUpstreamZub<tPeripheral>::~cUpstreamZub() = default;

template <class tPeripheral>
u32 cUpstreamZub<tPeripheral>::GetChangeMask()
{
    u32 l_Mask = tPeripheral::GetChangeMask();
    if (m_pLinkedController.Get() != m_pSavedLinkedController.Get()) l_Mask |= kChangeNotify;
    return l_Mask;
}

template <class tPeripheral>
void cUpstreamZub<tPeripheral>::AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    tPeripheral::AcceptChanges(a_Session, a_Notify, a_rStatus);
    m_pSavedLinkedController = m_pLinkedController;
}

template <class tPeripheral>
void cUpstreamZub<tPeripheral>::Revert(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tPeripheral::Revert(a_rStatus);
    std::swap(m_pLinkedController, m_pSavedLinkedController);
}

template <class tPeripheral>
void cUpstreamZub<tPeripheral>::GetDeviceSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    GetCardSlotPath(a_rOut, a_rStatus);
    cPxiUpstreamZubIni* l_pDescription = GetDescription(a_rStatus);
    if (!l_pDescription) return;
    // The leading hops belong to the link itself; a negative depth counts as a very large one.
    u64 l_Strip = static_cast<u32>(l_pDescription->GetTopologyDepth());
    while (l_Strip > 0 && a_rOut.HopCount() > 0)
    {
        a_rOut.Unlink(a_rOut.begin());
        --l_Strip;
    }
}

template <class tPeripheral>
void cUpstreamZub<tPeripheral>::SetLinkedController(iPxiController* a_pController, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_pLinkedController = a_pController;
}

template <class tPeripheral>
bool cUpstreamZub<tPeripheral>::HasLink()
{
    return m_pLinkedController.Get() != nullptr;
}

template <class tPeripheral>
void cUpstreamZub<tPeripheral>::GetPossibleLinkTypes(std::list<std::string>& a_rOut, tStatus& a_rStatus)
{
    cPxiUpstreamZubIni* l_pDescription = GetDescription(a_rStatus);
    if (l_pDescription) l_pDescription->GetPossibleLinkTypes(a_rOut, a_rStatus);
}

template <class tPeripheral>
bool cUpstreamZub<tPeripheral>::IsDownstreamImplicit(tStatus& a_rStatus)
{
    cPxiUpstreamZubIni* l_pDescription = GetDescription(a_rStatus);
    return l_pDescription && l_pDescription->IsDownstreamImplicit();
}

template <class tPeripheral>
void cUpstreamZub<tPeripheral>::GetCardSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    a_rOut.Assign(m_CardSlotPath, a_rStatus);
}

template <class tPeripheral>
cPxiUpstreamZubIni* cUpstreamZub<tPeripheral>::GetDescription(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    std::string l_Vendor;
    std::string l_Model;
    this->GetVendor(l_Vendor, a_rStatus);
    this->GetModel(l_Model, a_rStatus);
    return FindUpstreamZubDescription(l_Vendor, l_Model, a_rStatus);
}

template <class tPeripheral>
iPxiController* cUpstreamZub<tPeripheral>::GetLinkedController()
{
    return m_pLinkedController.Get();
}

template class cUpstreamZub<cPxi1Peripheral>;
template class cUpstreamZub<cPxiePeripheral>;

cPxiUpstreamZubIni* FindUpstreamZubDescription(const std::string& a_rVendor, const std::string& a_rModel,
                                               tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    cPxiOstDeviceDbManager* l_pDatabase = nullptr;
    cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
    if (a_rStatus.IsError() || !l_pDatabase) return nullptr;
    iPxiDeviceIni* l_pDescription = nullptr;
    l_pDatabase->FindDevice(kDeviceDbUpstreamZubs, a_rVendor.c_str(), a_rModel.c_str(), &l_pDescription, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;
    auto* l_pLink = dynamic_cast<cPxiUpstreamZubIni*>(l_pDescription);
    if (!l_pLink) Fail(a_rStatus, kStatusItemNotFound);
    return l_pLink;
}

} // namespace nKavri_3_0
