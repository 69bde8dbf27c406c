// The base of every system controller module: an embedded controller (the host sits in slot 1 of the
// chassis) or a remote controller (the chassis is reached from a host over a bus-extension link).
#pragma once

#include "components/component.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

class iPxiDeviceIni;
class iUpstreamZub;

// A controller sits in slot 1. Its linked upstream link card (current and saved) is a link: it becomes null
// when the card is destroyed. All operations run under the system state lock.
class iPxiController : public iChassisSlotComponent
{
public:
    iPxiController(iPciBrdWrapper_sc* a_pOwner, tStatus& a_rStatus);
    ~iPxiController() override;

    // 274 and 275, else the slot component's attributes.
    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    // 8 when the chassis (or what it reports), or the linked card changed.
    u32 GetChangeMask() override;
    void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus) override;
    // Exchanges current and saved chassis and linked card. The chassis the controller leaves stops naming
    // it, and the chassis it returns to names it again.
    void Revert(tStatus& a_rStatus) override;
    // Always -52003: the controller manager places controllers, they are not located.
    u32 LocateInChassis(tStatus& a_rStatus) override;
    // The controller's hardware description, or null. Owned by the description database.
    virtual iPxiDeviceIni* GetDescriptionIni() = 0;
    // The slot path of the bridge into the controller's chassis.
    virtual void GetEntryBridgeSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) = 0;

    // The current linked card (null when none); a null a_ppOut gives -313038.
    void GetUpstreamLink(iUpstreamZub** a_ppOut, tStatus& a_rStatus);
    // Sets the current linked card (null clears it). Only the controller side: the caller links the card.
    void SetUpstreamLink(iUpstreamZub* a_pCard, tStatus& a_rStatus);
    // The link types of the controller's description; an embedded controller leaves a_rOut alone, a
    // controller without description empties it, a description of an unexpected class gives -313031.
    void GetPossibleLinkTypes(std::list<std::string>& a_rOut, tStatus& a_rStatus);
    // Only for a PXI Express remote controller; others leave a_rOut alone.
    void GetUnsupportedLinkTypes(std::list<std::string>& a_rOut, tStatus& a_rStatus);

    // Makes a_pChassis the current containing chassis and the chassis's controller. The chassis the
    // controller was in before stops naming it, and a controller that a_pChassis named before loses its
    // current chassis. Null: -313031.
    void AttachToChassis(cPxiChassis* a_pChassis, tStatus& a_rStatus);

protected:
    // Whether the linked card changed since the last accept.
    bool IsUpstreamLinkModified() const;

private:
    tComponentLink<iComponent> m_pUpstreamLink;      // current linked card (an iUpstreamZub); not owned
    tComponentLink<iComponent> m_pSavedUpstreamLink; // saved linked card; not owned
};

// The controller description of a vendor and model: PXI-1 embedded or remote, or PXI Express embedded or
// remote. Null for an empty model or a pair that no description has; a failed lookup is not reported.
iPxiDeviceIni* FindControllerDescription(const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus);

} // namespace nKavri_3_0
