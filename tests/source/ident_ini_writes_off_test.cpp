// The "pxiident.ini" store with identification writes disabled: edits live in memory only, and a file that
// is not there is neither created nor read again and again.
#include "ident_ini_test_support.h"

#include "notifications/status_codes.h"
#include "pxidrivertools/driver_tools_status.h"

#include <gtest/gtest.h>

namespace nKavriTest
{
namespace
{

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new tIdentIniEnvironment(false));

bool FileExists()
{
    return GetFileAttributesW(kIdentIniPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The default first start: no file. Open tries fifty times, then works on empty content; edits live in
// memory; saving writes nothing; and while the file stays missing no refresh needs to read it.
TEST(IdentIniWritesOff, MissingFileIsNeitherCreatedNorReadAgain)
{
    DeleteFileW(kIdentIniPath.c_str());
    tStatus l_Status;
    cPxiIdentIniWrapper l_Store(l_Status);
    l_Store.Open(l_Status);
    ASSERT_EQ(0, l_Status.Code());
    EXPECT_FALSE(FileExists());
    EXPECT_FALSE(l_Store.IsReloadNeeded(l_Status));

    cTestPxi1Chassis l_Chassis(PathOf("0A,1C"), "Velmora", "PXI-8", 1, l_Status);
    l_Chassis.SetBuses({1});
    l_Store.AddChassis(&l_Chassis, l_Status);
    EXPECT_TRUE(l_Store.HasKey(l_Chassis.GetKey(), l_Status));
    EXPECT_TRUE(l_Store.IsModified());

    // Save forgets that there was something to write, even when handed a failure, and writes nothing.
    tStatus l_Failed;
    Fail(l_Failed, kStatusInvalidArgument);
    l_Store.Save(l_Failed);
    EXPECT_FALSE(l_Store.IsModified());
    EXPECT_FALSE(FileExists());
    EXPECT_FALSE(l_Store.IsReloadNeeded(l_Status));
    EXPECT_TRUE(l_Store.HasKey(l_Chassis.GetKey(), l_Status));

    // Once a file appears it is read.
    WriteFileBytes(kIdentIniPath, "[Chassis4]\nVendor = A\nModel = B\nEntryBridgeSlotPath = 0F\n");
    EXPECT_TRUE(l_Store.IsReloadNeeded(l_Status));
    l_Store.Reload(l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_FALSE(l_Store.HasKey(l_Chassis.GetKey(), l_Status));
    EXPECT_EQ(0, l_Status.Code());
    l_Store.Close();
}

// A reload that cannot find the file fails after its tries and leaves empty content without edits.
TEST(IdentIniWritesOff, ReloadOfAMissingFileFails)
{
    WriteFileBytes(kIdentIniPath, "[Chassis4]\nVendor = A\nModel = B\nEntryBridgeSlotPath = 0F\n");
    tStatus l_Status;
    cPxiIdentIniWrapper l_Store(l_Status);
    l_Store.Open(l_Status);
    cTestPxi1Chassis l_Chassis(PathOf("0A,1C"), "", "", 0, l_Status);
    l_Store.AddChassis(&l_Chassis, l_Status);
    ASSERT_EQ(0, l_Status.Code());
    DeleteFileW(kIdentIniPath.c_str());
    EXPECT_TRUE(l_Store.IsReloadNeeded(l_Status));
    l_Store.Reload(l_Status);
    EXPECT_EQ(::nQxPxiDriverTools_1_0::kStatusIniReadFailed, l_Status.Code());
    EXPECT_FALSE(l_Store.IsModified());
    tStatus l_Read;
    std::vector<cPxiComponentKey*> l_Keys;
    l_Store.GetKeys(7, l_Keys, l_Read);
    EXPECT_TRUE(l_Keys.empty());
    l_Store.Close();
}

// A child reads the switch twice, with "kavri.ini" turned round in between: 1 when it read "on", plus 2 when
// the second read differed from the first.
KAVRI_TEST_CHILD(ReadWriteSwitch)
{
    const bool l_First = iPxiIdentIniWrapper::IsIdentIniWriteEnabled();
    WriteFileBytes(kRmFolder + L"kavri.ini",
                   std::string("[IdentIni]\nEnableIdentIniWrites = ") + (l_First ? "0" : "1") + "\n");
    const bool l_Second = iPxiIdentIniWrapper::IsIdentIniWriteEnabled();
    return (l_First ? 1 : 0) | (l_Second != l_First ? 2 : 0);
}

// Only a successful read of the value 1 turns identification writes on, once per process.
TEST(IdentIniWritesOff, OnlyTheValueOneEnablesWrites)
{
    const std::pair<const char*, int> l_Cases[] = {
        {nullptr, 0},
        {"[IdentIni]\nEnableIdentIniWrites = 1\n", 1},
        {"[IdentIni]\nEnableIdentIniWrites = 0\n", 0},
        {"[IdentIni]\nEnableIdentIniWrites = 2\n", 0},
        {"[IdentIni]\nEnableIdentIniWrites = yes\n", 0},
        {"[IdentIni]\nOther = 1\n", 0},
        {"[Other]\nEnableIdentIniWrites = 1\n", 0},
    };
    const std::wstring l_Settings = kRmFolder + L"kavri.ini";
    const std::string l_Kept = ReadFileBytes(l_Settings);
    for (const auto& [l_pText, l_Expected] : l_Cases)
    {
        if (l_pText)
            WriteFileBytes(l_Settings, l_pText);
        else
            DeleteFileW(l_Settings.c_str());
        cChildProcess l_Child("ReadWriteSwitch");
        EXPECT_EQ(l_Expected, l_Child.Wait(60000)) << (l_pText ? l_pText : "no file");
    }
    WriteFileBytes(l_Settings, l_Kept);
}

} // namespace
} // namespace nKavriTest
