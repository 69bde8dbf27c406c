// What the robustness checks share: the length of a run and its seed, a block of memory that a parent and
// its child processes share, and a seeded random source.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace nKavriRobustness
{

// A check runs briefly unless KAVRI_LONG is set to anything but "0".
inline bool LongRun()
{
    const char* l_pValue = std::getenv("KAVRI_LONG");
    return l_pValue && *l_pValue && std::string(l_pValue) != "0";
}

// The seed of this run: KAVRI_SEED when set, else a fresh one. It is printed, so that a failure can be
// repeated with the same choices.
inline uint64_t RunSeed(const char* a_pCheck)
{
    uint64_t l_Seed = 0;
    if (const char* l_pValue = std::getenv("KAVRI_SEED"); l_pValue && *l_pValue)
    {
        l_Seed = std::strtoull(l_pValue, nullptr, 10);
    }
    else
    {
        LARGE_INTEGER l_Now;
        QueryPerformanceCounter(&l_Now);
        l_Seed = (static_cast<uint64_t>(l_Now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32)) %
                 1000000000ull;
    }
    std::printf("%s: seed %llu (%s run; repeat it with KAVRI_SEED=%llu%s)\n", a_pCheck,
                static_cast<unsigned long long>(l_Seed), LongRun() ? "full-length" : "short",
                static_cast<unsigned long long>(l_Seed), LongRun() ? " KAVRI_LONG=1" : "");
    std::fflush(stdout);
    return l_Seed;
}

// A random source for one purpose of a run, derived from the run's seed and a stream number, so that two
// processes that know the seed make the same choices.
class cRandom
{
public:
    cRandom(uint64_t a_Seed, uint64_t a_Stream)
        : m_Engine(a_Seed * 0x9E3779B97F4A7C15ull + a_Stream * 0xBF58476D1CE4E5B9ull + 1)
    {
    }
    // A number from 0 to a_Bound - 1.
    uint32_t Below(uint32_t a_Bound) { return static_cast<uint32_t>(m_Engine() % a_Bound); }
    bool OneIn(uint32_t a_Odds) { return Below(a_Odds) == 0; }

private:
    std::mt19937_64 m_Engine;
};

// A block of plain data in memory that a parent and its children map by one name. It starts zeroed.
template <class tData>
class cSharedBlock
{
public:
    explicit cSharedBlock(const std::wstring& a_Name)
        : m_Mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(tData),
                                       (L"Local\\kavri-robustness-block-" + a_Name).c_str()))
    {
        if (m_Mapping)
            m_pData = static_cast<tData*>(MapViewOfFile(m_Mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(tData)));
    }
    ~cSharedBlock()
    {
        if (m_pData) UnmapViewOfFile(m_pData);
        if (m_Mapping) CloseHandle(m_Mapping);
    }
    cSharedBlock(const cSharedBlock&) = delete;
    cSharedBlock& operator=(const cSharedBlock&) = delete;

    bool Mapped() const { return m_pData != nullptr; }
    tData* operator->() const { return m_pData; }
    tData& operator*() const { return *m_pData; }

private:
    HANDLE m_Mapping;
    tData* m_pData = nullptr;
};

// Values that another process reads while this one runs, or after this one was killed.
inline void Publish(volatile LONG64& a_rField, int64_t a_Value)
{
    InterlockedExchange64(&a_rField, a_Value);
}
inline int64_t Read(volatile LONG64& a_rField)
{
    return InterlockedCompareExchange64(&a_rField, 0, 0);
}

inline int64_t MicrosecondsNow()
{
    LARGE_INTEGER l_Now, l_Frequency;
    QueryPerformanceCounter(&l_Now);
    QueryPerformanceFrequency(&l_Frequency);
    return static_cast<int64_t>(l_Now.QuadPart * 1000000 / l_Frequency.QuadPart);
}

} // namespace nKavriRobustness
