// The base of every hardware description: an INI file that opens itself read-only with its class's
// name matching, parses its class's keys right after opening, and names the vendor and model under
// which the description database files it.
#pragma once

#include "description_names.h"
#include "pxidrivertools/inifile/ini_file.h"
#include "qxkrel/status.h"

#include <string>

namespace nKavri_3_0
{

using nQXKRELS100::tStatus;

class iPxiDeviceIni : public ::nQxPxiDriverTools_1_0::cIniFile
{
public:
    ~iPxiDeviceIni() override = default;

    // Both put the class's read-only and case-sensitivity settings into a_Flags (the caller's bits 0
    // and 1 are ignored), open the file and run Parse once with the same status.
    void Open(const char* a_pPath, u32 a_Flags, tStatus& a_rStatus) override;
    void OpenW(const wchar_t* a_pPath, u32 a_Flags, tStatus& a_rStatus) override;

    virtual void GetVendor(std::string& a_rVendor, tStatus& a_rStatus) = 0;
    virtual void GetModel(std::string& a_rModel, tStatus& a_rStatus) = 0;
    // Whether the described hardware supports system monitoring; never fails.
    virtual bool SupportsSysMon() { return false; }
    // Reads the class's keys; called by Open once the file is read.
    virtual void Parse(tStatus& a_rStatus) = 0;
    virtual bool IsReadOnly() { return true; }
    virtual bool IsCaseSensitive() { return true; }

protected:
    // The flags that the INI file class is given for a caller's flags.
    u32 EffectiveOpenFlags(u32 a_Flags);
};

} // namespace nKavri_3_0
