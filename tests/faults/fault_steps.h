// The length of a fault check: in CI a sample of the faults, spread evenly from an offset that a printed
// seed chooses; with KAVRI_LONG=1 in the environment every one of them (run_length.h). KAVRI_SEED=<number>
// repeats a run, and KAVRI_FAULT=<n> tries the n-th fault alone.
#pragma once

#include "qxkrel/types.h"
#include "run_length.h"

#include <string>

namespace nKavriFaultTest
{

using nKavriTest::LongRun;
using nKavriTest::RunSeed;

// The faults 1, 2, 3... of one kind, or in CI every a_Stride-th of them from an offset below a_Stride.
class cFaultSteps
{
public:
    // a_Expected: the number of faults a run without a fault met, which sets the stride of a short run so
    // that about a_ShortCount of them are tried.
    cFaultSteps(u64 a_Expected, u64 a_ShortCount);
    u64 First() const { return m_First; }
    // 0 after the last one.
    u64 Next(u64 a_Nth) const { return m_Only ? 0 : a_Nth + m_Stride; }
    std::string Describe() const;

private:
    u64 m_First = 1;
    u64 m_Stride = 1;
    bool m_Only = false;
};

} // namespace nKavriFaultTest
