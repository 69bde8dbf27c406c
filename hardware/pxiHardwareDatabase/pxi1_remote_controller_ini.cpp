#include "pxi1_remote_controller_ini.h"

#include "description_keys.h"
#include "pxidrivertools/driver_tools_status.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

using ::nQxPxiDriverTools_1_0::kStatusIniBadValue;

void cPxi1RemoteControllerIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    CopyText(m_Vendor, a_rVendor, a_rStatus);
}

void cPxi1RemoteControllerIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    CopyText(m_Model, a_rModel, a_rStatus);
}

void cPxi1RemoteControllerIni::GetComponentNodes(std::list<cZubComponentNode*>& a_rNodes, tStatus& a_rStatus)
{
    CopyZubNodePointers(m_Nodes, a_rNodes, a_rStatus);
}

void cPxi1RemoteControllerIni::GetPossibleLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus)
{
    CopyText(m_PossibleLinkTypes, a_rLinkTypes, a_rStatus);
}

void cPxi1RemoteControllerIni::Parse(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // The Type value also names the section that lists the bridge's functions.
    std::string l_Type;
    GetString(kControllerSection, kTypeKey, l_Type, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (l_Type != kControllerTypeBridge && l_Type != kControllerTypeComplexBridge)
        return Fail(a_rStatus, kStatusIniBadValue);

    GetString(kControllerSection, kVendorKey, m_Vendor, a_rStatus);
    GetString(kControllerSection, kModelKey, m_Model, a_rStatus);
    m_RequireUserId = ReadYesNoKey(*this, kControllerSection, kRequireUserIdKey, a_rStatus);
    m_Integrated = ReadYesNoKey(*this, kControllerSection, kIntegratedKey, a_rStatus);
    GetStringList(kControllerSection, kPossibleLinkTypesKey, m_PossibleLinkTypes, a_rStatus);

    std::list<i32> l_Functions;
    GetI32List(l_Type.c_str(), kFunctionListKey, l_Functions, a_rStatus);
    LoadZubNodes(*this, std::string(), 0, l_Functions, m_Nodes, a_rStatus);
}

} // namespace nKavri_3_0
