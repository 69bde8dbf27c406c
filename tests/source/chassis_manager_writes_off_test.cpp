// The chassis manager's refreshes with identification writes off: an unidentified chassis is never in
// "pxiident.ini" then, so the file's lack of it removes nothing, and a user-created flag in the file counts
// for nothing.
#include "chassis_manager_test_support.h"

#include <gtest/gtest.h>

using namespace nKavriTest;

namespace
{

class ChassisManagerWritesOff : public cChassisManagerTest
{
protected:
    static void SetUpTestSuite() { InstallStation("no"); }
};

TEST_F(ChassisManagerWritesOff, UnidentifiedChassisStayDisabledOnesGo)
{
    m_SystemFile.AddPxi1("08", "Velmora", "R1", 1);
    m_SystemFile.AddPxie("SN-1", "Acme", "E3", 3);
    m_IdentFile.AddPxie("SN-1", "Acme", "E3", 3);
    ASSERT_TRUE(Refresh(kSourceInitial));
    m_SystemFile.RemovePxi1("08");
    m_SystemFile.RemovePxie("SN-1");
    EXPECT_TRUE(Refresh(kSourceSystemFiles));
    EXPECT_EQ(Texts(Model()), (std::vector<std::string>{"08 unidentified #0", "SN-1 Acme E3 #3 disabled"}));

    m_IdentFile.RemovePxie("SN-1");
    EXPECT_TRUE(Refresh(kSourceReenumerate));
    EXPECT_EQ(Texts(Model()), (std::vector<std::string>{"08 unidentified #0"}));
    EXPECT_FALSE(Refresh(kSourceReenumerate));
}

TEST_F(ChassisManagerWritesOff, UserCreatedFlagOfTheFileIsNotRead)
{
    m_IdentFile.AddPxi1("20", "Velmora", "R1", 6).m_Numbers[kStoreAttrUserCreated] = 1;
    EXPECT_TRUE(Refresh(kSourceIdentIni));
    EXPECT_EQ(Texts(Model()), (std::vector<std::string>{"20 unidentified #0 disabled"}));
}

} // namespace
