// The finder wrapper against the simulated finder libraries.
#include "driver_test_support.h"

#include "finderwrapper/finder_wrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriDriverTest;
using nKavriSimulator::CallCount;
using nKavriSimulator::FailCall;
using nKavriSimulator::SetEntryPointAbsent;
using nQXKRELS100::kKRELStatusInternal;
using nQXKRELS100::kKRELStatusInvalidParameter;
using nQXKRELS100::kKRELStatusNotSupported;

namespace
{

// Checks how the finder wrapper loads a finder library by name, opens its list, keeps the items of
// one type and forwards attribute calls for them. The simulated rack decides what the libraries
// list, and failures or missing entry points are set on names of the form library!function before
// the wrapper is built or refreshed. A status passed from call to call keeps its first error and
// stops later calls, so tests that expect several errors use a separate status for each.
constexpr i32 kFinderInternal = -27105;

// The tests index item lists directly, so the order and number of cards in the rack text are part
// of what they rely on.
class FinderWrapper : public testing::Test
{
protected:
    void SetUp() override { InstallDriverTestRack(); }
};

// Reads with its own status, so an error held by the caller does not matter. An empty list is also
// a success: this is used after a failed open and after Unload, where the status must still be 0.
std::vector<u64> Items(cFinderWrapper& a_rFinder)
{
    std::vector<u64> l_Items;
    tStatus l_Status;
    a_rFinder.GetItems(l_Items, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    return l_Items;
}

std::string Text(cFinderWrapper& a_rFinder, u64 a_Item, u32 a_Attribute)
{
    const char* l_pText = nullptr;
    tStatus l_Status;
    a_rFinder.GetStringAttribute(a_Item, a_Attribute, &l_pText, l_Status);
    EXPECT_EQ(0, l_Status.Code()) << std::hex << a_Attribute;
    return l_pText ? l_pText : "(null)";
}

// The preset keeps an output that was never written from passing as a real 0, which is the
// expected PCI function of the monitor card.
u32 Number(cFinderWrapper& a_rFinder, u64 a_Item, u32 a_Attribute)
{
    u32 l_Value = 0xFFFFFFFF;
    tStatus l_Status;
    a_rFinder.GetU32Attribute(a_Item, a_Attribute, &l_Value, l_Status);
    EXPECT_EQ(0, l_Status.Code()) << std::hex << a_Attribute;
    return l_Value;
}

} // namespace

TEST_F(FinderWrapper, KeepsTheItemsOfItsType)
{
    // One library, two wrappers with a list open each.
    tStatus l_Status;
    // Both this wrapper and the next name the same library and keep their lists open side by side;
    // each must see only its own type.
    cFinderWrapper l_Cards(kFinderZubLibraryName, kFinderTypePeripheral, l_Status);
    cFinderWrapper l_Controllers(kFinderZubLibraryName, kFinderTypeRemoteController, l_Status);
    cFinderWrapper l_Monitors(kFinderCmmuLibraryName, kFinderTypePeripheral, l_Status);
    ASSERT_EQ(0, l_Status.Code());

    // The link finder lists a card, the remote controller, then the second card.
    const std::vector<u64> l_CardItems = Items(l_Cards);
    ASSERT_EQ(2u, l_CardItems.size());
    EXPECT_EQ("MR00:00,00,E0", Text(l_Cards, l_CardItems[0], kFinderAttrLinkSlotPath));
    // The path runs from the card towards the root, each byte being device times 8 plus function.
    // The card's bridge at 00.0 gives 00, down2 at 01.0 gives 08 and the port at 1C.0 gives E0.
    // The first card differs only in the middle, where down1 at 00.0 gives 00.
    EXPECT_EQ("MR00:00,08,E0", Text(l_Cards, l_CardItems[1], kFinderAttrLinkSlotPath));
    EXPECT_EQ("Velmora", Text(l_Cards, l_CardItems[1], kFinderAttrVendor));
    EXPECT_EQ("VX-Link 1", Text(l_Cards, l_CardItems[1], kFinderAttrModel));

    const std::vector<u64> l_ControllerItems = Items(l_Controllers);
    ASSERT_EQ(1u, l_ControllerItems.size());
    // One hop longer than the card's path, because the chassis entry bridge lies behind the bridge
    // of the first card.
    EXPECT_EQ("MR00:00,00,00,E0", Text(l_Controllers, l_ControllerItems[0], kFinderAttrControllerSlotPath));
    u32 l_First = 0, l_Second = 0;
    l_Controllers.GetConnectionStats(l_ControllerItems[0], &l_First, &l_Second, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    // Both numbers come from stats=1200,3 in the rack text.
    EXPECT_EQ(1200u, l_First);
    EXPECT_EQ(3u, l_Second);

    // The monitor card sits in slot 8: device 09 on the bus behind the chassis's entry bridge.
    const std::vector<u64> l_MonitorItems = Items(l_Monitors);
    ASSERT_EQ(1u, l_MonitorItems.size());
    // Bus 1 lies behind the port, 2 behind down1, 3 behind the card's bridge and 4 behind the
    // chassis entry. The slots count down from device 0F at slot 2, so slot 8 is 15 - 6 = 9.
    EXPECT_EQ(4u, Number(l_Monitors, l_MonitorItems[0], kFinderAttrMonitorPciBus));
    EXPECT_EQ(9u, Number(l_Monitors, l_MonitorItems[0], kFinderAttrMonitorPciDevice));
    EXPECT_EQ(0u, Number(l_Monitors, l_MonitorItems[0], kFinderAttrMonitorPciFunction));
    EXPECT_EQ("VX-Mon 2", Text(l_Monitors, l_MonitorItems[0], kFinderAttrModel));

    // The library's own answers reach the status: a card has no controller slot path.
    const char* l_pText = nullptr;
    // From here on l_Status holds an error on purpose; the next call reuses it to show that the
    // library is not reached.
    l_Cards.GetStringAttribute(l_CardItems[0], kFinderAttrControllerSlotPath, &l_pText, l_Status);
    EXPECT_EQ(kKRELStatusNotSupported, l_Status.Code());
    EXPECT_NE(nullptr, std::strstr(l_Status.m_File, "finder_wrapper.cpp")) << l_Status.m_File;
    // ... and an error held stops every further call.
    const u64 l_Calls = CallCount("qxzubif.dll!nQXPXIFINDER100_getU32Attribute");
    u32 l_Value = 0;
    l_Cards.GetU32Attribute(l_CardItems[0], kFinderAttrType, &l_Value, l_Status);
    EXPECT_EQ(l_Calls, CallCount("qxzubif.dll!nQXPXIFINDER100_getU32Attribute"));
    EXPECT_EQ(kKRELStatusNotSupported, l_Status.Code());
}

// An item that cannot be read costs only that item: the list stays usable and the constructor
// still reports 0.
TEST_F(FinderWrapper, SkippedItemsLeaveNothingInTheStatus)
{
    // The first item cannot be read, the second is of another type: only the second card is kept.
    ASSERT_TRUE(FailCall("qxzubif.dll!nQXPXIFINDER100_getNthItem", 1, kFinderInternal));
    tStatus l_Status;
    cFinderWrapper l_Cards(kFinderZubLibraryName, kFinderTypePeripheral, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    const std::vector<u64> l_Items = Items(l_Cards);
    ASSERT_EQ(1u, l_Items.size());
    // The 08 in the path identifies the second card, so the one item left is not the first card by
    // mistake.
    EXPECT_EQ("MR00:00,08,E0", Text(l_Cards, l_Items[0], kFinderAttrLinkSlotPath));

    // A warning in place of an item is a skip too, and the skip clears it.
    ASSERT_TRUE(FailCall("qxzubif.dll!nQXPXIFINDER100_getNthItem", 3, 5));
    tStatus l_Second;
    cFinderWrapper l_Again(kFinderZubLibraryName, kFinderTypePeripheral, l_Second);
    EXPECT_EQ(0, l_Second.Code());
    EXPECT_EQ(1u, Items(l_Again).size());
}

TEST_F(FinderWrapper, RefreshReadsTheListAgain)
{
    ASSERT_TRUE(FailCall("qxzubif.dll!nQXPXIFINDER100_openList", 1, kFinderInternal));
    tStatus l_Status;
    cFinderWrapper l_Cards(kFinderZubLibraryName, kFinderTypePeripheral, l_Status);
    // Unlike an item that cannot be read, a list that does not open is reported to the caller.
    EXPECT_EQ(kFinderInternal, l_Status.Code());
    EXPECT_TRUE(Items(l_Cards).empty());

    // Also the list that never opened is closed first, with the handle it has.
    tStatus l_Refresh;
    // Needs a status without an error, since l_Status still holds the failed open. The injected
    // failure was used up by the constructor, so this open succeeds.
    l_Cards.Refresh(kFinderTypePeripheral, l_Refresh);
    EXPECT_EQ(0, l_Refresh.Code());
    EXPECT_EQ(1u, CallCount("qxzubif.dll!nQXPXIFINDER100_closeList"));
    EXPECT_EQ(2u, Items(l_Cards).size());

    // Takes one of the two cards away, so the next refresh must find one.
    ASSERT_TRUE(nKavriSimulator::Unplug("card2"));
    l_Cards.Refresh(kFinderTypePeripheral, l_Refresh);
    EXPECT_EQ(1u, Items(l_Cards).size());
    // Refresh also takes a new type. The count is again 1, but the item is now the remote
    // controller, which sits behind the first card and is still plugged in.
    l_Cards.Refresh(kFinderTypeRemoteController, l_Refresh);
    EXPECT_EQ(1u, Items(l_Cards).size());
    EXPECT_EQ(0, l_Refresh.Code());
}

TEST_F(FinderWrapper, DeviceFunctions)
{
    tStatus l_Status;
    cFinderWrapper l_Cards(kFinderZubLibraryName, kFinderTypePeripheral, l_Status);
    ASSERT_TRUE(l_Cards.HasDeviceFunctions());
    // With at() an empty list throws and fails the test instead of reading past the end.
    const u64 l_Card = Items(l_Cards).at(0);
    l_Cards.OpenDevice(l_Card, l_Status);
    // The value must come back from the read of the same attribute 7 below. 2.5 has an exact
    // binary form, so it can be compared for equality.
    l_Cards.SetDoubleAttribute(l_Card, 7, 2.5, l_Status);
    double l_Value = 0;
    l_Cards.GetDoubleAttribute(l_Card, 7, &l_Value, l_Status);
    l_Cards.SetU32Attribute(l_Card, 8, 1, l_Status);
    l_Cards.SetStringAttribute(l_Card, 9, "text", l_Status);
    // One check covers the open and all sets and gets above, because the first error would stay in
    // the status.
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_EQ(2.5, l_Value);
    // Takes no status, so only the call count shows that the library was reached.
    l_Cards.CloseDevice(l_Card);
    EXPECT_EQ(1u, CallCount("qxzubif.dll!nQXPXIOSTFINDER100_closeDevice"));

    const void* l_pMap = nullptr;
    cFinderWrapper l_Controllers(kFinderZubLibraryName, kFinderTypeRemoteController, l_Status);
    l_Controllers.GetControllerIDSELMap(Items(l_Controllers).at(0), &l_pMap, l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_NE(nullptr, l_pMap);
}

// Functions beyond the basic list and attribute calls may be absent: the constructor succeeds, and
// only the calls that need them are refused.
TEST_F(FinderWrapper, OptionalEntryPointsMayBeMissing)
{
    ASSERT_TRUE(SetEntryPointAbsent("qxzubif.dll!nQXPXIFINDER100_getControllerIDSELMap", true));
    // Only one device function is removed, yet HasDeviceFunctions turns false: the group counts as
    // present only when it is complete.
    ASSERT_TRUE(SetEntryPointAbsent("qxzubif.dll!nQXPXIOSTFINDER100_setDoubleAttribute", true));
    ASSERT_TRUE(SetEntryPointAbsent("qxzubif.dll!nQXPXIOSTFINDER100_getConnectionStats", true));
    tStatus l_Status;
    cFinderWrapper l_Controllers(kFinderZubLibraryName, kFinderTypeRemoteController, l_Status);
    ASSERT_EQ(0, l_Status.Code());
    EXPECT_FALSE(l_Controllers.HasDeviceFunctions());
    EXPECT_FALSE(l_Controllers.HasConnectionStats());
    const u64 l_Item = Items(l_Controllers).at(0);

    // The call takes its status as a parameter so that the loop can supply a new one each time.
    struct tCase
    {
        const char* m_What;
        std::function<void(tStatus&)> m_Call;
    };
    const void* l_pMap = nullptr;
    double l_Double = 0;
    u32 l_First = 0, l_Second = 0;
    // The rows from open to set double depend on the device group, while map and stats each depend
    // on an entry point of their own.
    const tCase l_Cases[] = {
        {"map", [&](tStatus& s) { l_Controllers.GetControllerIDSELMap(l_Item, &l_pMap, s); }},
        {"open", [&](tStatus& s) { l_Controllers.OpenDevice(l_Item, s); }},
        {"get double", [&](tStatus& s) { l_Controllers.GetDoubleAttribute(l_Item, 1, &l_Double, s); }},
        {"set u32", [&](tStatus& s) { l_Controllers.SetU32Attribute(l_Item, 1, 1, s); }},
        {"set string", [&](tStatus& s) { l_Controllers.SetStringAttribute(l_Item, 1, "x", s); }},
        {"set double", [&](tStatus& s) { l_Controllers.SetDoubleAttribute(l_Item, 1, 1.0, s); }},
        {"stats", [&](tStatus& s) { l_Controllers.GetConnectionStats(l_Item, &l_First, &l_Second, s); }},
    };
    for (const tCase& l_Case : l_Cases)
    {
        // With a shared status, the error from the first row would stop the others, and they would
        // pass without being tested.
        tStatus l_Call;
        l_Case.m_Call(l_Call);
        EXPECT_EQ(kKRELStatusNotSupported, l_Call.Code()) << l_Case.m_What;
    }
    // The five device functions that are there are not called either.
    l_Controllers.CloseDevice(l_Item);
    // CloseDevice cannot report a refusal, so the counts have to prove that nothing was called.
    EXPECT_EQ(0u, CallCount("qxzubif.dll!nQXPXIOSTFINDER100_closeDevice"));
    EXPECT_EQ(0u, CallCount("qxzubif.dll!nQXPXIOSTFINDER100_openDevice"));
}

TEST_F(FinderWrapper, MissingLibraryOrListFunction)
{
    tStatus l_NoName;
    // A name that matches no library gives the same code as a known library that is absent,
    // checked next.
    cFinderWrapper l_Unknown("no-such-finder.dll", kFinderTypePeripheral, l_NoName);
    EXPECT_EQ(kKRELStatusInvalidParameter, l_NoName.Code());

    ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent(kFinderCmmuLibraryName, true));
    tStatus l_Absent;
    cFinderWrapper l_Monitors(kFinderCmmuLibraryName, kFinderTypePeripheral, l_Absent);
    EXPECT_EQ(kKRELStatusInvalidParameter, l_Absent.Code());

    // This function is required, unlike the optional ones above. The constructor must fail before
    // it opens a list, so openList is never called.
    ASSERT_TRUE(SetEntryPointAbsent("qxzubif.dll!nQXPXIFINDER100_getStringAttribute", true));
    tStatus l_Status;
    cFinderWrapper l_Cards(kFinderZubLibraryName, kFinderTypePeripheral, l_Status);
    EXPECT_EQ(kKRELStatusInvalidParameter, l_Status.Code());
    EXPECT_EQ(0u, CallCount("qxzubif.dll!nQXPXIFINDER100_openList"));
}

TEST_F(FinderWrapper, UnloadedWrapperHasNoEntryPoints)
{
    tStatus l_Status;
    cFinderWrapper l_Cards(kFinderZubLibraryName, kFinderTypePeripheral, l_Status);
    // The item is fetched while the library is loaded, so the calls after Unload get a real item
    // and fail only for want of entry points.
    const u64 l_Card = Items(l_Cards).at(0);
    l_Cards.Unload();
    EXPECT_EQ(1u, CallCount("qxzubif.dll!nQXPXIFINDER100_closeList"));
    EXPECT_TRUE(Items(l_Cards).empty());

    u32 l_Value = 0;
    const char* l_pText = nullptr;
    u32 l_First = 0, l_Second = 0;
    // One status per call, since a held error would keep the next call from giving its own answer.
    tStatus l_U32, l_Text, l_Refresh, l_Stats;
    l_Cards.GetU32Attribute(l_Card, kFinderAttrType, &l_Value, l_U32);
    l_Cards.GetStringAttribute(l_Card, kFinderAttrVendor, &l_pText, l_Text);
    l_Cards.Refresh(kFinderTypePeripheral, l_Refresh);
    l_Cards.GetConnectionStats(l_Card, &l_First, &l_Second, l_Stats);
    EXPECT_EQ(kKRELStatusInternal, l_U32.Code());
    EXPECT_EQ(kKRELStatusInternal, l_Text.Code());
    EXPECT_EQ(kKRELStatusInternal, l_Refresh.Code());
    // An optional function answers not supported after Unload, as it does when the library lacks
    // it; the required ones above answer with an internal error.
    EXPECT_EQ(kKRELStatusNotSupported, l_Stats.Code());

    // Loaded again, it works as new.
    tStatus l_Load;
    // Loads with another type than before, so the single item is the remote controller and not a
    // card left from the old list.
    l_Cards.Load(kFinderZubLibraryName, kFinderTypeRemoteController, l_Load);
    EXPECT_EQ(0, l_Load.Code());
    EXPECT_EQ(1u, Items(l_Cards).size());
}

// A library that answers success or a warning without a text gives the caller an empty text, not a
// pointer it cannot read.
TEST_F(FinderWrapper, AnswerWithoutTextGivesAnEmptyText)
{
    tStatus l_Status;
    cFinderWrapper l_Cards(kFinderZubLibraryName, kFinderTypePeripheral, l_Status);
    const u64 l_Card = Items(l_Cards).at(0);
    // The warning 5 takes the place of the real answer, so no text is delivered.
    ASSERT_TRUE(FailCall("qxzubif.dll!nQXPXIFINDER100_getStringAttribute", 1, 5));
    const char* l_pText = nullptr;
    l_Cards.GetStringAttribute(l_Card, kFinderAttrVendor, &l_pText, l_Status);
    // The warning is kept for the caller, although the text has been replaced.
    EXPECT_EQ(5, l_Status.Code());
    // The pointer started as null, so the call itself must have set it.
    ASSERT_NE(nullptr, l_pText);
    EXPECT_STREQ("", l_pText);
}
