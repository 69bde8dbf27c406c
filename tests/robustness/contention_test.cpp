// Contention: several processes of several threads each change their own trigger line reservation of one
// chassis at the same time, alone or in batches, and the first thread of each process also the number of a
// chassis of its own, which every session hears of through its handler. Every thread also queries, and
// every handler queries back. No update may be lost: inside each batch, after its opening refresh, a thread
// finds what it owns as it last left it, and after each commit its own process answers the new value. At
// the end every process, refreshed, and a process started afresh all show the same values, and those are
// the last each thread committed.
//
// By default 2 processes of 2 threads make 50 commits per thread; with KAVRI_LONG=1 in the environment 4
// processes of 4 threads make 2,000 commits in all, which takes a minute or two:
//   KAVRI_LONG=1 ctest --test-dir build/release -R robustness.contention --output-on-failure
// Every run prints its seed; KAVRI_SEED=<seed> repeats each thread's choices, though not how the threads
// and processes interleave.
#include "robustness_support.h"
#include "system_test_support.h"

#include <memory>
#include <thread>

using namespace nKavriSystemTest;
using namespace nKavriRobustness;
using nKavriTest::cChildProcess;
using nKavriTest::cNamedEvent;

namespace
{

constexpr uint32_t kBusCount = 3; // trigger buses of the 18-slot chassis
constexpr uint32_t kPairCount = kBusCount * KAVRI_TRIGGER_LINE_COUNT;
constexpr uint32_t kMostProcesses = 4;
constexpr DWORD kStepTimeoutMs = 120000;

struct tShape
{
    uint32_t m_Processes;
    uint32_t m_Threads; // per process
    uint32_t m_Commits; // per thread
};
constexpr tShape kShortShape{2, 2, 50};
constexpr tShape kFullShape{4, 4, 125};
static_assert(kFullShape.m_Processes <= kMostProcesses && kFullShape.m_Processes * kFullShape.m_Threads <= kPairCount);

// The chassis whose number the first thread of each process owns, by model, and the two numbers it
// alternates between: kNumberBase + 2 * process and the next.
constexpr const char* kNumberedModels[kMostProcesses] = {"VX-1085", "OX-9", "K-4", "TL-8"};
constexpr uint32_t kNumberBase = 60;

// Where each process reports on the board: the children by their index, then these two.
constexpr uint32_t kNewcomerSlot = kMostProcesses; // the process started once all the others have ended
constexpr uint32_t kParentSlot = kMostProcesses + 1;
constexpr uint32_t kSlotCount = kMostProcesses + 2;

constexpr int kExitStartFailed = 1;
constexpr int kExitFailed = 2;
constexpr int kExitNoBoard = 3;
constexpr int kExitNoSignal = 4;

// What the processes of a run share.
struct tBoard
{
    volatile LONG64 m_Final[kPairCount];            // the last reservation each owner committed
    volatile LONG64 m_FinalNumbers[kMostProcesses]; // the last number each owner committed, or the first
    volatile LONG64 m_Commits;
    volatile LONG64 m_BatchCommits;
    volatile LONG64 m_Reverts;
    volatile LONG64 m_Queries;
    volatile LONG64 m_Records[kSlotCount]; // delivered to each process's handler
    volatile LONG64 m_Views[kSlotCount][kPairCount];
    volatile LONG64 m_NumberViews[kSlotCount][kMostProcesses];
    volatile LONG64 m_Failed;
    char m_Failure[1024];
};

// Reservation n of the chassis, which thread n of the run owns: bus 1 lines 0 to 7, then bus 2, then bus 3.
uint32_t BusOf(uint32_t a_Pair)
{
    return 1 + a_Pair / KAVRI_TRIGGER_LINE_COUNT;
}
uint32_t LineOf(uint32_t a_Pair)
{
    return a_Pair % KAVRI_TRIGGER_LINE_COUNT;
}

std::wstring BoardName(uint64_t a_Seed)
{
    return L"contention-board-" + std::to_wstring(a_Seed);
}
std::wstring ReadyName(uint32_t a_Process)
{
    return L"contention-ready-" + std::to_wstring(a_Process);
}
std::wstring DoneName(uint32_t a_Process)
{
    return L"contention-done-" + std::to_wstring(a_Process);
}
constexpr const wchar_t* kGo = L"contention-go";
constexpr const wchar_t* kAllDone = L"contention-all-done";

// The first failure of the run is kept; later ones only count.
void Report(tBoard& a_rBoard, const std::string& a_What)
{
    if (InterlockedIncrement64(&a_rBoard.m_Failed) == 1)
        std::snprintf(a_rBoard.m_Failure, sizeof(a_rBoard.m_Failure), "%s", a_What.c_str());
}

// Counts the records of one process and asks the library something back, as a real handler would.
struct tHandler
{
    uint64_t m_Session;
    uint64_t m_Chassis;
    tBoard* m_pBoard;
    uint32_t m_Slot;

    static int32_t Callback(const tKavriNotificationRecord* a_pRecord, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tHandler*>(a_Context);
        InterlockedIncrement64(&l_pThis->m_pBoard->m_Records[l_pThis->m_Slot]);
        if (a_pRecord->type == KAVRI_NOTIFY_FAILURE)
            Report(*l_pThis->m_pBoard, "a failure record with code " + std::to_string(a_pRecord->status.code));
        uint32_t l_Value = 0;
        Kavri_GetLineReservation(l_pThis->m_Session, l_pThis->m_Chassis, 1 + a_pRecord->handle % kBusCount, 0,
                                 &l_Value);
        return 0;
    }
};

// What a session answers for everything the threads own.
struct tView
{
    uint32_t m_Reservations[kPairCount] = {};
    uint32_t m_Numbers[kMostProcesses] = {};
};

uint64_t NumberedChassis(uint64_t a_Session, uint32_t a_Process)
{
    return FindByText(a_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, kNumberedModels[a_Process]);
}

// Reads a_rView from a session; false when a read fails.
bool ReadView(uint64_t a_Session, uint64_t a_Chassis, tView& a_rView)
{
    for (uint32_t l_Pair = 0; l_Pair < kPairCount; ++l_Pair)
    {
        if (Kavri_GetLineReservation(a_Session, a_Chassis, BusOf(l_Pair), LineOf(l_Pair),
                                     &a_rView.m_Reservations[l_Pair]) != 0)
            return false;
    }
    for (uint32_t l_Process = 0; l_Process < kMostProcesses; ++l_Process)
    {
        int32_t l_Result = 0;
        a_rView.m_Numbers[l_Process] =
            U32Attribute(a_Session, NumberedChassis(a_Session, l_Process), KAVRI_ATTR_CHASSIS_NUMBER, &l_Result);
        if (l_Result != 0) return false;
    }
    return true;
}

// Brings a session's model up to date with the file: the opening refresh of a batch, then nothing done.
bool Refresh(uint64_t a_Session)
{
    const int32_t l_Started = Kavri_StartBatchUpdate(a_Session);
    const int32_t l_Reverted = Kavri_RevertBatchUpdate(a_Session);
    return l_Started == 0 && l_Reverted == 0;
}

// Something a thread owns and changes: its reservation, or the number of its process's chassis.
struct tOwned
{
    uint64_t m_Session;
    uint64_t m_Chassis; // the chassis of the reservation, or the numbered one
    uint32_t m_Pair;    // a reservation; kPairCount for a number
    uint32_t m_Values[2];
    uint32_t m_Current;
    volatile LONG64* m_pFinal;

    int32_t Get(uint32_t& a_rValue) const
    {
        if (m_Pair < kPairCount)
            return Kavri_GetLineReservation(m_Session, m_Chassis, BusOf(m_Pair), LineOf(m_Pair), &a_rValue);
        int32_t l_Result = 0;
        a_rValue = U32Attribute(m_Session, m_Chassis, KAVRI_ATTR_CHASSIS_NUMBER, &l_Result);
        return l_Result;
    }
    int32_t Set(uint32_t a_Value) const
    {
        if (m_Pair < kPairCount)
            return Kavri_SetLineReservation(m_Session, m_Chassis, BusOf(m_Pair), LineOf(m_Pair), a_Value);
        return Kavri_SetAttribute(m_Session, m_Chassis, KAVRI_ATTR_CHASSIS_NUMBER, &a_Value);
    }
    uint32_t Next() const { return m_Current == m_Values[0] ? m_Values[1] : m_Values[0]; }
    std::string Name() const
    {
        return m_Pair < kPairCount ? "the reservation of bus " + std::to_string(BusOf(m_Pair)) + " line " +
                                         std::to_string(LineOf(m_Pair))
                                   : "a chassis number";
    }
};

// One thread's work: a_Commits changes of what it owns, checked as it goes. Each commit changes the number
// (when the thread owns one) one time in four, the reservation otherwise.
void Work(uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Pair, uint64_t a_Numbered, uint32_t a_Process,
          uint32_t a_Commits, cRandom a_Random, tBoard& a_rBoard)
{
    tOwned l_Reservation{a_Session,
                         a_Chassis,
                         a_Pair,
                         {KAVRI_RESERVATION_DYNAMIC, KAVRI_RESERVATION_STATIC},
                         KAVRI_RESERVATION_DYNAMIC,
                         &a_rBoard.m_Final[a_Pair]};
    tOwned l_Number{a_Session,
                    a_Numbered,
                    kPairCount,
                    {kNumberBase + 2 * a_Process, kNumberBase + 2 * a_Process + 1},
                    static_cast<uint32_t>(Read(a_rBoard.m_FinalNumbers[a_Process])),
                    &a_rBoard.m_FinalNumbers[a_Process]};
    for (uint32_t l_Commit = 1; l_Commit <= a_Commits && Read(a_rBoard.m_Failed) == 0; ++l_Commit)
    {
        tOwned& l_rItem = a_Numbered && a_Random.OneIn(4) ? l_Number : l_Reservation;
        const std::string l_Who = "the owner of " + l_rItem.Name() + ", commit " + std::to_string(l_Commit) + ": ";
        const uint32_t l_New = l_rItem.Next();
        int32_t l_Result = 0;
        uint32_t l_Seen = 0;
        if (a_Random.OneIn(3))
        {
            // Inside the batch this process holds the file's lock and has just re-read it: a lost update
            // shows here.
            if ((l_Result = Kavri_StartBatchUpdate(a_Session)) != 0)
            {
                Kavri_RevertBatchUpdate(a_Session);
                return Report(a_rBoard, l_Who + "a batch did not start: " + std::to_string(l_Result));
            }
            if ((l_Result = l_rItem.Get(l_Seen)) != 0 || l_Seen != l_rItem.m_Current)
            {
                Kavri_RevertBatchUpdate(a_Session);
                return Report(a_rBoard, l_Who + "the batch found " + std::to_string(l_Seen) + " instead of " +
                                            std::to_string(l_rItem.m_Current) + " (the read gave " +
                                            std::to_string(l_Result) + ")");
            }
            if ((l_Result = l_rItem.Set(l_New)) != 0)
            {
                Kavri_RevertBatchUpdate(a_Session);
                return Report(a_rBoard, l_Who + "a change in a batch gave " + std::to_string(l_Result));
            }
            if (a_Random.OneIn(5))
            {
                // A reverted batch leaves nothing behind; the commit is made after it.
                if ((l_Result = Kavri_RevertBatchUpdate(a_Session)) != 0)
                    return Report(a_rBoard, l_Who + "a revert gave " + std::to_string(l_Result));
                InterlockedIncrement64(&a_rBoard.m_Reverts);
                if ((l_Result = l_rItem.Get(l_Seen)) != 0 || l_Seen != l_rItem.m_Current)
                    return Report(a_rBoard, l_Who + "a reverted change stayed");
                l_Result = l_rItem.Set(l_New);
            }
            else
            {
                l_Result = Kavri_FinishBatchUpdate(a_Session);
                InterlockedIncrement64(&a_rBoard.m_BatchCommits);
            }
        }
        else
        {
            l_Result = l_rItem.Set(l_New);
        }
        if (l_Result != 0) return Report(a_rBoard, l_Who + "the commit gave " + std::to_string(l_Result));
        l_rItem.m_Current = l_New;
        Publish(*l_rItem.m_pFinal, l_New);
        InterlockedIncrement64(&a_rBoard.m_Commits);
        // This process's model holds the committed value, whatever the other processes did since.
        if ((l_Result = l_rItem.Get(l_Seen)) != 0 || l_Seen != l_New)
            return Report(a_rBoard, l_Who + "after the commit the model answers " + std::to_string(l_Seen));

        // Queries of what the others change.
        const uint32_t l_Queries = 1 + a_Random.Below(3);
        for (uint32_t l_Query = 0; l_Query < l_Queries; ++l_Query)
        {
            const uint32_t l_Pair = a_Random.Below(kPairCount);
            uint32_t l_Value = 0;
            l_Result = Kavri_GetLineReservation(a_Session, a_Chassis, BusOf(l_Pair), LineOf(l_Pair), &l_Value);
            if (l_Result != 0 || l_Value > KAVRI_RESERVATION_STATIC)
            {
                return Report(a_rBoard, l_Who + "a query gave " + std::to_string(l_Result) + " and the value " +
                                            std::to_string(l_Value));
            }
            uint32_t l_Count = 0;
            if ((l_Result = Kavri_GetComponentCount(a_Session, KAVRI_KINDS_ALL, &l_Count)) != 0)
                return Report(a_rBoard, l_Who + "counting components gave " + std::to_string(l_Result));
            InterlockedIncrement64(&a_rBoard.m_Queries);
        }
    }
}

// Publishes a session's view in slot a_Slot of the board.
bool PublishView(uint64_t a_Session, uint64_t a_Chassis, uint32_t a_Slot, tBoard& a_rBoard)
{
    tView l_View;
    if (!ReadView(a_Session, a_Chassis, l_View)) return false;
    for (uint32_t l_Pair = 0; l_Pair < kPairCount; ++l_Pair)
        Publish(a_rBoard.m_Views[a_Slot][l_Pair], l_View.m_Reservations[l_Pair]);
    for (uint32_t l_Process = 0; l_Process < kMostProcesses; ++l_Process)
        Publish(a_rBoard.m_NumberViews[a_Slot][l_Process], l_View.m_Numbers[l_Process]);
    return true;
}

} // namespace

// Arguments: seed, process index, threads, commits per thread. Waits for the parent's go, works, reports
// done, and once every process is done publishes its refreshed view.
KAVRI_TEST_CHILD(Contender)
{
    const uint64_t l_Seed = std::stoull(a_Args.at(0));
    const uint32_t l_Process = static_cast<uint32_t>(std::stoul(a_Args.at(1)));
    const uint32_t l_Threads = static_cast<uint32_t>(std::stoul(a_Args.at(2)));
    const uint32_t l_Commits = static_cast<uint32_t>(std::stoul(a_Args.at(3)));
    cSharedBlock<tBoard> l_Board(BoardName(l_Seed));
    if (!l_Board.Mapped()) return kExitNoBoard;
    cNamedEvent l_Ready(ReadyName(l_Process)), l_Go(kGo), l_Done(DoneName(l_Process)), l_AllDone(kAllDone);

    cSession l_Session;
    if (l_Session.Result() < 0)
    {
        Report(*l_Board, "Kavri_Initialize gave " + std::to_string(l_Session.Result()));
        return kExitStartFailed;
    }
    const uint64_t l_Chassis = Pxi1ChassisOf(l_Session, "VX-R18");
    tHandler l_Handler{l_Session, l_Chassis, &*l_Board, l_Process};
    if (Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_ALL, nullptr, tHandler::Callback,
                                          reinterpret_cast<uint64_t>(&l_Handler)) != 0)
    {
        Report(*l_Board, "registering a handler failed");
        return kExitFailed;
    }
    l_Ready.Set();
    if (!l_Go.Wait(kStepTimeoutMs)) return kExitNoSignal;

    std::vector<std::thread> l_Workers;
    for (uint32_t l_Thread = 0; l_Thread < l_Threads; ++l_Thread)
    {
        const uint32_t l_Pair = l_Process * l_Threads + l_Thread;
        const uint64_t l_Numbered = l_Thread == 0 ? NumberedChassis(l_Session, l_Process) : 0;
        l_Workers.emplace_back(Work, l_Session.Id(), l_Chassis, l_Pair, l_Numbered, l_Process, l_Commits,
                               cRandom(l_Seed, 1 + l_Pair), std::ref(*l_Board));
    }
    for (auto& l_rWorker : l_Workers) l_rWorker.join();
    l_Done.Set();
    if (!l_AllDone.Wait(kStepTimeoutMs)) return kExitNoSignal;

    if (!Refresh(l_Session) || !PublishView(l_Session, l_Chassis, l_Process, *l_Board))
    {
        Report(*l_Board, "process " + std::to_string(l_Process) + " could not refresh and read its view");
        return kExitFailed;
    }
    return Read(l_Board->m_Failed) == 0 ? 0 : kExitFailed;
}

// A process started after all the others: publishes what it reads from the file at start.
KAVRI_TEST_CHILD(Latecomer)
{
    const uint64_t l_Seed = std::stoull(a_Args.at(0));
    cSharedBlock<tBoard> l_Board(BoardName(l_Seed));
    if (!l_Board.Mapped()) return kExitNoBoard;
    cSession l_Session;
    if (l_Session.Result() < 0) return kExitStartFailed;
    return PublishView(l_Session, Pxi1ChassisOf(l_Session, "VX-R18"), kNewcomerSlot, *l_Board) ? 0 : kExitFailed;
}

TEST(Contention, NoUpdateIsLostAndEveryProcessEndsWithTheSameView)
{
    const uint64_t l_Seed = RunSeed("contention");
    const tShape l_Shape = LongRun() ? kFullShape : kShortShape;
    InstallSampleRack(L"sample.rack");
    cSharedBlock<tBoard> l_Board(BoardName(l_Seed));
    ASSERT_TRUE(l_Board.Mapped());

    // This process watches too, with a handler of its own, and makes no change after the start.
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    const uint64_t l_Chassis = Pxi1ChassisOf(l_Session, "VX-R18");
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, "Velmora", "VX-1018"));
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, Pxi1ChassisOf(l_Session, "TL-R2"), "Tamsin Labs", "TL-8"));
    tView l_First;
    ASSERT_TRUE(ReadView(l_Session, l_Chassis, l_First));
    for (uint32_t l_Process = 0; l_Process < kMostProcesses; ++l_Process)
        Publish(l_Board->m_FinalNumbers[l_Process], l_First.m_Numbers[l_Process]);
    tHandler l_Handler{l_Session, l_Chassis, &*l_Board, kParentSlot};
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_ALL, nullptr, tHandler::Callback,
                                                   reinterpret_cast<uint64_t>(&l_Handler)));

    cNamedEvent l_Go(kGo), l_AllDone(kAllDone);
    std::vector<std::unique_ptr<cNamedEvent>> l_Ready, l_Done;
    std::vector<std::unique_ptr<cChildProcess>> l_Children;
    for (uint32_t l_Process = 0; l_Process < l_Shape.m_Processes; ++l_Process)
    {
        l_Ready.push_back(std::make_unique<cNamedEvent>(ReadyName(l_Process)));
        l_Done.push_back(std::make_unique<cNamedEvent>(DoneName(l_Process)));
        l_Children.push_back(std::make_unique<cChildProcess>(
            "Contender",
            std::vector<std::wstring>{std::to_wstring(l_Seed), std::to_wstring(l_Process),
                                      std::to_wstring(l_Shape.m_Threads), std::to_wstring(l_Shape.m_Commits)}));
        ASSERT_TRUE(l_Children.back()->Started());
    }
    for (uint32_t l_Process = 0; l_Process < l_Shape.m_Processes; ++l_Process)
    {
        ASSERT_TRUE(l_Ready[l_Process]->WaitUnlessEnded(*l_Children[l_Process], kStepTimeoutMs))
            << "process " << l_Process << " did not start: " << l_Board->m_Failure;
    }
    const int64_t l_Began = MicrosecondsNow();
    l_Go.Set();
    for (uint32_t l_Process = 0; l_Process < l_Shape.m_Processes; ++l_Process)
    {
        ASSERT_TRUE(l_Done[l_Process]->WaitUnlessEnded(*l_Children[l_Process], kStepTimeoutMs))
            << "process " << l_Process << " did not finish: " << l_Board->m_Failure;
    }
    const double l_Seconds = static_cast<double>(MicrosecondsNow() - l_Began) / 1e6;
    l_AllDone.Set();
    for (uint32_t l_Process = 0; l_Process < l_Shape.m_Processes; ++l_Process)
        EXPECT_EQ(0, l_Children[l_Process]->Wait(kStepTimeoutMs)) << "process " << l_Process;
    ASSERT_EQ(0, Read(l_Board->m_Failed)) << l_Board->m_Failure;
    EXPECT_EQ(static_cast<int64_t>(l_Shape.m_Processes * l_Shape.m_Threads * l_Shape.m_Commits),
              Read(l_Board->m_Commits));

    cChildProcess l_Latecomer("Latecomer", {std::to_wstring(l_Seed)});
    ASSERT_EQ(0, l_Latecomer.Wait(kStepTimeoutMs));
    ASSERT_TRUE(Refresh(l_Session));
    ASSERT_TRUE(PublishView(l_Session, l_Chassis, kParentSlot, *l_Board));
    auto l_Who = [&](uint32_t a_Slot) {
        return a_Slot == kNewcomerSlot ? std::string("the new process")
               : a_Slot == kParentSlot ? std::string("this process")
                                       : "process " + std::to_string(a_Slot);
    };
    // Every child, this process and the new one.
    std::vector<uint32_t> l_Slots{kParentSlot, kNewcomerSlot};
    for (uint32_t l_Process = 0; l_Process < l_Shape.m_Processes; ++l_Process) l_Slots.push_back(l_Process);
    for (uint32_t l_Slot : l_Slots)
    {
        for (uint32_t l_Pair = 0; l_Pair < kPairCount; ++l_Pair)
        {
            EXPECT_EQ(Read(l_Board->m_Final[l_Pair]), Read(l_Board->m_Views[l_Slot][l_Pair]))
                << l_Who(l_Slot) << ", bus " << BusOf(l_Pair) << " line " << LineOf(l_Pair);
        }
        for (uint32_t l_Process = 0; l_Process < kMostProcesses; ++l_Process)
        {
            EXPECT_EQ(Read(l_Board->m_FinalNumbers[l_Process]), Read(l_Board->m_NumberViews[l_Slot][l_Process]))
                << l_Who(l_Slot) << ", the number of the " << kNumberedModels[l_Process];
        }
    }
    int64_t l_Records = 0;
    for (uint32_t l_Slot : l_Slots) l_Records += Read(l_Board->m_Records[l_Slot]);
    // This process's handler may have heard of a failure since.
    EXPECT_EQ(0, Read(l_Board->m_Failed)) << l_Board->m_Failure;
    std::printf("contention: %u processes of %u threads, %lld commits (%lld in batches, %lld batches reverted), %lld "
                "queries, %lld records delivered, in %.1f s\n",
                l_Shape.m_Processes, l_Shape.m_Threads, static_cast<long long>(Read(l_Board->m_Commits)),
                static_cast<long long>(Read(l_Board->m_BatchCommits)), static_cast<long long>(Read(l_Board->m_Reverts)),
                static_cast<long long>(Read(l_Board->m_Queries)), static_cast<long long>(l_Records), l_Seconds);
}
