/*
 * Measures time, heap use, processor time and allocations for the benchmark. The clock stores two
 * starting readings and later subtracts the simulator's growth from the elapsed time. The
 * allocation counter patches the import table of a loaded module so that its malloc, calloc and
 * realloc calls pass through functions here that add to one shared total, and its destructor puts
 * the old pointers back. The redirect table is shared by all counters, so their lifetimes must not
 * overlap.
 */
#include "probes.h"

#include "simulator_control.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace nKavriBenchmark
{

namespace
{

double CounterSeconds(const LARGE_INTEGER& a_rFrom, const LARGE_INTEGER& a_rTo)
{
    LARGE_INTEGER l_Frequency;
    QueryPerformanceFrequency(&l_Frequency);
    return static_cast<double>(a_rTo.QuadPart - a_rFrom.QuadPart) / static_cast<double>(l_Frequency.QuadPart);
}

constexpr u32 kMaxHeaps = 64;
constexpr double kFileTimeTicksPerSecond = 1e7;

// ---- Counting allocations ----

using tMalloc = void* (*)(size_t);
using tCalloc = void* (*)(size_t, size_t);
using tRealloc = void* (*)(void*, size_t);

// Never reset, so a caller subtracts an earlier reading. Relaxed order is enough because the
// number guards no other data.
std::atomic<u64> g_Allocations{0};

// Counts the call even if it returns null. The module's free is not redirected, so the module must
// share this code's C runtime for its blocks to be freed correctly.
void* CountingMalloc(size_t a_Size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(a_Size);
}

void* CountingCalloc(size_t a_Count, size_t a_Size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(a_Count, a_Size);
}

void* CountingRealloc(void* a_pBlock, size_t a_Size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(a_pBlock, a_Size);
}

struct tRedirect
{
    const char* m_pName;
    void* m_pCounting;
    void** m_ppSlot = nullptr; // the module's import slot, while redirected
    // Null until the slot has been overwritten; the destructor restores only slots where this is
    // set.
    void* m_pOriginal = nullptr;
};

tRedirect g_Redirects[] = {{"malloc", reinterpret_cast<void*>(&CountingMalloc)},
                           {"calloc", reinterpret_cast<void*>(&CountingCalloc)},
                           {"realloc", reinterpret_cast<void*>(&CountingRealloc)}};

void WriteSlot(void** a_ppSlot, void* a_pValue)
{
    DWORD l_Old = 0;
    VirtualProtect(a_ppSlot, sizeof(void*), PAGE_READWRITE, &l_Old);
    *a_ppSlot = a_pValue;
    // The old protection goes back; the last argument must be a valid pointer, or the call fails.
    VirtualProtect(a_ppSlot, sizeof(void*), l_Old, &l_Old);
}

// Finds the import slots of the redirected functions in a module's import table.
void FindSlots(HMODULE a_Module)
{
    auto* l_pBase = reinterpret_cast<BYTE*>(a_Module);
    const auto* l_pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(l_pBase);
    const auto* l_pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(l_pBase + l_pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& l_rImports = l_pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (l_rImports.VirtualAddress == 0) return;
    for (auto* l_pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(l_pBase + l_rImports.VirtualAddress);
         l_pImport->Name != 0; ++l_pImport)
    {
        // The loader overwrites the slots with addresses, so names can be read only from this
        // separate table, which runs parallel to them.
        if (l_pImport->OriginalFirstThunk == 0) continue;
        auto* l_pNames = reinterpret_cast<IMAGE_THUNK_DATA*>(l_pBase + l_pImport->OriginalFirstThunk);
        auto* l_pSlots = reinterpret_cast<IMAGE_THUNK_DATA*>(l_pBase + l_pImport->FirstThunk);
        for (; l_pNames->u1.AddressOfData != 0; ++l_pNames, ++l_pSlots)
        {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(l_pNames->u1.Ordinal)) continue;
            const auto* l_pName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(l_pBase + l_pNames->u1.AddressOfData);
            for (tRedirect& l_rRedirect : g_Redirects)
            {
                if (std::strcmp(reinterpret_cast<const char*>(l_pName->Name), l_rRedirect.m_pName) == 0)
                    l_rRedirect.m_ppSlot = reinterpret_cast<void**>(&l_pSlots->u1.Function);
            }
        }
    }
}

} // namespace

void cLibraryClock::Restart()
{
    m_SimulatorAtStart = nKavriSimulator::SecondsInsideSimulator();
    QueryPerformanceCounter(&m_Start);
}

double cLibraryClock::Seconds() const
{
    LARGE_INTEGER l_Now;
    QueryPerformanceCounter(&l_Now);
    // With 10 ms elapsed and 4 ms of them in the simulator, the result is 6 ms.
    return CounterSeconds(m_Start, l_Now) - SimulatorSeconds();
}

double cLibraryClock::SimulatorSeconds() const
{
    return nKavriSimulator::SecondsInsideSimulator() - m_SimulatorAtStart;
}

u64 HeapBytesInUse()
{
    HANDLE l_Heaps[kMaxHeaps];
    const DWORD l_Count = GetProcessHeaps(kMaxHeaps, l_Heaps);
    u64 l_Bytes = 0;
    for (DWORD l_Index = 0; l_Index < l_Count && l_Index < kMaxHeaps; ++l_Index)
    {
        // The lock keeps other threads from changing the heap during the walk; a heap that cannot
        // be locked adds nothing.
        if (!HeapLock(l_Heaps[l_Index])) continue;
        // A zeroed entry makes HeapWalk start at the first block.
        PROCESS_HEAP_ENTRY l_Entry = {};
        while (HeapWalk(l_Heaps[l_Index], &l_Entry))
        {
            if (l_Entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) l_Bytes += l_Entry.cbData;
        }
        HeapUnlock(l_Heaps[l_Index]);
    }
    return l_Bytes;
}

double ProcessCpuSeconds()
{
    FILETIME l_Created, l_Exited, l_Kernel, l_User;
    if (!GetProcessTimes(GetCurrentProcess(), &l_Created, &l_Exited, &l_Kernel, &l_User)) return 0;
    const auto l_Ticks = [](const FILETIME& a_rTime) {
        // Joins two 32-bit halves of a count of 100 ns units: high 1 and low 0 are 4,294,967,296
        // ticks, about 429.5 s.
        return static_cast<double>((static_cast<u64>(a_rTime.dwHighDateTime) << 32) | a_rTime.dwLowDateTime);
    };
    return (l_Ticks(l_Kernel) + l_Ticks(l_User)) / kFileTimeTicksPerSecond;
}

cAllocationCounter::cAllocationCounter(const wchar_t* a_pModule)
{
    // Takes no reference on the module, which must therefore stay loaded until the destructor has
    // run.
    const HMODULE l_Module = GetModuleHandleW(a_pModule);
    if (!l_Module) return;
    FindSlots(l_Module);
    m_Installed = true;
    // All or nothing: if realloc is not found, no slot is written, even when the other two were.
    for (tRedirect& l_rRedirect : g_Redirects) m_Installed = m_Installed && l_rRedirect.m_ppSlot;
    if (!m_Installed) return;
    for (tRedirect& l_rRedirect : g_Redirects)
    {
        l_rRedirect.m_pOriginal = *l_rRedirect.m_ppSlot;
        WriteSlot(l_rRedirect.m_ppSlot, l_rRedirect.m_pCounting);
    }
}

cAllocationCounter::~cAllocationCounter()
{
    for (tRedirect& l_rRedirect : g_Redirects)
    {
        if (l_rRedirect.m_ppSlot && l_rRedirect.m_pOriginal) WriteSlot(l_rRedirect.m_ppSlot, l_rRedirect.m_pOriginal);
        l_rRedirect.m_ppSlot = nullptr;
        l_rRedirect.m_pOriginal = nullptr;
    }
}

u64 cAllocationCounter::Count() const
{
    return g_Allocations.load(std::memory_order_relaxed);
}

} // namespace nKavriBenchmark
