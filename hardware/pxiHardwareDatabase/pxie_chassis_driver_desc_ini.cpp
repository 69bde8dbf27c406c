#include "pxie_chassis_driver_desc_ini.h"

#include "description_keys.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

void cPxieChassisDriverDescIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    GetString(kChassisSection, kVendorKey, a_rVendor, a_rStatus);
}

void cPxieChassisDriverDescIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    GetString(kChassisSection, kModelKey, a_rModel, a_rStatus);
}

void cPxieChassisDriverDescIni::Parse(tStatus& a_rStatus)
{
    std::string l_Text;
    GetString(kChassisSection, kVendorKey, l_Text, a_rStatus);
    GetString(kChassisSection, kModelKey, l_Text, a_rStatus);
}

bool cPxieChassisDriverDescIni::SupportsSysMon()
{
    return ReadOptionalFlag(*this, kChassisSection, kSupportsSysMonKey);
}

} // namespace nKavri_3_0
