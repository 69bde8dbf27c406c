// The owner of every chassis of the model: discovery from the two system files, chassis numbers, and the
// chassis side of every change set.
#pragma once

#include "components/chassis_number_allocator.h"
#include "components/pxi_chassis.h"
#include "managers/component_collection.h"
#include "qxkrel/status.h"

#include <list>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class cPxi1Chassis;

// One instance while the session level exists. Every operation runs under the system state lock, and does
// nothing (false, 0) when handed a status that already holds an error. A change set is any number of
// creations, deletions and component changes, then GetChangeMask, Commit when the mask asks for a write,
// and exactly one Finish (or Revert, which leaves the model as it was before the change set).
class cChassisManager : public iChassisNumberAllocator
{
public:
    // Empty; becomes the chassis number allocator of the chassis (g_pChassisNumberAllocator).
    cChassisManager();
    // Deletes every chassis, pending or not, and stops being the number allocator.
    ~cChassisManager() override;
    cChassisManager(const cChassisManager&) = delete;
    cChassisManager& operator=(const cChassisManager&) = delete;

    // The PCI bridge driver wrapper every new chassis is given as its owner; not owned. Null clears it on
    // every chassis too, before the wrapper goes away.
    void SetOwner(iPciBrdWrapper_sc* a_pOwner);
    iPciBrdWrapper_sc* GetOwner() const { return m_pOwner; }

    // The smallest chassis number of at least 1 that no identified chassis of the map and no pending removed
    // chassis holds. -313031 when two of them hold the same number.
    void AllocateChassisNumber(u32* a_pNumber, tStatus& a_rStatus) override;

    // A PXI-1 chassis at a_rEntryBridge (-313044 when one is there already). Its number is 0 without an
    // identity, else *a_pNumber when given, else a free one. a_Reload reads both system files.
    void CreatePxi1Chassis(u64 a_Session, const cSlotPath& a_rEntryBridge, const char* a_pVendor, const char* a_pModel,
                           const u32* a_pNumber, u8 a_UserCreated, bool a_Reload, cPxiChassis** a_ppOut,
                           tStatus& a_rStatus);
    // a_pNumber must not be null.
    void CreatePxieChassis(u64 a_Session, const char* a_pSerialNumber, const char* a_pVendor, const char* a_pModel,
                           const u32* a_pNumber, bool a_Reload, cPxiChassis** a_ppOut, tStatus& a_rStatus);
    // Only a user-created PXI-1 chassis or a disabled chassis may go (-313049); -313040 for an unknown handle.
    // The chassis stays alive, pending removal, until Finish.
    void DeleteChassis(u64 a_Session, u64 a_Handle, tStatus& a_rStatus);
    // Takes back a chassis created in the current change set, as if it had never been made: it leaves the
    // model at once, nothing is written and nothing is posted for it. -313040 when a_Handle is not a
    // pending addition.
    void DiscardAddedChassis(u64 a_Handle, tStatus& a_rStatus);

    // -313040 for an unknown handle, *a_ppOut unchanged.
    void GetChassis(u64 a_Handle, cPxiChassis** a_ppOut, tStatus& a_rStatus);
    // The chassis of a handle, or null: a lookup that builds no failure record for a miss.
    cPxiChassis* FindChassis(u64 a_Handle) const { return m_Chassis.Find(a_Handle); }
    // Appends, in ascending order, the handles of the chassis whose kind has a bit of a_KindMask.
    void ListChassisHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus);

    // Brings the chassis in line with the refresh sources (kSource*). True when a chassis was made
    // unidentified, disabled or removed, or a new key was met.
    bool Enumerate(u32 a_Sources, tStatus& a_rStatus);
    u32 GetChangeMask();
    // Writes the pending changes through the components; a_Force writes every chassis. True when anything
    // was written. -313045 when an enabled chassis keeps a number given to another chassis. Numbers are
    // judged by where the change set leaves them: chassis may trade numbers within one change set.
    bool Commit(bool a_Force, tStatus& a_rStatus);
    // Accepts the changes and posts the changed (5), removed (4) and added (3) records when a_Notify is set;
    // deletes the removed chassis.
    void Finish(u64 a_Session, bool a_Notify, tStatus& a_rStatus);
    // Undoes the change set: removed chassis come back, added ones await deletion by the next Finish (which
    // posts nothing for them unless it notifies), and every chassis takes back its saved values and keeps
    // them as accepted, so that nothing of the change set can come back later.
    void Revert(tStatus& a_rStatus);

    // Whether the current change set added or removed a chassis.
    bool HasPendingAdditionsOrRemovals() const { return m_Chassis.HasAddedOrRemoved(); }

private:
    bool EnumerateKnownChassis(u32 a_Sources, tStatus& a_rStatus);
    bool EnumerateSystemFileChassis(tStatus& a_rStatus);
    bool EnumerateIdentIniChassis(tStatus& a_rStatus);
    // True, with the warning +313030, when a chassis of the model holds a_rKey already.
    bool PassOverRepeatedKey(const cPxiComponentKey& a_rKey, tStatus& a_rStatus);
    void ApplyNumberRule(tStatus& a_rStatus);
    void VacateTakenNumbers(tStatus& a_rStatus);

    iPciBrdWrapper_sc* m_pOwner = nullptr; // not owned
    tComponentCollection<cPxiChassis> m_Chassis;
};

} // namespace nKavri_3_0
