// The PXI services library "qxpxisvc.dll", which the library imports: it regenerates the system
// description files "pxisys.ini" and "pxiesys.ini", answers chassis attributes and signals system changes.
// The library links against an import library made from qxpxisvc.def next to this header; the names there
// are these declarations as the compiler decorates them, so the two files change together.
#pragma once

#include "qxkrel/status.h"
#include "qxkrel/types.h"

namespace nQXPXIINIT100
{

// A session for chassis attribute reads; 0 is never a valid session.
using tSession = u64;

// The first argument of initPXIEx: regenerate for every chassis.
inline constexpr u32 kInitAllChassis = 0xFFFFFFFF;
// Modes of initPXIEx: the resource manager's side changed, routing data changed, or both; 0 regenerates
// without either.
inline constexpr u32 kInitModeRegenerate = 0;
inline constexpr u32 kInitModeResourceManager = 3;
inline constexpr u32 kInitModeRouting = 4;
inline constexpr u32 kInitModeResourceManagerAndRouting = 7;

// Chassis attributes: 0 answers 1 when a trigger manager serves the chassis; 3 answers the mask of the
// trigger lines that it can route between the chassis's trigger buses (0xFF: all eight).
inline constexpr u32 kChassisAttrTriggerManaged = 0;
inline constexpr u32 kChassisAttrRoutableLines = 3;

// Signal bits that waitForNotifications returns, and the masks a registration asks for.
inline constexpr u32 kSignalSystemChanged = 0x00000001;
inline constexpr u32 kSignalSecondEvent = 0x00000002;
inline constexpr u32 kSignalLeave = 0x80000000;
inline constexpr u32 kRegisterMaskStart = kSignalSystemChanged | kSignalSecondEvent | kSignalLeave;
inline constexpr u32 kRegisterMaskRenewed = kSignalSystemChanged;

// Codes the library sets in the status record of a wait.
inline constexpr i32 kStatusWaitTimedOut = -26804;            // the time-out passed without a signal
inline constexpr i32 kStatusNotificationSessionLost = -26805; // the registration is gone; register again

} // namespace nQXPXIINIT100

extern "C" {

// Regenerates "pxisys.ini" and "pxiesys.ini"; *a_pResult receives the outcome (negative: failure). The
// return value repeats it and carries no further meaning.
i32 initPXIEx(u32 a_Chassis, u32 a_Mode, i32* a_pResult);

// A session for chassis attribute reads; an error in the status means no session.
nQXPXIINIT100::tSession nQXPXIINIT100_openPXISession(nQXKRELS100::tStatus& a_rStatus);
// Reads attribute a_Attribute of the chassis with number a_ChassisNumber into *a_pValue.
void nQXPXIINIT100_getChassisU32Attribute(nQXPXIINIT100::tSession a_Session, u32 a_ChassisNumber, u32 a_Attribute,
                                          u32* a_pValue, nQXKRELS100::tStatus& a_rStatus);
void nQXPXIINIT100_closePXISession(nQXPXIINIT100::tSession a_Session);

} // extern "C"

namespace nQXPXIINIT100
{

// A registration for the signal bits of a_Mask; null (with an error in the status) when none was made.
void* registerForNotifications(u32 a_Mask, nQXKRELS100::tStatus& a_rStatus);
// Blocks until a registered bit is raised, the wait is cancelled or a_TimeoutMs passes (0xFFFFFFFF: never);
// returns the raised bits, 0 after a cancel. A null or lost registration answers
// kStatusNotificationSessionLost.
u32 waitForNotifications(void* a_Handle, u32 a_TimeoutMs, nQXKRELS100::tStatus& a_rStatus);
// Makes a wait that is pending on the handle return. A cancel that finds no pending wait has no effect.
void cancelWaitForNotifications(void* a_Handle);
// Releases the registration; the handle is invalid afterwards.
void unregisterForNotifications(void* a_Handle);

} // namespace nQXPXIINIT100
