#include "rack_installer.h"

#include "file_io.h"
#include "ini_text.h"
#include "shared_state.h"

#include <windows.h>

#include <sstream>
#include <vector>

namespace nKavriSimulator
{
namespace
{

constexpr const wchar_t* kResourceManagerKey = L"SOFTWARE\\Velmora\\QX-PXIRM\\CurrentVersion";
constexpr const wchar_t* kResourceManagerValue = L"Path";
constexpr const wchar_t* kPxisaKey = L"SOFTWARE\\PXISA\\CurrentVersion";
constexpr const wchar_t* kPxisaValue = L"ChassisDescriptionFilePath";
constexpr const wchar_t* kManifestName = L"installed-files.txt";
constexpr const wchar_t* kConfigurationFolder = L"PXISA\\";
constexpr const wchar_t* kConfigurationName = L"configuration.ini";
constexpr const wchar_t* kSettingsName = L"kavri.ini";
constexpr const wchar_t* kIdentName = L"pxiident.ini";
// The folders the hardware description database scans; each must exist, even when empty.
constexpr const wchar_t* kDescriptionFolders[] = {
    L"Hardware Descriptions\\Controllers\\",
    L"PXIe Chassis\\",
    L"UpstreamZUB\\",
    L"PXIe System Modules\\",
};

std::wstring AsFolder(const std::string& a_Path)
{
    std::wstring l_Folder = ToWide(a_Path);
    if (!l_Folder.empty() && l_Folder.back() != L'\\') l_Folder += L'\\';
    return l_Folder;
}

// The value is read through the 32-bit view of the registry, so it is written there.
bool SetRegistryText(const wchar_t* a_Key, const wchar_t* a_Value, const std::wstring& a_Text, std::string& a_rError)
{
    HKEY l_Key = nullptr;
    LSTATUS l_Result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, a_Key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                       nullptr, &l_Key, nullptr);
    if (l_Result == ERROR_SUCCESS)
    {
        l_Result = RegSetValueExW(l_Key, a_Value, 0, REG_SZ, reinterpret_cast<const BYTE*>(a_Text.c_str()),
                                  static_cast<DWORD>((a_Text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(l_Key);
    }
    if (l_Result == ERROR_SUCCESS) return true;
    a_rError =
        "the registry value " + ToUtf8(a_Value) + " cannot be set (Win32 error " + std::to_string(l_Result) + ")";
    return false;
}

// Writes one file of the installation and notes it for the next installation to remove.
bool Write(const std::wstring& a_Path, const std::string& a_Text, std::vector<std::wstring>& a_rWritten,
           std::string& a_rError)
{
    const auto l_Slash = a_Path.find_last_of(L'\\');
    if ((l_Slash != std::wstring::npos && !MakeFolders(a_Path.substr(0, l_Slash))) || !WriteWholeFile(a_Path, a_Text))
    {
        a_rError = "cannot write " + ToUtf8(a_Path);
        return false;
    }
    a_rWritten.push_back(a_Path);
    return true;
}

void RemovePreviousInstallation()
{
    std::string l_Manifest;
    if (!ReadWholeFile(SimulatorFolder() + kManifestName, l_Manifest)) return;
    std::istringstream l_Lines(l_Manifest);
    std::string l_Line;
    while (std::getline(l_Lines, l_Line))
        if (!l_Line.empty()) DeleteFileW(ToWide(l_Line).c_str());
}

} // namespace

bool WriteInstallation(const cRack& a_rRack, const std::string& a_RackText, std::string& a_rError)
{
    const tStation& l_rStation = a_rRack.Station();
    const std::wstring l_ResourceManager = AsFolder(l_rStation.m_ResourceManagerFolder);
    const std::wstring l_ChassisDescriptions = AsFolder(l_rStation.m_ChassisDescriptionFolder);
    const std::wstring l_Configuration = CommonDataFolder() + kConfigurationFolder;
    if (!MakeFolders(SimulatorFolder()) || !MakeFolders(l_ResourceManager) || !MakeFolders(l_ChassisDescriptions) ||
        !MakeFolders(l_Configuration))
    {
        a_rError = "cannot make the installation's folders";
        return false;
    }
    for (const wchar_t* l_pFolder : kDescriptionFolders)
        if (!MakeFolders(l_ResourceManager + l_pFolder))
        {
            a_rError = "cannot make the folder " + ToUtf8(l_ResourceManager + l_pFolder);
            return false;
        }
    RemovePreviousInstallation();

    std::vector<std::wstring> l_Written;
    for (const tDescriptionFile& l_rFile : a_rRack.Files())
    {
        const std::wstring l_Folder = l_rFile.m_ChassisDescription ? l_ChassisDescriptions : l_ResourceManager;
        if (!Write(l_Folder + ToWide(l_rFile.m_RelativePath), l_rFile.m_Text, l_Written, a_rError)) return false;
    }
    const std::string l_Settings =
        "[IdentIni]\r\nEnableIdentIniWrites = " + std::string(l_rStation.m_IdentWrites ? "1" : "0") + "\r\n";
    const std::string l_ConfigurationText =
        "[ResourceManager]\r\nName = " + QuotedValue(l_rStation.m_ResourceManagerName) +
        "\r\nMethod = " + QuotedValue(l_rStation.m_ResourceManagerMethod) +
        "\r\n\r\n[TriggerManager]\r\nVendor = " + QuotedValue(l_rStation.m_TriggerManagerVendor) +
        "\r\nMethod = " + QuotedValue(l_rStation.m_TriggerManagerMethod) + "\r\n";
    if (!Write(l_ResourceManager + kSettingsName, l_Settings, l_Written, a_rError) ||
        !Write(l_ResourceManager + kIdentName, std::string(), l_Written, a_rError) ||
        !Write(l_Configuration + kConfigurationName, l_ConfigurationText, l_Written, a_rError) ||
        !SetRegistryText(kResourceManagerKey, kResourceManagerValue, l_ResourceManager, a_rError) ||
        !SetRegistryText(kPxisaKey, kPxisaValue, l_ChassisDescriptions, a_rError))
        return false;

    std::string l_Manifest;
    for (const std::wstring& l_rPath : l_Written) l_Manifest += ToUtf8(l_rPath) + "\n";
    if (!WriteWholeFile(SimulatorFolder() + kManifestName, l_Manifest) ||
        !WriteWholeFile(InstalledRackPath(), a_RackText))
    {
        a_rError = "cannot write the simulator's own files";
        return false;
    }
    return true;
}

} // namespace nKavriSimulator
