// What the tests of the "pxiident.ini" store share: a resource manager's folder whose name holds a character
// outside ASCII, the identification-write switch in its "kavri.ini", one controller description, chassis
// that hand the store the values a test gives them, and a listener that records the refreshes the store
// asks for.
#pragma once

#include "component_test_support.h"
#include "test_support.h"

#include "components/component_key.h"
#include "components/pxi1_chassis.h"
#include "components/pxie_chassis.h"
#include "pxiHardwareDatabase/pxi_ost_device_db_manager.h"
#include "stores/pxi_ident_ini_wrapper.h"
#include "stores/store_listener.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace nKavriTest
{

using namespace nKavri_3_0;
using nQXKRELS100::tStatus;

// "é" is in the ANSI code page of the prefix, so the registry's ANSI value can name the folder.
inline const std::wstring kRmFolder = L"C:\\kavri r\u00e9sources\\";
inline const std::wstring kIdentIniPath = kRmFolder + L"pxiident.ini";

// The embedded controller that the one description of the folder names, at slot path 08.
inline constexpr const char* kDescribedVendor = "Velmora";
inline constexpr const char* kDescribedController = "EC-9";

// The folder, its registry value, "kavri.ini" and the description database; once per test program, before
// anything reads the folder (the library caches it and the switch for the life of the process).
class tIdentIniEnvironment : public ::testing::Environment
{
public:
    explicit tIdentIniEnvironment(bool a_WritesEnabled) : m_WritesEnabled(a_WritesEnabled) {}

    void SetUp() override
    {
        CreateDirectoryW(kRmFolder.c_str(), nullptr);
        ASSERT_TRUE(SetRegistryText(L"SOFTWARE\\Velmora\\QX-PXIRM\\CurrentVersion", L"Path", kRmFolder));
        WriteFileBytes(kRmFolder + L"kavri.ini",
                       std::string("[IdentIni]\nEnableIdentIniWrites = ") + (m_WritesEnabled ? "1" : "0") + "\n");
        const std::wstring l_Controllers = kRmFolder + L"Hardware Descriptions\\Controllers\\";
        CreateDirectoryW((kRmFolder + L"Hardware Descriptions").c_str(), nullptr);
        CreateDirectoryW(l_Controllers.c_str(), nullptr);
        WriteFileBytes(l_Controllers + L"ec9.ini", std::string("[Controller]\nType = Embedded\nVendor = ") +
                                                       kDescribedVendor + "\nModel = " + kDescribedController +
                                                       "\n[Embedded]\nPCISlotPath = 08\n");
        cPxiOstDeviceDbManager::CreateInstance();
        ASSERT_EQ(m_WritesEnabled, iPxiIdentIniWrapper::IsIdentIniWriteEnabled());
    }
    void TearDown() override { cPxiOstDeviceDbManager::DestroyInstance(); }

private:
    bool m_WritesEnabled;
};

// What a chassis hands the store when it writes itself: its identity, number, routing flag and trigger
// buses as the test sets them. Built unidentified, so that no chassis description is needed.
class cTestPxi1Chassis : public cPxi1Chassis
{
public:
    cTestPxi1Chassis(const cSlotPath& a_rEntryBridge, std::string a_Vendor, std::string a_Model, u32 a_Number,
                     tStatus& a_rStatus, bool a_UserCreated = false)
        : cPxi1Chassis(nullptr, a_rEntryBridge, "", "", a_Number, a_UserCreated, a_rStatus),
          m_Vendor(std::move(a_Vendor)), m_Model(std::move(a_Model))
    {
        m_Number.Reset(a_Number);
        m_TriggerBuses.Reset({});
    }
    void GetVendor(std::string& a_rOut, tStatus&) override { a_rOut = m_Vendor; }
    void GetModel(std::string& a_rOut, tStatus&) override { a_rOut = m_Model; }
    void SetRouting(bool a_Routing) { m_SupportsRouting.Reset(a_Routing); }
    void SetBuses(const std::list<u32>& a_rBuses) { m_TriggerBuses.Reset(a_rBuses); }
    void SetNumber(u32 a_Number) { m_Number.Reset(a_Number); }

private:
    std::string m_Vendor;
    std::string m_Model;
};

class cTestPxieChassis : public cPxieChassis
{
public:
    cTestPxieChassis(const char* a_pVendor, const char* a_pModel, const std::string& a_rSerial, u32 a_Number,
                     tStatus& a_rStatus)
        : cPxieChassis(nullptr, a_rSerial, "", "", a_Number, a_rStatus),
          m_Key(a_pVendor, a_pModel, a_rSerial.c_str(), a_rStatus)
    {
        m_Number.Reset(a_Number);
        m_TriggerBuses.Reset({});
    }
    cPxiComponentKey* GetKey() override { return &m_Key; }
    void GetVendor(std::string& a_rOut, tStatus&) override { a_rOut = m_Key.m_Vendor; }
    void GetModel(std::string& a_rOut, tStatus&) override { a_rOut = m_Key.m_Model; }
    void SetBuses(const std::list<u32>& a_rBuses) { m_TriggerBuses.Reset(a_rBuses); }

private:
    cPxieChassisKey m_Key;
};

// Records the refreshes that the store asks of the layers above it.
class cRecordingListener : public iStoreListener
{
public:
    cRecordingListener() : m_Refreshed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~cRecordingListener() override { CloseHandle(m_Refreshed); }

    void BeginRefresh(u32 a_Source, tStatus&) override
    {
        m_LastSource = a_Source;
        ++m_Begun;
        SetEvent(m_Refreshed);
    }
    void EndRefresh(u32) override { ++m_Ended; }
    void ReportBackgroundError(tStatus&) override { ++m_Errors; }
    void RecordPxiServicesResult(i32 a_Result) override { m_LastResult = a_Result; }

    bool WaitForRefresh(DWORD a_TimeoutMs) { return WaitForSingleObject(m_Refreshed, a_TimeoutMs) == WAIT_OBJECT_0; }

    std::atomic<u32> m_LastSource{0};
    std::atomic<u32> m_Begun{0};
    std::atomic<u32> m_Ended{0};
    std::atomic<u32> m_Errors{0};
    std::atomic<i32> m_LastResult{0};

private:
    HANDLE m_Refreshed;
};

// Sets a listener for the scope of a test.
class tListenerScope
{
public:
    explicit tListenerScope(iStoreListener* a_pListener) { SetStoreListener(a_pListener); }
    ~tListenerScope() { SetStoreListener(nullptr); }
    tListenerScope(const tListenerScope&) = delete;
    tListenerScope& operator=(const tListenerScope&) = delete;
};

// The lines of a text, sorted.
inline std::string SortLines(const std::string& a_rText)
{
    std::vector<std::string> l_Lines;
    size_t l_Start = 0;
    for (size_t l_End; (l_End = a_rText.find('\n', l_Start)) != std::string::npos; l_Start = l_End + 1)
    {
        l_Lines.push_back(a_rText.substr(l_Start, l_End - l_Start));
    }
    std::sort(l_Lines.begin(), l_Lines.end());
    std::string l_Sorted;
    for (const std::string& l_rLine : l_Lines) l_Sorted += l_rLine + "\n";
    return l_Sorted;
}

// Every section of a file with the values of the keys the format knows, one "[section] key=value" line
// each, sorted: what two files hold, whatever the order or the quoting.
inline std::string DumpFile(const std::wstring& a_rPath)
{
    static const char* const kKeys[] = {"Vendor",       "Model",     "EntryBridgeSlotPath", "UserCreated",
                                        "SerialNumber", "Disabled",  "TriggerBusList",      "SupportsRouting",
                                        "PXI_Trig0",    "PXI_Trig1", "PXI_Trig2",           "PXI_Trig3",
                                        "PXI_Trig4",    "PXI_Trig5", "PXI_Trig6",           "PXI_Trig7"};
    ::nQxPxiDriverTools_1_0::cIniFile l_File;
    tStatus l_Status;
    l_File.OpenW(a_rPath.c_str(), ::nQxPxiDriverTools_1_0::kIniFileOpenReadOnly, l_Status);
    std::vector<std::string> l_Names;
    l_File.GetSectionNames(l_Names, l_Status);
    std::vector<std::string> l_Lines;
    for (const std::string& l_rName : l_Names)
    {
        l_Lines.push_back("[" + l_rName + "]");
        for (const char* l_pKey : kKeys)
        {
            tStatus l_Read;
            std::string l_Value;
            l_File.GetString(l_rName.c_str(), l_pKey, l_Value, l_Read);
            if (!l_Read.IsError()) l_Lines.push_back("[" + l_rName + "] " + l_pKey + "=" + l_Value);
        }
    }
    std::string l_Dump;
    for (const std::string& l_rLine : l_Lines) l_Dump += l_rLine + "\n";
    return SortLines(l_Dump);
}

} // namespace nKavriTest
