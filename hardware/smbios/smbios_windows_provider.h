// The SMBIOS provider of the process: reads the raw table once through Windows Management
// Instrumentation (class "MSSmBios_RawSMBiosTables" of namespace "ROOT\WMI").
#pragma once

#include "smbios/smbios_provider.h"

struct IWbemClassObject;

namespace nQXSMBIOS_1_1
{

class cQxSmBiosWindowsProvider : public cQxSmBiosProvider
{
public:
    constexpr cQxSmBiosWindowsProvider() = default;

    // Initialises COM on the calling thread for the load only (a thread already in another apartment
    // mode is used as it is and left so), asks the WMI locator for the one object of the raw table class
    // and copies its version and data. Each step that fails has its own code; the table then stays empty.
    void LoadTable(tStatus& a_rStatus) override;
    // "major.minor" from the object's "SmbiosMajorVersion" and "SmbiosMinorVersion" bytes.
    void ReadVersion(IWbemClassObject* a_pObject, tStatus& a_rStatus);

private:
    // The steps of a load, from COM initialisation to the copy of the data.
    void QueryTable(tStatus& a_rStatus);
};

// The one provider of the process. It starts empty; the first ReadField loads the table, which is then
// kept until the process ends (a failed load is tried again at the next read).
cQxSmBiosWindowsProvider& SmBiosProvider();

} // namespace nQXSMBIOS_1_1
