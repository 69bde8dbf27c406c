#include "components/component.h"

#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_key.h"
#include "components/ident_ini_wrapper.h"
#include "components/pxi_chassis.h"
#include "components/rm_wrapper.h"
#include "notifications/notification_manager.h"
#include "notifications/status_codes.h"

#include <cstring>
#include <new>
#include <set>

namespace nKavri_3_0
{

using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{

// Guarded by the system state lock, like every component.
u64 s_LastHandle = 0;
std::set<u64> s_LiveHandles;

// The value a bus-number attribute takes when the path itself is broken.
constexpr u32 kUnknownBusNumber = 255;

} // namespace

u64 AllocateComponentHandle(tStatus& a_rStatus)
{
    for (;;)
    {
        ++s_LastHandle;
        if (s_LastHandle == 0) s_LastHandle = 1;
        try
        {
            // A handle still alive after the counter wrapped is skipped.
            if (s_LiveHandles.insert(s_LastHandle).second) return s_LastHandle;
        }
        catch (const std::bad_alloc&)
        {
            Fail(a_rStatus, kKRELStatusMemoryFull);
            return s_LastHandle;
        }
    }
}

u32 KindOf(iComponent& a_rComponent)
{
    const cPxiComponentKey* l_pKey = a_rComponent.GetKey();
    return l_pKey ? l_pKey->m_Kind : 0;
}

void PutU32Attribute(u32 a_Value, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    if (!a_pBuffer || *a_pSize < sizeof(u32))
    {
        *a_pSize = sizeof(u32);
        return Fail(a_rStatus, kStatusBufferTooSmall);
    }
    std::memcpy(a_pBuffer, &a_Value, sizeof(u32));
}

void PutTextAttribute(std::string_view a_Text, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    const u64 l_Needed = static_cast<u64>(a_Text.size()) + 1;
    if (!a_pBuffer || *a_pSize < l_Needed)
    {
        *a_pSize = static_cast<u32>(l_Needed);
        return Fail(a_rStatus, kStatusBufferTooSmall);
    }
    std::memcpy(a_pBuffer, a_Text.data(), a_Text.size());
    static_cast<char*>(a_pBuffer)[a_Text.size()] = '\0';
}

void PutRootBusAttribute(const cSlotPath& a_rPath, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    tStatus l_PathStatus;
    a_rPath.GetStatus(l_PathStatus);
    PutU32Attribute(l_PathStatus.IsError() ? kUnknownBusNumber : a_rPath.GetRootBus(), a_pBuffer, a_pSize, a_rStatus);
    a_rStatus.MergeFrom(l_PathStatus);
}

void cComponentLinkBase::Reset(iComponent* a_pTarget)
{
    if (a_pTarget == m_pTarget) return;
    if (m_pTarget)
    {
        if (m_pPrevious)
            m_pPrevious->m_pNext = m_pNext;
        else
            m_pTarget->m_pFirstLink = m_pNext;
        if (m_pNext) m_pNext->m_pPrevious = m_pPrevious;
        m_pPrevious = nullptr;
        m_pNext = nullptr;
    }
    m_pTarget = a_pTarget;
    if (m_pTarget)
    {
        m_pNext = m_pTarget->m_pFirstLink;
        if (m_pNext) m_pNext->m_pPrevious = this;
        m_pTarget->m_pFirstLink = this;
    }
}

iComponent::iComponent(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus)
    : m_pOwner(a_pOwner), m_Handle(AllocateComponentHandle(a_rStatus))
{
}

iComponent::~iComponent()
{
    while (m_pFirstLink) m_pFirstLink->Reset(nullptr);
    s_LiveHandles.erase(m_Handle);
    m_pOwner = nullptr;
}

bool iComponent::IsSameComponent(const iComponent& a_rOther)
{
    // The other's key is read through a non-const path only because GetKey is not const.
    cPxiComponentKey* l_pOwn = GetKey();
    cPxiComponentKey* l_pOther = const_cast<iComponent&>(a_rOther).GetKey();
    return l_pOwn && l_pOther && l_pOwn->Equals(*l_pOther);
}

bool iComponent::MatchesKey(const cPxiComponentKey& a_rKey)
{
    cPxiComponentKey* l_pOwn = GetKey();
    return l_pOwn && l_pOwn->Equals(a_rKey);
}

void iComponent::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    switch (a_Id)
    {
    case kAttrVendor:
    case kAttrModel:
    {
        if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
        std::string l_Text;
        if (a_Id == kAttrVendor)
            GetVendor(l_Text, a_rStatus);
        else
            GetModel(l_Text, a_rStatus);
        return PutTextAttribute(l_Text, a_pBuffer, a_pSize, a_rStatus);
    }
    case kAttrComponentKind:
    {
        cPxiComponentKey* l_pKey = GetKey();
        if (!l_pKey) return Fail(a_rStatus, kKRELStatusInternal);
        return PutU32Attribute(l_pKey->m_Kind, a_pBuffer, a_pSize, a_rStatus);
    }
    case kAttrSlotPath:
    {
        cSlotPath l_Path;
        std::string l_Text;
        GetSlotPath(l_Path, a_rStatus);
        l_Path.ToString(l_Text, a_rStatus);
        return PutTextAttribute(l_Text, a_pBuffer, a_pSize, a_rStatus);
    }
    case kAttrUserCreated:
        return PutU32Attribute(0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrCanIdentify:
        return PutU32Attribute(CanIdentify() ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrUnidentified:
        return PutU32Attribute(IsUnidentified() ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrBusNumber:
    {
        cSlotPath l_Path;
        GetSlotPath(l_Path, a_rStatus);
        return PutRootBusAttribute(l_Path, a_pBuffer, a_pSize, a_rStatus);
    }
    default:
        return Fail(a_rStatus, kStatusAttributeNotSupported);
    }
}

void iComponent::SetAttribute(u32 /*a_Id*/, const void* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    if (!a_pValue) return Fail(a_rStatus, kStatusInvalidArgument);
    Fail(a_rStatus, kStatusAttributeNotSupported);
}

u32 iComponent::GetChangeMask()
{
    return 0;
}

bool iComponent::IsPresentIn(u32 a_Source, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    cPxiComponentKey* l_pKey = GetKey();
    if (!l_pKey)
    {
        Fail(a_rStatus, kKRELStatusInternal);
        return false;
    }
    switch (a_Source)
    {
    case kSourceIdentIni:
        if (!g_pIdentIniWrapper) break;
        return g_pIdentIniWrapper->HasKey(l_pKey, a_rStatus);
    case kSourceSystemFiles:
        if (!g_pRmWrapper) break;
        return g_pRmWrapper->HasKey(*l_pKey, a_rStatus);
    default:
        Fail(a_rStatus, kStatusOperationNotSupported);
        return false;
    }
    Fail(a_rStatus, kStatusItemNotFound);
    return false;
}

void iComponent::Reload(u32 /*a_Sources*/, tStatus& /*a_rStatus*/) {}

void iComponent::Commit(tStatus& /*a_rStatus*/) {}

void iComponent::CreateInStore(tStatus& /*a_rStatus*/) {}

void iComponent::RemoveFromStore(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    g_pIdentIniWrapper->RemoveKey(GetKey(), a_rStatus);
}

void iComponent::AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    if (!a_Notify || a_rStatus.IsError() || !(GetChangeMask() & kChangeNotify)) return;
    cNotificationManager::PostToAll(MakeNotificationRecord(kNotifyAttributeChanged, m_Handle, KindOf(*this), a_Session),
                                    a_rStatus);
}

void iComponent::Revert(tStatus& /*a_rStatus*/) {}

iChassisSlotComponent::iChassisSlotComponent(iPciBrdWrapper_sc* a_pOwner, u32 a_SlotNumber, tStatus& a_rStatus)
    : iComponent(a_pOwner, a_rStatus), m_SlotNumber(a_SlotNumber)
{
}

iChassisSlotComponent::~iChassisSlotComponent() = default;

cPxiChassis* iChassisSlotComponent::GetCurrentChassis() const
{
    return m_pChassis.Get();
}

cPxiChassis* iChassisSlotComponent::GetSavedChassis() const
{
    return m_pSavedChassis.Get();
}

void iChassisSlotComponent::SetCurrentChassis(cPxiChassis* a_pChassis)
{
    m_pChassis = a_pChassis;
}

void iChassisSlotComponent::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    cPxiChassis* l_pChassis = m_pChassis.Get();
    switch (a_Id)
    {
    case kAttrSlotNumber:
        return PutU32Attribute(m_SlotNumber, a_pBuffer, a_pSize, a_rStatus);
    case kAttrChassisNumber:
        if (l_pChassis && l_pChassis->GetNumber() != 0)
        {
            return l_pChassis->GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
        }
        return PutU32Attribute(0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrDisabled:
        return PutU32Attribute(!l_pChassis || l_pChassis->IsDisabled() ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    default:
        return iComponent::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
}

u32 iChassisSlotComponent::GetChangeMask()
{
    cPxiChassis* l_pChassis = m_pChassis.Get();
    if (l_pChassis != m_pSavedChassis.Get()) return kChangeNotify;
    if (!l_pChassis) return 0;
    if (l_pChassis->IsIdentityModified() || l_pChassis->GetNumber() != l_pChassis->GetSavedNumber() ||
        l_pChassis->IsDisabled() != l_pChassis->IsDisabledSaved())
    {
        return kChangeNotify;
    }
    return 0;
}

void iChassisSlotComponent::AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    iComponent::AcceptChanges(a_Session, a_Notify, a_rStatus);
    m_pSavedChassis = m_pChassis;
}

void iChassisSlotComponent::Revert(tStatus& /*a_rStatus*/)
{
    std::swap(m_pChassis, m_pSavedChassis);
}

} // namespace nKavri_3_0
