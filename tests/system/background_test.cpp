// Regenerations of the system description files, and background refreshes that fail: the failure reaches
// every session as a record of session 0, and the system attributes keep the file times of the last refresh
// that succeeded.
#include "system_test_support.h"

#include <shlobj.h>

using namespace nKavriSystemTest;

namespace
{

uint64_t FileTime(uint64_t a_Session, uint32_t a_Id)
{
    uint64_t l_Time = 0;
    uint32_t l_Size = sizeof(l_Time);
    EXPECT_EQ(0, Kavri_GetAttribute(a_Session, 0, a_Id, &l_Time, &l_Size));
    return l_Time;
}

// Moves the last-write time of a system description file an hour on; returns the new time.
uint64_t TouchSystemFile(const wchar_t* a_pName)
{
    wchar_t l_Windows[MAX_PATH] = {};
    GetWindowsDirectoryW(l_Windows, MAX_PATH);
    HANDLE l_File =
        CreateFileW((std::wstring(l_Windows) + L"\\" + a_pName).c_str(), FILE_WRITE_ATTRIBUTES | GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (l_File == INVALID_HANDLE_VALUE) return 0;
    FILETIME l_Time = {};
    GetFileTime(l_File, nullptr, nullptr, &l_Time);
    ULARGE_INTEGER l_Value = {{l_Time.dwLowDateTime, l_Time.dwHighDateTime}};
    l_Value.QuadPart += 36000000000ull;
    l_Time = {l_Value.LowPart, l_Value.HighPart};
    const bool l_Set = SetFileTime(l_File, nullptr, nullptr, &l_Time);
    CloseHandle(l_File);
    return l_Set ? l_Value.QuadPart : 0;
}

// Holds the PXISA configuration file locked, so that no process can read the system description files.
class cConfigurationLock
{
public:
    cConfigurationLock()
    {
        wchar_t l_Folder[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, l_Folder);
        m_File =
            CreateFileW((std::wstring(l_Folder) + L"\\PXISA\\configuration.ini").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED l_Whole = {};
        m_Locked =
            m_File != INVALID_HANDLE_VALUE &&
            LockFileEx(m_File, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &l_Whole);
    }
    ~cConfigurationLock() { Release(); }
    void Release()
    {
        OVERLAPPED l_Whole = {};
        if (m_Locked) UnlockFileEx(m_File, 0, MAXDWORD, MAXDWORD, &l_Whole);
        m_Locked = false;
        if (m_File != INVALID_HANDLE_VALUE) CloseHandle(m_File);
        m_File = INVALID_HANDLE_VALUE;
    }
    bool Locked() const { return m_Locked; }

private:
    HANDLE m_File = INVALID_HANDLE_VALUE;
    bool m_Locked = false;
};

} // namespace

TEST(Background, FailedRefreshesAreReportedAndKeepTheFileTimes)
{
    InstallSampleRack(L"sample.rack");
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    const uint64_t l_Pxisys = FileTime(l_Session, KAVRI_SYSATTR_PXISYS_TIME);
    const uint64_t l_Pxiesys = FileTime(l_Session, KAVRI_SYSATTR_PXIESYS_TIME);
    cRecords l_Records;
    const tKavriNotificationFilter l_AnyKind = {0, KAVRI_KINDS_ALL, {}};
    ASSERT_EQ(0, l_Records.Register(l_Session, KAVRI_NOTIFY_FAILURE));
    ASSERT_EQ(0, l_Records.Register(l_Session, KAVRI_NOTIFY_SYSTEM_CHANGED, &l_AnyKind));

    // The system files change while no process can read them: each refresh fails on the lock.
    cConfigurationLock l_Lock;
    ASSERT_TRUE(l_Lock.Locked()) << GetLastError();
    const uint64_t l_NewTime = TouchSystemFile(L"pxiesys.ini");
    ASSERT_NE(0u, l_NewTime);
    for (int l_Round = 0; l_Round < 2; ++l_Round)
    {
        l_Records.Clear();
        EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x1));
        EXPECT_TRUE(l_Records.WaitFor(
            [](const tKavriNotificationRecord& a_rRecord) { return a_rRecord.type == KAVRI_NOTIFY_SYSTEM_CHANGED; }));
        const auto l_Failures = l_Records.OfType(KAVRI_NOTIFY_FAILURE);
        ASSERT_FALSE(l_Failures.empty()) << l_Round;
        EXPECT_EQ(KAVRI_ERROR_CONFIGURATION_LOCKED, l_Failures[0].status.code);
        EXPECT_EQ(0u, l_Failures[0].session);
        EXPECT_EQ(l_Pxisys, FileTime(l_Session, KAVRI_SYSATTR_PXISYS_TIME));
        EXPECT_EQ(l_Pxiesys, FileTime(l_Session, KAVRI_SYSATTR_PXIESYS_TIME));
    }
    EXPECT_EQ(KAVRI_ERROR_CONFIGURATION_LOCKED, LastStatus(0).code);

    // Once the files can be read, the next signal brings the model and the times up to date.
    l_Lock.Release();
    l_Records.Clear();
    EXPECT_LT(0u, nKavriSimulator::RaiseSignal(0x1));
    EXPECT_TRUE(l_Records.WaitFor(
        [](const tKavriNotificationRecord& a_rRecord) { return a_rRecord.type == KAVRI_NOTIFY_SYSTEM_CHANGED; }));
    EXPECT_EQ(l_NewTime, FileTime(l_Session, KAVRI_SYSATTR_PXIESYS_TIME));
    EXPECT_EQ(l_Pxisys, FileTime(l_Session, KAVRI_SYSATTR_PXISYS_TIME));
}

namespace
{

// The result of the last regeneration, as system attribute 3 gives it.
uint32_t LastRegeneration(uint64_t a_Session)
{
    uint32_t l_Result = 0xDEADBEEF;
    uint32_t l_Size = sizeof(l_Result);
    EXPECT_EQ(0, Kavri_GetAttribute(a_Session, 0, KAVRI_SYSATTR_PXI_SERVICES_RESULT, &l_Result, &l_Size));
    return l_Result;
}

uint64_t Regenerations()
{
    return nKavriSimulator::CallCount("initPXIEx");
}

} // namespace

// With identification writes on, a change asks the PXI services to rewrite what it touched: 3 for the
// resource manager's side alone (a chassis number), 4 for routing data alone, 7 for both (an identification
// gives the chassis a number and trigger data). A rewrite that the services refuse fails the change, which
// is taken back, and its result is kept as system attribute 3.
TEST(Regeneration, TheModeFollowsWhatAChangeTouched)
{
    InstallSampleRack(L"sample.rack");
    cSession l_Session;
    ASSERT_LE(0, l_Session.Result());
    const uint64_t l_Chassis = Pxi1ChassisOf(l_Session, "VX-R18");
    ASSERT_NE(0u, l_Chassis);

    uint64_t l_Before = Regenerations();
    ASSERT_EQ(0, Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, "Velmora", "VX-1018"));
    EXPECT_EQ(l_Before + 1, Regenerations());
    EXPECT_EQ(7u, nKavriSimulator::LastInitMode());

    l_Before = Regenerations();
    const uint32_t l_Number = 9;
    ASSERT_EQ(0, Kavri_SetAttribute(l_Session, l_Chassis, KAVRI_ATTR_CHASSIS_NUMBER, &l_Number));
    EXPECT_EQ(l_Before + 1, Regenerations());
    EXPECT_EQ(3u, nKavriSimulator::LastInitMode());

    l_Before = Regenerations();
    ASSERT_EQ(0, Kavri_SetTriggerRoute(l_Session, l_Chassis, 0, KAVRI_ROUTE_FROM_BUS1));
    EXPECT_EQ(l_Before + 1, Regenerations());
    EXPECT_EQ(4u, nKavriSimulator::LastInitMode());
    EXPECT_EQ(0u, LastRegeneration(l_Session));

    // The services refuse every rewrite, the one that takes the change back included.
    constexpr int32_t kRefused = -26900;
    ASSERT_TRUE(nKavriSimulator::FailCall("initPXIEx", 0, kRefused));
    EXPECT_EQ(kRefused, Kavri_SetTriggerRoute(l_Session, l_Chassis, 2, KAVRI_ROUTE_FROM_BUS2));
    EXPECT_EQ(kRefused, LastStatus(l_Session).code);
    EXPECT_EQ(static_cast<uint32_t>(kRefused), LastRegeneration(l_Session));
    ASSERT_TRUE(nKavriSimulator::ClearFailures());
    uint32_t l_Source = 99;
    EXPECT_EQ(0, Kavri_GetTriggerRoute(l_Session, l_Chassis, 2, &l_Source));
    EXPECT_EQ(static_cast<uint32_t>(KAVRI_ROUTE_NONE), l_Source);
    EXPECT_EQ(0, Kavri_GetTriggerRoute(l_Session, l_Chassis, 0, &l_Source));
    EXPECT_EQ(static_cast<uint32_t>(KAVRI_ROUTE_FROM_BUS1), l_Source);
}

// A process of its own, since "kavri.ini" is read once per process. Exit code 0 when only plain regenerations
// ran: at start, and none for an identification.
KAVRI_TEST_CHILD(RegenerateWithoutWrites)
{
    const uint64_t l_AtInstall = Regenerations();
    cSession l_Session;
    if (l_Session.Result() < 0) return 1;
    if (Regenerations() == l_AtInstall || nKavriSimulator::LastInitMode() != 0) return 2;
    const uint64_t l_Chassis = Pxi1ChassisOf(l_Session, "VX-R18");
    if (l_Chassis == 0) return 3;
    const uint64_t l_Before = Regenerations();
    if (Kavri_IdentifyPxi1Chassis(l_Session, l_Chassis, "Velmora", "VX-1018") < 0) return 4;
    return Regenerations() == l_Before && nKavriSimulator::LastInitMode() == 0 ? 0 : 5;
}

TEST(Regeneration, WithoutIdentificationWritesOnlyThePlainModeIsUsed)
{
    std::string l_Rack = nKavriTest::ReadFileBytes(nKavriSimulator::SampleRackFolder() + L"sample.rack");
    const std::string l_On = "ident-writes=yes";
    const auto l_At = l_Rack.find(l_On);
    ASSERT_NE(std::string::npos, l_At);
    InstallRackText(l_Rack.replace(l_At, l_On.size(), "ident-writes=no"));
    nKavriTest::cChildProcess l_Child("RegenerateWithoutWrites");
    EXPECT_EQ(0, l_Child.Wait(120000));
}
