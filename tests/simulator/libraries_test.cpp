// The stand-in libraries answer from one rack and agree with each other; control changes what they
// answer: unplugged hardware, injected failures, absent libraries and entry points.
#include "simulator_test_support.h"

#include "pci_path.h"

#include "components/qxpxisvc.h"
#include "finderwrapper/finder_entry_points.h"
#include "pciBrdWrapper/pci_brd_entry_points.h"
#include "qxControllerDriverWrapper/cnt_drv_entry_points.h"

#include <gmock/gmock.h>

#include <map>
#include <vector>

namespace
{

using namespace nKavriSimulatorTest;
using namespace nQxPciBrdWrapper_15_0;
using namespace nQxCntDrvWrapper;
using nKavriSimulator::DriverText;
using nKavriSimulator::ParsePciPath;
using nKavriSimulator::tPciPath;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests also use this value less one, -4712, so that a failure from a second rule can be told
// from a failure of the first.
constexpr i32 kInjectedCode = -4711;

// Holds one session of the bridge library for as long as the object lives: the constructor opens
// it and the destructor closes it. The helper methods turn the library's status codes and two-step
// size queries into plain values, while the function pointers stay public so that a test can also
// call an entry point directly and look at its raw status.
struct tPciBridgeDriver
{
    // Must stay the first member. Members are initialised in declaration order, and each pointer
    // below is fetched from this library; it is also destroyed last, after the destructor's body
    // has closed the session.
    cLoadedLibrary m_Library{kPciBrdLibraryName};
    tQxPciBrd_OpenSession OpenSession = m_Library.Get<tQxPciBrd_OpenSession>("QxPciBrd_OpenSession");
    tQxPciBrd_CloseSession CloseSession = m_Library.Get<tQxPciBrd_CloseSession>("QxPciBrd_CloseSession");
    tQxPciBrd_GetRootBuses GetRootBuses = m_Library.Get<tQxPciBrd_GetRootBuses>("QxPciBrd_GetRootBuses");
    tQxPciBrd_FindBridgeBySlotPath FindBridgeBySlotPath =
        m_Library.Get<tQxPciBrd_FindBridgeBySlotPath>("QxPciBrd_FindBridgeBySlotPath");
    tQxPciBrd_FindParentBridgeForBus FindParentBridgeForBus =
        m_Library.Get<tQxPciBrd_FindParentBridgeForBus>("QxPciBrd_FindParentBridgeForBus");
    tQxPciBrd_GetBridgeSlotPath GetBridgeSlotPath =
        m_Library.Get<tQxPciBrd_GetBridgeSlotPath>("QxPciBrd_GetBridgeSlotPath");
    tQxPciBrd_GetAttributeU32 GetAttributeU32 = m_Library.Get<tQxPciBrd_GetAttributeU32>("QxPciBrd_GetAttributeU32");
    // Keeps this value when OpenSession could not be called, so the destructor has a defined value
    // to pass on.
    u32 m_Session = kPciBrdNoSession;

    tPciBridgeDriver()
    {
        // A missing entry point or a failed opening is recorded as a test failure here but does
        // not end the test.
        EXPECT_TRUE(OpenSession && CloseSession && GetRootBuses && FindBridgeBySlotPath && FindParentBridgeForBus &&
                    GetBridgeSlotPath && GetAttributeU32);
        if (OpenSession)
        {
            EXPECT_EQ(OpenSession(kPciBrdDefaultOpenFlags, &m_Session), 0);
        }
    }
    ~tPciBridgeDriver()
    {
        if (CloseSession) CloseSession(m_Session);
    }

    // Asks twice: a null buffer makes the library report the count together with the "too small"
    // status, then a buffer of exactly that size is filled. With root buses 00 and 80 the first
    // call sets l_Count to 2.
    std::vector<u8> RootBuses() const
    {
        u32 l_Count = 0;
        EXPECT_EQ(GetRootBuses(m_Session, nullptr, &l_Count), kPciBrdStatusBufferTooSmall);
        std::vector<u8> l_Buses(l_Count);
        EXPECT_EQ(GetRootBuses(m_Session, l_Buses.data(), &l_Count), 0);
        return l_Buses;
    }
    // The bus behind the bridge at a path; -1 when no bridge is there.
    int BusBehind(const tPciPath& a_rBridgePath) const
    {
        u32 l_Bridge = 0;
        u32 l_Bus = 0;
        // Any status other than 0 counts as "no bridge", without a test failure, because the
        // unplug test relies on that answer. Bus 0 would be a valid number, so callers test for
        // "at least 0", not for "not zero".
        if (FindBridgeBySlotPath(m_Session, DriverText(a_rBridgePath).c_str(), &l_Bridge) != 0) return -1;
        EXPECT_EQ(GetAttributeU32(m_Session, l_Bridge, kPciBrdAttrSecondaryBus, &l_Bus), 0);
        return static_cast<int>(l_Bus);
    }
    // The path of a device on a bus, found as the system finds it: the bridge above the bus, then a hop.
    tPciPath PathOnBus(u32 a_Bus, u32 a_Device, u32 a_Function) const
    {
        u32 l_Bridge = 0;
        // The library takes the bus as one byte, so a_Bus must be at most 255; a larger number
        // would be cut to its low eight bits.
        EXPECT_EQ(FindParentBridgeForBus(m_Session, static_cast<u8>(a_Bus), &l_Bridge), 0) << "bus " << a_Bus;
        u32 l_Size = 0;
        EXPECT_EQ(GetBridgeSlotPath(m_Session, l_Bridge, nullptr, &l_Size), kPciBrdStatusBufferTooSmall);
        // The string has the size the library asked for. Parsing starts from c_str() and so ends
        // at the first null character, which keeps a terminator counted in l_Size out of the
        // parsed text.
        std::string l_Text(l_Size, '\0');
        EXPECT_EQ(GetBridgeSlotPath(m_Session, l_Bridge, l_Text.data(), &l_Size), 0);
        tPciPath l_Path;
        EXPECT_TRUE(ParsePciPath(l_Text.c_str(), l_Path));
        // A hop packs the device into the upper five bits and the function into the lower three:
        // device 15, function 0 gives 15 << 3 = 0x78. It goes to the front because a path lists
        // the device's own hop first and the bridges above it after that.
        l_Path.m_Hops.insert(l_Path.m_Hops.begin(), static_cast<u8>((a_Device << 3) | a_Function));
        return l_Path;
    }
};

// One device record of a finder's list, read through the finder's functions.
struct tFinderItem
{
    u32 m_Type = 0;
    // Holds only the attributes that the finder answered, keyed by attribute id. A missing key
    // therefore means "not given for this record"; at() on it throws and fails the test.
    std::map<u32, std::string> m_Texts;
    std::map<u32, u32> m_Numbers;
};

// Loads the library for this one call and copies what it reads into strings and numbers, so the
// result stays usable after the list is closed and the library released. Each call opens a new
// list, which is how the tests see changes to the rack and why the call counts grow with each use.
std::vector<tFinderItem> ListFinder(const char* a_Library)
{
    cLoadedLibrary l_Library(a_Library);
    const auto OpenList = l_Library.Get<nKavri_3_0::tFinderOpenList>(nKavri_3_0::kFinderOpenListName);
    const auto CloseList = l_Library.Get<nKavri_3_0::tFinderCloseList>(nKavri_3_0::kFinderCloseListName);
    const auto GetNthItem = l_Library.Get<nKavri_3_0::tFinderGetNthItem>(nKavri_3_0::kFinderGetNthItemName);
    const auto GetU32 = l_Library.Get<nKavri_3_0::tFinderGetU32Attribute>(nKavri_3_0::kFinderGetU32AttributeName);
    const auto GetText =
        l_Library.Get<nKavri_3_0::tFinderGetStringAttribute>(nKavri_3_0::kFinderGetStringAttributeName);
    std::vector<tFinderItem> l_Items;
    // Without this return the code below would call through a null pointer. The caller gets an
    // empty list along with the recorded failure.
    if (!OpenList || !CloseList || !GetNthItem || !GetU32 || !GetText)
    {
        ADD_FAILURE() << a_Library << " lacks a list function";
        return l_Items;
    }
    u32 l_Count = 0;
    u64 l_List = 0;
    EXPECT_EQ(OpenList(&l_Count, &l_List), 0);
    for (u32 l_Index = 0; l_Index < l_Count; ++l_Index)
    {
        u64 l_Item = 0;
        EXPECT_EQ(GetNthItem(l_List, l_Index, &l_Item), 0);
        // The reference is good only until the next emplace_back, which may move the records; it
        // is not used beyond this round of the loop.
        tFinderItem& l_rItem = l_Items.emplace_back();
        EXPECT_EQ(GetU32(l_Item, nKavri_3_0::kFinderAttrType, &l_rItem.m_Type), 0);
        // An attribute that cannot be read is left out and is no failure, since link cards and
        // controllers do not carry the same ones. The type above, in contrast, must be readable
        // for each record.
        for (u32 l_Id :
             {nKavri_3_0::kFinderAttrVendor, nKavri_3_0::kFinderAttrModel, nKavri_3_0::kFinderAttrControllerSlotPath,
              nKavri_3_0::kFinderAttrLinkInstance, nKavri_3_0::kFinderAttrLinkSlotPath})
            if (const char* l_pText = nullptr; GetText(l_Item, l_Id, &l_pText) == 0) l_rItem.m_Texts[l_Id] = l_pText;
        for (u32 l_Id : {nKavri_3_0::kFinderAttrMonitorPciBus, nKavri_3_0::kFinderAttrMonitorPciDevice,
                         nKavri_3_0::kFinderAttrMonitorPciFunction})
            if (u32 l_Value = 0; GetU32(l_Item, l_Id, &l_Value) == 0) l_rItem.m_Numbers[l_Id] = l_Value;
    }
    // Closed only after the last text has been copied, as the text pointers come from the library.
    EXPECT_EQ(CloseList(l_List), 0);
    return l_Items;
}

tPciPath Parse(const std::string& a_Text)
{
    tPciPath l_Path;
    EXPECT_TRUE(ParsePciPath(a_Text, l_Path)) << a_Text;
    return l_Path;
}

// Turns a device's path into the path of the bridge above it: hops 78,F0 become F0. The parameter
// is a copy, so the caller's path stays as it was, and a path without hops comes back unchanged.
tPciPath WithoutFirstHop(tPciPath a_Path)
{
    if (!a_Path.m_Hops.empty()) a_Path.m_Hops.erase(a_Path.m_Hops.begin());
    return a_Path;
}

// Reads a comma-separated list such as "1,2,3"; an empty text gives an empty vector. An item that
// does not start with a number, such as "None", makes std::stoul throw.
std::vector<u32> Numbers(const std::string& a_List)
{
    std::vector<u32> l_Numbers;
    size_t l_Start = 0;
    while (l_Start < a_List.size())
    {
        const size_t l_Comma = a_List.find(',', l_Start);
        // For the last item l_Comma is npos, and the length npos - l_Start is still far larger
        // than the text, so substr takes the rest: in "1,2,3" with l_Start 4 it yields "3".
        l_Numbers.push_back(static_cast<u32>(std::stoul(a_List.substr(l_Start, l_Comma - l_Start))));
        l_Start = l_Comma == std::string::npos ? a_List.size() : l_Comma + 1;
    }
    return l_Numbers;
}

TEST(SimulatorLibraries, AgreeOnTheSampleRack)
{
    InstallSampleRack(L"sample.rack");
    // Reset ahead of the library calls below, so that the check for a time above zero near the end
    // rests on this test's own calls.
    nKavriSimulator::ResetSecondsInsideSimulator();
    tPciBridgeDriver l_Bridges;
    EXPECT_THAT(l_Bridges.RootBuses(), ElementsAre(0x00, 0x80));

    // Each remote controller answers at its chassis's entry bridge, whichever way the system finds it.
    // Each link card's own place is a bridge.
    u32 l_Controllers = 0;
    u32 l_LinkCards = 0;
    for (const tFinderItem& l_rItem : ListFinder(nKavri_3_0::kFinderZubLibraryName))
    {
        // A record with a controller path is looked up by that path, any other by its link path. A
        // record with neither makes at() throw.
        const std::string l_Path = l_rItem.m_Texts.count(nKavri_3_0::kFinderAttrControllerSlotPath)
                                       ? l_rItem.m_Texts.at(nKavri_3_0::kFinderAttrControllerSlotPath)
                                       : l_rItem.m_Texts.at(nKavri_3_0::kFinderAttrLinkSlotPath);
        ASSERT_FALSE(l_Path.empty());
        EXPECT_GE(l_Bridges.BusBehind(Parse(l_Path)), 0) << l_Path;
        if (l_rItem.m_Type == nKavri_3_0::kFinderTypeRemoteController)
        {
            ++l_Controllers;
            // Goes the opposite way from the lookup above: from bus, device and function up
            // through the parent bridge to a path, which must equal the one the finder gave.
            EXPECT_EQ(l_Bridges.PathOnBus(l_rItem.m_Numbers.at(nKavri_3_0::kFinderAttrMonitorPciBus),
                                          l_rItem.m_Numbers.at(nKavri_3_0::kFinderAttrMonitorPciDevice),
                                          l_rItem.m_Numbers.at(nKavri_3_0::kFinderAttrMonitorPciFunction)),
                      Parse(l_Path));
        }
        else
            ++l_LinkCards;
    }
    EXPECT_EQ(l_Controllers, 2u);
    EXPECT_EQ(l_LinkCards, 2u);
    const std::vector<tFinderItem> l_Monitors = ListFinder(nKavri_3_0::kFinderCmmuLibraryName);
    ASSERT_EQ(l_Monitors.size(), 1u);
    EXPECT_EQ(l_Monitors[0].m_Texts.at(nKavri_3_0::kFinderAttrModel), "VX-Mon 2");
    // The function is passed as 0 because it does not matter here: it affects only the first hop,
    // which is dropped again to reach the bridge above the monitor.
    EXPECT_GE(l_Bridges.BusBehind(WithoutFirstHop(
                  l_Bridges.PathOnBus(l_Monitors[0].m_Numbers.at(nKavri_3_0::kFinderAttrMonitorPciBus),
                                      l_Monitors[0].m_Numbers.at(nKavri_3_0::kFinderAttrMonitorPciDevice), 0))),
              0);

    // The system description files name places that the bridge driver knows. The PXI-1 chassis are not
    // listed before "pxiident.ini" identifies them.
    const std::wstring l_PxiSys = nKavriSimulator::PxiSysPath();
    const std::wstring l_PxieSys = nKavriSimulator::PxieSysPath();
    const std::vector<u32> l_Chassis = Numbers(FileValue(l_PxieSys, "System", "ChassisList"));
    EXPECT_THAT(l_Chassis, ElementsAre(1, 2, 3));
    EXPECT_EQ(FileValue(l_PxiSys, "System", "ChassisList"), "1,2,3");
    EXPECT_THAT(FileValue(l_PxieSys, "Chassis1Slot1", "InstanceName"), HasSubstr("QXSMBUS::0::31::3::0"));
    for (u32 l_Number : l_Chassis)
    {
        const std::string l_Section = "Chassis" + std::to_string(l_Number);
        const std::string l_Path = FileValue(l_PxiSys, l_Section + "Slot2", "PCISlotPath");
        ASSERT_FALSE(l_Path.empty()) << l_Section;
        // Slot 2's path without its own hop is the bridge above the slot, and the bus behind that
        // bridge must be the bus number written for the slot. This ties the description files to
        // the bridge driver's answers.
        EXPECT_EQ(l_Bridges.BusBehind(WithoutFirstHop(Parse(l_Path))),
                  std::stoi(FileValue(l_PxiSys, l_Section + "Slot2", "PCIBusNumber")));
        EXPECT_THAT(FileValue(l_PxieSys, l_Section + "Slot2", "InstanceName"), HasSubstr("#"));
    }
    // The PXI Express link card's instance is the module of its slot.
    EXPECT_EQ(FileValue(l_PxieSys, "Chassis1Slot3", "InstanceName"), "#LINK3 VX-Link E");

    // The controller driver answers the host's names.
    cLoadedLibrary l_ControllerLibrary(kCntDrvLibraryName);
    const auto OpenController = l_ControllerLibrary.Get<tQXCNTDRV_openController>("QXCNTDRV_openController");
    const auto GetText = l_ControllerLibrary.Get<tQXCNTDRV_getAttributeUTF8>("QXCNTDRV_getAttributeUTF8");
    ASSERT_TRUE(OpenController && GetText);
    u64 l_Controller = kCntDrvNoSession;
    ASSERT_EQ(OpenController(&l_Controller), 0);
    char l_Name[64] = {};
    u32 l_Size = 0;
    EXPECT_EQ(GetText(l_Controller, kCntDrvAttrProductName, nullptr, &l_Size), kCntDrvStatusBufferTooSmall);
    // The size includes the terminating null: 27 characters and 1 make 28. The second call passes
    // this 28, not the 64 of the buffer, so the library must accept a buffer that fits exactly.
    EXPECT_EQ(l_Size, sizeof "VX-8420 Embedded Controller");
    EXPECT_EQ(GetText(l_Controller, kCntDrvAttrProductName, l_Name, &l_Size), 0);
    EXPECT_STREQ(l_Name, "VX-8420 Embedded Controller");

    EXPECT_GT(nKavriSimulator::SecondsInsideSimulator(), 0.0);
    // The bare name counts calls in both finders, and each was listed once above, so at least 2
    // are expected. With the library's name in front only that finder counts; listing the monitor
    // finder a second time in this test would break the check for exactly 1.
    EXPECT_GT(nKavriSimulator::CallCount("nQXPXIFINDER100_openList"), 1u);
    EXPECT_EQ(nKavriSimulator::CallCount("qxcmmu.dll!nQXPXIFINDER100_openList"), 1u);
}

TEST(SimulatorLibraries, UnpluggedHardwareLeavesEveryLibrary)
{
    InstallSampleRack(L"sample.rack");
    // This session stays open across all the unplugging and plugging below, so the bridge checks
    // show that changes reach a session that is already open.
    tPciBridgeDriver l_Bridges;
    const std::vector<tFinderItem> l_Before = ListFinder(nKavri_3_0::kFinderZubLibraryName);
    ASSERT_EQ(l_Before.size(), 4u);
    std::string l_LeftEntry;
    // Keeps the entry path while the hardware is still present, since the finder can no longer be
    // asked for it after the unplugging. The same text then serves to check that the bridge goes
    // and comes back.
    for (const tFinderItem& l_rItem : l_Before)
        if (l_rItem.m_Texts.at(nKavri_3_0::kFinderAttrVendor) == "Tamsin Labs")
            l_LeftEntry = l_rItem.m_Texts.at(nKavri_3_0::kFinderAttrControllerSlotPath);
    ASSERT_GE(l_Bridges.BusBehind(Parse(l_LeftEntry)), 0);

    // The PXI-1 link card takes its bridge, the chassis behind it and that chassis's cards along.
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::Unplug("main-plink", &l_Error)) << l_Error;
    EXPECT_EQ(ListFinder(nKavri_3_0::kFinderZubLibraryName).size(), 2u);
    EXPECT_TRUE(ListFinder(nKavri_3_0::kFinderCmmuLibraryName).empty());
    EXPECT_EQ(l_Bridges.BusBehind(Parse(l_LeftEntry)), -1);
    // The slot keeps its section in the file, with "None" in place of a bus number.
    EXPECT_EQ(FileValue(nKavriSimulator::PxiSysPath(), "Chassis1Slot4", "PCIBusNumber"), "None");
    // A PXI Express chassis leaves the system description files.
    ASSERT_TRUE(nKavriSimulator::Unplug("far", &l_Error)) << l_Error;
    // The remaining chassis keep their numbers: 3 does not move down to 2.
    EXPECT_EQ(FileValue(nKavriSimulator::PxieSysPath(), "System", "ChassisList"), "1,3");

    ASSERT_TRUE(nKavriSimulator::Plug("main-plink", &l_Error)) << l_Error;
    ASSERT_TRUE(nKavriSimulator::Plug("far", &l_Error)) << l_Error;
    EXPECT_EQ(ListFinder(nKavri_3_0::kFinderZubLibraryName).size(), 4u);
    EXPECT_GE(l_Bridges.BusBehind(Parse(l_LeftEntry)), 0);
    // Back with the number it had.
    EXPECT_EQ(FileValue(nKavriSimulator::PxieSysPath(), "System", "ChassisList"), "1,2,3");
    EXPECT_FALSE(nKavriSimulator::Unplug("no-such-item", &l_Error));
}

TEST(SimulatorLibraries, InjectedFailuresAndAbsentEntryPoints)
{
    InstallSampleRack(L"sample.rack");
    {
        tPciBridgeDriver l_Bridges;
        u32 l_Count = 0;
        // The n-th call of one entry point fails once; a rule for any entry point takes the next call.
        ASSERT_TRUE(nKavriSimulator::FailCall("QxPciBrd_GetRootBuses", 2, kInjectedCode));
        // Calls are counted from the moment the rule is set: the first answers as usual, the
        // second gives the injected code, the third is normal again. A null buffer's usual answer
        // is the "too small" status. The entry point is called directly because RootBuses() would
        // report the injected code as a test failure.
        EXPECT_EQ(l_Bridges.GetRootBuses(l_Bridges.m_Session, nullptr, &l_Count), kPciBrdStatusBufferTooSmall);
        EXPECT_EQ(l_Bridges.GetRootBuses(l_Bridges.m_Session, nullptr, &l_Count), kInjectedCode);
        EXPECT_EQ(l_Bridges.GetRootBuses(l_Bridges.m_Session, nullptr, &l_Count), kPciBrdStatusBufferTooSmall);
        ASSERT_TRUE(nKavriSimulator::FailCall(nullptr, 1, kInjectedCode - 1));
        // No other library call may come between setting the rule and this line, or that call
        // would use up the failure.
        EXPECT_EQ(l_Bridges.GetRootBuses(l_Bridges.m_Session, nullptr, &l_Count), kInjectedCode - 1);
        EXPECT_EQ(l_Bridges.GetRootBuses(l_Bridges.m_Session, nullptr, &l_Count), kPciBrdStatusBufferTooSmall);
    }

    // Every call of one finder's entry point fails until the failures are cleared; the other finder's
    // function of the same name is untouched.
    ASSERT_TRUE(nKavriSimulator::FailCall("qxcmmu.dll!nQXPXIFINDER100_openList", 0, kInjectedCode));
    for (const char* l_pLibrary : {nKavri_3_0::kFinderCmmuLibraryName, nKavri_3_0::kFinderZubLibraryName})
    {
        cLoadedLibrary l_Finder(l_pLibrary);
        const auto OpenList = l_Finder.Get<nKavri_3_0::tFinderOpenList>(nKavri_3_0::kFinderOpenListName);
        ASSERT_TRUE(OpenList);
        u32 l_Count = 0;
        u64 l_List = 0;
        // Compares pointers, not text, which works because l_pLibrary was copied from these same
        // constants.
        const bool l_IsMonitorFinder = l_pLibrary == nKavri_3_0::kFinderCmmuLibraryName;
        EXPECT_EQ(OpenList(&l_Count, &l_List), l_IsMonitorFinder ? kInjectedCode : 0) << l_pLibrary;
        // The repeated call shows that a count of 0 fails each call, where a count of 1 would let
        // this one through.
        EXPECT_EQ(OpenList(&l_Count, &l_List), l_IsMonitorFinder ? kInjectedCode : 0) << l_pLibrary;
    }
    // A rule for every call stays until it is cleared; without this the listing below would fail
    // to open its list.
    ASSERT_TRUE(nKavriSimulator::ClearFailures());
    EXPECT_EQ(ListFinder(nKavri_3_0::kFinderCmmuLibraryName).size(), 1u);

    // A status-record function reports the injected code in the record, under the library's name.
    ASSERT_TRUE(
        nKavriSimulator::FailCall("registerForNotifications", 1, nQXPXIINIT100::kStatusNotificationSessionLost));
    nQXKRELS100::tStatus l_Status;
    EXPECT_EQ(nQXPXIINIT100::registerForNotifications(nQXPXIINIT100::kRegisterMaskStart, l_Status), nullptr);
    EXPECT_EQ(l_Status.Code(), nQXPXIINIT100::kStatusNotificationSessionLost);
    EXPECT_STREQ(l_Status.m_Component, "qxpxisvc");
    // Starts at 0, so the check below passes only if the call has written the injected code.
    i32 l_Result = 0;
    ASSERT_TRUE(nKavriSimulator::FailCall("initPXIEx", 1, kInjectedCode));
    initPXIEx(nQXPXIINIT100::kInitAllChassis, nQXPXIINIT100::kInitModeRegenerate, &l_Result);
    EXPECT_EQ(l_Result, kInjectedCode);

    // An absent entry point is missing from the next load of the library; an absent library does not load.
    ASSERT_TRUE(nKavriSimulator::SetEntryPointAbsent("nQXPXIFINDER100_getControllerIDSELMap", true));
    ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent(kCntDrvLibraryName, true));
    for (const char* l_pLibrary : {nKavri_3_0::kFinderCmmuLibraryName, nKavri_3_0::kFinderZubLibraryName})
    {
        cLoadedLibrary l_Finder(l_pLibrary);
        // The pointer is only tested for presence, never called. The rule named no library, so the
        // entry point must be missing from both finders, while the one checked next shows that the
        // library itself did load.
        EXPECT_FALSE(l_Finder.Get<void*>(nKavri_3_0::kFinderGetControllerIDSELMapName)) << l_pLibrary;
        EXPECT_TRUE(l_Finder.Get<void*>(nKavri_3_0::kFinderGetConnectionStatsName)) << l_pLibrary;
    }
    EXPECT_FALSE(cLoadedLibrary(kCntDrvLibraryName).IsLoaded());
    ASSERT_TRUE(nKavriSimulator::SetEntryPointAbsent("nQXPXIFINDER100_getControllerIDSELMap", false));
    ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent(kCntDrvLibraryName, false));
    // A new object is needed here, as the restored entry point is looked up in a fresh load of the
    // library.
    EXPECT_TRUE(
        cLoadedLibrary(nKavri_3_0::kFinderZubLibraryName).Get<void*>(nKavri_3_0::kFinderGetControllerIDSELMapName));
    EXPECT_TRUE(cLoadedLibrary(kCntDrvLibraryName).IsLoaded());
}

TEST(SimulatorLibraries, ABadRackIsRefusedWithItsLine)
{
    struct tCase
    {
        const char* m_Rack;
        const char* m_Error;
    };
    // Each text is wrong in one place, and the error must name the line of that place, counted
    // from 1. Device numbers are hexadecimal: "20" is 32, just above the limit of 31.
    const tCase l_Cases[] = {
        {"root r bus=00\nbridge b on=r at=20.0\n", "line 2"},                 // device above 31
        {"root r bus=00\nbridge b on=nowhere at=01.0\n", "line 2"},           // unknown parent
        {"root r bus=00\npxi1-chassis c entry=r slots=2-3:r/0F\n", "line 2"}, // the entry is no bridge
        {"file rm \"..\\outside.ini\"\n[A]\nend\n", "line 1"},                // leaves its folder
        {"root r bus=00\nroot s bus=00\n", "line 2"},                         // one bus twice
    };
    for (const tCase& l_rCase : l_Cases)
    {
        std::string l_Error;
        // A non-fatal check, so one wrongly accepted rack does not keep the remaining cases from
        // running. The rack's text is printed to show which case failed.
        EXPECT_FALSE(nKavriSimulator::InstallRackText(l_rCase.m_Rack, &l_Error)) << l_rCase.m_Rack;
        EXPECT_THAT(l_Error, HasSubstr(l_rCase.m_Error)) << l_rCase.m_Rack;
    }
}

} // namespace
