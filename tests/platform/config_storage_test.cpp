#include "json_member.h"
#include "registry_scratch.h"
#include "test_support.h"

#include "qxdtm/data_tree_status.h"
#include "qxkrel/status.h"
#include "qxpxiTools/configManager/configuration_path.h"
#include "qxpxiTools/configManager/configuration_status.h"
#include "qxpxiTools/configManager/configuration_storage.h"
#include "qxpxiTools/fileSystem/installed_managers.h"
#include "qxpxiTools/utility/ini_file.h"

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace nQXPXITOOLS000;
using nKavriTest::cChildProcess;
using nKavriTest::cNamedEvent;
using nKavriTest::cRegistryScratch;
using nKavriTest::JsonMember;
using nQXKREL000::tJsonStatus;

namespace
{

std::string ConfigurationPath()
{
    std::string l_Path;
    i32 l_Code = 0;
    GetConfigurationFilePath(l_Path, l_Code);
    EXPECT_EQ(0, l_Code);
    return l_Path;
}

std::string Member(const tJsonStatus& a_rStatus, std::initializer_list<const char*> a_Path)
{
    return JsonMember(a_rStatus.Json(), a_Path).value_or("<missing>");
}

// Each test starts with the PXISA folder present and no configuration file in it.
class ConfigurationStorage : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string l_Folder;
        i32 l_Code = 0;
        GetPxisaConfigurationDirectory(l_Folder, l_Code);
        CreateDirectoryA(l_Folder.c_str(), nullptr);
        DeleteFileA(m_Path.c_str());
    }
    void TearDown() override { DeleteFileA(m_Path.c_str()); }

    void WriteConfiguration(const std::string& a_rText) { nKavriTest::WriteFileBytes(m_WidePath, a_rText); }
    std::string ReadConfiguration() const { return nKavriTest::ReadFileBytes(m_WidePath); }

    const std::string m_Path = ConfigurationPath();
    const std::wstring m_WidePath = nKavriTest::Widen(m_Path);
};

const std::string kSampleFile = "[ResourceManager]\r\n"
                                "Name = \"Sample Resource Manager\"\r\n"
                                "Method=Library\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "Key=1\r\n";

} // namespace

TEST_F(ConfigurationStorage, FileLivesInThePxisaFolderOfTheCommonApplicationData)
{
    char l_CommonData[MAX_PATH] = {};
    ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, l_CommonData));
    EXPECT_EQ(std::string(l_CommonData) + "\\PXISA\\configuration.ini", m_Path);
}

TEST_F(ConfigurationStorage, ReadingAMissingFileNamesItAndTheErrno)
{
    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.Open(l_Status);
    EXPECT_EQ(kStatusConfigurationOpenFailed, l_Status.Code());
    EXPECT_EQ("(-204 + -50000)", Member(l_Status, {"error_constant"}));
    EXPECT_EQ(m_Path, Member(l_Status, {kConfigurationDebugObject, "File"}));
    EXPECT_EQ("errno", Member(l_Status, {"internal_error", "api"}));
    EXPECT_EQ(std::to_string(ENOENT), Member(l_Status, {"internal_error", "code"}));
    EXPECT_EQ("kavri", Member(l_Status, {"component"}));
    EXPECT_FALSE(l_Storage.IsLocked());
}

TEST_F(ConfigurationStorage, GettersAnswerTheStoredValues)
{
    WriteConfiguration(kSampleFile);
    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.Open(l_Status);
    ASSERT_EQ(0, l_Status.Code()) << l_Status.Json();
    EXPECT_TRUE(l_Storage.IsLocked());
    EXPECT_EQ("Sample Resource Manager", l_Storage.GetResourceManagerName(l_Status));
    EXPECT_EQ("Library", l_Storage.GetResourceManagerMethod(l_Status));
    // No trigger manager section: empty answers, and the status stays clean.
    EXPECT_EQ("", l_Storage.GetTriggerManagerVendor(l_Status));
    EXPECT_EQ("", l_Storage.GetTriggerManagerMethod(l_Status));
    EXPECT_EQ(0, l_Status.Code());

    tJsonStatus l_Failed;
    l_Failed.SetCode(-1);
    EXPECT_EQ("", l_Storage.GetResourceManagerName(l_Failed));
}

TEST_F(ConfigurationStorage, SettersRewriteTheWholeFileInPlace)
{
    WriteConfiguration("[Other]\r\nKey=1\r\nQuoted=\"a b\"\r\n[ResourceManager]\r\nName=Old\r\nExtra=keep\r\n");
    const std::string l_LongMethod(300, 'm');
    {
        tJsonStatus l_Status;
        tConfigurationStorage l_Storage(kConfigurationModeWrite, l_Status);
        l_Storage.Open(l_Status);
        ASSERT_EQ(0, l_Status.Code()) << l_Status.Json();
        EXPECT_EQ("Old", l_Storage.GetResourceManagerName(l_Status));
        l_Storage.SetResourceManager("New RM", l_LongMethod, l_Status);
        ASSERT_EQ(0, l_Status.Code()) << l_Status.Json();
        EXPECT_EQ("New RM", l_Storage.GetResourceManagerName(l_Status));
    }
    // Long values stay on one line, and no temporary file is involved.
    EXPECT_EQ("[Other]\r\nKey = 1\r\nQuoted = \"a b\"\r\n\r\n"
              "[ResourceManager]\r\nName = \"New RM\"\r\nExtra = keep\r\nMethod = \"" +
                  l_LongMethod + "\"\r\n\r\n",
              ReadConfiguration());

    tJsonStatus l_Status;
    tConfigurationStorage l_Reader(kConfigurationModeRead, l_Status);
    l_Reader.Open(l_Status);
    EXPECT_EQ("New RM", l_Reader.GetResourceManagerName(l_Status));
    EXPECT_EQ(l_LongMethod, l_Reader.GetResourceManagerMethod(l_Status));
}

TEST_F(ConfigurationStorage, WriteModeCreatesTheFile)
{
    {
        tJsonStatus l_Status;
        tConfigurationStorage l_Storage(kConfigurationModeWrite, l_Status);
        l_Storage.Open(l_Status);
        ASSERT_EQ(0, l_Status.Code()) << l_Status.Json();
        l_Storage.SetTriggerManager("Vendor \"X\"", "Method", l_Status);
        EXPECT_EQ(0, l_Status.Code()) << l_Status.Json();
    }
    EXPECT_EQ("[TriggerManager]\r\nVendor = \"Vendor \"X\"\"\r\nMethod = \"Method\"\r\n\r\n", ReadConfiguration());
    tJsonStatus l_Status;
    tConfigurationStorage l_Reader(kConfigurationModeRead, l_Status);
    l_Reader.Open(l_Status);
    EXPECT_EQ("Vendor \"X\"", l_Reader.GetTriggerManagerVendor(l_Status));
}

TEST_F(ConfigurationStorage, SettersOnAReaderFailAndLeaveTheFile)
{
    WriteConfiguration(kSampleFile);
    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.Open(l_Status);
    ASSERT_EQ(0, l_Status.Code());
    l_Storage.SetResourceManager("x", "y", l_Status);
    EXPECT_EQ(kStatusConfigurationReadOnly, l_Status.Code());
    EXPECT_EQ("(-208 + -50000)", Member(l_Status, {"error_constant"}));
    EXPECT_EQ("Attempted to write to configuration after opening as read only.",
              Member(l_Status, {kConfigurationDebugObject, "additionalInfo"}));
    EXPECT_EQ(kSampleFile, ReadConfiguration());
}

TEST_F(ConfigurationStorage, ValuesWithLineBreaksAreRefused)
{
    WriteConfiguration(kSampleFile);
    for (const std::string& l_Value :
         {std::string("a\r\n[TriggerManager]"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)})
    {
        tJsonStatus l_Status;
        tConfigurationStorage l_Storage(kConfigurationModeWrite, l_Status);
        l_Storage.Open(l_Status);
        ASSERT_EQ(0, l_Status.Code());
        l_Storage.SetTriggerManager("vendor", l_Value, l_Status);
        EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
        EXPECT_EQ("", l_Storage.GetTriggerManagerVendor(l_Status));
        EXPECT_EQ(kSampleFile, ReadConfiguration());
    }
}

TEST_F(ConfigurationStorage, UnreadableContentIsMapped)
{
    WriteConfiguration(std::string("\xff\xfe[\0R\0]\0", 8));
    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.Open(l_Status);
    EXPECT_EQ(kStatusIniFailure, l_Status.Code());
    EXPECT_EQ("kavri", Member(l_Status, {"component"}));
    EXPECT_EQ("", l_Storage.GetResourceManagerName(tJsonStatus()));
}

TEST(ConfigurationIniErrors, EngineCodesMapToStatusCodes)
{
    const std::map<int, i32> l_Cases = {{-5021, -50175}, {-5022, -50175}, {-5023, -50175}, {-5024, -50175},
                                        {-5001, -50204}, {-5003, -50204}, {-5004, -50204}, {-24, -50204},
                                        {-22, -50204},   {-13, -50204},   {-5002, -50207}, {-28, -50203},
                                        {-12, -50352},   {-5, -50209},    {-2, -50005},    {0, -50003},
                                        {-3, -50150},    {-1, -50150},    {-6, -50150},    {1, -50150}};
    for (const auto& [l_Engine, l_Status] : l_Cases) EXPECT_EQ(l_Status, MapIniErrorToStatus(l_Engine)) << l_Engine;
}

// Holds "configuration.ini" open in the mode of its first argument, with its lock, from when it sets the
// event named second until the event named third is set.
KAVRI_TEST_CHILD(HoldConfiguration)
{
    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(a_Args.at(0) == L"write" ? kConfigurationModeWrite : kConfigurationModeRead,
                                    l_Status);
    l_Storage.Open(l_Status);
    if (l_Status.IsError()) return 1;
    cNamedEvent l_Held(a_Args.at(1));
    cNamedEvent l_Release(a_Args.at(2));
    l_Held.Set();
    return l_Release.Wait() ? 0 : 2;
}

namespace
{

// How often a wait for the child's event looks whether the child has ended instead.
constexpr DWORD kChildCheckMs = 100;

class cHolder
{
public:
    cHolder(const wchar_t* a_pMode, const std::wstring& a_rTag)
        : m_Held(L"KavriConfigHeld" + a_rTag), m_Release(L"KavriConfigRelease" + a_rTag),
          m_Child("HoldConfiguration", {a_pMode, L"KavriConfigHeld" + a_rTag, L"KavriConfigRelease" + a_rTag})
    {
    }
    ~cHolder() { m_Release.Set(); }
    // Waits until the child holds the lock, or has ended without it.
    bool WaitHeld()
    {
        if (!m_Child.Started()) return false;
        while (!m_Held.Wait(kChildCheckMs))
        {
            if (WaitForSingleObject(m_Child.Handle(), 0) == WAIT_OBJECT_0) return false;
        }
        return true;
    }
    void Release() { m_Release.Set(); }
    int Wait() { return m_Child.Wait(); }

private:
    cNamedEvent m_Held;
    cNamedEvent m_Release;
    cChildProcess m_Child;
};

} // namespace

TEST_F(ConfigurationStorage, ReadersShareTheLock)
{
    WriteConfiguration(kSampleFile);
    cHolder l_Holder(L"read", L"Share");
    ASSERT_TRUE(l_Holder.WaitHeld());
    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.Open(l_Status);
    EXPECT_EQ(0, l_Status.Code()) << l_Status.Json();
    EXPECT_EQ("Sample Resource Manager", l_Storage.GetResourceManagerName(l_Status));
    l_Holder.Release();
    EXPECT_EQ(0, l_Holder.Wait());
}

TEST_F(ConfigurationStorage, AWriterKeepsReadersOutUntilItCloses)
{
    WriteConfiguration(kSampleFile);
    cHolder l_Holder(L"write", L"Exclusive");
    ASSERT_TRUE(l_Holder.WaitHeld());
    {
        tJsonStatus l_Status;
        tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
        l_Storage.Open(l_Status);
        EXPECT_EQ(kStatusPXISAConfigurationLocked, l_Status.Code());
        EXPECT_EQ("kStatusPXISAConfigurationLocked", Member(l_Status, {"error_constant"}));
        EXPECT_FALSE(l_Storage.IsLocked());
    }
    // Released while the reader is trying: a later try gets the lock.
    l_Holder.Release();
    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.Open(l_Status);
    EXPECT_EQ(0, l_Status.Code()) << l_Status.Json();
    EXPECT_TRUE(l_Storage.IsLocked());
    EXPECT_EQ(0, l_Holder.Wait());
}

namespace
{

const std::string kServicesKey = "SOFTWARE\\PXISA\\Services";

} // namespace

TEST(InstalledManagers, ResourceManagersNeedAllThreeVersions)
{
    std::map<std::string, tResourceManagerInfo> l_Managers = {{"stale", {}}};
    {
        tJsonStatus l_Status;
        GetInstalledResourceManagers(l_Managers, l_Status);
        EXPECT_EQ(nQXKRELS100::kKRELStatusOSFault, l_Status.Code());
        EXPECT_EQ("win32", Member(l_Status, {"internal_error", "api"}));
        EXPECT_EQ(1u, l_Managers.count("stale"));
    }
    cRegistryScratch l_Services(kServicesKey, KEY_WOW64_32KEY);
    const std::string l_Root = "Resource Managers\\";
    l_Services.SetDword(l_Root + "Complete", "PXI-2Version", 2);
    l_Services.SetDword(l_Root + "Complete", "PXI-4Version", 4);
    l_Services.SetValue(l_Root + "Complete", "PXI-6Version", REG_BINARY, std::string("\x06", 1));
    l_Services.SetDword(l_Root + "NoSix", "PXI-2Version", 2);
    l_Services.SetDword(l_Root + "NoSix", "PXI-4Version", 4);

    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.GetResourceManagers(l_Managers, l_Status);
    ASSERT_EQ(0, l_Status.Code()) << l_Status.Json();
    ASSERT_EQ(1u, l_Managers.size());
    const tResourceManagerInfo& l_Info = l_Managers.at("Complete");
    EXPECT_EQ("Complete", l_Info.m_Name);
    EXPECT_EQ(2u, l_Info.m_Pxi2Version);
    EXPECT_EQ(4u, l_Info.m_Pxi4Version);
    EXPECT_EQ(6u, l_Info.m_Pxi6Version);

    tResourceManagerInfo l_Partial;
    const nQXDTM000::tRegistryKey l_NoSix = l_Services.CreateKey(l_Root + "NoSix");
    ReadPxiVersions(l_NoSix.Get(), l_Partial, l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_EQ("Version Not Found", Member(l_Status, {kConfigurationDebugObject, "additionalInfo"}));
    EXPECT_EQ("PXI-6Version", Member(l_Status, {kConfigurationDebugObject, "VersionName"}));
    EXPECT_EQ(4u, l_Partial.m_Pxi4Version);
    EXPECT_EQ(0u, l_Partial.m_Pxi6Version);
}

TEST(InstalledManagers, ResourceManagersAreReadFromThe32BitView)
{
    cRegistryScratch l_Services64(kServicesKey, KEY_WOW64_64KEY);
    for (const char* l_pName : {"PXI-2Version", "PXI-4Version", "PXI-6Version"})
    {
        l_Services64.SetDword("Resource Managers\\Native", l_pName, 1);
    }
    std::map<std::string, tResourceManagerInfo> l_Managers;
    tJsonStatus l_Status;
    GetInstalledResourceManagers(l_Managers, l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusOSFault, l_Status.Code());
    EXPECT_TRUE(l_Managers.empty());
}

TEST(InstalledManagers, TriggerManagersNeedAnIntegerVersionAndATextLibrary)
{
    std::map<std::string, tTriggerManagerInfo> l_Managers = {{"stale", {}}};
    {
        tJsonStatus l_Status;
        GetInstalledTriggerManagers(l_Managers, l_Status);
        EXPECT_EQ(nQXDTM000::kStatusFileOpenFault, l_Status.Code());
        EXPECT_EQ(1u, l_Managers.count("stale"));
    }
    cRegistryScratch l_Services(kServicesKey, KEY_WOW64_32KEY);
    {
        // No trigger manager installed: an empty list.
        tJsonStatus l_Status;
        GetInstalledTriggerManagers(l_Managers, l_Status);
        EXPECT_EQ(0, l_Status.Code());
        EXPECT_TRUE(l_Managers.empty());
    }
    const std::string l_Root = "Trigger Managers\\";
    l_Services.SetDword(l_Root + "Dword", "Version", 3);
    l_Services.SetString(l_Root + "Dword", "Library", "trig.dll");
    l_Services.SetString(l_Root + "TextVersion", "Version", "0x10");
    l_Services.SetString(l_Root + "TextVersion", "Library", "other.dll");
    l_Services.SetDword(l_Root + "DigitsLibrary", "Version", 1);
    l_Services.SetString(l_Root + "DigitsLibrary", "Library", "123");
    l_Services.SetString(l_Root + "WordVersion", "Version", "one");
    l_Services.SetString(l_Root + "WordVersion", "Library", "x.dll");
    l_Services.SetString(l_Root + "NoVersion", "Library", "x.dll");

    tJsonStatus l_Status;
    tConfigurationStorage l_Storage(kConfigurationModeRead, l_Status);
    l_Storage.GetTriggerManagers(l_Managers, l_Status);
    ASSERT_EQ(0, l_Status.Code()) << l_Status.Json();
    ASSERT_EQ(2u, l_Managers.size());
    EXPECT_EQ("Dword", l_Managers.at("Dword").m_Name);
    EXPECT_EQ("trig.dll", l_Managers.at("Dword").m_Library);
    EXPECT_EQ(3u, l_Managers.at("Dword").m_Version);
    EXPECT_EQ("other.dll", l_Managers.at("TextVersion").m_Library);
    EXPECT_EQ(16u, l_Managers.at("TextVersion").m_Version);
}
