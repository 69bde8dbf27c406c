// The descriptions that carry a PCI topology and bus-extension link types: upstream link cards and
// PXI-1 remote controllers.
#pragma once

#include "pxi_device_ini.h"
#include "zub_component_node.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

class iPxiZubIni : public iPxiDeviceIni
{
public:
    // Replaces a_rNodes with the top-level nodes; the description keeps owning them.
    virtual void GetComponentNodes(std::list<cZubComponentNode*>& a_rNodes, tStatus& a_rStatus) = 0;
    // Replaces a_rLinkTypes with a copy of PossibleLinkTypes.
    virtual void GetPossibleLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus) = 0;
};

// The body that both classes share for GetComponentNodes.
void CopyZubNodePointers(const tZubNodeList& a_rNodes, std::list<cZubComponentNode*>& a_rOut, tStatus& a_rStatus);

} // namespace nKavri_3_0
