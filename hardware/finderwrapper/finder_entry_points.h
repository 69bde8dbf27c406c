// The entry points that the finder libraries "qxzubif.dll" and "qxcmmu.dll" export, the item types and
// the attribute ids the system reads. Every function answers an i32 status: 0 success, above 0 a warning,
// below 0 an error. Includes no Windows header, so that a library standing in for a finder can check its
// exports against it.
#pragma once

#include "qxkrel/types.h"

namespace nKavri_3_0
{

inline constexpr const char* kFinderZubLibraryName = "qxzubif.dll";
inline constexpr const char* kFinderCmmuLibraryName = "qxcmmu.dll";

// Item types (u32 attribute 0 of an item), compared by the wrapper's type filter.
inline constexpr u32 kFinderTypeRemoteController = 1;
inline constexpr u32 kFinderTypePeripheral = 0xF000;

// u32 attributes of an item.
inline constexpr u32 kFinderAttrType = 0;
inline constexpr u32 kFinderAttrMonitorPciBus = 0xF000F010;      // "qxcmmu.dll", chassis monitor card
inline constexpr u32 kFinderAttrMonitorPciDevice = 0xF000F020;   // "qxcmmu.dll", chassis monitor card
inline constexpr u32 kFinderAttrMonitorPciFunction = 0xF000F030; // "qxcmmu.dll", chassis monitor card
// String attributes of an item.
inline constexpr u32 kFinderAttrVendor = 0;
inline constexpr u32 kFinderAttrModel = 1;
inline constexpr u32 kFinderAttrControllerSlotPath = 0x1F810; // "qxzubif.dll", PXI-1 remote controller
inline constexpr u32 kFinderAttrLinkInstance = 0xF000F810;    // "qxzubif.dll", PXI Express link card
inline constexpr u32 kFinderAttrLinkSlotPath = 0xF000F820;    // "qxzubif.dll", link card

// The list functions. An item is valid while its list stays open; a text belongs to the library.
using tFinderOpenList = i32 (*)(u32* a_pCount, u64* a_pList);
using tFinderCloseList = i32 (*)(u64 a_List);
using tFinderGetNthItem = i32 (*)(u64 a_List, u32 a_Index, u64* a_pItem);
using tFinderGetU32Attribute = i32 (*)(u64 a_Item, u32 a_AttributeId, u32* a_pValue);
using tFinderGetStringAttribute = i32 (*)(u64 a_Item, u32 a_AttributeId, const char** a_ppText);
// The map stays the library's; its layout is the library's business.
using tFinderGetControllerIDSELMap = i32 (*)(u64 a_Item, const void** a_ppMap);
// The device functions.
using tFinderOpenDevice = i32 (*)(u64 a_Argument);
using tFinderCloseDevice = i32 (*)(u64 a_Device);
using tFinderGetDoubleAttribute = i32 (*)(u64 a_Device, u32 a_AttributeId, double* a_pValue);
using tFinderSetU32Attribute = i32 (*)(u64 a_Device, u32 a_AttributeId, u32 a_Value);
using tFinderSetStringAttribute = i32 (*)(u64 a_Device, u32 a_AttributeId, const char* a_pValue);
using tFinderSetDoubleAttribute = i32 (*)(u64 a_Device, u32 a_AttributeId, double a_Value);
// The two connection statistics of a remote controller's link.
using tFinderGetConnectionStats = i32 (*)(u64 a_Item, u32* a_pFirst, u32* a_pSecond);

inline constexpr const char* kFinderOpenListName = "nQXPXIFINDER100_openList";
inline constexpr const char* kFinderCloseListName = "nQXPXIFINDER100_closeList";
inline constexpr const char* kFinderGetNthItemName = "nQXPXIFINDER100_getNthItem";
inline constexpr const char* kFinderGetU32AttributeName = "nQXPXIFINDER100_getU32Attribute";
inline constexpr const char* kFinderGetStringAttributeName = "nQXPXIFINDER100_getStringAttribute";
inline constexpr const char* kFinderGetControllerIDSELMapName = "nQXPXIFINDER100_getControllerIDSELMap";
inline constexpr const char* kFinderOpenDeviceName = "nQXPXIOSTFINDER100_openDevice";
inline constexpr const char* kFinderCloseDeviceName = "nQXPXIOSTFINDER100_closeDevice";
inline constexpr const char* kFinderGetDoubleAttributeName = "nQXPXIOSTFINDER100_getDoubleAttribute";
inline constexpr const char* kFinderSetU32AttributeName = "nQXPXIOSTFINDER100_setU32Attribute";
inline constexpr const char* kFinderSetStringAttributeName = "nQXPXIOSTFINDER100_setStringAttribute";
inline constexpr const char* kFinderSetDoubleAttributeName = "nQXPXIOSTFINDER100_setDoubleAttribute";
inline constexpr const char* kFinderGetConnectionStatsName = "nQXPXIOSTFINDER100_getConnectionStats";

} // namespace nKavri_3_0
