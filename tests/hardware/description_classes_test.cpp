// The hardware description classes, each opened on small files written here: what a good file gives,
// and the code with which each kind of bad file is refused.
#include "description_files.h"

#include "pxiHardwareDatabase/chassis_desc_ini.h"
#include "pxiHardwareDatabase/device_db_status.h"
#include "pxiHardwareDatabase/pxi1_embedded_controller_ini.h"
#include "pxiHardwareDatabase/pxi1_remote_controller_ini.h"
#include "pxiHardwareDatabase/pxi_upstream_zub_ini.h"
#include "pxiHardwareDatabase/pxie_chassis_driver_desc_ini.h"
#include "pxiHardwareDatabase/pxie_embedded_controller_ini.h"
#include "pxiHardwareDatabase/pxie_remote_controller_ini.h"
#include "pxidrivertools/driver_tools_status.h"
#include "pxiewrapper/pxie_sys_mod_wrapper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriTest;
using nQXKRELS100::tStatus;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

namespace ndt = ::nQxPxiDriverTools_1_0;

// The code expected of a tStatus after calls that all succeeded. Several tests pass one status
// through a run of calls and compare it with this at the end.
constexpr i32 kOk = 0;

// One row of a table test: the text to write to a file, and the code that opening it must leave in
// a fresh status.
struct tFileCase
{
    // Printed when the check fails, since the codes alone don't tell which row of the table went
    // wrong.
    const char* m_pName;
    std::string m_Text;
    // kOk for a file that must open, otherwise the exact refusal code. A file refused with a
    // different code fails the test too.
    i32 m_Code;
};

// Writes and opens every text as a tClass and compares the resulting code. The check is an EXPECT,
// so one wrong row doesn't hide the rows after it. The opened object is dropped at once; tests
// that need its values open the file again themselves.
template <class tClass>
void ExpectOpenCodes(const std::vector<tFileCase>& a_rCases)
{
    cScratchDir l_Dir;
    for (const auto& l_rCase : a_rCases)
    {
        // A new status for each row: most tables contain files that must fail, and a failure left
        // in a shared status would spoil the rows that follow.
        tStatus l_Status;
        OpenDescription<tClass>(l_Dir, l_rCase.m_Text, l_Status);
        EXPECT_EQ(l_rCase.m_Code, l_Status.Code()) << l_rCase.m_pName;
    }
}

// Builds the std::string list that the list getters take from plain literals, so a test can hand
// them a list that already has content.
std::list<std::string> TextList(std::initializer_list<const char*> a_Texts)
{
    return std::list<std::string>(a_Texts.begin(), a_Texts.end());
}

// Counts the parses of one open.
class cCountingIni : public iPxiDeviceIni
{
public:
    // Both getters do nothing; they are here so that the class can be instantiated and the test
    // can look at Parse alone.
    void GetVendor(std::string&, tStatus&) override {}
    void GetModel(std::string&, tStatus&) override {}
    // Leaves the status untouched, so the open succeeds and the count is the sole thing this class
    // adds.
    void Parse(tStatus&) override { ++m_Parses; }
    // Starts at zero in each object, so a value of 1 after the open rules out both a skipped parse
    // and a second one.
    int m_Parses = 0;
};

} // namespace

// Covers two ways in: the OpenDescription helper, and a direct call of Open with a char path. Each
// must lead to exactly one call of the virtual Parse, because parsing code that appends to lists
// would otherwise fill them twice.
TEST(DescriptionBase, EachOpenParsesOnce)
{
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pWide = OpenDescription<cCountingIni>(l_Dir, "[Chassis]\nVendor = V\n", l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(1, l_pWide->m_Parses);

    const std::string l_Path = Narrow(l_Dir / L"narrow.ini");
    // The file has to exist before the direct Open below; on this route the test writes it itself.
    WriteFileBytes(l_Dir / L"narrow.ini", "[Chassis]\nVendor = V\n");
    cCountingIni l_Narrow;
    l_Narrow.Open(l_Path.c_str(), 0, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_EQ(1, l_Narrow.m_Parses);
}

// Opens the same content under two opposite sets of flags and expects the same behaviour both
// times. With 0 the driver description must still be read-only and case-sensitive; with both flags
// set the PXISA description must still ignore case.
TEST(DescriptionBase, ClassSettingsWinOverCallerFlags)
{
    cScratchDir l_Dir;
    for (u32 l_Flags : {0u, ndt::kIniFileOpenReadOnly | ndt::kIniFileOpenCaseSensitive})
    {
        tStatus l_Status;
        // The PXISA file can do without a Model, while the driver description next to it needs one
        // to open at all.
        auto l_pPxisa = OpenDescription<cChassisDescIni>(l_Dir, "[Chassis]\nVendor = V\n", l_Status, l_Flags);
        auto l_pDriver =
            OpenDescription<cPxieChassisDriverDescIni>(l_Dir, "[Chassis]\nVendor = V\nModel = M\n", l_Status, l_Flags);
        // Both opens share one status, so this single check covers them. It has to stop the test,
        // because the objects are used right after it.
        ASSERT_EQ(kOk, l_Status.Code()) << l_Flags;

        // Both are read-only whatever the caller asked for.
        for (iPxiDeviceIni* l_pIni :
             {static_cast<iPxiDeviceIni*>(l_pPxisa.get()), static_cast<iPxiDeviceIni*>(l_pDriver.get())})
        {
            // The edit is meant to fail, so it gets its own status and leaves l_Status as it was.
            tStatus l_Edit;
            l_pIni->SetString("Chassis", "Vendor", "other", l_Edit);
            EXPECT_EQ(ndt::kStatusIniReadOnly, l_Edit.Code()) << l_Flags;
        }
        // PXISA names match without regard to case, the driver description's exactly.
        std::string l_Value;
        // Shared by two lookups, of which the second is meant to fail. The successful one has to
        // come first, or its check would see a code left by the other.
        tStatus l_Lookup;
        l_pPxisa->GetString("CHASSIS", "vendor", l_Value, l_Lookup);
        EXPECT_EQ(kOk, l_Lookup.Code()) << l_Flags;
        EXPECT_EQ("V", l_Value);
        l_pDriver->GetString("CHASSIS", "vendor", l_Value, l_Lookup);
        // A name that differs just in case counts as absent here, so the code is the one for a
        // missing key and not a separate one.
        EXPECT_EQ(ndt::kStatusIniNoKey, l_Lookup.Code()) << l_Flags;
    }
}

// The section and one key are written in a case other than the usual one, so reading them also
// shows that names match loosely when the getters run. The two getters look up their values on
// request, which is why a missing Vendor comes to light there and not at the open.
TEST(ChassisDescriptions, PxisaFileReadsItsKeysWhenAsked)
{
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cChassisDescIni>(l_Dir, "[chassis]\nVENDOR = Velmora\nmodel = C-18\n", l_Status);
    std::string l_Vendor, l_Model;
    l_pIni->GetVendor(l_Vendor, l_Status);
    l_pIni->GetModel(l_Model, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    EXPECT_EQ("Velmora", l_Vendor);
    EXPECT_EQ("C-18", l_Model);
    // The file has no SupportsSysMon key, and the answer is then false without any error.
    EXPECT_FALSE(l_pIni->SupportsSysMon());

    // Without Vendor the file still opens; only the request fails.
    tStatus l_NoVendor;
    auto l_pBare = OpenDescription<cChassisDescIni>(l_Dir, "[Chassis]\nModel = C-18\n", l_NoVendor);
    EXPECT_EQ(kOk, l_NoVendor.Code());
    // The status is still kOk from the open checked just above, so the code found afterwards comes
    // from this request.
    l_pBare->GetVendor(l_Vendor, l_NoVendor);
    EXPECT_EQ(ndt::kStatusIniNoKey, l_NoVendor.Code());
}

// Unlike the PXISA description, this class needs both Vendor and Model at the open, with names in
// exact case. SupportsSysMon is optional, and a value it doesn't take as true counts as false
// instead of refusing the file.
TEST(ChassisDescriptions, DriverDescriptionFiles)
{
    ExpectOpenCodes<cPxieChassisDriverDescIni>({
        {"good", "[Chassis]\nVendor = Velmora\nModel = C-18\n", kOk},
        {"names in other case", "[chassis]\nvendor = Velmora\nmodel = C-18\n", ndt::kStatusIniNoKey},
        {"no model", "[Chassis]\nVendor = Velmora\n", ndt::kStatusIniNoKey},
        {"no vendor", "[Chassis]\nModel = C-18\n", ndt::kStatusIniNoKey},
    });

    struct tSysMonCase
    {
        // A whole line with its line end, or an empty text to leave the key out. It is appended to
        // the file, so it lands in the [Chassis] section, the last one open.
        const char* m_pLine;
        bool m_Expected;
    };
    // Of these values just 1 turns the support on. The word yes gives false and the open still
    // succeeds, as the kOk check in the loop shows.
    const tSysMonCase l_Cases[] = {{"SupportsSysMon = 0\n", false},
                                   {"", false},
                                   {"SupportsSysMon = 1\n", true},
                                   {"SupportsSysMon = yes\n", false}};
    cScratchDir l_Dir;
    for (const auto& l_rCase : l_Cases)
    {
        tStatus l_Status;
        auto l_pIni = OpenDescription<cPxieChassisDriverDescIni>(
            l_Dir, std::string("[Chassis]\nVendor = V\nModel = M\n") + l_rCase.m_pLine, l_Status);
        ASSERT_EQ(kOk, l_Status.Code());
        EXPECT_EQ(l_rCase.m_Expected, l_pIni->SupportsSysMon()) << l_rCase.m_pLine;
        std::string l_Model;
        // Reads the model back to show that the line added behind it did not disturb the values
        // before it.
        l_pIni->GetModel(l_Model, l_Status);
        EXPECT_EQ("M", l_Model);
    }
}

namespace
{

// The good file from which the bad ones are made by one Replace each. The codes are hexadecimal
// without a prefix and in either letter case: 10B5 and 10b5 are the same number, and 42 means
// 0x42, which is 66. The texts being replaced must stay as they are spelled here, or the cases
// built on them no longer test what their names say.
const std::string kRemoteController = R"([Controller]
Type = Bridge
Vendor = Velmora
Model = RB-1
RequireUserID = No
Integrated = Yes
PossibleLinkTypes = Copper,Fiber

[Bridge]
FunctionList = 0,1

[Function0]
Type = ExternalBridge
ManufCode = 10B5
ModelCode = 8111

[Function1]
Type = Device
ManufCode = 10b5
ModelCode = 9056
SubsystemManufCode = 1A2B
SubsystemModelCode = 42
)";

} // namespace

// Reads every kind of value from the good file. The nodes come from FunctionList = 0,1: each
// number N leads to a section [FunctionN], and the nodes keep the order of the list.
TEST(Pxi1RemoteController, GoodFileGivesItsValuesAndNodesOnce)
{
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxi1RemoteControllerIni>(l_Dir, kRemoteController, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    std::string l_Vendor, l_Model;
    l_pIni->GetVendor(l_Vendor, l_Status);
    l_pIni->GetModel(l_Model, l_Status);
    EXPECT_EQ("Velmora", l_Vendor);
    EXPECT_EQ("RB-1", l_Model);
    EXPECT_FALSE(l_pIni->RequiresUserId());
    // Integrated = Yes becomes true, and RequireUserID = No above becomes false; the two keys take
    // the same pair of words.
    EXPECT_TRUE(l_pIni->IsIntegrated());
    EXPECT_FALSE(l_pIni->SupportsSysMon());

    // A description parsed twice would list every link type and node twice.
    std::list<std::string> l_LinkTypes = TextList({"stale"});
    // The list already holds an entry, so the exact match below also proves that the getter
    // replaces the content and does not add to it.
    l_pIni->GetPossibleLinkTypes(l_LinkTypes, l_Status);
    EXPECT_THAT(l_LinkTypes, ElementsAre("Copper", "Fiber"));
    std::list<cZubComponentNode*> l_Nodes;
    l_pIni->GetComponentNodes(l_Nodes, l_Status);
    EXPECT_EQ(kOk, l_Status.Code());
    // Must stop the test on a wrong count, since front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(2u, l_Nodes.size());

    const cZubComponentNode& l_rFirst = *l_Nodes.front();
    EXPECT_EQ(kZubNodeExternalBridge, l_rFirst.GetKind());
    // Functions listed directly under the bridge section have no device level in their section
    // name; their device number is 0.
    EXPECT_EQ(0, l_rFirst.GetDevice());
    EXPECT_EQ(0, l_rFirst.GetFunction());
    EXPECT_EQ(0x10B5, l_rFirst.GetVendorId());
    EXPECT_EQ(0x8111, l_rFirst.GetDeviceId());
    // Function0 has neither subsystem key, and that is allowed: the node just reports that it has
    // no subsystem ids.
    EXPECT_FALSE(l_rFirst.HasSubsystemIds());
    const cZubComponentNode& l_rSecond = *l_Nodes.back();
    EXPECT_EQ(kZubNodeDevice, l_rSecond.GetKind());
    EXPECT_EQ(0, l_rSecond.GetDevice());
    EXPECT_EQ(1, l_rSecond.GetFunction());
    EXPECT_EQ(0x9056, l_rSecond.GetDeviceId());
    // Function1 gives both subsystem keys, so the two getters below have values to return.
    EXPECT_TRUE(l_rSecond.HasSubsystemIds());
    EXPECT_EQ(0x1A2B, l_rSecond.GetSubsystemVendorId());
    EXPECT_EQ(0x42, l_rSecond.GetSubsystemId());
    EXPECT_THAT(l_rSecond.GetChildren(), IsEmpty());
}

// Each row changes the good file in one place, so the code can be put down to that change. Leaving
// out RequireUserID is fine, but a value other than Yes or No in exact case is refused. A number
// in FunctionList needs its section: with 0,2 the open looks for [Function2], which isn't there,
// and fails with the missing key code.
TEST(Pxi1RemoteController, Files)
{
    // For Type = ComplexBridge the function list comes from a section of that same name, so type
    // and section have to change together. The row that changes the type alone keeps [Bridge],
    // which is then not consulted, and the list counts as missing.
    const std::string l_Complex =
        Replace(Replace(kRemoteController, "Type = Bridge", "Type = ComplexBridge"), "[Bridge]", "[ComplexBridge]");
    ExpectOpenCodes<cPxi1RemoteControllerIni>({
        {"good", kRemoteController, kOk},
        {"complex bridge", l_Complex, kOk},
        {"complex bridge reads its own section", Replace(kRemoteController, "Type = Bridge", "Type = ComplexBridge"),
         ndt::kStatusIniNoKey},
        {"embedded type", Replace(kRemoteController, "Type = Bridge", "Type = Embedded"), ndt::kStatusIniBadValue},
        {"type in other case", Replace(kRemoteController, "Type = Bridge", "Type = bridge"), ndt::kStatusIniBadValue},
        {"no type", Replace(kRemoteController, "Type = Bridge\n", ""), ndt::kStatusIniNoKey},
        {"no vendor", Replace(kRemoteController, "Vendor = Velmora\n", ""), ndt::kStatusIniNoKey},
        {"no model", Replace(kRemoteController, "Model = RB-1\n", ""), ndt::kStatusIniNoKey},
        {"no RequireUserID", Replace(kRemoteController, "RequireUserID = No\n", ""), kOk},
        {"RequireUserID in lower case", Replace(kRemoteController, "RequireUserID = No", "RequireUserID = yes"),
         ndt::kStatusIniWrongForm},
        {"Integrated neither Yes nor No", Replace(kRemoteController, "Integrated = Yes", "Integrated = 1"),
         ndt::kStatusIniWrongForm},
        {"no link types", Replace(kRemoteController, "PossibleLinkTypes = Copper,Fiber\n", ""), ndt::kStatusIniNoKey},
        {"no function list", Replace(kRemoteController, "FunctionList = 0,1\n", ""), ndt::kStatusIniNoKey},
        {"function list not numbers", Replace(kRemoteController, "FunctionList = 0,1", "FunctionList = 0,x"),
         ndt::kStatusIniWrongForm},
        {"listed function without section", Replace(kRemoteController, "FunctionList = 0,1", "FunctionList = 0,2"),
         ndt::kStatusIniNoKey},
        {"node of unknown type", Replace(kRemoteController, "Type = Device", "Type = Bridge"), ndt::kStatusIniBadValue},
    });

    // Opening without an error doesn't prove that the list was read, so the complex form is opened
    // once more to see both of its nodes.
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxi1RemoteControllerIni>(l_Dir, l_Complex, l_Status);
    std::list<cZubComponentNode*> l_Nodes;
    l_pIni->GetComponentNodes(l_Nodes, l_Status);
    EXPECT_EQ(2u, l_Nodes.size());
}

namespace
{

// A file with every optional value filled in. The slot path carries a prefix, MR02, that gives
// root bus 2, and the rest, 0A,08, is the path proper. IDSELList names the table entries, and each
// listed number N takes its value from the key IDSELN.
const std::string kEmbeddedController = R"([Controller]
Type = Embedded
Vendor = Velmora
Model = EC-8
SMBIOSProduct = EC-8 Controller
SMBIOSProductExact = EC-8
InconclusiveProductNames = EC8, EC-8A
IsUnknownController = Yes
SupportedNonBackplaneInterfaces = USB,LAN
SupportsSysMon = 1

[Embedded]
PCISlotPath = MR02:0A,08
IDSELList = 2,5
IDSEL2 = 3
IDSEL5 = 260

[SysMon]
SupportsTempCRC = 1
CpuName = Quad 2.4
)";

// Has just the type, the names and the slot path, to show that the rest may be absent. There is no
// [SysMon] section either, which matters when its values are asked for later.
const std::string kBareEmbeddedController = R"([Controller]
Type = Embedded
Vendor = Velmora
Model = EC-1

[Embedded]
PCISlotPath = 08
)";

// Returns the indexes of the table entries that hold a value, in rising order. Comparing the whole
// result shows both that the listed entries were set and that no others were.
std::vector<u32> GivenIdSelEntries(const cPxi1EmbeddedControllerIni& a_rIni)
{
    std::vector<u32> l_Given;
    for (u32 l_Index = 0; l_Index < kIdSelTableSize; ++l_Index)
        if (a_rIni.GetIdSelTable()[l_Index] != kIdSelNoEntry) l_Given.push_back(l_Index);
    return l_Given;
}

} // namespace

// Follows each value of the full file to its getter, including those of [SysMon], which sit in a
// section of their own.
TEST(Pxi1EmbeddedController, GoodFileGivesItsValues)
{
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxi1EmbeddedControllerIni>(l_Dir, kEmbeddedController, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    std::string l_Text;
    l_pIni->GetVendor(l_Text, l_Status);
    EXPECT_EQ("Velmora", l_Text);
    l_pIni->GetModel(l_Text, l_Status);
    EXPECT_EQ("EC-8", l_Text);
    l_pIni->GetSMBIOSProduct(l_Text, l_Status);
    EXPECT_EQ("EC-8 Controller", l_Text);
    l_pIni->GetSMBIOSProductExact(l_Text, l_Status);
    EXPECT_EQ("EC-8", l_Text);
    std::list<std::string> l_List;
    l_pIni->GetInconclusiveProductNames(l_List, l_Status);
    // The list is split at the comma and nothing is trimmed: the blank after the comma in the file
    // stays at the front of the second name.
    EXPECT_THAT(l_List, ElementsAre("EC8", " EC-8A"));
    l_pIni->GetSupportedNonBackplaneInterfaces(l_List, l_Status);
    EXPECT_THAT(l_List, ElementsAre("USB", "LAN"));
    EXPECT_TRUE(l_pIni->IsUnknownController());
    EXPECT_TRUE(l_pIni->SupportsSysMon());

    // The text form leaves out the MR02 prefix; the bus is available as a number of its own.
    l_pIni->GetPciSlotPath().ToString(l_Text, l_Status);
    EXPECT_EQ("0A,08", l_Text);
    EXPECT_EQ(2, l_pIni->GetPciSlotPath().GetRootBus());

    // IDSEL5 = 260 keeps its low 8 bits.
    EXPECT_EQ(3, l_pIni->GetIdSelTable()[2]);
    // 260 is 256 + 4, so 4 is what remains.
    EXPECT_EQ(4, l_pIni->GetIdSelTable()[5]);
    EXPECT_THAT(GivenIdSelEntries(*l_pIni), ElementsAre(2u, 5u));

    // Starts as false so that the true expected below has to come from SupportsTempCRC = 1.
    bool l_TempCrc = false;
    l_pIni->GetSupportsTempCRC(l_TempCrc, l_Status);
    EXPECT_TRUE(l_TempCrc);
    l_pIni->GetCpuName(l_Text, l_Status);
    EXPECT_EQ("Quad 2.4", l_Text);
    EXPECT_EQ(kOk, l_Status.Code());
}

// A missing optional value shows in one of two ways: flags and the table fall back to false or no
// entry, while the product texts report a status code when asked for.
TEST(Pxi1EmbeddedController, OptionalValuesMayBeMissing)
{
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxi1EmbeddedControllerIni>(l_Dir, kBareEmbeddedController, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_FALSE(l_pIni->IsUnknownController());
    EXPECT_FALSE(l_pIni->SupportsSysMon());
    EXPECT_THAT(GivenIdSelEntries(*l_pIni), IsEmpty());

    // A marker to show that a getter without a value leaves the caller's text alone.
    std::string l_Text = "kept";
    // Both getters have the same signature, so a list of member pointers runs them through the
    // same checks.
    for (auto l_Get :
         {&cPxi1EmbeddedControllerIni::GetSMBIOSProduct, &cPxi1EmbeddedControllerIni::GetSMBIOSProductExact})
    {
        // Both calls fail on purpose; with a shared status the second result could be the code of
        // the first.
        tStatus l_Missing;
        (l_pIni.get()->*l_Get)(l_Text, l_Missing);
        EXPECT_EQ(kStatusDescriptionNoValue, l_Missing.Code());
        EXPECT_EQ("kept", l_Text);
    }
    // The system monitoring values are read only when asked, and then SupportsTempCRC is required.
    tStatus l_TempCrcStatus;
    // Starts as true, because the getter is expected to set false even though it fails. In this it
    // differs from the text getters above, which leave their output as it was.
    bool l_TempCrc = true;
    l_pIni->GetSupportsTempCRC(l_TempCrc, l_TempCrcStatus);
    EXPECT_EQ(ndt::kStatusIniNoKey, l_TempCrcStatus.Code());
    EXPECT_FALSE(l_TempCrc);
}

// The slot path is checked twice over: a missing key and a text that isn't a path give different
// codes. The IDSEL keys do the same for a list with a non-number and for a value that is not
// decimal, such as 0x10.
TEST(Pxi1EmbeddedController, Files)
{
    ExpectOpenCodes<cPxi1EmbeddedControllerIni>({
        {"good", kEmbeddedController, kOk},
        {"bare", kBareEmbeddedController, kOk},
        {"bridge type", Replace(kEmbeddedController, "Type = Embedded", "Type = Bridge"), ndt::kStatusIniBadValue},
        {"no slot path", Replace(kEmbeddedController, "PCISlotPath = MR02:0A,08\n", ""), ndt::kStatusIniNoKey},
        {"slot path not a path", Replace(kEmbeddedController, "PCISlotPath = MR02:0A,08", "PCISlotPath = XY"),
         ndt::kStatusMalformedText},
        {"no vendor", Replace(kEmbeddedController, "Vendor = Velmora\n", ""), ndt::kStatusIniNoKey},
        {"IDSEL value not decimal", Replace(kEmbeddedController, "IDSEL5 = 260", "IDSEL5 = 0x10"),
         ndt::kStatusIniBadValue},
        {"IDSEL list not numbers", Replace(kEmbeddedController, "IDSELList = 2,5", "IDSELList = 2,x"),
         ndt::kStatusIniWrongForm},
    });

    // A value for IsUnknownController and the answer expected from it. All of these files open,
    // which is why the cases are not in the table above.
    struct tUnknownCase
    {
        const char* m_pValue;
        bool m_Expected;
    };
    cScratchDir l_Dir;
    // Exactly Yes means true; anything else tried here means false without an error. The remote
    // controller's RequireUserID is stricter and refuses the file for a lower case yes.
    for (const auto& l_rCase : {tUnknownCase{"Yes", true}, tUnknownCase{"yes", false}, tUnknownCase{"1", false}})
    {
        tStatus l_Status;
        auto l_pIni = OpenDescription<cPxi1EmbeddedControllerIni>(
            l_Dir,
            Replace(kEmbeddedController, "IsUnknownController = Yes",
                    std::string("IsUnknownController = ") + l_rCase.m_pValue),
            l_Status);
        EXPECT_EQ(kOk, l_Status.Code());
        EXPECT_EQ(l_rCase.m_Expected, l_pIni->IsUnknownController()) << l_rCase.m_pValue;
    }
}

// A list entry that can't be used is passed over, and the file still opens. The keys IDSEL40 and
// IDSEL-1 are present with good values, so it must be their numbers that keep them out, while
// entry 7 has a good number and lacks a value.
TEST(Pxi1EmbeddedController, IdSelEntriesOutsideTheTableOrWithoutValueGiveNone)
{
    // Entry 7 is listed without its key; 40 and -1 lie outside the 32 entries.
    const std::string l_Text = Replace(kEmbeddedController, "IDSELList = 2,5\nIDSEL2 = 3\nIDSEL5 = 260\n",
                                       "IDSELList = 2,40,-1,7\nIDSEL2 = 3\nIDSEL40 = 9\nIDSEL-1 = 0\n");
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxi1EmbeddedControllerIni>(l_Dir, l_Text, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    // Of the four listed numbers 2, 40, -1 and 7, the first alone has both a place in the table
    // and a value.
    EXPECT_THAT(GivenIdSelEntries(*l_pIni), ElementsAre(2u));
    EXPECT_EQ(3, l_pIni->GetIdSelTable()[2]);
    EXPECT_EQ(kIdSelNoEntry, l_pIni->GetIdSelTable()[7]);
    // Nothing next to the table was written.
    EXPECT_TRUE(l_pIni->IsUnknownController());
}

namespace
{

// The module files put style and links in [ModuleParams] and the names in [ModuleId], unlike the
// controller files above with their single [Controller] section.
const std::string kPxieEmbedded = R"([ModuleParams]
ModuleStyle = Embedded
SupportedNonBackplaneInterfaces = USB

[ModuleId]
Vendor = Velmora
Model = EX-3
SupportsSysMon = 1

[SysMon]
SupportsTempCRC = 0
CpuName = Octa
)";

// Fills in the optional keys as well: part number, unsupported link types, downstream map and
// port. The table below takes them out one at a time and expects the file to open each time.
const std::string kPxieRemote = R"([ModuleParams]
ModuleStyle = Remote
Integrated = No
PossibleLinkTypes = x4,x8
UnsupportedLinkTypes = x1
UpstreamTraversalMap = 1-2-3
DownstreamTraversalMap = 4-5
DownstreamPortId = P1

[ModuleId]
Vendor = Velmora
Model = RX-2
OrderablePartNumber = 123-456
)";

} // namespace

// The table settles what an embedded module needs, and the second half reads the values back. A
// module of the other style is refused with the bad value code.
TEST(PxieSystemModules, EmbeddedControllerFiles)
{
    ExpectOpenCodes<cPxieEmbeddedControllerIni>({
        {"good", kPxieEmbedded, kOk},
        {"remote module", kPxieRemote, ndt::kStatusIniBadValue},
        {"no style", Replace(kPxieEmbedded, "ModuleStyle = Embedded\n", ""), ndt::kStatusIniNoKey},
        {"no model", Replace(kPxieEmbedded, "Model = EX-3\n", ""), ndt::kStatusIniNoKey},
        {"no interfaces", Replace(kPxieEmbedded, "SupportedNonBackplaneInterfaces = USB\n", ""), kOk},
    });

    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxieEmbeddedControllerIni>(l_Dir, kPxieEmbedded, l_Status);
    std::string l_Text;
    l_pIni->GetModel(l_Text, l_Status);
    EXPECT_EQ("EX-3", l_Text);
    std::list<std::string> l_Interfaces;
    l_pIni->GetSupportedNonBackplaneInterfaces(l_Interfaces, l_Status);
    EXPECT_THAT(l_Interfaces, ElementsAre("USB"));
    EXPECT_TRUE(l_pIni->SupportsSysMon());
    // Starts as true so that the false from SupportsTempCRC = 0 is seen to be written.
    bool l_TempCrc = true;
    l_pIni->GetSupportsTempCRC(l_TempCrc, l_Status);
    EXPECT_FALSE(l_TempCrc);
    l_pIni->GetCpuName(l_Text, l_Status);
    EXPECT_EQ("Octa", l_Text);
    EXPECT_EQ(kOk, l_Status.Code());
}

// The upstream map is required and the downstream one is not. An embedded module is refused with
// the malformed text code here, whereas the embedded class answers a remote module with the bad
// value code.
TEST(PxieSystemModules, RemoteControllerFiles)
{
    ExpectOpenCodes<cPxieRemoteControllerIni>({
        {"good", kPxieRemote, kOk},
        {"embedded module", kPxieEmbedded, ndt::kStatusMalformedText},
        {"no style", Replace(kPxieRemote, "ModuleStyle = Remote\n", ""), ndt::kStatusIniNoKey},
        {"no vendor", Replace(kPxieRemote, "Vendor = Velmora\n", ""), ndt::kStatusIniNoKey},
        {"no part number", Replace(kPxieRemote, "OrderablePartNumber = 123-456\n", ""), kOk},
        {"Integrated in lower case", Replace(kPxieRemote, "Integrated = No", "Integrated = no"),
         ndt::kStatusIniWrongForm},
        {"no link types", Replace(kPxieRemote, "PossibleLinkTypes = x4,x8\n", ""), ndt::kStatusIniNoKey},
        {"no unsupported link types", Replace(kPxieRemote, "UnsupportedLinkTypes = x1\n", ""), kOk},
        {"no upstream map", Replace(kPxieRemote, "UpstreamTraversalMap = 1-2-3\n", ""), ndt::kStatusIniNoKey},
        {"no downstream map", Replace(kPxieRemote, "DownstreamTraversalMap = 4-5\n", ""), kOk},
        {"no port", Replace(kPxieRemote, "DownstreamPortId = P1\n", ""), kOk},
    });

    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxieRemoteControllerIni>(l_Dir, kPxieRemote, l_Status);
    std::list<std::string> l_Types;
    l_pIni->GetPossibleLinkTypes(l_Types, l_Status);
    EXPECT_THAT(l_Types, ElementsAre("x4", "x8"));
    // The list still holds x4 and x8 from the call before; finding x1 alone shows that they were
    // replaced.
    l_pIni->GetUnsupportedLinkTypes(l_Types, l_Status);
    EXPECT_THAT(l_Types, ElementsAre("x1"));
    std::string l_Map;
    l_pIni->GetDownstreamTraversalMap(l_Map, l_Status);
    EXPECT_EQ("4-5", l_Map);
    EXPECT_EQ("1-2-3", l_pIni->GetUpstreamTraversalMap());
    EXPECT_EQ("P1", l_pIni->GetDownstreamPortId());
    EXPECT_EQ("123-456", l_pIni->GetOrderablePartNumber());
    EXPECT_FALSE(l_pIni->IsIntegrated());
    // The file says nothing about system monitoring, which counts as no support.
    EXPECT_FALSE(l_pIni->SupportsSysMon());
    EXPECT_EQ(kOk, l_Status.Code());

    // A module without downstream devices has no map, whether the key is missing or empty.
    for (const char* l_pMapLine : {"", "DownstreamTraversalMap = \"\"\n"})
    {
        // The open and the later request get separate statuses, because the first must succeed and
        // the second must fail. A missing map is no reason to refuse the module, but asking for it
        // gives an error and not an empty text.
        tStatus l_Open;
        auto l_pNoMap = OpenDescription<cPxieRemoteControllerIni>(
            l_Dir, Replace(kPxieRemote, "DownstreamTraversalMap = 4-5\n", l_pMapLine), l_Open);
        ASSERT_EQ(kOk, l_Open.Code()) << l_pMapLine;
        tStatus l_Ask;
        l_pNoMap->GetDownstreamTraversalMap(l_Map, l_Ask);
        EXPECT_EQ(ndt::kStatusIniNoKey, l_Ask.Code()) << l_pMapLine;
    }
}

// The key is the four texts in order with ## between them, so there are three separators whatever
// the texts hold. Empty texts keep their place, which is why four of them still give six #
// characters.
TEST(PxieSystemModules, SysModKeyJoinsFourTexts)
{
    std::string l_Key = "old";
    tStatus l_Status;
    cPxieSysModWrapper::MakeSysModKey("p", "q", "r", "s", l_Key, l_Status);
    EXPECT_EQ("p##q##r##s", l_Key);
    cPxieSysModWrapper::MakeSysModKey("", "", "", "", l_Key, l_Status);
    EXPECT_EQ("######", l_Key);
    cPxieSysModWrapper::MakeSysModKey("a#", "", "c", "", l_Key, l_Status);
    // Five # in a row: one from the first text, then two separators with the empty second text
    // between them. The last ## stands before the empty fourth text.
    EXPECT_EQ("a#####c##", l_Key);
    EXPECT_EQ(kOk, l_Status.Code());

    // A status that has already failed makes the call do nothing: the key keeps its value from the
    // call before.
    tStatus l_Failed;
    Fail(l_Failed, -1);
    cPxieSysModWrapper::MakeSysModKey("p", "q", "r", "s", l_Key, l_Failed);
    EXPECT_EQ("a#####c##", l_Key);
}

namespace
{

// Section names spell out the way to a node. [Bridge] lists Function0; its DeviceList 0,3 leads to
// [Function0Device0] and [Function0Device3]; their FunctionLists lead to nodes such as
// [Function0Device3Function2], where the same steps start again. Device sections only hold lists
// and are no nodes themselves, so the tree has five nodes: one bridge, its three children, and one
// device below the inner bridge.
const std::string kUpstreamLink = R"([UpstreamZUB]
Vendor = Velmora
Model = UZ-1
DownstreamImplicit = No
IsController = Yes
InterfaceToHost = PXI1
TopologyDepth = 2
PossibleLinkTypes = Copper
DownstreamPortId = D0

[Bridge]
FunctionList = 0

[Function0]
Type = InternalBridge
ManufCode = 8086
ModelCode = 1234
DeviceList = 0,3

[Function0Device0]
FunctionList = 0,1

[Function0Device0Function0]
Type = Device
ManufCode = FFFF
ModelCode = 0001
DeviceList = 5

[Function0Device0Function1]
Type = ExternalBridge
ManufCode = 10B5
ModelCode = 8111

[Function0Device3]
FunctionList = 2

[Function0Device3Function2]
Type = InternalBridge
ManufCode = 10B5
ModelCode = 8112
DeviceList = 1

[Function0Device3Function2Device1]
FunctionList = 0

[Function0Device3Function2Device1Function0]
Type = Device
ManufCode = 1
ModelCode = 2
)";

// Has neither a [Bridge] section nor a port or depth, none of which is needed when the downstream
// side is implicit.
const std::string kImplicitLink = R"([UpstreamZUB]
Vendor = Velmora
Model = UZ-2
DownstreamImplicit = Yes
InterfaceToHost = PXIe
PossibleLinkTypes = Copper,Fiber
)";

} // namespace

// Walks the whole tree of the explicit file. Children stand in the order of the lists, first by
// device and then by function, and the checks below rely on that order.
TEST(UpstreamLink, TopologyIsReadAsATree)
{
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxiUpstreamZubIni>(l_Dir, kUpstreamLink, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_FALSE(l_pIni->IsDownstreamImplicit());
    EXPECT_TRUE(l_pIni->IsController());
    EXPECT_EQ(2, l_pIni->GetTopologyDepth());
    EXPECT_EQ("D0", l_pIni->GetDownstreamPortId());
    std::string l_Interface;
    l_pIni->GetInterfaceToHost(l_Interface, l_Status);
    EXPECT_EQ("PXI1", l_Interface);

    std::list<cZubComponentNode*> l_Nodes;
    l_pIni->GetComponentNodes(l_Nodes, l_Status);
    ASSERT_EQ(1u, l_Nodes.size());
    const cZubComponentNode& l_rBridge = *l_Nodes.front();
    EXPECT_EQ(kZubNodeInternalBridge, l_rBridge.GetKind());
    EXPECT_EQ(0x8086, l_rBridge.GetVendorId());
    // Two functions on device 0 and one on device 3 all become direct children of the bridge. The
    // count must be right before the iterator below steps through them.
    ASSERT_EQ(3u, l_rBridge.GetChildren().size());

    auto l_Child = l_rBridge.GetChildren().begin();
    // One star gives the list's pointer, the other the node. The step to the next child happens in
    // the same expression, so these lines can't be reordered.
    const cZubComponentNode& l_rDevice = **l_Child++;
    EXPECT_EQ(kZubNodeDevice, l_rDevice.GetKind());
    EXPECT_EQ(0, l_rDevice.GetDevice());
    EXPECT_EQ(0, l_rDevice.GetFunction());
    EXPECT_EQ(0xFFFF, l_rDevice.GetVendorId());
    EXPECT_THAT(l_rDevice.GetChildren(), IsEmpty()); // a device's DeviceList is not read
    const cZubComponentNode& l_rExternal = **l_Child++;
    EXPECT_EQ(kZubNodeExternalBridge, l_rExternal.GetKind());
    EXPECT_EQ(0, l_rExternal.GetDevice());
    EXPECT_EQ(1, l_rExternal.GetFunction());
    const cZubComponentNode& l_rInner = **l_Child;
    EXPECT_EQ(kZubNodeInternalBridge, l_rInner.GetKind());
    EXPECT_EQ(3, l_rInner.GetDevice());
    EXPECT_EQ(2, l_rInner.GetFunction());
    ASSERT_EQ(1u, l_rInner.GetChildren().size());
    // The child's section ends in Device1Function0, which gives device 1, and its ModelCode 2 is
    // the device id.
    EXPECT_EQ(1, l_rInner.GetChildren().front()->GetDevice());
    EXPECT_EQ(2, l_rInner.GetChildren().front()->GetDeviceId());
    EXPECT_EQ(kOk, l_Status.Code());
}

// Without its key, IsController is false, and for an interface of PXIe the missing depth reads as
// 0. The node list is empty without an error.
TEST(UpstreamLink, ImplicitDownstreamSideHasNoTopology)
{
    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxiUpstreamZubIni>(l_Dir, kImplicitLink, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    EXPECT_TRUE(l_pIni->IsDownstreamImplicit());
    EXPECT_FALSE(l_pIni->IsController());
    EXPECT_EQ(0, l_pIni->GetTopologyDepth());
    std::list<cZubComponentNode*> l_Nodes;
    l_pIni->GetComponentNodes(l_Nodes, l_Status);
    EXPECT_THAT(l_Nodes, IsEmpty());
    std::list<std::string> l_Types;
    l_pIni->GetPossibleLinkTypes(l_Types, l_Status);
    EXPECT_THAT(l_Types, ElementsAre("Copper", "Fiber"));
}

// The whole tree is read at the open, so a fault in any node refuses the file, even one three
// levels down. Ids are hexadecimal and must fit 16 bits: 10000 is 65536, one too many, and gives
// the bad value code, while zz is no number and gives the wrong form code. A subsystem vendor
// without its subsystem id is refused as well.
TEST(UpstreamLink, Files)
{
    // Changes the interface and drops the depth. The pair of rows with and without PXIe shows that
    // the depth is required for PXI1 alone of the two.
    const std::string l_PxieLink =
        Replace(Replace(kUpstreamLink, "InterfaceToHost = PXI1", "InterfaceToHost = PXIe"), "TopologyDepth = 2\n", "");
    ExpectOpenCodes<cPxiUpstreamZubIni>({
        {"good", kUpstreamLink, kOk},
        {"implicit", kImplicitLink, kOk},
        {"PXIe without depth", l_PxieLink, kOk},
        {"PXI1 without depth", Replace(kUpstreamLink, "TopologyDepth = 2\n", ""), ndt::kStatusIniNoKey},
        {"no vendor", Replace(kUpstreamLink, "Vendor = Velmora\n", ""), ndt::kStatusIniNoKey},
        {"no interface", Replace(kImplicitLink, "InterfaceToHost = PXIe\n", ""), ndt::kStatusIniNoKey},
        {"no link types", Replace(kImplicitLink, "PossibleLinkTypes = Copper,Fiber\n", ""), ndt::kStatusIniNoKey},
        {"implicit in lower case", Replace(kImplicitLink, "DownstreamImplicit = Yes", "DownstreamImplicit = yes"),
         ndt::kStatusIniWrongForm},
        {"IsController neither", Replace(kUpstreamLink, "IsController = Yes", "IsController = Y"),
         ndt::kStatusIniWrongForm},
        {"no port", Replace(kUpstreamLink, "DownstreamPortId = D0\n", ""), ndt::kStatusIniNoKey},
        {"no bridge functions", Replace(kUpstreamLink, "[Bridge]\nFunctionList = 0\n", ""), ndt::kStatusIniNoKey},
        {"id above FFFF", Replace(kUpstreamLink, "ManufCode = FFFF", "ManufCode = 10000"), ndt::kStatusIniBadValue},
        {"id not hexadecimal", Replace(kUpstreamLink, "ManufCode = FFFF", "ManufCode = zz"), ndt::kStatusIniWrongForm},
        {"no model code", Replace(kUpstreamLink, "ModelCode = 0001\n", ""), ndt::kStatusIniNoKey},
        {"subsystem vendor without subsystem id",
         Replace(kUpstreamLink, "ModelCode = 0001\n", "ModelCode = 0001\nSubsystemManufCode = 1\n"),
         ndt::kStatusIniNoKey},
        {"subsystem id above FFFF",
         Replace(kUpstreamLink, "ModelCode = 0001\n",
                 "ModelCode = 0001\nSubsystemManufCode = 1\nSubsystemModelCode = 12345\n"),
         ndt::kStatusIniBadValue},
        {"node type unknown", Replace(kUpstreamLink, "Type = ExternalBridge", "Type = Bridge"),
         ndt::kStatusIniBadValue},
        {"bridge without device list", Replace(kUpstreamLink, "DeviceList = 0,3\n", ""), ndt::kStatusIniNoKey},
        {"device without function list", Replace(kUpstreamLink, "[Function0Device3]\nFunctionList = 2\n", ""),
         ndt::kStatusIniNoKey},
        {"deep node broken", Replace(kUpstreamLink, "ManufCode = 1\n", ""), ndt::kStatusIniNoKey},
    });

    cScratchDir l_Dir;
    tStatus l_Status;
    auto l_pIni = OpenDescription<cPxiUpstreamZubIni>(l_Dir, l_PxieLink, l_Status);
    EXPECT_EQ(0, l_pIni->GetTopologyDepth());
}

namespace
{

// Counts the nodes of a list and everything below them; an empty list gives 0, which ends the
// recursion. The plain upstream file gives five.
size_t CountNodes(const std::list<cZubComponentNode*>& a_rNodes)
{
    size_t l_Count = 0;
    for (const cZubComponentNode* l_pNode : a_rNodes)
    {
        std::list<cZubComponentNode*> l_Children;
        // Children are held by a pointer type that needs get(), while the top level comes as raw
        // pointers. Copying them into a raw list lets the same function take both.
        for (const auto& l_pChild : l_pNode->GetChildren()) l_Children.push_back(l_pChild.get());
        l_Count += 1 + CountNodes(l_Children);
    }
    return l_Count;
}

// A chain of a_Levels bridges, each listing its one device three times and that device's one function three
// times; the last node is a device. Every list names one section, so the tree has a_Levels + 1 nodes.
std::string RepeatingChain(int a_Levels)
{
    // DownstreamImplicit is left out, and the topology is read all the same: a missing key stands
    // for an explicit downstream side.
    std::string l_Text = R"([UpstreamZUB]
Vendor = Velmora
Model = UZ-9
InterfaceToHost = PXIe
PossibleLinkTypes = Copper
DownstreamPortId = D0

[Bridge]
FunctionList = 0,0,0
)";
    std::string l_Section = "Function0";
    // Runs a_Levels + 1 times, the last time for the device. With a_Levels = 1 it writes
    // [Function0] as a bridge, then [Function0Device0], then [Function0Device0Function0] as the
    // device.
    for (int l_Level = 0; l_Level <= a_Levels; ++l_Level)
    {
        const bool l_Last = l_Level == a_Levels;
        l_Text += "\n[" + l_Section + "]\nType = " + (l_Last ? "Device" : "InternalBridge") +
                  "\nManufCode = 1\nModelCode = 2\n";
        // The closing device needs no DeviceList, so the text ends here.
        if (l_Last) break;
        l_Text += "DeviceList = 0,0,0\n\n[" + l_Section + "Device0]\nFunctionList = 0,0,0\n";
        // Must come after the two uses above: the lists belong to the current section, and the
        // longer name is for the next round.
        l_Section += "Device0Function0";
    }
    return l_Text;
}

} // namespace

// Repeated numbers in a list must not produce repeated nodes, on any level. The test compares a
// file with repeats against the plain one, then a deep chain where repeats would pile up, then the
// other class that reads a function list.
TEST(UpstreamLink, RepeatedNumbersAreReadOnce)
{
    cScratchDir l_Dir;
    // The same tree as the plain file, whatever a list repeats.
    std::string l_Repeating = Replace(kUpstreamLink, "[Bridge]\nFunctionList = 0", "[Bridge]\nFunctionList = 0,0");
    l_Repeating = Replace(l_Repeating, "DeviceList = 0,3", "DeviceList = 0,3,0,3");
    l_Repeating = Replace(l_Repeating, "FunctionList = 0,1", "FunctionList = 0,1,1,0");
    tStatus l_Status;
    auto l_pPlain = OpenDescription<cPxiUpstreamZubIni>(l_Dir, kUpstreamLink, l_Status);
    auto l_pRepeating = OpenDescription<cPxiUpstreamZubIni>(l_Dir, l_Repeating, l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    std::list<cZubComponentNode*> l_Plain, l_Nodes;
    l_pPlain->GetComponentNodes(l_Plain, l_Status);
    l_pRepeating->GetComponentNodes(l_Nodes, l_Status);
    ASSERT_EQ(1u, l_Nodes.size());
    // The count covers all levels, and the positions below cover the order of the children, which
    // a count can't show.
    EXPECT_EQ(CountNodes(l_Plain), CountNodes(l_Nodes));
    std::vector<std::pair<u16, u16>> l_Positions;
    for (const auto& l_pChild : l_Nodes.front()->GetChildren())
        l_Positions.emplace_back(l_pChild->GetDevice(), l_pChild->GetFunction());
    // The repeated lists 0,3,0,3 and 0,1,1,0 come out as 0,3 and 0,1: each number keeps the place
    // where it first appears.
    EXPECT_THAT(l_Positions,
                ElementsAre(std::pair<u16, u16>(0, 0), std::pair<u16, u16>(0, 1), std::pair<u16, u16>(3, 2)));

    // Repeats on every level of a deep chain would otherwise multiply the tree by nine per level.
    constexpr int kLevels = 5;
    // If repeats counted, three functions at the top and nine per level would make 3 * 9^5 =
    // 177147 devices at the end of the chain, in place of the one expected here.
    auto l_pChain = OpenDescription<cPxiUpstreamZubIni>(l_Dir, RepeatingChain(kLevels), l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    std::list<cZubComponentNode*> l_Chain;
    l_pChain->GetComponentNodes(l_Chain, l_Status);
    EXPECT_EQ(static_cast<size_t>(kLevels + 1), CountNodes(l_Chain));

    // The remote controller's own function list too.
    auto l_pController = OpenDescription<cPxi1RemoteControllerIni>(
        l_Dir, Replace(kRemoteController, "FunctionList = 0,1", "FunctionList = 0,1,0,1,1"), l_Status);
    ASSERT_EQ(kOk, l_Status.Code());
    std::list<cZubComponentNode*> l_Functions;
    l_pController->GetComponentNodes(l_Functions, l_Status);
    // The list 0,1,0,1,1 names two different functions, so two nodes remain.
    EXPECT_EQ(2u, CountNodes(l_Functions));
}
