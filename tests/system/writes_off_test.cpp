// A station whose "kavri.ini" leaves identification writes off: the files are never written and there is
// no inter-process lock.
#include "system_test_support.h"

using namespace nKavriSystemTest;
using nKavriTest::cChildProcess;

namespace
{

class WritesOff : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string l_Rack = nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"embedded.rack");
        const std::string l_On = "ident-writes=yes";
        const auto l_At = l_Rack.find(l_On);
        ASSERT_NE(std::string::npos, l_At);
        InstallRackText(l_Rack.replace(l_At, l_On.size(), "ident-writes=no"));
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
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((RmFolder() + L"kavria.loc").c_str()));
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
