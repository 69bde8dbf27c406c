#include "signals.h"

#include "qxkrel/unique_handle.h"

namespace nKavriSimulator
{

std::wstring SignalEventName(u32 a_Slot, u32 a_Serial)
{
    return L"Local\\Kavri Simulator Signal " + std::to_wstring(a_Slot) + L" " + std::to_wstring(a_Serial);
}

u32 RaiseSignal(tSharedState& a_rState, u32 a_Bits)
{
    cSharedState::cLock l_Lock;
    u32 l_Reached = 0;
    for (u32 l_Slot = 0; l_Slot < kMaxRegistrations; ++l_Slot)
    {
        tRegistration& l_rRegistration = a_rState.m_Registrations[l_Slot];
        const u32 l_Bits = a_Bits & l_rRegistration.m_Mask;
        if (l_rRegistration.m_ProcessId == 0 || l_Bits == 0) continue;
        if (!IsProcessAlive(l_rRegistration.m_ProcessId))
        {
            l_rRegistration.m_ProcessId = 0;
            continue;
        }
        InterlockedOr(&l_rRegistration.m_Pending, static_cast<LONG>(l_Bits));
        nQXKREL000::tUniqueHandle l_Event(
            OpenEventW(EVENT_MODIFY_STATE, FALSE, SignalEventName(l_Slot, l_rRegistration.m_Serial).c_str()));
        if (l_Event) SetEvent(l_Event.Get());
        ++l_Reached;
    }
    return l_Reached;
}

u32 LiveRegistrations(tSharedState& a_rState)
{
    cSharedState::cLock l_Lock;
    u32 l_Count = 0;
    for (tRegistration& l_rRegistration : a_rState.m_Registrations)
    {
        if (l_rRegistration.m_ProcessId == 0) continue;
        if (IsProcessAlive(l_rRegistration.m_ProcessId))
            ++l_Count;
        else
            l_rRegistration.m_ProcessId = 0;
    }
    return l_Count;
}

} // namespace nKavriSimulator
