// A process-wide replacement of every form of the global operator new and delete that counts the
// allocations still alive and can make one chosen allocation fail, on whichever thread it happens: the
// throwing forms then raise std::bad_alloc, the nothrow forms return null. With KAVRI_FAULT_TRACE set in
// the environment, the addresses of the calls that lead to the failing allocation go to stderr.
#pragma once

#include "qxkrel/types.h"

namespace nKavriFaultTest
{

// Starts a new count of allocations from zero. With a_FailAt n > 0 the n-th allocation counted from now
// fails (once); with 0 none fails and the allocations are only counted.
void ArmAllocationFailure(u64 a_FailAt);
// Ends the failing; the count goes on.
void DisarmAllocationFailure();
// The allocations counted since the last ArmAllocationFailure, the failed one included.
u64 AllocationsSinceArm();
// Whether the chosen allocation has been reached and failed.
bool AllocationFailed();
// The allocations made and not yet freed, over the whole run of the process.
i64 LiveAllocations();

// Prints a_pWhat and the addresses of the calls that lead here to stderr, as addr2line takes them.
void PrintCallers(const char* a_pWhat);

} // namespace nKavriFaultTest
