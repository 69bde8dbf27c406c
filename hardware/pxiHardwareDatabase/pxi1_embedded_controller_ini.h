// A PXI-1 embedded controller description: a computer in the chassis's system slot, recognised by the
// host's SMBIOS product name, at a known PCI position.
#pragma once

#include "pxi_embedded_controller_ini.h"
#include "pxidrivertools/slotpath/slot_path.h"

#include <array>
#include <list>
#include <string>

namespace nKavri_3_0
{

inline constexpr u32 kIdSelTableSize = 32;
inline constexpr u8 kIdSelNoEntry = 0xFF;

class cPxi1EmbeddedControllerIni : public iPxiEmbeddedControllerIni
{
public:
    using tIdSelTable = std::array<u8, kIdSelTableSize>;

    cPxi1EmbeddedControllerIni() { m_IdSelTable.fill(kIdSelNoEntry); }

    void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) override;
    void GetModel(std::string& a_rModel, tStatus& a_rStatus) override;
    void Parse(tStatus& a_rStatus) override;
    void GetSupportedNonBackplaneInterfaces(std::list<std::string>& a_rInterfaces, tStatus& a_rStatus) override;
    // [Controller] SupportsSysMon != 0; missing or unreadable is false.
    bool SupportsSysMon() override;

    // The value, or -313332 when the description leaves it empty.
    void GetSMBIOSProduct(std::string& a_rProduct, tStatus& a_rStatus);
    void GetSMBIOSProductExact(std::string& a_rProduct, tStatus& a_rStatus);
    void GetInconclusiveProductNames(std::list<std::string>& a_rNames, tStatus& a_rStatus);

    // The controller's PCI position ([Embedded] PCISlotPath).
    const nQxPxiDriverTools_1_0::cSlotPath& GetPciSlotPath() const { return m_PciSlotPath; }
    bool IsUnknownController() const { return m_IsUnknownController; }
    // Entry n of the IDSEL table, 0xFF where the description gives none.
    const tIdSelTable& GetIdSelTable() const { return m_IdSelTable; }

private:
    std::string m_Vendor;
    std::string m_Model;
    nQxPxiDriverTools_1_0::cSlotPath m_PciSlotPath;
    std::list<std::string> m_SupportedNonBackplaneInterfaces;
    std::string m_SmbiosProduct;
    std::string m_SmbiosProductExact;
    std::list<std::string> m_InconclusiveProductNames;
    bool m_IsUnknownController = false;
    tIdSelTable m_IdSelTable;
};

} // namespace nKavri_3_0
