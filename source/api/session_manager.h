// Session ids: handed out from 1 upwards, never 0, unique among the open sessions.
#pragma once

#include "qxkrel/fast_mutex.h"
#include "qxkrel/status.h"

#include <map>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

// One instance while the session level exists (g_pSessionManager). Sessions are opened and closed only
// under the API lock; the set is also guarded by its own mutex, because every export reads it.
class cSessionManager
{
public:
    explicit cSessionManager(tStatus& a_rStatus);
    cSessionManager(const cSessionManager&) = delete;
    cSessionManager& operator=(const cSessionManager&) = delete;

    // Writes the next id through a_pOut and opens it. -313042 when that id is already open (only after the
    // counter wrapped), -52000 without memory; the id written is then to be discarded.
    void OpenSession(u64* a_pOut, tStatus& a_rStatus);
    bool IsValidSession(const u64* a_pSession);
    // Kavri_Finalize has begun to close the session: it stays valid, but may start no batch any more.
    void BeginClose(u64 a_Session);
    bool MayStartBatch(u64 a_Session);
    // Erasing an id that is not open changes nothing.
    void CloseSession(u64 a_Session);
    u64 GetOpenSessionCount();

    static void DestroyInstance();

private:
    u64 m_NextId = 1;
    std::map<u64, bool> m_Sessions; // open ids, each with whether a finalise has begun to close it
    nQXKREL000::tFastMutex m_Mutex;
};

} // namespace nKavri_3_0
