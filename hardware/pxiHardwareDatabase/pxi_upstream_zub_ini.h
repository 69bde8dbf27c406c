// An upstream bus-extension link card description: [UpstreamZUB] Vendor, Model, DownstreamImplicit and
// IsController (Yes/No), InterfaceToHost, TopologyDepth (only for "PXI1"), PossibleLinkTypes and
// DownstreamPortId; unless the downstream side is implicit, [Bridge] FunctionList with one topology
// node per function.
#pragma once

#include "pxi_zub_ini.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

// The values of GetInterfaceToHost that the library tells apart.
using nDescriptionNames::kInterfaceToHostPxi1;
using nDescriptionNames::kInterfaceToHostPxie;

class cPxiUpstreamZubIni : public iPxiZubIni
{
public:
    void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rModel, tStatus& a_rStatus) override;
    void Parse(tStatus& a_rStatus) override;
    void GetComponentNodes(std::list<cZubComponentNode*>& a_rNodes, tStatus& a_rStatus) override;
    void GetPossibleLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus) override;

    void GetInterfaceToHost(std::string& a_rInterface, tStatus& a_rStatus);
    // Yes: the card gives no downstream port and no topology.
    bool IsDownstreamImplicit() const { return m_DownstreamImplicit; }
    bool IsController() const { return m_IsController; }
    // The number of leading slot-path hops that belong to the link itself; 0 unless "PXI1".
    i32 GetTopologyDepth() const { return m_TopologyDepth; }
    const std::string& GetDownstreamPortId() const { return m_DownstreamPortId; }

private:
    std::string m_Vendor;
    std::string m_Model;
    tZubNodeList m_Nodes;
    bool m_DownstreamImplicit = false;
    bool m_IsController = false;
    std::string m_InterfaceToHost;
    std::list<std::string> m_PossibleLinkTypes;
    i32 m_TopologyDepth = 0;
    std::string m_DownstreamPortId;
};

} // namespace nKavri_3_0
