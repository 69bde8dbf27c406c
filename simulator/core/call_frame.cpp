#include "call_frame.h"

#include "file_io.h"

#include "qxkrel/unique_handle.h"

#include <algorithm>

namespace nKavriSimulator
{
namespace
{

using nQXKREL000::tUniqueHandle;

constexpr const wchar_t* kTimeMappingName = L"Local\\Kavri Simulator Time ";

i64 Now()
{
    LARGE_INTEGER l_Counter;
    QueryPerformanceCounter(&l_Counter);
    return l_Counter.QuadPart;
}

struct tRackCache
{
    SRWLOCK m_Lock = SRWLOCK_INIT;
    LONG m_Generation = -1;
    std::shared_ptr<const cRack> m_Rack;
};

tRackCache& RackCache()
{
    static tRackCache s_Cache;
    return s_Cache;
}

// One counter per process, in a section named after the process, so that every module of the process
// adds to the same total.
struct tTimeCounter
{
    SRWLOCK m_Lock = SRWLOCK_INIT;
    tUniqueHandle m_Section;
    volatile LONG64* m_pTicks = nullptr;

    ~tTimeCounter()
    {
        if (m_pTicks) UnmapViewOfFile(const_cast<LONG64*>(m_pTicks));
    }
};

volatile LONG64* TimeCounter()
{
    static tTimeCounter s_Counter;
    AcquireSRWLockExclusive(&s_Counter.m_Lock);
    if (!s_Counter.m_pTicks)
    {
        const std::wstring l_Name = kTimeMappingName + std::to_wstring(GetCurrentProcessId());
        tUniqueHandle l_Section(
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64), l_Name.c_str()));
        void* l_pView = l_Section ? MapViewOfFile(l_Section.Get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG64)) : nullptr;
        if (l_pView)
        {
            s_Counter.m_Section = std::move(l_Section);
            s_Counter.m_pTicks = static_cast<volatile LONG64*>(l_pView);
        }
    }
    ReleaseSRWLockExclusive(&s_Counter.m_Lock);
    return s_Counter.m_pTicks;
}

bool RuleMatches(const tFailureRule& a_rRule, tEntryPoint a_Entry)
{
    return a_rRule.m_Entry == kAnyEntryPoint ||
           IsNamedEntryPoint(static_cast<tEntryPoint>(a_rRule.m_Entry), a_rRule.m_AnyLibrary != 0, a_Entry);
}

} // namespace

std::shared_ptr<const cRack> InstalledRack(tSharedState* a_pState)
{
    if (!a_pState || !a_pState->m_RackInstalled) return nullptr;
    tRackCache& l_rCache = RackCache();
    const LONG l_Generation = a_pState->m_Generation;
    AcquireSRWLockShared(&l_rCache.m_Lock);
    std::shared_ptr<const cRack> l_Rack = l_rCache.m_Generation == l_Generation ? l_rCache.m_Rack : nullptr;
    ReleaseSRWLockShared(&l_rCache.m_Lock);
    if (l_Rack) return l_Rack;

    std::string l_Text;
    if (!ReadWholeFile(InstalledRackPath(), l_Text)) return nullptr;
    auto l_Parsed = std::make_shared<cRack>();
    std::string l_Error;
    if (!l_Parsed->Parse(l_Text, l_Error)) return nullptr;
    AcquireSRWLockExclusive(&l_rCache.m_Lock);
    l_rCache.m_Generation = l_Generation;
    l_rCache.m_Rack = l_Parsed;
    ReleaseSRWLockExclusive(&l_rCache.m_Lock);
    return l_Parsed;
}

i32 TakeInjectedFailure(tSharedState& a_rState, tEntryPoint a_Entry)
{
    if (a_rState.m_FailureRuleCount == 0) return 0;
    cSharedState::cLock l_Lock;
    i32 l_Code = 0;
    for (tFailureRule& l_rRule : a_rState.m_FailureRules)
    {
        if (!l_rRule.m_InUse || !RuleMatches(l_rRule, a_Entry)) continue;
        ++l_rRule.m_Seen;
        if (l_rRule.m_Nth != 0 && l_rRule.m_Seen != l_rRule.m_Nth) continue;
        if (l_Code == 0) l_Code = l_rRule.m_Code;
        if (l_rRule.m_Nth != 0)
        {
            l_rRule.m_InUse = 0;
            InterlockedDecrement(&a_rState.m_FailureRuleCount);
        }
    }
    return l_Code;
}

cCallFrame::cCallFrame(tEntryPoint a_Entry) : m_pState(cSharedState::Get()), m_Entry(a_Entry), m_Start(Now())
{
    if (!m_pState) return;
    InterlockedIncrement64(&m_pState->m_CallCounts[static_cast<u32>(a_Entry)]);
    m_InjectedCode = TakeInjectedFailure(*m_pState, a_Entry);
    try
    {
        m_Rack = InstalledRack(m_pState);
    }
    catch (...)
    {
        m_Rack.reset();
    }
}

i32 cCallFrame::AnswerText(const std::string& a_Text, char* a_pBuffer, u32* a_pSize, i32 a_TooSmall) const
{
    // A library that forgets the NUL counts and copies the text's own bytes alone.
    const bool l_WithNul = !m_pState || !m_pState->m_TextWithoutNul.Has(m_Entry);
    const u32 l_Needed = static_cast<u32>(a_Text.size()) + (l_WithNul ? 1 : 0);
    const bool l_Fits = a_pBuffer && *a_pSize >= l_Needed;
    *a_pSize = l_Needed;
    if (!l_Fits) return a_TooSmall;
    std::copy(a_Text.c_str(), a_Text.c_str() + l_Needed, a_pBuffer);
    return 0;
}

cCallFrame::~cCallFrame()
{
    PauseTiming();
    AddTimeInsideSimulator(m_Ticks);
}

void cCallFrame::PauseTiming()
{
    if (m_Start == 0) return;
    m_Ticks += static_cast<u64>(Now() - m_Start);
    m_Start = 0;
}

void cCallFrame::ResumeTiming()
{
    m_Start = Now();
}

void AddTimeInsideSimulator(u64 a_Ticks)
{
    if (volatile LONG64* l_pTicks = TimeCounter()) InterlockedAdd64(l_pTicks, static_cast<LONG64>(a_Ticks));
}

u64 TimeInsideSimulator()
{
    volatile LONG64* l_pTicks = TimeCounter();
    return l_pTicks ? static_cast<u64>(*l_pTicks) : 0;
}

void ResetTimeInsideSimulator()
{
    if (volatile LONG64* l_pTicks = TimeCounter()) InterlockedExchange64(l_pTicks, 0);
}

} // namespace nKavriSimulator
