// The speed benchmark. Runs kavri.dll on generated racks of 32 and 8 chassis of 18 slots inside a throw-away
// prefix and prints each figure beside its floor, measured in the same run, with the time spent inside the
// simulator's libraries left out. It asserts nothing: it exits non-zero only when the library fails a call.
#include "bench_rack.h"
#include "probes.h"

#include "kavri.h"
#include "simulator_control.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace nKavriBenchmark;

namespace
{

constexpr u32 kLargeRack = 32;
constexpr u32 kSmallRack = 8;
constexpr u32 kAttributeCalls = 200000;
constexpr u32 kCommits = 100;
constexpr u32 kBatches = 20;
constexpr u32 kBatchChassis = 8; // chassis whose lines a batch changes: 8 chassis of 8 lines, 64 changes
constexpr u32 kReenumerations = 5;
constexpr DWORD kIdleMilliseconds = 3000;
constexpr u32 kFirstTriggerBus = 1;
constexpr u32 kSecondTriggerBus = 2;
constexpr double kMicro = 1e6;
constexpr double kNano = 1e9;
constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kAttributeTarget = 5;
constexpr double kCommitTarget = 2;
constexpr double kBatchTarget = 1.5;
constexpr double kReenumerateTarget = 5;
constexpr double kHeapTargetMegabytes = 8;
constexpr const wchar_t* kLibraryModule = L"kavri.dll";
constexpr const wchar_t* kRmKey = L"SOFTWARE\\Velmora\\QX-PXIRM\\CurrentVersion";
constexpr const wchar_t* kIdentFile = L"pxiident.ini";
constexpr const wchar_t* kFloorFile = L"benchmark-floor.ini";
constexpr const wchar_t* kFloorTemporary = L"benchmark-floor.tmp";

// Stops the run when the library fails a call the benchmark depends on.
void Check(int32_t a_Result, const char* a_pWhat)
{
    if (a_Result >= 0) return;
    std::printf("benchmark stopped: %s returned %d\n", a_pWhat, a_Result);
    std::fflush(stdout);
    ExitProcess(1);
}

void Verdict(const char* a_pWork, const char* a_pFigure, const char* a_pFloor, double a_Ratio, double a_Target)
{
    std::printf("%-44s %14s   floor %14s   %6.2fx   target <= %.1fx: %s\n", a_pWork, a_pFigure, a_pFloor, a_Ratio,
                a_Target, a_Ratio <= a_Target ? "met" : "MISSED");
}

std::string Duration(double a_Seconds)
{
    char l_Text[32];
    if (a_Seconds < 1e-6)
        std::snprintf(l_Text, sizeof l_Text, "%.1f ns", a_Seconds * kNano);
    else if (a_Seconds < 1e-3)
        std::snprintf(l_Text, sizeof l_Text, "%.2f us", a_Seconds * kMicro);
    else
        std::snprintf(l_Text, sizeof l_Text, "%.3f ms", a_Seconds * 1e3);
    return l_Text;
}

double Median(std::vector<double> a_Values)
{
    std::sort(a_Values.begin(), a_Values.end());
    return a_Values[a_Values.size() / 2];
}

std::wstring RmFolder()
{
    wchar_t l_Buffer[MAX_PATH] = {};
    DWORD l_Size = sizeof(l_Buffer);
    RegGetValueW(HKEY_LOCAL_MACHINE, kRmKey, L"Path", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, l_Buffer,
                 &l_Size);
    return l_Buffer;
}

u64 FileSize(const std::wstring& a_rPath)
{
    WIN32_FILE_ATTRIBUTE_DATA l_Data = {};
    if (!GetFileAttributesExW(a_rPath.c_str(), GetFileExInfoStandard, &l_Data)) return 0;
    return (static_cast<u64>(l_Data.nFileSizeHigh) << 32) | l_Data.nFileSizeLow;
}

std::vector<uint64_t> Components(uint64_t a_Session, uint32_t a_KindMask)
{
    uint32_t l_Count = 0;
    const int32_t l_Result = Kavri_GetComponentList(a_Session, a_KindMask, nullptr, &l_Count);
    std::vector<uint64_t> l_Handles(l_Count);
    if (l_Result == KAVRI_ERROR_BUFFER_TOO_SMALL)
        Check(Kavri_GetComponentList(a_Session, a_KindMask, l_Handles.data(), &l_Count), "Kavri_GetComponentList");
    return l_Handles;
}

// Waits until kavri.dll has allocated nothing for a while: the refreshes that its own saves set off in the
// background are over, and no figure includes them.
void WaitUntilQuiet()
{
    constexpr DWORD kQuietCheckMilliseconds = 100;
    constexpr u32 kQuietChecks = 5;
    constexpr u32 kMostChecks = 200;
    cAllocationCounter l_Counter(kLibraryModule);
    if (!l_Counter.Installed()) return;
    u64 l_Last = l_Counter.Count();
    for (u32 l_Quiet = 0, l_Checks = 0; l_Quiet < kQuietChecks && l_Checks < kMostChecks; ++l_Checks)
    {
        Sleep(kQuietCheckMilliseconds);
        const u64 l_Now = l_Counter.Count();
        l_Quiet = l_Now == l_Last ? l_Quiet + 1 : 0;
        l_Last = l_Now;
    }
}

// Installs a generated rack, opens a session and identifies every chassis, so that each has trigger buses.
uint64_t OpenStation(u32 a_ChassisCount, std::vector<uint64_t>& a_rChassis)
{
    std::string l_Error;
    if (!nKavriSimulator::InstallRackText(BenchRackText(a_ChassisCount), &l_Error))
    {
        std::printf("benchmark stopped: the rack of %u chassis did not install: %s\n", a_ChassisCount, l_Error.c_str());
        ExitProcess(1);
    }
    uint64_t l_Session = 0;
    Check(Kavri_Initialize(&l_Session), "Kavri_Initialize");
    a_rChassis = Components(l_Session, KAVRI_KIND_PXI1_CHASSIS);
    if (a_rChassis.size() != a_ChassisCount)
    {
        std::printf("benchmark stopped: %zu chassis found of %u\n", a_rChassis.size(), a_ChassisCount);
        ExitProcess(1);
    }
    for (const uint64_t l_Chassis : a_rChassis)
        Check(Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, kBenchChassisVendor, kBenchChassisModel),
              "Kavri_IdentifyPxi1Chassis");
    WaitUntilQuiet();
    return l_Session;
}

// The median time of a re-enumeration, after one that warms the caches of the file system.
double ReenumerateSeconds(uint64_t a_Session)
{
    Check(Kavri_ReenumerateSystem(a_Session), "Kavri_ReenumerateSystem");
    std::vector<double> l_Times;
    for (u32 l_Run = 0; l_Run < kReenumerations; ++l_Run)
    {
        cLibraryClock l_Clock;
        Check(Kavri_ReenumerateSystem(a_Session), "Kavri_ReenumerateSystem");
        l_Times.push_back(l_Clock.Seconds());
    }
    return Median(l_Times);
}

// Reading a number attribute, against one critical section and one lookup in a map of as many components.
void MeasureAttribute(uint64_t a_Session)
{
    const std::vector<uint64_t> l_Handles = Components(a_Session, KAVRI_KINDS_ALL);
    const size_t l_Count = l_Handles.size();
    uint32_t l_Value = 0;
    uint32_t l_Size = sizeof l_Value;
    Check(Kavri_GetAttribute(a_Session, l_Handles[0], KAVRI_ATTR_COMPONENT_KIND, &l_Value, &l_Size),
          "Kavri_GetAttribute");

    u64 l_Allocations = 0;
    double l_Seconds = 0;
    {
        cAllocationCounter l_Counter(kLibraryModule);
        const u64 l_Before = l_Counter.Count();
        cLibraryClock l_Clock;
        for (u32 l_Call = 0; l_Call < kAttributeCalls; ++l_Call)
        {
            l_Size = sizeof l_Value;
            Kavri_GetAttribute(a_Session, l_Handles[l_Call % l_Count], KAVRI_ATTR_COMPONENT_KIND, &l_Value, &l_Size);
        }
        l_Seconds = l_Clock.Seconds() / kAttributeCalls;
        l_Allocations = l_Counter.Installed() ? l_Counter.Count() - l_Before : ~u64(0);
    }

    std::map<uint64_t, uint32_t> l_Map;
    for (const uint64_t l_Handle : l_Handles) l_Map.emplace(l_Handle, static_cast<uint32_t>(l_Handle));
    CRITICAL_SECTION l_Lock;
    InitializeCriticalSection(&l_Lock);
    volatile uint32_t l_Sink = 0;
    cLibraryClock l_FloorClock;
    for (u32 l_Call = 0; l_Call < kAttributeCalls; ++l_Call)
    {
        EnterCriticalSection(&l_Lock);
        const auto l_Found = l_Map.find(l_Handles[l_Call % l_Count]);
        if (l_Found != l_Map.end()) l_Sink = l_Sink + l_Found->second;
        LeaveCriticalSection(&l_Lock);
    }
    const double l_Floor = l_FloorClock.Seconds() / kAttributeCalls;
    DeleteCriticalSection(&l_Lock);

    Verdict("Kavri_GetAttribute of a number", Duration(l_Seconds).c_str(), Duration(l_Floor).c_str(),
            l_Seconds / l_Floor, kAttributeTarget);
    if (l_Allocations == ~u64(0))
    {
        std::printf("%-44s could not be counted\n", "  allocations by kavri.dll");
        return;
    }
    std::printf("%-44s %14.3f   target 0: %s\n", "  allocations by kavri.dll per call",
                static_cast<double>(l_Allocations) / kAttributeCalls, l_Allocations == 0 ? "met" : "MISSED");
}

// Writing, flushing and renaming a file of a_Size bytes in the folder of "pxiident.ini".
double FileFloorSeconds(const std::wstring& a_rFolder, u64 a_Size)
{
    const std::wstring l_Target = a_rFolder + kFloorFile;
    const std::wstring l_Temporary = a_rFolder + kFloorTemporary;
    const std::string l_Bytes(a_Size, 'x');
    std::vector<double> l_Times;
    for (u32 l_Run = 0; l_Run < kCommits; ++l_Run)
    {
        cLibraryClock l_Clock;
        const HANDLE l_File =
            CreateFileW(l_Temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD l_Written = 0;
        WriteFile(l_File, l_Bytes.data(), static_cast<DWORD>(l_Bytes.size()), &l_Written, nullptr);
        FlushFileBuffers(l_File);
        CloseHandle(l_File);
        MoveFileExW(l_Temporary.c_str(), l_Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        l_Times.push_back(l_Clock.Seconds());
    }
    DeleteFileW(l_Target.c_str());
    return Median(l_Times);
}

// One committed reservation per call, alternating between static and dynamic over the eight lines.
double CommitSeconds(uint64_t a_Session, uint64_t a_Chassis)
{
    std::vector<double> l_Times;
    for (u32 l_Run = 0; l_Run < kCommits; ++l_Run)
    {
        const uint32_t l_Line = l_Run % KAVRI_TRIGGER_LINE_COUNT;
        const uint32_t l_Value =
            (l_Run / KAVRI_TRIGGER_LINE_COUNT) % 2 ? KAVRI_RESERVATION_DYNAMIC : KAVRI_RESERVATION_STATIC;
        cLibraryClock l_Clock;
        Check(Kavri_SetLineReservation(a_Session, a_Chassis, kFirstTriggerBus, l_Line, l_Value),
              "Kavri_SetLineReservation");
        l_Times.push_back(l_Clock.Seconds());
    }
    return Median(l_Times);
}

// 64 reservations changed in one batch: every line of the second bus of eight chassis.
double BatchSeconds(uint64_t a_Session, const std::vector<uint64_t>& a_rChassis)
{
    std::vector<double> l_Times;
    for (u32 l_Run = 0; l_Run < kBatches; ++l_Run)
    {
        const uint32_t l_Value = l_Run % 2 ? KAVRI_RESERVATION_DYNAMIC : KAVRI_RESERVATION_STATIC;
        cLibraryClock l_Clock;
        Check(Kavri_StartBatchUpdate(a_Session), "Kavri_StartBatchUpdate");
        for (u32 l_Chassis = 0; l_Chassis < kBatchChassis; ++l_Chassis)
        {
            for (uint32_t l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line)
                Check(Kavri_SetLineReservation(a_Session, a_rChassis[l_Chassis], kSecondTriggerBus, l_Line, l_Value),
                      "Kavri_SetLineReservation in a batch");
        }
        Check(Kavri_FinishBatchUpdate(a_Session), "Kavri_FinishBatchUpdate");
        l_Times.push_back(l_Clock.Seconds());
    }
    return Median(l_Times);
}

// Processor time, time inside the drivers and allocations by kavri.dll while a session is open and nothing
// happens. Polling would call the drivers or at least run the library's code; the processor clock of the
// process only moves in ticks, so it is shown but not judged.
void MeasureIdle()
{
    cAllocationCounter l_Counter(kLibraryModule);
    const u64 l_AllocationsBefore = l_Counter.Count();
    const double l_CpuBefore = ProcessCpuSeconds();
    cLibraryClock l_Clock;
    Sleep(kIdleMilliseconds);
    const double l_Cpu = ProcessCpuSeconds() - l_CpuBefore;
    const double l_Simulator = l_Clock.SimulatorSeconds();
    const u64 l_Allocations = l_Counter.Count() - l_AllocationsBefore;
    char l_Figure[128];
    std::snprintf(
        l_Figure, sizeof l_Figure, "in %.1f s: %.1f ms of processor time, %.3f ms in the drivers, %llu allocations",
        kIdleMilliseconds / 1e3, l_Cpu * 1e3, l_Simulator * 1e3, static_cast<unsigned long long>(l_Allocations));
    std::printf("%-44s %s   target no polling: %s\n", "idle with a session open", l_Figure,
                l_Counter.Installed() && l_Simulator == 0 && l_Allocations == 0 ? "met" : "MISSED");
}

// Repeats one piece of work on the large station for a while, so that a profiler can sample it:
// "attribute", "commit", "batch" or "reenumerate".
int Repeat(const char* a_pWork)
{
    constexpr double kRepeatSeconds = 10;
    std::vector<uint64_t> l_Chassis;
    const uint64_t l_Session = OpenStation(kLargeRack, l_Chassis);
    const std::string l_Work = a_pWork;
    std::printf("repeating %s\n", a_pWork);
    u64 l_Rounds = 0;
    cLibraryClock l_Clock;
    for (; l_Clock.Seconds() + l_Clock.SimulatorSeconds() < kRepeatSeconds; ++l_Rounds)
    {
        if (l_Work == "attribute")
            MeasureAttribute(l_Session);
        else if (l_Work == "commit")
            CommitSeconds(l_Session, l_Chassis[0]);
        else if (l_Work == "batch")
            BatchSeconds(l_Session, l_Chassis);
        else if (l_Work == "reenumerate")
            ReenumerateSeconds(l_Session);
        else
        {
            std::printf("unknown work \"%s\"\n", a_pWork);
            return 1;
        }
    }
    Kavri_Finalize(l_Session);
    std::printf("%llu rounds of %s\n", static_cast<unsigned long long>(l_Rounds), a_pWork);
    return 0;
}

} // namespace

// Without arguments: every figure once. With "--repeat WORK": that work alone, for a profiler.
int main(int a_Count, char** a_ppArguments)
{
    if (a_Count == 3 && std::string(a_ppArguments[1]) == "--repeat") return Repeat(a_ppArguments[2]);

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("kavri benchmark: racks of %u and %u PXI-1 chassis of %u slots; times leave out the simulator\n",
                kLargeRack, kSmallRack, kBenchChassisSlots);

    const u64 l_HeapBefore = HeapBytesInUse();
    std::vector<uint64_t> l_Chassis;
    const uint64_t l_Session = OpenStation(kLargeRack, l_Chassis);
    const u64 l_HeapHeld = HeapBytesInUse() - l_HeapBefore;
    const double l_Large = ReenumerateSeconds(l_Session);

    MeasureAttribute(l_Session);
    {
        // The counter that found no allocation above, over a call that allocates, shows that it counts.
        cAllocationCounter l_Counter(kLibraryModule);
        const u64 l_Before = l_Counter.Count();
        Check(Kavri_ReenumerateSystem(l_Session), "Kavri_ReenumerateSystem");
        std::printf("%-44s %14llu\n", "  allocations by kavri.dll in a re-enumeration",
                    static_cast<unsigned long long>(l_Counter.Count() - l_Before));
    }

    const double l_Commit = CommitSeconds(l_Session, l_Chassis[0]);
    const std::wstring l_Folder = RmFolder();
    const u64 l_IdentSize = FileSize(l_Folder + kIdentFile);
    const double l_FileFloor = FileFloorSeconds(l_Folder, l_IdentSize);
    Verdict("one committed reservation", Duration(l_Commit).c_str(), Duration(l_FileFloor).c_str(),
            l_Commit / l_FileFloor, kCommitTarget);
    std::printf("%-44s %14llu bytes\n", "  \"pxiident.ini\" and the floor's file",
                static_cast<unsigned long long>(l_IdentSize));

    const double l_Batch = BatchSeconds(l_Session, l_Chassis);
    Verdict("64 changes in one batch", Duration(l_Batch).c_str(), Duration(l_Commit).c_str(), l_Batch / l_Commit,
            kBatchTarget);

    MeasureIdle();
    const u64 l_HeapWithSession = HeapBytesInUse();
    Kavri_Finalize(l_Session);
    const u64 l_HeapAfter = HeapBytesInUse();

    std::vector<uint64_t> l_SmallChassis;
    const uint64_t l_SmallSession = OpenStation(kSmallRack, l_SmallChassis);
    const double l_Small = ReenumerateSeconds(l_SmallSession);
    Kavri_Finalize(l_SmallSession);
    char l_Name[64];
    std::snprintf(l_Name, sizeof l_Name, "Kavri_ReenumerateSystem, %u chassis", kLargeRack);
    Verdict(l_Name, Duration(l_Large).c_str(), Duration(l_Small).c_str(), l_Large / l_Small, kReenumerateTarget);

    const double l_HeldMegabytes = static_cast<double>(l_HeapHeld) / kMegabyte;
    std::printf("%-44s %11.2f MB   target <= %.0f MB: %s\n", "heap held for 32 chassis", l_HeldMegabytes,
                kHeapTargetMegabytes, l_HeldMegabytes <= kHeapTargetMegabytes ? "met" : "MISSED");
    std::printf("%-44s %11.2f MB (heap in use before the first session %.2f MB, with it %.2f MB, after it %.2f MB)\n",
                "  left after the last session closed",
                (static_cast<double>(l_HeapAfter) - static_cast<double>(l_HeapBefore)) / kMegabyte,
                static_cast<double>(l_HeapBefore) / kMegabyte, static_cast<double>(l_HeapWithSession) / kMegabyte,
                static_cast<double>(l_HeapAfter) / kMegabyte);
    return 0;
}
