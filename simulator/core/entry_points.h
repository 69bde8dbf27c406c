// Every entry point of the five stand-in libraries, so that the run-time state can count calls, fail
// them and leave them out by a small number.
#pragma once

#include "qxkrel/types.h"

#include <string_view>

namespace nKavriSimulator
{

enum class tLibrary : u32
{
    PciBridge,
    Controller,
    LinkFinder,
    MonitorFinder,
    PxiServices,
};
inline constexpr u32 kLibraryCount = 5;

// The file name of a library, as the system loads or imports it.
const char* LibraryFileName(tLibrary a_Library);

// The entry points in a fixed order; the two finders export the same functions.
enum class tEntryPoint : u32
{
    // qxpcibrd.dll
    QxPciBrd_OpenSession,
    QxPciBrd_CloseSession,
    QxPciBrd_FindBridgesByPciIds,
    QxPciBrd_FindBridgeByAddress,
    QxPciBrd_FindBridgeBySlotPath,
    QxPciBrd_FindParentBridgeForBus,
    QxPciBrd_GetBridgeParent,
    QxPciBrd_GetBridgeChildren,
    QxPciBrd_GetBusChildren,
    QxPciBrd_GetRootBuses,
    QxPciBrd_GetBridgeAddress,
    QxPciBrd_GetBridgeSlotPath,
    QxPciBrd_GetBridgeIds,
    QxPciBrd_SetAttributeU32,
    QxPciBrd_GetAttributeU32,
    QxPciBrd_OpenBridge,
    QxPciBrd_CloseBridge,
    QxPciBrd_EepromUpdate,
    // qxcntdrv.dll
    QXCNTDRV_openController,
    QXCNTDRV_closeController,
    QXCNTDRV_getAttributeUTF8,
    QXCNTDRV_getAttributeU32,
    QXCNTDRV_getAttributeI32,
    QXCNTDRV_getAttributeDBL,
    QXCNTDRV_updateFirmware,
    QXCNTDRV_performSelfTest,
    // qxzubif.dll, then the same functions of qxcmmu.dll at the same distance
    ZubOpenList,
    ZubCloseList,
    ZubGetNthItem,
    ZubGetU32Attribute,
    ZubGetStringAttribute,
    ZubGetControllerIDSELMap,
    ZubOpenDevice,
    ZubCloseDevice,
    ZubGetDoubleAttribute,
    ZubSetU32Attribute,
    ZubSetStringAttribute,
    ZubSetDoubleAttribute,
    ZubGetConnectionStats,
    CmmuOpenList,
    CmmuCloseList,
    CmmuGetNthItem,
    CmmuGetU32Attribute,
    CmmuGetStringAttribute,
    CmmuGetControllerIDSELMap,
    CmmuOpenDevice,
    CmmuCloseDevice,
    CmmuGetDoubleAttribute,
    CmmuSetU32Attribute,
    CmmuSetStringAttribute,
    CmmuSetDoubleAttribute,
    CmmuGetConnectionStats,
    // qxpxisvc.dll
    initPXIEx,
    openPXISession,
    getChassisU32Attribute,
    closePXISession,
    registerForNotifications,
    waitForNotifications,
    cancelWaitForNotifications,
    unregisterForNotifications,
};
inline constexpr u32 kEntryPointCount = static_cast<u32>(tEntryPoint::unregisterForNotifications) + 1;
inline constexpr u32 kFinderEntryPointCount =
    static_cast<u32>(tEntryPoint::CmmuOpenList) - static_cast<u32>(tEntryPoint::ZubOpenList);

struct tEntryPointInfo
{
    tEntryPoint m_Id;
    tLibrary m_Library;
    const char* m_Name;       // the name tests use
    const char* m_ExportName; // the name in the library's export table
};

const tEntryPointInfo& EntryPointInfo(tEntryPoint a_Entry);

// The same finder function in the other finder library's block.
tEntryPoint FinderEntryPoint(tLibrary a_Finder, tEntryPoint a_LinkFinderEntry);

// Finds an entry point by name: "name" is the function in whichever library has it (the first finder when
// both have it), "library.dll!name" the function of that library. False when there is none.
bool FindEntryPoint(std::string_view a_Name, tEntryPoint& a_rEntry, bool& a_rAnyLibrary);
// Whether a_Entry is the entry point that FindEntryPoint gave, or with a_AnyLibrary a function of the same
// name in another library.
bool IsNamedEntryPoint(tEntryPoint a_Named, bool a_AnyLibrary, tEntryPoint a_Entry);
bool FindLibrary(std::string_view a_FileName, tLibrary& a_rLibrary);

} // namespace nKavriSimulator
