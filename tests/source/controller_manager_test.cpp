// The controller manager on its own where the host's own controller is concerned: whether the computer is
// one of the maker's embedded controllers, and that controller's life across refreshes while
// identification writes are off (as in every rack of this program).
#include "managers/controller_manager.h"

#include "components/change_mask.h"
#include "components/component_kind.h"
#include "components/pxi_controller.h"
#include "managers/chassis_manager.h"
#include "model_test_support.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_device_ini.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "slot_path_texts.h"
#include "state/system_state_manager.h"
#include "store_mocks.h"
#include "stores/pxi_ident_ini_wrapper.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

using namespace nKavri_3_0;
using namespace nKavriTest;
using nQXKRELS100::tStatus;

namespace
{

struct tDescription
{
    const char* m_Model;
    const char* m_Product;      // SMBIOSProduct, or null
    const char* m_ProductExact; // SMBIOSProductExact, or null
    const char* m_Inconclusive; // InconclusiveProductNames, or null
};

// A station whose host answers with the given names through the controller driver, and whose descriptions
// of PXI-1 embedded controllers are a_rDescriptions.
std::string HostRack(const std::string& a_rManufacturer, const std::string& a_rProduct,
                     const std::vector<tDescription>& a_rDescriptions)
{
    std::string l_Rack = "station name=\"Host tests\" ident-writes=no\n"
                         "host manufacturer=\"" +
                         a_rManufacturer + "\" product=\"" + a_rProduct +
                         "\" driver=yes\n"
                         "root host bus=00\n"
                         "bridge box-entry on=host at=1E.0 ids=1B4E:8E01 in=box\n"
                         "pxi1-chassis box entry=box-entry slots=2-8:box-entry/0F\n";
    for (const tDescription& l_rDescription : a_rDescriptions)
    {
        l_Rack += std::string("file rm \"Hardware Descriptions\\Controllers\\") + l_rDescription.m_Model +
                  ".ini\"\n[Controller]\nType = Embedded\nVendor = Velmora\nModel = " + l_rDescription.m_Model + "\n";
        if (l_rDescription.m_Product) l_Rack += std::string("SMBIOSProduct = ") + l_rDescription.m_Product + "\n";
        if (l_rDescription.m_ProductExact)
            l_Rack += std::string("SMBIOSProductExact = ") + l_rDescription.m_ProductExact + "\n";
        if (l_rDescription.m_Inconclusive)
            l_Rack += std::string("InconclusiveProductNames = ") + l_rDescription.m_Inconclusive + "\n";
        l_Rack += "[Embedded]\nPCISlotPath = F0\nend\n";
    }
    return l_Rack;
}

class cControllerManagerTest : public ::testing::Test
{
protected:
    void TearDown() override { cPxiOstDeviceDbManager::DestroyInstance(); }

    // Installs the rack with a fresh description database.
    void Install(const std::string& a_rRack)
    {
        cPxiOstDeviceDbManager::DestroyInstance();
        ASSERT_NO_FATAL_FAILURE(InstallRackText(a_rRack));
        cPxiOstDeviceDbManager::CreateInstance();
    }

    // The model of the description that identifies the host; empty when none does.
    std::string IdentifiedModel(tStatus& a_rStatus)
    {
        cChassisManager l_Chassis;
        cControllerManager l_Controllers(l_Chassis);
        iPxiDeviceIni* l_pDescription = nullptr;
        if (!l_Controllers.IdentifyEmbeddedController(&l_pDescription, a_rStatus)) return {};
        std::string l_Model;
        l_pDescription->GetModel(l_Model, a_rStatus);
        return l_Model;
    }
};

TEST_F(cControllerManagerTest, IdentifiesTheHostByItsNames)
{
    struct tCase
    {
        const char* m_Name;
        const char* m_Manufacturer;
        const char* m_Product;
        std::vector<tDescription> m_Descriptions;
        const char* m_Expected; // "" when the host is not identified
    };
    const tCase l_Cases[] = {
        {"maker in capitals, with more words",
         "VELMORA Computers Inc.",
         "VX-8150 Embedded Controller",
         {{"VX-8150", "vx-8150", nullptr, nullptr}},
         "VX-8150"},
        {"another maker",
         "Orrin Instruments",
         "VX-8150 Embedded Controller",
         {{"VX-8150", "VX-8150", nullptr, nullptr}},
         ""},
        {"exact name, exact case", "Velmora", "VX-8150", {{"VX-8150", nullptr, "VX-8150", nullptr}}, "VX-8150"},
        {"exact name, other case", "Velmora", "vx-8150", {{"VX-8150", nullptr, "VX-8150", nullptr}}, ""},
        {"exact name, longer product", "Velmora", "VX-8150 B", {{"VX-8150", nullptr, "VX-8150", nullptr}}, ""},
        {"an inconclusive name",
         "Velmora",
         "Board 7 rev C",
         {{"VX-8150", nullptr, nullptr, "Board 5,board 7"}},
         "VX-8150"},
        {"an empty inconclusive name matches any product",
         "Velmora",
         "Anything",
         {{"VX-8150", nullptr, nullptr, "Board 5,,Board 9"}},
         "VX-8150"},
        {"nothing to match", "Velmora", "VX-8150", {{"VX-8150", nullptr, nullptr, nullptr}}, ""},
        {"two match: the first of the database",
         "Velmora",
         "VX-8150",
         {{"VX-B", "VX", nullptr, nullptr}, {"VX-A", "8150", nullptr, nullptr}},
         "VX-A"},
    };
    for (const tCase& l_rCase : l_Cases)
    {
        Install(HostRack(l_rCase.m_Manufacturer, l_rCase.m_Product, l_rCase.m_Descriptions));
        tStatus l_Status;
        EXPECT_EQ(IdentifiedModel(l_Status), l_rCase.m_Expected) << l_rCase.m_Name;
        EXPECT_EQ(l_Status.Code(), 0) << l_rCase.m_Name;
    }
}

TEST_F(cControllerManagerTest, ContainsNoCaseComparesLettersWithoutCase)
{
    cChassisManager l_Chassis;
    cControllerManager l_Controllers(l_Chassis);
    tStatus l_Status;
    EXPECT_TRUE(l_Controllers.ContainsNoCase("The VELMORA box", "velmora", l_Status));
    EXPECT_TRUE(l_Controllers.ContainsNoCase("abc", "", l_Status));
    EXPECT_TRUE(l_Controllers.ContainsNoCase("", "", l_Status));
    EXPECT_FALSE(l_Controllers.ContainsNoCase("vel", "velmora", l_Status));
    EXPECT_FALSE(l_Controllers.ContainsNoCase("velmor a", "velmora", l_Status));
    tStatus l_Failed;
    Fail(l_Failed, kStatusItemNotFound);
    EXPECT_FALSE(l_Controllers.ContainsNoCase("velmora", "velmora", l_Failed));
}

// Controllers that the caller creates, on a station whose host is not described: an embedded model is made
// at its description's slot path, whatever path is given, and only while no embedded controller exists; no
// controller is made where one is. With more than one system controller entry no enumeration that reads the
// identification file goes through.
//
// The model of this station starts empty. Its PXI-1 chassis is unidentified, so neither system file names
// it, and nothing else leads to it: the host is no embedded controller and no remote controller sits in
// it for the link finder to list. With no chassis in the model the relink has none to give a stand-in
// controller to; every controller here is one that the test creates.
class cCreatedControllers : public cControllerManagerTest
{
protected:
    void SetUp() override
    {
        std::string l_Rack = HostRack("Nobody", "Desk", {});
        l_Rack += "file rm \"Hardware Descriptions\\Controllers\\VX-8160.ini\"\n[Controller]\nType = Embedded\n"
                  "Vendor = Velmora\nModel = VX-8160\n[Embedded]\nPCISlotPath = E8\nend\n";
        Install(l_Rack);
        m_Model.Build(m_Status);
        m_Model.Initialize(m_Status);
        ASSERT_EQ(m_Status.Code(), 0);
        m_pControllers = m_Model.GetControllerManager();
    }
    void TearDown() override
    {
        m_Model.Shutdown();
        cControllerManagerTest::TearDown();
    }

    std::list<u64> Handles(u32 a_KindMask)
    {
        std::list<u64> l_Handles;
        tStatus l_Status;
        m_pControllers->ListControllerHandles(a_KindMask, l_Handles, l_Status);
        return l_Handles;
    }
    std::string PathOfController(u64 a_Handle)
    {
        tStatus l_Status;
        iPxiController* l_pController = nullptr;
        m_pControllers->GetController(a_Handle, &l_pController, l_Status);
        cSlotPath l_Path;
        if (l_pController) l_pController->GetSlotPath(l_Path, l_Status);
        return DriverTextOf(l_Path);
    }

    cSystemStateManager m_Model;
    tStatus m_Status;
    cControllerManager* m_pControllers = nullptr;
};

TEST_F(cCreatedControllers, EmbeddedModelIsMadeAtItsDescriptionsPathAndOnlyOnce)
{
    std::list<u64> l_Chassis;
    m_Model.GetChassisManager()->ListChassisHandles(kKindMaskChassis, l_Chassis, m_Status);
    ASSERT_TRUE(l_Chassis.empty());
    ASSERT_TRUE(Handles(kKindMaskControllers).empty());
    u64 l_RemoteHandle = 0;
    m_pControllers->CreatePxi1Controller(0, PathOf("MR00:30"), "", "", &l_RemoteHandle, m_Status);
    ASSERT_EQ(m_Status.Code(), 0);
    const std::list<u64> l_Remote = Handles(kKindPxi1RemoteController);
    ASSERT_EQ(l_Remote, std::list<u64>{l_RemoteHandle});
    u64 l_Handle = 0;
    m_pControllers->CreatePxi1Controller(0, PathOf("MR00:38"), "Velmora", "VX-8160", &l_Handle, m_Status);
    ASSERT_EQ(m_Status.Code(), 0);
    EXPECT_EQ(Handles(kKindPxi1EmbeddedController), std::list<u64>{l_Handle});
    EXPECT_EQ(PathOfController(l_Handle), "MR00:E8");

    const struct
    {
        const char* m_pName;
        const char* m_pPath;
        const char* m_pVendor;
        const char* m_pModel;
        i32 m_Code;
    } l_Refused[] = {
        {"a second embedded controller", "MR00:38", "Velmora", "VX-8160", kStatusEmbeddedControllerExists},
        {"a remote one where a remote one is", "MR00:30", "", "", kStatusAlreadyExists},
        {"a remote one where the embedded controller is", "MR00:E8", "Tamsin Labs", "TL-9", kStatusAlreadyExists},
    };
    for (const auto& l_rCase : l_Refused)
    {
        tStatus l_Status;
        u64 l_Other = 0;
        m_pControllers->CreatePxi1Controller(0, PathOf(l_rCase.m_pPath), l_rCase.m_pVendor, l_rCase.m_pModel, &l_Other,
                                             l_Status);
        EXPECT_EQ(l_Status.Code(), l_rCase.m_Code) << l_rCase.m_pName;
        EXPECT_EQ(l_Other, 0u) << l_rCase.m_pName;
    }
    EXPECT_EQ(Handles(kKindPxi1RemoteController), l_Remote);
    EXPECT_EQ(Handles(kKindMaskEmbeddedControllers).size(), 1u);
}

// The file holds one "Controller" section, so two entries can only come from a store that answers them.
TEST_F(cCreatedControllers, TwoSystemControllerEntriesFailEveryReadOfTheFile)
{
    const std::list<u64> l_Before = Handles(kKindMaskControllers);
    ::testing::NiceMock<cMockIdentIniWrapper> l_TwoEntries;
    ON_CALL(l_TwoEntries, GetKeys(kKindPxi1EmbeddedController, ::testing::_, ::testing::_))
        .WillByDefault([](u32, std::vector<cPxiComponentKey*>& a_rKeys, tStatus& a_rStatus) {
            for (const char* l_pPath : {"MR00:E8", "MR00:30"})
                a_rKeys.push_back(new cPxi1ControllerKey(kKindPxi1EmbeddedController, PathOf(l_pPath), a_rStatus));
        });
    iPxiIdentIniWrapper* const l_pStore = g_pIdentIniWrapper;
    g_pIdentIniWrapper = &l_TwoEntries;
    for (u32 l_Sources : {kSourceIdentIni, kSourceReenumerate})
    {
        tStatus l_Status;
        EXPECT_FALSE(m_pControllers->Enumerate(l_Sources, l_Status));
        EXPECT_EQ(l_Status.Code(), kStatusItemNotFound) << l_Sources;
        EXPECT_EQ(Handles(kKindMaskControllers), l_Before) << l_Sources;
        EXPECT_FALSE(m_pControllers->HasPendingAdditionsOrRemovals());
    }
    g_pIdentIniWrapper = l_pStore;
}

// With writes off the controller entry that the model made lives in memory only, and the next read of the
// file drops it. The host's controller, which the host identification would make again, must stay: the
// same component under the same handle, with nothing to report.
TEST_F(cControllerManagerTest, HostControllerSurvivesARefreshWithoutControllerEntry)
{
    Install(HostRack("Velmora", "VX-8150 Embedded Controller", {{"VX-8150", "VX-8150", nullptr, nullptr}}));
    cSystemStateManager l_Model;
    tStatus l_Status;
    l_Model.Build(l_Status);
    l_Model.Initialize(l_Status);
    ASSERT_EQ(l_Status.Code(), 0);
    cControllerManager& l_rControllers = *l_Model.GetControllerManager();
    std::list<u64> l_Before;
    l_rControllers.ListControllerHandles(kKindPxi1EmbeddedController, l_Before, l_Status);
    ASSERT_EQ(l_Before.size(), 1u);

    for (int l_Round = 0; l_Round < 2; ++l_Round)
    {
        l_Model.GetIdentIniWrapper()->Reload(l_Status);
        l_Model.Synchronize(0, kSourceIdentIni, l_Status);
        ASSERT_EQ(l_Status.Code(), 0);
        std::list<u64> l_After;
        l_rControllers.ListControllerHandles(kKindPxi1EmbeddedController, l_After, l_Status);
        EXPECT_EQ(l_After, l_Before) << "round " << l_Round;
        EXPECT_FALSE(l_rControllers.HasPendingAdditionsOrRemovals());
    }
    l_Model.Shutdown();
}

} // namespace
