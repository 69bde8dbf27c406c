// What the robustness checks share: the length of a run and its seed (run_length.h), a block of memory that a parent
// and its child processes share, and a seeded random source.
#pragma once

#include "run_length.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace nKavriRobustness
{

using nKavriTest::LongRun;
using nKavriTest::RunSeed;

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
