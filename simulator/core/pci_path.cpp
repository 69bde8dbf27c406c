#include "pci_path.h"

#include <cstdio>

namespace nKavriSimulator
{
namespace
{

constexpr std::string_view kRootBusPrefix = "MR";
constexpr char kRootBusEnd = ':';
constexpr char kHopSeparator = ',';
constexpr u32 kMaxDigits = 2;

int HexValue(char a_Char)
{
    if (a_Char >= '0' && a_Char <= '9') return a_Char - '0';
    if (a_Char >= 'A' && a_Char <= 'F') return a_Char - 'A' + 10;
    if (a_Char >= 'a' && a_Char <= 'f') return a_Char - 'a' + 10;
    return -1;
}

// One or two hexadecimal digits at the front of the text, which is advanced past them.
bool TakeHexByte(std::string_view& a_rText, u8& a_rValue)
{
    u32 l_Value = 0;
    u32 l_Digits = 0;
    while (l_Digits < kMaxDigits && l_Digits < a_rText.size() && HexValue(a_rText[l_Digits]) >= 0)
    {
        l_Value = l_Value * 16 + static_cast<u32>(HexValue(a_rText[l_Digits]));
        ++l_Digits;
    }
    if (l_Digits == 0) return false;
    a_rText.remove_prefix(l_Digits);
    a_rValue = static_cast<u8>(l_Value);
    return true;
}

} // namespace

std::string DriverText(const tPciPath& a_rPath)
{
    char l_Buffer[8];
    std::snprintf(l_Buffer, sizeof l_Buffer, "MR%02X:", a_rPath.m_RootBus);
    std::string l_Text = l_Buffer;
    for (size_t l_Index = 0; l_Index < a_rPath.m_Hops.size(); ++l_Index)
    {
        std::snprintf(l_Buffer, sizeof l_Buffer, l_Index == 0 ? "%02X" : ",%02X", a_rPath.m_Hops[l_Index]);
        l_Text += l_Buffer;
    }
    return l_Text;
}

bool ParsePciPath(std::string_view a_Text, tPciPath& a_rPath)
{
    a_rPath = {};
    while (!a_Text.empty() && (a_Text.front() == ' ' || a_Text.front() == '\t')) a_Text.remove_prefix(1);
    while (!a_Text.empty() && (a_Text.back() == ' ' || a_Text.back() == '\t')) a_Text.remove_suffix(1);
    if (a_Text.starts_with(kRootBusPrefix))
    {
        a_Text.remove_prefix(kRootBusPrefix.size());
        if (!TakeHexByte(a_Text, a_rPath.m_RootBus) || a_Text.empty() || a_Text.front() != kRootBusEnd) return false;
        a_Text.remove_prefix(1);
    }
    while (!a_Text.empty())
    {
        u8 l_Hop = 0;
        if (!TakeHexByte(a_Text, l_Hop)) return false;
        a_rPath.m_Hops.push_back(l_Hop);
        if (a_Text.empty()) break;
        if (a_Text.front() != kHopSeparator) return false;
        a_Text.remove_prefix(1);
    }
    return true;
}

} // namespace nKavriSimulator
