#include "pxie_embedded_controller_ini.h"

#include "description_keys.h"
#include "pxidrivertools/driver_tools_status.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

using ::nQxPxiDriverTools_1_0::kStatusIniBadValue;

void cPxieEmbeddedControllerIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    CopyText(m_Vendor, a_rVendor, a_rStatus);
}

void cPxieEmbeddedControllerIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    CopyText(m_Model, a_rModel, a_rStatus);
}

void cPxieEmbeddedControllerIni::GetSupportedNonBackplaneInterfaces(std::list<std::string>& a_rInterfaces,
                                                                    tStatus& a_rStatus)
{
    CopyText(m_SupportedNonBackplaneInterfaces, a_rInterfaces, a_rStatus);
}

bool cPxieEmbeddedControllerIni::SupportsSysMon()
{
    return ReadOptionalFlag(*this, kModuleIdSection, kSupportsSysMonKey);
}

void cPxieEmbeddedControllerIni::Parse(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Style;
    GetString(kModuleParamsSection, kModuleStyleKey, l_Style, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (l_Style != kEmbeddedValue) return Fail(a_rStatus, kStatusIniBadValue);

    GetString(kModuleIdSection, kVendorKey, m_Vendor, a_rStatus);
    GetString(kModuleIdSection, kModelKey, m_Model, a_rStatus);
    if (a_rStatus.IsError()) return;
    GetStringList(kModuleParamsSection, kSupportedNonBackplaneInterfacesKey, m_SupportedNonBackplaneInterfaces,
                  a_rStatus);
    ForgiveMissingKey(a_rStatus);
}

} // namespace nKavri_3_0
