// A PXI Express chassis: its vendor, model and serial number come from the system and are its key. The user
// cannot identify it, it is never unidentified and it has no slot path.
#pragma once

#include "components/component_key.h"
#include "components/pxi_chassis.h"

#include <string>

namespace nKavri_3_0
{

class cPxieChassis : public cPxiChassis
{
public:
    cPxieChassis(iPciBrdWrapper_sc* a_pOwner, const std::string& a_rSerialNumber, const char* a_pVendor,
                 const char* a_pModel, u32 a_Number, tStatus& a_rStatus);
    ~cPxieChassis() override;

    cPxiComponentKey* GetKey() override { return &m_Key; }
    bool CanIdentify() override { return false; }
    bool IsUnidentified() override { return false; }
    void GetAttribute(u32 a_Id, void* a_pBuffer, u32* a_pSize, tStatus& a_rStatus) override;
    void CreateInStore(tStatus& a_rStatus) override;
    void Revert(tStatus& a_rStatus) override;
    void GetVendor(std::string& a_rOut, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rOut, tStatus& a_rStatus) override;
    // Always -313037.
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override;
    bool IsIdentityModified() override { return false; }
    // Only chassis of the vendor "Velmora" whose driver description says so.
    bool SupportsSysMon(tStatus& a_rStatus) override;
    // -313049 when disabled, else SetAttribute.
    virtual void SetAttributeIfEnabled(u64 a_Session, u32 a_Id, const void* a_pValue, tStatus& a_rStatus);

    const cPxieChassisKey& Key() const { return m_Key; }

private:
    cPxieChassisKey m_Key;
};

} // namespace nKavri_3_0
