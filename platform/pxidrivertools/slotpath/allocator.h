// A growable character buffer whose growth reports through a status record instead of throwing.
// Includes no Windows header.
#pragma once

#include "qxkrel/status.h"
#include "qxkrel/types.h"

#include <memory>

namespace nKavri_3_0::nQxPxiDriverTools_1_0
{

using nQXKRELS100::tStatus;

class cAllocator
{
public:
    cAllocator() = default;
    cAllocator(const cAllocator&) = delete;
    cAllocator& operator=(const cAllocator&) = delete;

    // Makes room for a_Length characters and a NUL. Growth is to the larger of a_Length and the minimum
    // capacity, or by half the old capacity when that is enough. Exhaustion or overflow gives -52000.
    void Reserve(u64 a_Length, tStatus& a_rStatus);
    // Removes the characters [a_First, a_Last), clipped to those in use.
    void Erase(u64 a_First, u64 a_Last);
    // Appends the characters [a_pFirst, a_pLast); the range may lie inside this buffer.
    void Append(const char* a_pFirst, const char* a_pLast, tStatus& a_rStatus);
    void Append(const char* a_pText, tStatus& a_rStatus);
    // Storage for a_Size characters (at least one), or null with -52000.
    std::unique_ptr<char[]> Allocate(u64 a_Size, tStatus& a_rStatus);

    // The characters, NUL-terminated; null until the first growth.
    const char* Data() const { return m_pData.get(); }
    // As Data, but "" instead of null.
    const char* Text() const { return m_pData ? m_pData.get() : ""; }
    u64 Capacity() const { return m_Capacity; }
    u64 Length() const { return m_Length; }

private:
    std::unique_ptr<char[]> m_pData;
    u64 m_Capacity = 0; // characters that fit, the NUL not counted
    u64 m_Length = 0;
};

} // namespace nKavri_3_0::nQxPxiDriverTools_1_0

namespace nQxPxiDriverTools_1_0
{
using nKavri_3_0::nQxPxiDriverTools_1_0::cAllocator;
} // namespace nQxPxiDriverTools_1_0
