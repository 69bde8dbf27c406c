// Hot plug: the PXI services signal a change of the system, and the model follows with notifications.
// Chassis come and go, a finder fails for one refresh, a chassis has no description; whatever happens, the
// rest of the station stays in the model, and a refresh that finds the station as it was changes nothing.
#include "file_times.h"
#include "system_test_support.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>

using namespace nKavriSystemTest;

namespace
{

constexpr u32 kSignalSystemChanged = 0x1; // the PXI services' signal bit

bool IsSystemChanged(const tKavriNotificationRecord& a_rRecord)
{
    return a_rRecord.type == KAVRI_NOTIFY_SYSTEM_CHANGED;
}

// Plugs or unplugs an item and waits until the library has taken the change in.
void PlugAndWait(cRecords& a_rRecords, const char* a_pItem, bool a_Plug)
{
    a_rRecords.Clear();
    std::string l_Error;
    ASSERT_TRUE(a_Plug ? nKavriSimulator::Plug(a_pItem, &l_Error) : nKavriSimulator::Unplug(a_pItem, &l_Error))
        << l_Error;
    // The services signal a change of the bus, whether or not the system description files changed with it.
    nKavriSimulator::RaiseSignal(kSignalSystemChanged);
    ASSERT_TRUE(a_rRecords.WaitFor(IsSystemChanged)) << "no system-changed record after " << a_pItem;
}

// Installs a_rRack with a_rItems unplugged: a station whose items come later.
void InstallUnplugged(const std::string& a_rRack, std::initializer_list<const char*> a_Items)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(a_rRack));
    std::string l_Error;
    for (const char* l_pItem : a_Items) ASSERT_TRUE(nKavriSimulator::Unplug(l_pItem, &l_Error)) << l_Error;
}

// Registers a_rSystem for the system-changed records and a_rFailures for the failure records of every kind.
void ListenForSystemChangesAndFailures(uint64_t a_Session, cRecords& a_rSystem, cRecords& a_rFailures)
{
    const tKavriNotificationFilter l_AnyKind = {0, KAVRI_KINDS_ALL, {}};
    ASSERT_EQ(0, a_rSystem.Register(a_Session, KAVRI_NOTIFY_SYSTEM_CHANGED, &l_AnyKind));
    ASSERT_EQ(0, a_rFailures.Register(a_Session, KAVRI_NOTIFY_FAILURE, &l_AnyKind));
}

// Every handle that a record removes must have been announced: listed at the start or added by a record.
class cAnnounced
{
public:
    explicit cAnnounced(uint64_t a_Session)
    {
        for (uint64_t l_Handle : ComponentList(a_Session, KAVRI_KINDS_ALL)) m_Known.insert(l_Handle);
    }
    void Check(const std::vector<tKavriNotificationRecord>& a_rRecords)
    {
        for (const auto& l_rRecord : a_rRecords)
        {
            if (l_rRecord.type == KAVRI_NOTIFY_ADDED) m_Known.insert(l_rRecord.handle);
            if (l_rRecord.type != KAVRI_NOTIFY_REMOVED && l_rRecord.type != KAVRI_NOTIFY_ATTRIBUTE_CHANGED) continue;
            EXPECT_TRUE(m_Known.count(l_rRecord.handle))
                << "record " << l_rRecord.type << " for handle " << l_rRecord.handle << " that no one announced";
        }
    }

private:
    std::set<uint64_t> m_Known;
};

const char* const kHost = "host manufacturer=\"Orrin Instruments\" product=\"Desk 5\" driver=yes\n"
                          "root host bus=00\n";

// The remote PXI-1 controller description of sample.rack, word for word: the description database keeps
// the first text of a file that it reads, and sample.rack is installed in this program too.
const char* const kTamsinRemoteController = "file rm \"Hardware Descriptions\\Controllers\\TL-R2.ini\"\n"
                                            "[Controller]\nType = Bridge\nVendor = Tamsin Labs\nModel = TL-R2\n"
                                            "RequireUserID = No\nIntegrated = No\n"
                                            "PossibleLinkTypes = Copper x1,Fiber x1\n[Bridge]\nFunctionList = 0\n"
                                            "[Function0]\nType = ExternalBridge\nManufCode = 1B4E\n"
                                            "ModelCode = 8D01\nend\n";

// A PXI-1 chassis at entry bridge 00,E0 whose remote controller no description knows: it gets its chassis
// only because "pxiident.ini" holds that chassis.
const char* const kRemoteChassis = "bridge box-port on=host at=1C.0 ids=1B4E:8A20\n"
                                   "bridge box-entry on=box-port at=00.0 ids=1B4E:8D31 in=box\n"
                                   "pxi1-chassis box entry=box-entry slots=2-8:box-entry/0F\n"
                                   "pxi1-controller box-controller chassis=box vendor=\"Orrin Instruments\" "
                                   "model=\"OR-R1\" stats=700,4\n";
const char* const kRemoteChassisIdent = "[UnidentifiedChassis1]\n"
                                        "EntryBridgeSlotPath = \"00,E0\"\n"
                                        "UserCreated = \"false\"\n";

void InstallWithIdentFile(const std::string& a_rRack, const std::string& a_rIdentFile)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(a_rRack));
    nKavriTest::WriteFileBytes(RmFolder() + L"pxiident.ini", a_rIdentFile);
}

uint32_t Count(uint64_t a_Session, uint32_t a_KindMask)
{
    uint32_t l_Count = 0;
    EXPECT_EQ(0, Kavri_GetComponentCount(a_Session, a_KindMask, &l_Count));
    return l_Count;
}

uint64_t ControllerOf(uint64_t a_Session, uint64_t a_Chassis)
{
    uint64_t l_Controller = 0;
    EXPECT_EQ(0, Kavri_GetControllerFromChassis(a_Session, a_Chassis, &l_Controller));
    return l_Controller;
}

} // namespace

TEST(HotPlug, UnpluggedChassisIsDisabledAndComesBack)
{
    InstallSampleRack(L"sample.rack");
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    const uint64_t l_Aux = FindByText(l_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, "K-4");
    ASSERT_NE(0u, l_Aux);
    uint64_t l_Controller = 0;
    ASSERT_EQ(0, Kavri_GetControllerFromChassis(l_Session, l_Aux, &l_Controller));
    cRecords l_Records;
    const tKavriNotificationFilter l_AnyKind = {0, KAVRI_KINDS_ALL, {}};
    ASSERT_EQ(0, l_Records.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    ASSERT_EQ(0, l_Records.Register(l_Session, KAVRI_NOTIFY_SYSTEM_CHANGED, &l_AnyKind));

    // The chassis leaves the system files: its controller goes, and the chassis stays, disabled.
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::Unplug("aux", &l_Error)) << l_Error;
    EXPECT_TRUE(l_Records.WaitFor(
        [](const tKavriNotificationRecord& a_rRecord) { return a_rRecord.type == KAVRI_NOTIFY_SYSTEM_CHANGED; }));
    const auto l_Removed = l_Records.OfType(KAVRI_NOTIFY_REMOVED);
    ASSERT_EQ(1u, l_Removed.size());
    EXPECT_EQ(l_Controller, l_Removed[0].handle);
    EXPECT_EQ(KAVRI_KIND_PXIE_REMOTE_CONTROLLER, l_Removed[0].kind);
    EXPECT_EQ(0u, l_Removed[0].session); // a background refresh
    EXPECT_EQ(1u, U32Attribute(l_Session, l_Aux, KAVRI_ATTR_DISABLED));
    uint64_t l_None = 0;
    EXPECT_EQ(KAVRI_ERROR_ITEM_NOT_FOUND, Kavri_GetControllerFromChassis(l_Session, l_Aux, &l_None));

    l_Records.Clear();
    ASSERT_TRUE(nKavriSimulator::Plug("aux", &l_Error)) << l_Error;
    EXPECT_TRUE(l_Records.WaitFor(
        [](const tKavriNotificationRecord& a_rRecord) { return a_rRecord.type == KAVRI_NOTIFY_SYSTEM_CHANGED; }));
    const auto l_Added = l_Records.OfType(KAVRI_NOTIFY_ADDED);
    ASSERT_EQ(1u, l_Added.size());
    EXPECT_EQ(KAVRI_KIND_PXIE_REMOTE_CONTROLLER, l_Added[0].kind);
    EXPECT_EQ(0u, U32Attribute(l_Session, l_Aux, KAVRI_ATTR_DISABLED));
    EXPECT_EQ(0, Kavri_GetControllerFromChassis(l_Session, l_Aux, &l_Controller));
    EXPECT_EQ(l_Added[0].handle, l_Controller);
}

// The finder's controller of a remote PXI-1 chassis is lost for a while (its chassis unplugged, or the finder
// failing for one refresh), and the chassis gets an unidentified stand-in. When the finder lists it again,
// the finder's controller takes the stand-in's place, with its identity and statistics, for good.
TEST(HotPlug, FinderControllerReplacesTheStandInWhenItComesBack)
{
    struct tCase
    {
        const char* m_Name;
        std::function<void(uint64_t, cRecords&)> m_Lose;
        std::function<void(uint64_t, cRecords&)> m_Restore;
    };
    const tCase l_Cases[] = {
        {"chassis unplugged and plugged back",
         [](uint64_t, cRecords& a_rRecords) { ASSERT_NO_FATAL_FAILURE(PlugAndWait(a_rRecords, "box", false)); },
         [](uint64_t, cRecords& a_rRecords) { ASSERT_NO_FATAL_FAILURE(PlugAndWait(a_rRecords, "box", true)); }},
        {"finder list failing for one refresh",
         [](uint64_t a_Session, cRecords&) {
             // Both of the library's lists over the link finder are opened again in a refresh.
             ASSERT_TRUE(nKavriSimulator::FailCall("qxzubif.dll!nQXPXIFINDER100_openList", 1, -27105));
             ASSERT_TRUE(nKavriSimulator::FailCall("qxzubif.dll!nQXPXIFINDER100_openList", 2, -27105));
             EXPECT_LE(0, Kavri_ReenumerateSystem(a_Session));
         },
         [](uint64_t a_Session, cRecords&) { EXPECT_LE(0, Kavri_ReenumerateSystem(a_Session)); }},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_Name);
        ASSERT_NO_FATAL_FAILURE(InstallWithIdentFile(
            std::string("station name=\"Remote\" ident-writes=yes\n") + kHost + kRemoteChassis, kRemoteChassisIdent));
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        const uint64_t l_Chassis = ComponentList(l_Session, KAVRI_KIND_PXI1_CHASSIS).at(0);
        const uint64_t l_Original = ControllerOf(l_Session, l_Chassis);
        ASSERT_EQ("OR-R1", TextAttribute(l_Session, l_Original, KAVRI_ATTR_MODEL));
        cRecords l_Changes, l_System;
        ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
        const tKavriNotificationFilter l_AnyKind = {0, KAVRI_KINDS_ALL, {}};
        ASSERT_EQ(0, l_System.Register(l_Session, KAVRI_NOTIFY_SYSTEM_CHANGED, &l_AnyKind));
        cAnnounced l_Announced(l_Session);

        ASSERT_NO_FATAL_FAILURE(l_rCase.m_Lose(l_Session, l_System));
        const uint64_t l_StandIn = ControllerOf(l_Session, l_Chassis);
        EXPECT_NE(l_Original, l_StandIn);
        EXPECT_EQ(1u, U32Attribute(l_Session, l_StandIn, KAVRI_ATTR_UNIDENTIFIED));
        EXPECT_EQ(1u, U32Attribute(l_Session, l_StandIn, KAVRI_ATTR_USER_CREATED));

        ASSERT_NO_FATAL_FAILURE(l_rCase.m_Restore(l_Session, l_System));
        ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
        const uint64_t l_Back = ControllerOf(l_Session, l_Chassis);
        EXPECT_EQ("OR-R1", TextAttribute(l_Session, l_Back, KAVRI_ATTR_MODEL));
        EXPECT_EQ(0u, U32Attribute(l_Session, l_Back, KAVRI_ATTR_USER_CREATED));
        EXPECT_EQ(700u, U32Attribute(l_Session, l_Back, KAVRI_ATTR_CONNECTION_STAT1));
        EXPECT_EQ(1u, ComponentList(l_Session, KAVRI_KINDS_CONTROLLERS).size());
        bool l_StandInRemoved = false, l_BackAdded = false;
        for (const auto& l_rRecord : l_Changes.Records())
        {
            l_StandInRemoved =
                l_StandInRemoved || (l_rRecord.type == KAVRI_NOTIFY_REMOVED && l_rRecord.handle == l_StandIn);
            l_BackAdded = l_BackAdded || (l_rRecord.type == KAVRI_NOTIFY_ADDED && l_rRecord.handle == l_Back);
        }
        EXPECT_TRUE(l_StandInRemoved);
        EXPECT_TRUE(l_BackAdded);
        l_Announced.Check(l_Changes.Records());

        ExpectQuietRefresh(l_Session, l_Changes);
        EXPECT_EQ(l_Back, ControllerOf(l_Session, l_Chassis));
    }
}

// One item of the link finder whose slot path cannot be read keeps no other controller from being made:
// neither the finder's next controller nor the stand-in of a chassis without one.
TEST(HotPlug, UnreadableFinderItemIsPassedOver)
{
    const std::string l_Rack = std::string("station name=\"Remote\" ident-writes=yes\n") + kHost +
                               "bridge ghost-port on=host at=1B.0 ids=1B4E:8A20\n"
                               "bridge ghost-entry on=ghost-port at=00.0 ids=1B4E:8D31 in=ghost\n"
                               "pxi1-chassis ghost entry=ghost-entry slots=2-8:ghost-entry/0F\n"
                               "pxi1-controller ghost-controller chassis=ghost vendor=\"Orrin Instruments\" "
                               "model=\"OR-R1\" path=\"no path\"\n" +
                               kRemoteChassis;
    ASSERT_NO_FATAL_FAILURE(InstallWithIdentFile(l_Rack, std::string(kRemoteChassisIdent) +
                                                             "[UnidentifiedChassis2]\n"
                                                             "EntryBridgeSlotPath = \"00,D8\"\n"
                                                             "UserCreated = \"false\"\n"));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    const uint64_t l_Box = FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "OR-R1");
    ASSERT_NE(0u, l_Box);
    EXPECT_EQ("00,E0", TextAttribute(l_Session, l_Box, KAVRI_ATTR_SLOT_PATH));
    const auto l_Chassis = ComponentList(l_Session, KAVRI_KIND_PXI1_CHASSIS);
    EXPECT_EQ(2u, l_Chassis.size());
    for (uint64_t l_Handle : l_Chassis) EXPECT_NE(0u, ControllerOf(l_Session, l_Handle));
}

namespace
{

// A PXI Express chassis of a model that has no chassis description, with its remote controller, and a
// spare chassis that has one.
std::string OddChassisRack()
{
    return std::string("station name=\"Odd\" ident-writes=yes\n") + kHost +
           "bridge odd-port on=host at=01.0 ids=1B4E:8A30\n"
           "bridge odd-controller-bridge on=odd-port at=00.0 ids=2C77:0410 in=odd\n"
           "pxie-chassis odd vendor=\"Kestrel Test\" model=\"K-9\" serial=\"K9-1\" slots=4\n"
           "pxie-controller odd-controller chassis=odd kind=remote vendor=\"Kestrel Test\" model=\"KR-9\" "
           "at=odd-controller-bridge\n"
           "bridge spare-port on=host at=02.0 ids=1B4E:8A30\n"
           "bridge spare-controller-bridge on=spare-port at=00.0 ids=2C77:0410 in=spare\n"
           "pxie-chassis spare vendor=\"Kestrel Test\" model=\"K-4\" serial=\"K4-7\" slots=4\n"
           "pxie-controller spare-controller chassis=spare kind=remote vendor=\"Kestrel Test\" model=\"KR-2\" "
           "at=spare-controller-bridge\n"
           "file pxisa \"K-4.ini\"\n"
           "[Chassis]\nVendor = Kestrel Test\nModel = K-4\nTriggerBusList = 1\nStarSystemTimingSetList = 1\n"
           "SlotList = 1,2,3,4\nend\n";
}

} // namespace

// The controller of a chassis that cannot be made stays without a chassis; the rest of the station is
// taken in, at the start and when that chassis is plugged in later.
TEST(HotPlug, ChassisWithoutDescriptionLeavesTheRestOfTheStation)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(OddChassisRack()));
    {
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        EXPECT_NE(0u, FindByText(l_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, "K-4"));
        EXPECT_EQ(0u, FindByText(l_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, "K-9"));
        const uint64_t l_Odd = FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "KR-9");
        ASSERT_NE(0u, l_Odd);
        uint64_t l_Chassis = 0;
        EXPECT_GT(0, Kavri_GetContainingChassis(l_Session, l_Odd, &l_Chassis));
        EXPECT_NE(0u, FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "KR-2"));
    }

    ASSERT_NO_FATAL_FAILURE(InstallUnplugged(OddChassisRack(), {"odd", "spare"}));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    cRecords l_System, l_Failures;
    ASSERT_NO_FATAL_FAILURE(ListenForSystemChangesAndFailures(l_Session, l_System, l_Failures));
    ASSERT_NO_FATAL_FAILURE(PlugAndWait(l_System, "odd", true));
    ASSERT_NO_FATAL_FAILURE(PlugAndWait(l_System, "spare", true));
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
    EXPECT_NE(0u, FindByText(l_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, "K-4"));
    EXPECT_NE(0u, FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "KR-9"));
    EXPECT_NE(0u, FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "KR-2"));
    for (const auto& l_rRecord : l_Failures.Records())
        ADD_FAILURE() << "a refresh failed with " << l_rRecord.status.code;
    EXPECT_EQ(0, Kavri_ReenumerateSystem(l_Session));
}

// A chassis that a refresh finds for the first time is reloaded like one found at the start: the trigger
// manager of the system description files makes it a routing chassis at once, and a route sticks.
TEST(HotPlug, ChassisFirstSeenAtRunTimeCanRouteAtOnce)
{
    // A model that no other rack of this program describes: the process keeps a description that it has read
    // until the folder's time moves, and a rack installed over another rewrites its files in place.
    ASSERT_NO_FATAL_FAILURE(InstallRackText(
        std::string("station name=\"Late\" ident-writes=yes\n") + kHost +
        "bridge late-port on=host at=01.0 ids=1B4E:8A30\n"
        "bridge late-controller-bridge on=late-port at=00.0 ids=2C77:0410 in=late\n"
        "pxie-chassis late vendor=\"Kestrel Test\" model=\"K-6\" serial=\"K6-1\" slots=4 routes=FF\n"
        "pxie-controller late-controller chassis=late kind=remote vendor=\"Kestrel Test\" model=\"KR-2\" "
        "at=late-controller-bridge\n"
        "file pxisa \"K-6.ini\"\n"
        "[Chassis]\nVendor = Kestrel Test\nModel = K-6\nTriggerBusList = 1,2,3\nStarSystemTimingSetList = 1\n"
        "SlotList = 1,2,3,4\nend\n"));
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::Unplug("late", &l_Error)) << l_Error;
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    cRecords l_Records;
    ASSERT_EQ(0, l_Records.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    ASSERT_TRUE(nKavriSimulator::Plug("late", &l_Error)) << l_Error;
    ASSERT_TRUE(l_Records.WaitFor([](const tKavriNotificationRecord& a_rRecord) {
        return a_rRecord.type == KAVRI_NOTIFY_ADDED && a_rRecord.kind == KAVRI_KIND_PXIE_CHASSIS;
    })) << "the new chassis was not taken in";
    const uint64_t l_Late = FindByText(l_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, "K-6");
    ASSERT_NE(0u, l_Late);
    EXPECT_EQ(1u, U32Attribute(l_Session, l_Late, KAVRI_ATTR_SUPPORTS_ROUTING));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(l_Session, l_Late, 2, KAVRI_ROUTE_FROM_BUS1));
    uint32_t l_Source = KAVRI_ROUTE_NONE;
    EXPECT_EQ(0, Kavri_GetTriggerRoute(l_Session, l_Late, 2, &l_Source));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, l_Source);
}

// Without one of the finder libraries the start warns, and everything the other sources know is there.
TEST(HotPlug, StartWithoutAFinderLibraryWarns)
{
    struct tCase
    {
        const char* m_Library;
        uint32_t m_PresentKind; // found through the other finder
        uint32_t m_MissingKind; // found only through this one
    };
    const tCase l_Cases[] = {
        {"qxzubif.dll", KAVRI_KIND_PXI1_MONITOR_CARD, KAVRI_KIND_PXI1_REMOTE_CONTROLLER},
        {"qxcmmu.dll", KAVRI_KIND_PXI1_REMOTE_CONTROLLER, KAVRI_KIND_PXI1_MONITOR_CARD},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_Library);
        InstallSampleRack(L"sample.rack");
        ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent(l_rCase.m_Library, true));
        cSession l_Session;
        EXPECT_EQ(KAVRI_WARNING_PERIPHERAL_MISSING, l_Session.Result());
        EXPECT_EQ(3u, Count(l_Session, KAVRI_KIND_PXIE_CHASSIS));
        EXPECT_EQ(2u, Count(l_Session, KAVRI_KIND_PXIE_REMOTE_CONTROLLER));
        EXPECT_EQ(1u, Count(l_Session, KAVRI_KIND_PXIE_EMBEDDED_CONTROLLER));
        EXPECT_NE(0u, Count(l_Session, l_rCase.m_PresentKind));
        EXPECT_EQ(0u, Count(l_Session, l_rCase.m_MissingKind));
    }
}

// A finder library missing leaves its warning, also when a later step of the same start forgives a failure
// of its own (here an item of the link finder whose slot path cannot be read).
TEST(HotPlug, ForgivenFailureKeepsTheWarning)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(std::string("station name=\"Remote\" ident-writes=yes\n") + kHost +
                                            "pxi1-controller ghost-controller chassis=box vendor=\"Orrin Instruments\" "
                                            "model=\"OR-R1\" path=\"no path\"\n" +
                                            kRemoteChassis));
    ASSERT_TRUE(nKavriSimulator::SetLibraryAbsent("qxcmmu.dll", true));
    cSession l_Session;
    EXPECT_EQ(KAVRI_WARNING_PERIPHERAL_MISSING, l_Session.Result());
}

namespace
{

// A remote controller model of the maker, whose link needs no card of its own: the model names the link.
std::string ImplicitLinkFiles(const std::string& a_rModel, const std::string& a_rControllerTypes)
{
    return "file rm \"Hardware Descriptions\\Controllers\\" + a_rModel +
           ".ini\"\n[Controller]\nType = Bridge\nVendor = Velmora\nModel = " + a_rModel +
           "\nRequireUserID = Yes\nIntegrated = No\nPossibleLinkTypes = " + a_rControllerTypes +
           "\n[Bridge]\nFunctionList = 0\n[Function0]\nType = ExternalBridge\nManufCode = 1B4E\nModelCode = 8D41\nend\n"
           "file rm \"UpstreamZUB\\" +
           a_rModel + ".ini\"\n[UpstreamZUB]\nVendor = Velmora\nModel = " + a_rModel +
           "\nDownstreamImplicit = Yes\nIsController = No\nInterfaceToHost = PXI1\nTopologyDepth = 0\n"
           "PossibleLinkTypes = Copper x4\nend\n";
}

} // namespace

// The implicit link card of a remote controller follows the controller's identity: a new identity that
// names another link replaces the card (and checks the new pair), and no identity leaves no card.
TEST(HotPlug, ImplicitLinkCardFollowsTheControllerIdentity)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(std::string("station name=\"Links\" ident-writes=yes\n") + kHost +
                                            ImplicitLinkFiles("VX-R20", "Copper x4") +
                                            ImplicitLinkFiles("VX-R21", "Fiber x1")));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    uint64_t l_Controller = 0, l_Chassis = 0;
    ASSERT_EQ(0, Kavri_CreatePxi1ControllerAndChassis(l_Session, "Velmora", "VX-R20", "18", &l_Controller, &l_Chassis));
    const auto l_Cards = [&] {
        std::vector<std::string> l_Models;
        for (uint32_t l_Index = 0; l_Index < Count(l_Session, KAVRI_KIND_PXI1_LINK_CARD); ++l_Index)
            l_Models.push_back(TextAttribute(l_Session, ComponentList(l_Session, KAVRI_KIND_PXI1_LINK_CARD).at(l_Index),
                                             KAVRI_ATTR_MODEL));
        return l_Models;
    };
    ASSERT_EQ(std::vector<std::string>{"VX-R20"}, l_Cards());
    const uint64_t l_First = ComponentList(l_Session, KAVRI_KIND_PXI1_LINK_CARD).at(0);

    cRecords l_Records;
    ASSERT_EQ(0, l_Records.Register(l_Session, KAVRI_NOTIFY_ALL));
    l_Records.Clear();
    ASSERT_EQ(0, Kavri_IdentifyPxi1Controller(l_Session, l_Controller, "Velmora", "VX-R21"));
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
    EXPECT_EQ(std::vector<std::string>{"VX-R21"}, l_Cards());
    bool l_FirstRemoved = false, l_Checked = false;
    for (const auto& l_rRecord : l_Records.Records())
    {
        l_FirstRemoved = l_FirstRemoved || (l_rRecord.type == KAVRI_NOTIFY_REMOVED && l_rRecord.handle == l_First);
        // The new pair has no common link type: the check that ran for it says so.
        l_Checked = l_Checked || (l_rRecord.type == KAVRI_NOTIFY_FAILURE && l_rRecord.status.code == -313033);
    }
    EXPECT_TRUE(l_FirstRemoved);
    EXPECT_TRUE(l_Checked);

    ASSERT_EQ(0, Kavri_IdentifyPxi1Controller(l_Session, l_Controller, "", ""));
    EXPECT_TRUE(l_Cards().empty());
}

// Another maker's chassis descriptions in the shared folder that pass a kind's tests but name no vendor:
// the start still finds every PXI Express chassis in its chassis, and a PXI-1 chassis can be identified.
TEST(HotPlug, ForeignDescriptionWithoutVendorHidesNoChassis)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(
        nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack") +
        "file pxisa \"Foreign E.ini\"\n[Chassis]\nModel = FE-1\nTriggerBusList = 1\nStarSystemTimingSetList = 1\n"
        "end\nfile pxisa \"Foreign 1.ini\"\n[Chassis]\nModel = F1-1\nTriggerBusList = 1\nend\n"));
    cSession l_Session;
    ASSERT_EQ(0, l_Session.Result());
    EXPECT_EQ(3u, Count(l_Session, KAVRI_KIND_PXIE_CHASSIS));
    for (uint64_t l_Controller : ComponentList(l_Session, KAVRI_KIND_PXIE_REMOTE_CONTROLLER))
    {
        uint64_t l_Chassis = 0;
        EXPECT_EQ(0, Kavri_GetContainingChassis(l_Session, l_Controller, &l_Chassis));
    }
    const uint64_t l_Left = Pxi1ChassisOf(l_Session, "TL-R2");
    ASSERT_NE(0u, l_Left);
    EXPECT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Left, "Tamsin Labs", "TL-8"));
}

// A remote PXI-1 controller that the link finder lists, of a model that nothing describes, whose chassis
// neither system file holds yet (cabled, not yet identified): it has no place in the model, and neither a
// re-enumeration nor a signal of the services announces anything for it.
TEST(HotPlug, UndescribedControllerWithoutChassisIsNeverAnnounced)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(OddChassisRack() + kRemoteChassis));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    EXPECT_EQ(0u, FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "OR-R1"));
    cRecords l_Changes, l_System;
    ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    const tKavriNotificationFilter l_AnyKind = {0, KAVRI_KINDS_ALL, {}};
    ASSERT_EQ(0, l_System.Register(l_Session, KAVRI_NOTIFY_SYSTEM_CHANGED, &l_AnyKind));
    ExpectQuietRefresh(l_Session, l_Changes);
    l_System.Clear();
    nKavriSimulator::RaiseSignal(kSignalSystemChanged);
    ASSERT_TRUE(l_System.WaitFor(IsSystemChanged));
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
    for (const auto& l_rRecord : l_Changes.Records())
        ADD_FAILURE() << "a signal for an unchanged station posted type " << l_rRecord.type;
    EXPECT_EQ(0u, FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "OR-R1"));
}

namespace
{

// Two described remote PXI-1 controllers that the link finder lists at one place (00,E0): a faulty finder
// gives the second one the slot path of the first one's chassis.
std::string TwiceListedPlaceRack()
{
    return std::string("station name=\"Twice\" ident-writes=yes\n") + kHost +
           "bridge box-port on=host at=1C.0 ids=1B4E:8A20\n"
           "bridge box-entry on=box-port at=00.0 ids=1B4E:8D31 in=box\n"
           "pxi1-chassis box entry=box-entry slots=2-8:box-entry/0F\n"
           "pxi1-controller box-controller chassis=box vendor=\"Tamsin Labs\" model=\"TL-R2\"\n"
           "bridge ghost-port on=host at=1B.0 ids=1B4E:8A20\n"
           "bridge ghost-entry on=ghost-port at=00.0 ids=1B4E:8D31 in=ghost\n"
           "pxi1-chassis ghost entry=ghost-entry slots=2-8:ghost-entry/0F\n"
           "pxi1-controller ghost-controller chassis=ghost vendor=\"Tamsin Labs\" model=\"TL-R2\" "
           "path=\"00,E0\"\n" +
           std::string(kTamsinRemoteController);
}

} // namespace

// A place that the link finder lists twice holds one controller, at the start and when the second item
// appears at run time; the station then refreshes quietly and still notices a chassis that leaves.
TEST(HotPlug, PlaceListedTwiceHoldsOneController)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(TwiceListedPlaceRack()));
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::Unplug("ghost", &l_Error)) << l_Error;
    {
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        const uint64_t l_Chassis = ComponentList(l_Session, KAVRI_KIND_PXI1_CHASSIS).at(0);
        const uint64_t l_Controller = ControllerOf(l_Session, l_Chassis);
        cRecords l_Changes, l_System, l_Failures;
        ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
        const tKavriNotificationFilter l_AnyKind = {0, KAVRI_KINDS_ALL, {}};
        ASSERT_EQ(0, l_System.Register(l_Session, KAVRI_NOTIFY_SYSTEM_CHANGED, &l_AnyKind));
        ASSERT_EQ(0, l_Failures.Register(l_Session, KAVRI_NOTIFY_FAILURE, &l_AnyKind));
        ASSERT_NO_FATAL_FAILURE(PlugAndWait(l_System, "ghost", true));
        ExpectQuietRefresh(l_Session, l_Changes);
        EXPECT_EQ(l_Controller, ControllerOf(l_Session, l_Chassis));
        EXPECT_EQ(1u, Count(l_Session, KAVRI_KINDS_CONTROLLERS));

        // Once neither item is listed, the controller goes.
        ASSERT_NO_FATAL_FAILURE(PlugAndWait(l_System, "ghost", false));
        ASSERT_NO_FATAL_FAILURE(PlugAndWait(l_System, "box", false));
        EXPECT_LE(0, Kavri_ReenumerateSystem(l_Session));
        ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
        EXPECT_EQ(0u, FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "TL-R2"));
        for (const auto& l_rRecord : l_Failures.Records())
            ADD_FAILURE() << "a refresh failed with " << l_rRecord.status.code;
    }

    ASSERT_NO_FATAL_FAILURE(InstallRackText(TwiceListedPlaceRack()));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    EXPECT_EQ(1u, Count(l_Session, KAVRI_KINDS_CONTROLLERS));
    EXPECT_EQ(1u, Count(l_Session, KAVRI_KIND_PXI1_CHASSIS));
}

namespace
{

// A PXI Express chassis of model K-4 with a remote controller of model KR-2, on root port a_Device.
std::string KestrelChassis(const std::string& a_rName, const char* a_pDevice, const std::string& a_rSerial,
                           const std::string& a_rControllerSettings)
{
    return "bridge " + a_rName + "-port on=host at=" + a_pDevice + ".0 ids=1B4E:8A30\n" + "bridge " + a_rName +
           "-bridge on=" + a_rName + "-port at=00.0 ids=2C77:0410 in=" + a_rName + "\n" + "pxie-chassis " + a_rName +
           " vendor=\"Kestrel Test\" model=\"K-4\" serial=\"" + a_rSerial + "\" slots=4\n" + "pxie-controller " +
           a_rName + "-controller chassis=" + a_rName +
           " kind=remote vendor=\"Kestrel Test\" model=\"KR-2\" at=" + a_rName + "-bridge" + a_rControllerSettings +
           "\n";
}

// Each component's key: vendor, model, and serial number (chassis) or instance name (controllers).
std::vector<std::string> Keys(uint64_t a_Session, uint32_t a_KindMask, uint32_t a_Third)
{
    std::vector<std::string> l_Keys;
    for (uint64_t l_Handle : ComponentList(a_Session, a_KindMask))
        l_Keys.push_back(TextAttribute(a_Session, l_Handle, KAVRI_ATTR_VENDOR) + "/" +
                         TextAttribute(a_Session, l_Handle, KAVRI_ATTR_MODEL) + "/" +
                         TextAttribute(a_Session, l_Handle, a_Third));
    std::sort(l_Keys.begin(), l_Keys.end());
    return l_Keys;
}

} // namespace

// Two chassis without serial numbers, or two controller instances named alike, are one key of the system
// description files: the model holds one component of it and warns of the one it passes over, and every
// other component is taken in with its own key. Instances that the rack does not name are named apart.
TEST(HotPlug, RepeatedKeyMakesOneComponent)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(
        std::string("station name=\"Repeated\" ident-writes=yes\n") + kHost + KestrelChassis("blank1", "01", "", "") +
        KestrelChassis("blank2", "02", "", "") + KestrelChassis("same1", "03", "K4-3", " instance=\"KR-2 twin\"") +
        KestrelChassis("same2", "04", "K4-4", " instance=\"KR-2 twin\"") + KestrelChassis("own", "05", "K4-5", "") +
        "file pxisa \"K-4.ini\"\n[Chassis]\nVendor = Kestrel Test\nModel = K-4\nTriggerBusList = 1\n"
        "StarSystemTimingSetList = 1\nSlotList = 1,2,3,4\nend\n"));
    cSession l_Session;
    EXPECT_EQ(KAVRI_WARNING_PERIPHERAL_MISSING, l_Session.Result());
    const std::vector<std::string> l_Chassis = Keys(l_Session, KAVRI_KIND_PXIE_CHASSIS, KAVRI_ATTR_SERIAL_NUMBER);
    EXPECT_EQ((std::vector<std::string>{"Kestrel Test/K-4/", "Kestrel Test/K-4/K4-3", "Kestrel Test/K-4/K4-4",
                                        "Kestrel Test/K-4/K4-5"}),
              l_Chassis);
    const std::vector<std::string> l_Controllers = Keys(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_INSTANCE_NAME);
    EXPECT_EQ(4u, l_Controllers.size());
    EXPECT_EQ(l_Controllers.end(), std::adjacent_find(l_Controllers.begin(), l_Controllers.end()));
    EXPECT_EQ(1, std::count(l_Controllers.begin(), l_Controllers.end(), "Kestrel Test/KR-2/KR-2 twin"));

    // Every chassis that has a controller has the one whose number it carries, and names it back.
    for (uint64_t l_Handle : ComponentList(l_Session, KAVRI_KIND_PXIE_CHASSIS))
    {
        uint64_t l_Controller = 0;
        if (Kavri_GetControllerFromChassis(l_Session, l_Handle, &l_Controller) != 0) continue;
        uint64_t l_Back = 0;
        EXPECT_EQ(0, Kavri_GetContainingChassis(l_Session, l_Controller, &l_Back));
        EXPECT_EQ(l_Handle, l_Back);
    }
    cRecords l_Changes;
    ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    ExpectQuietRefresh(l_Session, l_Changes);
    EXPECT_EQ(l_Chassis, Keys(l_Session, KAVRI_KIND_PXIE_CHASSIS, KAVRI_ATTR_SERIAL_NUMBER));
}

// Two PXI Express link cards that the link finder lists with one vendor, model and instance id are one
// card of the model, with the warning.
TEST(HotPlug, RepeatedLinkCardKeyMakesOneCard)
{
    ASSERT_NO_FATAL_FAILURE(
        InstallRackText(nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack") +
                        "link-card twin-elink kind=pxie chassis=aux slot=3 vendor=\"Velmora\" model=\"VX-Link E\" "
                        "id=LINK3 at=aux-port2/01.0\n"));
    cSession l_Session;
    EXPECT_EQ(KAVRI_WARNING_PERIPHERAL_MISSING, l_Session.Result());
    EXPECT_EQ(1u, Count(l_Session, KAVRI_KIND_PXIE_LINK_CARD));
    cRecords l_Changes;
    ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    ExpectQuietRefresh(l_Session, l_Changes);
}

// A faulty link finder that lists a described remote controller at the place of the host's own embedded
// controller: the start keeps the host's controller there, and no second one.
TEST(HotPlug, EmbeddedControllerKeepsItsPlaceFromTheFinder)
{
    ASSERT_NO_FATAL_FAILURE(
        InstallRackText(nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"embedded.rack") +
                        "bridge far-port on=host at=1B.0 ids=1B4E:8A20\n"
                        "bridge far-entry on=far-port at=00.0 ids=1B4E:8D31 in=far\n"
                        "pxi1-chassis far entry=far-entry slots=2-8:far-entry/0F\n"
                        "pxi1-controller far-controller chassis=far vendor=\"Tamsin Labs\" model=\"TL-R2\" "
                        "path=\"F0\"\n" +
                        std::string(kTamsinRemoteController)));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    EXPECT_EQ(1u, Count(l_Session, KAVRI_KINDS_CONTROLLERS));
    EXPECT_EQ(1u, Count(l_Session, KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER));
    EXPECT_NE(0u, FindByText(l_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "VX-8150"));
    cRecords l_Changes;
    ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    ExpectQuietRefresh(l_Session, l_Changes);
}

// The host identification fails at the start, and the host's chassis, which "pxiident.ini" holds, gets an
// unidentified stand-in; once the identification runs again, the host's own controller takes the
// stand-in's place.
TEST(HotPlug, HostControllerReplacesItsStandIn)
{
    ASSERT_NO_FATAL_FAILURE(
        InstallWithIdentFile(nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"embedded.rack"),
                             "[UnidentifiedChassis1]\nEntryBridgeSlotPath = \"F0\"\nUserCreated = \"false\"\n"));
    ASSERT_TRUE(nKavriSimulator::FailCall("qxcntdrv.dll!QXCNTDRV_openController", 0, -52005));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    ASSERT_TRUE(nKavriSimulator::ClearFailures());
    const uint64_t l_Chassis = ComponentList(l_Session, KAVRI_KIND_PXI1_CHASSIS).at(0);
    EXPECT_EQ(1u, U32Attribute(l_Session, ControllerOf(l_Session, l_Chassis), KAVRI_ATTR_UNIDENTIFIED));
    EXPECT_LE(0, Kavri_ReenumerateSystem(l_Session));
    const uint64_t l_Host = ControllerOf(l_Session, l_Chassis);
    EXPECT_EQ(1u, Count(l_Session, KAVRI_KINDS_CONTROLLERS));
    EXPECT_EQ("VX-8150", TextAttribute(l_Session, l_Host, KAVRI_ATTR_MODEL));
    EXPECT_EQ(KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER, U32Attribute(l_Session, l_Host, KAVRI_ATTR_COMPONENT_KIND));
}

namespace
{

// A PXI Express chassis of a_rModel with a remote controller, on root port a_pDevice, and the chassis
// description of that model with the given lists. Each model is described in one way only in this program:
// the description database keeps what it has read of a file until the process ends.
std::string DescribedChassis(const std::string& a_rName, const char* a_pDevice, const std::string& a_rModel,
                             const std::string& a_rLists)
{
    return "bridge " + a_rName + "-port on=host at=" + a_pDevice + ".0 ids=1B4E:8A30\n" + "bridge " + a_rName +
           "-bridge on=" + a_rName + "-port at=00.0 ids=2C77:0410 in=" + a_rName + "\n" + "pxie-chassis " + a_rName +
           " vendor=\"Kestrel Test\" model=\"" + a_rModel + "\" serial=\"" + a_rName + "-1\" slots=4\n" +
           "pxie-controller " + a_rName + "-controller chassis=" + a_rName +
           " kind=remote vendor=\"Kestrel Test\" model=\"KR-2\" at=" + a_rName + "-bridge\n" + "file pxisa \"" +
           a_rModel + ".ini\"\n[Chassis]\nVendor = Kestrel Test\nModel = " + a_rModel +
           "\nStarSystemTimingSetList = 1\n" + a_rLists + "end\n";
}

// Two usable chassis, and chassis whose descriptions the database takes in but whose lists cannot be read.
const std::initializer_list<const char*> kUnusableChassis = {"bad-buses", "bad-slots", "no-slots", "big-slot"};

std::string UnusableDescriptionRack()
{
    const std::string l_Good = "TriggerBusList = 1\nSlotList = 1,2,3,4\n";
    return std::string("station name=\"Unusable\" ident-writes=yes\n") + kHost +
           DescribedChassis("good1", "01", "K-4", l_Good) + DescribedChassis("good2", "02", "K-4", l_Good) +
           DescribedChassis("bad-buses", "03", "K-4 BB", "TriggerBusList = banana\nSlotList = 1,2,3,4\n") +
           DescribedChassis("bad-slots", "04", "K-4 BS", "TriggerBusList = 1\nSlotList = 1,x,3,4\n") +
           DescribedChassis("no-slots", "05", "K-4 NS", "TriggerBusList = 1\n") +
           DescribedChassis("big-slot", "06", "K-4 LS", "TriggerBusList = 1\nSlotList = 1,99999999999\n");
}

} // namespace

// A chassis whose description cannot be used (its lists do not read) is left out as one without a
// description is, at the start and when it is plugged in later; the rest of the station is taken in, and the
// model still follows the station and takes changes.
TEST(HotPlug, ChassisWithUnusableDescriptionLeavesTheRestOfTheStation)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(UnusableDescriptionRack()));
    {
        cSession l_Session;
        ASSERT_EQ(0, l_Session.Result());
        EXPECT_EQ(2u, Count(l_Session, KAVRI_KINDS_CHASSIS));
        EXPECT_EQ(6u, Count(l_Session, KAVRI_KINDS_CONTROLLERS));
        cRecords l_Changes;
        ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
        ExpectQuietRefresh(l_Session, l_Changes);
    }

    ASSERT_NO_FATAL_FAILURE(InstallUnplugged(UnusableDescriptionRack(), kUnusableChassis));
    cSession l_Session;
    ASSERT_EQ(0, l_Session.Result());
    cRecords l_System, l_Failures;
    ASSERT_NO_FATAL_FAILURE(ListenForSystemChangesAndFailures(l_Session, l_System, l_Failures));
    for (const char* l_pName : kUnusableChassis) ASSERT_NO_FATAL_FAILURE(PlugAndWait(l_System, l_pName, true));
    EXPECT_EQ(2u, Count(l_Session, KAVRI_KINDS_CHASSIS));
    EXPECT_EQ(6u, Count(l_Session, KAVRI_KINDS_CONTROLLERS));

    const uint64_t l_Second = FindByText(l_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_SERIAL_NUMBER, "good2-1");
    ASSERT_NE(0u, l_Second);
    ASSERT_NO_FATAL_FAILURE(PlugAndWait(l_System, "good2", false));
    EXPECT_EQ(1u, U32Attribute(l_Session, l_Second, KAVRI_ATTR_DISABLED));
    const uint64_t l_First = FindByText(l_Session, KAVRI_KINDS_CHASSIS, KAVRI_ATTR_SERIAL_NUMBER, "good1-1");
    const uint32_t l_Number = 9;
    EXPECT_EQ(0, Kavri_SetAttribute(l_Session, l_First, KAVRI_ATTR_CHASSIS_NUMBER, &l_Number));
    EXPECT_EQ(0, Kavri_ReenumerateSystem(l_Session));
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
    for (const auto& l_rRecord : l_Failures.Records())
        ADD_FAILURE() << "a refresh or a change failed with " << l_rRecord.status.code;
}

namespace
{

// Another process's edit of "pxiident.ini": the file without a_rSection, its time moved on so that this
// process sees the change at its next refresh.
void RemoveIdentSection(const std::string& a_rSection)
{
    std::string l_Text = IdentFile();
    const size_t l_Begin = l_Text.find(a_rSection);
    ASSERT_NE(std::string::npos, l_Begin) << a_rSection;
    const size_t l_End = l_Text.find("\n[", l_Begin);
    l_Text.erase(l_Begin, l_End == std::string::npos ? std::string::npos : l_End + 1 - l_Begin);
    const std::wstring l_Path = RmFolder() + L"pxiident.ini";
    nKavriTest::WriteFileBytes(l_Path, l_Text);
    nKavriTest::SetLastWriteTime(l_Path, nKavriTest::LastWriteTime(l_Path) + 3600 * nKavriTest::kFileTimeOneSecond);
}

} // namespace

// Another program names an identified PXI-1 chassis in "pxiident.ini" as a model whose description this
// process cannot use. The chassis keeps what it had, the file keeps that record, and the rest of the station
// still refreshes and takes changes.
TEST(HotPlug, RecordNamingAnUnusableModelLeavesTheChassisAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(
        InstallRackText(nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack") +
                        "\nfile pxisa \"VX-BAD.ini\"\n[Chassis]\nVendor = Velmora\nModel = VX-BAD\n"
                        "TriggerBusList = 1,2,3\nSlotList = 1,x\nend\n"));
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    const uint64_t l_Right = Pxi1ChassisOf(l_Session, "VX-R18");
    const uint64_t l_Left = Pxi1ChassisOf(l_Session, "TL-R2");
    ASSERT_NE(0u, l_Right);
    ASSERT_NE(0u, l_Left);
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Right, "Velmora", "VX-1018"));
    cRecords l_System, l_Failures;
    ASSERT_NO_FATAL_FAILURE(ListenForSystemChangesAndFailures(l_Session, l_System, l_Failures));

    std::string l_Text = IdentFile();
    const size_t l_Model = l_Text.find("VX-1018");
    ASSERT_NE(std::string::npos, l_Model);
    l_Text.replace(l_Model, 7, "VX-BAD");
    const std::wstring l_Path = RmFolder() + L"pxiident.ini";
    nKavriTest::WriteFileBytes(l_Path, l_Text);
    nKavriTest::SetLastWriteTime(l_Path, nKavriTest::LastWriteTime(l_Path) + 3600 * nKavriTest::kFileTimeOneSecond);

    EXPECT_EQ(0, Kavri_ReenumerateSystem(l_Session));
    EXPECT_EQ("VX-1018", TextAttribute(l_Session, l_Right, KAVRI_ATTR_MODEL));
    EXPECT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Left, "Tamsin Labs", "TL-8"));
    const uint32_t l_Number = 9;
    EXPECT_EQ(0, Kavri_SetAttribute(l_Session, l_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Number));
    EXPECT_EQ(0, Kavri_ReenumerateSystem(l_Session));
    EXPECT_NE(std::string::npos, IdentFile().find("VX-BAD"));
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
    for (const auto& l_rRecord : l_Failures.Records())
        ADD_FAILURE() << "a refresh or a change failed with " << l_rRecord.status.code;
}

// With identification writes on, "pxiident.ini" is the record of the host's embedded controller: once another
// process has removed it there, a refresh removes it from the model, also while the host identification
// cannot run (no controller driver and no SMBIOS data, or a driver that fails).
TEST(HotPlug, EmbeddedControllerRemovedFromTheFileGoesWhileTheHostIsUnknown)
{
    struct tCase
    {
        const char* m_Name;
        const char* m_Host;        // the host line of embedded.rack, or null to keep it
        const char* m_FailingCall; // a controller driver call that fails after the start, or null
    };
    const tCase l_Cases[] = {
        {"no controller driver", "host manufacturer=\"Velmora\" product=\"Desk\" driver=no", nullptr},
        {"a controller driver that fails", nullptr, "qxcntdrv.dll!QXCNTDRV_openController"},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_Name);
        std::string l_Rack = nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"embedded.rack");
        const std::string l_Host = "host manufacturer=\"Velmora\" product=\"VX-8150 Embedded Controller\"";
        ASSERT_NE(std::string::npos, l_Rack.find(l_Host));
        if (l_rCase.m_Host) l_Rack.replace(l_Rack.find(l_Host), l_Host.size(), l_rCase.m_Host);
        // Without the driver the host's controller is known only from the file.
        ASSERT_NO_FATAL_FAILURE(InstallWithIdentFile(l_Rack, "[UnidentifiedChassis1]\n"
                                                             "EntryBridgeSlotPath = \"F0\"\n"
                                                             "UserCreated = \"false\"\n\n"
                                                             "[Controller]\n"
                                                             "Vendor = \"Velmora\"\n"
                                                             "Model = \"VX-8150\"\n"
                                                             "EntryBridgeSlotPath = \"F0\"\n"));
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        const std::vector<uint64_t> l_Embedded = ComponentList(l_Session, KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER);
        ASSERT_EQ(1u, l_Embedded.size());
        cRecords l_Changes;
        ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
        if (l_rCase.m_FailingCall)
        {
            ASSERT_TRUE(nKavriSimulator::FailCall(l_rCase.m_FailingCall, 0, -52005));
        }

        ASSERT_NO_FATAL_FAILURE(RemoveIdentSection("[Controller]"));
        EXPECT_LE(0, Kavri_ReenumerateSystem(l_Session));
        ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Session));
        EXPECT_EQ(0u, Count(l_Session, KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER));
        const auto l_Removed = l_Changes.OfType(KAVRI_NOTIFY_REMOVED);
        EXPECT_TRUE(std::any_of(l_Removed.begin(), l_Removed.end(), [&](const tKavriNotificationRecord& a_rRecord) {
            return a_rRecord.handle == l_Embedded[0];
        }));
        ExpectQuietRefresh(l_Session, l_Changes);
        EXPECT_EQ(0u, Count(l_Session, KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER));
        ASSERT_TRUE(nKavriSimulator::ClearFailures());
    }
}
