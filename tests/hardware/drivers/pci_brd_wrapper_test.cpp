// The PCI bridge driver binding and its status-checked wrapper, against the simulated driver library.
#include "driver_test_support.h"
#include "slot_path_texts.h"

#include "pciBrdWrapper/pci_brd_wrapper_sc.h"

#include "qxkrel/qxdynlib/dynload.h"
#include "statuspayload/json_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace nQxPciBrdWrapper_15_0;
using namespace nKavriDriverTest;
using nKavriSimulator::CallCount;
using nKavriSimulator::FailCall;
using nKavriTest::HopText;
using nKavriTest::PathOf;
using nQXKREL000::tJsonStatus;

namespace
{

constexpr const char* kSourceFile = "pci_brd_wrapper_sc.cpp";
constexpr i32 kDriverNotFound = -27003;
constexpr i32 kDriverInternal = -27009;

class PciBrdWrapper : public testing::Test
{
protected:
    void SetUp() override { InstallDriverTestRack(); }

    // The bridge at a slot path, found through an open session of a_rWrapper.
    u32 Bridge(cPciBrdWrapper_sc& a_rWrapper, const char* a_pPath)
    {
        tJsonStatus l_Status;
        u32 l_Bridge = 0;
        a_rWrapper.FindBridgeBySlotPath(PathOf(a_pPath), l_Bridge, l_Status);
        EXPECT_EQ(0, l_Status.Code()) << a_pPath << " " << JsonText(l_Status);
        return l_Bridge;
    }
};

} // namespace

TEST_F(PciBrdWrapper, WrapsEveryOperation)
{
    tJsonStatus l_Status;
    cPciBrdWrapper_sc l_Wrapper(l_Status);
    ASSERT_EQ(0, l_Status.Code()) << JsonText(l_Status);
    l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Status);
    ASSERT_EQ(0, l_Status.Code()) << JsonText(l_Status);
    EXPECT_TRUE(l_Wrapper.IsSessionOpen());

    const u32 l_Port = Bridge(l_Wrapper, "MR00:E0");
    const u32 l_Down1 = Bridge(l_Wrapper, "00,E0");
    const u32 l_Down2 = Bridge(l_Wrapper, "MR00:08,E0");
    const u32 l_Down3 = Bridge(l_Wrapper, "10,E0");

    u32 l_Bus = 0;
    l_Wrapper.GetAttributeU32(l_Down2, kPciBrdAttrSecondaryBus, l_Bus, l_Status);
    EXPECT_EQ(5u, l_Bus);

    cSlotPath l_Path;
    l_Wrapper.GetBridgeSlotPath(l_Down2, l_Path, l_Status);
    EXPECT_EQ("08,E0", HopText(l_Path));
    EXPECT_EQ(0, l_Path.GetRootBus());

    std::vector<u8> l_RootBuses;
    l_Wrapper.GetRootBuses(l_RootBuses, l_Status);
    EXPECT_EQ((std::vector<u8>{0x00, 0x80}), l_RootBuses);

    std::vector<u32> l_OnBus;
    l_Wrapper.GetBusChildren(1, l_OnBus, l_Status);
    EXPECT_EQ((std::vector<u32>{l_Down1, l_Down2, l_Down3}), l_OnBus);
    std::vector<u32> l_Children;
    l_Wrapper.GetBridgeChildren(l_Port, l_Children, l_Status);
    EXPECT_EQ(l_OnBus, l_Children);

    u32 l_Found = 0;
    l_Wrapper.FindBridgeByAddress(1, 2, 0, l_Found, l_Status);
    EXPECT_EQ(l_Down3, l_Found);
    l_Wrapper.FindParentBridgeForBus(5, l_Found, l_Status);
    EXPECT_EQ(l_Down2, l_Found);
    l_Wrapper.GetBridgeParent(l_Down2, l_Found, l_Status);
    EXPECT_EQ(l_Port, l_Found);

    u8 l_AddressBus = 0, l_Device = 0, l_Function = 9;
    l_Wrapper.GetBridgeAddress(l_Down2, &l_AddressBus, &l_Device, &l_Function, l_Status);
    EXPECT_EQ(1, l_AddressBus);
    EXPECT_EQ(1, l_Device);
    EXPECT_EQ(0, l_Function);

    u16 l_Vid = 0, l_Pid = 0, l_SsVid = 0, l_SsPid = 0;
    l_Wrapper.GetBridgeIds(l_Down1, &l_Vid, &l_Pid, &l_SsVid, &l_SsPid, l_Status);
    EXPECT_EQ(0x1B4E, l_Vid);
    EXPECT_EQ(0x8A11, l_Pid);
    EXPECT_EQ(0x1B4E, l_SsVid);
    EXPECT_EQ(0x0001, l_SsPid);

    std::vector<u32> l_ById;
    l_Wrapper.FindBridgesByPciIds(&l_Vid, &l_Pid, nullptr, nullptr, l_ById, l_Status);
    EXPECT_EQ((std::vector<u32>{l_Down1, l_Down2}), l_ById);

    const u8 l_Image[4] = {1, 2, 3, 4};
    l_Wrapper.OpenBridge(l_Down3, l_Status);
    l_Wrapper.EepromUpdate(l_Down3, 0x1B4E, 0x8A12, 0, 0, sizeof l_Image, l_Image, l_Status);
    EXPECT_EQ(0, l_Wrapper.CloseBridge(l_Down3));
    EXPECT_EQ(0, l_Status.Code()) << JsonText(l_Status);

    // The driver refuses to write the bus number; the refusal is recorded with the call that got it.
    l_Wrapper.SetAttributeU32(l_Down3, kPciBrdAttrSecondaryBus, 9, l_Status);
    EXPECT_GT(0, l_Status.Code());
    EXPECT_TRUE(NamesCall(l_Status, "m_PciBrdDynLib.SetAttributeU32( m_Session, a_BridgeRef, a_AttributeId, a_Value )",
                          kSourceFile))
        << JsonText(l_Status);
}

TEST_F(PciBrdWrapper, AnswersFollowTheSeverityRule)
{
    tJsonStatus l_Construction;
    cPciBrdWrapper_sc l_Wrapper(l_Construction);
    l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Construction);
    const u32 l_Down2 = Bridge(l_Wrapper, "08,E0");

    // A warning is recorded, another warning does not replace it, an error does.
    tJsonStatus l_Status;
    u32 l_Value = 0;
    ASSERT_TRUE(FailCall("QxPciBrd_GetAttributeU32", 1, 7));
    l_Wrapper.GetAttributeU32(l_Down2, kPciBrdAttrSecondaryBus, l_Value, l_Status);
    EXPECT_EQ(7, l_Status.Code());
    const char* const l_GetAttributeCall =
        "m_PciBrdDynLib.GetAttributeU32( m_Session, a_BridgeRef, a_AttributeId, &a_rAttributeBuffer )";
    EXPECT_TRUE(NamesCall(l_Status, l_GetAttributeCall, kSourceFile)) << JsonText(l_Status);
    ASSERT_TRUE(FailCall("QxPciBrd_GetBridgeParent", 1, 8));
    u32 l_Parent = 0;
    l_Wrapper.GetBridgeParent(l_Down2, l_Parent, l_Status);
    EXPECT_EQ(7, l_Status.Code());
    EXPECT_TRUE(NamesCall(l_Status, l_GetAttributeCall, kSourceFile));

    u32 l_Bridge = 0;
    l_Wrapper.FindBridgeBySlotPath(PathOf("18,E0"), l_Bridge, l_Status);
    EXPECT_EQ(kDriverNotFound, l_Status.Code());
    EXPECT_TRUE(NamesCall(l_Status, "m_PciBrdDynLib.FindBridgeBySlotPath( m_Session, a_rSlotPath, &a_rBridgeRef )",
                          kSourceFile))
        << JsonText(l_Status);

    // With an error held nothing reaches the library, and the report stays.
    const std::string l_Report = JsonText(l_Status);
    const u64 l_Calls = CallCount("QxPciBrd_GetAttributeU32");
    l_Wrapper.GetAttributeU32(l_Down2, kPciBrdAttrSecondaryBus, l_Value, l_Status);
    std::vector<u8> l_Buses;
    l_Wrapper.GetRootBuses(l_Buses, l_Status);
    l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Status);
    EXPECT_EQ(l_Calls, CallCount("QxPciBrd_GetAttributeU32"));
    EXPECT_EQ(0u, CallCount("QxPciBrd_GetRootBuses"));
    EXPECT_EQ(l_Report, JsonText(l_Status));
    EXPECT_TRUE(l_Wrapper.IsSessionOpen());
}

TEST_F(PciBrdWrapper, SessionLifecycle)
{
    const char* const l_OpenCall = "m_PciBrdDynLib.OpenSession( a_Flags, &m_Session )";
    {
        tJsonStatus l_Status;
        cPciBrdWrapper_sc l_Wrapper(l_Status);
        ASSERT_TRUE(FailCall("QxPciBrd_OpenSession", 1, kDriverInternal));
        l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Status);
        EXPECT_EQ(kDriverInternal, l_Status.Code());
        EXPECT_TRUE(NamesCall(l_Status, l_OpenCall, kSourceFile)) << JsonText(l_Status);
        EXPECT_FALSE(l_Wrapper.IsSessionOpen());
        EXPECT_EQ(kPciBrdNoSession, l_Wrapper.Session());
    }
    // Destroying a wrapper without a session closes nothing.
    EXPECT_EQ(0u, CallCount("QxPciBrd_CloseSession"));

    {
        tJsonStatus l_Status;
        cPciBrdWrapper_sc l_Wrapper(l_Status);
        ASSERT_TRUE(FailCall("QxPciBrd_OpenSession", 1, 3));
        l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Status);
        EXPECT_EQ(3, l_Status.Code());
        EXPECT_TRUE(NamesCall(l_Status, l_OpenCall, kSourceFile)) << JsonText(l_Status);
        // The driver's warning answered before it wrote a session: open, but without a session to close.
        EXPECT_TRUE(l_Wrapper.IsSessionOpen());

        tJsonStatus l_Reopen;
        l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Reopen);
        const u32 l_First = l_Wrapper.Session();
        ASSERT_NE(kPciBrdNoSession, l_First);
        l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Reopen);
        EXPECT_EQ(0, l_Reopen.Code()) << JsonText(l_Reopen);
        EXPECT_NE(l_First, l_Wrapper.Session());
        EXPECT_EQ(1u, CallCount("QxPciBrd_CloseSession")); // the first session, before the second opened
    }
    // The destructor closed the second session.
    EXPECT_EQ(2u, CallCount("QxPciBrd_CloseSession"));

    tJsonStatus l_Status;
    cPciBrdWrapper_sc l_Wrapper(l_Status);
    l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Status);
    EXPECT_EQ(0, l_Wrapper.CloseSession());
    EXPECT_FALSE(l_Wrapper.IsSessionOpen());
    EXPECT_EQ(kPciBrdNoSession, l_Wrapper.Session());
    // Closing again still asks the library, which knows no such session.
    EXPECT_GT(0, l_Wrapper.CloseSession());
}

TEST_F(PciBrdWrapper, ListsFollowTheSizeProtocol)
{
    tJsonStatus l_Construction;
    cPciBrdWrapper_sc l_Wrapper(l_Construction);
    l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Construction);
    const u32 l_Down3 = Bridge(l_Wrapper, "10,E0");
    const u32 l_Port = Bridge(l_Wrapper, "E0");

    // No children: the size answer gives a count of 0, and the list is empty without a second call.
    {
        tJsonStatus l_Status;
        std::vector<u32> l_Children = {99};
        const u64 l_Calls = CallCount("QxPciBrd_GetBridgeChildren");
        l_Wrapper.GetBridgeChildren(l_Down3, l_Children, l_Status);
        EXPECT_EQ(0, l_Status.Code()) << JsonText(l_Status);
        EXPECT_TRUE(l_Children.empty());
        EXPECT_EQ(l_Calls + 1, CallCount("QxPciBrd_GetBridgeChildren"));
    }
    // A size query that answers anything but the size leaves the list as it was.
    {
        tJsonStatus l_Status;
        std::vector<u32> l_Children = {99};
        ASSERT_TRUE(FailCall("QxPciBrd_GetBridgeChildren", 1, 9));
        l_Wrapper.GetBridgeChildren(l_Port, l_Children, l_Status);
        EXPECT_EQ(9, l_Status.Code());
        EXPECT_TRUE(NamesCall(l_Status, "m_PciBrdDynLib.GetBridgeChildren( m_Session, a_Parent, 0, &l_ChildrenCount )",
                              kSourceFile))
            << JsonText(l_Status);
        EXPECT_EQ((std::vector<u32>{99}), l_Children);
    }
    // A warning held before is cleared with the size answer.
    {
        tJsonStatus l_Status;
        nQXKREL000::FailJson(l_Status, 5, "earlier");
        std::vector<u8> l_Buses;
        l_Wrapper.GetRootBuses(l_Buses, l_Status);
        EXPECT_EQ(0, l_Status.Code()) << JsonText(l_Status);
        EXPECT_EQ((std::vector<u8>{0x00, 0x80}), l_Buses);
    }
    // The second call fails: its text is recorded and the list stays.
    {
        tJsonStatus l_Status;
        std::vector<u8> l_Buses = {7};
        ASSERT_TRUE(FailCall("QxPciBrd_GetRootBuses", 2, kDriverInternal));
        l_Wrapper.GetRootBuses(l_Buses, l_Status);
        EXPECT_EQ(kDriverInternal, l_Status.Code());
        EXPECT_TRUE(NamesCall(l_Status, "m_PciBrdDynLib.GetRootBuses( m_Session, &l_RootBuses[0], &l_RootBusCount )",
                              kSourceFile))
            << JsonText(l_Status);
        EXPECT_EQ((std::vector<u8>{7}), l_Buses);
    }
}

TEST_F(PciBrdWrapper, BridgeSlotPathAnswersThatAreNoText)
{
    tJsonStatus l_Construction;
    cPciBrdWrapper_sc l_Wrapper(l_Construction);
    l_Wrapper.OpenSession(kPciBrdDefaultOpenFlags, l_Construction);
    const u32 l_Down2 = Bridge(l_Wrapper, "08,E0");

    // A size answer without a size: nothing is read into a buffer of no bytes.
    tJsonStatus l_Status;
    cSlotPath l_Path = PathOf("MR03:01,02");
    const u64 l_Calls = CallCount("QxPciBrd_GetBridgeSlotPath");
    ASSERT_TRUE(FailCall("QxPciBrd_GetBridgeSlotPath", 1, kPciBrdStatusBufferTooSmall));
    l_Wrapper.GetBridgeSlotPath(l_Down2, l_Path, l_Status);
    EXPECT_EQ(nQxPxiDriverTools_1_0::kStatusMalformedText, l_Status.Code());
    EXPECT_EQ(l_Calls + 1, CallCount("QxPciBrd_GetBridgeSlotPath"));
    EXPECT_EQ("01,02", HopText(l_Path));
    EXPECT_EQ(3, l_Path.GetRootBus());

    // Any other first answer is passed on, and leaves the path.
    tJsonStatus l_Warning;
    ASSERT_TRUE(FailCall("QxPciBrd_GetBridgeSlotPath", 1, 4));
    l_Wrapper.GetBridgeSlotPath(l_Down2, l_Path, l_Warning);
    EXPECT_EQ(4, l_Warning.Code());
    EXPECT_EQ("01,02", HopText(l_Path));

    // A text without its NUL fills the buffer to its end: it is not read past it, nor taken as a path.
    ASSERT_TRUE(nKavriSimulator::SetTextWithoutNul("QxPciBrd_GetBridgeSlotPath", true));
    tJsonStatus l_Unterminated;
    l_Wrapper.GetBridgeSlotPath(l_Down2, l_Path, l_Unterminated);
    EXPECT_EQ(nQxPxiDriverTools_1_0::kStatusMalformedText, l_Unterminated.Code());
    EXPECT_TRUE(NamesCall(l_Unterminated, "m_PciBrdDynLib.GetBridgeSlotPath( m_Session, a_BridgeRef, a_rSlotPath )",
                          kSourceFile))
        << JsonText(l_Unterminated);
    EXPECT_EQ("01,02", HopText(l_Path));
    EXPECT_EQ(3, l_Path.GetRootBus());
}

namespace
{

// Every operation of the wrapper that takes a status, each with a fresh one; returns their codes.
std::vector<i32> EveryOperation(cPciBrdWrapper_sc& a_rWrapper)
{
    std::vector<u32> l_List;
    std::vector<u8> l_Buses;
    u32 l_Bridge = 0;
    u8 l_Byte = 0;
    u16 l_Id = 0;
    cSlotPath l_Path;
    const std::vector<std::function<void(tJsonStatus&)>> l_Operations = {
        [&](tJsonStatus& s) { a_rWrapper.OpenSession(0, s); },
        [&](tJsonStatus& s) { a_rWrapper.FindBridgesByPciIds(nullptr, nullptr, nullptr, nullptr, l_List, s); },
        [&](tJsonStatus& s) { a_rWrapper.FindBridgeByAddress(1, 0, 0, l_Bridge, s); },
        [&](tJsonStatus& s) { a_rWrapper.FindBridgeBySlotPath(PathOf("E0"), l_Bridge, s); },
        [&](tJsonStatus& s) { a_rWrapper.FindParentBridgeForBus(1, l_Bridge, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetBridgeParent(1, l_Bridge, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetBridgeChildren(1, l_List, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetBusChildren(1, l_List, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetRootBuses(l_Buses, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetBridgeAddress(1, &l_Byte, &l_Byte, &l_Byte, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetBridgeSlotPath(1, l_Path, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetBridgeIds(1, &l_Id, &l_Id, &l_Id, &l_Id, s); },
        [&](tJsonStatus& s) { a_rWrapper.SetAttributeU32(1, kPciBrdAttrSecondaryBus, 1, s); },
        [&](tJsonStatus& s) { a_rWrapper.GetAttributeU32(1, kPciBrdAttrSecondaryBus, l_Bridge, s); },
        [&](tJsonStatus& s) { a_rWrapper.OpenBridge(1, s); },
        [&](tJsonStatus& s) { a_rWrapper.EepromUpdate(1, 0, 0, 0, 0, 0, nullptr, s); },
    };
    std::vector<i32> l_Codes;
    for (const auto& l_Operation : l_Operations)
    {
        tJsonStatus l_Status;
        l_Operation(l_Status);
        l_Codes.push_back(l_Status.Code());
    }
    return l_Codes;
}

} // namespace

TEST_F(PciBrdWrapper, MissingLibrary)
{
    ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent("qxpcibrd.dll", true));
    tJsonStatus l_Status;
    cPciBrdWrapper_sc l_Wrapper(l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_NE(std::string::npos, JsonText(l_Status).find("\"qxdynlib_debug\"")) << JsonText(l_Status);
    EXPECT_NE(std::string::npos, JsonText(l_Status).find("qxpcibrd.dll")) << JsonText(l_Status);

    for (i32 l_Code : EveryOperation(l_Wrapper)) EXPECT_EQ(kPciBrdStatusNotResolved, l_Code);
    EXPECT_FALSE(l_Wrapper.IsSessionOpen());
    EXPECT_EQ(0, l_Wrapper.CloseBridge(1));
    EXPECT_EQ(0, l_Wrapper.CloseSession());
}

TEST_F(PciBrdWrapper, MissingEntryPointLeavesItAndTheLaterOnesUnresolved)
{
    ASSERT_TRUE(nKavriSimulator::SetEntryPointAbsent("QxPciBrd_GetRootBuses", true));
    tJsonStatus l_Status;
    cPciBrdWrapper_sc l_Wrapper(l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_NE(std::string::npos, JsonText(l_Status).find("\"qxdynlib_symbol\":\"QxPciBrd_GetRootBuses\""))
        << JsonText(l_Status);

    // OpenSession up to GetBusChildren reach the library; GetRootBuses and everything after it do not.
    const std::vector<i32> l_Codes = EveryOperation(l_Wrapper);
    const size_t l_FirstUnresolved = 8;
    for (size_t l_Index = 0; l_Index < l_Codes.size(); ++l_Index)
        if (l_Index < l_FirstUnresolved)
            EXPECT_NE(kPciBrdStatusNotResolved, l_Codes[l_Index]) << l_Index;
        else
            EXPECT_EQ(kPciBrdStatusNotResolved, l_Codes[l_Index]) << l_Index;
    EXPECT_EQ(0, l_Codes[0]);
    EXPECT_EQ(0, l_Wrapper.CloseBridge(1)); // unresolved: answers 0 without a call
    EXPECT_EQ(0u, CallCount("QxPciBrd_CloseBridge"));
}
