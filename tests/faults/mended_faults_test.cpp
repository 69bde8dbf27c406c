// The faults that the out-of-memory and random-use runs found, each shown on its own: the model over the
// prepared sample station (model_faults.h), with a store wrapper that fails one operation on demand.
#include "model_faults.h"

#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "components/store_attributes.h"
#include "components/trigger_values.h"
#include "managers/chassis_manager.h"
#include "managers/controller_manager.h"
#include "managers/peripheral_manager.h"
#include "notifications/notification_manager.h"
#include "notifications/notification_record.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "pxidrivertools/slotpath/slot_path.h"
#include "qxkrel/unique_handle.h"
#include "simulator_control.h"
#include "state/system_state_manager.h"
#include "stores/pxi_ident_ini_wrapper.h"
#include "stores/pxi_rm_wrapper.h"

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriFaultTest;
using nKavriTest::EntriesOf;
using nKavriTest::IdentFilePath;
using nKavriTest::ReadFileBytes;
using nQXKRELS100::kKRELStatusMemoryFull;
using nQXKRELS100::tStatus;

namespace
{

// The system description files wrapper, whose reads of the chassis identities, or the reads for controllers
// from a given one on, fail as when memory runs out.
class cFailingRmWrapper : public cPxiRmWrapper
{
public:
    using cPxiRmWrapper::cPxiRmWrapper;
    void GetStringAttribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, std::string& a_rValue,
                            tStatus& a_rStatus) override
    {
        if (m_FailIdentities && !a_rStatus.IsError()) return Fail(a_rStatus, kKRELStatusMemoryFull);
        cPxiRmWrapper::GetStringAttribute(a_rKey, a_Attribute, a_rValue, a_rStatus);
    }
    void GetU32Attribute(const cPxiComponentKey& a_rKey, u32 a_Attribute, u32* a_pValue, tStatus& a_rStatus) override
    {
        if ((a_rKey.m_Kind & kKindMaskControllers) != 0 && !a_rStatus.IsError())
        {
            ++m_ControllerReads;
            if (m_FailControllerReadsFrom != 0 && m_ControllerReads >= m_FailControllerReadsFrom)
                return Fail(a_rStatus, kKRELStatusMemoryFull);
        }
        cPxiRmWrapper::GetU32Attribute(a_rKey, a_Attribute, a_pValue, a_rStatus);
    }
    bool m_FailIdentities = false;
    u32 m_ControllerReads = 0;
    u32 m_FailControllerReadsFrom = 0;
};

// The "pxiident.ini" wrapper, in which storing a reservation runs out of memory by an exception.
class cThrowingIdentIniWrapper : public cPxiIdentIniWrapper
{
public:
    using cPxiIdentIniWrapper::cPxiIdentIniWrapper;
    void SetLineReservation(const cPxiComponentKey* a_pKey, u32 a_Bus, u8 a_Line, u32 a_Reservation,
                            tStatus& a_rStatus) override
    {
        if (m_Throw) throw std::bad_alloc();
        cPxiIdentIniWrapper::SetLineReservation(a_pKey, a_Bus, a_Line, a_Reservation, a_rStatus);
    }
    bool m_Throw = false;
};

class MendedFaults : public testing::Test
{
protected:
    void SetUp() override { PrepareStation(); }
    void TearDown() override
    {
        if (!m_pModel) return;
        m_pModel->Shutdown();
        m_pModel.reset();
    }

    void Start()
    {
        tStatus l_Status;
        auto l_pIdent = std::make_unique<cThrowingIdentIniWrapper>(l_Status);
        auto l_pRm = std::make_unique<cFailingRmWrapper>(l_Status);
        m_pIdent = l_pIdent.get();
        m_pRm = l_pRm.get();
        m_pModel = std::make_unique<cSystemStateManager>();
        m_pModel->Build(std::move(l_pIdent), std::move(l_pRm), l_Status);
        m_pModel->Initialize(l_Status);
        ASSERT_EQ(0, l_Status.Code());
    }

    // The prepared routing chassis, found by its model.
    cPxi1Chassis* RoutingChassis()
    {
        std::list<u64> l_Handles;
        tStatus l_Status;
        m_pModel->GetChassisManager()->ListChassisHandles(kKindPxi1Chassis, l_Handles, l_Status);
        for (u64 l_Handle : l_Handles)
        {
            cPxiChassis* l_pChassis = nullptr;
            m_pModel->GetChassisManager()->GetChassis(l_Handle, &l_pChassis, l_Status);
            std::string l_Model;
            if (l_pChassis) l_pChassis->GetModel(l_Model, l_Status);
            if (l_Model == "VX-1018") return static_cast<cPxi1Chassis*>(l_pChassis);
        }
        return nullptr;
    }

    std::list<u64> Handles()
    {
        std::list<u64> l_Handles;
        tStatus l_Status;
        m_pModel->GetChassisManager()->ListChassisHandles(kKindMaskChassis, l_Handles, l_Status);
        m_pModel->GetControllerManager()->ListControllerHandles(kKindMaskControllers, l_Handles, l_Status);
        m_pModel->GetPeripheralManager()->ListPeripheralHandles(nullptr, kKindMaskPeripherals, l_Handles, l_Status);
        return l_Handles;
    }

    std::unique_ptr<cSystemStateManager> m_pModel;
    cThrowingIdentIniWrapper* m_pIdent = nullptr;
    cFailingRmWrapper* m_pRm = nullptr;
};

} // namespace

// A refresh from the system description files whose read of a chassis's identity fails, here for want of
// memory, took the chassis for one the files no longer describe: it lost its identity, and the same
// refresh wrote it out of "pxiident.ini" with its route and its static reservation.
TEST_F(MendedFaults, AFailedReadOfAnIdentityIsNotAnAbsence)
{
    Start();
    const auto l_Before = EntriesOf(ReadFileBytes(IdentFilePath()));
    m_pRm->m_FailIdentities = true;
    tStatus l_Status;
    m_pModel->Synchronize(0, kSourceSystemFiles, l_Status);
    m_pRm->m_FailIdentities = false;
    EXPECT_EQ(kKRELStatusMemoryFull, l_Status.Code());
    ASSERT_NE(nullptr, RoutingChassis());
    EXPECT_FALSE(RoutingChassis()->IsUnidentified());
    EXPECT_EQ(l_Before, EntriesOf(ReadFileBytes(IdentFilePath())));
}

// A refresh that failed after part of its enumeration, with nothing to write, kept that part in the model
// without a notification: here a monitor card plugged in meanwhile, when the last read for the controllers
// (the one that links them to their chassis) fails. It now takes nothing in.
TEST_F(MendedFaults, AFailedRefreshTakesNothingIn)
{
    // The station as installed: the card's chassis is unidentified, so only the finders see the card come.
    const auto l_Station = [&] {
        std::string l_Error;
        ASSERT_TRUE(nKavriSimulator::InstallRack(nKavriSimulator::SampleRackFolder() + L"sample.rack", &l_Error))
            << l_Error;
        ASSERT_TRUE(nKavriSimulator::Unplug("left-monitor", &l_Error)) << l_Error;
        Start();
        ASSERT_TRUE(nKavriSimulator::Plug("left-monitor", &l_Error)) << l_Error;
    };
    const auto l_Refresh = [&](u32 a_FailFrom) {
        m_pRm->m_ControllerReads = 0;
        m_pRm->m_FailControllerReadsFrom = a_FailFrom;
        tStatus l_Status;
        m_pModel->GetRmWrapper()->Reload(l_Status);
        m_pModel->Synchronize(0, kSourceSystemFiles, l_Status);
        m_pRm->m_FailControllerReadsFrom = 0;
        return l_Status.Code();
    };
    // The same refresh on the same station, once to count the reads and once with the last one failing.
    l_Station();
    const std::size_t l_Before = Handles().size();
    ASSERT_EQ(0, l_Refresh(0));
    const u32 l_Reads = m_pRm->m_ControllerReads;
    ASSERT_NE(0u, l_Reads);
    const std::size_t l_After = Handles().size();
    ASSERT_EQ(l_Before + 1, l_After);

    TearDown();
    l_Station();
    EXPECT_EQ(kKRELStatusMemoryFull, l_Refresh(l_Reads));
    EXPECT_EQ(l_Before, Handles().size());
    EXPECT_EQ(0, l_Refresh(0));
    EXPECT_EQ(l_After, Handles().size());
}

// Deleting a remote controller writes nothing until its relink is done. A relink that failed (here a read
// of the system description files for the controllers) left the controller deleted in the model alone:
// the call failed, the file still held the controller, and the next start brought it back. It now stays.
TEST_F(MendedFaults, AFailedRelinkTakesTheDeletionBack)
{
    Start();
    tStatus l_Status;
    cSlotPath l_Path;
    l_Path.Parse("00,1F", l_Status);
    cPxiChassis* l_pChassis = nullptr;
    constexpr u8 kUserCreated = 1;
    m_pModel->GetChassisManager()->CreatePxi1Chassis(0, l_Path, "", "", nullptr, kUserCreated, false, &l_pChassis,
                                                     l_Status);
    u64 l_Controller = 0;
    m_pModel->GetControllerManager()->CreatePxi1Controller(0, l_Path, "Nobody", "N-1", &l_Controller, l_Status);
    m_pModel->CommitChanges(0, l_Status);
    ASSERT_EQ(0, l_Status.Code());
    const std::list<u64> l_Before = Handles();
    ASSERT_NE(l_Before.end(), std::find(l_Before.begin(), l_Before.end(), l_Controller));

    m_pRm->m_FailControllerReadsFrom = 1;
    m_pModel->DeleteComponent(0, l_Controller, l_Status);
    m_pRm->m_FailControllerReadsFrom = 0;
    EXPECT_EQ(kKRELStatusMemoryFull, l_Status.Code());
    EXPECT_EQ(l_Before, Handles());
    EXPECT_EQ(0u, m_pModel->GetControllerManager()->GetChangeMask());

    tStatus l_Again;
    m_pModel->DeleteComponent(0, l_Controller, l_Again);
    EXPECT_EQ(0, l_Again.Code());
    const std::list<u64> l_After = Handles();
    EXPECT_EQ(l_After.end(), std::find(l_After.begin(), l_After.end(), l_Controller));
}

// Memory running out by an exception while a commit wrote "pxiident.ini" left the change in the model,
// neither written nor undone, for the next commit to write.
TEST_F(MendedFaults, AnExceptionWhileWritingUndoesTheCommit)
{
    Start();
    cPxi1Chassis* l_pChassis = RoutingChassis();
    ASSERT_NE(nullptr, l_pChassis);
    const auto l_Before = EntriesOf(ReadFileBytes(IdentFilePath()));
    u32 l_Old = 99;
    tStatus l_Status;
    l_pChassis->GetLineReservation(2, 5, &l_Old, l_Status);
    l_pChassis->SetLineReservation(0, 2, 5, l_Old == 0 ? 1 : 0, l_Status);
    m_pIdent->m_Throw = true;
    m_pModel->CommitChanges(1, l_Status);
    m_pIdent->m_Throw = false;
    EXPECT_EQ(kKRELStatusMemoryFull, l_Status.Code());
    u32 l_Now = 99;
    tStatus l_Read;
    l_pChassis->GetLineReservation(2, 5, &l_Now, l_Read);
    EXPECT_EQ(l_Old, l_Now);
    EXPECT_EQ(0u, m_pModel->GetChassisManager()->GetChangeMask());
    EXPECT_EQ(l_Before, EntriesOf(ReadFileBytes(IdentFilePath())));
}

// Memory running out while the first start read the PXISA configuration threw out of the build with the
// system state lock and "kavria.loc" held and the session level half built. The first allocations of a start
// (the session level and the stores are made there) fail in turn here; after each failed start the lock file
// must be free.
TEST_F(MendedFaults, AStartThatRunsOutOfMemoryReleasesItsLocks)
{
    constexpr u64 kFirstAllocations = 200;
    for (u64 l_Nth = 1; l_Nth <= kFirstAllocations; ++l_Nth)
    {
        uint64_t l_Session = 0;
        ArmAllocationFailure(l_Nth);
        const int32_t l_Result = Kavri_Initialize(&l_Session);
        DisarmAllocationFailure();
        if (l_Session != 0)
        {
            ASSERT_TRUE(LocksAreFree(l_Session)) << "allocation " << l_Nth;
            Kavri_Finalize(l_Session);
        }
        else
        {
            EXPECT_GT(0, l_Result);
        }
        ASSERT_TRUE(LocksAreFree(0)) << "allocation " << l_Nth << ", result " << l_Result;
    }
}

// Memory running out while the new session's notification queue was made threw out of the queue's
// constructor: the start answered -52003 with the session left open and unknown to its caller, so that the
// library never closed, and all it held leaked. The last allocations of a start fail in turn here: a start
// that fails must say -52000 and leave nothing allocated, and the next start must work.
TEST_F(MendedFaults, AStartWhoseSessionCannotBeCompletedClosesIt)
{
    constexpr u64 kLastAllocations = 24;
    const i64 l_Live = LiveAllocations();
    uint64_t l_Session = 0;
    ArmAllocationFailure(0);
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    const u64 l_Allocations = AllocationsSinceArm();
    Kavri_Finalize(l_Session);
    ASSERT_EQ(l_Live, LiveAllocations());
    for (u64 l_Nth = l_Allocations - kLastAllocations; l_Nth <= l_Allocations; ++l_Nth)
    {
        l_Session = 0;
        ArmAllocationFailure(l_Nth);
        const int32_t l_Result = Kavri_Initialize(&l_Session);
        DisarmAllocationFailure();
        if (l_Result >= 0)
        {
            Kavri_Finalize(l_Session);
        }
        else
        {
            EXPECT_EQ(0u, l_Session) << "allocation " << l_Nth;
            EXPECT_EQ(kKRELStatusMemoryFull, l_Result) << "allocation " << l_Nth;
        }
        ASSERT_EQ(l_Live, LiveAllocations()) << "allocation " << l_Nth << ", result " << l_Result;
    }
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    Kavri_Finalize(l_Session);
}

// Memory running out in a refresh did three kinds of harm: thrown out of the synchronisation (here while the
// PXISA configuration was read as the system description files were reloaded), it left the system state lock
// and "kavria.loc" held, so that every other thread and process waited for good; and caught half-way, in the
// search of a store for a chassis's section or in the read of its identity, it made the chassis look gone,
// and the refresh wrote its identity, route and reservations out of "pxiident.ini". Each allocation of one
// re-enumeration fails in turn here: after each the locks are free, the file holds what it held, and the
// routing chassis keeps its identity.
TEST_F(MendedFaults, ARefreshThatRunsOutOfMemoryKeepsTheRecordAndReleasesItsLocks)
{
    const auto l_Before = EntriesOf(ReadFileBytes(IdentFilePath()));
    uint64_t l_Session = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    ArmAllocationFailure(0);
    ASSERT_LE(0, Kavri_ReenumerateSystem(l_Session));
    const u64 l_Allocations = AllocationsSinceArm();
    for (u64 l_Nth = 1; l_Nth <= l_Allocations; ++l_Nth)
    {
        ArmAllocationFailure(l_Nth);
        const int32_t l_Result = Kavri_ReenumerateSystem(l_Session);
        DisarmAllocationFailure();
        ASSERT_TRUE(LocksAreFree(l_Session)) << "allocation " << l_Nth << ", result " << l_Result;
        ASSERT_EQ("", ChangedEntries(l_Before, EntriesOf(ReadFileBytes(IdentFilePath()))))
            << "allocation " << l_Nth << ", result " << l_Result;
    }
    EXPECT_LE(0, Kavri_ReenumerateSystem(l_Session));
    Kavri_Finalize(l_Session);
}

// The lists of the system description files (the chassis, the PXI Express controllers and link cards) took
// a read that ran out of memory for an empty list: the refresh then found the components gone and
// removed them, and the next one brought them back under new handles. Each allocation of one refresh from
// those files fails in turn here; after each, the model holds the same components under the same handles.
TEST_F(MendedFaults, ARefreshThatRunsOutOfMemoryKeepsEveryComponent)
{
    Start();
    const std::list<u64> l_Before = Handles();
    const auto l_Refresh = [&](u64 a_FailAt) {
        // As the synchronizer runs a refresh: memory running out by an exception is a failure like another.
        tStatus l_Status;
        ArmAllocationFailure(a_FailAt);
        nQXKRELS100::CatchBadAlloc(l_Status, [&] {
            m_pModel->GetRmWrapper()->Reload(l_Status);
            m_pModel->Synchronize(0, kSourceSystemFiles, l_Status);
        });
        DisarmAllocationFailure();
        return l_Status.Code();
    };
    ASSERT_EQ(0, l_Refresh(0));
    const u64 l_Allocations = AllocationsSinceArm();
    ASSERT_EQ(l_Before, Handles());
    for (u64 l_Nth = 1; l_Nth <= l_Allocations; ++l_Nth)
    {
        const int32_t l_Result = l_Refresh(l_Nth);
        ASSERT_EQ(l_Before, Handles()) << "allocation " << l_Nth << ", result " << l_Result;
    }
}

// A routing chassis identified as a model without routing kept its old reservations: a line that a route
// had made routed stayed routed with no route to hold it, and since only a route change frees such a line,
// it could never be reserved again.
TEST_F(MendedFaults, AnotherDescriptionLeavesNoLineRouted)
{
    uint64_t l_Session = 0;
    ASSERT_LE(0, Kavri_Initialize(&l_Session));
    uint64_t l_Chassis = 0;
    uint32_t l_Count = 0;
    Kavri_GetComponentList(l_Session, KAVRI_KIND_PXI1_CHASSIS, nullptr, &l_Count);
    std::vector<uint64_t> l_Handles(l_Count);
    ASSERT_EQ(0, Kavri_GetComponentList(l_Session, KAVRI_KIND_PXI1_CHASSIS, l_Handles.data(), &l_Count));
    for (uint64_t l_Handle : l_Handles)
    {
        char l_Model[32] = {};
        uint32_t l_Size = sizeof(l_Model);
        if (Kavri_GetAttribute(l_Session, l_Handle, KAVRI_ATTR_MODEL, l_Model, &l_Size) == 0 &&
            std::string(l_Model) == "VX-1018")
            l_Chassis = l_Handle;
    }
    ASSERT_NE(0u, l_Chassis);
    // The prepared route of line 1 comes from bus 3, so the line is routed on bus 1.
    uint32_t l_Reservation = 99;
    ASSERT_EQ(0, Kavri_GetLineReservation(l_Session, l_Chassis, 1, 1, &l_Reservation));
    ASSERT_EQ(KAVRI_RESERVATION_ROUTED, l_Reservation);

    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, "Tamsin Labs", "TL-8"));
    EXPECT_EQ(0, Kavri_GetLineReservation(l_Session, l_Chassis, 1, 1, &l_Reservation));
    EXPECT_EQ(KAVRI_RESERVATION_DYNAMIC, l_Reservation);
    EXPECT_EQ(0, Kavri_SetLineReservation(l_Session, l_Chassis, 1, 1, KAVRI_RESERVATION_STATIC));
    // The static reservation made on bus 1 before stays.
    EXPECT_EQ(0, Kavri_GetLineReservation(l_Session, l_Chassis, 1, 0, &l_Reservation));
    EXPECT_EQ(KAVRI_RESERVATION_STATIC, l_Reservation);
    Kavri_Finalize(l_Session);
}

// The library writes "Disabled" into the section of an unidentified chassis that it disables. Taking such a
// section back read its vendor and model, which it does not have, and every start failed with -313322.
TEST_F(MendedFaults, ADisabledUnidentifiedChassisDoesNotStopTheStart)
{
    nKavriTest::WriteFileBytes(IdentFilePath(), "[Controller]\n"
                                                "Vendor = \"Velmora\"\n"
                                                "Model = \"VX-8420\"\n"
                                                "EntryBridgeSlotPath = \"\"\n"
                                                "\n"
                                                "[UnidentifiedChassis1]\n"
                                                "EntryBridgeSlotPath = \"00,E8\"\n"
                                                "UserCreated = \"false\"\n"
                                                "Disabled = \"true\"\n");
    uint64_t l_Session = 0;
    EXPECT_LE(0, Kavri_Initialize(&l_Session));
    uint32_t l_Count = 0;
    EXPECT_EQ(0, Kavri_GetComponentCount(l_Session, KAVRI_KIND_PXI1_CHASSIS, &l_Count));
    EXPECT_EQ(2u, l_Count);
    Kavri_Finalize(l_Session);
}

// Naming a chassis's trigger line sections ran out of memory outside the identification store's guard: the
// exception left reading a route and removing the chassis, instead of -52000; and a removal whose search
// for the chassis's section ran out of memory answered success with the section still there. Each
// allocation of the two fails in turn here: the call must answer -52000, or succeed with its work done.
// The removal edits the content in memory only, so the file brings it back each time.
TEST_F(MendedFaults, AStoreThatRunsOutOfMemoryNamingTriggerSectionsSaysSo)
{
    Start();
    cPxi1Chassis* l_pChassis = RoutingChassis();
    ASSERT_NE(nullptr, l_pChassis);
    const cPxiComponentKey* l_pKey = l_pChassis->GetKey();
    u32 l_Route = 0;
    tStatus l_First;
    m_pIdent->GetTriggerRoutingSource(l_pKey, 1, &l_Route, l_First);
    ASSERT_EQ(0, l_First.Code());

    struct tOperation
    {
        const char* m_pName;
        std::function<void(tStatus&)> m_Run; // the call, with every allocation but one succeeding
        std::function<bool()> m_IsDone;      // after a call that answered success
    };
    u32 l_Read = 0;
    const tOperation l_Operations[] = {
        {"reading a route",
         [&](tStatus& a_rStatus) {
             l_Read = ~l_Route;
             m_pIdent->GetTriggerRoutingSource(l_pKey, 1, &l_Read, a_rStatus);
         },
         [&] { return l_Read == l_Route; }},
        {"removing the chassis", [&](tStatus& a_rStatus) { m_pIdent->RemoveKey(l_pKey, a_rStatus); },
         [&] {
             tStatus l_Status;
             return !m_pIdent->HasKey(l_pKey, l_Status) && l_Status.Code() == 0;
         }},
    };
    for (const tOperation& l_rOperation : l_Operations)
    {
        u64 l_Tried = 0;
        for (u64 l_Nth = 1;; ++l_Nth)
        {
            tStatus l_Status;
            bool l_Threw = false;
            ArmAllocationFailure(l_Nth);
            try
            {
                l_rOperation.m_Run(l_Status);
            }
            catch (const std::bad_alloc&)
            {
                l_Threw = true;
            }
            const bool l_Failed = AllocationFailed();
            DisarmAllocationFailure();
            const bool l_Done = !l_Threw && l_Status.Code() == 0 && l_rOperation.m_IsDone();
            tStatus l_Reload;
            m_pIdent->Reload(l_Reload);
            ASSERT_EQ(0, l_Reload.Code()) << l_rOperation.m_pName << ", allocation " << l_Nth;
            if (!l_Failed) break;
            ++l_Tried;
            EXPECT_FALSE(l_Threw) << l_rOperation.m_pName << ": allocation " << l_Nth << " threw out of the store";
            if (l_Threw || l_Done) continue;
            EXPECT_EQ(kKRELStatusMemoryFull, l_Status.Code())
                << l_rOperation.m_pName << ", allocation " << l_Nth << ": neither -52000 nor done";
        }
        EXPECT_LT(0u, l_Tried) << l_rOperation.m_pName << " allocates nothing";
    }
}

// A restore of "pxiident.ini" that ran out of memory half-way leaves the content to be read again from the
// file. A save before that read wrote nothing and answered success: a batch whose opening refresh had
// failed finished with 0, and its changes were gone at the next read. Such a save now fails, and once the
// file has been read again saves write.
TEST_F(MendedFaults, ASaveOfContentLeftForAReadFails)
{
    Start();
    cPxi1Chassis* l_pChassis = RoutingChassis();
    ASSERT_NE(nullptr, l_pChassis);
    const cPxiComponentKey* l_pKey = l_pChassis->GetKey();
    const std::string l_Before = ReadFileBytes(IdentFilePath());

    tStatus l_Status;
    m_pIdent->TakeSnapshot(l_Status);
    m_pIdent->SetLineReservation(l_pKey, 1, 0, kReservationStatic, l_Status);
    ASSERT_EQ(0, l_Status.Code());
    tStatus l_Restore;
    ArmAllocationFailure(1);
    m_pIdent->RestoreSnapshot(l_Restore);
    DisarmAllocationFailure();
    ASSERT_TRUE(AllocationFailed());
    ASSERT_EQ(kKRELStatusMemoryFull, l_Restore.Code());
    m_pIdent->DropSnapshot();

    m_pIdent->SetLineReservation(l_pKey, 1, 1, kReservationStatic, l_Status);
    m_pIdent->Save(l_Status);
    EXPECT_TRUE(l_Status.IsError()) << "a save that wrote nothing answered " << l_Status.Code();
    EXPECT_EQ(l_Before, ReadFileBytes(IdentFilePath()));

    l_Status.Clear();
    m_pIdent->Reload(l_Status);
    m_pIdent->SetLineReservation(l_pKey, 1, 1, kReservationStatic, l_Status);
    m_pIdent->Save(l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_NE(l_Before, ReadFileBytes(IdentFilePath()));
}

namespace
{

// The handles of the changed records that one session heard. A record of the gate's handle holds the
// session's delivery thread until the gate opens, so that the thread allocates nothing meanwhile; nor does
// the callback, whose room is made beforehand.
class cHeard
{
public:
    static constexpr uint64_t kGate = 0xFFFF;
    cHeard() { m_Handles.reserve(256); }
    static int32_t Callback(const tKavriNotificationRecord* a_pRecord, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<cHeard*>(a_Context);
        if (a_pRecord->handle == kGate)
        {
            SetEvent(l_pThis->m_AtGate.Get());
            WaitForSingleObject(l_pThis->m_Open.Get(), INFINITE);
            return 0;
        }
        std::lock_guard l_Lock(l_pThis->m_Mutex);
        l_pThis->m_Handles.push_back(a_pRecord->handle);
        return 0;
    }
    void WaitAtGate() { WaitForSingleObject(m_AtGate.Get(), INFINITE); }
    void Open() { SetEvent(m_Open.Get()); }
    void Close() { ResetEvent(m_Open.Get()); }
    std::vector<uint64_t> Take()
    {
        std::lock_guard l_Lock(m_Mutex);
        std::vector<uint64_t> l_Handles = m_Handles;
        m_Handles.clear();
        return l_Handles;
    }

private:
    std::mutex m_Mutex;
    std::vector<uint64_t> m_Handles;
    const nQXKREL000::tUniqueHandle m_AtGate{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    const nQXKREL000::tUniqueHandle m_Open{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

} // namespace

// A record posted to every session reached none of the sessions after one whose queue ran out of memory.
// Each allocation of a run of posts fails in turn here: one failed allocation loses a record for one
// session at most, and the post that lost it says so.
TEST_F(MendedFaults, ARecordThatOneSessionCannotQueueStillReachesTheOthers)
{
    constexpr int kSessions = 3;
    constexpr u64 kRecords = 12;
    constexpr u64 kFirstHandle = 0xA000;
    uint64_t l_Sessions[kSessions] = {};
    cHeard l_Heard[kSessions];
    for (int l_Index = 0; l_Index < kSessions; ++l_Index)
    {
        ASSERT_LE(0, Kavri_Initialize(&l_Sessions[l_Index]));
        ASSERT_EQ(0,
                  Kavri_RegisterNotificationHandler(l_Sessions[l_Index], KAVRI_NOTIFY_ATTRIBUTE_CHANGED, nullptr,
                                                    cHeard::Callback, reinterpret_cast<uint64_t>(&l_Heard[l_Index])));
    }
    // The posts, under one failed allocation; the handles of the records whose post reported a failure.
    const auto l_Post = [&](u64 a_FailAt) {
        std::vector<uint64_t> l_Failed;
        tStatus l_Gate;
        cNotificationManager::PostToAll(MakeNotificationRecord(kNotifyAttributeChanged, cHeard::kGate, 0, 0), l_Gate);
        EXPECT_EQ(0, l_Gate.Code());
        for (cHeard& l_rHeard : l_Heard) l_rHeard.WaitAtGate();
        ArmAllocationFailure(a_FailAt);
        for (u64 l_Record = 0; l_Record < kRecords; ++l_Record)
        {
            tStatus l_Status;
            cNotificationManager::PostToAll(
                MakeNotificationRecord(kNotifyAttributeChanged, kFirstHandle + l_Record, kKindPxi1Chassis, 0),
                l_Status);
            if (l_Status.IsError()) l_Failed.push_back(kFirstHandle + l_Record);
        }
        DisarmAllocationFailure();
        for (cHeard& l_rHeard : l_Heard) l_rHeard.Open();
        for (int l_Index = 0; l_Index < kSessions; ++l_Index)
            EXPECT_EQ(0, Kavri_FlushNotificationQueue(l_Sessions[l_Index]));
        for (cHeard& l_rHeard : l_Heard) l_rHeard.Close();
        return l_Failed;
    };
    ASSERT_TRUE(l_Post(0).empty());
    const u64 l_Allocations = AllocationsSinceArm();
    ASSERT_LT(0u, l_Allocations);
    for (int l_Index = 0; l_Index < kSessions; ++l_Index) l_Heard[l_Index].Take();

    for (u64 l_Nth = 1; l_Nth <= l_Allocations; ++l_Nth)
    {
        const std::vector<uint64_t> l_Failed = l_Post(l_Nth);
        std::map<uint64_t, int> l_Missed;
        for (int l_Index = 0; l_Index < kSessions; ++l_Index)
        {
            const std::vector<uint64_t> l_Got = l_Heard[l_Index].Take();
            for (u64 l_Record = 0; l_Record < kRecords; ++l_Record)
                if (std::find(l_Got.begin(), l_Got.end(), kFirstHandle + l_Record) == l_Got.end())
                    ++l_Missed[kFirstHandle + l_Record];
        }
        for (const auto& [l_Handle, l_Count] : l_Missed)
        {
            EXPECT_EQ(1, l_Count) << "allocation " << l_Nth << ": record " << l_Handle << " reached "
                                  << kSessions - l_Count << " of " << kSessions << " sessions";
            EXPECT_NE(l_Failed.end(), std::find(l_Failed.begin(), l_Failed.end(), l_Handle))
                << "allocation " << l_Nth << ": a lost record was posted as a success";
        }
    }
    for (int l_Index = kSessions - 1; l_Index >= 0; --l_Index) Kavri_Finalize(l_Sessions[l_Index]);
}
