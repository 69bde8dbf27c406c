#include "state/system_state_lock.h"

#include "notifications/status_codes.h"
#include "test_support.h"

#include <boost/interprocess/sync/file_lock.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace nKavri_3_0;
using nKavriTest::cChildProcess;
using nKavriTest::cScratchDir;
using nQXKREL000::tFastMutex;

// Exit code 1 when the lock file could be taken exclusively at once, 0 when another process holds it.
KAVRI_TEST_CHILD(TryLockFile)
{
    boost::interprocess::file_lock l_Lock(a_Args.at(0).c_str());
    return l_Lock.try_lock() ? 1 : 0;
}

namespace
{

// Whether another thread can take and leave the state lock: a level left held by this thread would keep
// it waiting (given up after a generous time, so that a fault fails instead of hanging).
bool StateLockIsFree(tFastMutex& a_rMutex)
{
    HANDLE l_Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread l_Probe([&] {
        a_rMutex.Lock();
        a_rMutex.Unlock();
        SetEvent(l_Done);
    });
    const bool l_Free = WaitForSingleObject(l_Done, 30000) == WAIT_OBJECT_0;
    if (l_Free)
        l_Probe.join();
    else
        l_Probe.detach();
    CloseHandle(l_Done);
    return l_Free;
}

int ChildTakesLockFile(const std::wstring& a_rPath)
{
    cChildProcess l_Child("TryLockFile", {a_rPath});
    return l_Child.Wait();
}

class SystemStateLock : public testing::Test
{
protected:
    tStatus m_Status;
    tFastMutex m_StateLock{m_Status};
    cScratchDir m_Dir;
};

} // namespace

TEST_F(SystemStateLock, WithoutWritesIsThePlainRecursiveLock)
{
    cSystemStateLock l_Lock(&m_StateLock, "", m_Status);
    ASSERT_FALSE(m_Status.IsError());
    EXPECT_FALSE(l_Lock.UsesLockFile());
    l_Lock.Lock(false, m_Status);
    l_Lock.Lock(true, m_Status);
    EXPECT_EQ(0u, l_Lock.GetCount());
    l_Lock.Unlock(m_Status);
    l_Lock.Unlock(m_Status);
    EXPECT_FALSE(m_Status.IsError());
    EXPECT_TRUE(StateLockIsFree(m_StateLock));
}

TEST_F(SystemStateLock, FirstLevelHoldsTheFileAgainstOtherProcesses)
{
    const std::wstring l_Path = m_Dir / L"kavria.loc";
    cSystemStateLock l_Lock(&m_StateLock, nKavriTest::Narrow(l_Path), m_Status);
    ASSERT_FALSE(m_Status.IsError());
    EXPECT_EQ("", nKavriTest::ReadFileBytes(l_Path)); // created, and empty
    EXPECT_EQ(1, ChildTakesLockFile(l_Path));

    l_Lock.Lock(false, m_Status);
    l_Lock.Lock(true, m_Status); // an exclusive hold covers a nested shared one
    ASSERT_FALSE(m_Status.IsError());
    EXPECT_EQ(2u, l_Lock.GetCount());
    EXPECT_EQ(0, ChildTakesLockFile(l_Path));
    l_Lock.Unlock(m_Status);
    EXPECT_EQ(0, ChildTakesLockFile(l_Path));
    l_Lock.Unlock(m_Status);
    ASSERT_FALSE(m_Status.IsError());
    EXPECT_EQ(0u, l_Lock.GetCount());
    EXPECT_EQ(1, ChildTakesLockFile(l_Path));
    EXPECT_TRUE(StateLockIsFree(m_StateLock));
}

TEST_F(SystemStateLock, ExistingLockFileIsUsedAsItIs)
{
    // Another process created the file first. The lock creates the file with create-new semantics and takes
    // "it exists already" for success, with no separate test for the file beforehand: this is the same path
    // that a process takes whose creation another process beat by a moment. (An implementation that first
    // tested for the file would pass here and fail in that race; the next test races real processes.)
    const std::wstring l_Path = m_Dir / L"kavria.loc";
    nKavriTest::WriteFileBytes(l_Path, "");
    cSystemStateLock l_Lock(&m_StateLock, nKavriTest::Narrow(l_Path), m_Status);
    EXPECT_FALSE(m_Status.IsError());
    EXPECT_TRUE(l_Lock.UsesLockFile());
}

// Waits for the named event, then opens the lock on the path: exit code 0 when that succeeded.
KAVRI_TEST_CHILD(OpenLockFileAtOnce)
{
    nKavriTest::cNamedEvent l_Go(a_Args.at(1));
    if (!l_Go.Wait(60000)) return 2;
    tStatus l_Status;
    tFastMutex l_StateLock(l_Status);
    cSystemStateLock l_Lock(&l_StateLock, nKavriTest::Narrow(a_Args.at(0)), l_Status);
    return l_Status.IsError() ? 1 : 0;
}

TEST_F(SystemStateLock, ProcessesThatCreateTheLockFileAtOnceAllSucceed)
{
    constexpr int kRounds = 8;
    constexpr int kProcesses = 4;
    for (int l_Round = 0; l_Round < kRounds; ++l_Round)
    {
        const std::wstring l_Path = m_Dir / (L"race" + std::to_wstring(l_Round) + L".loc");
        const std::wstring l_Event = L"kavri-lock-race-" + std::to_wstring(l_Round);
        nKavriTest::cNamedEvent l_Go(l_Event);
        std::vector<std::unique_ptr<cChildProcess>> l_Children;
        for (int l_Index = 0; l_Index < kProcesses; ++l_Index)
            l_Children.push_back(
                std::make_unique<cChildProcess>("OpenLockFileAtOnce", std::vector<std::wstring>{l_Path, l_Event}));
        l_Go.Set();
        for (auto& l_pChild : l_Children) EXPECT_EQ(0, l_pChild->Wait(60000)) << "round " << l_Round;
        EXPECT_EQ("", nKavriTest::ReadFileBytes(l_Path));
    }
}

TEST_F(SystemStateLock, SharedHoldIsNeverUpgraded)
{
    cSystemStateLock l_Lock(&m_StateLock, nKavriTest::Narrow(m_Dir / L"kavria.loc"), m_Status);
    l_Lock.Lock(true, m_Status);
    ASSERT_FALSE(m_Status.IsError());
    tStatus l_Exclusive;
    l_Lock.Lock(false, l_Exclusive);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInternal, l_Exclusive.Code());
    EXPECT_EQ(1u, l_Lock.GetCount());
    l_Lock.Unlock(m_Status);
    EXPECT_TRUE(StateLockIsFree(m_StateLock)); // the refused level left the section too
}

TEST_F(SystemStateLock, UnlockWithoutLevelChangesNothing)
{
    cSystemStateLock l_Lock(&m_StateLock, nKavriTest::Narrow(m_Dir / L"kavria.loc"), m_Status);
    tStatus l_Unlock;
    l_Lock.Unlock(l_Unlock);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInternal, l_Unlock.Code());
    EXPECT_TRUE(StateLockIsFree(m_StateLock));
}

TEST_F(SystemStateLock, UnopenableLockFileFails)
{
    // A folder of that name can be neither created as a file nor opened for locking.
    const std::wstring l_Path = m_Dir / L"kavria.loc";
    CreateDirectoryW(l_Path.c_str(), nullptr);
    cSystemStateLock l_Lock(&m_StateLock, nKavriTest::Narrow(l_Path), m_Status);
    EXPECT_TRUE(m_Status.IsError());
}
