#include "pxidrivertools/filenotification/file_change_notifier.h"

#include "file_times.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace nQxPxiDriverTools_1_0;
using nKavriTest::cScratchDir;
using nKavriTest::LastWriteTime;
using nKavriTest::SetLastWriteTime;
using nKavriTest::WriteFileBytes;

namespace
{

// Bounds a wait for a call that must come; a missing file takes two seconds of retries before it counts.
constexpr auto kCallDeadline = std::chrono::seconds(60);

struct tCall
{
    const void* m_pHandler;
    std::wstring m_Path;
    i32 m_Code;
};

// The calls of every handler of a test, in the order they were made.
class cCallLog
{
public:
    void Add(const void* a_pHandler, const wchar_t* a_pPath, i32 a_Code)
    {
        {
            const std::lock_guard l_Lock(m_Mutex);
            m_Calls.push_back({a_pHandler, a_pPath, a_Code});
        }
        m_Changed.notify_all();
    }
    // Waits until a_Count calls were made; false when they did not come.
    bool WaitFor(size_t a_Count)
    {
        std::unique_lock l_Lock(m_Mutex);
        return m_Changed.wait_for(l_Lock, kCallDeadline, [&] { return m_Calls.size() >= a_Count; });
    }
    std::vector<tCall> Calls()
    {
        const std::lock_guard l_Lock(m_Mutex);
        return m_Calls;
    }
    size_t Count() { return Calls().size(); }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<tCall> m_Calls;
};

class cRecorder : public iFileNotificationHandler
{
public:
    explicit cRecorder(cCallLog& a_rLog) : m_rLog(a_rLog) {}
    void OnFileChanged(const wchar_t* a_pPath, tStatus& a_rStatus) override
    {
        m_rLog.Add(this, a_pPath, a_rStatus.Code());
    }

private:
    cCallLog& m_rLog;
};

constexpr u64 kHour = 36000000000ull;

class FileChangeNotifier : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_File = m_Dir / L"watched.ini";
        WriteFileBytes(m_File, "[first]\r\n");
    }

    cScratchDir m_Dir;
    std::wstring m_File;
    cCallLog m_Log;
};

} // namespace

TEST_F(FileChangeNotifier, PathWithoutBackslashIsRefused)
{
    tStatus l_Status;
    cFileChangeNotifier l_Notifier(L"watched.ini", l_Status);
    EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code());

    cRecorder l_Handler(m_Log);
    tStatus l_AddStatus;
    l_Notifier.AddHandler(&l_Handler, l_AddStatus);
    EXPECT_TRUE(l_AddStatus.IsSuccess());
    EXPECT_EQ(0u, m_Log.Count());
    EXPECT_FALSE(l_Notifier.HasThread());
    l_Notifier.RemoveHandler(&l_Handler);
}

TEST_F(FileChangeNotifier, WritesReachEveryHandlerInOrder)
{
    tStatus l_Status;
    cFileChangeNotifier l_Notifier(m_File.c_str(), l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    cRecorder l_First(m_Log), l_Second(m_Log);

    // Each registration calls the new handler once, with a clear status.
    l_Notifier.AddHandler(&l_First, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    EXPECT_TRUE(l_Notifier.HasThread());
    l_Notifier.AddHandler(&l_Second, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    auto l_Calls = m_Log.Calls();
    ASSERT_EQ(2u, l_Calls.size());
    EXPECT_EQ(&l_First, l_Calls[0].m_pHandler);
    EXPECT_EQ(&l_Second, l_Calls[1].m_pHandler);
    EXPECT_EQ(0, l_Calls[0].m_Code);

    // Another file of the folder wakes the watcher but calls nobody; the watched file's time then moves
    // once, which calls each handler exactly once. A call for the other file would arrive first and be
    // counted. (Rewriting the file would move its time twice, when it is emptied and when it is written,
    // and the watcher may see both.)
    WriteFileBytes(m_Dir / L"other.ini", "[other]\r\n");
    SetLastWriteTime(m_File, LastWriteTime(m_File) + kHour);
    ASSERT_TRUE(m_Log.WaitFor(4));
    l_Calls = m_Log.Calls();
    ASSERT_EQ(4u, l_Calls.size());
    EXPECT_EQ(&l_First, l_Calls[2].m_pHandler);
    EXPECT_EQ(&l_Second, l_Calls[3].m_pHandler);
    EXPECT_EQ(m_File, l_Calls[2].m_Path);
    EXPECT_EQ(0, l_Calls[3].m_Code);

    // Removing a handler that is not registered changes nothing.
    cRecorder l_Stranger(m_Log);
    l_Notifier.RemoveHandler(&l_Stranger);
    l_Notifier.RemoveHandler(&l_First);
    EXPECT_TRUE(l_Notifier.HasThread());
    SetLastWriteTime(m_File, LastWriteTime(m_File) + kHour);
    ASSERT_TRUE(m_Log.WaitFor(5));
    EXPECT_EQ(&l_Second, m_Log.Calls()[4].m_pHandler);

    // The last removal ends the watcher before it returns.
    const HANDLE l_Thread = l_Notifier.ThreadHandle();
    HANDLE l_Watcher = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), l_Thread, GetCurrentProcess(), &l_Watcher, SYNCHRONIZE, FALSE, 0));
    l_Notifier.RemoveHandler(&l_Second);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(l_Watcher, 0));
    CloseHandle(l_Watcher);
    EXPECT_FALSE(l_Notifier.HasThread());
}

TEST_F(FileChangeNotifier, FileReplacedByRename)
{
    // The new file is written before the watch begins, so that only the name of the watched file changes
    // while it runs. (A rename onto a file that the watcher holds open for its time would be refused.)
    const std::wstring l_Replacement = m_Dir / L"watched.tmp";
    WriteFileBytes(l_Replacement, "[replaced]\r\n");
    SetLastWriteTime(l_Replacement, LastWriteTime(m_File) + kHour);

    tStatus l_Status;
    cFileChangeNotifier l_Notifier(m_File.c_str(), l_Status);
    cRecorder l_Handler(m_Log);
    l_Notifier.AddHandler(&l_Handler, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    ASSERT_EQ(1u, m_Log.Count());

    ASSERT_TRUE(MoveFileExW(l_Replacement.c_str(), m_File.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(m_Log.WaitFor(2));
    l_Notifier.RemoveHandler(&l_Handler);
}

TEST_F(FileChangeNotifier, FileDeletedAndCreatedAgain)
{
    tStatus l_Status;
    cFileChangeNotifier l_Notifier(m_File.c_str(), l_Status);
    cRecorder l_Handler(m_Log);
    l_Notifier.AddHandler(&l_Handler, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());

    ASSERT_TRUE(DeleteFileW(m_File.c_str()));
    ASSERT_TRUE(m_Log.WaitFor(2)) << "a deleted file has time 0";
    WriteFileBytes(m_File, "[back]\r\n");
    ASSERT_TRUE(m_Log.WaitFor(3));
    for (const tCall& l_Call : m_Log.Calls()) EXPECT_EQ(0, l_Call.m_Code);
    l_Notifier.RemoveHandler(&l_Handler);
}

TEST_F(FileChangeNotifier, UnwatchableFolderIsReportedByTheFirstRegistration)
{
    // The watcher fails at once; its failure must be stored before the registration is let go. Repeated,
    // because a failure stored too late is missed only when the registering thread wins the race.
    const std::wstring l_Missing = m_Dir / L"missing\\watched.ini";
    constexpr int kRounds = 12; // each costs the retries of reading a missing file
    for (int l_Round = 0; l_Round < kRounds; ++l_Round)
    {
        cCallLog l_Log;
        tStatus l_Status;
        cFileChangeNotifier l_Notifier(l_Missing.c_str(), l_Status);
        ASSERT_TRUE(l_Status.IsSuccess());
        cRecorder l_Handler(l_Log);
        l_Notifier.AddHandler(&l_Handler, l_Status);
        ASSERT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Status.Code()) << "round " << l_Round;
        const std::vector<tCall> l_Calls = l_Log.Calls();
        ASSERT_FALSE(l_Calls.empty());
        for (const tCall& l_Call : l_Calls) EXPECT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Call.m_Code);
        l_Notifier.RemoveHandler(&l_Handler);
    }
}

TEST_F(FileChangeNotifier, StopThenStartAgain)
{
    // A watcher that failed has ended on its own, so the stop of the last removal is taken by nobody.
    const std::wstring l_Folder = m_Dir / L"later";
    const std::wstring l_File = l_Folder + L"\\watched.ini";
    tStatus l_Status;
    cFileChangeNotifier l_Notifier(l_File.c_str(), l_Status);
    cRecorder l_Handler(m_Log);
    tStatus l_Failed;
    l_Notifier.AddHandler(&l_Handler, l_Failed);
    ASSERT_EQ(nQXKRELS100::kKRELStatusInvalidParameter, l_Failed.Code());
    l_Notifier.RemoveHandler(&l_Handler);

    // The next watcher starts clean and keeps watching.
    ASSERT_TRUE(CreateDirectoryW(l_Folder.c_str(), nullptr));
    WriteFileBytes(l_File, "[first]\r\n");
    const size_t l_Before = m_Log.Count();
    l_Notifier.AddHandler(&l_Handler, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    ASSERT_TRUE(m_Log.WaitFor(l_Before + 1));
    EXPECT_EQ(0, m_Log.Calls().back().m_Code);
    WriteFileBytes(l_File, "[second]\r\n");
    ASSERT_TRUE(m_Log.WaitFor(l_Before + 2)) << "the new watcher must see the write";
    EXPECT_EQ(0, m_Log.Calls().back().m_Code);

    // And after a regular stop, once more.
    l_Notifier.RemoveHandler(&l_Handler);
    l_Notifier.AddHandler(&l_Handler, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    SetLastWriteTime(l_File, LastWriteTime(l_File) + kHour);
    ASSERT_TRUE(m_Log.WaitFor(l_Before + 4));
    l_Notifier.RemoveHandler(&l_Handler);
}

TEST_F(FileChangeNotifier, DestructorStopsTheWatcher)
{
    cRecorder l_Handler(m_Log);
    HANDLE l_Watcher = nullptr;
    {
        tStatus l_Status;
        cFileChangeNotifier l_Notifier(m_File.c_str(), l_Status);
        l_Notifier.AddHandler(&l_Handler, l_Status);
        ASSERT_TRUE(l_Status.IsSuccess());
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), l_Notifier.ThreadHandle(), GetCurrentProcess(), &l_Watcher,
                                    SYNCHRONIZE, FALSE, 0));
    }
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(l_Watcher, 0));
    CloseHandle(l_Watcher);
    EXPECT_EQ(1u, m_Log.Count()) << "handlers are not called on destruction";
}

namespace
{

// Removes one handler, itself or another, from the first call that the watcher makes to it.
class cRemover : public iFileNotificationHandler
{
public:
    cRemover(cCallLog& a_rLog, cFileChangeNotifier& a_rNotifier) : m_rLog(a_rLog), m_rNotifier(a_rNotifier) {}
    void OnFileChanged(const wchar_t* a_pPath, tStatus& a_rStatus) override
    {
        m_rLog.Add(this, a_pPath, a_rStatus.Code());
        if (GetCurrentThreadId() != m_rNotifier.ThreadId() || !m_pVictim) return;
        iFileNotificationHandler* l_pVictim = m_pVictim;
        m_pVictim = nullptr;
        m_rNotifier.RemoveHandler(l_pVictim);
    }
    iFileNotificationHandler* m_pVictim = nullptr;

private:
    cCallLog& m_rLog;
    cFileChangeNotifier& m_rNotifier;
};

} // namespace

TEST_F(FileChangeNotifier, HandlerRemovesAHandlerFromItsCall)
{
    for (const bool l_Itself : {true, false})
    {
        SCOPED_TRACE(l_Itself ? "removes itself" : "removes the next one");
        cCallLog l_Log;
        tStatus l_Status;
        cFileChangeNotifier l_Notifier(m_File.c_str(), l_Status);
        cRemover l_First(l_Log, l_Notifier);
        cRecorder l_Second(l_Log), l_Third(l_Log);
        for (iFileNotificationHandler* l_pHandler :
             std::initializer_list<iFileNotificationHandler*>{&l_First, &l_Second, &l_Third})
            l_Notifier.AddHandler(l_pHandler, l_Status);
        ASSERT_TRUE(l_Status.IsSuccess());
        iFileNotificationHandler* l_pRemoved = l_Itself ? static_cast<iFileNotificationHandler*>(&l_First) : &l_Second;
        l_First.m_pVictim = l_pRemoved;

        // The walk goes on past the removal, without calling the removed handler again.
        SetLastWriteTime(m_File, LastWriteTime(m_File) + kHour);
        ASSERT_TRUE(l_Log.WaitFor(l_Itself ? 6 : 5));
        SetLastWriteTime(m_File, LastWriteTime(m_File) + kHour);
        ASSERT_TRUE(l_Log.WaitFor(l_Itself ? 8 : 7));
        std::vector<const void*> l_Order;
        for (const tCall& l_Call : l_Log.Calls()) l_Order.push_back(l_Call.m_pHandler);
        const std::vector<const void*> l_Expected =
            l_Itself ? std::vector<const void*>{&l_First,  &l_Second, &l_Third,  &l_First,
                                                &l_Second, &l_Third,  &l_Second, &l_Third}
                     : std::vector<const void*>{&l_First, &l_Second, &l_Third, &l_First, &l_Third, &l_First, &l_Third};
        EXPECT_EQ(l_Expected, l_Order);
        for (iFileNotificationHandler* l_pHandler :
             std::initializer_list<iFileNotificationHandler*>{&l_First, &l_Second, &l_Third})
            if (l_pHandler != l_pRemoved) l_Notifier.RemoveHandler(l_pHandler);
        EXPECT_FALSE(l_Notifier.HasThread());
    }
}

TEST_F(FileChangeNotifier, FirstAdditionAndLastRemovalAtOnce)
{
    // Whichever of the two comes first, the watcher runs exactly while a handler is registered: a watcher
    // left without handlers refuses the next start, and one stopped under a new handler never calls it.
    constexpr int kRounds = 200;
    for (int l_Round = 0; l_Round < kRounds; ++l_Round)
    {
        tStatus l_Status;
        cFileChangeNotifier l_Notifier(m_File.c_str(), l_Status);
        cCallLog l_Log;
        cRecorder l_Racing(l_Log), l_Later(l_Log);
        const HANDLE l_Go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        tStatus l_AddStatus;
        std::thread l_Adder([&] {
            WaitForSingleObject(l_Go, INFINITE);
            l_Notifier.AddHandler(&l_Racing, l_AddStatus);
        });
        std::thread l_Remover([&] {
            WaitForSingleObject(l_Go, INFINITE);
            l_Notifier.RemoveHandler(&l_Racing);
        });
        SetEvent(l_Go);
        l_Adder.join();
        l_Remover.join();
        CloseHandle(l_Go);
        ASSERT_TRUE(l_AddStatus.IsSuccess()) << "round " << l_Round;

        tStatus l_LaterStatus;
        l_Notifier.AddHandler(&l_Later, l_LaterStatus);
        ASSERT_TRUE(l_LaterStatus.IsSuccess()) << "round " << l_Round;
        const size_t l_Before = l_Log.Count();
        SetLastWriteTime(m_File, LastWriteTime(m_File) + kHour);
        ASSERT_TRUE(l_Log.WaitFor(l_Before + 1)) << "round " << l_Round << ": no watcher calls the new handler";
        l_Notifier.RemoveHandler(&l_Later);
        l_Notifier.RemoveHandler(&l_Racing);
        ASSERT_FALSE(l_Notifier.HasThread()) << "round " << l_Round;
    }
}

TEST_F(FileChangeNotifier, LastHandlerRemovesItselfFromItsCall)
{
    tStatus l_Status;
    cFileChangeNotifier l_Notifier(m_File.c_str(), l_Status);
    cRemover l_Only(m_Log, l_Notifier);
    l_Notifier.AddHandler(&l_Only, l_Status);
    ASSERT_TRUE(l_Status.IsSuccess());
    l_Only.m_pVictim = &l_Only;
    SetLastWriteTime(m_File, LastWriteTime(m_File) + kHour);
    ASSERT_TRUE(m_Log.WaitFor(2));

    // The watcher cannot wait for itself; the next registration replaces it. Made on a thread of its own,
    // since a watcher stuck in its own removal would hold the handler lock for good.
    cRecorder l_Next(m_Log);
    tStatus l_NextStatus;
    const HANDLE l_Done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread l_Adder([&] {
        l_Notifier.AddHandler(&l_Next, l_NextStatus);
        SetEvent(l_Done);
    });
    if (WaitForSingleObject(l_Done, std::chrono::milliseconds(kCallDeadline).count()) != WAIT_OBJECT_0)
    {
        std::printf("hung: a registration after the last handler removed itself from its call\n");
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    l_Adder.join();
    CloseHandle(l_Done);
    ASSERT_TRUE(l_NextStatus.IsSuccess());
    SetLastWriteTime(m_File, LastWriteTime(m_File) + kHour);
    ASSERT_TRUE(m_Log.WaitFor(4));
    EXPECT_EQ(&l_Next, m_Log.Calls().back().m_pHandler);
    l_Notifier.RemoveHandler(&l_Next);
    EXPECT_FALSE(l_Notifier.HasThread());
}
