// The simulator's run-time state: one file in the prefix, mapped into every process that uses a stand-in
// library or the control library, so all of them see the same plug flags, failures, absent entry points,
// call counts and signal registrations at once. A named mutex serialises the changes that need more than
// one atomic step.
#pragma once

#include "entry_points.h"
#include "rack.h"

#include "qxkrel/types.h"

#include <windows.h>

#include <string>

namespace nKavriSimulator
{

inline constexpr u32 kMaxFailureRules = 16;
inline constexpr u32 kMaxRegistrations = 64;
inline constexpr u32 kStateMagic = 0x4B534D31; // "KSM1"
// A failure rule that matches a call of any entry point.
inline constexpr u32 kAnyEntryPoint = 0xFFFFFFFF;

// One flag per entry point.
struct tEntryPointSet
{
    u32 m_Bits[(kEntryPointCount + 31) / 32];

    bool Has(tEntryPoint a_Entry) const;
    void Set(tEntryPoint a_Entry, bool a_On);
};

struct tFailureRule
{
    u32 m_InUse;
    u32 m_Entry;      // a tEntryPoint, or kAnyEntryPoint
    u32 m_AnyLibrary; // match the function of that name in every library
    u32 m_Nth;        // 0: every call; n: only the n-th matching call
    i32 m_Code;
    u32 m_Seen; // matching calls since the rule was set
};

// One process's registration for signal bits. The registering process owns the event; others raise bits
// by or-ing them into m_Pending and setting it.
struct tRegistration
{
    volatile LONG m_Pending;
    u32 m_ProcessId; // 0: free
    u32 m_Mask;
    u32 m_Serial; // tells a registration from a later one in the same slot
};

struct tSharedState
{
    u32 m_Magic;
    u32 m_Size;
    volatile LONG m_Generation; // moves with every installation of a rack
    u32 m_RackInstalled;
    u32 m_LibraryAbsent; // bit per tLibrary
    tEntryPointSet m_EntryPointAbsent;
    // Entry points that answer their texts without the terminating NUL.
    tEntryPointSet m_TextWithoutNul;
    u8 m_Unplugged[kMaxRackItems];
    // The number each chassis had in the system description files the last time they were generated.
    u32 m_ChassisNumbers[kMaxRackItems];
    volatile LONG m_FailureRuleCount;
    tFailureRule m_FailureRules[kMaxFailureRules];
    volatile LONG64 m_CallCounts[kEntryPointCount];
    u32 m_LastInitMode;
    volatile LONG m_NextSerial;
    tRegistration m_Registrations[kMaxRegistrations];
};

// The folder of the simulator's own files in the prefix, ending with a backslash.
std::wstring SimulatorFolder();
// The common application data folder ("C:\ProgramData\"), from the environment so that it can be asked
// while a library is being loaded.
std::wstring CommonDataFolder();
std::wstring InstalledRackPath();

// The mapped state of this module.
class cSharedState
{
public:
    // The state, or null while no rack was ever installed in the prefix. Mapped on first use.
    static tSharedState* Get();
    // Makes the state file when it is missing and maps it (installation only).
    static tSharedState* Create(std::string& a_rError);

    // The named mutex for changes that take more than one atomic step.
    class cLock
    {
    public:
        cLock();
        ~cLock();
        cLock(const cLock&) = delete;
        cLock& operator=(const cLock&) = delete;

    private:
        HANDLE m_Mutex;
    };
};

bool IsProcessAlive(u32 a_ProcessId);

} // namespace nKavriSimulator
