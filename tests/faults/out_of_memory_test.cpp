// Out of memory: through the first Kavri_Initialize, a commit of a line reservation, the delivery of a
// commit's record to a handler, and a commit that fails and is taken back, each allocation the library
// makes fails in turn, once, on whichever thread makes it. Every call must then return success or an error, leave no
// lock held, lose no entry of "pxiident.ini", leave the library working, and free all it allocated once it is closed
// (model_faults.h).
//
// A short run (CI) tries an even sample of the allocations from an offset chosen by a printed seed; the
// full length, every allocation, with KAVRI_LONG=1; KAVRI_SEED=<seed> repeats a short run.
// KAVRI_FAULT=<n> tries the n-th allocation alone, and KAVRI_FAULT_TRACE=1 prints the calls that lead to
// each failing allocation, for addr2line.
#include "fault_steps.h"
#include "model_faults.h"

#include <cstdio>

using namespace nKavriFaultTest;

namespace
{

// The number of allocations of each scenario tried in a short run.
constexpr u64 kShortRunFaults = 60;
// A run stops after this many failing allocations that broke a check.
constexpr u32 kMostFaultsReported = 10;

class OutOfMemory : public testing::TestWithParam<tScenario>
{
protected:
    void SetUp() override
    {
        RunSeed("out of memory");
        PrepareStation();
    }
};

tFault AllocationFault(u64 a_Nth)
{
    return {[a_Nth] { ArmAllocationFailure(a_Nth); }, [] { DisarmAllocationFailure(); },
            "allocation " + std::to_string(a_Nth)};
}

} // namespace

TEST_P(OutOfMemory, EveryAllocationFailsInTurn)
{
    // A run without a failure counts the allocations; a run whose chosen allocation is never reached ends
    // the loop, however the count varies with the threads' timing.
    u64 l_Expected = 0;
    RunScenario(GetParam(),
                {[] { ArmAllocationFailure(0); }, [&] { l_Expected = AllocationsSinceArm(); }, "no failure"});
    ASSERT_FALSE(HasFailure());
    const cFaultSteps l_Steps(l_Expected, kShortRunFaults);
    std::printf("%s: %llu allocations, failing %s\n", ScenarioName(GetParam()),
                static_cast<unsigned long long>(l_Expected), l_Steps.Describe().c_str());
    u64 l_Tried = 0;
    u32 l_Found = 0;
    for (u64 l_Nth = l_Steps.First(); l_Nth != 0 && l_Found < kMostFaultsReported; l_Nth = l_Steps.Next(l_Nth))
    {
        const bool l_Passed = RunScenario(GetParam(), AllocationFault(l_Nth));
        if (!AllocationFailed()) break;
        ++l_Tried;
        if (!l_Passed) ++l_Found;
    }
    std::printf("%s: %llu failing allocations tried\n", ScenarioName(GetParam()),
                static_cast<unsigned long long>(l_Tried));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, OutOfMemory,
                         testing::Values(tScenario::StartUp, tScenario::Commit, tScenario::Delivery,
                                         tScenario::FailedCommit),
                         ScenarioTestName);
