// The peripheral manager within the model over a simulated rack: monitor cards and link cards found by the
// two finders, the implicit link card behind a remote controller with its link check, where each sits, and
// how they come and go with the rack.
#include "managers/peripheral_manager.h"

#include "component_test_support.h"
#include "components/change_mask.h"
#include "components/component_attributes.h"
#include "components/component_kind.h"
#include "components/pxi1_chassis.h"
#include "components/pxi1_controller.h"
#include "components/pxi_controller.h"
#include "components/upstream_zub.h"
#include "managers/chassis_manager.h"
#include "managers/controller_manager.h"
#include "model_test_support.h"
#include "notifications/notification_manager.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "state/system_state_manager.h"
#include "stores/pxi_rm_wrapper.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriTest;
using nQXKRELS100::tStatus;

namespace
{

// "left" sits behind a PXI-1 link card and holds a monitor card; "right" is reached through a remote
// controller of the maker whose link needs no card of its own, and whose link types the link does not offer.
const std::string kRack = R"(station name="Peripheral tests" ident-writes=yes
host manufacturer="Nobody" product="Desk" driver=no

root host bus=00
bridge plink-port on=host at=1C.0 ids=1B4E:8A11
link-card plink kind=pxi1 vendor="Velmora" model="VX-Link 1" at=plink-bridge
bridge plink-bridge on=plink-port at=00.0 ids=1B4E:8B10:1B4E:0001 in=plink
bridge left-entry on=plink-bridge at=00.0 ids=1B4E:8D01 in=left
pxi1-chassis left entry=left-entry slots=2-8:left-entry/0F
pxi1-controller left-controller chassis=left vendor="Tamsin Labs" model="TL-R2"
monitor-card left-monitor chassis=left slot=8 vendor="Velmora" model="VX-Mon 2"
bridge right-port on=host at=1D.0 ids=1B4E:8A20
bridge right-entry on=right-port at=00.0 ids=1B4E:8D11 in=right
pxi1-chassis right entry=right-entry slots=2-8:right-entry/0F
pxi1-controller right-controller chassis=right vendor="Velmora" model="VX-R18"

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

file rm "Hardware Descriptions\Controllers\VX-R18.ini"
[Controller]
Type = Bridge
Vendor = Velmora
Model = VX-R18
RequireUserID = No
Integrated = No
PossibleLinkTypes = Fiber x1
[Bridge]
FunctionList = 0
[Function0]
Type = ExternalBridge
ManufCode = 1B4E
ModelCode = 8D11
end

file rm "UpstreamZUB\VX-Link 1.ini"
[UpstreamZUB]
Vendor = Velmora
Model = VX-Link 1
DownstreamImplicit = No
IsController = No
InterfaceToHost = PXI1
TopologyDepth = 0
PossibleLinkTypes = Copper x1
DownstreamPortId = Port A
[Bridge]
FunctionList = 0
[Function0]
Type = ExternalBridge
ManufCode = 1B4E
ModelCode = 8B10
SubsystemManufCode = 1B4E
SubsystemModelCode = 0001
end

file rm "UpstreamZUB\VX-R18 Link.ini"
[UpstreamZUB]
Vendor = Velmora
Model = VX-R18
DownstreamImplicit = Yes
IsController = No
InterfaceToHost = PXI1
TopologyDepth = 0
PossibleLinkTypes = Copper x4
end

file rm "Hardware Descriptions\Controllers\VX-R9.ini"
[Controller]
Type = Bridge
Vendor = Velmora
Model = VX-R9
RequireUserID = Yes
Integrated = No
PossibleLinkTypes = Copper x4
[Bridge]
FunctionList = 0
[Function0]
Type = ExternalBridge
ManufCode = 1B4E
ModelCode = 8E01
end

file rm "UpstreamZUB\VX-R9 Link.ini"
[UpstreamZUB]
Vendor = Velmora
Model = VX-R9
DownstreamImplicit = Yes
IsController = No
InterfaceToHost = PXI1
TopologyDepth = 0
PossibleLinkTypes = Copper x4
end

file pxisa "VX-1008.ini"
[Chassis]
Vendor = Velmora
Model = VX-1008
TriggerBusList = 1
SlotList = 1,2,3,4,5,6,7,8
end
)";

constexpr u64 kListenerSession = 41;

// The records posted to every session, as one session's handler receives them.
std::mutex g_RecordsLock;
std::vector<tNotificationRecord> g_Records;

int32_t KeepRecord(const tNotificationRecord* a_pRecord, uint64_t)
{
    std::lock_guard<std::mutex> l_Lock(g_RecordsLock);
    g_Records.push_back(*a_pRecord);
    return 0;
}

class cPeripheralManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InstallRackText(kRack));
        cPxiOstDeviceDbManager::CreateInstance();
        tStatus l_Status;
        cNotificationManager::CreateForSession(kListenerSession, l_Status);
        cNotificationManager::GetForSession(kListenerSession, l_Status)
            ->RegisterHandler(kListenerSession, kNotifyFailure, nullptr, KeepRecord, 0, l_Status);
        cNotificationManager::GetForSession(kListenerSession, l_Status)
            ->RegisterHandler(kListenerSession, kNotifyRemoved, nullptr, KeepRecord, 0, l_Status);
        ASSERT_EQ(l_Status.Code(), 0);
        m_Model.Build(l_Status);
        m_Model.Initialize(l_Status);
        ASSERT_EQ(l_Status.Code(), 0);
    }
    void TearDown() override
    {
        m_Model.Shutdown();
        cNotificationManager::DestroyForSession(kListenerSession);
        cPxiOstDeviceDbManager::DestroyInstance();
        g_Records.clear();
    }

    // The records delivered so far.
    std::vector<tNotificationRecord> Records()
    {
        tStatus l_Status;
        cNotificationManager::GetForSession(kListenerSession, l_Status)->Flush(l_Status);
        std::lock_guard<std::mutex> l_Lock(g_RecordsLock);
        return g_Records;
    }

    std::list<u64> Peripherals(iComponent* a_pChassis, u32 a_KindMask)
    {
        std::list<u64> l_Handles;
        tStatus l_Status;
        m_Model.GetPeripheralManager()->ListPeripheralHandles(a_pChassis, a_KindMask, l_Handles, l_Status);
        EXPECT_EQ(l_Status.Code(), 0);
        return l_Handles;
    }

    cPxi1Chassis* Pxi1ChassisAt(const char* a_pHops)
    {
        return nKavriTest::Pxi1ChassisAt(*m_Model.GetChassisManager(), a_pHops);
    }

    void Refresh(tStatus& a_rStatus)
    {
        m_Model.GetRmWrapper()->Reload(a_rStatus);
        m_Model.Synchronize(0, kSourceSystemFiles, a_rStatus);
    }

    cSystemStateManager m_Model;
};

TEST_F(cPeripheralManagerTest, FindsCardsAndLinksTheImplicitCardDespiteItsLinkTypes)
{
    EXPECT_EQ(Peripherals(nullptr, kKindPxi1MonitorCard).size(), 1u);
    EXPECT_EQ(Peripherals(nullptr, kKindPxi1LinkCard).size(), 2u); // the finder's card and the implicit one
    EXPECT_TRUE(Peripherals(nullptr, kKindPxieLinkCard).empty());

    // The maker's remote controller of "right" (entry bridge E8) and its implicit card name each other.
    cPxi1Chassis* l_pRight = Pxi1ChassisAt("00,E8");
    ASSERT_NE(l_pRight, nullptr);
    iPxiController* l_pController = l_pRight->GetAttachedController();
    ASSERT_NE(l_pController, nullptr);
    iUpstreamZub* l_pCard = nullptr;
    tStatus l_Status;
    l_pController->GetUpstreamLink(&l_pCard, l_Status);
    ASSERT_NE(l_pCard, nullptr);
    EXPECT_EQ(l_pCard->GetLinkedController(), l_pController);
    EXPECT_TRUE(l_pCard->IsDownstreamImplicit(l_Status));

    // No link type of the card is one the controller has: every session hears of it, the call does not.
    bool l_Reported = false;
    for (const tNotificationRecord& l_rRecord : Records())
    {
        if (l_rRecord.type != kNotifyFailure) continue;
        l_Reported = l_rRecord.status.code == kStatusNoCommonLinkType &&
                     l_rRecord.handle == AsComponent(l_pCard)->GetHandle() && l_rRecord.kind == kKindPxi1LinkCard;
    }
    EXPECT_TRUE(l_Reported);
}

TEST_F(cPeripheralManagerTest, CardsFollowTheirChassisAndTheRack)
{
    // A card in an unidentified chassis is in none; once the chassis is identified it is found there.
    cPxi1Chassis* l_pLeft = Pxi1ChassisAt("00,00,E0");
    ASSERT_NE(l_pLeft, nullptr);
    EXPECT_TRUE(Peripherals(l_pLeft, kKindMaskAll).empty());
    tStatus l_Status;
    l_pLeft->Identify(1, "Velmora", "VX-1008", l_Status);
    m_Model.CommitChanges(1, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    const std::list<u64> l_InLeft = Peripherals(l_pLeft, kKindPxi1MonitorCard);
    ASSERT_EQ(l_InLeft.size(), 1u);

    // A refresh of an unchanged rack keeps every card.
    const std::list<u64> l_All = Peripherals(nullptr, kKindMaskAll);
    Refresh(l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(Peripherals(nullptr, kKindMaskAll), l_All);

    // An unplugged card leaves the model; the implicit card stays with its controller.
    ASSERT_TRUE(nKavriSimulator::Unplug("left-monitor"));
    Refresh(l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_TRUE(Peripherals(nullptr, kKindPxi1MonitorCard).empty());
    EXPECT_EQ(Peripherals(nullptr, kKindPxi1LinkCard).size(), 2u);
    bool l_Removed = false;
    for (const tNotificationRecord& l_rRecord : Records())
        l_Removed = l_Removed || (l_rRecord.type == kNotifyRemoved && l_rRecord.handle == l_InLeft.front());
    EXPECT_TRUE(l_Removed);

    // The user deletes chassis and controllers, never peripherals.
    const u64 l_Card = Peripherals(nullptr, kKindPxi1LinkCard).front();
    m_Model.DeleteComponent(1, l_Card, l_Status);
    EXPECT_EQ(l_Status.Code(), kStatusOperationNotSupported);
}

// A PXI-1 chassis can be monitored exactly while a monitor card sits in it: from the commit of its
// identification on, and no longer once the card is unplugged.
TEST_F(cPeripheralManagerTest, AChassisIsMonitoredWhileAMonitorCardSitsInIt)
{
    cPxi1Chassis* l_pLeft = Pxi1ChassisAt("00,00,E0");
    ASSERT_NE(l_pLeft, nullptr);
    tStatus l_Status;
    l_pLeft->Identify(1, "Velmora", "VX-1008", l_Status);
    m_Model.CommitChanges(1, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    ASSERT_EQ(Peripherals(l_pLeft, kKindPxi1MonitorCard).size(), 1u);
    EXPECT_EQ(ReadU32(*l_pLeft, kAttrSupportsSysMon), 1u);

    ASSERT_TRUE(nKavriSimulator::Unplug("left-monitor"));
    Refresh(l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    EXPECT_EQ(ReadU32(*l_pLeft, kAttrSupportsSysMon), 0u);
}

// A remote controller that the user identifies as a model whose link needs no card of its own gets its
// implicit link card with the commit of the identification.
TEST_F(cPeripheralManagerTest, IdentifiedRemoteControllerGetsItsImplicitCard)
{
    // The user's chassis and its controller, not identified yet.
    const cSlotPath l_Path = PathOf("18");
    tStatus l_Status;
    m_Model.GetChassisManager()->CreatePxi1Chassis(1, l_Path, "", "", nullptr, 1, false, nullptr, l_Status);
    u64 l_Handle = 0;
    m_Model.GetControllerManager()->CreatePxi1Controller(1, l_Path, "", "", &l_Handle, l_Status);
    m_Model.CommitChanges(1, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    iPxiController* l_pController = nullptr;
    m_Model.GetControllerManager()->GetController(l_Handle, &l_pController, l_Status);
    auto* l_pPxi1 = dynamic_cast<cPxi1Controller*>(l_pController);
    ASSERT_NE(l_pPxi1, nullptr);
    const std::list<u64> l_CardsBefore = Peripherals(nullptr, kKindPxi1LinkCard);

    l_pPxi1->Identify(1, "Velmora", "VX-R9", l_Status);
    m_Model.CommitChanges(1, l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    iUpstreamZub* l_pCard = nullptr;
    l_pPxi1->GetUpstreamLink(&l_pCard, l_Status);
    ASSERT_NE(l_pCard, nullptr);
    EXPECT_EQ(l_pCard->GetLinkedController(), l_pPxi1);
    EXPECT_EQ(Peripherals(nullptr, kKindPxi1LinkCard).size(), l_CardsBefore.size() + 1);
}

} // namespace
