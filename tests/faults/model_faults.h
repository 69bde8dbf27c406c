// What the fault checks through the model share. The program links the model and the exported functions
// themselves, so that its own allocator (counting_allocator.h) sees every allocation the library makes; it
// drives them through the C interface as a caller of kavri.dll would.
//
// The station is the simulator's sample rack, prepared once per test: the two PXI-1 chassis identified,
// a route and a static reservation stored in "pxiident.ini". A scenario then opens the library, makes its
// calls under one fault, and checks: each call ended with success or an error; no lock is left held; no
// entry of "pxiident.ini" is lost and the model agrees with it; the library still works, also from
// another thread; and once it is closed again every allocation it made is freed.
#pragma once

#include "counting_allocator.h"
#include "kavri.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

namespace nKavriFaultTest
{

// How long a call under a fault may take before it counts as hung.
inline constexpr DWORD kHangMs = 120000;

// Installs the sample rack, identifies its PXI-1 chassis and stores a route and a static reservation. Also
// opens and closes the library once more, so that what the process keeps for good (the description
// database, cached paths) exists before any live count is taken.
void PrepareStation();

// The entries of a_rBefore that a_rAfter lacks or holds with another value, as text; empty when none.
std::string ChangedEntries(const nKavriTest::tEntries& a_rBefore, const nKavriTest::tEntries& a_rAfter);

// Whether another thread gets the system state lock (a query of the session returns; with no open session
// there is none to take) and a handle of this process's own gets "kavria.loc". A lock that stays held ends
// the program after kHangMs.
bool LocksAreFree(uint64_t a_Session);

// The stretches of work that are put under a fault: the first Kavri_Initialize; a commit of a line
// reservation, which writes "pxiident.ini" and regenerates the system description files; a commit of a
// chassis number with a handler registered, which also re-reads those files and posts an attribute-changed
// record, together with the flush that waits for its delivery; and a commit of the routing chassis's number
// whose regeneration fails, so that the library takes it back and restores what "pxiident.ini" held.
enum class tScenario
{
    StartUp,
    Commit,
    Delivery,
    FailedCommit,
};
const char* ScenarioName(tScenario a_Scenario);
// The name of a test instantiated with the scenario.
std::string ScenarioTestName(const testing::TestParamInfo<tScenario>& a_rInfo);

// A fault, armed just before the scenario's calls and disarmed just after them.
struct tFault
{
    std::function<void()> m_Arm;
    std::function<void()> m_Disarm;
    std::string m_Name; // for the messages: what fails, and which one
};

// Runs the scenario once under the fault on the prepared station and checks what this file's head says.
// Each check that fails is a test failure that names the fault; true when every check passed.
bool RunScenario(tScenario a_Scenario, const tFault& a_rFault);

} // namespace nKavriFaultTest
