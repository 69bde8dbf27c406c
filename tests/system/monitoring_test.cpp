// System monitoring through the C interface: a PXI-1 chassis that holds a chassis monitor card.
#include "system_test_support.h"

using namespace nKavriSystemTest;

namespace
{

constexpr const char* kBoxPath = "F0"; // the entry bridge of the embedded station's chassis

// A chassis with a monitor card in it can be monitored from the moment it is identified, and again after
// a restart.
TEST(Monitoring, IdentifiedChassisWithAMonitorCardIsMonitored)
{
    InstallSampleRack(L"embedded.rack");
    {
        cSession l_Session;
        ASSERT_LE(0, l_Session.Result());
        uint64_t l_Box = 0;
        ASSERT_EQ(0, Kavri_GetChassis(l_Session, kBoxPath, &l_Box));
        ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Box, "Velmora", "VX-1008"));
        EXPECT_EQ(1u, U32Attribute(l_Session, l_Box, KAVRI_ATTR_SUPPORTS_SYSMON));
        EXPECT_EQ("PXI0::1", TextAttribute(l_Session, l_Box, KAVRI_ATTR_SYSMON_RESOURCE_NAME));
    }
    cSession l_Again;
    ASSERT_LE(0, l_Again.Result());
    uint64_t l_Box = 0;
    ASSERT_EQ(0, Kavri_GetChassis(l_Again, kBoxPath, &l_Box));
    EXPECT_EQ(1u, U32Attribute(l_Again, l_Box, KAVRI_ATTR_SUPPORTS_SYSMON));
    const std::vector<uint64_t> l_Cards = ComponentList(l_Again, KAVRI_KIND_PXI1_MONITOR_CARD);
    ASSERT_EQ(1u, l_Cards.size());
    EXPECT_EQ(1u, U32Attribute(l_Again, l_Cards.front(), KAVRI_ATTR_SUPPORTS_SYSMON));
}

} // namespace
