// Two processes on one station with identification writes on: each sees the other's commits, and a
// changing call of one waits for the other's batch.
#include "system_test_support.h"

using namespace nKavriSystemTest;
using nKavriTest::cChildProcess;
using nKavriTest::cNamedEvent;

namespace
{

constexpr const wchar_t* kReady = L"kavri-processes-ready";
constexpr const wchar_t* kGo = L"kavri-processes-go";
constexpr const wchar_t* kCalling = L"kavri-processes-calling";

class Processes : public testing::Test
{
protected:
    void SetUp() override
    {
        InstallSampleRack(L"sample.rack");
        ASSERT_LE(0, Kavri_Initialize(&m_Session));
        m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
        ASSERT_NE(0u, m_Right);
    }
    void TearDown() override { Kavri_Finalize(m_Session); }

    uint64_t m_Session = 0;
    uint64_t m_Right = 0;
};

} // namespace

// Exit code 0 when the chassis of the "TL-R2" controller is identified as the parent left it.
KAVRI_TEST_CHILD(ReadLeftIdentity)
{
    cSession l_Session;
    if (l_Session.Result() < 0) return 1;
    const uint64_t l_Left = Pxi1ChassisOf(l_Session, "TL-R2");
    int32_t l_Result = 0;
    return TextAttribute(l_Session, l_Left, KAVRI_ATTR_MODEL, &l_Result) == "TL-8" ? 0 : 2;
}

TEST_F(Processes, AnotherProcessStartsFromTheCommittedFile)
{
    const uint64_t l_Left = Pxi1ChassisOf(m_Session, "TL-R2");
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, l_Left, "Tamsin Labs", "TL-8"));
    cChildProcess l_Child("ReadLeftIdentity");
    EXPECT_EQ(0, l_Child.Wait(120000));
}

// Identifies the 18-slot chassis once the parent is listening.
KAVRI_TEST_CHILD(IdentifyRight)
{
    cSession l_Session;
    if (l_Session.Result() < 0) return 1;
    cNamedEvent l_Go(kGo);
    if (!l_Go.Wait(120000)) return 3;
    const uint64_t l_Right = Pxi1ChassisOf(l_Session, "VX-R18");
    return Kavri_IdentifyPxi1Chassis(l_Session, l_Right, "Velmora", "VX-1018") == 0 ? 0 : 2;
}

TEST_F(Processes, CommitOfAnotherProcessReachesTheModel)
{
    cRecords l_Records;
    ASSERT_EQ(0, l_Records.Register(m_Session, KAVRI_NOTIFY_ATTRIBUTE_CHANGED));
    cNamedEvent l_Go(kGo);
    cChildProcess l_Child("IdentifyRight");
    l_Go.Set();
    ASSERT_EQ(0, l_Child.Wait(120000));
    // The watcher of "pxiident.ini" refreshes the model on its own thread.
    EXPECT_TRUE(
        l_Records.WaitFor([&](const tKavriNotificationRecord& a_rRecord) { return a_rRecord.handle == m_Right; }));
    EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
}

// Makes a changing call while the parent is inside a batch; exit code 0 when the call came after the
// batch, so that the refresh it began with saw the batch's route.
KAVRI_TEST_CHILD(ChangeDuringBatch)
{
    cSession l_Session;
    if (l_Session.Result() < 0) return 1;
    const uint64_t l_Right = Pxi1ChassisOf(l_Session, "VX-R18");
    cNamedEvent l_Ready(kReady), l_Go(kGo), l_Calling(kCalling);
    l_Ready.Set();
    if (!l_Go.Wait(120000)) return 3;
    l_Calling.Set();
    if (Kavri_SetLineReservation(l_Session, l_Right, 2, 7, KAVRI_RESERVATION_STATIC) != 0) return 4;
    uint32_t l_Source = 0;
    if (Kavri_GetTriggerRoute(l_Session, l_Right, 4, &l_Source) != 0) return 5;
    return l_Source == KAVRI_ROUTE_FROM_BUS3 ? 0 : 2;
}

TEST_F(Processes, ChangingCallWaitsForTheOtherProcessesBatch)
{
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(m_Session, m_Right, "Velmora", "VX-1018"));
    cNamedEvent l_Ready(kReady), l_Go(kGo), l_Calling(kCalling);
    cChildProcess l_Child("ChangeDuringBatch");
    ASSERT_TRUE(l_Ready.Wait(120000));
    ASSERT_EQ(0, Kavri_StartBatchUpdate(m_Session));
    ASSERT_EQ(0, Kavri_SetTriggerRoute(m_Session, m_Right, 4, KAVRI_ROUTE_FROM_BUS3));
    l_Go.Set();
    ASSERT_TRUE(l_Calling.Wait(120000));
    ASSERT_EQ(0, Kavri_FinishBatchUpdate(m_Session));
    EXPECT_EQ(0, l_Child.Wait(120000));
    // And this process sees the child's reservation once its own next change refreshes from the file.
    ASSERT_EQ(0, Kavri_SetLineReservation(m_Session, m_Right, 3, 0, KAVRI_RESERVATION_STATIC));
    uint32_t l_Value = 0;
    EXPECT_EQ(0, Kavri_GetLineReservation(m_Session, m_Right, 2, 7, &l_Value));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, l_Value);
}

namespace
{

// Runs on the registering thread inside the registration report, holding the state lock in query mode,
// so that the watcher of "pxiident.ini" cannot refresh the model: the first call lets the child commit,
// then re-enumerates on a model that has not seen that commit.
struct tReenumerateInReport
{
    uint64_t m_Session;
    nKavriTest::cChildProcess* m_pChild;
    int32_t m_ChildExit = -1;
    int32_t m_Result = 1;
    bool m_Done = false;
};

int32_t ReenumerateInReport(const tKavriNotificationRecord*, uint64_t a_Context)
{
    auto* l_pState = reinterpret_cast<tReenumerateInReport*>(a_Context);
    if (l_pState->m_Done) return 0;
    l_pState->m_Done = true;
    cNamedEvent(kGo).Set();
    l_pState->m_ChildExit = l_pState->m_pChild->Wait(120000);
    l_pState->m_Result = Kavri_ReenumerateSystem(l_pState->m_Session);
    return 0;
}

} // namespace

// Identifies the 18-slot chassis and routes one of its lines once the parent is listening.
KAVRI_TEST_CHILD(IdentifyAndRouteRight)
{
    cSession l_Session;
    if (l_Session.Result() < 0) return 1;
    cNamedEvent l_Go(kGo);
    if (!l_Go.Wait(120000)) return 3;
    const uint64_t l_Right = Pxi1ChassisOf(l_Session, "VX-R18");
    if (Kavri_IdentifyPxi1Chassis(l_Session, l_Right, "Velmora", "VX-1018") != 0) return 2;
    return Kavri_SetTriggerRoute(l_Session, l_Right, 3, KAVRI_ROUTE_FROM_BUS2) == 0 ? 0 : 4;
}

TEST_F(Processes, ReenumerationKeepsAnotherProcessesCommit)
{
    cNamedEvent l_Go(kGo);
    cChildProcess l_Child("IdentifyAndRouteRight");
    tReenumerateInReport l_State{m_Session, &l_Child};
    EXPECT_EQ(0, Kavri_RegisterNotificationHandler(m_Session, KAVRI_NOTIFY_EXISTS, nullptr, ReenumerateInReport,
                                                   reinterpret_cast<uint64_t>(&l_State)));
    ASSERT_EQ(0, l_State.m_ChildExit);
    EXPECT_LE(0, l_State.m_Result);
    // The route that only "pxiident.ini" holds survived the re-enumeration's commit.
    EXPECT_EQ("VX-1018", TextAttribute(m_Session, m_Right, KAVRI_ATTR_MODEL));
    uint32_t l_Source = 0;
    EXPECT_EQ(0, Kavri_GetTriggerRoute(m_Session, m_Right, 3, &l_Source));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS2, l_Source);
    Kavri_Finalize(m_Session);
    ASSERT_LE(0, Kavri_Initialize(&m_Session));
    m_Right = Pxi1ChassisOf(m_Session, "VX-R18");
    EXPECT_EQ(0, Kavri_GetTriggerRoute(m_Session, m_Right, 3, &l_Source));
    EXPECT_EQ(KAVRI_ROUTE_FROM_BUS2, l_Source);
}
