// Hot plug: the PXI services signal a change of the system, and the model follows with notifications.
#include "system_test_support.h"

using namespace nKavriSystemTest;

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
