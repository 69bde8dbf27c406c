// What the controller and peripheral tests share: a rack installed through the simulator's command-line
// tool, the PCI bridge driver and link finder over its stand-in libraries, the description database, and
// stand-ins for the two stores and the controller manager, which the components only see as interfaces.
#pragma once

#include "test_support.h"

#include "components/component.h"
#include "components/controller_lister.h"
#include "components/ident_ini_wrapper.h"
#include "components/rm_wrapper.h"
#include "finderwrapper/finder_wrapper.h"
#include "pciBrdWrapper/pci_brd_wrapper_sc.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// Installs a rack text into this prefix with "kavri-sim install", which lies next to the test program.
inline bool InstallRackText(const std::string& a_rRack)
{
    static cScratchDir s_Dir;
    const std::wstring l_RackFile = s_Dir / L"test.rack";
    WriteFileBytes(l_RackFile, a_rRack);
    wchar_t l_Self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, l_Self, MAX_PATH);
    std::wstring l_Tool = l_Self;
    l_Tool = l_Tool.substr(0, l_Tool.find_last_of(L'\\') + 1) + L"kavri-sim.exe";
    std::wstring l_CommandLine = L"\"" + l_Tool + L"\" install \"" + l_RackFile + L"\"";
    STARTUPINFOW l_Startup{};
    l_Startup.cb = sizeof(l_Startup);
    PROCESS_INFORMATION l_Process{};
    if (!CreateProcessW(l_Tool.c_str(), l_CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &l_Startup,
                        &l_Process))
        return false;
    WaitForSingleObject(l_Process.hProcess, INFINITE);
    DWORD l_ExitCode = 1;
    GetExitCodeProcess(l_Process.hProcess, &l_ExitCode);
    CloseHandle(l_Process.hThread);
    CloseHandle(l_Process.hProcess);
    return l_ExitCode == 0;
}

class cMockIdentIniWrapper : public iPxiIdentIniWrapper
{
public:
    MOCK_METHOD(void, Open, (tStatus&), (override));
    MOCK_METHOD(void, Close, (), (override));
    MOCK_METHOD(void, RegisterChangeHandler, (tStatus&), (override));
    MOCK_METHOD(void, UnregisterChangeHandler, (), (override));
    MOCK_METHOD(void, GetKeys, (u32, std::vector<cPxiComponentKey*>&, tStatus&), (override));
    MOCK_METHOD(void, GetStringAttribute, (const cPxiComponentKey*, u32, std::string&, tStatus&), (override));
    MOCK_METHOD(void, GetU32Attribute, (const cPxiComponentKey*, u32, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetTriggerBusList, (const cPxiComponentKey*, std::list<i32>&, tStatus&), (override));
    MOCK_METHOD(void, GetTriggerRoutingSource, (const cPxiComponentKey*, u8, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetTriggerRoutingSources, (const cPxiComponentKey*, std::vector<u32>&, tStatus&), (override));
    MOCK_METHOD(void, GetLineReservation, (const cPxiComponentKey*, u8, u8, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetLineReservations, (const cPxiComponentKey*, std::vector<std::vector<u32>>&, tStatus&),
                (override));
    MOCK_METHOD(void, AddChassis, (cPxiChassis*, tStatus&), (override));
    MOCK_METHOD(void, UpdateChassis, (cPxiChassis*, tStatus&), (override));
    MOCK_METHOD(void, SetController, (const char*, const char*, tStatus&), (override));
    MOCK_METHOD(void, EnableChassis, (const cPxiComponentKey*, tStatus&), (override));
    MOCK_METHOD(void, DisableChassis, (const cPxiComponentKey*, tStatus&), (override));
    MOCK_METHOD(void, RemoveKey, (const cPxiComponentKey*, tStatus&), (override));
    MOCK_METHOD(void, SetStringAttribute, (const cPxiComponentKey*, u32, const char*, tStatus&), (override));
    MOCK_METHOD(void, SetU32Attribute, (const cPxiComponentKey*, u32, u32, tStatus&), (override));
    MOCK_METHOD(void, SetTriggerRoutingSource, (const cPxiComponentKey*, u8, u32, tStatus&), (override));
    MOCK_METHOD(void, SetTriggerRoutingSources, (const cPxiComponentKey*, const std::vector<u32>&, tStatus&),
                (override));
    MOCK_METHOD(void, SetLineReservation, (const cPxiComponentKey*, u8, u8, u32, tStatus&), (override));
    MOCK_METHOD(void, SetLineReservations, (const cPxiComponentKey*, const std::vector<std::vector<u32>>&, tStatus&),
                (override));
    MOCK_METHOD(bool, HasKey, (const cPxiComponentKey*, tStatus&), (override));
    MOCK_METHOD(bool, IsReloadNeeded, (tStatus&), (override));
    MOCK_METHOD(void, Reload, (tStatus&), (override));
    MOCK_METHOD(void, Save, (tStatus&), (override));
};

class cMockRmWrapper : public iPxiRmWrapper
{
public:
    MOCK_METHOD(void, Initialize, (tStatus&), (override));
    MOCK_METHOD(void, Close, (), (override));
    MOCK_METHOD(void, StartMonitoring, (tStatus&), (override));
    MOCK_METHOD(void, StopMonitoring, (), (override));
    MOCK_METHOD(void, GetKeys, (u8, std::vector<cPxiComponentKey*>&, tStatus&), (override));
    MOCK_METHOD(void, GetStringAttribute, (const cPxiComponentKey&, u32, std::string&, tStatus&), (override));
    MOCK_METHOD(void, GetU32Attribute, (const cPxiComponentKey&, u32, u32*, tStatus&), (override));
    MOCK_METHOD(void, GetPciBusNumbers, (const cPxiComponentKey&, std::list<u8>&, tStatus&), (override));
    MOCK_METHOD(void, FindPeripheralKeys, (const char*, const char*, std::vector<cPxiComponentKey*>&, tStatus&),
                (override));
    MOCK_METHOD(void, FindSlotByPciAddress, (u8, u8, u32*, u8*, tStatus&), (override));
    MOCK_METHOD(void, GetFileTimes, (u64*, u64*), (override));
    MOCK_METHOD(void, Reload, (tStatus&), (override));
    MOCK_METHOD(bool, HasKey, (const cPxiComponentKey&, tStatus&), (override));
    MOCK_METHOD(void, InitPxiServices, (const u32*, tStatus&), (override));
};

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
        ASSERT_TRUE(InstallRackText(a_rRack));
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

// A slot path from its driver text ("MR00:78,00,E0").
inline cSlotPath PathOf(const char* a_pText)
{
    cSlotPath l_Path;
    tStatus l_Status;
    l_Path.Parse(a_pText, l_Status);
    EXPECT_EQ(l_Status.Code(), 0) << a_pText;
    return l_Path;
}

inline std::string DriverTextOf(const cSlotPath& a_rPath)
{
    std::string l_Hops;
    tStatus l_Status;
    a_rPath.ToString(l_Hops, l_Status);
    char l_Root[8];
    std::snprintf(l_Root, sizeof(l_Root), "MR%02X:", a_rPath.GetRootBus());
    return l_Root + l_Hops;
}

inline std::string TextAttribute(iComponent& a_rComponent, u32 a_Id, tStatus& a_rStatus)
{
    char l_Buffer[256] = {};
    u32 l_Size = sizeof(l_Buffer);
    a_rComponent.GetAttribute(a_Id, l_Buffer, &l_Size, a_rStatus);
    return l_Buffer;
}

inline u32 U32Attribute(iComponent& a_rComponent, u32 a_Id, tStatus& a_rStatus)
{
    u32 l_Value = 0xDEADBEEF;
    u32 l_Size = sizeof(l_Value);
    a_rComponent.GetAttribute(a_Id, &l_Value, &l_Size, a_rStatus);
    return l_Value;
}

} // namespace nKavriTest
