#include "pxie_remote_controller_ini.h"

#include "description_keys.h"
#include "pxidrivertools/driver_tools_status.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

using ::nQxPxiDriverTools_1_0::kStatusIniNoKey;
using ::nQxPxiDriverTools_1_0::kStatusMalformedText;

void cPxieRemoteControllerIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    CopyText(m_Vendor, a_rVendor, a_rStatus);
}

void cPxieRemoteControllerIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    CopyText(m_Model, a_rModel, a_rStatus);
}

void cPxieRemoteControllerIni::GetPossibleLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus)
{
    CopyText(m_PossibleLinkTypes, a_rLinkTypes, a_rStatus);
}

void cPxieRemoteControllerIni::GetUnsupportedLinkTypes(std::list<std::string>& a_rLinkTypes, tStatus& a_rStatus)
{
    CopyText(m_UnsupportedLinkTypes, a_rLinkTypes, a_rStatus);
}

void cPxieRemoteControllerIni::GetDownstreamTraversalMap(std::string& a_rMap, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_DownstreamTraversalMap.empty()) return Fail(a_rStatus, kStatusIniNoKey);
    CopyText(m_DownstreamTraversalMap, a_rMap, a_rStatus);
}

void cPxieRemoteControllerIni::Parse(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Style;
    GetString(kModuleParamsSection, kModuleStyleKey, l_Style, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (l_Style != kModuleStyleRemote) return Fail(a_rStatus, kStatusMalformedText);

    GetString(kModuleIdSection, kVendorKey, m_Vendor, a_rStatus);
    GetString(kModuleIdSection, kModelKey, m_Model, a_rStatus);
    if (a_rStatus.IsError()) return;
    GetString(kModuleIdSection, kOrderablePartNumberKey, m_OrderablePartNumber, a_rStatus);
    ForgiveMissingKey(a_rStatus);
    m_Integrated = ReadYesNoKey(*this, kModuleParamsSection, kIntegratedKey, a_rStatus);
    GetStringList(kModuleParamsSection, kPossibleLinkTypesKey, m_PossibleLinkTypes, a_rStatus);
    if (a_rStatus.IsError()) return;
    GetStringList(kModuleParamsSection, kUnsupportedLinkTypesKey, m_UnsupportedLinkTypes, a_rStatus);
    ForgiveMissingKey(a_rStatus);
    GetString(kModuleParamsSection, kUpstreamTraversalMapKey, m_UpstreamTraversalMap, a_rStatus);
    if (a_rStatus.IsError()) return;
    GetString(kModuleParamsSection, kDownstreamTraversalMapKey, m_DownstreamTraversalMap, a_rStatus);
    ForgiveMissingKey(a_rStatus);
    GetString(kModuleParamsSection, kDownstreamPortIdKey, m_DownstreamPortId, a_rStatus);
    ForgiveMissingKey(a_rStatus);
}

} // namespace nKavri_3_0
