// The globals of the session level: built by the first Kavri_Initialize, torn down by the last
// Kavri_Finalize, and null while they do not exist. Only those two functions change them, and only under
// the API lock; the exports read them without a lock once the initialised flag is set.
#pragma once

#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"

#include <atomic>
#include <memory>

namespace nKavri_3_0
{

class cSessionManager;
class cStatusManager;
class cSystemStateSynchronizer;
class cSystemStateManager;

// True while the session level exists.
extern std::atomic<bool> g_Initialised;

// Owned by the frame. The system state manager owns the three component managers and the two store
// wrappers (g_pIdentIniWrapper and g_pRmWrapper).
extern std::unique_ptr<cSessionManager> g_pSessionManager;
extern std::unique_ptr<cStatusManager> g_pStatusManager;
extern std::unique_ptr<cSystemStateSynchronizer> g_pSynchronizer;
extern std::unique_ptr<cSystemStateManager> g_pSystemStateManager; // defined with the start-up

// The API lock: serialises Kavri_Initialize and Kavri_Finalize, and comes before every other lock. A
// failed initialisation is kept in ApiLockStatus and returned by Kavri_Initialize.
nQXKREL000::tFastMutex& ApiLock();
const nQXKRELS100::tStatus& ApiLockStatus();

} // namespace nKavri_3_0
