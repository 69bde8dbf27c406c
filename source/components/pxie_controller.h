// A PXI Express system controller, embedded (kind 16) or remote (kind 32, possibly with kind 128 added). The
// system description files name it, so its identity is its key and cannot be changed. Its PCI position is
// kept nowhere: it is worked out on demand from the resource names of its InstanceName or of its
// "AddressInfo" text.
#pragma once

#include "components/component_key.h"
#include "components/pxi_controller.h"

#include <memory>
#include <string>

namespace nKavri_3_0
{

class cPxieController : public iPxiController
{
public:
    // Takes over a_pKey when it is a cPxieControllerKey, also when the status already holds an error. A key
    // of another class (or null) is not taken: -52003, and the caller still owns it. So the controller owns
    // the key exactly when GetKey returns it.
    cPxieController(iPciBrdWrapper_sc* a_pOwner, cPxiComponentKey* a_pKey, tStatus& a_rStatus);
    ~cPxieController() override;

    cPxiComponentKey* GetKey() override;
    bool CanIdentify() override { return false; }
    bool IsUnidentified() override { return false; }
    // 263, else the controller base's attributes.
    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    // An embedded controller writes its identity to the identification file's controller section.
    void Commit(tStatus& a_rStatus) override;
    void CreateInStore(tStatus& a_rStatus) override;
    // An embedded controller empties the controller section.
    void RemoveFromStore(tStatus& a_rStatus) override;
    void GetVendor(std::string& a_rOut, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rOut, tStatus& a_rStatus) override;
    // The entry bridge path.
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    // Looked up for the key's vendor and model; null when none is known.
    iPxiDeviceIni* GetDescriptionIni() override;
    // Worked out by ComputeSlotPath.
    void GetEntryBridgeSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;

    // The slot path of the controller that a_rKey names: from "QXSMBUS::bus::device::function::0" in its
    // InstanceName, else from the first usable "PXI" resource name of its "AddressInfo" text. -313049 when
    // neither holds one.
    static void ComputeSlotPath(iPciBrdWrapper_sc* a_pOwner, const cPxieControllerKey& a_rKey, cSlotPath& a_rOut,
                                tStatus& a_rStatus);

    // The key, null when construction refused it.
    const cPxieControllerKey* Key() const { return m_pKey.get(); }

private:
    void WriteIdentity(tStatus& a_rStatus);

    std::unique_ptr<cPxieControllerKey> m_pKey;
};

} // namespace nKavri_3_0
