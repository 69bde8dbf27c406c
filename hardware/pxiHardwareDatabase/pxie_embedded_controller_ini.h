// A PXI Express embedded controller module: [ModuleParams] ModuleStyle "Embedded", [ModuleId] Vendor
// and Model, the optional SupportedNonBackplaneInterfaces and [ModuleId] SupportsSysMon.
#pragma once

#include "pxi_embedded_controller_ini.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

inline constexpr const char* kModuleParamsSection = "ModuleParams";
inline constexpr const char* kModuleIdSection = "ModuleId";
inline constexpr const char* kModuleStyleKey = "ModuleStyle";
inline constexpr const char* kModuleStyleEmbedded = "Embedded";
inline constexpr const char* kModuleStyleRemote = "Remote";
inline constexpr const char* kModuleVendorKey = "Vendor";
inline constexpr const char* kModuleModelKey = "Model";
inline constexpr const char* kModuleSupportsSysMonKey = "SupportsSysMon";
inline constexpr const char* kModuleSupportedNonBackplaneInterfacesKey = "SupportedNonBackplaneInterfaces";

class cPxieEmbeddedControllerIni : public iPxiEmbeddedControllerIni
{
public:
    void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rModel, tStatus& a_rStatus) override;
    void Parse(tStatus& a_rStatus) override;
    void GetSupportedNonBackplaneInterfaces(std::list<std::string>& a_rInterfaces, tStatus& a_rStatus) override;
    bool SupportsSysMon() override;

private:
    std::string m_Vendor;
    std::string m_Model;
    std::list<std::string> m_SupportedNonBackplaneInterfaces;
};

} // namespace nKavri_3_0
