// A station whose "kavri.ini" leaves identification writes off: the files are never written and there is
// no inter-process lock.
#include "system_test_support.h"

using namespace nKavriSystemTest;
using nKavriTest::cChildProcess;

namespace
{

// Every station of this program leaves writes off: the switch is read once per process.
class WritesOff : public testing::Test
{
protected:
    static void SetUpTestSuite() { InstallStation(); }
    static void InstallStation()
    {
        std::string l_Rack = nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"embedded.rack");
        const std::string l_On = "ident-writes=yes";
        const auto l_At = l_Rack.find(l_On);
        ASSERT_NE(std::string::npos, l_At);
        InstallRackText(l_Rack.replace(l_At, l_On.size(), "ident-writes=no"));
    }
    // With writes on the first session would have made the inter-process lock.
    static bool WritesAreOff()
    {
        return GetFileAttributesW((RmFolder() + L"kavria.loc").c_str()) == INVALID_FILE_ATTRIBUTES;
    }
};

} // namespace

// Exit code 0 when a changing call of this process completes.
KAVRI_TEST_CHILD(ChangeWhileOtherIsInBatch)
{
    cSession l_Session;
    if (l_Session.Result() < 0) return 1;
    const uint64_t l_Chassis = ComponentList(l_Session, KAVRI_KINDS_CHASSIS).at(0);
    return Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, "Velmora", "VX-1008") >= 0 ? 0 : 2;
}

TEST_F(WritesOff, NothingIsWrittenAndNoProcessWaits)
{
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    EXPECT_TRUE(WritesAreOff());
    const std::string l_Before = IdentFile();
    const uint64_t l_Chassis = ComponentList(l_Session, KAVRI_KINDS_CHASSIS).at(0);
    EXPECT_LE(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, "Velmora", "VX-1008"));
    EXPECT_EQ(l_Before, IdentFile());

    // A batch holds this process's state lock only.
    ASSERT_EQ(0, Kavri_StartBatchUpdate(l_Session));
    cChildProcess l_Child("ChangeWhileOtherIsInBatch");
    EXPECT_EQ(0, l_Child.Wait(120000));
    EXPECT_EQ(0, Kavri_FinishBatchUpdate(l_Session));
    EXPECT_EQ(l_Before, IdentFile());
}

// The host's own embedded controller is known only from the host: a refresh in which the controller driver
// fails cannot tell that it is not the host, and keeps the controller as it was, under its handle.
TEST_F(WritesOff, FailedHostIdentificationKeepsTheEmbeddedController)
{
    constexpr int32_t kDriverFailure = -52005; // what a failing controller driver answers
    struct tCase
    {
        const char* m_Name;
        const char* m_EntryPoint;
        u32 m_Nth; // 0: every call until the failures are cleared
    };
    const tCase l_Cases[] = {
        {"one failed read of a name", "qxcntdrv.dll!QXCNTDRV_getAttributeUTF8", 1},
        {"the driver failing for the whole refresh", "qxcntdrv.dll!QXCNTDRV_openController", 0},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_Name);
        ASSERT_NO_FATAL_FAILURE(InstallStation());
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        ASSERT_TRUE(WritesAreOff());
        const std::vector<uint64_t> l_Embedded = ComponentList(l_Session, KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER);
        ASSERT_EQ(1u, l_Embedded.size());
        cRecords l_Changes;
        ASSERT_EQ(0, l_Changes.Register(l_Session, KAVRI_NOTIFY_COMPONENT_CHANGES));
        ASSERT_TRUE(nKavriSimulator::FailCall(l_rCase.m_EntryPoint, l_rCase.m_Nth, kDriverFailure));
        ExpectQuietRefresh(l_Session, l_Changes);
        ASSERT_TRUE(nKavriSimulator::ClearFailures());
        EXPECT_EQ(l_Embedded, ComponentList(l_Session, KAVRI_KIND_PXI1_EMBEDDED_CONTROLLER));
        EXPECT_EQ("VX-8150", TextAttribute(l_Session, l_Embedded.at(0), KAVRI_ATTR_MODEL));
        ExpectQuietRefresh(l_Session, l_Changes);
    }
}
