// A PXI Express chassis driver description: [Chassis] Vendor, Model and the optional SupportsSysMon.
#pragma once

#include "pxi_device_ini.h"

namespace nKavri_3_0
{

class cPxieChassisDriverDescIni : public iPxiDeviceIni
{
public:
    void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rModel, tStatus& a_rStatus) override;
    // A file without Vendor or Model fails here (-313322), so it is never accepted.
    void Parse(tStatus& a_rStatus) override;
    // [Chassis] SupportsSysMon != 0; a missing or unreadable value is false.
    bool SupportsSysMon() override;
};

} // namespace nKavri_3_0
