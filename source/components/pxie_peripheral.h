// A PXI Express peripheral module: named by its vendor, model and instance id. Its slot and PCI position come
// from the system description files.
#pragma once

#include "components/component.h"
#include "components/component_key.h"

#include <memory>
#include <string>
#include <vector>

namespace nKavri_3_0
{

class cPxiePeripheral : public iChassisSlotComponent
{
public:
    // Takes over a_pKey when it is a cPxiePeripheralKey, also when the status already holds an error. A key
    // of another class (or null) is not taken: -52003, and the caller still owns it. So the peripheral owns
    // the key exactly when GetKey returns it.
    cPxiePeripheral(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus);
    ~cPxiePeripheral() override;

    cPxiComponentKey* GetKey() override;
    bool CanIdentify() override { return false; }
    bool IsUnidentified() override { return false; }
    // 261 is refused, 262 is the instance id; else the slot component's attributes.
    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    void GetVendor(std::string& a_rOut, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rOut, tStatus& a_rStatus) override;
    // From the first usable "PXI" resource name of the key's "AddressInfo" text; -313037 when there is none.
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    // The slot of the system description files' peripheral key with this instance id: stores the slot
    // number and returns the chassis number; -313040 and 0 when no key has it.
    u32 LocateInChassis(tStatus& a_rStatus) override;

    // The key, null when construction refused it.
    const cPxiePeripheralKey* Key() const { return m_pKey.get(); }

private:
    std::unique_ptr<cPxiePeripheralKey> m_pKey;
};

} // namespace nKavri_3_0
