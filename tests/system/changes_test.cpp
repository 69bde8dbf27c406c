// Changes through the C interface on the sample station with identification writes on: identification,
// chassis numbers, trigger routes and reservations, creation and deletion, batch updates, and the
// notifications they cause.
#include "system_test_support.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace nKavriSystemTest;

namespace
{

class Changes : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallSampleRack(L"sample.rack");
        ASSERT_LE(0, Kavri_Initialize(&m_Session));
        m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
        m_Left = Pxi1ChassisOf(m_Session, "TL-R2");
        ASSERT_NE(0u, m_Right);
        ASSERT_NE(0u, m_Left);
    }
    void TearDown() override { Kavri_Finalize(m_Session); }

    // The 18-slot chassis with three trigger buses, identified so that it can route.
    void IdentifyRight() { ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, m_Right, "Velmora", "VX-1018")); }
    uint32_t Route(uint32_t a_Line)
    {
        uint32_t l_Source = 99;
        EXPECT_EQ(0, Kavri_GetTriggerRoute(m_Session, m_Right, a_Line, &l_Source));
        return l_Source;
    }
    uint32_t Reservation(uint32_t a_Bus, uint32_t a_Line)
    {
        uint32_t l_Value = 99;
        EXPECT_EQ(0, Kavri_GetLineReservation(m_Session, m_Right, a_Bus, a_Line, &l_Value));
        return l_Value;
    }
    void Flush() { ASSERT_EQ(0, Kavri_FlushNotificationQueue(m_Session)); }

    uint64_t m_Session = 0;
    uint64_t m_Right = 0;
    uint64_t m_Left = 0;
};

} // namespace

TEST_F(Changes, IdentificationIsWrittenAndNotified)
{
    cRecords l_Records;
    ASSERT_EQ(0, l_Records.Register(m_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    EXPECT_EQ(1u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_UNIDENTIFIED));
    IdentifyRight();
    EXPECT_EQ("Velmora", TextAttribute(m_Session, m_Right, KAVRI_ATTR_VENDOR));
    EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
    EXPECT_EQ(0u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_UNIDENTIFIED));
    EXPECT_EQ(3u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_TRIGGER_BUS_COUNT));
    EXPECT_EQ(1u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_SUPPORTS_ROUTING));
    EXPECT_NE(std::string::npos, IdentFile().find("VX-1018"));

    uint32_t l_Count = 0;
    EXPECT_EQ(KAVRI_ERROR_BUFFER_TOO_SMALL, Kavri_GetChassisBusList(m_Session, m_Right, nullptr, &l_Count));
    EXPECT_EQ(3u, l_Count); // one bus behind each of the three segments

    Flush();
    bool l_Changed = false;
    for (const auto& l_rRecord : l_Records.OfType(KAVRI_NOTIFY_ATTRIBUTE_CHANGED))
        l_Changed = l_Changed || (l_rRecord.handle == m_Right && l_rRecord.kind == KAVRI_KIND_PXI1_CHASSIS &&
                                  l_rRecord.session == m_Session);
    EXPECT_TRUE(l_Changed);
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_IdentifyPxi1Chassis(m_Session, m_Right, nullptr, "VX-1018"));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_IdentifyPxi1Chassis(99, m_Right, nullptr, "VX-1018"));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_IdentifyPxi1Controller(m_Session, 0, "Velmora", "VX-R18"));
}

TEST_F(Changes, ReservationsFollowTheRoute)
{
    IdentifyRight();
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 4, KAVRI_ROUTE_FROM_BUS3));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS3, Route(4));
    EXPECT_EQ(KAVRI_RESERVATION_ROUTED, Reservation(1, 4));
    EXPECT_EQ(KAVRI_RESERVATION_ROUTED, Reservation(2, 4));
    EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(3, 4));
    EXPECT_EQ(KAVRI_ERROR_LINE_RESERVED, Kavri_SetLineReservation(m_Session, m_Right, 1, 4, KAVRI_RESERVATION_STATIC));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 4, KAVRI_ROUTE_NONE));
    for (uint32_t l_Bus = 1; l_Bus <= 3; ++l_Bus) EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(l_Bus, 4));
    EXPECT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 1, 4, KAVRI_RESERVATION_STATIC));
    EXPECT_EQ(KAVRI_ERROR_LINE_RESERVED, Kavri_SetTriggerRoute(m_Session, m_Right, 4, KAVRI_ROUTE_FROM_BUS2));

    uint32_t l_Value = 0;
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT,
              Kavri_GetTriggerRoute(m_Session, m_Right, KAVRI_TRIGGER_LINE_COUNT, &l_Value));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetTriggerRoute(m_Session, m_Right, 0, nullptr));
    EXPECT_EQ(KAVRI_ERROR_ITEM_NOT_FOUND, Kavri_SetTriggerRoute(m_Session, m_Right, 0, 4));
    EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT, Kavri_GetLineReservation(m_Session, m_Right, 4, 0, &l_Value));
    // An unidentified chassis has no trigger data.
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_GetTriggerRoute(m_Session, m_Left, 0, &l_Value));
}

TEST_F(Changes, ChassisNumberIsSetAndAClashFailsTheCommit)
{
    IdentifyRight();
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, m_Left, "Tamsin Labs", "TL-8"));
    uint64_t l_Other = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Other));
    cRecords l_Mine, l_Theirs;
    ASSERT_EQ(0, l_Mine.Register(m_Session, KAVRI_NOTIFY_FAILURE));
    ASSERT_EQ(0, l_Theirs.Register(l_Other, KAVRI_NOTIFY_FAILURE));

    const uint32_t l_Free = 9;
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Free));
    EXPECT_EQ(l_Free, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    const std::string l_Before = IdentFile();
    const uint32_t l_Taken = U32Attribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER);
    EXPECT_EQ(KAVRI_ERROR_CHASSIS_NUMBER_IN_USE,
              Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Taken));
    EXPECT_EQ(l_Free, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ(l_Before, IdentFile());
    EXPECT_EQ(KAVRI_ERROR_CHASSIS_NUMBER_IN_USE, LastStatus(m_Session).code);

    // The failure reaches every session once, naming the session that caused it.
    Flush();
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(l_Other));
    for (cRecords* l_pRecords : {&l_Mine, &l_Theirs})
    {
        const auto l_Failures = l_pRecords->OfType(KAVRI_NOTIFY_FAILURE);
        ASSERT_EQ(1u, l_Failures.size());
        EXPECT_EQ(KAVRI_ERROR_CHASSIS_NUMBER_IN_USE, l_Failures[0].status.code);
        EXPECT_EQ(m_Session, l_Failures[0].session);
    }
    EXPECT_EQ(KAVRI_ERROR_ATTRIBUTE_NOT_SUPPORTED,
              Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_SLOT_COUNT, &l_Free));
    Kavri_Finalize(l_Other);
}

TEST_F(Changes, BatchWritesNothingUntilItsFinish)
{
    IdentifyRight();
    const std::string l_Before = IdentFile();
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 2, KAVRI_ROUTE_FROM_BUS1));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, Route(2)); // the model changes at once
    EXPECT_EQ(l_Before, IdentFile());
    ASSERT_EQ(0, Kavri_FinishBatchUpdate(m_Session));
    EXPECT_NE(l_Before, IdentFile());
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, Route(2));
}

TEST_F(Changes, RevertedBatchLeavesNoTrace)
{
    IdentifyRight();
    const std::string l_Before = IdentFile();
    cRecords l_Records;
    ASSERT_EQ(0, l_Records.Register(m_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    for (int l_Round = 0; l_Round < 2; ++l_Round)
    {
        // The second round starts from what the first one reverted: the abandoned route must not come back.
        ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
        if (l_Round == 0)
        {
            ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 6, KAVRI_ROUTE_FROM_BUS2));
        }
        ASSERT_EQ(0, Kavri_RevertBatchUpdate(m_Session));
        EXPECT_EQ(KAVRI_ROUTE_NONE, Route(6)) << "round " << l_Round;
        EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(1, 6)) << "round " << l_Round;
    }
    // The reverts posted nothing, and a commit after them writes none of the abandoned change: the library
    // built again from the file shows none of it.
    Flush();
    EXPECT_TRUE(l_Records.Records().empty());
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 1, KAVRI_ROUTE_FROM_BUS3));
    EXPECT_EQ(KAVRI_ROUTE_NONE, Route(6));
    EXPECT_NE(l_Before, IdentFile());
    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS3, Route(1));
    EXPECT_EQ(KAVRI_ROUTE_NONE, Route(6));
}

TEST_F(Changes, BatchRefusesWhatItCannotHold)
{
    IdentifyRight();
    EXPECT_EQ(KAVRI_ERROR_NO_BATCH_UPDATE, Kavri_RevertBatchUpdate(m_Session));
    EXPECT_EQ(KAVRI_ERROR_NO_BATCH_UPDATE, Kavri_FinishBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    uint64_t l_Controller = 0, l_Chassis = 0;
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_StartBatchUpdate(m_Session));
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_ReenumerateSystem(m_Session));
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_IdentifyPxi1Chassis(m_Session, m_Left, "Tamsin Labs", "TL-8"));
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_DeleteComponent(m_Session, m_Left));
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED,
              Kavri_CreatePxi1ControllerAndChassis(m_Session, "Home Made", "HM-1", "18", &l_Controller, &l_Chassis));
    // The first batch is still active and takes changes.
    EXPECT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 3, KAVRI_ROUTE_FROM_BUS3));
    ASSERT_EQ(0, Kavri_RevertBatchUpdate(m_Session));
    EXPECT_EQ(KAVRI_ROUTE_NONE, Route(3));

    // Nothing of the batch is held any more: another thread gets the lock.
    int32_t l_Result = 1;
    std::thread([&] { l_Result = Kavri_SetTriggerRoute(m_Session, m_Right, 3, KAVRI_ROUTE_FROM_BUS3); }).join();
    EXPECT_EQ(0, l_Result);
}

TEST_F(Changes, FinalisingTheBatchSessionOnItsThreadEndsTheBatch)
{
    IdentifyRight();
    uint64_t l_Other = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Other));
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 5, KAVRI_ROUTE_FROM_BUS1));
    // Another session's changing call waits for the batch.
    HANDLE l_Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int32_t l_Result = 1;
    std::thread l_Waiter([&] {
        l_Result = Kavri_SetLineReservation(l_Other, m_Right, 2, 7, KAVRI_RESERVATION_STATIC);
        SetEvent(l_Done);
    });
    Kavri_Finalize(m_Session);
    m_Session = l_Other; // finalised by the fixture
    const bool l_Finished = WaitForSingleObject(l_Done, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(l_Finished);
    if (!l_Finished) l_Waiter.detach();
    if (l_Finished) l_Waiter.join();
    CloseHandle(l_Done);
    EXPECT_EQ(0, l_Result);
    // The batch's change went with it.
    EXPECT_EQ(KAVRI_ROUTE_NONE, Route(5));
}

TEST_F(Changes, FailedCreationLeavesNothingBehind)
{
    uint32_t l_Before = 0;
    ASSERT_EQ(0, Kavri_GetComponentCount(m_Session, KAVRI_KINDS_ALL, &l_Before));
    cRecords l_Records;
    ASSERT_EQ(0, l_Records.Register(m_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    const std::string l_File = IdentFile();
    uint64_t l_Controller = 0, l_Chassis = 0;
    // A remote controller of a described model is made by the system, never by the user.
    EXPECT_EQ(KAVRI_ERROR_REMOTE_CONTROLLER_MODEL,
              Kavri_CreatePxi1ControllerAndChassis(m_Session, "Tamsin Labs", "TL-R2", "18", &l_Controller, &l_Chassis));
    uint32_t l_After = 0;
    ASSERT_EQ(0, Kavri_GetComponentCount(m_Session, KAVRI_KINDS_ALL, &l_After));
    EXPECT_EQ(l_Before, l_After);
    // A later commit writes no forgotten chassis, and the same slot path can be used again.
    IdentifyRight();
    const char* l_pSection = "EntryBridgeSlotPath = \"18\"";
    EXPECT_EQ(std::string::npos, IdentFile().find(l_pSection));
    ASSERT_EQ(0, Kavri_CreatePxi1ControllerAndChassis(m_Session, "Home Made", "HM-1", "18", &l_Controller, &l_Chassis));
    uint64_t l_Container = 0;
    EXPECT_EQ(0, Kavri_GetContainingChassis(m_Session, l_Controller, &l_Container));
    EXPECT_EQ(l_Chassis, l_Container);
    EXPECT_EQ(1u, U32Attribute(m_Session, l_Chassis, KAVRI_ATTR_USER_CREATED));
    EXPECT_EQ(1u, U32Attribute(m_Session, l_Controller, KAVRI_ATTR_USER_CREATED));
    EXPECT_NE(std::string::npos, IdentFile().find(l_pSection));
    Flush();
    std::vector<uint64_t> l_Added;
    for (const auto& l_rRecord : l_Records.OfType(KAVRI_NOTIFY_ADDED)) l_Added.push_back(l_rRecord.handle);
    std::sort(l_Added.begin(), l_Added.end());
    std::vector<uint64_t> l_Expected = {l_Controller, l_Chassis};
    std::sort(l_Expected.begin(), l_Expected.end());
    EXPECT_EQ(l_Expected, l_Added);

    l_Records.Clear();
    ASSERT_EQ(0, Kavri_DeleteComponent(m_Session, l_Chassis));
    Flush();
    bool l_Removed = false;
    for (const auto& l_rRecord : l_Records.OfType(KAVRI_NOTIFY_REMOVED))
        l_Removed = l_Removed || l_rRecord.handle == l_Chassis;
    EXPECT_TRUE(l_Removed);
    const uint64_t l_Monitor = ComponentList(m_Session, KAVRI_KIND_PXI1_MONITOR_CARD).at(0);
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_DeleteComponent(m_Session, l_Monitor));
    EXPECT_EQ(KAVRI_ERROR_COMPONENT_NOT_FOUND, Kavri_DeleteComponent(m_Session, 999999));
}

TEST_F(Changes, ReenumerationKeepsTheModel)
{
    IdentifyRight();
    const std::vector<uint64_t> l_Before = ComponentList(m_Session, KAVRI_KINDS_ALL);
    EXPECT_LE(0, Kavri_ReenumerateSystem(m_Session));
    EXPECT_EQ(l_Before, ComponentList(m_Session, KAVRI_KINDS_ALL));
    EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
}

namespace
{

int32_t Throw(const tKavriNotificationRecord*, uint64_t)
{
    throw std::runtime_error("callback failure");
}

// Calls a query export from inside the report, as a callback may.
int32_t CountFromCallback(const tKavriNotificationRecord* a_pRecord, uint64_t a_Context)
{
    uint32_t l_Count = 0;
    if (Kavri_GetComponentCount(a_pRecord->session, KAVRI_KINDS_ALL, &l_Count) == 0)
        ++*reinterpret_cast<uint32_t*>(a_Context);
    return 0;
}

} // namespace

TEST_F(Changes, RegistrationReportsWhatExists)
{
    cRecords l_Chassis, l_Exists;
    tKavriNotificationFilter l_Filter{};
    l_Filter.handle = m_Right; // not applied to the report
    l_Filter.kindMask = KAVRI_KINDS_CHASSIS;
    ASSERT_EQ(0, l_Chassis.Register(m_Session, KAVRI_NOTIFY_ALL, &l_Filter));
    EXPECT_EQ(5u, l_Chassis.OfType(KAVRI_NOTIFY_EXISTS).size());
    for (DWORD l_Thread : l_Chassis.m_Threads) EXPECT_EQ(GetCurrentThreadId(), l_Thread);

    ASSERT_EQ(0, l_Exists.Register(m_Session, KAVRI_NOTIFY_EXISTS));
    EXPECT_EQ(ComponentList(m_Session, KAVRI_KINDS_ALL).size(), l_Exists.Records().size());
    EXPECT_EQ(KAVRI_ERROR_HANDLER_NOT_FOUND,
              Kavri_UnregisterNotificationHandler(m_Session, KAVRI_NOTIFY_EXISTS, nullptr, cRecords::Callback,
                                                  l_Exists.Context()));
    EXPECT_EQ(0, Kavri_UnregisterNotificationHandler(m_Session, KAVRI_NOTIFY_ALL, &l_Filter, cRecords::Callback,
                                                     l_Chassis.Context()));

    uint32_t l_Calls = 0;
    EXPECT_EQ(0, Kavri_RegisterNotificationHandler(m_Session, KAVRI_NOTIFY_EXISTS, nullptr, CountFromCallback,
                                                   reinterpret_cast<uint64_t>(&l_Calls)));
    EXPECT_EQ(ComponentList(m_Session, KAVRI_KINDS_ALL).size(), l_Calls);
}

TEST_F(Changes, CallbackThatThrowsDuringTheReportEndsIt)
{
    EXPECT_EQ(KAVRI_ERROR_CALLBACK_FAILED,
              Kavri_RegisterNotificationHandler(m_Session, KAVRI_NOTIFY_ALL, nullptr, Throw, 0));
    EXPECT_EQ(KAVRI_ERROR_CALLBACK_FAILED, LastStatus(m_Session).code);
    // The type-0 handler was kept, and no lock was left behind: another thread can change the model.
    int32_t l_Result = 1;
    std::thread([&] { l_Result = Kavri_IdentifyPxi1Chassis(m_Session, m_Right, "Velmora", "VX-1018"); }).join();
    EXPECT_EQ(0, l_Result);
    EXPECT_EQ(0, Kavri_UnregisterNotificationHandler(m_Session, KAVRI_NOTIFY_ALL, nullptr, Throw, 0));
}

TEST_F(Changes, CallbackThatThrowsOnARecordCausesAFailureRecord)
{
    cRecords l_Failures;
    ASSERT_EQ(0, Kavri_RegisterNotificationHandler(m_Session, KAVRI_NOTIFY_ATTRIBUTE_CHANGED, nullptr, Throw, 0));
    ASSERT_EQ(0, l_Failures.Register(m_Session, KAVRI_NOTIFY_FAILURE));
    IdentifyRight();
    Flush();
    Flush();
    // One failure record for each record the callback failed on, the chassis's among them.
    bool l_Found = false;
    for (const auto& l_rRecord : l_Failures.OfType(KAVRI_NOTIFY_FAILURE))
    {
        EXPECT_EQ(KAVRI_ERROR_CALLBACK_FAILED, l_rRecord.status.code);
        EXPECT_EQ(m_Session, l_rRecord.session);
        l_Found = l_Found || l_rRecord.handle == m_Right;
    }
    EXPECT_TRUE(l_Found);
}

// A chassis number of 0 and a reservation value beyond routed are refused at the call, in a batch as
// outside one, before anything changes: the batch's other changes still commit at its finish.
TEST_F(Changes, ValuesWithoutAPlaceInTheFileAreRefusedAtTheCall)
{
    IdentifyRight();
    const uint64_t l_Pxie = FindByText(m_Session, KAVRI_KIND_PXIE_CHASSIS, KAVRI_ATTR_MODEL, "VX-1085");
    ASSERT_NE(0u, l_Pxie);
    const uint32_t l_Zero = 0;
    const uint32_t l_Right = U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER);
    const uint32_t l_PxieNumber = U32Attribute(m_Session, l_Pxie, KAVRI_ATTR_CHASSIS_NUMBER);
    const std::string l_Before = IdentFile();
    for (bool l_InBatch : {false, true})
    {
        SCOPED_TRACE(l_InBatch ? "in a batch" : "outside a batch");
        if (l_InBatch)
        {
            ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
        }
        EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT,
                  Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Zero));
        EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT,
                  Kavri_SetAttribute(m_Session, l_Pxie, KAVRI_ATTR_CHASSIS_NUMBER, &l_Zero));
        EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT,
                  Kavri_SetLineReservation(m_Session, m_Right, 2, 5, KAVRI_RESERVATION_ROUTED + 1));
        EXPECT_EQ(l_Right, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
        EXPECT_EQ(l_PxieNumber, U32Attribute(m_Session, l_Pxie, KAVRI_ATTR_CHASSIS_NUMBER));
        EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(2, 5));
        if (l_InBatch)
        {
            ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 3, 6, KAVRI_RESERVATION_STATIC));
            ASSERT_EQ(0, Kavri_FinishBatchUpdate(m_Session));
        }
        else
        {
            EXPECT_EQ(l_Before, IdentFile());
        }
    }
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(3, 6));
    EXPECT_NE(std::string::npos, IdentFile().find("Chassis" + std::to_string(l_Right) + "TriggerBus3Reservations"));

    // What was refused is in no file: a new process sees both chassis with their numbers and records.
    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
    EXPECT_EQ(l_Right, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(3, 6));
    const uint32_t l_Free = 11;
    EXPECT_EQ(0, Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Free));
}

// Chassis numbers run from 1 to 2147483647, the largest that the system description files can hold. A
// number above it is refused at the call, in a batch as outside one, before anything changes; both ends of
// the range are taken, and a new process finds each chassis with its whole record under its number.
TEST_F(Changes, ChassisNumbersHoldAtBothEndsOfTheirRange)
{
    IdentifyRight();
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 2, KAVRI_ROUTE_FROM_BUS1));
    ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 3, 6, KAVRI_RESERVATION_STATIC));
    const uint64_t l_Main = FindByText(m_Session, KAVRI_KIND_PXIE_CHASSIS, KAVRI_ATTR_MODEL, "VX-1085");
    ASSERT_NE(0u, l_Main);
    const uint32_t l_Right = U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER);
    const uint32_t l_MainNumber = U32Attribute(m_Session, l_Main, KAVRI_ATTR_CHASSIS_NUMBER);
    ASSERT_EQ(1u, l_MainNumber);
    const std::string l_Before = IdentFile();
    for (bool l_InBatch : {false, true})
    {
        SCOPED_TRACE(l_InBatch ? "in a batch" : "outside a batch");
        if (l_InBatch)
        {
            ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
        }
        for (const uint32_t l_Number : {0x80000000u, 0x80000001u, 0xFFFFFFFFu})
        {
            EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT,
                      Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Number));
            EXPECT_EQ(KAVRI_ERROR_INVALID_ARGUMENT,
                      Kavri_SetAttribute(m_Session, l_Main, KAVRI_ATTR_CHASSIS_NUMBER, &l_Number));
        }
        EXPECT_EQ(l_Right, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
        EXPECT_EQ(l_MainNumber, U32Attribute(m_Session, l_Main, KAVRI_ATTR_CHASSIS_NUMBER));
        if (l_InBatch)
        {
            EXPECT_EQ(0, Kavri_FinishBatchUpdate(m_Session));
        }
        EXPECT_EQ(l_Before, IdentFile());
    }

    // The PXI Express chassis leaves 1 for the largest number, and the routing chassis takes 1.
    const uint32_t l_Largest = 2147483647u;
    const uint32_t l_One = 1;
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, l_Main, KAVRI_ATTR_CHASSIS_NUMBER, &l_Largest));
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_One));
    EXPECT_EQ(0, Kavri_FinishBatchUpdate(m_Session));

    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    const uint64_t l_MainAgain = FindByText(m_Session, KAVRI_KIND_PXIE_CHASSIS, KAVRI_ATTR_MODEL, "VX-1085");
    ASSERT_NE(0u, l_MainAgain);
    EXPECT_EQ(l_Largest, U32Attribute(m_Session, l_MainAgain, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
    EXPECT_EQ(l_One, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, Route(2));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(3, 6));
    EXPECT_NE(std::string::npos, IdentFile().find("[Chassis2147483647]"));
}

// A line that the caller reserved as routed, with no route behind it, can be freed again, also on a
// chassis that cannot route; the freed entry is what the file keeps.
TEST_F(Changes, RoutedReservationWithoutARouteCanBeFreed)
{
    IdentifyRight();
    const uint64_t l_Pxie = FindByText(m_Session, KAVRI_KIND_PXIE_CHASSIS, KAVRI_ATTR_MODEL, "VX-1085");
    ASSERT_EQ(0u, U32Attribute(m_Session, l_Pxie, KAVRI_ATTR_SUPPORTS_ROUTING));
    for (const uint64_t l_Chassis : {m_Right, l_Pxie})
    {
        ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, l_Chassis, 1, 3, KAVRI_RESERVATION_ROUTED));
        EXPECT_EQ(0, Kavri_SetLineReservation(m_Session, l_Chassis, 1, 3, KAVRI_RESERVATION_DYNAMIC));
        uint32_t l_Value = 99;
        EXPECT_EQ(0, Kavri_GetLineReservation(m_Session, l_Chassis, 1, 3, &l_Value));
        EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, l_Value);
    }
    // What a route holds stays held.
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 3, KAVRI_ROUTE_FROM_BUS2));
    EXPECT_EQ(KAVRI_ERROR_LINE_RESERVED, Kavri_SetLineReservation(m_Session, m_Right, 1, 3, KAVRI_RESERVATION_DYNAMIC));

    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    const uint64_t l_Again = FindByText(m_Session, KAVRI_KIND_PXIE_CHASSIS, KAVRI_ATTR_MODEL, "VX-1085");
    uint32_t l_Value = 99;
    EXPECT_EQ(0, Kavri_GetLineReservation(m_Session, l_Again, 1, 3, &l_Value));
    EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, l_Value);
}

// A route stays in the model and in "pxiident.ini" while the PXI services do not report routing support,
// and drives its line again when they do: meanwhile the lines it holds cannot be reserved, or another
// driver would share the line with it.
TEST_F(Changes, RouteHoldsItsLinesWhileRoutingIsNotReported)
{
    IdentifyRight();
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 0, KAVRI_ROUTE_FROM_BUS1));
    // The services answer no chassis query until the failures are cleared, whatever refresh comes meanwhile.
    ASSERT_TRUE(nKavriSimulator::FailCall("nQXPXIINIT100_getChassisU32Attribute", 0, KAVRI_ERROR_PXI_SERVICES));
    ASSERT_EQ(0, Kavri_ReenumerateSystem(m_Session));
    ASSERT_EQ(0u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_SUPPORTS_ROUTING));
    const std::string l_Before = IdentFile();
    for (uint32_t l_Bus : {2u, 3u})
    {
        EXPECT_EQ(KAVRI_ERROR_LINE_RESERVED,
                  Kavri_SetLineReservation(m_Session, m_Right, l_Bus, 0, KAVRI_RESERVATION_STATIC));
        EXPECT_EQ(KAVRI_ERROR_LINE_RESERVED,
                  Kavri_SetLineReservation(m_Session, m_Right, l_Bus, 0, KAVRI_RESERVATION_DYNAMIC));
        EXPECT_EQ(KAVRI_RESERVATION_ROUTED, Reservation(l_Bus, 0));
    }
    EXPECT_EQ(l_Before, IdentFile());
    // The route's source bus is not held.
    EXPECT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 1, 0, KAVRI_RESERVATION_DYNAMIC));

    ASSERT_TRUE(nKavriSimulator::ClearFailures());
    ASSERT_EQ(0, Kavri_ReenumerateSystem(m_Session));
    ASSERT_EQ(1u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_SUPPORTS_ROUTING));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, Route(0));
    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, Route(0));
    for (uint32_t l_Bus : {2u, 3u}) EXPECT_EQ(KAVRI_RESERVATION_ROUTED, Reservation(l_Bus, 0));
}

// A chassis description may number its trigger buses up to 999, as "pxiident.ini" names them. Each bus's
// reservations are written under its own number, and a new process reads them back from there.
TEST_F(Changes, ReservationsAreKeptUnderTheirOwnBusNumbers)
{
    Kavri_Finalize(m_Session);
    InstallRackText(nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack") +
                    "file pxisa \"VX-1257.ini\"\n[Chassis]\nVendor = Velmora\nModel = VX-1257\n"
                    "TriggerBusList = 1,257,999\nSlotList = 1,2,3,4,5,6,7,8\nend\n");
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, m_Right, "Velmora", "VX-1257"));
    ASSERT_EQ(3u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_TRIGGER_BUS_COUNT));
    ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 2, 3, KAVRI_RESERVATION_STATIC));
    ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 3, 5, KAVRI_RESERVATION_STATIC));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 0, KAVRI_ROUTE_FROM_BUS3));

    // The entries of one line in the reservation section of a bus, as the file holds them.
    const std::string l_Chassis =
        "Chassis" + std::to_string(U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    auto l_Stored = [&](const std::string& a_rFile, uint32_t a_Bus, uint32_t a_Line) {
        const std::string l_Header = "[" + l_Chassis + "TriggerBus" + std::to_string(a_Bus) + "Reservations]";
        const std::size_t l_Start = a_rFile.find(l_Header);
        if (l_Start == std::string::npos) return std::string("no section");
        const std::string l_Section = a_rFile.substr(l_Start, a_rFile.find("\n[", l_Start) - l_Start);
        const std::string l_Key = "PXI_Trig" + std::to_string(a_Line) + " = \"";
        const std::size_t l_Value = l_Section.find(l_Key);
        if (l_Value == std::string::npos) return std::string("no key");
        return l_Section.substr(l_Value + l_Key.size(),
                                l_Section.find('"', l_Value + l_Key.size()) - l_Value - l_Key.size());
    };
    const std::string l_File = IdentFile();
    EXPECT_EQ("dynamic", l_Stored(l_File, 1, 3));
    EXPECT_EQ("static", l_Stored(l_File, 257, 3));
    EXPECT_EQ("static", l_Stored(l_File, 999, 5));
    EXPECT_EQ("dynamic", l_Stored(l_File, 1, 5));
    EXPECT_EQ("routed", l_Stored(l_File, 1, 0));
    EXPECT_EQ("routed", l_Stored(l_File, 257, 0));
    EXPECT_EQ("dynamic", l_Stored(l_File, 999, 0));

    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(1, 3));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(2, 3));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(3, 5));
    EXPECT_EQ(KAVRI_RESERVATION_ROUTED, Reservation(2, 0));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS3, Route(0));
}

// Two chassis swap their numbers in one batch: the batch commits, and a new process finds each chassis
// with its whole record (identity, route, reservations) under its new number.
TEST_F(Changes, ChassisSwapNumbersInOneBatch)
{
    IdentifyRight();
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, m_Left, "Tamsin Labs", "TL-8"));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 2, KAVRI_ROUTE_FROM_BUS1));
    ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 3, 6, KAVRI_RESERVATION_STATIC));
    const uint32_t l_Right = U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER);
    const uint32_t l_Left = U32Attribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER);
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Left));
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER, &l_Right));
    EXPECT_EQ(0, Kavri_FinishBatchUpdate(m_Session));
    EXPECT_EQ(l_Left, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ(l_Right, U32Attribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER));

    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    m_Left = Pxi1ChassisOf(m_Session, "TL-R2");
    EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
    EXPECT_EQ("TL-8", TextAttribute(m_Session, m_Left, KAVRI_ATTR_MODEL));
    EXPECT_EQ(l_Left, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ(l_Right, U32Attribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, Route(2));
    EXPECT_EQ(KAVRI_RESERVATION_ROUTED, Reservation(3, 2));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(3, 6));

    // A batch whose end state has a clash still fails whole: the right chassis asks for the number that the
    // left one keeps.
    const std::string l_Before = IdentFile();
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Right));
    ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 1, 7, KAVRI_RESERVATION_STATIC));
    EXPECT_EQ(KAVRI_ERROR_CHASSIS_NUMBER_IN_USE, Kavri_FinishBatchUpdate(m_Session));
    EXPECT_EQ(l_Before, IdentFile());
    EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(1, 7));

    // A swap whose regeneration fails is taken back whole, also the numbers it passed through on the way;
    // the sections may come back in another order.
    const auto l_Sections = [](const std::string& a_rFile) {
        std::vector<std::string> l_Blocks;
        for (std::size_t l_Start = 0; l_Start < a_rFile.size();)
        {
            const std::size_t l_End = std::min(a_rFile.find("\r\n\r\n", l_Start), a_rFile.size());
            l_Blocks.push_back(a_rFile.substr(l_Start, l_End - l_Start));
            l_Start = l_End + 4;
        }
        std::sort(l_Blocks.begin(), l_Blocks.end());
        return l_Blocks;
    };
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Right));
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER, &l_Left));
    ASSERT_TRUE(nKavriSimulator::FailCall("initPXIEx", 1, KAVRI_ERROR_PXI_SERVICES));
    EXPECT_EQ(KAVRI_ERROR_PXI_SERVICES, Kavri_FinishBatchUpdate(m_Session));
    ASSERT_TRUE(nKavriSimulator::ClearFailures());
    EXPECT_EQ(l_Sections(l_Before), l_Sections(IdentFile()));
    EXPECT_EQ(l_Left, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
    EXPECT_EQ(l_Right, U32Attribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER));
}

namespace
{

// Where a record stands in one finish: controllers, then peripherals, then chassis; in each, the changed
// records, then the removed, then the added ones; in each of those, ascending handles.
std::tuple<int, int, uint64_t> FinishPlace(const tKavriNotificationRecord& a_rRecord)
{
    const int l_Manager = (a_rRecord.kind & KAVRI_KINDS_CHASSIS) != 0       ? 2
                          : (a_rRecord.kind & KAVRI_KINDS_CONTROLLERS) != 0 ? 0
                                                                            : 1;
    const int l_Type = a_rRecord.type == KAVRI_NOTIFY_ATTRIBUTE_CHANGED ? 0
                       : a_rRecord.type == KAVRI_NOTIFY_REMOVED         ? 1
                                                                        : 2;
    return {l_Manager, l_Type, a_rRecord.handle};
}

} // namespace

// One refresh that changes, removes and adds components in several managers posts its records in the
// finish's fixed order, as they are queued.
TEST_F(Changes, OneFinishPostsItsRecordsInTheFixedOrder)
{
    uint64_t l_LeftController = 0;
    ASSERT_EQ(0, Kavri_GetControllerFromChassis(m_Session, m_Left, &l_LeftController));
    cRecords l_Records;
    ASSERT_EQ(0, l_Records.Register(m_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
    // Two changes of the station taken in by one refresh: while every refresh fails, the PXI Express chassis
    // "aux" goes (it is disabled, its controller removed), and so does the PXI-1 link card with everything
    // behind it (the PXI-1 chassis's controller and monitor card go, and the chassis gets a stand-in).
    ASSERT_TRUE(nKavriSimulator::FailCall("QxPciBrd_OpenSession", 0, -52003));
    std::string l_Error;
    ASSERT_TRUE(nKavriSimulator::Unplug("aux", &l_Error)) << l_Error;
    ASSERT_TRUE(nKavriSimulator::Unplug("main-plink", &l_Error)) << l_Error;
    ASSERT_TRUE(nKavriSimulator::ClearFailures());
    nKavriSimulator::RaiseSignal(0x1);
    // The chassis come last in a finish: once the disabled chassis is told, the whole finish is here.
    ASSERT_TRUE(l_Records.WaitFor([](const tKavriNotificationRecord& a_rRecord) {
        return a_rRecord.type == KAVRI_NOTIFY_ATTRIBUTE_CHANGED && a_rRecord.kind == KAVRI_KIND_PXIE_CHASSIS;
    })) << "the refresh did not take the changes in";
    const std::vector<tKavriNotificationRecord> l_Finish = l_Records.Records();
    std::vector<tKavriNotificationRecord> l_Ordered = l_Finish;
    std::stable_sort(l_Ordered.begin(), l_Ordered.end(), [](const auto& a_rLeft, const auto& a_rRight) {
        return FinishPlace(a_rLeft) < FinishPlace(a_rRight);
    });
    for (size_t l_Index = 0; l_Index < l_Finish.size(); ++l_Index)
    {
        EXPECT_EQ(l_Ordered[l_Index].type, l_Finish[l_Index].type) << "record " << l_Index;
        EXPECT_EQ(l_Ordered[l_Index].handle, l_Finish[l_Index].handle) << "record " << l_Index;
    }
    auto l_Count = [&](uint32_t a_Type, uint32_t a_Kinds) {
        return std::count_if(l_Finish.begin(), l_Finish.end(), [&](const auto& a_rRecord) {
            return a_rRecord.type == a_Type && (a_rRecord.kind & a_Kinds) != 0;
        });
    };
    EXPECT_EQ(2, l_Count(KAVRI_NOTIFY_REMOVED, KAVRI_KINDS_CONTROLLERS));
    EXPECT_EQ(1, l_Count(KAVRI_NOTIFY_ADDED, KAVRI_KINDS_CONTROLLERS));
    EXPECT_EQ(2, l_Count(KAVRI_NOTIFY_REMOVED, KAVRI_KINDS_PERIPHERALS));
    EXPECT_EQ(1, l_Count(KAVRI_NOTIFY_ATTRIBUTE_CHANGED, KAVRI_KIND_PXIE_CHASSIS));
    bool l_ControllerRemoved = false;
    for (const auto& l_rRecord : l_Finish)
        l_ControllerRemoved =
            l_ControllerRemoved || (l_rRecord.type == KAVRI_NOTIFY_REMOVED && l_rRecord.handle == l_LeftController);
    EXPECT_TRUE(l_ControllerRemoved);
}

// Another process or an older build may leave a chassis section whose number is above the largest. No
// chassis takes that number: the section stays in the file as it stands, the chassis it names is
// unidentified, and the record of the chassis at the top of the range survives the start and later saves.
TEST_F(Changes, SectionNumberedAboveTheRangeTouchesNoOtherRecord)
{
    IdentifyRight();
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, m_Left, "Tamsin Labs", "TL-8"));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 1, KAVRI_ROUTE_FROM_BUS2));
    const uint32_t l_Largest = 2147483647u;
    ASSERT_EQ(0, Kavri_SetAttribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER, &l_Largest));
    const std::string l_Left = "[Chassis" + std::to_string(U32Attribute(m_Session, m_Left, KAVRI_ATTR_CHASSIS_NUMBER));
    Kavri_Finalize(m_Session);

    // The left chassis's sections get a number that no chassis can carry.
    std::string l_File = IdentFile();
    for (const std::string l_Tail : {"]", "TriggerBus1Reservations]"})
    {
        const std::size_t l_At = l_File.find(l_Left + l_Tail);
        ASSERT_NE(std::string::npos, l_At) << l_Tail;
        l_File.replace(l_At, l_Left.size(), "[Chassis3000000000");
    }
    const std::string l_Odd = l_File.substr(l_File.find("[Chassis3000000000]"));
    const std::string l_OddSection = l_Odd.substr(0, l_Odd.find("\r\n\r\n"));
    nKavriTest::WriteFileBytes(RmFolder() + L"pxiident.ini", l_File);
    ASSERT_TRUE(nKavriSimulator::Unplug("aux-dio")); // the services regenerate the system files
    ASSERT_TRUE(nKavriSimulator::Plug("aux-dio"));

    for (int l_Start = 0; l_Start < 2; ++l_Start)
    {
        SCOPED_TRACE(l_Start == 0 ? "first start" : "after a save");
        ASSERT_LE(0, Kavri_Initialize(&m_Session));
        m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
        m_Left = Pxi1ChassisOf(m_Session, "TL-R2");
        EXPECT_EQ(2u, ComponentList(m_Session, KAVRI_KIND_PXI1_CHASSIS).size());
        EXPECT_EQ(l_Largest, U32Attribute(m_Session, m_Right, KAVRI_ATTR_CHASSIS_NUMBER));
        EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
        EXPECT_EQ(KAVRI_ROUTE_FROM_BUS2, Route(1));
        EXPECT_EQ(1u, U32Attribute(m_Session, m_Left, KAVRI_ATTR_UNIDENTIFIED));
        const std::string l_Now = IdentFile();
        EXPECT_NE(std::string::npos, l_Now.find("[Chassis2147483647TriggerRoutingSource]"));
        EXPECT_NE(std::string::npos, l_Now.find(l_OddSection));
        EXPECT_NE(std::string::npos, l_Now.find("[Chassis3000000000TriggerBus1Reservations]"));
        if (l_Start == 0)
        {
            ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 1, 6, KAVRI_RESERVATION_STATIC));
            Kavri_Finalize(m_Session);
        }
    }
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(1, 6));
}

// A description that lists one trigger bus twice would give two of the chassis's buses one record in
// "pxiident.ini": it is no list of trigger buses. Identifying a chassis with that model fails at the call and
// changes nothing, wherever the repeat stands.
TEST_F(Changes, DescriptionListingABusTwiceIsRefused)
{
    Kavri_Finalize(m_Session);
    std::string l_Rack = nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack");
    for (const char* l_pList : {"1,1,2", "2,1,1", "3,1,3"})
        l_Rack += std::string("file pxisa \"VX-T") + l_pList[0] + l_pList[2] + ".ini\"\n[Chassis]\nVendor = Velmora\n" +
                  "Model = VX-T" + l_pList[0] + l_pList[2] + "\nTriggerBusList = " + l_pList +
                  "\nSlotList = 1,2,3,4,5,6,7,8\nend\n";
    InstallRackText(l_Rack);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    const std::string l_Before = IdentFile();
    for (const char* l_pModel : {"VX-T11", "VX-T21", "VX-T31"})
    {
        SCOPED_TRACE(l_pModel);
        EXPECT_EQ(KAVRI_ERROR_BAD_VALUE, Kavri_IdentifyPxi1Chassis(m_Session, m_Right, "Velmora", l_pModel));
        EXPECT_EQ(1u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_UNIDENTIFIED));
        EXPECT_EQ(l_Before, IdentFile());
    }
    // The chassis is still free to take a model whose buses are its own.
    IdentifyRight();
    EXPECT_EQ(3u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_TRIGGER_BUS_COUNT));
}

// A chassis that loses routing support for good (its trigger manager no longer routes every line) still
// holds its route. The route can be read and taken off, which frees its lines for good, across a restart;
// no new route can be set meanwhile.
TEST_F(Changes, RouteOfAChassisThatNoLongerRoutesCanBeTakenOff)
{
    IdentifyRight();
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 0, KAVRI_ROUTE_FROM_BUS1));
    Kavri_Finalize(m_Session);
    const std::string l_Ident = IdentFile();
    std::string l_Rack = nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack");
    const std::size_t l_Routes = l_Rack.find(" routes=FF");
    ASSERT_NE(std::string::npos, l_Routes);
    l_Rack.erase(l_Routes, std::string(" routes=FF").size());
    InstallRackText(l_Rack);
    nKavriTest::WriteFileBytes(RmFolder() + L"pxiident.ini", l_Ident);
    ASSERT_TRUE(nKavriSimulator::Unplug("aux-dio")); // the services regenerate the system files
    ASSERT_TRUE(nKavriSimulator::Plug("aux-dio"));
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    ASSERT_EQ(0u, U32Attribute(m_Session, m_Right, KAVRI_ATTR_SUPPORTS_ROUTING));

    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS1, Route(0));
    uint32_t l_Source = 99;
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_GetTriggerRoute(m_Session, m_Right, 1, &l_Source));
    for (const auto& [l_Line, l_New] :
         {std::pair{0u, KAVRI_ROUTE_FROM_BUS2}, std::pair{1u, KAVRI_ROUTE_FROM_BUS1}, std::pair{1u, KAVRI_ROUTE_NONE}})
    {
        EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_SetTriggerRoute(m_Session, m_Right, l_Line, l_New))
            << "line " << l_Line << " source " << l_New;
    }
    EXPECT_EQ(KAVRI_ERROR_LINE_RESERVED, Kavri_SetLineReservation(m_Session, m_Right, 2, 0, KAVRI_RESERVATION_STATIC));

    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 0, KAVRI_ROUTE_NONE));
    for (uint32_t l_Bus : {1u, 2u, 3u}) EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(l_Bus, 0));
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_GetTriggerRoute(m_Session, m_Right, 0, &l_Source));
    ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 2, 0, KAVRI_RESERVATION_STATIC));

    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    EXPECT_EQ(KAVRI_ERROR_OPERATION_NOT_SUPPORTED, Kavri_GetTriggerRoute(m_Session, m_Right, 0, &l_Source));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, Reservation(2, 0));
    EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, Reservation(3, 0));
    EXPECT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 3, 0, KAVRI_RESERVATION_STATIC));
}
