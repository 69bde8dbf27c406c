#include "managers/chassis_manager.h"

#include "components/change_mask.h"
#include "components/component_kind.h"
#include "components/ident_ini_wrapper.h"
#include "components/owned_keys.h"
#include "components/pxi1_chassis.h"
#include "components/pxie_chassis.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "managers/forgiven_failure.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/device_db_status.h"

#include <set>
#include <string>
#include <vector>

namespace nKavri_3_0
{

namespace
{

bool IsPxi1(cPxiChassis& a_rChassis)
{
    return (KindOf(a_rChassis) & kKindPxi1Chassis) != 0;
}

bool IsPxie(cPxiChassis& a_rChassis)
{
    return (KindOf(a_rChassis) & kKindPxieChassis) != 0;
}

} // namespace

cChassisManager::cChassisManager()
{
    g_pChassisNumberAllocator = this;
}

cChassisManager::~cChassisManager()
{
    m_Chassis.Clear();
    if (g_pChassisNumberAllocator == this) g_pChassisNumberAllocator = nullptr;
}

void cChassisManager::SetOwner(iPciBrdWrapper_sc* a_pOwner)
{
    m_pOwner = a_pOwner;
    for (auto& l_rEntry : m_Chassis.Map()) l_rEntry.second->SetOwner(a_pOwner);
    for (auto& l_rEntry : m_Chassis.Removed()) l_rEntry.second->SetOwner(a_pOwner);
}

void cChassisManager::AllocateChassisNumber(u32* a_pNumber, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pNumber) return Fail(a_rStatus, kStatusInvalidArgument);
    CatchBadAlloc(a_rStatus, [&] {
        // Number 0 means "not numbered" and reserves nothing, so chassis without a number never clash.
        std::set<u32> l_InUse;
        auto l_Reserve = [&](u32 a_Number) {
            if (a_Number == 0) return true;
            if (l_InUse.insert(a_Number).second) return true;
            Fail(a_rStatus, kStatusItemNotFound);
            return false;
        };
        for (auto& [l_Handle, l_pChassis] : m_Chassis.Map())
        {
            if (!l_pChassis->IsUnidentified() && !l_Reserve(l_pChassis->GetNumber())) return;
        }
        for (auto& [l_Handle, l_pChassis] : m_Chassis.Removed())
        {
            if (!l_Reserve(l_pChassis->GetNumber())) return;
        }
        u32 l_Number = 1;
        while (l_InUse.count(l_Number) != 0) ++l_Number;
        *a_pNumber = l_Number;
    });
}

void cChassisManager::CreatePxi1Chassis(u64 /*a_Session*/, const cSlotPath& a_rEntryBridge, const char* a_pVendor,
                                        const char* a_pModel, const u32* a_pNumber, u8 a_UserCreated, bool a_Reload,
                                        cPxiChassis** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    for (auto& [l_Handle, l_pChassis] : m_Chassis.Map())
    {
        if (!IsPxi1(*l_pChassis)) continue;
        cSlotPath l_Path;
        l_pChassis->GetSlotPath(l_Path, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (IsSamePlace(l_Path, a_rEntryBridge)) return Fail(a_rStatus, kStatusAlreadyExists);
    }

    const char* l_pVendor = OrEmpty(a_pVendor);
    const char* l_pModel = OrEmpty(a_pModel);
    u32 l_Number = 0;
    if (*l_pVendor != '\0' && *l_pModel != '\0')
    {
        if (a_pNumber)
            l_Number = *a_pNumber;
        else
            AllocateChassisNumber(&l_Number, a_rStatus);
    }

    std::unique_ptr<cPxiChassis> l_pChassis;
    CatchBadAlloc(a_rStatus, [&] {
        l_pChassis = std::make_unique<cPxi1Chassis>(m_pOwner, a_rEntryBridge, l_pVendor, l_pModel, l_Number,
                                                    a_UserCreated, a_rStatus);
    });
    if (a_rStatus.IsError()) return;
    if (a_Reload) l_pChassis->Reload(kSourceIdentIni | kSourceSystemFiles, a_rStatus);
    cPxiChassis* l_pCreated = m_Chassis.InsertAdded(std::move(l_pChassis), a_rStatus);
    if (a_ppOut && l_pCreated) *a_ppOut = l_pCreated;
}

void cChassisManager::CreatePxieChassis(u64 /*a_Session*/, const char* a_pSerialNumber, const char* a_pVendor,
                                        const char* a_pModel, const u32* a_pNumber, bool a_Reload,
                                        cPxiChassis** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pNumber) return Fail(a_rStatus, kStatusInvalidArgument);
    std::unique_ptr<cPxiChassis> l_pChassis;
    CatchBadAlloc(a_rStatus, [&] {
        l_pChassis = std::make_unique<cPxieChassis>(m_pOwner, std::string(OrEmpty(a_pSerialNumber)), OrEmpty(a_pVendor),
                                                    OrEmpty(a_pModel), *a_pNumber, a_rStatus);
    });
    if (a_rStatus.IsError()) return;
    if (a_Reload) l_pChassis->Reload(kSourceIdentIni | kSourceSystemFiles, a_rStatus);
    cPxiChassis* l_pCreated = m_Chassis.InsertAdded(std::move(l_pChassis), a_rStatus);
    if (a_ppOut && l_pCreated) *a_ppOut = l_pCreated;
}

void cChassisManager::DeleteChassis(u64 /*a_Session*/, u64 a_Handle, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    cPxiChassis* l_pChassis = m_Chassis.Find(a_Handle);
    if (!l_pChassis) return Fail(a_rStatus, kStatusComponentNotFound);
    const bool l_UserCreated = IsPxi1(*l_pChassis) && static_cast<cPxi1Chassis*>(l_pChassis)->IsUserCreated();
    if (!l_UserCreated && !l_pChassis->IsDisabled()) return Fail(a_rStatus, kStatusOperationNotSupported);
    m_Chassis.MoveToRemoved(a_Handle, a_rStatus);
}

void cChassisManager::DiscardAddedChassis(u64 a_Handle, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_Chassis.DiscardAdded(a_Handle)) Fail(a_rStatus, kStatusComponentNotFound);
}

void cChassisManager::GetChassis(u64 a_Handle, cPxiChassis** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppOut) return Fail(a_rStatus, kStatusInvalidArgument);
    cPxiChassis* l_pChassis = m_Chassis.Find(a_Handle);
    if (!l_pChassis) return Fail(a_rStatus, kStatusComponentNotFound);
    *a_ppOut = l_pChassis;
}

void cChassisManager::ListChassisHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if ((a_KindMask & kKindMaskChassis) == 0) return;
    CatchBadAlloc(a_rStatus, [&] {
        for (auto& [l_Handle, l_pChassis] : m_Chassis.Map())
        {
            if (((a_KindMask & kKindPxi1Chassis) != 0 && IsPxi1(*l_pChassis)) ||
                ((a_KindMask & kKindPxieChassis) != 0 && IsPxie(*l_pChassis)))
            {
                a_rHandles.push_back(l_Handle);
            }
        }
    });
}

bool cChassisManager::Enumerate(u32 a_Sources, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    bool l_Changed = false;
    if ((a_Sources & (kSourceIdentIni | kSourceSystemFiles)) != 0)
        l_Changed = EnumerateKnownChassis(a_Sources, a_rStatus) || l_Changed;
    if ((a_Sources & (kSourceSystemFiles | kSourceInitial)) != 0)
        l_Changed = EnumerateSystemFileChassis(a_rStatus) || l_Changed;
    if ((a_Sources & (kSourceIdentIni | kSourceInitial)) != 0)
        l_Changed = EnumerateIdentIniChassis(a_rStatus) || l_Changed;
    return l_Changed;
}

// The chassis already in the model: those that left the system description files lose their identity
// (PXI-1) or are disabled (PXI Express); unidentified and disabled chassis that "pxiident.ini" does not
// hold leave the model; the others reload from the sources that changed.
bool cChassisManager::EnumerateKnownChassis(u32 a_Sources, tStatus& a_rStatus)
{
    bool l_Changed = false;
    const bool l_WritesEnabled = iPxiIdentIniWrapper::IsIdentIniWriteEnabled();
    for (u64 l_Handle : m_Chassis.Handles())
    {
        if (a_rStatus.IsError()) return l_Changed;
        cPxiChassis* l_pChassis = m_Chassis.Find(l_Handle);
        if (!l_pChassis->IsUnidentified() && !l_pChassis->IsDisabled())
        {
            if ((a_Sources & kSourceSystemFiles) == 0) continue;
            if (!l_pChassis->IsPresentIn(kSourceSystemFiles, a_rStatus) && !a_rStatus.IsError())
            {
                if (IsPxi1(*l_pChassis))
                    l_pChassis->SetIdentity(kIdentityTypePxi1, "", "", a_rStatus);
                else
                    l_pChassis->Disable(a_rStatus);
                l_Changed = true;
            }
        }
        if (a_rStatus.IsError()) return l_Changed;
        if (l_pChassis->IsUnidentified() || l_pChassis->IsDisabled())
        {
            // Without identification writes an unidentified chassis is never in the file: it stays.
            if (!l_WritesEnabled && l_pChassis->IsUnidentified()) continue;
            if (!l_pChassis->IsPresentIn(kSourceIdentIni, a_rStatus) && !a_rStatus.IsError())
            {
                m_Chassis.MoveToRemoved(l_Handle, a_rStatus);
                l_Changed = true;
            }
        }
    }
    for (auto& [l_Handle, l_pChassis] : m_Chassis.Map())
    {
        if ((a_Sources & kSourceIdentIni) != 0 && l_pChassis->IsPresentIn(kSourceIdentIni, a_rStatus))
            l_pChassis->Reload(kSourceIdentIni, a_rStatus);
        if ((a_Sources & kSourceSystemFiles) != 0 && l_pChassis->IsPresentIn(kSourceSystemFiles, a_rStatus))
            l_pChassis->Reload(kSourceSystemFiles, a_rStatus);
    }
    return l_Changed;
}

// A file that holds one key twice (two chassis without serial numbers, say) describes one chassis: the
// sections after the first are passed over with a warning, as a part that cannot be taken in.
bool cChassisManager::PassOverRepeatedKey(const cPxiComponentKey& a_rKey, tStatus& a_rStatus)
{
    if (!m_Chassis.HoldsKey(a_rKey)) return false;
    Fail(a_rStatus, kStatusPeripheralMissing);
    return true;
}

// New chassis of the system description files.
bool cChassisManager::EnumerateSystemFileChassis(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    if (!g_pRmWrapper)
    {
        Fail(a_rStatus, kStatusItemNotFound);
        return false;
    }
    bool l_Changed = false;
    tOwnedKeys l_Keys;
    g_pRmWrapper->GetKeys(static_cast<u8>(kKindMaskChassis), l_Keys.Keys(), a_rStatus);
    if (a_rStatus.IsError()) return false;
    for (auto& [l_Handle, l_pChassis] : m_Chassis.Map()) l_Keys.EraseFirstEqual(l_pChassis->GetKey());

    // A chassis found by a refresh is reloaded as one found at the start, before anyone hears of it: until
    // then it could not route, and what "pxiident.ini" holds for it would be unread.
    for (cPxiComponentKey* l_pKey : l_Keys.Keys())
    {
        if (PassOverRepeatedKey(*l_pKey, a_rStatus)) continue;
        const tForgivable l_Before(a_rStatus);
        u32 l_Number = 0;
        g_pRmWrapper->GetU32Attribute(*l_pKey, kStoreAttrChassisNumber, &l_Number, a_rStatus);
        if (auto* l_pPxi1Key = dynamic_cast<cPxi1ChassisKey*>(l_pKey))
        {
            std::string l_Vendor;
            std::string l_Model;
            g_pRmWrapper->GetStringAttribute(*l_pKey, kStoreAttrVendor, l_Vendor, a_rStatus);
            g_pRmWrapper->GetStringAttribute(*l_pKey, kStoreAttrModel, l_Model, a_rStatus);
            if (cPxiChassis::HasUsableDescription(kIdentityTypePxi1, l_Vendor, l_Model, a_rStatus))
                CreatePxi1Chassis(0, l_pPxi1Key->m_SlotPath, l_Vendor.c_str(), l_Model.c_str(), &l_Number, 0, true,
                                  nullptr, a_rStatus);
        }
        else if (auto* l_pPxieKey = dynamic_cast<cPxieChassisKey*>(l_pKey))
        {
            if (cPxiChassis::HasUsableDescription(kIdentityTypePxie, l_pPxieKey->m_Vendor, l_pPxieKey->m_Model,
                                                  a_rStatus))
                CreatePxieChassis(0, l_pPxieKey->m_SerialNumber.c_str(), l_pPxieKey->m_Vendor.c_str(),
                                  l_pPxieKey->m_Model.c_str(), &l_Number, true, nullptr, a_rStatus);
        }
        else
        {
            continue;
        }
        // A chassis of a model that nothing describes, or whose description cannot be used, is left out, and
        // the others still come in. Any other failure (of the description database or of the files, say) is
        // the station's, and fails the enumeration.
        l_Before.Forgive(a_rStatus, kStatusDeviceDbNotFound);
        l_Changed = true;
    }
    return l_Changed;
}

// Chassis known only to "pxiident.ini". One that the file holds as identified and enabled starts disabled:
// the system does not have it now.
bool cChassisManager::EnumerateIdentIniChassis(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    if (!g_pIdentIniWrapper)
    {
        Fail(a_rStatus, kStatusItemNotFound);
        return false;
    }
    bool l_Changed = false;
    tOwnedKeys l_Keys;
    g_pIdentIniWrapper->GetKeys(kKindMaskChassis, l_Keys.Keys(), a_rStatus);
    if (a_rStatus.IsError()) return false;
    for (auto& [l_Handle, l_pChassis] : m_Chassis.Map()) l_Keys.EraseFirstEqual(l_pChassis->GetKey());

    const bool l_WritesEnabled = iPxiIdentIniWrapper::IsIdentIniWriteEnabled();
    for (cPxiComponentKey* l_pKey : l_Keys.Keys())
    {
        if (PassOverRepeatedKey(*l_pKey, a_rStatus)) continue;
        const tForgivable l_Before(a_rStatus);
        u32 l_Unidentified = 0;
        u32 l_Disabled = 0;
        u32 l_Number = 0;
        g_pIdentIniWrapper->GetU32Attribute(l_pKey, kStoreAttrUnidentified, &l_Unidentified, a_rStatus);
        g_pIdentIniWrapper->GetU32Attribute(l_pKey, kStoreAttrDisabled, &l_Disabled, a_rStatus);
        if (l_Unidentified == 0)
            g_pIdentIniWrapper->GetU32Attribute(l_pKey, kStoreAttrChassisNumber, &l_Number, a_rStatus);
        cPxiChassis* l_pCreated = nullptr;
        if (auto* l_pPxi1Key = dynamic_cast<cPxi1ChassisKey*>(l_pKey))
        {
            std::string l_Vendor;
            std::string l_Model;
            if (l_Unidentified == 0)
            {
                g_pIdentIniWrapper->GetStringAttribute(l_pKey, kStoreAttrVendor, l_Vendor, a_rStatus);
                g_pIdentIniWrapper->GetStringAttribute(l_pKey, kStoreAttrModel, l_Model, a_rStatus);
            }
            u32 l_UserCreated = 0;
            if (l_WritesEnabled)
                g_pIdentIniWrapper->GetU32Attribute(l_pKey, kStoreAttrUserCreated, &l_UserCreated, a_rStatus);
            if (cPxiChassis::HasUsableDescription(kIdentityTypePxi1, l_Vendor, l_Model, a_rStatus))
                CreatePxi1Chassis(0, l_pPxi1Key->m_SlotPath, l_Vendor.c_str(), l_Model.c_str(), &l_Number,
                                  l_UserCreated != 0 ? 1 : 0, true, &l_pCreated, a_rStatus);
        }
        else if (auto* l_pPxieKey = dynamic_cast<cPxieChassisKey*>(l_pKey))
        {
            if (cPxiChassis::HasUsableDescription(kIdentityTypePxie, l_pPxieKey->m_Vendor, l_pPxieKey->m_Model,
                                                  a_rStatus))
                CreatePxieChassis(0, l_pPxieKey->m_SerialNumber.c_str(), l_pPxieKey->m_Vendor.c_str(),
                                  l_pPxieKey->m_Model.c_str(), &l_Number, true, &l_pCreated, a_rStatus);
        }
        else
        {
            continue;
        }
        if (l_pCreated && l_Unidentified == 0 && l_Disabled == 0) l_pCreated->Disable(a_rStatus);
        l_Before.Forgive(a_rStatus, kStatusDeviceDbNotFound);
        l_Changed = true;
    }
    return l_Changed;
}

u32 cChassisManager::GetChangeMask()
{
    u32 l_Mask = 0;
    if (m_Chassis.HasAddedOrRemoved())
    {
        // Identified and PXI Express chassis are in the system description files, which must follow.
        auto l_Counts = [&](cPxiChassis& a_rChassis) {
            if (IsPxie(a_rChassis) || !a_rChassis.IsUnidentified()) l_Mask |= kChangeRmSide;
        };
        for (auto& l_rEntry : m_Chassis.Removed()) l_Counts(*l_rEntry.second);
        m_Chassis.ForEachAddedInMap(l_Counts);
        l_Mask |= kChangeRelink | kChangeWrite;
    }
    for (auto& l_rEntry : m_Chassis.Map()) l_Mask |= l_rEntry.second->GetChangeMask();
    return l_Mask;
}

// Two chassis may not carry one number. A chassis given a new number takes it from a disabled chassis,
// which leaves the model; an enabled one keeps it and the commit fails. Unidentified chassis hold no number
// (theirs is 0), so they take part on neither side.
void cChassisManager::ApplyNumberRule(tStatus& a_rStatus)
{
    for (u64 l_Handle : m_Chassis.Handles())
    {
        if (a_rStatus.IsError()) return;
        cPxiChassis* l_pChassis = m_Chassis.Find(l_Handle);
        if (!l_pChassis || l_pChassis->IsUnidentified()) continue;
        if (l_pChassis->GetNumber() == l_pChassis->GetSavedNumber()) continue;
        for (auto& [l_OtherHandle, l_pOther] : m_Chassis.Map())
        {
            if (l_OtherHandle == l_Handle || l_pOther->IsUnidentified()) continue;
            if (l_pOther->GetNumber() != l_pChassis->GetNumber()) continue;
            if (!l_pOther->IsDisabled()) return Fail(a_rStatus, kStatusChassisNumberInUse);
            m_Chassis.MoveToRemoved(l_OtherHandle, a_rStatus);
            break;
        }
    }
}

// The chassis of a change set take their new numbers one at a time, each by renaming its sections. One that
// takes the number that another chassis of the change set leaves would meet that chassis's sections, still
// under the old name, and fail although the change set leaves no two chassis with one number. So every chassis
// whose sections bear a number that another one is given moves first to a spare number that no chassis and
// no section holds, counted down from the largest that a chassis section can bear; its own commit then renames it to
// its new number. The file is saved once, after every rename, so the spare names never reach it.
void cChassisManager::VacateTakenNumbers(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !g_pIdentIniWrapper) return;
    auto l_IsMover = [](cPxiChassis& a_rChassis) {
        return !a_rChassis.IsUnidentified() && !a_rChassis.IsDisabled() &&
               a_rChassis.GetNumber() != a_rChassis.GetSavedNumber();
    };
    CatchBadAlloc(a_rStatus, [&] {
        std::set<u32> l_Given;
        std::set<u32> l_Held;
        for (auto& [l_Handle, l_pChassis] : m_Chassis.Map())
        {
            if (l_IsMover(*l_pChassis)) l_Given.insert(l_pChassis->GetNumber());
            l_Held.insert(l_pChassis->GetNumber());
            l_Held.insert(l_pChassis->GetSavedNumber());
        }
        u32 l_Spare = kLargestChassisNumber;
        for (auto& [l_Handle, l_pChassis] : m_Chassis.Map())
        {
            if (a_rStatus.IsError()) return;
            if (!l_IsMover(*l_pChassis)) continue;
            // The number the chassis's sections bear now; a chassis without a section has nothing to move.
            tStatus l_Read;
            u32 l_Stored = 0;
            g_pIdentIniWrapper->GetU32Attribute(l_pChassis->GetKey(), kStoreAttrChassisNumber, &l_Stored, l_Read);
            if (l_Read.Code() != kStatusComponentNotFound && l_Read.Code() != kStatusBadIdentIniValue)
                a_rStatus.MergeFrom(l_Read);
            if (l_Read.IsError() || l_Stored == l_pChassis->GetNumber() || l_Given.count(l_Stored) == 0) continue;
            // A spare number whose section some stranger holds refuses the move; the next one is tried.
            for (;;)
            {
                while (l_Held.count(l_Spare) != 0 || l_Given.count(l_Spare) != 0) --l_Spare;
                tStatus l_Move;
                g_pIdentIniWrapper->SetU32Attribute(l_pChassis->GetKey(), kStoreAttrChassisNumber, l_Spare, l_Move);
                l_Held.insert(l_Spare);
                if (l_Move.Code() == kStatusChassisNumberInUse) continue;
                a_rStatus.MergeFrom(l_Move);
                break;
            }
        }
    });
}

bool cChassisManager::Commit(bool a_Force, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    ApplyNumberRule(a_rStatus);
    if (a_rStatus.IsError()) return false;

    bool l_Changed = !m_Chassis.Removed().empty();
    for (auto& l_rEntry : m_Chassis.Removed()) l_rEntry.second->RemoveFromStore(a_rStatus);
    VacateTakenNumbers(a_rStatus);
    m_Chassis.ForEachAddedInMap([&](cPxiChassis& a_rChassis) {
        a_rChassis.CreateInStore(a_rStatus);
        a_rChassis.Commit(a_rStatus);
    });
    l_Changed = l_Changed || !m_Chassis.Added().empty();
    for (auto& [l_Handle, l_pChassis] : m_Chassis.Map())
    {
        if (a_Force)
        {
            const tForgivable l_Before(a_rStatus);
            l_pChassis->CreateInStore(a_rStatus);
            l_Before.Forgive(a_rStatus, kStatusAlreadyExists);
            l_Changed = true;
            l_pChassis->Commit(a_rStatus);
        }
        else if (l_pChassis->GetChangeMask() != 0)
        {
            l_Changed = true;
            l_pChassis->Commit(a_rStatus);
        }
    }
    return l_Changed;
}

void cChassisManager::Finish(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    m_Chassis.Finish(a_Session, a_Notify, a_rStatus);
}

void cChassisManager::Revert(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_Chassis.Revert(true, a_rStatus);
}

} // namespace nKavri_3_0
