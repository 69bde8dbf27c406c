#include "stores/store_listener.h"

#include <atomic>

namespace nKavri_3_0
{

namespace
{
// Set and cleared by the start-up and shut-down of the model; read by the background threads.
std::atomic<iStoreListener*> g_pStoreListener{nullptr};
} // namespace

void SetStoreListener(iStoreListener* a_pListener)
{
    g_pStoreListener.store(a_pListener);
}

iStoreListener* GetStoreListener()
{
    return g_pStoreListener.load();
}

} // namespace nKavri_3_0
