// A PCI position as the driver libraries write it: a root bus and the hops from a function up to that
// root bus, each hop the device shifted left by 3 and or-ed with the function, the function's own hop
// first.
#pragma once

#include "qxkrel/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace nKavriSimulator
{

struct tPciPath
{
    u8 m_RootBus = 0;
    std::vector<u8> m_Hops;

    bool operator==(const tPciPath&) const = default;
};

inline constexpr u8 MakeHop(u8 a_Device, u8 a_Function)
{
    return static_cast<u8>((a_Device << 3) | a_Function);
}

// "MR", the root bus in two hexadecimal digits, ":", then the hops in two digits joined by ",".
std::string DriverText(const tPciPath& a_rPath);

// Reads "[MR<bus>:]<hop>{,<hop>}" with hexadecimal numbers of one or two digits; a text without the root
// bus names root bus 0, as the library writes it. False on a malformed text.
bool ParsePciPath(std::string_view a_Text, tPciPath& a_rPath);

} // namespace nKavriSimulator
