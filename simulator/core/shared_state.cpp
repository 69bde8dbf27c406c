#include "shared_state.h"

#include "qxkrel/unique_handle.h"

#include <cstring>

namespace nKavriSimulator
{
namespace
{

using nQXKREL000::tUniqueHandle;

constexpr const wchar_t* kCommonDataVariable = L"ProgramData";
constexpr const wchar_t* kDefaultCommonData = L"C:\\ProgramData";
constexpr const wchar_t* kFolderName = L"Kavri Simulator\\";
constexpr const wchar_t* kStateFileName = L"state.bin";
constexpr const wchar_t* kRackFileName = L"rack.txt";
constexpr const wchar_t* kMutexName = L"Local\\Kavri Simulator State";
constexpr DWORD kEnvironmentBuffer = MAX_PATH;

// The mapping of this module, made once and kept until the module goes.
struct tMapping
{
    SRWLOCK m_Lock = SRWLOCK_INIT;
    tUniqueHandle m_File;
    tUniqueHandle m_Section;
    tSharedState* m_pState = nullptr;

    ~tMapping()
    {
        if (m_pState) UnmapViewOfFile(m_pState);
    }
};

tMapping& Mapping()
{
    static tMapping s_Mapping;
    return s_Mapping;
}

// Maps the state file; with a_Create it is made (and sized) when missing. Holds the mapping's lock.
tSharedState* MapLocked(tMapping& a_rMapping, bool a_Create)
{
    if (a_rMapping.m_pState) return a_rMapping.m_pState;
    const std::wstring l_Path = SimulatorFolder() + kStateFileName;
    tUniqueHandle l_File(CreateFileW(l_Path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     a_Create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!l_File) return nullptr;
    LARGE_INTEGER l_Size = {};
    if (!GetFileSizeEx(l_File.Get(), &l_Size)) return nullptr;
    if (static_cast<u64>(l_Size.QuadPart) < sizeof(tSharedState) && !a_Create) return nullptr;
    // Sizing the mapping grows the file; the new bytes read as zero.
    tUniqueHandle l_Section(
        CreateFileMappingW(l_File.Get(), nullptr, PAGE_READWRITE, 0, sizeof(tSharedState), nullptr));
    if (!l_Section) return nullptr;
    void* l_pView = MapViewOfFile(l_Section.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(tSharedState));
    if (!l_pView) return nullptr;
    auto* l_pState = static_cast<tSharedState*>(l_pView);
    if (!a_Create && (l_pState->m_Magic != kStateMagic || l_pState->m_Size != sizeof(tSharedState)))
    {
        UnmapViewOfFile(l_pView);
        return nullptr;
    }
    a_rMapping.m_File = std::move(l_File);
    a_rMapping.m_Section = std::move(l_Section);
    a_rMapping.m_pState = l_pState;
    return l_pState;
}

} // namespace

std::wstring CommonDataFolder()
{
    wchar_t l_Buffer[kEnvironmentBuffer];
    const DWORD l_Length = GetEnvironmentVariableW(kCommonDataVariable, l_Buffer, kEnvironmentBuffer);
    std::wstring l_Folder = (l_Length > 0 && l_Length < kEnvironmentBuffer) ? l_Buffer : kDefaultCommonData;
    if (l_Folder.back() != L'\\') l_Folder += L'\\';
    return l_Folder;
}

std::wstring SimulatorFolder()
{
    return CommonDataFolder() + kFolderName;
}

std::wstring InstalledRackPath()
{
    return SimulatorFolder() + kRackFileName;
}

tSharedState* cSharedState::Get()
{
    tMapping& l_rMapping = Mapping();
    AcquireSRWLockExclusive(&l_rMapping.m_Lock);
    tSharedState* l_pState = MapLocked(l_rMapping, false);
    ReleaseSRWLockExclusive(&l_rMapping.m_Lock);
    return l_pState;
}

tSharedState* cSharedState::Create(std::string& a_rError)
{
    CreateDirectoryW(SimulatorFolder().c_str(), nullptr);
    tMapping& l_rMapping = Mapping();
    AcquireSRWLockExclusive(&l_rMapping.m_Lock);
    tSharedState* l_pState = MapLocked(l_rMapping, true);
    ReleaseSRWLockExclusive(&l_rMapping.m_Lock);
    if (!l_pState)
    {
        a_rError = "the simulator's state file cannot be made (Win32 error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    cLock l_Lock;
    if (l_pState->m_Magic != kStateMagic || l_pState->m_Size != sizeof(tSharedState))
    {
        std::memset(l_pState, 0, sizeof(tSharedState));
        l_pState->m_Magic = kStateMagic;
        l_pState->m_Size = sizeof(tSharedState);
    }
    return l_pState;
}

cSharedState::cLock::cLock() : m_Mutex(CreateMutexW(nullptr, FALSE, kMutexName))
{
    // An owner that died while holding it leaves the state as it was; the next holder goes on from there.
    if (m_Mutex) WaitForSingleObject(m_Mutex, INFINITE);
}

cSharedState::cLock::~cLock()
{
    if (!m_Mutex) return;
    ReleaseMutex(m_Mutex);
    CloseHandle(m_Mutex);
}

bool tEntryPointSet::Has(tEntryPoint a_Entry) const
{
    const u32 l_Index = static_cast<u32>(a_Entry);
    return (m_Bits[l_Index / 32] >> (l_Index % 32)) & 1u;
}

void tEntryPointSet::Set(tEntryPoint a_Entry, bool a_On)
{
    const u32 l_Index = static_cast<u32>(a_Entry);
    const u32 l_Bit = 1u << (l_Index % 32);
    if (a_On)
        m_Bits[l_Index / 32] |= l_Bit;
    else
        m_Bits[l_Index / 32] &= ~l_Bit;
}

bool IsProcessAlive(u32 a_ProcessId)
{
    tUniqueHandle l_Process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, a_ProcessId));
    if (!l_Process) return false;
    DWORD l_ExitCode = 0;
    return GetExitCodeProcess(l_Process.Get(), &l_ExitCode) && l_ExitCode == STILL_ACTIVE;
}

} // namespace nKavriSimulator
