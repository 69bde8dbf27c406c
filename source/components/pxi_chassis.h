// The base of every chassis: number, system controller, flags, slot count and the trigger routing state.
#pragma once

#include "components/component.h"
#include "components/current_and_saved.h"

#include <list>
#include <string>
#include <vector>

namespace nKavri_3_0
{

class iPxiController;

// A chassis's reservation table: one row of kTriggerLineCount entries per trigger bus, in the order of
// its trigger bus list.
using tReservationTable = std::vector<std::vector<u32>>;

// Trigger bus b (1-based, as callers give it) is the b-th row of the reservation table; the identification
// file stores that row under the bus number held by the b-th entry of the trigger bus list. All operations
// run under the system state lock, and do nothing when handed a status that already holds an error.
class cPxiChassis : public iComponent
{
public:
    cPxiChassis(iPciBrdWrapper_sc* a_pOwner, u32 a_Number, tStatus& a_rStatus);
    ~cPxiChassis() override;

    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    // Only the chassis number can be set, to a number from 1 to kLargestChassisNumber (else -313038).
    void SetAttribute(u32 a_Id, const void* a_pValue, tStatus& a_rStatus) override;
    u32 GetChangeMask() override;
    void Reload(u32 a_Sources, tStatus& a_rStatus) override;
    void Commit(tStatus& a_rStatus) override;
    void CreateInStore(tStatus& a_rStatus) override;
    void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus) override;
    void Revert(tStatus& a_rStatus) override;

    virtual void Enable(tStatus& a_rStatus);
    virtual void Disable(tStatus& a_rStatus);
    // Whether vendor or model differs from its saved value.
    virtual bool IsIdentityModified() = 0;
    // The attached controller, null when none; a null a_ppOut gives -313038.
    virtual void GetController(iPxiController** a_ppOut, tStatus& a_rStatus);
    // Attaches a_pController (null: none). Only the chassis side: the caller links the controller to the
    // chassis. The link becomes null by itself when the controller is destroyed.
    virtual void SetController(iPxiController* a_pController, tStatus& a_rStatus);
    virtual bool SupportsSysMon(tStatus& a_rStatus) = 0;
    // a_Type kIdentityTypePxi1 selects the PXI-1 chassis descriptions, any other value the PXI Express ones.
    // An empty vendor or model makes the chassis forget what its description gave. A failure changes
    // nothing.
    virtual void SetIdentity(u32 a_Type, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus);
    // Whether SetIdentity could use the description of a_Type for this vendor and model: false, with the
    // status left as it was, when the database has that description but its lists cannot be read. A failure
    // of the lookup (no description of the model included) and memory running out stay in the status. An
    // empty vendor or model needs no description.
    static bool HasUsableDescription(u32 a_Type, const std::string& a_rVendor, const std::string& a_rModel,
                                     tStatus& a_rStatus);

    // The trigger operations of the exported calls; the session is not used.
    void GetTriggerRoute(u32 a_Line, u32* a_pSource, tStatus& a_rStatus);
    void SetTriggerRoute(u64 a_Session, u32 a_Line, u32 a_Source, tStatus& a_rStatus);
    void GetLineReservation(u32 a_Bus, u32 a_Line, u32* a_pValue, tStatus& a_rStatus);
    // A value above kReservationRouted gives -313038; a routed entry that a route of the line holds, -313046.
    void SetLineReservation(u64 a_Session, u32 a_Bus, u32 a_Line, u32 a_Value, tStatus& a_rStatus);
    // Whether the current route of a_Line takes trigger bus a_Bus (1-based); a_Line below kTriggerLineCount.
    bool IsHeldByRoute(u32 a_Bus, u32 a_Line) const;
    // Whether a_Line has a route (false for a line out of range).
    bool HoldsRoute(u32 a_Line) const;
    // A copy of the current trigger bus list.
    void GetTriggerBusList(std::list<u32>& a_rOut, tStatus& a_rStatus);
    // Writes what changed through the identification file wrapper.
    void CommitToIdentIni(tStatus& a_rStatus);

    // Drops the attached controller when it is a_pController (null: whatever is attached).
    void DetachController(const iPxiController* a_pController);
    iPxiController* GetAttachedController() const;

    // Current and saved values, for the managers and the identification file wrapper.
    u32 GetNumber() const { return m_Number.Current(); }
    u32 GetSavedNumber() const { return m_Number.Saved(); }
    bool IsDisabled() const { return m_Disabled.Current(); }
    bool IsDisabledSaved() const { return m_Disabled.Saved(); }
    bool GetSupportsRouting() const { return m_SupportsRouting.Current(); }
    bool GetSupportsSysMonFlag() const { return m_SysMon.Current(); }
    u32 GetSlotCount() const { return m_SlotCount.Current(); }
    const std::list<u32>& TriggerBusList() const { return m_TriggerBuses.Current(); }
    const std::vector<u32>& RoutingSources() const { return m_RoutingSources.Current(); }
    const tReservationTable& Reservations() const { return m_Reservations.Current(); }

protected:
    // Writes the whole chassis into the identification file; a chassis that the file holds already is no
    // failure.
    void AddToIdentIni(tStatus& a_rStatus);

    tCurrentAndSaved<u32> m_Number;           // 0: not numbered
    tComponentLink<iComponent> m_pController; // the attached iPxiController; not owned, never saved
    tCurrentAndSaved<bool> m_SupportsRouting;
    tCurrentAndSaved<std::list<u32>> m_TriggerBuses;
    tCurrentAndSaved<bool> m_SysMon;
    tCurrentAndSaved<bool> m_Disabled;
    tCurrentAndSaved<u32> m_SlotCount;
    tCurrentAndSaved<std::vector<u32>> m_RoutingSources;
    tCurrentAndSaved<tReservationTable> m_Reservations;

private:
    bool KeepsStoredRoutes(tStatus& a_rStatus);
};

// The largest number a chassis can be given: the system description files hold chassis numbers as signed
// 32-bit values.
inline constexpr u32 kLargestChassisNumber = 0x7FFFFFFF;

// The type argument of SetIdentity.
inline constexpr u32 kIdentityTypePxi1 = 1;
inline constexpr u32 kIdentityTypePxie = 2;

} // namespace nKavri_3_0
