// Chassis monitor cards, PXI-1 and PXI Express peripherals and upstream link cards on their own: where they
// are located, the attributes they answer for their chassis, and the link cards' descriptions and links.
#include "controller_test_support.h"

#include "components/bridge_slot_paths.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "components/pxi1_controller.h"
#include "components/pxi1_peripheral.h"
#include "components/pxie_chassis.h"
#include "components/pxie_peripheral.h"
#include "components/store_attributes.h"
#include "components/upstream_zub.h"
#include "managers/chassis_manager.h"
#include "managers/controller_manager.h"
#include "managers/peripheral_manager.h"
#include "notifications/status_codes.h"
#include "pxidrivertools/driver_tools_status.h"

using namespace nKavriTest;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::SetArgPointee;
using ::testing::SetArgReferee;
using ::testing::StrEq;

namespace
{

// The text reads from the device outwards, ending at the hop on the root bus named after MR. 78 is
// a device and function byte: 78 >> 3 gives device 0F and its low three bits give function 0.
constexpr const char* kBoxSlot = "MR00:78,00,E0"; // device 0F behind the PXI-1 chassis's entry bridge
// The value GetSlotNumber and the slot number attribute give while a peripheral is in no known
// slot; it is all ones because 0 would read as a number.
constexpr u32 kSlotUnknown = 0xFFFFFFFF;

// The make functions check construction with EXPECT and not ASSERT, because GoogleTest's ASSERT
// macros return without a value and so cannot stand in a function that returns a pointer.
class PeripheralTest : public cRackTest
{
protected:
    // The key is passed as a raw pointer and is not deleted here. The class under test is the
    // template argument, so one helper serves the plain peripheral and the monitor card, while
    // a_Kind goes into the key independently of it.
    template <class tPeripheral>
    std::unique_ptr<tPeripheral> MakePxi1(u32 a_Kind, const char* a_pModel, const char* a_pPath)
    {
        tStatus l_Status;
        auto* l_pKey = new cBasicPeripheralKey(a_Kind, "Velmora", a_pModel, PathOf(a_pPath), l_Status);
        auto l_pPeripheral = std::make_unique<tPeripheral>(m_pBridges.get(), l_pKey, l_Status);
        EXPECT_EQ(l_Status.Code(), 0);
        return l_pPeripheral;
    }

    // The card's path goes in twice, once in the key that identifies the card and once as the link
    // card's own constructor argument. The model matters more than for other peripherals, since
    // the link description is found by it.
    std::unique_ptr<cUpstreamZub<cPxi1Peripheral>> MakeLinkCard(const char* a_pModel, const char* a_pCardPath)
    {
        tStatus l_Status;
        auto* l_pKey = new cBasicPeripheralKey(kKindPxi1LinkCard, "Velmora", a_pModel, PathOf(a_pCardPath), l_Status);
        auto l_pCard =
            std::make_unique<cUpstreamZub<cPxi1Peripheral>>(m_pBridges.get(), l_pKey, PathOf(a_pCardPath), l_Status);
        EXPECT_EQ(l_Status.Code(), 0);
        return l_pCard;
    }

    // Vendor and model are fixed here, and the location test expects exactly these two strings in
    // the store lookup. Change them in both places together.
    std::unique_ptr<cPxiePeripheral> MakePxie(const char* a_pInstanceId)
    {
        tStatus l_Status;
        auto* l_pKey = new cPxiePeripheralKey("Orrin Instruments", "DM-6", a_pInstanceId, l_Status);
        auto l_pPeripheral = std::make_unique<cPxiePeripheral>(m_pBridges.get(), l_pKey, l_Status);
        EXPECT_EQ(l_Status.Code(), 0);
        return l_pPeripheral;
    }
};

// A card in no chassis and a card in a PXI Express chassis must answer alike: the support flag
// reads 0 without an error, while the resource name is refused as an unsupported operation.
TEST_F(PeripheralTest, AMonitorCardAnswersForSystemMonitoringOnlyInAPxi1Chassis)
{
    auto l_pCard = MakePxi1<cPxi1ChassisMonCard>(kKindPxi1MonitorCard, "VX-Mon 2", kBoxSlot);
    tStatus l_Status;
    cPxieChassis l_PxieChassis(m_pBridges.get(), "S1", "", "", 0, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    // Both casts are needed: the braces deduce one element type, and a bare nullptr beside a
    // cPxieChassis pointer would not give cPxiChassis*.
    for (cPxiChassis* l_pChassis : {static_cast<cPxiChassis*>(nullptr), static_cast<cPxiChassis*>(&l_PxieChassis)})
    {
        SCOPED_TRACE(l_pChassis ? "in a PXI Express chassis" : "outside any chassis");
        l_pCard->SetCurrentChassis(l_pChassis);
        EXPECT_EQ(ReadU32(*l_pCard, kAttrSupportsSysMon), 0u);
        ReadText(*l_pCard, kAttrSysMonResourceName, kStatusOperationNotSupported);
    }
    // The card is declared before the chassis and so outlives it; detaching it here leaves it no
    // pointer to a chassis that is destroyed first.
    l_pCard->SetCurrentChassis(nullptr);
    u32 l_Value = 7;
    // One byte less than a u32 needs. The call must fail and put the needed size, 4, in place of
    // the 3 passed in, so that a caller can ask again with a large enough buffer.
    u32 l_Size = 3;
    l_pCard->GetAttribute(kAttrSupportsSysMon, &l_Value, &l_Size, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusBufferTooSmall);
    EXPECT_EQ(l_Size, 4u);
    EXPECT_EQ(ReadU32(*l_pCard, kAttrCanIdentify), 0u);
    EXPECT_EQ(ReadText(*l_pCard, kAttrModel), "VX-Mon 2");
    // The attribute shows the hops alone: the root prefix MR00: of the driver's text is left out.
    EXPECT_EQ(ReadText(*l_pCard, kAttrSlotPath), "78,00,E0");
    EXPECT_EQ(ReadU32(*l_pCard, kAttrDisabled), 1u);
}

// LocateInChassis works out the device's bus, hands bus and device to the store's
// FindSlotByPciAddress, returns the chassis number it gets and keeps the slot number. For 78,00,E0
// the device is 78 >> 3 = 0F and the bus, 02, is that of the bridge at 00,E0. For MR05:20 the
// device is 20 >> 3 = 04 and the bus is the root bus 05 itself.
TEST_F(PeripheralTest, APxi1PeripheralIsLocatedByTheBusOfItsDevice)
{
    struct tCase
    {
        const char* m_pPath;
        u8 m_Bus;
        u8 m_Device;
    };
    // Behind the entry bridge the bus is the bridge's; with no bridge hop it is the root bus.
    for (const tCase& l_rCase : {tCase{kBoxSlot, 0x02, 0x0F}, tCase{"MR05:20", 0x05, 0x04}})
    {
        SCOPED_TRACE(l_rCase.m_pPath);
        auto l_pPeripheral = MakePxi1<cPxi1Peripheral>(kKindPxi1MonitorCard, "VX-Mon 2", l_rCase.m_pPath);
        // Argument 2 receives the chassis number and argument 3 the slot, which is a u8. The mock
        // belongs to the fixture, so the expectation is verified and cleared at the end of the
        // pass; a missing call is then reported under that pass's trace.
        EXPECT_CALL(m_Rm, FindSlotByPciAddress(l_rCase.m_Bus, l_rCase.m_Device, _, _, _))
            .WillOnce(DoAll(SetArgPointee<2>(3u), SetArgPointee<3>(u8{6})));
        tStatus l_Status;
        EXPECT_EQ(l_pPeripheral->LocateInChassis(l_Status), 3u);
        EXPECT_EQ(l_Status.Code(), 0);
        EXPECT_EQ(l_pPeripheral->GetSlotNumber(), 6u);
        ::testing::Mock::VerifyAndClearExpectations(&m_Rm);
    }
}

// A finder item that places a monitor card by numbers; only the three numbers are ever asked.
class cNumberFinder : public iFinderWrapper
{
public:
    // Under the StrictMock used below, a call to a method without an expectation fails the test.
    // That is how the test shows that building a path opens no device and reads no text.
    MOCK_METHOD(void, Load, (const char*, u32, tStatus&), (override));
    MOCK_METHOD(void, Unload, (), (override));
    MOCK_METHOD(void, GetItems, (std::vector<u64>&, tStatus&), (override));
    MOCK_METHOD(void, Refresh, (u32, tStatus&), (override));
    MOCK_METHOD(void, GetU32Attribute, (u64, u32, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetStringAttribute, (u64, u32, const char**, tStatus&), (override));
    MOCK_METHOD(void, GetControllerIDSELMap, (u64, const void**, tStatus&), (override));
    MOCK_METHOD(void, OpenDevice, (u64, tStatus&), (override));
    MOCK_METHOD(void, CloseDevice, (u64), (override));
    MOCK_METHOD(void, GetDoubleAttribute, (u64, u32, double*, tStatus&), (override));
    MOCK_METHOD(void, SetU32Attribute, (u64, u32, u32, tStatus&), (override));
    MOCK_METHOD(void, SetStringAttribute, (u64, u32, const std::string&, tStatus&), (override));
    MOCK_METHOD(void, SetDoubleAttribute, (u64, u32, double, tStatus&), (override));
    MOCK_METHOD(void, GetConnectionStats, (u64, u32*, u32*, tStatus&), (override));
};

// The path is built from three u32 values that must fit bus 0 to 255, device 0 to 31 and function
// 0 to 7. Device 18, function 0 gives the byte (18 << 3) | 0 = 90, and bus 3 lies behind the
// bridge at E8, hence MR00:90,E8. The refused rows would wrap to the same place: 259 - 256 = 3, 50
// - 32 = 18 and 8 - 8 = 0.
TEST_F(PeripheralTest, AMonitorCardItemMustNameAPciFunction)
{
    struct tCase
    {
        u32 m_Bus;
        u32 m_Device;
        u32 m_Function;
        const char* m_pPath; // null: the numbers name no PCI function
    };
    // Cut to their bits, the refused numbers would all name device 18 on bus 3.
    const tCase l_Cases[] = {
        {3, 18, 0, "MR00:90,E8"},
        {259, 18, 0, nullptr},
        {3, 50, 0, nullptr},
        {3, 18, 8, nullptr},
    };
    // An arbitrary item handle; the expectations match on it, so the reads must pass on the same
    // item they were given.
    constexpr u64 kItem = 7;
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(std::to_string(l_rCase.m_Bus) + "." + std::to_string(l_rCase.m_Device) + "." +
                     std::to_string(l_rCase.m_Function));
        ::testing::StrictMock<cNumberFinder> l_Finder;
        // The three reads are expected in the refused rows as well, so a version that stopped at
        // the first bad number would fail here for the reads it left out.
        EXPECT_CALL(l_Finder, GetU32Attribute(kItem, kFinderAttrMonitorPciBus, _, _))
            .WillOnce(SetArgPointee<2>(l_rCase.m_Bus));
        EXPECT_CALL(l_Finder, GetU32Attribute(kItem, kFinderAttrMonitorPciDevice, _, _))
            .WillOnce(SetArgPointee<2>(l_rCase.m_Device));
        EXPECT_CALL(l_Finder, GetU32Attribute(kItem, kFinderAttrMonitorPciFunction, _, _))
            .WillOnce(SetArgPointee<2>(l_rCase.m_Function));
        tStatus l_Status;
        // A new path for each row, so the hop count of 0 checked below shows that refused numbers
        // put nothing into it.
        cSlotPath l_Path;
        BuildFinderItemSlotPath(m_pBridges.get(), l_Finder, kItem, l_Path, l_Status);
        if (l_rCase.m_pPath)
        {
            EXPECT_EQ(l_Status.Code(), 0);
            EXPECT_EQ(DriverTextOf(l_Path), l_rCase.m_pPath);
        }
        else
        {
            // The refusal carries the driver tools' code for malformed text, not one of the
            // component status codes used in most of this file.
            EXPECT_EQ(l_Status.Code(), ::nQxPxiDriverTools_1_0::kStatusMalformedText);
            EXPECT_EQ(l_Path.HopCount(), 0u);
        }
    }
}

// LocateInChassis has two ways to fail. If the bus is found but the store knows no slot there, the
// old slot number is dropped; if the bus cannot be worked out, it returns before touching the
// number. Both return chassis 0 with an error.
TEST_F(PeripheralTest, AFailedLocationForgetsTheSlotOnlyOnceTheBusIsKnown)
{
    auto l_pPeripheral = MakePxi1<cPxi1Peripheral>(kKindPxi1MonitorCard, "VX-Mon 2", kBoxSlot);
    // Two answers for the two calls on the first peripheral: chassis 3 slot 6, then not found. A
    // third call would exceed the expectation, so this also shows that the peripheral without a
    // bridge never reaches the store.
    EXPECT_CALL(m_Rm, FindSlotByPciAddress(_, _, _, _, _))
        .WillOnce(DoAll(SetArgPointee<2>(3u), SetArgPointee<3>(u8{6})))
        .WillOnce(Invoke([](u8, u8, u32*, u8*, tStatus& a_rStatus) { Fail(a_rStatus, kStatusComponentNotFound); }));
    tStatus l_Status;
    l_pPeripheral->LocateInChassis(l_Status);
    // The first call left slot 6 behind, so the unknown slot read afterwards can come only from
    // this failed call.
    EXPECT_EQ(l_pPeripheral->LocateInChassis(l_Status), 0u);
    EXPECT_EQ(l_Status.Code(), kStatusComponentNotFound);
    EXPECT_EQ(l_pPeripheral->GetSlotNumber(), kSlotUnknown);

    // No bridge at the hops above the device: the slot number stays as it was.
    auto l_pLost = MakePxi1<cPxi1Peripheral>(kKindPxi1MonitorCard, "VX-Mon 2", "MR00:78,00,F8");
    // Without this the error of the previous call would still be in the status, and the IsError
    // check below would pass whatever this call did.
    l_Status.Clear();
    EXPECT_EQ(l_pLost->LocateInChassis(l_Status), 0u);
    EXPECT_TRUE(l_Status.IsError());
    EXPECT_EQ(l_pLost->GetSlotNumber(), kSlotUnknown);
}

// GetSlotPath reads the address info text from the store and looks for a resource name in it. Two
// forms are read: PXI0::3-18.0::INSTR as bus, device and function, and PXI3::18::0::INSTR with the
// bus as the board number. Both give byte 90 behind bridge E8. A name without a function is not
// enough.
TEST_F(PeripheralTest, APxiePeripheralIsPlacedByTheResourceNameInItsAddressInfo)
{
    struct tCase
    {
        const char* m_pAddressInfo;
        const char* m_pPath; // null: no usable resource name
    };
    // The refused numbers wrap to the good address: 259 - 256 = 3, 50 - 32 = 18, 8 - 8 = 0, and
    // 4294967299 is 2^32 + 3, which a 32-bit parse would turn into 3. In the last row device 40
    // exceeds 31, so the search goes on to the second name.
    const tCase l_Cases[] = {
        {"PXI0::3-18.0::INSTR", "MR00:90,E8"},
        {"PXI3::18::0::INSTR", "MR00:90,E8"},
        {"PXI3::18::INSTR", nullptr},
        {"", nullptr},
        // Numbers that name no PCI function, which cut to their bits would name device 18 on bus 3.
        {"PXI0::259-18.0::INSTR", nullptr},
        {"PXI3::50::0::INSTR", nullptr},
        {"PXI3::18::8::INSTR", nullptr},
        {"PXI0::4294967299-18.0::INSTR", nullptr},
        // The first resource name that can be read is the one.
        {"PXI3::40::0::INSTR PXI3::18::0::INSTR", "MR00:90,E8"},
    };
    // One peripheral serves all rows, so the address info has to be read again on each call; a
    // path kept from the first row would fail the later ones.
    auto l_pPeripheral = MakePxie("DMM2");
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_pAddressInfo);
        // The newest ON_CALL wins, so each pass replaces the text of the one before. The value
        // argument is a string reference, hence SetArgReferee and not SetArgPointee.
        ON_CALL(m_Rm, GetStringAttribute(_, kStoreAttrAddressInfo, _, _))
            .WillByDefault(SetArgReferee<2>(std::string(l_rCase.m_pAddressInfo)));
        tStatus l_Status;
        cSlotPath l_Path;
        l_pPeripheral->GetSlotPath(l_Path, l_Status);
        if (l_rCase.m_pPath)
        {
            EXPECT_EQ(l_Status.Code(), 0);
            EXPECT_EQ(DriverTextOf(l_Path), l_rCase.m_pPath);
        }
        else
            EXPECT_EQ(l_Status.Code(), kStatusAttributeNotSupported);
        // The slot path is never shown for a PXI Express peripheral, even where it can be worked out.
        ReadText(*l_pPeripheral, kAttrSlotPath, kStatusAttributeNotSupported);
    }
    // The serial number a PXI Express peripheral shows is the instance id of its key.
    EXPECT_EQ(ReadText(*l_pPeripheral, kAttrSerialNumber), "DMM2");
}

// LocateInChassis asks the store for the keys of its vendor and model, picks the one whose
// instance id equals its own, and reads slot and chassis number through that key. The comparison
// is case-sensitive: dmm2 does not match DMM2, so the first attempt ends as not found.
TEST_F(PeripheralTest, APxiePeripheralIsLocatedByItsInstanceIdAmongTheKeysOfItsModel)
{
    auto l_pPeripheral = MakePxie("DMM2");
    // Builds a mock action that appends newly allocated keys at every call, because the pointers
    // put into the vector are the receiver's to delete. The ids are captured by value, since the
    // action is used long after this lambda has returned.
    auto l_GiveKeys = [](std::vector<const char*> a_Ids) {
        return Invoke([a_Ids](const char* a_pVendor, const char* a_pModel, std::vector<cPxiComponentKey*>& a_rKeys,
                              tStatus& a_rStatus) {
            for (const char* l_pId : a_Ids)
                a_rKeys.push_back(new cPxiePeripheralKey(a_pVendor, a_pModel, l_pId, a_rStatus));
        });
    };
    EXPECT_CALL(m_Rm, FindPeripheralKeys(StrEq("Orrin Instruments"), StrEq("DM-6"), _, _))
        .WillOnce(l_GiveKeys({"DMM1", "dmm2"}))
        .WillOnce(l_GiveKeys({"DMM1", "DMM2"}));
    tStatus l_Status;
    EXPECT_EQ(l_pPeripheral->LocateInChassis(l_Status), 0u);
    EXPECT_EQ(l_Status.Code(), kStatusComponentNotFound);
    EXPECT_EQ(l_pPeripheral->GetSlotNumber(), kSlotUnknown);

    ON_CALL(m_Rm, GetU32Attribute(_, kStoreAttrSlotNumber, _, _)).WillByDefault(SetArgPointee<2>(4u));
    ON_CALL(m_Rm, GetU32Attribute(_, kStoreAttrChassisNumber, _, _)).WillByDefault(SetArgPointee<2>(2u));
    // The status still holds the not-found error of the first attempt, which would spoil the check
    // for 0.
    l_Status.Clear();
    EXPECT_EQ(l_pPeripheral->LocateInChassis(l_Status), 2u);
    EXPECT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(l_pPeripheral->GetSlotNumber(), 4u);
}

// Every relink forgets where a peripheral was before it locates it again: one that the system description
// files no longer place is in no slot.
TEST_F(PeripheralTest, ARelinkForgetsTheSlotOfAPeripheralThatIsNoLongerPlaced)
{
    cChassisManager l_Chassis;
    cControllerManager l_Controllers(l_Chassis);
    cPeripheralManager l_Peripherals(l_Chassis, l_Controllers);
    // The store's answer below captures this list by reference, so clearing it later changes what
    // the next relink is told without a new mock setup.
    std::vector<const char*> l_Listed = {"DMM2"};
    ON_CALL(m_Rm, FindPeripheralKeys(_, _, _, _))
        .WillByDefault(Invoke([&](const char* a_pVendor, const char* a_pModel, std::vector<cPxiComponentKey*>& a_rKeys,
                                  tStatus& a_rStatus) {
            for (const char* l_pId : l_Listed)
                a_rKeys.push_back(new cPxiePeripheralKey(a_pVendor, a_pModel, l_pId, a_rStatus));
        }));
    ON_CALL(m_Rm, GetU32Attribute(_, kStoreAttrSlotNumber, _, _)).WillByDefault(SetArgPointee<2>(4u));
    ON_CALL(m_Rm, GetU32Attribute(_, kStoreAttrChassisNumber, _, _)).WillByDefault(SetArgPointee<2>(2u));
    auto l_pOwned = MakePxie("DMM2");
    // Ownership moves to the manager at the insert; this plain pointer is how the test still
    // reaches the peripheral, and it is valid while the manager keeps it.
    cPxiePeripheral* l_pPeripheral = l_pOwned.get();
    tStatus l_Status;
    l_Peripherals.InsertPeripheral(std::move(l_pOwned), l_Status);
    l_Peripherals.RelinkPeripherals(l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(l_pPeripheral->GetSlotNumber(), 4u);

    l_Listed.clear();
    l_Peripherals.RelinkPeripherals(l_Status);
    // A peripheral that is not found is an error for LocateInChassis but not for the relink, which
    // must end with status 0 and go by the slot number alone.
    EXPECT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(l_pPeripheral->GetSlotNumber(), kSlotUnknown);
    EXPECT_EQ(ReadU32(*l_pPeripheral, kAttrSlotNumber), kSlotUnknown);
}

// The link's description, found by the card's model, says how many hops nearest the card belong to
// the link. From 78,00,E0 the model Deep drops two and leaves E0; Deeper drops three and leaves
// the bare root MR00: with no hop.
TEST_F(PeripheralTest, ALinkCardsDevicePathLeavesOutTheHopsOfTheLink)
{
    struct tCase
    {
        const char* m_pModel;
        const char* m_pDevicePath;
        bool m_Implicit;
        std::list<std::string> m_LinkTypes;
    };
    const tCase l_Cases[] = {
        {"Deep", "MR00:E0", true, {"Copper x1", "Fiber x1"}},
        {"Deeper", "MR00:", false, {"Copper x4"}},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_pModel);
        auto l_pCard = MakeLinkCard(l_rCase.m_pModel, kBoxSlot);
        tStatus l_Status;
        cSlotPath l_Path;
        l_pCard->GetDeviceSlotPath(l_Path, l_Status);
        EXPECT_EQ(DriverTextOf(l_Path), l_rCase.m_pDevicePath);
        EXPECT_EQ(l_pCard->IsDownstreamImplicit(l_Status), l_rCase.m_Implicit);
        std::list<std::string> l_LinkTypes;
        l_pCard->GetPossibleLinkTypes(l_LinkTypes, l_Status);
        EXPECT_EQ(l_LinkTypes, l_rCase.m_LinkTypes);
        // The same path object still holds the device path from above, so the full card path here
        // also shows that the call replaces the contents and does not append to them.
        l_pCard->GetCardSlotPath(l_Path, l_Status);
        EXPECT_EQ(DriverTextOf(l_Path), kBoxSlot);
        EXPECT_EQ(l_Status.Code(), 0);
    }

    // A card that no description names has no link description.
    auto l_pUnknown = MakeLinkCard("Nothing", kBoxSlot);
    tStatus l_Status;
    // False is also the proper answer for a described card such as Deeper, so the status alone
    // tells the two apart. Building the card succeeded; the missing description shows when it is
    // asked for.
    EXPECT_FALSE(l_pUnknown->IsDownstreamImplicit(l_Status));
    EXPECT_EQ(l_Status.Code(), KAVRI_ERROR_DESCRIPTION_NOT_FOUND);
}

// AcceptChanges makes the present chassis and linked controller the state that Revert goes back
// to. The chassis and both controllers are declared before the card and so outlive the plain
// pointers it holds.
TEST_F(PeripheralTest, RevertingALinkCardRestoresBothItsChassisAndItsController)
{
    tStatus l_Status;
    cPxi1Chassis l_Chassis(m_pBridges.get(), PathOf("MR00:00,E0"), "", "", 0, 0, l_Status);
    cPxi1Controller l_First(m_pBridges.get(), kKindPxi1RemoteController, PathOf("MR00:00,E0"), "", "", nullptr, 1,
                            l_Status);
    cPxi1Controller l_Second(m_pBridges.get(), kKindPxi1RemoteController, PathOf("MR00:E8"), "", "", nullptr, 1,
                             l_Status);
    auto l_pCard = MakeLinkCard("Deep", kBoxSlot);
    l_pCard->SetCurrentChassis(&l_Chassis);
    l_pCard->SetLinkedController(&l_First, l_Status);
    l_pCard->AcceptChanges(0, false, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(l_pCard->GetChangeMask(), 0u);

    // Both are changed before the revert, so restoring just one of them would fail one of the two
    // checks that follow.
    l_pCard->SetCurrentChassis(nullptr);
    l_pCard->SetLinkedController(&l_Second, l_Status);
    EXPECT_EQ(l_pCard->GetChangeMask(), 0x8u);
    l_pCard->Revert(l_Status);
    EXPECT_EQ(l_pCard->GetCurrentChassis(), &l_Chassis);
    EXPECT_EQ(l_pCard->GetLinkedController(), &l_First);

    // A changed link alone sets the notify bit, until it is accepted.
    l_pCard->SetLinkedController(&l_Second, l_Status);
    EXPECT_EQ(l_pCard->GetChangeMask(), 0x8u);
    // Accepting makes the second controller the new baseline, so the mask returns to 0 although
    // the link differs from the one accepted first.
    l_pCard->AcceptChanges(0, false, l_Status);
    EXPECT_EQ(l_pCard->GetChangeMask(), 0u);
    EXPECT_EQ(l_Status.Code(), 0);
}

// A PXI-1 card refuses a PXI Express key and a PXI Express link card a PXI-1 key, each with an
// internal error and a null key. Both keys live on the stack, so a constructor or destructor that
// deleted a refused key would delete memory that never came from new.
TEST_F(PeripheralTest, AKeyOfAnotherClassIsLeftToTheCaller)
{
    tStatus l_Status;
    cPxiePeripheralKey l_PxieKey("Velmora", "VX-Link E", "LINK3", l_Status);
    cBasicPeripheralKey l_Pxi1Key(kKindPxi1LinkCard, "Velmora", "Deep", PathOf(kBoxSlot), l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    cPxi1ChassisMonCard l_Card(m_pBridges.get(), &l_PxieKey, l_Status);
    EXPECT_EQ(l_Status.Code(), nQXKRELS100::kKRELStatusInternal);
    EXPECT_EQ(l_Card.GetKey(), nullptr);
    // The second constructor reports the same code as the first, so without clearing it the next
    // check could pass on the old error.
    l_Status.Clear();
    cUpstreamZub<cPxiePeripheral> l_Link(m_pBridges.get(), &l_Pxi1Key, PathOf(kBoxSlot), l_Status);
    EXPECT_EQ(l_Status.Code(), nQXKRELS100::kKRELStatusInternal);
    EXPECT_EQ(l_Link.GetKey(), nullptr);
}

} // namespace
