/*
 * Settles which fault a check tries first and how far apart the next ones lie.
 */
#include "fault_steps.h"

#include <cstdlib>

namespace nKavriFaultTest
{

cFaultSteps::cFaultSteps(u64 a_Expected, u64 a_ShortCount)
{
    if (const char* l_pOnly = std::getenv("KAVRI_FAULT"))
    {
        m_First = std::strtoull(l_pOnly, nullptr, 10);
        m_Only = true;
        return;
    }
    // Stride 1 stays; a zero count would divide by zero below.
    if (LongRun() || a_Expected <= a_ShortCount || a_ShortCount == 0) return;
    // Rounded up to cap the sample: 10 expected with 4 wanted gives 3, at most faults 1, 4, 7, 10.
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
