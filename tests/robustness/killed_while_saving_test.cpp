// Killed while saving: a process that commits in a loop is killed at a random moment, again and again. After
// every kill "pxiident.ini" must be a whole file that holds every change a call acknowledged, and the next
// process must start from it and be able to write.
//
// The committing process changes the 18-slot chassis of the sample rack: single reservations, a route
// that moves three reservations at once, the chassis number, batches of several of these, and the
// identification of the 8-slot chassis. Every change comes from the run's seed, so each process can replay
// the changes made before it and knows what the file must hold: the state after the last acknowledged
// change, or after the one that was in flight when the kill came.
//
// The check runs twice: as the folder is installed, and with a folder that takes no new file while its files
// stay writable (an installation that lets users write "pxiident.ini" but add nothing beside it), so that
// every save rewrites the file in place. The machine's own file system makes the folder refuse
// (chattr +i), which needs the right to change a file's attributes; without it that run is skipped.
//
// By default each run kills 10 times; with KAVRI_LONG=1 in the environment it kills 200 times, which
// takes a minute or two:
//   KAVRI_LONG=1 ctest --test-dir build/release -R robustness.killed_while_saving --output-on-failure
// Every run prints its seed; KAVRI_SEED=<seed> makes the same changes and the same kill choices again.
#include "file_times.h"
#include "robustness_support.h"
#include "system_test_support.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

using namespace nKavriSystemTest;
using namespace nKavriRobustness;
using nKavriTest::cChildProcess;
using nKavriTest::cNamedEvent;

namespace
{

constexpr uint32_t kBusCount = 3;       // trigger buses of the 18-slot chassis
constexpr uint32_t kRoutedLine = 7;     // the line that only routes change
constexpr uint32_t kRouteSourceBus = 3; // the bus of KAVRI_ROUTE_FROM_BUS3, the one route the changes set
constexpr uint32_t kNumberBase = 100;   // change k gives the 18-slot chassis number kNumberBase + k
constexpr DWORD kStepTimeoutMs = 120000;
// How long chattr may take to make a folder immutable, when it can (else the run is skipped), and to undo it.
constexpr DWORD kRefusalTimeoutMs = 15000;
constexpr DWORD kUndoTimeoutMs = 60000;
constexpr uint32_t kShortKills = 10;
constexpr uint32_t kFullKills = 200;
constexpr uint32_t kMostAcksBeforeKill = 6;
constexpr int64_t kSafetyCap = 100000; // a committer whose parent is gone stops at last

constexpr int kExitStartFailed = 1;
constexpr int kExitWrongState = 2;
constexpr int kExitChangeFailed = 3;
constexpr int kExitNoLedger = 4;

// What the processes of one run share. Once the parent has written the initial number, only the committer
// in flight writes it; the parent reads it after each kill.
struct tLedger
{
    volatile LONG64 m_InitialNumber; // of the 18-slot chassis, before change 1
    volatile LONG64 m_Acked;         // the last change a call acknowledged
    volatile LONG64 m_Pending;       // the change in flight: m_Acked, or m_Acked + 1 while a call runs
    volatile LONG64 m_ChangeMicros;  // how long the last change took
    volatile LONG64 m_StartMicros;   // how long the last Kavri_Initialize took
    volatile LONG64 m_Landed;        // kills whose change in flight the next process found in the file
    volatile LONG64 m_Lost;          // kills whose change in flight was not in the file
    char m_Failure[1024];
};

// What the changes touch, as the model answers it.
struct tRackState
{
    std::array<std::array<uint32_t, KAVRI_TRIGGER_LINE_COUNT>, kBusCount> m_Reservations{};
    uint32_t m_Route = KAVRI_ROUTE_NONE; // of kRoutedLine
    uint32_t m_Number = 0;
    bool m_LeftIdentified = false;

    bool operator==(const tRackState&) const = default;
};

std::string Describe(const tRackState& a_rState)
{
    std::ostringstream l_Text;
    l_Text << "reservations";
    for (const auto& l_rBus : a_rState.m_Reservations)
    {
        l_Text << ' ';
        for (uint32_t l_Value : l_rBus) l_Text << l_Value;
    }
    l_Text << ", route " << a_rState.m_Route << ", number " << a_rState.m_Number << ", 8-slot chassis "
           << (a_rState.m_LeftIdentified ? "identified" : "unidentified");
    return l_Text.str();
}

enum class tChangeKind
{
    kReservation,
    kRoute,
    kNumber,
    kIdentify,
    kBatch,
};

struct tPair
{
    uint32_t m_Bus; // 1 to kBusCount
    uint32_t m_Line;
    bool operator<(const tPair& a_rOther) const
    {
        return m_Bus != a_rOther.m_Bus ? m_Bus < a_rOther.m_Bus : m_Line < a_rOther.m_Line;
    }
};

// Change k of a run: what it touches depends on the seed and on k alone, which way a reservation or a
// route goes on the state before it; every change alters the state.
struct tChange
{
    tChangeKind m_Kind;
    std::vector<tPair> m_Pairs; // reservations toggled between dynamic and static
    uint32_t m_Number = 0;
};

tChange ChangeOf(uint64_t a_Seed, int64_t a_Index)
{
    cRandom l_Random(a_Seed, static_cast<uint64_t>(a_Index));
    tChange l_Change{};
    // In ten changes: four single reservations, a route, two numbers, an identification and two batches.
    const uint32_t l_Roll = l_Random.Below(10);
    l_Change.m_Kind = l_Roll < 4   ? tChangeKind::kReservation
                      : l_Roll < 5 ? tChangeKind::kRoute
                      : l_Roll < 7 ? tChangeKind::kNumber
                      : l_Roll < 8 ? tChangeKind::kIdentify
                                   : tChangeKind::kBatch;
    const uint32_t l_PairCount = l_Change.m_Kind == tChangeKind::kReservation ? 1
                                 : l_Change.m_Kind == tChangeKind::kBatch     ? 2 + l_Random.Below(3)
                                                                              : 0;
    std::set<tPair> l_Pairs;
    while (l_Pairs.size() < l_PairCount) l_Pairs.insert({1 + l_Random.Below(kBusCount), l_Random.Below(kRoutedLine)});
    l_Change.m_Pairs.assign(l_Pairs.begin(), l_Pairs.end());
    l_Change.m_Number = kNumberBase + static_cast<uint32_t>(a_Index);
    return l_Change;
}

void Apply(const tChange& a_rChange, tRackState& a_rState)
{
    for (const tPair& l_rPair : a_rChange.m_Pairs)
    {
        uint32_t& l_rValue = a_rState.m_Reservations[l_rPair.m_Bus - 1][l_rPair.m_Line];
        l_rValue = l_rValue == KAVRI_RESERVATION_DYNAMIC ? KAVRI_RESERVATION_STATIC : KAVRI_RESERVATION_DYNAMIC;
    }
    switch (a_rChange.m_Kind)
    {
    case tChangeKind::kRoute:
    {
        // Routed from bus 3, the line is free on its source and taken on the two other buses.
        const bool l_Routing = a_rState.m_Route == KAVRI_ROUTE_NONE;
        a_rState.m_Route = l_Routing ? KAVRI_ROUTE_FROM_BUS3 : KAVRI_ROUTE_NONE;
        for (uint32_t l_Bus = 1; l_Bus <= kBusCount; ++l_Bus)
        {
            a_rState.m_Reservations[l_Bus - 1][kRoutedLine] =
                l_Routing && l_Bus != kRouteSourceBus ? KAVRI_RESERVATION_ROUTED : KAVRI_RESERVATION_DYNAMIC;
        }
        break;
    }
    case tChangeKind::kNumber:
    case tChangeKind::kBatch:
        a_rState.m_Number = a_rChange.m_Number;
        break;
    case tChangeKind::kIdentify:
        a_rState.m_LeftIdentified = !a_rState.m_LeftIdentified;
        break;
    case tChangeKind::kReservation:
        break;
    }
}

// The state after change a_Index, replayed from the state before change 1.
tRackState StateAfter(uint64_t a_Seed, int64_t a_Index, uint32_t a_InitialNumber)
{
    tRackState l_State;
    l_State.m_Number = a_InitialNumber;
    for (int64_t l_Index = 1; l_Index <= a_Index; ++l_Index) Apply(ChangeOf(a_Seed, l_Index), l_State);
    return l_State;
}

struct tChassisPair
{
    uint64_t m_Right = 0; // 18 slots, three trigger buses
    uint64_t m_Left = 0;  // 8 slots
};

tChassisPair FindChassis(uint64_t a_Session)
{
    return {Pxi1ChassisOf(a_Session, "VX-R18"), Pxi1ChassisOf(a_Session, "TL-R2")};
}

// Reads the state through the C interface; an empty text on success, else what failed.
std::string ReadState(uint64_t a_Session, const tChassisPair& a_rChassis, tRackState& a_rState)
{
    if (!a_rChassis.m_Right || !a_rChassis.m_Left) return "a chassis of the sample rack is missing";
    for (uint32_t l_Bus = 1; l_Bus <= kBusCount; ++l_Bus)
    {
        for (uint32_t l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line)
        {
            const int32_t l_Result = Kavri_GetLineReservation(a_Session, a_rChassis.m_Right, l_Bus, l_Line,
                                                              &a_rState.m_Reservations[l_Bus - 1][l_Line]);
            if (l_Result != 0) return "reading a reservation gave " + std::to_string(l_Result);
        }
    }
    if (const int32_t l_Result = Kavri_GetTriggerRoute(a_Session, a_rChassis.m_Right, kRoutedLine, &a_rState.m_Route))
        return "reading the route gave " + std::to_string(l_Result);
    int32_t l_Result = 0;
    a_rState.m_Number = U32Attribute(a_Session, a_rChassis.m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Result);
    if (l_Result != 0) return "reading the chassis number gave " + std::to_string(l_Result);
    const uint32_t l_Unidentified = U32Attribute(a_Session, a_rChassis.m_Left, KAVRI_ATTR_UNIDENTIFIED, &l_Result);
    if (l_Result != 0) return "reading the 8-slot chassis's identification gave " + std::to_string(l_Result);
    a_rState.m_LeftIdentified = l_Unidentified == 0;
    if (a_rState.m_LeftIdentified && TextAttribute(a_Session, a_rChassis.m_Left, KAVRI_ATTR_MODEL, &l_Result) != "TL-8")
        return "the 8-slot chassis is identified as another model";
    return {};
}

// Makes one change through the C interface; its result.
int32_t Make(const tChange& a_rChange, uint64_t a_Session, const tChassisPair& a_rChassis, const tRackState& a_rBefore)
{
    auto l_Toggle = [&](const tPair& a_rPair) {
        const uint32_t l_Value = a_rBefore.m_Reservations[a_rPair.m_Bus - 1][a_rPair.m_Line];
        return Kavri_SetLineReservation(a_Session, a_rChassis.m_Right, a_rPair.m_Bus, a_rPair.m_Line,
                                        l_Value == KAVRI_RESERVATION_DYNAMIC ? KAVRI_RESERVATION_STATIC
                                                                             : KAVRI_RESERVATION_DYNAMIC);
    };
    switch (a_rChange.m_Kind)
    {
    case tChangeKind::kReservation:
        return l_Toggle(a_rChange.m_Pairs.front());
    case tChangeKind::kRoute:
        return Kavri_SetTriggerRoute(a_Session, a_rChassis.m_Right, kRoutedLine,
                                     a_rBefore.m_Route == KAVRI_ROUTE_NONE ? KAVRI_ROUTE_FROM_BUS3 : KAVRI_ROUTE_NONE);
    case tChangeKind::kNumber:
        return Kavri_SetAttribute(a_Session, a_rChassis.m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &a_rChange.m_Number);
    case tChangeKind::kIdentify:
        return a_rBefore.m_LeftIdentified
                   ? Kavri_IdentifyPxi1Chassis(a_Session, a_rChassis.m_Left, "", "")
                   : Kavri_IdentifyPxi1Chassis(a_Session, a_rChassis.m_Left, "Tamsin Labs", "TL-8");
    case tChangeKind::kBatch:
    {
        int32_t l_Result = Kavri_StartBatchUpdate(a_Session);
        for (const tPair& l_rPair : a_rChange.m_Pairs)
        {
            if (l_Result == 0) l_Result = l_Toggle(l_rPair);
        }
        if (l_Result == 0)
            l_Result =
                Kavri_SetAttribute(a_Session, a_rChassis.m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &a_rChange.m_Number);
        if (l_Result != 0)
        {
            Kavri_RevertBatchUpdate(a_Session);
            return l_Result;
        }
        return Kavri_FinishBatchUpdate(a_Session);
    }
    }
    return KAVRI_ERROR_INTERNAL;
}

int Refuse(tLedger& a_rLedger, int a_ExitCode, const std::string& a_Reason)
{
    std::snprintf(a_rLedger.m_Failure, sizeof(a_rLedger.m_Failure), "%s", a_Reason.c_str());
    return a_ExitCode;
}

std::wstring LedgerName(uint64_t a_Seed)
{
    return L"kill-ledger-" + std::to_wstring(a_Seed);
}
std::wstring StartedName(uint32_t a_Round)
{
    return L"kill-started-" + std::to_wstring(a_Round);
}
std::wstring ReadyName(uint32_t a_Round)
{
    return L"kill-ready-" + std::to_wstring(a_Round);
}

constexpr std::string_view kChassisWord = "Chassis";
constexpr std::string_view kAssignment = " = \""; // between a key and its quoted value

// The sections of an INI file, each with its keys and values as written (values keep their quotes).
using tSections = std::map<std::string, std::map<std::string, std::string>>;

// Why a_Bytes is not a whole "pxiident.ini"; an empty text when it is. Whole means: every line is a
// section name, a key with a quoted value, or empty; the last line is ended; every chassis section has
// its reservation section for each bus of its list and, when it routes, its routing section, each with
// its eight lines; and the 18-slot chassis is there under the number of one of the two candidate states.
std::string WholeFileProblem(const std::string& a_Bytes, uint32_t a_Number, uint32_t a_NextNumber)
{
    if (a_Bytes.empty()) return "the file is empty or missing";
    if (a_Bytes.back() != '\n') return "the last line is not ended";
    std::istringstream l_Lines(a_Bytes);
    std::string l_Line;
    tSections l_Sections;
    std::map<std::string, std::string>* l_pSection = nullptr;
    while (std::getline(l_Lines, l_Line))
    {
        if (!l_Line.empty() && l_Line.back() == '\r') l_Line.pop_back();
        if (l_Line.empty()) continue;
        if (l_Line.front() == '[' && l_Line.back() == ']' && l_Line.size() > 2)
        {
            l_pSection = &l_Sections[l_Line.substr(1, l_Line.size() - 2)];
            continue;
        }
        const size_t l_Equals = l_Line.find(kAssignment);
        const size_t l_Value = l_Equals + kAssignment.size() - 1; // at the opening quote
        if (!l_pSection || l_Equals == std::string::npos || l_Equals == 0 || l_Line.size() < l_Value + 2 ||
            l_Line.back() != '"')
        {
            return "a broken line: \"" + l_Line + "\"";
        }
        (*l_pSection)[l_Line.substr(0, l_Equals)] = l_Line.substr(l_Value);
    }
    auto l_HasEightLines = [&](const std::string& a_Name) {
        const auto l_Found = l_Sections.find(a_Name);
        if (l_Found == l_Sections.end()) return false;
        for (uint32_t l_Line = 0; l_Line < KAVRI_TRIGGER_LINE_COUNT; ++l_Line)
            if (!l_Found->second.count("PXI_Trig" + std::to_string(l_Line))) return false;
        return true;
    };
    for (const auto& [l_Name, l_Keys] : l_Sections)
    {
        const bool l_Numbered = l_Name.rfind(kChassisWord, 0) == 0 && l_Name.size() > kChassisWord.size() &&
                                l_Name.find_first_not_of("0123456789", kChassisWord.size()) == std::string::npos;
        if (!l_Numbered) continue;
        const auto l_Buses = l_Keys.find("TriggerBusList");
        if (l_Buses == l_Keys.end()) return "section " + l_Name + " has no trigger bus list";
        std::istringstream l_List(l_Buses->second.substr(1, l_Buses->second.size() - 2));
        std::string l_Bus;
        while (std::getline(l_List, l_Bus, ','))
        {
            if (!l_HasEightLines(l_Name + "TriggerBus" + l_Bus + "Reservations"))
                return "the reservations of bus " + l_Bus + " of " + l_Name + " are incomplete";
        }
        const auto l_Routing = l_Keys.find("SupportsRouting");
        if (l_Routing != l_Keys.end() && l_Routing->second == "\"true\"" &&
            !l_HasEightLines(l_Name + "TriggerRoutingSource"))
        {
            return "the routes of " + l_Name + " are incomplete";
        }
    }
    for (uint32_t l_Number : {a_Number, a_NextNumber})
    {
        const auto l_Found = l_Sections.find(std::string(kChassisWord) + std::to_string(l_Number));
        if (l_Found != l_Sections.end() && l_Found->second.count("Model") &&
            l_Found->second.at("Model") == "\"VX-1018\"")
            return {};
    }
    return "the 18-slot chassis is not there as chassis " + std::to_string(a_Number) + " or " +
           std::to_string(a_NextNumber);
}

// The name of the file that asks whether a folder takes new files.
constexpr const wchar_t* kProbePrefix = L"probe-";

// The files of a folder, by name, without the probe of whether it takes new ones.
std::vector<std::wstring> FolderListing(const std::wstring& a_Folder)
{
    std::vector<std::wstring> l_Names;
    WIN32_FIND_DATAW l_Data;
    HANDLE l_Find = FindFirstFileW((a_Folder + L"*").c_str(), &l_Data);
    if (l_Find == INVALID_HANDLE_VALUE) return l_Names;
    do
    {
        const bool l_Probe = std::wstring(l_Data.cFileName).rfind(kProbePrefix, 0) == 0;
        if (!(l_Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !l_Probe) l_Names.push_back(l_Data.cFileName);
    } while (FindNextFileW(l_Find, &l_Data));
    FindClose(l_Find);
    std::sort(l_Names.begin(), l_Names.end());
    return l_Names;
}

// The temporary files that killed saves left in a folder.
std::vector<std::wstring> LeftOverTempFiles(const std::wstring& a_Folder)
{
    std::vector<std::wstring> l_Names;
    for (const std::wstring& l_Name : FolderListing(a_Folder))
    {
        if (l_Name.rfind(L"ini$$", 0) == 0) l_Names.push_back(l_Name);
    }
    return l_Names;
}

// Whether a new file can be made in a folder; the one made goes again at once. One closed just as the
// folder stopped taking files stays behind until the folder lets it go.
bool TakesNewFiles(const std::wstring& a_Folder)
{
    const std::wstring l_Probe = a_Folder + kProbePrefix + std::to_wstring(GetCurrentProcessId());
    if (GetFileAttributesW(l_Probe.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(l_Probe.c_str())) return false;
    HANDLE l_File = CreateFileW(l_Probe.c_str(), DELETE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (l_File == INVALID_HANDLE_VALUE) return false;
    CloseHandle(l_File);
    return true;
}

// While it lives, a folder takes no new file, and none of its files can be renamed or deleted, while the
// files themselves stay writable: the machine's file system is asked to make the folder immutable. A
// Windows program cannot wait for a Unix one here, so the effect is polled for.
class cFolderRefusingNewFiles
{
public:
    explicit cFolderRefusingNewFiles(const std::wstring& a_Folder) : m_Folder(a_Folder)
    {
        using tUnixName = char*(CDECL*)(const wchar_t*);
        const auto l_UnixName =
            reinterpret_cast<tUnixName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
        char* l_pPath = l_UnixName ? l_UnixName(a_Folder.c_str()) : nullptr;
        if (!l_pPath) return;
        m_UnixPath.assign(l_pPath, l_pPath + std::strlen(l_pPath));
        HeapFree(GetProcessHeap(), 0, l_pPath);
        m_Refusing = Set(L"+i", false, kRefusalTimeoutMs).empty();
        // A chattr that was only slow must not leave the folder refusing for good.
        if (!m_Refusing) Set(L"-i", true, kUndoTimeoutMs);
    }
    ~cFolderRefusingNewFiles()
    {
        if (m_Refusing)
        {
            EXPECT_EQ("", Set(L"-i", true, kUndoTimeoutMs)) << "the folder may still refuse new files";
        }
    }
    cFolderRefusingNewFiles(const cFolderRefusingNewFiles&) = delete;
    cFolderRefusingNewFiles& operator=(const cFolderRefusingNewFiles&) = delete;

    bool Refusing() const { return m_Refusing; }

private:
    // Runs chattr with a_Change on the folder and waits until the folder takes new files or not; what went
    // wrong, or an empty text.
    std::string Set(const wchar_t* a_Change, bool a_Takes, DWORD a_TimeoutMs)
    {
        std::wstring l_Command = L"/usr/bin/chattr " + std::wstring(a_Change) + L" \"" + m_UnixPath + L"\"";
        STARTUPINFOW l_Startup = {};
        l_Startup.cb = sizeof(l_Startup);
        PROCESS_INFORMATION l_Process = {};
        if (!CreateProcessW(nullptr, l_Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &l_Startup,
                            &l_Process))
            return "chattr could not be started: error " + std::to_string(GetLastError());
        CloseHandle(l_Process.hThread);
        CloseHandle(l_Process.hProcess);
        const ULONGLONG l_Deadline = GetTickCount64() + a_TimeoutMs;
        while (TakesNewFiles(m_Folder) != a_Takes)
        {
            if (GetTickCount64() > l_Deadline) return "chattr ran, but the folder did not change";
            Sleep(10);
        }
        return {};
    }

    std::wstring m_Folder;
    std::wstring m_UnixPath;
    bool m_Refusing = false;
};

} // namespace

// Arguments: seed, round, the number of changes to acknowledge before signalling, and "stop" to end there
// instead of going on until killed. It first checks that the file holds what the ledger says, then
// commits change after change.
KAVRI_TEST_CHILD(Committer)
{
    const uint64_t l_Seed = std::stoull(a_Args.at(0));
    const uint32_t l_Round = static_cast<uint32_t>(std::stoul(a_Args.at(1)));
    const int64_t l_Target = std::stoll(a_Args.at(2));
    const bool l_Stop = a_Args.size() > 3 && a_Args[3] == L"stop";
    cSharedBlock<tLedger> l_Ledger(LedgerName(l_Seed));
    if (!l_Ledger.Mapped()) return kExitNoLedger;
    tLedger& l_rLedger = *l_Ledger;
    cNamedEvent l_Started(StartedName(l_Round)), l_Ready(ReadyName(l_Round));

    l_Started.Set();
    const int64_t l_StartBegan = MicrosecondsNow();
    cSession l_Session;
    if (l_Session.Result() < 0)
        return Refuse(l_rLedger, kExitStartFailed, "Kavri_Initialize gave " + std::to_string(l_Session.Result()));
    Publish(l_rLedger.m_StartMicros, MicrosecondsNow() - l_StartBegan);

    // The file holds the state after the last acknowledged change, or after the one in flight.
    const tChassisPair l_Chassis = FindChassis(l_Session);
    const uint32_t l_InitialNumber = static_cast<uint32_t>(Read(l_rLedger.m_InitialNumber));
    int64_t l_Acked = Read(l_rLedger.m_Acked);
    const int64_t l_Pending = Read(l_rLedger.m_Pending);
    tRackState l_State = StateAfter(l_Seed, l_Acked, l_InitialNumber);
    tRackState l_Found;
    if (const std::string l_Problem = ReadState(l_Session, l_Chassis, l_Found); !l_Problem.empty())
        return Refuse(l_rLedger, kExitWrongState, l_Problem);
    tRackState l_Next = l_State;
    if (l_Pending > l_Acked)
    {
        Apply(ChangeOf(l_Seed, l_Pending), l_Next);
        if (l_Found == l_Next)
        {
            l_State = l_Next;
            l_Acked = l_Pending;
            Publish(l_rLedger.m_Acked, l_Acked);
            Publish(l_rLedger.m_Landed, Read(l_rLedger.m_Landed) + 1);
        }
        else if (l_Found == l_State)
        {
            Publish(l_rLedger.m_Lost, Read(l_rLedger.m_Lost) + 1);
        }
        Publish(l_rLedger.m_Pending, l_Acked);
    }
    if (!(l_Found == l_State))
    {
        return Refuse(l_rLedger, kExitWrongState,
                      "after change " + std::to_string(l_Acked) + " the model starts with " + Describe(l_Found) +
                          " instead of " + Describe(l_State) +
                          (l_Pending > l_Acked ? " or, with the change in flight, " + Describe(l_Next) : ""));
    }

    for (int64_t l_Done = 0; l_Done < kSafetyCap; ++l_Done)
    {
        if (l_Done == l_Target)
        {
            l_Ready.Set();
            if (l_Stop) return 0;
        }
        const int64_t l_Index = l_Acked + 1;
        const tChange l_Change = ChangeOf(l_Seed, l_Index);
        Publish(l_rLedger.m_Pending, l_Index);
        const int64_t l_Began = MicrosecondsNow();
        const int32_t l_Result = Make(l_Change, l_Session, l_Chassis, l_State);
        if (l_Result != 0)
        {
            return Refuse(l_rLedger, kExitChangeFailed,
                          "change " + std::to_string(l_Index) + " of kind " +
                              std::to_string(static_cast<int>(l_Change.m_Kind)) + " gave " + std::to_string(l_Result));
        }
        Apply(l_Change, l_State);
        l_Acked = l_Index;
        Publish(l_rLedger.m_Acked, l_Acked);
        Publish(l_rLedger.m_ChangeMicros, MicrosecondsNow() - l_Began);
        // The process itself answers what it just committed.
        if (const std::string l_Problem = ReadState(l_Session, l_Chassis, l_Found); !l_Problem.empty())
            return Refuse(l_rLedger, kExitWrongState, l_Problem);
        if (!(l_Found == l_State))
        {
            return Refuse(l_rLedger, kExitWrongState,
                          "right after change " + std::to_string(l_Acked) + " the model answers " + Describe(l_Found) +
                              " instead of " + Describe(l_State));
        }
    }
    return 0;
}

namespace
{

// One run of the check, in a folder that takes new files or not.
void KillWhileSaving(const char* a_pName, bool a_FolderRefuses)
{
    const uint64_t l_Seed = RunSeed(a_pName);
    const uint32_t l_Kills = LongRun() ? kFullKills : kShortKills;
    InstallSampleRack(L"sample.rack");
    cSharedBlock<tLedger> l_Ledger(LedgerName(l_Seed));
    ASSERT_TRUE(l_Ledger.Mapped());
    {
        // The 18-slot chassis can route once it is identified.
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        const tChassisPair l_Chassis = FindChassis(l_Session);
        ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis.m_Right, "Velmora", "VX-1018"));
        Publish(l_Ledger->m_InitialNumber, U32Attribute(l_Session, l_Chassis.m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    }
    const std::wstring l_Folder = RmFolder();
    const std::vector<std::wstring> l_FilesBefore = FolderListing(l_Folder);
    std::unique_ptr<cFolderRefusingNewFiles> l_Refusing;
    if (a_FolderRefuses)
    {
        l_Refusing = std::make_unique<cFolderRefusingNewFiles>(l_Folder);
        if (!l_Refusing->Refusing()) GTEST_SKIP() << "this machine cannot make a folder refuse new files";
    }

    cRandom l_Random(l_Seed, 0);
    uint32_t l_StartKills = 0;
    const int64_t l_Began = MicrosecondsNow();
    for (uint32_t l_Round = 0; l_Round < l_Kills; ++l_Round)
    {
        // Now and then the kill comes while the process starts, which synchronises and saves too.
        const bool l_DuringStart = l_Random.OneIn(8);
        const int64_t l_Target = l_DuringStart ? 0 : 1 + l_Random.Below(kMostAcksBeforeKill);
        cNamedEvent l_Started(StartedName(l_Round)), l_Ready(ReadyName(l_Round));
        cChildProcess l_Child("Committer",
                              {std::to_wstring(l_Seed), std::to_wstring(l_Round), std::to_wstring(l_Target)});
        ASSERT_TRUE(l_Child.Started());
        cNamedEvent& l_rSignal = l_DuringStart ? l_Started : l_Ready;
        if (!l_rSignal.WaitUnlessEnded(l_Child, kStepTimeoutMs))
        {
            const int l_Exit = l_Child.Wait(0);
            FAIL() << "round " << l_Round << ": the committer ended with " << l_Exit
                   << " before the kill: " << l_Ledger->m_Failure;
        }
        // The kill lands at a random point of the start-up or of the change in flight: nothing waits for it.
        const int64_t l_Span = Read(l_DuringStart ? l_Ledger->m_StartMicros : l_Ledger->m_ChangeMicros);
        const int64_t l_Until =
            MicrosecondsNow() + (l_Span > 0 ? l_Random.Below(static_cast<uint32_t>(l_Span) + 1) : 0);
        while (MicrosecondsNow() < l_Until) YieldProcessor();
        l_Child.Kill();
        l_StartKills += l_DuringStart ? 1 : 0;

        const int64_t l_Acked = Read(l_Ledger->m_Acked);
        const int64_t l_Pending = Read(l_Ledger->m_Pending);
        const uint32_t l_InitialNumber = static_cast<uint32_t>(Read(l_Ledger->m_InitialNumber));
        const uint32_t l_Number = StateAfter(l_Seed, l_Acked, l_InitialNumber).m_Number;
        const uint32_t l_NextNumber = StateAfter(l_Seed, l_Pending, l_InitialNumber).m_Number;
        const std::string l_Problem = WholeFileProblem(IdentFile(), l_Number, l_NextNumber);
        ASSERT_EQ("", l_Problem) << "round " << l_Round << ", after change " << l_Acked << ":\n" << IdentFile();
    }

    // The temporary files that killed saves left are taken over once older than any save takes, and then
    // all at once: the saves of the process after the last kill, which checks the file and writes once
    // more, leave nothing behind in the folder.
    for (const std::wstring& l_Name : LeftOverTempFiles(l_Folder))
    {
        nKavriTest::SetLastWriteTime(l_Folder + l_Name, nKavriTest::LastWriteTime(l_Folder + l_Name) -
                                                            3600 * nKavriTest::kFileTimeOneSecond);
    }
    const size_t l_LeftOver = LeftOverTempFiles(l_Folder).size();
    cNamedEvent l_Started(StartedName(l_Kills)), l_Ready(ReadyName(l_Kills));
    cChildProcess l_Last("Committer", {std::to_wstring(l_Seed), std::to_wstring(l_Kills), L"1", L"stop"});
    ASSERT_EQ(0, l_Last.Wait(kStepTimeoutMs)) << l_Ledger->m_Failure;
    EXPECT_EQ(l_FilesBefore, FolderListing(l_Folder));

    std::printf("%s: %u kills (%u during start-up), %lld changes acknowledged, %lld changes in flight found saved and "
                "%lld not, %zu temporary files left by killed saves, %.1f s\n",
                a_pName, l_Kills, l_StartKills, static_cast<long long>(Read(l_Ledger->m_Acked)),
                static_cast<long long>(Read(l_Ledger->m_Landed)), static_cast<long long>(Read(l_Ledger->m_Lost)),
                l_LeftOver, static_cast<double>(MicrosecondsNow() - l_Began) / 1e6);
}

} // namespace

TEST(KilledWhileSaving, EveryAcknowledgedChangeSurvivesAndTheNextProcessWrites)
{
    KillWhileSaving("killed while saving", false);
}

TEST(KilledWhileSaving, InAFolderThatTakesNoNewFileEveryChangeSurvivesTheRewriteInPlace)
{
    KillWhileSaving("killed while saving in place", true);
}
