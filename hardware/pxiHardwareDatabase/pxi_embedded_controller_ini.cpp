#include "pxi_embedded_controller_ini.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

void iPxiEmbeddedControllerIni::GetSupportsTempCRC(bool& a_rSupported, tStatus& a_rStatus)
{
    u32 l_Value = 0;
    GetU32(kSysMonSection, kSupportsTempCrcKey, &l_Value, a_rStatus);
    a_rSupported = l_Value != 0;
}

void iPxiEmbeddedControllerIni::GetCpuName(std::string& a_rCpuName, tStatus& a_rStatus)
{
    GetString(kSysMonSection, kCpuNameKey, a_rCpuName, a_rStatus);
}

} // namespace nKavri_3_0
