// A PXISA chassis description file: [Chassis] Vendor, Model, TriggerBusList, SlotList and, for PXI
// Express chassis, StarSystemTimingSetList. Names match without regard to case. The chassis reads the
// trigger bus list through GetTriggerBusList and the slot list itself (GetI32List); Vendor and Model are
// read from the file at each request.
#pragma once

#include "pxi_device_ini.h"

namespace nKavri_3_0
{

// The chassis reads its lists from the open file by these names.
using nDescriptionNames::kChassisSection;
using nDescriptionNames::kChassisSlotListKey;
using nDescriptionNames::kChassisTriggerBusListKey;

class cChassisDescIni : public iPxiDeviceIni
{
public:
    // -313322 when the file has no such key.
    void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rModel, tStatus& a_rStatus) override;
    // Nothing is kept: the keys are read when asked.
    void Parse(tStatus& a_rStatus) override;
    // [Chassis] TriggerBusList, appended to a_rBuses. A bus listed twice would give two of the chassis's
    // buses one record: such a list is one that cannot be read (-313320), as is a value out of range; a
    // piece that is no number gives -313323, a missing key -313322.
    void GetTriggerBusList(std::list<i32>& a_rBuses, tStatus& a_rStatus);
    bool IsCaseSensitive() override { return false; }
};

} // namespace nKavri_3_0
