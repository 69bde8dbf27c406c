/*
 * Builds two lists of installed PXI managers, one by enumerating registry subkeys directly and one
 * through the data tree. The direct path opens the list with OpenRegistryKey, opens each subkey
 * the same way and reads it with ReadPxiVersions. Each list grows in a local map that is swapped
 * into the caller's map at the end, so a failed call leaves the old content alone. A failure of
 * the whole list goes to a_rStatus, while an incomplete entry fails in a status of its own and is
 * skipped.
 */
#include "installed_managers.h"

#include "qxdtm/data_tree_manager.h"
#include "qxdtm/registry_key.h"
#include "qxkrel/status.h"
#include "qxpxiTools/configManager/configuration_status.h"
#include "statuspayload/json_report.h"

namespace nQXPXITOOLS000
{

using nQXDTM000::iDataTreeManager;
using nQXDTM000::tAttributeValue;
using nQXDTM000::tDataTreeNodePtr;
using nQXDTM000::tRegistryKey;
using nQXKREL000::FailJson;

namespace
{

// Room for a subkey name of the resource manager list; a longer name ends the list.
inline constexpr DWORD kSubkeyNameCapacity = 260;

// The access every registry read of the lists uses: reading, in the 32-bit view.
inline constexpr REGSAM kRead32 = KEY_READ | KEY_WOW64_32KEY;

// Copies a failure, code and text, into a status that holds no error.
void CopyFailure(const tJsonStatus& a_rFrom, tJsonStatus& a_rTo)
{
    // SetCode decides whether the code is taken; the text follows only then, so the target does
    // not end up with one failure's code and another's text.
    if (a_rTo.SetCode(a_rFrom.Code())) a_rTo.SetJson(a_rFrom.Json());
}

// Reads one version value of at most 4 bytes, of any type.
bool ReadVersion(HKEY a_Key, const char* a_pName, u32& a_rVersion)
{
    // Zeroed first because a value of fewer than 4 bytes fills only the low ones: data 05 00 gives
    // 5. Larger data makes the query fail, and a_rVersion then stays as it was.
    u32 l_Version = 0;
    DWORD l_Size = sizeof l_Version;
    if (RegQueryValueExA(a_Key, a_pName, nullptr, nullptr, reinterpret_cast<BYTE*>(&l_Version), &l_Size) !=
        ERROR_SUCCESS)
    {
        return false;
    }
    a_rVersion = l_Version;
    return true;
}

} // namespace

HKEY OpenRegistryKey(HKEY a_Parent, const char* a_pSubkey, REGSAM /*a_Access*/, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return nullptr;
    HKEY l_Key = nullptr;
    const LSTATUS l_Result = RegOpenKeyExA(a_Parent, a_pSubkey, 0, kRead32, &l_Key);
    if (l_Result == ERROR_SUCCESS) return l_Key;
    FailJson(a_rStatus, nQXKRELS100::kKRELStatusOSFault, "kKRELStatusOSFault").Win32Error(static_cast<u32>(l_Result));
    return nullptr;
}

void ReadPxiVersions(HKEY a_Key, tResourceManagerInfo& a_rInfo, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    struct tVersionValue
    {
        const char* m_pName;
        u32* m_pVersion;
    };
    const tVersionValue l_Values[] = {{kPxi2VersionValue, &a_rInfo.m_Pxi2Version},
                                      {kPxi4VersionValue, &a_rInfo.m_Pxi4Version},
                                      {kPxi6VersionValue, &a_rInfo.m_Pxi6Version}};
    // Stops at the first value that cannot be read. Without "PXI-4Version", m_Pxi2Version is
    // already stored and the other two keep what they held.
    for (const tVersionValue& l_Value : l_Values)
    {
        if (ReadVersion(a_Key, l_Value.m_pName, *l_Value.m_pVersion)) continue;
        FailJson(a_rStatus, nQXKRELS100::kKRELStatusInvalidParameter, "kKRELStatusInvalidParameter")
            .OpenObject(kConfigurationDebugObject)
            .Add("additionalInfo", "Version Not Found")
            .Add("VersionName", l_Value.m_pName)
            .CloseObject();
        return;
    }
}

void GetInstalledResourceManagers(std::map<std::string, tResourceManagerInfo>& a_rManagers, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const tRegistryKey l_Root(OpenRegistryKey(HKEY_LOCAL_MACHINE, kResourceManagersKey, KEY_READ, a_rStatus));
    if (!l_Root) return;

    std::map<std::string, tResourceManagerInfo> l_Managers;
    char l_Name[kSubkeyNameCapacity];
    for (DWORD l_Index = 0; RegEnumKeyA(l_Root.Get(), l_Index, l_Name, kSubkeyNameCapacity) == ERROR_SUCCESS; ++l_Index)
    {
        // A subkey that cannot be opened ends the whole call without touching the caller's map,
        // unlike one that opens but lacks a version.
        const tRegistryKey l_Manager(OpenRegistryKey(l_Root.Get(), l_Name, KEY_READ, a_rStatus));
        if (!l_Manager) return;
        tResourceManagerInfo l_Info;
        // Fresh for each subkey, so a missing version is neither reported to the caller nor
        // carried over to the next subkey.
        tJsonStatus l_VersionStatus;
        ReadPxiVersions(l_Manager.Get(), l_Info, l_VersionStatus);
        if (l_VersionStatus.IsError()) continue;
        l_Info.m_Name = l_Name;
        l_Managers.emplace(l_Name, std::move(l_Info));
    }
    if (!a_rStatus.IsError()) a_rManagers.swap(l_Managers);
}

void GetInstalledTriggerManagers(std::map<std::string, tTriggerManagerInfo>& a_rManagers, tJsonStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const tDataTreeNodePtr l_pServices(iDataTreeManager::Open(kServicesNodeUrl, a_rStatus));
    if (!l_pServices) return;

    std::map<std::string, tTriggerManagerInfo> l_Managers;
    // Kept apart from a_rStatus so that the child-not-found code can be dropped; other codes are
    // copied over below.
    tJsonStatus l_ListStatus;
    const tDataTreeNodePtr l_pList(l_pServices->OpenChild(kTriggerManagersChild, l_ListStatus));
    if (!l_pList)
    {
        // No trigger manager installed at all is an empty list.
        if (l_ListStatus.Code() != nQXDTM000::kStatusChildNotFound) CopyFailure(l_ListStatus, a_rStatus);
    }
    else
    {
        for (const std::string& l_Name : l_pList->GetChildNames(a_rStatus))
        {
            if (a_rStatus.IsError()) break;
            tJsonStatus l_EntryStatus;
            const tDataTreeNodePtr l_pEntry(l_pList->OpenChild(l_Name, l_EntryStatus));
            if (!l_pEntry) continue;
            const tAttributeValue l_Version = l_pEntry->GetAttribute(kTriggerManagerVersionValue, l_EntryStatus);
            const tAttributeValue l_Library = l_pEntry->GetAttribute(kTriggerManagerLibraryValue, l_EntryStatus);
            // Both attribute reads share one status, checked here once. The type tests come before
            // GetString and GetInteger, which each expect their own kind of value.
            if (l_EntryStatus.IsError() || !l_Version.IsInteger() || l_Library.IsInteger()) continue;
            l_Managers.emplace(l_Name, tTriggerManagerInfo{l_Name, l_Library.GetString(l_EntryStatus),
                                                           l_Version.GetInteger(l_EntryStatus)});
        }
    }
    // With no list key the local map is still empty here, so the swap clears whatever the caller's
    // map held.
    if (!a_rStatus.IsError()) a_rManagers.swap(l_Managers);
}

} // namespace nQXPXITOOLS000
