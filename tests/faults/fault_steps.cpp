#include "fault_steps.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nKavriFaultTest
{

bool LongRun()
{
    const char* l_pLong = std::getenv("KAVRI_LONG");
    if (l_pLong && std::strcmp(l_pLong, "1") == 0) return true;
    int l_Count = 0;
    wchar_t** l_ppArguments = CommandLineToArgvW(GetCommandLineW(), &l_Count);
    bool l_Asked = false;
    for (int l_Index = 1; l_ppArguments && l_Index < l_Count; ++l_Index)
        l_Asked = l_Asked || std::wcscmp(l_ppArguments[l_Index], L"--long") == 0;
    LocalFree(l_ppArguments);
    return l_Asked;
}

u32 RunSeed()
{
    static const u32 s_Seed = [] {
        const char* l_pSeed = std::getenv("KAVRI_SEED");
        const u32 l_Seed = l_pSeed ? static_cast<u32>(std::strtoul(l_pSeed, nullptr, 10))
                                   : static_cast<u32>(GetTickCount64() ^ GetCurrentProcessId());
        std::printf("seed %u (repeat with KAVRI_SEED=%u)%s\n", l_Seed, l_Seed,
                    LongRun() ? ", full length" : ", short run (KAVRI_LONG=1 for the full length)");
        std::fflush(stdout);
        return l_Seed;
    }();
    return s_Seed;
}

cFaultSteps::cFaultSteps(u64 a_Expected, u64 a_ShortCount)
{
    if (const char* l_pOnly = std::getenv("KAVRI_FAULT"))
    {
        m_First = std::strtoull(l_pOnly, nullptr, 10);
        m_Only = true;
        return;
    }
    if (LongRun() || a_Expected <= a_ShortCount || a_ShortCount == 0) return;
    m_Stride = (a_Expected + a_ShortCount - 1) / a_ShortCount;
    m_First = 1 + RunSeed() % m_Stride;
}

std::string cFaultSteps::Describe() const
{
    if (m_Only) return "only the " + std::to_string(m_First) + "th";
    if (m_Stride == 1) return "every one";
    return "every " + std::to_string(m_Stride) + "th from " + std::to_string(m_First);
}

} // namespace nKavriFaultTest
