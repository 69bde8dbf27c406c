// A PXISA chassis description file: [Chassis] Vendor, Model, TriggerBusList, SlotList and, for PXI
// Express chassis, StarSystemTimingSetList. Names match without regard to case. The chassis reads the
// two integer lists itself (GetI32List); Vendor and Model are read from the file at each request.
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
    bool IsCaseSensitive() override { return false; }
};

} // namespace nKavri_3_0
