// How a chassis asks the peripheral manager for the peripherals in it, without an include of the manager.
#pragma once

#include "qxkrel/status.h"

#include <list>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class iComponent;

class iPeripheralLister
{
public:
    virtual ~iPeripheralLister() = default;
    // Appends, in ascending handle order, the handle of every peripheral whose kind has a bit of a_KindMask
    // and, when a_pChassis is not null, whose current containing chassis is a_pChassis.
    virtual void ListPeripheralHandles(iComponent* a_pChassis, u32 a_KindMask, std::list<u64>& a_rHandles,
                                       tStatus& a_rStatus) = 0;
};

// Set by the peripheral manager when it is built and cleared when it is destroyed. While it is null a
// chassis sees no peripherals.
extern iPeripheralLister* g_pPeripheralLister;

} // namespace nKavri_3_0
