// The model as a whole over a simulated rack, with the real stores: how a failed change set leaves the
// model and "pxiident.ini", how a revert settles, the chassis number rule, and taking back a chassis that
// was never committed. Identification writes are on in this program's racks.
#include "state/system_state_manager.h"

#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/current_and_saved.h"
#include "components/pxi1_chassis.h"
#include "components/pxi_controller.h"
#include "components/trigger_values.h"
#include "file_times.h"
#include "managers/chassis_manager.h"
#include "managers/component_collection.h"
#include "managers/controller_manager.h"
#include "managers/peripheral_manager.h"
#include "model_test_support.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxipaths/pxi_file_paths.h"
#include "stores/pxi_ident_ini_wrapper.h"
#include "stores/pxi_rm_wrapper.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriTest;
using nQXKRELS100::tStatus;

namespace
{

// "box" (entry bridge F0) is identified by the user; "other" (entry bridge 00,E0) is not, and is found
// through its described remote controller.
const std::string kRack = R"(station name="Model tests" ident-writes=yes
host manufacturer="Nobody" product="Desk" driver=no

root host bus=00
bridge box-entry on=host at=1E.0 ids=1B4E:8E01 in=box
pxi1-chassis box entry=box-entry slots=2-8:box-entry/0F
bridge port on=host at=1C.0 ids=1B4E:8A10
bridge other-entry on=port at=00.0 ids=1B4E:8D01 in=other
pxi1-chassis other entry=other-entry slots=2-8:other-entry/0F
pxi1-controller other-controller chassis=other vendor="Tamsin Labs" model="TL-R2"

file rm "Hardware Descriptions\Controllers\TL-R2.ini"
[Controller]
Type = Bridge
Vendor = Tamsin Labs
Model = TL-R2
RequireUserID = No
Integrated = No
PossibleLinkTypes = Copper x1
[Bridge]
FunctionList = 0
[Function0]
Type = ExternalBridge
ManufCode = 1B4E
ModelCode = 8D01
end

file pxisa "VX-1008.ini"
[Chassis]
Vendor = Velmora
Model = VX-1008
TriggerBusList = 1,2
SlotList = 1,2,3,4,5,6,7,8
end

file pxisa "OX-9.ini"
[Chassis]
Vendor = Orrin Instruments
Model = OX-9
TriggerBusList = 1
StarSystemTimingSetList = 1
SlotList = 1,2,3,4,5,6,7,8,9
end
)";

// The user's record: "box" as chassis 1 with a static reservation, and a PXI Express chassis that is not
// in the system and is disabled.
const std::string kIdentFile = R"([Chassis1]
Vendor = Velmora
Model = VX-1008
EntryBridgeSlotPath = F0
UserCreated = false
Disabled = false
TriggerBusList = 1,2
SupportsRouting = false

[Chassis1TriggerBus1Reservations]
PXI_Trig0 = dynamic
PXI_Trig1 = dynamic
PXI_Trig2 = dynamic
PXI_Trig3 = static
PXI_Trig4 = dynamic
PXI_Trig5 = dynamic
PXI_Trig6 = dynamic
PXI_Trig7 = dynamic

[Chassis1TriggerBus2Reservations]
PXI_Trig0 = dynamic
PXI_Trig1 = dynamic
PXI_Trig2 = dynamic
PXI_Trig3 = dynamic
PXI_Trig4 = dynamic
PXI_Trig5 = dynamic
PXI_Trig6 = dynamic
PXI_Trig7 = dynamic

[Chassis2]
Vendor = Orrin Instruments
Model = OX-9
SerialNumber = OX9-77
Disabled = true
TriggerBusList = 1
SupportsRouting = false

[Chassis2TriggerBus1Reservations]
PXI_Trig0 = dynamic
PXI_Trig1 = static
PXI_Trig2 = dynamic
PXI_Trig3 = dynamic
PXI_Trig4 = dynamic
PXI_Trig5 = dynamic
PXI_Trig6 = dynamic
PXI_Trig7 = static
)";

const cSlotPath kFreePath = [] {
    cSlotPath l_Path;
    tStatus l_Status;
    l_Path.Parse("F8", l_Status);
    return l_Path;
}();

// Keeps what the model records for a session, as the frame does.
class cRecorder : public iStatusRecorder
{
public:
    void RecordStatus(u64 a_Session, const tStatus& a_rStatus) override { m_Codes[a_Session] = a_rStatus.Code(); }
    void GetLastStatus(u64 a_Session, tLastStatus* a_pOut) override
    {
        *a_pOut = tLastStatus{};
        a_pOut->code = m_Codes[a_Session];
    }
    std::map<u64, i32> m_Codes;
};

// The system description files wrapper, whose regeneration can be made to fail. The call at start, which
// regenerates with an empty mask, always runs.
class cFailingRmWrapper : public cPxiRmWrapper
{
public:
    using cPxiRmWrapper::cPxiRmWrapper;
    void InitPxiServices(const u32* a_pChangeMask, tStatus& a_rStatus) override
    {
        if (m_Fail && a_pChangeMask && *a_pChangeMask != 0 && !a_rStatus.IsError())
        {
            ++m_Failures;
            return Fail(a_rStatus, kFailureCode);
        }
        cPxiRmWrapper::InitPxiServices(a_pChangeMask, a_rStatus);
    }
    void Reload(tStatus& a_rStatus) override
    {
        if (m_FailReload && !a_rStatus.IsError()) return Fail(a_rStatus, kReloadFailureCode);
        cPxiRmWrapper::Reload(a_rStatus);
    }
    static constexpr i32 kFailureCode = -26804;
    static constexpr i32 kReloadFailureCode = KAVRI_ERROR_FILE_UNREADABLE;
    bool m_Fail = false;
    bool m_FailReload = false;
    int m_Failures = 0;
};

class cSystemStateManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InstallRackText(kRack));
        WriteFileBytes(IdentFilePath(), kIdentFile);
        cPxiOstDeviceDbManager::CreateInstance();
    }
    void TearDown() override
    {
        if (m_pModel)
        {
            m_pModel->Shutdown();
            m_pModel.reset();
        }
        cPxiOstDeviceDbManager::DestroyInstance();
    }

    // Builds and starts the model; a_FailFromStart makes every regeneration fail from the first enumeration on.
    void Start(tStatus& a_rStatus, bool a_FailFromStart = false)
    {
        tStatus l_Build;
        auto l_pRm = std::make_unique<cFailingRmWrapper>(l_Build);
        m_pRm = l_pRm.get();
        m_pRm->m_Fail = a_FailFromStart;
        m_pModel = std::make_unique<cSystemStateManager>();
        m_pModel->SetStatusRecorder(&m_Recorder);
        m_pModel->Build(nullptr, std::move(l_pRm), l_Build);
        ASSERT_EQ(l_Build.Code(), 0);
        m_pModel->Initialize(a_rStatus);
    }
    void Start()
    {
        tStatus l_Status;
        Start(l_Status);
        ASSERT_EQ(l_Status.Code(), 0);
    }

    cChassisManager& Chassis() { return *m_pModel->GetChassisManager(); }
    cControllerManager& Controllers() { return *m_pModel->GetControllerManager(); }

    std::list<u64> ChassisHandles(u32 a_KindMask = kKindMaskChassis)
    {
        std::list<u64> l_Handles;
        tStatus l_Status;
        Chassis().ListChassisHandles(a_KindMask, l_Handles, l_Status);
        EXPECT_EQ(l_Status.Code(), 0);
        return l_Handles;
    }
    cPxi1Chassis* Pxi1ChassisAt(const char* a_pHops) { return nKavriTest::Pxi1ChassisAt(Chassis(), a_pHops); }
    cPxiChassis* DisabledPxieChassis()
    {
        for (u64 l_Handle : ChassisHandles(kKindPxieChassis))
        {
            cPxiChassis* l_pChassis = nullptr;
            tStatus l_Status;
            Chassis().GetChassis(l_Handle, &l_pChassis, l_Status);
            if (l_pChassis->IsDisabled()) return l_pChassis;
        }
        return nullptr;
    }

    cRecorder m_Recorder;
    cFailingRmWrapper* m_pRm = nullptr;
    std::unique_ptr<cSystemStateManager> m_pModel;
};

TEST_F(cSystemStateManagerTest, BuildsTheModelOfTheRackAndItsRecord)
{
    Start();
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    cPxi1Chassis* l_pOther = Pxi1ChassisAt("00,E0");
    ASSERT_NE(l_pBox, nullptr);
    ASSERT_NE(l_pOther, nullptr);
    EXPECT_FALSE(l_pBox->IsUnidentified());
    EXPECT_EQ(l_pBox->GetNumber(), 1u);
    EXPECT_TRUE(l_pOther->IsUnidentified());
    EXPECT_EQ(l_pOther->GetNumber(), 0u);
    // Known only to the record, and disabled there.
    ASSERT_NE(DisabledPxieChassis(), nullptr);

    // Every PXI-1 chassis has a controller, and each names the other.
    for (cPxi1Chassis* l_pChassis : {l_pBox, l_pOther})
    {
        iPxiController* l_pController = l_pChassis->GetAttachedController();
        ASSERT_NE(l_pController, nullptr);
        EXPECT_EQ(l_pController->GetCurrentChassis(), l_pChassis);
    }
    EXPECT_EQ(Chassis().GetChangeMask(), 0u);
    EXPECT_EQ(Controllers().GetChangeMask(), 0u);
}

// A change set that fails after it was written: the number rule takes number 2 from the disabled chassis,
// whose sections go, and the chassis takes that number; then the regeneration fails. Both the model and the
// file must come back entry for entry: no section recreated with defaults, no disabled chassis enabled.
TEST_F(cSystemStateManagerTest, FailedCommitLeavesModelAndFileAsTheyWere)
{
    Start();
    const tEntries l_Before = EntriesOf(ReadFileBytes(IdentFilePath()));
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    ASSERT_NE(l_pBox, nullptr);
    cPxiChassis* l_pDisabled = DisabledPxieChassis();
    ASSERT_NE(l_pDisabled, nullptr);
    const u64 l_DisabledHandle = l_pDisabled->GetHandle();
    const std::list<u64> l_HandlesBefore = ChassisHandles();
    const u32 l_Reservation = [&] {
        u32 l_Value = 0;
        tStatus l_Status;
        l_pBox->GetLineReservation(1, 3, &l_Value, l_Status);
        return l_Value;
    }();

    m_pRm->m_Fail = true;
    const u32 l_Taken = 2;
    const u64 l_Session = 7;
    tStatus l_Status;
    l_pBox->SetAttribute(kAttrChassisNumber, &l_Taken, l_Status);
    m_pModel->CommitChanges(l_Session, l_Status);
    EXPECT_EQ(l_Status.Code(), cFailingRmWrapper::kFailureCode);
    EXPECT_GE(m_pRm->m_Failures, 1);
    EXPECT_EQ(m_Recorder.m_Codes[l_Session], cFailingRmWrapper::kFailureCode);

    // The model: the same chassis, the box with its old number, the other chassis still disabled.
    EXPECT_EQ(ChassisHandles(), l_HandlesBefore);
    EXPECT_EQ(l_pBox->GetNumber(), 1u);
    EXPECT_EQ(l_pBox->GetSavedNumber(), 1u);
    cPxiChassis* l_pBack = nullptr;
    tStatus l_Find;
    Chassis().GetChassis(l_DisabledHandle, &l_pBack, l_Find);
    ASSERT_EQ(l_Find.Code(), 0);
    EXPECT_TRUE(l_pBack->IsDisabled());
    u32 l_ReservationAfter = 0;
    tStatus l_Read;
    l_pBox->GetLineReservation(1, 3, &l_ReservationAfter, l_Read);
    EXPECT_EQ(l_ReservationAfter, l_Reservation);
    EXPECT_EQ(Chassis().GetChangeMask(), 0u);
    iPxiController* l_pController = l_pBox->GetAttachedController();
    ASSERT_NE(l_pController, nullptr);
    EXPECT_EQ(l_pController->GetCurrentChassis(), l_pBox);

    // The file and the content in memory.
    EXPECT_EQ(EntriesOf(ReadFileBytes(IdentFilePath())), l_Before);
    m_pRm->m_Fail = false;
    tStatus l_Save;
    m_pModel->GetIdentIniWrapper()->Save(l_Save);
    EXPECT_EQ(l_Save.Code(), 0);
    EXPECT_EQ(EntriesOf(ReadFileBytes(IdentFilePath())), l_Before);
}

// Once a commit has been written and the system description files regenerated, a failure to read them back
// is reported, but the commit stands: in the model, in the content and in the file.
TEST_F(cSystemStateManagerTest, FailedRereadAfterACommitKeepsTheCommit)
{
    Start();
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    ASSERT_NE(l_pBox, nullptr);
    m_pRm->m_FailReload = true;
    const u32 l_Free = 3;
    tStatus l_Status;
    l_pBox->SetAttribute(kAttrChassisNumber, &l_Free, l_Status);
    m_pModel->CommitChanges(1, l_Status);
    EXPECT_EQ(l_Status.Code(), cFailingRmWrapper::kReloadFailureCode);
    EXPECT_EQ(l_pBox->GetNumber(), l_Free);
    EXPECT_EQ(l_pBox->GetSavedNumber(), l_Free);
    EXPECT_EQ(Chassis().GetChangeMask(), 0u);
    tEntries l_File = EntriesOf(ReadFileBytes(IdentFilePath()));
    EXPECT_EQ(l_File["Chassis3"]["EntryBridgeSlotPath"], "F0");
    EXPECT_EQ(l_File.count("Chassis1"), 0u);

    m_pRm->m_FailReload = false;
    tStatus l_Save;
    m_pModel->GetIdentIniWrapper()->Save(l_Save);
    EXPECT_EQ(l_Save.Code(), 0);
    EXPECT_EQ(EntriesOf(ReadFileBytes(IdentFilePath())), l_File);
}

// The first enumeration counts every chassis as added; when it fails, the record must stay as it was.
TEST_F(cSystemStateManagerTest, FailedFirstEnumerationKeepsTheRecord)
{
    const tEntries l_Before = EntriesOf(ReadFileBytes(IdentFilePath()));
    tStatus l_Status;
    Start(l_Status, true);
    EXPECT_EQ(l_Status.Code(), cFailingRmWrapper::kFailureCode);
    EXPECT_TRUE(ChassisHandles().empty());
    EXPECT_EQ(EntriesOf(ReadFileBytes(IdentFilePath())), l_Before);
}

// A revert must settle the change set: the values it brings back stand as accepted, so that a second revert
// (of a later, empty change set) cannot bring the abandoned ones back.
TEST_F(cSystemStateManagerTest, RevertLeavesNothingOfTheChangeSetBehind)
{
    Start();
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    ASSERT_NE(l_pBox, nullptr);
    const u32 l_Abandoned = 5;
    tStatus l_Status;
    l_pBox->SetAttribute(kAttrChassisNumber, &l_Abandoned, l_Status);
    l_pBox->SetLineReservation(0, 2, 1, kReservationStatic, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);

    for (int l_Round = 0; l_Round < 2; ++l_Round)
    {
        m_pModel->RevertChanges(l_Status);
        ASSERT_EQ(l_Status.Code(), 0);
        u32 l_Reservation = 0;
        l_pBox->GetLineReservation(2, 1, &l_Reservation, l_Status);
        EXPECT_EQ(l_pBox->GetNumber(), 1u) << "round " << l_Round;
        EXPECT_EQ(l_Reservation, kReservationDynamic) << "round " << l_Round;
        EXPECT_EQ(Chassis().GetChangeMask(), 0u) << "round " << l_Round;
    }
}

// A chassis created in a change set that cannot go on (its controller failed) is taken back at once: nothing
// is written for it later, and the same chassis can be created again.
TEST_F(cSystemStateManagerTest, DiscardedChassisLeavesNoTrace)
{
    Start();
    const std::list<u64> l_HandlesBefore = ChassisHandles();
    const tEntries l_FileBefore = EntriesOf(ReadFileBytes(IdentFilePath()));
    tStatus l_Status;
    cPxiChassis* l_pNew = nullptr;
    Chassis().CreatePxi1Chassis(1, kFreePath, "", "", nullptr, 1, false, &l_pNew, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    ASSERT_NE(l_pNew, nullptr);
    Chassis().DiscardAddedChassis(l_pNew->GetHandle(), l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(ChassisHandles(), l_HandlesBefore);
    EXPECT_EQ(Chassis().GetChangeMask(), 0u);

    m_pModel->CommitChanges(1, l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(EntriesOf(ReadFileBytes(IdentFilePath())), l_FileBefore);

    Chassis().CreatePxi1Chassis(1, kFreePath, "", "", nullptr, 1, false, &l_pNew, l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    // Only a chassis of the change set can be taken back.
    tStatus l_Committed;
    Chassis().DiscardAddedChassis(l_HandlesBefore.front(), l_Committed);
    EXPECT_EQ(l_Committed.Code(), kStatusComponentNotFound);
}

// A chassis that leaves the system files loses its identity and number; with another chassis unidentified
// (number 0 as well) the number rule must not see two chassis holding one number.
TEST_F(cSystemStateManagerTest, NumberRuleIgnoresUnidentifiedChassis)
{
    Start();
    ASSERT_TRUE(Pxi1ChassisAt("00,E0")->IsUnidentified());
    ASSERT_TRUE(nKavriSimulator::Unplug("box"));
    tStatus l_Status;
    m_pModel->GetRmWrapper()->Reload(l_Status);
    m_pModel->Synchronize(0, kSourceSystemFiles, l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    ASSERT_NE(l_pBox, nullptr);
    EXPECT_TRUE(l_pBox->IsUnidentified());
    EXPECT_EQ(l_pBox->GetNumber(), 0u);
    EXPECT_EQ(Chassis().GetChangeMask(), 0u);
}

// A chassis given the number of a disabled chassis takes it, and the disabled chassis leaves the model and
// the file; the number of an enabled chassis is refused and nothing changes.
TEST_F(cSystemStateManagerTest, NumberRuleTakesNumbersOnlyFromDisabledChassis)
{
    Start();
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    cPxi1Chassis* l_pOther = Pxi1ChassisAt("00,E0");
    ASSERT_NE(l_pBox, nullptr);
    ASSERT_NE(l_pOther, nullptr);
    u32 l_Free = 0;
    tStatus l_Status;
    Chassis().AllocateChassisNumber(&l_Free, l_Status);
    EXPECT_EQ(l_Free, 3u); // 1 the box, 2 the disabled chassis; the unidentified one holds none

    const u32 l_Two = 2;
    l_pBox->SetAttribute(kAttrChassisNumber, &l_Two, l_Status);
    m_pModel->CommitChanges(1, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(DisabledPxieChassis(), nullptr);
    EXPECT_EQ(ChassisHandles(kKindPxieChassis).size(), 0u);
    EXPECT_EQ(l_pBox->GetNumber(), 2u);
    tEntries l_File = EntriesOf(ReadFileBytes(IdentFilePath()));
    EXPECT_EQ(l_File["Chassis2"]["EntryBridgeSlotPath"], "F0");
    EXPECT_EQ(l_File["Chassis2"].count("SerialNumber"), 0u);
    EXPECT_EQ(l_File.count("Chassis1"), 0u);

    // The other chassis is identified, takes the free number 1, and then asks for the box's.
    l_pOther->Identify(1, "Velmora", "VX-1008", l_Status);
    m_pModel->CommitChanges(1, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    ASSERT_EQ(l_pOther->GetNumber(), 1u);
    l_File = EntriesOf(ReadFileBytes(IdentFilePath()));
    l_pOther->SetAttribute(kAttrChassisNumber, &l_Two, l_Status);
    m_pModel->CommitChanges(1, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusChassisNumberInUse);
    EXPECT_EQ(l_pOther->GetNumber(), 1u);
    EXPECT_EQ(l_pBox->GetNumber(), 2u);
    EXPECT_EQ(EntriesOf(ReadFileBytes(IdentFilePath())), l_File);
}

TEST_F(cSystemStateManagerTest, DeletesOnlyWhatTheUserMayDelete)
{
    Start();
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    ASSERT_NE(l_pBox, nullptr);
    const u64 l_Unknown = 0xFFFF;
    struct tCase
    {
        u64 m_Handle;
        i32 m_Code;
    };
    const tCase l_Cases[] = {
        {l_Unknown, kStatusComponentNotFound},
        {l_pBox->GetHandle(), kStatusOperationNotSupported}, // identified and enabled
        {l_pBox->GetAttachedController()->GetHandle(), 0},   // the user-created controller of the relink
    };
    for (const tCase& l_rCase : l_Cases)
    {
        tStatus l_Status;
        m_pModel->DeleteComponent(1, l_rCase.m_Handle, l_Status);
        EXPECT_EQ(l_Status.Code(), l_rCase.m_Code) << l_rCase.m_Handle;
    }
    // The relink gave the box a new controller, and each names the other.
    iPxiController* l_pController = l_pBox->GetAttachedController();
    ASSERT_NE(l_pController, nullptr);
    EXPECT_EQ(l_pController->GetCurrentChassis(), l_pBox);

    // The disabled chassis may go.
    const u64 l_Disabled = DisabledPxieChassis()->GetHandle();
    tStatus l_Status;
    m_pModel->DeleteComponent(1, l_Disabled, l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    iComponent* l_pFound = nullptr;
    m_pModel->FindComponent(1, l_Disabled, &l_pFound, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusComponentNotFound);
    EXPECT_EQ(EntriesOf(ReadFileBytes(IdentFilePath())).count("Chassis2"), 0u);
}

} // namespace

namespace
{

// The record's store, counting the saves that the model asks of it.
class cCountingIdentIniWrapper : public cPxiIdentIniWrapper
{
public:
    using cPxiIdentIniWrapper::cPxiIdentIniWrapper;
    void Save(tStatus& a_rStatus) override
    {
        ++m_Saves;
        cPxiIdentIniWrapper::Save(a_rStatus);
    }
    int m_Saves = 0;
};

// A component whose revert, or the post of its changed record, can be made to fail, with one value of its own.
class cRevertProbe : public iComponent
{
public:
    cRevertProbe(bool a_FailRevert, tStatus& a_rStatus, bool a_FailPost = false)
        : iComponent(nullptr, a_rStatus), m_FailRevert(a_FailRevert), m_FailPost(a_FailPost)
    {
        m_Value.Reset(1);
    }
    cPxiComponentKey* GetKey() override { return &m_Key; }
    bool CanIdentify() override { return false; }
    bool IsUnidentified() override { return true; }
    void GetVendor(std::string&, tStatus&) override {}
    void GetModel(std::string&, tStatus&) override {}
    void GetSlotPath(cSlotPath&, tStatus& a_rStatus) override { Fail(a_rStatus, kStatusAttributeNotSupported); }
    void Revert(tStatus& a_rStatus) override
    {
        if (a_rStatus.IsError()) return;
        if (m_FailRevert) return Fail(a_rStatus, nQXKRELS100::kKRELStatusMemoryFull);
        m_Value.Revert();
    }
    // Stands for the post of the changed record, as a component posts it: not after a failure, and one that
    // cannot be posted leaves its failure in the status.
    void AcceptChanges(u64 /*a_Session*/, bool a_Notify, tStatus& a_rStatus) override
    {
        if (a_Notify && !a_rStatus.IsError())
        {
            if (m_FailPost)
                Fail(a_rStatus, nQXKRELS100::kKRELStatusMemoryFull);
            else
                ++m_Posts;
        }
        AcceptAll(a_rStatus, [&] { m_Value.Accept(); });
    }

    tCurrentAndSaved<int> m_Value;
    int m_Posts = 0;

private:
    bool m_FailRevert;
    bool m_FailPost;
    cPxi1ChassisKey m_Key;
};

} // namespace

// A refresh from "pxiident.ini" alone saves nothing, even when the managers report something to write:
// here another process took the disabled chassis out of the record, and the model lets it go.
TEST_F(cSystemStateManagerTest, RefreshFromTheRecordAloneWritesNothing)
{
    tStatus l_Build;
    auto l_pIdent = std::make_unique<cCountingIdentIniWrapper>(l_Build);
    cCountingIdentIniWrapper* l_pCounting = l_pIdent.get();
    m_pModel = std::make_unique<cSystemStateManager>();
    m_pModel->SetStatusRecorder(&m_Recorder);
    m_pModel->Build(std::move(l_pIdent), nullptr, l_Build);
    m_pModel->Initialize(l_Build);
    ASSERT_EQ(l_Build.Code(), 0);
    ASSERT_NE(DisabledPxieChassis(), nullptr);
    std::string l_Record = ReadFileBytes(IdentFilePath());
    const size_t l_First = l_Record.find("[Chassis2]");
    ASSERT_NE(l_First, std::string::npos);
    const size_t l_Reservations = l_Record.find("[Chassis2TriggerBus1Reservations]", l_First);
    ASSERT_NE(l_Reservations, std::string::npos);
    const size_t l_Next = l_Record.find("\n[", l_Reservations);
    l_Record.erase(l_First, l_Next == std::string::npos ? std::string::npos : l_Next + 1 - l_First);
    WriteFileBytes(IdentFilePath(), l_Record);

    tStatus l_Status;
    l_pCounting->Reload(l_Status);
    l_pCounting->m_Saves = 0;
    m_pModel->Synchronize(0, kSourceIdentIni, l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(DisabledPxieChassis(), nullptr) << "the managers had nothing to write";
    EXPECT_EQ(l_pCounting->m_Saves, 0) << "the refresh wrote the record";
    EXPECT_TRUE(ReadFileBytes(IdentFilePath()) == l_Record);
}

// A component whose revert fails does not stop the others: each one after it still takes back its saved
// value, rather than accepting the change that the revert abandons, and the failure is reported.
TEST(ComponentCollection, RevertOfEachComponentStandsOnItsOwn)
{
    tComponentCollection<cRevertProbe> l_Collection;
    std::vector<cRevertProbe*> l_Probes;
    for (const bool l_Fail : {false, true, false, false})
    {
        tStatus l_Status;
        l_Probes.push_back(l_Collection.InsertAdded(std::make_unique<cRevertProbe>(l_Fail, l_Status), l_Status));
        ASSERT_EQ(l_Status.Code(), 0);
    }
    tStatus l_Finish;
    l_Collection.Finish(0, false, l_Finish);
    for (cRevertProbe* l_pProbe : l_Probes) l_pProbe->m_Value.Current() = 2;

    tStatus l_Revert;
    l_Collection.Revert(true, l_Revert);
    EXPECT_EQ(l_Revert.Code(), nQXKRELS100::kKRELStatusMemoryFull);
    for (size_t l_Index : {0u, 2u, 3u})
    {
        EXPECT_EQ(l_Probes[l_Index]->m_Value.Current(), 1) << "component " << l_Index;
        EXPECT_EQ(l_Probes[l_Index]->m_Value.Saved(), 1) << "component " << l_Index;
    }
}

// A component whose changed record cannot be posted does not silence the others: each one after it still
// posts its own, and the failure is reported.
TEST(ComponentCollection, PostOfEachComponentStandsOnItsOwn)
{
    tComponentCollection<cRevertProbe> l_Collection;
    std::vector<cRevertProbe*> l_Probes;
    for (const bool l_Fail : {false, true, false, false})
    {
        tStatus l_Status;
        l_Probes.push_back(l_Collection.InsertAdded(std::make_unique<cRevertProbe>(false, l_Status, l_Fail), l_Status));
        ASSERT_EQ(l_Status.Code(), 0);
    }
    tStatus l_Added;
    l_Collection.Finish(0, true, l_Added); // new components post no changed record
    ASSERT_EQ(l_Added.Code(), 0);
    for (cRevertProbe* l_pProbe : l_Probes) l_pProbe->m_Value.Current() = 2;

    tStatus l_Finish;
    l_Collection.Finish(1, true, l_Finish);
    EXPECT_EQ(l_Finish.Code(), nQXKRELS100::kKRELStatusMemoryFull);
    for (size_t l_Index : {0u, 2u, 3u}) EXPECT_EQ(l_Probes[l_Index]->m_Posts, 1) << "component " << l_Index;
    for (cRevertProbe* l_pProbe : l_Probes) EXPECT_EQ(l_pProbe->m_Value.Saved(), 2);
}

// Chassis may trade numbers in one change set: only where it leaves them counts. The file then holds each
// chassis's whole record under its new number, and no section under a name that was passed through.
TEST_F(cSystemStateManagerTest, ChassisTradeNumbersInOneChangeSet)
{
    Start();
    cPxi1Chassis* l_pBox = Pxi1ChassisAt("F0");
    cPxi1Chassis* l_pOther = Pxi1ChassisAt("00,E0");
    ASSERT_NE(l_pBox, nullptr);
    ASSERT_NE(l_pOther, nullptr);
    tStatus l_Status;
    l_pOther->Identify(1, "Velmora", "VX-1008", l_Status);
    m_pModel->CommitChanges(1, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    ASSERT_EQ(l_pBox->GetNumber(), 1u);
    ASSERT_EQ(l_pOther->GetNumber(), 3u);

    // Each round starts from the numbers the one before left: a swap, then a chain into a free number.
    const struct
    {
        u32 m_Box;
        u32 m_Other;
    } l_Rounds[] = {{3, 1}, {7, 3}, {1, 7}};
    for (const auto& l_rRound : l_Rounds)
    {
        SCOPED_TRACE("box " + std::to_string(l_rRound.m_Box) + ", other " + std::to_string(l_rRound.m_Other));
        l_pBox->SetAttribute(kAttrChassisNumber, &l_rRound.m_Box, l_Status);
        l_pOther->SetAttribute(kAttrChassisNumber, &l_rRound.m_Other, l_Status);
        m_pModel->CommitChanges(1, l_Status);
        ASSERT_EQ(l_Status.Code(), 0);
        EXPECT_EQ(l_pBox->GetNumber(), l_rRound.m_Box);
        EXPECT_EQ(l_pOther->GetNumber(), l_rRound.m_Other);
        tEntries l_File = EntriesOf(ReadFileBytes(IdentFilePath()));
        const std::string l_BoxSection = "Chassis" + std::to_string(l_rRound.m_Box);
        const std::string l_OtherSection = "Chassis" + std::to_string(l_rRound.m_Other);
        EXPECT_EQ(l_File[l_BoxSection]["EntryBridgeSlotPath"], "F0");
        EXPECT_EQ(l_File[l_BoxSection + "TriggerBus1Reservations"]["PXI_Trig3"], "static");
        EXPECT_EQ(l_File[l_BoxSection + "TriggerBus2Reservations"].size(), kTriggerLineCount);
        EXPECT_EQ(l_File[l_OtherSection]["EntryBridgeSlotPath"], "00,E0");
        EXPECT_EQ(l_File[l_OtherSection + "TriggerBus1Reservations"]["PXI_Trig3"], "dynamic");
        size_t l_ChassisSections = 0;
        for (const auto& [l_rName, l_rKeys] : l_File)
            l_ChassisSections += l_rKeys.count("EntryBridgeSlotPath") + l_rKeys.count("SerialNumber");
        EXPECT_EQ(l_ChassisSections, 3u); // the two, and the disabled PXI Express chassis
    }

    // A number that an enabled chassis keeps is still a clash, and changes nothing.
    const std::string l_Before = ReadFileBytes(IdentFilePath());
    const u32 l_Taken = l_pOther->GetNumber();
    l_pBox->SetAttribute(kAttrChassisNumber, &l_Taken, l_Status);
    m_pModel->CommitChanges(1, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusChassisNumberInUse);
    EXPECT_EQ(l_pBox->GetNumber(), 1u);
    EXPECT_EQ(ReadFileBytes(IdentFilePath()), l_Before);
}

// A chassis that a refresh of the system description files finds for the first time is taken in whole, as
// one found at the start: the PXI services route its lines, and what "pxiident.ini" holds for it (here
// written by another process before the chassis was plugged) is read before anyone hears of it.
TEST_F(cSystemStateManagerTest, ChassisFirstSeenByARefreshIsTakenInWhole)
{
    ASSERT_NO_FATAL_FAILURE(InstallRackText(kRack + R"(
pxie-chassis late vendor="Kestrel Test" model="K-4" serial="K4-7" slots=4 routes=FF
file pxisa "K-4.ini"
[Chassis]
Vendor = Kestrel Test
Model = K-4
TriggerBusList = 1,2,3
StarSystemTimingSetList = 1
SlotList = 1,2,3,4
end
)"));
    WriteFileBytes(IdentFilePath(), kIdentFile);
    // The fixture's description database has read the first installation's chassis descriptions only.
    cPxiOstDeviceDbManager::DestroyInstance();
    cPxiOstDeviceDbManager::CreateInstance();
    ASSERT_TRUE(nKavriSimulator::Unplug("late"));
    Start();
    ASSERT_EQ(ChassisHandles(kKindPxieChassis).size(), 1u); // the disabled one of the record

    // The eight lines of one section of a chassis, each with a_pValue but a_Line, which has a_pOther.
    auto l_Lines = [](const char* a_pSection, const char* a_pValue, int a_Line = -1, const char* a_pOther = "") {
        std::string l_Text = std::string("\n[") + a_pSection + "]\n";
        for (int l_Line = 0; l_Line < 8; ++l_Line)
            l_Text += "PXI_Trig" + std::to_string(l_Line) + " = " + (l_Line == a_Line ? a_pOther : a_pValue) + "\n";
        return l_Text;
    };
    WriteFileBytes(IdentFilePath(), kIdentFile + R"(
[Chassis3]
Vendor = Kestrel Test
Model = K-4
SerialNumber = K4-7
Disabled = false
TriggerBusList = 1,2,3
SupportsRouting = true
)" + l_Lines("Chassis3TriggerBus1Reservations", "dynamic") +
                                        l_Lines("Chassis3TriggerBus2Reservations", "dynamic", 4, "static") +
                                        l_Lines("Chassis3TriggerBus3Reservations", "dynamic") +
                                        l_Lines("Chassis3TriggerRoutingSource", "none"));
    tStatus l_Status;
    m_pModel->GetIdentIniWrapper()->Reload(l_Status);
    ASSERT_TRUE(nKavriSimulator::Plug("late"));
    m_pModel->GetRmWrapper()->Reload(l_Status);
    m_pModel->Synchronize(0, kSourceSystemFiles, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);

    cPxiChassis* l_pLate = nullptr;
    for (u64 l_Handle : ChassisHandles(kKindPxieChassis))
    {
        cPxiChassis* l_pChassis = nullptr;
        Chassis().GetChassis(l_Handle, &l_pChassis, l_Status);
        if (!l_pChassis->IsDisabled()) l_pLate = l_pChassis;
    }
    ASSERT_NE(l_pLate, nullptr) << "the plugged chassis was not taken in";
    EXPECT_EQ(l_pLate->GetNumber(), 3u);
    EXPECT_TRUE(l_pLate->GetSupportsRouting()) << "the new chassis cannot route";
    u32 l_Reservation = 0;
    l_pLate->GetLineReservation(2, 4, &l_Reservation, l_Status);
    EXPECT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(l_Reservation, kReservationStatic) << "what the record holds for the new chassis was not read";
    l_pLate->SetTriggerRoute(1, 0, 1, l_Status);
    EXPECT_EQ(l_Status.Code(), 0) << "the new chassis refuses a route";
}
