// A PXI Express remote controller module: links the chassis to a host over a bus-extension cable.
// The two traversal maps are kept as the text written in the file.
#pragma once

#include "pxi_device_ini.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

class cPxieRemoteControllerIni : public iPxiDeviceIni
{
public:
    void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rModel, tStatus& a_rStatus) override;
    void Parse(tStatus& a_rStatus) override;

    void GetPossibleLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus);
    void GetUnsupportedLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus);
    // -313322 when the module has no downstream traversal map (missing or empty).
    void GetDownstreamTraversalMap(std::string& a_rMap, tStatus& a_rStatus);

    const std::string& GetOrderablePartNumber() const { return m_OrderablePartNumber; }
    bool IsIntegrated() const { return m_Integrated; }
    const std::string& GetUpstreamTraversalMap() const { return m_UpstreamTraversalMap; }
    const std::string& GetDownstreamPortId() const { return m_DownstreamPortId; }

private:
    std::string m_Vendor;
    std::string m_Model;
    std::string m_OrderablePartNumber;
    bool m_Integrated = false;
    std::list<std::string> m_PossibleLinkTypes;
    std::list<std::string> m_UnsupportedLinkTypes;
    std::string m_UpstreamTraversalMap;
    std::string m_DownstreamTraversalMap;
    std::string m_DownstreamPortId;
};

} // namespace nKavri_3_0
