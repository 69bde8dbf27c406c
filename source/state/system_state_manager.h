// The model of the system: its start and stop around the three component managers and the two store
// wrappers, its synchronisation from its sources, the commit and revert of every change set, and the
// lookup of components by handle.
#pragma once

#include "notifications/notification_record.h"
#include "qxkrel/status.h"

#include <atomic>
#include <list>
#include <memory>

namespace nQxPciBrdWrapper_15_0
{
class iPciBrdWrapper_sc;
}

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class cChassisManager;
class cControllerManager;
class cPeripheralManager;
class cPxiIdentIniWrapper;
class cPxiRmWrapper;
class cSystemStateSynchronizer;
class iComponent;

// How the model records a failure for a session and reads the record back, without an include of the
// frame that keeps the records. Filled in by the frame when it builds the model.
class iStatusRecorder
{
public:
    virtual ~iStatusRecorder() = default;
    virtual void RecordStatus(u64 a_Session, const tStatus& a_rStatus) = 0;
    // An id without a record gives a record whose code is 0.
    virtual void GetLastStatus(u64 a_Session, tLastStatus* a_pOut) = 0;
};

// One instance while the session level exists. No lock of its own: every operation runs while the caller
// holds the system state lock. Every operation with a status does nothing when it already holds an error.
class cSystemStateManager
{
public:
    cSystemStateManager();
    // Deletes the managers (peripherals, controllers, chassis) and then the two store wrappers.
    ~cSystemStateManager();
    cSystemStateManager(const cSystemStateManager&) = delete;
    cSystemStateManager& operator=(const cSystemStateManager&) = delete;

    // Builds, in this order, the identification file wrapper (g_pIdentIniWrapper), the system description
    // files wrapper (g_pRmWrapper) and the chassis, controller and peripheral managers. A failure stops the
    // build; the caller then destroys this object, which deletes what was built.
    void Build(tStatus& a_rStatus);
    // The same around two given store wrappers, which this object takes over (null ones are built here).
    void Build(std::unique_ptr<cPxiIdentIniWrapper> a_pIdentIniWrapper, std::unique_ptr<cPxiRmWrapper> a_pRmWrapper,
               tStatus& a_rStatus);
    // What the frame lends the model: the batch flag's owner and the keeper of the sessions' last status.
    // Neither is owned; both must outlive this object.
    void SetSynchronizer(const cSystemStateSynchronizer* a_pSynchronizer) { m_pSynchronizer = a_pSynchronizer; }
    void SetStatusRecorder(iStatusRecorder* a_pRecorder) { m_pStatusRecorder = a_pRecorder; }

    // Opens the PCI bridge driver, the two stores and the finders, and runs the initial enumeration. A
    // failure shuts down what was opened.
    void Initialize(tStatus& a_rStatus);
    // Closes the finders, the two stores and the PCI bridge driver session.
    void Shutdown();

    // Brings the model in line with the refresh sources (kSource*), writes and regenerates when needed, and
    // finishes the managers' changes with notifications.
    void Synchronize(u64 a_Session, u32 a_Sources, tStatus& a_rStatus);
    // Commits what an export changed; does nothing while a batch update is active. A failure leaves the
    // model, the identification file wrapper and "pxiident.ini" as they were before the change set, and is
    // recorded for the session and posted to every session.
    void CommitChanges(u64 a_Session, tStatus& a_rStatus);
    // Undoes the changes made since the last commit, in the model only: nothing is written or posted.
    void RevertChanges(tStatus& a_rStatus);
    // Rebuilds the links between controllers, chassis and upstream link cards.
    void RelinkComponents(u64 a_Session, tStatus& a_rStatus);
    // Records a failed background refresh under session 0 and posts it to every session; the status is
    // left as it was.
    void ReportBackgroundError(tStatus& a_rStatus);
    // Chassis and controllers only; a peripheral gives -313049. Commits at once.
    void DeleteComponent(u64 a_Session, u64 a_Handle, tStatus& a_rStatus);
    // Looks in the chassis, controller and peripheral managers in turn; -313040 when none knows the handle.
    void FindComponent(u64 a_Session, u64 a_Handle, iComponent** a_ppOut, tStatus& a_rStatus);
    void GetComponentCount(u64 a_Session, u32 a_KindMask, u32* a_pCount, tStatus& a_rStatus);
    // Appends the handles of the components whose kind has a bit of a_KindMask: chassis, then controllers,
    // then peripherals, each manager's in ascending handle order. The caller holds the system state lock.
    void CollectComponentHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus) const;
    // Closes and reopens the PCI bridge driver session; -313031 without the wrapper.
    void RefreshPciBridge(tStatus& a_rStatus);

    // The result of the last initPXIEx call (system attribute 3).
    u32 GetLastPxiServicesResult() const { return m_LastPxiServicesResult; }
    void SetLastPxiServicesResult(u32 a_Result) { m_LastPxiServicesResult = a_Result; }

    cChassisManager* GetChassisManager() const { return m_pChassisManager.get(); }
    cControllerManager* GetControllerManager() const { return m_pControllerManager.get(); }
    cPeripheralManager* GetPeripheralManager() const { return m_pPeripheralManager.get(); }
    cPxiIdentIniWrapper* GetIdentIniWrapper() const { return m_pIdentIniWrapper.get(); }
    cPxiRmWrapper* GetRmWrapper() const { return m_pRmWrapper.get(); }

private:
    bool IsBatchActive() const;
    u32 GetChangeMask();
    // Writes the pending changes and regenerates the system description files when a_Regenerate. A failure,
    // or one that the status held already, takes the revert path.
    void WriteChanges(u64 a_Session, u32 a_Mask, bool a_Regenerate, tStatus& a_rStatus);
    // Undoes the change set in the model and in the identification file, records the failure for the
    // session and posts it to every session.
    void RevertAfterFailure(u64 a_Session, u32 a_Mask, const tStatus& a_rFailure);
    // Accepts (or, after a failure, silently settles) the managers' changes: controllers, peripherals, chassis.
    void FinishManagers(u64 a_Session, bool a_Accept);
    // Records a_rFailure for a_Session and posts it, as that session's record, to every session.
    void RecordAndPost(u64 a_Session, const tStatus& a_rFailure);

    std::atomic<u32> m_LastPxiServicesResult = 0; // read without a lock, as system attribute 3
    std::shared_ptr<nQxPciBrdWrapper_15_0::iPciBrdWrapper_sc> m_pPciBrdWrapper;
    std::unique_ptr<cPxiIdentIniWrapper> m_pIdentIniWrapper;
    std::unique_ptr<cPxiRmWrapper> m_pRmWrapper;
    std::unique_ptr<cChassisManager> m_pChassisManager;
    std::unique_ptr<cControllerManager> m_pControllerManager;
    std::unique_ptr<cPeripheralManager> m_pPeripheralManager;
    const cSystemStateSynchronizer* m_pSynchronizer = nullptr; // not owned
    iStatusRecorder* m_pStatusRecorder = nullptr;              // not owned
};

} // namespace nKavri_3_0
