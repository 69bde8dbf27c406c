// The binding of the PCI bridge driver library: loads "qxpcibrd.dll", resolves its 18 entry points and
// forwards to them one to one.
#pragma once

#include "pciBrdWrapper/pci_brd_entry_points.h"

#include "driverbinding/driver_call.h"
#include "driverbinding/dyn_module.h"
#include "pxidrivertools/slotpath/slot_path.h"
#include "statuspayload/json_status.h"

namespace nQxPciBrdWrapper_15_0
{

using nQXKREL000::tJsonStatus;
using nQxPxiDriverTools_1_0::cSlotPath;

// The binding's answer for an entry point that was never resolved.
inline constexpr i32 kPciBrdStatusNotResolved = nKavri_3_0::kDriverStatusNotResolved;

// Every operation returns the library's answer. An entry point that was never resolved answers -313008
// without calling anything, except the two closing operations, which then answer 0.
class cPciBrdDynLib
{
public:
    // Does nothing when the status holds an error. A library that cannot be loaded, or a missing name,
    // leaves -52005 with the loader's payload; the names from the missing one on stay unresolved.
    explicit cPciBrdDynLib(tJsonStatus& a_rStatus);
    virtual ~cPciBrdDynLib() = default; // frees the library
    cPciBrdDynLib(const cPciBrdDynLib&) = delete;
    cPciBrdDynLib& operator=(const cPciBrdDynLib&) = delete;

    virtual i32 OpenSession(u32 a_Flags, u32* a_pSession);
    virtual i32 CloseSession(u32 a_Session);
    virtual i32 FindBridgesByPciIds(u32 a_Session, const u16* a_pVid, const u16* a_pPid, const u16* a_pSsVid,
                                    const u16* a_pSsPid, u32* a_pBridges, u32* a_pCount);
    virtual i32 FindBridgeByAddress(u32 a_Session, u8 a_Bus, u8 a_Dev, u8 a_Func, u32* a_pBridge);
    // Hands the library the slot path's driver text; a slot path that cannot give one (a failed copy)
    // answers that failure's code without calling the library.
    virtual i32 FindBridgeBySlotPath(u32 a_Session, const cSlotPath& a_rSlotPath, u32* a_pBridge);
    virtual i32 FindParentBridgeForBus(u32 a_Session, u8 a_Bus, u32* a_pBridge);
    virtual i32 GetBridgeParent(u32 a_Session, u32 a_Child, u32* a_pBridge);
    virtual i32 GetBridgeChildren(u32 a_Session, u32 a_Parent, u32* a_pBridges, u32* a_pCount);
    virtual i32 GetBusChildren(u32 a_Session, u8 a_Bus, u32* a_pBridges, u32* a_pCount);
    virtual i32 GetRootBuses(u32 a_Session, u8* a_pBuses, u32* a_pCount);
    virtual i32 GetBridgeAddress(u32 a_Session, u32 a_Bridge, u8* a_pBus, u8* a_pDev, u8* a_pFunc);
    // Asks for the text's size, reads the text and parses it into a_rSlotPath. A first answer other than
    // -313002 is returned as it is (a success leaves the path unchanged). A text that the library gives
    // without its NUL, or a size of 0, answers -313325 and leaves the path unchanged.
    virtual i32 GetBridgeSlotPath(u32 a_Session, u32 a_Bridge, cSlotPath& a_rSlotPath);
    virtual i32 GetBridgeIds(u32 a_Session, u32 a_Bridge, u16* a_pVid, u16* a_pPid, u16* a_pSsVid, u16* a_pSsPid);
    virtual i32 SetAttributeU32(u32 a_Session, u32 a_Bridge, u32 a_AttributeId, u32 a_Value);
    virtual i32 GetAttributeU32(u32 a_Session, u32 a_Bridge, u32 a_AttributeId, u32* a_pValue);
    virtual i32 OpenBridge(u32 a_Session, u32 a_Bridge);
    virtual i32 CloseBridge(u32 a_Session, u32 a_Bridge);
    virtual i32 EepromUpdate(u32 a_Session, u32 a_Bridge, u16 a_Vid, u16 a_Pid, u32 a_AlwaysOverwrite,
                             u32 a_UpdateMethod, u32 a_ByteCount, const u8* a_pBuffer);

private:
    nKavri_3_0::tDynModule m_Module;
    tQxPciBrd_OpenSession m_pOpenSession = nullptr;
    tQxPciBrd_CloseSession m_pCloseSession = nullptr;
    tQxPciBrd_FindBridgesByPciIds m_pFindBridgesByPciIds = nullptr;
    tQxPciBrd_FindBridgeByAddress m_pFindBridgeByAddress = nullptr;
    tQxPciBrd_FindBridgeBySlotPath m_pFindBridgeBySlotPath = nullptr;
    tQxPciBrd_FindParentBridgeForBus m_pFindParentBridgeForBus = nullptr;
    tQxPciBrd_GetBridgeParent m_pGetBridgeParent = nullptr;
    tQxPciBrd_GetBridgeChildren m_pGetBridgeChildren = nullptr;
    tQxPciBrd_GetBusChildren m_pGetBusChildren = nullptr;
    tQxPciBrd_GetRootBuses m_pGetRootBuses = nullptr;
    tQxPciBrd_GetBridgeAddress m_pGetBridgeAddress = nullptr;
    tQxPciBrd_GetBridgeSlotPath m_pGetBridgeSlotPath = nullptr;
    tQxPciBrd_GetBridgeIds m_pGetBridgeIds = nullptr;
    tQxPciBrd_SetAttributeU32 m_pSetAttributeU32 = nullptr;
    tQxPciBrd_GetAttributeU32 m_pGetAttributeU32 = nullptr;
    tQxPciBrd_OpenBridge m_pOpenBridge = nullptr;
    tQxPciBrd_CloseBridge m_pCloseBridge = nullptr;
    tQxPciBrd_EepromUpdate m_pEepromUpdate = nullptr;
};

} // namespace nQxPciBrdWrapper_15_0
