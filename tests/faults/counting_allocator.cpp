/*
 * Every global new ends in Allocate or AllocateAligned, which first ask MayAllocate to number the
 * request and perhaps refuse it, then count the block as live; every delete ends in the matching
 * Free or FreeAligned, which takes it off again. The counters are atomics because any thread may
 * allocate. A test arms a number, runs its code, disarms, and then reads whether the failure was
 * reached and how many allocations were counted.
 */
#include "counting_allocator.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

namespace nKavriFaultTest
{

namespace
{

// Arming does not reset this, so a balance is the difference between two readings.
std::atomic<i64> g_Live{0};
std::atomic<u64> g_Counted{0};
// Allocation numbers start at 1, so 0 matches none.
std::atomic<u64> g_FailAt{0};
std::atomic<bool> g_Failed{false};

// The program's addresses as its image names them, for addr2line.
constexpr std::uintptr_t kPreferredImageBase = 0x140000000;
// A fixed array on the stack lets PrintCallers collect the frames without going through operator
// new.
constexpr unsigned long kMostFrames = 48;

// Prints the calls that lead to the failing allocation when KAVRI_FAULT_TRACE is set.
void TraceFailure(u64 a_Number)
{
    static const bool s_Trace = std::getenv("KAVRI_FAULT_TRACE") != nullptr;
    if (!s_Trace) return;
    // Building this text may itself allocate and re-enter MayAllocate. It then gets a later number
    // than the failing one, so it neither fails nor recurses, but it is counted.
    const std::string l_What = "allocation " + std::to_string(a_Number) + " fails";
    PrintCallers(l_What.c_str());
}

} // namespace

void PrintCallers(const char* a_pWhat)
{
    void* l_Frames[kMostFrames];
    const unsigned short l_Count = CaptureStackBackTrace(0, kMostFrames, l_Frames, nullptr);
    const auto l_Base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    std::fprintf(stderr, "%s here (addr2line -f -C -i -e <program>):\n", a_pWhat);
    for (unsigned short l_Index = 0; l_Index < l_Count; ++l_Index)
    {
        const auto l_Address = reinterpret_cast<std::uintptr_t>(l_Frames[l_Index]);
        // Swaps the actual load address for the preferred one: with the program loaded at
        // 0x7ff600000000, a frame at 0x7ff600001234 prints as 0x140001234.
        std::fprintf(stderr, " 0x%llx", static_cast<unsigned long long>(l_Address - l_Base + kPreferredImageBase));
    }
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

namespace
{

// Counts one allocation; false when it is the one that must fail.
bool MayAllocate()
{
    // fetch_add hands each caller a different number, so with several threads allocating, just one
    // of them meets the chosen number.
    const u64 l_Number = g_Counted.fetch_add(1) + 1;
    const u64 l_FailAt = g_FailAt.load();
    if (l_FailAt == 0 || l_Number != l_FailAt) return true;
    g_Failed = true;
    TraceFailure(l_Number);
    return false;
}

void* Allocate(std::size_t a_Size)
{
    if (!MayAllocate()) return nullptr;
    // malloc may answer a size of 0 with null, which the callers would take for a failure; one
    // byte avoids that. When malloc itself runs out, null is returned too, but g_Failed stays
    // unset.
    void* l_pMemory = std::malloc(a_Size ? a_Size : 1);
    if (l_pMemory) ++g_Live;
    return l_pMemory;
}

void* AllocateAligned(std::size_t a_Size, std::align_val_t a_Alignment)
{
    if (!MayAllocate()) return nullptr;
    // Memory from _aligned_malloc must go back through _aligned_free, never free, which is why the
    // aligned forms have their own pair of helpers.
    void* l_pMemory = _aligned_malloc(a_Size ? a_Size : 1, static_cast<std::size_t>(a_Alignment));
    if (l_pMemory) ++g_Live;
    return l_pMemory;
}

void Free(void* a_pMemory)
{
    // Deleting null is legal and was never counted, so it must leave g_Live alone.
    if (!a_pMemory) return;
    --g_Live;
    std::free(a_pMemory);
}

void FreeAligned(void* a_pMemory)
{
    if (!a_pMemory) return;
    --g_Live;
    _aligned_free(a_pMemory);
}

void* AllocateOrThrow(std::size_t a_Size)
{
    void* l_pMemory = Allocate(a_Size);
    if (!l_pMemory) throw std::bad_alloc();
    return l_pMemory;
}

void* AllocateAlignedOrThrow(std::size_t a_Size, std::align_val_t a_Alignment)
{
    void* l_pMemory = AllocateAligned(a_Size, a_Alignment);
    if (!l_pMemory) throw std::bad_alloc();
    return l_pMemory;
}

} // namespace

void ArmAllocationFailure(u64 a_FailAt)
{
    // The old target goes first and the new one is set last, after the count is zero. Setting 5
    // while the count still stood at 4 would fail the very next allocation, not the fifth.
    g_FailAt = 0;
    g_Failed = false;
    g_Counted = 0;
    g_FailAt = a_FailAt;
}

void DisarmAllocationFailure()
{
    // The count and the failed flag keep their values, so both can still be read after disarming.
    g_FailAt = 0;
}

u64 AllocationsSinceArm()
{
    return g_Counted.load();
}

bool AllocationFailed()
{
    return g_Failed.load();
}

i64 LiveAllocations()
{
    return g_Live.load();
}

} // namespace nKavriFaultTest

using nKavriFaultTest::AllocateAligned;
using nKavriFaultTest::AllocateAlignedOrThrow;
using nKavriFaultTest::AllocateOrThrow;
using nKavriFaultTest::Free;
using nKavriFaultTest::FreeAligned;

void* operator new(std::size_t a_Size)
{
    return AllocateOrThrow(a_Size);
}
void* operator new[](std::size_t a_Size)
{
    return AllocateOrThrow(a_Size);
}
void* operator new(std::size_t a_Size, const std::nothrow_t&) noexcept
{
    // This form is noexcept, so a refusal has to come back as null; the throwing helper would end
    // the program here.
    return nKavriFaultTest::Allocate(a_Size);
}
void* operator new[](std::size_t a_Size, const std::nothrow_t&) noexcept
{
    return nKavriFaultTest::Allocate(a_Size);
}
void* operator new(std::size_t a_Size, std::align_val_t a_Alignment)
{
    return AllocateAlignedOrThrow(a_Size, a_Alignment);
}
void* operator new[](std::size_t a_Size, std::align_val_t a_Alignment)
{
    return AllocateAlignedOrThrow(a_Size, a_Alignment);
}
void* operator new(std::size_t a_Size, std::align_val_t a_Alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(a_Size, a_Alignment);
}
void* operator new[](std::size_t a_Size, std::align_val_t a_Alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(a_Size, a_Alignment);
}

void operator delete(void* a_pMemory) noexcept
{
    Free(a_pMemory);
}
void operator delete[](void* a_pMemory) noexcept
{
    Free(a_pMemory);
}
// The size is not needed, as malloc keeps track of its own blocks.
void operator delete(void* a_pMemory, std::size_t) noexcept
{
    Free(a_pMemory);
}
void operator delete[](void* a_pMemory, std::size_t) noexcept
{
    Free(a_pMemory);
}
// The language calls this form when a constructor throws inside a nothrow new, so it must give
// back the block that new counted.
void operator delete(void* a_pMemory, const std::nothrow_t&) noexcept
{
    Free(a_pMemory);
}
void operator delete[](void* a_pMemory, const std::nothrow_t&) noexcept
{
    Free(a_pMemory);
}
// The compiler picks the align_val_t forms for over-aligned types, in new and delete alike, so
// such a block reaches FreeAligned.
void operator delete(void* a_pMemory, std::align_val_t) noexcept
{
    FreeAligned(a_pMemory);
}
void operator delete[](void* a_pMemory, std::align_val_t) noexcept
{
    FreeAligned(a_pMemory);
}
void operator delete(void* a_pMemory, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(a_pMemory);
}
void operator delete[](void* a_pMemory, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(a_pMemory);
}
void operator delete(void* a_pMemory, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(a_pMemory);
}
void operator delete[](void* a_pMemory, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(a_pMemory);
}
