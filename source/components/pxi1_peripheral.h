// The PXI-1 peripheral modules that the model holds: a module in a chassis slot found by a finder library,
// named by its kind, vendor, model and slot path; and the chassis monitor card.
#pragma once

#include "components/component.h"
#include "components/component_key.h"

#include <memory>
#include <string>

namespace nKavri_3_0
{

// Peripherals are never unidentified and cannot be identified. The containing chassis and the slot number
// are kept in no file: the peripheral manager recomputes them with LocateInChassis.
class cPxi1Peripheral : public iChassisSlotComponent
{
public:
    // Takes over a_pKey when it is a cBasicPeripheralKey, also when the status already holds an error. A key
    // of another class (or null) is not taken: -52003, and the caller still owns it. So the peripheral owns
    // the key exactly when GetKey returns it.
    cPxi1Peripheral(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus);
    ~cPxi1Peripheral() override;

    cPxiComponentKey* GetKey() override;
    bool CanIdentify() override { return false; }
    bool IsUnidentified() override { return false; }
    void GetVendor(std::string& a_rOut, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rOut, tStatus& a_rStatus) override;
    // The key's slot path.
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    // Finds the slot of the device's PCI address in the system description files; stores the slot number and
    // returns the chassis number (0 when not found).
    u32 LocateInChassis(tStatus& a_rStatus) override;
    // The slot path of the PCI device that sits in the chassis slot; here the slot path.
    virtual void GetDeviceSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus);

    // The key, null when construction refused it.
    const cBasicPeripheralKey* Key() const { return m_pKey.get(); }

private:
    std::unique_ptr<cBasicPeripheralKey> m_pKey;
};

// A PXI-1 chassis monitor card (kind 512): answers the system-monitoring attributes for its chassis.
class cPxi1ChassisMonCard : public cPxi1Peripheral
{
public:
    cPxi1ChassisMonCard(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus);

    // 274 and 275 as its PXI-1 chassis answers them, else the peripheral's attributes.
    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
};

} // namespace nKavri_3_0
