// Saving an INI file never costs the old content: failures in the middle, killed saves, readers that hold
// the file, left-over temporary files, folders that take no new file, access rights and watchers.
#include "file_times.h"
#include "initext/ini_file_io.h"
#include "initext/ini_text.h"
#include "pxidrivertools/inifile/ini_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nKavriTest::cChildProcess;
using nKavriTest::cNamedEvent;
using nKavriTest::cScratchDir;
using nKavriTest::kFileTimeOneSecond;
using nKavriTest::LastWriteTime;
using nKavriTest::Narrow;
using nKavriTest::ReadFileBytes;
using nKavriTest::SetLastWriteTime;
using nKavriTest::WriteFileBytes;
using nQXKRELS100::tStatus;

namespace
{

const std::string kOldBytes = "[Old]\r\nkeep = \"every byte\"\r\n\r\n";
constexpr u32 kInPlace = kIniWriteSpacedEquals;
constexpr u32 kPlainTemp = kIniWriteSpacedEquals | kIniWriteTempFile;
constexpr u32 kUniqueTemp = kIniDefaultWriteFlags;
constexpr u32 kManyItems = 50000;
constexpr u32 kItemsPerSection = 100;
constexpr DWORD kWatchTimeoutMs = 60000;

std::vector<std::wstring> FolderEntries(const std::wstring& a_Folder)
{
    std::vector<std::wstring> l_Names;
    WIN32_FIND_DATAW l_Data;
    HANDLE l_Find = FindFirstFileW((a_Folder + L"*").c_str(), &l_Data);
    if (l_Find == INVALID_HANDLE_VALUE) return l_Names;
    do
    {
        const std::wstring l_Name = l_Data.cFileName;
        if (l_Name != L"." && l_Name != L"..") l_Names.push_back(l_Name);
    } while (FindNextFileW(l_Find, &l_Data));
    FindClose(l_Find);
    return l_Names;
}

std::wstring TempName(u32 a_Number)
{
    return L"ini$$" + std::to_wstring(a_Number) + L".TMP";
}

// The identity of the file a path names; a file rewritten in place keeps it, one replaced gets another.
u64 FileId(const std::wstring& a_Path)
{
    HANDLE l_File =
        CreateFileW(a_Path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (l_File == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION l_Info = {};
    const bool l_Read = GetFileInformationByHandle(l_File, &l_Info) != 0;
    CloseHandle(l_File);
    return l_Read ? (static_cast<u64>(l_Info.nFileIndexHigh) << 32) | l_Info.nFileIndexLow : 0;
}

// While it lives, the temporary files of saves are refused as Windows refuses them: every name it is given
// (a folder that takes no new file), or only some (a name whose old file is being deleted while a virus
// scanner still holds it, which refuses access although the name no longer exists). With a_RefuseReopen it
// refuses instead the second opening of a temporary file, for its rename, as copied access rights that deny
// the user the right to delete do.
class cRefusedTempNames
{
public:
    // An empty list refuses every name.
    explicit cRefusedTempNames(std::vector<std::wstring> a_Names = {}, bool a_RefuseReopen = false)
        : m_Names(std::move(a_Names)), m_RefuseReopen(a_RefuseReopen)
    {
        s_pActive = this;
        IniIoSetTempOpenHook(&Hook);
    }
    ~cRefusedTempNames()
    {
        IniIoSetTempOpenHook(nullptr);
        s_pActive = nullptr;
    }
    cRefusedTempNames(const cRefusedTempNames&) = delete;
    cRefusedTempNames& operator=(const cRefusedTempNames&) = delete;

    // The file names (without folders) that saves asked to create, in order.
    const std::vector<std::wstring>& Asked() const { return m_Asked; }

private:
    static u32 Hook(const wchar_t* a_pPath, tIniTempOpen a_Kind)
    {
        cRefusedTempNames& l_rThis = *s_pActive;
        if (a_Kind == tIniTempOpen::kReopen) return l_rThis.m_RefuseReopen ? ERROR_ACCESS_DENIED : 0;
        if (l_rThis.m_RefuseReopen) return 0;
        const std::wstring l_Path = a_pPath;
        const std::wstring l_Name = l_Path.substr(l_Path.find_last_of(L'\\') + 1);
        l_rThis.m_Asked.push_back(l_Name);
        const bool l_Refused = l_rThis.m_Names.empty() || std::find(l_rThis.m_Names.begin(), l_rThis.m_Names.end(),
                                                                    l_Name) != l_rThis.m_Names.end();
        return l_Refused ? ERROR_ACCESS_DENIED : 0;
    }

    static cRefusedTempNames* s_pActive;
    std::vector<std::wstring> m_Names;
    bool m_RefuseReopen;
    std::vector<std::wstring> m_Asked;
};

cRefusedTempNames* cRefusedTempNames::s_pActive = nullptr;

// While it lives, the file system keeps the last-write times that saves give their targets only to the whole
// second, as some do; or refuses to set them at all.
class cCoarseFileTimes
{
public:
    enum tKind
    {
        kWholeSeconds,
        kRefused,
    };
    explicit cCoarseFileTimes(tKind a_Kind) { IniIoSetStampHook(a_Kind == kWholeSeconds ? &WholeSeconds : &Refused); }
    // A file system whose latest time is a_Latest: a later one is kept as a_Latest.
    explicit cCoarseFileTimes(u64 a_Latest)
    {
        s_Latest = a_Latest;
        IniIoSetStampHook(&NoLaterThanLatest);
    }
    ~cCoarseFileTimes() { IniIoSetStampHook(nullptr); }
    cCoarseFileTimes(const cCoarseFileTimes&) = delete;
    cCoarseFileTimes& operator=(const cCoarseFileTimes&) = delete;

    static u64 WholeSeconds(u64 a_Time) { return a_Time - a_Time % kFileTimeOneSecond; }

private:
    static u64 Refused(u64) { return 0; }
    static u64 NoLaterThanLatest(u64 a_Time) { return a_Time > s_Latest ? s_Latest : a_Time; }
    static inline u64 s_Latest = 0;
};

// A handle holding a_Items items, a hundred to a section, with the given write flags.
tIniHandlePtr Content(u32 a_WriteFlags, u32 a_Items = 3)
{
    tIniHandlePtr l_Handle(IniNew());
    l_Handle->m_WriteFlags = a_WriteFlags;
    for (u32 l_Item = 0; l_Item < a_Items; ++l_Item)
    {
        const std::string l_Section = "New" + std::to_string(l_Item / kItemsPerSection);
        const std::string l_Key = "key" + std::to_string(l_Item);
        IniPutString(l_Handle.get(), l_Section.c_str(), l_Key.c_str(),
                     "a value of some length, to make the file larger");
    }
    return l_Handle;
}

// The text that a_pHandle writes, as a file written elsewhere holds it.
std::string ExpectedBytes(IniHandle* a_pHandle, const cScratchDir& a_rDir)
{
    const std::wstring l_Path = a_rDir / L"expected.out";
    const u32 l_Flags = a_pHandle->m_WriteFlags;
    a_pHandle->m_WriteFlags = kInPlace;
    EXPECT_EQ(kIniOk, IniWriteToFile(a_pHandle, Narrow(l_Path).c_str()));
    a_pHandle->m_WriteFlags = l_Flags;
    std::string l_Bytes = ReadFileBytes(l_Path);
    DeleteFileW(l_Path.c_str());
    return l_Bytes;
}

TEST(IniSave, FailureInTheMiddleLeavesTheOldBytes)
{
    for (const u32 l_Flags : {kUniqueTemp, kPlainTemp, kInPlace})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / L"system.ini";
        WriteFileBytes(l_Target, kOldBytes);
        tIniHandlePtr l_Handle = Content(l_Flags);
        // The second section cannot be written: its value must be split and the key leaves no room.
        const std::string l_LongKey(70, 'k');
        ASSERT_EQ(1, IniPutString(l_Handle.get(), "Late", l_LongKey.c_str(), std::string(100, 'v').c_str()));

        EXPECT_EQ(kIniErrNoRoom, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << l_Flags;
        EXPECT_EQ(kOldBytes, ReadFileBytes(l_Target)) << l_Flags;
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path())) << l_Flags;
        EXPECT_EQ('\0', l_Handle->m_Path[0]);

        // A target that did not exist is not left behind half written.
        const std::wstring l_Missing = l_Dir / L"missing.ini";
        EXPECT_EQ(kIniErrNoRoom, IniWriteToFile(l_Handle.get(), Narrow(l_Missing).c_str())) << l_Flags;
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path())) << l_Flags;
    }
}

TEST(IniSave, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    for (const u32 l_Flags : {kUniqueTemp, kPlainTemp, kInPlace, kUniqueTemp | kIniWriteFlush})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / L"system.ini";
        WriteFileBytes(l_Target, kOldBytes);
        tIniHandlePtr l_Handle = Content(l_Flags);
        const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);
        ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << l_Flags;
        EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path())) << l_Flags;
        EXPECT_EQ(LastWriteTime(l_Target), l_Handle->m_LastWriteTime);
    }
}

// A temporary file older than any save takes was left by a save that was killed.
void MakeStale(const std::wstring& a_Path)
{
    SetLastWriteTime(a_Path, LastWriteTime(a_Path) - 3600 * kFileTimeOneSecond);
}

TEST(IniSave, LiveTemporaryFilesAreLeftAloneAndStaleOnesTakenOver)
{
    cScratchDir l_Dir;
    const std::wstring l_Target = l_Dir / L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    // Every numbered name is taken: 0 by a save still running, 1 by another program's save between the
    // close of its file and its rename, the others left by saves that were killed long ago.
    HANDLE l_Live = CreateFileW((l_Dir / TempName(0)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, l_Live);
    WriteFileBytes(l_Dir / TempName(1), "about to be renamed");
    for (u32 l_Number = 2; l_Number < 1000; ++l_Number)
    {
        WriteFileBytes(l_Dir / TempName(l_Number), "stale");
        MakeStale(l_Dir / TempName(l_Number));
    }

    tIniHandlePtr l_Handle = Content(kUniqueTemp);
    const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);
    EXPECT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
    EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
    EXPECT_EQ("about to be renamed", ReadFileBytes(l_Dir / TempName(1)));
    // Once one is taken over, those after it that are stale go as well.
    CloseHandle(l_Live);
    std::vector<std::wstring> l_Left = FolderEntries(l_Dir.Path());
    std::sort(l_Left.begin(), l_Left.end());
    EXPECT_EQ((std::vector<std::wstring>{TempName(0), TempName(1), L"system.ini"}), l_Left);

    // When no name is free nor stale, the save fails and takes nothing.
    for (u32 l_Number = 2; l_Number < 1000; ++l_Number) WriteFileBytes(l_Dir / TempName(l_Number), "young");
    EXPECT_EQ(kIniErrTempNamesTaken, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
    EXPECT_EQ("about to be renamed", ReadFileBytes(l_Dir / TempName(1)));
    EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
}

// What a program does to the file: it opens it, replaces its content by a large one and saves it.
bool SaveLargeContent(const std::wstring& a_Path, u32 a_Items = kManyItems)
{
    nQxPxiDriverTools_1_0::cIniFile l_File;
    tStatus l_Status;
    l_File.OpenW(a_Path.c_str(), 0, l_Status);
    l_File.Clear(l_Status);
    for (u32 l_Item = 0; l_Item < a_Items; ++l_Item)
    {
        const std::string l_Section = "New" + std::to_string(l_Item / kItemsPerSection);
        const std::string l_Key = "key" + std::to_string(l_Item);
        l_File.SetString(l_Section.c_str(), l_Key.c_str(), "a value of some length, to make the file larger", l_Status);
    }
    l_File.Save(l_Status);
    return l_Status.Code() == 0;
}

// How a killed save writes: through a temporary file, in place (its folder taking no new file), or into the
// file that the program holds open.
enum class tKilledSave
{
    kReplace,
    kInPlace,
    kOpenFile,
};
constexpr const wchar_t* kKilledSaveModes[] = {L"replace", L"in-place", L"open-file"};

// The same content as SaveLargeContent's, written into the open file.
bool RewriteOpenFile(const std::wstring& a_Path, u32 a_Items)
{
    FILE* l_pFile = _wfopen(a_Path.c_str(), L"r+b");
    if (!l_pFile) return false;
    tIniHandlePtr l_Handle = Content(kInPlace, a_Items);
    const int l_Result = IniWriteToOpenFile(l_Handle.get(), l_pFile);
    std::fclose(l_pFile);
    return l_Result == kIniOk;
}

// Saves while a watcher of the folder signals the first change it sees; the parent kills this process as
// soon as that happens. Arguments: the target, the event, the number of items and the way of saving.
KAVRI_TEST_CHILD(KilledSave)
{
    const std::wstring& l_Target = a_Args.at(0);
    const std::wstring l_Folder = l_Target.substr(0, l_Target.find_last_of(L'\\') + 1);
    cNamedEvent l_Changed(a_Args.at(1));
    const u32 l_Items = static_cast<u32>(std::stoul(a_Args.at(2)));
    const std::wstring& l_Mode = a_Args.at(3);
    std::unique_ptr<cRefusedTempNames> l_Refusals;
    if (l_Mode == kKilledSaveModes[static_cast<int>(tKilledSave::kInPlace)])
        l_Refusals = std::make_unique<cRefusedTempNames>();
    HANDLE l_Watch = FindFirstChangeNotificationW(l_Folder.c_str(), FALSE,
                                                  FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                      FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (l_Watch == INVALID_HANDLE_VALUE) return 2;
    std::thread l_Watcher([&] {
        WaitForSingleObject(l_Watch, INFINITE);
        l_Changed.Set();
    });
    l_Watcher.detach();
    if (l_Mode == kKilledSaveModes[static_cast<int>(tKilledSave::kOpenFile)])
        return RewriteOpenFile(l_Target, l_Items) ? 0 : 1;
    return SaveLargeContent(l_Target, l_Items) ? 0 : 1;
}

// The bytes of a_Path as a save left them, and those a finished save of a_Items items leaves, elsewhere.
std::string SavedBytes(u32 a_Items)
{
    cScratchDir l_Elsewhere;
    const std::wstring l_Copy = l_Elsewhere / L"system.ini";
    WriteFileBytes(l_Copy, kOldBytes);
    EXPECT_TRUE(SaveLargeContent(l_Copy, a_Items));
    return ReadFileBytes(l_Copy);
}

// Kills a child that saves a_Items items to a_Target as soon as the folder changes.
void KillSaveAtFirstChange(const std::wstring& a_Target, u32 a_Items, tKilledSave a_Mode)
{
    const std::wstring l_EventName = L"ini-killed-save-" + std::to_wstring(GetCurrentProcessId());
    cNamedEvent l_Changed(l_EventName);
    cChildProcess l_Child(
        "KilledSave", {a_Target, l_EventName, std::to_wstring(a_Items), kKilledSaveModes[static_cast<int>(a_Mode)]});
    ASSERT_TRUE(l_Child.Started());
    ASSERT_TRUE(l_Changed.WaitUnlessEnded(l_Child, kWatchTimeoutMs)) << "the save ended with " << l_Child.Wait(0);
    l_Child.Kill();
}

TEST(IniSave, KilledSaveLeavesTheOldContentWholeAndItsTemporaryFileIsTakenOver)
{
    cScratchDir l_Dir;
    const std::wstring l_Target = l_Dir / L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    const std::string l_New = SavedBytes(kManyItems);

    KillSaveAtFirstChange(l_Target, kManyItems, tKilledSave::kReplace);
    // A reader finds the old file or the new one, never a part of either.
    const std::string l_Found = ReadFileBytes(l_Target);
    EXPECT_TRUE(l_Found == kOldBytes || l_Found == l_New) << "a file of " << l_Found.size() << " bytes";

    // What the killed save left behind does not stop the next one. It may still be in use as far as the
    // next save can tell, which leaves it alone; once older than any save takes, a save takes it over.
    ASSERT_TRUE(SaveLargeContent(l_Target));
    EXPECT_EQ(l_New, ReadFileBytes(l_Target));
    for (const std::wstring& l_Name : FolderEntries(l_Dir.Path()))
    {
        if (l_Name != L"system.ini") MakeStale(l_Dir / l_Name);
    }
    ASSERT_TRUE(SaveLargeContent(l_Target));
    EXPECT_EQ(l_New, ReadFileBytes(l_Target));
    EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path()));
}

// Bytes without the line ends at their end: what blank lines a save in place leaves after its text.
std::string WithoutTrailingLineEnds(std::string a_Bytes)
{
    while (!a_Bytes.empty() && (a_Bytes.back() == '\n' || a_Bytes.back() == '\r')) a_Bytes.pop_back();
    return a_Bytes;
}

TEST(IniSave, KilledSaveInPlaceNeverLeavesACutFile)
{
    // In a folder that takes no new file the target is rewritten in place, and so is a file that a program
    // rewrites while it holds it open. A kill right after the first change of the file must find the old
    // text or the new one, whether the new one is shorter or longer.
    constexpr u32 kFewerItems = kManyItems - kManyItems / 4;
    const std::string l_Many = SavedBytes(kManyItems);
    const std::string l_Fewer = SavedBytes(kFewerItems);
    struct tCase
    {
        tKilledSave m_Mode;
        const std::string* m_pOld;
        u32 m_NewItems;
        const std::string* m_pNew;
    };
    for (const tCase l_Case : {tCase{tKilledSave::kInPlace, &l_Many, kFewerItems, &l_Fewer},
                               tCase{tKilledSave::kInPlace, &l_Fewer, kManyItems, &l_Many},
                               tCase{tKilledSave::kInPlace, &kOldBytes, kManyItems, &l_Many},
                               tCase{tKilledSave::kOpenFile, &l_Many, kFewerItems, &l_Fewer},
                               tCase{tKilledSave::kOpenFile, &kOldBytes, kManyItems, &l_Many}})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / L"system.ini";
        WriteFileBytes(l_Target, *l_Case.m_pOld);
        KillSaveAtFirstChange(l_Target, l_Case.m_NewItems, l_Case.m_Mode);
        const std::string l_Found = WithoutTrailingLineEnds(ReadFileBytes(l_Target));
        EXPECT_TRUE(l_Found == WithoutTrailingLineEnds(*l_Case.m_pOld) ||
                    l_Found == WithoutTrailingLineEnds(*l_Case.m_pNew))
            << "a file of " << l_Found.size() << " bytes, from " << l_Case.m_pOld->size() << " to "
            << l_Case.m_pNew->size() << ", " << Narrow(kKilledSaveModes[static_cast<int>(l_Case.m_Mode)]);
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path()));
    }
}

TEST(IniSave, ReaderHoldingTheTargetNeverCostsTheOldContent)
{
    cScratchDir l_Dir;
    const std::wstring l_Target = l_Dir / L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    tIniHandlePtr l_Handle = Content(kUniqueTemp);
    const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);

    // A reader through the C library shares no right to delete, so the file cannot be replaced under it:
    // the save gives up after a few tries and leaves the old file whole, for the caller to try again.
    FILE* l_pReader = _wfopen(l_Target.c_str(), L"rb");
    ASSERT_NE(nullptr, l_pReader);
    EXPECT_EQ(kIniErrNotWritable, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
    std::fclose(l_pReader);
    EXPECT_EQ(kOldBytes, ReadFileBytes(l_Target));
    EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path()));

    ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
    EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
}

// Watches a folder for last-write changes only, as peers that watch a file's time do.
class cLastWriteWatch
{
public:
    explicit cLastWriteWatch(const std::wstring& a_Folder)
        : m_Folder(CreateFileW(a_Folder.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          m_Event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        Arm();
    }
    ~cLastWriteWatch()
    {
        CancelIo(m_Folder);
        CloseHandle(m_Folder);
        CloseHandle(m_Event);
    }

    // Whether a last-write change of a_Name is reported before the time-out.
    bool Sees(const std::wstring& a_Name, DWORD a_TimeoutMs)
    {
        const ULONGLONG l_Deadline = GetTickCount64() + a_TimeoutMs;
        for (;;)
        {
            const ULONGLONG l_Now = GetTickCount64();
            if (l_Now >= l_Deadline ||
                WaitForSingleObject(m_Event, static_cast<DWORD>(l_Deadline - l_Now)) != WAIT_OBJECT_0)
                return false;
            DWORD l_Size = 0;
            if (!GetOverlappedResult(m_Folder, &m_Overlapped, &l_Size, FALSE)) return false;
            for (DWORD l_At = 0; l_Size;)
            {
                const auto* l_pRecord = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(m_Buffer + l_At);
                if (std::wstring(l_pRecord->FileName, l_pRecord->FileNameLength / sizeof(wchar_t)) == a_Name)
                    return true;
                if (!l_pRecord->NextEntryOffset) break;
                l_At += l_pRecord->NextEntryOffset;
            }
            Arm();
        }
    }

private:
    void Arm()
    {
        ResetEvent(m_Event);
        m_Overlapped = {};
        m_Overlapped.hEvent = m_Event;
        ReadDirectoryChangesW(m_Folder, m_Buffer, sizeof(m_Buffer), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE, nullptr,
                              &m_Overlapped, nullptr);
    }

    HANDLE m_Folder;
    HANDLE m_Event;
    OVERLAPPED m_Overlapped = {};
    alignas(DWORD) BYTE m_Buffer[16384];
};

TEST(IniSave, WatchersOfTheLastWriteTimeSeeEverySave)
{
    cScratchDir l_Dir;
    const std::wstring l_Target = l_Dir / L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    const u64 l_OldTime = LastWriteTime(l_Target);
    tIniHandlePtr l_Handle = Content(kUniqueTemp);

    cLastWriteWatch l_Watch(l_Dir.Path());
    ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
    EXPECT_TRUE(l_Watch.Sees(L"system.ini", kWatchTimeoutMs));
    EXPECT_NE(l_OldTime, l_Handle->m_LastWriteTime);
    EXPECT_EQ(LastWriteTime(l_Target), l_Handle->m_LastWriteTime);
}

// The DACL of a file as SDDL text.
std::wstring DaclText(const std::wstring& a_Path)
{
    PSECURITY_DESCRIPTOR l_pDescriptor = nullptr;
    if (GetNamedSecurityInfoW(a_Path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &l_pDescriptor) != ERROR_SUCCESS)
    {
        return L"<unreadable>";
    }
    LPWSTR l_pText = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(l_pDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                         &l_pText, nullptr);
    std::wstring l_Text = l_pText ? l_pText : L"<none>";
    LocalFree(l_pText);
    LocalFree(l_pDescriptor);
    return l_Text;
}

bool SetDacl(const std::wstring& a_Path, const wchar_t* a_pSddl)
{
    PSECURITY_DESCRIPTOR l_pDescriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(a_pSddl, SDDL_REVISION_1, &l_pDescriptor, nullptr))
        return false;
    BOOL l_Present = FALSE, l_Defaulted = FALSE;
    PACL l_pDacl = nullptr;
    GetSecurityDescriptorDacl(l_pDescriptor, &l_Present, &l_pDacl, &l_Defaulted);
    const DWORD l_Result = SetNamedSecurityInfoW(const_cast<wchar_t*>(a_Path.c_str()), SE_FILE_OBJECT,
                                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                 nullptr, nullptr, l_pDacl, nullptr);
    LocalFree(l_pDescriptor);
    return l_Result == ERROR_SUCCESS;
}

std::wstring UserSid()
{
    HANDLE l_Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &l_Token)) return L"";
    DWORD l_Size = 0;
    GetTokenInformation(l_Token, TokenUser, nullptr, 0, &l_Size);
    std::vector<BYTE> l_Buffer(l_Size);
    std::wstring l_Text;
    LPWSTR l_pSid = nullptr;
    if (GetTokenInformation(l_Token, TokenUser, l_Buffer.data(), l_Size, &l_Size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(l_Buffer.data())->User.Sid, &l_pSid))
    {
        l_Text = l_pSid;
        LocalFree(l_pSid);
    }
    CloseHandle(l_Token);
    return l_Text;
}

TEST(IniSave, TheTargetKeepsItsAccessRights)
{
    cScratchDir l_Dir;
    const std::wstring l_Target = l_Dir / L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    const std::wstring l_Fresh = DaclText(l_Target);
    // Only the system and this user may use the file: nobody else may read it. A file system that keeps
    // rights only as far as owner, group and others go can at least hold one that lets everyone write.
    const std::wstring l_Sid = UserSid();
    ASSERT_FALSE(l_Sid.empty());
    const std::wstring l_Private = L"D:P(A;;FA;;;SY)(A;;FA;;;" + l_Sid + L")";
    std::wstring l_Rights;
    for (const std::wstring& l_Dacl : {l_Private, l_Private + L"(A;;FA;;;WD)"})
    {
        ASSERT_TRUE(SetDacl(l_Target, l_Dacl.c_str()));
        l_Rights = DaclText(l_Target);
        if (l_Rights != l_Fresh) break;
    }
    if (l_Rights == l_Fresh) GTEST_SKIP() << "this file system keeps no access rights of a file's own";

    tIniHandlePtr l_Handle = Content(kUniqueTemp);
    ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
    EXPECT_EQ(l_Rights, DaclText(l_Target));
}

TEST(IniSave, FolderThatTakesNoNewFileGetsTheTargetRewrittenInPlace)
{
    cScratchDir l_Dir;
    const std::wstring l_Folder = l_Dir / L"locked\\";
    ASSERT_TRUE(CreateDirectoryW(l_Folder.c_str(), nullptr));
    const std::wstring l_Target = l_Folder + L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    // Everyone may list and read the folder, and read and write the file in it, but add nothing to it.
    ASSERT_TRUE(SetDacl(l_Target, L"D:P(A;;FRFW;;;WD)"));
    ASSERT_TRUE(SetDacl(l_Folder, L"D:P(A;;FRFX;;;WD)"));
    struct tUnlock
    {
        std::wstring m_Folder;
        ~tUnlock() { SetDacl(m_Folder, L"D:P(A;OICI;FA;;;WD)"); }
    } l_Unlock{l_Folder};
    HANDLE l_Probe = CreateFileW((l_Folder + L"probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (l_Probe != INVALID_HANDLE_VALUE)
    {
        CloseHandle(l_Probe);
        GTEST_SKIP() << "this account may add files to any folder, so no folder can refuse them";
    }

    for (const u32 l_Flags : {kUniqueTemp, kPlainTemp})
    {
        tIniHandlePtr l_Handle = Content(l_Flags);
        const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);
        ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << l_Flags;
        EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Folder));

        // In place, a failure in the middle puts the old bytes back.
        WriteFileBytes(l_Target, kOldBytes);
        ASSERT_EQ(1, IniPutString(l_Handle.get(), "Late", std::string(70, 'k').c_str(), std::string(100, 'v').c_str()));
        EXPECT_EQ(kIniErrNoRoom, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
        EXPECT_EQ(kOldBytes, ReadFileBytes(l_Target));
    }
}

TEST(IniSave, EverySaveLeavesTheFileALaterTimeThanItHad)
{
    // The file's time lies ahead of the clock, as it does after the clock was set back or when saves come
    // faster than the file clock moves; each save must still move it on, or a peer that saw the time
    // before takes the file for unchanged. Some rows save in place, in a folder that takes no new file;
    // some on a file system that keeps whole seconds only.
    struct tCase
    {
        u32 m_Flags;
        bool m_FolderRefuses;
        bool m_WholeSeconds;
    };
    for (const tCase l_Case :
         {tCase{kUniqueTemp, false, false}, tCase{kPlainTemp, false, false}, tCase{kInPlace, false, false},
          tCase{kUniqueTemp, true, false}, tCase{kUniqueTemp, false, true}, tCase{kUniqueTemp, true, true}})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / L"system.ini";
        WriteFileBytes(l_Target, kOldBytes);
        SetLastWriteTime(l_Target, cCoarseFileTimes::WholeSeconds(LastWriteTime(l_Target)) + 3600 * kFileTimeOneSecond);
        std::unique_ptr<cRefusedTempNames> l_Refusals;
        if (l_Case.m_FolderRefuses) l_Refusals = std::make_unique<cRefusedTempNames>();
        std::unique_ptr<cCoarseFileTimes> l_Coarse;
        if (l_Case.m_WholeSeconds) l_Coarse = std::make_unique<cCoarseFileTimes>(cCoarseFileTimes::kWholeSeconds);
        tIniHandlePtr l_Handle = Content(l_Case.m_Flags);
        for (int l_Save = 1; l_Save <= 3; ++l_Save)
        {
            const u64 l_Before = LastWriteTime(l_Target);
            ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << l_Case.m_Flags;
            const u64 l_After = LastWriteTime(l_Target);
            EXPECT_GT(l_After, l_Before) << "save " << l_Save << ", flags " << l_Case.m_Flags << ", in place "
                                         << l_Case.m_FolderRefuses << ", whole seconds " << l_Case.m_WholeSeconds;
            EXPECT_EQ(l_After, l_Handle->m_LastWriteTime);
        }
    }
}

TEST(IniSave, AFileAtTheLatestTimeTheFileSystemKeepsIsStillSaved)
{
    // No later time can be kept: the save takes the present time, which still differs from the one a peer
    // saw, rather than failing every save, and every start, for as long as the file keeps that time.
    for (const bool l_InPlace : {false, true})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / L"system.ini";
        WriteFileBytes(l_Target, kOldBytes);
        SetLastWriteTime(l_Target, cCoarseFileTimes::WholeSeconds(LastWriteTime(l_Target)) + 3600 * kFileTimeOneSecond);
        const u64 l_Latest = LastWriteTime(l_Target);
        std::unique_ptr<cRefusedTempNames> l_Refusals;
        if (l_InPlace) l_Refusals = std::make_unique<cRefusedTempNames>();
        const cCoarseFileTimes l_Coarse(l_Latest);
        tIniHandlePtr l_Handle = Content(kUniqueTemp);
        const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);
        ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << "in place " << l_InPlace;
        EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
        const u64 l_After = LastWriteTime(l_Target);
        EXPECT_NE(l_Latest, l_After) << "in place " << l_InPlace;
        EXPECT_EQ(l_After, l_Handle->m_LastWriteTime);
    }
}

TEST(IniSave, ATemporaryNameRefusedWithoutExistingIsPassedOver)
{
    // Names whose files are being deleted are refused although they do not exist; they say nothing of
    // whether the folder takes new files. Without the numbered names, the plain name refused sends the save
    // to the numbered ones.
    struct tCase
    {
        u32 m_Flags;
        std::vector<std::wstring> m_Refused;
        const wchar_t* m_pUsed;
    };
    for (const tCase& l_Case : {tCase{kUniqueTemp, {L"ini$$0.TMP"}, L"ini$$1.TMP"},
                                tCase{kUniqueTemp, {L"ini$$0.TMP", L"ini$$1.TMP", L"ini$$2.TMP"}, L"ini$$3.TMP"},
                                tCase{kPlainTemp, {L"system.TMP"}, L"ini$$0.TMP"},
                                tCase{kPlainTemp, {L"system.TMP", L"ini$$0.TMP"}, L"ini$$1.TMP"}})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / L"system.ini";
        WriteFileBytes(l_Target, kOldBytes);
        const u64 l_OldId = FileId(l_Target);
        tIniHandlePtr l_Handle = Content(l_Case.m_Flags);
        const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);

        cRefusedTempNames l_Refusals(l_Case.m_Refused);
        ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << l_Case.m_Flags;
        EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
        // Replaced in one step, not rewritten in place where a kill would tear it.
        EXPECT_NE(l_OldId, FileId(l_Target)) << l_Case.m_Flags << ", " << l_Case.m_Refused.size() << " refused";
        ASSERT_FALSE(l_Refusals.Asked().empty());
        EXPECT_EQ(l_Case.m_Refused.front(), l_Refusals.Asked().front());
        EXPECT_EQ(l_Case.m_pUsed, l_Refusals.Asked().back());
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path()));
    }
}

TEST(IniSave, ASaveThatCannotRenameItsTemporaryFileDeletesIt)
{
    // The temporary file cannot be opened again for its rename, as when the access rights it took from the
    // target deny the user the right to delete. Each failed save must take its copy away, or the folder
    // fills up until every name is taken.
    cScratchDir l_Dir;
    const std::wstring l_Target = l_Dir / L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    tIniHandlePtr l_Handle = Content(kUniqueTemp);
    {
        cRefusedTempNames l_Refusals({}, true);
        for (int l_Try = 1; l_Try <= 3; ++l_Try)
        {
            EXPECT_EQ(kIniErrNotWritable, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
            EXPECT_EQ(kOldBytes, ReadFileBytes(l_Target));
            EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path())) << "try " << l_Try;
        }
    }
    const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);
    ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
    EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
}

TEST(IniSave, FolderRefusingEveryTemporaryFileGetsTheTargetRewrittenInPlace)
{
    // Two fresh numbered names are refused before the folder is taken to refuse them all; without the
    // numbered names, the plain one is asked for first.
    struct tCase
    {
        u32 m_Flags;
        u64 m_Asked;
    };
    for (const auto [l_Flags, l_Asked] : {tCase{kUniqueTemp, 2}, tCase{kPlainTemp, 3}})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / L"system.ini";
        WriteFileBytes(l_Target, kOldBytes);
        const u64 l_OldId = FileId(l_Target);
        tIniHandlePtr l_Handle = Content(l_Flags);
        const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);

        cRefusedTempNames l_Refusals;
        ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << l_Flags;
        EXPECT_EQ(l_Expected, ReadFileBytes(l_Target));
        EXPECT_EQ(l_OldId, FileId(l_Target)) << l_Flags;
        EXPECT_EQ(l_Asked, l_Refusals.Asked().size()) << l_Flags;
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path()));

        // In place, a failure in the middle puts the old bytes back.
        WriteFileBytes(l_Target, kOldBytes);
        ASSERT_EQ(1, IniPutString(l_Handle.get(), "Late", std::string(70, 'k').c_str(), std::string(100, 'v').c_str()));
        EXPECT_EQ(kIniErrNoRoom, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str()));
        EXPECT_EQ(kOldBytes, ReadFileBytes(l_Target));
        EXPECT_EQ(std::vector<std::wstring>{L"system.ini"}, FolderEntries(l_Dir.Path()));
    }
}

TEST(IniSave, APeerOpeningTheTargetWhileItIsSavedIsNotRefused)
{
    // A peer reads the file as the library does, sharing everything, again and again while it is saved.
    constexpr int kSaves = 50;
    cScratchDir l_Dir;
    const std::wstring l_Target = l_Dir / L"system.ini";
    WriteFileBytes(l_Target, kOldBytes);
    tIniHandlePtr l_Handle = Content(kUniqueTemp);
    std::atomic<bool> l_Stop{false};
    std::atomic<int> l_Opens{0};
    std::atomic<DWORD> l_Refusal{0};
    cNamedEvent l_Reading(L"ini-peer-reading-" + std::to_wstring(GetCurrentProcessId()));
    std::thread l_Peer([&] {
        while (!l_Stop)
        {
            HANDLE l_File =
                CreateFileW(l_Target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
            if (l_File == INVALID_HANDLE_VALUE)
            {
                l_Refusal = GetLastError();
                break;
            }
            CloseHandle(l_File);
            if (++l_Opens == 1) l_Reading.Set();
        }
    });
    ASSERT_TRUE(l_Reading.Wait(kWatchTimeoutMs));
    // A save may find the file held by the peer too often and give up, leaving it whole; that is the
    // caller's to try again. What matters is that every save that replaced the file let the peer in.
    int l_Saved = 0;
    for (int l_Try = 0; l_Try < kSaves && !l_Refusal; ++l_Try)
    {
        const int l_Result = IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str());
        ASSERT_TRUE(l_Result == kIniOk || l_Result == kIniErrNotWritable) << l_Result;
        if (l_Result == kIniOk) ++l_Saved;
    }
    l_Stop = true;
    l_Peer.join();
    EXPECT_EQ(0u, l_Refusal.load()) << "the peer was refused after " << l_Saved << " saves";
    EXPECT_LT(0, l_Saved);
}

TEST(IniSave, TheTemporaryFileIsNeverTheTargetItself)
{
    // Targets whose own name is one that a temporary file would take, in either case.
    struct tCase
    {
        const wchar_t* m_pName;
        u32 m_Flags;
    };
    for (const tCase l_Case : {tCase{L"system.tmp", kPlainTemp}, tCase{L"system.TMP", kPlainTemp},
                               tCase{L"ini$$0.TMP", kUniqueTemp}, tCase{L"ini$$0.tmp", kUniqueTemp}})
    {
        cScratchDir l_Dir;
        const std::wstring l_Target = l_Dir / l_Case.m_pName;
        WriteFileBytes(l_Target, kOldBytes);
        tIniHandlePtr l_Handle = Content(l_Case.m_Flags);
        const std::string l_Expected = ExpectedBytes(l_Handle.get(), l_Dir);
        ASSERT_EQ(kIniOk, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << Narrow(l_Case.m_pName);
        EXPECT_EQ(l_Expected, ReadFileBytes(l_Target)) << Narrow(l_Case.m_pName);
        EXPECT_EQ(std::vector<std::wstring>{l_Case.m_pName}, FolderEntries(l_Dir.Path()));

        // A save that fails keeps the old bytes.
        WriteFileBytes(l_Target, kOldBytes);
        ASSERT_EQ(1, IniPutString(l_Handle.get(), "Late", std::string(70, 'k').c_str(), std::string(100, 'v').c_str()));
        EXPECT_EQ(kIniErrNoRoom, IniWriteToFile(l_Handle.get(), Narrow(l_Target).c_str())) << Narrow(l_Case.m_pName);
        EXPECT_EQ(kOldBytes, ReadFileBytes(l_Target)) << Narrow(l_Case.m_pName);
        EXPECT_EQ(std::vector<std::wstring>{l_Case.m_pName}, FolderEntries(l_Dir.Path()));
    }
}

} // namespace
