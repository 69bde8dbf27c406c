// How a chassis asks the chassis manager for a free chassis number, without an include of the manager.
#pragma once

#include "qxkrel/status.h"

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class iChassisNumberAllocator
{
public:
    virtual ~iChassisNumberAllocator() = default;
    // The smallest chassis number of at least 1 that no identified chassis holds.
    virtual void AllocateChassisNumber(u32* a_pNumber, tStatus& a_rStatus) = 0;
};

// Set by the chassis manager when it is built and cleared when it is destroyed. While it is null a chassis
// that needs a number fails with -313031.
extern iChassisNumberAllocator* g_pChassisNumberAllocator;

} // namespace nKavri_3_0
