// The bases of every chassis, controller and peripheral of the model.
#pragma once

#include "components/component_link.h"
#include "pxidrivertools/slotpath/slot_path.h"
#include "qxkrel/status.h"

#include <string>
#include <string_view>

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

// The size protocol of GetAttribute. A u32 needs a buffer of 4 bytes, a text its length and a NUL; when the
// buffer is missing or *a_pSize is smaller, *a_pSize becomes the size needed and the code -313032. On
// success *a_pSize keeps the caller's value. A null a_pSize gives -313038.
void PutU32Attribute(u32 a_Value, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus);
void PutTextAttribute(std::string_view a_Text, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus);

// The root bus of a_rPath under the u32 rule, or 255 when the path's own status holds an error, which is
// then merged into a_rStatus.
void PutRootBusAttribute(const cSlotPath& a_rPath, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus);

// The slot number of a slot component that has not been located.
inline constexpr u32 kSlotNumberUnknown = 0xFFFFFFFF;

// A component of the model, named towards callers by its handle and identified inside the model by its key.
// Every mutable field is a pair of a current and a saved value: AcceptChanges copies current to saved,
// Revert exchanges them, GetChangeMask compares them. All operations run under the system state lock.
class iComponent
{
public:
    iComponent(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus);
    // Releases the handle, and clears every link that still points to this component.
    virtual ~iComponent();
    iComponent(const iComponent&) = delete;
    iComponent& operator=(const iComponent&) = delete;

    virtual bool IsSameComponent(const iComponent& a_rOther);
    virtual bool MatchesKey(const cPxiComponentKey& a_rKey);
    virtual cPxiComponentKey* GetKey() = 0;
    // Whether vendor and model may be set by the user.
    virtual bool CanIdentify() = 0;
    // Whether vendor and model are unknown.
    virtual bool IsUnidentified() = 0;
    virtual void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus);
    virtual void SetAttribute(u32 a_Id, const void* a_pValue, tStatus& a_rStatus);
    virtual u32 GetChangeMask();
    // Source kSourceIdentIni asks the identification file, kSourceSystemFiles the system description files;
    // any other source gives -313049 and false.
    virtual bool IsPresentIn(u32 a_Source, tStatus& a_rStatus);
    virtual void Reload(u32 a_Sources, tStatus& a_rStatus);
    virtual void Commit(tStatus& a_rStatus);
    virtual void CreateInStore(tStatus& a_rStatus);
    virtual void RemoveFromStore(tStatus& a_rStatus);
    // Posts the attribute-changed notification when a_Notify is set and the change mask asks for one. Derived
    // classes call this first and copy their current values to the saved ones afterwards.
    virtual void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus);
    virtual void Revert(tStatus& a_rStatus);
    virtual void GetVendor(std::string& a_rOut, tStatus& a_rStatus) = 0;
    virtual void GetModel(std::string& a_rOut, tStatus& a_rStatus) = 0;
    // The component's position in the PCI hierarchy.
    virtual void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) = 0;

    u64 GetHandle() const { return m_Handle; }
    iPciBrdWrapper_sc* GetOwner() const { return m_pOwner; }
    // Owners clear it before the wrapper goes away.
    void SetOwner(iPciBrdWrapper_sc* a_pOwner) { m_pOwner = a_pOwner; }

protected:
    iPciBrdWrapper_sc* m_pOwner; // not owned; the PCI bridge driver wrapper shared by the model
    u64 m_Handle;

private:
    friend class cComponentLinkBase;
    cComponentLinkBase* m_pFirstLink = nullptr; // the links that point to this component
};

// The kind of a_rComponent's key, which its records carry; 0 for a component without a key.
u32 KindOf(iComponent& a_rComponent);

// A component that sits in a chassis slot: controllers and peripherals. Its containing chassis, current and
// saved, are links: they become null when that chassis is destroyed.
class iChassisSlotComponent : public iComponent
{
public:
    iChassisSlotComponent(iPciBrdWrapper_sc* a_pOwner, u32 a_SlotNumber, tStatus& a_rStatus);
    ~iChassisSlotComponent() override;

    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    u32 GetChangeMask() override;
    void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus) override;
    void Revert(tStatus& a_rStatus) override;
    // Finds the slot number and the chassis number of the component in the system description files.
    virtual u32 LocateInChassis(tStatus& a_rStatus) = 0;

    cPxiChassis* GetCurrentChassis() const;
    cPxiChassis* GetSavedChassis() const;
    void SetCurrentChassis(cPxiChassis* a_pChassis);
    u32 GetSlotNumber() const { return m_SlotNumber; }
    void SetSlotNumber(u32 a_SlotNumber) { m_SlotNumber = a_SlotNumber; }

protected:
    tComponentLink<cPxiChassis> m_pChassis;      // current containing chassis; not owned
    tComponentLink<cPxiChassis> m_pSavedChassis; // saved containing chassis; not owned
    u32 m_SlotNumber;                            // 1 for controllers; unknown for peripherals until located
};

} // namespace nKavri_3_0
