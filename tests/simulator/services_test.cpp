// The PXI services stand-in: initPXIEx regenerates the system description files from the rack and
// "pxiident.ini", changes reach every registered process as signal bits, and a cancel ends only a wait
// that is pending.
#include "simulator_test_support.h"

#include "components/qxpxisvc.h"
#include "finderwrapper/finder_entry_points.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

namespace
{

using namespace nKavriSimulatorTest;
using nQXKRELS100::tStatus;
using ::testing::HasSubstr;

constexpr DWORD kChildTimeoutMs = 60000;
constexpr DWORD kCancelStepMs = 50;
constexpr u32 kCancelTries = 400;
constexpr DWORD kShortWaitMs = 200;
constexpr const wchar_t* kRegisteredEvent = L"simulator-registered";
constexpr const wchar_t* kFirstSignalEvent = L"simulator-first-signal";

std::wstring ResourceManagerFolder()
{
    wchar_t l_Buffer[MAX_PATH] = {};
    DWORD l_Size = sizeof l_Buffer;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velmora\\QX-PXIRM\\CurrentVersion", L"Path",
                           RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, l_Buffer, &l_Size),
              ERROR_SUCCESS);
    return l_Buffer;
}

// The entry bridge of a PXI-1 chassis as the library writes it: hops only.
std::string EntryBridgeHops(const char* a_ControllerVendor)
{
    cLoadedLibrary l_Finder(nKavri_3_0::kFinderZubLibraryName);
    const auto OpenList = l_Finder.Get<nKavri_3_0::tFinderOpenList>(nKavri_3_0::kFinderOpenListName);
    const auto GetNthItem = l_Finder.Get<nKavri_3_0::tFinderGetNthItem>(nKavri_3_0::kFinderGetNthItemName);
    const auto GetText = l_Finder.Get<nKavri_3_0::tFinderGetStringAttribute>(nKavri_3_0::kFinderGetStringAttributeName);
    const auto CloseList = l_Finder.Get<nKavri_3_0::tFinderCloseList>(nKavri_3_0::kFinderCloseListName);
    u32 l_Count = 0;
    u64 l_List = 0;
    EXPECT_EQ(OpenList(&l_Count, &l_List), 0);
    std::string l_Hops;
    for (u32 l_Index = 0; l_Index < l_Count; ++l_Index)
    {
        u64 l_Item = 0;
        const char* l_pVendor = nullptr;
        const char* l_pPath = nullptr;
        GetNthItem(l_List, l_Index, &l_Item);
        if (GetText(l_Item, nKavri_3_0::kFinderAttrVendor, &l_pVendor) == 0 &&
            std::string(l_pVendor) == a_ControllerVendor &&
            GetText(l_Item, nKavri_3_0::kFinderAttrControllerSlotPath, &l_pPath) == 0)
            l_Hops = std::string(l_pPath).substr(std::string(l_pPath).find(':') + 1);
    }
    CloseList(l_List);
    EXPECT_FALSE(l_Hops.empty()) << a_ControllerVendor;
    return l_Hops;
}

void Regenerate(u32 a_Mode)
{
    i32 l_Result = -1;
    initPXIEx(nQXPXIINIT100::kInitAllChassis, a_Mode, &l_Result);
    EXPECT_EQ(l_Result, 0);
    EXPECT_EQ(nKavriSimulator::LastInitMode(), a_Mode);
}

TEST(SimulatorServices, InitPxiExRegeneratesFromTheRackAndTheIdentificationFile)
{
    InstallSampleRack(L"sample.rack");
    const std::wstring l_PxiSys = nKavriSimulator::PxiSysPath();
    const std::wstring l_PxieSys = nKavriSimulator::PxieSysPath();
    EXPECT_EQ(FileValue(l_PxiSys, "System", "ChassisList"), "1,2,3");
    tStatus l_Status;
    void* l_Handle = nQXPXIINIT100::registerForNotifications(nQXPXIINIT100::kRegisterMaskStart, l_Status);
    ASSERT_TRUE(l_Handle) << l_Status.Code();

    // Identified: both PXI-1 chassis by their entry bridges, one PXI Express chassis under a new number.
    // Chassis1 belongs to a chassis that is not there, so the one that had number 1 must move.
    const std::wstring l_Ident = ResourceManagerFolder() + L"pxiident.ini";
    std::string l_Sections = "[Chassis1]\r\nVendor = \"Kestrel Test\"\r\nModel = \"K-9\"\r\n"
                             "SerialNumber = \"K9-0001\"\r\nDisabled = \"true\"\r\n";
    l_Sections += "[Chassis4]\r\nVendor = \"Tamsin Labs\"\r\nModel = \"TL-8\"\r\nEntryBridgeSlotPath = \"";
    l_Sections += EntryBridgeHops("Tamsin Labs");
    l_Sections += "\"\r\nUserCreated = \"false\"\r\nTriggerBusList = \"1\"\r\n"
                  "[Chassis4TriggerBus1Reservations]\r\nPXI_Trig0 = \"dynamic\"\r\n";
    l_Sections += "[Chassis5]\r\nVendor = \"Velmora\"\r\nModel = \"VX-1018\"\r\nEntryBridgeSlotPath = \"";
    l_Sections += EntryBridgeHops("Velmora");
    l_Sections += "\"\r\nSupportsRouting = \"true\"\r\n";
    const std::string l_Far = "Vendor = \"Orrin Instruments\"\r\nModel = \"OX-9\"\r\nSerialNumber = \"OX9-20417\"\r\n";
    nKavriTest::WriteFileBytes(l_Ident, l_Sections + std::string("[Chassis6]\r\n") + l_Far);
    Regenerate(nQXPXIINIT100::kInitModeResourceManager);
    EXPECT_EQ(FileValue(l_PxiSys, "System", "ChassisList"), "2,3,4,5,6");
    EXPECT_EQ(FileValue(l_PxieSys, "System", "ChassisList"), "2,3,6");
    EXPECT_EQ(FileValue(l_PxieSys, "Chassis6", "SerialNumber"), "OX9-20417");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis4", "Model"), "TL-8");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis4Slot8", "PCIDeviceNumber"), "9");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis5", "SlotList"), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis5Slot1", "PCIBusNumber"), "None");
    // Slot 14 sits in the third segment: its path runs through the entry bridge of slot 2's path.
    const std::string l_Slot2 = FileValue(l_PxiSys, "Chassis5Slot2", "PCISlotPath");
    const std::string l_EntryHops = l_Slot2.substr(l_Slot2.find(',') + 1);
    EXPECT_THAT(FileValue(l_PxiSys, "Chassis5Slot14", "PCISlotPath"), HasSubstr(l_EntryHops));

    // The registered process heard of the change; a regeneration that changes nothing is not signalled.
    tStatus l_WaitStatus;
    EXPECT_EQ(nQXPXIINIT100::waitForNotifications(l_Handle, kChildTimeoutMs, l_WaitStatus),
              nQXPXIINIT100::kSignalSystemChanged);
    EXPECT_EQ(l_WaitStatus.Code(), 0);
    Regenerate(nQXPXIINIT100::kInitModeRegenerate);
    EXPECT_EQ(nQXPXIINIT100::waitForNotifications(l_Handle, 0, l_WaitStatus), 0u);
    EXPECT_EQ(l_WaitStatus.Code(), nQXPXIINIT100::kStatusWaitTimedOut);

    // Only the chassis whose trigger manager routes all eight lines says so.
    tStatus l_SessionStatus;
    const nQXPXIINIT100::tSession l_Session = nQXPXIINIT100_openPXISession(l_SessionStatus);
    ASSERT_EQ(l_SessionStatus.Code(), 0);
    u32 l_Managed = 0;
    u32 l_Lines = 0;
    nQXPXIINIT100_getChassisU32Attribute(l_Session, 5, nQXPXIINIT100::kChassisAttrTriggerManaged, &l_Managed,
                                         l_SessionStatus);
    nQXPXIINIT100_getChassisU32Attribute(l_Session, 5, nQXPXIINIT100::kChassisAttrRoutableLines, &l_Lines,
                                         l_SessionStatus);
    EXPECT_EQ(l_SessionStatus.Code(), 0);
    EXPECT_EQ(l_Managed, 1u);
    EXPECT_EQ(l_Lines, 0xFFu);
    nQXPXIINIT100_getChassisU32Attribute(l_Session, 4, nQXPXIINIT100::kChassisAttrTriggerManaged, &l_Managed,
                                         l_SessionStatus);
    EXPECT_EQ(l_Managed, 0u);
    nQXPXIINIT100_getChassisU32Attribute(l_Session, 1, nQXPXIINIT100::kChassisAttrTriggerManaged, &l_Managed,
                                         l_SessionStatus);
    EXPECT_TRUE(l_SessionStatus.IsError());
    nQXPXIINIT100_closePXISession(l_Session);

    // A number given anew is taken up.
    nKavriTest::WriteFileBytes(l_Ident, l_Sections + std::string("[Chassis7]\r\n") + l_Far);
    Regenerate(nQXPXIINIT100::kInitModeResourceManagerAndRouting);
    EXPECT_EQ(FileValue(l_PxieSys, "System", "ChassisList"), "2,3,7");
    EXPECT_EQ(FileValue(l_PxieSys, "Chassis7", "Model"), "OX-9");
    nQXPXIINIT100::unregisterForNotifications(l_Handle);
}

TEST(SimulatorServices, TheEmbeddedHostSitsInTheChassisItsDescriptionNames)
{
    InstallSampleRack(L"embedded.rack");
    EXPECT_EQ(FileValue(nKavriSimulator::PxiSysPath(), "System", "ChassisList"), "");

    // Identified by the entry bridge that the controller's description gives, the chassis appears.
    const std::wstring l_Folder = ResourceManagerFolder();
    const std::string l_EntryBridge =
        FileValue(l_Folder + L"Hardware Descriptions\\Controllers\\VX-8150.ini", "Embedded", "PCISlotPath");
    ASSERT_EQ(l_EntryBridge, "F0");
    nKavriTest::WriteFileBytes(l_Folder + L"pxiident.ini",
                               "[Chassis1]\r\nVendor = \"Velmora\"\r\nModel = \"VX-1008\"\r\nEntryBridgeSlotPath = \"" +
                                   l_EntryBridge + "\"\r\n");
    Regenerate(nQXPXIINIT100::kInitModeResourceManager);
    EXPECT_EQ(FileValue(nKavriSimulator::PxiSysPath(), "System", "ChassisList"), "1");
    EXPECT_EQ(FileValue(nKavriSimulator::PxiSysPath(), "Chassis1Slot2", "PCISlotPath"), "MR00:78,F0");
    EXPECT_EQ(FileValue(nKavriSimulator::PxiSysPath(), "Chassis1Slot8", "PCIDeviceNumber"), "9");
}

TEST(SimulatorServices, AnEntryBridgeWithoutItsRootBusIsOnRootBusZero)
{
    // Two PXI-1 chassis whose entry bridges have the same hops, on two root buses; the one on the second
    // root bus comes first.
    InstallRackText(R"(
station name="Two root buses"
host manufacturer="Northwind Computers" product="Model 7 Rack PC"
root host bus=00
root host2 bus=80
bridge far-entry on=host2 at=01.0 ids=1B4E:8D01 in=far
pxi1-chassis far entry=far-entry slots=2-4:far-entry/0F
bridge near-entry on=host at=01.0 ids=1B4E:8D01 in=near
pxi1-chassis near entry=near-entry slots=2-4:near-entry/0F
)");

    // As the library writes them: the hops alone on root bus 0, the driver form on another.
    nKavriTest::WriteFileBytes(ResourceManagerFolder() + L"pxiident.ini",
                               "[Chassis1]\r\nVendor = \"Tamsin Labs\"\r\nModel = \"TL-4\"\r\n"
                               "EntryBridgeSlotPath = \"08\"\r\n"
                               "[Chassis2]\r\nVendor = \"Tamsin Labs\"\r\nModel = \"TL-4X\"\r\n"
                               "EntryBridgeSlotPath = \"MR80:08\"\r\n");
    Regenerate(nQXPXIINIT100::kInitModeResourceManager);
    const std::wstring l_PxiSys = nKavriSimulator::PxiSysPath();
    EXPECT_EQ(FileValue(l_PxiSys, "System", "ChassisList"), "1,2");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis1", "Model"), "TL-4");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis1Slot2", "PCISlotPath"), "MR00:78,08");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis2", "Model"), "TL-4X");
    EXPECT_EQ(FileValue(l_PxiSys, "Chassis2Slot2", "PCISlotPath"), "MR80:78,08");
}

KAVRI_TEST_CHILD(Listener)
{
    tStatus l_Status;
    void* l_Handle = nQXPXIINIT100::registerForNotifications(nQXPXIINIT100::kRegisterMaskStart, l_Status);
    if (!l_Handle) return -1;
    nKavriTest::cNamedEvent l_Registered(kRegisteredEvent);
    nKavriTest::cNamedEvent l_FirstSignal(kFirstSignalEvent);
    l_Registered.Set();
    const u32 l_First = nQXPXIINIT100::waitForNotifications(l_Handle, INFINITE, l_Status);
    l_FirstSignal.Set();
    const u32 l_Second = nQXPXIINIT100::waitForNotifications(l_Handle, INFINITE, l_Status);
    nQXPXIINIT100::unregisterForNotifications(l_Handle);
    return l_Status.IsError() ? -2 : static_cast<int>(l_First | (l_Second << 8));
}

TEST(SimulatorServices, ControlReachesAnotherProcess)
{
    InstallSampleRack(L"sample.rack");
    nKavriTest::cNamedEvent l_Registered(kRegisteredEvent);
    nKavriTest::cNamedEvent l_FirstSignal(kFirstSignalEvent);
    nKavriTest::cChildProcess l_Child("Listener");
    ASSERT_TRUE(l_Child.Started());
    ASSERT_TRUE(l_Registered.Wait(kChildTimeoutMs));
    EXPECT_EQ(nKavriSimulator::RegistrationCount(), 1u);

    // Unplugging changes the system description files, which signals bit 0; then the second event.
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::Unplug("aux", &l_Error)) << l_Error;
    ASSERT_TRUE(l_FirstSignal.Wait(kChildTimeoutMs));
    EXPECT_EQ(nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalSecondEvent), 1u);
    EXPECT_EQ(l_Child.Wait(kChildTimeoutMs),
              static_cast<int>(nQXPXIINIT100::kSignalSystemChanged | (nQXPXIINIT100::kSignalSecondEvent << 8)));
    EXPECT_EQ(nKavriSimulator::RegistrationCount(), 0u);
}

TEST(SimulatorServices, ACancelEndsOnlyAPendingWait)
{
    InstallSampleRack(L"sample.rack");
    tStatus l_Status;
    void* l_Handle = nQXPXIINIT100::registerForNotifications(nQXPXIINIT100::kRegisterMaskStart, l_Status);
    ASSERT_TRUE(l_Handle);

    // A cancel before the wait is lost: the wait runs into its time-out.
    nQXPXIINIT100::cancelWaitForNotifications(l_Handle);
    EXPECT_EQ(nQXPXIINIT100::waitForNotifications(l_Handle, kShortWaitMs, l_Status), 0u);
    EXPECT_EQ(l_Status.Code(), nQXPXIINIT100::kStatusWaitTimedOut);

    // A cancel of a pending wait makes it return without bits and without a code.
    std::atomic<i32> l_Code = 1;
    std::atomic<u32> l_Bits = 1;
    const HANDLE l_Returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread l_Waiter([&] {
        tStatus l_WaitStatus;
        l_Bits = nQXPXIINIT100::waitForNotifications(l_Handle, INFINITE, l_WaitStatus);
        l_Code = l_WaitStatus.Code();
        SetEvent(l_Returned);
    });
    // The waiter may not have begun its wait yet, so cancel until it returns.
    bool l_Ended = false;
    for (u32 l_Try = 0; l_Try < kCancelTries && !l_Ended; ++l_Try)
    {
        nQXPXIINIT100::cancelWaitForNotifications(l_Handle);
        l_Ended = WaitForSingleObject(l_Returned, kCancelStepMs) == WAIT_OBJECT_0;
    }
    if (!l_Ended) nKavriSimulator::RaiseSignal(nQXPXIINIT100::kSignalLeave);
    l_Waiter.join();
    CloseHandle(l_Returned);
    ASSERT_TRUE(l_Ended);
    EXPECT_EQ(l_Bits, 0u);
    EXPECT_EQ(l_Code, 0);

    // Without a registration the session counts as lost.
    nQXPXIINIT100::unregisterForNotifications(l_Handle);
    for (void* l_pHandle : {l_Handle, static_cast<void*>(nullptr)})
    {
        tStatus l_LostStatus;
        EXPECT_EQ(nQXPXIINIT100::waitForNotifications(l_pHandle, INFINITE, l_LostStatus), 0u);
        EXPECT_EQ(l_LostStatus.Code(), nQXPXIINIT100::kStatusNotificationSessionLost);
    }
}

} // namespace
