// The bases of every chassis, controller and peripheral of the model.
#pragma once

#include "qxkrel/status.h"

#include <string>

namespace nQxPxiDriverTools_1_0
{
class cSlotPath;
}
namespace nQxPciBrdWrapper_15_0
{
class iPciBrdWrapper_sc;
}

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;
using nQxPciBrdWrapper_15_0::iPciBrdWrapper_sc;
using nQxPxiDriverTools_1_0::cSlotPath;

class cPxiComponentKey;
class cPxiChassis;

// Handles are allocated from one library-wide counter and registered in one set of live handles; they are
// never 0 and unique among live components. The caller holds the system state lock.
u64 AllocateComponentHandle(tStatus& a_rStatus);

// A component of the model, named towards callers by its handle and identified inside the model by its key.
// Every mutable field is a pair of a current and a saved value: AcceptChanges copies current to saved,
// Revert exchanges them, GetChangeMask compares them. All operations run under the system state lock.
class iComponent
{
public:
    iComponent(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus);
    virtual ~iComponent(); // releases the handle
    iComponent(const iComponent&) = delete;
    iComponent& operator=(const iComponent&) = delete;

    virtual bool IsSameComponent(const iComponent& a_rOther);
    virtual bool MatchesKey(const cPxiComponentKey& a_rKey);
    virtual cPxiComponentKey* GetKey() = 0;
    virtual bool CanIdentify() = 0;
    virtual bool IsUnidentified() = 0;
    virtual void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus);
    virtual void SetAttribute(u32 a_Id, const void* a_pValue, tStatus& a_rStatus);
    virtual u32 GetChangeMask();
    virtual bool IsPresentIn(u32 a_Source, tStatus& a_rStatus);
    virtual void Reload(u32 a_Sources, tStatus& a_rStatus);
    virtual void Commit(tStatus& a_rStatus);
    virtual void CreateInStore(tStatus& a_rStatus);
    virtual void RemoveFromStore(tStatus& a_rStatus);
    virtual void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus);
    virtual void Revert(tStatus& a_rStatus);
    virtual void GetVendor(std::string& a_rOut, tStatus& a_rStatus) = 0;
    virtual void GetModel(std::string& a_rOut, tStatus& a_rStatus) = 0;
    virtual void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) = 0;

    u64 GetHandle() const { return m_Handle; }
    iPciBrdWrapper_sc* GetOwner() const { return m_pOwner; }

protected:
    iPciBrdWrapper_sc* m_pOwner; // not owned; the PCI bridge driver wrapper shared by the model
    u64 m_Handle;
};

// A component that sits in a chassis slot: controllers and peripherals.
class iChassisSlotComponent : public iComponent
{
public:
    iChassisSlotComponent(iPciBrdWrapper_sc* a_pOwner, u32 a_SlotNumber, tStatus& a_rStatus);

    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    u32 GetChangeMask() override;
    void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus) override;
    void Revert(tStatus& a_rStatus) override;
    // Finds the slot number and the chassis number of the component in the system description files.
    virtual u32 LocateInChassis(tStatus& a_rStatus) = 0;

    cPxiChassis* GetCurrentChassis() const { return m_pChassis; }
    cPxiChassis* GetSavedChassis() const { return m_pSavedChassis; }
    void SetCurrentChassis(cPxiChassis* a_pChassis) { m_pChassis = a_pChassis; }
    u32 GetSlotNumber() const { return m_SlotNumber; }

protected:
    cPxiChassis* m_pChassis = nullptr;      // current containing chassis; not owned
    cPxiChassis* m_pSavedChassis = nullptr; // saved containing chassis; not owned
    u32 m_SlotNumber;                       // 1 for controllers; unknown for peripherals until located
};

} // namespace nKavri_3_0
