#include "event.h"

namespace nQXKREL000
{

using nQXKRELS100::Fail;

tEvent::tEvent(bool a_AutomaticReset, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    m_Handle.Reset(CreateEventA(nullptr, a_AutomaticReset ? FALSE : TRUE, FALSE, nullptr));
    if (!m_Handle.IsValid()) Fail(a_rStatus, nQXKRELS100::kKRELStatusOSFault);
}

bool tEvent::Wait(u32 a_TimeoutMs, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    const DWORD l_Result = WaitForSingleObject(m_Handle.Get(), a_TimeoutMs);
    if (l_Result == WAIT_OBJECT_0) return true;
    if (l_Result == WAIT_TIMEOUT && a_TimeoutMs != INFINITE)
        Fail(a_rStatus, nQXKRELS100::kKRELStatusTimeout);
    else
        Fail(a_rStatus, nQXKRELS100::kKRELStatusWaitFailed);
    return false;
}

} // namespace nQXKREL000
