// Driver calls failing in turn: through the first Kavri_Initialize, a commit of a line reservation, and a
// commit whose record is delivered to a handler, each call that the library makes into the stand-in driver
// libraries fails in turn, once, with an error of that library. The checks are those of the out-of-memory
// run (model_faults.h): success or an error, no lock left held, no entry of "pxiident.ini" lost, the
// library working afterwards, and nothing left allocated once it is closed.
//
// A run without a failure counts the calls of each entry point (the simulator's call counts); then the
// i-th call of each entry point fails, for every i up to its count. The counts are small, so CI runs the
// whole length; KAVRI_FAULT_TRACE and KAVRI_FAULT do not apply here.
#include "entry_points.h"
#include "model_faults.h"
#include "simulator_control.h"

#include <array>
#include <cstdio>
#include <string>

using namespace nKavriFaultTest;
using nKavriSimulator::tEntryPoint;

namespace
{

// The error a failing call answers: the PXI services report their own code, the other libraries an
// operating-system failure.
i32 FailureCodeOf(tEntryPoint a_Entry)
{
    const auto& l_rInfo = nKavriSimulator::EntryPointInfo(a_Entry);
    return l_rInfo.m_Library == nKavriSimulator::tLibrary::PxiServices ? KAVRI_ERROR_PXI_SERVICES
                                                                       : KAVRI_ERROR_OS_FAULT;
}

// "library.dll!function", which names one entry point of one library.
std::string QualifiedName(tEntryPoint a_Entry)
{
    const auto& l_rInfo = nKavriSimulator::EntryPointInfo(a_Entry);
    return std::string(nKavriSimulator::LibraryFileName(l_rInfo.m_Library)) + "!" + l_rInfo.m_Name;
}

// By entry point. A fixed array: the counts are taken inside the span whose allocations must balance.
using tCallCounts = std::array<u64, nKavriSimulator::kEntryPointCount>;

tCallCounts CallCounts()
{
    tCallCounts l_Counts{};
    for (u32 l_Index = 0; l_Index < nKavriSimulator::kEntryPointCount; ++l_Index)
        l_Counts[l_Index] = nKavriSimulator::CallCount(QualifiedName(static_cast<tEntryPoint>(l_Index)).c_str());
    return l_Counts;
}

class DriverFailures : public testing::TestWithParam<tScenario>
{
protected:
    void SetUp() override { PrepareStation(); }
};

} // namespace

TEST_P(DriverFailures, EveryCallFailsInTurn)
{
    tCallCounts l_Before;
    tCallCounts l_After;
    ASSERT_TRUE(
        RunScenario(GetParam(), {[&] { l_Before = CallCounts(); }, [&] { l_After = CallCounts(); }, "no failure"}));
    u32 l_Tried = 0;
    for (u32 l_Index = 0; l_Index < nKavriSimulator::kEntryPointCount; ++l_Index)
    {
        const auto l_Entry = static_cast<tEntryPoint>(l_Index);
        const std::string l_Name = QualifiedName(l_Entry);
        const u64 l_Calls = l_After[l_Index] - l_Before[l_Index];
        if (l_Calls != 0)
            std::printf("%s: %llu calls of %s\n", ScenarioName(GetParam()), static_cast<unsigned long long>(l_Calls),
                        l_Name.c_str());
        for (u64 l_Nth = 1; l_Nth <= l_Calls; ++l_Nth)
        {
            tFault l_Fault{[&] {
                               ASSERT_TRUE(nKavriSimulator::FailCall(l_Name.c_str(), static_cast<u32>(l_Nth),
                                                                     FailureCodeOf(l_Entry)));
                           },
                           [] { nKavriSimulator::ClearFailures(); }, l_Name + " call " + std::to_string(l_Nth)};
            RunScenario(GetParam(), l_Fault);
            nKavriSimulator::ClearFailures();
            ++l_Tried;
        }
    }
    std::printf("%s: %u failing calls tried\n", ScenarioName(GetParam()), l_Tried);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DriverFailures,
                         testing::Values(tScenario::StartUp, tScenario::Commit, tScenario::Delivery), ScenarioTestName);
