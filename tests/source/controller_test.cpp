// PXI-1 and PXI Express controllers on their own: who may identify them, how an identity decides between
// embedded and remote, what reaches the identification file, their attributes and their links.
#include "controller_test_support.h"

#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "components/pxi1_controller.h"
#include "components/pxie_controller.h"
#include "components/store_attributes.h"
#include "components/upstream_zub.h"
#include "notifications/status_codes.h"

using namespace nKavriTest;
using ::testing::_;
using ::testing::SetArgReferee;
using ::testing::StrEq;

namespace
{

constexpr const char* kBoxEntry = "MR00:00,E0"; // the entry bridge of the rack's PXI-1 chassis
constexpr const char* kOtherEntry = "MR00:E8";
constexpr const char* kEmbeddedPath = "MR00:F0"; // the PCISlotPath of the embedded description
constexpr u64 kOtherEmbeddedHandle = 0x7FFFFFFF;

class ControllerTest : public cRackTest
{
protected:
    std::unique_ptr<cPxi1Controller> MakePxi1(u32 a_Kind, const char* a_pPath, const char* a_pVendor,
                                              const char* a_pModel, u8 a_UserCreated,
                                              iFinderWrapper* a_pFinder = nullptr)
    {
        tStatus l_Status;
        auto l_pController = std::make_unique<cPxi1Controller>(m_pBridges.get(), a_Kind, PathOf(a_pPath), a_pVendor,
                                                               a_pModel, a_pFinder, a_UserCreated, l_Status);
        EXPECT_EQ(l_Status.Code(), 0);
        EXPECT_NE(l_pController->GetKey(), nullptr);
        return l_pController;
    }

    std::unique_ptr<cPxieController> MakePxie(u32 a_Kind, const char* a_pVendor, const char* a_pModel,
                                              const char* a_pInstanceName, tStatus& a_rStatus)
    {
        auto l_pKey = std::make_unique<cPxieControllerKey>(a_Kind);
        l_pKey->m_Vendor = a_pVendor;
        l_pKey->m_Model = a_pModel;
        l_pKey->m_InstanceName = a_pInstanceName;
        auto l_pController = std::make_unique<cPxieController>(m_pBridges.get(), l_pKey.get(), a_rStatus);
        if (l_pController->GetKey()) l_pKey.release();
        return l_pController;
    }

    void ListOtherEmbeddedController(u32 a_Kind) { m_Lister.m_Controllers = {{kOtherEmbeddedHandle, a_Kind}}; }
};

TEST_F(ControllerTest, OnlyEmbeddedUserCreatedOrUnidentifiedControllersCanBeIdentified)
{
    struct tCase
    {
        const char* m_pName;
        u32 m_Kind;
        const char* m_pVendor;
        const char* m_pModel;
        u8 m_UserCreated;
        bool m_CanIdentify;
    };
    const tCase l_Cases[] = {
        {"found remote controller", kKindPxi1RemoteController, "Tamsin Labs", "TL-R2", 0, false},
        {"user's remote controller", kKindPxi1RemoteController, "Tamsin Labs", "TL-R2", 1, true},
        {"unidentified remote controller", kKindPxi1RemoteController, "", "", 0, true},
        {"embedded controller", kKindPxi1EmbeddedController, "Velmora", "VX-8150", 0, true},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_pName);
        auto l_pController =
            MakePxi1(l_rCase.m_Kind, l_rCase.m_Kind == kKindPxi1EmbeddedController ? kEmbeddedPath : kBoxEntry,
                     l_rCase.m_pVendor, l_rCase.m_pModel, l_rCase.m_UserCreated);
        tStatus l_Status;
        EXPECT_EQ(ReadU32(*l_pController, kAttrCanIdentify), l_rCase.m_CanIdentify ? 1u : 0u);
        l_pController->Identify(0, "Tamsin Labs", "TL-R2", l_Status);
        EXPECT_EQ(l_Status.Code(), l_rCase.m_CanIdentify ? 0 : kStatusOperationNotSupported);
        EXPECT_EQ(l_pController->IsUserCreated(), l_rCase.m_CanIdentify || l_rCase.m_UserCreated);
    }
}

TEST_F(ControllerTest, AnEmbeddedDescriptionMakesTheControllerEmbeddedAndNoDescriptionRemote)
{
    auto l_pController = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "", "", 1);
    tStatus l_Status;
    l_pController->Identify(0, "Velmora", "VX-8150", l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(l_pController->GetKey()->m_Kind, kKindPxi1EmbeddedController);
    EXPECT_EQ(DriverTextOf(l_pController->Key()->m_SlotPath), kEmbeddedPath);
    EXPECT_EQ(l_pController->GetChangeMask() & 0xB, 0xBu);
    l_pController->AcceptChanges(0, false, l_Status);

    // Forgetting the identity makes it remote where it is, and the next commit empties the record.
    l_pController->Identify(0, "", "", l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(l_pController->GetKey()->m_Kind, kKindPxi1RemoteController);
    EXPECT_EQ(DriverTextOf(l_pController->Key()->m_SlotPath), kEmbeddedPath);
    EXPECT_CALL(m_IdentIni, SetController(StrEq(""), StrEq(""), _)).Times(1);
    l_pController->Commit(l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
}

TEST_F(ControllerTest, RevertingAnIdentificationPutsTheControllerBackWhereItWas)
{
    auto l_pController = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "", "", 1);
    tStatus l_Status;
    l_pController->Identify(0, "Velmora", "VX-8150", l_Status);
    ASSERT_EQ(l_pController->GetKey()->m_Kind, kKindPxi1EmbeddedController);
    l_pController->Revert(l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    EXPECT_TRUE(l_pController->IsUnidentified());
    EXPECT_EQ(l_pController->GetKey()->m_Kind, kKindPxi1RemoteController);
    EXPECT_EQ(DriverTextOf(l_pController->Key()->m_SlotPath), kBoxEntry);
    EXPECT_EQ(ReadU32(*l_pController, kAttrSupportsSysMon), 0u);
}

TEST_F(ControllerTest, ASecondEmbeddedControllerIsRefusedAndTheControllerStaysAsItWas)
{
    ListOtherEmbeddedController(kKindPxieEmbeddedController);
    auto l_pController = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "", "", 0);
    tStatus l_Status;
    l_pController->Identify(0, "Velmora", "VX-8150", l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusEmbeddedControllerExists);

    EXPECT_TRUE(l_pController->IsUnidentified());
    EXPECT_FALSE(l_pController->IsUserCreated());
    EXPECT_EQ(l_pController->GetKey()->m_Kind, kKindPxi1RemoteController);
    EXPECT_EQ(DriverTextOf(l_pController->Key()->m_SlotPath), kBoxEntry);
    EXPECT_EQ(ReadU32(*l_pController, kAttrSupportsSysMon), 0u); // the description was not kept
    EXPECT_EQ(l_pController->GetChangeMask(), 0u);
}

TEST_F(ControllerTest, CommitLeavesTheRecordOfAnotherEmbeddedControllerAlone)
{
    auto l_pController = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "", "", 1);
    tStatus l_Status;
    l_pController->Identify(0, "Tamsin Labs", "TL-R2", l_Status);
    ASSERT_EQ(l_Status.Code(), 0);

    ListOtherEmbeddedController(kKindPxi1EmbeddedController);
    EXPECT_CALL(m_IdentIni, SetController(_, _, _)).Times(0);
    l_pController->Commit(l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    ::testing::Mock::VerifyAndClearExpectations(&m_IdentIni);

    // With no embedded controller in the system the record is the identified controller's.
    m_Lister.m_Controllers.clear();
    EXPECT_CALL(m_IdentIni, SetController(StrEq("Tamsin Labs"), StrEq("TL-R2"), _)).Times(1);
    l_pController->Commit(l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
}

TEST_F(ControllerTest, AnEmbeddedControllerWithSystemMonitoringIsReachedAsLocalhost)
{
    auto l_pEmbedded = MakePxi1(kKindPxi1EmbeddedController, kEmbeddedPath, "Velmora", "VX-8150", 0);
    char l_Text[16] = {};
    u32 l_Size = 5;
    tStatus l_Status;
    l_pEmbedded->GetAttribute(kAttrSysMonResourceName, l_Text, &l_Size, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusBufferTooSmall);
    EXPECT_EQ(l_Size, 10u);
    l_Status.Clear();
    l_pEmbedded->GetAttribute(kAttrSysMonResourceName, l_Text, &l_Size, l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    EXPECT_STREQ(l_Text, "localhost");
    EXPECT_EQ(ReadU32(*l_pEmbedded, kAttrSupportsSysMon), 1u);

    auto l_pRemote = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "Tamsin Labs", "TL-R2", 0);
    EXPECT_EQ(ReadU32(*l_pRemote, kAttrSupportsSysMon), 0u);
    ReadText(*l_pRemote, kAttrSysMonResourceName, kStatusAttributeNotSupported);
}

TEST_F(ControllerTest, ConnectionStatisticsComeFromTheLinkFinderItemAtTheKeyPath)
{
    tStatus l_Status;
    cFinderWrapper l_Finder(kFinderZubLibraryName, kFinderTypeRemoteController, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);

    auto l_pListed = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "Tamsin Labs", "TL-R2", 0, &l_Finder);
    EXPECT_EQ(ReadU32(*l_pListed, kAttrConnectionStat1), 1200u);
    EXPECT_EQ(ReadU32(*l_pListed, kAttrConnectionStat2), 3u);
    cSlotPath l_Own;
    l_pListed->GetSlotPath(l_Own, l_Status);
    EXPECT_EQ(DriverTextOf(l_Own), kBoxEntry);
    u32 l_Value = 0;
    u32 l_Size = 2;
    l_pListed->GetAttribute(kAttrConnectionStat1, &l_Value, &l_Size, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusBufferTooSmall);
    EXPECT_EQ(l_Size, 4u);

    struct tCase
    {
        const char* m_pName;
        const char* m_pPath;
        iFinderWrapper* m_pFinder;
    };
    for (const tCase& l_rCase :
         {tCase{"no item at the path", kOtherEntry, &l_Finder}, tCase{"no link finder", kBoxEntry, nullptr}})
    {
        SCOPED_TRACE(l_rCase.m_pName);
        auto l_pController = MakePxi1(kKindPxi1RemoteController, l_rCase.m_pPath, "", "", 1, l_rCase.m_pFinder);
        ReadU32(*l_pController, kAttrConnectionStat1, kStatusAttributeNotSupported);
        // Without its finder item the controller is where its key says.
        tStatus l_Read;
        l_pController->GetSlotPath(l_Own, l_Read);
        EXPECT_EQ(DriverTextOf(l_Own), l_rCase.m_pPath);
    }
}

TEST_F(ControllerTest, LinkTypesComeFromTheRemoteControllersDescription)
{
    const std::list<std::string> l_Untouched = {"left alone"};
    struct tCase
    {
        const char* m_pName;
        std::unique_ptr<iPxiController> m_pController;
        std::list<std::string> m_Possible;
        std::list<std::string> m_Unsupported;
        i32 m_Code;
    };
    tStatus l_Made;
    tCase l_Cases[] = {
        {"PXI-1 remote",
         MakePxi1(kKindPxi1RemoteController, kBoxEntry, "Tamsin Labs", "TL-R2", 0),
         {"Copper x1", "Fiber x1"},
         l_Untouched,
         0},
        {"embedded", MakePxi1(kKindPxi1EmbeddedController, kEmbeddedPath, "Velmora", "VX-8150", 0), l_Untouched,
         l_Untouched, 0},
        {"without description",
         MakePxi1(kKindPxi1RemoteController, kBoxEntry, "Nobody", "Nothing", 1),
         {},
         l_Untouched,
         0},
        {"PXI Express remote",
         MakePxie(kKindPxieRemoteController, "Velmora", "RX-2", "RX", l_Made),
         {"x4", "x8"},
         {"x1"},
         0},
        {"described as another module", MakePxi1(kKindPxi1RemoteController, kBoxEntry, "Velmora", "EX-3", 1),
         l_Untouched, l_Untouched, kStatusItemNotFound},
    };
    ASSERT_EQ(l_Made.Code(), 0);
    for (tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(l_rCase.m_pName);
        std::list<std::string> l_Possible = l_Untouched;
        std::list<std::string> l_Unsupported = l_Untouched;
        tStatus l_Status;
        l_rCase.m_pController->GetPossibleLinkTypes(l_Possible, l_Status);
        l_rCase.m_pController->GetUnsupportedLinkTypes(l_Unsupported, l_Status);
        EXPECT_EQ(l_Status.Code(), l_rCase.m_Code);
        EXPECT_EQ(l_Possible, l_rCase.m_Possible);
        EXPECT_EQ(l_Unsupported, l_rCase.m_Unsupported);
    }
}

TEST_F(ControllerTest, ARevertedControllerAndItsChassisNameEachOtherAgain)
{
    tStatus l_Status;
    cPxi1Chassis l_First(m_pBridges.get(), PathOf(kBoxEntry), "", "", 0, 0, l_Status);
    auto l_pSecond = std::make_unique<cPxi1Chassis>(m_pBridges.get(), PathOf(kOtherEntry), "", "", 0, 0, l_Status);
    auto l_pController = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "", "", 1);
    l_pController->AttachToChassis(&l_First, l_Status);
    l_pController->AcceptChanges(0, false, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);

    l_pController->AttachToChassis(l_pSecond.get(), l_Status);
    EXPECT_EQ(l_First.GetAttachedController(), nullptr);
    EXPECT_EQ(l_pSecond->GetAttachedController(), l_pController.get());
    EXPECT_NE(l_pController->GetChangeMask() & 0x8, 0u);

    l_pController->Revert(l_Status);
    EXPECT_EQ(l_pController->GetCurrentChassis(), &l_First);
    EXPECT_EQ(l_First.GetAttachedController(), l_pController.get());
    EXPECT_EQ(l_pSecond->GetAttachedController(), nullptr);

    // A chassis that goes takes the controller's links to it along.
    l_pController->AttachToChassis(l_pSecond.get(), l_Status);
    l_pSecond.reset();
    EXPECT_EQ(l_pController->GetCurrentChassis(), nullptr);
    EXPECT_EQ(l_Status.Code(), 0);
}

TEST_F(ControllerTest, AnUpstreamLinkEndsWithEitherOfItsEnds)
{
    tStatus l_Status;
    auto l_pController = MakePxi1(kKindPxi1RemoteController, kBoxEntry, "", "", 1);
    auto l_MakeCard = [&] {
        auto* l_pKey = new cBasicPeripheralKey(kKindPxi1LinkCard, "Velmora", "Deep", PathOf(kBoxEntry), l_Status);
        return std::make_unique<cUpstreamZub<cPxi1Peripheral>>(m_pBridges.get(), l_pKey, PathOf(kBoxEntry), l_Status);
    };
    auto l_pCard = l_MakeCard();
    l_pCard->SetLinkedController(l_pController.get(), l_Status);
    l_pController->SetUpstreamLink(l_pCard.get(), l_Status);
    l_pController->AcceptChanges(0, false, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    iUpstreamZub* l_pLinked = nullptr;
    l_pController->GetUpstreamLink(&l_pLinked, l_Status);
    EXPECT_EQ(l_pLinked, l_pCard.get());

    l_pCard.reset();
    l_pController->GetUpstreamLink(&l_pLinked, l_Status);
    EXPECT_EQ(l_pLinked, nullptr);

    auto l_pOtherCard = l_MakeCard();
    l_pOtherCard->SetLinkedController(l_pController.get(), l_Status);
    l_pOtherCard->AcceptChanges(0, false, l_Status);
    l_pController.reset();
    EXPECT_FALSE(l_pOtherCard->HasLink());
    EXPECT_EQ(l_pOtherCard->GetLinkedController(), nullptr);
    EXPECT_EQ(l_Status.Code(), 0);
}

class PxieControllerTest : public ControllerTest
{
protected:
    void GiveAddressInfo(const std::string& a_rText)
    {
        ON_CALL(m_Rm, GetStringAttribute(_, kStoreAttrAddressInfo, _, _)).WillByDefault(SetArgReferee<2>(a_rText));
    }
};

TEST_F(PxieControllerTest, TheSlotPathComesFromTheFirstUsableResourceName)
{
    struct tCase
    {
        const char* m_pInstanceName;
        const char* m_pAddressInfo;
        const char* m_pPath; // null: no usable resource name
    };
    const tCase l_Cases[] = {
        {"Velmora::QXSMBUS::5::0::0::0", "PXI0::3-0.0::INSTR", "MR05:00"},
        {"RX", "PXI0::3-0.0::INSTR", "MR00:00,E8"},
        {"RX", "PXIe PXI2::4 then PXI2::4::1::INSTR", "MR00:21,00,E0"},
        {"RX", "no resource here", nullptr},
        {"QXSMBUS::5::0", "PXI0::3-0.0::INSTR", nullptr},
        // A bus above 255 or a device above 31 names no PCI function; cut to its bits it would name another.
        {"QXSMBUS::261::0::0::0", "PXI0::3-0.0::INSTR", nullptr},
        {"RX", "PXI0::3-32.0::INSTR", nullptr},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        SCOPED_TRACE(std::string(l_rCase.m_pInstanceName) + " / " + l_rCase.m_pAddressInfo);
        GiveAddressInfo(l_rCase.m_pAddressInfo);
        tStatus l_Status;
        auto l_pController = MakePxie(kKindPxieRemoteController, "Velmora", "RX-2", l_rCase.m_pInstanceName, l_Status);
        cSlotPath l_Path;
        l_pController->GetSlotPath(l_Path, l_Status);
        if (l_rCase.m_pPath)
        {
            EXPECT_EQ(l_Status.Code(), 0);
            EXPECT_EQ(DriverTextOf(l_Path), l_rCase.m_pPath);
            continue;
        }
        EXPECT_EQ(l_Status.Code(), kStatusOperationNotSupported);
        for (u32 l_Id : {kAttrSlotPath, kAttrBusNumber})
        {
            ReadU32(*l_pController, l_Id, kStatusOperationNotSupported);
        }
    }
}

TEST_F(PxieControllerTest, AttributesOfAControllerThatTheSystemNames)
{
    tStatus l_Status;
    auto l_pController =
        MakePxie(kKindPxieRemoteController | kKindPxieLinkCard, "Velmora", "RX-2", "RX-2 #1", l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(ReadU32(*l_pController, kAttrCanIdentify), 0u);
    EXPECT_EQ(ReadU32(*l_pController, kAttrUnidentified), 0u);
    EXPECT_EQ(ReadText(*l_pController, kAttrVendor), "Velmora");
    EXPECT_EQ(ReadText(*l_pController, kAttrInstanceName), "RX-2 #1");
    char l_Text[16] = {};
    u32 l_Size = 7;
    l_pController->GetAttribute(kAttrInstanceName, l_Text, &l_Size, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusBufferTooSmall);
    EXPECT_EQ(l_Size, 8u);
    l_Status.Clear();
    u32 l_Value = 1;
    l_pController->SetAttribute(kAttrChassisNumber, &l_Value, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusAttributeNotSupported);
    ReadText(*l_pController, kAttrSysMonResourceName, kStatusAttributeNotSupported);
}

TEST_F(PxieControllerTest, OnlyTheEmbeddedControllerIsWrittenToTheIdentificationFile)
{
    tStatus l_Status;
    auto l_pRemote = MakePxie(kKindPxieRemoteController, "Velmora", "RX-2", "RX", l_Status);
    auto l_pEmbedded = MakePxie(kKindPxieEmbeddedController, "Velmora", "EX-3", "QXSMBUS::5::0::0::0", l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    {
        ::testing::InSequence l_InOrder;
        EXPECT_CALL(m_IdentIni, SetController(StrEq("Velmora"), StrEq("EX-3"), _)).Times(2);
        EXPECT_CALL(m_IdentIni, SetController(StrEq(""), StrEq(""), _)).Times(1);
    }
    for (iPxiController* l_pController :
         {static_cast<iPxiController*>(l_pRemote.get()), static_cast<iPxiController*>(l_pEmbedded.get())})
    {
        l_pController->Commit(l_Status);
        l_pController->CreateInStore(l_Status);
        l_pController->RemoveFromStore(l_Status);
    }
    EXPECT_EQ(l_Status.Code(), 0);
    // The embedded module's description answers for system monitoring.
    EXPECT_EQ(ReadU32(*l_pEmbedded, kAttrSupportsSysMon), 1u);
    EXPECT_EQ(ReadText(*l_pEmbedded, kAttrSysMonResourceName), "localhost");
}

TEST_F(PxieControllerTest, AKeyOfAnotherClassIsNotTaken)
{
    tStatus l_Status;
    cPxi1ControllerKey l_Key(kKindPxi1RemoteController, PathOf(kBoxEntry), l_Status);
    cPxieController l_Controller(m_pBridges.get(), &l_Key, l_Status);
    EXPECT_EQ(l_Status.Code(), nQXKRELS100::kKRELStatusInternal);
    EXPECT_EQ(l_Controller.GetKey(), nullptr);
}

} // namespace
