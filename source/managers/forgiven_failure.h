// Forgiving one failure of a step must not drop what the status held before that step: a warning that an
// earlier step left (a finder library that could not be used) is still part of the result.
#pragma once

#include "qxkrel/status.h"

namespace nKavri_3_0
{

// What a status holds before a step whose failure may be forgiven.
class tForgivable
{
public:
    explicit tForgivable(const nQXKRELS100::tStatus& a_rStatus) : m_Before(a_rStatus) {}

    // Puts the status back as it was before the step when the step failed; with a_Code, only when it
    // failed with that code. A status that holds no error is left alone.
    void Forgive(nQXKRELS100::tStatus& a_rStatus, i32 a_Code = 0) const
    {
        if (!a_rStatus.IsError() || (a_Code != 0 && a_rStatus.Code() != a_Code)) return;
        a_rStatus = m_Before;
    }

private:
    nQXKRELS100::tStatus m_Before;
};

} // namespace nKavri_3_0
