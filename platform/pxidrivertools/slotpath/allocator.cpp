#include "allocator.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace nKavri_3_0::nQxPxiDriverTools_1_0
{

using nQXKRELS100::Fail;
using nQXKRELS100::kKRELStatusMemoryFull;

namespace
{
constexpr u64 kMinimumCapacity = 127;
constexpr u64 kMaximumSize = std::numeric_limits<size_t>::max();
} // namespace

std::unique_ptr<char[]> cAllocator::Allocate(u64 a_Size, tStatus& a_rStatus)
{
    if (a_Size == 0) a_Size = 1;
    std::unique_ptr<char[]> l_pStorage;
    if (a_Size <= kMaximumSize) l_pStorage.reset(new (std::nothrow) char[static_cast<size_t>(a_Size)]);
    if (!l_pStorage) Fail(a_rStatus, kKRELStatusMemoryFull);
    return l_pStorage;
}

void cAllocator::Reserve(u64 a_Length, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_Length <= m_Capacity && m_Capacity != 0) return;
    const u64 l_Wanted = a_Length > kMinimumCapacity ? a_Length : kMinimumCapacity;
    const u64 l_Grown = m_Capacity + m_Capacity / 2;
    const u64 l_Capacity = (l_Grown > m_Capacity && l_Grown >= l_Wanted) ? l_Grown : l_Wanted;
    if (l_Capacity == std::numeric_limits<u64>::max()) return Fail(a_rStatus, kKRELStatusMemoryFull);

    std::unique_ptr<char[]> l_pStorage = Allocate(l_Capacity + 1, a_rStatus);
    if (!l_pStorage) return;
    if (m_Length > 0) std::memcpy(l_pStorage.get(), m_pData.get(), static_cast<size_t>(m_Length));
    l_pStorage[static_cast<size_t>(m_Length)] = '\0';
    m_pData = std::move(l_pStorage);
    m_Capacity = l_Capacity;
}

void cAllocator::Erase(u64 a_First, u64 a_Last)
{
    if (!m_pData) return;
    if (a_Last > m_Length) a_Last = m_Length;
    if (a_First > a_Last) a_First = a_Last;
    char* l_pData = m_pData.get();
    std::memmove(l_pData + a_First, l_pData + a_Last, static_cast<size_t>(m_Length - a_Last));
    m_Length -= a_Last - a_First;
    l_pData[static_cast<size_t>(m_Length)] = '\0';
}

void cAllocator::Append(const char* a_pFirst, const char* a_pLast, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const u64 l_Count = (a_pFirst && a_pLast > a_pFirst) ? static_cast<u64>(a_pLast - a_pFirst) : 0;
    const u64 l_Length = m_Length + l_Count;
    if (l_Length < m_Length) return Fail(a_rStatus, kKRELStatusMemoryFull);

    // A range inside the old storage moves with it.
    const uintptr_t l_Old = reinterpret_cast<uintptr_t>(m_pData.get());
    const uintptr_t l_First = reinterpret_cast<uintptr_t>(a_pFirst);
    const bool l_Inside = l_Count > 0 && l_Old != 0 && l_First >= l_Old && l_First - l_Old <= m_Capacity;
    const u64 l_Offset = l_Inside ? l_First - l_Old : 0;
    Reserve(l_Length, a_rStatus);
    if (a_rStatus.IsError()) return;
    const char* l_pSource = l_Inside ? m_pData.get() + l_Offset : a_pFirst;
    if (l_Count > 0) std::memmove(m_pData.get() + m_Length, l_pSource, static_cast<size_t>(l_Count));
    m_Length = l_Length;
    m_pData[static_cast<size_t>(m_Length)] = '\0';
}

void cAllocator::Append(const char* a_pText, tStatus& a_rStatus)
{
    const char* l_pText = a_pText ? a_pText : "";
    Append(l_pText, l_pText + std::strlen(l_pText), a_rStatus);
}

} // namespace nKavri_3_0::nQxPxiDriverTools_1_0
