/*
 * Forwards bridge queries and updates to a driver library bound at run time, and returns plain i32
 * codes instead of filling a status record. The constructor loads the library and resolves the
 * entry points; after that each method tests its own pointer, so one missing function affects only
 * the methods that use it. An unresolved function answers kPciBrdStatusNotResolved, except for the
 * two close methods, which answer success. Most methods pass their arguments through untouched;
 * the two that deal in slot paths convert between cSlotPath and the driver's text.
 */
#include "pciBrdWrapper/pci_brd_dyn_lib.h"

#include <cstring>
#include <memory>
#include <new>

namespace nQxPciBrdWrapper_15_0
{

using nQXKRELS100::tStatus;
using nQxPxiDriverTools_1_0::cAllocator;
using nQxPxiDriverTools_1_0::kStatusMalformedText;

namespace
{
constexpr i32 kSuccess = 0;
} // namespace

// Loads nothing when the status already holds an error. A failure is reported in a_rStatus and not
// thrown, so the object exists either way.
cPciBrdDynLib::cPciBrdDynLib(tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_Module.Load(kPciBrdLibraryName, a_rStatus);
    // No name stands beside a pointer here: a pointer is matched to its name by its position in
    // kPciBrdEntryPointNames. A new entry point must go to the same place in both lists.
    m_Module.ResolveInOrder(kPciBrdEntryPointNames, a_rStatus, m_pOpenSession, m_pCloseSession, m_pFindBridgesByPciIds,
                            m_pFindBridgeByAddress, m_pFindBridgeBySlotPath, m_pFindParentBridgeForBus,
                            m_pGetBridgeParent, m_pGetBridgeChildren, m_pGetBusChildren, m_pGetRootBuses,
                            m_pGetBridgeAddress, m_pGetBridgeSlotPath, m_pGetBridgeIds, m_pSetAttributeU32,
                            m_pGetAttributeU32, m_pOpenBridge, m_pCloseBridge, m_pEepromUpdate);
}

i32 cPciBrdDynLib::OpenSession(u32 a_Flags, u32* a_pSession)
{
    return m_pOpenSession ? m_pOpenSession(a_Flags, a_pSession) : kPciBrdStatusNotResolved;
}

// With no close function there is nothing to call, and success keeps a teardown after a failed
// load from reporting a second error.
i32 cPciBrdDynLib::CloseSession(u32 a_Session)
{
    return m_pCloseSession ? m_pCloseSession(a_Session) : kSuccess;
}

// The id pointers are not read here, so a null one reaches the library as null. What a_pCount
// means on entry and on return is likewise settled between the caller and the library.
i32 cPciBrdDynLib::FindBridgesByPciIds(u32 a_Session, const u16* a_pVid, const u16* a_pPid, const u16* a_pSsVid,
                                       const u16* a_pSsPid, u32* a_pBridges, u32* a_pCount)
{
    return m_pFindBridgesByPciIds
               ? m_pFindBridgesByPciIds(a_Session, a_pVid, a_pPid, a_pSsVid, a_pSsPid, a_pBridges, a_pCount)
               : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::FindBridgeByAddress(u32 a_Session, u8 a_Bus, u8 a_Dev, u8 a_Func, u32* a_pBridge)
{
    return m_pFindBridgeByAddress ? m_pFindBridgeByAddress(a_Session, a_Bus, a_Dev, a_Func, a_pBridge)
                                  : kPciBrdStatusNotResolved;
}

// The text is built in a local that lives until the library has returned. If the path cannot be
// written, the code of that failure is returned, the library is not called and *a_pBridge is not
// touched.
i32 cPciBrdDynLib::FindBridgeBySlotPath(u32 a_Session, const cSlotPath& a_rSlotPath, u32* a_pBridge)
{
    if (!m_pFindBridgeBySlotPath) return kPciBrdStatusNotResolved;
    tStatus l_Status;
    cAllocator l_Text;
    a_rSlotPath.ToDriverText(l_Text, l_Status);
    if (l_Status.IsError()) return l_Status.Code();
    return m_pFindBridgeBySlotPath(a_Session, l_Text.Text(), a_pBridge);
}

i32 cPciBrdDynLib::FindParentBridgeForBus(u32 a_Session, u8 a_Bus, u32* a_pBridge)
{
    return m_pFindParentBridgeForBus ? m_pFindParentBridgeForBus(a_Session, a_Bus, a_pBridge)
                                     : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::GetBridgeParent(u32 a_Session, u32 a_Child, u32* a_pBridge)
{
    return m_pGetBridgeParent ? m_pGetBridgeParent(a_Session, a_Child, a_pBridge) : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::GetBridgeChildren(u32 a_Session, u32 a_Parent, u32* a_pBridges, u32* a_pCount)
{
    return m_pGetBridgeChildren ? m_pGetBridgeChildren(a_Session, a_Parent, a_pBridges, a_pCount)
                                : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::GetBusChildren(u32 a_Session, u8 a_Bus, u32* a_pBridges, u32* a_pCount)
{
    return m_pGetBusChildren ? m_pGetBusChildren(a_Session, a_Bus, a_pBridges, a_pCount) : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::GetRootBuses(u32 a_Session, u8* a_pBuses, u32* a_pCount)
{
    return m_pGetRootBuses ? m_pGetRootBuses(a_Session, a_pBuses, a_pCount) : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::GetBridgeAddress(u32 a_Session, u32 a_Bridge, u8* a_pBus, u8* a_pDev, u8* a_pFunc)
{
    return m_pGetBridgeAddress ? m_pGetBridgeAddress(a_Session, a_Bridge, a_pBus, a_pDev, a_pFunc)
                               : kPciBrdStatusNotResolved;
}

// Asks twice: first with no buffer to learn the size, then with a buffer of that size. a_rSlotPath
// is not touched before the text has been fetched and found to be terminated.
i32 cPciBrdDynLib::GetBridgeSlotPath(u32 a_Session, u32 a_Bridge, cSlotPath& a_rSlotPath)
{
    if (!m_pGetBridgeSlotPath) return kPciBrdStatusNotResolved;
    u32 l_Size = 0;
    i32 l_Result = m_pGetBridgeSlotPath(a_Session, a_Bridge, nullptr, &l_Size);
    // Too small is the expected answer to a null buffer. Any other code goes back to the caller as
    // it is, with a_rSlotPath unchanged.
    if (l_Result != kPciBrdStatusBufferTooSmall) return l_Result;
    // Not even room for the NUL: the answer cannot be a text.
    if (l_Size == 0) return kStatusMalformedText;

    // Kept apart because the second call may overwrite l_Size. If 12 bytes were allocated and the
    // library now reports 40, the search for the NUL must still stop at 12.
    const u32 l_BufferSize = l_Size;
    // The nothrow form turns a failed allocation into a status code, in keeping with the other
    // results. The trailing parentheses zero the buffer, so a library that writes nothing leaves
    // an empty, terminated text.
    std::unique_ptr<char[]> l_pText(new (std::nothrow) char[l_BufferSize]());
    if (!l_pText) return nQXKRELS100::kKRELStatusMemoryFull;
    l_Result = m_pGetBridgeSlotPath(a_Session, a_Bridge, l_pText.get(), &l_Size);
    // Only a negative code ends here; a warning goes on to the parser, whose code is then the one
    // returned.
    if (l_Result < 0) return l_Result;
    // The text must end inside the buffer that was handed over, whatever size the library reports now.
    if (!std::memchr(l_pText.get(), '\0', l_BufferSize)) return kStatusMalformedText;

    tStatus l_Status;
    a_rSlotPath.Parse(l_pText.get(), l_Status);
    return l_Status.Code();
}

i32 cPciBrdDynLib::GetBridgeIds(u32 a_Session, u32 a_Bridge, u16* a_pVid, u16* a_pPid, u16* a_pSsVid, u16* a_pSsPid)
{
    return m_pGetBridgeIds ? m_pGetBridgeIds(a_Session, a_Bridge, a_pVid, a_pPid, a_pSsVid, a_pSsPid)
                           : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::SetAttributeU32(u32 a_Session, u32 a_Bridge, u32 a_AttributeId, u32 a_Value)
{
    return m_pSetAttributeU32 ? m_pSetAttributeU32(a_Session, a_Bridge, a_AttributeId, a_Value)
                              : kPciBrdStatusNotResolved;
}

// When the function is unresolved *a_pValue is not written, so the result has to be checked before
// the value is used.
i32 cPciBrdDynLib::GetAttributeU32(u32 a_Session, u32 a_Bridge, u32 a_AttributeId, u32* a_pValue)
{
    return m_pGetAttributeU32 ? m_pGetAttributeU32(a_Session, a_Bridge, a_AttributeId, a_pValue)
                              : kPciBrdStatusNotResolved;
}

// Keeps no record of what was opened; calling CloseBridge with the same session and bridge is up
// to the caller.
i32 cPciBrdDynLib::OpenBridge(u32 a_Session, u32 a_Bridge)
{
    return m_pOpenBridge ? m_pOpenBridge(a_Session, a_Bridge) : kPciBrdStatusNotResolved;
}

i32 cPciBrdDynLib::CloseBridge(u32 a_Session, u32 a_Bridge)
{
    return m_pCloseBridge ? m_pCloseBridge(a_Session, a_Bridge) : kSuccess;
}

// The arguments are not examined here: the caller answers for a_pBuffer holding a_ByteCount bytes.
i32 cPciBrdDynLib::EepromUpdate(u32 a_Session, u32 a_Bridge, u16 a_Vid, u16 a_Pid, u32 a_AlwaysOverwrite,
                                u32 a_UpdateMethod, u32 a_ByteCount, const u8* a_pBuffer)
{
    return m_pEepromUpdate ? m_pEepromUpdate(a_Session, a_Bridge, a_Vid, a_Pid, a_AlwaysOverwrite, a_UpdateMethod,
                                             a_ByteCount, a_pBuffer)
                           : kPciBrdStatusNotResolved;
}

} // namespace nQxPciBrdWrapper_15_0
