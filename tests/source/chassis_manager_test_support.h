// The chassis manager over two system files that the test writes itself: each file is a list of chassis
// keys with their numbers and texts, answered through the store mocks. A small station is installed only for
// what the chassis ask outside the two files: their descriptions and the PXI services.
#pragma once

#include "components/change_mask.h"
#include "components/component_key.h"
#include "components/component_kind.h"
#include "components/ident_ini_wrapper.h"
#include "components/pxi1_chassis.h"
#include "components/pxi_chassis.h"
#include "components/rm_wrapper.h"
#include "components/store_attributes.h"
#include "managers/chassis_manager.h"
#include "notifications/status_codes.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "simulated_rack.h"
#include "slot_path_texts.h"
#include "store_mocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nKavriTest
{

using ::testing::_;

// One system file: the chassis keys it holds, in file order, each with its numbers and texts.
class cChassisFile
{
public:
    // The key is owned through its base type, so the chassis kind has to be read from m_Kind or
    // found with dynamic_cast. The two maps go by store attribute id, and an id that is not in
    // them counts as not stored.
    struct tEntry
    {
        std::unique_ptr<cPxiComponentKey> m_pKey;
        std::map<u32, u32> m_Numbers;
        std::map<u32, std::string> m_Texts;
    };

    // The hops alone make the key; vendor and model go into the texts. Adding the same hops twice
    // therefore keeps two entries of one key, which is how a test writes a file with a repeated
    // chassis.
    tEntry& AddPxi1(const char* a_pHops, const char* a_pVendor, const char* a_pModel, u32 a_Number)
    {
        auto l_pKey = std::make_unique<cPxi1ChassisKey>();
        l_pKey->m_SlotPath = PathOf(a_pHops);
        return Add(std::move(l_pKey), a_pVendor, a_pModel, a_Number);
    }
    // Unlike a PXI-1 key, this key takes vendor and model as well as the serial number, and the
    // same two also go into the texts that GetText answers from.
    tEntry& AddPxie(const char* a_pSerial, const char* a_pVendor, const char* a_pModel, u32 a_Number)
    {
        tStatus l_Status;
        return Add(std::make_unique<cPxieChassisKey>(a_pVendor, a_pModel, a_pSerial, l_Status), a_pVendor, a_pModel,
                   a_Number);
    }
    // Takes out the PXI-1 chassis at a_pHops, or the PXI Express chassis with a_pSerial.
    void RemovePxi1(const char* a_pHops)
    {
        cPxi1ChassisKey l_Key;
        l_Key.m_SlotPath = PathOf(a_pHops);
        Remove(l_Key);
    }
    // Goes by the serial number alone, so the caller need not repeat vendor and model. PXI-1
    // entries fail the cast and stay, and a serial number that the file does not hold removes
    // nothing.
    void RemovePxie(const char* a_pSerial)
    {
        std::erase_if(m_Entries, [&](const tEntry& a_rEntry) {
            const auto* l_pKey = dynamic_cast<const cPxieChassisKey*>(a_rEntry.m_pKey.get());
            return l_pKey && l_pKey->m_SerialNumber == a_pSerial;
        });
    }

    // Appends to a_rKeys without clearing it. Each key is a heap copy released to the caller, who
    // then owns it, so entries can be removed from the file later without touching keys already
    // handed out.
    void GetKeys(u32 a_KindMask, std::vector<cPxiComponentKey*>& a_rKeys) const
    {
        for (const tEntry& l_rEntry : m_Entries)
            if (l_rEntry.m_pKey->m_Kind & a_KindMask) a_rKeys.push_back(Copy(*l_rEntry.m_pKey).release());
    }
    bool HasKey(const cPxiComponentKey& a_rKey) const { return Find(a_rKey) != nullptr; }
    // A chassis the file does not hold is not found, as in the stores; an attribute the entry does not hold
    // is left as it is.
    void GetU32(const cPxiComponentKey& a_rKey, u32 a_Id, u32* a_pValue, tStatus& a_rStatus) const
    {
        // Find gives the first match, so a repeated key answers with the values of its first
        // entry: with "08" added under 1 and then 2, the number read is 1 both times.
        const tEntry* l_pEntry = Find(a_rKey);
        if (!l_pEntry) return Fail(a_rStatus, kStatusComponentNotFound);
        const auto l_It = l_pEntry->m_Numbers.find(a_Id);
        // With no such attribute both the value and the status stay as the caller set them, so the
        // caller's starting value acts as the default. A user-created flag, for example, exists
        // only where a test put it into m_Numbers.
        if (l_It != l_pEntry->m_Numbers.end()) *a_pValue = l_It->second;
    }
    void GetText(const cPxiComponentKey& a_rKey, u32 a_Id, std::string& a_rValue, tStatus& a_rStatus) const
    {
        const tEntry* l_pEntry = Find(a_rKey);
        if (!l_pEntry) return Fail(a_rStatus, kStatusComponentNotFound);
        const auto l_It = l_pEntry->m_Texts.find(a_Id);
        if (l_It != l_pEntry->m_Texts.end()) a_rValue = l_It->second;
    }

private:
    void Remove(const cPxiComponentKey& a_rKey)
    {
        // Takes out every entry with an equal key, so a chassis added twice is gone after one
        // call.
        std::erase_if(m_Entries, [&](const tEntry& a_rEntry) { return a_rEntry.m_pKey->Equals(a_rKey); });
    }
    tEntry& Add(std::unique_ptr<cPxiComponentKey> a_pKey, const char* a_pVendor, const char* a_pModel, u32 a_Number)
    {
        // The returned reference points into a vector that the next Add may move. A test has to
        // finish with it, for example to set one more flag, before it adds another chassis to the
        // same file.
        tEntry& l_rEntry = m_Entries.emplace_back();
        l_rEntry.m_pKey = std::move(a_pKey);
        l_rEntry.m_Numbers[kStoreAttrChassisNumber] = a_Number;
        l_rEntry.m_Texts[kStoreAttrVendor] = a_pVendor;
        l_rEntry.m_Texts[kStoreAttrModel] = a_pModel;
        return l_rEntry;
    }
    const tEntry* Find(const cPxiComponentKey& a_rKey) const
    {
        for (const tEntry& l_rEntry : m_Entries)
            if (l_rEntry.m_pKey->Equals(a_rKey)) return &l_rEntry;
        return nullptr;
    }
    // The base type cannot be copied without losing the derived part, so the dynamic type picks
    // the constructor. The second cast is to a reference: a key of neither chassis kind throws
    // std::bad_cast instead of being cut down.
    static std::unique_ptr<cPxiComponentKey> Copy(const cPxiComponentKey& a_rKey)
    {
        if (const auto* l_pPxi1 = dynamic_cast<const cPxi1ChassisKey*>(&a_rKey))
            return std::make_unique<cPxi1ChassisKey>(*l_pPxi1);
        return std::make_unique<cPxieChassisKey>(dynamic_cast<const cPxieChassisKey&>(a_rKey));
    }

    // The order matters twice: GetKeys reports in it, and Find lets the earlier of two equal keys
    // win.
    std::vector<tEntry> m_Entries;
};

// The mock defaults read the two lists at the time of the call, so a test edits m_SystemFile or
// m_IdentFile between refreshes and the next Enumerate sees the new state. A test can lay a more
// specific ON_CALL over a default to make one read fail.
class cChassisManagerTest : public ::testing::Test
{
protected:
    // a_pWrites: "yes" or "no", the identification write switch of the station.
    static void InstallStation(const char* a_pWrites)
    {
        // A failed installation returns from here, before the database instance is made. R1 and E3
        // are the usable descriptions; in R5 the slot list holds "x" and in E5 the trigger bus
        // list is a word. Models such as R9 and Z9 have no description at all.
        ASSERT_NO_FATAL_FAILURE(InstallRackText(std::string("station name=\"Chassis manager\" ident-writes=") +
                                                a_pWrites +
                                                "\n"
                                                "root host bus=00\n"
                                                "file pxisa \"R1.ini\"\n[Chassis]\nVendor = Velmora\nModel = R1\n"
                                                "TriggerBusList = 1\nSlotList = 1,2,3,4,5,6,7,8\nend\n"
                                                "file pxisa \"E3.ini\"\n[Chassis]\nVendor = Acme\nModel = E3\n"
                                                "TriggerBusList = 1\nSlotList = 1,2,3,4\n"
                                                "StarSystemTimingSetList = 1\nend\n"
                                                // Descriptions that a chassis cannot be made from.
                                                "file pxisa \"R5.ini\"\n[Chassis]\nVendor = Velmora\nModel = R5\n"
                                                "TriggerBusList = 1\nSlotList = 1,x\nend\n"
                                                "file pxisa \"E5.ini\"\n[Chassis]\nVendor = Acme\nModel = E5\n"
                                                "TriggerBusList = banana\nSlotList = 1,2,3,4\n"
                                                "StarSystemTimingSetList = 1\nend\n"));
        nKavri_3_0::cPxiOstDeviceDbManager::CreateInstance();
    }
    // Pairs with the CreateInstance at the end of InstallStation, so a derived suite has to call
    // InstallStation once from its SetUpTestSuite.
    static void TearDownTestSuite() { nKavri_3_0::cPxiOstDeviceDbManager::DestroyInstance(); }

    void SetUp() override
    {
        using tKey = const cPxiComponentKey*;
        // The identification wrapper passes keys by pointer and the resource manager wrapper by
        // reference, which is why the two sets of defaults differ in their lambdas though both end
        // in the same cChassisFile methods.
        ON_CALL(m_Ident, GetKeys(_, _, _)).WillByDefault([this](u32 a_Mask, auto& a_rKeys, tStatus&) {
            m_IdentFile.GetKeys(a_Mask, a_rKeys);
        });
        ON_CALL(m_Ident, HasKey(_, _)).WillByDefault([this](tKey a_pKey, tStatus&) {
            return m_IdentFile.HasKey(*a_pKey);
        });
        ON_CALL(m_Ident, GetU32Attribute(_, _, _, _))
            .WillByDefault([this](tKey a_pKey, u32 a_Id, u32* a_pValue, tStatus& a_rStatus) {
                m_IdentFile.GetU32(*a_pKey, a_Id, a_pValue, a_rStatus);
            });
        ON_CALL(m_Ident, GetStringAttribute(_, _, _, _))
            .WillByDefault([this](tKey a_pKey, u32 a_Id, std::string& a_rValue, tStatus& a_rStatus) {
                m_IdentFile.GetText(*a_pKey, a_Id, a_rValue, a_rStatus);
            });
        ON_CALL(m_Rm, GetKeys(_, _, _)).WillByDefault([this](u8 a_Mask, auto& a_rKeys, tStatus&) {
            m_SystemFile.GetKeys(a_Mask, a_rKeys);
        });
        ON_CALL(m_Rm, HasKey(_, _)).WillByDefault([this](const cPxiComponentKey& a_rKey, tStatus&) {
            return m_SystemFile.HasKey(a_rKey);
        });
        ON_CALL(m_Rm, GetU32Attribute(_, _, _, _))
            .WillByDefault([this](const cPxiComponentKey& a_rKey, u32 a_Id, u32* a_pValue, tStatus& a_rStatus) {
                m_SystemFile.GetU32(a_rKey, a_Id, a_pValue, a_rStatus);
            });
        ON_CALL(m_Rm, GetStringAttribute(_, _, _, _))
            .WillByDefault([this](const cPxiComponentKey& a_rKey, u32 a_Id, std::string& a_rValue, tStatus& a_rStatus) {
                m_SystemFile.GetText(a_rKey, a_Id, a_rValue, a_rStatus);
            });
        // Both globals are set before the manager is made, so whatever it asks from its
        // constructor on reaches the mocks.
        g_pIdentIniWrapper = &m_Ident;
        g_pRmWrapper = &m_Rm;
        m_pManager = std::make_unique<cChassisManager>();
    }
    void TearDown() override
    {
        // The manager goes while both wrappers are still set, so nothing it or its chassis do on
        // destruction can meet a null pointer.
        m_pManager.reset();
        g_pIdentIniWrapper = nullptr;
        g_pRmWrapper = nullptr;
    }

    // One refresh as a change set that posts nothing; what Enumerate answered.
    bool Refresh(u32 a_Sources)
    {
        tStatus l_Status;
        const bool l_Changed = m_pManager->Enumerate(a_Sources, l_Status);
        EXPECT_EQ(l_Status.Code(), 0) << "sources " << a_Sources;
        // Finish closes the change set, and a chassis on its way out holds its number until then.
        // A test that needs the state in between calls Enumerate and Finish itself, as the number
        // allocation test does.
        m_pManager->Finish(0, false, l_Status);
        EXPECT_EQ(l_Status.Code(), 0);
        return l_Changed;
    }

    // Each chassis of the model by its handle: its place (hops or serial number), then "unidentified" or
    // its vendor, model and number, then "disabled" when it is, then "user-created" when it is.
    std::map<u64, std::string> Model()
    {
        // Keyed by handle, so the result is in ascending handle order whatever order the manager
        // lists them in, and two models can be compared whole to show that no handle changed.
        std::map<u64, std::string> l_Model;
        std::list<u64> l_Handles;
        tStatus l_Status;
        m_pManager->ListChassisHandles(kKindMaskChassis, l_Handles, l_Status);
        for (u64 l_Handle : l_Handles)
        {
            cPxiChassis* l_pChassis = m_pManager->FindChassis(l_Handle);
            std::string l_Text;
            if (const auto* l_pPxi1 = dynamic_cast<const cPxi1ChassisKey*>(l_pChassis->GetKey()))
                l_Text = HopText(l_pPxi1->m_SlotPath);
            else
                l_Text = dynamic_cast<const cPxieChassisKey*>(l_pChassis->GetKey())->m_SerialNumber;
            if (l_pChassis->IsUnidentified())
            {
                // The number is printed here too, so one left over from a lost identity would show
                // up as something other than "#0".
                l_Text += " unidentified #" + std::to_string(l_pChassis->GetNumber());
            }
            else
            {
                std::string l_Vendor;
                std::string l_Model;
                l_pChassis->GetVendor(l_Vendor, l_Status);
                l_pChassis->GetModel(l_Model, l_Status);
                l_Text += " " + l_Vendor + " " + l_Model + " #" + std::to_string(l_pChassis->GetNumber());
            }
            if (l_pChassis->IsDisabled()) l_Text += " disabled";
            auto* l_pPxi1 = dynamic_cast<cPxi1Chassis*>(l_pChassis);
            if (l_pPxi1 && l_pPxi1->IsUserCreated()) l_Text += " user-created";
            l_Model[l_Handle] = l_Text;
        }
        EXPECT_EQ(l_Status.Code(), 0);
        return l_Model;
    }

    // Drops the handles, whose values a test cannot know beforehand, and keeps their order, so
    // expected lists are written in handle order.
    static std::vector<std::string> Texts(const std::map<u64, std::string>& a_rModel)
    {
        std::vector<std::string> l_Texts;
        for (const auto& l_rEntry : a_rModel) l_Texts.push_back(l_rEntry.second);
        return l_Texts;
    }

    cChassisFile m_IdentFile;  // "pxiident.ini"
    cChassisFile m_SystemFile; // the system description files
    ::testing::NiceMock<cMockIdentIniWrapper> m_Ident;
    ::testing::NiceMock<cMockRmWrapper> m_Rm;
    // Declared after the mocks, so it would be destroyed before them even without the reset in
    // TearDown.
    std::unique_ptr<cChassisManager> m_pManager;
};

} // namespace nKavriTest
