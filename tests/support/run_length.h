// How long a long-running check runs, and the seed of its choices. A check runs briefly unless KAVRI_LONG
// is set to anything but "0"; KAVRI_SEED=<number> repeats a run's choices.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nKavriTest
{

inline bool LongRun()
{
    const char* l_pValue = std::getenv("KAVRI_LONG");
    return l_pValue && *l_pValue && std::strcmp(l_pValue, "0") != 0;
}

// The seed of this run: KAVRI_SEED when set, else one taken from the clock. The first call prints it under
// the check's name, so that a failure can be repeated with the same choices; every call returns the same.
inline uint32_t RunSeed(const char* a_pCheck = "this run")
{
    static const uint32_t s_Seed = [a_pCheck] {
        uint32_t l_Seed = 0;
        if (const char* l_pValue = std::getenv("KAVRI_SEED"); l_pValue && *l_pValue)
        {
            l_Seed = static_cast<uint32_t>(std::strtoul(l_pValue, nullptr, 10));
        }
        else
        {
            LARGE_INTEGER l_Now;
            QueryPerformanceCounter(&l_Now);
            l_Seed =
                static_cast<uint32_t>((static_cast<uint64_t>(l_Now.QuadPart) ^ GetCurrentProcessId()) % 1000000000ull);
        }
        std::printf("%s: seed %u (%s run; repeat it with KAVRI_SEED=%u%s)\n", a_pCheck, l_Seed,
                    LongRun() ? "full-length" : "short", l_Seed, LongRun() ? " KAVRI_LONG=1" : "");
        std::fflush(stdout);
        return l_Seed;
    }();
    return s_Seed;
}

} // namespace nKavriTest
