// Component keys, handles, the attribute size protocol of the component bases, the links between
// components, and the slot path made from a PCI bus, device and function.
#include "components/component.h"

#include "component_test_support.h"

#include "components/bridge_slot_paths.h"
#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_key.h"
#include "components/pxi1_chassis.h"
#include "notifications/status_codes.h"
#include "pciBrdWrapper/pci_brd_wrapper_sc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriTest;
using nQXKRELS100::tStatus;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::SetArgReferee;

namespace
{

using nQXKREL000::tJsonStatus;
using nQxPciBrdWrapper_15_0::iPciBrdWrapper_sc;

cPxi1ChassisKey ChassisKey(const char* a_pText, u8 a_RootBus = 0)
{
    cPxi1ChassisKey l_Key;
    l_Key.m_SlotPath = PathOn(a_RootBus, a_pText);
    return l_Key;
}

cPxieControllerKey PxieControllerKey(u32 a_Kind, const char* a_pVendor, const char* a_pModel, const char* a_pInstance)
{
    cPxieControllerKey l_Key(a_Kind);
    l_Key.m_Vendor = a_pVendor;
    l_Key.m_Model = a_pModel;
    l_Key.m_InstanceName = a_pInstance;
    return l_Key;
}

// The smallest slot component: a remote controller at a fixed path, identified or not.
class cSlotThing : public iChassisSlotComponent
{
public:
    cSlotThing(bool a_Identified, tStatus& a_rStatus)
        : iChassisSlotComponent(nullptr, 1, a_rStatus), m_Identified(a_Identified),
          m_Key(kKindPxi1RemoteController, PathOf("08,10"), a_rStatus)
    {
    }
    cPxiComponentKey* GetKey() override { return &m_Key; }
    bool CanIdentify() override { return true; }
    bool IsUnidentified() override { return !m_Identified; }
    void GetVendor(std::string& a_rOut, tStatus&) override { a_rOut = "Velmora"; }
    void GetModel(std::string& a_rOut, tStatus&) override { a_rOut = "RC-1"; }
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override { a_rOut.Assign(m_Key.m_SlotPath, a_rStatus); }
    u32 LocateInChassis(tStatus&) override { return 0; }

private:
    bool m_Identified;
    cPxi1ControllerKey m_Key;
};

std::unique_ptr<cPxi1Chassis> UnidentifiedChassis(const char* a_pEntryBridge)
{
    tStatus l_Status;
    auto l_pChassis = std::make_unique<cPxi1Chassis>(nullptr, PathOf(a_pEntryBridge), "", "", 0, 0, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    return l_pChassis;
}

} // namespace

TEST(ComponentKey, EqualityFollowsEachClassRule)
{
    tStatus l_Status;
    const cSlotPath l_Path = PathOf("08,10");
    const cPxi1ChassisKey l_Chassis = ChassisKey("08,10");
    const cPxi1ControllerKey l_Embedded(kKindPxi1EmbeddedController, l_Path, l_Status);
    const cPxi1ControllerKey l_Remote(kKindPxi1RemoteController, l_Path, l_Status);
    const cBasicPeripheralKey l_Monitor(kKindPxi1MonitorCard, "Velmora", "MC", l_Path, l_Status);
    const cBasicPeripheralKey l_LinkCard(kKindPxi1LinkCard, "Velmora", "MC", l_Path, l_Status);
    const cBasicPeripheralKey l_OtherModel(kKindPxi1MonitorCard, "Velmora", "MD", l_Path, l_Status);
    const cPxieChassisKey l_PxieChassis("Velmora", "E18", "SN1", l_Status);
    const cPxieChassisKey l_PxieChassisCase("velmora", "E18", "SN1", l_Status);
    const cPxiePeripheralKey l_PxieCard("Velmora", "E18", "SN1", l_Status);
    ASSERT_EQ(kOk, l_Status.Code());

    struct tCase
    {
        const char* m_pName;
        const cPxiComponentKey& m_rOne;
        const cPxiComponentKey& m_rOther;
        bool m_Equal;
    };
    const tCase l_Cases[] = {
        {"same chassis path", l_Chassis, ChassisKey("08,10"), true},
        {"same hops on another root bus", l_Chassis, ChassisKey("08,10", 1), false},
        {"chassis and controller at one path", l_Chassis, l_Embedded, false},
        {"controller kinds are not compared", l_Embedded, l_Remote, true},
        {"controller on another root bus", l_Embedded, cPxi1ControllerKey(4, PathOn(2, "08,10"), l_Status), false},
        {"peripheral kinds are compared", l_Monitor, l_LinkCard, false},
        {"peripheral models are compared", l_Monitor, l_OtherModel, false},
        {"same peripheral", l_Monitor, cBasicPeripheralKey(512, "Velmora", "MC", l_Path, l_Status), true},
        {"PXI Express chassis strings are exact", l_PxieChassis, l_PxieChassisCase, false},
        {"same strings, other class", l_PxieChassis, l_PxieCard, false},
        {"PXI Express controller kinds are not compared",
         PxieControllerKey(kKindPxieRemoteController | kKindPxieLinkCard, "V", "M", "I"),
         PxieControllerKey(kKindPxieEmbeddedController, "V", "M", "I"), true},
        {"PXI Express controller instance", PxieControllerKey(32, "V", "M", "I"), PxieControllerKey(32, "V", "M", "J"),
         false},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        EXPECT_EQ(l_rCase.m_Equal, l_rCase.m_rOne.Equals(l_rCase.m_rOther)) << l_rCase.m_pName;
        EXPECT_EQ(l_rCase.m_Equal, l_rCase.m_rOther.Equals(l_rCase.m_rOne)) << l_rCase.m_pName << " (reversed)";
    }
}

TEST(ComponentKey, ConstructorsKeepAFailureAndSkipThePathAfterIt)
{
    tStatus l_Status;
    Fail(l_Status, kStatusInvalidArgument);
    const cPxi1ControllerKey l_Key(kKindPxi1RemoteController, PathOf("08,10"), l_Status);
    EXPECT_EQ(kStatusInvalidArgument, l_Status.Code());
    EXPECT_EQ(0u, l_Key.m_SlotPath.HopCount());
    EXPECT_EQ(kKindPxi1RemoteController, l_Key.m_Kind);
}

TEST(ComponentHandle, CountsUpAndIsNotReusedWhileTheCounterRuns)
{
    tStatus l_Status;
    const u64 l_First = AllocateComponentHandle(l_Status);
    u64 l_Second = 0;
    {
        cSlotThing l_Thing(true, l_Status);
        l_Second = l_Thing.GetHandle();
    }
    cSlotThing l_Next(true, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_NE(0u, l_First);
    EXPECT_EQ(l_First + 1, l_Second);
    EXPECT_EQ(l_Second + 1, l_Next.GetHandle());
}

TEST(ComponentAttributes, SizeProtocol)
{
    tStatus l_Status;
    cSlotThing l_Thing(true, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());

    u32 l_Value = 0;
    u32 l_Size = 2;
    l_Thing.GetAttribute(kAttrComponentKind, &l_Value, &l_Size, l_Status);
    EXPECT_EQ(kStatusBufferTooSmall, l_Status.Code());
    EXPECT_EQ(4u, l_Size);

    tStatus l_NoBuffer;
    l_Thing.GetAttribute(kAttrComponentKind, nullptr, &l_Size, l_NoBuffer);
    EXPECT_EQ(kStatusBufferTooSmall, l_NoBuffer.Code());
    EXPECT_EQ(4u, l_Size);

    tStatus l_NoSize;
    l_Thing.GetAttribute(kAttrComponentKind, &l_Value, nullptr, l_NoSize);
    EXPECT_EQ(kStatusInvalidArgument, l_NoSize.Code());

    // A text needs its length and a NUL; on success the size keeps the caller's value.
    char l_Text[16] = {};
    u32 l_TextSize = 5;
    tStatus l_Short;
    l_Thing.GetAttribute(kAttrSlotPath, l_Text, &l_TextSize, l_Short);
    EXPECT_EQ(kStatusBufferTooSmall, l_Short.Code());
    EXPECT_EQ(6u, l_TextSize);
    l_TextSize = sizeof(l_Text);
    tStatus l_Fits;
    l_Thing.GetAttribute(kAttrSlotPath, l_Text, &l_TextSize, l_Fits);
    EXPECT_EQ(kOk, l_Fits.Code());
    EXPECT_STREQ("08,10", l_Text);
    EXPECT_EQ(sizeof(l_Text), l_TextSize);

    EXPECT_EQ(kKindPxi1RemoteController, ReadU32(l_Thing, kAttrComponentKind));
    EXPECT_EQ(0u, ReadU32(l_Thing, kAttrBusNumber));
    ReadU32(l_Thing, 300, kStatusAttributeNotSupported);
    ReadU32(l_Thing, kAttrSerialNumber, kStatusAttributeNotSupported);

    tStatus l_Set;
    const u32 l_New = 7;
    l_Thing.SetAttribute(kAttrModel, &l_New, l_Set);
    EXPECT_EQ(kStatusAttributeNotSupported, l_Set.Code());
}

TEST(ComponentAttributes, UnidentifiedComponentHasNoIdentity)
{
    tStatus l_Status;
    cSlotThing l_Thing(false, l_Status);
    char l_Text[32] = {};
    u32 l_Size = 0; // too small as well: the identification test comes first
    l_Thing.GetAttribute(kAttrVendor, l_Text, &l_Size, l_Status);
    EXPECT_EQ(kStatusOperationNotSupported, l_Status.Code());
    EXPECT_EQ(1u, ReadU32(l_Thing, kAttrUnidentified));
    EXPECT_EQ(1u, ReadU32(l_Thing, kAttrCanIdentify));
    tStatus l_Set;
    const u32 l_New = 7;
    l_Thing.SetAttribute(kAttrModel, &l_New, l_Set);
    EXPECT_EQ(kStatusOperationNotSupported, l_Set.Code());
}

TEST(ChassisSlotComponent, AnswersForItsChassis)
{
    tStatus l_Status;
    cSlotThing l_Thing(true, l_Status);
    EXPECT_EQ(1u, ReadU32(l_Thing, kAttrSlotNumber));
    EXPECT_EQ(0u, ReadU32(l_Thing, kAttrChassisNumber));
    EXPECT_EQ(1u, ReadU32(l_Thing, kAttrDisabled));

    auto l_pChassis = UnidentifiedChassis("01");
    l_Thing.SetCurrentChassis(l_pChassis.get());
    EXPECT_EQ(0u, ReadU32(l_Thing, kAttrDisabled));
    EXPECT_EQ(0u, ReadU32(l_Thing, kAttrChassisNumber)); // a chassis without a number
    EXPECT_EQ(kChangeNotify, l_Thing.GetChangeMask());
    l_Thing.AcceptChanges(0, false, l_Status);
    EXPECT_EQ(0u, l_Thing.GetChangeMask());
    l_Thing.SetCurrentChassis(nullptr);
    l_Thing.Revert(l_Status);
    EXPECT_EQ(l_pChassis.get(), l_Thing.GetCurrentChassis());
    EXPECT_EQ(nullptr, l_Thing.GetSavedChassis());
}

// A link never outlives its target: deleting a chassis clears the current and the saved chassis of the
// components that named it, whatever state of a change set they are in.
TEST(ComponentLink, ChassisDeletionClearsTheSlotComponentsLinks)
{
    tStatus l_Status;
    cSlotThing l_Thing(true, l_Status);
    cSlotThing l_Other(true, l_Status);
    auto l_pChassis = UnidentifiedChassis("01");
    auto l_pSecond = UnidentifiedChassis("02");
    l_Thing.SetCurrentChassis(l_pChassis.get());
    l_Thing.AcceptChanges(0, false, l_Status);
    l_Thing.SetCurrentChassis(l_pSecond.get()); // saved: first, current: second
    l_Other.SetCurrentChassis(l_pChassis.get());

    l_pChassis.reset();
    EXPECT_EQ(nullptr, l_Thing.GetSavedChassis());
    EXPECT_EQ(l_pSecond.get(), l_Thing.GetCurrentChassis());
    EXPECT_EQ(nullptr, l_Other.GetCurrentChassis());
    EXPECT_EQ(1u, ReadU32(l_Other, kAttrDisabled)); // no chassis to ask any more

    l_pSecond.reset();
    EXPECT_EQ(nullptr, l_Thing.GetCurrentChassis());
    EXPECT_EQ(0u, l_Thing.GetChangeMask());
}

TEST(ComponentLink, LinkOutlivingItsOwnerLeavesTheTargetClean)
{
    tStatus l_Status;
    auto l_pChassis = UnidentifiedChassis("01");
    {
        cSlotThing l_Thing(true, l_Status);
        l_Thing.SetCurrentChassis(l_pChassis.get());
        l_Thing.AcceptChanges(0, false, l_Status);
        tComponentLink<iComponent> l_Copy(l_pChassis.get());
        tComponentLink<iComponent> l_Moved(std::move(l_Copy));
        EXPECT_EQ(l_pChassis.get(), l_Moved.Get());
        EXPECT_EQ(l_pChassis.get(), l_Copy.Get());
    }
    // The links above left the chassis's list when they went; deleting it touches nothing freed.
    tComponentLink<iComponent> l_Late(l_pChassis.get());
    l_pChassis.reset();
    EXPECT_EQ(nullptr, l_Late.Get());
}

namespace
{

class cMockPciBrdWrapper : public iPciBrdWrapper_sc
{
public:
    MOCK_METHOD(void, OpenSession, (u32, tJsonStatus&), (override));
    MOCK_METHOD(i32, CloseSession, (), (override));
    MOCK_METHOD(void, FindBridgesByPciIds,
                (const u16*, const u16*, const u16*, const u16*, std::vector<u32>&, tJsonStatus&), (override));
    MOCK_METHOD(void, FindBridgeByAddress, (u8, u8, u8, u32&, tJsonStatus&), (override));
    MOCK_METHOD(void, FindBridgeBySlotPath, (const cSlotPath&, u32&, tJsonStatus&), (override));
    MOCK_METHOD(void, FindParentBridgeForBus, (u8, u32&, tJsonStatus&), (override));
    MOCK_METHOD(void, GetBridgeParent, (u32, u32&, tJsonStatus&), (override));
    MOCK_METHOD(void, GetBridgeChildren, (u32, std::vector<u32>&, tJsonStatus&), (override));
    MOCK_METHOD(void, GetBusChildren, (u8, std::vector<u32>&, tJsonStatus&), (override));
    MOCK_METHOD(void, GetRootBuses, (std::vector<u8>&, tJsonStatus&), (override));
    MOCK_METHOD(void, GetBridgeAddress, (u32, u8*, u8*, u8*, tJsonStatus&), (override));
    MOCK_METHOD(void, GetBridgeSlotPath, (u32, cSlotPath&, tJsonStatus&), (override));
    MOCK_METHOD(void, GetBridgeIds, (u32, u16*, u16*, u16*, u16*, tJsonStatus&), (override));
    MOCK_METHOD(void, SetAttributeU32, (u32, u32, u32, tJsonStatus&), (override));
    MOCK_METHOD(void, GetAttributeU32, (u32, u32, u32&, tJsonStatus&), (override));
    MOCK_METHOD(void, OpenBridge, (u32, tJsonStatus&), (override));
    MOCK_METHOD(i32, CloseBridge, (u32), (override));
    MOCK_METHOD(void, EepromUpdate, (u32, u16, u16, u32, u32, u32, const u8*, tJsonStatus&), (override));
};

constexpr u32 kBridge = 17;

} // namespace

TEST(BuildSlotPath, OnARootBusOrBehindItsBridge)
{
    NiceMock<cMockPciBrdWrapper> l_Wrapper;
    ON_CALL(l_Wrapper, GetRootBuses(_, _)).WillByDefault(SetArgReferee<0>(std::vector<u8>{0, 0x40}));
    ON_CALL(l_Wrapper, FindParentBridgeForBus(0x45, _, _)).WillByDefault(SetArgReferee<1>(kBridge));
    ON_CALL(l_Wrapper, GetBridgeSlotPath(kBridge, _, _)).WillByDefault(Invoke([](u32, cSlotPath& a_rOut, tJsonStatus&) {
        tStatus l_Status;
        a_rOut.Parse("10,08", l_Status);
        a_rOut.SetRootBus(0x40);
    }));

    tStatus l_Status;
    cSlotPath l_OnRoot;
    BuildSlotPathFromBusDevFunc(&l_Wrapper, 0x40, 0x1F, 7, l_OnRoot, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(0x40, l_OnRoot.GetRootBus());
    EXPECT_EQ("FF", HopText(l_OnRoot));

    cSlotPath l_Behind;
    BuildSlotPathFromBusDevFunc(&l_Wrapper, 0x45, 2, 1, l_Behind, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(0x40, l_Behind.GetRootBus());
    EXPECT_EQ("11,10,08", HopText(l_Behind));
}

TEST(BuildSlotPath, DriverFailureStopsTheSteps)
{
    NiceMock<cMockPciBrdWrapper> l_Wrapper;
    constexpr i32 kDriverFailure = -313011;
    ON_CALL(l_Wrapper, GetRootBuses(_, _)).WillByDefault(Invoke([](std::vector<u8>& a_rBuses, tJsonStatus& a_rStatus) {
        a_rBuses = {0};
        a_rStatus.SetCode(kDriverFailure);
    }));
    EXPECT_CALL(l_Wrapper, FindParentBridgeForBus(_, _, _)).Times(0);

    tStatus l_Status;
    cSlotPath l_Path;
    BuildSlotPathFromBusDevFunc(&l_Wrapper, 0x45, 2, 1, l_Path, l_Status);
    EXPECT_EQ(kDriverFailure, l_Status.Code());
    EXPECT_EQ(0u, l_Path.HopCount());
}
