// The stand-in for the PCI bridge driver library "qxpcibrd.dll": the bridges of the installed rack that
// are plugged in, their places, ids and the buses behind them. Sessions and open bridges belong to the
// process; a bridge reference is the bridge's place in the rack and stays valid while it is plugged in.
#include "call_frame.h"
#include "library_attach.h"

#include "pciBrdWrapper/pci_brd_entry_points.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

using namespace nKavriSimulator;
using namespace nQxPciBrdWrapper_15_0;

namespace
{

constexpr i32 kStatusInvalidSession = -27001;
constexpr i32 kStatusInvalidBridge = -27002;
constexpr i32 kStatusNotFound = -27003;
constexpr i32 kStatusAttributeNotSupported = -27004;
constexpr i32 kStatusAttributeReadOnly = -27005;
constexpr i32 kStatusInvalidArgument = -27006;
constexpr i32 kStatusBridgeNotOpen = -27007;
constexpr i32 kStatusBadSlotPath = -27008;
constexpr i32 kStatusInternal = -27009;
constexpr u32 kFirstSession = 1;

// The sessions of this process and the bridges each has open.
struct tSessions
{
    std::mutex m_Mutex;
    u32 m_Next = kFirstSession;
    std::map<u32, std::set<u32>> m_OpenBridges;
};

tSessions& Sessions()
{
    static tSessions s_Sessions;
    return s_Sessions;
}

bool IsSession(u32 a_Session)
{
    tSessions& l_rSessions = Sessions();
    std::lock_guard l_Lock(l_rSessions.m_Mutex);
    return l_rSessions.m_OpenBridges.count(a_Session) != 0;
}

u32 BridgeRef(u32 a_Item)
{
    return a_Item + 1;
}

// The item of a bridge reference, when it names a bridge that is plugged in.
bool FindBridge(const cCallFrame& a_rFrame, u32 a_Ref, u32& a_rItem)
{
    const cRack* l_pRack = a_rFrame.Rack();
    if (!l_pRack || a_Ref == 0 || a_Ref > l_pRack->Items().size()) return false;
    a_rItem = a_Ref - 1;
    return l_pRack->Item(a_rItem).m_Kind == tItemKind::Bridge && a_rFrame.IsPresent(a_rItem);
}

// The references of every plugged-in bridge that passes the test, in rack order.
template <class tTest>
std::vector<u32> Bridges(const cCallFrame& a_rFrame, tTest&& a_Test)
{
    std::vector<u32> l_Refs;
    const cRack* l_pRack = a_rFrame.Rack();
    if (!l_pRack) return l_Refs;
    for (u32 l_Item = 0; l_Item < l_pRack->Items().size(); ++l_Item)
        if (l_pRack->Item(l_Item).m_Kind == tItemKind::Bridge && a_rFrame.IsPresent(l_Item) &&
            a_Test(l_pRack->Item(l_Item)))
            l_Refs.push_back(BridgeRef(l_Item));
    return l_Refs;
}

// The size protocol of the lists: a null or short buffer gets the count and -313002.
template <class tValue>
i32 AnswerList(const std::vector<tValue>& a_rValues, tValue* a_pBuffer, u32* a_pCount)
{
    if (!a_pCount) return kStatusInvalidArgument;
    const u32 l_Needed = static_cast<u32>(a_rValues.size());
    if (!a_pBuffer || *a_pCount < l_Needed)
    {
        *a_pCount = l_Needed;
        return kPciBrdStatusBufferTooSmall;
    }
    std::copy(a_rValues.begin(), a_rValues.end(), a_pBuffer);
    *a_pCount = l_Needed;
    return 0;
}

// Answers for a session and a bridge that must both be valid.
template <class tBody>
i32 WithBridge(tEntryPoint a_Entry, u32 a_Session, u32 a_Bridge, tBody&& a_Body)
{
    return AnswerCall(a_Entry, kStatusInternal, [&](cCallFrame& a_rFrame) {
        if (!IsSession(a_Session)) return kStatusInvalidSession;
        u32 l_Item = 0;
        if (!FindBridge(a_rFrame, a_Bridge, l_Item)) return kStatusInvalidBridge;
        return a_Body(a_rFrame, *a_rFrame.Rack(), a_rFrame.Rack()->Item(l_Item));
    });
}

template <class tBody>
i32 WithSession(tEntryPoint a_Entry, u32 a_Session, tBody&& a_Body)
{
    return AnswerCall(a_Entry, kStatusInternal, [&](cCallFrame& a_rFrame) {
        if (!IsSession(a_Session)) return kStatusInvalidSession;
        return a_Body(a_rFrame);
    });
}

u8 ParentBus(const cRack& a_rRack, const tItem& a_rBridge)
{
    return a_rRack.Item(a_rBridge.m_Position.m_On).m_Bus;
}

} // namespace

extern "C" {

__declspec(dllexport) i32 QxPciBrd_OpenSession(u32 a_Flags, u32* a_pSession)
{
    return AnswerCall(tEntryPoint::QxPciBrd_OpenSession, kStatusInternal, [&](cCallFrame&) {
        if (!a_pSession || a_Flags != kPciBrdDefaultOpenFlags) return kStatusInvalidArgument;
        tSessions& l_rSessions = Sessions();
        std::lock_guard l_Lock(l_rSessions.m_Mutex);
        const u32 l_Session = l_rSessions.m_Next++;
        l_rSessions.m_OpenBridges[l_Session];
        *a_pSession = l_Session;
        return 0;
    });
}

__declspec(dllexport) i32 QxPciBrd_CloseSession(u32 a_Session)
{
    return AnswerCall(tEntryPoint::QxPciBrd_CloseSession, kStatusInternal, [&](cCallFrame&) {
        tSessions& l_rSessions = Sessions();
        std::lock_guard l_Lock(l_rSessions.m_Mutex);
        return l_rSessions.m_OpenBridges.erase(a_Session) ? 0 : kStatusInvalidSession;
    });
}

__declspec(dllexport) i32
    QxPciBrd_FindBridgesByPciIds(u32 a_Session, const u16* a_pVid, const u16* a_pPid, const u16* a_pSsVid,
                                 const u16* a_pSsPid, u32* a_pBridges, u32* a_pCount)
{
    return WithSession(tEntryPoint::QxPciBrd_FindBridgesByPciIds, a_Session, [&](cCallFrame& a_rFrame) {
        const std::vector<u32> l_Refs = Bridges(a_rFrame, [&](const tItem& a_rBridge) {
            return (!a_pVid || *a_pVid == a_rBridge.m_VendorId) && (!a_pPid || *a_pPid == a_rBridge.m_DeviceId) &&
                   (!a_pSsVid || *a_pSsVid == a_rBridge.m_SubsystemVendorId) &&
                   (!a_pSsPid || *a_pSsPid == a_rBridge.m_SubsystemId);
        });
        return AnswerList(l_Refs, a_pBridges, a_pCount);
    });
}

__declspec(dllexport) i32
    QxPciBrd_FindBridgeByAddress(u32 a_Session, u8 a_Bus, u8 a_Device, u8 a_Function, u32* a_pBridge)
{
    return WithSession(tEntryPoint::QxPciBrd_FindBridgeByAddress, a_Session, [&](cCallFrame& a_rFrame) {
        if (!a_pBridge) return kStatusInvalidArgument;
        const cRack* l_pRack = a_rFrame.Rack();
        const std::vector<u32> l_Refs = Bridges(a_rFrame, [&](const tItem& a_rBridge) {
            return ParentBus(*l_pRack, a_rBridge) == a_Bus && a_rBridge.m_Position.m_Device == a_Device &&
                   a_rBridge.m_Position.m_Function == a_Function;
        });
        if (l_Refs.empty()) return kStatusNotFound;
        *a_pBridge = l_Refs.front();
        return 0;
    });
}

__declspec(dllexport) i32 QxPciBrd_FindBridgeBySlotPath(u32 a_Session, const char* a_pSlotPath, u32* a_pBridge)
{
    return WithSession(tEntryPoint::QxPciBrd_FindBridgeBySlotPath, a_Session, [&](cCallFrame& a_rFrame) {
        if (!a_pSlotPath || !a_pBridge) return kStatusInvalidArgument;
        tPciPath l_Path;
        if (!ParsePciPath(a_pSlotPath, l_Path) || l_Path.m_Hops.empty()) return kStatusBadSlotPath;
        const cRack* l_pRack = a_rFrame.Rack();
        const std::vector<u32> l_Refs = Bridges(a_rFrame, [&](const tItem& a_rBridge) {
            tPciPosition l_Own;
            l_Own.m_Bridge = static_cast<u32>(&a_rBridge - &l_pRack->Item(0));
            return l_pRack->PathOf(l_Own) == l_Path;
        });
        if (l_Refs.empty()) return kStatusNotFound;
        *a_pBridge = l_Refs.front();
        return 0;
    });
}

__declspec(dllexport) i32 QxPciBrd_FindParentBridgeForBus(u32 a_Session, u8 a_Bus, u32* a_pBridge)
{
    return WithSession(tEntryPoint::QxPciBrd_FindParentBridgeForBus, a_Session, [&](cCallFrame& a_rFrame) {
        if (!a_pBridge) return kStatusInvalidArgument;
        const std::vector<u32> l_Refs =
            Bridges(a_rFrame, [&](const tItem& a_rBridge) { return a_rBridge.m_Bus == a_Bus; });
        if (l_Refs.empty()) return kStatusNotFound;
        *a_pBridge = l_Refs.front();
        return 0;
    });
}

__declspec(dllexport) i32 QxPciBrd_GetBridgeParent(u32 a_Session, u32 a_Child, u32* a_pBridge)
{
    return WithBridge(tEntryPoint::QxPciBrd_GetBridgeParent, a_Session, a_Child,
                      [&](cCallFrame&, const cRack& a_rRack, const tItem& a_rBridge) {
                          if (!a_pBridge) return kStatusInvalidArgument;
                          if (a_rRack.Item(a_rBridge.m_Position.m_On).m_Kind != tItemKind::Bridge)
                              return kStatusNotFound;
                          *a_pBridge = BridgeRef(a_rBridge.m_Position.m_On);
                          return 0;
                      });
}

__declspec(dllexport) i32 QxPciBrd_GetBridgeChildren(u32 a_Session, u32 a_Parent, u32* a_pBridges, u32* a_pCount)
{
    return WithBridge(tEntryPoint::QxPciBrd_GetBridgeChildren, a_Session, a_Parent,
                      [&](cCallFrame& a_rFrame, const cRack&, const tItem&) {
                          const std::vector<u32> l_Refs = Bridges(a_rFrame, [&](const tItem& a_rChild) {
                              return BridgeRef(a_rChild.m_Position.m_On) == a_Parent;
                          });
                          return AnswerList(l_Refs, a_pBridges, a_pCount);
                      });
}

__declspec(dllexport) i32 QxPciBrd_GetBusChildren(u32 a_Session, u8 a_Bus, u32* a_pBridges, u32* a_pCount)
{
    return WithSession(tEntryPoint::QxPciBrd_GetBusChildren, a_Session, [&](cCallFrame& a_rFrame) {
        const cRack* l_pRack = a_rFrame.Rack();
        const std::vector<u32> l_Refs =
            Bridges(a_rFrame, [&](const tItem& a_rBridge) { return ParentBus(*l_pRack, a_rBridge) == a_Bus; });
        return AnswerList(l_Refs, a_pBridges, a_pCount);
    });
}

__declspec(dllexport) i32 QxPciBrd_GetRootBuses(u32 a_Session, u8* a_pBuses, u32* a_pCount)
{
    return WithSession(tEntryPoint::QxPciBrd_GetRootBuses, a_Session, [&](cCallFrame& a_rFrame) {
        std::vector<u8> l_Buses;
        if (const cRack* l_pRack = a_rFrame.Rack())
            for (u32 l_Item = 0; l_Item < l_pRack->Items().size(); ++l_Item)
                if (l_pRack->Item(l_Item).m_Kind == tItemKind::Root && a_rFrame.IsPresent(l_Item))
                    l_Buses.push_back(l_pRack->Item(l_Item).m_Bus);
        return AnswerList(l_Buses, a_pBuses, a_pCount);
    });
}

__declspec(dllexport) i32
    QxPciBrd_GetBridgeAddress(u32 a_Session, u32 a_Bridge, u8* a_pBus, u8* a_pDevice, u8* a_pFunction)
{
    return WithBridge(tEntryPoint::QxPciBrd_GetBridgeAddress, a_Session, a_Bridge,
                      [&](cCallFrame&, const cRack& a_rRack, const tItem& a_rBridge) {
                          if (!a_pBus || !a_pDevice || !a_pFunction) return kStatusInvalidArgument;
                          *a_pBus = ParentBus(a_rRack, a_rBridge);
                          *a_pDevice = a_rBridge.m_Position.m_Device;
                          *a_pFunction = a_rBridge.m_Position.m_Function;
                          return 0;
                      });
}

__declspec(dllexport) i32 QxPciBrd_GetBridgeSlotPath(u32 a_Session, u32 a_Bridge, char* a_pBuffer, u32* a_pSize)
{
    return WithBridge(tEntryPoint::QxPciBrd_GetBridgeSlotPath, a_Session, a_Bridge,
                      [&](cCallFrame& a_rFrame, const cRack& a_rRack, const tItem&) {
                          if (!a_pSize) return kStatusInvalidArgument;
                          tPciPosition l_Own;
                          l_Own.m_Bridge = a_Bridge - 1;
                          return a_rFrame.AnswerText(DriverText(a_rRack.PathOf(l_Own)), a_pBuffer, a_pSize,
                                                     kPciBrdStatusBufferTooSmall);
                      });
}

__declspec(dllexport) i32
    QxPciBrd_GetBridgeIds(u32 a_Session, u32 a_Bridge, u16* a_pVid, u16* a_pPid, u16* a_pSsVid, u16* a_pSsPid)
{
    return WithBridge(tEntryPoint::QxPciBrd_GetBridgeIds, a_Session, a_Bridge,
                      [&](cCallFrame&, const cRack&, const tItem& a_rBridge) {
                          if (a_pVid) *a_pVid = a_rBridge.m_VendorId;
                          if (a_pPid) *a_pPid = a_rBridge.m_DeviceId;
                          if (a_pSsVid) *a_pSsVid = a_rBridge.m_SubsystemVendorId;
                          if (a_pSsPid) *a_pSsPid = a_rBridge.m_SubsystemId;
                          return 0;
                      });
}

__declspec(dllexport) i32 QxPciBrd_SetAttributeU32(u32 a_Session, u32 a_Bridge, u32 a_Attribute, u32)
{
    return WithBridge(
        tEntryPoint::QxPciBrd_SetAttributeU32, a_Session, a_Bridge, [&](cCallFrame&, const cRack&, const tItem&) {
            return a_Attribute == kPciBrdAttrSecondaryBus ? kStatusAttributeReadOnly : kStatusAttributeNotSupported;
        });
}

__declspec(dllexport) i32 QxPciBrd_GetAttributeU32(u32 a_Session, u32 a_Bridge, u32 a_Attribute, u32* a_pValue)
{
    return WithBridge(tEntryPoint::QxPciBrd_GetAttributeU32, a_Session, a_Bridge,
                      [&](cCallFrame&, const cRack&, const tItem& a_rBridge) {
                          if (!a_pValue) return kStatusInvalidArgument;
                          if (a_Attribute != kPciBrdAttrSecondaryBus) return kStatusAttributeNotSupported;
                          *a_pValue = a_rBridge.m_Bus;
                          return 0;
                      });
}

__declspec(dllexport) i32 QxPciBrd_OpenBridge(u32 a_Session, u32 a_Bridge)
{
    return WithBridge(tEntryPoint::QxPciBrd_OpenBridge, a_Session, a_Bridge,
                      [&](cCallFrame&, const cRack&, const tItem&) {
                          tSessions& l_rSessions = Sessions();
                          std::lock_guard l_Lock(l_rSessions.m_Mutex);
                          l_rSessions.m_OpenBridges[a_Session].insert(a_Bridge);
                          return 0;
                      });
}

__declspec(dllexport) i32 QxPciBrd_CloseBridge(u32 a_Session, u32 a_Bridge)
{
    return WithSession(tEntryPoint::QxPciBrd_CloseBridge, a_Session, [&](cCallFrame&) {
        tSessions& l_rSessions = Sessions();
        std::lock_guard l_Lock(l_rSessions.m_Mutex);
        return l_rSessions.m_OpenBridges[a_Session].erase(a_Bridge) ? 0 : kStatusBridgeNotOpen;
    });
}

__declspec(dllexport) i32
    QxPciBrd_EepromUpdate(u32 a_Session, u32 a_Bridge, u16, u16, u32, u32, u32 a_ByteCount, const u8* a_pBuffer)
{
    return WithBridge(tEntryPoint::QxPciBrd_EepromUpdate, a_Session, a_Bridge,
                      [&](cCallFrame&, const cRack&, const tItem&) {
                          if (a_ByteCount != 0 && !a_pBuffer) return kStatusInvalidArgument;
                          tSessions& l_rSessions = Sessions();
                          std::lock_guard l_Lock(l_rSessions.m_Mutex);
                          return l_rSessions.m_OpenBridges[a_Session].count(a_Bridge) ? 0 : kStatusBridgeNotOpen;
                      });
}

} // extern "C"

// The exports have the types that the binding resolves them as.
static_assert(std::is_same_v<decltype(&QxPciBrd_OpenSession), tQxPciBrd_OpenSession>);
static_assert(std::is_same_v<decltype(&QxPciBrd_CloseSession), tQxPciBrd_CloseSession>);
static_assert(std::is_same_v<decltype(&QxPciBrd_FindBridgesByPciIds), tQxPciBrd_FindBridgesByPciIds>);
static_assert(std::is_same_v<decltype(&QxPciBrd_FindBridgeByAddress), tQxPciBrd_FindBridgeByAddress>);
static_assert(std::is_same_v<decltype(&QxPciBrd_FindBridgeBySlotPath), tQxPciBrd_FindBridgeBySlotPath>);
static_assert(std::is_same_v<decltype(&QxPciBrd_FindParentBridgeForBus), tQxPciBrd_FindParentBridgeForBus>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetBridgeParent), tQxPciBrd_GetBridgeParent>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetBridgeChildren), tQxPciBrd_GetBridgeChildren>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetBusChildren), tQxPciBrd_GetBusChildren>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetRootBuses), tQxPciBrd_GetRootBuses>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetBridgeAddress), tQxPciBrd_GetBridgeAddress>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetBridgeSlotPath), tQxPciBrd_GetBridgeSlotPath>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetBridgeIds), tQxPciBrd_GetBridgeIds>);
static_assert(std::is_same_v<decltype(&QxPciBrd_SetAttributeU32), tQxPciBrd_SetAttributeU32>);
static_assert(std::is_same_v<decltype(&QxPciBrd_GetAttributeU32), tQxPciBrd_GetAttributeU32>);
static_assert(std::is_same_v<decltype(&QxPciBrd_OpenBridge), tQxPciBrd_OpenBridge>);
static_assert(std::is_same_v<decltype(&QxPciBrd_CloseBridge), tQxPciBrd_CloseBridge>);
static_assert(std::is_same_v<decltype(&QxPciBrd_EepromUpdate), tQxPciBrd_EepromUpdate>);

BOOL WINAPI DllMain(HINSTANCE a_Module, DWORD a_Reason, LPVOID)
{
    if (a_Reason != DLL_PROCESS_ATTACH) return TRUE;
    return AttachLibrary(tLibrary::PciBridge, a_Module) ? TRUE : FALSE;
}
