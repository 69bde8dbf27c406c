#include "api/library_globals.h"

#include "api/session_manager.h"
#include "api/status_manager.h"
#include "state/system_state_synchronizer.h"

namespace nKavri_3_0
{

std::atomic<bool> g_Initialised{false};

std::unique_ptr<cSessionManager> g_pSessionManager;
std::unique_ptr<cStatusManager> g_pStatusManager;
std::unique_ptr<cSystemStateSynchronizer> g_pSynchronizer;

namespace
{

// Built before any export can run; the status keeps a failed initialisation.
nQXKRELS100::tStatus g_ApiLockStatus;
nQXKREL000::tFastMutex g_ApiLock(g_ApiLockStatus);

} // namespace

nQXKREL000::tFastMutex& ApiLock()
{
    return g_ApiLock;
}

const nQXKRELS100::tStatus& ApiLockStatus()
{
    return g_ApiLockStatus;
}

} // namespace nKavri_3_0
