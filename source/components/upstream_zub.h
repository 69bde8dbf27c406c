// Upstream bus-extension link cards: the host-side end of a cabled bus extension. Besides being a PXI-1 or
// PXI Express peripheral, a link card is tied to the remote controller at the other end of the cable, knows
// its own bus position and finds its link description.
#pragma once

#include "components/pxi1_peripheral.h"
#include "components/pxi_controller.h"
#include "components/pxie_peripheral.h"

#include <list>
#include <string>

namespace nKavri_3_0
{

class cPxiUpstreamZubIni;

class iUpstreamZub
{
public:
    virtual ~iUpstreamZub() = default;
    // Sets the current linked controller (null clears it). Only the card side: the caller links the
    // controller.
    virtual void SetLinkedController(iPxiController* a_pController, tStatus& a_rStatus) = 0;
    // Whether a current linked controller is set.
    virtual bool HasLink() = 0;
    // The PossibleLinkTypes of the card's link description, replacing a_rOut; without a description a_rOut
    // is left alone and the status says why.
    virtual void GetPossibleLinkTypes(std::list<std::string>& a_rOut, tStatus& a_rStatus) = 0;
    // The DownstreamImplicit flag of the card's link description; false without one.
    virtual bool IsDownstreamImplicit(tStatus& a_rStatus) = 0;
    // The card's own slot path.
    virtual void GetCardSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) = 0;
    // The card's link description, owned by the description database; null with the lookup's failure.
    virtual cPxiUpstreamZubIni* GetDescription(tStatus& a_rStatus) = 0;
    // The current linked controller, null when none.
    virtual iPxiController* GetLinkedController() = 0;
};

// The link card as a component, and a component as a link card (null when it is none).
iComponent* AsComponent(iUpstreamZub* a_pCard);
iUpstreamZub* AsUpstreamZub(iComponent* a_pComponent);

// A link card over tPeripheral, cPxi1Peripheral (kind 64) or cPxiePeripheral (kind 128). Its linked
// controller, current and saved, are links: they become null when that controller is destroyed.
template <class tPeripheral>
class cUpstreamZub : public tPeripheral, public iUpstreamZub
{
public:
    // As the peripheral's constructor, and a copy of the card's own slot path.
    cUpstreamZub(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, const cSlotPath& a_rCardSlotPath,
                 tStatus& a_rStatus);
    ~cUpstreamZub() override;

    // 8 when the linked controller or the chassis changed.
    u32 GetChangeMask() override;
    void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus) override;
    void Revert(tStatus& a_rStatus) override;
    // The card slot path without the hops that belong to the link itself (the description's TopologyDepth).
    // The PXI-1 card overrides its peripheral's operation; the PXI Express card gains it, so it cannot be
    // marked as an override.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
    virtual void GetDeviceSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

    void SetLinkedController(iPxiController* a_pController, tStatus& a_rStatus) override;
    bool HasLink() override;
    void GetPossibleLinkTypes(std::list<std::string>& a_rOut, tStatus& a_rStatus) override;
    bool IsDownstreamImplicit(tStatus& a_rStatus) override;
    void GetCardSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    cPxiUpstreamZubIni* GetDescription(tStatus& a_rStatus) override;
    iPxiController* GetLinkedController() override;

private:
    tComponentLink<iPxiController> m_pLinkedController;      // not owned
    tComponentLink<iPxiController> m_pSavedLinkedController; // not owned
    cSlotPath m_CardSlotPath;
};

extern template class cUpstreamZub<cPxi1Peripheral>;
extern template class cUpstreamZub<cPxiePeripheral>;

// The upstream link description of a vendor and model. -313031 when the description found is of another
// class; the database's codes otherwise (-313331 when no file has the pair).
cPxiUpstreamZubIni* FindUpstreamZubDescription(const std::string& a_rVendor, const std::string& a_rModel,
                                               tStatus& a_rStatus);

} // namespace nKavri_3_0
