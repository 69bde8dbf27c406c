// The frame of every exported call of a stand-in library: it counts the call, times it for the process's
// total of time spent inside the simulator, and tells whether a failure was injected for it. It also
// hands the call the installed rack and the plug flags.
#pragma once

#include "entry_points.h"
#include "rack.h"
#include "shared_state.h"

#include "qxkrel/types.h"

#include <memory>
#include <string>

namespace nKavriSimulator
{

class cCallFrame
{
public:
    explicit cCallFrame(tEntryPoint a_Entry);
    ~cCallFrame();
    cCallFrame(const cCallFrame&) = delete;
    cCallFrame& operator=(const cCallFrame&) = delete;

    // The code that an injected failure gives this call; 0 when the call is to do its work.
    i32 InjectedCode() const { return m_InjectedCode; }
    // Null while no rack is installed.
    tSharedState* State() const { return m_pState; }
    const cRack* Rack() const { return m_Rack.get(); }
    bool IsPresent(u32 a_Item) const { return m_Rack && m_Rack->IsPresent(a_Item, m_pState->m_Unplugged); }

    // A text under the size protocol: a null or short buffer gets the size needed and a_TooSmall; the size
    // is written in either case. a_pSize must not be null. With the text-without-NUL control set for this
    // entry point, the NUL is left out of both the size and the copy.
    i32 AnswerText(const std::string& a_Text, char* a_pBuffer, u32* a_pSize, i32 a_TooSmall) const;

    // Leaves a blocking wait out of the time count.
    void PauseTiming();
    void ResumeTiming();

private:
    tSharedState* m_pState;
    tEntryPoint m_Entry;
    std::shared_ptr<const cRack> m_Rack;
    i32 m_InjectedCode = 0;
    i64 m_Start = 0;
    u64 m_Ticks = 0;
};

// The installed rack as this module last read it; null when none is installed or it cannot be read.
std::shared_ptr<const cRack> InstalledRack(tSharedState* a_pState);

// Looks up (and uses up) an injected failure for a call of a_Entry; 0 when there is none.
i32 TakeInjectedFailure(tSharedState& a_rState, tEntryPoint a_Entry);

// The process's total of time spent inside the simulator, in performance-counter ticks, shared by the
// five libraries and the control library of this process.
void AddTimeInsideSimulator(u64 a_Ticks);
u64 TimeInsideSimulator();
void ResetTimeInsideSimulator();

// Answers a_Failure when the body throws: no exception leaves a library.
template <class tResult, class tBody>
tResult WithoutExceptions(tResult a_Failure, tBody&& a_Body)
{
    try
    {
        return a_Body();
    }
    catch (...)
    {
        return a_Failure;
    }
}

} // namespace nKavriSimulator

namespace nKavriSimulator
{

// The body of an exported call that answers an i32 code: counted, timed, failed when a failure was
// injected, and kept from throwing (a_InternalFailure then).
template <class tBody>
i32 AnswerCall(tEntryPoint a_Entry, i32 a_InternalFailure, tBody&& a_Body)
{
    cCallFrame l_Frame(a_Entry);
    if (const i32 l_Code = l_Frame.InjectedCode()) return l_Code;
    return WithoutExceptions<i32>(a_InternalFailure, [&] { return a_Body(l_Frame); });
}

} // namespace nKavriSimulator
