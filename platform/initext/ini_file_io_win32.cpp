// The INI text engine's file and time calls on Windows, and the way a save replaces a file: the old content
// stays whole until the new one is complete on the disk.
#include "ini_file_io.h"
#include "qxkrel/unique_handle.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

using nQXKREL000::tUniqueHandle;

namespace
{

// Full paths of the target and of its temporary file. Longer paths are refused, never cut.
constexpr DWORD kFullPathCapacity = 1024;
constexpr u32 kUniqueTempNames = 1000;
constexpr const wchar_t* kUniqueTempPrefix = L"ini$$";
// A numbered name refused although no file of that name exists may still be held (on Windows, a file that
// is being deleted while another program keeps it open). Whether the folder takes new files is then asked
// with a name of this process's own, which no other file bears: "ini$$p<process>-<count>.TMP".
constexpr const wchar_t* kProbePrefix = L"ini$$p";
// How old a temporary file that nobody holds open must be before a save takes it for a left-over, in
// FILETIME units: ten minutes.
constexpr u64 kStaleTempAge = 10ull * 60 * 10000000;
constexpr const wchar_t* kTempExtension = L"TMP";
// A reader that holds the target open keeps it from being replaced; the save waits a little for it and
// then fails, leaving the old file whole for the caller to try again.
constexpr u32 kReplaceTries = 10;
constexpr DWORD kReplaceRetryDelayMs = 10;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A temporary file is shared with nobody while it is written, so that no other save takes it for a stale
// one; it is flushed through that handle.
constexpr DWORD kTempAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
// Once complete it is renamed through a handle that lets peers read and write it, for they may open it under
// the target's name as soon as it has taken its place; still no other save may delete it. That handle also
// gives it the target's rights: given before, rights that deny the user the right to delete would refuse it.
constexpr DWORD kRenameAccess = DELETE | READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kRenameShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kInPlaceAccess = GENERIC_READ | GENERIC_WRITE;
// A stamp cut back by a file system that keeps coarser times is set again a step further on, the step
// growing tenfold up to ten seconds, past the coarsest file times in use (two seconds).
constexpr u64 kStampStepGrowth = 10;
constexpr u64 kLongestStampStep = 100000000;

std::atomic<tIniTempOpenHook> g_TempOpenHook{nullptr};
std::atomic<tIniStampHook> g_StampHook{nullptr};

// Opens a temporary file unless the test seam refuses it; the error is in GetLastError() either way.
HANDLE OpenTempFile(const wchar_t* a_pPath, tIniTempOpen a_Kind, DWORD a_Access, DWORD a_Share, DWORD a_Creation,
                    DWORD a_Flags)
{
    if (const tIniTempOpenHook l_Hook = g_TempOpenHook.load())
    {
        if (const u32 l_Error = l_Hook(a_pPath, a_Kind))
        {
            SetLastError(l_Error);
            return INVALID_HANDLE_VALUE;
        }
    }
    return CreateFileW(a_pPath, a_Access, a_Share, nullptr, a_Creation, a_Flags, nullptr);
}

HANDLE CreateTempFile(const wchar_t* a_pPath, DWORD a_Creation)
{
    return OpenTempFile(a_pPath, tIniTempOpen::kCreate, kTempAccess, 0, a_Creation, FILE_ATTRIBUTE_NORMAL);
}

u64 ToU64(const FILETIME& a_Time)
{
    return (static_cast<u64>(a_Time.dwHighDateTime) << 32) | a_Time.dwLowDateTime;
}

FILETIME ToFileTime(u64 a_Time)
{
    FILETIME l_Time;
    l_Time.dwLowDateTime = static_cast<DWORD>(a_Time);
    l_Time.dwHighDateTime = static_cast<DWORD>(a_Time >> 32);
    return l_Time;
}

bool Utf8ToWide(const char* a_pText, wchar_t* a_pOut, int a_Capacity)
{
    const int l_Units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, a_pText, -1, a_pOut, a_Capacity);
    return l_Units > 0;
}

// The last-write time of a named file without opening it; 0 when it cannot be read.
u64 LastWriteTimeOf(const wchar_t* a_pPath)
{
    WIN32_FILE_ATTRIBUTE_DATA l_Data;
    return GetFileAttributesExW(a_pPath, GetFileExInfoStandard, &l_Data) ? ToU64(l_Data.ftLastWriteTime) : 0;
}

// Whether a file was last written (its creation counts as a write) longer ago than any save takes, with
// room for the clock of a file server. A time ahead of the clock is not old.
bool IsStale(const wchar_t* a_pPath)
{
    const u64 l_Written = LastWriteTimeOf(a_pPath);
    FILETIME l_Now;
    GetSystemTimeAsFileTime(&l_Now);
    return l_Written && ToU64(l_Now) > l_Written && ToU64(l_Now) - l_Written > kStaleTempAge;
}

bool NameExists(const wchar_t* a_pPath)
{
    return GetFileAttributesW(a_pPath) != INVALID_FILE_ATTRIBUTES;
}

// Whether creating a file was refused although no file of that name exists.
bool RefusedWithoutFile(DWORD a_Error, const wchar_t* a_pName)
{
    return a_Error == ERROR_ACCESS_DENIED && !NameExists(a_pName);
}

// Whether two full paths name the same file, as the file system compares names: without case.
bool SamePath(const wchar_t* a_pLeft, const wchar_t* a_pRight)
{
    return CompareStringOrdinal(a_pLeft, -1, a_pRight, -1, TRUE) == CSTR_EQUAL;
}

bool IsSeparator(wchar_t a_Char)
{
    return a_Char == L'\\' || a_Char == L'/';
}

bool Append(wchar_t* a_pOut, u64 a_Capacity, const wchar_t* a_pText)
{
    const u64 l_Used = std::wcslen(a_pOut);
    const u64 l_Length = std::wcslen(a_pText);
    if (l_Used + l_Length >= a_Capacity) return false;
    std::wmemcpy(a_pOut + l_Used, a_pText, l_Length + 1);
    return true;
}

// The temporary name without numbering: the target's extension replaced by "TMP", or ".TMP" appended when
// the path has no folder separator, no extension, or already the extension "TMP" in any case.
bool PlainTempName(const wchar_t* a_pPath, wchar_t* a_pOut, u64 a_Capacity)
{
    const u64 l_Length = std::wcslen(a_pPath);
    if (l_Length >= a_Capacity) return false;
    std::wmemcpy(a_pOut, a_pPath, l_Length + 1);
    const wchar_t* l_pSeparator = nullptr;
    for (const wchar_t* l_p = a_pPath; *l_p; ++l_p)
    {
        if (IsSeparator(*l_p)) l_pSeparator = l_p;
    }
    const wchar_t* l_pDot = l_pSeparator ? std::wcsrchr(l_pSeparator, L'.') : nullptr;
    if (!l_pDot || CompareStringOrdinal(l_pDot + 1, -1, kTempExtension, -1, TRUE) == CSTR_EQUAL)
    {
        return Append(a_pOut, a_Capacity, L".TMP");
    }
    a_pOut[l_pDot - a_pPath + 1] = L'\0';
    return Append(a_pOut, a_Capacity, kTempExtension);
}

// A name in the folder of a full path.
bool NameInFolder(const wchar_t* a_pFullPath, const wchar_t* a_pName, wchar_t* a_pOut, u64 a_Capacity)
{
    const wchar_t* l_pName = a_pFullPath;
    for (const wchar_t* l_p = a_pFullPath; *l_p; ++l_p)
    {
        if (IsSeparator(*l_p)) l_pName = l_p + 1;
    }
    const u64 l_FolderLength = static_cast<u64>(l_pName - a_pFullPath);
    if (l_FolderLength >= a_Capacity) return false;
    std::wmemcpy(a_pOut, a_pFullPath, l_FolderLength);
    a_pOut[l_FolderLength] = L'\0';
    return Append(a_pOut, a_Capacity, a_pName);
}

constexpr u64 kNameCapacity = 64;

// The numbered temporary name N in the folder of a full path.
bool UniqueTempName(const wchar_t* a_pFullPath, u32 a_Number, wchar_t* a_pOut, u64 a_Capacity)
{
    wchar_t l_Name[kNameCapacity];
    const int l_Written =
        std::swprintf(l_Name, kNameCapacity, L"%ls%u.%ls", kUniqueTempPrefix, a_Number, kTempExtension);
    return l_Written > 0 && NameInFolder(a_pFullPath, l_Name, a_pOut, a_Capacity);
}

// Whether the folder of a full path refuses a new file of a name that nobody uses; the file made to find
// out goes again when its handle is closed, also when the process is killed.
bool FolderRefusesNewFiles(const wchar_t* a_pFullPath)
{
    static std::atomic<u32> s_Probes{0};
    wchar_t l_Name[kNameCapacity];
    wchar_t l_Probe[kFullPathCapacity];
    const int l_Written = std::swprintf(l_Name, kNameCapacity, L"%ls%lu-%u.%ls", kProbePrefix, GetCurrentProcessId(),
                                        s_Probes.fetch_add(1), kTempExtension);
    if (l_Written <= 0 || !NameInFolder(a_pFullPath, l_Name, l_Probe, kFullPathCapacity)) return false;
    tUniqueHandle l_File(OpenTempFile(l_Probe, tIniTempOpen::kCreate, DELETE, 0, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE));
    return !l_File && RefusedWithoutFile(GetLastError(), l_Probe);
}

// A C stream over a duplicate of a_Handle, so that the handle itself stays usable after the stream is closed.
FILE* StreamOver(HANDLE a_Handle, int a_Mode, const char* a_pMode)
{
    HANDLE l_Duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), a_Handle, GetCurrentProcess(), &l_Duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    {
        return nullptr;
    }
    tUniqueHandle l_Owner(l_Duplicate);
    const int l_Descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(l_Duplicate), a_Mode | _O_BINARY);
    if (l_Descriptor < 0) return nullptr;
    l_Owner.Release();
    FILE* l_pStream = _fdopen(l_Descriptor, a_pMode);
    if (!l_pStream) _close(l_Descriptor);
    return l_pStream;
}

// Reads (ReadFile) or writes (WriteFile) all a_Size bytes, in as many calls as it takes.
template <class tTransfer, class tByte>
bool TransferAll(tTransfer a_Transfer, HANDLE a_File, tByte* a_pBytes, u64 a_Size)
{
    while (a_Size)
    {
        const DWORD l_Chunk = a_Size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(a_Size);
        DWORD l_Done = 0;
        if (!a_Transfer(a_File, a_pBytes, l_Chunk, &l_Done, nullptr) || l_Done == 0) return false;
        a_pBytes += l_Done;
        a_Size -= l_Done;
    }
    return true;
}

bool Rewind(HANDLE a_File)
{
    LARGE_INTEGER l_Start = {};
    return SetFilePointerEx(a_File, l_Start, nullptr, FILE_BEGIN) != 0;
}

// Sets a file's last-write time; gives the time the file system kept, read back, or 0 when it refused.
u64 SetLastWriteTime(HANDLE a_File, u64 a_Time)
{
    if (const tIniStampHook l_Hook = g_StampHook.load()) a_Time = l_Hook(a_Time);
    if (!a_Time) return 0;
    const FILETIME l_Stamp = ToFileTime(a_Time);
    FILETIME l_Kept;
    if (!SetFileTime(a_File, nullptr, nullptr, &l_Stamp) || !GetFileTime(a_File, nullptr, nullptr, &l_Kept)) return 0;
    return ToU64(l_Kept);
}

// Stamps a file that was just saved with the present time, or a time past the one it had before the save
// when the present is not later: the file clock moves in coarse steps and may be set back, and a peer that
// saw the old time must never find it again. A file system that keeps coarser times cuts a stamp back, to
// the old time itself when that lies ahead of the clock, so each stamp is read back and the next one set a
// step further on until the time kept is later. When the old time is the latest the file system keeps, the
// present time is taken instead: it still differs from the one a peer saw, and without it no save would
// succeed for as long as the file kept that time. Gives the time kept, or 0 when none could be set.
u64 StampLastWriteTime(HANDLE a_File, u64 a_PreviousTime)
{
    FILETIME l_Now;
    GetSystemTimeAsFileTime(&l_Now);
    u64 l_Asked = 0;
    for (u64 l_Step = 1; l_Step <= kLongestStampStep; l_Step *= kStampStepGrowth)
    {
        const u64 l_Time = ToU64(l_Now) > a_PreviousTime + l_Step ? ToU64(l_Now) : a_PreviousTime + l_Step;
        if (l_Time == l_Asked) continue;
        l_Asked = l_Time;
        const u64 l_Kept = SetLastWriteTime(a_File, l_Time);
        if (!l_Kept) return 0;
        if (l_Kept > a_PreviousTime) return l_Kept;
    }
    const u64 l_Kept = SetLastWriteTime(a_File, ToU64(l_Now));
    return l_Kept != a_PreviousTime ? l_Kept : 0;
}

// Gives the temporary file the target's access rights, which a rename would otherwise replace by those the
// folder hands down. A target whose rights cannot be read has none to keep.
bool CopyAccessRights(const wchar_t* a_pTarget, HANDLE a_Temp)
{
    PACL l_pDacl = nullptr;
    PSECURITY_DESCRIPTOR l_pDescriptor = nullptr;
    if (GetNamedSecurityInfoW(a_pTarget, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &l_pDacl, nullptr,
                              &l_pDescriptor) != ERROR_SUCCESS)
    {
        return true;
    }
    const std::unique_ptr<void, nQXKREL000::tLocalFree> l_Descriptor(l_pDescriptor);
    SECURITY_DESCRIPTOR_CONTROL l_Control = 0;
    DWORD l_Revision = 0;
    if (!GetSecurityDescriptorControl(l_pDescriptor, &l_Control, &l_Revision)) return false;
    const SECURITY_INFORMATION l_What =
        DACL_SECURITY_INFORMATION |
        ((l_Control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurityInfo(a_Temp, SE_FILE_OBJECT, l_What, nullptr, nullptr, l_pDacl, nullptr) == ERROR_SUCCESS;
}

// Writes a_rText over a file's old text of a_OldSize bytes from the start in one write. A shorter one is
// followed by blank lines up to the old end, so that a kill before the end is set leaves no piece of the
// old text after it; only then is the end set, and the whole flushed to the disk. False, with the error in
// GetLastError(), when any of it fails.
bool RewriteInPlace(HANDLE a_File, cIniMemoryOutput& a_rText, u64 a_OldSize, int* a_pResult)
{
    const u64 l_Size = a_rText.Size();
    *a_pResult = a_rText.PadWithBlankLines(a_OldSize);
    if (*a_pResult != kIniOk) return false;
    *a_pResult = kIniErrWrite;
    LARGE_INTEGER l_End = {};
    l_End.QuadPart = static_cast<LONGLONG>(l_Size);
    return Rewind(a_File) && TransferAll(WriteFile, a_File, a_rText.Bytes(), a_rText.Size()) &&
           SetFilePointerEx(a_File, l_End, nullptr, FILE_BEGIN) && SetEndOfFile(a_File) && FlushFileBuffers(a_File);
}

enum class tSaveMode
{
    kReplace, // through a temporary file moved over the target
    kInPlace, // the target written over, its old bytes kept to be put back
};

} // namespace

struct tIniSave
{
    tIniSave() = default;
    ~tIniSave() { Abandon(); }
    tIniSave(const tIniSave&) = delete;
    tIniSave& operator=(const tIniSave&) = delete;

    int BeginReplace(u32 a_WriteFlags);
    int BeginInPlace();
    int OpenStream();
    int Commit(u64* a_pLastWriteTime);
    // Puts the target back as it was: the temporary file goes, or the old bytes return.
    void Abandon();

    tSaveMode m_Mode = tSaveMode::kReplace;
    wchar_t m_Path[kIniPathCapacity] = {};    // as given; no longer than a path the engine can read
    wchar_t m_Target[kFullPathCapacity] = {}; // full path
    wchar_t m_Temp[kFullPathCapacity] = {};   // the temporary file this save made, once it has made one
    u64 m_TargetTime = 0; // the latest last-write time the target was seen with before it was replaced
    u32 m_WriteFlags = 0;
    tUniqueHandle m_File; // the temporary file, or the target when written in place
    tIniStreamPtr m_Stream;
    cIniStreamOutput m_StreamOutput{nullptr}; // over m_Stream
    cIniMemoryOutput m_Text;                  // the new text, when written in place
    iIniOutput* m_pOutput = nullptr;
    bool m_TargetExisted = false;
    tIniText m_OldBytes;
    u64 m_OldSize = 0;
    bool m_WrittenOver = false; // the target written in place has had its old bytes written over
    bool m_Done = false;

private:
    // Opens the temporary file; kIniErrNotWritable when the folder takes no new file.
    int CreateUniqueTemp();
    // Saves that were killed leave their files under the first names that younger ones did not hold, one
    // after another; the next save uses the first free name only. So once one of them is taken over, those
    // that follow it are deleted as well when they are stale, up to the first free name.
    void DeleteStaleAfter(u32 a_Number) const;
    int CreatePlainTemp();
    // Trades the temporary file's unshared handle for one that it can be renamed through.
    bool ShareForRename();
    bool RenameOverTarget();
    void DeleteTemp();
    int CommitReplace();
    int CommitInPlace();
};

int tIniSave::CreateUniqueTemp()
{
    for (u32 l_Number = 0; l_Number < kUniqueTempNames; ++l_Number)
    {
        if (!UniqueTempName(m_Target, l_Number, m_Temp, kFullPathCapacity)) return kIniErrCannotCreate;
        // A target that bears this name is never taken for a left-over temporary file.
        if (SamePath(m_Temp, m_Target)) continue;
        // A file of this name that no save can still be using was left by one that never ended: it is taken
        // over. A younger one may be another program's, closed and about to be renamed.
        for (bool l_TakenOver = false;; l_TakenOver = true)
        {
            HANDLE l_File = CreateTempFile(m_Temp, CREATE_NEW);
            const DWORD l_Error = GetLastError();
            m_File.Reset(l_File);
            if (m_File)
            {
                if (l_TakenOver) DeleteStaleAfter(l_Number);
                return kIniOk;
            }
            if (RefusedWithoutFile(l_Error, m_Temp))
            {
                if (FolderRefusesNewFiles(m_Target)) return kIniErrNotWritable;
                break;
            }
            if (l_Error != ERROR_FILE_EXISTS && l_Error != ERROR_ALREADY_EXISTS && l_Error != ERROR_ACCESS_DENIED)
            {
                return kIniErrRefused;
            }
            if (l_TakenOver || !IsStale(m_Temp) || !DeleteFileW(m_Temp)) break;
        }
    }
    return kIniErrTempNamesTaken;
}

void tIniSave::DeleteStaleAfter(u32 a_Number) const
{
    wchar_t l_Name[kFullPathCapacity];
    for (u32 l_Number = a_Number + 1; l_Number < kUniqueTempNames; ++l_Number)
    {
        if (!UniqueTempName(m_Target, l_Number, l_Name, kFullPathCapacity) || !NameExists(l_Name)) return;
        if (!SamePath(l_Name, m_Target) && IsStale(l_Name)) DeleteFileW(l_Name);
    }
}

int tIniSave::CreatePlainTemp()
{
    if (!PlainTempName(m_Path, m_Temp, kFullPathCapacity)) return kIniErrCannotCreate;
    wchar_t l_Full[kFullPathCapacity];
    const DWORD l_Length = GetFullPathNameW(m_Temp, kFullPathCapacity, l_Full, nullptr);
    if (l_Length == 0 || l_Length >= kFullPathCapacity) return kIniErrCannotCreate;
    std::wmemcpy(m_Temp, l_Full, l_Length + 1);
    // A name that the file system takes for the target's own (a trailing blank or dot that it drops) would
    // empty the target: the numbered names serve instead.
    if (SamePath(m_Temp, m_Target)) return CreateUniqueTemp();
    HANDLE l_File = CreateTempFile(m_Temp, CREATE_ALWAYS);
    const DWORD l_Error = GetLastError();
    m_File.Reset(l_File);
    if (m_File) return kIniOk;
    // The name may be held by a file being deleted: the numbered names tell whether the folder takes any.
    return RefusedWithoutFile(l_Error, m_Temp) ? CreateUniqueTemp() : kIniErrCannotCreate;
}

int tIniSave::BeginReplace(u32 a_WriteFlags)
{
    // The target must be writable, or creatable when it is missing.
    {
        tUniqueHandle l_Probe(
            CreateFileW(m_Target, kInPlaceAccess, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (l_Probe)
        {
            m_TargetExisted = true;
        }
        else
        {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) return kIniErrNotWritable;
            l_Probe.Reset(CreateFileW(m_Target, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
            if (!l_Probe) return kIniErrNotWritable;
        }
    }
    m_TargetTime = m_TargetExisted ? LastWriteTimeOf(m_Target) : 0;

    const int l_Result = (a_WriteFlags & kIniWriteUniqueTemp) ? CreateUniqueTemp() : CreatePlainTemp();
    if (l_Result == kIniErrNotWritable)
    {
        // The folder takes no new file: an existing target is rewritten in place instead.
        m_Temp[0] = L'\0';
        return m_TargetExisted ? BeginInPlace() : kIniErrRefused;
    }
    if (l_Result != kIniOk)
    {
        m_Temp[0] = L'\0';
        return l_Result;
    }
    return OpenStream();
}

int tIniSave::BeginInPlace()
{
    m_Mode = tSaveMode::kInPlace;
    HANDLE l_File = CreateFileW(m_Target, kInPlaceAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    m_TargetExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    m_File.Reset(l_File);
    if (!m_File) return kIniErrCannotCreate;
    if (m_TargetExisted)
    {
        LARGE_INTEGER l_Size = {};
        if (!GetFileSizeEx(m_File.Get(), &l_Size)) return kIniErrCannotCreate;
        m_OldSize = static_cast<u64>(l_Size.QuadPart);
        m_OldBytes.reset(static_cast<char*>(std::malloc(m_OldSize ? m_OldSize : 1)));
        if (!m_OldBytes) return kIniErrNoMemory;
        if (!TransferAll(ReadFile, m_File.Get(), m_OldBytes.get(), m_OldSize)) return kIniErrCannotCreate;
        FILETIME l_Time;
        if (GetFileTime(m_File.Get(), nullptr, nullptr, &l_Time)) m_TargetTime = ToU64(l_Time);
    }
    // Nothing of the file changes before the whole new text is known.
    m_pOutput = &m_Text;
    return kIniOk;
}

int tIniSave::OpenStream()
{
    m_Stream.reset(StreamOver(m_File.Get(), _O_WRONLY, "wb"));
    if (!m_Stream) return kIniErrCannotCreate;
    m_StreamOutput = cIniStreamOutput(m_Stream.get());
    m_pOutput = &m_StreamOutput;
    return kIniOk;
}

bool tIniSave::ShareForRename()
{
    m_File.Reset();
    m_File.Reset(
        OpenTempFile(m_Temp, tIniTempOpen::kReopen, kRenameAccess, kRenameShare, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    return static_cast<bool>(m_File);
}

bool tIniSave::RenameOverTarget()
{
    const u64 l_NameBytes = std::wcslen(m_Target) * sizeof(wchar_t);
    // The name follows the record; room for its NUL is kept as well.
    alignas(FILE_RENAME_INFO) unsigned char l_Buffer[sizeof(FILE_RENAME_INFO) + kFullPathCapacity * sizeof(wchar_t)];
    std::memset(l_Buffer, 0, sizeof(l_Buffer));
    auto* l_pInfo = reinterpret_cast<FILE_RENAME_INFO*>(l_Buffer);
    l_pInfo->ReplaceIfExists = TRUE;
    l_pInfo->RootDirectory = nullptr;
    l_pInfo->FileNameLength = static_cast<DWORD>(l_NameBytes);
    std::memcpy(l_pInfo->FileName, m_Target, l_NameBytes);
    const DWORD l_InfoSize = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + l_NameBytes);
    for (u32 l_Try = 1;; ++l_Try)
    {
        // The new time must pass the one the target has when it is replaced, whoever wrote it last.
        const u64 l_TargetTime = LastWriteTimeOf(m_Target);
        if (l_TargetTime > m_TargetTime) m_TargetTime = l_TargetTime;
        if (SetFileInformationByHandle(m_File.Get(), FileRenameInfo, l_pInfo, l_InfoSize)) return true;
        const DWORD l_Error = GetLastError();
        const bool l_HeldByReader =
            l_Error == ERROR_ACCESS_DENIED || l_Error == ERROR_SHARING_VIOLATION || l_Error == ERROR_LOCK_VIOLATION;
        if (!l_HeldByReader || l_Try >= kReplaceTries) return false;
        Sleep(kReplaceRetryDelayMs);
    }
}

void tIniSave::DeleteTemp()
{
    if (!m_File)
    {
        // The handle is gone when the file could not be opened again for its rename: it goes by name. No
        // other save takes a file that young for its own.
        if (m_Temp[0]) DeleteFileW(m_Temp);
        return;
    }
    FILE_DISPOSITION_INFO l_Disposition = {};
    l_Disposition.DeleteFile = TRUE;
    const bool l_Marked =
        SetFileInformationByHandle(m_File.Get(), FileDispositionInfo, &l_Disposition, sizeof(l_Disposition));
    m_File.Reset();
    if (!l_Marked) DeleteFileW(m_Temp);
}

int tIniSave::CommitReplace()
{
    // The stream's buffer reaches the file here; what it could not write ends the save.
    const bool l_Closed = std::fclose(m_Stream.release()) == 0;
    if (!l_Closed) return kIniErrWrite;
    // The new content is on the disk before it takes the target's place.
    if (!FlushFileBuffers(m_File.Get())) return kIniErrWrite;
    if (!ShareForRename()) return kIniErrNotWritable;
    if (m_TargetExisted && !CopyAccessRights(m_Target, m_File.Get())) return kIniErrNotWritable;
    if (!RenameOverTarget()) return kIniErrNotWritable;
    m_Done = true;
    // The time is set through a handle that shares everything and holds no right to delete, which would
    // refuse peers that do not share deletion.
    m_File.Reset();
    m_File.Reset(CreateFileW(m_Target, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_File ? kIniOk : kIniErrNotWritable;
}

int tIniSave::CommitInPlace()
{
    m_WrittenOver = true;
    int l_Result = kIniOk;
    if (!RewriteInPlace(m_File.Get(), m_Text, m_OldSize, &l_Result)) return l_Result;
    m_Done = true;
    return kIniOk;
}

int tIniSave::Commit(u64* a_pLastWriteTime)
{
    const int l_Result = m_Mode == tSaveMode::kReplace ? CommitReplace() : CommitInPlace();
    if (l_Result != kIniOk) return l_Result;
    // A rename moves no last-write time, and watchers of that time would miss the new content. A file whose
    // time cannot be moved on is not saved as far as its peers can tell.
    *a_pLastWriteTime = StampLastWriteTime(m_File.Get(), m_TargetTime);
    m_File.Reset();
    return *a_pLastWriteTime ? kIniOk : kIniErrNotWritable;
}

void tIniSave::Abandon()
{
    if (m_Done) return;
    m_Done = true;
    m_Stream.reset();
    if (m_Mode == tSaveMode::kReplace) return DeleteTemp();
    if (!m_File) return;
    if (!m_TargetExisted)
    {
        m_File.Reset();
        DeleteFileW(m_Target);
        return;
    }
    if (m_WrittenOver && Rewind(m_File.Get()) && TransferAll(WriteFile, m_File.Get(), m_OldBytes.get(), m_OldSize))
    {
        SetEndOfFile(m_File.Get());
    }
    m_File.Reset();
}

void tIniSaveRelease::operator()(tIniSave* a_pSave) const noexcept
{
    std::unique_ptr<tIniSave> l_Owner(a_pSave);
}

int IniIoBeginSave(const char* a_pPath, u32 a_WriteFlags, tIniSavePtr& a_rSave)
{
    a_rSave.reset();
    if (!a_pPath || !*a_pPath) return kIniErrNoFile;
    tIniSavePtr l_Save(new (std::nothrow) tIniSave());
    if (!l_Save) return kIniErrNoMemory;
    tIniSave& l_rSave = *l_Save;
    l_rSave.m_WriteFlags = a_WriteFlags;
    if (!Utf8ToWide(a_pPath, l_rSave.m_Path, kIniPathCapacity)) return kIniErrCannotCreate;
    const DWORD l_Length = GetFullPathNameW(l_rSave.m_Path, kFullPathCapacity, l_rSave.m_Target, nullptr);
    if (l_Length == 0 || l_Length >= kFullPathCapacity) return kIniErrCannotCreate;

    const int l_Result =
        (a_WriteFlags & kIniWriteTempFile) ? l_rSave.BeginReplace(a_WriteFlags) : l_rSave.BeginInPlace();
    if (l_Result != kIniOk) return l_Result;
    a_rSave = std::move(l_Save);
    return kIniOk;
}

iIniOutput& IniIoSaveOutput(tIniSave& a_rSave)
{
    return *a_rSave.m_pOutput;
}

int IniIoCommitSave(tIniSavePtr& a_rSave, u64* a_pLastWriteTime)
{
    if (!a_rSave) return kIniErrNoFile;
    u64 l_Time = 0;
    const int l_Result = a_rSave->Commit(&l_Time);
    a_rSave.reset();
    if (a_pLastWriteTime) *a_pLastWriteTime = l_Result == kIniOk ? l_Time : 0;
    return l_Result;
}

int IniIoOpenForRead(const wchar_t* a_pPath, FILE** a_ppStream, u64* a_pLastWriteTime)
{
    *a_ppStream = nullptr;
    *a_pLastWriteTime = LastWriteTimeOf(a_pPath);
    // Shared for everything, so that a save can replace the file while it is read.
    tUniqueHandle l_File(
        CreateFileW(a_pPath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!l_File)
    {
        const DWORD l_Error = GetLastError();
        return (l_Error == ERROR_FILE_NOT_FOUND || l_Error == ERROR_PATH_NOT_FOUND) ? kIniErrNoFile : kIniErrCannotOpen;
    }
    *a_ppStream = StreamOver(l_File.Get(), _O_RDONLY, "rb");
    return *a_ppStream ? kIniOk : kIniErrCannotOpen;
}

int IniIoGetLastWriteTime(const char* a_pPath, u64* a_pTime)
{
    wchar_t l_Path[kFullPathCapacity];
    if (!a_pPath || !Utf8ToWide(a_pPath, l_Path, kFullPathCapacity)) return kIniErrNoFile;
    WIN32_FILE_ATTRIBUTE_DATA l_Data;
    if (!GetFileAttributesExW(l_Path, GetFileExInfoStandard, &l_Data)) return kIniErrNoFile;
    *a_pTime = ToU64(l_Data.ftLastWriteTime);
    return kIniOk;
}

int IniIoRewriteOpenFile(FILE* a_pFile, cIniMemoryOutput& a_rText, u64 a_OldSize)
{
    // What the stream holds goes first; then the file is written through its handle, past the stream's
    // buffer and its append mode.
    if (std::fflush(a_pFile) != 0) return kIniErrRefused;
    const intptr_t l_Handle = _get_osfhandle(_fileno(a_pFile));
    if (l_Handle == -1) return kIniErrNotWritable;
    int l_Result = kIniOk;
    if (!RewriteInPlace(reinterpret_cast<HANDLE>(l_Handle), a_rText, a_OldSize, &l_Result))
    {
        const DWORD l_Error = GetLastError();
        return (l_Result == kIniErrWrite && (l_Error == ERROR_ACCESS_DENIED || l_Error == ERROR_INVALID_HANDLE))
                   ? kIniErrNotWritable
                   : l_Result;
    }
    return std::fseek(a_pFile, 0, SEEK_END) == 0 ? kIniOk : kIniErrRefused;
}

void IniIoSetTempOpenHook(tIniTempOpenHook a_Hook)
{
    g_TempOpenHook.store(a_Hook);
}

void IniIoSetStampHook(tIniStampHook a_Hook)
{
    g_StampHook.store(a_Hook);
}
