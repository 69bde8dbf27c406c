#include "pxi_upstream_zub_ini.h"

#include "description_keys.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

void cPxiUpstreamZubIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    CopyText(m_Vendor, a_rVendor, a_rStatus);
}

void cPxiUpstreamZubIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    CopyText(m_Model, a_rModel, a_rStatus);
}

void cPxiUpstreamZubIni::GetComponentNodes(std::list<cZubComponentNode*>& a_rNodes, tStatus& a_rStatus)
{
    CopyZubNodePointers(m_Nodes, a_rNodes, a_rStatus);
}

void cPxiUpstreamZubIni::GetPossibleLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus)
{
    CopyText(m_PossibleLinkTypes, a_rLinkTypes, a_rStatus);
}

void cPxiUpstreamZubIni::GetInterfaceToHost(std::string& a_rInterface, tStatus& a_rStatus)
{
    CopyText(m_InterfaceToHost, a_rInterface, a_rStatus);
}

void cPxiUpstreamZubIni::Parse(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    GetString(kUpstreamZubSection, kVendorKey, m_Vendor, a_rStatus);
    GetString(kUpstreamZubSection, kModelKey, m_Model, a_rStatus);
    m_DownstreamImplicit = ReadYesNoKey(*this, kUpstreamZubSection, kDownstreamImplicitKey, a_rStatus);
    m_IsController = ReadYesNoKey(*this, kUpstreamZubSection, kIsControllerKey, a_rStatus);
    if (a_rStatus.IsError()) return;

    // Only a PXI-1 link has hops of its own in the slot paths of the devices behind it.
    GetString(kUpstreamZubSection, kInterfaceToHostKey, m_InterfaceToHost, a_rStatus);
    m_TopologyDepth = 0;
    if (m_InterfaceToHost == kInterfaceToHostPxi1)
        GetI32(kUpstreamZubSection, kTopologyDepthKey, &m_TopologyDepth, a_rStatus);
    GetStringList(kUpstreamZubSection, kPossibleLinkTypesKey, m_PossibleLinkTypes, a_rStatus);
    // An implicit downstream side has no port and no topology in the file.
    if (m_DownstreamImplicit) return;

    GetString(kUpstreamZubSection, kDownstreamPortIdKey, m_DownstreamPortId, a_rStatus);
    std::list<i32> l_Functions;
    GetI32List(kBridgeSection, kFunctionListKey, l_Functions, a_rStatus);
    LoadZubNodes(*this, std::string(), 0, l_Functions, m_Nodes, a_rStatus);
}

} // namespace nKavri_3_0
