/*
 * Owns and replaces the text buffer that travels with a status code. Setting, copying, growing and
 * destroying a status all reach its buffer through m_Grow, by default GrowJsonStatusBuffer, while
 * JsonSafeCopy writes the text and its layout. Capacity and text pointer change together, and in
 * the default routine a failed growth touches neither.
 */
#include "json_status.h"

#include "json_writer.h"
#include "qxkrel/status.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace nQXKREL000
{

namespace
{

// The allocation size for a requested capacity: 512 at least, else the next power of two.
u64 AllocationFor(u32 a_Capacity)
{
    // A request for 1022 bytes gives 1024. Counting in 64 bits lets the largest request,
    // 0x7FFFFFFF, reach 0x80000000, which still fits the 32-bit capacity.
    u64 l_Size = kJsonMinimumAllocation;
    while (l_Size < a_Capacity) l_Size *= 2;
    return l_Size;
}

} // namespace

bool GrowJsonStatusBuffer(tJsonStatus* a_pStatus, u32 a_NewCapacity)
{
    if (!a_pStatus) return false;
    if (a_NewCapacity == 0)
    {
        // The local owner frees the old text with delete[] at the end of the block, so m_pJson
        // must come from new[].
        std::unique_ptr<char[]> l_Old(a_pStatus->m_pJson);
        a_pStatus->m_pJson = nullptr;
        a_pStatus->m_Capacity = 0;
        return true;
    }
    if (a_NewCapacity > kJsonMaxCapacity) return false;
    if (a_NewCapacity <= a_pStatus->m_Capacity) return true;

    const u64 l_Size = AllocationFor(a_NewCapacity);
    std::unique_ptr<char[]> l_New(new (std::nothrow) char[l_Size]);
    if (!l_New) return false;
    // The old text is kept only when its buffer holds a complete one; anything else starts again as "{}".
    const bool l_HasText = a_pStatus->m_pJson && std::memchr(a_pStatus->m_pJson, '\0', a_pStatus->m_Capacity);
    if (!JsonSafeCopy(l_New.get(), static_cast<u32>(l_Size), l_HasText ? a_pStatus->m_pJson : kJsonEmptyText))
        return false;

    // Only now, with the copy complete, does the old buffer go; the earlier failures leave the
    // status as it was.
    std::unique_ptr<char[]> l_Old(a_pStatus->m_pJson);
    a_pStatus->m_pJson = l_New.release();
    a_pStatus->m_Capacity = static_cast<u32>(l_Size);
    return true;
}

tJsonStatus::~tJsonStatus()
{
    FreeBuffer();
}

tJsonStatus::tJsonStatus(const tJsonStatus& a_rOther) : m_Code(a_rOther.m_Code), m_Grow(a_rOther.m_Grow)
{
    if (a_rOther.m_pJson) SetJson(a_rOther.m_pJson);
}

tJsonStatus& tJsonStatus::operator=(const tJsonStatus& a_rOther)
{
    if (this == &a_rOther) return *this;
    m_Code = a_rOther.m_Code;
    if (a_rOther.m_pJson)
        SetJson(a_rOther.m_pJson);
    else
        FreeBuffer();
    return *this;
}

// The source is left with capacity 0 and no text, so its destructor has nothing to free.
tJsonStatus::tJsonStatus(tJsonStatus&& a_rOther) noexcept
    : m_Code(a_rOther.m_Code), m_Capacity(std::exchange(a_rOther.m_Capacity, 0)), m_Grow(a_rOther.m_Grow),
      m_pJson(std::exchange(a_rOther.m_pJson, nullptr))
{
}

tJsonStatus& tJsonStatus::operator=(tJsonStatus&& a_rOther) noexcept
{
    if (this == &a_rOther) return *this;
    // Must precede the change of m_Grow: the old buffer goes back to the routine it was held
    // under.
    FreeBuffer();
    m_Code = a_rOther.m_Code;
    m_Grow = a_rOther.m_Grow;
    m_Capacity = std::exchange(a_rOther.m_Capacity, 0);
    m_pJson = std::exchange(a_rOther.m_pJson, nullptr);
    return *this;
}

bool tJsonStatus::Grow(u32 a_NewCapacity)
{
    return m_Grow && m_Grow(this, a_NewCapacity);
}

void tJsonStatus::FreeBuffer()
{
    if (m_pJson || m_Capacity) Grow(0);
}

bool tJsonStatus::SetCode(i32 a_Code)
{
    if (!nQXKRELS100::IsMoreSevere(a_Code, m_Code)) return false;
    m_Code = a_Code;
    if (m_pJson && Grow(kJsonEmptyCapacity)) JsonSafeCopy(m_pJson, m_Capacity, kJsonEmptyText);
    return true;
}

bool tJsonStatus::SetJson(const char* a_pText)
{
    if (!a_pText) a_pText = kJsonEmptyText;
    const u64 l_Length = std::strlen(a_pText);
    // Two bytes stay reserved for the NUL and the 'J', and the sum passed to Grow cannot wrap in
    // 32 bits.
    if (l_Length > kJsonMaxCapacity - 2) return false;
    // The text may lie in this very buffer, which growing moves: find it again by its offset. Growing keeps
    // the whole text, so a text from its middle survives too.
    const bool l_Own = m_pJson && a_pText >= m_pJson && a_pText < m_pJson + m_Capacity;
    const u64 l_Offset = l_Own ? a_pText - m_pJson : 0;
    if (!Grow(static_cast<u32>(l_Length + 2)) || !m_pJson) return false;
    if (l_Own) a_pText = m_pJson + l_Offset;
    return JsonSafeCopy(m_pJson, m_Capacity, a_pText) != nullptr;
}

void ResetJsonStatus(tJsonStatus& a_rStatus)
{
    // Written directly, since the severity rule in SetCode would keep an error in place.
    a_rStatus.m_Code = 0;
    if (a_rStatus.m_pJson && a_rStatus.Grow(kJsonEmptyCapacity))
        JsonSafeCopy(a_rStatus.m_pJson, a_rStatus.m_Capacity, kJsonEmptyText);
}

} // namespace nQXKREL000
