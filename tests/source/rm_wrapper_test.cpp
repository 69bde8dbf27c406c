// The store of the system description files "pxisys.ini" and "pxiesys.ini" against hand-written files in the
// Windows directory: the keys of every kind, their attributes, the lookups, and re-reading under the PXISA
// configuration file's lock.
#include "slot_path_texts.h"
#include "test_support.h"

#include "components/component_kind.h"
#include "components/ident_ini_wrapper.h"
#include "components/store_attributes.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxidrivertools/driver_tools_status.h"
#include "qxpxiTools/configManager/configuration_path.h"
#include "qxpxiTools/configManager/configuration_status.h"
#include "qxpxiTools/configManager/configuration_storage.h"
#include "stores/pxi_rm_wrapper.h"
#include "stores/store_listener.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace nKavriTest
{
namespace
{

using namespace nKavri_3_0;
using nQXKRELS100::tStatus;

// Outside ASCII, as a resource manager's folder may be; "\u00e9" is in the prefix's ANSI code page.
const std::wstring kRmFolder = L"C:\\kavri rm r\u00e9sum\u00e9\\";
// The test and its child process find these two events by name: the child signals the first once
// it has the configuration file open, the test signals the second to let it go.
constexpr const wchar_t* kHeldEvent = L"kavri-configuration-held";
constexpr const wchar_t* kReleaseEvent = L"kavri-configuration-release";
// One minute bounds the waits on both sides, so a child that fails to start or a test that stops
// early ends in a failure and not in a hang.
constexpr DWORD kChildTimeoutMs = 60000;

// The names lead to the Windows directory of the running system, and the tests overwrite and
// delete these files there. The buffer starts zeroed, so it is a terminated string whatever the
// call does.
std::wstring WindowsFile(const wchar_t* a_pName)
{
    wchar_t l_Directory[MAX_PATH] = {};
    GetWindowsDirectoryW(l_Directory, MAX_PATH);
    return std::wstring(l_Directory) + L"\\" + a_pName;
}

// a_pExtra is placed while ModuleParams is still the open section, so its keys belong there, and
// it must bring its own line end: "DownstreamTraversalMap = 1\n". Without that the ModuleId header
// would run into its value.
std::string ModuleDescription(const char* a_pModel, const char* a_pStyle, const char* a_pExtra = "")
{
    return std::string("[ModuleParams]\nModuleStyle = ") + a_pStyle +
           "\nPossibleLinkTypes = x4\nUpstreamTraversalMap = 1\n" + a_pExtra +
           "[ModuleId]\nVendor = Velmora\nModel = " + a_pModel + "\n";
}

// The resource manager's folder with the PXI Express module descriptions that decide controller kinds.
class tRmEnvironment : public ::testing::Environment
{
public:
    // The order matters: the folder, its descriptions and the registry value that names the folder
    // are in place before the device database instance is created.
    void SetUp() override
    {
        const std::wstring l_Modules = kRmFolder + L"PXIe System Modules\\";
        // CreateDirectoryW makes one level only, so the parent comes first. The results are
        // ignored because a folder left by an earlier run makes the call fail harmlessly.
        CreateDirectoryW(kRmFolder.c_str(), nullptr);
        CreateDirectoryW(l_Modules.c_str(), nullptr);
        WriteFileBytes(l_Modules + L"xe.ini", ModuleDescription("XE", "Embedded"));
        // The traversal map is what sets this remote module apart from a plain one: a controller
        // matched to it also gets the link card bit in its kind.
        WriteFileBytes(l_Modules + L"xr.ini", ModuleDescription("XR", "Remote", "DownstreamTraversalMap = 1\n"));
        ASSERT_TRUE(SetRegistryText(L"SOFTWARE\\Velmora\\QX-PXIRM\\CurrentVersion", L"Path", kRmFolder));
        cPxiOstDeviceDbManager::CreateInstance();
        std::string l_Pxisa;
        i32 l_Code = 0;
        nQXPXITOOLS000::GetPxisaConfigurationDirectory(l_Pxisa, l_Code);
        ASSERT_EQ(0, l_Code);
        CreateDirectoryW(Widen(l_Pxisa).c_str(), nullptr);
    }
    void TearDown() override { cPxiOstDeviceDbManager::DestroyInstance(); }
};
// GoogleTest takes ownership of the environment, so it is not deleted here. The variable exists to
// make the registration run during static initialisation, before the tests start.
const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new tRmEnvironment);

// Chassis 1 is in both lists and so a PXI Express chassis only. Chassis 2's slot 3 leads to a proper
// ancestor of slot 2's position, so its entry bridge is 1C; chassis 3's slot 3 is on another branch, so slot
// 2's path stays and the entry bridge is 01,1C.
const std::string kPxisys = "[System]\nChassisList = 1,2,3\n"
                            "[Chassis1]\nVendor = Velmora\nModel = XC\nSlotList = 1\n"
                            "[Chassis1Slot1]\nPCIBusNumber = None\nPCIDeviceNumber = None\n"
                            "[Chassis2]\nVendor = Velmora\nModel = PXI-18\nAddressInfo = A2\nTriggerManager = TM2\n"
                            "SlotList = 2,3,4\n"
                            "[Chassis2Slot2]\nPCIBusNumber = 5\nPCIDeviceNumber = 15\nPCISlotPath = 0A,01,1C\n"
                            "[Chassis2Slot3]\nPCIBusNumber = 5\nPCIDeviceNumber = 14\nPCISlotPath = 01,1C\n"
                            "[Chassis2Slot4]\nPCIBusNumber = None\nPCIDeviceNumber = None\n"
                            "[Chassis3]\nVendor = Velmora\nModel = PXI-8\nSlotList = 2,3\n"
                            "[Chassis3Slot2]\nPCIBusNumber = 7\nPCIDeviceNumber = 15\nPCISlotPath = 0A,01,1C\n"
                            "[Chassis3Slot3]\nPCIBusNumber = 3\nPCIDeviceNumber = 14\nPCISlotPath = 0B,01,1C\n"
                            "[Chassis3Slot4]\nPCIBusNumber = 7\n";

// Serial numbers and instance names in the ANSI code page. The embedded controller of chassis 1 is described
// as such; chassis 5's vendor differs in case only; chassis 6's remote controller lists downstream devices.
const std::string kPxiesys =
    "[System]\nChassisList = 1,5,6\n"
    "[Chassis1]\nVendor = Velmora\nModel = XC\nSerialNumber = S\xE9\n"
    "[Chassis1Slot1]\nVendor = Velmora\nModel = XE\nInstanceName = ctl\xE9\nAddressInfo = A11\n"
    "[Chassis1Slot3]\nVendor = Velmora\nModel = XL\nInstanceName = link #ID\xE9"
    "1 more\n"
    "[Chassis1Slot4]\nVendor = Velmora\nModel = XL\nInstanceName = nohash\n"
    "[Chassis1Slot5]\nVendor = Velmora\nModel = XL\nInstanceName = #id2\n"
    "[Chassis5]\nVendor = Other\nModel = OC\nSerialNumber = 55\n"
    "[Chassis5Slot1]\nVendor = velmora\nModel = XR\nInstanceName = r5\n"
    "[Chassis6]\nVendor = Other\nModel = OC\nSerialNumber = 66\n"
    "[Chassis6Slot1]\nVendor = Velmora\nModel = XR\nInstanceName = r6\n";

// Both files are written anew for every test, which is why a test is free to overwrite or delete
// them. The tests then change a file and call Reload; the paths set in SetUp stay in force.
class RmStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteFileBytes(WindowsFile(L"pxisys.ini"), kPxisys);
        WriteFileBytes(WindowsFile(L"pxiesys.ini"), kPxiesys);
        // The store gets both file paths before the first Reload, which is the call that reads
        // them.
        m_pStore = std::make_unique<cPxiRmWrapper>(m_Status);
        m_pStore->InitPxiSysPath(m_Status);
        m_pStore->InitPxieSysPath(m_Status);
        m_pStore->Reload(m_Status);
        ASSERT_EQ(0, m_Status.Code());
    }
    // The store is closed while the fixture still holds it; the pointer itself is released later,
    // with the fixture.
    void TearDown() override { m_pStore->Close(); }

    // Each key of GetKeys as "kind:text", the caller's keys deleted.
    std::vector<std::string> Keys(u8 a_Mask, tStatus& a_rStatus)
    {
        std::vector<cPxiComponentKey*> l_Keys;
        m_pStore->GetKeys(a_Mask, l_Keys, a_rStatus);
        std::vector<std::string> l_Texts;
        for (cPxiComponentKey* l_pKey : l_Keys)
        {
            // The kind is printed in decimal, so combined bits appear as their sum: 32 for a
            // remote controller plus 128 for a link card reads 160.
            std::string l_Text = std::to_string(l_pKey->m_Kind) + ":";
            // The key's class decides which fields make up the text. A key of none of these four
            // classes gives its kind and the colon alone.
            if (auto* l_pPxi1 = dynamic_cast<cPxi1ChassisKey*>(l_pKey))
            {
                std::string l_Path;
                // Printing has its own status, so a path that cannot be printed does not disturb
                // the one the caller is about to check.
                tStatus l_Print;
                l_pPxi1->m_SlotPath.ToString(l_Path, l_Print);
                l_Text += l_Path;
            }
            else if (auto* l_pChassis = dynamic_cast<cPxieChassisKey*>(l_pKey))
                l_Text += l_pChassis->m_Vendor + "/" + l_pChassis->m_Model + "/" + l_pChassis->m_SerialNumber;
            else if (auto* l_pController = dynamic_cast<cPxieControllerKey*>(l_pKey))
                l_Text += l_pController->m_Vendor + "/" + l_pController->m_Model + "/" + l_pController->m_InstanceName;
            else if (auto* l_pPeripheral = dynamic_cast<cPxiePeripheralKey*>(l_pKey))
                l_Text += l_pPeripheral->m_Model + "/" + l_pPeripheral->m_InstanceId;
            l_Texts.push_back(l_Text);
            // The caller of GetKeys owns the keys; the text above is a copy, so nothing refers to
            // the key afterwards.
            delete l_pKey;
        }
        return l_Texts;
    }
    // Uses a status of its own, so a test may list keys while m_Status still holds an error it
    // means to check.
    std::vector<std::string> Keys(u8 a_Mask)
    {
        tStatus l_Status;
        std::vector<std::string> l_Texts = Keys(a_Mask, l_Status);
        EXPECT_EQ(0, l_Status.Code());
        return l_Texts;
    }
    // The slot path of the entry bridge is all that identifies a PXI-1 chassis to the store. Used
    // as *Pxi1Key("1C") in a call, the temporary key lives until that call has returned.
    std::unique_ptr<cPxi1ChassisKey> Pxi1Key(const char* a_pPath)
    {
        auto l_pKey = std::make_unique<cPxi1ChassisKey>();
        l_pKey->m_SlotPath = PathOf(a_pPath);
        return l_pKey;
    }

    // Shared by SetUp and the test body; a test that provokes an error here has to clear it before
    // it checks for 0 again.
    tStatus m_Status;
    std::unique_ptr<cPxiRmWrapper> m_pStore;
};

// A module's id is the part of its instance name after "#", up to the next space: "link #IDé1
// more" gives IDé1 and "#id2" gives id2. The texts are ANSI in the file and UTF-8 in the keys, so
// the byte E9 comes out as C3 A9.
TEST_F(RmStore, KeysOfEveryKind)
{
    // PXI-1 chassis come first, then PXI Express, both in file order. The entry bridge is the
    // chosen position without its first hop: 01,1C gives 1C for chassis 2, and 0A,01,1C gives
    // 01,1C for chassis 3.
    EXPECT_EQ((std::vector<std::string>{"1:1C", "1:01,1C", "2:Velmora/XC/S\xC3\xA9", "2:Other/OC/55", "2:Other/OC/66"}),
              Keys(kKindMaskChassis));
    // 16 is an embedded controller, 32 a remote one and 160 a remote one that is a link card too.
    // Controllers r5 and r6 have the same model, yet r5, whose vendor is written in lower case,
    // does not get the 128.
    EXPECT_EQ((std::vector<std::string>{"16:Velmora/XE/ctl\xC3\xA9", "32:velmora/XR/r5", "160:Velmora/XR/r6"}),
              Keys(kKindPxieEmbeddedController | kKindPxieRemoteController));
    // The module without "#" is skipped; slot 1 is never a module.
    EXPECT_EQ((std::vector<std::string>{"128:XL/ID\xC3\xA9"
                                        "1",
                                        "128:XL/id2"}),
              Keys(kKindPxieLinkCard));

    std::vector<cPxiComponentKey*> l_Found;
    // Both XL modules of chassis 1 that have an id are returned. The model is compared with case,
    // so "xl" below finds nothing, and finding nothing is not an error.
    m_pStore->FindPeripheralKeys("Velmora", "XL", l_Found, m_Status);
    EXPECT_EQ(2u, l_Found.size());
    for (cPxiComponentKey* l_pKey : l_Found) delete l_pKey;
    // The keys were just deleted; clearing drops the dangling pointers and makes the emptiness
    // check below mean something.
    l_Found.clear();
    m_pStore->FindPeripheralKeys("Velmora", "xl", l_Found, m_Status);
    EXPECT_TRUE(l_Found.empty());

    // A chassis whose first module slot has no slot path has no entry bridge, and fails the PXI-1 list.
    WriteFileBytes(WindowsFile(L"pxisys.ini"), "[System]\nChassisList = 4\n[Chassis4Slot2]\nPCIBusNumber = 1\n");
    m_pStore->Reload(m_Status);
    // The overload with a status is used because the short one expects success. The bad chassis is
    // reported when the PXI-1 keys are asked for.
    tStatus l_Status;
    Keys(kKindPxi1Chassis, l_Status);
    EXPECT_EQ(kStatusComponentNotFound, l_Status.Code());
}

// Each query names its component by a key built here and not by one the store returned, so the
// store has to find the entry by the key's contents.
TEST_F(RmStore, AnswersAttributesOfItsKeys)
{
    auto l_pChassis2 = Pxi1Key("1C");
    tStatus l_Status;
    // The serial number is given in UTF-8 while the file holds it in ANSI, so the store must
    // convert before it compares, or this chassis would not be found.
    cPxieChassisKey l_Chassis1("Velmora", "XC", "S\xC3\xA9", l_Status);
    cPxiePeripheralKey l_Module("Velmora", "XL", "id2", l_Status);
    cPxieControllerKey l_Controller(kKindPxieEmbeddedController);
    l_Controller.m_Vendor = "Velmora";
    l_Controller.m_Model = "XE";
    l_Controller.m_InstanceName = "ctl\xC3\xA9";

    const std::tuple<const cPxiComponentKey*, u32, const char*> l_Texts[] = {
        {l_pChassis2.get(), kStoreAttrModel, "PXI-18"},       {l_pChassis2.get(), kStoreAttrAddressInfo, "A2"},
        {l_pChassis2.get(), kStoreAttrTriggerManager, "TM2"}, {&l_Chassis1, kStoreAttrSerialNumber, "S\xC3\xA9"},
        {&l_Module, kStoreAttrSerialNumber, "id2"},           {&l_Controller, kStoreAttrAddressInfo, "A11"},
    };
    for (const auto& [l_pKey, l_Attribute, l_pExpected] : l_Texts)
    {
        std::string l_Value;
        m_pStore->GetStringAttribute(*l_pKey, l_Attribute, l_Value, m_Status);
        EXPECT_EQ(l_pExpected, l_Value) << l_Attribute;
    }
    EXPECT_EQ(0, m_Status.Code());

    // The columns are key, attribute, expected status and expected value. Module id2 comes from
    // section Chassis1Slot5, hence chassis 1 and slot 5; the controller comes from Chassis1Slot1.
    // In the rows that expect an error the value column is not looked at.
    const std::tuple<const cPxiComponentKey*, u32, i32, u32> l_Numbers[] = {
        {l_pChassis2.get(), kStoreAttrChassisNumber, 0, 2},
        {&l_Module, kStoreAttrChassisNumber, 0, 1},
        {&l_Module, kStoreAttrSlotNumber, 0, 5},
        {&l_Controller, kStoreAttrSlotNumber, 0, 1},
        {&l_Chassis1, kStoreAttrKind, 0, kKindPxieChassis},
        {l_pChassis2.get(), kStoreAttrSlotNumber, kStatusAttributeNotSupported, 0},
        {l_pChassis2.get(), kStoreAttrDisabled, kStatusAttributeNotSupported, 0},
    };
    for (const auto& [l_pKey, l_Attribute, l_Code, l_Expected] : l_Numbers)
    {
        // A new status for each row, since an error expected in one row would otherwise carry over
        // into the next.
        tStatus l_Read;
        u32 l_Value = 0;
        m_pStore->GetU32Attribute(*l_pKey, l_Attribute, &l_Value, l_Read);
        EXPECT_EQ(l_Code, l_Read.Code()) << l_Attribute;
        if (!l_Code)
        {
            EXPECT_EQ(l_Expected, l_Value) << l_Attribute;
        }
    }

    // HasKey can say no in two ways. A kind the store does not keep, such as a monitor card, is
    // false with an error; a chassis path that merely is not listed, such as 1D, is false with
    // status 0.
    cPxiComponentKey l_Monitor(kKindPxi1MonitorCard);
    EXPECT_FALSE(m_pStore->HasKey(l_Monitor, m_Status));
    EXPECT_EQ(kStatusOperationNotSupported, m_Status.Code());
    m_Status.Clear();
    EXPECT_FALSE(m_pStore->HasKey(*Pxi1Key("1D"), m_Status));
    EXPECT_TRUE(m_pStore->HasKey(l_Chassis1, m_Status));
    EXPECT_EQ(0, m_Status.Code());
}

// The two directions of the same data: from a chassis to the buses of its slots, and from a bus
// and device to the chassis and slot.
TEST_F(RmStore, FindsBusesAndSlotsByPciAddress)
{
    std::list<u8> l_Buses;
    // Slots 2, 3 and 4 name buses 7, 3 and 7. The list comes back in ascending order with the
    // repeated 7 once.
    m_pStore->GetPciBusNumbers(*Pxi1Key("01,1C"), l_Buses, m_Status);
    EXPECT_EQ((std::list<u8>{3, 7}), l_Buses); // chassis 3, whose slot 4 is not listed but is there
    l_Buses.clear();
    // Slots 2 and 3 of chassis 2 both name bus 5, which again appears once.
    m_pStore->GetPciBusNumbers(*Pxi1Key("1C"), l_Buses, m_Status);
    EXPECT_EQ((std::list<u8>{5}), l_Buses); // "None" ends the scan

    // The columns are bus, device, expected status, chassis and slot. 5.14 is section
    // Chassis2Slot3 and 7.15 is Chassis3Slot2. Device 16 is on no listed slot, and the two outputs
    // keep the zeros they start with.
    const std::tuple<u8, u8, i32, u32, u8> l_Cases[] = {
        {5, 14, 0, 2, 3},
        {7, 15, 0, 3, 2},
        {5, 16, kStatusComponentNotFound, 0, 0},
    };
    for (const auto& [l_Bus, l_Device, l_Code, l_Chassis, l_Slot] : l_Cases)
    {
        tStatus l_Find;
        u32 l_FoundChassis = 0;
        u8 l_FoundSlot = 0;
        m_pStore->FindSlotByPciAddress(l_Bus, l_Device, &l_FoundChassis, &l_FoundSlot, l_Find);
        // The casts are for the message: a u8 sent to a stream prints as a character and not as a
        // number.
        EXPECT_EQ(l_Code, l_Find.Code()) << int(l_Bus) << "." << int(l_Device);
        EXPECT_EQ(l_Chassis, l_FoundChassis);
        EXPECT_EQ(l_Slot, l_FoundSlot);
    }

    // A number that cannot be read stops the search with an error. It is neither taken as 5 nor
    // skipped, which would have ended in the not-found status of the row above.
    WriteFileBytes(WindowsFile(L"pxisys.ini"), "[System]\nChassisList = 2\n[Chassis2]\nSlotList = 2\n"
                                               "[Chassis2Slot2]\nPCIBusNumber = x5\nPCIDeviceNumber = 1\n");
    m_pStore->Reload(m_Status);
    u32 l_Chassis = 0;
    u8 l_Slot = 0;
    m_pStore->FindSlotByPciAddress(5, 1, &l_Chassis, &l_Slot, m_Status);
    EXPECT_EQ(kStatusBadSystemFileValue, m_Status.Code());
}

// A bus or device number that names none is a bad value of the file: cut to its bits it would name another.
TEST_F(RmStore, NumbersBeyondThePciRangesAreBadValues)
{
    struct tCase
    {
        const char* m_pBus;
        const char* m_pDevice;
        // The two codes differ for a bad device number: the bus list uses the bus alone, so device
        // 46 does not disturb it, while the address search reads both and fails.
        i32 m_BusListCode;
        i32 m_FindCode;
    };
    // The first row holds the highest valid bus and device. The others wrap to 5.14: 261 - 256 =
    // 5, -251 + 256 = 5 and 46 - 32 = 14.
    const tCase l_Cases[] = {
        {"255", "31", 0, 0},
        {"261", "14", kStatusBadSystemFileValue, kStatusBadSystemFileValue},
        {"-251", "14", kStatusBadSystemFileValue, kStatusBadSystemFileValue},
        {"5", "46", 0, kStatusBadSystemFileValue},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(std::string(l_rCase.m_pBus) + "." + l_rCase.m_pDevice);
        WriteFileBytes(WindowsFile(L"pxisys.ini"), std::string("[System]\nChassisList = 2\n[Chassis2]\nSlotList = 2\n"
                                                               "[Chassis2Slot2]\nPCIBusNumber = ") +
                                                       l_rCase.m_pBus + "\nPCIDeviceNumber = " + l_rCase.m_pDevice +
                                                       "\nPCISlotPath = 01,1C\n");
        tStatus l_Status;
        m_pStore->Reload(l_Status);
        std::list<u8> l_Buses;
        m_pStore->GetPciBusNumbers(*Pxi1Key("1C"), l_Buses, l_Status);
        EXPECT_EQ(l_rCase.m_BusListCode, l_Status.Code());
        if (l_rCase.m_BusListCode == 0)
            EXPECT_EQ(1u, l_Buses.size());
        else
            EXPECT_TRUE(l_Buses.empty());

        // The bus list may have left an error in the other status, so the search starts with a
        // clean one.
        tStatus l_Find;
        u32 l_Chassis = 0;
        u8 l_Slot = 0;
        // The valid row is searched by its own address, 255.31. The bad ones are searched by 5.14,
        // the address they would name if cut to their bits, so a store that cut them would find
        // chassis 2 here and fail the check.
        m_pStore->FindSlotByPciAddress(l_rCase.m_FindCode == 0 ? 255 : 5, l_rCase.m_FindCode == 0 ? 31 : 14, &l_Chassis,
                                       &l_Slot, l_Find);
        EXPECT_EQ(l_rCase.m_FindCode, l_Find.Code());
        EXPECT_EQ(l_rCase.m_FindCode == 0 ? 2u : 0u, l_Chassis);
    }
}

// A missing file reads as an empty one; its time stays as last read.
TEST_F(RmStore, MissingFileIsEmpty)
{
    // The times are taken before the file is deleted. They must differ from 0 here, or the
    // comparison at the end would also hold for a store that never recorded a time.
    u64 l_PxisysTime = 0;
    u64 l_PxiesysTime = 0;
    m_pStore->GetFileTimes(&l_PxisysTime, &l_PxiesysTime);
    EXPECT_NE(0u, l_PxisysTime);
    EXPECT_NE(0u, l_PxiesysTime);

    DeleteFileW(WindowsFile(L"pxisys.ini").c_str());
    m_pStore->Reload(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    // The PXI-1 chassis are gone, while those from pxiesys.ini remain: one missing file does not
    // empty the other.
    EXPECT_EQ((std::vector<std::string>{"2:Velmora/XC/S\xC3\xA9", "2:Other/OC/55", "2:Other/OC/66"}),
              Keys(kKindMaskChassis));
    u32 l_Chassis = 0;
    u8 l_Slot = 0;
    // Listing the keys of a missing file succeeds with none, but a search by address reports an
    // error and leaves the chassis at 0.
    m_pStore->FindSlotByPciAddress(5, 14, &l_Chassis, &l_Slot, m_Status);
    EXPECT_TRUE(m_Status.IsError()); // the "System" section is missing
    EXPECT_EQ(0u, l_Chassis);
    u64 l_After = 0;
    // A time that is not wanted may be passed as null.
    m_pStore->GetFileTimes(&l_After, nullptr);
    EXPECT_EQ(l_PxisysTime, l_After);
}

// Runs in a process of its own, started by this name from the test below. It opens the
// configuration file for writing and keeps the storage object alive until it is told to release
// it. The exit code says how it ended: 0 released, 2 could not open, 3 no release within the time
// limit.
KAVRI_TEST_CHILD(HoldConfigurationFile)
{
    nQXKREL000::tJsonStatus l_Status;
    nQXPXITOOLS000::tConfigurationStorage l_Storage(nQXPXITOOLS000::kConfigurationModeWrite, l_Status);
    l_Storage.Open(l_Status);
    if (l_Status.IsError()) return 2;
    cNamedEvent l_Held(kHeldEvent);
    cNamedEvent l_Release(kReleaseEvent);
    // Signalled only after the open has succeeded; any earlier and the test could reload before
    // the file is locked.
    l_Held.Set();
    return l_Release.Wait(kChildTimeoutMs) ? 0 : 3;
}

// A re-read that cannot have both files as the PXI services wrote them keeps what it had: the lock of the
// configuration file held by a writer, or a file that is there but cannot be read.
TEST_F(RmStore, FailedReReadKeepsThePreviousFiles)
{
    // Chassis from both files and the link cards are noted, so the later comparisons would show a
    // change in either file.
    const std::vector<std::string> l_Before = Keys(kKindMaskChassis | kKindPxieLinkCard);
    u64 l_Times[2] = {};
    m_pStore->GetFileTimes(&l_Times[0], &l_Times[1]);
    // The new files list no chassis, so reading even one of them by mistake would change the keys
    // noted above.
    WriteFileBytes(WindowsFile(L"pxisys.ini"), "[System]\nChassisList = \n");
    WriteFileBytes(WindowsFile(L"pxiesys.ini"), "[System]\nChassisList = \n");

    {
        // Both events are set up before the child starts, so neither side depends on how fast the
        // other one is.
        cNamedEvent l_Held(kHeldEvent);
        cNamedEvent l_Release(kReleaseEvent);
        cChildProcess l_Child("HoldConfigurationFile");
        ASSERT_TRUE(l_Held.Wait(kChildTimeoutMs));
        m_pStore->Reload(m_Status);
        EXPECT_EQ(nQXPXITOOLS000::kStatusPXISAConfigurationLocked, m_Status.Code());
        // The child is released and then waited for, so the lock is gone before the next step,
        // which must fail for another reason than the lock.
        l_Release.Set();
        EXPECT_EQ(0, l_Child.Wait(kChildTimeoutMs));
    }
    EXPECT_EQ(l_Before, Keys(kKindMaskChassis | kKindPxieLinkCard));

    m_Status.Clear();
    // A share mode of 0 keeps every other open out while the file still exists, which makes it
    // unreadable and not missing; a missing file would count as empty. The other file can be read
    // and has new contents, yet its old keys must stay as well: the two are replaced together or
    // not at all.
    HANDLE l_Held =
        CreateFileW(WindowsFile(L"pxiesys.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, l_Held);
    m_pStore->Reload(m_Status);
    CloseHandle(l_Held);
    EXPECT_EQ(::nQxPxiDriverTools_1_0::kStatusIniReadFailed, m_Status.Code());
    EXPECT_EQ(l_Before, Keys(kKindMaskChassis | kKindPxieLinkCard));
    // The times stay with the contents they belong to. Had they moved on, the store would claim to
    // hold files it did not take over.
    u64 l_After[2] = {};
    m_pStore->GetFileTimes(&l_After[0], &l_After[1]);
    EXPECT_EQ(l_Times[0], l_After[0]);
    EXPECT_EQ(l_Times[1], l_After[1]);

    // A configuration file that is not there at all does not stop the read.
    m_Status.Clear();
    std::string l_Configuration;
    i32 l_Code = 0;
    nQXPXITOOLS000::GetConfigurationFilePath(l_Configuration, l_Code);
    ASSERT_EQ(0, l_Code);
    DeleteFileW(Widen(l_Configuration).c_str());
    // The result of the delete is not looked at, so this makes sure that the file really is gone
    // before the reload is tried.
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Widen(l_Configuration).c_str()));
    m_pStore->Reload(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    // The empty list proves that the files were read this time, and that the keys were not just
    // kept once more.
    EXPECT_TRUE(Keys(kKindMaskChassis).empty());
}

// Records the last result and how often one was reported; the other notifications are not of
// interest here.
class cResultListener : public iStoreListener
{
public:
    void BeginRefresh(u32, tStatus&) override {}
    void EndRefresh(u32) override {}
    void ReportBackgroundError(tStatus&) override {}
    void RecordPxiServicesResult(i32 a_Result) override
    {
        m_Result = a_Result;
        ++m_Calls;
    }
    i32 m_Result = 0;
    u32 m_Calls = 0;
};

// Without identification writes the PXI services are never asked to rewrite; a plain regeneration always
// runs, and its failure is only recorded while the files are read as they are.
TEST_F(RmStore, RegenerationFollowsTheChangeMask)
{
    // The expectations below hold only while identification writes are off, so the test stops here
    // if they are on.
    ASSERT_FALSE(iPxiIdentIniWrapper::IsIdentIniWriteEnabled());
    cResultListener l_Listener;
    SetStoreListener(&l_Listener);
    // A change mask other than 0 asks for a rewrite because something changed. With writes off it
    // must not reach the services at all, so the listener hears nothing.
    const u32 l_RmSide = 0x4;
    m_pStore->InitPxiServices(&l_RmSide, m_Status);
    EXPECT_EQ(0u, l_Listener.m_Calls);

    const u32 l_Plain = 0;
    // The change shows whether the files are read again: there is no Reload after this, so the
    // PXI-1 chassis can vanish from the keys only if InitPxiServices reads the files itself.
    WriteFileBytes(WindowsFile(L"pxisys.ini"), "[System]\nChassisList = \n");
    m_pStore->InitPxiServices(&l_Plain, m_Status);
    // The listener is a local object, so it is unregistered before it goes out of scope.
    SetStoreListener(nullptr);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_EQ(1u, l_Listener.m_Calls);
    // The store keeps the same result it passed to the listener. Its value is not fixed, as it
    // depends on the services; the status above must be 0 either way.
    EXPECT_EQ(m_pStore->GetLastPxiServicesResult(), l_Listener.m_Result);
    EXPECT_EQ((std::vector<std::string>{"2:Velmora/XC/S\xC3\xA9", "2:Other/OC/55", "2:Other/OC/66"}),
              Keys(kKindMaskChassis));
}

} // namespace
} // namespace nKavriTest
