// A PXI-1 remote controller description: a bridge card in the system slot, cabled to a host.
// [Controller] Type ("Bridge" or "ComplexBridge", which also names the section holding FunctionList),
// Vendor, Model, RequireUserID and Integrated (Yes/No), PossibleLinkTypes; one topology node per
// function of the bridge.
#pragma once

#include "pxi_zub_ini.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

class cPxi1RemoteControllerIni : public iPxiZubIni
{
public:
    void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rModel, tStatus& a_rStatus) override;
    void Parse(tStatus& a_rStatus) override;
    void GetComponentNodes(std::list<cZubComponentNode*>& a_rNodes, tStatus& a_rStatus) override;
    void GetPossibleLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus) override;

    bool RequiresUserId() const { return m_RequireUserId; }
    bool IsIntegrated() const { return m_Integrated; }

private:
    std::string m_Vendor;
    std::string m_Model;
    tZubNodeList m_Nodes;
    bool m_RequireUserId = false;
    bool m_Integrated = false;
    std::list<std::string> m_PossibleLinkTypes;
};

} // namespace nKavri_3_0
