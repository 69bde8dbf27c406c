// Control of the simulated rack, for tests, the example and the benchmark. The five stand-in driver
// libraries answer from the rack installed in this Wine prefix and from the simulator's run-time state;
// these calls change that state, and every process that uses the libraries sees the change.
//
// Everything here rewrites HKEY_LOCAL_MACHINE, the Windows directory or the simulator's state, so each
// call refuses to act (and returns false) outside a throw-away prefix.
#pragma once

#include "qxkrel/types.h"

#include <string>

namespace nKavriSimulator
{

// The stand-in libraries, by the names the library loads or imports them under.
inline constexpr const char* kPciBridgeLibrary = "qxpcibrd.dll";
inline constexpr const char* kControllerLibrary = "qxcntdrv.dll";
inline constexpr const char* kLinkFinderLibrary = "qxzubif.dll";
inline constexpr const char* kMonitorFinderLibrary = "qxcmmu.dll";
inline constexpr const char* kPxiServicesLibrary = "qxpxisvc.dll";

// The folder of the sample racks that the build puts next to the test programs, ending with a backslash.
std::wstring SampleRackFolder();

// Installs a rack into this prefix: the registry values, the resource manager's folder with its hardware
// description files, "kavri.ini", an empty "pxiident.ini", "configuration.ini", and the simulator's own
// copy of the rack. The previous run-time state is dropped (everything plugged, no failures, nothing
// absent, every text whole), and the system description files are regenerated as the PXI services would at
// start. On failure a_pError (when given) receives the reason, with the rack's line number where it applies.
bool InstallRack(const std::wstring& a_RackFile, std::string* a_pError = nullptr);
bool InstallRackText(const std::string& a_RackText, std::string* a_pError = nullptr);

// Unplugs or plugs a named item of the rack (a bridge, chassis, controller, module or card); what sits in
// or behind it goes and comes with it. As the PXI services would, the system description files are then
// regenerated, and when they changed every registered process gets the system-changed signal.
bool Unplug(const std::string& a_Item, std::string* a_pError = nullptr);
bool Plug(const std::string& a_Item, std::string* a_pError = nullptr);

// Raises signal bits (0x1 system changed, 0x2 the second event, 0x80000000 leave) for every process that
// registered for them. Returns the number of registrations that took at least one bit.
u32 RaiseSignal(u32 a_Bits);
// The number of live registrations for signals, in all processes.
u32 RegistrationCount();

// Makes a call of an entry point (its exported name, "registerForNotifications" for the functions of the
// PXI services' namespace; null: any entry point) answer a_Code instead of doing its work. a_Nth 0 fails
// every such call until the failures are cleared; a_Nth n fails only the n-th such call from now on.
// Functions with a status record get the code in it; initPXIEx gets it as its result; functions that
// return nothing cannot fail.
bool FailCall(const char* a_EntryPoint, u32 a_Nth, i32 a_Code);
bool ClearFailures();

// Makes a library fail to load, or an entry point of it be missing, from the next time a process loads
// that library.
bool SetLibraryAbsent(const char* a_Library, bool a_Absent);
bool SetEntryPointAbsent(const char* a_EntryPoint, bool a_Absent);

// Makes an entry point that answers a text under the size protocol ("QxPciBrd_GetBridgeSlotPath",
// "QXCNTDRV_getAttributeUTF8") leave the text's terminating NUL out of the size it asks for and of what it
// copies, as a faulty driver would. (A size answer without a size is FailCall with the size query's code.)
bool SetTextWithoutNul(const char* a_EntryPoint, bool a_WithoutNul);

// Calls of an entry point in all processes since the rack was installed, and the mode of the last
// initPXIEx call.
u64 CallCount(const char* a_EntryPoint);
u32 LastInitMode();

// Time spent inside the stand-in libraries by this process, so that a benchmark can leave it out.
double SecondsInsideSimulator();
void ResetSecondsInsideSimulator();

} // namespace nKavriSimulator
