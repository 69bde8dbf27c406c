// The "pxiident.ini" store against hand-written files, with identification writes enabled: reading the
// format, writing it, saving it, and watching it.
#include "ident_ini_test_support.h"

#include "components/component_kind.h"
#include "components/store_attributes.h"
#include "components/trigger_values.h"
#include "initext/ini_file_io.h"
#include "notifications/status_codes.h"
#include "pxidrivertools/driver_tools_status.h"

#include <gtest/gtest.h>

#include <functional>

namespace nKavriTest
{
namespace
{

using namespace ::nQxPxiDriverTools_1_0;

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new tIdentIniEnvironment(true));

// Chassis 1: a routing PXI-1 chassis with two buses; chassis 2: a PXI Express chassis whose serial number
// holds an ANSI "é" (and a stray slot path, which does not make it a PXI-1 section); chassis 3: neither kind;
// chassis 7: a disabled PXI-1 chassis behind root bus 2.
const std::string kSampleFile = "[Controller]\n"
                                "Vendor = Velmora\nModel = EC-9\nEntryBridgeSlotPath = 08\n"
                                "[Chassis1]\n"
                                "Vendor = Velmora\nModel = PXI-18\nEntryBridgeSlotPath = 01,1C\nUserCreated = true\n"
                                "Disabled = false\nTriggerBusList = 1,2\nSupportsRouting = true\n"
                                "[Chassis1TriggerRoutingSource]\n"
                                "PXI_Trig0 = none\nPXI_Trig1 = TriggerBus3\nPXI_Trig2 = TriggerBus1\n"
                                "PXI_Trig3 = TriggerBus2\nPXI_Trig4 = triggerbus3\nPXI_Trig5 = none\n"
                                "PXI_Trig6 = none\nPXI_Trig7 = none\n"
                                "[Chassis1TriggerBus1Reservations]\n"
                                "PXI_Trig0 = dynamic\nPXI_Trig1 = static\nPXI_Trig2 = routed\nPXI_Trig3 = dynamic\n"
                                "PXI_Trig4 = dynamic\nPXI_Trig5 = dynamic\nPXI_Trig6 = dynamic\nPXI_Trig7 = Static\n"
                                "[Chassis1TriggerBus2Reservations]\n"
                                "PXI_Trig0 = dynamic\nPXI_Trig1 = dynamic\nPXI_Trig2 = dynamic\nPXI_Trig3 = dynamic\n"
                                "PXI_Trig4 = dynamic\nPXI_Trig5 = dynamic\nPXI_Trig6 = dynamic\nPXI_Trig7 = dynamic\n"
                                "[Chassis2]\n"
                                "Vendor = Velmora\nModel = XC\nSerialNumber = S\xE9rie\nEntryBridgeSlotPath = 02\n"
                                "TriggerBusList = 1\n"
                                "[Chassis3]\n"
                                "Vendor = Other\nModel = Nothing\n"
                                "[UnidentifiedChassis1]\n"
                                "EntryBridgeSlotPath = 05,1C\nUserCreated = false\n"
                                "[Chassis7]\n"
                                "Vendor = Velmora\nModel = PXI-8\nEntryBridgeSlotPath = MR02:0A,1C\nDisabled = true\n"
                                "TriggerBusList = 3\nSupportsRouting = false\n";

class IdentIniStore : public ::testing::Test
{
protected:
    void Load(const std::string& a_rText)
    {
        WriteFileBytes(kIdentIniPath, a_rText);
        Reopen();
    }
    void Reopen()
    {
        if (m_pStore) m_pStore->Close();
        m_pStore = std::make_unique<cPxiIdentIniWrapper>(m_Status);
        m_pStore->Open(m_Status);
        ASSERT_EQ(0, m_Status.Code());
    }
    void TearDown() override
    {
        if (m_pStore) m_pStore->Close();
    }

    std::unique_ptr<cPxiComponentKey> Pxi1Key(const cSlotPath& a_rPath)
    {
        auto l_pKey = std::make_unique<cPxi1ChassisKey>();
        l_pKey->m_SlotPath = a_rPath;
        return l_pKey;
    }
    std::unique_ptr<cPxiComponentKey> PxieKey(const char* a_pSerial)
    {
        tStatus l_Status;
        return std::make_unique<cPxieChassisKey>("Velmora", "XC", a_pSerial, l_Status);
    }
    std::string Section(const cPxiComponentKey* a_pKey)
    {
        tStatus l_Status;
        std::string l_Section;
        m_pStore->FindSectionForKey(a_pKey, l_Section, l_Status);
        return l_Status.IsError() ? "error " + std::to_string(l_Status.Code()) : l_Section;
    }
    // The keys GetKeys gives, described as section names.
    std::vector<std::string> KeySections(u32 a_Mask)
    {
        std::vector<cPxiComponentKey*> l_Keys;
        tStatus l_Status;
        m_pStore->GetKeys(a_Mask, l_Keys, l_Status);
        EXPECT_EQ(0, l_Status.Code());
        std::vector<std::string> l_Sections;
        for (cPxiComponentKey* l_pKey : l_Keys)
        {
            l_Sections.push_back(Section(l_pKey) + "/" + std::to_string(l_pKey->m_Kind));
            delete l_pKey;
        }
        return l_Sections;
    }
    std::string FileText() { return ReadFileBytes(kIdentIniPath); }

    tStatus m_Status;
    std::unique_ptr<cPxiIdentIniWrapper> m_pStore;
};

// ---------------------------------------------------------------------------------------------------------
// Reading

TEST_F(IdentIniStore, SectionsGiveKeysInFileOrder)
{
    Load(kSampleFile);
    EXPECT_EQ((std::vector<std::string>{"Chassis1/1", "UnidentifiedChassis1/1", "Chassis7/1"}), KeySections(1));
    EXPECT_EQ((std::vector<std::string>{"Chassis2/2"}), KeySections(2));
    EXPECT_EQ((std::vector<std::string>{"Controller/4"}), KeySections(4));

    // The serial number is read from the ANSI code page; the root bus survives the driver form.
    std::vector<cPxiComponentKey*> l_Keys;
    m_pStore->GetKeys(3, l_Keys, m_Status);
    ASSERT_EQ(4u, l_Keys.size());
    EXPECT_EQ("S\xC3\xA9rie", dynamic_cast<cPxieChassisKey&>(*l_Keys[1]).m_SerialNumber);
    EXPECT_EQ(2, dynamic_cast<cPxi1ChassisKey&>(*l_Keys[3]).m_SlotPath.GetRootBus());
    for (cPxiComponentKey* l_pKey : l_Keys) delete l_pKey;

    // A controller that no description knows yields no key and no error.
    Load("[Controller]\nVendor = Velmora\nModel = Unknown\nEntryBridgeSlotPath = 08\n");
    EXPECT_TRUE(KeySections(4).empty());
}

TEST_F(IdentIniStore, ClassifiesSectionNames)
{
    Load(kSampleFile);
    const std::pair<const char*, u32> l_Cases[] = {
        {"Controller", kIdentSectionController},
        {"Chassis1", kIdentSectionPxi1Chassis},
        {"Chassis2", kIdentSectionPxieChassis}, // a serial number wins over a slot path
        {"Chassis3", kIdentSectionNone},        // neither
        {"Chassis1TriggerRoutingSource", kIdentSectionRouting},
        {"Chassis1TriggerBus1Reservations", kIdentSectionNone},
        {"UnidentifiedChassis1", kIdentSectionUnidentified},
        {"unidentifiedchassis1", kIdentSectionNone},
    };
    for (const auto& [l_pName, l_Kind] : l_Cases) EXPECT_EQ(l_Kind, m_pStore->ClassifySection(l_pName)) << l_pName;

    std::map<std::string, i32> l_Tokens;
    m_pStore->TokenizeSectionName("3Chassis", l_Tokens, m_Status);
    EXPECT_EQ((std::map<std::string, i32>{{"", 3}, {"Chassis", -1}}), l_Tokens);
}

TEST_F(IdentIniStore, AnswersStoreAttributes)
{
    Load(kSampleFile);
    auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    auto l_pUnidentified = Pxi1Key(PathOf("05,1C"));
    auto l_pChassis7 = Pxi1Key(PathOn(2, "0A,1C"));
    auto l_pChassis2 = PxieKey("S\xC3\xA9rie");
    struct tCase
    {
        const cPxiComponentKey* m_pKey;
        u32 m_Attribute;
        i32 m_Code;
        u32 m_Value;
    };
    const tCase l_Cases[] = {
        {l_pChassis1.get(), kStoreAttrChassisNumber, 0, 1},
        {l_pChassis7.get(), kStoreAttrChassisNumber, 0, 7},
        {l_pUnidentified.get(), kStoreAttrChassisNumber, kStatusBadIdentIniValue, 0},
        {l_pChassis1.get(), kStoreAttrSupportsRouting, 0, 1},
        {l_pChassis2.get(), kStoreAttrSupportsRouting, kStatusIniNoKey, 0},
        {l_pChassis1.get(), kStoreAttrUserCreated, 0, 1},
        {l_pChassis2.get(), kStoreAttrUserCreated, 0, 0}, // missing is false
        {l_pChassis7.get(), kStoreAttrDisabled, 0, 1},
        {l_pChassis2.get(), kStoreAttrDisabled, 0, 0},
        {l_pUnidentified.get(), kStoreAttrUnidentified, 0, 1},
        {l_pChassis1.get(), kStoreAttrUnidentified, 0, 0},
        {l_pChassis2.get(), kStoreAttrKind, 0, kKindPxieChassis},
        {l_pChassis1.get(), kStoreAttrSlotNumber, kStatusAttributeNotSupported, 0},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        tStatus l_Status;
        u32 l_Value = 0;
        m_pStore->GetU32Attribute(l_rCase.m_pKey, l_rCase.m_Attribute, &l_Value, l_Status);
        EXPECT_EQ(l_rCase.m_Code, l_Status.Code()) << Section(l_rCase.m_pKey) << " " << l_rCase.m_Attribute;
        if (!l_rCase.m_Code)
        {
            EXPECT_EQ(l_rCase.m_Value, l_Value) << Section(l_rCase.m_pKey) << " " << l_rCase.m_Attribute;
        }
    }

    std::string l_Text;
    m_pStore->GetStringAttribute(l_pChassis2.get(), kStoreAttrSerialNumber, l_Text, m_Status);
    EXPECT_EQ("S\xC3\xA9rie", l_Text);
    m_pStore->GetStringAttribute(l_pChassis7.get(), kStoreAttrModel, l_Text, m_Status);
    EXPECT_EQ("PXI-8", l_Text);
    EXPECT_EQ(0, m_Status.Code());

    // No section: false with a clear status. A kind that the file does not hold: false with the failure.
    auto l_pStranger = Pxi1Key(PathOf("0F"));
    EXPECT_FALSE(m_pStore->HasKey(l_pStranger.get(), m_Status));
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_TRUE(m_pStore->HasKey(l_pChassis7.get(), m_Status));
    cPxiComponentKey l_MonitorKey(kKindPxi1MonitorCard);
    EXPECT_FALSE(m_pStore->HasKey(&l_MonitorKey, m_Status));
    EXPECT_EQ(kStatusOperationNotSupported, m_Status.Code());
}

TEST_F(IdentIniStore, TranslatesRouteAndReservationWords)
{
    Load(kSampleFile);
    auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    const std::pair<u8, std::pair<i32, u32>> l_Routes[] = {
        {0, {0, kRouteSourceNone}},        {1, {0, kRouteSourceTriggerBus3}}, {2, {0, kRouteSourceTriggerBus1}},
        {3, {0, kRouteSourceTriggerBus2}}, {4, {kStatusBadIdentIniValue, 0}}, {8, {kStatusInvalidArgument, 0}},
    };
    for (const auto& [l_Line, l_Expected] : l_Routes)
    {
        tStatus l_Status;
        u32 l_Source = 99;
        m_pStore->GetTriggerRoutingSource(l_pChassis1.get(), l_Line, &l_Source, l_Status);
        EXPECT_EQ(l_Expected.first, l_Status.Code()) << int(l_Line);
        if (!l_Expected.first)
        {
            EXPECT_EQ(l_Expected.second, l_Source) << int(l_Line);
        }
    }
    std::vector<u32> l_Sources;
    m_pStore->GetTriggerRoutingSources(l_pChassis1.get(), l_Sources, m_Status);
    EXPECT_EQ(kStatusBadIdentIniValue, m_Status.Code()); // line 4's word is in the wrong case

    const std::tuple<u8, u8, i32, u32> l_Reservations[] = {
        {1, 0, 0, kReservationDynamic},
        {1, 1, 0, kReservationStatic},
        {1, 2, 0, kReservationRouted},
        {1, 7, kStatusBadIdentIniValue, 0},
        {2, 8, kStatusInvalidArgument, 0},
        {3, 0, kStatusInvalidArgument, 0}, // not listed, although chassis 7 has such a section
    };
    for (const auto& [l_Bus, l_Line, l_Code, l_Value] : l_Reservations)
    {
        tStatus l_Status;
        u32 l_Reservation = 99;
        m_pStore->GetLineReservation(l_pChassis1.get(), l_Bus, l_Line, &l_Reservation, l_Status);
        EXPECT_EQ(l_Code, l_Status.Code()) << int(l_Bus) << "/" << int(l_Line);
        if (!l_Code)
        {
            EXPECT_EQ(l_Value, l_Reservation) << int(l_Bus) << "/" << int(l_Line);
        }
    }

    // Chassis 2 does not route.
    tStatus l_Status;
    u32 l_Source = 0;
    m_pStore->GetTriggerRoutingSource(PxieKey("S\xC3\xA9rie").get(), 0, &l_Source, l_Status);
    EXPECT_EQ(kStatusIniNoKey, l_Status.Code());
}

TEST_F(IdentIniStore, MalformedSlotPathEndsTheSearch)
{
    Load("[Chassis1]\nVendor = A\nModel = B\nEntryBridgeSlotPath = zz\n"
         "[Chassis2]\nVendor = A\nModel = B\nEntryBridgeSlotPath = 03\n");
    tStatus l_Status;
    std::string l_Section;
    m_pStore->FindSectionForKey(Pxi1Key(PathOf("03")).get(), l_Section, l_Status);
    EXPECT_EQ(kStatusMalformedText, l_Status.Code());
}

// A search that has seen the file once must follow every later change of its sections: another writer's
// rename, removal and malformed path brought in by a reload, and the store's own removal, addition, new
// number and new identity.
TEST_F(IdentIniStore, SearchesFollowEveryChangeOfTheSections)
{
    Load(kSampleFile);
    const auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    const auto l_pChassis7 = Pxi1Key(PathOf("MR02:0A,1C"));
    const auto l_pPxie = PxieKey("S\xC3\xA9rie");
    ASSERT_EQ("Chassis1", Section(l_pChassis1.get()));
    ASSERT_EQ("Chassis7", Section(l_pChassis7.get()));
    ASSERT_EQ("Chassis2", Section(l_pPxie.get()));

    const std::string l_NotFound = "error " + std::to_string(kStatusComponentNotFound);
    WriteFileBytes(kIdentIniPath, "[Chassis9]\nVendor = Velmora\nModel = PXI-8\nEntryBridgeSlotPath = MR02:0A,1C\n"
                                  "[Chassis2]\nVendor = Velmora\nModel = XC\nSerialNumber = Other\n");
    m_pStore->Reload(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_EQ("Chassis9", Section(l_pChassis7.get()));
    EXPECT_EQ(l_NotFound, Section(l_pChassis1.get()));
    EXPECT_EQ(l_NotFound, Section(l_pPxie.get()));

    WriteFileBytes(kIdentIniPath, "[Chassis4]\nEntryBridgeSlotPath = zz\n" + kSampleFile);
    m_pStore->Reload(m_Status);
    EXPECT_EQ("error " + std::to_string(kStatusMalformedText), Section(l_pChassis1.get()));

    Load(kSampleFile);
    ASSERT_EQ("Chassis1", Section(l_pChassis1.get()));
    m_pStore->RemoveKey(l_pChassis1.get(), m_Status);
    EXPECT_EQ(l_NotFound, Section(l_pChassis1.get()));
    cTestPxi1Chassis l_Again(PathOf("01,1C"), "Velmora", "PXI-18", 5, m_Status);
    m_pStore->AddChassis(&l_Again, m_Status);
    EXPECT_EQ("Chassis5", Section(l_pChassis1.get()));
    m_pStore->SetU32Attribute(l_pChassis1.get(), kStoreAttrChassisNumber, 6, m_Status);
    EXPECT_EQ("Chassis6", Section(l_pChassis1.get()));
    m_pStore->UpdateChassis(&l_Again, m_Status); // written again under the chassis's own number
    EXPECT_EQ("Chassis5", Section(l_pChassis1.get()));
    EXPECT_EQ(0, m_Status.Code());
}

// ---------------------------------------------------------------------------------------------------------
// Writing and saving

TEST_F(IdentIniStore, AddChassisWritesItsSections)
{
    Load("");
    cTestPxi1Chassis l_Routing(PathOf("0A,1C"), "Velmora", "PXI-18", 2, m_Status, true);
    l_Routing.SetRouting(true);
    l_Routing.SetBuses({1, 2, 3});
    m_pStore->AddChassis(&l_Routing, m_Status);
    cTestPxi1Chassis l_Plain(PathOf("0B,1C"), "Velmora", "PXI-8", 4, m_Status);
    l_Plain.SetBuses({1});
    m_pStore->AddChassis(&l_Plain, m_Status);
    cTestPxi1Chassis l_Unidentified(PathOf("0C,1C"), "", "", 0, m_Status);
    m_pStore->AddChassis(&l_Unidentified, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_TRUE(m_pStore->IsModified());
    m_pStore->Save(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_FALSE(m_pStore->IsModified());

    std::string l_Expected = "[Chassis2]\n"
                             "[Chassis2] Disabled=false\n"
                             "[Chassis2] EntryBridgeSlotPath=0A,1C\n"
                             "[Chassis2] Model=PXI-18\n"
                             "[Chassis2] SupportsRouting=true\n"
                             "[Chassis2] TriggerBusList=1,2,3\n"
                             "[Chassis2] UserCreated=true\n"
                             "[Chassis2] Vendor=Velmora\n";
    for (const char* l_pBus : {"1", "2", "3"})
    {
        const std::string l_Section = std::string("[Chassis2TriggerBus") + l_pBus + "Reservations]";
        l_Expected += l_Section + "\n";
        for (int l_Line = 0; l_Line < 8; ++l_Line)
            l_Expected += l_Section + " PXI_Trig" + std::to_string(l_Line) + "=dynamic\n";
    }
    l_Expected += "[Chassis2TriggerRoutingSource]\n";
    for (int l_Line = 0; l_Line < 8; ++l_Line)
        l_Expected += "[Chassis2TriggerRoutingSource] PXI_Trig" + std::to_string(l_Line) + "=none\n";
    l_Expected += "[Chassis4]\n"
                  "[Chassis4] Disabled=false\n"
                  "[Chassis4] EntryBridgeSlotPath=0B,1C\n"
                  "[Chassis4] Model=PXI-8\n"
                  "[Chassis4] SupportsRouting=false\n"
                  "[Chassis4] TriggerBusList=1\n"
                  "[Chassis4] UserCreated=false\n"
                  "[Chassis4] Vendor=Velmora\n"
                  "[Chassis4TriggerBus1Reservations]\n";
    for (int l_Line = 0; l_Line < 8; ++l_Line)
        l_Expected += "[Chassis4TriggerBus1Reservations] PXI_Trig" + std::to_string(l_Line) + "=dynamic\n";
    l_Expected += "[UnidentifiedChassis1]\n"
                  "[UnidentifiedChassis1] EntryBridgeSlotPath=0C,1C\n"
                  "[UnidentifiedChassis1] UserCreated=false\n";
    EXPECT_EQ(SortLines(l_Expected), DumpFile(kIdentIniPath));

    // Its section exists and is enabled; its number belongs to another chassis; a bus 0.
    m_pStore->AddChassis(&l_Plain, m_Status);
    EXPECT_EQ(kStatusAlreadyExists, m_Status.Code());
    m_Status.Clear();
    cTestPxi1Chassis l_Intruder(PathOf("0D,1C"), "Velmora", "PXI-8", 4, m_Status);
    m_pStore->AddChassis(&l_Intruder, m_Status);
    EXPECT_EQ(kStatusChassisNumberInUse, m_Status.Code());
    m_Status.Clear();
    l_Intruder.SetNumber(5);
    l_Intruder.SetBuses({0});
    m_pStore->AddChassis(&l_Intruder, m_Status);
    EXPECT_EQ(kStatusInvalidArgument, m_Status.Code());
}

// Every bus that a description lists gets a reservation section that the readers find again: also one
// beyond a byte, and one that a description gave as -1.
TEST_F(IdentIniStore, AddChassisWritesEveryBusWhereItIsRead)
{
    Load("");
    u32 l_Number = 2;
    for (const u32 l_Bus : {257u, 999u, 1000u, 0xFFFFFFFFu})
    {
        m_Status.Clear();
        cTestPxi1Chassis l_Chassis(PathOf("0A,1C"), "Velmora", "PXI-8", l_Number++, m_Status);
        l_Chassis.SetBuses({1, l_Bus});
        m_pStore->UpdateChassis(&l_Chassis, m_Status);
        m_pStore->SetLineReservation(l_Chassis.GetKey(), l_Bus, 4, kReservationStatic, m_Status);
        std::vector<std::vector<u32>> l_Rows;
        m_pStore->GetLineReservations(l_Chassis.GetKey(), l_Rows, m_Status);
        EXPECT_EQ(0, m_Status.Code()) << l_Bus;
        ASSERT_EQ(2u, l_Rows.size()) << l_Bus;
        EXPECT_EQ(std::vector<u32>(8, kReservationDynamic), l_Rows[0]) << l_Bus;
        EXPECT_EQ(kReservationStatic, l_Rows[1].at(4)) << l_Bus;
    }
}

TEST_F(IdentIniStore, EnablingAndDisablingAreSaved)
{
    Load(kSampleFile);
    cTestPxi1Chassis l_Chassis7(PathOn(2, "0A,1C"), "Velmora", "PXI-8", 7, m_Status);
    l_Chassis7.SetBuses({3});
    // The disabled section of the same identity takes the chassis again.
    m_pStore->AddChassis(&l_Chassis7, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_TRUE(m_pStore->IsModified());
    m_pStore->Save(m_Status);
    EXPECT_NE(std::string::npos, DumpFile(kIdentIniPath).find("[Chassis7] Disabled=false"));

    m_pStore->DisableChassis(l_Chassis7.GetKey(), m_Status);
    EXPECT_TRUE(m_pStore->IsModified());
    m_pStore->Save(m_Status);
    EXPECT_NE(std::string::npos, DumpFile(kIdentIniPath).find("[Chassis7] Disabled=true"));

    m_pStore->EnableChassis(l_Chassis7.GetKey(), m_Status);
    EXPECT_TRUE(m_pStore->IsModified());
    m_pStore->Save(m_Status);
    EXPECT_NE(std::string::npos, DumpFile(kIdentIniPath).find("[Chassis7] Disabled=false"));
    ASSERT_EQ(0, m_Status.Code());

    // Without a section: disabling is no error, enabling is.
    auto l_pStranger = Pxi1Key(PathOf("0F"));
    m_pStore->DisableChassis(l_pStranger.get(), m_Status);
    EXPECT_EQ(0, m_Status.Code());
    m_pStore->EnableChassis(l_pStranger.get(), m_Status);
    EXPECT_EQ(kStatusComponentNotFound, m_Status.Code());
}

TEST_F(IdentIniStore, RenumberingMovesEverySection)
{
    Load(kSampleFile);
    auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    m_pStore->SetU32Attribute(l_pChassis1.get(), kStoreAttrChassisNumber, 5, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_EQ("Chassis5", Section(l_pChassis1.get()));
    m_pStore->Save(m_Status);
    const std::string l_Dump = DumpFile(kIdentIniPath);
    for (const char* l_pSection : {"[Chassis5]", "[Chassis5TriggerBus1Reservations]",
                                   "[Chassis5TriggerBus2Reservations]", "[Chassis5TriggerRoutingSource]"})
    {
        EXPECT_NE(std::string::npos, l_Dump.find(std::string(l_pSection) + "\n")) << l_pSection;
    }
    EXPECT_EQ(std::string::npos, l_Dump.find("[Chassis1"));

    // The number of another chassis is taken; the chassis's own section is no conflict.
    m_pStore->SetU32Attribute(l_pChassis1.get(), kStoreAttrChassisNumber, 7, m_Status);
    EXPECT_EQ(kStatusChassisNumberInUse, m_Status.Code());
    m_Status.Clear();
    m_pStore->SetU32Attribute(l_pChassis1.get(), kStoreAttrChassisNumber, 5, m_Status);
    EXPECT_EQ(0, m_Status.Code());
    m_pStore->SetU32Attribute(l_pChassis1.get(), kStoreAttrVendor, 5, m_Status);
    EXPECT_EQ(kStatusAttributeNotSupported, m_Status.Code());
}

TEST_F(IdentIniStore, RemovingStopsAtAMissingReservationSection)
{
    Load(kSampleFile);
    auto l_pChassis7 = Pxi1Key(PathOn(2, "0A,1C"));
    m_pStore->RemoveKey(l_pChassis7.get(), m_Status);
    EXPECT_EQ(kStatusIniNoSection, m_Status.Code());
    EXPECT_EQ("Chassis7", Section(l_pChassis7.get()));

    m_Status.Clear();
    auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    m_pStore->RemoveKey(l_pChassis1.get(), m_Status);
    EXPECT_EQ(0, m_Status.Code());
    m_pStore->Save(m_Status);
    EXPECT_EQ(std::string::npos, DumpFile(kIdentIniPath).find("[Chassis1"));
}

TEST_F(IdentIniStore, WritesRoutesReservationsAndTheController)
{
    Load(kSampleFile);
    auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    m_pStore->SetTriggerRoutingSource(l_pChassis1.get(), 2, kRouteSourceTriggerBus3, m_Status);
    m_pStore->SetLineReservation(l_pChassis1.get(), 2, 5, kReservationStatic, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    m_pStore->SetTriggerRoutingSource(l_pChassis1.get(), 2, 4, m_Status);
    EXPECT_EQ(kStatusItemNotFound, m_Status.Code());
    m_Status.Clear();
    m_pStore->SetLineReservation(l_pChassis1.get(), 3, 5, kReservationStatic, m_Status);
    EXPECT_EQ(kStatusInvalidArgument, m_Status.Code());
    m_Status.Clear();
    m_pStore->SetTriggerRoutingSource(PxieKey("S\xC3\xA9rie").get(), 0, kRouteSourceNone, m_Status);
    EXPECT_EQ(kStatusIniNoKey, m_Status.Code()); // chassis 2 says nothing about routing
    m_Status.Clear();

    // A known controller model takes its description's slot path, an unknown one none; no identity removes
    // the section.
    m_pStore->SetController("Velmora", "Unknown", m_Status);
    m_pStore->Save(m_Status);
    std::string l_Dump = DumpFile(kIdentIniPath);
    EXPECT_NE(std::string::npos, l_Dump.find("[Chassis1TriggerRoutingSource] PXI_Trig2=TriggerBus3\n"));
    EXPECT_NE(std::string::npos, l_Dump.find("[Chassis1TriggerBus2Reservations] PXI_Trig5=static\n"));
    EXPECT_NE(std::string::npos, l_Dump.find("[Controller] EntryBridgeSlotPath=\n"));
    m_pStore->SetController(kDescribedVendor, kDescribedController, m_Status);
    m_pStore->Save(m_Status);
    EXPECT_NE(std::string::npos, DumpFile(kIdentIniPath).find("[Controller] EntryBridgeSlotPath=08\n"));
    m_pStore->SetController("", "", m_Status);
    m_pStore->SetController("", "", m_Status);
    m_pStore->Save(m_Status);
    EXPECT_EQ(std::string::npos, DumpFile(kIdentIniPath).find("[Controller]"));
    EXPECT_EQ(0, m_Status.Code());
}

// A section written before the chassis's routing support was known says "false"; the flag corrects it with
// every line unrouted, and a flag of 0 or a missing section changes nothing.
TEST_F(IdentIniStore, RoutingFlagCorrectsAStaleFalse)
{
    Load(kSampleFile);
    auto l_pChassis7 = Pxi1Key(PathOn(2, "0A,1C"));
    m_pStore->SetU32Attribute(l_pChassis7.get(), kStoreAttrSupportsRouting, 0, m_Status);
    EXPECT_FALSE(m_pStore->IsModified());
    m_pStore->SetU32Attribute(l_pChassis7.get(), kStoreAttrSupportsRouting, 1, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_TRUE(m_pStore->IsModified());
    u32 l_Source = 99;
    m_pStore->GetTriggerRoutingSource(l_pChassis7.get(), 7, &l_Source, m_Status);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_EQ(kRouteSourceNone, l_Source);
    m_pStore->SetTriggerRoutingSource(l_pChassis7.get(), 7, kRouteSourceTriggerBus1, m_Status);
    // A second correction finds the flag true and keeps the route.
    m_pStore->SetU32Attribute(l_pChassis7.get(), kStoreAttrSupportsRouting, 1, m_Status);
    m_pStore->GetTriggerRoutingSource(l_pChassis7.get(), 7, &l_Source, m_Status);
    EXPECT_EQ(kRouteSourceTriggerBus1, l_Source);

    m_pStore->SetU32Attribute(Pxi1Key(PathOf("0F")).get(), kStoreAttrSupportsRouting, 1, m_Status);
    EXPECT_EQ(0, m_Status.Code());
}

// A "false" chassis that still has a routing section with routes in it: the correction unroutes every
// line there too, since no reservation followed those routes.
TEST_F(IdentIniStore, RoutingFlagUnroutesAKeptRoutingSection)
{
    Load("[Chassis4]\nVendor = Velmora\nModel = PXI-8\nEntryBridgeSlotPath = 0A\nDisabled = false\n"
         "TriggerBusList = 1,2,3\nSupportsRouting = false\n"
         "[Chassis4TriggerRoutingSource]\nPXI_Trig0 = TriggerBus1\nPXI_Trig1 = none\nPXI_Trig2 = none\n"
         "PXI_Trig3 = none\nPXI_Trig4 = none\nPXI_Trig5 = TriggerBus2\nPXI_Trig6 = none\nPXI_Trig7 = none\n");
    auto l_pKey = Pxi1Key(PathOf("0A"));
    m_pStore->SetU32Attribute(l_pKey.get(), kStoreAttrSupportsRouting, 1, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    std::vector<u32> l_Sources;
    m_pStore->GetTriggerRoutingSources(l_pKey.get(), l_Sources, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_EQ(std::vector<u32>(kTriggerLineCount, kRouteSourceNone), l_Sources);
}

// A lookup that fails for another reason than a missing section is no answer about the section: every
// operation that takes "no section" as "nothing to do" or "write a new one" passes such a failure on and
// changes nothing. A malformed slot path in an earlier section is such a failure.
TEST_F(IdentIniStore, OnlyAMissingSectionIsTakenForNone)
{
    const std::string l_File = "[Chassis1]\nVendor = A\nModel = B\nEntryBridgeSlotPath = zz\n"
                               "[Chassis5]\nVendor = Velmora\nModel = PXI-8\nEntryBridgeSlotPath = 0B,1C\n"
                               "UserCreated = false\nDisabled = false\nTriggerBusList = 1\nSupportsRouting = false\n"
                               "[Chassis5TriggerBus1Reservations]\nPXI_Trig0 = static\n";
    cTestPxi1Chassis l_Chassis(PathOf("0B,1C"), "Velmora", "PXI-8", 6, m_Status);
    l_Chassis.SetBuses({1});
    ASSERT_EQ(0, m_Status.Code());
    const cPxiComponentKey* l_pKey = l_Chassis.GetKey();
    const struct
    {
        const char* m_pWhat;
        std::function<void(tStatus&)> m_Call;
    } l_Calls[] = {
        {"AddChassis", [&](tStatus& a_rStatus) { m_pStore->AddChassis(&l_Chassis, a_rStatus); }},
        {"DisableChassis", [&](tStatus& a_rStatus) { m_pStore->DisableChassis(l_pKey, a_rStatus); }},
        {"RemoveKey", [&](tStatus& a_rStatus) { m_pStore->RemoveKey(l_pKey, a_rStatus); }},
        {"UpdateChassis", [&](tStatus& a_rStatus) { m_pStore->UpdateChassis(&l_Chassis, a_rStatus); }},
        {"routing repair",
         [&](tStatus& a_rStatus) { m_pStore->SetU32Attribute(l_pKey, kStoreAttrSupportsRouting, 1, a_rStatus); }},
    };
    for (const auto& l_rCall : l_Calls)
    {
        Load(l_File);
        tStatus l_Status;
        l_rCall.m_Call(l_Status);
        EXPECT_EQ(kStatusMalformedText, l_Status.Code()) << l_rCall.m_pWhat;
        EXPECT_FALSE(m_pStore->IsModified()) << l_rCall.m_pWhat;
    }

    // The system controller's section: a model that no description knows yields no key and no error; the
    // description database out of reach yields a failure, not a file without a controller.
    Load("[Controller]\nVendor = Velmora\nModel = Unknown\nEntryBridgeSlotPath = 08\n");
    EXPECT_TRUE(KeySections(kKindPxi1EmbeddedController).empty());
    Load(kSampleFile);
    cPxiOstDeviceDbManager::DestroyInstance();
    std::vector<cPxiComponentKey*> l_Keys;
    tStatus l_Status;
    m_pStore->GetKeys(kKindPxi1EmbeddedController, l_Keys, l_Status);
    cPxiOstDeviceDbManager::CreateInstance();
    EXPECT_TRUE(l_Status.IsError());
    for (cPxiComponentKey* l_pOwned : l_Keys) delete l_pOwned;
}

// A PXI-1 chassis behind a root bus other than 0 finds its own section again after a save and a re-read.
TEST_F(IdentIniStore, ChassisBehindAnotherRootBusFindsItsSection)
{
    Load("");
    cTestPxi1Chassis l_Chassis(PathOn(3, "0A,1C"), "Velmora", "PXI-8", 1, m_Status);
    cTestPxi1Chassis l_Twin(PathOf("0A,1C"), "Velmora", "PXI-8", 2, m_Status);
    l_Chassis.SetBuses({1});
    l_Twin.SetBuses({1});
    m_pStore->AddChassis(&l_Chassis, m_Status);
    m_pStore->AddChassis(&l_Twin, m_Status);
    m_pStore->Save(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    const std::string l_Dump = DumpFile(kIdentIniPath);
    EXPECT_NE(std::string::npos, l_Dump.find("[Chassis1] EntryBridgeSlotPath=MR03:0A,1C\n")) << l_Dump;
    EXPECT_NE(std::string::npos, l_Dump.find("[Chassis2] EntryBridgeSlotPath=0A,1C\n")) << l_Dump;

    m_pStore->Reload(m_Status);
    EXPECT_EQ("Chassis1", Section(l_Chassis.GetKey()));
    EXPECT_EQ("Chassis2", Section(l_Twin.GetKey()));
}

// A serial number outside ASCII is stored in the ANSI code page, which the readers expect.
TEST_F(IdentIniStore, SerialNumberIsStoredInTheAnsiCodePage)
{
    Load("");
    cTestPxieChassis l_Chassis("Velmora", "XC", "S\xC3\xA9rie", 3, m_Status);
    l_Chassis.SetBuses({1});
    m_pStore->AddChassis(&l_Chassis, m_Status);
    m_pStore->Save(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_NE(std::string::npos, FileText().find("S\xE9rie"));
    EXPECT_EQ(std::string::npos, FileText().find("S\xC3\xA9rie"));
    m_pStore->Reload(m_Status);
    EXPECT_TRUE(m_pStore->HasKey(l_Chassis.GetKey(), m_Status));
    EXPECT_EQ(0, m_Status.Code());
}

// A file that exists but could not be read leaves empty content; saving that would erase the file, so the
// save is refused until a read succeeds.
TEST_F(IdentIniStore, UnreadableFileIsNeverOverwritten)
{
    WriteFileBytes(kIdentIniPath, kSampleFile);
    HANDLE l_Held = CreateFileW(kIdentIniPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, l_Held);
    Reopen(); // fifty tries, then empty content
    EXPECT_TRUE(KeySections(7).empty());
    CloseHandle(l_Held);

    cTestPxi1Chassis l_Chassis(PathOf("0E,1C"), "Velmora", "PXI-8", 9, m_Status);
    m_pStore->AddChassis(&l_Chassis, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    m_pStore->Save(m_Status);
    EXPECT_EQ(kStatusIniReadFailed, m_Status.Code());
    EXPECT_EQ(kSampleFile, FileText());

    // Once the file reads again, saves write it.
    m_Status.Clear();
    m_pStore->Reload(m_Status);
    m_pStore->AddChassis(&l_Chassis, m_Status);
    m_pStore->Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_NE(std::string::npos, DumpFile(kIdentIniPath).find("[Chassis7]"));
    EXPECT_NE(std::string::npos, DumpFile(kIdentIniPath).find("[Chassis9]"));
}

// A change set that fails is undone in the content, and the next save writes what was there before.
TEST_F(IdentIniStore, SnapshotUndoesAFailedChangeSet)
{
    Load(kSampleFile);
    m_pStore->SetU32Attribute(Pxi1Key(PathOf("01,1C")).get(), kStoreAttrChassisNumber, 1, m_Status);
    m_pStore->Save(m_Status); // the file in the store's own layout
    ASSERT_EQ(0, m_Status.Code());
    const std::string l_Before = DumpFile(kIdentIniPath);

    m_pStore->TakeSnapshot(m_Status);
    cTestPxi1Chassis l_New(PathOf("0E,1C"), "Velmora", "PXI-8", 9, m_Status);
    l_New.SetRouting(true);
    l_New.SetBuses({4});
    m_pStore->AddChassis(&l_New, m_Status);
    auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    m_pStore->SetTriggerRoutingSource(l_pChassis1.get(), 0, kRouteSourceTriggerBus2, m_Status);
    m_pStore->SetU32Attribute(l_pChassis1.get(), kStoreAttrChassisNumber, 6, m_Status);
    m_pStore->DisableChassis(PxieKey("S\xC3\xA9rie").get(), m_Status);
    m_pStore->RemoveKey(Pxi1Key(PathOf("05,1C")).get(), m_Status);
    m_pStore->SetController("", "", m_Status);
    m_pStore->Save(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    ASSERT_NE(l_Before, DumpFile(kIdentIniPath));

    m_pStore->RestoreSnapshot(m_Status);
    EXPECT_TRUE(m_pStore->IsModified());
    m_pStore->Save(m_Status);
    EXPECT_EQ(0, m_Status.Code());
    EXPECT_EQ(l_Before, DumpFile(kIdentIniPath));
    EXPECT_EQ("Chassis1", Section(l_pChassis1.get()));
    m_pStore->DropSnapshot();
    EXPECT_FALSE(m_pStore->HasSnapshot());
}

// A save can fail after it has replaced the file: here the file's last-write time cannot be moved on, so
// that peers would not see the change. The restore of the failed change set must then be written too, or
// the disk keeps the change that the caller was told had failed.
TEST_F(IdentIniStore, ARestoreIsSavedAfterASaveThatFailedOnceItHadReplacedTheFile)
{
    Load(kSampleFile);
    auto l_pChassis1 = Pxi1Key(PathOf("01,1C"));
    m_pStore->SetU32Attribute(l_pChassis1.get(), kStoreAttrChassisNumber, 1, m_Status);
    m_pStore->Save(m_Status); // the file in the store's own layout
    ASSERT_EQ(0, m_Status.Code());
    const std::string l_Before = DumpFile(kIdentIniPath);

    m_pStore->TakeSnapshot(m_Status);
    m_pStore->SetTriggerRoutingSource(l_pChassis1.get(), 0, kRouteSourceTriggerBus2, m_Status);
    ASSERT_EQ(0, m_Status.Code());
    {
        struct tRefusedStamps
        {
            tRefusedStamps()
            {
                IniIoSetStampHook([](u64) -> u64 { return 0; });
            }
            ~tRefusedStamps() { IniIoSetStampHook(nullptr); }
        } l_Refused;
        m_pStore->Save(m_Status);
    }
    EXPECT_EQ(kStatusIniWriteFailed, m_Status.Code());
    ASSERT_NE(l_Before, DumpFile(kIdentIniPath)) << "the failed save did not reach the disk";

    tStatus l_Restore;
    m_pStore->RestoreSnapshot(l_Restore);
    m_pStore->Save(l_Restore);
    EXPECT_EQ(0, l_Restore.Code());
    EXPECT_EQ(l_Before, DumpFile(kIdentIniPath));
    m_pStore->DropSnapshot();
}

// With writes enabled a missing file is created empty, in a folder whose name is not ASCII, and read at once.
TEST_F(IdentIniStore, OpenCreatesAMissingFile)
{
    DeleteFileW(kIdentIniPath.c_str());
    Reopen();
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(kIdentIniPath.c_str()));
    EXPECT_EQ("", FileText());
}

// ---------------------------------------------------------------------------------------------------------
// Reloading and watching

TEST_F(IdentIniStore, ReloadIsNeededUntilTheStoreSavedTheFile)
{
    WriteFileBytes(kIdentIniPath, kSampleFile);
    cPxiIdentIniWrapper l_Store(m_Status);
    EXPECT_TRUE(l_Store.IsReloadNeeded(m_Status)); // never opened
    l_Store.Open(m_Status);
    EXPECT_TRUE(l_Store.IsReloadNeeded(m_Status)); // only read so far
    cTestPxi1Chassis l_Chassis(PathOf("0E,1C"), "", "", 0, m_Status);
    l_Store.AddChassis(&l_Chassis, m_Status);
    l_Store.Save(m_Status);
    EXPECT_FALSE(l_Store.IsReloadNeeded(m_Status));

    // Another writer moves the time; a reload brings its content in and forgets edits not saved.
    FILETIME l_Later{};
    GetSystemTimeAsFileTime(&l_Later);
    l_Later.dwHighDateTime += 1;
    WriteFileBytes(kIdentIniPath, kSampleFile);
    HANDLE l_File = CreateFileW(kIdentIniPath.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(l_File, nullptr, nullptr, &l_Later);
    CloseHandle(l_File);
    EXPECT_TRUE(l_Store.IsReloadNeeded(m_Status));
    cTestPxi1Chassis l_Other(PathOf("0D,1C"), "", "", 0, m_Status);
    l_Store.AddChassis(&l_Other, m_Status);
    EXPECT_TRUE(l_Store.IsModified());
    l_Store.Reload(m_Status);
    EXPECT_FALSE(l_Store.IsModified());
    EXPECT_FALSE(l_Store.HasKey(l_Other.GetKey(), m_Status));
    EXPECT_EQ(0, m_Status.Code());
    l_Store.Close();
}

TEST_F(IdentIniStore, ChangesOnDiskRefreshTheModel)
{
    Load(kSampleFile);
    cRecordingListener l_Listener;
    tListenerScope l_Scope(&l_Listener);

    // Another file's path, or a watcher failure, asks for nothing.
    tStatus l_Failed;
    Fail(l_Failed, kStatusInvalidArgument);
    m_pStore->OnFileChanged(kIdentIniPath.c_str(), l_Failed);
    m_pStore->OnFileChanged((kRmFolder + L"other.ini").c_str(), m_Status);
    EXPECT_EQ(0u, l_Listener.m_Begun.load());

    // Registration refreshes once at once, on this thread.
    m_pStore->RegisterChangeHandler(m_Status);
    ASSERT_EQ(0, m_Status.Code());
    EXPECT_EQ(1u, l_Listener.m_Begun.load());
    EXPECT_EQ(1u, l_Listener.m_Ended.load());
    EXPECT_EQ(kStoreRefreshIdentIni, l_Listener.m_LastSource.load());
    ASSERT_TRUE(l_Listener.WaitForRefresh(0));

    WriteFileBytes(kIdentIniPath, kSampleFile + "[Chassis9]\nVendor = A\nModel = B\nEntryBridgeSlotPath = 0F\n");
    EXPECT_TRUE(l_Listener.WaitForRefresh(60000));
    m_pStore->UnregisterChangeHandler();
    EXPECT_EQ(l_Listener.m_Begun.load(), l_Listener.m_Ended.load());
}

} // namespace
} // namespace nKavriTest
