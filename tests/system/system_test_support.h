// What the system tests share: a rack installed into the test's prefix, sessions, and short ways to read
// attributes and lists through the C interface.
#pragma once

#include "kavri.h"
#include "simulated_rack.h"
#include "simulator_control.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nKavriSystemTest
{

// Racks are installed as in every other test program.
using nKavriTest::InstallRackText;
using nKavriTest::InstallSampleRack;

// One open session for the test's lifetime.
class cSession
{
public:
    cSession() { m_Result = Kavri_Initialize(&m_Id); }
    ~cSession()
    {
        if (m_Id != 0) Kavri_Finalize(m_Id);
    }
    cSession(const cSession&) = delete;
    cSession& operator=(const cSession&) = delete;

    uint64_t Id() const { return m_Id; }
    int32_t Result() const { return m_Result; }
    operator uint64_t() const { return m_Id; }

private:
    uint64_t m_Id = 0;
    int32_t m_Result = 0;
};

inline std::vector<uint64_t> ComponentList(uint64_t a_Session, uint32_t a_KindMask)
{
    uint32_t l_Count = 0;
    const int32_t l_First = Kavri_GetComponentList(a_Session, a_KindMask, nullptr, &l_Count);
    std::vector<uint64_t> l_Handles(l_Count);
    if (l_First == KAVRI_ERROR_BUFFER_TOO_SMALL)
        EXPECT_EQ(0, Kavri_GetComponentList(a_Session, a_KindMask, l_Handles.data(), &l_Count));
    else
        EXPECT_EQ(0, l_First);
    return l_Handles;
}

inline uint32_t U32Attribute(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id, int32_t* a_pResult = nullptr)
{
    uint32_t l_Value = 0xDEADBEEF;
    uint32_t l_Size = sizeof(l_Value);
    const int32_t l_Result = Kavri_GetAttribute(a_Session, a_Handle, a_Id, &l_Value, &l_Size);
    if (a_pResult)
        *a_pResult = l_Result;
    else
        EXPECT_EQ(0, l_Result) << "attribute " << a_Id << " of " << a_Handle;
    return l_Value;
}

inline std::string TextAttribute(uint64_t a_Session, uint64_t a_Handle, uint32_t a_Id, int32_t* a_pResult = nullptr)
{
    uint32_t l_Size = 0;
    int32_t l_Result = Kavri_GetAttribute(a_Session, a_Handle, a_Id, nullptr, &l_Size);
    std::string l_Text;
    if (l_Result == KAVRI_ERROR_BUFFER_TOO_SMALL)
    {
        std::vector<char> l_Buffer(l_Size);
        l_Result = Kavri_GetAttribute(a_Session, a_Handle, a_Id, l_Buffer.data(), &l_Size);
        if (l_Result == 0) l_Text = l_Buffer.data();
    }
    if (a_pResult)
        *a_pResult = l_Result;
    else
        EXPECT_EQ(0, l_Result) << "attribute " << a_Id << " of " << a_Handle;
    return l_Text;
}

inline tKavriLastStatus LastStatus(uint64_t a_Session)
{
    tKavriLastStatus l_Status{};
    Kavri_GetLastStatus(a_Session, &l_Status);
    return l_Status;
}

// The resource manager's folder of the installed rack, ending with a backslash.
inline std::wstring RmFolder()
{
    wchar_t l_Buffer[MAX_PATH] = {};
    DWORD l_Size = sizeof(l_Buffer);
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Velmora\\QX-PXIRM\\CurrentVersion", L"Path",
                 RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, l_Buffer, &l_Size);
    return l_Buffer;
}

inline std::string IdentFile()
{
    return nKavriTest::ReadFileBytes(RmFolder() + L"pxiident.ini");
}

// The records a handler received, on the session's delivery thread.
class cRecords
{
public:
    cRecords() : m_Changed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~cRecords() { CloseHandle(m_Changed); }
    cRecords(const cRecords&) = delete;
    cRecords& operator=(const cRecords&) = delete;

    static int32_t Callback(const tKavriNotificationRecord* a_pRecord, uint64_t a_Context)
    {
        auto* l_pThis = reinterpret_cast<cRecords*>(a_Context);
        {
            std::lock_guard l_Lock(l_pThis->m_Mutex);
            l_pThis->m_Records.push_back(*a_pRecord);
            l_pThis->m_Threads.push_back(GetCurrentThreadId());
        }
        SetEvent(l_pThis->m_Changed);
        return 0;
    }
    uint64_t Context() { return reinterpret_cast<uint64_t>(this); }
    int32_t Register(uint64_t a_Session, uint32_t a_Type, const tKavriNotificationFilter* a_pFilter = nullptr)
    {
        return Kavri_RegisterNotificationHandler(a_Session, a_Type, a_pFilter, Callback, Context());
    }

    std::vector<tKavriNotificationRecord> Records()
    {
        std::lock_guard l_Lock(m_Mutex);
        return m_Records;
    }
    std::vector<tKavriNotificationRecord> OfType(uint32_t a_Type)
    {
        std::vector<tKavriNotificationRecord> l_Result;
        for (const auto& l_rRecord : Records())
            if (l_rRecord.type == a_Type) l_Result.push_back(l_rRecord);
        return l_Result;
    }
    void Clear()
    {
        std::lock_guard l_Lock(m_Mutex);
        m_Records.clear();
        m_Threads.clear();
    }
    // Waits until a record that a_Wanted accepts has arrived (records from background threads come when
    // they come); false after a generous time, so that a fault fails instead of hanging.
    bool WaitFor(const std::function<bool(const tKavriNotificationRecord&)>& a_Wanted)
    {
        const ULONGLONG l_End = GetTickCount64() + 60000;
        for (;;)
        {
            for (const auto& l_rRecord : Records())
                if (a_Wanted(l_rRecord)) return true;
            const ULONGLONG l_Now = GetTickCount64();
            if (l_Now >= l_End) return false;
            WaitForSingleObject(m_Changed, static_cast<DWORD>(l_End - l_Now));
        }
    }

    std::vector<DWORD> m_Threads;

private:
    std::mutex m_Mutex;
    std::vector<tKavriNotificationRecord> m_Records;
    HANDLE m_Changed;
};

// A refresh of an unchanged station creates nothing and tells nothing; a_rChanges listens to the component
// changes of a_Session.
inline void ExpectQuietRefresh(uint64_t a_Session, cRecords& a_rChanges)
{
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(a_Session));
    a_rChanges.Clear();
    const std::vector<uint64_t> l_Before = ComponentList(a_Session, KAVRI_KINDS_ALL);
    EXPECT_LE(0, Kavri_ReenumerateSystem(a_Session));
    ASSERT_EQ(0, Kavri_FlushNotificationQueue(a_Session));
    EXPECT_EQ(l_Before, ComponentList(a_Session, KAVRI_KINDS_ALL));
    for (const auto& l_rRecord : a_rChanges.Records())
        ADD_FAILURE() << "a refresh of an unchanged station posted type " << l_rRecord.type << " for handle "
                      << l_rRecord.handle;
}

// The handle of the first component of a_KindMask whose text attribute a_Id equals a_Value; 0 when none.
inline uint64_t FindByText(uint64_t a_Session, uint32_t a_KindMask, uint32_t a_Id, const std::string& a_Value)
{
    for (uint64_t l_Handle : ComponentList(a_Session, a_KindMask))
    {
        int32_t l_Result = 0;
        if (TextAttribute(a_Session, l_Handle, a_Id, &l_Result) == a_Value && l_Result == 0) return l_Handle;
    }
    return 0;
}

// The PXI-1 chassis whose controller has this model; 0 when none.
inline uint64_t Pxi1ChassisOf(uint64_t a_Session, const char* a_pControllerModel)
{
    const uint64_t l_Controller = FindByText(a_Session, KAVRI_KINDS_CONTROLLERS, KAVRI_ATTR_MODEL, a_pControllerModel);
    uint64_t l_Chassis = 0;
    if (l_Controller) Kavri_GetContainingChassis(a_Session, l_Controller, &l_Chassis);
    return l_Chassis;
}

} // namespace nKavriSystemTest
