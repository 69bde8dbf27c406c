// A PXI Express embedded controller module: [ModuleParams] ModuleStyle "Embedded", [ModuleId] Vendor
// and Model, the optional SupportedNonBackplaneInterfaces and [ModuleId] SupportsSysMon.
#pragma once

#include "pxi_embedded_controller_ini.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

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
