// What the benchmark measures with: a clock that leaves out the time spent inside the simulator's
// libraries, the heap a process holds, the allocations that kavri.dll makes, and the processor time a
// process uses.
#pragma once

#include "qxkrel/types.h"

#include <windows.h>

namespace nKavriBenchmark
{

// Seconds on the performance counter since the clock was started, less the time this process spent inside
// the simulator meanwhile.
class cLibraryClock
{
public:
    cLibraryClock() { Restart(); }
    void Restart();
    double Seconds() const;
    // The simulator's share of the time since the start.
    double SimulatorSeconds() const;

private:
    LARGE_INTEGER m_Start = {};
    double m_SimulatorAtStart = 0;
};

// The bytes in use in every heap of the process.
u64 HeapBytesInUse();

// The processor time, user and kernel, of the whole process so far.
double ProcessCpuSeconds();

// Counts calls of malloc, calloc and realloc made by code inside one module, by pointing that module's
// imports of them at counting functions for as long as the counter lives. One counter at a time.
class cAllocationCounter
{
public:
    explicit cAllocationCounter(const wchar_t* a_pModule);
    ~cAllocationCounter();
    cAllocationCounter(const cAllocationCounter&) = delete;
    cAllocationCounter& operator=(const cAllocationCounter&) = delete;

    // Whether every import was found and redirected.
    bool Installed() const { return m_Installed; }
    u64 Count() const;

private:
    bool m_Installed = false;
};

} // namespace nKavriBenchmark
