#include "components/pxi_resource_name.h"

#include <cstdio>

namespace nKavri_3_0
{

namespace
{

constexpr const char* kPxiPrefix = "PXI";
constexpr u64 kPxiPrefixLength = 3;
constexpr const char* kBusDeviceFunctionForm = "PXI%u::%u::%u::INSTR";
constexpr int kBusDeviceFunctionFields = 3;
constexpr const char* kInterfaceBusDeviceFunctionForm = "PXI%u::%u-%u.%u::INSTR";
constexpr int kInterfaceBusDeviceFunctionFields = 4;

} // namespace

bool FindPxiResourceAddress(const std::string& a_rText, tPciAddress& a_rOut)
{
    for (u64 l_At = a_rText.find(kPxiPrefix); l_At != std::string::npos;
         l_At = a_rText.find(kPxiPrefix, l_At + kPxiPrefixLength))
    {
        const char* l_pFrom = a_rText.c_str() + l_At;
        tPciAddress l_Address;
        if (std::sscanf(l_pFrom, kBusDeviceFunctionForm, &l_Address.m_Bus, &l_Address.m_Device,
                        &l_Address.m_Function) == kBusDeviceFunctionFields)
        {
            a_rOut = l_Address;
            return true;
        }
        u32 l_Interface = 0;
        if (std::sscanf(l_pFrom, kInterfaceBusDeviceFunctionForm, &l_Interface, &l_Address.m_Bus, &l_Address.m_Device,
                        &l_Address.m_Function) == kInterfaceBusDeviceFunctionFields)
        {
            a_rOut = l_Address;
            return true;
        }
    }
    return false;
}

} // namespace nKavri_3_0
