// The chassis classes on their own: their descriptions, trigger routing rules, change masks, and what they
// write through the identification file wrapper. The stores are mocks; the descriptions are real files in
// the prefix's resource manager directory.
#include "components/pxi1_chassis.h"
#include "components/pxi_controller.h"
#include "components/pxie_chassis.h"

#include "component_test_support.h"
#include "components/change_mask.h"
#include "components/chassis_number_allocator.h"
#include "components/component_attributes.h"
#include "components/peripheral_lister.h"
#include "components/store_attributes.h"
#include "components/trigger_values.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxipaths/pxi_file_paths.h"
#include "store_mocks.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriTest;
using nQXKRELS100::tStatus;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::SetArgReferee;

namespace
{

// The bits that a new chassis number raises. Routing changes share kChangeWrite with it but add
// neither kChangeRmSide nor kChangeNotify, so a pending number and a pending route together give
// the OR of both masks.
constexpr u32 kMaskNumber = kChangeWrite | kChangeRmSide | kChangeNotify;
constexpr u32 kMaskRouting = kChangeWrite | kChangeRoutingData;

// The chassis manager's part: the next free number, or a failure.
class cFakeNumbers : public iChassisNumberAllocator
{
public:
    void AllocateChassisNumber(u32* a_pNumber, tStatus& a_rStatus) override
    {
        // On failure the number is left untouched. On success m_Next is handed out without being
        // advanced, so two calls in a row give the same number unless the test changes it.
        if (m_Failure) return Fail(a_rStatus, m_Failure);
        *a_pNumber = m_Next;
    }
    u32 m_Next = 1;
    i32 m_Failure = 0;
};

// The peripheral manager's part: the monitor cards it reports for any chassis.
class cFakePeripherals : public iPeripheralLister
{
public:
    // Ignores which chassis asks and appends to the list without clearing it. A mask without the
    // PXI-1 monitor card bit gets nothing.
    void ListPeripheralHandles(iComponent*, u32 a_KindMask, std::list<u64>& a_rHandles, tStatus&) override
    {
        if (a_KindMask & kKindPxi1MonitorCard) a_rHandles.insert(a_rHandles.end(), m_Cards.begin(), m_Cards.end());
    }
    std::list<u64> m_Cards;
};

// Opens the protected state that only the PXI services or the identification file would set.
template <class tBase>
class tOpen : public tBase
{
public:
    using tBase::tBase;
    // Writes the current value directly, past the public calls and their checks. The saved value
    // stays behind until Accept, so a test that wants the setting as its starting point has to
    // accept it.
    void SetRouting(bool a_Routing) { this->m_SupportsRouting.Current() = a_Routing; }
    void SetTriggerBuses(std::list<u32> a_Buses) { this->m_TriggerBuses.Current() = std::move(a_Buses); }
    // Makes the current values the saved ones, as at the end of a change set. Tests use it to
    // start from an empty change mask and to split calls into separate batches.
    void Accept()
    {
        tStatus l_Status;
        this->AcceptChanges(0, false, l_Status);
        EXPECT_EQ(kOk, l_Status.Code());
    }
};
using cOpenPxi1Chassis = tOpen<cPxi1Chassis>;
using cOpenPxieChassis = tOpen<cPxieChassis>;

// The smallest controller: a remote one at a fixed slot path.
class cTestController : public iPxiController
{
public:
    // The key has an empty slot path, and no chassis is set here: a test that wants the link in
    // both directions has to call SetCurrentChassis on the controller and SetController on the
    // chassis.
    explicit cTestController(tStatus& a_rStatus)
        : iPxiController(nullptr, a_rStatus), m_Key(kKindPxi1RemoteController, cSlotPath(), a_rStatus)
    {
    }
    cPxiComponentKey* GetKey() override { return &m_Key; }
    bool CanIdentify() override { return true; }
    bool IsUnidentified() override { return true; }
    void GetVendor(std::string&, tStatus&) override {}
    void GetModel(std::string&, tStatus&) override {}
    void GetSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override { a_rOut.Assign(m_Key.m_SlotPath, a_rStatus); }
    iPxiDeviceIni* GetDescriptionIni() override { return nullptr; }
    void GetEntryBridgeSlotPath(cSlotPath& a_rOut, tStatus& a_rStatus) override { GetSlotPath(a_rOut, a_rStatus); }

private:
    cPxi1ControllerKey m_Key;
};

// a_Slots false leaves the SlotList line out, which makes an identification with that description
// fail. a_Pxie adds the timing set line that the PXI Express descriptions here carry.
std::string ChassisDescription(const char* a_pVendor, const char* a_pModel, const char* a_pBuses, bool a_Slots,
                               bool a_Pxie)
{
    return std::string("[Chassis]\nVendor = ") + a_pVendor + "\nModel = " + a_pModel +
           "\nTriggerBusList = " + a_pBuses + "\n" + (a_Slots ? "SlotList = 1,2,3,4,5,6,7,8\n" : "") +
           (a_Pxie ? "StarSystemTimingSetList = 1\n" : "");
}

// Bus b of the reservation table, as the exported calls see it.
std::vector<u32> Row(cPxiChassis& a_rChassis, u32 a_Bus)
{
    std::vector<u32> l_Row;
    for (u32 l_Line = 0; l_Line < kTriggerLineCount; ++l_Line)
    {
        // Starts from a value that is none of the three reservations, so a call that reports
        // success without writing its result shows up in the row. Tests count buses from 1 and
        // lines from 0.
        u32 l_Value = 0xFF;
        tStatus l_Status;
        a_rChassis.GetLineReservation(a_Bus, l_Line, &l_Value, l_Status);
        EXPECT_EQ(kOk, l_Status.Code());
        l_Row.push_back(l_Value);
    }
    return l_Row;
}

u32 Line(cPxiChassis& a_rChassis, u32 a_Bus, u32 a_Line)
{
    return Row(a_rChassis, a_Bus).at(a_Line);
}

// The status is fresh for each call, so a refusal comes back as a plain code and is not carried
// into the next call. Reserve does the same.
i32 Route(cPxiChassis& a_rChassis, u32 a_Line, u32 a_Source)
{
    tStatus l_Status;
    a_rChassis.SetTriggerRoute(0, a_Line, a_Source, l_Status);
    return l_Status.Code();
}

i32 Reserve(cPxiChassis& a_rChassis, u32 a_Bus, u32 a_Line, u32 a_Value)
{
    tStatus l_Status;
    a_rChassis.SetLineReservation(0, a_Bus, a_Line, a_Value, l_Status);
    return l_Status.Code();
}

// One letter per state, so an expected row reads like the table itself. The reload test shows
// their place in the stored numbers: a row of 1, 2, 0 comes back as S, R, D.
constexpr u32 D = kReservationDynamic;
constexpr u32 S = kReservationStatic;
constexpr u32 R = kReservationRouted;

// Description files, registry values and the database are shared by the suite, while the fakes and
// mocks are new for each test and reach the chassis through four global pointers. A test may
// therefore change any fake freely but must leave the files alone.
class Chassis : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pBase = new cScratchDir;
        const std::wstring l_Pxisa = *s_pBase / L"Chassis\\";
        const std::wstring l_PxieDrivers = *s_pBase / Widen(kPxieChassisFolder);
        CreateDirectoryW(l_Pxisa.c_str(), nullptr);
        CreateDirectoryW(l_PxieDrivers.c_str(), nullptr);
        // Both registry values have to point into the scratch directory before the database
        // instance is made, so that descriptions come from the files written here. If one cannot
        // be set, the rest of the setup is skipped.
        ASSERT_TRUE(SetRegistryText(Widen(kPxiRmRegistryKey), Widen(kPxiRmPathValue), s_pBase->Path()));
        ASSERT_TRUE(SetRegistryText(Widen(kPxisaRegistryKey), Widen(kChassisDescriptionPathValue), l_Pxisa));
        WriteFileBytes(l_Pxisa + L"r1.ini", ChassisDescription("Velmora", "R1", "1", true, false));
        WriteFileBytes(l_Pxisa + L"r3.ini", ChassisDescription("Velmora", "R3", "1,2,3", true, false));
        WriteFileBytes(l_Pxisa + L"r4.ini", ChassisDescription("Velmora", "R4", "1,2,3,4", true, false));
        // The listed bus numbers differ from their positions 1, 2 and 3, so mixing the two up
        // shows. 261 is also 256 + 5: cut to one byte it would fall onto the first bus.
        WriteFileBytes(l_Pxisa + L"rs.ini", ChassisDescription("Velmora", "RS", "5,261,999", true, false));
        WriteFileBytes(l_Pxisa + L"noslots.ini", ChassisDescription("Velmora", "NoSlots", "1,2,3", false, false));
        WriteFileBytes(l_Pxisa + L"e3.ini", ChassisDescription("Velmora", "E3", "1,2,3", true, true));
        // The same model under another vendor, with no description in the driver folder. It shows
        // that the driver description is asked for by vendor and not for every PXI Express
        // chassis.
        WriteFileBytes(l_Pxisa + L"acme.ini", ChassisDescription("Acme", "E3", "1,2,3", true, true));
        WriteFileBytes(l_PxieDrivers + L"e3.ini", "[Chassis]\nVendor = Velmora\nModel = E3\nSupportsSysMon = 1\n");
        cPxiOstDeviceDbManager::CreateInstance();
    }
    static void TearDownTestSuite()
    {
        // The database goes before the scratch directory that holds the description files.
        cPxiOstDeviceDbManager::DestroyInstance();
        delete s_pBase;
        s_pBase = nullptr;
    }

    void SetUp() override
    {
        // The pointers lead to members of this fixture object, which last for one test. The
        // chassis are locals of the test bodies and are gone before TearDown sets the pointers to
        // null.
        g_pChassisNumberAllocator = &m_Numbers;
        g_pPeripheralLister = &m_Peripherals;
        g_pIdentIniWrapper = &m_Ident;
        g_pRmWrapper = &m_Rm;
    }
    void TearDown() override
    {
        g_pChassisNumberAllocator = nullptr;
        g_pPeripheralLister = nullptr;
        g_pIdentIniWrapper = nullptr;
        g_pRmWrapper = nullptr;
    }

    // An enabled, identified PXI-1 chassis with its number, all of it accepted.
    std::unique_ptr<cOpenPxi1Chassis> Pxi1(const char* a_pModel, u32 a_Number = 3, bool a_Routing = true)
    {
        // A number other than 0 is kept as given; with 0 the chassis would ask the allocator and
        // get m_Next. The root of the chain is null, so no manager is involved.
        tStatus l_Status;
        auto l_pChassis =
            std::make_unique<cOpenPxi1Chassis>(nullptr, PathOf("08"), "Velmora", a_pModel, a_Number, 0, l_Status);
        EXPECT_EQ(kOk, l_Status.Code());
        // Routing support is set before Accept, so it belongs to the accepted state and the test
        // starts with a change mask of 0.
        l_pChassis->SetRouting(a_Routing);
        l_pChassis->Accept();
        return l_pChassis;
    }

    static cScratchDir* s_pBase;
    cFakeNumbers m_Numbers;
    cFakePeripherals m_Peripherals;
    NiceMock<cMockIdentIniWrapper> m_Ident;
    NiceMock<cMockRmWrapper> m_Rm;
};

cScratchDir* Chassis::s_pBase = nullptr;

} // namespace

// Without vendor and model, whatever depends on an identity (vendor, number, reservations) is
// refused as not supported, while the place and the two identification flags still answer.
TEST_F(Chassis, UnidentifiedPxi1ChassisIsAResetChassis)
{
    tStatus l_Status;
    cPxi1Chassis l_Chassis(nullptr, PathOf("08"), "", "", 0, 0, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_TRUE(l_Chassis.IsUnidentified());
    EXPECT_EQ(0u, l_Chassis.GetNumber());
    EXPECT_TRUE(l_Chassis.Reservations().empty());
    ReadText(l_Chassis, kAttrVendor, kStatusOperationNotSupported);
    ReadU32(l_Chassis, kAttrChassisNumber, kStatusOperationNotSupported);
    EXPECT_EQ(1u, ReadU32(l_Chassis, kAttrCanIdentify));
    EXPECT_EQ(1u, ReadU32(l_Chassis, kAttrUnidentified));
    EXPECT_EQ("08", ReadText(l_Chassis, kAttrSlotPath));
    u32 l_Line = 0;
    l_Chassis.GetLineReservation(1, 0, &l_Line, l_Status);
    EXPECT_EQ(kStatusOperationNotSupported, l_Status.Code());
}

TEST_F(Chassis, IdentityBringsTheDescriptionAndAFreeNumber)
{
    // The chassis is built with number 0, which sends it to the allocator, hence the 4. The last
    // argument before the status is the user-created flag that is read back as 1.
    m_Numbers.m_Next = 4;
    tStatus l_Status;
    cPxi1Chassis l_Chassis(nullptr, PathOf("08"), "Velmora", "R3", 0, 1, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(4u, ReadU32(l_Chassis, kAttrChassisNumber));
    EXPECT_EQ(3u, ReadU32(l_Chassis, kAttrTriggerBusCount));
    EXPECT_EQ(8u, ReadU32(l_Chassis, kAttrSlotCount));
    EXPECT_EQ(0u, ReadU32(l_Chassis, kAttrSupportsRouting));
    EXPECT_EQ(1u, ReadU32(l_Chassis, kAttrUserCreated));
    EXPECT_EQ(0u, ReadU32(l_Chassis, kAttrSupportsSysMon));
    ReadText(l_Chassis, kAttrSysMonResourceName, kStatusOperationNotSupported);
    EXPECT_EQ("R3", ReadText(l_Chassis, kAttrModel));
    EXPECT_EQ(std::vector<u32>(kTriggerLineCount, D), Row(l_Chassis, 3));
    // The number came after construction: it is a change still to be written.
    EXPECT_EQ(kMaskNumber, l_Chassis.GetChangeMask() & kMaskNumber);
}

TEST_F(Chassis, ChassisBusNumberOfAnEntryBridgeWithoutHopsIsItsRootBus)
{
    // With no hop to follow, the chassis has no bus behind a bridge to report, so both bus
    // attributes fall back to the root bus, 5.
    cSlotPath l_RootOnly;
    l_RootOnly.SetRootBus(5);
    tStatus l_Status;
    cPxi1Chassis l_Chassis(nullptr, l_RootOnly, "Velmora", "R3", 3, 0, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(5u, ReadU32(l_Chassis, kAttrChassisBusNumber));
    EXPECT_EQ(5u, ReadU32(l_Chassis, kAttrBusNumber));
}

TEST_F(Chassis, MonitorCardGivesSystemMonitoringAtTheNextIdentity)
{
    auto l_pChassis = Pxi1("R3", 3);
    EXPECT_EQ(0u, ReadU32(*l_pChassis, kAttrSupportsSysMon));
    // The card turns up after the first identification, which had found none. Identifying again as
    // the same model is enough to look for cards anew; the resource name then ends in the chassis
    // number, 3.
    m_Peripherals.m_Cards = {42};
    tStatus l_Status;
    l_pChassis->Identify(0, "Velmora", "R3", l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(1u, ReadU32(*l_pChassis, kAttrSupportsSysMon));
    EXPECT_EQ("PXI0::3", ReadText(*l_pChassis, kAttrSysMonResourceName));
}

TEST_F(Chassis, RouteReservesTheOtherBusesUntilItIsTakenBack)
{
    auto l_pChassis = Pxi1("R3");
    ASSERT_EQ(kOk, Route(*l_pChassis, 4, kRouteSourceTriggerBus3));
    EXPECT_EQ(D, Line(*l_pChassis, 3, 4));
    EXPECT_EQ(R, Line(*l_pChassis, 1, 4));
    EXPECT_EQ(R, Line(*l_pChassis, 2, 4));
    EXPECT_EQ(kStatusLineReserved, Reserve(*l_pChassis, 1, 4, S));
    // Accepting puts the route into the saved state, so taking it back below is a change of its
    // own. The case within one batch has its own test.
    l_pChassis->Accept();

    ASSERT_EQ(kOk, Route(*l_pChassis, 4, kRouteSourceNone));
    EXPECT_THAT(Row(*l_pChassis, 1), ElementsAre(D, D, D, D, D, D, D, D));
    EXPECT_THAT(Row(*l_pChassis, 2), ElementsAre(D, D, D, D, D, D, D, D));
    EXPECT_EQ(kOk, Reserve(*l_pChassis, 1, 4, S));
    EXPECT_EQ(S, Line(*l_pChassis, 1, 4));

    // A route from bus 1 keeps bus 1 free and takes the others.
    ASSERT_EQ(kOk, Route(*l_pChassis, 0, kRouteSourceTriggerBus1));
    EXPECT_EQ(D, Line(*l_pChassis, 1, 0));
    EXPECT_EQ(R, Line(*l_pChassis, 2, 0));
    EXPECT_EQ(R, Line(*l_pChassis, 3, 0));
}

TEST_F(Chassis, RouteRefusals)
{
    auto l_pChassis = Pxi1("R3");
    ASSERT_EQ(kOk, Reserve(*l_pChassis, 2, 5, S));
    EXPECT_EQ(kStatusLineReserved, Route(*l_pChassis, 5, kRouteSourceTriggerBus1));
    EXPECT_EQ(S, Line(*l_pChassis, 2, 5));
    EXPECT_EQ(D, Line(*l_pChassis, 1, 5));

    EXPECT_EQ(kStatusItemNotFound, Route(*l_pChassis, 0, kRouteSourceLast + 1));
    EXPECT_EQ(kStatusInvalidArgument, Route(*l_pChassis, kTriggerLineCount, kRouteSourceNone));
    u32 l_Source = 0xFF;
    tStatus l_Status;
    l_pChassis->GetTriggerRoute(0, &l_Source, l_Status);
    EXPECT_EQ(kRouteSourceNone, l_Source);

    // R1 has a single trigger bus, so there is no second bus that a route could reach, and even
    // its own bus 1 is refused as a source.
    auto l_pOneBus = Pxi1("R1");
    EXPECT_EQ(kStatusInvalidArgument, Route(*l_pOneBus, 0, kRouteSourceTriggerBus1));

    auto l_pNoRouting = Pxi1("R3", 3, false);
    EXPECT_EQ(kStatusOperationNotSupported, Route(*l_pNoRouting, 0, kRouteSourceTriggerBus1));
    EXPECT_EQ(kOk, Reserve(*l_pNoRouting, 1, 0, S)); // reservations need no routing support
}

TEST_F(Chassis, DisabledChassisIsReadOnly)
{
    // Reading goes on working after Disable; reservations, routes, the number and the identity are
    // all refused with the same code.
    auto l_pChassis = Pxi1("R3");
    tStatus l_Status;
    l_pChassis->Disable(l_Status);
    EXPECT_EQ(D, Line(*l_pChassis, 1, 0));
    EXPECT_EQ(kStatusOperationNotSupported, Reserve(*l_pChassis, 1, 0, S));
    EXPECT_EQ(kStatusOperationNotSupported, Route(*l_pChassis, 0, kRouteSourceTriggerBus1));
    const u32 l_Number = 9;
    l_pChassis->SetAttribute(kAttrChassisNumber, &l_Number, l_Status);
    EXPECT_EQ(kStatusOperationNotSupported, l_Status.Code());
    // A status of its own, so the code checked is the one Identify gave and not the refusal that
    // SetAttribute left in l_Status.
    tStatus l_Identify;
    l_pChassis->Identify(0, "Velmora", "R4", l_Identify);
    EXPECT_EQ(kStatusOperationNotSupported, l_Identify.Code());
    EXPECT_EQ(1u, ReadU32(*l_pChassis, kAttrDisabled));
}

// Routing a line and taking the route back in one batch frees the line again: the reservations follow the
// route, and only a route that the line already has changes nothing.
TEST_F(Chassis, RouteTakenBackInOneBatchFreesTheLine)
{
    // Nothing is accepted between the two calls. The second has to compare with the current route
    // and not with the saved one, which is also none; otherwise it would look like no change and
    // buses 1 and 2 would stay routed.
    auto l_pChassis = Pxi1("R3");
    ASSERT_EQ(kOk, Route(*l_pChassis, 4, kRouteSourceTriggerBus3));
    ASSERT_EQ(kOk, Route(*l_pChassis, 4, kRouteSourceNone));
    EXPECT_EQ(D, Line(*l_pChassis, 1, 4));
    EXPECT_EQ(D, Line(*l_pChassis, 2, 4));
    EXPECT_EQ(kOk, Reserve(*l_pChassis, 1, 4, S));
    EXPECT_EQ(0u, l_pChassis->GetChangeMask() & kChangeRmSide);

    // Setting the route a line already has leaves its reservations alone.
    ASSERT_EQ(kOk, Route(*l_pChassis, 6, kRouteSourceTriggerBus2));
    // The entry on bus 3 is already marked routed, by this very route. The repeated call must not
    // take it for a foreign reservation, nor release it.
    ASSERT_EQ(kOk, Route(*l_pChassis, 6, kRouteSourceTriggerBus2));
    EXPECT_EQ(D, Line(*l_pChassis, 2, 6));
    EXPECT_EQ(R, Line(*l_pChassis, 3, 6));
}

// A route touches every trigger bus, the fourth and later ones included.
TEST_F(Chassis, RouteDoesNotOverwriteAStaticReservationOnALaterBus)
{
    auto l_pChassis = Pxi1("R4");
    ASSERT_EQ(kOk, Reserve(*l_pChassis, 4, 2, S));
    EXPECT_EQ(kStatusLineReserved, Route(*l_pChassis, 2, kRouteSourceTriggerBus1));
    EXPECT_EQ(S, Line(*l_pChassis, 4, 2));
    EXPECT_EQ(kRouteSourceNone, l_pChassis->RoutingSources()[2]);
    ASSERT_EQ(kOk, Route(*l_pChassis, 3, kRouteSourceTriggerBus1));
    EXPECT_EQ(R, Line(*l_pChassis, 4, 3));
}

TEST_F(Chassis, ChangeMasksAndRevert)
{
    auto l_pChassis = Pxi1("R3", 3);
    const u32 l_Number = 5;
    tStatus l_Status;
    l_pChassis->SetAttribute(kAttrChassisNumber, &l_Number, l_Status);
    // The setup accepted everything, so the mask holds the number's bits and nothing else; the
    // route below adds its own to them.
    EXPECT_EQ(kMaskNumber, l_pChassis->GetChangeMask());
    ASSERT_EQ(kOk, Route(*l_pChassis, 1, kRouteSourceTriggerBus2));
    EXPECT_EQ(kMaskNumber | kMaskRouting, l_pChassis->GetChangeMask());
    // A revert exchanges the values; what the managers write and accept next is the old state.
    l_pChassis->Revert(l_Status);
    // The number went from 3 to 5. After the revert 3 is current and 5 is the saved value, so
    // there is still a difference to write until Accept drops the 5.
    EXPECT_EQ(3u, l_pChassis->GetNumber());
    EXPECT_EQ(5u, l_pChassis->GetSavedNumber());
    EXPECT_EQ(D, Line(*l_pChassis, 1, 1));
    l_pChassis->Accept();
    EXPECT_EQ(0u, l_pChassis->GetChangeMask());

    ASSERT_EQ(kOk, Route(*l_pChassis, 1, kRouteSourceTriggerBus2));
    EXPECT_EQ(kMaskRouting, l_pChassis->GetChangeMask());
    l_pChassis->Accept();

    // The trigger bus list does not count, so a revert of it alone changes nothing.
    l_pChassis->SetTriggerBuses({1, 2});
    // The list shrinks from three buses to two, yet the mask stays 0. Revert goes by the mask and
    // leaves the list alone, so two buses remain instead of three.
    EXPECT_EQ(0u, l_pChassis->GetChangeMask());
    l_pChassis->Revert(l_Status);
    EXPECT_EQ(2u, l_pChassis->TriggerBusList().size());
}

TEST_F(Chassis, EmptyIdentityForgetsTheDescriptionButKeepsTheRoutes)
{
    auto l_pChassis = Pxi1("R3", 3);
    ASSERT_EQ(kOk, Route(*l_pChassis, 2, kRouteSourceTriggerBus2));
    tStatus l_Status;
    l_pChassis->SetIdentity(kIdentityTypePxi1, "Velmora", "", l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(0u, l_pChassis->GetNumber());
    EXPECT_TRUE(l_pChassis->Reservations().empty());
    EXPECT_EQ(std::list<u32>{1}, l_pChassis->TriggerBusList());
    EXPECT_EQ(kRouteSourceTriggerBus2, l_pChassis->RoutingSources()[2]);
    EXPECT_FALSE(l_pChassis->GetSupportsRouting());
}

// A vendor without a model is no identity: the chassis is unidentified, with neither text.
TEST_F(Chassis, HalfAnIdentityIsNone)
{
    auto l_pChassis = Pxi1("R3", 3);
    tStatus l_Status;
    l_pChassis->Identify(0, "Velmora", "", l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_TRUE(l_pChassis->IsUnidentified());
    // Starts as "x" to prove that GetVendor writes an empty text and does not merely leave the
    // argument alone.
    std::string l_Vendor = "x";
    l_pChassis->GetVendor(l_Vendor, l_Status);
    EXPECT_EQ("", l_Vendor);

    // The same rule holds at construction, here with the vendor missing. A chassis built this way
    // has no identity change pending, since it never had one.
    cPxi1Chassis l_Built(nullptr, PathOf("09"), "", "R3", 0, 0, l_Status);
    EXPECT_TRUE(l_Built.IsUnidentified());
    EXPECT_FALSE(l_Built.IsIdentityModified());
}

// A failed identification changes nothing, whichever step fails.
TEST_F(Chassis, FailedIdentificationChangesNothing)
{
    struct tCase
    {
        const char* m_pModel;
        i32 m_NumberFailure;
    };
    // Each case fails at another step: R3 has a good description but gets no number, NoSlots is
    // found but lacks its slot list, and Unknown has no description.
    for (const tCase& l_rCase : {tCase{"R3", kStatusItemNotFound}, tCase{"NoSlots", 0}, tCase{"Unknown", 0}})
    {
        tStatus l_Status;
        cPxi1Chassis l_Chassis(nullptr, PathOf("08"), "", "", 0, 0, l_Status);
        // A chassis just built may already have bits set, so the mask is compared with this value
        // and not with 0.
        const u32 l_MaskBefore = l_Chassis.GetChangeMask();
        m_Numbers.m_Failure = l_rCase.m_NumberFailure;
        l_Chassis.Identify(0, "Velmora", l_rCase.m_pModel, l_Status);
        // Cleared at once, so the next case fails for its own reason and not because of the
        // allocator.
        m_Numbers.m_Failure = 0;
        EXPECT_TRUE(l_Status.IsError()) << l_rCase.m_pModel;
        EXPECT_TRUE(l_Chassis.IsUnidentified()) << l_rCase.m_pModel;
        EXPECT_EQ(std::list<u32>{1}, l_Chassis.TriggerBusList()) << l_rCase.m_pModel;
        EXPECT_TRUE(l_Chassis.Reservations().empty()) << l_rCase.m_pModel;
        EXPECT_EQ(0u, l_Chassis.GetSlotCount()) << l_rCase.m_pModel;
        EXPECT_EQ(l_MaskBefore, l_Chassis.GetChangeMask()) << l_rCase.m_pModel;
    }

    auto l_pChassis = Pxi1("R3", 3);
    tStatus l_Status;
    // The same failure on a chassis that already has an identity: it keeps model R3 and its 8
    // slots and does not become unidentified.
    l_pChassis->Identify(0, "Velmora", "NoSlots", l_Status);
    EXPECT_TRUE(l_Status.IsError());
    EXPECT_EQ("R3", ReadText(*l_pChassis, kAttrModel));
    EXPECT_EQ(8u, l_pChassis->GetSlotCount());
}

TEST_F(Chassis, ReloadFromTheIdentificationFile)
{
    // Routing support is off to begin with, so the support seen after the reload can only come
    // from the routing sources in the file.
    auto l_pChassis = Pxi1("R3", 3, false);
    ON_CALL(m_Ident, HasKey(_, _)).WillByDefault(Return(true));
    ON_CALL(m_Ident, GetU32Attribute(_, kStoreAttrDisabled, _, _)).WillByDefault(SetArgPointee<2>(1));
    ON_CALL(m_Ident, GetU32Attribute(_, kStoreAttrUnidentified, _, _)).WillByDefault(SetArgPointee<2>(0));
    ON_CALL(m_Ident, GetTriggerRoutingSources(_, _, _))
        .WillByDefault(SetArgReferee<1>(std::vector<u32>{0, 1, 0, 0, 0, 0, 0, 3}));
    // The file holds two rows, the second with two entries, while its bus list names four buses.
    // The reload fills up what is missing with dynamic: bus 2 reads D, R and then D, and bus 4 is
    // dynamic throughout.
    ON_CALL(m_Ident, GetLineReservations(_, _, _))
        .WillByDefault(SetArgReferee<1>(std::vector<std::vector<u32>>{{1, 2, 0, 0, 0, 0, 0, 2}, {0, 2}}));
    ON_CALL(m_Ident, GetTriggerBusList(_, _, _)).WillByDefault(SetArgReferee<1>(std::list<i32>{1, 2, 3, 4}));

    tStatus l_Status;
    l_pChassis->Reload(kSourceIdentIni, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_TRUE(l_pChassis->IsDisabled());
    EXPECT_TRUE(l_pChassis->GetSupportsRouting());
    EXPECT_THAT(l_pChassis->RoutingSources(), ElementsAre(0, 1, 0, 0, 0, 0, 0, 3));
    EXPECT_EQ(4u, l_pChassis->Reservations().size());
    EXPECT_THAT(Row(*l_pChassis, 1), ElementsAre(S, R, D, D, D, D, D, R));
    EXPECT_THAT(Row(*l_pChassis, 2), ElementsAre(D, R, D, D, D, D, D, D));
    EXPECT_THAT(Row(*l_pChassis, 4), ElementsAre(D, D, D, D, D, D, D, D));
    EXPECT_EQ(kMaskNumber | kMaskRouting, l_pChassis->GetChangeMask());

    // No routing section: no routing support, and no failure.
    ON_CALL(m_Ident, GetTriggerRoutingSources(_, _, _)).WillByDefault(Invoke([](auto, auto&, tStatus& a_rStatus) {
        Fail(a_rStatus, kStatusRoutingNotSupported);
    }));
    // The newer ON_CALL replaces the earlier one. The status that the mock sets is taken as
    // "cannot route" and does not reach the caller, so l_Again stays good.
    tStatus l_Again;
    l_pChassis->Reload(kSourceIdentIni, l_Again);
    EXPECT_EQ(kOk, l_Again.Code());
    EXPECT_FALSE(l_pChassis->GetSupportsRouting());
}

TEST_F(Chassis, CommitWritesWhatChangedUnderTheListedBusNumbers)
{
    auto l_pChassis = Pxi1("RS", 3);
    // The file knows the chassis and already records its routing support, so Commit has neither a
    // section to add nor a support flag to write.
    ON_CALL(m_Ident, HasKey(_, _)).WillByDefault(Return(true));
    ON_CALL(m_Ident, GetU32Attribute(_, kStoreAttrSupportsRouting, _, _)).WillByDefault(SetArgPointee<2>(1));
    const u32 l_Number = 6;
    tStatus l_Status;
    l_pChassis->SetAttribute(kAttrChassisNumber, &l_Number, l_Status);
    ASSERT_EQ(kOk, Route(*l_pChassis, 7, kRouteSourceTriggerBus1));

    const cPxiComponentKey* l_pKey = l_pChassis->GetKey();
    // Filled with 0xFF so that a line that Commit does not write would show up in the comparison
    // below. The reservation rows are filled the same way.
    std::vector<u32> l_Routes(kTriggerLineCount, 0xFF);
    std::map<u32, std::vector<u32>> l_Rows;
    EXPECT_CALL(m_Ident, AddChassis(_, _)).Times(0);
    EXPECT_CALL(m_Ident, SetU32Attribute(l_pKey, kStoreAttrChassisNumber, 6, _));
    EXPECT_CALL(m_Ident, SetTriggerRoutingSource(l_pKey, _, _, _))
        .Times(kTriggerLineCount)
        .WillRepeatedly(Invoke([&](auto, u8 a_Line, u32 a_Source, tStatus&) { l_Routes.at(a_Line) = a_Source; }));
    EXPECT_CALL(m_Ident, SetLineReservation(l_pKey, _, _, _, _))
        .Times(3 * kTriggerLineCount)
        .WillRepeatedly(Invoke([&](auto, u32 a_Bus, u8 a_Line, u32 a_Value, tStatus&) {
            l_Rows[a_Bus].resize(kTriggerLineCount, 0xFF);
            l_Rows[a_Bus].at(a_Line) = a_Value;
        }));
    l_pChassis->Commit(l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_THAT(l_Routes, ElementsAre(0, 0, 0, 0, 0, 0, 0, kRouteSourceTriggerBus1));
    EXPECT_THAT(l_Rows[5], ElementsAre(D, D, D, D, D, D, D, D));
    EXPECT_THAT(l_Rows[261], ElementsAre(D, D, D, D, D, D, D, R));
    EXPECT_THAT(l_Rows[999], ElementsAre(D, D, D, D, D, D, D, R));
}

// A chassis that the identification file lacks is written whole before anything changed is written to it.
TEST_F(Chassis, CommitAddsAMissingSectionFirst)
{
    auto l_pChassis = Pxi1("R3", 3);
    ON_CALL(m_Ident, HasKey(_, _)).WillByDefault(Return(false));
    ASSERT_EQ(kOk, Reserve(*l_pChassis, 2, 1, S));

    // Expectations made while this object lives must be met in the order written: the section
    // first, then the routes, then the reservations. Writing values first would address a section
    // that does not exist yet.
    InSequence l_Order;
    EXPECT_CALL(m_Ident, AddChassis(l_pChassis.get(), _));
    EXPECT_CALL(m_Ident, SetTriggerRoutingSource(_, _, _, _)).Times(kTriggerLineCount);
    EXPECT_CALL(m_Ident, SetLineReservation(_, _, _, _, _)).Times(3 * kTriggerLineCount);
    tStatus l_Status;
    l_pChassis->Commit(l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
}

// A section stored without routing support before the support was known learns of it, with every line
// unrouted, before the routes are written. A flag that turns false erases nothing.
TEST_F(Chassis, CommitTellsTheFileOfRoutingSupport)
{
    auto l_pChassis = Pxi1("R3", 3);
    ON_CALL(m_Ident, HasKey(_, _)).WillByDefault(Return(true));
    // The file says that routing is not supported, while the chassis does support it. Commit
    // notices the difference and sends the flag before the eight sources.
    ON_CALL(m_Ident, GetU32Attribute(_, kStoreAttrSupportsRouting, _, _)).WillByDefault(SetArgPointee<2>(0));
    ASSERT_EQ(kOk, Route(*l_pChassis, 0, kRouteSourceTriggerBus3));
    {
        InSequence l_Order;
        EXPECT_CALL(m_Ident, SetU32Attribute(_, kStoreAttrSupportsRouting, 1, _));
        EXPECT_CALL(m_Ident, SetTriggerRoutingSource(_, _, _, _)).Times(kTriggerLineCount);
    }
    tStatus l_Status;
    l_pChassis->Commit(l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    ::testing::Mock::VerifyAndClearExpectations(&m_Ident);
    // Without this the route would still be pending, and the second commit would be about the old
    // change as well as the new reservation.
    l_pChassis->Accept();

    // The section is gone: no error here.
    ON_CALL(m_Ident, GetU32Attribute(_, kStoreAttrSupportsRouting, _, _))
        .WillByDefault(Invoke([](auto, u32, u32*, tStatus& a_rStatus) { Fail(a_rStatus, kStatusComponentNotFound); }));
    // With support off, a commit leaves both the flag and the routes alone; the static reservation
    // still causes all 24 entries to be written.
    l_pChassis->SetRouting(false);
    ASSERT_EQ(kOk, Reserve(*l_pChassis, 1, 1, S));
    EXPECT_CALL(m_Ident, SetU32Attribute(_, _, _, _)).Times(0);
    EXPECT_CALL(m_Ident, SetTriggerRoutingSource(_, _, _, _)).Times(0);
    EXPECT_CALL(m_Ident, SetLineReservation(_, _, _, _, _)).Times(3 * kTriggerLineCount);
    tStatus l_Again;
    l_pChassis->Commit(l_Again);
    EXPECT_EQ(kOk, l_Again.Code());
}

// A new identity that the file already holds (another process wrote it) is not written again, which would
// reset that chassis's routes and reservations.
TEST_F(Chassis, IdentityAlreadyStoredIsNotRewritten)
{
    auto l_pChassis = Pxi1("R3", 3);
    // The mock below captures this by reference, so changing the text later changes what the file
    // seems to hold.
    std::string l_StoredModel = "R4";
    ON_CALL(m_Ident, HasKey(_, _)).WillByDefault(Return(true));
    ON_CALL(m_Ident, GetStringAttribute(_, kStoreAttrVendor, _, _)).WillByDefault(SetArgReferee<2>("Velmora"));
    ON_CALL(m_Ident, GetStringAttribute(_, kStoreAttrModel, _, _))
        .WillByDefault(Invoke([&](auto, u32, std::string& a_rOut, tStatus&) { a_rOut = l_StoredModel; }));
    tStatus l_Status;
    l_pChassis->Identify(0, "Velmora", "R4", l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(kMaskNumber, l_pChassis->GetChangeMask() & kMaskNumber);

    EXPECT_CALL(m_Ident, UpdateChassis(_, _)).Times(0);
    l_pChassis->Commit(l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    ::testing::Mock::VerifyAndClearExpectations(&m_Ident);

    // Nothing was accepted in between, so the identity change to R4 is still pending. Now the
    // stored model differs from it, and the same Commit has to update the section.
    l_StoredModel = "R3";
    EXPECT_CALL(m_Ident, UpdateChassis(l_pChassis.get(), _));
    l_pChassis->Commit(l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
}

TEST_F(Chassis, CreateInStoreToleratesAnExistingSection)
{
    // Of the two failures tried here, "already exists" is swallowed, because the section is then
    // in place. A number in use means that the chassis was not stored, so it is passed on.
    auto l_pChassis = Pxi1("R3", 3);
    ON_CALL(m_Ident, AddChassis(_, _)).WillByDefault(Invoke([](cPxiChassis*, tStatus& a_rStatus) {
        Fail(a_rStatus, kStatusAlreadyExists);
    }));
    tStatus l_Status;
    l_pChassis->CreateInStore(l_Status);
    EXPECT_EQ(kOk, l_Status.Code());

    ON_CALL(m_Ident, AddChassis(_, _)).WillByDefault(Invoke([](cPxiChassis*, tStatus& a_rStatus) {
        Fail(a_rStatus, kStatusChassisNumberInUse);
    }));
    l_pChassis->CreateInStore(l_Status);
    EXPECT_EQ(kStatusChassisNumberInUse, l_Status.Code());
}

TEST_F(Chassis, BusListComesFromTheSystemFiles)
{
    auto l_pChassis = Pxi1("R3", 3);
    ON_CALL(m_Rm, GetPciBusNumbers(_, _, _)).WillByDefault(SetArgReferee<1>(std::list<u8>{4, 9}));
    // Filled beforehand to show that the result replaces the caller's content and is not appended
    // to it.
    std::vector<u8> l_Buses{1, 2, 3};
    tStatus l_Status;
    l_pChassis->GetBusList(l_Buses, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_THAT(l_Buses, ElementsAre(4, 9));

    cPxi1Chassis l_Unidentified(nullptr, PathOf("09"), "", "", 0, 0, l_Status);
    l_Unidentified.GetBusList(l_Buses, l_Status);
    EXPECT_EQ(kStatusOperationNotSupported, l_Status.Code());
}

TEST_F(Chassis, PxieChassisIsKnownByTheSystem)
{
    tStatus l_Status;
    // Vendor, model and serial number are given at construction and the chassis cannot be
    // identified by a caller. It has no slot path or bus number, which gives "attribute not
    // supported" and not the code that an unidentified PXI-1 chassis gives.
    cOpenPxieChassis l_Chassis(nullptr, "SN-7", "Velmora", "E3", 2, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_EQ("Velmora", ReadText(l_Chassis, kAttrVendor));
    EXPECT_EQ("SN-7", ReadText(l_Chassis, kAttrSerialNumber));
    EXPECT_EQ(0u, ReadU32(l_Chassis, kAttrCanIdentify));
    EXPECT_EQ(0u, ReadU32(l_Chassis, kAttrUnidentified));
    ReadText(l_Chassis, kAttrSlotPath, kStatusAttributeNotSupported);
    ReadU32(l_Chassis, kAttrBusNumber, kStatusAttributeNotSupported);
    ReadText(l_Chassis, kAttrSystemModuleKey, kStatusOperationNotSupported);
    EXPECT_EQ(3u, ReadU32(l_Chassis, kAttrTriggerBusCount));
    EXPECT_EQ(1u, ReadU32(l_Chassis, kAttrSupportsSysMon));
    EXPECT_EQ("PXI0::2", ReadText(l_Chassis, kAttrSysMonResourceName));

    // E3 by Acme has no driver description, and the chassis is made all the same, just without
    // system monitoring.
    cPxieChassis l_Other(nullptr, "SN-8", "Acme", "E3", 4, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(0u, ReadU32(l_Other, kAttrSupportsSysMon));

    // The PXI Express chassis driver description is required for the vendor that monitors.
    cPxieChassis l_NoDriver(nullptr, "SN-9", "Velmora", "R3", 5, l_Status);
    EXPECT_TRUE(l_Status.IsError());
}

TEST_F(Chassis, PxieCreateInStoreStillWritesItsChanges)
{
    tStatus l_Status;
    cOpenPxieChassis l_Chassis(nullptr, "SN-7", "Velmora", "E3", 2, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    // The number goes from 2 to 8 and is pending when CreateInStore runs. AddChassis reports an
    // existing section and so writes nothing; the call has to go on and store the 8 itself.
    const u32 l_Number = 8;
    l_Chassis.SetAttribute(kAttrChassisNumber, &l_Number, l_Status);
    ON_CALL(m_Ident, HasKey(_, _)).WillByDefault(Return(true));
    ON_CALL(m_Ident, AddChassis(_, _)).WillByDefault(Invoke([](cPxiChassis*, tStatus& a_rStatus) {
        Fail(a_rStatus, kStatusAlreadyExists);
    }));
    EXPECT_CALL(m_Ident, SetU32Attribute(_, kStoreAttrChassisNumber, 8, _));
    l_Chassis.CreateInStore(l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
}

// A chassis and its controller name each other: losing its identity does not part them, and a deleted
// controller leaves no link behind.
TEST_F(Chassis, ControllerLinkFollowsTheController)
{
    auto l_pChassis = Pxi1("R3", 3);
    tStatus l_Status;
    auto l_pController = std::make_unique<cTestController>(l_Status);
    // This one is never given a chassis, so a link set from the chassis side alone is one-sided.
    auto l_pStale = std::make_unique<cTestController>(l_Status);
    l_pController->SetCurrentChassis(l_pChassis.get());
    l_pChassis->SetController(l_pController.get(), l_Status);
    ASSERT_EQ(kOk, l_Status.Code());

    // l_pController names this chassis in return, so the link outlives the loss of the identity.
    l_pChassis->Identify(0, "", "", l_Status);
    iPxiController* l_pAttached = nullptr;
    l_pChassis->GetController(&l_pAttached, l_Status);
    EXPECT_EQ(l_pController.get(), l_pAttached);

    // A controller that names another chassis is forgotten with the identity.
    l_pChassis->SetController(l_pStale.get(), l_Status);
    l_pChassis->SetIdentity(kIdentityTypePxi1, "", "", l_Status);
    EXPECT_EQ(nullptr, l_pChassis->GetAttachedController());

    l_pChassis->SetController(l_pController.get(), l_Status);
    // The chassis does not own its controller. When the controller is destroyed its link has to be
    // cleared, and GetController then overwrites the old pointer in l_pAttached with null and
    // reports no error.
    l_pController.reset();
    l_pChassis->GetController(&l_pAttached, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(nullptr, l_pAttached);
}

// Number 0 means "not numbered": setting it would take the chassis out of "pxiident.ini"; a number above
// 2147483647 has no place in the system description files. Both are refused before anything changes, on both
// kinds of chassis; the ends of the range are taken.
TEST_F(Chassis, NumbersOutsideTheirRangeAreRefused)
{
    auto l_pPxi1 = Pxi1("R3", 3);
    tStatus l_Build;
    cOpenPxieChassis l_Pxie(nullptr, "SN-1", "Velmora", "E3", 2, l_Build);
    ASSERT_EQ(kOk, l_Build.Code());
    l_Pxie.Accept();
    // Goes through the base class so that both kinds face the same checks. The refused numbers
    // come first, because an accepted one leaves bits in the change mask and the test for 0 would
    // then fail.
    for (cPxiChassis* l_pChassis : std::initializer_list<cPxiChassis*>{l_pPxi1.get(), &l_Pxie})
    {
        const u32 l_Before = l_pChassis->GetNumber();
        // The values next to the range and the largest one: 0x80000000 is 2147483648, one more
        // than the last number taken.
        for (const u32 l_Number : {0u, 0x80000000u, 0xFFFFFFFFu})
        {
            tStatus l_Status;
            l_pChassis->SetAttribute(kAttrChassisNumber, &l_Number, l_Status);
            EXPECT_EQ(kStatusInvalidArgument, l_Status.Code()) << l_Number;
            EXPECT_EQ(l_Before, l_pChassis->GetNumber());
            EXPECT_EQ(0u, l_pChassis->GetChangeMask());
        }
        for (const u32 l_Number : {1u, 0x7FFFFFFFu})
        {
            tStatus l_Status;
            l_pChassis->SetAttribute(kAttrChassisNumber, &l_Number, l_Status);
            EXPECT_EQ(kOk, l_Status.Code()) << l_Number;
            EXPECT_EQ(l_Number, l_pChassis->GetNumber());
        }
    }
}

// The file has words for dynamic, static and routed only; another value is refused at the call.
TEST_F(Chassis, ReservationAboveRoutedIsRefused)
{
    auto l_pChassis = Pxi1("R3");
    // Routed is the greatest of the three values, so routed plus one is the first invalid one. A
    // refusal leaves the entry dynamic and the change mask at 0.
    for (const u32 l_Value : {kReservationRouted + 1, 0xFFFFFFFFu})
    {
        EXPECT_EQ(kStatusInvalidArgument, Reserve(*l_pChassis, 1, 2, l_Value));
        EXPECT_EQ(D, Line(*l_pChassis, 1, 2));
    }
    EXPECT_EQ(0u, l_pChassis->GetChangeMask());
}

// An entry marked routed that no route holds is the caller's to change: one the caller set, and one on a
// chassis that cannot route. One that the line's route holds stays refused.
TEST_F(Chassis, RoutedEntryThatNoRouteHoldsCanBeFreed)
{
    auto l_pChassis = Pxi1("R3");
    ASSERT_EQ(kOk, Reserve(*l_pChassis, 2, 3, R));
    EXPECT_EQ(kOk, Reserve(*l_pChassis, 2, 3, D));
    EXPECT_EQ(D, Line(*l_pChassis, 2, 3));

    // A route from bus 1 holds buses 2 and 3 of its line; the source bus itself is not held.
    ASSERT_EQ(kOk, Route(*l_pChassis, 4, kRouteSourceTriggerBus1));
    EXPECT_EQ(kStatusLineReserved, Reserve(*l_pChassis, 2, 4, D));
    EXPECT_EQ(kStatusLineReserved, Reserve(*l_pChassis, 3, 4, S));
    ASSERT_EQ(kOk, Reserve(*l_pChassis, 1, 4, R));
    EXPECT_EQ(kOk, Reserve(*l_pChassis, 1, 4, D));
    EXPECT_EQ(R, Line(*l_pChassis, 2, 4));

    auto l_pNoRouting = Pxi1("R3", 4, false);
    ASSERT_EQ(kOk, Reserve(*l_pNoRouting, 1, 0, R));
    // Accepted first, to show that a routed mark from an earlier batch can be replaced as well.
    l_pNoRouting->Accept();
    EXPECT_EQ(kOk, Reserve(*l_pNoRouting, 1, 0, S));
    EXPECT_EQ(S, Line(*l_pNoRouting, 1, 0));
}

// A route keeps holding its lines while the chassis does not report routing support: the route stays, and
// drives the line again when the support comes back, unless it is taken off. The route's source bus stays
// free.
TEST_F(Chassis, RouteHoldsItsLinesWhileRoutingIsOff)
{
    auto l_pChassis = Pxi1("R3");
    ASSERT_EQ(kOk, Route(*l_pChassis, 0, kRouteSourceTriggerBus1));
    l_pChassis->Accept();
    l_pChassis->SetRouting(false);
    for (const u32 l_Bus : {2u, 3u})
    {
        EXPECT_EQ(kStatusLineReserved, Reserve(*l_pChassis, l_Bus, 0, S));
        EXPECT_EQ(kStatusLineReserved, Reserve(*l_pChassis, l_Bus, 0, D));
        EXPECT_EQ(R, Line(*l_pChassis, l_Bus, 0));
    }
    EXPECT_EQ(kOk, Reserve(*l_pChassis, 1, 0, S));
    // Taking the route off frees them; no other route can be set meanwhile.
    EXPECT_EQ(kStatusOperationNotSupported, Route(*l_pChassis, 0, kRouteSourceTriggerBus2));
    EXPECT_EQ(kStatusOperationNotSupported, Route(*l_pChassis, 1, kRouteSourceNone));
    // Puts back the static entry set above on the source bus. Taking the route off frees the buses
    // it holds, 2 and 3, and bus 1 is not one of them, so the loop below would otherwise find it
    // static.
    ASSERT_EQ(kOk, Reserve(*l_pChassis, 1, 0, D));
    EXPECT_EQ(kOk, Route(*l_pChassis, 0, kRouteSourceNone));
    for (const u32 l_Bus : {1u, 2u, 3u}) EXPECT_EQ(D, Line(*l_pChassis, l_Bus, 0));
    EXPECT_EQ(kOk, Reserve(*l_pChassis, 2, 0, S));
}
