// What the two stores ask of the layers above them. The watcher of "pxiident.ini" and the PXI services
// thread refresh the model, and the system description files wrapper hands on the outcome of each
// regeneration; the stores sit below the state layer, so the state layer fills this interface in at start-up
// (SetStoreListener) and clears it at shut-down.
#pragma once

#include "qxkrel/status.h"
#include "qxkrel/types.h"

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

// The sources of a background refresh. Their values are the synchronizer's modes for the two refreshes.
inline constexpr u32 kStoreRefreshIdentIni = 3;    // "pxiident.ini" changed on disk; the lock file shared
inline constexpr u32 kStoreRefreshSystemFiles = 4; // the PXI services signalled; exclusive, system files re-read

class iStoreListener
{
public:
    virtual ~iStoreListener() = default;

    // Enters the system state lock (and, with identification writes, the lock file) and brings the model in
    // line with a_Source. On success the caller holds that level and gives it back with EndRefresh of the same
    // source; on failure nothing is held any more. A file that could not be re-read has been reported to every
    // session; a lock that could not be taken has not (it is in the status alone).
    virtual void BeginRefresh(u32 a_Source, tStatus& a_rStatus) = 0;
    // Gives back the level of a successful BeginRefresh.
    virtual void EndRefresh(u32 a_Source) = 0;
    // Records a failure that no caller sees (session 0) and posts it to every session as a failure record.
    virtual void ReportBackgroundError(tStatus& a_rStatus) = 0;
    // The outcome of the last regeneration of the system description files (system attribute 3).
    virtual void RecordPxiServicesResult(i32 a_Result) = 0;
};

// The listener in use, or null while none is set: the stores then skip the refresh and the report, and
// keep the regeneration outcome for GetLastPxiServicesResult. Not owned.
void SetStoreListener(iStoreListener* a_pListener);
iStoreListener* GetStoreListener();

} // namespace nKavri_3_0
