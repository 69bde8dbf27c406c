#include "chassis_desc_ini.h"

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

} // namespace nKavri_3_0
