// The base of the PXI-1 and PXI Express embedded controller descriptions, with the two system
// monitoring values that both read from [SysMon] at each request.
#pragma once

#include "pxi_device_ini.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

class iPxiEmbeddedControllerIni : public iPxiDeviceIni
{
public:
    // Replaces a_rInterfaces with a copy of the SupportedNonBackplaneInterfaces list.
    virtual void GetSupportedNonBackplaneInterfaces(std::list<std::string>& a_rInterfaces, tStatus& a_rStatus) = 0;
    // [SysMon] SupportsTempCRC != 0; a missing key is the error -313322. a_rSupported is written even
    // when the read failed (false then).
    virtual void GetSupportsTempCRC(bool& a_rSupported, tStatus& a_rStatus);
    // [SysMon] CpuName.
    virtual void GetCpuName(std::string& a_rCpuName, tStatus& a_rStatus);
};

} // namespace nKavri_3_0
