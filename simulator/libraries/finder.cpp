// The stand-in for the two finder libraries, built twice: as "qxzubif.dll" (KAVRI_SIM_LINK_FINDER) it
// lists the PXI-1 remote controllers (type 1) and the upstream link cards (type 0xF000) of the installed
// rack; as "qxcmmu.dll" it lists the chassis monitor cards (type 0xF000). A list is a snapshot of what was
// plugged in when it was opened; its items and texts stay valid until it is closed.
#include "call_frame.h"
#include "library_attach.h"

#include "finderwrapper/finder_entry_points.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace nKavriSimulator;
using nKavri_3_0::kFinderAttrControllerSlotPath;
using nKavri_3_0::kFinderAttrLinkInstance;
using nKavri_3_0::kFinderAttrLinkSlotPath;
using nKavri_3_0::kFinderAttrModel;
using nKavri_3_0::kFinderAttrMonitorPciBus;
using nKavri_3_0::kFinderAttrMonitorPciDevice;
using nKavri_3_0::kFinderAttrMonitorPciFunction;
using nKavri_3_0::kFinderAttrType;
using nKavri_3_0::kFinderAttrVendor;
using nKavri_3_0::kFinderTypePeripheral;
using nKavri_3_0::kFinderTypeRemoteController;

namespace
{

#ifdef KAVRI_SIM_LINK_FINDER
constexpr tLibrary kThisLibrary = tLibrary::LinkFinder;
#else
constexpr tLibrary kThisLibrary = tLibrary::MonitorFinder;
#endif

constexpr i32 kStatusAttributeNotSupported = -52002;  // the callers read it as "not supported"
constexpr i32 kStatusStatisticsNotSupported = -52005; // likewise for the connection statistics
constexpr i32 kStatusInvalidList = -27101;
constexpr i32 kStatusInvalidItem = -27102;
constexpr i32 kStatusInvalidArgument = -27103;
constexpr i32 kStatusDeviceNotOpen = -27104;
constexpr i32 kStatusInternal = -27105;
constexpr u32 kItemIndexBits = 16;
constexpr u64 kItemIndexMask = (u64(1) << kItemIndexBits) - 1;
constexpr u32 kIdselEntries = 32;
constexpr u8 kIdselNone = 0xFF;

// What a list holds of one device, as it was when the list was opened.
struct tListedDevice
{
    u32 m_Type = 0;
    std::string m_Vendor;
    std::string m_Model;
    bool m_HasPosition = false;
    u32 m_Bus = 0;
    u32 m_Device = 0;
    u32 m_Function = 0;
    std::string m_ControllerPath; // type 1: the entry bridge of the controller's chassis
    std::string m_LinkPath;       // link cards: the card's own place
    std::string m_Instance;       // PXI Express link cards
    bool m_HasInstance = false;
    bool m_HasStats = false;
    u32 m_Stats[2] = {};
    u8 m_Idsel[kIdselEntries];
};

struct tLists
{
    std::mutex m_Mutex;
    u64 m_Next = 1;
    std::map<u64, std::vector<tListedDevice>> m_Lists;
    std::set<u64> m_OpenDevices;
    std::map<std::pair<u64, u32>, double> m_DoubleValues;
};

tLists& Lists()
{
    static tLists s_Lists;
    return s_Lists;
}

u64 ItemRef(u64 a_List, u32 a_Index)
{
    return (a_List << kItemIndexBits) | (a_Index + 1);
}

// The device an item names, while its list is open. The caller holds the lists' mutex.
const tListedDevice* FindItem(tLists& a_rLists, u64 a_Item)
{
    const u64 l_Index = a_Item & kItemIndexMask;
    const auto l_List = a_rLists.m_Lists.find(a_Item >> kItemIndexBits);
    if (l_Index == 0 || l_List == a_rLists.m_Lists.end() || l_Index > l_List->second.size()) return nullptr;
    return &l_List->second[l_Index - 1];
}

tListedDevice Snapshot(const cRack& a_rRack, const tItem& a_rItem)
{
    tListedDevice l_Device;
    l_Device.m_Vendor = a_rItem.m_Vendor;
    l_Device.m_Model = a_rItem.m_Model;
    std::fill(std::begin(l_Device.m_Idsel), std::end(l_Device.m_Idsel), kIdselNone);
    const tPciPosition& l_rPosition = a_rItem.m_Position;
    l_Device.m_HasPosition = l_rPosition.IsSet();
    if (l_Device.m_HasPosition)
    {
        l_Device.m_Bus = a_rRack.BusOf(l_rPosition);
        l_Device.m_Device = a_rRack.DeviceOf(l_rPosition);
        l_Device.m_Function = a_rRack.FunctionOf(l_rPosition);
    }
    if (a_rItem.m_Kind == tItemKind::Pxi1Controller)
    {
        l_Device.m_Type = kFinderTypeRemoteController;
        l_Device.m_ControllerPath =
            a_rItem.m_HasPathText ? a_rItem.m_PathText : DriverText(a_rRack.PathOf(l_rPosition));
        l_Device.m_HasStats = a_rItem.m_HasStats;
        l_Device.m_Stats[0] = a_rItem.m_Stats[0];
        l_Device.m_Stats[1] = a_rItem.m_Stats[1];
        return l_Device;
    }
    l_Device.m_Type = kFinderTypePeripheral;
    if (a_rItem.m_Kind == tItemKind::LinkCard)
    {
        tPciPath l_Path = a_rRack.PathOf(l_rPosition);
        l_Path.m_Hops.insert(l_Path.m_Hops.begin(), a_rItem.m_InnerHops.begin(), a_rItem.m_InnerHops.end());
        l_Device.m_LinkPath = DriverText(l_Path);
        l_Device.m_HasInstance = a_rItem.m_PxieLink;
        l_Device.m_Instance = a_rItem.m_Serial;
    }
    return l_Device;
}

bool IsListedHere(tItemKind a_Kind)
{
    if (kThisLibrary == tLibrary::MonitorFinder) return a_Kind == tItemKind::MonitorCard;
    return a_Kind == tItemKind::Pxi1Controller || a_Kind == tItemKind::LinkCard;
}

tEntryPoint Entry(tEntryPoint a_LinkFinderEntry)
{
    return FinderEntryPoint(kThisLibrary, a_LinkFinderEntry);
}

// Answers for an item of an open list.
template <class tBody>
i32 WithItem(tEntryPoint a_Entry, u64 a_Item, tBody&& a_Body)
{
    return AnswerCall(Entry(a_Entry), kStatusInternal, [&](cCallFrame&) {
        tLists& l_rLists = Lists();
        std::lock_guard l_Lock(l_rLists.m_Mutex);
        const tListedDevice* l_pDevice = FindItem(l_rLists, a_Item);
        if (!l_pDevice) return kStatusInvalidItem;
        return a_Body(*l_pDevice);
    });
}

// Answers for an opened device.
template <class tBody>
i32 WithDevice(tEntryPoint a_Entry, u64 a_Device, tBody&& a_Body)
{
    return AnswerCall(Entry(a_Entry), kStatusInternal, [&](cCallFrame&) {
        tLists& l_rLists = Lists();
        std::lock_guard l_Lock(l_rLists.m_Mutex);
        if (!l_rLists.m_OpenDevices.count(a_Device) || !FindItem(l_rLists, a_Device)) return kStatusDeviceNotOpen;
        return a_Body(l_rLists);
    });
}

} // namespace

extern "C" {

__declspec(dllexport) i32 nQXPXIFINDER100_openList(u32* a_pCount, u64* a_pList)
{
    return AnswerCall(Entry(tEntryPoint::ZubOpenList), kStatusInternal, [&](cCallFrame& a_rFrame) {
        if (!a_pCount || !a_pList) return kStatusInvalidArgument;
        std::vector<tListedDevice> l_Devices;
        if (const cRack* l_pRack = a_rFrame.Rack())
            for (u32 l_Item = 0; l_Item < l_pRack->Items().size(); ++l_Item)
                if (IsListedHere(l_pRack->Item(l_Item).m_Kind) && a_rFrame.IsPresent(l_Item))
                    l_Devices.push_back(Snapshot(*l_pRack, l_pRack->Item(l_Item)));
        tLists& l_rLists = Lists();
        std::lock_guard l_Lock(l_rLists.m_Mutex);
        const u64 l_List = l_rLists.m_Next++;
        *a_pCount = static_cast<u32>(l_Devices.size());
        l_rLists.m_Lists.emplace(l_List, std::move(l_Devices));
        *a_pList = l_List;
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIFINDER100_closeList(u64 a_List)
{
    return AnswerCall(Entry(tEntryPoint::ZubCloseList), kStatusInternal, [&](cCallFrame&) {
        tLists& l_rLists = Lists();
        std::lock_guard l_Lock(l_rLists.m_Mutex);
        if (!l_rLists.m_Lists.erase(a_List)) return kStatusInvalidList;
        std::erase_if(l_rLists.m_OpenDevices, [&](u64 a_Device) { return (a_Device >> kItemIndexBits) == a_List; });
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIFINDER100_getNthItem(u64 a_List, u32 a_Index, u64* a_pItem)
{
    return AnswerCall(Entry(tEntryPoint::ZubGetNthItem), kStatusInternal, [&](cCallFrame&) {
        if (!a_pItem) return kStatusInvalidArgument;
        tLists& l_rLists = Lists();
        std::lock_guard l_Lock(l_rLists.m_Mutex);
        const auto l_List = l_rLists.m_Lists.find(a_List);
        if (l_List == l_rLists.m_Lists.end()) return kStatusInvalidList;
        if (a_Index >= l_List->second.size()) return kStatusInvalidItem;
        *a_pItem = ItemRef(a_List, a_Index);
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIFINDER100_getU32Attribute(u64 a_Item, u32 a_AttributeId, u32* a_pValue)
{
    return WithItem(tEntryPoint::ZubGetU32Attribute, a_Item, [&](const tListedDevice& a_rDevice) {
        if (!a_pValue) return kStatusInvalidArgument;
        if (a_AttributeId == kFinderAttrType)
            *a_pValue = a_rDevice.m_Type;
        else if (a_AttributeId == kFinderAttrMonitorPciBus && a_rDevice.m_HasPosition)
            *a_pValue = a_rDevice.m_Bus;
        else if (a_AttributeId == kFinderAttrMonitorPciDevice && a_rDevice.m_HasPosition)
            *a_pValue = a_rDevice.m_Device;
        else if (a_AttributeId == kFinderAttrMonitorPciFunction && a_rDevice.m_HasPosition)
            *a_pValue = a_rDevice.m_Function;
        else
            return kStatusAttributeNotSupported;
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIFINDER100_getStringAttribute(u64 a_Item, u32 a_AttributeId, const char** a_ppText)
{
    return WithItem(tEntryPoint::ZubGetStringAttribute, a_Item, [&](const tListedDevice& a_rDevice) {
        if (!a_ppText) return kStatusInvalidArgument;
        const std::string* l_pText = nullptr;
        if (a_AttributeId == kFinderAttrVendor)
            l_pText = &a_rDevice.m_Vendor;
        else if (a_AttributeId == kFinderAttrModel)
            l_pText = &a_rDevice.m_Model;
        else if (a_AttributeId == kFinderAttrControllerSlotPath && a_rDevice.m_Type == kFinderTypeRemoteController)
            l_pText = &a_rDevice.m_ControllerPath;
        else if (a_AttributeId == kFinderAttrLinkSlotPath && !a_rDevice.m_LinkPath.empty())
            l_pText = &a_rDevice.m_LinkPath;
        else if (a_AttributeId == kFinderAttrLinkInstance && a_rDevice.m_HasInstance)
            l_pText = &a_rDevice.m_Instance;
        if (!l_pText) return kStatusAttributeNotSupported;
        *a_ppText = l_pText->c_str();
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIFINDER100_getControllerIDSELMap(u64 a_Item, const void** a_ppMap)
{
    return WithItem(tEntryPoint::ZubGetControllerIDSELMap, a_Item, [&](const tListedDevice& a_rDevice) {
        if (!a_ppMap) return kStatusInvalidArgument;
        if (a_rDevice.m_Type != kFinderTypeRemoteController) return kStatusAttributeNotSupported;
        *a_ppMap = a_rDevice.m_Idsel;
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIOSTFINDER100_openDevice(u64 a_Argument)
{
    return AnswerCall(Entry(tEntryPoint::ZubOpenDevice), kStatusInternal, [&](cCallFrame&) {
        tLists& l_rLists = Lists();
        std::lock_guard l_Lock(l_rLists.m_Mutex);
        if (!FindItem(l_rLists, a_Argument)) return kStatusInvalidItem;
        l_rLists.m_OpenDevices.insert(a_Argument);
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIOSTFINDER100_closeDevice(u64 a_Device)
{
    return AnswerCall(Entry(tEntryPoint::ZubCloseDevice), kStatusInternal, [&](cCallFrame&) {
        tLists& l_rLists = Lists();
        std::lock_guard l_Lock(l_rLists.m_Mutex);
        return l_rLists.m_OpenDevices.erase(a_Device) ? 0 : kStatusDeviceNotOpen;
    });
}

__declspec(dllexport) i32 nQXPXIOSTFINDER100_getDoubleAttribute(u64 a_Device, u32 a_AttributeId, double* a_pValue)
{
    return WithDevice(tEntryPoint::ZubGetDoubleAttribute, a_Device, [&](tLists& a_rLists) {
        if (!a_pValue) return kStatusInvalidArgument;
        const auto l_Found = a_rLists.m_DoubleValues.find({a_Device, a_AttributeId});
        if (l_Found == a_rLists.m_DoubleValues.end()) return kStatusAttributeNotSupported;
        *a_pValue = l_Found->second;
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIOSTFINDER100_setU32Attribute(u64 a_Device, u32, u32)
{
    return WithDevice(tEntryPoint::ZubSetU32Attribute, a_Device, [&](tLists&) { return 0; });
}

__declspec(dllexport) i32 nQXPXIOSTFINDER100_setStringAttribute(u64 a_Device, u32, const char* a_pValue)
{
    return WithDevice(tEntryPoint::ZubSetStringAttribute, a_Device,
                      [&](tLists&) { return a_pValue ? 0 : kStatusInvalidArgument; });
}

__declspec(dllexport) i32 nQXPXIOSTFINDER100_setDoubleAttribute(u64 a_Device, u32 a_AttributeId, double a_Value)
{
    return WithDevice(tEntryPoint::ZubSetDoubleAttribute, a_Device, [&](tLists& a_rLists) {
        a_rLists.m_DoubleValues[{a_Device, a_AttributeId}] = a_Value;
        return 0;
    });
}

__declspec(dllexport) i32 nQXPXIOSTFINDER100_getConnectionStats(u64 a_Item, u32* a_pFirst, u32* a_pSecond)
{
    return WithItem(tEntryPoint::ZubGetConnectionStats, a_Item, [&](const tListedDevice& a_rDevice) {
        if (!a_pFirst || !a_pSecond) return kStatusInvalidArgument;
        if (!a_rDevice.m_HasStats) return kStatusStatisticsNotSupported;
        *a_pFirst = a_rDevice.m_Stats[0];
        *a_pSecond = a_rDevice.m_Stats[1];
        return 0;
    });
}

} // extern "C"

static_assert(std::is_same_v<decltype(&nQXPXIFINDER100_openList), nKavri_3_0::tFinderOpenList>);
static_assert(std::is_same_v<decltype(&nQXPXIFINDER100_closeList), nKavri_3_0::tFinderCloseList>);
static_assert(std::is_same_v<decltype(&nQXPXIFINDER100_getNthItem), nKavri_3_0::tFinderGetNthItem>);
static_assert(std::is_same_v<decltype(&nQXPXIFINDER100_getU32Attribute), nKavri_3_0::tFinderGetU32Attribute>);
static_assert(std::is_same_v<decltype(&nQXPXIFINDER100_getStringAttribute), nKavri_3_0::tFinderGetStringAttribute>);
static_assert(
    std::is_same_v<decltype(&nQXPXIFINDER100_getControllerIDSELMap), nKavri_3_0::tFinderGetControllerIDSELMap>);
static_assert(std::is_same_v<decltype(&nQXPXIOSTFINDER100_openDevice), nKavri_3_0::tFinderOpenDevice>);
static_assert(std::is_same_v<decltype(&nQXPXIOSTFINDER100_closeDevice), nKavri_3_0::tFinderCloseDevice>);
static_assert(std::is_same_v<decltype(&nQXPXIOSTFINDER100_getDoubleAttribute), nKavri_3_0::tFinderGetDoubleAttribute>);
static_assert(std::is_same_v<decltype(&nQXPXIOSTFINDER100_setU32Attribute), nKavri_3_0::tFinderSetU32Attribute>);
static_assert(std::is_same_v<decltype(&nQXPXIOSTFINDER100_setStringAttribute), nKavri_3_0::tFinderSetStringAttribute>);
static_assert(std::is_same_v<decltype(&nQXPXIOSTFINDER100_setDoubleAttribute), nKavri_3_0::tFinderSetDoubleAttribute>);
static_assert(std::is_same_v<decltype(&nQXPXIOSTFINDER100_getConnectionStats), nKavri_3_0::tFinderGetConnectionStats>);

BOOL WINAPI DllMain(HINSTANCE a_Module, DWORD a_Reason, LPVOID)
{
    if (a_Reason != DLL_PROCESS_ATTACH) return TRUE;
    return AttachLibrary(kThisLibrary, a_Module) ? TRUE : FALSE;
}
