// A growable, always NUL-terminated array of UTF-16 units: the wide path of the dynamic loader.
#pragma once

#include "statuspayload/json_status.h"

#include <memory>

namespace nQXKREL000
{

inline constexpr u64 kWideBufferMinimumUnits = 127;

class tWideBuffer
{
public:
    tWideBuffer() = default;

    // Appends one unit, growing first (to at least 127 units, else to the larger of the needed size and
    // one and a half times the capacity, plus one unit for the NUL). No memory, or a size that would
    // overflow: -52000 with "qxkrelerr_memoryFull" and false; the buffer keeps what it held.
    bool Append(char16_t a_Unit, tJsonStatus& a_rStatus);

    // The units and their NUL; an empty text when nothing was appended.
    const char16_t* Data() const { return m_pUnits ? m_pUnits.get() : u""; }
    u64 Length() const { return m_Length; }
    u64 Capacity() const { return m_Capacity; }

private:
    bool Reserve(u64 a_Units, tJsonStatus& a_rStatus);

    std::unique_ptr<char16_t[]> m_pUnits;
    u64 m_Capacity = 0; // units, not counting the one held for the NUL
    u64 m_Length = 0;
};

} // namespace nQXKREL000
