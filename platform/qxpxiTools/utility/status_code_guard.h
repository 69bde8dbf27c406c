// Lends a bare i32 code to a routine that reports only a code, and sets it back on the JSON status.
#pragma once

#include "qxkrel/types.h"
#include "statuspayload/json_status.h"

namespace nQXPXITOOLS000
{

using nQXKREL000::tJsonStatus;

// The code starts as the status's code; SetBack (or the destructor, when SetBack was not called) sets it
// on the status under the severity rule, so only a new failure replaces the text.
class tStatusCodeGuard
{
public:
    explicit tStatusCodeGuard(tJsonStatus& a_rStatus) : m_rStatus(a_rStatus), m_Code(a_rStatus.Code()) {}
    ~tStatusCodeGuard() { SetBack(); }
    tStatusCodeGuard(const tStatusCodeGuard&) = delete;
    tStatusCodeGuard& operator=(const tStatusCodeGuard&) = delete;

    i32& Code() { return m_Code; }
    void SetBack()
    {
        if (m_SetBack) return;
        m_SetBack = true;
        if (m_Code != m_rStatus.Code()) m_rStatus.SetCode(m_Code);
    }

private:
    tJsonStatus& m_rStatus;
    i32 m_Code;
    bool m_SetBack = false;
};

} // namespace nQXPXITOOLS000
