#include "pxi_ost_device_db_manager.h"

#include "chassis_desc_ini.h"
#include "description_keys.h"
#include "device_db_status.h"
#include "pxi1_embedded_controller_ini.h"
#include "pxi1_remote_controller_ini.h"
#include "pxi_upstream_zub_ini.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/filesystem.h"
#include "pxidrivertools/string_util.h"
#include "pxie_chassis_driver_desc_ini.h"
#include "pxie_embedded_controller_ini.h"
#include "pxie_remote_controller_ini.h"
#include "pxipaths/pxi_file_paths.h"
#include "qxkrel/fast_mutex_lock.h"

#include <new>

namespace nKavri_3_0
{

using namespace ::nQxPxiDriverTools_1_0;
using namespace nDescriptionNames;
using nQXKREL000::tFastMutex;
using nQXKREL000::tFastMutexLock;

namespace
{

std::unique_ptr<cPxiOstDeviceDbManager> g_pInstance;

// The resource manager's directory as the database last read it; empty until a read succeeds.
std::string& BaseDirectoryCache()
{
    static std::string s_Cache;
    return s_Cache;
}

// Makes a_rOut an object of tClass; bad_alloc and other exceptions become status codes.
template <class tClass>
void MakeDescription(std::shared_ptr<iPxiDeviceIni>& a_rOut, tStatus& a_rStatus)
{
    try
    {
        a_rOut = std::make_shared<tClass>();
    }
    catch (const std::bad_alloc&)
    {
        Fail(a_rStatus, kStatusIniOutOfMemory);
    }
    catch (...)
    {
        Fail(a_rStatus, kStatusDriverToolsFailure);
    }
}

// The value test of a type: the key's whole value, case-sensitively; a missing key leaves -313322.
void RequireValue(iPxiDeviceIni& a_rIni, const char* a_pSection, const char* a_pKey, const char* a_pExpected,
                  tStatus& a_rStatus)
{
    std::string l_Value;
    a_rIni.GetString(a_pSection, a_pKey, l_Value, a_rStatus);
    if (!a_rStatus.IsError() && l_Value != a_pExpected) Fail(a_rStatus, kStatusDeviceDbBadType);
}

void RequireKey(iPxiDeviceIni& a_rIni, const char* a_pSection, const char* a_pKey, bool a_Present, tStatus& a_rStatus)
{
    tStatus l_Own;
    if (a_rIni.KeyExists(a_pSection, a_pKey, l_Own) != a_Present) Fail(l_Own, kStatusDeviceDbBadType);
    a_rStatus.MergeFrom(l_Own);
}

// Which files of a shared folder belong to a type, once the class has parsed them.
void RequireRemoteControllerWithoutUserId(iPxiDeviceIni& a_rIni, tStatus& a_rStatus)
{
    RequireValue(a_rIni, kControllerSection, kRequireUserIdKey, kNo, a_rStatus);
}

void RequireRemoteControllerWithUserId(iPxiDeviceIni& a_rIni, tStatus& a_rStatus)
{
    RequireValue(a_rIni, kControllerSection, kRequireUserIdKey, kYes, a_rStatus);
}

void RequirePxi1Link(iPxiDeviceIni& a_rIni, tStatus& a_rStatus)
{
    RequireValue(a_rIni, kUpstreamZubSection, kInterfaceToHostKey, kInterfaceToHostPxi1, a_rStatus);
}

void RequirePxieLink(iPxiDeviceIni& a_rIni, tStatus& a_rStatus)
{
    RequireValue(a_rIni, kUpstreamZubSection, kInterfaceToHostKey, kInterfaceToHostPxie, a_rStatus);
}

void RequireOtherLink(iPxiDeviceIni& a_rIni, tStatus& a_rStatus)
{
    std::string l_Interface;
    a_rIni.GetString(kUpstreamZubSection, kInterfaceToHostKey, l_Interface, a_rStatus);
    if (!a_rStatus.IsError() && (l_Interface == kInterfaceToHostPxi1 || l_Interface == kInterfaceToHostPxie))
        Fail(a_rStatus, kStatusDeviceDbBadType);
}

// Only PXI Express chassis have star system timing sets; both kinds have trigger buses.
void RequireChassisDescription(iPxiDeviceIni& a_rIni, bool a_Pxie, tStatus& a_rStatus)
{
    RequireKey(a_rIni, kChassisSection, kChassisStarSystemTimingSetListKey, a_Pxie, a_rStatus);
    RequireKey(a_rIni, kChassisSection, kChassisTriggerBusListKey, true, a_rStatus);
}

void RequirePxieChassisDescription(iPxiDeviceIni& a_rIni, tStatus& a_rStatus)
{
    RequireChassisDescription(a_rIni, true, a_rStatus);
}

void RequirePxi1ChassisDescription(iPxiDeviceIni& a_rIni, tStatus& a_rStatus)
{
    RequireChassisDescription(a_rIni, false, a_rStatus);
}

using tMakeDescription = void (*)(std::shared_ptr<iPxiDeviceIni>&, tStatus&);
using tAcceptanceTest = void (*)(iPxiDeviceIni&, tStatus&);

// Where the files of a description type lie, the class that reads each of them, and the test that a parsed
// file must pass to belong to the type. A null folder is the chassis description folder, which does not lie
// below the resource manager's directory; a null class or test is none. The unions of the types that share
// a folder are known to the folder and class lookups, although the lookups only ever ask for single types.
struct tDescriptionType
{
    u32 m_Type;
    const char* m_pSubFolder;
    tMakeDescription m_pMake;
    tAcceptanceTest m_pTest;
};

constexpr tDescriptionType kDescriptionTypes[] = {
    {kDeviceDbPxi1EmbeddedController, kControllersFolder, MakeDescription<cPxi1EmbeddedControllerIni>, nullptr},
    {kDeviceDbPxi1RemoteController, kControllersFolder, MakeDescription<cPxi1RemoteControllerIni>,
     RequireRemoteControllerWithoutUserId},
    {kDeviceDbPxi1RemoteControllerUserId, kControllersFolder, MakeDescription<cPxi1RemoteControllerIni>,
     RequireRemoteControllerWithUserId},
    {kDeviceDbPxi1RemoteControllers, kControllersFolder, MakeDescription<cPxi1RemoteControllerIni>, nullptr},
    {kDeviceDbPxieChassis, kPxieChassisFolder, MakeDescription<cPxieChassisDriverDescIni>, nullptr},
    {kDeviceDbUpstreamZubPxi1, kUpstreamZubFolder, MakeDescription<cPxiUpstreamZubIni>, RequirePxi1Link},
    {kDeviceDbUpstreamZubPxie, kUpstreamZubFolder, MakeDescription<cPxiUpstreamZubIni>, RequirePxieLink},
    {kDeviceDbUpstreamZubOther, kUpstreamZubFolder, MakeDescription<cPxiUpstreamZubIni>, RequireOtherLink},
    {kDeviceDbUpstreamZubs, kUpstreamZubFolder, MakeDescription<cPxiUpstreamZubIni>, nullptr},
    {kDeviceDbPxieEmbeddedController, kPxieSystemModulesFolder, MakeDescription<cPxieEmbeddedControllerIni>, nullptr},
    {kDeviceDbPxieRemoteController, kPxieSystemModulesFolder, MakeDescription<cPxieRemoteControllerIni>, nullptr},
    {kDeviceDbPxieSystemModules, kPxieSystemModulesFolder, nullptr, nullptr},
    {kDeviceDbPxieChassisDescription, nullptr, MakeDescription<cChassisDescIni>, RequirePxieChassisDescription},
    {kDeviceDbPxi1ChassisDescription, nullptr, MakeDescription<cChassisDescIni>, RequirePxi1ChassisDescription},
};

// The table's entry for a_Type; null for a value that is no type.
const tDescriptionType* FindDescriptionType(u32 a_Type)
{
    for (const tDescriptionType& l_rEntry : kDescriptionTypes)
        if (l_rEntry.m_Type == a_Type) return &l_rEntry;
    return nullptr;
}

} // namespace

cPxiOstDeviceDbManager::cPxiOstDeviceDbManager(tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    try
    {
        m_Lock = std::make_unique<tFastMutex>(a_rStatus);
    }
    catch (const std::bad_alloc&)
    {
        Fail(a_rStatus, kStatusIniOutOfMemory);
    }
    catch (...)
    {
        Fail(a_rStatus, kStatusDriverToolsFailure);
    }
}

cPxiOstDeviceDbManager::~cPxiOstDeviceDbManager() = default;

void cPxiOstDeviceDbManager::CreateInstance()
{
    if (g_pInstance) return;
    tStatus l_Status;
    g_pInstance.reset(new (std::nothrow) cPxiOstDeviceDbManager(l_Status));
}

void cPxiOstDeviceDbManager::DestroyInstance()
{
    g_pInstance.reset();
}

void cPxiOstDeviceDbManager::GetInstance(cPxiOstDeviceDbManager** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!g_pInstance) return Fail(a_rStatus, kStatusDriverToolsFailure);
    if (a_ppOut) *a_ppOut = g_pInstance.get();
}

void cPxiOstDeviceDbManager::FindDevice(u32 a_Mask, const char* a_pVendor, const char* a_pModel,
                                        iPxiDeviceIni** a_ppOut, tStatus& a_rStatus)
{
    if (a_rStatus.IsError() || !a_ppOut) return;
    // A database whose construction failed has no lock to take.
    if (!m_Lock || !m_Lock->IsInitialised()) return Fail(a_rStatus, kStatusDriverToolsFailure);
    tFastMutexLock l_Lock(*m_Lock);
    tDeviceKey l_Key;
    CatchBadAlloc(a_rStatus, [&] { l_Key = tDeviceKey(a_pVendor ? a_pVendor : "", a_pModel ? a_pModel : ""); });
    for (u32 l_Type = kDeviceDbHighestType; l_Type != 0 && !a_rStatus.IsError(); l_Type >>= 1)
    {
        if (!(a_Mask & l_Type)) continue;
        const tDescriptionMap* l_pMap = RefreshedMap(l_Type, a_rStatus);
        if (!l_pMap) return;
        const auto l_Found = l_pMap->find(l_Key);
        if (l_Found == l_pMap->end()) continue;
        // The lower types are neither refreshed nor searched.
        *a_ppOut = l_Found->second.get();
        return;
    }
    Fail(a_rStatus, kStatusDeviceDbNotFound);
}

void cPxiOstDeviceDbManager::GetDeviceList(u32 a_Mask, tDeviceList& a_rList, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    if (!m_Lock || !m_Lock->IsInitialised()) return Fail(a_rStatus, kStatusDriverToolsFailure);
    tFastMutexLock l_Lock(*m_Lock);
    for (u32 l_Type = kDeviceDbHighestType; l_Type != 0; l_Type >>= 1)
    {
        if (!(a_Mask & l_Type)) continue;
        const tDescriptionMap* l_pMap = RefreshedMap(l_Type, a_rStatus);
        if (!l_pMap) return;
        for (const auto& l_rEntry : *l_pMap)
        {
            if (a_rStatus.IsError()) return;
            const tDeviceKey& l_rKey = l_rEntry.first;
            CatchBadAlloc(a_rStatus, [&] { a_rList.emplace_back(l_rKey.first.c_str(), l_rKey.second.c_str()); });
        }
    }
}

const cPxiOstDeviceDbManager::tDescriptionMap* cPxiOstDeviceDbManager::RefreshedMap(u32 a_Type, tStatus& a_rStatus)
{
    RefreshDeviceType(a_Type, a_rStatus);
    if (a_rStatus.IsError()) return nullptr;
    const auto l_Entry = m_DeviceMaps.find(static_cast<i32>(a_Type));
    if (l_Entry == m_DeviceMaps.end())
    {
        Fail(a_rStatus, kStatusDeviceDbBadType);
        return nullptr;
    }
    return &l_Entry->second;
}

void cPxiOstDeviceDbManager::RefreshDeviceType(u32 a_Type, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    std::string l_Folder;
    GetDescriptionDirectory(a_Type, l_Folder, a_rStatus);
    if (a_rStatus.IsError()) return;
    const bool l_Changed = HasDirectoryChanged(a_Type, l_Folder, a_rStatus);
    if (a_rStatus.IsError()) return;

    // A type never scanned is scanned whatever its folder's time says.
    const auto l_Entry = m_DeviceMaps.find(static_cast<i32>(a_Type));
    const bool l_IsNew = l_Entry == m_DeviceMaps.end();
    if (!l_IsNew && !l_Changed) return;
    tDescriptionMap l_NewMap;
    tDescriptionMap& l_rTarget = l_IsNew ? l_NewMap : l_Entry->second;

    std::vector<std::string> l_Files;
    std::string l_Pattern;
    CatchBadAlloc(a_rStatus, [&] { l_Pattern = l_Folder + kDescriptionPattern; });
    ListFiles(l_Pattern.c_str(), l_Files, a_rStatus);
    for (const std::string& l_rPath : l_Files)
    {
        if (a_rStatus.IsError()) return;
        // A file that cannot be read, fails its class's parse or the type's test, or whose key cannot be read
        // (descriptions that read it on demand), is skipped silently: one foreign file must not hide the
        // folder's other descriptions.
        std::shared_ptr<iPxiDeviceIni> l_pIni;
        tStatus l_FileStatus;
        CreateDeviceIni(a_Type, l_rPath.c_str(), l_pIni, l_FileStatus);
        std::string l_Vendor;
        std::string l_Model;
        if (!l_FileStatus.IsError())
        {
            l_pIni->GetVendor(l_Vendor, l_FileStatus);
            l_pIni->GetModel(l_Model, l_FileStatus);
        }
        if (l_FileStatus.IsError()) continue;
        a_rStatus.MergeFrom(l_FileStatus);
        // The first file of a key wins; a later one with the same key is dropped.
        CatchBadAlloc(a_rStatus, [&] {
            l_rTarget.try_emplace(tDeviceKey(std::move(l_Vendor), std::move(l_Model)), std::move(l_pIni));
        });
    }
    if (a_rStatus.IsError() || !l_IsNew) return;
    CatchBadAlloc(a_rStatus, [&] { m_DeviceMaps.emplace(static_cast<i32>(a_Type), std::move(l_NewMap)); });
}

void cPxiOstDeviceDbManager::GetDescriptionDirectory(u32 a_Type, std::string& a_rFolder, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    // The base is read first for every type, also for those whose folder does not lie below it.
    std::string& l_rBase = BaseDirectoryCache();
    if (l_rBase.empty())
    {
        const char* l_pBase = cPxiFilePaths::GetPxiRmPath(a_rStatus);
        if (a_rStatus.IsError()) return;
        CatchBadAlloc(a_rStatus, [&] { l_rBase = l_pBase; });
        if (a_rStatus.IsError()) return;
    }
    const tDescriptionType* l_pType = FindDescriptionType(a_Type);
    if (!l_pType)
    {
        CatchBadAlloc(a_rStatus, [&] { a_rFolder = l_rBase; });
        return Fail(a_rStatus, kStatusDeviceDbBadType);
    }
    if (!l_pType->m_pSubFolder)
    {
        const char* l_pChassisFolder = cPxiFilePaths::GetChassisDescriptionFilePath(a_rStatus);
        CatchBadAlloc(a_rStatus, [&] { a_rFolder = l_pChassisFolder; });
        return;
    }
    const char* l_pSubFolder = l_pType->m_pSubFolder;
    CatchBadAlloc(a_rStatus, [&] { a_rFolder = l_rBase + l_pSubFolder; });
}

bool cPxiOstDeviceDbManager::HasDirectoryChanged(u32 a_Type, const std::string& a_rFolder, tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return false;
    u64 l_Time = 0;
    tStatus l_TimeStatus;
    GetFileLastWriteTime(a_rFolder.c_str(), &l_Time, l_TimeStatus);
    if (l_TimeStatus.IsError())
    {
        // The cached descriptions stay in use; a stored time stays as it was.
        Fail(a_rStatus, kStatusNothingFound);
        return false;
    }
    bool l_Changed = true;
    CatchBadAlloc(a_rStatus, [&] {
        const auto [l_Entry, l_Inserted] = m_DirectoryTimes.try_emplace(static_cast<i32>(a_Type), l_Time);
        if (l_Inserted) return;
        l_Changed = l_Entry->second != l_Time;
        l_Entry->second = l_Time;
    });
    return l_Changed;
}

void cPxiOstDeviceDbManager::CreateDeviceIni(u32 a_Type, const char* a_pPath, std::shared_ptr<iPxiDeviceIni>& a_rOut,
                                             tStatus& a_rStatus)
{
    if (a_rStatus.IsError()) return;
    const tDescriptionType* l_pType = FindDescriptionType(a_Type);
    if (!l_pType || !l_pType->m_pMake) return Fail(a_rStatus, kStatusDeviceDbBadType);
    l_pType->m_pMake(a_rOut, a_rStatus);
    if (a_rStatus.IsError()) return;

    std::wstring l_WidePath;
    ToWide(a_pPath, l_WidePath, kCodePageUtf8, a_rStatus);
    if (a_rStatus.IsError()) return;
    a_rOut->OpenW(l_WidePath.c_str(), 0, a_rStatus);
    if (a_rStatus.IsError()) return;
    if (l_pType->m_pTest) l_pType->m_pTest(*a_rOut, a_rStatus);
}

} // namespace nKavri_3_0
