#include "components/pxi1_controller.h"

#include "components/bridge_slot_paths.h"
#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/controller_lister.h"
#include "components/ident_ini_wrapper.h"
#include "components/pxi1_chassis.h"
#include "components/store_attributes.h"
#include "finderwrapper/finder_entry_points.h"
#include "finderwrapper/finder_wrapper.h"
#include "notifications/memory_exhausted.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi1_embedded_controller_ini.h"

#include <algorithm>
#include <vector>

namespace nKavri_3_0
{

namespace
{

constexpr u32 kU32AttributeSize = sizeof(u32);
// The link library answers this when it keeps no statistics for the item.
constexpr i32 kFinderStatsNotSupported = nQXKRELS100::kKRELStatusInvalidParameter;

} // namespace

bool FindLinkFinderItem(iFinderWrapper& a_rFinder, const std::vector<u64>& a_rItems, const cSlotPath& a_rPath,
                        std::vector<u64>::const_iterator& a_rItem, tStatus& a_rStatus)
{
    a_rItem = a_rItems.end();
    for (auto l_Item = a_rItems.begin(); l_Item != a_rItems.end(); ++l_Item)
    {
        tStatus l_Own;
        const char* l_pText = nullptr;
        a_rFinder.GetStringAttribute(*l_Item, kFinderAttrControllerSlotPath, &l_pText, l_Own);
        cSlotPath l_Path;
        l_Path.Parse(OrEmpty(l_pText), l_Own);
        // Memory running out is no unreadable item: the item looked for may be the one passed over.
        MergeIfMemoryExhausted(a_rStatus, l_Own);
        if (a_rStatus.IsError()) return false;
        if (!l_Own.IsError() && IsSamePlace(l_Path, a_rPath))
        {
            a_rItem = l_Item;
            return true;
        }
    }
    return true;
}

cPxi1Controller::cPxi1Controller(iPciBrdWrapper_sc* a_pOwner, u32 a_Kind, const cSlotPath& a_rKeyPath,
                                 const char* a_pVendor, const char* a_pModel, iFinderWrapper* a_pLinkFinder,
                                 u8 a_UserCreated, tStatus& a_rStatus)
    : iPxiController(a_pOwner, a_rStatus), m_pLinkFinder(a_pLinkFinder), m_UserCreated(a_UserCreated)
{
    const char* l_pVendor = OrEmpty(a_pVendor);
    const char* l_pModel = OrEmpty(a_pModel);
    CatchBadAlloc(a_rStatus, [&] {
        m_Vendor.Reset(l_pVendor);
        m_Model.Reset(l_pModel);
    });
    if (a_rStatus.IsError()) return;
    if (a_Kind != kKindPxi1EmbeddedController && a_Kind != kKindPxi1RemoteController)
    {
        Fail(a_rStatus, kStatusInvalidArgument);
        return;
    }

    CatchBadAlloc(a_rStatus, [&] { m_pKey = std::make_unique<cPxi1ControllerKey>(a_Kind, a_rKeyPath, a_rStatus); });
    SetIdentity(l_pVendor, l_pModel, a_rStatus);
    SaveKey(a_rStatus);
    if (a_rStatus.IsError())
    {
        m_pKey.reset();
        return;
    }
    FindOwnSlotPath(a_rStatus);
}

void cPxi1Controller::SaveKey(tStatus& a_rStatus)
{
    if (!m_pKey || (m_pSavedKey && m_pSavedKey->m_Kind == m_pKey->m_Kind &&
                    IsSamePlace(m_pSavedKey->m_SlotPath, m_pKey->m_SlotPath)))
        return;
    AcceptAll(a_rStatus, [&] { m_pSavedKey = std::make_unique<cPxi1ControllerKey>(*m_pKey); });
}

void cPxi1Controller::FindOwnSlotPath(tStatus& a_rStatus)
{
    const cSlotPath& l_rKeyPath = m_pKey->m_SlotPath;
    if (!m_pLinkFinder) return m_OwnSlotPath.Assign(l_rKeyPath, a_rStatus);

    std::vector<u64> l_Items;
    m_pLinkFinder->GetItems(l_Items, a_rStatus);
    if (a_rStatus.IsError())
    {
        // Without the item list the controller cannot be told from the others.
        m_pKey.reset();
        return;
    }
    // An item of another controller whose path cannot be read says nothing about this one.
    std::vector<u64>::const_iterator l_Item;
    if (!FindLinkFinderItem(*m_pLinkFinder, l_Items, l_rKeyPath, l_Item, a_rStatus) || l_Item == l_Items.end())
        return m_OwnSlotPath.Assign(l_rKeyPath, a_rStatus);

    BuildFinderItemSlotPath(m_pOwner, *m_pLinkFinder, *l_Item, m_OwnSlotPath, a_rStatus);
}

cPxi1Controller::~cPxi1Controller() = default;

cPxiComponentKey* cPxi1Controller::GetKey()
{
    return m_pKey.get();
}

bool cPxi1Controller::CanIdentify()
{
    const u32 l_Kind = m_pKey ? m_pKey->m_Kind : 0;
    if (l_Kind & kKindPxi1EmbeddedController) return true;
    if ((l_Kind & kKindPxi1RemoteController) && m_UserCreated.Current()) return true;
    return IsUnidentified();
}

bool cPxi1Controller::IsUnidentified()
{
    return m_Vendor.Current().empty() && m_Model.Current().empty();
}

void cPxi1Controller::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    switch (a_Id)
    {
    case kAttrUserCreated:
        return PutU32Attribute(m_UserCreated.Current() ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrConnectionStat1:
    case kAttrConnectionStat2:
    {
        // The size comes first here: the statistics are read only for a buffer that can take them.
        if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
        if (!a_pBuffer || *a_pSize < kU32AttributeSize)
        {
            *a_pSize = kU32AttributeSize;
            return Fail(a_rStatus, kStatusBufferTooSmall);
        }
        if (!m_pLinkFinder || !m_pKey) return Fail(a_rStatus, kStatusAttributeNotSupported);
        std::vector<u64> l_Items;
        tStatus l_ListStatus;
        m_pLinkFinder->GetItems(l_Items, l_ListStatus);
        if (l_ListStatus.IsError()) l_Items.clear();
        std::vector<u64>::const_iterator l_Item;
        if (!FindLinkFinderItem(*m_pLinkFinder, l_Items, m_pKey->m_SlotPath, l_Item, a_rStatus) ||
            l_Item == l_Items.end())
            return Fail(a_rStatus, kStatusAttributeNotSupported);
        u32 l_First = 0;
        u32 l_Second = 0;
        tStatus l_StatsStatus;
        m_pLinkFinder->GetConnectionStats(*l_Item, &l_First, &l_Second, l_StatsStatus);
        if (l_StatsStatus.Code() == kFinderStatsNotSupported) return Fail(a_rStatus, kStatusAttributeNotSupported);
        a_rStatus.MergeFrom(l_StatsStatus);
        if (a_rStatus.IsError()) return;
        return PutU32Attribute(a_Id == kAttrConnectionStat1 ? l_First : l_Second, a_pBuffer, a_pSize, a_rStatus);
    }
    case kAttrChassisBusNumber:
    {
        if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
        auto* l_pChassis = dynamic_cast<cPxi1Chassis*>(GetCurrentChassis());
        if (!l_pChassis) return Fail(a_rStatus, kStatusAttributeNotSupported);
        return l_pChassis->GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
    default:
        return iPxiController::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
}

u32 cPxi1Controller::GetChangeMask()
{
    u32 l_Mask = iPxiController::GetChangeMask();
    if (m_Vendor.IsModified() || m_Model.IsModified()) l_Mask |= kChangeRelink | kChangeWrite | kChangeNotify;
    if (m_UserCreated.IsModified()) l_Mask |= kChangeNotify;
    return l_Mask;
}

bool cPxi1Controller::IsPresentIn(u32 a_Source, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    if (!m_pKey || !(m_pKey->m_Kind & kKindPxi1EmbeddedController) || a_Source != kSourceIdentIni)
    {
        Fail(a_rStatus, kStatusOperationNotSupported);
        return false;
    }
    if (!g_pIdentIniWrapper)
    {
        Fail(a_rStatus, kStatusItemNotFound);
        return false;
    }
    if (!g_pIdentIniWrapper->HasKey(m_pKey.get(), a_rStatus)) return false;
    std::string l_Vendor;
    std::string l_Model;
    g_pIdentIniWrapper->GetStringAttribute(m_pKey.get(), kStoreAttrVendor, l_Vendor, a_rStatus);
    g_pIdentIniWrapper->GetStringAttribute(m_pKey.get(), kStoreAttrModel, l_Model, a_rStatus);
    if (a_rStatus.IsError()) return false;
    return l_Vendor == m_Vendor.Current() && l_Model == m_Model.Current();
}

void cPxi1Controller::Reload(u32, tStatus&) {}

void cPxi1Controller::Commit(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_Vendor.IsModified() && !m_Model.IsModified()) return;
    // The controller section names the system's embedded controller: while another controller is that one,
    // the section is its record, not this controller's.
    std::list<u64> l_Embedded;
    if (g_pControllerLister)
        g_pControllerLister->ListControllerHandles(kKindMaskEmbeddedControllers, l_Embedded, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (std::any_of(l_Embedded.begin(), l_Embedded.end(), [this](u64 a_Handle) { return a_Handle != m_Handle; }))
        return;
    if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    g_pIdentIniWrapper->SetController(m_Vendor.Current().c_str(), m_Model.Current().c_str(), a_rStatus);
}

void cPxi1Controller::CreateInStore(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !m_pKey || !(m_pKey->m_Kind & kKindPxi1EmbeddedController)) return;
    if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    g_pIdentIniWrapper->SetController(m_Vendor.Current().c_str(), m_Model.Current().c_str(), a_rStatus);
}

void cPxi1Controller::RemoveFromStore(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !m_pKey || !(m_pKey->m_Kind & kKindPxi1EmbeddedController)) return;
    if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    g_pIdentIniWrapper->SetController("", "", a_rStatus);
}

void cPxi1Controller::AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    iPxiController::AcceptChanges(a_Session, a_Notify, a_rStatus);
    m_UserCreated.Accept();
    SaveKey(a_rStatus);
    AcceptAll(a_rStatus, [&] {
        m_Vendor.Accept();
        m_Model.Accept();
    });
}

void cPxi1Controller::Revert(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    iPxiController::Revert(a_rStatus);
    m_UserCreated.Revert();
    m_Vendor.Revert();
    m_Model.Revert();
    if (m_pSavedKey) std::swap(m_pKey, m_pSavedKey);
    std::string l_Vendor;
    std::string l_Model;
    GetVendor(l_Vendor, a_rStatus);
    GetModel(l_Model, a_rStatus);
    SetIdentity(l_Vendor.c_str(), l_Model.c_str(), a_rStatus);
}

void cPxi1Controller::GetVendor(std::string& a_rOut, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_Vendor.Current(); });
}

void cPxi1Controller::GetModel(std::string& a_rOut, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_Model.Current(); });
}

void cPxi1Controller::GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    a_rOut.Assign(m_OwnSlotPath, a_rStatus);
}

iPxiDeviceIni* cPxi1Controller::GetDescriptionIni()
{
    return m_pDescription;
}

void cPxi1Controller::GetEntryBridgeSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_pKey) return Fail(a_rStatus, nQXKRELS100::kKRELStatusInternal);
    a_rOut.Assign(m_pKey->m_SlotPath, a_rStatus);
}

void cPxi1Controller::SetAttributeIfIdentified(u64, u32 a_Id, const void* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    iComponent::SetAttribute(a_Id, a_pValue, a_rStatus);
}

bool cPxi1Controller::IsUserCreated()
{
    return m_UserCreated.Current() != 0;
}

void cPxi1Controller::Identify(u64, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!CanIdentify()) return Fail(a_rStatus, kStatusOperationNotSupported);
    SetIdentity(a_pVendor, a_pModel, a_rStatus);
    // Only an identification that took effect makes the controller the user's.
    if (!a_rStatus.IsError()) m_UserCreated.Current() = 1;
}

void cPxi1Controller::SetIdentity(const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Vendor;
    std::string l_Model;
    CatchBadAlloc(a_rStatus, [&] {
        l_Vendor = OrEmpty(a_pVendor);
        l_Model = OrEmpty(a_pModel);
    });
    if (a_rStatus.IsError()) return;

    iPxiDeviceIni* l_pDescription =
        l_Vendor.empty() ? nullptr : FindControllerDescription(l_Vendor.c_str(), l_Model.c_str(), a_rStatus);
    std::unique_ptr<cPxi1ControllerKey> l_pNewKey;
    if (auto* l_pEmbedded = dynamic_cast<cPxi1EmbeddedControllerIni*>(l_pDescription))
    {
        // One embedded controller per system.
        std::list<u64> l_Embedded;
        if (g_pControllerLister)
            g_pControllerLister->ListControllerHandles(kKindMaskEmbeddedControllers, l_Embedded, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (!l_Embedded.empty() && std::find(l_Embedded.begin(), l_Embedded.end(), m_Handle) == l_Embedded.end())
            return Fail(a_rStatus, kStatusEmbeddedControllerExists);
        const cSlotPath& l_rPath = l_pEmbedded->GetPciSlotPath();
        const bool l_KeepKey =
            m_pKey && (m_pKey->m_Kind & kKindPxi1EmbeddedController) && IsSamePlace(m_pKey->m_SlotPath, l_rPath);
        if (!l_KeepKey)
            CatchBadAlloc(a_rStatus, [&] {
                l_pNewKey = std::make_unique<cPxi1ControllerKey>(kKindPxi1EmbeddedController, l_rPath, a_rStatus);
            });
    }
    else if (m_pKey && (m_pKey->m_Kind & kKindPxi1EmbeddedController))
    {
        // A controller without an embedded description is remote.
        CatchBadAlloc(a_rStatus, [&] {
            l_pNewKey = std::make_unique<cPxi1ControllerKey>(kKindPxi1RemoteController, m_pKey->m_SlotPath, a_rStatus);
        });
    }
    if (a_rStatus.IsError()) return;

    if (l_pNewKey) m_pKey = std::move(l_pNewKey);
    m_pDescription = l_pDescription;
    m_Vendor.Current().swap(l_Vendor);
    m_Model.Current().swap(l_Model);
}

} // namespace nKavri_3_0
