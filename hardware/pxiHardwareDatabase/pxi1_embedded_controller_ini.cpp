#include "pxi1_embedded_controller_ini.h"

#include "description_keys.h"
#include "device_db_status.h"
#include "pxidrivertools/driver_tools_status.h"

namespace nKavri_3_0
{

using namespace nDescriptionNames;

using ::nQxPxiDriverTools_1_0::kStatusIniBadValue;

namespace
{

// The value, or -313332 when the description leaves it empty.
void CopyGivenText(const std::string& a_rFrom, std::string& a_rTo, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (a_rFrom.empty()) return Fail(a_rStatus, kStatusDescriptionNoValue);
    CopyText(a_rFrom, a_rTo, a_rStatus);
}

} // namespace

void cPxi1EmbeddedControllerIni::GetVendor(std::string& a_rVendor, tStatus& a_rStatus)
{
    CopyText(m_Vendor, a_rVendor, a_rStatus);
}

void cPxi1EmbeddedControllerIni::GetModel(std::string& a_rModel, tStatus& a_rStatus)
{
    CopyText(m_Model, a_rModel, a_rStatus);
}

void cPxi1EmbeddedControllerIni::GetSupportedNonBackplaneInterfaces(std::list<std::string>& a_rInterfaces,
                                                                    tStatus& a_rStatus)
{
    CopyText(m_SupportedNonBackplaneInterfaces, a_rInterfaces, a_rStatus);
}

bool cPxi1EmbeddedControllerIni::SupportsSysMon()
{
    return ReadOptionalFlag(*this, kControllerSection, kSupportsSysMonKey);
}

void cPxi1EmbeddedControllerIni::GetSMBIOSProduct(std::string& a_rProduct, tStatus& a_rStatus)
{
    CopyGivenText(m_SmbiosProduct, a_rProduct, a_rStatus);
}

void cPxi1EmbeddedControllerIni::GetSMBIOSProductExact(std::string& a_rProduct, tStatus& a_rStatus)
{
    CopyGivenText(m_SmbiosProductExact, a_rProduct, a_rStatus);
}

void cPxi1EmbeddedControllerIni::GetInconclusiveProductNames(std::list<std::string>& a_rNames, tStatus& a_rStatus)
{
    CopyText(m_InconclusiveProductNames, a_rNames, a_rStatus);
}

void cPxi1EmbeddedControllerIni::Parse(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Type;
    GetString(kControllerSection, kTypeKey, l_Type, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (l_Type != kEmbeddedValue) return Fail(a_rStatus, kStatusIniBadValue);

    std::string l_SlotPath;
    GetString(kEmbeddedSection, kPciSlotPathKey, l_SlotPath, a_rStatus);
    GetString(kControllerSection, kVendorKey, m_Vendor, a_rStatus);
    GetString(kControllerSection, kModelKey, m_Model, a_rStatus);
    if (a_rStatus.IsError()) return;

    // What the host controller identification matches the host's SMBIOS product name against.
    ReadOptionalKey(
        a_rStatus, [&](tStatus& a_rOwn) { GetString(kControllerSection, kSmbiosProductKey, m_SmbiosProduct, a_rOwn); });
    ReadOptionalKey(a_rStatus, [&](tStatus& a_rOwn) {
        GetString(kControllerSection, kSmbiosProductExactKey, m_SmbiosProductExact, a_rOwn);
    });
    ReadOptionalKey(a_rStatus, [&](tStatus& a_rOwn) {
        GetStringList(kControllerSection, kInconclusiveProductNamesKey, m_InconclusiveProductNames, a_rOwn);
    });
    std::string l_Unknown;
    ReadOptionalKey(
        a_rStatus, [&](tStatus& a_rOwn) { GetString(kControllerSection, kIsUnknownControllerKey, l_Unknown, a_rOwn); });
    m_IsUnknownController = l_Unknown == kYes;

    m_PciSlotPath.Parse(l_SlotPath.c_str(), a_rStatus);
    if (a_rStatus.IsError()) return;

    GetStringList(kControllerSection, kSupportedNonBackplaneInterfacesKey, m_SupportedNonBackplaneInterfaces,
                  a_rStatus);
    ForgiveMissingKey(a_rStatus);

    std::list<i32> l_IdSelIndexes;
    ReadOptionalKey(a_rStatus,
                    [&](tStatus& a_rOwn) { GetI32List(kEmbeddedSection, kIdSelListKey, l_IdSelIndexes, a_rOwn); });
    m_IdSelTable.fill(kIdSelNoEntry);
    for (i32 l_Index : l_IdSelIndexes)
    {
        if (a_rStatus.IsError()) return;
        // The table has 32 entries; a number outside it names nothing and is ignored.
        if (l_Index < 0 || l_Index >= static_cast<i32>(kIdSelTableSize)) continue;
        std::string l_Key;
        CatchBadAlloc(a_rStatus, [&] { l_Key = kIdSelKeyPrefix + std::to_string(l_Index); });
        if (a_rStatus.IsError()) return;
        tStatus l_Own;
        i32 l_Value = 0;
        GetI32(kEmbeddedSection, l_Key.c_str(), &l_Value, l_Own);
        // A listed entry without its key keeps "no entry".
        if (l_Own.Code() == ::nQxPxiDriverTools_1_0::kStatusIniNoKey) continue;
        a_rStatus.MergeFrom(l_Own);
        if (a_rStatus.IsError()) return;
        m_IdSelTable[static_cast<u32>(l_Index)] = static_cast<u8>(l_Value);
    }
}

} // namespace nKavri_3_0
