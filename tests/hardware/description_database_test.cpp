// The hardware description database over description folders in the prefix's resource manager
// directory, named in the registry as the driver software names them.
#include "description_files.h"
#include "file_times.h"

#include "pxiHardwareDatabase/chassis_desc_ini.h"
#include "pxiHardwareDatabase/device_db_status.h"
#include "pxiHardwareDatabase/pxi1_embedded_controller_ini.h"
#include "pxiHardwareDatabase/pxi1_remote_controller_ini.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxiHardwareDatabase/pxi_upstream_zub_ini.h"
#include "pxiHardwareDatabase/pxie_chassis_driver_desc_ini.h"
#include "pxiHardwareDatabase/pxie_embedded_controller_ini.h"
#include "pxiHardwareDatabase/pxie_remote_controller_ini.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxidrivertools/filesystem.h"
#include "pxipaths/pxi_file_paths.h"
#include "qxkrel/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>

using namespace nKavri_3_0;
using namespace nKavriTest;
using nQXKRELS100::tStatus;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StrEq;

namespace
{

namespace ndt = ::nQxPxiDriverTools_1_0;

constexpr i32 kOk = 0;
constexpr const char* kChassisFolder = "Chassis\\";

void DeleteRegistryValue(const char* a_pKey, const char* a_pValue)
{
    HKEY l_Key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(a_pKey).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &l_Key) ==
        ERROR_SUCCESS)
    {
        RegDeleteValueW(l_Key, Widen(a_pValue).c_str());
        RegCloseKey(l_Key);
    }
}

// The resource manager's directory of this test program; the library reads it once per process.
const std::wstring& Base()
{
    static cScratchDir s_Base;
    static const bool s_Registered = [] {
        EXPECT_TRUE(SetRegistryText(Widen(kPxiRmRegistryKey), Widen(kPxiRmPathValue), s_Base.Path()));
        EXPECT_TRUE(SetRegistryText(Widen(kPxisaRegistryKey), Widen(kChassisDescriptionPathValue),
                                    s_Base / Widen(kChassisFolder)));
        return true;
    }();
    (void)s_Registered;
    return s_Base.Path();
}

std::wstring Folder(const char* a_pSubFolder)
{
    return Base() + Widen(a_pSubFolder);
}

void RemoveFolder(const std::wstring& a_rFolder)
{
    WIN32_FIND_DATAW l_Data;
    HANDLE l_Find = FindFirstFileW((a_rFolder + L"*").c_str(), &l_Data);
    if (l_Find != INVALID_HANDLE_VALUE)
    {
        do DeleteFileW((a_rFolder + l_Data.cFileName).c_str());
        while (FindNextFileW(l_Find, &l_Data));
        FindClose(l_Find);
    }
    RemoveDirectoryW(a_rFolder.c_str());
}

// Sets a folder's last-write time, and sees that it took.
void SetFolderTime(const std::wstring& a_rFolder, u64 a_Time)
{
    SetLastWriteTime(a_rFolder, a_Time, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_EQ(a_Time, LastWriteTime(a_rFolder));
}

std::string EmbeddedController(const char* a_pVendor, const char* a_pModel)
{
    return std::string("[Controller]\nType = Embedded\nVendor = ") + a_pVendor + "\nModel = " + a_pModel +
           "\n[Embedded]\nPCISlotPath = 08\n";
}

std::string RemoteController(const char* a_pModel, const char* a_pRequireUserId)
{
    return std::string("[Controller]\nType = Bridge\nVendor = Velmora\nModel = ") + a_pModel +
           "\nRequireUserID = " + a_pRequireUserId +
           "\nPossibleLinkTypes = Copper\n[Bridge]\nFunctionList = 0\n"
           "[Function0]\nType = Device\nManufCode = 1\nModelCode = 2\n";
}

std::string UpstreamLink(const char* a_pModel, const char* a_pInterface)
{
    return std::string("[UpstreamZUB]\nVendor = Velmora\nModel = ") + a_pModel +
           "\nDownstreamImplicit = Yes\nInterfaceToHost = " + a_pInterface +
           "\nTopologyDepth = 1\nPossibleLinkTypes = Copper\n";
}

std::string SystemModule(const char* a_pModel, const char* a_pStyle, const char* a_pLinkTypes = "x4")
{
    return std::string("[ModuleParams]\nModuleStyle = ") + a_pStyle + "\nPossibleLinkTypes = " + a_pLinkTypes +
           "\nUpstreamTraversalMap = 1\n[ModuleId]\nVendor = Velmora\nModel = " + a_pModel + "\n";
}

std::string ChassisDescription(const char* a_pModel, bool a_StarTiming, bool a_TriggerBuses = true)
{
    return std::string("[Chassis]\nVendor = Velmora\nModel = ") + a_pModel + "\nSlotList = 1,2,3\n" +
           (a_TriggerBuses ? "TriggerBusList = 1\n" : "") + (a_StarTiming ? "StarSystemTimingSetList = 1\n" : "");
}

class DescriptionDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* l_pFolder :
             {kControllersFolder, kPxieChassisFolder, kUpstreamZubFolder, kPxieSystemModulesFolder, kChassisFolder})
        {
            RemoveFolder(Folder(l_pFolder));
            CreateDirectoryW(Folder("Hardware Descriptions\\").c_str(), nullptr);
            CreateDirectoryW(Folder(l_pFolder).c_str(), nullptr);
        }
        tStatus l_Status;
        m_pDb = std::make_unique<cPxiOstDeviceDbManager>(l_Status);
        ASSERT_EQ(kOk, l_Status.Code());
    }

    void Put(const char* a_pFolder, const wchar_t* a_pName, const std::string& a_rText)
    {
        WriteFileBytes(Folder(a_pFolder) + a_pName, a_rText);
    }

    iPxiDeviceIni* Find(u32 a_Mask, const char* a_pModel, tStatus& a_rStatus, const char* a_pVendor = "Velmora")
    {
        iPxiDeviceIni* l_pIni = nullptr;
        m_pDb->FindDevice(a_Mask, a_pVendor, a_pModel, &l_pIni, a_rStatus);
        return l_pIni;
    }

    i32 FindCode(u32 a_Mask, const char* a_pModel)
    {
        tStatus l_Status;
        Find(a_Mask, a_pModel, l_Status);
        return l_Status.Code();
    }

    std::unique_ptr<cPxiOstDeviceDbManager> m_pDb;
};

} // namespace

TEST_F(DescriptionDatabase, EachTypeFindsItsFilesOnly)
{
    Put(kControllersFolder, L"embedded.ini", EmbeddedController("Velmora", "EC"));
    Put(kControllersFolder, L"remote.ini", RemoteController("RC", "No"));
    Put(kControllersFolder, L"remote-id.ini", RemoteController("RCU", "Yes"));
    Put(kControllersFolder, L"remote-lower.ini", RemoteController("RCL", "no"));
    Put(kControllersFolder, L"remote-unmarked.ini", Replace(RemoteController("RCX", "No"), "RequireUserID = No\n", ""));
    Put(kUpstreamZubFolder, L"pxi1.ini", UpstreamLink("Z1", "PXI1"));
    Put(kUpstreamZubFolder, L"pxie.ini", UpstreamLink("ZE", "PXIe"));
    Put(kUpstreamZubFolder, L"capitals.ini", UpstreamLink("ZC", "PXIE"));
    Put(kPxieChassisFolder, L"chassis.ini", "[Chassis]\nVendor = Velmora\nModel = XC\nSupportsSysMon = 1\n");
    Put(kPxieSystemModulesFolder, L"embedded.ini", SystemModule("XE", "Embedded"));
    Put(kPxieSystemModulesFolder, L"remote.ini", SystemModule("XR", "Remote"));
    Put(kChassisFolder, L"pxie.ini", ChassisDescription("CE", true));
    Put(kChassisFolder, L"pxi1.ini", ChassisDescription("C1", false));
    Put(kChassisFolder, L"no-buses.ini", ChassisDescription("CN", true, false));

    struct tCase
    {
        const char* m_pModel;
        u32 m_FoundIn;
        const std::type_info& m_Class;
    };
    const tCase l_Cases[] = {
        {"EC", kDeviceDbPxi1EmbeddedController, typeid(cPxi1EmbeddedControllerIni)},
        {"RC", kDeviceDbPxi1RemoteController, typeid(cPxi1RemoteControllerIni)},
        {"RCU", kDeviceDbPxi1RemoteControllerUserId, typeid(cPxi1RemoteControllerIni)},
        {"RCL", 0, typeid(void)},
        {"RCX", 0, typeid(void)},
        {"Z1", kDeviceDbUpstreamZubPxi1, typeid(cPxiUpstreamZubIni)},
        {"ZE", kDeviceDbUpstreamZubPxie, typeid(cPxiUpstreamZubIni)},
        {"ZC", kDeviceDbUpstreamZubOther, typeid(cPxiUpstreamZubIni)},
        {"XC", kDeviceDbPxieChassis, typeid(cPxieChassisDriverDescIni)},
        {"XE", kDeviceDbPxieEmbeddedController, typeid(cPxieEmbeddedControllerIni)},
        {"XR", kDeviceDbPxieRemoteController, typeid(cPxieRemoteControllerIni)},
        {"CE", kDeviceDbPxieChassisDescription, typeid(cChassisDescIni)},
        {"C1", kDeviceDbPxi1ChassisDescription, typeid(cChassisDescIni)},
        {"CN", 0, typeid(void)},
    };
    for (const auto& l_rCase : l_Cases)
        for (u32 l_Type = kDeviceDbPxi1EmbeddedController; l_Type <= kDeviceDbHighestType; l_Type <<= 1)
        {
            tStatus l_Status;
            iPxiDeviceIni* l_pIni = Find(l_Type, l_rCase.m_pModel, l_Status);
            if (l_Type != l_rCase.m_FoundIn)
            {
                EXPECT_EQ(kStatusDeviceDbNotFound, l_Status.Code()) << l_rCase.m_pModel << " " << l_Type;
                continue;
            }
            EXPECT_EQ(kOk, l_Status.Code()) << l_rCase.m_pModel;
            ASSERT_NE(nullptr, l_pIni) << l_rCase.m_pModel;
            EXPECT_TRUE(l_rCase.m_Class == typeid(*l_pIni)) << l_rCase.m_pModel;
        }

    // Vendor and model are compared exactly.
    EXPECT_EQ(kStatusDeviceDbNotFound, FindCode(kDeviceDbPxi1EmbeddedController, "ec"));
    tStatus l_Status;
    EXPECT_EQ(nullptr, Find(kDeviceDbPxi1EmbeddedController, "EC", l_Status, "velmora"));
    EXPECT_EQ(kStatusDeviceDbNotFound, l_Status.Code());
}

TEST_F(DescriptionDatabase, MaskIsSearchedFromTheHighestBit)
{
    Put(kControllersFolder, L"embedded.ini", EmbeddedController("Velmora", "EC"));
    EXPECT_EQ(kStatusDeviceDbNotFound, FindCode(0, "EC"));
    EXPECT_EQ(kOk, FindCode(0x003, "EC")); // found before the search reaches bit 1
    EXPECT_EQ(kStatusDeviceDbBadType, FindCode(0x003, "other"));
    EXPECT_EQ(kOk, FindCode(0xF002, "EC")); // bits above the table are ignored

    // A hit at 0x200 leaves the PXI-1 folders alone: here they do not even exist.
    Put(kPxieSystemModulesFolder, L"remote.ini", SystemModule("EC", "Remote"));
    RemoveFolder(Folder(kControllersFolder));
    tStatus l_Status;
    iPxiDeviceIni* l_pIni = Find(0x30E, "EC", l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_NE(nullptr, dynamic_cast<cPxieRemoteControllerIni*>(l_pIni));
    EXPECT_EQ(ndt::kStatusSearchFailed, FindCode(0x30E, "other"));
}

TEST_F(DescriptionDatabase, MissingFolderFailsTheLookupBeforeLowerTypes)
{
    Put(kControllersFolder, L"embedded.ini", EmbeddedController("Velmora", "EC"));
    RemoveFolder(Folder(kPxieSystemModulesFolder));
    tStatus l_Status;
    iPxiDeviceIni* l_pIni = reinterpret_cast<iPxiDeviceIni*>(1);
    m_pDb->FindDevice(0x30E, "Velmora", "EC", &l_pIni, l_Status);
    EXPECT_EQ(ndt::kStatusSearchFailed, l_Status.Code());
    EXPECT_EQ(reinterpret_cast<iPxiDeviceIni*>(1), l_pIni);
    // Each request scans the missing folder again.
    EXPECT_EQ(ndt::kStatusSearchFailed, FindCode(0x300, "EC"));
    // An empty folder gives its type an empty map and leaves the warning of the empty listing.
    CreateDirectoryW(Folder(kPxieSystemModulesFolder).c_str(), nullptr);
    tStatus l_Again;
    EXPECT_NE(nullptr, Find(0x30E, "EC", l_Again));
    EXPECT_EQ(ndt::kStatusNothingFound, l_Again.Code());
}

TEST_F(DescriptionDatabase, FolderIsScannedAgainOnlyWhenItsTimeMoved)
{
    const std::wstring l_Folder = Folder(kPxieSystemModulesFolder);
    Put(kPxieSystemModulesFolder, L"a.ini", SystemModule("A", "Remote", "x4"));
    tStatus l_Status;
    iPxiDeviceIni* l_pFirst = Find(kDeviceDbPxieRemoteController, "A", l_Status);
    ASSERT_NE(nullptr, l_pFirst);
    const u64 l_Scanned = LastWriteTime(l_Folder);

    // A new file with the folder's time put back is not seen.
    Put(kPxieSystemModulesFolder, L"b.ini", SystemModule("B", "Remote"));
    SetFolderTime(l_Folder, l_Scanned);
    EXPECT_EQ(kStatusDeviceDbNotFound, FindCode(kDeviceDbPxieRemoteController, "B"));
    SetFolderTime(l_Folder, l_Scanned + kFileTimeOneSecond);
    EXPECT_EQ(kOk, FindCode(kDeviceDbPxieRemoteController, "B"));

    // Kept on purpose: a file changed in place keeps its first version, one whose key changed adds the new
    // key, and a deleted file stays known.
    Put(kPxieSystemModulesFolder, L"a.ini", SystemModule("A", "Remote", "x16"));
    Put(kPxieSystemModulesFolder, L"b.ini", SystemModule("B2", "Remote"));
    SetFolderTime(l_Folder, l_Scanned + 2 * kFileTimeOneSecond);
    EXPECT_EQ(l_pFirst, Find(kDeviceDbPxieRemoteController, "A", l_Status));
    std::list<std::string> l_Types;
    dynamic_cast<cPxieRemoteControllerIni&>(*l_pFirst).GetPossibleLinkTypes(l_Types, l_Status);
    EXPECT_THAT(l_Types, ElementsAre("x4"));
    EXPECT_EQ(kOk, FindCode(kDeviceDbPxieRemoteController, "B2"));
    EXPECT_EQ(kOk, FindCode(kDeviceDbPxieRemoteController, "B"));
    DeleteFileW((l_Folder + L"a.ini").c_str());
    SetFolderTime(l_Folder, l_Scanned + 3 * kFileTimeOneSecond);
    EXPECT_EQ(l_pFirst, Find(kDeviceDbPxieRemoteController, "A", l_Status));
    EXPECT_EQ(kOk, l_Status.Code());
}

TEST_F(DescriptionDatabase, FolderWhoseTimeCannotBeReadServesItsCachedDescriptions)
{
    Put(kUpstreamZubFolder, L"z.ini", UpstreamLink("Z", "PXIe"));
    tStatus l_Status;
    iPxiDeviceIni* l_pIni = Find(kDeviceDbUpstreamZubPxie, "Z", l_Status);
    ASSERT_NE(nullptr, l_pIni);
    RemoveFolder(Folder(kUpstreamZubFolder));
    EXPECT_EQ(l_pIni, Find(kDeviceDbUpstreamZubPxie, "Z", l_Status));
    EXPECT_EQ(ndt::kStatusNothingFound, l_Status.Code());
    // A type never scanned has nothing cached, and its folder cannot be listed.
    EXPECT_EQ(ndt::kStatusSearchFailed, FindCode(kDeviceDbUpstreamZubPxi1, "Z"));
}

TEST_F(DescriptionDatabase, FirstListedFileOfAKeyWins)
{
    Put(kControllersFolder, L"one.ini", EmbeddedController("Velmora", "EC"));
    Put(kControllersFolder, L"two.ini", EmbeddedController("Velmora", "EC"));
    Put(kControllersFolder, L"broken.ini", "[Controller]\nType = Embedded\n");
    std::vector<std::string> l_Listed;
    tStatus l_Status;
    ndt::ListFiles(Narrow(Folder(kControllersFolder) + L"*.ini").c_str(), l_Listed, l_Status);
    ASSERT_EQ(3u, l_Listed.size());
    l_Listed.erase(std::remove_if(l_Listed.begin(), l_Listed.end(),
                                  [](const std::string& a_rPath) { return a_rPath.ends_with("broken.ini"); }),
                   l_Listed.end());

    iPxiDeviceIni* l_pIni = Find(kDeviceDbPxi1EmbeddedController, "EC", l_Status);
    ASSERT_NE(nullptr, l_pIni);
    std::string l_Path;
    l_pIni->GetPath(l_Path, l_Status);
    EXPECT_EQ(l_Listed.front(), l_Path);
    EXPECT_EQ(kOk, l_Status.Code());
}

// A chassis description reads its key only when asked: one (of another maker, say) that passes a type's
// tests without a vendor or a model is passed over like any other unreadable file, and the folder's other
// descriptions of that type stay known.
TEST_F(DescriptionDatabase, PxisaFileWithoutVendorOrModelIsPassedOver)
{
    for (const bool l_Pxie : {true, false})
    {
        SCOPED_TRACE(l_Pxie ? "PXI Express" : "PXI-1");
        const u32 l_Type = l_Pxie ? kDeviceDbPxieChassisDescription : kDeviceDbPxi1ChassisDescription;
        const std::string l_Good = ChassisDescription(l_Pxie ? "E1" : "C1", l_Pxie);
        Put(kChassisFolder, L"a-no-vendor.ini", Replace(l_Good, "Vendor = Velmora\n", ""));
        Put(kChassisFolder, L"b-no-model.ini", Replace(ChassisDescription("C2", l_Pxie), "Model = C2\n", ""));
        Put(kChassisFolder, L"c-good.ini", l_Good);
        tStatus l_Status;
        EXPECT_NE(nullptr, Find(l_Type, l_Pxie ? "E1" : "C1", l_Status));
        EXPECT_EQ(kOk, l_Status.Code());
        EXPECT_EQ(kStatusDeviceDbNotFound, FindCode(l_Type, "C2"));
    }
}

TEST_F(DescriptionDatabase, DeviceListGivesTheKeysInOrder)
{
    Put(kControllersFolder, L"1.ini", EmbeddedController("Velmora", "EC-2"));
    Put(kControllersFolder, L"2.ini", EmbeddedController("Atrion", "Z"));
    Put(kControllersFolder, L"3.ini", EmbeddedController("Velmora", "EC-10"));
    Put(kControllersFolder, L"4.ini", RemoteController("RC", "No"));
    cPxiOstDeviceDbManager::tDeviceList l_List;
    tStatus l_Status;
    m_pDb->GetDeviceList(kDeviceDbPxi1EmbeddedController, l_List, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_THAT(l_List, ElementsAre(Pair(StrEq("Atrion"), StrEq("Z")), Pair(StrEq("Velmora"), StrEq("EC-10")),
                                    Pair(StrEq("Velmora"), StrEq("EC-2"))));

    // Higher types first; a list is only ever appended to.
    m_pDb->GetDeviceList(kDeviceDbPxi1EmbeddedController | kDeviceDbPxi1RemoteController, l_List, l_Status);
    ASSERT_EQ(7u, l_List.size());
    EXPECT_STREQ("RC", l_List[3].second);
    RemoveFolder(Folder(kUpstreamZubFolder));
    m_pDb->GetDeviceList(kDeviceDbUpstreamZubs, l_List, l_Status);
    EXPECT_EQ(ndt::kStatusSearchFailed, l_Status.Code());
}

TEST(DescriptionDatabaseInstance, ExistsBetweenAttachAndDetach)
{
    cPxiOstDeviceDbManager* l_pDb = nullptr;
    tStatus l_Status;
    cPxiOstDeviceDbManager::GetInstance(&l_pDb, l_Status);
    EXPECT_EQ(ndt::kStatusDriverToolsFailure, l_Status.Code());

    cPxiOstDeviceDbManager::CreateInstance();
    tStatus l_Created;
    cPxiOstDeviceDbManager::GetInstance(&l_pDb, l_Created);
    EXPECT_EQ(kOk, l_Created.Code());
    EXPECT_NE(nullptr, l_pDb);

    cPxiOstDeviceDbManager::DestroyInstance();
    tStatus l_Destroyed;
    cPxiOstDeviceDbManager::GetInstance(&l_pDb, l_Destroyed);
    EXPECT_EQ(ndt::kStatusDriverToolsFailure, l_Destroyed.Code());
}

// Runs in a process of its own: the registry values are cached once read.
KAVRI_TEST_CHILD(MissingPath)
{
    DeleteRegistryValue(kPxiRmRegistryKey, kPxiRmPathValue);
    tStatus l_Status;
    cPxiOstDeviceDbManager l_Db(l_Status);
    iPxiDeviceIni* l_pIni = nullptr;
    // The base directory is read first for every type, also for the PXISA chassis descriptions.
    l_Db.FindDevice(kDeviceDbPxi1ChassisDescription, "Velmora", "C1", &l_pIni, l_Status);
    if (l_Status.Code() != nQXKRELS100::kKRELStatusNotFound) return 1;
    tStatus l_NoMask;
    l_Db.FindDevice(0, "Velmora", "C1", &l_pIni, l_NoMask);
    if (l_NoMask.Code() != kStatusDeviceDbNotFound) return 2;
    tStatus l_Paths;
    if (*cPxiFilePaths::GetPxiRmPath(l_Paths) != '\0' || l_Paths.Code() != nQXKRELS100::kKRELStatusNotFound) return 3;

    // An empty cache reads the registry again.
    if (!SetRegistryText(Widen(kPxiRmRegistryKey), Widen(kPxiRmPathValue), a_Args.at(0))) return 5;
    tStatus l_Again;
    l_Db.FindDevice(kDeviceDbPxi1ChassisDescription, "Velmora", "C1", &l_pIni, l_Again);
    if (l_Again.Code() != kOk || !l_pIni) return 4;
    return 0;
}

TEST_F(DescriptionDatabase, MissingRegistryPathFailsEveryLookupUntilItIsThere)
{
    Put(kChassisFolder, L"pxi1.ini", ChassisDescription("C1", false));
    cChildProcess l_Child("MissingPath", {Base()});
    ASSERT_TRUE(l_Child.Started());
    EXPECT_EQ(0, l_Child.Wait());
    tStatus l_Status;
    EXPECT_EQ(Narrow(Base()), cPxiFilePaths::GetPxiRmPath(l_Status));
}
