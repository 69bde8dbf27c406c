// A PXI-1 chassis: reached through its entry bridge, whose slot path is its key, so it stays the same
// component whatever vendor and model the user gives it.
#pragma once

#include "components/component_key.h"
#include "components/pxi_chassis.h"

#include <string>
#include <vector>

namespace nKavri_3_0
{

class cPxi1Chassis : public cPxiChassis
{
public:
    // An empty vendor or model makes an unidentified chassis (both empty).
    cPxi1Chassis(iPciBrdWrapper_sc* a_pOwner, const cSlotPath& a_rEntryBridge, const char* a_pVendor,
                 const char* a_pModel, u32 a_Number, u8 a_UserCreated, tStatus& a_rStatus);
    ~cPxi1Chassis() override;

    cPxiComponentKey* GetKey() override { return &m_Key; }
    bool CanIdentify() override { return true; }
    // Vendor and model both empty.
    bool IsUnidentified() override;
    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    u32 GetChangeMask() override;
    void Reload(u32 a_Sources, tStatus& a_rStatus) override;
    void Commit(tStatus& a_rStatus) override;
    void CreateInStore(tStatus& a_rStatus) override;
    void AcceptChanges(u64 a_Session, bool a_Notify, tStatus& a_rStatus) override;
    void Revert(tStatus& a_rStatus) override;
    void GetVendor(std::string& a_rOut, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rOut, tStatus& a_rStatus) override;
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    bool IsIdentityModified() override;
    // Whether the peripheral manager lists a chassis monitor card in this chassis.
    bool SupportsSysMon(tStatus& a_rStatus) override;
    // Takes the system-monitoring flag anew, once the peripherals have been placed: a monitor card that came
    // or went after the identity was set must show. A failure leaves the flag as it was.
    void UpdateSysMon(tStatus& a_rStatus);
    // An empty vendor or model empties both.
    void SetIdentity(u32 a_Type, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus) override;
    // -313049 when disabled or unidentified, else SetAttribute.
    virtual void SetAttributeIfEnabled(u64 a_Session, u32 a_Id, const void* a_pValue, tStatus& a_rStatus);
    virtual bool IsUserCreated();

    // The body of the identification export; the session is not used.
    void Identify(u64 a_Session, const char* a_pVendor, const char* a_pModel, tStatus& a_rStatus);
    // The PCI bus numbers that the system description files give for the chassis, replacing a_rOut.
    void GetBusList(std::vector<u8>& a_rOut, tStatus& a_rStatus);

    const cPxi1ChassisKey& Key() const { return m_Key; }

private:
    u8 m_UserCreated = 0;
    tCurrentAndSaved<std::string> m_Vendor;
    tCurrentAndSaved<std::string> m_Model;
    cPxi1ChassisKey m_Key;
};

} // namespace nKavri_3_0
