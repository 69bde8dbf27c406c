#include "model_faults.h"

#include "api/library_lifecycle.h"
#include "qxkrel/unique_handle.h"
#include "simulator_control.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

namespace nKavriFaultTest
{

namespace
{

using nKavriTest::tEntries;
using nQXKREL000::tUniqueHandle;

// The 18-slot chassis that routes across three trigger buses, and the line whose reservation a commit
// changes; the 8-slot chassis whose number a delivery changes, and the number it takes.
constexpr const char* kRoutingControllerModel = "VX-R18";
constexpr const char* kRoutingChassisModel = "VX-1018";
constexpr uint32_t kCommitBus = 2;
constexpr uint32_t kCommitLine = 5;
constexpr const char* kNumberedControllerModel = "TL-R2";
constexpr const char* kNumberedChassisModel = "TL-8";
constexpr uint32_t kOtherChassisNumber = 9;
constexpr uint32_t kNoValue = 0xFFFFFFFF;
// What the PXI services answer to a regeneration that the failed commit asks for.
constexpr int32_t kRegenerationFailure = -26804;

// The process level of the library: what its entry point would do at load and unload, and the stand-ins
// kept loaded.
class cLibraryProcess : public testing::Environment
{
public:
    void SetUp() override
    {
        // An exception that meets a noexcept function, or an abort, ends the program: say where.
        std::set_terminate([] {
            PrintCallers("terminate");
            std::abort();
        });
        std::signal(SIGABRT, [](int) { PrintCallers("abort"); });
        // Each time a stand-in library is loaded and used, its thread runtime takes a thread-local index and
        // never gives it back; a few hundred starts of the library, each loading them afresh, would use up
        // the process's indexes. Held here, they stay loaded, and the library's loads only count up.
        for (const char* l_pLibrary : {nKavriSimulator::kPciBridgeLibrary, nKavriSimulator::kControllerLibrary,
                                       nKavriSimulator::kLinkFinderLibrary, nKavriSimulator::kMonitorFinderLibrary})
            LoadLibraryA(l_pLibrary);
        nKavri_3_0::LibraryAttachDetach(nKavri_3_0::kAttachProcess, false);
    }
    void TearDown() override { nKavri_3_0::LibraryAttachDetach(nKavri_3_0::kDetachProcess, false); }
};
[[maybe_unused]] testing::Environment* const g_pLibraryProcess = testing::AddGlobalTestEnvironment(new cLibraryProcess);

// What the prepared station looks like through the interface, and the numbers it gave the two chassis.
std::string g_ReferenceSummary;
uint32_t g_PreparedNumber = 0;
uint32_t g_PreparedRoutingNumber = 0;

// Counts the records a handler receives.
class cRecordCount
{
public:
    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        ++reinterpret_cast<cRecordCount*>(a_Context)->m_Count;
        return 0;
    }
    uint64_t Context() { return reinterpret_cast<uint64_t>(this); }
    int Count() const { return m_Count.load(); }

private:
    std::atomic<int> m_Count{0};
};

// Runs a_Call on this thread; a call that has not returned after kHangMs ends the program with a message,
// since nothing else could stop it.
void WithoutHang(const std::string& a_rWhat, const std::function<void()>& a_Call)
{
    struct tWatch
    {
        const std::string* m_pWhat;
        tUniqueHandle m_Done;
    } l_Watch{&a_rWhat, tUniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
    auto l_Watchdog = [](void* a_pWatch) -> DWORD {
        const auto* l_pWatch = static_cast<const tWatch*>(a_pWatch);
        if (WaitForSingleObject(l_pWatch->m_Done.Get(), kHangMs) == WAIT_OBJECT_0) return 0;
        std::fprintf(stderr, "a call hangs under %s\n", l_pWatch->m_pWhat->c_str());
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
        return 1;
    };
    const tUniqueHandle l_Thread(CreateThread(nullptr, 0, l_Watchdog, &l_Watch, 0, nullptr));
    // The watchdog is let go and joined on every way out, an exception of the call's included.
    struct tRelease
    {
        const tWatch& m_rWatch;
        const tUniqueHandle& m_rThread;
        ~tRelease()
        {
            SetEvent(m_rWatch.m_Done.Get());
            if (m_rThread) WaitForSingleObject(m_rThread.Get(), INFINITE);
        }
    } l_Release{l_Watch, l_Thread};
    a_Call();
}

// A call on a thread of its own, so that a lock this thread holds does not let it through; the program
// ends when it does not return within kHangMs.
void OnAnotherThread(const std::function<void()>& a_Call)
{
    auto l_Run = [](void* a_pCall) -> DWORD {
        (*static_cast<const std::function<void()>*>(a_pCall))();
        return 0;
    };
    const tUniqueHandle l_Thread(
        CreateThread(nullptr, 0, l_Run, const_cast<std::function<void()>*>(&a_Call), 0, nullptr));
    ASSERT_TRUE(l_Thread);
    if (WaitForSingleObject(l_Thread.Get(), kHangMs) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "a call on another thread hangs: a lock is left held\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
}

// A handle of this process's own gets an exclusive lock on "kavria.loc", or the file is not there. The
// library's background threads may hold it for a moment after a change (the regenerated system files
// signal a refresh), so the lock is waited for; a lock left held makes the program end (OnAnotherThread).
bool FileLockIsFree()
{
    const std::wstring l_Path = nKavriTest::IdentFilePath();
    const std::wstring l_LockPath = l_Path.substr(0, l_Path.find_last_of(L'\\') + 1) + L"kavria.loc";
    const tUniqueHandle l_File(CreateFileW(l_LockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!l_File) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool l_Taken = false;
    OnAnotherThread([&] {
        // The whole range, as the library's lock takes it.
        OVERLAPPED l_Range = {};
        l_Taken = LockFileEx(l_File.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &l_Range);
        if (l_Taken) UnlockFileEx(l_File.Get(), 0, MAXDWORD, MAXDWORD, &l_Range);
    });
    return l_Taken;
}

// Another thread gets the system state lock: a query of the session returns.
void ExpectStateLockFree(uint64_t a_Session)
{
    int32_t l_Result = 0;
    OnAnotherThread([&] {
        uint32_t l_Count = 0;
        l_Result = Kavri_GetComponentCount(a_Session, KAVRI_KINDS_ALL, &l_Count);
    });
    EXPECT_EQ(0, l_Result);
}

tEntries IdentEntries()
{
    return nKavriTest::EntriesOf(nKavriTest::ReadFileBytes(nKavriTest::IdentFilePath()));
}

std::string LastStatusText(uint64_t a_Session)
{
    tKavriLastStatus l_Status{};
    Kavri_GetLastStatus(a_Session, &l_Status);
    return std::to_string(l_Status.code) + " at " + l_Status.file + ":" + std::to_string(l_Status.line);
}

uint32_t U32Of(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id)
{
    uint32_t l_Value = 0;
    uint32_t l_Size = sizeof(l_Value);
    return Kavri_GetAttribute(a_Session, a_Handle, a_Id, &l_Value, &l_Size) == 0 ? l_Value : kNoValue;
}

std::string TextOf(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id)
{
    char l_Text[256] = {};
    uint32_t l_Size = sizeof(l_Text);
    const int32_t l_Result = Kavri_GetAttribute(a_Session, a_Handle, a_Id, l_Text, &l_Size);
    if (l_Result != 0) return "error " + std::to_string(l_Result);
    return l_Text;
}

std::vector<uint64_t> Handles(uint64_t a_Session, uint32_t a_KindMask)
{
    uint32_t l_Count = 0;
    Kavri_GetComponentList(a_Session, a_KindMask, nullptr, &l_Count);
    std::vector<uint64_t> l_Handles(l_Count);
    if (l_Count != 0 && Kavri_GetComponentList(a_Session, a_KindMask, l_Handles.data(), &l_Count) != 0)
        l_Handles.clear();
    return l_Handles;
}

uint64_t ChassisOfController(uint64_t a_Session, const char* a_pModel)
{
    for (uint64_t l_Handle : Handles(a_Session, KAVRI_KINDS_CONTROLLERS))
    {
        if (TextOf(a_Session, l_Handle, KAVRI_ATTR_MODEL) != a_pModel) continue;
        uint64_t l_Chassis = 0;
        if (Kavri_GetContainingChassis(a_Session, l_Handle, &l_Chassis) == 0) return l_Chassis;
    }
    return 0;
}

// The components of an open session as text, one line each (kind, vendor and model when identified),
// sorted: the order of handles depends on the order in which the components were found.
std::string ComponentSummary(uint64_t a_Session)
{
    std::vector<std::string> l_Lines;
    for (uint64_t l_Handle : Handles(a_Session, KAVRI_KINDS_ALL))
    {
        std::string l_Line = std::to_string(U32Of(a_Session, l_Handle, KAVRI_ATTR_COMPONENT_KIND));
        if (U32Of(a_Session, l_Handle, KAVRI_ATTR_UNIDENTIFIED) != 1)
        {
            l_Line.append(" ").append(TextOf(a_Session, l_Handle, KAVRI_ATTR_VENDOR));
            l_Line.append(" ").append(TextOf(a_Session, l_Handle, KAVRI_ATTR_MODEL));
        }
        l_Lines.push_back(std::move(l_Line));
    }
    std::sort(l_Lines.begin(), l_Lines.end());
    std::string l_Summary;
    for (const std::string& l_rLine : l_Lines) l_Summary.append(l_rLine).append("\n");
    return l_Summary;
}

// The section "Chassis<n>" whose model is a_pModel, and its number (kNoValue when there is none).
std::string ChassisSection(const tEntries& a_rEntries, const char* a_pModel)
{
    for (const auto& [l_rSection, l_rKeys] : a_rEntries)
    {
        const auto l_Model = l_rKeys.find("Model");
        if (l_rSection.starts_with("Chassis") && l_Model != l_rKeys.end() && l_Model->second == a_pModel)
            return l_rSection;
    }
    return {};
}

uint32_t ChassisNumberIn(const tEntries& a_rEntries, const char* a_pModel)
{
    const std::string l_Section = ChassisSection(a_rEntries, a_pModel);
    return l_Section.empty() ? kNoValue : static_cast<uint32_t>(std::stoul(l_Section.substr(7)));
}

// One value that a scenario changes: where it lies in the model and in "pxiident.ini", and how it is set.
struct tChange
{
    // The chassis that holds the value; found before the fault is armed, so that the fault meets the commit.
    std::function<uint64_t(uint64_t a_Session)> m_Chassis;
    std::function<uint32_t(uint64_t a_Session, uint64_t a_Chassis)> m_Read;
    std::function<int32_t(uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Value)> m_Write;
    std::function<uint32_t(const tEntries&)> m_Stored;
    // The entries without the changed value, so that the rest can be compared.
    std::function<tEntries(const tEntries&)> m_Others;
    uint32_t m_First = 0;  // the value the fault's commit sets when the model holds m_Second
    uint32_t m_Second = 0; // ... and the other way round
};

uint32_t ReservationOf(const std::string& a_rText)
{
    if (a_rText == "dynamic") return KAVRI_RESERVATION_DYNAMIC;
    if (a_rText == "static") return KAVRI_RESERVATION_STATIC;
    if (a_rText == "routed") return KAVRI_RESERVATION_ROUTED;
    return kNoValue;
}

// The reservation of the commit line on the routing chassis.
tChange ReservationChange()
{
    auto l_Key = [](const tEntries& a_rEntries) -> std::pair<std::string, std::string> {
        const std::string l_Chassis = ChassisSection(a_rEntries, kRoutingChassisModel);
        return {l_Chassis + "TriggerBus" + std::to_string(kCommitBus) + "Reservations",
                "PXI_Trig" + std::to_string(kCommitLine)};
    };
    tChange l_Change;
    l_Change.m_Chassis = [](uint64_t a_Session) { return ChassisOfController(a_Session, kRoutingControllerModel); };
    l_Change.m_Read = [](uint64_t a_Session, uint64_t a_Chassis) {
        uint32_t l_Value = kNoValue;
        Kavri_GetLineReservation(a_Session, a_Chassis, kCommitBus, kCommitLine, &l_Value);
        return l_Value;
    };
    l_Change.m_Write = [](uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Value) {
        return Kavri_SetLineReservation(a_Session, a_Chassis, kCommitBus, kCommitLine, a_Value);
    };
    l_Change.m_Stored = [l_Key](const tEntries& a_rEntries) {
        const auto [l_Section, l_Name] = l_Key(a_rEntries);
        const auto l_Found = a_rEntries.find(l_Section);
        if (l_Found == a_rEntries.end() || !l_Found->second.contains(l_Name)) return kNoValue;
        return ReservationOf(l_Found->second.at(l_Name));
    };
    l_Change.m_Others = [l_Key](const tEntries& a_rEntries) {
        tEntries l_Others = a_rEntries;
        const auto [l_Section, l_Name] = l_Key(a_rEntries);
        if (l_Others.contains(l_Section)) l_Others[l_Section].erase(l_Name);
        return l_Others;
    };
    l_Change.m_First = KAVRI_RESERVATION_STATIC;
    l_Change.m_Second = KAVRI_RESERVATION_DYNAMIC;
    return l_Change;
}

// The number of a chassis, found by its controller's and its own model. Its sections carry the number in
// their names, so the others are compared with that number taken out.
tChange NumberChange(const char* a_pControllerModel, const char* a_pChassisModel, uint32_t a_PreparedNumber)
{
    tChange l_Change;
    l_Change.m_Chassis = [a_pControllerModel](uint64_t a_Session) {
        return ChassisOfController(a_Session, a_pControllerModel);
    };
    l_Change.m_Read = [](uint64_t a_Session, uint64_t a_Chassis) {
        return U32Of(a_Session, a_Chassis, KAVRI_ATTR_CHASSIS_NUMBER);
    };
    l_Change.m_Write = [](uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Value) {
        return Kavri_SetAttribute(a_Session, a_Chassis, KAVRI_ATTR_CHASSIS_NUMBER, &a_Value);
    };
    l_Change.m_Stored = [a_pChassisModel](const tEntries& a_rEntries) {
        return ChassisNumberIn(a_rEntries, a_pChassisModel);
    };
    l_Change.m_Others = [a_pChassisModel](const tEntries& a_rEntries) {
        const uint32_t l_Number = ChassisNumberIn(a_rEntries, a_pChassisModel);
        const std::string l_Prefix = "Chassis" + std::to_string(l_Number);
        tEntries l_Others;
        for (const auto& [l_rSection, l_rKeys] : a_rEntries)
        {
            const bool l_Numbered = l_rSection.starts_with(l_Prefix) && (l_rSection.size() == l_Prefix.size() ||
                                                                         !std::isdigit(l_rSection[l_Prefix.size()]));
            l_Others[l_Numbered ? "Chassis#" + l_rSection.substr(l_Prefix.size()) : l_rSection] = l_rKeys;
        }
        return l_Others;
    };
    l_Change.m_First = kOtherChassisNumber;
    l_Change.m_Second = a_PreparedNumber;
    return l_Change;
}

// The first Kavri_Initialize under the fault, and the checks of a start that failed or succeeded.
void StartUnderFault(const tFault& a_rFault, const tEntries& a_rBefore)
{
    uint64_t l_Session = 0;
    int32_t l_Result = 0;
    WithoutHang(a_rFault.m_Name, [&] {
        a_rFault.m_Arm();
        l_Result = Kavri_Initialize(&l_Session);
        a_rFault.m_Disarm();
    });
    EXPECT_EQ(l_Result < 0, l_Session == 0) << l_Result;
    EXPECT_TRUE(FileLockIsFree());
    EXPECT_EQ("", ChangedEntries(a_rBefore, IdentEntries()));
    if (l_Session == 0) return;
    ExpectStateLockFree(l_Session);
    Kavri_Finalize(l_Session);
}

// The change after the fault, without it: the value takes the other one, the model and the file hold it,
// and in the delivery scenario its record is delivered.
void ExpectNextCommitWorks(tScenario a_Scenario, uint64_t a_Session, uint64_t a_Chassis, const tChange& a_rChange,
                           uint32_t a_Old, uint32_t a_New, const cRecordCount& a_rRecords)
{
    const uint32_t l_Next = a_rChange.m_Read(a_Session, a_Chassis) == a_New ? a_Old : a_New;
    const int l_Delivered = a_rRecords.Count();
    EXPECT_LE(0, a_rChange.m_Write(a_Session, a_Chassis, l_Next));
    EXPECT_EQ(l_Next, a_rChange.m_Read(a_Session, a_Chassis));
    EXPECT_EQ(l_Next, a_rChange.m_Stored(IdentEntries()));
    if (a_Scenario == tScenario::Delivery)
    {
        EXPECT_LE(0, Kavri_FlushNotificationQueue(a_Session));
        EXPECT_LT(l_Delivered, a_rRecords.Count()) << "no record delivered after the fault";
    }
}

// What a failed commit may leave: "pxiident.ini" holds what it held before or, when even the restore could
// not be made, the whole change set, never a part of it; the model holds the old value. A store left so reads
// the file again before the next change, so that the next commit finds the model and the file in agreement.
void ExpectTakenBack(uint64_t a_Session, uint64_t a_Chassis, const tChange& a_rChange, const tEntries& a_rBefore,
                     int32_t a_Commit, uint32_t a_Old, uint32_t a_New)
{
    EXPECT_GT(0, a_Commit) << "a commit whose regeneration failed reported success";
    const tEntries l_After = IdentEntries();
    EXPECT_EQ("", ChangedEntries(a_rChange.m_Others(a_rBefore), a_rChange.m_Others(l_After)));
    const uint32_t l_Stored = a_rChange.m_Stored(l_After);
    EXPECT_TRUE(l_Stored == a_Old || l_Stored == a_New) << "stored " << l_Stored;
    EXPECT_EQ(a_Old, a_rChange.m_Read(a_Session, a_Chassis));
}

// The change committed under the fault (with a handler that hears of it, and the flush that waits for the
// delivery, in the delivery scenario; with the regeneration failing in the failed-commit scenario) and its
// checks; then the next commit, without the fault.
void CommitUnderFault(tScenario a_Scenario, const tFault& a_rFault, const tChange& a_rChange, const tEntries& a_rBefore)
{
    uint64_t l_Session = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    cRecordCount l_Records;
    const uint64_t l_Chassis = a_rChange.m_Chassis(l_Session);
    const uint32_t l_Old = a_rChange.m_Read(l_Session, l_Chassis);
    EXPECT_TRUE(l_Old == a_rChange.m_First || l_Old == a_rChange.m_Second) << l_Old;
    const uint32_t l_New = l_Old == a_rChange.m_Second ? a_rChange.m_First : a_rChange.m_Second;
    if (a_Scenario == tScenario::Delivery)
    {
        EXPECT_EQ(0, Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES, nullptr,
                                                       cRecordCount::Callback, l_Records.Context()));
    }
    const bool l_MustFail = a_Scenario == tScenario::FailedCommit;
    if (l_MustFail)
    {
        EXPECT_TRUE(nKavriSimulator::FailCall("initPXIEx", 0, kRegenerationFailure));
    }
    int32_t l_Commit = 0;
    int32_t l_Flush = 0;
    WithoutHang(a_rFault.m_Name, [&] {
        a_rFault.m_Arm();
        l_Commit = a_rChange.m_Write(l_Session, l_Chassis, l_New);
        if (a_Scenario == tScenario::Delivery) l_Flush = Kavri_FlushNotificationQueue(l_Session);
        a_rFault.m_Disarm();
    });
    if (l_MustFail)
    {
        EXPECT_TRUE(nKavriSimulator::ClearFailures());
    }
    SCOPED_TRACE("value " + std::to_string(l_Old) + " to " + std::to_string(l_New) + ", commit " +
                 std::to_string(l_Commit) + ", flush " + std::to_string(l_Flush) + ", last status " +
                 LastStatusText(l_Session));
    // A warning is a success: an unusable finder, say, during the re-read that follows the commit.
    ExpectStateLockFree(l_Session);
    EXPECT_TRUE(FileLockIsFree());
    if (l_MustFail)
    {
        ExpectTakenBack(l_Session, l_Chassis, a_rChange, a_rBefore, l_Commit, l_Old, l_New);
    }
    else
    {
        // Nothing else in the file moved; the model and the file agree on the value. A commit that
        // succeeded holds the new one; a failed one the old one, unless only a re-read after the commit
        // failed.
        const tEntries l_After = IdentEntries();
        EXPECT_EQ("", ChangedEntries(a_rChange.m_Others(a_rBefore), a_rChange.m_Others(l_After)));
        const uint32_t l_Model = a_rChange.m_Read(l_Session, l_Chassis);
        EXPECT_EQ(l_Model, a_rChange.m_Stored(l_After)) << "the model and the file disagree";
        if (l_Commit >= 0)
            EXPECT_EQ(l_New, l_Model);
        else
            EXPECT_TRUE(l_Model == l_Old || l_Model == l_New) << l_Model;
    }

    ExpectNextCommitWorks(a_Scenario, l_Session, l_Chassis, a_rChange, l_Old, l_New, l_Records);
    Kavri_Finalize(l_Session);
}

// The number of failed checks of the running test so far.
int FailedChecks()
{
    const testing::TestResult* l_pResult = testing::UnitTest::GetInstance()->current_test_info()->result();
    int l_Failed = 0;
    for (int l_Index = 0; l_Index < l_pResult->total_part_count(); ++l_Index)
        l_Failed += l_pResult->GetTestPartResult(l_Index).failed() ? 1 : 0;
    return l_Failed;
}

// The report of a failed check keeps memory of its own: after one, the count cannot be compared.
void ExpectNoneLeft(i64 a_Live, int a_FailedBefore, const char* a_pWhen)
{
    if (FailedChecks() != a_FailedBefore) return;
    EXPECT_EQ(a_Live, LiveAllocations()) << "allocations left once the library was closed " << a_pWhen;
}

// The next start works, on another thread (a lock this thread still held would let this thread in),
// and sees the prepared station.
void StartAgain()
{
    std::string l_Summary;
    int32_t l_Start = 0;
    OnAnotherThread([&] {
        uint64_t l_Next = 0;
        l_Start = Kavri_Initialize(&l_Next);
        if (l_Start >= 0) l_Summary = ComponentSummary(l_Next);
        Kavri_Finalize(l_Next);
    });
    EXPECT_LE(0, l_Start);
    EXPECT_EQ(g_ReferenceSummary, l_Summary);
}

void RunChecks(tScenario a_Scenario, const tFault& a_rFault, int a_FailedBefore)
{
    SCOPED_TRACE(std::string(ScenarioName(a_Scenario)) + ", " + a_rFault.m_Name);
    const tEntries l_Before = IdentEntries();
    tChange l_Change = ReservationChange();
    if (a_Scenario == tScenario::Delivery)
        l_Change = NumberChange(kNumberedControllerModel, kNumberedChassisModel, g_PreparedNumber);
    else if (a_Scenario == tScenario::FailedCommit)
        l_Change = NumberChange(kRoutingControllerModel, kRoutingChassisModel, g_PreparedRoutingNumber);

    // What the checks themselves allocate is freed before the count is compared, so that only the
    // library's own allocations remain.
    const i64 l_Live = LiveAllocations();
    if (a_Scenario == tScenario::StartUp)
        StartUnderFault(a_rFault, l_Before);
    else
        CommitUnderFault(a_Scenario, a_rFault, l_Change, l_Before);
    ExpectNoneLeft(l_Live, a_FailedBefore, "after the fault");
    StartAgain();
    ExpectNoneLeft(l_Live, a_FailedBefore, "after the next start");
}

} // namespace

void PrepareStation()
{
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::InstallRack(nKavriSimulator::SampleRackFolder() + L"sample.rack", &l_Error))
        << l_Error;
    uint64_t l_Session = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    const uint64_t l_Right = ChassisOfController(l_Session, kRoutingControllerModel);
    const uint64_t l_Left = ChassisOfController(l_Session, kNumberedControllerModel);
    EXPECT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Right, "Velmora", kRoutingChassisModel));
    EXPECT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Left, "Tamsin Labs", kNumberedChassisModel));
    EXPECT_EQ(0, Kavri_SetTriggerRoute(l_Session, l_Right, 1, KAVRI_ROUTE_FROM_BUS3));
    EXPECT_EQ(0, Kavri_SetLineReservation(l_Session, l_Right, 1, 0, KAVRI_RESERVATION_STATIC));
    g_ReferenceSummary = ComponentSummary(l_Session);
    Kavri_Finalize(l_Session);
    g_PreparedNumber = ChassisNumberIn(IdentEntries(), kNumberedChassisModel);
    g_PreparedRoutingNumber = ChassisNumberIn(IdentEntries(), kRoutingChassisModel);
    ASSERT_NE(kNoValue, g_PreparedNumber);
    ASSERT_NE(kNoValue, g_PreparedRoutingNumber);
    // Once more, so that what the process keeps beyond a session (descriptions read, paths cached) is there.
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    EXPECT_EQ(g_ReferenceSummary, ComponentSummary(l_Session));
    Kavri_Finalize(l_Session);
}

std::string ChangedEntries(const nKavriTest::tEntries& a_rBefore, const nKavriTest::tEntries& a_rAfter)
{
    std::string l_Changes;
    for (const auto& [l_rSection, l_rKeys] : a_rBefore)
    {
        const auto l_After = a_rAfter.find(l_rSection);
        for (const auto& [l_rKey, l_rValue] : l_rKeys)
        {
            const bool l_Present = l_After != a_rAfter.end() && l_After->second.contains(l_rKey);
            const std::string l_Now = l_Present ? l_After->second.at(l_rKey) : std::string("(missing)");
            if (l_Now != l_rValue)
                l_Changes += "[" + l_rSection + "] " + l_rKey + ": " + l_rValue + " -> " + l_Now + "\n";
        }
    }
    return l_Changes;
}

bool LocksAreFree(uint64_t a_Session)
{
    // The query returns, whatever it answers: with an open session it has taken the state lock.
    OnAnotherThread([&] {
        uint32_t l_Count = 0;
        Kavri_GetComponentCount(a_Session, KAVRI_KINDS_ALL, &l_Count);
    });
    return FileLockIsFree();
}

const char* ScenarioName(tScenario a_Scenario)
{
    switch (a_Scenario)
    {
    case tScenario::StartUp:
        return "start-up";
    case tScenario::Commit:
        return "commit";
    case tScenario::FailedCommit:
        return "failed commit";
    default:
        return "delivery";
    }
}

std::string ScenarioTestName(const testing::TestParamInfo<tScenario>& a_rInfo)
{
    switch (a_rInfo.param)
    {
    case tScenario::StartUp:
        return "StartUp";
    case tScenario::Commit:
        return "Commit";
    case tScenario::FailedCommit:
        return "FailedCommit";
    default:
        return "Delivery";
    }
}

bool RunScenario(tScenario a_Scenario, const tFault& a_rFault)
{
    const int l_FailedBefore = FailedChecks();
    RunChecks(a_Scenario, a_rFault, l_FailedBefore);
    return FailedChecks() == l_FailedBefore;
}

} // namespace nKavriFaultTest
