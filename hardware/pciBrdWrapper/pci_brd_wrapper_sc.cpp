#include "pciBrdWrapper/pci_brd_wrapper_sc.h"

#include "driverbinding/driver_call.h"

#include <new>

namespace nQxPciBrdWrapper_15_0
{

using nKavri_3_0::TakeDriverResult;

namespace
{

// The texts that name each call in a failure report.
constexpr const char* kOpenSessionCall = "m_PciBrdDynLib.OpenSession( a_Flags, &m_Session )";
constexpr const char* kFindBridgesByPciIdsSizeCall =
    "m_PciBrdDynLib.FindBridgesByPciIds( m_Session, a_pVid, a_pPid, a_pSsVid, a_pSsPid, 0, &l_BridgeCount )";
constexpr const char* kFindBridgesByPciIdsFillCall = "m_PciBrdDynLib.FindBridgesByPciIds( m_Session, a_pVid, "
                                                     "a_pPid, a_pSsVid, a_pSsPid, &l_Bridges[0], &l_BridgeCount )";
constexpr const char* kFindBridgeByAddressCall =
    "m_PciBrdDynLib.FindBridgeByAddress( m_Session, a_Bus, a_Dev, a_Func, &a_rBridgeRef )";
constexpr const char* kFindBridgeBySlotPathCall =
    "m_PciBrdDynLib.FindBridgeBySlotPath( m_Session, a_rSlotPath, &a_rBridgeRef )";
constexpr const char* kFindParentBridgeForBusCall =
    "m_PciBrdDynLib.FindParentBridgeForBus( m_Session, a_Bus, &a_rBridgeRef )";
constexpr const char* kGetBridgeParentCall = "m_PciBrdDynLib.GetBridgeParent( m_Session, a_Child, &a_rBridgeRef )";
constexpr const char* kGetBridgeChildrenSizeCall =
    "m_PciBrdDynLib.GetBridgeChildren( m_Session, a_Parent, 0, &l_ChildrenCount )";
constexpr const char* kGetBridgeChildrenFillCall =
    "m_PciBrdDynLib.GetBridgeChildren( m_Session, a_Parent, &l_Child[0], &l_ChildrenCount )";
constexpr const char* kGetBusChildrenSizeCall =
    "m_PciBrdDynLib.GetBusChildren( m_Session, a_Bus, 0, &l_ChildrenCount )";
constexpr const char* kGetBusChildrenFillCall =
    "m_PciBrdDynLib.GetBusChildren( m_Session, a_Bus, &l_Child[0], &l_ChildrenCount )";
constexpr const char* kGetRootBusesSizeCall = "m_PciBrdDynLib.GetRootBuses( m_Session, 0, &l_RootBusCount )";
constexpr const char* kGetRootBusesFillCall =
    "m_PciBrdDynLib.GetRootBuses( m_Session, &l_RootBuses[0], &l_RootBusCount )";
constexpr const char* kGetBridgeAddressCall =
    "m_PciBrdDynLib.GetBridgeAddress( m_Session, a_BridgeRef, a_pBus, a_pDev, a_pFunc )";
constexpr const char* kGetBridgeSlotPathCall =
    "m_PciBrdDynLib.GetBridgeSlotPath( m_Session, a_BridgeRef, a_rSlotPath )";
constexpr const char* kGetBridgeIdsCall =
    "m_PciBrdDynLib.GetBridgeIds( m_Session, a_BridgeRef, a_pVid, a_pPid, a_pSsVid, a_pSsPid )";
constexpr const char* kSetAttributeU32Call =
    "m_PciBrdDynLib.SetAttributeU32( m_Session, a_BridgeRef, a_AttributeId, a_Value )";
constexpr const char* kGetAttributeU32Call =
    "m_PciBrdDynLib.GetAttributeU32( m_Session, a_BridgeRef, a_AttributeId, &a_rAttributeBuffer )";
constexpr const char* kOpenBridgeCall = "m_PciBrdDynLib.OpenBridge( m_Session, a_BridgeRef )";
constexpr const char* kEepromUpdateCall = "m_PciBrdDynLib.EepromUpdate( m_Session, a_Bridge, a_Vid, a_Pid, "
                                          "a_AlwaysOverwrite, a_UpdateMethod, a_ByteCount, a_pBuffer )";

// A list under the size protocol: a_Query(buffer, count) first without a buffer; only its size answer
// -313002 leads to a second call with a zeroed list of the count it gave. The caller's list is replaced
// when the status holds no error at the end.
template <class tElement, class tQuery>
void ReadList(std::vector<tElement>& a_rList, const char* a_pSizeCall, const char* a_pFillCall, tQuery&& a_Query,
              tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    u32 l_Count = 0;
    TakeDriverResult(a_rStatus, a_Query(nullptr, &l_Count), a_pSizeCall);
    if (a_rStatus.Code() != kPciBrdStatusBufferTooSmall) return;
    nQXKREL000::ResetJsonStatus(a_rStatus);

    std::vector<tElement> l_List;
    try
    {
        l_List.assign(l_Count, tElement(0));
    }
    catch (const std::bad_alloc&)
    {
        nQXKREL000::FailJsonMemoryFull(a_rStatus);
        return;
    }
    // An empty list is complete as it is: there is no element to hand the library.
    if (l_Count != 0) TakeDriverResult(a_rStatus, a_Query(l_List.data(), &l_Count), a_pFillCall);
    if (!a_rStatus.IsError()) a_rList.swap(l_List);
}

} // namespace

cPciBrdWrapper_sc::cPciBrdWrapper_sc(tJsonStatus& a_rStatus) : m_PciBrdDynLib(a_rStatus) {}

cPciBrdWrapper_sc::~cPciBrdWrapper_sc()
{
    if (m_SessionOpen) cPciBrdWrapper_sc::CloseSession();
}

void cPciBrdWrapper_sc::OpenSession(u32 a_Flags, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (m_Session != kPciBrdNoSession) CloseSession();
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.OpenSession(a_Flags, &m_Session), kOpenSessionCall);
    m_SessionOpen = !a_rStatus.IsError();
}

i32 cPciBrdWrapper_sc::CloseSession()
{
    const i32 l_Result = m_PciBrdDynLib.CloseSession(m_Session);
    m_Session = kPciBrdNoSession;
    m_SessionOpen = false;
    return l_Result;
}

void cPciBrdWrapper_sc::FindBridgesByPciIds(const u16* a_pVid, const u16* a_pPid, const u16* a_pSsVid,
                                            const u16* a_pSsPid, std::vector<u32>& a_rBridges, tJsonStatus& a_rStatus)
{
    ReadList(
        a_rBridges, kFindBridgesByPciIdsSizeCall, kFindBridgesByPciIdsFillCall,
        [&](u32* a_pBridges, u32* a_pCount) {
            return m_PciBrdDynLib.FindBridgesByPciIds(m_Session, a_pVid, a_pPid, a_pSsVid, a_pSsPid, a_pBridges,
                                                      a_pCount);
        },
        a_rStatus);
}

void cPciBrdWrapper_sc::FindBridgeByAddress(u8 a_Bus, u8 a_Dev, u8 a_Func, u32& a_rBridgeRef, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.FindBridgeByAddress(m_Session, a_Bus, a_Dev, a_Func, &a_rBridgeRef),
                     kFindBridgeByAddressCall);
}

void cPciBrdWrapper_sc::FindBridgeBySlotPath(const cSlotPath& a_rSlotPath, u32& a_rBridgeRef, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.FindBridgeBySlotPath(m_Session, a_rSlotPath, &a_rBridgeRef),
                     kFindBridgeBySlotPathCall);
}

void cPciBrdWrapper_sc::FindParentBridgeForBus(u8 a_Bus, u32& a_rBridgeRef, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.FindParentBridgeForBus(m_Session, a_Bus, &a_rBridgeRef),
                     kFindParentBridgeForBusCall);
}

void cPciBrdWrapper_sc::GetBridgeParent(u32 a_Child, u32& a_rBridgeRef, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.GetBridgeParent(m_Session, a_Child, &a_rBridgeRef),
                     kGetBridgeParentCall);
}

void cPciBrdWrapper_sc::GetBridgeChildren(u32 a_Parent, std::vector<u32>& a_rChildren, tJsonStatus& a_rStatus)
{
    ReadList(
        a_rChildren, kGetBridgeChildrenSizeCall, kGetBridgeChildrenFillCall,
        [&](u32* a_pChildren, u32* a_pCount) {
            return m_PciBrdDynLib.GetBridgeChildren(m_Session, a_Parent, a_pChildren, a_pCount);
        },
        a_rStatus);
}

void cPciBrdWrapper_sc::GetBusChildren(u8 a_Bus, std::vector<u32>& a_rChildren, tJsonStatus& a_rStatus)
{
    ReadList(
        a_rChildren, kGetBusChildrenSizeCall, kGetBusChildrenFillCall,
        [&](u32* a_pChildren, u32* a_pCount) {
            return m_PciBrdDynLib.GetBusChildren(m_Session, a_Bus, a_pChildren, a_pCount);
        },
        a_rStatus);
}

void cPciBrdWrapper_sc::GetRootBuses(std::vector<u8>& a_rRootBuses, tJsonStatus& a_rStatus)
{
    ReadList(
        a_rRootBuses, kGetRootBusesSizeCall, kGetRootBusesFillCall,
        [&](u8* a_pBuses, u32* a_pCount) { return m_PciBrdDynLib.GetRootBuses(m_Session, a_pBuses, a_pCount); },
        a_rStatus);
}

void cPciBrdWrapper_sc::GetBridgeAddress(u32 a_BridgeRef, u8* a_pBus, u8* a_pDev, u8* a_pFunc, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.GetBridgeAddress(m_Session, a_BridgeRef, a_pBus, a_pDev, a_pFunc),
                     kGetBridgeAddressCall);
}

void cPciBrdWrapper_sc::GetBridgeSlotPath(u32 a_BridgeRef, cSlotPath& a_rSlotPath, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.GetBridgeSlotPath(m_Session, a_BridgeRef, a_rSlotPath),
                     kGetBridgeSlotPathCall);
}

void cPciBrdWrapper_sc::GetBridgeIds(u32 a_BridgeRef, u16* a_pVid, u16* a_pPid, u16* a_pSsVid, u16* a_pSsPid,
                                     tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.GetBridgeIds(m_Session, a_BridgeRef, a_pVid, a_pPid, a_pSsVid, a_pSsPid),
                     kGetBridgeIdsCall);
}

void cPciBrdWrapper_sc::SetAttributeU32(u32 a_BridgeRef, u32 a_AttributeId, u32 a_Value, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.SetAttributeU32(m_Session, a_BridgeRef, a_AttributeId, a_Value),
                     kSetAttributeU32Call);
}

void cPciBrdWrapper_sc::GetAttributeU32(u32 a_BridgeRef, u32 a_AttributeId, u32& a_rAttributeBuffer,
                                        tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus,
                     m_PciBrdDynLib.GetAttributeU32(m_Session, a_BridgeRef, a_AttributeId, &a_rAttributeBuffer),
                     kGetAttributeU32Call);
}

void cPciBrdWrapper_sc::OpenBridge(u32 a_BridgeRef, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus, m_PciBrdDynLib.OpenBridge(m_Session, a_BridgeRef), kOpenBridgeCall);
}

i32 cPciBrdWrapper_sc::CloseBridge(u32 a_BridgeRef)
{
    return m_PciBrdDynLib.CloseBridge(m_Session, a_BridgeRef);
}

void cPciBrdWrapper_sc::EepromUpdate(u32 a_Bridge, u16 a_Vid, u16 a_Pid, u32 a_AlwaysOverwrite, u32 a_UpdateMethod,
                                     u32 a_ByteCount, const u8* a_pBuffer, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    TakeDriverResult(a_rStatus,
                     m_PciBrdDynLib.EepromUpdate(m_Session, a_Bridge, a_Vid, a_Pid, a_AlwaysOverwrite, a_UpdateMethod,
                                                 a_ByteCount, a_pBuffer),
                     kEepromUpdateCall);
}

} // namespace nQxPciBrdWrapper_15_0
