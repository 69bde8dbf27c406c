// What the controller and peripheral tests share: a rack installed through the simulator, the PCI bridge
// driver and link finder over its stand-in libraries, the description database, and stand-ins for the two
// stores and the controller manager, which the components only see as interfaces.
#pragma once

#include "component_test_support.h"
#include "model_test_support.h"
#include "store_mocks.h"
#include "test_support.h"

#include "components/component.h"
#include "components/controller_lister.h"
#include "finderwrapper/finder_wrapper.h"
#include "pciBrdWrapper/pci_brd_wrapper_sc.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace nKavriTest
{

using namespace nKavri_3_0;
using nQXKRELS100::tStatus;

// The station of the controller and peripheral tests. Bus 01 lies behind "port" (MR00:E0), bus 02 behind
// "box-entry" (MR00:00,E0), bus 03 behind "side" (MR00:E8); bus 05 is a second root bus.
inline const std::string kTestRack = R"(station name="Component tests" ident-writes=no
host manufacturer="Nobody" product="Desk" driver=no

root host bus=00
root far bus=05
bridge port on=host at=1C.0 ids=1B4E:8A10
bridge box-entry on=port at=00.0 ids=1B4E:8D01 in=box
pxi1-chassis box entry=box-entry slots=2-8:box-entry/0F
pxi1-controller box-controller chassis=box vendor="Tamsin Labs" model="TL-R2" stats=1200,3
bridge side on=host at=1D.0 ids=1B4E:8A20

file rm "Hardware Descriptions\Controllers\VX-8150.ini"
[Controller]
Type = Embedded
Vendor = Velmora
Model = VX-8150
SMBIOSProduct = VX-8150
SupportsSysMon = 1
[Embedded]
PCISlotPath = F0
[SysMon]
SupportsTempCRC = 1
CpuName = Quad
end

file rm "Hardware Descriptions\Controllers\TL-R2.ini"
[Controller]
Type = Bridge
Vendor = Tamsin Labs
Model = TL-R2
RequireUserID = No
Integrated = No
PossibleLinkTypes = Copper x1,Fiber x1
[Bridge]
FunctionList = 0
[Function0]
Type = ExternalBridge
ManufCode = 1B4E
ModelCode = 8D01
end

file rm "PXIe System Modules\RX-2.ini"
[ModuleParams]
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
end

file rm "PXIe System Modules\EX-3.ini"
[ModuleParams]
ModuleStyle = Embedded
SupportedNonBackplaneInterfaces = USB
[ModuleId]
Vendor = Velmora
Model = EX-3
SupportsSysMon = 1
[SysMon]
SupportsTempCRC = 0
CpuName = Octa
end

file rm "UpstreamZUB\Deep.ini"
[UpstreamZUB]
Vendor = Velmora
Model = Deep
DownstreamImplicit = Yes
IsController = No
InterfaceToHost = PXI1
TopologyDepth = 2
PossibleLinkTypes = Copper x1,Fiber x1
end

file rm "UpstreamZUB\Deeper.ini"
[UpstreamZUB]
Vendor = Velmora
Model = Deeper
DownstreamImplicit = No
IsController = No
InterfaceToHost = PXI1
TopologyDepth = 5
PossibleLinkTypes = Copper x4
DownstreamPortId = Port A
[Bridge]
FunctionList = 0
[Function0]
Type = ExternalBridge
ManufCode = 1B4E
ModelCode = 8B10
end
)";

// The controller manager's answer to "which controllers are there": the handles and kinds it is given.
class cFakeControllerLister : public iControllerLister
{
public:
    void ListControllerHandles(u32 a_KindMask, std::list<u64>& a_rHandles, tStatus& a_rStatus) override
    {
        if (a_rStatus.IsError()) return;
        for (const auto& [l_Handle, l_Kind] : m_Controllers)
            if (l_Kind & a_KindMask) a_rHandles.push_back(l_Handle);
    }
    std::vector<std::pair<u64, u32>> m_Controllers;
};

// Installs a_rRack once for the test program, and gives each test the PCI bridge driver, the description
// database and the stand-ins, registered where the components look for them.
class cRackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InstallOnce(kTestRack); }

    static void InstallOnce(const std::string& a_rRack)
    {
        static bool s_Installed = false;
        if (s_Installed) return;
        ASSERT_NO_FATAL_FAILURE(InstallRackText(a_rRack));
        cPxiOstDeviceDbManager::CreateInstance();
        s_Installed = true;
    }

    void SetUp() override
    {
        nQXKREL000::tJsonStatus l_Json;
        m_pBridges = std::make_unique<nQxPciBrdWrapper_15_0::cPciBrdWrapper_sc>(l_Json);
        m_pBridges->OpenSession(0, l_Json);
        ASSERT_EQ(l_Json.Code(), 0);
        g_pIdentIniWrapper = &m_IdentIni;
        g_pRmWrapper = &m_Rm;
        g_pControllerLister = &m_Lister;
    }

    void TearDown() override
    {
        g_pIdentIniWrapper = nullptr;
        g_pRmWrapper = nullptr;
        g_pControllerLister = nullptr;
        m_pBridges.reset();
    }

    std::unique_ptr<nQxPciBrdWrapper_15_0::cPciBrdWrapper_sc> m_pBridges;
    ::testing::NiceMock<cMockIdentIniWrapper> m_IdentIni;
    ::testing::NiceMock<cMockRmWrapper> m_Rm;
    cFakeControllerLister m_Lister;
};

} // namespace nKavriTest
