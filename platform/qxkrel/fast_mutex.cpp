#include "fast_mutex.h"

#include <cstring>

namespace nQXKREL000
{

using nQXKRELS100::Fail;

tFastMutex::tFastMutex(tStatus& a_rStatus)
{
    Initialise(a_rStatus);
}

tFastMutex::tFastMutex(tZeroFirst, tStatus& a_rStatus)
{
    std::memset(&m_Section, 0, sizeof(m_Section));
    Initialise(a_rStatus);
}

tFastMutex::~tFastMutex()
{
    if (!m_Initialised) return;
    DeleteCriticalSection(&m_Section);
    m_Initialised = false;
}

void tFastMutex::Initialise(tStatus& a_rStatus)
{
    m_Initialised = false;
    if (a_rStatus.IsError()) return;
    // The plain initialisation reports exhaustion only as a structured exception, which this compiler cannot
    // catch; the extended form returns the failure instead. The only failure it has is memory.
    if (!InitializeCriticalSectionEx(&m_Section, 0, 0)) return Fail(a_rStatus, nQXKRELS100::kKRELStatusMemoryFull);
    m_Initialised = true;
}

} // namespace nQXKREL000
