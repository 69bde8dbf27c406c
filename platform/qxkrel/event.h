// An unnamed Windows event with a wait that reports through a status record.
#pragma once

#include "status.h"
#include "unique_handle.h"

#include <windows.h>

namespace nQXKREL000
{

using nQXKRELS100::tStatus;

class tEvent
{
public:
    // Creates a non-signalled event unless a_rStatus already holds an error: automatic reset releases one
    // waiter per Set, manual reset stays signalled. Creation failure gives -52008.
    tEvent(bool a_AutomaticReset, tStatus& a_rStatus);
    tEvent(const tEvent&) = delete;
    tEvent& operator=(const tEvent&) = delete;

    // True when the event is signalled within a_TimeoutMs (INFINITE: no limit). A finite time-out gives
    // -52007, any other failure -52015; an error already held returns false at once.
    bool Wait(u32 a_TimeoutMs, tStatus& a_rStatus);
    void Set() { SetEvent(m_Handle.Get()); }
    void Reset() { ResetEvent(m_Handle.Get()); }
    HANDLE Handle() const { return m_Handle.Get(); }
    bool IsValid() const { return m_Handle.IsValid(); }

private:
    tUniqueHandle m_Handle;
};

} // namespace nQXKREL000
