// The PCI bridge driver behind a status-checked interface: one wrapper per process owns the binding and
// the driver session, and records every answer of the library in the caller's tJsonStatus.
#pragma once

#include "pciBrdWrapper/pci_brd_dyn_lib.h"

#include <vector>

namespace nQxPciBrdWrapper_15_0
{

// Every operation that takes a status does nothing when the status already holds an error. Otherwise the
// library's answer is taken under the severity rule; when taken, the status text names the failing call
// ("error_constant"), with "file", "line" and "component". The wrapper's own session is passed to the
// library; callers hold the system state lock.
class iPciBrdWrapper_sc
{
public:
    virtual ~iPciBrdWrapper_sc() = default;

    // Closes a session that is held, then opens one; open afterwards unless the status holds an error.
    virtual void OpenSession(u32 a_Flags, tJsonStatus& a_rStatus) = 0;
    // Closes the session (open or not) and forgets it; returns the library's answer.
    virtual i32 CloseSession() = 0;
    // The list operations replace a_rList only when the status holds no error afterwards; a size query
    // that does not answer -313002 leaves it as it was. A warning held before is cleared by the size query.
    virtual void FindBridgesByPciIds(const u16* a_pVid, const u16* a_pPid, const u16* a_pSsVid, const u16* a_pSsPid,
                                     std::vector<u32>& a_rBridges, tJsonStatus& a_rStatus) = 0;
    virtual void FindBridgeByAddress(u8 a_Bus, u8 a_Dev, u8 a_Func, u32& a_rBridgeRef, tJsonStatus& a_rStatus) = 0;
    virtual void FindBridgeBySlotPath(const cSlotPath& a_rSlotPath, u32& a_rBridgeRef, tJsonStatus& a_rStatus) = 0;
    virtual void FindParentBridgeForBus(u8 a_Bus, u32& a_rBridgeRef, tJsonStatus& a_rStatus) = 0;
    virtual void GetBridgeParent(u32 a_Child, u32& a_rBridgeRef, tJsonStatus& a_rStatus) = 0;
    virtual void GetBridgeChildren(u32 a_Parent, std::vector<u32>& a_rChildren, tJsonStatus& a_rStatus) = 0;
    virtual void GetBusChildren(u8 a_Bus, std::vector<u32>& a_rChildren, tJsonStatus& a_rStatus) = 0;
    virtual void GetRootBuses(std::vector<u8>& a_rRootBuses, tJsonStatus& a_rStatus) = 0;
    virtual void GetBridgeAddress(u32 a_BridgeRef, u8* a_pBus, u8* a_pDev, u8* a_pFunc, tJsonStatus& a_rStatus) = 0;
    virtual void GetBridgeSlotPath(u32 a_BridgeRef, cSlotPath& a_rSlotPath, tJsonStatus& a_rStatus) = 0;
    virtual void GetBridgeIds(u32 a_BridgeRef, u16* a_pVid, u16* a_pPid, u16* a_pSsVid, u16* a_pSsPid,
                              tJsonStatus& a_rStatus) = 0;
    virtual void SetAttributeU32(u32 a_BridgeRef, u32 a_AttributeId, u32 a_Value, tJsonStatus& a_rStatus) = 0;
    virtual void GetAttributeU32(u32 a_BridgeRef, u32 a_AttributeId, u32& a_rAttributeBuffer,
                                 tJsonStatus& a_rStatus) = 0;
    virtual void OpenBridge(u32 a_BridgeRef, tJsonStatus& a_rStatus) = 0;
    // Returns the library's answer; no status.
    virtual i32 CloseBridge(u32 a_BridgeRef) = 0;
    virtual void EepromUpdate(u32 a_Bridge, u16 a_Vid, u16 a_Pid, u32 a_AlwaysOverwrite, u32 a_UpdateMethod,
                              u32 a_ByteCount, const u8* a_pBuffer, tJsonStatus& a_rStatus) = 0;
};

class cPciBrdWrapper_sc : public iPciBrdWrapper_sc
{
public:
    // Loads the library through the binding, with a_rStatus; no session yet.
    explicit cPciBrdWrapper_sc(tJsonStatus& a_rStatus);
    // Closes a session that is still open; the binding then frees the library.
    ~cPciBrdWrapper_sc() override;

    void OpenSession(u32 a_Flags, tJsonStatus& a_rStatus) override;
    i32 CloseSession() override;
    void FindBridgesByPciIds(const u16* a_pVid, const u16* a_pPid, const u16* a_pSsVid, const u16* a_pSsPid,
                             std::vector<u32>& a_rBridges, tJsonStatus& a_rStatus) override;
    void FindBridgeByAddress(u8 a_Bus, u8 a_Dev, u8 a_Func, u32& a_rBridgeRef, tJsonStatus& a_rStatus) override;
    void FindBridgeBySlotPath(const cSlotPath& a_rSlotPath, u32& a_rBridgeRef, tJsonStatus& a_rStatus) override;
    void FindParentBridgeForBus(u8 a_Bus, u32& a_rBridgeRef, tJsonStatus& a_rStatus) override;
    void GetBridgeParent(u32 a_Child, u32& a_rBridgeRef, tJsonStatus& a_rStatus) override;
    void GetBridgeChildren(u32 a_Parent, std::vector<u32>& a_rChildren, tJsonStatus& a_rStatus) override;
    void GetBusChildren(u8 a_Bus, std::vector<u32>& a_rChildren, tJsonStatus& a_rStatus) override;
    void GetRootBuses(std::vector<u8>& a_rRootBuses, tJsonStatus& a_rStatus) override;
    void GetBridgeAddress(u32 a_BridgeRef, u8* a_pBus, u8* a_pDev, u8* a_pFunc, tJsonStatus& a_rStatus) override;
    void GetBridgeSlotPath(u32 a_BridgeRef, cSlotPath& a_rSlotPath, tJsonStatus& a_rStatus) override;
    void GetBridgeIds(u32 a_BridgeRef, u16* a_pVid, u16* a_pPid, u16* a_pSsVid, u16* a_pSsPid,
                      tJsonStatus& a_rStatus) override;
    void SetAttributeU32(u32 a_BridgeRef, u32 a_AttributeId, u32 a_Value, tJsonStatus& a_rStatus) override;
    void GetAttributeU32(u32 a_BridgeRef, u32 a_AttributeId, u32& a_rAttributeBuffer, tJsonStatus& a_rStatus) override;
    void OpenBridge(u32 a_BridgeRef, tJsonStatus& a_rStatus) override;
    i32 CloseBridge(u32 a_BridgeRef) override;
    void EepromUpdate(u32 a_Bridge, u16 a_Vid, u16 a_Pid, u32 a_AlwaysOverwrite, u32 a_UpdateMethod, u32 a_ByteCount,
                      const u8* a_pBuffer, tJsonStatus& a_rStatus) override;

    bool IsSessionOpen() const { return m_SessionOpen; }
    u32 Session() const { return m_Session; }

private:
    u32 m_Session = kPciBrdNoSession;
    bool m_SessionOpen = false;
    cPciBrdDynLib m_PciBrdDynLib;
};

} // namespace nQxPciBrdWrapper_15_0
