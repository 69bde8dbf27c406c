// Background refreshes that fail: the failure reaches every session as a record of session 0, and the
// system attributes keep the file times of the last refresh that succeeded.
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
