// The stand-in for the PXI services library "qxpxisvc.dll", which the library imports. initPXIEx really
// regenerates "pxisys.ini" and "pxiesys.ini" from the installed rack and "pxiident.ini"; chassis
// attributes come from the rack; registrations for signal bits live in the shared run-time state, so that
// a raise from any process (the control library, or a regeneration) reaches every registered process.
#include "components/qxpxisvc.h"

#include "call_frame.h"
#include "library_attach.h"
#include "signals.h"
#include "system_files.h"

#include "qxkrel/unique_handle.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <source_location>

using namespace nKavriSimulator;
using nQXKREL000::tUniqueHandle;
using nQXKRELS100::tStatus;

namespace
{

constexpr const char* kModuleName = "qxpxisvc";
constexpr i32 kStatusInvalidSession = -26801;
constexpr i32 kStatusNoSuchChassis = -26802;
constexpr i32 kStatusAttributeNotSupported = -26803;
constexpr i32 kStatusInvalidArgument = -26810;
constexpr i32 kStatusNoRegistrationSlot = -26811;
constexpr i32 kStatusInternal = -26812;
// The counter starts here and only goes up, so the first two sessions are 0x70000001 and
// 0x70000002. The value 0 is what openPXISession returns on failure.
constexpr nQXPXIINIT100::tSession kFirstSession = 0x70000001;

// Sets a code in the caller's record under the severity rule, with this library's name and the line.
void Report(tStatus& a_rStatus, i32 a_Code, std::source_location a_Where = std::source_location::current())
{
    // A code that does not outrank the one already held leaves the record untouched, so a later
    // and milder failure does not hide the earlier one.
    if (!nQXKRELS100::IsMoreSevere(a_Code, a_rStatus.m_Code)) return;
    a_rStatus.m_Code = a_Code;
    // A record that is not full gets the code alone; the component, file and line below are
    // written only to a full one.
    if (!a_rStatus.IsFull()) return;
    std::snprintf(a_rStatus.m_Component, sizeof a_rStatus.m_Component, "%s", kModuleName);
    std::snprintf(a_rStatus.m_File, sizeof a_rStatus.m_File, "%s", a_Where.file_name());
    a_rStatus.m_Line = a_Where.line();
}

// A registration as this process holds it; the handle handed out is its address.
struct tRegistrationHandle
{
    u32 m_Slot = 0;
    // Tells this registration from a later one in the same slot, see IsStillRegistered.
    u32 m_Serial = 0;
    tUniqueHandle m_Signal; // set by raisers
    tUniqueHandle m_Cancel; // set by a cancel that finds a wait pending
    // Guards m_Waiting together with the resetting and setting of m_Cancel, so that a cancel sees
    // either no wait at all or one that has already cleared the event.
    std::mutex m_Mutex;
    bool m_Waiting = false;
};

struct tProcessState
{
    // Guards the members below. It is held for short lookups and changes only, never during a
    // wait, so one waiting thread does not block the other calls of the process.
    std::mutex m_Mutex;
    // The key is the object's own address, which is also the caller's handle. The shared pointer
    // lets a running wait keep the object after its entry has been erased.
    std::map<void*, std::shared_ptr<tRegistrationHandle>> m_Registrations;
    nQXPXIINIT100::tSession m_NextSession = kFirstSession;
    std::set<nQXPXIINIT100::tSession> m_Sessions;
};

tProcessState& ProcessState()
{
    static tProcessState s_State;
    return s_State;
}

// The handle is only compared as a key and never dereferenced, so a null, stale or foreign pointer
// just gives nullptr. The pointer returned is copied under the lock and keeps the object alive for
// the caller.
std::shared_ptr<tRegistrationHandle> FindRegistration(void* a_Handle)
{
    tProcessState& l_rState = ProcessState();
    std::lock_guard l_Lock(l_rState.m_Mutex);
    const auto l_Found = l_rState.m_Registrations.find(a_Handle);
    return l_Found == l_rState.m_Registrations.end() ? nullptr : l_Found->second;
}

// Whether the shared slot still belongs to this registration (an installation or an unregister frees it).
bool IsStillRegistered(const tSharedState& a_rState, const tRegistrationHandle& a_rHandle)
{
    const tRegistration& l_rSlot = a_rState.m_Registrations[a_rHandle.m_Slot];
    // The process id alone is not enough: if this process held slot 3 with serial 7, lost it and
    // registered again there with serial 9, the id still matches but the old handle must not.
    return l_rSlot.m_ProcessId == GetCurrentProcessId() && l_rSlot.m_Serial == a_rHandle.m_Serial;
}

// Runs a body that reports through the status record: nothing happens when the record already holds an
// error, an injected failure is reported instead of the body, and nothing the body throws gets out.
template <class tResult, class tBody>
tResult WithStatus(tEntryPoint a_Entry, tStatus& a_rStatus, tResult a_Failure, tBody&& a_Body)
{
    // This comes before the call frame is made, so a call that is skipped for an earlier error
    // leaves no frame and uses up no injected failure.
    if (a_rStatus.IsError()) return a_Failure;
    cCallFrame l_Frame(a_Entry);
    if (const i32 l_Code = l_Frame.InjectedCode())
    {
        Report(a_rStatus, l_Code);
        return a_Failure;
    }
    try
    {
        return a_Body(l_Frame);
    }
    catch (...)
    {
        Report(a_rStatus, kStatusInternal);
        return a_Failure;
    }
}

// Returns the pending bits and clears them, sleeping only while there are none. Bits that arrived
// before the call are returned at once, even with a timeout of 0. A cancelled wait returns 0
// without an error.
u32 WaitForSignal(cCallFrame& a_rFrame, tRegistrationHandle& a_rHandle, u32 a_TimeoutMs, tStatus& a_rStatus)
{
    tSharedState* l_pState = a_rFrame.State();
    if (!l_pState || !IsStillRegistered(*l_pState, a_rHandle))
    {
        Report(a_rStatus, nQXPXIINIT100::kStatusNotificationSessionLost);
        return 0;
    }
    tRegistration& l_rSlot = l_pState->m_Registrations[a_rHandle.m_Slot];
    {
        std::lock_guard l_Lock(a_rHandle.m_Mutex);
        a_rHandle.m_Waiting = true;
        // The cancel event is a manual-reset one, so a cancel of an earlier wait would still be
        // set and would end this wait at once. The reset shares the lock with m_Waiting, so a new
        // cancel cannot slip in before it and be wiped out.
        ResetEvent(a_rHandle.m_Cancel.Get());
    }
    const ULONGLONG l_Start = GetTickCount64();
    u32 l_Bits = 0;
    bool l_TimedOut = false;
    for (;;)
    {
        // Reading and clearing is one atomic step: a bit raised at the same moment is either in
        // this result or stays pending for the next round.
        l_Bits = static_cast<u32>(InterlockedExchange(&l_rSlot.m_Pending, 0));
        if (l_Bits != 0) break;
        DWORD l_Remaining = INFINITE;
        if (a_TimeoutMs != INFINITE)
        {
            const ULONGLONG l_Elapsed = GetTickCount64() - l_Start;
            // The time left counts from the start of the call, so repeated wake-ups do not
            // lengthen it. With a timeout of 500, 200 ms elapsed leave 300, and 520 ms elapsed
            // give 0 rather than an unsigned wrap to a huge wait.
            l_Remaining = l_Elapsed >= a_TimeoutMs ? 0 : static_cast<DWORD>(a_TimeoutMs - l_Elapsed);
        }
        // The order matters: when both events are set, WaitForMultipleObjects reports the lower
        // index, so a raise wins over a cancel.
        const HANDLE l_Events[] = {a_rHandle.m_Signal.Get(), a_rHandle.m_Cancel.Get()};
        a_rFrame.PauseTiming();
        const DWORD l_Result = WaitForMultipleObjects(2, l_Events, FALSE, l_Remaining);
        a_rFrame.ResumeTiming();
        // The event may be left over from bits that an earlier exchange has already taken; the
        // loop then finds 0 and sleeps again for the time that remains.
        if (l_Result == WAIT_OBJECT_0) continue; // a raise: take its bits
        l_TimedOut = l_Result == WAIT_TIMEOUT;
        // One last look, so that bits which came in just as the wait ended are returned instead of
        // a timeout.
        l_Bits = static_cast<u32>(InterlockedExchange(&l_rSlot.m_Pending, 0));
        break;
    }
    {
        std::lock_guard l_Lock(a_rHandle.m_Mutex);
        a_rHandle.m_Waiting = false;
    }
    if (l_Bits == 0 && l_TimedOut) Report(a_rStatus, nQXPXIINIT100::kStatusWaitTimedOut);
    return l_Bits;
}

} // namespace

i32 initPXIEx(u32, u32 a_Mode, i32* a_pResult)
{
    const i32 l_Result = AnswerCall(tEntryPoint::initPXIEx, kStatusInternal, [&](cCallFrame& a_rFrame) {
        // Without a rack the call ends here, before the state is used.
        if (!a_rFrame.Rack()) return kRegenerateNoRack;
        // Every mode regenerates both files; the mode is kept for whoever wants to know which was asked.
        a_rFrame.State()->m_LastInitMode = a_Mode;
        return RegenerateSystemFiles(*a_rFrame.Rack(), *a_rFrame.State());
    });
    // The same result goes out both ways; the caller may pass null and use the return value alone.
    if (a_pResult) *a_pResult = l_Result;
    return l_Result;
}

nQXPXIINIT100::tSession nQXPXIINIT100_openPXISession(tStatus& a_rStatus)
{
    return WithStatus(tEntryPoint::openPXISession, a_rStatus, nQXPXIINIT100::tSession(0), [&](cCallFrame&) {
        tProcessState& l_rState = ProcessState();
        std::lock_guard l_Lock(l_rState.m_Mutex);
        // A closed number is not handed out again by the counter, so a stale session is refused
        // instead of reaching somebody else's.
        const nQXPXIINIT100::tSession l_Session = l_rState.m_NextSession++;
        l_rState.m_Sessions.insert(l_Session);
        return l_Session;
    });
}

void nQXPXIINIT100_getChassisU32Attribute(nQXPXIINIT100::tSession a_Session, u32 a_ChassisNumber, u32 a_Attribute,
                                          u32* a_pValue, tStatus& a_rStatus)
{
    // WithStatus has to return something, so the body yields a 0 that nobody reads. The checks run
    // in the order session, value pointer, chassis, attribute, and the first that fails is the one
    // reported.
    WithStatus(tEntryPoint::getChassisU32Attribute, a_rStatus, 0, [&](cCallFrame& a_rFrame) {
        {
            tProcessState& l_rState = ProcessState();
            std::lock_guard l_Lock(l_rState.m_Mutex);
            if (!l_rState.m_Sessions.count(a_Session)) return Report(a_rStatus, kStatusInvalidSession), 0;
        }
        if (!a_pValue) return Report(a_rStatus, kStatusInvalidArgument), 0;
        // The chassis with that number in the files as last generated, when it is still there.
        const cRack* l_pRack = a_rFrame.Rack();
        const tItem* l_pChassis = nullptr;
        // l_Item indexes the rack's items and m_ChassisNumbers alike. Without a rack, or for
        // chassis number 0, the loop does not run and the call reports that there is no such
        // chassis.
        for (u32 l_Item = 0; l_pRack && a_ChassisNumber != 0 && l_Item < l_pRack->Items().size(); ++l_Item)
            if (a_rFrame.State()->m_ChassisNumbers[l_Item] == a_ChassisNumber && a_rFrame.IsPresent(l_Item))
                l_pChassis = &l_pRack->Item(l_Item);
        if (!l_pChassis) return Report(a_rStatus, kStatusNoSuchChassis), 0;
        // The trigger-managed value is derived: a chassis with 8 routable lines gives 1, one with
        // none gives 0. An attribute other than these two leaves *a_pValue as it was.
        if (a_Attribute == nQXPXIINIT100::kChassisAttrTriggerManaged)
            *a_pValue = l_pChassis->m_RoutableLines != 0 ? 1 : 0;
        else if (a_Attribute == nQXPXIINIT100::kChassisAttrRoutableLines)
            *a_pValue = l_pChassis->m_RoutableLines;
        else
            Report(a_rStatus, kStatusAttributeNotSupported);
        return 0;
    });
}

void nQXPXIINIT100_closePXISession(nQXPXIINIT100::tSession a_Session)
{
    cCallFrame l_Frame(tEntryPoint::closePXISession);
    WithoutExceptions(0, [&] {
        tProcessState& l_rState = ProcessState();
        std::lock_guard l_Lock(l_rState.m_Mutex);
        // Erasing a number that is not in the set does nothing, so closing an unknown session or
        // closing twice has no effect.
        l_rState.m_Sessions.erase(a_Session);
        return 0;
    });
}

namespace nQXPXIINIT100
{

void* registerForNotifications(u32 a_Mask, tStatus& a_rStatus)
{
    return WithStatus(tEntryPoint::registerForNotifications, a_rStatus, static_cast<void*>(nullptr),
                      [&](cCallFrame& a_rFrame) -> void* {
                          tSharedState* l_pState = a_rFrame.State();
                          if (!l_pState) return Report(a_rStatus, kRegenerateNoRack), nullptr;
                          auto l_Handle = std::make_shared<tRegistrationHandle>();
                          {
                              // Held from the search until the slot is filled in, so that two
                              // processes cannot choose the same slot.
                              cSharedState::cLock l_Lock;
                              u32 l_Slot = 0;
                              // Takes the first slot that is free or whose owner has died, which
                              // wins back the slots of processes that ended without unregistering.
                              while (l_Slot < kMaxRegistrations && l_pState->m_Registrations[l_Slot].m_ProcessId != 0 &&
                                     IsProcessAlive(l_pState->m_Registrations[l_Slot].m_ProcessId))
                                  ++l_Slot;
                              if (l_Slot == kMaxRegistrations)
                                  return Report(a_rStatus, kStatusNoRegistrationSlot), nullptr;
                              tRegistration& l_rRegistration = l_pState->m_Registrations[l_Slot];
                              l_Handle->m_Slot = l_Slot;
                              l_Handle->m_Serial = static_cast<u32>(InterlockedIncrement(&l_pState->m_NextSerial));
                              // An auto-reset event, named after slot and serial so that another
                              // process can find it. The fresh serial keeps the name apart from
                              // that of the slot's earlier holder.
                              l_Handle->m_Signal.Reset(CreateEventW(
                                  nullptr, FALSE, FALSE, SignalEventName(l_Slot, l_Handle->m_Serial).c_str()));
                              l_Handle->m_Cancel.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
                              // Checked before the slot is written, so a failure leaves the slot
                              // as it was found.
                              if (!l_Handle->m_Signal || !l_Handle->m_Cancel)
                                  return Report(a_rStatus, kStatusInternal), nullptr;
                              // Drops bits that were left for the slot's earlier holder. The
                              // process id, which marks the slot as taken, is written after the
                              // other fields.
                              l_rRegistration.m_Pending = 0;
                              l_rRegistration.m_Mask = a_Mask;
                              l_rRegistration.m_Serial = l_Handle->m_Serial;
                              l_rRegistration.m_ProcessId = GetCurrentProcessId();
                          }
                          tProcessState& l_rProcess = ProcessState();
                          std::lock_guard l_Lock(l_rProcess.m_Mutex);
                          // Read before the move below, which leaves l_Handle empty.
                          void* l_pHandle = l_Handle.get();
                          l_rProcess.m_Registrations.emplace(l_pHandle, std::move(l_Handle));
                          return l_pHandle;
                      });
}

u32 waitForNotifications(void* a_Handle, u32 a_TimeoutMs, tStatus& a_rStatus)
{
    return WithStatus(tEntryPoint::waitForNotifications, a_rStatus, u32(0), [&](cCallFrame& a_rFrame) -> u32 {
        // This copy keeps the events and the mutex alive through the wait, even when another
        // thread unregisters the handle meanwhile.
        const std::shared_ptr<tRegistrationHandle> l_Handle = FindRegistration(a_Handle);
        if (!l_Handle) return Report(a_rStatus, kStatusNotificationSessionLost), 0;
        return WaitForSignal(a_rFrame, *l_Handle, a_TimeoutMs, a_rStatus);
    });
}

void cancelWaitForNotifications(void* a_Handle)
{
    cCallFrame l_Frame(tEntryPoint::cancelWaitForNotifications);
    WithoutExceptions(0, [&] {
        if (const std::shared_ptr<tRegistrationHandle> l_Handle = FindRegistration(a_Handle))
        {
            std::lock_guard l_Lock(l_Handle->m_Mutex);
            // A cancel with no wait pending is dropped, not saved for the next wait.
            if (l_Handle->m_Waiting) SetEvent(l_Handle->m_Cancel.Get());
        }
        return 0;
    });
}

void unregisterForNotifications(void* a_Handle)
{
    cCallFrame l_Frame(tEntryPoint::unregisterForNotifications);
    WithoutExceptions(0, [&] {
        // Declared ahead of the lock on its mutex further down, so that the mutex is unlocked
        // before the object can be destroyed.
        std::shared_ptr<tRegistrationHandle> l_Handle;
        {
            tProcessState& l_rProcess = ProcessState();
            std::lock_guard l_Lock(l_rProcess.m_Mutex);
            const auto l_Found = l_rProcess.m_Registrations.find(a_Handle);
            // The entry goes first and under the lock, so of two calls for one handle only one
            // gets past this line.
            if (l_Found == l_rProcess.m_Registrations.end()) return 0;
            l_Handle = std::move(l_Found->second);
            l_rProcess.m_Registrations.erase(l_Found);
        }
        if (tSharedState* l_pState = l_Frame.State())
        {
            cSharedState::cLock l_Lock;
            // After a new installation the slot may belong to another registration, which clearing
            // the process id would end.
            if (IsStillRegistered(*l_pState, *l_Handle)) l_pState->m_Registrations[l_Handle->m_Slot].m_ProcessId = 0;
        }
        // A wait still pending on the handle returns; the object goes with the last holder.
        std::lock_guard l_Lock(l_Handle->m_Mutex);
        if (l_Handle->m_Waiting) SetEvent(l_Handle->m_Cancel.Get());
        return 0;
    });
}

} // namespace nQXPXIINIT100

BOOL WINAPI DllMain(HINSTANCE a_Module, DWORD a_Reason, LPVOID)
{
    if (a_Reason != DLL_PROCESS_ATTACH) return TRUE;
    // FALSE on process attach makes Windows refuse to load the library.
    return AttachLibrary(tLibrary::PxiServices, a_Module) ? TRUE : FALSE;
}
