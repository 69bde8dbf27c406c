// Enumeration and lookup on the sample station: every component kind, the count protocol of the lists,
// the lookups by slot path and by containment, the class checks of each function, and the two attributes
// that the system description files and the bridge driver answer.
#include "system_test_support.h"

#include <algorithm>
#include <map>
#include <set>

using namespace nKavriSystemTest;

namespace
{

// One session on the sample station for the whole suite.
class Components : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        InstallSampleRack(L"sample.rack");
        s_pSession = new cSession;
    }
    static void TearDownTestSuite()
    {
        delete s_pSession;
        s_pSession = nullptr;
    }
    void SetUp() override { ASSERT_LE(0, s_pSession->Result()); }

    static uint64_t Session() { return s_pSession->Id(); }
    // The handles of a kind, by the model's kind attribute.
    static std::vector<uint64_t> OfKind(uint32_t a_Kind)
    {
        std::vector<uint64_t> l_Result;
        for (uint64_t l_Handle : ComponentList(Session(), KAVRI_KINDS_ALL))
            if (U32Attribute(Session(), l_Handle, KAVRI_ATTR_COMPONENT_KIND) == a_Kind) l_Result.push_back(l_Handle);
        return l_Result;
    }
    static cSession* s_pSession;
};

cSession* Components::s_pSession = nullptr;

} // namespace

TEST_F(Components, EveryKindOfTheStationIsListed)
{
    std::multiset<uint32_t> l_Kinds;
    for (uint64_t l_Handle : ComponentList(Session(), KAVRI_KINDS_ALL))
        l_Kinds.insert(U32Attribute(Session(), l_Handle, KAVRI_ATTR_COMPONENT_KIND));
    const std::multiset<uint32_t> l_Expected = {
        KAVRI_KIND_PXIE_CHASSIS,
        KAVRI_KIND_PXIE_CHASSIS,
        KAVRI_KIND_PXIE_CHASSIS,
        KAVRI_KIND_PXI1_CHASSIS,
        KAVRI_KIND_PXI1_CHASSIS,
        KAVRI_KIND_PXIE_EMBEDDED_CONTROLLER,
        KAVRI_KIND_PXIE_REMOTE_CONTROLLER | KAVRI_KIND_PXIE_LINK_CARD,
        KAVRI_KIND_PXIE_REMOTE_CONTROLLER,
        KAVRI_KIND_PXI1_REMOTE_CONTROLLER,
        KAVRI_KIND_PXI1_REMOTE_CONTROLLER,
        KAVRI_KIND_PXI1_MONITOR_CARD,
        KAVRI_KIND_PXIE_LINK_CARD,
        KAVRI_KIND_PXI1_LINK_CARD,
        KAVRI_KIND_PXI1_LINK_CARD, // the implicit card behind the Velmora remote controller
    };
    EXPECT_EQ(l_Expected, l_Kinds);
}

TEST_F(Components, ListsComeChassisFirstThenControllersThenPeripherals)
{
    const std::vector<uint64_t> l_All = ComponentList(Session(), KAVRI_KINDS_ALL);
    std::vector<uint64_t> l_Joined;
    for (uint32_t l_Mask : {KAVRI_KINDS_CHASSIS, KAVRI_KINDS_CONTROLLERS, KAVRI_KINDS_PERIPHERALS})
    {
        const std::vector<uint64_t> l_Part = ComponentList(Session(), l_Mask);
        EXPECT_TRUE(std::is_sorted(l_Part.begin(), l_Part.end()));
        l_Joined.insert(l_Joined.end(), l_Part.begin(), l_Part.end());
    }
    EXPECT_EQ(l_Joined, l_All);
    // A PXI Express remote controller that lists devices is a controller, never a peripheral.
    for (uint64_t l_Handle : ComponentList(Session(), KAVRI_KINDS_PERIPHERALS))
        EXPECT_EQ(0u, U32Attribute(Session(), l_Handle, KAVRI_ATTR_COMPONENT_KIND) & KAVRI_KINDS_CONTROLLERS);
    uint32_t l_Count = 0;
    EXPECT_EQ(0, Kavri_GetComponentCount(Session(), KAVRI_KINDS_ALL, &l_Count));
    EXPECT_EQ(l_All.size(), l_Count);
    EXPECT_EQ(0, Kavri_GetComponentCount(Session(), KAVRI_KIND_PXIE_CHASSIS, &l_Count));
    EXPECT_EQ(3u, l_Count);
}

TEST_F(Components, CountProtocol)
{
    uint32_t l_Needed = 0;
    ASSERT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL, Kavri_GetComponentList(Session(), KAVRI_KINDS_CHASSIS, nullptr, &l_Needed));
    ASSERT_EQ(5u, l_Needed);
    std::vector<uint64_t> l_Handles(8, 0);
    uint32_t l_Count = l_Needed - 1;
    EXPECT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL,
              Kavri_GetComponentList(Session(), KAVRI_KINDS_CHASSIS, l_Handles.data(), &l_Count));
    EXPECT_EQ(l_Needed, l_Count);
    EXPECT_EQ(0u, l_Handles[0]); // nothing copied
    EXPECT_EQ(0, Kavri_GetComponentList(Session(), KAVRI_KINDS_CHASSIS, l_Handles.data(), &l_Count));
    EXPECT_EQ(l_Needed, l_Count);
    const std::vector<uint64_t> l_Exact(l_Handles.begin(), l_Handles.begin() + l_Needed);
    l_Count = 8;
    std::fill(l_Handles.begin(), l_Handles.end(), 0);
    EXPECT_EQ(0, Kavri_GetComponentList(Session(), KAVRI_KINDS_CHASSIS, l_Handles.data(), &l_Count));
    EXPECT_EQ(8u, l_Count); // success never tells how many were copied
    EXPECT_EQ(l_Exact, std::vector<uint64_t>(l_Handles.begin(), l_Handles.begin() + l_Needed));
    EXPECT_EQ(0u, l_Handles[l_Needed]);

    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetComponentList(Session(), KAVRI_KINDS_CHASSIS, nullptr, &l_Count));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT,
              Kavri_GetComponentList(Session(), KAVRI_KINDS_CHASSIS, l_Handles.data(), nullptr));
    // A kind mask of nothing copies nothing, but still wants an array.
    l_Count = 0;
    EXPECT_EQ(0, Kavri_GetComponentList(Session(), 0, l_Handles.data(), &l_Count));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetComponentList(Session(), 0, nullptr, &l_Count));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetComponentCount(Session(), 0, nullptr));
}

TEST_F(Components, ChassisAndControllerNameEachOther)
{
    for (uint64_t l_Chassis : ComponentList(Session(), KAVRI_KINDS_CHASSIS))
    {
        uint64_t l_Controller = 0;
        ASSERT_EQ(0, Kavri_GetControllerFromChassis(Session(), l_Chassis, &l_Controller)) << l_Chassis;
        uint64_t l_Back = 0;
        EXPECT_EQ(0, Kavri_GetContainingChassis(Session(), l_Controller, &l_Back));
        EXPECT_EQ(l_Chassis, l_Back);
    }
}

TEST_F(Components, Pxi1ChassisAreFoundByTheirHopText)
{
    const uint64_t l_Right = Pxi1ChassisOf(Session(), "VX-R18");
    ASSERT_NE(0u, l_Right);
    const std::string l_Path = TextAttribute(Session(), l_Right, KAVRI_ATTR_SLOT_PATH);
    uint64_t l_Found = 0;
    EXPECT_EQ(0, Kavri_GetChassis(Session(), l_Path.c_str(), &l_Found));
    EXPECT_EQ(l_Right, l_Found);
    // The text form has no root bus, and its digits are upper-case.
    std::string l_Lower = l_Path;
    std::transform(l_Lower.begin(), l_Lower.end(), l_Lower.begin(), [](char a_C) { return char(tolower(a_C)); });
    ASSERT_NE(l_Lower, l_Path);
    EXPECT_EQ(KAVRI_ERROR_ITEM_NOT_FOUND, Kavri_GetChassis(Session(), l_Lower.c_str(), &l_Found));
    EXPECT_EQ(KAVRI_ERROR_ITEM_NOT_FOUND, Kavri_GetChassis(Session(), ("MR00:" + l_Path).c_str(), &l_Found));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetChassis(Session(), nullptr, &l_Found));

    // The controller lookup parses its text, root bus included.
    uint64_t l_Controller = 0, l_Expected = 0;
    ASSERT_EQ(0, Kavri_GetControllerFromChassis(Session(), l_Right, &l_Expected));
    EXPECT_EQ(0, Kavri_GetController(Session(), l_Path.c_str(), &l_Controller));
    EXPECT_EQ(l_Expected, l_Controller);
    EXPECT_EQ(0, Kavri_GetController(Session(), ("MR00:" + l_Path).c_str(), &l_Controller));
    EXPECT_EQ(KAVRI_ERROR_COMPONENT_NOT_FOUND,
              Kavri_GetController(Session(), ("MR01:" + l_Path).c_str(), &l_Controller));
    EXPECT_EQ(KAVRI_ERROR_COMPONENT_NOT_FOUND, Kavri_GetController(Session(), "1F", &l_Controller));
    EXPECT_GT(0, Kavri_GetController(Session(), "not a path", &l_Controller));

    // The root text of a chassis and of its controller.
    char l_Text[64];
    uint32_t l_Size = sizeof(l_Text);
    EXPECT_EQ(0, Kavri_GetChassisOrControllerRoot(Session(), l_Expected, l_Text, &l_Size));
    EXPECT_EQ(l_Path, l_Text);
    l_Size = 1;
    EXPECT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL, Kavri_GetChassisOrControllerRoot(Session(), l_Right, l_Text, &l_Size));
    EXPECT_EQ(l_Path.size() + 1, l_Size);
}

TEST_F(Components, PeripheralsOfAChassis)
{
    const uint64_t l_Main = OfKind(KAVRI_KIND_PXIE_CHASSIS).at(0);
    ASSERT_EQ("VX-1085", TextAttribute(Session(), l_Main, KAVRI_ATTR_MODEL));
    uint32_t l_Count = 0;
    ASSERT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL, Kavri_GetContainedPeripherals(Session(), l_Main, nullptr, &l_Count));
    std::vector<uint64_t> l_Handles(l_Count);
    ASSERT_EQ(0, Kavri_GetContainedPeripherals(Session(), l_Main, l_Handles.data(), &l_Count));
    std::set<uint32_t> l_Kinds;
    for (uint64_t l_Handle : l_Handles)
    {
        l_Kinds.insert(U32Attribute(Session(), l_Handle, KAVRI_ATTR_COMPONENT_KIND));
        uint64_t l_Chassis = 0;
        EXPECT_EQ(0, Kavri_GetContainingChassis(Session(), l_Handle, &l_Chassis));
        EXPECT_EQ(l_Main, l_Chassis);
    }
    EXPECT_EQ((std::set<uint32_t>{KAVRI_KIND_PXI1_LINK_CARD, KAVRI_KIND_PXIE_LINK_CARD}), l_Kinds);
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetContainedPeripherals(Session(), l_Main, nullptr, nullptr));
}

TEST_F(Components, DeviceBusAndFunctionComeFromTheSlotPath)
{
    const uint64_t l_Embedded = OfKind(KAVRI_KIND_PXIE_EMBEDDED_CONTROLLER).at(0);
    uint8_t l_Bus = 0, l_Device = 0, l_Function = 0;
    // One hop: the hop's device and function on the path's root bus.
    ASSERT_EQ("FB", TextAttribute(Session(), l_Embedded, KAVRI_ATTR_SLOT_PATH));
    EXPECT_EQ(0, Kavri_GetDeviceBusDevFunc(Session(), l_Embedded, &l_Bus, &l_Device, &l_Function));
    EXPECT_EQ(0x00, l_Bus);
    EXPECT_EQ(0x1F, l_Device);
    EXPECT_EQ(3, l_Function);
    // More hops: the bus behind the bridge one level up.
    const uint64_t l_Aux = OfKind(KAVRI_KIND_PXIE_REMOTE_CONTROLLER).at(0);
    EXPECT_EQ(0, Kavri_GetDeviceBusDevFunc(Session(), l_Aux, &l_Bus, &l_Device, &l_Function));
    EXPECT_EQ(0x81, l_Bus);
    EXPECT_EQ(0, l_Device);
    EXPECT_EQ(0, l_Function);
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetDeviceBusDevFunc(Session(), l_Aux, &l_Bus, nullptr, &l_Function));
}

TEST_F(Components, WrongClassesAndUnknownHandles)
{
    const uint64_t l_Pxie = OfKind(KAVRI_KIND_PXIE_CHASSIS).at(0);
    const uint64_t l_Monitor = OfKind(KAVRI_KIND_PXI1_MONITOR_CARD).at(0);
    const uint64_t l_Controller = OfKind(KAVRI_KIND_PXI1_REMOTE_CONTROLLER).at(0);
    const uint64_t l_Unknown = 999999;
    uint64_t l_Handle = 0;
    uint32_t l_Count = 16;
    uint8_t l_Buses[16];
    char l_Text[64];
    uint32_t l_Size = sizeof(l_Text);
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetChassisBusList(Session(), l_Pxie, l_Buses, &l_Count));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetControllerFromChassis(Session(), l_Controller, &l_Handle));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetContainingChassis(Session(), l_Pxie, &l_Handle));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetChassisOrControllerRoot(Session(), l_Monitor, l_Text, &l_Size));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetContainedPeripherals(Session(), l_Controller, nullptr, &l_Count));
    EXPECT_EQ(KAVRI_ERROR_COMPONENT_NOT_FOUND, Kavri_GetContainingChassis(Session(), l_Unknown, &l_Handle));
    EXPECT_EQ(KAVRI_ERROR_COMPONENT_NOT_FOUND,
              Kavri_GetAttribute(Session(), l_Unknown, KAVRI_ATTR_VENDOR, l_Text, &l_Size));
    uint32_t l_Source = 0;
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetTriggerRoute(Session(), l_Controller, 0, &l_Source));
    // An unidentified PXI-1 chassis has no buses to list.
    const uint64_t l_Left = Pxi1ChassisOf(Session(), "TL-R2");
    ASSERT_NE(0u, l_Left);
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_GetChassisBusList(Session(), l_Left, l_Buses, &l_Count));
    const tKavriLastStatus l_Last = LastStatus(Session());
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, l_Last.code);
}

// The two attributes that come from outside the model: the system-module key of a PXI Express chassis,
// built from its controller's entry in the system description files, and the bus behind a PXI-1 chassis's
// entry bridge, which the bridge driver answers for the chassis and for its controller.
TEST_F(Components, SystemModuleKeyNamesTheChassisController)
{
    const struct
    {
        const char* m_pChassisModel;
        const char* m_pKey;
    } l_Cases[] = {
        // An embedded controller has no AddressInfo: the key ends with the separator.
        {"VX-1085", "Velmora##VX-8420##VX-8420 QXSMBUS::0::31::3::0##"},
        {"OX-9", "Velmora##VX-Remote E##VX-Remote E #1##PXI0::4-0.0::INSTR"},
        {"K-4", "Kestrel Test##KR-2##KR-2 #1##PXI0::129-0.0::INSTR"},
    };
    for (const auto& l_rCase : l_Cases)
    {
        const uint64_t l_Chassis =
            FindByText(Session(), KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, l_rCase.m_pChassisModel);
        ASSERT_NE(0u, l_Chassis) << l_rCase.m_pChassisModel;
        EXPECT_EQ(l_rCase.m_pKey, TextAttribute(Session(), l_Chassis, KAVRI_ATTR_SYSTEM_MODULE_KEY));
    }
    int32_t l_Result = 0;
    TextAttribute(Session(), Pxi1ChassisOf(Session(), "VX-R18"), KAVRI_ATTR_SYSTEM_MODULE_KEY, &l_Result);
    EXPECT_EQ(KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED, l_Result);
}

TEST_F(Components, ChassisBusNumberIsTheBusBehindTheEntryBridge)
{
    // Buses are numbered depth-first from the root in the rack's order: the left chassis's entry bridge is
    // the ninth bridge below root bus 0, the right chassis's the eleventh.
    const struct
    {
        const char* m_pControllerModel;
        uint32_t m_Bus;
    } l_Cases[] = {{"TL-R2", 0x09}, {"VX-R18", 0x0B}};
    for (const auto& l_rCase : l_Cases)
    {
        const uint64_t l_Controller =
            FindByText(Session(), KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, l_rCase.m_pControllerModel);
        const uint64_t l_Chassis = Pxi1ChassisOf(Session(), l_rCase.m_pControllerModel);
        ASSERT_NE(0u, l_Chassis) << l_rCase.m_pControllerModel;
        EXPECT_EQ(l_rCase.m_Bus, U32Attribute(Session(), l_Chassis, KAVRI_ATTR_CHASSIS_BUS_NUMBER));
        EXPECT_EQ(l_rCase.m_Bus, U32Attribute(Session(), l_Controller, KAVRI_ATTR_CHASSIS_BUS_NUMBER));
    }
    int32_t l_Result = 0;
    const uint64_t l_Pxie = FindByText(Session(), KAVRI_KINDS_CHASSIS, KAVRI_ATTR_MODEL, "OX-9");
    U32Attribute(Session(), l_Pxie, KAVRI_ATTR_CHASSIS_BUS_NUMBER, &l_Result);
    EXPECT_EQ(KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED, l_Result);
    const uint64_t l_PxieController = FindByText(Session(), KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "KR-2");
    U32Attribute(Session(), l_PxieController, KAVRI_ATTR_CHASSIS_BUS_NUMBER, &l_Result);
    EXPECT_EQ(KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED, l_Result);
}

// A bridge driver that fails either of its two calls fails the read with its own code, for the chassis
// and for its controller alike, and the next read after it recovers is right again.
TEST_F(Components, ChassisBusNumberReportsTheBridgeDriversFailure)
{
    constexpr int32_t kDriverFailure = -27009;
    const uint64_t l_Chassis = Pxi1ChassisOf(Session(), "VX-R18");
    const uint64_t l_Controller = FindByText(Session(), KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, "VX-R18");
    ASSERT_NE(0u, l_Chassis);
    for (const char* l_pEntryPoint : {"QxPciBrd_FindBridgeBySlotPath", "QxPciBrd_GetAttributeU32"})
    {
        for (uint64_t l_Handle : {l_Chassis, l_Controller})
        {
            ASSERT_TRUE(nKavriSimulator::FailCall(l_pEntryPoint, 0, kDriverFailure));
            int32_t l_Result = 0;
            U32Attribute(Session(), l_Handle, KAVRI_ATTR_CHASSIS_BUS_NUMBER, &l_Result);
            ASSERT_TRUE(nKavriSimulator::ClearFailures());
            EXPECT_EQ(kDriverFailure, l_Result) << l_pEntryPoint;
            EXPECT_EQ(kDriverFailure, LastStatus(Session()).code) << l_pEntryPoint;
            EXPECT_EQ(0x0Bu, U32Attribute(Session(), l_Handle, KAVRI_ATTR_CHASSIS_BUS_NUMBER)) << l_pEntryPoint;
        }
    }
}
