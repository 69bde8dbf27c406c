#include "pxie_chassis_driver_desc_ini.h"

#include "chassis_desc_ini.h"
#include "description_keys.h"

namespace nKavri_3_0
{

void cPxieChassisDriverDescIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    GetString(kChassisSection, kChassisVendorKey, a_rVendor, a_rStatus);
}

void cPxieChassisDriverDescIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    GetString(kChassisSection, kChassisModelKey, a_rModel, a_rStatus);
}

void cPxieChassisDriverDescIni::Parse(tStatus& a_rStatus)
{
    std::string l_Text;
    GetString(kChassisSection, kChassisVendorKey, l_Text, a_rStatus);
    GetString(kChassisSection, kChassisModelKey, l_Text, a_rStatus);
}

bool cPxieChassisDriverDescIni::SupportsSysMon()
{
    return ReadOptionalFlag(*this, kChassisSection, kChassisSupportsSysMonKey);
}

} // namespace nKavri_3_0
