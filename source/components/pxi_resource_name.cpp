#include "components/pxi_resource_name.h"

#include <cstring>

namespace nKavri_3_0
{

namespace
{

constexpr const char* kPxiPrefix = "PXI";
constexpr u64 kPxiPrefixLength = 3;
constexpr const char* kFieldSeparator = "::";
constexpr const char* kBusDeviceSeparator = "-";
constexpr const char* kDeviceFunctionSeparator = ".";
constexpr const char* kSmBusPrefix = "QXSMBUS::";
constexpr u64 kDecimalBase = 10;

// Reads a text from left to right as a scan format would: words that must match as written, and decimal
// numbers (leading blanks allowed, no sign). A number that does not fit 32 bits is not read.
class cFormReader
{
public:
    explicit cFormReader(const char* a_pText) : m_pAt(a_pText) {}

    bool Word(const char* a_pWord)
    {
        const u64 l_Length = std::strlen(a_pWord);
        if (std::strncmp(m_pAt, a_pWord, l_Length) != 0) return false;
        m_pAt += l_Length;
        return true;
    }

    bool Number(u32& a_rValue)
    {
        while (*m_pAt == ' ' || (*m_pAt >= '\t' && *m_pAt <= '\r')) ++m_pAt;
        if (*m_pAt < '0' || *m_pAt > '9') return false;
        u64 l_Value = 0;
        for (; *m_pAt >= '0' && *m_pAt <= '9'; ++m_pAt)
        {
            l_Value = l_Value * kDecimalBase + static_cast<u64>(*m_pAt - '0');
            if (l_Value > UINT32_MAX) return false;
        }
        a_rValue = static_cast<u32>(l_Value);
        return true;
    }

private:
    const char* m_pAt;
};

// "<bus><a_pFirst><device><a_pSecond><function>" at the reader's place.
bool ReadBusDeviceFunction(cFormReader& a_rReader, const char* a_pFirst, const char* a_pSecond, tPciAddress& a_rOut)
{
    u32 l_Bus = 0;
    u32 l_Device = 0;
    u32 l_Function = 0;
    return a_rReader.Number(l_Bus) && a_rReader.Word(a_pFirst) && a_rReader.Number(l_Device) &&
           a_rReader.Word(a_pSecond) && a_rReader.Number(l_Function) &&
           MakePciAddress(l_Bus, l_Device, l_Function, a_rOut);
}

bool ReadPxiResourceAddress(const char* a_pText, tPciAddress& a_rOut)
{
    cFormReader l_BusDeviceFunction(a_pText);
    if (l_BusDeviceFunction.Word(kPxiPrefix) &&
        ReadBusDeviceFunction(l_BusDeviceFunction, kFieldSeparator, kFieldSeparator, a_rOut))
        return true;
    cFormReader l_InterfaceBusDeviceFunction(a_pText);
    u32 l_Interface = 0;
    return l_InterfaceBusDeviceFunction.Word(kPxiPrefix) && l_InterfaceBusDeviceFunction.Number(l_Interface) &&
           l_InterfaceBusDeviceFunction.Word(kFieldSeparator) &&
           ReadBusDeviceFunction(l_InterfaceBusDeviceFunction, kBusDeviceSeparator, kDeviceFunctionSeparator, a_rOut);
}

} // namespace

bool MakePciAddress(u32 a_Bus, u32 a_Device, u32 a_Function, tPciAddress& a_rOut)
{
    if (a_Bus > kPciBusMax || a_Device > kPciDeviceMax || a_Function > kPciFunctionMax) return false;
    a_rOut.m_Bus = static_cast<u8>(a_Bus);
    a_rOut.m_Device = static_cast<u8>(a_Device);
    a_rOut.m_Function = static_cast<u8>(a_Function);
    return true;
}

bool FindPxiResourceAddress(const std::string& a_rText, tPciAddress& a_rOut)
{
    for (u64 l_At = a_rText.find(kPxiPrefix); l_At != std::string::npos;
         l_At = a_rText.find(kPxiPrefix, l_At + kPxiPrefixLength))
    {
        if (ReadPxiResourceAddress(a_rText.c_str() + l_At, a_rOut)) return true;
    }
    return false;
}

bool ReadSmBusAddress(const char* a_pText, tPciAddress& a_rOut)
{
    cFormReader l_Reader(a_pText);
    return l_Reader.Word(kSmBusPrefix) && ReadBusDeviceFunction(l_Reader, kFieldSeparator, kFieldSeparator, a_rOut);
}

} // namespace nKavri_3_0
