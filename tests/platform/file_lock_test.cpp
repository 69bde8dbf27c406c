/*
 * Tests FileLockImpl against real contention: a child process locks the same file through its own
 * handle while the test process tries shared and exclusive locks on it. Two named events keep the
 * processes in step: the child sets one once it holds the lock, and the parent sets the other to
 * let it go. An attempt means something only after WaitUntilHeld has succeeded, and the file can
 * be expected free only after Release has returned. The status code tells a refused lock, which
 * leaves it at 0, from a call that failed.
 */
#include "json_member.h"
#include "qxkrel/filelock/file_lock_impl.h"
#include "qxkrel/status.h"
#include "qxkrel/unique_handle.h"
#include "statuspayload/json_status.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace nQXKREL000;
using nKavriTest::cChildProcess;
using nKavriTest::cNamedEvent;
using nKavriTest::cScratchDir;
using nKavriTest::JsonMember;

namespace
{

// Bounds the waits on both sides, so that a process that dies makes the test fail instead of hang.
constexpr DWORD kChildTimeoutMs = 60000;
constexpr int kChildLocked = 0;
// Covers wrong arguments, a file that does not open, a refused lock and a release that never
// comes.
constexpr int kChildFailed = 2;

// Shares reading and writing so that both processes can have the file open; a refusal then comes
// from the lock, not from CreateFileW. OPEN_ALWAYS lets whichever side comes first create the
// file.
tUniqueHandle OpenShared(const std::wstring& a_Path)
{
    return tUniqueHandle(CreateFileW(a_Path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The process id keeps parallel runs apart and the counter keeps names within a run apart: in
// process 1234 the first two calls end in -1234-1 and -1234-2.
std::wstring UniqueName(const wchar_t* a_pWhat)
{
    static int s_Counter = 0;
    return std::wstring(a_pWhat) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_Counter);
}

} // namespace

// Holds a lock on the file a_Args[0], "shared" or "exclusive" (a_Args[1]), sets the event a_Args[2] once
// it holds it, and lets it go when the event a_Args[3] is set.
KAVRI_TEST_CHILD(HoldLock)
{
    if (a_Args.size() != 4) return kChildFailed;
    tUniqueHandle l_File = OpenShared(a_Args[0]);
    if (!l_File) return kChildFailed;
    tJsonStatus l_Status;
    FileLockImpl l_Lock(l_File.Get(), l_Status);
    // A refused lock ends the child here, before it touches either event.
    if (!l_Lock.Lock(a_Args[1] == L"shared", l_Status)) return kChildFailed;
    cNamedEvent l_Held(a_Args[2]);
    cNamedEvent l_Release(a_Args[3]);
    l_Held.Set();
    if (!l_Release.Wait(kChildTimeoutMs)) return kChildFailed;
    l_Lock.Unlock();
    return kChildLocked;
}

namespace
{

// A second process that holds the lock on a file until Release.
class cLockHolder
{
public:
    cLockHolder(const std::wstring& a_Path, const wchar_t* a_pMode)
        : m_HeldName(UniqueName(L"held")), m_ReleaseName(UniqueName(L"release")), m_Held(m_HeldName),
          m_Release(m_ReleaseName), m_Child("HoldLock", {a_Path, a_pMode, m_HeldName, m_ReleaseName})
    {
    }
    // A child that did not start fails at once, without waiting out the timeout.
    bool WaitUntilHeld() { return m_Child.Started() && m_Held.Wait(kChildTimeoutMs); }
    // Gives the child's exit code: 0 means that it held the lock until told to let go.
    int Release()
    {
        m_Release.Set();
        return m_Child.Wait(kChildTimeoutMs);
    }

private:
    // The order matters: the names are built before the events that use them, and the child comes
    // last, when both events exist.
    std::wstring m_HeldName;
    std::wstring m_ReleaseName;
    cNamedEvent m_Held;
    cNamedEvent m_Release;
    cChildProcess m_Child;
};

class FileLock : public testing::Test
{
protected:
    cScratchDir m_Scratch;
    std::wstring m_Path = m_Scratch / L"configuration.ini";
};

} // namespace

TEST_F(FileLock, ExclusiveHolderKeepsEveryoneOutWithoutAnError)
{
    cLockHolder l_Holder(m_Path, L"exclusive");
    ASSERT_TRUE(l_Holder.WaitUntilHeld());

    tUniqueHandle l_File = OpenShared(m_Path);
    ASSERT_TRUE(l_File);
    tJsonStatus l_Status;
    FileLockImpl l_Lock(l_File.Get(), l_Status);
    EXPECT_EQ(0, l_Status.Code());
    EXPECT_NE(nullptr, l_Lock.Event());
    EXPECT_EQ(l_File.Get(), l_Lock.File());

    EXPECT_FALSE(l_Lock.Lock(false, l_Status));
    EXPECT_FALSE(l_Lock.Lock(true, l_Status));
    EXPECT_EQ(0, l_Status.Code()) << "a lock violation is no error";
    EXPECT_EQ(nullptr, l_Status.Json());

    EXPECT_EQ(0, l_Holder.Release());
    // The same lock object works after two refusals; only the other process was in its way.
    EXPECT_TRUE(l_Lock.Lock(false, l_Status));
    EXPECT_EQ(0, l_Status.Code());
    l_Lock.Unlock();
    l_Lock.Unlock(); // unlocking what is not held never reports
}

TEST_F(FileLock, SharedHoldersShareButKeepWritersOut)
{
    cLockHolder l_Holder(m_Path, L"shared");
    ASSERT_TRUE(l_Holder.WaitUntilHeld());

    tUniqueHandle l_File = OpenShared(m_Path);
    tJsonStatus l_Status;
    FileLockImpl l_Lock(l_File.Get(), l_Status);
    EXPECT_TRUE(l_Lock.Lock(true, l_Status));
    l_Lock.Unlock();
    // This process has just dropped its own shared lock, so the refusal is due to the child's
    // alone.
    EXPECT_FALSE(l_Lock.Lock(false, l_Status));
    EXPECT_EQ(0, l_Status.Code());

    EXPECT_EQ(0, l_Holder.Release());
    EXPECT_TRUE(l_Lock.Lock(false, l_Status));
    l_Lock.Unlock();

    // And the other way round: this process's exclusive lock keeps a shared holder from starting.
    ASSERT_TRUE(l_Lock.Lock(false, l_Status));
    // The child is refused before it uses the events; the two names only make up the four
    // arguments it demands.
    cChildProcess l_Child("HoldLock", {m_Path, L"shared", UniqueName(L"unused"), UniqueName(L"unused")});
    EXPECT_EQ(kChildFailed, l_Child.Wait(kChildTimeoutMs));
    l_Lock.Unlock();
}

TEST_F(FileLock, OtherFailuresReportAnOsFault)
{
    tJsonStatus l_Status;
    // Construction does not report the bad handle; the first Lock does.
    FileLockImpl l_Lock(INVALID_HANDLE_VALUE, l_Status);
    ASSERT_EQ(0, l_Status.Code());
    EXPECT_FALSE(l_Lock.Lock(false, l_Status));
    EXPECT_EQ(nQXKRELS100::kKRELStatusOSFault, l_Status.Code());
    EXPECT_EQ("qxkrelerr_osFault", JsonMember(l_Status.Json(), {"error_constant"}));
    EXPECT_EQ("platform/qxkrel/filelock/file_lock_impl.cpp", JsonMember(l_Status.Json(), {"file"}));
    EXPECT_EQ("kavri", JsonMember(l_Status.Json(), {"component"}));
    EXPECT_EQ("win32", JsonMember(l_Status.Json(), {"internal_error", "api"}));
    EXPECT_EQ(std::to_string(ERROR_INVALID_HANDLE), JsonMember(l_Status.Json(), {"internal_error", "code"}));
    l_Lock.Unlock(); // fails inside, reports nothing

    tJsonStatus l_Pending;
    // Set right before the call because the report must carry this code, not the
    // ERROR_INVALID_HANDLE that Lock reported for the same handle.
    SetLastError(ERROR_INVALID_FUNCTION);
    FileLockImpl::CompletePending(INVALID_HANDLE_VALUE, l_Lock.Overlapped(), l_Pending);
    EXPECT_EQ(nQXKRELS100::kKRELStatusOSFault, l_Pending.Code());
    EXPECT_EQ(std::to_string(ERROR_INVALID_FUNCTION), JsonMember(l_Pending.Json(), {"internal_error", "code"}));
}

TEST_F(FileLock, AHeldErrorStopsEverything)
{
    tUniqueHandle l_File = OpenShared(m_Path);
    tJsonStatus l_Status;
    l_Status.SetCode(-1);
    FileLockImpl l_Lock(l_File.Get(), l_Status);
    EXPECT_EQ(nullptr, l_Lock.Event()) << "no event is made";
    EXPECT_FALSE(l_Lock.Lock(false, l_Status));
    EXPECT_EQ(-1, l_Status.Code());
    EXPECT_EQ(nullptr, l_Status.Json());

    // Not even a free file is locked: another process can still take it.
    cLockHolder l_Holder(m_Path, L"exclusive");
    // The child reaches this point only if its exclusive lock succeeded, while l_Lock and l_File
    // are still alive here.
    EXPECT_TRUE(l_Holder.WaitUntilHeld());
    EXPECT_EQ(0, l_Holder.Release());
}
