#include "components/pxi_chassis.h"

#include "components/change_mask.h"
#include "components/chassis_number_allocator.h"
#include "components/component_attributes.h"
#include "components/component_key.h"
#include "components/ident_ini_wrapper.h"
#include "components/pxi_controller.h"
#include "components/qxpxisvc.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "components/trigger_values.h"
#include "notifications/memory_exhausted.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/chassis_desc_ini.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxidrivertools/driver_tools_status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nKavri_3_0
{

using nQXKRELS100::kKRELStatusMemoryFull;
using nQxPxiDriverTools_1_0::kStatusIniNoKey;

namespace
{

// "PXI0::%u" with a u32 fits in 16 characters and a NUL.
constexpr u32 kSysMonResourceNameSize = 17;
constexpr const char* kSysMonResourceNameFormat = "PXI0::%u";

// A PXI services chassis attribute 3 value whose low byte is all set: every line can be routed.
constexpr u32 kAllLinesRoutable = 0xFF;
constexpr u32 kTriggerManaged = 1;

// The reservation table must reach trigger bus 3, the first of the three buses a route involves.
constexpr u32 kRoutingBusCount = 3;

// The routing sources are 1-based bus selectors; the row they drive from.
u32 SourceBusOf(u32 a_Source)
{
    switch (a_Source)
    {
    case kRouteSourceTriggerBus1:
        return 1;
    case kRouteSourceTriggerBus2:
        return 2;
    default:
        return 3;
    }
}

std::vector<u32> DynamicRow()
{
    return std::vector<u32>(kTriggerLineCount, kReservationDynamic);
}

// Resizes a table to a_Rows rows: existing rows keep their values, new ones are dynamic.
void ResizeReservations(tReservationTable& a_rTable, u64 a_Rows)
{
    a_rTable.resize(a_Rows, DynamicRow());
}

// The chassis description of a_Type for a vendor and model; null, with the lookup's failure in the status,
// when there is none.
cChassisDescIni* FindChassisDescription(u32 a_Type, const std::string& a_rVendor, const std::string& a_rModel,
                                        tStatus& a_rStatus)
{
    cPxiOstDeviceDbManager* l_pDatabase = nullptr;
    iPxiDeviceIni* l_pDescription = nullptr;
    cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;
    l_pDatabase->FindDevice(a_Type == kIdentityTypePxi1 ? kDeviceDbPxi1ChassisDescription
                                                        : kDeviceDbPxieChassisDescription,
                            a_rVendor.c_str(), a_rModel.c_str(), &l_pDescription, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;
    auto* l_pChassisDescription = dynamic_cast<cChassisDescIni*>(l_pDescription);
    if (!l_pChassisDescription) Fail(a_rStatus, kStatusItemNotFound);
    return l_pChassisDescription;
}

// The two lists that a chassis takes from its description. The database reads neither when it takes a
// description in, so either may be missing or malformed here.
void ReadDescriptionLists(cChassisDescIni& a_rDescription, std::list<i32>& a_rBuses, std::list<i32>& a_rSlots,
                          tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] {
        a_rDescription.GetTriggerBusList(a_rBuses, a_rStatus);
        a_rDescription.GetI32List(kChassisSection, kChassisSlotListKey, a_rSlots, a_rStatus);
    });
}

} // namespace

cPxiChassis::cPxiChassis(iPciBrdWrapper_sc* a_pOwner, u32 a_Number, tStatus& a_rStatus)
    : iComponent(a_pOwner, a_rStatus), m_Number(a_Number)
{
    CatchBadAlloc(a_rStatus, [&] {
        m_TriggerBuses.Reset({1});
        m_RoutingSources.Reset(std::vector<u32>(kTriggerLineCount, kRouteSourceNone));
        m_Reservations.Reset(tReservationTable(1, DynamicRow()));
    });
}

cPxiChassis::~cPxiChassis() = default;

void cPxiChassis::GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_pSize) return Fail(a_rStatus, kStatusInvalidArgument);
    switch (a_Id)
    {
    case kAttrChassisNumber:
        if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
        return PutU32Attribute(m_Number.Current(), a_pBuffer, a_pSize, a_rStatus);
    case kAttrDisabled:
        return PutU32Attribute(m_Disabled.Current() ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrSupportsRouting:
        if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
        return PutU32Attribute(m_SupportsRouting.Current() ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    case kAttrTriggerBusCount:
        if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
        return PutU32Attribute(static_cast<u32>(m_TriggerBuses.Current().size()), a_pBuffer, a_pSize, a_rStatus);
    case kAttrSlotCount:
        if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
        return PutU32Attribute(m_SlotCount.Current(), a_pBuffer, a_pSize, a_rStatus);
    case kAttrSysMonResourceName:
    {
        if (!m_SysMon.Current()) return Fail(a_rStatus, kStatusOperationNotSupported);
        char l_Name[kSysMonResourceNameSize] = {};
        std::snprintf(l_Name, sizeof(l_Name), kSysMonResourceNameFormat, m_Number.Current());
        return PutTextAttribute(l_Name, a_pBuffer, a_pSize, a_rStatus);
    }
    case kAttrSupportsSysMon:
        return PutU32Attribute(m_SysMon.Current() ? 1 : 0, a_pBuffer, a_pSize, a_rStatus);
    default:
        return iComponent::GetAttribute(a_Id, a_pBuffer, a_pSize, a_rStatus);
    }
}

void cPxiChassis::SetAttribute(u32 a_Id, const void* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_Disabled.Current() || IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    if (!a_pValue) return Fail(a_rStatus, kStatusInvalidArgument);
    if (a_Id != kAttrChassisNumber) return iComponent::SetAttribute(a_Id, a_pValue, a_rStatus);
    u32 l_Number = 0;
    std::memcpy(&l_Number, a_pValue, sizeof(l_Number));
    // 0 means "not numbered": the chassis would lose its section in "pxiident.ini", and with it its identity,
    // routes and reservations. A number above the largest makes the system description files unreadable.
    // Clashes with other chassis are the chassis manager's to find at the commit.
    if (l_Number == 0 || l_Number > kLargestChassisNumber) return Fail(a_rStatus, kStatusInvalidArgument);
    m_Number.Current() = l_Number;
}

u32 cPxiChassis::GetChangeMask()
{
    u32 l_Mask = 0;
    if (m_Number.IsModified() || m_Disabled.IsModified()) l_Mask = kChangeWrite | kChangeRmSide | kChangeNotify;
    if (m_RoutingSources.IsModified() || m_Reservations.IsModified() || m_SupportsRouting.IsModified())
    {
        l_Mask |= kChangeWrite | kChangeRoutingData;
    }
    return l_Mask;
}

void cPxiChassis::Reload(u32 a_Sources, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    iPxiIdentIniWrapper* l_pIdent = g_pIdentIniWrapper;
    const cPxiComponentKey* l_pKey = GetKey();
    if ((a_Sources & (kSourceIdentIni | kSourceSystemFiles)) && !l_pIdent) return Fail(a_rStatus, kStatusItemNotFound);
    if ((a_Sources & kSourceSystemFiles) && !g_pRmWrapper) return Fail(a_rStatus, kStatusItemNotFound);

    // What the identification file holds of the chassis.
    if ((a_Sources & (kSourceIdentIni | kSourceSystemFiles)) && !IsUnidentified() &&
        IsPresentIn(kSourceIdentIni, a_rStatus))
    {
        tStatus l_Local;
        u32 l_Value = 0;
        l_pIdent->GetU32Attribute(l_pKey, kStoreAttrDisabled, &l_Value, l_Local);
        if (l_Local.IsError() && l_Local.Code() != kStatusIniNoKey)
        {
            a_rStatus.MergeFrom(l_Local);
            return;
        }
        if (!l_Local.IsError() && l_Value != 0) m_Disabled.Current() = true;

        u32 l_Unidentified = 0;
        l_pIdent->GetU32Attribute(l_pKey, kStoreAttrUnidentified, &l_Unidentified, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (l_Unidentified == 0)
        {
            tStatus l_RouteStatus;
            std::vector<u32> l_Sources;
            l_pIdent->GetTriggerRoutingSources(l_pKey, l_Sources, l_RouteStatus);
            if (l_RouteStatus.IsError())
            {
                m_SupportsRouting.Current() = false;
                if (l_RouteStatus.Code() != kStatusRoutingNotSupported)
                {
                    a_rStatus.MergeFrom(l_RouteStatus);
                    return;
                }
            }
            else
            {
                m_SupportsRouting.Current() = true;
                std::vector<u32>& l_rCurrent = m_RoutingSources.Current();
                std::copy_n(l_Sources.begin(), std::min(l_Sources.size(), l_rCurrent.size()), l_rCurrent.begin());
            }

            tReservationTable l_Read;
            std::list<i32> l_Buses;
            CatchBadAlloc(a_rStatus, [&] {
                l_pIdent->GetLineReservations(l_pKey, l_Read, a_rStatus);
                l_pIdent->GetTriggerBusList(l_pKey, l_Buses, a_rStatus);
                if (a_rStatus.IsError()) return;
                std::list<u32> l_NewBuses(l_Buses.begin(), l_Buses.end());
                tReservationTable l_Table = m_Reservations.Current();
                ResizeReservations(l_Table, l_NewBuses.size());
                for (u64 l_Row = 0; l_Row < std::min(l_Read.size(), l_Table.size()); ++l_Row)
                {
                    const u64 l_Lines = std::min(l_Read[l_Row].size(), l_Table[l_Row].size());
                    std::copy_n(l_Read[l_Row].begin(), l_Lines, l_Table[l_Row].begin());
                }
                m_TriggerBuses.Current().swap(l_NewBuses);
                m_Reservations.Current().swap(l_Table);
            });
            if (a_rStatus.IsError()) return;
        }
    }

    // The number the system description files give it.
    if ((a_Sources & kSourceSystemFiles) && !IsUnidentified() && IsPresentIn(kSourceSystemFiles, a_rStatus))
    {
        u32 l_Number = 0;
        g_pRmWrapper->GetU32Attribute(*l_pKey, kStoreAttrChassisNumber, &l_Number, a_rStatus);
        m_Number.Current() = a_rStatus.IsError() ? 0 : l_Number;
        Enable(a_rStatus);
    }

    // Whether the PXI services can route its trigger lines. A chassis that they do not know (not numbered,
    // or not served by a trigger manager) cannot route; that is no failure of the reload.
    if (a_Sources & (kSourceSystemFiles | kSourceInitial))
    {
        if (a_rStatus.IsError()) return;
        m_SupportsRouting.Current() = false;
        const nQXPXIINIT100::tSession l_Session = nQXPXIINIT100_openPXISession(a_rStatus);
        if (a_rStatus.IsError()) return;
        tStatus l_Read;
        u32 l_Value = 0;
        nQXPXIINIT100_getChassisU32Attribute(l_Session, m_Number.Current(), nQXPXIINIT100::kChassisAttrTriggerManaged,
                                             &l_Value, l_Read);
        if (!l_Read.IsError() && l_Value == kTriggerManaged)
        {
            u32 l_Lines = 0;
            nQXPXIINIT100_getChassisU32Attribute(l_Session, m_Number.Current(),
                                                 nQXPXIINIT100::kChassisAttrRoutableLines, &l_Lines, l_Read);
            if (!l_Read.IsError() && (l_Lines & kAllLinesRoutable) == kAllLinesRoutable)
            {
                m_SupportsRouting.Current() = true;
            }
        }
        nQXPXIINIT100_closePXISession(l_Session);
    }
}

void cPxiChassis::Commit(tStatus& a_rStatus)
{
    CommitToIdentIni(a_rStatus);
}

void cPxiChassis::CreateInStore(tStatus& a_rStatus)
{
    CommitToIdentIni(a_rStatus);
}

void cPxiChassis::AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus)
{
    iComponent::AcceptChanges(a_Session, a_Notify, a_rStatus);
    // Accepted whatever the status holds: a change left unaccepted would be written by the next commit.
    AcceptAll(a_rStatus, [&] {
        m_Number.Accept();
        m_SupportsRouting.Accept();
        m_TriggerBuses.Accept();
        m_SlotCount.Accept();
        m_RoutingSources.Accept();
        m_SysMon.Accept();
        m_Reservations.Accept();
        m_Disabled.Accept();
    });
}

void cPxiChassis::Revert(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_Disabled.Revert();
    m_Number.Revert();
    m_SupportsRouting.Revert();
    m_TriggerBuses.Revert();
    m_SlotCount.Revert();
    m_RoutingSources.Revert();
    m_Reservations.Revert();
    m_SysMon.Revert();
}

void cPxiChassis::Enable(tStatus& a_rStatus)
{
    if (!a_rStatus.IsError()) m_Disabled.Current() = false;
}

void cPxiChassis::Disable(tStatus& a_rStatus)
{
    if (!a_rStatus.IsError()) m_Disabled.Current() = true;
}

void cPxiChassis::GetController(iPxiController** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!a_ppOut) return Fail(a_rStatus, kStatusInvalidArgument);
    *a_ppOut = GetAttachedController();
}

void cPxiChassis::SetController(iPxiController* a_pController, tStatus& a_rStatus)
{
    if (!a_rStatus.IsError()) m_pController = a_pController;
}

void cPxiChassis::DetachController(const iPxiController* a_pController)
{
    if (!a_pController || GetAttachedController() == a_pController) m_pController = nullptr;
}

iPxiController* cPxiChassis::GetAttachedController() const
{
    return static_cast<iPxiController*>(m_pController.Get());
}

bool cPxiChassis::HasUsableDescription(u32 a_Type, const std::string& a_rVendor, const std::string& a_rModel,
                                       tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    if (a_rVendor.empty() || a_rModel.empty()) return true;
    cChassisDescIni* l_pDescription = FindChassisDescription(a_Type, a_rVendor, a_rModel, a_rStatus);
    if (!l_pDescription) return false;
    tStatus l_Read;
    std::list<i32> l_Buses;
    std::list<i32> l_Slots;
    ReadDescriptionLists(*l_pDescription, l_Buses, l_Slots, l_Read);
    if (l_Read.Code() == kKRELStatusMemoryFull) a_rStatus.MergeFrom(l_Read);
    return !l_Read.IsError();
}

void cPxiChassis::SetIdentity(u32 a_Type, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const std::string_view l_Vendor = OrEmpty(a_pVendor);
    const std::string_view l_Model = OrEmpty(a_pModel);

    // Every new value is made first and taken over only when all of them could be made, so that a failure
    // leaves the chassis as it was.
    if (l_Vendor.empty() || l_Model.empty())
    {
        // Without an identity the chassis forgets what its description gave; the routing sources stay.
        std::list<u32> l_Buses;
        CatchBadAlloc(a_rStatus, [&] {
            l_Buses.push_back(m_TriggerBuses.Current().empty() ? 1 : m_TriggerBuses.Current().front());
        });
        if (a_rStatus.IsError()) return;
        m_Number.Current() = 0;
        // A controller that still names this chassis stays attached: the two always name each other, and
        // nothing would attach it again.
        const auto* l_pSlot = dynamic_cast<const iChassisSlotComponent*>(m_pController.Get());
        if (!l_pSlot || l_pSlot->GetCurrentChassis() != this) m_pController = nullptr;
        m_SupportsRouting.Current() = false;
        m_Disabled.Current() = false;
        m_SlotCount.Current() = 0;
        m_TriggerBuses.Current().swap(l_Buses);
        m_SysMon.Current() = false;
        m_Reservations.Current().clear();
        return;
    }

    // A chassis that takes another description starts without routes: those of the old one, and the
    // reservations that they held, mean nothing on the new one, whose sections in "pxiident.ini" start
    // without any. A line left routed with no route to hold it could never be freed.
    std::string l_OldVendor;
    std::string l_OldModel;
    GetVendor(l_OldVendor, a_rStatus);
    GetModel(l_OldModel, a_rStatus);
    if (a_rStatus.IsError()) return;
    const bool l_NewDescription = l_OldVendor != l_Vendor || l_OldModel != l_Model;

    std::string l_VendorText;
    std::string l_ModelText;
    CatchBadAlloc(a_rStatus, [&] {
        l_VendorText = l_Vendor;
        l_ModelText = l_Model;
    });
    if (a_rStatus.IsError()) return;
    cChassisDescIni* l_pChassisDescription = FindChassisDescription(a_Type, l_VendorText, l_ModelText, a_rStatus);
    if (!l_pChassisDescription) return;

    std::list<i32> l_BusesRead;
    std::list<i32> l_Slots;
    std::list<u32> l_Buses;
    tReservationTable l_Reservations;
    ReadDescriptionLists(*l_pChassisDescription, l_BusesRead, l_Slots, a_rStatus);
    CatchBadAlloc(a_rStatus, [&] {
        if (a_rStatus.IsError()) return;
        l_Buses.assign(l_BusesRead.begin(), l_BusesRead.end());
        l_Reservations = m_Reservations.Current();
        ResizeReservations(l_Reservations, l_Buses.size());
    });
    if (a_rStatus.IsError()) return;

    u32 l_Number = m_Number.Current();
    if (l_Number == 0)
    {
        if (!g_pChassisNumberAllocator) return Fail(a_rStatus, kStatusItemNotFound);
        g_pChassisNumberAllocator->AllocateChassisNumber(&l_Number, a_rStatus);
        if (a_rStatus.IsError()) return;
    }
    const bool l_SysMon = SupportsSysMon(a_rStatus);
    if (a_rStatus.IsError()) return;

    if (l_NewDescription)
    {
        for (auto& l_rRow : l_Reservations)
            std::replace(l_rRow.begin(), l_rRow.end(), kReservationRouted, kReservationDynamic);
        std::fill(m_RoutingSources.Current().begin(), m_RoutingSources.Current().end(), kRouteSourceNone);
    }
    m_TriggerBuses.Current().swap(l_Buses);
    m_Reservations.Current().swap(l_Reservations);
    m_SlotCount.Current() = static_cast<u32>(l_Slots.size());
    m_Number.Current() = l_Number;
    m_SysMon.Current() = l_SysMon;
}

void cPxiChassis::GetTriggerRoute(u32 a_Line, u32* a_pSource, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    // Without routing support only a route that the chassis still holds can be read, so that it can be taken
    // off.
    if (!m_SupportsRouting.Current() && !HoldsRoute(a_Line)) return Fail(a_rStatus, kStatusOperationNotSupported);
    if (a_Line >= kTriggerLineCount || !a_pSource) return Fail(a_rStatus, kStatusInvalidArgument);
    *a_pSource = m_RoutingSources.Current()[a_Line];
}

void cPxiChassis::SetTriggerRoute(u64 /*a_Session*/, u32 a_Line, u32 a_Source, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_Disabled.Current() || IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    // Without routing support no route can be set, but one that the chassis still holds can be taken off:
    // nothing else would ever free the lines it holds.
    if (!m_SupportsRouting.Current() && (a_Source != kRouteSourceNone || !HoldsRoute(a_Line)))
    {
        return Fail(a_rStatus, kStatusOperationNotSupported);
    }
    if (a_Line >= kTriggerLineCount) return Fail(a_rStatus, kStatusInvalidArgument);

    // A route touches every trigger bus of the chassis, so a static reservation on any of them blocks it.
    // A table of fewer than three rows fails at its first missing row.
    const u32 l_Rows = static_cast<u32>(m_Reservations.Current().size());
    for (u32 l_Bus = 1; l_Bus <= std::max(l_Rows, kRoutingBusCount); ++l_Bus)
    {
        u32 l_Reservation = kReservationDynamic;
        GetLineReservation(l_Bus, a_Line, &l_Reservation, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (l_Reservation == kReservationStatic) return Fail(a_rStatus, kStatusLineReserved);
    }
    if (a_Source > kRouteSourceLast) return Fail(a_rStatus, kStatusItemNotFound);

    u32& l_rSource = m_RoutingSources.Current()[a_Line];
    if (l_rSource == a_Source) return; // the reservations already follow this route
    l_rSource = a_Source;

    tReservationTable& l_rTable = m_Reservations.Current();
    const u32 l_SourceBus = SourceBusOf(a_Source);
    for (u32 l_Row = 0; l_Row < l_rTable.size(); ++l_Row)
    {
        const bool l_Free = a_Source == kRouteSourceNone || l_Row + 1 == l_SourceBus;
        l_rTable[l_Row][a_Line] = l_Free ? kReservationDynamic : kReservationRouted;
    }
}

void cPxiChassis::GetLineReservation(u32 a_Bus, u32 a_Line, u32* a_pValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    const tReservationTable& l_rTable = m_Reservations.Current();
    if (a_Bus < 1 || a_Bus > l_rTable.size() || a_Line >= kTriggerLineCount || !a_pValue)
    {
        return Fail(a_rStatus, kStatusInvalidArgument);
    }
    *a_pValue = l_rTable[a_Bus - 1][a_Line];
}

void cPxiChassis::SetLineReservation(u64 /*a_Session*/, u32 a_Bus, u32 a_Line, u32 a_Value, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_Disabled.Current() || IsUnidentified()) return Fail(a_rStatus, kStatusOperationNotSupported);
    tReservationTable& l_rTable = m_Reservations.Current();
    // The file has a word only for the values up to routed: another would fail the commit far from here.
    if (a_Bus < 1 || a_Bus > l_rTable.size() || a_Line >= kTriggerLineCount || a_Value > kReservationRouted)
    {
        return Fail(a_rStatus, kStatusInvalidArgument);
    }
    u32& l_rEntry = l_rTable[a_Bus - 1][a_Line];
    // Only a route change frees what a route holds; a routed entry that no route holds is the caller's.
    if (l_rEntry == kReservationRouted && IsHeldByRoute(a_Bus, a_Line)) return Fail(a_rStatus, kStatusLineReserved);
    l_rEntry = a_Value;
}

bool cPxiChassis::IsHeldByRoute(u32 a_Bus, u32 a_Line) const
{
    // A route of the line takes every bus but its source bus. It holds them also while the PXI services do
    // not report routing support: the route stays, in the model and in "pxiident.ini", and drives the line
    // again once they do, so a reservation made meanwhile would put a second driver on the line. Taking the
    // route off (possible meanwhile too) frees them.
    const u32 l_Source = m_RoutingSources.Current()[a_Line];
    return l_Source != kRouteSourceNone && a_Bus != SourceBusOf(l_Source);
}

bool cPxiChassis::HoldsRoute(u32 a_Line) const
{
    return a_Line < kTriggerLineCount && m_RoutingSources.Current()[a_Line] != kRouteSourceNone;
}

void cPxiChassis::GetTriggerBusList(std::list<u32>& a_rOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] { a_rOut = m_TriggerBuses.Current(); });
}

void cPxiChassis::AddToIdentIni(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!g_pIdentIniWrapper) return Fail(a_rStatus, kStatusItemNotFound);
    tStatus l_Local;
    g_pIdentIniWrapper->AddChassis(this, l_Local);
    if (l_Local.Code() != kStatusAlreadyExists) a_rStatus.MergeFrom(l_Local);
}

// Whether the chassis's section in "pxiident.ini" says that it routes, and so keeps its routes. A section
// that cannot say keeps none; memory running out is the caller's failure.
bool cPxiChassis::KeepsStoredRoutes(tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !g_pIdentIniWrapper) return false;
    tStatus l_Read;
    u32 l_Stored = 0;
    g_pIdentIniWrapper->GetU32Attribute(GetKey(), kStoreAttrSupportsRouting, &l_Stored, l_Read);
    MergeIfMemoryExhausted(a_rStatus, l_Read);
    return !l_Read.IsError() && l_Stored != 0;
}

void cPxiChassis::CommitToIdentIni(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    iPxiIdentIniWrapper* l_pIdent = g_pIdentIniWrapper;
    if (!l_pIdent) return Fail(a_rStatus, kStatusItemNotFound);
    const cPxiComponentKey* l_pKey = GetKey();
    const bool l_Enabled = !m_Disabled.Current();
    const bool l_Identified = !IsUnidentified();
    bool l_WriteNumber = m_Number.IsModified();
    // Without routing support the sources change only when a route is taken off. That is written too, while
    // the file keeps routes for the chassis, so that a new process finds the lines free.
    bool l_WriteRoutes = m_RoutingSources.IsModified() && (m_SupportsRouting.Current() || KeepsStoredRoutes(a_rStatus));
    if (a_rStatus.IsError()) return;
    bool l_WriteReservations = m_Reservations.IsModified();

    // A chassis that the file does not hold yet (writes off and an empty file, or a section another process
    // removed) is first written whole with its current values, so that what changed has a place to go.
    if (l_Identified && l_Enabled && (m_Disabled.IsModified() || l_WriteNumber || l_WriteRoutes || l_WriteReservations))
    {
        const bool l_HasSection = l_pIdent->HasKey(l_pKey, a_rStatus);
        if (a_rStatus.IsError()) return;
        if (!l_HasSection)
        {
            l_pIdent->AddChassis(this, a_rStatus);
            if (a_rStatus.IsError()) return;
            l_WriteNumber = false; // the section was written under the current number
            l_WriteRoutes = m_SupportsRouting.Current();
            l_WriteReservations = true;
        }
    }

    if (m_Disabled.IsModified())
    {
        if (m_Disabled.Current())
            l_pIdent->DisableChassis(l_pKey, a_rStatus);
        else
            l_pIdent->EnableChassis(l_pKey, a_rStatus);
    }
    if (!l_Identified || !l_Enabled) return;

    if (l_WriteNumber) l_pIdent->SetU32Attribute(l_pKey, kStoreAttrChassisNumber, m_Number.Current(), a_rStatus);

    // A section written before the PXI services reported routing support says it has none; it is told
    // otherwise, with every line unrouted, before any route is written. A flag that turned false leaves the
    // stored routes alone.
    if (m_SupportsRouting.Current() && !a_rStatus.IsError())
    {
        tStatus l_Read;
        u32 l_StoredSupport = 0;
        l_pIdent->GetU32Attribute(l_pKey, kStoreAttrSupportsRouting, &l_StoredSupport, l_Read);
        if (!l_Read.IsError() && l_StoredSupport == 0)
        {
            l_pIdent->SetU32Attribute(l_pKey, kStoreAttrSupportsRouting, 1, a_rStatus);
        }
    }

    if (l_WriteRoutes)
    {
        for (u32 l_Line = 0; l_Line < kTriggerLineCount; ++l_Line)
        {
            l_pIdent->SetTriggerRoutingSource(l_pKey, static_cast<u8>(l_Line), m_RoutingSources.Current()[l_Line],
                                              a_rStatus);
        }
    }
    if (l_WriteReservations)
    {
        const tReservationTable& l_rTable = m_Reservations.Current();
        auto l_Bus = m_TriggerBuses.Current().begin();
        for (u64 l_Row = 0; l_Row < l_rTable.size() && l_Bus != m_TriggerBuses.Current().end(); ++l_Row, ++l_Bus)
        {
            for (u32 l_Line = 0; l_Line < kTriggerLineCount && l_Line < l_rTable[l_Row].size(); ++l_Line)
            {
                l_pIdent->SetLineReservation(l_pKey, *l_Bus, static_cast<u8>(l_Line), l_rTable[l_Row][l_Line],
                                             a_rStatus);
            }
        }
    }
}

} // namespace nKavri_3_0
