#include "simulator_control.h"

#include "call_frame.h"
#include "file_io.h"
#include "rack_installer.h"
#include "shared_state.h"
#include "signals.h"
#include "system_files.h"

#include "throwaway_prefix.h"

#include <windows.h>

#include <cstring>

namespace nKavriSimulator
{
namespace
{

constexpr const wchar_t* kRackFolder = L"racks\\";

bool Refuse(std::string* a_pError, const std::string& a_Reason)
{
    if (a_pError) *a_pError = a_Reason;
    return false;
}

// The state of an installed rack, outside a station only.
tSharedState* InstalledState(std::string* a_pError)
{
    if (!nKavriTest::IsThrowAwayPrefix())
        return Refuse(a_pError, "the simulator runs only in a throw-away prefix"), nullptr;
    tSharedState* l_pState = cSharedState::Get();
    if (!l_pState || !l_pState->m_RackInstalled) return Refuse(a_pError, "no rack is installed"), nullptr;
    return l_pState;
}

// Regenerates the system description files as the PXI services do when the hardware changed.
bool Announce(tSharedState& a_rState, std::string* a_pError)
{
    const std::shared_ptr<const cRack> l_Rack = InstalledRack(&a_rState);
    if (!l_Rack) return Refuse(a_pError, "the installed rack cannot be read");
    const i32 l_Result = RegenerateSystemFiles(*l_Rack, a_rState);
    if (l_Result != 0)
        return Refuse(a_pError, "the system description files were not regenerated (" + std::to_string(l_Result) + ")");
    return true;
}

// Sets a flag of every entry point that a name stands for (see FindEntryPoint).
bool FlagEntryPoints(const char* a_EntryPoint, tEntryPointSet tSharedState::*a_pFlags, bool a_On)
{
    tSharedState* l_pState = InstalledState(nullptr);
    tEntryPoint l_Named = tEntryPoint::initPXIEx;
    bool l_AnyLibrary = false;
    if (!l_pState || !a_EntryPoint || !FindEntryPoint(a_EntryPoint, l_Named, l_AnyLibrary)) return false;
    cSharedState::cLock l_Lock;
    for (u32 l_Index = 0; l_Index < kEntryPointCount; ++l_Index)
        if (const auto l_Entry = static_cast<tEntryPoint>(l_Index); IsNamedEntryPoint(l_Named, l_AnyLibrary, l_Entry))
            (l_pState->*a_pFlags).Set(l_Entry, a_On);
    return true;
}

bool SetPlugged(const std::string& a_Item, bool a_Plugged, std::string* a_pError)
{
    tSharedState* l_pState = InstalledState(a_pError);
    if (!l_pState) return false;
    const std::shared_ptr<const cRack> l_Rack = InstalledRack(l_pState);
    u32 l_Index = 0;
    if (!l_Rack || !l_Rack->Find(a_Item, l_Index)) return Refuse(a_pError, "the rack has no item " + a_Item);
    {
        cSharedState::cLock l_Lock;
        l_pState->m_Unplugged[l_Index] = a_Plugged ? 0 : 1;
    }
    return Announce(*l_pState, a_pError);
}

} // namespace

std::wstring SampleRackFolder()
{
    wchar_t l_Buffer[MAX_PATH];
    const DWORD l_Length = GetModuleFileNameW(nullptr, l_Buffer, MAX_PATH);
    std::wstring l_Folder(l_Buffer, l_Length < MAX_PATH ? l_Length : 0);
    const auto l_Slash = l_Folder.find_last_of(L'\\');
    l_Folder = l_Slash == std::wstring::npos ? std::wstring() : l_Folder.substr(0, l_Slash + 1);
    return l_Folder + kRackFolder;
}

bool InstallRack(const std::wstring& a_RackFile, std::string* a_pError)
{
    std::string l_Text;
    if (!ReadWholeFile(a_RackFile, l_Text)) return Refuse(a_pError, "cannot read " + ToUtf8(a_RackFile));
    return InstallRackText(l_Text, a_pError);
}

bool InstallRackText(const std::string& a_RackText, std::string* a_pError)
{
    if (!nKavriTest::IsThrowAwayPrefix()) return Refuse(a_pError, "the simulator runs only in a throw-away prefix");
    cRack l_Rack;
    std::string l_Error;
    if (!l_Rack.Parse(a_RackText, l_Error)) return Refuse(a_pError, l_Error);
    tSharedState* l_pState = cSharedState::Create(l_Error);
    if (!l_pState || !WriteInstallation(l_Rack, a_RackText, l_Error)) return Refuse(a_pError, l_Error);
    {
        // Registrations belong to live processes and stay; everything else starts afresh.
        cSharedState::cLock l_Lock;
        l_pState->m_LibraryAbsent = 0;
        l_pState->m_EntryPointAbsent = {};
        l_pState->m_TextWithoutNul = {};
        std::memset(l_pState->m_Unplugged, 0, sizeof l_pState->m_Unplugged);
        std::memset(l_pState->m_ChassisNumbers, 0, sizeof l_pState->m_ChassisNumbers);
        std::memset(l_pState->m_FailureRules, 0, sizeof l_pState->m_FailureRules);
        l_pState->m_FailureRuleCount = 0;
        for (volatile LONG64& l_rCount : l_pState->m_CallCounts) l_rCount = 0;
        l_pState->m_LastInitMode = 0;
        l_pState->m_RackInstalled = 1;
        InterlockedIncrement(&l_pState->m_Generation);
    }
    DeleteFileW(PxiSysPath().c_str());
    DeleteFileW(PxieSysPath().c_str());
    return Announce(*l_pState, a_pError);
}

bool Unplug(const std::string& a_Item, std::string* a_pError)
{
    return SetPlugged(a_Item, false, a_pError);
}

bool Plug(const std::string& a_Item, std::string* a_pError)
{
    return SetPlugged(a_Item, true, a_pError);
}

u32 RaiseSignal(u32 a_Bits)
{
    tSharedState* l_pState = InstalledState(nullptr);
    return l_pState ? RaiseSignal(*l_pState, a_Bits) : 0;
}

u32 RegistrationCount()
{
    tSharedState* l_pState = cSharedState::Get();
    return l_pState ? LiveRegistrations(*l_pState) : 0;
}

bool FailCall(const char* a_EntryPoint, u32 a_Nth, i32 a_Code)
{
    tSharedState* l_pState = InstalledState(nullptr);
    tEntryPoint l_Entry = tEntryPoint::initPXIEx;
    bool l_AnyLibrary = false;
    if (!l_pState || a_Code == 0 || (a_EntryPoint && !FindEntryPoint(a_EntryPoint, l_Entry, l_AnyLibrary)))
        return false;
    cSharedState::cLock l_Lock;
    for (tFailureRule& l_rRule : l_pState->m_FailureRules)
    {
        if (l_rRule.m_InUse) continue;
        l_rRule = {};
        l_rRule.m_Entry = a_EntryPoint ? static_cast<u32>(l_Entry) : kAnyEntryPoint;
        l_rRule.m_AnyLibrary = l_AnyLibrary ? 1 : 0;
        l_rRule.m_Nth = a_Nth;
        l_rRule.m_Code = a_Code;
        l_rRule.m_InUse = 1;
        InterlockedIncrement(&l_pState->m_FailureRuleCount);
        return true;
    }
    return false;
}

bool ClearFailures()
{
    tSharedState* l_pState = InstalledState(nullptr);
    if (!l_pState) return false;
    cSharedState::cLock l_Lock;
    std::memset(l_pState->m_FailureRules, 0, sizeof l_pState->m_FailureRules);
    l_pState->m_FailureRuleCount = 0;
    return true;
}

bool SetLibraryAbsent(const char* a_Library, bool a_Absent)
{
    tSharedState* l_pState = InstalledState(nullptr);
    tLibrary l_Library = tLibrary::PciBridge;
    if (!l_pState || !a_Library || !FindLibrary(a_Library, l_Library)) return false;
    cSharedState::cLock l_Lock;
    const u32 l_Bit = 1u << static_cast<u32>(l_Library);
    l_pState->m_LibraryAbsent = a_Absent ? (l_pState->m_LibraryAbsent | l_Bit) : (l_pState->m_LibraryAbsent & ~l_Bit);
    return true;
}

bool SetEntryPointAbsent(const char* a_EntryPoint, bool a_Absent)
{
    return FlagEntryPoints(a_EntryPoint, &tSharedState::m_EntryPointAbsent, a_Absent);
}

bool SetTextWithoutNul(const char* a_EntryPoint, bool a_WithoutNul)
{
    return FlagEntryPoints(a_EntryPoint, &tSharedState::m_TextWithoutNul, a_WithoutNul);
}

u32 LastInitMode()
{
    tSharedState* l_pState = cSharedState::Get();
    return l_pState ? l_pState->m_LastInitMode : 0;
}

u64 CallCount(const char* a_EntryPoint)
{
    tSharedState* l_pState = cSharedState::Get();
    tEntryPoint l_Entry = tEntryPoint::initPXIEx;
    bool l_AnyLibrary = false;
    if (!l_pState || !a_EntryPoint || !FindEntryPoint(a_EntryPoint, l_Entry, l_AnyLibrary)) return 0;
    u64 l_Count = 0;
    for (u32 l_Index = 0; l_Index < kEntryPointCount; ++l_Index)
        if (IsNamedEntryPoint(l_Entry, l_AnyLibrary, static_cast<tEntryPoint>(l_Index)))
            l_Count += static_cast<u64>(l_pState->m_CallCounts[l_Index]);
    return l_Count;
}

double SecondsInsideSimulator()
{
    LARGE_INTEGER l_Frequency;
    QueryPerformanceFrequency(&l_Frequency);
    return static_cast<double>(TimeInsideSimulator()) / static_cast<double>(l_Frequency.QuadPart);
}

void ResetSecondsInsideSimulator()
{
    ResetTimeInsideSimulator();
}

} // namespace nKavriSimulator
