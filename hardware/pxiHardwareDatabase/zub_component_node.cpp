#include "zub_component_node.h"

#include "description_names.h"
#include "pxidrivertools/driver_tools_status.h"

#include <set>

namespace nKavri_3_0
{

using namespace nDescriptionNames;

using ::nQxPxiDriverTools_1_0::iIniFile;
using ::nQxPxiDriverTools_1_0::kStatusIniBadValue;

namespace
{

bool KindFromType(const std::string& a_rType, tZubNodeKind& a_rKind)
{
    if (a_rType == kZubNodeTypeInternalBridge)
        a_rKind = kZubNodeInternalBridge;
    else if (a_rType == kZubNodeTypeExternalBridge)
        a_rKind = kZubNodeExternalBridge;
    else if (a_rType == kZubNodeTypeDevice)
        a_rKind = kZubNodeDevice;
    else
        return false;
    return true;
}

// Reads a pair of PCI ids; -313320 when either does not fit 16 bits.
void ReadIdPair(iIniFile& a_rIni, const char* a_pSection, const char* a_pFirstKey, const char* a_pSecondKey,
                u16& a_rFirst, u16& a_rSecond, tStatus& a_rStatus)
{
    u32 l_First = 0;
    u32 l_Second = 0;
    a_rIni.GetHexU32(a_pSection, a_pFirstKey, &l_First, a_rStatus);
    a_rIni.GetHexU32(a_pSection, a_pSecondKey, &l_Second, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (l_First > kPciIdMax || l_Second > kPciIdMax) return Fail(a_rStatus, kStatusIniBadValue);
    a_rFirst = static_cast<u16>(l_First);
    a_rSecond = static_cast<u16>(l_Second);
}

// Whether a list gives a_Number for the first time. A repeated number names the same sections again, so it
// is read once, where it first appears: otherwise each repeat would copy the whole subtree below it, and a
// few repeats on each level of a small file would build millions of nodes.
bool IsFirstMention(std::set<i32>& a_rSeen, i32 a_Number, tStatus& a_rStatus)
{
    bool l_First = false;
    CatchBadAlloc(a_rStatus, [&] { l_First = a_rSeen.insert(a_Number).second; });
    return l_First;
}

} // namespace

void cZubComponentNode::LoadFromIniSection(iIniFile& a_rIni, const char* a_pSection, u16 a_Device, u16 a_Function,
                                           tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Type;
    a_rIni.GetString(a_pSection, kTypeKey, l_Type, a_rStatus);
    if (a_rStatus.IsError()) return;
    m_Device = a_Device;
    m_Function = a_Function;
    if (!KindFromType(l_Type, m_Kind)) return Fail(a_rStatus, kStatusIniBadValue);

    ReadIdPair(a_rIni, a_pSection, kManufCodeKey, kModelCodeKey, m_VendorId, m_DeviceId, a_rStatus);
    if (a_rIni.KeyExists(a_pSection, kSubsystemManufCodeKey, a_rStatus))
    {
        ReadIdPair(a_rIni, a_pSection, kSubsystemManufCodeKey, kSubsystemModelCodeKey, m_SubsystemVendorId,
                   m_SubsystemId, a_rStatus);
        if (a_rStatus.IsError()) return;
        m_HasSubsystemIds = true;
    }
    if (a_rStatus.IsError() || m_Kind != kZubNodeInternalBridge) return;

    // The devices on the bridge's secondary bus, each with the functions listed in its own section.
    std::list<i32> l_Devices;
    a_rIni.GetI32List(a_pSection, kDeviceListKey, l_Devices, a_rStatus);
    std::set<i32> l_SeenDevices;
    for (i32 l_Device : l_Devices)
    {
        if (a_rStatus.IsError()) return;
        if (!IsFirstMention(l_SeenDevices, l_Device, a_rStatus)) continue;
        std::string l_DeviceSection;
        CatchBadAlloc(a_rStatus,
                      [&] { l_DeviceSection = std::string(a_pSection) + kDeviceInfix + std::to_string(l_Device); });
        std::list<i32> l_Functions;
        a_rIni.GetI32List(l_DeviceSection.c_str(), kFunctionListKey, l_Functions, a_rStatus);
        LoadZubNodes(a_rIni, l_DeviceSection, static_cast<u16>(l_Device), l_Functions, m_Children, a_rStatus);
        if (a_rStatus.IsError()) return;
    }
}

void LoadZubNodes(iIniFile& a_rIni, const std::string& a_rPrefix, u16 a_Device, const std::list<i32>& a_rFunctions,
                  tZubNodeList& a_rNodes, tStatus& a_rStatus)
{
    std::set<i32> l_SeenFunctions;
    for (i32 l_Function : a_rFunctions)
    {
        if (a_rStatus.IsError()) return;
        if (!IsFirstMention(l_SeenFunctions, l_Function, a_rStatus)) continue;
        std::unique_ptr<cZubComponentNode> l_pNode;
        std::string l_Section;
        CatchBadAlloc(a_rStatus, [&] {
            l_pNode = std::make_unique<cZubComponentNode>();
            l_Section = a_rPrefix + kFunctionInfix + std::to_string(l_Function);
        });
        if (a_rStatus.IsError()) return;
        l_pNode->LoadFromIniSection(a_rIni, l_Section.c_str(), a_Device, static_cast<u16>(l_Function), a_rStatus);
        if (a_rStatus.IsError()) return; // the half-built node goes with its subtree
        CatchBadAlloc(a_rStatus, [&] { a_rNodes.push_back(std::move(l_pNode)); });
    }
}

} // namespace nKavri_3_0
