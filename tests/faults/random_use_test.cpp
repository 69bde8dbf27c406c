// Random use of the C interface through kavri.dll: random calls of its functions on the sample station (with
// one more remote PXI-1 chassis, whose controller no description knows; a link finder item that lists that
// controller's place a second time; and a controller of no description whose chassis no file holds), bad
// arguments among them (null pointers, unknown handles and sessions, lines and buses out of range, short
// buffers), mixed with plugging and unplugging items of the rack, with refreshes in which the PXI services
// answer no chassis query, and with commits made to fail (the PXI services failing to regenerate the system
// description files, or a "pxiident.ini" held open without sharing, which no save can replace). After
// every call the whole model is read back through the interface, and the run checks:
//   - every handle the library lists answers;
//   - a chassis and its controller name each other;
//   - reservations agree with routes: a line that a route holds on a bus is routed there, also after a
//     refresh in which the PXI services reported no routing support;
//   - a failed call changed nothing, in the model or in "pxiident.ini", apart from its opening refresh and
//     a commit that was written before a later step of the call failed;
//   - a failed call left its result as the session's last status;
//   - a chassis number beyond the largest that the files hold (2147483647, also among the moves) is refused;
//   - no added, removed or changed record names a handle that no list or earlier added record showed;
//   - after a remote PXI-1 chassis or its controller comes or goes (the twice-listed place and the
//     controller without a chassis among them), or the link finder fails for one refresh, a refresh of the
//     station as it then is creates nothing and posts no record.
//
// The seed is printed first; KAVRI_SEED=<seed> repeats a run, and KAVRI_TRACE_CALLS=1 prints every call as
// it is made. CI makes 1,000 calls; KAVRI_LONG=1 in the environment makes 20,000.
#include "fault_steps.h"
#include "model_test_support.h"
#include "qxkrel/unique_handle.h"
#include "system_test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace nKavriSystemTest;
using nKavriFaultTest::LongRun;
using nKavriFaultTest::RunSeed;
using nQXKREL000::tUniqueHandle;

namespace
{

constexpr u32 kShortRunCalls = 1000;
constexpr u32 kLongRunCalls = 20000;
// The run stops after this many broken checks, and prints the calls that led to the first.
constexpr u32 kMostFindings = 10;
constexpr std::size_t kCallsShown = 40;
// A call that has not returned after this long, or a refresh that never comes, counts as hung.
constexpr DWORD kHangMs = 120000;

// The component attributes, first to last.
constexpr uint32_t kFirstAttribute = KAVRI_ATTR_VENDOR;
constexpr uint32_t kLastAttribute = KAVRI_ATTR_CHASSIS_BUS_NUMBER;
// What a failing regeneration answers.
constexpr int32_t kRegenerationFailure = KAVRI_ERROR_PXI_SERVICES;
constexpr uint32_t kTriggerBusesRouted = 3;
// The largest chassis number that the system description files can hold.
constexpr uint32_t kLargestChassisNumber = 2147483647;
// A remote PXI-1 chassis added to the sample station, whose controller no description knows: the chassis has
// its controller only because "pxiident.ini" holds the chassis.
const char* const kExtraChassis =
    "bridge box-port on=host at=1B.0 ids=1B4E:8A20\n"
    "bridge box-entry on=box-port at=00.0 ids=1B4E:8D31 in=box\n"
    "pxi1-chassis box entry=box-entry slots=2-8:box-entry/0F\n"
    "pxi1-controller box-controller chassis=box vendor=\"Orrin Instruments\" "
    "model=\"OR-R1\" stats=700,4\n"
    // A faulty link finder lists a second controller, of a described model, at the first one's place.
    "bridge twin-port on=host at=1A.0 ids=1B4E:8A20\n"
    "bridge twin-entry on=twin-port at=00.0 ids=1B4E:8D31 in=twin\n"
    "pxi1-chassis twin entry=twin-entry slots=2-8:twin-entry/0F\n"
    "pxi1-controller twin-controller chassis=twin vendor=\"Tamsin Labs\" "
    "model=\"TL-R2\" path=\"00,D8\"\n"
    // A controller that no description knows, whose chassis no file holds yet.
    "bridge stray-port on=host at=19.0 ids=1B4E:8A20\n"
    "bridge stray-entry on=stray-port at=00.0 ids=1B4E:8D31 in=stray\n"
    "pxi1-chassis stray entry=stray-entry slots=2-8:stray-entry/0F\n"
    "pxi1-controller stray-controller chassis=stray vendor=\"Orrin Instruments\" "
    "model=\"OR-R1\"\n";
const char* const kExtraChassisRecord = "[UnidentifiedChassis1]\n"
                                        "EntryBridgeSlotPath = \"00,D8\"\n"
                                        "UserCreated = \"false\"\n";
// What the link finder answers when it cannot open a list.
constexpr int32_t kFinderFailure = -27105;

// ---- What the handlers hear ------------------------------------------------------------------------------

// The context of the one handler whose system-changed records tell the run that a background refresh is
// over; the random registrations never use it.
constexpr uint64_t kRefreshContext = 0x5EED0000000007;
// The contexts that random registrations and unregistrations share, so that some of them match.
constexpr uint64_t kRandomContexts[] = {1, 2, 3};

std::atomic<u32> g_Refreshes{0};
std::atomic<u64> g_Heard{0};
// Set with each record of the refresh handler; automatic reset.
const tUniqueHandle g_RefreshEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr));

// Never calls the library, so it never waits for the state lock that a batch holds.
int32_t Hear(const tKavriNotificationRecord* a_pRecord, uint64_t a_Context)
{
    ++g_Heard;
    if (a_Context == kRefreshContext && a_pRecord->type == KAVRI_NOTIFY_SYSTEM_CHANGED)
    {
        ++g_Refreshes;
        SetEvent(g_RefreshEvent.Get());
    }
    return 0;
}

// The added, removed and changed records of the main session, in the order of their delivery.
class cComponentRecords
{
public:
    static int32_t Callback(const tKavriNotificationRecord* a_pRecord, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<cComponentRecords*>(a_Context);
        std::lock_guard l_Lock(l_pThis->m_Mutex);
        l_pThis->m_Records.push_back(*a_pRecord);
        return 0;
    }
    int32_t Register(uint64_t a_Session)
    {
        return Kavri_RegisterNotificationHandler(a_Session, KAVRI_NOTIFY_COMPONENT_CHANGES, nullptr, Callback,
                                                 reinterpret_cast<uint64_t>(this));
    }
    // The records that arrived since the last call.
    std::vector<tKavriNotificationRecord> Take()
    {
        std::lock_guard l_Lock(m_Mutex);
        return std::exchange(m_Records, {});
    }

private:
    std::mutex m_Mutex;
    std::vector<tKavriNotificationRecord> m_Records;
};

// ---- The model as the interface shows it -------------------------------------------------------------

std::string Hex(uint64_t a_Value)
{
    char l_Text[24];
    std::snprintf(l_Text, sizeof(l_Text), "%llx", static_cast<unsigned long long>(a_Value));
    return l_Text;
}

// A failed read, as the facts show it.
std::string ErrorText(int32_t a_Result)
{
    std::string l_Text("!");
    l_Text.append(std::to_string(a_Result));
    return l_Text;
}

// Every fact the interface gives about the components, one line each, in a fixed order; the checks of
// the invariants that need the whole picture; and the content of "pxiident.ini".
struct tView
{
    std::vector<std::string> m_Facts;
    // What the drivers answer at the moment of asking (connection statistics, PCI bus numbers): it follows
    // the hardware, not the model, and is read only to see that it answers.
    std::vector<std::string> m_Live;
    std::vector<std::string> m_Broken;
    nKavriTest::tEntries m_File;
    std::vector<uint64_t> m_Handles;
    std::vector<uint64_t> m_Chassis;
    std::vector<uint64_t> m_Pxi1Chassis;
    std::vector<uint64_t> m_Controllers;
    std::vector<std::string> m_SlotPaths;
};

bool IsTextAttribute(uint32_t a_Id)
{
    switch (a_Id)
    {
    case KAVRI_ATTR_VENDOR:
    case KAVRI_ATTR_MODEL:
    case KAVRI_ATTR_SLOT_PATH:
    case KAVRI_ATTR_SERIAL_NUMBER:
    case KAVRI_ATTR_INSTANCE_NAME:
    case KAVRI_ATTR_SYSMON_RESOURCE_NAME:
    case KAVRI_ATTR_SYSTEM_MODULE_KEY:
        return true;
    default:
        return false;
    }
}

// Read from the drivers on each query.
bool IsLiveAttribute(uint32_t a_Id)
{
    return a_Id == KAVRI_ATTR_CONNECTION_STAT1 || a_Id == KAVRI_ATTR_CONNECTION_STAT2 ||
           a_Id == KAVRI_ATTR_CHASSIS_BUS_NUMBER;
}

// An attribute's text or number, or the error.
std::string AttributeText(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id)
{
    char l_Buffer[256] = {};
    uint32_t l_Size = IsTextAttribute(a_Id) ? sizeof(l_Buffer) : sizeof(uint32_t);
    const int32_t l_Result = Kavri_GetAttribute(a_Session, a_Handle, a_Id, l_Buffer, &l_Size);
    if (l_Result != 0) return ErrorText(l_Result);
    if (IsTextAttribute(a_Id)) return std::string("\"") + l_Buffer + "\"";
    uint32_t l_Value = 0;
    std::memcpy(&l_Value, l_Buffer, sizeof(l_Value));
    return std::to_string(l_Value);
}

uint32_t U32Or(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id, uint32_t a_Otherwise)
{
    uint32_t l_Value = 0;
    uint32_t l_Size = sizeof(l_Value);
    return Kavri_GetAttribute(a_Session, a_Handle, a_Id, &l_Value, &l_Size) == 0 ? l_Value : a_Otherwise;
}

std::vector<uint64_t> Listed(uint64_t a_Session, uint32_t a_KindMask, std::vector<std::string>& a_rBroken)
{
    uint32_t l_Count = 0;
    int32_t l_Result = Kavri_GetComponentList(a_Session, a_KindMask, nullptr, &l_Count);
    std::vector<uint64_t> l_Handles(l_Count);
    if (l_Result == KAVRI_ERROR_BUFFER_TOO_SMALL)
        l_Result = Kavri_GetComponentList(a_Session, a_KindMask, l_Handles.data(), &l_Count);
    if (l_Result != 0) a_rBroken.push_back("the component list fails: " + std::to_string(l_Result));
    return l_Handles;
}

// The bus whose line a route drives from: the other buses are routed.
uint32_t SourceBusOf(uint32_t a_Route)
{
    switch (a_Route)
    {
    case KAVRI_ROUTE_FROM_BUS3:
        return 3;
    case KAVRI_ROUTE_FROM_BUS1:
        return 1;
    case KAVRI_ROUTE_FROM_BUS2:
        return 2;
    default:
        return 0;
    }
}

void ReadChassis(uint64_t a_Session, uint64_t a_Chassis, tView& a_rView, std::map<uint64_t, uint64_t>& a_rControllerOf)
{
    const std::string l_Name = "h" + Hex(a_Chassis);
    uint64_t l_Controller = 0;
    const int32_t l_Found = Kavri_GetControllerFromChassis(a_Session, a_Chassis, &l_Controller);
    a_rView.m_Facts.push_back(l_Name + " controller " + (l_Found == 0 ? Hex(l_Controller) : ErrorText(l_Found)));
    if (l_Found == 0) a_rControllerOf[a_Chassis] = l_Controller;

    uint8_t l_Buses[64] = {};
    uint32_t l_BusCount = sizeof(l_Buses);
    const int32_t l_BusResult = Kavri_GetChassisBusList(a_Session, a_Chassis, l_Buses, &l_BusCount);
    std::string l_BusText = l_Name + " buses";
    if (l_BusResult != 0) l_BusText += " !" + std::to_string(l_BusResult);
    uint32_t l_Shown = 0;
    if (l_BusResult == 0)
    {
        // A successful call leaves the count as given: the list's length comes from a call that is too small.
        uint32_t l_Needed = 0;
        Kavri_GetChassisBusList(a_Session, a_Chassis, nullptr, &l_Needed);
        l_Shown = std::min<uint32_t>(l_Needed, sizeof(l_Buses));
    }
    for (uint32_t l_Index = 0; l_Index < l_Shown; ++l_Index) l_BusText += " " + Hex(l_Buses[l_Index]);
    a_rView.m_Facts.push_back(l_BusText);

    // Routes, and the reservations of every bus the chassis has, and one beyond.
    const uint32_t l_TriggerBuses = U32Or(a_Session, a_Chassis, KAVRI_ATTR_TRIGGER_BUS_COUNT, 1);
    std::vector<int64_t> l_Routes(KAVRI_TRIGGER_LINE_COUNT, -1);
    for (uint32_t l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line)
    {
        uint32_t l_Route = 0;
        const int32_t l_Result = Kavri_GetTriggerRoute(a_Session, a_Chassis, l_Line, &l_Route);
        if (l_Result == 0) l_Routes[l_Line] = l_Route;
        a_rView.m_Facts.push_back(l_Name + " route " + std::to_string(l_Line) + " " +
                                  (l_Result == 0 ? std::to_string(l_Route) : ErrorText(l_Result)));
    }
    for (uint32_t l_Bus = 1; l_Bus <= l_TriggerBuses + 1; ++l_Bus)
    {
        for (uint32_t l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line)
        {
            uint32_t l_Reservation = 0;
            const int32_t l_Result = Kavri_GetLineReservation(a_Session, a_Chassis, l_Bus, l_Line, &l_Reservation);
            a_rView.m_Facts.push_back(l_Name + " reservation " + std::to_string(l_Bus) + "." + std::to_string(l_Line) +
                                      " " + (l_Result == 0 ? std::to_string(l_Reservation) : ErrorText(l_Result)));
            if (l_Result != 0) continue;
            // A line that a route from another bus holds is routed on that bus. A caller may mark a line routed
            // without a route, so the converse does not hold; no value beyond routed is ever kept.
            const int64_t l_Route = l_Routes[l_Line];
            const uint32_t l_Source = l_Route > 0 ? SourceBusOf(static_cast<uint32_t>(l_Route)) : 0;
            const bool l_Held = l_Source != 0 && l_Bus != l_Source;
            if ((l_Held && l_Reservation != KAVRI_RESERVATION_ROUTED) || l_Reservation > KAVRI_RESERVATION_ROUTED)
                a_rView.m_Broken.push_back("chassis " + Hex(a_Chassis) + " line " + std::to_string(l_Line) + " bus " +
                                           std::to_string(l_Bus) + " holds reservation " +
                                           std::to_string(l_Reservation) + " under route " + std::to_string(l_Route));
        }
    }
}

tView ReadView(uint64_t a_Session)
{
    tView l_View;
    l_View.m_Handles = Listed(a_Session, KAVRI_KINDS_ALL, l_View.m_Broken);
    std::map<uint64_t, uint64_t> l_ControllerOf;
    std::map<uint64_t, uint64_t> l_ChassisOf;
    for (uint64_t l_Handle : l_View.m_Handles)
    {
        const std::string l_Name = "h" + Hex(l_Handle);
        uint32_t l_Kind = 0;
        uint32_t l_Size = sizeof(l_Kind);
        const int32_t l_KindResult =
            Kavri_GetAttribute(a_Session, l_Handle, KAVRI_ATTR_COMPONENT_KIND, &l_Kind, &l_Size);
        if (l_KindResult != 0)
        {
            l_View.m_Broken.push_back("listed handle " + Hex(l_Handle) +
                                      " does not answer: " + std::to_string(l_KindResult));
            continue;
        }
        for (uint32_t l_Id = kFirstAttribute; l_Id <= kLastAttribute; ++l_Id)
        {
            (IsLiveAttribute(l_Id) ? l_View.m_Live : l_View.m_Facts)
                .push_back(l_Name + " a" + std::to_string(l_Id) + " " + AttributeText(a_Session, l_Handle, l_Id));
        }
        uint8_t l_Bus = 0;
        uint8_t l_Device = 0;
        uint8_t l_Function = 0;
        const int32_t l_Place = Kavri_GetDeviceBusDevFunc(a_Session, l_Handle, &l_Bus, &l_Device, &l_Function);
        l_View.m_Live.push_back(
            l_Name + " place " +
            (l_Place == 0 ? Hex(l_Bus) + ":" + Hex(l_Device) + "." + Hex(l_Function) : ErrorText(l_Place)));
        if (l_Kind & KAVRI_KINDS_CHASSIS)
        {
            l_View.m_Chassis.push_back(l_Handle);
            if (l_Kind & KAVRI_KIND_PXI1_CHASSIS) l_View.m_Pxi1Chassis.push_back(l_Handle);
            const std::string l_Path = AttributeText(a_Session, l_Handle, KAVRI_ATTR_SLOT_PATH);
            if (l_Path.size() >= 2 && l_Path.front() == '"')
                l_View.m_SlotPaths.push_back(l_Path.substr(1, l_Path.size() - 2));
            ReadChassis(a_Session, l_Handle, l_View, l_ControllerOf);
            continue;
        }
        if (l_Kind & KAVRI_KINDS_CONTROLLERS) l_View.m_Controllers.push_back(l_Handle);
        uint64_t l_Chassis = 0;
        const int32_t l_Held = Kavri_GetContainingChassis(a_Session, l_Handle, &l_Chassis);
        l_View.m_Facts.push_back(l_Name + " in " + (l_Held == 0 ? Hex(l_Chassis) : ErrorText(l_Held)));
        if (l_Held == 0 && (l_Kind & KAVRI_KINDS_CONTROLLERS)) l_ChassisOf[l_Handle] = l_Chassis;
    }
    // A chassis and its controller name each other.
    for (const auto& [l_Chassis, l_Controller] : l_ControllerOf)
    {
        const auto l_Back = l_ChassisOf.find(l_Controller);
        if (l_Back == l_ChassisOf.end() || l_Back->second != l_Chassis)
            l_View.m_Broken.push_back("chassis " + Hex(l_Chassis) + " names controller " + Hex(l_Controller) +
                                      ", which does not name it back");
    }
    for (const auto& [l_Controller, l_Chassis] : l_ChassisOf)
    {
        const auto l_Back = l_ControllerOf.find(l_Chassis);
        if (l_Back == l_ControllerOf.end() || l_Back->second != l_Controller)
            l_View.m_Broken.push_back("controller " + Hex(l_Controller) + " is in chassis " + Hex(l_Chassis) +
                                      ", which names " +
                                      (l_Back == l_ControllerOf.end() ? std::string("none") : Hex(l_Back->second)));
    }
    l_View.m_File = nKavriTest::EntriesOf(IdentFile());
    return l_View;
}

// The facts and file entries that differ between two views, as text; empty when none.
std::string Differences(const tView& a_rBefore, const tView& a_rAfter)
{
    std::string l_Text;
    std::size_t l_Shown = 0;
    auto l_Show = [&](const std::string& a_rLine) {
        if (++l_Shown <= 12) l_Text += "    " + a_rLine + "\n";
    };
    const std::set<std::string> l_Before(a_rBefore.m_Facts.begin(), a_rBefore.m_Facts.end());
    const std::set<std::string> l_After(a_rAfter.m_Facts.begin(), a_rAfter.m_Facts.end());
    for (const std::string& l_rFact : l_Before)
        if (!l_After.contains(l_rFact)) l_Show("- " + l_rFact);
    for (const std::string& l_rFact : l_After)
        if (!l_Before.contains(l_rFact)) l_Show("+ " + l_rFact);
    if (a_rBefore.m_File != a_rAfter.m_File) l_Show("the entries of \"pxiident.ini\" changed");
    if (l_Shown > 12) l_Text += "    ... " + std::to_string(l_Shown - 12) + " more\n";
    return l_Text;
}

// ---- The run ---------------------------------------------------------------------------------------------

// One call as made: what it was, its result, and what the checks after it need to know.
struct tCall
{
    std::string m_Text;
    int32_t m_Result = 0;
    bool m_Returns = true;  // the function returns a result
    bool m_Recorded = true; // the result is recorded for m_Session
    uint64_t m_Session = 0;
    bool m_EndsBatch = false; // a revert or finish of the active batch
    bool m_Settles = false;   // a move after which the station must come to rest: a later refresh is quiet
    bool m_MustFail = false;  // the arguments hold a value that no call may take
    bool m_Refused = false;   // made inside the batch, it would wait for a delivery thread: refused
    tKavriLastStatus m_LastStatus{};
};

// Watches the run from a thread of its own: a call that does not return ends the program with the seed.
class cWatchdog
{
public:
    cWatchdog()
        : m_Stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_Thread(CreateThread(nullptr, 0, &cWatchdog::Watch, this, 0, nullptr))
    {
    }
    ~cWatchdog()
    {
        SetEvent(m_Stop.Get());
        if (m_Thread) WaitForSingleObject(m_Thread.Get(), INFINITE);
    }
    cWatchdog(const cWatchdog&) = delete;
    cWatchdog& operator=(const cWatchdog&) = delete;
    // Called before each step; a_pWhat must stay valid until the next call.
    void Step(const std::string* a_pWhat)
    {
        m_pWhat = a_pWhat;
        ++m_Steps;
    }

private:
    static DWORD WINAPI Watch(void* a_pThis)
    {
        auto* l_pThis = static_cast<cWatchdog*>(a_pThis);
        u64 l_Seen = l_pThis->m_Steps.load();
        while (WaitForSingleObject(l_pThis->m_Stop.Get(), kHangMs) == WAIT_TIMEOUT)
        {
            const u64 l_Now = l_pThis->m_Steps.load();
            if (l_Now != l_Seen)
            {
                l_Seen = l_Now;
                continue;
            }
            const std::string* l_pWhat = l_pThis->m_pWhat.load();
            std::fprintf(stderr, "seed %u: no progress for %lu ms at step %llu: %s\n", RunSeed(), kHangMs,
                         static_cast<unsigned long long>(l_Now), l_pWhat ? l_pWhat->c_str() : "?");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }

    std::atomic<u64> m_Steps{0};
    std::atomic<const std::string*> m_pWhat{nullptr};
    tUniqueHandle m_Stop;
    tUniqueHandle m_Thread; // last: it starts watching once the rest is there
};

u64 LastWriteTime(const std::wstring& a_rPath)
{
    WIN32_FILE_ATTRIBUTE_DATA l_Data = {};
    if (!GetFileAttributesExW(a_rPath.c_str(), GetFileExInfoStandard, &l_Data)) return 0;
    return (static_cast<u64>(l_Data.ftLastWriteTime.dwHighDateTime) << 32) | l_Data.ftLastWriteTime.dwLowDateTime;
}

std::wstring WindowsFile(const wchar_t* a_pName)
{
    wchar_t l_Folder[MAX_PATH] = {};
    GetWindowsDirectoryW(l_Folder, MAX_PATH);
    return std::wstring(l_Folder) + L"\\" + a_pName;
}

class cRandomUse
{
public:
    explicit cRandomUse(u32 a_Seed) : m_Random(a_Seed) {}

    void Run(u32 a_Calls)
    {
        ASSERT_NO_FATAL_FAILURE(InstallRackText(
            nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack") + kExtraChassis));
        nKavriTest::WriteFileBytes(RmFolder() + L"pxiident.ini", kExtraChassisRecord);
        m_PxiSys = WindowsFile(L"pxisys.ini");
        m_PxieSys = WindowsFile(L"pxiesys.ini");
        OpenMain();
        m_View = ReadView(m_Main);
        Announce(m_View.m_Handles);
        Report(m_View.m_Broken, "the start");
        ASSERT_NE(0u, FindByText(m_Main, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "OR-R1"))
            << "the added chassis has not its finder's controller";
        cWatchdog l_Watchdog;
        for (u32 l_Step = 1; l_Step <= a_Calls && m_Findings < kMostFindings; ++l_Step)
        {
            m_Step = l_Step;
            m_Now = "step " + std::to_string(l_Step);
            l_Watchdog.Step(&m_Now);
            const u64 l_PxiSys = LastWriteTime(m_PxiSys);
            const u64 l_PxieSys = LastWriteTime(m_PxieSys);
            const u32 l_Refreshes = g_Refreshes.load();
            tCall l_Call = MakeCall();
            // Read at once: the checks' own queries record their failures too.
            Kavri_GetLastStatus(l_Call.m_Session, &l_Call.m_LastStatus);
            Remember(l_Call);
            // Regenerated system description files signal the PXI services thread: its refresh is over
            // when its system-changed record arrives.
            if ((LastWriteTime(m_PxiSys) != l_PxiSys || LastWriteTime(m_PxieSys) != l_PxieSys) && !m_InBatch)
                WaitForRefresh(l_Refreshes);
            Check(l_Call);
            if (l_Call.m_Settles) CheckQuietRefresh();
        }
        std::printf("%u calls, %u changes that succeeded, %llu records heard, %u plugs and unplugs, %u failing "
                    "regenerations armed, %u changes with \"pxiident.ini\" held, %u batches, %u restarts, %u link "
                    "finder failures, %u refreshes without routing support, %u quiet refreshes checked\n",
                    m_Step, m_Committed, static_cast<unsigned long long>(g_Heard.load()), m_Plugs,
                    m_FailedRegenerations, m_FailedSaves, m_Batches, m_Restarts, m_FinderFailures, m_RoutingLosses,
                    m_QuietChecks);
        if (m_InBatch) Kavri_RevertBatchUpdate(m_BatchSession);
        if (m_Second) Kavri_Finalize(m_Second);
        Kavri_Finalize(m_Main);
    }

private:
    // ---- Choosing ----

    u32 Below(u32 a_Bound) { return std::uniform_int_distribution<u32>(0, a_Bound - 1)(m_Random); }
    bool Chance(u32 a_PerThousand) { return Below(1000) < a_PerThousand; }
    template <class tItem>
    const tItem& OneOf(const std::vector<tItem>& a_rItems)
    {
        return a_rItems[Below(static_cast<u32>(a_rItems.size()))];
    }

    // Mostly an open session; sometimes 0, a closed one or one never opened.
    uint64_t Session()
    {
        if (m_Plausible) return m_Main;
        const u32 l_Pick = Below(100);
        if (l_Pick < 10) return OneOf(std::vector<uint64_t>{0, m_ClosedSession, 0xFFFFFFFFFFFFull, 7777});
        if (l_Pick < 35 && m_Second) return m_Second;
        return m_Main;
    }

    // Mostly a listed component; sometimes one that is gone, 0 or a number nobody handed out.
    uint64_t Handle(const std::vector<uint64_t>& a_rPreferred)
    {
        if (m_Plausible && !a_rPreferred.empty()) return OneOf(a_rPreferred);
        const u32 l_Pick = Below(100);
        if (l_Pick < 8) return 0;
        if (l_Pick < 16) return (static_cast<uint64_t>(m_Random()) << 32) | m_Random();
        if (l_Pick < 26 && !m_Gone.empty()) return *std::next(m_Gone.begin(), Below(static_cast<u32>(m_Gone.size())));
        if (l_Pick < 70 && !a_rPreferred.empty()) return OneOf(a_rPreferred);
        if (!m_View.m_Handles.empty()) return OneOf(m_View.m_Handles);
        return 0;
    }
    uint64_t AnyHandle() { return Handle(m_View.m_Handles); }
    uint64_t ChassisHandle() { return Handle(m_View.m_Chassis); }

    uint32_t Line()
    {
        return !m_Plausible && Chance(100) ? KAVRI_TRIGGER_LINE_COUNT + Below(3) : Below(KAVRI_TRIGGER_LINE_COUNT);
    }
    uint32_t Bus()
    {
        return !m_Plausible && Chance(100) ? OneOf(std::vector<uint32_t>{0, 4, 5, 1000})
                                           : 1 + Below(kTriggerBusesRouted);
    }

    const char* SlotPathText()
    {
        static const std::vector<const char*> s_Texts = {"",         "zz",  "00,E8",  "00,00,10,E0", "MR80:08",
                                                         "18",       "1A",  "1B,E0",  "MR00:00,E8",  "00,e8",
                                                         "FF,FF,FF", "1,2", "MR1:00", "00,,E8"};
        if (Chance(100)) return nullptr;
        if (Chance(400) && !m_View.m_SlotPaths.empty())
        {
            m_SlotPath = OneOf(m_View.m_SlotPaths);
            return m_SlotPath.c_str();
        }
        return OneOf(s_Texts);
    }

    std::pair<const char*, const char*> Identity()
    {
        // Mostly the two chassis descriptions and the two controller descriptions of the station.
        static const std::vector<std::pair<const char*, const char*>> s_Described = {
            {"Velmora", "VX-1018"}, {"Tamsin Labs", "TL-8"}, {"Tamsin Labs", "TL-R2"}, {"Velmora", "VX-R18"}};
        if (m_Plausible || Chance(500)) return OneOf(s_Described);
        static const std::vector<std::pair<const char*, const char*>> s_Identities = {
            {"Velmora", "VX-1018"}, {"Tamsin Labs", "TL-8"},  {"", ""},
            {"Nobody", "X-1"},      {"Tamsin Labs", "TL-R2"}, {"Velmora", "VX-R18"},
            {"Home Made", "HM-1"},  {nullptr, "TL-8"},        {"Velmora", nullptr}};
        return OneOf(s_Identities);
    }

    template <class tValue>
    tValue* MaybeNull(tValue* a_pValue)
    {
        return !m_Plausible && Chance(60) ? nullptr : a_pValue;
    }

    // ---- Calling ----

    tCall MakeCall()
    {
        // Weights per thousand, in this order: queries, changes, notifications, batches, sessions, the rack.
        const u32 l_Pick = Below(1000);
        if (l_Pick < 520) return Query();
        if (l_Pick < 800) return Change();
        if (l_Pick < 860) return Notification();
        if (l_Pick < 910) return Batch();
        if (l_Pick < 930) return SessionCall();
        return Rack();
    }

    tCall Query()
    {
        tCall l_Call;
        const uint64_t l_Session = l_Call.m_Session = Session();
        uint32_t l_Count = Below(8);
        uint64_t l_Handles[64] = {}; // more than any count asked for below
        uint8_t l_Bytes[16] = {};
        char l_Text[64] = {};
        uint32_t l_Size = Below(12);
        uint64_t l_Out = 0;
        uint32_t l_Value = 0;
        switch (Below(14))
        {
        case 0:
        {
            const uint32_t l_Mask =
                OneOf(std::vector<uint32_t>{0, KAVRI_KINDS_ALL, KAVRI_KINDS_CHASSIS, KAVRI_KINDS_CONTROLLERS,
                                            KAVRI_KINDS_PERIPHERALS, 0x400, m_Random()});
            l_Call.m_Text = "GetComponentCount(" + Hex(l_Mask) + ")";
            l_Call.m_Result = Kavri_GetComponentCount(l_Session, l_Mask, MaybeNull(&l_Count));
            break;
        }
        case 1:
        {
            const uint32_t l_Mask = OneOf(
                std::vector<uint32_t>{0, KAVRI_KINDS_ALL, KAVRI_KINDS_CHASSIS, KAVRI_KINDS_PERIPHERALS, m_Random()});
            l_Count = Below(18);
            l_Call.m_Text = "GetComponentList(" + Hex(l_Mask) + ", count " + std::to_string(l_Count) + ")";
            l_Call.m_Result = Kavri_GetComponentList(l_Session, l_Mask, MaybeNull(l_Handles), MaybeNull(&l_Count));
            break;
        }
        case 2:
        {
            const char* l_pPath = SlotPathText();
            l_Call.m_Text = std::string("GetChassis(") + (l_pPath ? l_pPath : "null") + ")";
            l_Call.m_Result = Kavri_GetChassis(l_Session, l_pPath, MaybeNull(&l_Out));
            break;
        }
        case 3:
        {
            const char* l_pPath = SlotPathText();
            l_Call.m_Text = std::string("GetController(") + (l_pPath ? l_pPath : "null") + ")";
            l_Call.m_Result = Kavri_GetController(l_Session, l_pPath, MaybeNull(&l_Out));
            break;
        }
        case 4:
        {
            const uint64_t l_Handle = ChassisHandle();
            l_Call.m_Text = "GetControllerFromChassis(" + Hex(l_Handle) + ")";
            l_Call.m_Result = Kavri_GetControllerFromChassis(l_Session, l_Handle, MaybeNull(&l_Out));
            break;
        }
        case 5:
        {
            const uint64_t l_Handle = AnyHandle();
            l_Call.m_Text = "GetContainingChassis(" + Hex(l_Handle) + ")";
            l_Call.m_Result = Kavri_GetContainingChassis(l_Session, l_Handle, MaybeNull(&l_Out));
            break;
        }
        case 6:
        {
            const uint64_t l_Handle = ChassisHandle();
            l_Call.m_Text = "GetContainedPeripherals(" + Hex(l_Handle) + ", count " + std::to_string(l_Count) + ")";
            l_Call.m_Result =
                Kavri_GetContainedPeripherals(l_Session, l_Handle, MaybeNull(l_Handles), MaybeNull(&l_Count));
            break;
        }
        case 7:
        {
            const uint64_t l_Handle = ChassisHandle();
            l_Call.m_Text = "GetChassisBusList(" + Hex(l_Handle) + ", count " + std::to_string(l_Count) + ")";
            l_Call.m_Result = Kavri_GetChassisBusList(l_Session, l_Handle, MaybeNull(l_Bytes), MaybeNull(&l_Count));
            break;
        }
        case 8:
        {
            const uint64_t l_Handle = AnyHandle();
            l_Call.m_Text = "GetChassisOrControllerRoot(" + Hex(l_Handle) + ", size " + std::to_string(l_Size) + ")";
            l_Call.m_Result =
                Kavri_GetChassisOrControllerRoot(l_Session, l_Handle, MaybeNull(l_Text), MaybeNull(&l_Size));
            break;
        }
        case 9:
        {
            const uint64_t l_Handle = AnyHandle();
            uint8_t l_Bus = 0;
            uint8_t l_Device = 0;
            uint8_t l_Function = 0;
            l_Call.m_Text = "GetDeviceBusDevFunc(" + Hex(l_Handle) + ")";
            l_Call.m_Result = Kavri_GetDeviceBusDevFunc(l_Session, l_Handle, MaybeNull(&l_Bus), MaybeNull(&l_Device),
                                                        MaybeNull(&l_Function));
            break;
        }
        case 10:
        case 11:
        {
            const uint64_t l_Handle = Chance(150) ? 0 : AnyHandle();
            const uint32_t l_Id =
                Chance(100) ? Below(8) : kFirstAttribute - 2 + Below(kLastAttribute - kFirstAttribute + 5);
            l_Size = OneOf(std::vector<uint32_t>{0, 1, 3, 4, 7, 8, 20, sizeof(l_Text)});
            l_Call.m_Text = "GetAttribute(" + Hex(l_Handle) + ", " + std::to_string(l_Id) + ", size " +
                            std::to_string(l_Size) + ")";
            l_Call.m_Result = Kavri_GetAttribute(l_Session, l_Handle, l_Id, MaybeNull(l_Text), MaybeNull(&l_Size));
            break;
        }
        case 12:
        {
            const uint64_t l_Handle = ChassisHandle();
            const uint32_t l_Line = Line();
            l_Call.m_Text = "GetTriggerRoute(" + Hex(l_Handle) + ", " + std::to_string(l_Line) + ")";
            l_Call.m_Result = Kavri_GetTriggerRoute(l_Session, l_Handle, l_Line, MaybeNull(&l_Value));
            break;
        }
        default:
        {
            const uint64_t l_Handle = ChassisHandle();
            const uint32_t l_Bus = Bus();
            const uint32_t l_Line = Line();
            l_Call.m_Text = "GetLineReservation(" + Hex(l_Handle) + ", " + std::to_string(l_Bus) + ", " +
                            std::to_string(l_Line) + ")";
            l_Call.m_Result = Kavri_GetLineReservation(l_Session, l_Handle, l_Bus, l_Line, MaybeNull(&l_Value));
            break;
        }
        }
        l_Call.m_Text = "s" + std::to_string(l_Session) + " " + l_Call.m_Text;
        return l_Call;
    }

    // A change with arguments that may well commit, or one with anything.
    tCall Change()
    {
        m_Plausible = Chance(400);
        tCall l_Call = AnyChange();
        m_Plausible = false;
        if (l_Call.m_Result >= 0) ++m_Committed;
        return l_Call;
    }

    tCall PlausibleChange()
    {
        m_Plausible = true;
        tCall l_Call = AnyChange();
        m_Plausible = false;
        if (l_Call.m_Result >= 0) ++m_Committed;
        return l_Call;
    }

    tCall AnyChange()
    {
        tCall l_Call;
        const uint64_t l_Session = l_Call.m_Session = Session();
        uint64_t l_Controller = 0;
        uint64_t l_Chassis = 0;
        switch (Below(12))
        {
        case 0:
        case 1:
        {
            const uint64_t l_Handle = !m_Plausible && Chance(50) ? 0 : ChassisHandle();
            const uint32_t l_Id = !m_Plausible && Chance(100)
                                      ? kFirstAttribute + Below(kLastAttribute - kFirstAttribute + 1)
                                      : KAVRI_ATTR_CHASSIS_NUMBER;
            // Now and then a number at an end of the range, or just beyond it.
            const uint32_t l_Number =
                Chance(150)
                    ? OneOf(std::vector<uint32_t>{1, kLargestChassisNumber, kLargestChassisNumber + 1, 0xFFFFFFFF})
                    : Below(12);
            l_Call.m_Text =
                "SetAttribute(" + Hex(l_Handle) + ", " + std::to_string(l_Id) + ", " + std::to_string(l_Number) + ")";
            l_Call.m_Result = Kavri_SetAttribute(l_Session, l_Handle, l_Id, MaybeNull(&l_Number));
            l_Call.m_MustFail = l_Number > kLargestChassisNumber;
            break;
        }
        case 2:
        case 3:
        {
            const uint64_t l_Handle = Handle(m_View.m_Pxi1Chassis);
            const auto [l_pVendor, l_pModel] = Identity();
            l_Call.m_Text = "IdentifyPxi1Chassis(" + Hex(l_Handle) + ", " + (l_pVendor ? l_pVendor : "null") + ", " +
                            (l_pModel ? l_pModel : "null") + ")";
            l_Call.m_Result = Kavri_IdentifyPxi1Chassis(l_Session, l_Handle, l_pVendor, l_pModel);
            break;
        }
        case 4:
        {
            const uint64_t l_Handle = Handle(m_View.m_Controllers);
            const auto [l_pVendor, l_pModel] = Identity();
            l_Call.m_Text = "IdentifyPxi1Controller(" + Hex(l_Handle) + ", " + (l_pVendor ? l_pVendor : "null") + ", " +
                            (l_pModel ? l_pModel : "null") + ")";
            l_Call.m_Result = Kavri_IdentifyPxi1Controller(l_Session, l_Handle, l_pVendor, l_pModel);
            break;
        }
        case 5:
        {
            const auto [l_pVendor, l_pModel] = Identity();
            const char* l_pPath = SlotPathText();
            l_Call.m_Text = std::string("CreatePxi1ControllerAndChassis(") + (l_pVendor ? l_pVendor : "null") + ", " +
                            (l_pModel ? l_pModel : "null") + ", " + (l_pPath ? l_pPath : "null") + ")";
            l_Call.m_Result = Kavri_CreatePxi1ControllerAndChassis(l_Session, l_pVendor, l_pModel, l_pPath,
                                                                   MaybeNull(&l_Controller), MaybeNull(&l_Chassis));
            break;
        }
        case 6:
        {
            const uint64_t l_Handle = AnyHandle();
            l_Call.m_Text = "DeleteComponent(" + Hex(l_Handle) + ")";
            l_Call.m_Result = Kavri_DeleteComponent(l_Session, l_Handle);
            break;
        }
        case 7:
        case 8:
        {
            const uint64_t l_Handle = ChassisHandle();
            const uint32_t l_Line = Line();
            const uint32_t l_Source = Below(5);
            l_Call.m_Text = "SetTriggerRoute(" + Hex(l_Handle) + ", " + std::to_string(l_Line) + ", " +
                            std::to_string(l_Source) + ")";
            l_Call.m_Result = Kavri_SetTriggerRoute(l_Session, l_Handle, l_Line, l_Source);
            break;
        }
        case 9:
        case 10:
        {
            const uint64_t l_Handle = ChassisHandle();
            const uint32_t l_Bus = Bus();
            const uint32_t l_Line = Line();
            // Dynamic and static mostly; now and then routed, or a value beyond the last.
            const uint32_t l_Reservation = Chance(100) ? KAVRI_RESERVATION_ROUTED + Below(2) : Below(2);
            l_Call.m_Text = "SetLineReservation(" + Hex(l_Handle) + ", " + std::to_string(l_Bus) + ", " +
                            std::to_string(l_Line) + ", " + std::to_string(l_Reservation) + ")";
            l_Call.m_Result = Kavri_SetLineReservation(l_Session, l_Handle, l_Bus, l_Line, l_Reservation);
            break;
        }
        default:
            l_Call.m_Text = "ReenumerateSystem()";
            l_Call.m_Result = Kavri_ReenumerateSystem(l_Session);
            break;
        }
        l_Call.m_Text = "s" + std::to_string(l_Session) + " " + l_Call.m_Text;
        return l_Call;
    }

    tCall Notification()
    {
        tCall l_Call;
        const uint64_t l_Session = l_Call.m_Session = Session();
        const u32 l_Pick = Below(3);
        // Inside a batch each of these would wait for a delivery thread, and is refused.
        l_Call.m_Refused = m_InBatch;
        if (l_Pick == 2)
        {
            l_Call.m_Text = "s" + std::to_string(l_Session) + " FlushNotificationQueue()";
            l_Call.m_Result = Kavri_FlushNotificationQueue(l_Session);
            return l_Call;
        }
        const uint32_t l_Type = OneOf(std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1001});
        tKavriNotificationFilter l_Filter = {};
        l_Filter.handle = Chance(700) ? 0 : AnyHandle();
        l_Filter.kindMask =
            OneOf(std::vector<uint32_t>{KAVRI_KINDS_ALL, KAVRI_KINDS_CHASSIS, KAVRI_KINDS_PERIPHERALS, 0});
        const bool l_WithFilter = Chance(500);
        const tKavriNotificationCallback l_Callback = Chance(80) ? nullptr : Hear;
        const uint64_t l_Context = kRandomContexts[Below(std::size(kRandomContexts))];
        const std::string l_Text = "(" + std::to_string(l_Type) + ", " +
                                   (l_WithFilter ? Hex(l_Filter.handle) + "/" + Hex(l_Filter.kindMask) : "no filter") +
                                   (l_Callback ? "" : ", null callback") + ", " + std::to_string(l_Context) + ")";
        if (l_Pick == 0)
        {
            l_Call.m_Text = "s" + std::to_string(l_Session) + " RegisterNotificationHandler" + l_Text;
            l_Call.m_Result = Kavri_RegisterNotificationHandler(l_Session, l_Type, l_WithFilter ? &l_Filter : nullptr,
                                                                l_Callback, l_Context);
        }
        else
        {
            l_Call.m_Text = "s" + std::to_string(l_Session) + " UnregisterNotificationHandler" + l_Text;
            l_Call.m_Result = Kavri_UnregisterNotificationHandler(l_Session, l_Type, l_WithFilter ? &l_Filter : nullptr,
                                                                  l_Callback, l_Context);
        }
        return l_Call;
    }

    tCall Batch()
    {
        tCall l_Call;
        const uint64_t l_Session = l_Call.m_Session = Session();
        // Inside a batch mostly an end, so that batches stay short and the rack gets its turn.
        const u32 l_Pick =
            m_InBatch ? OneOf(std::vector<u32>{0, 1, 1, 2, 2, 1, 2, 2}) : OneOf(std::vector<u32>{0, 0, 1, 2});
        if (l_Pick == 0)
        {
            l_Call.m_Text = "s" + std::to_string(l_Session) + " StartBatchUpdate()";
            const tView l_Before = m_View;
            l_Call.m_Result = Kavri_StartBatchUpdate(l_Session);
            // A batch whose opening refresh failed is active all the same; a refused one is not.
            if (!m_InBatch && l_Call.m_Result != KAVRI_ERROR_INVALID_ARGUMENT &&
                l_Call.m_Result != KAVRI_ERROR_OPERATION_NOT_SUPPORTED)
            {
                m_InBatch = true;
                m_BatchSession = l_Session;
                m_BeforeBatch = l_Before;
                ++m_Batches;
            }
            return l_Call;
        }
        l_Call.m_Text =
            "s" + std::to_string(l_Session) + (l_Pick == 1 ? " RevertBatchUpdate()" : " FinishBatchUpdate()");
        l_Call.m_Result = l_Pick == 1 ? Kavri_RevertBatchUpdate(l_Session) : Kavri_FinishBatchUpdate(l_Session);
        // Any open session may end the batch: the batch belongs to the thread.
        if (m_InBatch && l_Call.m_Result != KAVRI_ERROR_INVALID_ARGUMENT &&
            l_Call.m_Result != KAVRI_ERROR_NO_BATCH_UPDATE)
        {
            m_InBatch = false;
            l_Call.m_EndsBatch = true;
        }
        return l_Call;
    }

    tCall SessionCall()
    {
        tCall l_Call;
        switch (Below(m_InBatch ? 4 : 5))
        {
        case 0:
        {
            tKavriLastStatus l_Status{};
            l_Call.m_Session = Session();
            l_Call.m_Text = "s" + std::to_string(l_Call.m_Session) + " GetLastStatus()";
            Kavri_GetLastStatus(l_Call.m_Session, MaybeNull(&l_Status));
            l_Call.m_Returns = false;
            return l_Call;
        }
        case 1:
            l_Call.m_Session = Session();
            l_Call.m_Text = "s" + std::to_string(l_Call.m_Session) + " ClearStatus()";
            Kavri_ClearStatus(l_Call.m_Session);
            l_Call.m_Returns = false;
            return l_Call;
        case 2:
            if (m_Second) return Query();
            l_Call.m_Text = Chance(100) ? "Initialize(null)" : "Initialize()";
            l_Call.m_Result = Kavri_Initialize(l_Call.m_Text == "Initialize()" ? &m_Second : nullptr);
            l_Call.m_Recorded = false;
            l_Call.m_Text += " = s" + std::to_string(m_Second);
            return l_Call;
        case 3:
            if (!m_Second) return Query();
            l_Call.m_Text = "Finalize(s" + std::to_string(m_Second) + ")";
            if (m_InBatch)
            {
                // Of another session than the batch's it is refused, and the session stays open; of the batch's
                // own it would end the batch, which the view does not follow.
                if (m_Second == m_BatchSession) return Query();
                Kavri_Finalize(m_Second);
                l_Call.m_Session = m_Second;
                l_Call.m_Refused = true;
                l_Call.m_Returns = false;
                return l_Call;
            }
            Kavri_Finalize(m_Second);
            m_ClosedSession = m_Second;
            m_Second = 0;
            l_Call.m_Returns = false;
            return l_Call;
        default:
            // Every session closes and the library is built again.
            l_Call.m_Text = "restart";
            if (m_Second) Kavri_Finalize(m_Second);
            m_Second = 0;
            Kavri_Finalize(m_Main);
            m_ClosedSession = m_Main;
            OpenMain();
            l_Call.m_Returns = false;
            ++m_Restarts;
            return l_Call;
        }
    }

    // A re-enumeration during which every call of a_pEntryPoint fails with a_Code.
    tCall RefreshWithFailing(const char* a_pEntryPoint, int32_t a_Code, const char* a_pWhat)
    {
        nKavriSimulator::FailCall(a_pEntryPoint, 0, a_Code);
        tCall l_Call;
        l_Call.m_Session = m_Main;
        l_Call.m_Text = "s" + std::to_string(m_Main) + " ReenumerateSystem() " + a_pWhat;
        l_Call.m_Result = Kavri_ReenumerateSystem(m_Main);
        // This also drops a failure of the next regeneration that a move armed before.
        nKavriSimulator::ClearFailures();
        return l_Call;
    }

    tCall Rack()
    {
        static const std::vector<std::string> s_Items = {"left",
                                                         "right",
                                                         "far",
                                                         "aux",
                                                         "main-elink",
                                                         "main-plink",
                                                         "right-port",
                                                         "aux-controller-bridge",
                                                         "left-controller",
                                                         "right-controller",
                                                         "twin",
                                                         "stray"};
        // The items that take a remote PXI-1 chassis or its controller out of the finder's list.
        static const std::set<std::string> s_RemotePxi1 = {
            "left", "right", "main-plink", "right-port", "left-controller", "right-controller", "twin", "stray"};
        tCall l_Call;
        l_Call.m_Returns = false;
        const u32 l_Pick = Below(100);
        if (l_Pick < 10)
        {
            // The next commit's regeneration of the system description files fails.
            nKavriSimulator::FailCall("initPXIEx", 1, kRegenerationFailure);
            l_Call.m_Text = "the next initPXIEx fails";
            ++m_FailedRegenerations;
            return l_Call;
        }
        if (l_Pick < 11 && !m_InBatch)
        {
            // "pxiident.ini" is held open without sharing during one change: its save cannot replace it and
            // fails after its retries (about five seconds), and the commit with it.
            const std::wstring l_Path = RmFolder() + L"pxiident.ini";
            tUniqueHandle l_Held(CreateFileW(l_Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            tCall l_Change = PlausibleChange();
            l_Held.Reset();
            l_Change.m_Text += " with \"pxiident.ini\" held";
            ++m_FailedSaves;
            return l_Change;
        }
        if (m_InBatch) return Query(); // a refresh would wait for the batch's end
        if (l_Pick < 18)
        {
            // The link finder cannot open its lists during one refresh; its controllers and cards are lost for
            // that refresh only.
            ++m_FinderFailures;
            tCall l_Refresh = RefreshWithFailing("qxzubif.dll!nQXPXIFINDER100_openList", kFinderFailure,
                                                 "with the link finder failing");
            l_Refresh.m_Settles = true;
            return l_Refresh;
        }
        if (l_Pick < 21)
        {
            // The PXI services answer no chassis query during one refresh, so no chassis reports routing
            // support until a later refresh; the routes stay, and hold their lines meanwhile.
            ++m_RoutingLosses;
            return RefreshWithFailing("nQXPXIINIT100_getChassisU32Attribute", kRegenerationFailure,
                                      "without routing support");
        }
        const std::string& l_rItem = OneOf(s_Items);
        const bool l_Unplug = !m_Unplugged.contains(l_rItem);
        std::string l_Error;
        const bool l_Done =
            l_Unplug ? nKavriSimulator::Unplug(l_rItem, &l_Error) : nKavriSimulator::Plug(l_rItem, &l_Error);
        EXPECT_TRUE(l_Done) << l_Error;
        if (l_Unplug)
            m_Unplugged.insert(l_rItem);
        else
            m_Unplugged.erase(l_rItem);
        l_Call.m_Text = (l_Unplug ? "unplug " : "plug ") + l_rItem;
        l_Call.m_Settles = s_RemotePxi1.contains(l_rItem);
        ++m_Plugs;
        return l_Call;
    }

    // ---- Checking ----

    void OpenMain()
    {
        const int32_t l_Result = Kavri_Initialize(&m_Main);
        // A library that cannot start again is the worst finding of all: show what it found on the disk.
        ASSERT_LE(0, l_Result) << "seed " << RunSeed() << ": the library does not start; \"pxiident.ini\" holds:\n"
                               << IdentFile();
        ASSERT_EQ(
            0, Kavri_RegisterNotificationHandler(m_Main, KAVRI_NOTIFY_SYSTEM_CHANGED, nullptr, Hear, kRefreshContext));
        ASSERT_EQ(0, m_Records.Register(m_Main));
    }

    void WaitForRefresh(u32 a_Refreshes)
    {
        const ULONGLONG l_End = GetTickCount64() + kHangMs;
        while (g_Refreshes.load() == a_Refreshes)
        {
            const ULONGLONG l_Now = GetTickCount64();
            if (l_Now >= l_End)
            {
                Report({"the system description files changed, and no refresh followed"}, m_History.back());
                return;
            }
            WaitForSingleObject(g_RefreshEvent.Get(), static_cast<DWORD>(l_End - l_Now));
        }
    }

    void Check(const tCall& a_rCall)
    {
        tView l_After = ReadView(m_Main);
        std::vector<std::string> l_Broken = l_After.m_Broken;
        const bool l_Failed = a_rCall.m_Returns && a_rCall.m_Result < 0;
        if (a_rCall.m_MustFail && !l_Failed) l_Broken.push_back("a value outside its range was taken");
        if (l_Failed)
        {
            const std::string l_Differences = Differences(m_View, l_After);
            // A commit that was written before a later step failed has changed the file with the model;
            // a failed finish of a batch takes the model back to where the batch began.
            const bool l_Written = l_After.m_File != m_View.m_File;
            const bool l_BackToBatchStart = a_rCall.m_EndsBatch && Differences(m_BeforeBatch, l_After).empty();
            if (!l_Differences.empty() && !l_Written && !l_BackToBatchStart)
                l_Broken.push_back("the failed call changed the model:\n" + l_Differences);
            if (a_rCall.m_Recorded && a_rCall.m_Result != KAVRI_ERROR_NOT_INITIALIZED &&
                a_rCall.m_LastStatus.code != a_rCall.m_Result)
                l_Broken.push_back("the last status holds " + std::to_string(a_rCall.m_LastStatus.code));
        }
        if (a_rCall.m_Refused)
        {
            // A notification call may fail its argument checks first; a finalise shows only in the last status.
            const bool l_Refused = a_rCall.m_Returns ? a_rCall.m_Result == KAVRI_ERROR_OPERATION_NOT_SUPPORTED ||
                                                           a_rCall.m_Result == KAVRI_ERROR_INVALID_ARGUMENT
                                                     : a_rCall.m_LastStatus.code == KAVRI_ERROR_OPERATION_NOT_SUPPORTED;
            if (!l_Refused)
                l_Broken.push_back("inside the batch a call that waits for a delivery thread was not refused");
        }
        Announce(l_After.m_Handles);
        CheckAnnounced(m_Records.Take(), l_Broken);
        Report(l_Broken, m_History.back());
        Keep(std::move(l_After));
    }

    // The view that the next call starts from; the handles that left it are remembered as gone.
    void Keep(tView a_View)
    {
        for (uint64_t l_Handle : m_View.m_Handles)
            if (std::find(a_View.m_Handles.begin(), a_View.m_Handles.end(), l_Handle) == a_View.m_Handles.end())
                m_Gone.insert(l_Handle);
        m_View = std::move(a_View);
    }

    void Announce(const std::vector<uint64_t>& a_rHandles) { m_Announced.insert(a_rHandles.begin(), a_rHandles.end()); }

    // A removed or changed record must name a component that a list or an earlier added record showed.
    void CheckAnnounced(const std::vector<tKavriNotificationRecord>& a_rRecords, std::vector<std::string>& a_rBroken)
    {
        for (const tKavriNotificationRecord& l_rRecord : a_rRecords)
        {
            if (l_rRecord.type == KAVRI_NOTIFY_ADDED) m_Announced.insert(l_rRecord.handle);
            if ((l_rRecord.type == KAVRI_NOTIFY_REMOVED || l_rRecord.type == KAVRI_NOTIFY_ATTRIBUTE_CHANGED) &&
                !m_Announced.contains(l_rRecord.handle))
                a_rBroken.push_back("a record of type " + std::to_string(l_rRecord.type) + " names handle " +
                                    Hex(l_rRecord.handle) + ", which no list or added record showed");
        }
    }

    // Re-enumerates and waits for the background refresh that regenerated system description files start;
    // then every record of both has been delivered.
    int32_t RefreshAndWait()
    {
        const u64 l_PxiSys = LastWriteTime(m_PxiSys);
        const u64 l_PxieSys = LastWriteTime(m_PxieSys);
        const u32 l_Refreshes = g_Refreshes.load();
        const int32_t l_Result = Kavri_ReenumerateSystem(m_Main);
        if (LastWriteTime(m_PxiSys) != l_PxiSys || LastWriteTime(m_PxieSys) != l_PxieSys) WaitForRefresh(l_Refreshes);
        Kavri_FlushNotificationQueue(m_Main);
        return l_Result;
    }

    // After a move the station comes to rest with one refresh; the refresh after that finds it as it was,
    // and must create nothing and tell nothing.
    void CheckQuietRefresh()
    {
        std::vector<std::string> l_Broken;
        const int32_t l_Settling = RefreshAndWait();
        const std::vector<uint64_t> l_Before = Listed(m_Main, KAVRI_KINDS_ALL, l_Broken);
        Announce(l_Before);
        CheckAnnounced(m_Records.Take(), l_Broken);
        const int32_t l_Quiet = RefreshAndWait();
        const std::vector<tKavriNotificationRecord> l_Records = m_Records.Take();
        CheckAnnounced(l_Records, l_Broken);
        if (l_Settling < 0 || l_Quiet < 0)
            l_Broken.push_back("a refresh of the station at rest failed: " + std::to_string(l_Settling) + ", " +
                               std::to_string(l_Quiet));
        if (Listed(m_Main, KAVRI_KINDS_ALL, l_Broken) != l_Before)
            l_Broken.push_back("a refresh of the station at rest changed the components");
        for (const tKavriNotificationRecord& l_rRecord : l_Records)
            l_Broken.push_back("a refresh of the station at rest posted type " + std::to_string(l_rRecord.type) +
                               " for handle " + Hex(l_rRecord.handle));
        ++m_QuietChecks;
        Report(l_Broken, m_History.back() + " and two refreshes");
        Keep(ReadView(m_Main));
    }

    void Remember(const tCall& a_rCall)
    {
        std::string l_Text = "step " + std::to_string(m_Step) + ": " + a_rCall.m_Text;
        if (a_rCall.m_Returns) l_Text += " -> " + std::to_string(a_rCall.m_Result);
        if (a_rCall.m_Returns && a_rCall.m_Result < 0 && a_rCall.m_LastStatus.code == a_rCall.m_Result)
            l_Text += std::string(" at ") + a_rCall.m_LastStatus.file + ":" + std::to_string(a_rCall.m_LastStatus.line);
        if (m_TraceCalls) std::printf("%s\n", l_Text.c_str());
        m_History.push_back(l_Text);
        if (m_History.size() > kCallsShown) m_History.pop_front();
    }

    void Report(const std::vector<std::string>& a_rBroken, const std::string& a_rWhere)
    {
        if (a_rBroken.empty()) return;
        std::string l_Text;
        for (const std::string& l_rBroken : a_rBroken) l_Text += "  " + l_rBroken + "\n";
        std::string l_Calls;
        if (m_Findings == 0)
            for (const std::string& l_rCall : m_History) l_Calls += "  " + l_rCall + "\n";
        ADD_FAILURE() << "seed " << RunSeed() << ", after " << a_rWhere << ":\n"
                      << l_Text << (l_Calls.empty() ? "" : "the calls before:\n" + l_Calls);
        ++m_Findings;
    }

    const bool m_TraceCalls = std::getenv("KAVRI_TRACE_CALLS") != nullptr;
    std::mt19937 m_Random;
    std::wstring m_PxiSys;
    std::wstring m_PxieSys;
    uint64_t m_Main = 0;
    uint64_t m_Second = 0;
    uint64_t m_ClosedSession = 0;
    bool m_InBatch = false;
    uint64_t m_BatchSession = 0;
    tView m_View;
    tView m_BeforeBatch;
    std::set<uint64_t> m_Gone;
    std::set<uint64_t> m_Announced;
    cComponentRecords m_Records;
    std::set<std::string> m_Unplugged;
    std::string m_SlotPath;
    std::deque<std::string> m_History;
    std::string m_Now;
    u32 m_Step = 0;
    u32 m_Findings = 0;
    u32 m_Plugs = 0;
    u32 m_FailedRegenerations = 0;
    u32 m_FailedSaves = 0;
    u32 m_Batches = 0;
    u32 m_Restarts = 0;
    u32 m_Committed = 0;
    u32 m_FinderFailures = 0;
    u32 m_RoutingLosses = 0;
    u32 m_QuietChecks = 0;
    // Set while a change is made with arguments that may well commit.
    bool m_Plausible = false;
};

} // namespace

TEST(RandomUse, InvariantsHoldAfterEveryCall)
{
    cRandomUse l_Run(RunSeed("random use"));
    l_Run.Run(LongRun() ? kLongRunCalls : kShortRunCalls);
}
