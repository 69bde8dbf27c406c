#include "chassis_desc_ini.h"

#include "pxidrivertools/driver_tools_status.h"

#include <set>

namespace nKavri_3_0
{

using namespace nDescriptionNames;

void cChassisDescIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    GetString(kChassisSection, kVendorKey, a_rVendor, a_rStatus);
}

void cChassisDescIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    GetString(kChassisSection, kModelKey, a_rModel, a_rStatus);
}

void cChassisDescIni::Parse(tStatus&)
{
    // The chassis reads what it needs from the open file.
}

void cChassisDescIni::GetTriggerBusList(std::list<i32>& a_rBuses, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::list<i32> l_Buses;
    GetI32List(kChassisSection, kChassisTriggerBusListKey, l_Buses, a_rStatus);
    if (a_rStatus.IsError()) return;
    CatchBadAlloc(a_rStatus, [&] {
        std::set<i32> l_Seen;
        for (const i32 l_Bus : l_Buses)
        {
            if (!l_Seen.insert(l_Bus).second) return Fail(a_rStatus, nQxPxiDriverTools_1_0::kStatusIniBadValue);
        }
        a_rBuses.splice(a_rBuses.end(), l_Buses);
    });
}

} // namespace nKavri_3_0
