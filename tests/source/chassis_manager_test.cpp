// The chassis manager's refreshes and chassis numbers, with identification writes on: which chassis stay,
// which go and which come when the two system files change.
#include "chassis_manager_test_support.h"

#include <gtest/gtest.h>

using namespace nKavriTest;

namespace
{

class ChassisManager : public cChassisManagerTest
{
protected:
    static void SetUpTestSuite() { InstallStation("yes"); }
};

// A chassis still in the system description files keeps its handle and identity; one that left them loses
// its identity (PXI-1) or is disabled (PXI Express) while "pxiident.ini" holds it, and goes when the file
// does not, or once the file lets it go; a chassis new to the system description files comes in.
TEST_F(ChassisManager, KnownChassisStayGoOrLoseTheirIdentity)
{
    m_SystemFile.AddPxi1("08", "Velmora", "R1", 1);
    m_SystemFile.AddPxi1("10", "Velmora", "R1", 2);
    m_SystemFile.AddPxie("SN-1", "Acme", "E3", 3);
    m_SystemFile.AddPxie("SN-2", "Acme", "E3", 4);
    m_SystemFile.AddPxi1("30", "Velmora", "R1", 8);
    m_IdentFile.AddPxi1("08", "Velmora", "R1", 1);
    m_IdentFile.AddPxi1("10", "Velmora", "R1", 2);
    m_IdentFile.AddPxie("SN-1", "Acme", "E3", 3);
    EXPECT_TRUE(Refresh(kSourceInitial));
    const std::map<u64, std::string> l_First = Model();
    ASSERT_EQ(Texts(l_First), (std::vector<std::string>{"08 Velmora R1 #1", "10 Velmora R1 #2", "SN-1 Acme E3 #3",
                                                        "SN-2 Acme E3 #4", "30 Velmora R1 #8"}));
    const u64 l_KeptHandle = l_First.begin()->first;

    EXPECT_FALSE(Refresh(0));
    EXPECT_FALSE(Refresh(kSourceReenumerate)) << "nothing changed";
    EXPECT_EQ(Model(), l_First);

    m_SystemFile.RemovePxi1("30");
    m_SystemFile.RemovePxie("SN-2");
    m_SystemFile.RemovePxie("SN-1");
    m_SystemFile.RemovePxi1("10");
    m_SystemFile.AddPxi1("18", "Velmora", "R1", 5);
    EXPECT_TRUE(Refresh(kSourceSystemFiles));
    std::map<u64, std::string> l_Second = Model();
    EXPECT_EQ(Texts(l_Second), (std::vector<std::string>{"08 Velmora R1 #1", "10 unidentified #0",
                                                         "SN-1 Acme E3 #3 disabled", "18 Velmora R1 #5"}));
    EXPECT_EQ(l_Second.begin()->first, l_KeptHandle);
    // The kept chassis were not made again: the ones that stayed have the handles they had.
    for (const auto& [l_Handle, l_Text] : l_Second)
    {
        if (l_Text.rfind("18 ", 0) != 0)
        {
            EXPECT_TRUE(l_First.count(l_Handle)) << l_Text;
        }
    }

    // Once "pxiident.ini" lets them go, the unidentified and the disabled chassis leave the model.
    m_IdentFile.RemovePxi1("10");
    m_IdentFile.RemovePxie("SN-1");
    EXPECT_TRUE(Refresh(kSourceIdentIni));
    EXPECT_EQ(Texts(Model()), (std::vector<std::string>{"08 Velmora R1 #1", "18 Velmora R1 #5"}));
}

// A chassis that only "pxiident.ini" names: from an identified, enabled section it starts disabled, with
// the file's number and (writes on) its user-created flag; from an unidentified section it has no identity
// and no number, and is not disabled. A PXI-1 chassis that the system description files do not describe
// loses the identity the file gave it, as a known one does when it leaves them.
TEST_F(ChassisManager, ChassisOnlyTheIdentificationFileNames)
{
    m_IdentFile.AddPxi1("20", "Velmora", "R1", 6).m_Numbers[kStoreAttrUserCreated] = 1;
    auto& l_rUnidentified = m_IdentFile.AddPxi1("28", "Velmora", "R1", 9);
    l_rUnidentified.m_Numbers[kStoreAttrUnidentified] = 1;
    m_IdentFile.AddPxie("SN-3", "Acme", "E3", 7);
    EXPECT_TRUE(Refresh(kSourceIdentIni));
    EXPECT_EQ(Texts(Model()), (std::vector<std::string>{"20 unidentified #0 disabled user-created",
                                                        "28 unidentified #0", "SN-3 Acme E3 #7 disabled"}));
    EXPECT_FALSE(Refresh(kSourceIdentIni)) << "they are known now";
}

// The free number is the smallest one of at least 1 that no identified chassis holds and no chassis about
// to be removed still holds; a number held twice is refused.
TEST_F(ChassisManager, AllocatedNumberIsTheSmallestFreeOne)
{
    auto Allocate = [&](i32 a_ExpectedCode = 0) {
        u32 l_Number = 0;
        tStatus l_Status;
        m_pManager->AllocateChassisNumber(&l_Number, l_Status);
        EXPECT_EQ(l_Status.Code(), a_ExpectedCode);
        return l_Number;
    };
    EXPECT_EQ(Allocate(), 1u) << "an empty model";

    m_SystemFile.AddPxi1("08", "Velmora", "R1", 1);
    m_SystemFile.AddPxi1("10", "Velmora", "R1", 2);
    m_SystemFile.AddPxi1("18", "Velmora", "R1", 4);
    m_SystemFile.AddPxie("SN-1", "Acme", "E3", 3);
    m_SystemFile.AddPxi1("20", "", "", 5); // no identity, so no number of its own
    ASSERT_TRUE(Refresh(kSourceInitial));
    m_SystemFile.RemovePxie("SN-1");
    ASSERT_TRUE(Refresh(kSourceSystemFiles));
    ASSERT_EQ(Texts(Model()), (std::vector<std::string>{"08 Velmora R1 #1", "10 Velmora R1 #2", "18 Velmora R1 #4",
                                                        "20 unidentified #0"}));
    EXPECT_EQ(Allocate(), 3u);

    // A chassis on its way out still holds its number until the change set ends.
    m_SystemFile.AddPxie("SN-1", "Acme", "E3", 3);
    ASSERT_TRUE(Refresh(kSourceSystemFiles));
    m_SystemFile.RemovePxie("SN-1");
    tStatus l_Status;
    ASSERT_TRUE(m_pManager->Enumerate(kSourceSystemFiles, l_Status));
    EXPECT_EQ(Allocate(), 5u);
    m_pManager->Finish(0, false, l_Status);
    EXPECT_EQ(Allocate(), 3u);

    m_SystemFile.AddPxi1("28", "Velmora", "R1", 2);
    ASSERT_TRUE(Refresh(kSourceSystemFiles));
    Allocate(kStatusItemNotFound);
}

} // namespace

// A chassis of a model that no description knows, or whose description it cannot be made from, is left
// out, and the others come in; any other failure of a chassis's making fails the enumeration, so that a
// station that cannot be read is not taken for one without chassis.
TEST_F(ChassisManager, OnlyAChassisWithoutAUsableDescriptionIsLeftOut)
{
    m_SystemFile.AddPxie("SN-1", "Acme", "Z9", 3);
    m_SystemFile.AddPxi1("08", "Velmora", "R9", 1);
    m_SystemFile.AddPxi1("10", "Velmora", "R5", 2);
    m_SystemFile.AddPxie("SN-4", "Acme", "E5", 6);
    m_IdentFile.AddPxie("SN-5", "Acme", "E5", 7);
    m_IdentFile.AddPxi1("18", "Velmora", "R5", 8);
    m_SystemFile.AddPxie("SN-2", "Acme", "E3", 4);
    tStatus l_Status;
    EXPECT_TRUE(m_pManager->Enumerate(kSourceInitial, l_Status));
    EXPECT_EQ(l_Status.Code(), 0);
    m_pManager->Finish(0, false, l_Status);
    EXPECT_EQ(Texts(Model()), (std::vector<std::string>{"SN-2 Acme E3 #4"}));

    m_SystemFile.AddPxie("SN-3", "Acme", "E3", 5);
    ON_CALL(m_Rm, GetU32Attribute(_, kStoreAttrChassisNumber, _, _))
        .WillByDefault([this](const cPxiComponentKey& a_rKey, u32 a_Id, u32* a_pValue, tStatus& a_rStatus) {
            const auto* l_pKey = dynamic_cast<const cPxieChassisKey*>(&a_rKey);
            if (l_pKey && l_pKey->m_SerialNumber == "SN-3") return Fail(a_rStatus, kStatusBadSystemFileValue);
            m_SystemFile.GetU32(a_rKey, a_Id, a_pValue, a_rStatus);
        });
    m_pManager->Enumerate(kSourceSystemFiles, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusBadSystemFileValue);
}

// A file that holds one chassis key twice (two sections at one entry bridge, two chassis without serial
// numbers) gives one chassis of it, with the warning, in either file; the other chassis come in.
TEST_F(ChassisManager, RepeatedKeyGivesOneChassis)
{
    // Each key twice, under two numbers: the first one's is kept.
    for (const u32 l_Number : {1u, 2u}) m_SystemFile.AddPxi1("08", "Velmora", "R1", l_Number);
    for (const u32 l_Number : {3u, 4u}) m_SystemFile.AddPxie("", "Acme", "E3", l_Number);
    for (const u32 l_Number : {5u, 6u}) m_IdentFile.AddPxie("SN-5", "Acme", "E3", l_Number);
    for (const u32 l_Sources : {kSourceInitial, kSourceReenumerate})
    {
        SCOPED_TRACE(l_Sources);
        tStatus l_Status;
        m_pManager->Enumerate(l_Sources, l_Status);
        EXPECT_EQ(l_Status.Code(), kStatusPeripheralMissing);
        m_pManager->Finish(0, false, l_Status);
        EXPECT_EQ(Texts(Model()),
                  (std::vector<std::string>{"08 Velmora R1 #1", " Acme E3 #3", "SN-5 Acme E3 #5 disabled"}));
    }
}
