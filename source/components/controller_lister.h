// How a component asks the controller manager for the controllers of the model, without an include of the
// manager.
#pragma once

#include "qxkrel/status.h"

#include <list>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class iControllerLister
{
public:
    virtual ~iControllerLister() = default;
    // Appends, in ascending handle order, the handle of every controller whose key kind has a bit of
    // a_KindMask. Does nothing when the status already holds an error.
    virtual void ListControllerHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus) = 0;
};

// Set by the controller manager when it is built and cleared when it is destroyed. While it is null a
// controller sees no other controllers.
extern iControllerLister* g_pControllerLister;

} // namespace nKavri_3_0
