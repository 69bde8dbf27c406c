#include "pxi_zub_ini.h"

namespace nKavri_3_0
{

void CopyZubNodePointers(const tZubNodeList& a_rNodes, std::list<cZubComponentNode*>& a_rOut, tStatus& a_rStatus)
{
    CatchBadAlloc(a_rStatus, [&] {
        std::list<cZubComponentNode*> l_Nodes;
        for (const auto& l_pNode : a_rNodes) l_Nodes.push_back(l_pNode.get());
        a_rOut.swap(l_Nodes);
    });
}

} // namespace nKavri_3_0
