// The entry points of the PCI bridge driver library "qxpcibrd.dll", as the binding resolves them by name.
// Every function answers an i32 status: 0 success, above 0 a warning, below 0 an error. Every entry point
// but the first takes the session as its first argument. A list or text query answers -313002 when its
// buffer is null or too small, and then writes the needed count or size through its count or size argument.
// Includes no Windows header, so that a library standing in for the driver can check its exports against it.
#pragma once

#include "qxkrel/types.h"

namespace nQxPciBrdWrapper_15_0
{

inline constexpr const char* kPciBrdLibraryName = "qxpcibrd.dll";

inline constexpr u32 kPciBrdNoSession = 0xFFFFFFFF;
inline constexpr u32 kPciBrdDefaultOpenFlags = 0;
// A bridge's u32 attribute: the number of the bus behind it (its secondary bus).
inline constexpr u32 kPciBrdAttrSecondaryBus = 0x20000300;

// The library's answer to a size query.
inline constexpr i32 kPciBrdStatusBufferTooSmall = -313002;

// The slot path text is "MR", the root bus in "%02X", ":", then the hops in "%02X" joined by ",".
using tQxPciBrd_OpenSession = i32 (*)(u32 a_Flags, u32* a_pSession);
using tQxPciBrd_CloseSession = i32 (*)(u32 a_Session);
// Ids left null match any value.
using tQxPciBrd_FindBridgesByPciIds = i32 (*)(u32 a_Session, const u16* a_pVid, const u16* a_pPid, const u16* a_pSsVid,
                                              const u16* a_pSsPid, u32* a_pBridges, u32* a_pCount);
using tQxPciBrd_FindBridgeByAddress = i32 (*)(u32 a_Session, u8 a_Bus, u8 a_Device, u8 a_Function, u32* a_pBridge);
using tQxPciBrd_FindBridgeBySlotPath = i32 (*)(u32 a_Session, const char* a_pSlotPath, u32* a_pBridge);
using tQxPciBrd_FindParentBridgeForBus = i32 (*)(u32 a_Session, u8 a_Bus, u32* a_pBridge);
using tQxPciBrd_GetBridgeParent = i32 (*)(u32 a_Session, u32 a_Child, u32* a_pBridge);
using tQxPciBrd_GetBridgeChildren = i32 (*)(u32 a_Session, u32 a_Parent, u32* a_pBridges, u32* a_pCount);
using tQxPciBrd_GetBusChildren = i32 (*)(u32 a_Session, u8 a_Bus, u32* a_pBridges, u32* a_pCount);
using tQxPciBrd_GetRootBuses = i32 (*)(u32 a_Session, u8* a_pBuses, u32* a_pCount);
using tQxPciBrd_GetBridgeAddress = i32 (*)(u32 a_Session, u32 a_Bridge, u8* a_pBus, u8* a_pDevice, u8* a_pFunction);
// a_pSize: in, the buffer's size in bytes; out after -313002, the size needed with the NUL.
using tQxPciBrd_GetBridgeSlotPath = i32 (*)(u32 a_Session, u32 a_Bridge, char* a_pBuffer, u32* a_pSize);
using tQxPciBrd_GetBridgeIds = i32 (*)(u32 a_Session, u32 a_Bridge, u16* a_pVid, u16* a_pPid, u16* a_pSsVid,
                                       u16* a_pSsPid);
using tQxPciBrd_SetAttributeU32 = i32 (*)(u32 a_Session, u32 a_Bridge, u32 a_Attribute, u32 a_Value);
using tQxPciBrd_GetAttributeU32 = i32 (*)(u32 a_Session, u32 a_Bridge, u32 a_Attribute, u32* a_pValue);
using tQxPciBrd_OpenBridge = i32 (*)(u32 a_Session, u32 a_Bridge);
using tQxPciBrd_CloseBridge = i32 (*)(u32 a_Session, u32 a_Bridge);
using tQxPciBrd_EepromUpdate = i32 (*)(u32 a_Session, u32 a_Bridge, u16 a_Vid, u16 a_Pid, u32 a_AlwaysOverwrite,
                                       u32 a_UpdateMethod, u32 a_ByteCount, const u8* a_pBuffer);

// The names, in the order the binding resolves them.
inline constexpr u32 kPciBrdEntryPointCount = 18;
inline constexpr const char* kPciBrdEntryPointNames[] = {
    "QxPciBrd_OpenSession",         "QxPciBrd_CloseSession",         "QxPciBrd_FindBridgesByPciIds",
    "QxPciBrd_FindBridgeByAddress", "QxPciBrd_FindBridgeBySlotPath", "QxPciBrd_FindParentBridgeForBus",
    "QxPciBrd_GetBridgeParent",     "QxPciBrd_GetBridgeChildren",    "QxPciBrd_GetBusChildren",
    "QxPciBrd_GetRootBuses",        "QxPciBrd_GetBridgeAddress",     "QxPciBrd_GetBridgeSlotPath",
    "QxPciBrd_GetBridgeIds",        "QxPciBrd_SetAttributeU32",      "QxPciBrd_GetAttributeU32",
    "QxPciBrd_OpenBridge",          "QxPciBrd_CloseBridge",          "QxPciBrd_EepromUpdate",
};
static_assert(sizeof(kPciBrdEntryPointNames) / sizeof(kPciBrdEntryPointNames[0]) == kPciBrdEntryPointCount);

} // namespace nQxPciBrdWrapper_15_0
