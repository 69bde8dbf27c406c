#include "entry_points.h"

#include <array>
#include <cstring>

namespace nKavriSimulator
{
namespace
{

constexpr const char* kLibraryFileNames[kLibraryCount] = {
    "qxpcibrd.dll", "qxcntdrv.dll", "qxzubif.dll", "qxcmmu.dll", "qxpxisvc.dll",
};

using E = tEntryPoint;
using L = tLibrary;

// The namespace functions of the PXI services are exported under their decorated names (qxpxisvc.def).
constexpr tEntryPointInfo kEntryPoints[kEntryPointCount] = {
    {E::QxPciBrd_OpenSession, L::PciBridge, "QxPciBrd_OpenSession", "QxPciBrd_OpenSession"},
    {E::QxPciBrd_CloseSession, L::PciBridge, "QxPciBrd_CloseSession", "QxPciBrd_CloseSession"},
    {E::QxPciBrd_FindBridgesByPciIds, L::PciBridge, "QxPciBrd_FindBridgesByPciIds", "QxPciBrd_FindBridgesByPciIds"},
    {E::QxPciBrd_FindBridgeByAddress, L::PciBridge, "QxPciBrd_FindBridgeByAddress", "QxPciBrd_FindBridgeByAddress"},
    {E::QxPciBrd_FindBridgeBySlotPath, L::PciBridge, "QxPciBrd_FindBridgeBySlotPath", "QxPciBrd_FindBridgeBySlotPath"},
    {E::QxPciBrd_FindParentBridgeForBus, L::PciBridge, "QxPciBrd_FindParentBridgeForBus",
     "QxPciBrd_FindParentBridgeForBus"},
    {E::QxPciBrd_GetBridgeParent, L::PciBridge, "QxPciBrd_GetBridgeParent", "QxPciBrd_GetBridgeParent"},
    {E::QxPciBrd_GetBridgeChildren, L::PciBridge, "QxPciBrd_GetBridgeChildren", "QxPciBrd_GetBridgeChildren"},
    {E::QxPciBrd_GetBusChildren, L::PciBridge, "QxPciBrd_GetBusChildren", "QxPciBrd_GetBusChildren"},
    {E::QxPciBrd_GetRootBuses, L::PciBridge, "QxPciBrd_GetRootBuses", "QxPciBrd_GetRootBuses"},
    {E::QxPciBrd_GetBridgeAddress, L::PciBridge, "QxPciBrd_GetBridgeAddress", "QxPciBrd_GetBridgeAddress"},
    {E::QxPciBrd_GetBridgeSlotPath, L::PciBridge, "QxPciBrd_GetBridgeSlotPath", "QxPciBrd_GetBridgeSlotPath"},
    {E::QxPciBrd_GetBridgeIds, L::PciBridge, "QxPciBrd_GetBridgeIds", "QxPciBrd_GetBridgeIds"},
    {E::QxPciBrd_SetAttributeU32, L::PciBridge, "QxPciBrd_SetAttributeU32", "QxPciBrd_SetAttributeU32"},
    {E::QxPciBrd_GetAttributeU32, L::PciBridge, "QxPciBrd_GetAttributeU32", "QxPciBrd_GetAttributeU32"},
    {E::QxPciBrd_OpenBridge, L::PciBridge, "QxPciBrd_OpenBridge", "QxPciBrd_OpenBridge"},
    {E::QxPciBrd_CloseBridge, L::PciBridge, "QxPciBrd_CloseBridge", "QxPciBrd_CloseBridge"},
    {E::QxPciBrd_EepromUpdate, L::PciBridge, "QxPciBrd_EepromUpdate", "QxPciBrd_EepromUpdate"},
    {E::QXCNTDRV_openController, L::Controller, "QXCNTDRV_openController", "QXCNTDRV_openController"},
    {E::QXCNTDRV_closeController, L::Controller, "QXCNTDRV_closeController", "QXCNTDRV_closeController"},
    {E::QXCNTDRV_getAttributeUTF8, L::Controller, "QXCNTDRV_getAttributeUTF8", "QXCNTDRV_getAttributeUTF8"},
    {E::QXCNTDRV_getAttributeU32, L::Controller, "QXCNTDRV_getAttributeU32", "QXCNTDRV_getAttributeU32"},
    {E::QXCNTDRV_getAttributeI32, L::Controller, "QXCNTDRV_getAttributeI32", "QXCNTDRV_getAttributeI32"},
    {E::QXCNTDRV_getAttributeDBL, L::Controller, "QXCNTDRV_getAttributeDBL", "QXCNTDRV_getAttributeDBL"},
    {E::QXCNTDRV_updateFirmware, L::Controller, "QXCNTDRV_updateFirmware", "QXCNTDRV_updateFirmware"},
    {E::QXCNTDRV_performSelfTest, L::Controller, "QXCNTDRV_performSelfTest", "QXCNTDRV_performSelfTest"},
#define KAVRI_SIM_FINDER_ENTRIES(prefix, library)                                                                      \
    {E::prefix##OpenList, library, "nQXPXIFINDER100_openList", "nQXPXIFINDER100_openList"},                            \
        {E::prefix##CloseList, library, "nQXPXIFINDER100_closeList", "nQXPXIFINDER100_closeList"},                     \
        {E::prefix##GetNthItem, library, "nQXPXIFINDER100_getNthItem", "nQXPXIFINDER100_getNthItem"},                  \
        {E::prefix##GetU32Attribute, library, "nQXPXIFINDER100_getU32Attribute", "nQXPXIFINDER100_getU32Attribute"},   \
        {E::prefix##GetStringAttribute, library, "nQXPXIFINDER100_getStringAttribute",                                 \
         "nQXPXIFINDER100_getStringAttribute"},                                                                        \
        {E::prefix##GetControllerIDSELMap, library, "nQXPXIFINDER100_getControllerIDSELMap",                           \
         "nQXPXIFINDER100_getControllerIDSELMap"},                                                                     \
        {E::prefix##OpenDevice, library, "nQXPXIOSTFINDER100_openDevice", "nQXPXIOSTFINDER100_openDevice"},            \
        {E::prefix##CloseDevice, library, "nQXPXIOSTFINDER100_closeDevice", "nQXPXIOSTFINDER100_closeDevice"},         \
        {E::prefix##GetDoubleAttribute, library, "nQXPXIOSTFINDER100_getDoubleAttribute",                              \
         "nQXPXIOSTFINDER100_getDoubleAttribute"},                                                                     \
        {E::prefix##SetU32Attribute, library, "nQXPXIOSTFINDER100_setU32Attribute",                                    \
         "nQXPXIOSTFINDER100_setU32Attribute"},                                                                        \
        {E::prefix##SetStringAttribute, library, "nQXPXIOSTFINDER100_setStringAttribute",                              \
         "nQXPXIOSTFINDER100_setStringAttribute"},                                                                     \
        {E::prefix##SetDoubleAttribute, library, "nQXPXIOSTFINDER100_setDoubleAttribute",                              \
         "nQXPXIOSTFINDER100_setDoubleAttribute"},                                                                     \
    {                                                                                                                  \
        E::prefix##GetConnectionStats, library, "nQXPXIOSTFINDER100_getConnectionStats",                               \
            "nQXPXIOSTFINDER100_getConnectionStats"                                                                    \
    }
    KAVRI_SIM_FINDER_ENTRIES(Zub, L::LinkFinder),
    KAVRI_SIM_FINDER_ENTRIES(Cmmu, L::MonitorFinder),
#undef KAVRI_SIM_FINDER_ENTRIES
    {E::initPXIEx, L::PxiServices, "initPXIEx", "initPXIEx"},
    {E::openPXISession, L::PxiServices, "nQXPXIINIT100_openPXISession", "nQXPXIINIT100_openPXISession"},
    {E::getChassisU32Attribute, L::PxiServices, "nQXPXIINIT100_getChassisU32Attribute",
     "nQXPXIINIT100_getChassisU32Attribute"},
    {E::closePXISession, L::PxiServices, "nQXPXIINIT100_closePXISession", "nQXPXIINIT100_closePXISession"},
    {E::registerForNotifications, L::PxiServices, "registerForNotifications",
     "_ZN13nQXPXIINIT10024registerForNotificationsEjRN11nQXKRELS1007tStatusE"},
    {E::waitForNotifications, L::PxiServices, "waitForNotifications",
     "_ZN13nQXPXIINIT10020waitForNotificationsEPvjRN11nQXKRELS1007tStatusE"},
    {E::cancelWaitForNotifications, L::PxiServices, "cancelWaitForNotifications",
     "_ZN13nQXPXIINIT10026cancelWaitForNotificationsEPv"},
    {E::unregisterForNotifications, L::PxiServices, "unregisterForNotifications",
     "_ZN13nQXPXIINIT10026unregisterForNotificationsEPv"},
};

constexpr bool IsInOrder()
{
    for (u32 l_Index = 0; l_Index < kEntryPointCount; ++l_Index)
        if (static_cast<u32>(kEntryPoints[l_Index].m_Id) != l_Index) return false;
    return true;
}
static_assert(IsInOrder(), "the table follows the order of tEntryPoint");

} // namespace

const char* LibraryFileName(tLibrary a_Library)
{
    return kLibraryFileNames[static_cast<u32>(a_Library)];
}

const tEntryPointInfo& EntryPointInfo(tEntryPoint a_Entry)
{
    return kEntryPoints[static_cast<u32>(a_Entry)];
}

tEntryPoint FinderEntryPoint(tLibrary a_Finder, tEntryPoint a_LinkFinderEntry)
{
    if (a_Finder != tLibrary::MonitorFinder) return a_LinkFinderEntry;
    return static_cast<tEntryPoint>(static_cast<u32>(a_LinkFinderEntry) + kFinderEntryPointCount);
}

bool FindLibrary(std::string_view a_FileName, tLibrary& a_rLibrary)
{
    for (u32 l_Index = 0; l_Index < kLibraryCount; ++l_Index)
    {
        if (a_FileName != kLibraryFileNames[l_Index]) continue;
        a_rLibrary = static_cast<tLibrary>(l_Index);
        return true;
    }
    return false;
}

bool FindEntryPoint(std::string_view a_Name, tEntryPoint& a_rEntry, bool& a_rAnyLibrary)
{
    bool l_HasLibrary = false;
    tLibrary l_Library = tLibrary::PciBridge;
    const auto l_Bang = a_Name.find('!');
    if (l_Bang != std::string_view::npos)
    {
        if (!FindLibrary(a_Name.substr(0, l_Bang), l_Library)) return false;
        a_Name = a_Name.substr(l_Bang + 1);
        l_HasLibrary = true;
    }
    for (const tEntryPointInfo& l_rInfo : kEntryPoints)
    {
        if (a_Name != l_rInfo.m_Name) continue;
        if (l_HasLibrary && l_rInfo.m_Library != l_Library) continue;
        a_rEntry = l_rInfo.m_Id;
        a_rAnyLibrary = !l_HasLibrary;
        return true;
    }
    return false;
}

bool IsNamedEntryPoint(tEntryPoint a_Named, bool a_AnyLibrary, tEntryPoint a_Entry)
{
    return a_Entry == a_Named ||
           (a_AnyLibrary && std::strcmp(EntryPointInfo(a_Named).m_Name, EntryPointInfo(a_Entry).m_Name) == 0);
}

} // namespace nKavriSimulator
