// Start and stop: one process builds the library and tears it down again and again, each time with a
// little work in between that leaves threads, queued records, a second session or an open batch for the
// tear-down to deal with. No cycle may hang, and once the first cycles have warmed up the process, its
// handles, threads and heap may not grow.
//
// By default the check runs 20 cycles; with KAVRI_LONG=1 in the environment it runs 500, which takes a
// minute or two:
//   KAVRI_LONG=1 ctest --test-dir build/release -R robustness.start_stop --output-on-failure
// Every run prints its seed; KAVRI_SEED=<seed> repeats its choice of work for each cycle.
#include "robustness_support.h"
#include "system_test_support.h"

#include <tlhelp32.h>

#include <atomic>
#include <thread>

using namespace nKavriSystemTest;
using namespace nKavriRobustness;

namespace
{

constexpr uint32_t kShortCycles = 20;
constexpr uint32_t kFullCycles = 500;
constexpr uint32_t kWarmUpCycles = 5;
constexpr uint32_t kReportEvery = 50;
constexpr DWORD kCycleTimeoutMs = 60000;

// How much the process may grow from the end of the warm-up to the end of the run. The three figures are
// exact counts, taken between two cycles, when no session is open and every thread the library started has
// been joined, and after the frees that Wine's heap checks hold back have been flushed; the warm-up does
// every kind of work, so that Wine and the C runtime have set up what they keep for good. Under Wine nothing
// grows at all, in either preset. So no handle and no thread may be added; the heap may grow by 4 KB, room
// for a buffer that the runtime makes once for a path that only a later cycle's mix of work reaches. A leak
// of one small block (32 bytes with its header) in every cycle goes beyond that within 130 cycles, so the
// full run catches it; a leaked handle or thread fails even the short run.
constexpr DWORD kHandleNoise = 0;
constexpr uint32_t kThreadNoise = 0;
constexpr uint64_t kHeapNoiseBytes = 4096;

constexpr const char* kDriverLibraries[] = {nKavriSimulator::kPciBridgeLibrary, nKavriSimulator::kControllerLibrary,
                                            nKavriSimulator::kLinkFinderLibrary,
                                            nKavriSimulator::kMonitorFinderLibrary};

// What the process holds between cycles, when no session is open.
struct tFootprint
{
    DWORD m_Handles = 0;
    uint32_t m_Threads = 0;
    uint64_t m_HeapBytes = 0; // in busy blocks, over all heaps of the process
    uint64_t m_HeapBlocks = 0;
};

uint32_t ThreadCount()
{
    HANDLE l_Snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (l_Snapshot == INVALID_HANDLE_VALUE) return 0;
    uint32_t l_Count = 0;
    THREADENTRY32 l_Entry{};
    l_Entry.dwSize = sizeof(l_Entry);
    for (BOOL l_More = Thread32First(l_Snapshot, &l_Entry); l_More; l_More = Thread32Next(l_Snapshot, &l_Entry))
    {
        if (l_Entry.th32OwnerProcessID == GetCurrentProcessId()) ++l_Count;
    }
    CloseHandle(l_Snapshot);
    return l_Count;
}

void AddHeap(HANDLE a_Heap, tFootprint& a_rFootprint)
{
    if (!HeapLock(a_Heap)) return;
    PROCESS_HEAP_ENTRY l_Entry{};
    while (HeapWalk(a_Heap, &l_Entry))
    {
        if (l_Entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
        {
            a_rFootprint.m_HeapBytes += l_Entry.cbData;
            ++a_rFootprint.m_HeapBlocks;
        }
    }
    HeapUnlock(a_Heap);
}

// Wine answers GetProcessHandleCount with 0; the handles are then counted by asking after every handle
// value up to a bound far above what the process holds.
constexpr uintptr_t kHandleValueStep = 4;
constexpr uintptr_t kHandleValueLimit = 0x10000;

DWORD HandleCount()
{
    DWORD l_Count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &l_Count) && l_Count != 0) return l_Count;
    l_Count = 0;
    for (uintptr_t l_Value = kHandleValueStep; l_Value < kHandleValueLimit; l_Value += kHandleValueStep)
    {
        DWORD l_Flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(l_Value), &l_Flags)) ++l_Count;
    }
    return l_Count;
}

// Wine's heap checks hold back up to a thousand freed blocks, which a walk still reports as busy, so that
// a late use of one is caught. Blocks of a known size freed here take their places first.
constexpr uint32_t kPendingFrees = 2048;
constexpr SIZE_T kFlushBlockBytes = 16;

void FlushPendingFrees(HANDLE a_Heap)
{
    std::vector<void*> l_Blocks(kPendingFrees);
    for (void*& l_pBlock : l_Blocks) l_pBlock = HeapAlloc(a_Heap, 0, kFlushBlockBytes);
    for (void* l_pBlock : l_Blocks)
    {
        if (l_pBlock) HeapFree(a_Heap, 0, l_pBlock);
    }
}

constexpr DWORD kSpareHeapSlots = 16; // for heaps made between the two calls

tFootprint Measure()
{
    tFootprint l_Footprint;
    l_Footprint.m_Handles = HandleCount();
    l_Footprint.m_Threads = ThreadCount();
    std::vector<HANDLE> l_Heaps(GetProcessHeaps(0, nullptr) + kSpareHeapSlots);
    l_Heaps.resize(GetProcessHeaps(static_cast<DWORD>(l_Heaps.size()), l_Heaps.data()));
    for (HANDLE l_Heap : l_Heaps) FlushPendingFrees(l_Heap);
    for (HANDLE l_Heap : l_Heaps) AddHeap(l_Heap, l_Footprint);
    return l_Footprint;
}

// Like a real handler, asks the library something back for each record.
struct tListener
{
    uint64_t m_Session = 0;

    static int32_t Callback(const tKavriNotificationRecord*, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<tListener*>(a_Context);
        uint32_t l_Count = 0;
        Kavri_GetComponentCount(l_pThis->m_Session, KAVRI_KINDS_ALL, &l_Count);
        return 0;
    }
};

// The work of one cycle between its start and its stop.
struct tCycleWork
{
    bool m_Handler;        // a handler registered, so the existing components are reported to it
    bool m_SecondSession;  // a second session, with a delivery thread of its own
    bool m_Commit;         // a chassis number committed, which queues a record for every session
    bool m_Flush;          // the queue flushed after the commit, rather than dropped by the stop
    bool m_Batch;          // a batch left open on this thread, which the stop of its session reverts
    bool m_FirstStopsLast; // with two sessions, the first one opened is stopped last

    // Every kind of work, the choices that exclude each other taken in turn.
    static tCycleWork Everything(uint32_t a_Cycle)
    {
        return {true, true, true, a_Cycle % 2 == 1, a_Cycle % 2 == 0, a_Cycle % 3 == 0};
    }
    static tCycleWork Random(cRandom& a_rRandom)
    {
        tCycleWork l_Work{};
        l_Work.m_Handler = a_rRandom.OneIn(2);
        l_Work.m_SecondSession = a_rRandom.OneIn(4);
        l_Work.m_Commit = a_rRandom.OneIn(3);
        l_Work.m_Flush = a_rRandom.OneIn(2);
        l_Work.m_Batch = a_rRandom.OneIn(6);
        l_Work.m_FirstStopsLast = a_rRandom.OneIn(2);
        return l_Work;
    }
};

// Two free numbers for the 18-slot chassis, which each commit swaps.
constexpr uint32_t kNumbers[] = {40, 41};

// One start and stop; an empty text when every call answered as it should.
std::string Cycle(const tCycleWork& a_rWork)
{
    uint64_t l_Session = 0;
    if (const int32_t l_Result = Kavri_Initialize(&l_Session); l_Result < 0)
        return "Kavri_Initialize gave " + std::to_string(l_Result);
    std::string l_Problem;
    tListener l_Listener{l_Session};
    if (a_rWork.m_Handler &&
        Kavri_RegisterNotificationHandler(l_Session, KAVRI_NOTIFY_ALL, nullptr, tListener::Callback,
                                          reinterpret_cast<uint64_t>(&l_Listener)) != 0)
    {
        l_Problem = "registering a handler failed";
    }
    uint64_t l_Second = 0;
    if (a_rWork.m_SecondSession && Kavri_Initialize(&l_Second) < 0) l_Problem = "a second session did not open";
    const uint64_t l_Right = Pxi1ChassisOf(l_Session, "VX-R18");
    if (a_rWork.m_Commit)
    {
        int32_t l_Read = 0;
        const uint32_t l_Number = U32Attribute(l_Session, l_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Read) == kNumbers[0]
                                      ? kNumbers[1]
                                      : kNumbers[0];
        if (l_Read != 0 || Kavri_SetAttribute(l_Session, l_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Number) != 0)
            l_Problem = "a commit failed";
        if (a_rWork.m_Flush && Kavri_FlushNotificationQueue(l_Session) != 0) l_Problem = "a flush failed";
    }
    if (a_rWork.m_Batch)
    {
        if (Kavri_StartBatchUpdate(l_Session) != 0) l_Problem = "a batch did not start";
        if (Kavri_SetLineReservation(l_Session, l_Right, 1, 0, KAVRI_RESERVATION_STATIC) != 0)
            l_Problem = "a change in a batch failed";
    }
    // A batch's own session stops first: stopping another one inside a batch may deadlock.
    const bool l_FirstStopsFirst = a_rWork.m_Batch || !a_rWork.m_FirstStopsLast;
    if (l_FirstStopsFirst) Kavri_Finalize(l_Session);
    if (l_Second) Kavri_Finalize(l_Second);
    if (!l_FirstStopsFirst) Kavri_Finalize(l_Session);
    return l_Problem;
}

} // namespace

TEST(StartStop, NoCycleHangsAndNothingGrows)
{
    const uint64_t l_Seed = RunSeed("start and stop");
    const uint32_t l_Cycles = LongRun() ? kFullCycles : kShortCycles;
    InstallSampleRack(L"sample.rack");
    {
        // The 18-slot chassis can hold reservations once it is identified.
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, Pxi1ChassisOf(l_Session, "VX-R18"), "Velmora", "VX-1018"));
    }

    // The simulator's stand-ins for the driver libraries link their C++ and thread runtimes statically, and
    // each load of one takes a thread-local storage slot and a 73 KB exception pool that its unload never
    // gives back: loaded and unloaded 500 times they would swamp what is measured, and exhaust the slots.
    // This process keeps them loaded instead, and checks at the end that the library let go of them.
    for (const char* l_pLibrary : kDriverLibraries) ASSERT_TRUE(LoadLibraryA(l_pLibrary)) << l_pLibrary;
    // The cycles run on a thread of their own, so that a hung one is reported by number, and the process is
    // measured there between two cycles, when no session is open.
    HANDLE l_CycleDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<uint32_t> l_Done{0};
    std::atomic<bool> l_Stop{false}, l_Finished{false};
    std::string l_Problem;
    tFootprint l_AfterWarmUp, l_AtEnd;
    const int64_t l_Began = MicrosecondsNow();
    std::thread l_Runner([&] {
        cRandom l_Random(l_Seed, 0);
        for (uint32_t l_Cycle = 1; l_Cycle <= l_Cycles && !l_Stop; ++l_Cycle)
        {
            // The warm-up does every kind of work once, so that what the process sets up on first use is
            // in place before it is measured.
            const tCycleWork l_Work =
                l_Cycle <= kWarmUpCycles ? tCycleWork::Everything(l_Cycle) : tCycleWork::Random(l_Random);
            l_Problem = Cycle(l_Work);
            if (l_Cycle == kWarmUpCycles) l_AfterWarmUp = Measure();
            if (l_Cycle % kReportEvery == 0)
            {
                const tFootprint l_Now = Measure();
                std::printf("start and stop: after %u cycles %lu handles, %u threads, %llu heap bytes in %llu blocks\n",
                            l_Cycle, static_cast<unsigned long>(l_Now.m_Handles), l_Now.m_Threads,
                            static_cast<unsigned long long>(l_Now.m_HeapBytes),
                            static_cast<unsigned long long>(l_Now.m_HeapBlocks));
                std::fflush(stdout);
            }
            if (l_Cycle == l_Cycles) l_AtEnd = Measure();
            l_Done = l_Cycle;
            if (!l_Problem.empty() || l_Cycle == l_Cycles) l_Finished = true;
            SetEvent(l_CycleDone);
            if (l_Finished) return;
        }
    });
    bool l_Hung = false;
    while (!l_Finished && !l_Hung) l_Hung = WaitForSingleObject(l_CycleDone, kCycleTimeoutMs) != WAIT_OBJECT_0;
    if (l_Hung)
    {
        // The hung thread cannot be joined; the process ends with it.
        l_Stop = true;
        l_Runner.detach();
        FAIL() << "cycle " << l_Done + 1 << " did not end";
    }
    l_Runner.join();
    CloseHandle(l_CycleDone);
    ASSERT_EQ("", l_Problem) << "in cycle " << l_Done;

    std::printf("start and stop: %u cycles in %.1f s; from cycle %u to the end: handles %lu -> %lu, threads %u -> %u, "
                "heap %llu -> %llu bytes in %llu -> %llu blocks\n",
                l_Cycles, static_cast<double>(MicrosecondsNow() - l_Began) / 1e6, kWarmUpCycles,
                static_cast<unsigned long>(l_AfterWarmUp.m_Handles), static_cast<unsigned long>(l_AtEnd.m_Handles),
                l_AfterWarmUp.m_Threads, l_AtEnd.m_Threads, static_cast<unsigned long long>(l_AfterWarmUp.m_HeapBytes),
                static_cast<unsigned long long>(l_AtEnd.m_HeapBytes),
                static_cast<unsigned long long>(l_AfterWarmUp.m_HeapBlocks),
                static_cast<unsigned long long>(l_AtEnd.m_HeapBlocks));
    EXPECT_LE(l_AtEnd.m_Handles, l_AfterWarmUp.m_Handles + kHandleNoise);
    EXPECT_LE(l_AtEnd.m_Threads, l_AfterWarmUp.m_Threads + kThreadNoise);
    EXPECT_LE(l_AtEnd.m_HeapBytes, l_AfterWarmUp.m_HeapBytes + kHeapNoiseBytes);
    for (const char* l_pLibrary : kDriverLibraries)
    {
        FreeLibrary(GetModuleHandleA(l_pLibrary));
        EXPECT_EQ(nullptr, GetModuleHandleA(l_pLibrary)) << l_pLibrary << " is still loaded";
    }
}
