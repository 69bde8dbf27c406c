#include "wide_buffer.h"

#include "qxkrel/status.h"
#include "statuspayload/json_report.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace nQXKREL000
{

namespace
{

// Units that can be counted in bytes without overflow, leaving one for the NUL.
inline constexpr u64 kMaximumUnits = (~u64{0} / sizeof(char16_t)) / 2 - 1;

} // namespace

bool tWideBuffer::Append(char16_t a_Unit, tJsonStatus& a_rStatus)
{
    if (m_Length >= m_Capacity && !Reserve(m_Length + 1, a_rStatus)) return false;
    m_pUnits[m_Length++] = a_Unit;
    m_pUnits[m_Length] = u'\0';
    return true;
}

bool tWideBuffer::Reserve(u64 a_Units, tJsonStatus& a_rStatus)
{
    const u64 l_Units = std::max({a_Units, m_Capacity + m_Capacity / 2, kWideBufferMinimumUnits});
    std::unique_ptr<char16_t[]> l_pUnits;
    if (a_Units <= kMaximumUnits && l_Units <= kMaximumUnits)
        l_pUnits.reset(new (std::nothrow) char16_t[static_cast<size_t>(l_Units + 1)]);
    if (!l_pUnits)
    {
        FailJsonMemoryFull(a_rStatus);
        return false;
    }
    if (m_pUnits)
        std::memcpy(l_pUnits.get(), m_pUnits.get(), (m_Length + 1) * sizeof(char16_t));
    else
        l_pUnits[0] = u'\0';
    m_pUnits = std::move(l_pUnits);
    m_Capacity = l_Units;
    return true;
}

} // namespace nQXKREL000
