// Whether the computer that runs the library is itself one of the maker's PXI-1 embedded controllers: its
// manufacturer and product names, from the controller driver or else from the SMBIOS tables, matched
// against the embedded controller descriptions.
#include "managers/controller_manager.h"

#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/device_db_status.h"
#include "pxiHardwareDatabase/pxi1_embedded_controller_ini.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "qxControllerDriverWrapper/cnt_drv_wrapper_sc.h"
#include "smbios/smbios_windows_provider.h"
#include "statuspayload/status_translator.h"

#include <cctype>
#include <list>
#include <string>
#include <vector>

namespace nKavri_3_0
{

namespace
{

// The maker's name as it appears, in any letter case, in the manufacturer name of its controllers.
constexpr const char* kMakerName = "velmora";

using nQXKREL000::tJsonStatus;
using nQXKREL000::tStatusTranslator;

// One value of a description that may be left empty: false with the status clear when it is, false with
// the failure in a_rStatus when it cannot be read.
template <class tRead>
bool ReadOptionalValue(tRead&& a_Read, std::string& a_rValue, tStatus& a_rStatus)
{
    // The local status keeps the "no value" answer out of a_rStatus, and gives the read a clear
    // status to start from whatever the caller's already holds.
    tStatus l_Status;
    a_Read(a_rValue, l_Status);
    // Tested before IsError, because an empty entry is an ordinary answer: it is dropped here and
    // the caller goes on to the next kind of name.
    if (l_Status.Code() == kStatusDescriptionNoValue) return false;
    // Only an error is passed on; a warning that comes with a readable value ends with l_Status.
    if (l_Status.IsError())
    {
        a_rStatus.MergeFrom(l_Status);
        return false;
    }
    return true;
}

} // namespace

// Tries the part at each possible start in the text. False is also the answer when a_rStatus
// already holds an error, so a caller that must tell "absent" from "failed" has to look at the
// status too.
bool cControllerManager::ContainsNoCase(const std::string& a_rText, const std::string& a_rPart, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || a_rText.size() < a_rPart.size()) return false;
    // std::tolower is undefined for negative values other than EOF, and a char above 127 is
    // negative where char is signed, hence the cast.
    auto l_Lower = [](char a_Char) { return std::tolower(static_cast<unsigned char>(a_Char)); };
    // A text of 12 characters and a part of 7 give the starts 0 to 5. An empty part matches at
    // start 0, even in an empty text.
    for (u64 l_Start = 0; l_Start + a_rPart.size() <= a_rText.size(); ++l_Start)
    {
        bool l_Matches = true;
        for (u64 l_Index = 0; l_Matches && l_Index < a_rPart.size(); ++l_Index)
            l_Matches = l_Lower(a_rText[l_Start + l_Index]) == l_Lower(a_rPart[l_Index]);
        if (l_Matches) return true;
    }
    return false;
}

// Asks for the size first and reads into a buffer of that size afterwards. a_rValue is assigned
// only after a full read, so a failure or an empty field leaves it as it was.
void cControllerManager::ReadSmbiosString(u32 a_Field, std::string& a_rValue, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    nQXSMBIOS_1_1::cQxSmBiosProvider& l_rProvider = nQXSMBIOS_1_1::SmBiosProvider();
    tStatus l_Status;
    u32 l_Size = 0;
    l_rProvider.ReadField(a_Field, 0, nullptr, &l_Size, l_Status);
    if (l_Status.Code() != nQXSMBIOS_1_1::kSmBiosStatusBufferTooSmall)
    {
        // A string number of 0 (an empty field) arrives here as a warning; success cannot come without a buffer.
        a_rStatus.MergeFrom(l_Status);
        return;
    }
    CatchBadAlloc(a_rStatus, [&] {
        // One byte more than the reported size, all zero: a size of 8 gives 9 bytes while the
        // provider is told 8, so the text is terminated even if the size leaves the terminator
        // out.
        std::vector<char> l_Buffer(l_Size + 1, '\0');
        tStatus l_Read;
        l_rProvider.ReadField(a_Field, 0, l_Buffer.data(), &l_Size, l_Read);
        // Stricter than IsError: a warning also ends the read without a value.
        if (l_Read.Code() != 0)
        {
            a_rStatus.MergeFrom(l_Read);
            return;
        }
        a_rValue.assign(l_Buffer.data());
    });
}

bool cControllerManager::IdentifyEmbeddedController(iPxiDeviceIni** a_ppDescription, tStatus& a_rStatus)
{
    // Folds "not identified" and "could not be found out" into false; a caller that needs the
    // difference uses IdentifyHost.
    return IdentifyHost(a_ppDescription, a_rStatus) == tHostAnswer::kIdentified;
}

cControllerManager::tHostAnswer cControllerManager::IdentifyHost(iPxiDeviceIni** a_ppDescription, tStatus& a_rStatus)
{
    // A null output pointer gives kUnknown without setting an error, so kUnknown does not imply
    // that a_rStatus failed.
    if (a_rStatus.IsError() || !a_ppDescription) return tHostAnswer::kUnknown;

    // The names of the host: the driver first, the SMBIOS tables only when the driver cannot be used.
    tStatus l_Local;
    std::string l_Manufacturer;
    std::string l_Product;
    tJsonStatus l_Json;
    nQxCntDrvWrapper::cCntDrvWrapper_sc l_Driver(l_Json);
    l_Driver.OpenController(l_Json);
    // Decided once for both names, so manufacturer and product come from the same source. A
    // failure to open stays in l_Json and only selects the SMBIOS tables; a failed attribute read
    // later does not switch over to them.
    const bool l_DriverOpen = !l_Json.IsError();
    if (l_DriverOpen)
    {
        l_Driver.GetAttributeUTF8(nQxCntDrvWrapper::kCntDrvAttrManufacturer, l_Manufacturer, l_Json);
        tStatusTranslator::MergeInto(l_Json, l_Local);
    }
    else
    {
        ReadSmbiosString(nQXSMBIOS_1_1::kSmBiosFieldSystemManufacturer, l_Manufacturer, l_Local);
    }
    // Names that cannot be read are no failure of the call: l_Local is not merged into a_rStatus,
    // and the answer is kUnknown.
    if (l_Local.IsError()) return tHostAnswer::kUnknown;
    // Another maker's computer is settled here, before the product name is read or the database is
    // opened.
    if (!ContainsNoCase(l_Manufacturer, kMakerName, l_Local)) return tHostAnswer::kNotIdentified;
    if (l_DriverOpen)
    {
        l_Driver.GetAttributeUTF8(nQxCntDrvWrapper::kCntDrvAttrProductName, l_Product, l_Json);
        l_Driver.CloseController();
        tStatusTranslator::MergeInto(l_Json, l_Local);
    }
    else
    {
        ReadSmbiosString(nQXSMBIOS_1_1::kSmBiosFieldSystemProductName, l_Product, l_Local);
    }
    if (l_Local.IsError()) return tHostAnswer::kUnknown;

    cPxiOstDeviceDbManager* l_pDatabase = nullptr;
    cPxiOstDeviceDbManager::tDeviceList l_Devices;
    cPxiOstDeviceDbManager::GetInstance(&l_pDatabase, a_rStatus);
    if (a_rStatus.IsError()) return tHostAnswer::kUnknown;
    l_pDatabase->GetDeviceList(kDeviceDbPxi1EmbeddedController, l_Devices, a_rStatus);

    for (const auto& [l_pVendor, l_pModel] : l_Devices)
    {
        // Catches a failure of GetDeviceList as well as one from the round before. With an empty
        // list the loop does not run, and the last return makes the same distinction.
        if (a_rStatus.IsError()) return tHostAnswer::kUnknown;
        tStatus l_Lookup;
        iPxiDeviceIni* l_pFound = nullptr;
        l_pDatabase->FindDevice(kDeviceDbPxi1EmbeddedController, l_pVendor, l_pModel, &l_pFound, l_Lookup);
        // The cast gives null both for a device that was not found and for one of another type, so
        // one test covers both.
        auto* l_pDescription = dynamic_cast<cPxi1EmbeddedControllerIni*>(l_pFound);
        if (l_Lookup.IsError() || !l_pDescription)
        {
            Fail(a_rStatus, kStatusItemNotFound);
            return tHostAnswer::kUnknown;
        }
        bool l_Matches = false;
        bool l_Ok = true;
        CatchBadAlloc(a_rStatus, [&] {
            std::string l_Value;
            if (ReadOptionalValue(
                    [&](std::string& a_rOut, tStatus& a_rRead) { l_pDescription->GetSMBIOSProduct(a_rOut, a_rRead); },
                    l_Value, a_rStatus))
            {
                l_Matches = ContainsNoCase(l_Product, l_Value, a_rStatus);
            }
            // Cleared so that nothing of the first value can take part in the exact comparison.
            l_Value.clear();
            if (!l_Matches &&
                ReadOptionalValue([&](std::string& a_rOut,
                                      tStatus& a_rRead) { l_pDescription->GetSMBIOSProductExact(a_rOut, a_rRead); },
                                  l_Value, a_rStatus))
            {
                // Unlike the other two comparisons this one needs the whole name in the same
                // letter case: "abc" matches "abc", but neither "ABC" nor "abcd".
                l_Matches = l_Product == l_Value;
            }
            if (!l_Matches)
            {
                std::list<std::string> l_Names;
                l_pDescription->GetInconclusiveProductNames(l_Names, a_rStatus);
                for (const std::string& l_rName : l_Names)
                {
                    if (ContainsNoCase(l_Product, l_rName, a_rStatus))
                    {
                        l_Matches = true;
                        break;
                    }
                }
            }
        });
        // The error is looked at before the match, so a match found ahead of a failure in the same
        // round does not count.
        l_Ok = !a_rStatus.IsError();
        if (l_Ok && l_Matches)
        {
            *a_ppDescription = l_pDescription;
            return tHostAnswer::kIdentified;
        }
    }
    return a_rStatus.IsError() ? tHostAnswer::kUnknown : tHostAnswer::kNotIdentified;
}

} // namespace nKavri_3_0
